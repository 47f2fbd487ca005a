// Playing into a real sound server, a PulseAudio null sink (a daemon of the
// bench's own), with the machine's load beside every figure:
// - the cost: a 4-minute MP3 played by the client's MP3 player beside the
//   mpg123 program ("-o pulse") playing the same file into the same sink,
//   both in real time, in turns (YOXA_BENCH_ROUNDS rounds, 6 unless given;
//   the first warms up and is dropped): the medians of the CPU seconds of
//   each whole process, of their ratio, of the share of the sound output's
//   own thread (SDL's) in the player's, and of each process's context
//   switches a second of song;
// - the change of song: the silence between two songs that the play-control
//   thread plays in a row, in parec's recording of the sink's monitor;
// - the first sound: from a song's Open to the first sound the device takes,
//   with the device closed and with it running.
// Run: bench/bench_soundserver (pulseaudio, pactl, parec, lame and mpg123
// from Debian; YOXA_BENCH_SECONDS gives a shorter song for a quick look).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "bench/BenchMain.h"
#include "bench/PlaybackSupport.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PulseAudioServer.h"

namespace {

using namespace yoxa;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const fs::path kBinary = YOXA_BINARY_DIR;

double SongSeconds() {
  const char* text = std::getenv("YOXA_BENCH_SECONDS");
  const double seconds = text ? std::atof(text) : 240;
  return seconds > 0 ? seconds : 240;
}

// The run's own folder: the sound servers of the benchmarks come and go.
const fs::path& RunFolder() {
  static const test::TTempFolder folder("yoxa-bench-soundserver-");
  return folder.Path();
}

// The test tone of that length, encoded by lame as a desktop user's song is
// (128 kbit/s joint stereo); made once a run.
const fs::path& Song() {
  static const fs::path song = [] {
    const fs::path& folder = RunFolder();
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

// The CPU seconds of a process and how often its threads were switched out
// (waiting, or taken off a core).
struct TProcessCost {
  double CpuSeconds = 0;
  double Switches = 0;
};

TProcessCost CostOf(const rusage& usage) {
  return TProcessCost{Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
                      static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

TProcessCost OwnCost() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CostOf(usage);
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

// mpg123 playing the song into the sink; the cost of its process.
TProcessCost Mpg123Cost(const fs::path& song) {
  const pid_t child = StartProcess("/usr/bin/mpg123", {"-q", "-o", "pulse", song.string()}, std::nullopt, true);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return CostOf(usage);
}

struct TPlayerCpu {
  TProcessCost Process;
  double OutputThread = 0;
};

// The client's MP3 player (its own waits and fades) playing the song to its
// end while the UI thread sleeps on its event queue, as in the client.
TPlayerCpu PlayerCpuSeconds(const fs::path& song) {
  TMp3PlayerSettings settings;
  settings.LibraryFolder = test::LibraryFolder();
  auto player = std::make_unique<TMp3Player>(settings);
  QEventLoop loop;
  std::atomic<bool> ended{false};
  player->SetOnPlayEnd([&](IW6PlayMusic*) {
    ended = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  const TProcessCost process0 = OwnCost();
  const double output0 = ThreadsCpuSeconds("SDLAudio");
  player->Open(song.string(), 0);
  player->Play(-1);
  if (!ended) loop.exec();
  TPlayerCpu cpu;
  // The output's thread goes with the device: read it before the close.
  cpu.OutputThread = ThreadsCpuSeconds("SDLAudio") - output0;
  player->Close();
  const TProcessCost process1 = OwnCost();
  cpu.Process = TProcessCost{process1.CpuSeconds - process0.CpuSeconds, process1.Switches - process0.Switches};
  return cpu;
}

// The bench's own sound server, SDL's driver sent to it.
struct TSoundServerRun {
  test::TPulseAudioServer Server;
  test::TScopedEnv Driver{"SDL_AUDIODRIVER", "pulseaudio"};
};

// Null when the server does not start: the run is skipped with why.
std::unique_ptr<TSoundServerRun> SoundServerFor(benchmark::State& state) {
  auto run = std::make_unique<TSoundServerRun>();
  if (run->Server.Ready()) return run;
  state.SkipWithError(("no sound server: " + run->Server.Failure()).c_str());
  return nullptr;
}

// Rounds of the CPU case: the first warms the page cache, the sound server
// and the libraries of both programs and is dropped; the medians are of the rest.
int CpuRounds() {
  const char* text = std::getenv("YOXA_BENCH_ROUNDS");
  const int rounds = text ? std::atoi(text) : 6;
  return std::max(rounds, 2);
}

// A figure of every kept round: its median, least and greatest.
void ReportRounds(benchmark::State& state, const std::string& name, const std::vector<double>& rounds) {
  state.counters[name + "_median"] = bench::Median(rounds);
  state.counters[name + "_min"] = *std::min_element(rounds.begin(), rounds.end());
  state.counters[name + "_max"] = *std::max_element(rounds.begin(), rounds.end());
}

// The two programs take turns, each round in the other order, so a change
// of the machine's load falls on both alike.
void BM_PlayerBesideMpg123IntoTheSoundServer(benchmark::State& state) {
  const auto sound = SoundServerFor(state);
  if (!sound) return;
  const fs::path& song = Song();
  std::vector<double> mpg123, player, ratio, outputShare, mpg123Switches, playerSwitches;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double loadBefore = load[0];
  for (auto _ : state) {
    for (int round = 0; round < CpuRounds(); ++round) {
      TProcessCost theirs;
      TPlayerCpu ours;
      if (round % 2 == 0) {
        theirs = Mpg123Cost(song);
        ours = PlayerCpuSeconds(song);
      } else {
        ours = PlayerCpuSeconds(song);
        theirs = Mpg123Cost(song);
      }
      if (round == 0) continue;
      mpg123.push_back(theirs.CpuSeconds);
      player.push_back(ours.Process.CpuSeconds);
      ratio.push_back(theirs.CpuSeconds > 0 ? ours.Process.CpuSeconds / theirs.CpuSeconds : 0);
      outputShare.push_back(ours.Process.CpuSeconds > 0 ? 100.0 * ours.OutputThread / ours.Process.CpuSeconds : 0);
      mpg123Switches.push_back(theirs.Switches / SongSeconds());
      playerSwitches.push_back(ours.Process.Switches / SongSeconds());
    }
  }
  getloadavg(load, 3);
  ReportRounds(state, "mpg123_cpu_s", mpg123);
  ReportRounds(state, "player_cpu_s", player);
  ReportRounds(state, "cpu_ratio", ratio);
  state.counters["cpu_ratio_of_medians"] = bench::Median(player) / std::max(bench::Median(mpg123), 1e-9);
  state.counters["output_thread_share_percent_median"] = bench::Median(outputShare);
  state.counters["mpg123_switches_per_s_median"] = bench::Median(mpg123Switches);
  state.counters["player_switches_per_s_median"] = bench::Median(playerSwitches);
  state.counters["rounds_kept"] = static_cast<double>(ratio.size());
  state.counters["load_1min_before"] = loadBefore;
  state.counters["load_1min_after"] = load[0];
  state.counters["song_s"] = SongSeconds();
}
BENCHMARK(BM_PlayerBesideMpg123IntoTheSoundServer)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- The change of song --------------------------------------------------------

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The play-control thread plays two tones of 2.3 s and 2.7 s in a row from
// files (lame's, 320 kbit/s; lengths that are not whole seconds, so their
// ends fall between two position reports), the second song preloaded as the
// client does. The gap is the longest silence between the first sound and
// the last in what the server played; the next longest would show a dropout
// inside a song.
void MeasureSongChangeGap(benchmark::State& state, const TPlayerFactory& players) {
  const auto sound = SoundServerFor(state);
  if (!sound) return;
  const test::TPulseAudioServer& server = sound->Server;
  const fs::path songs = test::SongsFolder();
  std::vector<double> gaps;
  double otherSilence = 0;
  int run = 0;
  for (auto _ : state) {
    const fs::path file = server.Folder() / ("gap-" + std::to_string(run++) + ".raw");
    test::TMonitorRecording recording(server, file);
    if (!recording.WaitForMoreSeconds(0.3)) {
      state.SkipWithError("parec recorded nothing");
      return;
    }
    {
      TPlayMusicThreadSettings settings;
      settings.MakePlayer = players;
      settings.SongServerUrl = [] { return std::string(); };
      settings.User = &bench::Listener();
      settings.PictureSettings.DataFolder = (server.Folder() / "pictures").string();
      TPlayMusicThread thread(false, std::move(settings));
      std::atomic<bool> listEnded{false};
      thread.OnListEnd = [&](TPlayMusicThread*, bool& handled) {
        handled = true;
        listEnded = true;
      };
      bench::StartList(thread,
                       bench::Songs({{(songs / "tone2s3.mp3").string(), 3}, {(songs / "tone2s7.mp3").string(), 3}}));
      if (!test::WaitUntil([&] { return listEnded.load(); }, 30000)) {
        state.SkipWithError("the second song did not end within 30 s");
        return;
      }
    }
    // The server plays what it still holds.
    recording.WaitForMoreSeconds(1.0);
    recording.Stop();
    const bench::TSilences silences = bench::SilencesBetweenSounds(test::RawPcm(test::ReadBytes(file)).Samples);
    if (!silences.Found) {
      state.SkipWithError("the recording holds no sound");
      return;
    }
    gaps.push_back(silences.LongestMs);
    otherSilence = std::max(otherSilence, silences.SecondLongestMs);
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["gap_ms_min"] = *std::min_element(gaps.begin(), gaps.end());
  state.counters["gap_ms_median"] = bench::Median(gaps);
  state.counters["gap_ms_max"] = *std::max_element(gaps.begin(), gaps.end());
  state.counters["other_silence_ms_max"] = otherSilence;
  state.counters["load_1min"] = load[0];
}
// The client's players: their waits, and their fades on the process's volume.
void BM_SongChangeGapThroughTheSoundServer(benchmark::State& state) {
  MeasureSongChangeGap(state, bench::ClientPlayer);
}
BENCHMARK(BM_SongChangeGapThroughTheSoundServer)->Iterations(9)->Unit(benchmark::kSecond)->UseRealTime();

// The audio tests' quick players: no fades, so the output's own part of the
// gap stands out.
void BM_SongChangeGapThroughTheSoundServerQuickPlayer(benchmark::State& state) {
  MeasureSongChangeGap(state, bench::QuickPlayer);
}
BENCHMARK(BM_SongChangeGapThroughTheSoundServerQuickPlayer)->Iterations(9)->Unit(benchmark::kSecond)->UseRealTime();

// ---- The first sound -------------------------------------------------------------

// From the Open of a song (a file: what follows once a download has the
// bytes of the open) to the first sound the device takes of it.
double OpenToFirstSoundMs(const fs::path& song) {
  auto player = bench::ClientPlayer();
  const auto from = Clock::now();
  player->Open(song.string(), 1);
  player->Play(-1);
  double ms = -1;
  test::WaitUntil(
      [&] {
        const std::optional<Clock::time_point> first = NewestVoiceFirstSampleTime();
        if (!first || *first < from) return false;
        ms = Milliseconds(*first - from);
        return true;
      },
      20000);
  player->CloseAtOnce();
  return ms;
}

// With the device closed the first voice opens it, and the sound server's
// stream with it; with it running (another voice holds it, paused) the
// server asks for sound in bursts of its own (about a fifth of a second
// apart), and what the device takes is heard behind the silence the server
// already holds.
void BM_FirstSoundThroughTheSoundServer(benchmark::State& state) {
  const auto sound = SoundServerFor(state);
  if (!sound) return;
  const fs::path song = test::SongsFolder() / "long.mp3";
  std::vector<double> closed;
  std::vector<double> running;
  for (auto _ : state) {
    if (!test::WaitUntil([] { return OutputDriverName().empty(); }, 10000)) {
      state.SkipWithError("the device did not close within 10 s");
      return;
    }
    closed.push_back(OpenToFirstSoundMs(song));
    TSoundVoice keeper(TPcmFormat{}, nullptr);
    keeper.SetPaused(true);
    SleepWithMessages(2500);  // the stream runs, past the sink's first long block
    running.push_back(OpenToFirstSoundMs(song));
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  state.counters["closed_device_ms_median"] = bench::Median(closed);
  state.counters["closed_device_ms_max"] = *std::max_element(closed.begin(), closed.end());
  state.counters["running_device_ms_median"] = bench::Median(running);
  state.counters["running_device_ms_max"] = *std::max_element(running.begin(), running.end());
  // The rounds past what a listener takes for a prompt start: one slow round
  // hides in the median.
  const auto over = [](const std::vector<double>& rounds) {
    return static_cast<double>(std::count_if(rounds.begin(), rounds.end(), [](double ms) { return ms > 50; }));
  };
  state.counters["closed_device_rounds_over_50ms"] = over(closed);
  state.counters["running_device_rounds_over_50ms"] = over(running);
  state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_FirstSoundThroughTheSoundServer)->Iterations(7)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return yoxa::bench::RunBenchmarksInApplication<QCoreApplication>(argc, argv); }
