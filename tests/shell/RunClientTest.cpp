// The main routine's session part by start kind, remembered login and the
// login results it meets.
#include <gtest/gtest.h>

#include "service/PublicUnit.h"
#include "shell/ClientStart.h"
#include "shell/RunClient.h"
#include "tests/TestSupport.h"
#include "tests/shell/ShellTestSupport.h"

namespace yoxa {
namespace {

// Runs one client session per table row against a scripted login, recorded windows and stubbed
// loops, then compares the login attempts, the session's result and whether the main window was
// shown with the row. A row supplies both the inputs (start kind, remembered account, login
// results, tray requests) and the expected outcome. The start mode, the login request and the
// terminating flag are globals, so the test sets them before the session and puts them back
// afterwards.
struct TStartCase {
  const char* Name;
  bool AutoRun;
  int32_t Level;  // remembered level; -1: nothing remembered (the guest)
  std::deque<int32_t> Results;
  // Passes of the waiting loops after which the tray asks for a login (the
  // next pass after the last one ends the application).
  int TrayRequests;
  // The login attempts expected, in order; an empty list means that no login may be tried at all.
  std::vector<std::string> Calls;
  bool LoggedIn;
  bool LoopRan;
  bool MainShown;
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
    // A negative level reports that nothing is cached and leaves the three outputs untouched.
    if (c.Level < 0) return false;
    name = "tester@YoXa", password = "pw", level = c.Level;
    return true;
  };
  session.WaitStep = [&] {
    // The post-decrement tests the count before lowering it: with TrayRequests 2, passes one and
    // two request a login and a third would terminate. With 0 the first pass terminates, so a
    // session that waits unexpectedly still ends.
    if (requestsLeft-- > 0) {
      LoginRequested = true;
    } else {
      TerminateApplication();
    }
  };
  bool loopRan = false;
  // Returns at once, so only the fact that the loop was entered is recorded.
  session.MessageLoop = [&] { loopRan = true; return 0; };
  const TClientSessionResult result = RunClientSession(session);
  // These checks are EXPECTs, not ASSERTs, so a mismatch still reaches the resets of the globals
  // below.
  EXPECT_EQ(login.Calls, c.Calls);
  EXPECT_EQ(result.LoggedIn, c.LoggedIn);
  EXPECT_EQ(loopRan, c.LoopRan);
  const bool mainShown = std::find(windows.Calls.begin(), windows.Calls.end(), "main") != windows.Calls.end();
  EXPECT_EQ(mainShown, c.MainShown);
  AutoRunMode = false;
  LoginRequested = false;
  ResetApplicationTerminating();
}

// In UnreachableWaitsInTheTrayAndTriesAtTheNextRequest, the silent login takes the first 6, the
// first tray request opens a dialog that takes the second 6, and the second request's dialog takes
// 0 and logs in.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunClientByStartKind,
    ::testing::Values(
        TStartCase{"NormalGuestLogsInSilentlyWithMessages", false, -1, {0}, 0,
                   {"anonymity@YoXa silent verbose"}, true, true, true},
        TStartCase{"NormalAutomaticAccountFailsThenTheDialogOpensAtOnce", false, 2, {3, 0}, 0,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog verbose"}, true, true, true},
        TStartCase{"NormalRememberedNameOpensTheDialog", false, 1, {1}, 0,
                   {"tester@YoXa dialog verbose"}, false, false, false},
        TStartCase{"UpdaterStartedEndsWithoutMessageLoop", false, 2, {5}, 0,
                   {"tester@YoXa silent verbose"}, false, false, false},
        TStartCase{"UnreachableWaitsInTheTrayAndTriesAtTheNextRequest", false, 2, {6, 6, 0}, 2,
                   {"tester@YoXa silent verbose", "tester@YoXa dialog verbose", "tester@YoXa dialog verbose"}, true, true,
                   true},
        TStartCase{"AutorunQuietLoginShowsNothing", true, 2, {0}, 0,
                   {"tester@YoXa silent quiet"}, true, true, false},
        TStartCase{"AutorunWrongPasswordWaitsThenTheDialog", true, 2, {3, 0}, 1,
                   {"tester@YoXa silent quiet", "tester@YoXa dialog verbose"}, true, true, true},
        TStartCase{"AutorunRememberedNameWaitsInTheTray", true, 1, {}, 0, {}, false, false, false},
        TStartCase{"AutorunUpdaterStartedInTheLoopEnds", true, 1, {5}, 1,
                   {"tester@YoXa dialog verbose"}, false, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
