#pragma once
// TGetInSongForm: the import dialog ("导入歌单数据"). It replaces one of the
// user's song lists with the songs of a song-list file (".slist"), or the
// whole collection and every list with a collection file (".slib").
//
// Use: create it over the page with the page's session, fill SongListBox (SongListChoices of the
// user's lists), SelectList(the list shown), exec(), then read ImportResult
// (-1 nothing imported, 0 the collection was replaced, above 0 the id of the
// list replaced) and ImportedIds (the ids read from a song-list file).
#include <string>

#include "shell/songlists/SongListDialogSupport.h"

namespace yoxa {

class TGetInSongForm : public TSongListFileForm {
 public:
  explicit TGetInSongForm(const TPageSession& session, QWidget* parent = nullptr,
                          TSongListDialogSettings settings = {});

  void SetImportMode(uint8_t mode) { SetMode(mode); }
  uint8_t ImportMode() const { return Mode(); }
  int32_t ImportResult = -1;
  std::string ImportedIds;

  // Either kind of file is accepted here; the confirm step tells them apart.
  void BrowseButtonClick() override;
  void ConfirmButtonClick() override;
  // The file last chosen with the browse button.
  const std::string& ChosenFile() const { return ChosenFile_; }
  // As the browse button does once a file was chosen (tests, the caller).
  void TakeFile(const std::string& file);

 private:
  std::string ChosenFile_;
};

}  // namespace yoxa
