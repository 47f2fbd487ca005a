// Updrift: keeps the sibling updater "bin/TideWell" of the client's install
// current and starts it. No window, no arguments; runs once and ends.
#include "updater/MainUnit.h"

int main() { return yoxa::UpdriftMain(); }
