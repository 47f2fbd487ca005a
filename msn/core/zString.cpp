/*
 * Cuts out the text between two markers; an empty end marker is handled apart because find would
 * match it at once.
 */
#include "msn/core/zString.h"

namespace yoxa {

std::string GetValueBetween(std::string_view start, std::string_view end, std::string_view text) {
  const auto at = text.find(start);
  if (at == std::string_view::npos) {
    return {};
  }
  const auto from = at + start.size();
  const auto stop = end.empty() ? std::string_view::npos : text.find(end, from);
  return std::string(text.substr(from, stop == std::string_view::npos ? std::string_view::npos : stop - from));
}

}  // namespace yoxa
