#include "service/jobs/DownLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service/jobs/DownloadTestSupport.h"
#include "tools/standin/Pictures.h"

namespace yoxa {
namespace {

class GetFileThreadTest : public test::TDownloadStandinTest {};

TEST_F(GetFileThreadTest, ReportsTheBodyAndTheResultOnTheUiThread) {
  struct TCase {
    std::string Server;
    std::string Path;
    int32_t Result;
    std::string Body;
  };
  const std::vector<TCase> cases = {
      {"pictures", "/pic/16x16/a.png", TGetFileThread::kResultOk, standin::MakeNamedPicture(16, 16, "a.png")},
      {"pictures", "/pic/empty.jpg", TGetFileThread::kResultOk, ""},
      {"pictures", "/pic/nothing-here", TGetFileThread::kResultFailed, ""},
      {"song-fail", "/mp3/jingle/bb.dat", TGetFileThread::kResultFailed, ""},
  };
  for (const auto& c : cases) {
    TGetFileThread thread(Url(c.Server, c.Path), true);
    bool onUiThread = false;
    int calls = 0;
    thread.OnDone = [&](TGetFileThread& sender) {
      onUiThread = IsMainThread();
      calls += 1;
      EXPECT_EQ(&sender, &thread);
    };
    // A transfer that has not started already reads as failed, so in the failing cases it is the
    // call count and Done that show one took place.
    EXPECT_EQ(thread.Result(), TGetFileThread::kResultFailed) << "before the start, " << c.Path;
    thread.Start();
    ASSERT_TRUE(test::WaitUntil([&] { return calls == 1; })) << c.Path;
    EXPECT_TRUE(onUiThread) << c.Path;
    EXPECT_TRUE(thread.Done()) << c.Path;
    EXPECT_EQ(thread.Result(), c.Result) << c.Path;
    if (c.Result == TGetFileThread::kResultOk) {
      EXPECT_EQ(thread.Stream(), c.Body) << c.Path;
    }
  }
}

TEST_F(GetFileThreadTest, AnUnreachableAddressFailsWithoutAHandlerToo) {
  TGetFileThread thread("http://127.0.0.1:1/none", false);
  ASSERT_TRUE(test::WaitUntil([&] { return thread.Done(); }));
  EXPECT_EQ(thread.Result(), TGetFileThread::kResultFailed);
}

TEST_F(GetFileThreadTest, ABodyBeyondTheSizeCapFails) {
  TGetFileSettings settings;
  settings.MaxBodyBytes = 100;
  TGetFileThread thread(Url("pictures", "/pic/64x64/big.png"), false, settings);
  ASSERT_TRUE(test::WaitUntil([&] { return thread.Done(); }));
  EXPECT_EQ(thread.Result(), TGetFileThread::kResultFailed);
  // A failed transfer may keep part of the body, but no more than the 100 bytes allowed.
  EXPECT_LE(thread.Stream().size(), 100u);
}

TEST_F(GetFileThreadTest, DestroyingAHeldTransferEndsItWithoutTheHandler) {
  auto& pictures = Standin->State<standin::TPicturesState>("pictures");
  int calls = 0;
  {
    TGetFileThread thread(Url("pictures", "/pic/gate/held.png"), true);
    thread.OnDone = [&](TGetFileThread&) { calls += 1; };
    thread.Start();
    // The request must have reached the server first, so that the closing brace destroys a
    // transfer still in progress.
    ASSERT_TRUE(pictures.WaitForGate(std::chrono::seconds(20)));
  }
  pictures.Release();
  // Serves the UI queue, so that a handler call left in it would be counted.
  ProcessMessages();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace yoxa
