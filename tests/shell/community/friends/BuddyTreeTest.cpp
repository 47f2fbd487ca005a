/*
 * Checks the buddy tree without any window: how status text is derived, how a group's children are
 * ordered and counted, and how the tree is built from the stores, refreshed and searched. Most of
 * the store tests fill a TTestBuddyStores, call BuildBuddyTree and then RefreshBuddyStates; the
 * build lays out the roots and their children, and row texts are read after the refresh. Stores()
 * hands out pointers into the fixture, so the fixture must outlive their use. Names are written in
 * UTF-8 but held in GBK, so they go in through G() and come out through GbkToUtf8.
 */
#include "shell/community/friends/BuddyTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "service/SharedUtils.h"
#include "tests/shell/community/friends/FriendsTestSupport.h"

namespace yoxa {
namespace {

using test::ChildKeys;
using test::G;

// A first field of 0 reads as offline whatever follows it, 1 as online or as the program named by
// the second field, and other text as a station. An empty second field is not 0, so "1|" gives a
// program without a number. Without a bar, "0", "1" and "" all give the bare 电台, while the pending
// text passes through unchanged.
TEST(BuddyStatusText, ShowsPresenceProgramStationOrPending) {
  const struct {
    const char* Status;
    const char* Shown;
  } cases[] = {
      {"1|0", "在线"},
      {"1|12", "12节目"},
      {"华语|0", "华语电台"},
      {"0|12", "离线"},
      {"0", "电台"},
      {"", "电台"},
      {"未授权", "未授权"},
      {"1", "电台"},
      {"1|", "节目"},
      {"0|0|1", "离线"},
      // A station named with the word already is not called so twice.
      {"华语电台|0", "华语电台"},
      {"电台|0", "电台"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GbkToUtf8(BuddyStatusText(G(c.Status))), c.Shown) << c.Status;
  }
}

// The status argument is ignored for a pending request, which takes PendingStatusText() instead.
// For other kinds it is stored as given, without conversion, so text outside ASCII would have to
// arrive in GBK already.
TBuddyTreeNode Child(uint8_t kind, const std::string& id, const char* nameUtf8, const std::string& status = "1|0") {
  TBuddyTreeNode node;
  node.Data.Kind = kind;
  node.Data.Id = id;
  node.Data.Name = G(nameUtf8);
  node.Data.Status = kind == kPendingBuddyNode ? PendingStatusText() : status;
  return node;
}

// Buddies first, online before offline, names without regard to ASCII case;
// children of two other kinds keep their order, which a library sort of the
// same rule need not keep.
TEST(SortBuddyGroups, OrdersAGroupAsThePageAlwaysHas) {
  const struct {
    const char* Name;
    std::vector<TBuddyTreeNode> Children;
    // Expected keys as ChildKeys writes them, "kind:id": here 2 is a buddy, 3 a service member and
    // 4 a pending request.
    std::vector<std::string> Order;
    // Counted from the front of the sorted children up to the first one that is not online. In the
    // case pb, m, pa the member m is online but stands behind a request, so the count is 0.
    int32_t OnlineCount;
  } cases[] = {
      {"buddies before requests, online before offline",
       {Child(kPendingBuddyNode, "p", "a"), Child(kBuddyNode, "off", "a", "0|0"), Child(kBuddyNode, "on", "z")},
       {"2:on", "2:off", "4:p"},
       1},
      {"names ignore ASCII case",
       {Child(kBuddyNode, "B", "Bob"), Child(kBuddyNode, "a", "alice"), Child(kBuddyNode, "c", "Carl")},
       {"2:a", "2:B", "2:c"},
       3},
      {"a station listener is online",
       {Child(kBuddyNode, "x", "x", "0|0"), Child(kBuddyNode, "y", "y", "Radio|0")},
       {"2:y", "2:x"},
       1},
      {"requests among themselves by name",
       {Child(kPendingBuddyNode, "2", "b"), Child(kPendingBuddyNode, "1", "a")},
       {"4:1", "4:2"},
       0},
      {"other kinds keep their order, even where a name sort would swap them",
       {Child(kPendingBuddyNode, "pb", "b"), Child(kServiceMemberNode, "m", "m"), Child(kPendingBuddyNode, "pa", "a")},
       {"4:pb", "3:m", "4:pa"},
       0},
      {"counting online stops at the first offline child",
       {Child(kServiceMemberNode, "s1", "a"), Child(kServiceMemberNode, "s2", "b", "0|0"),
        Child(kServiceMemberNode, "s3", "c")},
       {"3:s1", "3:s3", "3:s2"},
       2},
      {"GBK order of Chinese names",
       {Child(kBuddyNode, "2", "张三"), Child(kBuddyNode, "1", "李四")},
       {"2:1", "2:2"},  // 李 (C0EE) before 张 (D5C5)
       2},
  };
  for (const auto& c : cases) {
    TBuddyTree tree;
    TBuddyTreeNode group;
    group.Data.Kind = kBuddyGroupNode;
    group.Children = c.Children;
    tree.Roots.push_back(group);
    SortBuddyGroups(tree);
    EXPECT_EQ(ChildKeys(tree.Roots[0]), c.Order) << c.Name;
    EXPECT_EQ(tree.Roots[0].Data.OnlineCount, c.OnlineCount) << c.Name;
  }
}

// The passes the page always ordered a group with, kept here as the measure
// of the sort that replaced them.
void SortByPasses(std::vector<TBuddyTreeNode>& children) {
  // Compares the derived text, not the raw status: "0|0" and "0|12" are both offline, while "" and
  // "0" read as 电台 and so rank with the online ones.
  auto offline = [](const TCommonNodeData& node) { return BuddyStatusText(node.Status) == G("离线"); };
  // This rule is no strict weak ordering, which std::sort requires. With requests pb and pa around
  // a member m, neither request is ordered against m, yet pa belongs before pb. Only neighbours
  // are compared here, so pb, m, pa stays as it is.
  auto belongsBefore = [&](const TCommonNodeData& child, const TCommonNodeData& previous) {
    if (child.Kind == kBuddyNode && previous.Kind != kBuddyNode) return true;
    if (child.Kind != previous.Kind) return false;
    // Presence decides only where it differs; two online or two offline children fall through to
    // the name. Requests skip this step, having no presence.
    if (child.Kind != kPendingBuddyNode && offline(child) != offline(previous)) return !offline(child);
    // Equal names give false, so ties are not swapped and keep the order they came in.
    return GbkLowerCase(child.Name) < GbkLowerCase(previous.Name);
  };
  const size_t count = children.size();
  // Written as pass + 1 < count because count is unsigned: for an empty group count - 1 would wrap
  // to a huge number. Groups of none or one are left alone.
  for (size_t pass = 0; pass + 1 < count; ++pass) {
    bool moved = false;
    // Going from back to front, a child can move many places forward in one pass but is pushed
    // back only one place by each child that overtakes it. Request, offline, online becomes
    // online, request, offline after the first pass and online, offline, request after the second.
    for (size_t i = count - 1; i > 0; --i) {
      if (belongsBefore(children[i].Data, children[i - 1].Data)) {
        std::swap(children[i], children[i - 1]);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

TEST(SortBuddyGroups, GivesTheOrderOfThePagesPassesOverManyGeneratedGroups) {
  // The fixed seed gives the same groups on every run. The numbers are reduced with % because the
  // standard fixes the output of mt19937 but not that of its distributions, which differ between
  // libraries.
  std::mt19937 random(20261216);
  // Buddies fill three of the six places, so about half the children are buddies and the presence
  // and name rules among them are exercised often.
  const uint8_t kinds[] = {kBuddyNode, kBuddyNode, kBuddyNode, kServiceMemberNode, kPendingBuddyNode, kPlaceholderNode};
  // "a" and "A" are equal once lowered, and names repeat, so ties are frequent and their order is
  // tested too.
  const char* const names[] = {"a", "A", "b", "Bob", "张三", "李四", "", "a1", "阿花"};
  const char* const states[] = {"1|0", "0|0", "0|12", "1|7", "华语|0", "", "0"};
  for (int round = 0; round < 2000; ++round) {
    // Sizes run from 0 to 11, so empty and single-child groups occur as well.
    std::vector<TBuddyTreeNode> children(random() % 12);
    for (size_t i = 0; i < children.size(); ++i) {
      TCommonNodeData& data = children[i].Data;
      data.Kind = kinds[random() % std::size(kinds)];
      // The id is the child's position before sorting, which tells children of equal kind, name
      // and status apart in the comparison.
      data.Id = std::to_string(i);
      data.Name = G(names[random() % std::size(names)]);
      data.Status = data.Kind == kPendingBuddyNode ? PendingStatusText() : states[random() % std::size(states)];
    }
    std::vector<TBuddyTreeNode> expected = children;
    SortByPasses(expected);
    SortGroupChildren(children);
    std::vector<std::string> got, want;
    for (const auto& child : children) got.push_back(std::to_string(child.Data.Kind) + ":" + child.Data.Id);
    for (const auto& child : expected) want.push_back(std::to_string(child.Data.Kind) + ":" + child.Data.Id);
    ASSERT_EQ(got, want) << "round " << round;
  }
}

TEST(BuildBuddyTree, EntriesDefaultGroupThenServiceGroupThenStoreGroups) {
  test::TTestBuddyStores s;
  s.Group("5", "同学");
  s.Group("-1", "客服");
  s.Group("7", "空组");
  s.Buddy("101", "0", "甲", "1", "1|0");
  s.Buddy("102", "5", "乙", "0", "0|0");
  s.Buddy("900", "-1", "客服一", "1", "1|0");
  s.PendingRequest("201", "5", "丙", "0");
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "|7|");
  ASSERT_EQ(tree.Roots.size(), 6u);
  std::vector<std::string> roots;
  for (const auto& root : tree.Roots) roots.push_back(std::to_string(root.Data.Kind) + ":" + root.Data.Id);
  // Group 0 is there without a record in the group store. The service group -1 comes before 5 and
  // 7 although it was added between them.
  EXPECT_EQ(roots, (std::vector<std::string>{"7:", "8:10001", "0:0", "1:-1", "0:5", "0:7"}));
  EXPECT_EQ(GbkToUtf8(tree.Roots[0].Data.Name), "添加好友");
  EXPECT_EQ(GbkToUtf8(tree.Roots[2].Data.Name), "我的YoXa好友");
  EXPECT_EQ(ChildKeys(tree.Roots[3]), std::vector<std::string>{"3:900"});
  EXPECT_EQ(ChildKeys(tree.Roots[4]), (std::vector<std::string>{"2:102", "4:201"}));
  // The pending request counts as a member, hence the 2 here and the total in 同学(0/2) below.
  EXPECT_EQ(tree.Roots[4].Data.MemberCount, 2);
  EXPECT_EQ(tree.Roots[4].Children[1].Data.Status, PendingStatusText());
  // The empty group holds its placeholder, counts nothing and stays collapsed.
  EXPECT_EQ(ChildKeys(tree.Roots[5]), std::vector<std::string>{"6:0"});
  EXPECT_EQ(tree.Roots[5].Data.MemberCount, 0);
  EXPECT_FALSE(tree.Roots[5].Expanded);
  EXPECT_TRUE(tree.Roots[4].Expanded);
  // The text lists the collapsed groups, not the expanded ones: 7 is collapsed and 5 is open. It
  // comes back just as it was passed to the build.
  EXPECT_EQ(BuddyExpandState(tree), "|7|");

  // Names and presence come with the state refresh.
  RefreshBuddyStates(tree, s.Stores(), true);
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Children[0].Data)), "甲(在线)");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Data)), "我的YoXa好友(1/1)");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[4].Data)), "同学(0/2)");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[5].Data)), "空组");
}

TEST(BuildBuddyTree, AUserWithoutBuddiesSeesTheEntriesAndAnEmptyDefaultGroup) {
  test::TTestBuddyStores s;
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  ASSERT_EQ(tree.Roots.size(), 3u);
  ASSERT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"6:0"});
  EXPECT_EQ(GbkToUtf8(tree.Roots[2].Children[0].Data.Name), "将好友拖动到该组中");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Data)), "我的YoXa好友");

  // Without a user id there are no roots at all, not even the two entries and the default group.
  TBuddyTree none;
  BuildBuddyTree(none, s.Stores(), "", "");
  EXPECT_TRUE(none.Roots.empty());
}

TEST(BuildBuddyTree, AnEmptyServiceGroupSaysNobodyIsOnline) {
  test::TTestBuddyStores s;
  s.Group("-1", "客服");
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  ASSERT_EQ(tree.Roots.size(), 4u);
  EXPECT_EQ(tree.Roots[3].Data.Kind, kServiceGroupNode);
  // at() throws if the group has no child, so a missing placeholder fails the test instead of
  // reading past the end.
  EXPECT_EQ(GbkToUtf8(tree.Roots[3].Children.at(0).Data.Name), "没有客服在线");
}

TEST(RefreshBuddyStates, HiddenOfflineBuddiesLeaveAndComeBackWhileTheTotalStays) {
  test::TTestBuddyStores s;
  s.Buddy("101", "0", "甲", "1", "1|0");
  s.Buddy("102", "0", "乙", "0", "1|0");
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  RefreshBuddyStates(tree, s.Stores(), false);
  ASSERT_EQ(tree.Roots[2].Children.size(), 2u);

  s.Online.UpdateInfo({"0", "102", {{"Status", "0|0"}}});
  RefreshBuddyStates(tree, s.Stores(), false);
  EXPECT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"2:101"});
  // The second number still counts the hidden 102, so the total does not tell how many rows the
  // group shows.
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Data)), "我的YoXa好友(1/2)");

  s.Online.UpdateInfo({"0", "102", {{"Status", "1|33"}}});
  RefreshBuddyStates(tree, s.Stores(), false);
  EXPECT_EQ(ChildKeys(tree.Roots[2]), (std::vector<std::string>{"2:101", "2:102"}));
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Children[1].Data)), "乙(33节目)");

  // Shown again with the setting on, though offline.
  s.Online.UpdateInfo({"0", "101", {{"Status", "0|0"}}});
  RefreshBuddyStates(tree, s.Stores(), true);
  // With both online the order was 101, 102; now the offline 101 falls behind.
  EXPECT_EQ(ChildKeys(tree.Roots[2]), (std::vector<std::string>{"2:102", "2:101"}));
  EXPECT_EQ(tree.Roots[2].Data.OnlineCount, 1);
}

TEST(RefreshBuddyStates, ABuddyWithoutAStatusRecordStaysInHisGroupAsOnAFullBuild) {
  // 102 has no status record (and no presence: offline); an empty group id
  // names no group, though a group of that id exists.
  test::TTestBuddyStores s;
  s.Group("7", "同事");
  s.Group("", "无名");
  s.Buddy("101", "7", "甲", "1", "1|0");
  // Added to the buddy store directly, because the fixture's Buddy() would write a status record
  // as well.
  s.Buddies.AddInfo(nullptr, {"0", "102", {{"GroupId", "7"}}});
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  RefreshBuddyStates(tree, s.Stores(), true);
  // Captures tree by reference, so after the swap below the same lambda looks through the rebuilt
  // tree.
  const auto groupOf = [&](const std::string& id) {
    for (const TBuddyTreeNode& root : tree.Roots) {
      for (const TBuddyTreeNode& child : root.Children) {
        if (child.Data.Id == id && child.Data.Kind == kBuddyNode) return root.Data.Id;
      }
    }
    return std::string("none");
  };
  EXPECT_EQ(groupOf("102"), "7");
  // Hidden while offline, and back when offline buddies are shown again.
  RefreshBuddyStates(tree, s.Stores(), false);
  EXPECT_EQ(groupOf("102"), "none");
  RefreshBuddyStates(tree, s.Stores(), true);
  EXPECT_EQ(groupOf("102"), "7");
  EXPECT_EQ(groupOf("101"), "7");
  // A fresh tree places him the same way.
  TBuddyTree rebuilt;
  BuildBuddyTree(rebuilt, s.Stores(), "10001", "");
  RefreshBuddyStates(rebuilt, s.Stores(), true);
  std::swap(tree, rebuilt);
  EXPECT_EQ(groupOf("102"), "7");
}

// A refresh reads a buddy's records again only when they changed: every way
// the stores change a record is seen, whichever record object holds it now.
TEST(RefreshBuddyStates, EveryChangeToABuddysRecordsReachesHisNode) {
  const struct {
    const char* Name;
    std::function<void(test::TTestBuddyStores&)> Change;
    const char* Shown;  // the buddy's row afterwards
    // Deleting the status record turns the stored 0 into 1 and empties the name, while the
    // presence, kept in another store, still shows.
    const char* Gender;
  } cases[] = {
      {"nothing", [](test::TTestBuddyStores&) {}, "甲(在线)", "0"},
      {"the name, set on the record",
       [](test::TTestBuddyStores& s) {
         TCommonInfoNode* record = nullptr;
         ASSERT_TRUE(s.States.FindById("101", record));
         record->SetAttr("NickName", G("新名"));
       },
       "新名(在线)", "0"},
      {"the presence, from an update list",
       [](test::TTestBuddyStores& s) {
         s.Online.ApplyUpdates({{{"0", "101", {{"Status", "1|12"}}}, 1, "20260101000000"}});
       },
       "甲(12节目)", "0"},
      {"the status record, rewritten whole",
       [](test::TTestBuddyStores& s) {
         s.States.UpdateInfo({"0", "101", {{"NickName", G("乙")}, {"Gender", "1"}}});
       },
       "乙(在线)", "1"},
      {"the presence record, deleted", [](test::TTestBuddyStores& s) { s.Online.DeleteById("101"); }, "甲(离线)", "0"},
      {"the presence record, deleted and added again",
       [](test::TTestBuddyStores& s) {
         // No refresh runs between the deletion and the addition, so the next one finds only a
         // different record in place of the one it read. The new record may even sit at the old
         // address, so comparing pointers would not be enough.
         s.Online.DeleteById("101");
         s.Online.AddInfo(nullptr, {"0", "101", {{"Status", G("华语|0")}}});
       },
       "甲(华语电台)", "0"},
      {"the status record, deleted", [](test::TTestBuddyStores& s) { s.States.DeleteById("101"); }, "(在线)", "1"},
      {"the status store, loaded again from a changed file",
       [](test::TTestBuddyStores& s) {
         TCommonInfoNode* record = nullptr;
         ASSERT_TRUE(s.States.FindById("101", record));
         const std::string name = record->GetAttr("NickName");
         record->SetAttr("NickName", G("丙"));
         const std::string bytes = s.States.SaveToBytes(false);
         // The old name is put back before loading, so that 丙 can reach the row only through the
         // loaded bytes.
         record->SetAttr("NickName", name);
         ASSERT_TRUE(s.States.LoadFromStream(bytes));
       },
       "丙(在线)", "0"},
  };
  for (const auto& c : cases) {
    test::TTestBuddyStores s;
    s.Buddy("101", "0", "甲", "0", "1|0");
    TBuddyTree tree;
    BuildBuddyTree(tree, s.Stores(), "10001", "");
    RefreshBuddyStates(tree, s.Stores(), true);
    // The second refresh finds nothing changed, so the change below meets a tree that has already
    // been through a refresh without news.
    RefreshBuddyStates(tree, s.Stores(), true);
    c.Change(s);
    RefreshBuddyStates(tree, s.Stores(), true);
    ASSERT_EQ(tree.Roots[2].Children.size(), 1u) << c.Name;
    EXPECT_EQ(GbkToUtf8(BuddyNodeText(tree.Roots[2].Children[0].Data)), c.Shown) << c.Name;
    EXPECT_EQ(tree.Roots[2].Children[0].Data.Gender, c.Gender) << c.Name;
  }
}

TEST(BuddyNodeRows, IconsAndHintsFollowGenderPresenceAndUpdates) {
  test::TTestBuddyStores s;
  s.Buddy("101", "0", "甲", "0", "0|0", "1");
  s.Buddy("102", "0", "乙", "1", "1|0");
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  RefreshBuddyStates(tree, s.Stores(), true);
  // The online 102 sorts before the offline 101, so the male buddy is child 0 although he was
  // added second. Both references point into the tree's vectors and hold only while the tree is
  // not built or refreshed again.
  const TCommonNodeData& male = tree.Roots[2].Children[0].Data;
  const TCommonNodeData& female = tree.Roots[2].Children[1].Data;
  EXPECT_EQ(BuddyStatusIcon(male, s.Stores()), 0);
  EXPECT_EQ(BuddyStatusIcon(female, s.Stores()), 9);  // female, offline, needing update
  EXPECT_EQ(GbkToUtf8(BuddyNodeHint(female, s.Stores())), "甲\r(离线)\r点击头像更新好友信息。");
  ClearBuddyNeedUpdate(s.Stores(), "101");
  // The icon drops from 9 to 3 without a refresh, because the update mark is read from the stores
  // and not from the node.
  EXPECT_EQ(BuddyStatusIcon(female, s.Stores()), 3);
  EXPECT_TRUE(std::filesystem::exists(s.Folder / "BNL.dat"));

  TCommonNodeData pending;
  pending.Kind = kPendingBuddyNode;
  pending.Gender = "0";
  pending.Name = G("一个名字很长很长的人");
  pending.Status = PendingStatusText();
  EXPECT_EQ(BuddyStatusIcon(pending, s.Stores()), 5);
  // The name of ten characters is cut to its first six before the dots; the status after it is
  // kept whole.
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(pending)), "一个名字很长...(未授权)");
}

TEST(BuddyTreeLookups, BuddyOrPendingAnywhereInTheTreeOrTheStore) {
  test::TTestBuddyStores s;
  s.Buddy("101", "0", "甲", "1", "0|0");
  s.PendingRequest("201", "0", "丙", "0");
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  RefreshBuddyStates(tree, s.Stores(), false);  // 101 hidden: offline
  // 101 has no node while hidden, so this answer comes from the store.
  EXPECT_TRUE(IsBuddyOrPending(tree, s.Stores(), "101"));
  EXPECT_TRUE(IsBuddyOrPending(tree, s.Stores(), "201"));
  // Ids of other nodes do not count: 0 is the default group and 10001 the user's own profile
  // entry.
  EXPECT_FALSE(IsBuddyOrPending(tree, s.Stores(), "0"));
  EXPECT_FALSE(IsBuddyOrPending(tree, s.Stores(), "10001"));
  EXPECT_EQ(FirstBuddyGroup(tree), 2);
}

TEST(UniqueGroupName, TakesTheFirstFreeNumber) {
  TBuddyTree tree;
  for (const char* name : {"新组", "新组1", "新组3"}) {
    TBuddyTreeNode group;
    group.Data.Kind = kBuddyGroupNode;
    group.Data.Name = G(name);
    tree.Roots.push_back(group);
  }
  // 新组 and 新组1 are taken, so the gap at 2 is filled although 新组3 exists. A name that is free comes
  // back unchanged.
  EXPECT_EQ(GbkToUtf8(UniqueGroupName(tree, G("新组"))), "新组2");
  EXPECT_EQ(GbkToUtf8(UniqueGroupName(tree, G("好友"))), "好友");
  // The number is appended to the whole name and a digit already at its end is not counted up, so
  // 新组1 becomes 新组11 and not 新组2.
  EXPECT_EQ(GbkToUtf8(UniqueGroupName(tree, G("新组1"))), "新组11");
}

}  // namespace
}  // namespace yoxa
