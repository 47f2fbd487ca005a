#pragma once
// The catalogue search that the music-search page and the program editor's
// song picker share, as plain rules: what each kind of the kind selector
// searches, the index letters, the pages of 1,000 results, which ids of the
// hot-song and song-name lists become rows, and when the paging items show.
// The pages only apply them. Texts are GBK.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/CodeTables.h"
#include "service/stores/Filter.h"

namespace yoxa {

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

// The condition of a filter search: kinds 0-2 take the edit's text, 3-5 the
// chosen value's code. Nothing for an empty value or any other kind.
std::optional<TFilter> SearchConditionFor(int32_t kind, const std::string& value);
// The song-grid kit's column a filter search sorts by (SongGrid.h): the
// singer's for kind 1, the album's for kind 2, else the song name's.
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

// "前一千首(&B)" and "后一千首(&N)" of a result grid that holds songs: only
// for a filter search and the song-name index, the first after page 1, the
// second while more results exist.
struct TPagingItems {
  bool PageUp = false;
  bool PageDown = false;
};
TPagingItems PagingItemsFor(bool holdsSongs, int32_t resultKind, int32_t pageNo, bool hasMorePages);

}  // namespace yoxa
