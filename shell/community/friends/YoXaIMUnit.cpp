#include "shell/community/friends/YoXaIMUnit.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cstdio>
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

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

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

// The stamp the service sends what changed since; a store that is not there
// asks for everything.
std::string StampOf(const TCommonInfoNodeManager* store) {
  return store != nullptr ? store->GetStamp() : std::string(kNeverUpdatedStamp);
}

}  // namespace

bool TYoXaIMForm::OwnDetailFetched_ = false;

void TYoXaIMForm::LogJobError(const char* job, const std::exception* error) {
  std::fprintf(stderr, "friends page: %s: %s\n", job, error ? error->what() : "unknown error");
  std::fflush(stderr);
}

TFriendsPageSettings& ClientFriendsPageSettings() {
  static TFriendsPageSettings settings;
  return settings;
}

TYoXaIMForm::TYoXaIMForm(IPageHost& host, const TPageServices& services, QWidget* parent, TFriendsPageSettings settings)
    : TBasicForm(host, Q("交友聊天"), parent), Services_(services), Settings_(std::move(settings)) {
  GuestAllowed = false;
  CreateSessionBuddyStores(Services_.Session);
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

  // The buddies' pictures' files are the session's install's, as the player's are.
  TPicToolSettings pictures = Settings_.Pictures;
  if (pictures.DataFolder.empty()) pictures.DataFolder = WithTrailingSlash(SessionAppPath(Services_.Session)) + "Data/";
  PictureWorker_ = std::make_unique<TBuddyPictureWorker>(
      [this](const std::string& userId, const TPicture& picture) {
        GuardEvent([&] { BuddyPictureArrived(userId, picture); });
      },
      pictures);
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
  FreeSessionBuddyStores(Services_.Session);
}

// ---- Plumbing ----------------------------------------------------------------

TBuddyStores TYoXaIMForm::Stores() const { return SessionBuddyStores(Services_.Session); }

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

void TYoXaIMForm::SyncBuddyGroups() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto groups = std::make_shared<TCommonUpdateRecordList>();
  const std::string stamp = StampOf(Stores().Groups);
  QueueRequest([agent, userId, stamp, groups] { agent->GetBuddyGroups(userId, stamp, *groups); },
               [this, groups](bool ok) {
                 if (ok) yoxa::SyncBuddyGroups(Stores(), *groups);
               });
}

void TYoXaIMForm::SyncBuddies() {
  TCustomCommAgent* agent = Agent();
  const std::string userId = User().Id;
  auto buddies = std::make_shared<std::pair<std::vector<TUserUrlInfo>, TCommonUpdateRecordList>>();
  const std::string stamp = StampOf(Stores().Buddies);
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
  const std::string stamp = StampOf(Stores().States);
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
  OwnDetailFetched_ = false;
  ProfilesAsked_.clear();
  BuddyPictureUrls.clear();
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
  // The status bar shows no count until the next login's first refresh.
  OnlineTotalText.clear();
  ShowOnlineTotal();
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
  ShowOnlineTotal();
}

void TYoXaIMForm::ShowOnlineTotal() {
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
    const int answer = Services_.ShowMiniWeb(
        "http://" + SessionProfileWebHost(Services_.Session) + "dj_detail.php?UserId=" + MenuUser_.Id,
        Utf8ToGbk("用户档案"), 1, 0);
    if (answer == 1) AddBuddy(MenuUser_, FirstBuddyGroup(Tree_), true);
  } catch (const std::exception& error) {
    LogJobError("user profile", &error);
  }
}

// ---- Registration -------------------------------------------------------------------

void RegisterFriendsPage() {
  RegisterPageClass(kYoXaIMSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) -> TBasicForm* {
    return new TYoXaIMForm(host, services, parent);
  });
}

}  // namespace yoxa
