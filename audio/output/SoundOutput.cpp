#include "audio/output/SoundOutput.h"

#include <SDL2/SDL.h>

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yoxa {

namespace {

constexpr int kDeviceRate = 44100;
constexpr int kDeviceChannels = 2;
// The device takes the mixed sound in pieces of this many frames (23 ms): a
// voice started on a running device is heard from the next piece on, and a
// song's first sound follows its start that closely.
constexpr int kDeviceFrames = 1024;
// The buffer asked of a sound server (PulseAudio, or PipeWire's PulseAudio
// server), as a desktop player asks for one: the server keeps about half of
// it queued for the output and plays from the rest, so an output that runs
// late by less than the queue (a busy machine, several programs a core) is
// heard whole. SDL's driver asks for one piece only (23 ms, which a busy
// machine overruns); the server's client library takes the longer buffer
// from PULSE_LATENCY_MSEC, set here when the library loads, before any
// thread could read the environment, unless the user set it.
constexpr int kServerBufferMs = 400;
[[maybe_unused]] const bool ServerBufferAsked = [] {
  setenv("PULSE_LATENCY_MSEC", std::to_string(kServerBufferMs).c_str(), 0);
  return true;
}();

// The buffer the sound server was asked for: ours, or the user's own.
int ServerBufferMs() {
  const char* text = std::getenv("PULSE_LATENCY_MSEC");
  const int asked = text ? std::atoi(text) : 0;
  return asked > 0 ? asked : kServerBufferMs;
}

// When a song ends, the piece with its end waits for the next song's first
// sound this long at most: an eighth of the server's buffer, which the
// server still holds at least then, and no more than a player needs to start
// the next song on a busy machine; a later one follows at the server's next
// request, after silence.
constexpr int kLongestSongChangeWaitMs = 40;
std::chrono::milliseconds SongChangeWaitFor(int serverBufferMs) {
  return std::chrono::milliseconds(std::clamp(serverBufferMs / 8, 0, kLongestSongChangeWaitMs));
}

struct TPendingBuffer {
  const uint8_t* Data = nullptr;
  size_t Bytes = 0;
  void* Tag = nullptr;
  // A mark, not a buffer: the buffers after it are in this format.
  std::optional<TPcmFormat> NewFormat;
};

// SDL keeps a record for each thread that calls it (its error text) and frees
// it by itself only on the threads it started. The players call the output
// from threads of their own, the Ogg player from a new decode thread for each
// song, so each of those frees SDL's record when it ends; without this every
// song opened would leave one behind.
struct TSdlThreadRecord {
  ~TSdlThreadRecord() { SDL_TLSCleanup(); }
};

// Called by every entry of the output that calls SDL on the caller's thread.
void NoteSdlThread() { thread_local TSdlThreadRecord record; }

}  // namespace

struct TSoundVoice::TImpl {
  TPcmFormat Format;
  TBufferDoneEvent OnDone;
  SDL_AudioStream* Stream = nullptr;
  // Guarded by the device's mix lock.
  std::deque<TPendingBuffer> Pending;
  uint64_t Written = 0;
  uint64_t Delivered = 0;
  bool Paused = false;
  bool Draining = false;
  bool Flushed = false;
  // The device has taken the end of what was written and drained (a song's
  // end); written again, the voice goes on.
  bool EndTaken = false;
  int64_t DeviceFramesOut = 0;
  // Frames of the voice's earlier formats that went to the device.
  int64_t FramesBefore = 0;
  std::optional<std::chrono::steady_clock::time_point> First;
  // The stream's frame at the voice's first sound.
  std::optional<uint64_t> FirstStreamFrame;
  std::condition_variable DeliveredWake;
  // The fade-in under way, in the device's frames of this voice since its start.
  struct TFadeIn {
    int32_t Steps = 0;
    int32_t StepMs = 0;
    int64_t Frame = 0;
  };
  std::optional<TFadeIn> Fade;
};

namespace {

struct TDoneEntry {
  std::shared_ptr<TSoundVoice::TImpl> Voice;
  void* Tag = nullptr;
};

// The process's one device. Lock order: Lifecycle before Mix; the device
// callback takes Mix only, so the device is never closed while Mix is held.
struct TDevice {
  std::mutex Lifecycle;
  std::mutex Mix;
  std::vector<std::shared_ptr<TSoundVoice::TImpl>> Voices;
  SDL_AudioDeviceID Id = 0;
  std::string Driver;
  std::deque<TDoneEntry> Done;
  std::condition_variable DoneWake;
  std::thread Notifier;
  bool StopNotifier = false;
  std::atomic<std::thread::id> NotifierId{};
  std::vector<int32_t> MixBuffer;
  std::vector<int16_t> VoiceBuffer;
  // The driver plays through a sound server, which holds the server buffer.
  bool ThroughSoundServer = false;
  // How long the device waits for the next song when one ends (zero: not at
  // all), and the wake of that wait: a write or a voice resumed (on Mix).
  std::chrono::milliseconds SongChangeWait{0};
  std::condition_variable SoundWake;
  // Set when a song's end was taken or a voice opened: until then the next
  // sound may follow.
  std::optional<std::chrono::steady_clock::time_point> SoundExpectedBy;
  // The device's frame from which the stream runs steadily (guarded by CallbackLock).
  uint64_t WaitsFromFrame = 0;
  // The device's frame at the start of its stream (guarded by CallbackLock).
  uint64_t StreamFirstFrame = 0;
  // Through a sound server the device stays open a while after its last
  // voice left (guarded by Mix): the next song joins the running stream
  // behind the end of the last one, which the server still plays.
  bool Lingering = false;
  std::chrono::steady_clock::time_point IdleSince;
  // Frames the device took so far, and how many when a voice last sounded.
  uint64_t Frames = 0;             // guarded by CallbackLock
  uint64_t FramesAtLastSound = 0;  // guarded by CallbackLock
  std::mutex CallbackLock;
  std::condition_variable CallbackWake;
};

// How long a device through a sound server stays open without a voice;
// longer than the sound the server still holds.
constexpr auto kLinger = std::chrono::milliseconds(1000);

TDevice& Device() {
  // Never destroyed: voices of other static objects may outlive static destruction.
  static TDevice* device = new TDevice;
  return *device;
}

std::atomic<uint32_t> Volume{0xFFFFFFFFu};
std::atomic<bool> FallbackLogged{false};
std::weak_ptr<TSoundVoice::TImpl> NewestVoice;  // guarded by the mix lock

SDL_AudioFormat SdlFormatOf(const TPcmFormat& format) {
  switch (format.BitsPerSample) {
    case 8:
      return AUDIO_U8;
    case 16:
      return AUDIO_S16LSB;
    case 32:
      return AUDIO_S32LSB;
    default:
      return 0;
  }
}

SDL_AudioStream* NewConversion(const TPcmFormat& format) {
  return SDL_NewAudioStream(SdlFormatOf(format), static_cast<Uint8>(format.Channels), format.SampleRate, AUDIO_S16SYS,
                            kDeviceChannels, kDeviceRate);
}

// Called with the mix lock held: the conversion starts afresh in the new
// format (what the old one still held has been played or dropped).
void SwitchVoiceFormat(TSoundVoice::TImpl& voice, const TPcmFormat& format) {
  SDL_AudioStream* stream = NewConversion(format);
  if (!stream) return;
  if (voice.Stream) SDL_FreeAudioStream(voice.Stream);
  voice.Stream = stream;
  voice.FramesBefore += voice.DeviceFramesOut * voice.Format.SampleRate / kDeviceRate;
  voice.DeviceFramesOut = 0;
  voice.Format = format;
  voice.Flushed = false;
}

// Called with the mix lock held: scales the voice's next frames (device
// format) along its fade-in, which ends once its last step has gone by.
void ApplyFadeIn(TSoundVoice::TImpl& voice, int16_t* samples, int frames) {
  auto& fade = *voice.Fade;
  const int64_t square = static_cast<int64_t>(fade.Steps) * fade.Steps;
  const int64_t framesOfAThousandSteps = static_cast<int64_t>(kDeviceRate) * fade.StepMs;
  for (int i = 0; i < frames; ++i, ++fade.Frame) {
    const int64_t step = fade.Frame * 1000 / framesOfAThousandSteps;
    if (step >= fade.Steps) {
      voice.Fade.reset();
      return;
    }
    const int64_t left = fade.Steps - step;
    const int64_t gain = square - left * left;
    for (int c = 0; c < kDeviceChannels; ++c) {
      int16_t& sample = samples[i * kDeviceChannels + c];
      sample = static_cast<int16_t>(sample * gain / square);
    }
  }
}

struct TMixPass {
  // The device's piece, silent where no voice sounds.
  int16_t* Out = nullptr;
  bool AnyDone = false;
  bool Sounding = false;
  // A voice's drained sound ended in this piece.
  bool SongEnded = false;
  // Bytes of the piece that some voice filled.
  int Filled = 0;
  // Out holds the sound of one voice as it is (as nearly always: one song
  // plays); once a second voice sounds, the mix buffer holds the sum.
  bool OneVoiceInOut = false;
  bool Summed = false;
};

// Called with the mix lock held, when a second voice sounds in the piece:
// the sum begins with what the first one put into the piece.
void BeginSum(TDevice& device, TMixPass& pass) {
  std::copy(pass.Out, pass.Out + device.MixBuffer.size(), device.MixBuffer.begin());
  pass.Summed = true;
}

// Called with the mix lock held: what each voice has for the piece from byte
// `from` to `len`. The first voice that sounds goes into the piece as it is
// (no copy beside SDL's conversion); a second one makes the piece a sum.
void MixVoices(TDevice& device, int from, int len, TMixPass& pass) {
  const int want = len - from;
  for (const auto& voice : device.Voices) {
    if (voice->Paused) continue;
    while (SDL_AudioStreamAvailable(voice->Stream) < want && !voice->Pending.empty()) {
      const TPendingBuffer buffer = voice->Pending.front();
      if (buffer.NewFormat) {
        // The old format's sound plays out before the new one begins.
        if (!voice->Flushed) {
          SDL_AudioStreamFlush(voice->Stream);
          voice->Flushed = true;
        }
        if (SDL_AudioStreamAvailable(voice->Stream) > 0) break;
        voice->Pending.pop_front();
        SwitchVoiceFormat(*voice, *buffer.NewFormat);
        continue;
      }
      voice->Pending.pop_front();
      const auto blockAlign = static_cast<size_t>(voice->Format.BlockAlign());
      const size_t whole = buffer.Bytes - buffer.Bytes % blockAlign;
      if (whole > 0) SDL_AudioStreamPut(voice->Stream, buffer.Data, static_cast<int>(whole));
      device.Done.push_back(TDoneEntry{voice, buffer.Tag});
      voice->Flushed = false;
      pass.AnyDone = true;
    }
    if (SDL_AudioStreamAvailable(voice->Stream) < want && voice->Pending.empty() && voice->Draining &&
        !voice->Flushed) {
      SDL_AudioStreamFlush(voice->Stream);
      voice->Flushed = true;
    }
    const bool intoOut = !pass.OneVoiceInOut;
    if (!intoOut && !pass.Summed && SDL_AudioStreamAvailable(voice->Stream) > 0) BeginSum(device, pass);
    int16_t* into = intoOut ? pass.Out + from / 2 : device.VoiceBuffer.data();
    const int got = SDL_AudioStreamGet(voice->Stream, into, want);
    if (voice->Draining && voice->Flushed && voice->Pending.empty() && !voice->EndTaken &&
        SDL_AudioStreamAvailable(voice->Stream) == 0) {
      voice->EndTaken = true;
      pass.SongEnded = true;
    }
    if (got <= 0) continue;
    if (voice->Fade) ApplyFadeIn(*voice, into, got / (kDeviceChannels * 2));
    pass.Sounding = true;
    pass.Filled = std::max(pass.Filled, from + got);
    if (intoOut) {
      pass.OneVoiceInOut = true;
    } else {
      int32_t* mix = device.MixBuffer.data() + from / 2;
      const int samples = got / 2;
      for (int i = 0; i < samples; ++i) mix[i] += device.VoiceBuffer[static_cast<size_t>(i)];
    }
    voice->DeviceFramesOut += got / (kDeviceChannels * 2);
    if (!voice->First) {
      voice->First = std::chrono::steady_clock::now();
      voice->FirstStreamFrame = device.Frames - device.StreamFirstFrame + static_cast<uint64_t>(from) / 4;
    }
  }
}

// Called with the mix lock held: a voice that is not paused has sound to give.
bool AnyVoiceHasSound(const TDevice& device) {
  return std::any_of(device.Voices.begin(), device.Voices.end(), [](const auto& voice) {
    return !voice->Paused && (!voice->Pending.empty() || SDL_AudioStreamAvailable(voice->Stream) > 0);
  });
}

void DeviceCallback(void*, Uint8* out, int len) {
  TDevice& device = Device();
  const int frames = len / (kDeviceChannels * 2);
  const auto samples = static_cast<size_t>(frames) * kDeviceChannels;
  device.MixBuffer.resize(samples);
  device.VoiceBuffer.resize(samples);
  std::memset(out, 0, static_cast<size_t>(len));
  TMixPass pass;
  pass.Out = reinterpret_cast<int16_t*>(out);
  {
    std::unique_lock<std::mutex> lock(device.Mix);
    MixVoices(device, 0, len, pass);
    // A song ended and nothing follows yet, or a voice opened and has not
    // sounded yet: its player gives the sound within a few milliseconds.
    // The server still holds a good part of its buffer, so the piece waits
    // that long for it, and the sound follows without the rest of the piece,
    // or of the server's request (a fifth of a second), as silence.
    const auto now = std::chrono::steady_clock::now();
    if (pass.SongEnded && device.SongChangeWait.count() > 0 && !device.SoundExpectedBy) {
      device.SoundExpectedBy = now + device.SongChangeWait;
    }
    if (device.SoundExpectedBy && (*device.SoundExpectedBy <= now || (pass.Filled == len && !pass.SongEnded))) {
      device.SoundExpectedBy.reset();
    }
    // Only the callback changes the frame count: it reads it without the lock.
    if (device.SoundExpectedBy && pass.Filled < len &&
        (device.Frames >= device.WaitsFromFrame || device.Frames == device.StreamFirstFrame)) {
      // The song's player learns of its end from the done notices of its
      // last buffers.
      if (pass.AnyDone) device.DoneWake.notify_all();
      const auto by = *device.SoundExpectedBy;
      device.SoundExpectedBy.reset();
      if (device.SoundWake.wait_until(lock, by, [&] { return AnyVoiceHasSound(device); })) {
        MixVoices(device, pass.Filled, len, pass);
      }
    }
  }
  if (pass.AnyDone) device.DoneWake.notify_all();
  {
    std::lock_guard<std::mutex> lock(device.CallbackLock);
    device.Frames += static_cast<uint64_t>(frames);
    if (pass.Sounding) device.FramesAtLastSound = device.Frames;
  }
  device.CallbackWake.notify_all();

  const uint32_t volume = Volume.load();
  // Full in both channels, as nearly always: one voice's sound is the piece as it is.
  const bool fullVolume = volume == 0xFFFFFFFFu;
  if (fullVolume && !pass.Summed) return;
  const int64_t gain[2] = {static_cast<int64_t>(volume & 0xFFFFu), static_cast<int64_t>(volume >> 16)};
  for (size_t i = 0; i < samples; ++i) {
    const int64_t sum = pass.Summed ? device.MixBuffer[i] : pass.Out[i];
    const int64_t scaled = fullVolume ? sum : sum * gain[i % 2] / 65535;
    pass.Out[i] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
  }
}

bool CloseLingeringDevice(TDevice& device);

void NotifierLoop() {
  NoteSdlThread();
  TDevice& device = Device();
  device.NotifierId = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(device.Mix);
  for (;;) {
    const auto ready = [&] { return device.StopNotifier || !device.Done.empty(); };
    if (device.Lingering) {
      if (!device.DoneWake.wait_until(lock, device.IdleSince + kLinger, ready)) {
        lock.unlock();
        if (CloseLingeringDevice(device)) return;
        lock.lock();
        continue;
      }
    } else {
      device.DoneWake.wait(lock, [&] { return ready() || device.Lingering; });
      if (!ready()) continue;
    }
    if (device.Done.empty()) break;
    TDoneEntry entry = std::move(device.Done.front());
    device.Done.pop_front();
    lock.unlock();
    try {
      if (entry.Voice->OnDone) entry.Voice->OnDone(entry.Tag);
    } catch (...) {
      // A done handler that fails must not stop the notices of other voices.
    }
    lock.lock();
    entry.Voice->Delivered += 1;
    entry.Voice->DeliveredWake.notify_all();
  }
}

bool InitAudio(const char* forcedDriver) {
  if (forcedDriver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, forcedDriver, SDL_HINT_OVERRIDE);
  const bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (forcedDriver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  return ok;
}

// Called with Lifecycle held, once the audio driver is up and before its
// device opens: what the device callback reads of the stream it starts.
void PrepareStream(TDevice& device) {
  const char* driver = SDL_GetCurrentAudioDriver();
  device.Driver = driver ? driver : "";
  device.ThroughSoundServer = device.Driver == "pulseaudio" || device.Driver == "pipewire";
  device.SongChangeWait =
      device.ThroughSoundServer ? SongChangeWaitFor(ServerBufferMs()) : std::chrono::milliseconds(0);
  {
    // A new stream has no buffer at the server to wait on: the server starts
    // it from its first request and drops the sound that comes later than
    // that request's time. Waits begin once the device took the server's
    // buffer twice over. Its very first piece is the exception: the server
    // starts the stream only once that request is filled, and it asks for
    // the whole buffer, so a first piece handed over before the opening
    // voice's first write would put the server's buffer of silence ahead of
    // the song, and the next request may come only once the server's own
    // output has played out what it rendered ahead (seconds on an idle sink).
    std::lock_guard<std::mutex> lock(device.CallbackLock);
    device.StreamFirstFrame = device.Frames;
    device.WaitsFromFrame = device.Frames + 2 * static_cast<uint64_t>(ServerBufferMs()) * kDeviceRate / 1000;
  }
  std::lock_guard<std::mutex> lock(device.Mix);
  if (device.SongChangeWait.count() > 0) {
    device.SoundExpectedBy = std::chrono::steady_clock::now() + device.SongChangeWait;
  }
}

// Called with Lifecycle held. SDL starts a device paused and hands the
// driver silence of its own while it is, so the device runs at once: the
// stream's first request goes to the callback, which waits for the opening
// voice's sound.
SDL_AudioDeviceID OpenSdlDevice(TDevice& device) {
  PrepareStream(device);
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = kDeviceChannels;
  want.samples = kDeviceFrames;
  want.callback = &DeviceCallback;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id != 0) SDL_PauseAudioDevice(id, 0);
  return id;
}

// Called with Lifecycle held.
void OpenDevice(TDevice& device) {
  if (device.Id != 0) return;
  std::string failure;
  if (InitAudio(nullptr)) {
    device.Id = OpenSdlDevice(device);
    if (device.Id == 0) {
      failure = SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  } else {
    failure = SDL_GetError();
  }
  if (device.Id == 0) {
    // No sound device is not fatal: the player keeps its timing and events on
    // the silent driver.
    if (!FallbackLogged.exchange(true)) {
      qWarning("sound output: no sound device could be opened (%s); playing silently on the dummy driver",
               failure.c_str());
    }
    device.Driver.clear();
    if (!InitAudio("dummy")) throw ESoundOutputError(std::string("no sound output available: ") + SDL_GetError());
    device.Id = OpenSdlDevice(device);
    if (device.Id == 0) {
      const std::string error = SDL_GetError();
      device.Driver.clear();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      throw ESoundOutputError("no sound output available: " + error);
    }
  }
  device.StopNotifier = false;
  device.Notifier = std::thread(&NotifierLoop);
}

// Called with Lifecycle held and no voice left, after a voice played to its
// end, for a device without a sound server: it still holds the last sound
// taken (the pieces being handed over), which closing now would cut off. It
// has been heard once the device took that much silence behind it; the
// limit covers a device that stopped taking sound.
void WaitUntilDevicePlayedOut(TDevice& device) {
  constexpr uint64_t inFlight = 2 * static_cast<uint64_t>(kDeviceFrames);
  const auto limit = std::chrono::milliseconds(2 * inFlight * 1000 / kDeviceRate + 100);
  std::unique_lock<std::mutex> lock(device.CallbackLock);
  const uint64_t until = device.FramesAtLastSound + inFlight;
  device.CallbackWake.wait_for(lock, limit, [&] { return device.Frames >= until; });
}

// Called with Lifecycle held and no voice left. On the notifier thread (a
// lingering device closed by its own notifier) the thread is let go, as it
// ends once this returns.
void CloseDevice(TDevice& device) {
  if (device.Id == 0) return;
  SDL_CloseAudioDevice(device.Id);
  device.Id = 0;
  {
    std::lock_guard<std::mutex> lock(device.Mix);
    device.StopNotifier = true;
  }
  device.DoneWake.notify_all();
  if (device.Notifier.get_id() == std::this_thread::get_id()) {
    device.Notifier.detach();
  } else if (device.Notifier.joinable()) {
    device.Notifier.join();
  }
  device.NotifierId = std::thread::id{};
  device.Driver.clear();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// On the notifier thread, once a device through a sound server has been
// without a voice for the linger time: closes it, unless a voice came
// meanwhile, and lets the thread go (true: closed, the thread ends).
bool CloseLingeringDevice(TDevice& device) {
  std::lock_guard<std::mutex> lifecycle(device.Lifecycle);
  {
    std::lock_guard<std::mutex> lock(device.Mix);
    if (!device.Voices.empty() || !device.Lingering || device.Id == 0 ||
        std::chrono::steady_clock::now() < device.IdleSince + kLinger) {
      return false;
    }
    device.Lingering = false;
  }
  CloseDevice(device);
  return true;
}

}  // namespace

bool IsPcmFormatSupported(const TPcmFormat& format, std::string* reason) {
  std::string why;
  if (format.Channels != 1 && format.Channels != 2) {
    why = "The output plays one or two channels only.";
  } else if (SdlFormatOf(format) == 0) {
    why = "The output plays 8, 16 or 32 bits per sample only.";
  } else if (format.SampleRate < kMinVoiceRate || format.SampleRate > kMaxVoiceRate) {
    why = "The sample rate is outside what the output converts.";
  }
  if (reason) *reason = why;
  return why.empty();
}

bool SilentFallbackReported() { return FallbackLogged.load(); }

uint32_t GetOutputVolume() { return Volume.load(); }
void SetOutputVolume(uint32_t volume) { Volume.store(volume); }

std::string OutputDriverName() {
  TDevice& device = Device();
  std::lock_guard<std::mutex> lock(device.Lifecycle);
  return device.Driver;
}

int OpenVoiceCount() {
  TDevice& device = Device();
  std::lock_guard<std::mutex> lock(device.Mix);
  return static_cast<int>(device.Voices.size());
}

std::optional<std::chrono::steady_clock::time_point> NewestVoiceFirstSampleTime() {
  std::lock_guard<std::mutex> lock(Device().Mix);
  const auto voice = NewestVoice.lock();
  return voice ? voice->First : std::nullopt;
}

std::optional<uint64_t> NewestVoiceFirstSampleStreamFrame() {
  std::lock_guard<std::mutex> lock(Device().Mix);
  const auto voice = NewestVoice.lock();
  return voice ? voice->FirstStreamFrame : std::nullopt;
}

TSoundVoice::TSoundVoice(const TPcmFormat& format, TBufferDoneEvent onDone) : Format_(format) {
  NoteSdlThread();
  std::string reason;
  if (!IsPcmFormatSupported(format, &reason)) throw ESoundOutputError(reason);
  auto impl = std::make_shared<TImpl>();
  impl->Format = format;
  impl->OnDone = std::move(onDone);
  impl->Stream = NewConversion(format);
  if (!impl->Stream) throw ESoundOutputError(std::string("cannot convert this format: ") + SDL_GetError());
  TDevice& device = Device();
  std::lock_guard<std::mutex> lifecycle(device.Lifecycle);
  try {
    OpenDevice(device);
  } catch (...) {
    SDL_FreeAudioStream(impl->Stream);
    throw;
  }
  std::lock_guard<std::mutex> lock(device.Mix);
  device.Voices.push_back(impl);
  device.Lingering = false;
  // The voice's first sound may wait as the next song's does, on a running
  // stream and on the first piece of the one it opened.
  if (device.SongChangeWait.count() > 0) {
    device.SoundExpectedBy = std::chrono::steady_clock::now() + device.SongChangeWait;
  }
  NewestVoice = impl;
  Impl_ = std::move(impl);
}

TSoundVoice::~TSoundVoice() {
  NoteSdlThread();
  // A voice stopped with sound still written goes silent at once; one that
  // played to its end is heard to its end.
  const bool playedToTheEnd = PlayedOut() && PlayedFrames() > 0;
  Reset();
  TDevice& device = Device();
  std::lock_guard<std::mutex> lifecycle(device.Lifecycle);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(device.Mix);
    std::erase(device.Voices, Impl_);
    SDL_FreeAudioStream(Impl_->Stream);
    Impl_->Stream = nullptr;
    last = device.Voices.empty();
  }
  if (!last) return;
  if (device.ThroughSoundServer) {
    {
      std::lock_guard<std::mutex> lock(device.Mix);
      device.Lingering = true;
      device.IdleSince = std::chrono::steady_clock::now();
    }
    device.DoneWake.notify_all();
    return;
  }
  if (playedToTheEnd) WaitUntilDevicePlayedOut(device);
  CloseDevice(device);
}

void TSoundVoice::Write(const void* data, size_t bytes, void* tag) {
  TDevice& device = Device();
  std::lock_guard<std::mutex> lock(device.Mix);
  Impl_->Pending.push_back(TPendingBuffer{static_cast<const uint8_t*>(data), bytes, tag, std::nullopt});
  Impl_->Written += 1;
  Impl_->Draining = false;
  Impl_->EndTaken = false;
  device.SoundWake.notify_all();
}

void TSoundVoice::SetFormat(const TPcmFormat& format) {
  NoteSdlThread();
  std::string reason;
  if (!IsPcmFormatSupported(format, &reason)) throw ESoundOutputError(reason);
  std::lock_guard<std::mutex> lock(Device().Mix);
  Format_ = format;
  Impl_->Pending.push_back(TPendingBuffer{nullptr, 0, nullptr, format});
  Impl_->Draining = false;
  Impl_->EndTaken = false;
}

void TSoundVoice::Reset() {
  NoteSdlThread();
  TDevice& device = Device();
  std::unique_lock<std::mutex> lock(device.Mix);
  std::optional<TPcmFormat> lastFormat;
  for (const auto& buffer : Impl_->Pending) {
    if (buffer.NewFormat) {
      lastFormat = buffer.NewFormat;
    } else {
      device.Done.push_back(TDoneEntry{Impl_, buffer.Tag});
    }
  }
  Impl_->Pending.clear();
  // A format change still waiting holds for what is written next.
  if (lastFormat && Impl_->Stream) SwitchVoiceFormat(*Impl_, *lastFormat);
  if (Impl_->Stream) SDL_AudioStreamClear(Impl_->Stream);
  Impl_->Draining = false;
  Impl_->EndTaken = false;
  device.DoneWake.notify_all();
  if (device.NotifierId.load() == std::this_thread::get_id() || device.Id == 0) return;
  Impl_->DeliveredWake.wait(lock, [&] { return Impl_->Delivered >= Impl_->Written; });
}

void TSoundVoice::FadeIn(int32_t steps, int32_t stepMilliseconds) {
  std::lock_guard<std::mutex> lock(Device().Mix);
  if (steps > 0 && stepMilliseconds > 0) {
    Impl_->Fade = TImpl::TFadeIn{steps, stepMilliseconds, 0};
  } else {
    Impl_->Fade.reset();
  }
}

void TSoundVoice::SetPaused(bool paused) {
  TDevice& device = Device();
  std::lock_guard<std::mutex> lock(device.Mix);
  Impl_->Paused = paused;
  device.SoundWake.notify_all();
}

bool TSoundVoice::Paused() const {
  std::lock_guard<std::mutex> lock(Device().Mix);
  return Impl_->Paused;
}

void TSoundVoice::Drain() {
  std::lock_guard<std::mutex> lock(Device().Mix);
  Impl_->Draining = true;
}

size_t TSoundVoice::PendingBuffers() const {
  std::lock_guard<std::mutex> lock(Device().Mix);
  return static_cast<size_t>(Impl_->Written - Impl_->Delivered);
}

bool TSoundVoice::PlayedOut() const {
  NoteSdlThread();
  std::lock_guard<std::mutex> lock(Device().Mix);
  return Impl_->Pending.empty() && (!Impl_->Stream || SDL_AudioStreamAvailable(Impl_->Stream) == 0);
}

int64_t TSoundVoice::PlayedFrames() const {
  std::lock_guard<std::mutex> lock(Device().Mix);
  return Impl_->FramesBefore + Impl_->DeviceFramesOut * Impl_->Format.SampleRate / kDeviceRate;
}

std::optional<std::chrono::steady_clock::time_point> TSoundVoice::FirstSampleTime() const {
  std::lock_guard<std::mutex> lock(Device().Mix);
  return Impl_->First;
}

}  // namespace yoxa
