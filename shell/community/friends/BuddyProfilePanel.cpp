/*
 * Builds a user's profile panel, with picture and labels above a program grid and a comment grid,
 * and carries out the clicks on the grids' links. ShowBuddy clears the panel, picks the picture
 * and has BuddyDetailView make a view, which ShowDetailView spreads over labels and grids.
 * ProgramRows_ and CommentRows_ mirror the grids row for row, fillers included, because a click
 * brings only a row index and its record is read from them. So the vectors and the grids have to
 * be filled together.
 */
#include "shell/community/friends/BuddyProfilePanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <optional>
#include <tuple>
#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/UserLists.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Plain text format shows a value that looks like markup just as it was typed; a label's default
// would try to recognise rich text.
QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(60);
  return label;
}

// Both grids of the panel: a green header with white bold captions.
class TGreenHeader final : public TVirtualTreeHeader {
 public:
  using TVirtualTreeHeader::TVirtualTreeHeader;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    // Save and restore keep the bold font and the white pen from leaking into the sections painted
    // next.
    painter->save();
    painter->fillRect(rect, QColor(131, 193, 30));
    QFont font = painter->font();
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    const QString text = model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
    painter->restore();
  }
};

// The cells' text stands this far in from the sides of its cell.
constexpr int kGridTextMargin = 4;

// The rows of both grids in two greys.
void FillGridRow(QPainter& painter, const TCellPaintInfo& cell) {
  painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
}

// A cell of either grid: plain texts in grey and links underlined in blue,
// white on the selected row; the text transparent, word-wrapped 4 pixels in
// from the top and bottom, shortened with an ellipsis when its width (with
// the margin for a plain text) passes the cell's less 5 pixels.
void DrawGridCell(QPainter& painter, const TCellPaintInfo& cell, const QString& text, bool link) {
  // The background goes first and the selection over it, so a call with an empty text paints just
  // the cell's ground.
  FillGridRow(painter, cell);
  if (cell.Selected) painter.fillRect(cell.CellRect, QColor(64, 122, 206));
  QFont font = painter.font();
  font.setUnderline(link);
  painter.setFont(font);
  painter.setPen(cell.Selected ? QColor(Qt::white) : link ? QColor(0, 67, 171) : QColor(70, 70, 70));
  const QRect area = cell.CellRect.adjusted(kGridTextMargin, 4, -kGridTextMargin, -4);
  // In a cell 100 wide the limit is 95: a link of 93 is drawn whole, while a plain text of 93
  // counts as 97 and is cut to the 92 pixels between the margins.
  const int width = painter.fontMetrics().horizontalAdvance(text) + (link ? 0 : kGridTextMargin);
  const QString shown =
      width > cell.CellRect.width() - 5 ? painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()) : text;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

// Makes an empty grid from pairs of caption and width. Both native scroll bars are off because a
// skinned bar beside the grid takes over.
TVirtualTree* Grid(QWidget* parent, const std::vector<std::pair<const char*, int>>& columns) {
  auto* grid = new TVirtualTree(parent);
  grid->setHeader(new TGreenHeader(grid));
  grid->setRootIsDecorated(false);
  grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A click makes its cell the current one, and the view would scroll that
  // cell into view: sideways, under the fixed header, for a link at the far
  // end of a grid wider than the panel. The grids scroll only as the user
  // scrolls them.
  grid->setAutoScroll(false);
  grid->SetDefaultNodeHeight(kBuddyGridRowHeight);
  // The columns have to exist before their captions and widths can be set.
  grid->Model()->SetColumnCount(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    grid->Model()->SetHeaderText(static_cast<int>(i), Q(columns[i].first));
    grid->header()->resizeSection(static_cast<int>(i), columns[i].second);
  }
  grid->header()->setFixedHeight(15);
  grid->header()->setStretchLastSection(false);
  // The green header takes the place of the grid's own: a dragged border
  // reaches the grid's column-resize event from it.
  QObject::connect(grid->header(), &QHeaderView::sectionResized, grid, [grid](int column) {
    // The handler is looked up at each resize, so one attached after the grid is made is still
    // called.
    if (grid->OnColumnResize) GuardEvent([&] { grid->OnColumnResize(column); });
  });
  return grid;
}

// The name column fits the grid: the deferred column fit gives it what the
// other columns, which keep their widths, leave of the grid's width.
void FitNameColumn(TVirtualTree* grid, int nameColumn, std::function<void()> ownResize) {
  QHeaderView* header = grid->header();
  // Keeps the name column at 30 pixels or more. The program grid's other columns take 60 + 120 +
  // 76 + 5 * 37 = 441, so a grid 700 wide leaves 259 for the name.
  header->setMinimumSectionSize(30);
  for (int column = 0; column < header->count(); ++column) {
    header->setSectionResizeMode(column, column == nameColumn ? QHeaderView::Interactive : QHeaderView::Fixed);
  }
  AttachColumnAutoFit(grid, std::move(ownResize));
}

// The links of the grids take the pointer and the click on a band 4 to 20
// pixels below the row's top: the play picture and "查看" over the whole
// width of their cell, the other text links 2 pixels in from each side.
constexpr TLinkBand kWholeCellBand{0, 0, 4, 20};
constexpr TLinkBand kTextLinkBand{2, 2, 4, 20};

// A grid with its skinned scroll bar at its right.
QHBoxLayout* GridRow(TVirtualTree* grid, QScrollBar* bar) {
  // Made without a parent; the layout it is added to takes it over. Only the grid stretches, the
  // bar keeps its own width.
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(grid, 1);
  row->addWidget(bar);
  return row;
}

QLabel* GridTitle(QWidget* parent, const char* utf8) {
  auto* title = new QLabel(Q(utf8), parent);
  title->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0,67,171);"));
  return title;
}

// The program record of a row of the buddy's programs.
TProgramInfo ProgramOf(const TBuddyProgramRow& row) {
  TProgramInfo program;
  // Fields are paired by position, so both lists must keep the same order; a swapped pair of
  // strings would still compile. Fields not named here keep their defaults.
  std::tie(program.Id, program.Name, program.DJId, program.DJName, program.ListenCount, program.KeyWord) =
      std::tie(row.Id, row.Name, row.DJId, row.DJName, row.ListenCount, row.KeyWord);
  return program;
}

}  // namespace

// The grids and their bars are built before the layout, which takes their pointers. The comment
// row alone stretches, so the panel's spare height goes to it and decides how many filler rows it
// needs.
TBuddyProfilePanel::TBuddyProfilePanel(const TPageServices& services, TBuddyProfileLinks links, QWidget* parent)
    : QWidget(parent), Services_(services), Links_(std::move(links)) {
  QWidget* info = BuildLabels();
  BuildProgramGrid();
  BuildCommentGrid();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(info);
  layout->addWidget(GridTitle(this, "好友的节目"));
  layout->addLayout(GridRow(BuddyProgramVDT, BuddyProgramSkinScrollBar));
  layout->addWidget(GridTitle(this, "节目评论"));
  layout->addLayout(GridRow(ProgramCommentVDT, CommentTreeBar), 1);
}

QWidget* TBuddyProfilePanel::BuildLabels() {
  auto* info = new QWidget(this);
  auto* grid = new QGridLayout(info);
  grid->setContentsMargins(4, 4, 4, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  BuddyImage = new QLabel(info);
  BuddyImage->setFixedSize(114, 115);
  BuddyImage->setFrameShape(QFrame::Box);
  BuddyImage->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgb(200,200,200); background: white; }"));
  grid->addWidget(BuddyImage, 0, 0, 6, 1, Qt::AlignTop);
  // Pairs each caption with the address of the member that receives its label, so the order here
  // is the order on the panel.
  const std::pair<const char*, QLabel**> fields[] = {
      {"用户名:", &IDLabel},
      {"昵称:", &NickNameLabel},
      {"性别:", &GenderLabel},
      {"城市:", &CityLabel},
      {"邮箱:", &EMailLabel},
      {"生日:", &BirthdayLabel},
      {"身高:", &StatureLabel},
      {"体重:", &AvoirdupoisLabel},
      {"血型:", &BloodTypeLabel},
      {"偏好音乐类型:", &FavorMusicLabel},
      {"最喜欢的艺人:", &FavorActorLabel},
  };
  for (size_t i = 0; i < std::size(fields); ++i) {
    // Six fields go down one pair of columns, the rest down the next: field 7 lands in row 1 with
    // its caption in column 3 and its value in column 4. Column 0 is left to the picture, which
    // spans those six rows.
    const int row = static_cast<int>(i % 6);
    const int column = 1 + static_cast<int>(i / 6) * 2;
    auto* caption = new QLabel(Q(fields[i].first), info);
    caption->setStyleSheet(QStringLiteral("color: rgb(70,70,70);"));
    grid->addWidget(caption, row, column, Qt::AlignRight);
    *fields[i].second = ValueLabel(info);
    grid->addWidget(*fields[i].second, row, column + 1);
  }
  grid->addWidget(new QLabel(Q("个性自我介绍:"), info), 6, 0, Qt::AlignLeft | Qt::AlignTop);
  IntroLabel = ValueLabel(info);
  IntroLabel->setWordWrap(true);
  grid->addWidget(IntroLabel, 6, 1, 1, 4);
  UpdateHintLabel = new QLabel(Q("正在更新该好友信息..."), info);
  UpdateHintLabel->setStyleSheet(QStringLiteral("color: rgb(200,80,0);"));
  // Hidden until ShowUpdating asks for it; Clear hides it again.
  UpdateHintLabel->hide();
  grid->addWidget(UpdateHintLabel, 7, 0, 1, 5);
  // Spare width goes to the two value columns, the captions keep theirs.
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);
  return info;
}

void TBuddyProfilePanel::BuildProgramGrid() {
  BuddyProgramVDT = Grid(
      this, {{"ID", 60}, {"节目名称", 250}, {"人气", 120}, {"", 76}, {"", 37}, {"", 37}, {"", 37}, {"", 37}, {"", 37}});
  // Header, rows and 2 pixels more: 15 + 4 * 21 + 2 = 101. The 15 has to match the header height
  // set in Grid.
  BuddyProgramVDT->setFixedHeight(15 + kProgramGridRows * kBuddyGridRowHeight + 2);
  BuddyProgramVDT->OnDrawCell = [](QPainter& painter, const TCellPaintInfo& cell) {
    const TBuddyProgramRow* row = GetNodeData<TBuddyProgramRow>(cell.Node);
    if (row == nullptr) return;
    if (row->Id == kBlankProgramRowId) return FillGridRow(painter, cell);
    // The captions of columns 4 to 8, read with the column less 4. Their order has to match the
    // cases in ProgramCellClicked.
    static const char* const kLinks[] = {"推荐", "收藏", "下载", "评论", "链接"};
    switch (cell.Column) {
      case 0:
        DrawGridCell(painter, cell, GbkToQString(row->Id), false);
        break;
      case 1:
        DrawGridCell(painter, cell, GbkToQString(row->Name), false);
        break;
      case 2:
        DrawGridCell(painter, cell, GbkToQString(row->ListenCount), false);
        break;
      case 3:
        // Paints the ground and the selection under the play picture; when no picture is loaded
        // the cell gets a text link instead.
        DrawGridCell(painter, cell, QString(), false);
        if (PlayButtonBitmap && !PlayButtonBitmap->Empty()) {
          painter.drawImage(cell.CellRect.topLeft() + QPoint(2, 1), PlayButtonBitmap->Image);
        } else {
          DrawGridCell(painter, cell, Q("播放"), true);
        }
        break;
      default:
        DrawGridCell(painter, cell, Q(kLinks[cell.Column - 4]), true);
        break;
    }
  };
  BuddyProgramSkinScrollBar = new TspSkinScrollBar(Qt::Vertical, this);
  LinkTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  // A new column fit can come with a new grid size, so the skinned bar is set again after it.
  FitNameColumn(BuddyProgramVDT, 1, [this] { ResetTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar); });
  BuddyProgramVDT->OnGetLinkBand = [](TVirtualNode* node, int column) -> std::optional<TLinkBand> {
    const TBuddyProgramRow* row = GetNodeData<TBuddyProgramRow>(node);
    // Columns 0 to 2 are plain text and filler rows hold no program, so neither gives a link.
    if (row == nullptr || row->Id == kBlankProgramRowId || column < 3) return std::nullopt;
    return column == 3 ? kWholeCellBand : kTextLinkBand;
  };
  // Any button clicks a program's link.
  BuddyProgramVDT->OnLinkClick = [this](TVirtualNode* node, int column, Qt::MouseButton) {
    // The node's index serves as the index into ProgramRows_, which holds because ShowDetailView
    // fills the grid from that vector in order.
    ProgramCellClicked(node->Index(), column);
  };
}

void TBuddyProfilePanel::BuildCommentGrid() {
  ProgramCommentVDT = Grid(this, {{"节目ID", 60}, {"评论标题", 300}, {"作者", 80}, {"时间", 68}, {"", 45}});
  ProgramCommentVDT->OnDrawCell = [](QPainter& painter, const TCellPaintInfo& cell) {
    const TProgramComment* row = GetNodeData<TProgramComment>(cell.Node);
    if (row == nullptr || IsFillerCommentRow(*row)) return FillGridRow(painter, cell);
    // In the order of columns 0 to 3; column 4 has no field of its own and shows the link.
    const std::string* texts[] = {&row->ProgramId, &row->Title, &row->Auther, &row->IssueTime};
    if (cell.Column < 4) {
      DrawGridCell(painter, cell, GbkToQString(*texts[cell.Column]), false);
    } else {
      DrawGridCell(painter, cell, Q("查看"), true);
    }
  };
  CommentTreeBar = new TspSkinScrollBar(Qt::Vertical, this);
  LinkTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
  // A changed size changes how many rows are visible, so the fillers are counted anew and not just
  // the bar reset.
  FitNameColumn(ProgramCommentVDT, 1, [this] { PadCommentRows(); });
  ProgramCommentVDT->OnGetLinkBand = [](TVirtualNode* node, int column) -> std::optional<TLinkBand> {
    const TProgramComment* row = GetNodeData<TProgramComment>(node);
    if (row == nullptr || IsFillerCommentRow(*row) || column != 4) return std::nullopt;
    return kWholeCellBand;
  };
  ProgramCommentVDT->OnLinkClick = [this](TVirtualNode* node, int column, Qt::MouseButton button) {
    // Only the left button opens a comment, unlike the program links, which take any button.
    if (button == Qt::LeftButton) CommentCellClicked(node->Index(), column);
  };
}

void TBuddyProfilePanel::ShowBuddy(const TCommonNodeData& node, const TBuddyStores& stores, const TUserInfo& ownUser) {
  // Clearing first brings the default picture back and hides the update hint, so a node without a
  // picture of its own shows the default and not the one of the buddy shown before.
  Clear();
  if (node.Kind == kOwnProfileEntryNode) {
    if (ownUser.Picture) ShowPicture(ownUser.Picture->Image);
  } else if (node.Picture && !node.Picture->Empty()) {
    ShowPicture(node.Picture->Image);
  }
  ShowDetailView(BuddyDetailView(stores, node, ownUser));
}

// The table holds pointers into the view, which are used only within this call. An empty hint
// removes a tool tip left by an earlier user, and a null one leaves the label's tool tip
// untouched.
void TBuddyProfilePanel::ShowDetailView(const TBuddyDetailView& view) {
  // Each label's text, and the hint of those whose text may be cut short.
  struct TLabelText {
    QLabel* Label;
    const std::string* Text;
    const std::string* Hint;
  };
  const TLabelText texts[] = {
      {IDLabel, &view.IdText, nullptr},
      {NickNameLabel, &view.NickName, &view.NickNameHint},
      {GenderLabel, &view.Gender, nullptr},
      {CityLabel, &view.City, nullptr},
      {EMailLabel, &view.EMail, &view.EMailHint},
      {BirthdayLabel, &view.Birthday, nullptr},
      {StatureLabel, &view.Stature, nullptr},
      {AvoirdupoisLabel, &view.Avoirdupois, nullptr},
      {BloodTypeLabel, &view.BloodType, nullptr},
      {FavorMusicLabel, &view.FavorMusic, &view.FavorMusicHint},
      {FavorActorLabel, &view.FavorActor, &view.FavorActorHint},
      {IntroLabel, &view.Intro, nullptr},
  };
  for (const TLabelText& shown : texts) {
    shown.Label->setText(GbkToQString(*shown.Text));
    if (shown.Hint != nullptr) shown.Label->setToolTip(GbkToQString(*shown.Hint));
  }
  // Kept as a copy for the clicks, fillers included; the grid gets copies of its own.
  ProgramRows_ = view.Programs;
  BuddyProgramVDT->Clear();
  std::vector<std::any> rows(ProgramRows_.begin(), ProgramRows_.end());
  BuddyProgramVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  ShowComments(view.Comments);
}

void TBuddyProfilePanel::Clear() {
  // The empty view also empties both grids: four filler programs, and comment rows that are
  // fillers throughout.
  ShowDetailView(EmptyBuddyDetailView());
  UpdateHintLabel->hide();
  ShowPicture(DefaultBuddyBitmap ? DefaultBuddyBitmap->Image : QImage());
}

void TBuddyProfilePanel::ShowPicture(const QImage& picture) {
  // A null image leaves the frame blank. Any other is stretched to the label's size without
  // keeping its proportions, so 200 by 100 becomes 114 by 115.
  if (picture.isNull()) {
    BuddyImage->clear();
    return;
  }
  BuddyImage->setPixmap(
      QPixmap::fromImage(picture.scaled(BuddyImage->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// Takes the real rows only; the padding adds the fillers before the grid is filled.
void TBuddyProfilePanel::ShowComments(std::vector<TProgramComment> rows) {
  CommentRows_ = std::move(rows);
  PadCommentRows();
}

void TBuddyProfilePanel::PadCommentRows() {
  // The qualified name reaches the free function, which this method's own name hides. It replaces
  // old fillers, so repeated calls do not pile them up: with room for 5 rows, 2 comments get 3
  // fillers and 8 comments get none.
  yoxa::PadCommentRows(CommentRows_, ProgramCommentVDT->ClientHeight(), ProgramCommentVDT->DefaultNodeHeight());
  // The grid is filled again from the vector each time, which keeps row indexes and records in
  // step.
  ProgramCommentVDT->Clear();
  std::vector<std::any> rows(CommentRows_.begin(), CommentRows_.end());
  ProgramCommentVDT->Model()->AddChildren(nullptr, std::move(rows));
  ResetTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
}

void TBuddyProfilePanel::ShowUpdating(bool updating) { UpdateHintLabel->setVisible(updating); }

void TBuddyProfilePanel::OpenOutside(const std::string& address) {
  // A handler given with the links takes the address; without one it goes to the browser.
  Links_.OpenUrl ? Links_.OpenUrl(address) : OpenUrlInBrowser(address, 0);
}

void TBuddyProfilePanel::ProgramCellClicked(int row, int column) {
  if (row < 0 || row >= static_cast<int>(ProgramRows_.size())) return;
  // A copy, because an action below may show a dialog or change the panel, and ProgramRows_ could
  // be replaced while the record is still in use.
  const TBuddyProgramRow program = ProgramRows_[static_cast<size_t>(row)];
  if (program.Id == kBlankProgramRowId) return;
  // The paths below are joined straight on, so the host has to bring its closing slash.
  const std::string profileHost = "http://" + SessionProfileWebHost(Services_.Session);
  switch (column) {
    case 3:
      PlayProgramRecord(Services_, ProgramOf(program));
      break;
    case 4:
      FindPage<IRecommendation>(Services_)->ShowRecommendMailDialog(program.Id);
      break;
    case 5: {
      std::string message;
      // The call reports through message; when that stays empty no box is shown.
      AddProgramToFavorites(ProgramOf(program), message, SessionDataPath(Services_.Session), MessageBoxService());
      if (!message.empty()) {
        ShowPageMessageBox(Services_.Session, message, SystemNoticeCaption(), kMessageBoxInformation, this);
      }
      break;
    }
    case 6:
      OpenOutside(profileHost + "webplay/play.php?type=1&id=" + program.Id);
      break;
    case 7: {
      // A comment host given with the links goes before the built-in one.
      const std::string host = Links_.CommentHostUrl.empty() ? BuiltinSettings().UpdateHostUrl : Links_.CommentHostUrl;
      const TUserInfo& user = SessionUser(Services_.Session);
      OpenOutside(BuildCommentUrl(host, program, user.NickName, user.Id));
      break;
    }
    case 8:
      // Without this service the click does nothing. The title is turned into GBK, the encoding
      // the program id beside it already has.
      if (Services_.ShowMiniWeb) {
        Services_.ShowMiniWeb(profileHost + "program_detail.php?ProgramId=" + program.Id, Utf8ToGbk("节目详细信息"), 0,
                              2);
      }
      break;
    // Columns 0 to 2 hold plain text and do nothing.
    default:
      break;
  }
}

// Only the view link in column 4 acts. The row is checked against CommentRows_, which counts the
// fillers too, so a filler passes the range check and needs its own test.
void TBuddyProfilePanel::CommentCellClicked(int row, int column) {
  if (column != 4 || row < 0 || row >= static_cast<int>(CommentRows_.size())) return;
  const TProgramComment& comment = CommentRows_[static_cast<size_t>(row)];
  // The address comes with the service's reply: only a web page opens, and
  // only in the browser.
  if (IsFillerCommentRow(comment) || !IsWebPageAddress(comment.ParamSTr)) return;
  OpenOutside(comment.ParamSTr);
}

}  // namespace yoxa
