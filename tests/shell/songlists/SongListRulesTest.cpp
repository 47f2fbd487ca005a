/*
 * Checks the rules for song lists as plain functions on values in memory, with no session, window
 * or store. A list is a record of an id, a name and its song ids, the ids joined by commas in one
 * string. The tests go from choosing and editing lists, through the ids and names given to new
 * ones, to the file extensions and the refusals of the tree's menu. Many run a table of cases, so
 * a new edge case is usually one more row.
 */
#include <gtest/gtest.h>

#include "shell/songlists/SongListRules.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

TEST(SongListRules, DialogsOfferTheUserListsByNameAndNumber) {
  const TSongListRecords records = {{"-1", G("Yoxa音乐搜索"), ""},
                                    {"1", G("我的音乐收藏"), ""},
                                    {"2", "Mine", "5"},
                                    {"3", "", "7"},  // no name: never shown
                                    {"x", "Broken", ""},
                                    {"12", "Party", ""}};
  // Six records leave two choices: -1 and 1 are fixed, 3 has no name and "x" is no number. The
  // order of the records is kept.
  const TSongListChoices all = SongListChoices(records);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Name, "Mine");
  EXPECT_EQ(all[0].Id, 2);
  EXPECT_EQ(all[1].Id, 12);
  // The second argument leaves out the list with that id, here "Mine".
  const TSongListChoices others = SongListChoices(records, "2");
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].Id, 12);
  EXPECT_TRUE(SongListChoices({}).empty());
}

TEST(SongListRules, AppendingAddsOnlyIdsTheListLacks) {
  struct TCase {
    std::string List;
    std::vector<std::string> Ids;
    std::string After;
    int Appended;
  };
  // An empty list gets no leading comma. In the last row the second 8 already finds the first one
  // in the list, so one id is counted.
  const std::vector<TCase> cases = {
      {"", {"5", "7"}, "5,7", 2},
      {"5", {"5"}, "5", 0},
      {"15,7", {"5", "7", "1"}, "15,7,5,1", 2},  // "5" is not part of "15"
      {"5", {"8", "8"}, "5,8", 1},
  };
  for (const TCase& c : cases) {
    // The function changes the list it is given and returns how many ids it added, so it works on
    // a copy of the constant case.
    std::string list = c.List;
    EXPECT_EQ(AppendSongIds(list, c.Ids), c.Appended) << c.List;
    EXPECT_EQ(list, c.After) << c.List;
  }
}

TEST(SongListRules, RemovingTakesEveryOccurrenceAndKeepsTheRest) {
  struct TCase {
    std::string List;
    std::vector<std::string> Ids;
    std::string After;
  };
  const std::vector<TCase> cases = {
      {"5,7,9", {"5"}, "7,9"},      // the first
      {"5,7,9", {"9"}, "5,7"},      // the last
      {"5", {"5"}, ""},             // the only one
      {"5,7,5,9", {"5"}, "7,9"},    // a doubled id leaves no copy behind
      {"15,5,55", {"5"}, "15,55"},  // whole ids only
      {"5,7,9", {"8"}, "5,7,9"},
      {"5,7,9", {"7", "5"}, "9"},
  };
  // Unlike appending, removing returns the new string and leaves its argument alone. The commas go
  // with the removed ids, so none is left at either end.
  for (const TCase& c : cases) EXPECT_EQ(RemoveSongIds(c.List, c.Ids), c.After) << c.List;
}

TEST(SongListRules, NewListsNeverTakeAnIdInUse) {
  // The save-as dialog: the first free number from 2.
  EXPECT_EQ(FirstFreeListId({{"-1", "a", ""}, {"1", "b", ""}, {"2", "c", ""}, {"4", "d", ""}}), "3");
  // Counting starts at 2 even without records, since 1 belongs to the collection.
  EXPECT_EQ(FirstFreeListId({}), "2");
  // The tree's menu: after the last list, unless that id is taken already.
  const TSongListRecords lists = {{"-1", "a", ""}, {"1", "b", ""}, {"2", "c", ""}};
  // The first argument is the id of the last list, and the new id is the next number after it.
  EXPECT_EQ(NewListIdAfter("2", lists), "3");
  // An id that is no number makes the search start at 2. That is in use here, so the result is 3;
  // in the next case it is free and is taken.
  EXPECT_EQ(NewListIdAfter("x", lists), "3") << "2 is taken";
  EXPECT_EQ(NewListIdAfter("x", {{"-1", "a", ""}, {"1", "b", ""}}), "2");
  // Lists 2 and 3 made, 2 deleted, 2 saved again by the save-as dialog: the
  // last is 2, and 3 names a list already.
  EXPECT_EQ(NewListIdAfter("2", {{"-1", "a", ""}, {"1", "b", ""}, {"3", "c", ""}, {"2", "d", ""}}), "4");
}

TEST(SongListRules, NewListNamesCountOnFromTheHighestNumber) {
  const std::string nick = G("小明");
  const std::string word = G("自定义歌单");
  EXPECT_EQ(NextCustomListName(nick, {}), nick + word + "1");
  // Numbers 1 and 7 give 8: the gap between them is not filled, unlike the free ids of the save-as
  // dialog.
  EXPECT_EQ(NextCustomListName(nick, {{"2", nick + word + "1", ""}, {"3", nick + word + "7", ""}}), nick + word + "8");
  // Names that do not follow the pattern are ignored.
  EXPECT_EQ(NextCustomListName(
                nick, {{"2", nick + word + "x9", ""}, {"3", "Other" + word + "5", ""}, {"4", nick + word, ""}}),
            nick + word + "1");
  EXPECT_EQ(NextCustomListName(G("过客"), {}), G("过客自定义歌单1"));
}

TEST(SongListRules, DateNamesBlankNamesAndFileExtensions) {
  std::tm day{};
  // Months count from 0 in std::tm, so 2 is March, and the name shows both numbers with two
  // digits.
  day.tm_mon = 2;
  day.tm_mday = 5;
  EXPECT_EQ(DateListName(day), G("03月05日新歌单"));
  EXPECT_TRUE(IsBlankListName(""));
  EXPECT_TRUE(IsBlankListName("   "));
  // Only a name made of nothing but spaces is blank; spaces around a letter do not matter.
  EXPECT_FALSE(IsBlankListName(" a "));
  EXPECT_EQ(WithFileExtension("/tmp/mine.SLIST", ".slist"), "/tmp/mine.SLIST");
  EXPECT_EQ(WithFileExtension("/tmp/mine", ".slist"), "/tmp/mine.slist");
  // A different extension is not replaced: the wanted one is added behind it.
  EXPECT_EQ(WithFileExtension("/tmp/all.slist", ".slib"), "/tmp/all.slist.slib");
  // Empty items, between two commas or after the last, are dropped and do not become empty ids.
  EXPECT_EQ(SplitSongIds("5,,7,"), (std::vector<std::string>{"5", "7"}));
}

TEST(SongListRules, TheTreeMenuRefusesActionsOnFixedRecordsAndOnBranchesButPlaysABranch) {
  struct TCase {
    TListAction Action;
    bool Focused;
    bool Fixed;
    bool IsList;
    const char* Refusal;  // null: allowed
  };
  // Without a focused node every action gives the same message, whatever the last flag says. A
  // fixed record is refused with a text for each action. A branch, focused but not a list, can be
  // played but not renamed or deleted.
  const TCase cases[] = {
      {TListAction::Rename, false, false, false, "您没有选择一个歌单！"},
      {TListAction::Rename, true, true, true, "该名称不能更改！"},
      {TListAction::Rename, true, false, false, "歌单的分支名称不能更改！"},
      {TListAction::Rename, true, false, true, nullptr},
      {TListAction::Delete, false, false, true, "您没有选择一个歌单！"},
      {TListAction::Delete, true, true, true, "该歌单不能删除！"},
      {TListAction::Delete, true, false, false, "歌单的分支不能删除！"},
      {TListAction::Delete, true, false, true, nullptr},
      {TListAction::Play, false, false, true, "您没有选择一个歌单！"},
      {TListAction::Play, true, true, true, "只有歌单可以试听！"},
      {TListAction::Play, true, false, false, nullptr},
      {TListAction::Play, true, false, true, nullptr},
  };
  for (const TCase& c : cases) {
    const char* refusal = ListActionRefusal(c.Action, c.Focused, c.Fixed, c.IsList);
    // On failure this prints the action's number and the three flags as 0 or 1, run together,
    // which names the row.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.Action) << c.Focused << c.Fixed << c.IsList);
    // A null refusal means the action is allowed, so it is compared as a pointer, and texts are
    // compared only when one is expected.
    if (c.Refusal == nullptr) {
      EXPECT_EQ(refusal, nullptr);
    } else {
      ASSERT_NE(refusal, nullptr);
      EXPECT_STREQ(refusal, c.Refusal);
    }
  }
}

}  // namespace
}  // namespace yoxa
