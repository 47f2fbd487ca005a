#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "msn/client/zMSNClient.h"
#include "msn/core/zEncode.h"
#include "msn/session/MsnNotificationSession.h"
#include "msn/session/MsnSettings.h"
#include "tests/TestSupport.h"
#include "tests/msn/MsnStandinSuite.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

using test::WaitUntil;

// A client whose session is fed bytes by the test; what it sends is kept.
struct TFedClient {
  TzMSNClient Client;
  std::string Sent;
  std::vector<std::pair<int, uint32_t>> Errors;
  std::vector<std::string> Events;
  // The handlers hold this pointer, so the object must stay where it was built.
  TFedClient() {
    Client.OnDataSent = [this](TzCustomImClient*, const char* b, size_t n) { Sent.append(b, n); };
    Client.OnProtocolError = [this](TzCustomMsnClient*, int code, uint32_t tid) { Errors.emplace_back(code, tid); };
    Client.OnServerListRecv = [this](TzCustomMsnClient*, TMSNContactListType t) {
      Events.push_back("list" + std::to_string(t));
    };
    Client.OnAddedYou = [this](TzCustomMsnClient*, const std::string& id, const std::string&) {
      Events.push_back("added " + id);
    };
    Client.SetLoginID("Me@Yoxa.Test");
    Client.SetLoginPass("secret");
  }
  TMsnNotificationSession& S() { return *Client.NotificationSession(); }
  // Goes past the socket, so the session handles the bytes before the call returns.
  void Feed(const std::string& bytes) { S().Receive(bytes); }
  // Answers the version request and so fixes the protocol, 10 for anything but 9. The session
  // replies with CVR, which uses transaction 1; tests that compare Sent clear it or count that
  // line in.
  void Version(int v) { Feed(v == 9 ? "VER 1 MSNP9 CVR0\r\n" : "VER 1 MSNP10 CVR0\r\n"); }
};

TEST(MsnClientBase, LoginIsLoweredAndTheScreenNameKeptForTheSameLogin) {
  TzMSNClient client;
  client.SetLoginID("Alice@Yoxa.TEST");
  EXPECT_EQ(client.LoginID(), "alice@yoxa.test");
  // The qualified call reaches the base class's own method, which only sets or reads the name held
  // in the client.
  client.TzCustomImClient::SetScreenName("Ali");
  // The same login once lowered, so the name survives; a different one drops it.
  client.SetLoginID("ALICE@yoxa.test");
  EXPECT_EQ(client.TzCustomImClient::GetScreenName(), "Ali");
  client.SetLoginID("bob@yoxa.test");
  EXPECT_EQ(client.TzCustomImClient::GetScreenName(), "");
}

TEST(MsnClientBase, CountersWrapBeforeTheirLastValue) {
  TzMSNClient client;
  // 0xFFFFFFFE is the last number given out. The transaction counter then restarts at 1 and the
  // session counter at 5, so neither hands out 0xFFFFFFFF or 0.
  client.SetTransactionCounter(0xFFFFFFFEu);
  EXPECT_EQ(client.NextTransactionId(), "4294967294");
  EXPECT_EQ(client.NextTransactionId(), "1");
  client.SetSessionCounter(0xFFFFFFFEu);
  EXPECT_EQ(client.NextSessionId(), 0xFFFFFFFEu);
  EXPECT_EQ(client.NextSessionId(), 5u);
  EXPECT_EQ(client.Interface()->GetClientKind(), 3);
  EXPECT_FALSE(client.GetLoggedIn());
}

TEST(MsnNotificationDispatch, LinesAreTakenByTheRules) {
  // Each row goes to a fresh client. A bare number is a server error, a negative one is not; a
  // command must match as a whole word and in its case, so VERS and ver do nothing. A VER answer
  // of 0 offers no protocol and gets no reply.
  struct TCase {
    const char* Input;
    const char* Sent;  // the start of what the session sends, "" for nothing
    int ErrorCode;     // -1: no error event
  } cases[] = {
      {"!anything here\r\n", "", -1},
      {"911 7\r\n", "", 911},
      {"-3 7\r\n", "", -1},
      {"VERS 1 MSNP10\r\n", "", -1},
      {"ver 1 MSNP10\r\n", "", -1},
      {"VER 1 0\r\n", "", -1},
      {"VER 1 MSNP10 CVR0\r\n", "CVR 1 0x0409 winnt 5.1 i386 MSNMSGR 6.0.0602 MSMSGS me@yoxa.test\r\n", -1},
      {"OUT OTH\r\n", "", TzCustomMsnClient::kErrorLoggedInElsewhere},
      {"OUT SSD\r\n", "", TzCustomMsnClient::kErrorServerShutdown},
  };
  for (const auto& c : cases) {
    TFedClient f;
    f.Feed(c.Input);
    EXPECT_EQ(f.Sent.substr(0, std::string(c.Sent).size()), c.Sent) << c.Input;
    // An empty prefix fits any text, so silence has to be checked on its own.
    if (std::string(c.Sent).empty()) {
      EXPECT_EQ(f.Sent, "") << c.Input;
    }
    if (c.ErrorCode < 0) {
      EXPECT_TRUE(f.Errors.empty()) << c.Input;
    } else {
      ASSERT_EQ(f.Errors.size(), 1u) << c.Input;
      EXPECT_EQ(f.Errors[0].first, c.ErrorCode) << c.Input;
    }
  }
}

TEST(MsnNotificationDispatch, ErrorNineThirteenFreesItsSwitchboardRequest) {
  TFedClient f;
  TMsnSwitchboardSession* sb = f.S().NewSwitchboard();
  ASSERT_EQ(f.S().Switchboards().Count(), 1);
  // 913 carries the number of the request it answers, and through RequestId the session finds the
  // switchboard to drop. The error is still reported to the application.
  f.Feed("913 " + sb->RequestId + "\r\n");
  EXPECT_EQ(f.S().Switchboards().Count(), 0);
  ASSERT_EQ(f.Errors.size(), 1u);
  EXPECT_EQ(f.Errors[0].first, 913);
}

TEST(MsnNotificationDispatch, APayloadOverTwoReadsIsHandledOnceThenTheNextLine) {
  TFedClient f;
  int msgs = 0;
  f.Client.OnMsg = [&](TzCustomMsnClient*, const TMsnStringList&, const TMsnStringList&) { ++msgs; };
  const std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/x-msmsgsemailnotification\r\n\r\nFrom: x\r\n";
  const std::string all =
      "MSG Hotmail Hotmail " + std::to_string(payload.size()) + "\r\n" + payload + "CHG 9 BSY 0\r\n";
  // The command line takes 24 bytes, so the first read ends six bytes into the payload of 76.
  // Handling it now would count the message twice or read its rest as commands.
  f.Feed(all.substr(0, 30));
  EXPECT_EQ(msgs, 0);
  f.Feed(all.substr(30));
  EXPECT_EQ(msgs, 1);
  EXPECT_EQ(f.S().UnreadCount, 1);
  // CHG follows the payload without a gap; it is understood only if exactly the announced bytes
  // were taken.
  EXPECT_EQ(f.S().OwnStatus, msBusy);
}

TEST(MsnNotificationDispatch, APayloadLengthNoPayloadCanHaveEndsTheSession) {
  // Above the receive cap, past 32 bits, no number: the session ends with an
  // error at once; nothing after it is waited for or read as a command. The
  // client's error event tells the application why the session ended.
  for (const std::string& length : std::vector<std::string>{
           std::to_string(TzCustomConnection::kMaxReceiveBufferBytes + 1), "2147483648", "1099511627776", "12x"}) {
    // 1099511627776 is 2 to the 40th: cut to 32 bits it would be 0 and pass for an empty payload.
    // 2147483648 would turn negative in a signed 32-bit number.
    SCOPED_TRACE(length);
    TFedClient f;
    std::vector<int> errors;
    f.S().OnError = [&](TzCustomConnection*, int code, const std::string&) { errors.push_back(code); };
    std::vector<std::string> events;
    f.Client.OnConnectionError = [&](TzCustomImClient*, TzCustomConnection* connection, int code,
                                     const std::string& message) {
      EXPECT_EQ(connection, &f.S());
      // The message quotes at most the first 24 characters of the length, which covers the test's
      // lengths in full.
      EXPECT_NE(message.find(length.substr(0, 24)), std::string::npos) << message;
      events.push_back("error " + std::to_string(code));
    };
    f.Client.OnSelfOffline = [&](TzCustomMsnClient*) { events.push_back("offline"); };
    // The two commands behind the bad length are traps: obeying them would make the status busy or
    // send a QRY.
    f.Feed("NOT " + length + "\r\nCHG 9 BSY 0\r\nCHL 0 29409134351025259292\r\n");
    EXPECT_EQ(errors, std::vector<int>{TzCustomConnection::kPayloadLengthRefused});
    // The cause, then the end it brings.
    EXPECT_EQ(events, (std::vector<std::string>{"error 1002", "offline"}));
    EXPECT_NE(f.S().OwnStatus, msBusy);
    EXPECT_EQ(f.Sent.find("QRY"), std::string::npos);
  }
  // The cap itself is a length a payload may have.
  TFedClient f;
  std::vector<int> errors;
  f.S().OnError = [&](TzCustomConnection*, int code, const std::string&) { errors.push_back(code); };
  // No payload follows, so the session just waits for it; the point is that the length alone
  // raises no error.
  f.Feed("MSG Hotmail Hotmail " + std::to_string(TzCustomConnection::kMaxReceiveBufferBytes) + "\r\n");
  EXPECT_TRUE(errors.empty());
}

TEST(MsnSwitchboard, AConversationNobodyJoinsClosesAndItsTextsAreReportedNotSent) {
  TzMSNClient client;
  // Shortens the time a conversation may wait for its first participant, so that the test ends
  // quickly.
  client.Settings().SwitchboardTimeoutMs = 30;
  std::vector<std::pair<TMsnSwitchboardSession*, std::vector<std::string>>> notSent;
  std::vector<std::string> invitees;
  client.OnSBTextsNotSent = [&](TzCustomMsnClient*, TMsnSwitchboardSession* session,
                                const std::vector<std::string>& texts) {
    notSent.emplace_back(session, texts);
    // Read inside the event, because the application needs the invitees to tell whose texts were
    // lost.
    invitees = session->Invitees();
  };
  // One the contact joins in time; then one nobody joins, started later.
  auto* joined = new TMsnSwitchboardSession(&client, {}, {});
  joined->SendText(u"hello");
  // The join ends the waiting. This session began before the lonely one, so if its deadline still
  // ran it would be closed by the time the other one is.
  joined->Receive(std::string("JOI a@x Ann\r\n"));
  auto* lonely = new TMsnSwitchboardSession(&client, {}, {});
  lonely->Invite("b@x");
  lonely->SendText(u"one");
  // Raw payloads are dropped with the rest of the queue but are not among the reported texts,
  // since no user typed them.
  lonely->SendPayload("raw P2P command", true);
  lonely->SendText(u"\u4e24");
  ASSERT_TRUE(WaitUntil([&] { return !notSent.empty(); }));
  ASSERT_EQ(notSent.size(), 1u);
  EXPECT_EQ(notSent[0].first, lonely);
  // Texts come back in the order they were sent and as UTF-8, though they went in as UTF-16.
  EXPECT_EQ(notSent[0].second, (std::vector<std::string>{"one", "\xE4\xB8\xA4"}));
  EXPECT_EQ(invitees, std::vector<std::string>{"b@x"}) << "whom they were for, as the event runs";
  EXPECT_TRUE(lonely->Closed());
  EXPECT_EQ(lonely->PendingOutputCount(), 0u);
  EXPECT_FALSE(joined->Closed());
}

TEST(MsnSwitchboard, APayloadLengthNoPayloadCanHaveEndsTheConversation) {
  TzMSNClient client;
  auto* sb = new TMsnSwitchboardSession(&client, {}, {});
  std::vector<int> errors;
  sb->OnError = [&](TzCustomConnection*, int code, const std::string&) { errors.push_back(code); };
  std::vector<std::pair<TzCustomConnection*, int>> reported;
  client.OnConnectionError = [&](TzCustomImClient*, TzCustomConnection* connection, int code, const std::string&) {
    reported.emplace_back(connection, code);
  };
  // Read with 32 bits the length would be 0 and the JOI behind it would add Bob as a participant.
  sb->Receive(std::string("MSG a@x Ann 1099511627776\r\nJOI b@x Bob\r\n"));
  EXPECT_EQ(errors, std::vector<int>{TzCustomConnection::kPayloadLengthRefused});
  EXPECT_EQ(reported,
            (std::vector<std::pair<TzCustomConnection*, int>>{{sb, TzCustomConnection::kPayloadLengthRefused}}));
  // Still reads the session after its end, so closing must not destroy the object at once.
  EXPECT_EQ(sb->Participants().Count(), 0) << "the payload's bytes are no commands";
}

TEST(MsnPassportAddress, ThePasswordGoesOnlyToHttpsOnTheAllowedHostAndPort) {
  TMsnSettings nexusDefault;  // nexus.passport.com, no port: 443
  TMsnSettings nexusPort;
  nexusPort.PassportNexus = "127.0.0.1:4433";
  // The entry login.example also lets da.login.example pass. The port must match as well: 8443 is
  // set, so an address without a port, which means 443, is refused.
  TMsnSettings named;
  named.PassportAllow = {"login.example"};
  named.PassportPort = 8443;
  // The scheme may be in any case but must be https. An empty port, letters in it, a second colon
  // and a user part before the host are each refused, rather than read in some lenient way. With a
  // port in PassportNexus, that host is allowed on that port alone.
  const struct {
    const TMsnSettings* Settings;
    const char* Url;
    bool Allowed;
  } cases[] = {
      {&nexusDefault, "https://login.passport.com/login.srf", true},
      {&nexusDefault, "HTTPS://login.passport.com:443/login.srf", true},
      {&nexusDefault, "https://login.passport.com:8443/login.srf", false},
      {&nexusDefault, "https://login.passport.com:/login.srf", false},
      {&nexusDefault, "https://login.passport.com:44x/login.srf", false},
      {&nexusDefault, "https://login.passport.com:443:1/", false},
      {&nexusDefault, "http://login.passport.com/login.srf", false},
      {&nexusDefault, "https://user@login.passport.com/", false},
      {&nexusDefault, "https://evil.example/login.srf", false},
      {&nexusPort, "https://127.0.0.1:4433/login2.srf", true},
      {&nexusPort, "https://127.0.0.1:4434/login2.srf", false},
      {&nexusPort, "https://127.0.0.1/login2.srf", false},
      {&named, "https://da.login.example:8443/x", true},
      {&named, "https://da.login.example/x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PassportAddressAllowed(*c.Settings, c.Url), c.Allowed) << c.Url;
  }
}

TEST(MsnNotificationDispatch, ChallengeAnswerHasNoLineEndOfItsOwn) {
  TFedClient f;
  f.Feed("CHL 0 29409134351025259292\r\n");
  // The 32 is the length of the MD5 in hex digits. A line end after it would lie outside the
  // announced payload, so the comparison covers all that was sent.
  EXPECT_EQ(f.Sent, "QRY 1 PROD0090YUAUV{2B 32\r\n" + Md5HexLower("29409134351025259292YMM8C_H7KCQ2S_KL"));
}

TEST(MsnNotificationDispatch, Md5AnswerGoesOnlyToOurOwnPendingLoginOnce) {
  TFedClient f;
  f.Version(10);
  f.Feed("USR 99 MD5 S salt\r\n");  // nobody asked
  // Removes the CVR request. Had the unasked line been answered, it would have used up number 2
  // and the next USR would not carry it.
  f.Sent.clear();
  f.Feed("CVR 2 6.0 6.0 6.0 x x\r\n");
  ASSERT_EQ(f.Sent, "USR 2 TWN I me@yoxa.test\r\n");
  f.Sent.clear();
  // Three offers of a salt: number 7 belongs to no request, the first 2 answers the pending login,
  // and the second comes when that login is no longer pending. One reply results, over the salt
  // followed by the password.
  f.Feed("USR 7 MD5 S salt\r\nUSR 2 MD5 S salt\r\nUSR 2 MD5 S salt\r\n");
  EXPECT_EQ(f.Sent, "USR 3 MD5 S " + Md5HexLower("saltsecret") + "\r\n");
}

TEST(MsnNotificationDispatch, AlertAddressesGetTheSiteAndIds) {
  // A relative action is put straight behind the site address, hence the two slashes in the first
  // row; a full address replaces the site. Then come the notification id, the recipient's pid and
  // the agent, and an id that is absent leaves its part out.
  struct TCase {
    const char* Action;
    const char* Ids;
    const char* Expected;
  } cases[] = {
      {"/act", "<id>5</id>", "http://site.test//act&notification_id=5&agent=messenger"},
      {"", "", "http://site.test/&agent=messenger"},
      {"https://x.test/a?b=1", "<id>5</id><TO><pid>p</pid></TO>",
       "https://x.test/a?b=1&notification_id=5&to_pid=p&agent=messenger"},
  };
  for (const auto& c : cases) {
    TFedClient f;
    std::string got;
    f.Client.OnMsnAlert = [&](TzCustomMsnClient*, const std::string&, const std::string& action, const std::string&) {
      got = action;
    };
    const std::string xml = std::string("<NOTIFICATION>") + c.Ids +
                            "<siteurl>http://site.test/</siteurl><MSG><ACTION><url>" + c.Action +
                            "</url></ACTION><BODY><TEXT>hi</TEXT></BODY></MSG></NOTIFICATION>";
    // The payload has no line end, so its size must be exact for the alert to be read in the same
    // call.
    f.Feed("NOT " + std::to_string(xml.size()) + "\r\n" + xml);
    EXPECT_EQ(got, c.Expected) << c.Action;
  }
}

TEST(MsnNotificationDispatch, AnAlertNestedTooDeepIsDroppedAndTheSessionGoesOn) {
  // A hundred thousand levels fit the length cap, a million do not: neither
  // is an alert, and the next command is read as ever.
  for (const int depth : {100'000, 1'000'000}) {
    SCOPED_TRACE(depth);
    TFedClient f;
    int alerts = 0;
    f.Client.OnMsnAlert = [&](TzCustomMsnClient*, const std::string&, const std::string&, const std::string&) {
      ++alerts;
    };
    std::vector<int> errors;
    f.S().OnError = [&](TzCustomConnection*, int code, const std::string&) { errors.push_back(code); };
    std::string xml = "<NOTIFICATION><MSG><BODY><TEXT>";
    // Opening tags only, three bytes a level: about 300,000 and 3,000,000 bytes. A parser that
    // calls itself for each level could run out of stack here.
    for (int i = 0; i < depth; ++i) xml += "<a>";
    xml += "</TEXT></BODY></MSG></NOTIFICATION>";
    f.Feed("NOT " + std::to_string(xml.size()) + "\r\n" + xml + "CHG 9 BSY 0\r\n");
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(errors.empty());
    // Shows that the whole alert was skipped by its length and that reading resumed at CHG.
    EXPECT_EQ(f.S().OwnStatus, msBusy);
  }
}

TEST(MsnContactLists, ListTransferFilesRecordsAndReportsInOrder) {
  TFedClient f;
  f.Version(10);
  f.Feed("USR 5 OK me@yoxa.test 1 0\r\n");
  // The accepted login sends its own requests, which use the numbers 2 to 5; only what the list
  // brings about is to be compared.
  f.Sent.clear();
  // SYN announces three contacts and one group. The number after C= fields is the list mask: 9 is
  // 1 + 8, forward and reverse, and 8 is reverse alone, so a@x counts on both lists and c@x on
  // one. The contact with mask 0 must still count as received, or the transfer would never
  // complete.
  f.Feed(
      "SYN 9 1 1 3 1\r\nLSG ~ 0\r\n"
      "LST N=a@x F=A C=g1 9 0\r\n"
      "LST N=b@x F=B C=g2 0 0\r\n"
      "LST N=c@x F=C C=g3 8 0\r\n");
  EXPECT_EQ(f.S().ForwardList.Count(), 1);
  EXPECT_EQ(f.S().ReverseList.Count(), 2);
  EXPECT_EQ(f.S().AllContacts.Count(), 2);  // the mask-0 contact is filed nowhere
  // The group named ~ gets a readable name.
  EXPECT_EQ(f.S().Groups.NameAt(0), "Other Contacts");
  // after the three mailbox requests and the list request
  EXPECT_EQ(f.Sent.substr(0, 10), "CHG 6 NLN ");
  // The lists are reported first, so that the application knows them when it hears who added the
  // user.
  EXPECT_EQ(f.Events, (std::vector<std::string>{"list2", "list3", "list0", "list1", "added a@x", "added c@x"}));
}

TEST(MsnContactLists, AnEmptyListCompletesAtOnce) {
  TFedClient f;
  f.Version(9);
  // With a count of 0 no LST line will come, so the SYN itself has to complete the four lists;
  // otherwise the login would wait for good.
  f.Feed("SYN 9 1 0 0\r\n");
  EXPECT_EQ(f.Events.size(), 4u);
}

TEST(MsnContactLists, RemovalsByFormAndGroup) {
  // Version 9 has a number between the list's name and the login, version 10 has none, so the same
  // word position means different things. The last word, if there is one, is the group: 7 takes
  // the contact out of that group only, while 0 or no group removes the contact from the list.
  struct TCase {
    int Version;
    const char* Line;
    bool StaysInForward;
  } cases[] = {
      {9, "REM 1 FL 2 a@x\r\n", false},  {10, "REM 1 FL a@x\r\n", false},  {9, "REM 1 FL 2 a@x 0\r\n", false},
      {9, "REM 1 FL 2 a@x 7\r\n", true}, {10, "REM 1 FL a@x 7\r\n", true}, {10, "REM 1 FL a@x 0\r\n", false},
  };
  for (const auto& c : cases) {
    TFedClient f;
    f.Version(c.Version);
    // In two groups, so that leaving group 7 still leaves group 0.
    f.S().ForwardList.Add("a@x", "A", "0,7");
    f.Feed(c.Line);
    EXPECT_EQ(f.S().ForwardList.IndexOf("a@x") >= 0, c.StaysInForward) << c.Line;
    if (c.StaysInForward) {
      EXPECT_EQ(f.S().ForwardList.Find("a@x")->GroupIds.count("7"), 0u) << c.Line;
    }
  }
}

// The whole login against the stand-in's MSN servers.
class MsnLoginTest : public test::TMsnStandinSuite {};

// Starts a login as it is built. The flags latch with |=, so a later status or list does not undo
// what a test waits for.
struct TLoginRun {
  TzMSNClient Client;
  std::vector<int> Errors;
  bool ListIn = false, Online = false;
  explicit TLoginRun(const TMsnSettings& settings, const std::string& login, const std::string& password)
      : Client(settings) {
    Client.OnProtocolError = [this](TzCustomMsnClient*, int code, uint32_t) { Errors.push_back(code); };
    Client.OnServerListRecv = [this](TzCustomMsnClient*, TMSNContactListType t) { ListIn |= t == clFL; };
    Client.OnSelfStatusChanged = [this](TzCustomMsnClient*, TMSNStatus s) { Online |= s == msOnline; };
    Client.SetLoginID(login);
    Client.SetLoginPass(password);
    // Comes last: login, password and handlers must be in place before the first answer can
    // arrive.
    Client.Connect(msOnline);
  }
};

TEST_F(MsnLoginTest, LogsInThroughPassportAndSendsTextsOnSwitchboards) {
  for (int version : {10, 9}) {
    standin::TMsnAccount account;
    account.Password = "pw&1";
    account.Version = version;
    // The third value is the list mask: 1 is forward, 1 | 8 forward and reverse, so both contacts
    // are on the forward list.
    account.Contacts = {{"c1@yoxa.test", "C1", 1, "0", true}, {"c2@yoxa.test", "C2", 1 | 8, "0", true}};
    const std::string login = "p" + std::to_string(version) + "@yoxa.test";
    Servers().SetAccount(login, account);
    // The servers serve both rounds. Without this, the messages and bytes of version 10 would be
    // counted again for version 9.
    Servers().ClearLog();
    TLoginRun run(Settings(), login, "pw&1");
    ASSERT_TRUE(WaitUntil([&] { return run.Online && run.ListIn; })) << version;
    EXPECT_TRUE(run.Client.GetLoggedIn());
    EXPECT_EQ(run.Client.NotificationSession()->ProtocolVersion, version);
    EXPECT_EQ(run.Client.NotificationSession()->ForwardList.Count(), 2);
    // At least one challenge must have been answered correctly by now; wrong answers are checked
    // further down.
    ASSERT_TRUE(WaitUntil([&] { return Servers().QryAnswersGood() > 0; }));
    for (const char* to : {"c1@yoxa.test", "c2@yoxa.test"}) {
      // The text may be handed over before the contact has joined: the session holds it until
      // there is a participant.
      run.Client.GetSwitchboard(to)->SendText(u"你好 \U0001F600");
    }
    ASSERT_TRUE(WaitUntil([&] { return Servers().Messages().size() == 2; })) << version;
    for (const auto& m : Servers().Messages()) {
      // The text begins after the blank line that ends the headers. The emoji is a surrogate pair
      // in UTF-16, which must become one four-byte UTF-8 character and not two halves.
      EXPECT_NE(m.Payload.find("\r\n\r\n" + Utf16ToUtf8(u"你好 \U0001F600")), std::string::npos);
    }
    EXPECT_EQ(Servers().QryAnswersBad(), 0);
    run.Client.NotificationSession()->SetStatus(msOffline);
    ASSERT_TRUE(WaitUntil([&] { return Servers().NotificationBytes().find("OUT \r\n") != std::string::npos; }));
    // Checked after the logout, so it covers the whole talk with the notification server: the
    // password goes to Passport and must not show up here.
    EXPECT_EQ(Servers().NotificationBytes().find("pw&1"), std::string::npos);
  }
}

TEST_F(MsnLoginTest, PassportOutcomes) {
  // A redirect is followed if its target is allowed; plain http, a foreign host and an endless
  // chain end the login. A refused password has its own error, so that the application can ask for
  // a new one, while the other failures share one.
  struct TCase {
    const char* Mode;
    const char* Password;
    bool LogsIn;
    int Error;
  } cases[] = {
      {"ok", "pw", true, 0},
      {"redirect", "pw", true, 0},
      {"ok", "wrong", false, TzCustomMsnClient::kErrorPassportRefused},
      {"nosuccess", "pw", false, TzCustomMsnClient::kErrorLoginFailed},
      {"500", "pw", false, TzCustomMsnClient::kErrorLoginFailed},
      {"redirect-http", "pw", false, TzCustomMsnClient::kErrorLoginFailed},
      {"redirect-foreign", "pw", false, TzCustomMsnClient::kErrorLoginFailed},
      {"loop", "pw", false, TzCustomMsnClient::kErrorLoginFailed},
  };
  int n = 0;
  for (const auto& c : cases) {
    standin::TMsnAccount account;
    account.Password = "pw";
    account.Passport = c.Mode;
    // Each row has its own login, so that no account keeps the mode of another.
    const std::string login = "mode" + std::to_string(++n) + "@yoxa.test";
    Servers().SetAccount(login, account);
    TLoginRun run(Settings(), login, c.Password);
    // Waits for either outcome, so a row that goes the wrong way fails on the next check and not
    // by running out of time.
    ASSERT_TRUE(WaitUntil([&] { return run.Client.GetLoggedIn() || !run.Errors.empty(); })) << c.Mode;
    EXPECT_EQ(run.Client.GetLoggedIn(), c.LogsIn) << c.Mode;
    if (!c.LogsIn) {
      EXPECT_EQ(run.Errors.front(), c.Error) << c.Mode;
      // A failed login leaves no session open and logged out.
      int disconnects = 0;
      run.Client.OnDisconnected = [&](TzCustomImClient*) { ++disconnects; };
      EXPECT_TRUE(WaitUntil([&] { return !run.Client.NotificationSession()->GetConnected(); })) << c.Mode;
      // The connection may have closed before the handler was set, so no event at all is fine too;
      // two would mean the end was reported twice.
      EXPECT_LE(disconnects, 1) << c.Mode;
      EXPECT_EQ(run.Errors.size(), 1u) << c.Mode;
    }
  }
}

TEST_F(MsnLoginTest, StalledPassportAndRefusedConnectionEndTheLogin) {
  standin::TMsnAccount account;
  account.Password = "pw";
  account.Passport = "stall";
  Servers().SetAccount("stall@yoxa.test", account);
  TMsnSettings settings = Settings();
  // Shortened so the stalled login fails soon; the timeout is what ends it, as no answer arrives.
  settings.LoginTimeoutMs = 300;
  TLoginRun run(settings, "stall@yoxa.test", "pw");
  ASSERT_TRUE(WaitUntil([&] { return !run.Errors.empty(); }));
  EXPECT_EQ(run.Errors.front(), TzCustomMsnClient::kErrorLoginFailed);

  settings.DispatchPort = 9;  // nobody listens
  // Declared before the client, so it outlives the handler that refers to it.
  int disconnects = 0;
  TzMSNClient refused(settings);
  refused.OnDisconnected = [&](TzCustomImClient*) { ++disconnects; };
  refused.SetLoginID("x@yoxa.test");
  refused.Connect(msOnline);
  // A connection that never came up must still report its end, or the application would wait for a
  // login that can't happen.
  ASSERT_TRUE(WaitUntil([&] { return disconnects > 0; }));
}

TEST_F(MsnLoginTest, Md5LoginWhenTheServerAsksForIt) {
  standin::TMsnAccount account;
  account.Password = "pw";
  // The server asks for the salted MD5 login in place of Passport, so this goes through the full
  // exchange that the fed test checks line by line.
  account.DemandMd5 = true;
  Servers().SetAccount("md5@yoxa.test", account);
  TLoginRun run(Settings(), "md5@yoxa.test", "pw");
  ASSERT_TRUE(WaitUntil([&] { return run.Client.GetLoggedIn(); }));
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

TEST(MsnSwitchboard, OutputWaitsForAParticipantAndEmoticonsComeInPairs) {
  TzMSNClient client;
  std::string sent;
  client.OnSBSessionDataSent = [&](TzCustomMsnClient*, const char* b, size_t n) { sent.append(b, n); };
  std::vector<std::string> shortcuts;
  client.OnUserCustomEmoticon = [&](TzCustomMsnClient*, TMsnSwitchboardSession*, const std::string&,
                                    const std::string& shortcut, const std::string&) { shortcuts.push_back(shortcut); };
  // No connection is made, so the texts stay queued throughout and only the handling of received
  // lines is tested.
  auto* sb = new TMsnSwitchboardSession(&client, {}, {});
  sb->SendText(u"one");
  sb->SendText(u"two");
  EXPECT_EQ(sent, "");
  EXPECT_EQ(sb->PendingOutputCount(), 2u);
  // A leave by someone who never joined, twice over, must do no harm to the empty list or the
  // queue.
  sb->Receive(std::string("BYE a@x\r\nBYE a@x\r\n"));
  // Shortcut and object take turns between tabs, and the shortcut is URL-encoded: %3A) becomes :).
  // The last word has no object after it and is dropped.
  const std::string body = "%3A)\t<msnobj A/>\t;-)\t<msnobj B/>\tlone\t";
  const std::string payload = "MIME-Version: 1.0\r\nContent-Type: text/x-mms-emoticon\r\n\r\n" + body;
  // Joined as A@x but leaves as a@x: participants are compared without regard to case, so the list
  // is empty again.
  sb->Receive("JOI A@x Ann\r\nMSG a@x Ann " + std::to_string(payload.size()) + "\r\n" + payload + "BYE a@x\r\n");
  EXPECT_EQ(shortcuts, (std::vector<std::string>{":)", ";-)"}));
  EXPECT_EQ(sb->Participants().Count(), 0);
  // The last one to leave is remembered, with the login in lower case, although the list itself is
  // empty.
  EXPECT_EQ(sb->Participants().LastAlone(), "a@x");
  // not connected: the queue stays until a connected session gets its participant
  EXPECT_EQ(sb->PendingOutputCount(), 2u);
}

}  // namespace
}  // namespace yoxa
