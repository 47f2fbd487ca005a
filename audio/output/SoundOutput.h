#pragma once
// The client's one sound output: a single SDL2 device in callback mode shared
// by the whole process (the wave outputs of the Ogg player and both copies of
// the MPEG decoder library). Each user plays through a voice; the device mixes
// the voices, converts each one from its own PCM format, and applies the
// process-wide left/right volume as a gain. The system mixer is never touched.
// When no real device opens, the output falls back to SDL's silent dummy
// driver (it runs in real time) and says so once in the log. Through a sound
// server it keeps a desktop player's buffer there (a few hundred ms), so a
// busy machine loses none of its sound, while a voice started on a running
// device is taken within one short piece.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace yoxa {

class ESoundOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPcmFormat {
  int Channels = 2;
  int SampleRate = 44100;
  int BitsPerSample = 16;
  int BlockAlign() const { return Channels * (BitsPerSample / 8); }
  bool operator==(const TPcmFormat&) const = default;
};

// Limits of what a voice can be converted from.
inline constexpr int kMinVoiceRate = 1000;
inline constexpr int kMaxVoiceRate = 384000;
// True when a voice of that format can play; otherwise *reason (when given)
// says why, in the output's own words.
bool IsPcmFormatSupported(const TPcmFormat& format, std::string* reason = nullptr);

// The process-wide volume: left channel in the low 16 bits, right in the high
// 16 bits, each 0 (silent) to 65,535 (full). Full in both at start.
uint32_t GetOutputVolume();
void SetOutputVolume(uint32_t volume);

// The SDL driver the device runs on ("alsa", "dummy", "disk" ...), empty while closed.
std::string OutputDriverName();
// True once the fall-back to the silent driver has been said in the log (it
// is said once a process).
bool SilentFallbackReported();
// Number of voices open in the process.
int OpenVoiceCount();
// When the device first took sound of the voice opened last (for the latency
// figures of the benchmark); empty before that.
std::optional<std::chrono::steady_clock::time_point> NewestVoiceFirstSampleTime();
// How many frames the device's stream had played when it first took sound of
// the voice opened last (counted from the start of the stream); empty before that.
std::optional<uint64_t> NewestVoiceFirstSampleStreamFrame();

// Raised for each written buffer once the device has taken all of its sound,
// in the order of writing, on the output's notice thread (never inside the
// device callback, so the handler may write the next buffer).
using TBufferDoneEvent = std::function<void(void* tag)>;

class TSoundVoice {
 public:
  // Opens the device when this is the first voice. Throws ESoundOutputError.
  TSoundVoice(const TPcmFormat& format, TBufferDoneEvent onDone);
  TSoundVoice(const TSoundVoice&) = delete;
  TSoundVoice& operator=(const TSoundVoice&) = delete;
  // Returns every buffer still written (done notices delivered) before the
  // voice leaves the mixer; the last voice closes the device (after what it
  // played to its end has left the device). Through a sound server the
  // device stays open a second longer, so the next song follows in the same
  // stream and the end of the last one is heard whole.
  ~TSoundVoice();

  const TPcmFormat& Format() const { return Format_; }
  // Queues bytes for playing; they must stay valid until their done notice.
  // A length that is not a whole number of sample frames loses the tail.
  void Write(const void* data, size_t bytes, void* tag);
  // The buffers written from now on are in this format; those written before
  // play out in theirs first. Throws ESoundOutputError for a format no voice
  // plays.
  void SetFormat(const TPcmFormat& format);
  // Every written buffer comes back as done, in order; returns after the
  // notices were delivered (at once when called from a done notice).
  void Reset();
  // The voice's sound fades in from silence in its own frames, from the next
  // frame it hands to the device, however long the device waits for it:
  // through a sound server the mixer runs well ahead of what is heard, so a
  // fade timed by the clock would be over before the sound it should raise.
  // Frame by frame the gain at step k (each step that many milliseconds of
  // sound) is 1 - (steps - k)^2 / steps^2, the master volume's fade-in curve,
  // and full from step `steps` on; the output's volume applies on top. No
  // steps or steps of no time: no fade (any under way ends). A later call
  // starts the fade afresh.
  void FadeIn(int32_t steps, int32_t stepMilliseconds);
  // A paused voice keeps its buffers and is silent.
  void SetPaused(bool paused);
  bool Paused() const;
  // No more sound follows for now: what the conversion still holds is played.
  void Drain();
  // Buffers written and not yet returned.
  size_t PendingBuffers() const;
  // True when everything written has gone to the device (nothing left in the
  // buffers or the conversion).
  bool PlayedOut() const;
  // Sample frames of this voice that went to the device so far.
  int64_t PlayedFrames() const;
  // When the device first took sound of this voice.
  std::optional<std::chrono::steady_clock::time_point> FirstSampleTime() const;

  struct TImpl;

 private:
  TPcmFormat Format_;
  std::shared_ptr<TImpl> Impl_;
};

}  // namespace yoxa
