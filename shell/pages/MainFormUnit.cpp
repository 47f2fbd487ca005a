/*
 * Builds the client's main window and routes what its controls, pages and outside messages ask
 * for. The constructor lays out the bars, has TFormManager create the pages, then connects login
 * parts and timers; the first show opens the start page. Navigation by button, crumb or history
 * meets in NavigationButtonClick, and CurrentButton_ is the slot shown. Steps are recorded in
 * OperationQueue_ and replayed through RunOperation. News, lost connections and the chat interval
 * run on timers and window events, and the collaborators in With_ replace or supply what the
 * window does not do itself.
 */
#include "shell/pages/MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <charconv>
#include <cstdio>
#include <random>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <filesystem>
#include "platform/Process.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/jobs/WebCache.h"
#include "service/session/LoginSetup.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/controls/ShapeButtonControl.h"
#include "shell/controls/SkinWindow.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/controls/WebUtil.h"
#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/DJZoneUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/HomePageUnit.h"
#include "shell/pages/MainCaptionPanel.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/MusicGuideUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/pages/PageWebView.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"

namespace yoxa {

namespace {

// The size is used twice in the constructor, for resize and for centring, so both follow a change
// here.
constexpr int kWidth = 952;
constexpr int kHeight = 694;
// The first fetch comes 10 seconds after the window is shown; FetchNews then changes the timer to
// the hourly interval.
constexpr int kNewsFirstMs = 10000;
// Between the panes of the bottom bar, either side of their dividers.
constexpr int kBottomBarGap = 6;
constexpr int kNewsIntervalMs = 3600000;

// One row per navigation button. MembersOnly makes NavigationButtonClick ask for a login before it
// shows the page. HasActivate tells whether the page's Activate is called; without it, the window
// records the step and sets the guide bar from Crumb.
struct TButtonInfo {
  const char* Name;
  const char* Caption;
  bool MembersOnly;
  bool HasActivate;
  const char* Crumb;  // one-entry breadcrumb of the pages without Activate
};

// The row number is the slot: the same index picks the button in NavigationButtons, the page in
// FormManager_->PageAt and the class in PageClasses(), so a row may not move alone. Crumb may be
// null just where HasActivate is true, because the other branch converts it to GBK unchecked.
constexpr TButtonInfo kButtons[TMainForm::kButtonCount] = {
    {"HomePageButton", "首页", false, false, "韦墨指南"},
    {"MusicGuideButton", "音乐导航", false, true, nullptr},
    {"DJZoneButton", "DJ专区", false, true, nullptr},
    {"MusicLibButton", "音乐搜索", false, true, nullptr},
    {"MyMusicButton", "我的音乐", true, true, nullptr},
    {"YoXaIMButton", "交友聊天", true, false, "我的朋友"},
    {"ProgramEditButton", "节目编辑器", true, true, nullptr},
    {"UploadMusicFileButton", "影音上传", true, false, "上传影音"},
    {"YoXaSpaceButton", "韦舍空间", false, false, "韦舍空间"},
};

void Log(const char* what, const std::string& text) {
  std::fprintf(stderr, "main window: %s %s\n", what, text.c_str());
  std::fflush(stderr);
}

// Title of the message boxes. Literals here are UTF-8, while the std::string texts passed to
// boxes, labels and the guide bar are GBK, hence the conversion.
std::string Info() { return Utf8ToGbk("系统提示信息"); }

// A name inside folder, its case as the folder spells it ("Bin" is "bin" in
// the install); empty when there is none.
std::filesystem::path EntryIgnoringCase(const std::filesystem::path& folder, const std::string& name) {
  std::error_code error;
  // With the error_code overload, a folder that is missing or cannot be opened gives an end
  // iterator rather than an exception, so the loop does not run and the result is the empty path.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The first entry that matches wins: where a file system keeps both "Bin" and "bin", the order
    // of the listing decides.
    if (QString::fromStdString(entry.path().filename().string())
            .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
      return entry.path();
    }
  }
  return {};
}

}  // namespace

// Has to run before a TMainForm is constructed: the constructor reads the registered makers, both
// to foresee the first page and to create the pages, and a slot without a page gets a disabled
// button.
void RegisterWebPages() {
  RegisterPageClass(kHomePageSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new THomePageForm(host, services.Session, parent);
  });
  RegisterPageClass(kMusicGuideSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new TMusicGuideForm(host, services.Session, parent);
  });
  RegisterPageClass(kDJZoneSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new TDJZoneForm(host, services.Session, parent);
  });
  RegisterPageClass(kYoKoSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new TYoKoForm(host, services.Session, parent);
  });
}

// Keeps at most kCapacity items, and no mark is set until the ring is full. The item that fills it
// puts the mark on slot 0; the next item then overwrites slot 0 and marks slot 1, the one after
// overwrites slot 1 and marks slot 2, and so on around.
void TNewsRing::Add(TItem item) {
  // Cleared whatever the caller passed: exactly one slot of a full ring may carry the mark, and
  // overwriting the marked slot with this item is also what removes the old mark.
  item.RingMark = false;
  if (static_cast<int>(Items_.size()) < kCapacity) {
    Items_.push_back(std::move(item));
    if (static_cast<int>(Items_.size()) == kCapacity) Items_.front().RingMark = true;
    return;
  }
  // Thirty held: the newest goes over the oldest, the mark moves on.
  for (std::size_t index = 0; index < Items_.size(); ++index) {
    if (!Items_[index].RingMark) continue;
    Items_[index] = std::move(item);
    // The modulo takes the mark from the last slot back to slot 0. With 30 items, after slot 29 is
    // written (29 + 1) % 30 gives 0.
    Items_[(index + 1) % Items_.size()].RingMark = true;
    return;
  }
}

std::optional<std::pair<int32_t, std::string>> ParseAdvertisement(const std::string& data) {
  const std::size_t bar = data.find('|');
  const std::string seconds = data.substr(0, bar);
  int32_t value = 0;
  // from_chars stops at the first character that is no digit and still reports success, so the
  // test below also requires that it reached the end of the text.
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  if (seconds.empty() || error != std::errc() || end != seconds.data() + seconds.size()) return std::nullopt;
  const std::string url = bar == std::string::npos ? std::string() : data.substr(bar + 1);
  // The address is cut to 255 bytes; any bar after the first one stays part of it.
  return std::pair<int32_t, std::string>{value * 1000, url.substr(0, 255)};
}

// The order matters. The bars are built first because later steps use their widgets, MainPanel has
// to exist before the pages are created in it, and the services are completed before TFormManager
// receives them. Buttons are enabled, and login parts seated, once the pages exist.
TMainForm::TMainForm(TMainFormCollaborators with) : QWidget(nullptr), With_(std::move(with)) {
  // The handle is published in MainWindowHandle as well, and the destructor takes back both.
  Handle_ = RegisterWindow(this, kMainWindowClass);
  MainWindowHandle = Handle_;
  // The caption panel is the window's only title bar.
  MakeFramelessWindow(*this);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  resize(kWidth, kHeight);
  setMinimumSize(750, 500);
  // Centred on the desktop.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Half the window size is subtracted from the centre of the available area, which leaves out
    // panels and docks. On a 1920 by 1080 area starting at 0,0 the centre is 959,539 and the
    // window's corner goes to 483,192.
    move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
  QFont font(QStringLiteral("宋体"));
  font.setPixelSize(12);
  setFont(font);
  // Set before the Back and Forward buttons exist, so the queue knows how to replay a step before
  // one can be asked for.
  OperationQueue_.SetRunOperation([this](const TOperationItem& item) { RunOperation(item); });

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The order in which the bars are added to the column is their order on screen from top to
  // bottom.
  BuildCaptionBar(column);
  BuildNavigationBar(column);

  auto* tools = new QWidget(this);
  tools->setObjectName(QStringLiteral("ToolButtonBarScrollPanel"));
  tools->setStyleSheet(
      QStringLiteral("#ToolButtonBarScrollPanel { background: #2f6fb0; }"
                     " QPushButton { color: white; border: none; padding: 6px 10px; }"
                     " QPushButton:checked { background: #5a9bdc; }"
                     " QPushButton:disabled { color: #8aa8c8; }"));
  auto* toolRow = new QHBoxLayout(tools);
  toolRow->setContentsMargins(6, 2, 6, 2);
  for (int slot = 0; slot < kButtonCount; ++slot) {
    auto* button = new QPushButton(QString::fromUtf8(kButtons[slot].Caption), tools);
    button->setObjectName(QString::fromLatin1(kButtons[slot].Name));
    button->setCheckable(true);
    // A real click passes true, so the step enters the history; crumbs, history replay and
    // BringForward pass false.
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, slot] { GuardEvent([this, slot] { NavigationButtonClick(slot, true); }); });
    toolRow->addWidget(button);
    NavigationButtons[static_cast<std::size_t>(slot)] = button;
  }
  toolRow->addStretch(1);
  column->addWidget(tools);

  MainPanel = new QWidget(this);
  MainPanel->setObjectName(QStringLiteral("MainPanel"));
  column->addWidget(MainPanel, 1);
  BuildBottomBar(column);

  // One timer shared by the pages through a raw pointer in their services. The window owns it and
  // must keep it until the pages are gone. It repeats rather than firing once, and it is not
  // started here.
  PaymentTimer = std::make_unique<QTimer>();
  PaymentTimer->setInterval(kPaymentTimeoutMs);
  PaymentTimer->setSingleShot(false);
  // A copy: the page directory, timer and popup filled in below reach the pages through
  // TFormManager but not With_.Services. Code that looks up pages must therefore go through
  // PageServices().
  TPageServices services = With_.Services;
  if (services.Pages == nullptr) {
    OwnPages_ = std::make_unique<TPageDirectory>();
    services.Pages = OwnPages_.get();
  }
  services.PaymentTimer = PaymentTimer.get();
  // Unless the caller brought its own popup, the pages' detail popups come back to
  // ShowDetailPopup, which adds link handling and the current user.
  if (!services.ShowMiniWeb) {
    services.ShowMiniWeb = [this](const std::string& url, const std::string& caption, int32_t buttonKind,
                                  int32_t sizeKind) { return ShowDetailPopup(url, caption, buttonKind, sizeKind); };
  }
  FormManager_ = std::make_unique<TFormManager>(*this, services);
  FormManager_->MainForm = this;
  // The home page's two views take the longest of the start: shown at once
  // with the home page first, they begin loading as soon as the home page is
  // made; its show then finds them loading (Activate gives false) and the
  // first page's step is recorded as before.
  const bool loadHomeEarly =
      With_.ShownAtOnce && FirstPageSlot(FirstPageSetting(), [](int32_t slot) {
                             return static_cast<bool>(PageClasses()[static_cast<std::size_t>(slot)].Create);
                           }) == kHomePageSlot;
  FormManager_->CreatePages(MainPanel, [loadHomeEarly](int32_t slot, TBasicForm& page) {
    if (loadHomeEarly && slot == kHomePageSlot) GuardEvent([&page] { page.Activate(); });
  });
  // Pages not part of the client yet: their buttons stay disabled.
  for (int slot = 0; slot < kButtonCount; ++slot) {
    NavigationButtons[static_cast<std::size_t>(slot)]->setEnabled(FormManager_->PageAt(slot) != nullptr);
  }
  TCurUserInfoAndVDForm* panel = FormManager_->UserPanel();
  panel->OnEditSelfInfo = [this] { EditSelfInfo(); };
  // The seats enter login parts in the page directory, one for the user panel and one for this
  // window, and stay there as long as the seat objects live.
  UserPanelSeat_ = SeatLoginPart<TUserPanelLoginPart>(services.Pages, *panel);
  auto window = std::make_unique<TMainWindowLoginPart>();
  window->ClearHistory = [this] { OperationQueue_.Clear(); };
  window->IsMainWindowVisible = [this] { return isVisible(); };
  window->ReloadPagesForUser = [this] { ReloadPagesForUser(); };
  // Remembers whose pages these are from the start, so a login that ends with this same user
  // reloads nothing.
  PagesUser_ = UserKeyOf(CurrentUser());
  LoginWindowSeat_ = std::make_unique<TLoginPartSeat>(services.Pages, std::move(window));
  // A user already in the session when the window is built is shown right away, without waiting
  // for a login.
  if (CurrentUser().Id.size() > 0) panel->ShowUserInfo(CurrentUser());

  // The desktop session ends (log off, shut down): closing really closes.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnding(); });
  // Single shot: one failure report leads to one run of ExceptTimerTick, after the delay that
  // HandleMessage starts it with.
  ExceptTimer.setSingleShot(true);
  QObject::connect(&ExceptTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { ExceptTimerTick(); }); });
  QObject::connect(&ScrollMsgTimer, &QTimer::timeout, this, [this] { GuardEvent([this] { FetchNews(); }); });
}

// The seats go first, while the panel, the pages and the directory they refer to still exist. The
// pages go before PaymentTimer, whose pointer they were given. The guide bar's steps are freed
// here because the bar holds them untyped; the bar itself is a Qt child and lives until the
// QWidget base is destroyed, after this body.
TMainForm::~TMainForm() {
  UserPanelSeat_.reset();
  LoginWindowSeat_.reset();
  FormManager_.reset();
  ClearGuideBar();
  PaymentTimer.reset();
  UnregisterWindow(Handle_);
  // Cleared only if it still names this window, so that another main window registered meanwhile
  // keeps its handle.
  if (MainWindowHandle.load() == Handle_) MainWindowHandle = 0;
}

// The plain callbacks are copied out of With_ as they stand now. The options dialog, self info,
// blacklist, help and browser go through lambdas on this window instead and look up what they need
// when clicked.
void TMainForm::BuildCaptionBar(QVBoxLayout* column) {
  // The caller's own options dialog comes first, then the login routines'; with neither, the item
  // does nothing.
  const auto options = [this](int32_t page) {
    if (With_.ShowOptionsDialog) {
      With_.ShowOptionsDialog(page);
    } else if (With_.Services.Login != nullptr) {
      With_.Services.Login->ShowOptionsDialog(page);
    }
  };
  CaptionPanel = new TMainCaptionPanel(
      this, {.LoginItemEnabled = With_.LoginItemEnabled,
             .LoginClick = With_.LoginClick,
             .LogoutItemEnabled = With_.LogoutItemEnabled,
             .LogoutClick = With_.LogoutClick,
             .PlayerVisible = With_.PlayerVisible,
             .ShowPlayer = With_.ShowPlayer,
             .ShowOptionsDialog = options,
             .EditSelfInfo = [this] { EditSelfInfo(); },
             .SongBlackList = [this] { SongBlackListMenuItemClick(); },
             .Help = [this] { HelpMenuItemClick(); },
             .About = With_.AboutClick,
             .OpenUrlInBrowser = [this](const std::string& address) { OpenUrlInBrowser(address); }});
  column->addWidget(CaptionPanel);
}

// RequireLogin gives true when the user stays a guest, and then the dialog is not opened and
// SelfInfoChanged keeps its value.
void TMainForm::EditSelfInfo() {
  ILoginRoutines* login = With_.Services.Login;
  if (login != nullptr && !login->RequireLogin()) SelfInfoChanged = login->ShowEditSelfInfo();
}

// Creates the now-playing label, the news label, the online count and the size grip. The labels
// start with little or nothing: SetNowPlayingItems and ShowScrollMessages replace their items
// later, and a click comes back as an item index.
void TMainForm::BuildBottomBar(QVBoxLayout* column) {
  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("BottomMainPanel"));
  bottom->setStyleSheet(QStringLiteral("#BottomMainPanel { background: #dfeaf5; }"));
  bottom->setFixedHeight(22);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(6, 1, 0, 1);
  CurPlayMsgScrollLabel = new TScrollLabel(bottom);
  CurPlayMsgScrollLabel->setObjectName(QStringLiteral("CurPlayMsgScrollLabel"));
  CurPlayMsgScrollLabel->SetScrollStyle(TScrollStyle::ssHorizontal);
  CurPlayMsgScrollLabel->SetSequential(false);
  CurPlayMsgScrollLabel->SetRowSpace(20);
  CurPlayMsgScrollLabel->Items().Add(Utf8ToGbk("当前没有播放歌曲..."));
  CurPlayMsgScrollLabel->OnItemClick = [this](TScrollLabel*, int index) {
    GuardEvent([this, index] { NowPlayingItemClick(index); });
  };
  MsgScrollLabel = new TScrollLabel(bottom);
  MsgScrollLabel->setObjectName(QStringLiteral("MsgScrollLabel"));
  MsgScrollLabel->SetScrollStyle(TScrollStyle::ssHorizontal);
  MsgScrollLabel->SetSequential(true);
  MsgScrollLabel->SetRowSpace(20);
  MsgScrollLabel->OnItemClick = [this](TScrollLabel*, int index) {
    GuardEvent([this, index] { NewsItemClick(index); });
  };
  OnLineSumLabel = new QLabel(QStringLiteral("当前在线人数："), bottom);
  OnLineSumLabel->setObjectName(QStringLiteral("OnLineSumLabel"));
  ExpanPanel_ = new QWidget(bottom);
  ExpanPanel_->setObjectName(QStringLiteral("ExpanPanel"));
  ExpanPanel_->setFixedSize(16, 20);
  ExpanPanel_->setCursor(Qt::SizeFDiagCursor);
  // The grip is a bare widget without a click signal; its mouse press is caught in eventFilter.
  ExpanPanel_->installEventFilter(this);
  // The now-playing line, the news and the online count scroll or stand in
  // panes of their own: text running out of one must not read as the next.
  row->setSpacing(kBottomBarGap);
  auto divider = [bottom] {
    auto* line = new QFrame(bottom);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
  };
  // The stretch factors 2 and 3 share the free width: with 500 pixels to spare the now-playing
  // line gets about 200 and the news about 300, while the count and the grip keep their own size.
  row->addWidget(CurPlayMsgScrollLabel, 2);
  row->addWidget(divider());
  row->addWidget(MsgScrollLabel, 3);
  row->addWidget(divider());
  row->addWidget(OnLineSumLabel);
  row->addWidget(ExpanPanel_);
  column->addWidget(bottom);
}

// Builds the history buttons, the guide bar and the search fields. The kind menu comes from one
// table whose row number is the kind number: SetSearchKind stores it and SearchButtonClick sends
// the search by it, so the rows may not be reordered alone.
void TMainForm::BuildNavigationBar(QVBoxLayout* column) {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("NavigatePanel"));
  bar->setStyleSheet(QStringLiteral("#NavigatePanel { background: #dfeaf5; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(6, 3, 6, 3);
  BackButton = new TGlyphButton(TButtonGlyph::Back, bar);
  BackButton->setToolTip(QStringLiteral("后退"));
  ForwardButton = new TGlyphButton(TButtonGlyph::Forward, bar);
  ForwardButton->setToolTip(QStringLiteral("前进"));
  for (QPushButton* button : {BackButton, ForwardButton}) button->setFixedWidth(30);
  QObject::connect(BackButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OperationQueue_.Back(); }); });
  QObject::connect(ForwardButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { OperationQueue_.Forward(); }); });
  row->addWidget(BackButton);
  row->addWidget(ForwardButton);
  GuideBar = new TCustomShapeButtonControl(bar);
  GuideBar->setObjectName(QStringLiteral("GuideBar"));
  GuideBar->setMinimumHeight(22);
  row->addWidget(GuideBar, 1);
  SearchKeyWordEdit = new QLineEdit(QStringLiteral("输入关键字"), bar);
  SearchKeyWordEdit->setFixedWidth(140);
  SearchTypeEdit = new QLineEdit(QStringLiteral("按名称搜歌曲"), bar);
  SearchTypeEdit->setReadOnly(true);
  SearchTypeEdit->setFixedWidth(110);
  auto* kinds = new TGlyphButton(TButtonGlyph::Down, bar);
  kinds->setFixedWidth(22);
  auto* menu = new QMenu(this);
  struct TKind {
    const char* Group;
    const char* Item;
    const char* Text;
  };
  static const TKind kKinds[] = {
      {"歌曲", "按歌曲名称", "按名称搜歌曲"},   {"歌曲", "按歌手名称", "按歌手搜歌曲"},
      {"歌曲", "按专辑名称", "按专辑搜歌曲"},   {"歌曲", "按歌名字数", "按歌名字数搜歌曲"},
      {"歌曲", "按歌曲大类", "按大类搜歌曲"},   {"歌曲", "按歌曲小类", "按小类搜歌曲"},
      {"节目", "关键字", "按关键字搜节目"},     {"节目", "节目名称", "按名称搜节目"},
      {"节目", "节目ID", "按ID搜节目"},         {"节目", "DJ昵称", "按DJ昵称搜节目"},
      {"节目DJ", "DJ昵称", "按昵称搜DJ"},       {"节目DJ", "DJ用户名", "按用户名搜DJ"},
      {"电台", "电台名称", "按名称搜电台"},     {"电台", "电台ID", "按ID搜电台"},
      {"电台", "电台长昵称", "按电台长搜电台"},
  };
  QMenu* group = nullptr;
  const char* groupName = "";
  for (int kind = 0; kind < 15; ++kind) {
    // A submenu starts where the group text changes from the row before, so rows of one group must
    // stand together. The texts are compared, not the pointers, since equal literals need not
    // share an address.
    if (group == nullptr || std::string(groupName) != kKinds[kind].Group) {
      groupName = kKinds[kind].Group;
      group = menu->addMenu(QString::fromUtf8(groupName));
      // The stations' group has no search page behind it.
      if (kind == 12) group->menuAction()->setVisible(false);
    }
    QAction* action = group->addAction(QString::fromUtf8(kKinds[kind].Item));
    QObject::connect(action, &QAction::triggered, this, [this, kind] { SetSearchKind(kind); });
  }
  QObject::connect(kinds, &QPushButton::clicked, this, [this, menu] {
    // Opens at the lower left corner of the kind field rather than at the arrow button, moved 2
    // pixels left and up.
    menu->popup(SearchTypeEdit->mapToGlobal(SearchTypeEdit->rect().bottomLeft()) - QPoint(2, 2));
  });
  SearchButton = new QPushButton(QStringLiteral("搜索"), bar);
  QObject::connect(SearchButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { SearchButtonClick(); }); });
  row->addWidget(SearchKeyWordEdit);
  row->addWidget(SearchTypeEdit);
  row->addWidget(kinds);
  row->addWidget(SearchButton);
  column->addWidget(bar);
}

TMusicGuideForm* TMainForm::Guide() const { return FormManager_->FindPage<TMusicGuideForm>(); }
TDJZoneForm* TMainForm::DJZone() const { return FormManager_->FindPage<TDJZoneForm>(); }

// Shows the page of a slot, asking for a login first where the button is for members. byUser
// decides whether the window records a history step; replaying a step with true would add it to
// the history again. An out-of-range slot is ignored, and on a refused login or an absent page the
// old page and button stay.
void TMainForm::NavigationButtonClick(int32_t slot, bool byUser) {
  if (slot < 0 || slot >= kButtonCount) return;
  // The buttons are checkable, so Qt has already toggled the clicked one by the time this runs.
  // Setting all of them from CurrentButton_ keeps one pressed even when the click led nowhere.
  auto pressCurrent = [this] {
    for (int index = 0; index < kButtonCount; ++index) {
      NavigationButtons[static_cast<std::size_t>(index)]->setChecked(index == CurrentButton_);
    }
  };
  if (CurrentButton_ == slot) {
    pressCurrent();
    return;
  }
  const TButtonInfo& info = kButtons[slot];
  if (info.MembersOnly && With_.Services.Login != nullptr && With_.Services.Login->RequireLogin()) {
    pressCurrent();  // the user stays a guest: the page shown stays
    return;
  }
  TBasicForm* page = FormManager_->PageAt(slot);
  if (page == nullptr) {
    PageNotBuilt(PageClasses()[static_cast<std::size_t>(slot)].ClassName);
    pressCurrent();
    return;
  }
  FormManager_->ShowPage(*page, true);
  // Set after the page is shown but before Activate, so a navigation to the same slot from within
  // Activate ends at the early return above.
  CurrentButton_ = slot;
  pressCurrent();
  if (info.HasActivate) {
    // A false from Activate means the page recorded no step of its own, so the window adds the
    // plain button step; on true a second one would make Back stop twice at the same place.
    if (!page->Activate() && byUser) PushButtonStep(slot);
  } else {
    if (byUser) PushButtonStep(slot);
    SetSingleGuideBar(Utf8ToGbk(info.Crumb), slot);
  }
}

void TMainForm::NavigationButtonClick(int32_t target) {
  // "ix:" 1 to 8 name the buttons after the home page.
  NavigationButtonClick(target, true);
}

// Maps the stored class name to a slot. The search starts at 1 because slot 0 need not be looked
// for: the home page is the answer for an unknown name anyway. A page that is absent, or the one
// in kYoKoSlot, also gives the home page. hasPage lets the caller ask before the pages exist.
int32_t TMainForm::FirstPageSlot(const std::string& firstPage, const std::function<bool(int32_t slot)>& hasPage) {
  for (int32_t index = 1; index < kPageSlotCount; ++index) {
    if (PageClasses()[static_cast<std::size_t>(index)].ClassName == firstPage) {
      return index != kYoKoSlot && hasPage(index) ? index : kHomePageSlot;
    }
  }
  return kHomePageSlot;
}

// Empty when the session has no cache ini.
std::string TMainForm::FirstPageSetting() const {
  TCacheInifile* cache = SessionCacheIni(With_.Services.Session);
  return cache ? cache->GetFirstPage() : std::string();
}

// Opens the start page on the window's first show. The step is pushed as for a user's click, so
// the history begins with this page and Back can return to it.
void TMainForm::OpenFirstPage(const std::string& firstPage) {
  const int32_t slot =
      FirstPageSlot(firstPage, [this](int32_t index) { return FormManager_->PageAt(index) != nullptr; });
  TBasicForm* page = FormManager_->PageAt(slot);
  if (page == nullptr) return;
  FormManager_->ShowPage(*page, true);
  CurrentButton_ = slot;
  for (int index = 0; index < kButtonCount; ++index) {
    NavigationButtons[static_cast<std::size_t>(index)]->setChecked(index == slot);
  }
  if (kButtons[slot].HasActivate) {
    if (!page->Activate()) PushButtonStep(slot);
  } else {
    PushButtonStep(slot);
  }
}

// Records "this button's page" in the history. The queue hands out the item to fill and keeps it;
// when it gives null, nothing is recorded. RunOperation reads the slot back from the first value.
void TMainForm::PushButtonStep(int32_t slot) {
  TOperationItem* item = OperationQueue_.NewItem();
  if (item == nullptr) return;
  item->Kind = kButtonStep;
  item->Values = {QVariant(slot)};
}

// A bar of one crumb is also its last one, so GuideBarButtonClick ignores clicks on it.
void TMainForm::SetSingleGuideBar(const std::string& caption, int32_t slot) {
  auto step = std::make_unique<TOperationStep>();
  step->Kind = kButtonStep;
  step->Values = {QVariant(slot)};
  std::vector<std::unique_ptr<TOperationStep>> steps;
  steps.push_back(std::move(step));
  SetGuideBar({caption}, std::move(steps));
}

// The buttons own the steps they carry (their untyped Data).
void TMainForm::ClearGuideBar() {
  if (GuideBar == nullptr) return;
  TShapeButtonCollection& buttons = GuideBar->Buttons();
  for (int index = 0; index < buttons.Count(); ++index) {
    // Data is untyped, so the cast must name the type SetGuideBar stored; other data put there
    // would be deleted as the wrong type.
    delete static_cast<TOperationStep*>(buttons.Items(index)->Data);
    buttons.Items(index)->Data = nullptr;
  }
  buttons.Clear();
}

// Replaces the bar, with one crumb per caption. Ownership of each step passes from the vector to
// the crumb's Data and ends in ClearGuideBar. A caption without a step gets null and does nothing
// when clicked; steps beyond the captions are freed with the vector.
void TMainForm::SetGuideBar(const std::vector<std::string>& captions,
                            std::vector<std::unique_ptr<TOperationStep>> steps) {
  ClearGuideBar();
  TShapeButtonCollection& buttons = GuideBar->Buttons();
  for (std::size_t index = 0; index < captions.size(); ++index) {
    TShapeButtonItem* item = buttons.Add();
    item->SetCaption(captions[index]);
    item->Data = index < steps.size() ? steps[index].release() : nullptr;
    item->OnClick = [this](TShapeButtonItem*, int buttonIndex) {
      GuardEvent([this, buttonIndex] { GuideBarButtonClick(buttonIndex); });
    };
  }
}

// Goes to the place a crumb stands for. With three crumbs, 0 and 1 can be clicked and 2 is the
// place already shown.
void TMainForm::GuideBarButtonClick(int index) {
  TShapeButtonCollection& buttons = GuideBar->Buttons();
  if (index < 0 || index >= buttons.Count() - 1) return;  // the place shown
  const auto* step = static_cast<const TOperationStep*>(buttons.Items(index)->Data);
  if (step == nullptr || step->Values.empty()) return;
  // The navigation below can call SetGuideBar, which deletes the step pointed to; the copy keeps
  // its values readable until the call returns.
  const TOperationStep copy = *step;  // the click rebuilds the bar
  if (copy.Kind == kButtonStep) {
    NavigationButtonClick(copy.Values.front().toInt(), false);
  } else if (copy.Kind == kPageStep) {
    // Passes 1 where RunOperation passes 0, which lets the page tell a crumb from a history step.
    if (TBasicForm* page = StepPage(copy.Values)) page->GoToStep(copy.Values, 1);
  }
}

// Replays a history step for OperationQueue_. A button step goes through navigation with byUser
// false, so moving back or forward does not add new steps; a page step is left to the page that
// StepPage finds from its values.
void TMainForm::RunOperation(const TOperationItem& item) {
  if (item.Values.empty()) return;
  if (item.Kind == kButtonStep) {
    NavigationButtonClick(item.Values.front().toInt(), false);
  } else if (item.Kind == kPageStep) {
    if (TBasicForm* page = StepPage(item.Values)) page->GoToStep(item.Values, 0);
  }
}

// Finds the slot by the page's address and goes through NavigationButtonClick, so the pressed
// button and CurrentButton_ stay in step with the page shown. No history step is recorded by the
// window.
void TMainForm::BringForward(TBasicForm& page) {
  if (page.isVisible()) return;
  for (int32_t slot = 0; slot < kPageSlotCount; ++slot) {
    if (FormManager_->PageAt(slot) == &page) NavigationButtonClick(slot, false);
  }
}

void TMainForm::SetSearchKind(int32_t kind) {
  SearchKind_ = kind;
  // Same order as the kind menu's table in BuildNavigationBar; the index is the kind number. A
  // number outside 0 to 14 is stored but leaves the field's text as it was.
  static const char* kTexts[] = {"按名称搜歌曲", "按歌手搜歌曲",   "按专辑搜歌曲",   "按歌名字数搜歌曲",
                                 "按大类搜歌曲", "按小类搜歌曲",   "按关键字搜节目", "按名称搜节目",
                                 "按ID搜节目",   "按DJ昵称搜节目", "按昵称搜DJ",     "按用户名搜DJ",
                                 "按名称搜电台", "按ID搜电台",     "按电台长搜电台"};
  if (kind >= 0 && kind < 15) SearchTypeEdit->setText(QString::fromUtf8(kTexts[kind]));
}

// Sends the search by kind: 0 to 5 to the music library, 6 to 9 and 12 to 14 to the programs, 10
// and 11 to the DJs. The order of the tests matters: kind 10 fails the first two and is caught by
// the last, while 12 is taken by the second before it gets there.
void TMainForm::SearchButtonClick() {
  const auto kind = static_cast<uint8_t>(SearchKind_ & 0xFF);
  const std::string text = QStringToGbk(SearchKeyWordEdit->text());
  // Programs and DJs are searched by query string, so the text goes to them as percent-encoded
  // UTF-8; the music library gets the plain GBK text.
  const std::string encoded = URLEncode(GbkToUtf8(text));
  if (kind <= 5) {
    SearchMusicLibrary(kind, text);
  } else if (kind <= 9 || (kind >= 12 && kind <= 14)) {
    if (TMusicGuideForm* guide = Guide()) guide->SearchPrograms(kind, encoded);
  } else if (kind <= 11) {
    if (TDJZoneForm* zone = DJZone()) zone->SearchDJs(kind, encoded);
  }
}

void TMainForm::LinkCommand(const QString& address, bool& cancel) { ExecuteLinkCommand(*this, address, cancel); }

// The prefix keeps a guest and a member with the same id apart: id "5" gives "guest 5" or "member
// 5", so moving from one to the other counts as a change of user.
std::string TMainForm::UserKeyOf(const TUserInfo& user) { return (user.IsGuest ? "guest " : "member ") + user.Id; }

void TMainForm::ReloadPagesForUser() {
  // A new login of the same account (a silent one after a lost connection)
  // keeps what the pages show.
  const std::string user = UserKeyOf(CurrentUser());
  if (user == PagesUser_) return;
  // Stored before the pages are told, so a nested call for the same user during the loop returns
  // at once.
  PagesUser_ = user;
  for (int32_t slot = 0; slot < FormManager_->PageCount(); ++slot) {
    // Each page has its own guard rather than one around the loop, so pages are handled one at a
    // time.
    if (TBasicForm* page = FormManager_->PageAt(slot)) GuardEvent([page] { page->UserChanged(); });
  }
}

// The result starts as the address itself, which is what the caller gets without a cache or when
// the cache does not replace it.
std::string TMainForm::CachedPageUrl(const std::string& address) {
  std::string result = address;
  if (With_.Services.WebCache == nullptr) return result;
  // The service's pages show who is logged in: the copies are the user's own.
  With_.Services.WebCache->SetAccount(CurrentUser().Id);
  With_.Services.WebCache->GetPageUrl(address, result);
  return result;
}

// A null page and an empty one differ: null is passed on to the cache, empty is dropped. The
// account is set before each use of the cache, as in CachedPageUrl, so that the copy is filed
// under the user now logged in.
void TMainForm::StorePage(const std::string& address, const std::string* page) {
  if (With_.Services.WebCache == nullptr) return;
  // A page gone before its text was read has nothing to keep.
  if (page != nullptr && page->empty()) return;
  try {
    With_.Services.WebCache->SetAccount(CurrentUser().Id);
    With_.Services.WebCache->Store(address, page);
  } catch (const std::exception& error) {
    // Keeping a copy is a convenience: the page shown stays as it is.
    Log("page not kept:", address + ": " + error.what());
  }
}

void TMainForm::PlayContent(const TPlayContent& content) {
  if (With_.Services.Player != nullptr) {
    With_.Services.Player->PlayContent(content);
  } else {
    Log("no player for the play request", content.Argument);
  }
}

// The services as completed in the constructor, with the page directory, timer and popup;
// With_.Services may lack them.
const TPageServices& TMainForm::PageServices() const { return FormManager_->Services(); }

// A call into a page that is not part of the client is only told in the log.
void TMainForm::PageNotBuilt(const std::string& call) {
  if (With_.PageNotBuilt) {
    With_.PageNotBuilt(call);
  } else {
    Log("page not built:", call);
  }
}
// Like the calls below, it asks the page directory for whoever implements the interface, not for a
// given form. With no such page the call goes to PageNotBuilt, with the request spelled out in its
// text.
void TMainForm::SearchMusicLibrary(int32_t kind, const std::string& text) {
  if (auto* page = FindPage<IMusicSearchPage>(PageServices())) {
    page->SearchMusicLibrary(kind, text);
  } else {
    PageNotBuilt("music search " + std::to_string(kind) + " " + text);
  }
}
void TMainForm::AddBuddy(const std::string& userId) {
  if (auto* page = FindPage<IAddBuddyPage>(PageServices())) {
    page->AddBuddy(userId);
  } else {
    PageNotBuilt("add buddy " + userId);
  }
}
void TMainForm::ShowRecommendDialog(const std::string& programId) {
  if (auto* recommendation = FindPage<IRecommendation>(PageServices())) {
    recommendation->ShowRecommendDialog(programId);
  } else {
    PageNotBuilt("recommend " + programId);
  }
}
void TMainForm::SongBlackListMenuItemClick() {
  if (auto* page = FindPage<IMyMusicPage>(PageServices())) {
    page->ShowSongBlacklist(nullptr);
  } else {
    PageNotBuilt("song blacklist");
  }
}
// The qualified name is needed: inside the class the plain name means this member, which would
// call itself. The favourites calls below do the same.
bool TMainForm::AddSongToLibrary(const std::string& songId) { return yoxa::AddSongToLibrary(songId); }

void TMainForm::ShowProgramSearch(const std::string& query) {
  if (TMusicGuideForm* guide = Guide()) guide->ShowProgramSearch(query);
}
void TMainForm::ShowDJSearch(const std::string& query) {
  if (TDJZoneForm* zone = DJZone()) zone->ShowDJSearch(query);
}
void TMainForm::ShowDJInfo(const std::string& text) {
  if (TDJZoneForm* zone = DJZone()) zone->ShowDJInfo(text);
}
void TMainForm::MusicGuideGoToTarget(int32_t target) {
  if (TMusicGuideForm* guide = Guide()) guide->GoToTarget(target);
}
void TMainForm::DJZoneGoToTarget(int32_t target) {
  if (TDJZoneForm* zone = DJZone()) zone->GoToTarget(target);
}
void TMainForm::AddStationToFavorites(const TStationInfo& station) {
  if (With_.AddStationToFavorites) {
    With_.AddStationToFavorites(station);
  } else {
    yoxa::AddStationToFavorites(station);
  }
}
// Gives back the message to show rather than showing it, so the callers pass the result to
// ShowMessage.
std::string TMainForm::AddProgramToFavorites(const TProgramInfo& program) {
  if (With_.AddProgramToFavorites) return With_.AddProgramToFavorites(program);
  std::string message;
  yoxa::AddProgramToFavorites(program, message);
  return message;
}
// Only the web views' opener: http and https, the address its one argument.
void TMainForm::OpenUrlInBrowser(const std::string& address) { OpenUrlInDefaultBrowser(GbkToQString(address)); }
void TMainForm::ShowMessage(const std::string& text) {
  if (With_.ShowMessage) {
    With_.ShowMessage(text);
  } else {
    ShowMessageBox(text, Info(), kMessageBoxInformation);
  }
}
const TUserInfo& TMainForm::CurrentUser() const { return SessionUser(With_.Services.Session); }
std::string TMainForm::UpdateHost() const { return BuiltinSettings().UpdateHostUrl; }

// Takes the messages posted to the window's handle. The catch keeps a std::exception from leaving
// into the message dispatch: it is logged and the message counts as handled with 0.
std::intptr_t TMainForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  try {
    if (msg == UM_ACTIVATE) {
      // Shown first and then brought back from minimised, since a window hidden to the tray has to
      // be visible before it can be raised and made active.
      show();
      ShowAgainIfMinimized(*this);
      raise();
      activateWindow();
      return 0;
    }
    if (msg == UM_COMMFAILURE) {
      // One lost-connection handling at a time: also a failure that the
      // logout of the handling itself sets off is dropped.
      if (ExceptTimer.isActive() || FailureHandling_) return 0;
      // Kept for ExceptTimerTick, which runs after the delay. While the timer waits, later
      // failures are dropped, so the first code is the one handled.
      FailureCode = static_cast<int>(wParam);
      ExceptTimer.start(With_.FailureDelayMs);
      return 0;
    }
    if (msg == UM_QUIT) {
      // Set before close(), because closeEvent runs inside that call and would otherwise only hide
      // the window to the tray.
      QuitRequested = true;
      close();
      return 0;
    }
    return TMessageTarget::HandleMessage(msg, wParam, lParam);
  } catch (const std::exception& error) {
    Log("message failed:", error.what());
    return 0;
  }
}

bool TMainForm::HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) {
  // The bytes may carry a terminating zero and more behind it; the text ends at the first zero, or
  // at the end of the data if there is none.
  DoCopyDataCommand(code, bytes.substr(0, bytes.find('\0')));
  return true;
}

// Carries out a command that came with a text. An unknown code does nothing.
void TMainForm::DoCopyDataCommand(std::uint32_t code, const std::string& text) {
  if (code == CMD_ADD_FRIEND) {
    AddBuddy(text);
  } else if (code == CMD_RECOMMEND) {
    ShowRecommendDialog(text);
  } else if (code == CMD_FAVOR_PROGRAM) {
    TProgramInfo program;
    // The command brings a single text, so it serves as both id and name; the station below is
    // filled the same way.
    program.Id = program.Name = text;
    ShowMessage(AddProgramToFavorites(program));
  } else if (code == CMD_PLAY_STATION) {
    PlayStation(*this, text);
  } else if (code == CMD_FAVOR_STATION) {
    TStationInfo station;
    station.Id = station.Name = text;
    AddStationToFavorites(station);
  }
}

// Handles one lost connection: picks the text, logs out, shows the hint if the window is visible,
// sets the logged-out state and starts the new login. HandleMessage refuses further failures until
// this returns.
void TMainForm::ExceptTimerTick() {
  ExceptTimer.stop();
  FailureHandling_ = true;
  // Resets the flag on each way out, the early return and an exception included; a flag left set
  // would block the handling of later failures.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FailureHandling_};
  int status = FailureCode;
  // This code ends the handling before the logout, so the user stays logged in.
  if (status == 10) return;
  // For a guest, code 1 is treated as 997: the text is the one for faulty data instead of the one
  // about another machine, and the login below takes the random delay instead of
  // StatusOneReloginMs.
  if (CurrentUser().IsGuest && status == 1) status = 997;
  const char* text = "未知错误，自动重新登录...";
  if (status == 999) text = "从Internet上断开，自动重新登录...";
  if (status == 1) text = "当前用户在另一台机器上登录！";
  if (status == 997 || status == 998) text = "通讯数据有误，自动重新登录...";
  // Copied before the logout, since the new login needs them and the session's user may no longer
  // hold them afterwards.
  const std::string name = CurrentUser().LoginName;
  const std::string password = CurrentUser().Password;
  if (With_.DoLogout) With_.DoLogout();
  if (isVisible()) {
    if (With_.ShowWaitHint) {
      With_.ShowWaitHint(Utf8ToGbk(text));
    } else {
      yoxa::ShowWaitHint(Utf8ToGbk(text), true);
    }
  }
  if (With_.SetLoggedOutState) With_.SetLoggedOutState();
  static std::mt19937 random{std::random_device{}()};
  if (With_.StartRelogin) {
    if (status == 1) {
      With_.StartRelogin(0, With_.StatusOneReloginMs, name, password);
    } else {
      // Adds 0 to 4 whole seconds, so that clients cut off together do not all come back at the
      // same moment. With a base of 2000 and a draw of 3 the login starts after 5000 ms.
      With_.StartRelogin(3, With_.ReloginBaseMs + 1000 * static_cast<int>(random() % 5), name, password);
    }
  }
  CloseWaitHint();
}

// Asks the agent for new scrolling messages in two jobs: the first fetches, the second takes the
// result into the window. It returns before either has to be finished.
void TMainForm::FetchNews() {
  // Done before the checks, so the hourly rhythm also starts when this tick finds no job thread or
  // agent. Setting the interval of a running QTimer restarts it with the new time.
  ScrollMsgTimer.setInterval(kNewsIntervalMs);
  TExecuteComFunction* jobs = With_.Services.JobThread;
  TCustomCommAgent* const agent = With_.Services.Session.Agent;
  if (jobs == nullptr || agent == nullptr) return;
  // List and stamp are shared pointers because both jobs use them after this function has
  // returned. The fetching job works on a copy of the stamp and captures nothing of the window.
  auto list = std::make_shared<TScrollMsgInfoList>();
  auto stamp = std::make_shared<std::string>(NewsStamp);
  const std::string userId = CurrentUser().Id;
  jobs->AddMethodJob(false, [agent, list, stamp, userId] { agent->GetScrollMessages(userId, *stamp, *list); });
  // The window can be destroyed while the fetch runs; the QPointer is then null and the result is
  // dropped.
  QPointer<TMainForm> self(this);
  jobs->AddMethodJob(true, [self, list, stamp] {
    if (!self) return;
    GuardEvent([&] {
      // The stamp is taken over only with the result, so a window that drops the result has not
      // moved its stamp on.
      self->NewsStamp = *stamp;
      std::vector<TScrollMsgInfo> items;
      for (const auto& item : *list) items.push_back(*item);
      self->ShowScrollMessages(items);
    });
  });
}

// Sorts the messages: kind 9 goes to the user panel as an advertisement, the others into the news
// ring, and the label is then refilled from the whole ring. An item without data, or whose first
// value is no string, keeps an empty address.
void TMainForm::ShowScrollMessages(const std::vector<TScrollMsgInfo>& items) {
  for (const TScrollMsgInfo& item : items) {
    std::string data;
    if (item.Data && !item.Data->empty()) {
      if (const auto* text = std::get_if<std::string>(&item.Data->front())) data = *text;
    }
    if (item.Kind == 9) {
      const auto ad = ParseAdvertisement(data);
      // The parsed pair is milliseconds, then address; the panel takes the address first. Text
      // that does not parse is skipped.
      if (ad) FormManager_->UserPanel()->AddAdvertisement({ad->second, ad->first});
      continue;
    }
    News_.Add({item.Text, item.Kind, data, false});
  }
  // The label shows the ring as it stands, oldest slot first.
  TItemDataList& labelItems = MsgScrollLabel->Items();
  // Cleared and refilled in ring order, so that an index in the label is also an index in News_;
  // NewsItemClick depends on that.
  labelItems.Clear();
  for (const TNewsRing::TItem& news : News_.Items()) {
    auto record = std::make_unique<TScrollLabelItemData>();
    record->Text = news.Text;
    // Flag is 1 for the kinds that NewsItemClick opens in the browser, so the two limits must
    // change together.
    record->Flag = news.Kind <= 8 ? 1 : 0;
    record->Data = {TParamValue(int32_t{news.RingMark ? 1 : 0}), TParamValue(int32_t{news.Kind}),
                    TParamValue(news.Url)};
    labelItems.AddObject(news.Text, std::move(record));
  }
  MsgScrollLabel->UpdateTotalWidth();
  MsgScrollLabel->SetActive(labelItems.Count() > 0);
}

void TMainForm::NewsItemClick(int index) {
  if (index < 0 || index >= static_cast<int>(News_.Items().size())) return;
  const TNewsRing::TItem& news = News_.Items()[static_cast<std::size_t>(index)];
  if (news.Kind < 9) OpenUrlInBrowser(news.Url);
}

// Fills the now-playing line. Each record's Data holds the kind first and the argument second,
// which is the layout NowPlayingItemClick reads; a kind of 0 gets flag 0 and its click does
// nothing.
void TMainForm::SetNowPlayingItems(const std::vector<TNowPlayingItem>& items) {
  TItemDataList& labelItems = CurPlayMsgScrollLabel->Items();
  labelItems.Clear();
  for (const TNowPlayingItem& item : items) {
    auto record = std::make_unique<TScrollLabelItemData>();
    record->Text = item.Text;
    record->Flag = item.Kind != 0 ? 1 : 0;
    record->Data = {TParamValue(int32_t{item.Kind}), TParamValue(item.Argument)};
    labelItems.AddObject(item.Text, std::move(record));
  }
  CurPlayMsgScrollLabel->UpdateTotalWidth();
  CurPlayMsgScrollLabel->SetActive(labelItems.Count() > 0);
}

// The kind decides what the argument is: the address of a detail page for 1, 3 and 4, a search
// text for 2. The type checks ignore a record with other data, such as the opening line added in
// BuildBottomBar.
void TMainForm::NowPlayingItemClick(int index) {
  TItemDataList& items = CurPlayMsgScrollLabel->Items();
  if (index < 0 || index >= items.Count()) return;
  const TScrollLabelItemData* record = items.Objects(index);
  if (record == nullptr || record->Data.size() < 2) return;
  const auto* kind = std::get_if<int32_t>(&record->Data[0]);
  const auto* argument = std::get_if<std::string>(&record->Data[1]);
  if (kind == nullptr || argument == nullptr) return;
  switch (*kind) {
    case 1:
      ShowDetailPopup(*argument, Utf8ToGbk("歌曲详细信息"), 0, 3);
      break;
    case 2:
      // Search kind 1 is the search by singer in the kind table.
      SearchMusicLibrary(1, *argument);
      break;
    case 3:
      // "我要收藏": the program now playing becomes a favourite.
      if (ShowDetailPopup(*argument, Utf8ToGbk("节目详细信息"), 3, 2) == kMiniWebAction && With_.CurrentProgram) {
        const TProgramInfo program = With_.CurrentProgram();
        if (!program.Id.empty()) ShowMessage(AddProgramToFavorites(program));
      }
      break;
    case 4:
      // "加为好友": the DJ of the program now playing becomes a buddy.
      if (ShowDetailPopup(*argument, Utf8ToGbk("DJ档案"), 1, 0) == kMiniWebAction && With_.CurrentProgram) {
        const TProgramInfo program = With_.CurrentProgram();
        if (!program.DJId.empty()) AddBuddy(program.DJId);
      }
      break;
    default:
      break;
  }
}

// The single way to a detail popup, for this window and, by default, for the pages. With no
// replacement in With_, the popup's links come back to LinkCommand, so they act as those in the
// pages do.
int TMainForm::ShowDetailPopup(const std::string& url, const std::string& caption, int32_t buttonKind,
                               int32_t sizeKind) {
  if (With_.ShowMiniWeb) return With_.ShowMiniWeb(url, caption, buttonKind, sizeKind);
  TMiniWebOptions options;
  options.LinkCommand = [this](const QString& address, bool& cancel) { LinkCommand(address, cancel); };
  options.OpenUrlInBrowser = [this](const std::string& address) { OpenUrlInBrowser(address); };
  options.IsGuest = CurrentUser().IsGuest;
  options.LoginName = CurrentUser().LoginName;
  options.Session = With_.Services.Session;
  // Over this window, window-modal: the player window stays usable.
  return ShowMiniWeb(url, caption, buttonKind, this, sizeKind, options);
}

// Looks for the guide in two steps, each ignoring case, because both the folder and the file may
// be spelled differently on disk. If the folder is missing, the file is not looked for and the
// message is shown.
void TMainForm::HelpMenuItemClick() {
  const std::filesystem::path bin = EntryIgnoringCase(SessionAppPath(With_.Services.Session), "Bin");
  const std::filesystem::path guide = bin.empty() ? bin : EntryIgnoringCase(bin, "USERGUIDE.CHM");
  std::error_code error;
  if (guide.empty() || !std::filesystem::is_regular_file(guide, error)) {
    ShowMessage(Utf8ToGbk("未找到帮助文件！"));
    return;
  }
  // The guide goes to its viewer as one argument, never through a shell.
  OpenFileWithDefaultProgram(guide);
}

// Tells the chat how often to poll, and passes on a value only when it changes.
void TMainForm::SetChatInterval(int32_t milliseconds) {
  IChatPolling* chat = FindChatPolling(PageServices().Pages);
  // This check comes before the value is remembered: a call made as a guest leaves ChatInterval_
  // untouched, so the same interval still gets through once a member is logged in.
  if (CurrentUser().IsGuest || CurrentUser().Id.empty() || chat == nullptr) return;
  if (ChatInterval_ == milliseconds) return;
  ChatInterval_ = milliseconds;
  chat->SetInterval(milliseconds);
}

// Only sets the flags. The close that follows reads them in closeEvent and is accepted instead of
// hiding the window.
void TMainForm::SessionEnding() {
  WindowsEnding = true;
  AppClosing = true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // windowHandle() is null until the native window exists, and a resize cannot be started without
  // it. Other events, and other buttons on the grip, go on to the base class.
  if (watched == ExpanPanel_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle() != nullptr) {
    // The window manager sizes the window by the grip at the bottom-right corner.
    windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::LoginStateChanged() { CaptionPanel->LoginStateChanged(); }

// Runs on each show, including a return from the tray. The first page is opened once, while the
// caption, the news timer and the chat interval are set again every time.
void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  GuardEvent([this] {
    if (!FirstShowDone_) OpenFirstPage(FirstPageSetting());
    LoginStateChanged();
    NewsStamp = "0";
    // Starting with the short delay also resets the hourly interval that an earlier fetch left on
    // the timer.
    ScrollMsgTimer.start(kNewsFirstMs);
    SetChatInterval(kChatIntervalShown);
    // Set last: if opening the first page throws, the flag stays false and the next show tries
    // again.
    FirstShowDone_ = true;
  });
}

void TMainForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  GuardEvent([this] { SetChatInterval(kChatIntervalHidden); });
}

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  // Maximising and restoring also arrive here and ask for the shown interval; SetChatInterval
  // drops the repeats.
  GuardEvent([this] { SetChatInterval(isMinimized() ? kChatIntervalHidden : kChatIntervalShown); });
}

// Decides between ending the client and hiding it. The close is accepted after UM_QUIT, at the end
// of the desktop session or while the application closes; otherwise the event is refused and the
// window stays alive.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (QuitRequested || WindowsEnding || AppClosing) {
    event->accept();
    if (With_.CloseWithoutTray) With_.CloseWithoutTray();
    return;
  }
  // Refused before the tray is checked, so the window is not closed by Qt in either case below;
  // without a tray, ending the client is left to CloseWithoutTray.
  event->ignore();
  // With a tray the window only hides; without one nothing would bring the
  // client back, so closing it ends the client.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else if (With_.CloseWithoutTray) {
    With_.CloseWithoutTray();
  }
}

}  // namespace yoxa
