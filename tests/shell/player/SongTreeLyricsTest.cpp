// The lyrics picture of the player window's song tree: a click on it opens
// the song's content page in the small browser window, at the address the
// service names once a login.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "tests/TestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tests/shell/player/PlayerOfTest.h"

namespace yoxa {
namespace {

class SongTreeLyricsTest : public test::TStandinTest {
 protected:
  void SetUp() override {
    test::TStandinTest::SetUp();
    Agent = SessionAgent();
    Playing = std::make_unique<test::TPlayerOfTest>(Agent.get(), &CurUserInfo, [this](TPlayerSettings& settings) {
      settings.OpenInSmallBrowser = [this](const std::string& address) { Opened.push_back(address); };
    });
  }
  void TearDown() override {
    Playing.reset();
    Agent.reset();
    SongPageBaseUrl.clear();
    test::TStandinTest::TearDown();
  }
  // A click where the user sees the row's lyrics picture, the last of its
  // five buttons.
  void ClickLyrics(int row) {
    TPlayerSongTree& tree = Playing->Window->SongTree();
    const std::array<int, 4> widths = tree.LeadingWidths();
    const int x =
        widths[0] + widths[1] + widths[2] + widths[3] + 14 * kSongZoneLyrics - 12 + 5 - tree.header()->offset();
    const QRect cell = tree.visualRect(tree.Model()->index(row, 0));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, cell.top() + 8));
  }

  std::unique_ptr<THttpCommAgent> Agent;
  std::vector<std::string> Opened;
  std::unique_ptr<test::TPlayerOfTest> Playing;
};

TEST_F(SongTreeLyricsTest, TheLyricsPictureOfARowOpensThatSongsPageInTheSmallBrowser) {
  Playing->Window->show();
  ASSERT_TRUE(Playing->PlaySongs({{"1001", "song 1001"}, {"1003", "song 1003"}, {"1005", "song 1005"}}, kPlayAdd));
  QApplication::processEvents();

  // The page's address is asked of the service at the first click only.
  const std::string page =
      "http://127.0.0.1:" + std::to_string(Standin->Port(standin::kRequestHostModule)) + "/songpage?id=";
  ClickLyrics(1);
  EXPECT_EQ(Opened, std::vector<std::string>{page + "1003"});
  EXPECT_EQ(Sent("/q7v/702.q").size(), 1u);
  TPlayerSongTree& tree = Playing->Window->SongTree();
  EXPECT_EQ(tree.RowOfNode(tree.FocusedNode()), 1);
  // Another row's picture: that row's song, whatever was selected before.
  ClickLyrics(2);
  ClickLyrics(0);
  EXPECT_EQ(Opened, (std::vector<std::string>{page + "1003", page + "1005", page + "1001"}));
  EXPECT_EQ(Sent("/q7v/702.q").size(), 1u);
  EXPECT_EQ(tree.RowOfNode(tree.FocusedNode()), 0);
  // No song leaves the list.
  EXPECT_EQ(tree.RootNodeCount(), 3);
}

}  // namespace
}  // namespace yoxa
