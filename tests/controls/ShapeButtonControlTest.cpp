/*
 * Checks a bar of interlocking arrow-shaped buttons: its widths and outlines, hit testing, clicks,
 * hovering and painting. MakeBar builds the bar, mouse events are sent to it directly, and the
 * results are read from its geometry, its hot and selected index or a grabbed image. Further tests
 * cover errors thrown by a click handler, which must end in a message box, and drawing on a screen
 * scaled by two. That last check needs a fresh process, so one test starts this program again to
 * run another.
 */
#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>

#include <QLabel>
#include "platform/Errors.h"
#include "platform/Process.h"
#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/ShapeButtonControl.h"
#include "shell/controls/SkinControls.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;
using testing_support::WaitUntil;

// sendEvent delivers the move before it returns and leaves the real pointer where it is. A test
// that depends on the pointer's position must supply one through SetCursorPositionSource.
void MoveMouse(QWidget* widget, QPoint point) {
  QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// Width is the width of the text part, not of the whole button. With AutoSize set it gives way to
// the measured caption.
struct TButtonSetup {
  bool AutoSize;
  int Width;
  std::string Caption;
};

// The width of 200 is only a start: adding buttons makes the bar fit them. The height stays and
// decides the slant and the smallest text width.
std::unique_ptr<TShapeButtonControl> MakeBar(int height, const std::vector<TButtonSetup>& buttons) {
  auto bar = std::make_unique<TShapeButtonControl>();
  bar->resize(200, height);
  for (const TButtonSetup& setup : buttons) {
    TShapeButtonItem* item = bar->Buttons().Add();
    item->SetAutoSize(setup.AutoSize);
    item->SetWidth(setup.Width);
    item->SetCaption(setup.Caption);
  }
  return bar;
}

struct TWidthCase {
  const char* Name;
  int BarHeight;
  TButtonSetup Button;
  int ExpectedButtonWidth;
  int ExpectedControlWidth;
};

class ShapeButtonWidthTest : public ::testing::TestWithParam<TWidthCase> {};

// A button is as wide as its text, or the bar's height if that is more, plus half the height
// rounded down for the slant, plus 20 for margins. The control is one pixel wider than its single
// button.
TEST_P(ShapeButtonWidthTest, ButtonWidthIsTextPlusSlantPlusMargins) {
  const TWidthCase& c = GetParam();
  auto bar = MakeBar(c.BarHeight, {c.Button});
  ASSERT_EQ(bar->ButtonData().size(), 1u);
  EXPECT_EQ(bar->ButtonData()[0].Rect.width(), c.ExpectedButtonWidth);
  EXPECT_EQ(bar->width(), c.ExpectedControlWidth);
}

// A text of 30 in height 19 gives 30 + 9 + 20 = 59. A text of 5 is raised to 19, giving 48 and a
// control of 49. In height 21 the slant is 10, so 21 + 10 + 20 = 51 and the control is 52. The
// automatic case ignores its 50, since an empty caption measures 0.
INSTANTIATE_TEST_SUITE_P(Cases, ShapeButtonWidthTest,
                         ::testing::Values(TWidthCase{"Text30In19", 19, {false, 30, "x"}, 59, 60},
                                           TWidthCase{
                                               "NarrowTextWidenedToHeight", 19, {false, 5, "x"}, 19 + 9 + 20, 49},
                                           TWidthCase{"Width10In21GivesText21", 21, {false, 10, "x"}, 21 + 10 + 20, 52},
                                           TWidthCase{"EmptyAutoSizedCaption", 19, {true, 50, ""}, 19 + 9 + 20, 49}),
                         [](const ::testing::TestParamInfo<TWidthCase>& info) { return std::string(info.param.Name); });

TEST(ShapeButtonControl, AutoSizedWidthComesFromTheCaptionFont) {
  auto bar = MakeBar(19, {{true, 50, Gbk("首页推荐栏目")}});
  const int text = QFontMetrics(bar->font()).horizontalAdvance(QStringLiteral("首页推荐栏目"));
  EXPECT_EQ(bar->ButtonData()[0].Rect.width(), std::max(text, 19) + 9 + 20);
}

// The points run clockwise from the top left. The right edge lies at x = 59, the full button width
// and one beyond the last column of its rectangle, which is why the control needs 60 columns.
TEST(ShapeButtonControl, SingleButtonIsAnOctagonWithTwoPixelCorners) {
  auto bar = MakeBar(19, {{false, 30, "x"}});
  const QPolygon expected({QPoint(2, 0), QPoint(57, 0), QPoint(59, 2), QPoint(59, 16), QPoint(57, 18), QPoint(2, 18),
                           QPoint(0, 16), QPoint(0, 2)});
  EXPECT_EQ(bar->ButtonShape(0), expected);
}

// Each button's left side is notched to take the tip of the one before it, so neighbouring
// rectangles overlap while the shapes do not. With a first button 59 wide from x = 0, its tip is
// at 59, the notch at 60 and the middle button's top left corner at 51.
TEST(ShapeButtonControl, MiddleNotchReachesUnderTheFirstTipOnePixelApart) {
  auto bar = MakeBar(19, {{false, 30, "a"}, {false, 30, "b"}, {false, 30, "c"}});
  const QPolygon first = bar->ButtonShape(0);
  const QPolygon middle = bar->ButtonShape(1);
  const QRect firstRect = bar->ButtonData()[0].Rect;
  const QRect middleRect = bar->ButtonData()[1].Rect;
  // The first button's tip at mid-height on its right edge.
  EXPECT_EQ(first[2], QPoint(firstRect.left() + firstRect.width(), 9));
  // The middle button's notch point, one pixel right of that tip.
  EXPECT_EQ(middle[5], QPoint(middleRect.left(), 9));
  EXPECT_EQ(middle[5].x() - first[2].x(), 1);
  // Its top-left corner lies 9 pixels back, inside the first button's rectangle.
  EXPECT_EQ(middle[0], QPoint(middleRect.left() - 9, 0));
  EXPECT_TRUE(firstRect.contains(middle[0]));
  // A point just inside the first button's tip belongs to the first, the one
  // just right of it to the middle button.
  EXPECT_EQ(bar->ButtonAt(QPoint(first[2].x() - 2, 9)), 0);
  EXPECT_EQ(bar->ButtonAt(QPoint(middle[5].x() + 2, 9)), 1);
  // This point lies inside the first button's rectangle as well, so ButtonAt has to go by the
  // outlines and not by the rectangles.
  EXPECT_EQ(bar->ButtonAt(QPoint(middle[0].x() + 2, 1)), 1);
  const QPolygon last = bar->ButtonShape(2);
  // One point fewer than the octagon of a lone button. The final point is the notch, which the
  // colour test below relies on.
  EXPECT_EQ(last.size(), 7);
}

// The right click lands on the other button, so a wrong reaction to it would show both as a second
// entry in clicks and as a changed SelectedIndex.
TEST(ShapeButtonControl, LeftClickSelectsAndReportsTheButtonIndex) {
  auto bar = MakeBar(19, {{false, 30, "a"}, {false, 30, "b"}});
  std::vector<std::pair<TShapeButtonItem*, int>> clicks;
  for (int i = 0; i < 2; ++i) {
    bar->Buttons().Items(i)->OnClick = [&](TShapeButtonItem* sender, int index) { clicks.emplace_back(sender, index); };
  }
  bar->show();
  QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(bar->ButtonData()[1].Rect.center()));
  QTest::mouseClick(bar.get(), Qt::RightButton, {}, QPoint(bar->ButtonData()[0].Rect.center()));
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, bar->Buttons().Items(1));
  EXPECT_EQ(clicks[0].second, 1);
  EXPECT_EQ(bar->SelectedIndex(), 1);
}

// The move event itself must clear the hot button and stop the timer; no tick is waited for. The
// outline starts at (2, 0) and (0, 2), so (0, 0) is inside the control but on no button.
TEST(ShapeButtonControl, MovingToTheEmptySideEndsTheHoverAtOnce) {
  auto bar = MakeBar(19, {{false, 30, "a"}});
  bar->resize(bar->width(), 19);
  bar->show();
  MoveMouse(bar.get(), QPoint(20, 9));
  EXPECT_EQ(bar->HotIndex(), 0);
  EXPECT_TRUE(bar->HoverTimerRunning());
  // Beside the octagon's cut corner: no button.
  MoveMouse(bar.get(), QPoint(0, 0));
  EXPECT_EQ(bar->HotIndex(), -1);
  EXPECT_FALSE(bar->HoverTimerRunning());
}

// When the pointer leaves without a move event, only the timer can notice. The first tick is
// called by hand with the pointer still on the button and must change nothing; the second part
// waits for the running timer to see the new position.
TEST(ShapeButtonControl, LeavingBetweenMovesEndsTheHoverOnTheNextTick) {
  auto bar = MakeBar(19, {{false, 30, "a"}});
  QPoint pointer;
  bar->SetCursorPositionSource([&] { return pointer; });
  bar->show();
  MoveMouse(bar.get(), QPoint(20, 9));
  ASSERT_EQ(bar->HotIndex(), 0);
  pointer = bar->mapToGlobal(QPoint(20, 9));
  bar->HoverTimerTick();
  EXPECT_EQ(bar->HotIndex(), 0);
  pointer = bar->mapToGlobal(QPoint(500, 500));  // left the control, no move event
  EXPECT_TRUE(WaitUntil([&] { return bar->HotIndex() == -1; }));
  EXPECT_FALSE(bar->HoverTimerRunning());
}

TEST(ShapeButtonControl, ClearingKeepsTheWidthAndDrawsOnlyTheBackground) {
  auto bar = MakeBar(19, {{false, 30, "a"}, {false, 30, "b"}});
  bar->SetColor(QColor(231, 232, 234));
  const int width = bar->width();
  bar->Buttons().Clear();
  EXPECT_EQ(bar->width(), width);
  const QImage shot = bar->grab().toImage();
  for (const QPoint& p : {QPoint(1, 1), QPoint(width / 2, 9), QPoint(width - 1, 18)}) {
    EXPECT_EQ(QColor(shot.pixel(p)), QColor(231, 232, 234));
  }
}

TEST(ShapeButtonControl, HotButtonIsDrawnInTheHotColourAndNotchEdgesLight) {
  // 150 parts of white and 105 of grey out of 255 give (255 * 150 + 128 * 105) / 255 = 202.7,
  // rounded to 203. The notch edges below are expected in the same colour.
  EXPECT_EQ(TCustomShapeButtonControl::BlendColour(Qt::white, QColor(128, 128, 128), 150), QColor(203, 203, 203));
  // The captions are empty so that no letter can cover the pixel that is read from the hot button.
  auto bar = MakeBar(19, {{false, 30, ""}, {false, 30, ""}});
  bar->show();
  MoveMouse(bar.get(), QPoint(20, 9));
  ASSERT_EQ(bar->HotIndex(), 0);
  const QImage shot = bar->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(20, 9)), QColor(182, 189, 210));
  const QPolygon last = bar->ButtonShape(1);
  // The notch's two edges meet at (L, T + h); a point one step along the
  // lower edge (a 45-degree line) belongs to it too.
  const QPoint notch = last[last.size() - 1];
  EXPECT_EQ(QColor(shot.pixel(notch)), QColor(203, 203, 203));
  const QPoint onNotch = notch + QPoint(-3, 3);
  EXPECT_EQ(QColor(shot.pixel(onNotch)), QColor(203, 203, 203));
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

// The exception must be caught before it reaches Qt's event handling. The selection has to hold
// even though the handler threw.
TEST(EventGuard, AnOwnersExceptionIsShownInTheMessageBoxNotThrownIntoQt) {
  auto bar = MakeBar(19, {{false, 30, "a"}});
  bar->Buttons().Items(0)->OnClick = [](TShapeButtonItem*, int) { throw EYoxaStatusError("997"); };
  bar->show();
  QString shown;
  // Set up before the click, because the box opens and is closed again within mouseClick: its text
  // is compared straight after that call.
  testing_support::WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    shown = box->MsgLabel->text();
    box->Button1->click();
  });
  QTest::mouseClick(bar.get(), Qt::LeftButton, {}, QPoint(20, 9));
  EXPECT_EQ(shown, QStringLiteral("997"));
  EXPECT_EQ(bar->SelectedIndex(), 0);
}

// The function has to tell the encodings apart: UTF-8 is converted to GBK, while text already in
// GBK comes back unchanged and is not converted twice.
TEST(EventGuard, Utf8MessagesAreShownAsTheirText) {
  EXPECT_EQ(ErrorTextForBox("plain"), "plain");
  EXPECT_EQ(ErrorTextForBox("下载出错！"), testing_support::Gbk("下载出错！"));
  EXPECT_EQ(ErrorTextForBox(testing_support::Gbk("下载出错！")), testing_support::Gbk("下载出错！"));
}

// On a screen scaled by two the breadcrumb is drawn at the screen's pixels:
// a bar drawn at the widget's size and enlarged would repeat every pixel in
// two by two blocks.
TEST(ShapeButtonAtScale, DISABLED_TheBarIsDrawnAtTheScreensPixels) {
  TShapeButtonControl bar;
  bar.resize(300, 22);
  for (const char* caption : {"音乐导航", "热门推荐"}) bar.Buttons().Add()->SetCaption(Gbk(caption));
  bar.show();
  ASSERT_EQ(bar.devicePixelRatioF(), 2.0);
  const QImage drawn = bar.grab().toImage();
  ASSERT_EQ(drawn.size(), bar.size() * 2);
  // Counts the two by two blocks that are not of one colour. An enlarged drawing would give 0, so
  // edges and letters drawn at full resolution are what lifts it above 100.
  int finerThanBlocks = 0;
  for (int y = 0; y + 1 < drawn.height(); y += 2) {
    for (int x = 0; x + 1 < drawn.width(); x += 2) {
      const QRgb corner = drawn.pixel(x, y);
      if (drawn.pixel(x + 1, y) != corner || drawn.pixel(x, y + 1) != corner || drawn.pixel(x + 1, y + 1) != corner) {
        ++finerThanBlocks;
      }
    }
  }
  EXPECT_GT(finerThanBlocks, 100);
}

// The test above, in a copy of this program whose screen is scaled by two.
TEST(ShapeButtonControl, TheBreadcrumbIsSharpOnAScreenScaledByTwo) {
  // Qt reads this variable when the application starts, so setting it cannot change the running
  // process. The copy started below inherits it.
  const test::TScopedEnv scale("QT_SCALE_FACTOR", std::string("2"));
  // The filter names only the other suite, so the copy does not run this test and start further
  // copies. The first option is needed because tests named DISABLED are otherwise skipped, and the
  // exit status is 0 only if the test passed.
  const pid_t copy = StartProcess("/proc/self/exe",
                                  {"--gtest_also_run_disabled_tests", "--gtest_filter=ShapeButtonAtScale.DISABLED_*"});
  EXPECT_EQ(WaitProcess(copy, 60000), 0);
}

}  // namespace
}  // namespace yoxa
