#pragma once
// The album list beside a catalogue search's results (the music-search page,
// the song picker): "全部专辑" first, then the chosen singer's albums, then
// filler rows down to the list's bottom. Names are GBK.
#include <cstdint>
#include <string>

#include "service/PublicUnit.h"

namespace yoxa {

class TVirtualTree;

inline constexpr int32_t kAllAlbumsId = 0;
inline constexpr int32_t kAlbumFillerId = -1;
inline constexpr int kAlbumRowHeight = 20;

// One row of the album list.
struct TAlbumRow {
  int32_t Id = kAlbumFillerId;
  std::string Name;
};

// Makes the tree an album list: no header, 20-pixel rows, the hand and the
// album's whole name as hint over an album row, the arrow over filler rows,
// the skin's scroll bar inside its right edge.
void SetUpAlbumList(TVirtualTree* list);
// The width of an album's hint box: 7 pixels a byte of the GBK name.
int AlbumHintWidth(const std::string& nameGbk);
// Refills the list with "全部专辑" and the albums. With any album the first
// row is focused and selected (so the list's change runs for "全部专辑") and
// filler rows follow; false when there was none.
bool FillAlbumList(TVirtualTree* list, const TAlbumDataArray& albums);
// The focused row when it is "全部专辑" or an album; null otherwise.
const TAlbumRow* FocusedAlbumRow(const TVirtualTree* list);

}  // namespace yoxa
