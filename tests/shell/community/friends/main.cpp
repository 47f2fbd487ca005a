// The friends page's tests: its profile popups are web views, so the program
// is set up as the web view tests' is, with one stand-in of the service.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
