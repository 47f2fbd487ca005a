// The web view tests.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
