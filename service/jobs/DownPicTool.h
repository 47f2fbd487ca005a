#pragma once
// The picture download workers: lists of programs, songs and users appear at
// once and their small pictures fill in as these threads fetch them from the
// service's picture server. Each worker sweeps a ring of job slots one slot a
// poll, downloads a queued picture into a temporary file in AppPath "Data/",
// decodes it, deletes the file and raises its picture event on the UI thread,
// the only thread that touches the lists' pictures.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "service/Picture.h"
#include "service/PublicUnit.h"

namespace yoxa {

class TCustomCommAgent;
class THttpCommAgent;

// Waits of a worker: the system's values as defaults, tests pass their own.
struct TPicToolSettings {
  int32_t PollMs = 10;
  // Where the temporary picture files go (the client's: its install folder's
  // "Data/", as the start hands it); empty: "Data/" of the install folder of
  // the running program.
  std::string DataFolder;
};

// The shared design: the ring, the sweep and the download; the three workers
// differ in what a slot holds, the picture size and where the picture goes.
class TDownPicTool : public TThread {
 public:
  ~TDownPicTool() override;

  // The temporary file of a picture address: the data folder + a safe name
  // made of prefix and the address's tail (see AddressFileName).
  std::string PictureCachePath(const std::string& address) const;
  size_t RingSize() const { return Slots_.size(); }
  // Jobs queued and not yet taken (tests, the benchmark).
  size_t QueuedCount() const;

 protected:
  struct TJob {
    bool Used = false;
    TProgramInfo* Program = nullptr;
    TSongInfo* Song = nullptr;
    std::string UserId;
    std::string PictureUrl;
  };

  TDownPicTool(size_t ringSize, std::string prefix, TCustomCommAgent* agent, TPicToolSettings settings);

  // Fills the slot at the producer index. False when that slot is still busy
  // (a full ring): the job is not queued, as the job thread reports it, and
  // the caller may ask again later (it holds only references and texts, so
  // nothing is left behind).
  bool AddJob(TJob job);
  // Empties every slot and resets both indexes; a job taken before is not raised.
  void ClearJobs();
  void Execute() override;
  void TerminateRequested() override;
  void SetAgent(TCustomCommAgent* agent) { Agent_ = agent; }

  // Decodes the downloaded file into a picture of the worker's size (worker thread).
  virtual TPictureRef DecodeFile(const std::string& file) const = 0;
  // Delivers the picture (UI thread, the job lock held).
  virtual void Deliver(const TJob& job, const TPictureRef& picture) = 0;

 private:
  void TakeNextSlot();

  std::vector<TJob> Slots_;
  size_t ConsumerIndex_ = 0;
  size_t ProducerIndex_ = 0;
  // Counts the Clears: a job whose count changed while it downloaded is not raised.
  uint64_t Generation_ = 0;
  std::string Prefix_;
  TCustomCommAgent* Agent_;
  TPicToolSettings Settings_;
  // Producers, Clear and the delivery of a slot's record; recursive so that a
  // picture event may queue the next job.
  mutable std::recursive_mutex JobLock_;
  // Jobs in the ring; an empty ring sleeps on IdleWake_ until a job comes.
  std::atomic<size_t> QueuedJobs_{0};
  std::mutex IdleMutex_;
  std::condition_variable IdleWake_;
};

// Program pictures of the player window's program list, 88 x 88 into the
// record's picture. Freed by its owner, which empties the ring with Clear
// before it lets the programs of its list go.
class TDownProgramPicTool final : public TDownPicTool {
 public:
  static constexpr size_t kRingSize = 500;
  // agent: null for SessionlessCommAgent.
  explicit TDownProgramPicTool(bool createSuspended, TCustomCommAgent* agent = nullptr, TPicToolSettings settings = {});
  ~TDownProgramPicTool() override;
  // False when the ring was full (see AddJob).
  bool AddProgram(TProgramInfo& program);
  // Once it has returned the worker touches no program of the old ring: a
  // queued job is not fetched, a download under way is not delivered.
  void Clear();
  std::function<void(TProgramInfo& program)> OnPicture;

 protected:
  TPictureRef DecodeFile(const std::string& file) const override;
  void Deliver(const TJob& job, const TPictureRef& picture) override;
};

// Song pictures of the play-control thread, at their own size into the
// record's picture. Frees itself when its thread ends.
class TDownSongPicTool final : public TDownPicTool {
 public:
  static constexpr size_t kRingSize = 500;
  explicit TDownSongPicTool(bool createSuspended, TCustomCommAgent* agent = nullptr, TPicToolSettings settings = {});
  ~TDownSongPicTool() override;
  bool AddSong(TSongInfo& song);
  // Once it has returned the worker touches no record of the old ring.
  void Clear();
  std::function<void(TSongInfo& song)> OnPicture;

 protected:
  TPictureRef DecodeFile(const std::string& file) const override;
  void Deliver(const TJob& job, const TPictureRef& picture) override;
};

// User pictures of the friends page, 120 x 120 into a new picture valid only
// during the event (the handler copies what it keeps). Downloads through its
// own agent. Frees itself when its thread ends.
class TDownUserPicTool final : public TDownPicTool {
 public:
  static constexpr size_t kRingSize = 200;
  explicit TDownUserPicTool(bool createSuspended, TPicToolSettings settings = {});
  ~TDownUserPicTool() override;
  bool AddUser(const std::string& userId, const std::string& pictureUrl);
  std::function<void(const std::string& userId, const TPicture& picture)> OnPicture;

 protected:
  TPictureRef DecodeFile(const std::string& file) const override;
  void Deliver(const TJob& job, const TPictureRef& picture) override;

 private:
  std::unique_ptr<THttpCommAgent> OwnAgent_;
};

}  // namespace yoxa
