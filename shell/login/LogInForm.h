#pragma once
// The login dialog: the user picks or types an account, chooses how much of
// it the client remembers, logs in as the guest or registers. In the partner
// editions it shows the partner's web login page instead (web layout).
#include <QDialog>
#include <QLabel>
#include <functional>
#include <string>

#include "shell/controls/SkinForm.h"
#include "shell/login/LoginUnit.h"

class QListWidget;
class QProgressBar;
class QFrame;

namespace yoxa {

class TzW6Viewer;
class TspSkinButton;
class TspSkinEdit;
class TspSkinCheckRadioBox;

inline constexpr const char* kLogInFormClass = "8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr const char* kOtherAccountItem = "使用其他用户名登录";
inline constexpr const char* kLoginFailedText = "登录失败，请检查登录名与密码填写是否正确！";
inline constexpr const char* kNetworkFailedText = "登录失败，网络连接错误！";
inline constexpr const char* kMissingAccountText = "登录名或密码没有填写！";
inline constexpr const char* kDeleteAccountQuestion =
    "您将要从 韦墨音乐软件 中删除您的登录信息。可以以后再添加该信息。您确定要执行此操作吗？";

// A label that toggles its check box when clicked.
class TClickLabel final : public QLabel {
 public:
  TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> OnClick_;
};

class TLogInForm final : public QDialog, public TMessageTarget {
 public:
  TLogInForm(TLoginCollaborators& with, QWidget* parent = nullptr);
  ~TLogInForm() override;
  HWND Handle() const { return Window_.Handle(); }

  uint8_t LoginResult = 1;
  bool SwitchMode = false;
  std::string NameOnEnter;
  bool WebLayout() const { return WebLayout_; }

  // Handlers (a call from code acts as the user's action).
  void FormShow();
  void LoginNameEditEnter();
  void LoginNameEditExit();
  void LoginComboxButtonClick(bool fromButton = true);
  void LoginComboxListBoxListBoxClick();
  void SaveUserInfoCheckBoxClick();
  void SavePasswordCheckBoxClick();
  void SaveAutoCheckBoxClick();
  void AnonymousRadioBoxClick();
  void LogInSkinButtonClick();
  void RegButtonClick();
  void DelUserButtonClick();
  void CloseButtonClick();
  void NumberRightButtonClick();
  void CommendButtonClick();
  void LostPassButtonClick();
  // The web layout's page events (addresses as the browser reports them).
  void LoginWebBrowserBeforeNavigate2(const std::string& url, bool& cancel);
  void LoginWebBrowserDocumentComplete(const std::string& url);
  void LoginWebBrowserProgressChange(int progress, int progressMax);
  void WebAnonymousRadioBoxClick();
  // The account list: remembered users, then "使用其他用户名登录".
  void FillAccountList();
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  // The registration dialog (null: ShowRegisterDialog).
  std::function<int(std::string& name, std::string& password)> ShowRegister;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QWidget* spSkinPanel1 = nullptr;
  TspSkinEdit* LoginNameEdit = nullptr;
  TspSkinEdit* PasswordEdit = nullptr;
  TspSkinCheckRadioBox* SaveUserInfoCheckBox = nullptr;
  TspSkinCheckRadioBox* SavePasswordCheckBox = nullptr;
  TspSkinCheckRadioBox* SaveAutoCheckBox = nullptr;
  TspSkinCheckRadioBox* AnonymousRadioBox = nullptr;
  TClickLabel* SaveInfoCheckBox = nullptr;
  TClickLabel* Label3 = nullptr;
  TClickLabel* AutoLoginCheckBox = nullptr;
  TClickLabel* Label5 = nullptr;
  TspSkinButton* LoginComboxButton = nullptr;
  QFrame* LoginComboxPanel = nullptr;
  QListWidget* LoginComboxListBox = nullptr;
  QLabel* LoginEditPanel = nullptr;
  TspSkinButton* LogInSkinButton = nullptr;
  TspSkinButton* QuXiaoSkinButton = nullptr;
  TspSkinButton* CloseButton = nullptr;
  TspSkinButton* RegButton = nullptr;
  TspSkinButton* DelUserButton = nullptr;
  TspSkinButton* NumberRightButton = nullptr;
  TspSkinButton* CommendButton = nullptr;
  TspSkinButton* LostPassButton = nullptr;
  // The web layout.
  QWidget* LoginWebPanel = nullptr;
  TzW6Viewer* LoginWebBrowser = nullptr;
  QProgressBar* WibProgressGauge = nullptr;
  TspSkinCheckRadioBox* WebSaveAutoCheckBox = nullptr;
  TspSkinCheckRadioBox* WebAnonymousRadioBox = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The remembered logins of the dialog's session (none: nothing is remembered).
  TCacheInifile* Cache() const;
  void BuildAccountLayout();
  void BuildWebLayout();
  void ShowWebBoxes(bool shown);
  void WebGuestLogin();
  void ApplyLevel(int32_t level, bool nameEmpty);
  void UpdateGuestPanel();
  // Shows the account drop-down when there is an account to pick and fits the name field to it.
  void UpdateAccountDropDown();
  void ShowNotice(const char* utf8);
  std::string TypedName() const;
  std::string TypedPassword() const;
  void SetTypedName(const std::string& gbkName);
  void SetTypedPassword(const std::string& gbkPassword);

  TLoginCollaborators& With_;
  bool WebLayout_ = false;
  bool Shown_ = false;
  TFormWindow Window_;
};

}  // namespace yoxa
