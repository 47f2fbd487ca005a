// The upload page's tests: its fee window is a web view, so the program is
// set up as the web view tests' is, with one stand-in for the whole program.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
