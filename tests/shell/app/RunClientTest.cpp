// The main routine's session part by start kind, remembered login and the
// login results it meets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>

#include "service/PublicUnit.h"
#include "shell/app/ClientStart.h"
#include "shell/app/RunClient.h"
#include "tests/TestSupport.h"
#include "tests/shell/app/ShellTestSupport.h"

namespace yoxa {
namespace {

struct TStartCase {
  const char* Name;
  bool AutoRun;
  int32_t Level;  // remembered level; -1: nothing remembered (the guest)
  std::deque<int32_t> Results;
  // Passes of the waiting loops after which the tray asks for a login (the
  // next pass after the last one ends the application).
  int TrayRequests;
  std::vector<std::string> Calls;
  bool LoggedIn;
  bool LoopRan;
  bool MainShown;
  // Without a tray there is nowhere to wait: the dialog opens instead, and
  // its cancel ends the client.
  bool TrayAvailable = true;
};

class RunClientByStartKind : public ::testing::TestWithParam<TStartCase> {};

TEST_P(RunClientByStartKind, LogsInWaitsOrEndsAsTheStartKindSays) {
  const TStartCase& c = GetParam();
  test::TScriptedLogin login;
  login.Results = c.Results;
  test::TRecordedWindows windows;
  AutoRunMode = c.AutoRun;
  LoginRequested = false;
  LoginWithSavedAccount = false;
  ResetApplicationTerminating();
  int requestsLeft = c.TrayRequests;
  TClientSession session;
  session.Login = &login;
  session.Windows = &windows;
  session.ReadCachedLogin = [&](std::string& name, std::string& password, int32_t& level) {
    if (c.Level < 0) return false;
    name = "tester@YoXa", password = "pw", level = c.Level;
    return true;
  };
  session.WaitStep = [&] {
    if (requestsLeft-- > 0) {
      LoginRequested = true;
    } else {
      TerminateApplication();
    }
  };
  session.TrayAvailable = [&] { return c.TrayAvailable; };
  bool loopRan = false;
  session.MessageLoop = [&] {
    loopRan = true;
    return 0;
  };
  const TClientSessionResult result = RunClientSession(session);
  EXPECT_EQ(login.Calls, c.Calls);
  EXPECT_EQ(result.LoggedIn, c.LoggedIn);
  EXPECT_EQ(loopRan, c.LoopRan);
  const bool mainShown = std::find(windows.Calls.begin(), windows.Calls.end(), "main") != windows.Calls.end();
  EXPECT_EQ(mainShown, c.MainShown);
  AutoRunMode = false;
  LoginRequested = false;
  ResetApplicationTerminating();
}

// The session's end (SIGTERM) while a modal box is open: the box is answered
// as cancelled and every loop around it ends, before the message loop (the
// start's login notices) and inside it, where a main window that only hides
// when closed must not keep the client running.
class TerminateApplicationWithABoxOpen : public ::testing::Test {
 protected:
  TerminateApplicationWithABoxOpen() {
    ResetApplicationTerminating();
    Main.show();
  }
  ~TerminateApplicationWithABoxOpen() override { ResetApplicationTerminating(); }
  // Opens a modal box over the main window; the session ends while it is open.
  void RunBox() {
    QDialog box(&Main);
    QTimer::singleShot(0, [] { TerminateApplication(); });
    // A client that missed the end would keep the box open: the test's limit
    // answers it instead, and the answer below tells.
    QTimer::singleShot(kBoxLimitMs, &box, [&box] { box.done(kMissedTheEnd); });
    Answer = box.exec();
    StillShown = box.isVisible();
  }
  static constexpr int kMissedTheEnd = 77;
  static constexpr int kBoxLimitMs = 20000;
  class THidingWindow final : public QWidget {
   protected:
    void closeEvent(QCloseEvent* event) override {
      event->ignore();
      hide();
    }
  } Main;
  int Answer = -1;
  bool StillShown = true;
};

TEST_F(TerminateApplicationWithABoxOpen, BeforeTheMessageLoopTheBoxEndsAndTheLoopReturnsAtOnce) {
  RunBox();
  EXPECT_EQ(Answer, QDialog::Rejected);
  EXPECT_FALSE(StillShown);
  EXPECT_TRUE(ApplicationTerminating());
}

TEST_F(TerminateApplicationWithABoxOpen, InsideTheMessageLoopTheBoxAndTheLoopEnd) {
  QTimer::singleShot(0, [&] { RunBox(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(Answer, QDialog::Rejected);
  EXPECT_FALSE(StillShown);
  EXPECT_TRUE(ApplicationTerminating());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunClientByStartKind,
    ::testing::Values(
        TStartCase{"NormalGuestLogsInSilentlyWithMessages",
                   false,
                   -1,
                   {0},
                   0,
                   {"anonymity@YoXa silent verbose"},
                   true,
                   true,
                   true},
        TStartCase{"NormalAutomaticAccountFailsThenTheDialogOpensAtOnce",
                   false,
                   2,
                   {3, 0},
                   0,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog verbose"},
                   true,
                   true,
                   true},
        TStartCase{"NormalRememberedNameOpensTheDialog",
                   false,
                   1,
                   {1},
                   0,
                   {"tester@YoXa dialog verbose"},
                   false,
                   false,
                   false},
        TStartCase{"UpdaterStartedEndsWithoutMessageLoop",
                   false,
                   2,
                   {5},
                   0,
                   {"tester@YoXa silent verbose"},
                   false,
                   false,
                   false},
        TStartCase{"UnreachableWaitsInTheTrayAndTriesAtTheNextRequest",
                   false,
                   2,
                   {6, 6, 0},
                   2,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog verbose", "tester@YoXa dialog verbose"},
                   true,
                   true,
                   true},
        TStartCase{"AutorunQuietLoginShowsNothing", true, 2, {0}, 0, {"tester@YoXa silent quiet"}, true, true, false},
        TStartCase{"AutorunWrongPasswordWaitsThenTheDialog",
                   true,
                   2,
                   {3, 0},
                   1,
                   {"tester@YoXa silent quiet", "tester@YoXa dialog verbose"},
                   true,
                   true,
                   true},
        TStartCase{"AutorunRememberedNameWaitsInTheTray", true, 1, {}, 0, {}, false, false, false},
        TStartCase{
            "AutorunUpdaterStartedInTheLoopEnds", true, 1, {5}, 1, {"tester@YoXa dialog verbose"}, false, false, false},
        TStartCase{"NoTrayUnreachableOpensTheDialogWithoutASecondBox",
                   false,
                   2,
                   {6, 0},
                   0,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog quiet"},
                   true,
                   true,
                   true,
                   false},
        TStartCase{"NoTrayUnreachableThenCancelEndsTheClient",
                   false,
                   2,
                   {6, 1, 0},
                   1,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog quiet"},
                   false,
                   false,
                   false,
                   false},
        TStartCase{"NoTrayCancelledDialogEndsTheClient",
                   false,
                   1,
                   {1, 0},
                   1,
                   {"tester@YoXa dialog verbose"},
                   false,
                   false,
                   false,
                   false},
        TStartCase{"NoTrayWrongPasswordOpensTheDialog",
                   false,
                   2,
                   {3, 0},
                   0,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog verbose"},
                   true,
                   true,
                   true,
                   false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
