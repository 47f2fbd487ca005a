#pragma once
// TMp3Player plays an MP3 song from a local file or, progressively, from a
// song server: the whole song is collected in a memory buffer (by a download
// for an address) while one copy of the decoder library reads from it. Reads
// that come too close to the end of what has arrived wait and report
// buffering; every command that changes what is heard fades: the fade-outs
// move the master volume, a start or resume fades in the decoder's own sound.
// At most two MP3 players exist at once, one per library copy.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/IMusicPlayerUnit.h"
#include "audio/mp3/MPEGPlay.h"
#include "service/jobs/DownLoad.h"

namespace yoxa {

// The waits of the player, with the client's values; tests pass shorter ones.
struct TMp3PlayerSettings {
  // The decoder library copies' folder (the client's: its install folder's
  // "bin/", as the start hands it); empty: "bin/" of the install folder of the
  // running program.
  std::string LibraryFolder;
  int32_t OpenPollMs = 100;  // first bytes of a download: 150 x 100 ms
  int32_t OpenPollCount = 150;
  int32_t ReadPollMs = 100;  // data while playing: 1,800 x 100 ms
  int32_t ReadPollCount = 1800;
  int32_t SettleMs = 1000;  // after a jump and after a pause
  int32_t FadeSteps = 400;
  int32_t FadeStepMs = 1;
  int32_t TimerFreqMs = 1000;  // position reports
  // A song server that trickles its bytes fails the song as one that is gone.
  TSlowTransferLimit SlowTransfer;
};

// A read waits when it comes this close to the received end, and resumes when
// this much lies beyond the block it wants.
inline constexpr int64_t kBufferingThreshold = 5000;
inline constexpr int64_t kBufferingResumeMargin = 105000;
// An open needs more than this many bytes of the song.
inline constexpr int32_t kMinOpenBytes = 1000;

// MP3 players holding a library copy; true while one of them runs its closing fade.
extern std::atomic<int32_t> Mp3PlayerCount;
extern std::atomic<bool> Mp3CloseFading;

class TMp3Player final : public IW6PlayMusic {
 public:
  // Throws EPlayException "不能创建两个以上TMp3Player类！" when two players
  // exist, "动态链接库缺失！" when the library copy cannot be loaded.
  explicit TMp3Player(TMp3PlayerSettings settings = {});
  TMp3Player(const TMp3Player&) = delete;
  TMp3Player& operator=(const TMp3Player&) = delete;
  ~TMp3Player() override;

  double GetPosition() override;
  double GetLength() override;
  int32_t GetPercent() override;
  uint8_t GetState() override;
  void Open(const std::string& name, uint8_t flag) override;
  void Play(int32_t start) override;
  void Pause() override;
  void Stop() override;
  void Close() override;
  void CloseAtOnce() override;
  void AbortWaits() override;
  void SetOnStateChange(TPlayStateChangeEvent handler) override;
  void SetOnProgress(TPlayProgressEvent handler) override;
  void SetOnPlayEnd(TPlayNotifyEvent handler) override;
  void SetOnLoaded(TPlayNotifyEvent handler) override;

  // The decoder's position report (UI thread) and its play end.
  void PosUpdate(int32_t positionMs, int32_t lengthMs);
  void DecoderPlayEnd();

  std::string FileName() const;
  std::string ErrorText() const { return ErrorText_.Get(); }
  int32_t LengthMs() const { return LengthMs_; }
  int32_t PositionMs() const { return PositionMs_; }
  int32_t TotalSize() const { return TotalSize_; }
  int32_t Received() const { return Received_; }
  // 0: "libmpegdll.so", 1: "libmpegdll1.so".
  int LibraryCopy() const { return Copy_; }

 private:
  using THandlers = TPlayHandlers::TSet;

  bool AnyFade() const;
  void RaiseStateChange(uint8_t state);
  void RaiseStateChange(uint8_t state, double position);
  void RaiseProgress();
  void RaiseLoaded();
  THandlers Handlers() const;
  void EndDownload();
  // The clean-up of every failure; then throws.
  [[noreturn]] void FailGeneral(const std::string& message);
  [[noreturn]] void FailPlay(const std::string& message);
  void CleanUpAfterFailure();
  void OpenDecoder();
  // The first bytes of a download are in: more than 1,000, and its tags and
  // a frame behind them where a tag at its start tells its size.
  bool EnoughToOpen();
  void UpdateLength();
  void ReadStream(void* buffer, int32_t wanted, int32_t& read, bool& res);
  int32_t SeekStream(int32_t distance, int32_t method);
  void DownloadDone();
  void Sleep(int32_t milliseconds);
  // Wakes an open or a read waiting for data: data came, or a wait is given up.
  void WakeWaits();
  // Waits until ready() or count steps of stepMs have passed; wakes at once
  // on WakeWaits (the step is only the longest sleep). True when ready.
  bool WaitForData(int32_t stepMs, int32_t count, const std::function<bool()>& ready);

  TMp3PlayerSettings Settings_;
  int Copy_ = -1;
  std::unique_ptr<TMPEGPlayer> Decoder_;
  TSharedMemoryStream Buffer_;
  mutable std::mutex NameLock_;
  std::string FileName_;
  std::atomic<bool> IsUrl_{false};
  std::unique_ptr<TDownLoad> Download_;
  std::atomic<int32_t> TotalSize_{0};
  std::atomic<int32_t> Received_{0};
  std::atomic<int64_t> ReadPos_{0};
  std::atomic<int32_t> LengthMs_{0};
  std::atomic<int32_t> PositionMs_{0};
  std::atomic<int32_t> Percent_{0};
  std::atomic<uint8_t> State_{kPlayStateClosed};
  std::atomic<int32_t> PosUpdates_{0};
  std::atomic<bool> Opening_{false};
  std::atomic<bool> FadingIn_{false};
  std::atomic<bool> Closing_{false};
  std::atomic<bool> Stopping_{false};
  std::atomic<bool> Pausing_{false};
  uint32_t SavedVolume_ = 0;
  TSharedText ErrorText_;
  std::atomic<bool> AbortWait_{false};
  // Set while the decoder is being stopped or closed: a read never waits then,
  // so the decoder's thread can always be ended.
  std::atomic<int> Halting_{0};
  std::mutex DataLock_;
  std::condition_variable DataWake_;
  TPlayHandlers Handlers_;
};

}  // namespace yoxa
