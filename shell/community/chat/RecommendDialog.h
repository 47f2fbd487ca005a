#pragma once
// TRecommendDialog: what the two recommendation dialogs share (the
// recommendation text, copy, MSN, the address list and the mail); each
// dialog only says how its mail goes out.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "shell/community/chat/RecommendUnit.h"
#include "shell/pages/PageServices.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace yoxa {

class TzspSkinRichEdit;

// What the Outlook Express button tells: its address book does not exist on
// this desktop.
inline constexpr const char* kAddressBookMissingText = "这里没有OutLook Express通讯簿，不能导入！";

class TRecommendDialog : public QDialog {
 public:
  void SetRecommendation(const std::string& text);
  std::string Recommendation() const;
  const std::vector<TMailAddress>& Addresses() const { return Addresses_; }

  // Handlers (also for tests).
  void AddSkinButtonClick();
  void RemoveSelectedAddresses();
  void DirSendSkinButtonClick();
  void CopySkinButtonClick();
  void SendMSNButtonClick();
  void JoinSkinButtonClick();
  void spSkinButton1Click();

  // The MSN broadcast; unset: SendMsnTextToContacts.
  std::function<void(const std::u16string& text)> SendToMsn;

  TzspSkinRichEdit* UrlSkinEdit = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* CopySkinButton = nullptr;
  QPushButton* SendMSNButton = nullptr;
  QTreeWidget* EmailVirtualDrawTree = nullptr;
  QLineEdit* NameSkinEdit = nullptr;
  QLineEdit* EmailSkinEdit = nullptr;
  QPushButton* AddSkinButton = nullptr;
  QPushButton* JoinSkinButton = nullptr;
  QPushButton* spSkinButton1 = nullptr;
  QLineEdit* MyEmailEdit = nullptr;
  QPushButton* DirSendSkinButton = nullptr;
  QPushButton* QuitSkinButton = nullptr;

 protected:
  TRecommendDialog(const TPageServices& services, QWidget* parent, bool withBlessingLine, int height);
  // Sends the mail; true when it went out. Shows its own thanks first.
  virtual bool SendMail(const TMailRecipients& recipients) = 0;
  // The Outlook import: there is no Outlook here.
  virtual void OutlookMissing() = 0;
  void Say(const char* utf8);
  void SayGbk(const std::string& text);

  TPageServices Services_;

 private:
  void ShowAddresses();
  std::vector<TMailAddress> Addresses_;
  bool FullWarned_ = false;
};

}  // namespace yoxa
