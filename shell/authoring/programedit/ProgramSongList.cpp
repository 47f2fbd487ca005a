// The program editor's song list: the grid ProgramSongGrid of the program
// being edited, its working song list in the user's local lists and the editing
// operations (picker, delete, move, shuffle, collection, play, import and
// export of song-list files).
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <chrono>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/ProgramEditUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/FileDialogs.h"
#include "shell/controls/HintWindow.h"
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

namespace yoxa {
namespace {

// String literals in this source are UTF-8 and texts held in std::string are GBK, so the argument
// type picks the decoder. A literal wrapped in std::string first would take the GBK overload and
// come out garbled.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& gbk) { return GbkToQString(gbk); }

// Starting widths, 641 pixels in all: columns 0 to 3 hold text (475 pixels together), columns 4 to
// 9 hold icons. The column numbers are used as they stand in the mouse and drawing code, so a
// change of order has to be made in SongIconClick and DrawSongCell too.
constexpr int kColumnWidths[] = {145, 120, 170, 40, 76, 18, 18, 18, 18, 18};
constexpr const char* kColumnHeaders[] = {"歌名", "歌手", "专辑", "时间", "", "", "", "", "", ""};

// Reads the widths as they are now rather than kColumnWidths, because the text columns can be
// resized after the grid was built and a hit test on the starting widths would miss the icons.
std::vector<int> ColumnWidths(const TVirtualTree* grid) {
  std::vector<int> widths;
  for (int column = 0; column < 10; ++column) widths.push_back(grid->header()->sectionSize(column));
  return widths;
}

}  // namespace

// Creates the grid, its scroll bar and its popup menu and connects them to the handlers below. No
// songs are loaded here; rows come later through AddSongRow and PadSongRows.
void TProgramEditForm::BuildSongGrid() {
  ProgramSongGrid = new TVirtualTree(Programpanel);
  ProgramSongGrid->setObjectName(QStringLiteral("ProgramSongGrid"));
  ProgramSongGrid->SetDefaultNodeHeight(kSongRowHeight);
  ProgramSongGrid->SetMultiSelect(true);
  ProgramSongGrid->SetSelectionColour(QColor(120, 120, 120));
  ProgramSongGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ProgramSongGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The ten columns have to exist before the loop can give them a caption and a width.
  ProgramSongGrid->Model()->SetColumnCount(10);
  for (int column = 0; column < 10; ++column) {
    ProgramSongGrid->Model()->SetHeaderText(column, Q(kColumnHeaders[column]));
    ProgramSongGrid->header()->resizeSection(column, kColumnWidths[column]);
  }
  ProgramSongGrid->header()->setStretchLastSection(false);
  if (GrayLineBitmap) ProgramSongGrid->Header()->SetPicture(GrayLineBitmap->Image);
  ProgramSongGrid->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawSongCell(painter, cell); };
  ProgramSongGrid->viewport()->installEventFilter(this);
  // Without tracking Qt reports moves only while a button is held, and SongGridMouse ignores
  // exactly those, so the hand cursor over the icons would not appear.
  ProgramSongGrid->viewport()->setMouseTracking(true);
  // Padding rows carry an empty id and get an empty hint box; for a song the hint depends on the
  // column under the mouse.
  AttachGridHint(ProgramSongGrid, [this](const QPoint& at) -> THintBox {
    const auto* song = GetNodeData<TSongInfo>(ProgramSongGrid->GetNodeAt(at));
    if (song == nullptr || song->Id.empty()) return {};
    const TProgramSongHint hint = ProgramSongHint(ProgramSongGrid->header()->logicalIndexAt(at));
    return GbkHintBox(hint.Text, hint.Width);
  });
  ProgramSongGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  ProgramSongVScrollBar = new TspSkinScrollBar(Qt::Vertical, Programpanel);
  LinkTreeScrollBar(ProgramSongGrid, ProgramSongVScrollBar);
  // The text columns share the width the icon columns leave.
  for (int column = 0; column < 10; ++column) {
    ProgramSongGrid->header()->setSectionResizeMode(column, column < 3 ? QHeaderView::Interactive : QHeaderView::Fixed);
  }
  // The number of padding rows depends on the height of the grid, so the rows are filled up again
  // whenever the columns are fitted.
  AttachColumnAutoFit(ProgramSongGrid, [this] { PadSongRows(); });

  ProgramSongPopupMenu = new QMenu(this);
  QMenu* addMenu = ProgramSongPopupMenu->addMenu(Q("添加歌曲(&A)"));
  // The number handed to AddSongClick is the tab the picker starts with, 0 to 3 in the order of
  // these four entries.
  QObject::connect(addMenu->addAction(Q("从所有歌曲(&S)")), &QAction::triggered, this,
                   [this] { GuardEvent([this] { AddSongClick(0); }); });
  QObject::connect(addMenu->addAction(Q("从音乐收藏(&M)")), &QAction::triggered, this,
                   [this] { GuardEvent([this] { AddSongClick(1); }); });
  QObject::connect(addMenu->addAction(Q("从历史歌单(&H)")), &QAction::triggered, this,
                   [this] { GuardEvent([this] { AddSongClick(2); }); });
  QObject::connect(addMenu->addAction(Q("从最近歌曲(&R)")), &QAction::triggered, this,
                   [this] { GuardEvent([this] { AddSongClick(3); }); });
  // The inner lambda copies the member pointer, since it runs long after this function and its
  // locals are gone.
  const auto item = [this](const char* caption, void (TProgramEditForm::*handler)()) {
    QAction* action = ProgramSongPopupMenu->addAction(Q(caption));
    QObject::connect(action, &QAction::triggered, this,
                     [this, handler] { GuardEvent([this, handler] { (this->*handler)(); }); });
    return action;
  };
  // Play passes 2 and the add-to-player entry below passes 0, the same values SongIconClick uses
  // for columns 4 and 5.
  MenuItems.Play = ProgramSongPopupMenu->addAction(Q("播放(&P)"));
  QObject::connect(MenuItems.Play, &QAction::triggered, this,
                   [this] { GuardEvent([this] { PlaySelectedSongs(Services_.Player, ProgramSongGrid, 2); }); });
  MenuItems.AddToPlayer = ProgramSongPopupMenu->addAction(Q("加入播放器(&L)"));
  QObject::connect(MenuItems.AddToPlayer, &QAction::triggered, this,
                   [this] { GuardEvent([this] { PlaySelectedSongs(Services_.Player, ProgramSongGrid, 0); }); });
  MenuItems.Lyrics = ProgramSongPopupMenu->addAction(Q("查看歌词(&G)"));
  QObject::connect(MenuItems.Lyrics, &QAction::triggered, this,
                   [this] { GuardEvent([this] { OpenSongContentPage(ProgramSongGrid, Services_.Session.Agent); }); });
  MenuItems.Delete = item("将选中的歌曲删除(&D)", &TProgramEditForm::DeleteSelectedSongs);
  MenuItems.SelectAll = item("全选(&Q)", &TProgramEditForm::SelectAllSongs);
  MenuItems.Move = ProgramSongPopupMenu->addMenu(Q("移动(&M)"));
  const auto moveItem = [this](const char* caption, void (TProgramEditForm::*handler)()) {
    QAction* action = MenuItems.Move->addAction(Q(caption));
    QObject::connect(action, &QAction::triggered, this,
                     [this, handler] { GuardEvent([this, handler] { (this->*handler)(); }); });
    return action;
  };
  MenuItems.MoveFirst = moveItem("第一条(&F)", &TProgramEditForm::MoveSelectedToFirst);
  MenuItems.MoveUp = moveItem("上一条(&P)", &TProgramEditForm::MoveSelectedUp);
  MenuItems.MoveDown = moveItem("下一条(&N)", &TProgramEditForm::MoveSelectedDown);
  MenuItems.MoveLast = moveItem("最后一条(&L)", &TProgramEditForm::MoveSelectedToLast);
  MenuItems.AddToCollection = item("加入到我的音乐收藏(&A) ", &TProgramEditForm::AddSelectedToCollection);
  MenuItems.Shuffle = item("所有歌曲随机排序(&R)", &TProgramEditForm::ShuffleSongs);
  ProgramSongPopupMenu->addSeparator();
  // These four actions are not kept in MenuItems, so RebuildSongMenu leaves them visible whatever
  // is selected.
  item("节目试听(&V)", &TProgramEditForm::TryPlayProgram);
  item("导出歌单(&E)", &TProgramEditForm::ExportSongList);
  item("导入歌单(&I)", &TProgramEditForm::ImportSongList);
  item("发布(&N)", &TProgramEditForm::SendOutProgramInfoButtonClick);
  // Which entries are shown depends on the selection and on the user's collection at this moment,
  // so the menu is rebuilt before each popup. The point arrives in viewport coordinates and is
  // mapped from there.
  QObject::connect(ProgramSongGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    GuardEvent([this, at] {
      RebuildSongMenu();
      ProgramSongPopupMenu->popup(ProgramSongGrid->viewport()->mapToGlobal(at));
    });
  });
}

// Collects the state of each song row, lets SongMenuFor decide, and copies the answer to the
// actions. Entries that make sense together share one flag: first with up, last with down, and
// player and lyrics with play.
void TProgramEditForm::RebuildSongMenu() {
  std::vector<TSongRowState> rows;
  for (TVirtualNode* node = ProgramSongGrid->GetFirst(); node != nullptr; node = ProgramSongGrid->GetNext(node)) {
    const auto* song = GetNodeData<TSongInfo>(node);
    // Padding stands behind the songs, so the first row without an id ends the list.
    if (song == nullptr || song->Id.empty()) break;
    rows.push_back({true, ProgramSongGrid->Selected(node), IsSongInMyMusic(song->Id)});
  }
  const TSongMenuItems shown = SongMenuFor(rows);
  MenuItems.Delete->setVisible(shown.Delete);
  MenuItems.SelectAll->setVisible(shown.SelectAll);
  MenuItems.Move->menuAction()->setVisible(shown.Move);
  MenuItems.MoveFirst->setVisible(shown.MoveUp);
  MenuItems.MoveUp->setVisible(shown.MoveUp);
  MenuItems.MoveDown->setVisible(shown.MoveDown);
  MenuItems.MoveLast->setVisible(shown.MoveDown);
  MenuItems.AddToCollection->setVisible(shown.AddToCollection);
  MenuItems.Shuffle->setVisible(shown.Shuffle);
  MenuItems.Play->setVisible(shown.Play);
  MenuItems.AddToPlayer->setVisible(shown.Play);
  MenuItems.Lyrics->setVisible(shown.Play);
}

// ---- Rows -----------------------------------------------------------------------------

std::vector<TSongInfo*> TProgramEditForm::SongRows() const {
  // The pointers lead into the data of the grid's nodes: they must not be used after a row is
  // deleted or the grid is cleared. Swapping rows keeps them valid but changes which song they
  // show.
  std::vector<TSongInfo*> rows;
  for (TVirtualNode* node = ProgramSongGrid->GetFirst(); node != nullptr; node = ProgramSongGrid->GetNext(node)) {
    auto* song = GetNodeData<TSongInfo>(node);
    if (song != nullptr && !song->Id.empty() && song->Id != "blank") rows.push_back(song);
  }
  return rows;
}

// Gives copies in grid order, which stay usable after the rows are gone; ShuffleSongs clears and
// refills the grid from them.
std::vector<std::string> TProgramEditForm::SongIds() const {
  std::vector<std::string> ids;
  for (const TSongInfo* song : SongRows()) ids.push_back(song->Id);
  return ids;
}

// Looks the id up in the place its kind calls for and appends a row if the song was found; false
// means the grid is unchanged. It neither pads nor saves. LoadSongList and ImportSongList clear
// the grid first and pad after the last song, so songs do not end up behind padding.
bool TProgramEditForm::AddSongRow(const std::string& id) {
  std::optional<TSongInfo> song;
  switch (ClassifySongId(id)) {
    case TSongIdKind::Upload: {
      IUploadPage* uploads = FindPage<IUploadPage>(Services_);
      if (uploads == nullptr) {
        LogAbsentPage("UploadedSongs");
        return false;
      }
      for (TSongInfo& uploaded : uploads->UploadedSongs()) {
        if (uploaded.Id == id) {
          song = std::move(uploaded);
          break;
        }
      }
      break;
    }
    case TSongIdKind::Catalogue: {
      TSongData data;
      const auto catalogue = SessionCatalogue(Services_.Session);
      // std::stoi throws on text that is no number or does not fit an int, so this relies on
      // ClassifySongId letting just such ids into this case. A negative result of GetSong counts
      // as not found.
      if (catalogue && catalogue->GetSong(std::stoi(id), data, true) >= 0) song = SongInfoFromSongData(data);
      break;
    }
    case TSongIdKind::Invalid:
      // A list with an id that is no song id of either kind keeps its other songs.
      std::fprintf(stderr, "program song list: \"%s\" is no song id, skipped\n", id.c_str());
      break;
  }
  if (!song) return false;
  ProgramSongGrid->AddChild(nullptr, std::move(*song));
  // SongTag_ follows the number of song rows: one up here, one down for each deleted song, back to
  // 0 when the grid is cleared.
  ++SongTag_;
  return true;
}

// Replaces all rows by the songs of the list without writing the working list; callers that want
// it kept save afterwards. Ids that cannot be resolved are left out.
void TProgramEditForm::LoadSongList(const std::string& list) {
  ProgramSongGrid->Clear();
  SongTag_ = 0;
  // An empty list leaves the grid without any rows, padding included, so LoadWorkingSongList still
  // sees it as not loaded.
  if (list.empty()) return;
  for (const std::string& id : SplitSongIds(list)) AddSongRow(id);
  PadSongRows();
}

// Empties the grid and asks the agent for the program's list. No rows are added here; the empty
// grid is what allows LoadWorkingSongList to fill it afterwards.
void TProgramEditForm::RefreshProgramSongList() {
  ProgramSongGrid->Clear();
  SongTag_ = 0;
  const std::string programId = QStringToGbk(edtProgrammerID->text().trimmed());
  // Only the refresh matters: a list the service sends becomes the working list.
  TCustomCommAgent* agent = Services_.Session.Agent;
  if (!programId.empty() && agent != nullptr) agent->GetCachedProgramSongList(programId);
}

void TProgramEditForm::LoadWorkingSongList() {
  const std::string programId = QStringToGbk(edtProgrammerID->text().trimmed());
  // Loads into a grid with no rows at all; padding rows count too, so a grid that is already set
  // up is not overwritten by the stored list.
  if (ProgramSongGrid->RootNodeCount() != 0 || programId.empty()) return;
  std::string list;
  {
    // The lock covers just the read from the store. It is released before LoadSongList, which
    // looks up each song and may take much longer.
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    if (const auto store = SessionLocalLists(Services_.Session)) {
      list = store->GetDjTempProgramStockList(UserId(), programId);
    }
  }
  LoadSongList(list);
}

void TProgramEditForm::SaveWorkingSongList() {
  // The list is put together before the lock is taken, so the lock is held for the write alone.
  const std::string list = JoinSongIds(SongIds());
  std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
  if (const auto store = SessionLocalLists(Services_.Session)) {
    store->SetDjTempProgramStockList(UserId(), QStringToGbk(edtProgrammerID->text()), list);
  }
}

// Brings the grid back to its songs plus as many empty rows as fill the visible height. With 3
// songs and room for 10 rows it adds 7; shrunk to 6 rows it removes those 7 and adds 3; with 12
// songs it adds none. Rows are removed from the end by position, not by content, so songs have to
// stand before the padding.
void TProgramEditForm::PadSongRows() {
  if (ProgramSongGrid == nullptr) return;
  const int visible = VisibleSongRows(ProgramSongGrid->ClientHeight());
  const int real = static_cast<int>(SongRows().size());
  while (ProgramSongGrid->RootNodeCount() > real) {
    TVirtualNode* last = ProgramSongGrid->NodeAtRow(ProgramSongGrid->RootNodeCount() - 1);
    // Without a node there is nothing to delete and the count would not fall, so the loop has to
    // end here.
    if (last == nullptr) break;
    ProgramSongGrid->DeleteNode(last);
  }
  while (ProgramSongGrid->RootNodeCount() < visible) ProgramSongGrid->AddChild(nullptr, TSongInfo());
  ResetTreeScrollBar(ProgramSongGrid, ProgramSongVScrollBar);
}

// Exchanges the songs and leaves the nodes in place. Selection and focus belong to the nodes, so a
// caller who wants them to follow the song has to move them itself.
void TProgramEditForm::SwapSongRows(TVirtualNode* a, TVirtualNode* b) {
  auto* first = GetNodeData<TSongInfo>(a);
  auto* second = GetNodeData<TSongInfo>(b);
  if (first == nullptr || second == nullptr || first == second) return;
  std::swap(*first, *second);
}

// Looks at the first selected row and no further. As padding comes after the songs, a selected
// padding row found first means that no song is selected, and the result is null.
TVirtualNode* TProgramEditForm::FirstSelectedSong() const {
  for (TVirtualNode* node = ProgramSongGrid->GetFirst(); node != nullptr; node = ProgramSongGrid->GetNext(node)) {
    if (!ProgramSongGrid->Selected(node)) continue;
    const auto* song = GetNodeData<TSongInfo>(node);
    return song != nullptr && !song->Id.empty() ? node : nullptr;
  }
  return nullptr;
}

void TProgramEditForm::AfterRowsMoved() {
  // Swapping changed the data behind the nodes, so a repaint is requested here.
  ProgramSongGrid->viewport()->update();
  SaveWorkingSongList();
}

// ---- Operations ------------------------------------------------------------------------

void TProgramEditForm::AddSongClick(int32_t startTab) {
  // A picker given in the settings takes the place of the built-in form.
  if (Settings_.RunSongPicker) {
    Settings_.RunSongPicker(startTab);
  } else {
    RunAddSongForm(startTab);
  }
  PadSongRows();
}

// Asks first and deletes on OK alone. The song's name is GBK, so the literal parts of the question
// are converted before they are joined to it.
void TProgramEditForm::DeleteFocusedSong() {
  TVirtualNode* node = ProgramSongGrid->FocusedNode();
  const auto* song = GetNodeData<TSongInfo>(node);
  if (song == nullptr || song->Id.empty()) return;
  const std::string question = Utf8ToGbk("您确认从节目已选歌曲列表中删除歌曲 ") + song->Name + Utf8ToGbk(" 吗？");
  if (ShowMessage(question, 1 | kBoxQuestion) != kMessageBoxOk) return;
  ProgramSongGrid->DeleteNode(node);
  --SongTag_;
  SaveWorkingSongList();
  PadSongRows();
}

void TProgramEditForm::DeleteSelectedSongs() {
  if (FirstSelectedSong() == nullptr) {
    ShowMessage(Utf8ToGbk("您没有在已选歌曲列表中选中歌曲"), 0);
    return;
  }
  if (ShowMessage(Utf8ToGbk("您确认从节目已选歌曲列表中删除您选中的歌曲吗？"), 1 | kBoxQuestion) != kMessageBoxOk)
    return;
  // A deleted node cannot be used to go on, so each round searches again from the top. The list is
  // saved once, after the last deletion.
  while (TVirtualNode* node = FirstSelectedSong()) {
    ProgramSongGrid->DeleteNode(node);
    --SongTag_;
  }
  SaveWorkingSongList();
  PadSongRows();
}

void TProgramEditForm::SelectAllSongs() {
  for (TVirtualNode* node = ProgramSongGrid->GetFirst(); node != nullptr; node = ProgramSongGrid->GetNext(node)) {
    const auto* song = GetNodeData<TSongInfo>(node);
    // Padding rows are deselected explicitly, so the selection ends up holding songs alone.
    ProgramSongGrid->SetSelected(node, song != nullptr && !song->Id.empty());
  }
}

// Moves the first selected song up one row, however many are selected. With A, B, C and both B and
// C selected the result is B, A, C with rows 0 and 2 selected. Selection and focus go along with
// the moved song, which lets MoveSelectedToFirst call this repeatedly.
void TProgramEditForm::MoveSelectedUp() {
  TVirtualNode* node = FirstSelectedSong();
  if (node == nullptr || node->Index() == 0) return;
  TVirtualNode* above = ProgramSongGrid->NodeAtRow(node->Index() - 1);
  SwapSongRows(node, above);
  ProgramSongGrid->SetSelected(node, false);
  ProgramSongGrid->SetSelected(above, true);
  ProgramSongGrid->SetFocusedNode(above);
  AfterRowsMoved();
}

void TProgramEditForm::MoveSelectedDown() {
  TVirtualNode* node = FirstSelectedSong();
  if (node == nullptr) return;
  TVirtualNode* below = ProgramSongGrid->NodeAtRow(node->Index() + 1);
  const auto* song = GetNodeData<TSongInfo>(below);
  // Padding below means this is the last song; a swap would put an empty row between the songs.
  if (song == nullptr || song->Id.empty()) return;
  SwapSongRows(node, below);
  ProgramSongGrid->SetSelected(node, false);
  ProgramSongGrid->SetSelected(below, true);
  ProgramSongGrid->SetFocusedNode(below);
  AfterRowsMoved();
}

// Repeats the single step, so the songs passed keep their order: from row 3 it takes three swaps,
// and rows 0 to 2 each move down by one. Each step also saves the working list.
void TProgramEditForm::MoveSelectedToFirst() {
  while (TVirtualNode* node = FirstSelectedSong()) {
    if (node->Index() == 0) break;
    MoveSelectedUp();
  }
}

void TProgramEditForm::MoveSelectedToLast() {
  const int last = static_cast<int>(SongRows().size()) - 1;
  while (TVirtualNode* node = FirstSelectedSong()) {
    // MoveSelectedDown does nothing at the last song, so without this check the loop would not
    // end. With 5 songs last is 4.
    if (node->Index() >= last) break;
    MoveSelectedDown();
  }
}

void TProgramEditForm::ShuffleSongs() {
  std::vector<std::string> ids = SongIds();
  if (ids.size() < 2) return;
  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The rows are built anew from the ids, so the selection is lost and every song is looked up
  // again. The save below therefore stores the list as the grid holds it after the reload.
  LoadSongList(JoinSongIds(ShuffleSongIds(std::move(ids), random)));
  SaveWorkingSongList();
}

void TProgramEditForm::AddSelectedToCollection() {
  for (TVirtualNode* node : ProgramSongGrid->SelectedNodes()) {
    const auto* song = GetNodeData<TSongInfo>(node);
    // Passes over padding, ids of ten or more characters and songs the collection already has.
    if (song == nullptr || song->Id.empty() || song->Id.size() >= 10 || IsSongInMyMusic(song->Id)) continue;
    AddSongToLibrary(song->Id);
  }
  ProgramSongGrid->viewport()->update();
}

void TProgramEditForm::TryPlayProgram() {
  TPlayContent content;
  content.Kind = 1;
  content.Source = 5;
  content.Mode = 2;
  // The program is handed over by its id, not by the rows in the grid.
  content.Argument = QStringToGbk(edtProgrammerID->text());
  if (Services_.Player) Services_.Player->PlayContent(content);
}

void TProgramEditForm::ImportSongList() {
  std::string file;
  if (Settings_.ChooseImportFile) {
    file = Settings_.ChooseImportFile();
  } else {
    file = QStringToGbk(ChooseFile(window(), TFileDialogRequest::Open(Q("YoXa歌单文件 (*.slist)"))));
  }
  if (file.empty()) return;
  std::string ids;
  // A file that cannot be read and one without ids end with the same message, before the user is
  // asked to give up the present list.
  if (!ReadSongListFile(file, ids) || ids.empty()) {
    ShowMessage(Utf8ToGbk("文件载入失败！"), kBoxInformation);
    return;
  }
  const std::string question = Utf8ToGbk("导入歌单将替换原来歌单，此歌单原来歌曲列表将被导") + "\n\r" +
                               Utf8ToGbk("入的歌单列表所替换，您确认吗？");
  // Only Yes replaces: a box closed or cancelled by a lost login leaves the list.
  if (ShowMessage(question, kBoxYesNoQuestion) != kMessageBoxYes) return;
  ProgramSongGrid->Clear();
  SongTag_ = 0;
  for (const std::string& id : SplitSongIds(ids)) AddSongRow(id);
  PadSongRows();
}

void TProgramEditForm::ExportSongList() {
  const std::vector<std::string> ids = SongIds();
  if (ids.empty()) {
    ShowMessage(Utf8ToGbk("歌曲列表为空，不需要导出！"), kBoxInformation);
    return;
  }
  std::string file;
  if (Settings_.ChooseExportFile) {
    file = Settings_.ChooseExportFile();
  } else {
    file = QStringToGbk(ChooseFile(window(), TFileDialogRequest::SaveAs(Q("YoXa歌单文件 (*.slist)"))));
  }
  if (file.empty()) return;
  // The length check comes first because size() - 6 would wrap around for a shorter name. Case
  // does not matter: "mix.SList" stays as it is, "mix" becomes "mix.slist" and "mix.txt" becomes
  // "mix.txt.slist".
  if (file.size() < 6 || GbkUpperCase(file.substr(file.size() - 6)) != ".SLIST") file += ".slist";
  std::string error;
  if (!WriteSongListFile(file, JoinSongIds(ids), &error)) std::fprintf(stderr, "song list export: %s\n", error.c_str());
}

// ---- Mouse -----------------------------------------------------------------------------

void TProgramEditForm::SongIconClick(int column, TVirtualNode* node) {
  const auto* song = GetNodeData<TSongInfo>(node);
  if (song == nullptr || song->Id.empty()) return;
  // PlayFocusedSong and DeleteFocusedSong take the song from the focused row, so the focus has to
  // be on the clicked row before the switch.
  ProgramSongGrid->SetFocusedNode(node);
  switch (column) {
    case 4:
      PlayFocusedSong(Services_.Player, ProgramSongGrid, 2);
      break;
    case 5:
      PlayFocusedSong(Services_.Player, ProgramSongGrid, 0);
      break;
    case 6:
      DeleteFocusedSong();
      break;
    case 7:
      if (!IsSongInMyMusic(song->Id)) {
        AddSongToLibrary(song->Id);
        ProgramSongGrid->viewport()->update();
      }
      break;
    case 8:
      // MoveSelectedUp finds its row through the selection, hence the clicked row is selected
      // first; column 9 does the same for moving down.
      ProgramSongGrid->SetSelected(node, true);
      MoveSelectedUp();
      break;
    case 9:
      ProgramSongGrid->SetSelected(node, true);
      MoveSelectedDown();
      break;
    default:
      break;
  }
}

// Ends a drag or a hand cursor on any button release. The flags are cleared before the checks, so
// a drop that changes nothing still leaves no drag behind. A drop on the same row, on padding or
// outside the rows moves nothing.
void TProgramEditForm::FinishRowDrag(const QPoint& release, Qt::MouseButton button) {
  if (!Dragging_ && !HandCursor_) return;
  const bool wasDrag = Dragging_;
  Dragging_ = false;
  HandCursor_ = false;
  ProgramSongGrid->viewport()->unsetCursor();
  if (!wasDrag || button != Qt::LeftButton) return;
  TVirtualNode* from = ProgramSongGrid->GetNodeAt(MouseDownPoint_);
  TVirtualNode* to = ProgramSongGrid->GetNodeAt(release);
  const auto* fromSong = GetNodeData<TSongInfo>(from);
  const auto* toSong = GetNodeData<TSongInfo>(to);
  if (from == nullptr || to == nullptr || from == to || !fromSong || !toSong || fromSong->Id.empty() ||
      toSong->Id.empty()) {
    return;
  }
  ProgramSongGrid->SetSelected(from, false);
  ProgramSongGrid->SetSelected(to, true);
  // Step by step towards the target: the rows between keep their order.
  const int step = to->Index() < from->Index() ? -1 : 1;
  // Dragging row 1 to row 4 swaps 1 with 2, 2 with 3 and 3 with 4, so A B C D E becomes A C D E B.
  // One direct swap would give A E C D B instead.
  for (int at = from->Index(); at != to->Index(); at += step) {
    SwapSongRows(ProgramSongGrid->NodeAtRow(at), ProgramSongGrid->NodeAtRow(at + step));
  }
  AfterRowsMoved();
}

// Handles press, release, double click and move on the grid's viewport. Every path returns false,
// so the grid still gets the event and does its own selecting.
bool TProgramEditForm::SongGridMouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mouse->position().toPoint();
  TVirtualNode* node = ProgramSongGrid->GetNodeAt(at);
  const auto* song = GetNodeData<TSongInfo>(node);
  const bool hasId = song != nullptr && !song->Id.empty();
  const int row = node != nullptr ? node->Index() : -1;
  // The rows' top as the hit areas count it: above the viewport by the scroll.
  const int offsetY = -ProgramSongGrid->OffsetY();
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // Qt sends this event in place of the second press, so MousePressed_ stays false and the
      // release that follows triggers no icon a second time. The flag itself is used up by the
      // next left press, which then starts no drag.
      DoubleClicked_ = true;
      return false;
    case QEvent::MouseButtonPress: {
      MouseDownPoint_ = at;
      MousePressed_ = true;
      if (mouse->button() != Qt::LeftButton) return false;
      if (node != nullptr) ProgramSongGrid->SetFocusedNode(node);
      if (DoubleClicked_) {
        DoubleClicked_ = false;
        return false;
      }
      // Rows are dragged by their text columns; with the starting widths that is x from 1 to 474.
      // The icon columns are left to clicks.
      int textWidth = 0;
      for (int column = 0; column < 4; ++column) textWidth += ProgramSongGrid->header()->sectionSize(column);
      if (hasId && at.x() > 0 && at.x() < textWidth) {
        Dragging_ = true;
        ProgramSongGrid->viewport()->setCursor(Qt::ClosedHandCursor);
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      // The old value is needed below: a release counts as an icon click just when its press was
      // seen here too.
      const bool pressed = MousePressed_;
      MousePressed_ = false;
      FinishRowDrag(at, mouse->button());
      if (!pressed || mouse->button() != Qt::LeftButton || !hasId) return false;
      if (!IsIconClick(MouseDownPoint_.x(), MouseDownPoint_.y(), at.x(), at.y())) return false;
      // The columns are measured from the left edge of the content, so the horizontal scroll is
      // added to the mouse position.
      const int column = IconColumnAt(at.x() + ProgramSongGrid->horizontalScrollBar()->value(), at.y(), row, offsetY,
                                      ColumnWidths(ProgramSongGrid));
      if (column >= 4) SongIconClick(column, node);
      return false;
    }
    case QEvent::MouseMove: {
      // While a button is down the cursor belongs to the press, so a closed hand stays until
      // FinishRowDrag resets it.
      if (MousePressed_) return false;
      if (!hasId) {
        if (HandCursor_) ProgramSongGrid->viewport()->unsetCursor();
        HandCursor_ = false;
        return false;
      }
      const int column = IconColumnAt(at.x() + ProgramSongGrid->horizontalScrollBar()->value(), at.y(), row, offsetY,
                                      ColumnWidths(ProgramSongGrid));
      // The heart of a song already in the collection shows no hand, matching SongIconClick, which
      // ignores that click.
      const bool hand = column >= 4 && (column != 7 || !IsSongInMyMusic(song->Id));
      if (hand) {
        ProgramSongGrid->viewport()->setCursor(Qt::PointingHandCursor);
      } else {
        ProgramSongGrid->viewport()->unsetCursor();
      }
      HandCursor_ = hand;
      return false;
    }
    default:
      return false;
  }
}

bool TProgramEditForm::eventFilter(QObject* watched, QEvent* event) {
  // The controls are laid out again when either panel changes size; false lets the panel go on
  // with its own resize.
  if ((watched == LeftMainPanel || watched == MainPanel) && event->type() == QEvent::Resize) {
    GuardEvent([this] { LayoutControls(); });
    return false;
  }
  if (ProgramSongGrid != nullptr && watched == ProgramSongGrid->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        bool handled = false;
        GuardEvent([&] { handled = SongGridMouse(event); });
        return handled;
      }
      default:
        break;
    }
  }
  return TBasicForm::eventFilter(watched, event);
}

// ---- Drawing ---------------------------------------------------------------------------

void TProgramEditForm::DrawSongCell(QPainter& painter, const TCellPaintInfo& cell) {
  const QRect& r = cell.CellRect;
  // Painted before the check for a song, so padding rows carry the stripes down to the bottom of
  // the grid.
  painter.fillRect(r, cell.Selected ? ProgramSongGrid->SelectionColour()
                                    : (cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250)));
  const auto* song = GetNodeData<TSongInfo>(cell.Node);
  if (song == nullptr || song->Id.empty()) return;
  QFont font = painter.font();
  font.setPointSize(9);
  painter.setFont(font);
  painter.setPen(cell.Selected ? Qt::white : QColor(70, 70, 70));
  const auto text = [&](const QString& value) {
    // The text starts 2 pixels in and may be 5 narrower than the cell, which leaves 3 free on the
    // right: a 145 pixel column shows up to 140. The lower bound keeps very narrow columns from
    // giving a negative width.
    const QString shown = painter.fontMetrics().elidedText(value, Qt::ElideRight, std::max(0, r.width() - 5));
    painter.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
  };
  // Draws the icon 13 by 13 pixels, or the given character when the picture is missing or empty,
  // so the column stays recognisable without its bitmap.
  const auto picture = [&](const TPictureRef& bitmap, const char* fallback) {
    if (bitmap && !bitmap->Empty()) {
      painter.drawImage(QRect(r.left() + 2, r.top() + 3, 13, 13), bitmap->Image);
    } else {
      painter.drawText(QRect(r.left(), r.top(), r.width(), r.height()), Qt::AlignCenter, Q(fallback));
    }
  };
  switch (cell.Column) {
    case 0:
      text(Q(song->Name));
      break;
    case 1:
      text(Q(song->Singer));
      break;
    case 2:
      text(Q(song->Album));
      break;
    case 3:
      text(Q(FormatSeconds(song->Seconds)));
      break;
    case 4:
      DrawPlayPicture(painter, r.topLeft() + QPoint(2, 1), cell.Selected);
      break;
    case 5:
      picture(SongListButtonBitmaps[7], "+");
      break;
    case 6:
      picture(SongListButtonBitmaps[4], "×");
      break;
    case 7:
      // The collection is asked at each paint, so after a song was added a repaint is enough to
      // fill its heart.
      picture(SongListButtonBitmaps[IsSongInMyMusic(song->Id) ? 1 : 0], IsSongInMyMusic(song->Id) ? "♥" : "♡");
      break;
    case 8:
      picture(SongListButtonBitmaps[5], "↑");
      break;
    case 9:
      picture(SongListButtonBitmaps[6], "↓");
      break;
    default:
      break;
  }
}

}  // namespace yoxa
