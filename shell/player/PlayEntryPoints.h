#pragma once
// What every song grid of the client offers on its rows: play the selected
// songs or the clicked one, add them to the play list, add a song to the
// user's collection, open a song's content page. A grid's rows carry a
// TSongInfo (or a pointer to one); a row with an empty id is a filler.
#include <cstdint>
#include <functional>
#include <string>

namespace yoxa {

class IPlayerService;
class TCustomCommAgent;
class TVirtualTree;

// mode: 2 play, 0 add. Handed to the player the page was given (nothing
// without one).
void PlaySelectedSongs(IPlayerService* player, TVirtualTree* tree, uint8_t mode);
void PlayFocusedSong(IPlayerService* player, TVirtualTree* tree, uint8_t mode);

// What a song grid does on a click in its own icon columns (SongGrid.h:
// collection, mobile, download search); null: nothing.
struct TSongIconActions {
  std::function<void()> Collection;
  std::function<void()> Mobile;
  std::function<void()> DownloadSearch;
};
// A click in an icon column of a song grid: the play column plays the focused
// song, the add column adds it to the play list, the others do the grid's own.
void SongIconClick(IPlayerService* player, TVirtualTree* tree, int column, const TSongIconActions& actions);

// True when the song was added to the collection; ids of 10 or more
// characters (uploaded songs) are taken as added without a change; false
// when the song is in the collection already, the catalogue lacks it or
// anything failed.
bool AddSongToLibrary(const std::string& songId);

// The content page of the first selected song in the small browser window;
// the base address is asked of the service once (request 702) through agent
// (null: not asked); opener: null for the small browser window.
void OpenSongContentPage(TVirtualTree* tree, TCustomCommAgent* agent = nullptr,
                         const std::function<void(const std::string& address)>& opener = nullptr);

// Where OpenSongContentPage opens pages when no opener is given (the shell
// sets the small browser window; until then nothing opens).
void SetSmallBrowserOpener(std::function<void(const std::string& address)> opener);

}  // namespace yoxa
