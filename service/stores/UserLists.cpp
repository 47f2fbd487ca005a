#include "service/stores/UserLists.h"

#include <filesystem>
#include <system_error>

#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"

namespace yoxa {

std::unique_ptr<TCommonInfoNodeManager> BuddyStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyStatusStore;
std::unique_ptr<TCommonInfoNodeManager> OnlineStatusStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyGroupStore;
std::unique_ptr<TCommonInfoNodeManager> BuddyInfoStore;
std::unique_ptr<TCommonInfoNodeManager> PendingBuddyStore;

namespace {

namespace fs = std::filesystem;

struct TFavoriteKind {
  std::string_view File;
  std::string_view Category;  // the category record's Id and the prefix of every favourite
  const char* AlreadyThere;  // UTF-8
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

TFavoriteResult AddFavorite(const TFavoriteKind& kind, const std::string& id, const std::string& name,
                            const std::string& userDataPath, const std::shared_ptr<IMessageBoxService>& messages,
                            std::string& message) {
  const fs::path file = UserFile(userDataPath, kind.File);
  if (file.empty()) {
    message = Utf8ToGbk(kNotSaved);
    return TFavoriteResult::SaveFailed;
  }
  TCommonInfoNodeManager store;
  store.SetMessageBoxService(messages);
  std::error_code ignored;
  if (fs::exists(file, ignored)) {
    store.LoadFromFile(file, true);
  }
  const std::string category(kind.Category);
  const std::string recordId = category + id;
  TCommonInfoNode* node = nullptr;
  if (store.FindById(recordId, node)) {
    message = Utf8ToGbk(kind.AlreadyThere);
    return TFavoriteResult::AlreadyThere;
  }
  TCommonInfoNode* categoryNode = nullptr;
  if (!store.FindById(category, categoryNode)) {
    categoryNode = store.AddInfo(nullptr, {"0", category, {}});
  }
  if (categoryNode == nullptr || store.AddInfo(categoryNode, {category, recordId, {{"Name", name}}}) == nullptr ||
      !store.SaveToFile(file, true)) {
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

void RemoveBlacklistedSongs(TSongInfoList& songs, const std::string& userDataPath) {
  const fs::path file = UserFile(userDataPath, kSongBlacklistFile);
  std::error_code ignored;
  if (file.empty() || !fs::exists(file, ignored)) {
    return;
  }
  TCommonInfoNodeManager blacklist;
  if (!blacklist.LoadFromFile(file, true)) {
    return;
  }
  std::erase_if(songs, [&blacklist](const std::unique_ptr<TSongInfo>& song) {
    TCommonInfoNode* node = nullptr;
    return song != nullptr && blacklist.FindById(song->Id, node);
  });
}

void RemoveBlacklistedSongs(TSongInfoList& songs) { RemoveBlacklistedSongs(songs, UserDataPath); }

void CreateBuddyStores() {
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

}  // namespace yoxa
