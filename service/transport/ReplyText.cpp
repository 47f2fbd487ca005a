#include "service/transport/ReplyText.h"

#include <array>
#include <atomic>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/TextCodec.h"

namespace yoxa {

namespace {

const std::string& FullWidthBackslash() {
  static const std::string text = Utf8ToGbk("\xEF\xBC\xBC");  // U+FF3C
  return text;
}
const std::string& PrimeMark() {
  static const std::string text = Utf8ToGbk("\xE2\x80\xB2");  // U+2032
  return text;
}
const std::string& ClosingDoublePrime() {
  static const std::string text = Utf8ToGbk("\xE3\x80\x9E");  // U+301E
  return text;
}

bool IsQuoteByte(unsigned char byte) { return byte == '\\' || byte == '\'' || byte == '"'; }

// The field the converter's way: the whole text through iconv, then the three
// replacements on whole GBK characters.
void AppendConvertedWhole(std::string& out, std::string_view text) {
  const std::string gbk = Utf8ToGbk(text);
  for (size_t i = 0; i < gbk.size(); ++i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (IsGbkLeadByte(byte) && i + 1 < gbk.size()) {
      out += gbk[i];
      out += gbk[++i];
    } else if (byte == '\\') {
      out += FullWidthBackslash();
    } else if (byte == '\'') {
      out += PrimeMark();
    } else if (byte == '"') {
      out += ClosingDoublePrime();
    } else {
      out += gbk[i];
    }
  }
}

// The converter keeps ASCII as it is; checked once, so that a converter that
// does not leaves every field to the whole conversion.
bool ConverterKeepsAscii() {
  static const bool keeps = [] {
    std::string ascii(128, '\0');
    for (size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
    return Utf8ToGbk(ascii) == ascii;
  }();
  return keeps;
}

// What the converter makes of one character of the Basic Multilingual Plane,
// learnt from the converter itself the first time the character is seen:
// 0 not known yet; kWhole the field must be converted whole (the answer would
// not survive the replacement pass unchanged in every neighbourhood);
// 0x0100 | b one byte b; otherwise (lead << 8) | trail of a double-byte character.
constexpr uint16_t kUnknown = 0;
constexpr uint16_t kWhole = 0xFFFF;
constexpr uint16_t kSingleByte = 0x0100;

std::array<std::atomic<uint16_t>, 0x10000> GbkTable;

uint16_t LearnGbk(uint32_t codePoint) {
  std::string utf8;
  if (codePoint < 0x800) {
    utf8 += static_cast<char>(0xC0 | (codePoint >> 6));
  } else {
    utf8 += static_cast<char>(0xE0 | (codePoint >> 12));
    utf8 += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  }
  utf8 += static_cast<char>(0x80 | (codePoint & 0x3F));
  const std::string gbk = Utf8ToGbk(utf8);
  if (gbk.size() == 2 && IsGbkLeadByte(static_cast<unsigned char>(gbk[0]))) {
    return static_cast<uint16_t>((static_cast<unsigned char>(gbk[0]) << 8) | static_cast<unsigned char>(gbk[1]));
  }
  if (gbk.size() == 1) {
    const auto byte = static_cast<unsigned char>(gbk[0]);
    // A lone lead byte would pair with whatever follows, a quote would be
    // replaced: both depend on the neighbourhood.
    if (!IsGbkLeadByte(byte) && !IsQuoteByte(byte)) return static_cast<uint16_t>(kSingleByte | byte);
  }
  return kWhole;
}

uint16_t GbkOf(uint32_t codePoint) {
  std::atomic<uint16_t>& slot = GbkTable[codePoint];
  uint16_t entry = slot.load(std::memory_order_relaxed);
  if (entry == kUnknown) {
    // Two threads may learn the same character at once; both learn the same.
    entry = LearnGbk(codePoint);
    slot.store(entry, std::memory_order_relaxed);
  }
  return entry;
}

// Bytes copied as they stand: ASCII but the three replaced characters.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0; byte < 0x80; ++byte) plain[byte] = byte != '\\' && byte != '\'' && byte != '"';
  return plain;
}();

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

#if defined(__SSE2__)
// The top bit of each of the sixteen bytes at p that is not copied as it
// stands: one of 0x80 or more, or one of the three replaced.
inline __m128i StopBytes(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i replaced =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))),
                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  return _mm_or_si128(bytes, replaced);
}
#endif

// The end of the run of plain bytes from p on. Most of a large field (song
// ids, addresses, Latin text) is such a run: 64 bytes are looked at at once,
// then the sixteen that hold the stop.
const unsigned char* EndOfPlainRun(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(StopBytes(p), StopBytes(p + 16)), _mm_or_si128(StopBytes(p + 32), StopBytes(p + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(StopBytes(p)));
    if (stops != 0) return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  while (p < end && kPlainBytes[*p]) ++p;
  return p;
}

}  // namespace

bool IsCleanReplyText(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  return ConverterKeepsAscii() && EndOfPlainRun(begin, end) == end;
}

void AppendCleanReplyText(std::string& out, std::string_view text) {
  const size_t start = out.size();
  if (!ConverterKeepsAscii()) {
    AppendConvertedWhole(out, text);
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    const auto* const run = p;
    p = EndOfPlainRun(p, end);
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned char byte = *p;
    if (byte == '\\') {
      out += FullWidthBackslash();
      ++p;
      continue;
    }
    if (byte == '\'') {
      out += PrimeMark();
      ++p;
      continue;
    }
    if (byte == '"') {
      out += ClosingDoublePrime();
      ++p;
      continue;
    }
    // Only well-formed two- and three-byte characters (no overlong forms, no
    // surrogates) are looked up; anything else is the converter's to judge.
    uint32_t codePoint = 0;
    size_t length = 0;
    if (byte >= 0xC2 && byte <= 0xDF && end - p >= 2 && IsContinuation(p[1])) {
      codePoint = (static_cast<uint32_t>(byte & 0x1F) << 6) | (p[1] & 0x3F);
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF && end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
      codePoint =
          (static_cast<uint32_t>(byte & 0x0F) << 12) | (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (codePoint >= 0x800 && (codePoint < 0xD800 || codePoint > 0xDFFF)) length = 3;
    }
    const uint16_t entry = length == 0 ? kWhole : GbkOf(codePoint);
    if (entry == kWhole) {
      out.resize(start);
      AppendConvertedWhole(out, text);
      return;
    }
    if (entry >= 0x8100) {
      out += static_cast<char>(entry >> 8);
      out += static_cast<char>(entry & 0xFF);
    } else {
      out += static_cast<char>(entry & 0xFF);
    }
    p += length;
  }
}

TCleanReplyFields::TCleanReplyFields(const TStringList& fields) {
  size_t bytes = 0;
  for (const std::string& field : fields) bytes += field.size();
  // GBK is never longer than the UTF-8 it came from; a replaced quote grows
  // by one byte.
  Text_.reserve(bytes + bytes / 16 + 16);
  Ends_.reserve(fields.size());
  for (const std::string& field : fields) {
    AppendCleanReplyText(Text_, field);
    Ends_.push_back(Text_.size());
  }
}

}  // namespace yoxa
