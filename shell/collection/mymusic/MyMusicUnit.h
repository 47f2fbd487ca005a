#pragma once
// TMyMusicForm ("我的音乐"): the registered user's page of own programs,
// favourite stations and programs, the song collection and the custom song
// lists. The tree on the left chooses what the right side shows: a song grid
// (with the detail panel of an own program), a favourite program with its
// songs, or a favourite station with its eight program slots. The logic is in
// MyMusicLogic.h and FavoriteDetails.h; this class applies it.
#include <QFrame>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "service/Params.h"
#include "shell/collection/mymusic/MyMusicLogic.h"
#include "shell/collection/mymusic/PictureRing.h"
#include "shell/collection/mymusic/ProgramListPanel.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"
#include "shell/songlists/SongListDialogSupport.h"
#include "shell/songlists/SongListRules.h"

class QLabel;
class QMouseEvent;
class QPainter;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QTimer;

namespace yoxa {

class TCustomCommAgent;
class TExecuteComFunction;
class TPaintBox;
class TVirtualTree;
class TSongGrid;
struct TVirtualNode;
struct TCellPaintInfo;

inline namespace mymusic {
// The page's waits and file choices; the client's values as defaults. The
// session (the agents, the user, his folder and stores, the message box)
// comes with the page's services; pictures are fetched through the session's
// agent without a session.
struct TMyMusicSettings {
  int32_t PollIntervalMs = 1000;  // PageJobThread
  int32_t DotIntervalMs = 1000;   // the wait panel's dots
  // The song-list dialogs' file choices (empty: the desktop's dialog); the
  // grid export's save dialog comes from here too.
  TSongListDialogSettings Dialogs;
};

class TMyMusicForm final : public TBasicForm, public IMyMusicPage {
 public:
  TMyMusicForm(IPageHost& host, const TPageServices& services, QWidget* parent, TMyMusicSettings settings = {});
  ~TMyMusicForm() override;

  // ---- Page slots and interface ----
  void LoggedIn() override;
  void LoggedOut() override;
  bool Activate() override;
  void GoToStep(const TStepValues& values, uint8_t mode) override;
  void RefreshMyPrograms() override;
  void ShowSongBlacklist(QWidget* parent) override;

  // ---- Tree and own programs ----
  void BuildTreeRoots();
  void LoadMyPrograms();
  void FinishProgramLoad();
  void FormShow();
  // sender null: a step replayed from the history (no new history item).
  void SongSortTreeChange(QObject* sender, TVirtualNode* node);
  void ShowMyProgramDetail();
  void ProgramEditButtonClick();
  // The node's menu at the point (right button or its drop-down button).
  void ShowTreeMenu(TVirtualNode* node, const QPoint& globalPoint);
  void PlayItemClick();
  void DeleteItemClick();
  void UpdateBreadcrumb();
  TVirtualNode* FindNode(const std::function<bool(const THisInfo&)>& match) const;
  THisInfo* Info(TVirtualNode* node) const;
  // Tells the refusal of the action on the focused record (ListActionRefusal).
  bool RefusesListAction(TListAction action, const THisInfo* info);

  // ---- Favourites ----
  void LoadFavoriteStations();
  void LoadFavoritePrograms();
  void ShowFavoriteProgram(const TParams& params);
  void ShowFavoriteStation(const TParams& params);
  void ClearProgramView();
  void ClearStationView();
  void ClearPictureRing() { PictureRing.ClearPictureRing(); }
  void ProgramImageDblClick(int32_t order);
  void ProgramNameLabelClick(int32_t order);
  void ProgramDJLabelClick(int32_t order);

  // ---- Song grids, lists and the collection ----
  void FillFromIdList(const std::string& songIds);
  // sortColumn >= 0: the collection's rows go in already in the order that
  // sorting the grid by that column gives, so the sort after finds them in place.
  // True when the rows are in that order (the grid need only be marked).
  bool FillFromList(int64_t listId, const std::string& songIds, int sortColumn = -1);
  void FillUpSongGrid(TSongGrid* grid);
  void LoadCustomLists();
  bool BuildGroups(TVirtualNode* node);
  void RemoveFocusedFromList();
  void AddFocusedToCollection();
  void NewGroupMenuItemClick();
  void ReNameGroupMenuItemClick();
  void SongSortTreeNewText(TVirtualNode* node, const std::string& text);
  void DeleteGroupMenuItemClick();
  void PlayGroupMenuItemClick();
  void ExportGridAsSongList(TSongGrid* grid);
  void GetInSongListMenuItemClick();
  void MenuItem5Click();
  TSongGrid* VisibleGrid() const;

  // ---- Controls ----
  TVirtualTree* SongSortTree = nullptr;
  TPaintBox* TreeHeadPaintBox = nullptr;
  QFrame* FramePanel = nullptr;
  QFrame* WaitPanel = nullptr;
  QLabel* MsgLabel = nullptr;
  QLabel* DotLabel = nullptr;
  QTimer* Timer1 = nullptr;
  QStackedWidget* DistributPageControl = nullptr;
  QWidget* SongListTabSheet = nullptr;
  QWidget* ProgramTabSheet = nullptr;
  QWidget* StationTabSheet = nullptr;
  // "歌单": an own program's details over the song grid.
  QFrame* ProgramDetailPanel = nullptr;
  QFrame* SpanPanel = nullptr;
  QLineEdit* edtProgrammerID = nullptr;
  QLineEdit* ProgramNameEdit = nullptr;
  std::array<QLineEdit*, 5> KeywordEdits{};
  QTextEdit* ProgramInfoMemo = nullptr;
  QLabel* LitenTimeLabel = nullptr;
  QLabel* LitenCountLabel = nullptr;
  QLabel* TopLabel = nullptr;
  QLabel* WeekTopLabel = nullptr;
  QLabel* PlaceChgLabel = nullptr;
  QLabel* UpdateTimeLabel = nullptr;
  QPushButton* ProgramEditButton = nullptr;
  TSongGrid* MySongLibGrid = nullptr;
  // "节目": a favourite program.
  QLabel* ProgramPic = nullptr;
  QLabel* ProgramIDLable = nullptr;
  QLabel* ProgramNameLabel = nullptr;
  QLabel* IntroduceLabel = nullptr;
  QLabel* DJIDLabel = nullptr;
  QLabel* DJNameLabel = nullptr;
  QLabel* KindLabel = nullptr;
  QLabel* BeginDateLabel = nullptr;
  TSongGrid* ProgramSongGrid = nullptr;
  // "电台": a favourite station and its slots A to H.
  QLabel* CurStationImage = nullptr;
  QLabel* StationNameLabel = nullptr;
  QLabel* StationIntroduceLabel = nullptr;
  QLabel* StationIDLable = nullptr;
  QLabel* OwnerIDLabel = nullptr;
  QLabel* OwnerNickLabel = nullptr;
  QLabel* StationBeginDateLabel = nullptr;
  QLabel* StationKindLabel = nullptr;
  // Menus of the tree.
  QMenu* SongTreePopupMenu = nullptr;
  QAction* PlayItem = nullptr;
  QAction* EditItem = nullptr;
  QAction* DeleteItem = nullptr;
  QMenu* SongSortPopupMenu = nullptr;
  QAction* NewGroupMenuItem = nullptr;
  QAction* DeleteGroupMenuItem = nullptr;
  QAction* GetInSongListMenuItem = nullptr;
  QAction* GetOutSongListMenuItem = nullptr;
  QAction* ReNameGroupMenuItem = nullptr;
  QAction* PlayGroupMenuItem = nullptr;
  // The mobile services of a song (the grids' column 7).
  QMenu* MobilePopupMenu = nullptr;

  // ---- State ----
  bool LoadingPrograms = false;
  bool ProgramsLoaded = false;
  uint8_t ViewType = 0;
  std::string CurrentListId;
  int32_t DotCount = 0;
  std::unique_ptr<TProgramListPanel> ProgramPanel;
  std::unique_ptr<TExecuteComFunction> PageJobThread;
  TPictureRing PictureRing;

  const TPageServices& Services() const { return Services_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void CreateSongGridMenu();
  void ShowListView(TVirtualNode* node);
  void ShowFavoriteNode(TVirtualNode* node);
  void EditNodeName(TVirtualNode* node);
  std::string ChooseExportFile();
  TSongListDialogSettings DialogSettings();
  QWidget* CreateSongListTab();
  QWidget* CreateProgramTab();
  QWidget* CreateStationTab();
  void CreateMenus();
  void ShowWaitPanel(bool show);
  void DrawTreeNode(QPainter& painter, const TCellPaintInfo& cell);
  void Timer1Timer();
  int Message(const std::string& text, uint32_t flags, const std::string& caption = {});
  TCustomCommAgent* Agent() const;
  std::string DataPath() const;
  const std::string& UserId() const;
  void ApplyProgramDetail(const TProgramDetail& detail);
  void QueueFavoriteFetch(TVirtualNode* node);
  void QueueFavoritePicture(const std::string& nodeId, uint8_t nodeType, const std::string& url, bool station);
  void QueueSlotPicture(const std::string& programId, const std::string& url);
  void ShowSlotPicture(const std::string& programId, const TPictureRef& picture);
  void RefreshNodeName(const std::string& nodeId, const std::string& name);
  TVirtualNode* NodeById(const std::string& id, uint8_t nodeType) const;
  // The ids of the tree's nodes of that kind, for loads that add many at once.
  std::set<std::string> NodeIds(uint8_t nodeType) const;
  TVirtualNode* AddNode(TVirtualNode* parent, THisInfo info);
  void AddListNode(TVirtualNode* branch, const std::string& id, const std::string& name, const std::string& songs);
  bool SaveSongStructInfo();
  void AddSongRow(TSongGrid* grid, const TSongInfo& song);
  void AddCatalogueRow(TSongGrid* grid, const TSongData& song);
  void ClearGrid(TSongGrid* grid);
  void SortGrid(TSongGrid* grid, int column);
  void ShowSongGridMenu(TSongGrid* grid, const QPoint& globalPoint);
  void SongGridClicked(TSongGrid* grid, TVirtualNode* node, int column);
  void WireSongGrid(TSongGrid* grid, TSongGridKind kind);

  TPageServices Services_;
  TMyMusicSettings Settings_;
  // Set first thing in the destructor: jobs of the page's threads that still
  // reach the UI thread then leave the page alone.
  std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
  // The favourite nodes whose picture has been asked for, until the node goes.
  std::set<std::string> PicturesRequested_;
  std::array<QLabel*, 8> SlotImages_{};
  std::array<QLabel*, 8> SlotNames_{};
  std::array<QLabel*, 8> SlotDJs_{};
  QMenu* ProgramSongPopupMenu_ = nullptr;
  TVirtualNode* MenuNode_ = nullptr;
  // The tree's change event is held while the page itself moves the focus.
  bool SuppressTreeChange_ = false;
};

// Registers the page in its slot of the main window.
void RegisterMyMusicPage();

}  // namespace mymusic
}  // namespace yoxa
