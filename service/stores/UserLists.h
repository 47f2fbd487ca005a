#pragma once
// The user's lists kept in scrambled node stores in UserDataPath: the favourite
// stations ("FSL.dat") and programs ("FPL.dat"), the song blacklist ("DSL.dat"),
// and the six stores of the friends page that live for the whole run.
//
// Favourites: under the root a category record "s" (stations) or "p"
// (programs), under it one record "s" + station id / "p" + program id with the
// item "Name". The blacklist: one record per song under the root, Id = song id.
// The fetched details of favourites ("FPD.dat", "FSD.dat") are kept beside them.
//
// The main window, the pages' links and the my-music page's job thread all
// change these files: every load, change and save of one goes through
// ChangeUserList, under one lock, so a save never drops what another thread
// added or removed meanwhile.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "service/stores/CommonInfoNodeManager.h"

namespace yoxa {

class IMessageBoxService;

inline constexpr std::string_view kFavoriteStationsFile = "FSL.dat";
inline constexpr std::string_view kFavoriteProgramsFile = "FPL.dat";
inline constexpr std::string_view kSongBlacklistFile = "DSL.dat";
// The details of favourite programs (one record "p" + id with its songs) and
// stations (one record "s" + id with its programs), as last fetched.
inline constexpr std::string_view kFavoriteProgramDetailsFile = "FPD.dat";
inline constexpr std::string_view kFavoriteStationDetailsFile = "FSD.dat";
inline constexpr std::string_view kBuddyStoreFile = "BL.dat";
inline constexpr std::string_view kBuddyStatusStoreFile = "BNL.dat";
inline constexpr std::string_view kBuddyGroupStoreFile = "BGL.dat";
inline constexpr std::string_view kBuddyInfoStoreFile = "BDIF.dat";
inline constexpr std::string_view kPendingBuddyStoreFile = "NGBD.dat";

enum class TFavoriteResult {
  Added,
  AlreadyThere,
  // Nothing was saved (the file could not be written, or nobody is logged in);
  // the favourites on disk are as they were.
  SaveFailed,
};

// Adds the station to "FSL.dat" and tells the user in a message box (caption
// "系统提示信息", information picture): "收藏中已经有该电台！" when it is there
// already, "添加成功！" when it was saved, and that adding failed when it could
// not be saved. UI thread.
TFavoriteResult AddStationToFavorites(const TStationInfo& station);
// The same on a given data folder (ending in '/') and message box service.
TFavoriteResult AddStationToFavorites(const TStationInfo& station, const std::string& userDataPath,
                                      const std::shared_ptr<IMessageBoxService>& messages);

// Adds the program to "FPL.dat"; message := "收藏中已经有该节目！", "添加成功！"
// or that adding failed, for the caller to show. UI thread.
TFavoriteResult AddProgramToFavorites(const TProgramInfo& program, std::string& message);
// messages: where the user is told about a favourites file that had to be kept aside.
TFavoriteResult AddProgramToFavorites(const TProgramInfo& program, std::string& message,
                                      const std::string& userDataPath,
                                      const std::shared_ptr<IMessageBoxService>& messages);

// Loads the user list file of the data folder (ending in '/') into a store
// (scrambled; an empty store when the file is missing), lets change edit it and,
// when change returns true, saves it. Load, change and save run under the one
// lock of the user list files; change must not call these functions itself.
// False when nobody is logged in (empty folder), the save failed (the old file
// then stays whole) or change returned false. Any thread.
bool ChangeUserList(std::string_view file, const std::string& userDataPath,
                    const std::function<bool(TCommonInfoNodeManager& store)>& change,
                    const std::shared_ptr<IMessageBoxService>& messages = nullptr);
// Reads the file under the same lock; false (read not called) when the file
// does not exist or nobody is logged in. A file that cannot be read is an
// empty store.
bool ReadUserList(std::string_view file, const std::string& userDataPath,
                  const std::function<void(const TCommonInfoNodeManager& store)>& read);

// One favourite as the favourites files hold it.
struct TFavoriteEntry {
  std::string Id;  // "s" + station id or "p" + program id
  std::string Name;
};
// The favourites of "FSL.dat" (category "s") or "FPL.dat" ("p") in store order;
// none when the file or its category record is missing.
std::vector<TFavoriteEntry> ReadFavorites(std::string_view file, std::string_view category,
                                          const std::string& userDataPath);
// Removes the favourite (Id "s"/"p" + id) when the file exists; true when saved.
bool RemoveFavorite(std::string_view file, const std::string& recordId, const std::string& userDataPath);
// The favourite's "Name" when the file exists and holds it; true when saved.
bool SetFavoriteName(std::string_view file, const std::string& recordId, const std::string& name,
                     const std::string& userDataPath);

// Removes from the list, and frees, every song whose id is a record of
// "DSL.dat" (a missing or unreadable file is an empty blacklist); the others
// keep their order. Any thread: each call reads its own store.
void RemoveBlacklistedSongs(TSongInfoList& songs);
void RemoveBlacklistedSongs(TSongInfoList& songs, const std::string& userDataPath);

// Removes what writes of the user's list files killed half-way left in his
// data folder (a list may go unread for a whole session); run at each login.
void RemoveStaleUserListTemporaries(const std::string& userDataPath);

// The friends page's stores (UI thread), from CreateBuddyStores to FreeBuddyStores.
extern std::unique_ptr<TCommonInfoNodeManager> BuddyStore;         // "BL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> BuddyStatusStore;   // "BNL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> OnlineStatusStore;  // memory only
extern std::unique_ptr<TCommonInfoNodeManager> BuddyGroupStore;    // "BGL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> BuddyInfoStore;     // "BDIF.dat"
extern std::unique_ptr<TCommonInfoNodeManager> PendingBuddyStore;  // "NGBD.dat"

// Creates the six stores empty (the friends page's creation); FreeBuddyStores
// frees them (its destruction).
void CreateBuddyStores();
void FreeBuddyStores();

}  // namespace yoxa
