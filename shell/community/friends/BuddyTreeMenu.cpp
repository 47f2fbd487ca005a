/*
 * Builds the buddy list's menu once and then adapts the same items to whichever row it opens for.
 * The constructor ties each item to a callback held in Actions_, except the blog item, which gets
 * none. Prepare must run before each opening, because the items otherwise keep the enabled state
 * and text of the row before. It also stores the row's status in ListeningStatus_, which a later
 * click on the listening item hands to the page.
 */
#include "shell/community/friends/BuddyTreeMenu.h"

#include <QAction>

#include <utility>

#include "platform/QtText.h"
#include "shell/community/friends/BuddyTree.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

namespace {
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

// An empty click leaves the item unconnected, so choosing it does nothing. The menu is the
// connection's context object, so the handler ends with the menu.
QAction* AddGuardedMenuItem(QMenu* menu, const char* captionUtf8, std::function<void()> click) {
  QAction* action = menu->addAction(Q(captionUtf8));
  if (click) QObject::connect(action, &QAction::triggered, menu, [click] { GuardEvent(click); });
  return action;
}

TBuddyTreeMenu::TBuddyTreeMenu(TBuddyTreeMenuActions actions, QWidget* parent)
    : QMenu(parent), Actions_(std::move(actions)) {
  // Each item calls its action as it stands when clicked.
  const auto call = [this](std::function<void()> TBuddyTreeMenuActions::*action) {
    // Holds the member pointer, not a copy of the callback, and looks it up in Actions_ at the
    // click; an empty callback is skipped.
    return [this, action] {
      if (Actions_.*action) (Actions_.*action)();
    };
  };
  NewGroupMenuItem = AddGuardedMenuItem(this, "创建新组(&N)", call(&TBuddyTreeMenuActions::NewGroup));
  ReNameGroupMenuItem = AddGuardedMenuItem(this, "重命名组(&R)", call(&TBuddyTreeMenuActions::RenameGroup));
  DeleteGroupMenuItem = AddGuardedMenuItem(this, "删除组(&D)", call(&TBuddyTreeMenuActions::Delete));
  addSeparator();
  SendMsgMenuItem = AddGuardedMenuItem(this, "发送消息(&S)", call(&TBuddyTreeMenuActions::SendMessage));
  DeleteBuddyMenuItem = AddGuardedMenuItem(this, "删除好友(&D)", call(&TBuddyTreeMenuActions::Delete));
  BuddyInfoMenuItem = AddGuardedMenuItem(this, "好友档案(&I)", call(&TBuddyTreeMenuActions::BuddyInfo));
  BuddyBlogMenuItem = AddGuardedMenuItem(this, "好友音乐博客(&B)", nullptr);
  ShowListeningMenuItem = AddGuardedMenuItem(this, "查看好友收听(&V)", [this] {
    if (Actions_.ShowListening) Actions_.ShowListening(ListeningStatus_);
  });
  addSeparator();
  // The check mark has already changed when triggered fires, so ShowOffline gives the new state
  // inside ShowOfflineChanged. The setChecked below does not fire triggered.
  ShowOfflineBuddyMenuItem = AddGuardedMenuItem(this, "显示离线用户", call(&TBuddyTreeMenuActions::ShowOfflineChanged));
  ShowOfflineBuddyMenuItem->setCheckable(true);
  ShowOfflineBuddyMenuItem->setChecked(true);
}

bool TBuddyTreeMenu::ShowOffline() const { return ShowOfflineBuddyMenuItem->isChecked(); }

void TBuddyTreeMenu::Prepare(const TCommonNodeData* node) {
  // Everything that depends on the row goes off first, so the cases below only switch on what
  // their kind allows, and a null node leaves just the group creation and offline items usable.
  for (QAction* item : {ReNameGroupMenuItem, DeleteGroupMenuItem, SendMsgMenuItem, DeleteBuddyMenuItem,
                        BuddyInfoMenuItem, BuddyBlogMenuItem, ShowListeningMenuItem}) {
    item->setEnabled(false);
  }
  ShowListeningMenuItem->setText(Q("查看好友收听(&V)"));
  NewGroupMenuItem->setEnabled(true);
  ListeningStatus_.clear();
  if (node == nullptr) return;
  switch (node->Kind) {
    case kBuddyGroupNode:
      ReNameGroupMenuItem->setEnabled(node->Id != kDefaultGroupId);
      DeleteGroupMenuItem->setEnabled(node->Id != kDefaultGroupId);
      break;
    case kBuddyNode: {
      for (QAction* item : {DeleteBuddyMenuItem, BuddyInfoMenuItem, BuddyBlogMenuItem, SendMsgMenuItem}) {
        item->setEnabled(true);
      }
      // The status splits at its first bar. "1|0" gives "1" and "0" and offers nothing, "1|5"
      // offers the program, "0" offers nothing, and "2|7" offers the station.
      const size_t bar = node->Status.find('|');
      const std::string first = node->Status.substr(0, bar);
      const std::string second = bar == std::string::npos ? std::string() : node->Status.substr(bar + 1);
      const char* listens =
          first == "1" ? (second != "0" ? "正在收听的节目" : nullptr) : (first != "0" ? "正在收听的电台" : nullptr);
      if (listens != nullptr) {
        ListeningStatus_ = node->Status;
        ShowListeningMenuItem->setEnabled(true);
        // The nickname as it stands; "&" would become a shortcut otherwise.
        ShowListeningMenuItem->setText(Q("查看") + GbkToQString(node->Name).replace(QChar('&'), QStringLiteral("&&")) +
                                       Q(listens));
      }
      break;
    }
    case kServiceMemberNode:
      // Unlike a buddy, who can be written to whatever the status, a service member must not be
      // offline.
      SendMsgMenuItem->setEnabled(!IsOfflineStatus(node->Status));
      break;
    case kPendingBuddyNode:
      for (QAction* item : {DeleteBuddyMenuItem, BuddyInfoMenuItem, BuddyBlogMenuItem}) item->setEnabled(true);
      break;
    default:
      break;
  }
}

}  // namespace yoxa
