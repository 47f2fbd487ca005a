#pragma once
// The client's pages enter their slots of the main window: the four web pages
// and every page library that is part of the build. Before the main window is
// made.
namespace yoxa {

void RegisterClientPages();

}  // namespace yoxa
