// The MPEG decoder library: one MP3 decoder per loaded copy, over libmpg123,
// playing through the process's sound output (or into a raw PCM file). The
// client loads two real copies of this file so that its two MP3 players each
// have their own decoder. The compressed data comes through the six stream
// callbacks of the caller; the decode thread calls them while it plays.
#include <linux/futex.h>
#include <mpg123.h>
#include <sys/syscall.h>

#include <sys/resource.h>
#include <unistd.h>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3/mpegdll/MpegDllApi.h"
#include "audio/output/SoundOutput.h"

#define MPEG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace yoxa;

// Ten buffers of about 0.1 s each are in flight while it plays: the sound
// output takes its pieces on time on a busy machine while this thread, at a
// normal priority, may wait its turn for the better part of a second, and a
// voice that runs dry is heard as silence at once, whatever the sound server
// still holds.
constexpr int kBufferCount = 10;
constexpr int kFramesPerBuffer = 4;

struct TDecoder {
  std::mutex Command;  // one entry point at a time
  std::atomic<int32_t> LastError{0};
  mpg123_handle* Handle = nullptr;
  bool FromStream = false;
  TMpegOpenStreamProc OpenProc = nullptr;
  TMpegCloseStreamProc CloseProc = nullptr;
  TMpegRestartStreamProc RestartProc = nullptr;
  TMpegReadStreamProc ReadProc = nullptr;
  TMpegSeekStreamProc SeekProc = nullptr;
  TMpegStreamSizeProc SizeProc = nullptr;
  void* Context = nullptr;
  void* StreamContext = nullptr;
  bool NonSeekable = false;
  long Rate = 44100;
  int Channels = 2;
  int32_t Priority = 0;
  int32_t Device = 0;
  std::string PcmFileName;
  std::atomic<int32_t> LengthMs{0};

  // Playback.
  std::thread Thread;
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> Paused{false};
  std::atomic<int> Mode{0};  // 0 stopped, 1 playing, 2 paused
  std::mutex DecodeLock;     // the decoder's state: reads, seeks and writes to the voice
  std::mutex WakeLock;
  std::condition_variable Wake;
  std::deque<int> Free;  // guarded by WakeLock
  std::array<std::vector<unsigned char>, kBufferCount> Buffers;
  // Sound of each buffer in microseconds (a stream may change its rate).
  std::array<int64_t, kBufferCount> BufferMicros{};
  std::unique_ptr<TSoundVoice> Voice;
  // The fade-in for the voice of the next playback (FadeIn).
  int32_t FadeInSteps = 0;
  int32_t FadeInStepMs = 0;
  FILE* PcmFile = nullptr;
  uint8_t* EndFlag = nullptr;
  int32_t EndMs = INT32_MAX;
  // Where the playback started, and the sound heard since, in microseconds.
  std::atomic<int64_t> BaseMicros{0};
  std::atomic<int64_t> DoneMicros{0};
};

// Made at the first call and freed by deinit once its thread has ended, never
// by the exit handlers: a process that exits while a song plays (its display
// gone, an exit from another thread) runs them with the decode thread still on
// this decoder, and a destroyed one would end the process by std::terminate or
// leave the thread waiting on a condition that no longer exists. Both globals
// are trivially destructible.
std::atomic<TDecoder*> TheDecoder{nullptr};
std::mutex MakingDecoder;

TDecoder& D() {
  TDecoder* decoder = TheDecoder.load(std::memory_order_acquire);
  if (decoder) return *decoder;
  std::lock_guard<std::mutex> lock(MakingDecoder);
  decoder = TheDecoder.load(std::memory_order_relaxed);
  if (!decoder) {
    decoder = new TDecoder;
    TheDecoder.store(decoder, std::memory_order_release);
  }
  return *decoder;
}

void SetError(int32_t code) { D().LastError = code; }

// The start of a command that needs an open stream: the last error cleared,
// false (the error: incorrect mode) while no stream is open.
bool ClearErrorWithStreamOpen(const TDecoder& d) {
  SetError(d.Handle ? kMpegNoError : kMpegIncorrectMode);
  return d.Handle != nullptr;
}

ssize_t ReadBridge(void*, void* buffer, size_t count) {
  TDecoder& d = D();
  if (d.StopRequested || !d.ReadProc) return -1;
  int32_t read = 0;
  uint8_t result = 0;
  const auto wanted = static_cast<int32_t>(count > INT32_MAX ? INT32_MAX : count);
  d.ReadProc(d.Context, d.StreamContext, buffer, wanted, &read, &result);
  if (!result) return -1;
  if (read < 0) read = 0;
  if (read > wanted) read = wanted;
  return read;
}

off_t SeekBridge(void*, off_t offset, int whence) {
  TDecoder& d = D();
  if (!d.SeekProc || offset > INT32_MAX || offset < INT32_MIN) return -1;
  int32_t position = -1;
  d.SeekProc(d.Context, d.StreamContext, static_cast<int32_t>(offset), whence, &position);
  return position;
}

void BufferDone(void* tag) {
  TDecoder& d = D();
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(tag)) - 1;
  if (index < 0 || index >= kBufferCount) return;
  {
    std::lock_guard<std::mutex> lock(d.WakeLock);
    d.DoneMicros += d.BufferMicros[static_cast<size_t>(index)];
    d.Free.push_back(index);
  }
  d.Wake.notify_all();
}

int64_t PositionMs() {
  TDecoder& d = D();
  return (d.BaseMicros.load() + d.DoneMicros.load()) / 1000;
}

int64_t MicrosOf(int64_t frames, long rate) { return rate > 0 ? frames * 1000000 / rate : 0; }

void ApplyPriority(int32_t priority) {
  // Windows-style priorities: higher is more urgent; only lowering is allowed
  // to a normal user, so raising is best effort.
  const int nice = priority <= -15 ? 19 : -priority * 2;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// The stream changed its rate or channels (songs joined from pieces): the
// sound that follows plays at its own speed, after what is queued in the old
// format. False when the output cannot play the new format.
bool FollowNewFormat() {
  TDecoder& d = D();
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(d.Handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1) return false;
  if (rate == d.Rate && channels == d.Channels) return true;
  try {
    if (d.Voice) d.Voice->SetFormat(TPcmFormat{channels, static_cast<int>(rate), 16});
  } catch (...) {
    return false;
  }
  d.Rate = rate;
  d.Channels = channels;
  return true;
}

void DecodeLoop() {
  TDecoder& d = D();
  ApplyPriority(d.Priority);
  int blockAlign = d.Channels * 2;
  bool ended = false;
  // The sound decoded so far, for the end position.
  int64_t decodedMicros = d.BaseMicros;
  while (!d.StopRequested) {
    int index = -1;
    {
      std::unique_lock<std::mutex> lock(d.WakeLock);
      d.Wake.wait(lock, [&] { return d.StopRequested || (!d.Free.empty() && !(d.Paused && d.Device == 2)); });
      if (d.StopRequested) break;
      index = d.Free.front();
      d.Free.pop_front();
    }
    auto& buffer = d.Buffers[static_cast<size_t>(index)];
    std::lock_guard<std::mutex> decodeLock(d.DecodeLock);
    size_t done = 0;
    const int rc = mpg123_read(d.Handle, buffer.data(), buffer.size(), &done);
    const auto frames = static_cast<int64_t>(done / static_cast<size_t>(blockAlign));
    d.BufferMicros[static_cast<size_t>(index)] = MicrosOf(frames, d.Rate);
    decodedMicros += MicrosOf(frames, d.Rate);
    bool handed = false;
    if (frames > 0 && !d.StopRequested) {
      if (d.PcmFile) {
        if (std::fwrite(buffer.data(), 1, done, d.PcmFile) != done) SetError(kMpegOutputFailure);
        d.DoneMicros += MicrosOf(frames, d.Rate);
      } else if (d.Voice) {
        d.Voice->Write(buffer.data(), done, reinterpret_cast<void*>(static_cast<intptr_t>(index + 1)));
        handed = true;
      }
    }
    if (!handed) {
      std::lock_guard<std::mutex> lock(d.WakeLock);
      d.Free.push_back(index);
    }
    if (rc == MPG123_NEW_FORMAT && !FollowNewFormat()) {
      SetError(kMpegOutputFailure);
      ended = true;
      break;
    }
    blockAlign = d.Channels * 2;
    const int64_t decodedMs = decodedMicros / 1000;
    if (rc == MPG123_DONE || (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) || decodedMs >= d.EndMs) {
      if (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT) SetError(kMpegInputStreamError);
      ended = true;
      break;
    }
  }
  if (!ended || d.StopRequested) return;
  if (d.Voice) {
    d.Voice->Drain();
    std::unique_lock<std::mutex> lock(d.WakeLock);
    d.Wake.wait(lock, [&] { return d.StopRequested || static_cast<int>(d.Free.size()) == kBufferCount; });
    lock.unlock();
    // The end is reached when the last sound has been heard, not when it was handed over.
    while (!d.StopRequested && !d.Voice->PlayedOut()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (d.PcmFile) std::fflush(d.PcmFile);
  if (!d.StopRequested && d.EndFlag) {
    __atomic_store_n(d.EndFlag, static_cast<uint8_t>(1), __ATOMIC_SEQ_CST);
    syscall(SYS_futex, MpegEndFlagWord(d.EndFlag), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

// Ends the decode thread and gives back the output; the stream stays open.
void StopPlayback() {
  TDecoder& d = D();
  d.StopRequested = true;
  d.Wake.notify_all();
  if (d.Thread.joinable()) d.Thread.join();
  d.Voice.reset();
  if (d.PcmFile) {
    std::fclose(d.PcmFile);
    d.PcmFile = nullptr;
  }
  d.StopRequested = false;
  d.Paused = false;
  d.Mode = 0;
}

int32_t StartPlayback(int32_t startMs, int32_t endMs, uint8_t* endFlag) {
  TDecoder& d = D();
  if (!d.Handle) {
    SetError(kMpegIncorrectMode);
    return 1;
  }
  StopPlayback();
  d.EndFlag = endFlag;
  d.EndMs = endMs > 0 ? endMs : INT32_MAX;
  if (endFlag) __atomic_store_n(endFlag, static_cast<uint8_t>(0), __ATOMIC_SEQ_CST);
  {
    std::lock_guard<std::mutex> decodeLock(d.DecodeLock);
    if (startMs > 0) {
      if (mpg123_seek(d.Handle, static_cast<off_t>(static_cast<int64_t>(startMs) * d.Rate / 1000), SEEK_SET) < 0) {
        SetError(kMpegInputStreamError);
        return 1;
      }
    }
    const off_t at = mpg123_tell(d.Handle);
    d.BaseMicros = at > 0 ? MicrosOf(at, d.Rate) : 0;
    d.DoneMicros = 0;
  }
  try {
    if (d.Device == 2 && !d.PcmFileName.empty()) {
      d.PcmFile = std::fopen(d.PcmFileName.c_str(), "wb");
      if (!d.PcmFile) {
        SetError(kMpegOutputFailure);
        return 1;
      }
    } else {
      d.Voice = std::make_unique<TSoundVoice>(TPcmFormat{d.Channels, static_cast<int>(d.Rate), 16}, &BufferDone);
      // Before the decode thread hands it any sound.
      d.Voice->FadeIn(d.FadeInSteps, d.FadeInStepMs);
      d.FadeInSteps = 0;
      d.FadeInStepMs = 0;
    }
  } catch (...) {
    SetError(kMpegOutputFailure);
    return 1;
  }
  const size_t bufferBytes = mpg123_outblock(d.Handle) * kFramesPerBuffer;
  {
    std::lock_guard<std::mutex> lock(d.WakeLock);
    d.Free.clear();
    for (int i = 0; i < kBufferCount; ++i) {
      d.Buffers[static_cast<size_t>(i)].resize(bufferBytes);
      d.Free.push_back(i);
    }
  }
  d.Mode = 1;
  d.Thread = std::thread(&DecodeLoop);
  return 0;
}

void CloseStreamLocked() {
  TDecoder& d = D();
  StopPlayback();
  if (d.Handle) {
    mpg123_close(d.Handle);
    mpg123_delete(d.Handle);
    d.Handle = nullptr;
    if (d.FromStream && d.CloseProc) d.CloseProc(d.Context, d.StreamContext);
  }
  d.StreamContext = nullptr;
  d.FadeInSteps = 0;
  d.FadeInStepMs = 0;
  d.ReadProc = nullptr;
  d.SeekProc = nullptr;
  d.LengthMs = 0;
}

bool OpenDecoderStream() {
  TDecoder& d = D();
  if (d.FromStream) {
    if (mpg123_replace_reader_handle(d.Handle, &ReadBridge, d.NonSeekable ? nullptr : &SeekBridge, nullptr) !=
        MPG123_OK) {
      return false;
    }
    if (mpg123_open_handle(d.Handle, &d) != MPG123_OK) return false;
    if (d.SizeProc) {
      int32_t size = -1;
      d.SizeProc(d.Context, d.StreamContext, &size);
      if (size > 0) mpg123_set_filesize(d.Handle, size);
    }
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(d.Handle, &rate, &channels, &encoding) != MPG123_OK) return false;
  d.Rate = rate;
  d.Channels = channels;
  const off_t length = mpg123_length(d.Handle);
  d.LengthMs = length > 0 ? static_cast<int32_t>(std::min<int64_t>(length * 1000 / rate, INT32_MAX)) : 0;
  return true;
}

// The current frame's description; all zero while no stream is open or the
// decoder cannot tell.
mpg123_frameinfo CurrentFrameInfo() {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  mpg123_frameinfo info{};
  if (!d.Handle || mpg123_info(d.Handle, &info) != MPG123_OK) return {};
  return info;
}

}  // namespace

MPEG_EXPORT int32_t init() {
  SetError(kMpegNoError);
  return 1;
}

MPEG_EXPORT void deinit() {
  {
    std::lock_guard<std::mutex> lock(D().Command);
    CloseStreamLocked();
  }
  // The decode thread has ended and the voice is gone; this copy of the
  // library is unloaded next, and a copy loaded later makes its own decoder.
  delete TheDecoder.exchange(nullptr, std::memory_order_acq_rel);
}

MPEG_EXPORT void Open(const char* fileName, int32_t streamFlag, TMpegOpenStreamProc open, TMpegCloseStreamProc close,
                      TMpegRestartStreamProc restart, TMpegReadStreamProc read, TMpegSeekStreamProc seek,
                      TMpegStreamSizeProc size, void* context) {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  CloseStreamLocked();
  SetError(kMpegNoError);
  int error = 0;
  d.Handle = mpg123_new(nullptr, &error);
  if (!d.Handle) {
    SetError(kMpegInternalError);
    return;
  }
  // No peek at the end: the end of a song still downloading is not there yet.
  // Without that peek the decoder takes a stream as unseekable unless told.
  mpg123_param(d.Handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FUZZY | MPG123_NO_PEEK_END, 0);
  mpg123_format_none(d.Handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i) {
    mpg123_format(d.Handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  d.FromStream = streamFlag == 1;
  bool opened = false;
  if (d.FromStream) {
    d.OpenProc = open;
    d.CloseProc = close;
    d.RestartProc = restart;
    d.ReadProc = read;
    d.SeekProc = seek;
    d.SizeProc = size;
    d.Context = context;
    uint8_t nonSeekable = 0;
    d.StreamContext = nullptr;
    if (open) open(context, &nonSeekable, &d.StreamContext);
    d.NonSeekable = nonSeekable != 0;
    if (!d.NonSeekable) mpg123_param(d.Handle, MPG123_ADD_FLAGS, MPG123_FORCE_SEEKABLE, 0);
    opened = OpenDecoderStream();
  } else if (fileName) {
    d.NonSeekable = false;
    mpg123_param(d.Handle, MPG123_ADD_FLAGS, MPG123_FORCE_SEEKABLE, 0);
    if (mpg123_open(d.Handle, fileName) == MPG123_OK) opened = OpenDecoderStream();
  }
  if (!opened) {
    CloseStreamLocked();
    SetError(kMpegInputStreamError);
  }
}

MPEG_EXPORT int32_t Play(int32_t startMs, int32_t endMs, uint8_t* endFlag) {
  std::lock_guard<std::mutex> lock(D().Command);
  SetError(kMpegNoError);
  return StartPlayback(startMs, endMs, endFlag);
}

MPEG_EXPORT void Pause(int32_t resume) {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  SetError(kMpegNoError);
  if (d.Mode == 0) {
    SetError(kMpegIncorrectMode);
    return;
  }
  d.Paused = resume == 0;
  if (d.Voice) d.Voice->SetPaused(d.Paused);
  d.Mode = d.Paused ? 2 : 1;
  d.Wake.notify_all();
}

MPEG_EXPORT void Restart() {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  if (!ClearErrorWithStreamOpen(d)) return;
  uint8_t* endFlag = d.EndFlag;
  const int32_t endMs = d.EndMs;
  StopPlayback();
  bool rewound = false;
  {
    std::lock_guard<std::mutex> decodeLock(d.DecodeLock);
    rewound = mpg123_seek(d.Handle, 0, SEEK_SET) >= 0;
    if (!rewound && d.FromStream && d.RestartProc) {
      uint8_t result = 0;
      d.RestartProc(d.Context, d.StreamContext, &result);
      rewound = result && mpg123_open_handle(d.Handle, &d) == MPG123_OK;
    }
  }
  if (!rewound) {
    SetError(kMpegInputStreamError);
    return;
  }
  StartPlayback(0, endMs, endFlag);
}

MPEG_EXPORT void Stop() {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  StopPlayback();
  // What the play thread met on its way out belongs to the playback, not to
  // this command, which cannot fail.
  SetError(kMpegNoError);
}

MPEG_EXPORT void Close() {
  std::lock_guard<std::mutex> lock(D().Command);
  CloseStreamLocked();
  SetError(kMpegNoError);  // as for Stop: the play thread's last error is not the close's
}

MPEG_EXPORT void SetPriority(int32_t priority) {
  std::lock_guard<std::mutex> lock(D().Command);
  D().Priority = priority < -15 ? -15 : priority > 15 ? 15 : priority;
  SetError(kMpegNoError);
}

MPEG_EXPORT void SetOutputDevice(int32_t device, const char* fileName) {
  std::lock_guard<std::mutex> lock(D().Command);
  D().Device = device == 2 ? 2 : 0;
  D().PcmFileName = fileName ? fileName : "";
  SetError(kMpegNoError);
}

MPEG_EXPORT int32_t GetCurrentPos() { return static_cast<int32_t>(std::min<int64_t>(PositionMs(), INT32_MAX)); }

MPEG_EXPORT int32_t GetLength() { return D().LengthMs; }

MPEG_EXPORT void Seek(int32_t positionMs) {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  if (!ClearErrorWithStreamOpen(d)) return;
  if (d.NonSeekable) {
    SetError(kMpegNonSeekable);
    return;
  }
  std::lock_guard<std::mutex> decodeLock(d.DecodeLock);
  // What is still queued belongs to the old position.
  if (d.Voice) d.Voice->Reset();
  const off_t at =
      mpg123_seek(d.Handle, static_cast<off_t>(static_cast<int64_t>(positionMs) * d.Rate / 1000), SEEK_SET);
  if (at < 0) {
    SetError(kMpegInputStreamError);
    return;
  }
  d.BaseMicros = MicrosOf(at, d.Rate);
  d.DoneMicros = 0;
}

MPEG_EXPORT void FadeIn(int32_t steps, int32_t stepMs) {
  TDecoder& d = D();
  std::lock_guard<std::mutex> lock(d.Command);
  // A voice that plays on or resumes fades in now; a song started (or
  // started again) fades in with its new voice.
  if (d.Voice) d.Voice->FadeIn(steps, stepMs);
  d.FadeInSteps = steps;
  d.FadeInStepMs = stepMs;
}

MPEG_EXPORT int32_t LastError() { return D().LastError; }

MPEG_EXPORT int32_t GetFrequency() { return static_cast<int32_t>(D().Rate); }

MPEG_EXPORT int32_t GetBitrate() { return CurrentFrameInfo().bitrate; }

MPEG_EXPORT int32_t GetLayer() { return CurrentFrameInfo().layer; }

MPEG_EXPORT int32_t GetPlayerMode() { return D().Mode; }

MPEG_EXPORT int32_t ResetPlayerMode() {
  D().Mode = 0;
  return 0;
}
