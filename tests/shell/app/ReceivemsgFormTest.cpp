// The relay window holds commands until the login and sends each to the
// window its code names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/FileUtils.h"
#include "platform/HandOver.h"
#include "platform/HandOverSocket.h"
#include "service/PublicUnit.h"
#include "service/session/WindowCommands.h"
#include "shell/app/ReceivemsgForm.h"
#include "tests/TestSupport.h"
#include "tests/shell/app/ShellTestSupport.h"

namespace yoxa {
namespace {

using test::TRecordingWindow;

// The form in which the relay holds commands and the recording windows note them: code in decimal,
// a dash, the text. E(0x12345678, "x") is "305419896-x". The text may have dashes of its own, so
// the first one is the separator.
std::string E(std::uint32_t code, const std::string& text) { return std::to_string(code) + "-" + text; }

struct TRelayCase {
  const char* Name;
  // Codes and texts in the order they arrive, all of them before the login; the two lists below
  // are what each window must have after it, and an empty list means that the window got nothing.
  std::vector<std::pair<std::uint32_t, std::string>> Arrivals;
  std::vector<std::string> ToPlayer;
  std::vector<std::string> ToMain;
};

TEST(RelayWindow, ACopyWhoseHandOverSocketCannotBeMadeStillRuns) {
  test::TTempFolder runtime;
  // With a plain file of that name in the way, the folder for the socket cannot be made.
  WriteFileAtomically(runtime / "yoxa", "a file where the socket folder goes");
  test::TScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
  std::unique_ptr<TReceivemsgForm> relay;
  ASSERT_NO_THROW(relay = std::make_unique<TReceivemsgForm>(true));
  // Still the relay window of this process.
  EXPECT_TRUE(FindWindow(kRelayWindowClass));
  // The window class goes with the object, so FindWindow no longer finds it.
  relay.reset();
  EXPECT_FALSE(FindWindow(kRelayWindowClass));
}

// Set by the test that starts the second copy; in an ordinary run the child test sees it unset and
// skips itself.
constexpr const char* kNoRoomChildEnv = "YOXA_TEST_RELAY_WITHOUT_ROOM";

// Runs only as the second copy the test below starts.
TEST(RelayWindowChild, StartsWithoutRoomForItsListener) {
  if (std::getenv(kNoRoomChildEnv) == nullptr) GTEST_SKIP() << "only as the second copy of the test below";
  // A copy that hangs (a thread waited for that never ran) ends by itself.
  ::alarm(60);
  test::TTempFolder runtime;
  test::TScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
  std::unique_ptr<TReceivemsgForm> relay;
  {
    // The limit lasts for the construction alone; the checks and the destructor after this block
    // run without it.
    test::TNoRoomForThreads noRoom;
    EXPECT_NO_THROW(relay = std::make_unique<TReceivemsgForm>(true));
  }
  // Still the relay window of this process, which no other copy reaches.
  EXPECT_TRUE(FindWindow(kRelayWindowClass));
  // The window exists in this process, but with no listener running nobody serves its class to
  // other copies.
  EXPECT_FALSE(WindowClassIsServed(kRelayWindowClass));
  relay.reset();
  EXPECT_FALSE(FindWindow(kRelayWindowClass));
}

TEST(RelayWindow, ACopyWhoseListenerCannotStartStillRunsAndEndsCleanly) {
  // A second copy: the limit would starve this program's other threads.
  EXPECT_EQ(test::RunAsSecondCopy("RelayWindowChild.StartsWithoutRoomForItsListener", {{kNoRoomChildEnv, "1"}}, 30000),
            std::optional<int>(0));
}

class RelayHolding : public ::testing::TestWithParam<TRelayCase> {};

TEST_P(RelayHolding, HeldBeforeTheLoginAndSentOnceAfterIt) {
  TRecordingWindow player(kPlayerWindowClass), main(kMainWindowClass);
  // The relay sends to the windows these two globals name, not to whichever window has the class.
  PlayerWindowHandle = player.Handle;
  MainWindowHandle = main.Handle;
  bool loggedIn = false;
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [&] { return loggedIn; };
  // Nothing may reach a window during this loop, as loggedIn is still false.
  for (const auto& [code, text] : GetParam().Arrivals) relay.RelayCommand(code, text);
  EXPECT_TRUE(player.Commands.empty());
  EXPECT_TRUE(main.Commands.empty());
  loggedIn = true;
  relay.FlushRelayedMessages();
  relay.FlushRelayedMessages();  // a second flush sends nothing again
  EXPECT_EQ(player.Commands, GetParam().ToPlayer);
  EXPECT_EQ(main.Commands, GetParam().ToMain);
  // The globals outlive the test while the recording windows do not, so they are cleared before
  // the windows go.
  PlayerWindowHandle = 0;
  MainWindowHandle = 0;
}

// Two kinds of holding are told apart. The play commands share one slot in which the last one
// wins, even when the two go to different windows: songs "1,2" for the player are replaced by
// station "9" for the main window. Friend, favourite and recommend commands queue up, and each is
// sent once in the order it came. A code the relay does not know is dropped without a trace.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelayHolding,
    ::testing::Values(TRelayCase{"ThreeProgramsOnlyTheLastPlays",
                                 {{CMD_PLAY_PROGRAM, "1"}, {CMD_PLAY_PROGRAM, "2"}, {CMD_PLAY_PROGRAM, "3"}},
                                 {E(CMD_PLAY_PROGRAM, "3")},
                                 {}},
                      TRelayCase{"PlayCommandsShareOneSlot",
                                 {{CMD_PLAY_SONGS, "1,2"}, {CMD_PLAY_STATION, "9"}},
                                 {},
                                 {E(CMD_PLAY_STATION, "9")}},
                      TRelayCase{"QueuedCommandsEachOnceInOrder",
                                 {{CMD_ADD_FRIEND, "42"}, {CMD_FAVOR_PROGRAM, "7"}, {CMD_PLAY_SONGS, "123,456"}},
                                 {E(CMD_PLAY_SONGS, "123,456")},
                                 {E(CMD_ADD_FRIEND, "42"), E(CMD_FAVOR_PROGRAM, "7")}},
                      TRelayCase{
                          "TextWithDashesStaysWhole", {{CMD_RECOMMEND, "a-b-c"}}, {}, {E(CMD_RECOMMEND, "a-b-c")}},
                      TRelayCase{"UnknownCodeIsDropped", {{0x12345678, "x"}}, {}, {}},
                      TRelayCase{"SongListFileGoesToThePlayer",
                                 {{CMD_PLAY_LIST_FILE, "/home/u/list.slist"}},
                                 {E(CMD_PLAY_LIST_FILE, "/home/u/list.slist")},
                                 {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Relay, LoggedInCommandsGoToTheNamedWindowNotToOthersOfTheMainClass) {
  // The wait popup and the login dialog share the main window's class; only
  // the main window's handle may receive.
  TRecordingWindow popup(kMainWindowClass);
  TRecordingWindow main(kMainWindowClass);
  // The popup was registered first under the same class, so a relay that searched by class could
  // pick it; the handle leaves no choice.
  MainWindowHandle = main.Handle;
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [] { return true; };
  relay.RelayCommand(CMD_ADD_FRIEND, "42");
  EXPECT_TRUE(popup.Commands.empty());
  EXPECT_EQ(main.Commands, std::vector<std::string>{E(CMD_ADD_FRIEND, "42")});
  MainWindowHandle = 0;
}

TEST(Relay, CopyDataTextEndsAtItsZeroOrAtTheBlockEnd) {
  TRecordingWindow main(kMainWindowClass);
  MainWindowHandle = main.Handle;
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [] { return true; };
  // The length is given because a plain literal would end at its zero: the block is 42, a zero and
  // "junk", 7 bytes in all, and the relay must take "42" from it.
  SendCopyData(relay.Handle(), CMD_ADD_FRIEND, std::string("42\0junk", 7));
  // No zero is among these two bytes, so here the text ends with the block.
  SendCopyData(relay.Handle(), CMD_ADD_FRIEND, "43");
  // Taken at once, sent on once the hand-over has been answered.
  EXPECT_TRUE(test::WaitUntil([&] { return main.Commands.size() == 2; }));
  EXPECT_EQ(main.Commands, (std::vector<std::string>{E(CMD_ADD_FRIEND, "42"), E(CMD_ADD_FRIEND, "43")}));
  MainWindowHandle = 0;
}

// A window that answers its first command with a box: while the box is open
// another copy hands its command over.
class TWindowWithABox final : public TMessageTarget {
 public:
  explicit TWindowWithABox(HWND relay) : Relay(relay), Handle(RegisterWindow(this, kMainWindowClass)) {}
  ~TWindowWithABox() override { UnregisterWindow(Handle); }
  bool HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) override {
    // Cuts the bytes at the first zero, if there is one, so the note has the same form as E gives
    // elsewhere.
    Commands.push_back(E(code, bytes.substr(0, bytes.find('\0'))));
    // The first command alone opens the box; without this test the second would send a third, and
    // so on without end.
    if (Commands.size() == 1) {
      SendCopyData(Relay, CMD_FAVOR_PROGRAM, "2");
      // Taken right after the hand-over returns: had the relay sent the new command on from inside
      // that call, it would already be in this copy.
      CommandsWhileTheBoxIsOpen = Commands;
    }
    return true;
  }
  HWND Relay;
  HWND Handle;
  std::vector<std::string> Commands;
  std::vector<std::string> CommandsWhileTheBoxIsOpen;
};

TEST(Relay, ACommandTakenWhileABoxOfTheLastIsOpenFollowsOnceItIsAnswered) {
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [] { return true; };
  // Made after the relay because it needs the relay's handle to hand its own command over.
  TWindowWithABox main(relay.Handle());
  MainWindowHandle = main.Handle;
  SendCopyData(relay.Handle(), CMD_FAVOR_PROGRAM, "1");
  EXPECT_TRUE(test::WaitUntil([&] { return main.Commands.size() == 2; }));
  // While "1" was being answered "2" had been taken but not passed on, so the window never handles
  // two commands inside one another.
  EXPECT_EQ(main.CommandsWhileTheBoxIsOpen, std::vector<std::string>{E(CMD_FAVOR_PROGRAM, "1")});
  EXPECT_EQ(main.Commands, (std::vector<std::string>{E(CMD_FAVOR_PROGRAM, "1"), E(CMD_FAVOR_PROGRAM, "2")}));
  MainWindowHandle = 0;
}

TEST(Relay, CommandsAreHeldAgainAfterALogout) {
  TRecordingWindow main(kMainWindowClass);
  MainWindowHandle = main.Handle;
  bool loggedIn = true;
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [&] { return loggedIn; };
  relay.RelayCommand(CMD_ADD_FRIEND, "1");
  loggedIn = false;
  // The relay asks IsLoggedIn anew for each command, so a logout takes effect with the very next
  // one.
  relay.RelayCommand(CMD_ADD_FRIEND, "2");
  EXPECT_EQ(main.Commands.size(), 1u);
  // "1" went straight to the window and is not in the queue; "2" waits there for the next login.
  EXPECT_EQ(relay.CommandQueue(), std::vector<std::string>{E(CMD_ADD_FRIEND, "2")});
  MainWindowHandle = 0;
}

TEST(Relay, FirstCopysOwnSongListArgumentIsHeldUntilTheLogin) {
  test::TTempFolder folder;
  const std::string list = folder.File("mine.slist");
  WriteFileAtomically(list, "Yoxa00");
  TRecordingWindow player(kPlayerWindowClass);
  PlayerWindowHandle = player.Handle;
  TReceivemsgForm relay(false);
  relay.IsLoggedIn = [] { return false; };
  ForwardCommandLine(relay.Handle(), list);
  // A song-list file is a play command, so it waits in the single slot and not in CommandQueue.
  EXPECT_EQ(relay.LastCommand(), std::vector<std::string>{E(CMD_PLAY_LIST_FILE, list)});
  // The flush sends although IsLoggedIn still answers false: it is for the caller to flush at the
  // right time.
  relay.FlushRelayedMessages();
  EXPECT_EQ(player.Commands, std::vector<std::string>{E(CMD_PLAY_LIST_FILE, list)});
  PlayerWindowHandle = 0;
}

TEST(Relay, ActivateFromAnotherCopyIsTheTraysOpenCommand) {
  TReceivemsgForm relay(false);
  int opened = 0;
  relay.OnActivate = [&] { ++opened; };
  // SendMessage returns once the window has handled the message, so the count can be checked at
  // once without waiting.
  SendMessage(relay.Handle(), UM_ACTIVATE, 0, 0);
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace yoxa
