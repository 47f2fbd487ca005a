#include "shell/player/PlayerDisplayModes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "service/PublicUnit.h"
#include "shell/controls/SkinWindow.h"
#include "shell/player/PlayerControls.h"

namespace yoxa {

namespace {

const QScreen* ScreenOf(const QWidget& window) {
  return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

}  // namespace

TPlayerDisplayModes::TPlayerDisplayModes(QWidget& window, const TPlayerControls& controls)
    : Window_(window), Controls_(controls) {}

void TPlayerDisplayModes::SetMode(uint8_t mode) {
  if (mode == Mode_ || AppClosing) return;
  const bool wasVisible = Window_.isVisible();
  const QRect oldFrame = Window_.frameGeometry();
  // The mini player has no frame of its own to measure.
  if (wasVisible && Mode_ != kDisplayMini) FrameMargins_ = oldFrame.size() - Window_.size();
  Window_.hide();
  Apply(mode);
  const QScreen* screen = ScreenOf(Window_);
  if (screen && wasVisible) {
    const QSize frameSize = Window_.size() + (mode == kDisplayMini ? QSize() : FrameMargins_);
    const QPoint target = FrameForNewMode(oldFrame, frameSize, screen->availableGeometry()).topLeft();
    Window_.move(target);
    Window_.show();
    // A new frame (or none) is known only once the window shows again.
    if (const QPoint off = Window_.frameGeometry().topLeft() - target; !off.isNull()) Window_.move(Window_.pos() - off);
    return;
  }
  if (screen) {
    // Not shown yet: the start places it where it was left.
    const QRect frame(Window_.pos(), Window_.size());
    const QRect kept = KeepBottomInWorkArea(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft()) Window_.move(kept.topLeft());
  }
}

void TPlayerDisplayModes::Apply(uint8_t mode) {
  Mode_ = mode;
  const TDisplayModeLayout layout = DisplayModeLayout(mode);
  Controls_.ProgramPanel->setVisible(layout.ProgramPanel);
  Controls_.MainPanel->setVisible(layout.MainPanel);
  Controls_.MiniPanel->setVisible(layout.MiniPanel);
  // The full modes draw the skin's frame (its caption and size grip) inside
  // the mode's size; the mini player is its own bar. No mode has the window
  // manager's frame.
  Controls_.Caption->setVisible(!layout.MiniPanel);
  Controls_.Caption->SetCanMaximize(layout.Sizeable);
  Controls_.Grip->setVisible(layout.Sizeable);
  MakeFramelessWindow(Window_, layout.Sizeable, layout.StaysOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
  Window_.setMinimumSize(0, layout.MinimumHeight);
  Window_.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Window_.resize(layout.ClientSize);
  if (!layout.Sizeable) Window_.setFixedSize(layout.ClientSize);
}

void TPlayerDisplayModes::StopStayingOnTop() {
  if (!(Window_.windowFlags() & Qt::WindowStaysOnTopHint)) return;
  const bool shown = Window_.isVisible();
  const QPoint at = Window_.pos();
  // A change of the window's flags hides it.
  Window_.setWindowFlag(Qt::WindowStaysOnTopHint, false);
  Window_.move(at);
  if (shown) Window_.show();
}

void TPlayerDisplayModes::PlaceOnFirstShow() {
  if (ShownOnce_) return;
  ShownOnce_ = true;
  // A window never placed (no position stored) would open under the main
  // window, which takes the top left of the screen.
  const QScreen* screen = ScreenOf(Window_);
  if (screen && !Placed_ && Window_.pos().isNull()) {
    Window_.move(DefaultPlayerPosition(screen->availableGeometry(), Window_.frameGeometry().size()));
  }
}

void TPlayerDisplayModes::PlaceAt(const QPoint& saved) {
  if (saved.isNull()) return;
  Placed_ = true;
  const QSize size = Window_.size();
  if (const std::optional<QRect> placed = PlaceOnScreens(QRect(saved, size), ScreenWorkAreas())) {
    Window_.move(placed->topLeft());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    Window_.move(DefaultPlayerPosition(screen->availableGeometry(), size));
  }
}

}  // namespace yoxa
