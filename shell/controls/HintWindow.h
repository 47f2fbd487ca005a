#pragma once
// The client's hint window: the small boxes the grids draw over a cell (the
// info-background colour, a black frame, the text at (1, 1), in the size the
// grid gives for that cell). One window serves every grid of the client, so
// a new hint replaces the one shown.
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QAbstractScrollArea;

namespace yoxa {

// A cell's hint: an empty text means none.
struct THintBox {
  QString Text;
  QSize Size{100, 15};
};
// A hint from the grid rules' GBK text and box size.
THintBox GbkHintBox(const std::string& gbk, int width, int height = 15);
// A hint whose box fits its text, one line per line break, in the hint
// window's font (for the hints no rule gives a size).
THintBox FittedHintBox(const QString& text);

class THintWindow : public QWidget {
 public:
  // The one window, made on first use.
  static THintWindow& Shared();

  // Shows the box just below the pointer (kept on the pointer's screen) for
  // the owner; an empty text hides the window instead.
  void ShowHint(QWidget* owner, const QPoint& globalPointer, const THintBox& box);
  // Hides the window when it shows the owner's hint (any hint: null).
  void HideHint(const QWidget* owner = nullptr);

  const THintBox& Box() const { return Box_; }
  // The widget whose hint shows; null while hidden.
  QWidget* Owner() const { return isVisible() ? Owner_ : nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  THintWindow();
  THintBox Box_;
  QWidget* Owner_ = nullptr;
};

// Gives a grid the shared hint window: hintAt(viewport point) says the hint
// of the cell under the point. The hint shows when the pointer rests (where
// the platform would show its tool tip), changes at once when the pointer
// crosses into a cell with another hint, and goes when the pointer leaves the
// grid or a cell without one, a button is pressed, the wheel turns or the
// grid hides.
void AttachGridHint(QAbstractScrollArea* grid, std::function<THintBox(const QPoint& viewportPoint)> hintAt);

}  // namespace yoxa
