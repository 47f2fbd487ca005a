/*
 * Drives a TMusicLibForm over a real catalogue on disk and checks what the page shows, saves and
 * hands on. The catalogue is written once per suite, while each test logs a new user id into that
 * install and so starts with its own collection and lists. Dialogs, hot-song requests and opened
 * addresses end in callbacks that read or fill the fixture's fields, so a test sets those fields
 * before the click that needs them. Outcomes are read from the grids, the message boxes, the
 * stores and the song-list file in the user's folder.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "shell/collection/musiclib/MusicLibUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/AddToSongListFrm.h"
#include "shell/songlists/GetInSongFrm.h"
#include "shell/songlists/GetOutSongFrm.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/zW6Viewer.h"
#include "tests/shell/TreeBackTestSupport.h"
#include "tests/shell/collection/CollectionTestSupport.h"

namespace yoxa {
namespace {

using collection_test::CatalogueSong;
using collection_test::TFileChoices;
using test::G;

// One catalogue for the whole program: 2,500 songs of "Amy" in ten albums,
// 1,000 of "Bob", one of "Bobby", a few of other singers. Each test is a new
// user of that install, logged in on the page.
class MusicLibPageTest : public collection_test::TStoresFixture {
 protected:
  // Runs once for each suite, so the session suite derived below makes a folder and catalogue of
  // its own after this suite's is removed. Both managers are locals and are gone before a page
  // opens the same files.
  static void SetUpTestSuite() {
    Folder() = MakePrivateTempFolder("yoxa-musiclib-");
    const std::string app = Folder().string() + "/app/";
    std::filesystem::create_directories(app + "Data");
    TSongDataBaseManager songs(app + "Data/SongData", 1);
    TAlbumDataBaseManager albums(app + "Data/AlbumData", 1);
    int32_t id = 0;
    auto album = [&](int32_t albumId, const std::string& name, const std::string& singer) {
      TAlbumData record;
      record.Id = albumId;
      record.Name = name;
      record.Singer = singer;
      albums.AddRecord(RecordFromAlbum(record));
    };
    // Ids run on through the albums: album a holds (a - 1) * 250 + 1 to a * 250, so album 3 has
    // songs 501 to 750 and the last is 2500.
    for (int32_t a = 1; a <= 10; ++a) {
      album(a, "Amy Album " + std::to_string(a), "Amy");
      for (int i = 0; i < 250; ++i) {
        ++id;
        songs.AddSong(CatalogueSong(id, "Amy Song " + std::to_string(id), "Amy", "Amy Album " + std::to_string(a), a));
      }
    }
    album(11, "Bob Album", "Bob");
    // Songs 2501 to 3500. The album id moves on every hundred songs, from 11 to 20, under the one
    // album name.
    for (int i = 0; i < 1000; ++i) {
      ++id;
      songs.AddSong(CatalogueSong(id, "Bob Song " + std::to_string(id), "Bob", "Bob Album", 11 + i / 100));
    }
    album(30, "Bobby Album", "Bobby");
    // The singer's name contains "Bob", which makes this the 1,001st match of a substring search
    // for it.
    songs.AddSong(CatalogueSong(++id, "Only One", "Bobby", "Bobby Album", 30));  // 3501
    album(31, G("中文专辑"), G("张三"));
    // This song and the next share an album but not a singer, and both names have two characters,
    // which the title-length search relies on.
    songs.AddSong(CatalogueSong(4001, G("月亮"), G("张三"), G("中文专辑"), 31));
    songs.AddSong(CatalogueSong(4002, G("太阳"), G("李四"), G("中文专辑"), 31));
    // The &, # and + are there for the download search, whose address must escape them.
    songs.AddSong(CatalogueSong(4003, "Rock & Roll #1", "A+B", "Misc", 32));
  }
  // The error_code overload keeps a folder that cannot be removed from throwing out of the
  // teardown.
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
  }
  // A static inside the function is made on first use and needs no definition outside the class.
  static std::filesystem::path& Folder() {
    static std::filesystem::path folder;
    return folder;
  }
  // The counter outlives the tests, so each call gives a fresh id: 10001, 10002 and so on. The
  // install is shared, but no test finds the lists or collection of an earlier one. The nickname
  // stays the same, so the default list name does too.
  test::TPageTestOptions HarnessOptions() const override {
    static int user = 10000;
    test::TPageTestOptions options = TStoresFixture::HarnessOptions();
    options.AppFolder = Folder() / "app";
    options.UserId = std::to_string(++user);
    return options;
  }

  void SetUp() override {
    TStoresFixture::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so without this check the page
    // would be built on a harness that failed.
    if (HasFatalFailure()) return;
    // The hot-song ids are kept outside the page and would carry over from one test to the next.
    // They are cleared again in TearDown.
    HotSongIds.clear();
    TMusicLibSettings settings;
    settings.Dialogs = Files.Settings();
    // Records the address and reports success, so no browser is started.
    settings.Opener = [this](std::string_view url) {
      Opened.emplace_back(url);
      return true;
    };
    // Status and answer are read at each call, so a test can change them between two clicks.
    settings.FetchHotSongs = [this](std::string& status) {
      ++HotSongFetches;
      status = HotSongStatus;
      return HotSongAnswer;
    };
    // No dialog is really run: OnDialog works its controls directly while the page waits, and a
    // test without OnDialog leaves it untouched. The result is 0 either way.
    settings.RunDialog = [this](QDialog& dialog) {
      if (OnDialog) OnDialog(dialog);
      return 0;
    };
    Page = std::make_unique<TMusicLibForm>(Host, Harness->Services, nullptr, std::move(settings));
    Page->resize(688, 485);
    // Qt calls a child visible only when its parents are shown, so the isVisible checks need the
    // page on screen.
    Page->show();
    // Login comes before activation: it brings the lists, and the first activation then selects
    // the root of the tree.
    Page->LoggedIn();
    Page->Activate();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The page was given the harness's services, so it must go before the base class drops the
    // harness.
    Page.reset();
    HotSongIds.clear();
    TStoresFixture::TearDown();
  }

  int ResultRows() const { return Page->AllSongLibGrid->SongRowCount(); }
  // The ids in the order of the grid, so comparing them checks the sorting as well.
  std::vector<std::string> ResultIds() const {
    std::vector<std::string> ids;
    for (const TSongInfo* song : Page->AllSongLibGrid->Songs()) ids.push_back(song->Id);
    return ids;
  }
  // Catalogue songs the collection takes as they are.
  void CollectCatalogueSongs(const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
      TSongData song;
      // The ASSERT ends this helper only; the test itself goes on and fails on what it checks
      // later.
      ASSERT_GE(SessionCatalogue(Session())->GetSong(id, song, true), 0) << id;
      SessionCollection(Session())->AddSong(song);
    }
  }
  // Selects result rows by id.
  void SelectResults(const std::vector<std::string>& ids) {
    // Starts from an empty selection. Ids that are not among the rows are passed over, and the
    // last match ends up focused, which matters to actions that work on the focused row.
    Page->AllSongLibGrid->clearSelection();
    for (const auto& child : Page->AllSongLibGrid->Model()->Root()->Children) {
      const TSongInfo* song = TSongGrid::RowSong(child.get());
      if (std::find(ids.begin(), ids.end(), song->Id) != ids.end()) {
        Page->AllSongLibGrid->SetSelected(child.get(), true);
        Page->AllSongLibGrid->SetFocusedNode(child.get());
      }
    }
  }
  // Moving the focus is what makes the page show the list. The ASSERT leaves before a missing node
  // is used.
  void SelectNode(const std::string& id, int32_t kind = kListNode) {
    TVirtualNode* node = Page->FindTreeNode(id, kind);
    ASSERT_NE(node, nullptr) << id;
    Page->SongSortTree->SetFocusedNode(node);
    Page->SongSortTree->SetSelected(node, true);
  }

  TFileChoices Files;
  TStandalonePageHost Host;
  std::unique_ptr<TMusicLibForm> Page;
  std::vector<std::string> Opened;
  int HotSongFetches = 0;
  // "000" is the status with which the answer is accepted.
  std::string HotSongStatus = "000";
  std::string HotSongAnswer;
  // Called with the dialog in place of running it; set it before the action that opens the dialog.
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(MusicLibPageTest, AFirstLoginMakesTheThreeListsAndTheTree) {
  // Read back from the file and not from the store in memory, so this also proves that the login
  // saved the lists.
  const TSongListRecords saved = SavedTree();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].Id, "-1");
  EXPECT_EQ(saved[1].Id, "1");
  EXPECT_EQ(saved[1].Name, G("我的音乐收藏"));
  EXPECT_EQ(saved[2].Id, "2");
  EXPECT_EQ(saved[2].Name, G("小明自定义歌单1"));
  EXPECT_EQ(Page->SongSortTree->RootNodeCount(), 3);
  // The root is selected at the first activation and shows the search tab.
  EXPECT_EQ(Page->NodeInfo(Page->SongSortTree->FocusedNode())->Id, "-1");
  EXPECT_EQ(Page->PageControl->currentWidget(), Page->SearchTabSheet);
  // The root already makes two breadcrumb entries; a singer below a branch makes four.
  EXPECT_EQ(Host.GuideBar.size(), 2u);
}

TEST_F(MusicLibPageTest, TheListTreeAndItsHeadingStandOnTheTreesPicture) {
  const test::TBandedTreeBack back;
  test::ExpectTreeBackgroundFollowsThePage(*Page, *Page->SongSortTree, *Page->TreeHeadPaintBox);
}

TEST_F(MusicLibPageTest, ASingerSearchShowsAThousandRowsTheAlbumsAndTheNextPages) {
  Page->SearchMusicLibrary(kSearchSinger, "Amy");
  EXPECT_EQ(Page->AllSongKindComboBox->currentIndex(), kSearchSinger);
  // Amy has 2,500 songs and a page holds 1,000, so the pages have 1,000, 1,000 and 500 rows.
  EXPECT_EQ(ResultRows(), 1000);
  EXPECT_TRUE(Page->HasMorePages);
  EXPECT_TRUE(Page->AlbumPanel->isVisible());
  // "全部专辑" and the ten albums.
  ASSERT_GE(Page->AlbumListTree->TotalCount(), 11);
  // The menu items get their visibility from this call, so it is repeated after paging before they
  // are checked again.
  ASSERT_TRUE(Page->PrepareResultMenu());
  EXPECT_TRUE(Page->ResultItems.PageDown->isVisible());
  EXPECT_FALSE(Page->ResultItems.PageUp->isVisible());
  Page->PageDownMenuItemClick();
  EXPECT_EQ(Page->PageNo, 2);
  EXPECT_EQ(ResultRows(), 1000);
  Page->PageDownMenuItemClick();
  EXPECT_EQ(Page->PageNo, 3);
  EXPECT_EQ(ResultRows(), 500) << "page 3 holds the last 500";
  EXPECT_FALSE(Page->HasMorePages);
  Page->PrepareResultMenu();
  EXPECT_TRUE(Page->ResultItems.PageUp->isVisible());
  EXPECT_FALSE(Page->ResultItems.PageDown->isVisible());
}

TEST_F(MusicLibPageTest, TheSearchTabTellsWhatWasFoundAndPagesWithItsOwnButtons) {
  EXPECT_TRUE(Page->ResultInfoLabel->text().isEmpty()) << "nothing searched yet";
  EXPECT_FALSE(Page->PageDownButton->isVisible());
  Page->SearchMusicLibrary(kSearchSinger, "Amy");
  EXPECT_EQ(Page->ResultInfoLabel->text(), QStringLiteral("第 1-1000 首，后面还有更多歌曲"));
  ASSERT_TRUE(Page->PageDownButton->isVisible());
  EXPECT_TRUE(Page->PageDownButton->isEnabled());
  EXPECT_FALSE(Page->PageUpButton->isEnabled());
  Page->PageDownButton->click();
  Page->PageDownButton->click();
  EXPECT_EQ(Page->PageNo, 3);
  EXPECT_EQ(ResultRows(), 500);
  // Page 3 starts at 2 * 1000 + 1 = 2001 and ends at 2000 + 500 = 2500. The total is told here
  // because no page follows; earlier pages only say that there is more.
  EXPECT_EQ(Page->ResultInfoLabel->text(), QStringLiteral("第 2001-2500 首，共 2500 首歌曲"));
  EXPECT_FALSE(Page->PageDownButton->isEnabled());
  Page->PageUpButton->click();
  EXPECT_EQ(Page->PageNo, 2);
  EXPECT_EQ(Page->ResultInfoLabel->text(), QStringLiteral("第 1001-2000 首，后面还有更多歌曲"));
  // A search that finds nothing says so, and there is nothing to page.
  Page->SearchMusicLibrary(kSearchSongName, "no such song");
  EXPECT_EQ(ResultRows(), 0);
  EXPECT_EQ(Page->ResultInfoLabel->text(), QStringLiteral("没有找到符合条件的歌曲"));
  EXPECT_FALSE(Page->PageDownButton->isVisible());
  // One page holds the whole result, so the label gives just the count, without a range.
  Page->SearchMusicLibrary(kSearchSongName, "only");
  EXPECT_EQ(Page->ResultInfoLabel->text(), QStringLiteral("共找到 1 首歌曲"));
}

TEST_F(MusicLibPageTest, AThousandMatchesOfferNoNextPageAndAThousandAndOneDo) {
  // "Bob" as a substring: Bob's 1,000 and Bobby's one.
  Page->SearchMusicLibrary(kSearchSinger, "bob");
  // Exactly one match more than a page holds: the page stays at 1,000 rows and the extra match
  // shows only as HasMorePages.
  EXPECT_EQ(ResultRows(), 1000);
  EXPECT_TRUE(Page->HasMorePages);
  Page->PageDownMenuItemClick();
  EXPECT_EQ(ResultIds(), std::vector<std::string>{"3501"}) << "the next page holds match 1,001";
  // Bob's own songs, chosen from the singer index: exactly 1,000.
  Page->AllSingerComboBox->clear();
  // The selector is filled by hand in place of clicking a letter. A name chosen here must match
  // whole, ignoring case, so Bobby's song stays out and 1,000 matches leave no next page.
  Page->AllSingerComboBox->addItem(QStringLiteral("Bob"));
  Page->AllSingerComboBox->setCurrentIndex(0);
  Page->AllSingerComboBoxChange();
  EXPECT_EQ(ResultRows(), 1000);
  EXPECT_FALSE(Page->HasMorePages);
  EXPECT_EQ(Page->LastSingerMatch, kFilterEqualIgnoreCase);
}

TEST_F(MusicLibPageTest, KindsWithoutATextOrValueSearchNothing) {
  // The text is dropped for this kind, and the value selector stays empty until the kind's change
  // handler runs. Searching in that state finds nothing and shows no box.
  Page->SearchMusicLibrary(kSearchRegion, "ignored");
  EXPECT_EQ(Page->AllSongKindComboBox->currentIndex(), kSearchRegion);
  EXPECT_EQ(Page->AllSongContentComboBox->count(), 0) << "the value selector was filled";
  Page->AllSongSearchButtonClick();
  EXPECT_EQ(Page->ResultKind, kResultNothing);
  EXPECT_TRUE(Boxes().empty());
  // Choosing a value searches at once.
  Page->AllSongKindComboBoxChange();
  ASSERT_EQ(Page->AllSongContentComboBox->count(), 4);
  Page->AllSongContentComboBox->setCurrentIndex(0);  // "1" 华语
  Page->AllSongContentComboBoxChange();
  EXPECT_EQ(Page->ResultKind, kResultFilter);
  // The 3,504 catalogue songs share one AlbumKind and AlbumSubkind, so this count is the page
  // limit, not the number of matches.
  EXPECT_EQ(ResultRows(), 1000);
  // Kinds 0 to 2 with an empty edit are told.
  Page->SearchMusicLibrary(kSearchSongName, "");
  EXPECT_EQ(LastBoxText(), "请输入查询条件！");
  // Song names match by substring, ignoring case; the title-length class too.
  Page->SearchMusicLibrary(kSearchSongName, "only");
  EXPECT_EQ(ResultIds(), std::vector<std::string>{"3501"});
  Page->AllSongKindComboBox->setCurrentIndex(kSearchTitleLength);
  Page->AllSongKindComboBoxChange();
  Page->AllSongContentComboBox->setCurrentIndex(1);  // 二字歌
  Page->AllSongContentComboBoxChange();
  // 太阳 (4002) comes before 月亮 (4001) although its id is higher, so the order is not that of the
  // ids.
  EXPECT_EQ(ResultIds(), (std::vector<std::string>{"4002", "4001"})) << "sorted by name in byte order";
}

TEST_F(MusicLibPageTest, TheIndexLettersListSingersAndSongs) {
  // The place in the array is not the letter's place in the alphabet (O stands at 13), so the text
  // is checked before the click.
  QLabel* letterB = Page->SingerIndexLabels[2];
  ASSERT_EQ(letterB->text(), QStringLiteral("B"));
  Page->AP1LabelClick(letterB);
  EXPECT_EQ(Page->SingerIndexLabel, letterB);
  EXPECT_EQ(Page->AllSingerComboBox->count(), 2);  // Bob, Bobby
  // The selected letter clicked again only reopens the list.
  Page->AllSingerComboBox->setCurrentIndex(1);
  Page->AP1LabelClick(letterB);
  EXPECT_EQ(Page->AllSingerComboBox->currentIndex(), 1);
  Page->AllSingerComboBox->hidePopup();
  // The song-name letter "O" ("Only One").
  QLabel* letterO = Page->SongIndexLabels[13];
  ASSERT_EQ(letterO->text(), QStringLiteral("O"));
  Page->Label29Click(letterO);
  EXPECT_EQ(Page->ResultKind, kResultSongIndex);
  EXPECT_EQ(ResultIds(), std::vector<std::string>{"3501"});
  // A search by song letter also drops the selected singer letter.
  EXPECT_EQ(Page->SingerIndexLabel, nullptr);
  // Emptied by hand: had the second click searched again, the row would be back.
  Page->AllSongLibGrid->Clear();
  Page->Label29Click(letterO);  // the selected letter again: nothing
  EXPECT_EQ(ResultRows(), 0);
}

TEST_F(MusicLibPageTest, HotSongsAreFetchedOncePerRunAndSkipUploadedAndUnknownIds) {
  HotSongStatus = "003";
  Page->HotSongRadioBoxClick();
  EXPECT_EQ(HotSongFetches, 1);
  EXPECT_EQ(ResultRows(), 0);
  EXPECT_TRUE(HotSongIds.empty()) << "a failed request is kept";
  HotSongStatus = "000";
  // Two ids are in the catalogue, 9999998 is not, and the fourteen-digit one has the form of an
  // uploaded song. The two left keep the order of the answer.
  HotSongAnswer = "4001,20260101000003,9999998,4002";
  Page->HotSongRadioBoxClick();
  EXPECT_EQ(HotSongFetches, 2);
  EXPECT_EQ(ResultIds(), (std::vector<std::string>{"4001", "4002"}));
  // The ids kept from the second click answer this one, so the fetch count stays at 2.
  Page->HotSongRadioBoxClick();
  EXPECT_EQ(HotSongFetches, 2) << "fetched again within the run";
  EXPECT_EQ(Page->ResultKind, kResultHotSongs);
}

TEST_F(MusicLibPageTest, SongsDroppedOnTheCollectionAndOnAListAreStored) {
  Page->SearchMusicLibrary(kSearchSinger, G("张三"));
  SelectResults({"4001"});
  Page->SongSortTreeDragDrop(Page->AllSongLibGrid, Page->FindTreeNode("1"));
  EXPECT_EQ(LastBoxText(), "您已经成功把1首歌拖动到我的歌曲库中");
  // The same drop again adds nothing and is told with another text.
  Page->SongSortTreeDragDrop(Page->AllSongLibGrid, Page->FindTreeNode("1"));
  EXPECT_EQ(LastBoxText(), "您所选择的歌曲已经在歌曲库中！");
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>{4001});

  // Onto a branch of list 2: the list and the collection take the new songs.
  Page->SearchMusicLibrary(kSearchAlbum, G("中文专辑"));
  Page->AllSongLibGrid->SelectAllSongs();
  // A drag starts on a row, which is then the focused one.
  Page->AllSongLibGrid->SetFocusedNode(Page->AllSongLibGrid->GetFirst());
  TVirtualNode* list = Page->FindTreeNode("2");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(Page->SongSortTreeDragOver(Page->AllSongLibGrid, list->Children[1].get()));
  // A drop on a branch goes to the list it belongs to. The box counts the two songs new to the
  // list, though the collection already holds 4001 and gains only 4002.
  Page->SongSortTreeDragDrop(Page->AllSongLibGrid, list->Children[1].get());
  EXPECT_EQ(LastBoxText(), "您已经成功把2首歌拖动到歌单小明自定义歌单1");
  Page->SongSortTreeDragDrop(Page->AllSongLibGrid, list);
  EXPECT_EQ(LastBoxText(), "您所拖动的歌曲已经在歌单小明自定义歌单1");
  EXPECT_EQ(SavedTree()[2].SongList, "4001,4002");
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{4001, 4002}));

  // From the song-list grid: not onto the collection nor the list shown.
  SelectNode("2");
  EXPECT_EQ(Page->PageControl->currentWidget(), Page->SongListTabSheet);
  EXPECT_EQ(Page->MySongLibGrid->SongRowCount(), 2);
  // The grid now shows list 2, so its songs already belong to that list and to the collection, and
  // both refuse them. The root takes no songs even from the result grid.
  Page->MySongLibGrid->SelectAllSongs();
  Page->MySongLibGrid->SetFocusedNode(Page->MySongLibGrid->GetFirst());
  EXPECT_FALSE(Page->SongSortTreeDragOver(Page->MySongLibGrid, Page->FindTreeNode("1")));
  EXPECT_FALSE(Page->SongSortTreeDragOver(Page->MySongLibGrid, list));
  EXPECT_FALSE(Page->SongSortTreeDragOver(Page->AllSongLibGrid, Page->FindTreeNode("-1")));
}

TEST_F(MusicLibPageTest, ASongDeletedFromTheCollectionLeavesEveryList) {
  CollectCatalogueSongs({4001, 4002, 4003});
  TCommonInfoNode* record = nullptr;
  ASSERT_TRUE(SessionSongLists(Session())->FindById("2", record));
  // The id stands twice on purpose: deleting the song must take out both copies and leave "4002".
  record->SetAttr("SongList", "4001,4002,4001");
  AddList("3", "Other", "4003,4001");
  // The store was changed behind the page's back; the tree shows the new list only after it is
  // built again.
  Page->BuildSongSortTree();
  SelectNode("1");
  EXPECT_EQ(Page->CurrentListId, "1");
  EXPECT_EQ(Page->MySongLibGrid->SongRowCount(), 3);
  Page->MySongLibGrid->clearSelection();
  for (const auto& row : Page->MySongLibGrid->Model()->Root()->Children) {
    if (TSongGrid::RowSong(row.get())->Id == "4001") Page->MySongLibGrid->SetSelected(row.get(), true);
  }
  // The harness answers the question with Yes. The caption tells this delete from the collection
  // apart from the milder removal from a list below.
  Page->DelLibSongMenuItemClick();
  EXPECT_EQ(Boxes().back().Caption, "删除确认");
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{4002, 4003}));
  const TSongListRecords saved = SavedTree();
  // The saved records stand as -1, 1, 2 and 3, so index 2 is list 2 and index 3 is list 3.
  EXPECT_EQ(saved[2].SongList, "4002") << "the doubled id left a copy";
  EXPECT_EQ(saved[3].SongList, "4003");

  // Removing the only song of a list from the list keeps it in the collection.
  SelectNode("3");
  Page->MySongLibGrid->SetFocusedNode(Page->MySongLibGrid->GetFirst());
  Page->DeleteFocusedSong();
  EXPECT_EQ(Boxes().back().Caption, "移去确认");
  // The list stays in the tree with no songs; only its content is gone.
  EXPECT_EQ(SavedTree()[3].SongList, "");
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{4002, 4003}));
}

TEST_F(MusicLibPageTest, NewListsAreNumberedOnAndNeverTakeAnIdInUse) {
  // Id and name number are counted apart: the highest id becomes 6 with the nameless record, so
  // the new list gets 7, while the highest name number is 7, so the name ends in 8.
  AddList("5", G("小明自定义歌单7"));
  // A record the tree does not show (no name) still holds its id.
  ASSERT_NE(SessionSongLists(Session())->AddInfo(nullptr, TCommonInfo{"0", "6", {}}), nullptr);
  Page->BuildSongSortTree();
  Page->NewGroupMenuItemClick();
  const TSongListRecords saved = SavedTree();
  ASSERT_EQ(saved.size(), 6u);
  EXPECT_EQ(saved[5].Id, "7");
  EXPECT_EQ(saved[5].Name, G("小明自定义歌单8"));
  EXPECT_TRUE(saved[4].Name.empty()) << "the nameless record was renamed";
  ASSERT_NE(Page->NodeEditor, nullptr) << "the new list's name is not edited in place";
  Page->NodeEditor->setText(QStringLiteral("Party"));
  // Emitted by hand to end the editing as the user would; this is the point where the new name is
  // saved.
  emit Page->NodeEditor->editingFinished();
  EXPECT_EQ(SavedTree()[5].Name, "Party");
}

TEST_F(MusicLibPageTest, ABlankNameKeepsTheListsName) {
  SelectNode("2");
  Page->SongSortTreeNewText(Page->SongSortTree->FocusedNode(), "   ");
  EXPECT_EQ(SavedTree()[2].Name, G("小明自定义歌单1"));
  Page->SongSortTreeNewText(Page->SongSortTree->FocusedNode(), "Road");
  EXPECT_EQ(SavedTree()[2].Name, "Road");
  // The fixed lists cannot be renamed.
  SelectNode("1");
  Page->ReNameGroupMenuItemClick();
  EXPECT_EQ(LastBoxText(), "该名称不能更改！");
}

TEST_F(MusicLibPageTest, AListExportedAndImportedComesBackWhole) {
  CollectCatalogueSongs({4001, 4002, 4003});
  TCommonInfoNode* record = nullptr;
  ASSERT_TRUE(SessionSongLists(Session())->FindById("2", record));
  // Not in id order, so the import must bring back the order as well as the songs.
  record->SetAttr("SongList", "4003,4001");
  Page->BuildSongSortTree();
  SelectNode("2");
  const std::string file = TempFile("list");
  OnDialog = [&](QDialog& dialog) {
    // The cast to a reference throws if the page opens some other dialog, so a wrong form cannot
    // pass unnoticed.
    auto& exportForm = dynamic_cast<TGetOutSongForm&>(dialog);
    EXPECT_EQ(exportForm.ExportMode(), 1);
    // The name is given without an extension; the export adds ".slist", which the import below
    // relies on.
    exportForm.FileNameEdit->setText(QString::fromStdString(file));
    exportForm.ConfirmButtonClick();
  };
  Page->GetOutSongListMenuItemClick();
  // The list changes, then the file is imported into it again.
  record->SetAttr("SongList", "4002");
  Page->BuildSongSortTree();
  SelectNode("2");
  OnDialog = [&](QDialog& dialog) {
    auto& import = dynamic_cast<TGetInSongForm&>(dialog);
    EXPECT_EQ(import.ImportMode(), 1);
    import.TakeFile(file + ".slist");
    import.ConfirmButtonClick();
  };
  Page->GetInSongListMenuItemClick();
  EXPECT_EQ(SavedTree()[2].SongList, "4003,4001");
  EXPECT_EQ(Page->CurrentListId, "2");
  EXPECT_EQ(Page->MySongLibGrid->SongRowCount(), 2);
}

TEST_F(MusicLibPageTest, TheResultGridsIconsPlayAddAndSearch) {
  Page->SearchMusicLibrary(kSearchSongName, "Rock & Roll");
  ASSERT_EQ(ResultIds(), std::vector<std::string>{"4003"});
  TSongGrid* grid = Page->AllSongLibGrid;
  const std::vector<int> widths = grid->ColumnWidths();
  int left = 0;
  // The widths of the columns before it give the left edge. The click lands 9 pixels inside the
  // cell, corrected for sideways scrolling, and y = 10 falls in the first row.
  for (int column = 0; column < kDownloadSearchColumn; ++column) left += widths[static_cast<size_t>(column)];
  grid->ClickAt(QPoint(left + 9 - grid->header()->offset(), 10));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], DownloadSearchUrl("Rock & Roll #1", "A+B"));
  // Title and singer are joined by a space and escaped: space is %20, & is %26, # is %23 and + is
  // %2B. A bare & or # would cut the search text short.
  EXPECT_NE(Opened[0].find("Rock%20%26%20Roll%20%231%20A%2BB"), std::string::npos);
  // Column 6 adds the song to the collection, once.
  left = 0;
  for (int column = 0; column < kCollectionColumn; ++column) left += widths[static_cast<size_t>(column)];
  grid->ClickAt(QPoint(left + 9 - grid->header()->offset(), 10));
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>{4003});
  // The menu no longer offers it.
  grid->SelectAllSongs();
  Page->PrepareResultMenu();
  EXPECT_FALSE(Page->ResultItems.AddToCollection->isVisible());
  EXPECT_TRUE(Page->ResultItems.AddToList->isVisible());
}

TEST_F(MusicLibPageTest, ThePlayAndAddColumnsAndItemsHandTheResultRowsToThePagesPlayer) {
  Page->SearchMusicLibrary(kSearchSongName, "Rock & Roll");
  ASSERT_EQ(ResultIds(), std::vector<std::string>{"4003"});
  TSongGrid* grid = Page->AllSongLibGrid;
  const std::vector<int> widths = grid->ColumnWidths();
  // Clicks on the two columns act on the focused row, the menu items below on the selection.
  // Playing is queued with mode 2, adding with mode 0.
  for (const int column : {kPlayColumn, kAddToPlayerColumn}) {
    int left = 0;
    for (int before = 0; before < column; ++before) left += widths[static_cast<size_t>(before)];
    grid->ClickAt(QPoint(left + 9 - grid->header()->offset(), 10));
  }
  grid->SelectAllSongs();
  Page->AllPlaySelectMenuItemClick();
  Page->AllAddSelectMenuItemClick();
  EXPECT_EQ(Harness->Player.Queued, (std::vector<std::string>{"focused 4003 mode 2", "focused 4003 mode 0",
                                                              "selected 4003 mode 2", "selected 4003 mode 0"}));
  EXPECT_TRUE(Harness->Player.Played.empty());
}

TEST_F(MusicLibPageTest, SelectedSongsGoIntoAPickedList) {
  Page->SearchMusicLibrary(kSearchAlbum, G("中文专辑"));
  Page->AllSongLibGrid->SelectAllSongs();
  OnDialog = [&](QDialog& dialog) {
    auto& pick = dynamic_cast<TAddToSongListForm&>(dialog);
    // Of the three records only list 2 is offered; the root and the collection cannot be picked.
    ASSERT_EQ(pick.SongListBox->count(), 1);
    pick.SongListBox->ChooseId(2);
    pick.SongListBoxDblClick();
  };
  Page->AddToMySongListMenuItemClick();
  EXPECT_EQ(SavedTree()[2].SongList, "4001,4002");
  // Songs put into a list go into the collection too, which was empty before.
  EXPECT_EQ(CollectionIds(), (std::vector<int32_t>{4001, 4002}));
  // Nothing selected: told.
  Page->AllSongLibGrid->clearSelection();
  Page->AddToMySongListMenuItemClick();
  EXPECT_EQ(LastBoxText(), "您没有选中列表歌曲！");
}

TEST_F(MusicLibPageTest, BranchesGroupTheListBySingerAndTheBreadcrumbFollows) {
  CollectCatalogueSongs({4001, 4002, 4003});
  Page->BuildSongSortTree();
  TVirtualNode* bySinger = Page->FindTreeNode("1")->Children[kBySingerBranch].get();
  Page->SongSortTree->SetFocusedNode(bySinger);
  ASSERT_EQ(bySinger->Children.size(), 3u);
  // 李四 before 张三 is the order of their GBK bytes, C0 EE before D5 C5; UTF-8 bytes would turn them
  // round.
  EXPECT_EQ(Page->NodeInfo(bySinger->Children[0].get())->Name, "A+B");
  EXPECT_EQ(Page->NodeInfo(bySinger->Children[1].get())->Name, G("李四"));
  EXPECT_EQ(Page->NodeInfo(bySinger->Children[2].get())->Name, G("张三"));
  Page->SongSortTree->SetFocusedNode(bySinger->Children[2].get());
  EXPECT_EQ(Page->MySongLibGrid->SongRowCount(), 1);
  ASSERT_EQ(Host.GuideBar.size(), 4u);
  EXPECT_EQ(Host.GuideBar[3], G("张三"));
  EXPECT_NE(Host.GuideSteps[1], nullptr);
  // The last entry is the place shown now, so it has no step to go to, while the earlier entry
  // checked above has one.
  EXPECT_EQ(Host.GuideSteps[3], nullptr);
  // Back to a step: the node is selected again without a new history item.
  const int items = Host.Queue.Count();
  // A copy, so the values do not depend on the breadcrumb's own steps while the page moves.
  TStepValues values = Host.GuideSteps[1]->Values;
  Page->GoToStep(values, 0);
  EXPECT_EQ(Page->NodeInfo(Page->SongSortTree->FocusedNode())->Kind, kListNode);
  EXPECT_EQ(Host.Queue.Count(), items);
}

// The small browser window that shows the song's page, once it has loaded it.
TSmallIEWindow* WaitForSongPageWindow(const std::string& songId) {
  TSmallIEWindow* shown = nullptr;
  // The page loads asynchronously, so the event loop must run while the windows are looked
  // through. Path and query must both match, which passes over a window still blank or showing
  // another song. The result is null when the time runs out.
  const bool found = QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* window = qobject_cast<TSmallIEWindow*>(widget);
          if (window == nullptr || !window->isVisible()) continue;
          const QUrl url = window->Viewer().page()->url();
          if (url.path() == QLatin1String("/songpage") && url.query() == QString::fromStdString("id=" + songId)) {
            shown = window;
          }
        }
        return shown != nullptr;
      },
      webtest::kLoadLimitMs);
  return found ? shown : nullptr;
}

// The page of a user whose session the stand-in knows.
class MusicLibSessionTest : public MusicLibPageTest {
 protected:
  // Builds on the parent's options, so the user id is fresh and the install is this suite's own.
  test::TPageTestOptions HarnessOptions() const override {
    test::TPageTestOptions options = MusicLibPageTest::HarnessOptions();
    options.StandinSession = true;
    return options;
  }
};

TEST_F(MusicLibSessionTest, LyricsItemOfBothGridsShowsTheSongsPageInTheSmallBrowserWindow) {
  // As the start names it when it makes the windows.
  SetSmallBrowserOpener(&OpenUrlInSmallIE);
  // Clears the address kept for the whole program, so the first item has to ask for it and the
  // count at the end can be 1.
  SongPageBaseUrl.clear();
  struct TGridCase {
    TSongGrid* Grid;
    void (TMusicLibForm::*Item)();
    const char* SongId;
  };
  for (const TGridCase& grid : {TGridCase{Page->AllSongLibGrid, &TMusicLibForm::ViewAllSongContenttItemClick, "4001"},
                                TGridCase{Page->MySongLibGrid, &TMusicLibForm::ViewSongContenttItemClick, "4002"}}) {
    SCOPED_TRACE(grid.SongId);
    TSongInfo song;
    song.Id = grid.SongId;
    // The row is made by hand with nothing but an id and a name left unset, and is selected alone
    // so that the item acts on it.
    grid.Grid->SelectOnly(grid.Grid->AddSongRow(song));
    (Page.get()->*grid.Item)();
    TSmallIEWindow* window = WaitForSongPageWindow(grid.SongId);
    ASSERT_NE(window, nullptr) << "no window shows the song's page";
    QString text;
    // The address can match before the text is there, so the content gets a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          text = webtest::Evaluate(window->Viewer(), "document.body ? document.body.innerText : ''").toString();
          return text.contains(QString::fromLatin1(grid.SongId));
        },
        webtest::kLoadLimitMs))
        << text.toStdString();
    // Closed before the next case, so the search through the top-level windows meets only the new
    // one.
    delete window;
  }
  // The base address was asked for once, by the first item.
  size_t asked = 0;
  {
    standin::TRequestHostState& host = test::PageRequestHost();
    std::lock_guard<std::mutex> lock(host.Mutex);
    for (const auto& request : host.Requests) asked += request.Path == "/q7v/702.q" ? 1 : 0;
  }
  EXPECT_EQ(asked, 1u);
  // The opener is set for the whole program and would stay in force for later tests.
  SetSmallBrowserOpener(nullptr);
}

}  // namespace
}  // namespace yoxa
