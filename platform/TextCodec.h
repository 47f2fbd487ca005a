#pragma once
// User texts are GBK bytes inside the client; requests carry UTF-8, widgets
// QString (platform/QtText.h). Every conversion goes through these helpers (iconv "GBK"/"CP936").
#include <optional>
#include <string>
#include <string_view>

namespace yoxa {

// Bytes that cannot be converted become '?'; nothing throws.
std::string GbkToUtf8(std::string_view gbk);
// The UTF-8 of the GBK text, ASCII copied as it is; nothing when a byte is
// not part of a convertible character or the text ends inside one (nothing
// is replaced: for a caller that then takes another way).
std::optional<std::string> GbkToUtf8Strictly(std::string_view gbk);
// UTF-8 to GBK; an escape character (below) becomes its byte again.
std::string Utf8ToGbk(std::string_view utf8);
// Utf8ToGbk into gbk, which keeps its capacity (utf8 must not lie in gbk):
// for loops converting many short texts.
void Utf8ToGbkInto(std::string_view utf8, std::string& gbk);

// The chat's texts carry the reply separator A8 B2 BC C6 D0, whose last byte
// pairs with the first byte of the text after it and leaves lone or invalid
// bytes behind. So that such a text comes back byte for byte, every byte that
// is not part of a convertible character becomes the private-use character
// U+F700 + byte (U+F780..U+F7FF, which no GBK character maps to), and
// Utf8ToGbk turns it back into the byte. Peers that read these texts follow
// the same rule.
inline constexpr char32_t kGbkByteEscapeBase = 0xF700;
std::string GbkToUtf8Lossless(std::string_view gbk);
std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF): texts of unknown encoding are converted only then.
bool IsValidUtf8(std::string_view bytes);

// No byte above 0x7F: the same bytes in GBK and in UTF-8.
bool IsAscii(std::string_view text);
// 0x81..0xFE starts a double-byte GBK character.
bool IsGbkLeadByte(unsigned char byte);
// 0x40..0xFE except 0x7F can follow a lead byte as the second byte.
bool IsGbkTrailByte(unsigned char byte);
// Upper/lower-cases ASCII letters only, leaving both bytes of every double-byte
// character alone (a trail byte can look like a letter).
std::string GbkUpperCase(std::string_view gbk);
std::string GbkLowerCase(std::string_view gbk);
// GbkLowerCase(a) < GbkLowerCase(b), without making either: for ordering
// many names by the lowered rule where most comparisons find them in order.
bool GbkLowerCaseLess(std::string_view a, std::string_view b);
// Case-insensitive comparison with the same rule (AnsiSameText on GBK).
bool GbkSameText(std::string_view a, std::string_view b);

// Byte strings as text, two upper-case hex digits a byte (how ini files and
// the registry store binary values). Reading takes either case; nullopt for
// an odd length or a character that is no hex digit.
std::string BytesToHex(std::string_view bytes);
std::optional<std::string> HexToBytes(std::string_view hex);

// Standard base64 (RFC 4648 alphabet, "=" fill, no line breaks). Decoding
// takes only that form: nullopt for a length that is not a multiple of 4, a
// character outside the alphabet or fill anywhere but at the end.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// Splits wide text at the first occurrence of separator: before receives the
// part in front of it, after the part behind it (the separator is dropped).
// With an empty text or no separator, before receives the whole text and after
// is emptied. before or after may be the same object as text, so a loop walks
// a slash-separated path by passing the rest back in. Never fails.
void SplitWideAtChar(const std::u16string& text, char16_t separator, std::u16string& before, std::u16string& after);

}  // namespace yoxa
