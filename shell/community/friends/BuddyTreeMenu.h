#pragma once
// The buddy list's menu: the groups, the buddy's chat, deletion, profile and
// listening, and whether offline buddies show. Which items a row offers is
// worked out here; what they do is the page's.
#include <QMenu>

#include <functional>
#include <string>

class QAction;

namespace yoxa {

struct TCommonNodeData;

// What the items do.
struct TBuddyTreeMenuActions {
  std::function<void()> NewGroup;
  std::function<void()> RenameGroup;
  // Deletes the focused group, buddy or pending request.
  std::function<void()> Delete;
  std::function<void()> SendMessage;
  std::function<void()> BuddyInfo;
  // What the buddy with that status listens to.
  std::function<void(const std::string& status)> ShowListening;
  // The offline item was checked or unchecked.
  std::function<void()> ShowOfflineChanged;
};

class TBuddyTreeMenu final : public QMenu {
 public:
  TBuddyTreeMenu(TBuddyTreeMenuActions actions, QWidget* parent);

  // The items as the menu opens for that row's node (null: no row).
  void Prepare(const TCommonNodeData* node);
  bool ShowOffline() const;

  // The groups' items, the buddy's (the blog item does nothing yet) and,
  // checked while offline buddies show, the user's setting.
  QAction *NewGroupMenuItem = nullptr, *ReNameGroupMenuItem = nullptr, *DeleteGroupMenuItem = nullptr;
  QAction *SendMsgMenuItem = nullptr, *DeleteBuddyMenuItem = nullptr, *BuddyInfoMenuItem = nullptr,
          *BuddyBlogMenuItem = nullptr, *ShowListeningMenuItem = nullptr;
  QAction* ShowOfflineBuddyMenuItem = nullptr;

 private:
  TBuddyTreeMenuActions Actions_;
  // The status the listening item was made for.
  std::string ListeningStatus_;
};

// An item of a page's menu; a click runs its action inside the kit's guard.
QAction* AddGuardedMenuItem(QMenu* menu, const char* captionUtf8, std::function<void()> click);

}  // namespace yoxa
