/*
 * Carries the global CurUserInfo into and out of a session and tells the parts gathered in
 * TLoginShell about it. AfterLogin settles UserDataPath first, then asks for the account's rights,
 * then makes the folder, and calls the page hooks last, so a hook already finds the path and the
 * rights request behind it. DoLogout goes the other way: pages first, while the user's id is still
 * known, then the logout request, then the wiping of user and agent. FindService searches the
 * rights held in CurUserInfo, and the first-run stamp is a separate small file under AppPath.
 */
#include "service/session/LoginSetup.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

namespace {

// GBK "过客" and "正出登出...".
constexpr const char* kGuestNickName = "\xB9\xFD\xBF\xCD";
constexpr const char* kLoggingOutText = "\xD5\xFD\xB3\xF6\xB5\xC7\xB3\xF6...";

// For the places where a missing agent is an error and not a part to skip. A member's login passes
// the exception on to its caller; in DoLogout both uses sit inside Guarded, which drops it.
TCustomCommAgent& AgentOf(const TLoginShell& shell) {
  if (shell.Agent == nullptr) throw EYoxaError("login: the session has no request agent");
  return *shell.Agent;
}

// Every step of the tear-down runs whatever the step before did.
template <class F>
void Guarded(F&& step) {
  try {
    step();
  } catch (...) {
    // A step's fault must not stop the steps after it (above).
  }
}

}  // namespace

void AfterLogin(const TLoginShell& shell) {
  // The caller has to settle IsGuest and the id before this call: they choose the folder, the
  // timers and the pages that are told.
  if (CurUserInfo.IsGuest) {
    UserDataPath = AppPath + "Data/AnonymityUser/";
    CurUserInfo.NickName = kGuestNickName;
    if (shell.Agent) shell.Agent->NickName = kGuestNickName;
    CurUserInfo.ListenSecondsLeft = kGuestListenAllowance;
    CurUserInfo.ListenSongsLeft = kGuestListenAllowance;
    // SetInterval takes milliseconds, so a GuestPollMinutes of 2 becomes 120,000.
    if (shell.ChatEngine) shell.ChatEngine->SetInterval(GuestPollMinutes * 60'000);
    if (shell.FriendsPage) shell.FriendsPage->SetOnlineUsersInterval(kGuestOnlineUsersInterval);
  } else {
    // The id names the user's folder: only a bare name is one.
    if (CurUserInfo.Id.empty() || SafeBareFileName(CurUserInfo.Id) != CurUserInfo.Id) {
      // Thrown before UserDataPath is assigned, so a refused id leaves the previous path in place.
      throw EFormatError("login: the user id '" + CurUserInfo.Id + "' is no folder name");
    }
    UserDataPath = AppPath + "Data/" + CurUserInfo.Id + "/";
    AgentOf(shell).GetUserServices(CurUserInfo);
    if (shell.UserPictureWorker) shell.UserPictureWorker->AddUser(CurUserInfo.Id, CurUserInfo.PictureUrl);
    // Without the callback the window counts as hidden, and the chat is then polled once in 60
    // seconds instead of once in 15.
    const bool shown = shell.IsMainWindowVisible && shell.IsMainWindowVisible();
    if (shell.ChatEngine) shell.ChatEngine->SetInterval(shown ? kChatIntervalShown : kChatIntervalHidden);
    if (shell.FriendsPage) shell.FriendsPage->SetOnlineUsersInterval(kOnlineUsersInterval);
  }
  std::error_code ignored;
  // Makes the last folder level only, so "Data/" has to exist by now (CreateDataFolders makes it
  // at start-up). A folder left by an earlier login is no error.
  std::filesystem::create_directory(UserDataPath, ignored);
  RemoveStaleUserListTemporaries(UserDataPath);
  if (shell.UserPanel) shell.UserPanel->ShowUserInfo(CurUserInfo);
  if (shell.MusicLibPage) shell.MusicLibPage->LoggedIn();
  if (shell.FriendsPage) shell.FriendsPage->LoggedIn();
  // DoLogout tests the same flag for these three pages. If IsGuest changed during a session, they
  // would get one hook without the other.
  if (!CurUserInfo.IsGuest) {
    if (shell.UploadPage) shell.UploadPage->LoggedIn();
    if (shell.ProgramEditPage) shell.ProgramEditPage->LoggedIn();
    if (shell.MyMusicPage) shell.MyMusicPage->LoggedIn();
  }
  if (shell.ReloadPagesForUser) shell.ReloadPagesForUser();
}

void DoLogout(const TLoginShell& shell) {
  if (shell.MainJobThread) Guarded([&] { shell.MainJobThread->CancelJobs(); });
  if (shell.UserPanel) Guarded([&] { shell.UserPanel->ClearUserInfo(); });
  if (!CurUserInfo.IsGuest) {
    if (shell.UploadPage) Guarded([&] { shell.UploadPage->LoggedOut(); });
    if (shell.ProgramEditPage) Guarded([&] { shell.ProgramEditPage->LoggedOut(); });
    if (shell.MyMusicPage) Guarded([&] { shell.MyMusicPage->LoggedOut(); });
  }
  if (shell.FriendsPage) Guarded([&] { shell.FriendsPage->LoggedOut(); });
  if (shell.ChatEngine) Guarded([&] { shell.ChatEngine->LoggedOut(); });
  if (shell.MusicLibPage) Guarded([&] { shell.MusicLibPage->LoggedOut(); });
  if (shell.ClearHistory) Guarded([&] { shell.ClearHistory(); });
  if (shell.WaitPopup) Guarded([&] { shell.WaitPopup->ShowWaitHint(kLoggingOutText, false); });
  // Needs the id and the agent's session, so it must stay ahead of the clearing below.
  Guarded([&] { AgentOf(shell).Logout(CurUserInfo.Id); });
  // Reached even when the logout request throws, because Guarded has swallowed that; otherwise the
  // hint would stay on the screen.
  if (shell.WaitPopup) Guarded([&] { shell.WaitPopup->CloseWaitHint(); });

  // The texts go; the picture, the rights, the allowances and IsGuest stay
  // until the next login overwrites them.
  TUserInfo& user = CurUserInfo;
  // The list holds pointers so that clear() empties the fields of CurUserInfo and not copies of
  // them. A text field added to TUserInfo must be entered here too, or it outlives the logout.
  for (std::string* text :
       {&user.Id, &user.LoginName, &user.NickName, &user.OnlineStatus, &user.EMail, &user.Address, &user.Password,
        &user.FavorActor, &user.FavorMusic, &user.State, &user.City, &user.Stature, &user.Avoirdupois, &user.BloodType,
        &user.Description, &user.PictureUrl, &user.Creativity, &user.Experience}) {
    text->clear();
  }
  user.ProfileLoaded = false;
  Guarded([&] {
    TCustomCommAgent& agent = AgentOf(shell);
    agent.SetKey("-1");
    agent.SetSession(std::string());
    agent.UserId.clear();
    agent.NickName.clear();
  });
}

void InitCurUserInfo() {
  CurUserInfo.Picture = NewPicture();
  CurUserInfo.Services.clear();
  CurUserInfo.IsGuest = false;
}

void DoneCurUserInfo() {
  CurUserInfo.Picture = nullptr;
  CurUserInfo.Services.clear();
}

bool FindService(uint8_t kind, TService& service) {
  for (const auto& right : CurUserInfo.Services) {
    if (right && right->Kind == kind) {
      service = *right;
      return true;
    }
  }
  // Only Kind is reset; the other fields keep what the caller passed in, so check the result
  // before reading them.
  service.Kind = 0;
  return false;
}

void WriteUserOpenStamp() {
  try {
    WriteFileAtomically(AppPath + kUserOpenStampFile,
                        FormatLocalDateTime("yyyy-mm-dd hh:nn:ss:zzz", std::chrono::system_clock::now()) + "\r\n");
  } catch (...) {
    // Without the stamp the next showing of the login dialog writes it again.
  }
}

bool HasUserOpenStamp() {
  const std::optional<std::string> content = TryReadWholeFile(AppPath + kUserOpenStampFile);
  if (!content) return false;
  // Only the length of the first line is tested: "yyyy-mm-dd" is 10 characters, the blank 1 and
  // "hh:nn:ss:zzz" 12, together 23. Without a line end, find_first_of gives npos and substr takes
  // the whole content.
  return content->substr(0, content->find_first_of("\r\n")).size() == 23;
}

}  // namespace yoxa
