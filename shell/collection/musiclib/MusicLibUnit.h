#pragma once
// TMusicLibForm: the music-search page ("音乐搜索", slot 3, guests too). On
// its left the song-list tree (the collection "我的音乐收藏" and the user's
// song lists, each by all songs, singer and album, and the root "-1" that
// opens the search tab); on its right the search tab over the local catalogue
// (song name, singer, album, title length, region, genre, the singer and
// song-name letter indexes, the service's hot songs) and the song-list tab.
// It is the IMusicSearchPage that the main window, the player's host and the
// "fs:"/"gs:" links call.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/stores/Filter.h"
#include "shell/collection/musiclib/MusicLibSearch.h"
#include "shell/collection/musiclib/MusicLibTree.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"
#include "shell/songlists/SongListDialogSupport.h"
#include "shell/songlists/SongListRules.h"

class QScrollBar;

namespace yoxa {

class TSongGrid;
class TVirtualTree;
class TPaintBox;
struct TVirtualNode;
class TspSkinButton;
class TCustomCommAgent;

inline namespace musiclib {
// Puts the page into slot 3.
void RegisterMusicLibPage();

// Collaborators of the page; empty members mean the client's own. The session
// (agent, user, stores, message box) comes with the page's services.
struct TMusicLibSettings {
  // The file dialogs of the page's dialogs.
  TSongListDialogSettings Dialogs;
  // Opens the download and mobile-services pages.
  std::function<bool(std::string_view url)> Opener;
  // The hot songs (request 162); default the session agent's GetHotSongs.
  // Status "000" when fetched.
  std::function<std::string(std::string& status)> FetchHotSongs;
  // How the page's modal dialogs run (default exec()); tests answer them.
  std::function<int(QDialog& dialog)> RunDialog;
};

class TMusicLibForm : public TBasicForm, public IMusicSearchPage {
 public:
  TMusicLibForm(IPageHost& host, const TPageServices& services, QWidget* parent = nullptr,
                TMusicLibSettings settings = {});
  ~TMusicLibForm() override;

  // IMusicSearchPage
  void SearchMusicLibrary(int32_t kind, const std::string& text) override;
  void ShowSongList(const std::string& songIds) override;

  // Page slots.
  void LoggedIn() override;
  void LoggedOut() override;
  bool Activate() override;
  void GoToStep(const TStepValues& values, uint8_t mode) override;

  // ---- The search tab -----------------------------------------------------------
  void AllSongKindComboBoxChange();
  void AllSongSearchButtonClick();
  void AllSongContentComboBoxChange();
  void AP1LabelClick(QLabel* label);
  void AllSingerComboBoxChange();
  void AlbumListTreeChange();
  void Label29Click(QLabel* label);
  void HotSongRadioBoxClick();
  void PageUpMenuItemClick();
  void PageDownMenuItemClick();
  void AllSelectAllMenuItemClick();
  void AddToMyMusicLibMenuItemClick();
  void AddToMySongListMenuItemClick();
  void AllPlaySelectMenuItemClick();
  void AllAddSelectMenuItemClick();
  void ViewAllSongContenttItemClick();
  void MobileMenuItemClick(int32_t searchType);

  // The filter search's page 1 of these conditions.
  void SearchCatalogue(const TFilterArray& filters);
  // Adds the selected catalogue songs of the result grid that the collection
  // lacks; returns how many.
  int AddSelectedToCollection();
  void AddFocusedToCollection();
  void FillResultGrid();
  // The count line and the paging steps after the result grid changed.
  void UpdateResultInfo();
  void OpenDownloadSearch(const std::string& name, const std::string& singer);
  void ShowMobileMenu(const std::string& songId);
  void ShowSearchPage(int32_t page);
  void ShowIndexPage(int32_t page);
  // Prepares the result grid's menu; false when none opens.
  bool PrepareResultMenu();

  // ---- The song-list tree -------------------------------------------------------
  void BuildSongSortTree(const std::string& listId = "");
  void ShowListSongs(const std::string& listId, const std::string& songList);
  void ShowListPadded(const std::string& listId, const std::string& songList);
  void FillListGrid();
  bool ExpandGroupNode();
  void DeleteFocusedSong();
  void UpdateBreadcrumb();
  void UpdateTreeScrollBar();
  // fromTree: the change came from the tree itself (records a history step).
  void SongSortTreeChange(TVirtualNode* node, bool fromTree);
  // A drop of a grid's selected rows on the node; source is the grid.
  void SongSortTreeDragDrop(QWidget* source, TVirtualNode* target);
  bool SongSortTreeDragOver(QWidget* source, TVirtualNode* target) const;
  // Appends the source's selected song rows to the list node's SongList,
  // saves the store; returns how many were new.
  int AppendToSongList(TVirtualNode* listNode, TSongGrid* source);
  // The right-button menu for the node under the mouse (null: none); false
  // when nothing shows.
  void PrepareTreeMenu(TVirtualNode* node);
  void NewGroupMenuItemClick();
  void DeleteGroupMenuItemClick();
  void GetInSongListMenuItemClick();
  void GetOutSongListMenuItemClick();
  void ReNameGroupMenuItemClick();
  void PlayGroupMenuItemClick();
  // The edited text of the focused list node.
  void SongSortTreeNewText(TVirtualNode* node, const std::string& text);
  // The node's text edited in place; the edit ends in SongSortTreeNewText.
  void EditNodeText(TVirtualNode* node);
  QLineEdit* NodeEditor = nullptr;
  void SelectAllMenuItemClick();
  void AddtoSongListMenuItemClick();
  void DelLibSongMenuItemClick();
  void MyPlaySelectMenuItemClick();
  void MyAddSelectMenuItemClick();
  void ViewSongContenttItemClick();
  bool PrepareListMenu();

  // The node with that Id and kind (the first in tree order), null for none.
  TVirtualNode* FindTreeNode(const std::string& id, int32_t kind = kListNode) const;
  TVirtualNode* ListNodeOf(TVirtualNode* node) const;
  static THisInfo* NodeInfo(TVirtualNode* node);
  // Tells the refusal of the action on the focused record (ListActionRefusal).
  bool RefusesListAction(TListAction action, const THisInfo* info);

  // Page state.
  int32_t ResultKind = kResultNothing;
  int32_t PageNo = 1;
  bool HasMorePages = false;
  TFilterArray LastFilter;
  std::string LastSingerText;
  int32_t LastSingerMatch = 0;
  QLabel* SingerIndexLabel = nullptr;
  QLabel* SongIndexLabel = nullptr;
  std::string CurrentListId = "1";

  // Controls.
  TVirtualTree* SongSortTree = nullptr;
  TPaintBox* TreeHeadPaintBox = nullptr;
  QScrollBar* SongSortTreeVScrollBar = nullptr;
  QStackedWidget* PageControl = nullptr;
  QWidget* SearchTabSheet = nullptr;
  QWidget* SongListTabSheet = nullptr;
  QComboBox* AllSongKindComboBox = nullptr;
  QLineEdit* AllSongContentEdit = nullptr;
  TspSkinButton* AllSongSearchButton = nullptr;
  QComboBox* AllSongContentComboBox = nullptr;
  QComboBox* AllSingerComboBox = nullptr;
  std::vector<QLabel*> SingerIndexLabels;
  std::vector<QLabel*> SongIndexLabels;
  QRadioButton* SingerRadioBox = nullptr;
  QRadioButton* SongNameRadioBox = nullptr;
  QRadioButton* FindSongRadioBox = nullptr;
  QRadioButton* HotSongRadioBox = nullptr;
  QLabel* HotSongNoteLabel = nullptr;
  // How many songs the last search found and which thousand is shown, with
  // the two paging steps of the grid's menu beside it.
  QLabel* ResultInfoLabel = nullptr;
  TspSkinButton* PageUpButton = nullptr;
  TspSkinButton* PageDownButton = nullptr;
  QWidget* AlbumPanel = nullptr;
  TVirtualTree* AlbumListTree = nullptr;
  TSongGrid* AllSongLibGrid = nullptr;
  QScrollBar* AllSongLibGridVScrollBar = nullptr;
  TSongGrid* MySongLibGrid = nullptr;
  QScrollBar* MySongLibGridVScrollBar = nullptr;
  QMenu* AllSongPopupMenu = nullptr;
  QMenu* MySongLibGridPopupMenu = nullptr;
  QMenu* SongSortTreePopupMenu = nullptr;
  QMenu* MobilePopupMenu = nullptr;
  // Items by their captions' shortcut letters.
  struct TResultMenuItems {
    QAction *PageUp, *PageDown, *SelectAll, *AddToCollection, *AddToList, *Play, *AddToPlayer, *ViewLyrics;
  } ResultItems{};
  struct TListMenuItems {
    QAction *SelectAll, *AddToList, *Delete, *Play, *AddToPlayer, *ViewLyrics;
  } ListItems{};
  struct TTreeMenuItems {
    QAction *NewList, *DeleteList, *Import, *Export, *Rename, *PlayList;
  } TreeItems{};

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class TTreeDropFilter;
  void BuildSearchTab();
  void BuildListTab();
  void BuildTree();
  void BuildMenus();
  void SetIndexLabelMarked(QLabel* label, bool marked);
  void UnmarkIndexLetters();
  void FillAlbumList(const TFilter& condition, int32_t cap);
  void AddCatalogueRows(const TSongDataArray& songs, TSongGrid* grid);
  void AddTreeList(const THisInfo& list);
  void SaveSongListStore();
  void RemoveIdsFromList(TVirtualNode* listNode, const std::vector<std::string>& ids);
  void DeleteListSongs(bool focusedOnly);
  std::string Nickname() const;
  int Message(const std::string& text, uint32_t flags = kMessageBoxInformation,
              const std::string& caption = std::string());
  int RunDialog(QDialog& dialog);
  void IconClickResult(TVirtualNode* node, int column);
  void IconClickList(TVirtualNode* node, int column);
  TSongGrid* VisibleGrid() const;
  void RecordStep(const THisInfo& info);
  std::vector<THisInfo> PathTo(TVirtualNode* node) const;
  void SelectTreeNodeFromCode(TVirtualNode* node);

  TPageServices Services_;
  TMusicLibSettings Settings_;
  bool Activated_ = false;
  bool TreeChangeFromCode_ = false;
  // A selection the page makes itself: the change runs, no history step.
  bool CodeSelection_ = false;
};

}  // namespace musiclib
}  // namespace yoxa
