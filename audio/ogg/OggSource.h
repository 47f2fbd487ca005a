#pragma once
// TOggSource holds the bytes of the song the Ogg player plays: a local file
// read in place, or the memory stream a transfer appends to while the decoder
// reads it.
#include <cstddef>
#include <cstdint>

#include "service/jobs/DownLoad.h"

namespace yoxa {

class TOggSource {
 public:
  // Takes the open file: it is closed with the source.
  explicit TOggSource(int fd) : Fd_(fd) {}
  TOggSource() = default;
  TOggSource(const TOggSource&) = delete;
  TOggSource& operator=(const TOggSource&) = delete;
  ~TOggSource();
  bool IsFile() const { return Fd_ >= 0; }
  // Copies up to count bytes from position; returns how many (never past the end).
  size_t ReadAt(int64_t position, void* out, size_t count) const;
  int64_t Size() const;
  TSharedMemoryStream Memory;

 private:
  int Fd_ = -1;
};

}  // namespace yoxa
