#pragma once
// The dialog that asks for the MSN login the broadcast module signs in with,
// and GetMSNLoginInfo, which shows it modally.
#include <QDialog>
#include <functional>
#include <string>

class QLabel;

namespace yoxa {

class TspDynamicSkinForm;
class TspSkinButton;
class TspSkinCheckRadioBox;
class TspSkinEdit;

inline constexpr int kMsnLoginClientWidth = 288;
inline constexpr int kMsnLoginClientHeight = 170;

class TGetMSNLoginInfoForm final : public QDialog {
 public:
  // showMessage: the refusals of OK (GBK text); none: the skinned message box
  // with the caption "系统提示信息" and the information picture.
  explicit TGetMSNLoginInfoForm(QWidget* parent = nullptr,
                                std::function<void(const std::string& text)> showMessage = nullptr);

  void OKButtonClick();
  void CancelButtonClick();
  // Whether the dialog may close with its modal result: OK needs a login and
  // a password that are not blank (each refusal shows its message); Cancel
  // always closes.
  bool FormCloseQuery();
  void done(int result) override;

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  TspSkinEdit* LoginIDEdit = nullptr;
  TspSkinEdit* LoginPassEdit = nullptr;
  TspSkinCheckRadioBox* SaveCheckBox = nullptr;
  TspSkinButton* OKButton = nullptr;
  TspSkinButton* CancelButton = nullptr;

 private:
  std::function<void(const std::string&)> ShowMessage_;
  int Closing_ = QDialog::Rejected;
};

// Shows the dialog modally. On OK: login and password as typed (UTF-8, not
// trimmed) and keep := the check box; otherwise login and password are
// emptied and keep stays as it was.
void GetMSNLoginInfo(std::string& login, std::string& password, bool& keep);

}  // namespace yoxa
