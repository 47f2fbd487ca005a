/*
 * Builds the song picker dialog, fills its grids and turns clicks, buttons and menu items into
 * operations on the program's song list. The constructor only creates the widgets; SetProgramList
 * and StartTab come next, then PrepareTabs fills the tabs, and RunAddSongForm shows that order.
 * The grids share one list in List_, one context menu and one set of sort directions. Song rows
 * come first in a grid and blank filler rows pad it to its height, so many loops stop at the first
 * filler. Clicks arrive through eventFilter, pass GridMouse and GridIconClick, and end in List_
 * followed by a repaint.
 */
#include "shell/authoring/programedit/AddSongUnit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <algorithm>
#include <set>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/SongListRules.h"
#include "shell/songlists/ViewSongListFrm.h"

namespace yoxa {
namespace {

// The argument type picks the encoding: literals are read as UTF-8, std::string as GBK. Passing
// c_str() of a GBK string would choose the wrong overload.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& gbk) { return GbkToQString(gbk); }

constexpr int kDialogWidth = 720;
constexpr int kDialogHeight = 500;
constexpr uint32_t kWarningBox = 48;

TspSkinButton* Button(QWidget* parent, const char* caption, const char* hint, int x, int y, int width = 76) {
  auto* button = new TspSkinButton(parent);
  button->setText(Q(caption));
  if (hint != nullptr) button->setToolTip(Q(hint));
  button->setGeometry(x, y, width, 24);
  return button;
}

// A node without a song record, or whose record IsSongRow refuses, counts as filler.
bool IsSongNode(TVirtualNode* node) {
  const auto* song = GetNodeData<TSongInfo>(node);
  return song != nullptr && IsSongRow(*song);
}

// A song grid's rows, which are all top-level: walked by position, since the
// tree's GetNext looks each node up among its siblings again (a walk of a
// 100,000-song collection would take seconds).
const std::vector<std::unique_ptr<TVirtualNode>>& RowsOf(const TVirtualTree* grid) {
  return grid->Model()->Root()->Children;
}

// Whether the row at that position is selected, for the same reason.
bool RowSelected(const TVirtualTree* grid, std::size_t row) {
  return grid->selectionModel()->isRowSelected(static_cast<int>(row), QModelIndex());
}

}  // namespace

// Starts with an empty list so that List_ is never null: cells may be painted, and ask List_->Has,
// before SetProgramList is called.
TAddSongForm::TAddSongForm(const TPageServices& services, QWidget* parent)
    : QDialog(parent),
      Services_(services),
      List_(std::make_unique<TProgramSongList>(std::string(), 0)),
      Window_(this, "TAddSongForm") {
  setWindowTitle(Q("添加歌曲"));
  // Window modality blocks the parent's window, so it is set only when there is a parent.
  if (parent != nullptr) setWindowModality(Qt::WindowModal);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetClientSize(kDialogWidth, kDialogHeight);
  BuildTabs();
}

TAddSongForm::~TAddSongForm() = default;

// Replaces the whole object, so the versions kept so far are gone and Undo can go back no further
// than firstVersion.
void TAddSongForm::SetProgramList(const std::string& firstVersion, int32_t songCount) {
  List_ = std::make_unique<TProgramSongList>(firstVersion, songCount);
}

// Throws instead of returning a null agent, so callers can use the reference without a check of
// their own.
TCustomCommAgent& TAddSongForm::Agent() const {
  if (Services_.Session.Agent == nullptr) throw EYoxaError("the song picker's session has no request agent");
  return *Services_.Session.Agent;
}

std::shared_ptr<TSongDataBaseManager> TAddSongForm::Catalogue() const { return SessionCatalogue(Services_.Session); }

std::shared_ptr<TSongDataBaseManager> TAddSongForm::Collection() const { return SessionCollection(Services_.Session); }

int TAddSongForm::Ask(const std::string& text, uint32_t flags) {
  return ShowPageMessageBox(Services_.Session, text, Utf8ToGbk("系统提示信息"), flags, this);
}

// An empty message is how TProgramSongList says that there is nothing to report, so no box opens
// for it.
void TAddSongForm::Tell(const std::string& message) {
  if (!message.empty()) Ask(message, kWarningBox);
}

// Makes a grid of ten columns: 0 is the in-list mark, 1 to 4 are name, singer, album and time, 5
// to 9 are icons. DrawSongCell, GridIconClick and GridMouse use the same numbers, so a moved
// column has to be changed in all of them.
TVirtualTree* TAddSongForm::NewSongGrid(QWidget* parent, int nameWidth, int singerWidth, int albumWidth) {
  auto* grid = new TVirtualTree(parent);
  grid->SetDefaultNodeHeight(kSongRowHeight);
  grid->SetMultiSelect(true);
  grid->SetSelectionColour(QColor(120, 120, 120));
  grid->Model()->SetColumnCount(10);
  const int widths[] = {50, nameWidth, singerWidth, albumWidth, 40, 76, 18, 18, 18, 18};
  const char* headers[] = {"", "歌曲名称", "歌手名称", "专辑", "时间", "", "", "", "", ""};
  for (int column = 0; column < 10; ++column) {
    grid->Model()->SetHeaderText(column, Q(headers[column]));
    grid->header()->resizeSection(column, widths[column]);
  }
  grid->header()->setStretchLastSection(false);
  grid->header()->setSectionsClickable(true);
  if (GrayLineBitmap) grid->Header()->SetPicture(GrayLineBitmap->Image);
  // Only name, singer and album can be resized by the user; the mark, time and icon columns keep
  // their widths.
  for (int column = 0; column < 10; ++column) {
    grid->header()->setSectionResizeMode(column,
                                         column >= 1 && column <= 3 ? QHeaderView::Interactive : QHeaderView::Fixed);
  }
  // The callback matches the filler rows to the grid's new height.
  AttachColumnAutoFit(grid, [this, grid] { FitFillerRows(grid); });
  grid->OnDrawCell = [this, grid](QPainter& painter, const TCellPaintInfo& cell) { DrawSongCell(grid, painter, cell); };
  // The filter goes on the viewport because a scroll area gets its mouse events there; eventFilter
  // compares against the same viewport.
  grid->viewport()->installEventFilter(this);
  // Without tracking, Qt sends moves only while a button is held, and GridMouse could not show the
  // hand cursor on hover.
  grid->viewport()->setMouseTracking(true);
  // The skin's bar, shown only while the rows are taller than the grid.
  AttachSkinScrollBar(grid, TSkinBarRule{.ByShownRows = false, .HideWhenUnneeded = true});
  AttachGridHint(grid, [grid](const QPoint& at) -> THintBox {
    if (!IsSongNode(grid->GetNodeAt(at))) return {};
    // Column 0 is the picker's own; the kit's columns stand one to the right.
    const TSongGridHint hint = StandardSongGridHint(grid->header()->logicalIndexAt(at) - PickerColumn(0));
    return GbkHintBox(hint.Text, hint.Width, hint.Height);
  });
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(grid->header(), &QHeaderView::sectionClicked, this, [this, grid](int column) {
    GuardEvent([&] {
      // Only the text columns sort. FillSortedSongRecords passes column - 1 to the sorter, so 0
      // must not get through.
      if (column < 1 || column > 4) return;
      // The directions are kept per column and not per grid, so this flips the direction last used
      // for the column in whichever grid was sorted.
      SortAscending_[column] = !SortAscending_[column];
      SortSongGrid(grid, column, SortAscending_[column]);
    });
  });
  QObject::connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
    GuardEvent([&] {
      // Songs stand before fillers, so a filler in the first row means the grid has no songs and
      // no menu is opened.
      if (!IsSongNode(grid->GetFirst())) return;
      RebuildGridMenu(grid);
      ProgramSongPopupMenu->popup(grid->viewport()->mapToGlobal(at));
    });
  });
  return grid;
}

TVirtualTree* TAddSongForm::NewSideTree(QWidget* parent, const char* header) {
  auto* tree = new TVirtualTree(parent);
  tree->Model()->SetColumnCount(1);
  tree->Model()->SetHeaderText(0, Q(header));
  tree->SetDefaultNodeHeight(kSongRowHeight);
  tree->SetSelectionColour(QColor(120, 120, 120));
  // The skin's bar, enabled while the expanded rows are taller than the tree.
  AttachSkinScrollBar(tree, TSkinBarRule{.ByShownRows = true});
  return tree;
}

// Creates the tabs, grids, buttons and menu without loading history, uploads or the collection;
// PrepareTabs does that. The tabs have to be added in this order, because GridOfTab and StartTab
// address them by index.
void TAddSongForm::BuildTabs() {
  QWidget* client = spDynamicSkinForm1->ClientArea();
  MainSongPageControl = new QTabWidget(client);
  MainSongPageControl->setGeometry(6, 6, kDialogWidth - 12, kDialogHeight - 80);
  // 500 - 80 - 30 - 8 = 382 pixels, shared by the grids and the trees beside them.
  const int gridHeight = kDialogHeight - 80 - 30 - 8;

  // Tab 0: the catalogue; tab 1: the collection (AddSongCatalogue.cpp).
  auto* allTab = new QWidget;
  BuildCatalogueTab(allTab, gridHeight);
  MainSongPageControl->addTab(allTab, Q("从所有歌曲"));
  auto* myTab = new QWidget;
  BuildCollectionTab(myTab, gridHeight);
  MainSongPageControl->addTab(myTab, Q("从音乐收藏"));

  // Tab 2: earlier versions of the programs' lists.
  auto* hisTab = new QWidget;
  HisTree = NewSideTree(hisTab, "历史节目歌单");
  HisTree->setGeometry(6, 6, 200, gridHeight);
  HisTree->OnFocusChanged = [this](TVirtualNode*) { GuardEvent([this] { HisTreeChange(); }); };
  HisSongTree = NewSongGrid(hisTab, 80, 85, 80);
  // The tree ends at 6 + 200 and a gap of 6 puts the grid at 212. Its width of 720 - 24 - 206 =
  // 490 ends it at 702, the same right edge as the recent and upload grids.
  HisSongTree->setGeometry(212, 6, kDialogWidth - 24 - 206, gridHeight);
  MainSongPageControl->addTab(hisTab, Q("从历史歌单"));

  // Tab 3: recent songs.
  auto* recentTab = new QWidget;
  RecentSongTree = NewSongGrid(recentTab, 140, 138, 140);
  RecentSongTree->setGeometry(6, 6, kDialogWidth - 24, gridHeight);
  MainSongPageControl->addTab(recentTab, Q("从最近歌曲"));
  MainSongPageControl->setTabToolTip(kPickerRecentTab, Q("最近使用过的100首歌曲"));

  // Tab 4: uploads.
  auto* uploadTab = new QWidget;
  UpLoadTree = NewSideTree(uploadTab, "上传歌曲");
  UpLoadTree->setGeometry(6, 6, 160, gridHeight);
  UpLoadTree->OnFocusChanged = [this](TVirtualNode*) { GuardEvent([this] { ShowUploadSongs(); }); };
  UpLoadSongTree = NewSongGrid(uploadTab, 90, 95, 90);
  UpLoadSongTree->setGeometry(172, 6, kDialogWidth - 24 - 166, gridHeight);
  MainSongPageControl->addTab(uploadTab, Q("从上传歌曲"));
  // Connected after the last addTab, because adding the first tab already changes the current
  // index and would call the handler on a half-built form.
  QObject::connect(MainSongPageControl, &QTabWidget::currentChanged, this,
                   [this](int tab) { GuardEvent([this, tab] { MainSongPageControlChange(tab); }); });

  auto* hint = new QLabel(Q("提示：单击歌曲第一列可以把歌曲加入节目歌单或者从节目歌单中删除"), client);
  hint->setGeometry(8, kDialogHeight - 70, 500, 20);
  const int y = kDialogHeight - 40;
  AddtoListButton = Button(client, "加入歌单", nullptr, 8, y);
  DelFromListButton = Button(client, "从歌单删除", nullptr, 88, y, 86);
  spSkinSpeedButton1 = Button(client, "全部加入", "把上面列表中所有歌曲加入到节目中", 178, y);
  spSkinSpeedButton2 = Button(client, "全部移出", "把上面列表中所有歌曲全部从节目中移出", 258, y);
  BackButton = Button(client, "恢复", nullptr, 338, y);
  ViewSonglistButton = Button(client, "查看歌单", "查看目前节目中所有歌曲", 418, y);
  OkButton = Button(client, "关闭", "关闭这个界面", kDialogWidth - 84, y);
  QObject::connect(AddtoListButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { AddtoListButtonClick(); }); });
  QObject::connect(DelFromListButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { DelFromListButtonClick(); }); });
  QObject::connect(spSkinSpeedButton1, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { spSkinSpeedButton1Click(); }); });
  QObject::connect(spSkinSpeedButton2, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { spSkinSpeedButton2Click(); }); });
  QObject::connect(BackButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { BackButtonClick(); }); });
  QObject::connect(ViewSonglistButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ViewSonglistButtonClick(); }); });
  QObject::connect(OkButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { OkButtonClick(); }); });

  // One menu serves all the grids. Its actions look up ActiveGrid() when they are triggered, and
  // RebuildGridMenu decides before each popup which of them are visible.
  ProgramSongPopupMenu = new QMenu(this);
  // Returns the action so that MenuItems can keep it for RebuildGridMenu; the menu itself owns it.
  const auto action = [this](const char* caption, std::function<void()> body) {
    QAction* item = ProgramSongPopupMenu->addAction(Q(caption));
    QObject::connect(item, &QAction::triggered, this, [body] { GuardEvent(body); });
    return item;
  };
  // Play passes 2 and the next item 0, the same values GridIconClick passes for columns 5 and 6.
  // Keep the menu and the icons in step.
  MenuItems.Play = action("播放(&P)", [this] { PlaySelectedSongs(Services_.Player, ActiveGrid(), 2); });
  MenuItems.AddToPlayer = action("加入播放器(&L)", [this] { PlaySelectedSongs(Services_.Player, ActiveGrid(), 0); });
  MenuItems.Lyrics = action("查看歌词(&C)", [this] { OpenSongContentPage(ActiveGrid(), Services_.Session.Agent); });
  MenuItems.AddToCollection = action("加入到我的音乐收藏(&M)", [this] { AddToMyMusicLibItemClick(); });
  MenuItems.AddToList = action("加入节目歌单(&A)", [this] { AddtoListButtonClick(); });
  MenuItems.RemoveFromList = action("从节目歌单删除(&D)", [this] { DelFromListButtonClick(); });
  MenuItems.SelectAll = action("全选(&Q)", [this] { SelectAllMenuItemClick(); });
  MenuItems.PageUp = action("前一千首(&B)", [this] { PageUpMenuItemClick(); });
  MenuItems.PageDown = action("后一千首(&N)", [this] { PageDownMenuItemClick(); });
}

// Returns null for a grid that BuildTabs has not made yet, which eventFilter and RepaintGrids
// check for. An index that is not listed falls through to the recent songs.
TVirtualTree* TAddSongForm::GridOfTab(int tab) const {
  switch (tab) {
    case kPickerAllSongsTab:
      return AllSongLibGrid;
    case kPickerCollectionTab:
      return MySongLibGrid;
    case kPickerHistoryTab:
      return HisSongTree;
    case kPickerUploadsTab:
      return UpLoadSongTree;
    default:
      return RecentSongTree;
  }
}

TVirtualTree* TAddSongForm::ActiveGrid() const { return GridOfTab(MainSongPageControl->currentIndex()); }

// Call it once StartTab is set and before the dialog is shown, since it picks the first tab and
// decides whether the history is loaded now.
void TAddSongForm::PrepareTabs() {
  SetAlbumPanelVisible(false);
  SortSongGrid(AllSongLibGrid, PickerColumn(kSongNameColumn), true);
  // The whole collection, and its tree with the collection chosen.
  ShowCollectionList(std::string(kCollectionListId), std::string(), PickerColumn(kSongNameColumn));
  BuildSongListTree(std::string(kCollectionListId));
  ShowUploadTree();
  {
    // With the signal blocked, MainSongPageControlChange does not run for the first tab. The
    // history loading below therefore has to be started by hand.
    const QSignalBlocker block(MainSongPageControl);
    // An index out of range is pulled to the nearest tab, so 7 opens tab 4 and -1 opens tab 0.
    MainSongPageControl->setCurrentIndex(std::clamp(StartTab, 0, 4));
  }
  if (StartTab == kPickerHistoryTab || StartTab == kPickerRecentTab) {
    // Cleared before the attempt, so the flag stays cleared even when loading throws.
    HistoryNotLoaded_ = false;
    try {
      LoadHistorySongLists();
    } catch (const std::exception& error) {
      // A failed history load is only logged; the picker still opens with its other tabs usable.
      std::fprintf(stderr, "song picker history: %s\n", error.what());
    }
  }
}

void TAddSongForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The player stays usable beside the modal picker.
  if (QWidget* player = Services_.Player ? Services_.Player->PlayerWindow() : nullptr) player->setEnabled(true);
  Shown_ = true;
}

// ---- Rows ------------------------------------------------------------------------------

std::optional<TSongInfo> TAddSongForm::SongForId(const std::string& id) const {
  // The kind of the id decides where the song is looked up. Nothing is returned for an invalid id
  // or a song that is not found, so callers must test the result.
  switch (ClassifySongId(id)) {
    case TSongIdKind::Upload:
      // Searches all upload rows, including those ShowUploadSongs hides because UploadFlag is not
      // set.
      for (const TSongInfo& song : UploadRows_) {
        if (song.Id == id) return song;
      }
      return std::nullopt;
    case TSongIdKind::Catalogue: {
      const auto catalogue = Catalogue();
      TSongData data;
      // std::stoi throws on text that is not a number, so this relies on ClassifySongId having
      // sorted out other ids. A negative result means the song was not found.
      if (!catalogue || catalogue->GetSong(std::stoi(id), data, true) < 0) return std::nullopt;
      return SongInfoFromSongData(data);
    }
    case TSongIdKind::Invalid:
      break;
  }
  return std::nullopt;
}

// Takes the songs by value and moves them into the records, so a caller that is done with its
// vector can move it in and avoid copying.
void TAddSongForm::FillSongGrid(TVirtualTree* grid, std::vector<TSongInfo> songs) {
  std::vector<std::any> records;
  records.reserve(songs.size());
  for (TSongInfo& song : songs) records.emplace_back(std::move(song));
  FillSongRecords(grid, std::move(records));
}

// Replaces all rows and pads with blank songs up to the visible height: 4 songs in a grid of 15
// rows get 11 fillers, 40 songs get none. Clearing also drops the old nodes, so node pointers
// taken earlier must not be used afterwards.
void TAddSongForm::FillSongRecords(TVirtualTree* grid, std::vector<std::any> records) {
  grid->Clear();
  const int visible = VisibleSongRows(grid->ClientHeight());
  // Has to be worked out before the padding, after which there are always at least as many records
  // as visible rows.
  const bool songsFit = static_cast<int>(records.size()) <= visible;
  while (static_cast<int>(records.size()) < visible) records.emplace_back(TSongInfo());
  // A null parent makes the rows top-level, which RowsOf depends on.
  grid->Model()->AddChildren(nullptr, std::move(records));
  FitSkinScrollBar(grid, songsFit);
}

void TAddSongForm::FitSkinScrollBar(TVirtualTree* grid, bool songsFit) {
  // The reset comes first, so that the disabling below has the last word on the bar.
  ResetSkinScrollBar(grid);
  // The bar shows only when the songs fill the grid, not for filler rows
  // counted while the grid was still being laid out.
  if (QScrollBar* bar = SkinScrollBarOf(grid); bar != nullptr && songsFit) bar->setEnabled(false);
}

// Adjusts only the fillers at the end, so that a resize leaves the song rows in place. With 4
// songs and 11 fillers, room for 20 rows adds 5 fillers and room for 10 removes 5. With 30 songs
// the count never drops below 30.
void TAddSongForm::FitFillerRows(TVirtualTree* grid) {
  const auto& rows = RowsOf(grid);
  // Counts back from the end, leaving songs as the position just after the last song row.
  std::size_t songs = rows.size();
  while (songs > 0 && !IsSongNode(rows[songs - 1].get())) --songs;
  for (std::size_t row = 0; row < songs; ++row) {
    // SongsOf returns copies, so clearing the grid inside FillSongGrid does not touch them. The
    // function returns at once because the rows it was walking have been replaced.
    if (!IsSongNode(rows[row].get())) {
      // A filler among the songs: the grid is made again, songs first.
      FillSongGrid(grid, SongsOf(grid));
      return;
    }
  }
  // The grid's resize is seen before the grid lays out its viewport, whose
  // height is then still the old one: the rows are counted for the height
  // the viewport is about to get.
  const int visible = VisibleSongRows(grid->maximumViewportSize().height());
  // A negative row count is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number and add rows without end.
  const std::size_t wanted = std::max(songs, static_cast<std::size_t>(std::max(0, visible)));
  while (rows.size() > wanted) grid->DeleteNode(rows.back().get());
  if (rows.size() < wanted)
    grid->Model()->AddChildren(nullptr, std::vector<std::any>(wanted - rows.size(), TSongInfo()));
  FitSkinScrollBar(grid, static_cast<int>(songs) <= visible);
}

// Returns copies without the fillers, so the result can be used to refill the same grid.
std::vector<TSongInfo> TAddSongForm::SongsOf(TVirtualTree* grid) const {
  std::vector<TSongInfo> songs;
  for (const auto& row : RowsOf(grid)) {
    if (IsSongNode(row.get())) songs.push_back(*GetNodeData<TSongInfo>(row.get()));
  }
  return songs;
}

void TAddSongForm::SortSongGrid(TVirtualTree* grid, int column, bool ascending) {
  // The rows are made again right after, so their records move out.
  std::vector<std::any> records;
  // Fillers are left behind here; FillSongRecords adds as many as the grid needs.
  for (const auto& row : RowsOf(grid)) {
    if (IsSongNode(row.get())) records.push_back(std::move(row->Data));
  }
  FillSortedSongRecords(grid, std::move(records), column, ascending);
}

// For songs that are not in the grid yet: they are sorted before any row is made, so the rows are
// built only once.
void TAddSongForm::FillSortedSongGrid(TVirtualTree* grid, std::vector<TSongInfo> songs, int column, bool ascending) {
  std::vector<std::any> records;
  records.reserve(songs.size());
  for (TSongInfo& song : songs) records.emplace_back(std::move(song));
  FillSortedSongRecords(grid, std::move(records), column, ascending);
}

void TAddSongForm::FillSortedSongRecords(TVirtualTree* grid, std::vector<std::any> records, int column,
                                         bool ascending) {
  // The picker's text columns are 1 to 4, the kit's 0 to 3.
  SortSongRecords(records, column - 1, ascending);
  // Remembered so that the next click on this header reverses it: a grid filled ascending by name
  // turns descending on the first click on column 1.
  SortAscending_[column] = ascending;
  FillSongRecords(grid, std::move(records));
}

// Gives ids from top to bottom, which is the order in which List_ appends them. With selectedOnly,
// unselected rows are passed over and the first selected filler ends the walk.
std::vector<std::string> TAddSongForm::GridSongIds(TVirtualTree* grid, bool selectedOnly) const {
  std::vector<std::string> ids;
  const auto& rows = RowsOf(grid);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    TVirtualNode* node = rows[row].get();
    if (selectedOnly && !RowSelected(grid, row)) continue;
    if (!IsSongNode(node)) {
      // The walk ends at the first filler row.
      if (selectedOnly && ids.empty()) return {};
      break;
    }
    ids.push_back(GetNodeData<TSongInfo>(node)->Id);
  }
  return ids;
}

// Every grid can show the same song, and column 0 is read from List_ while painting. All grids are
// therefore repainted after a change, not just the active one.
void TAddSongForm::RepaintGrids() {
  for (int tab = 0; tab <= kPickerUploadsTab; ++tab) {
    if (TVirtualTree* grid = GridOfTab(tab)) grid->viewport()->update();
  }
}

// ---- The list operations -----------------------------------------------------------------

void TAddSongForm::AddorDelClick() {
  TVirtualTree* grid = ActiveGrid();
  // Works on the focused row, which GridMouse has set on the button press before GridIconClick
  // gets here.
  TVirtualNode* node = grid->FocusedNode();
  if (!IsSongNode(node)) return;
  Tell(List_->Toggle(GetNodeData<TSongInfo>(node)->Id));
  RepaintGrids();
}

// Serves both the button and the menu item. The ids come from the active tab only, and an empty
// selection is answered by AddSelected with a message.
void TAddSongForm::AddtoListButtonClick() {
  Tell(List_->AddSelected(GridSongIds(ActiveGrid(), true)));
  RepaintGrids();
}

void TAddSongForm::DelFromListButtonClick() {
  Tell(List_->RemoveSelected(GridSongIds(ActiveGrid(), true)));
  RepaintGrids();
}

// Takes the rows the active grid holds now, not the whole list behind a paged grid.
void TAddSongForm::spSkinSpeedButton1Click() {
  Tell(List_->AddAll(GridSongIds(ActiveGrid(), false)));
  RepaintGrids();
}

void TAddSongForm::spSkinSpeedButton2Click() {
  Tell(List_->RemoveAll(GridSongIds(ActiveGrid(), false)));
  RepaintGrids();
}

// Steps back one version whichever tab made it, since the versions belong to the list and not to a
// grid.
void TAddSongForm::BackButtonClick() {
  Tell(List_->Undo());
  RepaintGrids();
}

// Only closes the dialog. The changes are already in the versions, which RunAddSongForm reads
// whatever the dialog result is.
void TAddSongForm::OkButtonClick() { accept(); }

// Shows the current version in a dialog of its own; nothing is read back from the viewer into
// List_.
void TAddSongForm::ViewSonglistButtonClick() {
  TViewSongListSettings settings;
  settings.Player = Services_.Player;
  TViewSongListForm viewer(Services_.Session, this, settings);
  // Uploaded songs (14-character ids) are found among the uploads tab's rows.
  viewer.LoadSongList(List_->Current(), UpLoadSongTree);
  viewer.exec();
}

// Selects the songs as one range instead of row by row, so a large grid costs a single selection
// change. Fillers stay out because the count stops at the first one.
void TAddSongForm::SelectAllMenuItemClick() {
  TVirtualTree* grid = ActiveGrid();
  const auto& rows = RowsOf(grid);
  std::size_t songs = 0;
  while (songs < rows.size() && IsSongNode(rows[songs].get())) ++songs;
  grid->selectionModel()->clearSelection();
  // With no songs, the last index below would be -1.
  if (songs == 0) return;
  QAbstractItemModel* model = grid->Model();
  grid->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(static_cast<int>(songs) - 1, 0)),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TAddSongForm::AddToMyMusicLibItemClick() {
  TVirtualTree* grid = ActiveGrid();
  const auto& rows = RowsOf(grid);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (!RowSelected(grid, row)) continue;
    const auto* song = GetNodeData<TSongInfo>(rows[row].get());
    // Fillers, uploaded songs and songs already in the collection are passed over, so a mixed
    // selection adds just the remaining ones.
    if (song == nullptr || song->Id.empty() || song->Id.size() == kUploadSongIdLength || IsSongInMyMusic(song->Id)) {
      continue;
    }
    AddSongToLibrary(song->Id);
  }
  grid->viewport()->update();
}

// Hides all items, then shows those that fit at least one row. With one selected song in the list
// and another outside it, both the add and the remove item appear; an unselected song brings up
// the select-all item.
void TAddSongForm::RebuildGridMenu(TVirtualTree* grid) {
  for (QAction* item : ProgramSongPopupMenu->actions()) item->setVisible(false);
  const auto& rows = RowsOf(grid);
  for (std::size_t row = 0; row < rows.size(); ++row) {
    TVirtualNode* node = rows[row].get();
    if (!IsSongNode(node)) break;
    const auto* song = GetNodeData<TSongInfo>(node);
    if (RowSelected(grid, row)) {
      MenuItems.Play->setVisible(true);
      MenuItems.AddToPlayer->setVisible(true);
      MenuItems.Lyrics->setVisible(true);
      if (!IsSongInMyMusic(song->Id)) MenuItems.AddToCollection->setVisible(true);
      (List_->Has(song->Id) ? MenuItems.RemoveFromList : MenuItems.AddToList)->setVisible(true);
    } else {
      MenuItems.SelectAll->setVisible(true);
    }
  }
  // Paging exists only for the catalogue grid, so elsewhere both items stay hidden from the loop
  // at the top.
  if (grid == AllSongLibGrid) {
    const TPagingItems paging = PagingItemsFor(IsSongNode(grid->GetFirst()), Mode_, PageNo_, HasMore_);
    MenuItems.PageUp->setVisible(paging.PageUp);
    MenuItems.PageDown->setVisible(paging.PageDown);
  }
}

// ---- Uploads --------------------------------------------------------------------------

void TAddSongForm::ShowUploadTree() {
  // Cleared first, so that without an upload page the tab is empty instead of showing old rows.
  UploadRows_.clear();
  if (IUploadPage* uploads = FindPage<IUploadPage>(Services_)) {
    // The load has to come before UploadedSongs(), whose result is copied into UploadRows_ for the
    // tree, the grid and SongForId.
    uploads->LoadUploadedSongs();
    UploadRows_ = uploads->UploadedSongs();
  } else {
    LogAbsentPage("UploadedSongs");
  }
  // The sets give each singer and album one node, sorted by the bytes of the name; empty names get
  // no node.
  std::set<std::string> singers;
  std::set<std::string> albums;
  for (const TSongInfo& song : UploadRows_) {
    if (!song.Singer.empty()) singers.insert(song.Singer);
    if (!song.Album.empty()) albums.insert(song.Album);
  }
  UpLoadTree->Clear();
  // The first member is the Kind that ShowUploadSongs tests: 0 root, 1 all songs, 2 and 3 the two
  // headings, 4 one singer, 5 one album. Only 4 and 5 narrow the songs.
  TVirtualNode* root = UpLoadTree->AddChild(nullptr, TUploadTreeNode{0, Utf8ToGbk("我上传的歌曲文件")});
  UpLoadTree->AddChild(root, TUploadTreeNode{1, Utf8ToGbk("所有歌曲")});
  TVirtualNode* bySinger = UpLoadTree->AddChild(root, TUploadTreeNode{2, Utf8ToGbk("按歌手")});
  TVirtualNode* byAlbum = UpLoadTree->AddChild(root, TUploadTreeNode{3, Utf8ToGbk("按专辑")});
  for (const std::string& singer : singers) UpLoadTree->AddChild(bySinger, TUploadTreeNode{4, singer});
  for (const std::string& album : albums) UpLoadTree->AddChild(byAlbum, TUploadTreeNode{5, album});
  UpLoadTree->OnGetText = [](TVirtualNode* node, int) {
    const auto* data = GetNodeData<TUploadTreeNode>(node);
    return data ? GbkToQString(data->Text) : QString();
  };
  UpLoadTree->expandAll();
  UpLoadTree->SetFocusedNode(root);
  UpLoadTree->SetSelected(root, true);
  // Called directly so that the grid is filled even if setting the focus did not report a change.
  ShowUploadSongs();
}

void TAddSongForm::ShowUploadSongs() {
  const auto* node = GetNodeData<TUploadTreeNode>(UpLoadTree->FocusedNode());
  // Without a focused node the kind is 0, which shows all ready songs. node is read further down
  // only for kinds 4 and 5, when it cannot be null.
  const int kind = node ? node->Kind : 0;
  std::vector<TSongInfo> songs;
  for (const TSongInfo& song : UploadRows_) {
    // Only songs the service has made ready go into programs.
    if (!song.UploadFlag) continue;
    if (kind == 4 && song.Singer != node->Text) continue;
    if (kind == 5 && song.Album != node->Text) continue;
    songs.push_back(song);
  }
  FillSongGrid(UpLoadSongTree, std::move(songs));
  // A singer node sorts by column 2, an album node by column 3 and the others by name. This also
  // resets the stored direction to ascending.
  SortSongGrid(UpLoadSongTree, kind == 4 ? 2 : kind == 5 ? 3 : 1, true);
}

// ---- Grids: drawing and clicks ------------------------------------------------------------

void TAddSongForm::DrawSongCell(TVirtualTree* grid, QPainter& painter, const TCellPaintInfo& cell) {
  // Paints the background first, striped by row number unless the row is selected. Fillers stop
  // after that, so they look like empty rows.
  const QRect& r = cell.CellRect;
  painter.fillRect(
      r, cell.Selected ? grid->SelectionColour() : (cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250)));
  const auto* song = GetNodeData<TSongInfo>(cell.Node);
  if (song == nullptr || song->Id.empty()) return;
  painter.setPen(cell.Selected ? Qt::white : Qt::black);
  const auto text = [&](const QString& value) {
    // Text starts 2 pixels in and leaves 2 free at the right, hence the 4. A column narrower than
    // that gets width 0 and not a negative one.
    const QString shown = painter.fontMetrics().elidedText(value, Qt::ElideRight, std::max(0, r.width() - 4));
    painter.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
  };
  // Falls back to a text symbol when the skin has no usable picture, so the icon column stays
  // recognisable.
  const auto picture = [&](const TPictureRef& bitmap, const char* fallback) {
    if (bitmap && !bitmap->Empty()) {
      painter.drawImage(QRect(r.left() + 3, r.top() + 4, 12, 12), bitmap->Image);
    } else {
      painter.drawText(r, Qt::AlignCenter, Q(fallback));
    }
  };
  switch (cell.Column) {
    case 0:
      // The mark is looked up in List_ at each paint and not stored in the row, which is why a
      // repaint is enough after a list change.
      text(List_->Has(song->Id) ? Q("☑ 已选") : Q("☐ 未选"));
      break;
    case 1:
      text(Q(song->Name));
      break;
    case 2:
      text(Q(song->Singer));
      break;
    case 3:
      text(Q(song->Album));
      break;
    case 4:
      text(Q(FormatSeconds(song->Seconds)));
      break;
    case 5:
      DrawPlayPicture(painter, r.topLeft() + QPoint(0, 1), cell.Selected);
      break;
    case 6:
      picture(SongListButtonBitmaps[7], "+");
      break;
    case 7:
      picture(SongListButtonBitmaps[IsSongInMyMusic(song->Id) ? 1 : 0], IsSongInMyMusic(song->Id) ? "♥" : "♡");
      break;
    case 8:
      picture(SongListButtonBitmaps[2], "☎");
      break;
    case 9:
      picture(SongListButtonBitmaps[3], "↓");
      break;
    default:
      break;
  }
}

void TAddSongForm::GridIconClick(TVirtualTree* grid, int column) {
  // Uses the focused row and not the mouse position, so the press must have moved the focus there
  // before.
  const auto* song = GetNodeData<TSongInfo>(grid->FocusedNode());
  if (song == nullptr || song->Id.empty()) return;
  switch (column) {
    case 0:
      AddorDelClick();
      break;
    case 5:
      PlayFocusedSong(Services_.Player, grid, 2);
      break;
    case 6:
      PlayFocusedSong(Services_.Player, grid, 0);
      break;
    case 7:
      // Uploaded songs, told by the length of their id, are not added to the collection, and a
      // song already there is left alone.
      if (song->Id.size() != kUploadSongIdLength && !IsSongInMyMusic(song->Id)) {
        AddSongToLibrary(song->Id);
        grid->viewport()->update();
      }
      break;
    case 8: {
      QMenu mobile(this);
      const std::pair<const char*, int> items[] = {
          {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
      for (const auto& [caption, searchType] : items) {
        QObject::connect(mobile.addAction(Q(caption)), &QAction::triggered, this, [this, grid, type = searchType] {
          GuardEvent([&] { OpenMobileMusicSearch(this, grid, type); });
        });
      }
      // Blocks until the menu closes, so the local menu and the connections made above last as
      // long as they are needed.
      mobile.exec(QCursor::pos());
      break;
    }
    case 9: {
      OpenDownloadSearch(song->Name, song->Singer);
      break;
    }
    default:
      break;
  }
}

// Returns false in every branch, so the grid still does its own handling, such as selecting rows,
// after this has looked at the event.
bool TAddSongForm::GridMouse(TVirtualTree* grid, QEvent* event) {
  // The cast holds only because eventFilter passes nothing but press, release and move events.
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  TVirtualNode* node = grid->GetNodeAt(at);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      MouseDownPoint_ = at;
      MousePressed_ = true;
      if (mouse->button() == Qt::LeftButton && node != nullptr) grid->SetFocusedNode(node);
      return false;
    case QEvent::MouseButtonRelease: {
      // Read and cleared together, so a release counts only once and only after a press seen in
      // one of the grids.
      const bool pressed = MousePressed_;
      MousePressed_ = false;
      if (!pressed || mouse->button() != Qt::LeftButton || !IsSongNode(node)) return false;
      // Compares the press and release points, so that a drag can be told from a click before the
      // icon's action runs.
      if (!IsIconClick(MouseDownPoint_.x(), MouseDownPoint_.y(), at.x(), at.y())) return false;
      const int column = grid->header()->logicalIndexAt(at.x());
      GridIconClick(grid, column);
      return false;
    }
    case QEvent::MouseMove: {
      const int column = grid->header()->logicalIndexAt(at.x());
      const auto* song = GetNodeData<TSongInfo>(node);
      // Columns 5 to 9 are the icons. Column 7 shows no hand for a song already in the collection,
      // because a click there would do nothing. song is read only after IsSongNode has accepted
      // the node.
      const bool hand = IsSongNode(node) && column >= 5 && column <= 9 && !(column == 7 && IsSongInMyMusic(song->Id));
      if (hand) {
        grid->viewport()->setCursor(Qt::PointingHandCursor);
      } else {
        grid->viewport()->unsetCursor();
      }
      return false;
    }
    default:
      return false;
  }
}

// Finds the grid whose viewport sent the event; everything other than mouse presses, releases and
// moves goes on to QDialog.
bool TAddSongForm::eventFilter(QObject* watched, QEvent* event) {
  for (int tab = 0; tab <= kPickerUploadsTab; ++tab) {
    TVirtualTree* grid = GridOfTab(tab);
    // The grids are being made while the first of them already sends events.
    if (grid == nullptr || watched != grid->viewport()) continue;
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseMove) {
      bool handled = false;
      GuardEvent([&] { handled = GridMouse(grid, event); });
      return handled;
    }
  }
  return QDialog::eventFilter(watched, event);
}

std::intptr_t TAddSongForm::HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) {
  // Switches the tabs and three of the buttons together. The close button is left alone, so it
  // stays usable while the rest is disabled.
  if (msg == UM_DISABLEFORM || msg == UM_ENABLEFORM) {
    const bool enable = msg == UM_ENABLEFORM;
    MainSongPageControl->setEnabled(enable);
    spSkinSpeedButton1->setEnabled(enable);
    spSkinSpeedButton2->setEnabled(enable);
    ViewSonglistButton->setEnabled(enable);
  }
  return 0;
}

// ---- The editor's side ------------------------------------------------------------------

void TProgramEditForm::RunAddSongForm(int32_t startTab) {
  // The hint is up while the picker is built and filled, and must be closed before exec(), which
  // does not return until the user is done.
  yoxa::ShowWaitHint(Utf8ToGbk("正在载入相关信息，请稍候..."), true);
  TAddSongForm picker(Services_, window());
  picker.StartTab = startTab;
  // Hands over the editor's ids as the first version together with their count, which the picker
  // uses for its limit.
  picker.SetProgramList(JoinSongIds(SongIds()), SongTag_);
  picker.PrepareTabs();
  yoxa::CloseWaitHint();
  picker.exec();
  try {
    // The result of exec() is not looked at, so closing the dialog in any way keeps the changes.
    // If nothing was changed, the last version is the list handed over.
    LoadSongList(picker.ListVersions().back());
    // Runs only when the load above did not throw; on an error the list is not saved and the
    // message goes to stderr.
    SaveWorkingSongList();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "song picker: %s\n", error.what());
  }
}

}  // namespace yoxa
