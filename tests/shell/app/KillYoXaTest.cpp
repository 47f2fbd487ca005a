// Ending this user's client processes: the others first, the caller last; a
// process of another name or another user lives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "shell/app/KillYoXa.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

TEST(KillClientProcesses, ProgramNameOfTheExeLink) {
  struct TCase {
    const char* Link;
    const char* Name;
  };
  for (const TCase& c :
       {TCase{"/opt/yoxa/bin/YoXaLive", "YoXaLive"}, TCase{"/tmp/x/YoXaLive (deleted)", "YoXaLive"},
        TCase{"/a b/yoxalive", "yoxalive"}, TCase{"YoXaLive", "YoXaLive"}, TCase{"/usr/bin/sleep", "sleep"}}) {
    EXPECT_EQ(ProgramNameOfExeLink(c.Link), c.Name) << c.Link;
  }
}

// A sleeping copy of /bin/sleep under the given file name.
pid_t StartSleeper(const fs::path& file) {
  fs::create_directories(file.parent_path());
  if (!fs::exists(file)) fs::copy_file("/bin/sleep", file);
  return StartProcess(file, {"600"});
}

class TProcessesToEnd {
 public:
  ~TProcessesToEnd() {
    for (pid_t pid : Pids) {
      if (WaitProcess(pid, 0)) continue;
      ::kill(pid, SIGKILL);
      WaitProcess(pid, 5000);
    }
  }
  std::vector<pid_t> Pids;
};

// The walk ends every YoXaLive of this user on the machine, so the scenario
// runs in a process namespace of its own when the system allows one.
constexpr const char* kInsideVariable = "YOXA_KILL_TEST_INSIDE";

TEST(KillClientProcesses, OwnClientsEndTheCallerLastOtherNamesAndUsersLive) {
  if (std::getenv(kInsideVariable) == nullptr && ::getuid() == 0 && fs::exists("/usr/bin/unshare")) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    test::TScopedEnv inside(kInsideVariable, "1");
    const pid_t child = StartProcess(
        "/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", self,
                             "--gtest_filter=KillClientProcesses.OwnClientsEndTheCallerLastOtherNamesAndUsersLive"});
    const std::optional<int> exitCode = WaitProcess(child, 120000);
    if (!exitCode) {
      ::kill(child, SIGKILL);
      WaitProcess(child, 5000);
    }
    EXPECT_EQ(exitCode, 0);
    return;
  }
  test::TTempFolder folder;
  TProcessesToEnd processes;
  auto& pids = processes.Pids;
  const pid_t lower = StartSleeper(folder / "one/YoXaLive");
  pids.push_back(lower);
  const fs::path helper = folder / "helper/YoXaLive";
  fs::create_directories(helper.parent_path());
  fs::copy_file(YOXA_KILL_HELPER, helper);
  // The copy finds the build's libraries where the original's run path
  // ($ORIGIN/../stage/bin) looks: a build that links every library it is
  // given (the sanitizer build) needs them.
  fs::create_directory_symlink(fs::absolute(fs::path(YOXA_KILL_HELPER).parent_path().parent_path() / "stage"),
                               folder / "stage");
  const fs::path go = folder / "go";
  const pid_t caller = StartProcess(helper, {go.string()});
  pids.push_back(caller);
  const pid_t higher = StartSleeper(folder / "two/YoXaLive");
  const pid_t elsewhere = StartSleeper(folder / "three/yoxalive");
  const fs::path replacedFile = folder / "four/YoXaLive";
  const pid_t replaced = StartSleeper(replacedFile);
  const pid_t otherName = StartSleeper(folder / "five/YoXaLiveX");
  pids.insert(pids.end(), {higher, elsewhere, replaced, otherName});
  std::optional<pid_t> nobodys;
  if (::getuid() == 0 && fs::exists("/usr/bin/setpriv")) {
    const fs::path nobodyFile = folder / "six/YoXaLive";
    fs::create_directories(nobodyFile.parent_path());
    fs::permissions(folder.Path(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(nobodyFile.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file("/bin/sleep", nobodyFile);
    nobodys = StartProcess("/usr/bin/setpriv",
                           {"--reuid=65534", "--regid=65534", "--clear-groups", nobodyFile.string(), "600"});
    pids.push_back(*nobodys);
  }
  // Every one runs under its own name before the walk.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return ListClientProcesses("/proc", ::getuid()).size() >= 5 &&
               (!nobodys || fs::read_symlink("/proc/" + std::to_string(*nobodys) + "/exe").filename() == "YoXaLive");
      },
      10000));
  fs::remove(replacedFile);
  WriteFileAtomically(go, "go");

  const std::optional<int> callerEnd = WaitProcess(caller, 30000);
  ASSERT_TRUE(callerEnd);
  EXPECT_EQ(*callerEnd, 128 + SIGKILL);  // the caller ended itself
  for (pid_t pid : {lower, higher, elsewhere, replaced}) {
    EXPECT_EQ(WaitProcess(pid, 10000), 128 + SIGKILL) << pid;
  }
  EXPECT_TRUE(IsProcessRunning(otherName));
  if (nobodys) {
    EXPECT_TRUE(IsProcessRunning(*nobodys));
  }
}

TEST(KillClientProcesses, AProcessThatCannotBeReadIsSkipped) {
  test::TTempFolder proc;
  fs::create_directories(proc / "123");  // vanished: no status, no exe
  fs::create_directories(proc / "self");
  EXPECT_TRUE(ListClientProcesses(proc.Path(), ::getuid()).empty());
  EXPECT_FALSE(EndProcessIfClient(999999999));
}

}  // namespace
}  // namespace yoxa
