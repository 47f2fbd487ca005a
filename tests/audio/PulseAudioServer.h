#pragma once
// Debian's PulseAudio sound server for the tests and benchmarks that play
// through a real sound server: a user daemon of the test's own (no system
// instance, no default script, never ending on idle) with one null sink,
// its socket, runtime folder and home in a private folder, ended by its
// pid. The sink's monitor is recorded by parec as raw PCM; busy programs
// keep every core's run queue several deep beside it.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

// Ends a child of the test by its pid and collects it.
inline void EndChild(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  if (!WaitProcess(pid, 10000)) {
    kill(pid, SIGKILL);
    WaitProcess(pid, 10000);
  }
  pid = 0;
}

class TPulseAudioServer {
 public:
  static constexpr const char* kProgram = "/usr/bin/pulseaudio";
  static constexpr const char* kSink = "yoxa_test";

  TPulseAudioServer() {
    if (!std::filesystem::exists(kProgram) || !std::filesystem::exists("/usr/bin/pactl")) {
      Failure_ = "pulseaudio or pactl is not installed";
      return;
    }
    const auto runtime = Folder_ / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(Folder_ / "home");
    // No client of the test starts a daemon of its own when this one is gone.
    WriteFileAtomically(Folder_ / "client.conf", "autospawn = no\n");
    Socket_ = (runtime / "native").string();
    {
      // The daemon takes its runtime folder and home from the environment it
      // starts with; the test's own stay as they are.
      TScopedEnv home("HOME", (Folder_ / "home").string());
      TScopedEnv run("XDG_RUNTIME_DIR", runtime.string());
      TScopedEnv config("PULSE_CLIENTCONFIG", (Folder_ / "client.conf").string());
      // The socket lies in a folder only this user enters: no cookie is needed.
      Pid_ = StartProcess(kProgram,
                          {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "--log-target=file:" + (Folder_ / "pulseaudio.log").string(), "-L",
                           "module-native-protocol-unix auth-anonymous=1 socket=" + Socket_, "-L",
                           std::string("module-null-sink rate=44100 channels=2 sink_name=") + kSink},
                          std::nullopt, true);
    }
    Client_.emplace_back(std::make_unique<TScopedEnv>("PULSE_SERVER", Server()));
    Client_.emplace_back(std::make_unique<TScopedEnv>("PULSE_CLIENTCONFIG", (Folder_ / "client.conf").string()));
    // Up once it answers for its sink.
    const bool up = WaitUntil(
        [&] {
          if (!IsProcessRunning(Pid_)) return true;
          if (!std::filesystem::exists(Socket_)) return false;
          const pid_t pactl =
              StartProcess("/usr/bin/pactl", {"--server=" + Server(), "list", "short", "sinks"}, std::nullopt, true);
          const std::optional<int> code = WaitProcess(pactl, 10000);
          Ready_ = code && *code == 0;
          return Ready_;
        },
        20000);
    if (!up || !Ready_) {
      Failure_ = "pulseaudio did not start: " + TryReadWholeFile(Folder_ / "pulseaudio.log").value_or("(no log)");
      Ready_ = false;
    }
  }
  TPulseAudioServer(const TPulseAudioServer&) = delete;
  TPulseAudioServer& operator=(const TPulseAudioServer&) = delete;
  ~TPulseAudioServer() { EndChild(Pid_, SIGTERM); }

  bool Ready() const { return Ready_; }
  // Why it is not ready.
  const std::string& Failure() const { return Failure_; }
  std::string Server() const { return "unix:" + Socket_; }
  const std::filesystem::path& Folder() const { return Folder_.Path(); }

 private:
  TTempFolder Folder_{"yoxa-pulse-"};
  std::string Socket_;
  pid_t Pid_ = 0;
  bool Ready_ = false;
  std::string Failure_;
  // The test's own clients (SDL's sound driver, parec) find this server.
  std::vector<std::unique_ptr<TScopedEnv>> Client_;
};

// parec recording the null sink's monitor (16-bit stereo at 44,100 Hz) into
// a file while it lives.
class TMonitorRecording {
 public:
  TMonitorRecording(const TPulseAudioServer& server, const std::filesystem::path& file) : File_(file) {
    Pid_ =
        StartProcess("/usr/bin/parec",
                     {"--server=" + server.Server(), std::string("--device=") + TPulseAudioServer::kSink + ".monitor",
                      "--format=s16le", "--rate=44100", "--channels=2", "--raw", file.string()},
                     std::nullopt, true);
  }
  TMonitorRecording(const TMonitorRecording&) = delete;
  TMonitorRecording& operator=(const TMonitorRecording&) = delete;
  ~TMonitorRecording() { Stop(); }

  // Bytes recorded so far.
  uint64_t Bytes() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(File_, error);
    return error ? 0 : size;
  }
  // Waits until that many more seconds of the monitor are recorded.
  bool WaitForMoreSeconds(double seconds) {
    const uint64_t target = Bytes() + static_cast<uint64_t>(seconds * 44100) * 4;
    return WaitUntil([&] { return Bytes() >= target; }, 30000);
  }
  void Stop() { EndChild(Pid_, SIGINT); }

 private:
  std::filesystem::path File_;
  pid_t Pid_ = 0;
};

// Busy programs at the normal priority, each a shell spinning for ever.
class TBusyPrograms {
 public:
  explicit TBusyPrograms(int count) {
    for (int i = 0; i < count; ++i) {
      Pids_.push_back(StartProcess("/bin/sh", {"-c", "while :; do :; done"}, std::nullopt, true));
    }
  }
  TBusyPrograms(const TBusyPrograms&) = delete;
  TBusyPrograms& operator=(const TBusyPrograms&) = delete;
  ~TBusyPrograms() {
    for (pid_t& pid : Pids_) EndChild(pid, SIGKILL);
  }
  // Three a core: every core's run queue several deep.
  static int ThreeACore() { return 3 * static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN))); }

 private:
  std::vector<pid_t> Pids_;
};

}  // namespace yoxa::test
