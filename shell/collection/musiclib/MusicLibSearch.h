#pragma once
// The menus of the music-search page's grids as plain rules; the catalogue
// search itself is the rule set the page shares with the song picker
// (CatalogueSearch.h). The page only applies them.
#include <cstdint>
#include <string>

#include "shell/controls/SongGrid.h"
#include "shell/songlists/CatalogueSearch.h"

namespace yoxa {

inline namespace musiclib {
inline constexpr int kMaxTypedSearchChars = 16;

// The result grid's context menu from its rows.
struct TResultMenu {
  bool Opens = false;  // false: the first row is no song, no menu
  bool ViewLyrics = false;
  bool Play = false;
  bool AddToPlayer = false;
  bool AddToSongList = false;
  bool AddToCollection = false;
  bool SelectAll = false;
  bool PageUp = false;
  bool PageDown = false;
};
TResultMenu ResultGridMenu(const TSongRowScan& rows, int32_t resultKind, int32_t pageNo, bool hasMorePages);

// The line above the result grid (UTF-8): how many songs the last search
// found and, for the paged kinds, which thousand is shown; empty before the
// first search. A page holds the matches 1,000 x (page - 1) + 1 onward.
std::string ResultCountText(int32_t resultKind, int32_t pageNo, int32_t songsShown, bool hasMorePages);

// The song-list grid's context menu.
struct TListMenu {
  bool Opens = false;
  bool ViewLyrics = false;
  bool Play = false;
  bool AddToPlayer = false;
  bool AddToSongList = false;
  bool Delete = false;
  bool SelectAll = false;
};
TListMenu ListGridMenu(const TSongRowScan& rows);

}  // namespace musiclib
}  // namespace yoxa
