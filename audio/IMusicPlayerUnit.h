#pragma once
// The interface of the two format players (MP3 and Ogg Vorbis), the one
// exception class they raise, and the four events they report through. Time
// values are fractions of a day (SecondsToTime).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Errors.h"

namespace yoxa {

// State codes: 0 playing, 1 opening or buffering, 2 paused, 3 stopped or
// opened and ready, 4 closed or failed.
enum : uint8_t {
  kPlayStatePlaying = 0,
  kPlayStateBuffering = 1,
  kPlayStatePaused = 2,
  kPlayStateStopped = 3,
  kPlayStateClosed = 4,
};

class EPlayException : public EYoxaError {
 public:
  EPlayException(const std::string& message, uint8_t code) : EYoxaError(message), Code(code) {}
  uint8_t Code;
};

class IW6PlayMusic;
using TPlayStateChangeEvent =
    std::function<void(IW6PlayMusic* sender, uint8_t state, double position, int32_t percent)>;
using TPlayProgressEvent = std::function<void(IW6PlayMusic* sender, int32_t percent, double position)>;
using TPlayNotifyEvent = std::function<void(IW6PlayMusic* sender)>;

// The four event handlers of a player: set by its owner, read by the threads
// that raise the events, each of which works on a copy taken under the lock.
class TPlayHandlers {
 public:
  struct TSet {
    TPlayStateChangeEvent OnStateChange;
    TPlayProgressEvent OnProgress;
    TPlayNotifyEvent OnPlayEnd;
    TPlayNotifyEvent OnLoaded;
  };
  TSet Get() const {
    std::lock_guard<std::mutex> lock(Lock_);
    return Set_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Lock_);
    Set_ = {};
  }
  void SetOnStateChange(TPlayStateChangeEvent handler) {
    std::lock_guard<std::mutex> lock(Lock_);
    Set_.OnStateChange = std::move(handler);
  }
  void SetOnProgress(TPlayProgressEvent handler) {
    std::lock_guard<std::mutex> lock(Lock_);
    Set_.OnProgress = std::move(handler);
  }
  void SetOnPlayEnd(TPlayNotifyEvent handler) {
    std::lock_guard<std::mutex> lock(Lock_);
    Set_.OnPlayEnd = std::move(handler);
  }
  void SetOnLoaded(TPlayNotifyEvent handler) {
    std::lock_guard<std::mutex> lock(Lock_);
    Set_.OnLoaded = std::move(handler);
  }

 private:
  mutable std::mutex Lock_;
  TSet Set_;
};

// Players live as long as a reference (std::shared_ptr) to them is held.
class IW6PlayMusic {
 public:
  virtual ~IW6PlayMusic() = default;
  virtual double GetPosition() = 0;
  virtual double GetLength() = 0;
  virtual int32_t GetPercent() = 0;
  virtual uint8_t GetState() = 0;
  // name: a local path or an address with "://"; flag 1 closes the previous
  // song at once instead of fading it out (MP3 player only).
  virtual void Open(const std::string& name, uint8_t flag) = 0;
  // -1 starts or resumes; 0 to 100 moves to that percentage of the song.
  virtual void Play(int32_t start) = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void Close() = 0;
  // Closes without the fade-out (a song that is not heard needs none).
  virtual void CloseAtOnce() { Close(); }
  // Ends an open's wait for the song's first bytes at once, from any thread:
  // the owner is going and will not wait for a stalled server.
  virtual void AbortWaits() {}
  virtual void SetOnStateChange(TPlayStateChangeEvent handler) = 0;
  virtual void SetOnProgress(TPlayProgressEvent handler) = 0;
  virtual void SetOnPlayEnd(TPlayNotifyEvent handler) = 0;
  virtual void SetOnLoaded(TPlayNotifyEvent handler) = 0;
};

}  // namespace yoxa
