/*
 * Provides the sheet that holds one of the friends page's lists, and draws the status icons for
 * its rows. The sheet stacks a tree, a separate skinned scroll bar beside it and a white waiting
 * panel in one grid, the panel lying over both others. The owner fills List itself, calls
 * ResetScroll to bring the bar in line with it, and covers the list with ShowWaitPanel while
 * SetWaitDots changes the dots.
 */
#include "shell/community/friends/FriendsListSheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>

#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

namespace {

constexpr int kListRowHeight = 18;

// Paints a head and shoulders in the left part of a transparent 32 by 16 image, leaving x 23 to 29
// for the update mark. Grey for offline replaces the gender colour, so it has to be set after it.
QImage StatusIcon(bool female, bool offline, bool pending, bool needsUpdate, bool onlineList) {
  QImage image(32, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor colour = female ? QColor(214, 84, 140) : QColor(46, 110, 196);
  if (offline) colour = QColor(150, 150, 150);
  if (onlineList) colour = colour.lighter(110);
  const int x = 8;
  // Hollow for a request not yet answered.
  if (pending) {
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::white);
  } else {
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
  }
  painter.drawEllipse(QRectF(x + 3, 1.5, 7, 7));
  painter.drawRoundedRect(QRectF(x, 9, 13, 6), 3, 3);
  // An orange mark when the buddy's profile has changed.
  if (needsUpdate) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 140, 20));
    painter.drawEllipse(QRectF(x + 15, 2, 6, 6));
  }
  return image;
}

}  // namespace

// The index is six times needsUpdate plus a base: 0 and 1 are online and offline, 2 and 3 the same
// for female, 4 and 5 pending requests. Index 9 has base 3, so it is female, offline and marked as
// changed. Icons 12 and 13 are the lighter pair for the online list. Code that picks an icon by
// index relies on this order.
TStatusIcons MakeStatusIcons() {
  TStatusIcons icons;
  for (int i = 0; i < 12; ++i) {
    const bool needsUpdate = i >= 6;
    const int base = i % 6;
    const bool pending = base >= 4;
    const bool female = pending ? base == 5 : base >= 2;
    const bool offline = !pending && base % 2 == 1;
    icons[static_cast<size_t>(i)] = StatusIcon(female, offline, pending, needsUpdate, false);
  }
  icons[12] = StatusIcon(false, false, false, false, true);
  icons[13] = StatusIcon(true, false, false, false, true);
  return icons;
}

TFriendsListSheet::TFriendsListSheet(const char* waitTextUtf8, QWidget* parent) : QWidget(parent) {
  List = new TVirtualTree;
  // The tab control's frame is the lists' only one.
  List->setFrameShape(QFrame::NoFrame);
  List->SetHeaderVisible(false);
  // The tree's own bars stay off because the linked ScrollBar beside it does the scrolling.
  List->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  List->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  List->SetDefaultNodeHeight(kListRowHeight);
  List->SetSelectionColour(QColor(203, 223, 247));
  ScrollBar = new TspSkinScrollBar(Qt::Vertical);
  LinkTreeScrollBar(List, ScrollBar);

  WaitHintPanel = new QWidget(this);
  WaitHintPanel->setAutoFillBackground(true);
  QPalette palette = WaitHintPanel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  WaitHintPanel->setPalette(palette);
  auto* waitLayout = new QHBoxLayout(WaitHintPanel);
  waitLayout->addStretch();
  waitLayout->addWidget(new QLabel(QString::fromUtf8(waitTextUtf8), WaitHintPanel));
  DotLabel = new QLabel(QStringLiteral("..."), WaitHintPanel);
  // A fixed width keeps the centred text from shifting as the number of dots changes.
  DotLabel->setFixedWidth(18);
  waitLayout->addWidget(DotLabel);
  waitLayout->addStretch();
  WaitHintPanel->hide();

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(List, 0, 0);
  grid->addWidget(ScrollBar, 0, 1);
  // Shares the list's cell and spans the bar's column too, which is why ShowWaitPanel raises it.
  grid->addWidget(WaitHintPanel, 0, 0, 1, 2);
  ScrollBar->hide();
}

void TFriendsListSheet::ResetScroll() {
  ResetTreeScrollBar(List, ScrollBar);
  // Must follow the reset, since the bar shows only if it is enabled afterwards.
  ScrollBar->setVisible(ScrollBar->isEnabled());
}

void TFriendsListSheet::ShowWaitPanel(bool shown) {
  WaitHintPanel->setVisible(shown);
  if (shown) WaitHintPanel->raise();
}

void TFriendsListSheet::SetWaitDots(const QString& dots) { DotLabel->setText(dots); }

}  // namespace yoxa
