/*
 * Keeps a tree of nodes in memory and shows it through Qt's model/view classes. A hidden root owns
 * the top-level nodes, each node owns its children, and a model index carries the node's address,
 * so the model turns one into the other without a lookup. The model announces its structural
 * changes to the view around the change itself. The view forwards text, cell drawing, comparing,
 * focus, column resizing, scrolling and link clicks to optional hooks. Node pointers stay valid
 * through sorting and adding, but not past DeleteNode or Clear.
 */
#include "shell/controls/VirtualTree.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

// Position_ is only a hint: it is believed when the sibling at that place really is this node,
// otherwise the siblings are searched and the hint is renewed. The root has no parent and answers
// 0; a node its parent does not hold answers -1.
int TVirtualNode::Index() const {
  if (Parent == nullptr) return 0;
  const auto& siblings = Parent->Children;
  if (Position_ >= 0 && static_cast<std::size_t>(Position_) < siblings.size() &&
      siblings[static_cast<std::size_t>(Position_)].get() == this) {
    return Position_;
  }
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == this) {
      Position_ = static_cast<int>(i);
      return Position_;
    }
  }
  return -1;
}

namespace {
// Counts the node itself plus everything below it, so a node with two leaf children gives 3.
int CountNodes(const TVirtualNode* node) {
  int count = 1;
  for (const auto& child : node->Children) count += CountNodes(child.get());
  return count;
}
}  // namespace

// Renews the position hints from one row onward. After row 2 of five is erased, the former rows 3
// and 4 get 2 and 3, and the rows before them need no change.
void TVirtualTreeModel::NumberChildren(TVirtualNode* parent, std::size_t from) {
  for (std::size_t i = from; i < parent->Children.size(); ++i) parent->Children[i]->Position_ = static_cast<int>(i);
}

// The tree is the model's QObject parent and so deletes it. The root exists from the start and
// never gets an index of its own.
TVirtualTreeModel::TVirtualTreeModel(TVirtualTree* tree)
    : QAbstractItemModel(tree), Tree_(tree), Root_(std::make_unique<TVirtualNode>()) {}

TVirtualTreeModel::~TVirtualTreeModel() = default;

// An invalid index gives null, not the root. Callers for which an invalid index means the top
// level, such as index() and rowCount(), choose Root_ themselves.
TVirtualNode* TVirtualTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TVirtualNode*>(index.internalPointer()) : nullptr;
}

// Null and the root both become the invalid index, which Qt reads as the top level; a top-level
// node's parent can therefore be passed straight in.
QModelIndex TVirtualTreeModel::IndexOf(const TVirtualNode* node, int column) const {
  if (node == nullptr || node == Root_.get()) return {};
  return createIndex(node->Index(), column, const_cast<TVirtualNode*>(node));
}

// A batch of one. The null parent is resolved here as well as in AddChildren, because the new node
// is read back from that parent's list.
TVirtualNode* TVirtualTreeModel::AddChild(TVirtualNode* parent, std::any data) {
  std::vector<std::any> one;
  one.push_back(std::move(data));
  if (parent == nullptr) parent = Root_.get();
  AddChildren(parent, std::move(one));
  return parent->Children.back().get();
}

// Appends all records under a single insert notice, so the view updates once per batch. With 3
// children present and 2 records, the notice covers rows 3 to 4. An empty batch must return early,
// since its last row would come before its first.
void TVirtualTreeModel::AddChildren(TVirtualNode* parent, std::vector<std::any> records) {
  if (records.empty()) return;
  if (parent == nullptr) parent = Root_.get();
  const int first = static_cast<int>(parent->Children.size());
  beginInsertRows(IndexOf(parent), first, first + static_cast<int>(records.size()) - 1);
  parent->Children.reserve(parent->Children.size() + records.size());
  for (std::any& record : records) {
    auto node = std::make_unique<TVirtualNode>();
    node->Parent = parent;
    node->Data = std::move(record);
    // Taken before the push, when the list's size is exactly the row the node is about to get.
    node->Position_ = static_cast<int>(parent->Children.size());
    parent->Children.push_back(std::move(node));
  }
  TotalCount_ += static_cast<int>(records.size());
  endInsertRows();
}

// Destroys the node with its whole subtree, so pointers to any of them are dead afterwards. The
// root cannot be deleted this way.
void TVirtualTreeModel::DeleteNode(TVirtualNode* node) {
  if (node == nullptr || node == Root_.get()) return;
  TVirtualNode* parent = node->Parent;
  const int row = node->Index();
  beginRemoveRows(IndexOf(parent), row, row);
  // Counted before the erase, while the subtree still exists.
  TotalCount_ -= CountNodes(node);
  parent->Children.erase(parent->Children.begin() + row);
  NumberChildren(parent, static_cast<std::size_t>(row));
  endRemoveRows();
}

// Destroys every node except the root. The reset makes the view drop its indexes, and with them
// the selection and the current row.
void TVirtualTreeModel::Clear() {
  beginResetModel();
  Root_->Children.clear();
  TotalCount_ = 0;
  endResetModel();
}

// Keeps at least one column. This is a full model reset, so selection and focus are lost though
// the nodes stay.
void TVirtualTreeModel::SetColumnCount(int count) {
  beginResetModel();
  Columns_ = std::max(1, count);
  endResetModel();
}

// Texts may be set for columns in any order; skipped ones are filled with empty strings. The
// column count is not changed here.
void TVirtualTreeModel::SetHeaderText(int column, const QString& text) {
  if (column < 0) return;
  if (static_cast<int>(HeaderTexts_.size()) <= column) HeaderTexts_.resize(static_cast<std::size_t>(column) + 1);
  HeaderTexts_[static_cast<std::size_t>(column)] = text;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

// Sorts one level, then each child's own children. It calls OnCompareNodes unchecked, so sort()
// has to make sure the hook is set.
void TVirtualTreeModel::SortChildren(TVirtualNode* node, int column, Qt::SortOrder order) {
  auto less = [&](const std::unique_ptr<TVirtualNode>& a, const std::unique_ptr<TVirtualNode>& b) {
    const int result = Tree_->OnCompareNodes(a.get(), b.get(), column);
    // Descending asks for a result above 0 instead of negating the ascending test: equal rows are
    // then "not less" both ways, as the sort requires, and keep their order in either direction.
    return order == Qt::AscendingOrder ? result < 0 : result > 0;
  };
  // Rows filled in the order asked for (a grid sorted as it is filled) cost
  // one comparison each instead of a whole sort; a stable sort of such rows
  // leaves them where they are anyway.
  if (!std::is_sorted(node->Children.begin(), node->Children.end(), less)) {
    // Only the owning pointers move. The nodes keep their addresses, which sort() relies on to
    // find them again.
    std::stable_sort(node->Children.begin(), node->Children.end(), less);
    NumberChildren(node, 0);
  }
  for (auto& child : node->Children) SortChildren(child.get(), column, order);
}

// Without a comparison hook the order stays as it is. Otherwise the persistent indexes, which
// include the view's selection and current row, are tied to their nodes first and rebuilt
// afterwards: a selected node that moves from row 4 to row 0 stays selected at row 0.
void TVirtualTreeModel::sort(int column, Qt::SortOrder order) {
  if (!Tree_->OnCompareNodes) return;
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<TVirtualNode*> nodes;
  for (const QModelIndex& index : before) nodes.push_back(NodeOf(index));
  SortChildren(Root_.get(), column, order);
  QModelIndexList after;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    after.push_back(IndexOf(nodes[i], before[static_cast<int>(i)].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

// Out-of-range rows and columns give an invalid index, which is how NodeAtRow gets null from an
// empty tree.
QModelIndex TVirtualTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TVirtualNode* node = parent.isValid() ? NodeOf(parent) : Root_.get();
  if (row < 0 || column < 0 || column >= Columns_ || row >= static_cast<int>(node->Children.size())) return {};
  return createIndex(row, column, node->Children[static_cast<std::size_t>(row)].get());
}

// The root is never shown as a parent: top-level nodes answer with the invalid index.
QModelIndex TVirtualTreeModel::parent(const QModelIndex& child) const {
  const TVirtualNode* node = NodeOf(child);
  if (node == nullptr || node->Parent == nullptr || node->Parent == Root_.get()) return {};
  return IndexOf(node->Parent);
}

// By Qt's convention only column 0 has children; the other cells of a row report none.
int TVirtualTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  const TVirtualNode* node = parent.isValid() ? NodeOf(parent) : Root_.get();
  return static_cast<int>(node->Children.size());
}

int TVirtualTreeModel::columnCount(const QModelIndex&) const { return Columns_; }

QVariant TVirtualTreeModel::data(const QModelIndex& index, int role) const {
  TVirtualNode* node = NodeOf(index);
  if (node == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      return Tree_->OnGetText ? Tree_->OnGetText(node, index.column()) : QString();
    case Qt::CheckStateRole:
      // An empty value tells the delegate to draw no check box, so only column 0 of nodes with
      // HasCheckBox shows one.
      if (index.column() == 0 && node->HasCheckBox) return static_cast<int>(node->CheckState);
      return {};
    case Qt::SizeHintRole:
      return QSize(-1, Tree_->DefaultNodeHeight());
    default:
      return {};
  }
}

// Accepts only the check state, and only for nodes that have a check box. A click on the box and
// SetCheckState both end here, so OnChecked runs for either, after the new state is stored and
// even when it equals the old one.
bool TVirtualTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TVirtualNode* node = NodeOf(index);
  if (node == nullptr || role != Qt::CheckStateRole || !node->HasCheckBox) return false;
  node->CheckState = static_cast<Qt::CheckState>(value.toInt());
  emit dataChanged(index, index, {Qt::CheckStateRole});
  if (Tree_->OnChecked) GuardEvent([&] { Tree_->OnChecked(node); });
  return true;
}

Qt::ItemFlags TVirtualTreeModel::flags(const QModelIndex& index) const {
  TVirtualNode* node = NodeOf(index);
  if (node == nullptr) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (node->HasCheckBox && index.column() == 0) result |= Qt::ItemIsUserCheckable;
  return result;
}

// Columns without a text give an empty value; Qt's default would show the section number instead.
QVariant TVirtualTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < static_cast<int>(HeaderTexts_.size())) {
    return HeaderTexts_[static_cast<std::size_t>(section)];
  }
  return {};
}

TVirtualTreeHeader::TVirtualTreeHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // Without this the header would not report clicks on its sections.
  setSectionsClickable(true);
}

namespace {
// The sort mark: 7 pixels wide, 3 from the section's right edge, drawn only in
// sections wide enough to hold it.
constexpr int kSortMarkWidth = 7;
constexpr int kSortMarkRightGap = 3;
constexpr int kSortMarkMinSection = 17;
}  // namespace

// Empty when the section carries no sort mark. For a section spanning pixels 0 to 99 the mark
// starts at 99 - 3 - 7 = 89 and covers 89 to 95, leaving 96 to 98 free before the separator line
// at 99.
QRect TVirtualTreeHeader::SortMarkRect(const QRect& section, int logicalIndex) const {
  if (!isSortIndicatorShown() || sortIndicatorSection() != logicalIndex || section.width() < kSortMarkMinSection) {
    return {};
  }
  const int left = section.right() - kSortMarkRightGap - kSortMarkWidth;
  return {left, section.center().y() - 3, kSortMarkWidth, 7};
}

// The caption gives way to the sort mark: with the mark at 89 the text area ends at 87.
// CaptionRect and SortMarkRect must be given the same section rectangle to stay apart.
QRect TVirtualTreeHeader::CaptionRect(const QRect& section, int logicalIndex) const {
  QRect caption = section.adjusted(0, 1, 0, 0);
  const QRect mark = SortMarkRect(section, logicalIndex);
  if (!mark.isNull()) caption.setRight(mark.left() - 2);
  return caption;
}

void TVirtualTreeHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // Without a picture Qt's own style draws the whole section, including its sort indicator.
  if (Picture_.isNull()) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  // The header paints its sections with one painter, so pen, font and brush are put back at the
  // end.
  painter->save();
  painter->drawImage(rect, Picture_);
  painter->setPen(QColor(192, 192, 192));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  QFont bold = font();
  bold.setBold(true);
  painter->setFont(bold);
  painter->setPen(Qt::black);
  painter->drawText(
      CaptionRect(rect, logicalIndex), Qt::AlignHCenter | Qt::AlignTop,
      model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString());
  if (const QRect mark = SortMarkRect(rect, logicalIndex); !mark.isNull()) {
    // A small triangle: up for ascending, down for descending.
    const qreal x = mark.left();
    const qreal y = mark.center().y();
    // Ascending puts the point 3 pixels above the middle and the base 3 / 1.5 = 2 below it;
    // descending mirrors this.
    const qreal tip = sortIndicatorOrder() == Qt::AscendingOrder ? -3 : 3;
    const QPointF triangle[3] = {QPointF(x, y - tip / 1.5), QPointF(x + kSortMarkWidth, y - tip / 1.5),
                                 QPointF(x + kSortMarkWidth / 2.0, y + tip)};
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(70, 70, 70));
    painter->drawPolygon(triangle, 3);
  }
  painter->restore();
}

// Draws each cell through the tree's OnDrawCell, or its text.
class TVirtualTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TVirtualTreeDelegate(TVirtualTree* tree) : QStyledItemDelegate(tree), Tree_(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TVirtualNode* node = Tree_->Model()->NodeOf(index);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Compared by node and not by index, so every cell of the current row counts as focused, not
    // just the one in the current column.
    const bool focused = Tree_->currentIndex().isValid() && Tree_->Model()->NodeOf(Tree_->currentIndex()) == node;
    if (Tree_->OnDrawCell) {
      painter->save();
      // The selection colour goes under the hook's drawing; a hook that fills the whole cell hides
      // it.
      if (selected) painter->fillRect(option.rect, Tree_->SelectionColour());
      // The last value is the row's place on screen, counted from the viewport's top: with
      // 20-pixel rows a cell at y 40 gets 2, whatever its row in the model.
      Tree_->OnDrawCell(*painter,
                        TCellPaintInfo{node, index.column(), option.rect, selected, focused,
                                       Tree_->visualRect(index).top() / std::max(1, Tree_->DefaultNodeHeight())});
      painter->restore();
    } else {
      QStyleOptionViewItem plain(option);
      initStyleOption(&plain, index);
      plain.palette.setColor(QPalette::Highlight, Tree_->SelectionColour());
      // Keeps the style from drawing a focus rectangle around the current cell.
      plain.state &= ~QStyle::State_HasFocus;
      QStyledItemDelegate::paint(painter, plain, index);
    }
    painter->save();
    // The lines come after the content, on the cell's last pixel row and column, so that neither
    // drawing path paints over them.
    painter->setPen(QColor(224, 224, 224));
    if (Tree_->HorizontalGridLines()) painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (Tree_->VerticalGridLines()) painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(Tree_->DefaultNodeHeight());
    return size;
  }

 private:
  TVirtualTree* Tree_;
};

// The selection model comes into being with setModel, so its signal can be connected only after
// that call. Giving the view another model later would replace the selection model and lose the
// OnFocusChanged connection.
TVirtualTree::TVirtualTree(QWidget* parent) : QTreeView(parent) {
  Model_ = new TVirtualTreeModel(this);
  Header_ = new TVirtualTreeHeader(this);
  Header_->setStretchLastSection(true);
  setHeader(Header_);
  setModel(Model_);
  setItemDelegate(new TVirtualTreeDelegate(this));
  setUniformRowHeights(true);
  setRootIsDecorated(false);
  // OffsetY and SetOffsetY count pixels, which holds only in this mode; per-item scrolling would
  // make them count rows.
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFont(SkinFont());
  // Move events must arrive with no button held, or mouseMoveEvent could not show the hand cursor
  // over links.
  setMouseTracking(true);
  // Also fires when the current cell changes column within the same row, and passes null when no
  // row is current.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (OnFocusChanged) GuardEvent([&] { OnFocusChanged(Model_->NodeOf(current)); });
  });
  // Qt sends this for widths set from code as well as for a user's drag. That is why the column
  // fit detaches OnColumnResize while it works.
  connect(Header_, &QHeaderView::sectionResized, this, [this](int column) {
    if (OnColumnResize) GuardEvent([&] { OnColumnResize(column); });
  });
}

TVirtualTree::~TVirtualTree() = default;

// Counts rows as displayed, so children of expanded nodes count and those of collapsed ones do
// not. It steps from the first row, at a cost that grows with row. Past the end it gives null; a
// negative row gives the first one.
TVirtualNode* TVirtualTree::NodeAtRow(int row) const {
  QModelIndex index = Model_->index(0, 0);
  for (int i = 0; i < row && index.isValid(); ++i) index = indexBelow(index);
  return Model_->NodeOf(index);
}

TVirtualNode* TVirtualTree::GetNodeAt(const QPoint& viewportPoint) const {
  return Model_->NodeOf(indexAt(viewportPoint));
}

TVirtualNode* TVirtualTree::FocusedNode() const { return Model_->NodeOf(currentIndex()); }

// Moves the focus alone: NoUpdate leaves the selection as it was, so selecting the row takes a
// separate SetSelected.
void TVirtualTree::SetFocusedNode(TVirtualNode* node) {
  selectionModel()->setCurrentIndex(Model_->IndexOf(node), QItemSelectionModel::NoUpdate);
}

bool TVirtualTree::Selected(TVirtualNode* node) const {
  return node != nullptr && selectionModel()->isRowSelected(node->Index(), Model_->IndexOf(node->Parent));
}

void TVirtualTree::SetSelected(TVirtualNode* node, bool selected) {
  if (node == nullptr) return;
  const QModelIndex index = Model_->IndexOf(node);
  if (selected && selectionMode() == QAbstractItemView::SingleSelection) {
    // The selection model knows nothing of the view's selection mode. Without the clearing, a
    // second call from code would leave two rows selected in a single-selection tree.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
  }
}

void TVirtualTree::SetMultiSelect(bool multiSelect) {
  setSelectionMode(multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

std::vector<TVirtualNode*> TVirtualTree::SelectedNodes() const {
  // In tree order, as the pages walk their selection.
  std::vector<TVirtualNode*> nodes;
  // Visits the whole tree, collapsed branches included.
  std::function<void(TVirtualNode*)> walk = [&](TVirtualNode* node) {
    for (auto& child : node->Children) {
      if (Selected(child.get())) nodes.push_back(child.get());
      walk(child.get());
    }
  };
  walk(Model_->Root());
  return nodes;
}

// Qt does not promise selectedRows in tree order, so with several rows the first is found by the
// ordered walk. None or one is answered without it.
TVirtualNode* TVirtualTree::GetFirstSelected() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return nullptr;
  if (rows.size() == 1) return Model_->NodeOf(rows.first());
  const std::vector<TVirtualNode*> nodes = SelectedNodes();
  return nodes.empty() ? nullptr : nodes.front();
}

void TVirtualTree::ScrollIntoView(TVirtualNode* node) { scrollTo(Model_->IndexOf(node)); }

TVirtualNode* TVirtualTree::GetFirst() const {
  const TVirtualNode* root = Model_->Root();
  return root->Children.empty() ? nullptr : root->Children.front().get();
}

// Depth first: the first child, else the next sibling, else the next sibling of the nearest
// ancestor that has one. With A holding A1 and followed by B, the order is A, A1, B, null.
// Collapsed children are visited too, unlike in NodeAtRow.
TVirtualNode* TVirtualTree::GetNext(TVirtualNode* node) const {
  if (node == nullptr) return nullptr;
  if (!node->Children.empty()) return node->Children.front().get();
  // The climb stops at the root, the only node in the tree without a parent.
  for (TVirtualNode* at = node; at != nullptr && at->Parent != nullptr; at = at->Parent) {
    const auto& siblings = at->Parent->Children;
    const std::size_t next = static_cast<std::size_t>(at->Index()) + 1;
    if (next < siblings.size()) return siblings[next].get();
  }
  return nullptr;
}

void TVirtualTree::InvalidateNode(TVirtualNode* node) {
  if (node == nullptr) return;
  const QModelIndex first = Model_->IndexOf(node, 0);
  const QModelIndex last = Model_->IndexOf(node, Model_->columnCount() - 1);
  emit Model_->dataChanged(first, last);
}

void TVirtualTree::SetDefaultNodeHeight(int height) {
  DefaultNodeHeight_ = std::max(1, height);
  // Uniform rows: the view asks the first row again.
  doItemsLayout();
}

// Zero at the top and growing downward, so with rows of equal height a top-level row of a flat
// list has its top at row * height - OffsetY().
int TVirtualTree::OffsetY() const { return verticalScrollBar()->value(); }

void TVirtualTree::SetOffsetY(int offset) {
  // Rows added since the last layout must count before the offset is set.
  executeDelayedItemsLayout();
  // The scroll bar limits the value to its range, so an offset past the end lands on the last
  // position.
  verticalScrollBar()->setValue(offset);
}

void TVirtualTree::SetGridLines(bool horizontal, bool vertical) {
  HorizontalLines_ = horizontal;
  VerticalLines_ = vertical;
  viewport()->update();
}

void TVirtualTree::SetBackground(const QImage& picture) {
  Background_ = picture;
  viewport()->setAutoFillBackground(picture.isNull());
  viewport()->update();
}

void TVirtualTree::SetCheckBox(TVirtualNode* node, bool hasCheckBox) {
  if (node == nullptr) return;
  node->HasCheckBox = hasCheckBox;
  const QModelIndex index = Model_->IndexOf(node);
  emit Model_->dataChanged(index, index);
}

// Does nothing for a node without a check box, so SetCheckBox has to come first. OnChecked fires
// as it does for a click.
void TVirtualTree::SetCheckState(TVirtualNode* node, Qt::CheckState state) {
  if (node == nullptr) return;
  Model_->setData(Model_->IndexOf(node), static_cast<int>(state), Qt::CheckStateRole);
}

void TVirtualTree::paintEvent(QPaintEvent* event) {
  // The picture is drawn unscaled from the viewport's corner. The inner block ends this painter
  // before the base class opens its own on the same viewport, as Qt allows only one at a time.
  if (!Background_.isNull()) {
    QPainter painter(viewport());
    painter.drawImage(0, 0, Background_);
  }
  QTreeView::paintEvent(event);
}

void TVirtualTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem row(option);
  if (!Background_.isNull()) {
    // A transparent base colour lets the picture show through the rows.
    row.palette.setBrush(QPalette::Base, Qt::transparent);
  }
  QTreeView::drawRow(painter, row, index);
}

void TVirtualTree::SetRightMargin(int width) {
  RightMargin_ = std::max(0, width);
  updateGeometries();
}

void TVirtualTree::updateGeometries() {
  // Setting the margins resizes the viewport, which leads back into this method; the flag ends
  // that inner call at once.
  if (LayingOut_) return;
  LayingOut_ = true;
  QTreeView::updateGeometries();
  const QMargins margins = viewportMargins();
  // The base class sets the margins anew for its header, without a right margin, so ours is put
  // back after each base call.
  if (margins.right() != RightMargin_) {
    setViewportMargins(margins.left(), margins.top(), RightMargin_, margins.bottom());
    // The header spans the rows only, not the room beside them.
    const QRect rows = viewport()->geometry();
    // The header sits in the top margin directly above the rows and takes that margin's height.
    header()->setGeometry(rows.left(), rows.top() - margins.top(), rows.width(), margins.top());
    // The horizontal range the base gave counted the room as the rows' own.
    if (horizontalScrollMode() == QAbstractItemView::ScrollPerPixel) {
      QScrollBar* bar = horizontalScrollBar();
      bar->setPageStep(rows.width());
      // With columns 300 wide in total and 184 pixels left for the rows, the bar runs from 0 to
      // 116; when everything fits it stays at 0.
      bar->setRange(0, std::max(0, header()->length() - rows.width()));
    }
  }
  LayingOut_ = false;
}

void TVirtualTree::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  // The base may shift the pixels already on screen, picture included. A full repaint keeps the
  // picture in place while the rows move.
  if (!Background_.isNull()) viewport()->update();
  if (dy != 0 && OnScroll) OnScroll(OffsetY());
}

// Left and Right are insets from the two sides, but Top and Bottom both count down from the cell's
// top. For a cell with x 10 to 59 and top 40, the insets 2 and 2 with Top 3 and Bottom 17 give x
// 12 to 57 and y 43 to 57.
QRect TLinkBand::Within(const QRect& cell) const {
  return QRect(QPoint(cell.left() + Left, cell.top() + Top), QPoint(cell.right() - Right, cell.top() + Bottom));
}

// The band's edge pixels do not count: in a band of x 12 to 57 a point hits from 13 to 56.
bool TLinkBand::Holds(const QRect& cell, const QPoint& point) const { return Within(cell).contains(point, true); }

// Gives an invalid index when there is no hook, no cell under the point, no band for that cell, or
// a point outside the band. Press, move and release share this test, so the hand cursor shows
// exactly where a click can work.
QModelIndex TVirtualTree::LinkCellAt(const QPoint& viewportPoint) const {
  if (!OnGetLinkBand) return {};
  const QModelIndex index = indexAt(viewportPoint);
  if (!index.isValid()) return {};
  const std::optional<TLinkBand> band = OnGetLinkBand(Model_->NodeOf(index), index.column());
  return band && band->Holds(visualRect(index), viewportPoint) ? index : QModelIndex();
}

void TVirtualTree::mousePressEvent(QMouseEvent* event) {
  QTreeView::mousePressEvent(event);
  if (!OnLinkClick) return;
  GuardEvent([&] {
    // Kept as a persistent index: if rows are sorted between press and release it follows its
    // cell, and if the row is deleted it turns invalid and the release does nothing.
    PressedLink_ = LinkCellAt(event->position().toPoint());
    // A press beside a link stores NoButton, which no release matches, and so also drops an
    // earlier press still pending.
    PressedLinkButton_ = PressedLink_.isValid() ? event->button() : Qt::NoButton;
  });
}

void TVirtualTree::mouseMoveEvent(QMouseEvent* event) {
  if (OnGetLinkBand) {
    GuardEvent([&] {
      if (LinkCellAt(event->position().toPoint()).isValid()) {
        viewport()->setCursor(Qt::PointingHandCursor);
      } else {
        viewport()->unsetCursor();
      }
    });
  }
  QTreeView::mouseMoveEvent(event);
}

void TVirtualTree::mouseReleaseEvent(QMouseEvent* event) {
  // The view ends its own press first: a link may open a modal window.
  QTreeView::mouseReleaseEvent(event);
  if (!OnLinkClick || event->button() != PressedLinkButton_) return;
  // The pending press is copied and cleared before the hook runs, so events handled inside a modal
  // window it opens cannot trigger the same link again.
  const QPersistentModelIndex pressed = PressedLink_;
  PressedLink_ = QPersistentModelIndex();
  PressedLinkButton_ = Qt::NoButton;
  GuardEvent([&] {
    // Press and release must hit the link of the same cell; dragging from one link to another
    // triggers neither.
    if (!pressed.isValid() || LinkCellAt(event->position().toPoint()) != pressed) return;
    OnLinkClick(Model_->NodeOf(pressed), pressed.column(), event->button());
  });
}

}  // namespace yoxa
