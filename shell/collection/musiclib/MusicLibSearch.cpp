#include "shell/collection/musiclib/MusicLibSearch.h"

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

TListMenu ListGridMenu(const TSongRowScan& rows) {
  TListMenu menu;
  if (!rows.FirstIsSong) return menu;
  menu.Opens = true;
  menu.ViewLyrics = true;
  menu.Play = menu.AddToPlayer = menu.AddToSongList = menu.Delete = rows.AnySelected;
  menu.SelectAll = rows.AnyUnselected;
  return menu;
}

}  // namespace musiclib
}  // namespace yoxa
