#pragma once
// Where the hand-over sockets of window classes live, and whether a window
// class is served, without the UI thread: the part of the hand-over channel
// (platform/HandOver.h) that Updrift also needs to see whether the sibling
// updater's window exists.
#include <sys/un.h>

#include <filesystem>
#include <string>

namespace yoxa {

// The socket folder of this user, made (0700) when missing. Throws EYoxaError
// when it cannot be made or is not this user's own private folder.
std::filesystem::path HandOverFolder();
// The socket of a window class inside HandOverFolder(), or, when that path is
// too long for a socket address, inside a short private folder of this user
// in /tmp named after the runtime folder (made when missing: the path a
// server binds). Throws EYoxaError as HandOverFolder does, or when no path
// fits.
std::filesystem::path HandOverSocketPath(const std::string& className);
// The same path for a copy that only looks for a server: the short folder is
// checked when it exists but never made, so a look leaves nothing in /tmp.
std::filesystem::path ServedHandOverSocketPath(const std::string& className);
// Removes the short folder of that socket path once it is empty (its last
// server has gone); nothing else, and no error.
void RemoveUnusedHandOverFolder(const std::filesystem::path& socketPath);
// The socket address of a path; throws EYoxaError when it does not fit.
sockaddr_un HandOverSocketAddress(const std::filesystem::path& path);
// A live server answers a connect (or has a full backlog); a socket file left
// by a dead process refuses it.
bool HandOverSocketIsServed(const sockaddr_un& address);
// Some process serves the window class's socket now (nothing is sent).
bool WindowClassIsServed(const std::string& className);

}  // namespace yoxa
