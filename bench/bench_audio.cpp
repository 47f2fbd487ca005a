// Figures of the MP3 path: decode speed through the decoder library's stream
// callbacks from a memory buffer (as the MP3 player feeds it), against the
// mpg123 program on the same song; the CPU share while a song plays in real
// time; the memory one playing song costs; and the time from Play to the
// first sound the device takes; the Ogg Vorbis path (libvorbisfile through
// the Ogg player's read rule) against the oggdec program on the same song, and
// the facade's switch from one song to the next. Run: bench/bench_audio
// (SDL_AUDIODRIVER=dummy when the machine has no sound device).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <vorbis/vorbisfile.h>
#include <thread>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "audio/mp3/MPEGPlay.h"
#include "audio/mp3/Mp3Duration.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/ogg/OggPlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "bench/BenchMain.h"
#include "platform/FileUtils.h"
#include "platform/Thread.h"
#include "service/jobs/DownLoad.h"

extern char** environ;

namespace {

using namespace yoxa;
using Clock = std::chrono::steady_clock;

const std::filesystem::path kStage = std::filesystem::path(YOXA_BINARY_DIR) / "stage";
const std::string kSong = (kStage / "standin" / "songs" / "long.mp3").string();
const std::string kLibraries = (kStage / "bin").string() + "/";

double SongSeconds() { return GetMp3FileDuration(kSong) / 1000.0; }

// The decoder library fed from memory through its stream callbacks, decoding
// into /dev/null as fast as it can.
void BM_DecodeThroughPlayerPath(benchmark::State& state) {
  TSharedMemoryStream buffer;
  buffer.Append(ReadWholeFile(kSong));
  const auto total = static_cast<int32_t>(buffer.Size());
  int64_t readPos = 0;
  TMPEGPlayer decoder;
  decoder.PathToDLL = kLibraries;
  decoder.FromStream = true;
  decoder.OutFilename = "/dev/null";
  decoder.SetOutputDevice(TOutputDevice::pcmfile);
  decoder.OnOpenStream = [&](TMPEGPlayer*, bool& nonSeekable, void*& context) {
    context = &buffer;
    readPos = 0;
    nonSeekable = false;
  };
  decoder.OnGetStreamSize = [&](TMPEGPlayer*, void*, int32_t& res) { res = total; };
  decoder.OnSeekStream = [&](TMPEGPlayer*, void*, int32_t distance, int32_t method, int32_t& res) {
    readPos = method == 0 ? distance : method == 1 ? readPos + distance : total + distance;
    res = static_cast<int32_t>(readPos);
  };
  decoder.OnReadStream = [&](TMPEGPlayer*, void*, void* out, int32_t wanted, int32_t& read, bool& res) {
    read = static_cast<int32_t>(buffer.ReadAt(static_cast<size_t>(readPos), out, static_cast<size_t>(wanted)));
    readPos += read;
    res = true;
  };
  decoder.LoadDecoder("libmpegdll.so");
  for (auto _ : state) {
    decoder.OpenStream();
    decoder.Play();
    while (!decoder.EndReached()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    decoder.Close();
  }
  const double seconds = SongSeconds();
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeThroughPlayerPath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// An outside decoder program (argv[0], found on PATH) run to its end each
// iteration; the figure is how many times real time it decodes the song.
void RunDecoderProgram(benchmark::State& state, std::vector<const char*> argv, double (*songSeconds)()) {
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) {
      state.SkipWithError((std::string(argv[0]) + " is not installed").c_str());
      return;
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(songSeconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The mpg123 program decoding the same song without output ("-t").
void BM_Mpg123TestMode(benchmark::State& state) {
  RunDecoderProgram(state, {"mpg123", "-t", "-q", kSong.c_str()}, SongSeconds);
}
BENCHMARK(BM_Mpg123TestMode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1024;
}

TMp3PlayerSettings PlayerSettings() {
  TMp3PlayerSettings settings;
  settings.LibraryFolder = kLibraries;
  return settings;
}

// One song playing in real time: the process's CPU share and the memory the
// player, its buffer and its decoder take.
void BM_PlayInRealTime(benchmark::State& state) {
  for (auto _ : state) {
    const long before = ResidentKilobytes();
    auto player = std::make_unique<TMp3Player>(PlayerSettings());
    player->Open(kSong, 0);
    player->Play(-1);
    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    SleepWithMessages(5000);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["kb_per_song"] = static_cast<double>(ResidentKilobytes() - before);
    player->Close();
  }
}
BENCHMARK(BM_PlayInRealTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From the Play command to the first sound the device takes.
void BM_PlayToFirstSample(benchmark::State& state) {
  auto player = std::make_unique<TMp3Player>(PlayerSettings());
  double sum = 0;
  for (auto _ : state) {
    player->Open(kSong, 1);
    const auto start = Clock::now();
    player->Play(-1);
    while (!NewestVoiceFirstSampleTime()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    sum += std::chrono::duration<double, std::milli>(*NewestVoiceFirstSampleTime() - start).count();
    player->Close();
  }
  state.counters["latency_ms"] = sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayToFirstSample)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The Ogg Vorbis path and the facade -------------------------------------------

const std::string kOggSong = (kStage / "standin" / "songs" / "long.ogg").string();

double OggSongSeconds() {
  OggVorbis_File file{};
  if (ov_fopen(kOggSong.c_str(), &file) != 0) return 0;
  const double seconds = ov_time_total(&file, -1);
  ov_clear(&file);
  return seconds;
}

size_t BenchRead(void* out, size_t size, size_t count, void* player) {
  return static_cast<TOggPlayer*>(player)->ReadCallback(out, size * count) / (size ? size : 1);
}
long BenchTell(void* player) { return static_cast<TOggPlayer*>(player)->TellCallback(); }

// libvorbisfile reading through the Ogg player's own read rule from its
// source (as its decode thread does), decoding as fast as it can.
void BM_OggDecodeThroughPlayerPath(benchmark::State& state) {
  bool ok = false;
  TOggPlayer player(ok);
  player.Open(kOggSong, 0);
  const ov_callbacks callbacks = {&BenchRead, nullptr, nullptr, &BenchTell};
  std::vector<char> pcm(16384);
  for (auto _ : state) {
    player.SeekCallback(0, SEEK_SET);
    OggVorbis_File file{};
    if (ov_open_callbacks(&player, &file, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("the song does not open");
      return;
    }
    while (ov_read(&file, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, nullptr) > 0) {
    }
    ov_clear(&file);
    ProcessMessages();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(OggSongSeconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeThroughPlayerPath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The oggdec program decoding the same song to /dev/null.
void BM_OggdecProgram(benchmark::State& state) {
  RunDecoderProgram(state, {"oggdec", "--quiet", "-o", "/dev/null", kOggSong.c_str()}, OggSongSeconds);
}
BENCHMARK(BM_OggdecProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The facade with the client's waits and fades: from the Open of the next
// song (the playing one of the other kind is closed first) until that song's
// Play has returned playing, MP3 and Ogg Vorbis in turn.
void BM_FacadeSwitchToNextSong(benchmark::State& state) {
  TW6MusicPlayer facade(PlayerSettings());
  const std::string songs[2] = {kSong, kOggSong};
  int next = 0;
  facade.Open(songs[next], 0);
  facade.Play(-1);
  double sum = 0;
  for (auto _ : state) {
    next = 1 - next;
    const auto start = Clock::now();
    facade.Open(songs[next], 0);
    facade.Play(-1);
    sum += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    SleepWithMessages(300);
  }
  facade.Close();
  state.counters["switch_ms"] = sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FacadeSwitchToNextSong)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return yoxa::bench::RunBenchmarksInApplication<QCoreApplication>(argc, argv); }
