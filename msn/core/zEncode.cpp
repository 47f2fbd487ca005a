/*
 * Turns byte strings into digests, Base64 and URL-coded text and back from URL coding. The SHA-1
 * functions end in TSecHash, with the stream form reading everything into memory first; the URL
 * decoder hands each "%" pair to HexPairToChar. Apart from the stream, whose position and flags
 * are changed and reset, the functions keep no state between calls.
 */
#include "msn/core/zEncode.h"

#include <openssl/evp.h>

#include <iterator>

#include "msn/core/SecHash.h"

namespace yoxa {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

std::string Sha1OfText(std::string_view text) {
  TSecHash hash;
  TSecHash::TDigest digest{};
  hash.ComputeText(text, digest);
  return TSecHash::DigestBytes(digest);
}

std::string Sha1OfStream(std::istream& stream) {
  // tellg fails on a stream that still carries an end-of-file or error flag, so old flags are
  // cleared before the position is taken.
  stream.clear();
  const auto position = stream.tellg();
  stream.seekg(0, std::ios::beg);
  // A stream that cannot go back to its start gives an empty result, not the digest of an empty
  // text.
  if (!stream) {
    stream.clear();
    return {};
  }
  std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const bool failed = stream.bad();
  stream.clear();
  stream.seekg(position);
  return failed ? std::string() : Sha1OfText(content);
}

std::string Base64Encode(std::string_view text, bool oneLine) {
  const std::string encoded = Base64Encode(text);
  if (oneLine) {
    return encoded;
  }
  std::string lines;
  // Cuts the finished Base64 text, so 100 characters become 76, a CRLF and 24. The break is
  // written before each later piece, which leaves none at the end.
  for (size_t at = 0; at < encoded.size(); at += 76) {
    if (at > 0) {
      lines += "\r\n";
    }
    lines.append(encoded, at, 76);
  }
  return lines;
}

std::string Md5HexLower(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    const unsigned char byte = digest[i];
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 0x0F]);
  }
  return hex;
}

std::string UrlEncodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    // A char can be negative, and shifting it would give a negative table index; as unsigned, byte
    // 0xE4 gives "%E4".
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kUpperHex[byte >> 4]);
      out.push_back(kUpperHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string HexPairToChar(char high, char low) {
  const int h = HexValue(high);
  const int l = HexValue(low);
  // HexValue gives -1 for a non-hex character, so one bad digit is enough to return both
  // characters as they are.
  if (h < 0 || l < 0) {
    return std::string{high, low};
  }
  return std::string(1, static_cast<char>(h * 16 + l));
}

std::string UrlDecodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both characters after the "%" must exist: "%41" passes with 0 + 2 < 3, while in "a%4" the
    // "%" is copied and "4" follows as plain text.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += HexPairToChar(text[i + 1], text[i + 2]);
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace yoxa
