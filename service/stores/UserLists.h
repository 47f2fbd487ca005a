#pragma once
// The user's lists kept in scrambled node stores in UserDataPath: the favourite
// stations ("FSL.dat") and programs ("FPL.dat"), the song blacklist ("DSL.dat"),
// and the six stores of the friends page that live for the whole run.
//
// Favourites: under the root a category record "s" (stations) or "p"
// (programs), under it one record "s" + station id / "p" + program id with the
// item "Name". The blacklist: one record per song under the root, Id = song id.
#include <memory>
#include <string>
#include <string_view>

#include "service/stores/CommonInfoNodeManager.h"
#include "service/PublicUnit.h"

namespace yoxa {

class IMessageBoxService;

inline constexpr std::string_view kFavoriteStationsFile = "FSL.dat";
inline constexpr std::string_view kFavoriteProgramsFile = "FPL.dat";
inline constexpr std::string_view kSongBlacklistFile = "DSL.dat";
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

// Removes from the list, and frees, every song whose id is a record of
// "DSL.dat" (a missing or unreadable file is an empty blacklist); the others
// keep their order. Any thread: each call reads its own store.
void RemoveBlacklistedSongs(TSongInfoList& songs);
void RemoveBlacklistedSongs(TSongInfoList& songs, const std::string& userDataPath);

// The friends page's stores (UI thread), from CreateBuddyStores to FreeBuddyStores.
extern std::unique_ptr<TCommonInfoNodeManager> BuddyStore;  // "BL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> BuddyStatusStore;  // "BNL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> OnlineStatusStore;  // memory only
extern std::unique_ptr<TCommonInfoNodeManager> BuddyGroupStore;  // "BGL.dat"
extern std::unique_ptr<TCommonInfoNodeManager> BuddyInfoStore;  // "BDIF.dat"
extern std::unique_ptr<TCommonInfoNodeManager> PendingBuddyStore;  // "NGBD.dat"

// Creates the six stores empty (the friends page's creation); FreeBuddyStores
// frees them (its destruction).
void CreateBuddyStores();
void FreeBuddyStores();

}  // namespace yoxa
