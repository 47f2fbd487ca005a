#pragma once
// A file descriptor owned by one object.
#include <unistd.h>

namespace yoxa {

// Owns a file descriptor: closes it when it goes, or when another takes its place.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd = -1) : Fd_(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() { Reset(); }
  int Get() const { return Fd_; }
  // The descriptor, no longer owned.
  int Release() {
    const int fd = Fd_;
    Fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (Fd_ >= 0) ::close(Fd_);
    Fd_ = fd;
  }

 private:
  int Fd_;
};

}  // namespace yoxa
