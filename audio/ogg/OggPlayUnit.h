#pragma once
// TOggPlayer plays an Ogg Vorbis song from a local file or, progressively,
// from a song server. A fetch thread reads the file or downloads the address
// into the player's source; a decode thread runs libvorbisfile over that
// source and feeds the wave output; reads that come too close to the end of
// what has arrived wait and report buffering. Fade-outs move the master
// volume on short-lived fade threads (a fade-in is the wave output's voice's
// own, timed by its sound), and an event thread hands the player's events to
// the UI thread in the order they were posted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/IMusicPlayerUnit.h"
#include "audio/output/AudioWaveOut.h"
#include "platform/HttpClient.h"
#include "platform/NamedMutex.h"
#include "platform/Thread.h"

namespace yoxa {

// The waits of the player, with the client's values; tests pass shorter ones.
struct TOggPlayerSettings {
  int32_t OpenPollMs = 10;  // the first 10,000 bytes: 1,500 x 10 ms
  int32_t OpenPollCount = 1500;
  int32_t PlayPollMs = 50;  // the decoder's answer: 149 x 50 ms
  int32_t PlayPollCount = 149;
  int32_t FadeStepMs = 1;      // 1,000 steps a fade; 0: the end volume at once
  int32_t PauseHoldMs = 1000;  // silence before a pause reports itself
  int32_t StopHoldMs = 200;
  int32_t ReadPollMs = 10;     // a read waiting for data
  int32_t CommandWaitMs = 10;  // each step of a wait for a fade or the decode thread
  TWaveOutSettings WaveOut;
  // A song server that trickles its bytes fails the song as one that is gone.
  TSlowTransferLimit SlowTransfer;
  // The milliseconds the song's clock reads; empty: the steady clock.
  std::function<int64_t()> Clock;
};

// Open needs this many bytes of the song; a transfer that announces no more
// than kOggTooSmallBytes cannot hold a song at all.
inline constexpr int64_t kOggMinOpenBytes = 10000;
inline constexpr int64_t kOggTooSmallBytes = 5000;
// The player's estimate of a song's length: bytes per second.
inline constexpr int64_t kOggBytesPerSecond = 19000;
// Reads handed to the decoder are at most this long.
inline constexpr int64_t kOggReadBytes = 8500;
// The fade-out near the end starts when this many bytes are left (at least
// the first, fewer than the second).
inline constexpr int64_t kOggEndFadeFrom = 10500;
inline constexpr int64_t kOggEndFadeTo = 19000;
inline constexpr int32_t kOggFadeSpan = 1000;
// Once the end of the song has arrived, the fade-out starts when less sound
// than this is left to decode: its 1 s fade and the wave output's buffers.
inline constexpr double kOggEndFadeSeconds = 1.3;
// Streams with more channels than this are refused (a Vorbis stream carries
// at most 255).
inline constexpr int kOggMaxChannels = 255;

// The name of the event queues' locks: followed by the first number from 1 up
// that no other queue holds.
inline constexpr char kOggEventLockName[] = "d tg u nglml zwu";

class TOggPlayer;
class TOggSource;

// The event thread: delivers queued events to the handlers on the UI thread.
class TMsgQueue final : public TThread {
 public:
  enum TKind : int32_t { kProgress = 1, kStateChange = 2, kEnd = 3, kLoaded = 4, kStateNow = 5 };

  // ok := whether the queue's lock could be set up.
  TMsgQueue(IW6PlayMusic* player, bool& ok);
  ~TMsgQueue() override;

  void Append(int32_t kind, uint8_t code, double position, int32_t percent);
  // Clears the handlers (queued events are dropped) and ends the thread.
  void Shutdown();
  void SetOnStateChange(TPlayStateChangeEvent handler);
  void SetOnProgress(TPlayProgressEvent handler);
  void SetOnPlayEnd(TPlayNotifyEvent handler);
  void SetOnLoaded(TPlayNotifyEvent handler);
  void Deliver(int32_t kind, uint8_t code, double position, int32_t percent);
  // The lock's name, as other copies see it.
  std::string LockName() const { return LockName_; }

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  struct TEvent {
    int32_t Kind = 0;
    uint8_t Code = 0;
    int32_t Percent = 0;
    double Position = 0;
    std::unique_ptr<TEvent> Next;
  };
  using THandlers = TPlayHandlers::TSet;
  THandlers Handlers() const;

  IW6PlayMusic* Player_;
  std::string LockName_;
  std::unique_ptr<TNamedMutex> NameLock_;
  std::mutex ListLock_;
  // Signalled under ListLock_ when an event is appended and when the queue ends.
  std::condition_variable EventWake_;
  std::unique_ptr<TEvent> Head_;
  TEvent* Tail_ = nullptr;
  int32_t Count_ = 0;
  TPlayHandlers Handlers_;
};

class TOggPlayer final : public IW6PlayMusic {
 public:
  // eventQueueOk := whether the event thread could be set up.
  explicit TOggPlayer(bool& eventQueueOk, TOggPlayerSettings settings = {});
  TOggPlayer(const TOggPlayer&) = delete;
  TOggPlayer& operator=(const TOggPlayer&) = delete;
  ~TOggPlayer() override;

  double GetPosition() override;
  double GetLength() override;
  int32_t GetPercent() override;
  uint8_t GetState() override;
  void Open(const std::string& name, uint8_t flag) override;
  void Play(int32_t start) override;
  void Pause() override;
  void Stop() override;
  void Close() override;
  void AbortWaits() override;
  void SetOnStateChange(TPlayStateChangeEvent handler) override;
  void SetOnProgress(TPlayProgressEvent handler) override;
  void SetOnPlayEnd(TPlayNotifyEvent handler) override;
  void SetOnLoaded(TPlayNotifyEvent handler) override;

  std::string FileName() const;
  int64_t TotalSize() const { return TotalSize_; }
  int64_t Available() const { return Available_; }
  bool FetchEnded() const { return FetchEnded_; }
  bool Playing() const { return Playing_; }
  bool IsLocal() const { return IsLocal_; }
  // The channels of the wave output for the song playing (1 or 2).
  int OutputChannels() const { return WaveOut_->Format().Channels; }
  // Buffers dropped because they were filled across a jump.
  int32_t DroppedBuffers() const { return DroppedBuffers_; }
  // Fade-outs started near the end of a song since the player was made.
  int32_t EndFades() const { return EndFades_; }
  std::string EventLockName() const { return EventQueue_ ? EventQueue_->LockName() : std::string(); }

  // libvorbisfile's callbacks reach the player through these.
  size_t ReadCallback(void* buffer, size_t bytes);
  int SeekCallback(int64_t offset, int origin);
  long TellCallback();

 private:
  void Post(int32_t kind, uint8_t code, double position, int32_t percent);
  void PostState(uint8_t code);  // queued, with the current position and percent
  void StateNow(uint8_t code);   // delivered at once
  void PostProgress();
  void CancelFetch();
  void FetchThread(std::string name, std::shared_ptr<TOggSource> source, std::shared_ptr<std::atomic<bool>> cancel);
  void DecodeThread(int64_t startPosition, bool startPaused);
  uint32_t OnData(TWaveBuffer& buffer, uint32_t wanted, bool& skip);
  void WaveEnd();
  bool WaitForData(int64_t& count);
  void FadeTo(bool up, uint32_t target);
  void StartFade(bool up, uint32_t target);
  // A fade walks its steps only when they take time: stepped through at no
  // pace, the output's next buffer would take whichever step the fade had
  // reached instead of its end.
  bool FadesStepByStep() const { return Settings_.FadeStepMs > 0; }
  // A fade to that volume goes step by step (not for a quiet one).
  bool FadesTo(uint32_t target) const;
  // The wave output's voice fades its next sound in to the master volume.
  void ArmFadeIn(uint32_t target);
  uint32_t VolumeAfterFade();
  void WaitWhile(const std::atomic<bool>& flag, int32_t steps);
  // Where the decoder's reads end: the song's size, or, while a download of
  // unknown length runs, as far as a song may reach.
  int64_t ReadLimit() const;
  void FreeSource();
  void ResetCounters();
  std::shared_ptr<TOggSource> Source() const;
  void Sleep(int32_t milliseconds);
  int64_t NowMs() const;
  int64_t ReadableBytes() const;
  void FadeNearTheEnd(void* decoderState);
  // The decoded sound of one format for one buffer (the data event).
  uint32_t FillBuffer(void* decoderState, char* out, uint32_t wanted);
  void FollowNextFormat();
  void JoinDecodeThread();

  TOggPlayerSettings Settings_;
  mutable std::mutex SourceLock_;
  std::shared_ptr<TOggSource> Source_;
  std::atomic<bool> IsLocal_{false};
  mutable std::mutex NameLock_;
  std::string FileName_;
  std::atomic<int64_t> TotalSize_{0};
  std::atomic<int64_t> WorkCount_{0};
  std::atomic<int64_t> Available_{0};
  std::atomic<int64_t> ReadPos_{0};
  std::atomic<int64_t> JumpPos_{0};
  std::atomic<bool> JumpMark_{false};
  std::atomic<bool> Playing_{false};
  std::atomic<bool> Fading_{false};
  std::atomic<bool> Buffering_{false};
  std::atomic<bool> StopRequested_{false};
  std::atomic<bool> FetchEnded_{false};
  // False while a download that announced no length runs: the song then
  // ends where the stream ends, not at TotalSize_.
  std::atomic<bool> SizeKnown_{true};
  // Set by AbortWaits: the open stops waiting for its first bytes.
  std::atomic<bool> AbortOpen_{false};
  std::atomic<int32_t> OpenResult_{0};
  std::atomic<bool> DecoderOpened_{false};
  std::atomic<int64_t> StartTick_{0};
  std::atomic<int64_t> WaitedMs_{0};
  // When the wave output was paused by Pause; 0 while not paused.
  std::atomic<int64_t> PausedSinceTick_{0};
  std::atomic<bool> EndFadeStarted_{false};
  std::atomic<int32_t> DroppedBuffers_{0};
  std::atomic<int32_t> EndFades_{0};
  std::atomic<int> DecoderChannels_{2};
  // The decoder state of the decode thread while its wave loop runs.
  std::atomic<void*> CurrentDecoder_{nullptr};
  std::atomic<int> DecoderRate_{0};
  // A chained stream's next link sounds in another format: its first sound,
  // read while the buffer before it was filled, and its channels and rate
  // (0 channels: no change waits). Only the decode thread uses them.
  std::string CarriedSound_;
  int NextChannels_ = 0;
  int NextRate_ = 0;
  // The decoder failed for good (a damaged link of a chain): the song ends
  // with what was decoded before, the decoder is not asked again.
  bool DecodeFailed_ = false;
  // The song's length in seconds from the stream itself, once the whole file
  // is in the source; below 0 while unknown (the estimate by bytes holds).
  std::atomic<double> StreamSeconds_{-1};
  // Sound frames in the whole song, from its last page: 0 not looked for yet,
  // -1 not found.
  std::atomic<int64_t> EndFrames_{0};
  std::mutex ThreadLock_;
  std::thread FetchThread_;
  std::shared_ptr<std::atomic<bool>> FetchCancel_;
  std::thread PlayThread_;
  std::thread FadeThread_;
  std::unique_ptr<TWaveOut> WaveOut_;
  std::unique_ptr<TMsgQueue> EventQueue_;
};

}  // namespace yoxa
