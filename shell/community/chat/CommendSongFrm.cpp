/*
 * Runs a dialog with three tabs in which the user picks one song, and hands it back as a link for
 * a chat message. The constructor reads the user's song lists and programs into FavorLists_ and
 * OwnPrograms_, whose order matches the two combo boxes, so a combo index also selects the id to
 * load. Choosing an entry or searching collects a vector of songs and replaces the rows of that
 * tab's grid. OK reads the focused row of the visible tab, stores it in Picked and accepts, and
 * PickSong returns that value.
 */
#include "shell/community/chat/CommendSongFrm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <mutex>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/CatalogueSearch.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {

namespace {

// For the UTF-8 literals written here; names from the stores are GBK and go through GbkToQString
// instead.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The collection holds at most this many songs.
constexpr int32_t kCollectionCap = 1'000'000;
// Ids of uploaded songs are this long; a recommendation names catalogue songs.
constexpr size_t kUploadedSongIdChars = 10;

// Play, add to the player, add to the collection: the grid's action columns.
TSongGridColumns PickerSongColumns() {
  TSongGridColumns columns = StandardSongGridColumns();
  // Makes kCollectionColumn the last column, so standard columns with a higher index are dropped.
  columns.resize(kCollectionColumn + 1);
  columns[kPlayColumn].Width = 40;
  return columns;
}

// The songs of a list of ids that the store holds, in the list's order.
std::vector<TSongInfo> SongsOfIds(TSongDataBaseManager* store, const std::string& ids) {
  std::vector<TSongInfo> songs;
  if (store == nullptr) return songs;
  for (const std::string& id : SplitSongIds(ids)) {
    // An id of ten or more characters is skipped without being parsed, and so is one that
    // ListIdNumber gives no number for. A negative GetSong result drops the song too, so the
    // result can be shorter than the id list.
    const std::optional<int32_t> number = id.size() < kUploadedSongIdChars ? ListIdNumber(id) : std::nullopt;
    TSongData song;
    if (number && store->GetSong(*number, song, true) >= 0) songs.push_back(SongInfoFromSongData(std::move(song)));
  }
  return songs;
}

}  // namespace

// The combo boxes and tabs are filled before their change signals are connected. Adding the first
// item to an empty combo box already changes its current index, which would otherwise load songs
// while the dialog is still being built.
TCommendSongForm::TCommendSongForm(QWidget* parent, const TPageServices& services)
    : QDialog(parent), Services_(services) {
  SetUpPickerDialog(*this, "推荐歌曲", 620, 440);
  auto* column = new QVBoxLayout(this);
  Tabs = new QTabWidget(this);
  column->addWidget(Tabs, 1);

  // "我的收藏": the collection and the user's song lists.
  QVBoxLayout* favourColumn = nullptr;
  QWidget* favourTab = AddPickerTab(Tabs, "我的收藏", favourColumn);
  auto* favourRow = new QHBoxLayout();
  MyFavorListComboBox = new QComboBox(favourTab);
  LookButton = new TspSkinButton(favourTab);
  LookButton->setObjectName(QStringLiteral("LookButton"));
  LookButton->setText(Text("查看推荐歌单"));
  favourRow->addWidget(MyFavorListComboBox, 1);
  favourRow->addWidget(LookButton);
  favourColumn->addLayout(favourRow);
  MyFavorSongGrid = MakeGrid(favourTab, favourColumn);
  // The collection comes first, so FavorLists_ is never empty and index 0 is valid for the first
  // fill below. The name is converted to GBK because the loop over FavorLists_ decodes each name
  // from GBK.
  FavorLists_.emplace_back(std::string(kCollectionListId), Utf8ToGbk("我的音乐收藏"));
  if (auto lists = SessionSongLists(Services_.Session)) {
    for (TCommonInfoNode* record = lists->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
      const std::optional<int32_t> id = ListIdNumber(record->GetId());
      const std::string name = record->GetAttr("Name");
      // Lists with a non-numeric id, an id of 1 or less, or no name are left out: id 2 with a name
      // is offered, id 1 is not.
      if (id && *id > 1 && !name.empty()) FavorLists_.emplace_back(record->GetId(), name);
    }
  }
  for (const auto& [id, name] : FavorLists_) MyFavorListComboBox->addItem(GbkToQString(name));

  // "我的节目": the songs of the user's own programs.
  QVBoxLayout* programColumn = nullptr;
  QWidget* programTab = AddPickerTab(Tabs, "我的节目", programColumn);
  MyProgramComboBox = new QComboBox(programTab);
  programColumn->addWidget(MyProgramComboBox);
  MyProgramSongGrid = MakeGrid(programTab, programColumn);
  {
    // The lock is held for the whole walk over the records. Ids and names are copied into
    // OwnPrograms_, so nothing after this block needs the store or the lock.
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    if (auto store = SessionOwnPrograms(Services_.Session)) {
      TCommonInfoNode* list = store->GetProgramInfoList(SessionUser(Services_.Session).Id);
      for (TCommonInfoNode* record = store->GetFirstChild(list); record != nullptr; record = record->GetNextSibling()) {
        // A renamed program not published yet shows its new name, as in my music.
        OwnPrograms_.emplace_back(record->GetAttr("ProgramId"),
                                  record->GetAttr(record->GetIntAttr("Flag") > 1 ? "NewName" : "Name"));
      }
    }
  }
  for (const auto& [id, name] : OwnPrograms_) MyProgramComboBox->addItem(GbkToQString(name));

  // "查看推荐歌单": any song of the catalogue, by a search.
  QVBoxLayout* searchColumn = nullptr;
  QWidget* searchTab = AddPickerTab(Tabs, "查看推荐歌单", searchColumn);
  auto* queryRow = new QHBoxLayout();
  QueryEdit = new QLineEdit(searchTab);
  QueryEdit->setObjectName(QStringLiteral("QueryEdit"));
  SearchButton = new QPushButton(Text("查询"), searchTab);
  // Enter in QueryEdit already starts the search through returnPressed; as an auto-default button
  // of the dialog, this one could be pressed by the same Enter and search twice.
  SearchButton->setAutoDefault(false);
  queryRow->addWidget(QueryEdit, 1);
  queryRow->addWidget(SearchButton);
  searchColumn->addLayout(queryRow);
  auto* kindRow = new QHBoxLayout();
  // The order must match kKinds in Search, which maps the checked button's position to a search
  // kind. The shared parent makes the radio buttons exclusive.
  static const char* const kKinds[3] = {"按歌曲名称", "按歌手名称", "按专辑名称"};
  for (int i = 0; i < 3; ++i) {
    SearchKinds[i] = new QRadioButton(Text(kKinds[i]), searchTab);
    kindRow->addWidget(SearchKinds[i]);
  }
  SearchKinds[0]->setChecked(true);
  kindRow->addStretch(1);
  searchColumn->addLayout(kindRow);
  SearchSongGrid = MakeGrid(searchTab, searchColumn);
  SearchResultLabel = new QLabel(searchTab);
  SearchResultLabel->setObjectName(QStringLiteral("SearchResultLabel"));
  searchColumn->addWidget(SearchResultLabel);

  QObject::connect(MyFavorListComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                   [this](int index) { GuardEvent([&] { FillFavorList(index); }); });
  QObject::connect(MyProgramComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                   [this](int index) { GuardEvent([&] { FillProgramSongs(index); }); });
  // Index 2 is the search tab, the third one added; moving tabs means changing this index, the 1
  // tested in the currentChanged handler and the array in CurrentGrid.
  QObject::connect(LookButton, &QPushButton::clicked, this, [this] { Tabs->setCurrentIndex(2); });
  QObject::connect(SearchButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { Search(); }); });
  QObject::connect(QueryEdit, &QLineEdit::returnPressed, this, [this] { GuardEvent([this] { Search(); }); });
  QPushButton* ok = nullptr;
  column->addLayout(AddPickerOkCancelRow(this, ok));
  QObject::connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKButtonClick(); }); });

  // The first entry of each choice is shown at once (a song list of a
  // program is asked of the service only when its tab is opened).
  FillFavorList(0);
  // The row count is the test for "not loaded yet", so a program that gave no songs is asked for
  // again each time the tab is opened. With no programs the combo index is -1, which
  // FillProgramSongs turns into an empty grid.
  QObject::connect(Tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 1 && MyProgramSongGrid->SongRowCount() == 0) {
      GuardEvent([this] { FillProgramSongs(MyProgramComboBox->currentIndex()); });
    }
  });
}

TSongGrid* TCommendSongForm::MakeGrid(QWidget* tab, QVBoxLayout* column) {
  auto* box = new QWidget(tab);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* grid = new TSongGrid(box);
  grid->SetColumns(PickerSongColumns());
  grid->SetMultiSelect(false);
  auto* bar = new TspSkinScrollBar(Qt::Vertical, box);
  bar->setFixedWidth(10);
  row->addWidget(grid, 1);
  row->addWidget(bar);
  grid->SetScrollBar(bar);
  // The handler captures its own grid, so one IconClick serves all three tabs.
  grid->OnIconClick = [this, grid](TVirtualNode*, int iconColumn) { IconClick(grid, iconColumn); };
  column->addWidget(box, 1);
  return grid;
}

// Takes the songs by value and moves them on; callers must read what they need from the vector
// first. An empty vector leaves the grid without songs.
void TCommendSongForm::FillGrid(TSongGrid* grid, std::vector<TSongInfo> songs) {
  grid->Clear();
  grid->AddSongRows(std::move(songs));
  grid->FillUp();
}

// A bad index or a missing collection still refills the grid, with nothing, so songs of an earlier
// choice don't stay visible.
void TCommendSongForm::FillFavorList(int index) {
  std::vector<TSongInfo> songs;
  auto collection = SessionCollection(Services_.Session);
  if (index >= 0 && index < static_cast<int>(FavorLists_.size()) && collection) {
    const std::string& listId = FavorLists_[static_cast<size_t>(index)].first;
    if (listId == kCollectionListId) {
      collection->QuerySongsEach(
          {}, kCollectionCap, [&songs](TSongData&& song) { songs.push_back(SongInfoFromSongData(std::move(song))); });
    } else if (auto lists = SessionSongLists(Services_.Session)) {
      TCommonInfoNode* record = nullptr;
      if (lists->FindById(listId, record) && record != nullptr) {
        // The list record holds only ids; the songs are looked up in the collection, so a listed
        // song that it lacks is not shown.
        songs = SongsOfIds(collection.get(), record->GetAttr("SongList"));
      }
    }
  }
  FillGrid(MyFavorSongGrid, std::move(songs));
}

void TCommendSongForm::FillProgramSongs(int index) {
  std::vector<TSongInfo> songs;
  TCustomCommAgent* agent = Services_.Session.Agent;
  if (index >= 0 && index < static_cast<int>(OwnPrograms_.size()) && agent != nullptr) {
    // Called directly from the UI event, so the dialog waits until the id list is returned.
    const std::string ids = agent->GetCachedProgramSongList(OwnPrograms_[static_cast<size_t>(index)].first);
    // A program's songs are catalogue songs, in the collection or not.
    songs = SongsOfIds(SessionCatalogue(Services_.Session).get(), ids);
  }
  FillGrid(MyProgramSongGrid, std::move(songs));
}

// An empty or blank query only shows the message and keeps the earlier results. Without a
// catalogue or a usable condition the search ends as one that found nothing.
void TCommendSongForm::Search() {
  const std::string query = TrimText(QStringToGbk(QueryEdit->text()));
  if (query.empty()) {
    TellPickerMessage(Services_.Session, this, "请输入查询条件！");
    return;
  }
  static const TSearchKind kKinds[3] = {kSearchSongName, kSearchSinger, kSearchAlbum};
  int kind = 0;
  for (int i = 0; i < 3; ++i) {
    if (SearchKinds[i]->isChecked()) kind = i;
  }
  std::vector<TSongInfo> songs;
  const std::optional<TFilter> condition = SearchConditionFor(kKinds[kind], query);
  if (auto catalogue = SessionCatalogue(Services_.Session); catalogue && condition) {
    // At most kResultPageSize songs are taken, and the label below counts those, not every match
    // in the catalogue.
    catalogue->QuerySongsEach({*condition}, kResultPageSize,
                              [&songs](TSongData&& song) { songs.push_back(SongInfoFromSongData(std::move(song))); });
  }
  // The label is set before FillGrid, which moves the songs out of the vector and would leave its
  // size meaningless.
  SearchResultLabel->setText(songs.empty() ? Text("没有找到符合条件的歌曲")
                                           : Text("共找到 %1 首歌曲").arg(static_cast<qsizetype>(songs.size())));
  FillGrid(SearchSongGrid, std::move(songs));
  // Sorting follows the fill because it works on the rows just added; the column depends on the
  // kind searched for.
  SearchSongGrid->SortFromCode(SearchSortColumn(kKinds[kind]));
}

void TCommendSongForm::IconClick(TSongGrid* grid, int column) {
  const TSongInfo* song = TSongGrid::RowSong(grid->FocusedNode());
  if (song == nullptr || !IsSongRow(*song)) return;
  TSongIconActions actions;
  // Captures the song pointer, not a copy, so the action must not outlive the row. A song already
  // in my music is not added again, but the grid is repainted either way.
  actions.Collection = [grid, song] {
    if (!IsSongInMyMusic(song->Id)) AddSongToLibrary(song->Id);
    grid->viewport()->update();
  };
  SongIconClick(Services_.Player, grid, column, actions);
}

// The array follows the order in which the tabs were added. Null when no tab is current, which
// OKButtonClick treats as no song chosen.
TSongGrid* TCommendSongForm::CurrentGrid() const {
  TSongGrid* grids[] = {MyFavorSongGrid, MyProgramSongGrid, SearchSongGrid};
  const int index = Tabs->currentIndex();
  return index >= 0 && index < 3 ? grids[index] : nullptr;
}

// Only the visible tab counts: a song focused in another tab is ignored. Without a song row the
// message appears and the dialog stays open.
void TCommendSongForm::OKButtonClick() {
  const TSongGrid* grid = CurrentGrid();
  const TSongInfo* song = grid != nullptr ? TSongGrid::RowSong(grid->FocusedNode()) : nullptr;
  if (song == nullptr || !IsSongRow(*song)) {
    TellPickerMessage(Services_.Session, this, "没有选择歌曲！");
    return;
  }
  Picked = TPickedLink{TPickedLink::Song, song->Id, song->Name, ChatLinkText(2, song->Id)};
  accept();
}

// Blocks until the dialog closes. Cancelling gives nullopt; Picked is read only after acceptance,
// which OKButtonClick requests after filling it, and is copied out before the dialog is destroyed.
std::optional<TPickedLink> PickSong(QWidget* parent, const TPageServices& services) {
  TCommendSongForm dialog(parent, services);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Picked;
}

}  // namespace yoxa
