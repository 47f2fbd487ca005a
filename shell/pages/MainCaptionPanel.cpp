/*
 * Builds the main window's own caption row and its menu. What the client does comes in through
 * TMainCaptionActions, whose functions may be empty, so they are tested before a call. One popup
 * menu serves all four menu buttons: its items carry a group number, and ShowMenuGroup filters
 * them and refreshes their states just before the menu opens. Login and player states are asked
 * for when needed, not stored, so LoginStateChanged must be called when the login state changes
 * elsewhere.
 */
#include "shell/pages/MainCaptionPanel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QWindow>

#include <utility>

#include "service/session/WindowCommands.h"
#include "shell/controls/EventGuard.h"
#include "shell/pages/PageWebView.h"

namespace yoxa {

namespace {

// A state the client did not supply counts as false: without LoginItemEnabled the login button
// stays hidden and its menu item disabled.
bool Holds(const std::function<bool()>& state) { return state && state(); }

// The client's action as a handler that does nothing where it gave none.
std::function<void()> OrNothing(const std::function<void()>& act) {
  // Holds a reference, not a copy, so the function passed in must outlive the handler. The calls
  // in BuildMenu pass members of Actions_, which live as long as the panel; a temporary would
  // dangle.
  return [&act] {
    if (act) act();
  };
}

}  // namespace

TMainCaptionPanel::TMainCaptionPanel(QWidget* window, TMainCaptionActions actions)
    : QWidget(window), Window_(window), Actions_(std::move(actions)) {
  setObjectName(QStringLiteral("CaptionPanel"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(
      QStringLiteral("#CaptionPanel { background: #1d4f86; } QLabel { color: white; }"
                     " QPushButton { color: white; border: none; padding: 3px 8px; }"
                     " QPushButton:hover { background: #2f6fb0; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 3, 8, 3);
  auto* title = new QLabel(QString::fromUtf8(kApplicationTitle), this);
  // Presses on the title fall through to the panel, so the window can be dragged by its title too.
  title->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(title);
  BuildMenu();
  struct TMenuButton {
    const char* Name;
    const char* Caption;
  };
  static const TMenuButton kMenuButtons[] = {{"FileMenuButton", "操作(&O)"},
                                             {"EditMenuButton", "视图(&V)"},
                                             {"SettingButton", "设置(&S)"},
                                             {"HelpButton", "帮助(&H)"}};
  // The index is also the group number stored in the menu items: button 2, "SettingButton", opens
  // the items whose data is 2.
  for (int group = 0; group < 4; ++group) {
    auto* button = new QPushButton(QString::fromUtf8(kMenuButtons[group].Caption), this);
    button->setObjectName(QString::fromLatin1(kMenuButtons[group].Name));
    MenuButtons_[static_cast<size_t>(group)] = button;
    QObject::connect(button, &QPushButton::clicked, this, [this, button, group] {
      GuardEvent([&] {
        // Filtering comes before the popup, so the menu opens with just this group and with
        // current ticks and enabled states.
        ShowMenuGroup(group);
        MainPopMenu_->popup(button->mapToGlobal(button->rect().bottomLeft()));
      });
    });
    row->addWidget(button);
  }
  row->addStretch(1);
  BuildButtons(row);
  // Comes last because it uses the login and close buttons that BuildButtons creates.
  LoginStateChanged();
}

void TMainCaptionPanel::BuildButtons(QHBoxLayout* row) {
  // The address comes as a function and is read at the click, so a change in the page addresses
  // after construction still counts.
  auto site = [this, row](const char* name, const char* text, std::function<std::string()> address) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromLatin1(name));
    QObject::connect(button, &QPushButton::clicked, this, [this, address = std::move(address)] {
      GuardEvent([&] {
        if (Actions_.OpenUrlInBrowser) Actions_.OpenUrlInBrowser(address());
      });
    });
    row->addWidget(button);
  };
  site("JYJLButton", "经验交流", [] { return PageAddresses().FaqUrl; });
  site("BlogButton", "博客", [] { return PageAddresses().BlogUrl; });
  site("WEBButton", "官方网站", [] { return PageAddresses().WebSiteUrl; });
  LoginButton_ = new QPushButton(QStringLiteral("登录"), this);
  LoginButton_->setObjectName(QStringLiteral("LoginButton"));
  QObject::connect(LoginButton_, &QPushButton::clicked, this, [this] {
    GuardEvent([this] {
      // The state is asked again at the click, since it may have changed while the button stood
      // visible. The refresh after it hides the button once login is no longer offered.
      if (Holds(Actions_.LoginItemEnabled) && Actions_.LoginClick) Actions_.LoginClick();
      LoginStateChanged();
    });
  });
  row->addWidget(LoginButton_);
  auto* player = new QPushButton(QStringLiteral("播放器"), this);
  player->setObjectName(QStringLiteral("ShowPlayerButton"));
  player->setToolTip(QStringLiteral("显示播放器"));
  QObject::connect(player, &QPushButton::clicked, this, [this] {
    GuardEvent([this] {
      if (Actions_.ShowPlayer) Actions_.ShowPlayer(true);
    });
  });
  row->addWidget(player);
  auto* minimize = new TGlyphButton(TButtonGlyph::Minimize, this);
  minimize->setObjectName(QStringLiteral("MinimizButton"));
  minimize->setToolTip(QStringLiteral("最小化"));
  QObject::connect(minimize, &QPushButton::clicked, this, [this] { GuardEvent([this] { MinimizeWindow(*Window_); }); });
  row->addWidget(minimize);
  MaximizButton_ = new TGlyphButton(TButtonGlyph::Maximize, this);
  MaximizButton_->setObjectName(QStringLiteral("MaximizButton"));
  MaximizButton_->setToolTip(QStringLiteral("最大化"));
  QObject::connect(MaximizButton_, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { MaximizeButtonClick(); }); });
  row->addWidget(MaximizButton_);
  // Installed after MaximizButton_ exists, because eventFilter uses that button without a null
  // test.
  Window_->installEventFilter(this);
  CloseButton_ = new TGlyphButton(TButtonGlyph::Close, this);
  CloseButton_->setObjectName(QStringLiteral("CloseButton"));
  QObject::connect(CloseButton_, &QPushButton::clicked, this, [this] { Window_->close(); });
  row->addWidget(CloseButton_);
}

void TMainCaptionPanel::BuildMenu() {
  // One menu; each button shows the items of its group (the action's data).
  MainPopMenu_ = new QMenu(Window_);
  MainPopMenu_->setObjectName(QStringLiteral("MainPopMenu"));
  // An item's action runs guarded; the menu buttons are drawn afresh after it.
  auto connectItem = [this](QAction* action, std::function<void()> act) {
    // The panel is the context object: the menu belongs to the window and can outlive the panel,
    // and the connection then ends with the panel.
    QObject::connect(action, &QAction::triggered, this, [this, act = std::move(act)] {
      GuardEvent(act);
      RedrawMenuButtons();
    });
  };
  auto item = [this, connectItem](int group, const char* name, const char* text, std::function<void()> act) {
    QAction* action = MainPopMenu_->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    // Each top-level action needs its group, because ShowMenuGroup reads missing data as 0 and
    // would show the item under the first button.
    action->setData(group);
    connectItem(action, std::move(act));
    return action;
  };
  item(0, "LoginMenuItem", "登录(&L)...", OrNothing(Actions_.LoginClick));
  item(0, "LogoutMenuItem", "注销(&O)", OrNothing(Actions_.LogoutClick));
  item(0, "ALTS1", "关闭(&C)", [this] { Window_->close(); });
  // The item's tick is what it does (its toggle below); its click has
  // nothing of its own to run.
  QAction* showPlayer = item(1, "ShowPlayMuenItem", "显示播放器", [] {});
  showPlayer->setCheckable(true);
  // toggled also fires when code changes the tick, not only at a user's click; ShowMenuGroup
  // therefore blocks the signal while it sets the state.
  QObject::connect(showPlayer, &QAction::toggled, this, [this](bool ticked) {
    GuardEvent([this, ticked] {
      if (Actions_.ShowPlayer) Actions_.ShowPlayer(ticked);
    });
  });
  // The options dialog's pages, under their own sub-menu.
  QMenu* systemSettings = MainPopMenu_->addMenu(QString::fromUtf8("系统设置"));
  systemSettings->setObjectName(QStringLiteral("ALTC1"));
  systemSettings->menuAction()->setObjectName(QStringLiteral("ALTC1"));
  // The group sits on the sub-menu's own action, since ShowMenuGroup walks only the top level. The
  // settings inside need none and appear with their sub-menu.
  systemSettings->menuAction()->setData(2);
  auto setting = [this, systemSettings, connectItem](const char* name, const char* text, int32_t page) {
    QAction* action = systemSettings->addAction(QString::fromUtf8(text));
    action->setObjectName(QString::fromLatin1(name));
    // The page number is bound to the item here and passed on as it is: "DefaultPageMenuItem"
    // opens the options dialog with 2.
    connectItem(action, [this, page] {
      if (Actions_.ShowOptionsDialog) Actions_.ShowOptionsDialog(page);
    });
  };
  setting("SetStartMenuItem", "启动设置(&O)...", 0);
  setting("SelSongServerMenuItem", "选择歌曲服务器(&S)...", 1);
  setting("DefaultPageMenuItem", "默认显示页(&H)...", 2);
  item(2, "SelfInfoEditMenuItem", "个人信息设置(&I)...", OrNothing(Actions_.EditSelfInfo));
  item(2, "SongBlackListMenuItem", "歌曲黑名单(&B)...", OrNothing(Actions_.SongBlackList));
  item(3, "HelpMenuItem", "帮助(&H)...", OrNothing(Actions_.Help));
  item(3, "AboutMenuItem", "关于(&A)...", OrNothing(Actions_.About));
  item(3, "FAQMenuItem", "经验交流(&F)...", [this] {
    if (Actions_.OpenUrlInBrowser) Actions_.OpenUrlInBrowser(PageAddresses().FaqUrl);
  });
}

void TMainCaptionPanel::RedrawMenuButtons() {
  // An item's dialog ("关于", the options) blocks the window while the mouse
  // leaves the menu's button, which then loses its hover unseen and stays
  // drawn highlighted: once the item is done the buttons are drawn afresh.
  for (QPushButton* button : MenuButtons_) {
    if (button != nullptr) button->update();
  }
}

void TMainCaptionPanel::ShowMenuGroup(int group) {
  // Both states are read once before the loop, so the client is not asked again for each action.
  const bool loginEnabled = Holds(Actions_.LoginItemEnabled);
  const bool logoutEnabled = Holds(Actions_.LogoutItemEnabled);
  for (QAction* action : MainPopMenu_->actions()) {
    action->setVisible(action->data().toInt() == group);
    if (action->objectName() == QLatin1String("LoginMenuItem")) action->setEnabled(loginEnabled);
    if (action->objectName() == QLatin1String("LogoutMenuItem")) action->setEnabled(logoutEnabled);
    if (action->objectName() == QLatin1String("ShowPlayMuenItem")) {
      // Without the blocker, setting the tick would emit toggled and call ShowPlayer, so merely
      // opening a menu could show or hide the player.
      const QSignalBlocker quiet(action);
      action->setChecked(Holds(Actions_.PlayerVisible));
    }
  }
}

void TMainCaptionPanel::MaximizeButtonClick() {
  if (Window_->isMaximized()) {
    Window_->showNormal();
  } else {
    Window_->showMaximized();
  }
  // The state is read back from the window, not assumed from the branch taken; eventFilter
  // corrects the button if the change arrives later.
  ShowMaximizeState(*MaximizButton_, Window_->isMaximized());
}

bool TMainCaptionPanel::eventFilter(QObject* watched, QEvent* event) {
  // The window manager maximises and restores the window too (its keys, a
  // double click on the task bar entry): the button follows.
  if (watched == Window_ && event->type() == QEvent::WindowStateChange) {
    ShowMaximizeState(*MaximizButton_, Window_->isMaximized());
  }
  // The event is only observed: the base returns false, so the window still handles it.
  return QWidget::eventFilter(watched, event);
}

void TMainCaptionPanel::LoginStateChanged() {
  // The button shows exactly while login is possible, so it disappears once the user is logged in
  // and LoginItemEnabled turns false.
  LoginButton_->setVisible(Holds(Actions_.LoginItemEnabled));
  // Closing hides the window into the tray where there is one, and ends the
  // client where there is none (the window's closeEvent).
  CloseButton_->setToolTip(QSystemTrayIcon::isSystemTrayAvailable() ? QStringLiteral("到系统托盘")
                                                                    : QStringLiteral("关闭"));
}

void TMainCaptionPanel::mousePressEvent(QMouseEvent* event) {
  // windowHandle is null until the window has a native counterpart; such a press goes to the base
  // handler like one of another mouse button.
  if (event->button() == Qt::LeftButton && Window_->windowHandle() != nullptr) {
    // The window manager moves the window by its caption.
    Window_->windowHandle()->startSystemMove();
    // Leaving without the base call keeps the event accepted; QWidget's handler would ignore it
    // and pass it on to the window.
    return;
  }
  QWidget::mousePressEvent(event);
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so it toggles
// the window size and starts no second move.
void TMainCaptionPanel::mouseDoubleClickEvent(QMouseEvent*) {
  GuardEvent([this] { MaximizeButtonClick(); });
}

}  // namespace yoxa
