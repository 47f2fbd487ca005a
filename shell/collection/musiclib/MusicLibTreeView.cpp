// The music-search page's song-list tree and its song-list tab: the part of
// TMusicLibForm (MusicLibUnit.h) that keeps the user's lists, over the rules
// of MusicLibTree.h.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "shell/collection/musiclib/MusicLibUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/AddToSongListFrm.h"
#include "shell/songlists/GetInSongFrm.h"
#include "shell/songlists/GetOutSongFrm.h"

namespace yoxa {

inline namespace musiclib {
namespace {

constexpr int kTreeRowHeight = 20;
constexpr int kTreeIndent = 15;
constexpr int kMaxNodeTextBytes = 21;

// The texts the tree draws: the Name cut to 25 - 3 x Kind bytes.
std::string NodeCaption(const THisInfo& info) { return TruncateText(info.Name, 25 - 3 * info.Kind, true); }

}  // namespace

// The tree's drops and its right-button menu.
class TMusicLibForm::TTreeDropFilter : public QObject {
 public:
  // The page is the QObject parent, so the filter lives as long as the page it refers to.
  explicit TTreeDropFilter(TMusicLibForm& page) : QObject(&page), Page_(page) {}

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        bool accepted = false;
        GuardEvent([&] {
          accepted = Page_.SongSortTreeDragOver(qobject_cast<QWidget*>(drag->source()),
                                                Page_.SongSortTree->GetNodeAt(drag->position().toPoint()));
        });
        // Entering is taken so the moves are told; each move decides.
        if (event->type() == QEvent::DragEnter && drag->mimeData()->hasFormat(kSongRowsMimeType)) {
          drag->acceptProposedAction();
        } else if (accepted) {
          drag->acceptProposedAction();
        } else {
          drag->ignore();
        }
        // Returning true keeps the tree view's own drag handling from running afterwards and
        // overruling the answer given here.
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        QWidget* source = qobject_cast<QWidget*>(drop->source());
        TVirtualNode* target = Page_.SongSortTree->GetNodeAt(drop->position().toPoint());
        drop->acceptProposedAction();
        GuardEvent([&] { Page_.SongSortTreeDragDrop(source, target); });
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons go on to the tree, which needs them for selecting and expanding.
        if (mouse->button() != Qt::RightButton) return false;
        GuardEvent([&] {
          TVirtualNode* node = Page_.SongSortTree->GetNodeAt(mouse->position().toPoint());
          // The menu commands for rename, delete and play act on the focused node, so the node
          // under the mouse must take the focus before the menu opens. This runs the normal focus
          // callback, so the list is loaded just as with a left click.
          if (node != nullptr) {
            Page_.SongSortTree->SetFocusedNode(node);
            Page_.SongSortTree->SetSelected(node, true);
          }
          Page_.PrepareTreeMenu(node);
          Page_.SongSortTreePopupMenu->popup(mouse->globalPosition().toPoint());
        });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TMusicLibForm& Page_;
};

THisInfo* TMusicLibForm::NodeInfo(TVirtualNode* node) { return GetNodeData<THisInfo>(node); }

void TMusicLibForm::BuildTree() {
  auto* column = new QVBoxLayout(LeftMainPanel);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(0);
  // The heading's box and the tree share the trees' background picture.
  TreeHeadPaintBox = new TPaintBox(LeftMainPanel);
  TreeHeadPaintBox->setObjectName(QStringLiteral("TreeHeadPaintBox"));
  TreeHeadPaintBox->setFixedHeight(20);
  auto* headingRow = new QHBoxLayout(TreeHeadPaintBox);
  headingRow->setContentsMargins(2, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("歌单列表"), TreeHeadPaintBox);
  heading->setFont(SkinFont(12, true));
  headingRow->addWidget(heading);
  column->addWidget(TreeHeadPaintBox);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  SongSortTree = new TVirtualTree(LeftMainPanel);
  SongSortTree->setObjectName(QStringLiteral("SongSortTree"));
  SongSortTree->SetHeaderVisible(false);
  SongSortTree->SetDefaultNodeHeight(kTreeRowHeight);
  // The view's own indentation is off because OnDrawCell works out the indent from Kind.
  SongSortTree->setIndentation(0);
  SongSortTree->setToolTip(QStringLiteral("右键查看其他功能"));
  SongSortTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SongSortTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SongSortTree->setExpandsOnDoubleClick(true);
  SongSortTree->OnGetText = [](TVirtualNode* node, int) {
    const THisInfo* info = NodeInfo(node);
    return info != nullptr ? GbkToQString(TruncateText(info->Name, kMaxNodeTextBytes, true)) : QString();
  };
  SongSortTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const THisInfo* info = NodeInfo(cell.Node);
    if (info == nullptr) return;
    const QString text = GbkToQString(NodeCaption(*info));
    // Each level moves the text 15 pixels: kind 1 starts 19 pixels from the cell's left edge, kind
    // 3 starts 49. The note sign is drawn 14 pixels before that.
    const int x = cell.CellRect.left() + kTreeIndent * info->Kind + 4;
    // A flat fill would hide the background picture, so it is used just when there is none.
    if (SongSortTree->Background().isNull()) painter.fillRect(cell.CellRect, QColor(244, 247, 251));
    painter.setPen(QColor(58, 110, 166));
    painter.drawText(QRect(x - 14, cell.CellRect.top() + 3, 12, 16), Qt::AlignLeft, QStringLiteral("\u266A"));
    // The box is as wide as the text plus 16 pixels and must be painted before the text, or it
    // would cover it.
    if (cell.Focused) {
      const int textWidth = painter.fontMetrics().horizontalAdvance(text);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawRoundedRect(QRect(x - 5, cell.CellRect.top() + 1, textWidth + 16, 18), 7.5, 7.5);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, cell.CellRect.top() + 3, cell.CellRect.width() - x, 16), Qt::AlignLeft, text);
  };
  SongSortTree->SetSelectionColour(QColor(244, 247, 251));
  SongSortTree->OnFocusChanged = [this](TVirtualNode* node) {
    // Two flags mark focus changes made by code. TreeChangeFromCode_ silences the callback
    // altogether, for callers that load the list themselves or want nothing loaded. CodeSelection_
    // lets the list load but passes fromTree as false, so no navigation step is recorded.
    if (TreeChangeFromCode_ || node == nullptr) return;
    SongSortTreeChange(node, !CodeSelection_);
  };
  // Expanding and collapsing change how many rows are visible, which is what the separate scroll
  // bar's range is computed from.
  connect(SongSortTree, &QTreeView::expanded, this, [this] { GuardEvent([&] { UpdateTreeScrollBar(); }); });
  connect(SongSortTree, &QTreeView::collapsed, this, [this] { GuardEvent([&] { UpdateTreeScrollBar(); }); });
  SongSortTree->setAcceptDrops(true);
  SongSortTree->viewport()->setAcceptDrops(true);
  SongSortTree->setDragDropMode(QAbstractItemView::DropOnly);
  // Item views receive mouse and drag events on their viewport, so a filter on the tree widget
  // itself would not see them.
  SongSortTree->viewport()->installEventFilter(new TTreeDropFilter(*this));
  SongSortTreeVScrollBar = new TspSkinScrollBar(Qt::Vertical, LeftMainPanel);
  SongSortTreeVScrollBar->setFixedWidth(8);
  SongSortTreeVScrollBar->hide();
  connect(SongSortTreeVScrollBar, &QScrollBar::valueChanged, this,
          [this](int position) { SongSortTree->SetOffsetY(position); });
  SongSortTree->OnScroll = [this](int offset) {
    // The bar and the tree drive each other. Blocking the bar's signal here stops the new value
    // from being sent back to the tree as another scroll.
    const QSignalBlocker block(SongSortTreeVScrollBar);
    SongSortTreeVScrollBar->setValue(offset);
  };
  row->addWidget(SongSortTree, 1);
  row->addWidget(SongSortTreeVScrollBar);
  column->addLayout(row, 1);
  KeepTreeBackground(SongSortTree, TreeHeadPaintBox);
}

void TMusicLibForm::BuildListTab() {
  SongListTabSheet = new QWidget;
  SongListTabSheet->setObjectName(QStringLiteral("SongListTabSheet"));
  PageControl->addWidget(SongListTabSheet);
  auto* row = new QHBoxLayout(SongListTabSheet);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  MySongLibGrid = new TSongGrid(SongListTabSheet);
  MySongLibGrid->setObjectName(QStringLiteral("MySongLibGrid"));
  MySongLibGrid->SetColumns(StandardSongGridColumns(Utf8ToGbk("歌曲名称")));
  MySongLibGrid->SetDragSource(true);
  MySongLibGridVScrollBar = new TspSkinScrollBar(Qt::Vertical, SongListTabSheet);
  MySongLibGridVScrollBar->setFixedWidth(10);
  MySongLibGrid->SetScrollBar(MySongLibGridVScrollBar);
  // Column 6 deletes (the collection) or removes (a list) in this grid.
  MySongLibGrid->CollectionPicture = [](const TSongInfo&) { return 4; };
  MySongLibGrid->IsIconActive = [](const TSongInfo&, int) { return true; };
  // CurrentListId is read when the hint is asked for, so the same grid says delete for the
  // collection and remove for a custom list without being rebuilt.
  MySongLibGrid->OnGetHint = [this](const TSongInfo&, int column) {
    if (column != kCollectionColumn) return StandardSongGridHint(column);
    return TSongGridHint{CurrentListId == kCollectionListId ? Utf8ToGbk("删除") : Utf8ToGbk("移出"), 26};
  };
  MySongLibGrid->OnIconClick = [this](TVirtualNode* node, int column) { IconClickList(node, column); };
  MySongLibGrid->OnPopupMenu = [this](const QPoint& at) {
    // PrepareListMenu also sets which items are visible, so it has to run before the popup; false
    // means that no menu is shown.
    if (PrepareListMenu()) MySongLibGridPopupMenu->popup(at);
  };
  row->addWidget(MySongLibGrid, 1);
  row->addWidget(MySongLibGridVScrollBar);
}

// ---- Building and walking the tree ------------------------------------------------

void TMusicLibForm::SelectTreeNodeFromCode(TVirtualNode* node) {
  // The flag must be up while the focus moves: the callback then shows the list as usual but
  // records no step. It comes down again at once so that the user's next click is recorded.
  CodeSelection_ = true;
  SongSortTree->SetFocusedNode(node);
  SongSortTree->SetSelected(node, true);
  CodeSelection_ = false;
}

// Branch and group nodes repeat the Id of their list, so the Id alone is ambiguous and Kind must
// match too. Several groups can share both; the first in tree order is returned.
TVirtualNode* TMusicLibForm::FindTreeNode(const std::string& id, int32_t kind) const {
  for (TVirtualNode* node = SongSortTree->GetFirst(); node != nullptr; node = SongSortTree->GetNext(node)) {
    const THisInfo* info = NodeInfo(node);
    if (info != nullptr && info->Id == id && info->Kind == kind) return node;
  }
  return nullptr;
}

// Climbs until the parent is the invisible root, so a list node is returned unchanged, a branch or
// group gives the list it belongs to, and null gives null.
TVirtualNode* TMusicLibForm::ListNodeOf(TVirtualNode* node) const {
  while (node != nullptr && node->Parent != nullptr && node->Parent != SongSortTree->Model()->Root()) {
    node = node->Parent;
  }
  return node;
}

std::vector<THisInfo> TMusicLibForm::PathTo(TVirtualNode* node) const {
  std::vector<THisInfo> path;
  // Walks upwards and inserts at the front, so the result runs from the list node down to the
  // given node. A null node gives an empty path, which BreadcrumbFor turns into the single search
  // caption.
  for (TVirtualNode* at = node; at != nullptr && at != SongSortTree->Model()->Root(); at = at->Parent) {
    if (const THisInfo* info = NodeInfo(at)) path.insert(path.begin(), *info);
  }
  return path;
}

void TMusicLibForm::AddTreeList(const THisInfo& list) {
  TVirtualNode* node = SongSortTree->AddChild(nullptr, list);
  if (list.Id == kSearchRootListId) return;
  for (const std::string& branch : BranchNames()) {
    // Each branch gets its own copy of the list's Id and song ids, so a node can be shown without
    // looking up its parent. The price is that AppendToSongList and RemoveIdsFromList must update
    // the branches along with the list.
    SongSortTree->AddChild(node, THisInfo{list.Id, branch, list.SongList, kBranchNode});
  }
}

void TMusicLibForm::SaveSongListStore() {
  auto store = SessionSongLists(Services_.Session);
  if (!store) return;
  // A failed save is reported to the user but not undone: the tree and the store in memory keep
  // the change, and the next successful save writes it.
  if (!store->SaveToFile(std::filesystem::path(SessionDataPath(Services_.Session)) / kSongStructInfoFileName, false)) {
    Message(Utf8ToGbk("歌单保存失败：") + ErrorTextForBox(store->LastError()));
  }
}

void TMusicLibForm::BuildSongSortTree(const std::string&) {
  // Clearing can move the focus while nodes are going away. With the flag up, the focus callback
  // does not load lists or record steps in the middle of it.
  TreeChangeFromCode_ = true;
  SongSortTree->Clear();
  TreeChangeFromCode_ = false;
  TSongListRecords records = SongListTreeRecords();
  // A user without lists gets the initial ones. They are stored and saved first and then read
  // back, so the tree is built from the same records as on later runs. Without a store the records
  // stay empty.
  if (records.empty()) {
    if (auto store = SessionSongLists(Services_.Session)) {
      for (const TSongListRecord& record : InitialSongListRecords(Nickname())) {
        store->AddInfo(nullptr, TCommonInfo{"0", record.Id, {{"Name", record.Name}}});
      }
      SaveSongListStore();
      records = SongListTreeRecords();
    }
  }
  for (const THisInfo& list : TreeListNodes(records)) AddTreeList(list);
  UpdateTreeScrollBar();
}

void TMusicLibForm::UpdateTreeScrollBar() {
  int visible = 0;
  for (TVirtualNode* node = SongSortTree->GetFirst(); node != nullptr; node = SongSortTree->GetNext(node)) {
    // A row takes up space just when all its ancestors are expanded, so one collapsed parent is
    // enough to leave it out of the count.
    bool shown = true;
    for (TVirtualNode* parent = node->Parent; parent != nullptr && parent != SongSortTree->Model()->Root();
         parent = parent->Parent) {
      shown = shown && SongSortTree->Expanded(parent);
    }
    visible += shown ? 1 : 0;
  }
  // With 20 visible rows the content is 400 pixels high; in a tree 300 pixels high the bar runs
  // from 0 to 100, the furthest offset that still fills the view.
  const int range = kTreeRowHeight * visible;
  const int height = SongSortTree->ClientHeight();
  if (height < range) {
    // Changing the range can clamp the value and emit valueChanged, which would scroll the tree in
    // the middle of the update.
    const QSignalBlocker block(SongSortTreeVScrollBar);
    SongSortTreeVScrollBar->setRange(0, range - height);
    SongSortTreeVScrollBar->setPageStep(height);
    SongSortTreeVScrollBar->setValue(SongSortTree->OffsetY());
    SongSortTreeVScrollBar->show();
  } else {
    SongSortTreeVScrollBar->hide();
  }
}

void TMusicLibForm::RecordStep(const THisInfo& info) {
  // Id and Name travel as raw bytes, so the GBK text is not converted on the way. GoToStep reads
  // these three values back at indexes 1 to 3, so the order here, in UpdateBreadcrumb and there
  // must stay the same.
  RecordPageStep({QVariant(QByteArray::fromStdString(info.Id)), QVariant(QByteArray::fromStdString(info.Name)),
                  QVariant(info.Kind)});
}

void TMusicLibForm::UpdateBreadcrumb() {
  // Works from the focused node, so the focus must already be on the new node when this is called.
  const TBreadcrumbPlan plan = BreadcrumbFor(PathTo(SongSortTree->FocusedNode()));
  std::vector<std::unique_ptr<TOperationStep>> steps;
  for (const std::optional<THisInfo>& step : plan.Steps) {
    if (step) {
      steps.push_back(PageStep({QVariant(QByteArray::fromStdString(step->Id)),
                                QVariant(QByteArray::fromStdString(step->Name)), QVariant(step->Kind)}));
    } else {
      // A null step keeps its place, so that steps and captions still match by index.
      steps.push_back(nullptr);
    }
  }
  Host().SetGuideBar(plan.Captions, std::move(steps));
}

void TMusicLibForm::GoToStep(const TStepValues& values, uint8_t mode) {
  TBasicForm::GoToStep(values, mode);
  if (!isVisible()) Host().BringForward(*this);
  // The node's values sit at indexes 1 to 3; a shorter step names no node, and bringing the page
  // forward was all it asked for.
  if (values.size() < 4) return;
  const std::string id = values[1].toByteArray().toStdString();
  const std::string name = values[2].toByteArray().toStdString();
  const int32_t kind = values[3].toInt();
  for (TVirtualNode* node = SongSortTree->GetFirst(); node != nullptr; node = SongSortTree->GetNext(node)) {
    const THisInfo* info = NodeInfo(node);
    // Name is compared as well because the groups under one branch share Id and Kind. A group node
    // exists just after its branch has been opened, so a step to one that is not in the tree now
    // matches nothing and leaves the selection alone.
    if (info == nullptr || info->Id != id || info->Name != name || info->Kind != kind) continue;
    // The callback is silenced and SongSortTreeChange is called directly. That way it runs exactly
    // once, even if the node already had the focus, and mode decides whether the step is recorded.
    TreeChangeFromCode_ = true;
    SongSortTree->SetFocusedNode(node);
    SongSortTree->SetSelected(node, true);
    TreeChangeFromCode_ = false;
    SongSortTreeChange(node, mode == 1);
    return;
  }
}

// ---- Selecting a node ---------------------------------------------------------------

void TMusicLibForm::SongSortTreeChange(TVirtualNode* node, bool fromTree) {
  THisInfo* info = NodeInfo(node);
  if (info == nullptr) return;
  UpdateBreadcrumb();
  if (fromTree) RecordStep(*info);
  // The search node has no songs of its own: it brings back the search tab with its last results
  // and leaves CurrentListId as it was.
  if (info->Id == kSearchRootListId) {
    PageControl->setCurrentWidget(SearchTabSheet);
    AllSongLibGrid->viewport()->update();
    return;
  }
  PageControl->setCurrentWidget(SongListTabSheet);
  try {
    // Must come first: for a singer or album branch it fills the grid and builds the groups
    // itself, and true means that nothing is left to do. For other nodes it returns false and the
    // cases below take over.
    if (ExpandGroupNode()) return;
    if (info->Kind == kListNode || (info->Kind == kBranchNode && info->Name == BranchNames()[kAllSongsBranch])) {
      if (info->Kind == kListNode && !SongSortTree->Expanded(node)) SongSortTree->SetExpanded(node, true);
      ShowListPadded(info->Id, info->SongList);
      MySongLibGrid->SortFromCode(kSongNameColumn);
    } else if (info->Kind == kGroupNode) {
      // A group node holds just its singer's or album's name. Which of the two it is follows from
      // the branch above it.
      const THisInfo* branch = NodeInfo(node->Parent);
      const bool bySinger = branch != nullptr && branch->Name == BranchNames()[kBySingerBranch];
      CurrentListId = info->Id;
      MySongLibGrid->Clear();
      TFilter condition;
      condition.Item = {bySinger ? "Singer" : "AlbumName", info->Name};
      condition.Kind = kFilterEqualIgnoreCase;
      TSongDataArray songs;
      if (auto collection = SessionCollection(Services_.Session))
        collection->QuerySongs({condition}, kListQueryCap, songs);
      std::vector<TSongInfo> rows;
      for (const TSongData& song : songs) {
        // The query covers the whole collection, so for a custom list the matches are narrowed to
        // the ids in its SongList. The collection itself takes them all.
        if (info->Id == kCollectionListId || SongListHasId(info->SongList, std::to_string(song.Id))) {
          rows.push_back(SongInfoFromSongData(song));
        }
      }
      MySongLibGrid->AddSongRows(std::move(rows));
      FillListGrid();
    }
  } catch (const std::exception& error) {
    // The grid keeps what it had reached.
    qWarning("song list: %s", error.what());
  }
}

void TMusicLibForm::ShowListSongs(const std::string& listId, const std::string& songList) {
  // Set before anything can fail or return, because drag checks, hints and deletion all judge the
  // grid by this id.
  CurrentListId = listId;
  MySongLibGrid->Clear();
  auto collection = SessionCollection(Services_.Session);
  if (!collection) return;
  std::vector<TSongInfo> rows;
  if (listId == kCollectionListId) {
    TSongDataArray songs;
    collection->QuerySongs({}, kListQueryCap, songs);
    for (const TSongData& song : songs) rows.push_back(SongInfoFromSongData(song));
  } else {
    // Rows follow the order of the ids in the list's text. An id that is not a number, or whose
    // song the collection does not return, is left out of the grid but stays in the list.
    for (const std::string& id : SplitSongIds(songList)) {
      // Nine digits reach at most 999,999,999, which fits in an int32_t; ten digits may not, so
      // longer ids are dropped before they are parsed.
      if (id.size() >= 10) continue;
      const std::optional<int32_t> number = ListIdNumber(id);
      TSongData song;
      if (number && collection->GetSong(*number, song, true) >= 0) rows.push_back(SongInfoFromSongData(song));
    }
  }
  MySongLibGrid->AddSongRows(std::move(rows));
}

void TMusicLibForm::ShowListPadded(const std::string& listId, const std::string& songList) {
  ShowListSongs(listId, songList);
  // Filler rows go in after the songs. They are selectable rows without a song, which is why the
  // handlers below test IsSongNode or RowSong first.
  FillListGrid();
}

void TMusicLibForm::FillListGrid() { MySongLibGrid->FillUp(); }

// Returns true when the focused node is a singer or album branch whose groups were rebuilt, and
// false when the caller still has to show the node. It works on the focused node, not on a
// parameter, so the focus must be set beforehand.
bool TMusicLibForm::ExpandGroupNode() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = NodeInfo(node);
  if (info == nullptr || info->Kind == kListNode) return false;
  try {
    const bool bySinger = info->Name == BranchNames()[kBySingerBranch];
    const bool byAlbum = info->Name == BranchNames()[kByAlbumBranch];
    if (info->Kind != kBranchNode || (!bySinger && !byAlbum)) {
      UpdateTreeScrollBar();
      return false;
    }
    const THisInfo branch = *info;
    while (!node->Children.empty()) SongSortTree->DeleteNode(node->Children.back().get());
    // The groups are taken from the grid's rows, so the whole list has to be loaded and sorted by
    // the singer or album column before the values are collected.
    ShowListPadded(branch.Id, branch.SongList);
    const int column = bySinger ? kSingerColumn : kAlbumColumn;
    MySongLibGrid->SortFromCode(column);
    std::vector<std::string> values;
    for (const TSongInfo* song : MySongLibGrid->Songs()) values.push_back(bySinger ? song->Singer : song->Album);
    for (std::string& group : GroupNodeValues(values)) {
      // The group's name is the value that SongSortTreeChange later queries for, and the Id and
      // SongList copied from the branch let it narrow the matches to this list.
      SongSortTree->AddChild(node, THisInfo{branch.Id, std::move(group), branch.SongList, kGroupNode});
    }
    SongSortTree->SetExpanded(node, true);
    UpdateTreeScrollBar();
    return true;
  } catch (const std::exception&) {
    // After an error the caller goes on, but none of its cases fits a singer or album branch, so
    // the grid stays as far as it was filled.
    UpdateTreeScrollBar();
    return false;
  }
}

// ---- Dragging songs onto the tree ---------------------------------------------------

bool TMusicLibForm::SongSortTreeDragOver(QWidget* source, TVirtualNode* target) const {
  // A drag from any other widget, or from another program, where Qt gives no source widget,
  // becomes 0 and is refused. The cast below relies on this, since past the check the source is
  // one of the two song grids.
  const int kind = source == AllSongLibGrid ? kDragFromResultGrid : (source == MySongLibGrid ? kDragFromListGrid : 0);
  if (kind == 0) return false;
  const auto* grid = static_cast<TSongGrid*>(source);
  return TreeDragAccepted(kind, TSongGrid::IsSongNode(grid->FocusedNode()), NodeInfo(target), CurrentListId);
}

void TMusicLibForm::SongSortTreeDragDrop(QWidget* source, TVirtualNode* target) {
  const int kind = source == AllSongLibGrid ? kDragFromResultGrid : (source == MySongLibGrid ? kDragFromListGrid : 0);
  if (kind == 0) return;
  // A drop on a branch or group counts as a drop on the list above it, so the rule is checked
  // against that list's Id.
  TVirtualNode* listNode = ListNodeOf(target);
  const THisInfo* list = NodeInfo(listNode);
  if (list == nullptr || !TreeDropAccepted(kind, list->Id, CurrentListId)) return;
  int added = 0;
  // Songs from the search have to be in the collection first, because ShowListSongs looks up a
  // custom list's ids there and leaves out those it cannot find.
  if (kind == kDragFromResultGrid) added = AddSelectedToCollection();
  if (list->Id != kCollectionListId) {
    const std::string name = list->Name;
    const int appended = AppendToSongList(listNode, static_cast<TSongGrid*>(source));
    // A count of 0 means that no song was new to the list, and the message then says that the
    // songs are already in it.
    Message(DropOnListText(name, appended));
  } else {
    Message(DropOnCollectionText(added));
  }
}

int TMusicLibForm::AppendToSongList(TVirtualNode* listNode, TSongGrid* source) {
  THisInfo* list = NodeInfo(listNode);
  if (list == nullptr || source == nullptr) return 0;
  std::string text = list->SongList;
  std::vector<std::string> ids;
  for (const TSongInfo* song : source->SelectedSongs()) ids.push_back(song->Id);
  // Extends text in place and returns how many ids were added; that count goes back to the caller
  // for its message.
  const int appended = AppendSongIds(text, ids);
  list->SongList = text;
  // The branches hold their own copies of the ids and are shown from them, so they must change
  // together with the list node.
  for (auto& child : listNode->Children) {
    if (THisInfo* info = NodeInfo(child.get())) info->SongList = text;
  }
  if (auto store = SessionSongLists(Services_.Session)) {
    TCommonInfoNode* record = nullptr;
    // A list that the store does not know yet is added with its name, so the record can be shown
    // again after a rebuild.
    if (store->FindById(list->Id, record)) {
      record->SetAttr("SongList", text);
    } else {
      store->AddInfo(nullptr, TCommonInfo{"0", list->Id, {{"Name", list->Name}, {"SongList", text}}});
    }
    SaveSongListStore();
  }
  return appended;
}

void TMusicLibForm::RemoveIdsFromList(TVirtualNode* listNode, const std::vector<std::string>& ids) {
  THisInfo* list = NodeInfo(listNode);
  if (list == nullptr) return;
  // Updates the tree and the store in memory but does not save. DeleteListSongs may call this for
  // many lists and saves once at the end.
  const std::string text = RemoveSongIds(list->SongList, ids);
  list->SongList = text;
  for (auto& child : listNode->Children) {
    if (THisInfo* info = NodeInfo(child.get())) info->SongList = text;
  }
  TCommonInfoNode* record = nullptr;
  if (auto store = SessionSongLists(Services_.Session); store && store->FindById(list->Id, record)) {
    record->SetAttr("SongList", text);
  }
}

// ---- The tree's menu ----------------------------------------------------------------

void TMusicLibForm::PrepareTreeMenu(TVirtualNode* node) {
  const TTreeMenu menu = TreeMenuFor(NodeInfo(node));
  TreeItems.NewList->setVisible(menu.NewList);
  TreeItems.DeleteList->setVisible(menu.DeleteList);
  TreeItems.Import->setVisible(menu.Import);
  TreeItems.Export->setVisible(menu.Export);
  TreeItems.Rename->setVisible(menu.Rename);
  TreeItems.PlayList->setVisible(menu.PlayList);
}

void TMusicLibForm::NewGroupMenuItemClick() {
  TSongListRecords shown;
  // Reads the top-level nodes, in the order in which the tree shows them; the last one is the
  // starting point for the new id.
  for (const auto& child : SongSortTree->Model()->Root()->Children) {
    if (const THisInfo* info = NodeInfo(child.get())) shown.push_back({info->Id, info->Name, info->SongList});
  }
  // The store may hold lists the tree does not show (no name): none is renamed.
  TSongListRecords taken = SongListTreeRecords();
  taken.insert(taken.end(), shown.begin(), shown.end());
  const std::string id = NewListIdAfter(shown.empty() ? std::string() : shown.back().Id, taken);
  const std::string name = NextCustomListName(Nickname(), shown);
  AddTreeList(THisInfo{id, name, "", kListNode});
  TVirtualNode* node = FindTreeNode(id);
  // The new list takes the focus without being loaded, so the grid and CurrentListId still belong
  // to the list shown before. The focus is needed because SongSortTreeNewText accepts a name for
  // the focused node alone.
  TreeChangeFromCode_ = true;
  SongSortTree->SetFocusedNode(node);
  SongSortTree->SetSelected(node, true);
  TreeChangeFromCode_ = false;
  if (auto store = SessionSongLists(Services_.Session)) {
    TCommonInfoNode* record = nullptr;
    if (store->FindById(id, record)) {
      record->SetAttr("Name", name);
    } else {
      store->AddInfo(nullptr, TCommonInfo{"0", id, {{"Name", name}}});
    }
    // Saved under its default name before editing starts, so the list is kept even if the user
    // leaves the editor without typing a name.
    SaveSongListStore();
  }
  UpdateTreeScrollBar();
  EditNodeText(node);
}

bool TMusicLibForm::RefusesListAction(TListAction action, const THisInfo* info) {
  // The collection and the search node are built in, so they count as fixed whatever the action. A
  // null text from ListActionRefusal means allowed; otherwise the user has been told by the time
  // this returns true.
  const bool fixed = info != nullptr && (info->Id == kCollectionListId || info->Id == kSearchRootListId);
  const char* refusal = ListActionRefusal(action, info != nullptr, fixed, info != nullptr && info->Kind == kListNode);
  if (refusal != nullptr) Message(Utf8ToGbk(refusal));
  return refusal != nullptr;
}

void TMusicLibForm::ReNameGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  if (!RefusesListAction(TListAction::Rename, NodeInfo(node))) EditNodeText(node);
}

void TMusicLibForm::EditNodeText(TVirtualNode* node) {
  const THisInfo* info = NodeInfo(node);
  if (info == nullptr) return;
  auto* editor = new QLineEdit(SongSortTree->viewport());
  editor->setMaxLength(255);
  // The editor covers the row from the indent of its Kind onwards, 15 pixels in for a list.
  editor->setGeometry(
      SongSortTree->visualRect(SongSortTree->Model()->IndexOf(node)).adjusted(kTreeIndent * info->Kind, 0, 0, 0));
  editor->setText(GbkToQString(info->Name));
  editor->selectAll();
  editor->show();
  editor->setFocus();
  // The Id is kept instead of the node pointer, since the tree may be rebuilt or the node deleted
  // while the editor is open. If the list is gone by then, FindTreeNode gives null and the text is
  // dropped.
  const std::string id = info->Id;
  NodeEditor = editor;
  connect(editor, &QLineEdit::editingFinished, this, [this, editor, id] {
    // Qt can emit editingFinished twice, once for Enter and again when hiding the editor takes its
    // focus away. The property lets the first one through and stops the rest.
    if (editor->property("done").toBool()) return;
    editor->setProperty("done", true);
    GuardEvent([&] {
      if (TVirtualNode* edited = FindTreeNode(id)) SongSortTreeNewText(edited, QStringToGbk(editor->text()));
    });
    // Another editor may have been opened in the meantime, and its pointer must not be cleared.
    if (NodeEditor == editor) NodeEditor = nullptr;
    editor->hide();
    // The editor is still emitting the signal that runs this code, so it may be destroyed only
    // after control has returned to the event loop.
    editor->deleteLater();
  });
}

void TMusicLibForm::SongSortTreeNewText(TVirtualNode* node, const std::string& text) {
  THisInfo* info = NodeInfo(node);
  // The text is dropped if the focus has moved to another node by the time editing ends. Branches
  // and groups cannot be renamed, as their names select what they show.
  if (info == nullptr || node != SongSortTree->FocusedNode() || info->Kind != kListNode) return;
  // A list without a visible name would never be shown again: keep the old one.
  if (IsBlankListName(text)) return;
  info->Name = text;
  if (auto store = SessionSongLists(Services_.Session)) {
    TCommonInfoNode* record = nullptr;
    if (store->FindById(info->Id, record)) {
      record->SetAttr("Name", text);
    } else {
      store->AddInfo(nullptr, TCommonInfo{"0", info->Id, {{"Name", text}}});
    }
    SaveSongListStore();
  }
  SongSortTree->InvalidateNode(node);
}

void TMusicLibForm::DeleteGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = NodeInfo(node);
  // info is dereferenced further down without another test, so a missing node has to be refused
  // here.
  if (RefusesListAction(TListAction::Delete, info)) return;
  const std::string question = Utf8ToGbk(
      "您选择在我的音乐收藏中删除歌单，\r此歌单将整个在我的音乐收藏中被移去，\r"
      "您确认从我的音乐收藏中删除您选择的歌单吗？");
  if (Message(question, kMessageBoxYesNoQuestion, Utf8ToGbk("删除确认")) != kMessageBoxResultYes) return;
  // Copied because info points into the node that is deleted below.
  const std::string id = info->Id;
  if (auto store = SessionSongLists(Services_.Session)) store->DeleteById(id);
  // Deleting the focused node can hand the focus to a neighbour, which would otherwise be loaded
  // and recorded as a step of the user's.
  TreeChangeFromCode_ = true;
  SongSortTree->DeleteNode(node);
  TreeChangeFromCode_ = false;
  SaveSongListStore();
  UpdateTreeScrollBar();
}

void TMusicLibForm::PlayGroupMenuItemClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const THisInfo* info = NodeInfo(node);
  if (RefusesListAction(TListAction::Play, info)) return;
  TVirtualNode* listNode = ListNodeOf(node);
  // The whole list is played even when a branch or group has the focus. The focus then moves to
  // the list's first branch, so that the tree does not point at one singer while the grid shows
  // every song. The callback is silenced because the list is loaded just below.
  if (info->Kind != kListNode && !listNode->Children.empty()) {
    TVirtualNode* first = listNode->Children.front().get();
    if (node != first) {
      TreeChangeFromCode_ = true;
      SongSortTree->SetFocusedNode(first);
      SongSortTree->SetSelected(first, true);
      TreeChangeFromCode_ = false;
    }
  }
  const THisInfo* list = NodeInfo(listNode);
  ShowListPadded(list->Id, list->SongList);
  MySongLibGrid->SortFromCode(kSongNameColumn);
  // PlaySelectedSongs is given the grid and no songs, so the rows must be selected first.
  MySongLibGrid->SelectAllSongs();
  PlaySelectedSongs(Services_.Player, MySongLibGrid, 2);
}

void TMusicLibForm::GetInSongListMenuItemClick() {
  TGetInSongForm import(Services_.Session, this, Settings_.Dialogs);
  import.SongListBox->SetChoices(SongListChoices(SongListTreeRecords()));
  import.SelectList(ListIdNumber(CurrentListId).value_or(1));
  RunDialog(import);
  // A negative result leaves the tree alone. Zero rebuilds it, and a positive result is also the
  // id of the list whose imported songs are then shown.
  if (import.ImportResult < 0) return;
  BuildSongSortTree(std::to_string(import.ImportResult));
  if (import.ImportResult > 0) {
    ShowListPadded(std::to_string(import.ImportResult), import.ImportedIds);
    MySongLibGrid->SortFromCode(kSongNameColumn);
  }
}

void TMusicLibForm::GetOutSongListMenuItemClick() {
  TGetOutSongForm exportForm(Services_.Session, this, Settings_.Dialogs);
  exportForm.SongListBox->SetChoices(SongListChoices(SongListTreeRecords()));
  exportForm.SelectList(ListIdNumber(CurrentListId).value_or(1));
  RunDialog(exportForm);
}

// ---- The song-list grid -------------------------------------------------------------

bool TMusicLibForm::PrepareListMenu() {
  // The items are set even when the menu will not open; the caller goes by the returned Opens.
  const TListMenu menu = ListGridMenu(MySongLibGrid->ScanRows());
  ListItems.ViewLyrics->setVisible(menu.ViewLyrics);
  ListItems.Play->setVisible(menu.Play);
  ListItems.AddToPlayer->setVisible(menu.AddToPlayer);
  ListItems.AddToList->setVisible(menu.AddToSongList);
  ListItems.Delete->setVisible(menu.Delete);
  ListItems.SelectAll->setVisible(menu.SelectAll);
  return menu.Opens;
}

void TMusicLibForm::SelectAllMenuItemClick() { MySongLibGrid->SelectAllSongs(); }
void TMusicLibForm::MyPlaySelectMenuItemClick() { PlaySelectedSongs(Services_.Player, MySongLibGrid, 2); }
void TMusicLibForm::MyAddSelectMenuItemClick() { PlaySelectedSongs(Services_.Player, MySongLibGrid, 0); }
void TMusicLibForm::ViewSongContenttItemClick() { OpenSongContentPage(MySongLibGrid, Services_.Session.Agent); }

void TMusicLibForm::AddtoSongListMenuItemClick() {
  // A selection that starts with a filler row counts as empty.
  if (!TSongGrid::IsSongNode(MySongLibGrid->GetFirstSelected())) {
    Message(Utf8ToGbk("您没有选中列表歌曲！"));
    return;
  }
  TAddToSongListForm pick(Services_.Session, this);
  pick.SongListBox->SetChoices(SongListChoices(SongListTreeRecords(), CurrentListId));
  RunDialog(pick);
  if (pick.PickedListId <= 0) return;
  // The songs shown here come from the collection already, so unlike a drop from the result grid
  // they go straight into the list.
  if (TVirtualNode* list = FindTreeNode(std::to_string(pick.PickedListId))) AppendToSongList(list, MySongLibGrid);
}

void TMusicLibForm::IconClickList(TVirtualNode* node, int column) {
  const TSongInfo* song = TSongGrid::RowSong(node);
  // Filler rows show icons too but hold no song, so a click on them ends here.
  if (song == nullptr) return;
  // The callbacks keep a pointer to the row's song, so the row must still exist when one of them
  // runs. Deleting goes by the grid's focused row and not by this pointer.
  SongIconClick(Services_.Player, MySongLibGrid, column,
                {[this] { DeleteFocusedSong(); }, [this, song] { ShowMobileMenu(song->Id); },
                 [this, song] { OpenDownloadSearch(song->Name, song->Singer); }});
}

void TMusicLibForm::DeleteFocusedSong() { DeleteListSongs(true); }

void TMusicLibForm::DelLibSongMenuItemClick() { DeleteListSongs(false); }

void TMusicLibForm::DeleteListSongs(bool focusedOnly) {
  std::vector<TVirtualNode*> rows;
  if (focusedOnly) {
    if (TSongGrid::IsSongNode(MySongLibGrid->FocusedNode())) rows.push_back(MySongLibGrid->FocusedNode());
  } else if (TSongGrid::IsSongNode(MySongLibGrid->GetFirstSelected())) {
    std::vector<int> numbers;
    for (const QModelIndex& index : MySongLibGrid->selectionModel()->selectedRows()) numbers.push_back(index.row());
    // Qt does not promise selectedRows in row order. Without sorting, the loop below could meet a
    // filler first and stop before songs that stand above it.
    std::sort(numbers.begin(), numbers.end());
    // Up to the first selected filler.
    for (int number : numbers) {
      // The grid is flat, so a row number is also the index among the root's children. Node
      // pointers are collected because the numbers would shift once rows are deleted.
      TVirtualNode* row = MySongLibGrid->Model()->Root()->Children[static_cast<size_t>(number)].get();
      if (!TSongGrid::IsSongNode(row)) break;
      rows.push_back(row);
    }
  }
  if (rows.empty()) {
    Message(Utf8ToGbk("您没有选中列表歌曲删除！"));
    return;
  }
  const bool collection = CurrentListId == kCollectionListId;
  std::string question;
  std::string caption;
  if (collection) {
    question = Utf8ToGbk(
        "您选择在我的音乐收藏中删除歌曲，\r此歌曲也将在所有歌单中被移去，\r"
        "您确认从我的音乐收藏中删除您选择的歌曲吗？");
    caption = Utf8ToGbk("删除确认");
  } else {
    question = focusedOnly ? Utf8ToGbk(
                                 "您选择在歌单中移去歌曲，\r此歌曲仍将在我的音乐收藏中，\r"
                                 "只是不再属于这个歌单，您确认移去吗？")
                           : Utf8ToGbk(
                                 "您选择在歌单中移去歌曲，此歌曲仍将在我的音乐收藏中，\r"
                                 "只是不再属于这个歌单，您确认移去吗？");
    caption = Utf8ToGbk("移去确认");
  }
  if (Message(question, kMessageBoxYesNoQuestion, caption) != kMessageBoxResultYes) return;
  // CurrentListId still names the list the rows came from. If that list is no longer in the tree,
  // nothing is deleted, neither from the grid nor from the store.
  TVirtualNode* listNode = FindTreeNode(CurrentListId);
  if (listNode == nullptr) return;
  std::vector<std::string> ids;
  // All ids are copied before the first row goes, since each Id is stored in its row.
  for (TVirtualNode* row : rows) ids.push_back(TSongGrid::RowSong(row)->Id);
  for (TVirtualNode* row : rows) MySongLibGrid->DeleteNode(row);
  if (!collection) {
    RemoveIdsFromList(listNode, ids);
  } else {
    if (auto songs = SessionCollection(Services_.Session)) {
      for (const std::string& id : ids) {
        // An id that is not a number cannot be in the collection by number; it is skipped here but
        // still removed from the lists below.
        if (const std::optional<int32_t> number = ListIdNumber(id)) songs->DeleteSong(*number);
      }
    }
    // A song that leaves the collection leaves every list too.
    for (const auto& child : SongSortTree->Model()->Root()->Children) {
      const THisInfo* info = NodeInfo(child.get());
      if (info != nullptr && info->Id != kCollectionListId && info->Id != kSearchRootListId) {
        RemoveIdsFromList(child.get(), ids);
      }
    }
  }
  // One save covers every list changed above. The grid is then filled up again, because the
  // deleted rows left it shorter.
  SaveSongListStore();
  FillListGrid();
}

}  // namespace musiclib
}  // namespace yoxa
