// Tabs 0 "从所有歌曲" and 1 "从音乐收藏" of the song picker: songs found in
// the catalogue (by singer or song-name letter, by one of six search kinds,
// a singer's albums, the service's hot songs) and in the user's collection
// and song lists. The search rules are the music-search page's
// (CatalogueSearch.h); the picker's grids have their text columns one to the
// right of the kit's (PickerColumn).
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeView>
#include <filesystem>
#include <tuple>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/Filter.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/songlists/AlbumListTree.h"
#include "shell/songlists/IndexLetterLabel.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {
namespace {

// For this file's own UTF-8 literals only. Names from the stores are GBK and go through
// GbkToQString; mixing the two garbles Chinese text.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kAreaWidth = 696;
constexpr int kMarkBoxWidth = 86;
constexpr int kAlbumPanelWidth = 120;
constexpr int kGridTop = 100;
constexpr int kSongTreeWidth = 140;
const char* const kSearchingSongs = "正在搜索歌曲信息，请稍候...";

// A list that tells when it drops down (the mode markers follow it).
class TDropDownComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override {
    // The callback runs before the list opens, so the markers and letters already show the new way
    // of searching while the user chooses.
    if (OnDropDown) GuardEvent(OnDropDown);
    QComboBox::showPopup();
  }
};

// Radio buttons with the same parent exclude each other, so checking one marker unchecks the
// others on its tab. The handlers rely on this and never uncheck a marker themselves.
QRadioButton* MarkBox(const char* caption, QWidget* parent, int x, int y, int width, bool acts = false) {
  auto* box = new QRadioButton(Q(caption), parent);
  // The markers only show which way the grid was filled; only "最近热门歌曲" acts.
  if (!acts) box->setAttribute(Qt::WA_TransparentForMouseEvents);
  box->setGeometry(x, y, width, 22);
  return box;
}

// Places the letters from left to right, each as wide as its text asks and 5 pixels after the one
// before. The labels belong to the parent widget; the returned pointers only serve to find them
// again.
std::vector<QLabel*> LetterRow(QWidget* parent, int x, int y, const std::function<void(QLabel*)>& onClick) {
  std::vector<QLabel*> labels;
  for (const std::string& caption : IndexLetterCaptions()) {
    auto* label = new TIndexLetterLabel(QString::fromStdString(caption), parent);
    label->OnClick = onClick;
    const int width = label->sizeHint().width();
    label->setGeometry(x, y, width, 22);
    x += width + 5;
    labels.push_back(label);
  }
  return labels;
}

// Converts at most the first "shown" songs. Callers may query more than they show, and use the
// surplus to learn whether another page follows.
std::vector<TSongInfo> RowsOf(const TSongDataArray& found, std::size_t shown) {
  std::vector<TSongInfo> rows;
  rows.reserve(std::min(found.size(), shown));
  for (const TSongData& song : found) {
    if (rows.size() == shown) break;
    rows.push_back(SongInfoFromSongData(song));
  }
  return rows;
}

const TPickerListNode* ListNodeOf(TVirtualNode* node) { return GetNodeData<TPickerListNode>(node); }

}  // namespace

// ---- Building ---------------------------------------------------------------------------

void TAddSongForm::BuildSearchArea(QWidget* tab, TSearchArea& area,
                                   const std::function<void(QLabel*)>& singerLetterClick,
                                   const std::function<void(QLabel*)>& songLetterClick,
                                   const std::function<void()>& kindChange, const std::function<void()>& search,
                                   const std::function<void()>& singerChosen) {
  // The handlers connected below keep a reference to the area, so it must live as long as the
  // tab's controls; both callers pass a member of the form. Its Letters pointer must be set before
  // the call, because the letter rows are stored through it here.
  area.Tab = tab;
  area.FindBox = MarkBox("歌曲搜索", tab, 4, 4, kMarkBoxWidth);
  area.Kind = new TDropDownComboBox(tab);
  for (const char* caption : SearchKindCaptions()) area.Kind->addItem(Q(caption));
  area.Kind->setGeometry(4 + kMarkBoxWidth, 4, 86, 22);
  area.Text = new QLineEdit(tab);
  area.Text->setGeometry(94 + kMarkBoxWidth, 4, 116, 22);
  area.Choice = new TDropDownComboBox(tab);
  // The choice list lies exactly over the text field. KindChanged shows one of the two, depending
  // on whether the kind takes typed text or a value from a list.
  area.Choice->setGeometry(94 + kMarkBoxWidth, 4, 116, 22);
  // The property remembers which kind the items belong to. No kind has the number -1, so the first
  // kind with a choice always fills the list.
  area.Choice->setProperty("kind", -1);
  area.Choice->hide();
  area.Button = new TspSkinButton(tab);
  area.Button->setText(Q("搜索"));
  area.Button->setGeometry(214 + kMarkBoxWidth, 3, 48, 24);

  area.SingerBox = MarkBox("按歌手索引", tab, 4, 30, kMarkBoxWidth);
  area.Letters->Singers = LetterRow(tab, 4 + kMarkBoxWidth, 30, singerLetterClick);
  // The singer list takes the room the letters leave. It starts at listX + 40 and is kAreaWidth -
  // listX - 44 wide, so its right edge stays at 692 however wide the letters come out.
  const int listX = area.Letters->Singers.back()->geometry().right() + 12;
  auto* singerCaption = new QLabel(Q("歌手："), tab);
  singerCaption->setGeometry(listX, 30, 40, 22);
  area.SingerList = new TDropDownComboBox(tab);
  area.SingerList->setMaxVisibleItems(27);
  area.SingerList->setGeometry(listX + 40, 30, kAreaWidth - listX - 44, 22);
  area.SongNameBox = MarkBox("按歌名索引", tab, 4, 54, kMarkBoxWidth);
  area.Letters->SongNames = LetterRow(tab, 4 + kMarkBoxWidth, 54, songLetterClick);
  auto* singerHint = new QLabel(Q("歌手索引：找歌手“林夕雨”，点歌手索引的“L”"), tab);
  singerHint->setGeometry(8, 78, 330, 18);
  auto* songHint = new QLabel(Q("歌名索引：找歌曲“晨光”，点歌名索引的“C”"), tab);
  songHint->setGeometry(346, 78, 330, 18);
  for (QLabel* hint : {singerHint, songHint}) hint->setStyleSheet(QStringLiteral("color: rgb(96, 96, 96);"));

  auto* kind = static_cast<TDropDownComboBox*>(area.Kind);
  auto* choice = static_cast<TDropDownComboBox*>(area.Choice);
  auto* singers = static_cast<TDropDownComboBox*>(area.SingerList);
  // Opening a list or typing ticks the way the user is about to find songs.
  kind->OnDropDown = [this, &area] {
    area.FindBox->setChecked(true);
    ResetLetters(*area.Letters);
  };
  choice->OnDropDown = kind->OnDropDown;
  singers->OnDropDown = [this, &area] {
    area.SingerBox->setChecked(true);
    ResetSongNameLetter(*area.Letters);
    TLetterRows& rows = *area.Letters;
    // Typing or changing the kind puts the letter's highlight out but leaves the singer list
    // filled. Opening the list again lights the letter that filled it, which LastSingerLetter
    // still holds.
    if (rows.LastSingerLetter != nullptr && rows.SingerLetter == nullptr) {
      rows.SingerLetter = rows.LastSingerLetter;
      SetIndexLetterLook(rows.SingerLetter, true);
    }
  };
  // textEdited comes only from the user's typing, so text set by the program does not move the
  // marker.
  QObject::connect(area.Text, &QLineEdit::textEdited, this, [this, &area] {
    GuardEvent([&] {
      area.FindBox->setChecked(true);
      ResetLetters(*area.Letters);
    });
  });
  // activated comes only from the user's choice, also when he picks the current item again. The
  // many setCurrentIndex(-1) calls in this file therefore start no search, and choosing the same
  // value twice searches twice.
  QObject::connect(area.Kind, &QComboBox::activated, this, [kindChange] { GuardEvent(kindChange); });
  QObject::connect(area.Choice, &QComboBox::activated, this, [search] { GuardEvent(search); });
  QObject::connect(area.Button, &QPushButton::clicked, this, [search] { GuardEvent(search); });
  QObject::connect(area.Text, &QLineEdit::returnPressed, this, [search] { GuardEvent(search); });
  QObject::connect(area.SingerList, &QComboBox::activated, this, [singerChosen] { GuardEvent(singerChosen); });
}

void TAddSongForm::NameSearchControls(const TSearchArea& area, QRadioButton*& singerBox, QRadioButton*& songNameBox,
                                      QRadioButton*& findBox, QComboBox*& singerList, QComboBox*& kind,
                                      QLineEdit*& text, TspSkinButton*& button, QComboBox*& choice) {
  // Gives the form's own control names the same widgets that the area holds. The two lists are
  // matched by position, and several neighbours share a type, so the compiler would not notice two
  // swapped entries.
  std::tie(singerBox, songNameBox, findBox, singerList, kind, text, button, choice) = std::make_tuple(
      area.SingerBox, area.SongNameBox, area.FindBox, area.SingerList, area.Kind, area.Text, area.Button, area.Choice);
}

void TAddSongForm::BuildCatalogueTab(QWidget* tab, int gridHeight) {
  // Must come before BuildSearchArea, which writes the new labels through this pointer.
  AllArea_.Letters = &AllLetters_;
  BuildSearchArea(
      tab, AllArea_, [this](QLabel* label) { AP4LabelClick(label); }, [this](QLabel* label) { Label25Click(label); },
      [this] { AllSongKindComboBoxChange(); }, [this] { AllSongSearchButtonClick(); },
      [this] { AllSingerComboBoxChange(); });
  NameSearchControls(AllArea_, SingerRadioBox, SongNameRadioBox, FindSongRadioBox, AllSingerComboBox,
                     AllSongKindComboBox, AllSongContentEdit, AllSongSearchButton, AllSongContentComboBox);
  // The search button starts at 300 and is 48 wide, so its right() is 347 and the hot-song marker
  // starts at 357. The note after it gets the remaining 235 pixels.
  const int hotX = AllSongSearchButton->geometry().right() + 10;
  HotSongRadioBox = MarkBox("最近热门歌曲", tab, hotX, 4, 104, true);
  auto* hotNote = new QLabel(Q("（选择此项会列出最受歌迷欢迎的歌曲）"), tab);
  hotNote->setGeometry(hotX + 104, 4, kAreaWidth - hotX - 104, 22);
  QObject::connect(HotSongRadioBox, &QRadioButton::clicked, this,
                   [this] { GuardEvent([this] { HotSongRadioBoxClick(); }); });

  AllSongLibGrid = NewSongGrid(tab, 113, 120, 93);
  AllSongLibGrid->setGeometry(4, kGridTop, kAreaWidth - 4, gridHeight - kGridTop);
  AlbumPanel = new QWidget(tab);
  // The panel covers the right end of the full-width grid, from 576 to 696. SetAlbumPanelVisible
  // narrows the grid whenever the panel shows.
  AlbumPanel->setGeometry(kAreaWidth - kAlbumPanelWidth, kGridTop, kAlbumPanelWidth, gridHeight - kGridTop);
  AlbumListTree = new TVirtualTree(AlbumPanel);
  AlbumListTree->setGeometry(0, 0, kAlbumPanelWidth, gridHeight - kGridTop);
  AlbumListTree->SetSelectionColour(QColor(120, 120, 120));
  SetUpAlbumList(AlbumListTree);
  AlbumListTree->OnFocusChanged = [this](TVirtualNode*) { GuardEvent([this] { AlbumListTreeChange(); }); };
  AlbumPanel->hide();

  // Until the first search a notice over the grid's middle says what to do.
  SearchHintLabel = new QLabel(Q("请在上面选择歌手、歌名索引或输入条件搜索歌曲"), AllSongLibGrid->viewport());
  SearchHintLabel->setAlignment(Qt::AlignCenter);
  SearchHintLabel->setStyleSheet(
      QStringLiteral("background: rgb(255, 255, 225); border: 1px solid rgb(160, 160, 160); color: rgb(64, 64, 64);"));
  // The position is relative to the grid's viewport: (692 - 340) / 2 puts the left edge at 176.
  // The catalogue's search handlers hide the label when they start.
  SearchHintLabel->setGeometry((kAreaWidth - 4 - 340) / 2, 80, 340, 40);
}

void TAddSongForm::BuildCollectionTab(QWidget* tab, int gridHeight) {
  // As on the catalogue tab, the letters must be bound before the area is built. The two tabs have
  // separate letter rows, so a search on one leaves the other's highlight alone.
  MyArea_.Letters = &MyLetters_;
  BuildSearchArea(
      tab, MyArea_, [this](QLabel* label) { Label55Click(label); }, [this](QLabel* label) { Label82Click(label); },
      [this] { MySongKindComboBoxChange(); }, [this] { MySongSearchButtonClick(); },
      [this] { MySingerComboBoxChange(); });
  NameSearchControls(MyArea_, MySingerRadioBox, MySongNameRadioBox, MyFindSongRadioBox, MySingerComboBox,
                     MySongKindComboBox, MySongContentEdit, MySongSearchButton, MySongContentComboBox);

  SongSortTree = NewSideTree(tab, "歌曲分类");
  SongSortTree->setGeometry(4, kGridTop, kSongTreeWidth, gridHeight - kGridTop);
  SongSortTree->OnGetText = [](TVirtualNode* node, int) {
    const TPickerListNode* data = ListNodeOf(node);
    return data ? GbkToQString(data->Text) : QString();
  };
  SongSortTree->OnFocusChanged = [this](TVirtualNode*) { GuardEvent([this] { SongSortTreeChange(); }); };
  // A click on the node that already has the focus changes no focus, so the double-click is what
  // lets the user rebuild a heading's groups.
  QObject::connect(SongSortTree, &QTreeView::doubleClicked, this,
                   [this] { GuardEvent([this] { SongSortTreeDblClick(); }); });
  MySongLibGrid = NewSongGrid(tab, 90, 95, 90);
  MySongLibGrid->setGeometry(8 + kSongTreeWidth, kGridTop, kAreaWidth - 8 - kSongTreeWidth, gridHeight - kGridTop);
}

// ---- Letters and markers ---------------------------------------------------------------

void TAddSongForm::ResetSingerLetter(TLetterRows& rows) {
  // LastSingerLetter is left as it is on purpose: the singer list's drop-down handler takes the
  // highlight back from it.
  SetIndexLetterLook(rows.SingerLetter, false);
  rows.SingerLetter = nullptr;
}

void TAddSongForm::ResetSongNameLetter(TLetterRows& rows) {
  SetIndexLetterLook(rows.SongNameLetter, false);
  rows.SongNameLetter = nullptr;
}

void TAddSongForm::ResetLetters(TLetterRows& rows) {
  ResetSingerLetter(rows);
  ResetSongNameLetter(rows);
}

void TAddSongForm::MakeSongNameLetterCurrent(TLetterRows& rows, QLabel* label) {
  // Both rows are reset first, so at most one letter of a tab is lit, be it a singer's or a song
  // name's.
  ResetLetters(rows);
  rows.SongNameLetter = label;
  SetIndexLetterLook(label, true);
}

bool TAddSongForm::ChooseSingerLetter(TSearchArea& area, QLabel* label) {
  TLetterRows& rows = *area.Letters;
  // A second click on the lit letter only opens the list that is already filled. False tells the
  // caller that there is nothing to load.
  if (label == rows.SingerLetter) {
    area.SingerList->setFocus();
    area.SingerList->showPopup();
    return false;
  }
  ResetLetters(rows);
  // Has to follow ResetLetters, which sets SingerLetter to null.
  rows.SingerLetter = rows.LastSingerLetter = label;
  SetIndexLetterLook(label, true);
  area.SingerBox->setChecked(true);
  return true;
}

void TAddSongForm::FillSingerList(TSearchArea& area, const std::vector<std::string>& names) {
  area.SingerList->clear();
  // The emptied list shows before a long fill.
  QApplication::processEvents();
  for (const std::string& name : names) {
    if (!name.empty()) area.SingerList->addItem(GbkToQString(name));
  }
  // A combo box makes the first item added to it current. Dropping that choice keeps the list from
  // naming a singer whose songs were not asked for.
  area.SingerList->setCurrentIndex(-1);
  // The popup opens only if there is something to choose and the list is on screen, which it is
  // not while its tab is hidden.
  if (area.SingerList->count() > 0 && area.SingerList->isVisible()) {
    area.SingerList->setFocus();
    area.SingerList->showPopup();
  }
}

void TAddSongForm::KindChanged(TSearchArea& area) {
  ResetLetters(*area.Letters);
  area.FindBox->setChecked(true);
  const int32_t kind = area.Kind->currentIndex();
  // The kinds below kSearchTitleLength take typed text and the search button. From it on a value
  // is picked from the list, and the pick itself starts the search, so the button is hidden too.
  const bool choosing = kind >= kSearchTitleLength;
  area.Choice->setVisible(choosing);
  area.Text->setVisible(!choosing);
  area.Button->setVisible(!choosing);
  // Going from kind 3 to 0 and back to 3 finds the property still at 3, so the items and the last
  // choice stay and the list does not open by itself. Going on to kind 4 refills it.
  if (!choosing || area.Choice->property("kind").toInt() == kind) return;
  // The choice box keeps its items while the kind stays.
  area.Choice->clear();
  for (const TCodeName& item : SearchValueItems(kind)) {
    area.Choice->addItem(GbkToQString(item.Name), QString::fromStdString(item.Code));
  }
  // Without a current item SearchValue returns no value, so the first item is not searched for
  // until the user picks it.
  area.Choice->setCurrentIndex(-1);
  area.Choice->setProperty("kind", kind);
  if (area.Choice->count() > 0 && area.Choice->isVisible()) {
    area.Choice->setFocus();
    area.Choice->showPopup();
  }
}

std::optional<std::string> TAddSongForm::SearchValue(TSearchArea& area) {
  // Returns the value to search for, or nothing when no search is to run. A choice kind gives the
  // code stored with the item, a text kind the typed text in GBK. A missing choice leaves the
  // controls untouched, while missing text still clears the singer list and moves the marker.
  const int32_t kind = area.Kind->currentIndex();
  // Kinds 3 to 5 without a choice are no search yet.
  if (kind >= kSearchTitleLength && area.Choice->currentIndex() < 0) return std::nullopt;
  // The result is kept in a variable because the message comes first, but the controls below must
  // be reset before the method returns.
  const bool noText = kind < kSearchTitleLength && area.Text->text().isEmpty();
  if (noText) {
    Ask(Utf8ToGbk("请输入查询条件"), 48);
    area.Text->setFocus();
  }
  area.SingerList->clear();
  area.FindBox->setChecked(true);
  ResetLetters(*area.Letters);
  if (noText) return std::nullopt;
  if (kind >= kSearchTitleLength) return area.Choice->currentData().toString().toStdString();
  return QStringToGbk(area.Text->text());
}

// ---- Tab 0: the catalogue ----------------------------------------------------------------

void TAddSongForm::SetAlbumPanelVisible(bool visible) {
  AlbumPanel->setVisible(visible);
  const QRect grid = AllSongLibGrid->geometry();
  // With the panel the grid is 696 - 4 - 124 = 568 wide and ends 4 pixels before the panel at 576;
  // without it the width is 692. Position and height do not change.
  AllSongLibGrid->setGeometry(grid.x(), grid.y(), kAreaWidth - grid.x() - (visible ? kAlbumPanelWidth + 4 : 0),
                              grid.height());
}

void TAddSongForm::ShowQueryResult(const TFilterArray& filters) {
  // ShowQueryPage repeats this filter for the later pages, so each new filter search has to pass
  // through here.
  LastFilter_ = filters;
  AllSongLibGrid->Clear();
  Mode_ = kResultFilter;
  PageNo_ = 1;
  TSongDataArray found;
  if (const auto catalogue = Catalogue()) catalogue->QuerySongs(filters, kFirstPageQuerySize, found);
  // A query that comes back filled to its cap counts as having more songs. Only the first
  // kResultPageSize of them are shown; without a catalogue the result is empty and no page
  // follows.
  HasMore_ = found.size() >= static_cast<std::size_t>(kFirstPageQuerySize);
  FillSongGrid(AllSongLibGrid, RowsOf(found, kResultPageSize));
}

void TAddSongForm::ShowQueryPage(int32_t page) {
  TWaitHintScope wait(kSearchingSongs);
  AllSongLibGrid->Clear();
  PageNo_ = page;
  TSongDataArray found;
  if (const auto catalogue = Catalogue()) {
    // The range is a window of the database's last query, which must be this one.
    catalogue->QuerySongs(LastFilter_, 1, found);
    const TPageRange range = SearchPageRange(page);
    catalogue->QuerySongsRange(range.From, range.To, found);
  }
  // The range is expected to bring more than one page's worth when songs follow. The surplus is
  // only counted: RowsOf cuts the rows to the page size.
  HasMore_ = found.size() > static_cast<std::size_t>(kResultPageSize);
  FillSongGrid(AllSongLibGrid, RowsOf(found, kResultPageSize));
}

void TAddSongForm::ShowSongNameLetterPage(int32_t page) {
  TWaitHintScope wait(kSearchingSongs);
  PageNo_ = page;
  HasMore_ = false;
  // The key is read from the lit letter, so the caller must light it before asking for a page.
  // Without one the key is '0'.
  const char key =
      AllLetters_.SongNameLetter != nullptr ? IndexLetterKey(AllLetters_.SongNameLetter->text().toStdString()) : '0';
  const auto catalogue = Catalogue();
  std::string idList;
  if (catalogue) {
    catalogue->GetSongNameList(key, idList);
    // An empty list may only mean that the letter's index has not been built. It is built once and
    // read again; if it is still empty, the page stays empty.
    if (idList.empty()) {
      catalogue->BuildInitialLists(key);
      catalogue->GetSongNameList(key, idList);
    }
  }
  const TIndexPage ids = SongNameIndexPage(idList, page);
  HasMore_ = ids.HasMorePages;
  std::vector<TSongInfo> rows;
  for (const std::string& id : ids.Ids) {
    // An id without a song is left out. The page may then have fewer rows than ids, and HasMore_
    // still holds because it was taken from the ids.
    if (std::optional<TSongInfo> song = SongForId(id)) rows.push_back(std::move(*song));
  }
  FillSongGrid(AllSongLibGrid, std::move(rows));
  // Only this page's rows are sorted; which songs fall on which page is decided by the index list.
  SortSongGrid(AllSongLibGrid, PickerColumn(kSongNameColumn), true);
  SongNameRadioBox->setChecked(true);
}

void TAddSongForm::FillAlbumList(const TFilter& condition, int32_t cap) {
  TAlbumDataArray albums;
  // The albums are asked for with the same condition as the singer's songs, so both lists follow
  // one rule: equal for a chosen singer, contained for a typed one.
  if (const auto catalogue = SessionAlbums(Services_.Session)) catalogue->QueryAlbums({condition}, cap, albums);
  // With albums the first row, "全部专辑", is selected and shows the singer's songs.
  yoxa::FillAlbumList(AlbumListTree, albums);
}

void TAddSongForm::AP4LabelClick(QLabel* label) {
  SearchHintLabel->hide();
  if (label == nullptr || !ChooseSingerLetter(AllArea_, label)) return;
  std::string names;
  {
    // The inner block ends the wait hint before FillSingerList runs, which may open the singer
    // list for the user.
    TWaitHintScope wait("正在搜索歌手信息，请稍候...");
    const char key = IndexLetterKey(label->text().toStdString());
    if (const auto catalogue = Catalogue()) {
      catalogue->GetSingerList(key, names);
      // As with the song names, an empty list has the letter's index built once before it is read
      // again. The names come as one string separated by "|".
      if (names.empty()) {
        catalogue->BuildInitialLists(key);
        catalogue->GetSingerList(key, names);
      }
    }
  }
  FillSingerList(AllArea_, SplitToStrings(names, "|"));
}

void TAddSongForm::AllSingerComboBoxChange() {
  if (AllSingerComboBox->currentIndex() < 0 || AllSingerComboBox->currentText().isEmpty()) return;
  const std::string singer = QStringToGbk(AllSingerComboBox->currentText());
  SearchHintLabel->hide();
  TWaitHintScope wait(kSearchingSongs);
  AllSongContentComboBox->setCurrentIndex(-1);
  ResetSongNameLetter(AllLetters_);
  SingerRadioBox->setChecked(true);
  const TFilter condition{{"Singer", singer}, kFilterEqualIgnoreCase};
  // The row for all albums repeats the singer's query from these two members, so they must be set
  // before the album list is filled. The match is kept as well because a typed singer is matched
  // by part of the name.
  LastSingerText_ = singer;
  LastSingerMatch_ = kFilterEqualIgnoreCase;
  ShowQueryResult({condition});
  SortSongGrid(AllSongLibGrid, PickerColumn(kSingerColumn), true);
  SetAlbumPanelVisible(true);
  FillAlbumList(condition, kChosenSingerAlbumCap);
}

void TAddSongForm::AlbumListTreeChange() {
  const TAlbumRow* row = FocusedAlbumRow(AlbumListTree);
  if (row == nullptr) return;
  TWaitHintScope wait(kSearchingSongs);
  // Back on the row for all albums the singer's query runs anew, which also returns the grid to a
  // mode with pages. An album is shown whole.
  if (row->Id == kAllAlbumsId) {
    ShowQueryResult({TFilter{{"Singer", LastSingerText_}, LastSingerMatch_}});
  } else {
    AllSongLibGrid->Clear();
    // The paging handlers act only on filter and song-index results, so in this mode whatever
    // PageNo_ and HasMore_ still hold has no effect.
    Mode_ = kResultAlbum;
    std::vector<int32_t> ids;
    std::vector<TSongInfo> rows;
    if (const auto catalogue = Catalogue()) {
      catalogue->GetAlbumSongIds(row->Id, ids, true);
      // The ids are taken from last to first, and those the catalogue cannot read are skipped. The
      // sort by song name below then applies to both branches.
      for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        TSongData song;
        if (catalogue->GetSong(*id, song, true) >= 0) rows.push_back(SongInfoFromSongData(song));
      }
    }
    FillSongGrid(AllSongLibGrid, std::move(rows));
  }
  SortSongGrid(AllSongLibGrid, PickerColumn(kSongNameColumn), true);
}

void TAddSongForm::Label25Click(QLabel* label) {
  SearchHintLabel->hide();
  // The lit letter's songs were already asked for, so a second click on it does nothing.
  if (label == nullptr || label == AllLetters_.SongNameLetter) return;
  Mode_ = kResultSongIndex;
  PageNo_ = 1;
  HasMore_ = false;
  AllSingerComboBox->clear();
  AllSongContentComboBox->setCurrentIndex(-1);
  // ShowSongNameLetterPage reads its key from the lit letter, so the highlight has to move first.
  MakeSongNameLetterCurrent(AllLetters_, label);
  SetAlbumPanelVisible(false);
  ShowSongNameLetterPage(1);
}

void TAddSongForm::AllSongKindComboBoxChange() { KindChanged(AllArea_); }

void TAddSongForm::AllSongSearchButtonClick() {
  SearchHintLabel->hide();
  const int32_t kind = AllSongKindComboBox->currentIndex();
  const std::optional<std::string> value = SearchValue(AllArea_);
  // The search ends here both without a value and when the value gives no condition for the kind.
  // The grid and the album panel then keep the former result.
  const std::optional<TFilter> condition = value ? SearchConditionFor(kind, *value) : std::nullopt;
  if (!condition) return;
  SetAlbumPanelVisible(kind == kSearchSinger);
  TWaitHintScope wait(kSearchingSongs);
  if (kind == kSearchSinger) {
    // A typed singer is matched by part of the name, and the row for all albums must repeat just
    // that search. Set before FillAlbumList for the same reason as in AllSingerComboBoxChange.
    LastSingerText_ = *value;
    LastSingerMatch_ = kFilterContains;
  }
  ShowQueryResult({*condition});
  SortSongGrid(AllSongLibGrid, PickerColumn(SearchSortColumn(kind)), true);
  if (kind == kSearchSinger) FillAlbumList(*condition, kSingerSearchAlbumCap);
}

void TAddSongForm::HotSongRadioBoxClick() {
  SearchHintLabel->hide();
  AllSingerComboBox->clear();
  AllSongContentComboBox->setCurrentIndex(-1);
  SetAlbumPanelVisible(false);
  ResetLetters(AllLetters_);
  HotSongRadioBox->setChecked(true);
  // The hot songs have no pages: the paging handlers ignore this mode.
  Mode_ = kResultHotSongs;
  AllSongLibGrid->Clear();
  if (HotSongIds.empty()) {
    TWaitHintScope wait("正在载入热门歌曲信息，请稍候...");
    std::string ids;
    std::string status;
    try {
      Agent().GetHotSongs(ids, status);
    } catch (const std::exception& error) {
      // A failed request shows nothing; the next click asks again.
      std::fprintf(stderr, "hot songs: %s\n", error.what());
      status.clear();
    }
    // Only a reply with status "000" is kept, and later clicks use it without asking the service
    // again. After any other status the ids stay empty, the grid shows what HotSongIdsToShow makes
    // of that, and the next click asks anew.
    if (status == "000") HotSongIds = ids;
  }
  std::vector<TSongInfo> rows;
  for (const std::string& id : HotSongIdsToShow(HotSongIds)) {
    if (std::optional<TSongInfo> song = SongForId(id)) rows.push_back(std::move(*song));
  }
  FillSongGrid(AllSongLibGrid, std::move(rows));
}

void TAddSongForm::PageUpMenuItemClick() {
  if (PageNo_ <= 1) return;
  // The page methods leave Mode_ alone, so at most one of the two lines acts although the first
  // may already have changed PageNo_.
  if (Mode_ == kResultFilter) ShowQueryPage(PageNo_ - 1);
  if (Mode_ == kResultSongIndex) ShowSongNameLetterPage(PageNo_ - 1);
}

void TAddSongForm::PageDownMenuItemClick() {
  // HasMore_ belongs to the page now shown; each page method sets it again for the page it loads.
  if (!HasMore_) return;
  if (Mode_ == kResultFilter) ShowQueryPage(PageNo_ + 1);
  if (Mode_ == kResultSongIndex) ShowSongNameLetterPage(PageNo_ + 1);
}

// ---- Tab 1: the collection ---------------------------------------------------------------

void TAddSongForm::ShowCollectionQuery(const TFilter& condition, int sortColumn) {
  TSongDataArray found;
  if (const auto collection = Collection()) collection->QuerySongs({condition}, kListQueryCap, found);
  // The collection has no pages: every song found within kListQueryCap is shown, which is why the
  // whole size is passed as the number of rows.
  FillSortedSongGrid(MySongLibGrid, RowsOf(found, found.size()), sortColumn, true);
}

void TAddSongForm::Label55Click(QLabel* label) {
  if (label == nullptr || !ChooseSingerLetter(MyArea_, label)) return;
  const char key = IndexLetterKey(label->text().toStdString());
  // The songs whose singer has the key as pinyin or latin initial; the
  // grouping below puts the pinyin ones first.
  TSongDataArray found;
  if (const auto collection = Collection()) {
    collection->QuerySongs({TFilter{{"Singer", std::string(1, key)}, kFilterInitialLetter}}, kMaxRecordId, found);
  }
  std::vector<std::string> singers;
  singers.reserve(found.size());
  // Only the names are needed, so they are moved out; the songs in found are not used after this.
  for (TSongData& song : found) singers.push_back(std::move(song.Singer));
  FillSingerList(MyArea_, CollectionSingerNames(singers, key));
}

void TAddSongForm::MySingerComboBoxChange() {
  if (MySingerComboBox->currentIndex() < 0 || MySingerComboBox->currentText().isEmpty()) return;
  MySongContentComboBox->setCurrentIndex(-1);
  ResetSongNameLetter(MyLetters_);
  MySingerRadioBox->setChecked(true);
  // The collection's singer list matches by part of the name, unlike the catalogue's.
  ShowCollectionQuery({{"Singer", QStringToGbk(MySingerComboBox->currentText())}, kFilterContains},
                      PickerColumn(kSingerColumn));
}

void TAddSongForm::Label82Click(QLabel* label) {
  if (label == nullptr || label == MyLetters_.SongNameLetter) return;
  MySingerComboBox->clear();
  MySongContentComboBox->setCurrentIndex(-1);
  MakeSongNameLetterCurrent(MyLetters_, label);
  const char key = IndexLetterKey(label->text().toStdString());
  // The letter goes straight into the query as a one-character value, so the collection needs no
  // prepared index list like the catalogue's.
  ShowCollectionQuery({{"SongName", std::string(1, key)}, kFilterInitialLetter}, PickerColumn(kSongNameColumn));
  MySongNameRadioBox->setChecked(true);
}

void TAddSongForm::MySongKindComboBoxChange() { KindChanged(MyArea_); }

void TAddSongForm::MySongSearchButtonClick() {
  const int32_t kind = MySongKindComboBox->currentIndex();
  const std::optional<std::string> value = SearchValue(MyArea_);
  const std::optional<TFilter> condition = value ? SearchConditionFor(kind, *value) : std::nullopt;
  // No value, or none that fits the kind, leaves the grid with its former rows.
  if (!condition) return;
  ShowCollectionQuery(*condition, PickerColumn(SearchSortColumn(kind)));
}

void TAddSongForm::ShowCollectionList(const std::string& listId, const std::string& songIds, int sortColumn) {
  // Each song becomes its row record as it is read: the whole collection is
  // held once, and only the records' handles move in the sort.
  std::vector<std::any> records;
  if (const auto collection = Collection()) {
    // The collection itself is read by query and its song ids are ignored; every other list is
    // read song by song from its ids.
    if (listId == kCollectionListId) {
      collection->QuerySongsEach({}, kListQueryCap, [&records](TSongData&& song) {
        records.emplace_back(SongInfoFromSongData(std::move(song)));
      });
    } else {
      for (const std::string& id : SplitSongIds(songIds)) {
        TSongData data;
        // At most nine characters are accepted, since 999,999,999 still fits an int32_t while a
        // longer number might not. Ids that are no number or have no song in the collection are
        // skipped.
        const std::optional<int32_t> number = id.size() <= 9 ? ListIdNumber(id) : std::nullopt;
        if (number && collection->GetSong(*number, data, true) >= 0) {
          records.emplace_back(SongInfoFromSongData(std::move(data)));
        }
      }
    }
  }
  // A column of 0 or less keeps the order in which the songs were read.
  if (sortColumn > 0) {
    FillSortedSongRecords(MySongLibGrid, std::move(records), sortColumn, true);
  } else {
    FillSongRecords(MySongLibGrid, std::move(records));
  }
}

void TAddSongForm::BuildSongListTree(const std::string& listId) {
  TSongListRecords records;
  {
    // The lock spans the check for an empty store, the first filling, the saving and the second
    // reading, so no other holder can add lists in between. It is released before the tree is
    // built from the copied records.
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    records = SongListTreeRecords();
    const auto store = SessionSongLists(Services_.Session);
    if (records.empty() && store) {
      // A new user's tree starts with the search, his collection and one list of his own.
      for (const TSongListRecord& record : InitialSongListRecords(SessionUser(Services_.Session).NickName)) {
        store->AddInfo(nullptr, TCommonInfo{"0", record.Id, {{"Name", record.Name}}});
      }
      const std::filesystem::path file =
          std::filesystem::path(SessionDataPath(Services_.Session)) / kSongStructInfoFileName;
      // A failed save is only logged. The new lists are in the store all the same, and the tree is
      // built from them.
      if (!store->SaveToFile(file, false)) {
        std::fprintf(stderr, "song picker: %s: %s\n", kSongStructInfoFileName, store->LastError().c_str());
      }
      records = SongListTreeRecords();
    }
  }
  // Clearing the tree and setting its focus would otherwise reach SongSortTreeChange, which would
  // query songs for a tree only half built.
  BuildingListTree_ = true;
  SongSortTree->Clear();
  std::vector<TSongListRecord> lists{{std::string(kCollectionListId), CollectionName(), ""}};
  for (TSongListRecord& record : CustomSongLists(records)) lists.push_back(std::move(record));
  TVirtualNode* chosen = nullptr;
  for (const TSongListRecord& list : lists) {
    // Level 1 is a list, level 2 one of its headings and level 3 a singer or album under a
    // heading. Each node carries its list's id and song ids, so a handler need not climb to the
    // list node.
    TVirtualNode* node = SongSortTree->AddChild(nullptr, TPickerListNode{list.Id, list.Name, list.SongList, 1});
    for (const std::string& heading : BranchNames()) {
      SongSortTree->AddChild(node, TPickerListNode{list.Id, heading, list.SongList, 2});
    }
    if (chosen == nullptr && list.Id == listId) chosen = node;
  }
  // An id that is no longer among the lists falls back to the first node, the collection.
  if (chosen == nullptr) chosen = SongSortTree->GetFirst();
  if (chosen != nullptr) {
    SongSortTree->SetExpanded(chosen, true);
    SongSortTree->SetFocusedNode(chosen);
    SongSortTree->SetSelected(chosen, true);
  }
  BuildingListTree_ = false;
}

void TAddSongForm::BuildValueNodes(TVirtualNode* heading) {
  // The heading must be a node with list data, which both callers check. The data is copied, so it
  // does not depend on the node while the tree and the grid change below.
  const TPickerListNode data = *ListNodeOf(heading);
  const bool bySinger = data.Text == BranchNames()[kBySingerBranch];
  while (!heading->Children.empty()) SongSortTree->DeleteNode(heading->Children.back().get());
  ShowCollectionList(data.ListId, data.SongIds, PickerColumn(bySinger ? kSingerColumn : kAlbumColumn));
  std::vector<std::string> values;
  // The groups are taken from the rows just put into the grid, so they name only singers or albums
  // that this list really has. Rows that are no songs are passed over.
  for (const auto& row : MySongLibGrid->Model()->Root()->Children) {
    const auto* song = GetNodeData<TSongInfo>(row.get());
    if (song != nullptr && IsSongRow(*song)) values.push_back(bySinger ? song->Singer : song->Album);
  }
  for (std::string& value : GroupNodeValues(values)) {
    SongSortTree->AddChild(heading, TPickerListNode{data.ListId, std::move(value), data.SongIds, 3});
  }
  SongSortTree->SetExpanded(heading, true);
}

void TAddSongForm::SongSortTreeChange() {
  if (BuildingListTree_) return;
  TVirtualNode* node = SongSortTree->FocusedNode();
  const TPickerListNode* data = ListNodeOf(node);
  if (data == nullptr) return;
  try {
    // The headings by singer and by album build their groups; the one for all songs falls through
    // to the next branch and shows the list by song name, as a list node does.
    const bool grouping = data->Level == 2 && data->Text != BranchNames()[kAllSongsBranch];
    if (grouping) {
      BuildValueNodes(node);
    } else if (data->Level != 3) {
      if (data->Level == 1 && !SongSortTree->Expanded(node)) SongSortTree->SetExpanded(node, true);
      ShowCollectionList(data->ListId, data->SongIds, PickerColumn(kSongNameColumn));
    } else {
      const TPickerListNode* heading = ListNodeOf(node->Parent);
      // The value's own node does not say whether it is a singer or an album; the text of the
      // heading above it does.
      const bool bySinger = heading != nullptr && heading->Text == BranchNames()[kBySingerBranch];
      TSongDataArray found;
      if (const auto collection = Collection()) {
        // The query covers the whole collection. For one of the user's own lists the loop below
        // keeps only the songs whose ids the list holds, so kListQueryCap counts songs before that
        // selection.
        collection->QuerySongs({TFilter{{bySinger ? "Singer" : "AlbumName", data->Text}, kFilterEqualIgnoreCase}},
                               kListQueryCap, found);
      }
      std::vector<TSongInfo> songs;
      for (const TSongData& song : found) {
        if (data->ListId == kCollectionListId || SongListHasId(data->SongIds, std::to_string(song.Id))) {
          songs.push_back(SongInfoFromSongData(song));
        }
      }
      FillSongGrid(MySongLibGrid, std::move(songs));
    }
  } catch (const std::exception& error) {
    // The grid keeps what it had reached.
    std::fprintf(stderr, "song picker: song list: %s\n", error.what());
  }
}

void TAddSongForm::SongSortTreeDblClick() {
  TVirtualNode* node = SongSortTree->FocusedNode();
  const TPickerListNode* data = ListNodeOf(node);
  // Only the two grouping headings act. A list, a value and the heading for all songs have no
  // groups to rebuild.
  if (data == nullptr || data->Level != 2 || data->Text == BranchNames()[kAllSongsBranch]) return;
  try {
    BuildValueNodes(node);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "song picker: song list: %s\n", error.what());
  }
}

}  // namespace yoxa
