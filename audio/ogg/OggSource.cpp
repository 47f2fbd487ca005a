/*
 * Gives positioned reads and the length of a song, from the open descriptor if there is one,
 * otherwise from memory.
 */
#include "audio/ogg/OggSource.h"

#include <sys/stat.h>
#include <unistd.h>

namespace yoxa {

TOggSource::~TOggSource() {
  if (Fd_ >= 0) ::close(Fd_);
}

size_t TOggSource::ReadAt(int64_t position, void* out, size_t count) const {
  if (position < 0 || count == 0) return 0;
  if (Fd_ < 0) return Memory.ReadAt(static_cast<size_t>(position), out, count);
  size_t done = 0;
  while (done < count) {
    // May return fewer bytes than asked, hence the loop; an error or the end leaves a short count.
    const ssize_t n = ::pread(Fd_, static_cast<char*>(out) + done, count - done, position + static_cast<int64_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t TOggSource::Size() const {
  if (Fd_ < 0) return static_cast<int64_t>(Memory.Size());
  struct stat info {};
  return ::fstat(Fd_, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

}  // namespace yoxa
