// The program editor's tests: its windows offscreen against the stand-in.
#include "tests/web/WebTestMain.h"

int main(int argc, char** argv) { return yoxa::webtest::RunWebTestProgram(argc, argv); }
