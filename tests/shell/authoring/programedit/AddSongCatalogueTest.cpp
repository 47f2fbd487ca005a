// The song picker's catalogue and collection tabs offscreen: paging a
// singer's songs, his albums, the letter rows, the search kinds and the
// collection's song-list tree.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <filesystem>

#include "platform/FileUtils.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/SongListFile.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/controls/VirtualTree.h"
#include "shell/songlists/AlbumListTree.h"
#include "shell/songlists/CatalogueSearch.h"
#include "tests/TestSupport.h"
#include "tests/shell/authoring/programedit/ProgramEditTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

// Opens the song picker over the fixture's stores and reads its grids, letter rows and combo boxes
// back as plain lists. The tests call the click and change handlers directly. Store texts are GBK,
// hence G() in what is put in and expected from the grids, while texts read from Qt controls are
// UTF-8.
class AddSongCatalogueTest : public test::TProgramEditTest {
 protected:
  void SetUp() override {
    test::TProgramEditTest::SetUp();
    // The nickname has to be set before a picker opens, since it becomes part of the default
    // list's name, 小明自定义歌单1.
    User().NickName = G("小明");
  }
  // The start tab is set before PrepareTabs so that the preparation can go by it. The picker is
  // also shown, because Qt reports isVisible() as false for a child of a hidden window and many
  // checks read just that.
  std::unique_ptr<TAddSongForm> OpenPicker(int startTab = kPickerAllSongsTab) {
    auto picker = std::make_unique<TAddSongForm>(Harness.Services, nullptr);
    picker->StartTab = startTab;
    picker->SetProgramList("", 0);
    picker->PrepareTabs();
    picker->show();
    return picker;
  }
  static void AddCatalogueSong(int32_t id, const std::string& name, const std::string& singer, int32_t albumId) {
    TSongData song;
    song.Id = id;
    song.SongName = name;
    song.Singer = singer;
    // The album name is made from the id, so albumId 2 gives 专辑2, the same text the album test
    // stores for album 2.
    song.AlbumName = G("专辑") + std::to_string(albumId);
    song.AlbumId = albumId;
    song.TimeCount = 200;
    SongDataBase->AddSong(song);
  }
  static void AddAlbum(int32_t id, const std::string& name, const std::string& singer) {
    TAlbumData album;
    album.Id = id;
    album.Name = name;
    album.Singer = singer;
    AlbumDataBase->AddRecord(RecordFromAlbum(album));
  }
  static std::vector<std::string> GridIds(TVirtualTree* grid) {
    std::vector<std::string> ids;
    for (TVirtualNode* node = grid->GetFirst(); node != nullptr; node = grid->GetNext(node)) {
      // Rows with an empty Id are the fillers that pad the grid below its songs. Skipping them
      // makes the result a list of songs, whatever the grid's height.
      if (const auto* song = GetNodeData<TSongInfo>(node); song && !song->Id.empty()) ids.push_back(song->Id);
    }
    return ids;
  }
  // Walks the grid as GridIds does and leaves out the same fillers, but returns the names in GBK,
  // for tests where the order by name matters.
  static std::vector<std::string> GridNames(TVirtualTree* grid) {
    std::vector<std::string> names;
    for (TVirtualNode* node = grid->GetFirst(); node != nullptr; node = grid->GetNext(node)) {
      if (const auto* song = GetNodeData<TSongInfo>(node); song && !song->Id.empty()) names.push_back(song->Name);
    }
    return names;
  }
  // Finds a letter by its caption, so tests don't depend on its place in the row. A caption that
  // is not there gives nullptr.
  static QLabel* Letter(const std::vector<QLabel*>& row, const char* caption) {
    for (QLabel* label : row) {
      if (label->text() == QString::fromUtf8(caption)) return label;
    }
    return nullptr;
  }
  // toStdString gives UTF-8, so these items are compared with plain literals, without G().
  static std::vector<std::string> Items(QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  }
  // Closes the dropped-down list first, then selects by text. findText gives -1 for a text that is
  // missing, which would clear the choice, so a test that depends on the text checks for it
  // beforehand. Where the picker has to react, the test calls the change handler itself
  // afterwards.
  static void Choose(QComboBox* box, const QString& text) {
    box->hidePopup();
    box->setCurrentIndex(box->findText(text));
  }
};

TEST_F(AddSongCatalogueTest, ASingersSongsArePagedByAThousand) {
  // Ten songs an album: an album's song list is rewritten with every song added.
  for (int32_t i = 0; i < 2500; ++i) AddCatalogueSong(20001 + i, "S" + std::to_string(100000 + i), "Zed", 100 + i / 10);
  auto picker = OpenPicker();
  picker->AllSongKindComboBox->setCurrentIndex(kSearchSinger);
  // The kind's change handler runs before the text is typed, in the order a user would do it.
  picker->AllSongKindComboBoxChange();
  picker->AllSongContentEdit->setText("Zed");
  picker->AllSongSearchButtonClick();
  struct TPage {
    int32_t Page;
    size_t Rows;
    bool Up;
    bool Down;
  };
  // 2500 songs make two full pages of 1000 and a last one of 500. Page 1 has no way up, and page 3
  // no way down.
  const std::vector<TPage> pages = {{1, 1000, false, true}, {2, 1000, true, true}, {3, 500, true, false}};
  for (const TPage& page : pages) {
    // The search itself shows page 1, so the step down starts with the second round.
    if (page.Page > 1) picker->PageDownMenuItemClick();
    EXPECT_EQ(picker->CataloguePage(), page.Page);
    EXPECT_EQ(GridIds(picker->AllSongLibGrid).size(), page.Rows) << "page " << page.Page;
    // The paging items get their visibility when the menu is rebuilt, so it is rebuilt on each
    // page before they are read.
    picker->RebuildGridMenu(picker->AllSongLibGrid);
    EXPECT_EQ(picker->MenuItems.PageUp->isVisible(), page.Up) << "page " << page.Page;
    EXPECT_EQ(picker->MenuItems.PageDown->isVisible(), page.Down) << "page " << page.Page;
  }
  // Page 3 starts at i = 2000, whose id is 20001 + 2000 = 22001. The names run from S100000 to
  // S102499, all of one length, so ordering by name and by id agree.
  EXPECT_EQ(GridIds(picker->AllSongLibGrid).front(), "22001");
  picker->PageUpMenuItemClick();
  // Back on page 2 the first song is i = 1000, so id 21001.
  EXPECT_EQ(picker->CataloguePage(), 2);
  EXPECT_EQ(GridIds(picker->AllSongLibGrid).front(), "21001");
  // The paging items belong to tab 0 alone.
  picker->RebuildGridMenu(picker->MySongLibGrid);
  EXPECT_FALSE(picker->MenuItems.PageUp->isVisible() || picker->MenuItems.PageDown->isVisible());
}

// Goes from letter to singer to album and checks the grid at each step.
TEST_F(AddSongCatalogueTest, AChosenSingerShowsHisAlbumsAndEachAlbumItsSongs) {
  // 林夕雨 sings the fixture's even songs of album 1; album 2 holds two more.
  AddAlbum(1, G("专辑1"), G("林夕雨"));
  AddAlbum(2, G("专辑2"), G("林夕雨"));
  // An album of another singer, which must not turn up in 林夕雨's album list below.
  AddAlbum(3, G("别人的"), G("陈默"));
  // 乙歌 is added before 甲歌, against the order expected later, so a grid that kept the order of
  // adding would fail.
  AddCatalogueSong(3002, G("乙歌"), G("林夕雨"), 2);
  AddCatalogueSong(3001, G("甲歌"), G("林夕雨"), 2);
  auto picker = OpenPicker();
  EXPECT_TRUE(picker->SearchHintLabel->isVisible());
  // L is the pinyin initial of 林 (lin), so this letter's singers include 林夕雨.
  picker->AP4LabelClick(Letter(picker->AllLetters().Singers, "L"));
  EXPECT_FALSE(picker->SearchHintLabel->isVisible());
  EXPECT_TRUE(picker->SingerRadioBox->isChecked());
  ASSERT_GE(picker->AllSingerComboBox->findText(QString::fromUtf8("林夕雨")), 0);
  Choose(picker->AllSingerComboBox, QString::fromUtf8("林夕雨"));
  picker->AllSingerComboBoxChange();
  EXPECT_TRUE(picker->AlbumPanel->isVisible());

  std::vector<std::string> albums;
  for (TVirtualNode* node = picker->AlbumListTree->GetFirst(); node; node = picker->AlbumListTree->GetNext(node)) {
    // Rows with a negative Id are left out. The 全部专辑 row passes this check and heads the expected
    // list.
    if (const auto* row = GetNodeData<TAlbumRow>(node); row && row->Id >= 0) albums.push_back(GbkToUtf8(row->Name));
  }
  EXPECT_EQ(albums, (std::vector<std::string>{"全部专辑", "专辑1", "专辑2"}));
  const std::vector<std::string> all = GridNames(picker->AllSongLibGrid);
  // Six songs of the fixture and the two added above, 3001 and 3002.
  ASSERT_EQ(all.size(), 8u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "全部专辑 leaves the songs sorted by name";

  // Rows count from 0: 全部专辑, 专辑1, 专辑2. Moving the focus is enough to fill the grid, with no
  // handler call here.
  picker->AlbumListTree->SetFocusedNode(picker->AlbumListTree->NodeAtRow(2));
  EXPECT_EQ(GridNames(picker->AllSongLibGrid), (std::vector<std::string>{G("甲歌"), G("乙歌")}));
  EXPECT_EQ(picker->CatalogueMode(), kResultAlbum);
  // Returning to 全部专辑 must bring back the same eight songs in the same order, so an album choice
  // leaves nothing behind.
  picker->AlbumListTree->SetFocusedNode(picker->AlbumListTree->GetFirst());
  EXPECT_EQ(GridNames(picker->AllSongLibGrid), all);
}

// For this kind the text box gives way to a list of choices, and the choice alone is the
// condition.
TEST_F(AddSongCatalogueTest, TitleLengthNineAndMoreSearchesWithoutText) {
  // The title has ten characters, so it belongs to the last choice, nine and more.
  AddCatalogueSong(3001, G("一二三四五六七八九十"), G("陈默"), 1);
  auto picker = OpenPicker();
  picker->AllSongKindComboBox->setCurrentIndex(kSearchTitleLength);
  picker->AllSongKindComboBoxChange();
  picker->AllSongContentComboBox->hidePopup();
  EXPECT_TRUE(picker->AllSongContentComboBox->isVisible());
  EXPECT_FALSE(picker->AllSongContentEdit->isVisible());
  ASSERT_EQ(picker->AllSongContentComboBox->count(), 9);
  // No choice yet: nothing happens.
  picker->AllSongSearchButtonClick();
  EXPECT_TRUE(GridIds(picker->AllSongLibGrid).empty());
  Choose(picker->AllSongContentComboBox, QString::fromUtf8("九字及以上"));
  picker->AllSongSearchButtonClick();
  EXPECT_EQ(GridIds(picker->AllSongLibGrid), (std::vector<std::string>{"3001"}));
  // The text box is still empty here. The search must not ask for a condition as it does for the
  // kinds that use the text.
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(picker->FindSongRadioBox->isChecked());
  // The album kinds and subkinds come from the category tables.
  picker->AllSongKindComboBox->setCurrentIndex(kSearchRegion);
  picker->AllSongKindComboBoxChange();
  picker->AllSongContentComboBox->hidePopup();
  // This count and the 50 for the genres follow the category tables, so a change to those tables
  // changes the numbers here.
  EXPECT_EQ(picker->AllSongContentComboBox->count(), 4);
  picker->AllSongKindComboBox->setCurrentIndex(kSearchGenre);
  picker->AllSongKindComboBoxChange();
  picker->AllSongContentComboBox->hidePopup();
  EXPECT_EQ(picker->AllSongContentComboBox->count(), 50);
}

// The two letter rows differ on a repeated click: a singer letter drops its list down again, a
// song-name letter does nothing. Both are proved by leaving a trace that a second search would
// wipe out or overwrite.
TEST_F(AddSongCatalogueTest, TheCurrentLettersAreNotSearchedAgain) {
  auto picker = OpenPicker();
  QLabel* singerL = Letter(picker->AllLetters().Singers, "L");
  picker->AP4LabelClick(singerL);
  picker->AllSingerComboBox->hidePopup();
  EXPECT_EQ(picker->AllLetters().SingerLetter, singerL);
  EXPECT_EQ(singerL->palette().color(QPalette::WindowText), QColor(Qt::red));
  const std::vector<std::string> singers = Items(picker->AllSingerComboBox);
  ASSERT_FALSE(singers.empty());
  // Again: the list only drops down, it is not filled again.
  picker->AllSingerComboBox->addItem(QStringLiteral("marker"));
  picker->AP4LabelClick(singerL);
  EXPECT_TRUE(picker->AllSingerComboBox->view()->isVisible());
  picker->AllSingerComboBox->hidePopup();
  // One more than before is the marker. A refilled list would have lost it.
  EXPECT_EQ(picker->AllSingerComboBox->count(), static_cast<int>(singers.size()) + 1);

  // A song-name letter makes the singer letter a link again.
  QLabel* songG = Letter(picker->AllLetters().SongNames, "G");
  picker->Label25Click(songG);
  // One letter is current across both rows, so choosing a song name's letter clears the singer's
  // and restores its black, underlined look.
  EXPECT_EQ(picker->AllLetters().SingerLetter, nullptr);
  EXPECT_EQ(singerL->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_TRUE(singerL->font().underline());
  EXPECT_EQ(GridIds(picker->AllSongLibGrid).size(), 12u) << "every 歌 of the fixture";
  EXPECT_TRUE(picker->SongNameRadioBox->isChecked());
  // The grid is emptied by hand, so if the click on the current letter searched again, its songs
  // would reappear and fail the check below.
  picker->FillSongGrid(picker->AllSongLibGrid, {});
  picker->Label25Click(songG);
  EXPECT_TRUE(GridIds(picker->AllSongLibGrid).empty()) << "the current song-name letter does nothing";
}

// The refusal gives one message on either tab and leaves the catalogue grid as the last search
// filled it.
TEST_F(AddSongCatalogueTest, AnEmptySearchTextIsRefusedOnBothTabs) {
  auto picker = OpenPicker();
  picker->AllSongContentEdit->setText("x");
  picker->AllSongSearchButtonClick();
  const std::vector<std::string> before = GridIds(picker->AllSongLibGrid);
  struct TCase {
    QLineEdit* Text;
    QRadioButton* Marker;
    std::function<void()> Search;
  };
  const std::vector<TCase> cases = {
      {picker->AllSongContentEdit, picker->FindSongRadioBox, [&] { picker->AllSongSearchButtonClick(); }},
      {picker->MySongContentEdit, picker->MyFindSongRadioBox, [&] { picker->MySongSearchButtonClick(); }},
  };
  for (const TCase& c : cases) {
    // Cleared for each round; otherwise the second tab would find the first tab's message as well.
    Harness.Boxes.clear();
    c.Text->clear();
    c.Search();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"请输入查询条件"}));
    // The search marker is checked even though the search was refused.
    EXPECT_TRUE(c.Marker->isChecked());
  }
  EXPECT_EQ(GridIds(picker->AllSongLibGrid), before);
}

// The first picker creates the lists and writes the file. A second one, opened while the first is
// still there, must find them and add nothing.
TEST_F(AddSongCatalogueTest, AFreshUserGetsTheThreeDefaultListsWrittenOnce) {
  const fs::path file = fs::path(UserFolder()) / kSongStructInfoFileName;
  ASSERT_TRUE(SongListTreeRecords().empty());
  auto picker = OpenPicker(kPickerCollectionTab);
  const TSongListRecords records = SongListTreeRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Id, "-1");
  EXPECT_EQ(records[2].Name, G("小明自定义歌单1"));
  ASSERT_TRUE(fs::exists(file));
  // Kept to compare with the file after the second picker opens; equal bytes show that its content
  // was left as it was.
  const std::string written = ReadWholeFile(file);
  // The tree: the collection and the user's list, each with its headings.
  std::vector<std::string> tree;
  for (TVirtualNode* node = picker->SongSortTree->GetFirst(); node; node = picker->SongSortTree->GetNext(node)) {
    const auto* data = GetNodeData<TPickerListNode>(node);
    // The level is put before the text, so a list reads 1我的音乐收藏 and a heading under it 2按歌手. Three
    // records give two lists in the tree, because the record with id -1 gets no node.
    tree.push_back(std::to_string(data->Level) + GbkToUtf8(data->Text));
  }
  EXPECT_EQ(tree, (std::vector<std::string>{"1我的音乐收藏", "2所有歌曲", "2按歌手", "2按专辑", "1小明自定义歌单1",
                                            "2所有歌曲", "2按歌手", "2按专辑"}));
  EXPECT_EQ(GetNodeData<TPickerListNode>(picker->SongSortTree->FocusedNode())->ListId, "1");
  auto again = OpenPicker(kPickerCollectionTab);
  EXPECT_EQ(SongListTreeRecords().size(), 3u);
  EXPECT_EQ(ReadWholeFile(file), written);
}

// Resizing may add or remove filler rows, but it must not rebuild the song rows. A rebuild would
// lose the selection and leave stale pointers to the nodes.
TEST_F(AddSongCatalogueTest, AResizedGridKeepsItsSongsTheirOrderAndTheSelectionAndFitsOnlyItsFillers) {
  for (int32_t id = 1001; id <= 1006; ++id) {
    TSongData song;
    // The songs are copied from the catalogue into the user's collection, which is what this tab
    // shows.
    ASSERT_GE(SongDataBase->GetSong(id, song, true), 0);
    MySongDataBase->AddSong(song);
  }
  auto picker = OpenPicker(kPickerCollectionTab);
  TVirtualTree* grid = picker->MySongLibGrid;
  const std::vector<std::string> songs = GridIds(grid);
  ASSERT_EQ(songs.size(), 6u);
  // The third song's node, kept by address to recognise it after each resize.
  TVirtualNode* chosen = grid->Model()->Root()->Children[2].get();
  grid->SetSelected(chosen, true);
  // Counts fillers too, unlike GridIds.
  const auto rows = [grid] { return static_cast<int>(grid->Model()->Root()->Children.size()); };
  // The grid has as many rows as fit its height, but at least six. If only two fitted, the row
  // count would still be six, since songs are never dropped to fit.
  const auto fitted = [&] { return rows() == std::max(6, VisibleSongRows(grid->ClientHeight())); };
  // The heights fall and then rise again, so the fitting is tried in both directions on the same
  // grid.
  for (const int height : {420, 300, 60, 500}) {
    grid->resize(grid->width(), height);
    // Polled with a wait, so the check also holds when the rows are fitted only after resize has
    // returned.
    EXPECT_TRUE(test::WaitUntil(fitted)) << height << ": " << rows() << " rows";
    EXPECT_EQ(GridIds(grid), songs) << height;
    const auto& children = grid->Model()->Root()->Children;
    for (int row = 0; row < rows(); ++row) {
      const auto* song = GetNodeData<TSongInfo>(children[static_cast<size_t>(row)].get());
      ASSERT_NE(song, nullptr);
      // Rows 0 to 5 must carry an Id and the rows from 6 on none, which also catches a filler
      // slipped in between the songs.
      EXPECT_EQ(song->Id.empty(), row >= 6) << height << ": the fillers stay below the songs";
    }
    // Compares addresses, so an equal song in a newly made node would not pass.
    EXPECT_EQ(children[2].get(), chosen) << height;
    EXPECT_TRUE(grid->Selected(chosen)) << height;
  }
}

// The same headings are opened under a custom list and under the whole collection, to show that
// each counts its own songs.
TEST_F(AddSongCatalogueTest, UnderACustomListTheHeadingsShowOnlyThatListsSongs) {
  for (int32_t id = 1001; id <= 1006; ++id) {
    TSongData song;
    ASSERT_GE(SongDataBase->GetSong(id, song, true), 0);
    MySongDataBase->AddSong(song);
  }
  for (const TSongListRecord& record : TSongListRecords{
           {"-1", G("Yoxa音乐搜索"), ""}, {"1", G("我的音乐收藏"), ""}, {"2", G("清晨"), "1001,1005,1999"}}) {
    // The lists are stored before the picker opens, so it works with these instead of making the
    // default ones. Song 1999 of the last list is not in the collection and must not be shown.
    SongStructInfoManager->AddInfo(nullptr,
                                   TCommonInfo{"0", record.Id, {{"Name", record.Name}, {"SongList", record.SongList}}});
  }
  auto picker = OpenPicker(kPickerCollectionTab);
  EXPECT_EQ(GridIds(picker->MySongLibGrid).size(), 6u) << "the whole collection";
  const auto& lists = picker->SongSortTree->Model()->Root()->Children;
  // Again the record with id -1 has no node, so 清晨 is the second root.
  ASSERT_EQ(lists.size(), 2u);
  TVirtualNode* list = lists[1].get();
  EXPECT_EQ(GetNodeData<TPickerListNode>(list)->Text, G("清晨"));
  // Index 1 is 按歌手, which follows 所有歌曲.
  TVirtualNode* bySinger = list->Children[1].get();
  // The singers are read after the heading has the focus. The list's songs 1001 and 1005 are both
  // by 陈默, so 林夕雨 must be missing although the collection has songs of hers.
  picker->SongSortTree->SetFocusedNode(bySinger);
  ASSERT_EQ(bySinger->Children.size(), 1u) << "only the singer of the list's songs";
  EXPECT_EQ(GetNodeData<TPickerListNode>(bySinger->Children[0].get())->Text, G("陈默"));
  picker->SongSortTree->SetFocusedNode(bySinger->Children[0].get());
  EXPECT_EQ(GridIds(picker->MySongLibGrid), (std::vector<std::string>{"1001", "1005"}));
  // The collection's own heading lists both singers, and a singer every song of his.
  TVirtualNode* collectionBySinger = picker->SongSortTree->GetFirst()->Children[1].get();
  picker->SongSortTree->SetFocusedNode(collectionBySinger);
  ASSERT_EQ(collectionBySinger->Children.size(), 2u);
  picker->SongSortTree->SetFocusedNode(collectionBySinger->Children[0].get());
  // Song 1003 is the difference from the custom list: it is in the collection but not in 清晨.
  EXPECT_EQ(GridIds(picker->MySongLibGrid), (std::vector<std::string>{"1001", "1003", "1005"}));

  // Tab 1's letters: the singers of the collection, a chosen one by part of his name.
  picker->Label55Click(Letter(picker->MyLetters().Singers, "C"));
  picker->MySingerComboBox->hidePopup();
  EXPECT_EQ(Items(picker->MySingerComboBox), (std::vector<std::string>{"陈默"}));
  picker->MySingerComboBox->setCurrentIndex(0);
  picker->MySingerComboBoxChange();
  EXPECT_EQ(GridIds(picker->MySongLibGrid).size(), 3u);
  picker->MySongContentEdit->setText(QString::fromUtf8("1004"));
  picker->MySongSearchButtonClick();
  // Song 1004 is not by 陈默, so the text search is not narrowed by the singer chosen just before.
  EXPECT_EQ(GridIds(picker->MySongLibGrid), (std::vector<std::string>{"1004"}));
}

// The rule is tested without a picker. 陈默 stands in the input twice and comes out once, "chloe "
// loses its trailing space, and the key c matches names starting with either C or c.
TEST(AddSongRules, TheCollectionsSingersOfALetterPutPinyinInitialsFirst) {
  const std::vector<std::string> singers = {G("陈默"), "Chen Band", G("陈默"), G("林夕雨"), "chloe ", "Amy", "7 Days"};
  struct TCase {
    char Key;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {'c', {G("陈默"), "Chen Band", "chloe"}},
      {'l', {G("林夕雨")}},
      {'1', {"Amy", "Chen Band", "chloe"}},
      {'0', {"7 Days"}},
      {'z', {}},
  };
  // Key 1 gathers the names that begin with a Latin letter, in order: Amy comes out first though
  // she is near the end of the input. Key 0 takes the name starting with a digit, and a letter
  // without singers gives an empty list.
  for (const TCase& c : cases) EXPECT_EQ(CollectionSingerNames(singers, c.Key), c.Names) << c.Key;
}

}  // namespace
}  // namespace yoxa
