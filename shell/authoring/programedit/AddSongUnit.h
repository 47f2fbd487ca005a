#pragma once
// TAddSongForm ("添加歌曲"): the modal song picker of the program editor. The
// editor hands over the program's song list; the user adds and removes songs
// from five sources (the catalogue, his collection, earlier versions of his
// programs' lists, recent songs, his uploads), at most 100, with a
// step-by-step undo; the editor takes back the last version. The history and
// recent-songs tabs are in AddSongHistory.cpp, the catalogue and collection
// tabs in AddSongCatalogue.cpp. It works in the editor's session: its agent,
// the user's stores and his message box.
#include <QDialog>

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "service/stores/Filter.h"
#include "shell/authoring/programedit/AddSongRules.h"
#include "shell/controls/SkinForm.h"
#include "shell/pages/PageServices.h"
#include "shell/songlists/CatalogueSearch.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QRadioButton;
class QTabWidget;

namespace yoxa {

class TCustomCommAgent;
class TSongDataBaseManager;
class TVirtualTree;
struct TVirtualNode;
struct TCellPaintInfo;
class TspSkinButton;

inline constexpr int kPickerAllSongsTab = 0;
inline constexpr int kPickerCollectionTab = 1;
inline constexpr int kPickerHistoryTab = 2;
inline constexpr int kPickerRecentTab = 3;
inline constexpr int kPickerUploadsTab = 4;

// A node of the history tree: a program (level 1) or one version of its list (level 2).
struct THistoryNode {
  int Level = 1;
  std::string ProgramId;
  std::string ProgramName;
  std::string Stamp;
  std::string SongIds;      // empty until known
  std::string DownloadUrl;  // empty for a local-only version
  std::string LocalPath;
};

// A program of the history with its versions, newest entry first.
struct THistoryProgram {
  THistoryNode Program;
  std::vector<THistoryNode> Versions;
};

// A node of the uploads tree: the root, its three headings, a singer or an album.
struct TUploadTreeNode {
  int Kind = 0;  // 0 root, 1 all songs, 2 by singer, 3 by album, 4 a singer, 5 an album
  std::string Text;
};

// A node of the collection tab's song-list tree: a list (level 1), one of
// its headings "所有歌曲", "按歌手", "按专辑" (2) or a singer or album under
// a heading (3); each knows its list's id and song ids.
struct TPickerListNode {
  std::string ListId;
  std::string Text;
  std::string SongIds;
  int Level = 1;
};

class TAddSongForm : public QDialog, public TMessageTarget {
 public:
  explicit TAddSongForm(const TPageServices& services, QWidget* parent = nullptr);
  ~TAddSongForm() override;

  // Set by the editor before PrepareTabs.
  int32_t StartTab = 0;
  void SetProgramList(const std::string& firstVersion, int32_t songCount);
  const std::vector<std::string>& ListVersions() const { return List_->Versions(); }
  int32_t SongCount() const { return List_->SongCount(); }
  const TProgramSongList& ProgramList() const { return *List_; }

  void PrepareTabs();
  TVirtualTree* ActiveGrid() const;
  TVirtualTree* GridOfTab(int tab) const;

  // The list operations.
  void AddorDelClick();
  void AddtoListButtonClick();
  void DelFromListButtonClick();
  void spSkinSpeedButton1Click();  // add all
  void spSkinSpeedButton2Click();  // remove all
  void BackButtonClick();
  void OkButtonClick();
  void ViewSonglistButtonClick();
  void SelectAllMenuItemClick();
  void AddToMyMusicLibItemClick();
  void RebuildGridMenu(TVirtualTree* grid);

  // The uploads tab.
  void ShowUploadTree();
  void ShowUploadSongs();

  // The history and recent-songs tabs (AddSongHistory.cpp).
  void LoadHistorySongLists();
  int AddHistoryEntry(const std::string& programId, const std::string& programName, const std::string& localPath,
                      const std::string& downloadUrl, const std::string& stamp);
  std::string GetHistorySongList(const std::string& downloadUrl, const std::string& localPath);
  void DownloadMissingSongLists();
  void BuildRecentSongs();
  void HisTreeChange();
  void MainSongPageControlChange(int tab);
  bool HistoryLoaded() const { return !HistoryNotLoaded_; }
  std::array<int, 2> WaitingCounts() const { return {WaitingHistory_, WaitingRecent_}; }

  // The catalogue and collection tabs (AddSongCatalogue.cpp).
  void AP4LabelClick(QLabel* label);
  void AllSingerComboBoxChange();
  void Label25Click(QLabel* label);
  void AllSongKindComboBoxChange();
  void AllSongSearchButtonClick();
  void HotSongRadioBoxClick();
  void AlbumListTreeChange();
  void PageUpMenuItemClick();
  void PageDownMenuItemClick();
  void ShowQueryResult(const TFilterArray& filters);
  void ShowQueryPage(int32_t page);
  void ShowSongNameLetterPage(int32_t page);
  void Label55Click(QLabel* label);
  void MySingerComboBoxChange();
  void Label82Click(QLabel* label);
  void MySongKindComboBoxChange();
  void MySongSearchButtonClick();
  void BuildSongListTree(const std::string& listId);
  void SongSortTreeChange();
  void SongSortTreeDblClick();
  // Fills tab 1's grid with a list's songs ("1": the whole collection),
  // sorted by a column when one is given, else in list order.
  void ShowCollectionList(const std::string& listId, const std::string& songIds, int sortColumn = 0);
  // Tab 0's grid: what it shows (kResultFilter ... kResultAlbum), its page
  // and whether more results exist than it shows.
  int32_t CatalogueMode() const { return Mode_; }
  int32_t CataloguePage() const { return PageNo_; }
  bool CatalogueHasMore() const { return HasMore_; }
  // The index letters' labels of a row (in IndexLetterCaptions order) and the
  // current letter of each row (null: none).
  struct TLetterRows {
    std::vector<QLabel*> Singers;
    std::vector<QLabel*> SongNames;
    QLabel* SingerLetter = nullptr;
    QLabel* SongNameLetter = nullptr;
    QLabel* LastSingerLetter = nullptr;  // made current again by the singer list
  };
  const TLetterRows& AllLetters() const { return AllLetters_; }
  const TLetterRows& MyLetters() const { return MyLetters_; }

  // Fills a grid with song rows and filler rows (the rows' order kept).
  void FillSongGrid(TVirtualTree* grid, std::vector<TSongInfo> songs);
  // The grid's song rows, filler rows left out.
  std::vector<TSongInfo> SongsOf(TVirtualTree* grid) const;
  // Sorts the song rows by a column; filler rows stay at the bottom.
  void SortSongGrid(TVirtualTree* grid, int column, bool ascending);
  // Fills a grid with the songs sorted by a column, as SortSongGrid leaves it.
  void FillSortedSongGrid(TVirtualTree* grid, std::vector<TSongInfo> songs, int column, bool ascending);
  // The song ids of the grid's rows (selected only when asked), in grid order.
  std::vector<std::string> GridSongIds(TVirtualTree* grid, bool selectedOnly) const;
  // A row for an id: a catalogue song, or a copy of the upload page's row.
  std::optional<TSongInfo> SongForId(const std::string& id) const;

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  HWND Handle() const { return Window_.Handle(); }

  TspDynamicSkinForm* spDynamicSkinForm1 = nullptr;
  QTabWidget* MainSongPageControl = nullptr;
  TVirtualTree* AllSongLibGrid = nullptr;
  TVirtualTree* MySongLibGrid = nullptr;
  TVirtualTree* HisSongTree = nullptr;
  TVirtualTree* RecentSongTree = nullptr;
  TVirtualTree* UpLoadSongTree = nullptr;
  TVirtualTree* SongSortTree = nullptr;
  TVirtualTree* HisTree = nullptr;
  TVirtualTree* UpLoadTree = nullptr;
  QRadioButton* SingerRadioBox = nullptr;
  QRadioButton* SongNameRadioBox = nullptr;
  QRadioButton* FindSongRadioBox = nullptr;
  QComboBox* AllSingerComboBox = nullptr;
  QComboBox* AllSongKindComboBox = nullptr;
  QLineEdit* AllSongContentEdit = nullptr;
  TspSkinButton* AllSongSearchButton = nullptr;
  QComboBox* AllSongContentComboBox = nullptr;
  QRadioButton* HotSongRadioBox = nullptr;
  QLabel* SearchHintLabel = nullptr;
  QWidget* AlbumPanel = nullptr;
  TVirtualTree* AlbumListTree = nullptr;
  QRadioButton* MySingerRadioBox = nullptr;
  QRadioButton* MySongNameRadioBox = nullptr;
  QRadioButton* MyFindSongRadioBox = nullptr;
  QComboBox* MySingerComboBox = nullptr;
  QComboBox* MySongKindComboBox = nullptr;
  QLineEdit* MySongContentEdit = nullptr;
  TspSkinButton* MySongSearchButton = nullptr;
  QComboBox* MySongContentComboBox = nullptr;
  TspSkinButton* AddtoListButton = nullptr;
  TspSkinButton* DelFromListButton = nullptr;
  TspSkinButton* spSkinSpeedButton1 = nullptr;
  TspSkinButton* spSkinSpeedButton2 = nullptr;
  TspSkinButton* BackButton = nullptr;
  TspSkinButton* OkButton = nullptr;
  TspSkinButton* ViewSonglistButton = nullptr;
  QMenu* ProgramSongPopupMenu = nullptr;
  struct TMenuActions {
    QAction* Play = nullptr;
    QAction* AddToPlayer = nullptr;
    QAction* Lyrics = nullptr;
    QAction* AddToCollection = nullptr;
    QAction* AddToList = nullptr;
    QAction* RemoveFromList = nullptr;
    QAction* SelectAll = nullptr;
    QAction* PageUp = nullptr;
    QAction* PageDown = nullptr;
  } MenuItems;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // FillSongGrid and FillSortedSongGrid over row records (each a TSongInfo),
  // which go into the grid as they are.
  void FillSongRecords(TVirtualTree* grid, std::vector<std::any> records);
  void FillSortedSongRecords(TVirtualTree* grid, std::vector<std::any> records, int column, bool ascending);
  // After a resize: filler rows added or dropped below the songs, the songs,
  // their order and the selection as they were.
  void FitFillerRows(TVirtualTree* grid);
  // The skin's bar after the rows changed; disabled while the songs fit.
  void FitSkinScrollBar(TVirtualTree* grid, bool songsFit);
  TVirtualTree* NewSongGrid(QWidget* parent, int nameWidth, int singerWidth, int albumWidth);
  TVirtualTree* NewSideTree(QWidget* parent, const char* header);
  void BuildTabs();
  void DrawSongCell(TVirtualTree* grid, QPainter& painter, const TCellPaintInfo& cell);
  bool GridMouse(TVirtualTree* grid, QEvent* event);
  void GridIconClick(TVirtualTree* grid, int column);
  void Tell(const std::string& message);
  int Ask(const std::string& text, uint32_t flags);
  // The session's agent; throws EYoxaError when the session has none.
  TCustomCommAgent& Agent() const;
  // The session's stores as they are now (null when absent).
  std::shared_ptr<TSongDataBaseManager> Catalogue() const;
  std::shared_ptr<TSongDataBaseManager> Collection() const;
  void RepaintGrids();
  // The catalogue and collection tabs' controls (AddSongCatalogue.cpp). The
  // search controls of each tab, so both tabs' handlers share one body.
  struct TSearchArea {
    QWidget* Tab = nullptr;
    QRadioButton* SingerBox = nullptr;
    QRadioButton* SongNameBox = nullptr;
    QRadioButton* FindBox = nullptr;
    QComboBox* SingerList = nullptr;
    QComboBox* Kind = nullptr;
    QLineEdit* Text = nullptr;
    TspSkinButton* Button = nullptr;
    QComboBox* Choice = nullptr;
    TLetterRows* Letters = nullptr;
  };
  void BuildSearchArea(QWidget* tab, TSearchArea& area, const std::function<void(QLabel*)>& singerLetterClick,
                       const std::function<void(QLabel*)>& songLetterClick, const std::function<void()>& kindChange,
                       const std::function<void()>& search, const std::function<void()>& singerChosen);
  // Gives one tab's search controls the form's names for them.
  static void NameSearchControls(const TSearchArea& area, QRadioButton*& singerBox, QRadioButton*& songNameBox,
                                 QRadioButton*& findBox, QComboBox*& singerList, QComboBox*& kind, QLineEdit*& text,
                                 TspSkinButton*& button, QComboBox*& choice);
  void KindChanged(TSearchArea& area);
  // The value of a search, after the checks and the mode markers; nothing
  // when no search runs.
  std::optional<std::string> SearchValue(TSearchArea& area);
  // Makes the label the current singer letter; false when it was already.
  bool ChooseSingerLetter(TSearchArea& area, QLabel* label);
  void FillSingerList(TSearchArea& area, const std::vector<std::string>& names);
  void MakeSongNameLetterCurrent(TLetterRows& rows, QLabel* label);
  void ResetSongNameLetter(TLetterRows& rows);
  void ResetSingerLetter(TLetterRows& rows);
  void BuildCatalogueTab(QWidget* tab, int gridHeight);
  void BuildCollectionTab(QWidget* tab, int gridHeight);
  void SetAlbumPanelVisible(bool visible);
  void FillAlbumList(const TFilter& condition, int32_t cap);
  void ResetLetters(TLetterRows& rows);
  void ShowCollectionQuery(const TFilter& condition, int sortColumn);
  void BuildValueNodes(TVirtualNode* heading);
  int32_t Mode_ = kResultNothing;
  int32_t PageNo_ = 1;
  bool HasMore_ = false;
  TFilterArray LastFilter_;
  std::string LastSingerText_;
  uint8_t LastSingerMatch_ = 0;
  TLetterRows AllLetters_;
  TLetterRows MyLetters_;
  TSearchArea AllArea_;
  TSearchArea MyArea_;
  // The tree's change does not run while the tree is being built.
  bool BuildingListTree_ = false;

  TPageServices Services_;
  std::unique_ptr<TProgramSongList> List_;
  TFormWindow Window_;
  bool Shown_ = false;
  bool HistoryNotLoaded_ = true;
  int WaitingHistory_ = 0;
  int WaitingRecent_ = 0;
  QPoint MouseDownPoint_;
  bool MousePressed_ = false;
  std::vector<TSongInfo> UploadRows_;
  // The history as it is gathered, before HisTree shows it.
  std::vector<THistoryProgram> History_;
  void ShowHistoryTree();
  std::array<bool, 10> SortAscending_{};
};

}  // namespace yoxa
