/*
 * Checks the virtual tree, whose nodes carry their records in std::any, and the helpers built
 * around it: background pictures, the mobile music search and the skinned scroll bar. The tree
 * tests fill the model with numbered rows and then follow nodes by pointer through selection,
 * focus, sorting and deletion. The picture tests use an image of three coloured bands, so that one
 * pixel tells which part of the source landed there. The scroll bar tests follow a position both
 * ways between the bar and the tree, which must end up agreeing.
 */
#include <gtest/gtest.h>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

// The record stored in a node. Number equals the row's original place in Rows(), so a test can
// tell where a node came from after it has moved.
struct TRow {
  std::string Name;
  int Number = 0;
};

// The count must not be negative: the cast would turn it into a huge size and reserve would throw.
std::vector<std::any> Rows(int count) {
  std::vector<std::any> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) rows.emplace_back(TRow{"row " + std::to_string(i), i});
  return rows;
}

class VirtualTreeTest : public ::testing::Test {
 protected:
  VirtualTreeTest() {
    Tree.resize(300, 200);
    // The text handler dereferences the record without a check, so a node whose text is asked for
    // must hold a TRow. The one test that adds another type does not show the tree.
    Tree.OnGetText = [](TVirtualNode* node, int) { return QString::fromStdString(GetNodeData<TRow>(node)->Name); };
  }
  TVirtualTree Tree;
};

TEST_F(VirtualTreeTest, HundredThousandRowsAreHeldAndShown) {
  Tree.Model()->AddChildren(nullptr, Rows(100000));
  Tree.show();
  EXPECT_EQ(Tree.TotalCount(), 100000);
  EXPECT_EQ(Tree.RootNodeCount(), 100000);
  EXPECT_FALSE(Tree.grab().isNull());
  // Scrolling by 50000 whole rows puts row 50000 exactly at the top edge, so a point one pixel
  // down lies in it.
  Tree.SetOffsetY(50000 * Tree.DefaultNodeHeight());
  TVirtualNode* node = Tree.GetNodeAt(QPoint(5, 1));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(GetNodeData<TRow>(node)->Number, 50000);
}

// Replacing the header deletes the old one at once, which the QPointer shows by turning null. A
// plain pointer kept from before the call would dangle. The new header belongs to the tree as its
// parent.
TEST_F(VirtualTreeTest, AHeaderPutInPlaceOfTheFirstIsTheOneTheGridHandsOut) {
  QPointer<QHeaderView> first = Tree.header();
  auto* own = new TVirtualTreeHeader(&Tree);
  Tree.setHeader(own);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(Tree.Header(), own);
}

TEST_F(VirtualTreeTest, NodesOwnTheirRecordsAndChildrenCount) {
  TVirtualNode* parent = Tree.AddChild(nullptr, TRow{"parent", 1});
  Tree.AddChild(parent, TRow{"child", 2});
  Tree.AddChild(parent, std::string("another type"));
  EXPECT_EQ(Tree.TotalCount(), 3);
  // Asking for a type other than the stored one gives null, not an exception, so callers with
  // mixed nodes can test the result.
  EXPECT_EQ(GetNodeData<TRow>(parent->Children[1].get()), nullptr);
  // Deleting a node takes its children along: the count falls from 3 to 0. Pointers to any of the
  // three are invalid from here on.
  Tree.DeleteNode(parent);
  EXPECT_EQ(Tree.TotalCount(), 0);
}

TEST_F(VirtualTreeTest, GetNextWalksTheTreeInOrderChildrenFirst) {
  TVirtualNode* a = Tree.AddChild(nullptr, TRow{"a", 0});
  TVirtualNode* a1 = Tree.AddChild(a, TRow{"a1", 1});
  TVirtualNode* a2 = Tree.AddChild(a, TRow{"a2", 2});
  TVirtualNode* b = Tree.AddChild(nullptr, TRow{"b", 3});
  std::vector<TVirtualNode*> order;
  // The walk visits a node, then its children, then its next sibling, and null ends it. After a2,
  // the last child, it climbs back to the top level and goes on with b.
  for (TVirtualNode* node = Tree.GetFirst(); node != nullptr; node = Tree.GetNext(node)) order.push_back(node);
  EXPECT_EQ(order, (std::vector<TVirtualNode*>{a, a1, a2, b}));
  Tree.SetExpanded(a, true);
  EXPECT_TRUE(Tree.Expanded(a));
}

TEST_F(VirtualTreeTest, FocusAndMultipleSelectionAreKeptInTreeOrder) {
  Tree.Model()->AddChildren(nullptr, Rows(5));
  // Has to come before the selections, as the test needs two nodes selected at the same time.
  Tree.SetMultiSelect(true);
  TVirtualNode* third = Tree.NodeAtRow(3);
  TVirtualNode* first = Tree.NodeAtRow(1);
  Tree.SetSelected(third, true);
  Tree.SetSelected(first, true);
  Tree.SetFocusedNode(third);
  EXPECT_EQ(Tree.FocusedNode(), third);
  // Row 3 was selected before row 1, yet the list comes back in tree order. Focusing a node did
  // not drop the other one from the selection.
  EXPECT_EQ(Tree.SelectedNodes(), (std::vector<TVirtualNode*>{first, third}));
  EXPECT_EQ(Tree.GetFirstSelected(), first);
  Tree.SetSelected(first, false);
  EXPECT_FALSE(Tree.Selected(first));
}

TEST_F(VirtualTreeTest, SortingUsesTheCompareEventAndKeepsTheFocus) {
  Tree.Model()->AddChildren(nullptr, Rows(4));
  // The handler compares in ascending terms only; SortTree applies the direction. Subtracting is
  // fine for these small numbers but could overflow for values far apart.
  Tree.OnCompareNodes = [](TVirtualNode* a, TVirtualNode* b, int) {
    return GetNodeData<TRow>(a)->Number - GetNodeData<TRow>(b)->Number;
  };
  TVirtualNode* zero = Tree.NodeAtRow(0);
  Tree.SetFocusedNode(zero);
  Tree.SortTree(0, Qt::DescendingOrder);
  EXPECT_EQ(GetNodeData<TRow>(Tree.NodeAtRow(0))->Number, 3);
  // The node itself moved from row 0 to row 3, so its pointer stays valid across a sort and the
  // focus goes with it.
  EXPECT_EQ(Tree.NodeAtRow(3), zero);
  EXPECT_EQ(Tree.FocusedNode(), zero);
}

// A node knows where it stands after the rows around it were sorted, deleted
// or added: selection, focus and the walk all go through that position.
TEST_F(VirtualTreeTest, PositionsFollowSortsDeletionsAndAdditions) {
  Tree.Model()->AddChildren(nullptr, Rows(6));
  Tree.OnCompareNodes = [](TVirtualNode* a, TVirtualNode* b, int) {
    return GetNodeData<TRow>(a)->Number - GetNodeData<TRow>(b)->Number;
  };
  const auto expectPositions = [this](const char* step) {
    const auto& rows = Tree.Model()->Root()->Children;
    // Each node's own idea of its position is held against its real place among the root's
    // children.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->Index(), static_cast<int>(i)) << step;
  };
  // A position remembered from this first lookup would be out of date after the sort, and the
  // checks below would catch it.
  for (const auto& row : Tree.Model()->Root()->Children) row->Index();  // every position looked up once
  Tree.SortTree(0, Qt::DescendingOrder);
  expectPositions("sorted");
  // The rows now run 5, 4, 3, 2, 1, 0. Removing the second leaves 5, 3, 2, 1, 0, so every row
  // after it has to move up by one.
  Tree.DeleteNode(Tree.NodeAtRow(1));
  expectPositions("deleted");
  Tree.AddChild(nullptr, TRow{"late", 9});
  expectPositions("added");
  // Row 2 now holds the node numbered 2. Selecting it and stepping to it from row 1 both fail if a
  // stale position is used.
  TVirtualNode* third = Tree.NodeAtRow(2);
  Tree.SetSelected(third, true);
  EXPECT_EQ(Tree.SelectedNodes(), std::vector<TVirtualNode*>{third});
  EXPECT_EQ(Tree.GetNext(Tree.NodeAtRow(1)), third);
}

TEST_F(VirtualTreeTest, CheckBoxesReportTheirChange) {
  TVirtualNode* node = Tree.AddChild(nullptr, TRow{"a", 0});
  Tree.SetCheckBox(node, true);
  std::vector<Qt::CheckState> seen;
  // Attached after the check box is set up, so the list holds just what SetCheckState reports. The
  // node already has its new state when the event fires, and one change gives one event.
  Tree.OnChecked = [&](TVirtualNode* changed) { seen.push_back(changed->CheckState); };
  Tree.SetCheckState(node, Qt::Checked);
  EXPECT_EQ(seen, std::vector<Qt::CheckState>{Qt::Checked});
  EXPECT_TRUE(Tree.Model()->flags(Tree.Model()->IndexOf(node)) & Qt::ItemIsUserCheckable);
}

TEST_F(VirtualTreeTest, OwnerDrawsEveryVisibleCell) {
  Tree.Model()->AddChildren(nullptr, Rows(3));
  std::vector<int> rows;
  // The handler may run several times for a row, once per cell and paint, so the test looks for
  // the last row in the list instead of counting calls.
  Tree.OnDrawCell = [&](QPainter& painter, const TCellPaintInfo& cell) {
    rows.push_back(GetNodeData<TRow>(cell.Node)->Number);
    painter.fillRect(cell.CellRect, Qt::green);
  };
  Tree.show();
  const QImage shot = Tree.grab().toImage();
  EXPECT_NE(std::find(rows.begin(), rows.end(), 2), rows.end());
  // The grabbed picture covers the whole tree with its header, so a point of the viewport has to
  // be translated into the tree's coordinates first.
  const QPoint inFirstRow = Tree.viewport()->mapTo(&Tree, QPoint(5, 5));
  EXPECT_EQ(QColor(shot.pixel(inFirstRow)), QColor(Qt::green));
}

// A background picture of three bands: rows 0-29 red, 30-149 green, 150-199 blue.
QImage Bands() {
  QImage back(40, 200, QImage::Format_RGB32);
  QPainter painter(&back);
  painter.fillRect(0, 0, 40, 30, Qt::red);
  painter.fillRect(0, 30, 40, 120, Qt::green);
  painter.fillRect(0, 150, 40, 50, Qt::blue);
  return back;
}

// One expected pixel: the picture is made for Size, and the pixel in row Row must have the colour
// Expected. Header is the height above the tree that the picture has already covered; the panel
// cases do not use it.
struct TBandCase {
  const char* Name;
  int Kind;  // 0 tree, 1 panel
  QSize Size;
  int Header;
  int Row;
  QColor Expected;
};

class TreeBackgroundTest : public ::testing::TestWithParam<TBandCase> {};

TEST_P(TreeBackgroundTest, PictureKeepsItsFootAndStretchesItsMiddle) {
  const TBandCase& c = GetParam();
  const QImage picture =
      c.Kind == 0 ? TreeBackgroundPicture(Bands(), c.Size, c.Header) : BackPanelPicture(Bands(), c.Size);
  // Guards the pixel lookup below, which would be out of range in a smaller picture. The last
  // column is read, beyond the source's 40 columns, so the picture must also fill the width.
  ASSERT_EQ(picture.size(), c.Size);
  EXPECT_EQ(QColor(picture.pixel(c.Size.width() - 1, c.Row)), c.Expected) << "row " << c.Row;
}

// In a tall picture the foot keeps its distance from the bottom: row 351 of 400 lies 49 above the
// end, like source row 151, which is blue. Below a header the picture carries on: with a header of
// 20, rows 9 and 10 are source rows 29 and 30, the last red and the first green.
INSTANTIATE_TEST_SUITE_P(Cases, TreeBackgroundTest,
                         ::testing::Values(TBandCase{"TallTreeTop", 0, {100, 400}, 0, 0, Qt::red},
                                           TBandCase{"TallTreeMiddle", 0, {100, 400}, 0, 300, Qt::green},
                                           TBandCase{"TallTreeFootStaysAtBottom", 0, {100, 400}, 0, 351, Qt::blue},
                                           TBandCase{"TallTreeLastRow", 0, {100, 400}, 0, 399, Qt::blue},
                                           TBandCase{"BelowHeaderContinuesThePicture", 0, {100, 400}, 40, 0, Qt::green},
                                           TBandCase{
                                               "ShortTreeBelowHeaderCopiedOneToOne", 0, {100, 100}, 20, 9, Qt::red},
                                           TBandCase{"ShortTreeBelowHeaderRow10", 0, {100, 100}, 20, 10, Qt::green},
                                           TBandCase{"TallPanelTop", 1, {60, 400}, 0, 29, Qt::red},
                                           TBandCase{"TallPanelMiddle", 1, {60, 400}, 0, 30, Qt::green},
                                           TBandCase{"TallPanelFoot", 1, {60, 400}, 0, 351, Qt::blue},
                                           TBandCase{"ShortPanelCopied", 1, {60, 100}, 0, 99, Qt::green}),
                         [](const ::testing::TestParamInfo<TBandCase>& info) { return std::string(info.param.Name); });

TEST(TreeBackground, HeaderBoxGetsTheTopRowsAndTheTreeItsPicture) {
  TVirtualTree tree;
  tree.resize(100, 300);
  TPaintBox box;
  box.resize(100, 40);
  auto back = NewPicture();
  back->Image = Bands();
  ApplyTreeBackground(&tree, &box, back);
  EXPECT_EQ(box.Picture().size(), QSize(100, 40));
  // The box shows the top of the picture unstretched, so its row 35 is source row 35, just past
  // the red band that ends at 29.
  EXPECT_EQ(QColor(box.Picture().pixel(5, 35)), QColor(Qt::green));
  EXPECT_EQ(tree.Background().size(), tree.viewport()->size());
}

TEST(TreeBackground, KeptPicturesFollowEveryResizeOfTheTreeAndThePanel) {
  auto back = NewPicture();
  back->Image = Bands();
  // TreeBackBitmap is shared by the whole program, so its old value is kept and put back at the
  // end for the tests that follow.
  const TPictureRef before = TreeBackBitmap;
  TreeBackBitmap = back;
  TVirtualTree tree;
  tree.resize(100, 300);
  TPaintBox box;
  box.resize(100, 40);
  KeepTreeBackground(&tree, &box);
  TPaintBox panel;
  panel.resize(60, 100);
  KeepBackPanelPainted(&panel);
  // Qt holds back resize events for hidden widgets, so the widgets must be on screen for the
  // resizes below to take effect at once.
  for (QWidget* widget : std::initializer_list<QWidget*>{&tree, &box, &panel}) widget->show();
  tree.resize(120, 420);
  panel.resize(80, 400);
  EXPECT_EQ(tree.Background().size(), tree.viewport()->size());
  EXPECT_EQ(box.Picture().size(), QSize(100, 40));
  EXPECT_EQ(panel.Picture().size(), QSize(80, 400));
  // The panel's foot is the picture's foot, at the panel's new bottom.
  EXPECT_EQ(QColor(panel.Picture().pixel(5, 399)), QColor(Qt::blue));
  TreeBackBitmap = before;
}

TEST(MobileMusicSearch, OpensTheSearchPageForTheFocusedSong) {
  TVirtualTree tree;
  std::vector<std::string> opened;
  // Stands in for opening a browser and records the address. It makes a string of its own because
  // the view need not outlive the call.
  auto opener = [&](std::string_view url) {
    opened.emplace_back(url);
    return true;
  };
  // With no focused node the opener is not called at all.
  OpenMobileMusicSearch(nullptr, &tree, 1, opener);
  EXPECT_TRUE(opened.empty());
  TSongInfo song;
  song.Name = testing_support::Gbk("童年");
  TVirtualNode* node = tree.AddChild(nullptr, song);
  tree.SetFocusedNode(node);
  OpenMobileMusicSearch(nullptr, &tree, 2, opener);
  ASSERT_EQ(opened.size(), 1u);
  // The name is passed as GBK bytes, and the third argument ends up as searchtype in the address.
  EXPECT_EQ(opened[0], MobileMusicSearchUrl(song.Name, 2));
  EXPECT_NE(opened[0].find("/searchsms.php?searchtype=2&keyword="), std::string::npos);
}

struct TRangeCase {
  const char* Name;
  int Rows;
  bool Enabled;
};

class ResetTreeScrollBarTest : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(ResetTreeScrollBarTest, RangeIsRowsTimesHeightEnabledOnlyPastTheClientHeight) {
  TVirtualTree tree;
  tree.resize(200, 120);
  tree.show();
  tree.Model()->AddChildren(nullptr, Rows(GetParam().Rows));
  TspSkinScrollBar bar(Qt::Vertical);
  // Scrolls away from the top first, so that the zero offset checked below is the work of the
  // reset.
  tree.SetOffsetY(10);
  ResetTreeScrollBar(&tree, &bar);
  const int client = tree.ClientHeight();
  const int range = GetParam().Rows * tree.DefaultNodeHeight();
  EXPECT_EQ(tree.OffsetY(), 0);
  EXPECT_EQ(bar.value(), 0);
  EXPECT_EQ(bar.pageStep(), client);
  EXPECT_EQ(bar.isEnabled(), GetParam().Enabled);
  // The bar's maximum is the last useful offset, not the full height: rows times row height minus
  // one client height, which is also the page step. When the rows all fit, the maximum is 0 and
  // the bar is disabled.
  EXPECT_EQ(bar.maximum(), GetParam().Enabled ? range - client : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResetTreeScrollBarTest,
                         ::testing::Values(TRangeCase{"Empty", 0, false}, TRangeCase{"Few", 3, false},
                                           TRangeCase{"Many", 50, true}, TRangeCase{"HundredThousand", 100000, true}),
                         [](const ::testing::TestParamInfo<TRangeCase>& info) { return std::string(info.param.Name); });

// A shown tree of 50 rows and a skinned bar linked to it and reset.
class TreeScrollBar : public testing::Test {
 protected:
  // The order matters: the tree is shown and filled first, so the reset finds its real client
  // height and row count, and the bar is linked before the reset sets its range.
  void SetUp() override {
    Tree.resize(200, 120);
    Tree.show();
    Tree.Model()->AddChildren(nullptr, Rows(50));
    LinkTreeScrollBar(&Tree, &Bar);
    ResetTreeScrollBar(&Tree, &Bar);
  }
  TVirtualTree Tree;
  TspSkinScrollBar Bar{Qt::Vertical};
};

TEST_F(TreeScrollBar, OnePixelMovesAWholeRowAndTheBarFollowsTheTree) {
  const int row = Tree.DefaultNodeHeight();
  // A change of one pixel, as from an arrow button, is taken as one row: 0 to 1 becomes a full
  // row, and row to row - 1 goes back to 0. The bar is then set to the offset the tree took. A
  // larger jump, such as to 40, is used as it is.
  Bar.setValue(1);
  EXPECT_EQ(Tree.OffsetY(), row);
  EXPECT_EQ(Bar.value(), row);
  Bar.setValue(row - 1);
  EXPECT_EQ(Tree.OffsetY(), 0);
  Bar.setValue(40);
  EXPECT_EQ(Tree.OffsetY(), 40);
  Tree.SetOffsetY(100);  // keys or wheel
  EXPECT_EQ(Bar.value(), 100);
}

TEST_F(TreeScrollBar, BarPastTheTreesEndIsShortened) {
  const int treeEnd = Tree.verticalScrollBar()->maximum();
  ASSERT_EQ(treeEnd, 50 * Tree.DefaultNodeHeight() - Tree.ClientHeight());
  // The bar is made to reach 500 past the tree's end and moved to 300 past it. The tree stops at
  // its end, the bar goes back there, and its maximum shrinks by the 300 overshot: 500 - 300 = 200
  // remain.
  Bar.setMaximum(treeEnd + 500);
  Bar.setValue(treeEnd + 300);
  EXPECT_EQ(Tree.OffsetY(), treeEnd);
  EXPECT_EQ(Bar.value(), treeEnd);
  EXPECT_EQ(Bar.maximum(), treeEnd + 200);
}

}  // namespace
}  // namespace yoxa
