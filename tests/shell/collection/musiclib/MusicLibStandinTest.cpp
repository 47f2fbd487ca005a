#include <gtest/gtest.h>
#include <httplib.h>

#include "service/PublicUnit.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/SongGrid.h"
#include "shell/player/PlayEntryPoints.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/RequestHost.h"

namespace yoxa {
namespace {

// Requests 162 and 702 of the music-search page as the program's stand-in
// answers them, through the agent of the page's session.
class MusicLibStandinTest : public ::testing::Test {
 protected:
  void SetUp() override { SongPageBaseUrl.clear(); }
  void TearDown() override {
    // The stand-in serves the whole program: the next test finds it as it was.
    standin::SetRequestFault(test::PageRequestHost(), "162", standin::TRequestFault::None);
    SongPageBaseUrl.clear();
  }
  TCustomCommAgent& Agent() { return *Harness.Services.Session.Agent; }

  test::TPageTestHarness Harness;
};

TEST_F(MusicLibStandinTest, HotSongsHoldCatalogueUploadedAndUnknownIds) {
  std::string ids;
  std::string status;
  Agent().GetHotSongs(ids, status);
  ASSERT_EQ(status, "000");
  const std::string list = "," + ids + ",";
  EXPECT_NE(list.find(",1001,"), std::string::npos);
  EXPECT_NE(list.find(",20260101000003,"), std::string::npos) << "no uploaded song's id";
  EXPECT_NE(list.find(",9999998,"), std::string::npos) << "no unknown id";

  standin::SetRequestFault(test::PageRequestHost(), "162", standin::TRequestFault::ErrorStatus);
  try {
    Agent().GetHotSongs(ids, status);
    EXPECT_NE(status, "000");
  } catch (const std::exception&) {
    // A refusal may also come as the status's exception.
  }
  EXPECT_TRUE(ids.empty());
}

TEST_F(MusicLibStandinTest, TheSongPageThatRequest702NamesIsServed) {
  TSongGrid grid;
  TSongInfo song;
  song.Id = "4001";
  grid.SelectOnly(grid.AddSongRow(song));
  std::string opened;
  OpenSongContentPage(&grid, &Agent(), [&](const std::string& address) { opened = address; });
  ASSERT_FALSE(opened.empty());
  const int port = test::PageStandin().Port(standin::kRequestHostModule);
  const std::string prefix = "http://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
  httplib::Client client("127.0.0.1", port);
  const auto page = client.Get(opened.substr(prefix.size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("4001"), std::string::npos);
}

}  // namespace
}  // namespace yoxa
