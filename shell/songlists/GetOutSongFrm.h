#pragma once
// TGetOutSongForm: the export dialog ("导出歌单数据"). It writes one of the
// user's song lists as a song-list file (".slist"), or the whole collection
// with every list as a collection file (".slib").
//
// Use: create it over the page with the page's session, fill SongListBox, SelectList(the list shown),
// exec(). It has no result.
#include <string>

#include "shell/songlists/SongListDialogSupport.h"

namespace yoxa {

// The ids of every song of the session's collection in id order, joined by
// ",": a collection file carries the whole collection, since importing it
// back replaces the collection.
std::string CollectionSongIds(const TPageSession& session);

class TGetOutSongForm : public TSongListFileForm {
 public:
  explicit TGetOutSongForm(const TPageSession& session, QWidget* parent = nullptr,
                           TSongListDialogSettings settings = {});

  void SetExportMode(uint8_t mode) { SetMode(mode); }
  uint8_t ExportMode() const { return Mode(); }

  void BrowseButtonClick() override;
  void ConfirmButtonClick() override;
};

}  // namespace yoxa
