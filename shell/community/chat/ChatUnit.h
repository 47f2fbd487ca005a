#pragma once
// TChat: the client's polling engine for one-to-one chat and for the
// service's notices. It keeps the outgoing queue (request 201), polls the
// service (request 202) and dispatches what arrives by kind: chat messages to
// the partner's chat window, notices and left words to the system-message
// window, friend-request answers and removals to the friends page through
// its events, payment results to the current user's rights. It keeps the
// open chat windows (one per partner) and carries out the links clicked in
// their logs and in the system-message window.
//
// One instance, ChatEngine, made by the main data module and living for the
// whole process; every call and event comes on the UI thread. It works in the
// session it is made with (the client's own, ClientPageSession()), from before
// the first login to the end.
#include <QImage>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "service/session/LoginSetup.h"
#include "service/transport/CommReplies.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TCustomCommAgent;
class TExecuteComFunction;
class TChat;
class TPageDirectoryEntry;

// A chat window as the engine drives it (TChatForm).
class IChatWindow {
 public:
  virtual ~IChatWindow() = default;
  virtual const TUserInfo& Partner() const = 0;
  // Caption and the line above the log follow the partner's name and status.
  virtual void SetPartner(const TUserInfo& partner) = 0;
  // An incoming chat message into the log; flashes unless in the foreground.
  virtual void AddIncoming(const TReceiveChatInfo& record) = 0;
  // 3 starts flashing, 0 stops it.
  virtual void SetFlashing(int32_t mode) = 0;
  // Queues the automatic answer to a clicked link of the log.
  virtual void SendLinkReply(const std::string& linkText) = 0;
  // A message of the user that the service kept refusing: the log says it
  // was not sent.
  virtual void ShowNotSent(const TChatInfo& record) = 0;
  virtual void SetFriendPicture(const QImage& picture) = 0;
  virtual void SetOwnPicture(const QImage& picture) = 0;
  virtual void SetBuddyInfoLabel(const std::string& nickName) = 0;
  // Restored when minimised and brought to the foreground.
  virtual void BringToFront() = 0;
  // True when the link came from this window's log.
  virtual bool OwnsLinkSender(const QObject* sender) const = 0;
  // The engine is going: the window no longer reports to it.
  virtual void DetachEngine() = 0;
  // The user logged out: the window closes, unless the client disabled it
  // for a re-login with the same account (UM_DISABLEFORM).
  virtual void LoggedOut() = 0;
};

// The system-message window as the engine drives it (TSysMsgForm).
class ISysMsgWindow {
 public:
  virtual ~ISysMsgWindow() = default;
  // Appends a copy; shows it when nothing is shown yet.
  virtual void AddMessage(const TReceiveChatInfo& record) = 0;
  // The notice shown (null while none), which the link actions change.
  virtual TReceiveChatInfo* CurrentMessage() = 0;
  virtual int32_t CurrentIndex() const = 0;
  virtual void ShowMessageAt(int32_t index) = 0;
  virtual bool OwnsLinkSender(const QObject* sender) const = 0;
  virtual void HideWindow() = 0;
  // Asks the window to close (it frees itself and tells the engine).
  virtual void CloseWindow() = 0;
  // Closes it without asking about unread notices (they were the user's
  // who logged out).
  virtual void Discard() = 0;
  virtual void DetachEngine() = 0;
};

// The words of the system-message window that act on this notice: "同意" and
// "拒绝" on an unanswered friend request (20, 21), "发送消息" on an agreement
// (3), "再次申请" on an unanswered refusal (4), "查看<" + nick + ">的信息" on
// all four, and the links of the notices 999998 and 999999.
std::vector<std::string> SystemMessageWords(const TReceiveChatInfo& record);

using TChatWindowMaker = std::function<IChatWindow*(TChat& engine, const TUserInfo& partner, bool minimised)>;
using TSysMsgWindowMaker = std::function<ISysMsgWindow*(TChat& engine)>;
// The client's windows enter their makers here (RegisterChatWindows).
extern TChatWindowMaker DefaultChatWindowMaker;
extern TSysMsgWindowMaker DefaultSysMsgWindowMaker;

inline constexpr int32_t kChatStartInterval = 5'000;
// Sends of one message that may fail before it is given up and shown as not
// sent; a send that could not start (no session) counts for nothing.
inline constexpr int32_t kMaxChatSendFailures = 3;
inline constexpr int32_t kChatTypingInterval = 3'000;
// Ticks at the typing pace before the pace returns to kChatIntervalShown.
inline constexpr int32_t kChatTypingTicks = 11;

// The pace of the next tick: the guest's every GuestPollMinutes; after a key
// press 13 ticks at 3,000 ms, the 13th setting 15,000 ms. tickCount counts
// the typing ticks.
int32_t NextChatInterval(int32_t interval, int32_t& tickCount, bool isGuest, int32_t guestPollMinutes);

struct TChatSettings {
  int32_t JobPollInterval = 100;
  // Makers of the windows; null: the client's TChatForm and TSysMsgForm.
  TChatWindowMaker MakeChatWindow;
  TSysMsgWindowMaker MakeSysMsgWindow;
  // A clicked link becomes the play command of the client (the relay
  // window's mapping of "yoxa:0|" to "yoxa:2|"); null: ForwardCommandLine
  // inside this process.
  std::function<void(const std::string& linkText)> RunLinkCommand;
  // A clicked web address (GBK) for the default browser; null:
  // OpenUrlInDefaultBrowser, which takes http and https addresses only.
  std::function<void(const std::string& address)> OpenWebAddress;
};

// The engine is also the chat module's entry in the page directory: the
// recommendation dialogs (IRecommendation) are found there.
class TChat final : public IChatPolling, public IRecommendation {
 public:
  // Events, each may be unset. The friends page sets the first six.
  // A chat message (kind 1) arrived.
  std::function<void(const TReceiveChatInfo& record)> OnChatMessage;
  // The user clicked "同意" on a friend request (add the sender as a buddy).
  std::function<void(const TReceiveChatInfo& record)> OnRequestAgreed;
  // A kind-3 notice (the other side agreed) was shown.
  std::function<void(const TReceiveChatInfo& record)> OnRequestAccepted;
  // A kind-5 notice: the sender removed the user from its buddies.
  std::function<void(const TReceiveChatInfo& record)> OnBuddyRemoved;
  // Paint the partner's picture (userId) when a chat window opens.
  std::function<void(const std::string& userId, QImage& picture)> OnGetBuddyPicture;
  // A kind-4 notice (the other side refused) was shown.
  std::function<void(const TReceiveChatInfo& record)> OnRequestRefused;
  // A payment result (kind 6 or 7) was handled.
  std::function<void()> OnPaymentNotice;
  // The current user's rights were read again after a successful payment.
  std::function<void()> OnRightsChanged;

  // The session's agent makes requests 201, 202 and 504 for its user.
  explicit TChat(TPageSession session, TChatSettings settings = {});
  // Ends the job thread (a running job finishes first) and closes nothing:
  // the windows close themselves.
  ~TChat() override;
  TChat(const TChat&) = delete;
  TChat& operator=(const TChat&) = delete;

  // What the engine reaches of the main window and the pages: the page
  // directory (friends page, music search), the detail popup, the payment
  // timer. Set once the main window is made (the engine then enters that
  // directory), emptied when it goes; the session stays the one the engine
  // was made with.
  void SetPageServices(const TPageServices& services);
  const TPageServices& PageServices() const { return Services_; }
  // The tray's open item (the "进入韦墨音乐" link); unset: nothing.
  std::function<void()> ShowMainWindow;

  // IRecommendation: the dialogs that recommend a program by chat and MSN,
  // and by e-mail.
  void ShowRecommendDialog(const std::string& programId) override;
  void ShowRecommendMailDialog(const std::string& programId) override;

  // Appends a copy when its text, trimmed of blanks, is not empty (true);
  // never waits for a send in flight.
  bool QueueMessage(const TChatInfo& record);
  // A copy of the records waiting for the next send, in order.
  TOwnedList<TChatInfo> QueuedMessages() const;
  int32_t GetInterval() const;
  void SetInterval(int32_t milliseconds) override;
  // The typing pace: 3,000 ms (when not already) and the tick count 0.
  void StartTypingPace();
  int32_t TickCount() const { return TickCount_; }
  void StartPolling();
  void StopPolling();
  // IChatPolling: the user logged out. Once the logout's step is over, the
  // chat windows and the system-message window close: the next user sees
  // none of them; the windows a re-login with the same account disabled in
  // that step stay.
  void LoggedOut() override;
  bool IsPolling() const;
  const std::string& LastId() const { return LastId_; }

  // The partner's window, found or made (minimised: made minimised and
  // flashing; found: left as it is; else restored and brought forward).
  IChatWindow* OpenChatForm(const TUserInfo& partner, bool minimised);
  void AddChatForm(IChatWindow& window);
  void RemoveChatForm(IChatWindow& window);
  const std::vector<IChatWindow*>& ChatForms() const { return ChatForms_; }
  // The buddy's picture in the first window with that partner.
  void SetBuddyPicture(const std::string& userId, const QImage& picture);
  // The user's own picture in every window.
  void RefreshOwnPicture();
  // Every window's partner from OnlineStatusStore ("Status") and
  // BuddyStatusStore ("NickName").
  void RefreshChatForms();

  // The record in the system-message window, made when there is none.
  void ShowSystemMessage(const TReceiveChatInfo& record);
  ISysMsgWindow* SysMsgWindow() const { return SysMsg_; }
  // The system-message window tells it is gone.
  void SysMsgWindowClosed(ISysMsgWindow& window);
  // A link clicked in a chat window's log or in the system-message window.
  void OnMessageLink(const QObject* sender, const std::string& linkText, int32_t button);

  // One tick of the polling clock (the timer calls it; tests too).
  void OnTimer();
  // Dispatches records as a poll's batch would (UI thread).
  void DispatchIncoming(TReceiveChatInfoList& records);
  QTimer& Timer() { return Timer_; }
  TExecuteComFunction& Jobs() { return *Jobs_; }

 private:
  TCustomCommAgent& Agent() const;
  // The session's user (a guest without an id when the session has none).
  const TUserInfo& User() const;
  void Receive();
  void SendJob();
  void SendQueued();
  // On the UI thread: the messages given up, each in its partner's window.
  void ReportNotSent(const std::vector<TChatInfo>& records);
  void DispatchPolled();
  void SetTimerRunning(bool running);
  void HandleChatText(TReceiveChatInfo& record);
  void HandleRequestAccepted(TReceiveChatInfo& record);
  void HandleRequestRefused(TReceiveChatInfo& record);
  void HandleBuddyRemoved(TReceiveChatInfo& record);
  void HandlePaymentNotice(TReceiveChatInfo& record, int32_t kind);
  void HandleFriendRequest(TReceiveChatInfo& record);
  void HandleSystemNotice(TReceiveChatInfo& record);
  void ApplyFetchedRights(const std::shared_ptr<TUserInfo>& fetched);
  void QueueAnswer(const TReceiveChatInfo& record, const char* text, const char* kind);
  void RunLinkCommand(const std::string& linkText);
  void OpenWebAddress(const std::string& address);
  void SystemMessageLink(const std::string& linkText);
  IChatWindow* MakeChatWindow(const TUserInfo& partner, bool minimised);
  ISysMsgWindow* MakeSysMsgWindow();

  TChatSettings Settings_;
  TPageServices Services_;
  std::unique_ptr<TPageDirectoryEntry> DirectoryEntry_;
  QObject Context_;
  QTimer Timer_;
  int32_t TickCount_ = 0;
  // A message waiting for request 201 and the sends of it that failed.
  struct TQueuedChat {
    TChatInfo Record;
    int32_t Failures = 0;
  };
  std::deque<TQueuedChat> OutQueue_;
  TReceiveChatInfoList InQueue_;
  std::string LastId_;
  std::vector<IChatWindow*> ChatForms_;
  ISysMsgWindow* SysMsg_ = nullptr;
  // The friends page asked for polling (StartPolling to StopPolling).
  bool PollingWanted_ = false;
  bool Closing_ = false;
  std::unique_ptr<TExecuteComFunction> Jobs_;
};

// The client's one engine while it exists (the main data module's), else null.
extern TChat* ChatEngine;

}  // namespace yoxa
