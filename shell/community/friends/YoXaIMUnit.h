#pragma once
// The friends page "交友聊天": the buddy tree (groups, buddies, the service's
// customer-service members, pending friend requests), kept in step with the
// service at login and every minute; the selected buddy's profile, programs
// and comments; the random users online. It adds buddies for the whole client
// (IAddBuddyPage) and answers the login hooks with the online list's pace
// (IFriendsPage). It reaches the chat module through IFriendsChat in its page
// directory. The stores, the tree and the pictures are touched on the UI
// thread only: the page's jobs make the requests, UI jobs apply the answers.
// The page owns its parts: the buddy list and its menu, the online users'
// list and the profile panel.
#include <QPoint>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "service/jobs/DownPicTool.h"
#include "service/session/LoginSetup.h"
#include "shell/community/friends/BuddyDetail.h"
#include "shell/community/friends/BuddySync.h"
#include "shell/community/friends/BuddyTree.h"
#include "shell/community/friends/FriendsPageJobs.h"
#include "shell/community/friends/SearchUsersUnit.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"

class QLineEdit;
class QTimer;

namespace yoxa {

class TBuddyListSheet;
class TBuddyPictureWorker;
class TBuddyProfilePanel;
class TBuddyTreeMenu;
class TCacheInifile;
class TdcPageControl;
class TCustomCommAgent;
class TOnlineUsersList;
struct TVirtualNode;

struct TFriendsPageSettings {
  // The friend-request dialog: false for Cancel; null: TAddBuddyHintForm.
  std::function<bool(std::string& requestText)> AskRequestText;
  // The group name editor (GBK; false: left without a new text); null: the
  // editor in the tree's row.
  std::function<bool(std::string& name)> EditGroupName;
  // Opens a web address outside the client; null: the default browser.
  std::function<void(const std::string& address)> OpenUrl;
  // Opens the find-users dialog; null: ShowSearchUsers.
  std::function<void(const TSearchUsersSettings& settings)> ShowSearchUsers;
  TPicToolSettings Pictures;
  // The comment pages' host (no trailing '/'); empty: the built-in update host.
  std::string CommentHostUrl;
  int32_t UpdateBuddyInterval = 60'432;
  int32_t FirstOnlineUsersInterval = 30'000;
};

// The settings the client's page is made with.
TFriendsPageSettings& ClientFriendsPageSettings();

class TYoXaIMForm final : public TBasicForm, public IFriendsPage, public IAddBuddyPage {
 public:
  TYoXaIMForm(IPageHost& host, const TPageServices& services, QWidget* parent = nullptr,
              TFriendsPageSettings settings = ClientFriendsPageSettings());
  ~TYoXaIMForm() override;

  // ---- Login hooks ----
  void LoggedIn() override;
  void LoggedOut() override;
  void SetOnlineUsersInterval(int32_t milliseconds) override;

  // ---- Adding buddies ----
  // The user (at least the Id) as a pending request under that root node (-1:
  // the first group); details known: nickname, gender and status as given.
  // Refusals are told; a failing request 504 raises after the wait popup closed.
  void AddBuddy(const TUserInfo& user, int groupIndex, bool detailsKnown);
  void AddBuddy(const std::string& userId) override;

  // ---- The chat engine's events ----
  void OnChatMessageHandler(const TReceiveChatInfo& notice);
  void OnRequestAgreedHandler(const TReceiveChatInfo& notice);
  void OnRequestAcceptedHandler(const TReceiveChatInfo& notice);
  void OnRequestRefusedHandler(const TReceiveChatInfo& notice);
  void OnBuddyRemovedHandler(const TReceiveChatInfo& notice);
  void OnBuddyPictureNeeded(const std::string& userId, TPicture& picture);
  void BuddyPictureArrived(const std::string& userId, const TPicture& picture);

  // ---- The tree ----
  void BuildBuddyTree();
  void RefreshBuddyStates();
  void UpdateBuddyTimerTimer();
  void ShowOfflineBuddyMenuItemClick();
  void OpenBuddyChat();
  // The menu for that row (null: none) as it would open.
  void PrepareBuddyMenu(TVirtualNode* row);
  // What the buddy or online user with that status listens to, in the mini web.
  void ShowListening(const std::string& status);
  // The left button released on a buddy's picture that wants an update:
  // the profile is fetched again (UpdateBuddyDetail, BuddyDetailDone). False
  // when the press was not on such a picture.
  bool BuddyPictureClicked(TVirtualNode* row, const QPoint& viewportPoint);
  // Dropping the dragged buddy on that row: request 608 to the target group,
  // then the node moves there. False when the drop is not taken or failed.
  bool DropBuddy(TVirtualNode* dragged, TVirtualNode* target);
  void ShowSearchUsers();
  // The groups and deleting (the tree's menu); the requests go from the UI
  // thread under the hourglass, their failures leave tree and stores alone.
  void NewGroupMenuItemClick();
  void ReNameGroupMenuItemClick();
  // The name editor's new text for a group.
  void RenameGroup(TVirtualNode* row, const std::string& newText);
  // The editor over a group's row while its name is edited; null otherwise.
  QLineEdit* GroupNameEditor() const;
  void DeleteMenuItemClick();
  // The node a row of the buddy list shows; null for none.
  TCommonNodeData* NodeOf(TVirtualNode* row);
  TVirtualNode* RowOf(uint8_t kind, const std::string& id) const;
  const TBuddyTree& Tree() const { return Tree_; }

  // ---- The profile panel's buddy ----
  // The focused row's profile in the panel, fetched first when it was never.
  void BuddyVirtualStringTreeChange(TVirtualNode* row);
  // Request 513 into the info store; the wait popup unless quiet; errors swallowed.
  void RefreshBuddyDetail(const std::string& userId, bool quiet);
  // A buddy's profile fetched again on the job thread, then BuddyDetailDone
  // on the UI thread; nothing while one runs for the buddy.
  void UpdateBuddyDetail(const std::string& userId);
  // fetched: request 513 answered, and its profile is stored.
  void BuddyDetailDone(const std::string& userId, bool fetched);

  bool BuddiesLoaded = false;
  bool BuddiesLoading = false;
  TBuddyPictureUrls BuddyPictureUrls;

  TdcPageControl* dcPageControl1 = nullptr;
  TBuddyListSheet* BuddyList = nullptr;
  TOnlineUsersList* OnlineUsers = nullptr;
  TBuddyProfilePanel* ProfilePanel = nullptr;
  TBuddyTreeMenu* BuddyTreeBuddyPopupMenu = nullptr;
  QTimer* UpdateBuddyTimer = nullptr;
  QTimer* HintTimer = nullptr;

 private:
  TBuddyStores Stores() const;
  // The session's agent, user and settings file.
  TCustomCommAgent* Agent() const;
  const TUserInfo& User() const;
  TCacheInifile* Cache() const;
  // The chat module in the page directory, or null.
  IFriendsChat* Chat() const;
  int Tell(const char* utf8, uint32_t flags = 0x40);
  int TellGbk(const std::string& text, uint32_t flags);
  void LoadStoreFiles();
  // The jobs of a login: requests on the job thread, their answers applied
  // to the stores on the UI thread in the same order.
  void FetchOwnDetailOnce();
  void SyncBuddyGroups();
  void SyncBuddies();
  void SyncBuddyStates();
  void StartBuddyTimers();
  void BuildLists();
  void BuildMenu();
  void ShowBuddyTree();
  void ShowBuddyDetail(const TCommonNodeData& node);
  void ClearBuddyDetail();
  void RequestBuddyPicture(const std::string& userId);
  bool ShowOffline() const;
  void SaveExpandState();

  // Set by the first profile fetch of the own id in a login, cleared at logout.
  static bool OwnDetailFetched_;

  TPageServices Services_;
  TFriendsPageSettings Settings_;
  TBuddyTree Tree_;
  TFriendsPageJobs Jobs_;
  std::unique_ptr<TBuddyPictureWorker> PictureWorker_;
  // The worker as the login reaches it (shell/pages/LoginHooks.h).
  std::unique_ptr<TLoginPartSeat> PictureWorkerSeat_;
  bool ChatHandlersInstalled_ = false;
  // The record the focused row shows (kind 0xff: none).
  uint8_t FocusedKind_ = 0xff;
  std::string FocusedId_;
  int HintStep_ = 0;
  // Buddies whose missing profile was asked for in this login.
  std::set<std::string> ProfilesAsked_;
};

// Puts the page into its slot.
void RegisterFriendsPage();

}  // namespace yoxa
