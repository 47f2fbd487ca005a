/*
 * Hand-made values go into the functions that choose the menu entries, count lines, drag targets
 * and breadcrumbs of the music library, and what comes back is compared. The calls here get their
 * whole input as arguments, so the tests share no fixture and can run in any order. Two tests
 * cover the grid of search results; the third turns records into tree nodes, then puts a few nodes
 * through the drag, menu and breadcrumb rules.
 */
#include <gtest/gtest.h>

#include "shell/collection/musiclib/MusicLibSearch.h"
#include "shell/collection/musiclib/MusicLibTree.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

TEST(MusicLibSearch, ResultMenuFollowsTheRowsAndThePaging) {
  TSongRowScan rows;
  EXPECT_FALSE(ResultGridMenu(rows, kResultFilter, 1, true).Opens) << "a grid of fillers opens no menu";
  rows.FirstIsSong = true;
  rows.AnySelected = true;
  rows.AnyUnselected = true;
  // The last two arguments are the page shown and whether more results follow: page 1 with more
  // offers only PageDown, page 2 with none only PageUp.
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

TEST(MusicLibSearch, TheCountLineSaysWhatWasFoundAndWhichThousandShows) {
  struct TCase {
    int32_t Kind, Page, Shown;
    bool More;
    const char* Text;
  };
  const TCase cases[] = {
      {kResultNothing, 1, 0, false, ""},
      {kResultFilter, 1, 0, false, "没有找到符合条件的歌曲"},
      {kResultHotSongs, 1, 0, false, "没有找到符合条件的歌曲"},
      {kResultFilter, 1, 356, false, "共找到 356 首歌曲"},
      {kResultFilter, 1, 1000, false, "共找到 1000 首歌曲"},
      {kResultFilter, 1, 1000, true, "第 1-1000 首，后面还有更多歌曲"},
      {kResultSongIndex, 2, 1000, true, "第 1001-2000 首，后面还有更多歌曲"},
      {kResultFilter, 3, 500, false, "第 2001-2500 首，共 2500 首歌曲"},
      {kResultAlbum, 1, 12, false, "共找到 12 首歌曲"},
      {kResultHotSongs, 4, 30, false, "共找到 30 首歌曲"},  // not paged: the page number is an old search's
  };
  // A page holds up to 1000 songs, so page 3 with 500 shown runs from (3 - 1) * 1000 + 1 = 2001 to
  // 2000 + 500 = 2500. That end is also the total when nothing follows; when more follows, no
  // total is given.
  for (const TCase& c : cases) {
    EXPECT_EQ(ResultCountText(c.Kind, c.Page, c.Shown, c.More), c.Text) << c.Kind << " " << c.Page << " " << c.Shown;
  }
}

TEST(MusicLibTree, ListsDragsMenusAndBreadcrumbs) {
  // Five records give three nodes: the id that is no number and the empty name are dropped. Ids -1
  // and 1 get fixed captions in place of "x" and "y".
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
      {kDragFromListGrid, true, &list, false},  // the list shown
      {0, true, &list, false},
  };
  for (const TDrag& d : drags) {
    // The last argument is the id of the list shown, so songs from the list grid cannot be dragged
    // onto node 2, where they already are.
    EXPECT_EQ(TreeDragAccepted(d.Source, d.FocusedIsSong, d.Target, "2"), d.Accepted)
        << d.Source << " " << (d.Target ? d.Target->Id : "none");
  }
  EXPECT_TRUE(TreeDragAccepted(kDragFromListGrid, true, &list, "1"));
  // The drop is judged by ids, target first and shown list second. Collection 1 refuses the list
  // grid but takes search results even while it is the list shown.
  EXPECT_FALSE(TreeDropAccepted(kDragFromListGrid, "1", "2"));
  EXPECT_TRUE(TreeDropAccepted(kDragFromResultGrid, "1", "1"));

  EXPECT_FALSE(TreeMenuFor(&root).Export);
  EXPECT_FALSE(TreeMenuFor(&collection).PlayList);
  EXPECT_TRUE(TreeMenuFor(&collection).Export);
  EXPECT_TRUE(TreeMenuFor(&list).Rename);
  // The branch carries the id of its list, so only the node kind tells the two apart.
  const THisInfo branch{"2", G("按歌手"), "", kBranchNode};
  EXPECT_FALSE(TreeMenuFor(&branch).DeleteList);
  const TTreeMenu none = TreeMenuFor(nullptr);
  EXPECT_TRUE(none.NewList);
  EXPECT_FALSE(none.Import || none.Export || none.Rename || none.DeleteList || none.PlayList);

  const THisInfo group{"2", "Amy", "", kGroupNode};
  // The search caption is put before the path, so three nodes give four captions and an empty path
  // still gives one.
  const TBreadcrumbPlan plan = BreadcrumbFor({list, branch, group});
  ASSERT_EQ(plan.Captions.size(), 4u);
  EXPECT_EQ(plan.Captions[0], G("搜索"));
  EXPECT_EQ(plan.Captions[3], "Amy");
  EXPECT_FALSE(plan.Steps[0]);
  EXPECT_TRUE(plan.Steps[1] && plan.Steps[2]);
  EXPECT_FALSE(plan.Steps[3]) << "the focused node has no step of its own";
  EXPECT_EQ(BreadcrumbFor({}).Captions.size(), 1u);

  // The number counts songs newly added; 0 selects the wording for songs already there.
  EXPECT_EQ(DropOnListText("Mine", 2), G("您已经成功把2首歌拖动到歌单Mine"));
  EXPECT_EQ(DropOnListText("Mine", 0), G("您所拖动的歌曲已经在歌单Mine"));
  EXPECT_EQ(DropOnCollectionText(0), G("您所选择的歌曲已经在歌曲库中！"));
}

}  // namespace
}  // namespace yoxa
