#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::NoColumnFitWaits;
using testing_support::WaitUntil;

// A grid laid out as the song grids: three resizable columns, six fixed ones.
std::unique_ptr<TVirtualTree> SongLayoutGrid(int clientWidth) {
  auto tree = std::make_unique<TVirtualTree>();
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setFrameShape(QFrame::NoFrame);
  tree->header()->setStretchLastSection(false);
  tree->Model()->SetColumnCount(9);
  const std::vector<int> widths = {130, 100, 100, 40, 76, 18, 18, 18, 18};
  for (int i = 0; i < 9; ++i) {
    tree->header()->setSectionResizeMode(i, i < 3 ? QHeaderView::Interactive : QHeaderView::Fixed);
    tree->header()->resizeSection(i, widths[static_cast<size_t>(i)]);
  }
  tree->resize(clientWidth, 200);
  // The viewport takes its width once the grid is laid out on screen.
  tree->show();
  QApplication::processEvents();
  return tree;
}

std::vector<int> Widths(const TVirtualTree& tree) {
  std::vector<int> widths;
  for (int i = 0; i < tree.header()->count(); ++i) widths.push_back(tree.header()->sectionSize(i));
  return widths;
}

class ColumnFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFitSlots();
    ResizingColumn = -1;
    ResizingTree = nullptr;
  }
  void TearDown() override {
    // Timers of this test must not reach the next one's slots.
    WaitUntil(NoColumnFitWaits);
    ClearFitSlots();
  }
};

TEST(ColumnFitShare, SharesTheDifferenceAmongTheStretchableColumns) {
  const std::vector<int32_t> widths = {130, 100, 100, 40, 76, 18, 18, 18, 18};
  const std::vector<bool> resizable = {true, true, true, false, false, false, false, false, false};
  struct TCase {
    std::vector<int32_t> Widths;
    int32_t Excluded;
    int32_t ClientWidth;
    int32_t Share;
  };
  const std::vector<TCase> cases = {
      // (500 - 188 - 330) div 3, toward zero.
      {widths, -1, 500, -6},
      // Column 1 widened by 30 after the first fit and kept: (500 - 312 - 218) / 2.
      {{124, 124, 94, 40, 76, 18, 18, 18, 18}, 1, 500, -15},
      // The remainder stays unassigned: 2 / 3 is 0.
      {{130, 100, 100, 40, 76, 18, 18, 18, 18}, -1, 520, 0},
      {widths, -1, 700, 60},
  };
  for (const TCase& c : cases) EXPECT_EQ(ColumnFitShare(c.Widths, resizable, c.Excluded, c.ClientWidth), c.Share);
  // Only the excluded column is stretchable: nothing to share.
  EXPECT_EQ(ColumnFitShare({100, 40}, {true, false}, 0, 500), 0);
  EXPECT_EQ(ColumnFitShare({100, 40}, {false, false}, -1, 500), 0);
}

TEST_F(ColumnFitTest, FitWithNoColumnExcludedShrinksTheThreeResizableColumns) {
  auto grid = SongLayoutGrid(500);
  ASSERT_EQ(grid->viewport()->width(), 500);
  FitTreeColumns(grid.get(), -1);
  EXPECT_EQ(Widths(*grid), (std::vector<int>{124, 94, 94, 40, 76, 18, 18, 18, 18}));

  // The user widens column 1 by 30 and releases on the header.
  grid->header()->resizeSection(1, 124);
  FitTreeColumns(grid.get(), 1);
  EXPECT_EQ(Widths(*grid), (std::vector<int>{109, 124, 79, 40, 76, 18, 18, 18, 18}));
}

TEST_F(ColumnFitTest, AFitWhoseOnlyResizableColumnIsExcludedChangesNothing) {
  auto grid = SongLayoutGrid(500);
  grid->header()->setSectionResizeMode(1, QHeaderView::Fixed);
  grid->header()->setSectionResizeMode(2, QHeaderView::Fixed);
  const std::vector<int> before = Widths(*grid);
  FitTreeColumns(grid.get(), 0);
  EXPECT_EQ(Widths(*grid), before);
}

TEST_F(ColumnFitTest, QueuedFitRunsLaterAndKeepsTheDraggedColumnUnrecorded) {
  auto grid = SongLayoutGrid(500);
  int recorded = 0;
  grid->OnColumnResize = [&](int) { ++recorded; };
  ResizingColumn = -1;
  ResizingTree = grid.get();
  QueueColumnAutoFit();
  // Not inside the call that asked for it.
  EXPECT_EQ(grid->header()->sectionSize(0), 130);
  ASSERT_TRUE(WaitUntil([&] { return grid->header()->sectionSize(0) == 124; }));
  EXPECT_EQ(recorded, 0) << "the fit's own widths reached the column-resize event";
  EXPECT_TRUE(static_cast<bool>(grid->OnColumnResize)) << "the event was not put back";
  EXPECT_EQ(ColumnFitSlots[0].TimerId, 0);
}

TEST_F(ColumnFitTest, EleventhFitInOnePassReplacesTheFirst) {
  std::vector<std::unique_ptr<TVirtualTree>> grids;
  for (int i = 0; i < 11; ++i) grids.push_back(SongLayoutGrid(500));
  // All eleven in one pass of the message loop.
  for (int i = 0; i < 11; ++i) {
    ResizingTree = grids[static_cast<size_t>(i)].get();
    ResizingColumn = -1;
    QueueColumnAutoFit();
  }
  EXPECT_EQ(ColumnFitSlots[0].Tree.data(), grids[10].get());
  for (int i = 1; i < 10; ++i)
    EXPECT_EQ(ColumnFitSlots[static_cast<size_t>(i)].Tree.data(), grids[static_cast<size_t>(i)].get());
  ASSERT_TRUE(WaitUntil([&] { return grids[10]->header()->sectionSize(0) == 124; }));
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(grids[static_cast<size_t>(i)]->header()->sectionSize(0), 124) << i;
  EXPECT_EQ(grids[0]->header()->sectionSize(0), 130) << "the dropped first request was carried out";
  for (const TColumnFitSlot& slot : ColumnFitSlots) EXPECT_EQ(slot.TimerId, 0);
}

TEST_F(ColumnFitTest, AFitWhoseGridIsGoneDoesNothing) {
  auto grid = SongLayoutGrid(500);
  ResizingTree = grid.get();
  QueueColumnAutoFit();
  const int32_t timer = ColumnFitSlots[0].TimerId;
  grid.reset();
  ColumnFitTimerProc(timer);  // no crash, the slot is freed
  EXPECT_EQ(GetFitSlot(timer), nullptr);
}

TEST_F(ColumnFitTest, AttachedGridFitsAfterResizeAndKeepsTheColumnDraggedOnTheHeader) {
  auto grid = SongLayoutGrid(500);
  int ownResizes = 0;
  AttachColumnAutoFit(grid.get(), [&] { ++ownResizes; });
  grid->resize(501, 200);
  grid->resize(500, 200);
  // Both resizes' fits have run: one still waiting would share out the drag
  // below among every column.
  ASSERT_TRUE(WaitUntil([&] { return grid->header()->sectionSize(0) == 124 && NoColumnFitWaits(); }));
  EXPECT_GE(ownResizes, 1);

  // A border drag records its column; the release on the header keeps it.
  grid->header()->resizeSection(1, 124);
  EXPECT_EQ(ResizingColumn, 1);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 5), QPointF(10, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(grid->header()->viewport(), &release);
  ASSERT_TRUE(WaitUntil([&] { return grid->header()->sectionSize(0) == 109; }));
  EXPECT_EQ(Widths(*grid), (std::vector<int>{109, 124, 79, 40, 76, 18, 18, 18, 18}));
}

TEST_F(ColumnFitTest, AttachedGridIsFittedWhenShownBeforeItsFirstFrame) {
  auto grid = SongLayoutGrid(500);
  grid->hide();
  for (int i = 0; i < 3; ++i) grid->header()->resizeSection(i, 100);
  AttachColumnAutoFit(grid.get());
  ResizingColumn = 2;
  // No pass of the event loop between the show and the first frame.
  grid->show();
  EXPECT_EQ(Widths(*grid), (std::vector<int>{104, 104, 104, 40, 76, 18, 18, 18, 18}));
  EXPECT_EQ(ResizingColumn, 2) << "the fit's widths counted as the user's drag";
}

// A grid with the skin's bar shown keeps the bar's width out of its rows
// through every layout of its own: a resize, rows added, the header shown
// again. The fit shares out only the width left of the bar.
TEST_F(ColumnFitTest, GridWithTheSkinBarShownFitsItsColumnsLeftOfTheBar) {
  auto grid = SongLayoutGrid(500);
  for (int i = 0; i < 40; ++i) grid->AddChild(nullptr);
  QScrollBar* bar = AttachSkinScrollBar(grid.get());
  ASSERT_NE(bar, nullptr);
  AttachColumnAutoFit(grid.get());
  const auto sum = [&] {
    const std::vector<int> widths = Widths(*grid);
    return std::accumulate(widths.begin(), widths.end(), 0);
  };
  const std::vector<std::function<void()>> relayouts = {
      [&] { grid->resize(520, 200); },
      [&] { grid->resize(480, 220); },
      [&] { grid->AddChild(nullptr); },
      [&] {
        grid->SetHeaderVisible(false);
        grid->SetHeaderVisible(true);
      },
      [&] { grid->doItemsLayout(); },
  };
  for (size_t step = 0; step < relayouts.size(); ++step) {
    relayouts[step]();
    QApplication::processEvents();
    ASSERT_TRUE(bar->isVisible()) << "step " << step;
    const int barLeft = grid->width() - grid->frameWidth() - 14;
    EXPECT_EQ(bar->x(), barLeft) << "step " << step;
    EXPECT_EQ(grid->viewport()->geometry().right() + 1, barLeft) << "step " << step;
    EXPECT_EQ(grid->header()->geometry().right() + 1, barLeft) << "step " << step;
    // Each of the three resizable columns takes its share rounded toward zero.
    EXPECT_TRUE(WaitUntil([&] { return std::abs(sum() - barLeft) < 3; }))
        << "step " << step << ": the columns take " << sum() << " px of " << barLeft;
  }
}

}  // namespace
}  // namespace yoxa
