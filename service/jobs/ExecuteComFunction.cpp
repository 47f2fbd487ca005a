#include "service/jobs/ExecuteComFunction.h"

#include <exception>
#include <utility>

namespace yoxa {

TExecuteComFunction::TExecuteComFunction(bool createSuspended) : TThread(createSuspended) {
  if (!createSuspended) Start();
}

TExecuteComFunction* TExecuteComFunction::CreateOneShot(bool createSuspended, TParams params, bool synchronize,
                                                        TParamsJobMethod method) {
  auto* thread = new TExecuteComFunction(true);
  thread->OneShot_ = true;
  thread->SetFreeOnTerminate(true);
  thread->AddJob(std::move(params), synchronize, std::move(method));
  if (!createSuspended) thread->Start();
  return thread;
}

TExecuteComFunction::~TExecuteComFunction() {
  // Execute reads the ring; it must end before the ring goes.
  Terminate();
  WaitFor();
}

bool TExecuteComFunction::Queue(TExe job) {
  std::lock_guard<std::mutex> lock(RingLock_);
  TExe& slot = Jobs_[ProducerIndex_];
  if (slot.State != 0) return false;
  // Every field is in place before State marks the slot used.
  const std::uint8_t state = job.State;
  job.State = 0;
  slot = std::move(job);
  slot.State = state;
  ProducerIndex_ = NextSlot(ProducerIndex_);
  JobWake_.notify_all();
  return true;
}

bool TExecuteComFunction::AddJob(TParams params, bool synchronize, TParamsJobMethod method) {
  TExe job;
  job.State = 1;
  job.ParamsMethod = std::move(method);
  job.Synchronize = synchronize;
  job.Params = std::move(params);
  return Queue(std::move(job));
}

bool TExecuteComFunction::AddMethodJob(bool synchronize, TJobMethod method) {
  TExe job;
  job.State = 2;
  job.Method = std::move(method);
  job.Synchronize = synchronize;
  return Queue(std::move(job));
}

void TExecuteComFunction::CancelJobs() {
  TExe dropped[kJobSlots];
  {
    std::lock_guard<std::mutex> lock(RingLock_);
    for (std::int32_t slot = 0; slot < kJobSlots; ++slot) {
      if (slot == ConsumerIndex_ || Jobs_[slot].State == 0) continue;
      dropped[slot] = std::move(Jobs_[slot]);
      Jobs_[slot] = TExe{};
    }
    ProducerIndex_ = Jobs_[ConsumerIndex_].State != 0 ? NextSlot(ConsumerIndex_) : ConsumerIndex_;
  }
  // The dropped jobs' captures and parameter references go here, outside the lock.
}

std::int32_t TExecuteComFunction::ConsumerIndex() const {
  std::lock_guard<std::mutex> lock(RingLock_);
  return ConsumerIndex_;
}

std::int32_t TExecuteComFunction::ProducerIndex() const {
  std::lock_guard<std::mutex> lock(RingLock_);
  return ProducerIndex_;
}

void TExecuteComFunction::RunNextJob() {
  std::uint8_t state;
  bool synchronize;
  TJobMethod method;
  TParamsJobMethod paramsMethod;
  TParams params;
  {
    std::lock_guard<std::mutex> lock(RingLock_);
    TExe& slot = Jobs_[ConsumerIndex_];
    // The worker waits at a free slot; it never skips one.
    if (slot.State == 0) {
      QueuedBehind_ = false;
      return;
    }
    // The slot stays marked used while the job runs, so neither a producer
    // nor CancelJobs touches it.
    state = slot.State;
    synchronize = slot.Synchronize;
    method = std::move(slot.Method);
    paramsMethod = std::move(slot.ParamsMethod);
    params = std::move(slot.Params);
  }
  auto freeSlot = [&] {
    method = nullptr;
    paramsMethod = nullptr;
    params.reset();
    TExe finished;
    {
      std::lock_guard<std::mutex> lock(RingLock_);
      finished = std::move(Jobs_[ConsumerIndex_]);
      Jobs_[ConsumerIndex_] = TExe{};
      ConsumerIndex_ = NextSlot(ConsumerIndex_);
      QueuedBehind_ = Jobs_[ConsumerIndex_].State != 0;
    }
  };
  auto call = [&] {
    if (state == 1) {
      if (paramsMethod) paramsMethod(params);
    } else if (method) {
      method();
    }
  };
  try {
    if (synchronize) {
      RunOnMainThread(call);
    } else {
      call();
    }
  } catch (...) {
    freeSlot();
    throw;
  }
  freeSlot();
}

void TExecuteComFunction::Execute() {
  while (!Terminated()) {
    bool raised = false;
    try {
      RunNextJob();
    } catch (...) {
      // Jobs report their own failures (a flag their UI-thread job reads).
      raised = true;
    }
    if (OneShot_ && !raised) return;
    // Queued jobs still run one a poll; an empty ring sleeps until the next
    // job comes rather than waking on a timer while nothing is queued.
    if (!WaitForJob()) WaitForTerminate(PollInterval_.load());
  }
}

bool TExecuteComFunction::WaitForJob() {
  std::unique_lock<std::mutex> lock(RingLock_);
  // A job that was queued while the last one ran waits its poll; one queued
  // after the last one ended found the ring idle and runs at once.
  if (QueuedBehind_) return false;
  JobWake_.wait(lock, [this] { return Terminated() || Jobs_[ConsumerIndex_].State != 0; });
  return true;
}

void TExecuteComFunction::TerminateRequested() {
  // Through the ring's lock, so the wake cannot fall between the worker's
  // look at the ring and its sleep.
  { std::lock_guard<std::mutex> lock(RingLock_); }
  JobWake_.notify_all();
}

}  // namespace yoxa
