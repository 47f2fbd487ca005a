#pragma once
// SHA-1 of the messaging library (the MSN object descriptors hash files and
// their own fields with it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace yoxa {

class TSecHash {
 public:
  using TDigest = std::array<uint32_t, 5>;

  // SHA-1 of length bytes at buffer, as five chaining words.
  void ComputeDigest(const void* buffer, size_t length, TDigest& digest) const;
  void ComputeText(std::string_view text, TDigest& digest) const;
  // The 20 digest bytes, each word most significant byte first.
  static std::string DigestBytes(const TDigest& digest);
};

}  // namespace yoxa
