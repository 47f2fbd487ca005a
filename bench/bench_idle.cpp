// The client left alone, beside a bare toolkit window with one scrolling
// label, in one run under a private X server (with openbox and a tray host
// where they are installed), against the stand-in: the client logged in on
// its home page, then minimised, then hidden in the tray; for each, the share
// of a core and the wake-ups a second (voluntary and involuntary context
// switches of all threads) of the client process, of the client with its web
// engine processes, and of the bare window. Then the time from the session's
// end (SIGTERM) to the client's exit while a song plays.
//   bench_idle [--seconds N] [--settle N]   (defaults 20 and 10: the span of
//   each measurement, and the wait after each change before it)
//   bench_idle --detail   (also the client's five threads that woke most)
//   bench_idle --trace FILE   (the client runs under strace -f -tt into FILE,
//   to see what its end waits for; its figures then include strace's)
//   bench_idle --stage DIR   (the client of another build's staged install,
//   to compare before and after a change; default this build's)
//   bench_idle --bare-label   (the bare window alone)
//   bench_idle --shot FILE   (a picture of the screen once the client shows
//   its home page, to look at the bottom bar's scrolling lines)
//   bench_idle --ends N [--end signal|caption]   (only the client's end, in N
//   runs of the client, each while a song plays: the session's end (SIGTERM),
//   or the main window closed through the window manager with no tray host,
//   which ends the session as the tray's close item does; the time from that
//   to the windows' disappearance and to the exit, least, median and most)
#include <QApplication>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ClientBenchSupport.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "shell/controls/ScrollLabel.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;
using TClock = std::chrono::steady_clock;

// The command line's choices.
struct TOptions {
  int Seconds = 20;
  int SettleSeconds = 10;
  bool Detail = false;
  std::string TraceFile;
  std::string ShotFile;
  int Ends = 0;
  std::string End = "signal";
  std::filesystem::path StageDir = std::filesystem::path(YOXA_BINARY_DIR) / "stage";
} Options;
constexpr const char* kMainWindowTitle = "韦墨音乐软件";
constexpr const char* kPlayerWindowTitle = "YoXa播放器";

// What a set of processes has used so far: processor ticks and, per thread,
// context switches.
struct TUse {
  std::map<pid_t, long long> Ticks;
  std::map<pid_t, long long> Switches;  // by thread id
  std::map<pid_t, std::string> Names;   // by thread id
};

long long TicksOf(pid_t pid) {
  const std::string stat = TryReadWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::atoll(field.c_str());
    if (index == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

pid_t ParentOf(pid_t pid) {
  const std::string stat = TryReadWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  fields >> state >> parent;
  return parent;
}

bool IsNumber(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The process and all its descendants.
std::vector<pid_t> Tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (IsNumber(name)) parents[std::stoi(name)] = ParentOf(std::stoi(name));
  }
  std::vector<pid_t> tree{root};
  for (size_t at = 0; at < tree.size(); ++at) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[at]) tree.push_back(pid);
    }
  }
  return tree;
}

TUse UseOf(const std::vector<pid_t>& pids) {
  TUse use;
  for (const pid_t pid : pids) {
    const long long ticks = TicksOf(pid);
    if (ticks < 0) continue;
    use.Ticks[pid] = ticks;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
      std::ifstream status(task.path() / "status");
      long long switches = 0;
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
          switches += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
      }
      const pid_t tid = std::stoi(task.path().filename().string());
      use.Switches[tid] = switches;
      std::string name = TryReadWholeFile(task.path() / "comm").value_or("?");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      use.Names[tid] = name;
    }
  }
  return use;
}

struct TCost {
  double CorePercent = 0;
  double WakeUpsPerSecond = 0;
  // The threads that woke most, "name: wake-ups a second".
  std::vector<std::string> Busiest;
};

// Processes and threads that ended meanwhile are left out; new ones count
// from their start.
TCost CostBetween(const TUse& before, const TUse& after, double seconds) {
  const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
  long long ticks = 0, switches = 0;
  for (const auto& [pid, now] : after.Ticks) {
    const auto was = before.Ticks.find(pid);
    ticks += now - (was == before.Ticks.end() ? 0 : was->second);
  }
  std::vector<std::pair<long long, std::string>> threads;
  for (const auto& [tid, now] : after.Switches) {
    const auto was = before.Switches.find(tid);
    const long long woke = now - (was == before.Switches.end() ? 0 : was->second);
    switches += woke;
    threads.emplace_back(woke, after.Names.at(tid) + " (" + std::to_string(tid) + ")");
  }
  std::sort(threads.rbegin(), threads.rend());
  TCost cost{
      100.0 * static_cast<double>(ticks) / ticksPerSecond / seconds, static_cast<double>(switches) / seconds, {}};
  for (size_t i = 0; i < threads.size() && i < 5; ++i) {
    char line[160];
    std::snprintf(line, sizeof(line), "%s: %.1f", threads[i].second.c_str(),
                  static_cast<double>(threads[i].first) / seconds);
    cost.Busiest.push_back(line);
  }
  return cost;
}

std::string LoadAverage() {
  std::string load = TryReadWholeFile("/proc/loadavg").value_or("?");
  return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

// Runs a command line through the shell; what it printed, without the last
// line end.
std::string Output(const std::string& commandLine) {
  std::string out;
  if (FILE* pipe = ::popen(commandLine.c_str(), "r")) {
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

template <class F>
bool Wait(F done, int limitMs) {
  return bench::WaitUntil(done, limitMs, std::chrono::milliseconds(50));
}

int RunBareLabel(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(600, 40);
  auto* label = new TScrollLabel(&window);
  label->setGeometry(0, 10, 600, 20);
  label->SetScrollStyle(TScrollStyle::ssHorizontal);
  label->Items().Add(Utf8ToGbk("一行滚动的新闻 a scrolling news line"));
  window.show();
  return application.exec();
}

// A client started under the private X server, logged in, its main window found.
struct TClientRun {
  pid_t Client = -1;
  std::string Window;
};

std::optional<TClientRun> StartLoggedInClient(const fs::path& stage, const fs::path& log) {
  TClientRun run;
  run.Client =
      Options.TraceFile.empty()
          ? StartProcess("/bin/sh", {"-c", "exec \"$0\" >\"$1\" 2>&1", (stage / "bin/YoXaLive").string(), log.string()})
          : StartProcess("/bin/sh", {"-c", "exec strace -f -tt -o \"$2\" \"$0\" >\"$1\" 2>&1",
                                     (stage / "bin/YoXaLive").string(), log.string(), Options.TraceFile});
  if (!Wait([&] { return TryReadWholeFile(log).value_or("").find("YoXaLive: logged in") != std::string::npos; },
            60000)) {
    std::fprintf(stderr, "bench_idle: the client did not log in:\n%s\n", TryReadWholeFile(log).value_or("").c_str());
    ::kill(run.Client, SIGKILL);
    WaitProcess(run.Client, 10000);
    return std::nullopt;
  }
  Wait(
      [&] {
        run.Window = Output(std::string("xdotool search --onlyvisible --name '^") + kMainWindowTitle +
                            "$' 2>/dev/null | head -n 1");
        return !run.Window.empty();
      },
      30000);
  return run;
}

// Seconds from the end's start to the windows' disappearance and to the exit;
// negative: not seen within 30 s.
struct TEndTimes {
  double WindowsGone = -1;
  double Exited = -1;
};

// Plays the program whose song the stand-in serves, lets it play, then ends
// the client as end says ("signal" or "caption").
TEndTimes EndWithASongPlaying(const TClientRun& run, const fs::path& stage, const std::string& end) {
  WaitProcess(StartProcess(stage / "bin/YoXaLive", {"yoxa:2x1105"}), 30000);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // Under strace the client is strace's child.
  pid_t ending = run.Client;
  for (const pid_t pid : Tree(run.Client)) {
    if (pid != run.Client && TryReadWholeFile("/proc/" + std::to_string(pid) + "/comm").value_or("") == "YoXaLive\n") {
      ending = pid;
      break;
    }
  }
  const std::string shownWindows = std::string("xdotool search --onlyvisible --name '^(") + kMainWindowTitle + "|" +
                                   kPlayerWindowTitle + ")$' 2>/dev/null";
  const auto start = TClock::now();
  if (end == "caption") {
    Output("wmctrl -i -c " + run.Window + " 2>/dev/null");
  } else {
    ::kill(ending, SIGTERM);
  }
  const auto since = [&] { return std::chrono::duration<double>(TClock::now() - start).count(); };
  TEndTimes times;
  while (since() < 30 && times.Exited < 0) {
    if (times.WindowsGone < 0 && Output(shownWindows).empty()) times.WindowsGone = since();
    if (WaitProcess(run.Client, 10).has_value()) times.Exited = since();
  }
  if (times.Exited < 0) {
    ::kill(run.Client, SIGKILL);
    WaitProcess(run.Client, 10000);
  }
  if (times.WindowsGone < 0 && times.Exited >= 0) times.WindowsGone = times.Exited;
  return times;
}

// "least / median / most" of the figures, in seconds.
std::string Spread(std::vector<double> figures) {
  if (figures.empty()) return "none";
  std::sort(figures.begin(), figures.end());
  const size_t n = figures.size();
  const double median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
  char text[96];
  std::snprintf(text, sizeof(text), "%.2f / %.2f / %.2f s", figures.front(), median, figures.back());
  return text;
}

struct TPhase {
  std::string Name;
  TCost Client, ClientTree, Bare;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--bare-label") return RunBareLabel(argc, argv);
    if (arg == "--detail") Options.Detail = true;
    if (arg == "--seconds" && i + 1 < argc) Options.Seconds = std::max(1, std::atoi(argv[++i]));
    if (arg == "--settle" && i + 1 < argc) Options.SettleSeconds = std::max(0, std::atoi(argv[++i]));
    if (arg == "--trace" && i + 1 < argc) Options.TraceFile = argv[++i];
    if (arg == "--shot" && i + 1 < argc) Options.ShotFile = argv[++i];
    if (arg == "--stage" && i + 1 < argc) Options.StageDir = argv[++i];
    if (arg == "--ends" && i + 1 < argc) Options.Ends = std::max(1, std::atoi(argv[++i]));
    if (arg == "--end" && i + 1 < argc) Options.End = argv[++i];
  }
  if (Options.End != "signal" && Options.End != "caption") {
    std::fprintf(stderr, "bench_idle: --end is signal or caption, not %s\n", Options.End.c_str());
    return 2;
  }
  if (!fs::exists("/usr/bin/Xvfb")) {
    std::fprintf(stderr, "bench_idle: Xvfb (xvfb, scripts/setup) is the private X server\n");
    return 1;
  }
  const fs::path root = MakePrivateTempFolder("yoxa-bench-idle-");
  const fs::path install = root / "install";
  const fs::path stage = Options.StageDir;
  bench::MakeClientHome(root, stage, {"cache", "logs"});
  // The stand-in's song servers serve the songs the build made.
  fs::create_directory_symlink(stage / "standin", install / "standin");
  for (const char* library : {"libmpegdll.so", "libmpegdll1.so"}) {
    fs::create_symlink(stage / "bin" / library, install / "bin" / library);
  }
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto server = bench::StartTrialStandin(root);

  std::vector<pid_t> helpers;
  const fs::path displayFile = root / "logs/display";
  const pid_t xserver = StartProcess(
      "/bin/sh",
      {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>\"$0\" 2>/dev/null", displayFile.string()});
  if (!Wait([&] { return TryReadWholeFile(displayFile).value_or("").find('\n') != std::string::npos; }, 30000)) {
    std::fprintf(stderr, "bench_idle: the X server did not start\n");
    return 1;
  }
  const std::string display = ":" + Output("cat '" + displayFile.string() + "'");
  setenv("DISPLAY", display.c_str(), 1);
  const auto startQuiet = [&](const std::string& program, std::vector<std::string> args) {
    if (!fs::exists(program)) return false;
    args.insert(args.begin(), {"-c", "exec \"$@\" >/dev/null 2>&1", "sh", program});
    helpers.push_back(StartProcess("/bin/sh", args));
    return true;
  };
  const bool withManager = startQuiet("/usr/bin/openbox", {"--sm-disable"});
  // Without a tray host the main window's close ends the session.
  const bool withTray =
      Options.End != "caption" &&
      startQuiet("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
  if (withTray) {
    Wait([&] { return !Output("xdotool search --class trayer 2>/dev/null").empty(); }, 30000);
  }

  const fs::path log = root / "logs/client.log";
  const auto stopHelpers = [&] {
    for (const pid_t helper : helpers) ::kill(helper, SIGTERM);
    for (const pid_t helper : helpers) WaitProcess(helper, 10000);
    ::kill(xserver, SIGTERM);
    WaitProcess(xserver, 10000);
    server->Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  };
  if (Options.Ends > 0) {
    std::vector<double> gone, exited;
    std::printf("bench_idle: the client's end by %s, a song playing; window manager %s, tray %s\n",
                Options.End == "caption" ? "the main window's close" : "the session's end (SIGTERM)",
                withManager ? "openbox" : "none", withTray ? "trayer" : "none");
    for (int run = 0; run < Options.Ends; ++run) {
      const auto client = StartLoggedInClient(stage, log);
      if (!client) break;
      const std::string load = LoadAverage();
      const TEndTimes times = EndWithASongPlaying(*client, stage, Options.End);
      std::printf("run %d: windows gone %.2f s, exit %.2f s (load %s)\n", run + 1, times.WindowsGone, times.Exited,
                  load.c_str());
      if (times.WindowsGone >= 0) gone.push_back(times.WindowsGone);
      if (times.Exited >= 0) exited.push_back(times.Exited);
    }
    std::printf("windows gone: %s; exit: %s (least / median / most); load after %s\n", Spread(gone).c_str(),
                Spread(exited).c_str(), LoadAverage().c_str());
    stopHelpers();
    return 0;
  }
  // The bare window shows while the client starts, as it did beside it.
  const pid_t bare = StartProcess(fs::read_symlink("/proc/self/exe"), {"--bare-label"});
  const auto started = StartLoggedInClient(stage, log);
  if (!started) {
    ::kill(bare, SIGTERM);
    WaitProcess(bare, 10000);
    stopHelpers();
    return 1;
  }
  const pid_t client = started->Client;
  const std::string window = started->Window;

  if (!Options.ShotFile.empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(Options.SettleSeconds));
    WaitProcess(StartProcess("/usr/bin/import", {"-window", "root", Options.ShotFile}), 30000);
  }
  std::vector<TPhase> phases;
  const auto measure = [&](const std::string& name) {
    std::this_thread::sleep_for(std::chrono::seconds(Options.SettleSeconds));
    const std::vector<pid_t> tree = Tree(client);
    const TUse clientBefore = UseOf({client}), treeBefore = UseOf(tree), bareBefore = UseOf({bare});
    const auto start = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(Options.Seconds));
    const double span = std::chrono::duration<double>(TClock::now() - start).count();
    phases.push_back({name, CostBetween(clientBefore, UseOf({client}), span),
                      CostBetween(treeBefore, UseOf(Tree(client)), span),
                      CostBetween(bareBefore, UseOf({bare}), span)});
  };
  std::printf("bench_idle: %d s each, after %d s; window manager %s, tray %s; load before %s\n", Options.Seconds,
              Options.SettleSeconds, withManager ? "openbox" : "none", withTray ? "trayer" : "none",
              LoadAverage().c_str());
  measure("logged in, home page shown");
  if (withManager && !window.empty()) {
    Output("xdotool windowminimize " + window);
    measure("minimised");
    Output("wmctrl -i -a " + window + " 2>/dev/null");
  }
  if (withTray && withManager && !window.empty()) {
    // The window manager's close hides the main window into the tray.
    Output("wmctrl -i -c " + window + " 2>/dev/null");
    measure("in the tray");
  }
  const std::string loadAfter = LoadAverage();

  std::printf("%-28s %22s %26s %22s\n", "", "client process", "client + web engine", "bare label window");
  std::printf("%-28s %10s %11s %12s %13s %10s %11s\n", "", "% of core", "wake-ups/s", "% of core", "wake-ups/s",
              "% of core", "wake-ups/s");
  for (const TPhase& phase : phases) {
    std::printf("%-28s %10.2f %11.1f %12.2f %13.1f %10.2f %11.1f\n", phase.Name.c_str(), phase.Client.CorePercent,
                phase.Client.WakeUpsPerSecond, phase.ClientTree.CorePercent, phase.ClientTree.WakeUpsPerSecond,
                phase.Bare.CorePercent, phase.Bare.WakeUpsPerSecond);
    if (!Options.Detail) continue;
    for (const std::string& thread : phase.Client.Busiest) std::printf("    %s\n", thread.c_str());
  }
  std::printf("targets: shown at most 2 %% and 100 wake-ups/s; minimised or in the tray at most 0.5 %%\n");
  std::printf("load after %s\n", loadAfter.c_str());

  // The session's end while a song plays: SIGTERM to the exit.
  const TEndTimes times = EndWithASongPlaying(*started, stage, "signal");
  if (times.Exited >= 0) {
    std::printf("session's end to exit, a song playing: %.2f s\n", times.Exited);
  } else {
    std::printf("session's end to exit, a song playing: still running after 30 s\n");
  }
  ::kill(bare, SIGTERM);
  WaitProcess(bare, 10000);
  stopHelpers();
  return 0;
}
