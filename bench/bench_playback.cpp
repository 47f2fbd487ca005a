// Figures of the play-control thread against the stand-in's song servers: the
// gap a listener hears between two songs (end of the first song's sound to
// the first sound of the next, read from the sound captured by SDL's disk
// driver) with the preload on the other player and without it; the process's
// and the thread's own CPU while the thread is idle and while a song plays;
// and how long destroying the thread takes while a song plays and the next
// one preloads. The players have the client's waits and fades; the gap is
// also measured with the audio tests' quick player, where the thread's own
// part of it stands out.
// Run: bench/bench_playback (it sets SDL_AUDIODRIVER=disk itself and writes
// its captures into a private temporary folder that it removes;
// YOXA_KEEP_CAPTURE names a file that keeps the last gap capture for a look:
// 16-bit stereo at 44,100 Hz).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "audio/output/SoundOutput.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "bench/PlaybackSupport.h"
#include "platform/FileUtils.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "tests/TestSupport.h"
#include "tests/audio/AudioTestSupport.h"
#include "tools/standin/SongServers.h"
#include "tools/standin/Standin.h"

namespace {

using namespace yoxa;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::ClientPlayer;
using bench::Listener;
using bench::Median;
using bench::SilencesBetweenSounds;
using bench::SilentFrame;
using bench::Songs;
using bench::StartList;
using bench::TSilences;
using test::WaitUntil;

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The bench's private folder (captures, stand-in state, the registry file).
const fs::path& Folder() {
  static const fs::path folder = MakePrivateTempFolder("yoxa-bench-playback");
  return folder;
}

// One stand-in for the whole run, serving the build's test songs.
standin::TStandin& Standin() {
  static std::unique_ptr<standin::TStandin> standin = [] {
    standin::TStandinOptions options;
    options.StateDir = Folder() / "standin";
    options.WithHttps = false;
    auto made = std::make_unique<standin::TStandin>(options);
    made->State<standin::TSongServersState>("songs").SetFolder(test::SongsFolder());
    made->Start();
    return made;
  }();
  return *standin;
}

std::string SongServerBase() { return Standin().BaseUrl("song1") + "/mp3/"; }

// ---- The players ------------------------------------------------------------------

// A real TW6MusicPlayer behind a thin decorator that notes when the thread's
// commands and the player's events pass, and that can hold back the Loaded
// event: without it the thread never learns that a song is wholly loaded and
// so never preloads the next one.
class TObservedPlayer final : public IW6PlayMusic {
 public:
  struct TLog {
    std::mutex Lock;
    std::vector<Clock::time_point> PlayEnds;
    std::vector<Clock::time_point> Plays;
    // Start and end of every Close.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> Closes;
    // How long freeing each real player took (the facade closes its song).
    std::vector<double> Releases;
  };

  TObservedPlayer(std::shared_ptr<IW6PlayMusic> inner, bool forwardLoaded, std::shared_ptr<TLog> log)
      : Inner_(std::move(inner)), ForwardLoaded_(forwardLoaded), Log_(std::move(log)) {}
  ~TObservedPlayer() override {
    const auto start = Clock::now();
    Inner_.reset();
    std::lock_guard<std::mutex> lock(Log_->Lock);
    Log_->Releases.push_back(Milliseconds(Clock::now() - start));
  }

  double GetPosition() override { return Inner_->GetPosition(); }
  double GetLength() override { return Inner_->GetLength(); }
  int32_t GetPercent() override { return Inner_->GetPercent(); }
  uint8_t GetState() override { return Inner_->GetState(); }
  void Open(const std::string& name, uint8_t flag) override { Inner_->Open(name, flag); }
  void Play(int32_t start) override {
    {
      std::lock_guard<std::mutex> lock(Log_->Lock);
      Log_->Plays.push_back(Clock::now());
    }
    Inner_->Play(start);
  }
  void Pause() override { Inner_->Pause(); }
  void Stop() override { Inner_->Stop(); }
  void Close() override {
    const auto start = Clock::now();
    Inner_->Close();
    std::lock_guard<std::mutex> lock(Log_->Lock);
    Log_->Closes.emplace_back(start, Clock::now());
  }
  void CloseAtOnce() override {
    const auto start = Clock::now();
    Inner_->CloseAtOnce();
    std::lock_guard<std::mutex> lock(Log_->Lock);
    Log_->Closes.emplace_back(start, Clock::now());
  }
  void AbortWaits() override { Inner_->AbortWaits(); }
  // The thread tells its players apart by the sender: the events go on with
  // the decorator as theirs.
  void SetOnStateChange(TPlayStateChangeEvent handler) override {
    Inner_->SetOnStateChange([this, handler](IW6PlayMusic*, uint8_t state, double position, int32_t percent) {
      if (handler) handler(this, state, position, percent);
    });
  }
  void SetOnProgress(TPlayProgressEvent handler) override {
    Inner_->SetOnProgress([this, handler](IW6PlayMusic*, int32_t percent, double position) {
      if (handler) handler(this, percent, position);
    });
  }
  void SetOnPlayEnd(TPlayNotifyEvent handler) override {
    Inner_->SetOnPlayEnd([this, handler](IW6PlayMusic*) {
      {
        std::lock_guard<std::mutex> lock(Log_->Lock);
        Log_->PlayEnds.push_back(Clock::now());
      }
      if (handler) handler(this);
    });
  }
  void SetOnLoaded(TPlayNotifyEvent handler) override {
    if (!ForwardLoaded_) return;
    Inner_->SetOnLoaded([this, handler](IW6PlayMusic*) {
      if (handler) handler(this);
    });
  }

 private:
  std::shared_ptr<IW6PlayMusic> Inner_;
  bool ForwardLoaded_;
  std::shared_ptr<TLog> Log_;
};

using bench::QuickPlayer;

using TInnerPlayer = std::shared_ptr<IW6PlayMusic> (*)();

TPlayerFactory ObservedPlayers(TInnerPlayer inner, bool forwardLoaded, std::shared_ptr<TObservedPlayer::TLog> log) {
  return [inner, forwardLoaded, log] { return std::make_shared<TObservedPlayer>(inner(), forwardLoaded, log); };
}

std::unique_ptr<TPlayMusicThread> NewThread(TPlayerFactory players) {
  TPlayMusicThreadSettings settings;
  settings.User = &Listener();
  settings.MakePlayer = std::move(players);
  settings.SongServerUrl = SongServerBase;
  settings.PictureSettings.DataFolder = (Folder() / "pictures").string();
  return std::make_unique<TPlayMusicThread>(false, std::move(settings));
}

bool CurrentPlaying(TPlayMusicThread& thread) {
  return thread.Player(thread.CurrentPlayerIndex())->GetState() == kPlayStatePlaying;
}

// ---- The captured sound -----------------------------------------------------------

// The output device writes everything it mixes to the file named by
// SDL_DISKAUDIOFILE while it is open, and it closes with its last voice.
// This silent voice keeps it open for the whole measurement, so that the
// silence between two songs (when no player holds a voice) is written as well
// and the file is one unbroken stream of the device's time.
class TCapture {
 public:
  explicit TCapture(const fs::path& file) : File_(file) {
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Keeper_ = std::make_unique<TSoundVoice>(TPcmFormat{}, nullptr);
    Keeper_->SetPaused(true);
  }
  // Closes the device (when no player holds a voice any more) and reads the file.
  std::vector<int16_t> Finish() {
    Keeper_.reset();
    const std::string text = test::ReadBytes(File_);
    if (const char* keep = std::getenv("YOXA_KEEP_CAPTURE")) {
      std::error_code ignored;
      fs::copy_file(File_, keep, fs::copy_options::overwrite_existing, ignored);
    }
    std::vector<int16_t> samples(text.size() / 2);
    std::memcpy(samples.data(), text.data(), samples.size() * 2);
    return samples;
  }

 private:
  fs::path File_;
  std::unique_ptr<TSoundVoice> Keeper_;
};

// The silence the song itself holds at its ends, in lame's decoding of it.
double SongOwnSilenceMs(const fs::path& wav) {
  const std::vector<int16_t> samples = test::ReadWav(wav).Samples;
  const size_t frames = samples.size() / 2;
  size_t first = 0;
  while (first < frames && SilentFrame(samples, first)) ++first;
  size_t last = frames;
  while (last > first && SilentFrame(samples, last - 1)) --last;
  return 1000.0 * static_cast<double>(first + (frames - last)) / bench::kCaptureRate;
}

// Two songs of 2.3 s and 2.7 s in a row (lengths that are not whole seconds,
// so their ends fall between two position reports); the list end stops the
// thread from starting over.
// Besides the heard gap, the thread's own part of it by the clock: from the
// first song's end event to the Play of the second song, and within that the
// Close of the ended player.
void MeasureGap(benchmark::State& state, TInnerPlayer inner, bool preload) {
  std::vector<double> gaps;
  std::vector<double> endToPlay;
  std::vector<double> closes;
  double secondSilence = 0;
  static int run = 0;
  for (auto _ : state) {
    auto log = std::make_shared<TObservedPlayer::TLog>();
    TCapture capture(Folder() / ("gap-" + std::to_string(run++) + ".raw"));
    {
      auto thread = NewThread(ObservedPlayers(inner, preload, log));
      std::atomic<bool> listEnded{false};
      thread->OnListEnd = [&](TPlayMusicThread*, bool& handled) {
        handled = true;
        listEnded = true;
      };
      StartList(*thread, Songs({{"tone2s3.mp3", 3}, {"tone2s7.mp3", 3}}));
      if (!WaitUntil([&] { return listEnded.load(); }, 30000)) {
        state.SkipWithError("the second song did not end within 30 s");
        return;
      }
      SleepWithMessages(300);  // the last sound leaves the device
    }
    const TSilences silences = SilencesBetweenSounds(capture.Finish());
    if (!silences.Found) {
      state.SkipWithError("the capture holds no sound");
      return;
    }
    gaps.push_back(silences.LongestMs);
    secondSilence = std::max(secondSilence, silences.SecondLongestMs);
    std::lock_guard<std::mutex> lock(log->Lock);
    // The first end event is the first song's; the second Play is the second song's.
    if (!log->PlayEnds.empty() && log->Plays.size() >= 2) {
      const auto end = log->PlayEnds[0];
      endToPlay.push_back(Milliseconds(log->Plays[1] - end));
      for (const auto& [start, finish] : log->Closes) {
        if (start >= end) {
          closes.push_back(Milliseconds(finish - start));
          break;
        }
      }
    }
  }
  state.counters["gap_ms_min"] = *std::min_element(gaps.begin(), gaps.end());
  state.counters["gap_ms_median"] = Median(gaps);
  state.counters["gap_ms_max"] = *std::max_element(gaps.begin(), gaps.end());
  state.counters["other_silence_ms_max"] = secondSilence;
  state.counters["end_event_to_play_ms"] = Median(endToPlay);
  state.counters["close_ms"] = Median(closes);
  // Silence the two songs hold themselves at their ends, which the gap cannot go below.
  state.counters["song_own_silence_ms"] = std::max(SongOwnSilenceMs(test::SongsFolder() / "tone2s3-decoded.wav"),
                                                   SongOwnSilenceMs(test::SongsFolder() / "tone2s7-decoded.wav"));
}

void BM_GapWithPreload(benchmark::State& state) { MeasureGap(state, ClientPlayer, true); }
BENCHMARK(BM_GapWithPreload)->Iterations(8)->Unit(benchmark::kSecond)->UseRealTime();

void BM_GapWithoutPreload(benchmark::State& state) { MeasureGap(state, ClientPlayer, false); }
BENCHMARK(BM_GapWithoutPreload)->Iterations(8)->Unit(benchmark::kSecond)->UseRealTime();

// The same with the quick player, where the thread's own part stands out.
void BM_GapWithPreloadQuickPlayer(benchmark::State& state) { MeasureGap(state, QuickPlayer, true); }
BENCHMARK(BM_GapWithPreloadQuickPlayer)->Iterations(8)->Unit(benchmark::kSecond)->UseRealTime();

void BM_GapWithoutPreloadQuickPlayer(benchmark::State& state) { MeasureGap(state, QuickPlayer, false); }
BENCHMARK(BM_GapWithoutPreloadQuickPlayer)->Iterations(8)->Unit(benchmark::kSecond)->UseRealTime();

// ---- CPU --------------------------------------------------------------------------

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The thread's own CPU clock, found by a list load that runs on the thread
// and fills nothing.
clockid_t ThreadClock(TPlayMusicThread& thread) {
  std::atomic<bool> known{false};
  pthread_t self{};
  thread.QueueLoadList(TGetSongParamList{}, kSongListOfSongs, [&](const TGetSongParamList&, TSongInfoList&) {
    self = pthread_self();
    known = true;
  });
  WaitUntil([&] { return known.load(); }, 5000);
  clockid_t clock{};
  if (!known || pthread_getcpuclockid(self, &clock) != 0) return CLOCK_PROCESS_CPUTIME_ID;
  return clock;
}

struct TCpu {
  double ProcessPercent = 0;
  double ThreadPercent = 0;
};

// Serves the UI thread as the client's event loop does: it sleeps on the
// event queue and wakes only for what is posted to it (the players' position
// ticks and end notices), so the figure is the player's and not a polling
// wait of the bench.
void RunEventLoopFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

TCpu MeasureCpu(clockid_t threadClock, int milliseconds) {
  const double process0 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double thread0 = ClockSeconds(threadClock);
  const auto wall0 = Clock::now();
  RunEventLoopFor(milliseconds);
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  TCpu cpu;
  cpu.ProcessPercent = 100.0 * (ClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) / wall;
  cpu.ThreadPercent = 100.0 * (ClockSeconds(threadClock) - thread0) / wall;
  return cpu;
}

constexpr int kCpuWindowMs = 5000;

// The process without the thread (the stand-in and the UI thread's loop),
// beside which the two figures below are read.
void BM_CpuWithoutThread(benchmark::State& state) {
  SongServerBase();
  SleepWithMessages(500);  // the stand-in's start settles
  std::vector<double> process;
  for (auto _ : state) process.push_back(MeasureCpu(CLOCK_PROCESS_CPUTIME_ID, kCpuWindowMs).ProcessPercent);
  state.counters["process_cpu_percent"] = Median(process);
}
BENCHMARK(BM_CpuWithoutThread)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// The process's and a new thread's CPU, each run measured once `settle` has
// brought the thread to the state measured (false: the run was skipped).
template <class TSettle>
void MeasureThreadCpu(benchmark::State& state, TSettle settle) {
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  std::vector<double> process;
  std::vector<double> own;
  for (auto _ : state) {
    auto thread = NewThread(ClientPlayer);
    const clockid_t clock = ThreadClock(*thread);
    if (!settle(*thread)) return;
    const TCpu cpu = MeasureCpu(clock, kCpuWindowMs);
    process.push_back(cpu.ProcessPercent);
    own.push_back(cpu.ThreadPercent);
  }
  state.counters["process_cpu_percent"] = Median(process);
  state.counters["thread_cpu_percent"] = Median(own);
}

// The thread and its two players with nothing queued.
void BM_CpuIdle(benchmark::State& state) {
  MeasureThreadCpu(state, [](TPlayMusicThread&) {
    SleepWithMessages(500);  // the start settles
    return true;
  });
}
BENCHMARK(BM_CpuIdle)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// A 30 s song playing, measured once the next song is wholly preloaded.
void BM_CpuPlaying(benchmark::State& state) {
  MeasureThreadCpu(state, [&state](TPlayMusicThread& thread) {
    StartList(thread, Songs({{"long.mp3", 30}, {"long.mp3", 30}}));
    if (!WaitUntil([&] { return CurrentPlaying(thread) && thread.PreloadState() == kPreloadLoaded; }, 20000)) {
      state.SkipWithError("the song did not play with the next one preloaded within 20 s");
      return false;
    }
    SleepWithMessages(1000);  // the fade-in is over
    return true;
  });
}
BENCHMARK(BM_CpuPlaying)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// ---- First sound of a song still arriving ---------------------------------------

// The song server sends 500 bytes of the song (too few for the open) and then
// holds the rest back; the client's player opens the song on a thread of its
// own, as the play-control thread does, and plays it. Once the open is
// waiting, the server lets the rest go: the figure is the time from those
// bytes leaving the server (loopback: arriving) to the first sound the
// device takes. Beside it the same player opening the song from a file, the
// floor of what Open and Play cost without a download.
double FirstSampleMs(const std::string& name, const std::function<void()>& release) {
  auto player = ClientPlayer();
  std::thread opener([&] {
    try {
      player->Open(name, 1);
      player->Play(-1);
    } catch (const std::exception&) {
    }
  });
  const auto from = Clock::now();
  Clock::time_point arrived = from;
  if (release) {
    release();
    arrived = Clock::now();
  }
  double afterArrival = -1;
  while (Clock::now() - from < std::chrono::seconds(20)) {
    const std::optional<Clock::time_point> first = NewestVoiceFirstSampleTime();
    if (first && *first >= arrived) {
      afterArrival = Milliseconds(*first - arrived);
      break;
    }
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  opener.join();
  player->CloseAtOnce();
  player.reset();
  return afterArrival;
}

// The stand-in's song servers, every sound of the run going nowhere.
standin::TSongServersState& SongServersSoundToNull() {
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  return Standin().State<standin::TSongServersState>("songs");
}

// The song servers' stall holds the next song's bytes back again.
void RearmStall(standin::TSongServersState& songs) {
  std::lock_guard<std::mutex> lock(songs.Lock);
  songs.StallReleased = false;
  songs.StallsReached = 0;
}

void BM_FirstSampleAfterBytesArrive(benchmark::State& state) {
  auto& songs = SongServersSoundToNull();
  std::vector<double> afterBytes;
  std::vector<double> fromFile;
  for (auto _ : state) {
    RearmStall(songs);
    const double ms = FirstSampleMs(SongServerBase() + "stall/500/long.mp3", [&] {
      songs.WaitForStall(std::chrono::seconds(10));
      RunEventLoopFor(250);  // the open is waiting between two of its looks
      songs.Release();
    });
    if (ms < 0) {
      state.SkipWithError("no sound within 20 s");
      return;
    }
    afterBytes.push_back(ms);
    fromFile.push_back(FirstSampleMs((test::SongsFolder() / "long.mp3").string(), {}));
  }
  state.counters["first_sample_after_bytes_ms_median"] = Median(afterBytes);
  state.counters["first_sample_after_bytes_ms_max"] = *std::max_element(afterBytes.begin(), afterBytes.end());
  state.counters["local_file_open_to_first_sample_ms"] = Median(fromFile);
}
BENCHMARK(BM_FirstSampleAfterBytesArrive)->Iterations(7)->Unit(benchmark::kSecond)->UseRealTime();

// ---- End of the thread ------------------------------------------------------------

// Destroying the thread while the first song plays and the second preloads,
// the preload's download served at full speed, throttled, or stalled; and
// at a change of song, while the ended player closes.
using TReady = std::function<bool(TPlayMusicThread& thread, TObservedPlayer::TLog& log)>;

void MeasureDestroy(benchmark::State& state, const std::string& firstFile, const std::string& nextFile, int settleMs,
                    const TReady& ready) {
  auto& songs = SongServersSoundToNull();
  std::vector<double> times;
  std::vector<double> releases;
  for (auto _ : state) {
    RearmStall(songs);
    auto log = std::make_shared<TObservedPlayer::TLog>();
    auto thread = NewThread(ObservedPlayers(ClientPlayer, true, log));
    StartList(*thread, Songs({{firstFile, 30}, {nextFile, 30}, {"long.mp3", 30}}));
    if (!WaitUntil([&] { return ready(*thread, *log); }, 20000)) {
      songs.Release();
      state.SkipWithError("the thread did not reach the measured point within 20 s");
      return;
    }
    SleepWithMessages(settleMs);
    const auto start = Clock::now();
    thread.reset();
    times.push_back(Milliseconds(Clock::now() - start));
    songs.Release();
    std::lock_guard<std::mutex> lock(log->Lock);
    double released = 0;
    for (double ms : log->Releases) released += ms;
    releases.push_back(released);
  }
  state.counters["destroy_ms_median"] = Median(times);
  // Of that, freeing the two players (the rest: the thread's end and the picture worker).
  state.counters["players_free_ms_median"] = Median(releases);
  state.counters["destroy_ms_max"] = *std::max_element(times.begin(), times.end());
}

bool PlaysAndPreloads(TPlayMusicThread& thread, uint8_t preload) {
  return CurrentPlaying(thread) && thread.PreloadState() == preload;
}

void BM_DestroyWhilePreloaded(benchmark::State& state) {
  MeasureDestroy(state, "long.mp3", "long.mp3", 500,
                 [](TPlayMusicThread& t, TObservedPlayer::TLog&) { return PlaysAndPreloads(t, kPreloadLoaded); });
}
BENCHMARK(BM_DestroyWhilePreloaded)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// 32,000 bytes/s: the 480 kB song is still arriving (about 15 s) when the thread goes.
void BM_DestroyWhilePreloadDownloads(benchmark::State& state) {
  MeasureDestroy(state, "long.mp3", "throttle/32000/long.mp3", 500, [](TPlayMusicThread& t, TObservedPlayer::TLog&) {
    return PlaysAndPreloads(t, kPreloadOpening) && t.QueuedCommands() == 0 &&
           t.Player(t.NextPlayerIndex())->GetState() != kPlayStateClosed;
  });
}
BENCHMARK(BM_DestroyWhilePreloadDownloads)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The song server sends 500 bytes and then nothing: the preload's open is
// still waiting for its first 1,000 bytes on the thread when it goes.
void BM_DestroyWhilePreloadOpenWaits(benchmark::State& state) {
  auto& songs = Standin().State<standin::TSongServersState>("songs");
  MeasureDestroy(state, "long.mp3", "stall/500/long.mp3", 500, [&songs](TPlayMusicThread& t, TObservedPlayer::TLog&) {
    std::lock_guard<std::mutex> lock(songs.Lock);
    return PlaysAndPreloads(t, kPreloadOpening) && songs.StallsReached > 0;
  });
}
BENCHMARK(BM_DestroyWhilePreloadOpenWaits)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// 150 ms after the first (3 s) song's end event: the thread is in the Close
// of the ended player, the preloaded second song waits for its Play.
void BM_DestroyAtChangeOfSong(benchmark::State& state) {
  MeasureDestroy(state, "tone.mp3", "long.mp3", 150, [](TPlayMusicThread&, TObservedPlayer::TLog& log) {
    std::lock_guard<std::mutex> lock(log.Lock);
    return !log.PlayEnds.empty();
  });
}
BENCHMARK(BM_DestroyAtChangeOfSong)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Before the first voice opens the device: every sound goes to a file.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  // Nothing of the real configuration is read or written.
  setenv("YOXA_REGISTRY_FILE", (Folder() / "registry.ini").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Folder() / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", Folder().c_str(), 1);
  QCoreApplication app(argc, argv);
  SetMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Standin().State<standin::TSongServersState>("songs").Release();
  Standin().Stop();
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  return 0;
}
