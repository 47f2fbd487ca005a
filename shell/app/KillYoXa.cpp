/*
 * Finds the client's processes by walking the proc folder and ends them with SIGKILL.
 * ListClientProcesses takes a snapshot of matching ids, and KillClientProcesses hands each one to
 * EndProcessIfClient, which repeats the same user and program test once it holds a descriptor.
 * Both paths share IsClientProcess, so a change to the match rule affects listing and killing
 * alike.
 */
#include "shell/app/KillYoXa.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <optional>

namespace yoxa {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char holding a non-ASCII byte
           // can be, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The whole name must be a positive number: "1234" gives 1234, while "self", "12ab", "0" and a
// value too large for pid_t give nothing.
std::optional<pid_t> ProcessId(const std::string& name) {
  pid_t pid = 0;
  const char* end = name.data() + name.size();
  const auto [at, error] = std::from_chars(name.data(), end, pid);
  if (error != std::errc() || at != end || pid <= 0) return std::nullopt;
  return pid;
}

// The real user of a process from its "status" file.
std::optional<uid_t> RealUserOf(const fs::path& processFolder) {
  std::ifstream status(processFolder / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      try {
        // The real user id is the first number on the line; stoul skips the blank before it and
        // stops at the next one, so "Uid:\t1000\t1001" gives 1000.
        return static_cast<uid_t>(std::stoul(line.substr(4)));
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

bool IsClientProcess(const fs::path& processFolder, uid_t uid, std::string_view programName) {
  const std::optional<uid_t> owner = RealUserOf(processFolder);
  if (!owner || *owner != uid) return false;
  std::error_code error;
  const fs::path exe = fs::read_symlink(processFolder / "exe", error);
  // An unreadable link counts as no match, so a process that cannot be identified is left alone.
  if (error) return false;
  return EqualsIgnoringCase(ProgramNameOfExeLink(exe.string()), programName);
}

int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool SendKill(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0; }

}  // namespace

std::string ProgramNameOfExeLink(std::string_view link) {
  // "/opt/YoXaLive (deleted)" becomes "YoXaLive"; a link consisting of nothing but the suffix is
  // kept whole.
  if (link.size() > kDeletedSuffix.size() && link.ends_with(kDeletedSuffix)) {
    link.remove_suffix(kDeletedSuffix.size());
  }
  const size_t slash = link.rfind('/');
  return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

std::vector<pid_t> ListClientProcesses(const fs::path& procRoot, uid_t uid, std::string_view programName) {
  std::vector<pid_t> found;
  std::error_code error;
  fs::directory_iterator entries(procRoot, error);
  if (error) return found;
  for (const fs::directory_entry& entry : entries) {
    const std::optional<pid_t> pid = ProcessId(entry.path().filename().string());
    if (!pid) continue;
    if (IsClientProcess(entry.path(), uid, programName)) found.push_back(*pid);
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool EndProcessIfClient(pid_t pid) {
  const int pidfd = OpenProcessDescriptor(pid);
  // No descriptor means nothing to end, for instance because the process has already gone.
  if (pidfd < 0) return false;
  // The descriptor holds this very process: test it again now, so an id that
  // was reused after the walk is never ended.
  const bool ended =
      IsClientProcess(fs::path("/proc") / std::to_string(pid), ::getuid(), kClientProgramName) && SendKill(pidfd);
  ::close(pidfd);
  return ended;
}

bool KillClientProcesses() {
  try {
    const pid_t self = ::getpid();
    bool selfListed = false;
    bool endedOne = false;
    for (const pid_t pid : ListClientProcesses("/proc", ::getuid())) {
      if (pid == self) {
        selfListed = true;
        // Killing the calling process here would leave the rest of the list running, so its turn
        // is put off until after the loop.
        continue;
      }
      // The call stands left of the || so that it still runs once endedOne is true.
      endedOne = EndProcessIfClient(pid) || endedOne;
    }
    if (selfListed) EndProcessIfClient(self);
    return endedOne;
  } catch (...) {
    return false;
  }
}

}  // namespace yoxa
