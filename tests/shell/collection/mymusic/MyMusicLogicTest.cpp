// The my-music page's logic: tree roots, program details, list ids and names,
// groups, song-id lists, history steps, menus and the grids' icon cells.
#include <gtest/gtest.h>

#include <map>

#include "shell/collection/mymusic/MyMusicLogic.h"
#include "shell/pages/LinkCommands.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

// BuildTreeRoots returns a flat vector in which ParentIndex is a position in that same vector,
// with -1 for a top node. The three views carry parent 4 because "-6" stands at index 4, so
// inserting or moving an entry means renumbering the parents after it. A child's level is one more
// than its parent's.
TEST(MyMusicLogicTest, TheFixedTreeHasItsBranchesInOrder) {
  const auto roots = BuildTreeRoots();
  struct TExpected {
    const char* Id;
    const char* Name;
    int32_t Level;
    uint8_t NodeType;
    int32_t Parent;
  };
  const std::vector<TExpected> expected = {
      {"-1", "我的节目", 1, 0, -1}, {"-2", "我的收藏夹", 1, 2, -1}, {"-3", "电台", 2, 3, 1},
      {"-4", "节目", 2, 4, 1},      {"-6", "歌曲", 2, 5, 1},        {"1", "所有歌曲", 3, 5, 4},
      {"1", "按歌手", 3, 5, 4},     {"1", "按专辑", 3, 5, 4},       {"-5", "我的自定义歌单", 1, 1, -1},
  };
  // The loop indexes both vectors with the same i, so a different size has to end the test here.
  ASSERT_EQ(roots.size(), expected.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roots[i].Info.Id, expected[i].Id);
    EXPECT_EQ(roots[i].Info.Name, G(expected[i].Name));
    EXPECT_EQ(roots[i].Info.Level, expected[i].Level);
    EXPECT_EQ(roots[i].Info.NodeType, expected[i].NodeType);
    EXPECT_EQ(roots[i].ParentIndex, expected[i].Parent);
    EXPECT_TRUE(roots[i].Info.SongList.empty());
    // The three views share the id "1", so an id alone doesn't tell one view from another. Each
    // other entry has a negative id of its own and counts as a fixed branch.
    EXPECT_EQ(roots[i].Info.IsFixedBranch(), roots[i].Info.Id != "1");
  }
}

// The cut to "999+" starts above 999: "-999" is still written out, while "1000" is not. Empty text
// counts as no change, but text that is no number gives no value at all, which callers must tell
// apart from the unchanged text.
TEST(MyMusicLogicTest, RankChangeTexts) {
  const std::vector<std::pair<const char*, std::optional<const char*>>> cases = {
      {"-1200", "总排名下降 999+ 位"},
      {"15", "总排名上升 15 位"},
      {"+1", "总排名上升 1 位"},
      {"1000", "总排名上升 999+ 位"},
      {"-999", "总排名下降 999 位"},
      {"-3", "总排名下降 3 位"},
      {"0", "总排名不变"},
      {"", "总排名不变"},
      {"abc", std::nullopt},
      {" 7 ", "总排名上升 7 位"},
      // The sign of the number decides, not the first byte of the text.
      {" -5", "总排名下降 5 位"},
      {" -1200", "总排名下降 999+ 位"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    const std::optional<std::string> shown = RankChangeText(value);
    // Once both sides agree on having a value, a case with an expected text can dereference the
    // result without a further check.
    ASSERT_EQ(shown.has_value(), text.has_value());
    if (text) {
      EXPECT_EQ(*shown, G(*text));
    }
  }
}

// The pieces that end in a bar fill the edits from the left, and whatever follows the last bar
// goes to the fifth edit. So "a|b" leaves three empty edits between its words, and a text without
// a bar lands in the last edit alone.
TEST(MyMusicLogicTest, KeywordsFillTheFiveEdits) {
  using TEdits = std::array<std::string, 5>;
  EXPECT_EQ(SplitKeywords("a|b"), (TEdits{"a", "", "", "", "b"}));
  EXPECT_EQ(SplitKeywords("a||b||"), (TEdits{"a", "", "b", "", ""}));
  EXPECT_EQ(SplitKeywords("a|b|c|d|e"), (TEdits{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(SplitKeywords("only"), (TEdits{"", "", "", "", "only"}));
  EXPECT_EQ(SplitKeywords(""), (TEdits{}));
}

// Fourteen digits are cut as 4-2-2-2-2-2. Anything else comes back unchanged: the cases are one
// digit short, a letter among the digits, month 13, empty text and a short id.
TEST(MyMusicLogicTest, SongListTimestamps) {
  EXPECT_EQ(FormatSongListTimestamp("20260102030405"), "2026-01-02 03:04:05");
  for (const char* raw : {"2026010203040", "2026x102030405", "20261302030405", "", "s1"}) {
    EXPECT_EQ(FormatSongListTimestamp(raw), raw);
  }
}

struct TDetailCase {
  const char* What;
  std::map<std::string, std::string> Attributes;
  TProgramDetail Expected;
};

TEST(MyMusicLogicTest, ProgramDetailsFollowTheFlagAndStopAtABadStatistic) {
  // The old and the new values differ in each pair, so the result shows which one was read. Flag
  // is left out here, and the cases that depend on it add their own.
  const std::map<std::string, std::string> base = {{"ProgramId", "2001"},
                                                   {"Name", "Old"},
                                                   {"NewName", "New"},
                                                   {"Description", "d"},
                                                   {"NewDescription", "nd"},
                                                   {"Keyword", "a|b"},
                                                   {"NewKeyword", "x|y|z|w|v"},
                                                   {"ListenTime", "125"},
                                                   {"ListenPeople", "9"},
                                                   {"Top", "3"},
                                                   {"WeekTop", "4"},
                                                   {"PlaceChange", "-1200"},
                                                   {"SongListTimestamp", "20260102030405"}};
  // Each case works on its own copy of the base, so no change leaks into the next one.
  auto with = [&](std::map<std::string, std::string> changes) {
    auto attributes = base;
    for (auto& [name, value] : changes) attributes[name] = value;
    return attributes;
  };
  auto detail = [](const std::map<std::string, std::string>& attributes) {
    // The details are read through a callback by attribute name. A missing attribute reads as
    // empty text, the same as one that is present but empty.
    return ProgramDetailOf([&](std::string_view name) {
      const auto found = attributes.find(std::string(name));
      return found == attributes.end() ? std::string() : found->second;
    });
  };

  TProgramDetail flagOne = detail(with({{"Flag", "1"}}));
  EXPECT_EQ(flagOne.Name, "Old");
  EXPECT_EQ(flagOne.Description, "d");
  // "a|b" has one bar, so "b" is the piece after the last bar and goes to the fifth edit.
  EXPECT_EQ(flagOne.Keywords[4], "b");
  // 125 divided by 60 gives 2 whole minutes, and the remaining 5 are not shown.
  EXPECT_EQ(flagOne.ListenTime, "2" + G("分"));
  EXPECT_EQ(flagOne.PlaceChange, G("总排名下降 999+ 位"));
  EXPECT_EQ(flagOne.UpdateTime, "2026-01-02 03:04:05");

  TProgramDetail flagTwo = detail(with({{"Flag", "2"}}));
  EXPECT_EQ(flagTwo.Name, "New");
  EXPECT_EQ(flagTwo.Description, "nd");
  // All five pieces of "x|y|z|w|v" have an edit of their own, so the third one holds "z".
  EXPECT_EQ(flagTwo.Keywords[2], "z");

  // The panel reads the flag as the program tree does, as a whole number: a
  // "10" shows the new values in both (as text it sorts below "2").
  for (const auto& [flag, pending] : std::vector<std::pair<const char*, bool>>{
           {"10", true}, {"+3", true}, {"3", true}, {"1", false}, {"0", false}, {"", false}, {"2x", false}}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(HasPendingChange(flag), pending);
    // The pending values start at 2. Text that isn't a whole number throughout, such as "2x",
    // falls back to the old values just as an empty flag does.
    EXPECT_EQ(detail(with({{"Flag", flag}})).Name, pending ? "New" : "Old");
  }

  // A listen time that is no number ends the statistics there.
  TProgramDetail badTime = detail(with({{"ListenTime", "x"}}));
  // Top and the rank change have good values in the base, yet stay empty because they are filled
  // after the listen time. The update time doesn't belong to that chain and is filled all the
  // same.
  EXPECT_TRUE(badTime.ListenTime.empty());
  EXPECT_TRUE(badTime.Top.empty());
  EXPECT_TRUE(badTime.PlaceChange.empty());
  EXPECT_EQ(badTime.UpdateTime, "2026-01-02 03:04:05");
  // A rank change that is no number leaves only its own label empty.
  TProgramDetail badRank = detail(with({{"PlaceChange", "up"}, {"SongListTimestamp", "bad"}}));
  EXPECT_EQ(badRank.WeekTop, "4");
  EXPECT_TRUE(badRank.PlaceChange.empty());
  // A timestamp that can't be formatted is shown as it was stored.
  EXPECT_EQ(badRank.UpdateTime, "bad");
}

// Empty values make no group, so songs without a singer or album are reachable only through the
// ungrouped rows. With nothing but empty values the result is empty too.
TEST(MyMusicLogicTest, GroupsAreTheDistinctValuesInRowOrder) {
  // Rows sorted by singer: the empty singer first, then A, B, B.
  EXPECT_EQ(BuildGroupNames({"", "A", "B", "B"}), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(BuildGroupNames({"", ""}).empty());
}

// Ids are compared whole, between commas: taking "2" out of "12,2" must not touch the 12. The
// comma goes with the id, so no empty entry is left behind, and an id that isn't in the list
// leaves the text as it was.
TEST(MyMusicLogicTest, RemovingASongCutsItsFirstOccurrenceOnly) {
  EXPECT_EQ(RemoveFirstSongOccurrence("1,2,3,2", "2"), "1,3,2");
  EXPECT_EQ(RemoveFirstSongOccurrence("2", "2"), "");
  EXPECT_EQ(RemoveFirstSongOccurrence("12,2", "2"), "12");
  EXPECT_EQ(RemoveFirstSongOccurrence("1,3", "2"), "1,3");
}

TEST(MyMusicLogicTest, StepValuesNameTheNodeAgain) {
  const TNodeKey key{"2001", G("清晨音乐"), 2, 0};
  TStepValues values = StepDataOf(key);
  ASSERT_EQ(values.size(), 4u);
  // A recorded step carries the page's address in front of the node's four values. StepNodeKey
  // skips that first value, which is why any number will do here.
  values.insert(values.begin(), QVariant::fromValue<qintptr>(42));
  EXPECT_EQ(StepNodeKey(values), key);
  // Too few values give no key instead of one that is partly filled.
  EXPECT_FALSE(StepNodeKey({QVariant(1)}).has_value());
}

TEST(MyMusicLogicTest, TheBreadcrumbStepsToEachAncestor) {
  const TNodeKey branch{"-5", "L", 1, 1}, list{"7", "Mine", 2, 1}, view{"7", "All", 3, 1};
  // The path is handed over from the focused node up to its branch, and the breadcrumb turns it
  // round. Three nodes give four captions, because the page's own title comes first.
  const TBreadcrumb crumb = BreadcrumbOf({view, list, branch});
  ASSERT_EQ(crumb.Captions.size(), 4u);
  EXPECT_EQ(crumb.Captions[0], G("我的音乐"));
  EXPECT_EQ(crumb.Captions[3], "All");
  // The title in front stands for no node, so it has nothing to step to.
  EXPECT_FALSE(crumb.Steps[0]);
  EXPECT_EQ(crumb.Steps[1], branch);
  EXPECT_EQ(crumb.Steps[2], list);
  EXPECT_FALSE(crumb.Steps[3]) << "the focused node is no step";
  // Without a focused node just the page title is left.
  EXPECT_EQ(BreadcrumbOf({}).Captions.size(), 1u);
}

TEST(MyMusicLogicTest, MenusByNodeKind) {
  struct TCase {
    uint8_t NodeType;
    int32_t Level;
    TTreeMenu Menu;
  };
  // The level matters as much as the type. A favourite gets its menu at level 3, while the branch
  // above it has the same type 4 at level 2 and gets none. For type 5 the views at level 3 have
  // the list menu, but the branch at level 2 does not.
  for (const TCase& c : std::vector<TCase>{{0, 2, TTreeMenu::OwnProgram},
                                           {0, 1, TTreeMenu::None},
                                           {3, 3, TTreeMenu::Favorite},
                                           {4, 3, TTreeMenu::Favorite},
                                           {4, 2, TTreeMenu::None},
                                           {1, 2, TTreeMenu::ListMenu},
                                           {1, 4, TTreeMenu::ListMenu},
                                           {1, 1, TTreeMenu::None},
                                           {5, 2, TTreeMenu::None},
                                           {5, 3, TTreeMenu::ListMenu},
                                           {2, 1, TTreeMenu::None}}) {
    SCOPED_TRACE(std::to_string(c.NodeType) + "/" + std::to_string(c.Level));
    EXPECT_EQ(TreeMenuFor(c.NodeType, c.Level), c.Menu);
  }
  const TListMenuItems list = ListMenuItemsFor("7", 1, 2);
  EXPECT_TRUE(list.Rename && list.Delete && list.Play);
  // A view has the same id "7" as its list, so only the level tells them apart. Renaming and
  // deleting belong to the list node itself.
  const TListMenuItems view = ListMenuItemsFor("7", 1, 3);
  EXPECT_FALSE(view.Rename || view.Delete);
  EXPECT_FALSE(ListMenuItemsFor("1", 5, 3).Play);
}

// A favourite's id has a letter in front, which is dropped for playing: "p2101" plays 2101 and
// "s3101" plays 3101. An own program's id has no such letter and is passed on whole.
TEST(MyMusicLogicTest, TreeNodesPlayTheirProgramOrStation) {
  const auto node = [](const char* id, int32_t level, uint8_t nodeType) {
    THisInfo info;
    info.Id = id;
    info.Level = level;
    info.NodeType = nodeType;
    return info;
  };
  const THisInfo own = node("2001", 2, 0);
  const THisInfo favourite = node("p2101", 3, 4);
  const THisInfo station = node("s3101", 3, 3);
  EXPECT_EQ(PlayContentOfNode(own)->Argument, "2001");
  EXPECT_EQ(PlayContentOfNode(favourite)->Argument, "2101");
  EXPECT_EQ(PlayContentOfNode(favourite)->Kind, 1);
  EXPECT_EQ(PlayContentOfNode(station)->Kind, 5);
  EXPECT_EQ(PlayContentOfNode(station)->Argument, "3101");
  // A favourite station plays as the home page's station link does: at once.
  const TPlayContent asLinked = StationPlayContent("3101");
  EXPECT_EQ(PlayContentOfNode(station)->Mode, asLinked.Mode);
  EXPECT_EQ(PlayContentOfNode(station)->Source, asLinked.Source);
  EXPECT_EQ(PlayContentOfNode(favourite)->Mode, 2);
  // The branch has the same node type as the own programs below it, but there is nothing to play,
  // so the result is empty.
  EXPECT_FALSE(PlayContentOfNode(node("-1", 1, 0)));
}

TEST(MyMusicLogicTest, ColumnSixByGridAndViewType) {
  struct TCase {
    TSongGridKind Grid;
    uint8_t ViewType;
    bool InCollection;
    TColumn6Action Action;
    bool Hand;
    int32_t Picture;
  };
  const auto mine = TSongGridKind::MySongLib;
  const auto program = TSongGridKind::ProgramSongs;
  using A = TColumn6Action;
  // Whether the song is already collected changes the first two rows: the add action and the hand
  // go, and the picture turns from 0 to 1. The same view type gives different results in the two
  // grids, as type 0 has a hand in one and none in the other.
  for (const TCase& c : std::vector<TCase>{{mine, 0, false, A::AddToCollection, true, 0},
                                           {mine, 0, true, A::None, false, 1},
                                           {mine, 1, true, A::RemoveFromList, true, 4},
                                           {mine, 5, false, A::None, false, 4},
                                           {mine, 4, false, A::None, false, -1},
                                           {program, 4, false, A::AddToCollection, true, 0},
                                           {program, 0, false, A::AddToCollection, false, 0},
                                           {program, 1, false, A::RemoveFromList, true, -1},
                                           {program, 5, false, A::None, false, -1}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.Grid)) + "/" + std::to_string(c.ViewType));
    const TColumn6Rule rule = Column6RuleFor(c.Grid, c.ViewType, c.InCollection);
    EXPECT_EQ(rule.Action, c.Action);
    EXPECT_EQ(rule.HandCursor, c.Hand);
    EXPECT_EQ(rule.Picture, c.Picture);
  }
  // The hint for removing a song from a list doesn't depend on the song being in the collection.
  EXPECT_EQ(Column6RuleFor(mine, 1, false).Hint, G("删除"));
}

}  // namespace
}  // namespace yoxa
