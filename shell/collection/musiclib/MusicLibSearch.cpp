/*
 * Derives the menus of two song grids and the result count text from plain values, without
 * touching a widget. Both menu functions read a scan of the rows and return the menu as
 * constructed when the first row is no song. Only ResultGridMenu deals with pages, which it leaves
 * to PagingItemsFor.
 */
#include "shell/collection/musiclib/MusicLibSearch.h"

#include <algorithm>

namespace yoxa {

inline namespace musiclib {
TResultMenu ResultGridMenu(const TSongRowScan& rows, int32_t resultKind, int32_t pageNo, bool hasMorePages) {
  TResultMenu menu;
  if (!rows.FirstIsSong) return menu;
  menu.Opens = true;
  menu.ViewLyrics = true;
  menu.Play = menu.AddToPlayer = menu.AddToSongList = rows.AnySelected;
  menu.AddToCollection = rows.AnySelectedNotInCollection;
  menu.SelectAll = rows.AnyUnselected;
  const TPagingItems paging = PagingItemsFor(true, resultKind, pageNo, hasMorePages);
  menu.PageUp = paging.PageUp;
  menu.PageDown = paging.PageDown;
  return menu;
}

std::string ResultCountText(int32_t resultKind, int32_t pageNo, int32_t songsShown, bool hasMorePages) {
  if (resultKind == kResultNothing) return {};
  const bool paged = resultKind == kResultFilter || resultKind == kResultSongIndex;
  if (songsShown <= 0) return "没有找到符合条件的歌曲";
  // A paged search that fits on its first page gets the plain total, like an unpaged one.
  if (!paged || (pageNo <= 1 && !hasMorePages)) {
    return "共找到 " + std::to_string(songsShown) + " 首歌曲";
  }
  // A page number below 1 counts as page 1, and the 64-bit product cannot overflow for a large
  // one.
  const int64_t first = static_cast<int64_t>(kResultPageSize) * (std::max(pageNo, 1) - 1) + 1;
  const int64_t last = first + songsShown - 1;
  std::string text = "第 " + std::to_string(first) + "-" + std::to_string(last) + " 首";
  // On the last page the number of its last song is also the total: 5 songs there after 2 full
  // pages make two page sizes plus 5.
  text += hasMorePages ? "，后面还有更多歌曲" : "，共 " + std::to_string(last) + " 首歌曲";
  return text;
}

TListMenu ListGridMenu(const TSongRowScan& rows) {
  TListMenu menu;
  if (!rows.FirstIsSong) return menu;
  menu.Opens = true;
  menu.ViewLyrics = true;
  // Unlike the result grid, this one offers Delete, and all four entries need a selected row.
  menu.Play = menu.AddToPlayer = menu.AddToSongList = menu.Delete = rows.AnySelected;
  menu.SelectAll = rows.AnyUnselected;
  return menu;
}

}  // namespace musiclib
}  // namespace yoxa
