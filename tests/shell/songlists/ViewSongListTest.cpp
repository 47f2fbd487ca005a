/*
 * Drives the song-list viewer and the dialog that saves a list under a name, over the stores the
 * fixture fills before each test. A comma-separated id string goes into the viewer, which resolves
 * it against the catalogue of its session; the tests then read back the rows, the counted songs,
 * the seconds and the label. Modal steps are replaced by callbacks, so a test can press the
 * buttons itself and look at the stored lists and the collection afterwards.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/songlists/AddSongListFrm.h"
#include "shell/songlists/ViewSongListFrm.h"
#include "tests/shell/collection/CollectionTestSupport.h"

namespace yoxa {
namespace {

using collection_test::CatalogueSong;
using test::G;

// The songs 5, 7 and 9 last 60, 120 and 30 seconds, and the totals expected below are sums of
// these. The lists "-1" and "1" exist from the start, so the first free list id is 2.
class ViewSongListTest : public collection_test::TStoresFixture {
 protected:
  void SetUp() override {
    TStoresFixture::SetUp();
    AddCatalogue({CatalogueSong(5, "Five", "A", "X", 1, 60), CatalogueSong(7, "Seven", "B", "X", 1, 120),
                  CatalogueSong(9, "Nine", "C", "Y", 2, 30)});
    AddList("-1", G("Yoxa音乐搜索"));
    AddList("1", G("我的音乐收藏"));
  }
  // The opener records each address in Opened instead of opening it. It captures the fixture,
  // which outlives the viewers because they are locals of the test bodies.
  TViewSongListSettings Settings() {
    TViewSongListSettings settings;
    settings.Opener = [this](std::string_view url) {
      Opened.emplace_back(url);
      return true;
    };
    return settings;
  }
  std::vector<std::string> Opened;
};

TEST_F(ViewSongListTest, CatalogueIdsCountAndUploadedSongsComeFromTheSourceGrid) {
  TSongGrid uploads;
  TSongInfo uploaded;
  uploaded.Id = "00000100010001";
  uploaded.Name = "Mine";
  uploads.AddSongRow(uploaded);
  TViewSongListForm viewer(Session(), nullptr, Settings());
  viewer.LoadSongList("5,00000100010001,7,9,404", &uploads);
  // Four rows: 5, 7 and 9 from the catalogue and the uploaded song from the source grid, in the
  // order of the ids; 404 is in neither and gives no row. The count and the seconds leave the
  // uploaded song out: 3 songs, 60 + 120 + 30 = 210.
  EXPECT_EQ(viewer.RecentSongTree->SongRowCount(), 4);
  EXPECT_EQ(viewer.SongCount(), 3);
  EXPECT_EQ(viewer.TotalSeconds(), 210);
  EXPECT_EQ(viewer.RecentSongTree->Songs()[1]->Name, "Mine");
  EXPECT_EQ(QStringToGbk(viewer.ProgramTimeLabel->text()), G("该节目共有3首歌曲，总时长为") + FormatSeconds(210));
  EXPECT_GE(viewer.RecentSongTree->TotalCount(), viewer.RecentSongTree->height() / 20) << "not filled up";

  // Without a source the uploaded song is left out.
  viewer.LoadSongList("5,00000100010001", nullptr);
  // One row and not five: a new load replaces the rows of the one before.
  EXPECT_EQ(viewer.RecentSongTree->SongRowCount(), 1);
  // An id that is no number ends the loading with an error; the label tells
  // the one row shown, as it does for an empty list.
  EXPECT_THROW(viewer.LoadSongList("5,x,7", nullptr), EConvertError);
  // Song 5 was added before "x" stopped the loading, and 7 was not reached.
  EXPECT_EQ(viewer.RecentSongTree->SongRowCount(), 1);
  EXPECT_EQ(QStringToGbk(viewer.ProgramTimeLabel->text()),
            G("该节目共有1首歌曲，总时长为") + FormatSeconds(viewer.TotalSeconds()));
  TViewSongListForm fresh(Session(), nullptr, Settings());
  fresh.LoadSongList("", nullptr);
  EXPECT_EQ(QStringToGbk(fresh.ProgramTimeLabel->text()), G("该节目共有0首歌曲，总时长为") + FormatSeconds(0));
}

TEST_F(ViewSongListTest, TheViewerReadsTheCatalogueOfTheSessionItIsGiven) {
  TStoreReference<TSongDataBaseManager> other;
  // Declared before the viewer, whose session holds a plain pointer to it, so that it is destroyed
  // after the viewer.
  other.Exchange(std::make_shared<TSongDataBaseManager>(TempFile("OtherSongData"), 1));
  ASSERT_TRUE(other.Get()->AddSong(CatalogueSong(77, "Elsewhere", "O", "Z", 3, 10)));
  TPageSession session = Session();
  session.Stores.SongDataBase = &other;
  TViewSongListForm viewer(session, nullptr, Settings());
  viewer.LoadSongList("5,77", nullptr);
  EXPECT_EQ(viewer.SongCount(), 1) << "5 is only in the client's catalogue";
  EXPECT_EQ(viewer.TotalSeconds(), 10);
  ASSERT_EQ(viewer.RecentSongTree->SongRowCount(), 1);
  EXPECT_EQ(viewer.RecentSongTree->Songs()[0]->Name, "Elsewhere");
}

TEST_F(ViewSongListTest, AViewerGivenTheClientsOwnSessionReadsTheClientsOwnCatalogue) {
  // The client's session is the one the harness's session stands for.
  TViewSongListForm viewer(ClientPageSession(), nullptr, Settings());
  viewer.LoadSongList("5,9,404", nullptr);
  EXPECT_EQ(viewer.SongCount(), 2);
  EXPECT_EQ(viewer.TotalSeconds(), 90);
}

TEST_F(ViewSongListTest, ShowSongListRunsOnlyForCountedSongs) {
  int runs = 0;
  // Takes the place of showing the dialog. Both lists that get here hold 5 and 9, hence 2 songs
  // and 60 + 30 = 90 seconds.
  const auto run = [&](TViewSongListForm& viewer) {
    ++runs;
    EXPECT_TRUE(viewer.SaveSonglistButton->isVisibleTo(&viewer));
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("更新歌曲列表"));
    EXPECT_EQ(QStringToGbk(viewer.ProgramTimeLabel->text()), UpdatedListCountText(2, 90));
    return 0;
  };
  ShowSongList(
      Session(), "", [] { return std::string(); }, nullptr, Settings(), run);
  EXPECT_EQ(runs, 0) << "an empty list and no new-songs line showed a viewer";
  // The list is not empty, but 404 is not in the catalogue, so no song is counted and nothing is
  // shown.
  ShowSongList(Session(), "404", nullptr, nullptr, Settings(), run);
  EXPECT_EQ(runs, 0);
  // With an empty list the ids come from the new-songs callback.
  ShowSongList(
      Session(), "", [] { return std::string("5,9"); }, nullptr, Settings(), run);
  EXPECT_EQ(runs, 1);
  // The error of an id that is no number is dropped; what was loaded shows.
  ShowSongList(Session(), "5,9,bad", nullptr, nullptr, Settings(), run);
  EXPECT_EQ(runs, 2);
}

TEST_F(ViewSongListTest, SavingTakesTheFirstFreeIdAndDisablesTheButton) {
  // The ids 1, 2 and 4 are now taken, so the gap at 3 is used rather than 5. The new list still
  // goes to the end, at index 4 behind the four lists already there.
  AddList("2", "Two");
  AddList("4", "Four");
  TViewSongListForm viewer(Session(), nullptr, Settings());
  viewer.LoadSongList("5,7", nullptr);
  // Closed without saving: the button stays enabled.
  viewer.RunSaveDialog = [](TAddSongListForm& form) {
    form.CloseBitBtnClick();
    return 0;
  };
  viewer.SaveSonglistButtonClick();
  EXPECT_TRUE(viewer.SaveSonglistButton->isEnabled());
  viewer.RunSaveDialog = [](TAddSongListForm& form) {
    form.SongListEdit->setText(QStringLiteral("New"));
    form.OKBitBtnClick();
    return 0;
  };
  viewer.SaveSonglistButtonClick();
  EXPECT_FALSE(viewer.SaveSonglistButton->isEnabled());
  const TSongListRecords saved = SavedTree();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[4].Id, "3");
  EXPECT_EQ(saved[4].Name, "New");
  EXPECT_EQ(saved[4].SongList, "5,7");
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{5, 7})) << "the list's songs join the collection";
}

TEST_F(ViewSongListTest, ANameOfBlanksBecomesTheDateName) {
  std::tm day{};
  // tm_mon counts from 0, so 2 is March and the name starts with 03月05日.
  day.tm_mon = 2;
  day.tm_mday = 5;
  TAddSongListForm form(Session(), nullptr, [day] { return day; });
  EXPECT_EQ(QStringToGbk(form.SongListEdit->text()), G("03月05日新歌单"));
  form.PendingList = "9";
  form.SongListEdit->setText(QStringLiteral("   "));
  form.OKBitBtnClick();
  EXPECT_EQ(form.SavedId(), "2");
  EXPECT_EQ(SavedTree().back().Name, G("03月05日新歌单"));
  EXPECT_TRUE(form.PendingList.empty());
}

TEST_F(ViewSongListTest, TheDownloadIconOpensTheSearchForNameAndSinger) {
  TViewSongListForm viewer(Session(), nullptr, Settings());
  viewer.resize(viewer.sizeHint());
  viewer.LoadSongList("7", nullptr);
  viewer.show();
  TSongGrid* grid = viewer.RecentSongTree;
  int left = 0;
  // The widths of the columns before the download column give its left edge. Nine pixels more land
  // inside it, and the header's offset is taken off to allow for sideways scrolling.
  for (int column = 0; column < kDownloadSearchColumn; ++column) left += grid->header()->sectionSize(column);
  grid->ClickAt(QPoint(left + 9 - grid->header()->offset(), 10));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], DownloadSearchUrl("Seven", "B"));
  // The menu: a selected song not in the collection offers it.
  grid->SelectAllSongs();
  viewer.PrepareSongMenu();
  EXPECT_TRUE(viewer.AddToMyMusicLibItem->isVisible());
  EXPECT_TRUE(viewer.PlaySelectItem->isVisible());
  EXPECT_FALSE(viewer.SelectAllMenuItem->isVisible());
  viewer.AddToMyMusicLibItemClick();
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>{7});
  // The items' visibility is worked out when the menu is prepared, so it has to be prepared again
  // after the song joined the collection.
  viewer.PrepareSongMenu();
  EXPECT_FALSE(viewer.AddToMyMusicLibItem->isVisible());
}

}  // namespace
}  // namespace yoxa
