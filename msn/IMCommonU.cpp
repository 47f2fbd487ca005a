#include "msn/IMCommonU.h"

namespace yoxa {

void SplitWideAtChar(const std::u16string& text, char16_t separator, std::u16string& before,
                     std::u16string& after) {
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
