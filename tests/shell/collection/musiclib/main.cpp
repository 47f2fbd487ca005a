// The music-search page's tests run offscreen with a widgets application on
// the main thread and the program's one stand-in, each over the page-test
// harness's scratch install and stores.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
