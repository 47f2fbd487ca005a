/*
 * Serves the song grids' play, add, collect and content-page actions, independent of which page
 * owns the grid. Play and add requests are passed on to the player given, and a missing player
 * makes them do nothing. A content page needs the selected row's song and a base address, which is
 * fetched through the agent when still empty, and then goes to the caller's opener or to the
 * shared one set by the shell.
 */
#include "shell/player/PlayEntryPoints.h"

#include <charconv>
#include <mutex>

#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongDataBaseManager.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/player/IPlayerService.h"

namespace yoxa {

namespace {

// Guards the shared opener, which is set and read through separate calls.
std::mutex OpenerLock;
std::function<void(const std::string&)>& SmallBrowserOpener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

// Rows hold either a song or a pointer to one. The result belongs to the row or its owner and is
// not to be kept beyond the row.
const TSongInfo* RowSongOf(TVirtualNode* node) {
  if (!node) return nullptr;
  if (const auto* song = GetNodeData<TSongInfo>(node)) return song;
  if (auto* const* pointer = GetNodeData<TSongInfo*>(node)) return *pointer;
  return nullptr;
}

}  // namespace

void PlaySelectedSongs(IPlayerService* player, TVirtualTree* tree, uint8_t mode) {
  if (player) player->QueueSelectedSongs(tree, mode);
}

void PlayFocusedSong(IPlayerService* player, TVirtualTree* tree, uint8_t mode) {
  if (player) player->QueueFocusedSong(tree, mode);
}

void SongIconClick(IPlayerService* player, TVirtualTree* tree, int column, const TSongIconActions& actions) {
  if (column == kPlayColumn || column == kAddToPlayerColumn) {
    PlayFocusedSong(player, tree, column == kPlayColumn ? 2 : 0);
    return;
  }
  // The chosen action is only pointed to, so no std::function is copied; an action left unset does
  // nothing.
  const std::function<void()>* action = column == kCollectionColumn       ? &actions.Collection
                                        : column == kMobileColumn         ? &actions.Mobile
                                        : column == kDownloadSearchColumn ? &actions.DownloadSearch
                                                                          : nullptr;
  if (action != nullptr && *action) (*action)();
}

bool AddSongToLibrary(const std::string& songId) {
  // This test comes first, so a long id never reaches the store or the number parsing. What
  // remains has at most nine characters, and even 999999999 fits an int32_t.
  if (songId.size() >= 10) return true;
  try {
    if (IsSongInMyMusic(songId)) return false;
    int32_t id = 0;
    const auto [stop, error] = std::from_chars(songId.data(), songId.data() + songId.size(), id);
    // The whole id must be a number: "12a" stops at the letter and is refused.
    if (songId.empty() || error != std::errc() || stop != songId.data() + songId.size()) return false;
    return AddCatalogueSongToMyMusic(id);
  } catch (...) {
    return false;
  }
}

void OpenSongContentPage(TVirtualTree* tree, TCustomCommAgent* agent,
                         const std::function<void(const std::string& address)>& opener) {
  if (!tree) return;
  const TSongInfo* song = RowSongOf(tree->GetFirstSelected());
  if (!song || song->Id.empty()) return;
  const std::string id = song->Id;
  // The answer is looked for in SongPageBaseUrl, not in status. While it stays empty no page
  // opens, and the next call asks again.
  if (SongPageBaseUrl.empty()) {
    std::string status;
    try {
      if (agent) agent->GetSongPageUrl(status);
    } catch (...) {
      return;
    }
  }
  if (SongPageBaseUrl.empty()) return;
  const std::string address = SongPageBaseUrl + "?id=" + id;
  if (opener) {
    opener(address);
    return;
  }
  std::function<void(const std::string&)> shared;
  {
    // The opener is copied under the lock and called outside it; one that itself called
    // SetSmallBrowserOpener would otherwise deadlock.
    std::lock_guard<std::mutex> guard(OpenerLock);
    shared = SmallBrowserOpener();
  }
  if (shared) shared(address);
}

void SetSmallBrowserOpener(std::function<void(const std::string& address)> opener) {
  std::lock_guard<std::mutex> guard(OpenerLock);
  SmallBrowserOpener() = std::move(opener);
}

}  // namespace yoxa
