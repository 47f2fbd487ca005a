#include "shell/controls/TimerWhileShown.h"

#include <QEvent>
#include <QPointer>

namespace yoxa {

namespace {

// Watches the widget for the timer it belongs to. A minimised window's
// widgets are told they are hidden, though they still count as visible.
class TTimerWhileShown : public QObject {
 public:
  TTimerWhileShown(QTimer& timer, QWidget& shown) : QObject(&timer), Timer_(&timer), Shown_(&shown) {
    shown.installEventFilter(this);
    Apply(shown.isVisible() && !shown.window()->isMinimized());
  }
  ~TTimerWhileShown() override {
    if (Shown_) Shown_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == Shown_) {
      if (event->type() == QEvent::Show) Apply(true);
      if (event->type() == QEvent::Hide) Apply(false);
    }
    return false;
  }

 private:
  void Apply(bool onScreen) {
    if (!onScreen) {
      Timer_->stop();
    } else if (!Timer_->isActive()) {
      Timer_->start();
    }
  }

  QTimer* Timer_;
  QPointer<QWidget> Shown_;
};

}  // namespace

void RunTimerWhileShown(QTimer& timer, QWidget& shown) { new TTimerWhileShown(timer, shown); }

}  // namespace yoxa
