#include "service/jobs/ExecuteComFunction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Thread.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::WaitUntil;

// Polls fast so the ring's order, not its pace, is what the tests see.
constexpr std::int32_t kTestPollInterval = 1;

// What the jobs did, in order, and on which thread.
class TJobLog {
 public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Names_.push_back(name);
    OnMain_.push_back(IsMainThread());
  }
  std::vector<std::string> Names() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Names_;
  }
  std::vector<bool> OnMain() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return OnMain_;
  }
  std::size_t Size() const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return Names_.size();
  }

 private:
  mutable std::mutex Mutex_;
  std::vector<std::string> Names_;
  std::vector<bool> OnMain_;
};

TJobMethod Logging(TJobLog& log, const std::string& name) {
  return [&log, name] { log.Add(name); };
}

TEST(TExecuteComFunction, StartsIdleWithTheDefaultPollInterval) {
  TExecuteComFunction ring(true);
  EXPECT_EQ(ring.PollInterval(), 100);
  EXPECT_EQ(ring.ConsumerIndex(), 0);
  EXPECT_EQ(ring.ProducerIndex(), 0);
  EXPECT_FALSE(ring.OneShot());
}

TEST(TExecuteComFunction, TwentyOneJobsIntoAnIdleRingKeepTheFirstTwentyAndReportTheLast) {
  TJobLog log;
  TExecuteComFunction ring(true);
  ring.SetPollInterval(kTestPollInterval);
  std::vector<bool> queued;
  for (int i = 0; i < 21; ++i) queued.push_back(ring.AddMethodJob(false, Logging(log, std::to_string(i))));
  EXPECT_EQ(std::vector<bool>(queued.begin(), queued.begin() + 20), std::vector<bool>(20, true));
  EXPECT_FALSE(queued[20]);
  EXPECT_EQ(ring.ProducerIndex(), 0);

  ring.Start();
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 20; }));
  // A job queued after the ring drained runs too, so the 21st had its chance.
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "after")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 21; }));
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
  expected.push_back("after");
  EXPECT_EQ(log.Names(), expected);
}

// An idle ring sleeps until a job comes, not for a poll: the job runs at
// once however long the poll.
TEST(TExecuteComFunction, AJobIntoAnIdleRingRunsWithoutWaitingForAPoll) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(600000);
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "first")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 1; }));
  // The first job's slot is free once it has ended: the ring is idle again,
  // however soon the next job comes.
  ASSERT_TRUE(WaitUntil([&] { return ring.ConsumerIndex() == 1; }));
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "second")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 2; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"first", "second"}));
}

// The pages' pattern: a worker job fills the shared array, then a UI-thread
// job shows what it found.
TEST(TExecuteComFunction, AWorkerJobAndItsUiJobRunInOrderTheUiJobOnTheUiThread) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(kTestPollInterval);
  TParams params = NewParams(1);
  std::string shown;
  ASSERT_TRUE(ring.AddJob(params, false, [&](const TParams& p) {
    log.Add("fetch");
    (*p)[0] = std::string("songs");
  }));
  ASSERT_TRUE(ring.AddJob(params, true, [&](const TParams& p) {
    log.Add("show");
    shown = std::get<std::string>((*p)[0]);
  }));
  params.reset();
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 2; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"fetch", "show"}));
  EXPECT_EQ(log.OnMain(), (std::vector<bool>{false, true}));
  EXPECT_EQ(shown, "songs");
}

TEST(TExecuteComFunction, CancelJobsWhileAJobRunsDropsTheWaitingOnesOnly) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(kTestPollInterval);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(ring.AddMethodJob(false, [&, released] {
    started.set_value();
    released.wait();
    log.Add("A");
  }));
  started.get_future().wait();
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "B")));
  ASSERT_TRUE(ring.AddMethodJob(true, Logging(log, "C")));
  ring.CancelJobs();
  release.set_value();
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 1; }));
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "D")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 2; }));
  // E runs after D, so once it has run B and C had every chance to.
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "E")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"A", "D", "E"}));
}

TEST(TExecuteComFunction, CancelJobsOnAnIdleRingChangesNothing) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(kTestPollInterval);
  for (const char* name : {"1", "2", "3"}) ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, name)));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 3 && ring.ConsumerIndex() == 3; }));
  ring.CancelJobs();
  EXPECT_EQ(ring.ConsumerIndex(), 3);
  EXPECT_EQ(ring.ProducerIndex(), 3);
  ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, "4")));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 4; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

struct TRaisingJobCase {
  const char* Name;
  bool Synchronize;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const TRaisingJobCase& testCase, std::ostream* out) { *out << testCase.Name; }

class TExecuteComFunctionRaising : public testing::TestWithParam<TRaisingJobCase> {};

TEST_P(TExecuteComFunctionRaising, ARaisingJobDoesNotStopTheThread) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(kTestPollInterval);
  ASSERT_TRUE(ring.AddMethodJob(GetParam().Synchronize, [&] {
    log.Add("raises");
    throw std::runtime_error("997");
  }));
  ASSERT_TRUE(ring.AddJob(NewParams(), GetParam().Synchronize, [&](const TParams&) { log.Add("next"); }));
  ASSERT_TRUE(WaitUntil([&] { return log.Size() == 2; }));
  EXPECT_EQ(log.Names(), (std::vector<std::string>{"raises", "next"}));
}

INSTANTIATE_TEST_SUITE_P(Jobs, TExecuteComFunctionRaising,
                         testing::Values(TRaisingJobCase{"OnTheWorker", false}, TRaisingJobCase{"OnTheUiThread", true}),
                         [](const testing::TestParamInfo<TRaisingJobCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(TExecuteComFunction, ARingWrapsFromTheLastSlotToTheFirst) {
  TJobLog log;
  TExecuteComFunction ring;
  ring.SetPollInterval(kTestPollInterval);
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(ring.AddMethodJob(false, Logging(log, std::to_string(i))));
    ASSERT_TRUE(WaitUntil([&] { return log.Size() == static_cast<std::size_t>(i + 1); }));
  }
  EXPECT_EQ(log.Names().back(), "24");
  ASSERT_TRUE(WaitUntil([&] { return ring.ConsumerIndex() == 5; }));
  EXPECT_EQ(ring.ProducerIndex(), 5);
}

// The slot keeps its own reference: the caller may let go of the array at once.
TEST(TExecuteComFunction, AJobSeesItsParametersAfterTheCallerLetGoAndReleasesThemAfter) {
  std::weak_ptr<std::vector<TParamValue>> watch;
  std::atomic<std::int32_t> seen{0};
  {
    TExecuteComFunction ring(true);
    ring.SetPollInterval(kTestPollInterval);
    TParams params = NewParams();
    params->push_back(std::int32_t{7});
    watch = params;
    ASSERT_TRUE(
        ring.AddJob(std::move(params), false, [&](const TParams& p) { seen = std::get<std::int32_t>((*p)[0]); }));
    ring.Start();
    ASSERT_TRUE(WaitUntil([&] { return watch.expired(); }));
  }
  EXPECT_EQ(seen.load(), 7);
}

// Ending the ring on the UI thread while its worker waits for the UI thread:
// the wait keeps serving the worker's call instead of blocking on it.
TEST(TExecuteComFunction, DestroyingOnTheUiThreadWhileTheWorkerWaitsForItDoesNotDeadlock) {
  bool uiCallRan = false;
  {
    TExecuteComFunction ring;
    ring.SetPollInterval(kTestPollInterval);
    std::promise<void> started;
    ASSERT_TRUE(ring.AddMethodJob(false, [&] {
      started.set_value();
      RunOnMainThread([&] { uiCallRan = true; });
    }));
    // Blocks without serving: the worker's call waits for the destructor.
    started.get_future().wait();
  }
  EXPECT_TRUE(uiCallRan);
}

TEST(TExecuteComFunction, AOneShotRunsItsJobAndFreesItself) {
  TParams params = NewParams(1);
  std::weak_ptr<std::vector<TParamValue>> watch = params;
  std::atomic<int> runs{0};
  TExecuteComFunction::CreateOneShot(false, std::move(params), false, [&](const TParams& p) {
    (*p)[0] = true;
    ++runs;
  });
  // The slot's reference goes when the job is done, the thread right after.
  ASSERT_TRUE(WaitUntil([&] { return watch.expired(); }));
  EXPECT_EQ(runs.load(), 1);
}

TEST(TExecuteComFunction, AOneShotOnTheUiThreadRunsThere) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> ran{false};
  TExecuteComFunction::CreateOneShot(false, NewParams(), true, [&](const TParams&) {
    ranOnMain = IsMainThread();
    ran = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_TRUE(ranOnMain);
}

TEST(Params, ObjectReferencesTravelPointerSized) {
  std::vector<int> list;
  TParams params = NewParams();
  params->push_back(ObjectToParam(&list));
  static_assert(sizeof(std::intptr_t) == sizeof(void*));
  EXPECT_EQ(ParamToObject<std::vector<int>>((*params)[0]), &list);
  EXPECT_EQ(ParamToObject<std::vector<int>>(TParamValue{}), nullptr);
  EXPECT_THROW(ParamToObject<std::vector<int>>(TParamValue{std::int32_t{5}}), EConvertError);
  EXPECT_THROW(ParamToObject<std::vector<int>>(TParamValue{std::string("x")}), EConvertError);
}

}  // namespace
}  // namespace yoxa
