/*
 * Plays one song at a time from memory: Open fills Buffer_ from a file in one go or from an
 * address by a download, measures the length and opens the decoder's stream. The decoder then
 * pulls its bytes through ReadStream and SeekStream, which share ReadPos_, while PosUpdate and
 * DecoderPlayEnd carry its progress back into the state and the handlers. Open, Play, Pause, Stop
 * and Close do nothing while a fade runs. Waits for data end early through AbortWait_ or Halting_,
 * each followed by WakeWaits. Failures go through CleanUpAfterFailure, which announces the closed
 * state before the exception leaves.
 */
#include "audio/mp3/Mp3PlayUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/TimeUtils.h"
#include "audio/mp3/Mp3Duration.h"
#include "audio/output/VolumeChangeUnit.h"
#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"

namespace yoxa {

std::atomic<int32_t> Mp3PlayerCount{0};
std::atomic<bool> Mp3CloseFading{false};

namespace {

// Indexed by Copy_, like CopyInUse, so two players never load the same file.
constexpr const char* kLibraryFiles[2] = {"libmpegdll.so", "libmpegdll1.so"};
constexpr char kTooManyPlayers[] = "不能创建两个以上TMp3Player类！";
constexpr char kLibraryMissing[] = "动态链接库缺失！";
constexpr char kOutPending[] = "OutPending";
constexpr char kWaitTimeout[] = "等待超时！";
constexpr char kLoadFailed[] = "载入出错！";
constexpr char kOpenFailed[] = "打开出错！";
constexpr char kPlayFailed[] = "播放出错！";
constexpr char kStopFailed[] = "停止出错！";
constexpr char kCloseFailed[] = "关闭出错！";

// Which library copies are held; a player gives its copy back when it goes.
std::mutex CopyLock;
// Read and written under CopyLock only, as players may be made and destroyed on different threads.
bool CopyInUse[2] = {false, false};

// Text of nothing but blanks gives an empty result; Open uses this to turn such names away.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Sets a fade marker for the length of a fade, also when the fade fails.
class TMarker {
 public:
  // A plain flag, not a count: the first marker to go clears it, so two must not overlap on the
  // same flag. The AnyFade test at the start of each fading command is there to keep them apart.
  explicit TMarker(std::atomic<bool>& marker) : Marker_(marker) { Marker_ = true; }
  ~TMarker() { Marker_ = false; }
  TMarker(const TMarker&) = delete;
  TMarker& operator=(const TMarker&) = delete;

 private:
  std::atomic<bool>& Marker_;
};

// Bars reads from waiting for as long as one of these lives. It counts instead of setting a flag
// because halts may overlap, and reads must stay barred until the last one has gone.
class THalt {
 public:
  explicit THalt(std::atomic<int>& halting) : Halting_(halting) { Halting_ += 1; }
  ~THalt() { Halting_ -= 1; }
  THalt(const THalt&) = delete;
  THalt& operator=(const THalt&) = delete;

 private:
  std::atomic<int>& Halting_;
};

}  // namespace

TMp3Player::TMp3Player(TMp3PlayerSettings settings) : Settings_(std::move(settings)) {
  if (Settings_.LibraryFolder.empty()) {
    Settings_.LibraryFolder = WithTrailingSlash(InstallFolderOfExecutable().string()) + "bin/";
  }
  {
    // Search and claim happen under one lock, so two players made at the same moment cannot take
    // the same copy. Copy_ stays -1 when both are held.
    std::lock_guard<std::mutex> lock(CopyLock);
    for (int i = 0; i < 2; ++i) {
      if (!CopyInUse[i]) {
        Copy_ = i;
        CopyInUse[i] = true;
        break;
      }
    }
  }
  if (Copy_ < 0) throw EPlayException(kTooManyPlayers, 0);
  Decoder_ = std::make_unique<TMPEGPlayer>();
  Decoder_->FromStream = true;
  Decoder_->UseTimer = true;
  Decoder_->SetTimerFreq(Settings_.TimerFreqMs);
  Decoder_->PathToDLL = Settings_.LibraryFolder;
  try {
    Decoder_->LoadDecoder(kLibraryFiles[Copy_]);
  } catch (const std::exception&) {
    // The destructor does not run for a constructor that throws, so the copy is given back here.
    // The decoder goes first: the copy must not be offered to another player while this one may
    // still have it loaded.
    Decoder_.reset();
    std::lock_guard<std::mutex> lock(CopyLock);
    CopyInUse[Copy_] = false;
    ErrorText_.Set(kLibraryMissing);
    throw EPlayException(kLibraryMissing, 0);
  }
  // The callbacks reach the song through this, not through the context. Opening rewinds ReadPos_
  // because the decoder expects to read from the first byte.
  Decoder_->OnOpenStream = [this](TMPEGPlayer*, bool& nonSeekable, void*& context) {
    context = &Buffer_;
    ReadPos_ = 0;
    nonSeekable = false;
  };
  // Nothing to release here: the buffer outlives the decoder's stream and is emptied by
  // CloseAtOnce or the next Open.
  Decoder_->OnCloseStream = [](TMPEGPlayer*, void*) {};
  Decoder_->OnRestartStream = [this](TMPEGPlayer*, void*, bool& res) {
    ReadPos_ = 0;
    res = true;
  };
  Decoder_->OnGetStreamSize = [this](TMPEGPlayer*, void*, int32_t& res) { res = TotalSize_; };
  Decoder_->OnSeekStream = [this](TMPEGPlayer*, void*, int32_t distance, int32_t method, int32_t& res) {
    res = SeekStream(distance, method);
  };
  Decoder_->OnReadStream = [this](TMPEGPlayer*, void*, void* buffer, int32_t wanted, int32_t& read, bool& res) {
    ReadStream(buffer, wanted, read, res);
  };
  Decoder_->OnPlayEnd = [this](TMPEGPlayer*) { DecoderPlayEnd(); };
  Decoder_->OnPosUpdate = [this](TMPEGPlayer*, int32_t position, int32_t length) { PosUpdate(position, length); };
  State_ = kPlayStateClosed;
  Mp3PlayerCount += 1;
}

TMp3Player::~TMp3Player() {
  // Halting_ is raised before the wake, so a read that wakes sees it and returns, and the
  // decoder's thread is not held up by a wait for data.
  THalt halt(Halting_);
  AbortWait_ = true;
  WakeWaits();
  // The download and the decoder are ended by hand, as both call back into this object. Left to
  // the member order, TotalSize_, Received_, the lock and the handlers, all declared later, would
  // be destroyed before them.
  EndDownload();
  Decoder_.reset();  // closes an open stream, then unloads the copy
  std::lock_guard<std::mutex> lock(CopyLock);
  CopyInUse[Copy_] = false;
  Mp3PlayerCount -= 1;
}

// The gate of Open, Play, Pause, Stop and Close, which return without an error while it is true.
// CloseAtOnce and AbortWaits do not ask it, so they work during a fade too.
bool TMp3Player::AnyFade() const { return FadingIn_ || Closing_ || Stopping_ || Pausing_; }

std::string TMp3Player::FileName() const {
  std::lock_guard<std::mutex> lock(NameLock_);
  return FileName_;
}

TMp3Player::THandlers TMp3Player::Handlers() const { return Handlers_.Get(); }

void TMp3Player::SetOnStateChange(TPlayStateChangeEvent handler) { Handlers_.SetOnStateChange(std::move(handler)); }
void TMp3Player::SetOnProgress(TPlayProgressEvent handler) { Handlers_.SetOnProgress(std::move(handler)); }
void TMp3Player::SetOnPlayEnd(TPlayNotifyEvent handler) { Handlers_.SetOnPlayEnd(std::move(handler)); }
void TMp3Player::SetOnLoaded(TPlayNotifyEvent handler) { Handlers_.SetOnLoaded(std::move(handler)); }

void TMp3Player::RaiseStateChange(uint8_t state) { RaiseStateChange(state, GetPosition()); }

// The handler is copied before the call, so it stays alive even when SetOnStateChange replaces it
// while it runs. The other Raise methods do the same.
void TMp3Player::RaiseStateChange(uint8_t state, double position) {
  const auto handler = Handlers().OnStateChange;
  if (handler) handler(this, state, position, Percent_);
}

void TMp3Player::RaiseProgress() {
  const auto handler = Handlers().OnProgress;
  if (handler) handler(this, Percent_, GetPosition());
}

void TMp3Player::RaiseLoaded() {
  const auto handler = Handlers().OnLoaded;
  if (handler) handler(this);
}

double TMp3Player::GetPosition() { return SecondsToTime(PositionMs_ / 1000); }

// Whole seconds plus one, so that a started second counts: 183,500 ms gives 183 + 1 = 184 seconds,
// and the position, which is cut to whole seconds, stays below the length up to the end.
double TMp3Player::GetLength() { return SecondsToTime(LengthMs_ / 1000 + 1); }

// Rounded to the nearest percent: 45,000 of 180,000 ms gives 25. An unknown length gives 0 instead
// of a division by zero.
int32_t TMp3Player::GetPercent() {
  const int32_t length = LengthMs_;
  if (length <= 0) return 0;
  return static_cast<int32_t>(std::lround(static_cast<double>(PositionMs_) * 100.0 / length));
}

uint8_t TMp3Player::GetState() { return State_; }

void TMp3Player::Sleep(int32_t milliseconds) { SleepWithMessages(milliseconds); }

void TMp3Player::WakeWaits() {
  // Under the lock, so the wake cannot fall between a waiter's look and its sleep.
  { std::lock_guard<std::mutex> lock(DataLock_); }
  DataWake_.notify_all();
}

// Looks at ready() before the deadline, so data that is already there succeeds even with a count
// of 0. The time allowed is step times count: 150 steps of 100 ms make 15 seconds. ready() also
// runs with DataLock_ held, so it must not call WakeWaits or take that lock itself.
bool TMp3Player::WaitForData(int32_t stepMs, int32_t count, const std::function<bool()>& ready) {
  using Clock = std::chrono::steady_clock;
  const auto step = std::chrono::milliseconds(std::max(stepMs, 0));
  const auto deadline = Clock::now() + step * std::max(count, 0);
  for (;;) {
    if (ready()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto wait = std::min<Clock::duration>(step, deadline - now);
    // This branch does not wait on DataWake_: ready() is looked at again when the sleep returns.
    // The wait is rounded up, since a rest of 0.4 ms cut to 0 would make the loop spin.
    if (IsMainThread()) {
      // The UI thread keeps serving its queue while it waits.
      SleepWithMessages(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      continue;
    }
    std::unique_lock<std::mutex> lock(DataLock_);
    DataWake_.wait_for(lock, wait, ready);
  }
}

void TMp3Player::EndDownload() { Download_.reset(); }

// Everything is reset before the handlers run, so they see a closed player at position 0. Opening_
// falls before them too, or a handler that opens another song would be turned away.
void TMp3Player::CleanUpAfterFailure() {
  EndDownload();
  Buffer_.Clear();
  Percent_ = 0;
  PositionMs_ = 0;
  State_ = kPlayStateClosed;
  Opening_ = false;
  RaiseStateChange(kPlayStateClosed);
  RaiseProgress();
}

// For failures while the song is being fetched, where Open has already set ErrorText_; FailPlay
// sets the text itself and throws the player's own exception type.
void TMp3Player::FailGeneral(const std::string& message) {
  CleanUpAfterFailure();
  throw EYoxaError(message);
}

void TMp3Player::FailPlay(const std::string& message) {
  ErrorText_.Set(message);
  CleanUpAfterFailure();
  throw EPlayException(message, 0);
}

void TMp3Player::Open(const std::string& name, uint8_t flag) {
  if (AnyFade()) return;
  // Only the test uses the trimmed text; the name is kept and opened as it was given.
  if (Trimmed(name).empty()) return;
  {
    std::lock_guard<std::mutex> lock(NameLock_);
    if (State_ != kPlayStateClosed && name == FileName_) return;  // already open
    FileName_ = name;
  }
  IsUrl_ = name.find("://") != std::string::npos;
  // Keeps a second Open out while one is waiting, which can happen on the UI thread as it serves
  // its queue during the wait. OpenDecoder clears it on success and CleanUpAfterFailure on
  // failure.
  if (Opening_.exchange(true)) return;
  ErrorText_.Set("");
  try {
    if (Decoder_->StreamOpened()) {
      // Flag 1 closes the song before at once; other values let it fade out first.
      if (flag == 1) {
        CloseAtOnce();
      } else {
        Close();
      }
    }
  } catch (...) {
    Opening_ = false;
    throw;
  }
  // Cleared before the open announces itself, so a stop that answers the
  // announcement is never lost.
  AbortWait_ = false;
  State_ = kPlayStateBuffering;
  RaiseStateChange(kPlayStateBuffering, 0);

  if (IsUrl_) {
    // The old download ends before the buffer is emptied, or it could still add bytes of the old
    // song to the new one.
    EndDownload();
    Buffer_.Clear();
    ReadPos_ = 0;
    Download_ = std::make_unique<TDownLoad>(
        Buffer_, name, Received_, TotalSize_, ErrorText_, std::string(), [this] { DownloadDone(); },
        [this] { WakeWaits(); }, Settings_.SlowTransfer);
    WaitForData(Settings_.OpenPollMs, Settings_.OpenPollCount,
                [this] { return EnoughToOpen() || !ErrorText_.Empty() || AbortWait_; });
    // An error of the download itself comes first, then a wait that was given up, then the time
    // limit, so the text names the earliest cause.
    if (ErrorText_.Empty()) {
      if (AbortWait_) {
        ErrorText_.Set(kOutPending);
      } else if (!EnoughToOpen()) {
        ErrorText_.Set(kWaitTimeout);
      }
    }
  } else {
    Decoder_->SetStreamName(name);
    EndDownload();
    Buffer_.Clear();
    try {
      const std::string bytes = ReadWholeFile(name);
      // Sizes and stream positions are passed to the decoder as int32_t, so a file above
      // 2,147,483,647 bytes is refused like one that cannot be read.
      if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EFileError(name);
      Buffer_.Append(bytes);
      TotalSize_ = static_cast<int32_t>(bytes.size());
      ReadPos_ = 0;
      Received_ = TotalSize_.load();
      RaiseLoaded();
    } catch (const std::exception&) {
      ErrorText_.Set(name + kLoadFailed);
    }
  }
  // FailGeneral does not return, so the decoder is opened only when the song, or enough of it, is
  // in.
  if (!ErrorText_.Empty()) FailGeneral(ErrorText_.Get());
  OpenDecoder();
}

bool TMp3Player::EnoughToOpen() {
  const int64_t received = Received_;
  if (received <= kMinOpenBytes) return false;
  const int64_t total = TotalSize_;
  if (total > 0 && received >= total) return true;
  // A song with a large tag (a cover picture) is measured once the tag and
  // its first frame are in.
  uint64_t needed = 0;
  Buffer_.WithBytes([&](const uint8_t* data, size_t size) {
    // Counts no more than the buffer really holds, since the counter and the buffer are read at
    // different moments.
    needed = Mp3BytesToEstimate(data, static_cast<uint32_t>(std::min<int64_t>(received, static_cast<int64_t>(size))));
  });
  return static_cast<uint64_t>(received) >= needed;
}

// Measured anew from the bytes present, so the length of a VBR song gets better as more arrives.
// When the estimate throws, the assignment is not reached and LengthMs_ keeps its old value.
void TMp3Player::UpdateLength() {
  Buffer_.WithBytes([&](const uint8_t* data, size_t size) {
    const auto present = static_cast<uint32_t>(std::min<int64_t>(Received_, static_cast<int64_t>(size)));
    LengthMs_ = static_cast<int32_t>(
        std::min<uint32_t>(EstimateMp3Duration(data, static_cast<uint32_t>(std::max<int32_t>(TotalSize_, 0)), present),
                           static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
  });
}

void TMp3Player::OpenDecoder() {
  try {
    // Too little of the song to find its first frame: no song to open.
    if (Received_ <= kMinOpenBytes) throw EFormatError("too few bytes");
    UpdateLength();
    // Adds 600,000 ms to the estimate: a song estimated at 180,000 ms gets an end position of
    // 780,000.
    Decoder_->EndPos = LengthMs_ + 600000;
    Decoder_->OpenStream();
    // Cleared only after OpenStream: reads made during the opening see Opening_ and so do not
    // report the song as playing.
    Opening_ = false;
    Percent_ = 0;
    State_ = kPlayStateStopped;
    RaiseStateChange(kPlayStateStopped);
    RaiseProgress();
  } catch (const std::exception&) {
    FailPlay(kOpenFailed);
  }
}

// -1 starts a stopped song or resumes a paused one; other values are a jump to that percentage,
// taken only while playing.
void TMp3Player::Play(int32_t start) {
  if (AnyFade()) return;
  const uint8_t state = State_;
  if (state == kPlayStatePlaying && start == -1) return;
  if (state != kPlayStatePlaying && start != -1) return;  // jumps only while playing
  if (!Decoder_->StreamOpened()) return;
  // Restarts the count by which PosUpdate skips the first reports, so a position from before a
  // jump does not get shown.
  PosUpdates_ = 0;
  SavedVolume_ = GetDeviceVolume();
  // The fade-in is the decoder's voice's own, from its first sound on: the
  // output mixes ahead of the listener (a sound server's buffer), so a fade
  // of the master volume by the clock could be over before the song is heard.
  const int32_t fadeSteps = FadeStepsOrDefault(Settings_.FadeSteps);
  try {
    if (start == -1) {
      Decoder_->FadeIn(fadeSteps, Settings_.FadeStepMs);
      if (state == kPlayStatePaused) {
        Decoder_->Pause(false);
      } else {
        Decoder_->Play();
      }
    } else {
      // Compared in whole percent: with 1,000,000 of 4,000,000 bytes in, a jump to 25 is taken and
      // one to 26 is ignored.
      const int64_t total = TotalSize_;
      // That part of the song has not arrived yet.
      if (total <= 0 || static_cast<int64_t>(Received_) * 100 / total < start) return;
      {
        // A jump borrows the closing marker for its fade-out, which keeps other commands out until
        // the volume is down.
        TMarker marker(Closing_);
        FadeVolume(Settings_.FadeSteps, 1, SavedVolume_, Settings_.FadeStepMs);
      }
      Percent_ = start;
      // The product is formed in 64 bits, as length times percent can pass the int32_t range. 25
      // percent of 180,000 ms seeks to 45,000.
      Decoder_->Seek(static_cast<int32_t>(static_cast<int64_t>(LengthMs_) * start / 100));
      Sleep(Settings_.SettleMs);
      // The fade-out left the master volume silent: the voice's own fade
      // takes over before the volume is back.
      Decoder_->FadeIn(fadeSteps, Settings_.FadeStepMs);
      SetDeviceVolume(SavedVolume_);
    }
    State_ = kPlayStatePlaying;
    RaiseStateChange(kPlayStatePlaying);
    // Commands wait out the fade's time, as they did its steps on the master
    // volume; a volume set meanwhile stays.
    TMarker marker(FadingIn_);
    WaitForFade(fadeSteps, Settings_.FadeStepMs);
  } catch (const std::exception&) {
    SetDeviceVolume(SavedVolume_);
    FailPlay(kPlayFailed);
  }
}

void TMp3Player::Pause() {
  if (AnyFade() || State_ != kPlayStatePlaying || !Decoder_->StreamOpened()) return;
  // The decoder is paused and the state announced before the fade; the volume comes back only
  // after the fade and the settling time.
  Decoder_->Pause(true);
  State_ = kPlayStatePaused;
  RaiseStateChange(kPlayStatePaused);
  TMarker marker(Pausing_);
  SavedVolume_ = GetDeviceVolume();
  try {
    FadeVolume(Settings_.FadeSteps, 2, SavedVolume_, Settings_.FadeStepMs);
    Sleep(Settings_.SettleMs);
  } catch (...) {
    // Without this, an exception would leave the device at whatever level the fade had reached.
    SetDeviceVolume(SavedVolume_);
    throw;
  }
  SetDeviceVolume(SavedVolume_);
}

void TMp3Player::Stop() {
  if (AnyFade()) return;
  // Set before the state is looked at: an Open still waiting for its first bytes has no stream
  // yet, and this is how Stop ends it.
  AbortWait_ = true;
  WakeWaits();
  const uint8_t state = State_;
  if (state == kPlayStateStopped || state == kPlayStateClosed || !Decoder_->StreamOpened()) return;
  SavedVolume_ = GetDeviceVolume();
  {
    TMarker marker(Stopping_);
    FadeVolume(Settings_.FadeSteps, 1, SavedVolume_, Settings_.FadeStepMs);
  }
  try {
    // AbortWait_ alone would not do here, since the next read clears it; Halting_ holds for the
    // whole of the decoder's stop.
    THalt halt(Halting_);
    WakeWaits();
    // A song whose decoder has already ended (its data ran out or a wait was
    // given up) is stopped already; stopping it again is no failure.
    if (Decoder_->Playing() && !Decoder_->EndReached()) Decoder_->Stop();
    Percent_ = 0;
    PositionMs_ = 0;
    State_ = kPlayStateStopped;
    RaiseStateChange(kPlayStateStopped);
    RaiseProgress();
  } catch (const std::exception&) {
    SetDeviceVolume(SavedVolume_);
    FailPlay(kStopFailed);
  }
  SetDeviceVolume(SavedVolume_);
}

void TMp3Player::Close() {
  if (AnyFade()) return;
  AbortWait_ = true;
  WakeWaits();
  if (!Decoder_->StreamOpened()) return;
  bool expected = false;
  // The device volume is shared by both players, so only one of them may run a closing fade on it.
  if (!Mp3CloseFading.compare_exchange_strong(expected, true)) {
    // The other MP3 player is fading out its own close.
    CloseAtOnce();
    return;
  }
  SavedVolume_ = GetDeviceVolume();
  try {
    {
      TMarker marker(Closing_);
      FadeVolume(Settings_.FadeSteps, 0, SavedVolume_, Settings_.FadeStepMs);
    }
    CloseAtOnce();
  } catch (...) {
    SetDeviceVolume(SavedVolume_);
    Mp3CloseFading = false;
    throw;
  }
  // The volume is back before the flag falls; otherwise the other player's Close could save a
  // half-faded level as the one to restore.
  SetDeviceVolume(SavedVolume_);
  Mp3CloseFading = false;
}

void TMp3Player::AbortWaits() {
  AbortWait_ = true;
  WakeWaits();
}

void TMp3Player::CloseAtOnce() {
  if (!Decoder_->StreamOpened()) return;
  try {
    THalt halt(Halting_);
    WakeWaits();
    // The decoder closes before the download and the buffer go, because its reads come from that
    // buffer.
    Decoder_->Close();
    EndDownload();
    Buffer_.Clear();
    Percent_ = 0;
    PositionMs_ = 0;
    State_ = kPlayStateClosed;
    RaiseStateChange(kPlayStateClosed);
    RaiseProgress();
  } catch (const EPlayException&) {
    // Passed on as it is; only other exceptions still need the clean-up and the error text of
    // FailPlay.
    throw;
  } catch (const std::exception&) {
    FailPlay(kCloseFailed);
  }
}

// Method 0 counts from the start, 1 from the current position, 2 from the end: with 4,000,000
// bytes in all, -128 by method 2 gives 3,999,872. An unknown method leaves the position alone. A
// position past the end is accepted, and the read there gets no bytes.
int32_t TMp3Player::SeekStream(int32_t distance, int32_t method) {
  int64_t position = ReadPos_;
  switch (method) {
    case 0:
      position = distance;
      break;
    case 1:
      position += distance;
      break;
    case 2:
      position = static_cast<int64_t>(TotalSize_) + distance;
      break;
    default:
      break;
  }
  if (position < 0) return -1;  // no position before the start
  ReadPos_ = position;
  return static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max()));
}

// Runs when the decoder wants bytes. res false means the read failed or was given up, while res
// true with fewer bytes than wanted, even none, means the end of the song. wanted must not be
// negative, as std::clamp needs its upper bound at or above 0.
void TMp3Player::ReadStream(void* buffer, int32_t wanted, int32_t& read, bool& res) {
  read = 0;
  res = false;
  if (!ErrorText_.Empty()) return;
  // A request to give up ends only the wait it met, so each new read starts without it. Halting_
  // is looked at afterwards because it has to outlast that reset.
  AbortWait_ = false;
  if (Halting_ > 0) return;
  const int64_t readPos = ReadPos_;
  // A size not announced by the server is known once the whole song is in.
  auto sizeKnown = [&] { return TotalSize_ > 0 || !IsUrl_; };
  // Cuts the block at the end of the song: 4,096 bytes wanted at 998,000 of 1,000,000 leave 2,000.
  // While the size is unknown, the full block is asked for.
  auto countNow = [&] {
    const int64_t limit = sizeKnown() ? static_cast<int64_t>(TotalSize_) - readPos : wanted;
    return std::clamp<int64_t>(std::min<int64_t>(wanted, limit), 0, wanted);
  };
  int64_t count = countNow();
  auto complete = [&] { return sizeKnown() && Received_ == TotalSize_; };
  // Waiting starts close to the received end and stops well beyond it, so playback does not flip
  // between the two states with each small arrival. A block of 4,096 bytes at 100,000 waits when
  // fewer than 109,096 bytes are in, and goes on above 209,096 or once the song is complete.
  if (readPos + count + kBufferingThreshold > Received_ && !complete()) {
    State_ = kPlayStateBuffering;
    RaiseStateChange(kPlayStateBuffering);
    auto arrived = [&] { return Received_ > readPos + count + kBufferingResumeMargin || complete(); };
    WaitForData(Settings_.ReadPollMs, Settings_.ReadPollCount,
                [&] { return arrived() || !ErrorText_.Empty() || AbortWait_ || Halting_ > 0; });
    // An error, a request to give up, a halt or the time limit ended the wait: the read fails.
    if (!arrived()) return;
    State_ = Opening_ ? kPlayStateBuffering : kPlayStatePlaying;
    RaiseStateChange(State_);
    // The total size may have become known during the wait, so the block is cut again.
    count = countNow();
  }
  // Never past what is in the buffer, whatever the counters say.
  const size_t copied =
      readPos < 0 ? 0 : Buffer_.ReadAt(static_cast<size_t>(readPos), buffer, static_cast<size_t>(count));
  // Moves on by the bytes really copied, not by those wanted, so the next read leaves no gap.
  ReadPos_ = readPos + static_cast<int64_t>(copied);
  read = static_cast<int32_t>(copied);
  res = true;
}

// The decoder's own length is ignored; the percentage comes from the length that UpdateLength
// estimates. The state is set without a state event, so handlers hear only of the progress.
void TMp3Player::PosUpdate(int32_t positionMs, int32_t) {
  PosUpdates_ += 1;
  if (PosUpdates_ <= 2) return;  // the first two after a start, resume or jump
  PositionMs_ = positionMs;
  try {
    UpdateLength();
  } catch (const std::exception&) {
    // The estimate failed: keep the length known so far.
  }
  Percent_ = GetPercent();
  State_ = kPlayStatePlaying;
  RaiseProgress();
}

// An end with an error text set counts as closed, one without as a normal stop. OnPlayEnd comes
// last, so its handler finds the position, percentage and state already reset.
void TMp3Player::DecoderPlayEnd() {
  State_ = ErrorText_.Empty() ? kPlayStateStopped : kPlayStateClosed;
  Percent_ = 0;
  PositionMs_ = 0;
  RaiseStateChange(State_);
  RaiseProgress();
  const auto handler = Handlers().OnPlayEnd;
  if (handler) handler(this);
}

// Called by the download when it ends, also after a failure; only a song that came in without an
// error is reported as loaded.
void TMp3Player::DownloadDone() {
  if (ErrorText_.Empty()) RaiseLoaded();
}

}  // namespace yoxa
