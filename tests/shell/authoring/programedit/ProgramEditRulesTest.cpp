// What the program editor works out without its widgets: shown values,
// statistics, keyword checks and differences, song-id lists, the grid's menu
// and clicks, the picker's versions and the history's names and recent songs.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/PublicUnit.h"
#include "shell/authoring/programedit/AddSongRules.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

// The first four fields each end at a bar, and whatever is left goes into the fifth. So "a|b"
// gives "a" and then, with no bar after it, puts "b" in the last field, and a sixth part stays
// joined as "e|f".
TEST(ProgramEditRulesTest, KeywordTextFillsTheFiveEdits) {
  struct TCase {
    const char* Text;
    TKeywords Expected;
  } cases[] = {
      {"a||b||", {"a", "", "b", "", ""}},
      {"a|b", {"a", "", "", "", "b"}},
      {"a|b|c|d|e|f", {"a", "b", "c", "d", "e|f"}},
      {"", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitKeywords(c.Text), c.Expected) << c.Text;
  // Joining writes four bars even for empty fields, so the text splits back into the same
  // positions.
  EXPECT_EQ(JoinKeywords({"a", "b", "", "", ""}), "a|b|||");
}

TEST(ProgramEditRulesTest, PendingChangeShowsTheNewValues) {
  TOwnProgram program;
  program.Name = "old";
  program.NewName = "new";
  program.Keyword = "k";
  program.NewKeyword = "nk";
  struct TCase {
    const char* Flag;
    const char* Shown;
    const char* RowName;
  } cases[] = {{"2", "new", "new"},
               {"1", "old", "old"},
               {"0", "old", "old"},
               {"", "old", "old"},
               // "10" is below "2" as text but above 1 as a number: the two tests differ.
               {"10", "old", "new"},
               {"3", "new", "new"}};
  // ShownProgramValues compares the flag as text with "2", while ShownProgramName reads it as a
  // number above 1. An empty flag counts as no pending change in both.
  for (const auto& c : cases) {
    program.Flag = c.Flag;
    EXPECT_EQ(ShownProgramValues(&program).Name, c.Shown) << c.Flag;
    EXPECT_EQ(ShownProgramName(program), c.RowName) << c.Flag;
  }
  // A null program is allowed and gives empty values.
  EXPECT_EQ(ShownProgramValues(nullptr).Keyword, "");
  // Two spaces part the id from the name. The eleven-character name is cut to its first seven,
  // followed by three dots.
  EXPECT_EQ(ProgramRowText("2001", G("一个很长很长的节目名称")), G("2001  一个很长很长的..."));
}

TEST(ProgramEditRulesTest, StatisticsTexts) {
  // Seconds are cut down to whole minutes, so 119 gives 1 and not 2. An hour stays 60 minutes, and
  // text that is no number gives an empty string.
  EXPECT_EQ(ListenTimeText("119"), G("1分"));
  EXPECT_EQ(ListenTimeText("3600"), G("60分"));
  EXPECT_EQ(ListenTimeText("x"), "");
  struct TCase {
    const char* Value;
    const char* Expected;
  } cases[] = {{"-1500", "总排名下降 999+ 位"},
               {"12", "总排名上升 12 位"},
               {"+1", "总排名上升 1 位"},
               {"0", "总排名不变"},
               {"", "总排名不变"},
               {"1000", "总排名上升 999+ 位"},
               {"-3", "总排名下降 3 位"},
               {"abc", "abc"}};
  // The sign picks the wording and the size is shown without it. Sizes from 1000 up become "999+",
  // empty text counts as zero, and text that is no number comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(PlaceChangeText(c.Value), G(c.Expected)) << c.Value;
  EXPECT_EQ(SongListTimestampText("20061203142530"), "2006-12-03 14:25:30");
  EXPECT_EQ(SongListTimestampText("s1"), "s1");
  EXPECT_EQ(SplitPictureUrl("big|small").Big, "big");
  EXPECT_EQ(SplitPictureUrl("big|small").Small, "small");
  // Without a bar the text is not taken as the big picture's address, so Big stays empty.
  EXPECT_EQ(SplitPictureUrl("big").Big, "");
}

TEST(ProgramEditRulesTest, CheckKeywordsCleansAndRefuses) {
  struct TCase {
    TKeywords Keywords;
    const char* Refusal;  // UTF-8, empty: accepted
    const char* Joined;   // after cleaning
  } cases[] = {
      {{" a ", "b", "", "", ""}, "", "a|b|||"},
      {{"", "", "", "", ""}, "节目关键字不能全空，请检查数据", "||||"},
      {{"  ", "", "", "", ""}, "节目关键字不能全空，请检查数据", "||||"},
      {{"a|b", "", "", "", ""}, "节目关键字不能有字符  | ，请检查数据", ""},
      {{"a b", "", "", "", ""}, "节目关键字之间不能有 空格 字符，请检查数据", ""},
      {{"a", "A", "", "", ""}, "", "a|A|||"},
      {{"a", "", "a", "", ""}, "节目关键字不能重复，请检查数据", ""},
      {{"it's", "", "", "", ""}, "", "it＇s||||"},
  };
  for (const auto& c : cases) {
    // CheckKeywords cleans the texts it is given in place. It trims the ends, so " a " passes
    // while "a b" is refused, and turns the apostrophe and backslash into full-width forms.
    // Repeats are compared with case and empty fields do not count as repeats, so "a" and "A" may
    // stand together.
    TEditorTexts texts{" name\\ ", " d ", c.Keywords};
    EXPECT_EQ(CheckKeywords(texts), G(c.Refusal)) << JoinKeywords(c.Keywords);
    // An empty Joined means the keywords are not compared after the call. The rows with all fields
    // empty are refused too, yet their cleaned form "||||" is still checked.
    if (*c.Joined) {
      EXPECT_EQ(JoinKeywords(texts.Keywords), G(c.Joined));
    }
    // Name and description are cleaned even when the keywords are refused, so a caller gets
    // changed texts back along with a refusal.
    EXPECT_EQ(texts.Name, G("name＼"));
    EXPECT_EQ(texts.Description, "d");
  }
}

TEST(ProgramEditRulesTest, DiffKeywordsGivesRemovedAndAdded) {
  struct TCase {
    const char* Old;
    const char* New;
    const char* Removed;
    const char* Added;
  } cases[] = {{"a|b|c||", "b|c|d||", "a", "d"},
               {"a|b|c", "a|b|c||", "", ""},
               {"A|b", "a|B|||", "", ""},
               {"", "x|y|||", "", "x|y"},
               {"x||y", "", "x|y", ""}};
  for (const auto& c : cases) {
    // Both arguments are read and then overwritten: the old keywords become the removed ones, the
    // new keywords become the added ones.
    std::string removed = c.Old;
    std::string added = c.New;
    // Empty fields and the number of bars do not matter, so "a|b|c" equals "a|b|c||". Unlike the
    // repeat test in CheckKeywords, case is ignored here: "A|b" against "a|B" gives no difference.
    DiffKeywords(removed, added);
    EXPECT_EQ(removed, c.Removed) << c.Old << " / " << c.New;
    EXPECT_EQ(added, c.Added) << c.Old << " / " << c.New;
  }
}

TEST(ProgramEditRulesTest, SongCountAndNameTests) {
  // Both limits are inclusive: 5 and 100 songs pass, 4 and 101 do not.
  for (const auto& [count, refused] :
       std::vector<std::pair<size_t, bool>>{{4, true}, {5, false}, {100, false}, {101, true}}) {
    EXPECT_EQ(!SongCountRefusal(count).empty(), refused) << count;
  }
  std::vector<TOwnProgram> programs(2);
  programs[0].ProgramId = "1";
  programs[0].Name = "one";
  programs[1].ProgramId = "2";
  programs[1].Name = "two";
  programs[1].Flag = "2";
  programs[1].NewName = "pending";
  // An empty id stands for a program not yet created, so no entry is left out of the comparison.
  EXPECT_TRUE(NameTakenByOtherProgram(programs, "", "one"));
  // The program being edited is skipped, or saving it under its own name would be refused.
  EXPECT_FALSE(NameTakenByOtherProgram(programs, "1", "one"));
  EXPECT_TRUE(NameTakenByOtherProgram(programs, "1", "pending"));
  // While a change is pending, the other program holds two names: the current "two" and the
  // waiting "pending".
  EXPECT_TRUE(NameTakenByOtherProgram(programs, "1", "two"));
  // With flag "1" NewName is only a leftover and no longer blocks the name.
  programs[1].Flag = "1";
  EXPECT_FALSE(NameTakenByOtherProgram(programs, "1", "pending"));
}

TEST(ProgramEditRulesTest, SongIdsAndLists) {
  EXPECT_EQ(ClassifySongId("1001"), TSongIdKind::Catalogue);
  EXPECT_EQ(ClassifySongId("9999999"), TSongIdKind::Catalogue);
  EXPECT_EQ(ClassifySongId("00000100010001"), TSongIdKind::Upload);
  // Seven digits still pass as a catalogue id, as 9999999 shows above, but the eight of "12345678"
  // fit neither kind. Zero, signs, trailing letters and path text are refused as well.
  for (const char* id : {"", "abc", "12x", "0", "-5", "12345678", "../x"}) {
    EXPECT_EQ(ClassifySongId(id), TSongIdKind::Invalid) << id;
  }
  EXPECT_EQ(SongListRemove("5", "5"), "");
  EXPECT_EQ(SongListRemove("1,5,2", "5"), "1,2");
  // Ids are matched whole: removing "5" must not touch the end of "15".
  EXPECT_EQ(SongListRemove("15,5", "5"), "15");
  // Only the first occurrence goes, so "5,1,5" keeps its last 5.
  EXPECT_EQ(SongListRemove("5,1,5", "5"), "1,5");
  EXPECT_EQ(SongListCount(""), 0);
  // The empty field between two commas is not counted as a song.
  EXPECT_EQ(SongListCount("1,2,,3"), 3);

  std::mt19937 random(7);
  const std::vector<std::string> ids{"1", "2", "3"};
  std::vector<std::string> shuffled = ShuffleSongIds(ids, random);
  // Sorting before the comparison checks that no id is lost or doubled, without relying on the
  // order the shuffle gives.
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, ids);

  std::vector<std::string> rows{"a", "b", "c", "d"};
  // The target is the row's index after the move: "a" leaves row 0, the others close up, and it
  // lands at index 2.
  MoveSongRow(rows, 0, 2);
  EXPECT_EQ(rows, (std::vector<std::string>{"b", "c", "a", "d"}));
  MoveSongRow(rows, 3, 0);
  EXPECT_EQ(rows, (std::vector<std::string>{"d", "b", "c", "a"}));
  EXPECT_EQ(VisibleSongRows(280), 14);
}

TEST(ProgramEditRulesTest, MenuOfTheSongGrid) {
  // A default row state is a filler without a song. The three flags of the other rows say, in
  // order, that there is a song, that it is selected and that it is in the collection.
  const TSongRowState filler{};
  // One song: neither the shuffle nor the move items.
  TSongMenuItems one = SongMenuFor({{true, true, false}, filler});
  EXPECT_TRUE(one.Play);
  EXPECT_TRUE(one.Delete);
  EXPECT_TRUE(one.AddToCollection);
  EXPECT_FALSE(one.Shuffle);
  EXPECT_FALSE(one.Move);
  // Three songs, the first selected and in the collection.
  TSongMenuItems first = SongMenuFor({{true, true, true}, {true, false, false}, {true, false, false}, filler});
  EXPECT_TRUE(first.Shuffle);
  EXPECT_TRUE(first.SelectAll);
  EXPECT_FALSE(first.AddToCollection);
  // One selected row among several songs can be moved. At the top it has no way up, so only the
  // downward item is offered.
  EXPECT_TRUE(first.Move);
  EXPECT_FALSE(first.MoveUp);
  EXPECT_TRUE(first.MoveDown);
  TSongMenuItems two = SongMenuFor({{true, true, false}, {true, true, false}});
  // With both songs selected the move items go away, unlike with the single selected row above,
  // and nothing is left for select-all to add.
  EXPECT_FALSE(two.Move);
  EXPECT_FALSE(two.SelectAll);
}

TEST(ProgramEditRulesTest, IconClicksAndHitAreas) {
  // Press and release may lie up to 2 pixels apart on each axis. A distance of 3 on either one is
  // no longer a click.
  EXPECT_TRUE(IsIconClick(10, 10, 12, 8));
  EXPECT_FALSE(IsIconClick(10, 10, 13, 10));
  EXPECT_FALSE(IsIconClick(10, 10, 10, 7));
  const std::vector<int> widths{145, 120, 170, 40, 76, 18, 18, 18, 18, 18};
  // The left edge of column 6 is the sum of the six widths before it, 569.
  const int column6 = 145 + 120 + 170 + 40 + 76 + 18;
  EXPECT_EQ(IconColumnAt(column6 + 5, 25, 1, 0, widths), 6);
  // A point 1 pixel inside the column or the row misses, while 5 pixels inside hits, so the icon
  // has a margin around it.
  EXPECT_EQ(IconColumnAt(column6 + 1, 25, 1, 0, widths), -1);
  EXPECT_EQ(IconColumnAt(column6 + 5, 21, 1, 0, widths), -1);
  // The fourth argument shifts the rows: moved up by 20, row 1 is hit at y 5 instead of y 25.
  EXPECT_EQ(IconColumnAt(column6 + 5, 5, 1, -20, widths), 6);
  EXPECT_EQ(IconColumnAt(10, 25, 1, 0, widths), -1);
}

// ---- The picker's program list -----------------------------------------------------

std::vector<std::string> Ids(int from, int count) {
  std::vector<std::string> ids;
  // Ids run on from the first one, so Ids(31, 30) gives "31" to "60".
  for (int i = 0; i < count; ++i) ids.push_back(std::to_string(from + i));
  return ids;
}

TEST(ProgramSongListTest, TheLimitOfAHundredHoldsInTheThreeAdds) {
  TProgramSongList full(JoinSongIds(Ids(1, 100)), 100);
  EXPECT_EQ(full.Toggle("500"), G("所加歌曲数量已经达到最大允许值100，不能再添加"));
  EXPECT_EQ(full.AddSelected({"500"}), G("所选用歌曲已经达到最大数量100首，已经不能再添加"));
  EXPECT_EQ(full.AddAll({"500"}), G("所选用歌曲已经达到最大数量100首，已经不能再添加"));
  // A refused add leaves no version behind, so undo has no empty steps to go through.
  EXPECT_EQ(full.Versions().size(), 1u);
  // A present song is taken out.
  EXPECT_EQ(full.Toggle("7"), "");
  // Taking a song out must work on a full list too, so the limit applies to Toggle only when it
  // adds.
  EXPECT_EQ(full.SongCount(), 99);
  EXPECT_FALSE(full.Has("7"));
}

TEST(ProgramSongListTest, AddAllOfAHundredAndTwentyRowsTakesTheFirstHundredWithOneMessage) {
  TProgramSongList list("", 0);
  // The message does not mean that nothing happened: the first hundred songs are taken and the
  // other twenty dropped.
  EXPECT_EQ(list.AddAll(Ids(1, 120)), G("所选用歌曲已经达到最大数量100首，已经不能再添加"));
  EXPECT_EQ(list.Current(), JoinSongIds(Ids(1, 100)));
  EXPECT_EQ(list.SongCount(), 100);
  // The whole add is one version next to the starting one, so a single undo takes it back.
  EXPECT_EQ(list.Versions().size(), 2u);
}

TEST(ProgramSongListTest, UndoReturnsToTheHandedOverListAndThenRefuses) {
  TProgramSongList list("1,2", 2);
  for (const char* id : {"3", "4", "5"}) EXPECT_EQ(list.Toggle(id), "");
  EXPECT_EQ(list.Current(), "1,2,3,4,5");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.Undo(), "");
  EXPECT_EQ(list.Current(), "1,2");
  EXPECT_EQ(list.SongCount(), 2);
  // The list handed over is the oldest version and stays in place. The fourth undo finds nothing
  // newer to drop and answers with a message.
  EXPECT_EQ(list.Undo(), G("您所有操作已经取消"));
}

TEST(ProgramSongListTest, SelectedAndAllMessages) {
  TProgramSongList list("1", 1);
  EXPECT_EQ(list.AddSelected({}), G("您没有选择歌曲"));
  EXPECT_EQ(list.AddSelected({"1"}), G("您所选择歌曲已经在列表中"));
  EXPECT_EQ(list.Versions().size(), 1u);
  EXPECT_EQ(list.RemoveSelected({"9"}), G("您所选择歌曲不在列表中，不需要删除"));
  EXPECT_EQ(list.AddAll({}), G("列表歌曲为空"));
  EXPECT_EQ(list.RemoveAll({"9"}), G("列表歌曲不在节目列表中，不需要删除"));
  EXPECT_EQ(list.RemoveSelected({"1"}), "");
  EXPECT_EQ(list.Current(), "");
  EXPECT_EQ(list.Toggle("8"), "");
  // The list was emptied just before, so the first song added must not get a leading comma.
  EXPECT_EQ(list.Current(), "8");
}

// ---- History ----------------------------------------------------------------------

TEST(HistoryRulesTest, OnlyBareNamesOfOwnProgramsAreUsed) {
  const std::vector<std::string> own{"2001", "2003"};
  struct TCase {
    const char* Name;
    bool Used;
  } cases[] = {{"2001@20061203101010.slist", true},
               {"2002@20061203101010.slist", false},
               {"2001@../x.slist", false},
               {"2001@a/b.slist", false},
               {"../2001@s.slist", false},
               {"2001@s.txt", false},
               {"2001@.slist", true},
               {"@s.slist", false}};
  // A name must read as an own program's id, "@", a stamp and ".slist". Slashes are refused on
  // either side of the "@", which keeps the name inside its folder, while an empty stamp is
  // accepted.
  for (const auto& c : cases) EXPECT_EQ(ParseSongListVersionName(c.Name, own).has_value(), c.Used) << c.Name;
  const auto version = ParseSongListVersionName("2003@s9.slist", own);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->ProgramId, "2003");
  EXPECT_EQ(version->Stamp, "s9");
}

TEST(HistoryRulesTest, StampsShowAsDates) {
  EXPECT_EQ(HistoryStampText("20061203101010"), G("06年12月03日"));
  EXPECT_EQ(HistoryStampText("s1"), "s1");
}

TEST(HistoryRulesTest, RecentSongsTakeFiftyFromTheNewestVersions) {
  // The versions are out of date order on purpose: March must come first, then February, then
  // January.
  const std::vector<TKnownVersion> versions{
      {"20060101000000", Ids(1, 30)}, {"20060301000000", Ids(61, 30)}, {"20060201000000", Ids(31, 30)}};
  const auto recent = RecentSongIds(versions, [](const std::string&) { return true; });
  ASSERT_EQ(recent.size(), 50u);
  EXPECT_EQ(recent.front(), "61");
  EXPECT_EQ(recent[29], "90");
  // March gives its 30 songs, 61 to 90, and February fills the remaining 20 with 31 to 50. January
  // is not reached.
  EXPECT_EQ(recent[30], "31");
  EXPECT_EQ(recent.back(), "50");
  // A song in two versions shows once; songs the catalogue lacks do not count.
  const auto some =
      RecentSongIds({{"2", {"1", "2", "99"}}, {"1", {"2", "3"}}}, [](const std::string& id) { return id != "99"; });
  // Version "2" is the newer one and gives 1 and 2, while 99 fails the test. Version "1" then adds
  // only 3, since 2 is already there.
  EXPECT_EQ(some, (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
}  // namespace yoxa
