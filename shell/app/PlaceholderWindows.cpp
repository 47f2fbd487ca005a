/*
 * Creates, shows, hides and destroys the client's player and main windows for the code that drives
 * the login. CreateWindows makes the player and then either the window MakeMainWindow supplies or
 * a plain one, and the other calls skip whatever does not exist. The plain window lists the
 * commands that reach it and shows the current user. MainWindowHandle and PlayerWindowHandle are
 * how other code finds the windows, so they have to be cleared when the windows go.
 */
#include "shell/app/PlaceholderWindows.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/MessageBoxService.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/app/ClientStart.h"
#include "shell/app/RunClient.h"
#include "shell/app/TrayIconDataModule.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

// Only the logName pointer is kept, so its text must outlive the window; a string literal does.
TPlaceholderWindow::TPlaceholderWindow(const char* className, const char* title, const char* logName)
    : LogName_(logName) {
  setWindowTitle(QString::fromUtf8(title));
  setFont(SkinFont());
  setStyleSheet(QStringLiteral("background: rgb(225, 227, 227);"));
  auto* layout = new QVBoxLayout(this);
  UserLabel_ = new QLabel(this);
  Commands_ = new QListWidget(this);
  Commands_->setStyleSheet(QStringLiteral("background: white;"));
  layout->addWidget(UserLabel_);
  layout->addWidget(new QLabel(QString::fromUtf8("收到的命令："), this));
  layout->addWidget(Commands_);
  Handle_ = RegisterWindow(this, className);
  ShowUser();
}

TPlaceholderWindow::~TPlaceholderWindow() { UnregisterWindow(Handle_); }

void TPlaceholderWindow::ShowUser() {
  // The user's name and id are converted from GBK, whereas the fixed texts here are UTF-8.
  const QString who = CurUserInfo.IsGuest ? QString::fromUtf8("游客") : GbkToQString(CurUserInfo.LoginName);
  UserLabel_->setText(QString::fromUtf8("已登录：") + who + QString::fromUtf8("（用户编号 ") +
                      GbkToQString(CurUserInfo.Id) + QString::fromUtf8("）"));
}

std::intptr_t TPlaceholderWindow::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_ACTIVATE) {
    // The user may have changed since the window was last shown, so the line is refreshed first.
    ShowUser();
    show();
    raise();
    activateWindow();
    return 0;
  }
  if (msg == UM_QUIT) {
    // Must be set before close(): closeEvent would otherwise ignore the request and hide the
    // window.
    AppClosing = true;
    close();
    TerminateApplication();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

bool TPlaceholderWindow::HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) {
  // Without a zero byte find returns npos, and substr then takes the whole block.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  std::fprintf(stderr, "%s: command %u-%s\n", LogName_, code, text.c_str());
  std::fflush(stderr);
  // The code is padded to eight hex digits, so 26 is listed as "0x0000001A".
  Commands_->addItem(QString::asprintf("0x%08X  ", code) + GbkToQString(text));
  return true;
}

void TPlaceholderWindow::closeEvent(QCloseEvent* event) {
  // Only the window registered as the main one resists closing, and only until the client itself
  // is shutting down.
  if (AppClosing || Handle_ != MainWindowHandle.load()) {
    event->accept();
    return;
  }
  event->ignore();
  // With a tray the window only hides; without one nothing would bring the
  // client back, so closing it quits as the tray's close item does.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else if (TrayIconDataModule != nullptr) {
    TrayIconDataModule->CloseMenuItemClick();
  } else {
    TerminateApplication();
  }
}

TPlaceholderWindows::~TPlaceholderWindows() { DestroyWindows(); }

void TPlaceholderWindows::CreateWindows() {
  // The null checks make repeated calls harmless, and a player that failed to build is tried again
  // on the next call.
  if (!Player_) {
    // A player that cannot be made (its decoder library missing from bin/)
    // leaves the client running without a player window rather than ending it.
    try {
      TPlayerSettings settings;
      settings.Host = PlayerHost;
      Player_ = std::make_unique<TPlayer>(settings);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "YoXaLive: no player window: %s\n", error.what());
    }
  }
  if (MakeMainWindow) {
    if (!RealMain_) RealMain_ = MakeMainWindow();
  } else if (!Main_) {
    Main_ = std::make_unique<TPlaceholderWindow>(kMainWindowClass, kApplicationTitle, "main window");
    Main_->resize(640, 420);
    // closeEvent compares against this handle, so without it the plain window would close for good
    // instead of hiding.
    MainWindowHandle = Main_->Handle();
  }
}

void TPlaceholderWindows::ShowPlayerAt(uint8_t displayMode, const QPoint& position) {
  if (!Player_) return;
  Player_->SetDisplayMode(displayMode);
  // QPoint(0, 0) is the null point, so it means "leave the player where it is" and cannot be used
  // to move it to the corner.
  if (!position.isNull()) Player_->move(position);
  Player_->show();
}

void TPlaceholderWindows::ShowPlayer() {
  if (Player_) Player_->ShowPlayer();
}

void TPlaceholderWindows::ShowMainWindow() {
  if (RealMain_) {
    RealMain_->show();
    RealMain_->raise();
    return;
  }
  if (!Main_) return;
  Main_->ShowUser();
  Main_->show();
}

void TPlaceholderWindows::HideWindows() {
  if (RealMain_) RealMain_->hide();
  if (Main_) Main_->hide();
  if (Player_) Player_->hide();
}

void TPlaceholderWindows::ClosePlayer() {
  // The player is only hidden, so a later ShowPlayer can bring the same object back.
  if (Player_) Player_->hide();
}

void TPlaceholderWindows::DestroyWindows() {
  // The handles are zeroed before the windows are destroyed: SendCommandToItsWindow treats 0 as no
  // window and returns false, so no command is sent to one being torn down.
  if (Main_) MainWindowHandle = 0;
  if (Player_) PlayerWindowHandle = 0;
  Main_.reset();
  RealMain_.reset();
  Player_.reset();
}

}  // namespace yoxa
