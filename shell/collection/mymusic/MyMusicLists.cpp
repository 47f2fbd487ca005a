// The page's song grids, the custom song lists and the collection's views.
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>

#include <algorithm>
#include <any>
#include <optional>
#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/Filter.h"
#include "service/stores/SongListFile.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/GetInSongFrm.h"
#include "shell/songlists/GetOutSongFrm.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {

// Fills the page's song grids and keeps the user's custom lists. A chosen node comes in through
// ShowListView, which either builds singer or album groups or fills MySongLibGrid directly; a fill
// clears the grid, adds the songs, tops it up with filler rows and sorts if needed. A custom list
// lives both as tree nodes and as a record of the session's store, so an edit changes both and
// then writes the store with SaveSongStructInfo. CurrentListId links grid and tree: the fill sets
// it, and removing a song acts on the list it names.
inline namespace mymusic {
namespace {

// The most songs one view asks of the collection, used for the whole collection and for a single
// singer or album.
constexpr int32_t kViewPageSize = 100000;

// Literals are UTF-8 while the page's own strings are GBK, so texts for headings and message boxes
// pass through here. Menu captions go straight into QString and do not.
std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// The layout of the page's two grids (the second is the favourite program's).
TSongGridColumns PageGridColumns(TSongGridKind kind) {
  // Only the first three columns differ from the standard layout; row 0 of the table is for the
  // library grid, row 1 for the program grid, whose columns become 140, 115 and 170 wide.
  const bool mine = kind == TSongGridKind::MySongLib;
  TSongGridColumns columns = StandardSongGridColumns(G(mine ? "歌曲名称" : "歌名"));
  const int widths[2][3] = {{200, 100, 150}, {140, 115, 170}};
  for (int i = 0; i < 3; ++i) columns[static_cast<size_t>(i)].Width = widths[mine ? 0 : 1][i];
  return columns;
}

}  // namespace

// ---- Song grids ---------------------------------------------------------------------

void TMyMusicForm::WireSongGrid(TSongGrid* grid, TSongGridKind kind) {
  // Gives a grid its columns and callbacks. Picture, cursor and hint of the collection column all
  // come from the one rule below, so they agree with each other.
  grid->SetColumns(PageGridColumns(kind));
  grid->AttachInnerScrollBar();
  grid->header()->setFixedHeight(kind == TSongGridKind::MySongLib ? 16 : kSongGridHeaderHeight);
  // This page's icon boxes are the same rows for a click and for the cursor.
  grid->ClickBox = kHoverIconBox;
  grid->OnIconClick = [this, grid](TVirtualNode* node, int column) { SongGridClicked(grid, node, column); };
  // Evaluated on each call, so it follows ViewType as the user moves between nodes. A grid with
  // its own IsInCollection test uses that; otherwise the page's library is asked.
  const auto rule = [this, kind, grid](const TSongInfo& song) {
    return Column6RuleFor(kind, ViewType, grid->IsInCollection ? grid->IsInCollection(song) : IsSongInMyMusic(song.Id));
  };
  // Columns other than the collection one are always active; that one only where the rule gives a
  // hand cursor.
  grid->IsIconActive = [rule](const TSongInfo& song, int column) {
    return column != kCollectionColumn || rule(song).HandCursor;
  };
  grid->CollectionPicture = [rule](const TSongInfo& song) { return rule(song).Picture; };
  grid->OnGetHint = [rule](const TSongInfo& song, int column) {
    if (column != kCollectionColumn) return StandardSongGridHint(column);
    const TColumn6Rule shown = rule(song);
    TSongGridHint hint;
    hint.Text = shown.Hint;
    // The hint for removing gets a box 26 wide, the other hints of this column 100.
    hint.Width = shown.Action == TColumn6Action::RemoveFromList ? 26 : 100;
    return hint;
  };
  grid->OnPopupMenu = [this, grid](const QPoint& globalPos) { ShowSongGridMenu(grid, globalPos); };
}

void TMyMusicForm::ClearGrid(TSongGrid* grid) { grid->Clear(); }

// Copies just the fields a row shows; whatever else the record holds stays behind.
void TMyMusicForm::AddSongRow(TSongGrid* grid, const TSongInfo& song) {
  TSongInfo row;
  row.Id = song.Id;
  row.Name = song.Name;
  row.Singer = song.Singer;
  row.Album = song.Album;
  row.Seconds = song.Seconds;
  grid->AddSongRow(std::move(row));
}

void TMyMusicForm::AddCatalogueRow(TSongGrid* grid, const TSongData& song) {
  grid->AddSongRow(SongInfoFromSongData(song));
}

void TMyMusicForm::FillUpSongGrid(TSongGrid* grid) { grid->FillUp(); }

void TMyMusicForm::SortGrid(TSongGrid* grid, int column) { grid->SortFromCode(column); }

// Any tab other than the program tab counts as the library grid.
TSongGrid* TMyMusicForm::VisibleGrid() const {
  return DistributPageControl->currentWidget() == ProgramTabSheet ? ProgramSongGrid : MySongLibGrid;
}

// The mobile menu is built once with fixed entries. The song menu is only created here, because
// ShowSongGridMenu fills it anew each time it opens.
void TMyMusicForm::CreateSongGridMenu() {
  ProgramSongPopupMenu_ = new QMenu(this);
  MobilePopupMenu = new QMenu(this);
  const std::pair<const char*, int32_t> services[] = {
      {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
  for (const auto& [caption, searchType] : services) {
    QAction* item = MobilePopupMenu->addAction(QString::fromUtf8(caption));
    // The search type is copied under a new name, since the slot runs long after the loop's
    // variables are gone.
    connect(item, &QAction::triggered, this, [this, type = searchType] {
      GuardEvent([&] {
        // The grid is chosen when the entry is clicked, as one menu serves both grids.
        TVirtualTree* grid = DistributPageControl->currentWidget() == SongListTabSheet
                                 ? static_cast<TVirtualTree*>(MySongLibGrid)
                                 : static_cast<TVirtualTree*>(ProgramSongGrid);
        OpenMobileMusicSearch(this, grid, type);
      });
    });
  }
}

// Builds the menu from the state of the rows: a grid whose first row is no song gets no menu, and
// the entries for playing and lyrics need a selection.
void TMyMusicForm::ShowSongGridMenu(TSongGrid* grid, const QPoint& globalPoint) {
  const TSongRowScan scan = grid->ScanRows();
  if (!scan.FirstIsSong) return;
  const bool mine = grid == MySongLibGrid;
  QMenu* menu = ProgramSongPopupMenu_;
  menu->clear();
  // The action is copied into the slot, because popup returns at once and the entry is clicked
  // after this method has ended.
  const auto item = [&](const char* caption, std::function<void()> action) {
    QAction* added = menu->addAction(QString::fromUtf8(caption));
    connect(added, &QAction::triggered, this, [action] { GuardEvent(action); });
  };
  if (scan.AnyUnselected) item("全选(&Q)", [grid] { grid->SelectAllSongs(); });
  if (scan.AnySelected) {
    // The last argument is what separates this entry from the next: 2 plays the selection, 0 adds
    // it to the player.
    item("播放(&P)", [this, grid] { PlaySelectedSongs(Services_.Player, grid, 2); });
    item("加入播放器(&L)", [this, grid] { PlaySelectedSongs(Services_.Player, grid, 0); });
    item("查看歌词(&V)", [this, grid] { OpenSongContentPage(grid, Agent()); });
    if (mine && scan.AnySelectedNotInCollection) {
      item("加入到我的音乐收藏(&A) ", [this] {
        for (TSongInfo* song : MySongLibGrid->SelectedSongs()) {
          // Songs with ids of 10 characters or more, such as the 14-character ids of uploaded
          // songs, are passed over without a message.
          if (song->Id.size() < 10) AddSongToLibrary(song->Id);
        }
        MySongLibGrid->viewport()->update();
      });
    }
  }
  // Exports all songs of the visible grid, whatever is selected.
  item("导出歌单(&O) ", [this] { ExportGridAsSongList(VisibleGrid()); });
  // Offered for custom lists only; in the other views the grid's rows are not entries of a list
  // the user can edit.
  if (mine && ViewType == kCustomListsNode) item("删除(&D)", [this] { RemoveFocusedFromList(); });
  menu->popup(globalPoint);
}

// Filler rows carry no song id and are ignored. The icon click itself is handled by SongIconClick,
// which gets the page's own actions for the collection, mobile and download icons.
void TMyMusicForm::SongGridClicked(TSongGrid* grid, TVirtualNode* node, int column) {
  const TSongInfo* song = TSongGrid::RowSong(node);
  if (song == nullptr || song->Id.empty()) return;
  // The rule that draws the icon also decides what the click does. Both actions work on the grid's
  // focused row, so they count on the click having moved the focus there.
  const auto collection = [this, grid, song] {
    const TSongGridKind kind = grid == MySongLibGrid ? TSongGridKind::MySongLib : TSongGridKind::ProgramSongs;
    const TColumn6Rule rule = Column6RuleFor(kind, ViewType, IsSongInMyMusic(song->Id));
    if (rule.Action == TColumn6Action::AddToCollection) AddFocusedToCollection();
    if (rule.Action == TColumn6Action::RemoveFromList) RemoveFocusedFromList();
  };
  SongIconClick(Services_.Player, grid, column,
                {collection, [this] { MobilePopupMenu->popup(QCursor::pos()); },
                 [song] { OpenDownloadSearch(song->Name, song->Singer); }});
}

// Takes the focused row of the grid that belongs to the current view. Ids longer than 10
// characters and songs already in the collection are left alone.
void TMyMusicForm::AddFocusedToCollection() {
  TSongGrid* grid = ViewType == kFavoriteProgramsNode ? ProgramSongGrid : MySongLibGrid;
  const TSongInfo* song = TSongGrid::RowSong(grid->FocusedNode());
  if (song == nullptr || song->Id.empty() || song->Id.size() > 10 || IsSongInMyMusic(song->Id)) return;
  AddSongToLibrary(song->Id);
  // The collection icon is worked out when a row is painted, so a repaint is enough to change it.
  grid->viewport()->update();
}

// ---- Filling MySongLibGrid ------------------------------------------------------------

void TMyMusicForm::FillFromIdList(const std::string& songIds) {
  // Fills the grid from comma-separated ids, looking up 14-character ids among the uploaded songs
  // and the rest in the catalogue. Songs found in neither are skipped. CurrentListId is not
  // changed, as these songs belong to no custom list.
  ClearGrid(MySongLibGrid);
  if (songIds.empty()) return;
  // Fetched at the first uploaded id and kept for the rest of the call. A missing upload page
  // gives an empty list, which also counts as fetched, so it is not looked for again.
  std::optional<std::vector<TSongInfo>> uploaded;
  for (const std::string& id : SplitToStrings(songIds, ",")) {
    if (id.size() == 14) {
      // A song a user uploaded: its row as the upload page shows it.
      if (!uploaded) {
        IUploadPage* uploads = FindPage<IUploadPage>(Services_);
        uploaded = uploads != nullptr ? uploads->UploadedSongs() : std::vector<TSongInfo>();
      }
      const auto found =
          std::find_if(uploaded->begin(), uploaded->end(), [&](const TSongInfo& song) { return song.Id == id; });
      if (found != uploaded->end()) MySongLibGrid->AddSongRow(*found);
      continue;
    }
    const std::optional<int64_t> number = ParseWholeNumber(id);
    // Tested before the cast to 32 bits: 2147483648 would otherwise turn into another number and
    // could bring up the wrong song. The throw leaves the rows added so far in place.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) {
      throw EConvertError("'" + id + "' is not a valid integer value");
    }
    TSongData data;
    auto catalogue = SessionCatalogue(Services_.Session);
    if (catalogue && catalogue->GetSong(static_cast<int32_t>(*number), data, true) >= 0) {
      AddCatalogueRow(MySongLibGrid, data);
    }
  }
  FillUpSongGrid(MySongLibGrid);
}

// Returns true only when the rows went in already sorted by sortColumn, which BuildGroups uses to
// save a second sort. List 1 is the whole collection and ignores songIds; other lists ignore
// sortColumn. Filler rows are left to the caller, and CurrentListId is set even when nothing could
// be read.
bool TMyMusicForm::FillFromList(int64_t listId, const std::string& songIds, int sortColumn) {
  CurrentListId = std::to_string(listId);
  ClearGrid(MySongLibGrid);
  auto collection = SessionCollection(Services_.Session);
  if (!collection) return false;
  if (listId == 1) {
    // The whole collection goes in as one insertion, each song made its row as
    // it is read: 100,000 songs are held once, not three times over.
    std::vector<std::any> rows;
    const auto made = [&rows](TSongData&& song) { rows.emplace_back(SongInfoFromSongData(std::move(song))); };
    if (collection->QuerySongsEach({}, kViewPageSize, made) < 0) return false;
    // A negative column means no sorting. Sorting the records before they enter the grid gives it
    // a single insertion in final order.
    if (sortColumn >= 0) SortSongRecords(rows, sortColumn, true);
    MySongLibGrid->Model()->AddChildren(nullptr, std::move(rows));
    return sortColumn >= 0;
  }
  if (songIds.empty()) return false;
  for (const std::string& id : SplitToStrings(songIds, ",")) {
    // At most nine characters means at most 999999999, which fits in 32 bits, so the cast below
    // needs no range test. Longer ids, such as those of uploaded songs, are skipped.
    if (id.size() > 9) continue;
    const std::optional<int64_t> number = ParseWholeNumber(id);
    if (!number) throw EConvertError("'" + id + "' is not a valid integer value");
    TSongData data;
    // A negative result means the collection does not have the song; the list keeps its id, but no
    // row is shown.
    if (collection->GetSong(static_cast<int32_t>(*number), data, true) >= 0) AddCatalogueRow(MySongLibGrid, data);
  }
  return false;
}

// Decides by level and type how a node is shown: the branch empties the grid, group views go to
// BuildGroups, and lists, the collection and single groups fill the grid. The node must have a
// record.
void TMyMusicForm::ShowListView(TVirtualNode* node) {
  THisInfo* info = Info(node);
  if (info->NodeType == kCustomListsNode && info->Level == 1) {
    // The branch itself holds no songs. The grid would otherwise keep the
    // songs of the node shown before (an own program's), with this branch's
    // delete icons acting on the list shown before that.
    CurrentListId = info->Id;
    ClearGrid(MySongLibGrid);
    FillUpSongGrid(MySongLibGrid);
    return;
  }
  // BuildGroups fills the grid itself, so nothing is left to do when it reports success.
  if (BuildGroups(node)) return;
  try {
    const std::optional<int64_t> listId = ParseWholeNumber(info->Id);
    if (info->Level == 3 && info->NodeType == kCustomListsNode && info->Name == AllSongsViewName()) {
      // An id that is no number becomes list 0, which is filled from the node's own song ids like
      // any custom list.
      FillFromList(listId.value_or(0), info->SongList);
    } else if (info->Level == 3 && info->NodeType == kCollectionNode) {
      FillFromList(1, info->SongList, kSongNameColumn);
    } else if (info->Level == 2) {
      SongSortTree->SetExpanded(node, true);
      FillFromList(listId.value_or(0), info->SongList);
    } else if (info->Level == 4) {
      // A level 4 node is one singer or one album. It does not know which, so the name of its
      // parent view decides the field to search.
      const THisInfo* parent = Info(node->Parent);
      if (parent == nullptr) return;
      std::string field;
      if (parent->Name == BySingerViewName()) field = "Singer";
      if (parent->Name == ByAlbumViewName()) field = "AlbumName";
      if (field.empty()) return;
      ClearGrid(MySongLibGrid);
      auto collection = SessionCollection(Services_.Session);
      TSongDataArray songs;
      const int32_t count =
          collection ? collection->QuerySongs({TFilter{{field, info->Name}, 0}}, kViewPageSize, songs) : -1;
      if (count >= 0) {
        for (const TSongData& song : songs) {
          // The query covers the whole collection, so for a custom list the songs outside it are
          // dropped here. With a list of "12,40" and a singer who has songs 12 and 13, only 12 is
          // shown. The collection's own groups need no such test.
          if (parent->Id != kCollectionListId && !SongListHasId(info->SongList, std::to_string(song.Id))) continue;
          AddCatalogueRow(MySongLibGrid, song);
        }
      }
      // Leaves before the common sort below, so a group's songs stay in the order the query gave
      // them.
      FillUpSongGrid(MySongLibGrid);
      return;
    } else {
      return;
    }
    // Reached by the branches above that used FillFromList, which adds no filler rows.
    FillUpSongGrid(MySongLibGrid);
    SortGrid(MySongLibGrid, 0);
  } catch (const std::exception&) {
    // A song id that is no number ends the fill; the rows so far stay.
  }
}

// Shows all songs of a list sorted by singer or album and hangs one level 4 node per group under
// the view. It returns false when the node is not such a view or when something threw; the caller
// then goes on with its other cases.
bool TMyMusicForm::BuildGroups(TVirtualNode* node) {
  THisInfo* info = Info(node);
  const bool bySinger = info->Name == BySingerViewName();
  if (!bySinger && info->Name != ByAlbumViewName()) return false;
  bool handled = false;
  try {
    while (!node->Children.empty()) SongSortTree->DeleteNode(node->Children.back().get());
    const int sortColumn = bySinger ? kSingerColumn : kAlbumColumn;
    // The fill doubles as the source of the group names, which are read back from the grid's rows
    // below.
    const bool inOrder = FillFromList(ParseWholeNumber(info->Id).value_or(0), info->SongList, sortColumn);
    FillUpSongGrid(MySongLibGrid);
    // The collection's rows went in sorted (the fillers after them): a second
    // walk of 100,000 rows would only find them in place.
    if (inOrder) {
      MySongLibGrid->MarkSortedFromCode(sortColumn);
    } else {
      SortGrid(MySongLibGrid, sortColumn);
    }
    // Neighbouring rows of one group give its name once (the names are those
    // of the rows in order, repeats next to each other dropped).
    std::vector<std::string> values;
    for (auto& child : MySongLibGrid->Model()->Root()->Children) {
      const TSongInfo* song = TSongGrid::RowSong(child.get());
      // Filler rows have no song and must not add an empty group.
      if (song == nullptr || song->Id.empty()) continue;
      const std::string& value = bySinger ? song->Singer : song->Album;
      if (values.empty() || values.back() != value) values.push_back(value);
    }
    for (const std::string& group : BuildGroupNames(values)) {
      // Each group carries the list's id and songs, which ShowListView needs later to keep the
      // group within its list.
      THisInfo groupInfo;
      groupInfo.Id = info->Id;
      groupInfo.SongList = info->SongList;
      groupInfo.Name = group;
      groupInfo.Level = 4;
      groupInfo.NodeType = info->NodeType;
      AddNode(node, std::move(groupInfo));
    }
    SongSortTree->SetExpanded(node, true);
    handled = true;
  } catch (const std::exception&) {
    handled = false;
  }
  return handled;
}

// ---- Custom lists -----------------------------------------------------------------------

void TMyMusicForm::AddListNode(TVirtualNode* branch, const std::string& id, const std::string& name,
                               const std::string& songs) {
  // The list (level 2) and its three views (level 3) carry its id and songs.
  const auto record = [&](const std::string& caption, int32_t level) {
    return THisInfo{.Id = id,
                    .Name = caption,
                    .SongList = songs,
                    .Level = level,
                    .NodeType = kCustomListsNode,
                    .NeedsFetch = false,
                    .Picture = {}};
  };
  TVirtualNode* node = AddNode(branch, record(name, 2));
  // The order counts: PlayGroupMenuItemClick takes the first child as the view of all songs.
  for (const std::string& view : {AllSongsViewName(), BySingerViewName(), ByAlbumViewName()}) {
    AddNode(node, record(view, 3));
  }
}

// Rebuilds the branch from the top-level records of the store. The old nodes are deleted first, so
// node pointers from before the call are no longer valid.
void TMyMusicForm::LoadCustomLists() {
  TVirtualNode* branch = NodeById(kCustomListsBranchId, kCustomListsNode);
  if (branch == nullptr) return;
  while (!branch->Children.empty()) SongSortTree->DeleteNode(branch->Children.back().get());
  auto store = SessionSongLists(Services_.Session);
  if (!store) return;
  for (TCommonInfoNode* record = store->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
    const std::string id = record->GetId();
    const std::optional<int64_t> number = ParseWholeNumber(id);
    // Records without a name or with an id that is no number are not shown. Ids up to 1 are left
    // out too, because FillFromList takes 1 for the whole collection.
    if (record->GetAttr("Name").empty() || !number || *number <= 1) continue;
    // Two records with the same id give one node, the first one met.
    if (FindNode([&](const THisInfo& info) {
          return info.Id == id && info.Level == 2 && info.NodeType == kCustomListsNode;
        })) {
      continue;
    }
    AddListNode(branch, id, record->GetAttr("Name"), record->GetAttr("SongList"));
  }
}

// Writes the whole store to the user's folder. Without a store or folder it returns false
// silently; a failed write tells the user, and the change stays in memory.
bool TMyMusicForm::SaveSongStructInfo() {
  auto store = SessionSongLists(Services_.Session);
  const std::string folder = DataPath();
  if (!store || folder.empty()) return false;
  if (store->SaveToFile(folder + kSongStructInfoFileName, false)) return true;
  Message(G("歌单保存失败：") + ErrorTextForBox(store->LastError()), kMessageBoxInformation);
  return false;
}

// Takes the focused song out of the list the grid was filled from, after asking. The tree, the
// store and the file are updated before the row goes.
void TMyMusicForm::RemoveFocusedFromList() {
  TVirtualNode* row = MySongLibGrid->FocusedNode();
  if (row == nullptr) {
    Message(G("您没有选中列表歌曲删除！"), kMessageBoxInformation);
    return;
  }
  const TSongInfo* song = TSongGrid::RowSong(row);
  if (song == nullptr || song->Id.empty()) return;
  if (Message(G("您确认删除歌单中的歌曲吗？"), kMessageBoxYesNoQuestion, G("移去确认")) != kMessageBoxResultYes) return;
  // Searched by CurrentListId and not by the tree's focus, because the rows belong to the list
  // that was last filled.
  TVirtualNode* list =
      FindNode([&](const THisInfo& info) { return info.NodeType == kCustomListsNode && info.Id == CurrentListId; });
  if (list == nullptr) return;
  THisInfo* listInfo = Info(list);
  listInfo->SongList = RemoveFirstSongOccurrence(listInfo->SongList, song->Id);
  // The views under the list hold their own copies of the ids; with an old copy the song would
  // come back when a view is chosen.
  for (auto& child : list->Children) {
    if (THisInfo* view = Info(child.get())) view->SongList = listInfo->SongList;
  }
  if (auto store = SessionSongLists(Services_.Session)) {
    TCommonInfoNode* record = nullptr;
    if (store->FindById(listInfo->Id, record)) record->SetAttr("SongList", listInfo->SongList);
  }
  SaveSongStructInfo();
  // Deleted last, since song points into this row and its id was needed above. The fill-up then
  // makes good the missing row.
  MySongLibGrid->DeleteNode(row);
  FillUpSongGrid(MySongLibGrid);
}

// Creates an empty list under a free id and a default name, saves it and opens the name for
// editing. It is stored before the edit, so leaving the editor without a change still gives a
// complete list.
void TMyMusicForm::NewGroupMenuItemClick() {
  TVirtualNode* branch = NodeById(kCustomListsBranchId, kCustomListsNode);
  auto store = SessionSongLists(Services_.Session);
  if (branch == nullptr || !store) return;
  // Every record of the tree counts as taken, with the lists the tree shows,
  // so the new list never takes over a list another window made.
  TSongListRecords taken = SongListTreeRecords();
  for (auto& child : branch->Children) taken.push_back({Info(child.get())->Id, Info(child.get())->Name, {}});
  const std::string lastId = branch->Children.empty() ? std::string() : Info(branch->Children.back().get())->Id;
  const std::string id = NewListIdAfter(lastId, taken);
  const std::string name = NextCustomListName(SessionUser(Services_.Session).NickName, taken);
  AddListNode(branch, id, name, "");
  SongSortTree->SetExpanded(branch, true);
  // The new list has just been added as the branch's last child.
  TVirtualNode* node = branch->Children.back().get();
  SongSortTree->SetFocusedNode(node);
  SongSortTree->SetSelected(node, true);
  TCommonInfoNode* record = nullptr;
  if (store->FindById(id, record)) {
    record->SetAttr("Name", name);
  } else {
    store->AddInfo(nullptr, {"0", id, {{"Name", name}}});
  }
  SaveSongStructInfo();
  EditNodeName(node);
}

// Puts a line editor over the node's place in the tree, moved 18 pixels to the right. The viewport
// is its parent and would delete it with the tree.
void TMyMusicForm::EditNodeName(TVirtualNode* node) {
  const QRect rect = SongSortTree->visualRect(SongSortTree->Model()->IndexOf(node));
  auto* editor = new QLineEdit(SongSortTree->viewport());
  editor->setFont(SongSortTree->font());
  editor->setGeometry(rect.adjusted(18, 0, 0, 0));
  editor->setText(GbkToQString(Info(node)->Name));
  editor->selectAll();
  editor->show();
  editor->setFocus();
  // The key is kept instead of the node, because the tree can be rebuilt while the editor is open,
  // as LoadCustomLists does.
  const TNodeKey key = KeyOf(*Info(node));
  // A page that goes while the editor is open takes the focus from it in its
  // window's close, after the page's own parts have gone: the name is then
  // left as it was.
  std::weak_ptr<bool> alive = Alive_;
  // Qt sends this signal for Enter and for a lost focus alike, so clicking elsewhere also accepts
  // the name.
  connect(editor, &QLineEdit::editingFinished, this, [this, editor, key, alive] {
    if (auto living = alive.lock(); !living || !*living) return;
    GuardEvent([&] {
      const std::string text = QStringToGbk(editor->text());
      // The editor is still sending its signal, so it can only be deleted later. The text is read
      // before this, and the disconnect below keeps the lost focus at its end from running the
      // slot a second time.
      editor->deleteLater();
      editor->disconnect(this);
      if (TVirtualNode* edited = FindNode([&](const THisInfo& info) { return KeyOf(info) == key; })) {
        SongSortTreeNewText(edited, text);
      }
    });
  });
}

// Returns true when the action must not go on, and has then told the user why. The callers use the
// node straight after a false, so they depend on a refusal when nothing is focused. The collection
// and the own programs branch count as fixed.
bool TMyMusicForm::RefusesListAction(TListAction action, const THisInfo* info) {
  const bool fixed = info != nullptr && (info->Id == kCollectionListId || info->Id == kOwnProgramsBranchId);
  const char* refusal = ListActionRefusal(action, info != nullptr, fixed, info != nullptr && info->Level == 2);
  if (refusal != nullptr) Message(G(refusal), kMessageBoxInformation);
  return refusal != nullptr;
}

void TMyMusicForm::ReNameGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  if (!RefusesListAction(TListAction::Rename, Info(node))) EditNodeName(node);
}

// Takes a new name only for a list node, level 2, that still has the focus; for another node the
// text is dropped.
void TMyMusicForm::SongSortTreeNewText(TVirtualNode* node, const std::string& text) {
  THisInfo* info = Info(node);
  if (info == nullptr || node != SongSortTree->FocusedNode() || info->Level != 2) return;
  // An empty or blank name would leave a list that the tree no longer shows.
  if (!IsBlankListName(text)) info->Name = text;
  SongSortTree->InvalidateNode(node);
  auto store = SessionSongLists(Services_.Session);
  if (!store) return;
  TCommonInfoNode* record = nullptr;
  if (store->FindById(info->Id, record)) {
    record->SetAttr("Name", info->Name);
  } else {
    store->AddInfo(nullptr, {"0", info->Id, {{"Name", info->Name}}});
  }
  SaveSongStructInfo();
}

// Deletes the whole list after a confirmation: record first, then the node with its views, then
// the file is written.
void TMyMusicForm::DeleteGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = Info(node);
  if (!RefusesListAction(TListAction::Delete, info)) {
    const std::string question = G("您选择在我的音乐收藏中删除歌单，") + "\r" +
                                 G("此歌单将整个在我的音乐收藏中被移去，") + "\r" +
                                 G("您确认从我的音乐收藏中删除您选择的歌单吗？");
    if (Message(question, kMessageBoxYesNoQuestion, G("删除确认")) != kMessageBoxResultYes) return;
    const std::string id = info->Id;
    if (auto store = SessionSongLists(Services_.Session)) store->DeleteById(id);
    // Keeps the deletion's focus change from being handled as a choice by the user.
    SuppressTreeChange_ = true;
    SongSortTree->DeleteNode(node);
    SuppressTreeChange_ = false;
    SaveSongStructInfo();
  }
}

// Plays the complete list whichever of its nodes has the focus. From a group or a sorted view the
// focus first moves to the list's first view, so that the tree matches the songs in the grid.
void TMyMusicForm::PlayGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = Info(node);
  if (RefusesListAction(TListAction::Play, info)) return;
  // Copied before the focus moves, since handling that change may alter the tree that holds this
  // record.
  const std::string id = info->Id;
  const std::string songs = info->SongList;
  TVirtualNode* show = nullptr;
  // A group sits two levels below its list, so its grandparent is the list and the first child
  // there is the view of all songs.
  if (info->Level == 4 && node->Parent && node->Parent->Parent && !node->Parent->Parent->Children.empty()) {
    show = node->Parent->Parent->Children.front().get();
  } else if (info->Level == 3 && node->Parent && !node->Parent->Children.empty() &&
             node->Parent->Children.front().get() != node) {
    show = node->Parent->Children.front().get();
  }
  if (show != nullptr) {
    SongSortTree->SetFocusedNode(show);
    SongSortTree->SetSelected(show, true);
  }
  // Filled here in any case, so the result does not depend on what the focus change did. All rows
  // are then selected because the player is given the selection.
  FillFromList(ParseWholeNumber(id).value_or(0), songs);
  FillUpSongGrid(MySongLibGrid);
  SortGrid(MySongLibGrid, 0);
  MySongLibGrid->SelectAllSongs();
  PlaySelectedSongs(Services_.Player, MySongLibGrid, 2);
}

// Returns a copy of the page's settings and adds the default file chooser if none was set;
// Settings_ itself is left unchanged.
TSongListDialogSettings TMyMusicForm::DialogSettings() {
  TSongListDialogSettings settings = Settings_.Dialogs;
  if (!settings.ChooseFile) settings.ChooseFile = DefaultSongListDialogSettings(this).ChooseFile;
  return settings;
}

std::string TMyMusicForm::ChooseExportFile() {
  return DialogSettings().ChooseFile(QString::fromUtf8("YoXa歌单文件 (*.slist)"), true, QStringLiteral("slist"));
}

// Opens the import dialog with the current list preselected; a CurrentListId that is no number
// selects 0.
void TMyMusicForm::GetInSongListMenuItemClick() {
  TGetInSongForm dialog(Services_.Session, this, DialogSettings());
  // The choices go in before SelectList, which has to find the list among them.
  dialog.SongListBox->SetChoices(SongListChoices(SongListTreeRecords()));
  dialog.SelectList(ListIdNumber(CurrentListId).value_or(0));
  dialog.exec();
  // A positive result is the id of the list imported into, and its songs are shown at once. Zero
  // only reloads the lists, and a negative result changes nothing.
  if (dialog.ImportResult > 0) {
    FillFromList(dialog.ImportResult, dialog.ImportedIds);
    FillUpSongGrid(MySongLibGrid);
    SortGrid(MySongLibGrid, kSongNameColumn);
  }
  if (dialog.ImportResult >= 0) LoadCustomLists();
}

// Opens the export dialog, prepared like the import one; nothing is read back from it.
void TMyMusicForm::MenuItem5Click() {
  TGetOutSongForm dialog(Services_.Session, this, DialogSettings());
  dialog.SongListBox->SetChoices(SongListChoices(SongListTreeRecords()));
  dialog.SelectList(ListIdNumber(CurrentListId).value_or(0));
  dialog.exec();
}

// Joins the ids of the grid's songs with commas, for example "12,40,7", the same form the fill
// methods split again. Without any ids it tells the user and asks for no file; an empty file name
// ends it silently.
void TMyMusicForm::ExportGridAsSongList(TSongGrid* grid) {
  std::string ids;
  for (const TSongInfo* song : grid->Songs()) {
    if (!ids.empty()) ids += ",";
    ids += song->Id;
  }
  if (ids.empty()) {
    Message(G("我的歌曲库为空，不需要导出"), kMessageBoxNoPicture);
    return;
  }
  const std::string chosen = ChooseExportFile();
  if (chosen.empty()) return;
  std::string error;
  if (!WriteSongListFile(WithFileExtension(chosen, ".slist"), ids, &error))
    Message(ErrorTextForBox(error), kMessageBoxInformation);
}

}  // namespace mymusic
}  // namespace yoxa
