// The program editor page offscreen against the stand-in: the program list,
// what a program shows, its song list and the grid's operations.
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "platform/QtText.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/stores/SongListFile.h"
#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "tests/TestSupport.h"
#include "tests/shell/TreeBackTestSupport.h"
#include "tests/shell/authoring/programedit/ProgramEditTestSupport.h"

namespace yoxa {
namespace {

using test::G;

// Runs the program editor page against the harness and checks its fields, song grid, working list,
// requests and message boxes. SetUp builds a page and brings it to its first program by the
// constructor, show, ShowProgramList and then ProgramListReady. Tests that need other settings
// repeat these steps with a new page, as settings are handed over at construction. Changes to a
// program's record reach the editor through ShowProgramList and a selection. Text is compared as
// UTF-8, although the records hold GBK.
class ProgramEditFormTest : public test::TProgramEditTest {
 protected:
  // The base comes first because the page takes its services from the harness. The song picker is
  // replaced by a stub that notes the tab it was asked for.
  void SetUp() override {
    TProgramEditTest::SetUp();
    Settings.PicturePollInterval = 10;
    Settings.RunSongPicker = [this](int32_t tab) { PickerTabs.push_back(tab); };
    Page = std::make_unique<TProgramEditForm>(PageHost, Services, nullptr, Settings);
    Page->resize(688, 485);
    Page->show();
    Page->ShowProgramList();
    Page->ProgramListReady();
  }
  void TearDown() override {
    // The page was given the harness's services, so it goes before the base takes the harness
    // down.
    Page.reset();
    TProgramEditTest::TearDown();
  }
  // Focus and selection are separate states of the tree, so both are set. A failed ASSERT leaves
  // this helper and not the test that called it.
  void Select(const std::string& programId) {
    TVirtualNode* row = Page->FindProgramRow(programId);
    ASSERT_NE(row, nullptr) << programId;
    Page->ProgramTree->SetFocusedNode(row);
    Page->ProgramTree->SetSelected(row, true);
  }
  std::string Text(QLineEdit* edit) { return GbkToUtf8(QStringToGbk(edit->text())); }
  std::string Text(QLabel* label) { return GbkToUtf8(QStringToGbk(label->text())); }
  // The grid's height for that many rows.
  void GridRows(int rows) {
    // Row heights plus header plus 2 pixels. The events are run next so that the new height has
    // taken effect when PadSongRows fills the grid up to it.
    Page->ProgramSongGrid->setFixedHeight(rows * kSongRowHeight + Page->ProgramSongGrid->header()->height() + 2);
    QCoreApplication::processEvents();
    Page->PadSongRows();
  }
  // Adds up the widths of the columns to the left, then half of the column itself; row 2 gives 2.5
  // row heights. The point is in viewport coordinates, so the header is left out of y, and it
  // holds for a grid that is not scrolled.
  QPoint CellCentre(int row, int column) {
    TVirtualTree* grid = Page->ProgramSongGrid;
    int x = 0;
    for (int c = 0; c < column; ++c) x += grid->header()->sectionSize(c);
    return {x + grid->header()->sectionSize(column) / 2, row * kSongRowHeight + kSongRowHeight / 2};
  }

  TStandalonePageHost PageHost;
  TPageServices& Services = Harness.Services;
  int& Answer = Harness.BoxAnswer;
  TProgramEditSettings Settings;
  std::unique_ptr<TProgramEditForm> Page;
  std::vector<int32_t> PickerTabs;
};

TEST_F(ProgramEditFormTest, TheProgramListStandsOnTheTreesPictureBelowItsHeadBox) {
  const test::TBandedTreeBack back;
  test::ExpectTreeBackgroundFollowsThePage(*Page, *Page->ProgramTree, *Page->TreeHeadPaintBox);
}

TEST_F(ProgramEditFormTest, ProgramListShowsTheOwnProgramsAndTheFirstOne) {
  EXPECT_EQ(Page->ProgramTree->RootNodeCount(), 2);
  EXPECT_TRUE(Page->ListLoaded);
  EXPECT_EQ(Text(Page->edtProgrammerID), "2001");
  EXPECT_EQ(Text(Page->ProgramNameEdit), "清晨音乐");
  EXPECT_EQ(Text(Page->KeywordEdits[0]), "早晨");
  EXPECT_EQ(Text(Page->KeywordEdits[1]), "阳光");
  EXPECT_EQ(Text(Page->LitenTimeLabel), "60分");
  EXPECT_EQ(Text(Page->PlaceChgLabel), "总排名上升 1 位");
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1001", "1002", "1003", "1004", "1005"}));
  EXPECT_EQ(PageHost.GuideBar, (std::vector<std::string>{G("节目编辑"), G("清晨音乐")}));
}

TEST_F(ProgramEditFormTest, RecordValuesAsTheEditorShowsThem) {
  TCommonInfoNode* record = OwnProgram("2003");
  // Along with the flag set above, NewName is what both the list and the editor show.
  record->SetAttr("Flag", "2");
  record->SetAttr("NewName", G("新名"));
  // Splits at the bars into a, empty, b, empty and empty: blank keywords keep their place instead
  // of closing up.
  record->SetAttr("NewKeyword", "a||b||");
  // Shown in whole minutes, rounded down: 119 / 60 gives 1.
  record->SetAttr("ListenTime", "119");
  // The sign picks the word for rising or falling, and a size of 1500 is shown as 999+.
  record->SetAttr("PlaceChange", "-1500");
  record->SetAttr("SongListTimestamp", "20061203142530");
  // Locks the publish button, the song grid and the picture button for this program; selecting
  // 2001 afterwards must free the first two again.
  record->SetAttr("Enable", "0");
  Page->ShowProgramList();
  EXPECT_EQ(GbkToUtf8(GetNodeData<TProgramRow>(Page->FindProgramRow("2003"))->Name), "新名");
  Select("2003");
  EXPECT_EQ(Text(Page->ProgramNameEdit), "新名");
  const std::vector<std::string> keywords{"a", "", "b", "", ""};
  for (int i = 0; i < kKeywordCount; ++i) EXPECT_EQ(Text(Page->KeywordEdits[i]), keywords[i]) << i;
  EXPECT_EQ(Text(Page->LitenTimeLabel), "1分");
  EXPECT_EQ(Text(Page->PlaceChgLabel), "总排名下降 999+ 位");
  EXPECT_EQ(Text(Page->UpdateTimeLabel), "2006-12-03 14:25:30");
  EXPECT_FALSE(Page->SendOutProgramInfoButton->isEnabled());
  EXPECT_FALSE(Page->ProgramSongGrid->isEnabled());
  EXPECT_FALSE(Page->SetupPictureButton->isEnabled());
  Select("2001");
  EXPECT_TRUE(Page->SendOutProgramInfoButton->isEnabled());
  EXPECT_TRUE(Page->ProgramSongGrid->isEnabled());
}

TEST_F(ProgramEditFormTest, ThreeSongsInFourteenRowsAndAShuffleKeepsThem) {
  // 3 songs and 11 fillers make up the 14 rows; RootNodeCount counts both, SongIds and
  // SongCountTag the songs alone.
  GridRows(14);
  Page->LoadSongList("1001,1002,1003");
  EXPECT_EQ(Page->ProgramSongGrid->RootNodeCount(), 14);
  EXPECT_EQ(Page->SongIds().size(), 3u);
  EXPECT_EQ(Page->SongCountTag(), 3);
  Page->ShuffleSongs();
  std::vector<std::string> ids = Page->SongIds();
  // The order after a shuffle is not fixed and may even be the old one, so the ids are sorted
  // before they are compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"1001", "1002", "1003"}));
  EXPECT_EQ(Page->ProgramSongGrid->RootNodeCount(), 14);
  // The working list follows the grid.
  EXPECT_EQ(GLocalInfoManager->GetDjTempProgramStockList("10001", "2001"), JoinSongIds(Page->SongIds()));
}

TEST_F(ProgramEditFormTest, IdsThatAreNoSongIdsAreSkipped) {
  // 99999999 is all digits and still adds no row, so the form of an id is not enough.
  Page->LoadSongList("1001,x9,1002,../a,99999999,1003");
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1001", "1002", "1003"}));
  // An uploaded song's id without the upload page adds nothing.
  Page->LoadSongList("00000100010001,1004");
  // Loading replaces the rows of the call before: 1001 to 1003 are gone.
  EXPECT_EQ(Page->SongIds(), std::vector<std::string>{"1004"});
}

TEST_F(ProgramEditFormTest, RowsMoveWithTheMouseBothWays) {
  GridRows(8);
  Page->LoadSongList("1001,1002,1003,1004");
  QWidget* viewport = Page->ProgramSongGrid->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(0, 0));
  // The row lands at the index of the release and those between close up: 1001 goes from 0 to 2
  // while 1002 and 1003 move up one.
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(2, 0));
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1002", "1003", "1001", "1004"}));
  QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(3, 1));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(0, 1));
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1004", "1002", "1003", "1001"}));
  // A release on a filler row moves nothing.
  QTest::mousePress(viewport, Qt::LeftButton, {}, CellCentre(0, 0));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, CellCentre(6, 0));
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1004", "1002", "1003", "1001"}));
  // The working list still matches the last move that counted; the release on a filler left it
  // alone.
  EXPECT_EQ(GLocalInfoManager->GetDjTempProgramStockList("10001", "2001"), "1004,1002,1003,1001");
}

TEST_F(ProgramEditFormTest, IconClicksDeleteAndMove) {
  GridRows(8);
  Page->LoadSongList("1001,1002,1003");
  QWidget* viewport = Page->ProgramSongGrid->viewport();
  // Column 9 moves a song down, so the first two change places and 1003 stays in row 2 for the
  // deletion below.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(0, 9));
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1002", "1001", "1003"}));
  // Cancel keeps the song; the 1 further down is the OK that deletes it. The answer is read while
  // the click runs, so it is set first.
  Answer = 2;
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(2, 6));
  EXPECT_EQ(Page->SongIds().size(), 3u);
  EXPECT_EQ(Harness.LastBoxText(), "您确认从节目已选歌曲列表中删除歌曲 歌1003 吗？");
  Answer = 1;
  QTest::mouseClick(viewport, Qt::LeftButton, {}, CellCentre(2, 6));
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1002", "1001"}));
  EXPECT_EQ(Page->SongCountTag(), 2);
}

TEST_F(ProgramEditFormTest, SongCellsShowTheirHintsMoveUpAndDownAmongThem) {
  GridRows(8);
  Page->LoadSongList("1001,1002");
  QWidget* viewport = Page->ProgramSongGrid->viewport();
  const struct {
    int Column;
    const char* Text;
    int Width;
  } cases[] = {
      {4, "播放", 26}, {5, "加入播放器", 65},       {6, "删除", 26}, {7, "加入我的音乐收藏", 100}, {8, "向上", 26},
      {9, "向下", 26}, {1, "右键查看其他功能", 100}};
  THintWindow& window = THintWindow::Shared();
  for (const auto& test : cases) {
    QHelpEvent rest(QEvent::ToolTip, CellCentre(1, test.Column), viewport->mapToGlobal(CellCentre(1, test.Column)));
    QApplication::sendEvent(viewport, &rest);
    ASSERT_EQ(window.Owner(), Page->ProgramSongGrid) << test.Text;
    EXPECT_EQ(window.Box().Text, QString::fromUtf8(test.Text));
    EXPECT_EQ(window.size(), QSize(test.Width, 15)) << test.Text;
  }
  // Filler rows have none.
  QHelpEvent rest(QEvent::ToolTip, CellCentre(5, 8), viewport->mapToGlobal(CellCentre(5, 8)));
  // Column 8 has a hint on song rows; over a filler the hint shown for the last case must go away
  // as well.
  QApplication::sendEvent(viewport, &rest);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ProgramEditFormTest, ImportReplacesOnlyOnYes) {
  const std::string file = (Harness.Temp / "in.slist").string();
  // 424242 is a number too but is dropped on import, which leaves two songs.
  ASSERT_TRUE(WriteSongListFile(file, "1006,1007,424242"));
  Page->LoadSongList("1001,1002");
  Settings.ChooseImportFile = [file] { return file; };
  Page = std::make_unique<TProgramEditForm>(PageHost, Services, nullptr, Settings);
  Page->show();
  Page->ShowProgramList();
  Page->ProgramListReady();
  // 7 is No and 2 is Cancel. The 5 songs are those the rebuilt page shows for its first program,
  // not the two ids loaded into the page before it.
  for (int answer : {7, 2}) {
    Answer = answer;
    Page->ImportSongList();
    EXPECT_EQ(Page->SongIds().size(), 5u) << answer;
  }
  Answer = 6;
  Page->ImportSongList();
  EXPECT_EQ(Page->SongIds(), (std::vector<std::string>{"1006", "1007"}));
}

TEST_F(ProgramEditFormTest, ExportAppendsTheExtensionUnlessItIsThere) {
  // The extension is compared without regard to case: out becomes out.slist, while list.SList
  // stays as chosen.
  for (const auto& [chosen, written] :
       std::vector<std::pair<std::string, std::string>>{{"out", "out.slist"}, {"list.SList", "list.SList"}}) {
    // The name is copied in by an initializer because a structured binding cannot be captured
    // directly before C++20.
    Settings.ChooseExportFile = [this, name = chosen] { return (Harness.Temp / name).string(); };
    TProgramEditForm page(PageHost, Services, nullptr, Settings);
    page.show();
    page.ShowProgramList();
    page.ProgramListReady();
    page.ExportSongList();
    std::string ids;
    EXPECT_TRUE(ReadSongListFile((Harness.Temp / written).string(), ids)) << written;
    EXPECT_EQ(ids, "1001,1002,1003,1004,1005");
  }
}

TEST_F(ProgramEditFormTest, NewProgramEmptiesTheEditorWithinTheQuota) {
  ASSERT_FALSE(Page->LitenTimeLabel->text().isEmpty());
  Page->StartNewProgram();
  for (QLabel* label : {Page->LitenTimeLabel, Page->LitenCountLabel, Page->TopLabel, Page->WeekTopLabel,
                        Page->PlaceChgLabel, Page->UpdateTimeLabel}) {
    EXPECT_TRUE(label->text().isEmpty()) << label->text().toStdString();
  }
  EXPECT_EQ(Text(Page->edtProgrammerID), "");
  EXPECT_EQ(Text(Page->ProgramNameEdit), "");
  EXPECT_TRUE(Page->SongIds().empty());
  EXPECT_EQ(Page->SongCountTag(), 0);
  // Leaves the user with a single service entry under which the page refuses another program. The
  // refusal must not disturb the editor, which stays on 2003.
  User().Services.clear();
  User().Services.Add(TService{1, G("节目"), 2, 2});
  Select("2003");
  Page->StartNewProgram();
  EXPECT_EQ(Harness.LastBoxText(), "您不能再建更多的节目了！");
  EXPECT_EQ(Text(Page->edtProgrammerID), "2003");
}

TEST_F(ProgramEditFormTest, ANewProgramIsNamedInTheBreadcrumbOnlyOnceItIsPublished) {
  ASSERT_EQ(PageHost.GuideBar, (std::vector<std::string>{G("节目编辑"), G("清晨音乐")}));
  Page->StartNewProgram();
  EXPECT_EQ(PageHost.GuideBar, std::vector<std::string>{G("节目编辑")}) << "not the program shown before";
  // Coming back to the page must not bring the earlier program's name back either.
  Page->Activate();
  EXPECT_EQ(PageHost.GuideBar, std::vector<std::string>{G("节目编辑")});

  Page->ProgramNameEdit->setText(QStringLiteral("新节目"));
  Page->ProgramInfoMemo->setPlainText(QStringLiteral("d"));
  Page->KeywordEdits[0]->setText(QStringLiteral("a"));
  Page->LoadSongList("1001,1002,1003,1004,1005");
  ASSERT_EQ(Page->SongIds().size(), 5u);
  Page->SendOutProgramInfoButtonClick();
  ASSERT_EQ(Sent(CommPath::CreateProgram).size(), 1u);
  EXPECT_EQ(Harness.LastBoxText(), "您的新节目已经成功发布");
  // The editor goes on with the published program: its id, its row, its name.
  EXPECT_EQ(Text(Page->edtProgrammerID), "2100");
  const auto* row = GetNodeData<TProgramRow>(Page->ProgramTree->FocusedNode());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->ProgramId, "2100");
  EXPECT_TRUE(Page->ProgramTree->Selected(Page->ProgramTree->FocusedNode()));
  EXPECT_EQ(PageHost.GuideBar, (std::vector<std::string>{G("节目编辑"), G("新节目")}));
  EXPECT_EQ(Text(Page->ProgramNameEdit), "新节目") << "the texts stay as typed";
  EXPECT_EQ(Page->SongIds().size(), 5u);
}

TEST_F(ProgramEditFormTest, AFullQuotaInAPartnerEditionStartsThePaymentOnYes) {
  EditionConfig.ApKind = "Lowmere";
  std::vector<std::string> opened;
  QTimer paymentTimer;
  // Ten minutes in milliseconds: long enough not to fire during the test, so isActive tells
  // whether it was started.
  paymentTimer.setInterval(600'000);
  Harness.PartnerEdition = true;
  Services.PaymentTimer = &paymentTimer;
  Settings.Payment.FeeHost = "http://fee.example";
  // Notes the address instead of opening it, and returns true as for success.
  Settings.Payment.OpenFeePage = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  Page = std::make_unique<TProgramEditForm>(PageHost, Services, nullptr, Settings);
  Page->show();
  Page->ShowProgramList();
  Page->ProgramListReady();
  User().Services.clear();
  User().Services.Add(TService{1, G("节目"), 0, 1});
  PaymentInProgress = false;
  Answer = 7;  // No: nothing starts
  Page->StartNewProgram();
  ASSERT_FALSE(Messages().empty());
  EXPECT_EQ(Harness.LastBoxText(), "您需要交费才能建更多的节目，\n\r现在就交费吗？");
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(PaymentInProgress);
  Answer = 6;
  Page->StartNewProgram();
  EXPECT_EQ(opened, std::vector<std::string>{"http://fee.example/fee/fee_Kelvane.php?userid=" + User().Id});
  EXPECT_TRUE(PaymentInProgress);
  EXPECT_TRUE(paymentTimer.isActive());
  // Cleared so that the payment begun here does not stay marked as running.
  PaymentInProgress = false;
}

TEST_F(ProgramEditFormTest, ShowProgramInEditorSelectsTheProgramAndLoggedOutClears) {
  // Hidden first, so that showing a program also has to bring the page forward.
  Page->hide();
  Page->ShowProgramInEditor("2003");
  EXPECT_EQ(PageHost.BroughtForward, 1);
  EXPECT_EQ(Text(Page->edtProgrammerID), "2003");
  Page->ShowProgramInEditor("9999");
  EXPECT_EQ(Text(Page->edtProgrammerID), "2003");
  Page->LoggedOut();
  EXPECT_FALSE(Page->ListLoaded);
  EXPECT_EQ(Text(Page->edtProgrammerID), "");
  EXPECT_TRUE(Page->SongIds().empty());
}

TEST_F(ProgramEditFormTest, ProgramPicturesArriveInMemoryAndNoFileIsNamedAfterTheAddress) {
  const std::string pictures = test::PageStandin().BaseUrl("pictures");
  OwnProgram("2003")->SetAttr("PictureUrl", pictures + "/pic/88x88/big.png|" + pictures + "/pic/45x45/small.png");
  Page->ShowProgramList();
  Select("2003");
  auto* row = GetNodeData<TProgramRow>(Page->FindProgramRow("2003"));
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->PicturesRequested);
  // The pictures are fetched by jobs and polled for every 10 ms, so both may come some time after
  // the selection. The pointers are dereferenced next, hence ASSERT.
  ASSERT_TRUE(test::WaitUntil([&] { return row->BigPicture && row->SmallPicture; }));
  EXPECT_EQ(row->BigPicture->Width(), TProgramEditForm::kBigIconSide);
  EXPECT_EQ(row->SmallPicture->Width(), TProgramEditForm::kSmallIconSide);
  // is_empty throws for a missing folder, so this also needs the folder to exist.
  EXPECT_TRUE(std::filesystem::is_empty(Harness.AppFolder() / "Data/EditorOption"));
}

TEST_F(ProgramEditFormTest, PicturesCountAsRequestedOnlyWhenTheirJobsWereQueued) {
  // One hour, so that polling does not come into play during the test.
  Settings.PicturePollInterval = 3'600'000;
  Page = std::make_unique<TProgramEditForm>(PageHost, Services, nullptr, Settings);
  Page->show();
  // The ring of the picture jobs is full: the jobs are not queued.
  while (Page->PictureJobs->AddMethodJob(false, [] {})) {
  }
  OwnProgram("2003")->SetAttr("PictureUrl", "http://127.0.0.1:9/big.png|http://127.0.0.1:9/small.png");
  Page->ShowProgramList();
  Page->ProgramListReady();
  Select("2003");
  const auto* row = GetNodeData<TProgramRow>(Page->FindProgramRow("2003"));
  ASSERT_NE(row, nullptr);
  // A flag set before the jobs are queued would read true here.
  EXPECT_FALSE(row->PicturesRequested);
}

TEST_F(ProgramEditFormTest, PublishingFromThePageRefreshesMyMusicThroughItsInterface) {
  struct TMyMusic final : IMyMusicPage {
    void RefreshMyPrograms() override { ++Refreshed; }
    void ShowSongBlacklist(QWidget*) override {}
    int Refreshed = 0;
  } myMusic;
  // Declared after myMusic and thus destroyed before it, so the directory entry does not outlive
  // the object it names.
  TPageDirectoryEntry entry(&Harness.Directory, myMusic);
  Page = std::make_unique<TProgramEditForm>(PageHost, Services, nullptr, Settings);
  Page->show();
  Page->ShowProgramList();
  Page->ProgramListReady();
  // The spaces at both ends are trimmed on publishing, and the field itself shows the trimmed name
  // afterwards.
  Page->ProgramNameEdit->setText(GbkToQString(G(" 改过的名字 ")));
  Page->SendOutProgramInfoButtonClick();
  EXPECT_EQ(Text(Page->ProgramNameEdit), "改过的名字");
  // 2001 exists already, so publishing goes out as an update and not as a create request.
  EXPECT_EQ(Sent(CommPath::UpdateProgram).size(), 1u);
  EXPECT_EQ(myMusic.Refreshed, 1);
  EXPECT_EQ(Harness.LastBoxText(), "您的发布已经提交成功！");
}

}  // namespace
}  // namespace yoxa
