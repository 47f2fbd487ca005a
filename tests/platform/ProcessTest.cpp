// Starting programs with an argument vector, waiting for them, opening web addresses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempFolder;
using test::WaitUntil;

// A ceiling rather than a delay: a child that hangs makes WaitProcess give nullopt, which fails
// the check instead of blocking the whole run.
constexpr int kGenerousMs = 20000;

// Writes each argument after the first, NUL-terminated, to the file named by
// the first, and the working folder to that name + ".pwd".
const char* const kArgvScript =
    "#!/bin/sh\n"
    "out=\"$1\"; shift\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n"
    "pwd > \"$out.pwd\"\n";

// Mode 0755 makes the file executable, so it can be started by its path and the kernel picks the
// shell from its "#!" line.
fs::path MakeScript(const fs::path& file, const std::string& text) {
  WriteFileAtomically(file, text, 0755);
  return file;
}

class ProcessTest : public testing::Test {
 protected:
  TTempFolder Temp;
};

TEST_F(ProcessTest, EveryArgumentArrivesWholeAndIsNeverParsedByAShell) {
  const fs::path script = MakeScript(Temp / "argv.sh", kArgvScript);
  const fs::path out = Temp / "argv.out";
  // Run by a shell, the touch texts would leave files in the working folder, "*" would turn into
  // file names and the empty argument would vanish. The last one holds GBK bytes that are not
  // valid UTF-8.
  const std::vector<std::string> args = {
      "two words", "$(touch pwned)", "; touch pwned2", "`touch pwned3`",           "'single'", "\"double\"", "*",
      "",          "a\\b",           "|&<>",           "\xD6\xD0\xCE\xC4 song.mp3"};
  // The vector starts with the script's "$1", not with the program's own name. The script shifts
  // this one away before it writes the rest.
  std::vector<std::string> argv = {out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = StartProcess(script, argv, Temp.Path());
  ASSERT_EQ(WaitProcess(pid, kGenerousMs), 0);
  std::string expected;
  for (const std::string& arg : args) {
    // A NUL after every argument keeps the borders visible: "two words" stays one item, and the
    // empty argument still adds one byte.
    expected += arg;
    expected += '\0';
  }
  EXPECT_EQ(ReadWholeFile(out), expected);
  EXPECT_FALSE(fs::exists(Temp / "pwned"));
  EXPECT_FALSE(fs::exists(Temp / "pwned2"));
  EXPECT_FALSE(fs::exists(Temp / "pwned3"));
}

TEST_F(ProcessTest, RunsInTheWorkingFolderGiven) {
  const fs::path script = MakeScript(Temp / "argv.sh", kArgvScript);
  fs::create_directory(Temp / "work dir");
  const pid_t pid = StartProcess(script, {(Temp / "out").string()}, Temp / "work dir");
  ASSERT_EQ(WaitProcess(pid, kGenerousMs), 0);
  EXPECT_EQ(ReadWholeFile(Temp / "out.pwd"), (Temp / "work dir").string() + "\n");
}

// The script asks for the handles of "$$", which stays the main shell's id inside "$(...)". There
// the subshell's own output is a pipe, so its own handles would give a wrong answer.
TEST_F(ProcessTest, AToolsStandardHandlesCanBeTheNullDevice) {
  // The shell's own handles, read before anything is redirected.
  const fs::path script = MakeScript(Temp / "handles.sh",
                                     "#!/bin/sh\na=$(readlink /proc/$$/fd/0)\nb=$(readlink /proc/$$/fd/1)\n"
                                     "c=$(readlink /proc/$$/fd/2)\nprintf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$1\"\n");
  const pid_t pid = StartProcess(script, {(Temp / "handles").string()}, std::nullopt, true);
  ASSERT_EQ(WaitProcess(pid, kGenerousMs), 0);
  EXPECT_EQ(ReadWholeFile(Temp / "handles"), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(ProcessTest, ProgramThatCannotStartThrowsNamingIt) {
  const fs::path missing = Temp / "no-such-encoder";
  try {
    StartProcess(missing, {});
    // FAIL() records the failure and returns from the test, so the handler below sees nothing but
    // what StartProcess throws.
    FAIL() << "the start should have failed";
  } catch (const EYoxaError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
  }
  // Here the program exists and just the working folder is missing, and that too has to surface as
  // an exception in the caller.
  EXPECT_THROW(StartProcess("/bin/true", {}, Temp / "missing folder"), EYoxaError);
}

TEST_F(ProcessTest, ExitCodesAreCollected) {
  EXPECT_EQ(WaitProcess(StartProcess("/bin/true", {}), kGenerousMs), 0);
  EXPECT_EQ(WaitProcess(StartProcess("/bin/false", {}), kGenerousMs), 1);
  // With a timeout of -1 the wait lasts until the child ends, so the exit code is there even if
  // the child was still running at the call.
  EXPECT_EQ(WaitProcess(StartProcess("/bin/true", {}), -1), 0);
}

TEST_F(ProcessTest, RunningProcessIsSeenUntilItEnds) {
  const pid_t pid = StartProcess("/bin/sleep", {"60"});
  EXPECT_TRUE(IsProcessRunning(pid));
  // A timeout of 0 is a mere look: nullopt means the child still runs, and it stays available for
  // a later wait.
  EXPECT_EQ(WaitProcess(pid, 0), std::nullopt);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Death by a signal is reported the way a shell does it, as 128 plus the signal number: 128 + 9
  // = 137 for SIGKILL.
  EXPECT_EQ(WaitProcess(pid, kGenerousMs), 128 + SIGKILL);
  EXPECT_FALSE(IsProcessRunning(pid));
  EXPECT_EQ(WaitProcess(pid, 0), std::nullopt);  // already collected
}

TEST_F(ProcessTest, EndedChildNotYetCollectedCountsAsEnded) {
  const pid_t pid = StartProcess("/bin/true", {});
  // An ended child stays in the process table until its parent collects it, so a plain test for
  // the id would still find it. The check must also leave the exit code in place for the
  // WaitProcess below.
  EXPECT_TRUE(WaitUntil([pid] { return !IsProcessRunning(pid); }));
  EXPECT_EQ(WaitProcess(pid, kGenerousMs), 0);
}

TEST_F(ProcessTest, OpenerRefusesAnythingButWebAddresses) {
  // Some of these come close to passing: "http:/x" lacks a slash, and the last one starts as a
  // good address but goes on after a line break. "--help" would reach the opener as an option.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/", "--help", "",
                          "/usr/bin/xterm", "http:/x", "http://host/\nsecond line"}) {
    EXPECT_FALSE(OpenWithDefaultProgram(url)) << url;
  }
}

TEST_F(ProcessTest, OpenerGetsTheWebAddressAsOneArgument) {
  const fs::path out = Temp / "opened";
  MakeScript(Temp / "xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > \"" + out.string() +
                                    ".part\"\n"
                                    "mv \"" +
                                    out.string() + ".part\" \"" + out.string() + "\"\n");
  const char* path = std::getenv("PATH");
  // The test's folder comes first so that its xdg-open wins, and the old search path stays behind
  // it because the script needs mv.
  TScopedEnv searchPath("PATH", Temp.Path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  const std::string url = "HTTPS://127.0.0.1/page?a=1&b=$(id);c='x' y";
  ASSERT_TRUE(OpenWithDefaultProgram(url));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(out); }));
  EXPECT_EQ(ReadWholeFile(out), std::string("1") + '\0' + url + '\0');
}

TEST_F(ProcessTest, OpenerMissingReportsFalse) {
  // The search path now holds nothing but an empty folder, so no opener can be found even where
  // the machine has one.
  TScopedEnv searchPath("PATH", Temp.Path().string());
  EXPECT_FALSE(OpenWithDefaultProgram("http://127.0.0.1/"));
}

}  // namespace
}  // namespace yoxa
