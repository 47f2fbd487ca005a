#include "audio/ogg/OggPlayUnit.h"

#include <fcntl.h>
#include <strings.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "audio/TimeUtils.h"
#include "audio/ogg/OggSource.h"
#include "audio/output/VolumeChangeUnit.h"
#include "platform/HttpClient.h"
#include "service/PublicUnit.h"

namespace yoxa {

namespace {

constexpr char kOpenFileError[] = "Open file error";
constexpr char kNoFileOpened[] = "no file opend";
constexpr char kBadStart[] = "AStartPosition can not be ";
constexpr char kPlayFailed[] = "Play failed, file error ";
constexpr char kPlayMayFail[] = "Play may failed ...";
// A download larger than this is cut off: a song is a few megabytes.
constexpr int64_t kMaxSongBytes = 256ll << 20;

// A number of bytes times a percentage, to the nearest byte, without overflow.
int64_t PercentOf(int64_t total, int32_t percent) {
  return static_cast<int64_t>(std::llround(static_cast<double>(total) * percent / 100.0));
}

size_t VorbisRead(void* buffer, size_t size, size_t count, void* source) {
  if (size == 0 || count == 0) return 0;
  return static_cast<TOggPlayer*>(source)->ReadCallback(buffer, size * count) / size;
}
int VorbisSeek(void* source, ogg_int64_t offset, int origin) {
  return static_cast<TOggPlayer*>(source)->SeekCallback(offset, origin);
}
int VorbisClose(void*) { return 0; }
long VorbisTell(void* source) { return static_cast<TOggPlayer*>(source)->TellCallback(); }

// The player's record of callbacks. The decoder is opened without the seek:
// with a seek libvorbisfile reads the last pages of the stream while opening,
// which on a song still arriving would wait for the end of the download.
// Without it the decoder reads straight on, and the player's jumps move the
// read position itself (the decoder finds the next page after the gap).
const ov_callbacks kVorbisCallbacks = {&VorbisRead, &VorbisSeek, &VorbisClose, &VorbisTell};
ov_callbacks OpeningCallbacks() {
  ov_callbacks callbacks = kVorbisCallbacks;
  callbacks.seek_func = nullptr;
  return callbacks;
}

// Fills out with the song's sound as 16-bit signed little-endian samples
// until it is full, the song ends or the decoder fails; after a gap in the
// data (OV_HOLE) filling goes on. Any other failure (OV_EBADLINK for a link
// of a chain whose set-up is damaged) sets failed: libvorbisfile would go on
// decoding with that link's broken set-up, which ends the process with a
// division by zero, so the song ends there. A chained stream whose next link
// has other channels or another rate stops the filling there: what was read
// of the new link goes to carried and its format to nextChannels and
// nextRate, so one buffer never mixes two formats. The bytes filled.
size_t ReadDecodedSound(OggVorbis_File* decoder, int channels, int rate, char* out, size_t size, std::string& carried,
                        int& nextChannels, int& nextRate, bool& failed) {
  size_t filled = 0;
  while (filled < size) {
    const long n = ov_read(decoder, out + filled, static_cast<int>(size - filled), 0, 2, 1, nullptr);
    if (n == 0) break;
    if (n < 0) {
      if (n == OV_HOLE) continue;
      failed = true;
      break;
    }
    const vorbis_info* info = ov_info(decoder, -1);
    if (!info) break;
    if (info->channels != channels || info->rate != rate) {
      carried.assign(out + filled, static_cast<size_t>(n));
      nextChannels = info->channels;
      nextRate = static_cast<int>(info->rate);
      break;
    }
    filled += static_cast<size_t>(n);
  }
  return filled;
}

// The granule position (sound frames from the start) of the last Ogg page in
// the last 64 KB of the source; -1 when there is none.
int64_t LastGranulePosition(const TOggSource& source, int64_t size) {
  constexpr int64_t kTail = 65536;
  const int64_t from = std::max<int64_t>(0, size - kTail);
  std::string tail(static_cast<size_t>(size - from), '\0');
  tail.resize(source.ReadAt(from, tail.data(), tail.size()));
  for (size_t at = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; at-- > 0;) {
    if (tail.compare(at, 4, "OggS") != 0 || tail[at + 4] != 0) continue;
    int64_t granule = 0;
    for (int i = 7; i >= 0; --i)
      granule = (granule << 8) | static_cast<unsigned char>(tail[at + 6 + static_cast<size_t>(i)]);
    if (granule > 0) return granule;
  }
  return -1;
}

// The length of the whole Ogg Vorbis file in the source, in seconds, as
// libvorbisfile reads it from the stream (every link of a chain at its own
// rate); below 0 when it cannot tell.
double StreamSeconds(const TOggSource& source, int64_t size) {
  struct TReader {
    const TOggSource& Source;
    int64_t Size;
    int64_t Position = 0;
  } reader{source, size};
  const ov_callbacks callbacks = {
      [](void* buffer, size_t itemSize, size_t count, void* data) -> size_t {
        auto& r = *static_cast<TReader*>(data);
        if (itemSize == 0 || count == 0 || r.Position >= r.Size) return 0;
        const size_t wanted =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(itemSize * count), r.Size - r.Position));
        const size_t copied = r.Source.ReadAt(r.Position, buffer, wanted);
        r.Position += static_cast<int64_t>(copied);
        return copied / itemSize;
      },
      [](void* data, ogg_int64_t offset, int origin) -> int {
        auto& r = *static_cast<TReader*>(data);
        const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? r.Position : r.Size;
        const int64_t target = base + offset;
        if (target < 0 || target > r.Size) return -1;
        r.Position = target;
        return 0;
      },
      [](void*) -> int { return 0; },
      [](void* data) -> long { return static_cast<long>(static_cast<TReader*>(data)->Position); }};
  OggVorbis_File file{};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return -1;
  const double seconds = ov_time_total(&file, -1);
  ov_clear(&file);
  return std::isfinite(seconds) && seconds >= 0 ? seconds : -1;
}

}  // namespace

// ---- The event thread ----------------------------------------------------------

TMsgQueue::TMsgQueue(IW6PlayMusic* player, bool& ok) : TThread(false), Player_(player) {
  ok = false;
  try {
    // The first number no other queue (of this copy or another) holds.
    for (int n = 1; n < 100000; ++n) {
      const std::string name = kOggEventLockName + std::to_string(n);
      if (TNamedMutex::Exists(name)) continue;
      auto lock = std::make_unique<TNamedMutex>(name);
      if (!lock->TryAcquire()) continue;
      LockName_ = name;
      NameLock_ = std::move(lock);
      break;
    }
  } catch (const std::exception&) {
    NameLock_.reset();
  }
  Head_ = std::make_unique<TEvent>();
  Tail_ = Head_.get();
  if (NameLock_) {
    ok = true;
    Start();
  }
}

TMsgQueue::~TMsgQueue() {
  Shutdown();
  Terminate();
  WaitFor();
}

void TMsgQueue::TerminateRequested() {
  { std::lock_guard<std::mutex> lock(ListLock_); }
  EventWake_.notify_all();
}

void TMsgQueue::Shutdown() {
  Handlers_.Clear();
  Terminate();
  { std::lock_guard<std::mutex> lock(ListLock_); }
  EventWake_.notify_all();
}

TMsgQueue::THandlers TMsgQueue::Handlers() const { return Handlers_.Get(); }

void TMsgQueue::SetOnStateChange(TPlayStateChangeEvent handler) { Handlers_.SetOnStateChange(std::move(handler)); }
void TMsgQueue::SetOnProgress(TPlayProgressEvent handler) { Handlers_.SetOnProgress(std::move(handler)); }
void TMsgQueue::SetOnPlayEnd(TPlayNotifyEvent handler) { Handlers_.SetOnPlayEnd(std::move(handler)); }
void TMsgQueue::SetOnLoaded(TPlayNotifyEvent handler) { Handlers_.SetOnLoaded(std::move(handler)); }

void TMsgQueue::Append(int32_t kind, uint8_t code, double position, int32_t percent) {
  auto event = std::make_unique<TEvent>();
  event->Kind = kind;
  event->Code = code;
  event->Position = position;
  event->Percent = percent;
  std::lock_guard<std::mutex> lock(ListLock_);
  Tail_->Next = std::move(event);
  Tail_ = Tail_->Next.get();
  Count_ += 1;
  // The event thread takes it at once (the end of a song among them), not at its next look.
  EventWake_.notify_all();
}

void TMsgQueue::Deliver(int32_t kind, uint8_t code, double position, int32_t percent) {
  const THandlers handlers = Handlers();
  switch (kind) {
    case kProgress:
      if (handlers.OnProgress) handlers.OnProgress(Player_, percent, position);
      break;
    case kStateChange:
    case kStateNow:
      if (handlers.OnStateChange) handlers.OnStateChange(Player_, code, position, percent);
      break;
    case kEnd:
      if (handlers.OnStateChange) handlers.OnStateChange(Player_, kPlayStateStopped, 0, 0);
      if (handlers.OnProgress) handlers.OnProgress(Player_, 0, 0);
      if (handlers.OnPlayEnd) handlers.OnPlayEnd(Player_);
      break;
    case kLoaded:
      if (handlers.OnLoaded) handlers.OnLoaded(Player_);
      break;
    default:
      break;
  }
}

void TMsgQueue::Execute() {
  while (!Terminated()) {
    std::unique_ptr<TEvent> event;
    {
      std::lock_guard<std::mutex> lock(ListLock_);
      if (Head_->Next) {
        event = std::move(Head_->Next);
        Head_->Next = std::move(event->Next);
        if (!Head_->Next) Tail_ = Head_.get();
        Count_ -= 1;
      }
    }
    if (!event) {
      std::unique_lock<std::mutex> lock(ListLock_);
      // An appended event and the end both wake the thread: no poll.
      EventWake_.wait(lock, [this] { return Terminated() || Head_->Next != nullptr; });
      continue;
    }
    try {
      Synchronize([&] { Deliver(event->Kind, event->Code, event->Position, event->Percent); });
    } catch (...) {
      // A handler's failure never ends the queue.
    }
  }
}

// ---- The player ------------------------------------------------------------------

TOggPlayer::TOggPlayer(bool& eventQueueOk, TOggPlayerSettings settings) : Settings_(std::move(settings)) {
  WaveOut_ = std::make_unique<TWaveOut>(Settings_.WaveOut);
  WaveOut_->OnData = [this](TWaveBuffer& buffer, uint32_t wanted, bool& skip) { return OnData(buffer, wanted, skip); };
  WaveOut_->OnPlayEnd = [this](void*) { WaveEnd(); };
  WaveOut_->OnBufferSent = [](void*) {};
  EventQueue_ = std::make_unique<TMsgQueue>(this, eventQueueOk);
}

TOggPlayer::~TOggPlayer() {
  WaveOut_->OnPlayEnd = nullptr;
  WaveOut_->OnBufferSent = nullptr;
  CancelFetch();
  try {
    if (Playing_) Stop();
  } catch (...) {
    // Nothing may leave a destructor; the waits below end the song's threads either way.
  }
  WaitWhile(Fading_, 1000);
  WaitWhile(Playing_, 1000);
  // Whatever the waits gave, nothing may run on past the player.
  StopRequested_ = true;
  WaveOut_->Running = false;
  JoinDecodeThread();
  {
    std::lock_guard<std::mutex> lock(ThreadLock_);
    if (FadeThread_.joinable()) FadeThread_.join();
  }
  WaveOut_.reset();
  FreeSource();
  EventQueue_.reset();
}

std::string TOggPlayer::FileName() const {
  std::lock_guard<std::mutex> lock(NameLock_);
  return FileName_;
}

void TOggPlayer::SetOnStateChange(TPlayStateChangeEvent handler) { EventQueue_->SetOnStateChange(std::move(handler)); }
void TOggPlayer::SetOnProgress(TPlayProgressEvent handler) { EventQueue_->SetOnProgress(std::move(handler)); }
void TOggPlayer::SetOnPlayEnd(TPlayNotifyEvent handler) { EventQueue_->SetOnPlayEnd(std::move(handler)); }
void TOggPlayer::SetOnLoaded(TPlayNotifyEvent handler) { EventQueue_->SetOnLoaded(std::move(handler)); }

int64_t TOggPlayer::NowMs() const {
  if (Settings_.Clock) return Settings_.Clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TOggPlayer::Sleep(int32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TOggPlayer::Post(int32_t kind, uint8_t code, double position, int32_t percent) {
  if (AppClosing) return;
  if (!EventQueue_) return;
  if (kind == TMsgQueue::kStateNow) {
    EventQueue_->Deliver(kind, code, position, percent);
  } else {
    EventQueue_->Append(kind, code, position, percent);
  }
}

void TOggPlayer::PostState(uint8_t code) { Post(TMsgQueue::kStateChange, code, GetPosition(), GetPercent()); }
void TOggPlayer::StateNow(uint8_t code) { Post(TMsgQueue::kStateNow, code, GetPosition(), GetPercent()); }
void TOggPlayer::PostProgress() { Post(TMsgQueue::kProgress, 0, GetPosition(), GetPercent()); }

double TOggPlayer::GetPosition() {
  const int64_t start = StartTick_;
  if (start == 0) return 0;
  // Time spent paused is no time played.
  const int64_t pausedSince = PausedSinceTick_;
  const int64_t now = pausedSince != 0 ? pausedSince : NowMs();
  const int64_t played = std::max<int64_t>(0, now - start - WaitedMs_);
  return SecondsToTime(static_cast<double>(played / 1000));
}

double TOggPlayer::GetLength() {
  // The whole file known: its own length; else the estimate by its size.
  const double seconds = StreamSeconds_;
  if (seconds >= 0) return SecondsToTime(std::llround(seconds));
  return SecondsToTime(std::llround(static_cast<double>(TotalSize_) / kOggBytesPerSecond));
}

int32_t TOggPlayer::GetPercent() {
  const int64_t total = TotalSize_;
  if (total <= kOggTooSmallBytes) return 0;
  return static_cast<int32_t>(std::llround(static_cast<double>(ReadPos_) * 100.0 / static_cast<double>(total)));
}

uint8_t TOggPlayer::GetState() {
  if (Buffering_) return kPlayStateBuffering;
  if (Playing_) return kPlayStatePlaying;
  if (TotalSize_ > 50000) return kPlayStateStopped;
  return kPlayStateClosed;
}

std::shared_ptr<TOggSource> TOggPlayer::Source() const {
  std::lock_guard<std::mutex> lock(SourceLock_);
  return Source_;
}

void TOggPlayer::FreeSource() {
  std::lock_guard<std::mutex> lock(SourceLock_);
  Source_.reset();
}

void TOggPlayer::ResetCounters() {
  StreamSeconds_ = -1;
  EndFrames_ = 0;
  Available_ = 0;
  WorkCount_ = 0;
  TotalSize_ = 0;
  ReadPos_ = 0;
  JumpPos_ = 0;
  StopRequested_ = false;
  FetchEnded_ = false;
  SizeKnown_ = true;
}

int64_t TOggPlayer::ReadLimit() const { return SizeKnown_ ? TotalSize_.load() : kMaxSongBytes; }

void TOggPlayer::WaitWhile(const std::atomic<bool>& flag, int32_t steps) {
  for (int32_t i = 0; i < steps && flag; ++i) Sleep(Settings_.CommandWaitMs);
}

uint32_t TOggPlayer::VolumeAfterFade() {
  WaitWhile(Fading_, 1000);
  try {
    return GetDeviceVolume();
  } catch (...) {
    return 0xFFFFFFFFu;
  }
}

// ---- Fetching ------------------------------------------------------------------

void TOggPlayer::CancelFetch() {
  try {
    std::thread fetch;
    {
      std::lock_guard<std::mutex> lock(ThreadLock_);
      if (FetchCancel_) *FetchCancel_ = true;
      fetch = std::move(FetchThread_);
    }
    if (fetch.joinable()) fetch.join();
  } catch (...) {
    // A close or a new song cancels on its way: the fetch thread it waited for is gone either way.
  }
}

void TOggPlayer::FetchThread(std::string name, std::shared_ptr<TOggSource> source,
                             std::shared_ptr<std::atomic<bool>> cancel) {
  PostState(13);
  if (name.find("://") == std::string::npos) {
    IsLocal_ = true;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      FetchEnded_ = true;
    } else {
      auto file = std::make_shared<TOggSource>(fd);
      {
        std::lock_guard<std::mutex> lock(SourceLock_);
        if (!*cancel) Source_ = file;
      }
      const int64_t size = file->Size();
      // Known before the open reports the song open.
      StreamSeconds_ = StreamSeconds(*file, size);
      TotalSize_ = size;
      Available_ = size;
      WorkCount_ = size;
      if (size <= kOggTooSmallBytes) FetchEnded_ = true;
      Post(TMsgQueue::kLoaded, 0, 0, 0);
    }
  } else {
    IsLocal_ = false;
    std::atomic<int64_t> appended{0};
    int64_t announced = 0;
    bool failed = false;
    try {
      THttpClient http;
      http.SetStoredBodiesOnly(true);
      http.SetSlowTransferLimit(Settings_.SlowTransfer.BytesPerSecond, Settings_.SlowTransfer.Milliseconds);
      http.SetProgress([&](const TTransferProgress&) {
        if (*cancel) return false;
        // Progress: the decoder may read what the notice before this one reported.
        Available_ = WorkCount_.load();
        WorkCount_ = appended.load();
        return true;
      });
      THttpRequest request;
      request.Url = name;
      request.OnResponseStart = [&](long status, const THttpHeaders& headers) {
        if (status < 200 || status >= 300) return true;
        // No length announced (a chunked or compressed answer): the song is
        // as long as the stream turns out to be.
        const std::optional<int64_t> length = AnnouncedBodyLength(headers);
        const int64_t size = length.value_or(0);
        if (size > kMaxSongBytes) return false;
        // Start: the announced size.
        announced = size;
        SizeKnown_ = length.has_value();
        TotalSize_ = size;
        Available_ = 0;
        WorkCount_ = 0;
        if (length && size <= kOggTooSmallBytes) FetchEnded_ = true;
        if (size > 0) source->Memory.Reserve(static_cast<size_t>(size));
        return true;
      };
      request.Sink = [&](std::string_view piece) {
        if (*cancel) return false;
        if (appended + static_cast<int64_t>(piece.size()) > ReadLimit()) return false;  // more than announced
        source->Memory.Append(piece);
        appended += static_cast<int64_t>(piece.size());
        return true;
      };
      const THttpResponse response = http.Perform(request);
      if (response.StatusCode < 200 || response.StatusCode >= 300) failed = true;
    } catch (const std::exception&) {
      failed = true;
    }
    // End: all that arrived is readable, and the song ends there.
    WorkCount_ = appended.load();
    Available_ = appended.load();
    TotalSize_ = Available_.load();
    SizeKnown_ = true;
    FetchEnded_ = true;
    if (failed) {
      if (!*cancel) PostState(15);
    } else {
      // All the bytes are in: the stream tells its own length.
      if (appended > 0 && (announced == 0 || appended == announced) && !*cancel) {
        StreamSeconds_ = StreamSeconds(*source, appended);
      }
      Post(TMsgQueue::kLoaded, 0, 0, 0);
    }
  }
  PostState(14);
}

// ---- Commands ------------------------------------------------------------------

void TOggPlayer::AbortWaits() { AbortOpen_ = true; }

void TOggPlayer::Open(const std::string& name, uint8_t) {
  AbortOpen_ = false;
  PostState(12);
  CancelFetch();
  if (Playing_) Close();
  WaitWhile(Playing_, 1000);
  JoinDecodeThread();
  FreeSource();
  ResetCounters();
  {
    std::lock_guard<std::mutex> lock(NameLock_);
    FileName_ = name;
  }
  StateNow(kPlayStateBuffering);
  const bool isUrl = name.find("://") != std::string::npos;
  IsLocal_ = !isUrl;
  auto source = std::make_shared<TOggSource>();
  if (isUrl) {
    std::lock_guard<std::mutex> lock(SourceLock_);
    Source_ = source;
  }
  {
    std::lock_guard<std::mutex> lock(ThreadLock_);
    FetchCancel_ = std::make_shared<std::atomic<bool>>(false);
    FetchThread_ = std::thread(&TOggPlayer::FetchThread, this, name, source, FetchCancel_);
  }
  Sleep(Settings_.OpenPollMs);
  for (int32_t poll = 0; poll < Settings_.OpenPollCount && !FetchEnded_ && !AbortOpen_ && Available_ < kOggMinOpenBytes;
       ++poll) {
    Sleep(Settings_.OpenPollMs);
  }
  if (Available_ < kOggMinOpenBytes) {
    CancelFetch();
    FreeSource();
    ResetCounters();
    throw EPlayException(kOpenFileError, 1);
  }
  StateNow(kPlayStateStopped);
}

void TOggPlayer::JoinDecodeThread() {
  std::thread decode;
  {
    std::lock_guard<std::mutex> lock(ThreadLock_);
    decode = std::move(PlayThread_);
  }
  if (decode.joinable() && decode.get_id() != std::this_thread::get_id()) decode.join();
  if (decode.joinable()) decode.detach();
}

void TOggPlayer::Play(int32_t start) {
  PostState(5);
  if (start < -1 || start > 100) throw EPlayException(kBadStart + std::to_string(start), 3);
  if (Available_ < kOggMinOpenBytes) throw EPlayException(kNoFileOpened, 2);
  if (Playing_ && !WaveOut_->Paused && start == -1) return;
  StopRequested_ = false;
  WaitWhile(Fading_, 1000);
  const uint32_t volume = VolumeAfterFade();
  JumpPos_ = 0;
  if (!Playing_) {
    JoinDecodeThread();
    OpenResult_ = 0;
    const int64_t startPosition = start == -1 ? 0 : PercentOf(TotalSize_, start);
    Playing_ = true;
    EndFadeStarted_ = false;
    {
      std::lock_guard<std::mutex> lock(ThreadLock_);
      PlayThread_ = std::thread(&TOggPlayer::DecodeThread, this, startPosition, false);
    }
    for (int32_t poll = 0; poll < Settings_.PlayPollCount && OpenResult_ == 0; ++poll) Sleep(Settings_.PlayPollMs);
    if (OpenResult_ == 2) throw EPlayException(kPlayFailed, 4);
    if (OpenResult_ == 0) throw EPlayException(kPlayMayFail, 5);
    StateNow(kPlayStatePlaying);
    WaitedMs_ = 0;
    PausedSinceTick_ = 0;
    StartTick_ = NowMs();
    return;
  }
  // A resume or a jump of the song playing.
  if (!WaveOut_->Paused) {
    WaveOut_->Pause();
    for (int32_t step = kOggFadeSpan; FadesStepByStep() && step >= 1; --step) {
      SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, volume));
      Sleep(Settings_.FadeStepMs);
    }
  }
  SetDeviceVolume(0);
  if (start != -1) {
    const int64_t target = PercentOf(TotalSize_, start);
    ReadPos_ = target;
    JumpPos_ = target;
    EndFadeStarted_ = false;
  }
  JumpPos_ = ReadPos_.load();
  if (const int64_t pausedSince = PausedSinceTick_.exchange(0); pausedSince != 0) {
    WaitedMs_ += NowMs() - pausedSince;
  }
  // The fade-out's silence ends where the voice's own fade-in takes over.
  ArmFadeIn(volume);
  SetDeviceVolume(volume);
  WaveOut_->Resume();
  StartFade(true, volume);
  StateNow(kPlayStatePlaying);
}

void TOggPlayer::Pause() {
  PostState(9);
  WaitWhile(Fading_, 1000);
  if (!WaveOut_->Running || WaveOut_->Paused) return;
  const uint32_t volume = VolumeAfterFade();
  const int32_t pauseStep = static_cast<int32_t>(std::lround(kOggFadeSpan / 30.0 * 29));  // 967
  for (int32_t step = kOggFadeSpan, n = 1; FadesStepByStep() && step >= 1; --step, ++n) {
    SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, volume));
    Sleep(Settings_.FadeStepMs);
    if (n == pauseStep) WaveOut_->Pause();
  }
  SetDeviceVolume(0);
  WaveOut_->Pause();
  if (StartTick_ != 0 && PausedSinceTick_ == 0) PausedSinceTick_ = NowMs();
  Sleep(Settings_.PauseHoldMs);
  StateNow(kPlayStatePaused);
  // The volume comes back while the song stays paused.
  for (int32_t step = 0; FadesStepByStep() && step < kOggFadeSpan; ++step) {
    SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, volume));
    Sleep(Settings_.FadeStepMs);
  }
  SetDeviceVolume(volume);
}

void TOggPlayer::Stop() {
  PostState(10);
  WaitWhile(Fading_, 10);
  for (int32_t i = 0; i < 10 && Playing_ && !WaveOut_->Running; ++i) {
    StopRequested_ = true;
    Sleep(Settings_.CommandWaitMs);
  }
  StopRequested_ = true;
  if (!WaveOut_->Running) return;
  if (WaveOut_->Paused) {
    WaveOut_->Running = false;
    StartTick_ = 0;
    PausedSinceTick_ = 0;
    return;
  }
  const uint32_t volume = VolumeAfterFade();
  const int32_t endStep = static_cast<int32_t>(std::lround(kOggFadeSpan / 30.0 * 29));
  for (int32_t step = kOggFadeSpan, n = 1; FadesStepByStep() && step >= 1; --step, ++n) {
    SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, volume));
    Sleep(Settings_.FadeStepMs);
    if (n == endStep) WaveOut_->Running = false;
  }
  SetDeviceVolume(0);
  WaveOut_->Running = false;
  Sleep(Settings_.StopHoldMs);
  StartTick_ = 0;
  PausedSinceTick_ = 0;
  StateNow(kPlayStateStopped);
  Post(TMsgQueue::kProgress, 0, 0, 0);
  for (int32_t step = 0; FadesStepByStep() && step < kOggFadeSpan; step += 10) {
    SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, volume));
    Sleep(Settings_.FadeStepMs);
  }
  SetDeviceVolume(volume);
  WaitWhile(Playing_, 10);
}

void TOggPlayer::Close() {
  PostState(11);
  if (!Source()) return;
  CancelFetch();
  if (Playing_) Stop();
  WaitWhile(Playing_, 10);
  TotalSize_ = 0;
  StreamSeconds_ = -1;
  Available_ = 0;
  WorkCount_ = 0;
  FreeSource();
  StartTick_ = 0;
  PausedSinceTick_ = 0;
  StateNow(kPlayStateClosed);
}

// ---- Fades ----------------------------------------------------------------------

bool TOggPlayer::FadesTo(uint32_t target) const {
  return FadesStepByStep() && ((target & 0xFFFFu) >= 3000 || (target >> 16) >= 3000);
}

void TOggPlayer::ArmFadeIn(uint32_t target) {
  // The fade-in is the voice's own, from its next sound on: the output mixes
  // ahead of the listener (a sound server's buffer), so a fade of the master
  // volume by the clock could be over before the sound is heard.
  WaveOut_->FadeIn(kOggFadeSpan, FadesTo(target) ? Settings_.FadeStepMs : 0);
}

void TOggPlayer::FadeTo(bool up, uint32_t target) {
  try {
    if (!FadesTo(target)) {
      // A quiet volume, or no pace: the end volume at once, not whichever
      // step the output's next buffer would meet.
    } else if (up) {
      // The voice fades in by itself (ArmFadeIn); commands still wait out the
      // fade's time, and a volume set meanwhile stays.
      Sleep(kOggFadeSpan * Settings_.FadeStepMs);
      Fading_ = false;
      return;
    } else {
      for (int32_t step = kOggFadeSpan; step >= 1; --step) {
        SetDeviceVolume(FadeCurveValue(step, kOggFadeSpan, target));
        Sleep(Settings_.FadeStepMs);
      }
    }
    SetDeviceVolume(target);
  } catch (...) {
    // A fade that fails leaves the volume where it stood; Fading_ must still drop for its waiters.
  }
  Fading_ = false;
}

void TOggPlayer::StartFade(bool up, uint32_t target) {
  std::lock_guard<std::mutex> lock(ThreadLock_);
  if (FadeThread_.joinable()) {
    if (FadeThread_.get_id() == std::this_thread::get_id()) return;
    FadeThread_.join();
  }
  Fading_ = true;
  FadeThread_ = std::thread(&TOggPlayer::FadeTo, this, up, target);
}

// ---- Decoding ----------------------------------------------------------------------

void TOggPlayer::DecodeThread(int64_t startPosition, bool startPaused) {
  struct TEnd {
    std::atomic<bool>& Playing;
    ~TEnd() { Playing = false; }
  } end{Playing_};
  OggVorbis_File vorbisFile{};
  bool opened = false;
  try {
    PostState(7);
    DecoderOpened_ = false;
    ReadPos_ = 0;
    const int result = ov_open_callbacks(this, &vorbisFile, nullptr, 0, OpeningCallbacks());
    DecoderOpened_ = true;
    if (result != 0) {
      OpenResult_ = 2;
      PostState(6);
      return;
    }
    opened = true;
    const vorbis_info* info = ov_info(&vorbisFile, -1);
    // A stream of no channels or of an impossible rate is no song; the output
    // refuses rates it cannot convert.
    if (!info || info->channels < 1 || info->channels > kOggMaxChannels || info->rate <= 0) {
      throw EFormatError("Ogg stream: impossible channel count or rate");
    }
    DecoderChannels_ = info->channels;
    DecoderRate_ = static_cast<int>(info->rate);
    CarriedSound_.clear();
    NextChannels_ = 0;
    NextRate_ = 0;
    DecodeFailed_ = false;
    WaveOut_->SetFormat(info->channels == 2, static_cast<uint32_t>(info->rate), 16);
    WaveOut_->OpenDevice();
    if (startPosition != 0) {
      JumpPos_ = startPosition;
      ReadPos_ = startPosition;
    }
    // The data event reads through this decoder state.
    struct TCurrent {
      std::atomic<void*>& Slot;
      ~TCurrent() { Slot = nullptr; }
    };
    CurrentDecoder_ = &vorbisFile;
    TCurrent current{CurrentDecoder_};
    OpenResult_ = 1;
    const uint32_t volume = VolumeAfterFade();
    ArmFadeIn(volume);
    StartFade(true, volume);
    WaveOut_->Play(startPaused);
  } catch (const std::exception&) {
    if (OpenResult_ == 0) OpenResult_ = 2;
  }
  PostState(6);
  ReadPos_ = 0;
  PostProgress();
  if (opened) ov_clear(&vorbisFile);
}

uint32_t TOggPlayer::OnData(TWaveBuffer& buffer, uint32_t wanted, bool& skip) {
  JumpMark_ = false;
  auto* decoder = static_cast<OggVorbis_File*>(CurrentDecoder_.load());
  if (!decoder) return 0;
  auto* out = reinterpret_cast<char*>(buffer.Data.get());
  uint32_t filled = 0;
  for (;;) {
    if (NextChannels_ != 0) FollowNextFormat();
    filled = FillBuffer(decoder, out, wanted);
    // A buffer that met a format change at once is filled in the new format.
    if (filled > 0 || NextChannels_ == 0) break;
  }
  if (filled > 0) FadeNearTheEnd(decoder);
  skip = JumpMark_;
  if (skip) CarriedSound_.clear();
  if (skip && filled > 0) DroppedBuffers_ += 1;
  return filled;
}

void TOggPlayer::FollowNextFormat() {
  const int channels = NextChannels_;
  const int rate = NextRate_;
  NextChannels_ = 0;
  NextRate_ = 0;
  if (channels < 1 || channels > kOggMaxChannels || rate <= 0) {
    CarriedSound_.clear();
    throw EFormatError("Ogg stream: impossible channel count or rate");
  }
  // The song goes on at the new link's own speed.
  WaveOut_->FollowFormat(channels == 2, static_cast<uint32_t>(rate), 16);
  DecoderChannels_ = channels;
  DecoderRate_ = rate;
}

uint32_t TOggPlayer::FillBuffer(void* decoderState, char* out, uint32_t wanted) {
  auto* decoder = static_cast<OggVorbis_File*>(decoderState);
  const int channels = DecoderChannels_;
  const int rate = DecoderRate_;
  // More than two channels play through the mono output: each frame's
  // channels are mixed into one sample.
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  std::vector<char> scratch(channels <= 2 ? 0 : static_cast<size_t>(wanted / 2) * frameBytes);
  char* raw = channels <= 2 ? out : scratch.data();
  const size_t rawSize = channels <= 2 ? wanted : scratch.size();
  size_t have = std::min(CarriedSound_.size(), rawSize);
  std::copy_n(CarriedSound_.data(), have, raw);
  CarriedSound_.erase(0, have);
  if (CarriedSound_.empty() && !DecodeFailed_) {
    have += ReadDecodedSound(decoder, channels, rate, raw + have, rawSize - have, CarriedSound_, NextChannels_,
                             NextRate_, DecodeFailed_);
  }
  if (channels <= 2) return static_cast<uint32_t>(have);
  const size_t frames = have / frameBytes;
  auto* samples = reinterpret_cast<const int16_t*>(scratch.data());
  auto* mono = reinterpret_cast<int16_t*>(out);
  for (size_t frame = 0; frame < frames; ++frame) {
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    mono[frame] = static_cast<int16_t>(sum / channels);
  }
  return static_cast<uint32_t>(frames * 2);
}

void TOggPlayer::WaveEnd() {
  Playing_ = false;
  PostState(kPlayStateStopped);
  Post(TMsgQueue::kEnd, 0, 0, 0);
}

int64_t TOggPlayer::ReadableBytes() const {
  const auto source = Source();
  const int64_t inSource = source ? source->Size() : 0;
  return std::min<int64_t>(Available_, inSource);
}

bool TOggPlayer::WaitForData(int64_t& count) {
  const int64_t waitStart = NowMs();
  while (ReadPos_ + count > ReadableBytes()) {
    if (!Buffering_) {
      PostState(kPlayStateBuffering);
      Buffering_ = true;
    }
    if (StopRequested_) {
      count = 0;
      Buffering_ = false;
      WaitedMs_ += NowMs() - waitStart;
      return true;
    }
    // A transfer that ended lowers the size to what arrived.
    count = std::clamp<int64_t>(std::min<int64_t>(count, ReadLimit() - ReadPos_), 0, count);
    Sleep(Settings_.ReadPollMs);
  }
  if (Buffering_) {
    Buffering_ = false;
    PostState(kPlayStatePlaying);
  }
  WaitedMs_ += NowMs() - waitStart;
  return true;
}

size_t TOggPlayer::ReadCallback(void* buffer, size_t bytes) {
  try {
    if (bytes == 0) return 0;
    int64_t count = std::clamp<int64_t>(
        std::min<int64_t>({ReadLimit() - ReadPos_, kOggReadBytes, static_cast<int64_t>(bytes)}), 0, kOggReadBytes);
    WaitForData(count);
    const auto source = Source();
    if (!source || count <= 0) return 0;
    const int64_t at = ReadPos_;
    const size_t copied = source->ReadAt(at, buffer, static_cast<size_t>(count));
    if (JumpPos_ != 0 && at == JumpPos_) {
      JumpMark_ = true;
      JumpPos_ = 0;
    }
    ReadPos_ = at + static_cast<int64_t>(copied);
    const int64_t left = TotalSize_ - ReadPos_;
    if (DecoderOpened_ && EndFrames_ <= 0 && left >= kOggEndFadeFrom && left < kOggEndFadeTo && !Fading_ &&
        !EndFadeStarted_) {
      EndFadeStarted_ = true;
      EndFades_ += 1;
      const uint32_t volume = VolumeAfterFade();
      StartFade(false, volume);
    }
    PostProgress();
    return copied;
  } catch (...) {
    return 0;
  }
}

void TOggPlayer::FadeNearTheEnd(void* decoderState) {
  if (EndFadeStarted_ || Fading_) return;
  auto* decoder = static_cast<OggVorbis_File*>(decoderState);
  // Once the end of the song is in the source, its last page tells how much
  // sound the song holds; the fade starts when less than its length is left.
  if (EndFrames_ == 0 && TotalSize_ > 0 && ReadableBytes() >= TotalSize_) {
    const auto source = Source();
    EndFrames_ = source ? LastGranulePosition(*source, TotalSize_) : -1;
  }
  const int rate = DecoderRate_;
  if (EndFrames_ <= 0 || rate <= 0) return;
  const ogg_int64_t decoded = ov_pcm_tell(decoder);
  if (decoded < 0) return;
  const double secondsLeft = static_cast<double>(EndFrames_ - decoded) / rate;
  if (secondsLeft >= kOggEndFadeSeconds) return;
  EndFadeStarted_ = true;
  EndFades_ += 1;
  StartFade(false, VolumeAfterFade());
}

int TOggPlayer::SeekCallback(int64_t offset, int origin) {
  switch (origin) {
    case SEEK_SET:
      ReadPos_ = offset;
      break;
    case SEEK_CUR:
      ReadPos_ += offset;
      break;
    case SEEK_END:
      ReadPos_ = TotalSize_ + static_cast<int32_t>(offset & 0xFFFFFFFF);
      break;
    default:
      return -1;
  }
  if (ReadPos_ < 0) ReadPos_ = 0;
  return 0;
}

long TOggPlayer::TellCallback() { return static_cast<long>(ReadPos_); }

}  // namespace yoxa
