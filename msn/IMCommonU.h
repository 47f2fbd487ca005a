#pragma once
// Types and small text helpers that the messaging library shares with the rest
// of the client. The web views walk their slash-separated element paths with
// SplitWideAtChar.
#include <string>

namespace yoxa {

// Splits text at the first occurrence of separator: before receives the part
// in front of it, after the part behind it (the separator is dropped). With an
// empty text or no separator, before receives the whole text and after is
// emptied. before or after may be the same object as text. Never fails.
void SplitWideAtChar(const std::u16string& text, char16_t separator, std::u16string& before,
                     std::u16string& after);

}  // namespace yoxa
