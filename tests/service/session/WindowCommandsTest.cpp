/*
 * Checks how a command-line argument turns into a numbered command with a block of bytes, and how
 * that block reaches a window by handle, by window class, or over a hand-over socket from another
 * process. Recording windows register under a class name and keep what they receive, so a test
 * makes its windows first, forwards an argument and then reads the recorded lists. The link cases
 * run along two routes, once to a given handle and once by class. The hand-over test runs a second
 * copy steered by environment variables, and the updater tests start a small shell script from a
 * temporary install folder.
 */
#include "service/session/WindowCommands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/HandOver.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

using test::WaitUntil;

// These three variables carry the orders to the second copy. Its test skips itself unless all
// three are set, so an ordinary run of the whole suite passes over it.
constexpr const char* kChildEnv = "YOXA_COMMANDS_TEST_CHILD";
constexpr const char* kChildLinkEnv = "YOXA_COMMANDS_TEST_LINK";
constexpr const char* kChildMarkerEnv = "YOXA_COMMANDS_TEST_MARKER";

struct TCommandSeen {
  std::uint32_t Code = 0;
  std::string Bytes;
};

// A window of the client that writes down the commands it receives.
class TCommandWindow : public TMessageTarget {
 public:
  // Registration lasts as long as the object, so a window made in an inner block stops receiving
  // at the block's end. The sibling-updater test depends on that.
  explicit TCommandWindow(const std::string& className) : Handle(RegisterWindow(this, className)) {}
  ~TCommandWindow() override { UnregisterWindow(Handle); }
  bool HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) override {
    // The hook runs before the command is recorded and before this handler returns, so a test can
    // look at the sender while its send is still unanswered.
    if (OnCommand) OnCommand();
    Commands.push_back({code, bytes});
    return true;
  }
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) override {
    Posted.push_back(msg);
    return 0;
  }
  HWND Handle;
  std::function<void()> OnCommand;
  std::vector<TCommandSeen> Commands;
  std::vector<std::uint32_t> Posted;
};

// Runtime folder (hand-over sockets) and an install folder of the test's own.
class WindowCommandsTest : public testing::Test {
 protected:
  // An install folder whose bin/Updrift writes its argument count to
  // "started"; a space in its name must not change which program runs.
  fs::path MakeInstallWithFakeUpdater() {
    const fs::path install = Folder / "Yoxa Live";
    fs::create_directories(install / "bin");
    const fs::path program = install / "bin" / "Updrift";
    // The count goes to a temporary name and is then renamed, so a test waiting for "started" to
    // exist cannot read it half written. The script finds the install folder from its own path,
    // and the quotes keep the space in that path whole.
    std::ofstream(program) << "#!/bin/sh\n"
                              "dir=$(dirname \"$0\")/..\n"
                              "echo $# > \"$dir/started.tmp\" && mv \"$dir/started.tmp\" \"$dir/started\"\n";
    fs::permissions(program, fs::perms::owner_all);
    return install;
  }

  // The order of these members matters: Folder is taken from Temp and Runtime from Folder, and
  // members are built in the order they are declared.
  test::TTempFolder Temp;
  const fs::path Folder = Temp.Path();
  test::TScopedEnv Runtime{"XDG_RUNTIME_DIR", Folder.string()};
};

struct TLinkCase {
  const char* Name;
  std::string Argument;
  std::uint32_t Code;
  // Matters only when no target window is given; with a handle, the class that belongs to the code
  // plays no part.
  const char* ReceivingClass;
  std::string Text;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TLinkCase& testCase, std::ostream* out) { *out << testCase.Name; }

// The rows vary the case of the prefix and the character after the digit. That character is
// dropped whatever it is: "YOXA:5xp9" gives the command of digit 5 with the text "p9". With
// nothing after the digit, or only a separator, the command still goes out with an empty text.
std::vector<TLinkCase> LinkCases() {
  return {
      {"Station", "YOXA:0?st01", CMD_PLAY_STATION, kMainWindowClass, "st01"},
      {"Program", "YOXA:1?p77", CMD_PLAY_PROGRAM, kPlayerWindowClass, "p77"},
      {"Songs", "YOXA:2?123,456", CMD_PLAY_SONGS, kPlayerWindowClass, "123,456"},
      {"Friend", "Yoxa:3/someone@yoxa", CMD_ADD_FRIEND, kMainWindowClass, "someone@yoxa"},
      {"Recommend", "yOXA:4 r-1", CMD_RECOMMEND, kMainWindowClass, "r-1"},
      {"FavourProgram", "YOXA:5xp9", CMD_FAVOR_PROGRAM, kMainWindowClass, "p9"},
      {"AddSongs", "YOXA:6=1,2,3", CMD_ADD_SONGS, kPlayerWindowClass, "1,2,3"},
      {"FavourStation", "YOXA:7?s-7", CMD_FAVOR_STATION, kMainWindowClass, "s-7"},
      {"EmptyArgument", "yoxa:1", CMD_PLAY_PROGRAM, kPlayerWindowClass, ""},
      {"OnlySeparator", "yoxa:2?", CMD_PLAY_SONGS, kPlayerWindowClass, ""},
  };
}

class WindowCommandsLink : public WindowCommandsTest, public testing::WithParamInterface<TLinkCase> {};

// The block is the text and its zero byte: byte count = length + 1.
std::string Block(const std::string& text) { return text + std::string(1, '\0'); }

TEST_P(WindowCommandsLink, GoesToTheGivenWindowWhicheverWindowItsCodeNames) {
  TCommandWindow relay(kRelayWindowClass);
  EXPECT_TRUE(ForwardCommandLine(relay.Handle, GetParam().Argument));
  ASSERT_EQ(relay.Commands.size(), 1u);
  EXPECT_EQ(relay.Commands[0].Code, GetParam().Code);
  EXPECT_EQ(relay.Commands[0].Bytes, Block(GetParam().Text));
  // For the two cases with an empty text this is 1: the zero byte still travels alone.
  EXPECT_EQ(relay.Commands[0].Bytes.size(), GetParam().Text.size() + 1);
}

TEST_P(WindowCommandsLink, WithoutATargetGoesToTheWindowOfItsClass) {
  // Both windows are open, so a command sent to the wrong class would show up in the other window
  // instead of just failing.
  TCommandWindow player(kPlayerWindowClass);
  TCommandWindow main(kMainWindowClass);
  EXPECT_TRUE(ForwardCommandLine(0, GetParam().Argument));
  // The std::string makes this compare characters; two plain character pointers would compare
  // addresses.
  const bool toPlayer = std::string(GetParam().ReceivingClass) == kPlayerWindowClass;
  const TCommandWindow& receiver = toPlayer ? player : main;
  const TCommandWindow& other = toPlayer ? main : player;
  ASSERT_EQ(receiver.Commands.size(), 1u);
  EXPECT_EQ(receiver.Commands[0].Code, GetParam().Code);
  EXPECT_EQ(receiver.Commands[0].Bytes, Block(GetParam().Text));
  EXPECT_TRUE(other.Commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, WindowCommandsLink, testing::ValuesIn(LinkCases()),
                         [](const testing::TestParamInfo<TLinkCase>& info) { return std::string(info.param.Name); });

TEST_F(WindowCommandsTest, AnExistingFileIsASongListToPlay) {
  const fs::path list = Folder / "my songs.slist";
  std::ofstream(list) << "Yoxa00";
  TCommandWindow relay(kRelayWindowClass);
  EXPECT_TRUE(ForwardCommandLine(relay.Handle, list.string()));
  ASSERT_EQ(relay.Commands.size(), 1u);
  EXPECT_EQ(relay.Commands[0].Code, CMD_PLAY_LIST_FILE);
  EXPECT_EQ(relay.Commands[0].Bytes, Block(list.string()));

  // The relay is still open here, but without a handle the command goes by its class, which for a
  // list file is the player's.
  TCommandWindow player(kPlayerWindowClass);
  EXPECT_TRUE(ForwardCommandLine(0, list.string()));
  ASSERT_EQ(player.Commands.size(), 1u);
  EXPECT_EQ(player.Commands[0].Code, CMD_PLAY_LIST_FILE);
}

TEST_F(WindowCommandsTest, ArgumentsThatFormNoCommandSendNothing) {
  fs::create_directories(Folder / "a folder");
  TCommandWindow relay(kRelayWindowClass);
  // In turn: nothing at all, a digit without a command, a prefix without a digit, a path that does
  // not exist, a path that exists but is a folder, and a plain word.
  for (const std::string& argument :
       {std::string(), std::string("yoxa:9?123"), std::string("yoxa:"), (Folder / "missing.slist").string(),
        (Folder / "a folder").string(), std::string("autorun")}) {
    SCOPED_TRACE(argument);
    EXPECT_FALSE(ForwardCommandLine(relay.Handle, argument));
  }
  EXPECT_TRUE(relay.Commands.empty());
}

TEST_F(WindowCommandsTest, ACodeOutsideTheCommandSetIsNeverSent) {
  TCommandWindow relay(kRelayWindowClass);
  TCommandWindow main(kMainWindowClass);
  // With both windows open, a refusal where a target is named comes from the code itself and not
  // from a missing receiver.
  EXPECT_FALSE(SendCopyDataCommand(0x48796300, "x", relay.Handle));
  EXPECT_FALSE(SendCopyDataCommand(0, "x"));
  EXPECT_FALSE(SendCopyDataCommandToClass(WM_COPYDATA, "x", kMainWindowClass));
  EXPECT_TRUE(relay.Commands.empty());
  EXPECT_TRUE(main.Commands.empty());
}

TEST_F(WindowCommandsTest, WithNoReceivingWindowTheCommandIsLost) {
  EXPECT_FALSE(SendCopyDataCommand(CMD_PLAY_SONGS, "1"));
  EXPECT_FALSE(ForwardCommandLine(0, "yoxa:3?someone"));
}

// Runs only as the second copy started by the test below: what the program
// start of a second copy does with its link.
TEST(WindowCommandsChild, SecondCopyForwardsItsLink) {
  const char* link = std::getenv(kChildLinkEnv);
  const char* marker = std::getenv(kChildMarkerEnv);
  if (std::getenv(kChildEnv) == nullptr || link == nullptr || marker == nullptr) {
    GTEST_SKIP() << "only as the second copy";
  }
  // The recording window lives in the other process, so the class can be found here only through
  // that process's hand-over server.
  ASSERT_TRUE(FindWindow(kRelayWindowClass));
  EXPECT_TRUE(PostMessageToClass(kRelayWindowClass, UM_ACTIVATE));
  const bool taken = ForwardCommandLineToClass(kRelayWindowClass, link);
  // Written only after the forwarding call has returned. The running copy looks for this file
  // inside its handler, and its absence there shows that the sender was still waiting.
  std::ofstream(marker) << (taken ? "taken" : "lost");
  EXPECT_TRUE(taken);
}

TEST_F(WindowCommandsTest, ASecondCopyHandsItsLinkToTheRunningCopyAndWaitsUntilTaken) {
  // The window's own class differs from the one the second copy asks for, so the command can
  // arrive only by way of the server.
  TCommandWindow relay("RelayWindowOfTheRunningCopy");
  // Declared after the relay and therefore destroyed before it, so the server does not outlive the
  // window it passes commands to.
  THandOverServer server(kRelayWindowClass, relay.Handle);
  const fs::path marker = Folder / "second-copy-returned";
  bool secondCopyWasWaiting = false;
  relay.OnCommand = [&] { secondCopyWasWaiting = !fs::exists(marker); };

  const std::optional<int> exitCode = test::RunAsSecondCopy(
      "WindowCommandsChild.SecondCopyForwardsItsLink",
      {{kChildEnv, "1"}, {kChildLinkEnv, "YOXA:3?someone@yoxa"}, {kChildMarkerEnv, marker.string()}});
  ASSERT_TRUE(exitCode.has_value());
  EXPECT_EQ(*exitCode, 0);
  // The activation is posted rather than sent, so it may still be on its way after the second copy
  // has exited.
  ASSERT_TRUE(WaitUntil([&] { return !relay.Posted.empty(); }));
  EXPECT_EQ(relay.Posted, (std::vector<std::uint32_t>{UM_ACTIVATE}));
  ASSERT_EQ(relay.Commands.size(), 1u);
  EXPECT_EQ(relay.Commands[0].Code, CMD_ADD_FRIEND);
  EXPECT_EQ(relay.Commands[0].Bytes, Block("someone@yoxa"));
  EXPECT_TRUE(secondCopyWasWaiting);
}

TEST_F(WindowCommandsTest, StartUpdateFetcherStartsTheProgramWithoutArguments) {
  const fs::path install = MakeInstallWithFakeUpdater();
  StartUpdateFetcherIn(install);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(install / "started"); }));
  std::string argumentCount;
  std::ifstream(install / "started") >> argumentCount;
  EXPECT_EQ(argumentCount, "0");
}

TEST_F(WindowCommandsTest, StartUpdateFetcherStartsNothingWhileTheSiblingUpdaterAnswers) {
  const fs::path install = MakeInstallWithFakeUpdater();
  {
    // The sibling updater is another process: only its socket answers here.
    TCommandWindow updater("SiblingUpdaterWindow");
    THandOverServer server(kUpdaterWindowClass, updater.Handle);
    EXPECT_FALSE(StartUpdateFetcherNow(install));
  }
  {
    TCommandWindow updater(kUpdaterWindowClass);
    EXPECT_FALSE(StartUpdateFetcherNow(install));
  }
  // This has to come before the last call, which makes the script write that very file.
  EXPECT_FALSE(fs::exists(install / "started"));
  // Both updaters have gone out of scope, and the same folder now starts its program, which shows
  // that the two refusals came from their presence.
  EXPECT_TRUE(StartUpdateFetcherNow(install));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(install / "started"); }));
}

TEST_F(WindowCommandsTest, AMissingUpdateFetcherIsNotReported) {
  EXPECT_FALSE(StartUpdateFetcherNow(Folder / "no install"));
}

}  // namespace
}  // namespace yoxa
