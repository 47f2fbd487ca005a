#pragma once
// The friends page "交友聊天": the buddy tree (groups, buddies, the service's
// customer-service members, pending friend requests), kept in step with the
// service at login and every minute; the selected buddy's profile, programs
// and comments; the random users online. It adds buddies for the whole client
// (IAddBuddyPage) and answers the login hooks with the online list's pace
// (IFriendsPage). It reaches the chat module through IFriendsChat in its page
// directory. The stores, the tree and the pictures are touched on the UI
// thread only: the page's jobs make the requests, UI jobs apply the answers.
// The page's widgets are built in YoXaIMWidgets.cpp, its profile panel lives
// in YoXaIMProfilePanel.cpp.
#include <QImage>
#include <QPoint>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "service/jobs/DownPicTool.h"
#include "service/session/LoginSetup.h"
#include "shell/community/friends/BuddyDetail.h"
#include "shell/community/friends/BuddySync.h"
#include "shell/community/friends/BuddyTree.h"
#include "shell/community/friends/SearchUsersUnit.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QTimer;

namespace yoxa {

class TBuddyPictureWorker;
class TCacheInifile;
class TdcPageControl;
class TCustomCommAgent;
class TVirtualTree;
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
  void ResetBuddyTreeScroll();
  void UpdateBuddyTimerTimer();
  void ShowOfflineBuddyMenuItemClick();
  void OpenBuddyChat();
  // The menu for that row (null: none) as it would open.
  void PrepareBuddyMenu(TVirtualNode* row);
  // What the buddy or online user with that status listens to, in the mini web.
  void ShowListening(const std::string& status);
  // The left button released on a buddy's picture that wants an update:
  // the profile is fetched again (BuddyDetailJob, BuddyDetailDone). False
  // when the press was not on such a picture.
  bool BuddyPictureClicked(TVirtualNode* row, const QPoint& viewportPoint);
  // The picture area of a row (borders excluded).
  bool InBuddyPicture(TVirtualNode* row, const QPoint& viewportPoint) const;
  // Dropping the dragged buddy on that row: request 608 to the target group,
  // then the node moves there. False when the drop is not taken or failed.
  bool DropBuddy(TVirtualNode* dragged, TVirtualNode* target);
  bool CanDropBuddy(TVirtualNode* dragged, TVirtualNode* target);
  void ShowSearchUsers();
  // The groups and deleting (the tree's menu); the requests go from the UI
  // thread under the hourglass, their failures leave tree and stores alone.
  void NewGroupMenuItemClick();
  void ReNameGroupMenuItemClick();
  // The name editor's new text for a group.
  void RenameGroup(TVirtualNode* row, const std::string& newText);
  // The editor over a group's row while its name is edited; null otherwise.
  QLineEdit* GroupNameEditor() const { return GroupNameEditor_; }
  void DeleteMenuItemClick();
  // The node a row of the tree widget shows; null for none.
  TCommonNodeData* NodeOf(TVirtualNode* row);
  TVirtualNode* RowOf(uint8_t kind, const std::string& id) const;
  const TBuddyTree& Tree() const { return Tree_; }

  // ---- The profile panel ----
  void BuddyVirtualStringTreeChange(TVirtualNode* row);
  void ShowBuddyDetail(const TCommonNodeData& node);
  void ClearBuddyDetail();
  void PadCommentRows();
  // Request 513 into the info store; the wait popup unless quiet; errors swallowed.
  void RefreshBuddyDetail(const std::string& userId, bool quiet);
  // A buddy's profile fetched again on the job thread (BuddyDetailJob), then
  // BuddyDetailDone on the UI thread; nothing while one runs for the buddy.
  void UpdateBuddyDetail(const std::string& userId);
  // fetched: request 513 answered, and its profile is stored.
  void BuddyDetailDone(const std::string& userId, bool fetched);
  void ProgramCellClicked(int row, int column);
  void CommentCellClicked(int row, int column);

  // ---- Online users ----
  void OnlineUsersTimerTimer();
  void RefreshOnlineUsers();
  void ShowOnlineUsers();
  // The status bar's count of users online, "当前在线人数：" and OnlineTotalText.
  void ShowOnlineTotal();
  // The menu for the online user of that row, as it would open.
  void PrepareOnlineUserMenu(TVirtualNode* row);
  void AddToBuddyMenuItemClick();
  void UserInfoMenuItemClick();

  bool BuddiesLoaded = false;
  bool BuddiesLoading = false;
  TBuddyPictureUrls BuddyPictureUrls;
  std::string OnlineTotalText;

  TdcPageControl* dcPageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  TVirtualTree* BuddyVirtualStringTree = nullptr;
  QScrollBar* BuddyTreeScrollBar = nullptr;
  QWidget* WaitHintPanel = nullptr;
  QLabel* DotLabel = nullptr;
  TVirtualTree* OnlineUserTree = nullptr;
  QScrollBar* OnlineUserTreeScrollBar = nullptr;
  QWidget* OnlineUserWaitHintPanel = nullptr;
  QLabel* OnlineUserDotlabel = nullptr;

  QLabel* BuddyImage = nullptr;
  QLabel* UpdateHintLabel = nullptr;
  QLabel* IDLabel = nullptr;
  QLabel* NickNameLabel = nullptr;
  QLabel* GenderLabel = nullptr;
  QLabel* CityLabel = nullptr;
  QLabel* EMailLabel = nullptr;
  QLabel* BirthdayLabel = nullptr;
  QLabel* StatureLabel = nullptr;
  QLabel* AvoirdupoisLabel = nullptr;
  QLabel* BloodTypeLabel = nullptr;
  QLabel* FavorMusicLabel = nullptr;
  QLabel* FavorActorLabel = nullptr;
  QLabel* IntroLabel = nullptr;
  TVirtualTree* BuddyProgramVDT = nullptr;
  QScrollBar* BuddyProgramSkinScrollBar = nullptr;
  TVirtualTree* ProgramCommentVDT = nullptr;
  QScrollBar* CommentTreeBar = nullptr;

  QTimer* UpdateBuddyTimer = nullptr;
  QTimer* OnlineUsersTimer = nullptr;
  QTimer* HintTimer = nullptr;

  QMenu* BuddyTreeBuddyPopupMenu = nullptr;
  QAction* NewGroupMenuItem = nullptr;
  QAction* ReNameGroupMenuItem = nullptr;
  QAction* DeleteGroupMenuItem = nullptr;
  QAction* SendMsgMenuItem = nullptr;
  QAction* DeleteBuddyMenuItem = nullptr;
  QAction* BuddyInfoMenuItem = nullptr;
  QAction* BuddyBlogMenuItem = nullptr;
  QAction* ShowListeningMenuItem = nullptr;
  QAction* ShowOfflineBuddyMenuItem = nullptr;
  QMenu* OnlineUsersListPopupMenu = nullptr;
  QAction* AddToBuddyMenuItem = nullptr;
  QAction* UserInfoMenuItem = nullptr;
  QAction* UserBlogMenuItem = nullptr;
  QAction* ShowListeningMenuItem1 = nullptr;

  // The 14 status icons (32 x 16).
  std::array<QImage, 14> StatusIcons;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  void OpenGroupNameEditor(TVirtualNode* row);
  void CloseGroupNameEditor(bool commit);
  void PlaceGroupNameEditor();
  bool BuddyTreeMouse(QEvent* event);
  void ShowBuddyTree();
  void ApplyDetailView(const TBuddyDetailView& view);
  void ShowComments(std::vector<TProgramComment> rows);
  void ShowBuddyPicture(const QImage& picture);
  void RequestBuddyPicture(const std::string& userId);
  // A request on the job thread, then its answer applied on the UI thread
  // while the page lives and the login is the same.
  void QueueRequest(std::function<void()> request, std::function<void(bool ok)> apply);
  void QueueUiJob(std::function<void()> job);
  void BuildLeftPanel();
  void BuildMainPanel();
  void BuildMenus();
  void DrawBuddyRow(QPainter& painter, const struct TCellPaintInfo& cell);
  bool ShowOffline() const;
  void SaveExpandState();
  static void LogJobError(const char* job, const std::exception* error);

  // Set by the first profile fetch of the own id in a login, cleared at logout.
  static bool OwnDetailFetched_;

  TPageServices Services_;
  TFriendsPageSettings Settings_;
  TBuddyTree Tree_;
  std::vector<TProgramComment> CommentRows_;
  std::vector<TBuddyProgramRow> ProgramRows_;
  std::unique_ptr<TBuddyPictureWorker> PictureWorker_;
  // The worker as the login reaches it (shell/pages/LoginHooks.h).
  std::unique_ptr<TLoginPartSeat> PictureWorkerSeat_;
  bool ChatHandlersInstalled_ = false;
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  bool RebuildingTree_ = false;
  // The record the focused row shows (kind 0xff: none).
  uint8_t FocusedKind_ = 0xff;
  std::string FocusedId_;
  int HintStep_ = 0;
  std::shared_ptr<TUserInfoList> OnlineUsers_;
  TUserInfo MenuUser_;
  // The status the buddy menu's listening item was made for.
  std::string MenuBuddyStatus_;
  // Buddies whose missing profile was asked for in this login.
  std::set<std::string> ProfilesAsked_;
  QLineEdit* GroupNameEditor_ = nullptr;
  std::string EditedGroupId_;
  // A buddy pressed with the left button, and whether it is being dragged.
  std::string DragBuddyId_;
  QPoint DragStart_;
  bool Dragging_ = false;
};

// Puts the page into its slot.
void RegisterFriendsPage();

}  // namespace yoxa
