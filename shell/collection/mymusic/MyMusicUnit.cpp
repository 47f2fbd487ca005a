// The page itself: its controls, its lifecycle, the tree, the own programs
// and the navigation. The favourites are in MyMusicFavorites.cpp, the song
// grids, lists and the collection in MyMusicLists.cpp.
#include "shell/collection/mymusic/MyMusicUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/collection/mymusic/DeledSongListUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

inline namespace mymusic {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// The parent owns the label. Value fields are made with the default empty text and filled later.
QLabel* NewLabel(QWidget* parent, const char* utf8 = "") {
  auto* label = new QLabel(Q(utf8), parent);
  label->setFont(SkinFont());
  return label;
}

// The head of a detail tab, its labels made on the tab: the picture, beside
// it the six captioned fields two to a row and the introduction across the
// row under them.
QHBoxLayout* DetailHead(QWidget* tab, QLabel** picture, const std::array<const char*, 6>& captions,
                        const std::array<QLabel**, 6>& fields, const char* introCaption, QLabel** intro,
                        Qt::Alignment introAlignment) {
  *picture = new QLabel(tab);
  (*picture)->setFixedSize(88, 88);
  (*picture)->setFrameShape(QFrame::Box);
  auto* grid = new QGridLayout;
  for (int row = 0; row < 6; ++row) {
    // A reference through the caller's pointer, so the assignment below sets the form's own
    // member.
    QLabel*& label = *fields[static_cast<size_t>(row)];
    label = NewLabel(tab);
    // Two fields to a row, each a caption and a value: field 3 lands in row 1, caption in column 2
    // and value in column 3.
    grid->addWidget(NewLabel(tab, captions[static_cast<size_t>(row)]), row / 2, (row % 2) * 2);
    grid->addWidget(label, row / 2, (row % 2) * 2 + 1);
  }
  *intro = NewLabel(tab);
  grid->addWidget(NewLabel(tab, introCaption), 3, 0, introAlignment);
  // The six fields take rows 0 to 2; the introduction gets row 3 and spans columns 1 to 3, beside
  // its caption.
  grid->addWidget(*intro, 3, 1, 1, 3);
  // The value columns share the spare width, so the captions keep their natural size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  // Returned without a parent; the caller must add it to the tab's layout, which then takes
  // ownership.
  auto* head = new QHBoxLayout;
  head->addWidget(*picture, 0, Qt::AlignTop);
  head->addLayout(grid, 1);
  return head;
}

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setFont(SkinFont());
  return edit;
}

}  // namespace

// The order matters: the controls come first because the menus, the wait panel and the program
// panel all work on widgets made in CreateControls. The login hook comes last, when the page is
// complete.
TMyMusicForm::TMyMusicForm(IPageHost& host, const TPageServices& services, QWidget* parent, TMyMusicSettings settings)
    : TBasicForm(host, Q("我的音乐"), parent), Services_(services), Settings_(std::move(settings)) {
  GuestAllowed = false;
  CreateControls();
  CreateMenus();
  // FormCreate: the station tab first, the wait panel over the right side.
  DistributPageControl->setCurrentWidget(StationTabSheet);
  ShowWaitPanel(false);
  try {
    ProgramPanel = std::make_unique<TProgramListPanel>();
    // The station tab's head serves as the panel's header. These must be set before
    // ShowCurrentProgram, which is given an empty record here.
    ProgramPanel->HeaderImage = CurStationImage;
    ProgramPanel->HeaderNameLabel = StationNameLabel;
    ProgramPanel->HeaderDescriptionLabel = StationIntroduceLabel;
    ProgramPanel->ShowCurrentProgram(TProgramInfo());
    for (int32_t order = 1; order <= TProgramListPanel::kSlotCount; ++order) {
      // Slots are numbered from 1 and the label arrays from 0, so slot 1 takes index 0.
      TProgramItem* slot = ProgramPanel->SlotOf(order);
      slot->Image = SlotImages_[static_cast<size_t>(order - 1)];
      slot->NameLabel = SlotNames_[static_cast<size_t>(order - 1)];
      slot->DJLabel = SlotDJs_[static_cast<size_t>(order - 1)];
    }
    ProgramPanel->Session = Services_.Session;
    ProgramPanel->ShowMiniWeb = Services_.ShowMiniWeb;
    // The callbacks hold a bare this, which works because the form owns the panel.
    ProgramPanel->AddToFavorites = [this](const TProgramInfo& program) {
      std::string message;
      AddProgramToFavorites(program, message);
      Message(message, kMessageBoxInformation);
    };
    ProgramPanel->AddBuddy = [this](const std::string& djId) {
      // Without an add-buddy page the click does nothing.
      if (IAddBuddyPage* friends = FindPage<IAddBuddyPage>(Services_)) friends->AddBuddy(djId);
    };
    ProgramPanel->ClearSlots();
  } catch (const std::exception&) {
    // The station view then stays empty.
  }
  // The page's own job thread, separate from the shared Services_.JobThread on which LoggedIn
  // queues its work.
  PageJobThread = std::make_unique<TExecuteComFunction>(false);
  PageJobThread->SetPollInterval(Settings_.PollIntervalMs);
  SitInLoginHook(Services_.Pages, kMyMusicLoginPage);
}

// Clearing the alive flag turns steps still queued on the shared job thread into no-ops, since
// they test it before they touch the form.
TMyMusicForm::~TMyMusicForm() {
  *Alive_ = false;
  // Ended here in the body, while the widgets and other members its jobs might use still exist.
  if (PageJobThread) {
    PageJobThread->CancelJobs();
    PageJobThread.reset();
  }
}

TCustomCommAgent* TMyMusicForm::Agent() const { return Services_.Session.Agent; }

std::string TMyMusicForm::DataPath() const { return SessionDataPath(Services_.Session); }

const std::string& TMyMusicForm::UserId() const { return SessionUser(Services_.Session).Id; }

int TMyMusicForm::Message(const std::string& text, uint32_t flags, const std::string& caption) {
  // An empty caption stands for the usual system notice title.
  const std::string& shown = caption.empty() ? SystemNoticeCaption() : caption;
  return ShowPageMessageBox(Services_.Session, text, shown, flags, this);
}

// ---- Controls -------------------------------------------------------------------

void TMyMusicForm::CreateControls() {
  SongSortTree = new TVirtualTree(LeftMainPanel);
  SongSortTree->setObjectName(QStringLiteral("SongSortTree"));
  SongSortTree->SetHeaderVisible(false);
  SongSortTree->setRootIsDecorated(true);
  SongSortTree->setIndentation(15);
  SongSortTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Shortens to a fixed 21 whatever the level; the painted text is shortened separately in
  // DrawTreeNode, by level.
  SongSortTree->OnGetText = [this](TVirtualNode* node, int) -> QString {
    const THisInfo* info = Info(node);
    return info ? GbkToQString(TruncateText(info->Name, 21, true)) : QString();
  };
  // The page paints the cells itself, which is why the tree's own selection colours are made
  // transparent below.
  SongSortTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawTreeNode(painter, cell); };
  SongSortTree->SetSelectionColour(Qt::transparent);
  // The focused node is drawn as its white box alone, the branch area too.
  QPalette treeColours = SongSortTree->palette();
  treeColours.setColor(QPalette::Highlight, Qt::transparent);
  SongSortTree->setPalette(treeColours);
  // SuppressTreeChange_ lets code move the focus without switching the view; whoever sets it calls
  // SongSortTreeChange itself if the view should follow.
  SongSortTree->OnFocusChanged = [this](TVirtualNode* node) {
    if (!SuppressTreeChange_) SongSortTreeChange(SongSortTree, node);
  };
  SongSortTree->OnChecked = [this](TVirtualNode* node) {
    // The node's drop-down button: select it and open its menu.
    if (node != SongSortTree->FocusedNode()) {
      // The focus move is silenced and the change then run by hand, so the view switches once and
      // before the menu opens.
      SuppressTreeChange_ = true;
      SongSortTree->SetFocusedNode(node);
      SongSortTree->SetSelected(node, true);
      SuppressTreeChange_ = false;
      SongSortTreeChange(SongSortTree, node);
    }
    ShowTreeMenu(node, QCursor::pos());
  };
  connect(SongSortTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    GuardEvent([&] {
      TVirtualNode* node = SongSortTree->GetNodeAt(point);
      if (node == nullptr) return;
      // Here the flag stays off, so the view follows through OnFocusChanged. A node that already
      // has the focus just gets its menu.
      if (node != SongSortTree->FocusedNode()) {
        SongSortTree->SetFocusedNode(node);
        SongSortTree->SetSelected(node, true);
      }
      // The point arrives in the coordinates of the tree's viewport, not of the tree widget, so
      // the viewport has to map it.
      ShowTreeMenu(node, SongSortTree->viewport()->mapToGlobal(point));
    });
  });
  // The skin's bar, shown while the expanded nodes are taller than the tree.
  AttachSkinScrollBar(SongSortTree, TSkinBarRule{.ByShownRows = true, .HideWhenUnneeded = true, .Width = 10});
  auto* left = new QVBoxLayout(LeftMainPanel);
  left->setContentsMargins(2, 2, 2, 2);
  left->setSpacing(0);
  // The box above the tree begins the trees' background picture, which the
  // tree continues.
  TreeHeadPaintBox = new TPaintBox(LeftMainPanel);
  TreeHeadPaintBox->setObjectName(QStringLiteral("TreeHeadPaintBox"));
  TreeHeadPaintBox->setFixedHeight(8);
  left->addWidget(TreeHeadPaintBox);
  left->addWidget(SongSortTree);
  KeepTreeBackground(SongSortTree, TreeHeadPaintBox);

  FramePanel = new QFrame(MainPanel);
  DistributPageControl = new QStackedWidget(FramePanel);
  SongListTabSheet = CreateSongListTab();
  ProgramTabSheet = CreateProgramTab();
  StationTabSheet = CreateStationTab();
  // The tabs are made without a parent; adding them to the stack hands them over to it.
  for (QWidget* tab : {SongListTabSheet, ProgramTabSheet, StationTabSheet}) DistributPageControl->addWidget(tab);
  auto* frame = new QVBoxLayout(FramePanel);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->addWidget(DistributPageControl);

  WaitPanel = new QFrame(MainPanel);
  MsgLabel = NewLabel(WaitPanel, "正在获取节目信息");
  DotLabel = NewLabel(WaitPanel);
  DotLabel->setFixedWidth(30);
  auto* wait = new QHBoxLayout(WaitPanel);
  wait->addStretch(1);
  wait->addWidget(MsgLabel);
  wait->addWidget(DotLabel);
  wait->addStretch(1);
  // Drives the dots while the wait panel shows; ShowWaitPanel starts and stops it.
  Timer1 = new QTimer(this);
  Timer1->setInterval(Settings_.DotIntervalMs);
  connect(Timer1, &QTimer::timeout, this, [this] { GuardEvent([this] { Timer1Timer(); }); });

  auto* right = new QVBoxLayout(MainPanel);
  right->setContentsMargins(0, 0, 0, 0);
  // Both panels share one column, and ShowWaitPanel keeps exactly one of them visible, so the one
  // on show gets the room.
  right->addWidget(FramePanel);
  right->addWidget(WaitPanel);
}

QWidget* TMyMusicForm::CreateSongListTab() {
  auto* tab = new QWidget;
  ProgramDetailPanel = new QFrame(tab);
  ProgramDetailPanel->setFixedHeight(150);
  auto* grid = new QGridLayout(ProgramDetailPanel);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(3);
  edtProgrammerID = ReadOnlyEdit(ProgramDetailPanel);
  ProgramNameEdit = ReadOnlyEdit(ProgramDetailPanel);
  ProgramInfoMemo = new QTextEdit(ProgramDetailPanel);
  ProgramInfoMemo->setReadOnly(true);
  ProgramInfoMemo->setFont(SkinFont());
  auto* keywords = new QHBoxLayout;
  // A reference to each array slot, so the loop fills KeywordEdits itself. The order matches the
  // five parts of SplitKeywords.
  for (QLineEdit*& edit : KeywordEdits) {
    edit = ReadOnlyEdit(ProgramDetailPanel);
    keywords->addWidget(edit);
  }
  LitenTimeLabel = NewLabel(ProgramDetailPanel);
  LitenCountLabel = NewLabel(ProgramDetailPanel);
  TopLabel = NewLabel(ProgramDetailPanel);
  WeekTopLabel = NewLabel(ProgramDetailPanel);
  PlaceChgLabel = NewLabel(ProgramDetailPanel);
  UpdateTimeLabel = NewLabel(ProgramDetailPanel);
  ProgramEditButton = new QPushButton(Q("编  辑"), ProgramDetailPanel);
  ProgramEditButton->setFixedSize(70, 22);
  connect(ProgramEditButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { ProgramEditButtonClick(); }); });
  grid->addWidget(NewLabel(ProgramDetailPanel, "节目编号"), 0, 0);
  grid->addWidget(edtProgrammerID, 0, 1);
  grid->addWidget(NewLabel(ProgramDetailPanel, "节目名称"), 0, 2);
  grid->addWidget(ProgramNameEdit, 0, 3);
  grid->addWidget(ProgramEditButton, 0, 4);
  grid->addWidget(NewLabel(ProgramDetailPanel, "节目关键字"), 1, 0);
  grid->addLayout(keywords, 1, 1, 1, 4);
  grid->addWidget(NewLabel(ProgramDetailPanel, "节目介绍"), 2, 0, Qt::AlignTop);
  grid->addWidget(ProgramInfoMemo, 2, 1, 1, 4);
  auto* statistics = new QHBoxLayout;
  // The list copies the label pointers, so the labels must have been made by this point.
  for (auto [caption, label] : std::initializer_list<std::pair<const char*, QLabel*>>{
           {"收听时", LitenTimeLabel}, {"人气", LitenCountLabel}, {"总排名", TopLabel}, {"本周排名", WeekTopLabel}}) {
    statistics->addWidget(NewLabel(ProgramDetailPanel, caption));
    statistics->addWidget(label);
    statistics->addSpacing(8);
  }
  statistics->addWidget(PlaceChgLabel);
  statistics->addStretch(1);
  grid->addLayout(statistics, 3, 0, 1, 5);
  auto* update = new QHBoxLayout;
  update->addWidget(NewLabel(ProgramDetailPanel, "最后更新时间"));
  update->addWidget(UpdateTimeLabel);
  update->addStretch(1);
  grid->addLayout(update, 4, 0, 1, 5);
  SpanPanel = new QFrame(tab);
  SpanPanel->setFixedHeight(4);

  MySongLibGrid = new TSongGrid(tab);
  MySongLibGrid->setObjectName(QStringLiteral("MySongLibGrid"));
  // The kind given here tells the two song grids apart, as it does in Column6RuleFor.
  WireSongGrid(MySongLibGrid, TSongGridKind::MySongLib);
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(ProgramDetailPanel);
  column->addWidget(SpanPanel);
  column->addWidget(MySongLibGrid, 1);
  // Hidden until an own program is chosen; SongSortTreeChange shows and hides the detail panel and
  // the thin spacer together.
  ProgramDetailPanel->hide();
  SpanPanel->hide();
  return tab;
}

QWidget* TMyMusicForm::CreateProgramTab() {
  auto* tab = new QWidget;
  // Captions and fields are paired by position, so a change to one list needs the same change in
  // the other.
  QHBoxLayout* head =
      DetailHead(tab, &ProgramPic, {"节目编号：", "节目名称：", "DJ编号：", "DJ昵称：", "类型：", "开始日期："},
                 {&ProgramIDLable, &ProgramNameLabel, &DJIDLabel, &DJNameLabel, &KindLabel, &BeginDateLabel},
                 "节目介绍：", &IntroduceLabel, Qt::AlignTop);
  IntroduceLabel->setWordWrap(true);
  ProgramSongGrid = new TSongGrid(tab);
  ProgramSongGrid->setObjectName(QStringLiteral("ProgramSongGrid"));
  WireSongGrid(ProgramSongGrid, TSongGridKind::ProgramSongs);
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(4, 4, 4, 0);
  column->addLayout(head);
  column->addWidget(ProgramSongGrid, 1);
  return tab;
}

QWidget* TMyMusicForm::CreateStationTab() {
  auto* tab = new QWidget;
  // The empty alignment lets the introduction's caption fill its cell, where the program tab pins
  // it to the top.
  QHBoxLayout* head = DetailHead(
      tab, &CurStationImage, {"电台编号：", "电台名称：", "台长编号：", "台长昵称：", "类型：", "开始日期："},
      {&StationIDLable, &StationNameLabel, &OwnerIDLabel, &OwnerNickLabel, &StationKindLabel, &StationBeginDateLabel},
      "电台介绍：", &StationIntroduceLabel, Qt::Alignment());
  auto* slotGrid = new QGridLayout;
  slotGrid->setHorizontalSpacing(10);
  slotGrid->setVerticalSpacing(2);
  for (int i = 0; i < TProgramListPanel::kSlotCount; ++i) {
    const int32_t order = i + 1;
    auto* image = new QLabel(tab);
    image->setFixedSize(72, 72);
    image->setFrameShape(QFrame::Box);
    // The picture and both labels of a slot carry the same order number, counted from 1;
    // eventFilter reads it back to learn which slot was clicked.
    image->setProperty("tag", order);
    image->installEventFilter(this);
    auto* name = NewLabel(tab);
    name->setProperty("tag", order);
    name->setCursor(Qt::PointingHandCursor);
    name->installEventFilter(this);
    auto* dj = NewLabel(tab);
    dj->setProperty("tag", order);
    dj->setCursor(Qt::PointingHandCursor);
    dj->installEventFilter(this);
    SlotImages_[static_cast<size_t>(i)] = image;
    SlotNames_[static_cast<size_t>(i)] = name;
    SlotDJs_[static_cast<size_t>(i)] = dj;
    auto* cell = new QVBoxLayout;
    cell->setSpacing(1);
    cell->addWidget(image, 0, Qt::AlignHCenter);
    cell->addWidget(name, 0, Qt::AlignHCenter);
    cell->addWidget(dj, 0, Qt::AlignHCenter);
    // Four slots to a row: index 5 goes to row 1, column 1.
    slotGrid->addLayout(cell, i / 4, i % 4);
  }
  auto* column = new QVBoxLayout(tab);
  column->setContentsMargins(4, 4, 4, 4);
  column->addLayout(head);
  column->addSpacing(8);
  column->addLayout(slotGrid);
  column->addStretch(1);
  return tab;
}

// Handles the mouse on the station's slots, which are plain labels without click signals. A
// handled event returns true and goes no further; the rest go to the base class.
bool TMyMusicForm::eventFilter(QObject* watched, QEvent* event) {
  const QVariant tag = watched->property("tag");
  if (!tag.isValid()) return TBasicForm::eventFilter(watched, event);
  const int32_t order = tag.toInt();
  // The tag gives the slot but not which of its three labels was hit, so the label is looked up in
  // the arrays.
  const auto isIn = [&](const std::array<QLabel*, 8>& labels) {
    return std::find(labels.begin(), labels.end(), watched) != labels.end();
  };
  // Pictures react to a double click, names and DJs to the release of a button.
  if (event->type() == QEvent::MouseButtonDblClick && isIn(SlotImages_)) {
    GuardEvent([&] { ProgramImageDblClick(order); });
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && isIn(SlotNames_)) {
    GuardEvent([&] { ProgramNameLabelClick(order); });
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && isIn(SlotDJs_)) {
    GuardEvent([&] { ProgramDJLabelClick(order); });
    return true;
  }
  return TBasicForm::eventFilter(watched, event);
}

// Builds two tree menus: one for own programs and favourites, one for lists. Their items are made
// once here, and ShowTreeMenu shows or hides them to suit the node.
void TMyMusicForm::CreateMenus() {
  SongTreePopupMenu = new QMenu(this);
  PlayItem = SongTreePopupMenu->addAction(Q("播放"));
  EditItem = SongTreePopupMenu->addAction(Q("编辑"));
  DeleteItem = SongTreePopupMenu->addAction(Q("删除"));
  connect(PlayItem, &QAction::triggered, this, [this] { GuardEvent([this] { PlayItemClick(); }); });
  // Shares its handler with the detail panel's button, which takes the program id from that panel
  // rather than from the tree.
  connect(EditItem, &QAction::triggered, this, [this] { GuardEvent([this] { ProgramEditButtonClick(); }); });
  connect(DeleteItem, &QAction::triggered, this, [this] { GuardEvent([this] { DeleteItemClick(); }); });

  SongSortPopupMenu = new QMenu(this);
  NewGroupMenuItem = SongSortPopupMenu->addAction(Q("增加歌单(&A)"));
  DeleteGroupMenuItem = SongSortPopupMenu->addAction(Q("删除歌单(&D)"));
  GetInSongListMenuItem = SongSortPopupMenu->addAction(Q("导入歌单(&O)"));
  GetOutSongListMenuItem = SongSortPopupMenu->addAction(Q("导出歌单(&S)"));
  ReNameGroupMenuItem = SongSortPopupMenu->addAction(Q("更改歌单(&R)"));
  PlayGroupMenuItem = SongSortPopupMenu->addAction(Q("歌单试听(&P)"));
  connect(NewGroupMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { NewGroupMenuItemClick(); }); });
  connect(DeleteGroupMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { DeleteGroupMenuItemClick(); }); });
  connect(GetInSongListMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { GetInSongListMenuItemClick(); }); });
  connect(GetOutSongListMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { MenuItem5Click(); }); });
  connect(ReNameGroupMenuItem, &QAction::triggered, this,
          [this] { GuardEvent([this] { ReNameGroupMenuItemClick(); }); });
  connect(PlayGroupMenuItem, &QAction::triggered, this, [this] { GuardEvent([this] { PlayGroupMenuItemClick(); }); });
  CreateSongGridMenu();
}

void TMyMusicForm::DrawTreeNode(QPainter& painter, const TCellPaintInfo& cell) {
  const THisInfo* info = Info(cell.Node);
  if (info == nullptr) return;
  const bool fixed = info->IsFixedBranch();
  // Deeper nodes start further right and get shorter names: the limit is 22 at level 1, 19 at
  // level 2 and 16 at level 3.
  const QString text = GbkToQString(TruncateText(info->Name, 25 - 3 * info->Level, true));
  const QFontMetrics metrics(painter.font());
  // Nodes other than the fixed branches leave 22 pixels for the button, whose triangle covers 6 to
  // 14.
  const int textLeft = cell.CellRect.left() + (fixed ? 4 : 22);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // Painted before the text so that the name lies on top of the box.
  if (cell.Focused) {
    // The focused node sits on a white box with round ends.
    const QRectF box(textLeft - 5, cell.CellRect.top() + 1, metrics.horizontalAdvance(text) + 11, 18);
    painter.setPen(QColor(180, 196, 214));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, 7.5, 7.5);
  }
  if (!fixed) {
    // The node's drop-down button, which opens its menu.
    const int x = cell.CellRect.left() + 6;
    const int y = cell.CellRect.top() + cell.CellRect.height() / 2 - 2;
    // A triangle pointing down, 8 wide and 4 high, centred on the row's height.
    const QPointF glyph[] = {QPointF(x, y), QPointF(x + 8, y), QPointF(x + 4, y + 4)};
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 110, 140));
    painter.drawPolygon(glyph, 3);
  }
  painter.setPen(Qt::black);
  painter.drawText(
      QRect(textLeft, cell.CellRect.top() + 3, cell.CellRect.right() - textLeft, cell.CellRect.height() - 3),
      Qt::AlignLeft | Qt::AlignTop, text);
}

// Swaps the wait panel with the right side's content. The timer runs only while the panel shows,
// so no ticks are spent on a hidden label.
void TMyMusicForm::ShowWaitPanel(bool show) {
  WaitPanel->setVisible(show);
  FramePanel->setVisible(!show);
  if (show) {
    Timer1->start();
  } else {
    Timer1->stop();
  }
}

void TMyMusicForm::Timer1Timer() {
  static constexpr const char* kDots[] = {".", "..", "..."};
  DotLabel->setText(QString::fromLatin1(kDots[DotCount]));
  // Runs 0, 1, 2 and back to 0; DotCount indexes kDots, so it must stay in that range. A stopped
  // timer leaves the count where it is.
  DotCount = DotCount == 2 ? 0 : DotCount + 1;
}

// ---- Lifecycle --------------------------------------------------------------------

void TMyMusicForm::LoggedIn() {
  // Drops a press left half done in either grid, so it can't be completed in the new login.
  MySongLibGrid->Press.PressPending = false;
  ProgramSongGrid->Press.PressPending = false;
  // A repeated call does nothing while a load runs or after one has finished; LoggedOut clears
  // both flags for the next login.
  if (LoadingPrograms || ProgramsLoaded) return;
  // Raised before the tree is rebuilt: while it is set, choosing the own programs branch shows the
  // wait panel instead of an empty view.
  LoadingPrograms = true;
  BuildTreeRoots();
  // The new tree has nothing chosen: the breadcrumb and the views of the last
  // login (a favourite program named there, its songs cleared at the logout)
  // give way to what the page's first activation shows, now when the page is
  // the one on show (the main window may be hidden for the login), else at
  // its next activation.
  ShownOnce = false;
  if (!isHidden()) Activate();
  TExecuteComFunction* jobs = Services_.JobThread;
  TCustomCommAgent* agent = Agent();
  // The jobs hold a weak reference, not the form itself, so a form closed in the meantime is
  // noticed rather than touched.
  std::weak_ptr<bool> alive = Alive_;
  // Wraps a page method as a job that runs it only if the form still exists and its alive flag is
  // still set.
  const auto onPage = [this, alive](void (TMyMusicForm::*step)()) {
    return [this, alive, step] {
      if (auto living = alive.lock(); living && *living) (this->*step)();
    };
  };
  // Queued in the order sync, load, finish, since the load reads what the sync has stored. The
  // chain stops at the first refusal. The sync captures the agent alone and doesn't need the page.
  const bool queued = jobs != nullptr &&
                      jobs->AddMethodJob(false,
                                         [agent] {
                                           if (agent != nullptr) agent->SyncMyPrograms();
                                         }) &&
                      jobs->AddMethodJob(true, onPage(&TMyMusicForm::LoadMyPrograms)) &&
                      jobs->AddMethodJob(true, onPage(&TMyMusicForm::FinishProgramLoad));
  // A job accepted before the refusal may still run later. That does no harm, because
  // LoadMyPrograms empties the branch before filling it.
  if (!queued) {
    // Without the jobs the wait panel would never go: show what the store holds.
    LoadMyPrograms();
    FinishProgramLoad();
  }
}

// The last step of a login's load. An empty user id means the user logged out in the meantime:
// ProgramsLoaded then stays false, so the next login loads again.
void TMyMusicForm::FinishProgramLoad() {
  if (!UserId().empty()) {
    // Fills the grid only when it has no rows, so a view chosen during the load is kept.
    if (MySongLibGrid->TotalCount() == 0) FillUpSongGrid(MySongLibGrid);
    ShowWaitPanel(false);
    LoadingPrograms = false;
    ProgramsLoaded = true;
  } else {
    ShowWaitPanel(false);
    LoadingPrograms = false;
    ProgramsLoaded = false;
  }
}

// Clearing both flags is what lets the next LoggedIn get past its early return.
void TMyMusicForm::LoggedOut() {
  LoadingPrograms = false;
  ProgramsLoaded = false;
  ClearProgramView();
  ClearPictureRing();
  PicturesRequested_.clear();
}

// Refreshes the breadcrumb at every activation, but makes its own choice of node only at the first
// one after ShownOnce was cleared, which is when it returns true.
bool TMyMusicForm::Activate() {
  UpdateBreadcrumb();
  if (ShownOnce) return false;
  ShownOnce = true;
  // Before the first login the tree has no branches, so there may be nothing to choose. The focus
  // move isn't suppressed, so the branch's view follows through OnFocusChanged.
  if (TVirtualNode* lists = NodeById(kCustomListsBranchId, kCustomListsNode)) {
    SongSortTree->SetFocusedNode(lists);
    SongSortTree->SetSelected(lists, true);
  }
  return true;
}

void TMyMusicForm::FormShow() {
  // The four loaders of the tree's branches, run in turn. The page does this whenever it is shown,
  // so a loader must cope with being run again over a filled branch.
  for (void (TMyMusicForm::*step)() : {&TMyMusicForm::LoadMyPrograms, &TMyMusicForm::LoadCustomLists,
                                       &TMyMusicForm::LoadFavoriteStations, &TMyMusicForm::LoadFavoritePrograms}) {
    try {
      (this->*step)();
    } catch (const std::exception&) {
      // Each branch on its own: one store that cannot be read leaves the others.
    }
  }
}

void TMyMusicForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  GuardEvent([this] { FormShow(); });
}

void TMyMusicForm::RefreshMyPrograms() { LoadMyPrograms(); }

void TMyMusicForm::ShowSongBlacklist(QWidget* parent) { yoxa::ShowSongBlacklist(Services_.Session, parent); }

// ---- Tree -------------------------------------------------------------------------

THisInfo* TMyMusicForm::Info(TVirtualNode* node) const { return GetNodeData<THisInfo>(node); }

// Walks the nodes in tree order and returns the first match, or null when there is none.
TVirtualNode* TMyMusicForm::FindNode(const std::function<bool(const THisInfo&)>& match) const {
  for (TVirtualNode* node = SongSortTree->GetFirst(); node != nullptr; node = SongSortTree->GetNext(node)) {
    if (const THisInfo* info = Info(node); info != nullptr && match(*info)) return node;
  }
  return nullptr;
}

// Asks for the type as well as the id. For the collection's views even that isn't unique, and the
// first of the three is returned.
TVirtualNode* TMyMusicForm::NodeById(const std::string& id, uint8_t nodeType) const {
  return FindNode([&](const THisInfo& info) { return info.Id == id && info.NodeType == nodeType; });
}

TVirtualNode* TMyMusicForm::AddNode(TVirtualNode* parent, THisInfo info) {
  // Must be read before the record is moved into the tree, which leaves info without a dependable
  // id.
  const bool fixed = info.IsFixedBranch();
  TVirtualNode* node = SongSortTree->AddChild(parent, std::move(info));
  // The check box is the node's drop-down button: its click arrives in OnChecked and opens the
  // menu.
  if (!fixed) SongSortTree->SetCheckBox(node, true);
  return node;
}

void TMyMusicForm::BuildTreeRoots() {
  // Clearing can move the focus; the flag keeps that from switching views for nodes about to go.
  SuppressTreeChange_ = true;
  SongSortTree->Clear();
  SuppressTreeChange_ = false;
  std::vector<TVirtualNode*> made;
  // The qualifier picks the free function, which this method of the same name would otherwise
  // hide.
  for (TTreeRoot& root : yoxa::BuildTreeRoots()) {
    // The nodes are kept in list order, so a parent's index finds the node made for it in an
    // earlier turn.
    TVirtualNode* parent = root.ParentIndex < 0 ? nullptr : made[static_cast<size_t>(root.ParentIndex)];
    made.push_back(AddNode(parent, std::move(root.Info)));
  }
  SongSortTree->expandAll();
}

void TMyMusicForm::LoadMyPrograms() {
  TVirtualNode* branch = NodeById(kOwnProgramsBranchId, kOwnProgramsNode);
  // There is no branch until LoggedIn has built the tree, though the page may be shown before
  // that.
  if (branch == nullptr) return;
  while (!branch->Children.empty()) SongSortTree->DeleteNode(branch->Children.back().get());
  struct TOwnProgram {
    std::string Id;
    std::string Name;
  };
  // The records are copied out under the lock, which is released before the tree and the agent are
  // used, so it isn't held during that slower work.
  std::vector<TOwnProgram> programs;
  {
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    auto store = SessionOwnPrograms(Services_.Session);
    // The branch was emptied above, so without a store it stays empty.
    if (!store) return;
    TCommonInfoNode* list = store->GetProgramInfoList(UserId());
    for (TCommonInfoNode* record = store->GetFirstChild(list); record != nullptr; record = record->GetNextSibling()) {
      // The same rule as HasPendingChange: a flag above 1 shows the new name, so the tree and the
      // detail panel agree.
      programs.push_back(
          {record->GetAttr("ProgramId"), record->GetAttr(record->GetIntAttr("Flag") > 1 ? "NewName" : "Name")});
    }
  }
  TCustomCommAgent* agent = Agent();
  for (const TOwnProgram& program : programs) {
    // An id listed twice in the store gets one node, since the lookup also finds nodes added
    // earlier in this loop.
    if (NodeById(program.Id, kOwnProgramsNode) != nullptr) continue;
    THisInfo info;
    info.Id = program.Id;
    info.Name = program.Name;
    // The song list comes from the agent's cache; without an agent the program still appears, with
    // no songs.
    info.SongList = agent != nullptr ? agent->GetCachedProgramSongList(program.Id) : std::string();
    info.Level = 2;
    info.NodeType = kOwnProgramsNode;
    AddNode(branch, std::move(info));
  }
  SongSortTree->SetExpanded(branch, true);
}

// Shows the view that belongs to a node. It is reached from a focus change, from the drop-down
// button and from GoToStep, and relies on the node already having the focus, because the
// breadcrumb and the detail panel read the focused node.
void TMyMusicForm::SongSortTreeChange(QObject* sender, TVirtualNode* node) {
  THisInfo* info = Info(node);
  if (info == nullptr) return;
  UpdateBreadcrumb();
  // A null sender marks a move through the history, which must not record a new step of its own.
  if (sender != nullptr) RecordPageStep(StepDataOf(KeyOf(*info)));
  ViewType = info->NodeType;
  // The wait panel belongs to the own programs branch during a load; choosing another node
  // meanwhile brings the content back.
  ShowWaitPanel(LoadingPrograms && info->Id == kOwnProgramsBranchId);
  switch (info->NodeType) {
    case kOwnProgramsNode:
      DistributPageControl->setCurrentWidget(SongListTabSheet);
      // Level 2 is a program; level 1 is the branch, handled below.
      if (info->Level == 2) {
        try {
          FillFromIdList(info->SongList);
          SpanPanel->show();
          ProgramDetailPanel->show();
          ShowMyProgramDetail();
        } catch (const std::exception&) {
          // A song id that is no number ends the fill; the rows so far stay.
        }
      } else {
        SpanPanel->hide();
        ProgramDetailPanel->hide();
        // The branch holds no songs of its own: none of the program shown before stay.
        ClearGrid(MySongLibGrid);
        FillUpSongGrid(MySongLibGrid);
      }
      break;
    // Custom lists and the collection share one view: the same grid, without the program details.
    case kCustomListsNode:
    case kCollectionNode:
      SpanPanel->hide();
      ProgramDetailPanel->hide();
      DistributPageControl->setCurrentWidget(SongListTabSheet);
      ShowListView(node);
      break;
    case kFavoriteProgramsNode:
    case kFavoritesNode:
    case kFavoriteStationsNode:
      ShowFavoriteNode(node);
      break;
    default:
      break;
  }
}

// Reads the focused node's record, so that node must be an own program; SongSortTreeChange calls
// it for level 2 alone.
void TMyMusicForm::ShowMyProgramDetail() {
  const THisInfo* info = Info(SongSortTree->FocusedNode());
  if (info == nullptr) return;
  // Filled under the lock and applied after it is released, so the widgets are updated without
  // holding the store.
  std::optional<TProgramDetail> detail;
  {
    std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
    auto store = SessionOwnPrograms(Services_.Session);
    if (!store) return;
    TCommonInfoNode* record = nullptr;
    const std::string listId = store->GetProgramInfoList(UserId())->GetId();
    // Records are found by the list's id followed directly by the program's: list "L" and program
    // "7" make "L7". If none is found, the panel isn't updated.
    if (!store->FindById(listId + info->Id, record)) return;
    // The record pointer is used only inside this call, while the lock is held; what comes back is
    // a copy.
    detail = ProgramDetailOf([record](std::string_view name) { return record->GetAttr(name); });
  }
  ApplyProgramDetail(*detail);
}

// Writes every field, empty ones too, so nothing of the program shown before remains. Keyword
// edits and keyword parts pair by index and must be equal in number.
void TMyMusicForm::ApplyProgramDetail(const TProgramDetail& detail) {
  edtProgrammerID->setText(GbkToQString(detail.ProgramId));
  ProgramNameEdit->setText(GbkToQString(detail.Name));
  ProgramInfoMemo->setPlainText(GbkToQString(detail.Description));
  for (size_t i = 0; i < KeywordEdits.size(); ++i) KeywordEdits[i]->setText(GbkToQString(detail.Keywords[i]));
  LitenTimeLabel->setText(GbkToQString(detail.ListenTime));
  LitenCountLabel->setText(GbkToQString(detail.ListenPeople));
  TopLabel->setText(GbkToQString(detail.Top));
  WeekTopLabel->setText(GbkToQString(detail.WeekTop));
  PlaceChgLabel->setText(GbkToQString(detail.PlaceChange));
  UpdateTimeLabel->setText(GbkToQString(detail.UpdateTime));
}

void TMyMusicForm::ProgramEditButtonClick() {
  // The id comes from the panel's field, as last set by ApplyProgramDetail, and is turned back
  // into GBK for the editor.
  const std::string programId = QStringToGbk(edtProgrammerID->text().trimmed());
  if (IProgramEditorPage* editor = FindPage<IProgramEditorPage>(Services_)) editor->ShowProgramInEditor(programId);
}

void TMyMusicForm::ShowTreeMenu(TVirtualNode* node, const QPoint& globalPoint) {
  const THisInfo* info = Info(node);
  if (info == nullptr) return;
  ViewType = info->NodeType;
  // popup returns at once and the click comes later, so the node is remembered for the handlers.
  MenuNode_ = node;
  switch (TreeMenuFor(info->NodeType, info->Level)) {
    case TTreeMenu::OwnProgram:
      PlayItem->setVisible(true);
      // Own programs can be played and edited but not deleted here; favourites can be played and
      // deleted but not edited.
      EditItem->setVisible(true);
      DeleteItem->setVisible(false);
      SongTreePopupMenu->popup(globalPoint);
      break;
    case TTreeMenu::Favorite:
      PlayItem->setVisible(true);
      EditItem->setVisible(false);
      DeleteItem->setVisible(true);
      SongTreePopupMenu->popup(globalPoint);
      break;
    case TTreeMenu::ListMenu: {
      const TListMenuItems items = ListMenuItemsFor(info->Id, info->NodeType, info->Level);
      ReNameGroupMenuItem->setVisible(items.Rename);
      DeleteGroupMenuItem->setVisible(items.Delete);
      PlayGroupMenuItem->setVisible(items.Play);
      SongSortPopupMenu->popup(globalPoint);
      break;
    }
    case TTreeMenu::None:
      break;
  }
}

void TMyMusicForm::PlayItemClick() {
  // The focused node is the menu's node, because both ways to the menu move the focus there first.
  const THisInfo* info = Info(SongSortTree->FocusedNode());
  if (info == nullptr) return;
  // Nodes that play nothing yield no content, and without a player the click is ignored.
  if (std::optional<TPlayContent> content = PlayContentOfNode(*info); content && Services_.Player) {
    Services_.Player->PlayContent(*content);
  }
}

// ---- Navigation ---------------------------------------------------------------------

void TMyMusicForm::UpdateBreadcrumb() {
  std::vector<TNodeKey> chain;
  // Climbs from the focused node to level 1. The tree's hidden root has no parent, which ends the
  // walk before it is added.
  for (TVirtualNode* node = SongSortTree->FocusedNode(); node != nullptr && node->Parent != nullptr;
       node = node->Parent) {
    if (const THisInfo* info = Info(node)) chain.push_back(KeyOf(*info));
  }
  TBreadcrumb crumb = BreadcrumbOf(chain);
  std::vector<std::unique_ptr<TOperationStep>> steps;
  for (const std::optional<TNodeKey>& step : crumb.Steps) {
    // One entry per caption, so both lists keep the same length; a null entry marks a caption
    // without a step, such as the focused node's.
    steps.push_back(step ? PageStep(StepDataOf(*step)) : nullptr);
  }
  Host().SetGuideBar(crumb.Captions, std::move(steps));
}

void TMyMusicForm::GoToStep(const TStepValues& values, uint8_t mode) {
  TBasicForm::GoToStep(values, mode);
  // A step can lead here from another page, so this page is brought forward before the node is
  // chosen.
  if (!isVisible()) Host().BringForward(*this);
  const std::optional<TNodeKey> key = StepNodeKey(values);
  if (!key) return;
  // Compares the whole key, since the collection's views differ in name alone. A list renamed
  // since the step was recorded is therefore not found.
  TVirtualNode* node = FindNode([&](const THisInfo& info) { return KeyOf(info) == *key; });
  if (node == nullptr) return;  // the node has gone since
  // The focus moves silently, because the mode decides below whether the view follows and whether
  // a step is recorded.
  SuppressTreeChange_ = true;
  SongSortTree->SetFocusedNode(node);
  SongSortTree->SetSelected(node, true);
  SuppressTreeChange_ = false;
  // Mode 0 shows the view without recording a step, mode 1 shows it and records one; another mode
  // just selects the node.
  if (mode == 0) {
    SongSortTreeChange(nullptr, node);
  } else if (mode == 1) {
    SongSortTreeChange(SongSortTree, node);
  }
}

void RegisterMyMusicPage() {
  // The registered function makes the form when the slot's page is wanted, with default settings.
  // It returns a plain pointer; a parent widget, when given, owns the form.
  RegisterPageClass(kMyMusicSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) -> TBasicForm* {
    return new TMyMusicForm(host, services, parent);
  });
}

}  // namespace mymusic
}  // namespace yoxa
