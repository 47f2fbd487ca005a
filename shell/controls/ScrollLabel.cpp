#include "shell/controls/ScrollLabel.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <map>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/ServerScrollLine.h"

namespace yoxa {

namespace {
std::unique_ptr<TScrollLabelItemData> CopyRecord(const TScrollLabelItemData* record) {
  if (record == nullptr) return nullptr;
  auto copy = std::make_unique<TScrollLabelItemData>();
  copy->Text = record->Text;
  copy->Flag = record->Flag;
  copy->Data = record->Data;
  return copy;
}
}  // namespace

TItemDataList::TItemDataList(const TItemDataList& other) : Label(nullptr) { *this = other; }

TItemDataList& TItemDataList::operator=(const TItemDataList& other) {
  if (this == &other) return *this;
  std::vector<TEntry> copy;
  copy.reserve(other.Items_.size());
  for (const TEntry& entry : other.Items_) {
    copy.push_back(TEntry{entry.Text, CopyRecord(entry.Record.get())});
  }
  Items_ = std::move(copy);
  Changed();
  return *this;
}

TItemDataList::~TItemDataList() = default;

int TItemDataList::Add(const std::string& text) { return AddObject(text, nullptr); }

int TItemDataList::AddObject(const std::string& text, std::unique_ptr<TScrollLabelItemData> record) {
  Items_.push_back(TEntry{text, std::move(record)});
  Changed();
  return Count() - 1;
}

void TItemDataList::Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }

void TItemDataList::InsertObject(int index, const std::string& text, std::unique_ptr<TScrollLabelItemData> record) {
  Items_.insert(Items_.begin() + index, TEntry{text, std::move(record)});
  Changed();
}

int TItemDataList::AddItem(const TScrollLabelItemData& record) { return AddObject(record.Text, CopyRecord(&record)); }

void TItemDataList::GetItem(int index, TScrollLabelItemData& record) const {
  const TEntry& entry = Items_.at(static_cast<std::size_t>(index));
  if (!entry.Record) {
    record.HasData = 0;
    return;
  }
  record.HasData = 1;
  record.Text = entry.Record->Text;
  record.Flag = entry.Record->Flag;
  record.Data = entry.Record->Data;
}

void TItemDataList::SetItem(int index, const TScrollLabelItemData& record) {
  TEntry& entry = Items_.at(static_cast<std::size_t>(index));
  if (!entry.Record) entry.Record = std::make_unique<TScrollLabelItemData>();
  entry.Text = record.Text;
  entry.Record->Text = record.Text;
  entry.Record->Flag = record.Flag;
  entry.Record->Data = record.Data;
  if (Label) Label->Redraw();
}

void TItemDataList::Delete(int index) {
  Items_.erase(Items_.begin() + index);
  Changed();
}

void TItemDataList::Clear() {
  Items_.clear();
  Changed();
}

void TItemDataList::Changed() {
  if (Label) Label->UpdateTotalWidth();
}

// The clock of the labels that step at one interval: one timer, running from
// the first label that joins to the last that leaves. Labels that step in the
// same pass of the event loop also have their windows flushed together.
class TScrollClock : public QObject {
 public:
  static TScrollClock* Of(int interval) {
    // Made again for a new application (tests make one after another).
    static std::map<int, QPointer<TScrollClock>> clocks;
    QPointer<TScrollClock>& clock = clocks[interval];
    if (!clock) clock = new TScrollClock(interval, QCoreApplication::instance());
    return clock;
  }
  void Join(TScrollLabel* label) {
    Labels_.push_back(label);
    if (!Timer_.isActive()) Timer_.start();
  }
  void Leave(TScrollLabel* label) {
    Labels_.erase(std::remove(Labels_.begin(), Labels_.end(), label), Labels_.end());
    if (Labels_.empty()) Timer_.stop();
  }

 private:
  TScrollClock(int interval, QObject* owner) : QObject(owner) {
    Timer_.setInterval(interval);
    QObject::connect(&Timer_, &QTimer::timeout, this, [this] { Step(); });
  }
  void Step() {
    // A label's step may stop another one (a repaint that hides a window).
    const std::vector<TScrollLabel*> labels = Labels_;
    for (TScrollLabel* label : labels) {
      if (std::find(Labels_.begin(), Labels_.end(), label) != Labels_.end()) label->Tick();
    }
  }

  QTimer Timer_;
  std::vector<TScrollLabel*> Labels_;
};

// The label's own window: it draws the label and hands the mouse to it. It
// paints as soon as it is asked to: a step of the scroll shows in the pass
// of the clock's tick, where a raster window would wake the client again a
// few milliseconds later for an update request of its own.
class TScrollSurface : public QWindow {
 public:
  explicit TScrollSurface(TScrollLabel* label) : Label_(label), Store_(this) {
    setSurfaceType(QSurface::RasterSurface);
    // The label takes no focus; neither does its window take it from the
    // window that holds the label.
    setFlag(Qt::WindowDoesNotAcceptFocus);
  }
  bool DrawnOnServer() const { return DrawnOnServer_; }
  // Draws the label now, through an update request delivered at once.
  void Repaint() {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
  }

 protected:
  void exposeEvent(QExposeEvent*) override { Paint(); }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      Paint();
      return true;
    }
    if (event->type() == QEvent::Enter) {
      Label_->enterEvent(static_cast<QEnterEvent*>(event));
      return true;
    }
    if (event->type() == QEvent::Leave) {
      Label_->leaveEvent(event);
      return true;
    }
    return QWindow::event(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override { Label_->mouseMoveEvent(event); }
  void mousePressEvent(QMouseEvent* event) override { Label_->mousePressEvent(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { Label_->mouseReleaseEvent(event); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { Label_->mouseDoubleClickEvent(event); }

 private:
  void Paint() {
    // Hidden, minimised or not yet shown: the expose that shows it paints.
    if (!isExposed() || size().isEmpty()) return;
    if (!LookedForServer_) {
      ServerLine_ = TServerScrollLine::For(*this);
      LookedForServer_ = true;
    }
    DrawnOnServer_ = ServerLine_ && Label_->ShowOnServer(*ServerLine_, devicePixelRatio());
    if (DrawnOnServer_) return;
    if (Store_.size() != size()) Store_.resize(size());
    const QRect area(QPoint(0, 0), size());
    Store_.beginPaint(area);
    {
      QPainter painter(Store_.paintDevice());
      Label_->PaintOn(painter);
    }
    Store_.endPaint();
    Store_.flush(area);
  }

  TScrollLabel* Label_;
  QBackingStore Store_;
  // On an X server the steps are copies inside the server; elsewhere, and
  // where the server's line cannot show the label, the backing store paints.
  std::unique_ptr<TServerScrollLine> ServerLine_;
  bool LookedForServer_ = false;
  bool DrawnOnServer_ = false;
};

TScrollLabel::TScrollLabel(QWidget* parent) : QWidget(parent), Items_(std::make_unique<TItemDataList>(this)) {
  Color_ = palette().color(QPalette::Window);
  setMouseTracking(true);
  // The holder owns the window and lies over the whole label.
  Surface_ = new TScrollSurface(this);
  SurfaceHolder_ = QWidget::createWindowContainer(Surface_, this);
  SurfaceHolder_->setFocusPolicy(Qt::NoFocus);
  SurfaceHolder_->setGeometry(rect());
}

TScrollLabel::~TScrollLabel() {
  LeaveClock();
  // Its window hands events to the label: it goes first.
  delete SurfaceHolder_;
}

bool TScrollLabel::DrawnOnServer() const { return Surface_->DrawnOnServer(); }

void TScrollLabel::SetRowSpace(int32_t value) {
  RowSpace_ = value;
  UpdateTotalWidth();
  Redraw();
}

void TScrollLabel::SetItems(const TItemDataList& items) {
  const bool wasActive = Active_;
  LeaveClock();
  TScrollLabel* owner = Items_->Label;
  *Items_ = items;
  Items_->Label = owner;
  UpdateTotalWidth();
  OffsetX_ = 0;
  OffsetY_ = 0;
  if (Items_->Count() > 0) ItemIndex_ = 0;
  Active_ = !wasActive;
  SetActive(wasActive);
  Redraw();
}

void TScrollLabel::SetScollingInterval(int32_t value) {
  if (value != ScollingInterval_) {
    ScollingInterval_ = value;
    // A running label moves to the clock of its new interval.
    if (Clock_) {
      LeaveClock();
      UpdateTimer();
    }
  }
}

void TScrollLabel::SetScrollStyle(TScrollStyle style) {
  if (style == ScrollStyle_) return;
  ScrollStyle_ = style;
  OffsetX_ = 0;
  OffsetY_ = 0;
  if (Items_->Count() > 0) ItemIndex_ = 0;
  Redraw();
}

void TScrollLabel::SetActive(bool active) {
  if (active == Active_) return;
  Active_ = active;
  OffsetX_ = 0;
  UpdateTimer();
}

void TScrollLabel::UpdateTimer() {
  // It moves only where it can be seen: shown, its window neither hidden in
  // the tray nor minimised, and not under the mouse, where it stands still.
  if (Active_ && OnScreen_ && !UnderMouse_) {
    if (!Clock_) {
      Clock_ = TScrollClock::Of(ScollingInterval_);
      Clock_->Join(this);
    }
  } else {
    LeaveClock();
  }
}

void TScrollLabel::LeaveClock() {
  if (Clock_) Clock_->Leave(this);
  Clock_ = nullptr;
}

void TScrollLabel::SetSequential(bool sequential) {
  Sequential_ = sequential;
  Redraw();
}

void TScrollLabel::SetColor(const QColor& colour) {
  Color_ = colour;
  Redraw();
}

void TScrollLabel::SetTransparent(bool transparent) {
  Transparent_ = transparent;
  setAttribute(Qt::WA_TranslucentBackground, transparent);
  SurfaceHolder_->setVisible(!transparent);
  Redraw();
}

void TScrollLabel::ClearItems() {
  ItemIndex_ = 0;
  OffsetX_ = 0;
  OffsetY_ = 0;
  Items_->Clear();
  Redraw();
}

int TScrollLabel::TextWidth(const std::string& text) const {
  return text.empty() ? 0 : fontMetrics().horizontalAdvance(GbkToQString(text));
}

int TScrollLabel::TextHeight(const std::string& text) const {
  return text.empty() ? 0 : fontMetrics().boundingRect(GbkToQString(text)).height();
}

int TScrollLabel::LineHeight() const { return fontMetrics().height(); }

const TScrollLabel::TDrawnText& TScrollLabel::Drawn(int index) const {
  const auto at = static_cast<std::size_t>(index);
  if (DrawnTexts_.size() != static_cast<std::size_t>(Items_->Count())) DrawnTexts_.resize(Items_->Count());
  TDrawnText& drawn = DrawnTexts_[at];
  const std::string& text = Items_->Strings(index);
  if (drawn.Gbk != text) {
    drawn.Gbk = text;
    drawn.Text = GbkToQString(text);
    drawn.Width = TextWidth(text);
    drawn.Static = QStaticText(drawn.Text);
    drawn.Static.setTextFormat(Qt::PlainText);
    drawn.Static.prepare(QTransform(), font());
  }
  return drawn;
}

void TScrollLabel::UpdateTotalWidth() {
  int total = 0;
  for (int i = 0; i < Items_->Count(); ++i) {
    total += Drawn(i).Width + RowSpace_;
  }
  TotalWidth_ = Items_->Count() > 0 ? total - RowSpace_ : 0;
}

void TScrollLabel::NextItem() { ItemIndex_ = ItemIndex_ + 1 >= Items_->Count() ? 0 : ItemIndex_ + 1; }

void TScrollLabel::Tick() {
  const int count = Items_->Count();
  if (count == 0) return;
  if (ItemIndex_ >= count) ItemIndex_ = 0;
  if (ScrollStyle_ == TScrollStyle::ssVertical) {
    OffsetY_ -= ScollingStep_;
    if (-OffsetY_ > LineHeight() + RowSpace_) {
      OffsetY_ = 0;
      NextItem();
    }
  } else if (Sequential_) {
    OffsetX_ -= ScollingStep_;
    if (-OffsetX_ > Drawn(ItemIndex_).Width + RowSpace_) {
      OffsetX_ = 0;
      NextItem();
    }
  } else {
    OffsetX_ -= ScollingStep_;
    if (-OffsetX_ > TotalWidth_) {
      // The line comes in again from the right edge.
      OffsetX_ = width();
    }
  }
  Redraw();
}

void TScrollLabel::Redraw() {
  UpdateHover();
  if (Transparent_) {
    update();
  } else {
    Surface_->Repaint();
  }
}

void TScrollLabel::ForEachItemBox(const std::function<void(int index, const QRect& box)>& visit) const {
  const int count = Items_->Count();
  if (count == 0) return;
  const int lineHeight = LineHeight();
  int index = ItemIndex_ < count ? ItemIndex_ : 0;
  if (ScrollStyle_ == TScrollStyle::ssVertical) {
    for (int top = OffsetY_; top < height(); top += lineHeight + RowSpace_) {
      visit(index, QRect(0, top, width(), lineHeight));
      index = index + 1 >= count ? 0 : index + 1;
    }
    return;
  }
  const int top = (height() - lineHeight) / 2;
  if (Sequential_) {
    for (int left = OffsetX_; left < width();) {
      const int w = Drawn(index).Width;
      visit(index, QRect(left, top, w, lineHeight + 1));
      left += w + RowSpace_;
      index = index + 1 >= count ? 0 : index + 1;
      if (w + RowSpace_ <= 0) break;  // nothing to move on by
    }
    return;
  }
  int left = OffsetX_;
  for (int i = 0; i < count; ++i) {
    const int w = Drawn(i).Width;
    visit(i, QRect(left, top, w, lineHeight + 1));
    left += w + RowSpace_;
  }
}

bool TScrollLabel::IsHover(int index, const QRect& box) const {
  const TScrollLabelItemData* record = Items_->Objects(index);
  // Edges count as inside, as the hover test always did.
  return record != nullptr && record->Flag != 0 && MousePoint_.x() >= box.left() &&
         MousePoint_.x() <= box.left() + box.width() && MousePoint_.y() >= box.top() &&
         MousePoint_.y() <= box.top() + box.height();
}

void TScrollLabel::UpdateHover() {
  int hover = -1;
  ForEachItemBox([&](int index, const QRect& box) {
    if (IsHover(index, box)) hover = index;
  });
  HoverIndex_ = hover;
  // Set only when it changes: each setting goes to the window system, and
  // this runs at every step of the scroll.
  const Qt::CursorShape shape = hover >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor;
  if (cursor().shape() != shape) {
    setCursor(shape);
    Surface_->setCursor(shape);
  }
}

bool TScrollLabel::IsDrawnPlain(int index, bool hover) const {
  return !hover && layoutDirection() != Qt::RightToLeft && !Drawn(index).Text.contains(QChar('\t'));
}

void TScrollLabel::PaintItem(QPainter& painter, int index, const QRect& box, bool hover) const {
  const TDrawnText& drawn = Drawn(index);
  if (IsDrawnPlain(index, hover)) {
    // The common case, laid out once: the same place and clip as below.
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.drawStaticText(box.topLeft(), drawn.Static);
    painter.restore();
    return;
  }
  const int direction = layoutDirection() == Qt::RightToLeft ? Qt::TextForceRightToLeft : 0;
  QFont itemFont = font();
  itemFont.setUnderline(hover);
  painter.save();
  painter.setFont(itemFont);
  painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | direction, drawn.Text);
  painter.restore();
}

void TScrollLabel::PaintOn(QPainter& painter) const {
  if (!Transparent_) painter.fillRect(rect(), Color_);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  ForEachItemBox([&](int index, const QRect& box) { PaintItem(painter, index, box, IsHover(index, box)); });
}

bool TScrollLabel::ShowOnServer(TServerScrollLine& line, qreal devicePixelRatio) const {
  // The server's copies move the pictures by whole device pixels, the same
  // pictures the toolkit draws at each place; so only where every item is
  // drawn the common way (nothing under the mouse, where the label stands
  // still anyway), the items do not overlap and the scale is whole.
  const int scale = qRound(devicePixelRatio);
  if (scale < 1 || !qFuzzyCompare(devicePixelRatio, qreal(scale)) || HoverIndex_ >= 0 || RowSpace_ < 0) return false;
  TScrollLineLook look;
  const int lineHeight = LineHeight();
  for (int i = 0; i < Items_->Count(); ++i) {
    if (!IsDrawnPlain(i, false)) return false;
    look.Texts.push_back(Drawn(i).Text);
    look.Cells.push_back(ScrollStyle_ == TScrollStyle::ssVertical ? QSize(width(), lineHeight)
                                                                  : QSize(Drawn(i).Width, lineHeight + 1));
  }
  look.Font = font();
  look.Pen = palette().color(QPalette::WindowText);
  look.Background = Color_;
  look.Scale = scale;
  std::vector<TScrollLineBox> boxes;
  ForEachItemBox([&](int index, const QRect& box) { boxes.push_back({index, box}); });
  const auto paintItem = [this, &look](QPainter& painter, int index, const QRect& cell) {
    painter.setPen(look.Pen);
    painter.setFont(font());
    PaintItem(painter, index, cell, false);
  };
  return line.Show(look, paintItem, boxes, size());
}

// Draws the label itself where its window does not show it: while it is
// transparent, and in pictures taken of the widget.
void TScrollLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintOn(painter);
}

void TScrollLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SurfaceHolder_->setGeometry(rect());
  Redraw();
}

void TScrollLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    DrawnTexts_.clear();
    UpdateTotalWidth();
  }
}

void TScrollLabel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  OnScreen_ = true;
  UpdateTimer();
}

// Also when its window is minimised: a minimised window's children are told
// so, though they still count as visible.
void TScrollLabel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  OnScreen_ = false;
  UpdateTimer();
}

void TScrollLabel::enterEvent(QEnterEvent* event) {
  // The text stands still under the mouse.
  UnderMouse_ = true;
  UpdateTimer();
  QWidget::enterEvent(event);
}

void TScrollLabel::leaveEvent(QEvent* event) {
  UnderMouse_ = false;
  UpdateTimer();
  MousePoint_ = QPoint(-1, -1);
  Redraw();
  QWidget::leaveEvent(event);
}

void TScrollLabel::mouseMoveEvent(QMouseEvent* event) {
  MousePoint_ = event->position().toPoint();
  Redraw();
}

void TScrollLabel::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) GuardEvent([&] { OnMouseDown(this, event->button(), event->position().toPoint()); });
}

void TScrollLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnItemClick) {
    UpdateHover();
    const int index = HoverIndex_;
    GuardEvent([&] { OnItemClick(this, index); });
  }
}

void TScrollLabel::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnDblClick) GuardEvent([&] { OnDblClick(this); });
}

}  // namespace yoxa
