#pragma once
// The client's background job runner: a thread with a fixed ring of 20 job
// slots that runs at most one job per poll, on itself or, for jobs flagged
// Synchronize, on the UI thread. Pages queue a worker job that fills records
// and then a UI-thread job on the same TParams that shows and frees them;
// the ring's strict order keeps the pair in order.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/Thread.h"
#include "service/Params.h"

namespace yoxa {

using TJobMethod = std::function<void()>;
using TParamsJobMethod = std::function<void(const TParams&)>;

// One job slot.
struct TExe {
  // 0 free, 1 a job with parameters, 2 a job without parameters.
  std::uint8_t State = 0;
  TJobMethod Method;
  TParamsJobMethod ParamsMethod;
  bool Synchronize = false;
  // Held from queuing until the slot is freed.
  TParams Params;
};

class TExecuteComFunction final : public TThread {
 public:
  static constexpr std::int32_t kJobSlots = 20;
  static constexpr std::int32_t kDefaultPollInterval = 100;

  // Starts at once unless createSuspended (then Start() starts it).
  explicit TExecuteComFunction(bool createSuspended = false);
  // A thread for exactly one job that frees itself after it: never touch the
  // returned object after it was started (at once unless createSuspended).
  static TExecuteComFunction* CreateOneShot(bool createSuspended, TParams params, bool synchronize,
                                            TParamsJobMethod method);
  // Terminates and waits; on the UI thread a waiting Synchronize job still runs.
  ~TExecuteComFunction() override;

  // Queue a job at ProducerIndex. False when that slot is still busy (a full
  // ring): the job is not queued and the caller still owns what it passed.
  bool AddJob(TParams params, bool synchronize, TParamsJobMethod method);
  bool AddMethodJob(bool synchronize, TJobMethod method);
  // Drops every queued job except the one at ConsumerIndex (running now or
  // next); a job that is running finishes normally.
  void CancelJobs();

  std::int32_t ConsumerIndex() const;
  std::int32_t ProducerIndex() const;
  bool OneShot() const { return OneShot_; }
  std::int32_t PollInterval() const { return PollInterval_.load(); }
  // Owners set it right after creation (the my-music page 1000, the program
  // editor 2000); tests use a short one.
  void SetPollInterval(std::int32_t milliseconds) { PollInterval_.store(milliseconds); }

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  void RunNextJob();
  // Sleeps while the ring is empty, until a job is queued or the thread is
  // told to end; false at once when a job was already waiting as the last
  // one ended.
  bool WaitForJob();
  bool Queue(TExe job);
  static std::int32_t NextSlot(std::int32_t slot) { return slot == kJobSlots - 1 ? 0 : slot + 1; }

  // Held only while slot states and indexes change, never while a job runs.
  mutable std::mutex RingLock_;
  std::condition_variable JobWake_;
  TExe Jobs_[kJobSlots];
  std::int32_t ConsumerIndex_ = 0;
  std::int32_t ProducerIndex_ = 0;
  // A job waited behind the one that just ended (worker only, under the lock).
  bool QueuedBehind_ = false;
  bool OneShot_ = false;
  std::atomic<std::int32_t> PollInterval_{kDefaultPollInterval};
};

}  // namespace yoxa
