#pragma once
// TRecommendDialog: what the two recommendation dialogs share (the
// recommendation text, copy, MSN, the address list and the mail); each
// dialog only says how its mail goes out.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "shell/community/chat/RecommendUnit.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageServices.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace yoxa {

class TspDynamicSkinForm;
class TzspSkinRichEdit;

// What the Outlook Express button tells: its address book does not exist on
// this desktop.
inline constexpr const char* kAddressBookMissingText = "这里没有OutLook Express通讯簿，不能导入！";

// The address list: name, address and a "移除" cell per named row, under the
// skin's header picture, with the skin's bar at its right while its rows
// are more than it shows (ten). A click on the "移除" cell of a filled row, or a
// double click anywhere, removes the selected rows; over the "移除" cell the
// pointer is the hand, over the other two the hint tells of the double click.
class TAddressGrid final : public TVirtualTree {
 public:
  static constexpr int kRemoveColumn = 2;
  // The rows the list shows at once.
  static constexpr int kRowsInSight = 10;
  // removeWidth: the "移除" column; ellipsisRoom: what a text leaves free of
  // its column before it is shortened; alternating: rows in two colours.
  TAddressGrid(QWidget* parent, int removeWidth, int ellipsisRoom, bool alternating);
  // Shows the named rows of the list (a row without a name is not shown).
  void Fill(const std::vector<TMailAddress>& rows);
  const TMailAddress* RowAt(int row) const;
  // True over the "移除" cell of a filled row.
  bool IsRemovePoint(const QPoint& viewportPoint) const;
  // The hint over that point; empty: none.
  QString HintAt(const QPoint& viewportPoint) const;

  std::function<void()> OnRemove;

 private:
  int EllipsisRoom_;
  bool Alternating_;
  void DrawAddressCell(QPainter& painter, const TCellPaintInfo& cell);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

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

  // The skinned frame and caption around the client area.
  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  TzspSkinRichEdit* UrlSkinEdit = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* CopySkinButton = nullptr;
  QPushButton* SendMSNButton = nullptr;
  TAddressGrid* EmailVirtualDrawTree = nullptr;
  QScrollBar* EmailVScrollBar = nullptr;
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
