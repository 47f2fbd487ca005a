/*
 * Loads an MPEG decoder library at run time and drives it through a table of entry points, turning
 * its error codes into TMPEGError. LoadDecoder must come first; then OpenStream, or Play by
 * itself, opens a file or a stream served by callbacks. While a song plays, a timer thread posts
 * ticks to the main thread, where TimerTick reports the position and the end. The library raises
 * an end flag in EndWord_, on which a second thread sleeps so that it can ask for a tick early.
 * Unloading stops both threads before the library goes.
 */
#include "audio/mp3/MPEGPlay.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtGlobal>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Thread.h"

namespace yoxa {

namespace {

// Indexed by error code. Text 0 is thrown only where the code itself finds no library loaded,
// since Check takes code 0 for success.
constexpr std::array<const char*, 6> kErrorTexts = {
    "MPEG library not loaded", "Internal decoder error",       "Incorrect mode",
    "Input stream error",      "Input stream is non-seekable", "Output device failure"};
// Indexed by the TPlayPriority value in both directions, so the order must match that enum.
constexpr std::array<int32_t, 7> kPriorityValues = {-15, -2, -1, 0, 1, 2, 15};

// Pending ticks reach the object only while it lives; the lock also makes a
// destruction on another thread wait for a tick that is running.
struct TTickGate {
  // Recursive because Tick runs with it held and an end handler may free the player: the timer's
  // destructor then takes the lock again on the same thread.
  std::recursive_mutex Lock;
  bool Alive = true;
  // True while a tick is queued, so a busy main thread gets at most one waiting tick, not a
  // backlog.
  std::atomic<bool> Posted{false};
  std::function<void()> Tick;
};

}  // namespace

// The position timer: ticks every interval while enabled, on the UI thread.
class TPositionTimer {
 public:
  explicit TPositionTimer(std::function<void()> tick) : Gate_(std::make_shared<TTickGate>()) {
    Gate_->Tick = std::move(tick);
    Thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined first, so it can post nothing more. Clearing Alive then turns a tick that
  // is still queued into a no-op.
  ~TPositionTimer() {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Ending_ = true;
    }
    Wake_.notify_all();
    Thread_.join();
    std::lock_guard<std::recursive_mutex> lock(Gate_->Lock);
    Gate_->Alive = false;
  }
  // Wakes nobody: a wait already under way keeps its due time, and an idle thread sees the new
  // value when SetEnabled wakes it.
  void SetInterval(int32_t milliseconds) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Interval_ = milliseconds;
  }
  int32_t Interval() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Interval_;
  }
  void SetEnabled(bool enabled) {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Enabled_ = enabled;
      // Lets the waiting thread notice an off-and-on within one wait and start a full interval
      // again: with 100 ms, a re-enable after 60 ms ticks at 160 ms, not at 100.
      Generation_ += 1;
    }
    Wake_.notify_all();
  }
  void TickNow() { Post(Gate_); }

 private:
  static void Post(const std::shared_ptr<TTickGate>& gate) {
    if (gate->Posted.exchange(true)) return;  // the last one has not run yet
    // The closure shares ownership of the gate, so the lock and Tick outlive the timer even if the
    // tick destroys it.
    PostToMainThread([gate] {
      std::lock_guard<std::recursive_mutex> lock(gate->Lock);
      // Cleared before Tick runs, so a request that arrives during the tick is queued instead of
      // lost.
      gate->Posted = false;
      if (gate->Alive && gate->Tick) gate->Tick();
    });
  }
  void Run() {
    std::unique_lock<std::mutex> lock(Mutex_);
    while (!Ending_) {
      // An interval of 0 would make the loop post without pause, so it counts as disabled.
      if (!Enabled_ || Interval_ <= 0) {
        Wake_.wait(lock);
        continue;
      }
      const uint64_t generation = Generation_;
      const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(Interval_);
      Wake_.wait_until(lock, due, [&] { return Ending_ || Generation_ != generation; });
      if (Ending_ || Generation_ != generation || !Enabled_) continue;
      Post(Gate_);
    }
  }

  std::shared_ptr<TTickGate> Gate_;
  mutable std::mutex Mutex_;
  std::condition_variable Wake_;
  bool Enabled_ = false;
  bool Ending_ = false;
  int32_t Interval_ = 0;
  uint64_t Generation_ = 0;
  std::thread Thread_;
};

// Sleeps on the end flag's word and runs a position tick as soon as the
// library raises the flag, so the end of a song is known when its last sound
// has gone to the output, not at the next tick of the position timer.
class TEndWatch {
 public:
  TEndWatch(TMpegEndWord& word, std::function<void()> onEnd) : Word_(word), OnEnd_(std::move(onEnd)) {
    Thread_ = std::thread([this] { Run(); });
  }
  ~TEndWatch() {
    // Byte 1 is this class's own exit flag and shares the futex word with the end flag. Storing it
    // before the wake changes the word, so a thread just about to sleep does not sleep.
    __atomic_store_n(&Word_.Bytes[1], static_cast<uint8_t>(1), __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &Word_.Word, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    Thread_.join();
    // Reset only after the join, so that the next watch on the same word does not exit at once.
    __atomic_store_n(&Word_.Bytes[1], static_cast<uint8_t>(0), __ATOMIC_SEQ_CST);
  }
  TEndWatch(const TEndWatch&) = delete;
  TEndWatch& operator=(const TEndWatch&) = delete;

 private:
  void Run() {
    for (;;) {
      // The word must be read before the flags: a flag raised after this read makes the wait below
      // return at once, so it is not missed.
      const uint32_t seen = __atomic_load_n(&Word_.Word, __ATOMIC_SEQ_CST);
      if (__atomic_load_n(&Word_.Bytes[1], __ATOMIC_SEQ_CST) != 0) return;
      // May run more than once for one end, as a futex wait can wake without cause; the timer
      // merges requests while a tick is queued.
      if (__atomic_load_n(&Word_.Bytes[0], __ATOMIC_SEQ_CST) != 0) OnEnd_();
      // Returns at once when the word has changed since it was read.
      syscall(SYS_futex, &Word_.Word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
  }

  TMpegEndWord& Word_;
  std::function<void()> OnEnd_;
  std::thread Thread_;
};

std::string MpegErrorText(int32_t code) {
  if (code >= 0 && code < static_cast<int32_t>(kErrorTexts.size())) return kErrorTexts[static_cast<size_t>(code)];
  return "MPEG library error " + std::to_string(code);
}

TMPEGPlayer::TMPEGPlayer() = default;

TMPEGPlayer::~TMPEGPlayer() {
  try {
    UnloadDecoder();
  } catch (...) {
    // Nothing may leave a destructor; a decoder that fails to unload stays loaded until the process ends.
  }
}

void TMPEGPlayer::SetStreamName(const std::string& name) {
  // Closing comes first, so the next Play opens the new name; if Close throws, the old name stays.
  if (StreamOpened_ && Loaded()) Close();
  StreamName_ = name;
}

void TMPEGPlayer::SetTimerFreq(int32_t milliseconds) {
  TimerFreq_ = milliseconds;
  // 0 also switches UseTimer off, and a later non-zero value does not switch it on again.
  if (milliseconds == 0) UseTimer = false;
  if (PositionTimer_) PositionTimer_->SetInterval(UseTimer ? TimerFreq_ : 0);
}

TPlayPriority TMPEGPlayer::PlayerPriority() const {
  for (size_t i = 0; i < kPriorityValues.size(); ++i) {
    if (kPriorityValues[i] == PriorityValue_) return static_cast<TPlayPriority>(i);
  }
  return TPlayPriority::Normal;
}

void TMPEGPlayer::SetPlayerPriority(TPlayPriority priority) {
  PriorityValue_ = kPriorityValues[static_cast<size_t>(priority)];
  if (Loaded()) Entry_.SetPriority(PriorityValue_);
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice device) {
  // The file device needs OutFilename to be set beforehand, otherwise code 0 is chosen. Play hands
  // the code to the library.
  DeviceCode_ = device == TOutputDevice::pcmfile && !OutFilename.empty() ? 2 : 0;
}

bool TMPEGPlayer::EndReached() const { return __atomic_load_n(&EndWord_.Bytes[0], __ATOMIC_SEQ_CST) != 0; }

void TMPEGPlayer::RequireLoaded() const {
  if (!Loaded()) throw TMPEGError(0, kErrorTexts[0]);
}

// Run after a library call to turn its last error into an exception. The code is recorded even
// when it is 0 or negative, which does not throw.
void TMPEGPlayer::Check() {
  const int32_t code = Entry_.LastError();
  LastErrorCode_ = code;
  if (code > 0) throw TMPEGError(code, MpegErrorText(code));
}

// Resolves and initialises everything in locals and fills the members only after init succeeds.
// The old decoder is unloaded before the new one is tried, so a failure leaves none loaded.
void TMPEGPlayer::LoadDecoder(const std::string& fileName) {
  std::string path = PathToDLL;
  // With an empty PathToDLL a bare file name reaches dlopen, which then searches the system's
  // library paths.
  if (!path.empty() && path.back() != '/') path += '/';
  path += fileName;
  if (Loaded()) UnloadDecoder();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw TMPEGError(0, "Can't load MPEG library");
  std::array<void*, 19> symbols{};
  for (size_t i = 0; i < symbols.size(); ++i) {
    symbols[i] = ::dlsym(handle, kMpegExportNames[i]);
    if (!symbols[i]) {
      ::dlclose(handle);
      throw TMPEGError(0, std::string("MPEG library ") + path + " lacks " + kMpegExportNames[i]);
    }
  }
  TEntryPoints e;
  // The indexes follow the order of kMpegExportNames; a name moved there would be cast to the
  // wrong function type here.
  e.init = reinterpret_cast<TMpegInitProc>(symbols[0]);
  e.deinit = reinterpret_cast<TMpegDeinitProc>(symbols[1]);
  e.Open = reinterpret_cast<TMpegOpenProc>(symbols[2]);
  e.Play = reinterpret_cast<TMpegPlayProc>(symbols[3]);
  e.Pause = reinterpret_cast<TMpegPauseProc>(symbols[4]);
  e.Restart = reinterpret_cast<TMpegVoidProc>(symbols[5]);
  e.Stop = reinterpret_cast<TMpegVoidProc>(symbols[6]);
  e.Close = reinterpret_cast<TMpegVoidProc>(symbols[7]);
  e.SetPriority = reinterpret_cast<TMpegSetPriorityProc>(symbols[8]);
  e.SetOutputDevice = reinterpret_cast<TMpegSetOutputDeviceProc>(symbols[9]);
  e.GetCurrentPos = reinterpret_cast<TMpegIntProc>(symbols[10]);
  e.GetLength = reinterpret_cast<TMpegIntProc>(symbols[11]);
  e.Seek = reinterpret_cast<TMpegSeekProc>(symbols[12]);
  e.LastError = reinterpret_cast<TMpegIntProc>(symbols[13]);
  e.GetFrequency = reinterpret_cast<TMpegIntProc>(symbols[14]);
  e.GetBitrate = reinterpret_cast<TMpegIntProc>(symbols[15]);
  e.GetLayer = reinterpret_cast<TMpegIntProc>(symbols[16]);
  e.GetPlayerMode = reinterpret_cast<TMpegIntProc>(symbols[17]);
  e.ResetPlayerMode = reinterpret_cast<TMpegIntProc>(symbols[18]);
  e.FadeIn = reinterpret_cast<TMpegFadeInProc>(::dlsym(handle, kMpegFadeInExportName));
  if (!e.FadeIn) {
    ::dlclose(handle);
    throw TMPEGError(0, std::string("MPEG library ") + path + " lacks " + kMpegFadeInExportName);
  }
  if (e.init() == 0) {
    const int32_t code = e.LastError();
    ::dlclose(handle);
    throw TMPEGError(code, MpegErrorText(code));
  }
  LibraryHandle_ = handle;
  Entry_ = e;
  PositionTimer_ = std::make_unique<TPositionTimer>([this] { TimerTick(); });
  PositionTimer_->SetInterval(UseTimer ? TimerFreq_ : 0);
  // Created after the timer because its callback uses it. TickNow posts even when the timer is
  // disabled, so the end of a song is noticed without periodic ticks.
  EndWatch_ = std::make_unique<TEndWatch>(EndWord_, [this] { PositionTimer_->TickNow(); });
  SongLength_ = 0;
}

void TMPEGPlayer::UnloadDecoder() {
  if (!Loaded()) return;
  if (StreamOpened_) {
    try {
      Close();
    } catch (...) {
      // The stream goes with the decoder library unloaded below, closed or not.
    }
  }
  // The watch goes before the timer it calls, and both go before the library whose functions a
  // tick calls.
  EndWatch_.reset();
  PositionTimer_.reset();
  Entry_.deinit();
  ::dlclose(LibraryHandle_);
  LibraryHandle_ = nullptr;
  Entry_ = TEntryPoints{};
}

void TMPEGPlayer::OpenStream() {
  RequireLoaded();
  if (StreamOpened_) Close();
  StreamOpened_ = false;
  if (FromStream) {
    // The library gets this as the callback context, so the object must stay at its address while
    // the stream is open.
    Entry_.Open(nullptr, 1, &OpenStreamProc, &CloseStreamProc, &RestartStreamProc, &ReadStreamProc, &SeekStreamProc,
                &StreamSizeProc, this);
  } else {
    if (StreamName_.empty()) throw TMPEGError(254, "Can't play non-specified stream");
    // The library keeps names of up to 511 bytes.
    const std::string name = StreamName_.substr(0, 511);
    Entry_.Open(name.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  Check();
  StreamOpened_ = true;
  // 0 means closed, 1 opened but not yet played, and 2 or more played at least once, which makes
  // Play choose Restart.
  PlayedXTimes_ = 1;
  SongLength_ = Entry_.GetLength();
  if (AutoPlay) Play();
}

void TMPEGPlayer::Close() {
  // The state is reset before the library is called, so the object counts as closed even when
  // Check throws.
  RequireLoaded();
  StreamOpened_ = false;
  Paused_ = false;
  Playing_ = false;
  PlayedXTimes_ = 0;
  if (PositionTimer_) PositionTimer_->SetEnabled(false);
  Entry_.Close();
  Check();
}

void TMPEGPlayer::StartTimer() {
  if (UseTimer && PositionTimer_ && PositionTimer_->Interval() != 0) {
    PositionTimer_->SetEnabled(true);
    // Reports the position at once instead of after the first interval.
    PositionTimer_->TickNow();
  }
}

// Resumes a paused song, leaves a playing one alone, opens the stream when needed, and replays an
// already played one through Restart.
void TMPEGPlayer::Play() {
  RequireLoaded();
  if (Paused_) {
    Pause(false);
    return;
  }
  if (Playing_) return;
  if (!StreamOpened_) OpenStream();
  if (!StreamOpened_) return;
  if (PlayedXTimes_ >= 2) {
    Restart();
    return;
  }
  Entry_.SetPriority(PriorityValue_);
  Check();
  const std::string outFile = OutFilename.substr(0, 259);
  Entry_.SetOutputDevice(DeviceCode_, outFile.c_str());
  Check();
  // The library keeps the flag's address and raises it at the end of the song, so EndWord_ must
  // outlive playback.
  const int32_t result = Entry_.Play(StartPos, EndPos, &EndWord_.Bytes[0]);
  const int32_t code = Entry_.LastError();
  if (result != 0 || code > 0) throw TMPEGError(code, MpegErrorText(code));
  Playing_ = true;
  PlayedXTimes_ += 1;
  StartTimer();
}

void TMPEGPlayer::Restart() {
  RequireLoaded();
  if (!StreamOpened_) throw TMPEGError(2, kErrorTexts[2]);
  // Lowered before the restart; done afterwards, it could wipe out the end of a very short song.
  __atomic_store_n(&EndWord_.Bytes[0], static_cast<uint8_t>(0), __ATOMIC_SEQ_CST);
  Entry_.Restart();
  Check();
  Playing_ = true;
  PlayedXTimes_ += 1;
  StartTimer();
}

void TMPEGPlayer::Pause(bool pause) {
  if (PositionTimer_) PositionTimer_->SetEnabled(!pause);
  if (!Playing_ || EndReached()) {
    Paused_ = false;
    // Pausing when nothing plays is an error, while resuming then is quietly ignored.
    if (pause) throw TMPEGError(2, kErrorTexts[2]);
    return;
  }
  RequireLoaded();
  // The library's argument is inverted: 0 pauses and 1 resumes.
  Entry_.Pause(pause ? 0 : 1);
  Check();
  Paused_ = pause;
}

void TMPEGPlayer::Stop() {
  if (!Playing_ || EndReached()) throw TMPEGError(2, kErrorTexts[2]);
  RequireLoaded();
  Entry_.Stop();
  Check();
  // The timer is left on and turns itself off at its next tick. PlayedXTimes_ is kept, so a later
  // Play restarts the song.
  Playing_ = false;
  Paused_ = false;
}

void TMPEGPlayer::Seek(int32_t milliseconds) {
  RequireLoaded();
  Entry_.Seek(milliseconds);
  Check();
}

void TMPEGPlayer::FadeIn(int32_t steps, int32_t stepMilliseconds) {
  RequireLoaded();
  Entry_.FadeIn(steps, stepMilliseconds);
}

int32_t TMPEGPlayer::GetCurrentPos() {
  RequireLoaded();
  const int32_t position = Entry_.GetCurrentPos();
  Check();
  return position;
}

int32_t TMPEGPlayer::GetLength() {
  RequireLoaded();
  const int32_t length = Entry_.GetLength();
  Check();
  return length;
}

// Runs on the main thread with the gate's lock held. Exceptions are logged here, since no caller
// up the event loop expects them.
void TMPEGPlayer::TimerTick() {
  try {
    if (!StreamOpened_ || !Playing_) {
      if (PositionTimer_) PositionTimer_->SetEnabled(false);
      return;
    }
    int32_t position = GetCurrentPos();
    // A length the library does not know yet (0) does not hide the position.
    if (SongLength_ > 0 && position > SongLength_) position = 0;
    // This handler must not free the player, because members are read after it returns.
    if (OnPosUpdate) OnPosUpdate(this, position, SongLength_);
    if (EndReached()) {
      if (PositionTimer_) PositionTimer_->SetEnabled(false);
      Playing_ = false;
      if (OnPlayEnd) {
        // Lowered before the handler runs, so a song started there does not look finished. Without
        // a handler the flag stays up and EndReached keeps saying so.
        __atomic_store_n(&EndWord_.Bytes[0], static_cast<uint8_t>(0), __ATOMIC_SEQ_CST);
        OnPlayEnd(this);  // last: the handler may free the player
      }
    }
  } catch (const std::exception& error) {
    qWarning("MPEG player: position timer: %s", error.what());
  }
}

void TMPEGPlayer::OpenStreamProc(void* context, uint8_t* nonSeekable, void** streamContext) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  bool flag = false;
  void* stream = nullptr;
  // The stream pointer set by the handler comes back as streamContext in the other callbacks.
  // Without a handler the stream is null and reported as seekable.
  if (self->OnOpenStream) self->OnOpenStream(self, flag, stream);
  if (nonSeekable) *nonSeekable = flag ? 1 : 0;
  if (streamContext) *streamContext = stream;
}

void TMPEGPlayer::CloseStreamProc(void* context, void* streamContext) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  if (self->OnCloseStream) self->OnCloseStream(self, streamContext);
}

void TMPEGPlayer::RestartStreamProc(void* context, void* streamContext, uint8_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  // Without a handler the restart is reported as failed.
  bool res = false;
  if (self->OnRestartStream) self->OnRestartStream(self, streamContext, res);
  if (result) *result = res ? 1 : 0;
}

void TMPEGPlayer::ReadStreamProc(void* context, void* streamContext, void* buffer, int32_t bytesToRead,
                                 int32_t* bytesRead, uint8_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  // Failure is the default, so a missing handler reports a failed read of 0 bytes.
  bool res = false;
  int32_t read = 0;
  try {
    if (self->OnReadStream) self->OnReadStream(self, streamContext, buffer, bytesToRead, read, res);
  } catch (...) {
    res = false;  // an exception never crosses into the library
  }
  if (bytesRead) *bytesRead = read;
  if (result) *result = res ? 1 : 0;
}

void TMPEGPlayer::SeekStreamProc(void* context, void* streamContext, int32_t distance, int32_t moveMethod,
                                 int32_t* newPosition) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  // -1 tells the library that the seek failed, whether the handler is missing, throws or leaves
  // the value alone.
  int32_t res = -1;
  try {
    if (self->OnSeekStream) self->OnSeekStream(self, streamContext, distance, moveMethod, res);
  } catch (...) {
    res = -1;
  }
  if (newPosition) *newPosition = res;
}

void TMPEGPlayer::StreamSizeProc(void* context, void* streamContext, int32_t* size) {
  auto* self = static_cast<TMPEGPlayer*>(context);
  // -1 likewise stands for a size that no handler supplied.
  int32_t res = -1;
  try {
    if (self->OnGetStreamSize) self->OnGetStreamSize(self, streamContext, res);
  } catch (...) {
    res = -1;
  }
  if (size) *size = res;
}

}  // namespace yoxa
