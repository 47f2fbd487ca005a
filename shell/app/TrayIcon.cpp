/*
 * Keeps the icon's picture, tip and active flag as plain state and copies them to a
 * QSystemTrayIcon in Apply, which the three setters end with. Where the desktop has no tray that
 * object is not made, so the state still changes but nothing is drawn. Clicks arrive through the
 * activated signal and run inside RunMouseAction, whose count of running actions makes Apply
 * postpone hiding the icon until the outermost one has ended. The animation swaps the icon through
 * SetIcon and needs the owner to call AdvanceFrame; the built-in QTimer runs the owner's handler
 * instead.
 */
#include "shell/app/TrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/QtText.h"
#include "service/SharedUtils.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

std::string CutTrayToolTip(const std::string& gbkText) { return TruncateText(gbkText, kTrayToolTipMaxBytes, true); }

bool SystemTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

TTrayIcon::TTrayIcon(QObject* owner) : QObject(owner), Timer_(std::make_unique<QTimer>()) {
  Timer_->setInterval(1000);
  QObject::connect(Timer_.get(), &QTimer::timeout, this, [this] {
    if (TimerHandler_) GuardEvent(TimerHandler_);
  });
  if (SystemTrayAvailable()) {
    SystemIcon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(SystemIcon_.get(), &QSystemTrayIcon::activated, this,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       switch (reason) {
                         case QSystemTrayIcon::Trigger:
                           RunMouseAction(&TTrayIcon::LeftButtonUp);
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           RunMouseAction(&TTrayIcon::LeftButtonDoubleClick);
                           break;
                         case QSystemTrayIcon::Context:
                           RunMouseAction(&TTrayIcon::RightButtonUp);
                           break;
                         default:
                           break;
                       }
                     });
  }
}

TTrayIcon::~TTrayIcon() {
  if (SystemIcon_) SystemIcon_->hide();
}

void TTrayIcon::SetActive(bool active) {
  Active_ = active;
  Apply();
}

void TTrayIcon::SetIcon(const QIcon& icon) {
  Icon_ = icon;
  Apply();
}

void TTrayIcon::SetToolTip(const std::string& gbkText) {
  ToolTip_ = CutTrayToolTip(gbkText);
  Apply();
}

void TTrayIcon::SetImages(const std::vector<QIcon>* images) {
  // Switching off first puts the saved icon back, so no animation goes on over a list that is
  // gone.
  if (images == nullptr && Animate_) SetAnimate(false);
  Images_ = images;
}

void TTrayIcon::SetAnimate(bool animate) {
  if (animate) {
    // A second switch-on must stop here, or SavedIcon_ would take an animation frame as the icon
    // to restore.
    if (Animate_ || Images_ == nullptr || Images_->empty() || !Active_) return;
    SavedIcon_ = Icon_;
    Frame_ = 0;
    Animate_ = true;
  } else if (Animate_) {
    Animate_ = false;
    SetIcon(SavedIcon_);
  }
}

void TTrayIcon::AdvanceFrame() {
  if (!Animate_ || Images_ == nullptr || Images_->empty()) return;
  Frame_ = Frame_ == 0 ? 1 : 0;
  // Frame_ starts at 0, so the first step shows image 1. With a single image the index is held at
  // 0, and images from the third on are not part of the animation.
  const size_t index = std::min(static_cast<size_t>(Frame_), Images_->size() - 1);
  SetIcon((*Images_)[index]);
}

int TTrayIcon::AnimateInterval() const { return Timer_->interval(); }

void TTrayIcon::SetAnimateInterval(int milliseconds) {
  if (milliseconds > 0) Timer_->setInterval(milliseconds);
}

void TTrayIcon::StartTimer() { Timer_->start(); }
void TTrayIcon::StopTimer() { Timer_->stop(); }
bool TTrayIcon::TimerRunning() const { return Timer_->isActive(); }

void TTrayIcon::LeftButtonUp() {
  if (OnClick) GuardEvent(OnClick);
}

void TTrayIcon::LeftButtonDoubleClick() {
  if (OnDblClick) GuardEvent(OnDblClick);
}

void TTrayIcon::RightButtonUp() {
  // Read before the menu opens: exec returns after the menu has closed, when the pointer may be
  // elsewhere.
  const QPoint at = QCursor::pos();
  if (PopupMenu_ != nullptr) {
    // A failure to show the menu still lets the owner hear of the click.
    GuardEvent([&] { PopupMenu_->exec(at); });
  }
  if (OnRightClick) GuardEvent([&] { OnRightClick(at.x(), at.y()); });
}

bool TTrayIcon::Visible() const { return SystemIcon_ && SystemIcon_->isVisible(); }

// The count is kept by a scope object, so it also falls when the action throws. The popup menu
// runs its own event loop, in which a second action can start; the removal is queued when the
// count is back at 0.
void TTrayIcon::RunMouseAction(void (TTrayIcon::*action)()) {
  struct TActionScope {
    TTrayIcon& Icon;
    explicit TActionScope(TTrayIcon& icon) : Icon(icon) { ++Icon.MouseActions_; }
    ~TActionScope() {
      if (--Icon.MouseActions_ > 0 || !Icon.RemovalWaits_) return;
      // Still inside the icon window's event: the queued step runs only once
      // that event has returned.
      QMetaObject::invokeMethod(
          &Icon, [icon = &Icon] { icon->RemoveIfInactive(); }, Qt::QueuedConnection);
    }
  } scope(*this);
  (this->*action)();
}

void TTrayIcon::RemoveIfInactive() {
  // An action that began meanwhile queues the removal again when it ends.
  if (MouseActions_ > 0) return;
  RemovalWaits_ = false;
  // Active_ is tested again because the icon may have been switched on between the queuing and
  // this call.
  if (!Active_ && SystemIcon_) SystemIcon_->hide();
}

void TTrayIcon::Apply() {
  if (!SystemIcon_) return;
  if (!Active_) {
    // An icon that becomes active again before the action ends simply stays.
    if (MouseActions_ > 0) {
      RemovalWaits_ = true;
    } else {
      SystemIcon_->hide();
    }
    // A picture or tip set while inactive stays stored and reaches the desktop with the next
    // activation.
    return;
  }
  SystemIcon_->setIcon(Icon_);
  SystemIcon_->setToolTip(GbkToQString(ToolTip_));
  SystemIcon_->show();
}

}  // namespace yoxa
