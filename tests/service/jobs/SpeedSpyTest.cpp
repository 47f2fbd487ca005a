#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Errors.h"
#include "service/jobs/DownLoad.h"
#include "tests/service/jobs/DownloadTestSupport.h"
#include "tools/standin/SpeedServers.h"

namespace yoxa {
namespace {

constexpr const char* kJingle = "/mp3/jingle/bb.dat";

class SpeedSpyTest : public test::TDownloadStandinTest {
 protected:
  struct TRace {
    int Calls = 0;
    // Starts as a text no race reports, so an ended race without a winner ("") can be told from a
    // callback that never ran.
    std::string Winner = "unset";
  };
  // Runs one race over the servers; the limit is injected short.
  std::unique_ptr<TSpeedSpy> Race(const std::vector<std::string>& servers, TRace& race, int limitMs = 2000) {
    auto spy = std::make_unique<TSpeedSpy>(5);
    spy->SetTimeLimitMs(limitMs);
    for (const auto& server : servers) spy->AddUrl(server.rfind("http", 0) == 0 ? server : Url(server, kJingle));
    spy->OnDone = [&race](TSpeedSpy&, const std::string& winner) {
      race.Calls += 1;
      race.Winner = winner;
    };
    spy->Start();
    return spy;
  }
};

TEST_F(SpeedSpyTest, TheFirstCompleteDownloadWinsWhateverFinishedBefore) {
  // The delay makes "song-late" lose to "song2" although it is listed first, while it still wins
  // where the other candidates fail.
  Standin->State<standin::TSpeedServersState>("speed-servers").LateDelayMs = 400;
  struct TCase {
    std::vector<std::string> Servers;
    std::string Winner;
  };
  const std::vector<TCase> cases = {
      {{"song-fail", "song1"}, "song1"},
      {{"song-fail", "song-drop", "song-late"}, "song-late"},
      {{"song-late", "song2"}, "song2"},
      {{"http://127.0.0.1:1/mp3/jingle/bb.dat", "song-late"}, "song-late"},
  };
  for (const auto& c : cases) {
    TRace race;
    auto spy = Race(c.Servers, race, 20000);
    ASSERT_TRUE(test::WaitUntil([&] { return race.Calls == 1; })) << c.Winner;
    EXPECT_EQ(race.Winner, Url(c.Winner, kJingle));
    EXPECT_EQ(spy->Winner(), race.Winner);
    EXPECT_FALSE(spy->Testing());
    // Later finishers change nothing.
    ASSERT_TRUE(test::WaitUntil([&] { return spy->TransfersEnded(); })) << c.Winner;
    // Delivers whatever the later finishers may have queued; a second report would raise Calls to
    // 2.
    ProcessMessages();
    EXPECT_EQ(race.Calls, 1) << c.Winner;
    EXPECT_EQ(spy->Winner(), Url(c.Winner, kJingle));
  }
}

TEST_F(SpeedSpyTest, ARaceWhereEveryCandidateFailsEndsAtItsLimitWithNoWinner) {
  TRace race;
  auto spy = Race({"song-fail", "song-drop", "http://127.0.0.1:1/x"}, race, 300);
  ASSERT_TRUE(test::WaitUntil([&] { return race.Calls == 1; }));
  EXPECT_EQ(race.Winner, "");
  EXPECT_FALSE(spy->Testing());
}

TEST_F(SpeedSpyTest, TheLimitIsMinutesUnlessInjected) {
  TSpeedSpy spy(5);
  // 5 minutes * 60 * 1000 = 300000 ms.
  EXPECT_EQ(spy.TimeLimitMs(), 300000);
  spy.SetTimeLimitMs(250);
  EXPECT_EQ(spy.TimeLimitMs(), 250);
}

TEST_F(SpeedSpyTest, ARaceWithoutCandidatesNeverReports) {
  TRace race;
  auto spy = Race({}, race, 50);
  ASSERT_TRUE(spy->WaitFor(20000));
  ProcessMessages();
  EXPECT_EQ(race.Calls, 0);
  EXPECT_FALSE(spy->Testing());
}

TEST_F(SpeedSpyTest, CandidatesCanBeAddedBetweenRacesButNotDuringOne) {
  // Three seconds keep the race running while AddUrl is tried.
  Standin->State<standin::TSpeedServersState>("speed-servers").LateDelayMs = 3000;
  TRace race;
  auto spy = Race({"song-late"}, race, 20000);
  ASSERT_TRUE(test::WaitUntil([&] { return spy->Testing(); }));
  try {
    spy->AddUrl(Url("song1", kJingle));
    ADD_FAILURE() << "AddUrl during a race was accepted";
  } catch (const EYoxaError& error) {
    EXPECT_STREQ(error.what(), "IsTesting, Can set that value");
  }
  ASSERT_TRUE(test::WaitUntil([&] { return race.Calls == 1; }));
  EXPECT_NO_THROW(spy->AddUrl(Url("song1", kJingle)));
  // "song-late" from the start and the "song1" added after the race; the refused attempt left
  // nothing behind.
  EXPECT_EQ(spy->Urls().size(), 2u);
}

TEST_F(SpeedSpyTest, DestroyingTheSpyDuringARaceReportsNothing) {
  Standin->State<standin::TSpeedServersState>("speed-servers").LateDelayMs = 1000;
  TRace race;
  {
    auto spy = Race({"song-late"}, race, 20000);
    ASSERT_TRUE(test::WaitUntil([&] { return spy->Testing(); }));
  }
  // The spy died at the brace above while its transfer was pending. A report it had left in the
  // queue would run here and be counted.
  ProcessMessages();
  EXPECT_EQ(race.Calls, 0);
}

}  // namespace
}  // namespace yoxa
