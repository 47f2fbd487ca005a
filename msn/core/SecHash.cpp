/*
 * Computes SHA-1 through OpenSSL and keeps the result as five 32-bit words. DigestBytes turns the
 * words back into bytes in the same order in which ComputeDigest packed them.
 */
#include "msn/core/SecHash.h"

#include <openssl/evp.h>

namespace yoxa {

void TSecHash::ComputeDigest(const void* buffer, size_t length, TDigest& digest) const {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Cleared first, so that a failed digest call leaves zero words and not the caller's earlier
  // contents.
  digest.fill(0);
  if (EVP_Digest(buffer, length, bytes, &size, EVP_sha1(), nullptr) != 1 || size != 20) {
    return;
  }
  for (size_t word = 0; word < digest.size(); ++word) {
    // The first byte becomes the highest, whatever the machine's byte order: hex bytes 12 34 56 78
    // give 0x12345678.
    digest[word] = static_cast<uint32_t>(bytes[word * 4]) << 24 | static_cast<uint32_t>(bytes[word * 4 + 1]) << 16 |
                   static_cast<uint32_t>(bytes[word * 4 + 2]) << 8 | static_cast<uint32_t>(bytes[word * 4 + 3]);
  }
}

void TSecHash::ComputeText(std::string_view text, TDigest& digest) const {
  ComputeDigest(text.data(), text.size(), digest);
}

std::string TSecHash::DigestBytes(const TDigest& digest) {
  std::string bytes;
  bytes.reserve(20);
  for (uint32_t word : digest) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
  }
  return bytes;
}

}  // namespace yoxa
