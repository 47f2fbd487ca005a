// The chat module's tests: its windows hold rich edits and its dialogs web
// views, so the program is set up as the web view tests' is.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
