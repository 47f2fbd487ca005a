#pragma once
// What the tests of the local stores share: a message box that records what it
// was asked to show, and GBK texts written in the tests as UTF-8.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/MessageBoxService.h"

namespace yoxa::test {

inline std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

struct TShownBox {
  std::string Text;
  std::string Caption;
  uint32_t Flags = 0;
};

class TRecordingMessageBox final : public IMessageBoxService {
 public:
  int32_t ShowMessageBox(const std::string& text, const std::string& caption, uint32_t flags,
                         std::intptr_t /*parentWindow*/) override {
    Shown.push_back({text, caption, flags});
    return kMessageBoxResultOk;
  }
  std::vector<TShownBox> Shown;
};

}  // namespace yoxa::test
