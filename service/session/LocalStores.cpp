#include "service/session/LocalStores.h"

#include <charconv>
#include <chrono>
#include <system_error>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/stores/CatalogueFolder.h"
#include "service/stores/SongListFile.h"

namespace yoxa {

TStoreReference<TSongDataBaseManager> MySongDataBase;
TStoreReference<TSongDataBaseManager> SongDataBase;
TStoreReference<TAlbumDataBaseManager> AlbumDataBase;
TStoreReference<TCommonInfoNodeManager> ProgramInfoManager;
TStoreReference<TCommonInfoNodeManager> GLocalInfoManager;
TStoreReference<TCommonInfoNodeManager> SongStructInfoManager;
std::recursive_mutex ProgramStoresLock;
TSharedText SessionStamp;
TSharedText ProgramSyncStamp;

namespace {

// Serialises the rebuilds of the stores (the music page's hook on the UI
// thread, the first program sync on a job thread).
std::recursive_mutex CreationLock;
std::mutex StampLock;
std::chrono::system_clock::time_point LastStamp;

// Every stamp of this run is later than the one before: a cached song list
// stamped by an earlier generation never looks current.
std::string NextStamp() {
  std::lock_guard<std::mutex> guard(StampLock);
  auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  if (now <= LastStamp)
    now = std::chrono::time_point_cast<std::chrono::milliseconds>(LastStamp) + std::chrono::milliseconds(1);
  LastStamp = now;
  return FormatLocalDateTime("yyyymmddhhnnsszzz", now);
}

bool FileExists(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::is_regular_file(file, error);
}

// Frees a store outside every lock; a failure does not stop the others.
template <class T>
void FreeStore(TStoreReference<T>& reference, bool underDataBaseLock) {
  std::shared_ptr<T> previous;
  try {
    if (underDataBaseLock) {
      std::lock_guard<std::mutex> guard(SongDataBaseLock);
      previous = reference.Exchange(nullptr);
    } else {
      std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
      previous = reference.Exchange(nullptr);
    }
    previous.reset();
  } catch (...) {
    // The reference is gone all the same; the next store does not depend on this one.
  }
}

std::shared_ptr<TCommonInfoNodeManager> LoadNodeStore(const std::filesystem::path& file) {
  auto store = std::make_shared<TCommonInfoNodeManager>();
  // A file that cannot be read leaves the store empty; the store keeps that
  // file aside instead of overwriting it when it is saved.
  if (FileExists(file)) store->LoadFromFile(file, false);
  return store;
}

}  // namespace

void FreeLocalStores() {
  std::lock_guard<std::recursive_mutex> creation(CreationLock);
  ProgramSyncStamp.Set(std::string());
  FreeStore(MySongDataBase, true);
  FreeStore(SongDataBase, true);
  FreeStore(AlbumDataBase, true);
  FreeStore(ProgramInfoManager, false);
  FreeStore(GLocalInfoManager, false);
  FreeStore(SongStructInfoManager, false);
  SessionStamp.Set(std::string());
}

bool CreateLocalStores() {
  std::lock_guard<std::recursive_mutex> creation(CreationLock);
  FreeLocalStores();
  SessionStamp.Set(NextStamp());
  // Each database is opened outside SongDataBaseLock (its constructor takes
  // it) and put in place under it.
  const auto place = [](auto& reference, auto store) {
    std::lock_guard<std::mutex> guard(SongDataBaseLock);
    reference.Exchange(std::move(store));
  };
  place(MySongDataBase, std::make_shared<TSongDataBaseManager>(UserDataPath + "MySongData", 1));
  // The catalogues: the installed catalogue folder of "Data/" (or "Data/"
  // itself before the first installation).
  const std::string catalogue =
      WithTrailingSlash(CurrentCatalogueFolder(std::filesystem::path(AppPath) / "Data").string());
  place(SongDataBase, std::make_shared<TSongDataBaseManager>(catalogue + "SongData", 1));
  place(AlbumDataBase, std::make_shared<TAlbumDataBaseManager>(catalogue + "AlbumData", 1));
  {
    auto programs = std::make_shared<TCommonInfoNodeManager>();
    auto cached = LoadNodeStore(std::filesystem::path(UserDataPath) / kGLocalInfoFileName);
    auto tree = LoadNodeStore(std::filesystem::path(UserDataPath) / kSongStructInfoFileName);
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    ProgramInfoManager.Exchange(std::move(programs));
    GLocalInfoManager.Exchange(std::move(cached));
    SongStructInfoManager.Exchange(std::move(tree));
  }
  ProgramSyncStamp.Set(std::string());
  return !CurUserInfo.IsGuest;
}

void CreateLocalStoresUnlessCreated() {
  std::lock_guard<std::recursive_mutex> creation(CreationLock);
  if (SessionStamp.Empty()) CreateLocalStores();
}

bool TakeProgramSync() {
  std::lock_guard<std::recursive_mutex> creation(CreationLock);
  if (!ProgramSyncStamp.Empty()) return false;
  ProgramSyncStamp.Set(FormatLocalDateTime("yyyymmddhhnnsszzz", std::chrono::system_clock::now()));
  return true;
}

bool AddCatalogueSongToMyMusic(int32_t songId) {
  TSongData song;
  if (SongDataBase->GetSong(songId, song, true) < 0) return false;
  return MySongDataBase->AddSong(song);
}

bool IsSongInMyMusic(const std::string& songId) {
  if (songId.size() >= 10) return true;
  int32_t id = 0;
  const char* begin = songId.data();
  const char* end = songId.data() + songId.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, id);
  if (songId.empty() || error != std::errc() || stop != end) return true;  // no number: not a catalogue song
  const std::shared_ptr<TSongDataBaseManager> collection = MySongDataBase.Get();
  return collection && collection->RecordExists(id, true);
}

std::optional<std::filesystem::path> SongListLocalFile(const std::string& name) {
  if (name.empty() || name.size() > kMaxSongListFileNameBytes || SafeBareFileName(name) != name) {
    return std::nullopt;
  }
  return std::filesystem::path(UserDataPath) / name;
}

std::string SongListFileName(const std::string& programId, const std::string& stamp) {
  return programId + "@" + stamp + ".slist";
}

void AddSongListFileName(const std::string& programId, const std::string& stamp) {
  if (SongListFileNames.empty() || SongListBaseUrl.empty()) return;
  SongListFileNames += "|" + SongListFileName(programId, stamp);
}

void SaveSongListFile(const std::string& programId, const std::string& songIds, const std::string& stamp) {
  try {
    const std::optional<std::filesystem::path> file = SongListLocalFile(SongListFileName(programId, stamp));
    if (!file || songIds.empty() || FileExists(*file)) return;
    WriteSongListFile(file->string(), songIds);
  } catch (...) {
    // The song list stays in the store; the picker downloads the file when it needs it.
  }
}

}  // namespace yoxa
