/*
 * Collects an account in a dialog, runs the login with it and leaves the outcome in LoginResult
 * before the dialog closes. The constructor builds one of two layouts: name and password fields,
 * or a partner's page in an embedded browser whose address is read as the answer. Three check
 * boxes of the account layout stand for one remember level from -1 to 2. Normally the account goes
 * to the session, the remembered-login cache and the tray; with SwitchMode set the session is left
 * alone, so that flag has to be set before the user acts. Names and passwords are handled as GBK,
 * widget text as QString.
 */
#include "shell/login/LogInForm.h"

#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LoginSetup.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/PartnerLogin.h"
#include "shell/login/RegForm.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/web/W6ViewerFrame.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

namespace {

// The client area of the account layout in pixels; the fixed positions in BuildAccountLayout are
// laid out for it. The close button, for one, starts at 350 - 26 = 324 and is 22 wide, which
// leaves 4 pixels to the right edge.
constexpr int kAccountWidth = 350;
constexpr int kAccountHeight = 370;

// Captions are UTF-8 literals for Qt widgets. Texts for the message box and the wait hint go
// through Utf8ToGbk instead, so the two conversions are not interchangeable.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TClickLabel::TClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
    : QLabel(text, parent), OnClick_(std::move(onClick)) {
  setCursor(Qt::PointingHandCursor);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // An empty std::function throws when called, so OnClick_ is tested first. Only a left release
  // counts as a click; the base class still gets every release.
  if (event->button() == Qt::LeftButton && OnClick_) GuardEvent(OnClick_);
  QLabel::mouseReleaseEvent(event);
}

// Looked up on each call instead of being kept in a member. The result may be null, and a new
// caller has to test it as the present ones do.
TCacheInifile* TLogInForm::Cache() const { return SessionCacheIni(With_.Session); }

// Keeps a reference to the collaborators, so they must outlive the dialog. The skin form has to
// exist before either layout is built, because both put their controls into its client area. In
// the web layout the constructor returns early and the account controls stay null.
TLogInForm::TLogInForm(TLoginCollaborators& with, QWidget* parent)
    : QDialog(parent), With_(with), Window_(this, kLogInFormClass) {
  LogInForm = this;
  // LoginSkin is optional; without it the skin form is created with a null skin.
  const TSkinData* skin = With_.LoginSkin ? With_.LoginSkin() : nullptr;
  UseDialogLook(*this);
  setWindowTitle(Text("用户登录"));
  spDynamicSkinForm1 = new TspDynamicSkinForm(this, skin);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  WebLayout_ = IsPartnerEdition(EditionConfig.ApKind);
  if (WebLayout_) {
    BuildWebLayout();
    return;
  }
  BuildAccountLayout();
  spDynamicSkinForm1->SetClientSize(kAccountWidth, kAccountHeight);
  FillAccountList();
}

void TLogInForm::BuildWebLayout() {
  // The partner page has a fixed size for each edition, and the two boxes are placed at matching
  // spots on it. The progress gauge follows from the size: at 815 x 570 it starts at 655, 552.
  const bool kestrel = EditionConfig.ApKind == "Kestrel";
  const QSize size = kestrel ? QSize(815, 570) : QSize(670, 550);
  const QPoint guestBox = kestrel ? QPoint(328, 320) : QPoint(40, 395);
  const QPoint autoBox = kestrel ? QPoint(328, 345) : QPoint(40, 415);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  LoginWebPanel = new QWidget(client);
  LoginWebPanel->setGeometry(0, 0, size.width(), size.height());
  LoginWebBrowser = new TzW6Viewer(LoginWebPanel);
  // The skin's bars beside the partner's page, shown only when it needs them.
  auto* frame = new TW6ViewerFrame(LoginWebBrowser, TViewerBars::Both, LoginWebPanel);
  frame->setGeometry(0, 0, size.width(), size.height());
  // The partner's pages stay in the dialog.
  LoginWebBrowser->OpenInNewWindow = false;
  // Only the partners' and the fee host's pages are offered to the
  // before-navigation handler, which never runs a link command.
  LoginWebBrowser->IsCommandSource = [this](const QUrl& url) {
    // An address without a host is turned down first; otherwise it would equal a host that is left
    // blank in the settings.
    const std::string host = AddressHost(url.toString().toStdString());
    return !host.empty() && (host == AddressHost(With_.Settings.FeeHost) || host == With_.Settings.KestrelHost ||
                             host == With_.Settings.MarlinHost);
  };
  WibProgressGauge = new QProgressBar(LoginWebPanel);
  WibProgressGauge->setGeometry(size.width() - 160, size.height() - 18, 150, 12);
  WibProgressGauge->setTextVisible(false);
  WibProgressGauge->hide();
  WebAnonymousRadioBox = new TspSkinCheckRadioBox(LoginWebPanel);
  WebAnonymousRadioBox->setText(Text("匿名登录"));
  WebAnonymousRadioBox->setToolTip(Text("如果你还没有注册我们的用户"));
  WebAnonymousRadioBox->setGeometry(guestBox.x(), guestBox.y(), 100, 18);
  WebSaveAutoCheckBox = new TspSkinCheckRadioBox(LoginWebPanel);
  WebSaveAutoCheckBox->setText(Text("自动登录"));
  WebSaveAutoCheckBox->setToolTip(Text("下次登录将不再出现登录窗口"));
  WebSaveAutoCheckBox->setGeometry(autoBox.x(), autoBox.y(), 100, 18);
  // The boxes stay hidden until DocumentComplete sees the partner's login page, the only page they
  // belong to.
  ShowWebBoxes(false);
  spDynamicSkinForm1->SetClientSize(size.width(), size.height());

  LoginWebBrowser->OnBeforeNavigate2 = [this](TzCustomWebBrowser&, const QString& url, bool& cancel) {
    GuardEvent([&] { LoginWebBrowserBeforeNavigate2(url.toStdString(), cancel); });
  };
  // Runs after a failed load too, since the flag is ignored and only the address is looked at.
  // Unescaping turns %40 into @, for instance. The address is copied into the guarded call.
  connect(LoginWebBrowser, &QWebEngineView::loadFinished, this, [this](bool) {
    // The answer is read as the partner wrote it: the browser's own escapes undone.
    const QByteArray address = QUrl::fromPercentEncoding(LoginWebBrowser->url().toEncoded()).toUtf8();
    GuardEvent([this, address] { LoginWebBrowserDocumentComplete(address.toStdString()); });
  });
  connect(LoginWebBrowser, &QWebEngineView::loadProgress, this,
          [this](int progress) { LoginWebBrowserProgressChange(progress, 100); });
  connect(WebAnonymousRadioBox, &QCheckBox::clicked, this,
          [this] { GuardEvent([this] { WebAnonymousRadioBoxClick(); }); });
}

void TLogInForm::ShowWebBoxes(bool shown) {
  WebAnonymousRadioBox->setVisible(shown);
  WebSaveAutoCheckBox->setVisible(shown);
}

// The gauge is visible only while the load is under way: 40 of 100 shows it, 100 of 100 hides it
// again.
void TLogInForm::LoginWebBrowserProgressChange(int progress, int progressMax) {
  WibProgressGauge->setMaximum(progressMax);
  WibProgressGauge->setValue(progress);
  WibProgressGauge->setVisible(progress < progressMax);
}

// Sorts a loaded address into three cases. The partner's login page brings up the boxes, an
// address that holds no answer hides them and leaves the dialog open, and an answer ends the
// dialog either way.
void TLogInForm::LoginWebBrowserDocumentComplete(const std::string& url) {
  const std::string page = PartnerLoginPage(EditionConfig.ApKind, With_.Settings);
  // The test for an empty page is needed because every string starts with the empty string, so any
  // address would pass for the login page and no answer would be read.
  if (!page.empty() && url.starts_with(page)) {
    ShowWebBoxes(true);
    return;
  }
  const TPartnerLoginAnswer answer = ReadPartnerLoginAnswer(url, With_.Settings);
  if (answer.Kind == TPartnerLoginAnswer::kNoAnswer) {
    ShowWebBoxes(false);
    return;
  }
  // The address carries the session and the password: it is never logged.
  LoginResult = kLoginFailed;
  if (answer.Kind == TPartnerLoginAnswer::kAccepted) {
    // The web layout offers only two levels: 2 with the automatic login box ticked, 1 without it.
    // RememberLogin is handed the password in both cases.
    const int32_t level = WebSaveAutoCheckBox->isChecked() ? 2 : 1;
    try {
      // When switching accounts the answer is parked in PendingAccount and the running session
      // keeps its own account. Otherwise the session takes the answer at once; the guest flag
      // comes from comparing the name, and the nickname already in the session is carried over.
      if (SwitchMode) {
        PendingAccount.LoginName = answer.LoginName;
        PendingAccount.Password = answer.Password;
        PendingAccount.UserId = answer.UserId;
        PendingAccount.Key = answer.Key;
        PendingAccount.Session = answer.Session;
        PendingAccount.Host = answer.Host;
        PendingAccount.CacheState = level;
      } else {
        SetSessionAccount(With_.Session,
                          {answer.UserId, answer.LoginName, answer.Password, answer.LoginName == kGuestLoginName,
                           answer.Key, answer.Session, answer.Host, SessionUser(With_.Session).NickName});
      }
      if (Cache()) {
        Cache()->SetUserName(answer.LoginName);
        Cache()->RememberLogin(level, answer.Password);
      }
      LoginResult = kLoginDone;
      ShowWaitHint("", false);
    } catch (const std::exception& error) {
      // An exception while the answer is stored counts as a failed login, even though the partner
      // accepted it. Only the error text is printed, not the address.
      std::fprintf(stderr, "partner login: the answer cannot be used: %s\n", error.what());
      LoginResult = kLoginFailed;
    }
  }
  // LoginResult is final before the dialog closes, so the caller can read it afterwards. A refused
  // answer closes the dialog as well; there is no second try here, unlike after a failed guest
  // login.
  if (LoginResult == kLoginDone) {
    accept();
  } else {
    reject();
  }
}

// Steps in only when the browser is about to open a partner login page with the guest box ticked.
// Other pages just hide the boxes, and without the guest box the cancel flag is left as it came,
// so the page loads normally.
void TLogInForm::LoginWebBrowserBeforeNavigate2(const std::string& url, bool& cancel) {
  const bool partnerPage =
      (!With_.Settings.KestrelLoginPage.empty() && url.starts_with(With_.Settings.KestrelLoginPage)) ||
      (!With_.Settings.MarlinLoginPage.empty() && url.starts_with(With_.Settings.MarlinLoginPage));
  if (!partnerPage) {
    ShowWebBoxes(false);
    return;
  }
  if (!WebAnonymousRadioBox->isChecked()) return;
  // The guest logs in with the service alone; the partner page is not sent.
  cancel = true;
  // A guest is not an account to switch to, so the dialog is given up without a login.
  if (SwitchMode) {
    reject();
    return;
  }
  WebGuestLogin();
}

void TLogInForm::WebGuestLogin() {
  ILoginTray* tray = With_.Tray;
  // The user is set first because the two calls after it name no account. Level 0 with a blank
  // password is what the cache keeps for the guest.
  if (Cache()) {
    Cache()->SetUserName(kGuestLoginName);
    Cache()->SetCacheState(0);
    Cache()->WritePassword("");
  }
  // Read back from the cache so that the session carries the name as the cache returns it; without
  // a cache the constant is used directly.
  With_.Session.User->LoginName = Cache() ? Cache()->GetUserName() : kGuestLoginName;
  With_.Session.User->Password.clear();
  if (tray) {
    // The previous account is logged out before the new attempt begins, and only then is the tray
    // marked busy. This function takes the busy mark back only when the login fails.
    tray->LogoutIfAccountChanged(With_.Session.User->LoginName);
    tray->SetBusy(true);
  }
  hide();
  // LoginAccount returns its result directly and holds up this handler until then, so the hidden
  // dialog's pending events are handled first.
  ProcessMessages();
  ShowWaitHint(Utf8ToGbk(kLoginWaitText), false);
  LoginResult = static_cast<uint8_t>(LoginAccount(With_.Session, kGuestLoginName, ""));
  if (LoginResult == kLoginDone) {
    accept();
    return;
  }
  // The wait hint goes and the dialog returns before the notice, which uses the dialog as its
  // parent. Showing it again does not reload the page, because showEvent does its setup only once.
  CloseWaitHint();
  if (tray) tray->SetBusy(false);
  show();
  ShowNotice(kNetworkFailedText);
}

// Fills the partner's own input fields by script. With the box ticked the three guest values are
// written and the fields locked; unticked, they are emptied and unlocked. The names in the script
// and the values must keep the same order: txtPassword is found at index 1 and receives v[1].
void TLogInForm::WebAnonymousRadioBoxClick() {
  const bool guest = WebAnonymousRadioBox->isChecked();
  const TLoginSettings& settings = With_.Settings;
  const QJsonArray values{QString::fromStdString(guest ? settings.PartnerGuestName : ""),
                          QString::fromStdString(guest ? settings.PartnerGuestPassword : ""),
                          QString::fromStdString(guest ? settings.PartnerGuestValidator : "")};
  // JSON supplies the quoting, so a quote or backslash in a setting stays inside its string. Both
  // parts are given to one arg call, which replaces them in a single pass; with two chained calls
  // a %2 inside a value would be replaced as well.
  const QString script = QStringLiteral(
                             "(function(v, off) {"
                             " var names = ['txtUserName', 'txtPassword', 'txtValidator'];"
                             " var inputs = document.getElementsByTagName('input');"
                             " for (var i = 0; i < inputs.length; ++i) {"
                             "  var k = names.indexOf(inputs[i].name);"
                             "  if (k >= 0) { inputs[i].value = v[k]; inputs[i].disabled = off; }"
                             " }"
                             "})(%1, %2);")
                             .arg(QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact)),
                                  guest ? QStringLiteral("true") : QStringLiteral("false"));
  LoginWebBrowser->RunClientScript(script);
}

// The global pointer is cleared only if it still points here, so a dialog created later keeps its
// entry.
TLogInForm::~TLogInForm() {
  if (LogInForm == this) LogInForm = nullptr;
}

// Creates the account controls at fixed places and wires them up. The controls are children of the
// client area and are deleted with it, so nothing here is freed by hand.
void TLogInForm::BuildAccountLayout() {
  QWidget* client = spDynamicSkinForm1->ClientArea();
  const auto button = [client](const char* caption, QRect place) {
    auto* b = new TspSkinButton(client, "Abutton");
    b->setText(Text(caption));
    b->setGeometry(place);
    return b;
  };
  const auto label = [client](const char* caption, QRect place) {
    auto* l = new QLabel(Text(caption), client);
    l->setGeometry(place);
    return l;
  };

  spSkinPanel1 = new QLabel(Text("韦墨音乐\n注册新用户，尽享在线音乐"), client);
  spSkinPanel1->setGeometry(0, 0, kAccountWidth, 96);
  static_cast<QLabel*>(spSkinPanel1)->setAlignment(Qt::AlignCenter);
  spSkinPanel1->setStyleSheet(
      QStringLiteral("color: white; font-size: 16px; font-weight: bold;"
                     "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b8fd0, stop:1 #2f5f9f);"));
  spSkinPanel1->setCursor(Qt::PointingHandCursor);
  // A plain label has no clicked signal, so a click on the banner reaches RegButtonClick through
  // eventFilter.
  spSkinPanel1->installEventFilter(this);
  // The skinned caption carries the close button of the account layout.
  CloseButton = button("×", QRect(kAccountWidth - 26, 4, 22, 20));
  CloseButton->hide();

  label("用户名：", QRect(30, 118, 60, 22));
  LoginNameEdit = new TspSkinEdit(client);
  LoginNameEdit->setGeometry(90, 118, 150, 22);
  LoginNameEdit->installEventFilter(this);
  LoginComboxButton = button("▼", QRect(240, 118, 20, 22));
  LoginComboxButton->setToolTip(Text("选择登录账号"));
  RegButton = button("注册新用户", QRect(266, 118, 76, 22));
  LoginEditPanel = new QLabel(Text("以游客身份登录"), client);
  // Covers the name field and its drop-down button exactly: 150 + 20 pixels from x = 90.
  // UpdateGuestPanel shows it while the guest box is ticked.
  LoginEditPanel->setGeometry(90, 118, 170, 22);
  LoginEditPanel->setStyleSheet(QStringLiteral("background: #eeeeee; color: #666666; border: 1px solid #a0a0a0;"));
  LoginEditPanel->hide();

  label("密　码：", QRect(30, 152, 60, 22));
  PasswordEdit = new TspSkinEdit(client);
  PasswordEdit->setGeometry(90, 152, 170, 22);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  PasswordEdit->installEventFilter(this);
  LostPassButton = button("忘记密码", QRect(266, 152, 76, 22));

  // Makes a check box with a clickable caption beside it, both leading to the same handler. The
  // handlers see the box in its new state, whichever of the two was clicked.
  const auto box = [client, this](TspSkinCheckRadioBox*& check, TClickLabel*& text, const char* caption, int x, int y,
                                  void (TLogInForm::*handler)()) {
    check = new TspSkinCheckRadioBox(client);
    check->setGeometry(x, y, 18, 18);
    TspSkinCheckRadioBox* target = check;
    text = new TClickLabel(Text(caption), client, [this, target, handler] {
      // setChecked does not emit clicked, so the caption has to call the handler itself. For the
      // same reason the handlers can set each other's boxes without setting off a chain of calls.
      target->setChecked(!target->isChecked());
      (this->*handler)();
    });
    text->setGeometry(x + 18, y, 58, 18);
    connect(check, &QCheckBox::clicked, this, [this, handler] { GuardEvent([this, handler] { (this->*handler)(); }); });
  };
  box(SaveUserInfoCheckBox, SaveInfoCheckBox, "保存信息", 90, 188, &TLogInForm::SaveUserInfoCheckBoxClick);
  box(SavePasswordCheckBox, Label3, "记住密码", 170, 188, &TLogInForm::SavePasswordCheckBoxClick);
  box(SaveAutoCheckBox, AutoLoginCheckBox, "自动登录", 250, 188, &TLogInForm::SaveAutoCheckBoxClick);
  box(AnonymousRadioBox, Label5, "匿名登录", 90, 216, &TLogInForm::AnonymousRadioBoxClick);
  DelUserButton = button("删除账号", QRect(250, 214, 76, 22));

  NumberRightButton = button("用户协议", QRect(20, 262, 70, 22));
  CommendButton = button("推荐给好友", QRect(100, 262, 80, 22));
  LogInSkinButton = button("登　录", QRect(150, 322, 86, 28));
  QuXiaoSkinButton = button("取　消", QRect(248, 322, 86, 28));
  LogInSkinButton->setDefault(true);

  // Tab goes from the name to the password and on to the login, as a user
  // types an account; the buttons beside the fields come after.
  setTabOrder(LoginNameEdit, PasswordEdit);
  setTabOrder(PasswordEdit, LogInSkinButton);

  LoginComboxPanel = new QFrame(client);
  LoginComboxPanel->setFrameShape(QFrame::Box);
  // Opens right under the name field, whose lower edge is at 118 + 22 = 140.
  LoginComboxPanel->setGeometry(90, 140, 170, 100);
  LoginComboxListBox = new QListWidget(LoginComboxPanel);
  LoginComboxListBox->setGeometry(1, 1, 168, 98);
  // Without mouse tracking the list does not emit itemEntered, and the highlight would not follow
  // the pointer.
  LoginComboxListBox->setMouseTracking(true);
  LoginComboxPanel->hide();

  const auto on = [this](TspSkinButton* b, void (TLogInForm::*handler)()) {
    connect(b, &QPushButton::clicked, this, [this, handler] { GuardEvent([this, handler] { (this->*handler)(); }); });
  };
  on(LogInSkinButton, &TLogInForm::LogInSkinButtonClick);
  on(RegButton, &TLogInForm::RegButtonClick);
  on(DelUserButton, &TLogInForm::DelUserButtonClick);
  on(CloseButton, &TLogInForm::CloseButtonClick);
  on(NumberRightButton, &TLogInForm::NumberRightButtonClick);
  on(CommendButton, &TLogInForm::CommendButtonClick);
  on(LostPassButton, &TLogInForm::LostPassButtonClick);
  connect(QuXiaoSkinButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(LoginComboxButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { LoginComboxButtonClick(); }); });
  connect(LoginComboxListBox, &QListWidget::itemClicked, this,
          [this] { GuardEvent([this] { LoginComboxListBoxListBoxClick(); }); });
  connect(LoginComboxListBox, &QListWidget::itemEntered, this,
          [this](QListWidgetItem* item) { LoginComboxListBox->setCurrentItem(item); });
}

// The name comes back as typed, without trimming; LogInSkinButtonClick trims it on its own.
std::string TLogInForm::TypedName() const { return QStringToGbk(LoginNameEdit->text()); }
std::string TLogInForm::TypedPassword() const { return QStringToGbk(PasswordEdit->text()); }
void TLogInForm::SetTypedName(const std::string& gbkName) { LoginNameEdit->setText(GbkToQString(gbkName)); }
void TLogInForm::SetTypedPassword(const std::string& gbkPassword) { PasswordEdit->setText(GbkToQString(gbkPassword)); }

void TLogInForm::ShowNotice(const char* utf8) {
  ShowPageMessageBox(With_.Session, Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, this);
}

// The entry for another account is added last, with or without a cache.
// LoginComboxListBoxListBoxClick recognises it by that position, so nothing may be added after it:
// with two remembered users they take rows 0 and 1, and it takes row 2.
void TLogInForm::FillAccountList() {
  LoginComboxListBox->clear();
  if (Cache()) {
    for (const std::string& user : Cache()->ListRememberedUsers()) LoginComboxListBox->addItem(GbkToQString(user));
  }
  LoginComboxListBox->addItem(Text(kOtherAccountItem));
  UpdateAccountDropDown();
}

void TLogInForm::UpdateAccountDropDown() {
  // One item means only the entry for another account is there, so there is nothing to pick.
  const bool shown = LoginComboxListBox->count() > 1;
  LoginComboxButton->setVisible(shown);
  // The name field lines up with the password field below it; the drop-down
  // button, when there are accounts to pick, takes its right end.
  QRect name = PasswordEdit->geometry();
  name.moveTop(LoginNameEdit->y());
  // With the drop-down at x = 240 the field runs from 90 to 239 and is 150 wide; without it the
  // field keeps the password field's 170.
  if (shown) name.setRight(LoginComboxButton->x() - 1);
  LoginNameEdit->setGeometry(name);
}

void TLogInForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The dialog is hidden during a login and shown again when it fails. Without this flag FormShow
  // would run again and overwrite what the user typed or reload the partner page.
  if (Shown_) return;
  Shown_ = true;
  GuardEvent([this] { FormShow(); });
  if (With_.DialogShown) {
    // Put off until control is back in the event loop, so the callback does not run inside the
    // show event. With the dialog as context, the call is dropped if the dialog is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { GuardEvent([this] { With_.DialogShown(*this); }); });
  }
}

// Turns a remember level into the three boxes, each level including those below it. Level 1 ticks
// user info and password but not automatic login, and -1 ticks none. An empty name ticks all three
// whatever the level.
void TLogInForm::ApplyLevel(int32_t level, bool nameEmpty) {
  SaveUserInfoCheckBox->setChecked(level >= 0 || nameEmpty);
  SaveAutoCheckBox->setChecked(level >= 2 || nameEmpty);
  SavePasswordCheckBox->setChecked(level >= 1 || nameEmpty);
  AnonymousRadioBox->setChecked(false);
  UpdateGuestPanel();
}

void TLogInForm::FormShow() {
  if (!HasUserOpenStamp()) WriteUserOpenStamp();
  if (WebLayout_) {
    LoginWebBrowser->Navigate(QString::fromStdString(PartnerFirstPage(EditionConfig.ApKind, With_.Settings)));
    return;
  }
  std::string name, password;
  int32_t level = -1;
  // The cache's current user comes first, unless it is empty or the guest; then ReadCachedLogin
  // supplies name, password and level instead. Without a cache the level stays -1 and the fields
  // stay empty.
  if (Cache() && !Cache()->GetUserName().empty() && Cache()->GetUserName() != kGuestLoginName) {
    name = Cache()->GetUserName();
    level = Cache()->GetCacheState(name);
    password = Cache()->ReadPassword(name);
  } else if (Cache()) {
    Cache()->ReadCachedLogin(name, password, level);
  }
  // Only the part before the @ is shown, and a name without one leaves the field empty. It is
  // filled in before the field takes the focus, because gaining focus records NameOnEnter and a
  // later text would count as a change.
  if (name.find('@') != std::string::npos) SetTypedName(name.substr(0, name.find('@')));
  LoginNameEdit->setFocus();
  if (level > 0) SetTypedPassword(password);
  ApplyLevel(level, LoginNameEdit->text().isEmpty());
  UpdateAccountDropDown();
}

void TLogInForm::UpdateGuestPanel() {
  const bool guest = AnonymousRadioBox->isChecked();
  LoginEditPanel->setVisible(guest);
  if (guest) LoginEditPanel->raise();
  // The guest logs in without a password: its field greys as the name does.
  PasswordEdit->setEnabled(!guest);
}

// A click here drops the two higher levels in either direction, so ticking it gives level 0 and
// unticking it gives -1.
void TLogInForm::SaveUserInfoCheckBoxClick() {
  SaveAutoCheckBox->setChecked(false);
  SavePasswordCheckBox->setChecked(false);
  if (SaveUserInfoCheckBox->isChecked()) AnonymousRadioBox->setChecked(false);
  UpdateGuestPanel();
}

void TLogInForm::SavePasswordCheckBoxClick() {
  // Automatic login needs the password, so it cannot stay ticked when the password box is cleared;
  // ticking the password box starts at level 1 as well.
  SaveAutoCheckBox->setChecked(false);
  if (SavePasswordCheckBox->isChecked()) {
    SaveUserInfoCheckBox->setChecked(true);
    AnonymousRadioBox->setChecked(false);
  }
  UpdateGuestPanel();
}

// Ticking brings in both lower levels. Unticking leaves them, so the level falls from 2 to 1.
void TLogInForm::SaveAutoCheckBoxClick() {
  if (SaveAutoCheckBox->isChecked()) {
    SavePasswordCheckBox->setChecked(true);
    SaveUserInfoCheckBox->setChecked(true);
    AnonymousRadioBox->setChecked(false);
  }
  UpdateGuestPanel();
}

// Guest and remembering exclude each other: ticking this clears the three boxes, and ticking any
// of them clears this one. Unticking it does not bring the earlier choices back.
void TLogInForm::AnonymousRadioBoxClick() {
  if (AnonymousRadioBox->isChecked()) {
    SaveUserInfoCheckBox->setChecked(false);
    SavePasswordCheckBox->setChecked(false);
    SaveAutoCheckBox->setChecked(false);
  }
  UpdateGuestPanel();
}

void TLogInForm::LoginNameEditEnter() { NameOnEnter = TypedName(); }

void TLogInForm::LoginNameEditExit() {
  // An unchanged name keeps the password and boxes as they are; rereading them would wipe out a
  // password just typed.
  if (TypedName() == NameOnEnter || !Cache()) return;
  const std::string account = TypedName() + kAccountSuffix;
  SetTypedPassword(Cache()->ReadPassword(account));
  const int32_t level = Cache()->GetCacheState(account);
  // A level of -2 ticks all three boxes, although it is lower than -1, which ticks none.
  SaveUserInfoCheckBox->setChecked(level >= 0 || level == -2);
  SaveAutoCheckBox->setChecked(level >= 2 || level == -2);
  SavePasswordCheckBox->setChecked(level >= 1 || level == -2);
  AnonymousRadioBox->setChecked(false);
  UpdateGuestPanel();
  // Records the name just handled, so a second exit without an enter in between finds no change.
  NameOnEnter = TypedName();
}

bool TLogInForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == spSkinPanel1 && event->type() == QEvent::MouseButtonRelease) {
    GuardEvent([this] { RegButtonClick(); });
    return true;
  }
  if (watched == LoginNameEdit) {
    // The focus events are only observed here and still reach the edit, which needs them for its
    // cursor.
    if (event->type() == QEvent::FocusIn) LoginNameEditEnter();
    if (event->type() == QEvent::FocusOut) GuardEvent([this] { LoginNameEditExit(); });
  }
  if (event->type() == QEvent::KeyPress && (watched == LoginNameEdit || watched == PasswordEdit)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == LoginNameEdit) {
      if (enter) {
        // Moving the focus fires FocusOut on the name field, which loads the password remembered
        // for a changed name. The key is consumed so that the dialog's default button does not log
        // in already.
        PasswordEdit->setFocus();
        return true;
      }
      // A changed name needs its own password; Tab only moves on to it.
      const bool moves = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      // Keys without text, such as the arrows or Shift, cannot change the name and leave the
      // password alone.
      if (!moves && !key->text().isEmpty() && !PasswordEdit->text().isEmpty()) PasswordEdit->clear();
    } else if (enter) {
      // The account is complete once the password is typed: Enter logs in,
      // as the default button would.
      GuardEvent([this] { LogInSkinButtonClick(); });
      // Consumed, so the dialog does not also press its default button for the same key.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Toggles the list when called as the button; with false it can only close it. Row 0 can be
// selected without a check because the list holds at least the entry for another account.
void TLogInForm::LoginComboxButtonClick(bool fromButton) {
  if (!fromButton || LoginComboxPanel->isVisible()) {
    LoginComboxPanel->hide();
    return;
  }
  LoginComboxPanel->show();
  LoginComboxPanel->raise();
  LoginComboxListBox->setFocus();
  LoginComboxListBox->setCurrentRow(0);
  AnonymousRadioBox->setChecked(false);
  UpdateGuestPanel();
}

void TLogInForm::LoginComboxListBoxListBoxClick() {
  LoginComboxPanel->hide();
  const int row = LoginComboxListBox->currentRow();
  // No current row is treated like the last one. With three items, row 2 asks for another account
  // and rows 0 and 1 are remembered users.
  const bool other = row < 0 || row == LoginComboxListBox->count() - 1;
  if (other || !Cache()) {
    LoginNameEdit->clear();
    PasswordEdit->clear();
    ApplyLevel(-2, true);
    return;
  }
  const std::string account = QStringToGbk(LoginComboxListBox->item(row)->text());
  SetTypedName(account.substr(0, account.find('@')));
  SetTypedPassword(Cache()->ReadPassword(account));
  ApplyLevel(Cache()->GetCacheState(account), false);
  // Matches NameOnEnter to the name just filled in, so leaving the name field does not read the
  // same account again.
  NameOnEnter = TypedName();
}

// Prepares the session, or PendingAccount when switching, then hides the dialog and runs the
// login. Success closes the dialog; failure brings it back with the typed fields intact and a
// notice.
void TLogInForm::LogInSkinButtonClick() {
  LoginComboxPanel->hide();
  const bool guest = AnonymousRadioBox->isChecked();
  ILoginTray* tray = With_.Tray;
  if (SwitchMode && guest) {
    reject();
    return;
  }
  if (guest) {
    if (Cache()) {
      Cache()->SetUserName(kGuestLoginName);
      Cache()->SetCacheState(0);
      Cache()->WritePassword("");
    }
    With_.Session.User->LoginName = Cache() ? Cache()->GetUserName() : kGuestLoginName;
    With_.Session.User->Password.clear();
    if (tray) {
      tray->LogoutIfAccountChanged(With_.Session.User->LoginName);
      tray->SetBusy(true);
    }
    hide();
  } else {
    const std::string name = QStringToGbk(LoginNameEdit->text().trimmed());
    const std::string password = TypedPassword();
    // Checked before anything is hidden or stored, so an incomplete account changes neither the
    // cache nor the session.
    if (name.empty() || password.empty()) {
      ShowNotice(kMissingAccountText);
      return;
    }
    // The highest ticked box decides: password and user info together give 1, user info alone 0,
    // none of them -1.
    const int32_t level = SaveAutoCheckBox->isChecked()       ? 2
                          : SavePasswordCheckBox->isChecked() ? 1
                          : SaveUserInfoCheckBox->isChecked() ? 0
                                                              : -1;
    // When switching, only the chosen level is noted here; cache, session and tray keep the
    // account that is in use.
    if (SwitchMode) {
      PendingAccount.CacheState = level;
    } else {
      if (Cache()) {
        Cache()->SetUserName(name + kAccountSuffix);
        Cache()->RememberLogin(level, password);
      }
      With_.Session.User->LoginName = Cache() ? Cache()->GetUserName() : name + kAccountSuffix;
      With_.Session.User->Password = password;
      if (tray) {
        tray->LogoutIfAccountChanged(With_.Session.User->LoginName);
        tray->SetBusy(true);
      }
    }
    hide();
  }
  ProcessMessages();
  ShowWaitHint(Utf8ToGbk(kLoginWaitText), false);
  // Read from the fields again, since the name above is local to its branch. It serves only the
  // switch login; the normal one takes name and password from the session.
  const std::string typed = QStringToGbk(LoginNameEdit->text().trimmed());
  LoginResult = static_cast<uint8_t>(
      SwitchMode ? LoginSecondAccount(typed + kAccountSuffix, TypedPassword())
                 : LoginAccount(With_.Session, With_.Session.User->LoginName, With_.Session.User->Password));
  if (LoginResult == kLoginDone) {
    accept();
    return;
  }
  CloseWaitHint();
  if (!SwitchMode) {
    if (tray) tray->SetBusy(false);
    // The attempt may have changed which users are remembered, so the list is rebuilt before the
    // dialog is seen again.
    FillAccountList();
  }
  show();
  // Any failure other than a wrong account is reported as a network error.
  ShowNotice(LoginResult == kLoginWrongAccount ? kLoginFailedText : kNetworkFailedText);
}

void TLogInForm::RegButtonClick() {
  std::string name, password;
  const int result =
      ShowRegister ? ShowRegister(name, password) : ShowRegisterDialog(With_.Session, name, password, this);
  // Any other result, such as a cancelled registration, leaves the fields untouched.
  if (result != kRegisteredLogIn && result != kRegisteredOnly) return;
  SetTypedName(name);
  SetTypedPassword(password);
  // Without this, leaving the name field would count the new name as a change and replace the new
  // password with whatever the cache holds for it.
  NameOnEnter = name;
  if (result == kRegisteredLogIn) LogInSkinButtonClick();
}

void TLogInForm::DelUserButtonClick() {
  if (AnonymousRadioBox->isChecked() || !Cache()) return;
  if (ShowPageMessageBox(With_.Session, Utf8ToGbk(kDeleteAccountQuestion), Utf8ToGbk("提示"), kMessageBoxYesNoQuestion,
                         this) != kMessageBoxResultYes) {
    return;
  }
  // The account to forget is the one in the name field, not the row selected in the list.
  const std::string account = TypedName() + kAccountSuffix;
  Cache()->ForgetUser(account);
  const auto found = LoginComboxListBox->findItems(GbkToQString(account), Qt::MatchFixedString);
  // Deleting an item also takes it out of the list widget. The match ignores case, so entries that
  // differ only in case go together.
  for (QListWidgetItem* item : found) delete item;
  UpdateAccountDropDown();
  // With fewer than two items only the entry for another account is left, and the fields are
  // emptied. Otherwise the first remaining account is loaded as if it had been clicked: two
  // accounts make three items, and after one deletion row 0 is the other account.
  if (LoginComboxListBox->count() < 2) {
    LoginNameEdit->clear();
    PasswordEdit->clear();
  } else {
    LoginComboxListBox->setCurrentRow(0);
    LoginComboxListBoxListBoxClick();
  }
}

void TLogInForm::CloseButtonClick() { reject(); }

namespace {
void OpenPortalPage(const TLoginSettings& settings, const char* path) {
  // Host and path are joined as they are; the slash between them comes from the path.
  OpenUrlInBrowser(settings.PortalHost + path, 0);
}
}  // namespace

void TLogInForm::NumberRightButtonClick() {
  OpenPortalPage(With_.Settings, "/yoxalive/yoxaliveportal.html?page=agreement");
}
void TLogInForm::CommendButtonClick() {
  OpenPortalPage(With_.Settings, "/yoxalive/yoxaliveportal.html?page=recommend");
}
void TLogInForm::LostPassButtonClick() {
  OpenPortalPage(With_.Settings, "/yoxalive/yoxaliveportal.html?page=lostpass");
}

std::intptr_t TLogInForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  // Acts as a press of the login button with whatever the fields hold. The web layout is excluded
  // because its account controls are null; there the message goes on to the base class.
  if (msg == UM_AUTOLOGIN && !WebLayout_) {
    GuardEvent([this] { LogInSkinButtonClick(); });
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

}  // namespace yoxa
