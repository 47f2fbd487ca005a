/*
 * Turns clicks on the tray icon and its menu into logins, logouts and the end of the client, and
 * shows the resulting state in the icon, the tip and the enabled menu items. Until the main window
 * exists a login click just raises flags that the session's waiting loop reads; afterwards the
 * login runs here and its result goes through CommonLoginEnding. A lost session is taken up by
 * StartRelogin, whose timer tries silently and then opens the dialog. LoggedIn_ and
 * ReloginAccount_ steer these paths, and SetLoggedOutState or SetLoggedInState must close a busy
 * phase, because they enable the menu again.
 */
#include "shell/app/TrayIconDataModule.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "platform/Messages.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LoginSetup.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/app/KillYoXa.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/LoginHooks.h"

namespace yoxa {

TTrayIconDataModule* TrayIconDataModule = nullptr;

namespace {

const char* kTipLoggedOut = "韦墨音乐 - 未登录";
const char* kTipLoggedIn = "韦墨音乐 - 已登录";
const char* kTipLoggingIn = "韦墨音乐 - 登录中";
const char* kTipLoggingOut = "韦墨音乐 - 注销中";
const char* kLoggedInElsewhereCaption = "当前用户在另外一台机器上登录，请重新登录";

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The tray pictures are drawn: a round note badge in the state's colours.
QIcon DrawTrayIcon(const QColor& ring, const QColor& fill, bool notePlaced) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, 3));
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(2.5, 2.5, 27, 27));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  // The note moves 2 pixels to the right when not placed, so its head starts at 11 instead of 9;
  // alternating the two makes it hop.
  const qreal shift = notePlaced ? 0 : 2;
  painter.drawEllipse(QRectF(9 + shift, 18, 7, 6));
  painter.drawRect(QRectF(14 + shift, 8, 2.5, 13));
  painter.drawRect(QRectF(14 + shift, 8, 7, 2.5));
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

// The order matters: AdvanceFrame alternates images 0 and 1, which swap their colours, while the
// grey one must stay last because SetBusy and SetLoggedOutState take it with back().
std::vector<QIcon> TrayIconImages() {
  return {DrawTrayIcon(QColor(64, 122, 206), QColor(120, 170, 235), true),
          DrawTrayIcon(QColor(120, 170, 235), QColor(64, 122, 206), false),
          DrawTrayIcon(QColor(128, 128, 128), QColor(176, 176, 176), true)};
}

QIcon MainIcon() { return DrawTrayIcon(QColor(52, 96, 160), QColor(230, 90, 40), true); }

// Gives 100 ms after a login elsewhere, otherwise 11 to 15 seconds: step 3 gives 11000 + 3000 =
// 14000, and step 9 is held at 4 and gives 15000.
int ReloginInterval(bool loggedInElsewhere, int randomStep) {
  return loggedInElsewhere ? 100 : 11000 + 1000 * std::clamp(randomStep, 0, 4);
}

// Hooks the caller left empty get the client's own routines, so a caller can replace them one by
// one. The menu, relay and icon must all exist before SetLoggedOutState at the end, which touches
// the items and the icon and already calls LoginStateChanged, while the caller does not yet hold
// the module.
TTrayIconDataModule::TTrayIconDataModule(TTrayCollaborators collaborators)
    : With_(std::move(collaborators)), Images_(TrayIconImages()), Menu_(std::make_unique<QMenu>()) {
  // The login shell is built anew at each call, so it takes the CommAgent of that moment and not
  // the one at construction.
  if (!With_.AfterLogin) With_.AfterLogin = [this] { yoxa::AfterLogin(LoginShellOf(With_.Pages, CommAgent.get())); };
  if (!With_.DoLogout) With_.DoLogout = [this] { yoxa::DoLogout(LoginShellOf(With_.Pages, CommAgent.get())); };
  if (!With_.KillClientProcesses) With_.KillClientProcesses = [] { return yoxa::KillClientProcesses(); };
  if (!With_.BroadcastToForms) With_.BroadcastToForms = [](std::uint32_t msg) { yoxa::BroadcastToForms(msg, 0, 0); };
  if (!With_.ReadCachedLogin) {
    With_.ReadCachedLogin = [](std::string& name, std::string& password, int32_t& level) {
      return CacheIni && CacheIni->ReadCachedLogin(name, password, level);
    };
  }
  if (!With_.TerminateApplication) With_.TerminateApplication = [] { QCoreApplication::quit(); };
  if (!With_.TrayAvailable) With_.TrayAvailable = [] { return SystemTrayAvailable(); };

  auto item = [this](QMenu* menu, const char* caption, void (TTrayIconDataModule::*handler)()) {
    QAction* action = menu->addAction(U(caption));
    QObject::connect(action, &QAction::triggered, this, [this, handler] { GuardEvent([&] { (this->*handler)(); }); });
    return action;
  };
  LoginAsSavedNameMenuItem = item(Menu_.get(), "作为****登录", &TTrayIconDataModule::LoginAsSavedNameMenuItemClick);
  LoginMenuItem = Menu_->addAction(U("登录"));
  // Wired by hand because its handler takes an argument: true marks a click in the menu, which for
  // a guest asks for a real login instead of opening the main window.
  QObject::connect(LoginMenuItem, &QAction::triggered, this, [this] { GuardEvent([&] { LoginMenuItemClick(true); }); });
  LogoutMenuItem = item(Menu_.get(), "注销", &TTrayIconDataModule::LogoutMenuItemClick);
  OptionSetMenuItem = Menu_->addMenu(U("设置"));
  OptionMenuItem = item(OptionSetMenuItem, "选项(&O)...", &TTrayIconDataModule::OptionMenuItemClick);
  SelfInfoSetMenuItem = item(OptionSetMenuItem, "个人信息设置(&I)...", &TTrayIconDataModule::SelfInfoSetMenuItemClick);
  N1 = Menu_->addSeparator();
  N1->setVisible(false);
  AboutMenuItem = item(Menu_.get(), "关于(&A)...", &TTrayIconDataModule::AboutMenuItemClick);
  N3 = Menu_->addSeparator();
  OpenYoXaLiveMenuItem = item(Menu_.get(), "进入韦墨音乐世界(&O)", &TTrayIconDataModule::OpenYoXaLiveMenuItemClick);
  ShowPlayerMenuItem = item(Menu_.get(), "显示播放器(&P)", &TTrayIconDataModule::ShowPlayerMenuItemClick);
  CloseMenuItem = item(Menu_.get(), "关闭(&C)", &TTrayIconDataModule::CloseMenuItemClick);

  Relay_ = std::make_unique<TReceivemsgForm>(With_.ServeOtherCopies);
  Relay_->IsLoggedIn = [this] { return LoggedIn_; };
  Relay_->OnActivate = [this] { GuardEvent([&] { OpenYoXaLiveMenuItemClick(); }); };

  TrayIcon_ = std::make_unique<yoxa::TTrayIcon>();
  RestoreIconHandlers();
  TrayIcon_->SetToolTip(Utf8ToGbk(kTipLoggedOut));
  TrayIcon_->SetImages(&Images_);
  TrayIcon_->SetTimerHandler([this] { OnReloginTimer(); });
  // The busy animation runs on the UI thread, so a frame never comes after
  // the icon was put back.
  FrameTimer_ = std::make_unique<QTimer>();
  FrameTimer_->setInterval(kTrayFrameIntervalMs);
  QObject::connect(FrameTimer_.get(), &QTimer::timeout, this, [this] { TrayIcon_->AdvanceFrame(); });
  TrayIconDataModule = this;
  SetLoggedOutState();
}

// The icon goes before the menu and the images, to which it holds plain pointers. The global
// pointer is cleared only if it still names this module, so a newer one is left in place.
TTrayIconDataModule::~TTrayIconDataModule() {
  if (TrayIconDataModule == this) TrayIconDataModule = nullptr;
  FrameTimer_->stop();
  TrayIcon_->SetImages(nullptr);
  TrayIcon_.reset();
  Relay_.reset();
}

// Undoes what SetBusy(true) and CloseMenuItemClick take from the icon. A double click passes false
// and so opens the main window for a guest too.
void TTrayIconDataModule::RestoreIconHandlers() {
  TrayIcon_->OnDblClick = [this] { LoginMenuItemClick(false); };
  TrayIcon_->SetPopupMenu(Menu_.get());
}

// There is no separate flag: the open item is disabled by SetBusy(true) and enabled by the two
// state setters. SetBusy(false) alone therefore leaves Busy() true.
bool TTrayIconDataModule::Busy() const { return !OpenYoXaLiveMenuItem->isEnabled(); }
bool TTrayIconDataModule::Animating() const { return FrameTimer_->isActive(); }

// Can only show the item, so callers hide it first. A remembered account counts with a name, a
// password and level 2; a failed read counts as none.
void TTrayIconDataModule::ShowRememberedAccountItem() {
  std::string name, password;
  int32_t level = -1;
  bool remembered = false;
  try {
    remembered = With_.ReadCachedLogin(name, password, level);
  } catch (...) {
    remembered = false;
  }
  if (remembered && !name.empty() && !password.empty() && level == 2) {
    LoginAsSavedNameMenuItem->setText(U("作为") + GbkToQString(name) + U("登录"));
    LoginAsSavedNameMenuItem->setVisible(true);
  }
}

void TTrayIconDataModule::SetLoggedOutState() {
  TrayIcon_->SetToolTip(Utf8ToGbk(kTipLoggedOut));
  TrayIcon_->SetActive(false);
  SetBusy(false);
  // Must follow SetBusy(false), because ending the animation puts the saved icon back over
  // whatever was set before.
  TrayIcon_->SetIcon(Images_.back());
  TrayIcon_->SetActive(true);
  OptionSetMenuItem->menuAction()->setEnabled(false);
  OpenYoXaLiveMenuItem->setEnabled(true);
  ShowPlayerMenuItem->setEnabled(false);
  LoginMenuItem->setEnabled(true);
  LoginAsSavedNameMenuItem->setEnabled(true);
  LoginAsSavedNameMenuItem->setVisible(false);
  ShowRememberedAccountItem();
  SetLoggedIn(false);
  // Told last, so that a listener reading the menu items, as the main window's LoginItemEnabled
  // does, finds them settled.
  if (With_.LoginStateChanged) With_.LoginStateChanged();
}

void TTrayIconDataModule::SetLoggedInState() {
  TrayIcon_->SetToolTip(Utf8ToGbk(kTipLoggedIn));
  TrayIcon_->SetActive(false);
  SetBusy(false);
  // A guest may still log in but has nothing to log out of, so the login items and the logout item
  // are enabled the opposite way round.
  const bool guest = CurUserInfo.IsGuest;
  OptionSetMenuItem->menuAction()->setEnabled(true);
  OpenYoXaLiveMenuItem->setEnabled(true);
  ShowPlayerMenuItem->setEnabled(true);
  LogoutMenuItem->setEnabled(!guest);
  LoginMenuItem->setEnabled(guest);
  LoginAsSavedNameMenuItem->setEnabled(guest);
  LoginAsSavedNameMenuItem->setVisible(false);
  ShowRememberedAccountItem();
  TrayIcon_->SetIcon(MainIcon());
  TrayIcon_->SetActive(true);
  SetLoggedIn(true);
  // Kept for StartRelogin, which needs the name and password of the session that was lost.
  LoggedInAccount_ = {CurUserInfo.LoginName, CurUserInfo.Password};
  if (With_.LoginStateChanged) With_.LoginStateChanged();
}

void TTrayIconDataModule::SetLoggedIn(bool loggedIn) {
  // The state setters also run to refresh the menu without a change, and those calls print
  // nothing.
  if (LoggedIn_ == loggedIn) return;
  LoggedIn_ = loggedIn;
  // Each change of the state the tray shows goes to the output, where a
  // watcher of the client (a terminal, a process test) follows the session.
  std::fprintf(stderr, "tray: %s\n", loggedIn ? "logged in" : "logged out");
  std::fflush(stderr);
}

void TTrayIconDataModule::SetBusy(bool on) {
  const bool animating = FrameTimer_->isActive();
  if (on && !animating) {
    FrameTimer_->start();
    // The old state tells the direction: busy while logged in means logging out. The tip changes
    // only when the animation starts, so a repeated call keeps it.
    TrayIcon_->SetToolTip(Utf8ToGbk(LoggedIn_ ? kTipLoggingOut : kTipLoggingIn));
  } else if (!on && animating) {
    FrameTimer_->stop();
  }
  TrayIcon_->SetActive(false);
  TrayIcon_->SetIcon(Images_.back());
  TrayIcon_->SetActive(true);
  // Comes after the activation, since SetAnimate refuses an inactive icon, and after the grey
  // picture was set, which thereby becomes the one saved for the end of the animation.
  TrayIcon_->SetAnimate(on);
  if (on) {
    TrayIcon_->OnDblClick = nullptr;
    // The menu stays reachable while busy: closing is not among the disabled items, and
    // CloseMenuItemClick then takes its other path.
    TrayIcon_->SetPopupMenu(Menu_.get());
    for (QAction* action : {OptionSetMenuItem->menuAction(), LogoutMenuItem, LoginMenuItem, LoginAsSavedNameMenuItem,
                            OpenYoXaLiveMenuItem, ShowPlayerMenuItem}) {
      action->setEnabled(false);
    }
  } else {
    RestoreIconHandlers();
  }
}

bool TTrayIconDataModule::IsReloginAccount(const std::string& loginName) const {
  return ReloginAccount_ && ReloginAccount_->first == loginName;
}

// Common end of the logins started here, except the silent re-login attempts. With
// dropAfterLoginErrors false an exception of AfterLogin leaves at once, and the steps after it,
// including SetLoggedInState, do not run.
void TTrayIconDataModule::CommonLoginEnding(int32_t result, bool dropAfterLoginErrors) {
  if (result == kLoginUpdaterStarted) {
    CloseMenuItemClick();
    return;
  }
  if (result != kLoginDone) {
    SetLoggedOutState();
    // A failed attempt under another name than the pending account's also ends the session that
    // account had.
    if (ReloginAccount_ && ReloginAccount_->first != CurUserInfo.LoginName) With_.DoLogout();
    return;
  }
  if (ReloginAccount_) {
    // The same account gets its disabled forms back; for another one the pending re-login is just
    // forgotten, without the enabling notice.
    if (IsReloginAccount(CurUserInfo.LoginName)) {
      BroadcastEnableForm();
    } else {
      ReloginAccount_.reset();
    }
  }
  if (dropAfterLoginErrors) {
    try {
      With_.AfterLogin();
    } catch (...) {
      // The session stands; what the details request did not bring stays empty.
    }
  } else {
    With_.AfterLogin();
  }
  PostMessage(MainWindowHandle.load(), UM_ACTIVATE, 0, 0);
  // The logout hid the player with the main window: the new session shows it
  // again when it was showing then, from the tray's menu as without a tray.
  if (std::exchange(PlayerShownAtLogout_, false) && With_.Windows) With_.Windows->ShowPlayer();
  CloseWaitHint();
  SetLoggedInState();
  Relay_->FlushRelayedMessages();
}

void TTrayIconDataModule::LoginMenuItemClick(bool fromMenu) {
  if (LoggedIn_ && CurUserInfo.IsGuest && fromMenu) {
    if (With_.Login) With_.Login->RequireLogin();
    SetLoggedInState();
    return;
  }
  // The user's own login takes over from the silent attempts. ReloginAccount_ stays set, so that
  // CommonLoginEnding can compare the accounts.
  TrayIcon_->StopTimer();
  if (LoggedIn_) {
    PostMessage(MainWindowHandle.load(), UM_ACTIVATE, 0, 0);
    return;
  }
  if (!With_.Windows || !With_.Windows->MainWindowExists()) {
    // Before the first login RunClientSession waits for this flag and runs the login itself, since
    // the windows are made there.
    LoginRequested = true;
    return;
  }
  if (ReloginAccount_) With_.Windows->HideWindows();
  const int32_t result = With_.Login ? With_.Login->PerformLogin({}, {}, true, true) : kLoginFailed;
  CommonLoginEnding(result, false);
}

void TTrayIconDataModule::OpenYoXaLiveMenuItemClick() { LoginMenuItemClick(false); }

void TTrayIconDataModule::LoginAsSavedNameMenuItemClick() {
  if (LoggedIn_ && CurUserInfo.IsGuest) {
    if (With_.Login) With_.Login->LoginSavedAccount();
    SetLoggedInState();
    return;
  }
  TrayIcon_->StopTimer();
  if (!With_.Windows || !With_.Windows->MainWindowExists()) {
    LoginRequested = true;
    // Makes the waiting session log in without the dialog, provided the account it read has level
    // 2.
    LoginWithSavedAccount = true;
    return;
  }
  if (LoggedIn_) return;
  if (ReloginAccount_) With_.Windows->HideWindows();
  std::string name, password;
  int32_t level = -1;
  // Read again at the click, as the account may have changed since the item was shown; if it no
  // longer serves, the logged-out state hides the item.
  if (!With_.ReadCachedLogin(name, password, level) || name.empty() || password.empty() || level != 2) {
    SetLoggedOutState();
    return;
  }
  if (With_.Login) {
    try {
      // An open dialog takes the name without its host part: "abc@host" becomes "abc", and a name
      // without '@' stays whole. When the dialog took the login, or failed in it, no second login
      // is started here.
      if (With_.Login->AutoLoginInOpenDialog(name.substr(0, name.find('@')), password)) return;
    } catch (...) {
      return;
    }
  }
  const int32_t result = With_.Login ? With_.Login->PerformLogin(name, password, false, true) : kLoginFailed;
  CommonLoginEnding(result, true);
}

void TTrayIconDataModule::LogoutMenuItemClick() {
  if (!With_.Windows || !With_.Windows->MainWindowExists()) return;
  // Called while LoggedIn_ is still true, which selects the logging-out tip.
  SetBusy(true);
  // The next login shows the player as the user had it.
  PlayerShownAtLogout_ = With_.Windows->PlayerVisible();
  With_.Windows->HideWindows();
  With_.Windows->CloseSessionWindows();
  With_.DoLogout();
  SetLoggedOutState();
  // With no tray the hidden client could never be reached again: the login
  // dialog takes its place, and its cancel ends the client.
  if (With_.TrayAvailable()) return;
  const int32_t result = With_.Login ? With_.Login->PerformLogin({}, {}, true, true) : kLoginFailed;
  if (result == kLoginDone || result == kLoginUpdaterStarted) {
    CommonLoginEnding(result, false);
  } else {
    // Enables the open item again, so Busy() is false and the close below logs out and quits
    // instead of killing processes.
    SetLoggedOutState();
    CloseMenuItemClick();
  }
}

void TTrayIconDataModule::OptionMenuItemClick() {
  if (With_.Login) With_.Login->ShowOptionsDialog(0);
}

void TTrayIconDataModule::SelfInfoSetMenuItemClick() {
  if (!With_.Login || With_.Login->RequireLogin()) return;
  SelfInfoChanged = With_.Login->ShowEditSelfInfo();
}

void TTrayIconDataModule::AboutMenuItemClick() {
  if (With_.ShowAboutBox) With_.ShowAboutBox();
}

void TTrayIconDataModule::ShowPlayerMenuItemClick() {
  if (With_.Windows) With_.Windows->ShowPlayer();
}

// An idle client closes the player, logs out and then lets the main window quit, or ends the
// application directly when there is no such window. A busy one is in the middle of a login or
// logout and ends through KillClientProcesses. The icon loses its menu and double click first, so
// no new action starts from it.
void TTrayIconDataModule::CloseMenuItemClick() {
  const bool exists = With_.Windows && With_.Windows->MainWindowExists();
  if (With_.Windows) With_.Windows->PlayerStopStayingOnTop();
  TrayIcon_->SetPopupMenu(nullptr);
  TrayIcon_->OnDblClick = nullptr;
  if (!Busy()) {
    if (With_.Windows) With_.Windows->ClosePlayer();
    With_.DoLogout();
    // Set before the quit is posted: MainWindowClosed reads it to end the application instead of
    // running this close a second time.
    AppClosing = true;
    if (exists && IsWindow(MainWindowHandle.load())) {
      PostMessage(MainWindowHandle.load(), UM_QUIT, 0, 0);
    } else {
      With_.TerminateApplication();
    }
    return;
  }
  try {
    With_.KillClientProcesses();
  } catch (...) {
    // Nothing is left to tell.
  }
}

// A running timer means a re-login is already pending, and a second call changes nothing. The
// logged-out state must be set before the first tick, or OnReloginTimer takes the session as
// restored and stops.
void TTrayIconDataModule::StartRelogin(int intervalMs) {
  if (TrayIcon_->TimerRunning()) return;
  ReloginAccount_ = LoggedInAccount_;
  ReloginIntervalMs_ = intervalMs;
  // With no retries the first tick opens the dialog; this is the case of a login elsewhere,
  // recognised by its short interval.
  RetriesLeft_ = intervalMs < kLoggedInElsewhereIntervalMs ? 0 : kSilentReloginAttempts;
  BroadcastDisableForm();
  TrayIcon_->SetAnimateInterval(intervalMs);
  TrayIcon_->StartTimer();
}

void TTrayIconDataModule::OnReloginTimer() {
  if (LoggedIn_) {
    TrayIcon_->StopTimer();
    return;
  }
  if (RetriesLeft_ <= 0) {
    // Stopped before the dialog opens, so that no further tick arrives while it waits for the
    // user.
    TrayIcon_->StopTimer();
    CloseWaitHint();
    const std::string caption =
        ReloginIntervalMs_ < kLoggedInElsewhereIntervalMs ? Utf8ToGbk(kLoggedInElsewhereCaption) : std::string();
    const int32_t result = With_.Login ? With_.Login->PerformLogin(caption, {}, true, true) : kLoginFailed;
    CommonLoginEnding(result, false);
    return;
  }
  // Counted before the attempt, so one that throws is used up too. With 3 left, ticks one to three
  // try silently and the fourth opens the dialog.
  --RetriesLeft_;
  const std::string name = ReloginAccount_ ? ReloginAccount_->first : std::string();
  const std::string password = ReloginAccount_ ? ReloginAccount_->second : std::string();
  const int32_t result = With_.Login ? With_.Login->PerformLogin(name, password, false, false) : kLoginFailed;
  if (result == kLoginUpdaterStarted) {
    CloseMenuItemClick();
    return;
  }
  if (result != kLoginDone) {
    // The timer and ReloginAccount_ are left as they are, so the next tick tries again.
    SetLoggedOutState();
    return;
  }
  TrayIcon_->StopTimer();
  try {
    With_.AfterLogin();
  } catch (...) {
    // As the other silent logins: the session stands.
  }
  PostMessage(MainWindowHandle.load(), UM_ACTIVATE, 0, 0);
  CloseWaitHint();
  SetLoggedInState();
  Relay_->FlushRelayedMessages();
  // Comes last, so the forms are enabled when the tray already shows the new session; it also ends
  // the pending re-login.
  BroadcastEnableForm();
}

void TTrayIconDataModule::BroadcastEnableForm() {
  if (!ReloginAccount_) return;
  try {
    With_.BroadcastToForms(UM_ENABLEFORM);
  } catch (...) {
    // A form that cannot take the notice must not keep the re-login pending below.
  }
  ReloginAccount_.reset();
}

void TTrayIconDataModule::BroadcastDisableForm() {
  try {
    With_.BroadcastToForms(UM_DISABLEFORM);
  } catch (...) {
    // A form that cannot be disabled stays usable; the re-login goes on.
  }
}

// For a login under another name while a re-login is pending: the old account's windows are closed
// and its session ended first. ReloginAccount_ is not cleared here; CommonLoginEnding drops it
// once the other login has succeeded.
void TTrayIconDataModule::LogoutIfAccountChanged(const std::string& loginName) {
  if (!ReloginAccount_ || ReloginAccount_->first == loginName) return;
  if (With_.Windows) {
    With_.Windows->HideWindows();
    With_.Windows->CloseSessionWindows();
  }
  try {
    With_.DoLogout();
  } catch (...) {
    // As the other silent logouts: the other account's login follows.
  }
}

}  // namespace yoxa
