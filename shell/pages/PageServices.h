#pragma once
// What the start, the tray module and the relay window use of the parts of the
// client that other units make: the login routines and dialogs, the windows
// made after a login (player and main window), and what the main window and
// its pages receive when they are made: the session they work in and the
// services of the start and the main window. The start fills them with the
// real units, tests with their own (tests/shell/PageTestHarness.h).
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/player/IPlayerService.h"

class QTimer;
class QWidget;

namespace yoxa {

class TExecuteComFunction;
struct TProgramInfo;
class TMainDataModule;
class TWebCache;
class TCurUserInfoAndVDForm;
class TPageDirectory;
class TCustomCommAgent;
struct TUserInfo;
class TSongDataBaseManager;
class TAlbumDataBaseManager;
class TCommonInfoNodeManager;
class TCacheInifile;
template <class T>
class TStoreReference;

// PerformLogin results.
inline constexpr int32_t kLoginDone = 0;
inline constexpr int32_t kLoginFailed = 1;
inline constexpr int32_t kLoginUpdaterStarted = 5;
inline constexpr int32_t kLoginServerUnreachable = 6;

// The login routines and the dialogs of the account (GBK texts).
class ILoginRoutines {
 public:
  virtual ~ILoginRoutines() = default;
  // Every attempt begins with the version check. withDialog: the login dialog
  // takes the account from its own fields (name may then be its caption).
  // verbose: failures are told to the user. Results as above; 2, 3 and 4 are
  // failures too.
  virtual int32_t PerformLogin(const std::string& name, const std::string& password, bool withDialog, bool verbose) = 0;
  // The members-only gate: true when the user stays the guest.
  virtual bool RequireLogin() = 0;
  // The guest switches to the remembered automatic account.
  virtual void LoginSavedAccount() = 0;
  // The login dialog is open: it takes the account into its fields and logs
  // it in (UM_AUTOLOGIN). False when no dialog is open.
  virtual bool AutoLoginInOpenDialog(const std::string& name, const std::string& password) = 0;
  // page: 0 start-up, 1 song server, 2 first page.
  virtual void ShowOptionsDialog(int32_t page) = 0;
  // True when the user's profile changed.
  virtual bool ShowEditSelfInfo() = 0;
};

// The windows that exist only after a login.
class IClientWindows {
 public:
  virtual ~IClientWindows() = default;
  // The player window first, then the main window (they set PlayerWindowHandle
  // and MainWindowHandle).
  virtual void CreateWindows() = 0;
  virtual bool MainWindowExists() const = 0;
  // The player in that display mode at that place, shown.
  virtual void ShowPlayerAt(uint8_t displayMode, const QPoint& position) = 0;
  // The tray's show-player item.
  virtual void ShowPlayer() = 0;
  // The main window as the message loop shows it when the main window is wanted.
  virtual void ShowMainWindow() = 0;
  // The main window, its taskbar entry and the player window are hidden.
  virtual void HideWindows() = 0;
  // The windows of the session that logs out that have no owner but
  // themselves ("查看歌词"'s small browser windows, the fee page window) close.
  virtual void CloseSessionWindows() = 0;
  virtual bool PlayerVisible() const = 0;
  virtual void ClosePlayer() = 0;
  virtual void PlayerStopStayingOnTop() = 0;
};

// The one message box of the windows: GBK text and caption, the box's flags
// (low four bits the buttons, 0x20 question, 0x40 information), the window it
// stays above and is modal to (null: the application's). Returns 1 OK,
// 2 Cancel, 6 Yes, 7 No.
using TPageMessageBox =
    std::function<int(const std::string& text, const std::string& caption, uint32_t flags, QWidget* parent)>;

// The friends page's stores (the client's are those of service/stores/UserLists.h):
// the page makes them when it is made and frees them when it goes, so a window
// takes the store for each use; an empty slot is a store that is not there.
struct TBuddyStoreSlots {
  std::unique_ptr<TCommonInfoNodeManager>* Buddies = nullptr;  // "BL.dat"
  std::unique_ptr<TCommonInfoNodeManager>* States = nullptr;   // "BNL.dat"
  std::unique_ptr<TCommonInfoNodeManager>* Online = nullptr;   // memory only
  std::unique_ptr<TCommonInfoNodeManager>* Groups = nullptr;   // "BGL.dat"
  std::unique_ptr<TCommonInfoNodeManager>* Infos = nullptr;    // "BDIF.dat"
  std::unique_ptr<TCommonInfoNodeManager>* Pending = nullptr;  // "NGBD.dat"
};

// The user's local stores as the windows reach them; each is rebuilt at every
// login, so a window takes the store for each use (service/session/LocalStores.h).
struct TPageStores {
  TStoreReference<TSongDataBaseManager>* MySongDataBase = nullptr;  // the user's collection
  TStoreReference<TSongDataBaseManager>* SongDataBase = nullptr;    // the song catalogue
  TStoreReference<TAlbumDataBaseManager>* AlbumDataBase = nullptr;  // the album catalogue
  TStoreReference<TCommonInfoNodeManager>* ProgramInfoManager = nullptr;
  TStoreReference<TCommonInfoNodeManager>* GLocalInfoManager = nullptr;
  TStoreReference<TCommonInfoNodeManager>* SongStructInfoManager = nullptr;
  // The remembered logins and the user's settings ("Cacheini.ini").
  TCacheInifile* CacheIni = nullptr;
  // The friends page's stores.
  TBuddyStoreSlots Buddies;
};

// The session the windows work in: whom they ask, for whom, where his files
// are and how they tell him. The client's windows read none of the session's
// globals themselves; ClientPageSession() points this at them.
struct TPageSession {
  // The logged-in user's requests, and the requests that need no session.
  TCustomCommAgent* Agent = nullptr;
  TCustomCommAgent* SessionlessAgent = nullptr;
  // The logged-in user (or the guest); changed in place at every login.
  TUserInfo* User = nullptr;
  // The install folder and the user's data folder (AppPath "Data/" + id + "/",
  // set at every login), each ending in "/".
  const std::string* AppPath = nullptr;
  const std::string* UserDataPath = nullptr;
  // The host of the service's profile and detail pages, as the version check
  // gave it at the last login.
  const std::string* ProfileWebHost = nullptr;
  TPageStores Stores;
  // Null: the kit's skinned box (ShowMessageBox).
  TPageMessageBox MessageBox;
};

// The client's own session: its request agents, CurUserInfo, AppPath,
// UserDataPath, ProfileWebHost, the local stores of service/session/LocalStores.h, CacheIni
// and the friends page's stores of service/stores/UserLists.h.
// The one place where the windows' session meets the globals of the start.
TPageSession ClientPageSession();

// The session's message box; the kit's skinned box when the session has none.
int ShowPageMessageBox(const TPageSession& session, const std::string& text, const std::string& caption, uint32_t flags,
                       QWidget* parent);

// What the main window and every page receive when they are made. The start
// fills the first group; the main window adds its own (the detail popup, the
// user panel, the payment timer) before it makes the pages.
struct TPageServices {
  // The session the page works in.
  TPageSession Session;
  TMainDataModule* DataModule = nullptr;
  // The main window's job thread, which the pages share.
  TExecuteComFunction* JobThread = nullptr;
  TWebCache* WebCache = nullptr;
  // RequireLogin, the options and profile dialogs.
  ILoginRoutines* Login = nullptr;
  // The player window (shell/player/IPlayerService.h); null: none.
  IPlayerService* Player = nullptr;
  // Where pages find each other's interfaces (shell/pages/PageDirectory.h).
  TPageDirectory* Pages = nullptr;
  // The next line of the new-songs file "Down/SongInfo/NewSongIdList.dat"
  // (taken out of it); empty when there is none.
  std::function<std::string()> PopNewSongIdList;
  // True in an edition whose quotas are paid for on a partner's fee page
  // (PartnerEditionKind of service/PartnerEditions.h not 0).
  std::function<bool()> IsPartnerEdition;

  // The main window's own:
  // The modal detail popup over the main window: 1 when its action button
  // closed it. buttonKind and sizeKind as ShowMiniWeb takes them.
  std::function<int(const std::string& url, const std::string& caption, int32_t buttonKind, int32_t sizeKind)>
      ShowMiniWeb;
  // The one user panel (its SpaceLabel shows the upload space).
  TCurUserInfoAndVDForm* UserPanel = nullptr;
  // 600,000 ms, off until a payment arms it; the chat engine's payment notice
  // turns it off.
  QTimer* PaymentTimer = nullptr;
};

// Plays one program as its record (the player needs no request to know it),
// in place of the play list: "播放" of a program row on the friends page and
// in the chat's program picker.
void PlayProgramRecord(const TPageServices& services, const TProgramInfo& program);

}  // namespace yoxa
