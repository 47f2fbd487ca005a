/*
 * Runs the friends page: the buddy tree and the online users on the left, the focused profile
 * beside them, and the traffic between them, the local stores and the service. Login loads the
 * stores from disk, queues the requests for what changed since, and then queues the building of
 * the tree, so the order of the queue matters. Tree_ is the shared model: menu actions, chat
 * events and finished jobs change it together with the stores and call ShowBuddyTree, which
 * restores the focus from FocusedKind_ and FocusedId_. Background requests go through Jobs_, while
 * menu actions call the service directly under an hourglass. After anything that can let other
 * jobs run, nodes are looked up again by id.
 */
#include "shell/community/friends/YoXaIMUnit.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/friends/AddBuddyHintUnit.h"
#include "shell/community/friends/BuddyListSheet.h"
#include "shell/community/friends/BuddyPictureWorker.h"
#include "shell/community/friends/BuddyProfilePanel.h"
#include "shell/community/friends/BuddyTreeMenu.h"
#include "shell/community/friends/OnlineUsersList.h"
#include "shell/community/friends/dcPageControl.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/TimerWhileShown.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

// For captions handed straight to widgets. Texts passed around as std::string in this unit are GBK
// and come from Utf8ToGbk instead.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The stamp the service sends what changed since; a store that is not there
// asks for everything.
std::string StampOf(const TCommonInfoNodeManager* store) {
  return store != nullptr ? store->GetStamp() : std::string(kNeverUpdatedStamp);
}

// What request 513 brings of one user.
struct TBuddyProfileReply {
  // Written by the job and read by its callback, which share ownership, so neither depends on the
  // function that queued them.
  TUserInfo User;
  TProgramInfoList Programs;
  TProgramCommentList Comments;
};

// The worker half of a profile refresh: request 513 only; the UI thread
// stores the answer.
std::function<void()> BuddyDetailJob(TCustomCommAgent* agent, const std::string& ownId, const std::string& userId,
                                     std::shared_ptr<TBuddyProfileReply> reply) {
  // Captures copies of the ids and a share of the reply, so nothing refers back to the page while
  // the request runs.
  return [agent, ownId, userId, reply] {
    // An error, so that the missing agent cannot pass for a profile with no content.
    if (agent == nullptr) throw EYoxaError("profile: no service agent");
    agent->GetUserProfile(ownId, userId, reply->Comments, reply->Programs, reply->User);
  };
}

// Keeps a fetched profile: its records in the stores, and its picture's
// address for the picture worker.
void KeepProfile(const TBuddyStores& stores, TBuddyPictureUrls& pictureUrls, const std::string& userId,
                 const TBuddyProfileReply& reply) {
  StoreBuddyProfile(stores, userId, reply.User, reply.Programs, reply.Comments);
  // RequestBuddyPicture later reads the address from this list by user id.
  SetBuddyPictureUrl(pictureUrls, userId, reply.User.PictureUrl);
}

}  // namespace

// Static, so it is shared by successive pages of the class; LoggedOut resets it for the next user.
bool TYoXaIMForm::OwnDetailFetched_ = false;

TFriendsPageSettings& ClientFriendsPageSettings() {
  // Made at the first call and returned by reference from then on, so a change made by one caller
  // is seen by the later ones.
  static TFriendsPageSettings settings;
  return settings;
}

TYoXaIMForm::TYoXaIMForm(IPageHost& host, const TPageServices& services, QWidget* parent, TFriendsPageSettings settings)
    : TBasicForm(host, Q("交友聊天"), parent),
      Services_(services),
      Settings_(std::move(settings)),
      Jobs_(Services_.JobThread) {
  GuestAllowed = false;
  // Paired with FreeSessionBuddyStores in the destructor. The stores belong to the session's data,
  // and this page decides how long they exist.
  CreateSessionBuddyStores(Services_.Session);
  BuildLists();
  ProfilePanel = new TBuddyProfilePanel(Services_, {Settings_.OpenUrl, Settings_.CommentHostUrl}, MainPanel);
  auto* mainLayout = new QVBoxLayout(MainPanel);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->addWidget(ProfilePanel);
  // Needs BuildLists to have run, as the menu is attached to the buddy list's tree.
  BuildMenu();

  UpdateBuddyTimer = new QTimer(this);
  HintTimer = new QTimer(this);
  HintTimer->setInterval(1000);
  connect(UpdateBuddyTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { UpdateBuddyTimerTimer(); }); });
  connect(HintTimer, &QTimer::timeout, this, [this] {
    // Cycles through 1, 2 and 3: from 0 it gives 1, then 2, then 3, and 3 % 3 + 1 is 1 again.
    HintStep_ = HintStep_ % 3 + 1;
    const QString dots(HintStep_, QChar('.'));
    BuddyList->SetWaitDots(dots);
    OnlineUsers->SetWaitDots(dots);
  });
  // The dots move only while the page is on screen.
  RunTimerWhileShown(*HintTimer, *this);

  // The buddies' pictures' files are the session's install's, as the player's are.
  TPicToolSettings pictures = Settings_.Pictures;
  // Filled in only when the settings name no folder. The slash has to be there before "Data/" is
  // appended.
  if (pictures.DataFolder.empty()) pictures.DataFolder = WithTrailingSlash(SessionAppPath(Services_.Session)) + "Data/";
  // The callback captures the page, so the worker must be gone before the page is; the destructor
  // sees to that.
  PictureWorker_ = std::make_unique<TBuddyPictureWorker>(
      [this](const std::string& userId, const TPicture& picture) {
        GuardEvent([&] { BuddyPictureArrived(userId, picture); });
      },
      pictures);
  PictureWorkerSeat_ = SeatLoginPart<TUserPictureLoginPart>(Services_.Pages, *PictureWorker_);
  // The client's first login runs before its windows are made, when no worker
  // was there to take the member's own picture (the chat window and the
  // profile dialog show it): a page made after a login fetches it itself.
  if (!User().IsGuest && !User().Id.empty()) PictureWorker_->AddUser(User().Id, User().PictureUrl);

  if (IFriendsChat* chat = Chat()) {
    TFriendsChatHandlers handlers;
    handlers.OnChatMessage = [this](const TReceiveChatInfo& notice) { OnChatMessageHandler(notice); };
    handlers.OnRequestAgreed = [this](const TReceiveChatInfo& notice) { OnRequestAgreedHandler(notice); };
    handlers.OnRequestAccepted = [this](const TReceiveChatInfo& notice) { OnRequestAcceptedHandler(notice); };
    handlers.OnRequestRefused = [this](const TReceiveChatInfo& notice) { OnRequestRefusedHandler(notice); };
    handlers.OnBuddyRemoved = [this](const TReceiveChatInfo& notice) { OnBuddyRemovedHandler(notice); };
    // This one answers through its second argument: the chat asks for a picture and gets one at
    // once, if need be the default.
    handlers.OnGetBuddyPicture = [this](const std::string& userId, TPicture& picture) {
      OnBuddyPictureNeeded(userId, picture);
    };
    chat->InstallFriendsHandlers(handlers);
    // Remembered so that the destructor takes back handlers only if this page installed them.
    ChatHandlersInstalled_ = true;
  }
  // Joined after the lists, the menu, the panel and the worker exist, because LoggedIn and
  // LoggedOut use them.
  SitInLoginHook(Services_.Pages, *this);
  ClearBuddyDetail();
}

TYoXaIMForm::~TYoXaIMForm() {
  // First of all, since queued jobs and their callbacks hold a pointer to this page.
  Jobs_.Stop();
  // The chat module lives longer than the page: the handlers leave it first.
  if (IFriendsChat* chat = ChatHandlersInstalled_ ? Chat() : nullptr) chat->RemoveFriendsHandlers();
  // The seat refers to the worker, so it is given up before the worker is destroyed.
  PictureWorkerSeat_.reset();
  PictureWorker_.reset();
  // Last, because the parts taken down above may still read the stores.
  FreeSessionBuddyStores(Services_.Session);
}

// Makes the two tabs on the left and hands each a set of callbacks, so the lists report events and
// the page decides what they mean.
void TYoXaIMForm::BuildLists() {
  dcPageControl1 = new TdcPageControl(LeftMainPanel);
  QFont tabFont(QStringLiteral("Arial"));
  tabFont.setPixelSize(12);
  tabFont.setBold(true);
  dcPageControl1->SetTabFont(tabFont, QColor(128, 128, 128));
  dcPageControl1->SetTabSize(90, 18);

  TBuddyListActions buddies;
  buddies.FocusChanged = [this](TVirtualNode* row) { BuddyVirtualStringTreeChange(row); };
  buddies.ExpansionChanged = [this] { SaveExpandState(); };
  buddies.AddBuddyEntryClicked = [this] { ShowSearchUsers(); };
  buddies.RowDoubleClicked = [this] { OpenBuddyChat(); };
  buddies.DropBuddy = [this](TVirtualNode* dragged, TVirtualNode* target) { return DropBuddy(dragged, target); };
  buddies.ButtonReleased = [this](TVirtualNode* row, const QPoint& point) { return BuddyPictureClicked(row, point); };
  // The list's own name editor ends here, in the same RenameGroup that the settings' editor uses.
  buddies.RenameGroup = [this](TVirtualNode* row, const std::string& text) { RenameGroup(row, text); };
  // The stores are passed as a function, so the sheet asks for the current ones each time and
  // keeps no old set.
  BuddyList = new TBuddyListSheet(
      Tree_, [this] { return Stores(); }, std::move(buddies));

  TOnlineUsersActions users;
  // The list already knows the user's details, hence true: no further request is made before the
  // friend request is written.
  users.AddBuddy = [this](const TUserInfo& user) { AddBuddy(user, FirstBuddyGroup(Tree_), true); };
  users.ShowListening = [this](const std::string& status) { ShowListening(status); };
  OnlineUsers = new TOnlineUsersList(Services_, Jobs_, std::move(users), Settings_.FirstOnlineUsersInterval);

  dcPageControl1->addTab(BuddyList, Q("我的好友"));
  dcPageControl1->addTab(OnlineUsers, Q("随机在线用户"));
  auto* layout = new QVBoxLayout(LeftMainPanel);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->addWidget(dcPageControl1);
}

void TYoXaIMForm::BuildMenu() {
  TBuddyTreeMenuActions actions;
  actions.NewGroup = [this] { NewGroupMenuItemClick(); };
  actions.RenameGroup = [this] { ReNameGroupMenuItemClick(); };
  actions.Delete = [this] { DeleteMenuItemClick(); };
  actions.SendMessage = [this] { OpenBuddyChat(); };
  actions.BuddyInfo = [this] {
    const TCommonNodeData* node = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
    // A pending buddy has a profile page too, unlike groups and the fixed entries.
    if (node == nullptr || (node->Kind != kBuddyNode && node->Kind != kPendingBuddyNode) || !Services_.ShowMiniWeb) {
      return;
    }
    Services_.ShowMiniWeb("http://" + SessionProfileWebHost(Services_.Session) + "dj_detail.php?UserId=" + node->Id,
                          Utf8ToGbk("好友档案"), 0, 0);
  };
  actions.ShowListening = [this](const std::string& status) { ShowListening(status); };
  actions.ShowOfflineChanged = [this] { ShowOfflineBuddyMenuItemClick(); };
  BuddyTreeBuddyPopupMenu = new TBuddyTreeMenu(std::move(actions), this);
  TVirtualTree* list = BuddyList->BuddyVirtualStringTree;
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& point) {
    GuardEvent([&] {
      // Until the tree is built there is nothing for the menu to act on. The flag is also set for
      // a guest.
      if (!BuddiesLoaded) return;
      TVirtualNode* row = list->GetNodeAt(point);
      const TCommonNodeData* node = NodeOf(row);
      if (node != nullptr && (node->Kind == kAddBuddyEntryNode || node->Kind == kOwnProfileEntryNode)) return;
      // The menu's actions work on the focused row, so the clicked row takes the focus before the
      // menu opens.
      if (row != nullptr) list->SetFocusedNode(row);
      // The row is null for a click on empty space, and the menu is then prepared without a node.
      PrepareBuddyMenu(row);
      BuddyTreeBuddyPopupMenu->popup(list->viewport()->mapToGlobal(point));
    });
  });
}

// ---- Plumbing ----------------------------------------------------------------

TBuddyStores TYoXaIMForm::Stores() const { return SessionBuddyStores(Services_.Session); }

// May be null, and then there is nothing to talk to the service with; callers check it or let
// their job throw.
TCustomCommAgent* TYoXaIMForm::Agent() const { return Services_.Session.Agent; }

const TUserInfo& TYoXaIMForm::User() const { return SessionUser(Services_.Session); }

TCacheInifile* TYoXaIMForm::Cache() const { return SessionCacheIni(Services_.Session); }

// Looked up at each call and null when there is no chat page, so each use tests the result.
IFriendsChat* TYoXaIMForm::Chat() const { return FindPage<IFriendsChat>(Services_); }

int TYoXaIMForm::Tell(const char* utf8, uint32_t flags) { return TellGbk(Utf8ToGbk(utf8), flags); }

// Returns the code of the button pressed, which DeleteMenuItemClick compares. The text must be GBK
// already; Tell converts UTF-8 first.
int TYoXaIMForm::TellGbk(const std::string& text, uint32_t flags) {
  return ShowPageMessageBox(Services_.Session, text, SystemNoticeCaption(), flags, this);
}

bool TYoXaIMForm::ShowOffline() const { return BuddyTreeBuddyPopupMenu->ShowOffline(); }

// Fills the stores from their files. A store that does not exist, an empty data path or a missing
// file is passed over, and that store keeps the content it has.
void TYoXaIMForm::LoadStoreFiles() {
  const TBuddyStores stores = Stores();
  const std::filesystem::path folder(stores.DataPath);
  auto load = [&](TCommonInfoNodeManager* store, std::string_view name) {
    // With an error code given, exists does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (store != nullptr && !stores.DataPath.empty() && std::filesystem::exists(folder / std::string(name), error)) {
      store->LoadFromFile(folder / std::string(name), true);
    }
  };
  load(stores.Groups, kBuddyGroupStoreFile);
  load(stores.Buddies, kBuddyStoreFile);
  load(stores.Pending, kPendingBuddyStoreFile);
  load(stores.Infos, kBuddyInfoStoreFile);
  load(stores.States, kBuddyStatusStoreFile);
}

// ---- Login ---------------------------------------------------------------------

void TYoXaIMForm::LoggedIn() {
  TBasicForm::LoggedIn();
  // Keeps a repeated login notice from loading the files and queueing the requests twice.
  if (BuddiesLoaded || BuddiesLoading) return;
  if (User().IsGuest || User().Id.empty()) {
    UpdateBuddyTimer->stop();
    OnlineUsers->StopRefreshing();
    // A guest has no buddies to fetch, so the page counts as loaded at once and the timers stay
    // off.
    BuddiesLoaded = true;
    return;
  }
  BuddyList->ShowWaitPanel(true);
  OnlineUsers->ShowWaitPanel(true);
  BuddiesLoading = true;
  // Without a cache, offline buddies are shown. This is set before the tree is refreshed, since
  // RefreshBuddyStates reads the menu item.
  BuddyTreeBuddyPopupMenu->ShowOfflineBuddyMenuItem->setChecked(Cache() != nullptr ? Cache()->GetShowOfflineBuddy()
                                                                                   : true);
  ClearBuddyDetail();
  // Has to come before the requests, which take their stamps from the loaded stores. With empty
  // stores the service would be asked for everything again.
  LoadStoreFiles();

  FetchOwnDetailOnce();
  SyncBuddyGroups();
  SyncBuddies();
  SyncBuddyStates();
  // Queued behind the requests, so the tree is built from stores that already hold the service's
  // changes.
  Jobs_.QueueUiJob([this] {
    BuildBuddyTree();
    RefreshBuddyStates();
    StartBuddyTimers();
  });
  ProfilePanel->PadCommentRows();
}

void TYoXaIMForm::SyncBuddyGroups() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto groups = std::make_shared<TCommonUpdateRecordList>();
  // Read here, when the request is queued, so the job itself does not touch the store.
  const std::string stamp = StampOf(Stores().Groups);
  Jobs_.QueueRequest([agent, userId, stamp, groups] { agent->GetBuddyGroups(userId, stamp, *groups); },
                     [this, groups](bool ok) {
                       // If the request failed, the store keeps the groups loaded from disk and
                       // the tree is built from those.
                       if (ok) yoxa::SyncBuddyGroups(Stores(), *groups);
                     });
}

void TYoXaIMForm::SyncBuddies() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  // The first part receives the picture addresses, the second the changed buddy records.
  auto buddies = std::make_shared<std::pair<std::vector<TUserUrlInfo>, TCommonUpdateRecordList>>();
  const std::string stamp = StampOf(Stores().Buddies);
  Jobs_.QueueRequest(
      [agent, userId, stamp, buddies] { agent->GetBuddies(userId, stamp, buddies->first, buddies->second); },
      [this, buddies](bool ok) {
        // The old addresses go even when the request failed; the buddy records stay as they are in
        // that case.
        BuddyPictureUrls.clear();
        if (!ok) return;
        BuddyPictureUrls = buddies->first;
        yoxa::SyncBuddies(Stores(), buddies->second);
      });
}

void TYoXaIMForm::SyncBuddyStates() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  // Both lists come from one request and are applied together, so the stores do not end up with
  // half an answer.
  auto states = std::make_shared<std::pair<TCommonUpdateRecordList, TCommonUpdateRecordList>>();
  const std::string stamp = StampOf(Stores().States);
  Jobs_.QueueRequest(
      [agent, userId, stamp, states] { agent->GetBuddyStatus(userId, stamp, states->first, states->second); },
      [this, states](bool ok) {
        if (ok) yoxa::SyncBuddyStates(Stores(), states->first, states->second);
      });
}

void TYoXaIMForm::StartBuddyTimers() {
  // Checked again because this runs as a queued job, and the user may have logged out since it was
  // queued.
  if (!User().Id.empty() && !User().IsGuest) {
    BuddyList->ShowWaitPanel(false);
    UpdateBuddyTimer->setInterval(Settings_.UpdateBuddyInterval);
    UpdateBuddyTimer->start();
    OnlineUsers->StartRefreshing(Settings_.FirstOnlineUsersInterval);
    // Chat polling starts only once the buddies are known, so that notices
    // of friend requests meet a tree that holds them.
    if (IFriendsChat* chat = Chat()) chat->StartPolling();
    BuddiesLoaded = true;
  } else {
    BuddiesLoaded = false;
  }
  // Cleared on both paths; otherwise LoggedIn would turn back at its first check from then on.
  BuddiesLoading = false;
}

// Stops the traffic first, then empties the tree, the panel and the stores, so nothing of one user
// is left for the next.
void TYoXaIMForm::LoggedOut() {
  UpdateBuddyTimer->stop();
  // The status bar shows no count until the next login's first refresh.
  OnlineUsers->LoggedOut();
  if (IFriendsChat* chat = Chat()) chat->StopPolling();
  // The flag is static, so without this the next user's own profile would not be fetched.
  OwnDetailFetched_ = false;
  // Lets each missing profile be asked for once more after the next login.
  ProfilesAsked_.clear();
  BuddyPictureUrls.clear();
  // The tree is emptied and redrawn before the stores, so no row on screen stands for a deleted
  // record.
  Tree_.Roots.clear();
  ShowBuddyTree();
  ClearBuddyDetail();
  // In memory only: the files stay for the next login.
  const TBuddyStores stores = Stores();
  for (TCommonInfoNodeManager* store : {stores.Groups, stores.Buddies, stores.Pending, stores.Infos, stores.States}) {
    if (store != nullptr) store->Clear();
  }
  BuddiesLoaded = false;
  BuddiesLoading = false;
  TBasicForm::LoggedOut();
}

void TYoXaIMForm::SetOnlineUsersInterval(int32_t milliseconds) {
  OnlineUsers->OnlineUsersTimer->setInterval(milliseconds);
}

// ---- The tree ------------------------------------------------------------------

void TYoXaIMForm::BuildBuddyTree() {
  if (User().Id.empty()) return;
  // The saved state says which groups were open; without a cache it is empty.
  yoxa::BuildBuddyTree(Tree_, Stores(), User().Id, Cache() != nullptr ? Cache()->GetBuddyTreeExpandState() : "");
  ShowBuddyTree();
}

// Applies the states in the store to the tree already built, then redraws it and tells the chat
// windows, which show buddies too.
void TYoXaIMForm::RefreshBuddyStates() {
  yoxa::RefreshBuddyStates(Tree_, Stores(), ShowOffline());
  ShowBuddyTree();
  if (IFriendsChat* chat = Chat()) chat->RefreshChatForms();
}

// The tree's rows hold a place in Tree_, not the node itself, so a pointer got here should not be
// kept across changes to the tree.
TCommonNodeData* TYoXaIMForm::NodeOf(TVirtualNode* row) { return BuddyList->NodeOf(row); }

TVirtualNode* TYoXaIMForm::RowOf(uint8_t kind, const std::string& id) const { return BuddyList->RowOf(kind, id); }

QLineEdit* TYoXaIMForm::GroupNameEditor() const { return BuddyList->GroupNameEditor(); }

// Redraws from Tree_ and finds the focused row by kind and id, because its position may have
// changed. Callers that want another row focused set these two fields first.
void TYoXaIMForm::ShowBuddyTree() { BuddyList->ShowTree(FocusedKind_, FocusedId_); }

void TYoXaIMForm::SaveExpandState() {
  if (Cache() != nullptr) Cache()->SetBuddyTreeExpandState(BuddyExpandState(Tree_));
}

// One round of the status refresh. The timer stops at the start and is restarted by the last
// queued job, so a slow request cannot make rounds pile up.
void TYoXaIMForm::UpdateBuddyTimerTimer() {
  UpdateBuddyTimer->stop();
  // The timer stays stopped here; the next login starts it again.
  if (User().Id.empty()) return;
  SyncBuddyStates();
  Jobs_.QueueUiJob([this] { RefreshBuddyStates(); });
  // Queued after the refresh, so the interval counts from the end of a round.
  Jobs_.QueueUiJob([this] { UpdateBuddyTimer->start(Settings_.UpdateBuddyInterval); });
}

void TYoXaIMForm::ShowOfflineBuddyMenuItemClick() {
  // Saved first, so the choice is kept for the next login, where LoggedIn reads it back.
  if (Cache() != nullptr) Cache()->SetShowOfflineBuddy(ShowOffline());
  RefreshBuddyStates();
}

void TYoXaIMForm::OpenBuddyChat() {
  const TCommonNodeData* node = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
  // Service members can be chatted with as well, though they are not buddies.
  if (node == nullptr || (node->Kind != kBuddyNode && node->Kind != kServiceMemberNode)) return;
  TUserInfo user;
  user.Id = node->Id;
  user.NickName = node->Name;
  user.OnlineStatus = node->Status;
  if (IFriendsChat* chat = Chat()) {
    chat->OpenChatForm(user);
  } else {
    LogAbsentPage("OpenChatForm");
  }
}

void TYoXaIMForm::PrepareBuddyMenu(TVirtualNode* row) { BuddyTreeBuddyPopupMenu->Prepare(NodeOf(row)); }

// Reads a status of two parts divided by a bar. "1|205" gives "1" and "205" and opens the page of
// program 205; "1|0" opens nothing; a first part other than "1" opens the station's page.
void TYoXaIMForm::ShowListening(const std::string& status) {
  if (!Services_.ShowMiniWeb) return;
  const size_t bar = status.find('|');
  // With no bar, find returns npos and substr takes the whole text as the first part.
  const std::string first = status.substr(0, bar);
  const std::string second = bar == std::string::npos ? std::string() : status.substr(bar + 1);
  if (first != "1") {
    Services_.ShowMiniWeb("http://" + SessionProfileWebHost(Services_.Session) + "station_index.htm",
                          Utf8ToGbk("电台详细信息"), 0, 1);
  } else if (second != "0") {
    Services_.ShowMiniWeb(
        "http://" + SessionProfileWebHost(Services_.Session) + "program_detail.php?ProgramId=" + second,
        Utf8ToGbk("节目详细信息"), 0, 2);
  }
}

void TYoXaIMForm::ShowSearchUsers() {
  TSearchUsersSettings search;
  search.Services = Services_;
  // The search window can outlast this page. The weak pointer lets its callback notice that and do
  // nothing, where it would otherwise call into a destroyed object.
  std::weak_ptr<bool> alive = Jobs_.Alive();
  search.AddBuddy = [this, alive](const TUserInfo& user) {
    // No group is chosen in the search window, hence the -1.
    if (!alive.expired()) AddBuddy(user, -1, true);
  };
  if (Settings_.ShowSearchUsers) {
    Settings_.ShowSearchUsers(search);
  } else {
    yoxa::ShowSearchUsers(search);
  }
}

// ---- Groups and deleting --------------------------------------------------------------

namespace {

// The hourglass for as long as a request of the tree's menu runs.
class THourglass {
 public:
  // Override cursors are stacked, so each set needs exactly one restore. The destructor does it on
  // early returns and exceptions alike.
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time.
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace

// Creates the group at the service first and adds it to the tree only once it has an id, then goes
// straight on to naming it.
void TYoXaIMForm::NewGroupMenuItemClick() {
  const std::string name = UniqueGroupName(Tree_, Utf8ToGbk("新组"));
  std::string groupId;
  {
    // Lets waiting events run, such as repainting where the menu was, before the request blocks
    // the window.
    QApplication::processEvents();
    THourglass hourglass;
    try {
      TCustomCommAgent* agent = Agent();
      if (agent != nullptr) groupId = agent->AddBuddyGroup(User().Id, name);
    } catch (const std::exception& error) {
      LogFriendsJobError("new group", &error);
      return;
    }
  }
  // Empty when there was no agent or the service gave no id; the tree is left as it was.
  if (groupId.empty()) return;
  TBuddyTreeNode group;
  group.Data.Id = groupId;
  group.Data.Name = name;
  group.Data.Kind = kBuddyGroupNode;
  Tree_.Roots.push_back(std::move(group));
  AddGroupPlaceholders(Tree_);
  // The new group must be the focused row after the redraw, because the rename below works on the
  // focused row.
  FocusedKind_ = kBuddyGroupNode;
  FocusedId_ = groupId;
  ShowBuddyTree();
  ReNameGroupMenuItemClick();
}

void TYoXaIMForm::ReNameGroupMenuItemClick() {
  TVirtualNode* row = BuddyList->BuddyVirtualStringTree->FocusedNode();
  TCommonNodeData* node = NodeOf(row);
  // The default group keeps its name, so the request ends here for it.
  if (node == nullptr || node->Kind != kBuddyGroupNode || node->Id == kDefaultGroupId) return;
  // Without an editor from the settings, the name is edited in the row and RenameGroup is called
  // later through the list's callback.
  if (!Settings_.EditGroupName) return BuddyList->OpenGroupNameEditor(row);
  std::string text = node->Name;
  node->Editing = 1;
  BuddyList->BuddyVirtualStringTree->viewport()->update();
  const bool changed = Settings_.EditGroupName(text);
  // The focused row is read anew, because the editor can let the tree change while it is open.
  if (TCommonNodeData* still = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode())) still->Editing = 0;
  if (changed) RenameGroup(BuddyList->BuddyVirtualStringTree->FocusedNode(), text);
  BuddyList->BuddyVirtualStringTree->viewport()->update();
}

// Both ways of editing end here. The name in the tree changes only after the service has accepted
// it, so a failed request leaves the old one in place.
void TYoXaIMForm::RenameGroup(TVirtualNode* row, const std::string& newText) {
  TCommonNodeData* node = NodeOf(row);
  if (node == nullptr || node->Kind != kBuddyGroupNode || node->Id == kDefaultGroupId) return;
  // The unchanged name is no rename: the service would get the name with a
  // number behind it.
  if (newText.empty() || newText == node->Name) return;
  // The free form of the name is found against the current tree, so two groups do not get the same
  // one.
  const std::string name = UniqueGroupName(Tree_, newText);
  // Copied before events are processed, since the node may be gone afterwards; the group is then
  // found again by this id.
  const std::string groupId = node->Id;
  QApplication::processEvents();
  THourglass hourglass;
  try {
    TCustomCommAgent* agent = Agent();
    if (agent == nullptr) return;
    agent->RenameBuddyGroup(User().Id, groupId, name);
  } catch (const std::exception& error) {
    LogFriendsJobError("rename group", &error);
    return;
  }
  const int index = FindGroup(Tree_, groupId);
  if (index >= 0) Tree_.Roots[static_cast<size_t>(index)].Data.Name = name;
  BuddyList->BuddyVirtualStringTree->viewport()->update();
}

// Moves a buddy to the group he was dropped on: first at the service, then in the tree and in his
// stored record. False means nothing was moved.
bool TYoXaIMForm::DropBuddy(TVirtualNode* dragged, TVirtualNode* target) {
  const TBuddyNodePlace* from = GetNodeData<TBuddyNodePlace>(dragged);
  const TBuddyNodePlace* to = GetNodeData<TBuddyNodePlace>(target);
  if (from == nullptr || to == nullptr) return false;
  const int group = BuddyDropGroup(Tree_, *from, *to);
  // A negative index means the two places allow no move.
  if (group < 0) return false;
  // Ids are taken before the request, because places in the tree may shift while it runs.
  const std::string buddyId = NodeAt(Tree_, *from)->Id;
  const std::string groupId = Tree_.Roots[static_cast<size_t>(group)].Data.Id;
  {
    THourglass hourglass;
    try {
      TCustomCommAgent* agent = Agent();
      if (agent == nullptr) return false;
      agent->MoveBuddy(User().Id, buddyId, groupId);
    } catch (const std::exception& error) {
      LogFriendsJobError("move buddy", &error);
      return false;
    }
  }
  // Found again: a job may have changed the tree while the request ran.
  MoveBuddyNode(Tree_, FindBuddyNode(Tree_, buddyId, {kBuddyNode}), FindGroup(Tree_, groupId));
  // The buddy's record follows too, so that a refresh that brings him back
  // (offline buddies hidden) puts him into his new group; the service's
  // change comes with the next login as well.
  const TBuddyStores stores = Stores();
  TCommonInfoNode* record = nullptr;
  // The root is ruled out because FindById can hand it back, and the group id belongs on the
  // buddy's own record.
  if (stores.Buddies != nullptr && stores.Buddies->FindById(buddyId, record) && record != stores.Buddies->GetRoot()) {
    record->SetAttr("GroupId", groupId);
    SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
  }
  // Keeps the focus on the moved buddy, whose row is now under another group.
  FocusedKind_ = kBuddyNode;
  FocusedId_ = buddyId;
  ShowBuddyTree();
  return true;
}

// Deletes the focused buddy, pending request or group, each after a question. A buddy or group
// leaves the tree only after the service call went through.
void TYoXaIMForm::DeleteMenuItemClick() {
  TVirtualNode* row = BuddyList->BuddyVirtualStringTree->FocusedNode();
  const TBuddyNodePlace* placed = GetNodeData<TBuddyNodePlace>(row);
  TCommonNodeData* node = placed ? NodeAt(Tree_, *placed) : nullptr;
  // The common ending: the scroll bar is set anew and the panel emptied. A No leaves without it,
  // so the shown profile stays.
  auto finish = [this] {
    BuddyList->ResetScroll();
    ClearBuddyDetail();
  };
  if (node == nullptr) return finish();
  // Place, id and name are copied here, because the question lets events run and the node may not
  // survive it.
  const TBuddyNodePlace place = *placed;
  const std::string id = node->Id;
  const std::string name = node->Name;
  auto ask = [this](const std::string& question) {
    return TellGbk(question, 36) != 7;  // anything but No
  };
  const TBuddyStores stores = Stores();
  switch (node->Kind) {
    case kBuddyNode: {
      if (!ask(Utf8ToGbk("确认要删除") + name + Utf8ToGbk("吗？"))) return;
      QApplication::processEvents();
      // Stays false without an agent or after an error, and then neither the tree nor the stores
      // are touched.
      bool deleted = false;
      {
        THourglass hourglass;
        try {
          if (TCustomCommAgent* agent = Agent()) {
            agent->DeleteBuddy(User().Id, User().NickName, id);
            deleted = true;
          }
        } catch (const std::exception& error) {
          LogFriendsJobError("delete buddy", &error);
        }
      }
      if (deleted) {
        // The question and the request let other jobs change the tree meanwhile.
        DeleteMemberNode(Tree_, FindBuddyNode(Tree_, id, {kBuddyNode}));
        // The buddy is taken out of three stores, each saved at once, so he does not come back
        // from the files at the next login.
        if (stores.Buddies) stores.Buddies->DeleteById(id);
        SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
        if (stores.States) stores.States->DeleteById(id);
        SaveBuddyStore(stores, stores.States, kBuddyStatusStoreFile);
        // Profiles are filed under the id with "Buddy:" in front, the same key the focus handler
        // looks up.
        if (stores.Infos) stores.Infos->DeleteById("Buddy:" + id);
        SaveBuddyStore(stores, stores.Infos, kBuddyInfoStoreFile);
        AddGroupPlaceholders(Tree_);
        ShowBuddyTree();
      }
      return finish();
    }
    // No service call here: the pending entry is dropped from the tree and its own store only.
    case kPendingBuddyNode:
      if (!ask(Utf8ToGbk("未授权，你确认要删除") + name + Utf8ToGbk("吗？"))) return;
      DeleteMemberNode(Tree_, FindBuddyNode(Tree_, id, {kPendingBuddyNode}));
      if (stores.Pending) stores.Pending->DeleteById(id);
      SaveBuddyStore(stores, stores.Pending, kPendingBuddyStoreFile);
      AddGroupPlaceholders(Tree_);
      ShowBuddyTree();
      return finish();
    case kBuddyGroupNode: {
      if (id == kDefaultGroupId) return finish();
      // Checked before the question, while the copied place still matches the tree.
      if (!IsEmptyGroup(Tree_.Roots[static_cast<size_t>(place.Root)])) {
        Tell("你只能删除为空的组，请将该组的所有好友移动到另一个组中！");
        return;
      }
      if (!ask(Utf8ToGbk("确认要删除") + name + Utf8ToGbk("吗？"))) return;
      QApplication::processEvents();
      {
        THourglass hourglass;
        try {
          TCustomCommAgent* agent = Agent();
          if (agent == nullptr) return;
          agent->DeleteBuddyGroup(User().Id, id);
        } catch (const std::exception& error) {
          LogFriendsJobError("delete group", &error);
          return finish();
        }
      }
      // In memory: the file is written with the store's next save.
      if (stores.Groups) stores.Groups->DeleteById(id);
      // The index is found again by id, as the question and the request may have let the tree
      // change.
      if (const int index = FindGroup(Tree_, id); index >= 0) Tree_.Roots.erase(Tree_.Roots.begin() + index);
      ShowBuddyTree();
      return finish();
    }
    default:
      return finish();
  }
}

// ---- Adding buddies --------------------------------------------------------------

void TYoXaIMForm::AddBuddy(const std::string& userId) {
  // Only the id is known here, so false makes the other AddBuddy fetch the user's details.
  TUserInfo user;
  user.Id = userId;
  AddBuddy(user, -1, false);
}

// Checks that the user may be added, gets his details if needed, asks for a request text, sends it
// through the chat and enters him as pending. Cancelling the text ends it with nothing sent.
void TYoXaIMForm::AddBuddy(const TUserInfo& given, int groupIndex, bool detailsKnown) {
  if (User().IsGuest || User().Id.empty()) {
    Tell("您要登录才能添加好友！");
    return;
  }
  if (given.Id == User().Id) {
    Tell("不能添加自己！");
    return;
  }
  // Pending users count too, so a second request to the same user is not sent.
  if (IsBuddyOrPending(Tree_, Stores(), given.Id)) {
    Tell("该用户已经是你的好友！");
    return;
  }
  // A working copy, because GetUserServices writes the details into it.
  TUserInfo user = given;
  if (!detailsKnown) {
    ShowWaitHint(Utf8ToGbk("取用户信息..."), true);
    try {
      TCustomCommAgent* agent = Agent();
      if (agent == nullptr) throw EYoxaError("add buddy: no service agent");
      agent->GetUserServices(user);
    } catch (...) {
      // The hint is closed before the error goes on to the caller; otherwise it would stay on
      // screen.
      CloseWaitHint();
      throw;
    }
    CloseWaitHint();
  }
  std::string text;
  if (Settings_.AskRequestText) {
    if (!Settings_.AskRequestText(text)) return;
  } else {
    TAddBuddyHintForm form(MainFormWidget() ? MainFormWidget() : window());
    if (form.exec() != QDialog::Accepted) return;
    text = form.RequestText();
  }
  // A request is not sent with an empty text; a short greeting stands in.
  if (text.empty()) text = Utf8ToGbk("你好！");
  TChatInfo message;
  message.FromId = User().Id;
  message.FromNick = User().NickName;
  message.ToId = user.Id;
  message.Text = text;
  message.Kind = user.Gender != 0 ? "20" : "21";
  // Decided by the status's first character: "0|0" gives 1, "1|205" gives 0, and an empty status
  // gives 0 because the empty test comes first.
  message.LeaveWord = !user.OnlineStatus.empty() && user.OnlineStatus[0] == '0' ? 1 : 0;
  if (IFriendsChat* chat = Chat()) {
    chat->QueueMessage(message);
  } else {
    LogAbsentPage("QueueMessage (friend request)");
  }
  try {
    AddPendingBuddy(Tree_, Stores(), user, groupIndex);
    ShowBuddyTree();
  } catch (const std::exception& error) {
    // The request is on its way already; the tree shows it at the next login.
    LogFriendsJobError("pending request", &error);
  }
}

// ---- The chat engine's events -------------------------------------------------------

void TYoXaIMForm::OnChatMessageHandler(const TReceiveChatInfo&) { CloseWaitHint(); }

void TYoXaIMForm::OnRequestAgreedHandler(const TReceiveChatInfo& notice) {
  AddAgreedBuddy(Tree_, Stores(), notice);
  ShowBuddyTree();
}

void TYoXaIMForm::OnRequestAcceptedHandler(const TReceiveChatInfo& notice) {
  // The answer is the group the new buddy still has to be moved to at the service; empty means no
  // move is needed.
  const std::string moveTo = ResolvePendingRequest(Tree_, Stores(), notice.FromId, true);
  ShowBuddyTree();
  if (moveTo.empty()) return;
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  const std::string buddyId = notice.FromId;
  // The tree is right already, so the result of the move is not looked at.
  Jobs_.QueueRequest([agent, userId, buddyId, moveTo] { agent->MoveBuddy(userId, buddyId, moveTo); }, [](bool) {});
}

void TYoXaIMForm::OnRequestRefusedHandler(const TReceiveChatInfo& notice) {
  // False drops the request where true would turn it into a buddy.
  ResolvePendingRequest(Tree_, Stores(), notice.FromId, false);
  ShowBuddyTree();
}

void TYoXaIMForm::OnBuddyRemovedHandler(const TReceiveChatInfo& notice) {
  DropRemovedBuddy(Tree_, Stores(), notice.FromId);
  ShowBuddyTree();
}

void TYoXaIMForm::RequestBuddyPicture(const std::string& userId) {
  if (PictureWorker_) PictureWorker_->AddUser(userId, BuddyPictureUrl(BuddyPictureUrls, userId));
}

// Gives the chat a picture at once: the buddy's own if it is loaded, else the default. In the
// second case the real one is requested and reaches the chat later through BuddyPictureArrived.
void TYoXaIMForm::OnBuddyPictureNeeded(const std::string& userId, TPicture& picture) {
  const TBuddyNodePlace place = FindBuddyNode(Tree_, userId, {kBuddyNode});
  if (const TCommonNodeData* node = NodeAt(Tree_, place);
      node && place.Child >= 0 && node->PictureLoaded != 0 && node->Picture) {
    picture = *node->Picture;
    return;
  }
  picture = DefaultBuddyBitmap ? *DefaultBuddyBitmap : TPicture{};
  RequestBuddyPicture(userId);
}

void TYoXaIMForm::BuddyPictureArrived(const std::string& userId, const TPicture& picture) {
  // The user's own picture has no buddy node, so it goes to the session and the chat, and to the
  // panel if his own entry is focused.
  if (userId == User().Id) {
    if (Services_.Session.User != nullptr) Services_.Session.User->Picture = std::make_shared<TPicture>(picture);
    if (IFriendsChat* chat = Chat()) chat->RefreshOwnPicture();
    const TCommonNodeData* focused = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
    if (focused != nullptr && focused->Kind == kOwnProfileEntryNode) ProfilePanel->ShowPicture(picture.Image);
    return;
  }
  // Passed on before the tree is searched, so the chat gets the picture of a user who is not in
  // the tree as well.
  if (IFriendsChat* chat = Chat()) chat->SetBuddyPicture(userId, picture);
  const TBuddyNodePlace place = FindBuddyNode(Tree_, userId, {kBuddyNode});
  TCommonNodeData* node = NodeAt(Tree_, place);
  if (node == nullptr || place.Child < 0) return;
  node->Picture = std::make_shared<TPicture>(picture);
  // Ends the requests that focusing this buddy would otherwise start each time.
  node->PictureLoaded = 1;
  const TCommonNodeData* focused = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
  // Both pointers lead into Tree_, so equal addresses mean the same buddy.
  if (focused == node) ProfilePanel->ShowPicture(picture.Image);
}

// ---- The profile panel's buddy ----------------------------------------------------

void TYoXaIMForm::FetchOwnDetailOnce() {
  if (OwnDetailFetched_) return;
  const std::string userId = User().Id;
  auto reply = std::make_shared<TBuddyProfileReply>();
  Jobs_.QueueRequest(BuddyDetailJob(Agent(), userId, userId, reply), [this, userId, reply](bool ok) {
    // Marks the attempt and not its success; a failure is not retried until LoggedOut resets the
    // flag.
    OwnDetailFetched_ = true;
    if (!ok) return;
    KeepProfile(Stores(), BuddyPictureUrls, userId, *reply);
  });
}

// Reached from the list's focus callback, from a click on the picture and from BuddyDetailDone.
// Whatever the node lacks is requested, and the panel shows the stored data meanwhile.
void TYoXaIMForm::BuddyVirtualStringTreeChange(TVirtualNode* row) {
  const TCommonNodeData* node = NodeOf(row);
  FocusedKind_ = node ? node->Kind : 0xff;
  FocusedId_ = node ? node->Id : std::string();
  // Takes the last buddy's comments away before a direct fetch below can hold up the redraw.
  ProfilePanel->ShowComments({});
  if (node == nullptr) return ClearBuddyDetail();
  if (node->Kind == kBuddyNode && node->PictureLoaded == 0) RequestBuddyPicture(node->Id);
  if (node->Kind != kBuddyNode && node->Kind != kOwnProfileEntryNode) return ClearBuddyDetail();
  // A buddy whose profile was never fetched would show nothing but his name
  // until his profile changes: it is fetched as a click on his picture would.
  TCommonInfoNode* stored = nullptr;
  // The store is asked before the id is inserted, so buddies with a stored profile are not marked
  // and can still be fetched later if it goes missing.
  if (node->Kind == kBuddyNode && Stores().Infos != nullptr && !Stores().Infos->FindById("Buddy:" + node->Id, stored) &&
      ProfilesAsked_.insert(node->Id).second) {
    const std::string id = node->Id;
    UpdateBuddyDetail(id);
    node = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
    // Another node has the focus by now, and its own change call fills the panel.
    if (node == nullptr || node->Id != id) return;
  }
  if (node->Kind == kOwnProfileEntryNode && !OwnDetailFetched_) {
    const std::string id = node->Id;
    RefreshBuddyDetail(id, false);
    // Set whatever the outcome, so an unreachable service costs the user one wait and not one at
    // each click.
    OwnDetailFetched_ = true;
    node = NodeOf(BuddyList->BuddyVirtualStringTree->FocusedNode());
    if (node == nullptr) return ClearBuddyDetail();
  }
  ShowBuddyDetail(*node);
  // After the panel was cleared, which hides the note.
  ProfilePanel->ShowUpdating(node->DetailUpdating != 0);
}

void TYoXaIMForm::UpdateBuddyDetail(const std::string& userId) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  // A second call for the same buddy ends here while the first is still running.
  if (node == nullptr || node->Kind != kBuddyNode || node->DetailUpdating != 0) return;
  node->DetailUpdating = 1;
  auto reply = std::make_shared<TBuddyProfileReply>();
  Jobs_.QueueRequest(BuddyDetailJob(Agent(), User().Id, userId, reply), [this, userId, reply](bool ok) {
    if (ok) {
      KeepProfile(Stores(), BuddyPictureUrls, userId, *reply);
    }
    BuddyDetailDone(userId, ok);
  });
}

void TYoXaIMForm::BuddyDetailDone(const std::string& userId, bool fetched) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  if (node != nullptr && node->Kind == kBuddyNode) {
    // Forces a new picture request at the next showing, since the picture may have changed along
    // with the profile.
    node->PictureLoaded = 0;
    node->DetailUpdating = 0;
  }
  // A profile that could not be fetched is still out of date: the mark stays
  // so that another click can try again.
  if (fetched) ClearBuddyNeedUpdate(Stores(), userId);
  TVirtualNode* focused = BuddyList->BuddyVirtualStringTree->FocusedNode();
  // Shows the new data, or just removes the updating note after a failure, if the buddy is still
  // the focused one.
  if (node != nullptr && NodeOf(focused) == node) BuddyVirtualStringTreeChange(focused);
  BuddyList->BuddyVirtualStringTree->viewport()->update();
}

bool TYoXaIMForm::BuddyPictureClicked(TVirtualNode* row, const QPoint& point) {
  const TCommonNodeData* node = NodeOf(row);
  // Also guards the next step: the node is read without a check of its own, so a true answer has
  // to mean a buddy row.
  if (!BuddyList->PictureWantsUpdate(row, point)) return false;
  const std::string id = node->Id;
  UpdateBuddyDetail(id);
  // The update may have changed the tree, so the row is found anew by kind and id.
  row = RowOf(kBuddyNode, id);
  if (row == nullptr) return true;
  if (BuddyList->BuddyVirtualStringTree->FocusedNode() == row) {
    // Shown again, now with the note that the profile is being updated.
    BuddyVirtualStringTreeChange(row);
  } else {
    BuddyList->BuddyVirtualStringTree->SetFocusedNode(row);
  }
  return true;
}

// The direct counterpart of UpdateBuddyDetail: it holds up the caller until the answer is stored,
// so the panel can be drawn straight afterwards.
void TYoXaIMForm::RefreshBuddyDetail(const std::string& userId, bool quiet) {
  if (User().Id.empty()) return;
  if (!quiet) ShowWaitHint(Utf8ToGbk("正在更新信息..."), true);
  try {
    if (TCustomCommAgent* agent = Agent()) {
      TBuddyProfileReply reply;
      agent->GetUserProfile(User().Id, userId, reply.Comments, reply.Programs, reply.User);
      KeepProfile(Stores(), BuddyPictureUrls, userId, reply);
    }
  } catch (const std::exception& error) {
    // The panel shows what the store holds.
    LogFriendsJobError("profile", &error);
  }
  if (!quiet) CloseWaitHint();
}

void TYoXaIMForm::ShowBuddyDetail(const TCommonNodeData& node) { ProfilePanel->ShowBuddy(node, Stores(), User()); }

void TYoXaIMForm::ClearBuddyDetail() { ProfilePanel->Clear(); }

// ---- Registration -------------------------------------------------------------------

void RegisterFriendsPage() {
  // Registers how the page is made, not a page: the constructor runs when the slot's page is asked
  // for. The settings are left to the constructor's default.
  RegisterPageClass(kYoXaIMSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) -> TBasicForm* {
    return new TYoXaIMForm(host, services, parent);
  });
}

}  // namespace yoxa
