#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Errors.h"
#include "platform/FileUtils.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

bool IsUsableRuntimeFolder(const char* folder) {
  struct stat info {};
  return folder != nullptr && folder[0] == '/' && ::stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

// The fallback folder lies in the shared /tmp: it must be ours and private, or
// another user could hold our mutexes or point them elsewhere.
void EnsurePrivateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw EFileError("cannot make the lock folder " + folder.string() + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    throw EFileError("cannot use the lock folder " + folder.string() + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    throw EFileError("the lock folder " + folder.string() + " is not a folder of this user");
  }
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    throw EFileError("cannot make the lock folder " + folder.string() + " private: " + std::strerror(errno));
  }
}

fs::path FallbackFolder() { return fs::path("/tmp") / ("yoxa-" + std::to_string(::getuid())); }

}  // namespace

fs::path TNamedMutex::LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsUsableRuntimeFolder(runtime)) {
    return runtime;
  }
  return FallbackFolder();
}

TNamedMutex::TNamedMutex(std::string_view name) : LockFile_(LockFolder() / (SafeBareFileName(name) + ".lock")) {}

TNamedMutex::~TNamedMutex() { Release(); }

bool TNamedMutex::TryAcquire() {
  if (Fd_ >= 0) {
    return true;
  }
  if (LockFile_.parent_path() == FallbackFolder()) {
    EnsurePrivateFolder(FallbackFolder());
  }
  // O_CLOEXEC: a program we start must not go on holding our mutex.
  const int fd = ::open(LockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw EFileError("cannot open the lock file " + LockFile_.string() + ": " + std::strerror(errno));
  }
  // Each object opens the file itself, so a second object of the same name in
  // this process is refused too, as a second creator of the mutex would be.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) {
      continue;
    }
    ::close(fd);
    if (error == EWOULDBLOCK) {
      return false;
    }
    throw EFileError("cannot lock " + LockFile_.string() + ": " + std::strerror(error));
  }
  Fd_ = fd;
  return true;
}

void TNamedMutex::Release() {
  if (Fd_ >= 0) {
    // The file stays: removing it would let a late opener lock a different file.
    ::close(Fd_);
    Fd_ = -1;
  }
}

bool TNamedMutex::Exists(std::string_view name) {
  TNamedMutex probe(name);
  return !probe.TryAcquire();
}

}  // namespace yoxa
