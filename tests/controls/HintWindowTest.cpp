// The kit's shared hint window over the grids, its gauge and the skinned
// scroll bars that stand inside a tree's edge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;

// Id and name tell the rows apart; the singer is the same for every song, and the other fields
// keep their defaults.
TSongInfo Song(const std::string& id, const std::string& name) {
  TSongInfo song;
  song.Id = id;
  song.Name = name;
  song.Singer = "Amy";
  return song;
}

// The point in the middle of a cell of the grid's viewport.
QPoint CellPoint(const TVirtualTree& grid, int row, int column) {
  // visualRect answers in viewport coordinates, which is what RestAt and MoveTo expect. The grid
  // must be laid out first and the cell in view, or the point means nothing.
  return grid.visualRect(grid.Model()->index(row, column)).center();
}

// The pointer rests on the point: what the platform sends before a hint.
void RestAt(TVirtualTree& grid, const QPoint& point) {
  // The event goes to the viewport, where a scroll area receives its mouse and help events.
  // sendEvent returns after delivery, so callers can check the hint on the next line.
  QHelpEvent help(QEvent::ToolTip, point, grid.viewport()->mapToGlobal(point));
  QApplication::sendEvent(grid.viewport(), &help);
}

void MoveTo(TVirtualTree& grid, const QPoint& point) {
  // No button is held, so this is plain hovering and not a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(point), QPointF(grid.viewport()->mapToGlobal(point)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &move);
}

// Hidden top-level widgets are listed too, so a second hint window would be counted even while it
// is not showing.
int HintWindowCount() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) count += dynamic_cast<THintWindow*>(widget) ? 1 : 0;
  return count;
}

// Two grids stand side by side with two songs each, and FillUp adds filler rows below them, so
// rows 0 and 1 carry songs while row 5 is filler.
class GridHintTest : public ::testing::Test {
 protected:
  GridHintTest() {
    for (TSongGrid* grid : {&First, &Second}) {
      grid->SetColumns(StandardSongGridColumns());
      grid->resize(500, 218);
      grid->AddSongRows({Song("1", "a"), Song("2", "b")});
      grid->FillUp();
      grid->show();
    }
    QApplication::processEvents();
  }
  // The hint window is shared by all tests in the process. This body runs before First and Second
  // are destroyed, so the hint is hidden while its owner still exists.
  ~GridHintTest() override { THintWindow::Shared().HideHint(); }
  TSongGrid First;
  TSongGrid Second;
};

// In the table below, texts of two, four and five characters expect 13 pixels each, 26, 52 and 65,
// while both texts of eight expect 100 and not 104.
struct THintCase {
  int Column;
  const char* Text;
  int Width;
};

TEST_F(GridHintTest, SongCellsShowTheirHintInTheOwnerDrawnBox) {
  const std::vector<THintCase> cases = {{kPlayColumn, "播放", 26},
                                        {kAddToPlayerColumn, "加入播放器", 65},
                                        {kCollectionColumn, "加入我的音乐收藏", 100},
                                        {kMobileColumn, "手机服务", 52},
                                        {kDownloadSearchColumn, "下载搜索", 52},
                                        {kSingerColumn, "右键查看其他功能", 100}};
  THintWindow& window = THintWindow::Shared();
  for (const THintCase& test : cases) {
    // The hint is not hidden between cases, so each rest must also replace the text and size left
    // by the one before.
    RestAt(First, CellPoint(First, 1, test.Column));
    ASSERT_TRUE(window.isVisible()) << test.Text;
    EXPECT_EQ(window.Owner(), &First);
    EXPECT_EQ(window.Box().Text, QString::fromUtf8(test.Text));
    EXPECT_EQ(window.size(), QSize(test.Width, 15)) << test.Text;
  }
  // The box: a black frame around the info background.
  const QImage picture = window.grab().toImage();
  EXPECT_EQ(QColor(picture.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(picture.pixel(picture.width() - 1, picture.height() - 1)), QColor(Qt::black));
  // This pixel lies one step inside the top right corner, past the frame.
  EXPECT_EQ(QColor(picture.pixel(picture.width() - 2, 1)), SkinColours::HintBack);

  // Filler rows have none.
  RestAt(First, CellPoint(First, 5, kPlayColumn));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(GridHintTest, OneWindowServesEveryGridAndFollowsThePointer) {
  THintWindow& window = THintWindow::Shared();
  RestAt(First, CellPoint(First, 0, kPlayColumn));
  ASSERT_EQ(window.Owner(), &First);
  // Crossing into another cell changes the text at once.
  MoveTo(First, CellPoint(First, 0, kAddToPlayerColumn));
  // MoveTo sends no help event, so the new text has to come from the mouse move alone.
  EXPECT_EQ(window.Box().Text, QString::fromUtf8("加入播放器"));
  EXPECT_TRUE(window.isVisible());

  RestAt(Second, CellPoint(Second, 1, kMobileColumn));
  EXPECT_EQ(&THintWindow::Shared(), &window);
  EXPECT_EQ(window.Owner(), &Second);
  EXPECT_EQ(window.Box().Text, QString::fromUtf8("手机服务"));
  EXPECT_EQ(HintWindowCount(), 1);

  // Leaving the first grid leaves the second one's hint alone; leaving the
  // second hides it, and so do a press and the grid hiding.
  QEvent leave(QEvent::Leave);
  // Second owns the hint by now, so a leave from First must not hide it.
  QApplication::sendEvent(First.viewport(), &leave);
  EXPECT_TRUE(window.isVisible());
  QApplication::sendEvent(Second.viewport(), &leave);
  EXPECT_FALSE(window.isVisible());
  // The leave has hidden the hint, so it is brought back before the press, and again before the
  // grid hides; otherwise those checks would pass without testing anything.
  RestAt(Second, CellPoint(Second, 1, kMobileColumn));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(CellPoint(Second, 1, kMobileColumn)),
                    QPointF(Second.viewport()->mapToGlobal(CellPoint(Second, 1, kMobileColumn))), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Second.viewport(), &press);
  EXPECT_FALSE(window.isVisible());
  RestAt(Second, CellPoint(Second, 1, kMobileColumn));
  Second.hide();
  EXPECT_FALSE(window.isVisible());
}

struct TGaugeCase {
  int Minimum, Maximum, Value, Percent;
};

TEST(SkinGauge, ShowsThePercentageOfItsRange) {
  // The percentage counts from the minimum: 15 in 10 to 20 is 5 of 10, so 50. The largest int as
  // value would overflow if multiplied by 100 in 32 bits, and an empty range, which would divide
  // by zero, reads as 100.
  const std::vector<TGaugeCase> cases = {{0, 100, 0, 0},     {0, 100, 37, 37},
                                         {0, 1000, 250, 25}, {0, 2147483647, 2147483647, 100},
                                         {0, 0, 0, 100},     {10, 20, 15, 50}};
  const TSkinData none;
  TspSkinGauge gauge(nullptr, "gauge", &none);
  for (const TGaugeCase& test : cases) {
    // One gauge serves all cases, so the range goes first: the value then meets its own range and
    // not that of the previous case.
    gauge.setRange(test.Minimum, test.Maximum);
    gauge.setValue(test.Value);
    EXPECT_EQ(gauge.Percent(), test.Percent) << test.Maximum << " " << test.Value;
  }
}

TEST(SkinGauge, DrawsTheSkinsPicturesOrTheDefaultLook) {
  testing_support::TTempAppPath app;
  std::filesystem::create_directories(app.SkinFolder());
  // The ASSERT inside returns from the lambda only, so after a failed save the test carries on and
  // fails again at the colours.
  const auto save = [&](const char* name, QColor colour) {
    QImage image(20, 17, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString((app.SkinFolder() / name).string()), "BMP"));
  };
  save("Gauge.bmp", QColor(10, 200, 30));
  save("gauge_bar.bmp", QColor(200, 20, 20));
  // Read after the two pictures are written and while app points AppPath at the temporary folder.
  const TSkinData skin = TSkinData::FromEdition();
  const TSkinData none;
  for (const TSkinData* data : {&skin, &none}) {
    TspSkinGauge gauge(nullptr, "gauge", data);
    // The percentage text could otherwise cover the pixels sampled below.
    gauge.setTextVisible(false);
    gauge.resize(176, 17);
    gauge.setRange(0, 100);
    gauge.setValue(50);
    const QImage picture = gauge.grab().toImage();
    // At 50 of 100 the boundary is near x = 88 of 176, so x = 20 lies well inside the done part
    // and x = 160 well inside the rest, both at mid-height.
    const QColor done(picture.pixel(20, 8));
    const QColor left(picture.pixel(160, 8));
    if (data == &skin) {
      EXPECT_EQ(done, QColor(200, 20, 20));
      EXPECT_EQ(left, QColor(10, 200, 30));
    } else {
      EXPECT_EQ(left, SkinColours::GaugeTrack);
      // Without a skin the done part has no fixed colour to match here; it just has to stand out
      // from the track.
      EXPECT_NE(done, SkinColours::GaugeTrack);
    }
  }
}

// A tree of three branches of twenty leaves, 18 pixels a row.
class ExpandingTreeBarTest : public ::testing::Test {
 protected:
  // The branches start collapsed, so three rows of 18 pixels take 54 of the 180 available and no
  // bar is needed at first.
  ExpandingTreeBarTest() {
    Tree.setFrameShape(QFrame::NoFrame);
    Tree.SetHeaderVisible(false);
    Tree.resize(160, 180);  // ten rows
    for (int branch = 0; branch < 3; ++branch) {
      TVirtualNode* node = Tree.AddChild(nullptr);
      for (int leaf = 0; leaf < 20; ++leaf) Tree.AddChild(node);
    }
    Bar = AttachSkinScrollBar(&Tree, TSkinBarRule{.ByShownRows = true, .HideWhenUnneeded = true});
    Tree.show();
    QApplication::processEvents();
  }
  TVirtualTree Tree;
  QScrollBar* Bar = nullptr;
};

TEST_F(ExpandingTreeBarTest, BarCountsTheRowsShownAndHidesWhileTheyFit) {
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(SkinScrollBarOf(&Tree), Bar);
  EXPECT_FALSE(Bar->isVisible());
  EXPECT_EQ(Tree.viewport()->width(), 160);

  // Opening one branch shows 3 + 20 = 23 rows, 414 pixels in all, which no longer fit.
  Tree.SetExpanded(Tree.GetFirst(), true);
  QApplication::processEvents();
  ASSERT_TRUE(Bar->isVisible());
  EXPECT_TRUE(Bar->isEnabled());
  // The maximum is the furthest offset, 414 - 180 = 234, at which the last row touches the bottom
  // edge.
  EXPECT_EQ(Bar->maximum(), 23 * 18 - 180);  // the three branches and one's leaves
  EXPECT_EQ(Bar->pageStep(), 180);
  // The bar sits inside the tree's right edge; the rows give up its width.
  EXPECT_EQ(Bar->geometry(), QRect(160 - 14, 0, 14, 180));
  EXPECT_EQ(Tree.viewport()->width(), 160 - 14);

  // The bar moves the tree, one pixel being a whole row; the tree moves the bar.
  Bar->setValue(1);
  EXPECT_EQ(Tree.OffsetY(), 18);
  Bar->setValue(100);
  // A larger step is taken as it is: 100 is not a multiple of 18, and the offset is not rounded to
  // a row.
  EXPECT_EQ(Tree.OffsetY(), 100);
  Tree.SetOffsetY(36);
  EXPECT_EQ(Bar->value(), 36);

  // The tree is still scrolled by 36 when the rows shrink back to 54 pixels; the bar must hide all
  // the same and give its 14 pixels back to the rows.
  Tree.SetExpanded(Tree.GetFirst(), false);
  QApplication::processEvents();
  EXPECT_FALSE(Bar->isVisible());
  EXPECT_EQ(Tree.viewport()->width(), 160);
}

// Unlike the bar of the expanding tree, this one stays visible when the rows fit and is merely
// disabled.
TEST(SkinScrollBarInside, SongGridBarIsEnabledOnlyWhileTheRowsOverflow) {
  TSongGrid grid;
  grid.SetColumns(StandardSongGridColumns());
  grid.setFrameShape(QFrame::NoFrame);
  grid.resize(500, 218);  // ten rows below the header
  grid.AttachInnerScrollBar();
  grid.show();
  grid.AddSongRows({Song("1", "a")});
  grid.FillUp();
  QApplication::processEvents();
  QScrollBar* bar = grid.ScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar, SkinScrollBarOf(&grid));
  EXPECT_TRUE(bar->isVisible());
  // One song plus the filler rows must not count as overflow, even though the filler takes up the
  // rest of the grid.
  EXPECT_FALSE(bar->isEnabled());
  std::vector<TSongInfo> many;
  // Ids run from 2 to 31, so none repeats another or the first song's.
  for (int i = 0; i < 30; ++i) many.push_back(Song(std::to_string(i + 2), "s"));
  grid.Clear();
  grid.AddSongRows(many);
  grid.FillUp();
  QApplication::processEvents();
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_TRUE(bar->isVisible());
  // FillUp ran again, yet the total is exactly the 30 songs: they already overflow the grid, so no
  // filler row is added.
  EXPECT_EQ(grid.TotalCount(), 30);
  // The height comes from the grid itself, since the header takes part of the 218 pixels.
  EXPECT_EQ(bar->maximum(), 30 * kSongGridRowHeight - grid.ClientHeight());
}

}  // namespace
}  // namespace yoxa
