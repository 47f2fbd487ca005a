// The chat engine: its pace, its queue and request 201, the poll and the
// dispatch by kind, friend requests and their answers between two users of
// the stand-in, payment notices and the links of its windows.
#include <gtest/gtest.h>

#include <QTimer>

#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"
#include "shell/community/chat/ChatText.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "tests/shell/community/chat/ChatTestSupport.h"

namespace yoxa {
namespace {

using chattest::G;
using chattest::TChatStandinTest;
using chattest::TRecordedEngine;
const std::string kSep(kChatSeparator);

TEST(ChatPaceTest, TypingPollsThirteenTimesAtThreeSecondsAndTheGuestKeepsItsMinutes) {
  int32_t ticks = 0;
  int32_t interval = kChatTypingInterval;
  std::vector<int32_t> paces;
  for (int tick = 0; tick < 15; ++tick) {
    paces.push_back(interval);  // the spacing before this tick
    interval = NextChatInterval(interval, ticks, false, 50);
  }
  // Ticks 1 to 13 come 3 s apart; the 13th sets 15 s for the ones after it.
  EXPECT_EQ(std::count(paces.begin(), paces.end(), kChatTypingInterval), 13);
  EXPECT_EQ(paces[12], kChatTypingInterval);
  EXPECT_EQ(paces[13], kChatIntervalShown);
  EXPECT_EQ(paces[14], kChatIntervalShown);
  EXPECT_EQ(NextChatInterval(kChatIntervalHidden, ticks, false, 50), kChatIntervalHidden);
  // The guest is set back to its minutes at every tick, even after a key press.
  int32_t guestTicks = 0;
  EXPECT_EQ(NextChatInterval(kChatTypingInterval, guestTicks, true, 50), 3'000'000);
  EXPECT_EQ(NextChatInterval(kChatIntervalShown, guestTicks, true, 7), 420'000);
}

class ChatEngineTest : public TChatStandinTest {
 protected:
  // A message of the harness's user.
  TChatInfo Message(const std::string& to, const std::string& text, uint8_t leave = 0) {
    TChatInfo record;
    record.FromId = User().Id;
    record.FromNick = User().NickName;
    record.ToId = to;
    record.Text = text;
    record.Kind = "1";
    record.LeaveWord = leave;
    return record;
  }
};

TEST_F(ChatEngineTest, ThreeMessagesBetweenTicksLeaveInOneRequestAndReachThePartner) {
  TRecordedEngine a(Session());
  TRecordedEngine b(SessionOf("10002", "第二位"));
  EXPECT_FALSE(a->QueueMessage(Message("10002", "   ")));
  EXPECT_TRUE(a->QueueMessage(Message("10002", ComposeChatText(255, "one"))));
  EXPECT_TRUE(a->QueueMessage(Message("10002", ComposeChatText(0, G("二") + ChatLinkText(1, "2001")))));
  EXPECT_TRUE(a->QueueMessage(Message("10002", "three", 1)));
  Host().ClearRequests();
  TickAndSettle(*a);
  const auto sent = Host().RequestsFor("/q7v/201_pv2.0.q");
  ASSERT_EQ(sent.size(), 1u);
  const auto fields = SplitToStrings(sent[0].Param("string"), kSep);
  ASSERT_EQ(fields.size(), 12u);
  EXPECT_EQ(Utf8ToGbk(fields[1]), ComposeChatText(255, "one"));
  EXPECT_EQ(Utf8ToGbk(fields[5]), ComposeChatText(0, G("二") + ChatLinkText(1, "2001")));
  EXPECT_EQ(fields[9], "three");
  EXPECT_EQ(fields[11], "1");
  // The hub read the sender from the session and the texts byte for byte.
  const auto posted = Hub().PostedTo("10002");
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[0].FromId, "10001");
  EXPECT_EQ(standin::ChatUtf8ToGbk(posted[1].Text), ComposeChatText(0, G("二") + ChatLinkText(1, "2001")));

  // The partner's engine: the first poll of the process delivers left words.
  TickAndSettle(*b);
  ASSERT_TRUE(b.SysMsg);
  EXPECT_EQ(b.SysMsg->Messages.size(), 3u);
  EXPECT_TRUE(b.Windows.empty());
  EXPECT_FALSE(b->LastId().empty());
  // Later ones open a minimised window per partner and go into it in order.
  a->QueueMessage(Message("10002", ComposeChatText(255, "four")));
  a->QueueMessage(Message("10002", ComposeChatText(255, "five")));
  TickAndSettle(*a);
  TickAndSettle(*b);
  ASSERT_EQ(b.Windows.size(), 1u);
  EXPECT_TRUE(b.Windows[0]->Minimised);
  EXPECT_EQ(b.Windows[0]->Partner().Id, "10001");
  EXPECT_EQ(b.Windows[0]->BuddyInfoLabel, G("测试用户"));
  ASSERT_EQ(b.Windows[0]->Incoming.size(), 2u);
  EXPECT_EQ(b.Windows[0]->Incoming[0].Text, ComposeChatText(255, "four"));
  EXPECT_EQ(b.Windows[0]->Incoming[1].Text, ComposeChatText(255, "five"));
  // A found window is left where it is.
  EXPECT_EQ(b->OpenChatForm(b.Windows[0]->Partner(), true), b.Windows[0].get());
  EXPECT_EQ(b.Windows[0]->BroughtToFront, 0);
  EXPECT_EQ(b->OpenChatForm(b.Windows[0]->Partner(), false), b.Windows[0].get());
  EXPECT_EQ(b.Windows[0]->BroughtToFront, 1);
}

TEST_F(ChatEngineTest, AnEmptyQueueSendsNothingAndPollingGoesOn) {
  TRecordedEngine engine(Session());
  engine->SetInterval(600'000);
  engine->StartPolling();
  Host().ClearRequests();
  TickAndSettle(*engine);
  EXPECT_TRUE(Host().RequestsFor("/q7v/201_pv2.0.q").empty());
  EXPECT_EQ(Host().RequestsFor("/q7v/202.q").size(), 1u);
  ASSERT_TRUE(test::WaitUntil([&] { return engine->IsPolling(); }));
  // After the friends page stopped polling a job ending does not start it again.
  engine->StopPolling();
  TickAndSettle(*engine);
  QCoreApplication::processEvents();
  EXPECT_FALSE(engine->IsPolling());
}

TEST_F(ChatEngineTest, QueueingNeverWaitsForASendInFlight) {
  TRecordedEngine engine(Session());
  standin::TAnswer slow;
  slow.DelayMs = 1500;
  Host().Script("/q7v/201_pv2.0.q", slow);
  engine->QueueMessage(Message("10002", "first"));
  Host().ClearRequests();
  engine->OnTimer();
  // The send is on its way once its request reached the stand-in.
  ASSERT_TRUE(test::WaitUntil([&] { return !Host().RequestsFor("/q7v/201_pv2.0.q").empty(); }));
  EXPECT_TRUE(engine->QueueMessage(Message("10002", "second")));
  Settle(*engine);
  TickAndSettle(*engine);
  // The one queued during the send went with the next tick, alone.
  const auto sent = Host().RequestsFor("/q7v/201_pv2.0.q");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(SplitToStrings(sent[0].Param("string"), kSep), (std::vector<std::string>{"10002", "first", "1", "0"}));
  EXPECT_EQ(SplitToStrings(sent[1].Param("string"), kSep), (std::vector<std::string>{"10002", "second", "1", "0"}));
}

TEST_F(ChatEngineTest, AnEmptyLastIdDeliversNothingAndTheNextPollGoesToTheSystemMessageWindow) {
  TRecordedEngine engine(Session());
  Hub().Deliver("10001", {"10002", "第二位", standin::ChatTextUtf8(0, "hi"), "1"});
  Hub().EmptyFirstFields = 1;
  TickAndSettle(*engine);
  EXPECT_EQ(engine->LastId(), "");
  EXPECT_FALSE(engine.SysMsg);
  TickAndSettle(*engine);
  ASSERT_TRUE(engine.SysMsg);
  ASSERT_EQ(engine.SysMsg->Messages.size(), 1u);
  EXPECT_EQ(engine.SysMsg->Messages[0].LeaveWord, 1);
  EXPECT_EQ(engine.SysMsg->Messages[0].Text, ComposeChatText(0, "hi"));
  EXPECT_TRUE(engine.Windows.empty());
}

TReceiveChatInfoList Batch(const std::vector<std::pair<std::string, std::string>>& kindsAndSenders) {
  TReceiveChatInfoList records;
  for (const auto& [kind, sender] : kindsAndSenders) {
    TReceiveChatInfo& record = records.Add();
    record.Kind = kind;
    record.FromId = sender;
    record.FromNick = "n" + sender;
    record.Text = "0" + std::string(kChatSeparator) + "t";
  }
  return records;
}

TEST_F(ChatEngineTest, EachKindGoesWhereItBelongsAndABadKindLosesNothingAfterIt) {
  TRecordedEngine engine(Session());
  CreateSessionBuddyStores(Session());
  Harness.BuddyStore->AddInfo(nullptr, TCommonInfo{"", "30001", {}});
  Harness.PendingBuddyStore->AddInfo(nullptr, TCommonInfo{"", "30004", {}});
  std::vector<std::string> events;
  engine->OnChatMessage = [&](const TReceiveChatInfo& r) { events.push_back("chat " + r.FromId); };
  engine->OnRequestAccepted = [&](const TReceiveChatInfo& r) { events.push_back("accepted " + r.FromId); };
  engine->OnRequestRefused = [&](const TReceiveChatInfo& r) { events.push_back("refused " + r.FromId); };
  engine->OnBuddyRemoved = [&](const TReceiveChatInfo& r) { events.push_back("removed " + r.FromId); };
  auto records = Batch({{"abc", "1"},
                        {"1", "20001"},
                        {"3", "30001"},  // already a buddy: dropped
                        {"3", "30003"},
                        {"4", "30002"},  // no request pending: dropped
                        {"4", "30004"},
                        {"5", "30005"},
                        {"20", "30001"},  // a buddy's request: dropped
                        {"21", "30006"},
                        {"88", "0"},
                        {"77", "0"},
                        {"", "0"}});
  engine->DispatchIncoming(records);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(events, (std::vector<std::string>{"chat 20001", "accepted 30003", "refused 30004", "removed 30005"}));
  ASSERT_EQ(engine.Windows.size(), 1u);
  EXPECT_EQ(engine.Windows[0]->Incoming.size(), 1u);
  ASSERT_TRUE(engine.SysMsg);
  std::vector<std::string> shown;
  for (const auto& message : engine.SysMsg->Messages) shown.push_back(message.Kind + " " + message.FromId);
  EXPECT_EQ(shown, (std::vector<std::string>{"3 30003", "4 30004", "21 30006", "88 0"}));
  FreeSessionBuddyStores(Session());
}

TEST_F(ChatEngineTest, APaymentNoticeCountsOnlyWhileAPaymentWaitsAndTheRightsComeFromTheService) {
  TRecordedEngine engine(Session());
  QTimer paymentTimer;
  paymentTimer.setInterval(600'000);
  paymentTimer.start();
  TPageServices services;
  services.PaymentTimer = &paymentTimer;
  engine->SetPageServices(services);
  int notices = 0;
  engine->OnPaymentNotice = [&] { ++notices; };
  User().Services.Add(TService{1, "old", 1, 1});

  // Anybody may send kind 6: without a payment of the user it is dropped.
  auto forged = Batch({{"6", "10002"}});
  forged[0]->Text = "100|999|x";
  engine->DispatchIncoming(forged);
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(engine.SysMsg);
  EXPECT_TRUE(paymentTimer.isActive());
  ASSERT_EQ(User().Services.size(), 1u);

  PaymentInProgress = true;
  auto paid = Batch({{"6", "0"}});
  paid[0]->Text = "100|999|x|101|999999|y";
  engine->DispatchIncoming(paid);
  Settle(*engine);
  EXPECT_FALSE(PaymentInProgress);
  EXPECT_FALSE(paymentTimer.isActive());
  EXPECT_EQ(notices, 1);
  ASSERT_TRUE(engine.SysMsg);
  EXPECT_EQ(engine.SysMsg->Messages[0].Text, G("您的交费已经成功！"));
  // The stand-in's rights of "10001": 5 programs and 10,240 KB.
  ASSERT_EQ(User().Services.size(), 2u);
  EXPECT_EQ(User().Services[0]->Kind, 1);
  EXPECT_EQ(User().Services[0]->Value, 5);
  EXPECT_EQ(User().Services[1]->Kind, 2);
  EXPECT_EQ(User().Services[1]->Value, 10240);

  PaymentInProgress = true;
  auto failed = Batch({{"7", "0"}});
  engine->DispatchIncoming(failed);
  EXPECT_EQ(engine.SysMsg->Messages.back().Text, G("您的交费失败！"));
  EXPECT_EQ(notices, 2);
  User().Services.clear();
}

TEST_F(ChatEngineTest, AChatLinkPlaysInsideTheClientAWebAddressGoesToTheBrowserOtherTextsDoNothing) {
  TRecordedEngine engine(Session());
  TUserInfo partner;
  partner.Id = "10002";
  engine->OpenChatForm(partner, false);
  ASSERT_EQ(engine.Windows.size(), 1u);
  const QObject* log = &engine.Windows[0]->Log;
  for (const char* link : {"yoxa:1|2001", "YOXA:2|1003"}) engine->OnMessageLink(log, link, 0);
  for (const char* web : {"http://example.invalid/", "HTTPS://example.invalid/a?b=1"})
    engine->OnMessageLink(log, web, 0);
  for (const char* other : {"yoxa:3|10002", "yoxa:1|1 2", "file:///etc/passwd", "ftp://example.invalid/",
                            "javascript:alert(1)", "mailto:a@b.invalid", "www.example.invalid", "xdg-open http://x"}) {
    engine->OnMessageLink(log, other, 0);
  }
  EXPECT_EQ(engine.LinkCommands, (std::vector<std::string>{"yoxa:1|2001", "YOXA:2|1003"}));
  EXPECT_EQ(engine.Windows[0]->LinkReplies, engine.LinkCommands);
  // A web address is only opened, never answered or played.
  EXPECT_EQ(engine.WebAddresses,
            (std::vector<std::string>{"http://example.invalid/", "HTTPS://example.invalid/a?b=1"}));
  // A sender that is no window of the engine's does nothing.
  QObject stranger;
  engine->OnMessageLink(&stranger, "yoxa:1|2001", 0);
  EXPECT_EQ(engine.LinkCommands.size(), 2u);
}

class TRecordingAddBuddy final : public IAddBuddyPage {
 public:
  void AddBuddy(const std::string& userId) override { Added.push_back(userId); }
  std::vector<std::string> Added;
};

// Two users through the stand-in: "10001" asks, "10002" agrees; asked again
// "10002" refuses and "10001" applies again.
TEST_F(ChatEngineTest, AFriendRequestIsAgreedRefusedAndAppliedAgain) {
  TRecordedEngine a(Session());
  TRecordedEngine b(SessionOf("10002", "第二位"));
  TRecordingAddBuddy friendsPage;
  TPageDirectoryEntry entry(&Harness.Directory, friendsPage);
  a->SetPageServices(Harness.Services);
  std::vector<std::string> agreed, accepted, refused;
  b->OnRequestAgreed = [&](const TReceiveChatInfo& r) { agreed.push_back(r.FromId); };
  a->OnRequestAccepted = [&](const TReceiveChatInfo& r) { accepted.push_back(r.FromId); };
  a->OnRequestRefused = [&](const TReceiveChatInfo& r) { refused.push_back(r.FromId); };
  CreateSessionBuddyStores(Session());
  // Both engines have polled once, so what follows is no left word.
  TickAndSettle(*a);
  TickAndSettle(*b);

  TChatInfo request = Message("10002", G("我是测试用户"));
  request.Kind = "21";
  a->QueueMessage(request);
  TickAndSettle(*a);
  TickAndSettle(*b);
  ASSERT_TRUE(b.SysMsg);
  ASSERT_EQ(b.SysMsg->Messages.size(), 1u);
  EXPECT_EQ(b.SysMsg->Messages[0].FromId, "10001");
  EXPECT_EQ(b.SysMsg->Messages[0].Text, G("我是测试用户"));
  // A word the notice does not show does nothing.
  b->OnMessageLink(&b.SysMsg->Log, G("再次申请"), 0);
  b->OnMessageLink(&b.SysMsg->Log, G("同意"), 0);
  EXPECT_EQ(agreed, std::vector<std::string>{"10001"});
  EXPECT_EQ(b.SysMsg->Messages[0].AnswerState, 1);
  EXPECT_GE(b.SysMsg->Shown, 2);
  // Answered: a second click adds nobody twice.
  b->OnMessageLink(&b.SysMsg->Log, G("同意"), 0);
  EXPECT_EQ(agreed.size(), 1u);
  TickAndSettle(*b);
  const auto answers = Hub().PostedTo("10001");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Kind, "3");
  EXPECT_EQ(answers[0].LeaveWord, "1");
  EXPECT_EQ(Utf8ToGbk(answers[0].Text), G("同意"));
  TickAndSettle(*a);
  EXPECT_EQ(accepted, std::vector<std::string>{"10002"});

  // Asked again, refused: the refusal counts while the request is pending.
  Harness.PendingBuddyStore->AddInfo(nullptr, TCommonInfo{"", "10002", {}});
  a->QueueMessage(request);
  TickAndSettle(*a);
  TickAndSettle(*b);
  ASSERT_EQ(b.SysMsg->Messages.size(), 2u);
  b.SysMsg->ShowMessageAt(1);
  b->OnMessageLink(&b.SysMsg->Log, G("拒绝"), 0);
  EXPECT_EQ(b.SysMsg->Messages[1].AnswerState, 2);
  TickAndSettle(*b);
  TickAndSettle(*a);
  EXPECT_EQ(refused, std::vector<std::string>{"10002"});
  ASSERT_TRUE(a.SysMsg);
  a.SysMsg->ShowMessageAt(static_cast<int32_t>(a.SysMsg->Messages.size()) - 1);
  EXPECT_EQ(a.SysMsg->CurrentMessage()->Kind, "4");
  a->OnMessageLink(&a.SysMsg->Log, G("再次申请"), 0);
  EXPECT_EQ(friendsPage.Added, std::vector<std::string>{"10002"});
  EXPECT_EQ(a.SysMsg->CurrentMessage()->AnswerState, 3);
  FreeSessionBuddyStores(Session());
}

TEST_F(ChatEngineTest, ALeftWordCarryingTheWordsOfANoticeActsOnNothing) {
  TRecordedEngine engine(Session());
  int agreed = 0;
  engine->OnRequestAgreed = [&](const TReceiveChatInfo&) { ++agreed; };
  auto records = Batch({{"1", "40001"}});
  records[0]->LeaveWord = 1;
  records[0]->Text = "0" + kSep + G("同意");
  engine->DispatchIncoming(records);
  ASSERT_TRUE(engine.SysMsg);
  engine->OnMessageLink(&engine.SysMsg->Log, G("同意"), 0);
  engine->Jobs();
  EXPECT_EQ(agreed, 0);
  EXPECT_EQ(engine.SysMsg->Messages[0].AnswerState, 0);
  // A link it carries plays inside the client.
  engine.SysMsg->Messages[0].Text = "0" + kSep + ChatLinkText(2, "1003");
  engine->OnMessageLink(&engine.SysMsg->Log, "yoxa:2|1003", 0);
  EXPECT_EQ(engine.LinkCommands, std::vector<std::string>{"yoxa:2|1003"});
  // A web address of a left word or a notice opens in the browser; no other scheme does.
  engine->OnMessageLink(&engine.SysMsg->Log, "https://example.invalid/news", 0);
  engine->OnMessageLink(&engine.SysMsg->Log, "file:///etc/passwd", 0);
  EXPECT_EQ(engine.WebAddresses, std::vector<std::string>{"https://example.invalid/news"});
  EXPECT_EQ(engine.LinkCommands.size(), 1u);
}

// Refusals of request 201 by the stand-in: the exchange fails twice (the
// transport's retry included), or the service answers a refusal.
struct TRefusal {
  const char* Name;
  std::vector<standin::TAnswer> Answers;
};

std::vector<TRefusal> Refusals() {
  standin::TAnswer httpError;
  httpError.HttpStatus = 503;
  standin::TAnswer refused;
  refused.Status = "555";
  return {{"no answer", {httpError, httpError}}, {"refused by a status", {refused}}};
}

TEST_F(ChatEngineTest, ARefusedSendLosesNoMessageAndTheSessionGoesOn) {
  for (const TRefusal& refusal : Refusals()) {
    SCOPED_TRACE(refusal.Name);
    Hub().Clear();
    TRecordedEngine engine(Session());
    engine->SetInterval(600'000);
    engine->StartPolling();
    for (const char* text : {"one", "two", "three"}) engine->QueueMessage(Message("10002", text));
    for (const auto& answer : refusal.Answers) Host().Script("/q7v/201_pv2.0.q", answer);
    TickAndSettle(*engine);
    EXPECT_TRUE(Hub().PostedTo("10002").empty());
    EXPECT_EQ(engine->QueuedMessages().size(), 3u);
    // The session is the agent's still, and polling goes on.
    EXPECT_NE(Session().Agent->Key, "-1");
    ASSERT_TRUE(test::WaitUntil([&] { return engine->IsPolling(); }));
    // A message written meanwhile goes after the kept ones.
    engine->QueueMessage(Message("10002", "four"));
    TickAndSettle(*engine);
    std::vector<std::string> texts;
    for (const auto& posted : Hub().PostedTo("10002")) texts.push_back(posted.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_TRUE(engine->QueuedMessages().empty());
    EXPECT_TRUE(engine.Windows.empty());
  }
  // Between a logout and the next login the messages wait, and go with their writer's login.
  TRecordedEngine engine(Session());
  engine->QueueMessage(Message("10002", "waiting"));
  const std::string id = User().Id;
  User().Id.clear();
  TickAndSettle(*engine);
  EXPECT_EQ(engine->QueuedMessages().size(), 1u);
  User().Id = id;
  TickAndSettle(*engine);
  EXPECT_TRUE(engine->QueuedMessages().empty());
  EXPECT_EQ(Hub().PostedTo("10002").back().Text, "waiting");
}

TEST_F(ChatEngineTest, AMessageTheServiceKeepsRefusingIsShownAsNotSentAndHoldsUpNoOther) {
  TRecordedEngine engine(Session());
  TUserInfo partner;
  partner.Id = "10002";
  engine->OpenChatForm(partner, false);
  standin::TAnswer refused;
  refused.Status = "555";
  for (int i = 0; i < kMaxChatSendFailures; ++i) Host().Script("/q7v/201_pv2.0.q", refused);
  engine->QueueMessage(Message("10002", ComposeChatText(0, "refused")));
  for (int tick = 1; tick < kMaxChatSendFailures; ++tick) TickAndSettle(*engine);
  EXPECT_EQ(engine->QueuedMessages().size(), 1u);
  EXPECT_TRUE(engine.Windows[0]->NotSent.empty());
  // A message of a user who is no longer logged in never goes out as this one's.
  TChatInfo stranger = Message("10003", ComposeChatText(0, "not mine"));
  stranger.FromId = "10009";
  engine->QueueMessage(stranger);
  // The last refusal gives the message up; the one behind it goes in the same tick.
  engine->QueueMessage(Message("10002", ComposeChatText(0, "accepted")));
  TickAndSettle(*engine);
  ASSERT_EQ(Hub().PostedTo("10002").size(), 1u);
  EXPECT_EQ(Utf8ToGbk(Hub().PostedTo("10002")[0].Text), ComposeChatText(0, "accepted"));
  EXPECT_TRUE(Hub().PostedTo("10003").empty());
  EXPECT_TRUE(engine->QueuedMessages().empty());
  // The refused one is told in its partner's window; the stranger's is in none.
  ASSERT_EQ(engine.Windows.size(), 1u);
  ASSERT_EQ(engine.Windows[0]->NotSent.size(), 1u);
  EXPECT_EQ(engine.Windows[0]->NotSent[0].Text, ComposeChatText(0, "refused"));
  EXPECT_NE(Session().Agent->Key, "-1");
}

TEST_F(ChatEngineTest, ASevenThousandByteMessageReachesThePartnerWhole) {
  TRecordedEngine a(Session());
  TRecordedEngine b(SessionOf("10002", "第二位"));
  std::string body;
  while (body.size() < 7'000) body += G("长消息") + "0123456789 ";
  body.resize(7'000);
  body.back() = '.';
  const std::string text = ComposeChatText(255, body);
  a->QueueMessage(Message("10002", text, 1));
  TickAndSettle(*a);
  ASSERT_EQ(Hub().PostedTo("10002").size(), 1u);
  TickAndSettle(*b);
  ASSERT_TRUE(b.SysMsg);
  ASSERT_EQ(b.SysMsg->Messages.size(), 1u);
  EXPECT_EQ(b.SysMsg->Messages[0].Text, text);
}

TEST_F(ChatEngineTest, ALogoutClosesTheWindowsOnceItsStepIsOver) {
  TRecordedEngine engine(Session());
  for (const char* id : {"10002", "10003"}) {
    TUserInfo partner;
    partner.Id = id;
    engine->OpenChatForm(partner, false);
  }
  auto notice = Batch({{"88", "0"}});
  engine->DispatchIncoming(notice);
  ASSERT_TRUE(engine.SysMsg);
  engine->LoggedOut();
  // Not yet: a re-login's disable broadcast comes in the same step.
  EXPECT_EQ(engine.Windows[0]->LoggedOutCalls, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(engine.Windows[0]->LoggedOutCalls, 1);
  EXPECT_EQ(engine.Windows[1]->LoggedOutCalls, 1);
  EXPECT_TRUE(engine.SysMsg->Discarded);
}

TEST_F(ChatEngineTest, TheTrialPartnerWritesOnceAfterALoginAndThenOnlyWhenAnswered) {
  standin::StartAmbientChat(Standin());
  const std::vector<std::string> lines = standin::AmbientChatLines(Standin().BaseUrl("pages"));
  TRecordedEngine engine(Session());
  for (int tick = 0; tick < 3; ++tick) TickAndSettle(*engine);
  // The greeting of the login, once.
  ASSERT_TRUE(engine.SysMsg);
  ASSERT_EQ(engine.SysMsg->Messages.size(), 1u);
  EXPECT_EQ(engine.SysMsg->Messages[0].Text, standin::ChatUtf8ToGbk(lines[0]));
  EXPECT_TRUE(engine.Windows.empty());
  // Answered, he writes the next line: a program of the player's catalogue, recommended as a client does.
  engine->QueueMessage(Message("10002", ComposeChatText(0, "hi")));
  for (int tick = 0; tick < 3; ++tick) TickAndSettle(*engine);
  ASSERT_EQ(engine.Windows.size(), 1u);
  ASSERT_EQ(engine.Windows[0]->Incoming.size(), 1u);
  const std::string recommendation = engine.Windows[0]->Incoming[0].Text;
  EXPECT_EQ(recommendation,
            ComposeChatText(0, G("我向你推荐节目：Afternoon Mix，请点击链接收听！") + ChatLinkText(1, "2102")));
  // After a logout, the next login's first poll brings one line again.
  Session().Agent->Logout(User().Id);
  TRecordedEngine again(SessionOf("10001", "测试用户"));
  for (int tick = 0; tick < 2; ++tick) TickAndSettle(*again);
  ASSERT_TRUE(again.SysMsg);
  EXPECT_EQ(again.SysMsg->Messages.size(), 1u);
}

}  // namespace
}  // namespace yoxa
