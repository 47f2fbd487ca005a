// The background download workers against the stand-in on loopback: pictures
// per second that a program picture worker fetches and decodes (its poll takes
// one slot every 10 ms, so a full ring is bounded by the sweep, not by the
// transfers), the page cache's time to save a page with 50 pictures, and the
// CPU share of an idle ring's 10 ms poll over 10 s.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "platform/FileUtils.h"
#include "platform/Thread.h"
#include "service/jobs/DownPicTool.h"
#include "service/jobs/WebCache.h"
#include "service/transport/CommAgent.h"
#include "tests/TestSupport.h"
#include "tools/standin/Standin.h"

namespace {

using namespace yoxa;

struct TBenchService {
  TBenchService() : Folder(MakePrivateTempFolder("yoxa-bench-")) {
    setenv("no_proxy", "127.0.0.1", 1);
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Folder / "standin", {}, false});
    Standin->Start();
    std::filesystem::create_directories(Folder / "Data");
  }
  ~TBenchService() {
    Standin->Stop();
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  std::filesystem::path Folder;
  std::unique_ptr<standin::TStandin> Standin;
  THttpCommAgent Agent;
};

TBenchService& Service() {
  static TBenchService service;
  return service;
}

// The waits for the workers' results, serving the UI thread they deliver to.
constexpr int kResultLimitMs = 120000;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Pictures of 88 x 88 fetched, decoded and delivered, per second.
void BM_ProgramPictureWorker(benchmark::State& state) {
  auto& service = Service();
  const int count = static_cast<int>(state.range(0));
  const std::string base = service.Standin->BaseUrl("pictures") + "/pic/120x120/p";
  TPicToolSettings settings;
  settings.DataFolder = (service.Folder / "Data").string();
  settings.PollMs = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    std::vector<TProgramInfo> programs(static_cast<size_t>(count));
    TDownProgramPicTool worker(true, &service.Agent, settings);
    int delivered = 0;
    worker.OnPicture = [&](TProgramInfo&) { ++delivered; };
    for (int i = 0; i < count; ++i) {
      programs[static_cast<size_t>(i)].PictureUrl = base + std::to_string(i) + ".png";
      programs[static_cast<size_t>(i)].Picture = NewPicture();
      worker.AddProgram(programs[static_cast<size_t>(i)]);
    }
    worker.Start();
    if (!test::WaitUntil([&] { return delivered == count; }, kResultLimitMs)) {
      state.SkipWithError("pictures did not arrive");
    }
  }
  state.counters["pictures/s"] = benchmark::Counter(
      static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProgramPictureWorker)
    ->Args({200, 10})
    ->Args({200, 0})
    ->ArgNames({"pictures", "pollMs"})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One save of a page with 50 pictures (fetched one after the other).
void BM_WebCacheSavePageWith50Pictures(benchmark::State& state) {
  auto& service = Service();
  const std::string address = service.Standin->BaseUrl("cache-pages") + "/cache/many.htm";
  for (auto _ : state) {
    TWebCache cache;
    cache.SetCacheFolder((service.Folder / "MiniWebCache").string());
    cache.Store(address, nullptr);
    if (!test::WaitUntil([&] { return !cache.FindEntry(address)->Saver->Busy(); }, kResultLimitMs)) {
      state.SkipWithError("page not saved");
    }
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(service.Folder / "MiniWebCache", ignored);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WebCacheSavePageWith50Pictures)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// CPU of the whole process (the stand-in's idle servers included) over 10 s,
// without rings (range 0) and while three idle rings poll (range 1).
void BM_IdleRingsCpu(benchmark::State& state) {
  auto& service = Service();
  TPicToolSettings settings;
  settings.DataFolder = (service.Folder / "Data").string();
  const bool withRings = state.range(0) != 0;
  for (auto _ : state) {
    std::unique_ptr<TDownProgramPicTool> programs;
    TDownSongPicTool* songs = nullptr;
    TDownUserPicTool* users = nullptr;
    if (withRings) {
      programs = std::make_unique<TDownProgramPicTool>(false, &service.Agent, settings);
      songs = new TDownSongPicTool(false, &service.Agent, settings);
      users = new TDownUserPicTool(false, settings);
    }
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double used = ProcessCpuSeconds() - before;
    state.counters["cpu_ms_per_10s"] = used * 1000.0;
    state.counters["cpu_percent"] = used / 10.0 * 100.0;
    if (songs) songs->Terminate();
    if (users) users->Terminate();
  }
}
BENCHMARK(BM_IdleRingsCpu)->Arg(0)->Arg(1)->ArgName("rings")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return yoxa::bench::RunBenchmarksInApplication<QCoreApplication>(argc, argv); }
