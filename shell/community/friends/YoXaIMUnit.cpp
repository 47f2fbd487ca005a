#include "shell/community/friends/YoXaIMUnit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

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
#include "shell/community/friends/BuddyPictureWorker.h"
#include "shell/community/friends/dcPageControl.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

// Set by the first profile fetch of the own id in a login, cleared at logout.
bool OwnDetailFetched = false;

constexpr int kBuddyRowHeight = 18;
const QColor kNavy(0, 0, 128);
const QColor kGreyText(128, 128, 128);

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

void LogJobError(const char* job, const std::exception* error) {
  std::fprintf(stderr, "friends page: %s: %s\n", job, error ? error->what() : "unknown error");
  std::fflush(stderr);
}

// The status icons of the buddy list: a head and shoulders, blue for men and
// rose for women, grey while offline, hollow for a request not yet answered,
// with an orange mark when the buddy's profile has changed.
QImage StatusIcon(bool female, bool offline, bool pending, bool needsUpdate, bool onlineList) {
  QImage image(32, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor colour = female ? QColor(214, 84, 140) : QColor(46, 110, 196);
  if (offline) colour = QColor(150, 150, 150);
  if (onlineList) colour = colour.lighter(110);
  const int x = 8;
  if (pending) {
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(Qt::white);
  } else {
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
  }
  painter.drawEllipse(QRectF(x + 3, 1.5, 7, 7));
  painter.drawRoundedRect(QRectF(x, 9, 13, 6), 3, 3);
  if (needsUpdate) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 140, 20));
    painter.drawEllipse(QRectF(x + 15, 2, 6, 6));
  }
  return image;
}

QString GbkText(const std::string& gbk) { return GbkToQString(gbk); }

}  // namespace

TFriendsPageSettings& ClientFriendsPageSettings() {
  static TFriendsPageSettings settings;
  return settings;
}

TYoXaIMForm::TYoXaIMForm(IPageHost& host, const TPageServices& services, QWidget* parent, TFriendsPageSettings settings)
    : TBasicForm(host, Q("交友聊天"), parent), Services_(services), Settings_(std::move(settings)) {
  GuestAllowed = false;
  CreateBuddyStores();
  for (int i = 0; i < 12; ++i) {
    const bool needsUpdate = i >= 6;
    const int base = i % 6;
    const bool pending = base >= 4;
    const bool female = pending ? base == 5 : base >= 2;
    const bool offline = !pending && base % 2 == 1;
    StatusIcons[static_cast<size_t>(i)] = StatusIcon(female, offline, pending, needsUpdate, false);
  }
  StatusIcons[12] = StatusIcon(false, false, false, false, true);
  StatusIcons[13] = StatusIcon(true, false, false, false, true);

  BuildLeftPanel();
  BuildMainPanel();
  BuildMenus();

  UpdateBuddyTimer = new QTimer(this);
  OnlineUsersTimer = new QTimer(this);
  OnlineUsersTimer->setInterval(Settings_.FirstOnlineUsersInterval);
  HintTimer = new QTimer(this);
  HintTimer->setInterval(1000);
  connect(UpdateBuddyTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { UpdateBuddyTimerTimer(); }); });
  connect(OnlineUsersTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { OnlineUsersTimerTimer(); }); });
  connect(HintTimer, &QTimer::timeout, this, [this] {
    HintStep_ = HintStep_ % 3 + 1;
    const QString dots(HintStep_, QChar('.'));
    DotLabel->setText(dots);
    OnlineUserDotlabel->setText(dots);
  });
  HintTimer->start();

  PictureWorker_ = std::make_unique<TBuddyPictureWorker>(
      [this](const std::string& userId, const TPicture& picture) {
        GuardEvent([&] { BuddyPictureArrived(userId, picture); });
      },
      Settings_.Pictures);
  PictureWorkerSeat_ = SeatLoginPart<TUserPictureLoginPart>(Services_.Pages, *PictureWorker_);

  if (IFriendsChat* chat = Chat()) {
    TFriendsChatHandlers handlers;
    handlers.OnChatMessage = [this](const TReceiveChatInfo& notice) { OnChatMessageHandler(notice); };
    handlers.OnRequestAgreed = [this](const TReceiveChatInfo& notice) { OnRequestAgreedHandler(notice); };
    handlers.OnRequestAccepted = [this](const TReceiveChatInfo& notice) { OnRequestAcceptedHandler(notice); };
    handlers.OnRequestRefused = [this](const TReceiveChatInfo& notice) { OnRequestRefusedHandler(notice); };
    handlers.OnBuddyRemoved = [this](const TReceiveChatInfo& notice) { OnBuddyRemovedHandler(notice); };
    handlers.OnGetBuddyPicture = [this](const std::string& userId, TPicture& picture) {
      OnBuddyPictureNeeded(userId, picture);
    };
    chat->InstallFriendsHandlers(handlers);
    ChatHandlersInstalled_ = true;
  }
  SitInLoginHook(Services_.Pages, *this);
  ClearBuddyDetail();
}

TYoXaIMForm::~TYoXaIMForm() {
  *Alive_ = false;
  Alive_.reset();
  // The chat module lives longer than the page: the handlers leave it first.
  if (IFriendsChat* chat = ChatHandlersInstalled_ ? Chat() : nullptr) chat->RemoveFriendsHandlers();
  PictureWorkerSeat_.reset();
  PictureWorker_.reset();
  FreeBuddyStores();
}

// ---- Plumbing ----------------------------------------------------------------

TBuddyStores TYoXaIMForm::Stores() const { return ClientBuddyStores(SessionDataPath(Services_.Session)); }

TCustomCommAgent* TYoXaIMForm::Agent() const { return Services_.Session.Agent; }

const TUserInfo& TYoXaIMForm::User() const { return SessionUser(Services_.Session); }

TCacheInifile* TYoXaIMForm::Cache() const { return SessionCacheIni(Services_.Session); }

IFriendsChat* TYoXaIMForm::Chat() const { return FindPage<IFriendsChat>(Services_); }

int TYoXaIMForm::Tell(const char* utf8, uint32_t flags) { return TellGbk(Utf8ToGbk(utf8), flags); }

int TYoXaIMForm::TellGbk(const std::string& text, uint32_t flags) {
  return ShowPageMessageBox(Services_.Session, text, SystemNoticeCaption(), flags, this);
}

bool TYoXaIMForm::ShowOffline() const { return ShowOfflineBuddyMenuItem->isChecked(); }

void TYoXaIMForm::QueueRequest(std::function<void()> request, std::function<void(bool ok)> apply) {
  auto ok = std::make_shared<std::atomic<bool>>(false);
  auto work = [request = std::move(request), ok] {
    try {
      request();
      ok->store(true);
    } catch (const std::exception& error) {
      LogJobError("request", &error);
    } catch (...) {
      LogJobError("request", nullptr);
    }
  };
  TExecuteComFunction* jobs = Services_.JobThread;
  if (jobs == nullptr || !jobs->AddMethodJob(false, work)) {
    // Without a free job slot the request is made here, so its answer still
    // comes in order.
    work();
    QueueUiJob([apply = std::move(apply), ok] { apply(ok->load()); });
    return;
  }
  QueueUiJob([apply = std::move(apply), ok] { apply(ok->load()); });
}

void TYoXaIMForm::QueueUiJob(std::function<void()> job) {
  std::weak_ptr<bool> alive = Alive_;
  const int32_t generation = LoginCount.load();
  auto run = [alive, generation, job = std::move(job)] {
    // A page that went, or a login that ended, takes no answer any more.
    if (alive.expired() || LoginCount.load() != generation) return;
    try {
      job();
    } catch (const std::exception& error) {
      LogJobError("UI job", &error);
    } catch (...) {
      LogJobError("UI job", nullptr);
    }
  };
  TExecuteComFunction* jobs = Services_.JobThread;
  if (jobs == nullptr || !jobs->AddMethodJob(true, run)) run();
}

void TYoXaIMForm::LoadStoreFiles() {
  const TBuddyStores stores = Stores();
  const std::filesystem::path folder(stores.DataPath);
  auto load = [&](TCommonInfoNodeManager* store, std::string_view name) {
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
  if (BuddiesLoaded || BuddiesLoading) return;
  if (User().IsGuest || User().Id.empty()) {
    UpdateBuddyTimer->stop();
    OnlineUsersTimer->stop();
    BuddiesLoaded = true;
    return;
  }
  WaitHintPanel->show();
  WaitHintPanel->raise();
  OnlineUserWaitHintPanel->show();
  OnlineUserWaitHintPanel->raise();
  BuddiesLoading = true;
  ShowOfflineBuddyMenuItem->setChecked(Cache() != nullptr ? Cache()->GetShowOfflineBuddy() : true);
  ClearBuddyDetail();
  LoadStoreFiles();

  FetchOwnDetailOnce();
  SyncBuddyGroups();
  SyncBuddies();
  SyncBuddyStates();
  QueueUiJob([this] {
    BuildBuddyTree();
    RefreshBuddyStates();
    StartBuddyTimers();
  });
  PadCommentRows();
}

namespace {

// What request 513 brings of one user.
struct TBuddyProfileReply {
  TUserInfo User;
  TProgramInfoList Programs;
  TProgramCommentList Comments;
};

// The worker half of a profile refresh: request 513 only; the UI thread
// stores the answer.
std::function<void()> BuddyDetailJob(TCustomCommAgent* agent, const std::string& ownId, const std::string& userId,
                                     std::shared_ptr<TBuddyProfileReply> reply) {
  return [agent, ownId, userId, reply] {
    if (agent == nullptr) throw EYoxaError("profile: no service agent");
    agent->GetUserProfile(ownId, userId, reply->Comments, reply->Programs, reply->User);
  };
}

}  // namespace

void TYoXaIMForm::FetchOwnDetailOnce() {
  if (OwnDetailFetched) return;
  const std::string userId = User().Id;
  auto reply = std::make_shared<TBuddyProfileReply>();
  QueueRequest(BuddyDetailJob(Agent(), userId, userId, reply), [this, userId, reply](bool ok) {
    OwnDetailFetched = true;
    if (!ok) return;
    StoreBuddyProfile(Stores(), userId, reply->User, reply->Programs, reply->Comments);
    SetBuddyPictureUrl(BuddyPictureUrls, userId, reply->User.PictureUrl);
  });
}

void TYoXaIMForm::SyncBuddyGroups() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto groups = std::make_shared<TCommonUpdateRecordList>();
  const std::string stamp = BuddyGroupStore ? BuddyGroupStore->GetStamp() : std::string(kNeverUpdatedStamp);
  QueueRequest([agent, userId, stamp, groups] { agent->GetBuddyGroups(userId, stamp, *groups); },
               [this, groups](bool ok) {
                 if (ok) yoxa::SyncBuddyGroups(Stores(), *groups);
               });
}

void TYoXaIMForm::SyncBuddies() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto buddies = std::make_shared<std::pair<std::vector<TUserUrlInfo>, TCommonUpdateRecordList>>();
  const std::string stamp = BuddyStore ? BuddyStore->GetStamp() : std::string(kNeverUpdatedStamp);
  QueueRequest([agent, userId, stamp, buddies] { agent->GetBuddies(userId, stamp, buddies->first, buddies->second); },
               [this, buddies](bool ok) {
                 BuddyPictureUrls.clear();
                 if (!ok) return;
                 BuddyPictureUrls = buddies->first;
                 yoxa::SyncBuddies(Stores(), buddies->second);
               });
}

void TYoXaIMForm::SyncBuddyStates() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto states = std::make_shared<std::pair<TCommonUpdateRecordList, TCommonUpdateRecordList>>();
  const std::string stamp = BuddyStatusStore ? BuddyStatusStore->GetStamp() : std::string(kNeverUpdatedStamp);
  QueueRequest([agent, userId, stamp, states] { agent->GetBuddyStatus(userId, stamp, states->first, states->second); },
               [this, states](bool ok) {
                 if (ok) yoxa::SyncBuddyStates(Stores(), states->first, states->second);
               });
}

void TYoXaIMForm::StartBuddyTimers() {
  if (!User().Id.empty() && !User().IsGuest) {
    WaitHintPanel->hide();
    UpdateBuddyTimer->setInterval(Settings_.UpdateBuddyInterval);
    UpdateBuddyTimer->start();
    OnlineUsersTimer->setInterval(Settings_.FirstOnlineUsersInterval);
    OnlineUsersTimer->start();
    // Chat polling starts only once the buddies are known, so that notices
    // of friend requests meet a tree that holds them.
    if (IFriendsChat* chat = Chat()) chat->StartPolling();
    BuddiesLoaded = true;
  } else {
    BuddiesLoaded = false;
  }
  BuddiesLoading = false;
}

void TYoXaIMForm::LoggedOut() {
  UpdateBuddyTimer->stop();
  OnlineUsersTimer->stop();
  if (IFriendsChat* chat = Chat()) chat->StopPolling();
  OwnDetailFetched = false;
  ProfilesAsked_.clear();
  BuddyPictureUrls.clear();
  Tree_.Roots.clear();
  ShowBuddyTree();
  ClearBuddyDetail();
  // In memory only: the files stay for the next login.
  for (TCommonInfoNodeManager* store : {BuddyGroupStore.get(), BuddyStore.get(), PendingBuddyStore.get(),
                                        BuddyInfoStore.get(), BuddyStatusStore.get()}) {
    if (store != nullptr) store->Clear();
  }
  BuddiesLoaded = false;
  BuddiesLoading = false;
  TBasicForm::LoggedOut();
}

void TYoXaIMForm::SetOnlineUsersInterval(int32_t milliseconds) { OnlineUsersTimer->setInterval(milliseconds); }

// ---- The tree ------------------------------------------------------------------

void TYoXaIMForm::BuildBuddyTree() {
  if (User().Id.empty()) return;
  yoxa::BuildBuddyTree(Tree_, Stores(), User().Id, Cache() != nullptr ? Cache()->GetBuddyTreeExpandState() : "");
  ShowBuddyTree();
}

void TYoXaIMForm::RefreshBuddyStates() {
  yoxa::RefreshBuddyStates(Tree_, Stores(), ShowOffline());
  ShowBuddyTree();
  if (IFriendsChat* chat = Chat()) chat->RefreshChatForms();
}

TCommonNodeData* TYoXaIMForm::NodeOf(TVirtualNode* row) {
  const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(row);
  return place != nullptr ? NodeAt(Tree_, *place) : nullptr;
}

TVirtualNode* TYoXaIMForm::RowOf(uint8_t kind, const std::string& id) const {
  for (TVirtualNode* row = BuddyVirtualStringTree->GetFirst(); row != nullptr;
       row = BuddyVirtualStringTree->GetNext(row)) {
    const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(row);
    const TCommonNodeData* node = place ? NodeAt(const_cast<TBuddyTree&>(Tree_), *place) : nullptr;
    if (node != nullptr && node->Kind == kind && node->Id == id) return row;
  }
  return nullptr;
}

// The widget shows the records of Tree_; it is filled again after every
// change, keeping the focused row and the expand state.
void TYoXaIMForm::ShowBuddyTree() {
  RebuildingTree_ = true;
  BuddyVirtualStringTree->Clear();
  for (size_t r = 0; r < Tree_.Roots.size(); ++r) {
    TVirtualNode* root = BuddyVirtualStringTree->AddChild(nullptr, TBuddyNodePlace{static_cast<int>(r), -1});
    std::vector<std::any> children;
    for (size_t c = 0; c < Tree_.Roots[r].Children.size(); ++c) {
      children.emplace_back(TBuddyNodePlace{static_cast<int>(r), static_cast<int>(c)});
    }
    BuddyVirtualStringTree->Model()->AddChildren(root, std::move(children));
    BuddyVirtualStringTree->SetExpanded(root, Tree_.Roots[r].Expanded);
  }
  // The rows' places changed: the focus follows the record it was on.
  if (TVirtualNode* row = FocusedKind_ != 0xff ? RowOf(FocusedKind_, FocusedId_) : nullptr) {
    BuddyVirtualStringTree->SetFocusedNode(row);
  }
  RebuildingTree_ = false;
  BuddyVirtualStringTree->viewport()->update();
  ResetBuddyTreeScroll();
  PlaceGroupNameEditor();
}

void TYoXaIMForm::ResetBuddyTreeScroll() {
  ResetTreeScrollBar(BuddyVirtualStringTree, BuddyTreeScrollBar);
  BuddyTreeScrollBar->setVisible(BuddyTreeScrollBar->isEnabled());
}

void TYoXaIMForm::SaveExpandState() {
  if (Cache() != nullptr) Cache()->SetBuddyTreeExpandState(BuddyExpandState(Tree_));
}

void TYoXaIMForm::UpdateBuddyTimerTimer() {
  UpdateBuddyTimer->stop();
  if (User().Id.empty()) return;
  SyncBuddyStates();
  QueueUiJob([this] { RefreshBuddyStates(); });
  QueueUiJob([this] { UpdateBuddyTimer->start(Settings_.UpdateBuddyInterval); });
}

void TYoXaIMForm::ShowOfflineBuddyMenuItemClick() {
  if (Cache() != nullptr) Cache()->SetShowOfflineBuddy(ShowOffline());
  RefreshBuddyStates();
}

void TYoXaIMForm::OpenBuddyChat() {
  const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->FocusedNode());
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

void TYoXaIMForm::PrepareBuddyMenu(TVirtualNode* row) {
  for (QAction* item : {ReNameGroupMenuItem, DeleteGroupMenuItem, SendMsgMenuItem, DeleteBuddyMenuItem,
                        BuddyInfoMenuItem, BuddyBlogMenuItem, ShowListeningMenuItem}) {
    item->setEnabled(false);
  }
  ShowListeningMenuItem->setText(Q("查看好友收听(&V)"));
  NewGroupMenuItem->setEnabled(true);
  MenuBuddyStatus_.clear();
  const TCommonNodeData* node = NodeOf(row);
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
      const size_t bar = node->Status.find('|');
      const std::string first = node->Status.substr(0, bar);
      const std::string second = bar == std::string::npos ? std::string() : node->Status.substr(bar + 1);
      const char* listens =
          first == "1" ? (second != "0" ? "正在收听的节目" : nullptr) : (first != "0" ? "正在收听的电台" : nullptr);
      if (listens != nullptr) {
        MenuBuddyStatus_ = node->Status;
        ShowListeningMenuItem->setEnabled(true);
        // The nickname as it stands; "&" would become a shortcut otherwise.
        ShowListeningMenuItem->setText(Q("查看") + GbkText(node->Name).replace(QChar('&'), QStringLiteral("&&")) +
                                       Q(listens));
      }
      break;
    }
    case kServiceMemberNode:
      SendMsgMenuItem->setEnabled(!IsOfflineStatus(node->Status));
      break;
    case kPendingBuddyNode:
      for (QAction* item : {DeleteBuddyMenuItem, BuddyInfoMenuItem, BuddyBlogMenuItem}) item->setEnabled(true);
      break;
    default:
      break;
  }
}

void TYoXaIMForm::ShowListening(const std::string& status) {
  if (!Services_.ShowMiniWeb) return;
  const size_t bar = status.find('|');
  const std::string first = status.substr(0, bar);
  const std::string second = bar == std::string::npos ? std::string() : status.substr(bar + 1);
  if (first != "1") {
    Services_.ShowMiniWeb("http://" + ProfileWebHost + "station_index.htm", Utf8ToGbk("电台详细信息"), 0, 1);
  } else if (second != "0") {
    Services_.ShowMiniWeb("http://" + ProfileWebHost + "program_detail.php?ProgramId=" + second,
                          Utf8ToGbk("节目详细信息"), 0, 2);
  }
}

void TYoXaIMForm::ShowSearchUsers() {
  TSearchUsersSettings search;
  search.Services = Services_;
  std::weak_ptr<bool> alive = Alive_;
  search.AddBuddy = [this, alive](const TUserInfo& user) {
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
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace

void TYoXaIMForm::NewGroupMenuItemClick() {
  const std::string name = UniqueGroupName(Tree_, Utf8ToGbk("新组"));
  std::string groupId;
  {
    QApplication::processEvents();
    THourglass hourglass;
    try {
      TCustomCommAgent* agent = Agent();
      if (agent != nullptr) groupId = agent->AddBuddyGroup(User().Id, name);
    } catch (const std::exception& error) {
      LogJobError("new group", &error);
      return;
    }
  }
  if (groupId.empty()) return;
  TBuddyTreeNode group;
  group.Data.Id = groupId;
  group.Data.Name = name;
  group.Data.Kind = kBuddyGroupNode;
  Tree_.Roots.push_back(std::move(group));
  AddGroupPlaceholders(Tree_);
  FocusedKind_ = kBuddyGroupNode;
  FocusedId_ = groupId;
  ShowBuddyTree();
  ReNameGroupMenuItemClick();
}

void TYoXaIMForm::ReNameGroupMenuItemClick() {
  TVirtualNode* row = BuddyVirtualStringTree->FocusedNode();
  TCommonNodeData* node = NodeOf(row);
  if (node == nullptr || node->Kind != kBuddyGroupNode || node->Id == kDefaultGroupId) return;
  if (!Settings_.EditGroupName) return OpenGroupNameEditor(row);
  std::string text = node->Name;
  node->Editing = 1;
  BuddyVirtualStringTree->viewport()->update();
  const bool changed = Settings_.EditGroupName(text);
  if (TCommonNodeData* still = NodeOf(BuddyVirtualStringTree->FocusedNode())) still->Editing = 0;
  if (changed) RenameGroup(BuddyVirtualStringTree->FocusedNode(), text);
  BuddyVirtualStringTree->viewport()->update();
}

namespace {

// The editor of a group's name in its row: Enter or leaving it takes the
// text, Escape leaves the name as it was.
class TGroupNameEdit final : public QLineEdit {
 public:
  TGroupNameEdit(QWidget* parent, std::function<void(bool commit)> done) : QLineEdit(parent), Done_(std::move(done)) {
    setFrame(true);
    setMaxLength(64);
  }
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
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) Finish(true);
  }

 private:
  std::function<void(bool commit)> Done_;
  bool Finished_ = false;
};

}  // namespace

void TYoXaIMForm::OpenGroupNameEditor(TVirtualNode* row) {
  CloseGroupNameEditor(false);
  TCommonNodeData* node = NodeOf(row);
  if (node == nullptr) return;
  node->Editing = 1;
  EditedGroupId_ = node->Id;
  auto* editor = new TGroupNameEdit(BuddyVirtualStringTree->viewport(),
                                    [this](bool commit) { GuardEvent([&] { CloseGroupNameEditor(commit); }); });
  GroupNameEditor_ = editor;
  editor->setText(GbkText(node->Name));
  PlaceGroupNameEditor();
  editor->selectAll();
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  BuddyVirtualStringTree->viewport()->update();
}

void TYoXaIMForm::PlaceGroupNameEditor() {
  if (GroupNameEditor_ == nullptr) return;
  TVirtualNode* row = RowOf(kBuddyGroupNode, EditedGroupId_);
  if (row == nullptr) return CloseGroupNameEditor(false);
  const QRect cell = BuddyVirtualStringTree->visualRect(BuddyVirtualStringTree->Model()->IndexOf(row));
  GroupNameEditor_->setGeometry(cell.left(), cell.top(), std::max(60, cell.width() - 2), cell.height());
}

void TYoXaIMForm::CloseGroupNameEditor(bool commit) {
  QLineEdit* editor = std::exchange(GroupNameEditor_, nullptr);
  if (editor == nullptr) return;
  const std::string groupId = std::exchange(EditedGroupId_, std::string());
  const std::string text = QStringToGbk(editor->text().trimmed());
  editor->hide();
  editor->deleteLater();
  BuddyVirtualStringTree->setFocus(Qt::OtherFocusReason);
  const int index = FindGroup(Tree_, groupId);
  if (index < 0) return;
  Tree_.Roots[static_cast<size_t>(index)].Data.Editing = 0;
  if (commit) RenameGroup(RowOf(kBuddyGroupNode, groupId), text);
  BuddyVirtualStringTree->viewport()->update();
}

void TYoXaIMForm::RenameGroup(TVirtualNode* row, const std::string& newText) {
  TCommonNodeData* node = NodeOf(row);
  if (node == nullptr || node->Kind != kBuddyGroupNode || node->Id == kDefaultGroupId) return;
  // The unchanged name is no rename: the service would get the name with a
  // number behind it.
  if (newText.empty() || newText == node->Name) return;
  const std::string name = UniqueGroupName(Tree_, newText);
  const std::string groupId = node->Id;
  QApplication::processEvents();
  THourglass hourglass;
  try {
    TCustomCommAgent* agent = Agent();
    if (agent == nullptr) return;
    agent->RenameBuddyGroup(User().Id, groupId, name);
  } catch (const std::exception& error) {
    LogJobError("rename group", &error);
    return;
  }
  const int index = FindGroup(Tree_, groupId);
  if (index >= 0) Tree_.Roots[static_cast<size_t>(index)].Data.Name = name;
  BuddyVirtualStringTree->viewport()->update();
}

bool TYoXaIMForm::CanDropBuddy(TVirtualNode* dragged, TVirtualNode* target) {
  const TBuddyNodePlace* from = GetNodeData<TBuddyNodePlace>(dragged);
  const TBuddyNodePlace* to = GetNodeData<TBuddyNodePlace>(target);
  return from != nullptr && to != nullptr && BuddyDropGroup(Tree_, *from, *to) >= 0;
}

bool TYoXaIMForm::DropBuddy(TVirtualNode* dragged, TVirtualNode* target) {
  const TBuddyNodePlace* from = GetNodeData<TBuddyNodePlace>(dragged);
  const TBuddyNodePlace* to = GetNodeData<TBuddyNodePlace>(target);
  if (from == nullptr || to == nullptr) return false;
  const int group = BuddyDropGroup(Tree_, *from, *to);
  if (group < 0) return false;
  const std::string buddyId = NodeAt(Tree_, *from)->Id;
  const std::string groupId = Tree_.Roots[static_cast<size_t>(group)].Data.Id;
  {
    THourglass hourglass;
    try {
      TCustomCommAgent* agent = Agent();
      if (agent == nullptr) return false;
      agent->MoveBuddy(User().Id, buddyId, groupId);
    } catch (const std::exception& error) {
      LogJobError("move buddy", &error);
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
  if (stores.Buddies != nullptr && stores.Buddies->FindById(buddyId, record) && record != stores.Buddies->GetRoot()) {
    record->SetAttr("GroupId", groupId);
    SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
  }
  FocusedKind_ = kBuddyNode;
  FocusedId_ = buddyId;
  ShowBuddyTree();
  return true;
}

void TYoXaIMForm::DeleteMenuItemClick() {
  TVirtualNode* row = BuddyVirtualStringTree->FocusedNode();
  const TBuddyNodePlace* placed = GetNodeData<TBuddyNodePlace>(row);
  TCommonNodeData* node = placed ? NodeAt(Tree_, *placed) : nullptr;
  auto finish = [this] {
    ResetBuddyTreeScroll();
    ClearBuddyDetail();
  };
  if (node == nullptr) return finish();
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
      bool deleted = false;
      {
        THourglass hourglass;
        try {
          if (TCustomCommAgent* agent = Agent()) {
            agent->DeleteBuddy(User().Id, User().NickName, id);
            deleted = true;
          }
        } catch (const std::exception& error) {
          LogJobError("delete buddy", &error);
        }
      }
      if (deleted) {
        // The question and the request let other jobs change the tree meanwhile.
        DeleteMemberNode(Tree_, FindBuddyNode(Tree_, id, {kBuddyNode}));
        if (stores.Buddies) stores.Buddies->DeleteById(id);
        SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
        if (stores.States) stores.States->DeleteById(id);
        SaveBuddyStore(stores, stores.States, kBuddyStatusStoreFile);
        if (stores.Infos) stores.Infos->DeleteById("Buddy:" + id);
        SaveBuddyStore(stores, stores.Infos, kBuddyInfoStoreFile);
        AddGroupPlaceholders(Tree_);
        ShowBuddyTree();
      }
      return finish();
    }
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
          LogJobError("delete group", &error);
          return finish();
        }
      }
      // In memory: the file is written with the store's next save.
      if (stores.Groups) stores.Groups->DeleteById(id);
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
  TUserInfo user;
  user.Id = userId;
  AddBuddy(user, -1, false);
}

void TYoXaIMForm::AddBuddy(const TUserInfo& given, int groupIndex, bool detailsKnown) {
  if (User().IsGuest || User().Id.empty()) {
    Tell("您要登录才能添加好友！");
    return;
  }
  if (given.Id == User().Id) {
    Tell("不能添加自己！");
    return;
  }
  if (IsBuddyOrPending(Tree_, Stores(), given.Id)) {
    Tell("该用户已经是你的好友！");
    return;
  }
  TUserInfo user = given;
  if (!detailsKnown) {
    ShowWaitHint(Utf8ToGbk("取用户信息..."), true);
    try {
      TCustomCommAgent* agent = Agent();
      if (agent == nullptr) throw EYoxaError("add buddy: no service agent");
      agent->GetUserServices(user);
    } catch (...) {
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
  if (text.empty()) text = Utf8ToGbk("你好！");
  TChatInfo message;
  message.FromId = User().Id;
  message.FromNick = User().NickName;
  message.ToId = user.Id;
  message.Text = text;
  message.Kind = user.Gender != 0 ? "20" : "21";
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
    LogJobError("pending request", &error);
  }
}

// ---- The chat engine's events -------------------------------------------------------

void TYoXaIMForm::OnChatMessageHandler(const TReceiveChatInfo&) { CloseWaitHint(); }

void TYoXaIMForm::OnRequestAgreedHandler(const TReceiveChatInfo& notice) {
  AddAgreedBuddy(Tree_, Stores(), notice);
  ShowBuddyTree();
}

void TYoXaIMForm::OnRequestAcceptedHandler(const TReceiveChatInfo& notice) {
  const std::string moveTo = ResolvePendingRequest(Tree_, Stores(), notice.FromId, true);
  ShowBuddyTree();
  if (moveTo.empty()) return;
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  const std::string buddyId = notice.FromId;
  QueueRequest([agent, userId, buddyId, moveTo] { agent->MoveBuddy(userId, buddyId, moveTo); }, [](bool) {});
}

void TYoXaIMForm::OnRequestRefusedHandler(const TReceiveChatInfo& notice) {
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
  if (userId == User().Id) {
    if (Services_.Session.User != nullptr) Services_.Session.User->Picture = std::make_shared<TPicture>(picture);
    if (IFriendsChat* chat = Chat()) chat->RefreshOwnPicture();
    const TCommonNodeData* focused = NodeOf(BuddyVirtualStringTree->FocusedNode());
    if (focused != nullptr && focused->Kind == kOwnProfileEntryNode) ShowBuddyPicture(picture.Image);
    return;
  }
  if (IFriendsChat* chat = Chat()) chat->SetBuddyPicture(userId, picture);
  const TBuddyNodePlace place = FindBuddyNode(Tree_, userId, {kBuddyNode});
  TCommonNodeData* node = NodeAt(Tree_, place);
  if (node == nullptr || place.Child < 0) return;
  node->Picture = std::make_shared<TPicture>(picture);
  node->PictureLoaded = 1;
  const TCommonNodeData* focused = NodeOf(BuddyVirtualStringTree->FocusedNode());
  if (focused == node) ShowBuddyPicture(picture.Image);
}

// ---- Online users ------------------------------------------------------------------

void TYoXaIMForm::OnlineUsersTimerTimer() {
  OnlineUsersTimer->setInterval(User().IsGuest ? kGuestOnlineUsersInterval : kOnlineUsersInterval);
  RefreshOnlineUsers();
}

void TYoXaIMForm::RefreshOnlineUsers() {
  OnlineUsersTimer->stop();
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto users = std::make_shared<TUserInfoList>();
  auto total = std::make_shared<std::string>();
  QueueRequest([agent, userId, users, total] { agent->GetOnlineUsers(userId, "", *total, *users, 200, 0); },
               [this, users, total](bool ok) {
                 OnlineUsers_ = ok ? users : std::make_shared<TUserInfoList>();
                 if (ok) OnlineTotalText = *total;
                 ShowOnlineUsers();
               });
  QueueUiJob([this] {
    OnlineUsersTimer->start();
    OnlineUserWaitHintPanel->hide();
  });
}

void TYoXaIMForm::ShowOnlineUsers() {
  OnlineUserTree->Clear();
  std::vector<std::any> rows;
  if (OnlineUsers_) {
    for (const auto& user : *OnlineUsers_) rows.emplace_back(TUserInfo(*user));
    OnlineUsers_->clear();
  }
  OnlineUserTree->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(OnlineUserTree, OnlineUserTreeScrollBar);
  OnlineUserTreeScrollBar->setVisible(OnlineUserTreeScrollBar->isEnabled());
  const QString sum = Q("当前在线人数：") + GbkText(OnlineTotalText);
  if (QLabel* label = window()->findChild<QLabel*>(QStringLiteral("OnLineSumLabel"))) label->setText(sum);
}

void TYoXaIMForm::PrepareOnlineUserMenu(TVirtualNode* row) {
  const TUserInfo* user = GetNodeData<TUserInfo>(row);
  if (user == nullptr) return;
  MenuUser_ = *user;
  const TListeningMenuItem item = OnlineUserListeningItem(user->OnlineStatus, user->NickName);
  ShowListeningMenuItem1->setVisible(item.Visible);
  ShowListeningMenuItem1->setEnabled(item.Enabled);
  if (!item.Caption.empty()) ShowListeningMenuItem1->setText(GbkText(item.Caption));
}

void TYoXaIMForm::AddToBuddyMenuItemClick() {
  if (Services_.Login != nullptr && Services_.Login->RequireLogin()) return;
  try {
    AddBuddy(MenuUser_, FirstBuddyGroup(Tree_), true);
  } catch (const std::exception& error) {
    LogJobError("add buddy", &error);
  }
}

void TYoXaIMForm::UserInfoMenuItemClick() {
  if (!Services_.ShowMiniWeb) return;
  try {
    const int answer = Services_.ShowMiniWeb("http://" + ProfileWebHost + "dj_detail.php?UserId=" + MenuUser_.Id,
                                             Utf8ToGbk("用户档案"), 1, 0);
    if (answer == 1) AddBuddy(MenuUser_, FirstBuddyGroup(Tree_), true);
  } catch (const std::exception& error) {
    LogJobError("user profile", &error);
  }
}

// ---- The widgets -----------------------------------------------------------------

namespace {

QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(60);
  return label;
}

// A panel over a list while its first answer is awaited.
QWidget* WaitPanel(QWidget* parent, const char* utf8, QLabel*& dots) {
  auto* panel = new QWidget(parent);
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  panel->setPalette(palette);
  auto* layout = new QHBoxLayout(panel);
  layout->addStretch();
  layout->addWidget(new QLabel(Q(utf8), panel));
  dots = new QLabel(Q("..."), panel);
  dots->setFixedWidth(18);
  layout->addWidget(dots);
  layout->addStretch();
  panel->hide();
  return panel;
}

// A list page of the tab control with its scroll bar beside it and its wait
// panel over it.
QWidget* ListSheet(TVirtualTree* tree, QScrollBar* bar, QWidget* waitPanel) {
  auto* sheet = new QWidget;
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(tree, 0, 0);
  grid->addWidget(bar, 0, 1);
  grid->addWidget(waitPanel, 0, 0, 1, 2);
  return sheet;
}

// Both grids of the panel: a green header with white bold captions.
class TGreenHeader final : public TVirtualTreeHeader {
 public:
  using TVirtualTreeHeader::TVirtualTreeHeader;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    painter->save();
    painter->fillRect(rect, QColor(131, 193, 30));
    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
    painter->restore();
  }
};

void DrawGridCell(QPainter& painter, const TCellPaintInfo& cell, const QString& text, bool link) {
  painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
  if (cell.Selected) painter.fillRect(cell.CellRect, QColor(64, 122, 206));
  QFont font = painter.font();
  font.setUnderline(link);
  painter.setFont(font);
  painter.setPen(cell.Selected ? QColor(Qt::white) : link ? QColor(0, 67, 171) : QColor(70, 70, 70));
  const QRect area = cell.CellRect.adjusted(3, 4, -3, -4);
  const QString shown = painter.fontMetrics().horizontalAdvance(text) > cell.CellRect.width() - 5
                            ? painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width())
                            : text;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

TVirtualTree* Grid(QWidget* parent, const std::vector<std::pair<const char*, int>>& columns) {
  auto* grid = new TVirtualTree(parent);
  grid->setHeader(new TGreenHeader(grid));
  grid->setRootIsDecorated(false);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->SetDefaultNodeHeight(kBuddyGridRowHeight);
  grid->Model()->SetColumnCount(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    grid->Model()->SetHeaderText(static_cast<int>(i), Q(columns[i].first));
    grid->header()->resizeSection(static_cast<int>(i), columns[i].second);
  }
  grid->header()->setFixedHeight(15);
  grid->header()->setStretchLastSection(false);
  return grid;
}

// The grids are narrower than their columns' widths together: the other
// columns keep theirs (the links stay in sight) and the name column takes
// the rest, never less than 60 pixels.
void FitNameColumn(TVirtualTree* grid, int nameColumn) {
  grid->header()->setMinimumSectionSize(30);
  grid->header()->setSectionResizeMode(nameColumn, QHeaderView::Stretch);
}

}  // namespace

void TYoXaIMForm::BuildLeftPanel() {
  dcPageControl1 = new TdcPageControl(LeftMainPanel);
  QFont tabFont(QStringLiteral("Arial"));
  tabFont.setPixelSize(12);
  tabFont.setBold(true);
  dcPageControl1->SetTabFont(tabFont, QColor(128, 128, 128));
  dcPageControl1->SetTabSize(90, 18);

  BuddyVirtualStringTree = new TVirtualTree;
  // The tab control's frame is the lists' only one.
  BuddyVirtualStringTree->setFrameShape(QFrame::NoFrame);
  BuddyVirtualStringTree->SetHeaderVisible(false);
  BuddyVirtualStringTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuddyVirtualStringTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuddyVirtualStringTree->SetDefaultNodeHeight(kBuddyRowHeight);
  BuddyVirtualStringTree->setIndentation(14);
  BuddyVirtualStringTree->SetSelectionColour(QColor(203, 223, 247));
  BuddyVirtualStringTree->setMouseTracking(true);
  BuddyVirtualStringTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    DrawBuddyRow(painter, cell);
  };
  BuddyVirtualStringTree->OnGetText = [this](TVirtualNode* row, int) {
    const TCommonNodeData* node = NodeOf(row);
    return node ? GbkText(BuddyNodeText(*node)) : QString();
  };
  BuddyVirtualStringTree->OnFocusChanged = [this](TVirtualNode* row) {
    if (RebuildingTree_) return;
    BuddyVirtualStringTreeChange(row);
  };
  BuddyTreeScrollBar = new TspSkinScrollBar(Qt::Vertical);
  LinkTreeScrollBar(BuddyVirtualStringTree, BuddyTreeScrollBar);
  WaitHintPanel = WaitPanel(LeftMainPanel, "正在获取好友信息", DotLabel);
  TabSheet1 = ListSheet(BuddyVirtualStringTree, BuddyTreeScrollBar, WaitHintPanel);
  connect(BuddyVirtualStringTree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    GuardEvent([&] {
      if (RebuildingTree_) return;
      const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(BuddyVirtualStringTree->Model()->NodeOf(index));
      if (place && place->Child < 0 && place->Root < static_cast<int>(Tree_.Roots.size())) {
        Tree_.Roots[place->Root].Expanded = true;
      }
      ResetBuddyTreeScroll();
      SaveExpandState();
    });
  });
  connect(BuddyVirtualStringTree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    GuardEvent([&] {
      if (RebuildingTree_) return;
      const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(BuddyVirtualStringTree->Model()->NodeOf(index));
      if (place && place->Child < 0 && place->Root < static_cast<int>(Tree_.Roots.size())) {
        Tree_.Roots[place->Root].Expanded = false;
      }
      ResetBuddyTreeScroll();
      SaveExpandState();
    });
  });
  connect(BuddyVirtualStringTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    GuardEvent([&] {
      const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->Model()->NodeOf(index));
      if (node != nullptr && node->Kind == kAddBuddyEntryNode) ShowSearchUsers();
    });
  });
  connect(BuddyVirtualStringTree, &QTreeView::doubleClicked, this,
          [this](const QModelIndex&) { GuardEvent([this] { OpenBuddyChat(); }); });
  BuddyVirtualStringTree->viewport()->installEventFilter(this);

  OnlineUserTree = new TVirtualTree;
  OnlineUserTree->setFrameShape(QFrame::NoFrame);
  OnlineUserTree->SetHeaderVisible(false);
  OnlineUserTree->setRootIsDecorated(false);
  OnlineUserTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OnlineUserTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OnlineUserTree->SetDefaultNodeHeight(kBuddyRowHeight);
  OnlineUserTree->SetSelectionColour(QColor(203, 223, 247));
  OnlineUserTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TUserInfo* user = GetNodeData<TUserInfo>(cell.Node);
    if (user == nullptr) return;
    painter.drawImage(QRect(cell.CellRect.left() + 1, cell.CellRect.top() + 1, 32, 16),
                      StatusIcons[user->Gender != 0 ? 13 : 12]);
    painter.setPen(kNavy);
    painter.drawText(cell.CellRect.adjusted(36, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     GbkText(OnlineUserNodeText(*user)));
  };
  OnlineUserTree->OnGetText = [](TVirtualNode* row, int) {
    const TUserInfo* user = GetNodeData<TUserInfo>(row);
    return user ? GbkText(OnlineUserNodeText(*user)) : QString();
  };
  OnlineUserTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(OnlineUserTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      TVirtualNode* row = OnlineUserTree->GetNodeAt(point);
      if (row == nullptr) return;
      OnlineUserTree->SetFocusedNode(row);
      PrepareOnlineUserMenu(row);
      OnlineUsersListPopupMenu->popup(OnlineUserTree->viewport()->mapToGlobal(point));
    });
  });
  OnlineUserTreeScrollBar = new TspSkinScrollBar(Qt::Vertical);
  LinkTreeScrollBar(OnlineUserTree, OnlineUserTreeScrollBar);
  OnlineUserWaitHintPanel = WaitPanel(LeftMainPanel, "正在获取在线用户", OnlineUserDotlabel);
  TabSheet2 = ListSheet(OnlineUserTree, OnlineUserTreeScrollBar, OnlineUserWaitHintPanel);

  dcPageControl1->addTab(TabSheet1, Q("我的好友"));
  dcPageControl1->addTab(TabSheet2, Q("随机在线用户"));
  auto* layout = new QVBoxLayout(LeftMainPanel);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->addWidget(dcPageControl1);
  BuddyTreeScrollBar->hide();
  OnlineUserTreeScrollBar->hide();
}

void TYoXaIMForm::BuildMainPanel() {
  auto* info = new QWidget(MainPanel);
  auto* grid = new QGridLayout(info);
  grid->setContentsMargins(4, 4, 4, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  BuddyImage = new QLabel(info);
  BuddyImage->setFixedSize(114, 115);
  BuddyImage->setFrameShape(QFrame::Box);
  BuddyImage->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgb(200,200,200); background: white; }"));
  grid->addWidget(BuddyImage, 0, 0, 6, 1, Qt::AlignTop);
  const std::pair<const char*, QLabel**> fields[] = {
      {"用户名:", &IDLabel},
      {"昵称:", &NickNameLabel},
      {"性别:", &GenderLabel},
      {"城市:", &CityLabel},
      {"邮箱:", &EMailLabel},
      {"生日:", &BirthdayLabel},
      {"身高:", &StatureLabel},
      {"体重:", &AvoirdupoisLabel},
      {"血型:", &BloodTypeLabel},
      {"偏好音乐类型:", &FavorMusicLabel},
      {"最喜欢的艺人:", &FavorActorLabel},
  };
  for (size_t i = 0; i < std::size(fields); ++i) {
    const int row = static_cast<int>(i % 6);
    const int column = 1 + static_cast<int>(i / 6) * 2;
    auto* caption = new QLabel(Q(fields[i].first), info);
    caption->setStyleSheet(QStringLiteral("color: rgb(70,70,70);"));
    grid->addWidget(caption, row, column, Qt::AlignRight);
    *fields[i].second = ValueLabel(info);
    grid->addWidget(*fields[i].second, row, column + 1);
  }
  grid->addWidget(new QLabel(Q("个性自我介绍:"), info), 6, 0, Qt::AlignLeft | Qt::AlignTop);
  IntroLabel = ValueLabel(info);
  IntroLabel->setWordWrap(true);
  grid->addWidget(IntroLabel, 6, 1, 1, 4);
  UpdateHintLabel = new QLabel(Q("正在更新该好友信息..."), info);
  UpdateHintLabel->setStyleSheet(QStringLiteral("color: rgb(200,80,0);"));
  UpdateHintLabel->hide();
  grid->addWidget(UpdateHintLabel, 7, 0, 1, 5);
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);

  BuddyProgramVDT =
      Grid(MainPanel,
           {{"ID", 50}, {"节目名称", 250}, {"人气", 50}, {"", 40}, {"", 37}, {"", 37}, {"", 37}, {"", 37}, {"", 37}});
  FitNameColumn(BuddyProgramVDT, 1);
  BuddyProgramVDT->setFixedHeight(15 + kProgramGridRows * kBuddyGridRowHeight + 2);
  BuddyProgramVDT->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TBuddyProgramRow* row = GetNodeData<TBuddyProgramRow>(cell.Node);
    if (row == nullptr) return;
    if (row->Id == kBlankProgramRowId) {
      painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
      return;
    }
    static const char* const kLinks[] = {"推荐", "收藏", "下载", "评论", "链接"};
    switch (cell.Column) {
      case 0:
        DrawGridCell(painter, cell, GbkText(row->Id), false);
        break;
      case 1:
        DrawGridCell(painter, cell, GbkText(row->Name), false);
        break;
      case 2:
        DrawGridCell(painter, cell, GbkText(row->ListenCount), false);
        break;
      case 3:
        DrawGridCell(painter, cell, QString(), false);
        if (PlayButtonBitmap && !PlayButtonBitmap->Empty()) {
          painter.drawImage(cell.CellRect.topLeft() + QPoint(2, 1), PlayButtonBitmap->Image);
        } else {
          DrawGridCell(painter, cell, Q("播放"), true);
        }
        break;
      default:
        DrawGridCell(painter, cell, Q(kLinks[cell.Column - 4]), true);
        break;
    }
  };
  BuddyProgramSkinScrollBar = new TspSkinScrollBar(Qt::Vertical, MainPanel);
  LinkTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  connect(BuddyProgramVDT, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { GuardEvent([&] { ProgramCellClicked(index.row(), index.column()); }); });

  ProgramCommentVDT = Grid(MainPanel, {{"节目ID", 50}, {"评论标题", 300}, {"作者", 70}, {"时间", 120}, {"", 45}});
  FitNameColumn(ProgramCommentVDT, 1);
  ProgramCommentVDT->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TProgramComment* row = GetNodeData<TProgramComment>(cell.Node);
    if (row == nullptr || IsFillerCommentRow(*row)) {
      painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
      return;
    }
    const std::string* texts[] = {&row->ProgramId, &row->Title, &row->Auther, &row->IssueTime};
    if (cell.Column < 4) {
      DrawGridCell(painter, cell, GbkText(*texts[cell.Column]), false);
    } else {
      DrawGridCell(painter, cell, Q("查看"), true);
    }
  };
  CommentTreeBar = new TspSkinScrollBar(Qt::Vertical, MainPanel);
  LinkTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
  connect(ProgramCommentVDT, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { GuardEvent([&] { CommentCellClicked(index.row(), index.column()); }); });
  ProgramCommentVDT->installEventFilter(this);

  auto* programsRow = new QHBoxLayout;
  programsRow->setSpacing(0);
  programsRow->addWidget(BuddyProgramVDT, 1);
  programsRow->addWidget(BuddyProgramSkinScrollBar);
  auto* commentsRow = new QHBoxLayout;
  commentsRow->setSpacing(0);
  commentsRow->addWidget(ProgramCommentVDT, 1);
  commentsRow->addWidget(CommentTreeBar);
  auto* layout = new QVBoxLayout(MainPanel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(info);
  auto* programsTitle = new QLabel(Q("好友的节目"), MainPanel);
  programsTitle->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0,67,171);"));
  layout->addWidget(programsTitle);
  layout->addLayout(programsRow);
  auto* commentsTitle = new QLabel(Q("节目评论"), MainPanel);
  commentsTitle->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0,67,171);"));
  layout->addWidget(commentsTitle);
  layout->addLayout(commentsRow, 1);
}

void TYoXaIMForm::BuildMenus() {
  BuddyTreeBuddyPopupMenu = new QMenu(this);
  NewGroupMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("创建新组(&N)"));
  ReNameGroupMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("重命名组(&R)"));
  DeleteGroupMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("删除组(&D)"));
  BuddyTreeBuddyPopupMenu->addSeparator();
  SendMsgMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("发送消息(&S)"));
  DeleteBuddyMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("删除好友(&D)"));
  BuddyInfoMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("好友档案(&I)"));
  BuddyBlogMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("好友音乐博客(&B)"));
  ShowListeningMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("查看好友收听(&V)"));
  connect(NewGroupMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { NewGroupMenuItemClick(); }); });
  connect(ReNameGroupMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { ReNameGroupMenuItemClick(); }); });
  connect(DeleteGroupMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { DeleteMenuItemClick(); }); });
  connect(DeleteBuddyMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { DeleteMenuItemClick(); }); });
  connect(ShowListeningMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { ShowListening(MenuBuddyStatus_); }); });
  BuddyTreeBuddyPopupMenu->addSeparator();
  ShowOfflineBuddyMenuItem = BuddyTreeBuddyPopupMenu->addAction(Q("显示离线用户"));
  ShowOfflineBuddyMenuItem->setCheckable(true);
  ShowOfflineBuddyMenuItem->setChecked(true);
  connect(SendMsgMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { OpenBuddyChat(); }); });
  connect(BuddyInfoMenuItem, &QAction::triggered, this, [this] {
    GuardEvent([this] {
      const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->FocusedNode());
      if (node == nullptr || (node->Kind != kBuddyNode && node->Kind != kPendingBuddyNode) || !Services_.ShowMiniWeb) {
        return;
      }
      Services_.ShowMiniWeb("http://" + ProfileWebHost + "dj_detail.php?UserId=" + node->Id, Utf8ToGbk("好友档案"), 0,
                            0);
    });
  });
  connect(ShowOfflineBuddyMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { ShowOfflineBuddyMenuItemClick(); }); });
  BuddyVirtualStringTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(BuddyVirtualStringTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      if (!BuddiesLoaded) return;
      TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
      const TCommonNodeData* node = NodeOf(row);
      if (node != nullptr && (node->Kind == kAddBuddyEntryNode || node->Kind == kOwnProfileEntryNode)) return;
      if (row != nullptr) BuddyVirtualStringTree->SetFocusedNode(row);
      PrepareBuddyMenu(row);
      BuddyTreeBuddyPopupMenu->popup(BuddyVirtualStringTree->viewport()->mapToGlobal(point));
    });
  });

  OnlineUsersListPopupMenu = new QMenu(this);
  AddToBuddyMenuItem = OnlineUsersListPopupMenu->addAction(Q("加为好友(&A)"));
  UserInfoMenuItem = OnlineUsersListPopupMenu->addAction(Q("用户档案(&I)"));
  UserBlogMenuItem = OnlineUsersListPopupMenu->addAction(Q("用户音乐博客(&B)"));
  ShowListeningMenuItem1 = OnlineUsersListPopupMenu->addAction(Q("查看节目电台"));
  connect(AddToBuddyMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { AddToBuddyMenuItemClick(); }); });
  connect(UserInfoMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { UserInfoMenuItemClick(); }); });
  connect(ShowListeningMenuItem1, &QAction::triggered, this,
          [this] { GuardEvent([this] { ShowListening(MenuUser_.OnlineStatus); }); });
}

void TYoXaIMForm::DrawBuddyRow(QPainter& painter, const TCellPaintInfo& cell) {
  const TCommonNodeData* node = NodeOf(cell.Node);
  if (node == nullptr) return;
  const QRect& rect = cell.CellRect;
  const QString text = GbkText(BuddyNodeText(*node));
  switch (node->Kind) {
    case kBuddyNode:
    case kServiceMemberNode:
    case kPendingBuddyNode: {
      const int icon = BuddyStatusIcon(*node, Stores());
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
      painter.setPen(node->Kind == kServiceGroupNode ? QColor(Qt::red) : kNavy);
      painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
  }
}

bool TYoXaIMForm::BuddyTreeMouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  QWidget* viewport = BuddyVirtualStringTree->viewport();
  const QPoint point = mouse->position().toPoint();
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
      if (node != nullptr && node->Kind == kBuddyNode &&
          !(InBuddyPicture(row, point) && BuddyNeedsUpdate(Stores(), node->Id))) {
        DragBuddyId_ = node->Id;
        DragStart_ = point;
      }
      return false;
    }
    case QEvent::MouseMove: {
      if (DragBuddyId_.empty() || (mouse->buttons() & Qt::LeftButton) == 0) {
        if (!DragBuddyId_.empty()) endDrag();
        TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
        const TCommonNodeData* node = NodeOf(row);
        const bool hand = node != nullptr && node->Kind == kBuddyNode && InBuddyPicture(row, point) &&
                          BuddyNeedsUpdate(Stores(), node->Id);
        hand ? viewport->setCursor(Qt::PointingHandCursor) : viewport->unsetCursor();
        return false;
      }
      if (!Dragging_ && (point - DragStart_).manhattanLength() < 5) return true;
      Dragging_ = true;
      const bool takes = CanDropBuddy(RowOf(kBuddyNode, DragBuddyId_), BuddyVirtualStringTree->GetNodeAt(point));
      viewport->setCursor(takes ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
      // The selection stays on the dragged buddy.
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (mouse->button() != Qt::LeftButton) return false;
      const std::string buddyId = DragBuddyId_;
      if (endDrag()) {
        DropBuddy(RowOf(kBuddyNode, buddyId), BuddyVirtualStringTree->GetNodeAt(point));
        return true;
      }
      return BuddyPictureClicked(BuddyVirtualStringTree->GetNodeAt(point), point);
    }
    case QEvent::MouseButtonDblClick:
      endDrag();
      return false;
    default:
      return false;
  }
}

bool TYoXaIMForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BuddyVirtualStringTree->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        bool eaten = false;
        GuardEvent([&] { eaten = BuddyTreeMouse(event); });
        if (eaten) return true;
        break;
      }
      default:
        break;
    }
  }
  if (watched == BuddyVirtualStringTree->viewport() && event->type() == QEvent::ToolTip) {
    GuardEvent([&] {
      auto* help = static_cast<QHelpEvent*>(event);
      const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->GetNodeAt(help->pos()));
      if (node == nullptr) {
        QToolTip::hideText();
        return;
      }
      QString hint = GbkText(BuddyNodeHint(*node, Stores()));
      hint.replace(QChar('\r'), QChar('\n'));
      QToolTip::showText(help->globalPos(), hint, BuddyVirtualStringTree);
    });
    return true;
  }
  if (watched == ProgramCommentVDT && event->type() == QEvent::Resize) {
    GuardEvent([this] { PadCommentRows(); });
  }
  return TBasicForm::eventFilter(watched, event);
}

// ---- The profile panel --------------------------------------------------------------

void TYoXaIMForm::BuddyVirtualStringTreeChange(TVirtualNode* row) {
  const TCommonNodeData* node = NodeOf(row);
  FocusedKind_ = node ? node->Kind : 0xff;
  FocusedId_ = node ? node->Id : std::string();
  ShowComments({});
  if (node == nullptr) return ClearBuddyDetail();
  if (node->Kind == kBuddyNode && node->PictureLoaded == 0) RequestBuddyPicture(node->Id);
  if (node->Kind != kBuddyNode && node->Kind != kOwnProfileEntryNode) return ClearBuddyDetail();
  // A buddy whose profile was never fetched would show nothing but his name
  // until his profile changes: it is fetched as a click on his picture would.
  TCommonInfoNode* stored = nullptr;
  if (node->Kind == kBuddyNode && BuddyInfoStore && !BuddyInfoStore->FindById("Buddy:" + node->Id, stored) &&
      ProfilesAsked_.insert(node->Id).second) {
    const std::string id = node->Id;
    UpdateBuddyDetail(id);
    node = NodeOf(BuddyVirtualStringTree->FocusedNode());
    if (node == nullptr || node->Id != id) return;
  }
  if (node->Kind == kOwnProfileEntryNode && !OwnDetailFetched) {
    const std::string id = node->Id;
    RefreshBuddyDetail(id, false);
    OwnDetailFetched = true;
    node = NodeOf(BuddyVirtualStringTree->FocusedNode());
    if (node == nullptr) return ClearBuddyDetail();
  }
  ShowBuddyDetail(*node);
  // After the panel was cleared, which hides the note.
  UpdateHintLabel->setVisible(node->DetailUpdating != 0);
}

void TYoXaIMForm::UpdateBuddyDetail(const std::string& userId) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  if (node == nullptr || node->Kind != kBuddyNode || node->DetailUpdating != 0) return;
  node->DetailUpdating = 1;
  auto reply = std::make_shared<TBuddyProfileReply>();
  QueueRequest(BuddyDetailJob(Agent(), User().Id, userId, reply), [this, userId, reply](bool ok) {
    if (ok) {
      StoreBuddyProfile(Stores(), userId, reply->User, reply->Programs, reply->Comments);
      SetBuddyPictureUrl(BuddyPictureUrls, userId, reply->User.PictureUrl);
    }
    BuddyDetailDone(userId, ok);
  });
}

void TYoXaIMForm::BuddyDetailDone(const std::string& userId, bool fetched) {
  TCommonNodeData* node = NodeAt(Tree_, FindBuddyNode(Tree_, userId, {kBuddyNode}));
  if (node != nullptr && node->Kind == kBuddyNode) {
    node->PictureLoaded = 0;
    node->DetailUpdating = 0;
  }
  // A profile that could not be fetched is still out of date: the mark stays
  // so that another click can try again.
  if (fetched) ClearBuddyNeedUpdate(Stores(), userId);
  TVirtualNode* focused = BuddyVirtualStringTree->FocusedNode();
  if (node != nullptr && NodeOf(focused) == node) BuddyVirtualStringTreeChange(focused);
  BuddyVirtualStringTree->viewport()->update();
}

bool TYoXaIMForm::InBuddyPicture(TVirtualNode* row, const QPoint& point) const {
  if (row == nullptr) return false;
  const QRect cell = BuddyVirtualStringTree->visualRect(BuddyVirtualStringTree->Model()->IndexOf(row));
  const int x = point.x() - cell.left();
  const int y = point.y() - cell.top();
  return x > 1 && x < 40 && y > 2 && y < 16;
}

bool TYoXaIMForm::BuddyPictureClicked(TVirtualNode* row, const QPoint& point) {
  const TCommonNodeData* node = NodeOf(row);
  if (node == nullptr || node->Kind != kBuddyNode || !InBuddyPicture(row, point) ||
      !BuddyNeedsUpdate(Stores(), node->Id)) {
    return false;
  }
  const std::string id = node->Id;
  UpdateBuddyDetail(id);
  row = RowOf(kBuddyNode, id);
  if (row == nullptr) return true;
  if (BuddyVirtualStringTree->FocusedNode() == row) {
    // Shown again, now with the note that the profile is being updated.
    BuddyVirtualStringTreeChange(row);
  } else {
    BuddyVirtualStringTree->SetFocusedNode(row);
  }
  return true;
}

void TYoXaIMForm::RefreshBuddyDetail(const std::string& userId, bool quiet) {
  if (User().Id.empty()) return;
  if (!quiet) ShowWaitHint(Utf8ToGbk("正在更新信息..."), true);
  try {
    TUserInfo user;
    TProgramInfoList programs;
    TProgramCommentList comments;
    if (TCustomCommAgent* agent = Agent()) {
      agent->GetUserProfile(User().Id, userId, comments, programs, user);
      StoreBuddyProfile(Stores(), userId, user, programs, comments);
      SetBuddyPictureUrl(BuddyPictureUrls, userId, user.PictureUrl);
    }
  } catch (const std::exception& error) {
    // The panel shows what the store holds.
    LogJobError("profile", &error);
  }
  if (!quiet) CloseWaitHint();
}

void TYoXaIMForm::ShowBuddyPicture(const QImage& picture) {
  if (picture.isNull()) {
    BuddyImage->clear();
    return;
  }
  BuddyImage->setPixmap(
      QPixmap::fromImage(picture.scaled(BuddyImage->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TYoXaIMForm::ShowBuddyDetail(const TCommonNodeData& node) {
  ClearBuddyDetail();
  if (node.Kind == kOwnProfileEntryNode) {
    if (User().Picture) ShowBuddyPicture(User().Picture->Image);
  } else if (node.Picture && !node.Picture->Empty()) {
    ShowBuddyPicture(node.Picture->Image);
  }
  ApplyDetailView(BuddyDetailView(Stores(), node, User()));
}

void TYoXaIMForm::ApplyDetailView(const TBuddyDetailView& view) {
  const std::pair<QLabel*, const std::string*> texts[] = {
      {IDLabel, &view.IdText},
      {NickNameLabel, &view.NickName},
      {GenderLabel, &view.Gender},
      {CityLabel, &view.City},
      {EMailLabel, &view.EMail},
      {BirthdayLabel, &view.Birthday},
      {StatureLabel, &view.Stature},
      {AvoirdupoisLabel, &view.Avoirdupois},
      {BloodTypeLabel, &view.BloodType},
      {FavorMusicLabel, &view.FavorMusic},
      {FavorActorLabel, &view.FavorActor},
      {IntroLabel, &view.Intro},
  };
  for (const auto& [label, text] : texts) label->setText(GbkText(*text));
  NickNameLabel->setToolTip(GbkText(view.NickNameHint));
  EMailLabel->setToolTip(GbkText(view.EMailHint));
  FavorMusicLabel->setToolTip(GbkText(view.FavorMusicHint));
  FavorActorLabel->setToolTip(GbkText(view.FavorActorHint));
  ProgramRows_ = view.Programs;
  BuddyProgramVDT->Clear();
  std::vector<std::any> rows(ProgramRows_.begin(), ProgramRows_.end());
  BuddyProgramVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  ShowComments(view.Comments);
}

void TYoXaIMForm::ClearBuddyDetail() {
  ApplyDetailView(EmptyBuddyDetailView());
  UpdateHintLabel->hide();
  ShowBuddyPicture(DefaultBuddyBitmap ? DefaultBuddyBitmap->Image : QImage());
}

void TYoXaIMForm::ShowComments(std::vector<TProgramComment> rows) {
  CommentRows_ = std::move(rows);
  PadCommentRows();
}

void TYoXaIMForm::PadCommentRows() {
  yoxa::PadCommentRows(CommentRows_, ProgramCommentVDT->ClientHeight(), ProgramCommentVDT->DefaultNodeHeight());
  ProgramCommentVDT->Clear();
  std::vector<std::any> rows(CommentRows_.begin(), CommentRows_.end());
  ProgramCommentVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
}

void TYoXaIMForm::ProgramCellClicked(int row, int column) {
  if (row < 0 || row >= static_cast<int>(ProgramRows_.size())) return;
  const TBuddyProgramRow program = ProgramRows_[static_cast<size_t>(row)];
  if (program.Id == kBlankProgramRowId) return;
  switch (column) {
    case 3: {
      TProgramInfo info;
      info.Id = program.Id;
      info.Name = program.Name;
      info.DJId = program.DJId;
      info.DJName = program.DJName;
      info.ListenCount = program.ListenCount;
      info.KeyWord = program.KeyWord;
      PlayProgramRecord(Services_, info);
      break;
    }
    case 4:
      if (auto* recommendation = FindPage<IRecommendation>(Services_)) {
        recommendation->ShowRecommendMailDialog(program.Id);
      } else {
        LogAbsentPage("ShowRecommendMailDialog");
      }
      break;
    case 5: {
      TProgramInfo info;
      info.Id = program.Id;
      info.Name = program.Name;
      info.DJId = program.DJId;
      info.DJName = program.DJName;
      std::string message;
      AddProgramToFavorites(info, message);
      if (!message.empty()) TellGbk(message, kMessageBoxInformation);
      break;
    }
    case 6: {
      const std::string address = "http://" + ProfileWebHost + "webplay/play.php?type=1&id=" + program.Id;
      Settings_.OpenUrl ? Settings_.OpenUrl(address) : OpenUrlInBrowser(address, 0);
      break;
    }
    case 7: {
      const std::string host =
          Settings_.CommentHostUrl.empty() ? BuiltinSettings().UpdateHostUrl : Settings_.CommentHostUrl;
      const std::string address = BuildCommentUrl(host, program, User().NickName, User().Id);
      Settings_.OpenUrl ? Settings_.OpenUrl(address) : OpenUrlInBrowser(address, 0);
      break;
    }
    case 8:
      if (Services_.ShowMiniWeb) {
        Services_.ShowMiniWeb("http://" + ProfileWebHost + "program_detail.php?ProgramId=" + program.Id,
                              Utf8ToGbk("节目详细信息"), 0, 2);
      }
      break;
    default:
      break;
  }
}

void TYoXaIMForm::CommentCellClicked(int row, int column) {
  if (column != 4 || row < 0 || row >= static_cast<int>(CommentRows_.size())) return;
  const TProgramComment& comment = CommentRows_[static_cast<size_t>(row)];
  // The address comes with the service's reply: only a web page opens, and
  // only in the browser.
  if (IsFillerCommentRow(comment) || !IsWebPageAddress(comment.ParamSTr)) return;
  Settings_.OpenUrl ? Settings_.OpenUrl(comment.ParamSTr) : OpenUrlInBrowser(comment.ParamSTr, 0);
}

// ---- Registration -------------------------------------------------------------------

void RegisterFriendsPage() {
  RegisterPageClass(kYoXaIMSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) -> TBasicForm* {
    return new TYoXaIMForm(host, services, parent);
  });
}

}  // namespace yoxa
