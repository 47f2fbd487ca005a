#pragma once
// The client's virtual trees and grids: a QTreeView over a model whose nodes
// own their records, cells drawn by the owner through a delegate, a header
// that can carry the skin's header picture, check boxes, a background
// picture, sorting, and the notions the pages use (focused node, multiple
// selection, node data, default node height, pixel offsets for the skinned
// scroll bar beside the tree).
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace yoxa {

class TVirtualTree;

struct TVirtualNode {
  TVirtualNode* Parent = nullptr;
  std::vector<std::unique_ptr<TVirtualNode>> Children;
  std::any Data;  // the node's record, owned by the node
  bool HasCheckBox = false;
  Qt::CheckState CheckState = Qt::Unchecked;
  int Index() const;  // position among its siblings

 private:
  friend class TVirtualTreeModel;
  // Where the node last stood among its siblings: checked before use, so a
  // stale value only costs a search. Walking a grid of many rows stays linear.
  mutable int Position_ = -1;
};

// The record of a node as T; null when the node holds another type or none.
template <class T>
T* GetNodeData(TVirtualNode* node) {
  return node ? std::any_cast<T>(&node->Data) : nullptr;
}

class TVirtualTreeModel : public QAbstractItemModel {
 public:
  explicit TVirtualTreeModel(TVirtualTree* tree);
  ~TVirtualTreeModel() override;

  TVirtualNode* Root() const { return Root_.get(); }
  TVirtualNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TVirtualNode* node, int column = 0) const;
  TVirtualNode* AddChild(TVirtualNode* parent, std::any data);
  // Appends many nodes in one step (a fill of 100,000 rows is one insertion).
  void AddChildren(TVirtualNode* parent, std::vector<std::any> records);
  void DeleteNode(TVirtualNode* node);
  void Clear();
  void SetColumnCount(int count);
  void SetHeaderText(int column, const QString& text);
  // Orders every node's children by the tree's compare event.
  void sort(int column, Qt::SortOrder order) override;
  int TotalCount() const { return TotalCount_; }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void SortChildren(TVirtualNode* node, int column, Qt::SortOrder order);
  // Records each child's position from that one on.
  static void NumberChildren(TVirtualNode* parent, std::size_t from);
  TVirtualTree* Tree_;
  std::unique_ptr<TVirtualNode> Root_;
  int Columns_ = 1;
  std::vector<QString> HeaderTexts_;
  int TotalCount_ = 0;
};

// The header of a virtual tree: the skin's header picture stretched over
// each section (GrayLineBitmap in the song grids), bold captions.
class TVirtualTreeHeader : public QHeaderView {
 public:
  explicit TVirtualTreeHeader(QWidget* parent = nullptr);
  void SetPicture(const QImage& picture) {
    Picture_ = picture;
    viewport()->update();
  }
  // Where a section's caption and its sort mark are drawn: the caption is
  // centred in the room the mark leaves, so a narrow column keeps its whole
  // caption beside the mark. The mark's rect is empty where none is drawn.
  QRect CaptionRect(const QRect& section, int logicalIndex) const;
  QRect SortMarkRect(const QRect& section, int logicalIndex) const;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  QImage Picture_;
};

// Where a link drawn in a cell takes the pointer and the click: the cell
// narrowed by Left and Right pixels at its sides, from Top to Bottom pixels
// below the row's top. The band's own borders lie outside it.
struct TLinkBand {
  int Left = 0;
  int Right = 0;
  int Top = 4;
  int Bottom = 20;
  QRect Within(const QRect& cell) const;
  bool Holds(const QRect& cell, const QPoint& point) const;
};

struct TCellPaintInfo {
  TVirtualNode* Node;
  int Column;
  QRect CellRect;
  bool Selected;
  bool Focused;
  int Row;  // visible row number from 0
};

class TVirtualTree : public QTreeView {
 public:
  explicit TVirtualTree(QWidget* parent = nullptr);
  ~TVirtualTree() override;

  TVirtualTreeModel* Model() const { return Model_; }
  // The header the grid shows now: a grid that puts a header of its own in
  // place of the first one (which the view then frees) gets its own back.
  TVirtualTreeHeader* Header() const { return dynamic_cast<TVirtualTreeHeader*>(header()); }

  TVirtualNode* AddChild(TVirtualNode* parent, std::any data = {}) { return Model_->AddChild(parent, std::move(data)); }
  void Clear() { Model_->Clear(); }
  void DeleteNode(TVirtualNode* node) { Model_->DeleteNode(node); }
  int RootNodeCount() const { return static_cast<int>(Model_->Root()->Children.size()); }
  int TotalCount() const { return Model_->TotalCount(); }
  // The node of a visible row; null past the end.
  TVirtualNode* NodeAtRow(int row) const;
  TVirtualNode* GetNodeAt(const QPoint& viewportPoint) const;

  TVirtualNode* FocusedNode() const;
  void SetFocusedNode(TVirtualNode* node);
  bool Selected(TVirtualNode* node) const;
  void SetSelected(TVirtualNode* node, bool selected);
  void SetMultiSelect(bool multiSelect);
  std::vector<TVirtualNode*> SelectedNodes() const;
  TVirtualNode* GetFirstSelected() const;
  void ScrollIntoView(TVirtualNode* node);
  // The node after this one in tree order (children first); null at the end.
  TVirtualNode* GetNext(TVirtualNode* node) const;
  TVirtualNode* GetFirst() const;
  bool Expanded(TVirtualNode* node) const { return isExpanded(Model_->IndexOf(node)); }
  void SetExpanded(TVirtualNode* node, bool expanded) { setExpanded(Model_->IndexOf(node), expanded); }
  // Repaints the node's row (its record changed, e.g. a picture arrived).
  void InvalidateNode(TVirtualNode* node);

  int DefaultNodeHeight() const { return DefaultNodeHeight_; }
  void SetDefaultNodeHeight(int height);
  // Pixel offset of the rows (the skinned scroll bar follows it).
  int OffsetY() const;
  void SetOffsetY(int offset);
  int ClientHeight() const { return viewport()->height(); }
  // Room at the right of the rows and the header, inside the frame (a skinned
  // bar sits there); kept through every layout of the tree.
  void SetRightMargin(int width);
  void SetHeaderVisible(bool visible) { header()->setVisible(visible); }
  void SetGridLines(bool horizontal, bool vertical);
  bool HorizontalGridLines() const { return HorizontalLines_; }
  bool VerticalGridLines() const { return VerticalLines_; }
  void SetSelectionColour(const QColor& colour) {
    SelectionColour_ = colour;
    viewport()->update();
  }
  const QColor& SelectionColour() const { return SelectionColour_; }
  // Drawn under the rows, at the viewport's origin.
  void SetBackground(const QImage& picture);
  const QImage& Background() const { return Background_; }
  void SetCheckBox(TVirtualNode* node, bool hasCheckBox);
  void SetCheckState(TVirtualNode* node, Qt::CheckState state);
  void SortTree(int column, Qt::SortOrder order) { Model_->sort(column, order); }

  // Owner events.
  std::function<QString(TVirtualNode* node, int column)> OnGetText;
  // Draws a cell itself; when unset the text of OnGetText is drawn.
  std::function<void(QPainter& painter, const TCellPaintInfo& cell)> OnDrawCell;
  std::function<int(TVirtualNode* a, TVirtualNode* b, int column)> OnCompareNodes;
  std::function<void(TVirtualNode* node)> OnChecked;
  std::function<void(TVirtualNode* node)> OnFocusChanged;
  std::function<void(int offsetY)> OnScroll;
  // A column's width changed (the user drags its border, or code set it).
  std::function<void(int column)> OnColumnResize;
  // The link cells: the band of the link a cell shows, nullopt for a cell
  // without one. Over a band the pointer is the hand; a press and the
  // release of the same button on the band of one cell is that link's click.
  std::function<std::optional<TLinkBand>(TVirtualNode* node, int column)> OnGetLinkBand;
  std::function<void(TVirtualNode* node, int column, Qt::MouseButton button)> OnLinkClick;
  // The link cell whose band holds the point; invalid over none.
  QModelIndex LinkCellAt(const QPoint& viewportPoint) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void scrollContentsBy(int dx, int dy) override;
  // The view's own layout sets the rows' margins to the header's height
  // alone; the right margin is put back after it.
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TVirtualTreeModel* Model_;
  TVirtualTreeHeader* Header_;
  int DefaultNodeHeight_ = 18;
  bool HorizontalLines_ = false;
  bool VerticalLines_ = false;
  QColor SelectionColour_{64, 122, 206};
  QImage Background_;
  int RightMargin_ = 0;
  // Set while updateGeometries runs: the viewport's resizes it causes come
  // back into it.
  bool LayingOut_ = false;
  // The link cell a button went down on, and that button.
  QPersistentModelIndex PressedLink_;
  Qt::MouseButton PressedLinkButton_ = Qt::NoButton;
  friend class TVirtualTreeDelegate;
};

}  // namespace yoxa
