// The song picker offscreen against the stand-in: the program list it hands
// back, the history of the programs' lists (request 122 and the downloads)
// and the recent songs.
#include <QApplication>
#include <QHelpEvent>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "platform/FileUtils.h"
#include "service/stores/SongListFile.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VirtualTree.h"
#include "tests/TestSupport.h"
#include "tests/shell/authoring/programedit/ProgramEditTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

// Drives the song picker by tab changes, mouse presses and button handlers, then checks what that
// leaves behind: requests sent, message boxes, files in the user's folder, tree rows and the
// program list. OpenPicker builds the form, and GridIds and Versions read its trees back. Message
// boxes are answered from one number in the harness, so a test sets Answer before the step that
// raises the box. Local list files are likewise removed or spoiled before the history tab is
// shown.
class AddSongFormTest : public test::TProgramEditTest {
 protected:
  // StartTab and the list are set before PrepareTabs, so both are known when the tabs are
  // prepared. The form has no parent, which leaves the returned pointer as its owner.
  std::unique_ptr<TAddSongForm> OpenPicker(int startTab, const std::string& list = "1001,1002") {
    auto picker = std::make_unique<TAddSongForm>(Harness.Services, nullptr);
    picker->StartTab = startTab;
    picker->SetProgramList(list, SongListCount(list));
    picker->PrepareTabs();
    picker->show();
    return picker;
  }
  // Walks the rows from top to bottom and leaves out those without a song id, so the result can be
  // shorter than the grid's RootNodeCount.
  std::vector<std::string> GridIds(TVirtualTree* grid) {
    std::vector<std::string> ids;
    for (TVirtualNode* node = grid->GetFirst(); node != nullptr; node = grid->GetNext(node)) {
      if (const auto* song = GetNodeData<TSongInfo>(node); song && !song->Id.empty()) ids.push_back(song->Id);
    }
    return ids;
  }
  // Collects the level 2 nodes, which carry a program id and a stamp. The pointers lead into the
  // tree's node data and must not be used once the picker is gone.
  std::vector<const THistoryNode*> Versions(TAddSongForm& picker) {
    std::vector<const THistoryNode*> versions;
    for (TVirtualNode* node = picker.HisTree->GetFirst(); node; node = picker.HisTree->GetNext(node)) {
      if (const auto* data = GetNodeData<THistoryNode>(node); data && data->Level == 2) versions.push_back(data);
    }
    return versions;
  }
  int& Answer = Harness.BoxAnswer;
};

TEST_F(AddSongFormTest, TabZeroAsksNothingAndTheHistoryTabAsksOnceAndFetches) {
  // The login wrote the current versions; the service names them again.
  auto picker = OpenPicker(kPickerAllSongsTab);
  EXPECT_TRUE(Sent(CommPath::GetProgramSongListFiles).empty());
  // One program's list goes missing after the picker is open, so the offer of 1 below shows that
  // the files are looked at when the tab is reached.
  fs::remove(UserFolder() + "2001@s1.slist");
  picker->MainSongPageControl->setCurrentIndex(kPickerHistoryTab);
  ASSERT_EQ(Sent(CommPath::GetProgramSongListFiles).size(), 1u);
  EXPECT_EQ(LastSent(CommPath::GetProgramSongListFiles).Param("pil"), "2001,2003");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "您有1条未下载的历史节目歌单，是否立即下载？");
  std::string ids;
  ASSERT_TRUE(ReadSongListFile(UserFolder() + "2001@s1.slist", ids));
  EXPECT_EQ(ids, "1001,1002,1003,1004,1005");
  EXPECT_EQ(picker->WaitingCounts(), (std::array<int, 2>{0, 0}));
  // Tab 3 has nothing left to offer.
  picker->MainSongPageControl->setCurrentIndex(kPickerRecentTab);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(GridIds(picker->RecentSongTree).size(), 10u);
  // The request is made once per run of the client.
  auto second = OpenPicker(kPickerHistoryTab);
  // The total still holds the first picker's request, so 1 means that the second form sent none.
  EXPECT_EQ(Sent(CommPath::GetProgramSongListFiles).size(), 1u);
}

TEST_F(AddSongFormTest, CancelOnTabTwoLeavesTheOfferForTabThree) {
  fs::remove(UserFolder() + "2001@s1.slist");
  // Cancel; it has to be set before the tab change, because the box is answered inside
  // setCurrentIndex.
  Answer = 2;
  auto picker = OpenPicker(kPickerAllSongsTab);
  picker->MainSongPageControl->setCurrentIndex(kPickerHistoryTab);
  EXPECT_EQ(Messages().size(), 1u);
  // The first count belongs to the history tab and is used up by its offer; the second belongs to
  // the recent tab and still holds the 1 list that was declined.
  EXPECT_EQ(picker->WaitingCounts(), (std::array<int, 2>{0, 1}));
  picker->MainSongPageControl->setCurrentIndex(kPickerRecentTab);
  EXPECT_EQ(Messages().size(), 2u);
  picker->MainSongPageControl->setCurrentIndex(kPickerHistoryTab);
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(AddSongFormTest, NamesOfOtherProgramsOrWithPathsAreSkipped) {
  const fs::path outside = Harness.AppFolder() / "Data/outside.slist";
  ASSERT_TRUE(WriteSongListFile(outside.string(), "1001"));
  // Scripted before the picker opens, because opening on the history tab sends the request. The
  // first entry is the base address, the others are file names: a program outside the 2001 and
  // 2003 asked for, two names with a path, a bare ".." and one acceptable name.
  Script(CommPath::GetProgramSongListFiles,
         {test::PageStandin().BaseUrl(standin::kUserFilesModule) + "/slist/", "2002@s1.slist",
          "2001@../../outside.slist", "2001@a/b.slist", "..", "2003@20061203101010.slist"});
  auto picker = OpenPicker(kPickerHistoryTab);
  std::vector<std::string> stamps;
  for (const THistoryNode* version : Versions(*picker)) stamps.push_back(version->ProgramId + "@" + version->Stamp);
  // 2003's version named by the service and the local copies of both programs' current lists.
  EXPECT_EQ(stamps, (std::vector<std::string>{"2001@s1", "2003@s1", "2003@20061203101010"}));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(UserFolder() + "2002@s1.slist"));
  // The last two digits of the year, the month and the day are kept and the time is dropped: 2006
  // 12 03 10 10 10 gives 06, 12 and 03.
  EXPECT_EQ(GbkToUtf8(HistoryStampText("20061203101010")), "06年12月03日");
}

TEST_F(AddSongFormTest, CorruptLocalFileIsDeletedAndShowsAsNotDownloaded) {
  ASSERT_TRUE((WriteFileAtomically(UserFolder() + "2001@s1.slist", "YOXA01 broken"), true));
  auto picker = OpenPicker(kPickerAllSongsTab);
  // Declining matters here: an accepted download would write the file again and hide the deletion.
  Answer = 2;
  picker->MainSongPageControl->setCurrentIndex(kPickerHistoryTab);
  EXPECT_FALSE(fs::exists(UserFolder() + "2001@s1.slist"));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "您有1条未下载的历史节目歌单，是否立即下载？");
}

TEST_F(AddSongFormTest, ListOperationsAndTheListHandedBack) {
  auto picker = OpenPicker(kPickerCollectionTab, "");
  picker->MainSongPageControl->setCurrentIndex(kPickerRecentTab);
  // With an empty grid the comparison below would hold for "" on both sides, so songs are required
  // first.
  ASSERT_GE(GridIds(picker->RecentSongTree).size(), 5u);
  picker->spSkinSpeedButton1Click();
  EXPECT_EQ(picker->ProgramList().Current(), JoinSongIds(GridIds(picker->RecentSongTree)));
  // One step back undoes the whole batch of added songs; the next finds nothing left to undo and
  // says so.
  picker->BackButtonClick();
  EXPECT_EQ(picker->ProgramList().Current(), "");
  picker->BackButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "您所有操作已经取消");
}

TEST_F(AddSongFormTest, APressOnColumnZeroTogglesOnlyWhenReleasedClose) {
  auto picker = OpenPicker(kPickerRecentTab, "");
  TVirtualTree* grid = picker->RecentSongTree;
  const QPoint press(25, kSongRowHeight / 2);
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, press);
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, press + QPoint(3, 0));
  EXPECT_EQ(picker->ProgramList().Current(), "");
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, press);
  // A shift of (2,2) still counts while (3,0) did not, so the limit is not on the sum of both
  // axes: 2+2 is 4, more than 3.
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, press + QPoint(2, 2));
  EXPECT_EQ(picker->ProgramList().Current(), GridIds(grid).front());
}

TEST_F(AddSongFormTest, SortingTwiceReversesAndFillersStayAtTheBottom) {
  auto picker = OpenPicker(kPickerRecentTab, "");
  TVirtualTree* grid = picker->RecentSongTree;
  picker->SortSongGrid(grid, 2, true);
  const std::vector<std::string> ascending = GridIds(grid);
  picker->SortSongGrid(grid, 2, false);
  std::vector<std::string> descending = GridIds(grid);
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(ascending, descending);
  const auto* last = GetNodeData<TSongInfo>(grid->NodeAtRow(grid->RootNodeCount() - 1));
  ASSERT_NE(last, nullptr);
  // Without spare rows the last row is a song, and there is no filler to check.
  if (grid->RootNodeCount() > static_cast<int>(ascending.size())) {
    EXPECT_TRUE(last->Id.empty());
  }
}

TEST_F(AddSongFormTest, GridsShowTheKitsHintsAndTheSkinsBars) {
  auto picker = OpenPicker(kPickerRecentTab, "");
  TVirtualTree* grid = picker->RecentSongTree;
  QWidget* viewport = grid->viewport();
  const auto cell = [grid](int column) { return grid->visualRect(grid->Model()->index(0, column)).center(); };
  const struct {
    int Column;
    const char* Text;
    int Width;
  } cases[] = {{5, "播放", 26},     {6, "加入播放器", 65},        {7, "加入我的音乐收藏", 100}, {8, "手机服务", 52},
               {9, "下载搜索", 52}, {0, "右键查看其他功能", 100}, {2, "右键查看其他功能", 100}};
  THintWindow& window = THintWindow::Shared();
  for (const auto& test : cases) {
    QHelpEvent rest(QEvent::ToolTip, cell(test.Column), viewport->mapToGlobal(cell(test.Column)));
    QApplication::sendEvent(viewport, &rest);
    // The window is shared, so its owner is checked before text and size, which could otherwise be
    // left from another control.
    ASSERT_EQ(window.Owner(), grid) << test.Text;
    EXPECT_EQ(window.Box().Text, QString::fromUtf8(test.Text));
    EXPECT_EQ(window.size(), QSize(test.Width, 15)) << test.Text;
  }
  window.HideHint();
  // Every grid and tree of the picker scrolls by the skin's bar, not the platform's.
  for (TVirtualTree* tree :
       {picker->AllSongLibGrid, picker->MySongLibGrid, picker->HisSongTree, picker->RecentSongTree,
        picker->UpLoadSongTree, picker->SongSortTree, picker->HisTree, picker->UpLoadTree, picker->AlbumListTree}) {
    EXPECT_NE(SkinScrollBarOf(tree), nullptr) << tree->objectName().toStdString();
    EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  }
}

}  // namespace
}  // namespace yoxa
