// The media-server helper's tests: the page harness's program, a GUI
// application with one stand-in of the service for the whole program (the
// helper itself runs on any thread).
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
