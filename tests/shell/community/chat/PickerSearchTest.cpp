// The program and station pickers of the chat window as they fill their
// grids: the searches through the stand-in's service by each kind, the
// favourites tab from the user's favourites file and the buddies tab from
// the buddy stores.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <ostream>

#include "platform/QtText.h"
#include "service/PublicUnit.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/LinkPickers.h"
#include "tests/shell/community/chat/ChatTestSupport.h"

namespace yoxa {
namespace {

using chattest::G;

// The ids of a grid's filled rows, in order.
std::vector<std::string> RowIds(const TPickerGrid& grid) {
  std::vector<std::string> ids;
  for (int row = 0; const TPickerRow* filled = grid.RowAt(row); ++row) ids.push_back(filled->Id);
  return ids;
}

// A favourite station as its grid shows it.
struct TShownStation {
  std::string Id, Name, OwnerName;
  bool operator==(const TShownStation&) const = default;
  friend void PrintTo(const TShownStation& row, std::ostream* out) {
    *out << row.Id << " " << row.Name << " / " << row.OwnerName;
  }
};

// What one search sends and finds: the kind's option, the query as typed,
// the filter the service gets (UTF-8) and the ids of the rows it shows.
struct TSearchCase {
  int Kind;
  const char* Query;
  const char* Filter;
  std::vector<std::string> Found;
};

class PickerSearchTest : public chattest::TChatStandinTest {
 protected:
  // Types the query, chooses the kind and presses "查询" as the user does.
  static void SearchFor(TPickerSearch& search, const TSearchCase& each) {
    search.Kinds[each.Kind]->click();
    search.QueryEdit->setText(QString::fromUtf8(each.Query));
    search.SearchButton->click();
  }
  // The filters of the requests of that path the stand-in got, in order.
  std::vector<std::string> Filters(const std::string& path) {
    std::vector<std::string> filters;
    for (const auto& request : Host().RequestsFor(path)) {
      EXPECT_EQ(request.UserId, "10001");
      filters.push_back(request.Param("f"));
    }
    return filters;
  }
};

TEST_F(PickerSearchTest, TheProgramSearchAsksTheServiceByEachKindAndNeedsAQuery) {
  TCommendProgramForm form(nullptr, Harness.Services);
  TPickerGrid& grid = *form.AppointVirtualDrawTree;
  // By number (checked at first), by name, by the DJ's nickname, by his number.
  EXPECT_TRUE(form.SearchRow.Kinds[0]->isChecked());
  form.show();
  form.Tabs->setCurrentIndex(2);
  const std::vector<TSearchCase> cases = {
      {0, " 2002 ", "0|0|2002", {"2002"}},
      {1, "清晨", "1|1|清晨", {"2001"}},
      {2, "小红", "2|1|小红", {"2301", "2302"}},
      {3, "10004", "3|0|10004", {"2401", "2402"}},
  };
  for (const TSearchCase& each : cases) {
    SCOPED_TRACE(each.Filter);
    Host().ClearRequests();
    SearchFor(form.SearchRow, each);
    EXPECT_EQ(Filters("/q7v/163_pv2.0.q"), std::vector<std::string>{each.Filter});
    EXPECT_EQ(RowIds(grid), each.Found);
    EXPECT_EQ(grid.TotalCount(), kProgramGridRows) << "fillers below the rows found";
  }
  ASSERT_NE(grid.RowAt(0), nullptr);
  EXPECT_EQ(GbkToUtf8(grid.RowAt(0)->Name), "老歌新听");
  EXPECT_EQ(GbkToUtf8(grid.RowAt(0)->OwnerName), "老张");

  // Enter in the query searches too.
  Host().ClearRequests();
  form.SearchRow.Kinds[1]->click();
  form.SearchRow.QueryEdit->setText(QStringLiteral("混合"));
  QTest::keyClick(form.SearchRow.QueryEdit, Qt::Key_Return);
  EXPECT_EQ(Filters("/q7v/163_pv2.0.q"), std::vector<std::string>{"1|1|混合"});
  EXPECT_EQ(RowIds(grid), std::vector<std::string>{"2003"});

  // A blank query is refused before anything is asked, and the rows stay.
  Host().ClearRequests();
  form.SearchRow.QueryEdit->setText(QStringLiteral("   "));
  form.SearchRow.SearchButton->click();
  EXPECT_EQ(Harness.LastBoxText(), "请输入查询条件！");
  EXPECT_TRUE(Filters("/q7v/163_pv2.0.q").empty());
  EXPECT_EQ(RowIds(grid), std::vector<std::string>{"2003"});

  // A row found is what OK picks.
  grid.SetFocusedNode(grid.NodeAtRow(0));
  form.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  ASSERT_TRUE(form.Picked);
  EXPECT_EQ(form.Picked->Link, ChatLinkText(1, "2003"));
  EXPECT_EQ(GbkToUtf8(form.Picked->Name), "混合节目");
}

TEST_F(PickerSearchTest, TheStationSearchAsksTheServiceByEachKindForTwentyFromTheFirst) {
  TCommendStaForm form(nullptr, Harness.Services);
  form.show();
  // The favourites tab comes first, empty without favourites: OK picks nothing.
  EXPECT_EQ(form.Tabs->currentIndex(), 0);
  EXPECT_TRUE(RowIds(*form.MyFavorStationVirtualDrawTree).empty());
  form.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  EXPECT_EQ(Harness.LastBoxText(), "没有选择节目！");
  EXPECT_FALSE(form.Picked);

  form.Tabs->setCurrentIndex(1);
  TPickerGrid& grid = *form.AppointStationVirtualDrawTree;
  EXPECT_TRUE(form.SearchRow.Kinds[0]->isChecked());
  const std::vector<TSearchCase> cases = {
      {0, "3002", "3|0|3002", {"3002"}},   {1, "华语", "2|2|华语", {"3001"}}, {2, "第二位", "4|2|第二位", {"3002"}},
      {3, "10001", "5|0|10001", {"3001"}}, {0, "3999", "3|0|3999", {}},
  };
  for (const TSearchCase& each : cases) {
    SCOPED_TRACE(each.Filter);
    Host().ClearRequests();
    SearchFor(form.SearchRow, each);
    EXPECT_EQ(Filters("/q7v/105.q"), std::vector<std::string>{each.Filter});
    const auto requests = Host().RequestsFor("/q7v/105.q");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Param("s"), "0");
    EXPECT_EQ(requests[0].Param("r"), "20");
    EXPECT_EQ(requests[0].Param("o"), "0");
    EXPECT_EQ(RowIds(grid), each.Found);
    EXPECT_EQ(grid.TotalCount(), kStationGridRows);
  }
  Host().ClearRequests();
  form.SearchRow.QueryEdit->clear();
  form.SearchRow.SearchButton->click();
  EXPECT_EQ(Harness.LastBoxText(), "请输入查询条件！");
  EXPECT_TRUE(Host().RequestsFor("/q7v/105.q").empty());
}

TEST_F(PickerSearchTest, TheFavouritesTabShowsTheFavouriteProgramsAsTheServiceDescribesThem) {
  // Without a favourites file the tab asks nothing and shows only fillers.
  {
    TCommendProgramForm form(nullptr, Harness.Services);
    EXPECT_TRUE(RowIds(*form.MyFavorProgramVirtualDrawTree).empty());
    EXPECT_EQ(form.MyFavorProgramVirtualDrawTree->TotalCount(), kFavorProgramGridRows);
    EXPECT_TRUE(Host().RequestsFor("/q7v/160_pv2.0.q").empty());
  }
  // The user kept two programs, as the "我要收藏" of their pages keeps them.
  for (const char* id : {"2301", "2001"}) {
    TProgramInfo program;
    program.Id = id;
    program.Name = "kept " + std::string(id);
    std::string message;
    AddProgramToFavorites(program, message, Harness.UserFolder(), MessageBoxService());
    ASSERT_EQ(message, G("添加成功！"));
  }
  TCommendProgramForm form(nullptr, Harness.Services);
  const auto requests = Host().RequestsFor("/q7v/160_pv2.0.q");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].UserId, "10001");
  EXPECT_EQ(requests[0].Param("pil"), "2301,2001");
  TPickerGrid& grid = *form.MyFavorProgramVirtualDrawTree;
  EXPECT_EQ(RowIds(grid), (std::vector<std::string>{"2301", "2001"}));
  // The names are the service's, not those the file was given.
  ASSERT_NE(grid.RowAt(0), nullptr);
  EXPECT_EQ(GbkToUtf8(grid.RowAt(0)->Name), "午后咖啡");
  EXPECT_EQ(GbkToUtf8(grid.RowAt(0)->OwnerName), "小红");
  EXPECT_EQ(grid.TotalCount(), kFavorProgramGridRows);
  form.show();
  form.Tabs->setCurrentIndex(1);
  grid.SetFocusedNode(grid.NodeAtRow(1));
  form.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
  ASSERT_TRUE(form.Picked);
  EXPECT_EQ(form.Picked->Link, ChatLinkText(1, "2001"));
}

TEST_F(PickerSearchTest, TheStationFavouritesTabShowsTheStationsOfMyMusicAsTheServiceDescribesThem) {
  // The user keeps three stations as my music keeps them: one with its name,
  // one whose name was never fetched and one the service no longer has.
  ASSERT_TRUE(ChangeUserList(kFavoriteStationsFile, Harness.UserFolder(), [](TCommonInfoNodeManager& store) {
    TCommonInfoNode* stations = store.AddInfo(nullptr, TCommonInfo{"0", "s", {}});
    for (const auto& [id, name] :
         {std::pair{"s3009", "九档电台"}, std::pair{"s3001", ""}, std::pair{"s3999", "旧电台"}}) {
      store.AddInfo(stations, TCommonInfo{"s", id, {{"Name", G(name)}}});
    }
    return true;
  }));
  const auto shown = [](const TPickerGrid& grid) {
    std::vector<TShownStation> rows;
    for (int row = 0; const TPickerRow* filled = grid.RowAt(row); ++row) {
      rows.push_back({filled->Id, GbkToUtf8(filled->Name), GbkToUtf8(filled->OwnerName)});
    }
    return rows;
  };
  {
    TCommendStaForm form(nullptr, Harness.Services);
    // Each is asked of the service as my music asks for one favourite.
    EXPECT_EQ(Filters("/q7v/102.q"), (std::vector<std::string>{"3|1|3009", "3|1|3001", "3|1|3999"}));
    TPickerGrid& grid = *form.MyFavorStationVirtualDrawTree;
    EXPECT_EQ(shown(grid),
              (std::vector<TShownStation>{
                  {"3009", "九档电台", "第二位"}, {"3001", "华语电台", "测试用户"}, {"3999", "旧电台", ""}}));
    EXPECT_EQ(grid.TotalCount(), kStationGridRows) << "fillers below the favourites";
    // OK on the first tab picks the focused favourite.
    form.show();
    EXPECT_EQ(form.Tabs->currentIndex(), 0);
    grid.SetFocusedNode(grid.NodeAtRow(1));
    form.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    ASSERT_TRUE(form.Picked);
    EXPECT_EQ(form.Picked->Link, ChatLinkText(0, "3001"));
    EXPECT_EQ(GbkToUtf8(form.Picked->Name), "华语电台");
  }
  // A service that fails is asked once: the favourites show as the file
  // names them, a nameless one by its record's id as my music shows it.
  Host().ClearRequests();
  standin::TAnswer refused;
  refused.Status = "999";
  Host().Faults.push_back(refused);
  TCommendStaForm form(nullptr, Harness.Services);
  EXPECT_EQ(Filters("/q7v/102.q").size(), 1u);
  EXPECT_EQ(shown(*form.MyFavorStationVirtualDrawTree),
            (std::vector<TShownStation>{{"3009", "九档电台", ""}, {"3001", "s3001", ""}, {"3999", "旧电台", ""}}));
}

TEST_F(PickerSearchTest, TheBuddiesTabListsTheUserAndHisBuddiesAndShowsTheChosenOnesPrograms) {
  Harness.BuddyStore = std::make_unique<TCommonInfoNodeManager>();
  Harness.BuddyStatusStore = std::make_unique<TCommonInfoNodeManager>();
  Harness.BuddyInfoStore = std::make_unique<TCommonInfoNodeManager>();
  TCommonInfoNode* buddies = Harness.BuddyStore->AddInfo(nullptr, TCommonInfo{"", "0", {}});
  // 10009 waits in the group of those not yet answered: he is not listed.
  for (const auto& [id, group] : {std::pair{"10003", "1"}, std::pair{"10009", "-1"}, std::pair{"10004", "2"}}) {
    Harness.BuddyStore->AddInfo(buddies, TCommonInfo{"0", id, {{"GroupId", group}}});
  }
  for (const auto& [id, nick] : {std::pair{"10003", "小红"}, std::pair{"10009", "路人"}, std::pair{"10004", "老张"}}) {
    Harness.BuddyStatusStore->AddInfo(nullptr, TCommonInfo{"", id, {{"NickName", G(nick)}}});
  }
  struct TOwnProgram {
    const char* Owner;
    const char* Id;
    const char* Name;
  };
  for (const TOwnProgram& each : {TOwnProgram{"10001", "2001", "清晨音乐"}, TOwnProgram{"10003", "2301", "午后咖啡"},
                                  TOwnProgram{"10003", "2302", "民谣小站"}, TOwnProgram{"10009", "2901", "不该有"}}) {
    const std::string list = std::string(each.Owner) + ":Program";
    TCommonInfoNode* record = nullptr;
    if (!Harness.BuddyInfoStore->FindById(list, record)) {
      record = Harness.BuddyInfoStore->AddInfo(nullptr, TCommonInfo{"", list, {}});
    }
    Harness.BuddyInfoStore->AddInfo(
        record,
        TCommonInfo{
            list, list + each.Id, {{"PId", each.Id}, {"Name", G(each.Name)}, {"ListenCount", "7"}, {"KeyWord", "k"}}});
  }

  TCommendProgramForm form(nullptr, Harness.Services);
  form.show();
  // The first tab is shown with the user himself chosen and his programs.
  EXPECT_EQ(form.Tabs->currentIndex(), 0);
  QStringList entries;
  for (int i = 0; i < form.BuddyListComboBox->count(); ++i) entries << form.BuddyListComboBox->itemText(i);
  EXPECT_EQ(entries, (QStringList{QStringLiteral("(自己)测试用户"), QStringLiteral("小红"), QStringLiteral("老张")}));
  TPickerGrid& grid = *form.BuddyProgramVDT;
  EXPECT_EQ(RowIds(grid), std::vector<std::string>{"2001"});
  ASSERT_NE(grid.RowAt(0), nullptr);
  EXPECT_EQ(GbkToUtf8(grid.RowAt(0)->OwnerName), "测试用户");

  // A buddy chosen: his programs, with him as their DJ.
  form.BuddyListComboBox->setCurrentIndex(1);
  EXPECT_EQ(RowIds(grid), (std::vector<std::string>{"2301", "2302"}));
  ASSERT_NE(grid.RowAt(0), nullptr);
  const TPickerRow& first = *grid.RowAt(0);
  EXPECT_EQ(GbkToUtf8(first.Name), "午后咖啡");
  EXPECT_EQ(first.OwnerId, "10003");
  EXPECT_EQ(GbkToUtf8(first.OwnerName), "小红");
  EXPECT_EQ(first.Count, "7");
  EXPECT_EQ(first.KeyWord, "k");
  // A buddy without programs: only fillers.
  form.BuddyListComboBox->setCurrentIndex(2);
  EXPECT_TRUE(RowIds(grid).empty());
  EXPECT_EQ(grid.TotalCount(), kProgramGridRows);
  // Nothing is asked of the service for this tab.
  EXPECT_TRUE(Host().RequestsFor("/q7v/163_pv2.0.q").empty());
}

}  // namespace
}  // namespace yoxa
