// The client's start beside the system's own tools, in one run:
// - a second copy's hand-over to the running copy: from its exec to its exit,
//   and to the running copy's receipt of the command (its relay's log line),
//   beside /bin/true spawned the same way;
// - the /proc walk that finds the client processes to end, beside
//   "pgrep -u UID -x YoXaLive" over the same processes.
//   bench_start [--runs N] [--processes N]   (defaults 40 and 50)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/ClientBenchSupport.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "service/session/WindowCommands.h"
#include "shell/app/KillYoXa.h"
#include "tools/standin/Login.h"
#include "tools/standin/Standin.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;
using TClock = std::chrono::steady_clock;

int Runs = 40;
int Processes = 50;

double Ms(TClock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

void PrintFigures(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double share) { return values[std::min(values.size() - 1, size_t(share * values.size()))]; };
  std::printf("%-44s median %8.2f ms   p90 %8.2f ms   min %8.2f ms   (%zu runs)\n", what, at(0.5), at(0.9),
              values.front(), values.size());
}

size_t CountLines(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

template <class F>
bool Wait(F done, int limitMs) {
  return bench::WaitUntil(done, limitMs, std::chrono::microseconds(200));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--runs") Runs = std::max(1, std::atoi(argv[i + 1]));
    if (arg == "--processes") Processes = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path root = MakePrivateTempFolder("yoxa-bench-start-");
  const fs::path install = root / "install";
  const fs::path stage = fs::path(YOXA_BINARY_DIR) / "stage";
  const fs::path client = stage / "bin/YoXaLive";
  bench::MakeClientHome(root, stage);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const auto server = bench::StartTrialStandin(root);

  // The running copy, logged in, its output in a file.
  const fs::path log = root / "first.log";
  const pid_t first = StartProcess("/bin/sh", {"-c", "exec \"$0\" >\"$1\" 2>&1", client.string(), log.string()});
  if (!Wait([&] { return TryReadWholeFile(log).value_or("").find("YoXaLive: logged in") != std::string::npos; },
            60000)) {
    std::fprintf(stderr, "bench_start: the first copy did not log in:\n%s\n",
                 TryReadWholeFile(log).value_or("").c_str());
    ::kill(first, SIGKILL);
    return 1;
  }

  std::vector<double> trueSpawn, handOverExit, handOverReceipt;
  for (int run = 0; run < Runs; ++run) {
    auto start = TClock::now();
    WaitProcess(StartProcess("/bin/true", {}), 10000);
    trueSpawn.push_back(Ms(TClock::now() - start));

    const std::string took = "relay: took command";
    const size_t before = CountLines(TryReadWholeFile(log).value_or(""), took);
    start = TClock::now();
    const pid_t copy = StartProcess(client, {"yoxa:3x" + std::to_string(1000 + run)});
    double receipt = -1;
    // The receipt is looked for while the copy runs; the copy waits for its
    // acknowledgement, so it is seen by the time the copy ends at the latest.
    while (!WaitProcess(copy, 0)) {
      if (receipt < 0 && CountLines(TryReadWholeFile(log).value_or(""), took) > before) {
        receipt = Ms(TClock::now() - start);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double exited = Ms(TClock::now() - start);
    if (receipt < 0) {
      Wait([&] { return CountLines(TryReadWholeFile(log).value_or(""), took) > before; }, 10000);
      receipt = Ms(TClock::now() - start);
    }
    handOverExit.push_back(exited);
    handOverReceipt.push_back(receipt);
  }
  ::kill(first, SIGTERM);
  WaitProcess(first, 30000);
  server->Stop();

  std::printf("hand-over of a second copy (%d runs)\n", Runs);
  PrintFigures("/bin/true, spawn to exit", trueSpawn);
  PrintFigures("second YoXaLive, exec to exit", handOverExit);
  PrintFigures("second YoXaLive, exec to the first's receipt", handOverReceipt);

  // Processes named as the client: copies of sleep under that name.
  const fs::path named = root / "YoXaLive";
  fs::copy_file("/bin/sleep", named);
  std::vector<pid_t> sleepers;
  for (int i = 0; i < Processes; ++i) sleepers.push_back(StartProcess(named, {"600"}));
  Wait([&] { return ListClientProcesses("/proc", ::getuid()).size() >= sleepers.size(); }, 10000);
  std::vector<double> walk, pgrep;
  size_t found = 0;
  const std::string uid = std::to_string(::getuid());
  // pgrep's list of ids goes nowhere; the figures stay readable.
  std::fflush(stdout);
  const int savedOut = ::dup(1);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(devNull, 1);
  for (int run = 0; run < Runs; ++run) {
    auto start = TClock::now();
    found = ListClientProcesses("/proc", ::getuid()).size();
    walk.push_back(Ms(TClock::now() - start));
    start = TClock::now();
    WaitProcess(StartProcess("/usr/bin/pgrep", {"-u", uid, "-x", "YoXaLive"}), 10000);
    pgrep.push_back(Ms(TClock::now() - start));
  }
  ::dup2(savedOut, 1);
  ::close(savedOut);
  ::close(devNull);
  for (const pid_t pid : sleepers) ::kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) WaitProcess(pid, 10000);
  std::printf("finding %zu client processes among the system's\n", found);
  PrintFigures("/proc walk (ListClientProcesses)", walk);
  PrintFigures("pgrep -u UID -x YoXaLive, spawn to exit", pgrep);

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
