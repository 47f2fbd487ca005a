#pragma once
// The player window's three display modes (program, song, the one-line mini
// player): the panels each shows, the window's size, frame and flags in it,
// and where the window goes when the mode changes or it first shows.
#include <QPoint>
#include <QSize>
#include <cstdint>

#include "shell/player/PlayerDisplay.h"

class QWidget;

namespace yoxa {

class TPlayerControls;

class TPlayerDisplayModes final {
 public:
  TPlayerDisplayModes(QWidget& window, const TPlayerControls& controls);

  // None (0xFF) before the first mode is applied.
  uint8_t Mode() const { return Mode_; }
  // Shows the window in that mode: a shown window keeps its bottom right
  // corner inside the work area, a hidden one its bottom inside it. The mode
  // it has changes nothing.
  void SetMode(uint8_t mode);
  // The mode's panels, flags and size, the window left where it is.
  void Apply(uint8_t mode);
  // The mini player no longer keeps above other windows; shown or hidden, it
  // stays where it is.
  void StopStayingOnTop();
  // On the window's first show: a window never placed goes to the bottom right.
  void PlaceOnFirstShow();
  // The place the window was left at, kept wholly on the screen it is on; a
  // place off every screen (a screen gone, a position the desktop never gave)
  // gives the bottom right. A null place leaves it to the first show.
  void PlaceAt(const QPoint& saved);

 private:
  QWidget& Window_;
  const TPlayerControls& Controls_;
  uint8_t Mode_ = 0xFF;
  bool ShownOnce_ = false;
  bool Placed_ = false;
  // The frame's border and title of the full modes, seen while one shows.
  QSize FrameMargins_;
};

}  // namespace yoxa
