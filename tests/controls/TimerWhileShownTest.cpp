#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "shell/controls/TimerWhileShown.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

// A page's animation timer wakes the client only while what it animates is on
// screen: not on a page in the background, nor in a window minimised or
// hidden in the tray; it runs again, at its own interval, once it shows.
TEST(TimerWhileShown, RunsOnlyWhileWhatItAnimatesIsOnScreen) {
  QWidget window;
  auto* page = new QWidget(&window);
  auto* dots = new QWidget(page);
  QTimer timer;
  timer.setInterval(1000);
  timer.start();
  RunTimerWhileShown(timer, *dots);
  EXPECT_FALSE(timer.isActive()) << "never shown";
  struct TStep {
    const char* What;
    std::function<void()> Do;
    bool Running;
  };
  const std::vector<TStep> steps = {
      {"window shown", [&] { window.show(); }, true},
      {"minimised", [&] { window.setWindowState(Qt::WindowMinimized); }, false},
      {"restored", [&] { window.setWindowState(Qt::WindowNoState); }, true},
      {"hidden in the tray", [&] { window.hide(); }, false},
      {"shown again", [&] { window.show(); }, true},
      {"another page in front", [&] { page->hide(); }, false},
      {"its page back", [&] { page->show(); }, true},
      {"itself hidden", [&] { dots->hide(); }, false},
      {"itself shown", [&] { dots->show(); }, true},
  };
  for (const TStep& step : steps) {
    step.Do();
    EXPECT_EQ(timer.isActive(), step.Running) << step.What;
    EXPECT_EQ(timer.interval(), 1000) << step.What;
  }
}

TEST(TimerWhileShown, StartsAtOnceForWhatIsAlreadyOnScreen) {
  QWidget window;
  window.show();
  QTimer timer;
  RunTimerWhileShown(timer, window);
  EXPECT_TRUE(timer.isActive());
}

// A page may free its timer before the part it animates: the part then
// shows and hides as before, with nothing left watching it.
TEST(TimerWhileShown, TheTieEndsWithTheTimer) {
  QWidget window;
  auto timer = std::make_unique<QTimer>();
  RunTimerWhileShown(*timer, window);
  timer.reset();
  window.show();
  window.hide();
  EXPECT_TRUE(window.isHidden());
}

}  // namespace
}  // namespace yoxa
