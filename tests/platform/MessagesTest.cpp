/*
 * Checks window messages passed between threads through a table of handles, with a recording
 * window as the receiver. A posted message waits until the UI thread runs its loop, which happens
 * here inside WaitUntil, because the tests themselves run on that thread. A sent message or data
 * block is handled before the call returns: directly on the UI thread, or from a worker that
 * blocks until the UI thread has answered. Tests with a blocked worker must therefore wait for its
 * done flag before they join it. Handles stop working once their window is gone.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::WaitUntil;

struct TReceived {
  std::uint32_t Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
  bool OnMainThread = false;
};

struct TReceivedCopy {
  HWND Sender = 0;
  std::uint32_t Code = 0;
  std::string Bytes;
  bool OnMainThread = false;
};

// A window that writes down what reaches it.
class TRecordingWindow : public TMessageTarget {
 public:
  // The handle is registered for this object, so the window must stay at its address as long as it
  // lives.
  explicit TRecordingWindow(std::string className = "TestWindowClass")
      : Handle(RegisterWindow(this, std::move(className))) {}
  // Takes the window out of the table before its members go, so no later message can reach a dead
  // object.
  ~TRecordingWindow() override { UnregisterWindow(Handle); }

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override {
    // Throws before anything is recorded, so a failing message leaves no trace in Messages or
    // SharedLog.
    if (msg == RaisingMessage) throw std::runtime_error("handler failed");
    Messages.push_back({msg, wParam, lParam, IsMainThread()});
    if (SharedLog != nullptr) SharedLog->push_back(msg);
    // The sum lets a sender check that both parameters arrived and that the answer came back.
    return wParam + lParam;
  }
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override {
    Copies.push_back({sender, code, bytes, IsMainThread()});
    return TakesCopyData;
  }

  HWND Handle;
  std::uint32_t RaisingMessage = 0xFFFF;
  bool TakesCopyData = true;
  // Outlives the window, for what arrives after it is gone.
  std::vector<std::uint32_t>* SharedLog = nullptr;
  std::vector<TReceived> Messages;
  std::vector<TReceivedCopy> Copies;
};

TEST(PostMessage, DeliversLaterOnTheUiThreadInOrder) {
  TRecordingWindow window;
  ASSERT_TRUE(PostMessage(window.Handle, UM_ENABLEFORM, 1, 2));
  ASSERT_TRUE(PostMessage(window.Handle, UM_DISABLEFORM, 3, 4));
  // Still empty although both posts succeeded: posting never calls the handler directly, not even
  // on the UI thread.
  EXPECT_TRUE(window.Messages.empty());
  // An ASSERT, because the lines below index into Messages and must not run if nothing arrived.
  ASSERT_TRUE(WaitUntil([&] { return window.Messages.size() == 2; }));
  EXPECT_EQ(window.Messages[0].Msg, UM_ENABLEFORM);
  EXPECT_EQ(window.Messages[0].WParam, 1);
  EXPECT_EQ(window.Messages[0].LParam, 2);
  EXPECT_EQ(window.Messages[1].Msg, UM_DISABLEFORM);
  EXPECT_TRUE(window.Messages[1].OnMainThread);
}

TEST(PostMessage, FromAWorkerIsDeliveredOnTheUiThread) {
  TRecordingWindow window;
  std::thread worker([&] { PostMessage(window.Handle, UM_COMMFAILURE, 997, 0); });
  // Joining before waiting works because a post returns without an answer from the UI thread.
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return window.Messages.size() == 1; }));
  EXPECT_EQ(window.Messages[0].Msg, UM_COMMFAILURE);
  EXPECT_EQ(window.Messages[0].WParam, 997);
  EXPECT_TRUE(window.Messages[0].OnMainThread);
}

TEST(PostMessage, ToAnUnknownHandleFails) {
  EXPECT_FALSE(PostMessage(0, UM_QUIT, 0, 0));
  HWND gone;
  {
    TRecordingWindow window;
    // Keeps the number beyond the life of the window, to show that a stale handle is refused like
    // an unknown one.
    gone = window.Handle;
  }
  EXPECT_FALSE(PostMessage(gone, UM_QUIT, 0, 0));
  EXPECT_FALSE(IsWindow(gone));
}

TEST(PostMessage, MessageToAWindowGoneBeforeDeliveryIsDropped) {
  // Declared before both windows so that it outlives them, and shared because the records of the
  // dropped window die with it.
  std::vector<std::uint32_t> log;
  TRecordingWindow survivor;
  survivor.SharedLog = &log;
  {
    TRecordingWindow gone;
    gone.SharedLog = &log;
    // The post succeeds, since the window still exists; it is gone by the time its turn comes, and
    // the message is then discarded.
    ASSERT_TRUE(PostMessage(gone.Handle, UM_QUIT, 0, 0));
    ASSERT_TRUE(PostMessage(survivor.Handle, UM_ACTIVATE, 0, 0));
  }
  // The survivor's message comes after the dropped one, so once it is there
  // the dropped one has had its turn.
  ASSERT_TRUE(WaitUntil([&] { return survivor.Messages.size() == 1; }));
  EXPECT_EQ(log, (std::vector<std::uint32_t>{UM_ACTIVATE}));
}

TEST(PostMessage, ARaisingHandlerDoesNotStopLaterMessages) {
  TRecordingWindow window;
  window.RaisingMessage = UM_AUTOLOGIN;
  ASSERT_TRUE(PostMessage(window.Handle, UM_AUTOLOGIN, 0, 0));
  ASSERT_TRUE(PostMessage(window.Handle, UM_ACTIVATE, 0, 0));
  // Only the second message is counted, because the first one throws before it is recorded.
  ASSERT_TRUE(WaitUntil([&] { return window.Messages.size() == 1; }));
  EXPECT_EQ(window.Messages[0].Msg, UM_ACTIVATE);
}

TEST(SendMessage, OnTheUiThreadDeliversAtOnceAndReturnsTheAnswer) {
  TRecordingWindow window;
  // No waiting in between: the handler has run when the call returns, and 40 + 2 is its answer.
  EXPECT_EQ(SendMessage(window.Handle, UM_ACTIVATE, 40, 2), 42);
  ASSERT_EQ(window.Messages.size(), 1u);
  EXPECT_TRUE(window.Messages[0].OnMainThread);
  // An unknown handle gives 0 and does not throw, so 0 alone does not tell a sender whether a
  // handler ran.
  EXPECT_EQ(SendMessage(0, UM_ACTIVATE, 40, 2), 0);
}

TEST(SendMessage, FromAWorkerRunsOnTheUiThreadWhileTheWorkerWaits) {
  TRecordingWindow window;
  std::atomic<std::intptr_t> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = SendMessage(window.Handle, UM_COMMFAILURE, 990, 7);
    // Set after the answer, so whoever sees done also finds the answer in place.
    done = true;
  });
  // Runs the UI loop while the worker is blocked in SendMessage. Joining first would deadlock,
  // each thread waiting for the other.
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer.load(), 997);
  ASSERT_EQ(window.Messages.size(), 1u);
  EXPECT_TRUE(window.Messages[0].OnMainThread);
}

// Unlike a posted message, whose failure stays in the loop, a sent one has a caller waiting, and
// the exception goes to it.
TEST(SendMessage, ExceptionOfTheHandlerReachesTheSender) {
  TRecordingWindow window;
  window.RaisingMessage = UM_QUIT;
  EXPECT_THROW(SendMessage(window.Handle, UM_QUIT, 0, 0), std::runtime_error);
}

TEST(WindowTable, HandlesAreNeverReused) {
  std::vector<HWND> seen;
  for (int i = 0; i < 5; ++i) {
    TRecordingWindow window;
    EXPECT_NE(window.Handle, 0);
    // The earlier windows are already destroyed here, so this shows that freed numbers are not
    // given out again.
    for (HWND old : seen) EXPECT_NE(window.Handle, old);
    seen.push_back(window.Handle);
  }
}

TEST(WindowTable, FindLocalWindowFindsARegisteredClassWithoutRegardToCase) {
  HWND handle;
  {
    TRecordingWindow window("ReceivemsgForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03");
    handle = window.Handle;
    EXPECT_EQ(FindLocalWindow("ReceivemsgForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03"), handle);
    EXPECT_EQ(FindLocalWindow("receivemsgform8a79c0ae-7913-4243-9bb0-27ff30cdfc03"), handle);
    // The whole class name has to match; the part after the prefix is not enough.
    EXPECT_EQ(FindLocalWindow("8A79C0AE-7913-4243-9BB0-27FF30CDFC03"), 0);
    EXPECT_EQ(WindowClassName(handle), "ReceivemsgForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03");
  }
  EXPECT_EQ(FindLocalWindow("ReceivemsgForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03"), 0);
  EXPECT_EQ(WindowClassName(handle), "");
}

TEST(SendCopyData, DeliversCodeAndBytesBeforeReturning) {
  TRecordingWindow window;
  // The length of 8 counts the zero byte at the end, which must arrive as part of the block.
  const std::string block("123,456\0", 8);
  // 77 belongs to no window made here; the sender's number is simply handed on to the receiver.
  EXPECT_TRUE(SendCopyData(window.Handle, 0x48795C00, block, 77));
  ASSERT_EQ(window.Copies.size(), 1u);
  EXPECT_EQ(window.Copies[0].Code, 0x48795C00u);
  EXPECT_EQ(window.Copies[0].Bytes, block);
  EXPECT_EQ(window.Copies[0].Sender, 77);

  // The receiver's own answer becomes the result, so false can mean a refusal as well as a missing
  // window.
  window.TakesCopyData = false;
  EXPECT_FALSE(SendCopyData(window.Handle, 0x48795C00, block));
  EXPECT_FALSE(SendCopyData(0, 0x48795C00, block));
}

TEST(SendCopyData, FromAWorkerIsHandledOnTheUiThread) {
  TRecordingWindow window;
  std::atomic<bool> taken{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    taken = SendCopyData(window.Handle, 0x48795A00, std::string("a.slist\0", 8));
    done = true;
  });
  // As with SendMessage, the worker is blocked until this thread runs the handler, so the wait
  // comes before the join.
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(taken);
  ASSERT_EQ(window.Copies.size(), 1u);
  EXPECT_TRUE(window.Copies[0].OnMainThread);
}

}  // namespace
}  // namespace yoxa
