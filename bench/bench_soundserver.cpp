// The cost of playing into a real sound server: a 4-minute MP3 played by the
// client's MP3 player into a PulseAudio null sink (a daemon of the bench's
// own), beside the mpg123 program ("-o pulse") playing the same file into the
// same sink; both in real time. Figures: the CPU seconds of each, their
// ratio, the share of the sound output's own thread (SDL's) in the player's,
// and the machine's load beside them.
// Run: bench/bench_soundserver (pulseaudio, pactl, lame and mpg123 from
// Debian; YOXA_BENCH_SECONDS gives a shorter song for a quick look).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "bench/BenchMain.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/audio/PulseAudioServer.h"

namespace {

using namespace yoxa;
namespace fs = std::filesystem;

const fs::path kBinary = YOXA_BINARY_DIR;

double SongSeconds() {
  const char* text = std::getenv("YOXA_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 240;
  return seconds > 0 ? seconds : 240;
}

// The test tone of that length, encoded by lame as a desktop user's song is
// (128 kbit/s joint stereo); made once a run.
const fs::path& Song(const fs::path& folder) {
  static const fs::path song = [&] {
    const fs::path wav = folder / "song.wav";
    const fs::path mp3 = folder / "song.mp3";
    const pid_t tone = StartProcess(kBinary / "audio" / "testtones" / "yoxa_tonewave",
                                    {wav.string(), std::to_string(SongSeconds()), "44100", "2"}, std::nullopt, true);
    WaitProcess(tone, -1);
    const pid_t lame = StartProcess("/usr/bin/lame", {"--quiet", wav.string(), mp3.string()}, std::nullopt, true);
    WaitProcess(lame, -1);
    return mp3;
  }();
  return song;
}

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// CPU seconds of this process's threads whose name starts so (from /proc).
double ThreadsCpuSeconds(const std::string& prefix) {
  double seconds = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (line.compare(open + 1, prefix.size(), prefix) != 0) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the 3rd (state) comes first here.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    double utime = 0;
    double stime = 0;
    fields >> utime >> stime;
    seconds += (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return seconds;
}

// mpg123 playing the song into the sink; the CPU seconds of its process.
double Mpg123CpuSeconds(const fs::path& song) {
  const pid_t child = StartProcess("/usr/bin/mpg123", {"-q", "-o", "pulse", song.string()}, std::nullopt, true);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct TPlayerCpu {
  double Process = 0;
  double OutputThread = 0;
};

// The client's MP3 player (its own waits and fades) playing the song to its
// end while the UI thread sleeps on its event queue, as in the client.
TPlayerCpu PlayerCpuSeconds(const fs::path& song) {
  TMp3PlayerSettings settings;
  settings.LibraryFolder = (kBinary / "stage" / "bin").string() + "/";
  auto player = std::make_unique<TMp3Player>(settings);
  QEventLoop loop;
  std::atomic<bool> ended{false};
  player->SetOnPlayEnd([&](IW6PlayMusic*) {
    ended = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  const double process0 = ProcessCpuSeconds();
  const double output0 = ThreadsCpuSeconds("SDLAudio");
  player->Open(song.string(), 0);
  player->Play(-1);
  if (!ended) loop.exec();
  TPlayerCpu cpu;
  // The output's thread goes with the device: read it before the close.
  cpu.OutputThread = ThreadsCpuSeconds("SDLAudio") - output0;
  player->Close();
  cpu.Process = ProcessCpuSeconds() - process0;
  return cpu;
}

void BM_PlayerBesideMpg123IntoTheSoundServer(benchmark::State& state) {
  test::TPulseAudioServer server;
  if (!server.Ready()) {
    state.SkipWithError(("no sound server: " + server.Failure()).c_str());
    return;
  }
  test::TScopedEnv driver("SDL_AUDIODRIVER", "pulseaudio");
  const fs::path& song = Song(server.Folder());
  double load[3] = {0, 0, 0};
  for (auto _ : state) {
    const double mpg123 = Mpg123CpuSeconds(song);
    const TPlayerCpu player = PlayerCpuSeconds(song);
    state.counters["mpg123_cpu_s"] = mpg123;
    state.counters["player_cpu_s"] = player.Process;
    state.counters["cpu_ratio"] = mpg123 > 0 ? player.Process / mpg123 : 0;
    state.counters["output_thread_share_percent"] =
        player.Process > 0 ? 100.0 * player.OutputThread / player.Process : 0;
  }
  getloadavg(load, 3);
  state.counters["load_1min"] = load[0];
  state.counters["song_s"] = SongSeconds();
}
BENCHMARK(BM_PlayerBesideMpg123IntoTheSoundServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return yoxa::bench::RunBenchmarksInApplication<QCoreApplication>(argc, argv); }
