// The friends page's widgets: the buddy and online-user lists on the left,
// the profile panel's labels and grids, the menus, and how the buddy rows are
// drawn and take the mouse (drag to another group, the group-name editor).
#include "shell/community/friends/YoXaIMUnit.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/friends/AddBuddyHintUnit.h"
#include "shell/community/friends/BuddyPictureWorker.h"
#include "shell/community/friends/dcPageControl.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace {

// The row is sized to the 32 by 16 pixel status icons: they are drawn 1 pixel below the row's top,
// which leaves 1 pixel free beneath them. Both the buddy tree and the online users' list use it,
// so a change moves both.
constexpr int kBuddyRowHeight = 18;
const QColor kNavy(0, 0, 128);
const QColor kGreyText(128, 128, 128);

// For the captions written in this source, which are UTF-8. Text from the stores is GBK and has to
// go through GbkText instead; mixing the two up shows garbled characters.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

QString GbkText(const std::string& gbk) { return GbkToQString(gbk); }

}  // namespace

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses the format, and a nickname or
// introduction containing tags would be rendered as markup instead of shown as typed.
QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(60);
  return label;
}

// A panel over a list while its first answer is awaited.
QWidget* WaitPanel(QWidget* parent, const char* utf8, QLabel*& dots) {
  auto* panel = new QWidget(parent);
  // A plain child widget paints no background of its own, so without the fill the list beneath
  // would show through between the labels.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Qt::white);
  panel->setPalette(palette);
  auto* layout = new QHBoxLayout(panel);
  layout->addStretch();
  layout->addWidget(new QLabel(Q(utf8), panel));
  // The dots are a label of their own, handed back through the reference, with a fixed width:
  // changing their number does not shift the centred caption.
  dots = new QLabel(Q("..."), panel);
  dots->setFixedWidth(18);
  layout->addWidget(dots);
  layout->addStretch();
  panel->hide();
  return panel;
}

// A list page of the tab control with its scroll bar beside it and its wait
// panel over it.
QWidget* ListSheet(TVirtualTree* tree, QScrollBar* bar, QWidget* waitPanel) {
  // The sheet starts without a parent and its layout adopts what is added, so the tree, the bar
  // and the wait panel all become children of the sheet, even if they were made with another
  // parent.
  auto* sheet = new QWidget;
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(tree, 0, 0);
  grid->addWidget(bar, 0, 1);
  // The panel shares the tree's cell and spans the bar's column too. It is added last, which puts
  // it on top of both in the stacking order, so showing it covers the whole list.
  grid->addWidget(waitPanel, 0, 0, 1, 2);
  return sheet;
}

// Both grids of the panel: a green header with white bold captions.
class TGreenHeader final : public TVirtualTreeHeader {
 public:
  using TVirtualTreeHeader::TVirtualTreeHeader;

 protected:
  // Replaces the base painting entirely, so a section shows nothing but the fill and its caption.
  // The painter is saved and restored so that the bold font and white pen do not leak into
  // whatever is painted next.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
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

// A cell of either grid: rows in two greys, plain texts in grey and links
// underlined in blue, white on the selected row; the text transparent,
// word-wrapped 4 pixels in from the top and bottom, shortened with an
// ellipsis when its width (with the margin for a plain text) passes the
// cell's less 5 pixels.
void DrawGridCell(QPainter& painter, const TCellPaintInfo& cell, const QString& text, bool link) {
  // The stripe is painted first and the selection colour over it. DrawGridCell does not restore
  // the painter; each call sets the font's underline and the pen anew, so a link cell does not
  // affect the plain cell drawn after it.
  painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
  if (cell.Selected) painter.fillRect(cell.CellRect, QColor(64, 122, 206));
  QFont font = painter.font();
  font.setUnderline(link);
  painter.setFont(font);
  painter.setPen(cell.Selected ? QColor(Qt::white) : link ? QColor(0, 67, 171) : QColor(70, 70, 70));
  const QRect area = cell.CellRect.adjusted(kGridTextMargin, 4, -kGridTextMargin, -4);
  // For a plain text in a cell 120 pixels wide the limit is 115 and the text area 112. A text of
  // 111 pixels counts as 115 and is drawn whole; one of 112 counts as 116 and is shortened to fit
  // 112.
  const int width = painter.fontMetrics().horizontalAdvance(text) + (link ? 0 : kGridTextMargin);
  const QString shown =
      width > cell.CellRect.width() - 5 ? painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()) : text;
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown);
}

// Takes the columns as UTF-8 caption and starting width, in order; their position here is the
// column number that the draw and link handlers test.
TVirtualTree* Grid(QWidget* parent, const std::vector<std::pair<const char*, int>>& columns) {
  auto* grid = new TVirtualTree(parent);
  // The header is replaced before anything else is set on it: the widths, the fixed height and the
  // resize connection below go to whatever header() returns at that moment, and would be lost with
  // the old one.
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
  grid->Model()->SetColumnCount(static_cast<int>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    grid->Model()->SetHeaderText(static_cast<int>(i), Q(columns[i].first));
    grid->header()->resizeSection(static_cast<int>(i), columns[i].second);
  }
  grid->header()->setFixedHeight(15);
  // A tree view stretches its last column by default. That would hand the spare width to the last
  // link column instead of leaving it to the name column.
  grid->header()->setStretchLastSection(false);
  // The green header takes the place of the grid's own: a dragged border
  // reaches the grid's column-resize event from it.
  QObject::connect(grid->header(), &QHeaderView::sectionResized, grid, [grid](int column) {
    // The handler is looked up when a section is resized, not when connecting, so it may be set
    // after the grid is made. With the grid as the connection's context, the captured pointer is
    // not used after the grid is gone.
    if (grid->OnColumnResize) GuardEvent([&] { grid->OnColumnResize(column); });
  });
  return grid;
}

// The name column fits the grid: the deferred column fit gives it what the
// other columns, which keep their widths, leave of the grid's width.
void FitNameColumn(TVirtualTree* grid, int nameColumn, std::function<void()> ownResize) {
  // Only the name column stays Interactive and can be dragged; the Fixed ones refuse the mouse but
  // still take widths set by code. The minimum of 30 lies below the narrowest column in use, 37,
  // so it limits just how far the name column can shrink.
  QHeaderView* header = grid->header();
  header->setMinimumSectionSize(30);
  for (int column = 0; column < header->count(); ++column) {
    header->setSectionResizeMode(column, column == nameColumn ? QHeaderView::Interactive : QHeaderView::Fixed);
  }
  // ownResize is the grid's own work that goes with a resize: the programs' grid resets its scroll
  // bar, the comments' grid pads its rows.
  AttachColumnAutoFit(grid, std::move(ownResize));
}

// The links of the grids take the pointer and the click on a band 4 to 20
// pixels below the row's top: the play picture and "查看" over the whole
// width of their cell, the other text links 2 pixels in from each side.
constexpr TLinkBand kWholeCellBand{0, 0, 4, 20};
constexpr TLinkBand kTextLinkBand{2, 2, 4, 20};

}  // namespace

// Makes the two tabs, each a tree with a skin scroll bar and a wait panel. It has to run before
// BuildMenus, which attaches the context menu to the buddy tree created here.
void TYoXaIMForm::BuildLeftPanel() {
  dcPageControl1 = new TdcPageControl(LeftMainPanel);
  QFont tabFont(QStringLiteral("Arial"));
  tabFont.setPixelSize(12);
  tabFont.setBold(true);
  dcPageControl1->SetTabFont(tabFont, QColor(128, 128, 128));
  dcPageControl1->SetTabSize(90, 18);

  BuddyVirtualStringTree = new TVirtualTree;
  // The tab control's frame is the lists' only one.
  BuddyVirtualStringTree->setFrameShape(QFrame::NoFrame);
  BuddyVirtualStringTree->SetHeaderVisible(false);
  // The native bars are off because LinkTreeScrollBar ties a skin bar to the tree, and ListSheet
  // places that bar beside it.
  BuddyVirtualStringTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuddyVirtualStringTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  BuddyVirtualStringTree->SetDefaultNodeHeight(kBuddyRowHeight);
  BuddyVirtualStringTree->setIndentation(14);
  BuddyVirtualStringTree->SetSelectionColour(QColor(203, 223, 247));
  // Without tracking, Qt sends moves only while a button is held, and BuddyTreeMouse could not
  // show the hand cursor over a picture that wants an update.
  BuddyVirtualStringTree->setMouseTracking(true);
  BuddyVirtualStringTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    DrawBuddyRow(painter, cell);
  };
  BuddyVirtualStringTree->OnGetText = [this](TVirtualNode* row, int) {
    const TCommonNodeData* node = NodeOf(row);
    return node ? GbkText(BuddyNodeText(*node)) : QString();
  };
  BuddyVirtualStringTree->OnFocusChanged = [this](TVirtualNode* row) {
    // Filling the tree again can move the focus by itself. Such changes must not reach the profile
    // panel, which would otherwise follow rows the user never chose.
    if (RebuildingTree_) return;
    BuddyVirtualStringTreeChange(row);
  };
  // Each row's hint in the client's hint window, one line per line break.
  AttachGridHint(BuddyVirtualStringTree, [this](const QPoint& at) {
    const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->GetNodeAt(at));
    if (node == nullptr) return THintBox{};
    return FittedHintBox(GbkText(BuddyNodeHint(*node, Stores())).replace(QChar('\r'), QChar('\n')));
  });
  BuddyTreeScrollBar = new TspSkinScrollBar(Qt::Vertical);
  LinkTreeScrollBar(BuddyVirtualStringTree, BuddyTreeScrollBar);
  WaitHintPanel = WaitPanel(LeftMainPanel, "正在获取好友信息", DotLabel);
  TabSheet1 = ListSheet(BuddyVirtualStringTree, BuddyTreeScrollBar, WaitHintPanel);
  // A group opened or closed by the user is remembered so.
  const auto keepExpansion = [this](bool expanded) {
    // The returned handler copies this and the flag, so it stays valid after the local
    // keepExpansion has gone out of scope at the end of the method.
    return [this, expanded](const QModelIndex& index) {
      GuardEvent([&] {
        // A rebuild opens and closes rows on its own; recording that would overwrite the user's
        // choices with passing states.
        if (RebuildingTree_) return;
        const TBuddyNodePlace* place = GetNodeData<TBuddyNodePlace>(BuddyVirtualStringTree->Model()->NodeOf(index));
        // A negative Child marks the row of a root itself, not of one of its children. The check
        // against Roots keeps a row whose place is past the end of the current list from being
        // used as an index.
        if (place && place->Child < 0 && place->Root < static_cast<int>(Tree_.Roots.size())) {
          Tree_.Roots[place->Root].Expanded = expanded;
        }
        ResetBuddyTreeScroll();
        SaveExpandState();
      });
    };
  };
  connect(BuddyVirtualStringTree, &QTreeView::expanded, this, keepExpansion(true));
  connect(BuddyVirtualStringTree, &QTreeView::collapsed, this, keepExpansion(false));
  connect(BuddyVirtualStringTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    // One click is enough for the entry that adds a buddy; on any other kind of row this handler
    // does nothing, and the chat waits for the double click below.
    GuardEvent([&] {
      const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->Model()->NodeOf(index));
      if (node != nullptr && node->Kind == kAddBuddyEntryNode) ShowSearchUsers();
    });
  });
  connect(BuddyVirtualStringTree, &QTreeView::doubleClicked, this,
          [this](const QModelIndex&) { GuardEvent([this] { OpenBuddyChat(); }); });
  // In a scroll area the viewport receives the mouse events, not the tree widget, so the filter is
  // installed there, and eventFilter compares against the same viewport.
  BuddyVirtualStringTree->viewport()->installEventFilter(this);

  OnlineUserTree = new TVirtualTree;
  OnlineUserTree->setFrameShape(QFrame::NoFrame);
  OnlineUserTree->SetHeaderVisible(false);
  OnlineUserTree->setRootIsDecorated(false);
  OnlineUserTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OnlineUserTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OnlineUserTree->SetDefaultNodeHeight(kBuddyRowHeight);
  OnlineUserTree->SetSelectionColour(QColor(203, 223, 247));
  OnlineUserTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TUserInfo* user = GetNodeData<TUserInfo>(cell.Node);
    if (user == nullptr) return;
    // A Gender of 0 takes icon 12, any other value icon 13. The icon ends 33 pixels from the
    // cell's left edge and the text starts at 36, which leaves a gap of 3.
    painter.drawImage(QRect(cell.CellRect.left() + 1, cell.CellRect.top() + 1, 32, 16),
                      StatusIcons[user->Gender != 0 ? 13 : 12]);
    painter.setPen(kNavy);
    painter.drawText(cell.CellRect.adjusted(36, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     GbkText(OnlineUserNodeText(*user)));
  };
  OnlineUserTree->OnGetText = [](TVirtualNode* row, int) {
    const TUserInfo* user = GetNodeData<TUserInfo>(row);
    return user ? GbkText(OnlineUserNodeText(*user)) : QString();
  };
  OnlineUserTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(OnlineUserTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      // A right click below the last row finds no user and opens no menu. Otherwise the row is
      // focused before the menu is prepared, so the highlighted row and the menu's user agree.
      TVirtualNode* row = OnlineUserTree->GetNodeAt(point);
      if (row == nullptr) return;
      OnlineUserTree->SetFocusedNode(row);
      PrepareOnlineUserMenu(row);
      // A scroll area reports the menu's position in viewport coordinates, so it is the viewport
      // that maps it to the screen; mapping through the tree would be off by any frame or header.
      OnlineUsersListPopupMenu->popup(OnlineUserTree->viewport()->mapToGlobal(point));
    });
  });
  OnlineUserTreeScrollBar = new TspSkinScrollBar(Qt::Vertical);
  LinkTreeScrollBar(OnlineUserTree, OnlineUserTreeScrollBar);
  OnlineUserWaitHintPanel = WaitPanel(LeftMainPanel, "正在获取在线用户", OnlineUserDotlabel);
  TabSheet2 = ListSheet(OnlineUserTree, OnlineUserTreeScrollBar, OnlineUserWaitHintPanel);

  dcPageControl1->addTab(TabSheet1, Q("我的好友"));
  dcPageControl1->addTab(TabSheet2, Q("随机在线用户"));
  auto* layout = new QVBoxLayout(LeftMainPanel);
  layout->setContentsMargins(2, 4, 2, 2);
  layout->addWidget(dcPageControl1);
  BuddyTreeScrollBar->hide();
  OnlineUserTreeScrollBar->hide();
}

// Lays out the panel from top to bottom: the profile, the programs' grid with its fixed height,
// and the comments' grid, which takes the height that is left.
void TYoXaIMForm::BuildMainPanel() {
  auto* info = new QWidget(MainPanel);
  auto* grid = new QGridLayout(info);
  grid->setContentsMargins(4, 4, 4, 0);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  BuddyImage = new QLabel(info);
  BuddyImage->setFixedSize(114, 115);
  BuddyImage->setFrameShape(QFrame::Box);
  BuddyImage->setStyleSheet(QStringLiteral("QLabel { border: 1px solid rgb(200,200,200); background: white; }"));
  // The picture spans the six rows that the first block of fields fills, so row 6 is free for the
  // introduction below it.
  grid->addWidget(BuddyImage, 0, 0, 6, 1, Qt::AlignTop);
  // Each caption is paired with the address of the member that will hold its value label; the loop
  // below creates the label and stores it there. A new field needs just its line here, as long as
  // the total stays within twelve, since row 6 belongs to the introduction.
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
    // Fields run down six rows and then start a second pair of columns. Entry 8, the blood type,
    // gets row 8 % 6 = 2 and column 1 + 1 * 2 = 3, with its value in column 4.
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
  UpdateHintLabel->hide();
  grid->addWidget(UpdateHintLabel, 7, 0, 1, 5);
  // Just the two value columns share spare width; captions and picture keep their own size.
  grid->setColumnStretch(2, 1);
  grid->setColumnStretch(4, 1);

  BuddyProgramVDT =
      Grid(MainPanel,
           {{"ID", 60}, {"节目名称", 250}, {"人气", 120}, {"", 76}, {"", 37}, {"", 37}, {"", 37}, {"", 37}, {"", 37}});
  // The height is fixed to the header's 15 pixels plus a set number of rows, so the grid does not
  // grow with the panel and a longer list scrolls.
  BuddyProgramVDT->setFixedHeight(15 + kProgramGridRows * kBuddyGridRowHeight + 2);
  BuddyProgramVDT->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TBuddyProgramRow* row = GetNodeData<TBuddyProgramRow>(cell.Node);
    if (row == nullptr) return;
    // A blank row fills the grid below the real programs. It gets the stripe alone, without the
    // selection colour, so it does not look like something to choose.
    if (row->Id == kBlankProgramRowId) {
      painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
      return;
    }
    // Indexed by column less 4: column 4 is the first link and column 8 the last. The order must
    // match the columns given to Grid above and the column numbers that reach ProgramCellClicked.
    static const char* const kLinks[] = {"推荐", "收藏", "下载", "评论", "链接"};
    switch (cell.Column) {
      case 0:
        DrawGridCell(painter, cell, GbkText(row->Id), false);
        break;
      case 1:
        DrawGridCell(painter, cell, GbkText(row->Name), false);
        break;
      case 2:
        DrawGridCell(painter, cell, GbkText(row->ListenCount), false);
        break;
      case 3:
        // Drawing an empty text paints the stripe or the selection colour that the picture is then
        // laid on. When no picture is loaded, the text link takes its place, so the column can
        // still be used.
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
  BuddyProgramSkinScrollBar = new TspSkinScrollBar(Qt::Vertical, MainPanel);
  LinkTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar);
  // A new width can change what the bar has to cover, so it is reset as part of the fit.
  FitNameColumn(BuddyProgramVDT, 1, [this] { ResetTreeScrollBar(BuddyProgramVDT, BuddyProgramSkinScrollBar); });
  BuddyProgramVDT->OnGetLinkBand = [](TVirtualNode* node, int column) -> std::optional<TLinkBand> {
    const TBuddyProgramRow* row = GetNodeData<TBuddyProgramRow>(node);
    // Columns 0 to 2 are plain text, and blank rows have no links at all; returning no band keeps
    // the pointer and the click off them.
    if (row == nullptr || row->Id == kBlankProgramRowId || column < 3) return std::nullopt;
    return column == 3 ? kWholeCellBand : kTextLinkBand;
  };
  // Any button clicks a program's link.
  BuddyProgramVDT->OnLinkClick = [this](TVirtualNode* node, int column, Qt::MouseButton) {
    // The row's index is passed on, not the node, so ProgramCellClicked works from a position in
    // the list.
    ProgramCellClicked(node->Index(), column);
  };

  ProgramCommentVDT = Grid(MainPanel, {{"节目ID", 60}, {"评论标题", 300}, {"作者", 80}, {"时间", 68}, {"", 45}});
  ProgramCommentVDT->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TProgramComment* row = GetNodeData<TProgramComment>(cell.Node);
    // Filler rows pad the comments' grid and are drawn as bare stripes, like the blank program
    // rows. The link band below applies the same test, so they cannot be clicked.
    if (row == nullptr || IsFillerCommentRow(*row)) {
      painter.fillRect(cell.CellRect, cell.Row % 2 == 1 ? QColor(246, 246, 246) : QColor(250, 250, 250));
      return;
    }
    // The pointers follow the order of columns 0 to 3. The check for a column below 4 has to come
    // before the lookup, as column 4 is the link and has no entry.
    const std::string* texts[] = {&row->ProgramId, &row->Title, &row->Auther, &row->IssueTime};
    if (cell.Column < 4) {
      DrawGridCell(painter, cell, GbkText(*texts[cell.Column]), false);
    } else {
      DrawGridCell(painter, cell, Q("查看"), true);
    }
  };
  CommentTreeBar = new TspSkinScrollBar(Qt::Vertical, MainPanel);
  LinkTreeScrollBar(ProgramCommentVDT, CommentTreeBar);
  // A resize can leave room for more or fewer rows, so here the fit runs PadCommentRows instead of
  // a plain reset of the bar.
  FitNameColumn(ProgramCommentVDT, 1, [this] { PadCommentRows(); });
  ProgramCommentVDT->OnGetLinkBand = [](TVirtualNode* node, int column) -> std::optional<TLinkBand> {
    const TProgramComment* row = GetNodeData<TProgramComment>(node);
    if (row == nullptr || IsFillerCommentRow(*row) || column != 4) return std::nullopt;
    return kWholeCellBand;
  };
  ProgramCommentVDT->OnLinkClick = [this](TVirtualNode* node, int column, Qt::MouseButton button) {
    // Unlike the program links, a comment opens with the left button only.
    if (button == Qt::LeftButton) CommentCellClicked(node->Index(), column);
  };

  auto* programsRow = new QHBoxLayout;
  programsRow->setSpacing(0);
  programsRow->addWidget(BuddyProgramVDT, 1);
  programsRow->addWidget(BuddyProgramSkinScrollBar);
  auto* commentsRow = new QHBoxLayout;
  commentsRow->setSpacing(0);
  commentsRow->addWidget(ProgramCommentVDT, 1);
  commentsRow->addWidget(CommentTreeBar);
  auto* layout = new QVBoxLayout(MainPanel);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  layout->addWidget(info);
  auto* programsTitle = new QLabel(Q("好友的节目"), MainPanel);
  programsTitle->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0,67,171);"));
  layout->addWidget(programsTitle);
  layout->addLayout(programsRow);
  auto* commentsTitle = new QLabel(Q("节目评论"), MainPanel);
  commentsTitle->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(0,67,171);"));
  layout->addWidget(commentsTitle);
  // The stretch gives the comments all remaining height; the profile and the fixed programs' grid
  // above do not compete for it.
  layout->addLayout(commentsRow, 1);
}

// Creates both popup menus once. Items are kept in members so that the Prepare methods can adjust
// them before each popup.
void TYoXaIMForm::BuildMenus() {
  // An item of a menu; a click runs its action inside the page's guard.
  const auto item = [this](QMenu* menu, const char* caption, std::function<void()> click) {
    QAction* action = menu->addAction(Q(caption));
    // The click function is copied into the connection, since the parameter is gone once item
    // returns. An item given none is not connected, as calling an empty std::function would throw.
    if (click) connect(action, &QAction::triggered, this, [click] { GuardEvent(click); });
    return action;
  };
  BuddyTreeBuddyPopupMenu = new QMenu(this);
  QMenu* buddies = BuddyTreeBuddyPopupMenu;
  NewGroupMenuItem = item(buddies, "创建新组(&N)", [this] { NewGroupMenuItemClick(); });
  ReNameGroupMenuItem = item(buddies, "重命名组(&R)", [this] { ReNameGroupMenuItemClick(); });
  DeleteGroupMenuItem = item(buddies, "删除组(&D)", [this] { DeleteMenuItemClick(); });
  buddies->addSeparator();
  SendMsgMenuItem = item(buddies, "发送消息(&S)", [this] { OpenBuddyChat(); });
  DeleteBuddyMenuItem = item(buddies, "删除好友(&D)", [this] { DeleteMenuItemClick(); });
  BuddyInfoMenuItem = item(buddies, "好友档案(&I)", [this] {
    const TCommonNodeData* node = NodeOf(BuddyVirtualStringTree->FocusedNode());
    // The profile opens for buddies and pending requests only; groups and the other entries have
    // no user to show. ShowMiniWeb is a service that may not be set, and calling it empty would
    // throw.
    if (node == nullptr || (node->Kind != kBuddyNode && node->Kind != kPendingBuddyNode) || !Services_.ShowMiniWeb) {
      return;
    }
    Services_.ShowMiniWeb("http://" + SessionProfileWebHost(Services_.Session) + "dj_detail.php?UserId=" + node->Id,
                          Utf8ToGbk("好友档案"), 0, 0);
  });
  BuddyBlogMenuItem = item(buddies, "好友音乐博客(&B)", nullptr);
  // The lambda holds the page, not the status, so MenuBuddyStatus_ is read at the click and not
  // when the menu is built.
  ShowListeningMenuItem = item(buddies, "查看好友收听(&V)", [this] { ShowListening(MenuBuddyStatus_); });
  buddies->addSeparator();
  ShowOfflineBuddyMenuItem = item(buddies, "显示离线用户", [this] { ShowOfflineBuddyMenuItemClick(); });
  ShowOfflineBuddyMenuItem->setCheckable(true);
  // Setting the check mark from code does not emit triggered, so ShowOfflineBuddyMenuItemClick
  // does not run while the menu is being built.
  ShowOfflineBuddyMenuItem->setChecked(true);
  BuddyVirtualStringTree->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(BuddyVirtualStringTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      // Until the buddies are loaded no menu opens, so none of its actions can work on a list that
      // is still incomplete.
      if (!BuddiesLoaded) return;
      TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
      const TCommonNodeData* node = NodeOf(row);
      if (node != nullptr && (node->Kind == kAddBuddyEntryNode || node->Kind == kOwnProfileEntryNode)) return;
      // The focus moves first because the profile item reads the focused row when clicked. A click
      // on empty space keeps the old focus and still opens the menu, prepared for no row.
      if (row != nullptr) BuddyVirtualStringTree->SetFocusedNode(row);
      PrepareBuddyMenu(row);
      BuddyTreeBuddyPopupMenu->popup(BuddyVirtualStringTree->viewport()->mapToGlobal(point));
    });
  });

  OnlineUsersListPopupMenu = new QMenu(this);
  QMenu* users = OnlineUsersListPopupMenu;
  AddToBuddyMenuItem = item(users, "加为好友(&A)", [this] { AddToBuddyMenuItemClick(); });
  UserInfoMenuItem = item(users, "用户档案(&I)", [this] { UserInfoMenuItemClick(); });
  UserBlogMenuItem = item(users, "用户音乐博客(&B)", nullptr);
  ShowListeningMenuItem1 = item(users, "查看节目电台", [this] { ShowListening(MenuUser_.OnlineStatus); });
}

// Draws by the node's kind, since the indent, the colour and the icon all depend on it. A row
// without a node is left unpainted here.
void TYoXaIMForm::DrawBuddyRow(QPainter& painter, const TCellPaintInfo& cell) {
  const TCommonNodeData* node = NodeOf(cell.Node);
  if (node == nullptr) return;
  const QRect& rect = cell.CellRect;
  const QString text = GbkText(BuddyNodeText(*node));
  switch (node->Kind) {
    case kBuddyNode:
    case kServiceMemberNode:
    case kPendingBuddyNode: {
      // A negative icon means there is none to draw; the test must come before the cast to size_t,
      // which would turn -1 into a huge index. The text starts at 39 either way, so names stay
      // aligned.
      const int icon = BuddyStatusIcon(*node, Stores());
      if (icon >= 0)
        painter.drawImage(QRect(rect.left() + 1, rect.top() + 1, 32, 16), StatusIcons[static_cast<size_t>(icon)]);
      painter.setPen(Qt::black);
      painter.drawText(rect.adjusted(39, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    }
    case kAddBuddyEntryNode:
    case kOwnProfileEntryNode:
      painter.setPen(kNavy);
      painter.drawText(rect.adjusted(21, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    case kPlaceholderNode:
      painter.setPen(kGreyText);
      painter.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
    default:
      // The kinds not named above end here, the groups among them; the customer-service group
      // stands out in red.
      painter.setPen(node->Kind == kServiceGroupNode ? QColor(Qt::red) : kNavy);
      painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
      break;
  }
}

// Follows a drag through three states: idle (DragBuddyId_ empty), armed (a buddy pressed,
// Dragging_ false) and dragging. Returning true eats the event, so the tree view does not see it.
// The cast is valid only because eventFilter passes nothing but mouse events.
bool TYoXaIMForm::BuddyTreeMouse(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  QWidget* viewport = BuddyVirtualStringTree->viewport();
  const QPoint point = mouse->position().toPoint();
  // Returns to idle from any state and tells whether a drag was really under way, which is how the
  // release tells a drop from a click.
  auto endDrag = [&] {
    const bool was = Dragging_;
    DragBuddyId_.clear();
    Dragging_ = false;
    viewport->unsetCursor();
    return was;
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      if (mouse->button() != Qt::LeftButton) return false;
      // Clears what is left of an earlier drag whose release never arrived here, so the new press
      // starts from idle.
      endDrag();
      TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
      const TCommonNodeData* node = NodeOf(row);
      // A press on a picture that wants an update is a click, never a drag.
      if (node != nullptr && node->Kind == kBuddyNode &&
          !(InBuddyPicture(row, point) && BuddyNeedsUpdate(Stores(), node->Id))) {
        // The id is kept, not the row: a sync can rebuild the tree while the button is down, and a
        // stored row pointer would then dangle. RowOf finds the row afresh at each move and at the
        // drop.
        DragBuddyId_ = node->Id;
        DragStart_ = point;
      }
      // The press itself is not eaten, so the tree still selects and focuses the row.
      return false;
    }
    case QEvent::MouseMove: {
      if (DragBuddyId_.empty() || (mouse->buttons() & Qt::LeftButton) == 0) {
        // A buddy is armed but the left button is no longer down, so the release was missed; the
        // drag ends here instead of sticking to the pointer.
        if (!DragBuddyId_.empty()) endDrag();
        TVirtualNode* row = BuddyVirtualStringTree->GetNodeAt(point);
        const TCommonNodeData* node = NodeOf(row);
        const bool hand = node != nullptr && node->Kind == kBuddyNode && InBuddyPicture(row, point) &&
                          BuddyNeedsUpdate(Stores(), node->Id);
        hand ? viewport->setCursor(Qt::PointingHandCursor) : viewport->unsetCursor();
        return false;
      }
      // A shaky click must not become a drag. A move of 2 across and 2 down makes 4 and is merely
      // eaten; 3 and 2 make 5 and start the drag. Once Dragging_ is set, coming back near the
      // start does not cancel it.
      if (!Dragging_ && (point - DragStart_).manhattanLength() < 5) return true;
      Dragging_ = true;
      // The same kind of lookup as at the drop, done at every move, so the cursor tells beforehand
      // whether the row underneath would take the buddy.
      const bool takes = CanDropBuddy(RowOf(kBuddyNode, DragBuddyId_), BuddyVirtualStringTree->GetNodeAt(point));
      viewport->setCursor(takes ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
      // The selection stays on the dragged buddy.
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (mouse->button() != Qt::LeftButton) return false;
      // Copied before endDrag clears the member; otherwise the drop would look for an empty id.
      const std::string buddyId = DragBuddyId_;
      if (endDrag()) {
        DropBuddy(RowOf(kBuddyNode, buddyId), BuddyVirtualStringTree->GetNodeAt(point));
        return true;
      }
      // No drag took place, so this is a plain click: the release is eaten only if it was on a
      // picture that wants an update, and otherwise goes on to the tree.
      return BuddyPictureClicked(BuddyVirtualStringTree->GetNodeAt(point), point);
    }
    case QEvent::MouseButtonDblClick:
      // Qt reports the second press of a double click as this event instead of a press. Disarming
      // here and passing it on lets the tree emit doubleClicked, which opens the chat.
      endDrag();
      return false;
    default:
      return false;
  }
}

bool TYoXaIMForm::eventFilter(QObject* watched, QEvent* event) {
  // The buddy rows' presses, moves and releases (dragging a buddy to
  // another group); BuddyTreeMouse leaves the other mouse events alone.
  if (watched == BuddyVirtualStringTree->viewport() && dynamic_cast<QMouseEvent*>(event) != nullptr) {
    // Starts as false, so if BuddyTreeMouse leaves by an exception the event counts as not eaten
    // and takes the normal way to the base class.
    bool eaten = false;
    GuardEvent([&] { eaten = BuddyTreeMouse(event); });
    if (eaten) return true;
  }
  return TBasicForm::eventFilter(watched, event);
}

}  // namespace yoxa
