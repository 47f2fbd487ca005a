/*
 * Moves sound from the owner's data event to a voice of the output through buffers that go round
 * between a free and a busy queue. Play loops on the calling thread and lets WriteStep fill a free
 * buffer and hand it to the voice; the voice's done notice, on the output's notifier thread,
 * brings it back through BufferDone. QueueLock_ guards both queues, while LoopLock_ guards the
 * flag that tells the destructor whether the loop has left. Play does not open the device, so
 * OpenDevice has to come before the first buffer that is to be heard.
 */
#include "audio/output/AudioWaveOut.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace yoxa {

namespace {

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

TWaveFormat MakeFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  TWaveFormat format;
  format.Channels = channels;
  format.SamplesPerSec = rate;
  format.BitsPerSample = bits;
  // Mono at 22050 Hz and 16 bits gives 1 * 2 = 2 bytes a frame, and so 44100 bytes a second.
  format.BlockAlign = static_cast<uint16_t>(channels * (bits / 8));
  format.AvgBytesPerSec = rate * format.BlockAlign;
  format.CbSize = 18;
  return format;
}

}  // namespace

std::string RefusedFormatText(const TWaveFormat& format, const std::string& reason) {
  char text[256];
  std::snprintf(text, sizeof text, "Wave format not supported (%s; %.1f KHz; %d bits (%d kb/s) - waveOutOpen: ",
                format.Channels == 2 ? "Stereo" : "Mono", format.SamplesPerSec / 1000.0,
                static_cast<int>(format.BitsPerSample), static_cast<int>(format.AvgBytesPerSec));
  return text + reason;
}

TWaveOut::TWaveOut(TWaveOutSettings settings) : Settings_(std::move(settings)) {
  if (!Settings_.FormatQuery) Settings_.FormatQuery = &IsPcmFormatSupported;
  // Buffers_ owns the memory and the queues hold plain pointers; a circulating buffer is in one
  // queue, or in neither while WriteStep fills it.
  for (auto& buffer : Buffers_) {
    buffer = std::make_unique<TWaveBuffer>();
    buffer->Data = std::make_unique<uint8_t[]>(BufferSize);
    buffer->Size = BufferSize;
    FreeBuffers_.push_back(buffer.get());
  }
  Format_ = MakeFormat(2, 44100, 16);
  // Kept for the order of creation: the volume is the output's own and is
  // always readable, so a machine without a sound device does not fail here.
  (void)GetVolume();
}

TWaveOut::~TWaveOut() {
  Destroying = true;
  Running = false;
  {
    // Waits for InLoop_ and not for Running, which is already false while Play may still be inside
    // an event. The events run within Play, so destroying the object from one of them would wait
    // for itself.
    std::unique_lock<std::mutex> lock(LoopLock_);
    LoopLeft_.wait(lock, [this] { return !InLoop_; });
  }
  SleepMs(Settings_.DestroyWaitMs);
  try {
    CloseDevice();
  } catch (...) {
    // Nothing may leave a destructor; the device closes with the process at the latest.
  }
}

TPcmFormat TWaveOut::PcmFormat() const {
  return TPcmFormat{Format_.Channels, static_cast<int>(Format_.SamplesPerSec), Format_.BitsPerSample};
}

void TWaveOut::SetFormat(bool stereo, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  const uint16_t channels = stereo ? 2 : 1;
  if (channels == Format_.Channels && samplesPerSec == Format_.SamplesPerSec &&
      bitsPerSample == Format_.BitsPerSample) {
    return;
  }
  if (Opened_ && Running) throw EWaveOut("Cannot change waveOut device parameters while playing");
  bool reopen = false;
  if (Opened_) {
    CloseDevice();
    reopen = true;
  }
  const TWaveFormat format = MakeFormat(channels, samplesPerSec, bitsPerSample);
  std::string reason;
  const TPcmFormat pcm{format.Channels, static_cast<int>(format.SamplesPerSec), format.BitsPerSample};
  // A refusal leaves Format_ as it was, but a device closed above stays closed.
  if (!Settings_.FormatQuery(pcm, &reason)) throw EWaveOut(RefusedFormatText(format, reason));
  Format_ = format;
  if (reopen) OpenDevice();
}

void TWaveOut::FollowFormat(bool stereo, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  const uint16_t channels = stereo ? 2 : 1;
  if (!Opened_ || !Running) {
    SetFormat(stereo, samplesPerSec, bitsPerSample);
    return;
  }
  if (channels == Format_.Channels && samplesPerSec == Format_.SamplesPerSec &&
      bitsPerSample == Format_.BitsPerSample) {
    return;
  }
  const TWaveFormat format = MakeFormat(channels, samplesPerSec, bitsPerSample);
  std::string reason;
  const TPcmFormat pcm{format.Channels, static_cast<int>(format.SamplesPerSec), format.BitsPerSample};
  if (!Settings_.FormatQuery(pcm, &reason)) throw EWaveOut(RefusedFormatText(format, reason));
  try {
    // Queues the change behind the buffers already written. The buffer being filled in OnData is
    // written after it and so counts as the new format.
    Voice_->SetFormat(pcm);
  } catch (const ESoundOutputError& error) {
    throw EWaveOut(RefusedFormatText(format, error.what()));
  }
  Format_ = format;
}

void TWaveOut::OpenDevice() {
  if (Opened_) return;
  try {
    Voice_ = std::make_unique<TSoundVoice>(PcmFormat(), [this](void*) { BufferDone(); });
  } catch (const ESoundOutputError& error) {
    throw EWaveOut(std::string("Unable to open wave device - waveOutOpen: ") + error.what());
  }
  Opened_ = true;
}

void TWaveOut::CloseDevice() {
  if (!Opened_) return;
  // The reset returns every handed buffer through its done notice.
  Voice_->Reset();
  {
    // Taken only after Reset, which can wait for BufferDone on the notifier thread; holding this
    // lock during that wait would block both.
    std::lock_guard<std::mutex> lock(QueueLock_);
    for (auto& buffer : Buffers_) buffer->Header.Prepared = false;
  }
  Voice_.reset();
  Opened_ = false;
}

void TWaveOut::BufferDone() {
  std::lock_guard<std::mutex> lock(QueueLock_);
  if (Destroying || BusyBuffers_.empty()) return;
  // The voice reports buffers in the order they were written, so the oldest busy one is the one
  // that is done.
  FreeBuffers_.push_back(BusyBuffers_.front());
  BusyBuffers_.pop_front();
}

size_t TWaveOut::FreeBufferCount() const {
  std::lock_guard<std::mutex> lock(QueueLock_);
  return FreeBuffers_.size();
}

bool TWaveOut::PlayedOut() const {
  {
    std::lock_guard<std::mutex> lock(QueueLock_);
    if (!BusyBuffers_.empty()) return false;
  }
  // An empty busy queue means only that the voice has taken the bytes; its converter may still
  // hold sound.
  return !Opened_ || !Voice_ || Voice_->PlayedOut();
}

size_t TWaveOut::BusyBufferCount() const {
  std::lock_guard<std::mutex> lock(QueueLock_);
  return BusyBuffers_.size();
}

void TWaveOut::Play(bool startPaused) {
  if (Running || !OnData) return;
  {
    std::lock_guard<std::mutex> lock(LoopLock_);
    if (Destroying) return;
    InLoop_ = true;
  }
  // Runs on return and on an exception alike, after OnPlayEnd. Notifying under the lock keeps the
  // destructor from going on, and destroying the condition variable, before notify_all has
  // finished.
  struct TLeave {
    TWaveOut* Self;
    ~TLeave() {
      std::lock_guard<std::mutex> lock(Self->LoopLock_);
      Self->InLoop_ = false;
      Self->LoopLeft_.notify_all();
    }
  } leave{this};
  Running = true;
  Paused = startPaused;
  EndReached = false;
  try {
    while (Running) {
      if (EndReached) {
        // The sound has ended: the loop ends once what was handed over has
        // been heard, not while it still waits in the buffers (at low rates
        // the three buffers hold seconds of sound).
        if (PlayedOut()) break;
        SleepMs(Settings_.BusyPollMs);
        continue;
      }
      if (Paused) {
        SleepMs(Settings_.PausedPollMs);
        continue;
      }
      bool haveFree = false;
      {
        std::lock_guard<std::mutex> lock(QueueLock_);
        // Only WriteStep takes buffers off this queue, on this same thread, so the answer still
        // holds when it is called.
        haveFree = !FreeBuffers_.empty();
      }
      if (haveFree) {
        WriteStep();
      } else {
        SleepMs(Settings_.BusyPollMs);
      }
    }
  } catch (...) {
    Running = false;
    throw;
  }
  // Ended by the owner (also while the last sound played out): no end notice.
  const bool heardToTheEnd = Running.exchange(false) && EndReached;
  // Cleared after a stop, so that a set EndReached after the loop means the sound ran out and was
  // played out.
  if (!heardToTheEnd) EndReached = false;
  if (!Destroying && heardToTheEnd && OnPlayEnd) OnPlayEnd(this);
}

void TWaveOut::WriteStep() {
  TWaveBuffer* buffer = nullptr;
  {
    std::lock_guard<std::mutex> lock(QueueLock_);
    buffer = FreeBuffers_.front();
    FreeBuffers_.pop_front();
  }
  auto giveBack = [&] {
    std::lock_guard<std::mutex> lock(QueueLock_);
    FreeBuffers_.push_back(buffer);
  };
  // Back from its last trip: nothing of it is on the output any more.
  buffer->Header.Prepared = false;
  bool skip = false;
  uint32_t written = 0;
  try {
    // Called without a lock, so done notices still come in while the owner decodes.
    written = OnData(*buffer, BufferSize, skip);
  } catch (...) {
    giveBack();
    throw;
  }
  // Tested before skip: zero bytes end the sound even if skip is set.
  if (written == 0) {
    giveBack();
    EndReached = true;
    // Makes the voice flush the tail its converter holds back while it expects more input.
    if (Opened_ && Voice_) Voice_->Drain();
    return;
  }
  if (skip) {
    giveBack();
    return;
  }
  if (!Opened_ || !Voice_) {
    giveBack();
    throw EWaveOut("Cannot send wave buffer - waveOutWrite: the wave device is not open");
  }
  // A count above the buffer size is cut, so 20000 becomes 16384.
  buffer->Header = TWaveHeader{buffer->Data.get(), std::min(written, BufferSize), true};
  {
    // Busy before the write, so the done notice always finds it.
    std::lock_guard<std::mutex> lock(QueueLock_);
    BusyBuffers_.push_back(buffer);
  }
  // The voice keeps the pointer and reads the bytes later, so they must stay untouched until the
  // done notice.
  Voice_->Write(buffer->Header.Data, buffer->Header.BufferLength, buffer);
  if (OnBufferSent) OnBufferSent(this);
}

void TWaveOut::Pause() {
  // Stops the filling only; what was handed over plays on, at most 3 * 16384 = 49152 bytes, or
  // about 0.28 s at 176400 bytes a second.
  if (Running) Paused = true;
}

void TWaveOut::Resume() {
  if (Running) Paused = false;
}

void TWaveOut::FadeIn(int32_t steps, int32_t stepMilliseconds) {
  if (Opened_ && Voice_) Voice_->FadeIn(steps, stepMilliseconds);
}

// One value for the whole process, with the left channel in the low 16 bits and the right in the
// high 16.
uint32_t TWaveOut::GetVolume() { return GetOutputVolume(); }

}  // namespace yoxa
