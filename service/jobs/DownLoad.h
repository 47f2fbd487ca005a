#pragma once
// The client's small download workers. TDownLoad fetches one address into a
// memory stream that its caller owns and keeps the caller's progress variables
// up to date while it runs; the MP3 player streams songs from the song servers
// with it while it reads the same stream. TGetFileThread fetches one address
// into its own buffer and reports back on the UI thread (the page saver, the
// speed test). TSpeedSpy races addresses and names the first that downloads
// completely (the choice of the song server).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/Thread.h"

class QTimer;

namespace yoxa {

// A memory stream that a download appends to while its owner reads it:
// appends and reads are serialised by the stream's own lock, so its storage
// never moves under a read.
class TSharedMemoryStream {
 public:
  void Append(std::string_view bytes);
  void Clear();
  void Reserve(size_t bytes);
  size_t Size() const;
  // Copies up to count bytes from position; returns how many (never past the end).
  size_t ReadAt(size_t position, void* out, size_t count) const;
  // Runs fn(data, size) under the lock.
  void WithBytes(const std::function<void(const uint8_t* data, size_t size)>& fn) const;
  std::string Snapshot() const;

 private:
  mutable std::mutex Lock_;
  std::vector<uint8_t> Bytes_;
};

// A text written by one thread and read by others.
class TSharedText {
 public:
  std::string Get() const;
  void Set(std::string text);
  bool Empty() const;

 private:
  mutable std::mutex Lock_;
  std::string Text_;
};

class TDownLoad final : public TThread {
 public:
  // A download larger than this fails: a song is a few megabytes.
  static constexpr size_t kMaxDownloadBytes = 256u << 20;

  // Sets position and total to 0 and the error text to empty and starts the
  // transfer at once. The caller keeps the stream and the variables alive
  // until the thread has ended (destroying the download ends it).
  // onTerminate, when set, runs on the UI thread once the transfer has ended,
  // unless the download was destroyed first. onChange, when set, runs on the
  // download's thread each time the position, the total or the error text has
  // changed (a reader waiting for data wakes on it instead of polling).
  // A transfer slower than slowLimit fails as any broken download does.
  TDownLoad(TSharedMemoryStream& stream, std::string url, std::atomic<int32_t>& position, std::atomic<int32_t>& total,
            TSharedText& errorText, std::string saveFile, std::function<void()> onTerminate = {},
            std::function<void()> onChange = {}, TSlowTransferLimit slowLimit = {});
  // Ends a running transfer and waits for the thread.
  ~TDownLoad() override;

  const std::string& Url() const { return Url_; }

 protected:
  void Execute() override;

 private:
  struct TNoticeGate {
    std::recursive_mutex Lock;
    bool Alive = true;
  };

  std::string Url_;
  TSharedMemoryStream& Stream_;
  std::atomic<int32_t>& Position_;
  std::atomic<int32_t>& Total_;
  TSharedText& ErrorText_;
  int64_t LastCount_ = 0;
  std::string SaveFile_;
  std::function<void()> OnTerminate_;
  std::function<void()> OnChange_;
  TSlowTransferLimit SlowLimit_;
  std::shared_ptr<TNoticeGate> Gate_;
};

// Limits of one TGetFileThread transfer: every download is bounded in time and size.
struct TGetFileSettings {
  int32_t ConnectTimeoutMs = 15000;
  int32_t TotalTimeoutMs = 300000;
  size_t MaxBodyBytes = 32u << 20;
};

// Fetches one address into its own buffer; OnDone runs on the UI thread once
// the transfer has ended (the thread waits for it; its errors are dropped).
// OnDone does not run for a thread that was told to terminate.
class TGetFileThread final : public TThread {
 public:
  static constexpr int32_t kResultOk = 0;
  static constexpr int32_t kResultFailed = 100;

  // The caller sets OnDone before starting a suspended thread.
  TGetFileThread(std::string url, bool createSuspended, TGetFileSettings settings = {});
  // Ends a running transfer and waits for the thread.
  ~TGetFileThread() override;

  const std::string& Url() const { return Url_; }
  bool Done() const { return Done_.load(); }
  // 100 until the transfer succeeded, then 0; 100 after a failure.
  int32_t Result() const { return Result_.load(); }
  // The body (after a failure: what arrived). Read it once Done holds.
  const std::string& Stream() const { return Stream_; }

  std::function<void(TGetFileThread& sender)> OnDone;

 protected:
  void Execute() override;

 private:
  std::string Url_;
  TGetFileSettings Settings_;
  std::atomic<bool> Done_{false};
  std::atomic<int32_t> Result_{kResultFailed};
  std::string Stream_;
};

// Races candidate addresses against each other: the first whose whole body
// arrives is the winner; a race where none succeeds ends at its time limit
// with an empty winner. Every decision runs on the UI thread. One race per
// start; the owner creates a new spy for every test.
class TSpeedSpy final : public TThread {
 public:
  // Created suspended; the owner sets OnDone, then starts it.
  explicit TSpeedSpy(int32_t minutes);
  // Ends the transfers still running (no OnDone follows) and waits for them.
  ~TSpeedSpy() override;

  // Throws EYoxaError "IsTesting, Can set that value" while a race runs.
  void AddUrl(const std::string& address);
  const std::vector<std::string>& Urls() const { return Urls_; }
  // UI thread.
  const std::string& Winner() const { return Winner_; }
  bool Testing() const { return Testing_.load(); }
  // Every transfer of the race has ended and reported, the losers too (UI thread).
  bool TransfersEnded() const;
  int32_t Minutes() const { return Minutes_; }
  // The race's time limit in milliseconds: Minutes x 60,000 unless set (tests).
  void SetTimeLimitMs(int32_t milliseconds) { TimeLimitMs_ = milliseconds; }
  int32_t TimeLimitMs() const;
  // Limits of the racing transfers.
  void SetFileSettings(const TGetFileSettings& settings) { FileSettings_ = settings; }

  std::function<void(TSpeedSpy& sender, const std::string& winner)> OnDone;

 protected:
  void Execute() override;

 private:
  void StartRace();
  void FetchDone(TGetFileThread& thread);
  void TimeLimitReached();
  void StopTimer();

  std::vector<std::string> Urls_;
  std::vector<std::unique_ptr<TGetFileThread>> Threads_;
  std::string Winner_;
  int32_t Minutes_;
  int32_t TimeLimitMs_ = 0;
  std::atomic<bool> Testing_{false};
  bool Destroying_ = false;
  std::unique_ptr<QTimer> RaceTimer_;
  TGetFileSettings FileSettings_;
};

}  // namespace yoxa
