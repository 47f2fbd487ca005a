// The player window's tests run offscreen with a widgets application on the main
// thread; its play-control thread drives players of the test.
#include "tests/controls/WidgetTestMain.h"

int main(int argc, char** argv) { return yoxa::test::RunWidgetTestProgram(argc, argv); }
