/*
 * Builds the modal pickers a chat user recommends a program or station with, or invites a buddy to
 * listen along, and hands back the choice as a link. Each picker fills its grids from session
 * stores, favourites files or the service agent, pads them with blank rows, and on OK turns the
 * focused row into a picked link. One grid class serves programs and stations: it draws the rows
 * and reports clicks by column number, and the owning dialog gives those numbers their meaning.
 * Text from the stores and the service is held in GBK and converted at the edges, to Qt strings
 * for display and to UTF-8 for filters and addresses.
 */
#include "shell/community/chat/LinkPickers.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <tuple>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/ChatLog.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/LinkCommands.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/pages/PageWebView.h"
#include "shell/player/IPlayerService.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"

namespace yoxa {

namespace {

// For UTF-8 literals in this source only. Names and other session data are GBK and go through
// GbkToQString instead; mixing the two garbles Chinese text.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// The agent a picker's search goes through, with its trimmed query; null when
// the query is empty (the user is told) or there is no session.
TCustomCommAgent* SearchAgent(const TPageSession& session, QWidget* parent, const TPickerSearch& search,
                              std::string& query) {
  // The query is kept in GBK, the form the two filter builders expect; they do the conversion to
  // UTF-8 themselves. Trimming first makes a query of blanks count as empty.
  query = TrimText(QStringToGbk(search.QueryEdit->text()));
  if (query.empty()) {
    TellPickerMessage(session, parent, "请输入查询条件！");
    return nullptr;
  }
  // May be null without any message, so callers must test the result before they use it, even
  // though the query was accepted.
  return session.Agent;
}

}  // namespace

// Text and title are converted because the page message box takes GBK, while callers pass plain
// UTF-8 literals.
void TellPickerMessage(const TPageSession& session, QWidget* parent, const char* utf8) {
  ShowPageMessageBox(session, Utf8ToGbk(utf8), Utf8ToGbk("系统提示信息"), kMessageBoxInformation, parent);
}

// Produces two texts from one pick: Body starts the message that carries the link, Line the
// sentence about it that names the partner and has no link. For a program named A and a partner B
// the second reads "你给B推荐节目：A". Both are GBK, since the names already are and only the literals
// need converting.
TRecommendationText RecommendationTextOf(const TPickedLink& picked, const std::string& partnerNick) {
  struct TForm {
    const char* Body;
    const char* Line;
  };
  static const TForm kForms[] = {
      {"我向你推荐节目：", "推荐节目："},
      {"我向你推荐电台：", "推荐电台："},
      {"我向你推荐我正在收听的节目：", "推荐你正在收听的节目："},
      {"我向你推荐我正在收听的歌曲：", "推荐你正在收听的歌曲："},
      {"我向你推荐歌曲：", "推荐歌曲："},
  };
  // Kind is used directly as the row number, so the table must stay in the order of the kinds; a
  // new kind needs its row at the matching place.
  const TForm& form = kForms[picked.Kind];
  // Names are other users' choices: only the picked link is a link.
  const std::string name = WithoutLinkTags(picked.Name);
  return {Utf8ToGbk(form.Body) + name + Utf8ToGbk("，请点击链接收听！") + picked.Link,
          Utf8ToGbk("你给") + WithoutLinkTags(partnerNick) + Utf8ToGbk(form.Line) + name};
}

// Puts the prefix of the chosen search kind before the query: kind 1 with "abc" gives "1|1|abc".
// The prefixes stand in the order of the radio buttons in the program form, so reordering one list
// means reordering the other. A kind outside 0 to 3 is clamped to the nearest end rather than read
// past the table.
std::string ProgramSearchFilter(int by, const std::string& gbkQuery) {
  static const char* const kPrefixes[] = {"0|0|", "1|1|", "2|1|", "3|0|"};
  return kPrefixes[std::clamp(by, 0, 3)] + GbkToUtf8(gbkQuery);
}

// Works as ProgramSearchFilter does but with the prefixes of the station search, in the order of
// the station form's radio buttons: kind 0 with "12" gives "3|0|12".
std::string StationSearchFilter(int by, const std::string& gbkQuery) {
  static const char* const kPrefixes[] = {"3|0|", "2|2|", "4|2|", "5|0|"};
  return kPrefixes[std::clamp(by, 0, 3)] + GbkToUtf8(gbkQuery);
}

// Blank rows needed to reach the minimum: 4 rows with a minimum of 10 need 6, while 12 rows need
// none, as the negative difference is cut off at 0.
int FillerRowCount(int rows, int minimum) { return std::max(0, minimum - rows); }

// Walks the children of the "p" record and joins their ids with commas, without the leading
// letter: children "p12", "x5" and "p7" give "12,7". The result is empty when the record is absent
// or holds no such child, and the caller then sends no request.
std::string FavoriteProgramIds(const TCommonInfoNodeManager& favourites) {
  TCommonInfoNode* record = nullptr;
  std::string ids;
  if (!favourites.FindById("p", record) || record == nullptr) return ids;
  for (TCommonInfoNode* child = favourites.GetFirstChild(record); child != nullptr; child = child->GetNextSibling()) {
    const std::string id = child->GetId();
    // Favourite programs are kept as "p" + the program's id.
    if (id.size() > 1 && id[0] == 'p') ids += (ids.empty() ? "" : ",") + id.substr(1);
  }
  return ids;
}

// Takes only the host and an explicit port from the blog address; its scheme and path are dropped.
// Host h with port 8080 gives "h:8080". Both ids are turned into UTF-8 before they are escaped,
// because the escapes are made from bytes and GBK bytes would yield different ones.
std::string ProgramCommentListAddress(const std::string& blogUrl, const std::string& programId,
                                      const std::string& userId) {
  const QUrl blog(QString::fromStdString(blogUrl));
  std::string host = blog.host().toStdString();
  // QUrl reports -1 when the address names no port; nothing is appended then.
  if (blog.port() != -1) host += ":" + std::to_string(blog.port());
  // Reached when the blog address is empty or has no host part, so that the result still names a
  // server.
  if (host.empty()) host = "blog.yoxalive.com";
  return "http://" + host +
         "/?page=portal/apportal&targetpage=user/programcommentlist&programid=" + URLEncode(GbkToUtf8(programId)) +
         "&userid=" + URLEncode(GbkToUtf8(userId)) + "&key=";
}

// The initialiser follows the field order of the row: id, name, owner's id, owner's name, count,
// keyword. CellAction of the program form ties the fields back in the same order.
TPickerRow PickerRowOf(const TProgramInfo& program) {
  return {program.Id, program.Name, program.DJId, program.DJName, program.ListenCount, program.KeyWord};
}

// A station's Number goes into the count field and so appears under "人气". The keyword stays empty,
// as the station grid has no column for it.
TPickerRow PickerRowOf(const TStationInfo& station) {
  return {station.Id, station.Name, station.OwnerId, station.OwnerName, std::to_string(station.Number), ""};
}

namespace {

// Colours of the pickers' rows (Windows colour values, 0x00BBGGRR).
constexpr int32_t kOddRowColour = 16185078;
constexpr int32_t kEvenRowColour = 16448250;
constexpr int32_t kPickerTextColour = 8472864;
// DrawPickerCell takes 4 pixels off the top and the bottom, which leaves 16 for the text.
constexpr int kPickerRowHeight = 24;
constexpr int kPickerHintHeight = 15;
// The detail popup's "我要收藏" button.
constexpr int32_t kMiniWebFavoriteButton = 3;

struct TPickerColumn {
  const char* Caption;
  int Width;
};

// The leading columns follow the field order in DrawPickerCell and the last three, without
// captions, are the actions play, comments and details. Programs have five data columns, so their
// actions are 5 to 7; stations have four and theirs are 4 to 6. The CellAction methods switch on
// these plain numbers, so adding or moving a column means changing them, the drawing and
// PlayColumn() together.
const std::vector<TPickerColumn>& ColumnsOf(TPickerGrid::TKind kind) {
  static const std::vector<TPickerColumn> kPrograms = {{"节目名称", 120}, {"节目ID", 50}, {"DJ昵称", 80}, {"人气", 40},
                                                       {"关键字", 90},    {"", 36},       {"", 36},       {"", 36}};
  static const std::vector<TPickerColumn> kStations = {
      {"电台名称", 150}, {"电台ID", 55}, {"电台长昵称", 100}, {"人气", 50}, {"", 40}, {"", 40}, {"", 40}};
  return kind == TPickerGrid::Programs ? kPrograms : kStations;
}

}  // namespace

// Sets up columns, drawing and mouse feedback, then puts the grid into a box beside its scroll
// bar. The order at the end matters: Fill resets the scroll bar, so the bar has to exist and be
// linked first.
TPickerGrid::TPickerGrid(QWidget* parent, TKind kind, int minimumRows)
    : TVirtualTree(parent), Kind_(kind), MinimumRows_(minimumRows) {
  const auto& columns = ColumnsOf(kind);
  Model()->SetColumnCount(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    Model()->SetHeaderText(static_cast<int>(i), Text(columns[i].Caption));
    header()->resizeSection(static_cast<int>(i), columns[i].Width);
  }
  if (GrayLineBitmap && !GrayLineBitmap->Image.isNull()) Header()->SetPicture(GrayLineBitmap->Image);
  setRootIsDecorated(false);
  SetDefaultNodeHeight(kPickerRowHeight);
  // Without tracking, Qt reports mouse moves only while a button is held, which is of no use for
  // hints and a hand cursor over a hovering mouse.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawPickerCell(painter, cell); };
  // The hand shows over the middle of an owner or action cell of a filled
  // row, though a release anywhere on the cell acts.
  OnGetLinkBand = [this](TVirtualNode* node, int column) -> std::optional<TLinkBand> {
    const TPickerRow* row = GetNodeData<TPickerRow>(node);
    if (row == nullptr || row->IsFiller() || !IsActionColumn(column)) return std::nullopt;
    return TLinkBand{4, 4, 4, 20};
  };
  // An empty box means no hint: the pointer is outside the cells or over a filler row. Otherwise
  // text and width come from Hint, and the height is the same for all.
  AttachGridHint(this, [this](const QPoint& at) {
    const QModelIndex index = indexAt(at);
    const TPickerRow* row = GetNodeData<TPickerRow>(GetNodeAt(at));
    if (!index.isValid() || row == nullptr || row->IsFiller()) return THintBox{};
    const auto [text, width] = Hint(index.column());
    return THintBox{text, QSize(width, kPickerHintHeight)};
  });
  // Adding the grid to this layout makes the box its parent in place of the one passed in. Dialogs
  // must therefore place Box() in their own layouts, not the grid, or the scroll bar is left
  // behind.
  Box_ = new QWidget(parent);
  auto* row = new QHBoxLayout(Box_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(this, 1);
  auto* bar = new TspSkinScrollBar(Qt::Vertical, Box_);
  bar->setFixedWidth(10);
  row->addWidget(bar);
  ScrollBar_ = bar;
  LinkTreeScrollBar(this, ScrollBar_);
  // Shows the blank striped rows from the start, so a grid that is never filled still looks
  // complete.
  Fill({});
}

// Replaces the whole content: real rows first, then fillers up to the minimum. An empty list is
// valid and leaves only fillers, which is how an earlier result is wiped. Row pointers got from
// RowAt or Focused should not be kept across this call.
void TPickerGrid::Fill(const std::vector<TPickerRow>& rows) {
  Clear();
  for (const TPickerRow& row : rows) AddChild(nullptr, row);
  TPickerRow filler;
  filler.Id = kFillerRowId;
  for (int i = 0; i < FillerRowCount(static_cast<int>(rows.size()), MinimumRows_); ++i) AddChild(nullptr, filler);
  // Counts the real rows only, without the fillers added above.
  Rows_ = rows.size();
  ResetTreeScrollBar(this, ScrollBar_);
}

// Fillers are reported as null, so callers can treat any result they get as a real entry.
const TPickerRow* TPickerGrid::RowAt(int row) const {
  const TPickerRow* data = GetNodeData<TPickerRow>(NodeAtRow(row));
  return data != nullptr && !data->IsFiller() ? data : nullptr;
}

// A filler row can hold the focus like any other, but it is reported as no choice; the OK handlers
// rely on this to refuse it.
const TPickerRow* TPickerGrid::Focused() const {
  const TPickerRow* data = GetNodeData<TPickerRow>(FocusedNode());
  return data != nullptr && !data->IsFiller() ? data : nullptr;
}

// The single rule for which cells act: it decides both the underline in DrawPickerCell and where
// the hand may show.
bool TPickerGrid::IsActionColumn(int column) const { return column == kOwnerColumn || column >= PlayColumn(); }

// Gives the hint's text and its width in pixels. Action columns are counted from PlayColumn(): in
// the program grid, where play is column 5, column 7 is action 2 and gives "查看节目信息". Plain data
// columns yield a negative action, match nothing and get an empty text.
std::pair<QString, int> TPickerGrid::Hint(int column) const {
  const bool programs = Kind_ == Programs;
  if (column == kOwnerColumn)
    return programs ? std::pair{Text("查看DJ信息"), 65} : std::pair{Text("查看电台长信息"), 90};
  const int action = column - PlayColumn();
  if (action == 0) return {Text("单击播放"), programs ? 52 : 55};
  if (action == 1) return {Text("查看评论"), programs ? 52 : 55};
  if (action == 2) return programs ? std::pair{Text("查看节目信息"), 78} : std::pair{Text("查看电台信息"), 80};
  return {QString(), 0};
}

bool TPickerGrid::IsActionPoint(const QPoint& viewportPoint) const { return LinkCellAt(viewportPoint).isValid(); }

// Paints the background before the filler test, so blank rows still carry the stripes; they get
// neither text nor the selection colour, even when focused.
void TPickerGrid::DrawPickerCell(QPainter& painter, const TCellPaintInfo& cell) {
  const TPickerRow* row = GetNodeData<TPickerRow>(cell.Node);
  const bool filled = row != nullptr && !row->IsFiller();
  const bool focused = filled && cell.Node == FocusedNode();
  painter.fillRect(cell.CellRect,
                   focused ? SelectionColour() : ChatColour(cell.Row % 2 == 1 ? kOddRowColour : kEvenRowColour));
  if (!filled) return;
  QString text;
  const int action = cell.Column - PlayColumn();
  if (action >= 0) {
    static const char* const kActions[] = {"播放", "评论", "查看"};
    // The bound keeps a column beyond the three actions from reading past the table; its cell
    // stays empty.
    if (action < 3) text = Text(kActions[action]);
  } else {
    // The order must match the captions in ColumnsOf. The keyword is reached only in the program
    // grid, since column 4 of the station grid is already an action.
    const std::string* fields[] = {&row->Name, &row->Id, &row->OwnerName, &row->Count, &row->KeyWord};
    if (cell.Column >= 0 && cell.Column < 5) text = GbkToQString(*fields[cell.Column]);
  }
  QFont font = painter.font();
  font.setUnderline(IsActionColumn(cell.Column));
  painter.setFont(font);
  painter.setPen(focused ? QColor(Qt::white) : ChatColour(kPickerTextColour));
  painter.drawText(cell.CellRect.adjusted(2, 4, -2, -4), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

// The base class handles the release first, so the tree's own work on the click is done before any
// handler runs. Only a left release on a real row is passed on, and it is passed for every column;
// the dialogs ignore those without an action.
void TPickerGrid::mouseReleaseEvent(QMouseEvent* event) {
  TVirtualTree::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  const TPickerRow* row = GetNodeData<TPickerRow>(GetNodeAt(at));
  if (!index.isValid() || row == nullptr || row->IsFiller() || !OnCellAction) return;
  // The handler may open a modal page or message, during which the grid can be refilled; the copy
  // keeps the row usable after its node is gone.
  const TPickerRow copy = *row;
  GuardEvent([&] { OnCellAction(copy, index.column()); });
}

// Returns the position of the checked button, which the search filter builders take as their kind.
// It falls back to 0, the button AddSearchRow checks at the start.
int TPickerSearch::Kind() const {
  for (int i = 0; i < 4; ++i) {
    if (Kinds[i]->isChecked()) return i;
  }
  return 0;
}

namespace {

// Builds the edit, the button and four search kinds but connects nothing; each dialog wires the
// returned widgets to its own Search. The radio buttons exclude one another because they share the
// tab as parent.
TPickerSearch AddSearchRow(QWidget* tab, QVBoxLayout* column, const char* const (&kinds)[4]) {
  TPickerSearch row;
  auto* line = new QHBoxLayout();
  row.QueryEdit = new QLineEdit(tab);
  row.QueryEdit->setObjectName(QStringLiteral("QueryEdit"));
  row.SearchButton = new QPushButton(Text("查询"), tab);
  // Push buttons in a dialog are auto-default, so Enter in the edit would press one as well. The
  // edit's returnPressed already starts the search, and it would run twice.
  row.SearchButton->setAutoDefault(false);
  line->addWidget(row.QueryEdit, 1);
  line->addWidget(row.SearchButton);
  column->addLayout(line);
  auto* options = new QHBoxLayout();
  for (int i = 0; i < 4; ++i) {
    row.Kinds[i] = new QRadioButton(Text(kinds[i]), tab);
    options->addWidget(row.Kinds[i]);
  }
  row.Kinds[0]->setChecked(true);
  options->addStretch(1);
  column->addLayout(options);
  return row;
}

// Result is written only when the page was really shown. When the service has no mini web the
// caller's value stays as it was, so callers must initialise it.
void ShowPage(const TPageServices& services, const std::string& url, const char* caption, int32_t buttonKind,
              int32_t sizeKind, int* result = nullptr) {
  if (!services.ShowMiniWeb) {
    LogAbsentPage("ShowMiniWeb");
    return;
  }
  const int answer = services.ShowMiniWeb(url, Utf8ToGbk(caption), buttonKind, sizeKind);
  if (result != nullptr) *result = answer;
}

}  // namespace

void SetUpPickerDialog(QDialog& dialog, const char* captionUtf8, int width, int height) {
  dialog.setWindowTitle(Text(captionUtf8));
  UseDialogLook(dialog);
  dialog.resize(width, height);
}

// Cancel is wired here, but OK is handed back unconnected, because each dialog must check the
// choice before it accepts. The returned row has no owner until the caller adds it to a layout.
QHBoxLayout* AddPickerOkCancelRow(QDialog* dialog, QPushButton*& ok) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  ok = new QPushButton(Text("确定"), dialog);
  ok->setObjectName(QStringLiteral("OKButton"));
  // Keeps Enter in a search edit from pressing OK and closing the dialog while the user only wants
  // to search.
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton(Text("取消"), dialog);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  cancel->setAutoDefault(false);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

// Hands back two things: the page, as parent for its widgets, and through column the layout they
// go into. Tabs are numbered in the order of these calls, and CurrentGrid depends on that order.
QWidget* AddPickerTab(QTabWidget* tabs, const char* captionUtf8, QVBoxLayout*& column) {
  auto* tab = new QWidget(tabs);
  column = new QVBoxLayout(tab);
  tabs->addTab(tab, Text(captionUtf8));
  return tab;
}

// Builds the three tabs in order, filling the first two at once; the favourites may need a
// request, so the dialog can appear only after it is answered. The third stays blank until a
// search.
TCommendProgramForm::TCommendProgramForm(QWidget* parent, const TPageServices& services)
    : QDialog(parent), Services_(services) {
  SetUpPickerDialog(*this, "推荐节目", 620, 440);
  auto* column = new QVBoxLayout(this);
  Tabs = new QTabWidget(this);
  column->addWidget(Tabs, 1);
  const TUserInfo& user = SessionUser(Services_.Session);

  // "我和好友节目": the user's and the buddies' programs from the buddy stores.
  QVBoxLayout* buddyColumn = nullptr;
  QWidget* buddyTab = AddPickerTab(Tabs, "我和好友节目", buddyColumn);
  BuddyListComboBox = new QComboBox(buddyTab);
  BuddyProgramVDT = new TPickerGrid(buddyTab, TPickerGrid::Programs, kProgramGridRows);
  buddyColumn->addWidget(BuddyListComboBox);
  buddyColumn->addWidget(BuddyProgramVDT->Box(), 1);
  // Users_ and the combo box run in parallel, with the user himself at 0, so that a combo index
  // finds the id in Users_. Whatever is added to one must be added to the other.
  Users_.emplace_back(user.Id, user.NickName);
  BuddyListComboBox->addItem(Text("(自己)") + GbkToQString(user.NickName));
  TCommonInfoNode* groups = nullptr;
  const TCommonInfoNodeManager* buddies = SessionBuddies(Services_.Session);
  const TCommonInfoNodeManager* states = SessionBuddyStates(Services_.Session);
  if (buddies != nullptr && buddies->FindById("0", groups)) {
    for (TCommonInfoNode* buddy = buddies->GetFirstChild(groups); buddy != nullptr; buddy = buddy->GetNextSibling()) {
      if (buddy->GetAttr("GroupId") == "-1") continue;
      TCommonInfoNode* status = nullptr;
      const std::string nick = states != nullptr && states->FindById(buddy->GetId(), status) && status
                                   ? status->GetAttr("NickName")
                                   : std::string();
      // A buddy without a status record is still added, with an empty name, which keeps both lists
      // in step.
      Users_.emplace_back(buddy->GetId(), nick);
      BuddyListComboBox->addItem(GbkToQString(nick));
    }
  }
  // Connected only after the items are in: adding the first one moves the current index from -1 to
  // 0 and would set off a fill too early. The first entry is therefore filled by the explicit call
  // below.
  QObject::connect(BuddyListComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                   [this](int index) { GuardEvent([&] { FillBuddyPrograms(index); }); });
  FillBuddyPrograms(0);

  // "我收藏的节目": the programs of the favourites file, from request 160.
  QVBoxLayout* favourColumn = nullptr;
  QWidget* favourTab = AddPickerTab(Tabs, "我收藏的节目", favourColumn);
  MyFavorProgramVirtualDrawTree = new TPickerGrid(favourTab, TPickerGrid::Programs, kFavorProgramGridRows);
  favourColumn->addWidget(MyFavorProgramVirtualDrawTree->Box());
  FillFavourites();

  // "指定节目": a search.
  QVBoxLayout* searchColumn = nullptr;
  QWidget* searchTab = AddPickerTab(Tabs, "指定节目", searchColumn);
  static const char* const kKinds[4] = {"按节目编号", "按节目名称", "按DJ昵称", "按DJ编号"};
  SearchRow = AddSearchRow(searchTab, searchColumn, kKinds);
  AppointVirtualDrawTree = new TPickerGrid(searchTab, TPickerGrid::Programs, kProgramGridRows);
  searchColumn->addWidget(AppointVirtualDrawTree->Box(), 1);
  QObject::connect(SearchRow.SearchButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { Search(); }); });
  QObject::connect(SearchRow.QueryEdit, &QLineEdit::returnPressed, this, [this] { GuardEvent([this] { Search(); }); });

  for (TPickerGrid* grid : {BuddyProgramVDT, MyFavorProgramVirtualDrawTree, AppointVirtualDrawTree}) {
    grid->OnCellAction = [this](const TPickerRow& row, int cell) { CellAction(row, cell); };
  }
  QPushButton* ok = nullptr;
  column->addLayout(AddPickerOkCancelRow(this, ok));
  QObject::connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKButtonClick(); }); });
}

// Looks up the node "<user id>:Program" and makes a row of each child. The nodes are read for the
// program's own fields only; owner id and name come from Users_. With an invalid index or no such
// node the grid is filled with an empty list, so the previous buddy's programs do not remain.
void TCommendProgramForm::FillBuddyPrograms(int index) {
  std::vector<TPickerRow> rows;
  TCommonInfoNode* list = nullptr;
  const TCommonInfoNodeManager* infos = SessionBuddyInfos(Services_.Session);
  if (index >= 0 && index < static_cast<int>(Users_.size()) && infos != nullptr &&
      infos->FindById(Users_[static_cast<size_t>(index)].first + ":Program", list) && list) {
    for (TCommonInfoNode* node = infos->GetFirstChild(list); node != nullptr; node = node->GetNextSibling()) {
      TProgramInfo program;
      program.Id = node->GetAttr("PId");
      program.Name = node->GetAttr("Name");
      program.DJId = Users_[static_cast<size_t>(index)].first;
      program.DJName = Users_[static_cast<size_t>(index)].second;
      program.ListenCount = node->GetAttr("ListenCount");
      program.KeyWord = node->GetAttr("KeyWord");
      rows.push_back(PickerRowOf(program));
    }
  }
  BuddyProgramVDT->Fill(rows);
}

// Reads the ids from the local file, then asks the service for all of them in one request. The
// early returns come before the wait hint is shown and leave the blank rows from the grid's
// constructor.
void TCommendProgramForm::FillFavourites() {
  TCustomCommAgent* agent = Services_.Session.Agent;
  try {
    const std::string dataPath = SessionDataPath(Services_.Session);
    const std::filesystem::path file = std::filesystem::path(dataPath) / "FPL.dat";
    // An empty data path is refused because the file name alone would be looked up in the working
    // directory.
    if (dataPath.empty() || !std::filesystem::exists(file) || agent == nullptr) return;
    ShowWaitHint(Utf8ToGbk("获取收藏节目信息..."), false);
    TCommonInfoNodeManager favourites;
    std::vector<TPickerRow> rows;
    if (favourites.LoadFromFile(file, true)) {
      const std::string ids = FavoriteProgramIds(favourites);
      // No ids means no request; the grid is then filled with fillers only.
      if (!ids.empty()) {
        TProgramInfoList programs;
        agent->GetPrograms(SessionUser(Services_.Session).Id, "", programs, ids, "");
        for (const auto& program : programs) rows.push_back(PickerRowOf(*program));
      }
    }
    CloseWaitHint();
    MyFavorProgramVirtualDrawTree->Fill(rows);
  } catch (...) {
    // The favourites tab stays empty; the other tabs still work.
    CloseWaitHint();
  }
}

// A query of "abc" by name is sent as "1|1|abc". The grid is refilled even when nothing was found,
// so old results do not pass for new ones. An empty query or an absent agent leaves the old rows
// in place.
void TCommendProgramForm::Search() {
  std::string query;
  TCustomCommAgent* agent = SearchAgent(Services_.Session, this, SearchRow, query);
  if (agent == nullptr) return;
  TProgramInfoList programs;
  agent->SearchPrograms(SessionUser(Services_.Session).Id, ProgramSearchFilter(SearchRow.Kind(), query), programs);
  std::vector<TPickerRow> rows;
  for (const auto& program : programs) rows.push_back(PickerRowOf(*program));
  AppointVirtualDrawTree->Fill(rows);
}

// Receives clicks from all three grids, so a cell does the same on each tab. The row is turned
// back into a program record, which the player and the favourites need. Columns without an action
// end in the default case.
void TCommendProgramForm::CellAction(const TPickerRow& row, int column) {
  if (row.IsFiller()) return;
  TProgramInfo program;
  std::tie(program.Id, program.Name, program.DJId, program.DJName, program.ListenCount, program.KeyWord) =
      std::tie(row.Id, row.Name, row.OwnerId, row.OwnerName, row.Count, row.KeyWord);
  switch (column) {
    case TPickerGrid::kOwnerColumn:
      ShowPage(Services_, DetailPageAddress(kDJDetailPage, row.OwnerId, SessionProfileWebHost(Services_.Session)),
               "好友档案", 0, 0);
      break;
    case 5:
      PlayProgramRecord(Services_, program);
      break;
    case 6:
      OpenUrlInDefaultBrowser(
          GbkToQString(ProgramCommentListAddress(PageAddresses().BlogUrl, row.Id, SessionUser(Services_.Session).Id)));
      break;
    case 7: {
      // Stays 0 when no page could be shown, so that nothing is added to the favourites then.
      int result = 0;
      ShowPage(Services_, DetailPageAddress(kProgramDetailPage, row.Id, SessionProfileWebHost(Services_.Session)),
               "节目详细信息", kMiniWebFavoriteButton, 2, &result);
      // The user pressed the popup's favourite button. AddProgramToFavorites reports through
      // message, and an empty one means there is nothing to tell.
      if (result == kMiniWebAction) {
        std::string message;
        AddProgramToFavorites(program, message, SessionDataPath(Services_.Session), MessageBoxService());
        if (!message.empty()) {
          ShowPageMessageBox(Services_.Session, message, Utf8ToGbk("系统提示信息"), kMessageBoxInformation, this);
        }
      }
      break;
    }
    default:
      break;
  }
}

// The array must follow the order in which the tabs were added. With no current tab Qt gives -1,
// and the result is null.
TPickerGrid* TCommendProgramForm::CurrentGrid() const {
  TPickerGrid* grids[] = {BuddyProgramVDT, MyFavorProgramVirtualDrawTree, AppointVirtualDrawTree};
  const int index = Tabs->currentIndex();
  return index >= 0 && index < 3 ? grids[index] : nullptr;
}

// Uses the focused row of the visible tab only; a focus left on another tab does not count.
// Without a real row the user is told and the dialog stays open. Picked is set before accept()
// because PickProgram reads it once exec() has returned.
void TCommendProgramForm::OKButtonClick() {
  const TPickerGrid* grid = CurrentGrid();
  const TPickerRow* row = grid != nullptr ? grid->Focused() : nullptr;
  if (row == nullptr) {
    TellPickerMessage(Services_.Session, this, "没有选择节目！");
    return;
  }
  // The first argument of ChatLinkText tells the link kinds apart: 1 here for a program, 0 for a
  // station and 2 for a song in the other pickers.
  Picked = TPickedLink{TPickedLink::Program, row->Id, row->Name, ChatLinkText(1, row->Id)};
  accept();
}

// The same build-up as the program form with two tabs. The favourites grid must exist before
// FillFavourites runs, and both grids before the loop that connects their cells.
TCommendStaForm::TCommendStaForm(QWidget* parent, const TPageServices& services)
    : QDialog(parent), Services_(services) {
  SetUpPickerDialog(*this, "推荐电台", 620, 470);
  auto* column = new QVBoxLayout(this);
  Tabs = new QTabWidget(this);
  column->addWidget(Tabs, 1);
  QVBoxLayout* favourColumn = nullptr;
  QWidget* favourTab = AddPickerTab(Tabs, "我收藏的电台", favourColumn);
  MyFavorStationVirtualDrawTree = new TPickerGrid(favourTab, TPickerGrid::Stations, kStationGridRows);
  favourColumn->addWidget(MyFavorStationVirtualDrawTree->Box());
  FillFavourites();
  QVBoxLayout* searchColumn = nullptr;
  QWidget* searchTab = AddPickerTab(Tabs, "指定电台", searchColumn);
  static const char* const kKinds[4] = {"按电台编号", "按电台名称", "按电台长昵称", "按电台长编号"};
  SearchRow = AddSearchRow(searchTab, searchColumn, kKinds);
  AppointStationVirtualDrawTree = new TPickerGrid(searchTab, TPickerGrid::Stations, kStationGridRows);
  searchColumn->addWidget(AppointStationVirtualDrawTree->Box(), 1);
  QObject::connect(SearchRow.SearchButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { Search(); }); });
  QObject::connect(SearchRow.QueryEdit, &QLineEdit::returnPressed, this, [this] { GuardEvent([this] { Search(); }); });
  for (TPickerGrid* grid : {MyFavorStationVirtualDrawTree, AppointStationVirtualDrawTree}) {
    grid->OnCellAction = [this](const TPickerRow& row, int cell) { CellAction(row, cell); };
  }
  QPushButton* ok = nullptr;
  column->addLayout(AddPickerOkCancelRow(this, ok));
  QObject::connect(ok, &QPushButton::clicked, this, [this] { GuardEvent([this] { OKButtonClick(); }); });
}

// "我收藏的电台": the stations the my-music page lists, those of the user's
// "FSL.dat" in its order, each as the service describes it (request 102, as
// the my-music page fetches a favourite). A station the service does not
// describe keeps the name the file gives it, or its record's id as the
// my-music tree shows a nameless one; once the service fails, the rest come
// from the file alone rather than waiting on it again for each.
void TCommendStaForm::FillFavourites() {
  const std::vector<TFavoriteEntry> favourites =
      ReadFavorites(kFavoriteStationsFile, "s", SessionDataPath(Services_.Session));
  // Returns before the wait hint is shown, leaving the blank rows in place.
  if (favourites.empty()) return;
  TCustomCommAgent* agent = Services_.Session.Agent;
  const std::string userId = SessionUser(Services_.Session).Id;
  ShowWaitHint(Utf8ToGbk("获取收藏电台信息..."), false);
  std::vector<TPickerRow> rows;
  for (const TFavoriteEntry& favourite : favourites) {
    // Favourite stations are kept as "s" + the station's id.
    if (favourite.Id.size() < 2 || favourite.Id[0] != 's') continue;
    const std::string id = favourite.Id.substr(1);
    // The row starts with what the file knows and is replaced if the service answers. With id
    // "s15" and a blank name it shows "s15" as name, while the row's id is "15", the form links
    // and requests use.
    TPickerRow row{id, TrimText(favourite.Name).empty() ? favourite.Id : favourite.Name, "", "", "", ""};
    if (agent != nullptr) {
      try {
        TStationInfoList stations;
        agent->GetStations(userId, "3|1|" + id, 1, stations, false, 1, 0, "0");
        // Only a record with exactly the id asked for replaces the row; an empty or different
        // answer keeps the one from the file.
        if (!stations.empty() && stations.front() && stations.front()->Id == id) {
          row = PickerRowOf(*stations.front());
        }
      } catch (...) {
        // Clearing the local pointer is what stops further requests. If the third of 20 stations
        // fails, that one and the 17 after it are still listed, from the file.
        agent = nullptr;
      }
    }
    rows.push_back(std::move(row));
  }
  CloseWaitHint();
  MyFavorStationVirtualDrawTree->Fill(rows);
}

// Runs like the program search with the station filter: kind 1 and "abc" are sent as "2|2|abc". An
// empty answer clears the grid to fillers.
void TCommendStaForm::Search() {
  std::string query;
  TCustomCommAgent* agent = SearchAgent(Services_.Session, this, SearchRow, query);
  if (agent == nullptr) return;
  TStationInfoList stations;
  agent->GetStations(SessionUser(Services_.Session).Id, StationSearchFilter(SearchRow.Kind(), query), 0, stations, true,
                     20, 0, "0");
  std::vector<TPickerRow> rows;
  for (const auto& station : stations) rows.push_back(PickerRowOf(*station));
  AppointStationVirtualDrawTree->Fill(rows);
}

// Columns 4 to 6 are the actions here, one less than in the program grid, as stations have no
// keyword column.
void TCommendStaForm::CellAction(const TPickerRow& row, int column) {
  if (row.IsFiller()) return;
  switch (column) {
    case TPickerGrid::kOwnerColumn:
      ShowPage(Services_, DetailPageAddress(kDJDetailPage, row.OwnerId, SessionProfileWebHost(Services_.Session)),
               "电台长", 0, 0);
      break;
    case 4:
      // "单击播放" plays the station, as the pages' station links do.
      if (Services_.Player == nullptr) return LogAbsentPage("PlayContent");
      Services_.Player->PlayContent(StationPlayContent(row.Id));
      break;
    case 5:
      // The comment address is the one built for programs; the station's id goes in as its program
      // id.
      OpenUrlInDefaultBrowser(
          GbkToQString(ProgramCommentListAddress(PageAddresses().BlogUrl, row.Id, SessionUser(Services_.Session).Id)));
      break;
    case 6:
      // The service keeps a station's page with its programs' pages.
      ShowPage(Services_, DetailPageAddress(kProgramDetailPage, row.Id, SessionProfileWebHost(Services_.Session)),
               "节目详细信息", 0, 2);
      break;
    default:
      break;
  }
}

// With two tabs, whatever is not the first is the search tab.
TPickerGrid* TCommendStaForm::CurrentGrid() const {
  return Tabs->currentIndex() == 0 ? MyFavorStationVirtualDrawTree : AppointStationVirtualDrawTree;
}

// Checks and stores the choice as the program form does, but as a station link.
void TCommendStaForm::OKButtonClick() {
  const TPickerGrid* grid = CurrentGrid();
  const TPickerRow* row = grid != nullptr ? grid->Focused() : nullptr;
  if (row == nullptr) {
    TellPickerMessage(Services_.Session, this, "没有选择节目！");
    return;
  }
  Picked = TPickedLink{TPickedLink::Station, row->Id, row->Name, ChatLinkText(0, row->Id)};
  accept();
}

// Offers what the player is playing now. Each radio click reads the player afresh and stores the
// link in picked, which OK hands back. The handlers capture locals by reference; that holds
// because the dialog runs modally inside this function and is destroyed before it returns.
std::optional<TPickedLink> PickListenAlong(QWidget* parent, const TPageServices& services) {
  auto dialog = std::make_unique<QDialog>(parent);
  SetUpPickerDialog(*dialog, "同步听歌", 360, 170);
  auto* column = new QVBoxLayout(dialog.get());
  auto* ProgramRadioButton = new QRadioButton(Text("邀请好友和我收听同一节目"), dialog.get());
  auto* SongCheckRadioBox = new QRadioButton(Text("邀请好友和我收听同一歌曲"), dialog.get());
  auto* NameLabel = new QLabel(dialog.get());
  NameLabel->setObjectName(QStringLiteral("NameLabel"));
  column->addWidget(ProgramRadioButton);
  column->addWidget(SongCheckRadioBox);
  column->addWidget(NameLabel);
  QPushButton* ok = nullptr;
  column->addLayout(AddPickerOkCancelRow(dialog.get(), ok));
  std::optional<TPickedLink> picked;
  IPlayerService* player = services.Player;
  const TProgramInfo program = player != nullptr ? player->CurrentProgram() : TProgramInfo();
  // Decided once, on opening. The click handler asks again, since playback may have moved on or
  // stopped while the dialog is open.
  ProgramRadioButton->setEnabled(!program.Id.empty());
  auto show = [&](const char* option, const std::string& name) {
    NameLabel->setText(Text("我正在收听的") + Text(option) + Text("是：") + GbkToQString(name));
  };
  // A default song with an empty id stands for nothing playing, which also covers the case without
  // a player.
  auto songClick = [&] {
    TSongInfo song;
    if (player != nullptr) player->GetCurrentSong(song);
    if (song.Id.empty()) {
      // The earlier link stays.
      TellPickerMessage(services.Session, dialog.get(), "当前没有播放歌曲！");
      return;
    }
    picked = TPickedLink{TPickedLink::PlayingSong, song.Id, song.Name, ChatLinkText(2, song.Id)};
    show("歌曲", song.Name);
  };
  // Takes the program current at the moment of the click, not the one read when the dialog opened.
  auto programClick = [&] {
    const TProgramInfo current = player != nullptr ? player->CurrentProgram() : TProgramInfo();
    if (current.Id.empty()) {
      TellPickerMessage(services.Session, dialog.get(), "当前没有播放节目！");
      return;
    }
    picked = TPickedLink{TPickedLink::PlayingProgram, current.Id, current.Name, ChatLinkText(1, current.Id)};
    show("节目", current.Name);
  };
  QObject::connect(SongCheckRadioBox, &QRadioButton::clicked, dialog.get(), [&] { GuardEvent(songClick); });
  QObject::connect(ProgramRadioButton, &QRadioButton::clicked, dialog.get(), [&] { GuardEvent(programClick); });
  SongCheckRadioBox->setChecked(true);
  // setChecked does not emit clicked, so the handler is called by hand to store the playing song.
  // With no song the message comes up before the dialog is shown, and picked stays empty.
  GuardEvent(songClick);
  // OK closes the dialog only when a link has been stored, so an accepted dialog has a value to
  // return.
  QObject::connect(ok, &QPushButton::clicked, dialog.get(), [&] {
    if (picked) {
      dialog->accept();
    } else {
      TellPickerMessage(services.Session, dialog.get(), "没有选择！");
    }
  });
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  return picked;
}

// The dialog lives on the stack and is gone on return, so the pick is handed back as a value.
// Cancel and closing the window both give nullopt.
std::optional<TPickedLink> PickProgram(QWidget* parent, const TPageServices& services) {
  TCommendProgramForm dialog(parent, services);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Picked;
}

// The same contract as PickProgram: a value only after OK on a real row, nullopt otherwise.
std::optional<TPickedLink> PickStation(QWidget* parent, const TPageServices& services) {
  TCommendStaForm dialog(parent, services);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Picked;
}

}  // namespace yoxa
