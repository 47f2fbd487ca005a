// The events the segmented download reports to whoever shows its progress:
// the size to fetch once, the bytes received while the segments run, the end
// last, against Debian's nginx as a third-party mirror serves a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/MulThreadGetUnit.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// One event as the getter raised it.
struct TEvent {
  enum TKind { Begin, Progress, End } Kind;
  int64_t Bytes;  // the size of Begin, the bytes received of Progress
};

struct TProgressCase {
  const char* What;
  // The bytes an earlier run left (the file's first ones); 0: a fresh download.
  int64_t Kept;
  bool Published;
  int64_t Size;  // what Begin reports
};

TEST(ProgressEventsTest, ADownloadReportsItsSizeOnceTheBytesAsTheyArriveAndItsEndLast) {
  if (!test::TNginxMirror::Available()) {
    if (std::getenv("CI") != nullptr) FAIL() << "nginx is not installed (scripts/setup installs nginx-light)";
    GTEST_SKIP() << "nginx is not installed";
  }
  // Three connections held to 64 KB a second each: the download takes more
  // than one watch of the getter, as a real update does.
  test::TNginxMirror nginx(64 * 1024);
  constexpr int64_t kFileBytes = 240000;
  const std::string bytes = test::PatternBytes(static_cast<size_t>(kFileBytes));
  WriteFileAtomically(nginx.Root() / "TideWell.z", bytes);
  const std::vector<TProgressCase> cases = {
      {"fresh", 0, true, kFileBytes},
      {"resumed", 100000, true, kFileBytes - 100000},
      {"missing", 0, false, -1},
  };
  for (const TProgressCase& each : cases) {
    SCOPED_TRACE(each.What);
    test::TTempFolder folder;
    const fs::path target = folder / "TideWell.z";
    const std::string url = nginx.Url(each.Published ? "TideWell.z" : "Missing.z");
    if (each.Kept > 0) {
      THttpClient http;
      const auto etag = http.Head(url).Header("ETag");
      ASSERT_TRUE(etag);
      WriteFileAtomically(target.string() + ".id", *etag);
      std::string image(static_cast<size_t>(kFileBytes), '\0');
      image.replace(0, static_cast<size_t>(each.Kept), bytes.substr(0, static_cast<size_t>(each.Kept)));
      WriteFileAtomically(target.string() + ".ct", image);
      WriteFileAtomically(target.string() + ".fg", EncodeResumePairs({{each.Kept, kFileBytes - 1}}));
    }
    TMulThreadFileGet getter;
    TGetFileTimings timings;
    timings.WatchInterval = std::chrono::milliseconds(20);
    getter.SetTimings(timings);
    std::vector<TEvent> events;
    getter.OnBegin = [&](TMulThreadFileGet&, int64_t size) { events.push_back({TEvent::Begin, size}); };
    getter.OnProgress = [&](TMulThreadFileGet&, int64_t received) { events.push_back({TEvent::Progress, received}); };
    getter.OnEnd = [&](TMulThreadFileGet& sender) {
      EXPECT_EQ(&sender, &getter);
      events.push_back({TEvent::End, sender.TotalReceived()});
    };
    EXPECT_EQ(getter.GetFile(url, target, 3), each.Published) << getter.LastError();

    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().Kind, TEvent::Begin);
    EXPECT_EQ(events.front().Bytes, each.Size);
    EXPECT_EQ(events.back().Kind, TEvent::End);
    std::vector<int64_t> received;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].Kind, TEvent::Progress) << i;
      received.push_back(events[i].Bytes);
    }
    if (!each.Published) {
      // Nothing to fetch: no receipt is reported, the end still is.
      EXPECT_TRUE(received.empty());
      continue;
    }
    EXPECT_EQ(ReadWholeFile(target), bytes);
    // At the end the getter holds every byte of this run, and while it ran
    // the count only grew, never past the size, and showed the download
    // under way.
    EXPECT_EQ(events.back().Bytes, each.Size);
    ASSERT_FALSE(received.empty());
    bool underWay = false;
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_LE(received[i], each.Size) << i;
      if (i > 0) {
        EXPECT_GE(received[i], received[i - 1]) << i;
      }
      underWay = underWay || (received[i] > 0 && received[i] < each.Size);
    }
    EXPECT_TRUE(underWay);
  }
}

}  // namespace
}  // namespace yoxa
