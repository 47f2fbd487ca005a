#pragma once
// The registration dialog: a new account is checked and registered with the
// service (both requests without a session); on success the name and
// password go back to the login dialog, which may log in at once.
#include <QDialog>
#include <string>

#include "shell/controls/SkinForm.h"
#include "shell/pages/PageServices.h"

class QCheckBox;
class QPlainTextEdit;

namespace yoxa {

class TCustomCommAgent;
class TspSkinButton;
class TspSkinEdit;

// Dialog results: registered and log in now, registered only.
inline constexpr int kRegisteredLogIn = 6;
inline constexpr int kRegisteredOnly = 7;

// Pure: the message (UTF-8) of a name-check reply, and of a registration
// reply (empty for "2100", which counts with anything after a ':').
const char* CheckNameMessage(const std::string& reply);
const char* RegisterMessage(const std::string& reply);
bool IsRegistered(const std::string& reply);

class TRegForm final : public QDialog {
 public:
  // The name check and the registration go through the session's
  // SessionlessAgent (none: nothing is asked).
  explicit TRegForm(const TPageSession& session, QWidget* parent = nullptr);
  void NameEditExit();
  void CheckNameSkinButtonClick();
  void RegFinishSkinButtonClick();

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  TspSkinEdit* NameEdit = nullptr;
  TspSkinEdit* PwdEdit = nullptr;
  TspSkinEdit* ConfirmPwdEdit = nullptr;
  TspSkinEdit* NickNameEdit = nullptr;
  TspSkinEdit* MailEdit = nullptr;
  QPlainTextEdit* ItemMemo = nullptr;
  QCheckBox* LoginAfterRegCheckBox = nullptr;
  TspSkinButton* CheckNameSkinButton = nullptr;
  TspSkinButton* RegFinishSkinButton = nullptr;
  TspSkinButton* DisAgreeSkinButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Notice(const char* utf8);
  TCustomCommAgent* Agent_;
};

// The dialog's result (6, 7, or cancelled); on 6 and 7 the name and password.
int ShowRegisterDialog(const TPageSession& session, std::string& name, std::string& password,
                       QWidget* parent = nullptr);

// The member agreement shown in the dialog (UTF-8).
extern const char* const kMemberAgreementText;

}  // namespace yoxa
