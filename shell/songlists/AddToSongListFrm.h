#pragma once
// TAddToSongListForm: the pick dialog ("加入歌单") in which the user chooses
// one of his song lists to add songs to.
//
// Use: create it over the page with the page's session, fill SongListBox
// (SongListChoices, without the list the songs come from), exec(), then act
// when PickedListId is above 0.
#include <QDialog>

#include "shell/songlists/SongListDialogSupport.h"

namespace yoxa {

class TAddToSongListForm : public QDialog {
 public:
  explicit TAddToSongListForm(const TPageSession& session, QWidget* parent = nullptr);

  // -1 until a list was chosen.
  int32_t PickedListId = -1;
  TSongListBox* SongListBox = nullptr;
  TspSkinButton* ConfirmButton = nullptr;

  // A double click and the confirm button: with items and none chosen the
  // user is told; otherwise the chosen id (unchanged for an empty box) and close.
  void SongListBoxDblClick();

 private:
  TPageSession Session_;
};

}  // namespace yoxa
