// The segmented download of Updrift against the stand-in on loopback, with a
// server throttled per connection, beside curl (one connection) and
// "aria2c -x 10 -s 10" on the same server in the same run; then the real
// Updrift process: its peak memory for a resource of that size and the time
// of a run that resumes a download killed half way.
//   bench_updrift [--megabytes N] [--throttle MBPS]   (defaults 200 and 20)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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

int64_t Megabytes = 200;
int64_t ThrottleMBps = 20;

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
    auto& mirror = Standin->State<standin::TMirrorState>("mirror");
    std::lock_guard<std::mutex> lock(mirror.Mutex);
    mirror.Faults.ThrottleBytesPerSecond = ThrottleMBps << 20;
    for (auto& each : mirror.Mirrors) each = standin::TMirrorBehaviour{};
  }
  ~TBench() {
    Standin->Stop();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  std::string Url() const {
    return Standin->BaseUrl("update") + "/netinstall/gen/" + std::to_string(Megabytes << 20);
  }
};

TBench* Bench = nullptr;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int RunTool(const std::string& program, const std::vector<std::string>& args) {
  const pid_t pid = StartProcess(program, args);
  return WaitProcess(pid, -1).value_or(-1);
}

void Report(benchmark::State& state, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["MB/s"] = static_cast<double>(Megabytes) / seconds;
}

void BM_TMulThreadFileGet(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path target = Bench->Folder / "segments.bin";
    TMulThreadFileGet getter;
    const auto t0 = std::chrono::steady_clock::now();
    if (!getter.GetFile(Bench->Url(), target, static_cast<int>(state.range(0)))) {
      state.SkipWithError(getter.LastError().c_str());
      return;
    }
    Report(state, Seconds(t0));
    fs::remove(target);
  }
}

void BM_Curl(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path target = Bench->Folder / "curl.bin";
    const auto t0 = std::chrono::steady_clock::now();
    if (RunTool("/usr/bin/curl", {"-s", "-o", target.string(), Bench->Url()}) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    Report(state, Seconds(t0));
    fs::remove(target);
  }
}

void BM_Aria2(benchmark::State& state) {
  for (auto _ : state) {
    const fs::path folder = Bench->Folder / "aria2";
    fs::create_directories(folder);
    const auto t0 = std::chrono::steady_clock::now();
    if (RunTool("/usr/bin/aria2c", {"-q", "-x", "10", "-s", "10", "--allow-overwrite=true", "--file-allocation=none",
                                    "-d", folder.string(), "-o", "aria2.bin", Bench->Url()}) != 0) {
      state.SkipWithError("aria2c failed (is the aria2 package installed?)");
      return;
    }
    Report(state, Seconds(t0));
    fs::remove_all(folder);
  }
}

// The real Updrift with a packed program of the benchmark's size.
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
    auto& mirror = Bench->Standin->State<standin::TMirrorState>("mirror");
    WriteFileAtomically(Install / "bin/Updrift.ini",
                        "[Updrift]\nUpdateServerHost=127.0.0.1:" + std::to_string(Bench->Standin->Port("update")) +
                            "\nMainWebHost=127.0.0.1:" + std::to_string(Bench->Standin->Port("web")) +
                            "\nPublisherKey=" + mirror.PublicKeyHex + "\n");
  }
};

void PublishLargeProgram() {
  static bool published = false;
  if (published) return;
  std::string program = "#!/bin/sh\nexit 0\n";
  std::mt19937_64 random(1);
  program.resize(static_cast<size_t>(Megabytes << 20));
  for (size_t i = 18; i + 8 <= program.size(); i += 8) {
    const uint64_t value = random();
    std::memcpy(program.data() + i, &value, 8);
  }
  Bench->Standin->State<standin::TMirrorState>("mirror").SetProgram(program);
  published = true;
}

// Runs a program to its end; its exit code and its own peak resident memory
// in megabytes (VmHWM, sampled while it runs: the sibling updater it starts
// is not counted).
std::pair<int, double> RunMeasured(const std::string& program) {
  const pid_t pid = StartProcess(program, {});
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  double peak = 0;
  for (;;) {
    if (const auto text = TryReadWholeFile(status)) {
      const size_t at = text->find("VmHWM:");
      if (at != std::string::npos) peak = std::max(peak, std::atof(text->c_str() + at + 6) / 1024.0);
    }
    if (const auto code = WaitProcess(pid, 20)) return {*code, peak};
  }
}

void BM_UpdriftProcess(benchmark::State& state) {
  PublishLargeProgram();
  for (auto _ : state) {
    TUpdriftInstall install;
    const auto t0 = std::chrono::steady_clock::now();
    const auto [code, peak] = RunMeasured((fs::path(YOXA_BINARY_DIR) / "stage/bin/Updrift").string());
    const double seconds = Seconds(t0);
    if (code != 0 || !fs::exists(install.Install / "bin/TideWell")) {
      state.SkipWithError("Updrift did not put the program in place");
      return;
    }
    Report(state, seconds);
    state.counters["peak_MB"] = peak;
  }
}

void BM_UpdriftResumeAfterKill(benchmark::State& state) {
  PublishLargeProgram();
  for (auto _ : state) {
    TUpdriftInstall install;
    const fs::path pairs = install.Install / "bin/.TideWell.download.fg";
    const auto packedSize =
        static_cast<int64_t>(Bench->Standin->State<standin::TMirrorState>("mirror").Resources.at("TideWell.z")->size());
    const pid_t first = StartProcess((fs::path(YOXA_BINARY_DIR) / "stage/bin/Updrift").string(), {});
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto bytes = TryReadWholeFile(pairs);
      if (!bytes) continue;
      try {
        int64_t left = 0;
        for (const TResumePair& pair : ParseResumePairs(*bytes, packedSize)) left += pair.RangeEnd - pair.Committed + 1;
        if (left <= packedSize / 2) break;
      } catch (...) {
      }
    }
    ::kill(first, SIGKILL);
    WaitProcess(first, -1);
    const auto t0 = std::chrono::steady_clock::now();
    const int code = RunTool((fs::path(YOXA_BINARY_DIR) / "stage/bin/Updrift").string(), {});
    const double seconds = Seconds(t0);
    if (code != 0 || !fs::exists(install.Install / "bin/TideWell")) {
      state.SkipWithError("the resumed run did not put the program in place");
      return;
    }
    state.SetIterationTime(seconds);
    state.counters["resume_s"] = seconds;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--megabytes" && i + 1 < argc) {
      Megabytes = std::atoll(argv[++i]);
    } else if (arg == "--throttle" && i + 1 < argc) {
      ThrottleMBps = std::atoll(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  TBench bench;
  Bench = &bench;
  benchmark::RegisterBenchmark("TMulThreadFileGet/segments", BM_TMulThreadFileGet)
      ->Arg(2)->Arg(10)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("curl/one-connection", BM_Curl)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("aria2c/x10-s10", BM_Aria2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("Updrift/process", BM_UpdriftProcess)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("Updrift/resume-after-kill-at-half", BM_UpdriftResumeAfterKill)
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Bench = nullptr;
  return 0;
}
