#include "platform/HandOverSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Errors.h"

namespace yoxa {

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Window classes are GUID-like texts; anything else becomes '_', so a class
// name can never leave the socket folder.
std::string SocketFileName(const std::string& className) {
  std::string name;
  for (char c : className) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name.push_back(plain ? c : '_');
  }
  if (name.empty()) name = "_";
  return name + ".sock";
}

// Checks that the folder, when it exists, is this user's private folder (and
// makes it private); false when there is none.
bool CheckPrivateFolder(const std::filesystem::path& folder, uid_t uid) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return false;
    throw EYoxaError("hand-over folder " + folder.native() + ": " + ErrnoText());
  }
  if (!S_ISDIR(info.st_mode)) throw EYoxaError("hand-over folder " + folder.native() + ": not a folder");
  // Anyone may make a folder of that name in a shared /tmp first.
  if (info.st_uid != uid) throw EYoxaError("hand-over folder " + folder.native() + ": belongs to another user");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    throw EYoxaError("hand-over folder " + folder.native() + ": cannot be made private: " + ErrnoText());
  }
  return true;
}

void MakePrivateFolder(const std::filesystem::path& folder, uid_t uid) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EYoxaError("hand-over folder " + folder.native() + ": cannot be made: " + ErrnoText());
  }
  if (!CheckPrivateFolder(folder, uid)) {
    throw EYoxaError("hand-over folder " + folder.native() + ": gone as it was made");
  }
}

// For a runtime folder too deep for a socket address: a short folder of this
// user in /tmp, named after the runtime folder, so every copy of one session
// finds the same one and other sessions never share it.
std::filesystem::path ShortHandOverFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* c = runtime; c != nullptr && *c != '\0'; ++c) {
    hash = (hash ^ static_cast<unsigned char>(*c)) * 1099511628211ull;
  }
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(hash));
  return std::filesystem::path("/tmp") / ("yoxa-" + std::to_string(::getuid()) + "-" + suffix);
}

// The socket of a window class; the short folder is made only for a server
// (make), so that asking whether a class is served leaves nothing behind.
std::filesystem::path SocketPathOf(const std::string& className, bool make) {
  std::filesystem::path path = HandOverFolder() / SocketFileName(className);
  if (path.native().size() >= sizeof(sockaddr_un::sun_path)) {
    const std::filesystem::path folder = ShortHandOverFolder();
    if (make) {
      MakePrivateFolder(folder, ::getuid());
    } else {
      CheckPrivateFolder(folder, ::getuid());
    }
    path = folder / SocketFileName(className);
  }
  HandOverSocketAddress(path);  // throws when it does not fit
  return path;
}

}  // namespace

sockaddr_un HandOverSocketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) {
    throw EYoxaError("hand-over socket " + text + ": path longer than " + std::to_string(sizeof(address.sun_path) - 1) +
                     " bytes");
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool HandOverSocketIsServed(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  const bool served = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
                      errno == EAGAIN || errno == EINPROGRESS;
  ::close(probe);
  return served;
}

std::filesystem::path HandOverFolder() {
  const uid_t uid = ::getuid();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder;
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / "yoxa";
  } else {
    folder = std::filesystem::path("/tmp") / ("yoxa-" + std::to_string(uid));
  }
  MakePrivateFolder(folder, uid);
  return folder;
}

std::filesystem::path HandOverSocketPath(const std::string& className) { return SocketPathOf(className, true); }

std::filesystem::path ServedHandOverSocketPath(const std::string& className) { return SocketPathOf(className, false); }

void RemoveUnusedHandOverFolder(const std::filesystem::path& socketPath) {
  const std::filesystem::path folder = socketPath.parent_path();
  // Only the short folder, and only empty (rmdir refuses any other): with no
  // socket in it nothing listens there.
  if (folder == ShortHandOverFolder()) ::rmdir(folder.c_str());
}

bool WindowClassIsServed(const std::string& className) {
  try {
    const std::filesystem::path path = ServedHandOverSocketPath(className);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    return HandOverSocketIsServed(HandOverSocketAddress(path));
  } catch (const EYoxaError&) {
    return false;
  }
}

}  // namespace yoxa
