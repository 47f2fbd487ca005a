/*
 * Builds a page session out of the program's globals, changes its account after a login, and hands
 * windows the session's parts. A session holds plain pointers, so the readers here follow them
 * again at each call and answer a missing part with null, an empty string or the guest user.
 * Songs, albums, programs and lists come back as shared pointers, while the six friends stores are
 * raw pointers into slots that the session's friends page fills and empties.
 * CreateSessionBuddyStores therefore has to run before the friends getters give anything but null.
 */
#include "shell/pages/PageSessionAccess.h"

#include <array>

#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

namespace {
// Gives the store the reference holds at this call. The caller's shared pointer keeps that store
// alive while it is used, even if a login puts another one in its place meanwhile.
template <class T>
std::shared_ptr<T> StoreNow(TStoreReference<T>* reference) {
  return reference != nullptr ? reference->Get() : nullptr;
}

// Null has two causes here: the session has no slot, or the slot is empty. The result owns nothing
// and dangles once the slot is reset or refilled.
TCommonInfoNodeManager* StoreNow(const std::unique_ptr<TCommonInfoNodeManager>* slot) {
  return slot != nullptr ? slot->get() : nullptr;
}

// The friends page's slots of a session, in the order the page makes them.
std::array<std::unique_ptr<TCommonInfoNodeManager>*, 6> BuddySlots(const TPageSession& session) {
  // The array carries the addresses of the slots, so the loops below change the stores themselves
  // even though the session is const. An entry is null where the session lacks that slot.
  const TBuddyStoreSlots& given = session.Stores.Buddies;
  return {given.Buddies, given.States, given.Online, given.Groups, given.Infos, given.Pending};
}
}  // namespace

// The one place where the windows' session meets the globals of the start.
TPageSession ClientPageSession() {
  TPageSession session;
  // The two agents and CacheIni are read out of their holders now, while the stores and strings go
  // in by address. A store rebuilt later is seen through the session, but a replaced agent is not:
  // that needs a new session.
  session.Agent = CommAgent.get();
  session.SessionlessAgent = SessionlessCommAgent.get();
  session.User = &CurUserInfo;
  session.AppPath = &AppPath;
  session.UserDataPath = &UserDataPath;
  session.ProfileWebHost = &ProfileWebHost;
  session.Stores.MySongDataBase = &MySongDataBase;
  session.Stores.SongDataBase = &SongDataBase;
  session.Stores.AlbumDataBase = &AlbumDataBase;
  session.Stores.ProgramInfoManager = &ProgramInfoManager;
  session.Stores.GLocalInfoManager = &GLocalInfoManager;
  session.Stores.SongStructInfoManager = &SongStructInfoManager;
  session.Stores.CacheIni = CacheIni.get();
  // The slots are matched by position and share one type, so the compiler would not notice two of
  // them swapped.
  session.Stores.Buddies = {&BuddyStore,      &BuddyStatusStore, &OnlineStatusStore,
                            &BuddyGroupStore, &BuddyInfoStore,   &PendingBuddyStore};
  return session;
}

// The agent and the user are filled independently, and either may be missing. Key, session and
// host go to the agent alone, login name and password to the user alone; id, nickname and guest
// flag go to both and must stay alike.
void SetSessionAccount(const TPageSession& session, const TSessionAccount& account) {
  // The agent takes the key first: a key it refuses leaves the user as he was.
  if (session.Agent != nullptr) {
    session.Agent->SetKey(account.Key);
    session.Agent->SetSession(account.Session);
    session.Agent->Host = account.Host;
    session.Agent->UserId = account.UserId;
    session.Agent->NickName = account.NickName;
    session.Agent->IsGuest = account.IsGuest;
  }
  if (session.User == nullptr) return;
  session.User->Id = account.UserId;
  session.User->LoginName = account.LoginName;
  session.User->Password = account.Password;
  session.User->NickName = account.NickName;
  session.User->IsGuest = account.IsGuest;
}

// Keep the result in a local for one use and ask again for the next; a stored copy would go on
// naming the old store after a login.
std::shared_ptr<TSongDataBaseManager> SessionCollection(const TPageSession& session) {
  return StoreNow(session.Stores.MySongDataBase);
}

std::shared_ptr<TSongDataBaseManager> SessionCatalogue(const TPageSession& session) {
  return StoreNow(session.Stores.SongDataBase);
}

std::shared_ptr<TAlbumDataBaseManager> SessionAlbums(const TPageSession& session) {
  return StoreNow(session.Stores.AlbumDataBase);
}

std::shared_ptr<TCommonInfoNodeManager> SessionOwnPrograms(const TPageSession& session) {
  return StoreNow(session.Stores.ProgramInfoManager);
}

std::shared_ptr<TCommonInfoNodeManager> SessionSongLists(const TPageSession& session) {
  return StoreNow(session.Stores.SongStructInfoManager);
}

std::shared_ptr<TCommonInfoNodeManager> SessionLocalLists(const TPageSession& session) {
  return StoreNow(session.Stores.GLocalInfoManager);
}

// Unlike the shared stores above, this pointer and those of the next five getters must not be kept
// past FreeSessionBuddyStores.
TCommonInfoNodeManager* SessionBuddies(const TPageSession& session) { return StoreNow(session.Stores.Buddies.Buddies); }

TCommonInfoNodeManager* SessionBuddyStates(const TPageSession& session) {
  return StoreNow(session.Stores.Buddies.States);
}

TCommonInfoNodeManager* SessionOnlineStates(const TPageSession& session) {
  return StoreNow(session.Stores.Buddies.Online);
}

TCommonInfoNodeManager* SessionBuddyGroups(const TPageSession& session) {
  return StoreNow(session.Stores.Buddies.Groups);
}

TCommonInfoNodeManager* SessionBuddyInfos(const TPageSession& session) {
  return StoreNow(session.Stores.Buddies.Infos);
}

TCommonInfoNodeManager* SessionPendingBuddies(const TPageSession& session) {
  return StoreNow(session.Stores.Buddies.Pending);
}

void CreateSessionBuddyStores(const TPageSession& session) {
  for (std::unique_ptr<TCommonInfoNodeManager>* slot : BuddySlots(session)) {
    // Filling a slot that already holds a store destroys the old one, so pointers taken from it
    // earlier become invalid.
    if (slot != nullptr) *slot = std::make_unique<TCommonInfoNodeManager>();
  }
}

void FreeSessionBuddyStores(const TPageSession& session) {
  for (std::unique_ptr<TCommonInfoNodeManager>* slot : BuddySlots(session)) {
    // The slot itself stays, now empty, so the getters return null and a second call does nothing.
    if (slot != nullptr) slot->reset();
  }
}

TCacheInifile* SessionCacheIni(const TPageSession& session) { return session.Stores.CacheIni; }

std::string SessionDataPath(const TPageSession& session) {
  return session.UserDataPath != nullptr ? *session.UserDataPath : std::string();
}

std::string SessionAppPath(const TPageSession& session) {
  return session.AppPath != nullptr ? *session.AppPath : std::string();
}

// Read through the pointer at each call, so a host that becomes known after the session was built
// is still found.
std::string SessionProfileWebHost(const TPageSession& session) {
  return session.ProfileWebHost != nullptr ? *session.ProfileWebHost : std::string();
}

// With a user present this is a reference to the session's live record, not a copy: a holder sees
// its fields change at the next SetSessionAccount.
const TUserInfo& SessionUser(const TPageSession& session) {
  return session.User != nullptr ? *session.User : NoSessionUser();
}

}  // namespace yoxa
