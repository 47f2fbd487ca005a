/*
 * Starts child programs with posix_spawn, watches them and collects their exit status.
 * StartProcess and the two default-program openers share Spawn, which builds the argument vector
 * and the child's signal and handle setup. After that the paths differ: a process from
 * StartProcess stays in the process table after its end until WaitProcess collects it, while an
 * opener gets a detached thread that does so. A child can be collected once only, so its exit code
 * goes to whichever wait comes first.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/Errors.h"
#include "platform/TextCodec.h"

extern char** environ;

namespace yoxa {

namespace {

constexpr const char* kUrlOpener = "xdg-open";

class TSpawnSettings {
 public:
  TSpawnSettings() {
    posix_spawn_file_actions_init(&Actions_);
    posix_spawnattr_init(&Attributes_);
    // The child starts with no signal blocked and SIGPIPE at its default,
    // whatever the calling thread (or libcurl) had set.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&Attributes_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&Attributes_, &defaults);
    posix_spawnattr_setflags(&Attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  // The two members own storage that the destructor releases, so a copy would release it twice.
  TSpawnSettings(const TSpawnSettings&) = delete;
  TSpawnSettings& operator=(const TSpawnSettings&) = delete;
  ~TSpawnSettings() {
    posix_spawn_file_actions_destroy(&Actions_);
    posix_spawnattr_destroy(&Attributes_);
  }
  posix_spawn_file_actions_t* Actions() { return &Actions_; }
  posix_spawnattr_t* Attributes() { return &Attributes_; }

 private:
  posix_spawn_file_actions_t Actions_;
  posix_spawnattr_t Attributes_;
};

// Returns 0 and the pid, or the error number.
int Spawn(const std::string& program, bool searchPath, const std::vector<std::string>& args,
          const std::optional<std::filesystem::path>& workingFolder, pid_t& pid, bool withoutStandardHandles = false) {
  // The array holds the program, the arguments and a closing null, hence the two extra places. Its
  // pointers lead into the caller's strings, which must stay unchanged until the spawn call
  // returns. The const_cast only fits the parameter type of posix_spawn.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  TSpawnSettings settings;
  if (withoutStandardHandles) {
    // Handle 0 is opened for reading, 1 and 2 for writing. These run in the child, so this process
    // keeps its own handles.
    for (const int handle : {0, 1, 2}) {
      if (const int error = posix_spawn_file_actions_addopen(settings.Actions(), handle, "/dev/null",
                                                             handle == 0 ? O_RDONLY : O_WRONLY, 0)) {
        return error;
      }
    }
  }
  // The folder changes in the child before the program is executed, so a relative program path is
  // looked up from workingFolder and not from this process's folder.
  if (workingFolder) {
    if (const int error = posix_spawn_file_actions_addchdir_np(settings.Actions(), workingFolder->c_str())) {
      return error;
    }
  }
  return searchPath
             ? posix_spawnp(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ)
             : posix_spawn(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ);
}

// Folds both ways of ending into one number: an exit with 3 gives 3, an end by SIGKILL (9) gives
// 128 + 9 = 137. A program that exits with 137 by itself looks the same.
int ExitCode(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    return 128 + WTERMSIG(status);
  }
  return -1;
}

// 1: collected, 0: still running, -1: not a child of ours.
int TryCollect(pid_t pid, int& exitCode) {
  int status = 0;
  for (;;) {
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) {
      exitCode = ExitCode(status);
      return 1;
    }
    if (result == 0) {
      return 0;
    }
    // An interrupted call is tried again. Other errors, such as ECHILD for a process that is no
    // child or was collected already, end the attempt.
    if (errno != EINTR) {
      return -1;
    }
  }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && GbkSameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

pid_t StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::optional<std::filesystem::path>& workingFolder, bool withoutStandardHandles) {
  pid_t pid = 0;
  if (const int error = Spawn(program.string(), false, args, workingFolder, pid, withoutStandardHandles)) {
    std::string message = "cannot start " + program.string();
    if (workingFolder) {
      message += " in " + workingFolder->string();
    }
    throw EYoxaError(message + ": " + std::strerror(error));
  }
  return pid;
}

bool IsProcessRunning(pid_t pid) {
  if (pid <= 0) {
    return false;
  }
  // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
  // belongs to someone else, so it counts as running.
  if (::kill(pid, 0) != 0 && errno != EPERM) {
    return false;
  }
  // An ended child stays in the process table until it is collected; the
  // third field of its stat line is then 'Z'.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // Without a readable stat line the answer of kill stands, and the process counts as running.
  if (!std::getline(stat, line)) {
    return true;
  }
  // The program name stands in parentheses and may itself hold blanks or ')', so the last ')' is
  // the one to search for. In "42 (a) b) Z 1" the state is two characters after it: 'Z'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) {
    return true;
  }
  const char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

std::optional<int> WaitProcess(pid_t pid, int timeoutMs) {
  // waitpid reads 0 and negative numbers as a group of children or any child, and could collect
  // one that another caller is waiting for.
  if (pid <= 0) {
    return std::nullopt;
  }
  int exitCode = 0;
  if (timeoutMs < 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        return std::nullopt;
      }
    }
    return ExitCode(status);
  }
  // A child that has already ended is answered here without opening a descriptor, and a process
  // that is not ours fails at once instead of using up the timeout.
  const int first = TryCollect(pid, exitCode);
  if (first != 0) {
    return first > 0 ? std::optional<int>(exitCode) : std::nullopt;
  }
  // Measured on the steady clock, so a change of the system time neither shortens nor stretches
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A negative result, as from a kernel without this call, selects the sleeping fallback in the
  // loop.
  const long pidfd = ::syscall(SYS_pidfd_open, pid, 0);
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (pidfd >= 0) {
      // The process descriptor becomes readable when the child ends.
      pollfd entry{static_cast<int>(pidfd), POLLIN, 0};
      ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } else {
      // The pauses grow 1, 2, 4, 8, 16 and then 20 ms, so a short-lived child is noticed quickly
      // and a long wait costs little. No pause goes past the time left.
      std::this_thread::sleep_for(std::min(step, std::max(left, std::chrono::milliseconds(0))));
      step = std::min(step * 2, std::chrono::milliseconds(20));
    }
    // Collecting comes before the deadline test, so a child that ends just at the limit still
    // yields its exit code.
    const int result = TryCollect(pid, exitCode);
    if (result != 0 || std::chrono::steady_clock::now() >= deadline) {
      if (pidfd >= 0) {
        ::close(static_cast<int>(pidfd));
      }
      return result > 0 ? std::optional<int>(exitCode) : std::nullopt;
    }
  }
}

namespace {

// The opener with its one argument; the child is collected in the background.
bool StartOpener(const std::string& argument) {
  pid_t pid = 0;
  if (Spawn(kUrlOpener, true, {argument}, std::nullopt, pid) != 0) {
    return false;
  }
  // Without this wait each opener would stay as an ended entry in the process table. The thread
  // outlives this call, so it holds pid by value.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace

bool OpenWithDefaultProgram(std::string_view url) {
  // Only web addresses go on: the opener would also accept local paths and other schemes, and an
  // argument starting with '-' could pass as an option.
  if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
    return false;
  }
  // A line break or other control byte has no place in an address and is refused, not stripped.
  // Bytes from 0x80 up pass.
  for (const char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return false;
    }
  }
  return StartOpener(std::string(url));
}

bool OpenFileWithDefaultProgram(const std::filesystem::path& file) {
  std::error_code error;
  // Absolute, so the opener never takes the path for one of its options.
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error || !std::filesystem::is_regular_file(absolute, error)) {
    return false;
  }
  return StartOpener(absolute.string());
}

}  // namespace yoxa
