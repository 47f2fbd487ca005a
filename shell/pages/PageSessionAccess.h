#pragma once
// What a window reads of the session it was given (PageServices.h): each of
// the user's stores as it is at this moment (they are rebuilt at every login,
// so a window takes the store for each use), his data folder and the user
// himself. A session that lacks the part gives nothing: a null store, an
// empty folder, a guest without an id. And the one way a login changes the
// session: SetSessionAccount.
#include <memory>
#include <string>

#include "shell/pages/PageServices.h"

namespace yoxa {

// The user's collection, the song and album catalogues.
std::shared_ptr<TSongDataBaseManager> SessionCollection(const TPageSession& session);
std::shared_ptr<TSongDataBaseManager> SessionCatalogue(const TPageSession& session);
std::shared_ptr<TAlbumDataBaseManager> SessionAlbums(const TPageSession& session);
// The user's own programs (hold ProgramStoresLock while using it) and his
// song-list tree.
std::shared_ptr<TCommonInfoNodeManager> SessionOwnPrograms(const TPageSession& session);
std::shared_ptr<TCommonInfoNodeManager> SessionSongLists(const TPageSession& session);
// The cached song lists and the station program lists (hold ProgramStoresLock
// while using it).
std::shared_ptr<TCommonInfoNodeManager> SessionLocalLists(const TPageSession& session);
// The friends page's stores as they are now: null before the page made them,
// after it freed them, or when the session has none.
TCommonInfoNodeManager* SessionBuddies(const TPageSession& session);         // BuddyStore
TCommonInfoNodeManager* SessionBuddyStates(const TPageSession& session);     // BuddyStatusStore
TCommonInfoNodeManager* SessionOnlineStates(const TPageSession& session);    // OnlineStatusStore
TCommonInfoNodeManager* SessionBuddyGroups(const TPageSession& session);     // BuddyGroupStore
TCommonInfoNodeManager* SessionBuddyInfos(const TPageSession& session);      // BuddyInfoStore
TCommonInfoNodeManager* SessionPendingBuddies(const TPageSession& session);  // PendingBuddyStore
// The friends page makes the six stores empty in the session's slots when it
// is made, and frees them when it goes.
void CreateSessionBuddyStores(const TPageSession& session);
void FreeSessionBuddyStores(const TPageSession& session);
// The remembered logins and the user's settings; null when the session has none.
TCacheInifile* SessionCacheIni(const TPageSession& session);
// The user's data folder and the install folder, each ending in "/".
std::string SessionDataPath(const TPageSession& session);
std::string SessionAppPath(const TPageSession& session);
// The host of the profile and detail pages; empty before a version check.
std::string SessionProfileWebHost(const TPageSession& session);
const TUserInfo& SessionUser(const TPageSession& session);

// What a successful login makes of the session: its agent speaks for the
// account with the key, session and host the service gave, and the account
// becomes the session's user.
struct TSessionAccount {
  std::string UserId;
  std::string LoginName;
  std::string Password;
  bool IsGuest = false;
  std::string Key;
  std::string Session;
  std::string Host;
  // The login reply names none: the user's own until request 504 after the
  // login reads the account's.
  std::string NickName;
};
// Throws what the agent throws for a key that is no number; the user then
// stays as he was.
void SetSessionAccount(const TPageSession& session, const TSessionAccount& account);

}  // namespace yoxa
