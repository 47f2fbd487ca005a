#pragma once
// Ties a timer that animates something of a window (the wait dots of a
// list, a "loading..." line) to that part being on screen: it runs while the
// part is shown and stops while the part, its page or its window is hidden,
// minimised or in the tray, so an idle client wakes for nothing it cannot
// show. The timer keeps its interval; it starts again when the part shows.
#include <QTimer>
#include <QWidget>

namespace yoxa {

// Starts or stops timer now by whether shown is on screen, and from then on
// as shown is shown and hidden. The tie ends with the timer or the widget.
void RunTimerWhileShown(QTimer& timer, QWidget& shown);

}  // namespace yoxa
