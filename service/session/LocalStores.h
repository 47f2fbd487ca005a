#pragma once
// The user's local stores, rebuilt at every login: the song collection, the
// song and album catalogues and the three node stores of the user's programs,
// cached song lists and song-list tree, with the stamp of their generation.
//
// A store is reached through a TStoreReference: every use takes a reference of
// its own (`MySongDataBase->RecordExists(...)` holds one for the call), so a
// store replaced by the next login on another thread is freed only once its
// last user is done. The database references change while SongDataBaseLock is
// held; the databases themselves take that lock in every operation.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Errors.h"
#include "service/jobs/DownLoad.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"

namespace yoxa {

// One replaceable store.
template <class T>
class TStoreReference {
 public:
  // The store now; nullptr when it does not exist.
  std::shared_ptr<T> Get() const {
    std::lock_guard<std::mutex> guard(Mutex_);
    return Store_;
  }
  // The store for one call; throws EYoxaError when the stores were not created.
  std::shared_ptr<T> operator->() const {
    std::shared_ptr<T> store = Get();
    if (!store) throw EYoxaError("the user's local stores have not been created");
    return store;
  }
  explicit operator bool() const { return Get() != nullptr; }
  // Puts the store in place and returns the previous one. The caller frees the
  // previous one after leaving SongDataBaseLock (a database takes that lock
  // when it is freed).
  std::shared_ptr<T> Exchange(std::shared_ptr<T> store) {
    std::lock_guard<std::mutex> guard(Mutex_);
    Store_.swap(store);
    return store;
  }

 private:
  mutable std::mutex Mutex_;
  std::shared_ptr<T> Store_;
};

extern TStoreReference<TSongDataBaseManager> MySongDataBase;  // UserDataPath "MySongData"
// The catalogues: "SongData" and "AlbumData" of the installed catalogue folder
// of AppPath "Data/" (CatalogueFolder.h), "Data/" itself before the first one.
extern TStoreReference<TSongDataBaseManager> SongDataBase;
extern TStoreReference<TAlbumDataBaseManager> AlbumDataBase;
// In memory only: the user's own programs and the stations of his programs.
extern TStoreReference<TCommonInfoNodeManager> ProgramInfoManager;
// Cached song lists and station program lists, "GLocalInfoManager.xml" (never saved).
extern TStoreReference<TCommonInfoNodeManager> GLocalInfoManager;
// The user's song-list tree, "SongStructInfo.xml" (saved by the music pages).
extern TStoreReference<TCommonInfoNodeManager> SongStructInfoManager;

// The node stores have no lock of their own, and the program requests change
// ProgramInfoManager and GLocalInfoManager from the UI thread and from job
// threads: whoever reads or changes those two holds this lock meanwhile, and
// no node pointer of them is kept beyond it.
extern std::recursive_mutex ProgramStoresLock;

// "yyyymmddhhnnsszzz" of the stores' creation; empty while they do not exist.
// Each new generation's stamp is greater than the one before.
extern TSharedText SessionStamp;
// "yyyymmddhhnnsszzz" of this login's fetch of the own programs; empty until then.
extern TSharedText ProgramSyncStamp;

inline constexpr const char* kGLocalInfoFileName = "GLocalInfoManager.xml";
inline constexpr const char* kSongStructInfoFileName = "SongStructInfo.xml";
// A song-list file name longer than this is not used.
inline constexpr size_t kMaxSongListFileNameBytes = 200;

// Frees the previous stores and creates those of the user of UserDataPath.
// True unless the user is the guest. Throws what a database throws when its
// files cannot be opened (the stores made before it stay).
bool CreateLocalStores();
void FreeLocalStores();
// CreateLocalStores when SessionStamp is empty; the test and the creation
// are one step, so two job threads never both rebuild the stores.
void CreateLocalStoresUnlessCreated();
// True once for this login: ProgramSyncStamp was empty and is set now.
bool TakeProgramSync();

// False only for a numeric id shorter than 10 characters that the collection
// lacks (also when there is no collection); every other id counts as present.
bool IsSongInMyMusic(const std::string& songId);
// The catalogue's song of that id added to the collection; false when the
// catalogue lacks it or the collection does not take it. Throws EYoxaError
// when the stores were not created.
bool AddCatalogueSongToMyMusic(int32_t songId);

// The file in UserDataPath for a song-list file name that came from the
// service: only a bare name (no separators, no "..", nothing the safe-name
// rule would change) of at most kMaxSongListFileNameBytes bytes is used, so two
// names never share one file. Nothing for any other name.
std::optional<std::filesystem::path> SongListLocalFile(const std::string& name);
// program id + "@" + stamp + ".slist".
std::string SongListFileName(const std::string& programId, const std::string& stamp);
// Appends the name to SongListFileNames when the names were fetched this run.
void AddSongListFileName(const std::string& programId, const std::string& stamp);
// Writes the song list as p@s.slist in UserDataPath unless that file exists or
// the list is empty (or the name is not usable). Errors are dropped.
void SaveSongListFile(const std::string& programId, const std::string& songIds, const std::string& stamp);

}  // namespace yoxa
