#pragma once
// A page control that paints its own tabs and frame in a flat, light style:
// white ground, a rounded frame around the pages, tabs with rounded upper
// corners, the selected one open towards its page. Pages, tab selection and
// switching are the tab widget's own; only the painting and the places of
// tab bar and pages differ. The tabs draw no icons.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QTabWidget>

#include <memory>

class QPainter;
class QStyle;

namespace yoxa {

// Frame and tab outlines.
inline const QColor kPageControlOutline(211, 208, 200);

// One tab into its rectangle on the painter: the first page's tab 3 pixels in
// from its left edge, a tab that is not selected closed by a bottom line.
void DrawPageTab(QPainter& painter, const QRect& tabRect, const QString& caption, bool firstPage, bool selected,
                 const QFont& font, const QColor& textColour);

class TdcPageControl : public QTabWidget {
 public:
  explicit TdcPageControl(QWidget* parent = nullptr);
  ~TdcPageControl() override;

  void SetTabFont(const QFont& font, const QColor& colour);
  void SetTabSize(int width, int height);
  int TabWidth() const { return TabWidth_; }
  int TabHeight() const { return TabHeight_; }
  // The control as it paints itself; a null image while it has no area.
  QImage PaintedImage();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont Font_;
  QColor TextColour_;
  int TabWidth_ = 90;
  int TabHeight_ = 18;
  // The off-screen picture every paint is drawn on first.
  QImage Buffer_;
  std::unique_ptr<QStyle> Style_;
};

}  // namespace yoxa
