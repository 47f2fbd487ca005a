#pragma once
// The friends page's random users online: the list of up to 200 users the
// service picks, asked for again at the service's pace while logged in, the
// count of users online in the main window's status bar, and the list's menu
// (add as a buddy, profile, what the user listens to).
#include <functional>
#include <memory>
#include <string>

#include "service/PublicUnit.h"
#include "shell/community/friends/FriendsListSheet.h"
#include "shell/pages/PageServices.h"

class QAction;
class QMenu;
class QTimer;

namespace yoxa {

class TFriendsPageJobs;
struct TVirtualNode;

// What the list asks of the page.
struct TOnlineUsersActions {
  // Adds that user as a buddy to the first group (throws as the page does).
  std::function<void(const TUserInfo& user)> AddBuddy;
  // What the user with that status listens to, in the mini web.
  std::function<void(const std::string& status)> ShowListening;
};

class TOnlineUsersList final : public TFriendsListSheet {
 public:
  // The refreshes go through jobs, which outlives the list.
  TOnlineUsersList(const TPageServices& services, TFriendsPageJobs& jobs, TOnlineUsersActions actions,
                   int32_t firstInterval, QWidget* parent = nullptr);

  void OnlineUsersTimerTimer();
  void RefreshOnlineUsers();
  void ShowOnlineUsers();
  // The status bar's count of users online, "当前在线人数：" and OnlineTotalText.
  void ShowOnlineTotal();
  // The menu for the online user of that row, as it would open.
  void PrepareOnlineUserMenu(TVirtualNode* row);
  void AddToBuddyMenuItemClick();
  void UserInfoMenuItemClick();
  // The first refresh after that wait, then at the service's pace.
  void StartRefreshing(int32_t firstInterval);
  void StopRefreshing();
  // The count goes from the status bar until the next login's first refresh.
  void LoggedOut();

  std::string OnlineTotalText;
  TVirtualTree* OnlineUserTree = nullptr;
  // The refreshes' pace: the first after the login's wait, then the service's.
  QTimer* OnlineUsersTimer = nullptr;
  // The menu of a user's row (PrepareOnlineUserMenu).
  QMenu* OnlineUsersListPopupMenu = nullptr;
  // Its items; the blog item does nothing yet.
  QAction *AddToBuddyMenuItem = nullptr, *UserInfoMenuItem = nullptr, *UserBlogMenuItem = nullptr,
          *ShowListeningMenuItem1 = nullptr;

 private:
  void BuildMenu();

  TPageServices Services_;
  TFriendsPageJobs& Jobs_;
  TOnlineUsersActions Actions_;
  TStatusIcons StatusIcons_ = MakeStatusIcons();
  std::shared_ptr<TUserInfoList> OnlineUsers_;
  TUserInfo MenuUser_;
};

}  // namespace yoxa
