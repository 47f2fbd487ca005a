#pragma once
// The scrolling label's line kept on the X server: the pictures of its items
// are drawn once into a pixmap of the server, so that a step of the scroll is
// a few copies inside the server, sent without waiting for an answer. Painted
// through the toolkit, each step sends a picture of the whole label through
// shared memory and waits on a round trip before the next one may be drawn,
// which wakes the client three or four times a step; a minimised client
// whose mini player still scrolls pays that ten times a second.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QWindow;
struct xcb_connection_t;

namespace yoxa {

// What the pictures of a line's items depend on: when any of it changes,
// they are drawn again.
struct TScrollLineLook {
  std::vector<QString> Texts;
  std::vector<QSize> Cells;  // each item's box, in the label's units
  QFont Font;
  QColor Pen;
  QColor Background;
  int Scale = 1;  // device pixels to one of the label's units
  bool operator==(const TScrollLineLook&) const = default;
};

// Where an item's picture shows in one step, in the label's units.
struct TScrollLineBox {
  int Item = 0;
  QRect Box;
};

class TServerScrollLine {
 public:
  // Draws an item's picture into cell, on a painter whose cell is filled with
  // the look's background.
  using TPaintItem = std::function<void(QPainter& painter, int item, const QRect& cell)>;

  // Null where the window does not live on an X server (offscreen, Wayland).
  static std::unique_ptr<TServerScrollLine> For(QWindow& window);
  TServerScrollLine(const TServerScrollLine&) = delete;
  TServerScrollLine& operator=(const TServerScrollLine&) = delete;
  ~TServerScrollLine();

  // Shows the window's area (size in the label's units) as the look's
  // background with the items' pictures in their boxes. False when it cannot
  // be shown so (a window whose pixels the toolkit's 32-bit pictures do not
  // fit, a translucent background, a picture wider than the server allows):
  // then the caller paints the window.
  bool Show(const TScrollLineLook& look, const TPaintItem& paintItem, const std::vector<TScrollLineBox>& boxes,
            QSize size);

 private:
  TServerScrollLine(QWindow& window, xcb_connection_t* connection);
  // Ready to draw into the window's present native window.
  bool Prepare();
  bool DrawCells(const TScrollLineLook& look, const TPaintItem& paintItem);
  void Release();

  QWindow& Window_;
  xcb_connection_t* Connection_;
  // The native window the server's objects were made for, and whether its
  // pixels take the pictures as they are.
  uint32_t Prepared_ = 0;
  bool Usable_ = false;
  uint32_t Gc_ = 0;
  // The items' pictures side by side, as Look_ drew them.
  uint32_t Cells_ = 0;
  std::vector<int> CellLeft_;
  TScrollLineLook Look_;
  // The step is put together here and copied to the window at once, so that
  // the window never shows the background without its text.
  uint32_t Back_ = 0;
  QSize BackSize_;
  uint32_t BackgroundPixel_ = 0;
};

}  // namespace yoxa
