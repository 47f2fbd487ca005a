#pragma once
// The trees' background picture of the skin in three bands of colour, so a
// page's test sees which part of the picture a tree, the box above it or a
// button column shows where: rows 0-29 red (the top a column keeps as it is),
// rows 30-149 green (stretched to the height) and rows 150-199 blue (the foot,
// which stays at the bottom). Put back when the test ends.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <string>

#include "service/Picture.h"
#include "service/PublicUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa::test {

inline const std::string kTreeBackTop = "#ff0000";
inline const std::string kTreeBackMiddle = "#00ff00";
inline const std::string kTreeBackFoot = "#0000ff";

class TBandedTreeBack {
 public:
  TBandedTreeBack() : Saved_(TreeBackBitmap) {
    QImage back(40, 200, QImage::Format_RGB32);
    QPainter painter(&back);
    painter.fillRect(0, 0, 40, 30, Qt::red);
    painter.fillRect(0, 30, 40, 120, Qt::green);
    painter.fillRect(0, 150, 40, 50, Qt::blue);
    painter.end();
    TreeBackBitmap = NewPicture();
    TreeBackBitmap->Image = back;
  }
  ~TBandedTreeBack() { TreeBackBitmap = Saved_; }
  TBandedTreeBack(const TBandedTreeBack&) = delete;
  TBandedTreeBack& operator=(const TBandedTreeBack&) = delete;

 private:
  TPictureRef Saved_;
};

// The colour the widget shows at that point, as "#rrggbb".
inline std::string ShownColour(QWidget& widget, const QPoint& at) {
  return widget.grab().toImage().pixelColor(at).name().toStdString();
}

// A page's tree and the box above it as a user sees them: the picture's top
// in the box, continued in the tree below it with its foot at the tree's
// bottom, each time the page grows taller.
inline void ExpectTreeBackgroundFollowsThePage(QWidget& page, TVirtualTree& tree, QWidget& headBox) {
  for (const int taller : {40, 120}) {
    SCOPED_TRACE("taller by " + std::to_string(taller));
    page.resize(page.width(), page.height() + taller);
    QApplication::processEvents();
    QWidget& rows = *tree.viewport();
    ASSERT_GT(rows.height(), 200) << "a tree shorter than the picture";
    // Right of the rows' texts, below the rows.
    const int x = rows.width() - 2;
    EXPECT_EQ(ShownColour(headBox, {headBox.width() - 2, 0}), kTreeBackTop);
    EXPECT_EQ(ShownColour(rows, {x, rows.height() - 51}), kTreeBackMiddle);
    EXPECT_EQ(ShownColour(rows, {x, rows.height() - 50}), kTreeBackFoot);
    EXPECT_EQ(ShownColour(rows, {x, rows.height() - 1}), kTreeBackFoot);
  }
}

}  // namespace yoxa::test
