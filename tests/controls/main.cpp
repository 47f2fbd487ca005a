// The UI kit's tests run offscreen with a widgets application on the main
// thread.
#include "tests/controls/WidgetTestMain.h"

int main(int argc, char** argv) { return yoxa::test::RunWidgetTestProgram(argc, argv); }
