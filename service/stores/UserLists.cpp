/*
 * Edits and reads the user's list files through ChangeUserList and ReadUserList, which build a
 * short-lived node store from the file for each call and hand it to a callback while one mutex is
 * held. The favourites functions supply such callbacks: AddFavorite handles stations and programs
 * alike, driven by a TFavoriteKind, while removing and renaming go through ChangeExistingUserList.
 * An empty data folder ends these paths before a file is touched. The buddy stores stand apart:
 * they are global, only created and freed here, and not covered by the mutex.
 */
#include "service/stores/UserLists.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"

namespace yoxa {

// The six pointers are null before CreateBuddyStores and again after FreeBuddyStores, so code
// using them must run between the two.
std::unique_ptr<TCommonInfoNodeManager> BuddyStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyStatusStore;
std::unique_ptr<TCommonInfoNodeManager> OnlineStatusStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyGroupStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyInfoStore;
std::unique_ptr<TCommonInfoNodeManager> PendingBuddyStore;

namespace {

namespace fs = std::filesystem;

// What differs between the two sorts of favourite. The views refer to string literals and
// constants, so a TFavoriteKind can be passed by reference without owning any text.
struct TFavoriteKind {
  std::string_view File;
  std::string_view Category;  // the category record's Id and the prefix of every favourite
  const char* AlreadyThere;   // UTF-8
};

constexpr TFavoriteKind kStations{kFavoriteStationsFile, "s", "收藏中已经有该电台！"};
constexpr TFavoriteKind kPrograms{kFavoriteProgramsFile, "p", "收藏中已经有该节目！"};
constexpr const char* kAdded = "添加成功！";
constexpr const char* kNotSaved = "添加收藏失败，收藏文件无法保存！";

// The store file of a user's data folder; empty while nobody is logged in (a
// relative name would land in whatever folder the client was started from).
fs::path UserFile(const std::string& userDataPath, std::string_view name) {
  return userDataPath.empty() ? fs::path() : fs::path(userDataPath) / name;
}

// The one lock of every load, change and save of the user list files.
std::mutex& UserListsLock() {
  // Built on the first call, which C++ makes thread-safe. A std::mutex is not recursive: a thread
  // that holds it and locks it again hangs, so helpers that end in ChangeUserList must not take it
  // themselves.
  static std::mutex lock;
  return lock;
}

// Looks up the prefixed id and adds the record only when it is absent. Station id "12" becomes
// record "s12" under category record "s", which itself hangs under the root "0"; program id "12"
// becomes "p12" under "p". message is set, in GBK, for each of the three results.
TFavoriteResult AddFavorite(const TFavoriteKind& kind, const std::string& id, const std::string& name,
                            const std::string& userDataPath, const std::shared_ptr<IMessageBoxService>& messages,
                            std::string& message) {
  const std::string category(kind.Category);
  const std::string recordId = category + id;
  bool alreadyThere = false;
  const bool saved = ChangeUserList(
      kind.File, userDataPath,
      [&](TCommonInfoNodeManager& store) {
        TCommonInfoNode* node = nullptr;
        if (store.FindById(recordId, node)) {
          alreadyThere = true;
          return false;
        }
        TCommonInfoNode* categoryNode = nullptr;
        // The first favourite of a file finds no category record, so it is created here; later
        // ones reuse it. If either AddInfo gives null, the callback returns false and nothing is
        // saved.
        if (!store.FindById(category, categoryNode)) {
          categoryNode = store.AddInfo(nullptr, {"0", category, {}});
        }
        return categoryNode != nullptr &&
               store.AddInfo(categoryNode, {category, recordId, {{"Name", name}}}) != nullptr;
      },
      messages);
  // ChangeUserList returns false both for a duplicate and for a failed save, so the flag set in
  // the callback has to be tested first; otherwise a duplicate would be reported as SaveFailed.
  if (alreadyThere) {
    message = Utf8ToGbk(kind.AlreadyThere);
    return TFavoriteResult::AlreadyThere;
  }
  if (!saved) {
    message = Utf8ToGbk(kNotSaved);
    return TFavoriteResult::SaveFailed;
  }
  message = Utf8ToGbk(kAdded);
  return TFavoriteResult::Added;
}

}  // namespace

TFavoriteResult AddStationToFavorites(const TStationInfo& station, const std::string& userDataPath,
                                      const std::shared_ptr<IMessageBoxService>& messages) {
  std::string message;
  const TFavoriteResult result = AddFavorite(kStations, station.Id, station.Name, userDataPath, messages, message);
  // Only a failed save drops the information picture; a duplicate keeps it. The box is shown after
  // AddFavorite has returned, so the list lock is free while the user reads it. A null messages
  // falls back to the global service.
  const uint32_t flags = result == TFavoriteResult::SaveFailed ? kMessageBoxNoPicture : kMessageBoxInformation;
  (messages ? messages : MessageBoxService())->ShowMessageBox(message, SystemNoticeCaption(), flags, 0);
  return result;
}

TFavoriteResult AddStationToFavorites(const TStationInfo& station) {
  return AddStationToFavorites(station, UserDataPath, MessageBoxService());
}

TFavoriteResult AddProgramToFavorites(const TProgramInfo& program, std::string& message,
                                      const std::string& userDataPath,
                                      const std::shared_ptr<IMessageBoxService>& messages) {
  return AddFavorite(kPrograms, program.Id, program.Name, userDataPath, messages, message);
}

TFavoriteResult AddProgramToFavorites(const TProgramInfo& program, std::string& message) {
  return AddProgramToFavorites(program, message, UserDataPath, MessageBoxService());
}

// The store lives only for this call, so change must not keep node pointers from it. A missing
// file is not an error: change then sees an empty store, and the save creates the file.
bool ChangeUserList(std::string_view fileName, const std::string& userDataPath,
                    const std::function<bool(TCommonInfoNodeManager& store)>& change,
                    const std::shared_ptr<IMessageBoxService>& messages) {
  const fs::path file = UserFile(userDataPath, fileName);
  if (file.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> guard(UserListsLock());
  TCommonInfoNodeManager store;
  store.SetMessageBoxService(messages);
  std::error_code ignored;
  if (fs::exists(file, ignored)) {
    // A file that cannot be read leaves an empty store, and the save keeps the
    // old file aside instead of overwriting it.
    store.LoadFromFile(file, true);
  }
  // The order matters: when change returns false the save is skipped and the file on disk stays
  // untouched.
  return change(store) && store.SaveToFile(file, true);
}

// read runs with the lock held, so it must not call ReadUserList or ChangeUserList. The result
// tells only that the file existed and read was called; the outcome of the load is not part of it.
bool ReadUserList(std::string_view fileName, const std::string& userDataPath,
                  const std::function<void(const TCommonInfoNodeManager& store)>& read) {
  const fs::path file = UserFile(userDataPath, fileName);
  std::error_code ignored;
  if (file.empty()) {
    return false;
  }
  std::lock_guard<std::mutex> guard(UserListsLock());
  if (!fs::exists(file, ignored)) {
    return false;
  }
  TCommonInfoNodeManager store;
  store.LoadFromFile(file, true);
  read(store);
  return true;
}

std::vector<TFavoriteEntry> ReadFavorites(std::string_view file, std::string_view category,
                                          const std::string& userDataPath) {
  std::vector<TFavoriteEntry> entries;
  ReadUserList(file, userDataPath, [&](const TCommonInfoNodeManager& store) {
    TCommonInfoNode* categoryNode = nullptr;
    if (!store.FindById(category, categoryNode)) return;
    for (TCommonInfoNode* node = categoryNode->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      // The id and name go into the entry's own strings because the nodes are gone once
      // ReadUserList returns.
      entries.push_back({node->GetId(), node->GetAttr("Name")});
    }
  });
  return entries;
}

namespace {

// A change of an existing file only: a missing file stays missing.
bool ChangeExistingUserList(std::string_view fileName, const std::string& userDataPath,
                            const std::function<bool(TCommonInfoNodeManager& store)>& change) {
  // This test is made without the lock, since ChangeUserList takes it itself. The error_code
  // overload of exists reports a failed query as false instead of throwing.
  std::error_code ignored;
  const fs::path file = UserFile(userDataPath, fileName);
  if (file.empty() || !fs::exists(file, ignored)) return false;
  return ChangeUserList(fileName, userDataPath, change);
}

}  // namespace

bool RemoveFavorite(std::string_view file, const std::string& recordId, const std::string& userDataPath) {
  return ChangeExistingUserList(file, userDataPath,
                                [&](TCommonInfoNodeManager& store) { return store.DeleteById(recordId); });
}

bool SetFavoriteName(std::string_view file, const std::string& recordId, const std::string& name,
                     const std::string& userDataPath) {
  return ChangeExistingUserList(file, userDataPath, [&](TCommonInfoNodeManager& store) {
    TCommonInfoNode* node = nullptr;
    // Renaming never adds a record: an unknown id returns false, which also skips the save.
    if (!store.FindById(recordId, node)) return false;
    node->SetAttr("Name", name);
    return true;
  });
}

void RemoveBlacklistedSongs(TSongInfoList& songs, const std::string& userDataPath) {
  ReadUserList(kSongBlacklistFile, userDataPath, [&songs](const TCommonInfoNodeManager& blacklist) {
    // Matches on the whole song id. Null entries are kept, as the null test comes before the id is
    // read. When ReadUserList finds no file the callback does not run and the list stays as it is.
    std::erase_if(songs, [&blacklist](const std::unique_ptr<TSongInfo>& song) {
      TCommonInfoNode* node = nullptr;
      return song != nullptr && blacklist.FindById(song->Id, node);
    });
  });
}

void RemoveBlacklistedSongs(TSongInfoList& songs) { RemoveBlacklistedSongs(songs, UserDataPath); }

void CreateBuddyStores() {
  // Assigning a new store frees the one held before, so a second call empties all six and leaves
  // earlier node pointers dangling.
  BuddyStore = std::make_unique<TCommonInfoNodeManager>();
  BuddyStatusStore = std::make_unique<TCommonInfoNodeManager>();
  OnlineStatusStore = std::make_unique<TCommonInfoNodeManager>();
  BuddyGroupStore = std::make_unique<TCommonInfoNodeManager>();
  BuddyInfoStore = std::make_unique<TCommonInfoNodeManager>();
  PendingBuddyStore = std::make_unique<TCommonInfoNodeManager>();
}

void FreeBuddyStores() {
  BuddyStore.reset();
  BuddyStatusStore.reset();
  OnlineStatusStore.reset();
  BuddyGroupStore.reset();
  BuddyInfoStore.reset();
  PendingBuddyStore.reset();
}

void RemoveStaleUserListTemporaries(const std::string& userDataPath) {
  if (userDataPath.empty()) {
    return;
  }
  std::vector<fs::path> files;
  for (const std::string_view name :
       {kFavoriteStationsFile, kFavoriteProgramsFile, kSongBlacklistFile, kFavoriteProgramDetailsFile,
        kFavoriteStationDetailsFile, kBuddyStoreFile, kBuddyStatusStoreFile, kBuddyGroupStoreFile, kBuddyInfoStoreFile,
        kPendingBuddyStoreFile}) {
    files.push_back(UserFile(userDataPath, name));
  }
  // Saves made by ChangeUserList hold the same lock, so the clean-up cannot take away a temporary
  // file that such a save is still writing.
  std::lock_guard<std::mutex> guard(UserListsLock());
  RemoveStaleTempFiles(files);
}

}  // namespace yoxa
