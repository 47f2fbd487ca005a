/*
 * Shows a grid cell's hint in one shared tool-tip window. AttachGridHint puts an event filter on a
 * grid and its viewport; a ToolTip event asks the grid's callback for a box and shows it, and
 * later mouse moves ask again only while the window still belongs to that grid. The window
 * remembers in Owner_ the widget it shows for, so one grid can withdraw its hint without hiding
 * another's.
 */
#include "shell/controls/HintWindow.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {
// Below the pointer's arrow, as the platform places its hints.
constexpr int kBelowPointer = 20;
}  // namespace

THintBox GbkHintBox(const std::string& gbk, int width, int height) {
  return THintBox{GbkToQString(gbk), QSize(width, height)};
}

namespace {
// Never freed: it lives as long as the application (a top-level widget may
// not be deleted once QApplication is gone).
QPointer<THintWindow>& SharedWindow() {
  // The QPointer turns null should the window be deleted after all, and Shared then makes a new
  // one.
  static QPointer<THintWindow> window;
  return window;
}
}  // namespace

THintBox FittedHintBox(const QString& text) {
  // The default box has an empty text, which ShowHint takes as a request to hide.
  if (text.isEmpty()) return {};
  // The text stands at (1, 1) inside the frame; a little room at the right.
  const QSize lines = THintWindow::Shared().fontMetrics().size(0, text);
  // Lines measuring 40 x 14 give a box of 46 x 16.
  return THintBox{text, lines + QSize(6, 2)};
}

THintWindow& THintWindow::Shared() {
  QPointer<THintWindow>& window = SharedWindow();
  if (window.isNull()) window = new THintWindow;
  return *window;
}

THintWindow::THintWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("HintWindow"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFont(SkinFont());
}

void THintWindow::ShowHint(QWidget* owner, const QPoint& globalPointer, const THintBox& box) {
  if (box.Text.isEmpty() || box.Size.isEmpty()) {
    HideHint();
    return;
  }
  Box_ = box;
  Owner_ = owner;
  QPoint at = globalPointer + QPoint(0, kBelowPointer);
  if (const QScreen* screen = QGuiApplication::screenAt(globalPointer)) {
    const QRect area = screen->availableGeometry();
    // right() is the last pixel inside the area: where that is 1919, a box 100 wide for a pointer
    // at x 1900 moves back to 1819.
    if (at.x() + box.Size.width() > area.right()) at.setX(area.right() - box.Size.width());
    // At the bottom the box flips above the pointer, since sliding it up would cover the cell
    // pointed at: with bottom 1079, pointer y 1070 and height 15 it goes to 1053.
    if (at.y() + box.Size.height() > area.bottom()) at.setY(globalPointer.y() - box.Size.height() - 2);
    // Done last, so a box wider than the screen keeps its left end, where the text starts, in
    // view.
    at.setX(std::max(at.x(), area.left()));
  }
  setGeometry(QRect(at, box.Size));
  update();
  show();
  raise();
}

void THintWindow::HideHint(const QWidget* owner) {
  if (owner != nullptr && owner != Owner_) return;
  hide();
  // Forgotten at once, so no pointer to a widget that may be deleted later stays behind.
  Owner_ = nullptr;
}

void THintWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), SkinColours::HintBack);
  painter.setPen(Qt::black);
  // A one-pixel pen draws one pixel beyond the rectangle's width and height, hence the -1.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setFont(font());
  painter.setPen(SkinColours::HintText);
  // A line break in the text starts a new line of the box.
  painter.drawText(rect().adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, Box_.Text);
}

namespace {

class TGridHintFilter : public QObject {
 public:
  TGridHintFilter(QAbstractScrollArea* grid, std::function<THintBox(const QPoint&)> hintAt)
      : QObject(grid), Grid_(grid), HintAt_(std::move(hintAt)) {
    grid->viewport()->installEventFilter(this);
    // Without tracking, moves arrive only while a button is held, and the hint could not follow
    // the cells.
    grid->viewport()->setMouseTracking(true);
    grid->installEventFilter(this);
  }
  ~TGridHintFilter() override {
    // A grid going away takes its hint along, but makes no window on the way.
    if (THintWindow* window = SharedWindow().data()) window->HideHint(Grid_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    THintWindow& window = THintWindow::Shared();
    if (watched == Grid_) {
      if (event->type() == QEvent::Hide) window.HideHint(Grid_);
      return false;
    }
    switch (event->type()) {
      case QEvent::ToolTip: {
        const auto* help = static_cast<QHelpEvent*>(event);
        GuardEvent([&] { window.ShowHint(Grid_, help->globalPos(), HintAt_(help->pos())); });
        return true;  // the platform's tool tip stays away
      }
      case QEvent::MouseMove: {
        // Owner() is null while the window is hidden, so a move never opens the first hint; after
        // a press or a cell without a hint the pointer must rest again.
        if (window.Owner() != Grid_) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        GuardEvent([&] {
          const THintBox box = HintAt_(mouse->position().toPoint());
          // Within one cell the box stays where it first appeared instead of trailing the pointer.
          if (box.Text != window.Box().Text || box.Size != window.Box().Size) {
            window.ShowHint(Grid_, mouse->globalPosition().toPoint(), box);
          }
        });
        return false;
      }
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::Hide:
        window.HideHint(Grid_);
        return false;
      default:
        return false;
    }
  }

 private:
  QAbstractScrollArea* Grid_;
  std::function<THintBox(const QPoint&)> HintAt_;
};

}  // namespace

void AttachGridHint(QAbstractScrollArea* grid, std::function<THintBox(const QPoint& viewportPoint)> hintAt) {
  if (grid == nullptr || !hintAt) return;
  // The filter is the grid's child and is deleted with it; a second call for the same grid adds a
  // second filter.
  new TGridHintFilter(grid, std::move(hintAt));
}

}  // namespace yoxa
