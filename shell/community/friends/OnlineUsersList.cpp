/*
 * Keeps a list of online users fresh by a loop of timer and job: a tick picks the next interval,
 * stops the timer and queues the request, and its answer rebuilds the rows on the UI thread before
 * a second UI job starts the timer again. The request writes into shared holders, so the job
 * thread never touches the widget. A right click copies the row's user into MenuUser_, and the
 * menu's handlers work from that copy, because a refresh may replace the rows while the menu is
 * open.
 */
#include "shell/community/friends/OnlineUsersList.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/LoginSetup.h"
#include "service/transport/CommAgent.h"
#include "shell/community/friends/BuddyDetail.h"
#include "shell/community/friends/BuddyTreeMenu.h"
#include "shell/community/friends/FriendsPageJobs.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

TOnlineUsersList::TOnlineUsersList(const TPageServices& services, TFriendsPageJobs& jobs, TOnlineUsersActions actions,
                                   int32_t firstInterval, QWidget* parent)
    : TFriendsListSheet("正在获取在线用户", parent), Services_(services), Jobs_(jobs), Actions_(std::move(actions)) {
  OnlineUserTree = List;
  OnlineUserTree->setRootIsDecorated(false);
  OnlineUserTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TUserInfo* user = GetNodeData<TUserInfo>(cell.Node);
    if (user == nullptr) return;
    // Any nonzero Gender takes the woman's icon, 13. The icon covers x 1 to 32 of the cell, so the
    // text starts at 36.
    painter.drawImage(QRect(cell.CellRect.left() + 1, cell.CellRect.top() + 1, 32, 16),
                      StatusIcons_[user->Gender != 0 ? 13 : 12]);
    painter.setPen(QColor(0, 0, 128));
    painter.drawText(cell.CellRect.adjusted(36, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     GbkToQString(OnlineUserNodeText(*user)));
  };
  OnlineUserTree->OnGetText = [](TVirtualNode* row, int) {
    const TUserInfo* user = GetNodeData<TUserInfo>(row);
    return user ? GbkToQString(OnlineUserNodeText(*user)) : QString();
  };
  BuildMenu();
  OnlineUserTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(OnlineUserTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      TVirtualNode* row = OnlineUserTree->GetNodeAt(point);
      if (row == nullptr) return;
      OnlineUserTree->SetFocusedNode(row);
      // This must come before popup, which returns at once: the menu's captions and MenuUser_ have
      // to be set when it appears.
      PrepareOnlineUserMenu(row);
      OnlineUsersListPopupMenu->popup(OnlineUserTree->viewport()->mapToGlobal(point));
    });
  });
  OnlineUsersTimer = new QTimer(this);
  OnlineUsersTimer->setInterval(firstInterval);
  connect(OnlineUsersTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { OnlineUsersTimerTimer(); }); });
}

void TOnlineUsersList::BuildMenu() {
  OnlineUsersListPopupMenu = new QMenu(this);
  QMenu* users = OnlineUsersListPopupMenu;
  AddToBuddyMenuItem = AddGuardedMenuItem(users, "加为好友(&A)", [this] { AddToBuddyMenuItemClick(); });
  UserInfoMenuItem = AddGuardedMenuItem(users, "用户档案(&I)", [this] { UserInfoMenuItemClick(); });
  UserBlogMenuItem = AddGuardedMenuItem(users, "用户音乐博客(&B)", nullptr);
  ShowListeningMenuItem1 = AddGuardedMenuItem(users, "查看节目电台", [this] {
    if (Actions_.ShowListening) Actions_.ShowListening(MenuUser_.OnlineStatus);
  });
}

void TOnlineUsersList::StartRefreshing(int32_t firstInterval) {
  OnlineUsersTimer->setInterval(firstInterval);
  OnlineUsersTimer->start();
}

void TOnlineUsersList::StopRefreshing() { OnlineUsersTimer->stop(); }

// With the total cleared, the label keeps its caption without a number.
void TOnlineUsersList::LoggedOut() {
  OnlineUsersTimer->stop();
  OnlineTotalText.clear();
  ShowOnlineTotal();
}

void TOnlineUsersList::OnlineUsersTimerTimer() {
  // The interval is chosen again at each tick, so the first wait given by the caller serves once
  // and a change between guest and member takes effect at the next tick.
  OnlineUsersTimer->setInterval(SessionUser(Services_.Session).IsGuest ? kGuestOnlineUsersInterval
                                                                       : kOnlineUsersInterval);
  RefreshOnlineUsers();
}

// The timer rests while a request is under way, so a slow answer cannot let ticks pile up further
// requests.
void TOnlineUsersList::RefreshOnlineUsers() {
  OnlineUsersTimer->stop();
  TCustomCommAgent* agent = Services_.Session.Agent;
  const std::string userId = SessionUser(Services_.Session).Id;
  // Both lambdas share these holders, which keeps them alive until the answer is applied or
  // dropped.
  auto users = std::make_shared<TUserInfoList>();
  auto total = std::make_shared<std::string>();
  Jobs_.QueueRequest([agent, userId, users, total] { agent->GetOnlineUsers(userId, "", *total, *users, 200, 0); },
                     [this, users, total](bool ok) {
                       // A failed request empties the list but leaves the last known total in the
                       // status bar.
                       OnlineUsers_ = ok ? users : std::make_shared<TUserInfoList>();
                       if (ok) OnlineTotalText = *total;
                       ShowOnlineUsers();
                     });
  // Queued after the answer, this runs after it and also when the request failed, so one error
  // does not end the refreshing. The next interval counts from here, not from the moment of the
  // request.
  Jobs_.QueueUiJob([this] {
    OnlineUsersTimer->start();
    WaitHintPanel->hide();
  });
}

// Each row gets its own copy of the user, after which the fetched list is emptied. A second call
// without a new answer therefore shows no rows.
void TOnlineUsersList::ShowOnlineUsers() {
  OnlineUserTree->Clear();
  std::vector<std::any> rows;
  if (OnlineUsers_) {
    for (const auto& user : *OnlineUsers_) rows.emplace_back(TUserInfo(*user));
    OnlineUsers_->clear();
  }
  OnlineUserTree->Model()->AddChildren(nullptr, std::move(rows));
  ResetScroll();
  ShowOnlineTotal();
}

void TOnlineUsersList::ShowOnlineTotal() {
  const QString sum = QString::fromUtf8("当前在线人数：") + GbkToQString(OnlineTotalText);
  // The label belongs to the top-level window and is looked up by object name; without one, the
  // count is kept only in OnlineTotalText.
  if (QLabel* label = window()->findChild<QLabel*>(QStringLiteral("OnLineSumLabel"))) label->setText(sum);
}

void TOnlineUsersList::PrepareOnlineUserMenu(TVirtualNode* row) {
  const TUserInfo* user = GetNodeData<TUserInfo>(row);
  if (user == nullptr) return;
  MenuUser_ = *user;
  const TListeningMenuItem item = OnlineUserListeningItem(user->OnlineStatus, user->NickName);
  ShowListeningMenuItem1->setVisible(item.Visible);
  ShowListeningMenuItem1->setEnabled(item.Enabled);
  // An empty caption leaves the item's former text in place.
  if (!item.Caption.empty()) ShowListeningMenuItem1->setText(GbkToQString(item.Caption));
}

void TOnlineUsersList::AddToBuddyMenuItemClick() {
  if (Services_.Login != nullptr && Services_.Login->RequireLogin()) return;
  try {
    if (Actions_.AddBuddy) Actions_.AddBuddy(MenuUser_);
  } catch (const std::exception& error) {
    LogFriendsJobError("add buddy", &error);
  }
}

void TOnlineUsersList::UserInfoMenuItemClick() {
  if (!Services_.ShowMiniWeb) return;
  try {
    const int answer = Services_.ShowMiniWeb(
        "http://" + SessionProfileWebHost(Services_.Session) + "dj_detail.php?UserId=" + MenuUser_.Id,
        Utf8ToGbk("用户档案"), 1, 0);
    // The popup's answer 1 leads to the same AddBuddy action as the menu item.
    if (answer == 1 && Actions_.AddBuddy) Actions_.AddBuddy(MenuUser_);
  } catch (const std::exception& error) {
    LogFriendsJobError("user profile", &error);
  }
}

}  // namespace yoxa
