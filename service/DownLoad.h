#pragma once
// TDownLoad fetches one address into a memory stream that its caller owns and
// keeps the caller's progress variables up to date while it runs; the MP3
// player streams songs from the song servers with it while it reads the same
// stream.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Thread.h"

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
  // unless the download was destroyed first.
  TDownLoad(TSharedMemoryStream& stream, std::string url, std::atomic<int32_t>& position,
            std::atomic<int32_t>& total, TSharedText& errorText, std::string saveFile,
            std::function<void()> onTerminate = {});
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
  std::shared_ptr<TNoticeGate> Gate_;
};

}  // namespace yoxa
