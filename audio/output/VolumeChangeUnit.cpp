/*
 * Reads, sets and fades the stereo gain of the sound output, which itself holds the current
 * volume. Every setter here ends in one write helper that passes the packed value to the output
 * and then to the observer, on the calling thread. Fades compute a curve and send each step down
 * that same path. The channel balance is kept separately: InitMasterVolume captures it, and
 * SetMasterVolume uses it to scale the quieter channel.
 */
#include "audio/output/VolumeChangeUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "audio/output/SoundOutput.h"

namespace yoxa {

namespace {

std::mutex ObserverLock;
std::function<void(uint32_t)> Observer;

// The channel ratio of SetMasterVolume, read by InitMasterVolume.
std::mutex RatioLock;
uint32_t StoredLeft = 0;
uint32_t StoredRight = 0;
// Quieter channel over louder in units of 1/65535, so 65535 means equal channels, which also holds
// until InitMasterVolume runs.
uint64_t Ratio = 65535;

void Write(uint32_t volume) {
  SetOutputVolume(volume);
  std::function<void(uint32_t)> observer;
  {
    // The observer is copied under the lock but called after its release, so it may replace itself
    // without deadlocking.
    std::lock_guard<std::mutex> lock(ObserverLock);
    observer = Observer;
  }
  if (observer) observer(volume);
}

uint32_t ClampChannel(double value) {
  const long rounded = std::lround(value);
  return static_cast<uint32_t>(std::clamp<long>(rounded, 0, 65535));
}

}  // namespace

uint32_t GetLeftVolume() { return GetOutputVolume() & 0xFFFFu; }
uint32_t GetRightVolume() { return GetOutputVolume() >> 16; }
uint32_t GetDeviceVolume() { return GetOutputVolume(); }
void SetDeviceVolume(uint32_t volume) { Write(volume); }

// Capping at 65535 keeps an oversized value from spilling into the right channel's bits.
void SetLeftVolume(uint32_t value) { Write((GetOutputVolume() & 0xFFFF0000u) | (std::min<uint32_t>(value, 65535))); }

void SetRightVolume(uint32_t value) { Write((GetOutputVolume() & 0xFFFFu) | (std::min<uint32_t>(value, 65535) << 16)); }

void SetChannelVolumes(uint32_t left, uint32_t right) {
  Write(std::min<uint32_t>(left, 65535) | (std::min<uint32_t>(right, 65535) << 16));
}

int32_t FadeStepsOrDefault(int32_t steps) { return steps > 0 ? steps : kDefaultFadeSteps; }

void WaitForFade(int32_t steps, int32_t stepMilliseconds) {
  if (stepMilliseconds <= 0) return;
  // One more than the steps because a fade writes both ends of its curve: 400 steps of 1 ms wait
  // 401 ms.
  const int64_t writes = static_cast<int64_t>(FadeStepsOrDefault(steps)) + 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(writes * stepMilliseconds));
}

void FadeVolume(int32_t steps, int32_t kind, uint32_t volume, int32_t stepMilliseconds) {
  if (kind < 0 || kind > 3) return;
  steps = FadeStepsOrDefault(steps);
  const double left = volume & 0xFFFFu;
  const double right = volume >> 16;
  const double square = static_cast<double>(steps) * steps;
  const double leftCoefficient = left / square;
  const double rightCoefficient = right / square;
  // Each step waits for its own moment on the clock, not for a step's time
  // after the last one: a sleep of a millisecond wakes several milliseconds
  // late on a busy machine, and 400 of them made a fade (and the client's end
  // behind it) last seconds. Steps found late follow at once.
  const auto start = std::chrono::steady_clock::now();
  int32_t written = 0;
  auto writeStep = [&](int32_t n) {
    const double n2 = static_cast<double>(n) * n;
    // The drop grows with the square of n: from 40000 in 400 steps, n = 200 gives 30000 and n =
    // 400 gives 0.
    SetChannelVolumes(ClampChannel(left - n2 * leftCoefficient), ClampChannel(right - n2 * rightCoefficient));
    ++written;
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int64_t>(written) * stepMilliseconds));
  };
  const bool paced = stepMilliseconds > 0;
  if (kind == 3) {
    SetLeftVolume(0);
    SetRightVolume(0);
    // Counting n down runs the curve backwards, up to full volume at n = 0; unpaced, only that
    // last step is written.
    for (int32_t n = paced ? steps : 0; n >= 0; --n) writeStep(n);
  } else {
    for (int32_t n = paced ? 0 : steps; n <= steps; ++n) writeStep(n);
  }
}

uint32_t InitMasterVolume() {
  uint32_t left = GetLeftVolume();
  uint32_t right = GetRightVolume();
  // A silent channel counts as 1, which keeps the division below from dividing by zero.
  if (left == 0) left = 1;
  if (right == 0) right = 1;
  const uint32_t louder = std::max(left, right);
  {
    std::lock_guard<std::mutex> lock(RatioLock);
    StoredLeft = left;
    StoredRight = right;
    // Left 20000 and right 10000 give 32767; SetMasterVolume(40000) then sets right to 19999.
    Ratio = static_cast<uint64_t>(std::min(left, right)) * 65535u / louder;
  }
  if (louder > 1) return louder;
  // Called after the lock's scope ends, since SetMasterVolume takes the same non-recursive mutex.
  SetMasterVolume(40000);
  return 40000;
}

void SetMasterVolume(uint32_t value) {
  uint32_t left = 0;
  uint32_t right = 0;
  {
    std::lock_guard<std::mutex> lock(RatioLock);
    if (StoredLeft > StoredRight) {
      left = value;
      right = static_cast<uint32_t>(static_cast<uint64_t>(value) * Ratio / 65535u);
    } else {
      right = value;
      left = static_cast<uint32_t>(static_cast<uint64_t>(value) * Ratio / 65535u);
    }
    StoredLeft = left;
    StoredRight = right;
  }
  SetChannelVolumes(left, right);
}

void SetVolumeWriteObserver(std::function<void(uint32_t)> observer) {
  std::lock_guard<std::mutex> lock(ObserverLock);
  Observer = std::move(observer);
}

}  // namespace yoxa
