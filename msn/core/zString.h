#pragma once
// Text between two markers, as the sessions read values out of protocol texts
// ("DALogin=host/path,...", "<msnmsgr:login>", "FN=Arial;").
#include <string>
#include <string_view>

namespace yoxa {

// Empty when start does not occur; otherwise the text from the end of the
// first start up to the first end after it, or to the end of text when no end
// follows.
std::string GetValueBetween(std::string_view start, std::string_view end, std::string_view text);

}  // namespace yoxa
