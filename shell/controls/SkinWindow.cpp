#include "shell/controls/SkinWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>
#include <algorithm>

#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {

bool UnderWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Under Wayland, a window the client minimised that has not been hidden
// since: the toolkit reports it shown at once, as the compositor says
// nothing, and a compositor without a task bar (weston's desktop shell)
// keeps it out of sight until it is mapped again.
class TMinimizedUnderWayland final : public QObject {
 public:
  explicit TMinimizedUnderWayland(QWidget& window) : QObject(&window) { window.installEventFilter(this); }
  bool Holds() const { return Holds_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A window the client hides is mapped anew when it is shown; a hide the
    // window system tells of is the minimising itself.
    if (event->type() == QEvent::Hide && !event->spontaneous() && Holds_) {
      Holds_ = false;
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool Holds_ = true;
};

// The marks carry no meta-object of their own: the toolkit's search of
// children by type would take any child (a layout) for one.
TMinimizedUnderWayland* MinimizedUnderWayland(QWidget& window) {
  for (QObject* child : window.children()) {
    auto* mark = dynamic_cast<TMinimizedUnderWayland*>(child);
    if (mark != nullptr && mark->Holds()) return mark;
  }
  return nullptr;
}

// A shown window the window system was asked to minimise, under Wayland.
void KeepMinimizedInMind(QWidget& window) {
  if (UnderWayland() && window.isVisible() && MinimizedUnderWayland(window) == nullptr) {
    new TMinimizedUnderWayland(window);
  }
}

// The minimise button of a title bar that is not the skin's (the window
// manager's under X, the toolkit's own under Wayland) changes the window's
// state past the widget: under Wayland the widget never hears of it, but the
// window system's window is asked for the minimised state first.
class TTitleBarMinimizeWatch final : public QObject {
 public:
  explicit TTitleBarMinimizeWatch(QWidget& window) : QObject(&window), Window_(window) {
    window.installEventFilter(this);
    Watch();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window system's window exists once the widget is shown.
    if (watched == &Window_ && event->type() == QEvent::Show) Watch();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Watch() {
    QWindow* handle = Window_.windowHandle();
    if (handle == nullptr || handle == Watched_) return;
    Watched_ = handle;
    QObject::connect(handle, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
      GuardEvent([&] {
        if (state == Qt::WindowMinimized) KeepMinimizedInMind(Window_);
      });
    });
  }

  QWidget& Window_;
  QPointer<QWindow> Watched_;
};

}  // namespace

void MakeFramelessWindow(QWidget& window, bool canMaximize, Qt::WindowFlags extra) {
  // The title and button hints keep the window manager's minimise, maximise
  // and close working (and the task bar's entry) with no frame drawn.
  Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | extra;
  if (canMaximize) flags |= Qt::WindowMaximizeButtonHint;
  window.setWindowFlags(flags);
}

bool StartSystemMove(QWidget& window) {
  QWindow* handle = window.window()->windowHandle();
  return handle != nullptr && handle->startSystemMove();
}

void ToggleMaximized(QWidget& window) {
  if (window.isMaximized()) {
    window.showNormal();
  } else {
    window.showMaximized();
  }
}

void MinimizeWindow(QWidget& window) {
  window.showMinimized();
  KeepMinimizedInMind(window);
}

void FollowTitleBarMinimize(QWidget& window) {
  for (QObject* child : window.children()) {
    if (dynamic_cast<TTitleBarMinimizeWatch*>(child) != nullptr) return;
  }
  new TTitleBarMinimizeWatch(window);
}

void ShowAgainIfMinimized(QWidget& window) {
  if (MinimizedUnderWayland(window) != nullptr) {
    window.hide();
    window.show();
  } else if (window.isMinimized()) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  }
}

std::optional<QRect> PlaceOnScreens(const QRect& frame, const std::vector<QRect>& workAreas) {
  const QRect* best = nullptr;
  long long bestOverlap = 0;
  for (const QRect& area : workAreas) {
    const QRect overlap = area.intersected(frame);
    const long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
    if (size > bestOverlap) {
      bestOverlap = size;
      best = &area;
    }
  }
  if (best == nullptr) return std::nullopt;
  QRect placed = frame;
  // Right and bottom first, so a frame larger than the area keeps its top
  // left (its caption) on the screen.
  if (placed.right() > best->right()) placed.moveRight(best->right());
  if (placed.bottom() > best->bottom()) placed.moveBottom(best->bottom());
  if (placed.left() < best->left()) placed.moveLeft(best->left());
  if (placed.top() < best->top()) placed.moveTop(best->top());
  return placed;
}

std::vector<QRect> ScreenWorkAreas() {
  std::vector<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
  return areas;
}

bool WindowPositionsKnown() { return !UnderWayland(); }

void DrawButtonGlyph(QPainter& painter, const QRectF& box, TButtonGlyph glyph, const QColor& colour) {
  // Drawn in the widget's own units, so the device's pixel ratio makes them
  // sharp at every scale.
  const qreal side = std::max<qreal>(5, std::min(box.width(), box.height()) * 0.5);
  const QRectF square(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  const qreal line = std::max<qreal>(1, side / 7);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, line, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  const auto triangle = [&](QPointF a, QPointF b, QPointF c) {
    QPainterPath path(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    painter.fillPath(path, colour);
  };
  const qreal inset = line / 2;
  const QRectF inner = square.adjusted(inset, inset, -inset, -inset);
  switch (glyph) {
    case TButtonGlyph::Minimize:
      painter.drawLine(QPointF(inner.left(), inner.bottom()), inner.bottomRight());
      break;
    case TButtonGlyph::Maximize:
      painter.drawRect(inner);
      painter.drawLine(QPointF(inner.left(), inner.top() + line), QPointF(inner.right(), inner.top() + line));
      break;
    case TButtonGlyph::Restore: {
      const qreal step = side / 4;
      const QRectF back = inner.adjusted(step, 0, 0, -step);
      const QRectF front = inner.adjusted(0, step, -step, 0);
      painter.drawPolyline(QPolygonF({QPointF(back.left(), front.top()), back.topLeft(), back.topRight(),
                                      back.bottomRight(), QPointF(front.right(), back.bottom())}));
      painter.drawRect(front);
      break;
    }
    case TButtonGlyph::Close:
      painter.drawLine(inner.topLeft(), inner.bottomRight());
      painter.drawLine(inner.topRight(), inner.bottomLeft());
      break;
    case TButtonGlyph::Back:
      triangle(QPointF(square.left(), square.center().y()), square.topRight(), square.bottomRight());
      break;
    case TButtonGlyph::Forward:
      triangle(square.topLeft(), QPointF(square.right(), square.center().y()), square.bottomLeft());
      break;
    case TButtonGlyph::Down: {
      const QRectF flat = square.adjusted(0, side / 5, 0, -side / 5);
      triangle(flat.topLeft(), flat.topRight(), QPointF(flat.center().x(), flat.bottom()));
      break;
    }
  }
  painter.restore();
}

TGlyphButton::TGlyphButton(TButtonGlyph glyph, QWidget* parent) : QPushButton(parent), Glyph_(glyph) {}

void TGlyphButton::SetGlyph(TButtonGlyph glyph) {
  Glyph_ = glyph;
  update();
}

void TGlyphButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  DrawButtonGlyph(painter, QRectF(rect()).adjusted(3, 3, -3, -3), Glyph_, colour);
}

void ShowMaximizeState(TGlyphButton& button, bool maximized) {
  button.SetGlyph(maximized ? TButtonGlyph::Restore : TButtonGlyph::Maximize);
  button.setToolTip(maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
}

TSkinCaption::TSkinCaption(QWidget& window, bool canMaximize) : QWidget(&window), Window_(window) {
  setObjectName(QStringLiteral("SkinCaption"));
  setFixedHeight(kHeight);
  setFont(SkinFont(12, true));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 3, 2);
  row->setSpacing(2);
  row->addStretch(1);
  const auto button = [this, row](TButtonGlyph glyph, const char* name, const char* hint) {
    auto* made = new TGlyphButton(glyph, this);
    made->setObjectName(QString::fromLatin1(name));
    made->setToolTip(QString::fromUtf8(hint));
    made->setFixedSize(18, 16);
    made->setFocusPolicy(Qt::NoFocus);
    made->setFlat(true);
    QPalette colours = made->palette();
    colours.setColor(QPalette::ButtonText, SkinColours::CaptionText);
    made->setPalette(colours);
    row->addWidget(made);
    return made;
  };
  Minimize_ = button(TButtonGlyph::Minimize, "MinimizButton", "最小化");
  Maximize_ = button(TButtonGlyph::Maximize, "MaximizButton", "最大化");
  Close_ = button(TButtonGlyph::Close, "CloseButton", "关闭");
  QObject::connect(Minimize_, &QPushButton::clicked, this, [this] { GuardEvent([this] { MinimizeWindow(Window_); }); });
  QObject::connect(Maximize_, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ToggleMaximized(Window_); }); });
  QObject::connect(Close_, &QPushButton::clicked, this, [this] { Window_.close(); });
  SetCanMaximize(canMaximize);
  Window_.installEventFilter(this);
}

void TSkinCaption::SetCanMaximize(bool canMaximize) { Maximize_->setVisible(canMaximize); }

void TSkinCaption::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawSkinPicture(painter, rect(), QImage(), SkinColours::CaptionTop, SkinColours::CaptionBottom);
  painter.setPen(SkinColours::CaptionText);
  painter.setFont(font());
  painter.drawText(rect().adjusted(6, 0, -70, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                   Window_.windowTitle());
}

void TSkinCaption::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) StartSystemMove(Window_);
}

void TSkinCaption::mouseDoubleClickEvent(QMouseEvent*) {
  if (Maximize_->isVisibleTo(this)) GuardEvent([this] { ToggleMaximized(Window_); });
}

bool TSkinCaption::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Window_) {
    if (event->type() == QEvent::WindowStateChange) {
      ShowMaximizeState(*Maximize_, Window_.isMaximized());
    } else if (event->type() == QEvent::WindowTitleChange) {
      update();
    }
  }
  return QWidget::eventFilter(watched, event);
}

TSizeGrip::TSizeGrip(QWidget& window) : QWidget(&window), Window_(window) {
  setObjectName(QStringLiteral("SizeGrip"));
  setFixedSize(14, 14);
  setCursor(Qt::SizeFDiagCursor);
  Window_.installEventFilter(this);
  KeepInCorner();
}

void TSizeGrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(120, 120, 120), 1));
  for (int step = 4; step <= 12; step += 4) {
    painter.drawLine(QPointF(width() - 1, height() - 1 - step), QPointF(width() - 1 - step, height() - 1));
  }
}

void TSizeGrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (QWindow* handle = Window_.windowHandle()) handle->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
}

bool TSizeGrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &Window_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) KeepInCorner();
  return QWidget::eventFilter(watched, event);
}

void TSizeGrip::KeepInCorner() {
  move(Window_.width() - width(), Window_.height() - height());
  raise();
}

}  // namespace yoxa
