#pragma once
// The slanted tab buttons: a row of chevron-shaped buttons that interlock like
// the links of a breadcrumb trail (the main window's breadcrumb bar is one).
// Each button reports a left click with its index; the one under the pointer
// is drawn hot.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPolygon>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yoxa {

class TShapeButtonItem;
class TCustomShapeButtonControl;

using TOnSButtonClick = std::function<void(TShapeButtonItem* sender, int buttonIndex)>;

class TShapeButtonCollection;

class TShapeButtonItem {
 public:
  explicit TShapeButtonItem(TShapeButtonCollection* collection) : Collection_(collection) {}

  // Caption and Hint are GBK.
  const std::string& Caption() const { return Caption_; }
  void SetCaption(const std::string& caption);
  const std::string& Hint() const { return Hint_; }
  void SetHint(const std::string& hint);
  bool AutoSize() const { return AutoSize_; }
  void SetAutoSize(bool autoSize);
  int32_t Width() const { return Width_; }
  void SetWidth(int32_t width);
  TOnSButtonClick OnClick;
  // Whatever the owner attaches (the breadcrumb bar: its navigation step).
  void* Data = nullptr;
  // Copies everything but Data.
  void Assign(const TShapeButtonItem& other);
  int Index() const;

 private:
  void Changed();
  TShapeButtonCollection* Collection_;
  std::string Caption_;
  std::string Hint_;
  bool AutoSize_ = true;
  int32_t Width_ = 50;
};

class TShapeButtonCollection {
 public:
  explicit TShapeButtonCollection(TCustomShapeButtonControl* control) : Control_(control) {}
  TShapeButtonItem* Add();
  int Count() const { return static_cast<int>(Items_.size()); }
  TShapeButtonItem* Items(int index) const { return Items_.at(static_cast<std::size_t>(index)).get(); }
  void Delete(int index);
  void Clear();
  // Replaces the items by copies of the other collection's.
  void Assign(const TShapeButtonCollection& other);
  int IndexOf(const TShapeButtonItem* item) const;
  // Every change of an item or the list rebuilds the control.
  void Changed();

 private:
  TCustomShapeButtonControl* Control_;
  std::vector<std::unique_ptr<TShapeButtonItem>> Items_;
};

// The control's snapshot of one button, rebuilt on every change.
struct TShapeButtonData {
  std::string Caption;
  bool AutoSize = true;
  int32_t Width = 50;
  QRect Rect;  // from the layout
};
using TShapeButtonDataList = std::vector<TShapeButtonData>;

class TCustomShapeButtonControl : public QWidget {
 public:
  static constexpr int kTextMargin = 10;
  static constexpr int kHoverIntervalMs = 60;

  explicit TCustomShapeButtonControl(QWidget* parent = nullptr);
  ~TCustomShapeButtonControl() override;

  TShapeButtonCollection& Buttons() { return Buttons_; }
  void SetButtons(const TShapeButtonCollection& buttons) { Buttons_.Assign(buttons); }
  void SetBackImage(const QImage& image);
  void SetHotImage(const QImage& image);
  const QImage& BackImage() const { return BackImage_; }
  const QImage& HotImage() const { return HotImage_; }
  void SetColor(const QColor& colour);
  const QColor& Color() const { return Color_; }
  // The captions' colour (the font's colour).
  void SetFontColor(const QColor& colour) {
    FontColor_ = colour;
    update();
  }

  // Rebuilds the snapshot from the collection and repaints.
  void RebuildButtons();
  // Places the buttons for the current height (and widens the control to
  // them); done at the start of every paint.
  void LayoutButtons();
  const TShapeButtonDataList& ButtonData() const { return Data_; }
  // The closed outline of a button, in drawing order.
  QPolygon ButtonShape(int index) const;
  // The first button whose shape contains the point; -1 for none.
  int ButtonAt(const QPoint& point) const;

  int SelectedIndex() const { return SelectedIndex_; }
  int HotIndex() const { return HotIndex_; }
  bool HoverTimerRunning() const { return HoverTimer_.isActive(); }
  // Where the pointer is, in global coordinates (the hover timer asks; tests
  // give their own).
  void SetCursorPositionSource(std::function<QPoint()> source) { CursorPosition_ = std::move(source); }
  void HoverTimerTick();

  // Colour blend of two colours at weight a (0..255) of the first.
  static QColor BlendColour(const QColor& first, const QColor& second, int a);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void HoverEnd();
  int TextWidth(const TShapeButtonData& button) const;

  QImage Surface_;
  int SelectedIndex_ = -1;
  TShapeButtonDataList Data_;
  TShapeButtonCollection Buttons_;
  QFont CaptionFont_;
  int HotIndex_ = -1;
  QTimer HoverTimer_;
  QImage BackImage_;
  QImage HotImage_;
  QColor Color_;
  QColor FontColor_{Qt::black};
  std::function<QPoint()> CursorPosition_;
};

class TShapeButtonControl : public TCustomShapeButtonControl {
 public:
  explicit TShapeButtonControl(QWidget* parent = nullptr) : TCustomShapeButtonControl(parent) {}
};

}  // namespace yoxa
