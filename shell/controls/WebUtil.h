#pragma once
// Percent-encoding of texts (already UTF-8) that go into the query of the
// service's page addresses.
#include <string>
#include <string_view>

namespace yoxa {

// Letters, digits and ! ' ( ) * - . _ ~ stay; every other byte becomes "%XX"
// (upper-case hex), the blank "%20", never "+".
std::string URLEncode(std::string_view text);

}  // namespace yoxa
