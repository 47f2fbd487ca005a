#include "shell/controls/TimerWhileShown.h"

#include <QEvent>

namespace yoxa {

namespace {

// Watches the widget for the timer it belongs to, and goes with the timer;
// the toolkit drops a filter that is gone from the widget's filters. A
// minimised window's widgets are told they are hidden, though they still
// count as visible.
class TTimerWhileShown : public QObject {
 public:
  TTimerWhileShown(QTimer& timer, QWidget& shown) : QObject(&timer), Timer_(timer) {
    shown.installEventFilter(this);
    Apply(shown.isVisible() && !shown.window()->isMinimized());
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) Apply(event->type() == QEvent::Show);
    return false;
  }

 private:
  void Apply(bool onScreen) {
    if (!onScreen) {
      Timer_.stop();
    } else if (!Timer_.isActive()) {
      Timer_.start();
    }
  }

  QTimer& Timer_;
};

}  // namespace

void RunTimerWhileShown(QTimer& timer, QWidget& shown) { new TTimerWhileShown(timer, shown); }

}  // namespace yoxa
