#pragma once
// Kill tests of the stores: a copy of the test program writes in a loop and is
// killed with SIGKILL at a random moment of its writes, round after round;
// after each kill the test looks at what the files hold. The copy is either
// this process forked (writes that need no event loop and no other thread; a
// round takes a few milliseconds) or the test program started anew running a
// test that does its writes only when kKillLoopReadyEnv names the file it
// creates once it is about to start them.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Process.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

inline constexpr const char* kKillLoopReadyEnv = "YOXA_TEST_KILL_LOOP_READY";

// Tells the killing test that this copy's writes are under way (call it after
// their first round).
inline void KillLoopWritesStart() {
  if (const char* ready = std::getenv(kKillLoopReadyEnv)) WriteFileAtomically(ready, "");
}

// rounds kills of testName, each after the copy said it starts writing and a
// random 0 to maxDelayUs microseconds more; check(round) after each, once the
// copy has ended. environment is set for the copy as RunAsSecondCopy sets it.
inline void KillWriterAtRandomMoments(const std::string& testName,
                                      const std::vector<std::pair<const char*, std::string>>& environment, int rounds,
                                      int maxDelayUs, const std::function<void(int)>& check) {
  const TTempFolder folder("yoxa-kill-loop-");
  const std::filesystem::path ready = folder / "ready";
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, maxDelayUs);
  for (int round = 0; round < rounds; ++round) {
    std::filesystem::remove(ready);
    pid_t child = 0;
    {
      std::vector<std::unique_ptr<TScopedEnv>> set;
      set.push_back(std::make_unique<TScopedEnv>(kKillLoopReadyEnv, ready.string()));
      for (const auto& [name, value] : environment) set.push_back(std::make_unique<TScopedEnv>(name, value));
      child = StartProcess("/proc/self/exe", {"--gtest_filter=" + testName});
    }
    std::optional<int> ended;
    WaitUntil(
        [&] {
          ended = WaitProcess(child, 0);
          return ended || std::filesystem::exists(ready);
        },
        30000);
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      ::kill(child, SIGKILL);
      ended = WaitProcess(child, 30000);
    }
    ASSERT_EQ(ended, std::optional<int>(128 + SIGKILL)) << "the writing copy ended before it was killed";
    check(round);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// rounds kills of a child forked from this process that runs writes (which
// loop until the kill and call begun() once they are under way, after their
// first round), each a random 0 to maxDelayUs microseconds after that;
// check(round) after each, once the child has ended.
inline void KillForkedWriterAtRandomMoments(const std::function<void(const std::function<void()>& begun)>& writes,
                                            int rounds, int maxDelayUs, const std::function<void(int)>& check) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, maxDelayUs);
  for (int round = 0; round < rounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      try {
        writes([&] {
          const char byte = 1;
          [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        });
      } catch (...) {
        // The exit code tells the parent that the writes stopped on their own.
      }
      ::_exit(1);
    }
    ::close(ready[1]);
    pollfd began{ready[0], POLLIN, 0};
    const bool started = ::poll(&began, 1, 30000) == 1;
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started) << "the writing child did not start";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writes stopped before the kill";
    check(round);
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace yoxa::test
