#include <gtest/gtest.h>
#include <httplib.h>

#include "service/PublicUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/player/PlayEntryPoints.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/RequestHost.h"

namespace yoxa {
namespace {

// Requests 162 and 702 of the music-search page as the stand-in answers them.
class MusicLibStandinTest : public test::TStandinTest {};

TEST_F(MusicLibStandinTest, HotSongsHoldCatalogueUploadedAndUnknownIds) {
  auto agent = SessionAgent();
  std::string ids;
  std::string status;
  agent->GetHotSongs(ids, status);
  ASSERT_EQ(status, "000");
  const std::string list = "," + ids + ",";
  EXPECT_NE(list.find(",1001,"), std::string::npos);
  EXPECT_NE(list.find(",20260101000003,"), std::string::npos) << "no uploaded song's id";
  EXPECT_NE(list.find(",9999998,"), std::string::npos) << "no unknown id";

  standin::SetRequestFault(Host(), "162", standin::TRequestFault::ErrorStatus);
  try {
    agent->GetHotSongs(ids, status);
    EXPECT_NE(status, "000");
  } catch (const std::exception&) {
    // A refusal may also come as the status's exception.
  }
  EXPECT_TRUE(ids.empty());
}

TEST_F(MusicLibStandinTest, TheSongPageThatRequest702NamesIsServed) {
  auto agent = SessionAgent();
  SongPageBaseUrl.clear();
  TSongGrid grid;
  TSongInfo song;
  song.Id = "4001";
  grid.SelectOnly(grid.AddSongRow(song));
  std::string opened;
  OpenSongContentPage(&grid, agent.get(), [&](const std::string& address) { opened = address; });
  ASSERT_FALSE(opened.empty());
  const std::string prefix = "http://127.0.0.1:" + std::to_string(Standin->Port(standin::kRequestHostModule));
  ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
  httplib::Client client("127.0.0.1", Standin->Port(standin::kRequestHostModule));
  const auto page = client.Get(opened.substr(prefix.size()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("4001"), std::string::npos);
  SongPageBaseUrl.clear();
}

}  // namespace
}  // namespace yoxa
