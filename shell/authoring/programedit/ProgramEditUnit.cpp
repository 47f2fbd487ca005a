/*
 * Runs the page on which users pick one of their programs in a tree, edit its texts, pictures and
 * songs, and publish the result. Login starts a sync job on the shared job thread, then two widget
 * steps that fill the tree and uncover the editor. A focus change in the tree passes through
 * ProgramTreeChange, which reads a fresh copy of the program's record and fills the editor from
 * it. Pictures come through the page's own job queue and are kept in the tree rows.
 * TreeChangeDetached_ mutes the focus handler while code moves the focus itself, and
 * WritingNewProgram_ marks an editor that belongs to no row.
 */
#include "shell/authoring/programedit/ProgramEditUnit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/ProgramPhotoFrm.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {
namespace {

// The argument type selects the decoding: literals in this source are UTF-8, while every
// std::string is taken as GBK. Passing a UTF-8 std::string would compile and show garbled text.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& gbk) { return GbkToQString(gbk); }

// The parent owns the label, so callers keep the returned pointer only when they change its text
// or position later.
QLabel* Label(QWidget* parent, const char* utf8, int x, int y, int width = 70) {
  auto* label = new QLabel(Q(utf8), parent);
  label->setGeometry(x, y, width, 20);
  return label;
}

// Gives the button a size but no position: LayoutControls or the caller has to move it, otherwise
// it stays at the parent's top left corner.
TspSkinButton* Button(QWidget* parent, const char* caption, const char* hint, int width = 80) {
  auto* button = new TspSkinButton(parent);
  button->setText(Q(caption));
  if (hint != nullptr) button->setToolTip(Q(hint));
  button->resize(width, 24);
  return button;
}

// Replaces the whole pixmap with the window colour, which also wipes a picture of the previous
// program. The text's top edge lies 23 pixels down, because drawText takes a baseline and the
// ascent is added to reach it.
void FillBox(QLabel* box, const char* text = nullptr) {
  QImage canvas(box->size(), QImage::Format_RGB32);
  canvas.fill(box->palette().color(QPalette::Window));
  if (text != nullptr) {
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    painter.drawText(1, 23 + painter.fontMetrics().ascent(), Q(text));
  }
  box->setPixmap(QPixmap::fromImage(canvas));
}

// Without a picture the box is left untouched, so what FillBox drew before, such as the loading
// text, stays visible. A picture is stretched to the box without keeping its proportions.
void DrawInto(QLabel* box, const TPictureRef& picture) {
  if (!picture || picture->Empty()) return;
  box->setPixmap(
      QPixmap::fromImage(picture->Image.scaled(box->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

// An empty address gives no bytes and starts no transfer, so callers can pass either half of a
// picture pair unchecked.
std::optional<std::string> DownloadBytes(const std::string& url) {
  if (url.empty()) return std::nullopt;
  return FetchPictureSetFile(url, kMaxPictureFileBytes);
}

}  // namespace

// The order matters: BuildControls already reads Settings_, and ClearEditor dereferences the
// widgets that BuildControls makes. The login hook is joined last, when the controls and the
// picture queue exist.
TProgramEditForm::TProgramEditForm(IPageHost& host, const TPageServices& services, QWidget* parent,
                                   TProgramEditSettings settings)
    : TBasicForm(host, Q("节目编辑器"), parent), Services_(services), Settings_(std::move(settings)) {
  setObjectName(QStringLiteral("TProgramEditForm"));
  BuildControls();
  PictureJobs = std::make_unique<TExecuteComFunction>();
  PictureJobs->SetPollInterval(Settings_.PicturePollInterval);
  ClearEditor();
  SitInLoginHook(Services_.Pages, kProgramEditLoginPage);
}

// The flag is cleared first. List steps still waiting on the shared job thread hold only a weak
// reference to it and then skip their call into this page.
TProgramEditForm::~TProgramEditForm() {
  *Alive_ = false;
  // The picture jobs refer to this page: they end before it goes.
  PictureJobs.reset();
}

// Makes each control once under its Qt parent, which deletes it. Controls whose place depends on
// the page size get only a size here. LayoutControls has to come last, since it moves all of them,
// the song grid included.
void TProgramEditForm::BuildControls() {
  // The left column: the user's programs.
  QWidget* left = LeftMainPanel;
  TreeHeadPaintBox = new TPaintBox(left);
  TreeHeadPaintBox->setGeometry(0, 0, kLeftWidth, 24);
  auto* treeCaption = Label(TreeHeadPaintBox, "选择节目", 10, 2, 120);
  treeCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
  ProgramTree = new TVirtualTree(left);
  ProgramTree->SetHeaderVisible(false);
  ProgramTree->SetDefaultNodeHeight(20);
  ProgramTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ProgramTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ProgramTree->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawProgramRow(painter, cell); };
  // A focus change made by the user or by code loads the program and records a page step. Code
  // that wants neither, or wants to choose for itself, sets TreeChangeDetached_ around its calls
  // and clears it afterwards.
  ProgramTree->OnFocusChanged = [this](TVirtualNode*) {
    if (TreeChangeDetached_) return;
    GuardEvent([this] { ProgramTreeChange(true); });
  };
  ProgramTree->OnScroll = [this](int) { UpdateScrollButtons(); };
  // Only the focused row's white area marks the program being edited.
  ProgramTree->SetSelectionColour(QColor(0, 0, 0, 0));
  UpButton = Button(left, "▲", nullptr, 20);
  DownButton = Button(left, "▼", nullptr, 20);
  UpButton->setProperty("tag", 11);
  DownButton->setProperty("tag", 12);
  // One click scrolls 10 pixels, half a row. The lower bound matters for odd offsets: from 5 the
  // list goes to 0, not to -5.
  QObject::connect(UpButton, &QPushButton::clicked, this, [this] {
    GuardEvent([this] { ProgramTree->SetOffsetY(std::max(0, ProgramTree->OffsetY() - 10)); });
  });
  QObject::connect(DownButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ProgramTree->SetOffsetY(ProgramTree->OffsetY() + 10); }); });
  AddNewProgramButton = Button(left, "新建节目", "新建一个节目", 90);
  QObject::connect(AddNewProgramButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { StartNewProgram(); }); });

  // The editor.
  Programpanel = new QWidget(MainPanel);
  QWidget* p = Programpanel;
  Label(p, "节目编号", 8, 8);
  edtProgrammerID = new TspSkinEdit(p);
  edtProgrammerID->setReadOnly(true);
  edtProgrammerID->setMaxLength(30);
  edtProgrammerID->setGeometry(78, 8, 100, 20);
  Label(p, "节目名称", 8, 34);
  ProgramNameEdit = new TspSkinEdit(p);
  ProgramNameEdit->setMaxLength(30);
  ProgramNameEdit->setGeometry(78, 34, 250, 20);
  Label(p, "节目关键字", 8, 60);
  // The edits are 48 pixels wide at a pitch of 51, so the fifth runs from 282 to 330. Their index
  // is the keyword's position in TKeywords, and their object names count from 1.
  for (int i = 0; i < kKeywordCount; ++i) {
    KeywordEdits[i] = new TspSkinEdit(p);
    KeywordEdits[i]->setMaxLength(16);
    KeywordEdits[i]->setObjectName(QStringLiteral("Keyword%1Edit").arg(i + 1));
    KeywordEdits[i]->setGeometry(78 + i * 51, 60, 48, 20);
  }
  Label(p, "（至少填一项，每项最多8个字符）", 78, 82, 250);
  Label(p, "节目介绍", 8, 104);
  ProgramInfoMemo = new QTextEdit(p);
  ProgramInfoMemo->setAcceptRichText(false);
  ProgramInfoMemo->setGeometry(78, 104, 250, 38);

  Label(p, "收听时", 8, 148, 40);
  LitenTimeLabel = Label(p, "", 48, 148, 60);
  Label(p, "人气", 110, 148, 30);
  LitenCountLabel = Label(p, "", 140, 148, 50);
  Label(p, "总排名", 192, 148, 40);
  TopLabel = Label(p, "", 232, 148, 40);
  Label(p, "本周排名", 274, 148, 54);
  WeekTopLabel = Label(p, "", 328, 148, 40);
  PlaceChgLabel = Label(p, "", 8, 168, 150);
  Label(p, "最后更新时间", 160, 168, 80);
  UpdateTimeLabel = Label(p, "", 240, 168, 130);

  PictureCaption_ = Label(p, "节目图片", 0, 8);
  BigIconImage = new QLabel(p);
  BigIconImage->resize(kBigIconSide, kBigIconSide);
  BigIconImage->setFrameShape(QFrame::Box);
  SmallIconImage = new QLabel(p);
  SmallIconImage->resize(kSmallIconSide, kSmallIconSide);
  SmallIconImage->setFrameShape(QFrame::Box);
  BigCaption_ = Label(p, "(大)", 0, 120, 30);
  SmallCaption_ = Label(p, "(小)", 0, 78, 30);
  SetupPictureButton = Button(p, "浏    览", "设置节目的大图标和小图标", 56);
  QObject::connect(SetupPictureButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { SetupPictureButtonClick(); }); });

  AddSongButton = Button(p, "添加歌曲", "往节目歌单中添加歌曲");
  GetInSongListButton = Button(p, "导入歌单", "从文件中导入节目歌单替换目前的节目歌单");
  GetOutSongListButton = Button(p, "导出歌单", "把节目目前的歌单列表保存到本地文件");
  TryPlayButton = Button(p, "节目试听", "把节目歌单加入播放器进行播放");
  SendOutProgramInfoButton = Button(p, "发    布", "修改节目信息或者节目歌单后对外发布，并保存到服务器");
  QObject::connect(AddSongButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { AddSongClick(0); }); });
  QObject::connect(GetInSongListButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ImportSongList(); }); });
  QObject::connect(GetOutSongListButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { ExportSongList(); }); });
  QObject::connect(TryPlayButton, &QPushButton::clicked, this, [this] { GuardEvent([this] { TryPlayProgram(); }); });
  QObject::connect(SendOutProgramInfoButton, &QPushButton::clicked, this,
                   [this] { GuardEvent([this] { SendOutProgramInfoButtonClick(); }); });
  BuildSongGrid();

  // A child of the page itself and not of the editor panel, so it can cover both columns while the
  // list loads.
  WaitPanel = new QWidget(this);
  WaitPanel->setAutoFillBackground(true);
  MsgLabel = new QLabel(Q("正在获取节目信息"), WaitPanel);
  DotLabel = new QLabel(WaitPanel);
  WaitPanel->hide();
  HintTimer = new QTimer(this);
  HintTimer->setInterval(Settings_.HintInterval);
  QObject::connect(HintTimer, &QTimer::timeout, this, [this] {
    GuardEvent([this] {
      static const char* kDots[] = {".", "..", "..."};
      // The counter is used before it advances: 0 shows one dot, 1 two, 2 three, and the remainder
      // by 3 brings it back to 0, so the index stays inside the array.
      DotLabel->setText(QString::fromLatin1(kDots[DotCounter_]));
      DotCounter_ = (DotCounter_ + 1) % 3;
    });
  });
  LeftMainPanel->installEventFilter(this);
  MainPanel->installEventFilter(this);
  LayoutControls();
}

// Computes every place from the current panel sizes, so it can be called any number of times. The
// lower bounds keep the tree and grid at a usable size when the page is very small or has not been
// sized yet.
void TProgramEditForm::LayoutControls() {
  const int leftHeight = LeftMainPanel->height();
  ProgramTree->setGeometry(0, 24, kLeftWidth, std::max(40, leftHeight - 24 - 32));
  UpButton->move(kLeftWidth - 44, leftHeight - 30);
  DownButton->move(kLeftWidth - 22, leftHeight - 30);
  AddNewProgramButton->move(8, leftHeight - 30);
  Programpanel->setGeometry(0, 0, MainPanel->width(), MainPanel->height());
  // Read after the panel got its new geometry; before that it would be the old width. At 600 the
  // pictures start at 450. At 400 the floor of 336 applies, which keeps them clear of the keyword
  // edits ending at 330.
  const int width = Programpanel->width();
  // The pictures keep to the right edge of the editor.
  const int pictures = std::max(336, width - 150);
  PictureCaption_->move(pictures, 8);
  BigIconImage->move(pictures, 30);
  SmallIconImage->move(pictures + 96, 30);
  BigCaption_->move(pictures + 30, 120);
  SmallCaption_->move(pictures + 106, 78);
  SetupPictureButton->move(pictures + 88, 100);
  // Each button is 80 wide and the step is 84, which leaves gaps of 4: the five stand at 8, 92,
  // 176, 260 and 344.
  int x = 8;
  for (TspSkinButton* button :
       {AddSongButton, GetInSongListButton, GetOutSongListButton, TryPlayButton, SendOutProgramInfoButton}) {
    button->move(x, 192);
    x += 84;
  }
  const int gridTop = 222;
  const int gridHeight = std::max(40, Programpanel->height() - gridTop - 6);
  ProgramSongGrid->setGeometry(8, gridTop, std::max(100, width - 8 - 8 - 16), gridHeight);
  // QRect::right() is the last pixel inside the rectangle, so adding 1 puts the bar flush against
  // the grid. The grid's width already left 16 pixels free for it.
  ProgramSongVScrollBar->setGeometry(ProgramSongGrid->geometry().right() + 1, gridTop, 16, gridHeight);
  WaitPanel->setGeometry(rect());
  MsgLabel->setGeometry(width / 2 - 40, height() / 2 - 10, 130, 20);
  DotLabel->setGeometry(width / 2 + 90, height() / 2 - 10, 30, 20);
  ApplyTreeBackground(ProgramTree, TreeHeadPaintBox);
  UpdateScrollButtons();
}

void TProgramEditForm::resizeEvent(QResizeEvent* event) {
  TBasicForm::resizeEvent(event);
  // The layout runs first so that the grid has its new height before its rows are padded.
  GuardEvent([this] {
    LayoutControls();
    PadSongRows();
  });
}

// ---- Hooks ------------------------------------------------------------------------

void TProgramEditForm::LoggedIn() {
  TBasicForm::LoggedIn();
  MousePressed_ = false;
  DoubleClicked_ = false;
  // A second login notice during or after a load must not queue the list again. LoggedOut clears
  // both flags, which lets the next login load anew.
  if (ListLoading || ListLoaded) return;
  ListLoading = true;
  WaitPanel->setGeometry(rect());
  WaitPanel->show();
  WaitPanel->raise();
  HintTimer->start();
  Programpanel->hide();
  // Without a job thread the two steps run at once and nothing is synchronised: the list shows
  // what the local store holds.
  TExecuteComFunction* jobs = Services_.JobThread;
  if (jobs == nullptr) {
    ShowProgramList();
    ProgramListReady();
    return;
  }
  // This job is added with false and captures only the agent, so it does not depend on the page
  // still existing. A failed sync is logged and swallowed, and the steps queued after it still
  // show the stored programs.
  jobs->AddMethodJob(false, [agent = Services_.Session.Agent] {
    try {
      if (agent != nullptr) agent->SyncMyPrograms();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "own programs: %s\n", error.what());
    }
  });
  // The job thread belongs to the services and can outlive the page. Each step therefore checks
  // the weak flag before it touches this, both for a page already destroyed and for one whose
  // destructor has begun.
  std::weak_ptr<bool> alive = Alive_;
  const auto onPage = [this, alive](void (TProgramEditForm::*step)()) {
    return [this, alive, step] {
      if (auto living = alive.lock(); living && *living) GuardEvent([this, step] { (this->*step)(); });
    };
  };
  jobs->AddMethodJob(true, onPage(&TProgramEditForm::ShowProgramList));
  // Queued as a job of its own, with its own guard, so that a failure while the list is filled
  // does not leave the wait panel covering the page.
  jobs->AddMethodJob(true, onPage(&TProgramEditForm::ProgramListReady));
}

// Clearing ListLoaded is what makes the next LoggedIn fetch the list again, for what may be
// another user.
void TProgramEditForm::LoggedOut() {
  ClearEditor();
  ListLoading = false;
  ListLoaded = false;
  TBasicForm::LoggedOut();
}

// Picks the first row the first time the page is activated with a filled tree. This serves a list
// that arrived while the page was hidden, for which ShowProgramList selects nothing. The result is
// true only when a row was picked here.
bool TProgramEditForm::Activate() {
  SetEditorGuideBar();
  if (!ShownOnce && ProgramTree->RootNodeCount() > 0) {
    ShownOnce = true;
    TVirtualNode* first = ProgramTree->GetFirst();
    ProgramTree->SetFocusedNode(first);
    ProgramTree->SetSelected(first, true);
    return true;
  }
  return false;
}

// The program id is the second value; shorter steps only bring the page forward. The handler is
// muted so that the program loads once, through the explicit call at the end. That call also
// reloads a row that already had the focus, and records a new step only in mode 1.
void TProgramEditForm::GoToStep(const TStepValues& values, uint8_t mode) {
  TBasicForm::GoToStep(values, mode);
  if (!isVisible()) Host().BringForward(*this);
  if (values.size() < 2) return;
  TVirtualNode* row = FindProgramRow(values[1].toString().toStdString());
  if (row == nullptr) return;
  TreeChangeDetached_ = true;
  ProgramTree->SetFocusedNode(row);
  ProgramTree->SetSelected(row, true);
  TreeChangeDetached_ = false;
  ProgramTreeChange(mode == 1);
}

// Unlike GoToStep this leaves the focus handler active, so a change of focus loads the program and
// records a step. An unknown id leaves the selection as it is.
void TProgramEditForm::ShowProgramInEditor(const std::string& programId) {
  if (!isVisible()) Host().BringForward(*this);
  if (TVirtualNode* row = FindProgramRow(programId)) {
    ProgramTree->SetFocusedNode(row);
    ProgramTree->SetSelected(row, true);
  }
}

// Walks the rows from the top and gives the first match, or nullptr. Later jobs look a row up by
// id this way instead of keeping a node pointer, which would dangle once the tree is rebuilt.
TVirtualNode* TProgramEditForm::FindProgramRow(const std::string& programId) const {
  for (TVirtualNode* node = ProgramTree->GetFirst(); node != nullptr; node = ProgramTree->GetNext(node)) {
    if (const auto* row = GetNodeData<TProgramRow>(node); row && row->ProgramId == programId) return node;
  }
  return nullptr;
}

// ---- The program list ----------------------------------------------------------------

std::string TProgramEditForm::UserId() const { return SessionUser(Services_.Session).Id; }

// Callers subtract the number of programs from this value and stop at 0: a value of 3 with 5
// programs shows 0, not -2.
int32_t TProgramEditForm::ProgramRightValue() const {
  TService service;
  FindUserService(SessionUser(Services_.Session), 1, service);
  return service.Value;
}

// Rebuilds the tree from copies of the stored records. Clearing is muted so that losing the
// focused row does not empty the editor, while the final focus call is not muted, because it is
// what loads the first program. The pictures kept in the old rows go with them.
void TProgramEditForm::ShowProgramList() {
  if (UserId().empty()) return;
  TreeChangeDetached_ = true;
  ProgramTree->Clear();
  TreeChangeDetached_ = false;
  const std::vector<TOwnProgram> programs = ReadOwnPrograms(Services_.Session);
  for (const TOwnProgram& program : programs) {
    TProgramRow row;
    row.ProgramId = program.ProgramId;
    row.Name = ShownProgramName(program);
    ProgramTree->AddChild(nullptr, std::move(row));
  }
  if (TCurUserInfoAndVDForm* panel = Services_.UserPanel) {
    const int32_t count = static_cast<int32_t>(programs.size());
    panel->UserProNoLabel->setText(QString::number(count));
    panel->AllProNoLabel->setText(QString::number(std::max(0, ProgramRightValue() - count)));
  }
  UpdateScrollButtons();
  if (isVisible() && ProgramTree->RootNodeCount() > 0) {
    TVirtualNode* first = ProgramTree->GetFirst();
    ProgramTree->SetFocusedNode(first);
    ProgramTree->SetSelected(first, true);
  }
}

// Ends the loading state whether or not programs were found. ListLoaded stays false when the user
// is gone by now, so a logout during the load does not block the next login's fetch.
void TProgramEditForm::ProgramListReady() {
  const bool hasUser = !UserId().empty();
  if (hasUser && ProgramSongGrid->RootNodeCount() == 0) PadSongRows();
  ListLoading = false;
  ListLoaded = hasUser;
  Programpanel->show();
  WaitPanel->hide();
  HintTimer->stop();
}

void TProgramEditForm::UpdateScrollButtons() {
  const bool needed = ProgramTree->height() < 18 * ProgramTree->RootNodeCount();
  UpButton->setVisible(needed);
  DownButton->setVisible(needed);
}

// Captions and steps are parallel lists: every caption pushed needs its step, and a null one here
// stands for each.
void TProgramEditForm::SetEditorGuideBar() {
  std::vector<std::string> captions{Utf8ToGbk("节目编辑")};
  std::vector<std::unique_ptr<TOperationStep>> steps;
  steps.push_back(nullptr);
  // A new program being written keeps the row selected, but is not that program.
  const auto* row = GetNodeData<TProgramRow>(ProgramTree->FocusedNode());
  if (row != nullptr && !WritingNewProgram_) {
    captions.push_back(row->Name);
    steps.push_back(nullptr);
  }
  Host().SetGuideBar(captions, std::move(steps));
}

// Covers the grid and the six action buttons. The text edits and the button for a new program are
// not touched, so a new program can be started while a disabled one is shown.
void TProgramEditForm::SetEditingEnabled(bool enabled) {
  ProgramSongGrid->setEnabled(enabled);
  for (QWidget* control :
       std::initializer_list<QWidget*>{AddSongButton, GetInSongListButton, GetOutSongListButton, TryPlayButton,
                                       SendOutProgramInfoButton, SetupPictureButton}) {
    control->setEnabled(enabled);
  }
}

// Brings the editor in line with the focused row and is reached from the focus handler and from
// GoToStep. withSender decides whether the visit becomes a page step, so that returning to an
// earlier step need not record it again.
void TProgramEditForm::ProgramTreeChange(bool withSender) {
  UpdateScrollButtons();
  TVirtualNode* node = ProgramTree->FocusedNode();
  auto* row = GetNodeData<TProgramRow>(node);
  if (row == nullptr) {
    ClearEditor();
    return;
  }
  // Reset before the guide bar is set, since the bar leaves out the program's name while this flag
  // is on.
  WritingNewProgram_ = false;
  SetEditorGuideBar();
  if (withSender) RecordPageStep({QVariant(QString::fromStdString(row->ProgramId))});
  const std::optional<TOwnProgram> program = ReadOwnProgram(Services_.Session, row->ProgramId);
  if (!program) return;
  // Only the exact text "0" disables editing; an empty value counts as enabled.
  SetEditingEnabled(program->Enable != "0");
  try {
    ShowProgramPictures(node);
    ShowProgramDetails(*program);
    RefreshProgramSongList();
    LoadWorkingSongList();
  } catch (const std::exception& error) {
    // The editor shows what it got so far.
    std::fprintf(stderr, "program editor: %s\n", error.what());
  }
}

void TProgramEditForm::ShowProgramDetails(const TOwnProgram& program) {
  // The two addresses are kept as members because EditorContent hands them on at publishing. "a|b"
  // gives a and b; a value without the bar clears both.
  const TPictureUrlPair pictures = SplitPictureUrl(program.PictureUrl);
  BigPictureUrl = pictures.Big;
  SmallPictureUrl = pictures.Small;
  edtProgrammerID->setText(Q(program.ProgramId));
  // While a change waits for the service these are the new texts, so the user goes on editing what
  // was last submitted and not the values it is to replace.
  const TProgramShownValues shown = ShownProgramValues(&program);
  ProgramNameEdit->setText(Q(shown.Name));
  ProgramInfoMemo->setPlainText(Q(shown.Description));
  const TKeywords keywords = SplitKeywords(shown.Keyword);
  for (int i = 0; i < kKeywordCount; ++i) KeywordEdits[i]->setText(Q(keywords[i]));
  LitenTimeLabel->setText(Q(ListenTimeText(program.ListenTime)));
  LitenCountLabel->setText(Q(program.ListenPeople));
  TopLabel->setText(Q(program.Top));
  WeekTopLabel->setText(Q(program.WeekTop));
  PlaceChgLabel->setText(Q(PlaceChangeText(program.PlaceChange)));
  UpdateTimeLabel->setText(Q(SongListTimestampText(program.SongListTimestamp)));
}

void TProgramEditForm::ClearPictureBoxes() {
  FillBox(BigIconImage);
  FillBox(SmallIconImage);
}

void TProgramEditForm::DrawPictures(const TProgramRow& row) {
  DrawInto(BigIconImage, row.BigPicture);
  DrawInto(SmallIconImage, row.SmallPicture);
}

// Draws what the row already holds and asks for the rest in the background. The big box shows the
// loading text if either address exists; a picture at hand is painted over it straight away.
void TProgramEditForm::ShowProgramPictures(TVirtualNode* node) {
  auto* row = GetNodeData<TProgramRow>(node);
  if (row == nullptr) return;
  const std::optional<TOwnProgram> program = ReadOwnProgram(Services_.Session, row->ProgramId);
  const TPictureUrlPair urls = SplitPictureUrl(program ? program->PictureUrl : std::string());
  FillBox(BigIconImage, urls.Big.empty() && urls.Small.empty() ? nullptr : "加载中...");
  FillBox(SmallIconImage);
  DrawPictures(*row);
  const bool bigMissing = !urls.Big.empty() && !row->BigPicture;
  const bool smallMissing = !urls.Small.empty() && !row->SmallPicture;
  if ((bigMissing || smallMissing) && !row->PicturesRequested) {
    // The decoded pictures pass from the fetch job to the showing job in a
    // holder both jobs keep: they go with the last of them, also when the
    // page closes or the ring drops the showing job before it runs.
    auto fetched = std::make_shared<TFetchedPictures>();
    const TParams params = NewParams();
    // The first job captures only copies and the holder, not the page. The second touches the page
    // and therefore relies on the destructor ending the queue first. It is added only if the first
    // was accepted, and it carries the program id because the row may be gone when it runs.
    const bool queued = PictureJobs->AddJob(params, false, [fetched, urls](const TParams&) {
      *fetched = FetchProgramPictures(urls.Big, urls.Small);
    }) && PictureJobs->AddJob(params, true, [this, fetched, programId = row->ProgramId](const TParams&) {
      GuardEvent([&] { ShowFetchedPictures(programId, *fetched); });
    });
    // A busy ring drops the jobs: the pictures are asked for again next time.
    row->PicturesRequested = queued;
  }
}

// Each picture fails on its own: a bad big one gives null and the small one can still be shown.
// The work stays with QImage, which Qt allows outside the GUI thread; the conversion to QPixmap is
// left to the drawing step.
TProgramEditForm::TFetchedPictures TProgramEditForm::FetchProgramPictures(const std::string& big,
                                                                          const std::string& small) {
  // The pictures come into memory and are decoded there: no file named
  // after the address is written or deleted.
  const auto fetch = [](const std::string& url, int side) -> TPictureRef {
    try {
      const std::optional<std::string> bytes = DownloadBytes(url);
      if (!bytes) return nullptr;
      TPictureRef picture = NewPicture();
      picture->Image =
          DecodePicture(*bytes, false, url).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      return picture;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "program picture %s: %s\n", url.c_str(), error.what());
      return nullptr;
    }
  };
  return {fetch(big, kBigIconSide), fetch(small, kSmallIconSide)};
}

void TProgramEditForm::ShowFetchedPictures(const std::string& programId, TFetchedPictures& pictures) {
  // Only while the row still exists.
  TVirtualNode* node = FindProgramRow(programId);
  auto* row = GetNodeData<TProgramRow>(node);
  if (row == nullptr) return;
  // A picture the row already has is kept, so a late result does not replace it.
  if (pictures.Big && !row->BigPicture) row->BigPicture = std::move(pictures.Big);
  if (pictures.Small && !row->SmallPicture) row->SmallPicture = std::move(pictures.Small);
  // The user may have moved to another program during the fetch. The pictures then stay in their
  // row and appear when it is selected again; drawing them now would put them beside the wrong
  // program.
  if (QStringToGbk(edtProgrammerID->text()) == programId) DrawPictures(*row);
}

// Brings the editor to the state of a program with no data. Empty rows are padded in after the
// grid is cleared. The new-program flag is also reset, so a caller that starts one has to set it
// afterwards.
void TProgramEditForm::ClearEditor() {
  ProgramSongGrid->Clear();
  SongTag_ = 0;
  BigPictureUrl.clear();
  SmallPictureUrl.clear();
  JingleUrl.clear();
  for (QLineEdit* edit : KeywordEdits) edit->clear();
  ProgramNameEdit->clear();
  ProgramInfoMemo->clear();
  edtProgrammerID->clear();
  for (QLabel* label : {LitenTimeLabel, LitenCountLabel, TopLabel, WeekTopLabel, PlaceChgLabel, UpdateTimeLabel}) {
    label->clear();
  }
  ClearPictureBoxes();
  PadSongRows();
  WritingNewProgram_ = false;
}

void TProgramEditForm::StartNewProgram() {
  if (!ListLoaded || ListLoading) return;
  if (!CheckProgramQuota(Services_.Session, *this)) return;
  // A new program has no figures yet: the previous program's listening time
  // and ranks go with its name.
  ClearEditor();
  // The program shown before may have had editing disabled, and ClearEditor does not change that.
  SetEditingEnabled(true);
  // Has to follow ClearEditor, which resets it, and precede the guide bar, which reads it to leave
  // out the name of the row still focused.
  WritingNewProgram_ = true;
  SetEditorGuideBar();
}

// ---- Pictures of the program ---------------------------------------------------------

void TProgramEditForm::SetupPictureButtonClick() {
  // A dialog supplied in the settings replaces the built-in one entirely; the addresses held by
  // the editor are then not updated here.
  if (Settings_.RunPictureDialog) {
    Settings_.RunPictureDialog();
    return;
  }
  const std::string programId = QStringToGbk(edtProgrammerID->text());
  const std::optional<TOwnProgram> program = ReadOwnProgram(Services_.Session, programId);
  // A program with a record starts from its stored pair. Otherwise the editor's own two addresses
  // are joined, so "a" and "b" become "a|b" and split back below; a new program thus reopens with
  // the pictures chosen earlier.
  const std::string pair = !programId.empty() && program ? program->PictureUrl : BigPictureUrl + "|" + SmallPictureUrl;
  yoxa::ShowWaitHint(Utf8ToGbk("正在载入图片信息，请稍候..."), true);
  TProgramPhotoSettings photoSettings;
  photoSettings.Player = Services_.Player;
  TProgramPhotoForm dialog(Services_.Session, window(), photoSettings);
  const TPictureUrlPair urls = SplitPictureUrl(pair);
  dialog.BigPictureUrl = urls.Big;
  dialog.SmallPictureUrl = urls.Small;
  dialog.SetProgramId(programId);
  if (!dialog.EditedProgramId.empty()) {
    dialog.setWindowTitle(ProgramNameEdit->text() + dialog.windowTitle());
  } else {
    // A new program can only take default pictures.
    dialog.setWindowTitle(Q("新建电台") + dialog.windowTitle());
    dialog.SelPicButton->setEnabled(false);
    dialog.SelsPicButton->setEnabled(false);
  }
  dialog.LoadCurrentPictures();
  yoxa::CloseWaitHint();
  dialog.exec();
  // The result of exec is not consulted: whatever the dialog's four fields hold at closing is
  // taken over.
  TakePictures(dialog.BigPictureUrl, dialog.BigPictureFile, dialog.SmallPictureUrl, dialog.SmallPictureFile);
}

// The boxes and the addresses are handled apart. A file that cannot be read or decoded leaves its
// box as it was, yet both addresses are stored, empty ones too, because publishing uses the
// addresses and not the pixmaps.
void TProgramEditForm::TakePictures(const std::string& bigUrl, const std::string& bigFile, const std::string& smallUrl,
                                    const std::string& smallFile) {
  const auto load = [](QLabel* box, const std::string& file) {
    const std::optional<std::string> bytes = TryReadWholeFile(file);
    if (!bytes) return;
    try {
      const QImage picture = DecodePicture(*bytes, false, file);
      box->setPixmap(QPixmap::fromImage(picture.scaled(box->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    } catch (const std::exception&) {
      // The box keeps what it showed.
    }
  };
  if (!bigUrl.empty()) load(BigIconImage, bigFile);
  if (!smallUrl.empty()) load(SmallIconImage, smallFile);
  BigPictureUrl = bigUrl;
  SmallPictureUrl = smallUrl;
}

// ---- Publishing ------------------------------------------------------------------------

TEditorContent TProgramEditForm::EditorContent() const {
  // A snapshot of the widgets as typed, converted to GBK. The id is empty for a program not yet
  // published, since ClearEditor empties that edit.
  TEditorContent content;
  content.ProgramId = QStringToGbk(edtProgrammerID->text());
  content.Texts.Name = QStringToGbk(ProgramNameEdit->text());
  content.Texts.Description = QStringToGbk(ProgramInfoMemo->toPlainText());
  for (int i = 0; i < kKeywordCount; ++i) content.Texts.Keywords[i] = QStringToGbk(KeywordEdits[i]->text());
  content.BigPictureUrl = BigPictureUrl;
  content.SmallPictureUrl = SmallPictureUrl;
  content.JingleUrl = JingleUrl;
  content.SongIds = SongIds();
  return content;
}

void TProgramEditForm::ApplyEditorTexts(const TEditorTexts& texts) {
  ProgramNameEdit->setText(Q(texts.Name));
  ProgramInfoMemo->setPlainText(Q(texts.Description));
  for (int i = 0; i < kKeywordCount; ++i) KeywordEdits[i]->setText(Q(texts.Keywords[i]));
}

void TProgramEditForm::SendOutProgramInfoButtonClick() {
  TEditorContent content = EditorContent();
  if (Services_.Session.Agent == nullptr) return;
  // The cleaned texts go back into the edits before any message shows.
  TEditorTexts cleaned = content.Texts;
  // Called here only for the cleaning it does in place; the refusal it returns is not used.
  // content still holds the texts as they were typed.
  CheckKeywords(cleaned);
  ApplyEditorTexts(cleaned);
  // The page passes itself along, so the publishing steps reach the user through its ShowMessage,
  // wait hint and payment methods.
  SendOutProgramInfo(content, Services_.Session, *this);
}

int TProgramEditForm::ShowMessage(const std::string& text, uint32_t flags) {
  return ShowPageMessageBox(Services_.Session, text, Utf8ToGbk("系统提示信息"), flags, window());
}

void TProgramEditForm::ShowWaitHint(const std::string& text) { yoxa::ShowWaitHint(text, true); }

// The qualification is needed: inside the class the bare name means this method, which would call
// itself without end.
void TProgramEditForm::CloseWaitHint() { yoxa::CloseWaitHint(); }

// The callback is optional, and a missing one counts as no.
bool TProgramEditForm::IsPartnerEdition() { return Services_.IsPartnerEdition && Services_.IsPartnerEdition(); }

void TProgramEditForm::StartPayment() {
  // Works on a copy, so the timer filled in from the services does not stick to the page's
  // settings. A timer set in the settings takes precedence.
  TPaymentSettings payment = Settings_.Payment;
  if (!payment.Timer) payment.Timer = Services_.PaymentTimer;
  TPayment::StartPayment(Services_.Session, payment);
}

void TProgramEditForm::RefreshMyPrograms() {
  if (IMyMusicPage* page = FindPage<IMyMusicPage>(Services_)) {
    page->RefreshMyPrograms();
  } else {
    LogAbsentPage("RefreshMyPrograms");
  }
}

void TProgramEditForm::NewProgramPublished(const std::string& programId, const std::string& name) {
  TProgramRow row;
  row.ProgramId = programId;
  row.Name = name;
  // The editor goes on with the program it just published: its row is the
  // selected one and its id is shown, so its pictures can be uploaded now and
  // a second publish changes it instead of making another. The texts stay as
  // they were typed.
  TreeChangeDetached_ = true;
  TVirtualNode* added = ProgramTree->AddChild(nullptr, std::move(row));
  ProgramTree->SetFocusedNode(added);
  ProgramTree->SetSelected(added, true);
  TreeChangeDetached_ = false;
  edtProgrammerID->setText(Q(programId));
  WritingNewProgram_ = false;
  SetEditorGuideBar();
  UpdateScrollButtons();
  if (TCurUserInfoAndVDForm* panel = Services_.UserPanel) {
    // Counts on from the number shown in the panel; text that is no number reads as 0. With "2"
    // shown and a right value of 5 the labels become 3 and 2.
    const int32_t count = panel->UserProNoLabel->text().toInt() + 1;
    panel->UserProNoLabel->setText(QString::number(count));
    panel->AllProNoLabel->setText(QString::number(std::max(0, ProgramRightValue() - count)));
  }
}

// ---- Drawing ----------------------------------------------------------------------

void TProgramEditForm::DrawProgramRow(QPainter& painter, const TCellPaintInfo& cell) {
  const auto* row = GetNodeData<TProgramRow>(cell.Node);
  if (row == nullptr) return;
  const QString text = Q(ProgramRowText(row->ProgramId, row->Name));
  const QRect& r = cell.CellRect;
  if (cell.Node == ProgramTree->FocusedNode()) {
    // For a text 60 pixels wide this gives 84, so the white area runs from 10 to 84 and the text
    // from 19 to 79. At 18 pixels high it leaves one pixel free above and below in a 20-pixel row.
    const int width = painter.fontMetrics().horizontalAdvance(text) + 24;
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left() + 10, r.top() + 1, width - 10, 18), 7.5, 7.5);
    painter.fillPath(path, Qt::white);
  }
  painter.setPen(Qt::black);
  painter.drawText(r.left() + 19, r.top() + 3 + painter.fontMetrics().ascent(), text);
}

// ---- Registration -------------------------------------------------------------------

void RegisterProgramEditPage() {
  // The page is created with default settings and belongs to the parent widget it is given.
  RegisterPageClass(kProgramEditSlot,
                    [](IPageHost& host, const TPageServices& services, QWidget* parent) -> TBasicForm* {
                      return new TProgramEditForm(host, services, parent);
                    });
}

}  // namespace yoxa
