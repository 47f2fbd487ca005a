/*
 * Builds the login dialog by hand and runs it modally. Both buttons end in done(), which records
 * the wanted result, asks FormCloseQuery and closes the dialog only if that agrees.
 * GetMSNLoginInfo then reads the fields of the form, which still exists after exec() has returned.
 */
#include "shell/msn/GetMSNLoginInfoUnit.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinForm.h"

namespace yoxa {

namespace {
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TGetMSNLoginInfoForm::TGetMSNLoginInfoForm(QWidget* parent, std::function<void(const std::string&)> showMessage)
    : QDialog(parent), ShowMessage_(std::move(showMessage)) {
  setWindowTitle(Text("输入MSN登录信息"));
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  // No border icons and a fixed size: the caption bar carries no buttons.
  spDynamicSkinForm1->SetBorderIcons(0);
  QWidget* client = spDynamicSkinForm1->ClientArea();

  Label1 = new QLabel(Text("如果你的MSN当前在线，将会被迫下线，确认要从YoXa登录你的MSN吗？"), client);
  Label1->setWordWrap(true);
  Label1->setGeometry(16, 10, 256, 36);
  Label2 = new QLabel(Text("MSN登录名："), client);
  Label2->setGeometry(24, 58, 80, 21);
  Label3 = new QLabel(Text("密     码："), client);
  Label3->setGeometry(24, 88, 80, 21);
  LoginIDEdit = new TspSkinEdit(client);
  LoginIDEdit->setGeometry(104, 58, 160, 21);
  LoginPassEdit = new TspSkinEdit(client);
  LoginPassEdit->setGeometry(104, 88, 160, 21);
  LoginPassEdit->setEchoMode(QLineEdit::Password);
  SaveCheckBox = new TspSkinCheckRadioBox(client);
  SaveCheckBox->setText(Text("以后都使用"));
  SaveCheckBox->setGeometry(104, 114, 120, 18);
  SaveCheckBox->setChecked(false);
  OKButton = new TspSkinButton(client);
  OKButton->setText(Text("确　定"));
  OKButton->setGeometry(64, 138, 70, 24);
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  CancelButton = new TspSkinButton(client);
  CancelButton->setText(Text("取　消"));
  CancelButton->setGeometry(154, 138, 70, 24);
  // Cancel does not become the default button when it gets the focus, so Enter stays with OK.
  CancelButton->setAutoDefault(false);
  spDynamicSkinForm1->SetClientSize(kMsnLoginClientWidth, kMsnLoginClientHeight);
  // The size is frozen only after SetClientSize has settled it for the client area.
  setFixedSize(size());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  LoginIDEdit->setFocus();

  connect(OKButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKButtonClick(); }); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { CancelButtonClick(); }); });
}

void TGetMSNLoginInfoForm::OKButtonClick() { done(QDialog::Accepted); }

void TGetMSNLoginInfoForm::CancelButtonClick() { done(QDialog::Rejected); }

// Only an OK is checked. Trimming serves the test alone: three spaces are refused, while " a "
// passes and is handed on with its spaces. With both fields blank just the login message appears,
// since the password is tested second.
bool TGetMSNLoginInfoForm::FormCloseQuery() {
  if (Closing_ != QDialog::Accepted) return true;
  const char* refusal = nullptr;
  if (LoginIDEdit->text().trimmed().isEmpty()) {
    refusal = "MSN登录名为空！";
  } else if (LoginPassEdit->text().trimmed().isEmpty()) {
    refusal = "MSN密码为空！";
  }
  if (refusal == nullptr) return true;
  if (ShowMessage_) {
    ShowMessage_(Utf8ToGbk(refusal));
  } else {
    ShowMessageBox(Utf8ToGbk(refusal), SystemNoticeCaption(), kMessageBoxInformation, this);
  }
  return false;
}

// Qt's accept() and reject() also come through here, so Escape and closing the window take the
// same path as the buttons. Closing_ must be set before the query, which reads it. A refusal
// returns without calling the base class, so exec() goes on and the typed text stays.
void TGetMSNLoginInfoForm::done(int result) {
  Closing_ = result;
  if (!FormCloseQuery()) return;
  QDialog::done(result);
}

void GetMSNLoginInfo(std::string& login, std::string& password, bool& keep) {
  TGetMSNLoginInfoForm form;
  if (form.exec() == QDialog::Accepted) {
    login = form.LoginIDEdit->text().toStdString();
    password = form.LoginPassEdit->text().toStdString();
    keep = form.SaveCheckBox->isChecked();
  } else {
    // The emptied login is how SendMsnTextToContacts recognises that the user backed out.
    login.clear();
    password.clear();
  }
}

}  // namespace yoxa
