#pragma once
// TChatForm: the window of one conversation with one partner. The chat
// engine makes it and finds it again by the partner's id; it shows the log,
// sends typed messages in a chosen colour, and sends invitations and
// recommendations picked in the link pickers. A window of its own (its own
// taskbar entry); it flashes while it has unseen messages and disables its
// input while the client re-logs in (UM_DISABLEFORM / UM_ENABLEFORM).
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "shell/community/chat/ChatUnit.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"

class QScrollBar;
class QSplitter;

namespace yoxa {

class TzspSkinRichEdit;
class TspSkinButton;
class TspSkinPanel;

inline constexpr const char* kChatFormClass = "TChatForm";
inline constexpr int kChatFormWidth = 554;
inline constexpr int kChatFormHeight = 469;
inline constexpr int kChatFlashTicks = 20;
// The chat windows take their pictures from the skin folder only when it
// holds the chat dialog's skin file; else they draw the default look.
inline constexpr const char* kChatDialogSkinFileName = "ChatDialog.ini";
// The frame pieces' height (and the corners' width) without a picture.
inline constexpr int kChatFrameDefaultHeight = 6;
TSkinData ChatDialogSkin();

// The message a typed text of the user becomes (kind "1"; leave word when the
// partner is offline, i.e. the status begins with "0").
TChatInfo TypedMessage(const TUserInfo& user, const TUserInfo& partner, int32_t colour, const std::string& text);
// The line above the log: "发送给" + nick, or nick + "不在线，你可以给他留言".
std::string ChatLabelText(const TUserInfo& partner);

class TChatForm final : public QWidget, public IChatWindow, public TMessageTarget {
 public:
  TChatForm(TChat& engine, const TUserInfo& partner);
  ~TChatForm() override;

  // IChatWindow
  const TUserInfo& Partner() const override { return Partner_; }
  void SetPartner(const TUserInfo& partner) override;
  void AddIncoming(const TReceiveChatInfo& record) override;
  void SetFlashing(int32_t mode) override;
  void SendLinkReply(const std::string& linkText) override;
  void SetFriendPicture(const QImage& picture) override;
  void SetOwnPicture(const QImage& picture) override;
  void SetBuddyInfoLabel(const std::string& nickName) override;
  void BringToFront() override;
  bool OwnsLinkSender(const QObject* sender) const override;
  void DetachEngine() override { Engine_ = nullptr; }
  void ShowNotSent(const TChatInfo& record) override;
  void LoggedOut() override;

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  // Handlers (also for tests).
  void ButtonSendMsgClick();
  void SynchroButtonClick();
  void CommendProButtonClick();
  void CommendStaButtonClick();
  void CommendSonButtonClick();
  void Image1Click();
  void spSkinButton2Click();
  void OpenPartnerProfile();
  void FlashTimerTimer();
  // A key of the input box: the typing pace; Enter without Shift or Ctrl
  // sends (true: the key is taken).
  bool SendMsgMemoKey(int key, Qt::KeyboardModifiers modifiers);
  void SetInputColour(int32_t colour);
  int32_t InputColour() const { return InputColour_; }
  int32_t FlashCount() const { return FlashCount_; }
  bool IsFlashing() const { return FlashTimer.isActive(); }
  const TReceiveChatInfo& LastIncoming() const { return LastIncoming_; }

  const TSkinData& Skin() const { return Skin_; }

  TspSkinPanel* W6ChatpanelClient = nullptr;
  TspSkinPanel* BuddyPicPanel = nullptr;
  TzspSkinRichEdit* ListMsgMemo = nullptr;
  QScrollBar* MsgListScrollBar = nullptr;
  QScrollBar* MsgSendScrollBar = nullptr;
  TzspSkinRichEdit* SendMsgMemo = nullptr;
  QWidget* SendMsgPanel = nullptr;
  QSplitter* spSkinSplitter1 = nullptr;
  TspSkinButton* ButtonSendMsg = nullptr;
  TspSkinButton* spSkinButton2 = nullptr;
  TspSkinButton* Image2 = nullptr;
  TspSkinButton* SynchroButton = nullptr;
  TspSkinButton* CommendProButton = nullptr;
  TspSkinButton* CommendStaButton = nullptr;
  TspSkinButton* CommendSonButton = nullptr;
  QLabel* FriendImage = nullptr;
  QLabel* MyImage = nullptr;
  QLabel* BuddyInfoLabel = nullptr;
  QLabel* ChatLabel = nullptr;
  QTimer FlashTimer;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void QueueRecommendation(const std::string& body, const std::string& line);
  std::string Now() const;
  // The engine's session; an empty one once the engine is gone.
  const TPageSession& Session() const;
  const TUserInfo& User() const;

  TChat* Engine_;
  TUserInfo Partner_;
  TSkinData Skin_;
  TReceiveChatInfo LastIncoming_;
  int32_t FlashCount_ = 0;
  int32_t InputColour_ = 0;
  // Between UM_DISABLEFORM and UM_ENABLEFORM: a re-login with the account.
  bool ReloginPending_ = false;
  TFormWindow Window_;
};

// Enters the client's chat and system-message windows as the engine's makers.
void RegisterChatWindows();

}  // namespace yoxa
