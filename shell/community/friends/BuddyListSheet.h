#pragma once
// The friends page's buddy list: the rows of a TBuddyTree (groups, buddies,
// service members, pending requests, the fixed entries) with their status
// icons and hints, a buddy dragged to another group, a click on a picture
// that wants an update, and a group's name edited in its row. What a drop,
// a click or a new name does is the page's; the list only shows the tree.
#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/community/friends/BuddyTree.h"
#include "shell/community/friends/FriendsListSheet.h"

class QLineEdit;

namespace yoxa {

struct TCellPaintInfo;
struct TVirtualNode;

// What the list asks of the page.
struct TBuddyListActions {
  // The focused row changed (not while the rows are made again).
  std::function<void(TVirtualNode* row)> FocusChanged;
  // A group opened or closed by the user.
  std::function<void()> ExpansionChanged;
  std::function<void()> AddBuddyEntryClicked;
  std::function<void()> RowDoubleClicked;
  // The dragged buddy dropped on that row; false: not taken.
  std::function<bool(TVirtualNode* dragged, TVirtualNode* target)> DropBuddy;
  // The left button released on a row, not ending a drag; true: taken as
  // a click on a buddy's picture.
  std::function<bool(TVirtualNode* row, const QPoint& viewportPoint)> ButtonReleased;
  // The name editor's new text (GBK) for that group's row.
  std::function<void(TVirtualNode* row, const std::string& newText)> RenameGroup;
};

class TBuddyListSheet final : public TFriendsListSheet {
 public:
  // stores: the page's buddy stores as they stand when asked.
  TBuddyListSheet(TBuddyTree& tree, std::function<TBuddyStores()> stores, TBuddyListActions actions,
                  QWidget* parent = nullptr);

  // The rows made again from the tree, the focus on that record (kind 0xff:
  // none) and each group opened as the tree says.
  void ShowTree(uint8_t focusedKind, const std::string& focusedId);
  // The node a row shows; null for none.
  TCommonNodeData* NodeOf(TVirtualNode* row) const;
  TVirtualNode* RowOf(uint8_t kind, const std::string& id) const;
  // The picture area of a row (borders excluded).
  bool InBuddyPicture(TVirtualNode* row, const QPoint& viewportPoint) const;
  // On the picture of a buddy whose profile wants an update.
  bool PictureWantsUpdate(TVirtualNode* row, const QPoint& viewportPoint) const;
  bool CanDropBuddy(TVirtualNode* dragged, TVirtualNode* target) const;
  // True while the rows are made again: focus changes then are no user's.
  bool Rebuilding() const { return Rebuilding_; }

  // The editor over a group's row; Enter or leaving it renames, Escape not.
  void OpenGroupNameEditor(TVirtualNode* row);
  void CloseGroupNameEditor(bool commit);
  // The editor while a group's name is edited; null otherwise.
  QLineEdit* GroupNameEditor() const { return GroupNameEditor_; }

  TVirtualTree* BuddyVirtualStringTree = nullptr;
  TStatusIcons StatusIcons = MakeStatusIcons();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrawBuddyRow(QPainter& painter, const TCellPaintInfo& cell);
  bool BuddyTreeMouse(QEvent* event);
  void PlaceGroupNameEditor();

  TBuddyTree& Tree_;
  std::function<TBuddyStores()> Stores_;
  TBuddyListActions Actions_;
  bool Rebuilding_ = false;
  QLineEdit* GroupNameEditor_ = nullptr;
  std::string EditedGroupId_;
  // A buddy pressed with the left button, and whether it is being dragged.
  std::string DragBuddyId_;
  QPoint DragStart_;
  bool Dragging_ = false;
};

}  // namespace yoxa
