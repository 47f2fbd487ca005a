#pragma once
// The messaging library's codings in one place: SHA-1 for the MSN object
// descriptors, MD5 for the login and challenge answers, Base64 for the
// peer-to-peer messages, URL coding for nicknames and group names. All texts
// are byte strings. Base64Decode is the client's one (platform/TextCodec.h).
#include <istream>
#include <string>
#include <string_view>

#include "platform/TextCodec.h"

namespace yoxa {

// The 20 raw SHA-1 digest bytes.
std::string Sha1OfText(std::string_view text);
// SHA-1 of the stream's whole content from its start; its position is put
// back. Empty when the stream cannot be read.
std::string Sha1OfStream(std::istream& stream);
// Standard Base64; unless oneLine, a CRLF after every 76 output characters
// except at the end.
std::string Base64Encode(std::string_view text, bool oneLine);
// 32 lower-case hex digits.
std::string Md5HexLower(std::string_view text);
// Letters and digits stay, a blank is "%20", every other byte "%XX" (upper-case hex).
std::string UrlEncodeText(std::string_view text);
// "%XX" becomes its byte ("%" and two non-hex characters: the two characters);
// a "%" without two characters after it and "+" stay.
std::string UrlDecodeText(std::string_view text);
// The byte the two hex digits give, or the two characters themselves.
std::string HexPairToChar(char high, char low);

}  // namespace yoxa
