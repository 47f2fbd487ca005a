/*
 * Checks how answers from the service and friend requests change the buddy stores, their files and
 * the tree. The sync functions take lists of change records and work on the stores alone, while
 * the request functions change the tree and the stores in one call, so both are checked after
 * each. Child keys read as kind and id: "2:" is a buddy, "4:" a pending request, and "6:0" the
 * placeholder of an empty group.
 */
#include "shell/community/friends/BuddySync.h"

#include <gtest/gtest.h>

#include "tests/shell/community/friends/FriendsTestSupport.h"

namespace yoxa {
namespace {

using test::ChildKeys;
using test::G;

// Operation 1 puts the items into the store and 2 removes the record's content, so a removal needs
// no items. The stamp can move the store's own stamp, as the group test shows.
TCommonUpdateRecord Change(const std::string& id, std::vector<std::pair<std::string, std::string>> items,
                           int32_t operation = 1, const std::string& stamp = "") {
  return TCommonUpdateRecord{"0", id, std::move(items), operation, stamp};
}

// The tree of user 10001 as the stores hold it now.
TBuddyTree BuiltTree(test::TTestBuddyStores& s) {
  TBuddyTree tree;
  BuildBuddyTree(tree, s.Stores(), "10001", "");
  return tree;
}

// Request 201 goes from the pending store because a buddy change names it; 202 is not named and
// stays. The group store ends with the stamp of the later change.
TEST(SyncBuddyStores, GroupsAndBuddiesAreAppliedSavedAndAcceptedRequestsDropped) {
  test::TTestBuddyStores s;
  s.Group("5", "旧组");
  s.PendingRequest("201", "0", "丙", "0");
  s.PendingRequest("202", "0", "丁", "1");
  SyncBuddyGroups(s.Stores(),
                  {Change("5", {}, 2, "20260102000000"), Change("6", {{"GroupName", G("新组")}}, 1, "20260103000000")});
  EXPECT_EQ(StoreItem(&s.Groups, "6", "GroupName"), G("新组"));
  EXPECT_TRUE(StoreItem(&s.Groups, "5", "GroupName").empty());
  EXPECT_EQ(s.Groups.GetStamp(), "20260103000000");

  SyncBuddies(s.Stores(), {Change("201", {{"GroupId", "6"}}, 1, "20260104000000")});
  EXPECT_EQ(StoreItem(&s.Buddies, "201", "GroupId"), "6");
  TCommonInfoNode* record = nullptr;
  EXPECT_FALSE(s.Pending.FindById("201", record));
  EXPECT_TRUE(s.Pending.FindById("202", record));

  // Both files hold what the stores hold.
  TCommonInfoNodeManager groups, buddies;
  // Fresh managers read the files, so the sync calls must have saved them themselves.
  ASSERT_TRUE(groups.LoadFromFile(s.Folder / "BGL.dat", true));
  ASSERT_TRUE(buddies.LoadFromFile(s.Folder / "BL.dat", true));
  EXPECT_EQ(StoreItem(&groups, "6", "GroupName"), G("新组"));
  EXPECT_EQ(StoreItem(&buddies, "201", "GroupId"), "6");
}

// An incoming profile overwrites the stored items, but its NeedUpdate of "1" counts only if its
// time is later than the stored one. Buddy 102 has equal times: the nickname becomes n102 and the
// flag stays "0". Buddy 103 has no stored record to compare with.
TEST(SyncBuddyStates, ANewerProfileNeedsAnUpdateAndTheStampStays) {
  test::TTestBuddyStores s;
  s.Buddy("101", "0", "甲", "1", "");
  s.Buddy("102", "0", "乙", "1", "");
  auto profile = [](const std::string& id, const std::string& time) {
    return Change(id, {{"NickName", "n" + id}, {"Gender", "0"}, {"LastUpdateTime", time}, {"NeedUpdate", "1"}}, 1,
                  time);
  };
  SyncBuddyStates(s.Stores(),
                  {profile("101", "2026-02-01"), profile("102", "2026-01-01"), profile("103", "2026-01-01")},
                  {Change("101", {{"Status", "1|0"}}), Change("104", {{"Status", "Radio|0"}})});
  EXPECT_EQ(StoreItem(&s.States, "101", "NeedUpdate"), "1");  // newer than the stored 2026-01-01
  EXPECT_EQ(StoreItem(&s.States, "102", "NeedUpdate"), "0");  // unchanged: the stored flag stays
  EXPECT_EQ(StoreItem(&s.States, "102", "NickName"), "n102");
  EXPECT_EQ(StoreItem(&s.States, "103", "NeedUpdate"), "1");  // new, as it came
  EXPECT_EQ(StoreItem(&s.Online, "101", "Status"), "1|0");
  EXPECT_EQ(StoreItem(&s.Online, "104", "Status"), "Radio|0");
  // The profile changes carried stamps of their own, yet the store's stamp must not follow them.
  EXPECT_EQ(s.States.GetStamp(), std::string(kNeverUpdatedStamp));
  EXPECT_TRUE(std::filesystem::exists(s.Folder / "BNL.dat"));

  // A second presence answer replaces the first.
  SyncBuddyStates(s.Stores(), {}, {Change("101", {{"Status", "0|0"}})});
  EXPECT_EQ(StoreItem(&s.Online, "101", "Status"), "0|0");
}

// The user's Gender of 1 becomes "0" in the node and the record, where the codes run the other
// way. Group -1 ends up as the default group "0", the third root, and a pending request counts as
// a member.
TEST(FriendRequests, AnAddedRequestIsAPendingNodeAndRecord) {
  test::TTestBuddyStores s;
  TBuddyTree tree = BuiltTree(s);
  TUserInfo user;
  user.Id = "301";
  user.NickName = G("小红");
  user.Gender = 1;  // female
  AddPendingBuddy(tree, s.Stores(), user, -1);
  EXPECT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"4:301"});  // the placeholder went
  EXPECT_EQ(tree.Roots[2].Data.MemberCount, 1);
  EXPECT_EQ(tree.Roots[2].Children[0].Data.Gender, "0");
  TCommonInfoNodeManager pending;
  ASSERT_TRUE(pending.LoadFromFile(s.Folder / "NGBD.dat", true));
  EXPECT_EQ(StoreItem(&pending, "301", "GroupId"), "0");
  EXPECT_EQ(StoreItem(&pending, "301", "NickName"), G("小红"));
  EXPECT_EQ(StoreItem(&pending, "301", "Gender"), "0");
}

TEST(FriendRequests, AnswersToTheUsersOwnRequests) {
  const struct {
    const char* Name;
    const char* Group;
    bool Accepted;
    bool AlreadyBuddy;
    std::vector<std::string> Children;
    int32_t MemberCount;
    // What ResolvePendingRequest returns: the group the new buddy has still to be moved to on the
    // service, or empty when there is nothing to move.
    const char* MoveTo;
  } cases[] = {
      {"accepted in the default group", "0", true, false, {"2:301"}, 1, ""},
      {"accepted in another group: the service moves it there", "5", true, false, {"2:301"}, 1, "5"},
      {"accepted while already a buddy: only the buddy stays", "0", true, true, {"2:301"}, 1, ""},
      {"refused", "5", false, false, {"6:0"}, 0, ""},
  };
  for (const auto& c : cases) {
    test::TTestBuddyStores s;
    s.Group("5", "同学");
    s.PendingRequest("301", c.Group, "小红", "0");
    // Only the buddy store gets this record, so the state and presence checks below leave this
    // case out.
    if (c.AlreadyBuddy) s.Buddies.AddInfo(nullptr, {"0", "301", {{"GroupId", "0"}}});
    TBuddyTree tree = BuiltTree(s);
    const int group = FindGroup(tree, c.Group);
    EXPECT_EQ(ResolvePendingRequest(tree, s.Stores(), "301", c.Accepted), c.MoveTo) << c.Name;
    EXPECT_EQ(ChildKeys(tree.Roots[group]), c.Children) << c.Name;
    EXPECT_EQ(tree.Roots[group].Data.MemberCount, c.MemberCount) << c.Name;
    TCommonInfoNode* record = nullptr;
    EXPECT_FALSE(s.Pending.FindById("301", record)) << c.Name;
    if (c.Accepted && !c.AlreadyBuddy) {
      // The store keeps the default group until the next login's request 605.
      EXPECT_EQ(StoreItem(&s.Buddies, "301", "GroupId"), "0") << c.Name;
      EXPECT_EQ(StoreItem(&s.States, "301", "NeedUpdate"), "1") << c.Name;
      // A newly accepted buddy is taken to be online without waiting for a presence answer.
      EXPECT_EQ(StoreItem(&s.Online, "301", "Status"), "1|0") << c.Name;
    }
  }
  // An answer for nobody pending changes nothing.
  test::TTestBuddyStores s;
  TBuddyTree tree = BuiltTree(s);
  EXPECT_EQ(ResolvePendingRequest(tree, s.Stores(), "999", true), "");
  EXPECT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"6:0"});
  TCommonInfoNode* record = nullptr;
  EXPECT_FALSE(s.Buddies.FindById("999", record));
}

// Kind "20" gives gender "0", and a LeaveWord of 1 gives the offline status "0|0".
TEST(FriendRequests, AgreeingAddsTheRequesterWithGenderFromTheKindAndPresenceFromTheLeaveWord) {
  test::TTestBuddyStores s;
  TBuddyTree tree = BuiltTree(s);
  TReceiveChatInfo notice;
  notice.FromId = "401";
  notice.FromNick = G("阿花");
  notice.Kind = "20";
  notice.LeaveWord = 1;
  AddAgreedBuddy(tree, s.Stores(), notice);
  ASSERT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"2:401"});
  EXPECT_EQ(tree.Roots[2].Children[0].Data.Gender, "0");
  EXPECT_EQ(tree.Roots[2].Children[0].Data.Status, "0|0");
  // An early date, so a profile that arrives with a later time counts as newer in SyncBuddyStates.
  EXPECT_EQ(StoreItem(&s.States, "401", "LastUpdateTime"), "2005-06-01");
  EXPECT_EQ(StoreItem(&s.Buddies, "401", "GroupId"), "0");
  // A second notice of the same user adds nothing.
  notice.Kind = "21";
  // The user id decides, not the kind: the changed notice adds neither a second node nor a second
  // member.
  AddAgreedBuddy(tree, s.Stores(), notice);
  EXPECT_EQ(tree.Roots[2].Children.size(), 1u);
  EXPECT_EQ(tree.Roots[2].Data.MemberCount, 1);
}

TEST(FriendRequests, ARemovingBuddyGoesFromTreeAndStoresAndAnUnknownOneChangesNothing) {
  test::TTestBuddyStores s;
  s.Buddy("101", "0", "甲", "1", "1|0");
  // Profile records are keyed "Buddy:101" rather than "101", so the removal has to look under
  // another key here than in the other stores.
  s.Infos.AddInfo(nullptr, {"0", "Buddy:101", {}});
  TBuddyTree tree = BuiltTree(s);
  DropRemovedBuddy(tree, s.Stores(), "999");
  EXPECT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"2:101"});
  DropRemovedBuddy(tree, s.Stores(), "101");
  // With the last member gone the placeholder comes back, but it does not count as a member.
  EXPECT_EQ(ChildKeys(tree.Roots[2]), std::vector<std::string>{"6:0"});
  EXPECT_EQ(tree.Roots[2].Data.MemberCount, 0);
  TCommonInfoNode* record = nullptr;
  EXPECT_FALSE(s.Buddies.FindById("101", record));
  EXPECT_FALSE(s.States.FindById("101", record));
  EXPECT_FALSE(s.Infos.FindById("Buddy:101", record));
}

// Setting an unknown id is ignored and reading one gives an empty text. The final size shows that
// neither call added an entry.
TEST(BuddyPictureUrls, OnlyKnownEntriesChange) {
  TBuddyPictureUrls urls = {{"101", "http://p/a.jpg"}};
  SetBuddyPictureUrl(urls, "101", "http://p/b.jpg");
  SetBuddyPictureUrl(urls, "102", "http://p/c.jpg");
  EXPECT_EQ(BuddyPictureUrl(urls, "101"), "http://p/b.jpg");
  EXPECT_EQ(BuddyPictureUrl(urls, "102"), "");
  EXPECT_EQ(urls.size(), 1u);
}

}  // namespace
}  // namespace yoxa
