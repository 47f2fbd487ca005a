#pragma once
// Worker threads as the client uses them: Synchronize runs a call on the UI
// thread while the worker waits, FreeOnTerminate for one-shot work, and a
// WaitFor that keeps serving Synchronize calls when it is called on the UI
// thread (a plain join would deadlock on a worker inside Synchronize).
//
// The UI thread is the thread of the QCoreApplication (or, before one exists,
// the thread that called SetMainThread / the first thread that used this file).
// Calls handed to the UI thread wait in one queue, in order; they run from the
// Qt event loop (a wake event is posted to an object living on the UI thread)
// and from ProcessMessages, SleepWithMessages and WaitFor on the UI thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace yoxa {

bool IsMainThread();
// Marks the calling thread as the UI thread (tests without a QCoreApplication).
void SetMainThread();

// Runs fn on the UI thread and waits for it (directly when already there).
// An exception of fn is rethrown in the caller.
void RunOnMainThread(const std::function<void()>& fn);
// Hands fn to the UI thread without waiting (also from the UI thread itself:
// fn then runs later, after the calls queued before it). An exception of fn is
// logged and dropped.
void PostToMainThread(std::function<void()> fn);
// Serves the calls waiting for the UI thread; call only on the UI thread.
// Returns how many ran. Also processes pending Qt events when a
// QCoreApplication exists.
int ProcessMessages();
// Serves only the calls waiting for the UI thread, no other Qt events (for a
// wait on the UI thread that must not run arbitrary event handlers, as a
// sender blocked in a cross-process SendMessage still answers the messages
// sent to it). Returns how many ran; 0 off the UI thread.
int ServeMainThreadCalls();

// Sleeps in short steps; on the UI thread keeps serving messages meanwhile.
void SleepWithMessages(int milliseconds);

// A thread of the client. Execute cannot run before the derived object is
// complete, so the thread never starts inside this constructor: a derived
// class created with createSuspended false calls Start() as the last step of
// its own constructor (and should be final); otherwise the owner calls Start().
// A derived class whose Execute uses its own members ends the thread in its
// own destructor (Terminate(); WaitFor();) before those members go.
class TThread {
 public:
  explicit TThread(bool createSuspended);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // Terminates and waits unless the thread frees itself.
  virtual ~TThread();

  // Throws std::system_error when no thread can be made; the object then
  // counts as never started.
  void Start();
  void Terminate();
  bool Terminated() const { return Terminated_.load(); }
  bool Finished() const { return Finished_.load(); }
  bool Started() const { return Started_.load(); }
  bool CreatedSuspended() const { return CreateSuspended_; }
  // Waits for Execute to return; on the UI thread serves Synchronize meanwhile.
  // Returns at once for a thread never started, and when called by the thread
  // itself (a thread cannot wait for its own end).
  void WaitFor();
  // Like WaitFor with a limit; false when the thread is still running.
  bool WaitFor(int milliseconds);
  // When set, the object deletes itself after Execute returns. Such a thread
  // must be allocated with new and never touched after Start.
  void SetFreeOnTerminate(bool value) { FreeOnTerminate_ = value; }
  bool FreeOnTerminate() const { return FreeOnTerminate_; }

 protected:
  virtual void Execute() = 0;
  // Runs fn on the UI thread while this thread waits.
  void Synchronize(const std::function<void()>& fn);
  // Sleeps up to milliseconds, returning early when Terminate is called;
  // true when the thread was told to terminate. For poll loops in Execute.
  bool WaitForTerminate(int milliseconds);
  // Called at the end of Terminate, on the terminating thread, with the
  // thread's start lock held (so it may not call Terminate or
  // WaitForTerminate): a thread that sleeps on a wake of its own wakes it
  // here, so it needs no poll to see its end.
  virtual void TerminateRequested() {}

 private:
  void Run();
  bool IsOwnThread() const;
  void Join();

  std::thread Thread_;
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Finished_{false};
  std::atomic<bool> Started_{false};
  bool FreeOnTerminate_ = false;
  bool CreateSuspended_ = true;
  // Start and the new thread's first step; Terminate's wake of WaitForTerminate.
  std::mutex Mutex_;
  std::condition_variable TerminateWake_;
  std::mutex JoinMutex_;
  std::atomic<std::thread::id> RunningThreadId_{};
};

}  // namespace yoxa
