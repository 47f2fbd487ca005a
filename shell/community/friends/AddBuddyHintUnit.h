#pragma once
// The friend-request dialog: the short text that goes with a friend request.
#include <QDialog>
#include <string>

#include "platform/Messages.h"

class QPlainTextEdit;

namespace yoxa {

class TzspDynamicSkinForm;

class TAddBuddyHintForm final : public QDialog, public TMessageTarget {
 public:
  explicit TAddBuddyHintForm(QWidget* parent = nullptr);
  ~TAddBuddyHintForm() override;

  // The skinned frame; its minimise button minimises the window through
  // the window system, as an ordinary window's.
  TzspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QPlainTextEdit* RequestMemo = nullptr;

  // OK: an empty text becomes "你好！" and the dialog closes with OK.
  void OKButtonClick();
  // The request text (GBK) once OK closed the dialog.
  std::string RequestText() const;
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

 private:
  HWND Handle_ = 0;
};

}  // namespace yoxa
