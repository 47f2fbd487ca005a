/*
 * Turns a login name and password into the session's account. RequestLogin does the network part
 * and fills a TLoginReply; LoginAccount writes that straight into the session, while
 * LoginSecondAccount parks it in PendingAccount until CommitSecondAccount, so a guest keeps his
 * session if the switch fails. TLoginRoutines wraps both paths with the version check, dialogs,
 * wait hint and tray. LoginBusy admits one attempt at a time, and a switch runs in a fixed order:
 * request, end of the guest's session, commit, AfterLogin.
 */
#include "shell/login/LoginUnit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <cstdio>

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/EditSelfInfoForm.h"
#include "shell/login/LogInForm.h"
#include "shell/login/LoginWaits.h"
#include "shell/login/SetOptionForm.h"
#include "shell/login/VersionCheck.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

// LoginSecondAccount fills everything but CacheState, which LoginSavedAccountResult sets
// beforehand; CommitSecondAccount reads it all. A failed request leaves the earlier contents in
// place.
TPendingAccount PendingAccount;
// Null means no dialog is open. PerformLogin refuses to open another while it is set, and
// AutoLoginInOpenDialog needs it set.
TLogInForm* LogInForm = nullptr;

namespace {

constexpr const char* kConfigSection = "ConfigInfo";

// What the server hands back for one login. It is held apart from the session so that a failed
// request changes nothing there.
struct TLoginReply {
  std::string UserId, Key, Session, Host;
};

// The login request on a temporary agent of its own; the result code.
int32_t RequestLogin(const std::string& loginName, const std::string& password, TLoginReply& reply) {
  // The lambda may write to reply by reference because this function waits for the call to finish
  // before it returns.
  try {
    CallWithMessages<int>([&] {
      THttpsCommAgent agent;
      // Login returns only the user id; the key, session and host are read from the agent
      // afterwards, before the agent is destroyed at the end of the lambda.
      reply.UserId = agent.Login(loginName, password);
      reply.Key = agent.Key;
      reply.Session = agent.Session;
      reply.Host = agent.Host;
      return 0;
    });
    return kLoginDone;
  } catch (const EYoxaStatusError& error) {
    // The exception text is the bare status code, so it is compared as a string: "001" becomes
    // kLoginNetworkFailure, "002" kLoginWrongAccount, and a code not listed here, say "005",
    // kLoginServerFailure.
    const std::string status = error.what();
    std::fprintf(stderr, "login %s: status %s\n", loginName.c_str(), status.c_str());
    if (status == "999" || status == "001") return kLoginNetworkFailure;
    if (status == "002") return kLoginWrongAccount;
    return kLoginServerFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login %s: %s\n", loginName.c_str(), error.what());
    return kLoginServerFailure;
  }
}

}  // namespace

// Reading cannot fail the start: an error is logged and the settings gathered so far are returned.
// If the reading stops at one key, the keys before it keep their file values and the later ones
// their defaults.
TLoginSettings ReadLoginSettings(const std::filesystem::path& appPath) {
  TLoginSettings settings;
  const std::filesystem::path file = appPath / "bin/Config.ini";
  std::error_code missing;
  // The error_code overload keeps exists from throwing on a path that cannot be examined; such a
  // path counts as a missing file.
  if (!std::filesystem::exists(file, missing)) return settings;
  try {
    const TIniFile ini(file);
    // The current value is passed as the fallback, so the defaults written in TLoginSettings are
    // the only copy of them.
    const auto text = [&ini](const char* key, std::string& value) {
      value = ini.ReadString(kConfigSection, key, value);
    };
    text("FEE_HOST", settings.FeeHost);
    text("PORTAL_HOST", settings.PortalHost);
    text("KESTREL_LOGIN_PAGE", settings.KestrelLoginPage);
    text("MARLIN_LOGIN_PAGE", settings.MarlinLoginPage);
    text("KESTREL_HOST", settings.KestrelHost);
    text("MARLIN_HOST", settings.MarlinHost);
    text("PARTNER_GUEST_NAME", settings.PartnerGuestName);
    text("PARTNER_GUEST_PASSWORD", settings.PartnerGuestPassword);
    text("PARTNER_GUEST_VALIDATOR", settings.PartnerGuestValidator);
    settings.ResponseOffset = ini.ReadInteger(kConfigSection, "PARTNER_RESPONSE_OFFSET", settings.ResponseOffset);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login settings: %s\n", error.what());
  }
  return settings;
}

// With offset 3 the text "\ZL@" is lowered to "YWI=", which decodes to "ab".
std::string UnscrambleLoginResponse(const std::string& text, int32_t offset) {
  QByteArray shifted;
  shifted.reserve(static_cast<qsizetype>(text.size()));
  for (unsigned char c : text) shifted.append(static_cast<char>(c - offset));
  // Without the abort option Qt skips characters outside the base64 alphabet and returns whatever
  // is left, so damaged text would pass as an answer.
  const auto decoded = QByteArray::fromBase64Encoding(shifted, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw EFormatError("partner login response: not base64 after the shift");
  return decoded.decoded.toStdString();
}

// The session is touched only after the server has accepted the account. An exception while
// storing it is reported as kLoginServerFailure, so callers see one kind of result.
int32_t LoginAccount(const TPageSession& session, const std::string& loginName, const std::string& password) {
  TLoginReply reply;
  const int32_t result = RequestLogin(loginName, password, reply);
  if (result != kLoginDone) return result;
  try {
    // The guest flag comes from comparing the login name with kGuestLoginName. The nickname is not
    // part of the login reply, so the session's present one is carried over.
    SetSessionAccount(session, {reply.UserId, loginName, password, loginName == kGuestLoginName, reply.Key,
                                reply.Session, reply.Host, SessionUser(session).NickName});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login %s: %s\n", loginName.c_str(), error.what());
    return kLoginServerFailure;
  }
  return kLoginDone;
}

// The session stays as it is here, so the guest goes on undisturbed until CommitSecondAccount.
int32_t LoginSecondAccount(const std::string& loginName, const std::string& password) {
  TLoginReply reply;
  const int32_t result = RequestLogin(loginName, password, reply);
  if (result != kLoginDone) return result;
  PendingAccount.LoginName = loginName;
  PendingAccount.Password = password;
  PendingAccount.UserId = reply.UserId;
  PendingAccount.Key = reply.Key;
  PendingAccount.Session = reply.Session;
  PendingAccount.Host = reply.Host;
  return kLoginDone;
}

// Call this only after LoginSecondAccount has returned kLoginDone and the guest's session has
// ended, as it overwrites the session's user. The guest flag is a fixed false, which makes
// RequireLogin let the user through from then on.
void CommitSecondAccount(const TPageSession& session) {
  SetSessionAccount(
      session, {PendingAccount.UserId, PendingAccount.LoginName, PendingAccount.Password, false, PendingAccount.Key,
                PendingAccount.Session, PendingAccount.Host, SessionUser(session).NickName});
  // A session without a cache file still gets the account; it is just not remembered.
  if (TCacheInifile* cache = SessionCacheIni(session)) {
    cache->SetUserName(PendingAccount.LoginName);
    cache->RememberLogin(PendingAccount.CacheState, PendingAccount.Password);
  }
  SessionStamp.Set("");
}

// Fills each empty collaborator with the client's own routine. The lambdas hold this and read
// With_ when they are called, so a tray or session changed later is seen; a copied or moved object
// would carry lambdas that still point at the first one.
TLoginRoutines::TLoginRoutines(TLoginCollaborators with) : With_(std::move(with)) {
  if (!With_.CheckVersion) {
    With_.CheckVersion = [this](int32_t verbose) {
      TVersionCheckSettings settings;
      settings.Session = With_.Session;
      settings.ProfileWebHostGiven = With_.ProfileWebHostGiven;
      return CheckVersionAtLogin(verbose, settings);
    };
  }
  if (!With_.AfterLogin) With_.AfterLogin = [this] { AfterLogin(LoginShellOf(With_.Pages, With_.Session.Agent)); };
  if (!With_.DoLogout) With_.DoLogout = [this] { DoLogout(LoginShellOf(With_.Pages, With_.Session.Agent)); };
  if (!With_.ShowMainWindow) With_.ShowMainWindow = [] { return !AutoRunMode; };
  if (!With_.TrayAvailable) With_.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

void TLoginRoutines::ShowNotice(const char* utf8) const {
  ShowPageMessageBox(With_.Session, Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, nullptr);
}

bool TLoginRoutines::MainWindowShown() const { return With_.ShowMainWindow(); }

// As a logout from the tray: the windows the guest opened that own themselves
// (lyrics, the fee page) close with his session.
void TLoginRoutines::EndGuestSession() {
  if (With_.Windows != nullptr) With_.Windows->CloseSessionWindows();
  With_.DoLogout();
}

// Runs the version check, then either logs in directly or lets the dialog do it. The return value
// is the login result, or one of the codes for an updater that started or a service that was not
// reached.
int32_t TLoginRoutines::PerformLogin(const std::string& name, const std::string& password, bool withDialog,
                                     bool verbose) {
  // Requests keep the UI thread serving messages, so a second login command can arrive in the
  // middle of the first; it is turned away here.
  if (LoginBusy) return kLoginFailed;
  LoginBusy = true;
  // The destructor releases the flag on each return below and also when something throws; a flag
  // left set would block later logins.
  struct TClearBusy {
    ~TClearBusy() { LoginBusy = false; }
  } clearBusy;

  if (With_.Tray) With_.Tray->SetBusy(true);
  // A check that throws leaves this value in place, so an error in the check itself does not stop
  // the login.
  int32_t check = kVersionGoOn;
  try {
    check = With_.CheckVersion(verbose ? 1 : 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "version check: %s\n", error.what());
  }
  // Zero or less means the service was not reached. With check 0, withDialog true and no tray,
  // neither return is taken and the dialog opens; with withDialog false the same check ends in
  // kLoginServerUnreachable.
  if (check == kVersionInstallerStarted || check <= 0) {
    if (With_.Tray) With_.Tray->SetBusy(false);
    if (check == kVersionInstallerStarted) return kLoginUpdaterStarted;
    // Without a tray the client has nowhere to wait for the service: the
    // dialog opens all the same, to try again from it or to end the client.
    if (!withDialog || With_.TrayAvailable()) return kLoginServerUnreachable;
  }
  if (With_.Tray) With_.Tray->SetBusy(false);

  if (!withDialog) {
    // Stored before the request, so the session user holds this name and password even when the
    // login then fails.
    With_.Session.User->LoginName = name;
    With_.Session.User->Password = password;
    if (TCacheInifile* cache = SessionCacheIni(With_.Session)) cache->SetUserName(name);
    if (MainWindowShown()) {
      ProcessMessages();
      ShowWaitHint(Utf8ToGbk(kLoginWaitText), false);
    }
    const int32_t result = LoginAccount(With_.Session, name, password);
    // Counts finished attempts, failed ones included; the dialog path below does the same.
    LoginCount.fetch_add(1);
    // Only a failure is tidied up here. After a success the wait hint is still showing when this
    // returns.
    if (result != kLoginDone) {
      CloseWaitHint();
      if (With_.Tray) With_.Tray->SetLoggedOutState();
      if (MainWindowShown() && verbose) {
        // Just a wrong account gets the login text; results 2 and 4 both show the network text.
        ShowNotice(result == kLoginWrongAccount ? kLoginFailedText : kNetworkFailedText);
      }
    }
    return result;
  }

  if (LogInForm != nullptr) return kLoginFailed;
  int32_t result = kLoginFailed;
  try {
    TLogInForm form(With_);
    // The name can carry a message instead of an account: the caption for a login on another
    // machine becomes the window title. Names are GBK, so the UTF-8 constant is converted before
    // comparing.
    if (name == Utf8ToGbk(kLoggedInElsewhereCaption)) form.setWindowTitle(QString::fromUtf8(kLoggedInElsewhereCaption));
    form.exec();
    // Read while the form still exists. If the dialog throws, result stays kLoginFailed.
    result = form.LoginResult;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login dialog: %s\n", error.what());
  }
  LoginCount.fetch_add(1);
  return result;
}

int32_t TLoginRoutines::ShowLoginSwitchDialog() {
  if (LoginBusy) return kLoginFailed;
  LoginBusy = true;
  struct TClearBusy {
    ~TClearBusy() { LoginBusy = false; }
  } clearBusy;
  try {
    TLogInForm form(With_);
    // Has to be set before exec, which does not return until the dialog closes.
    form.SwitchMode = true;
    form.exec();
    return form.LoginResult;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login dialog: %s\n", error.what());
    return kLoginFailed;
  }
}

// False means the caller may go on, either because the user is no guest or because he has just
// switched. True means the action must be dropped, which is also the answer while another login is
// running.
bool TLoginRoutines::RequireLogin() {
  if (!SessionUser(With_.Session).IsGuest) return false;
  if (ShowLoginSwitchDialog() != kLoginDone) return true;
  // The guest's logout must come before the commit, or it would log out the new account.
  // AfterLogin follows the commit so that it works on the new user.
  EndGuestSession();
  CommitSecondAccount(With_.Session);
  With_.AfterLogin();
  CloseWaitHint();
  if (With_.Tray) With_.Tray->SetLoggedInState();
  return false;
}

int32_t TLoginRoutines::LoginSavedAccountResult() {
  // A user who already has an account needs no switch, so this counts as done; a login already in
  // progress also gives 0.
  if (!SessionUser(With_.Session).IsGuest || LoginBusy) return 0;
  LoginBusy = true;
  struct TClearBusy {
    ~TClearBusy() { LoginBusy = false; }
  } clearBusy;
  ShowWaitHint(Utf8ToGbk(kLoginWaitText), false);
  std::string name, password;
  int32_t level = -1;
  if (TCacheInifile* cache = SessionCacheIni(With_.Session)) cache->ReadCachedLogin(name, password, level);
  // LoginSecondAccount does not write CacheState, so the level read from the cache survives until
  // the commit. Without a cache it is -1.
  PendingAccount.CacheState = level;
  // An empty name fails at once, without a request to the server.
  if (name.empty() || LoginSecondAccount(name, password) != kLoginDone) {
    // Released before the notice, so a login started while the box is open is not refused as busy.
    LoginBusy = false;
    ShowNotice(kLoginFailedText);
    CloseWaitHint();
    return 1;
  }
  // Same order as in RequireLogin, except that LoginBusy stays set until AfterLogin has returned.
  EndGuestSession();
  CommitSecondAccount(With_.Session);
  With_.AfterLogin();
  LoginBusy = false;
  if (With_.Tray) With_.Tray->SetLoggedInState();
  CloseWaitHint();
  return 0;
}

bool TLoginRoutines::AutoLoginInOpenDialog(const std::string& name, const std::string& password) {
  // The web layout has no account fields: the partner's page takes the account.
  if (LogInForm == nullptr || LogInForm->WebLayout()) return false;
  LogInForm->LoginNameEdit->setText(GbkToQString(name));
  LogInForm->PasswordEdit->setText(GbkToQString(password));
  // The message is queued, so this returns before the login begins; true means it was handed over,
  // not that it succeeded.
  PostMessage(LogInForm->Handle(), UM_AUTOLOGIN, 0, 0);
  return true;
}

// The member hides the free function of the same name, so the call below needs its full
// qualification; a plain call would look up this member instead. ShowEditSelfInfo does likewise.
void TLoginRoutines::ShowOptionsDialog(int32_t page) {
  if (With_.ShowOptionsDialog) {
    With_.ShowOptionsDialog(page);
    return;
  }
  TSetOptionSettings settings;
  settings.Session = With_.Session;
  settings.Skin = With_.DialogSkin ? With_.DialogSkin() : nullptr;
  settings.RunSpeedTest = With_.RunSpeedTest;
  ::yoxa::ShowOptionsDialog(page, 0, std::move(settings));
}

bool TLoginRoutines::ShowEditSelfInfo() {
  if (With_.ShowEditSelfInfo) return With_.ShowEditSelfInfo();
  TEditSelfInfoSettings settings;
  settings.Session = With_.Session;
  settings.Skin = With_.DialogSkin ? With_.DialogSkin() : nullptr;
  settings.Player = With_.Player;
  // Open chat windows show the new picture: the chat module is found when
  // the picture changes, as it may have gone since the dialog opened.
  settings.RefreshOwnPicture = [pages = With_.Pages] {
    if (pages == nullptr) return;
    if (IFriendsChat* chat = pages->Find<IFriendsChat>()) chat->RefreshOwnPicture();
  };
  return ::yoxa::ShowEditSelfInfo(std::move(settings));
}

}  // namespace yoxa
