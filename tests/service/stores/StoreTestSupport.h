#pragma once
// What the tests of the local stores share besides tests/TestSupport.h: a
// message box that records what it was asked to show.
#include <cstdint>
#include <string>
#include <vector>

#include "service/session/MessageBoxService.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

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
