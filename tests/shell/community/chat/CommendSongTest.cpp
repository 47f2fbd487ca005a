// The song picker of the chat window: its three tabs over the user's stores,
// his own programs at the stand-in and the catalogue, and the song link a
// pick puts into the chat.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "platform/QtText.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/CommendSongFrm.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "shell/pages/PageSessionAccess.h"
#include "tests/shell/community/chat/ChatTestSupport.h"
#include "tests/shell/player/PlayerOfTest.h"

namespace yoxa {
namespace {

using chattest::G;

// The fixture writes to the session's catalogue, collection and song lists, so the harness must
// create the stores; SetUp asserts that it did.
test::TPageTestOptions SongPickerOptions() {
  test::TPageTestOptions options = chattest::ChatOptions(true);
  options.CreateStores = true;
  return options;
}

// All songs share one album and length, so only id, name and singer tell them apart. The album
// name holds none of the words the tests search for and cannot add a hit of its own.
TSongData Song(int32_t id, const char* name, const char* singer) {
  TSongData song;
  song.Id = id;
  song.AlbumId = 1;
  song.SongName = G(name);
  song.Singer = G(singer);
  song.AlbumName = G("专辑");
  song.TimeCount = 185;
  return song;
}

// A click on a row's icon in an action column, where the user sees it.
void ClickIcon(TSongGrid& grid, int row, int column) {
  int left = 0;
  // Adds up the widths of the columns before the wanted one, which takes the columns to stand in
  // their logical order.
  for (int i = 0; i < column; ++i) left += grid.header()->sectionSize(i);
  // The header's offset turns a position in the whole row into one in the viewport: with widths
  // 100 and 40, column 1 and a scroll of 20, x is 100 + 20 - 20 = 100. The y lies 10 pixels below
  // the row's top edge.
  const QPoint at(left + grid.header()->sectionSize(column) / 2 - grid.header()->offset(),
                  grid.visualRect(grid.Model()->index(row, 0)).top() + 10);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The song ids of a grid in row order, fillers left out.
std::vector<std::string> Ids(const TSongGrid& grid) {
  std::vector<std::string> ids;
  for (const TSongInfo* song : grid.Songs()) ids.push_back(song->Id);
  return ids;
}

// The user 10001 with the catalogue songs 1001-1006, the collection 1001,
// 1003 and 1005, the song list "清晨" (1003, 1005 and 1999, which he does not
// have) and, at the stand-in, his programs 2001 (1001, 1003, 1005) and 2003.
class SongPickerTest : public chattest::TChatHarnessTest {
 protected:
  SongPickerTest() : TChatHarnessTest(SongPickerOptions()) {}
  void SetUp() override {
    ASSERT_TRUE(Harness.StoresCreated());
    const TSongData songs[] = {Song(1001, "晨光", "陈默"), Song(1002, "远方", "林一"), Song(1003, "夜航", "陈默"),
                               Song(1004, "山谷", "林一"), Song(1005, "海风", "林一"), Song(1006, "夜色", "陈默")};
    for (const TSongData& song : songs) {
      ASSERT_TRUE(SessionCatalogue(Session())->AddSong(song));
      // The odd ids 1001, 1003 and 1005 also go into the collection; 1006 stays out, so a later
      // test can add it.
      if (song.Id % 2 == 1) {
        ASSERT_TRUE(SessionCollection(Session())->AddSong(song));
      }
    }
    auto lists = SessionSongLists(Session());
    // Beside the collection, only "清晨" may show up as an entry in the picker; the records "-1" and
    // "1" and the nameless "3" are there to prove that they add none.
    for (const TCommonInfo& list :
         {TCommonInfo{"0", "-1", {{"Name", G("Yoxa音乐搜索")}}}, TCommonInfo{"0", "1", {{"Name", G("我的音乐收藏")}}},
          TCommonInfo{"0", "2", {{"Name", G("清晨")}, {"SongList", "1003,1999,1005"}}},
          TCommonInfo{"0", "3", {{"Name", ""}, {"SongList", "1001"}}}}) {
      ASSERT_NE(lists->AddInfo(nullptr, list), nullptr);
    }
    std::string status;
    // Must run before a test builds its picker, because the form reads the user's programs when it
    // fills its tabs.
    Harness.Agent->GetMyPrograms(status);
  }

  test::TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
};

TEST_F(SongPickerTest, TheThreeTabsFillFromTheCollectionTheOwnProgramsAndTheCatalogue) {
  TCommendSongForm form(nullptr, Harness.Services);
  form.show();
  QCoreApplication::processEvents();

  // "我的收藏": the whole collection first, then each named list's songs that the collection holds.
  ASSERT_EQ(form.FavorLists().size(), 2u) << "the collection and the one named list";
  EXPECT_EQ(form.FavorLists()[1].second, G("清晨"));
  EXPECT_EQ(form.MyFavorListComboBox->currentIndex(), 0);
  EXPECT_EQ(Ids(*form.MyFavorSongGrid), (std::vector<std::string>{"1001", "1003", "1005"}));
  form.MyFavorListComboBox->setCurrentIndex(1);
  // The list reads 1003, 1999, 1005; 1999 is dropped because the collection lacks it, and the rest
  // keep the list's order.
  EXPECT_EQ(Ids(*form.MyFavorSongGrid), (std::vector<std::string>{"1003", "1005"}));
  EXPECT_GT(form.MyFavorSongGrid->TotalCount(), 2) << "filler rows below the songs";
  EXPECT_NE(dynamic_cast<TspSkinScrollBar*>(form.MyFavorSongGrid->ScrollBar()), nullptr);

  // "我的节目": the own programs, each with the catalogue songs of its list.
  std::vector<std::string> programs;
  for (const auto& [id, name] : form.OwnPrograms()) programs.push_back(id + " " + GbkToUtf8(name));
  // Sorted so that the check does not depend on the order in which the programs arrive.
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"2001 清晨音乐", "2003 混合节目"}));
  const auto morning = std::find_if(form.OwnPrograms().begin(), form.OwnPrograms().end(),
                                    [](const auto& program) { return program.first == "2001"; });
  form.Tabs->setCurrentIndex(1);
  // The combo box rows follow OwnPrograms, so the distance from its beginning is the row to
  // choose.
  form.MyProgramComboBox->setCurrentIndex(static_cast<int>(morning - form.OwnPrograms().begin()));
  // Choosing a row that is already current signals no change in Qt, so the fill is called directly
  // to cover both cases.
  form.FillProgramSongs(form.MyProgramComboBox->currentIndex());
  EXPECT_EQ(Ids(*form.MyProgramSongGrid), (std::vector<std::string>{"1001", "1003", "1005"}));

  // "查看推荐歌单", also through the first tab's button: the catalogue by name, singer or album.
  form.Tabs->setCurrentIndex(0);
  form.LookButton->click();
  EXPECT_EQ(form.Tabs->currentIndex(), 2);
  // Matches by name "夜航" (1003) and "夜色" (1006).
  form.QueryEdit->setText(QStringLiteral("夜"));
  form.SearchButton->click();
  std::vector<std::string> found = Ids(*form.SearchSongGrid);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"1003", "1006"}));
  EXPECT_EQ(form.SearchResultLabel->text(), QStringLiteral("共找到 2 首歌曲"));
  // The second kind searches by singer: "林一" sings 1002, 1004 and 1005, hence three rows.
  form.SearchKinds[1]->setChecked(true);
  form.QueryEdit->setText(QStringLiteral("林一"));
  form.SearchButton->click();
  EXPECT_EQ(Ids(*form.SearchSongGrid).size(), 3u);
  EXPECT_TRUE(Harness.Boxes.empty());
}

TEST_F(SongPickerTest, ASearchThatFindsNothingSaysSoAndAnEmptyQueryIsRefused) {
  TCommendSongForm form(nullptr, Harness.Services);
  form.Tabs->setCurrentIndex(2);
  form.QueryEdit->setText(QStringLiteral("夜"));
  form.SearchButton->click();
  // Rows must be there first, or the empty grid below would not prove that a failed search clears
  // them.
  ASSERT_EQ(Ids(*form.SearchSongGrid).size(), 2u);

  form.QueryEdit->setText(QStringLiteral("不存在的歌"));
  form.SearchButton->click();
  EXPECT_TRUE(Ids(*form.SearchSongGrid).empty()) << "the earlier results go";
  EXPECT_EQ(form.SearchResultLabel->text(), QStringLiteral("没有找到符合条件的歌曲"));
  EXPECT_TRUE(Harness.Boxes.empty());
  form.OKButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "没有选择歌曲！");
  EXPECT_FALSE(form.Picked);

  // Drops the refusal recorded above, so the next check can only see the box of the blank query.
  Harness.Boxes.clear();
  form.QueryEdit->setText(QStringLiteral("  "));
  form.SearchButton->click();
  EXPECT_EQ(Harness.LastBoxText(), "请输入查询条件！");
}

TEST_F(SongPickerTest, TheActionCellsPlayTheSongAddItToThePlayerOrKeepItInTheCollection) {
  test::TPlayerOfTest playing{Session().Agent, Session().User};
  // A copy, so that the player is known to this picker only and the harness's own services stay
  // unchanged.
  TPageServices services = Harness.Services;
  services.Player = playing.Window.get();
  TCommendSongForm form(nullptr, services);
  form.show();
  // Lets the shown form lay itself out; ClickIcon works from the real row and column positions.
  QCoreApplication::processEvents();
  TSongGrid& favourites = *form.MyFavorSongGrid;
  ASSERT_EQ(Ids(favourites), (std::vector<std::string>{"1001", "1003", "1005"}));

  // "播放": the song plays at once; "加入播放器": it joins the play list behind.
  ClickIcon(favourites, 1, kPlayColumn);
  ASSERT_TRUE(playing.WaitUntilPlaying("1003"));
  ClickIcon(favourites, 2, kAddToPlayerColumn);
  // The song is added while events run, so the wait pumps them until 1005 stands behind 1003 in
  // the play list.
  ASSERT_TRUE(test::WaitUntil([&] {
    QCoreApplication::processEvents();
    return playing.PlayListIds() == std::vector<std::string>{"1003", "1005"};
  }));
  EXPECT_EQ(playing.Window->PlayThread().CurrentSong()->Id, "1003");

  // "收藏": a catalogue song found by the search joins the collection.
  form.Tabs->setCurrentIndex(2);
  form.QueryEdit->setText(QStringLiteral("夜色"));
  form.SearchButton->click();
  QCoreApplication::processEvents();
  ASSERT_EQ(Ids(*form.SearchSongGrid), std::vector<std::string>{"1006"});
  TSongData kept;
  // A negative result means the song is absent. Checking it before the click proves that the click
  // is what adds it.
  ASSERT_LT(SessionCollection(Session())->GetSong(1006, kept, true), 0);
  ClickIcon(*form.SearchSongGrid, 0, kCollectionColumn);
  EXPECT_GE(SessionCollection(Session())->GetSong(1006, kept, true), 0);
  EXPECT_EQ(kept.SongName, G("夜色"));
  EXPECT_EQ(playing.PlayListIds(), (std::vector<std::string>{"1003", "1005"})) << "the player is left as it was";
  EXPECT_TRUE(playing.Messages.empty());
  EXPECT_TRUE(Harness.Boxes.empty());
}

TEST_F(SongPickerTest, APickedSongGoesIntoTheChatAsASongLinkAndItsLine) {
  chattest::TRecordedEngine engine{Session()};
  TUserInfo partner;
  partner.Id = "10002";
  partner.NickName = G("第二位");
  partner.OnlineStatus = "1";
  auto* form = new TChatForm(*engine, partner);
  engine->AddChatForm(*form);
  form->show();
  EXPECT_TRUE(form->CommendSonButton->isVisible());

  // In the picker: OK with no song focused is refused; then the second song of the collection.
  int refusals = 0;
  QTimer pick;
  // The click on CommendSonButton below does not return while the modal picker is open, so this
  // timer, started beforehand, plays the user's part from inside the picker's event loop. It fires
  // every 10 ms until the picker is the active modal window.
  QObject::connect(&pick, &QTimer::timeout, [&] {
    auto* picker = dynamic_cast<TCommendSongForm*>(QApplication::activeModalWidget());
    if (picker == nullptr) return;
    // Stopped before acting, so that no later tick repeats the steps.
    pick.stop();
    // Clears the focus, since a row may already be current when the picker opens.
    picker->MyFavorSongGrid->setCurrentIndex(QModelIndex());
    picker->OKButtonClick();
    refusals = picker->Picked ? 0 : 1;
    // Row 1 of the collection is 1003, "夜航". This OK is accepted and closes the picker, which lets
    // the click below return.
    picker->MyFavorSongGrid->SetFocusedNode(picker->MyFavorSongGrid->NodeAtRow(1));
    picker->OKButtonClick();
  });
  pick.start(10);
  form->CommendSonButton->click();
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(Harness.LastBoxText(), "没有选择歌曲！");

  ASSERT_EQ(engine->QueuedMessages().size(), 1u);
  // In the link, 2 marks a song and 1003 is its id; the partner gets this text, while the sender's
  // log words the same pick from his own side.
  EXPECT_EQ(engine->QueuedMessages()[0]->Text,
            ComposeChatText(0, G("我向你推荐歌曲：夜航，请点击链接收听！<song>yoxa:2|1003</song>")));
  EXPECT_EQ(engine->QueuedMessages()[0]->ToId, "10002");
  EXPECT_TRUE(form->ListMsgMemo->toPlainText().contains(QStringLiteral("你给第二位推荐歌曲：夜航")));
  // The form was built on the engine and registered with it, so it goes first, while the engine
  // still exists.
  delete form;
}

}  // namespace
}  // namespace yoxa
