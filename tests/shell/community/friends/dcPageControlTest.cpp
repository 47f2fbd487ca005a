#include "shell/community/friends/dcPageControl.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTabBar>

namespace yoxa {
namespace {

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(dcPageControl, PaintsTabsOpenTowardsTheSelectedPageAndSkipsHiddenOnes) {
  TdcPageControl control;
  control.SetTabSize(90, 18);
  control.addTab(new QLabel, QString::fromUtf8("我的好友"));
  control.addTab(new QLabel, QString::fromUtf8("随机在线用户"));
  control.addTab(new QLabel, QStringLiteral("third"));
  control.resize(300, 200);
  control.show();
  const QRect first = control.tabBar()->tabRect(0).translated(control.tabBar()->pos());
  const QRect second = control.tabBar()->tabRect(1).translated(control.tabBar()->pos());
  ASSERT_EQ(first.size(), QSize(90, 18));
  const QImage painted = control.PaintedImage();
  ASSERT_FALSE(painted.isNull());
  const int bottom = first.bottom();
  // The first tab's left edge stands 3 pixels in; the selected tab has no
  // bottom line, the other one has.
  EXPECT_EQ(At(painted, first.left() + 3, bottom - 2), kPageControlOutline);
  EXPECT_EQ(At(painted, first.left() + 2, bottom - 2), QColor(Qt::white));
  EXPECT_EQ(At(painted, second.left(), bottom - 2), kPageControlOutline);
  EXPECT_EQ(At(painted, first.center().x(), bottom), QColor(Qt::white));
  EXPECT_EQ(At(painted, second.center().x(), bottom), kPageControlOutline);
  EXPECT_EQ(At(painted, second.center().x(), second.top()), kPageControlOutline);
  // The frame runs round the pages, under the tab row.
  EXPECT_EQ(At(painted, 150, control.height() - 1), kPageControlOutline);
  EXPECT_EQ(At(painted, 0, 100), kPageControlOutline);
  EXPECT_EQ(At(painted, 295, 5), QColor(Qt::white));  // right of the tabs

  control.setCurrentIndex(1);
  const QImage switched = control.PaintedImage();
  EXPECT_EQ(At(switched, first.center().x(), bottom), kPageControlOutline);
  EXPECT_EQ(At(switched, second.center().x(), bottom), QColor(Qt::white));

  // A hidden tab leaves no gap: the next one takes its place.
  control.setTabVisible(1, false);
  EXPECT_EQ(control.tabBar()->tabRect(2).left(), control.tabBar()->tabRect(0).right() + 1);
  EXPECT_EQ(control.tabBar()->tabRect(1), QRect());

  // Without an area nothing is painted, and nothing fails.
  control.resize(0, 0);
  EXPECT_TRUE(control.PaintedImage().isNull());
  control.repaint();
}

}  // namespace
}  // namespace yoxa
