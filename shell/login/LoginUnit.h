#pragma once
// The login routines: an account (or the guest) becomes the session's (its
// user and its agent's), by the remembered account at start, by the login dialog, or as a
// guest's switch to an account without leaving the client (members-only
// actions). Every attempt begins with the version check. UI thread only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/login/ILoginTray.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TLogInForm;
class TSkinData;

// The account of a guest who is switching, kept apart until the switch is
// committed.
struct TPendingAccount {
  std::string LoginName;
  std::string Password;
  std::string UserId;
  std::string Key;
  std::string Session;
  std::string Host;
  int32_t CacheState = -1;
};
extern TPendingAccount PendingAccount;

// The guest's account: every start without a remembered account logs it in.
inline constexpr const char* kGuestLoginName = "anonymity@YoXa";
inline constexpr const char* kAccountSuffix = "@yoxa";
inline constexpr const char* kLoggedInElsewhereCaption = "当前用户在另外一台机器上登录，请重新登录";
inline constexpr const char* kLoginWaitText = "正在登录...";

// LoginAccount results besides kLoginDone.
inline constexpr int32_t kLoginNetworkFailure = 2;
inline constexpr int32_t kLoginWrongAccount = 3;
inline constexpr int32_t kLoginServerFailure = 4;

// The partner editions' web login and the service's web hosts: settings of
// "bin/Config.ini" (section "ConfigInfo"), with these defaults.
struct TLoginSettings {
  std::string FeeHost = "http://fee.yoxalive.com";     // "FEE_HOST"
  std::string PortalHost = "http://www.yoxalive.com";  // "PORTAL_HOST"
  // Partner login pages ("KESTREL_LOGIN_PAGE", "MARLIN_LOGIN_PAGE"): the page
  // whose visit shows the web check boxes; and the partners' own hosts
  // ("KESTREL_HOST", "MARLIN_HOST"), the only ones besides the fee host whose
  // success address counts.
  std::string KestrelLoginPage = "http://passport.kestrel.example/login";
  std::string MarlinLoginPage = "http://passport.marlin.example/login";
  std::string KestrelHost = "passport.kestrel.example";
  std::string MarlinHost = "passport.marlin.example";
  int32_t ResponseOffset = 3;  // "PARTNER_RESPONSE_OFFSET"
  // What the guest box fills into the partner page ("PARTNER_GUEST_NAME",
  // "PARTNER_GUEST_PASSWORD", "PARTNER_GUEST_VALIDATOR").
  std::string PartnerGuestName = "anonymity";
  std::string PartnerGuestPassword = "mulberry";
  std::string PartnerGuestValidator = "****";
};
// Missing keys and a missing file give the defaults.
TLoginSettings ReadLoginSettings(const std::filesystem::path& appPath);

// Every character code lowered by the offset, then base64-decoded. Throws
// EFormatError for text that is no base64 after the shift.
std::string UnscrambleLoginResponse(const std::string& text, int32_t offset);

// The login request on a temporary TLS agent; "999"/"001" give 2, "002" 3,
// any other failure 4. LoginAccount makes the account the session's user and
// its agent's; LoginSecondAccount keeps it in PendingAccount.
int32_t LoginAccount(const TPageSession& session, const std::string& loginName, const std::string& password);
int32_t LoginSecondAccount(const std::string& loginName, const std::string& password);
// PendingAccount becomes the session's user, remembered at its level.
void CommitSecondAccount(const TPageSession& session);

// What the routines call of the rest of the client; empty members use the
// client's own (CheckVersionAtLogin, AfterLogin, DoLogout, the skinned box).
struct TLoginCollaborators {
  // The session the account logs into (its user, agent, folders and stores).
  TPageSession Session;
  // Where the client's own AfterLogin and DoLogout find the windows' login
  // hooks (shell/pages/LoginHooks.h).
  TPageDirectory* Pages = nullptr;
  ILoginTray* Tray = nullptr;
  // The client's windows once they exist: a guest's session that ends in a
  // switch to an account takes its self-owned windows with it (null: none).
  IClientWindows* Windows = nullptr;
  std::function<int32_t(int32_t verbose)> CheckVersion;
  std::function<void()> AfterLogin;
  std::function<void()> DoLogout;
  // Whether the client shows its windows (off during a quiet autorun start).
  std::function<bool()> ShowMainWindow;
  // Runs once the dialog is shown (tests fill and press it from here).
  std::function<void(TLogInForm& form)> DialogShown;
  // The options and profile dialogs (null: the client's own).
  std::function<void(int32_t page)> ShowOptionsDialog;
  std::function<bool()> ShowEditSelfInfo;
  // The player window the profile dialog's picker keeps usable (null: none).
  IPlayerService* Player = nullptr;
  // What the dialogs take of the main data module, which the start hands in:
  // the skin of the options and profile dialogs, the login dialog's skin
  // (loaded again for each dialog), null for the kit's dialog skin; and the
  // song servers' race when the options dialog saves the automatic choice
  // (empty: none).
  std::function<const TSkinData*()> DialogSkin;
  std::function<const TSkinData*()> LoginSkin;
  std::function<void()> RunSpeedTest;
  // Whether the desktop has a tray to wait in (null: asks the desktop).
  std::function<bool()> TrayAvailable;
  // The profile pages' host the client's own version check was given (null: dropped).
  std::function<void(const std::string& host)> ProfileWebHostGiven;
  TLoginSettings Settings;
};

class TLoginRoutines final : public ILoginRoutines {
 public:
  explicit TLoginRoutines(TLoginCollaborators with = {});
  int32_t PerformLogin(const std::string& name, const std::string& password, bool withDialog, bool verbose) override;
  bool RequireLogin() override;
  void LoginSavedAccount() override { LoginSavedAccountResult(); }
  // 0 done, 1 failed or refused.
  int32_t LoginSavedAccountResult();
  bool AutoLoginInOpenDialog(const std::string& name, const std::string& password) override;
  void ShowOptionsDialog(int32_t page) override;
  bool ShowEditSelfInfo() override;
  // The dialog in switch mode; 0 switched.
  int32_t ShowLoginSwitchDialog();

  TLoginCollaborators& With() { return With_; }
  // Set by the start once the tray exists.
  void SetTray(ILoginTray* tray) { With_.Tray = tray; }
  // Set by the start once the windows exist.
  void SetWindows(IClientWindows* windows) { With_.Windows = windows; }

 private:
  void ShowNotice(const char* utf8) const;
  bool MainWindowShown() const;
  // The guest's session ends before the account's is committed.
  void EndGuestSession();
  TLoginCollaborators With_;
};

// The one login dialog while it exists.
extern TLogInForm* LogInForm;

}  // namespace yoxa
