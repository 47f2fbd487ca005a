/*
 * Paints a tab widget's frame and tabs as one picture, while Qt goes on handling pages and
 * selection. The proxy style decides where tab bar, pane and pages go; the tab bar takes its tab
 * size from the control and draws nothing itself. PaintedImage uses both to fill the buffer, frame
 * first and tabs over it, and paintEvent copies the exposed part to the screen. The selected tab's
 * gap in the frame depends on that order.
 */
#include "shell/community/friends/dcPageControl.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTabBar>

namespace yoxa {

namespace {

// The tab bar only lays the tabs out; the control paints them.
class TdcTabBar final : public QTabBar {
 public:
  TdcTabBar(const TdcPageControl& control, QWidget* parent) : QTabBar(parent), Control_(control) {
    setDrawBase(false);
    setExpanding(false);
    setUsesScrollButtons(false);
    // The bar is a child lying over the control, so a filled background would hide the tabs
    // painted beneath it.
    setAutoFillBackground(false);
  }

 protected:
  QSize tabSizeHint(int) const override { return {Control_.TabWidth(), Control_.TabHeight()}; }
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
  void paintEvent(QPaintEvent*) override {}

 private:
  const TdcPageControl& Control_;
};

// The tab bar at the top left, the frame's top line on the tabs' last row,
// the pages 4 pixels inside the frame.
class TdcPageControlStyle final : public QProxyStyle {
 public:
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
    if (frame == nullptr) return QProxyStyle::subElementRect(element, option, widget);
    const QRect all = option->rect;
    const int barHeight = frame->tabBarSize.height();
    // With an 18 pixel bar in a 300 by 200 control the pane is (0, 17, 300, 183) and the pages get
    // (4, 21, 292, 175). The max stops the pane from starting at -1 when the bar has no height.
    const QRect pane(all.left(), all.top() + std::max(0, barHeight - 1), all.width(),
                     std::max(0, all.height() - std::max(0, barHeight - 1)));
    switch (element) {
      case SE_TabWidgetTabBar:
        return {all.left(), all.top(), std::min(all.width(), frame->tabBarSize.width()), barHeight};
      case SE_TabWidgetTabPane:
        return pane;
      case SE_TabWidgetTabContents:
        return pane.adjusted(4, 4, -4, -4);
      default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
  }
};

}  // namespace

void DrawPageTab(QPainter& painter, const QRect& tabRect, const QString& caption, bool firstPage, bool selected,
                 const QFont& font, const QColor& textColour) {
  if (tabRect.width() < 1 || tabRect.height() < 1) return;
  QImage tab(tabRect.size(), QImage::Format_ARGB32_Premultiplied);
  // The white is opaque, so drawing the tab erases the frame line under it; an unselected tab
  // draws a bottom line again, the selected one stays open.
  tab.fill(Qt::white);
  {
    QPainter local(&tab);
    local.setRenderHint(QPainter::Antialiasing, false);
    const int left = firstPage ? 3 : 0;
    const int top = 0;
    const int bottom = tabRect.height() - 1;
    const int right = tabRect.width() - 2;  // the right edge moved in by one
    constexpr int radius = 6;
    local.setPen(kPageControlOutline);
    local.drawLine(left, bottom, left, top + radius);
    local.drawLine(left + radius, top, right - radius, top);
    if (selected) {
      local.drawLine(right, top + radius, right, bottom);
    } else {
      local.drawLine(right, top + radius, right, bottom - 1);
      local.drawLine(right, bottom, left, bottom);
    }
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock: this arc runs
    // from the top to the left side, the next from the right side to the top.
    local.drawArc(QRect(left, top, 13, 13), 90 * 16, 90 * 16);
    local.drawArc(QRect(right - 12, top, 13, 13), 0, 90 * 16);
    local.setFont(font);
    local.setPen(textColour);
    const QRect text(left, top + 2, right - left, tabRect.height());
    local.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, caption);
  }
  painter.drawImage(tabRect.topLeft(), tab);
}

TdcPageControl::TdcPageControl(QWidget* parent)
    : QTabWidget(parent), TextColour_(palette().color(QPalette::ButtonText)) {
  Font_ = QFont(QStringLiteral("Arial"));
  Font_.setPixelSize(14);
  Style_ = std::make_unique<TdcPageControlStyle>();
  // setStyle takes no ownership, so Style_ has to keep the style alive.
  setStyle(Style_.get());
  setTabBar(new TdcTabBar(*this, this));
  setDocumentMode(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TdcPageControl::~TdcPageControl() = default;

void TdcPageControl::SetTabFont(const QFont& font, const QColor& colour) {
  Font_ = font;
  TextColour_ = colour;
  tabBar()->setFont(font);
  update();
}

void TdcPageControl::SetTabSize(int width, int height) {
  TabWidth_ = width;
  TabHeight_ = height;
  // The tab bar asks the sizes again.
  tabBar()->setIconSize(tabBar()->iconSize());
  tabBar()->updateGeometry();
  // Sent rather than posted, so the control handles the request before this returns, not in a
  // later pass of the event loop.
  QEvent relayout(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(this, &relayout);
  update();
}

QImage TdcPageControl::PaintedImage() {
  if (width() < 1 || height() < 1) return {};
  if (Buffer_.size() != size()) Buffer_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  Buffer_.fill(Qt::white);
  QPainter painter(&Buffer_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The frame around the pages: their area enlarged by 4 pixels each side.
  QStyleOptionTabWidgetFrame option;
  initStyleOption(&option);
  const QRect pane = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
  painter.setPen(kPageControlOutline);
  painter.setBrush(Qt::white);
  // A one pixel outline reaches one past the rectangle's width and height, so both shrink by 1 to
  // keep it inside the pane.
  painter.drawRoundedRect(pane.adjusted(0, 0, -1, -1), 7, 7);
  const QTabBar* bar = tabBar();
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i)) continue;
    // tabRect is in the bar's coordinates; adding the bar's position gives the control's, which
    // the buffer uses.
    const QRect rect = bar->tabRect(i).translated(bar->pos());
    DrawPageTab(painter, rect, tabText(i), i == 0, i == currentIndex(), Font_, TextColour_);
  }
  return Buffer_;
}

void TdcPageControl::paintEvent(QPaintEvent* event) {
  const QImage picture = PaintedImage();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawImage(event->rect().topLeft(), picture, event->rect());
}

}  // namespace yoxa
