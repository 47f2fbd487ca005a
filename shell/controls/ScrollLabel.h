#pragma once
// A label that scrolls a list of text items like a marquee, vertically or
// horizontally, stands still while the mouse is over it, underlines the
// clickable item under the mouse and reports clicks on items by index (the
// main window's news line and now-playing line).
//
// Each step of the scroll redraws only the label: it paints into a small
// window of its own with its own backing store, so that a step never makes
// the top-level window compose itself again (a window holding web views is
// composed whole through the GPU path at every flush of its backing store).
// The labels on screen with one interval step together on one clock, so that
// the client's lines (the news, the now-playing lines) wake it once a step,
// not once each. On an X server a step is a few copies inside the server of
// the items' pictures drawn once, sent without waiting for an answer.
#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QStaticText>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/Params.h"

namespace yoxa {

struct TScrollLabelItemData {
  std::string Text;               // GBK
  uint8_t HasData = 0;            // filled by GetItem: 1 when the item has a record
  uint8_t Flag = 0;               // 1: clickable
  std::vector<TParamValue> Data;  // the owner's values
};

class TScrollLabel;
class TScrollSurface;
class TScrollClock;
class TServerScrollLine;

// The label's items: strings, each with an optional record owned by the list.
class TItemDataList {
 public:
  explicit TItemDataList(TScrollLabel* label = nullptr) : Label(label) {}
  TItemDataList(const TItemDataList& other);
  TItemDataList& operator=(const TItemDataList& other);
  ~TItemDataList();

  TScrollLabel* Label;

  int Count() const { return static_cast<int>(Items_.size()); }
  const std::string& Strings(int index) const { return Items_.at(static_cast<std::size_t>(index)).Text; }
  // The item's record, null when it has none.
  const TScrollLabelItemData* Objects(int index) const {
    return Items_.at(static_cast<std::size_t>(index)).Record.get();
  }

  int Add(const std::string& text);
  int AddObject(const std::string& text, std::unique_ptr<TScrollLabelItemData> record);
  void Insert(int index, const std::string& text);
  void InsertObject(int index, const std::string& text, std::unique_ptr<TScrollLabelItemData> record);
  // A copy of the record's Text, Flag and Data becomes the new item.
  int AddItem(const TScrollLabelItemData& record);
  // Without a record: HasData := 0 and the rest left alone; with one:
  // HasData := 1 and Text, Flag and Data copied out.
  void GetItem(int index, TScrollLabelItemData& record) const;
  // Gives the item a record when it has none and copies the values in; the
  // label's TotalWidth is not recomputed.
  void SetItem(int index, const TScrollLabelItemData& record);
  void Delete(int index);
  void Clear();

 private:
  struct TEntry {
    std::string Text;
    std::unique_ptr<TScrollLabelItemData> Record;
  };
  void Changed();
  std::vector<TEntry> Items_;
};

enum class TScrollStyle { ssVertical, ssHorizontal };

class TScrollLabel : public QWidget {
 public:
  explicit TScrollLabel(QWidget* parent = nullptr);
  ~TScrollLabel() override;

  int32_t RowSpace() const { return RowSpace_; }
  void SetRowSpace(int32_t value);
  TItemDataList& Items() { return *Items_; }
  // Copies the items (texts and records).
  void SetItems(const TItemDataList& items);
  int32_t ScollingStep() const { return ScollingStep_; }
  void SetScollingStep(int32_t value) { ScollingStep_ = value; }
  int32_t ScollingInterval() const { return ScollingInterval_; }
  void SetScollingInterval(int32_t value);
  int32_t StaticInterval() const { return StaticInterval_; }
  void SetStaticInterval(int32_t value) { StaticInterval_ = value; }
  TScrollStyle ScrollStyle() const { return ScrollStyle_; }
  void SetScrollStyle(TScrollStyle style);
  bool Active() const { return Active_; }
  void SetActive(bool active);
  bool Sequential() const { return Sequential_; }
  void SetSequential(bool sequential);
  const QColor& Color() const { return Color_; }
  void SetColor(const QColor& colour);
  bool Transparent() const { return Transparent_; }
  void SetTransparent(bool transparent);
  std::function<void(TScrollLabel* sender, int itemIndex)> OnItemClick;
  std::function<void(TScrollLabel* sender)> OnDblClick;
  std::function<void(TScrollLabel* sender, Qt::MouseButton button, QPoint point)> OnMouseDown;

  void ClearItems();
  // Recomputes the width of all items with their spacing.
  void UpdateTotalWidth();

  int32_t ItemIndex() const { return ItemIndex_; }
  int32_t OffsetX() const { return OffsetX_; }
  int32_t OffsetY() const { return OffsetY_; }
  int32_t HoverIndex() const { return HoverIndex_; }
  int32_t TotalWidth() const { return TotalWidth_; }
  bool TimerRunning() const { return Clock_ != nullptr; }
  // Whether its window was last drawn by copies inside the X server rather
  // than painted through the toolkit.
  bool DrawnOnServer() const;
  // One step of the scroll (the timer's tick), then a repaint.
  void Tick();
  // Finds the item under the mouse again and redraws the text where it
  // shows.
  void Redraw();

  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;
  int LineHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class TScrollSurface;
  // An item's text as drawn, kept while the item and the font stay: a step
  // measures and draws the same texts ten times a second.
  struct TDrawnText {
    std::string Gbk;
    QString Text;
    int Width = 0;
    QStaticText Static;
  };
  const TDrawnText& Drawn(int index) const;
  void NextItem();
  void UpdateTimer();
  // Calls visit with each item's index and box where it is drawn now.
  void ForEachItemBox(const std::function<void(int index, const QRect& box)>& visit) const;
  // Whether the item drawn in box is clickable and under the mouse.
  bool IsHover(int index, const QRect& box) const;
  void UpdateHover();
  // Whether the item is drawn the common way, its text laid out once.
  bool IsDrawnPlain(int index, bool hover) const;
  void PaintItem(QPainter& painter, int index, const QRect& box, bool hover) const;
  void PaintOn(QPainter& painter) const;
  // Shows the label through the X server's copies of its items; false where
  // it must be painted.
  bool ShowOnServer(TServerScrollLine& line, qreal devicePixelRatio) const;
  void LeaveClock();

  int32_t ItemIndex_ = 0;
  int32_t OffsetX_ = 0;
  int32_t OffsetY_ = 0;
  int32_t HoverIndex_ = -1;
  QPoint MousePoint_{-1, -1};
  int32_t TotalWidth_ = 0;
  // The clock the label steps on while it runs, null while it stands still.
  TScrollClock* Clock_ = nullptr;
  mutable std::vector<TDrawnText> DrawnTexts_;
  std::unique_ptr<TItemDataList> Items_;
  int32_t RowSpace_ = 0;
  int32_t ScollingStep_ = 1;
  int32_t ScollingInterval_ = 100;
  int32_t StaticInterval_ = 1000;
  TScrollStyle ScrollStyle_ = TScrollStyle::ssVertical;
  bool Active_ = true;
  bool Sequential_ = true;
  bool Transparent_ = false;
  bool OnScreen_ = false;
  bool UnderMouse_ = false;
  QColor Color_;
  // Where the label shows its text, and its holder; hidden while the label
  // is transparent (a window of its own cannot show what lies under it).
  TScrollSurface* Surface_ = nullptr;
  QWidget* SurfaceHolder_ = nullptr;
};

}  // namespace yoxa
