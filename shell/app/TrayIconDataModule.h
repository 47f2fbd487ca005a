#pragma once
// The client's session controller in the notification area: the icon and its
// menu show whether the user is logged out, logged in or busy logging in or
// out; the menu logs in and out, opens the dialogs, the main window and the
// player, and closes the client; after a lost connection it logs the same
// account in again and tells every form when the session is gone and back.
// It makes the relay window when it is made. UI thread only.
#include <QIcon>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/ReceivemsgForm.h"
#include "shell/app/TrayIcon.h"
#include "shell/login/ILoginTray.h"
#include "shell/pages/PageServices.h"

class QAction;
class QMenu;
class QTimer;

namespace yoxa {

// Tray pictures: frames 0 and 1 of the busy animation, then the logged-out
// icon (the last image); and the program's own icon for the logged-in state.
std::vector<QIcon> TrayIconImages();
QIcon MainIcon();

// The busy animation's pace.
inline constexpr int kTrayFrameIntervalMs = 500;
// Below this a re-login interval marks the account logged in elsewhere.
inline constexpr int kLoggedInElsewhereIntervalMs = 500;
inline constexpr int kSilentReloginAttempts = 3;
// The re-login interval after a lost connection: 100 ms when the account is
// logged in elsewhere, else 11 to 15 s (randomStep 0 to 4).
int ReloginInterval(bool loggedInElsewhere, int randomStep);

// What the module calls of the rest of the client; empty members use the
// client's own routines (AfterLogin, DoLogout, KillClientProcesses, ...).
struct TTrayCollaborators {
  ILoginRoutines* Login = nullptr;
  IClientWindows* Windows = nullptr;
  // Where the client's own AfterLogin and DoLogout find the windows' login
  // hooks (shell/pages/LoginHooks.h).
  TPageDirectory* Pages = nullptr;
  std::function<void()> AfterLogin;
  std::function<void()> DoLogout;
  std::function<bool()> KillClientProcesses;
  // Every form of the client hears the message (UM_DISABLEFORM, UM_ENABLEFORM).
  std::function<void(std::uint32_t msg)> BroadcastToForms;
  std::function<void()> ShowAboutBox;
  // Name, password and level of the remembered account (false: none).
  std::function<bool(std::string& name, std::string& password, int32_t& level)> ReadCachedLogin;
  // Ends the message loop when there is no main window to end it.
  std::function<void()> TerminateApplication;
  // Whether the desktop has a notification area to wait in (default: asks
  // the desktop). Without one, what would hide into the tray opens the login
  // dialog instead, and cancelling that dialog ends the client.
  std::function<bool()> TrayAvailable;
  // Runs after each entry into the logged-in or logged-out state (the main
  // window's caption follows it).
  std::function<void()> LoginStateChanged;
  // Relay window listening for other copies (tests pass false).
  bool ServeOtherCopies = true;
};

class TTrayIconDataModule final : public QObject, public ILoginTray {
 public:
  explicit TTrayIconDataModule(TTrayCollaborators collaborators);
  ~TTrayIconDataModule() override;

  void SetLoggedOutState() override;
  void SetLoggedInState() override;
  void SetBusy(bool on) override;
  // After a lost connection (the failure handler has logged out): re-login of
  // the account of the last logged-in state after interval ms; nothing while
  // a re-login is pending.
  void StartRelogin(int intervalMs);
  void OnReloginTimer();
  void BroadcastDisableForm();
  void BroadcastEnableForm();
  void LogoutIfAccountChanged(const std::string& loginName) override;

  // Menu handlers; fromMenu false is the call without sender.
  void LoginAsSavedNameMenuItemClick();
  void LoginMenuItemClick(bool fromMenu);
  void LogoutMenuItemClick();
  void OptionMenuItemClick();
  void SelfInfoSetMenuItemClick();
  void AboutMenuItemClick();
  void OpenYoXaLiveMenuItemClick();
  void ShowPlayerMenuItemClick();
  void CloseMenuItemClick();

  bool LoggedIn() const { return LoggedIn_; }
  // A login or logout is in progress (the open item is disabled).
  bool Busy() const;
  // The busy animation's frames step (its timer runs).
  bool Animating() const;
  int RetriesLeft() const { return RetriesLeft_; }
  // The account of a pending re-login.
  const std::optional<std::pair<std::string, std::string>>& ReloginAccount() const { return ReloginAccount_; }

  TTrayIcon* TrayIcon() const { return TrayIcon_.get(); }
  TReceivemsgForm* RelayWindow() const { return Relay_.get(); }
  QMenu* TrayIconPopupMenu() const { return Menu_.get(); }
  const std::vector<QIcon>& IconImageList() const { return Images_; }
  // The double-click acts (false while busy).
  bool DoubleClickActive() const { return static_cast<bool>(TrayIcon_->OnDblClick); }

  QAction* LoginAsSavedNameMenuItem = nullptr;
  QAction* LoginMenuItem = nullptr;
  QAction* LogoutMenuItem = nullptr;
  QMenu* OptionSetMenuItem = nullptr;
  QAction* OptionMenuItem = nullptr;
  QAction* SelfInfoSetMenuItem = nullptr;
  QAction* N1 = nullptr;
  QAction* AboutMenuItem = nullptr;
  QAction* N3 = nullptr;
  QAction* OpenYoXaLiveMenuItem = nullptr;
  QAction* ShowPlayerMenuItem = nullptr;
  QAction* CloseMenuItem = nullptr;

 private:
  void SetLoggedIn(bool loggedIn);
  void CommonLoginEnding(int32_t result, bool dropAfterLoginErrors);
  void ShowRememberedAccountItem();
  void RestoreIconHandlers();
  bool IsReloginAccount(const std::string& loginName) const;

  TTrayCollaborators With_;
  std::vector<QIcon> Images_;
  std::unique_ptr<QMenu> Menu_;
  std::unique_ptr<TReceivemsgForm> Relay_;
  std::unique_ptr<yoxa::TTrayIcon> TrayIcon_;
  std::unique_ptr<QTimer> FrameTimer_;
  bool LoggedIn_ = false;
  int RetriesLeft_ = 0;
  int ReloginIntervalMs_ = 0;
  std::optional<std::pair<std::string, std::string>> ReloginAccount_;
  // The player was showing when "注销" hid the windows.
  bool PlayerShownAtLogout_ = false;
  // The account copied at each entry into the logged-in state.
  std::pair<std::string, std::string> LoggedInAccount_;
};

// The client's one tray module while it exists, null otherwise.
extern TTrayIconDataModule* TrayIconDataModule;

}  // namespace yoxa
