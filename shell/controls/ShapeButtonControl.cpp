/*
 * Draws a row of interlocking tab shapes and turns mouse input into a hot button and click
 * callbacks. An edit to an item climbs through its collection to the control, which copies the
 * items into a snapshot, measures the captions and places the buttons. Painting and hit testing
 * both build their outlines from that snapshot, so what is drawn and what can be clicked agree.
 * Snapshot and collection share their indexes: a button found under the pointer is looked up in
 * the collection by the same number.
 */
#include "shell/controls/ShapeButtonControl.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

void TShapeButtonItem::SetCaption(const std::string& caption) {
  if (caption != Caption_) {
    Caption_ = caption;
    Changed();
  }
}

void TShapeButtonItem::SetHint(const std::string& hint) {
  if (hint != Hint_) {
    Hint_ = hint;
    Changed();
  }
}

void TShapeButtonItem::SetAutoSize(bool autoSize) {
  if (autoSize != AutoSize_) {
    AutoSize_ = autoSize;
    Changed();
  }
}

// The width takes effect in the layout while AutoSize is off; with it on, the value is stored and
// the caption's measured width is used.
void TShapeButtonItem::SetWidth(int32_t width) {
  if (width != Width_) {
    Width_ = width;
    Changed();
  }
}

// The fields are written directly rather than through the setters, so that copying an item costs
// one rebuild instead of one per field.
void TShapeButtonItem::Assign(const TShapeButtonItem& other) {
  Caption_ = other.Caption_;
  Hint_ = other.Hint_;
  AutoSize_ = other.AutoSize_;
  Width_ = other.Width_;
  OnClick = other.OnClick;
  Changed();
}

int TShapeButtonItem::Index() const { return Collection_ ? Collection_->IndexOf(this) : -1; }

void TShapeButtonItem::Changed() {
  if (Collection_) Collection_->Changed();
}

// Items are held by pointer, so the returned one stays valid while the list grows, until it is
// deleted or the list is cleared or assigned. The rebuild runs before the caller has set a
// caption, so the button first appears at its minimum width.
TShapeButtonItem* TShapeButtonCollection::Add() {
  Items_.push_back(std::make_unique<TShapeButtonItem>(this));
  Changed();
  return Items_.back().get();
}

// The index must lie in 0..Count() - 1, as it is not checked here. The item is destroyed, so
// pointers to it die with the call.
void TShapeButtonCollection::Delete(int index) {
  Items_.erase(Items_.begin() + index);
  Changed();
}

void TShapeButtonCollection::Clear() {
  Items_.clear();
  Changed();
}

void TShapeButtonCollection::Assign(const TShapeButtonCollection& other) {
  // Assigning a list to itself would otherwise clear the source before it is copied.
  if (&other == this) return;
  Items_.clear();
  for (const auto& item : other.Items_) {
    Items_.push_back(std::make_unique<TShapeButtonItem>(this));
    Items_.back()->Assign(*item);
  }
  // Each copied item has already reported its own change; this call is what updates the control
  // when the other list is empty.
  Changed();
}

int TShapeButtonCollection::IndexOf(const TShapeButtonItem* item) const {
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    if (Items_[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

void TShapeButtonCollection::Changed() {
  if (Control_) Control_->RebuildButtons();
}

TCustomShapeButtonControl::TCustomShapeButtonControl(QWidget* parent)
    : QWidget(parent), Buttons_(this), Color_(palette().color(QPalette::Base)) {
  resize(200, 21);
  // Without tracking, moves would arrive only while a mouse button is held, and nothing would turn
  // hot under a passing pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  CaptionFont_ = font();
  HoverTimer_.setInterval(kHoverIntervalMs);
  QObject::connect(&HoverTimer_, &QTimer::timeout, this, [this] { HoverTimerTick(); });
  CursorPosition_ = [] { return QCursor::pos(); };
}

TCustomShapeButtonControl::~TCustomShapeButtonControl() { HoverTimer_.stop(); }

void TCustomShapeButtonControl::SetBackImage(const QImage& image) {
  BackImage_ = image;
  update();
}

void TCustomShapeButtonControl::SetHotImage(const QImage& image) {
  HotImage_ = image;
  update();
}

void TCustomShapeButtonControl::SetColor(const QColor& colour) {
  Color_ = colour;
  update();
}

void TCustomShapeButtonControl::RebuildButtons() {
  Data_.clear();
  for (int i = 0; i < Buttons_.Count(); ++i) {
    const TShapeButtonItem* item = Buttons_.Items(i);
    Data_.push_back(TShapeButtonData{item->Caption(), item->AutoSize(), item->Width(), QRect()});
  }
  LayoutButtons();
  update();
}

// An empty caption measures 0 here; LayoutButtons raises it to the minimum.
int TCustomShapeButtonControl::TextWidth(const TShapeButtonData& button) const {
  if (!button.AutoSize) return button.Width;
  if (button.Caption.empty()) return 0;
  return QFontMetrics(CaptionFont_).horizontalAdvance(GbkToQString(button.Caption));
}

void TCustomShapeButtonControl::LayoutButtons() {
  const int H = height();
  const int h = H / 2;
  int x = 0;
  for (TShapeButtonData& button : Data_) {
    const int textWidth = std::max(TextWidth(button), H);
    // The text gets at least the control's height, then room for the slant and both margins. At
    // height 21, a 40 pixel caption gives 40 + 10 + 20 = 70, and the next button starts at 71; a 5
    // pixel caption counts as 21 and gives 51.
    const int w = textWidth + h + 2 * kTextMargin;
    button.Rect = QRect(x, 0, w, H);  // right edge x + w lies just outside
    x += w + 1;
  }
  // The comparison keeps a paint, which also runs this layout, from resizing again once the width
  // fits. An empty row keeps its width.
  if (!Data_.empty() && width() != x) {
    resize(x, H);
  }
}

// Slanted buttons reach h pixels left of their rectangle, into the space the previous tip leaves
// free. At height 21, with widths of 70, the first tip is at (70, 10) and the second button's
// notch runs (61, 20), (71, 10), (61, 0), one pixel beside it. The notch point must stay last in
// the list and the lower left corner just before it, since paintEvent picks the light edges by
// position. An index outside the snapshot throws.
QPolygon TCustomShapeButtonControl::ButtonShape(int index) const {
  const QRect& r = Data_.at(static_cast<std::size_t>(index)).Rect;
  // Edges as the layout gives them: R and B lie on the last column and row + 1.
  const int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
  const int Bm = B - 1;
  const int h = height() / 2;
  const int count = static_cast<int>(Data_.size());
  QPolygon shape;
  if (count == 1) {
    shape << QPoint(L + 2, T) << QPoint(R - 2, T) << QPoint(R, T + 2) << QPoint(R, Bm - 2) << QPoint(R - 2, Bm)
          << QPoint(L + 2, Bm) << QPoint(L, Bm - 2) << QPoint(L, T + 2);
  } else if (index == 0) {
    shape << QPoint(L + 2, T) << QPoint(R - h, T) << QPoint(R, T + h) << QPoint(R - h, Bm) << QPoint(L + 2, Bm)
          << QPoint(L, Bm - 2) << QPoint(L, T + 2);
  } else if (index < count - 1) {
    shape << QPoint(L - h, T) << QPoint(R - h, T) << QPoint(R, T + h) << QPoint(R - h, Bm) << QPoint(L - h, Bm)
          << QPoint(L, T + h);
  } else {
    shape << QPoint(L - h, T) << QPoint(R - 2, T) << QPoint(R, T + 2) << QPoint(R, Bm - 2) << QPoint(R - 2, Bm)
          << QPoint(L - h, Bm) << QPoint(L, T + h);
  }
  return shape;
}

// Shapes are tested instead of rectangles because these overlap the neighbour's slant: in the
// example of ButtonShape, (65, 2) lies in the first rectangle but belongs to the second button.
int TCustomShapeButtonControl::ButtonAt(const QPoint& point) const {
  for (int i = 0; i < static_cast<int>(Data_.size()); ++i) {
    if (ButtonShape(i).containsPoint(point, Qt::OddEvenFill)) return i;
  }
  return -1;
}

// Weights outside 0..255 are clamped and the result is opaque. White over grey 128 at 150 gives
// 255 * 0.588 + 128 * 0.412, rounded to 203 per channel.
QColor TCustomShapeButtonControl::BlendColour(const QColor& first, const QColor& second, int a) {
  const double weight = std::clamp(a, 0, 255) / 255.0;
  auto mix = [weight](int x, int y) { return static_cast<int>(std::lround(weight * x + (1 - weight) * y)); };
  return QColor(mix(first.red(), second.red()), mix(first.green(), second.green()), mix(first.blue(), second.blue()));
}

void TCustomShapeButtonControl::paintEvent(QPaintEvent*) {
  // The height may have changed since the last rebuild, and both widths and slants depend on it.
  LayoutButtons();
  // Drawn at the screen's own pixels: a surface of the widget's size would be
  // enlarged, blocky, on a scaled screen.
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (QSizeF(size()) * ratio).toSize();
  if (Surface_.size() != pixels || Surface_.devicePixelRatio() != ratio) {
    Surface_ = QImage(pixels, QImage::Format_RGB32);
    Surface_.setDevicePixelRatio(ratio);
  }
  QPainter painter(&Surface_);
  painter.fillRect(rect(), Color_);
  const int H = height();
  const int h = H / 2;
  const QColor grey(128, 128, 128);
  const QColor lightGrey = BlendColour(Qt::white, grey, 150);
  const QColor face = palette().color(QPalette::Button);
  const QColor window = palette().color(QPalette::Base);
  for (int i = 0; i < static_cast<int>(Data_.size()); ++i) {
    const TShapeButtonData& button = Data_[static_cast<std::size_t>(i)];
    const QPolygon shape = ButtonShape(i);
    // Widened to the left by h so that the fill reaches the corners beside the notch; the clip
    // cuts off the rest.
    const QRect fill(button.Rect.left() - h, button.Rect.top(), button.Rect.width() + h, button.Rect.height());
    painter.save();
    QPainterPath clip;
    clip.addPolygon(shape);
    clip.closeSubpath();
    painter.setClipPath(clip);
    if (i == HotIndex_) {
      if (HotImage_.isNull()) {
        painter.fillRect(fill, QColor(182, 189, 210));
      } else {
        painter.drawImage(fill, HotImage_);
      }
    } else if (BackImage_.isNull()) {
      QLinearGradient gradient(0, 0, 0, H);
      gradient.setColorAt(0, window);
      gradient.setColorAt(1, face);
      painter.fillRect(fill, gradient);
    } else {
      painter.drawImage(fill, BackImage_);
    }
    painter.setFont(CaptionFont_);
    painter.setPen(FontColor_);
    // One fixed sample sets the height, so captions sit on the same line whatever letters they
    // hold.
    const int textHeight = QFontMetrics(CaptionFont_).boundingRect(QStringLiteral("AA")).height();
    const int y = (button.Rect.top() + button.Rect.height() - textHeight) / 2;
    painter.drawText(QRect(button.Rect.left() + kTextMargin, y, button.Rect.width(), textHeight + 2),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, GbkToQString(button.Caption));
    // This also lifts the clip, which would otherwise trim the outline drawn along its edge.
    painter.restore();
    // The outline; the notch of every later button is drawn light, so the
    // tip of the button before it stands out.
    painter.setPen(grey);
    const int n = shape.size();
    for (int p = 0; p < n; ++p) {
      const QPoint from = shape[p];
      const QPoint to = shape[(p + 1) % n];
      const bool notchEdge = i > 0 && (p == n - 1 || p == n - 2);
      painter.setPen(notchEdge ? lightGrey : grey);
      painter.drawLine(from, to);
    }
  }
  painter.end();
  QPainter screen(this);
  screen.drawImage(0, 0, Surface_);
}

void TCustomShapeButtonControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) return;
  const int index = ButtonAt(event->position().toPoint());
  if (index < 0) return;
  // With tab focus enabled, a click on the already selected button first claims the focus, and is
  // dropped if the focus is not obtained.
  if ((focusPolicy() & Qt::TabFocus) && index == SelectedIndex_) {
    setFocus(Qt::MouseFocusReason);
    if (!hasFocus()) return;
  }
  // The selection is stored before the callback runs, so a handler reading SelectedIndex() sees
  // the new button. A repeated click on the selected button still reaches OnClick.
  if (index != SelectedIndex_) {
    SelectedIndex_ = index;
    update();
  }
  TShapeButtonItem* item = Buttons_.Items(index);
  if (item->OnClick) GuardEvent([&] { item->OnClick(item, index); });
}

void TCustomShapeButtonControl::mouseMoveEvent(QMouseEvent* event) {
  const int index = ButtonAt(event->position().toPoint());
  if (index < 0) {
    HoverEnd();
  } else if (index != HotIndex_) {
    HotIndex_ = index;
    update();
    if (!HoverTimer_.isActive()) HoverTimer_.start();
  }
}

// Once the pointer has left the control no more moves arrive to clear the hot button, so its
// position is polled while one is hot. Passing from one button to another is left to
// mouseMoveEvent.
void TCustomShapeButtonControl::HoverTimerTick() {
  if (ButtonAt(mapFromGlobal(CursorPosition_())) < 0) HoverEnd();
}

void TCustomShapeButtonControl::HoverEnd() {
  HoverTimer_.stop();
  if (HotIndex_ != -1) {
    HotIndex_ = -1;
    update();
  }
}

void TCustomShapeButtonControl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Automatic widths are measured with this font, so the row has to be laid out again, not just
    // repainted.
    CaptionFont_ = font();
    RebuildButtons();
  }
  QWidget::changeEvent(event);
}

}  // namespace yoxa
