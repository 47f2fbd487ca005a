/*
 * Turns a comma-separated text of song ids into a grid of songs that the user can play, collect or
 * save. LoadSongList is the centre: it keeps the text, adds a row for each id it can resolve and
 * sums up count and time; FillUpGrid then fits the first column and pads the grid with empty rows.
 * The menu and icon handlers work on the grid's selected or focused rows, while the save button
 * hands on the kept text, not the rows. ShowSongList loads before it opens anything, so a list
 * without a counted song shows no dialog.
 */
#include "shell/songlists/ViewSongListFrm.h"

#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>

#include "platform/Errors.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SongGrid.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/AddSongListFrm.h"

namespace yoxa {

namespace {

constexpr int kClientWidth = 792;
constexpr int kClientHeight = 548;
// The grid panel leaves the same margin on both sides: 12 + 768 + 12 = 792. The bar takes its 10
// pixels from the panel, so the grid itself is 758 wide.
constexpr int kGridLeft = 12;
constexpr int kGridTop = 30;
constexpr int kGridPanelWidth = 768;
constexpr int kGridHeight = 462;
constexpr int kBarWidth = 10;
// Length alone marks an uploaded song's id, so LoadSongList tests it before it tries to read the
// id as a number.
constexpr size_t kUploadedSongIdChars = 14;

// The width of column 0 is only a start value, as FillUpGrid sets it again from the room the other
// columns leave. Column 1 is replaced whole; columns 0 and 2 change their width and keep the rest
// of the standard layout.
TSongGridColumns ViewerColumns() {
  TSongGridColumns columns = StandardSongGridColumns(Utf8ToGbk("歌曲名称"));
  columns[0].Width = 158;
  columns[1] = {QStringLiteral("歌手名称"), 147, true};
  columns[2].Width = 158;
  return columns;
}

// The decimal id of a catalogue song; EConvertError names any other text.
int32_t CatalogueSongId(const std::string& id) {
  const std::optional<int32_t> number = ListIdNumber(id);
  if (!number) throw EConvertError("'" + id + "' is not a valid song id");
  return *number;
}

}  // namespace

// The literals are converted piece by piece so that the whole text is GBK, which ShowSongList's
// GbkToQString relies on.
std::string UpdatedListCountText(int songCount, int totalSeconds) {
  return Utf8ToGbk("列表有") + std::to_string(songCount) + Utf8ToGbk("首歌曲，总时长为") + FormatSeconds(totalSeconds);
}

TViewSongListForm::TViewSongListForm(const TPageSession& session, QWidget* parent, TViewSongListSettings settings)
    : QDialog(parent), Session_(session), Settings_(std::move(settings)), Window_(this, "TViewSongListForm") {
  setWindowTitle(QStringLiteral("查看歌单"));
  setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  auto* skin = new TspDynamicSkinForm(this);
  skin->SetBorderIcons(biSystemMenu);
  MainPanel = new QWidget(skin->ClientArea());
  MainPanel->setGeometry(0, 0, kClientWidth, kClientHeight);

  Label107 = new QLabel(QStringLiteral("节目单歌曲列表"), MainPanel);
  Label107->setFont(SkinFont(12, true));
  Label107->setGeometry(kGridLeft, 8, 300, 18);

  auto* gridPanel = new QWidget(MainPanel);
  gridPanel->setObjectName(QStringLiteral("GridPanel"));
  gridPanel->setGeometry(kGridLeft, kGridTop, kGridPanelWidth, kGridHeight);
  RecentSongTree = new TSongGrid(gridPanel);
  RecentSongTree->setFrameShape(QFrame::NoFrame);
  RecentSongTree->SetColumns(ViewerColumns());
  RecentSongTree->setGeometry(0, 0, kGridPanelWidth - kBarWidth, kGridHeight);
  RecentSongTreeVScrollBar = new TspSkinScrollBar(Qt::Vertical, gridPanel);
  RecentSongTreeVScrollBar->setGeometry(kGridPanelWidth - kBarWidth, 0, kBarWidth, kGridHeight);
  RecentSongTree->SetScrollBar(RecentSongTreeVScrollBar);
  // The viewer's rules: the cell told by x alone, one release per click.
  RecentSongTree->ColumnsOnly = true;
  // Only the collection icon depends on the song: it goes inactive once the song is in the
  // collection. The answer is asked for anew, so a change of the collection needs a repaint, not
  // new rows.
  RecentSongTree->IsIconActive = [](const TSongInfo& song, int column) {
    return column != kCollectionColumn || !IsSongInMyMusic(song.Id);
  };
  RecentSongTree->OnIconClick = [this](TVirtualNode*, int column) { IconClick(column); };
  RecentSongTree->OnResized = [this] { ResetTreeScrollBar(RecentSongTree, RecentSongTreeVScrollBar); };
  // The items are set before the menu pops up. When the first row is no song (a grid with nothing
  // but filler rows), no menu appears at all.
  RecentSongTree->OnPopupMenu = [this](const QPoint& at) {
    PrepareSongMenu();
    if (RecentSongTree->ScanRows().FirstIsSong) ProgramSongPopupMenu->popup(at);
  };

  // Placeholder text; each LoadSongList call replaces it through ShowSongCount.
  ProgramTimeLabel = new QLabel(QStringLiteral("该节目共有12首歌曲，总时长为120分钟"), MainPanel);
  ProgramTimeLabel->setGeometry(kGridLeft, kGridTop + kGridHeight + 18, 420, 18);
  SaveSonglistButton = new TspSkinButton(MainPanel);
  SaveSonglistButton->setText(QStringLiteral("加为歌单"));
  SaveSonglistButton->setToolTip(QStringLiteral("保存为自定义歌单"));
  SaveSonglistButton->setGeometry(kClientWidth - 180, kGridTop + kGridHeight + 14, 80, 25);
  // Hidden unless ShowSongList shows it again, so a viewer that is created directly offers no
  // saving.
  SaveSonglistButton->hide();
  OkButton = new TspSkinButton(MainPanel);
  OkButton->setText(QStringLiteral("关闭"));
  OkButton->setGeometry(kClientWidth - 88, kGridTop + kGridHeight + 14, 65, 25);
  connect(OkButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { OkButtonClick(); }); });
  connect(SaveSonglistButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { SaveSonglistButtonClick(); }); });

  ProgramSongPopupMenu = new QMenu(this);
  // Returns the action because PrepareSongMenu later shows and hides the items through the stored
  // pointers.
  auto item = [this](const char* text, std::function<void()> action) {
    QAction* added = ProgramSongPopupMenu->addAction(QString::fromUtf8(text));
    connect(added, &QAction::triggered, this, [action] { GuardEvent(action); });
    return added;
  };
  SelectAllMenuItem = item("全选(&Q)", [this] { SelectAllMenuItemClick(); });
  AddToMyMusicLibItem = item("加入到我的音乐收藏(&M)", [this] { AddToMyMusicLibItemClick(); });
  PlaySelectItem = item("播放(&P)", [this] { PlaySelectItemClick(); });
  AddSelectItem = item("加入播放器(&L)", [this] { AddSelectItemClick(); });
  ViewSongContenttItem = item("查看歌词(&V)", [this] { ViewSongContenttItemClick(); });
  CloseMenuItem = item("关闭(&E)", [this] { OkButtonClick(); });

  MobilePopupMenu = new QMenu(this);
  const std::pair<const char*, int32_t> mobile[] = {
      {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
  for (const auto& [text, type] : mobile) {
    // A plain copy, as a lambda cannot capture a structured binding before C++20; by value, since
    // the click comes long after the loop.
    const int32_t searchType = type;
    connect(MobilePopupMenu->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
            [this, searchType] { GuardEvent([&] { MenuItem4Click(searchType); }); });
  }
  skin->SetClientSize(kClientWidth, kClientHeight);
}

TViewSongListForm::~TViewSongListForm() = default;

// Each call starts afresh: rows, count and time are reset first. With "12,34", where the catalogue
// knows only 12 at 200 seconds, the grid gets one song row, SongCount_ is 1 and TotalSeconds_ is
// 200, yet LoadedList_ still holds "12,34".
void TViewSongListForm::LoadSongList(const std::string& songIds, TVirtualTree* source) {
  LoadedList_ = songIds;
  RecentSongTree->Clear();
  SongCount_ = 0;
  TotalSeconds_ = 0;
  // The label tells what the grid shows on every way out, also when an id
  // that is no number ends the load after some rows (never the design text).
  struct TCountLabelUpdate {
    TViewSongListForm& Form;
    ~TCountLabelUpdate() { Form.ShowSongCount(); }
  } countLabel{*this};
  if (songIds.empty()) return;
  auto catalogue = SessionCatalogue(Session_);
  for (const std::string& id : SplitSongIds(songIds)) {
    if (id.size() == kUploadedSongIdChars) {
      if (source == nullptr) continue;
      // Uploaded songs are taken from the caller's grid instead of the catalogue. The first
      // matching row wins, and the copy changes neither count nor time.
      for (const auto& row : source->Model()->Root()->Children) {
        const TSongInfo* song = TSongGrid::RowSong(row.get());
        if (song != nullptr && song->Id == id) {
          RecentSongTree->AddSongRow(*song);
          break;
        }
      }
      continue;
    }
    // Converted even when there is no catalogue, so an unreadable id ends the load in either case.
    // The exception also skips FillUpGrid, while the rows added so far stay.
    const int32_t number = CatalogueSongId(id);
    TSongData song;
    if (catalogue && catalogue->GetSong(number, song, true) >= 0) {
      RecentSongTree->AddSongRow(SongInfoFromSongData(song));
      ++SongCount_;
      TotalSeconds_ += song.TimeCount;
    }
  }
  FillUpGrid();
}

void TViewSongListForm::ShowSongCount() {
  ProgramTimeLabel->setText(GbkToQString(Utf8ToGbk("该节目共有") + std::to_string(SongCount_) +
                                         Utf8ToGbk("首歌曲，总时长为") + FormatSeconds(TotalSeconds_)));
}

// Fits the grid to its content: the bar shows once the rows reach the visible number, and column 0
// takes what columns 1 to 7 leave, less 30 pixels. With the bar shown and the others at 600
// together it gets 758 - 30 - 600 = 128; it does not go below 40.
void TViewSongListForm::FillUpGrid() {
  const int visible = RecentSongTree->height() / kSongGridRowHeight;
  const bool barShows = RecentSongTree->TotalCount() >= visible;
  RecentSongTreeVScrollBar->setVisible(barShows);
  const int outer = barShows ? RecentSongTree->width() : RecentSongTree->parentWidget()->width();
  int others = 0;
  for (int column = 1; column <= 7; ++column) others += RecentSongTree->header()->sectionSize(column);
  RecentSongTree->header()->resizeSection(0, std::max(40, outer - 30 - others));
  const int fillers = visible - RecentSongTree->TotalCount();
  // Empty records fill the rest of the visible area: with room for 20 rows and 3 present, 17 are
  // added. They go in after the songs, so the first row still tells whether the grid holds any.
  if (fillers > 0) RecentSongTree->AddSongRows(std::vector<TSongInfo>(static_cast<size_t>(fillers)));
  ResetTreeScrollBar(RecentSongTree, RecentSongTreeVScrollBar);
}

void TViewSongListForm::SaveSonglistButtonClick() {
  std::string result;
  ShowAddSongListDialog(Session_, LoadedList_, result, this, RunSaveDialog);
  SaveSonglistButton->setEnabled(!result.empty());
}

void TViewSongListForm::SelectAllMenuItemClick() { RecentSongTree->SelectAllSongs(); }

void TViewSongListForm::AddToMyMusicLibItemClick() {
  for (const TSongInfo* song : RecentSongTree->SelectedSongs()) {
    // The length test keeps out ids of ten or more characters, the 14-character uploaded ones
    // among them.
    if (song->Id.size() < 10 && !IsSongInMyMusic(song->Id)) AddSongToLibrary(song->Id);
  }
  RecentSongTree->viewport()->update();
}

void TViewSongListForm::PlaySelectItemClick() { PlaySelectedSongs(Settings_.Player, RecentSongTree, 2); }
void TViewSongListForm::AddSelectItemClick() { PlaySelectedSongs(Settings_.Player, RecentSongTree, 0); }
void TViewSongListForm::ViewSongContenttItemClick() { OpenSongContentPage(RecentSongTree, Session_.Agent); }

void TViewSongListForm::MenuItem4Click(int32_t searchType) {
  OpenMobileMusicSearch(this, RecentSongTree, searchType, Settings_.Opener);
}

// Hides everything but the close item, then brings back what the rows allow. With two songs, one
// of them selected, play, add, lyrics and select-all show; the collection item shows only if a
// selected song is not yet collected.
void TViewSongListForm::PrepareSongMenu() {
  for (QAction* action : ProgramSongPopupMenu->actions()) action->setVisible(action == CloseMenuItem);
  const TSongRowScan scan = RecentSongTree->ScanRows();
  if (!scan.FirstIsSong) return;
  PlaySelectItem->setVisible(scan.AnySelected);
  AddSelectItem->setVisible(scan.AnySelected);
  ViewSongContenttItem->setVisible(scan.AnySelected);
  AddToMyMusicLibItem->setVisible(scan.AnySelectedNotInCollection);
  SelectAllMenuItem->setVisible(scan.AnyUnselected);
}

void TViewSongListForm::AddFocusedToCollection() {
  const TSongInfo* song = TSongGrid::RowSong(RecentSongTree->FocusedNode());
  // Checked here again because the click handler passes the focused row on whatever its kind: no
  // song, an uploaded one or one already collected changes nothing.
  if (song == nullptr || song->Id.size() == kUploadedSongIdChars || IsSongInMyMusic(song->Id)) return;
  AddSongToLibrary(song->Id);
  RecentSongTree->viewport()->update();
}

// The callbacks are handed over in the order collection, mobile menu, download search. The last
// one holds a pointer to the row's song, not a copy, so it is usable only while that row exists.
void TViewSongListForm::IconClick(int column) {
  const TSongInfo* song = TSongGrid::RowSong(RecentSongTree->FocusedNode());
  if (song == nullptr) return;
  SongIconClick(Settings_.Player, RecentSongTree, column,
                {[this] { AddFocusedToCollection(); }, [this] { MobilePopupMenu->popup(QCursor::pos()); },
                 [this, song] { OpenDownloadSearch(song->Name, song->Singer, Settings_.Opener); }});
}

std::intptr_t TViewSongListForm::HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) {
  // Only the panel is switched, not the dialog, so the window itself stays enabled. Other messages
  // are ignored, and the answer is 0 for all of them.
  if (msg == UM_DISABLEFORM) MainPanel->setEnabled(false);
  if (msg == UM_ENABLEFORM) MainPanel->setEnabled(true);
  return 0;
}

void TViewSongListForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOverMainForm(this);
}

// popNewSongIdList is called only when songIds is empty, so a given list leaves the waiting new
// songs untouched.
void ShowSongList(const TPageSession& session, const std::string& songIds,
                  const std::function<std::string()>& popNewSongIdList, QWidget* parent, TViewSongListSettings settings,
                  const std::function<int(TViewSongListForm&)>& run) {
  std::string ids = songIds;
  if (ids.empty() && popNewSongIdList) ids = popNewSongIdList();
  if (ids.empty()) return;
  TViewSongListForm viewer(session, parent, std::move(settings));
  viewer.SaveSonglistButton->show();
  viewer.setWindowTitle(QStringLiteral("更新歌曲列表"));
  viewer.Label107->setText(QStringLiteral("更新歌曲列表"));
  try {
    // Without a source grid uploaded ids are passed over, so the count equals the number of songs
    // shown. For "12,x,34" with 12 in the catalogue the load stops at x, and the viewer still
    // opens with one song.
    viewer.LoadSongList(ids, nullptr);
  } catch (const std::exception& error) {
    // The viewer shows what was loaded before the id it could not read.
    qWarning("song list viewer: %s", error.what());
  }
  if (viewer.SongCount() < 1) return;
  // Must follow LoadSongList, which writes its own wording into the same label.
  viewer.ProgramTimeLabel->setText(GbkToQString(UpdatedListCountText(viewer.SongCount(), viewer.TotalSeconds())));
  try {
    if (run) {
      run(viewer);
    } else {
      viewer.exec();
    }
  } catch (const std::exception& error) {
    qWarning("song list viewer: %s", error.what());
  }
}

}  // namespace yoxa
