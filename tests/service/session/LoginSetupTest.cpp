// The set-up after a login and the tear-down before a logout, with recording
// pages, panel, popup, chat engine and picture worker.
#include <atomic>
#include <filesystem>

#include "platform/FileUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

// Checks what a login sets up and a logout tears down, mostly by comparing an ordered list of
// calls. The pages and shell parts append strings to one shared recorder, so the order across
// different objects shows up in a single vector. The fixture wires them into a TLoginShell; a test
// then adjusts the global CurUserInfo or a scripted reply, runs AfterLogin or DoLogout, and reads
// the recorder, the globals and the requests sent. Polling intervals are kept in fields and stay
// out of the call list.
struct TRecorder {
  std::vector<std::string> Calls;
};

class TRecordingPage : public IFriendsPage {
 public:
  TRecordingPage(TRecorder& recorder, std::string name) : Recorder_(recorder), Name_(std::move(name)) {}
  void LoggedIn() override { Recorder_.Calls.push_back(Name_ + ".LoggedIn"); }
  void LoggedOut() override {
    Recorder_.Calls.push_back(Name_ + ".LoggedOut");
    // The call is recorded before the throw, so a failing page still appears in the expected
    // order.
    if (Throws) throw EYoxaError("page failed");
  }
  void SetOnlineUsersInterval(int32_t milliseconds) override { OnlineInterval = milliseconds; }
  int32_t OnlineInterval = 0;
  bool Throws = false;

 private:
  TRecorder& Recorder_;
  std::string Name_;
};

// One object stands in for four interfaces, so the prefix of each recorded string tells which role
// was called.
class TRecordingShellParts : public IUserPanel, public IWaitPopup, public IChatPolling, public IUserPictureQueue {
 public:
  explicit TRecordingShellParts(TRecorder& recorder) : Recorder_(recorder) {}
  void ShowUserInfo(const TUserInfo& user) override { Recorder_.Calls.push_back("panel.Show " + user.Id); }
  void ClearUserInfo() override { Recorder_.Calls.push_back("panel.Clear"); }
  void ShowWaitHint(const std::string& text, bool stayOnTop) override {
    // The hint arrives as GBK and is converted, so it can be compared with the UTF-8 literals of
    // this source.
    Recorder_.Calls.push_back("wait.Show " + GbkToUtf8(text) + (stayOnTop ? " top" : ""));
  }
  void CloseWaitHint() override { Recorder_.Calls.push_back("wait.Close"); }
  void SetInterval(int32_t milliseconds) override { ChatInterval = milliseconds; }
  void LoggedOut() override { Recorder_.Calls.push_back("chat.LoggedOut"); }
  void AddUser(const std::string& userId, const std::string& pictureUrl) override {
    Recorder_.Calls.push_back("picture " + userId + " " + pictureUrl);
  }
  int32_t ChatInterval = 0;

 private:
  TRecorder& Recorder_;
};

class LoginSetupTest : public test::TStandinTest {
 protected:
  void SetUp() override {
    TStandinTest::SetUp();
    AppPath = (Temp / "app").string() + "/";
    fs::create_directories(AppPath + "Data");
    InitCurUserInfo();
    CurUserInfo.Id = "10001";
    Agent = SessionAgent();
    Shell.MusicLibPage = &MusicLib;
    Shell.FriendsPage = &Friends;
    Shell.UploadPage = &Upload;
    Shell.ProgramEditPage = &ProgramEdit;
    Shell.MyMusicPage = &MyMusic;
    Shell.UserPanel = &Parts;
    Shell.WaitPopup = &Parts;
    Shell.ChatEngine = &Parts;
    Shell.UserPictureWorker = &Parts;
    Shell.ClearHistory = [this] { Recorder.Calls.push_back("history.Clear"); };
    // Read at the moment of the call, so a test can flip MainWindowShown between two logins.
    Shell.IsMainWindowVisible = [this] { return MainWindowShown; };
    Shell.Agent = Agent.get();
  }
  void TearDown() override {
    DoneCurUserInfo();
    // CurUserInfo is a global; without this reset the next test would start with this user's data.
    CurUserInfo = TUserInfo();
    TStandinTest::TearDown();
  }

  // Declared before the pages and parts because their initializers bind references to it, and
  // members are built in declaration order.
  TRecorder Recorder;
  TRecordingPage MusicLib{Recorder, "musiclib"};
  TRecordingPage Friends{Recorder, "friends"};
  TRecordingPage Upload{Recorder, "upload"};
  TRecordingPage ProgramEdit{Recorder, "programedit"};
  TRecordingPage MyMusic{Recorder, "mymusic"};
  TRecordingShellParts Parts{Recorder};
  bool MainWindowShown = true;
  // Owns the agent, while Shell holds only the raw pointer set in SetUp.
  std::unique_ptr<THttpCommAgent> Agent;
  TLoginShell Shell;
};

TEST_F(LoginSetupTest, GuestLoginGetsTheGuestsAllowancesAndPace) {
  CurUserInfo.IsGuest = true;
  CurUserInfo.NickName = "server";
  CurUserInfo.ListenSecondsLeft = 5;
  // 50 minutes times 60,000 gives the 3,000,000 ms expected below for both the chat and the
  // online-user interval.
  GuestPollMinutes = 50;
  AfterLogin(Shell);
  EXPECT_EQ(UserDataPath, AppPath + "Data/AnonymityUser/");
  EXPECT_TRUE(fs::is_directory(UserDataPath));
  EXPECT_EQ(CurUserInfo.NickName, G("过客"));
  EXPECT_EQ(CurUserInfo.ListenSecondsLeft, 1'000'000);
  EXPECT_EQ(CurUserInfo.ListenSongsLeft, 1'000'000);
  EXPECT_EQ(Parts.ChatInterval, 3'000'000);
  EXPECT_EQ(GuestPollMinutes, 50);
  EXPECT_EQ(Friends.OnlineInterval, 3'000'000);
  EXPECT_TRUE(Sent(CommPath::GetUserServices).empty());
  // A guest gets no picture entry, and the upload, programme-edit and my-music pages are not told.
  EXPECT_EQ(Recorder.Calls, (std::vector<std::string>{"panel.Show 10001", "musiclib.LoggedIn", "friends.LoggedIn"}));
}

TEST_F(LoginSetupTest, RegisteredLoginLoadsTheAccountAndTellsEveryPage) {
  // A visible main window polls the chat every 15 seconds, a hidden one every 60.
  const struct {
    bool Shown;
    int32_t ChatInterval;
  } cases[] = {{true, 15'000}, {false, 60'000}};
  for (const auto& c : cases) {
    // Clearing in each pass leaves only the second login's calls for the list compared after the
    // loop.
    Recorder.Calls.clear();
    MainWindowShown = c.Shown;
    AfterLogin(Shell);
    EXPECT_EQ(Parts.ChatInterval, c.ChatInterval);
  }
  EXPECT_EQ(UserDataPath, AppPath + "Data/10001/");
  EXPECT_TRUE(fs::is_directory(UserDataPath));
  EXPECT_EQ(Friends.OnlineInterval, 300'000);
  EXPECT_EQ(CurUserInfo.NickName, G("测试用户"));
  EXPECT_EQ(LastSent(CommPath::GetUserServices).Param("i"), "10001");
  // The picture entry ends in a space because the recorder joins id, space and address, and the
  // address is empty here.
  EXPECT_EQ(Recorder.Calls,
            (std::vector<std::string>{"picture 10001 ", "panel.Show 10001", "musiclib.LoggedIn", "friends.LoggedIn",
                                      "upload.LoggedIn", "programedit.LoggedIn", "mymusic.LoggedIn"}));
  TService rights;
  EXPECT_TRUE(FindService(2, rights));
  EXPECT_EQ(rights.Value, 10240);
  // The variable filled by the hit above is passed again; after a miss its Kind reads 0.
  EXPECT_FALSE(FindService(7, rights));
  EXPECT_EQ(rights.Kind, 0);
}

// The picture the user registered comes back with his details at the next
// login and goes to the picture worker, which draws it on the friends page
// and in the chat windows.
TEST_F(LoginSetupTest, TheRegisteredPictureOfTheUserIsFetchedAfterTheLogin) {
  const std::string picture = "http://127.0.0.1/pic/user/7.jpg";
  ASSERT_EQ(Agent->SetUserPicture(picture), "000");
  AfterLogin(Shell);
  EXPECT_EQ(CurUserInfo.PictureUrl, picture);
  ASSERT_FALSE(Recorder.Calls.empty());
  EXPECT_EQ(Recorder.Calls.front(), "picture 10001 " + picture);
}

TEST_F(LoginSetupTest, AFailedAccountRequestStopsBeforeTheFolderAndThePages) {
  // Status 997 makes the services request fail, and the user's folder and the page calls come only
  // after it.
  Script(CommPath::GetUserServices, {}, "997");
  EXPECT_THROW(AfterLogin(Shell), EYoxaStatusError);
  EXPECT_FALSE(fs::exists(AppPath + "Data/10001"));
  EXPECT_TRUE(Recorder.Calls.empty());

  // Joined to Data/, this id would lead to a folder beside Data, so a format error is expected and
  // no folder.
  CurUserInfo.Id = "../10002";
  EXPECT_THROW(AfterLogin(Shell), EFormatError);
  EXPECT_FALSE(fs::exists(AppPath + "10002"));
}

TEST_F(LoginSetupTest, DoLogoutRunsNoQueuedJobAndRefusesLaterRequests) {
  TExecuteComFunction jobs;
  jobs.SetPollInterval(1);
  std::atomic<bool> release{false};
  std::atomic<bool> running{false};
  std::atomic<int> queuedRan{0};
  // This job spins until released, which keeps the three jobs added next waiting in the queue
  // during the logout.
  ASSERT_TRUE(jobs.AddMethodJob(false, [&] {
    running = true;
    while (!release) std::this_thread::yield();
  }));
  // Without this wait the logout could come before the blocking job has started.
  ASSERT_TRUE(test::WaitUntil([&] { return running.load(); }));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(jobs.AddMethodJob(false, [&] { ++queuedRan; }));
  Shell.MainJobThread = &jobs;
  AfterLogin(Shell);
  Recorder.Calls.clear();
  // A page that throws must not keep the later pages, the chat or the history from being torn
  // down.
  Upload.Throws = true;

  DoLogout(Shell);
  // Released only after DoLogout has returned, so the logout cannot be waiting for the running
  // job.
  release = true;
  // Equal indexes mean the queue is used up; the zero count then shows that the queued jobs were
  // dropped, not merely late.
  ASSERT_TRUE(test::WaitUntil([&] { return jobs.ConsumerIndex() == jobs.ProducerIndex(); }));
  EXPECT_EQ(queuedRan.load(), 0);
  EXPECT_EQ(Recorder.Calls,
            (std::vector<std::string>{"panel.Clear", "upload.LoggedOut", "programedit.LoggedOut", "mymusic.LoggedOut",
                                      "friends.LoggedOut", "chat.LoggedOut", "musiclib.LoggedOut", "history.Clear",
                                      "wait.Show 正出登出...", "wait.Close"}));
  EXPECT_EQ(LastSent(CommPath::Logout).UserId, "10001");
  EXPECT_TRUE(CurUserInfo.Id.empty());
  EXPECT_TRUE(CurUserInfo.NickName.empty());
  EXPECT_FALSE(CurUserInfo.ProfileLoaded);
  // The user record is reset rather than left bare: id and name are gone, yet Picture and Services
  // are still filled.
  EXPECT_TRUE(CurUserInfo.Picture);
  EXPECT_FALSE(CurUserInfo.Services.empty());
  EXPECT_EQ(Agent->Key, "-1");
  // The agent answers "-1" by itself; the check below confirms that no request went out for it.
  EXPECT_EQ(Agent->GetUploadServer(), "-1");
  EXPECT_TRUE(Sent(CommPath::GetUploadServer).empty());
}

// The music-search page's hook as far as the stores go.
class TStoreBuildingPage : public ILoginPage {
 public:
  // Runs inside AfterLogin, when the user's data folder is already set, so the stores land in that
  // folder.
  void LoggedIn() override { CreateLocalStores(); }
  void LoggedOut() override {}
};

TEST_F(LoginSetupTest, EachLoginBuildsTheStoresOfItsUserAndTheNextReplacesThem) {
  TStoreBuildingPage musicLib;
  Shell.MusicLibPage = &musicLib;
  const auto logIn = [&](const std::string& name) {
    THttpsCommAgent login;
    login.Tool->SetSettings(test::FastSettings());
    CurUserInfo.Id = login.Login(name, "test1234");
    // The login runs on its own agent; key, session and host must be carried over before
    // AfterLogin sends requests through the shell's agent.
    Agent->SetKey(login.Key);
    Agent->SetSession(login.Session);
    Agent->Host = login.Host;
    ++LoginCount;
    AfterLogin(Shell);
  };
  logIn("tester");
  const std::string firstStamp = SessionStamp.Get();
  // Holding this pointer keeps the first collection alive, so the second cannot reuse its address
  // and the inequality below means something.
  const std::shared_ptr<TSongDataBaseManager> firstCollection = MySongDataBase.Get();
  EXPECT_EQ(MySongDataBase->BasePath(), AppPath + "Data/10001/MySongData");
  EXPECT_TRUE(fs::exists(AppPath + "Data/10001/MySongData.dat"));
  EXPECT_TRUE(fs::exists(AppPath + "Data/SongData.dat"));
  EXPECT_TRUE(fs::exists(AppPath + "Data/AlbumData.dat"));

  DoLogout(Shell);
  logIn("tester2");
  EXPECT_EQ(CurUserInfo.NickName, G("第二位"));
  EXPECT_EQ(MySongDataBase->BasePath(), AppPath + "Data/10002/MySongData");
  EXPECT_TRUE(fs::exists(AppPath + "Data/10002/MySongData.dat"));
  EXPECT_GT(SessionStamp.Get(), firstStamp);
  EXPECT_NE(MySongDataBase.Get(), firstCollection);
  // The stores are globals and would otherwise outlive this test.
  FreeLocalStores();
}

TEST_F(LoginSetupTest, UserOpenStampNeedsItsWholeFirstLine) {
  EXPECT_FALSE(HasUserOpenStamp());
  WriteUserOpenStamp();
  EXPECT_TRUE(HasUserOpenStamp());
  // 23 characters of date and time with milliseconds, plus CR and LF, make 25 bytes.
  EXPECT_EQ(ReadWholeFile(AppPath + "Data/UserOpen.dat").size(), 25u);
  // A first line of 23 characters passes; lines of 22, 24 and 0 characters fail.
  const struct {
    std::string Content;
    bool Valid;
  } cases[] = {{"2026-01-01 10:00:00:123\r\n", true},
               {"2026-01-01 10:00:00:12\r\n", false},
               {"2026-01-01 10:00:00:1234", false},
               {"", false}};
  for (const auto& c : cases) {
    WriteFileAtomically(AppPath + "Data/UserOpen.dat", c.Content);
    EXPECT_EQ(HasUserOpenStamp(), c.Valid) << c.Content;
  }
}

}  // namespace
}  // namespace yoxa
