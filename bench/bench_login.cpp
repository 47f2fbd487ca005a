// bench_login: InstallSongCatalogue of a generated 300,000-song catalogue with
// the databases open (the install during a login), its wait on the UI thread
// and the peak memory it adds, beside "cp" and "sync" of the same files in the
// same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongDataBaseManager.h"
#include "shell/login/VersionCheck.h"

using namespace yoxa;
namespace fs = std::filesystem;

namespace {

constexpr int kCatalogueSongs = 300'000;

// Peak resident set of this process so far (VmHWM), in MB.
double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value starts after the six characters of "VmHWM:"; stod skips the blanks and stops
    // before "kB", so 204800 kB gives 200.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// A catalogue as the download leaves it in "Down/SongInfo".
struct TDownloadedCatalogue {
  fs::path App = MakePrivateTempFolder("yoxa-bench-login-");
  uint64_t Bytes = 0;

  TDownloadedCatalogue() {
    const fs::path down = App / kCatalogueDownloadFolder;
    fs::create_directories(down);
    fs::create_directories(App / "Data");
    {
      // The inner scope destroys the manager before the files are sized below, so Bytes is summed
      // with no writer of this constructor still open.
      TSongDataBaseManager songs((down / "SongData").string(), 1);
      const std::string hanzi[] = {"\xC7\xE0", "\xBB\xA8", "\xB4\xC9", "\xD4\xC2", "\xB9\xE2", "\xD2\xF4", "\xC0\xD6"};
      for (int i = 1; i <= kCatalogueSongs; ++i) {
        TSongData song;
        song.Id = i;
        // Whole division groups twelve songs to an album: songs 1 to 11 get album 1, 12 to 23
        // album 2, and song 300,000 album 25001.
        song.AlbumId = i / 12 + 1;
        // The number at the end keeps every name distinct though the first two parts repeat: song
        // 10 takes entries 3 and 1, then "10".
        song.SongName = hanzi[i % 7] + hanzi[(i / 7) % 7] + std::to_string(i);
        song.Singer = "singer" + std::to_string(i % 4000);
        song.AlbumName = "album" + std::to_string(song.AlbumId);
        song.TimeCount = 180 + i % 120;
        songs.AddSong(song);
      }
    }
    for (const auto& entry : fs::directory_iterator(down)) {
      if (entry.is_regular_file()) Bytes += entry.file_size();
    }
  }
  ~TDownloadedCatalogue() {
    std::error_code ignored;
    fs::remove_all(App, ignored);
  }
  // Written anew before each install and outside its timed span, so each iteration starts from the
  // same progress file.
  void MarkFinished() const { WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n1,2,3\r\n"); }
};

TDownloadedCatalogue& Catalogue() {
  // Built on the first call and shared by both benchmarks; its destructor removes the folder when
  // the program exits.
  static TDownloadedCatalogue catalogue;
  return catalogue;
}

void BM_InstallSongCatalogue(benchmark::State& state) {
  TDownloadedCatalogue& catalogue = Catalogue();
  AppPath = WithTrailingSlash(catalogue.App.string());
  // AppPath must be set first, since this path is built from it.
  SongDataBase.Exchange(std::make_shared<TSongDataBaseManager>(AppPath + "Data/SongData", 1));
  // VmHWM never falls, and generating the catalogue in this process has already raised it, so
  // peak_added_MB counts only growth beyond that mark.
  const double peakBefore = PeakMegabytes();
  double seconds = 0;
  for (auto _ : state) {
    catalogue.MarkFinished();
    const auto start = std::chrono::steady_clock::now();
    InstallSongCatalogue();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  // This is the last iteration's wait, while the reported time averages all three.
  state.counters["ui_wait_ms"] = seconds * 1000;
  state.counters["catalogue_MB"] = static_cast<double>(catalogue.Bytes) / 1e6;
  state.counters["peak_added_MB"] = PeakMegabytes() - peakBefore;
  SongDataBase.Exchange(nullptr);
}
BENCHMARK(BM_InstallSongCatalogue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same files copied by cp into a folder of their own, then sync.
void BM_CpAndSync(benchmark::State& state) {
  TDownloadedCatalogue& catalogue = Catalogue();
  const fs::path target = catalogue.App / "cp-target";
  for (auto _ : state) {
    // An empty target each time makes cp create its files anew; the folder lies outside the
    // download folder, so it is never among the sources.
    fs::remove_all(target);
    fs::create_directories(target);
    std::vector<std::string> arguments = {"-f"};
    for (const auto& entry : fs::directory_iterator(catalogue.App / kCatalogueDownloadFolder)) {
      if (entry.is_regular_file()) arguments.push_back(entry.path().string());
    }
    arguments.push_back(target.string());
    const auto start = std::chrono::steady_clock::now();
    WaitProcess(StartProcess("/bin/cp", arguments), -1);
    // Without arguments sync flushes the whole system's pending writes, so other programs' writes
    // can lengthen this time.
    WaitProcess(StartProcess("/bin/sync", {}), -1);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_CpAndSync)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when QApplication is constructed, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetMainThread();
  benchmark::Initialize(&argc, argv);
  // Generates the songs here, before any benchmark starts.
  Catalogue();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
