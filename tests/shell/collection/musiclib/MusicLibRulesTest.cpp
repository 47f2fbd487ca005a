#include <gtest/gtest.h>

#include "shell/collection/musiclib/MusicLibSearch.h"
#include "shell/collection/musiclib/MusicLibTree.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

TEST(MusicLibSearch, EachKindSearchesItsFieldWithItsMatchKind) {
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
  EXPECT_FALSE(SearchConditionFor(kSearchSinger, ""));
  EXPECT_FALSE(SearchConditionFor(6, "x"));
  EXPECT_EQ(SearchValueItems(kSearchTitleLength).size(), 9u);
  EXPECT_EQ(SearchValueItems(kSearchTitleLength).back().Name, G("九字及以上"));
  EXPECT_EQ(SearchValueItems(kSearchRegion).size(), 4u);
  EXPECT_EQ(SearchValueItems(kSearchGenre).size(), 50u);
  EXPECT_TRUE(SearchValueItems(kSearchSinger).empty());
}

TEST(MusicLibSearch, IndexLettersAndPages) {
  EXPECT_EQ(IndexLetterCaptions().size(), 24u);
  EXPECT_EQ(IndexLetterKey("0-9"), '0');
  EXPECT_EQ(IndexLetterKey("A-Z"), '1');
  EXPECT_EQ(IndexLetterKey("Q"), 'q');
  EXPECT_EQ(SearchPageRange(2).From, 1001);
  EXPECT_EQ(SearchPageRange(2).To, 2002);
  EXPECT_EQ(SearchPageRange(3).From, 2001);
}

TEST(MusicLibSearch, SkippedIdsCountInTheSongNameIndex) {
  std::string ids;
  for (int i = 1; i <= 1500; ++i) {
    if (!ids.empty()) ids += '|';
    // Every tenth id is an uploaded song's: skipped, but it takes its place.
    ids += i % 10 == 0 ? "00000100010001" : std::to_string(i);
  }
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
  EXPECT_EQ(HotSongIdsToShow("5,20260101000003,7,1234567890,9999999"),
            (std::vector<std::string>{"5", "7", "9999999"}));
}

TEST(MusicLibSearch, ResultMenuFollowsTheRowsAndThePaging) {
  TSongRowScan rows;
  EXPECT_FALSE(ResultGridMenu(rows, kResultFilter, 1, true).Opens) << "a grid of fillers opens no menu";
  rows.FirstIsSong = true;
  rows.AnySelected = true;
  rows.AnyUnselected = true;
  TResultMenu menu = ResultGridMenu(rows, kResultFilter, 1, true);
  EXPECT_TRUE(menu.Opens && menu.ViewLyrics && menu.Play && menu.AddToPlayer && menu.AddToSongList && menu.SelectAll);
  EXPECT_FALSE(menu.AddToCollection);
  EXPECT_FALSE(menu.PageUp);
  EXPECT_TRUE(menu.PageDown);
  menu = ResultGridMenu(rows, kResultSongIndex, 2, false);
  EXPECT_TRUE(menu.PageUp);
  EXPECT_FALSE(menu.PageDown);
  // Paging only for filter searches and the song-name index.
  menu = ResultGridMenu(rows, kResultHotSongs, 2, true);
  EXPECT_FALSE(menu.PageUp || menu.PageDown);
}

TEST(MusicLibTree, ListsDragsMenusAndBreadcrumbs) {
  const std::vector<THisInfo> nodes =
      TreeListNodes({{"-1", "x", ""}, {"1", "y", ""}, {"2", "Mine", "5"}, {"abc", "Bad", ""}, {"3", "", ""}});
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].Name, G("Yoxa音乐搜索"));
  EXPECT_EQ(nodes[1].Name, G("我的音乐收藏"));
  EXPECT_EQ(nodes[2].SongList, "5");

  const THisInfo root{"-1", "", "", kListNode};
  const THisInfo collection{"1", "", "", kListNode};
  const THisInfo list{"2", "", "", kListNode};
  struct TDrag {
    int Source;
    bool FocusedIsSong;
    const THisInfo* Target;
    bool Accepted;
  };
  const std::vector<TDrag> drags = {
      {kDragFromResultGrid, true, &collection, true},
      {kDragFromResultGrid, true, &list, true},
      {kDragFromResultGrid, true, &root, false},
      {kDragFromResultGrid, false, &list, false},   // a filler row focused
      {kDragFromResultGrid, true, nullptr, false},  // no node under the mouse
      {kDragFromListGrid, true, &collection, false},
      {kDragFromListGrid, true, &list, false},      // the list shown
      {0, true, &list, false},
  };
  for (const TDrag& d : drags) {
    EXPECT_EQ(TreeDragAccepted(d.Source, d.FocusedIsSong, d.Target, "2"), d.Accepted)
        << d.Source << " " << (d.Target ? d.Target->Id : "none");
  }
  EXPECT_TRUE(TreeDragAccepted(kDragFromListGrid, true, &list, "1"));
  EXPECT_FALSE(TreeDropAccepted(kDragFromListGrid, "1", "2"));
  EXPECT_TRUE(TreeDropAccepted(kDragFromResultGrid, "1", "1"));

  EXPECT_FALSE(TreeMenuFor(&root).Export);
  EXPECT_FALSE(TreeMenuFor(&collection).PlayList);
  EXPECT_TRUE(TreeMenuFor(&collection).Export);
  EXPECT_TRUE(TreeMenuFor(&list).Rename);
  const THisInfo branch{"2", G("按歌手"), "", kBranchNode};
  EXPECT_FALSE(TreeMenuFor(&branch).DeleteList);
  const TTreeMenu none = TreeMenuFor(nullptr);
  EXPECT_TRUE(none.NewList);
  EXPECT_FALSE(none.Import || none.Export || none.Rename || none.DeleteList || none.PlayList);

  const THisInfo group{"2", "Amy", "", kGroupNode};
  const TBreadcrumbPlan plan = BreadcrumbFor({list, branch, group});
  ASSERT_EQ(plan.Captions.size(), 4u);
  EXPECT_EQ(plan.Captions[0], G("搜索"));
  EXPECT_EQ(plan.Captions[3], "Amy");
  EXPECT_FALSE(plan.Steps[0]);
  EXPECT_TRUE(plan.Steps[1] && plan.Steps[2]);
  EXPECT_FALSE(plan.Steps[3]) << "the focused node has no step of its own";
  EXPECT_EQ(BreadcrumbFor({}).Captions.size(), 1u);

  EXPECT_EQ(DropOnListText("Mine", 2), G("您已经成功把2首歌拖动到歌单Mine"));
  EXPECT_EQ(DropOnListText("Mine", 0), G("您所拖动的歌曲已经在歌单Mine"));
  EXPECT_EQ(DropOnCollectionText(0), G("您所选择的歌曲已经在歌曲库中！"));
}

}  // namespace
}  // namespace yoxa
