/*
 * Checks how stored profile records become the cut texts and padded rows of the buddy detail view,
 * and how the online user and user search helpers word their output. The profile tests write
 * through StoreBuddyProfile and read back through BuddyDetailView, so the two must agree on the
 * record keys. Chinese texts go in as GBK and are turned into UTF-8 before they are compared with
 * the literals. The tests after the profile ones call free functions and need no stores.
 */
#include "shell/community/friends/BuddyDetail.h"

#include <gtest/gtest.h>

#include "service/CodeTables.h"
#include "shell/community/friends/SearchUsersUnit.h"
#include "tests/shell/community/friends/FriendsTestSupport.h"

namespace yoxa {
namespace {

using test::G;

// The node's gender code runs opposite to TUserInfo's: "0" here is shown as 女, while a user's
// Gender of 0 is shown as 男. The gender in the view thus tells which of the two sources was used.
TCommonNodeData BuddyNode(const std::string& id) {
  TCommonNodeData node;
  node.Id = id;
  node.Kind = kBuddyNode;
  node.Name = G("节点名");
  node.Gender = "0";
  return node;
}

// Program ids count up from 2000, and comments belong to program 2000 unless commentProgram gives
// another id for their position. The nickname, address and music texts are long enough to be cut:
// the nickname's eleven characters come back as eight and three dots.
void StoreProfile(test::TTestBuddyStores& s, const std::string& id, int programCount, int commentCount,
                  const std::function<std::string(int)>& commentProgram = nullptr) {
  TUserInfo user;
  user.NickName = G("一个很长很长的昵称名字");
  user.Gender = 0;
  user.State = G("北京");
  user.EMail = "somebody.with.a.long.address@example.invalid";
  user.FavorMusic = G("流行音乐与摇滚乐");
  user.LoginName = "login" + id;
  TProgramInfoList programs;
  for (int i = 0; i < programCount; ++i) {
    auto& program = programs.Add();
    program.Id = std::to_string(2000 + i);
    program.Name = "P" + std::to_string(i);
    program.ListenCount = "7";
  }
  TProgramCommentList comments;
  for (int i = 0; i < commentCount; ++i) {
    auto& comment = comments.Add();
    comment.ProgramId = commentProgram ? commentProgram(i) : "2000";
    comment.Title = "T" + std::to_string(i);
  }
  StoreBuddyProfile(s.Stores(), id, user, programs, comments);
}

TEST(BuddyDetail, ProfileProgramsAndCommentsComeBackFromTheStoreAndItsFile) {
  test::TTestBuddyStores s;
  StoreProfile(s, "101", 2, 3);
  const TBuddyDetailView view = BuddyDetailView(s.Stores(), BuddyNode("101"), {});
  EXPECT_EQ(view.IdText, "login101");
  EXPECT_EQ(GbkToUtf8(view.NickName), "一个很长很长的昵...");
  EXPECT_EQ(GbkToUtf8(view.NickNameHint), "一个很长很长的昵称名字");
  EXPECT_EQ(GbkToUtf8(view.Gender), "男");
  EXPECT_EQ(GbkToUtf8(view.City), "北京");
  EXPECT_EQ(view.EMail, "somebody.with.a.long.a...");
  EXPECT_EQ(GbkToUtf8(view.FavorMusic), "流行音乐与摇...");
  ASSERT_EQ(view.Programs.size(), 4u);  // two programs and two filler rows
  EXPECT_EQ(view.Programs[1].Id, "2001");
  // The row repeats the nickname as the view cut it, not the full one.
  EXPECT_EQ(view.Programs[1].DJName, view.NickName);
  EXPECT_EQ(view.Programs[2].Id, kBlankProgramRowId);
  EXPECT_EQ(view.Comments.size(), 3u);
  // A new fetch replaces the old records.
  StoreProfile(s, "101", 6, 0);
  const TBuddyDetailView again = BuddyDetailView(s.Stores(), BuddyNode("101"), {});
  // Filler rows only make up the number to four, so six programs get none.
  EXPECT_EQ(again.Programs.size(), 6u);
  EXPECT_TRUE(again.Comments.empty());
  // A fresh manager reads the file, which proves that StoreBuddyProfile saved it without a
  // separate call. Program 2005 is the sixth of the second fetch.
  TCommonInfoNodeManager file;
  ASSERT_TRUE(file.LoadFromFile(s.Folder / "BDIF.dat", true));
  TCommonInfoNode* record = nullptr;
  EXPECT_TRUE(file.FindById("101:Program:2005", record));
}

// "12" at position 3 and "1" at position 23 once made one key, and the store
// dropped the second comment.
TEST(BuddyDetail, CommentsWhoseProgramAndPositionRunTogetherAreAllKept) {
  test::TTestBuddyStores s;
  // "12" followed by 3 and "1" followed by 23 both spell 123. It takes 24 comments to reach
  // position 23.
  StoreProfile(s, "101", 0, 24, [](int i) { return i == 3 ? std::string("12") : i == 23 ? std::string("1") : "9"; });
  const TBuddyDetailView view = BuddyDetailView(s.Stores(), BuddyNode("101"), {});
  ASSERT_EQ(view.Comments.size(), 24u);
  EXPECT_EQ(view.Comments[3].ProgramId, "12");
  EXPECT_EQ(view.Comments[23].ProgramId, "1");
  EXPECT_EQ(view.Comments[23].Title, "T23");
}

// With no record to read, a buddy's id, name and gender come from his node, and the own entry's
// come from the TUserInfo passed in.
TEST(BuddyDetail, WithoutAStoredProfileTheNodeOrTheOwnUserIsShown) {
  test::TTestBuddyStores s;
  TBuddyDetailView view = BuddyDetailView(s.Stores(), BuddyNode("101"), {});
  EXPECT_EQ(view.IdText, "101");
  EXPECT_EQ(GbkToUtf8(view.NickName), "节点名");
  EXPECT_EQ(GbkToUtf8(view.Gender), "女");
  EXPECT_TRUE(view.Birthday.empty());
  EXPECT_EQ(view.Programs.size(), 4u);

  TCommonNodeData own;
  own.Kind = kOwnProfileEntryNode;
  own.Id = "10001";
  TUserInfo me;
  me.NickName = "me";
  me.LoginName = "tester";
  me.Gender = 1;
  view = BuddyDetailView(s.Stores(), own, me);
  EXPECT_EQ(view.IdText, "tester");
  EXPECT_EQ(view.NickName, "me");
  EXPECT_EQ(GbkToUtf8(view.Gender), "女");

  // A record of an older client with eight items shows no later labels.
  s.Infos.AddInfo(nullptr, {"0", "Buddy:102", {}});
  // The record hangs under "Buddy:102", which has to be there first. It has no login name, so the
  // id shown falls back to the node's.
  s.Infos.AddByParentId({"Buddy:102",
                         "102:BaseInfo",
                         {{"NickName", "old"},
                          {"Gender", "1"},
                          {"State", "x"},
                          {"City", ""},
                          {"EMail", "e"},
                          {"Address", ""},
                          {"Description", "d"},
                          {"PictureUrl", ""}}});
  view = BuddyDetailView(s.Stores(), BuddyNode("102"), {});
  EXPECT_EQ(view.IdText, "102");
  EXPECT_EQ(view.Intro, "d");
  EXPECT_TRUE(view.Stature.empty());
}

// The row count ends as the larger of the real rows and the rows that fit the height: 150 pixels
// fit 7. Surplus fillers go, so 3 real and 10 fillers become 7 rows, while 9 real rows stay 9.
TEST(PadCommentRows, FillsTheVisibleRowsAndKeepsRealRowsBeyondThem) {
  const struct {
    int Real;
    int Fillers;
    int Height;
    size_t Rows;
  } cases[] = {{0, 0, 150, 7}, {3, 0, 150, 7}, {3, 10, 150, 7}, {9, 2, 150, 9}, {2, 5, 0, 2}, {0, 0, 20, 0}};
  for (const auto& c : cases) {
    std::vector<TProgramComment> rows;
    for (int i = 0; i < c.Real; ++i) rows.push_back({"1", "t", "", "", ""});
    for (int i = 0; i < c.Fillers; ++i) rows.emplace_back();
    PadCommentRows(rows, c.Height);
    EXPECT_EQ(rows.size(), c.Rows) << c.Real << " real rows, " << c.Height << " pixels";
    for (int i = 0; i < c.Real; ++i) EXPECT_FALSE(IsFillerCommentRow(rows[static_cast<size_t>(i)]));
  }
}

// The GBK names are percent-encoded as UTF-8, with a space as %20. An empty last field still
// leaves its av_rate parameter in place.
TEST(BuddyDetail, TheCommentPageAddressCarriesUtf8AndOnlyWebAddressesOpen) {
  TBuddyProgramRow row{"2001", G("我的 节目"), "101", G("主播"), "7", ""};
  EXPECT_EQ(BuildCommentUrl("http://update.test", row, G("我"), "10001"),
            "http://update.test/q7v/filefolder/comment/postcomment.php?program_id=2001"
            "&program_name=%E6%88%91%E7%9A%84%20%E8%8A%82%E7%9B%AE&program_starter=%E4%B8%BB%E6%92%AD"
            "&av_rate=&username=%E6%88%91&userid=10001");
  for (const char* address : {"http://127.0.0.1/comment/1", "HTTPS://x/y"}) EXPECT_TRUE(IsWebPageAddress(address));
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "/bin/sh", "", "httpx://a"}) {
    EXPECT_FALSE(IsWebPageAddress(address)) << address;
  }
}

// The part before the bar decides first: "0" hides the item even when a program id follows. With
// "1" the item is enabled only if that id is not "0", and a station's name enables it whatever the
// id.
TEST(OnlineUsers, TheListeningItemFollowsTheStatus) {
  const struct {
    const char* Status;
    bool Visible;
    bool Enabled;
    const char* Caption;
  } cases[] = {
      {"0|0", false, false, ""},
      {"0|2001", false, false, ""},
      {"1|0", true, false, ""},
      {"1|2001", true, true, "查看小明正在收听的节目"},
      {"华语电台|0", true, true, "查看小明正在收听的电台"},
  };
  for (const auto& c : cases) {
    const TListeningMenuItem item = OnlineUserListeningItem(G(c.Status), G("小明"));
    EXPECT_EQ(item.Visible, c.Visible) << c.Status;
    EXPECT_EQ(item.Enabled, c.Enabled) << c.Status;
    EXPECT_EQ(GbkToUtf8(item.Caption), c.Caption) << c.Status;
  }
  TUserInfo user;
  user.NickName = G("小明");
  user.OnlineStatus = "1|0";
  EXPECT_EQ(GbkToUtf8(OnlineUserNodeText(user)), "小明(在线)");
}

// Index 0 means no choice and leaves its part empty, so province 1 is the first table entry and
// gender 1 gives "0". Indexes outside the lists also give empty parts.
TEST(FindUsers, TheAdvancedConditionJoinsAgeProvinceAndGender) {
  EXPECT_EQ(AdvancedSearchCondition(0, 0, 0), "||");
  EXPECT_EQ(AdvancedSearchCondition(3, 1, 1), "23-30|" + Provinces().at(0).Code + "|0");
  EXPECT_EQ(AdvancedSearchCondition(5, 0, 2), "41-200||1");
  EXPECT_EQ(AdvancedSearchCondition(-1, 99, 7), "||");
}

TEST(FindUsers, RowsShowAgeOrSecretGenderAndPresence) {
  const double today = 46000;  // 2025-12-09
  TUserInfo user;
  user.Id = "101";
  user.Gender = 1;
  user.OnlineStatus = "0";
  // 46000 - 10957.5 + 1 is 35043.5, which lies 10956.5 days back. Divided by 365.25 that is just
  // under 30, and the age is rounded down to 29.
  user.BirthDay = today - 365.25 * 30 + 1;  // a day short of thirty
  auto cells = SearchUserRowTexts(user, today);
  EXPECT_EQ(cells[0], "101");
  EXPECT_EQ(GbkToUtf8(cells[2]), "女");
  EXPECT_EQ(cells[3], "29");
  EXPECT_EQ(GbkToUtf8(cells[5]), "不在线");
  // A birthday of 0 counts as not given; one after today, as in the last check, is shown the same
  // way.
  user.BirthDay = 0;
  user.Gender = 0;
  user.OnlineStatus = "1";
  cells = SearchUserRowTexts(user, today);
  EXPECT_EQ(GbkToUtf8(cells[3]), "保密");
  EXPECT_EQ(GbkToUtf8(cells[2]), "男");
  EXPECT_EQ(GbkToUtf8(cells[5]), "在线");
  EXPECT_EQ(GbkToUtf8(SearchUserAgeText(today + 10, today)), "保密");
}

}  // namespace
}  // namespace yoxa
