#pragma once
// What the chat tests share: windows that record what the engine does to
// them, engines over a session of the page-test harness (or of a second user
// of the stand-in, each with his own agent and session), and GBK texts.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatUnit.h"
#include "tests/TestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/ChatHub.h"

namespace yoxa::chattest {

using test::G;

class TRecordingChatWindow final : public IChatWindow {
 public:
  explicit TRecordingChatWindow(const TUserInfo& partner, bool minimised) : Partner_(partner), Minimised(minimised) {}
  const TUserInfo& Partner() const override { return Partner_; }
  void SetPartner(const TUserInfo& partner) override { Partner_ = partner; }
  void AddIncoming(const TReceiveChatInfo& record) override { Incoming.push_back(record); }
  void SetFlashing(int32_t mode) override { Flashing = mode; }
  void SendLinkReply(const std::string& linkText) override { LinkReplies.push_back(linkText); }
  void ShowNotSent(const TChatInfo& record) override { NotSent.push_back(record); }
  void SetFriendPicture(const QImage& picture) override { FriendPicture = picture; }
  void SetOwnPicture(const QImage& picture) override { OwnPicture = picture; }
  void SetBuddyInfoLabel(const std::string& nickName) override { BuddyInfoLabel = nickName; }
  void BringToFront() override { ++BroughtToFront; }
  bool OwnsLinkSender(const QObject* sender) const override { return sender == &Log; }
  void DetachEngine() override {}
  void LoggedOut() override { ++LoggedOutCalls; }

  TUserInfo Partner_;
  bool Minimised = false;
  std::vector<TReceiveChatInfo> Incoming;
  int32_t Flashing = -1;
  std::vector<std::string> LinkReplies;
  std::vector<TChatInfo> NotSent;
  int LoggedOutCalls = 0;
  QImage FriendPicture, OwnPicture;
  std::string BuddyInfoLabel;
  int BroughtToFront = 0;
  QObject Log;
};

class TRecordingSysMsgWindow final : public ISysMsgWindow {
 public:
  void AddMessage(const TReceiveChatInfo& record) override {
    Messages.push_back(record);
    if (Index < 0) ShowMessageAt(0);
  }
  TReceiveChatInfo* CurrentMessage() override {
    return Index >= 0 && Index < static_cast<int>(Messages.size()) ? &Messages[static_cast<size_t>(Index)] : nullptr;
  }
  int32_t CurrentIndex() const override { return Index; }
  void ShowMessageAt(int32_t index) override {
    if (index < 0 || index >= static_cast<int>(Messages.size())) return;
    Index = index;
    ++Shown;
  }
  bool OwnsLinkSender(const QObject* sender) const override { return sender == &Log; }
  void HideWindow() override { Hidden = true; }
  void CloseWindow() override { Closed = true; }
  void Discard() override { Discarded = true; }
  void DetachEngine() override {}

  std::vector<TReceiveChatInfo> Messages;
  int32_t Index = -1;
  int Shown = 0;
  bool Hidden = false;
  bool Closed = false;
  bool Discarded = false;
  QObject Log;
};

// An engine with recording windows; its windows stay with it.
struct TRecordedEngine {
  std::vector<std::unique_ptr<TRecordingChatWindow>> Windows;
  std::unique_ptr<TRecordingSysMsgWindow> SysMsg;
  std::vector<std::string> LinkCommands;
  std::vector<std::string> WebAddresses;
  std::unique_ptr<TChat> Engine;

  explicit TRecordedEngine(const TPageSession& session) {
    TChatSettings settings;
    settings.JobPollInterval = 5;
    settings.MakeChatWindow = [this](TChat&, const TUserInfo& partner, bool minimised) -> IChatWindow* {
      Windows.push_back(std::make_unique<TRecordingChatWindow>(partner, minimised));
      return Windows.back().get();
    };
    settings.MakeSysMsgWindow = [this](TChat&) -> ISysMsgWindow* {
      SysMsg = std::make_unique<TRecordingSysMsgWindow>();
      return SysMsg.get();
    };
    settings.RunLinkCommand = [this](const std::string& link) { LinkCommands.push_back(link); };
    settings.OpenWebAddress = [this](const std::string& address) { WebAddresses.push_back(address); };
    Engine = std::make_unique<TChat>(session, std::move(settings));
  }
  ~TRecordedEngine() { Engine.reset(); }
  TChat& operator*() { return *Engine; }
  TChat* operator->() { return Engine.get(); }
};

// The harness's user "10001", "测试用户", holding a session at the stand-in
// or, for the windows and the engine's dispatch, needing neither it nor the
// stores.
inline test::TPageTestOptions ChatOptions(bool standinSession) {
  test::TPageTestOptions options;
  options.NickName = G("测试用户");
  options.StandinSession = standinSession;
  options.CreateStores = false;
  return options;
}

class TChatHarnessTest : public ::testing::Test {
 protected:
  explicit TChatHarnessTest(test::TPageTestOptions options = ChatOptions(false)) : Harness(std::move(options)) {}
  TUserInfo& User() { return *Harness.Services.Session.User; }
  const TPageSession& Session() { return Harness.Services.Session; }

  test::TPageTestHarness Harness;
};

// Tests against the program's stand-in: its hub emptied and without the
// welcome, the harness's user "10001" holding a session, and further users
// each with his own agent holding a fresh session.
class TChatStandinTest : public TChatHarnessTest {
 protected:
  TChatStandinTest() : TChatHarnessTest(ChatOptions(true)) {}
  void SetUp() override {
    Hub().Clear();
    Hub().Welcome = false;
    PaymentInProgress = false;
  }
  void TearDown() override {
    Hub().Welcome = true;
    Hub().Ambient = false;
    Host().Faults.clear();
  }
  standin::TStandin& Standin() { return test::PageStandin(); }
  standin::TChatHubState& Hub() { return Standin().State<standin::TChatHubState>(standin::kChatHubModule); }
  standin::TRequestHostState& Host() { return test::PageRequestHost(); }
  // The session of another user of the stand-in: the harness's folders and
  // stores with his own agent and record.
  TPageSession SessionOf(const std::string& userId, const char* nickUtf8) {
    auto& user = Users_.emplace_back();
    user.Id = userId;
    user.NickName = G(nickUtf8);
    Agents_.push_back(test::StandinSessionAgent(userId));
    TPageSession session = Session();
    session.Agent = Agents_.back().get();
    session.User = &user;
    return session;
  }
  // Runs one tick and waits until both of its jobs are done.
  void TickAndSettle(TChat& engine) {
    engine.OnTimer();
    Settle(engine);
  }
  // Waits until the engine's job ring is empty and the last job has ended.
  static void Settle(TChat& engine) {
    bool done = false;
    // A job queued behind the others runs last: the ring keeps order.
    auto marker = [&done] { done = true; };
    for (int round = 0; round < 3; ++round) {
      done = false;
      ASSERT_TRUE(engine.Jobs().AddMethodJob(true, marker));
      ASSERT_TRUE(test::WaitUntil([&] { return done; }));
    }
  }

  test::TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};

 private:
  std::deque<TUserInfo> Users_;
  std::vector<std::unique_ptr<THttpCommAgent>> Agents_;
};

}  // namespace yoxa::chattest
