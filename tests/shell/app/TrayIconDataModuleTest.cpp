// The tray module: icons, tips and menus per state, the busy animation, the
// re-login after a lost connection and the close item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/WindowCommands.h"
#include "shell/app/ClientStart.h"
#include "shell/app/RunClient.h"
#include "shell/app/TrayIcon.h"
#include "shell/app/TrayIconDataModule.h"
#include "shell/login/LoginUnit.h"
#include "shell/pages/MainFormUnit.h"
#include "tests/TestSupport.h"
#include "tests/shell/app/ShellTestSupport.h"

namespace yoxa {
namespace {

using test::G;

constexpr int kLoopLimitMs = 20000;

struct TTrayFixture {
  test::TScriptedLogin Login;
  test::TRecordedWindows Windows;
  std::vector<std::uint32_t> Broadcasts;
  int Logouts = 0, AfterLogins = 0, Kills = 0, Terminations = 0;
  std::string CachedName, CachedPassword;
  int32_t CachedLevel = -1;
  bool TrayShown = true;  // whether the desktop has a tray
  std::function<void()> StateChanged;
  std::unique_ptr<TTrayIconDataModule> Tray;

  TTrayFixture() {
    TTrayCollaborators with;
    with.Login = &Login;
    with.Windows = &Windows;
    with.AfterLogin = [this] { ++AfterLogins; };
    with.DoLogout = [this] { ++Logouts; };
    with.KillClientProcesses = [this] {
      ++Kills;
      return true;
    };
    with.BroadcastToForms = [this](std::uint32_t msg) { Broadcasts.push_back(msg); };
    with.ReadCachedLogin = [this](std::string& name, std::string& password, int32_t& level) {
      name = CachedName, password = CachedPassword, level = CachedLevel;
      return CachedLevel >= 0;
    };
    with.TerminateApplication = [this] { ++Terminations; };
    with.ServeOtherCopies = false;
    with.TrayAvailable = [this] { return TrayShown; };
    with.LoginStateChanged = [this] {
      if (StateChanged) StateChanged();
    };
    Tray = std::make_unique<TTrayIconDataModule>(with);
    AppClosing = false;
    LoginRequested = false;
    LoginWithSavedAccount = false;
  }
  ~TTrayFixture() {
    Tray.reset();
    AppClosing = false;
    CurUserInfo = TUserInfo();
  }
  std::string Tip() const { return GbkToUtf8(Tray->TrayIcon()->ToolTip()); }
};

void LogInAs(const char* name, const char* password, bool guest) {
  CurUserInfo.LoginName = name;
  CurUserInfo.Password = password;
  CurUserInfo.IsGuest = guest;
}

// The tester logged in with the windows up; then the failure handler of a lost
// connection logs out (the current user's texts go) before it asks again.
void LoseTheTestersConnection(TTrayFixture& f) {
  f.Windows.Exists = true;
  LogInAs("tester", "test1234", false);
  f.Tray->SetLoggedInState();
  LogInAs("", "", false);
  f.Tray->SetLoggedOutState();
}

struct TMenuRow {
  bool Settings, Open, ShowPlayer, Login, Remembered, Logout;
};

TMenuRow MenuOf(const TTrayIconDataModule& tray) {
  return {tray.OptionSetMenuItem->menuAction()->isEnabled(),
          tray.OpenYoXaLiveMenuItem->isEnabled(),
          tray.ShowPlayerMenuItem->isEnabled(),
          tray.LoginMenuItem->isEnabled(),
          tray.LoginAsSavedNameMenuItem->isEnabled(),
          tray.LogoutMenuItem->isEnabled()};
}

void ExpectMenu(const TTrayIconDataModule& tray, TMenuRow expected, const char* state) {
  const TMenuRow row = MenuOf(tray);
  EXPECT_EQ(row.Settings, expected.Settings) << state;
  EXPECT_EQ(row.Open, expected.Open) << state;
  EXPECT_EQ(row.ShowPlayer, expected.ShowPlayer) << state;
  EXPECT_EQ(row.Login, expected.Login) << state;
  EXPECT_EQ(row.Remembered, expected.Remembered) << state;
  EXPECT_EQ(row.Logout, expected.Logout) << state;
  EXPECT_TRUE(tray.CloseMenuItem->isEnabled()) << state;
}

TEST(TrayStates, IconsTipsAndMenusPerState) {
  TTrayFixture f;
  // A remembered automatic account keeps its item shown in every state.
  f.CachedName = "tester@YoXa", f.CachedPassword = "pw", f.CachedLevel = 2;
  auto& tray = *f.Tray;
  tray.SetLoggedOutState();
  EXPECT_EQ(f.Tip(), "韦墨音乐 - 未登录");
  EXPECT_EQ(tray.TrayIcon()->Icon().cacheKey(), tray.IconImageList().back().cacheKey());
  EXPECT_TRUE(tray.TrayIcon()->Active());
  EXPECT_FALSE(tray.LoggedIn());
  ExpectMenu(tray, {false, true, false, true, true, true}, "logged out");

  LogInAs("anonymity@YoXa", "", true);
  tray.SetLoggedInState();
  EXPECT_EQ(f.Tip(), "韦墨音乐 - 已登录");
  EXPECT_NE(tray.TrayIcon()->Icon().cacheKey(), tray.IconImageList().back().cacheKey());
  ExpectMenu(tray, {true, true, true, true, true, false}, "guest");

  LogInAs("tester", "test1234", false);
  tray.SetLoggedInState();
  ExpectMenu(tray, {true, true, true, false, false, true}, "registered");

  tray.SetBusy(true);
  EXPECT_EQ(f.Tip(), "韦墨音乐 - 注销中");
  EXPECT_TRUE(tray.TrayIcon()->Animate());
  EXPECT_FALSE(tray.DoubleClickActive());
  ExpectMenu(tray, {false, false, false, false, false, false}, "busy");
  tray.SetLoggedOutState();
  tray.SetBusy(true);
  EXPECT_EQ(f.Tip(), "韦墨音乐 - 登录中");
  tray.SetBusy(false);
  EXPECT_TRUE(tray.DoubleClickActive());
}

TEST(TrayStates, RememberedAccountItemShownOnlyForAStoredAutomaticAccount) {
  struct TCase {
    const char* Name;
    const char* Password;
    int32_t Level;
    bool Shown;
  };
  for (const TCase& c : {TCase{"tester@YoXa", "pw", 2, true}, TCase{"tester@YoXa", "", 2, false},
                         TCase{"tester@YoXa", "pw", 1, false}, TCase{"", "", -1, false}}) {
    TTrayFixture f;
    f.CachedName = c.Name, f.CachedPassword = c.Password, f.CachedLevel = c.Level;
    f.Tray->SetLoggedOutState();
    EXPECT_EQ(f.Tray->LoginAsSavedNameMenuItem->isVisible(), c.Shown) << c.Name << " " << c.Level;
    if (c.Shown) {
      EXPECT_EQ(f.Tray->LoginAsSavedNameMenuItem->text(), QString::fromUtf8("作为tester@YoXa登录"));
    }
  }
}

TEST(TrayAnimation, FramesAlternateAndStopPutsTheIconBack) {
  TTrayFixture f;
  auto& icon = *f.Tray->TrayIcon();
  const qint64 loggedOut = icon.Icon().cacheKey();
  f.Tray->SetBusy(true);
  const auto& images = f.Tray->IconImageList();
  ASSERT_TRUE(test::WaitUntil([&] { return icon.Icon().cacheKey() == images[1].cacheKey(); }, 5000));
  ASSERT_TRUE(test::WaitUntil([&] { return icon.Icon().cacheKey() == images[0].cacheKey(); }, 5000));
  f.Tray->SetBusy(false);
  EXPECT_EQ(icon.Icon().cacheKey(), loggedOut);
  // No frame step comes after the stop: the frames' timer stands.
  EXPECT_FALSE(f.Tray->Animating());
  QCoreApplication::processEvents();
  EXPECT_EQ(icon.Icon().cacheKey(), loggedOut);
}

TEST(TrayIconComponent, AnimateNeedsImagesAndAnActiveIconAndIntervalIgnoresZero) {
  TTrayIcon icon;
  std::vector<QIcon> images{QIcon(), QIcon()};
  icon.SetAnimate(true);
  EXPECT_FALSE(icon.Animate());  // no images
  icon.SetImages(&images);
  icon.SetAnimate(true);
  EXPECT_FALSE(icon.Animate());  // not active
  icon.SetActive(true);
  icon.SetAnimate(true);
  EXPECT_TRUE(icon.Animate());
  icon.SetAnimateInterval(250);
  icon.SetAnimateInterval(0);
  EXPECT_EQ(icon.AnimateInterval(), 250);
  int rightClicks = 0;
  icon.OnRightClick = [&](int, int) { ++rightClicks; };
  icon.RightButtonUp();  // no popup menu
  EXPECT_EQ(rightClicks, 1);
}

TEST(TrayToolTip, CutAt59BytesNeverInsideACharacter) {
  struct TCase {
    std::string Tip;
    std::string Expected;
  };
  const std::string ascii59(59, 'a');
  // 35 Chinese characters are 70 bytes; byte 59 starts the 30th character.
  std::string chinese70;
  for (int i = 0; i < 35; ++i) chinese70 += G("音");
  const std::string oddStart = "a" + chinese70;  // byte 59 ends a character
  for (const TCase& c :
       {TCase{ascii59, ascii59}, TCase{ascii59 + "b", ascii59 + "..."},
        TCase{chinese70, chinese70.substr(0, 58) + "..."}, TCase{oddStart, oddStart.substr(0, 59) + "..."}}) {
    EXPECT_EQ(CutTrayToolTip(c.Tip), c.Expected) << c.Tip.size();
  }
}

TEST(TrayRelogin, LostConnectionDisablesOnceAndSilentReloginOfTheSameAccountEnablesOnce) {
  TTrayFixture f;
  LoseTheTestersConnection(f);
  f.Login.Results = {2, 0};
  // The shortest interval of a silent re-login (shorter ones mean the
  // account is logged in elsewhere).
  f.Tray->StartRelogin(kLoggedInElsewhereIntervalMs);
  f.Tray->StartRelogin(15000);  // a second request keeps the first
  EXPECT_EQ(f.Tray->TrayIcon()->AnimateInterval(), kLoggedInElsewhereIntervalMs);
  EXPECT_EQ(f.Tray->RetriesLeft(), kSilentReloginAttempts);
  EXPECT_EQ(f.Broadcasts, std::vector<std::uint32_t>{UM_DISABLEFORM});
  ASSERT_TRUE(test::WaitUntil([&] { return f.Login.Calls.size() == 2; }, 10000));
  LogInAs("tester", "test1234", false);  // what the login routine leaves
  test::WaitUntil([&] { return !f.Tray->TrayIcon()->TimerRunning(); }, 5000);
  EXPECT_EQ(f.Login.Calls, (std::vector<std::string>{"tester silent quiet", "tester silent quiet"}));
  EXPECT_EQ(f.Login.Passwords[1], "test1234");
  EXPECT_EQ(f.Broadcasts, (std::vector<std::uint32_t>{UM_DISABLEFORM, UM_ENABLEFORM}));
  EXPECT_FALSE(f.Tray->TrayIcon()->TimerRunning());
  EXPECT_FALSE(f.Tray->ReloginAccount());
}

TEST(TrayRelogin, LoggedInElsewhereOpensTheDialogWithItsCaptionAndAnotherAccountSendsNoEnable) {
  TTrayFixture f;
  LoseTheTestersConnection(f);
  f.Login.Results = {0};
  f.Tray->StartRelogin(10);
  EXPECT_EQ(f.Tray->RetriesLeft(), 0);
  LogInAs("other", "x", false);  // the dialog logs another account in
  ASSERT_TRUE(test::WaitUntil([&] { return f.Tray->LoggedIn(); }, 10000));
  EXPECT_EQ(f.Login.Calls, std::vector<std::string>{G("当前用户在另外一台机器上登录，请重新登录") + " dialog verbose"});
  EXPECT_EQ(f.Broadcasts, std::vector<std::uint32_t>{UM_DISABLEFORM});
  EXPECT_EQ(f.AfterLogins, 1);
}

TEST(TrayClose, IdleCloseLogsOutAndEndsTheLoopBusyCloseEndsEveryClientProcess) {
  {
    TTrayFixture f;
    f.Tray->CloseMenuItemClick();
    EXPECT_EQ(f.Logouts, 1);
    EXPECT_TRUE(AppClosing);
    EXPECT_EQ(f.Terminations, 1);  // no main window: the application ends
    EXPECT_EQ(f.Kills, 0);
  }
  {
    TTrayFixture f;
    test::TRecordingWindow main(kMainWindowClass);
    MainWindowHandle = main.Handle;
    f.Windows.Exists = true;
    f.Tray->CloseMenuItemClick();
    EXPECT_TRUE(test::WaitUntil([&] { return !main.Messages.empty(); }, 5000));
    EXPECT_EQ(main.Messages, std::vector<std::uint32_t>{UM_QUIT});
    EXPECT_EQ(f.Windows.Calls, std::vector<std::string>{"close player"});
    MainWindowHandle = 0;
  }
  {
    TTrayFixture f;
    f.Tray->SetBusy(true);
    f.Tray->CloseMenuItemClick();
    EXPECT_EQ(f.Kills, 1);
    EXPECT_EQ(f.Logouts, 0);
    EXPECT_FALSE(AppClosing);
  }
}

// With the real main window: the tray's close item and, with no tray (as
// offscreen), the window's own close both end the message loop.
TEST(TrayClose, TheCloseItemAndClosingTheMainWindowWithoutATrayEndTheClient) {
  for (const bool fromTheTray : {true, false}) {
    ResetApplicationTerminating();
    TTrayFixture f;
    f.Windows.Exists = true;
    TMainFormCollaborators with;
    with.CloseWithoutTray = [&f] { MainWindowClosed(*f.Tray); };
    auto main = std::make_unique<TMainForm>(std::move(with));
    main->show();
    QTimer::singleShot(0, [&] {
      if (fromTheTray) {
        f.Tray->CloseMenuItemClick();
      } else {
        main->close();
      }
    });
    // A client that missed its end would run on: the test's limit ends it, and
    // the count below tells. The limit goes with this round: left pending, it
    // would end a loop of a later test (a modal dialog's, a wait's) and write
    // to this round's finished frame.
    bool limitReached = false;
    QObject round;
    QTimer::singleShot(kLoopLimitMs, &round, [&] {
      limitReached = true;
      QCoreApplication::exit(1);
    });
    QApplication::exec();
    EXPECT_FALSE(limitReached) << (fromTheTray ? "tray" : "window");
    EXPECT_TRUE(ApplicationTerminating()) << (fromTheTray ? "tray" : "window");
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(f.Logouts, 1) << (fromTheTray ? "tray" : "window");
    main.reset();
    MainWindowHandle = 0;
    ResetApplicationTerminating();
  }
}

TEST(TrayLogin, BeforeTheMainWindowExistsALoginRequestOnlyWakesTheStart) {
  TTrayFixture f;
  f.Tray->LoginMenuItemClick(true);
  EXPECT_TRUE(LoginRequested);
  EXPECT_TRUE(f.Login.Calls.empty());
  f.Tray->LoginAsSavedNameMenuItemClick();
  EXPECT_TRUE(LoginWithSavedAccount);
}

// "注销" hides the windows into the tray; with no tray nothing would bring
// them back: the login dialog opens at once, and its cancel ends the client.
TEST(TrayLogout, WithoutATrayTheDialogOpensAtOnceAndItsCancelEndsTheClient) {
  struct TCase {
    const char* Name;
    bool Tray;
    std::deque<int32_t> Results;
    std::vector<std::string> Logins;
    int Terminations;
    bool LoggedIn;
    // Without a tray the new session shows the player the logout hid.
    bool PlayerShownAgain;
  };
  for (const TCase& c : {TCase{"tray", true, {}, {}, 0, false, false},
                         TCase{"no tray, cancelled", false, {kLoginFailed}, {" dialog verbose"}, 1, false, false},
                         TCase{"no tray, logged in", false, {kLoginDone}, {" dialog verbose"}, 0, true, true}}) {
    SCOPED_TRACE(c.Name);
    TTrayFixture f;
    f.TrayShown = c.Tray;
    f.Login.Results = c.Results;
    f.Windows.Exists = true;
    LogInAs("tester@yoxa", "pw", false);
    f.Tray->SetLoggedInState();
    f.Tray->LogoutMenuItemClick();
    EXPECT_EQ(f.Windows.Calls.front(), "hide");
    // The session's own windows ("查看歌词") go with it.
    ASSERT_GE(f.Windows.Calls.size(), 2u);
    EXPECT_EQ(f.Windows.Calls[1], "close session windows");
    EXPECT_EQ(f.Login.Calls, c.Logins);
    EXPECT_EQ(f.Terminations, c.Terminations);
    EXPECT_EQ(AppClosing, c.Terminations > 0);
    EXPECT_EQ(f.Tray->LoggedIn(), c.LoggedIn);
    EXPECT_EQ(f.AfterLogins, c.LoggedIn ? 1 : 0);
    EXPECT_EQ(f.Windows.Calls.back() == "show player", c.PlayerShownAgain);
  }
}

// One rule for both ways back in: the new login shows the player when it was
// showing at "注销", and leaves it hidden when it was hidden.
TEST(TrayLogout, TheNextLoginShowsThePlayerAsItWasBeforeTheLogout) {
  for (const bool tray : {true, false}) {
    for (const bool shown : {true, false}) {
      SCOPED_TRACE(std::string(tray ? "tray" : "no tray") + (shown ? ", player shown" : ", player hidden"));
      TTrayFixture f;
      f.TrayShown = tray;
      f.Login.Results = {kLoginDone};
      f.Windows.Exists = true;
      f.Windows.PlayerShown = shown;
      LogInAs("tester@yoxa", "pw", false);
      f.Tray->SetLoggedInState();
      f.Tray->LogoutMenuItemClick();
      if (tray) {
        EXPECT_FALSE(f.Tray->LoggedIn());
        f.Tray->LoginMenuItemClick(true);
      }
      EXPECT_TRUE(f.Tray->LoggedIn());
      EXPECT_EQ(std::count(f.Windows.Calls.begin(), f.Windows.Calls.end(), "show player"), shown ? 1 : 0);
    }
  }
}

// The caption's login button is there while the guest is logged in, and goes
// once an account takes the guest's place; offscreen there is no tray, so the
// close button says it closes.
TEST(TrayLogin, TheMainWindowsLoginButtonFollowsTheLoginState) {
  TTrayFixture f;
  f.Windows.Exists = true;
  TMainFormCollaborators with;
  with.LoginItemEnabled = [&f] { return f.Tray->LoginMenuItem->isEnabled(); };
  auto main = std::make_unique<TMainForm>(std::move(with));
  f.StateChanged = [&main] { main->LoginStateChanged(); };
  LogInAs(kGuestLoginName, "", true);
  f.Tray->SetLoggedInState();
  main->show();
  auto* login = main->findChild<QPushButton*>(QStringLiteral("LoginButton"));
  auto* close = main->findChild<QPushButton*>(QStringLiteral("CloseButton"));
  ASSERT_NE(login, nullptr);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(login->isVisible());
  EXPECT_EQ(close->toolTip(), QStringLiteral("关闭"));
  LogInAs("tester@yoxa", "pw", false);
  f.Tray->SetLoggedInState();
  EXPECT_FALSE(login->isVisible());
  f.Tray->SetLoggedOutState();
  EXPECT_TRUE(login->isVisible());
  f.StateChanged = nullptr;
  main.reset();
  MainWindowHandle = 0;
}

}  // namespace
}  // namespace yoxa
