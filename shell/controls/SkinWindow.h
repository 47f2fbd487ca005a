#pragma once
// The parts every skinned top-level window shares: no frame of the window
// manager's (the skin draws the caption), a caption that moves the window
// through the window system, caption buttons and arrows drawn as shapes, so
// they look the same whatever font a locale brings, and a place wholly on the
// screen the window belongs to.
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

namespace yoxa {

// A top-level window without the window manager's frame that keeps its
// task-bar entry and lets the window manager minimise, maximise (when it may)
// and close it; extra flags (staying on top) are added.
void MakeFramelessWindow(QWidget& window, bool canMaximize = true, Qt::WindowFlags extra = {});

// The window manager moves the window as the pointer drags it (on Wayland
// too, where a client cannot place its own windows). A platform without a
// system move (offscreen) leaves the move to the caller: false.
bool StartSystemMove(QWidget& window);

// Maximised to the work area of its screen (the task bar left free), or back
// to its normal size.
void ToggleMaximized(QWidget& window);

// Minimises the window through the window system. Under Wayland the window
// system never tells whether a window is minimised, so the window keeps in
// mind that it was until it is hidden.
void MinimizeWindow(QWidget& window);
// For a window with a title bar that is not the skin's (the window manager's,
// or under Wayland the toolkit's own): what its minimise button does is kept
// in mind as MinimizeWindow keeps it, so ShowAgainIfMinimized gives the
// window back.
void FollowTitleBarMinimize(QWidget& window);
// Gives a minimised window back in the state it had before. xdg-shell has no
// request that gives one back: under Wayland a window that the client
// minimised is mapped anew, which the compositor shows as a new window.
void ShowAgainIfMinimized(QWidget& window);

// Where a window goes whose whole frame was at frame: moved (not shrunk) onto
// the work area it overlaps most, wholly when it fits, its top left kept
// visible when it does not. None when it overlaps no work area at all.
std::optional<QRect> PlaceOnScreens(const QRect& frame, const std::vector<QRect>& workAreas);
// The work areas of the screens now attached.
std::vector<QRect> ScreenWorkAreas();
// Whether the window system tells a client where its windows are. Wayland
// does not: a window's position reads there as 0,0 (or, with the toolkit's
// own title bar, minus its margins), so it is not worth keeping.
bool WindowPositionsKnown();

enum class TButtonGlyph { Minimize, Maximize, Restore, Close, Back, Forward, Down };

// Draws the glyph in pen colour, centred in box and scaled with it.
void DrawButtonGlyph(QPainter& painter, const QRectF& box, TButtonGlyph glyph, const QColor& colour);

// A push button that shows a glyph in place of a caption.
class TGlyphButton final : public QPushButton {
 public:
  TGlyphButton(TButtonGlyph glyph, QWidget* parent);
  TButtonGlyph Glyph() const { return Glyph_; }
  void SetGlyph(TButtonGlyph glyph);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TButtonGlyph Glyph_;
};

// A maximise button shows what a click does: restore a maximised window,
// else maximise it.
void ShowMaximizeState(TGlyphButton& button, bool maximized);

// The skinned caption of a window that draws its own: the title, and
// minimise, maximise (when the window may be resized) and close. Dragging it
// moves the window; a double click maximises or restores one that may be
// maximised.
class TSkinCaption final : public QWidget {
 public:
  static constexpr int kHeight = 22;
  TSkinCaption(QWidget& window, bool canMaximize);
  void SetCanMaximize(bool canMaximize);
  TGlyphButton* MinimizeButton() const { return Minimize_; }
  TGlyphButton* MaximizeButton() const { return Maximize_; }
  TGlyphButton* CloseButton() const { return Close_; }

 protected:
  // Follows the window's state (the maximise button's glyph) and title.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QWidget& Window_;
  TGlyphButton* Minimize_;
  TGlyphButton* Maximize_;
  TGlyphButton* Close_;
};

// The corner by which the window manager sizes a frameless window.
class TSizeGrip final : public QWidget {
 public:
  explicit TSizeGrip(QWidget& window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void KeepInCorner();
  QWidget& Window_;
};

}  // namespace yoxa
