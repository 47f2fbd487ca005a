#pragma once
// TViewSongListForm: the song-list viewer ("查看歌单"), a modal dialog that
// shows a list of song ids as a song grid with the number of songs and their
// total time; the user plays them, adds them to the player or the collection,
// opens their detail pages, the mobile services and the download search, and
// (when ShowSongList opened it) saves the whole list as a new song list.
//
// Use by the song picker: create it with the page's session, LoadSongList(ids,
// its grid of uploaded songs), exec(). ShowSongList below is the whole run of
// the new-songs notice.
#include <QDialog>
#include <QMenu>

#include <functional>
#include <string>
#include <string_view>

#include "platform/Messages.h"
#include "shell/controls/SkinForm.h"
#include "shell/songlists/SongListDialogSupport.h"

class QLabel;
class QScrollBar;

namespace yoxa {

class IPlayerService;
class TSongGrid;
class TVirtualTree;

struct TViewSongListSettings {
  // The player of the play and add items and columns; null: none.
  IPlayerService* Player = nullptr;
  // Opens the download and mobile-services pages (default: the desktop's
  // browser, http and https only).
  std::function<bool(std::string_view url)> Opener;
};

class TViewSongListForm : public QDialog, public TMessageTarget {
 public:
  // The catalogue, the save dialog, the message boxes and the song pages'
  // requests are the session's.
  explicit TViewSongListForm(const TPageSession& session, QWidget* parent = nullptr,
                             TViewSongListSettings settings = {});
  ~TViewSongListForm() override;

  // Fills the grid with the ","-separated ids: a 14-character id (a song a
  // user uploaded) is copied from the first row of source with that Id (none
  // without a source) and not counted; any other id is looked up in the
  // session's catalogue, counted and its time added; ids the catalogue lacks are left
  // out. An id that is no number throws EConvertError (the rows before it
  // stay). Then the grid is filled up and the count label says
  // "该节目共有N首歌曲，总时长为T".
  void LoadSongList(const std::string& songIds, TVirtualTree* source);
  int SongCount() const { return SongCount_; }
  int TotalSeconds() const { return TotalSeconds_; }
  const std::string& LoadedList() const { return LoadedList_; }

  void OkButtonClick() { accept(); }
  void SaveSonglistButtonClick();
  void SelectAllMenuItemClick();
  void AddToMyMusicLibItemClick();
  void PlaySelectItemClick();
  void AddSelectItemClick();
  void ViewSongContenttItemClick();
  // The four mobile items (search types 1, 4, 2, 3).
  void MenuItem4Click(int32_t searchType);
  // The menu as it would pop up now (items shown or hidden).
  void PrepareSongMenu();

  // UM_DISABLEFORM / UM_ENABLEFORM: no use while the client logs in again.
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;

  QWidget* MainPanel = nullptr;
  TspSkinButton* OkButton = nullptr;
  QLabel* ProgramTimeLabel = nullptr;
  TspSkinButton* SaveSonglistButton = nullptr;
  QLabel* Label107 = nullptr;
  TSongGrid* RecentSongTree = nullptr;
  QScrollBar* RecentSongTreeVScrollBar = nullptr;
  QMenu* ProgramSongPopupMenu = nullptr;
  QAction* SelectAllMenuItem = nullptr;
  QAction* AddToMyMusicLibItem = nullptr;
  QAction* PlaySelectItem = nullptr;
  QAction* AddSelectItem = nullptr;
  QAction* ViewSongContenttItem = nullptr;
  QAction* CloseMenuItem = nullptr;
  QMenu* MobilePopupMenu = nullptr;

  // The dialog the save button runs (default ShowAddSongListDialog's exec).
  std::function<int(class TAddSongListForm&)> RunSaveDialog;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillUpGrid();
  // The count label from the rows counted so far.
  void ShowSongCount();
  void IconClick(int column);
  void AddFocusedToCollection();
  TPageSession Session_;
  TViewSongListSettings Settings_;
  std::string LoadedList_;
  int SongCount_ = 0;
  int TotalSeconds_ = 0;
  TFormWindow Window_;
};

// The count text of a list: "列表有N首歌曲，总时长为T" (GBK).
std::string UpdatedListCountText(int songCount, int totalSeconds);

// The viewer on a list of new songs (empty: the next line of the new-songs
// file through popNewSongIdList). It shows the save button, the caption and
// heading "更新歌曲列表", and runs only when at least one catalogue song was
// counted. run: how the viewer is run (default exec()), for tests.
void ShowSongList(const TPageSession& session, const std::string& songIds,
                  const std::function<std::string()>& popNewSongIdList, QWidget* parent = nullptr,
                  TViewSongListSettings settings = {}, const std::function<int(TViewSongListForm&)>& run = nullptr);

}  // namespace yoxa
