/*
 * Shows the groups and buddies of a tree the page owns as rows of a tree widget, and turns mouse,
 * key and focus events into calls of the page's callbacks. A row carries only a place (root index
 * and child index), and NodeOf looks the record up through it at each use, so ShowTree has to run
 * again whenever records move. The drag and the name editor remember ids instead of rows, because
 * ids outlive such a rebuild. Rebuilding_ mutes the row callbacks while the rows are made.
 */
#include "shell/community/friends/BuddyListSheet.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "platform/QtText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

namespace {

const QColor kNavy(0, 0, 128);
const QColor kGreyText(128, 128, 128);

// The editor of a group's name in its row: Enter or leaving it takes the
// text, Escape leaves the name as it was.
class TGroupNameEdit final : public QLineEdit {
 public:
  TGroupNameEdit(QWidget* parent, std::function<void(bool commit)> done) : QLineEdit(parent), Done_(std::move(done)) {
    setFrame(true);
    setMaxLength(64);
  }
  // Done_ hides the editor, and the focus loss from that asks to finish again with true. The flag
  // is set before Done_ runs, so only the first end counts and Escape stays a cancel.
  void Finish(bool commit) {
    if (Finished_) return;
    Finished_ = true;
    Done_(commit);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return Finish(false);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return Finish(true);
    QLineEdit::keyPressEvent(event);
  }
  // The context menu of the line edit takes the focus with the popup reason; without this
  // exception opening that menu would end the edit.
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) Finish(true);
  }

 private:
  std::function<void(bool commit)> Done_;
  bool Finished_ = false;
};

}  // namespace

// The tree is held by reference and has to outlive the sheet. The stores are asked for at each
// use, so hints and icons follow their current state.
TBuddyListSheet::TBuddyListSheet(TBuddyTree& tree, std::function<TBuddyStores()> stores, TBuddyListActions actions,
                                 QWidget* parent)
    : TFriendsListSheet("正在获取好友信息", parent),
      BuddyVirtualStringTree(List),
      Tree_(tree),
      Stores_(std::move(stores)),
      Actions_(std::move(actions)) {
  BuddyVirtualStringTree->setIndentation(14);
  BuddyVirtualStringTree->setMouseTracking(true);
  BuddyVirtualStringTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    DrawBuddyRow(painter, cell);
  };
  BuddyVirtualStringTree->OnGetText = [this](TVirtualNode* row, int) {
    const TCommonNodeData* node = NodeOf(row);
    return node ? GbkToQString(BuddyNodeText(*node)) : QString();
  };
  // Clear and SetFocusedNode in ShowTree move the focus too; the flag keeps those moves from the
  // page.
  BuddyVirtualStringTree->OnFocusChanged = [this](TVirtualNode* row) {
    if (!Rebuilding_ && Actions_.FocusChanged) Actions_.FocusChanged(row);
  };
  // Each row's hint in the client's hint window, one line per line break.
  AttachGridHint(BuddyVirtualStringTree, [this](const QPoint& at) {
    const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->GetNodeAt(at));
    if (node == nullptr) return THintBox{};
    return FittedHintBox(GbkToQString(BuddyNodeHint(*node, Stores_())).replace(QChar('\r'), QChar('\n')));
  });
  // A group opened or closed by the user is remembered so.
  const auto keepExpansion = [this](bool expanded) {
    return [this, expanded](const QModelIndex& index) {
      GuardEvent([&] {
        // SetExpanded in ShowTree raises the same signals; they only repeat what the tree already
        // says, so they are dropped.
        if (Rebuilding_) return;
        const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(BuddyVirtualStringTree->Model()->NodeOf(index));
        if (place && place->Child < 0 && place->Root < static_cast<int>(Tree_.Roots.size())) {
          Tree_.Roots[place->Root].Expanded = expanded;
        }
        // Opening or closing a group changes how many rows there are to scroll through.
        ResetScroll();
        if (Actions_.ExpansionChanged) Actions_.ExpansionChanged();
      });
    };
  };
  connect(BuddyVirtualStringTree, &QTreeView::expanded, this, keepExpansion(true));
  connect(BuddyVirtualStringTree, &QTreeView::collapsed, this, keepExpansion(false));
  connect(BuddyVirtualStringTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    GuardEvent([&] {
      const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->Model()->NodeOf(index));
      if (node != nullptr && node->Kind == kAddBuddyEntryNode && Actions_.AddBuddyEntryClicked) {
        Actions_.AddBuddyEntryClicked();
      }
    });
  });
  connect(BuddyVirtualStringTree, &QTreeView::doubleClicked, this, [this](const QModelIndex&) {
    GuardEvent([this] {
      if (Actions_.RowDoubleClicked) Actions_.RowDoubleClicked();
    });
  });
  // Qt delivers a view's mouse events to its viewport, so the filter sits there and not on the
  // view.
  BuddyVirtualStringTree->viewport()->installEventFilter(this);
}

// The result points into Tree_ itself: writes through it change the tree, and it must not be kept
// across a change of the tree's vectors.
TCommonNodeData* TBuddyListSheet::NodeOf(TVirtualNode* row) const {
  const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(row);
  return place != nullptr ? NodeAt(Tree_, *place) : nullptr;
}

// Walks the rows one by one and compares the kind as well as the id, so a group and a buddy with
// the same id are told apart. Null when no row matches.
TVirtualNode* TBuddyListSheet::RowOf(uint8_t kind, const std::string& id) const {
  for (TVirtualNode* row = BuddyVirtualStringTree->GetFirst(); row != nullptr;
       row = BuddyVirtualStringTree->GetNext(row)) {
    const TCommonNodeData* node = NodeOf(row);
    if (node != nullptr && node->Kind == kind && node->Id == id) return row;
  }
  return nullptr;
}

// The widget shows the records of the tree; it is filled again after every
// change, keeping the focused row and the expand state.
void TBuddyListSheet::ShowTree(uint8_t focusedKind, const std::string& focusedId) {
  Rebuilding_ = true;
  BuddyVirtualStringTree->Clear();
  for (size_t r = 0; r < Tree_.Roots.size(); ++r) {
    // A root is marked by child index -1: the second group with two buddies gives the places
    // {1,-1}, {1,0} and {1,1}.
    TVirtualNode* root = BuddyVirtualStringTree->AddChild(nullptr, TBuddyNodePlace{static_cast<int>(r), -1});
    std::vector<std::any> children;
    for (size_t c = 0; c < Tree_.Roots[r].Children.size(); ++c) {
      children.emplace_back(TBuddyNodePlace{static_cast<int>(r), static_cast<int>(c)});
    }
    BuddyVirtualStringTree->Model()->AddChildren(root, std::move(children));
    BuddyVirtualStringTree->SetExpanded(root, Tree_.Roots[r].Expanded);
  }
  // The rows' places changed: the focus follows the record it was on.
  if (TVirtualNode* row = focusedKind != 0xff ? RowOf(focusedKind, focusedId) : nullptr) {
    BuddyVirtualStringTree->SetFocusedNode(row);
  }
  // Cleared only after the focus is set, so the page is not told of a focus move the user did not
  // make.
  Rebuilding_ = false;
  BuddyVirtualStringTree->viewport()->update();
  ResetScroll();
  // An open name editor lies over a row that has just been made anew: it is moved to the group's
  // new row, or closed when the group is gone.
  PlaceGroupNameEditor();
}

// Measured from the row's own corner with the limits left out: 2 to 39 pixels across and 3 to 15
// down are hits, 1 or 40 across is a miss.
bool TBuddyListSheet::InBuddyPicture(TVirtualNode* row, const QPoint& point) const {
  if (row == nullptr) return false;
  const QRect cell = BuddyVirtualStringTree->visualRect(BuddyVirtualStringTree->Model()->IndexOf(row));
  const int x = point.x() - cell.left();
  const int y = point.y() - cell.top();
  return x > 1 && x < 40 && y > 2 && y < 16;
}

// Runs on plain mouse moves, so the stores are asked last, after the kind and the position have
// matched.
bool TBuddyListSheet::PictureWantsUpdate(TVirtualNode* row, const QPoint& point) const {
  const TCommonNodeData* node = NodeOf(row);
  return node != nullptr && node->Kind == kBuddyNode && InBuddyPicture(row, point) &&
         BuddyNeedsUpdate(Stores_(), node->Id);
}

// BuddyDropGroup answers with a group index, and a negative one refuses the drop; a missing place
// at either end refuses as well.
bool TBuddyListSheet::CanDropBuddy(TVirtualNode* dragged, TVirtualNode* target) const {
  const TBuddyNodePlace* from = GetNodeData<TBuddyNodePlace>(dragged);
  const TBuddyNodePlace* to = GetNodeData<TBuddyNodePlace>(target);
  return from != nullptr && to != nullptr && BuddyDropGroup(Tree_, *from, *to) >= 0;
}

void TBuddyListSheet::DrawBuddyRow(QPainter& painter, const TCellPaintInfo& cell) {
  const TCommonNodeData* node = NodeOf(cell.Node);
  if (node == nullptr) return;
  const QRect& rect = cell.CellRect;
  const QString text = GbkToQString(BuddyNodeText(*node));
  switch (node->Kind) {
    case kBuddyNode:
    case kServiceMemberNode:
    case kPendingBuddyNode: {
      // A negative icon draws nothing, but the text keeps its inset of 39, so the names stay in
      // line with those beside a 32-pixel picture.
      const int icon = BuddyStatusIcon(*node, Stores_());
      if (icon >= 0)
        painter.drawImage(QRect(rect.left() + 1, rect.top() + 1, 32, 16), StatusIcons[static_cast<size_t>(icon)]);
      painter.setPen(Qt::black);
      painter.drawText(rect.adjusted(39, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    }
    case kAddBuddyEntryNode:
    case kOwnProfileEntryNode:
      painter.setPen(kNavy);
      painter.drawText(rect.adjusted(21, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    case kPlaceholderNode:
      painter.setPen(kGreyText);
      painter.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    default:
      // The remaining kinds are drawn as group captions, the service group in red.
      painter.setPen(node->Kind == kServiceGroupNode ? QColor(Qt::red) : kNavy);
      painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
  }
}

// Follows a drag from press to release; true keeps the event from the tree. The press notes the
// buddy's id, a move of enough pixels makes it a drag, and the release drops it. The cast relies
// on eventFilter passing mouse events only.
bool TBuddyListSheet::BuddyTreeMouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  QWidget* viewport = BuddyVirtualStringTree->viewport();
  const QPoint point = mouse->position().toPoint();
  // Resets the whole drag state and tells whether a drag was really under way, which is how the
  // release tells a drop from a click.
  auto endDrag = [&] {
    const bool was = Dragging_;
    DragBuddyId_.clear();
    Dragging_ = false;
    viewport->unsetCursor();
    return was;
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      if (mouse->button() != Qt::LeftButton) return false;
      endDrag();
      TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
      const TCommonNodeData* node = NodeOf(row);
      // A press on a picture that wants an update is a click, never a drag.
      if (node != nullptr && node->Kind == kBuddyNode && !PictureWantsUpdate(row, point)) {
        DragBuddyId_ = node->Id;
        DragStart_ = point;
      }
      // The press still reaches the tree, which focuses the row as usual.
      return false;
    }
    case QEvent::MouseMove: {
      if (DragBuddyId_.empty() || (mouse->buttons() & Qt::LeftButton) == 0) {
        // The left button is up although a press is noted: its release went elsewhere, so the
        // press is forgotten.
        if (!DragBuddyId_.empty()) endDrag();
        const bool hand = PictureWantsUpdate(BuddyVirtualStringTree->GetNodeAt(point), point);
        hand ? viewport->setCursor(Qt::PointingHandCursor) : viewport->unsetCursor();
        return false;
      }
      // The distance is the sum of both axes: from (10,10) to (12,12) makes 4 and is no drag yet,
      // to (13,12) makes 5 and starts one. Coming back nearer does not end it.
      if (!Dragging_ && (point - DragStart_).manhattanLength() < 5) return true;
      Dragging_ = true;
      const bool takes = CanDropBuddy(RowOf(kBuddyNode, DragBuddyId_), BuddyVirtualStringTree->GetNodeAt(point));
      viewport->setCursor(takes ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
      // The selection stays on the dragged buddy.
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (mouse->button() != Qt::LeftButton) return false;
      // Copied first, because endDrag clears the id that the drop needs.
      const std::string buddyId = DragBuddyId_;
      if (endDrag()) {
        if (Actions_.DropBuddy)
          Actions_.DropBuddy(RowOf(kBuddyNode, buddyId), BuddyVirtualStringTree->GetNodeAt(point));
        return true;
      }
      return Actions_.ButtonReleased && Actions_.ButtonReleased(BuddyVirtualStringTree->GetNodeAt(point), point);
    }
    case QEvent::MouseButtonDblClick:
      // Qt sends this in place of the second press, so no buddy is noted and moving on with the
      // button held starts no drag.
      endDrag();
      return false;
    default:
      return false;
  }
}

bool TBuddyListSheet::eventFilter(QObject* watched, QEvent* event) {
  // The buddy rows' presses, moves and releases (dragging a buddy to
  // another group); BuddyTreeMouse leaves the other mouse events alone.
  if (watched == BuddyVirtualStringTree->viewport() && dynamic_cast<QMouseEvent*>(event) != nullptr) {
    bool eaten = false;
    GuardEvent([&] { eaten = BuddyTreeMouse(event); });
    if (eaten) return true;
  }
  return TFriendsListSheet::eventFilter(watched, event);
}

// An editor still open is closed without renaming, so there is one at a time. The row has to be a
// buddy group's, since PlaceGroupNameEditor searches for that kind and closes the editor when it
// finds none.
void TBuddyListSheet::OpenGroupNameEditor(TVirtualNode* row) {
  CloseGroupNameEditor(false);
  TCommonNodeData* node = NodeOf(row);
  if (node == nullptr) return;
  node->Editing = 1;
  EditedGroupId_ = node->Id;
  auto* editor = new TGroupNameEdit(BuddyVirtualStringTree->viewport(),
                                    [this](bool commit) { GuardEvent([&] { CloseGroupNameEditor(commit); }); });
  GroupNameEditor_ = editor;
  editor->setText(GbkToQString(node->Name));
  PlaceGroupNameEditor();
  editor->selectAll();
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  BuddyVirtualStringTree->viewport()->update();
}

void TBuddyListSheet::PlaceGroupNameEditor() {
  if (GroupNameEditor_ == nullptr) return;
  TVirtualNode* row = RowOf(kBuddyGroupNode, EditedGroupId_);
  if (row == nullptr) return CloseGroupNameEditor(false);
  const QRect cell = BuddyVirtualStringTree->visualRect(BuddyVirtualStringTree->Model()->IndexOf(row));
  // At least 60 pixels wide for narrow cells: a cell of 200 gives 198, one of 50 gives 60.
  GroupNameEditor_->setGeometry(cell.left(), cell.top(), std::max(60, cell.width() - 2), cell.height());
}

void TBuddyListSheet::CloseGroupNameEditor(bool commit) {
  // The member is emptied before anything else: hiding the editor makes it lose the focus, which
  // calls back here with commit true, and that inner call then finds null and returns.
  QLineEdit* editor = std::exchange(GroupNameEditor_, nullptr);
  if (editor == nullptr) return;
  const std::string groupId = std::exchange(EditedGroupId_, std::string());
  const std::string text = QStringToGbk(editor->text().trimmed());
  editor->hide();
  // Deleted later because this call may come from the editor's own key or focus handler, which is
  // still running.
  editor->deleteLater();
  BuddyVirtualStringTree->setFocus(Qt::OtherFocusReason);
  const int index = FindGroup(Tree_, groupId);
  if (index < 0) return;
  // Reset before the page is called, since RenameGroup may rebuild the tree and make the index
  // stale. The trimmed text goes out even when it is empty or unchanged.
  Tree_.Roots[static_cast<size_t>(index)].Data.Editing = 0;
  if (commit && Actions_.RenameGroup) Actions_.RenameGroup(RowOf(kBuddyGroupNode, groupId), text);
  BuddyVirtualStringTree->viewport()->update();
}

}  // namespace yoxa
