#pragma once
// What the chat tests share: windows that record what the engine does to
// them, engines of the stand-in's users (each its own agent and session),
// and GBK texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatUnit.h"
#include "tests/TestSupport.h"
#include "tests/web/WebTestSupport.h"
#include "tools/standin/ChatHub.h"
#include "tools/standin/RequestHost.h"

namespace yoxa::chattest {

inline std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

class TRecordingChatWindow final : public IChatWindow {
 public:
  explicit TRecordingChatWindow(const TUserInfo& partner, bool minimised) : Partner_(partner), Minimised(minimised) {}
  const TUserInfo& Partner() const override { return Partner_; }
  void SetPartner(const TUserInfo& partner) override { Partner_ = partner; }
  void AddIncoming(const TReceiveChatInfo& record) override { Incoming.push_back(record); }
  void SetFlashing(int32_t mode) override { Flashing = mode; }
  void SendLinkReply(const std::string& linkText) override { LinkReplies.push_back(linkText); }
  void SetFriendPicture(const QImage& picture) override { FriendPicture = picture; }
  void SetOwnPicture(const QImage& picture) override { OwnPicture = picture; }
  void SetBuddyInfoLabel(const std::string& nickName) override { BuddyInfoLabel = nickName; }
  void BringToFront() override { ++BroughtToFront; }
  bool OwnsLinkSender(const QObject* sender) const override { return sender == &Log; }
  void DetachEngine() override {}

  TUserInfo Partner_;
  bool Minimised = false;
  std::vector<TReceiveChatInfo> Incoming;
  int32_t Flashing = -1;
  std::vector<std::string> LinkReplies;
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
  void DetachEngine() override {}

  std::vector<TReceiveChatInfo> Messages;
  int32_t Index = -1;
  int Shown = 0;
  bool Hidden = false;
  bool Closed = false;
  QObject Log;
};

// An engine with recording windows; its windows stay with it.
struct TRecordedEngine {
  std::vector<std::unique_ptr<TRecordingChatWindow>> Windows;
  std::unique_ptr<TRecordingSysMsgWindow> SysMsg;
  std::vector<std::string> LinkCommands;
  std::unique_ptr<TChat> Engine;

  explicit TRecordedEngine(TCustomCommAgent* agent) {
    TChatSettings settings;
    settings.Agent = agent;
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
    Engine = std::make_unique<TChat>(std::move(settings));
  }
  ~TRecordedEngine() { Engine.reset(); }
  TChat& operator*() { return *Engine; }
  TChat* operator->() { return Engine.get(); }
};

// Tests against the program's stand-in: its hub emptied and without the
// welcome, agents with fresh sessions of the users "10001" and "10002".
class TChatStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hub().Clear();
    Hub().Welcome = false;
    CurUserInfo = TUserInfo();
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = Gbk("测试用户");
    PaymentInProgress = false;
  }
  void TearDown() override {
    Hub().Welcome = true;
    Host().Faults.clear();
  }
  standin::TStandin& Standin() { return webtest::TWebEnvironment::Get().Standin(); }
  standin::TChatHubState& Hub() { return Standin().State<standin::TChatHubState>(standin::kChatHubModule); }
  standin::TRequestHostState& Host() {
    return Standin().State<standin::TRequestHostState>(standin::kRequestHostModule);
  }
  std::unique_ptr<THttpCommAgent> SessionAgent(const std::string& userId) {
    auto agent = std::make_unique<THttpCommAgent>();
    TCommToolSettings settings;
    settings.RetryWaitUnitMs = 1;
    agent->Tool->SetSettings(settings);
    const auto [session, key] = Host().OpenSession(userId);
    agent->SetKey(std::to_string(key));
    agent->SetSession(session);
    agent->Host = "127.0.0.1:" + std::to_string(Standin().Port(standin::kRequestHostModule));
    return agent;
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
};

}  // namespace yoxa::chattest
