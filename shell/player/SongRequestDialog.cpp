/*
 * Copies the song and the user's id when built, so the user record may go while the dialog is
 * open, whereas the agent is only borrowed. Messages arrive through the handle registered under
 * the class name until the destructor gives it up, and those not handled here pass to the base
 * class.
 */
#include "shell/player/SongRequestDialog.h"

#include <utility>

#include "service/session/MessageBoxService.h"
#include "shell/controls/MessageBoxUnit.h"

namespace yoxa {

TSongRequestDialog::TSongRequestDialog(const char* className, const TSongInfo& song, QWidget* owner,
                                       TCustomCommAgent* agent, const TUserInfo* user,
                                       std::function<void(const std::string& text)> showMessage)
    : QDialog(owner),
      Song_(song),
      Agent_(agent),
      UserId_(user != nullptr ? user->Id : std::string()),
      ShowMessage_(std::move(showMessage)) {
  Handle_ = RegisterWindow(this, className);
}

TSongRequestDialog::~TSongRequestDialog() { UnregisterWindow(Handle_); }

void TSongRequestDialog::Tell(const std::string& text) {
  if (ShowMessage_) {
    ShowMessage_(text);
  } else {
    ShowMessageBox(text, SystemNoticeCaption(), kMessageBoxInformation);
  }
}

std::intptr_t TSongRequestDialog::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg != UM_DISABLEFORM) return TMessageTarget::HandleMessage(msg, wParam, lParam);
  // Ends a modal run with the rejected result, just as cancelling would.
  reject();
  return 0;
}

}  // namespace yoxa
