#include "shell/pages/PageSessionAccess.h"

#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"

namespace yoxa {

namespace {
template <class T>
std::shared_ptr<T> StoreNow(TStoreReference<T>* reference) {
  return reference != nullptr ? reference->Get() : nullptr;
}
}  // namespace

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

TCacheInifile* SessionCacheIni(const TPageSession& session) { return session.Stores.CacheIni; }

std::string SessionDataPath(const TPageSession& session) {
  return session.UserDataPath != nullptr ? *session.UserDataPath : std::string();
}

std::string SessionAppPath(const TPageSession& session) {
  return session.AppPath != nullptr ? *session.AppPath : std::string();
}

const TUserInfo& SessionUser(const TPageSession& session) {
  static const TUserInfo nobody = [] {
    TUserInfo guest;
    guest.IsGuest = true;
    return guest;
  }();
  return session.User != nullptr ? *session.User : nobody;
}

}  // namespace yoxa
