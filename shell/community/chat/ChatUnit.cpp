/*
 * Runs the chat between the service and the windows. Each timer tick gives the job runner a poll
 * and a send; polled records are then routed by kind to a chat window, the system-message window
 * or a callback. Outgoing messages wait in OutQueue_, which ChatQueueLock guards because the send
 * job and the code that queues messages both use it. The jobs switch the timer off while they
 * work, and PollingWanted_ decides whether it may start again. Clicked links come back through
 * OnMessageLink, which can open windows or queue an answer for the next send.
 */
#include "shell/community/chat/ChatUnit.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/WindowCommands.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/RecommendUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"

namespace yoxa {

TChat* ChatEngine = nullptr;
// Used when the settings bring no maker of their own. Both may stay empty: the engine then logs
// the absent window and goes on without it.
TChatWindowMaker DefaultChatWindowMaker;
TSysMsgWindowMaker DefaultSysMsgWindowMaker;

namespace {

void LogChatError(const char* step, const std::exception* error) {
  std::fprintf(stderr, "chat: %s: %s\n", step, error != nullptr ? error->what() : "unknown error");
  std::fflush(stderr);
}

// Runs a step whose errors the engine drops, leaving a trace.
template <class TBody>
void Swallow(const char* step, TBody&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    LogChatError(step, &error);
  } catch (...) {
    LogChatError(step, nullptr);
  }
}

// The first character of a store node's attribute, for a partner's status.
std::string FirstCharacter(const std::string& text) { return text.substr(0, 1); }

// The record of that user in one of the friends page's stores; null when the
// store or the record is not there.
TCommonInfoNode* RecordOf(const TCommonInfoNodeManager* store, const std::string& userId) {
  TCommonInfoNode* node = nullptr;
  return store != nullptr && store->FindById(userId, node) ? node : nullptr;
}

}  // namespace

// Works out the next timer interval. The typing pace lasts while tickCount is at most
// kChatTypingTicks, which from 0 is kChatTypingTicks + 1 ticks, and then falls back to
// kChatIntervalShown. Other intervals pass unchanged. The count isn't reset here; StartTypingPace
// does that.
int32_t NextChatInterval(int32_t interval, int32_t& tickCount, bool isGuest, int32_t guestPollMinutes) {
  // A guest's interval replaces whatever was set, the typing pace included: 5 minutes become
  // 300,000 ms.
  if (isGuest) interval = guestPollMinutes * 60'000;
  if (interval == kChatTypingInterval) {
    if (tickCount <= kChatTypingTicks) {
      ++tickCount;
    } else {
      interval = kChatIntervalShown;
    }
  }
  return interval;
}

TChat::TChat(TPageSession session, TChatSettings settings) : Settings_(std::move(settings)) {
  Services_.Session = std::move(session);
  // Sets the first interval without starting the timer; nothing is polled until StartPolling.
  Timer_.setInterval(kChatStartInterval);
  QObject::connect(&Timer_, &QTimer::timeout, &Context_, [this] { OnTimer(); });
  Jobs_ = std::make_unique<TExecuteComFunction>();
  Jobs_->SetPollInterval(Settings_.JobPollInterval);
}

TChat::~TChat() {
  // Set before anything is torn down, so that steps still to run find it and return without
  // touching the windows.
  Closing_ = true;
  Timer_.stop();
  // A job still running finishes before the engine goes: it uses the engine.
  Jobs_->CancelJobs();
  Jobs_.reset();
  DirectoryEntry_.reset();
  // The windows aren't deleted here, only told to let go of the engine. The job runner is gone by
  // now, so no job can open another.
  for (IChatWindow* window : ChatForms_) window->DetachEngine();
  if (SysMsg_ != nullptr) SysMsg_->DetachEngine();
  if (ChatEngine == this) ChatEngine = nullptr;
}

// Replaces the page services but keeps the engine's own session; the session inside the argument
// is ignored. The directory entry goes first because it was made for the old page directory, and a
// new one is made only when there is a directory.
void TChat::SetPageServices(const TPageServices& services) {
  DirectoryEntry_.reset();
  TPageSession session = std::move(Services_.Session);
  Services_ = services;
  Services_.Session = std::move(session);
  if (Services_.Pages != nullptr) DirectoryEntry_ = std::make_unique<TPageDirectoryEntry>(Services_.Pages, *this);
}

void TChat::ShowRecommendDialog(const std::string& programId) { yoxa::ShowRecommendDialog(Services_, programId); }

void TChat::ShowRecommendMailDialog(const std::string& programId) {
  yoxa::ShowRecommendMailDialog(Services_, programId);
}

TCustomCommAgent& TChat::Agent() const {
  // Throws instead of returning null, so callers need a catch around them. SendQueued reads the
  // pointer itself, since a missing agent there should leave the messages waiting.
  if (Services_.Session.Agent == nullptr) throw EYoxaError("chat: no request agent");
  return *Services_.Session.Agent;
}

const TUserInfo& TChat::User() const { return SessionUser(Services_.Session); }

// Takes a copy that starts with no failures; the next send job picks it up. A blank text is
// refused with false, as it would add nothing to the request.
bool TChat::QueueMessage(const TChatInfo& record) {
  if (TrimText(record.Text).empty()) return false;
  std::lock_guard<std::mutex> lock(ChatQueueLock);
  OutQueue_.push_back({record, 0});
  return true;
}

// A copy made under the lock, so the caller can walk it while the send job empties the queue.
TOwnedList<TChatInfo> TChat::QueuedMessages() const {
  TOwnedList<TChatInfo> copy;
  std::lock_guard<std::mutex> lock(ChatQueueLock);
  for (const TQueuedChat& queued : OutQueue_) copy.Add(queued.Record);
  return copy;
}

int32_t TChat::GetInterval() const { return Timer_.interval(); }

void TChat::SetInterval(int32_t milliseconds) { Timer_.setInterval(milliseconds); }

void TChat::StartTypingPace() {
  // Setting the interval of a running QTimer starts its wait afresh, so doing it on every call
  // would keep putting the next tick off. The count is reset each time, which prolongs the fast
  // pace.
  if (GetInterval() != kChatTypingInterval) SetInterval(kChatTypingInterval);
  TickCount_ = 0;
}

void TChat::StartPolling() {
  // Holds the wish to poll apart from the timer's state: jobs stop the timer for a while, and this
  // flag tells them later whether to start it again.
  PollingWanted_ = true;
  Timer_.start();
}

void TChat::StopPolling() {
  PollingWanted_ = false;
  Timer_.stop();
}

// Tells whether the timer runs at this moment, so it is false while a job has it paused even
// though polling is still wanted.
bool TChat::IsPolling() const { return Timer_.isActive(); }

void TChat::LoggedOut() {
  // After the logout's step: a re-login after a lost connection disables the
  // windows in that same step (UM_DISABLEFORM), and those stay.
  QMetaObject::invokeMethod(
      &Context_,
      [this] {
        if (Closing_) return;
        // A window may take itself off ChatForms_ while it handles the logout, which would upset a
        // walk over the list itself. Hence the copy, and the search before each call, which skips
        // windows that have gone meanwhile.
        const std::vector<IChatWindow*> windows = ChatForms_;
        for (IChatWindow* window : windows) {
          if (std::find(ChatForms_.begin(), ChatForms_.end(), window) != ChatForms_.end()) window->LoggedOut();
        }
        if (SysMsg_ != nullptr) SysMsg_->Discard();
      },
      Qt::QueuedConnection);
}

void TChat::SetTimerRunning(bool running) {
  // The timer is the UI thread's: the jobs hand the switch over to it. A
  // job that ends after the friends page stopped polling (a logout) leaves
  // the timer off.
  QMetaObject::invokeMethod(
      &Context_,
      [this, running] {
        if (running && PollingWanted_ && !Closing_) {
          Timer_.start();
        } else if (!running) {
          Timer_.stop();
        }
      },
      Qt::QueuedConnection);
}

// Three separate guards, so a failure in one step doesn't cost the others. The send job matters
// even with nothing to send: after a failed poll it is what starts the timer again.
void TChat::OnTimer() {
  Swallow("tick",
          [this] { SetInterval(NextChatInterval(GetInterval(), TickCount_, User().IsGuest, GuestPollMinutes)); });
  Swallow("tick", [this] { Jobs_->AddMethodJob(false, [this] { Receive(); }); });
  Swallow("tick", [this] { Jobs_->AddMethodJob(false, [this] { SendJob(); }); });
}

void TChat::Receive() {
  try {
    SetTimerRunning(false);
    Agent().ReceiveChat(User().Id, LastId_, InQueue_);
    SetTimerRunning(true);
    // The records touch windows, so they are left to a second job instead of being dispatched
    // here.
    Jobs_->AddMethodJob(true, [this] { DispatchPolled(); });
  } catch (const std::exception& error) {
    // The send job of the same tick starts the timer again.
    LogChatError("poll", &error);
  }
}

void TChat::SendJob() {
  Swallow("send", [this] { SendQueued(); });
}

// Takes the whole queue, drops messages of other users, sends the rest in batches and puts what
// didn't go back at the front. Each way out has to switch the timer on again, or polling would
// stop.
void TChat::SendQueued() {
  SetTimerRunning(false);
  std::deque<TQueuedChat> sending;
  {
    // Only the hand-over is under the lock: a message queued while request
    // 201 is on its way waits for nothing and goes with the next tick.
    std::lock_guard<std::mutex> lock(ChatQueueLock);
    sending.swap(OutQueue_);
  }
  // Copied once, so every message of this round is compared with the same user.
  const std::string userId = User().Id;
  if (userId.empty()) {
    // Nobody is logged in (a logout in between): the messages wait for the
    // next login, which sends them when it is their writer's.
    std::lock_guard<std::mutex> lock(ChatQueueLock);
    OutQueue_.insert(OutQueue_.begin(), std::make_move_iterator(sending.begin()),
                     std::make_move_iterator(sending.end()));
    SetTimerRunning(true);
    return;
  }
  std::vector<TChatInfo> givenUp;
  std::deque<TQueuedChat> kept;
  std::vector<TChatSendItem> items;
  for (TQueuedChat& queued : sending) {
    // A message written before another user logged in never goes out as
    // his, nor shows in his windows.
    if (queued.Record.FromId != userId) {
      std::fprintf(stderr, "chat: a message of user %s to %s was not sent: %s is logged in\n",
                   queued.Record.FromId.c_str(), queued.Record.ToId.c_str(), userId.c_str());
      continue;
    }
    // items and kept grow together, so index i means the same message in both and the batch counts
    // can be used on kept. The size is read before the record is moved away.
    items.push_back({ChatStringBytes(queued.Record), queued.Failures > 0});
    kept.push_back(std::move(queued));
  }
  TCustomCommAgent* agent = Services_.Session.Agent;
  std::vector<bool> sent(kept.size(), false);
  size_t first = 0;
  for (const size_t count : ChatSendBatches(items)) {
    const size_t last = first + count;
    TOwnedList<TChatInfo> batch;
    for (size_t i = first; i < last; ++i) batch.Add(kept[i].Record);
    const std::string text = BuildChatString(batch);
    // A batch that comes out empty has nothing to send and counts as taken. If neither taken nor
    // failed is set afterwards, there was no agent or SendChat returned false; such records wait
    // without a failure being counted.
    bool taken = text.empty();
    bool failed = false;
    bool answered = true;
    if (!taken && agent != nullptr) {
      try {
        taken = agent->SendChat(text);
      } catch (const EYoxaStatusError& error) {
        LogChatError("send", &error);
        failed = true;
        // Status "999" counts as no answer: the batch still gets its failure, but the round ends
        // here instead of trying the remaining batches. Other errors let the round go on.
        answered = error.Status() != "999";
      } catch (const std::exception& error) {
        LogChatError("send", &error);
        failed = true;
      } catch (...) {
        LogChatError("send", nullptr);
        failed = true;
      }
    }
    if (taken) {
      for (size_t i = first; i < last; ++i) sent[i] = true;
    } else if (failed) {
      // The whole batch is marked, as the error doesn't tell which record was at fault. From the
      // next tick ChatSendBatches sends each marked record alone: ten refused together become ten
      // requests, and the good ones get through.
      for (size_t i = first; i < last; ++i) ++kept[i].Failures;
    }
    first = last;
    // Refused by the service: the other requests still go. Not sent at all,
    // or no answer: the rest waits for the next tick with this one.
    if (!taken && (!failed || !answered)) break;
  }
  std::deque<TQueuedChat> waiting;
  // Records behind an early break were never tried; they are neither sent nor failed anew, and so
  // go back to waiting in their old order.
  for (size_t i = 0; i < kept.size(); ++i) {
    if (sent[i]) continue;
    if (kept[i].Failures >= kMaxChatSendFailures) {
      // The service keeps refusing it: shown as not sent instead.
      givenUp.push_back(std::move(kept[i].Record));
    } else {
      waiting.push_back(std::move(kept[i]));
    }
  }
  kept.swap(waiting);
  if (!kept.empty()) {
    // Ahead of what was queued meanwhile: the partner reads them in order.
    std::lock_guard<std::mutex> lock(ChatQueueLock);
    OutQueue_.insert(OutQueue_.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  }
  if (!givenUp.empty()) Jobs_->AddMethodJob(true, [this, givenUp] { ReportNotSent(givenUp); });
  // The session outlives a refused send, so polling goes on.
  SetTimerRunning(true);
}

// Shows messages that were given up in the chat window of their receiver, opening one if needed.
// Messages of other kinds leave only the trace on stderr.
void TChat::ReportNotSent(const std::vector<TChatInfo>& records) {
  if (Closing_) return;
  for (const TChatInfo& record : records) {
    std::fprintf(stderr, "chat: a message to %s was not sent\n", record.ToId.c_str());
    // Only chat texts have a window to show them in.
    if (ChatKindOf(record.Kind) != kChatKindMessage || record.ToId.empty()) continue;
    IChatWindow* window = nullptr;
    for (IChatWindow* each : ChatForms_) {
      if (each->Partner().Id == record.ToId) window = each;
    }
    if (window == nullptr) {
      TUserInfo partner;
      partner.Id = record.ToId;
      // The id stands in for the nickname until the buddy states supply one.
      partner.NickName = record.ToId;
      if (TCommonInfoNode* state = RecordOf(SessionBuddyStates(Services_.Session), record.ToId)) {
        partner.NickName = state->GetAttr("NickName");
      }
      window = OpenChatForm(partner, true);
    }
    if (window != nullptr) window->ShowNotSent(record);
  }
}

void TChat::DispatchPolled() {
  if (Closing_) {
    InQueue_.clear();
    return;
  }
  DispatchIncoming(InQueue_);
}

void TChat::DispatchIncoming(TReceiveChatInfoList& records) {
  // Ticks are held back during the walk, because a tick's poll hands the agent InQueue_, the very
  // list DispatchPolled passes in here.
  Timer_.stop();
  for (auto& record : records) {
    if (!record) continue;
    // A record of a kind that is no number is skipped, not the batch.
    const std::optional<int32_t> kind = ChatKindOf(record->Kind);
    if (!kind) continue;
    // Guarded record by record: a handler that throws loses its own record, and the rest are still
    // dispatched.
    Swallow("dispatch", [&] {
      switch (*kind) {
        case kChatKindMessage:
          HandleChatText(*record);
          break;
        case kChatKindAgreed:
          HandleRequestAccepted(*record);
          break;
        case kChatKindRefused:
          HandleRequestRefused(*record);
          break;
        case kChatKindBuddyRemoved:
          HandleBuddyRemoved(*record);
          break;
        case kChatKindPaymentDone:
        case kChatKindPaymentFailed:
          HandlePaymentNotice(*record, *kind);
          break;
        case kChatKindRequestToFemale:
        case kChatKindRequestToMale:
          HandleFriendRequest(*record);
          break;
        case kChatKindSystemNotice:
          HandleSystemNotice(*record);
          break;
        // Numeric kinds without a handler are dropped silently, among them kChatKindNewSongs and
        // kChatKindEnterClient.
        default:
          break;
      }
    });
  }
  records.clear();
  if (PollingWanted_) Timer_.start();
}

// The callback hears of every chat text first. A left word then goes to the system-message window;
// other texts go to the sender's chat window, which is opened minimised if there is none yet.
void TChat::HandleChatText(TReceiveChatInfo& record) {
  if (OnChatMessage) OnChatMessage(record);
  if (record.LeaveWord != 0) {
    ShowSystemMessage(record);
    return;
  }
  TUserInfo partner;
  partner.Id = record.FromId;
  partner.NickName = record.FromNick;
  if (TCommonInfoNode* presence = RecordOf(SessionOnlineStates(Services_.Session), record.FromId)) {
    partner.OnlineStatus = FirstCharacter(presence->GetAttr("Status"));
  }
  if (IChatWindow* window = OpenChatForm(partner, true)) window->AddIncoming(record);
}

void TChat::HandleRequestAccepted(TReceiveChatInfo& record) {
  // Somebody who is already a buddy can't accept again, so a repeated notice is neither shown nor
  // passed on.
  if (RecordOf(SessionBuddies(Services_.Session), record.FromId) != nullptr) return;
  ShowSystemMessage(record);
  if (OnRequestAccepted) OnRequestAccepted(record);
}

void TChat::HandleRequestRefused(TReceiveChatInfo& record) {
  // A refusal counts only if this user has a request to the sender pending; others are ignored.
  if (RecordOf(SessionPendingBuddies(Services_.Session), record.FromId) == nullptr) return;
  ShowSystemMessage(record);
  if (OnRequestRefused) OnRequestRefused(record);
}

void TChat::HandleBuddyRemoved(TReceiveChatInfo& record) {
  if (OnBuddyRemoved) OnBuddyRemoved(record);
}

void TChat::HandlePaymentNotice(TReceiveChatInfo& record, int32_t kind) {
  // Any user can send any kind: a payment result counts only while a
  // payment of this user waits for it, and the rights come from the
  // service, never from the notice.
  if (!PaymentInProgress) return;
  // Cleared before the rest, so a second notice for the same payment falls at the check above.
  PaymentInProgress = false;
  if (Services_.PaymentTimer != nullptr) Services_.PaymentTimer->stop();
  if (kind == kChatKindPaymentDone) {
    record.Text = Utf8ToGbk("您的交费已经成功！");
    // The job fills a user record of its own, and the logged-in user's record is changed only
    // afterwards in ApplyFetchedRights. The id goes along so that step can tell whose rights they
    // are.
    auto fetched = std::make_shared<TUserInfo>();
    fetched->Id = User().Id;
    Jobs_->AddMethodJob(false, [this, fetched] {
      Swallow("rights", [&] {
        Agent().GetUserServices(*fetched);
        Jobs_->AddMethodJob(true, [this, fetched] { ApplyFetchedRights(fetched); });
      });
    });
  } else {
    record.Text = Utf8ToGbk("您的交费失败！");
  }
  ShowSystemMessage(record);
  if (OnPaymentNotice) OnPaymentNotice();
}

void TChat::ApplyFetchedRights(const std::shared_ptr<TUserInfo>& fetched) {
  TUserInfo* user = Services_.Session.User;
  // Another user may have logged in while the rights were fetched; his record must not receive
  // them.
  if (Closing_ || user == nullptr || fetched->Id != user->Id) return;
  user->Services = std::move(fetched->Services);
  if (OnRightsChanged) OnRightsChanged();
}

void TChat::HandleFriendRequest(TReceiveChatInfo& record) {
  if (RecordOf(SessionBuddies(Services_.Session), record.FromId) != nullptr) return;
  ShowSystemMessage(record);
}

void TChat::HandleSystemNotice(TReceiveChatInfo& record) { ShowSystemMessage(record); }

IChatWindow* TChat::MakeChatWindow(const TUserInfo& partner, bool minimised) {
  if (Settings_.MakeChatWindow) return Settings_.MakeChatWindow(*this, partner, minimised);
  if (DefaultChatWindowMaker) return DefaultChatWindowMaker(*this, partner, minimised);
  LogAbsentPage("chat window");
  return nullptr;
}

ISysMsgWindow* TChat::MakeSysMsgWindow() {
  if (Settings_.MakeSysMsgWindow) return Settings_.MakeSysMsgWindow(*this);
  if (DefaultSysMsgWindowMaker) return DefaultSysMsgWindowMaker(*this);
  LogAbsentPage("system-message window");
  return nullptr;
}

// Keeps one window per partner id. An existing window is returned as it is, without taking over
// the nickname or status passed in, and comes to the front only when minimised is false. The
// result is null when no maker is there, so callers must check it.
IChatWindow* TChat::OpenChatForm(const TUserInfo& partner, bool minimised) {
  for (IChatWindow* window : ChatForms_) {
    if (window->Partner().Id == partner.Id) {
      if (!minimised) window->BringToFront();
      return window;
    }
  }
  IChatWindow* window = MakeChatWindow(partner, minimised);
  if (window == nullptr) return nullptr;
  AddChatForm(*window);
  window->SetPartner(partner);
  if (OnGetBuddyPicture) {
    QImage picture;
    OnGetBuddyPicture(partner.Id, picture);
    if (!picture.isNull()) window->SetFriendPicture(picture);
  }
  window->SetBuddyInfoLabel(TrimText(partner.NickName));
  return window;
}

void TChat::AddChatForm(IChatWindow& window) {
  // Adding a window twice has no effect, so one that is already listed when OpenChatForm adds it
  // isn't listed double.
  if (std::find(ChatForms_.begin(), ChatForms_.end(), &window) == ChatForms_.end()) ChatForms_.push_back(&window);
}

void TChat::RemoveChatForm(IChatWindow& window) {
  ChatForms_.erase(std::remove(ChatForms_.begin(), ChatForms_.end(), &window), ChatForms_.end());
}

void TChat::SetBuddyPicture(const std::string& userId, const QImage& picture) {
  for (IChatWindow* window : ChatForms_) {
    if (window->Partner().Id == userId) {
      window->SetFriendPicture(picture);
      return;
    }
  }
}

void TChat::RefreshOwnPicture() {
  const QImage picture = User().Picture ? User().Picture->Image : QImage();
  for (IChatWindow* window : ChatForms_) window->SetOwnPicture(picture);
}

// Starts from each window's own partner data and overwrites only what the stores know, so a
// partner missing from them keeps his last status and name.
void TChat::RefreshChatForms() {
  for (auto it = ChatForms_.rbegin(); it != ChatForms_.rend(); ++it) {
    TUserInfo partner = (*it)->Partner();
    if (TCommonInfoNode* presence = RecordOf(SessionOnlineStates(Services_.Session), partner.Id)) {
      partner.OnlineStatus = FirstCharacter(presence->GetAttr("Status"));
    }
    if (TCommonInfoNode* state = RecordOf(SessionBuddyStates(Services_.Session), partner.Id)) {
      partner.NickName = state->GetAttr("NickName");
    }
    (*it)->SetPartner(partner);
  }
}

void TChat::ShowSystemMessage(const TReceiveChatInfo& record) {
  // Made at the first message and reused until SysMsgWindowClosed clears the pointer; the next
  // message then makes a new one.
  if (SysMsg_ == nullptr) SysMsg_ = MakeSysMsgWindow();
  if (SysMsg_ != nullptr) SysMsg_->AddMessage(record);
}

void TChat::SysMsgWindowClosed(ISysMsgWindow& window) {
  // Compared first, so the closing of some other window doesn't make the engine forget the current
  // one.
  if (SysMsg_ == &window) SysMsg_ = nullptr;
}

// Turns the record around: its sender becomes the receiver. The answer goes as a left word through
// the ordinary queue, so it leaves with a later send job.
void TChat::QueueAnswer(const TReceiveChatInfo& record, const char* text, const char* kind) {
  TChatInfo answer;
  answer.FromId = User().Id;
  answer.FromNick = User().NickName;
  answer.ToId = record.FromId;
  answer.Text = Utf8ToGbk(text);
  answer.Kind = kind;
  answer.LeaveWord = 1;
  QueueMessage(answer);
}

// Finds the window the click came from, the system-message window first, since the two kinds treat
// links differently. A sender that no window owns is ignored.
void TChat::OnMessageLink(const QObject* sender, const std::string& linkText, int32_t /*button*/) {
  if (SysMsg_ == nullptr || !SysMsg_->OwnsLinkSender(sender)) {
    for (auto it = ChatForms_.rbegin(); it != ChatForms_.rend(); ++it) {
      if (!(*it)->OwnsLinkSender(sender)) continue;
      // The chat's own link forms play inside the client; a web address goes
      // to the default browser; any other text does nothing.
      if (IsChatLink(linkText)) {
        RunLinkCommand(linkText);
        (*it)->SendLinkReply(linkText);
      } else if (IsWebLinkText(linkText)) {
        OpenWebAddress(linkText);
      }
      return;
    }
    return;
  }
  SystemMessageLink(linkText);
  // Shown again because the click may have changed AnswerState and with it the words on offer. The
  // pointer is checked anew, as the action may have closed the window.
  if (SysMsg_ != nullptr) Swallow("system message", [this] { SysMsg_->ShowMessageAt(SysMsg_->CurrentIndex()); });
}

void TChat::OpenWebAddress(const std::string& address) {
  if (Settings_.OpenWebAddress) {
    Settings_.OpenWebAddress(address);
  } else {
    OpenUrlInDefaultBrowser(GbkToQString(address));
  }
}

void TChat::RunLinkCommand(const std::string& linkText) {
  if (Settings_.RunLinkCommand) {
    Settings_.RunLinkCommand(linkText);
  } else {
    ForwardCommandLine(0, linkText);
  }
}

// These words are also the commands: SystemMessageLink compares the clicked text with them, so a
// wording changed here must change there too. A friend request from "A" offers 同意, 拒绝 and
// 查看<A>的信息; once it is answered only the last remains.
std::vector<std::string> SystemMessageWords(const TReceiveChatInfo& record) {
  std::vector<std::string> words;
  const std::optional<int32_t> kind = ChatKindOf(record.Kind);
  if (!kind) return words;
  const std::string profile = Utf8ToGbk("查看<") + record.FromNick + Utf8ToGbk(">的信息");
  switch (*kind) {
    case kChatKindAgreed:
      words = {Utf8ToGbk("发送消息"), profile};
      break;
    case kChatKindRefused:
      // AnswerState 0 means not acted on yet. SystemMessageLink sets 1 for agreed, 2 for refused
      // and 3 for applied again, which takes the action words away.
      if (record.AnswerState == 0) words.push_back(Utf8ToGbk("再次申请"));
      words.push_back(profile);
      break;
    case kChatKindRequestToFemale:
    case kChatKindRequestToMale:
      if (record.AnswerState == 0) words = {Utf8ToGbk("同意"), Utf8ToGbk("拒绝")};
      words.push_back(profile);
      break;
    case kChatKindNewSongs:
      words = {Utf8ToGbk("查看最新歌曲信息")};
      break;
    case kChatKindEnterClient:
      words = {Utf8ToGbk("进入韦墨音乐")};
      break;
    default:
      break;
  }
  return words;
}

// Needs an open system-message window, which OnMessageLink has checked. Web addresses are handled
// first, for a notice of any kind; after that the record's kind decides what the text may do.
void TChat::SystemMessageLink(const std::string& linkText) {
  TReceiveChatInfo* record = SysMsg_->CurrentMessage();
  if (record == nullptr) return;
  if (IsWebLinkText(linkText)) {
    OpenWebAddress(linkText);
    return;
  }
  if (ChatKindOf(record->Kind) == kChatKindMessage) {
    // A left word's link plays inside the client, as in a chat window.
    if (SplitChatBody(SplitChatText(record->Text).Body).Link == linkText && IsChatLink(linkText)) {
      RunLinkCommand(linkText);
    }
    return;
  }
  // A word acts only on a notice that shows it: a left word that carries the
  // text "同意" adds nobody.
  const std::vector<std::string> words = SystemMessageWords(*record);
  if (std::find(words.begin(), words.end(), linkText) == words.end()) return;
  if (linkText == Utf8ToGbk("同意")) {
    // The record is answered before the friends page acts on it: its dialogs
    // may outlive the window that holds the record.
    record->AnswerState = 1;
    // The kind "3" is kChatKindAgreed, and the "4" of the refusal below is kChatKindRefused, so
    // the receiver's DispatchIncoming takes them as the answers to a request.
    QueueAnswer(*record, "同意", "3");
    if (OnRequestAgreed) OnRequestAgreed(TReceiveChatInfo(*record));
  } else if (linkText == Utf8ToGbk("拒绝")) {
    QueueAnswer(*record, "拒绝", "4");
    record->AnswerState = 2;
  } else if (linkText == Utf8ToGbk("发送消息")) {
    TUserInfo partner;
    partner.Id = record->FromId;
    partner.NickName = record->FromNick;
    partner.OnlineStatus = "0";
    OpenChatForm(partner, false);
  } else if (linkText == Utf8ToGbk("再次申请")) {
    // Set whether or not the page is found, so the word is gone when the message is shown again.
    record->AnswerState = 3;
    const std::string senderId = record->FromId;
    if (auto* page = FindPage<IAddBuddyPage>(Services_)) {
      page->AddBuddy(senderId);
    } else {
      LogAbsentPage("AddBuddy " + senderId);
    }
  } else if (linkText == Utf8ToGbk("查看最新歌曲信息")) {
    // Copied out first, as the record belongs to the window that is about to be hidden and closed.
    const std::string songIds = record->ExtraText;
    ISysMsgWindow* window = SysMsg_;
    window->HideWindow();
    FindPage<IMusicSearchPage>(Services_)->ShowSongList(songIds);
    // The window may have closed itself meanwhile. Only the pointers are compared, so a window
    // that has gone isn't touched.
    if (SysMsg_ == window) window->CloseWindow();
  } else if (linkText == Utf8ToGbk("进入韦墨音乐")) {
    ISysMsgWindow* window = SysMsg_;
    window->HideWindow();
    if (ShowMainWindow) ShowMainWindow();
    if (SysMsg_ == window) window->CloseWindow();
  } else {
    // "查看<nick>的信息": the sender's profile page.
    if (Services_.ShowMiniWeb) {
      Services_.ShowMiniWeb(DetailPageAddress(kDJDetailPage, record->FromId, SessionProfileWebHost(Services_.Session)),
                            record->FromNick + Utf8ToGbk("的档案"), 0, 0);
    } else {
      LogAbsentPage("ShowMiniWeb");
    }
  }
}

}  // namespace yoxa
