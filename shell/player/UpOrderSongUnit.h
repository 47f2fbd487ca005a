#pragma once
// The dedication dialog: the song that plays goes with a greeting to a
// friend through the service (request 107).
#include "shell/player/SongRequestDialog.h"

class QCheckBox;
class QLineEdit;
class QTextEdit;

namespace yoxa {

class TCustomCommAgent;

class TUpOrderSongForm final : public TSongRequestDialog {
 public:
  // The dedication goes through agent (null: nowhere) from user (null: a
  // guest without an id or name); showMessage: null for the message box.
  TUpOrderSongForm(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user,
                   std::function<void(const std::string& text)> showMessage = nullptr);

  QLineEdit* SongNameEdit = nullptr;
  QLineEdit* BuddyNameEdit = nullptr;
  QLineEdit* BuddyEMailEdit = nullptr;
  QLineEdit* BuddyMobiTelEdit = nullptr;
  QCheckBox* BigIconCheckBox = nullptr;
  QTextEdit* ContentMemo = nullptr;
  QLineEdit* SelfNameEdit = nullptr;
  QLineEdit* SelfEMailEdit = nullptr;

  // OK: nothing without both names; else the dedication is sent, its outcome
  // shown, and the dialog closes.
  void OkButtonClick();
};

// Shows the dialog modally for a copy of the song.
void ShowDedicationDialog(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent, const TUserInfo* user);

}  // namespace yoxa
