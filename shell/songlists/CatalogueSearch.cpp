/*
 * Holds the rules of the catalogue search apart from any widget: which condition a search kind
 * makes, which column it sorts by, which values it offers, and how results are cut into pages. The
 * functions keep no state besides constant tables built on first use. Song ids arrive as one
 * separated string, are split by SplitOn and lose those longer than nine characters before they
 * are returned.
 */
#include "shell/songlists/CatalogueSearch.h"

#include <algorithm>
#include <cctype>

#include "platform/TextCodec.h"
#include "shell/controls/SongGrid.h"

namespace yoxa {

// The captions stand in the same order as kFields in SearchConditionFor; a new kind has to be
// added at the same place in both.
const std::vector<const char*>& SearchKindCaptions() {
  static const std::vector<const char*> captions = {"歌曲名称", "歌手名称", "专辑名称",
                                                    "歌名字数", "歌曲大类", "歌曲小类"};
  return captions;
}

std::optional<TFilter> SearchConditionFor(int32_t kind, const std::string& value) {
  if (value.empty()) return std::nullopt;
  // The catalogue field each kind searches, and how, in the kinds' order.
  struct TSearchField {
    const char* Name;
    uint8_t Kind;
  };
  // The kind is the index here. "SongName" appears twice: once matched by its text, once by the
  // class of its length, whose codes come from SearchValueItems.
  static constexpr TSearchField kFields[kSearchKindCount] = {
      {"SongName", kFilterContains},         {"Singer", kFilterContains},
      {"AlbumName", kFilterContains},        {"SongName", kFilterLengthClass},
      {"AlbumKind", kFilterEqualIgnoreCase}, {"AlbumSubkind", kFilterEqualIgnoreCase}};
  // Has to precede the indexing below, as a kind outside the table would read past its ends.
  if (kind < 0 || kind >= kSearchKindCount) return std::nullopt;
  TFilter filter;
  filter.Item.Value = value;
  filter.Item.Name = kFields[kind].Name;
  filter.Kind = kFields[kind].Kind;
  return filter;
}

// Kinds without a column of their own here, such as title length, region and genre, sort by song
// name.
int SearchSortColumn(int32_t kind) {
  if (kind == kSearchSinger) return kSingerColumn;
  if (kind == kSearchAlbum) return kAlbumColumn;
  return kSongNameColumn;
}

std::vector<TCodeName> SearchValueItems(int32_t kind) {
  switch (kind) {
    case kSearchTitleLength: {
      static const std::vector<TCodeName> classes = [] {
        const char* names[] = {"一字歌", "二字歌", "三字歌", "四字歌",    "五字歌",
                               "六字歌", "七字歌", "八字歌", "九字及以上"};
        std::vector<TCodeName> items;
        // The code is the number of characters as text: i = 0 gives "1" for "一字歌", and i = 8 gives
        // "9", which stands for nine or more.
        for (int i = 0; i < 9; ++i) items.push_back({std::to_string(i + 1), Utf8ToGbk(names[i])});
        return items;
      }();
      return classes;
    }
    case kSearchRegion:
      return SongRegions();
    case kSearchGenre:
      return SongGenres();
    default:
      return {};
  }
}

// There is no caption for E, I, U or V; the two ranges "0-9" and "A-Z" enclose the 22 single
// letters.
const std::vector<std::string>& IndexLetterCaptions() {
  static const std::vector<std::string> captions = {"0-9", "A", "B", "C", "D", "F", "G", "H", "J", "K", "L", "M",
                                                    "N",   "O", "P", "Q", "R", "S", "T", "W", "X", "Y", "Z", "A-Z"};
  return captions;
}

// The ranges map to '0' and '1', a single letter to its lower case ("B" gives 'b'), and anything
// else to a space. The casts to unsigned char matter because isalpha and tolower are undefined for
// negative values, which bytes of GBK text can be.
char IndexLetterKey(std::string_view caption) {
  if (caption == "0-9") return '0';
  if (caption == "A-Z") return '1';
  if (caption.size() == 1 && std::isalpha(static_cast<unsigned char>(caption[0]))) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[0])));
  }
  return ' ';
}

// Pages and positions count from 1. With N for kResultPageSize, page 1 gives 1 to N + 2 and page 2
// gives N + 1 to 2N + 2, so the upper end lies two beyond the page's own last position.
TPageRange SearchPageRange(int32_t page) {
  return {kResultPageSize * page - (kResultPageSize - 1), kResultPageSize * page + 2};
}

namespace {
// Empty parts are dropped: "5||7|" split on '|' gives "5" and "7". The parts are views into text,
// which must outlive them.
std::vector<std::string_view> SplitOn(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}
}  // namespace

TIndexPage SongNameIndexPage(std::string_view idList, int32_t page) {
  TIndexPage result;
  const std::vector<std::string_view> ids = SplitOn(idList, '|');
  // A page of 0 or below is treated as page 1 and skips nothing; without the max the cast would
  // turn a negative number into a huge one.
  const size_t skip = static_cast<size_t>(std::max(0, page - 1)) * kResultPageSize;
  size_t taken = 0;
  for (size_t i = skip; i < ids.size(); ++i) {
    // Reached only when another id follows a full page, so a list that ends exactly with the page
    // reports no further one.
    if (taken == static_cast<size_t>(kResultPageSize)) {
      result.HasMorePages = true;
      break;
    }
    // Counted before the length test, so an id that is too long still uses up its place. A page
    // may then return fewer ids, but the page borders stay where skip expects them.
    ++taken;
    if (ids[i].size() < 10) result.Ids.emplace_back(ids[i]);
  }
  return result;
}

// Applies the same nine-character limit as SongNameIndexPage but splits on commas and does no
// paging; order and duplicates are kept.
std::vector<std::string> HotSongIdsToShow(std::string_view hotSongIds) {
  std::vector<std::string> ids;
  for (std::string_view id : SplitOn(hotSongIds, ',')) {
    if (id.size() <= 9) ids.emplace_back(id);
  }
  return ids;
}

TPagingItems PagingItemsFor(bool holdsSongs, int32_t resultKind, int32_t pageNo, bool hasMorePages) {
  TPagingItems items;
  // Paging applies to filter and song-index results only; for others, or without songs, the items
  // go back as constructed.
  if (!holdsSongs || (resultKind != kResultFilter && resultKind != kResultSongIndex)) return items;
  items.PageUp = pageNo > 1;
  items.PageDown = hasMorePages;
  return items;
}

}  // namespace yoxa
