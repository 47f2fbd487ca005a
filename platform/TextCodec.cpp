#include "platform/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace yoxa {

namespace {

constexpr const char* kUtf16Name = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) ? "UTF-16LE" : "UTF-16BE";

// glibc knows the client's code page as "GBK"; some iconv builds only as "CP936".
iconv_t OpenGbk(const char* to, bool toGbk) {
  for (const char* gbk : {"GBK", "CP936"}) {
    iconv_t cd = toGbk ? iconv_open(gbk, to) : iconv_open(to, gbk);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      return cd;
    }
  }
  return reinterpret_cast<iconv_t>(-1);
}

// One set of descriptors per thread: an iconv descriptor keeps shift state and
// must not be shared between threads.
struct TConverters {
  iconv_t GbkToUtf8 = OpenGbk("UTF-8", false);
  iconv_t Utf8ToGbk = OpenGbk("UTF-8", true);
  iconv_t GbkToUtf16 = OpenGbk(kUtf16Name, false);
  iconv_t Utf16ToGbk = OpenGbk(kUtf16Name, true);
  TConverters() = default;
  TConverters(const TConverters&) = delete;
  TConverters& operator=(const TConverters&) = delete;
  ~TConverters() {
    for (iconv_t cd : {GbkToUtf8, Utf8ToGbk, GbkToUtf16, Utf16ToGbk}) {
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(cd);
      }
    }
  }
};

TConverters& Converters() {
  thread_local TConverters converters;
  return converters;
}

// How many input bytes one unconvertible character takes, so that a single
// '?' replaces the whole character and the bytes after it stay in step.
size_t GbkCharLength(const char* in, size_t left) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  if (left >= 2 && IsGbkLeadByte(p[0]) && IsGbkTrailByte(p[1])) {
    return 2;
  }
  return 1;
}

size_t Utf8CharLength(const char* in, size_t left) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  size_t length = 1;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    length = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    length = 3;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    length = 4;
  }
  if (length > left) {
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      return 1;
    }
  }
  return length;
}

size_t Utf16CharLength(const char* in, size_t left) {
  if (left < 2) {
    return left;
  }
  char16_t unit;
  std::memcpy(&unit, in, 2);
  if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
    char16_t next;
    std::memcpy(&next, in + 2, 2);
    if (next >= 0xDC00 && next <= 0xDFFF) {
      return 4;
    }
  }
  return 2;
}

// Runs the whole input through cd; every character iconv refuses (or cannot
// see whole at the end) becomes the replacement bytes.
// growth: how many output bytes an input byte can become at most (a larger
// output still fits: the buffer grows on E2BIG).
// How Convert treats what iconv refuses.
enum class TUnconvertible {
  Replace,         // the whole character becomes the replacement
  EscapeByte,      // GBK to UTF-8: each refused byte becomes its escape character
  RestoreEscapes,  // UTF-8 to GBK: an escape character becomes its byte again
};

// The UTF-8 form of the escape character of a byte 0x80..0xFF.
std::string EscapeCharacter(unsigned char byte) {
  const uint32_t codePoint = kGbkByteEscapeBase + byte;
  return {static_cast<char>(0xE0 | (codePoint >> 12)), static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
          static_cast<char>(0x80 | (codePoint & 0x3F))};
}

// The byte an escape character (three UTF-8 bytes at in) stands for, or -1.
int EscapedByte(const char* in, size_t left) {
  if (left < 3) return -1;
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  if (p[0] != 0xEF || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
  const uint32_t codePoint = 0xF000u | (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  if (codePoint < kGbkByteEscapeBase + 0x80 || codePoint > kGbkByteEscapeBase + 0xFF) return -1;
  return static_cast<int>(codePoint - kGbkByteEscapeBase);
}

// Converts from in into out at used, growing out while it is too short, until
// the input is used up (true) or iconv refuses a character (false, errno
// EILSEQ or EINVAL, in at that character).
bool ConvertUntilRefused(iconv_t cd, char*& in, size_t& inLeft, std::string& out, size_t& used) {
  while (true) {
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    used = out.size() - outLeft;
    if (result != static_cast<size_t>(-1)) {
      return true;
    }
    if (errno != E2BIG) {
      return false;
    }
    out.resize(out.size() * 2);
  }
}

// Into out, which is cleared first and keeps its capacity, so that a loop
// converting many short texts into one buffer allocates nothing.
void ConvertInto(std::string& out, iconv_t cd, const char* data, size_t size,
                 const std::function<size_t(const char*, size_t)>& charLength, std::string_view replacement,
                 size_t growth, TUnconvertible unconvertible = TUnconvertible::Replace) {
  out.clear();
  if (size == 0) {
    return;
  }
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter in this iconv build: every character is unconvertible.
    for (size_t i = 0; i < size; i += std::max<size_t>(1, charLength(data + i, size - i))) {
      out.append(replacement);
    }
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(size * growth + 16);
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  size_t used = 0;
  while (!ConvertUntilRefused(cd, in, inLeft, out, used)) {
    // EILSEQ: this character cannot be converted; EINVAL: the input ends in
    // the middle of a character. Either way one '?' stands for it.
    size_t skip = errno == EINVAL ? inLeft : std::min(inLeft, std::max<size_t>(1, charLength(in, inLeft)));
    std::string substitute(replacement);
    if (unconvertible == TUnconvertible::EscapeByte) {
      // One byte at a time: the byte after a refused lead byte may start a
      // character of its own.
      skip = 1;
      substitute = EscapeCharacter(static_cast<unsigned char>(*in));
    } else if (unconvertible == TUnconvertible::RestoreEscapes) {
      if (const int byte = EscapedByte(in, inLeft); byte >= 0) {
        skip = 3;
        substitute.assign(1, static_cast<char>(byte));
      }
    }
    if (out.size() - used < substitute.size()) {
      out.resize(out.size() * 2 + substitute.size());
    }
    std::memcpy(out.data() + used, substitute.data(), substitute.size());
    used += substitute.size();
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (none for these encodings, but cheap).
  char* outPtr = out.data() + used;
  size_t outLeft = out.size() - used;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  used = out.size() - outLeft;
  out.resize(used);
}

std::string Convert(iconv_t cd, const char* data, size_t size,
                    const std::function<size_t(const char*, size_t)>& charLength, std::string_view replacement,
                    size_t growth, TUnconvertible unconvertible = TUnconvertible::Replace) {
  std::string out;
  ConvertInto(out, cd, data, size, charLength, replacement, growth, unconvertible);
  return out;
}

const std::string_view kQuestion8 = "?";
const char16_t kQuestion16Unit = u'?';
const std::string_view kQuestion16(reinterpret_cast<const char*>(&kQuestion16Unit), 2);

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string MapAscii(std::string_view gbk, char (*map)(char)) {
  std::string out(gbk);
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
      ++i;  // the trail byte belongs to the character
    } else {
      out[i] = map(out[i]);
    }
  }
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  // A double-byte character becomes at most three bytes of UTF-8.
  return Convert(Converters().GbkToUtf8, gbk.data(), gbk.size(), GbkCharLength, kQuestion8, 2);
}

std::string GbkToUtf8Lossless(std::string_view gbk) {
  // An escape character takes three bytes for one.
  return Convert(Converters().GbkToUtf8, gbk.data(), gbk.size(), GbkCharLength, kQuestion8, 3,
                 TUnconvertible::EscapeByte);
}

std::optional<std::string> GbkToUtf8Strictly(std::string_view gbk) {
  iconv_t cd = Converters().GbkToUtf8;
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return std::nullopt;
  }
  std::string utf8;
  // A double-byte character becomes at most three bytes of UTF-8.
  utf8.resize(gbk.size() + gbk.size() / 2 + 16);
  size_t used = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
  size_t at = 0;
  while (at < gbk.size()) {
    // ASCII is the same in UTF-8: only the runs of other bytes go to iconv,
    // each whole, as a trail byte may lie in the ASCII range.
    size_t ascii = at;
    while (ascii < gbk.size() && bytes[ascii] < 0x80) {
      ++ascii;
    }
    if (utf8.size() - used < ascii - at) {
      utf8.resize(used + (ascii - at) + utf8.size());
    }
    std::memcpy(utf8.data() + used, gbk.data() + at, ascii - at);
    used += ascii - at;
    size_t end = ascii;
    while (end < gbk.size() && bytes[end] >= 0x80) {
      end += IsGbkLeadByte(bytes[end]) ? 2 : 1;
    }
    if (end > gbk.size()) {
      return std::nullopt;  // the text ends inside a character
    }
    char* in = const_cast<char*>(gbk.data() + ascii);
    size_t inLeft = end - ascii;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (!ConvertUntilRefused(cd, in, inLeft, utf8, used)) {
      return std::nullopt;
    }
    at = end;
  }
  utf8.resize(used);
  return utf8;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    uint32_t point = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      point = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      point = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      point = (point << 6) | (next & 0x3Fu);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
  std::string gbk;
  Utf8ToGbkInto(utf8, gbk);
  return gbk;
}

void Utf8ToGbkInto(std::string_view utf8, std::string& gbk) {
  // GBK is never longer than the UTF-8 it comes from.
  ConvertInto(gbk, Converters().Utf8ToGbk, utf8.data(), utf8.size(), Utf8CharLength, kQuestion8, 1,
              TUnconvertible::RestoreEscapes);
}

std::u16string GbkToUtf16(std::string_view gbk) {
  const std::string bytes = Convert(Converters().GbkToUtf16, gbk.data(), gbk.size(), GbkCharLength, kQuestion16, 2);
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string Utf16ToGbk(std::u16string_view utf16) {
  return Convert(Converters().Utf16ToGbk, reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2,
                 Utf16CharLength, kQuestion8, 1);
}

bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

bool IsGbkTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string GbkUpperCase(std::string_view gbk) { return MapAscii(gbk, AsciiUpper); }

std::string GbkLowerCase(std::string_view gbk) { return MapAscii(gbk, AsciiLower); }

bool GbkLowerCaseLess(std::string_view a, std::string_view b) {
  // Each side walks its own characters: the same byte may be a trail byte in
  // one text and a letter in the other.
  size_t i = 0, j = 0;
  bool trailA = false, trailB = false;
  auto next = [](std::string_view text, size_t& at, bool& trail) {
    const char c = text[at];
    const bool keep = trail || (IsGbkLeadByte(static_cast<unsigned char>(c)) && at + 1 < text.size());
    trail = !trail && keep;
    ++at;
    return static_cast<unsigned char>(keep ? c : AsciiLower(c));
  };
  while (i < a.size() && j < b.size()) {
    const unsigned char x = next(a, i, trailA);
    const unsigned char y = next(b, j, trailB);
    if (x != y) {
      return x < y;
    }
  }
  return i == a.size() && j < b.size();
}

bool GbkSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
        return false;
      }
      ++i;
    } else if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

std::string BytesToHex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

std::optional<std::string> HexToBytes(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  if (hex.size() % 2 != 0) {
    return std::nullopt;
  }
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (size_t j = 0; j < 4; ++j) {
      out += j <= n ? kBase64[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Every reply of the service carries a base64 field; one table look-up a
  // character keeps a reply of a few hundred kilobytes cheap.
  static constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
    return values;
  }();
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    size_t padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int value = 0;
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
      } else {
        value = padding == 0 ? kValues[static_cast<unsigned char>(c)] : -1;
        if (value < 0) {
          return std::nullopt;
        }
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    for (size_t j = 0; j < 3 - padding; ++j) {
      out += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
    }
  }
  return out;
}

void SplitWideAtChar(const std::u16string& text, char16_t separator, std::u16string& before, std::u16string& after) {
  // Work on a copy: callers walk a path by passing the same string as text and after.
  const std::u16string whole = text;
  const auto position = whole.find(separator);
  if (position == std::u16string::npos) {
    before = whole;
    after.clear();
    return;
  }
  before = whole.substr(0, position);
  after = whole.substr(position + 1);
}

}  // namespace yoxa
