// YoXaLive: the desktop client of the YoXa music community.
#include "shell/app/RunClient.h"

int main(int argc, char** argv) { return yoxa::RunClient(argc, argv); }
