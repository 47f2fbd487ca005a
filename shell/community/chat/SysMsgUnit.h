#pragma once
// TSysMsgForm: the small always-on-top window that slides up from the
// bottom-right corner of the screen with the service's notices and the
// messages left while the user was away, one at a time with "下一条" to step
// on. Friend requests and their answers carry action words that the chat
// engine carries out (TChat::OnMessageLink). At most one, SysMsgForm; it
// frees itself when closed.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "shell/community/chat/ChatLog.h"
#include "shell/community/chat/ChatUnit.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"

class QPushButton;
class QScrollBar;

namespace yoxa {

class TzspSkinRichEdit;

inline constexpr const char* kSysMsgFormClass = "TSysMsgForm";
inline constexpr int kSysMsgWidth = 322;
inline constexpr int kSysMsgHeight = 204;

// The lines of a notice as the window shows it (by kind and answer state).
TChatLog SysMsgEntries(const TReceiveChatInfo& record);

class TSysMsgForm final : public QWidget, public ISysMsgWindow, public TMessageTarget {
 public:
  explicit TSysMsgForm(TChat* engine);
  ~TSysMsgForm() override;

  // ISysMsgWindow
  void AddMessage(const TReceiveChatInfo& record) override;
  TReceiveChatInfo* CurrentMessage() override;
  int32_t CurrentIndex() const override { return Index_; }
  void ShowMessageAt(int32_t index) override;
  bool OwnsLinkSender(const QObject* sender) const override;
  void HideWindow() override { hide(); }
  void CloseWindow() override { close(); }
  void Discard() override;
  void DetachEngine() override { Engine_ = nullptr; }

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  void SetFlashing(int32_t mode);
  void NextTipBitBtnClick();
  void FormClick();
  void SysTmrTimerTimer();
  void CloseTimerTimer();
  // Places the window with its top at the screen's bottom and its right edge
  // at the screen's right edge, to slide in from there.
  void PlaceBelowScreen();
  const TOwnedList<TReceiveChatInfo>& Messages() const { return Messages_; }

  const TSkinData& Skin() const { return Skin_; }

  TzspSkinRichEdit* SysMsgRichEdit = nullptr;
  QScrollBar* SysMsgRichEditScrollBar = nullptr;
  QPushButton* CloseBitBtn = nullptr;
  QPushButton* NextTipBitBtn = nullptr;
  QTimer FlashTimer;
  QTimer SysTmrTimer;
  QTimer CloseTimer;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool Ask(const char* utf8Question);
  int ScreenHeight() const;
  QRect WorkArea() const;

  TChat* Engine_;
  TSkinData Skin_;
  TOwnedList<TReceiveChatInfo> Messages_;
  int32_t Index_ = -1;
  int32_t FlashCount_ = 0;
  bool Discarding_ = false;
  TFormWindow Window_;
};

// The window while it exists, else null.
extern TSysMsgForm* SysMsgForm;

// The engine's maker: a new window below the screen, sliding in, flashing, shown.
ISysMsgWindow* MakeSysMsgForm(TChat& engine);

}  // namespace yoxa
