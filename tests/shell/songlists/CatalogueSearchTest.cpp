// The catalogue search rules that the music-search page and the song picker share.
#include <gtest/gtest.h>

#include "shell/controls/SongGrid.h"
#include "shell/songlists/CatalogueSearch.h"
#include "shell/songlists/SongListRules.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

// The same value "7" goes in for every kind, so the table shows that the kind alone picks the
// field, the match and the sort column, while the value comes back unchanged.
TEST(CatalogueSearch, EachKindSearchesItsFieldWithItsMatchKind) {
  struct TCase {
    int32_t Kind;
    const char* Field;
    uint8_t Match;
    int SortColumn;
  };
  const std::vector<TCase> cases = {
      {kSearchSongName, "SongName", kFilterContains, kSongNameColumn},
      {kSearchSinger, "Singer", kFilterContains, kSingerColumn},
      {kSearchAlbum, "AlbumName", kFilterContains, kAlbumColumn},
      {kSearchTitleLength, "SongName", kFilterLengthClass, kSongNameColumn},
      {kSearchRegion, "AlbumKind", kFilterEqualIgnoreCase, kSongNameColumn},
      {kSearchGenre, "AlbumSubkind", kFilterEqualIgnoreCase, kSongNameColumn},
  };
  for (const TCase& c : cases) {
    const std::optional<TFilter> filter = SearchConditionFor(c.Kind, "7");
    ASSERT_TRUE(filter) << c.Kind;
    EXPECT_EQ(filter->Item.Name, c.Field);
    EXPECT_EQ(filter->Item.Value, "7");
    EXPECT_EQ(filter->Kind, c.Match) << c.Kind;
    EXPECT_EQ(SearchSortColumn(c.Kind), c.SortColumn);
  }
  // An empty value gives no condition even for a kind that has one above, and the number 6 gives
  // none even with a value.
  EXPECT_FALSE(SearchConditionFor(kSearchSinger, ""));
  EXPECT_FALSE(SearchConditionFor(6, "x"));
  // The title lengths end in an open class, nine characters and more, so nine items cover longer
  // titles too. The singer kind offers no ready values.
  EXPECT_EQ(SearchValueItems(kSearchTitleLength).size(), 9u);
  EXPECT_EQ(SearchValueItems(kSearchTitleLength).back().Name, G("九字及以上"));
  EXPECT_EQ(SearchValueItems(kSearchRegion).size(), 4u);
  EXPECT_EQ(SearchValueItems(kSearchGenre).size(), 50u);
  EXPECT_TRUE(SearchValueItems(kSearchSinger).empty());
}

TEST(CatalogueSearch, IndexLettersAndPages) {
  EXPECT_EQ(IndexLetterCaptions().size(), 24u);
  // The two range captions map to digits and a letter to its lower case, so neither range can
  // clash with a letter's key.
  EXPECT_EQ(IndexLetterKey("0-9"), '0');
  EXPECT_EQ(IndexLetterKey("A-Z"), '1');
  EXPECT_EQ(IndexLetterKey("Q"), 'q');
  // Starts move on by 1000 a page, but page 2 is given 2002 as its end while page 3 starts at
  // 2001: the ranges overlap instead of meeting.
  EXPECT_EQ(SearchPageRange(2).From, 1001);
  EXPECT_EQ(SearchPageRange(2).To, 2002);
  EXPECT_EQ(SearchPageRange(3).From, 2001);
}

TEST(CatalogueSearch, SkippedIdsCountInTheSongNameIndex) {
  std::string ids;
  for (int i = 1; i <= 1500; ++i) {
    if (!ids.empty()) ids += '|';
    // Every tenth id is an uploaded song's: skipped, but it takes its place.
    ids += i % 10 == 0 ? "00000100010001" : std::to_string(i);
  }
  // A page is cut by position before the skipping. Positions 1 to 1000 hold 100 uploaded songs,
  // which leaves 900 ids, and as position 1000 is one of them the last id shown is 999. Positions
  // 1001 to 1500 lose 50 and leave 450.
  const TIndexPage first = SongNameIndexPage(ids, 1);
  EXPECT_EQ(first.Ids.size(), 900u);
  EXPECT_TRUE(first.HasMorePages);
  EXPECT_EQ(first.Ids.back(), "999");
  const TIndexPage second = SongNameIndexPage(ids, 2);
  EXPECT_EQ(second.Ids.size(), 450u);
  EXPECT_EQ(second.Ids.front(), "1001");
  EXPECT_FALSE(second.HasMorePages);
  // Exactly 1,000 ids: no next page.
  std::string thousand;
  for (int i = 1; i <= 1000; ++i) thousand += (i > 1 ? "|" : "") + std::to_string(i);
  EXPECT_FALSE(SongNameIndexPage(thousand, 1).HasMorePages);
  // This list is parted by commas, not bars. The ids of 14 and 10 digits are dropped, the one of
  // seven digits stays, and the order is kept.
  EXPECT_EQ(HotSongIdsToShow("5,20260101000003,7,1234567890,9999999"), (std::vector<std::string>{"5", "7", "9999999"}));
}

TEST(CatalogueSearch, PagingItemsShowOnlyForPagedResults) {
  struct TCase {
    bool HoldsSongs;
    int32_t Kind;
    int32_t Page;
    bool More;
    bool Up;
    bool Down;
  };
  // Page up needs a page after the first and page down needs more results, but both also need
  // songs on show and a filter or song index result. The last row repeats the second without songs
  // and loses both items.
  const std::vector<TCase> cases = {
      {true, kResultFilter, 1, true, false, true},     {true, kResultFilter, 2, true, true, true},
      {true, kResultSongIndex, 3, false, true, false}, {true, kResultHotSongs, 2, true, false, false},
      {true, kResultAlbum, 2, true, false, false},     {false, kResultFilter, 2, true, false, false},
  };
  for (const TCase& c : cases) {
    const TPagingItems items = PagingItemsFor(c.HoldsSongs, c.Kind, c.Page, c.More);
    EXPECT_EQ(items.PageUp, c.Up) << c.Kind << " page " << c.Page;
    EXPECT_EQ(items.PageDown, c.Down) << c.Kind << " page " << c.Page;
  }
}

TEST(SongListTree, FirstRecordsCustomListsAndGroupValues) {
  const TSongListRecords first = InitialSongListRecords(G("小明"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].Id, "-1");
  EXPECT_EQ(first[0].Name, G("Yoxa音乐搜索"));
  EXPECT_EQ(first[1].Name, G("我的音乐收藏"));
  EXPECT_EQ(first[2].Name, G("小明自定义歌单1"));
  // Only list 2 is left: -1 and 1 are the fixed records, "abc" is no number and 3 has no name.
  const TSongListRecords lists =
      CustomSongLists({{"-1", "x", ""}, {"1", "y", ""}, {"2", "Mine", "5"}, {"abc", "Bad", ""}, {"3", "", ""}});
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].SongList, "5");
  // Equal values stand side by side here; each gives one node, and the empty ones give none.
  EXPECT_EQ(GroupNodeValues({"", "", "Amy", "Amy", "Bob", "Bob", "Cat"}),
            (std::vector<std::string>{"Amy", "Bob", "Cat"}));
  EXPECT_TRUE(GroupNodeValues({}).empty());
}

}  // namespace
}  // namespace yoxa
