#pragma once
// What the song-report and dedication dialogs share: the song and the user
// they ask the service about, the agent they ask through, how they tell the
// user the outcome, and their window handle, which closes them on
// UM_DISABLEFORM.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Messages.h"
#include "service/PublicUnit.h"

namespace yoxa {

class TCustomCommAgent;

class TSongRequestDialog : public QDialog, public TMessageTarget {
 public:
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

 protected:
  // agent null: nowhere; user null: a guest without an id; showMessage null:
  // the message box. The window commands reach it under className.
  TSongRequestDialog(const char* className, const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent,
                     const TUserInfo* user, std::function<void(const std::string& text)> showMessage);
  ~TSongRequestDialog() override;
  // A GBK text to the user.
  void Tell(const std::string& text);

  TSongInfo Song_;
  TCustomCommAgent* Agent_;
  std::string UserId_;

 private:
  std::function<void(const std::string&)> ShowMessage_;
  HWND Handle_ = 0;
};

}  // namespace yoxa
