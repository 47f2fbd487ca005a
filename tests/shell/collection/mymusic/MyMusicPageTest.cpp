// The my-music page offscreen against the stand-in: the tree after a login,
// own programs, navigation, custom lists and the collection's views.
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>

#include "platform/FileUtils.h"
#include "service/stores/SongListFile.h"
#include "shell/controls/SongGrid.h"
#include "tests/shell/TreeBackTestSupport.h"
#include "tests/shell/collection/mymusic/MyMusicTestSupport.h"

namespace yoxa::mymusictest {
namespace {

namespace fs = std::filesystem;

// The own programs are fetched in the background after a login, so the test looks at the page
// first while they are loading and then once ProgramsLoaded is set. Fetches are counted by the
// requests sent: a repeated LoggedIn leaves the count at one, and only a logout followed by a
// login raises it to two.
TEST_F(TMyMusicTest, ALoginBuildsTheTreeAndFetchesTheOwnProgramsOncePerLogin) {
  TMyMusicForm& page = MakePage();
  page.show();
  page.LoggedIn();
  EXPECT_TRUE(page.LoadingPrograms);
  // This selection has to come before the wait below, since the wait panel is only up while the
  // programs are loading.
  Select(Node("-1", kOwnProgramsNode));
  EXPECT_TRUE(page.WaitPanel->isVisible()) << "the wait panel covers the right side while they load";
  EXPECT_FALSE(page.FramePanel->isVisible());
  ASSERT_TRUE(test::WaitUntil([&] { return page.ProgramsLoaded; }));
  EXPECT_FALSE(page.WaitPanel->isVisible());
  EXPECT_EQ(ChildNames(Node("-1", kOwnProgramsNode)), (std::vector<std::string>{"清晨音乐", "混合节目"}));
  // The three roots are the own programs, the favourites and the custom lists. The other fixed
  // nodes hang below the favourites.
  EXPECT_EQ(page.SongSortTree->RootNodeCount(), 3);
  EXPECT_EQ(ChildNames(Node("-2", kFavoritesNode)), (std::vector<std::string>{"电台", "节目", "歌曲"}));

  page.LoggedIn();
  EXPECT_FALSE(page.LoadingPrograms) << "a second call in the same login does nothing";
  EXPECT_EQ(Sent(CommPath::GetMyPrograms), 1u);

  page.LoggedOut();
  // The second login starts on newly created local stores.
  ASSERT_TRUE(CreateLocalStores());
  page.LoggedIn();
  ASSERT_TRUE(test::WaitUntil([&] { return page.ProgramsLoaded; }));
  EXPECT_EQ(Sent(CommPath::GetMyPrograms), 2u);
}

TEST_F(TMyMusicTest, TheTreeStandsOnTheTreesPictureBelowItsHeadBox) {
  // Declared before the page, so the banded picture is there while the page is built and stays
  // until the check has ended.
  const test::TBandedTreeBack back;
  TMyMusicForm& page = LoggedInPage();
  test::ExpectTreeBackgroundFollowsThePage(page, *page.SongSortTree, *page.TreeHeadPaintBox);
}

TEST_F(TMyMusicTest, AnOwnProgramShowsItsDetailsAndThePendingChange) {
  // Songs for an own program are added with false, those for the collection's views with true. The
  // program lists a third song, 1005, which is left out on purpose.
  AddCatalogueSong(false, 1001, "晨光", "林夕雨", "四季");
  AddCatalogueSong(false, 1003, "夜航", "陈默", "远方");
  TMyMusicForm& page = LoggedInPage();
  {
    // The store is shared, so the record is edited under its lock. The inner block ends before the
    // refresh, which therefore runs with this guard released.
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    TCommonInfoNode* record = nullptr;
    // The store's key is longer than the tree's id: the record ending in 2001 is the node "2001".
    ASSERT_TRUE(SessionOwnPrograms(Session())->FindById("UId10001ProgramInfoList2001", record));
    record->SetAttr("Flag", "2");
    record->SetAttr("NewName", G("新名字"));
    record->SetAttr("NewKeyword", "a||b||");
    record->SetAttr("PlaceChange", "-1200");
    record->SetAttr("SongListTimestamp", "20260102030405");
  }
  // The record was changed directly in the store, so the tree shows the new name only after a
  // refresh. The node is looked up after that, not before.
  page.RefreshMyPrograms();
  TVirtualNode* program = Node("2001", kOwnProgramsNode);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GbkToUtf8(page.Info(program)->Name), "新名字") << "Flag 2 shows the New values";
  Select(program);
  EXPECT_EQ(page.DistributPageControl->currentWidget(), page.SongListTabSheet);
  EXPECT_TRUE(page.ProgramDetailPanel->isVisible());
  EXPECT_EQ(page.edtProgrammerID->text(), "2001");
  EXPECT_EQ(page.ProgramNameEdit->text(), QString::fromUtf8("新名字"));
  EXPECT_EQ(page.KeywordEdits[0]->text(), "a");
  EXPECT_EQ(page.KeywordEdits[2]->text(), "b");
  EXPECT_EQ(page.PlaceChgLabel->text(), QString::fromUtf8("总排名下降 999+ 位"));
  EXPECT_EQ(page.UpdateTimeLabel->text(), "2026-01-02 03:04:05");
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"1001", "1003"})) << "1005 is not in the catalogue";
  // The guide bar runs from the page title down to the chosen node and uses the pending name, as
  // the tree does.
  EXPECT_EQ(PageHost.GuideBar, (std::vector<std::string>{G("我的音乐"), G("我的节目"), G("新名字")}));

  // The editor page is not part of this program: the call is only logged.
  page.ProgramEditButtonClick();
  page.PlayItemClick();
  // One entry means that the edit button started no playback of its own.
  ASSERT_EQ(Harness.Player.Played.size(), 1u);
  EXPECT_EQ(Harness.Player.Played[0].Kind, 1);
  EXPECT_EQ(Harness.Player.Played[0].Argument, "2001");
}

// Keeps the ids it is asked to show, so a test can see both which program was opened and how
// often.
class TRecordingEditor final : public IProgramEditorPage {
 public:
  void ShowProgramInEditor(const std::string& programId) override { Shown.push_back(programId); }
  std::vector<std::string> Shown;
};

TEST_F(TMyMusicTest, TheEditButtonOpensTheProgramInTheEditorPage) {
  TRecordingEditor editor;
  // The entry refers to the editor and is declared after it, so it is destroyed first, while the
  // editor still exists. It is in place before the page is made.
  TPageDirectoryEntry entry(&Harness.Directory, editor);
  TMyMusicForm& page = LoggedInPage();
  Select(Node("2003", kOwnProgramsNode));
  page.ProgramEditButtonClick();
  EXPECT_EQ(editor.Shown, (std::vector<std::string>{"2003"}));
}

// Says that its songs are loaded and ignores a request to load them, so the page sees exactly the
// rows a test put into Songs.
class TRecordingUploads final : public IUploadPage {
 public:
  std::vector<TSongInfo> UploadedSongs() const override { return Songs; }
  void LoadUploadedSongs() override {}
  bool UploadedSongsLoaded() const override { return true; }
  std::vector<TSongInfo> Songs;
};

TEST_F(TMyMusicTest, AnUploadedSongOfAnOwnProgramIsTheUploadPagesRow) {
  AddCatalogueSong(false, 1001, "晨光", "林夕雨", "四季");
  TRecordingUploads uploads;
  TSongInfo song;
  song.Id = "20260101000001";
  song.Name = G("我的歌");
  uploads.Songs.push_back(song);
  TPageDirectoryEntry entry(&Harness.Directory, uploads);
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* program = Node("2001", kOwnProgramsNode);
  // The list is set on the node before it is selected, because the grid is filled on selection. It
  // mixes one id the upload page knows, one catalogue song and one id that nobody knows.
  page.Info(program)->SongList = "20260101000001,1001,20260101000009";
  Select(program);
  // The rows keep the order of the list, whichever of the two sources a song comes from.
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"20260101000001", "1001"}))
      << "an uploaded song the upload page does not show adds no row";
  EXPECT_EQ(GbkToUtf8(page.MySongLibGrid->Songs()[0]->Name), "我的歌");
}

TEST_F(TMyMusicTest, ColumnSixOfAFavouriteProgramsSongAddsItToTheCollection) {
  AddCatalogueSong(false, 1101, "晨曦", "林夕雨", "短歌");
  // The first file places the favourite program in the tree, the second holds its song. Both are
  // written before the page logs in and builds the tree from them.
  WriteStore(File("FPL.dat"), {{"0", "p", {}}, {"p", "p2101", {{"Name", "m"}}}});
  WriteStore(File("FPD.dat"),
             {{"0", "p2101", {{"Name", "m"}}}, {"p2101", "s1101", {{"SongName", "x"}, {"PlayTime", "2"}}}});
  TMyMusicForm& page = LoggedInPage();
  Select(Node("p2101", kFavoriteProgramsNode));
  ASSERT_EQ(SongIds(page.ProgramSongGrid).size(), 1u);
  // Checked before the click, so that the same check afterwards proves the click added the song.
  EXPECT_FALSE(IsSongInMyMusic("1101"));
  const std::vector<int> widths = page.ProgramSongGrid->ColumnWidths();
  int left = 0;
  // The widths of the columns in front add up to the left edge of the icon column.
  for (int column = 0; column < kCollectionColumn; ++column) left += widths[static_cast<size_t>(column)];
  // Nine pixels into the column and into the first row. The header's offset is taken off because
  // the widths count from the start of the row, while the click is given in visible coordinates.
  page.ProgramSongGrid->ClickAt(QPoint(left + 9 - page.ProgramSongGrid->header()->offset(), 9));
  EXPECT_TRUE(IsSongInMyMusic("1101"));
}

TEST_F(TMyMusicTest, BackAndForwardReplayOnlyNodesThatStillExist) {
  TMyMusicForm& page = LoggedInPage();
  Select(Node("-5", kCustomListsNode));
  const int32_t recorded = PageHost.Queue.Count();
  EXPECT_GE(recorded, 1);
  page.NewGroupMenuItemClick();
  TVirtualNode* list = Node("2", kCustomListsNode);
  ASSERT_NE(list, nullptr);
  // The key is a copy of the node's values and not a pointer, so it can still be replayed after
  // the node has been deleted.
  const TNodeKey key = KeyOf(*page.Info(list));
  TStepValues values = StepDataOf(key);
  // A step begins with the address of the page it belongs to, as the host's history holds it.
  values.insert(values.begin(), QVariant::fromValue(reinterpret_cast<qintptr>(&page)));

  Select(Node("-1", kOwnProgramsNode));
  const int32_t before = PageHost.Queue.Count();
  // With 0 as second argument the step is a replay: the focus moves but the history stays as long
  // as it was. With 1, further down, the same move is recorded as a new step.
  page.GoToStep(values, 0);
  EXPECT_EQ(page.SongSortTree->FocusedNode(), list);
  EXPECT_EQ(PageHost.Queue.Count(), before) << "a replay records no step";
  page.GoToStep(values, 1);
  EXPECT_EQ(PageHost.Queue.Count(), before + 1);

  Harness.BoxAnswer = 6;
  // The step above left the list focused, so this deletes the list the key names. The answer set
  // before it lets the deletion go through.
  page.DeleteGroupMenuItemClick();
  Select(Node("-1", kOwnProgramsNode));
  page.GoToStep(values, 0);
  EXPECT_EQ(page.Info(page.SongSortTree->FocusedNode())->Id, "-1") << "the list has gone: nothing happens";
}

// Three records are stored, but the one without a name gets no node. It still takes up its id, so
// a new id has to be checked against the stored records and not just against the tree.
TEST_F(TMyMusicTest, NewListsGetAFreeIdAndTheNextNumberFromAnyListNode) {
  // A list the new-song-list dialog made: its id follows the tree's last list.
  WriteStore(File("SongStructInfo.xml"),
             {{"0", "2", {{"Name", G("测试自定义歌单1")}, {"SongList", ""}}},
              {"0", "4", {{"Name", G("测试自定义歌单7")}, {"SongList", ""}}},
              {"0", "5", {{"Name", ""}, {"SongList", "1001"}}}},
             false);
  // The stores are created again so that they take in the file written above.
  ASSERT_TRUE(CreateLocalStores());
  TMyMusicForm& page = LoggedInPage();
  EXPECT_EQ(ChildNames(Node("-5", kCustomListsNode)), (std::vector<std::string>{"测试自定义歌单1", "测试自定义歌单7"}));
  // Asked from a view node of a list: the new list still goes under "-5".
  Select(page.FindNode([](const THisInfo& info) { return info.Id == "4" && info.Level == 3; }));
  page.NewGroupMenuItemClick();
  // The last list in the tree is 4, the next id 5 is taken, and so the new one is 6. The gap at 3
  // is not filled.
  TVirtualNode* made = Node("6", kCustomListsNode);
  ASSERT_NE(made, nullptr) << "5 is taken by a record without a name";
  EXPECT_EQ(made->Parent, Node("-5", kCustomListsNode));
  // The number in the name is counted apart from the id: the list named with 7 is followed by 8.
  EXPECT_EQ(GbkToUtf8(page.Info(made)->Name), "测试自定义歌单8");
  EXPECT_EQ(ChildNames(made), (std::vector<std::string>{"所有歌曲", "按歌手", "按专辑"}));
  EXPECT_EQ(RecordIds(File("SongStructInfo.xml")).size(), 0u) << "the file is plain, not scrambled";
  TCommonInfoNodeManager stored;
  // Read back from disk into a separate manager, so this checks what was saved and not what the
  // page holds in memory.
  ASSERT_TRUE(stored.LoadFromFile(File("SongStructInfo.xml"), false));
  TCommonInfoNode* record = nullptr;
  ASSERT_TRUE(stored.FindById("5", record));
  EXPECT_EQ(record->GetAttr("SongList"), "1001") << "the other list is untouched";
  ASSERT_TRUE(stored.FindById("6", record));

  // Renaming to a blank name keeps the name.
  Select(made);
  page.SongSortTreeNewText(made, "   ");
  EXPECT_EQ(GbkToUtf8(page.Info(made)->Name), "测试自定义歌单8");
  page.SongSortTreeNewText(made, G("晚上"));
  EXPECT_EQ(GbkToUtf8(page.Info(made)->Name), "晚上");
  ASSERT_TRUE(stored.LoadFromFile(File("SongStructInfo.xml"), false));
  // The record is looked up again after the reload, as the pointer from before belongs to the
  // earlier contents.
  ASSERT_TRUE(stored.FindById("6", record));
  EXPECT_EQ(GbkToUtf8(record->GetAttr("Name")), "晚上");
}

// Song 12 is twice in the list, 14 has no singer, and 15 is in the collection but not in the list.
// Each of them checks a different rule below.
TEST_F(TMyMusicTest, ViewsOfAListAndOfTheCollection) {
  AddCatalogueSong(true, 11, "b1", "B", "X");
  AddCatalogueSong(true, 12, "a1", "A", "Y");
  AddCatalogueSong(true, 13, "b2", "B", "X");
  AddCatalogueSong(true, 14, "n1", "", "Z");
  AddCatalogueSong(true, 15, "other", "C", "Z");
  WriteStore(File("SongStructInfo.xml"), {{"0", "3", {{"Name", "L"}, {"SongList", "11,12,13,14,12"}}}}, false);
  ASSERT_TRUE(CreateLocalStores());
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* list = Node("3", kCustomListsNode);
  ASSERT_NE(list, nullptr);

  TVirtualNode* bySinger = list->Children[1].get();
  Select(bySinger);
  // The groups come from this list's songs alone: B, A, B and an empty singer give A and B. Singer
  // C belongs to song 15 and must not appear.
  EXPECT_EQ(ChildNames(bySinger), (std::vector<std::string>{"A", "B"}));
  // The second group is B, which leaves songs 11 and 13 of the list.
  Select(bySinger->Children[1].get());
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"11", "13"}));

  Select(Node("-6", kCollectionNode));
  EXPECT_TRUE(SongIds(page.MySongLibGrid).empty()) << "the collection's branch itself shows no songs";
  Select(Node("-6", kCollectionNode)->Children[0].get());
  EXPECT_EQ(SongIds(page.MySongLibGrid).size(), 5u);

  // A song twice in a list loses its first occurrence.
  Select(list->Children[0].get());
  // A view is selected, yet the current list is the one above it. Removing a song relies on this
  // id to find the list to change.
  EXPECT_EQ(page.CurrentListId, "3");
  TVirtualNode* row = nullptr;
  for (auto& child : page.MySongLibGrid->Model()->Root()->Children) {
    // The loop doesn't stop at a match, so with several rows for song 12 the last one is focused.
    // The first 12 in the list is the one that goes all the same.
    if (GetNodeData<TSongInfo>(child.get())->Id == "12") row = child.get();
  }
  ASSERT_NE(row, nullptr);
  page.MySongLibGrid->SetFocusedNode(row);
  page.RemoveFocusedFromList();
  ASSERT_FALSE(Harness.Boxes.empty());
  EXPECT_EQ(Harness.Boxes.back().Caption, "移去确认");
  EXPECT_EQ(page.Info(list)->SongList, "11,13,14,12");
  // The views carry the song list as well, so a removal has to update them along with the list
  // node.
  EXPECT_EQ(page.Info(list->Children[0].get())->SongList, "11,13,14,12");
  TCommonInfoNodeManager stored;
  ASSERT_TRUE(stored.LoadFromFile(File("SongStructInfo.xml"), false));
  TCommonInfoNode* record = nullptr;
  ASSERT_TRUE(stored.FindById("3", record));
  EXPECT_EQ(record->GetAttr("SongList"), "11,13,14,12");
}

TEST_F(TMyMusicTest, TheCollectionsViewsShowItsSongsInTheGridsSortOrderAndTheirGroupsOnce) {
  // The singers, names and albums repeat in different combinations, so that each sort order can be
  // told from the others and from the stored order.
  AddCatalogueSong(true, 21, "b", "B", "Y");
  AddCatalogueSong(true, 22, "a", "B", "X");
  AddCatalogueSong(true, 23, "a", "A", "Y");
  AddCatalogueSong(true, 24, "c", "", "X");
  AddCatalogueSong(true, 25, "a", "B", "Y");  // singer and name as 22's: after it, as stored
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* collection = Node("-6", kCollectionNode);
  ASSERT_NE(collection, nullptr);
  ASSERT_EQ(collection->Children.size(), 3u);

  TVirtualNode* bySinger = collection->Children[1].get();
  Select(bySinger);
  // Sorted by singer, then name, then stored order: 24 has no singer, 23 is A, and under B the two
  // songs named "a" come before 21.
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"24", "23", "22", "25", "21"}));
  EXPECT_EQ(ChildNames(bySinger), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(page.MySongLibGrid->SortTag(kSingerColumn), 1) << "the next header click sorts descending";
  page.MySongLibGrid->SortByHeaderClick(kSingerColumn);
  // This is not the ascending order read backwards: 22 and 25 are equal in singer and name, and
  // keep their stored order in both directions.
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"21", "22", "25", "23", "24"}));

  TVirtualNode* byAlbum = collection->Children[2].get();
  Select(byAlbum);
  // Within an album the stored order decides, not the name: 21 named "b" stays ahead of 23 named
  // "a".
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"22", "24", "21", "23", "25"}));
  EXPECT_EQ(ChildNames(byAlbum), (std::vector<std::string>{"X", "Y"}));

  Select(collection->Children[0].get());
  // Three songs are named "a" and stay as stored: 22, 23, 25. Then come "b" and "c".
  EXPECT_EQ(SongIds(page.MySongLibGrid), (std::vector<std::string>{"22", "23", "25", "21", "24"}));
  const auto& rows = page.MySongLibGrid->Model()->Root()->Children;
  for (size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(TSongGrid::IsSongNode(rows[row].get()), row < 5) << "fillers below the songs: row " << row;
  }
}

// The branch nodes hold no songs: what the node chosen before showed must not
// stay under them, least of all with the delete icons of the lists' branch.
TEST_F(TMyMusicTest, TheBranchesOfTheOwnProgramsAndOfTheListsShowNoSongsOfAnotherNode) {
  AddCatalogueSong(false, 1001, "晨光", "林夕雨", "四季");
  AddCatalogueSong(false, 1003, "夜航", "陈默", "远方");
  // The same song is added for the collection too, because the list's view below and the own
  // program draw on different stores.
  AddCatalogueSong(true, 1001, "晨光", "林夕雨", "四季");
  WriteStore(File("SongStructInfo.xml"), {{"0", "3", {{"Name", "L"}, {"SongList", "1001"}}}}, false);
  ASSERT_TRUE(CreateLocalStores());
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* list = Node("3", kCustomListsNode);
  ASSERT_NE(list, nullptr);
  Select(list->Children[0].get());
  // From here on "3" is the page's current list. If it outlived the change to the branch, the
  // delete at the end of the test would cut into this list.
  EXPECT_EQ(page.CurrentListId, "3");
  TVirtualNode* program = Node("2001", kOwnProgramsNode);
  ASSERT_NE(program, nullptr);
  Select(program);
  ASSERT_FALSE(SongIds(page.MySongLibGrid).empty()) << "the own program shows its songs";

  for (const char* branch : {"-5", "-1"}) {
    const uint8_t nodeType = std::string(branch) == "-5" ? kCustomListsNode : kOwnProgramsNode;
    // The program is selected again before each branch, so the grid has songs to lose each time.
    Select(program);
    Select(Node(branch, nodeType));
    EXPECT_TRUE(SongIds(page.MySongLibGrid).empty()) << branch;
    EXPECT_GT(page.MySongLibGrid->TotalCount(), 0) << "filled up with filler rows";
  }
  // Under the lists' branch a delete reaches no list.
  Select(program);
  Select(Node("-5", kCustomListsNode));
  // The first row is a filler by now, and the delete is called with that row focused. Neither the
  // node's song list nor the saved file may change.
  page.MySongLibGrid->SetFocusedNode(page.MySongLibGrid->GetFirst());
  page.RemoveFocusedFromList();
  EXPECT_EQ(page.Info(list)->SongList, "1001");
  TCommonInfoNodeManager stored;
  ASSERT_TRUE(stored.LoadFromFile(File("SongStructInfo.xml"), false));
  TCommonInfoNode* record = nullptr;
  ASSERT_TRUE(stored.FindById("3", record));
  EXPECT_EQ(record->GetAttr("SongList"), "1001");
}

TEST_F(TMyMusicTest, AListThatCannotBeSavedIsToldInTheMessageBox) {
  TMyMusicForm& page = LoggedInPage();
  // The page is already logged in when the path is blocked, so it is the saving that fails. The
  // folder has a folder inside it and can't simply be replaced by a file.
  fs::create_directories(File("SongStructInfo.xml") + "/blocked");  // a folder where the file goes
  Select(Node("-5", kCustomListsNode));
  // Only messages from the new list's own save are to be counted.
  Harness.Boxes.clear();
  page.NewGroupMenuItemClick();
  ASSERT_EQ(Harness.Boxes.size(), 1u);
  EXPECT_NE(Harness.Boxes[0].Text.find("歌单保存失败"), std::string::npos) << Harness.Boxes[0].Text;
}

TEST_F(TMyMusicTest, ExportingAGridAddsTheExtensionOnce) {
  AddCatalogueSong(true, 11, "b1", "B", "X");
  AddCatalogueSong(true, 12, "a1", "A", "Y");
  std::string chosen;
  // The dialog is replaced by a function that returns the variable by reference to it, so each
  // round below sets its own name before exporting.
  Settings.Dialogs.ChooseFile = [&](const QString&, bool save, const QString&) {
    EXPECT_TRUE(save);
    return chosen;
  };
  TMyMusicForm& page = LoggedInPage();
  Select(Node("-6", kCollectionNode));
  // The collection's branch shows no songs, so the export ends with a message. Filler rows don't
  // count as songs here.
  page.ExportGridAsSongList(page.MySongLibGrid);
  ASSERT_EQ(Harness.Boxes.size(), 1u);
  EXPECT_EQ(Harness.Boxes[0].Text, "我的歌曲库为空，不需要导出");
  Select(Node("-6", kCollectionNode)->Children[0].get());
  for (const auto& [name, written] :
       std::vector<std::pair<std::string, std::string>>{{"mylist", "mylist.slist"}, {"MyList.SLIST", "MyList.SLIST"}}) {
    chosen = (Harness.Temp.Path() / name).string();
    page.ExportGridAsSongList(page.MySongLibGrid);
    std::string ids;
    ASSERT_TRUE(ReadSongListFile((Harness.Temp.Path() / written).string(), ids)) << written;
    // The file follows the rows on screen, so "a1" with id 12 comes before "b1" with id 11,
    // although 11 was added first.
    EXPECT_EQ(ids, "12,11") << "in row order, sorted by name";
  }
}

}  // namespace
}  // namespace yoxa::mymusictest
