/*
 * Tests how calls travel between worker threads and the UI thread, and how a TThread starts, ends
 * and is waited for. The test body itself plays the UI thread, so a call handed over by a worker
 * runs only while the body serves it: inside WaitUntil, WaitFor, ProcessMessages or a running Qt
 * event loop. For that reason the tests wait for a flag set by the worker first and join
 * afterwards. Results cross threads in atomics, or in plain variables read only after the worker
 * has been joined or waited for.
 */
#include "platform/Thread.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace yoxa {
namespace {

using test::WaitUntil;

// A thread whose Execute is the body given; onDestroyed runs in its destructor.
class TBodyThread final : public TThread {
 public:
  // The body does not run on construction: execution begins with Start, so a test can set up the
  // thread or leave it unstarted.
  explicit TBodyThread(std::function<void(TBodyThread&)> body, std::function<void()> onDestroyed = {})
      : TThread(true), Body_(std::move(body)), OnDestroyed_(std::move(onDestroyed)) {}
  // The wait belongs in this destructor and not only in a base class: Execute uses Body_, and both
  // the override and the member are gone once this class's part of the object is destroyed.
  ~TBodyThread() override {
    Terminate();
    WaitFor();
    // Comes after WaitFor, so when the owner destroys the thread the hook sees a body that has
    // already ended.
    if (OnDestroyed_) OnDestroyed_();
  }
  // Lets a body lambda, which is not a member, use these calls on its own thread through the
  // reference it is given.
  void CallSynchronize(const std::function<void()>& fn) { Synchronize(fn); }
  bool CallWaitForTerminate(int ms) { return WaitForTerminate(ms); }

 protected:
  void Execute() override { Body_(*this); }

 private:
  std::function<void(TBodyThread&)> Body_;
  std::function<void()> OnDestroyed_;
};

TEST(RunOnMainThread, CallFromWorkerRunsOnUiThreadAndReturnsAfterIt) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> workerSawResult{false};
  std::atomic<bool> workerDone{false};
  // Needs no atomic: the UI thread writes it inside the call, and the worker reads it only after
  // RunOnMainThread has returned.
  int value = 0;
  std::thread worker([&] {
    RunOnMainThread([&] {
      ranOnMain = IsMainThread();
      value = 42;
    });
    workerSawResult = (value == 42);
    workerDone = true;
  });
  // Must come before join. The worker is blocked until this thread serves its call, and a thread
  // sitting in join serves nothing.
  EXPECT_TRUE(WaitUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(workerSawResult);
}

TEST(RunOnMainThread, ExceptionOfTheCallIsRethrownInTheCaller) {
  std::string caught;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    try {
      RunOnMainThread([] { throw std::runtime_error("form is gone"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    workerDone = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return workerDone.load(); }));
  worker.join();
  EXPECT_EQ(caught, "form is gone");
}

TEST(RunOnMainThread, OnTheUiThreadRunsAtOnce) {
  bool ran = false;
  RunOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
  // With no thread to cross, the exception leaves RunOnMainThread directly and keeps its type.
  EXPECT_THROW(RunOnMainThread([] { throw std::logic_error("x"); }), std::logic_error);
}

TEST(PostToMainThread, CallsRunLaterInTheOrderTheyWerePosted) {
  std::vector<int> order;
  // The counter is captured by value because the calls run after the loop variable is gone; order
  // is captured by reference and outlives them.
  for (int i = 1; i <= 3; ++i) PostToMainThread([&order, i] { order.push_back(i); });
  // Still empty although the poster is the UI thread itself: posting queues the call and does not
  // run it on the spot.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(WaitUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(PostToMainThread, ARaisingCallIsDroppedAndLaterCallsStillRun) {
  bool later = false;
  PostToMainThread([] { throw std::runtime_error("dropped"); });
  PostToMainThread([&] { later = true; });
  EXPECT_TRUE(WaitUntil([&] { return later; }));
}

// The client's UI thread spends its life in Qt's event loop, not in our waits.
TEST(PostToMainThread, CallsFromAWorkerRunFromTheQtEventLoop) {
  QEventLoop loop;
  // Ends the loop with 1 after ten seconds, so a result of 0 can only come from the worker's
  // posted call.
  QTimer::singleShot(10000, &loop, [&] { loop.exit(1); });
  std::atomic<bool> synchronized{false};
  std::thread worker([&] {
    RunOnMainThread([&] { synchronized = IsMainThread(); });
    // RunOnMainThread has returned by now, so the loop is already running and exit(0) cannot
    // arrive before exec.
    PostToMainThread([&] { loop.exit(0); });
  });
  const int result = loop.exec();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(synchronized);
}

TEST(ProcessMessages, CountsTheCallsItServed) {
  PostToMainThread([] {});
  PostToMainThread([] {});
  EXPECT_EQ(ProcessMessages(), 2);
  EXPECT_EQ(ProcessMessages(), 0);
}

// A worker inside Synchronize while the UI thread waits for it: WaitFor keeps
// serving the call (a plain join would never return).
TEST(TThread, SynchronizeWhileTheUiThreadWaitsForTheWorkerDoesNotDeadlock) {
  std::atomic<int> onMain{0};
  TBodyThread thread([&](TBodyThread& self) {
    // Three rounds add 1 each only if they run on the UI thread, so the expected 3 checks both the
    // count and the thread.
    for (int i = 0; i < 3; ++i) self.CallSynchronize([&] { onMain += IsMainThread() ? 1 : 0; });
  });
  thread.Start();
  EXPECT_TRUE(thread.WaitFor(10000));
  EXPECT_EQ(onMain.load(), 3);

  // Repeats the exchange with the WaitFor that has no limit, which must serve calls too; the
  // shared counter goes from 3 to 4.
  TBodyThread second([&](TBodyThread& self) { self.CallSynchronize([&] { onMain += 1; }); });
  second.Start();
  second.WaitFor();
  EXPECT_TRUE(second.Finished());
  EXPECT_EQ(onMain.load(), 4);
}

TEST(TThread, ExceptionOfSynchronizedCallReachesTheWorker) {
  std::string caught;
  TBodyThread thread([&](TBodyThread& self) {
    try {
      self.CallSynchronize([] { throw std::runtime_error("in the form"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(caught, "in the form");
}

TEST(TThread, WaitForWithLimitTellsWhetherTheThreadEnded) {
  std::promise<void> release;
  // std::function needs a copyable callable, and a std::future cannot be copied, so the body holds
  // a shared_future.
  std::shared_future<void> released = release.get_future().share();
  TBodyThread thread([released](TBodyThread&) { released.wait(); });
  thread.Start();
  // The body is held by the promise, so this wait has to run out. The release below must come
  // before the thread's destructor, which waits for the body.
  EXPECT_FALSE(thread.WaitFor(20));
  EXPECT_FALSE(thread.Finished());
  release.set_value();
  EXPECT_TRUE(thread.WaitFor(10000));
  EXPECT_TRUE(thread.Finished());
}

TEST(TThread, ExceptionOfExecuteEndsTheThreadQuietly) {
  // Out of a plain std::thread this exception would end the whole program.
  TBodyThread thread([](TBodyThread&) { throw std::runtime_error("lost connection"); });
  thread.Start();
  EXPECT_TRUE(thread.WaitFor(10000));
  EXPECT_TRUE(thread.Finished());
}

TEST(TThread, FreeOnTerminateThreadDeletesItselfAfterExecute) {
  std::atomic<bool> ran{false};
  std::atomic<bool> destroyed{false};
  auto* thread = new TBodyThread([&](TBodyThread&) { ran = true; }, [&] { destroyed = true; });
  // Set before Start, since the thread may finish and delete itself at once. After Start the
  // pointer is not used again.
  thread->SetFreeOnTerminate(true);
  thread->Start();
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
  EXPECT_TRUE(ran);
}

TEST(TThread, DestroyingAStartedThreadTerminatesItAndWaits) {
  std::atomic<bool> started{false};
  std::atomic<bool> ended{false};
  {
    TBodyThread thread([&](TBodyThread& self) {
      started = true;
      // Returns early on Terminate, long before this limit.
      while (!self.CallWaitForTerminate(600000)) {
      }
      ended = true;
    });
    thread.Start();
    // Makes sure the destructor meets a body that is already waiting or about to wait, not a
    // thread that has yet to begin.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    EXPECT_FALSE(thread.Terminated());
  }
  // True directly after the scope, with no further wait, because the destructor returned only
  // after the body ended.
  EXPECT_TRUE(ended);
}

TEST(TThread, WaitForOnAThreadNeverStartedReturnsAtOnce) {
  TBodyThread thread([](TBodyThread&) {});
  thread.WaitFor();
  EXPECT_TRUE(thread.WaitFor(0));
  EXPECT_FALSE(thread.Started());
}

constexpr const char* kNoRoomChildEnv = "YOXA_TEST_THREAD_WITHOUT_ROOM";

// Runs only as the second copy the test below starts.
TEST(TThreadChild, StartsWithoutRoomForAThread) {
  if (std::getenv(kNoRoomChildEnv) == nullptr) GTEST_SKIP() << "only as the second copy of the test below";
  // A copy that hangs (a thread waited for that never ran) ends by itself.
  ::alarm(60);
  bool ran = false;
  {
    TBodyThread thread([&](TBodyThread&) { ran = true; });
    {
      // The shortage covers Start alone; it ends with the inner scope, before the thread is
      // queried and destroyed.
      test::TNoRoomForThreads noRoom;
      EXPECT_THROW(thread.Start(), std::system_error);
    }
    EXPECT_FALSE(thread.Started());
    thread.WaitFor();
    EXPECT_TRUE(thread.WaitFor(0));
  }
  EXPECT_FALSE(ran);
}

TEST(TThread, AThreadThatCannotBeMadeCountsAsNeverStartedAndIsNotWaitedFor) {
  // A second copy: the limit would starve this program's other threads.
  EXPECT_EQ(test::RunAsSecondCopy("TThreadChild.StartsWithoutRoomForAThread", {{kNoRoomChildEnv, "1"}}, 30000),
            std::optional<int>(0));
}

}  // namespace
}  // namespace yoxa
