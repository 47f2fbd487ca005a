// The request agent's frame and session requests against the stand-in: the
// login over verified TLS, requests with the session and key rolling, the
// give-ups, logout, the form posts without a session and CleanReplyText.
#include "service/transport/CommAgent.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "service/session/StartupConfig.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

using test::FastSettings;
using test::TFailureWindow;
using test::TStandinTest;

class CommAgentTest : public TStandinTest {};

// A login as the login routines do it: a temporary TLS agent, then its key,
// session and host moved into the session agent.
std::string LogIn(THttpCommAgent& agent, const std::string& name, const std::string& password) {
  // This agent dies at the return, so what the session needs is copied out first. Login raises on
  // a refusal, before the first assignment, so a failed login leaves the session agent as it was.
  THttpsCommAgent login;
  login.Tool->SetSettings(FastSettings());
  const std::string userId = login.Login(name, password);
  agent.SetKey(login.Key);
  agent.SetSession(login.Session);
  agent.Host = login.Host;
  agent.UserId = userId;
  return userId;
}

TEST_F(CommAgentTest, LoginOverVerifiedTlsThenRequestsRollTheSessionThenLogout) {
  THttpCommAgent agent;
  agent.Tool->SetSettings(FastSettings());
  // Goes out as the k field of the login form, which the body check below expects.
  EditionConfig.ApKind = "YoXa";
  ASSERT_EQ(LogIn(agent, "tester", "test1234"), "10001");
  EXPECT_EQ(agent.Host, HostAddress());
  const auto login = Standin->Log().ForServer("login");
  ASSERT_EQ(login.size(), 1u);
  // Compared as a prefix, since the test does not fix the text after mac=.
  EXPECT_TRUE(login[0].Body.starts_with("l=tester&p=test1234&k=YoXa&mac="));

  // Starts with the login's key, so keys[i] and keys[i + 1] are the keys before and after request
  // i.
  std::vector<std::string> keys{agent.Key};
  for (int i = 0; i < 3; ++i) {
    TSongInfoList songs;
    agent.GetProgramSongs("2001", "", songs, "10001");
    EXPECT_EQ(songs.size(), 3u);
    keys.push_back(agent.Key);
    EXPECT_EQ(agent.Session, agent.Tool->Session);
    EXPECT_EQ(Host().Sessions.count(agent.Session), 1u);
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[1], keys[2]);

  agent.Logout("10001");
  // "-1" marks a key or session as lost; the tool keeps the same mark as a number.
  EXPECT_EQ(agent.Key, "-1");
  EXPECT_EQ(agent.Session, "-1");
  EXPECT_EQ(agent.Tool->ServerKey, -1);
  EXPECT_EQ(Sent("/q7v/502.q").size(), 1u);
  // After the logout every session request gives up until a new login.
  TSongInfoList songs;
  agent.GetProgramSongs("2001", "", songs, "10001");
  std::string status = "x";
  agent.GetSelfInfo(CurUserInfo, status);
  EXPECT_EQ(status, "-1");
  // The three are the loop's requests, so the call made after the logout added none.
  EXPECT_EQ(Sent("/q7v/101.q").size(), 3u);
  EXPECT_TRUE(Sent("/q7v/125.q").empty());
  ASSERT_EQ(LogIn(agent, "tester", "test1234"), "10001");
  agent.GetSelfInfo(CurUserInfo, status);
  EXPECT_EQ(status, "000");
}

TEST_F(CommAgentTest, LoginFailuresRaiseAndLeaveTheAgentAlone) {
  THttpsCommAgent login;
  login.Tool->SetSettings(FastSettings());
  // Caught by hand rather than with EXPECT_THROW, because the status inside the error matters too.
  // FAIL() returns from the test if nothing was raised.
  try {
    login.Login("tester", "wrong");
    FAIL();
  } catch (const EYoxaStatusError& error) {
    EXPECT_EQ(error.Status(), "002");
  }
  EXPECT_TRUE(login.Key.empty());
  // The guest logs in with any password.
  EXPECT_EQ(login.Login("anonymity@YoXa", ""), "1");
  // A login address that is not https is refused before the password leaves.
  LoginUrl = "http://127.0.0.1:" + std::to_string(Standin->HttpsPort()) + "/q7v/501.q";
  const size_t before = Standin->Log().Count();
  try {
    login.Login("tester", "test1234");
    FAIL();
  } catch (const EYoxaError& error) {
    // The message may end up in a log or on screen, so it must not repeat the password.
    EXPECT_EQ(std::string(error.what()).find("test1234"), std::string::npos);
  }
  EXPECT_EQ(Standin->Log().Count(), before);
  // Nothing listening: "999".
  LoginUrl = "https://127.0.0.1:1/q7v/501.q";
  try {
    login.Login("tester", "test1234");
    FAIL();
  } catch (const EYoxaStatusError& error) {
    EXPECT_EQ(error.Status(), "999");
  }
}

TEST_F(CommAgentTest, ShortLoginReplyRaisesAnIndexError) {
  const std::string sep(kReplySeparator);
  {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    // A success status followed by too few fields: the reader must raise instead of reading past
    // the end.
    Host().LoginAnswer = "000" + sep + "S9" + sep + "12";
  }
  THttpsCommAgent login;
  login.Tool->SetSettings(FastSettings());
  EXPECT_THROW(login.Login("tester", "test1234"), EFormatError);
}

// True once the thread sleeps (here: waiting for the agent's lock).
bool ThreadIsBlocked(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The thread's name stands in parentheses and may itself hold a ')', so the last one is searched
  // for. In "42 (a) b) S 1" the state is two characters after it: 'S', an interruptible sleep. If
  // the file cannot be read, the text is empty and the answer is false.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

TEST_F(CommAgentTest, RequestOfAnEarlierLoginGenerationSendsNothing) {
  auto agent = SessionAgent();
  std::string status = "x";
  // The call takes its snapshot, then waits for the lock while a login attempt ends.
  std::unique_lock<std::mutex> held(agent->Lock);
  // Written by the caller and polled by the test thread, hence atomic; 0 means the caller has not
  // started yet.
  std::atomic<pid_t> callerTid{0};
  std::thread caller([&] {
    // The kernel's thread id, as /proc names its task directories. It is stored before the call
    // that blocks, or the test could not find the sleeping thread.
    callerTid = gettid();
    agent->GetSelfInfo(CurUserInfo, status);
  });
  ASSERT_TRUE(test::WaitUntil([&] { return callerTid != 0 && ThreadIsBlocked(callerTid); }));
  // Raised while the lock is still held, so the waiting call finds the count changed from its
  // snapshot once it gets in.
  ++LoginCount;
  held.unlock();
  caller.join();
  EXPECT_EQ(status, "-1");
  EXPECT_TRUE(Sent("/q7v/125.q").empty());
  // A new call takes a new snapshot and succeeds, so the session itself was not lost, just the
  // stale request.
  agent->GetSelfInfo(CurUserInfo, status);
  EXPECT_EQ(status, "000");
}

TEST_F(CommAgentTest, FailedScrambledRequestLosesTheSessionAndTheNextSendsNothing) {
  TFailureWindow window;
  MainWindowHandle = window.Handle;
  auto agent = SessionAgent();
  standin::TAnswer refused;
  // Sent as it stands in place of the usual reply, so the agent cannot read it and raises 997.
  refused.RawBody = "00120";
  Host().AddFault(refused);
  try {
    TSongInfoList songs;
    agent->GetSongsByIds("10001", "1001", songs);
    FAIL();
  } catch (const EYoxaStatusError& error) {
    EXPECT_EQ(error.Status(), "997");
  }
  EXPECT_EQ(agent->Key, "-1");
  EXPECT_EQ(agent->Session, "-1");
  // Comparing the whole list also proves that the window was told once, not twice.
  EXPECT_EQ(window.Drain(), std::vector<std::intptr_t>{997});
  TSongInfoList songs;
  agent->GetSongsByIds("10001", "1001", songs);
  // Still one request: the second call found the session lost and sent nothing.
  EXPECT_EQ(Sent("/q7v/161.q").size(), 1u);
}

TEST_F(CommAgentTest, TwoAgentsEachSendTheirOwnAccountWhateverTheClientsUserIs) {
  // The client's user is a third account, so an agent that fell back on it would show up as
  // "99999" or "nobody".
  CurUserInfo = TUserInfo();
  CurUserInfo.Id = "99999";
  CurUserInfo.NickName = "nobody";
  struct TAccount {
    const char* UserId;
    const char* NickName;  // UTF-8
    std::unique_ptr<THttpCommAgent> Agent;
  };
  TAccount accounts[] = {{"10001", "测试", nullptr}, {"10002", "第二位", nullptr}};
  for (auto& account : accounts) account.Agent = SessionAgent(account.UserId, Utf8ToGbk(account.NickName));
  // Interleaved, so neither agent can lean on what the other sent last.
  for (auto& account : accounts) {
    ASSERT_TRUE(account.Agent->SendChat("hi"));
    EXPECT_NE(account.Agent->GetUploadServer(), "-1");
  }
  for (auto& account : accounts) {
    SCOPED_TRACE(account.UserId);
    const auto chats = Sent(CommPath::SendChat);
    const auto chat =
        std::find_if(chats.begin(), chats.end(), [&](const auto& r) { return r.UserId == account.UserId; });
    ASSERT_NE(chat, chats.end());
    EXPECT_EQ(chat->Param("fn"), account.NickName);
    const auto uploads = Sent(CommPath::GetUploadServer);
    EXPECT_EQ(std::count_if(uploads.begin(), uploads.end(), [&](const auto& r) { return r.UserId == account.UserId; }),
              1);
  }
  for (const auto& request : Sent(CommPath::SendChat)) EXPECT_NE(request.UserId, "99999");

  // The agent's own record, as request 504 reads it, names its later chat.
  TUserInfo own;
  own.Id = "10002";
  // Fills the record and also hands its nick name to the agent, which the next chat then sends.
  accounts[1].Agent->GetUserServices(own);
  EXPECT_EQ(Sent(CommPath::GetUserServices).back().UserId, "10002");
  EXPECT_EQ(accounts[1].Agent->NickName, own.NickName);
  Host().ClearRequests();
  ASSERT_TRUE(accounts[1].Agent->SendChat("again"));
  EXPECT_EQ(LastSent(CommPath::SendChat).Param("fn"), GbkToUtf8(own.NickName));
  EXPECT_EQ(CurUserInfo.NickName, "nobody");
}

TEST_F(CommAgentTest, FormPostsWithoutSessionReturnTheRawAnswerOrEmptyText) {
  THttpCommAgent agent;
  agent.Tool->SetSettings(FastSettings());
  const std::string status = agent.GetServerStatus();
  EXPECT_TRUE(status.starts_with("2.000603313|0|http://"));
  const auto logged = Standin->Log().ForServer(standin::kStatusServer);
  // The form escapes '.' as %2E; further down a space becomes '+' and '@' becomes %40.
  EXPECT_EQ(logged.back().Body, "cv=2%2E000603313&v=2%2E0&n=1%2E0");
  EXPECT_EQ(agent.CheckLoginName("tester"), "2004");
  EXPECT_EQ(agent.CheckLoginName("fresh name"), "2000");
  EXPECT_EQ(Standin->Log().ForServer(standin::kStatusServer).back().Body, "ln=fresh+name");
  EXPECT_EQ(agent.RegisterAccount("newbie", "pass5678", "n@example.invalid", "\xD0\xC2"), "2100");
  // The nick name's two GBK bytes are escaped one by one, without a change to UTF-8.
  EXPECT_EQ(Standin->Log().ForServer(standin::kStatusServer).back().Body,
            "ln=newbie&pw=pass5678&nn=%D0%C2&em=n%40example%2Einvalid");
  // The name just registered now answers like "tester", the taken one, and no longer like a fresh
  // name.
  EXPECT_EQ(agent.CheckLoginName("newbie"), "2004");
  ServerInfoAndStatusUrl = "http://127.0.0.1:1/q7v/s_pv2.0.q";
  // An unreachable server gives empty text here, where the login raises "999".
  EXPECT_EQ(agent.GetServerStatus(), "");
  CheckLoginNameUrl = "http://127.0.0.1:1/q7v/chkln.q";
  EXPECT_EQ(agent.CheckLoginName("x"), "");
}

TEST_F(CommAgentTest, TrialInstallConfigPointsTheClientAtTheStandinAndItsCa) {
  // The agents are made before the install's Config.ini has been read.
  ServerCaFile.clear();
  LoginUrl.clear();
  THttpsCommAgent login;
  login.Tool->SetSettings(FastSettings());
  const std::filesystem::path stage = Temp / "stage";
  standin::WriteTrialConfig(*Standin, stage);
  const TServerConfig config = ReadServerConfig(stage.string() + "/");
  EXPECT_EQ(config.CaFile, Standin->CaFile().string());
  EXPECT_TRUE(config.LoginUrl.starts_with("https://127.0.0.1:"));
  EXPECT_TRUE(config.CheckLoginNameUrl.starts_with("http://127.0.0.1:"));
  ApplyServerConfig(config);
  // This agent was made while the address and CA file were empty. It succeeds because both are
  // looked up when the request is made; reading them in the constructor would break this.
  EXPECT_EQ(login.Login("anonymity@YoXa", ""), "1");
  THttpCommAgent sessionless;
  sessionless.Tool->SetSettings(FastSettings());
  EXPECT_EQ(sessionless.CheckLoginName("tester"), "2004");
  EXPECT_TRUE(sessionless.GetServerStatus().starts_with("2.000603313|"));
}

TEST(CleanReplyText, DecodesUtf8AndReplacesQuotesOnWholeCharacters) {
  const std::string fullBackslash = Utf8ToGbk("\xEF\xBC\xBC");
  const std::string prime = Utf8ToGbk("\xE2\x80\xB2");
  const std::string doublePrime = Utf8ToGbk("\xE3\x80\x9E");
  EXPECT_EQ(CleanReplyText("a\"b"), "a" + doublePrime + "b");
  EXPECT_EQ(CleanReplyText("x\\y'z"), "x" + fullBackslash + "y" + prime + "z");
  // UTF-8 "点" becomes its GBK bytes.
  EXPECT_EQ(CleanReplyText("\xE7\x82\xB9"), "\xB5\xE3");
  // A GBK character whose second byte is the backslash's stays whole.
  const std::string gbk = "\xBB\x5C";
  const std::string utf8 = GbkToUtf8(gbk);
  // Proves that the conversion really happened; otherwise the next check would not test a two-byte
  // character.
  ASSERT_EQ(utf8.size(), 3u);  // one character, converted
  // Replacing byte by byte in the GBK text would take the 0x5C inside the character for a
  // backslash and split it. The single backslash added at the end must still be replaced.
  EXPECT_EQ(CleanReplyText(utf8 + "\\"), gbk + fullBackslash);
}

}  // namespace
}  // namespace yoxa
