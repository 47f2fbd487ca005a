#pragma once
// What the client does right after every login and before every logout: the
// user's data folder, the account's details and rights, the pace of the chat
// poll and of the friends page's online list, the user panel and the pages'
// login hooks; and the reverse. Also the current user's owned objects, the
// lookup of a service right and the first-run stamp "Data/UserOpen.dat".
//
// The pages, the user panel, the wait popup, the chat engine and the picture
// worker are reached through the small interfaces below, which the caller
// hands in for each login and logout (the windows gather them from where
// they entered themselves); a part that is missing is skipped.
#include <cstdint>
#include <functional>
#include <string>

#include "service/PublicUnit.h"

namespace yoxa {

class TCustomCommAgent;
class TExecuteComFunction;

// A page's login hooks (the page manager's pages).
class ILoginPage {
 public:
  virtual ~ILoginPage() = default;
  virtual void LoggedIn() = 0;
  virtual void LoggedOut() = 0;
};

// The friends page: its online-list timer's pace besides its hooks.
class IFriendsPage : public ILoginPage {
 public:
  virtual void SetOnlineUsersInterval(int32_t milliseconds) = 0;
};

// The user-picture worker of the friends page.
class IUserPictureQueue {
 public:
  virtual ~IUserPictureQueue() = default;
  virtual void AddUser(const std::string& userId, const std::string& pictureUrl) = 0;
};

// The shared user panel.
class IUserPanel {
 public:
  virtual ~IUserPanel() = default;
  virtual void ShowUserInfo(const TUserInfo& user) = 0;
  virtual void ClearUserInfo() = 0;
};

// The wait popup (GBK text).
class IWaitPopup {
 public:
  virtual ~IWaitPopup() = default;
  virtual void ShowWaitHint(const std::string& text, bool stayOnTop) = 0;
  virtual void CloseWaitHint() = 0;
};

// The chat engine's poll pace.
class IChatPolling {
 public:
  virtual ~IChatPolling() = default;
  virtual void SetInterval(int32_t milliseconds) = 0;
  // The user logged out (DoLogout, after the pages).
  virtual void LoggedOut() = 0;
};

struct TLoginShell {
  ILoginPage* MusicLibPage = nullptr;
  IFriendsPage* FriendsPage = nullptr;
  ILoginPage* UploadPage = nullptr;
  ILoginPage* ProgramEditPage = nullptr;
  ILoginPage* MyMusicPage = nullptr;
  IUserPictureQueue* UserPictureWorker = nullptr;
  IUserPanel* UserPanel = nullptr;
  IWaitPopup* WaitPopup = nullptr;
  IChatPolling* ChatEngine = nullptr;
  TExecuteComFunction* MainJobThread = nullptr;
  // Clears the Back/Forward history.
  std::function<void()> ClearHistory;
  // Whether the main window is shown (not only in the tray).
  std::function<bool()> IsMainWindowVisible;
  // The web views a page loaded for another account load again for the one
  // logged in now (they show who is logged in).
  std::function<void()> ReloadPagesForUser;
  // The agent of the session: the rights request after the login, the
  // logout request and the refused key afterwards go through it.
  TCustomCommAgent* Agent = nullptr;
};

inline constexpr int32_t kGuestListenAllowance = 1'000'000;
inline constexpr int32_t kGuestOnlineUsersInterval = 3'000'000;
inline constexpr int32_t kOnlineUsersInterval = 300'000;
inline constexpr int32_t kChatIntervalShown = 15'000;
inline constexpr int32_t kChatIntervalHidden = 60'000;
inline constexpr const char* kUserOpenStampFile = "Data/UserOpen.dat";

// UI thread. Raises what request 504 raises, before the user's folder is made
// and before any page hears of the login; EFormatError for a user id that is
// no folder name, EYoxaError for a member's login without an agent.
void AfterLogin(const TLoginShell& shell);
// UI thread; never raises. Afterwards the agent refuses every request ("-1").
void DoLogout(const TLoginShell& shell);

void InitCurUserInfo();
void DoneCurUserInfo();
// Copies the first right of that kind; false with service.Kind 0 when the user lacks it.
bool FindService(uint8_t kind, TService& service);

// The first-run stamp: the local time "yyyy-mm-dd hh:nn:ss:zzz" when the
// login dialog was first shown. Errors swallowed.
void WriteUserOpenStamp();
bool HasUserOpenStamp();

}  // namespace yoxa
