#pragma once
// Starts the user's default web browser with an address: links that would
// open a new browser window and, on request, every navigation of a viewer.
#include <QString>

#include <functional>
#include <string_view>

namespace yoxa {

// What the desktop's opener answers; above 32 means the browser was started.
inline constexpr int kBrowserStarted = 33;
inline constexpr int kBrowserRefused = 0;

// Opens an http or https address with a host in the default browser, the
// address as the opener's one argument. Anything else (other schemes, text
// the engine cannot read as an address, control characters) is refused with
// a log line. Returns kBrowserStarted or kBrowserRefused; callers ignore it.
int OpenUrlInDefaultBrowser(const QString& url);

// The program that opens an address (OpenWithDefaultProgram unless replaced).
// Tests put their own so that no browser starts; returns the one it replaced.
using TDefaultBrowserOpener = std::function<bool(std::string_view url)>;
TDefaultBrowserOpener SetDefaultBrowserOpener(TDefaultBrowserOpener opener);

}  // namespace yoxa
