#pragma once
// The catalogue search of the music-search page as plain rules: what each
// kind of the kind selector searches, the index letters, the pages of 1,000
// results, which ids of the hot-song and song-name lists become rows, and
// which items the result grid's menu offers. The page only applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/CodeTables.h"
#include "service/stores/Filter.h"
#include "shell/controls/SongGrid.h"

namespace yoxa {

inline namespace musiclib {
// The kind selector's items, from 0.
enum TSearchKind : int32_t {
  kSearchSongName = 0,
  kSearchSinger = 1,
  kSearchAlbum = 2,
  kSearchTitleLength = 3,
  kSearchRegion = 4,
  kSearchGenre = 5,
};
inline constexpr int32_t kSearchKindCount = 6;
// The kind selector's captions (UTF-8).
const std::vector<const char*>& SearchKindCaptions();

// What the result grid shows.
inline constexpr int32_t kResultNothing = -1;
inline constexpr int32_t kResultFilter = 1;
inline constexpr int32_t kResultSongIndex = 2;
inline constexpr int32_t kResultHotSongs = 3;
inline constexpr int32_t kResultAlbum = 4;

inline constexpr int32_t kResultPageSize = 1'000;
// A filter search asks one more to learn whether a next page exists.
inline constexpr int32_t kFirstPageQuerySize = kResultPageSize + 1;
inline constexpr int32_t kSingerSearchAlbumCap = 1'000;
inline constexpr int32_t kChosenSingerAlbumCap = 10'000;
inline constexpr int32_t kListQueryCap = 100'000;
inline constexpr int kMaxTypedSearchChars = 16;

// The condition of a filter search: kinds 0-2 take the edit's text, 3-5 the
// chosen value's code. Nothing for an empty value or any other kind.
std::optional<TFilter> SearchConditionFor(int32_t kind, const std::string& value);
// The column a filter search sorts by: 1 for singers, 2 for albums, else 0.
int SearchSortColumn(int32_t kind);
// The value selector's items of kinds 3 to 5 (caption GBK, code as text):
// the nine title-length classes, SongRegions or SongGenres; empty otherwise.
std::vector<TCodeName> SearchValueItems(int32_t kind);

// The 24 captions of each index row: "0-9", the letters without E, I, U and
// V, "A-Z".
const std::vector<std::string>& IndexLetterCaptions();
// "0-9" gives '0', "A-Z" '1', a letter itself in lower case.
char IndexLetterKey(std::string_view caption);

// The matches of page p of a filter search as QuerySongsRange asks for them:
// from 1000p - 999 to 1000p + 2.
struct TPageRange {
  int32_t From = 0;
  int32_t To = 0;
};
TPageRange SearchPageRange(int32_t page);

// The ids of page p of the song-name index ("|"-separated, in order): 1,000
// ids are taken per page, those skipped (10 or more characters) counting too.
struct TIndexPage {
  std::vector<std::string> Ids;  // to look up, shorter than 10 characters
  bool HasMorePages = false;
};
TIndexPage SongNameIndexPage(std::string_view idList, int32_t page);
// The hot-song ids (","-separated) that are looked up: ids longer than 9
// characters are skipped; no limit.
std::vector<std::string> HotSongIdsToShow(std::string_view hotSongIds);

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
