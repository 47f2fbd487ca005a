#pragma once
// TWaveOut plays PCM sound for the Ogg player: three buffers circulate between
// a queue of free buffers and a queue of buffers handed to the sound output,
// and the play loop, on the owner's thread, pulls the sound for each free
// buffer from the owner through the data event.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/output/SoundOutput.h"
#include "platform/Errors.h"

namespace yoxa {

class EWaveOut : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

// The PCM wave format record.
struct TWaveFormat {
  uint16_t FormatTag = 1;  // PCM
  uint16_t Channels = 2;
  uint32_t SamplesPerSec = 44100;
  uint32_t AvgBytesPerSec = 176400;
  uint16_t BlockAlign = 4;
  uint16_t BitsPerSample = 16;
  uint16_t CbSize = 18;
};

// What the output knows of a buffer on its way: the length handed over and
// whether it is prepared (handed over since its last write step).
struct TWaveHeader {
  uint8_t* Data = nullptr;
  uint32_t BufferLength = 0;
  bool Prepared = false;
};

struct TWaveBuffer {
  std::unique_ptr<uint8_t[]> Data;
  uint32_t Size = 0;
  TWaveHeader Header;
};

// Given a buffer and the bytes wanted, fills the buffer and returns the bytes
// written (0: the sound has ended); sets skip when the bytes must not be played.
using TWaveDataEvent = std::function<uint32_t(TWaveBuffer& buffer, uint32_t wanted, bool& skip)>;
using TWaveNotifyEvent = std::function<void(void* sender)>;
// Asks whether a format can play, with the output's reason when not.
using TWaveFormatQuery = std::function<bool(const TPcmFormat& format, std::string* reason)>;

struct TWaveOutSettings {
  TWaveFormatQuery FormatQuery;  // unset: the sound output's own answer
  int PausedPollMs = 50;
  int BusyPollMs = 10;
  int DestroyWaitMs = 10;
};

class TWaveOut {
 public:
  static constexpr int BufferCount = 3;
  static constexpr uint32_t BufferSize = 16384;

  explicit TWaveOut(TWaveOutSettings settings = {});
  TWaveOut(const TWaveOut&) = delete;
  TWaveOut& operator=(const TWaveOut&) = delete;
  // Waits for a running play loop to leave before the buffers go.
  ~TWaveOut();

  void SetFormat(bool stereo, uint32_t samplesPerSec, uint16_t bitsPerSample);
  // For the data event of a running loop whose sound changes its format (a
  // chained stream): the buffers handed over from now on are in the new
  // format, those handed over before play out in theirs. Outside a running
  // loop it is SetFormat.
  void FollowFormat(bool stereo, uint32_t samplesPerSec, uint16_t bitsPerSample);
  void OpenDevice();
  void CloseDevice();
  // Runs the play loop on the calling thread until it ends.
  void Play(bool startPaused);
  void Pause();
  void Resume();
  // The sound handed over next fades in in the voice's own frames
  // (TSoundVoice::FadeIn); nothing while the device is not open.
  void FadeIn(int32_t steps, int32_t stepMilliseconds);
  uint32_t GetVolume();

  const TWaveFormat& Format() const { return Format_; }
  bool Opened() const { return Opened_; }
  size_t FreeBufferCount() const;
  size_t BusyBufferCount() const;
  // Everything handed to the output has been heard.
  bool PlayedOut() const;

  std::atomic<bool> Running{false};
  std::atomic<bool> Paused{false};
  std::atomic<bool> Destroying{false};
  std::atomic<bool> EndReached{false};
  TWaveDataEvent OnData;
  TWaveNotifyEvent OnBufferSent;
  TWaveNotifyEvent OnPlayEnd;

 private:
  void WriteStep();
  void BufferDone();
  TPcmFormat PcmFormat() const;

  TWaveOutSettings Settings_;
  TWaveFormat Format_;
  bool Opened_ = false;
  std::unique_ptr<TSoundVoice> Voice_;
  mutable std::mutex QueueLock_;
  std::deque<TWaveBuffer*> FreeBuffers_;
  std::deque<TWaveBuffer*> BusyBuffers_;
  std::unique_ptr<TWaveBuffer> Buffers_[BufferCount];
  std::mutex LoopLock_;
  std::condition_variable LoopLeft_;
  bool InLoop_ = false;
};

// The text of a refused format: "Wave format not supported (Stereo; 44.1 KHz;
// 16 bits (176400 kb/s) - waveOutOpen: " followed by the output's reason.
std::string RefusedFormatText(const TWaveFormat& format, const std::string& reason);

}  // namespace yoxa
