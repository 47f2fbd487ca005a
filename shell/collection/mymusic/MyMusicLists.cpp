// The page's song grids, the custom song lists and the collection's views.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/Filter.h"
#include "service/stores/SongListFile.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "shell/player/PlayEntryPoints.h"

namespace yoxa {

namespace {

constexpr int kRowHeight = 20;
constexpr int32_t kViewPageSize = 100000;
constexpr uint32_t kInformation = 0x40;
constexpr uint32_t kWarning = 0x30;
constexpr uint32_t kQuestionYesNo = 0x24;

std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

bool IsSongRow(TVirtualNode* node) {
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  return song != nullptr && !song->Id.empty();
}

TSongInfo RowOfCatalogueSong(const TSongData& data) {
  TSongInfo song;
  song.Id = std::to_string(data.Id);
  song.Name = data.SongName;
  song.Singer = data.Singer;
  song.Album = data.AlbumName;
  song.AlbumId = std::to_string(data.AlbumId);
  song.AlbumKind = data.AlbumKind;
  song.AlbumSubkind = data.AlbumSubkind;
  song.Description = data.Description;
  song.Seconds = data.TimeCount;
  return song;
}

}  // namespace

// ---- Song grids ---------------------------------------------------------------------

void TMyMusicForm::WireSongGrid(TVirtualTree* grid, TSongGridKind kind) {
  const bool mine = kind == TSongGridKind::MySongLib;
  const std::vector<std::pair<const char*, int>> columns =
      mine ? std::vector<std::pair<const char*, int>>{{"歌曲名称", 200}, {"歌手", 100}, {"专辑", 150}, {"时间", 40},
                                                      {"", 76},          {"", 18},      {"", 18},      {"", 18}, {"", 18}}
           : std::vector<std::pair<const char*, int>>{{"歌名", 140}, {"歌手", 115}, {"专辑", 170}, {"时间", 40},
                                                      {"", 76},      {"", 18},      {"", 18},      {"", 18}, {"", 18}};
  grid->Model()->SetColumnCount(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    grid->Model()->SetHeaderText(static_cast<int>(i), QString::fromUtf8(columns[i].first));
    grid->setColumnWidth(static_cast<int>(i), columns[i].second);
  }
  grid->SetDefaultNodeHeight(kRowHeight);
  grid->header()->setFixedHeight(mine ? 16 : 18);
  grid->header()->setSectionsMovable(false);
  grid->header()->setStretchLastSection(false);
  grid->SetMultiSelect(true);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  grid->OnGetText = [](TVirtualNode* node, int column) -> QString {
    const TSongInfo* song = GetNodeData<TSongInfo>(node);
    if (song == nullptr || song->Id.empty()) return {};
    switch (column) {
      case 0: return GbkToQString(song->Name);
      case 1: return GbkToQString(song->Singer);
      case 2: return GbkToQString(song->Album);
      case 3: return GbkToQString(FormatSeconds(song->Seconds));
      default: return {};
    }
  };
  grid->OnCompareNodes = [](TVirtualNode* a, TVirtualNode* b, int column) {
    const TSongInfo* left = GetNodeData<TSongInfo>(a);
    const TSongInfo* right = GetNodeData<TSongInfo>(b);
    const bool leftFiller = left == nullptr || left->Id.empty();
    const bool rightFiller = right == nullptr || right->Id.empty();
    if (leftFiller || rightFiller) return (leftFiller ? 1 : 0) - (rightFiller ? 1 : 0);  // fillers last
    switch (column) {
      case 1:
        if (int order = left->Singer.compare(right->Singer)) return order;
        return left->Name.compare(right->Name);
      case 2: return left->Album.compare(right->Album);
      default: return left->Name.compare(right->Name);
    }
  };
  grid->viewport()->installEventFilter(this);
  connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& point) {
    GuardEvent([&] { ShowSongGridMenu(grid, grid->viewport()->mapToGlobal(point)); });
  });
}

void TMyMusicForm::ClearGrid(TVirtualTree* grid) { grid->Clear(); }

void TMyMusicForm::AddSongRow(TVirtualTree* grid, const TSongInfo& song) {
  TSongInfo row;
  row.Id = song.Id;
  row.Name = song.Name;
  row.Singer = song.Singer;
  row.Album = song.Album;
  row.Seconds = song.Seconds;
  TVirtualNode* node = grid->AddChild(nullptr, std::move(row));
  grid->SetCheckBox(node, true);
}

void TMyMusicForm::AddCatalogueRow(TVirtualTree* grid, const TSongData& song) {
  TVirtualNode* node = grid->AddChild(nullptr, RowOfCatalogueSong(song));
  grid->SetCheckBox(node, true);
}

void TMyMusicForm::FillUpSongGrid(TVirtualTree* grid) {
  TVirtualNode* root = grid->Model()->Root();
  while (!root->Children.empty() && !IsSongRow(root->Children.back().get())) {
    grid->DeleteNode(root->Children.back().get());
  }
  const int visible = grid->viewport()->height() / kRowHeight;
  for (int rows = static_cast<int>(root->Children.size()); rows < visible; ++rows) grid->AddChild(nullptr, TSongInfo());
}

void TMyMusicForm::SortGrid(TVirtualTree* grid, int column) { grid->SortTree(column, Qt::AscendingOrder); }

void TMyMusicForm::SelectSongRows(TVirtualTree* grid) {
  for (auto& child : grid->Model()->Root()->Children) grid->SetSelected(child.get(), IsSongRow(child.get()));
}

TVirtualTree* TMyMusicForm::VisibleGrid() const {
  return DistributPageControl->currentWidget() == ProgramTabSheet ? ProgramSongGrid : MySongLibGrid;
}

void TMyMusicForm::CreateSongGridMenu() {
  ProgramSongPopupMenu_ = new QMenu(this);
}

void TMyMusicForm::ShowSongGridMenu(TVirtualTree* grid, const QPoint& globalPoint) {
  TVirtualNode* root = grid->Model()->Root();
  if (root->Children.empty() || !IsSongRow(root->Children.front().get())) return;
  const bool mine = grid == MySongLibGrid;
  bool anySelected = false, anyUnselected = false, addable = false;
  for (auto& child : root->Children) {
    if (!IsSongRow(child.get())) break;
    if (grid->Selected(child.get())) {
      anySelected = true;
      if (!IsSongInMyMusic(GetNodeData<TSongInfo>(child.get())->Id)) addable = true;
    } else {
      anyUnselected = true;
    }
  }
  QMenu* menu = ProgramSongPopupMenu_;
  menu->clear();
  const auto item = [&](const char* caption, std::function<void()> action) {
    QAction* added = menu->addAction(QString::fromUtf8(caption));
    connect(added, &QAction::triggered, this, [action] { GuardEvent(action); });
  };
  if (anyUnselected) item("全选(&Q)", [this, grid] { SelectSongRows(grid); });
  if (anySelected) {
    item("播放(&P)", [grid] { PlaySelectedSongs(grid, 2); });
    item("加入播放器(&L)", [grid] { PlaySelectedSongs(grid, 0); });
    item("查看歌词(&V)", [grid] { OpenSongContentPage(grid); });
    if (mine && addable) {
      item("加入到我的音乐收藏(&A) ", [this] {
        for (TVirtualNode* node : MySongLibGrid->SelectedNodes()) {
          const TSongInfo* song = GetNodeData<TSongInfo>(node);
          if (song != nullptr && !song->Id.empty() && song->Id.size() < 10) AddSongToLibrary(song->Id);
        }
        MySongLibGrid->viewport()->update();
      });
    }
  }
  item("导出歌单(&O) ", [this] { ExportGridAsSongList(VisibleGrid()); });
  if (mine && ViewType == kCustomListsNode) item("删除(&D)", [this] { RemoveFocusedFromList(); });
  menu->popup(globalPoint);
}

void TMyMusicForm::SongGridClicked(TVirtualTree* grid, TVirtualNode* node, int column) {
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  if (song == nullptr || song->Id.empty()) return;
  switch (column) {
    case 4: PlayFocusedSong(grid, 2); break;
    case 5: PlayFocusedSong(grid, 0); break;
    case 6: {
      const TSongGridKind kind = grid == MySongLibGrid ? TSongGridKind::MySongLib : TSongGridKind::ProgramSongs;
      const TColumn6Rule rule = Column6RuleFor(kind, ViewType, IsSongInMyMusic(song->Id));
      if (rule.Action == TColumn6Action::AddToCollection) AddFocusedToCollection();
      if (rule.Action == TColumn6Action::RemoveFromList) RemoveFocusedFromList();
      break;
    }
    default: break;
  }
}

void TMyMusicForm::AddFocusedToCollection() {
  TVirtualTree* grid = ViewType == kFavoriteProgramsNode ? ProgramSongGrid : MySongLibGrid;
  const TSongInfo* song = GetNodeData<TSongInfo>(grid->FocusedNode());
  if (song == nullptr || song->Id.empty() || song->Id.size() > 10 || IsSongInMyMusic(song->Id)) return;
  AddSongToLibrary(song->Id);
  grid->viewport()->update();
}

// ---- Filling MySongLibGrid ------------------------------------------------------------

void TMyMusicForm::FillFromIdList(const std::string& songIds) {
  ClearGrid(MySongLibGrid);
  if (songIds.empty()) return;
  for (const std::string& id : SplitToStrings(songIds, ",")) {
    if (id.size() == 14) {
      // A song a user uploaded: its row as the upload page shows it.
      LogAbsentPage("UploadedSongs " + id);
      continue;
    }
    const std::optional<int64_t> number = ParseWholeNumber(id);
    if (!number || *number < INT32_MIN || *number > INT32_MAX) throw EConvertError("'" + id + "' is not a valid integer value");
    TSongData data;
    auto catalogue = SongDataBase.Get();
    if (catalogue && catalogue->GetSong(static_cast<int32_t>(*number), data, true) >= 0) {
      AddCatalogueRow(MySongLibGrid, data);
    }
  }
  FillUpSongGrid(MySongLibGrid);
}

void TMyMusicForm::FillFromList(int64_t listId, const std::string& songIds) {
  CurrentListId = std::to_string(listId);
  ClearGrid(MySongLibGrid);
  auto collection = MySongDataBase.Get();
  if (!collection) return;
  if (listId == 1) {
    TSongDataArray songs;
    if (collection->QuerySongs({}, kViewPageSize, songs) < 0) return;
    for (const TSongData& song : songs) AddCatalogueRow(MySongLibGrid, song);
    return;
  }
  if (songIds.empty()) return;
  for (const std::string& id : SplitToStrings(songIds, ",")) {
    if (id.size() > 9) continue;
    const std::optional<int64_t> number = ParseWholeNumber(id);
    if (!number) throw EConvertError("'" + id + "' is not a valid integer value");
    TSongData data;
    if (collection->GetSong(static_cast<int32_t>(*number), data, true) >= 0) AddCatalogueRow(MySongLibGrid, data);
  }
}

void TMyMusicForm::ShowListView(TVirtualNode* node) {
  THisInfo* info = Info(node);
  if (info->NodeType == kCustomListsNode && info->Level == 1) return;
  if (BuildGroups(node)) return;
  try {
    const std::optional<int64_t> listId = ParseWholeNumber(info->Id);
    if (info->Level == 3 && info->NodeType == kCustomListsNode && info->Name == AllSongsViewName()) {
      FillFromList(listId.value_or(0), info->SongList);
    } else if (info->Level == 3 && info->NodeType == kCollectionNode) {
      FillFromList(1, info->SongList);
    } else if (info->Level == 2) {
      SongSortTree->SetExpanded(node, true);
      FillFromList(listId.value_or(0), info->SongList);
    } else if (info->Level == 4) {
      const THisInfo* parent = Info(node->Parent);
      if (parent == nullptr) return;
      std::string field;
      if (parent->Name == BySingerViewName()) field = "Singer";
      if (parent->Name == ByAlbumViewName()) field = "AlbumName";
      if (field.empty()) return;
      ClearGrid(MySongLibGrid);
      auto collection = MySongDataBase.Get();
      TSongDataArray songs;
      const int32_t count = collection ? collection->QuerySongs({TFilter{{field, info->Name}, 0}}, kViewPageSize, songs) : -1;
      if (count >= 0) {
        for (const TSongData& song : songs) {
          if (parent->Id != kCollectionListId && !SongListHas(info->SongList, std::to_string(song.Id))) continue;
          AddCatalogueRow(MySongLibGrid, song);
        }
      }
      FillUpSongGrid(MySongLibGrid);
      return;
    } else {
      return;
    }
    FillUpSongGrid(MySongLibGrid);
    SortGrid(MySongLibGrid, 0);
  } catch (const std::exception&) {
    // A song id that is no number ends the fill; the rows so far stay.
  }
}

bool TMyMusicForm::BuildGroups(TVirtualNode* node) {
  THisInfo* info = Info(node);
  const bool bySinger = info->Name == BySingerViewName();
  if (!bySinger && info->Name != ByAlbumViewName()) return false;
  bool handled = false;
  try {
    while (!node->Children.empty()) SongSortTree->DeleteNode(node->Children.back().get());
    FillFromList(ParseWholeNumber(info->Id).value_or(0), info->SongList);
    FillUpSongGrid(MySongLibGrid);
    SortGrid(MySongLibGrid, bySinger ? 1 : 2);
    std::vector<std::string> values;
    for (auto& child : MySongLibGrid->Model()->Root()->Children) {
      const TSongInfo* song = GetNodeData<TSongInfo>(child.get());
      if (song == nullptr || song->Id.empty()) continue;
      values.push_back(bySinger ? song->Singer : song->Album);
    }
    for (const std::string& group : BuildGroupNames(values)) {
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
  THisInfo list;
  list.Id = id;
  list.Name = name;
  list.SongList = songs;
  list.Level = 2;
  list.NodeType = kCustomListsNode;
  TVirtualNode* node = AddNode(branch, std::move(list));
  for (const std::string& view : {AllSongsViewName(), BySingerViewName(), ByAlbumViewName()}) {
    THisInfo child;
    child.Id = id;
    child.Name = view;
    child.SongList = songs;
    child.Level = 3;
    child.NodeType = kCustomListsNode;
    AddNode(node, std::move(child));
  }
}

void TMyMusicForm::LoadCustomLists() {
  TVirtualNode* branch = NodeById(kCustomListsBranchId, kCustomListsNode);
  if (branch == nullptr) return;
  while (!branch->Children.empty()) SongSortTree->DeleteNode(branch->Children.back().get());
  auto store = SongStructInfoManager.Get();
  if (!store) return;
  for (TCommonInfoNode* record = store->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
    const std::string id = record->GetId();
    const std::optional<int64_t> number = ParseWholeNumber(id);
    if (record->GetAttr("Name").empty() || !number || *number <= 1) continue;
    if (FindNode([&](const THisInfo& info) { return info.Id == id && info.Level == 2 && info.NodeType == kCustomListsNode; })) {
      continue;
    }
    AddListNode(branch, id, record->GetAttr("Name"), record->GetAttr("SongList"));
  }
}

bool TMyMusicForm::SaveSongStructInfo() {
  auto store = SongStructInfoManager.Get();
  if (!store || UserDataPath.empty()) return false;
  if (store->SaveToFile(UserDataPath + kSongStructInfoFileName, false)) return true;
  Message(G("歌单保存失败：") + ErrorTextForBox(store->LastError()), kInformation);
  return false;
}

void TMyMusicForm::RemoveFocusedFromList() {
  TVirtualNode* row = MySongLibGrid->FocusedNode();
  if (row == nullptr) {
    Message(G("您没有选中列表歌曲删除！"), kInformation);
    return;
  }
  const TSongInfo* song = GetNodeData<TSongInfo>(row);
  if (song == nullptr || song->Id.empty()) return;
  if (Message(G("您确认删除歌单中的歌曲吗？"), kQuestionYesNo, G("移去确认")) != 6) return;
  TVirtualNode* list = FindNode(
      [&](const THisInfo& info) { return info.NodeType == kCustomListsNode && info.Id == CurrentListId; });
  if (list == nullptr) return;
  THisInfo* listInfo = Info(list);
  listInfo->SongList = RemoveFirstSongOccurrence(listInfo->SongList, song->Id);
  for (auto& child : list->Children) {
    if (THisInfo* view = Info(child.get())) view->SongList = listInfo->SongList;
  }
  if (auto store = SongStructInfoManager.Get()) {
    TCommonInfoNode* record = nullptr;
    if (store->FindById(listInfo->Id, record)) record->SetAttr("SongList", listInfo->SongList);
  }
  SaveSongStructInfo();
  MySongLibGrid->DeleteNode(row);
  FillUpSongGrid(MySongLibGrid);
}

void TMyMusicForm::NewGroupMenuItemClick() {
  TVirtualNode* branch = NodeById(kCustomListsBranchId, kCustomListsNode);
  auto store = SongStructInfoManager.Get();
  if (branch == nullptr || !store) return;
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (auto& child : branch->Children) {
    taken.insert(Info(child.get())->Id);
    names.push_back(Info(child.get())->Name);
  }
  for (TCommonInfoNode* record = store->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
    taken.insert(record->GetId());
  }
  const std::string lastId = branch->Children.empty() ? std::string() : Info(branch->Children.back().get())->Id;
  const std::string id = NewCustomListId(lastId, taken);
  const std::string name = NewCustomListName(CurUserInfo.NickName + G("自定义歌单"), names);
  AddListNode(branch, id, name, "");
  SongSortTree->SetExpanded(branch, true);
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

void TMyMusicForm::EditNodeName(TVirtualNode* node) {
  const QRect rect = SongSortTree->visualRect(SongSortTree->Model()->IndexOf(node));
  auto* editor = new QLineEdit(SongSortTree->viewport());
  editor->setFont(SongSortTree->font());
  editor->setGeometry(rect.adjusted(18, 0, 0, 0));
  editor->setText(GbkToQString(Info(node)->Name));
  editor->selectAll();
  editor->show();
  editor->setFocus();
  const TNodeKey key = KeyOf(*Info(node));
  connect(editor, &QLineEdit::editingFinished, this, [this, editor, key] {
    GuardEvent([&] {
      const std::string text = QStringToGbk(editor->text());
      editor->deleteLater();
      editor->disconnect(this);
      if (TVirtualNode* edited = FindNode([&](const THisInfo& info) { return KeyOf(info) == key; })) {
        SongSortTreeNewText(edited, text);
      }
    });
  });
}

void TMyMusicForm::ReNameGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = Info(node);
  if (info == nullptr) {
    Message(G("您没有选择一个歌单！"), kInformation);
  } else if (info->Id == kCollectionListId || info->Id == kOwnProgramsBranchId) {
    Message(G("该名称不能更改！"), kInformation);
  } else if (info->Level != 2) {
    Message(G("歌单的分支名称不能更改！"), kInformation);
  } else {
    EditNodeName(node);
  }
}

void TMyMusicForm::SongSortTreeNewText(TVirtualNode* node, const std::string& text) {
  THisInfo* info = Info(node);
  if (info == nullptr || node != SongSortTree->FocusedNode() || info->Level != 2) return;
  // An empty or blank name would leave a list that the tree no longer shows.
  info->Name = RenamedListName(info->Name, text);
  SongSortTree->InvalidateNode(node);
  auto store = SongStructInfoManager.Get();
  if (!store) return;
  TCommonInfoNode* record = nullptr;
  if (store->FindById(info->Id, record)) {
    record->SetAttr("Name", info->Name);
  } else {
    store->AddInfo(nullptr, {"0", info->Id, {{"Name", info->Name}}});
  }
  SaveSongStructInfo();
}

void TMyMusicForm::DeleteGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = Info(node);
  if (info == nullptr) {
    Message(G("您没有选择一个歌单！"), kInformation);
  } else if (info->Id == kCollectionListId || info->Id == kOwnProgramsBranchId) {
    Message(G("该歌单不能删除！"), kInformation);
  } else if (info->Level != 2) {
    Message(G("歌单的分支不能删除！"), kInformation);
  } else {
    const std::string question = G("您选择在我的音乐收藏中删除歌单，") + "\r" + G("此歌单将整个在我的音乐收藏中被移去，") +
                                 "\r" + G("您确认从我的音乐收藏中删除您选择的歌单吗？");
    if (Message(question, kQuestionYesNo, G("删除确认")) != 6) return;
    const std::string id = info->Id;
    if (auto store = SongStructInfoManager.Get()) store->DeleteById(id);
    SuppressTreeChange_ = true;
    SongSortTree->DeleteNode(node);
    SuppressTreeChange_ = false;
    SaveSongStructInfo();
  }
}

void TMyMusicForm::PlayGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = Info(node);
  if (info == nullptr) {
    Message(G("您没有选择一个歌单！"), kInformation);
    return;
  }
  if (info->Id == kCollectionListId || info->Id == kOwnProgramsBranchId) {
    Message(G("只有歌单可以试听！"), kInformation);
    return;
  }
  const std::string id = info->Id;
  const std::string songs = info->SongList;
  TVirtualNode* show = nullptr;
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
  FillFromList(ParseWholeNumber(id).value_or(0), songs);
  FillUpSongGrid(MySongLibGrid);
  SortGrid(MySongLibGrid, 0);
  SelectSongRows(MySongLibGrid);
  PlaySelectedSongs(MySongLibGrid, 2);
}

std::string TMyMusicForm::ChooseExportFile() {
  if (Settings_.ChooseExportFile) return Settings_.ChooseExportFile();
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("slist"));
  dialog.setNameFilter(QString::fromUtf8("YoXa歌单文件 (*.slist)"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

bool TMyMusicForm::SongGridMouseEvent(TVirtualTree* grid, QMouseEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    PressX = event->position().toPoint().x();
    PressY = event->position().toPoint().y();
    PressPending = true;
    if (event->button() == Qt::LeftButton) {
      TVirtualNode* node = grid->GetNodeAt(event->position().toPoint());
      if (node != nullptr && node != grid->FocusedNode()) grid->SetFocusedNode(node);
    }
    return false;
  }
  if (event->type() != QEvent::MouseButtonRelease || !PressPending) return false;
  PressPending = false;
  const QPoint point = event->position().toPoint();
  if (event->button() != Qt::LeftButton || std::abs(point.x() - PressX) > 2 || std::abs(point.y() - PressY) > 2) {
    return false;
  }
  TVirtualNode* node = grid->GetNodeAt(point);
  if (!IsSongRow(node)) return false;
  std::vector<int32_t> widths;
  for (int i = 0; i < grid->Model()->columnCount(); ++i) widths.push_back(grid->columnWidth(i));
  const QRect row = grid->visualRect(grid->Model()->IndexOf(node));
  const int32_t column = IconColumnAt(widths, point.x() + grid->header()->offset(), point.y() - row.top());
  if (column < 0) return false;
  grid->SetFocusedNode(node);
  SongGridClicked(grid, node, column);
  return true;
}

void TMyMusicForm::GetInSongListMenuItemClick() {}

void TMyMusicForm::MenuItem5Click() {}

void TMyMusicForm::ExportGridAsSongList(TVirtualTree* grid) {
  std::string ids;
  for (auto& child : grid->Model()->Root()->Children) {
    const TSongInfo* song = GetNodeData<TSongInfo>(child.get());
    if (song == nullptr || song->Id.empty()) continue;
    if (!ids.empty()) ids += ",";
    ids += song->Id;
  }
  if (ids.empty()) {
    Message(G("我的歌曲库为空，不需要导出"), kWarning);
    return;
  }
  const std::string chosen = ChooseExportFile();
  if (chosen.empty()) return;
  std::string error;
  if (!WriteSongListFile(ExportSongListFileName(chosen), ids, &error)) Message(ErrorTextForBox(error), kInformation);
}

}  // namespace yoxa
