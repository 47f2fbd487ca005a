/*
 * Builds and drives a song search page: a search row, two rows of index letters, a singer list, a
 * result grid with an album list beside it, and the popup menus. A click or menu choice ends in a
 * handler that asks the session's catalogue for songs, turns them into grid rows and closes with
 * FillResultGrid. ResultKind, PageNo and HasMorePages record where the rows came from, and the
 * paging handlers read them back to choose which query to repeat. LastFilter, the last singer and
 * the two marked letters carry the rest of the state between clicks. The constructor must finish
 * building the widgets before results are filled or login is handled, because those steps use them
 * without checking.
 */
#include "shell/collection/musiclib/MusicLibUnit.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/songlists/AddToSongListFrm.h"
#include "shell/songlists/AlbumListTree.h"
#include "shell/songlists/IndexLetterLabel.h"
#include "shell/songlists/ViewSongListFrm.h"

namespace yoxa {

inline namespace musiclib {
namespace {

constexpr int kAlbumPanelWidth = 120;
const char* const kSearchingSongs = "正在搜索歌曲信息，请稍候...";

// At most 16 characters typed; a longer text set by the page (a search from
// the main window) stays and may only get shorter.
class TTypedLengthValidator : public QValidator {
 public:
  // The line edit becomes the validator's parent and so deletes it. Allowed_ starts at the typing
  // limit and follows the text from then on.
  TTypedLengthValidator(QLineEdit* edit, int maxTyped) : QValidator(edit), MaxTyped_(maxTyped), Allowed_(maxTyped) {
    // setText is not held back by a validator, yet textChanged still fires for it, and that is how
    // a long text raises the limit. With a limit of 16, a text of 30 characters makes Allowed_ 30;
    // cutting it to 20 makes it 20, so 21 is then refused. Since returnPressed needs an acceptable
    // text, this also keeps Return working for a long text set from code.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { Allowed_ = std::max(MaxTyped_, static_cast<int>(text.size())); });
  }
  // Invalid makes the line edit reject a typed change, whereas Intermediate would let the extra
  // characters in.
  State validate(QString& input, int&) const override { return input.size() <= Allowed_ ? Acceptable : Invalid; }

 private:
  int MaxTyped_;
  // Never falls below MaxTyped_, so a short or cleared text can grow back to the full typing
  // limit.
  int Allowed_;
};

// The boxes share one parent, and Qt makes radio buttons with the same parent exclusive. Checking
// one from code therefore clears the others, which is how a handler shows the source of the
// current results with a single setChecked.
QRadioButton* MarkBox(const char* caption, QWidget* parent, bool acts) {
  auto* box = new QRadioButton(QString::fromUtf8(caption), parent);
  // Only the hot-song box acts; the others only show which way the results came.
  if (!acts) box->setAttribute(Qt::WA_TransparentForMouseEvents);
  return box;
}

}  // namespace

// The factory captures nothing and depends on its arguments alone. It passes no settings, so the
// constructor supplies the file chooser and the hot-song request itself.
void RegisterMusicLibPage() {
  RegisterPageClass(kMusicLibSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new TMusicLibForm(host, services, parent);
  });
}

// Fills the gaps in the settings first, then builds the widgets, then shows the empty result
// state. FillResultGrid needs the grid, the count label and the paging buttons from
// BuildSearchTab, and setCurrentWidget needs the stack made there. The login hook comes last
// because LoggedIn touches both grids, the album panel and the tree.
TMusicLibForm::TMusicLibForm(IPageHost& host, const TPageServices& services, QWidget* parent,
                             TMusicLibSettings settings)
    : TBasicForm(host, QStringLiteral("音乐搜索"), parent), Services_(services), Settings_(std::move(settings)) {
  GuestAllowed = true;
  if (!Settings_.Dialogs.ChooseFile) Settings_.Dialogs.ChooseFile = DefaultSongListDialogSettings(this).ChooseFile;
  if (!Settings_.FetchHotSongs) {
    // The agent pointer is copied when the page is built, so a different agent in the session
    // later is not picked up. Without an agent the status is "001"; HotSongRadioBoxClick keeps the
    // ids for "000" and nothing else, so this counts as a failed request.
    Settings_.FetchHotSongs = [agent = Services_.Session.Agent](std::string& status) {
      std::string ids;
      if (agent == nullptr) {
        status = "001";
        return ids;
      }
      agent->GetHotSongs(ids, status);
      return ids;
    };
  }
  BuildTree();
  BuildSearchTab();
  BuildListTab();
  BuildMenus();
  PageControl->setCurrentWidget(SearchTabSheet);
  FillResultGrid();
  SitInLoginHook(Services_.Pages, kMusicLibLoginPage);
}

TMusicLibForm::~TMusicLibForm() = default;

// The texts passed by this page are GBK, which is why UTF-8 literals go through Utf8ToGbk at the
// call. An empty caption falls back to the song list notice caption.
int TMusicLibForm::Message(const std::string& text, uint32_t flags, const std::string& caption) {
  return ShowPageMessageBox(Services_.Session, text, caption.empty() ? SongListNoticeCaption() : caption, flags, this);
}

// A RunDialog function in the settings replaces the modal exec, so a caller can answer dialogs
// without showing them. Code that opens a dialog should come through here to keep that working.
int TMusicLibForm::RunDialog(QDialog& dialog) {
  return Settings_.RunDialog ? Settings_.RunDialog(dialog) : dialog.exec();
}

std::string TMusicLibForm::Nickname() const { return SessionUser(Services_.Session).NickName; }

// ---- Building the search tab ------------------------------------------------------

void TMusicLibForm::BuildSearchTab() {
  // The stack holds the search tab and the song list tab. VisibleGrid compares its current widget
  // to tell which grid the user is looking at.
  PageControl = new QStackedWidget(MainPanel);
  auto* mainLayout = new QVBoxLayout(MainPanel);
  mainLayout->setContentsMargins(4, 4, 4, 4);
  mainLayout->addWidget(PageControl);

  SearchTabSheet = new QWidget;
  SearchTabSheet->setObjectName(QStringLiteral("SearchTabSheet"));
  PageControl->addWidget(SearchTabSheet);
  auto* column = new QVBoxLayout(SearchTabSheet);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* searchRow = new QHBoxLayout;
  searchRow->setSpacing(4);
  AllSongKindComboBox = new QComboBox(SearchTabSheet);
  // The position in this combo box is used directly as the search kind, both when it is read and
  // when SearchMusicLibrary sets it. The captions must therefore stay in the order of the kind
  // constants.
  for (const char* caption : SearchKindCaptions()) AllSongKindComboBox->addItem(QString::fromUtf8(caption));
  AllSongKindComboBox->setFixedWidth(90);
  AllSongContentEdit = new QLineEdit(SearchTabSheet);
  AllSongContentEdit->setValidator(new TTypedLengthValidator(AllSongContentEdit, kMaxTypedSearchChars));
  AllSongContentEdit->setFixedWidth(150);
  AllSongContentComboBox = new QComboBox(SearchTabSheet);
  AllSongContentComboBox->setFixedWidth(150);
  // Remembers which kind the value list was filled for, stored as the kind plus 100. Zero means
  // not filled yet and cannot be confused with kind 0, which is stored as 100.
  AllSongContentComboBox->setProperty("tag", 0);
  AllSongContentComboBox->hide();
  AllSongSearchButton = new TspSkinButton(SearchTabSheet);
  AllSongSearchButton->setText(QStringLiteral("搜索"));
  AllSongSearchButton->setFixedSize(50, 22);
  HotSongRadioBox = MarkBox("最热门歌曲", SearchTabSheet, true);
  searchRow->addWidget(AllSongKindComboBox);
  searchRow->addWidget(AllSongContentEdit);
  searchRow->addWidget(AllSongContentComboBox);
  searchRow->addWidget(AllSongSearchButton);
  searchRow->addSpacing(10);
  searchRow->addWidget(HotSongRadioBox);
  searchRow->addStretch(1);
  column->addLayout(searchRow);

  // Lays out one row of letters for either index. The labels are collected in the member vector
  // passed in, and each label gets its own copy of the click function, so nothing refers to this
  // lambda after the function returns.
  auto indexRow = [&](QRadioButton* box, std::vector<QLabel*>& labels, std::function<void(QLabel*)> onClick) {
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    box->setFixedWidth(92);
    row->addWidget(box);
    for (const std::string& caption : IndexLetterCaptions()) {
      auto* label = new TIndexLetterLabel(QString::fromStdString(caption), SearchTabSheet);
      label->OnClick = onClick;
      labels.push_back(label);
      SetIndexLabelMarked(label, false);
      row->addWidget(label);
    }
    row->addStretch(1);
    column->addLayout(row);
  };
  SingerRadioBox = MarkBox("按歌手索引", SearchTabSheet, false);
  SongNameRadioBox = MarkBox("按歌名索引", SearchTabSheet, false);
  FindSongRadioBox = MarkBox("歌曲搜索", SearchTabSheet, false);
  indexRow(SingerRadioBox, SingerIndexLabels, [this](QLabel* label) { AP1LabelClick(label); });
  indexRow(SongNameRadioBox, SongIndexLabels, [this](QLabel* label) { Label29Click(label); });

  auto* singerRow = new QHBoxLayout;
  FindSongRadioBox->setFixedWidth(92);
  singerRow->addWidget(FindSongRadioBox);
  AllSingerComboBox = new QComboBox(SearchTabSheet);
  AllSingerComboBox->setMaxVisibleItems(27);
  AllSingerComboBox->setFixedWidth(150);
  singerRow->addWidget(new QLabel(QStringLiteral("歌手："), SearchTabSheet));
  singerRow->addWidget(AllSingerComboBox);
  HotSongNoteLabel = new QLabel(SearchTabSheet);
  singerRow->addWidget(HotSongNoteLabel);
  singerRow->addStretch(1);
  ResultInfoLabel = new QLabel(SearchTabSheet);
  ResultInfoLabel->setObjectName(QStringLiteral("ResultInfoLabel"));
  singerRow->addWidget(ResultInfoLabel);
  PageUpButton = new TspSkinButton(SearchTabSheet);
  PageUpButton->setText(QStringLiteral("前一千首"));
  PageDownButton = new TspSkinButton(SearchTabSheet);
  PageDownButton->setText(QStringLiteral("后一千首"));
  for (TspSkinButton* button : {PageUpButton, PageDownButton}) {
    button->setFixedSize(64, 22);
    // Both buttons start hidden; UpdateResultInfo shows them once there is a page to step to.
    button->hide();
    singerRow->addWidget(button);
  }
  column->addLayout(singerRow);

  auto* resultRow = new QHBoxLayout;
  resultRow->setSpacing(0);
  AllSongLibGrid = new TSongGrid(SearchTabSheet);
  AllSongLibGrid->setObjectName(QStringLiteral("AllSongLibGrid"));
  AllSongLibGrid->SetColumns(StandardSongGridColumns());
  AllSongLibGrid->SetDragSource(true);
  AllSongLibGridVScrollBar = new TspSkinScrollBar(Qt::Vertical, SearchTabSheet);
  AllSongLibGridVScrollBar->setFixedWidth(10);
  AllSongLibGrid->SetScrollBar(AllSongLibGridVScrollBar);
  AllSongLibGrid->OnIconClick = [this](TVirtualNode* node, int column) { IconClickResult(node, column); };
  // The menu object does not exist yet at this point. The lambda reads the member when the user
  // clicks, by which time BuildMenus has created it. PrepareResultMenu has to run first, since it
  // sets which items show and whether the menu opens at all.
  AllSongLibGrid->OnPopupMenu = [this](const QPoint& at) {
    if (PrepareResultMenu()) AllSongPopupMenu->popup(at);
  };
  resultRow->addWidget(AllSongLibGrid, 1);
  resultRow->addWidget(AllSongLibGridVScrollBar);

  AlbumPanel = new QWidget(SearchTabSheet);
  AlbumPanel->setFixedWidth(kAlbumPanelWidth);
  auto* albumColumn = new QVBoxLayout(AlbumPanel);
  albumColumn->setContentsMargins(4, 0, 0, 0);
  albumColumn->setSpacing(2);
  albumColumn->addWidget(new QLabel(QStringLiteral("专辑名称"), AlbumPanel));
  AlbumListTree = new TVirtualTree(AlbumPanel);
  SetUpAlbumList(AlbumListTree);
  AlbumListTree->OnFocusChanged = [this](TVirtualNode*) { AlbumListTreeChange(); };
  albumColumn->addWidget(AlbumListTree, 1);
  AlbumPanel->hide();
  resultRow->addWidget(AlbumPanel);
  column->addLayout(resultRow, 1);

  // The activated signal comes from a user's choice and not from setCurrentIndex. The handlers
  // depend on this: they reset the combo boxes to -1 and set the kind from code without starting
  // another search.
  connect(AllSongKindComboBox, &QComboBox::activated, this,
          [this] { GuardEvent([&] { AllSongKindComboBoxChange(); }); });
  connect(AllSongContentComboBox, &QComboBox::activated, this,
          [this] { GuardEvent([&] { AllSongContentComboBoxChange(); }); });
  connect(AllSingerComboBox, &QComboBox::activated, this, [this] { GuardEvent([&] { AllSingerComboBoxChange(); }); });
  connect(AllSongSearchButton, &QPushButton::clicked, this,
          [this] { GuardEvent([&] { AllSongSearchButtonClick(); }); });
  connect(AllSongContentEdit, &QLineEdit::returnPressed, this,
          [this] { GuardEvent([&] { AllSongSearchButtonClick(); }); });
  connect(HotSongRadioBox, &QRadioButton::clicked, this, [this] { GuardEvent([&] { HotSongRadioBoxClick(); }); });
  connect(PageUpButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { PageUpMenuItemClick(); }); });
  connect(PageDownButton, &QPushButton::clicked, this, [this] { GuardEvent([&] { PageDownMenuItemClick(); }); });
}

void TMusicLibForm::BuildMenus() {
  // Adds an item whose action runs inside GuardEvent and returns it, so that the caller can keep
  // it and change its visibility later. The connection holds its own copy of the action.
  auto add = [this](QMenu* menu, const char* caption, std::function<void()> action) {
    QAction* item = menu->addAction(QString::fromUtf8(caption));
    connect(item, &QAction::triggered, this, [action] { GuardEvent(action); });
    return item;
  };
  AllSongPopupMenu = new QMenu(this);
  ResultItems.PageUp = add(AllSongPopupMenu, "前一千首(&B)", [this] { PageUpMenuItemClick(); });
  ResultItems.PageDown = add(AllSongPopupMenu, "后一千首(&N)", [this] { PageDownMenuItemClick(); });
  ResultItems.SelectAll = add(AllSongPopupMenu, "全选(&Q)", [this] { AllSelectAllMenuItemClick(); });
  ResultItems.AddToCollection =
      add(AllSongPopupMenu, "加入到我的音乐收藏(&A)", [this] { AddToMyMusicLibMenuItemClick(); });
  ResultItems.AddToList = add(AllSongPopupMenu, "加入歌单(&T)", [this] { AddToMySongListMenuItemClick(); });
  ResultItems.Play = add(AllSongPopupMenu, "播放(&P)", [this] { AllPlaySelectMenuItemClick(); });
  ResultItems.AddToPlayer = add(AllSongPopupMenu, "加入播放器(&L)", [this] { AllAddSelectMenuItemClick(); });
  ResultItems.ViewLyrics = add(AllSongPopupMenu, "查看歌词(&V)", [this] { ViewAllSongContenttItemClick(); });

  MySongLibGridPopupMenu = new QMenu(this);
  ListItems.SelectAll = add(MySongLibGridPopupMenu, "全选(&Q)", [this] { SelectAllMenuItemClick(); });
  ListItems.AddToList = add(MySongLibGridPopupMenu, "加入我的歌单(&T)", [this] { AddtoSongListMenuItemClick(); });
  ListItems.Delete = add(MySongLibGridPopupMenu, "删除(&D)", [this] { DelLibSongMenuItemClick(); });
  ListItems.Play = add(MySongLibGridPopupMenu, "播放(&P)", [this] { MyPlaySelectMenuItemClick(); });
  ListItems.AddToPlayer = add(MySongLibGridPopupMenu, "加入播放器(&L)", [this] { MyAddSelectMenuItemClick(); });
  ListItems.ViewLyrics = add(MySongLibGridPopupMenu, "查看歌词(&V)", [this] { ViewSongContenttItemClick(); });

  SongSortTreePopupMenu = new QMenu(this);
  TreeItems.NewList = add(SongSortTreePopupMenu, "增加歌单(&A)", [this] { NewGroupMenuItemClick(); });
  TreeItems.DeleteList = add(SongSortTreePopupMenu, "删除歌单(&D)", [this] { DeleteGroupMenuItemClick(); });
  TreeItems.Import = add(SongSortTreePopupMenu, "导入歌单(&O)", [this] { GetInSongListMenuItemClick(); });
  TreeItems.Export = add(SongSortTreePopupMenu, "导出歌单(&S)", [this] { GetOutSongListMenuItemClick(); });
  TreeItems.Rename = add(SongSortTreePopupMenu, "更改歌单(&R)", [this] { ReNameGroupMenuItemClick(); });
  TreeItems.PlayList = add(SongSortTreePopupMenu, "歌单试听(&P)", [this] { PlayGroupMenuItemClick(); });

  MobilePopupMenu = new QMenu(this);
  const std::pair<const char*, int32_t> mobile[] = {
      {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
  for (const auto& [caption, type] : mobile) {
    // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
    // Capturing it by value also matters because the array is gone by the time the item is
    // clicked.
    const int32_t searchType = type;
    add(MobilePopupMenu, caption, [this, searchType] { MobileMenuItemClick(searchType); });
  }
}

// ---- Interface and lifecycle -----------------------------------------------------

void TMusicLibForm::SearchMusicLibrary(int32_t kind, const std::string& text) {
  // Entry point for a search started elsewhere. The page is brought forward and the search root is
  // selected before the kind is checked, so an unknown kind still shows the page but changes no
  // search control. A kind above kSearchAlbum shows the value list and stops there; the text is
  // ignored and no search runs.
  if (!isVisible()) Host().BringForward(*this);
  TVirtualNode* root = FindTreeNode(std::string(kSearchRootListId));
  if (root != nullptr && SongSortTree->FocusedNode() != root) SelectTreeNodeFromCode(root);
  if (kind < kSearchSongName || kind > kSearchGenre) return;
  AllSongKindComboBox->setCurrentIndex(kind);
  // The selector's handler does not run; only which controls show follows it.
  AllSongContentComboBox->setVisible(kind > kSearchAlbum);
  AllSongContentEdit->setVisible(kind <= kSearchAlbum);
  AllSongSearchButton->setVisible(kind <= kSearchAlbum);
  if (kind <= kSearchAlbum) {
    AllSongContentEdit->setText(GbkToQString(text));
    AllSongSearchButtonClick();
  }
}

void TMusicLibForm::ShowSongList(const std::string& songIds) {
  TViewSongListSettings viewer;
  viewer.Opener = Settings_.Opener;
  viewer.Player = Services_.Player;
  std::function<int(TViewSongListForm&)> run;
  if (Settings_.RunDialog) run = [this](TViewSongListForm& form) { return Settings_.RunDialog(form); };
  // The yoxa:: qualifier is needed because the member of the same name hides the free function
  // here; without it the compiler would look no further than the member. The same holds for
  // FillAlbumList and OpenDownloadSearch below.
  yoxa::ShowSongList(Services_.Session, songIds, Services_.PopNewSongIdList, this, std::move(viewer), run);
}

// Brings the page to the state of a newly logged-in user. The stores are created before the
// collection and the tree are shown, and a failure there is logged without stopping the login.
// ResultKind is reset before FillResultGrid so that the count text and paging buttons no longer
// describe the previous search.
void TMusicLibForm::LoggedIn() {
  TBasicForm::LoggedIn();
  AllSongLibGrid->Press = TPressRecognition{};
  MySongLibGrid->Press = TPressRecognition{};
  ResultKind = kResultNothing;
  try {
    CreateLocalStores();
  } catch (const std::exception& error) {
    qWarning("music search page: the user's stores could not be made: %s", error.what());
  }
  ShowListSongs(std::string(kCollectionListId), "");
  MySongLibGrid->SortFromCode(kSongNameColumn);
  BuildSongSortTree();
  SetIndexLabelMarked(SingerIndexLabel, false);
  SetIndexLabelMarked(SongIndexLabel, false);
  SingerIndexLabel = nullptr;
  SongIndexLabel = nullptr;
  AlbumPanel->hide();
  FillResultGrid();
  CloseWaitHint();
}

void TMusicLibForm::LoggedOut() { TBasicForm::LoggedOut(); }

// Returns true on the first activation and false afterwards. Selecting the search root is tied to
// that first time, so a later return to the page leaves the user's place in the tree alone, while
// the breadcrumb is refreshed on each call.
bool TMusicLibForm::Activate() {
  UpdateBreadcrumb();
  if (Activated_) return false;
  Activated_ = true;
  if (TVirtualNode* root = FindTreeNode(std::string(kSearchRootListId))) SelectTreeNodeFromCode(root);
  return true;
}

void TMusicLibForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  // Rebuilt whenever the page is shown, so changes made to the lists while it was hidden appear.
  // The guard keeps an error inside the handler instead of letting it pass through Qt's event
  // code.
  GuardEvent([&] { BuildSongSortTree(); });
}

// ---- The search tab ----------------------------------------------------------------

void TMusicLibForm::SetIndexLabelMarked(QLabel* label, bool marked) { SetIndexLetterLook(label, marked); }

// Clearing the pointers matters as much as the look. The letter handlers compare the clicked label
// with them, so a stale pointer would make the next click on that letter count as a repeat and
// load nothing.
void TMusicLibForm::UnmarkIndexLetters() {
  SetIndexLabelMarked(SingerIndexLabel, false);
  SetIndexLabelMarked(SongIndexLabel, false);
  SingerIndexLabel = nullptr;
  SongIndexLabel = nullptr;
}

// Kinds up to kSearchAlbum take typed text and a search button; later kinds take a value from a
// list, and choosing one starts the search.
void TMusicLibForm::AllSongKindComboBoxChange() {
  const int32_t kind = AllSongKindComboBox->currentIndex();
  AllSongContentComboBox->setVisible(kind > kSearchAlbum);
  AllSongContentEdit->setVisible(kind <= kSearchAlbum);
  AllSongSearchButton->setVisible(kind <= kSearchAlbum);
  // isVisibleTo asks whether the list would show if the tab were shown, so it is filled even while
  // the page is off screen. Opening the popup below needs isVisible, meaning really on screen.
  if (AllSongContentComboBox->isVisibleTo(SearchTabSheet) &&
      AllSongContentComboBox->property("tag").toInt() != kind + 100) {
    AllSongContentComboBox->clear();
    for (const TCodeName& item : SearchValueItems(kind)) {
      AllSongContentComboBox->addItem(GbkToQString(item.Name), QString::fromStdString(item.Code));
    }
    // No value is chosen after a refill. AllSongSearchButtonClick returns early on a negative
    // index, so nothing is searched until the user picks one.
    AllSongContentComboBox->setCurrentIndex(-1);
    if (AllSongContentComboBox->count() > 0 && AllSongContentComboBox->isVisible()) {
      AllSongContentComboBox->setFocus();
      AllSongContentComboBox->showPopup();
    }
  }
  // Stored for typed kinds too. Going from index 4 to 1 and back stores 104, 101, then finds 101
  // different from 104 and fills the list again.
  AllSongContentComboBox->setProperty("tag", kind + 100);
}

void TMusicLibForm::AllSongContentComboBoxChange() { AllSongSearchButtonClick(); }

// Shared by the button, the Return key, the value list and SearchMusicLibrary. The singer list and
// the marked letters are cleared because the new results no longer come from them. With empty
// typed text the user is warned and the rows already in the grid stay.
void TMusicLibForm::AllSongSearchButtonClick() {
  const int32_t kind = AllSongKindComboBox->currentIndex();
  if (kind > kSearchAlbum && AllSongContentComboBox->currentIndex() < 0) return;
  const std::string typed = QStringToGbk(AllSongContentEdit->text());
  if (kind <= kSearchAlbum && typed.empty()) {
    Message(Utf8ToGbk("请输入查询条件！"));
    AllSongContentEdit->setFocus();
    AllSingerComboBox->clear();
    FindSongRadioBox->setChecked(true);
    UnmarkIndexLetters();
    return;
  }
  AlbumPanel->setVisible(kind == kSearchSinger);
  TWaitHintScope wait(kSearchingSongs);
  AllSingerComboBox->clear();
  FindSongRadioBox->setChecked(true);
  UnmarkIndexLetters();
  const std::string value =
      kind <= kSearchAlbum ? typed : AllSongContentComboBox->currentData().toString().toStdString();
  const std::optional<TFilter> condition = SearchConditionFor(kind, value);
  // A kind and value that give no condition leave the grid and its paging state as they were.
  if (!condition) return;
  // Kept for the "all albums" row, which repeats the singer search later. Typed text matches any
  // singer containing it, while AllSingerComboBoxChange stores an exact match that ignores case.
  if (kind == kSearchSinger) {
    LastSingerMatch = kFilterContains;
    LastSingerText = value;
  }
  SearchCatalogue({*condition});
  AllSongLibGrid->SortFromCode(SearchSortColumn(kind));
  if (kind == kSearchSinger) FillAlbumList(*condition, kSingerSearchAlbumCap);
}

// Adds no more than one page of rows. Callers look at the full result first to learn whether more
// follows: with a page size of 1000, a result of 1001 songs sets HasMorePages and the last song is
// dropped here.
void TMusicLibForm::AddCatalogueRows(const TSongDataArray& songs, TSongGrid* grid) {
  std::vector<TSongInfo> rows;
  rows.reserve(std::min<size_t>(songs.size(), kResultPageSize));
  for (const TSongData& song : songs) {
    if (rows.size() == static_cast<size_t>(kResultPageSize)) break;
    rows.push_back(SongInfoFromSongData(song));
  }
  grid->AddSongRows(std::move(rows));
}

void TMusicLibForm::SearchCatalogue(const TFilterArray& filters) {
  // Saved so that ShowSearchPage can run the same search again for another page. Without a
  // catalogue the grid ends up empty and HasMorePages is false.
  LastFilter = filters;
  AllSongLibGrid->Clear();
  ResultKind = kResultFilter;
  PageNo = 1;
  TSongDataArray songs;
  if (auto catalogue = SessionCatalogue(Services_.Session)) catalogue->QuerySongs(filters, kFirstPageQuerySize, songs);
  HasMorePages = songs.size() > static_cast<size_t>(kResultPageSize);
  AddCatalogueRows(songs, AllSongLibGrid);
  FillResultGrid();
}

// Shows another page of the search in LastFilter. It expects a page of 1 or more, which both
// paging handlers ensure, and it leaves ResultKind alone because it is reached only for filter
// results.
void TMusicLibForm::ShowSearchPage(int32_t page) {
  TWaitHintScope wait(kSearchingSongs);
  AllSongLibGrid->Clear();
  PageNo = page;
  TSongDataArray songs;
  if (auto catalogue = SessionCatalogue(Services_.Session)) {
    // The database's last query must be this search's: the page is a window of it.
    catalogue->QuerySongs(LastFilter, 1, songs);
    const TPageRange range = SearchPageRange(page);
    catalogue->QuerySongsRange(range.From, range.To, songs);
  }
  HasMorePages = songs.size() > static_cast<size_t>(kResultPageSize);
  AddCatalogueRows(songs, AllSongLibGrid);
  FillResultGrid();
}

// The last step of loading results. ResultKind, PageNo and HasMorePages must be set and the rows
// added before this, since the count text and the paging buttons are worked out from them.
void TMusicLibForm::FillResultGrid() {
  AllSongLibGrid->FillUp();
  UpdateResultInfo();
}

void TMusicLibForm::UpdateResultInfo() {
  const int32_t shown = AllSongLibGrid->SongRowCount();
  ResultInfoLabel->setText(QString::fromStdString(ResultCountText(ResultKind, PageNo, shown, HasMorePages)));
  const TPagingItems paging = PagingItemsFor(shown > 0, ResultKind, PageNo, HasMorePages);
  // Both steps show while either applies, so the one that does not stays in place, greyed.
  const bool paged = paging.PageUp || paging.PageDown;
  PageUpButton->setVisible(paged);
  PageDownButton->setVisible(paged);
  PageUpButton->setEnabled(paging.PageUp);
  PageDownButton->setEnabled(paging.PageDown);
}

void TMusicLibForm::FillAlbumList(const TFilter& condition, int32_t cap) {
  TAlbumDataArray albums;
  if (auto catalogue = SessionAlbums(Services_.Session)) catalogue->QueryAlbums({condition}, cap, albums);
  yoxa::FillAlbumList(AlbumListTree, albums);
}

// Shows the songs of the focused album, or repeats the last singer search for the "all albums"
// row. A null row means no album has the focus, and the grid is then left alone.
void TMusicLibForm::AlbumListTreeChange() {
  const TAlbumRow* row = FocusedAlbumRow(AlbumListTree);
  if (row == nullptr) return;
  TWaitHintScope wait(kSearchingSongs);
  if (row->Id != kAllAlbumsId) {
    AllSongLibGrid->Clear();
    // Paging acts on filter and song index results, so this kind makes both paging handlers do
    // nothing while an album is shown.
    ResultKind = kResultAlbum;
    std::vector<int32_t> ids;
    if (auto catalogue = SessionCatalogue(Services_.Session)) {
      catalogue->GetAlbumSongIds(row->Id, ids, true);
      std::vector<TSongInfo> rows;
      // Ids are walked from last to first: 3, 7, 9 become rows in the order 9, 7, 3 before the
      // sort by singer below. A song whose lookup returns a negative value is skipped.
      for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        TSongData song;
        if (catalogue->GetSong(*id, song, true) >= 0) rows.push_back(SongInfoFromSongData(song));
      }
      AllSongLibGrid->AddSongRows(std::move(rows));
    }
    FillResultGrid();
  } else {
    TFilter condition;
    condition.Item = {"Singer", LastSingerText};
    condition.Kind = static_cast<uint8_t>(LastSingerMatch);
    SearchCatalogue({condition});
  }
  AllSongLibGrid->SortFromCode(kSingerColumn);
}

void TMusicLibForm::AP1LabelClick(QLabel* label) {
  if (label == nullptr) return;
  // A second click on the marked letter reopens the singer list already loaded, without asking the
  // catalogue again.
  if (label == SingerIndexLabel) {
    AllSingerComboBox->setFocus();
    AllSingerComboBox->showPopup();
    return;
  }
  SetIndexLabelMarked(SongIndexLabel, false);
  SongIndexLabel = nullptr;
  SingerRadioBox->setChecked(true);
  SetIndexLabelMarked(SingerIndexLabel, false);
  SingerIndexLabel = label;
  SetIndexLabelMarked(label, true);
  std::string names;
  {
    TWaitHintScope wait("正在搜索歌手信息，请稍候...");
    const char key = IndexLetterKey(label->text().toStdString());
    if (auto catalogue = SessionCatalogue(Services_.Session)) {
      catalogue->GetSingerList(key, names);
      // An empty answer may mean that the lists for this letter have not been built, so they are
      // built and the question is asked once more. If it is still empty, the singer list stays
      // empty and does not open.
      if (names.empty()) {
        catalogue->BuildInitialLists(key);
        catalogue->GetSingerList(key, names);
      }
    }
  }
  AllSingerComboBox->clear();
  // Runs the pending events while the singer list is empty. Other handlers may run inside this
  // call; the names to add are held in a local string and do not depend on them.
  QApplication::processEvents();
  for (const std::string& name : SplitToStrings(names, "|")) {
    if (!name.empty()) AllSingerComboBox->addItem(GbkToQString(name));
  }
  AllSingerComboBox->setCurrentIndex(-1);
  if (AllSingerComboBox->count() > 0 && isVisible()) {
    AllSingerComboBox->setFocus();
    AllSingerComboBox->showPopup();
  }
}

// Runs an exact singer search for the chosen name. The marked singer letter is kept, because the
// list being used belongs to it, while the song letter is cleared. Setting the last singer here
// makes the "all albums" row return to this singer and not to an earlier typed one.
void TMusicLibForm::AllSingerComboBoxChange() {
  if (AllSingerComboBox->currentIndex() < 0 || AllSingerComboBox->currentText().isEmpty()) return;
  const std::string singer = QStringToGbk(AllSingerComboBox->currentText());
  TWaitHintScope wait(kSearchingSongs);
  AllSongContentComboBox->setCurrentIndex(-1);
  HotSongNoteLabel->repaint();
  SetIndexLabelMarked(SongIndexLabel, false);
  SongIndexLabel = nullptr;
  SingerRadioBox->setChecked(true);
  TFilter condition;
  condition.Item = {"Singer", singer};
  condition.Kind = kFilterEqualIgnoreCase;
  LastSingerMatch = kFilterEqualIgnoreCase;
  LastSingerText = singer;
  SearchCatalogue({condition});
  AllSongLibGrid->SortFromCode(kSingerColumn);
  AlbumPanel->show();
  FillAlbumList(condition, kChosenSingerAlbumCap);
}

// A repeated click on the marked letter is ignored. The new label must be stored before
// ShowIndexPage, which reads its letter from SongIndexLabel.
void TMusicLibForm::Label29Click(QLabel* label) {
  if (label == nullptr || label == SongIndexLabel) return;
  ResultKind = kResultSongIndex;
  PageNo = 1;
  HasMorePages = false;
  SetIndexLabelMarked(SingerIndexLabel, false);
  SingerIndexLabel = nullptr;
  AllSingerComboBox->clear();
  AllSongContentComboBox->setCurrentIndex(-1);
  SetIndexLabelMarked(SongIndexLabel, false);
  SongIndexLabel = label;
  SetIndexLabelMarked(label, true);
  ShowIndexPage(1);
}

// Loads one page of songs for the marked letter and is also the target of the paging handlers. The
// key falls back to '0' when no letter is marked. The id list is fetched again for each page and
// SongNameIndexPage cuts out the part to show.
void TMusicLibForm::ShowIndexPage(int32_t page) {
  TWaitHintScope wait(kSearchingSongs);
  PageNo = page;
  HasMorePages = false;
  AlbumPanel->hide();
  const char key = SongIndexLabel != nullptr ? IndexLetterKey(SongIndexLabel->text().toStdString()) : '0';
  std::string idList;
  auto catalogue = SessionCatalogue(Services_.Session);
  if (catalogue) {
    catalogue->GetSongNameList(key, idList);
    if (idList.empty()) {
      catalogue->BuildInitialLists(key);
      catalogue->GetSongNameList(key, idList);
    }
  }
  AllSongLibGrid->Clear();
  const TIndexPage ids = SongNameIndexPage(idList, page);
  HasMorePages = ids.HasMorePages;
  std::vector<TSongInfo> rows;
  if (catalogue) {
    for (const std::string& id : ids.Ids) {
      TSongData song;
      const std::optional<int32_t> number = ListIdNumber(id);
      // An id that is not a number, or a song the catalogue does not return, is left out, so a
      // page can hold fewer rows than ids.
      if (number && catalogue->GetSong(*number, song, true) >= 0) rows.push_back(SongInfoFromSongData(song));
    }
  }
  AllSongLibGrid->AddSongRows(std::move(rows));
  FillResultGrid();
  AllSongLibGrid->SortFromCode(kSongNameColumn);
  SongNameRadioBox->setChecked(true);
}

void TMusicLibForm::HotSongRadioBoxClick() {
  AllSingerComboBox->clear();
  AllSongContentComboBox->setCurrentIndex(-1);
  AlbumPanel->hide();
  UnmarkIndexLetters();
  ResultKind = kResultHotSongs;
  AllSongLibGrid->Clear();
  HotSongRadioBox->setChecked(true);
  // The ids are fetched once and kept in HotSongIds for later clicks. They are stored only when
  // the status is "000", so a failure, like a successful but empty answer, leaves the string empty
  // and the next click asks again.
  if (HotSongIds.empty()) {
    TWaitHintScope wait("正在载入热门歌曲信息，请稍候...");
    std::string status;
    std::string ids;
    try {
      ids = Settings_.FetchHotSongs(status);
    } catch (const std::exception& error) {
      // A failed request shows nothing; the next click asks again.
      qWarning("hot songs: %s", error.what());
      status = "001";
    }
    if (status == "000") HotSongIds = ids;
  }
  std::vector<TSongInfo> rows;
  if (auto catalogue = SessionCatalogue(Services_.Session)) {
    for (const std::string& id : HotSongIdsToShow(HotSongIds)) {
      TSongData song;
      const std::optional<int32_t> number = ListIdNumber(id);
      if (number && catalogue->GetSong(*number, song, true) >= 0) rows.push_back(SongInfoFromSongData(song));
    }
  }
  AllSongLibGrid->AddSongRows(std::move(rows));
  FillResultGrid();
}

// Repeats the query that produced the current rows for the page before: on page 3 it loads page 2.
// Neither page loader changes ResultKind, so at most one of the two branches runs. Other result
// kinds have no pages and fall through.
void TMusicLibForm::PageUpMenuItemClick() {
  if (PageNo <= 1) return;
  if (ResultKind == kResultFilter) ShowSearchPage(PageNo - 1);
  if (ResultKind == kResultSongIndex) ShowIndexPage(PageNo - 1);
}

void TMusicLibForm::PageDownMenuItemClick() {
  // HasMorePages was worked out when the current page was loaded, so a step past the last page is
  // refused without a query.
  if (!HasMorePages) return;
  if (ResultKind == kResultFilter) ShowSearchPage(PageNo + 1);
  if (ResultKind == kResultSongIndex) ShowIndexPage(PageNo + 1);
}

void TMusicLibForm::AllSelectAllMenuItemClick() { AllSongLibGrid->SelectAllSongs(); }

// Adds the selected songs that are not in the collection yet and returns how many were really
// added. Of three selected songs with one already there, two successful additions return 2. Ids of
// ten or more characters are passed over.
int TMusicLibForm::AddSelectedToCollection() {
  int added = 0;
  for (const TSongInfo* song : AllSongLibGrid->SelectedSongs()) {
    if (song->Id.size() < 10 && !IsSongInMyMusic(song->Id) && AddSongToLibrary(song->Id)) ++added;
  }
  AllSongLibGrid->viewport()->update();
  return added;
}

void TMusicLibForm::AddToMyMusicLibMenuItemClick() {
  if (!TSongGrid::IsSongNode(AllSongLibGrid->GetFirstSelected())) {
    Message(Utf8ToGbk("您没有选中列表歌曲！"));
    return;
  }
  AddSelectedToCollection();
}

void TMusicLibForm::AddFocusedToCollection() {
  const TSongInfo* song = TSongGrid::RowSong(AllSongLibGrid->FocusedNode());
  // The test is on the focused row, not the selection. A missing row, a row that is not a song, a
  // 14-character id or a song already in the collection ends the call with nothing changed.
  if (song == nullptr || !IsSongRow(*song) || song->Id.size() == 14 || IsSongInMyMusic(song->Id)) return;
  AddSongToLibrary(song->Id);
  AllSongLibGrid->viewport()->update();
}

// The dialog's result code is not used; a PickedListId of zero or less means that no list was
// chosen, and nothing changes. Otherwise the songs go into the collection first and into the list
// second. If the list's node cannot be found, the collection step has still been done.
void TMusicLibForm::AddToMySongListMenuItemClick() {
  if (!TSongGrid::IsSongNode(AllSongLibGrid->GetFirstSelected())) {
    Message(Utf8ToGbk("您没有选中列表歌曲！"));
    return;
  }
  TAddToSongListForm pick(Services_.Session, this);
  pick.SongListBox->SetChoices(SongListChoices(SongListTreeRecords()));
  RunDialog(pick);
  if (pick.PickedListId <= 0) return;
  AddToMyMusicLibMenuItemClick();
  if (TVirtualNode* list = FindTreeNode(std::to_string(pick.PickedListId))) AppendToSongList(list, AllSongLibGrid);
}

void TMusicLibForm::AllPlaySelectMenuItemClick() { PlaySelectedSongs(Services_.Player, AllSongLibGrid, 2); }
void TMusicLibForm::AllAddSelectMenuItemClick() { PlaySelectedSongs(Services_.Player, AllSongLibGrid, 0); }
void TMusicLibForm::ViewAllSongContenttItemClick() { OpenSongContentPage(AllSongLibGrid, Services_.Session.Agent); }

TSongGrid* TMusicLibForm::VisibleGrid() const {
  // Any tab other than the song list tab counts as the search tab. The mobile menu is shared by
  // both grids and uses this when an item is clicked.
  return PageControl->currentWidget() == SongListTabSheet ? MySongLibGrid : AllSongLibGrid;
}

void TMusicLibForm::MobileMenuItemClick(int32_t searchType) {
  OpenMobileMusicSearch(this, VisibleGrid(), searchType, Settings_.Opener);
}

void TMusicLibForm::OpenDownloadSearch(const std::string& name, const std::string& singer) {
  yoxa::OpenDownloadSearch(name, singer, Settings_.Opener);
}

// The id is ignored. popup returns at once without waiting for a choice, and the chosen item later
// works from the grid that is visible then.
void TMusicLibForm::ShowMobileMenu(const std::string&) { MobilePopupMenu->popup(QCursor::pos()); }

// Sets each item's visibility from the rows and paging state at the moment the menu is asked for,
// so nothing is left over from an earlier opening. The return value tells the caller whether to
// open the menu.
bool TMusicLibForm::PrepareResultMenu() {
  const TResultMenu menu = ResultGridMenu(AllSongLibGrid->ScanRows(), ResultKind, PageNo, HasMorePages);
  ResultItems.ViewLyrics->setVisible(menu.ViewLyrics);
  ResultItems.Play->setVisible(menu.Play);
  ResultItems.AddToPlayer->setVisible(menu.AddToPlayer);
  ResultItems.AddToList->setVisible(menu.AddToSongList);
  ResultItems.AddToCollection->setVisible(menu.AddToCollection);
  ResultItems.SelectAll->setVisible(menu.SelectAll);
  ResultItems.PageUp->setVisible(menu.PageUp);
  ResultItems.PageDown->setVisible(menu.PageDown);
  return menu.Opens;
}

// Passes one action each for adding to the collection, the mobile menu and the download search.
// The first works on the focused row and not on the node given here, so the clicked row must have
// the focus. The other two hold a pointer into the grid's row, so they must run before the rows
// are cleared.
void TMusicLibForm::IconClickResult(TVirtualNode* node, int column) {
  const TSongInfo* song = TSongGrid::RowSong(node);
  if (song == nullptr) return;
  SongIconClick(Services_.Player, AllSongLibGrid, column,
                {[this] { AddFocusedToCollection(); }, [this, song] { ShowMobileMenu(song->Id); },
                 [this, song] { OpenDownloadSearch(song->Name, song->Singer); }});
}

}  // namespace musiclib
}  // namespace yoxa
