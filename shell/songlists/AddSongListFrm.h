#pragma once
// TAddSongListForm: the new-song-list dialog ("加为歌单"). It asks for a name
// and stores a list of song ids as a new list of the session's song-list tree
// (saved as "SongStructInfo.xml" in the user's data folder); the catalogue
// songs of the list that the collection lacks join the collection.
#include <QDialog>

#include <ctime>
#include <functional>
#include <string>

#include "shell/songlists/SongListDialogSupport.h"

class QLineEdit;

namespace yoxa {

class TAddSongListForm : public QDialog {
 public:
  // today: the date of the suggested name (default: the local date now).
  explicit TAddSongListForm(const TPageSession& session, QWidget* parent = nullptr,
                            std::function<std::tm()> today = nullptr);

  QLineEdit* SongListEdit = nullptr;
  TspSkinButton* OKBitBtn = nullptr;
  TspSkinButton* CloseBitBtn = nullptr;
  // The ids to save; emptied once saved.
  std::string PendingList;

  // Saves the list under the edit's name (a blank name becomes the date name)
  // with the first free id from 2, then closes. A store that cannot be saved
  // is told and keeps the dialog open, the list unsaved.
  void OKBitBtnClick();
  void CloseBitBtnClick() { reject(); }
  // The id the last save gave the list.
  const std::string& SavedId() const { return SavedId_; }

 private:
  std::string DateName() const;
  TPageSession Session_;
  std::function<std::tm()> Today_;
  std::string SavedId_;
};

// Runs the dialog for the list; result is "" when the list was saved and the
// list itself when the dialog was closed without saving. run: how the dialog
// is run (default exec()), for tests.
void ShowAddSongListDialog(const TPageSession& session, const std::string& songIds, std::string& result,
                           QWidget* parent = nullptr, const std::function<int(TAddSongListForm&)>& run = nullptr);

}  // namespace yoxa
