// The segmented download of Updrift against the stand-in on loopback, with a
// server throttled per connection, beside curl (one connection) and
// "aria2c -x10 -s10" on the same server in the same run (median of three
// each); then the real Updrift process: its peak resident memory (the whole
// process, from the kernel's account at its end) for programs of several
// sizes, and the time of a run that resumes a download killed half way.
//   bench_updrift [--megabytes N] [--throttle MBPS] [--programs A,B,...]
// Units: MB = 10^6 bytes, MiB = 2^20 bytes; MB/s is 10^6 bytes per second.
// Defaults: a 200 MB resource, 20 MB/s per connection, programs of 50 MB,
// 200 MB, 300 MiB and 800 MB.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tools/standin/Mirror.h"
#include "tools/standin/Standin.h"
#include "updater/MainUnit.h"
#include "updater/MulThreadGetUnit.h"
#include "updater/PackageCheck.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;

constexpr double kMB = 1e6;
constexpr double kMiB = 1024.0 * 1024.0;

int64_t Megabytes = 200;
int64_t ThrottleMBps = 20;
std::vector<int64_t> ProgramBytes = {50'000'000, 200'000'000, 300 * (int64_t{1} << 20), 800'000'000};

struct TBench {
  fs::path Folder = MakePrivateTempFolder("bench-updrift-");
  std::unique_ptr<standin::TStandin> Standin;
  TBench() {
    setenv("no_proxy", "127.0.0.1,localhost,.localhost", 1);
    standin::TStandinOptions options;
    options.StateDir = Folder / "state";
    options.WithHttps = false;
    Standin = std::make_unique<standin::TStandin>(options);
    Standin->Start();
    auto& mirror = Mirror();
    std::lock_guard<std::mutex> lock(mirror.Mutex);
    for (auto& each : mirror.Mirrors) each = standin::TMirrorBehaviour{};
  }
  ~TBench() {
    Standin->Stop();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  standin::TMirrorState& Mirror() { return Standin->State<standin::TMirrorState>("mirror"); }
  void Throttle(int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(Mirror().Mutex);
    Mirror().Faults.ThrottleBytesPerSecond = bytesPerSecond;
  }
  std::string Url() const {
    return Standin->BaseUrl("update") + "/netinstall/gen/" + std::to_string(Megabytes * 1'000'000);
  }
};

TBench* Bench = nullptr;
// Seconds of each download run, by what ran, for the comparison at the end.
std::map<std::string, std::vector<double>> DownloadTimes;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a program to its end: its exit code and its peak resident memory in
// bytes, the kernel's high-water mark of the program's own address space
// (VmHWM), read every few milliseconds while it runs (a mark only grows, so
// the last reading before the end is the peak). Not wait4's ru_maxrss: that
// also counts the copy of this benchmark's memory the child had before its
// exec, which is most of a gigabyte here. The sibling updater it starts is
// another process and not counted.
// Its CPU seconds (user and system) come from the kernel's account of the
// ended child.
struct TMeasuredRun {
  int Code = -1;
  double Peak = 0;
  double CpuSeconds = 0;
};
TMeasuredRun RunMeasuredWithCpu(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = StartProcess(program, args);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  TMeasuredRun run;
  for (;;) {
    if (const auto text = TryReadWholeFile(status)) {
      const size_t at = text->find("VmHWM:");
      if (at != std::string::npos) run.Peak = std::max(run.Peak, std::atof(text->c_str() + at + 6) * 1024.0);
    }
    int wstatus = 0;
    rusage usage{};
    const pid_t ended = ::wait4(pid, &wstatus, WNOHANG, &usage);
    if (ended == pid) {
      run.Code = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      run.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      return run;
    }
    if (ended < 0 && errno != EINTR) return run;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::pair<int, double> RunMeasured(const std::string& program, const std::vector<std::string>& args = {}) {
  const TMeasuredRun run = RunMeasuredWithCpu(program, args);
  return {run.Code, run.Peak};
}

// CPU seconds and peak memory of each download run in a process of its own.
std::map<std::string, std::vector<double>> DownloadCpu;
std::map<std::string, std::vector<double>> DownloadPeak;

void ReportSpeed(benchmark::State& state, const std::string& what, double seconds, double bytes) {
  DownloadTimes[what].push_back(seconds);
  state.SetIterationTime(seconds);
  state.counters["MB/s"] = bytes / kMB / seconds;
}

void ReportProcess(benchmark::State& state, const std::string& what, const TMeasuredRun& run) {
  DownloadCpu[what].push_back(run.CpuSeconds);
  DownloadPeak[what].push_back(run.Peak);
  state.counters["cpu_s"] = run.CpuSeconds;
  state.counters["peak_RSS_MB"] = run.Peak / kMB;
}

// The getter alone in a process of its own, as aria2c runs: this program
// again with --fetch, so that its CPU time and memory are the download's only
// (the stand-in serves from this process).
void BM_TMulThreadFileGetProcess(benchmark::State& state) {
  Bench->Throttle(ThrottleMBps * 1'000'000);
  for (auto _ : state) {
    const fs::path target = Bench->Folder / "process.bin";
    const auto t0 = std::chrono::steady_clock::now();
    const TMeasuredRun run = RunMeasuredWithCpu(
        "/proc/self/exe", {"--fetch", Bench->Url(), target.string(), std::to_string(state.range(0))});
    if (run.Code != 0) {
      state.SkipWithError("the getter's process failed");
      return;
    }
    const std::string what = "process-" + std::to_string(state.range(0));
    ReportSpeed(state, what, Seconds(t0), static_cast<double>(Megabytes) * kMB);
    ReportProcess(state, what, run);
    fs::remove(target);
  }
}

void BM_TMulThreadFileGet(benchmark::State& state) {
  Bench->Throttle(ThrottleMBps * 1'000'000);
  for (auto _ : state) {
    const fs::path target = Bench->Folder / "segments.bin";
    TMulThreadFileGet getter;
    const auto t0 = std::chrono::steady_clock::now();
    if (!getter.GetFile(Bench->Url(), target, static_cast<int>(state.range(0)))) {
      state.SkipWithError(getter.LastError().c_str());
      return;
    }
    ReportSpeed(state, "segments-" + std::to_string(state.range(0)), Seconds(t0), static_cast<double>(Megabytes) * kMB);
    fs::remove(target);
  }
}

void BM_Curl(benchmark::State& state) {
  Bench->Throttle(ThrottleMBps * 1'000'000);
  for (auto _ : state) {
    const fs::path target = Bench->Folder / "curl.bin";
    const auto t0 = std::chrono::steady_clock::now();
    if (RunMeasured("/usr/bin/curl", {"-s", "-o", target.string(), Bench->Url()}).first != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    ReportSpeed(state, "curl", Seconds(t0), static_cast<double>(Megabytes) * kMB);
    fs::remove(target);
  }
}

void BM_Aria2(benchmark::State& state) {
  Bench->Throttle(ThrottleMBps * 1'000'000);
  for (auto _ : state) {
    const fs::path folder = Bench->Folder / "aria2";
    fs::create_directories(folder);
    const auto t0 = std::chrono::steady_clock::now();
    const TMeasuredRun run = RunMeasuredWithCpu(
        "/usr/bin/aria2c", {"-q", "-x", "10", "-s", "10", "--allow-overwrite=true", "--file-allocation=none", "-d",
                            folder.string(), "-o", "aria2.bin", Bench->Url()});
    if (run.Code != 0) {
      state.SkipWithError("aria2c failed (is the aria2 package installed?)");
      return;
    }
    ReportSpeed(state, "aria2c", Seconds(t0), static_cast<double>(Megabytes) * kMB);
    ReportProcess(state, "aria2c", run);
    fs::remove_all(folder);
  }
}

fs::path UpdriftProgram() { return fs::path(YOXA_BINARY_DIR) / "stage/bin/Updrift"; }

// A fresh install tree for the real Updrift.
struct TUpdriftInstall {
  fs::path Root = Bench->Folder / "install-root";
  fs::path Install = Root / "install";
  TUpdriftInstall() {
    fs::remove_all(Root);
    for (const char* folder : {"install/bin", "install/Down", "config", "runtime", "tmp"}) {
      fs::create_directories(Root / folder);
    }
    fs::permissions(Root / "runtime", fs::perms::owner_all);
    setenv("YOXA_REGISTRY_FILE", (Root / "registry.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root / "runtime").c_str(), 1);
    setenv("TMPDIR", (Root / "tmp").c_str(), 1);
    TRegistry(Root / "registry.ini").WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", Install.string() + "/");
    WriteFileAtomically(Install / "bin/Updrift.ini",
                        "[Updrift]\nUpdateServerHost=127.0.0.1:" + std::to_string(Bench->Standin->Port("update")) +
                            "\nMainWebHost=127.0.0.1:" + std::to_string(Bench->Standin->Port("web")) +
                            "\nPublisherKey=" + Bench->Mirror().PublicKeyHex + "\n");
  }
  ~TUpdriftInstall() {
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }
};

// Publishes a program of this many bytes: a shell script padded with blocks
// of noise and of repeated text, so it packs to about half (a program
// compresses, but not to nothing) and packs quickly.
void PublishProgram(int64_t bytes) {
  static int64_t published = -1;
  if (published == bytes) return;
  std::string program = "#!/bin/sh\nexit 0\n";
  const size_t head = program.size();
  program.resize(static_cast<size_t>(bytes));
  constexpr size_t kBlock = 32 * 1024;
  const std::string text = "# padding of the sibling updater of the benchmark\n";
  std::mt19937_64 random(1);
  for (size_t at = head; at < program.size(); at += 2 * kBlock) {
    for (size_t i = at; i < std::min(at + kBlock, program.size()); i += 8) {
      const uint64_t value = random();
      std::memcpy(program.data() + i, &value, std::min<size_t>(8, program.size() - i));
    }
    for (size_t i = at + kBlock; i < std::min(at + 2 * kBlock, program.size()); ++i) {
      program[i] = text[(i - at) % text.size()];
    }
  }
  Bench->Mirror().SetProgram(program);
  published = bytes;
}

int64_t PackedBytes() {
  std::lock_guard<std::mutex> lock(Bench->Mirror().Mutex);
  return static_cast<int64_t>(Bench->Mirror().Resources.at("TideWell.z")->size());
}

void BM_UpdriftProcess(benchmark::State& state) {
  const int64_t bytes = state.range(0);
  PublishProgram(bytes);
  Bench->Throttle(0);
  for (auto _ : state) {
    TUpdriftInstall install;
    const auto t0 = std::chrono::steady_clock::now();
    const auto [code, peak] = RunMeasured(UpdriftProgram().string());
    const double seconds = Seconds(t0);
    std::error_code error;
    if (code != 0 || fs::file_size(install.Install / "bin/TideWell", error) != static_cast<uintmax_t>(bytes)) {
      state.SkipWithError("Updrift did not put the program in place");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["program_MB"] = static_cast<double>(bytes) / kMB;
    state.counters["packed_MB"] = static_cast<double>(PackedBytes()) / kMB;
    state.counters["peak_RSS_MB"] = peak / kMB;
    state.counters["peak_RSS_MiB"] = peak / kMiB;
  }
}

void BM_UpdriftResumeAfterKill(benchmark::State& state) {
  PublishProgram(Megabytes * 1'000'000);
  Bench->Throttle(ThrottleMBps * 1'000'000);
  for (auto _ : state) {
    TUpdriftInstall install;
    const fs::path pairs = install.Install / "bin/.TideWell.download.fg";
    const int64_t packedSize = PackedBytes();
    const pid_t first = StartProcess(UpdriftProgram(), {});
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto bytes = TryReadWholeFile(pairs);
      if (!bytes) continue;
      try {
        int64_t left = 0;
        for (const TResumePair& pair : ParseResumePairs(*bytes, packedSize)) left += pair.RangeEnd - pair.Committed + 1;
        if (left <= packedSize / 2) break;
      } catch (...) {
        // A resume file caught half written: the next look reads it whole.
      }
    }
    ::kill(first, SIGKILL);
    WaitProcess(first, -1);
    Bench->Throttle(0);
    const auto t0 = std::chrono::steady_clock::now();
    const auto [code, peak] = RunMeasured(UpdriftProgram().string());
    const double seconds = Seconds(t0);
    Bench->Throttle(ThrottleMBps * 1'000'000);
    if (code != 0 || !fs::exists(install.Install / "bin/TideWell")) {
      state.SkipWithError("the resumed run did not put the program in place");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["resume_s"] = seconds;
    state.counters["peak_RSS_MB"] = peak / kMB;
  }
}

// A size in megabytes given on the command line, as bytes. The download
// refuses a resource beyond kDefaultMaxDownloadBytes, so a larger size (bytes
// given where megabytes are asked, say) would only fail after minutes or end
// the benchmark for want of memory: it is refused here, before anything runs.
int64_t MegabytesArgument(const std::string& option, const std::string& text) {
  const double most = static_cast<double>(kDefaultMaxDownloadBytes) / kMB;
  char* end = nullptr;
  errno = 0;
  const double megabytes = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !(megabytes > 0) || megabytes > most) {
    std::fprintf(stderr,
                 "bench_updrift: %s takes sizes in megabytes (MB = 10^6 bytes) above 0 and at most %.0f "
                 "(the largest download Updrift takes); '%s' is not one\n",
                 option.c_str(), most, text.c_str());
    std::exit(2);
  }
  return static_cast<int64_t>(megabytes * kMB);
}

std::vector<int64_t> ParseSizes(const std::string& text) {
  std::vector<int64_t> sizes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    sizes.push_back(MegabytesArgument("--programs", item));
  }
  if (sizes.empty()) MegabytesArgument("--programs", "");
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--fetch") {
    TMulThreadFileGet getter;
    const bool fetched = getter.GetFile(argv[2], argv[3], std::atoi(argv[4]));
    if (!fetched) std::fprintf(stderr, "bench_updrift --fetch: %s\n", getter.LastError().c_str());
    return fetched ? 0 : 1;
  }
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--megabytes" && i + 1 < argc) {
      Megabytes = std::max<int64_t>(1, MegabytesArgument(arg, argv[++i]) / 1'000'000);
    } else if (arg == "--throttle" && i + 1 < argc) {
      ThrottleMBps = std::atoll(argv[++i]);
    } else if (arg == "--programs" && i + 1 < argc) {
      ProgramBytes = ParseSizes(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  std::printf("resource %lld MB (%.1f MiB), %lld MB/s per connection; MB = 10^6 bytes, MiB = 2^20 bytes\n",
              static_cast<long long>(Megabytes), static_cast<double>(Megabytes) * kMB / kMiB,
              static_cast<long long>(ThrottleMBps));
  TBench bench;
  Bench = &bench;
  const auto median = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kSecond);
  };
  median(benchmark::RegisterBenchmark("download/TMulThreadFileGet-10-segments", BM_TMulThreadFileGet)->Arg(10));
  median(benchmark::RegisterBenchmark("download/aria2c-x10-s10", BM_Aria2));
  median(benchmark::RegisterBenchmark("download/TMulThreadFileGet-process-10-segments", BM_TMulThreadFileGetProcess)
             ->Arg(10));
  median(benchmark::RegisterBenchmark("download/TMulThreadFileGet-2-segments", BM_TMulThreadFileGet)->Arg(2));
  benchmark::RegisterBenchmark("download/curl-one-connection", BM_Curl)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  auto* process = benchmark::RegisterBenchmark("Updrift/process/program-bytes", BM_UpdriftProcess);
  for (const int64_t bytes : ProgramBytes) process->Arg(bytes);
  process->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("Updrift/resume-after-kill-at-half", BM_UpdriftResumeAfterKill)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double ours = Median(DownloadTimes["segments-10"]);
  const double aria2 = Median(DownloadTimes["aria2c"]);
  if (ours > 0 && aria2 > 0) {
    const double bytes = static_cast<double>(Megabytes) * kMB;
    std::printf(
        "ten segments: median %.2f s (%.1f MB/s); aria2c -x10 -s10: median %.2f s (%.1f MB/s); "
        "ours is %.2fx its speed\n",
        ours, bytes / kMB / ours, aria2, bytes / kMB / aria2, aria2 / ours);
  }
  const double alone = Median(DownloadTimes["process-10"]);
  if (alone > 0 && aria2 > 0) {
    const double cpu = Median(DownloadCpu["process-10"]);
    const double aria2Cpu = Median(DownloadCpu["aria2c"]);
    std::printf(
        "ten segments in a process of their own: wall %.2f s (%.2fx aria2c's %.2f s), CPU %.2f s (%.2fx aria2c's "
        "%.2f s), peak %.1f MB (aria2c %.1f MB)\n",
        alone, alone / aria2, aria2, cpu, aria2Cpu > 0 ? cpu / aria2Cpu : 0.0, aria2Cpu,
        Median(DownloadPeak["process-10"]) / kMB, Median(DownloadPeak["aria2c"]) / kMB);
  }
  Bench = nullptr;
  return 0;
}
