// The my-music page's tests: its logic as tables, its stores and fetches
// against the stand-in, the page and the blacklist dialog offscreen.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
