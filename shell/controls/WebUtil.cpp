/*
 * Percent-encodes a string byte by byte, whatever its character set, with IsKeptByte choosing the
 * bytes that pass unchanged.
 */
#include "shell/controls/WebUtil.h"

namespace yoxa {

namespace {
bool IsKeptByte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '!': case '\'': case '(': case ')': case '*': case '-': case '.': case '_': case '~':
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(text.size() * 3);
  for (char ch : text) {
    // Unsigned, so bytes from 0x80 up give table indexes within 0 to 15: 0xD6 becomes %D6.
    const auto c = static_cast<unsigned char>(ch);
    if (IsKeptByte(c)) {
      result.push_back(ch);
    } else {
      result.push_back('%');
      result.push_back(kHex[c >> 4]);
      result.push_back(kHex[c & 0x0F]);
    }
  }
  return result;
}

}  // namespace yoxa
