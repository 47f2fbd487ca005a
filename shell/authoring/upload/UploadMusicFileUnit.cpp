/*
 * Lets the user drag songs from local folders onto the list of uploaded songs, where a song can
 * then be played, edited or deleted. A drop leads to UploadFile: PrepareUpload checks the space,
 * reads the tags, asks for confirmation and puts the file to send in a private work folder;
 * TPutData sends it on its own thread while a box shows the progress. The thread posts
 * TransferEnded to the UI thread, and a short timer then runs UploadCompleted, which adds the row
 * and registers the song. Busy and Transfer_ keep a second upload out meanwhile. Filler rows pad
 * the list to its visible height, so row actions test for them.
 */
#include "shell/authoring/upload/UploadMusicFileUnit.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "audio/mp3/MPGTools.h"
#include "audio/mp3/Mp3Duration.h"
#include "platform/FileUtils.h"
#include "platform/MessageWaits.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LocalStores.h"
#include "service/session/LoginSetup.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/upload/GetOggInfo.h"
#include "shell/authoring/upload/UpLoadConfirmFrm.h"
#include "shell/authoring/upload/UploadFolderTree.h"
#include "shell/authoring/upload/UploadSongRules.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/TimerWhileShown.h"
#include "shell/controls/VTColAdjuster.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayEntryPoints.h"

namespace yoxa {

namespace {

// One width in pixels per column, in the order of the headers set in the constructor. The five
// fixed columns, from the 40 of the duration on, take 225 together; the first three are starting
// widths.
constexpr int kColumnWidths[] = {100, 80, 100, 40, 45, 76, 32, 32};
const QColor kTextColour(70, 70, 70);
const QColor kLinkColour(58, 110, 166);
const QColor kOddRowColour(246, 246, 246);
const QColor kEvenRowColour(250, 250, 250);

// For the UTF-8 literals of this code. The text fields of a song are GBK and go through
// GbkToQString instead.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// A filler is known by its Name alone: IsFillerRow and AddOrReplaceRow go by it, and the other
// fields keep their defaults.
TSongInfo FillerRow() {
  TSongInfo row;
  row.Name = kFillerRowName;
  return row;
}

QString DefaultFolder(const TUploadPageSettings& settings) {
  return settings.HomeFolder.empty() ? QDir::homePath() : QString::fromStdString(settings.HomeFolder.string());
}

}  // namespace

// The upload thread.

TPutData::TPutData(TUploadMusicFileForm& page, TSongInfo song, TMediaUploadSettings media,
                   std::shared_ptr<TUploadTransferState> transfer, QPointer<TUploadHintForm> box)
    : TThread(true),
      Page_(&page),
      Song_(std::move(song)),
      Media_(std::move(media)),
      Transfer_(std::move(transfer)),
      Box_(std::move(box)) {
  // The base is built with true and the thread set going only here, when the members that Execute
  // reads have been initialised.
  Start();
}

// The stop flag is set before the wait, so a transfer that looks at it can end early; without it
// WaitFor could last as long as the rest of the upload. The wait itself keeps the members alive
// until Execute has returned.
TPutData::~TPutData() {
  if (Transfer_) Transfer_->Stop = true;
  Terminate();
  WaitFor();
}

// Runs on the upload thread and touches no widget itself: what concerns the box or the page is
// posted to the UI thread. A std::exception is logged and leaves succeeded false, so the page
// still hears that the transfer has ended.
void TPutData::Execute() {
  bool succeeded = false;
  TMediaTransferEvents events;
  // The counts reach the box on the UI thread, while it still exists.
  QPointer<TUploadHintForm> box = Box_;
  events.WorkBegin = [box](int64_t total) {
    PostToMainThread([box, total] {
      if (box) box->WorkBegin(total);
    });
  };
  events.Work = [box](int64_t count) {
    PostToMainThread([box, count] {
      if (box) box->Work(count);
    });
  };
  // The flag lies in the state shared with the box and the page, so the transfer can be stopped
  // from outside this thread. Transfer_ keeps it alive as long as the thread object exists.
  events.Stop = &Transfer_->Stop;
  try {
    succeeded = TUploadMusicFileForm::DoUpload(Song_, events, Media_);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload %s: %s\n", Song_.Id.c_str(), error.what());
  }
  // The posted step carries its own copies of the pointer and the song, as it may run when this
  // thread object has already gone.
  QPointer<TUploadMusicFileForm> page = Page_;
  PostToMainThread([page, song = Song_, succeeded] {
    if (page) page->TransferEnded(song, succeeded);
  });
}

// The page.

TUploadMusicFileForm::TUploadMusicFileForm(IPageHost& host, const TPageServices& services, QWidget* parent,
                                           TUploadPageSettings settings)
    : TBasicForm(host, Text(kUploadPageCaption), parent), Services_(services), Settings_(std::move(settings)) {
  setObjectName("UploadMusicFileForm");
  GuestAllowed = false;
  if (!Settings_.Payment.Timer) Settings_.Payment.Timer = Services_.PaymentTimer;
  // The encoder beside the installed program is used just when the settings name none and the
  // session knows the install folder; otherwise EncoderPath stays as given.
  if (const std::string install = SessionAppPath(Services_.Session);
      Settings_.Convert.EncoderPath.empty() && !install.empty()) {
    Settings_.Convert.EncoderPath = std::filesystem::path(install) / kEncoderFile;
  }

  // The left side: the folders and the song files of the chosen one.
  auto* folderLabel = new QLabel(Text("本地文件夹"), LeftMainPanel);
  folderLabel->setGeometry(8, 4, 170, 18);
  DirModel_ = new TUploadFolderTree(this);
  // Roots named in the settings win over the folders of this user. They are set before ShowFolder
  // runs below, which looks for the folder among them.
  DirModel_->SetRoots(Settings_.FolderRoots.empty() ? UserFolderRoots(Settings_.HomeFolder) : Settings_.FolderRoots);
  DirTreeView = new QTreeView(LeftMainPanel);
  DirTreeView->setObjectName("DirTreeView");
  DirTreeView->setModel(DirModel_);
  DirTreeView->setHeaderHidden(true);
  auto* fileLabel = new QLabel(Text("本地歌曲"), LeftMainPanel);
  FileModel_ = new TUploadFileList(this);
  FileModel_->setFilter(QDir::Files);
  FileModel_->setNameFilters({"*.mp3", "*.wav", "*.ogg", "*.MP3", "*.WAV", "*.OGG"});
  // Files that do not match the name filters are hidden; with true they would stay in the list,
  // greyed out.
  FileModel_->setNameFilterDisables(false);
  FileListView = new QTreeView(LeftMainPanel);
  FileListView->setObjectName("FileListView");
  FileListView->setModel(FileModel_);
  FileListView->setRootIsDecorated(false);
  FileListView->setHeaderHidden(true);
  // Columns 2 and 3 of a QFileSystemModel are the file type and the modification date; name and
  // size remain.
  FileListView->hideColumn(2);
  FileListView->hideColumn(3);
  FileListView->setDragEnabled(true);
  // The list is a drag source and takes no drops; the other end is the viewport of MySongLibGrid,
  // handled in eventFilter.
  FileListView->setDragDropMode(QAbstractItemView::DragOnly);
  FileListView->setSelectionMode(QAbstractItemView::SingleSelection);
  // A name cut short keeps its end, so the kind of file still shows.
  FileListView->setTextElideMode(Qt::ElideMiddle);
  // Splits the panel into two equal halves below their labels. A panel 452 high gives half = 200:
  // the tree covers 24 to 224, the second label starts at 228 and the file list covers 248 to 448.
  const auto placeLeft = [this, folderLabel, fileLabel] {
    const int width = LeftMainPanel->width() - 16;
    const int half = (LeftMainPanel->height() - 52) / 2;
    folderLabel->setGeometry(8, 4, width, 18);
    DirTreeView->setGeometry(8, 24, width, half);
    fileLabel->setGeometry(8, 28 + half, width, 18);
    FileListView->setGeometry(8, 48 + half, width, half);
    // The name column takes all but the size column's 60 pixels.
    FileListView->setColumnWidth(0, std::max(width - 70, 40));
    FileListView->setColumnWidth(1, 60);
  };
  // Resizes of the panel arrive in eventFilter, which runs the stored layout again.
  LeftMainPanel->installEventFilter(this);
  // Connected after setModel, because a view gets a new selection model with its model. When no
  // node is current FolderOf gives an empty path, which ShowFolder ignores.
  connect(DirTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            GuardEvent([this, current] { ShowFolder(QString::fromStdString(DirModel_->FolderOf(current).string())); });
          });
  placeLeft();
  // Kept as a member because ShowFolder and the resize handling repeat the same layout after the
  // constructor has returned.
  LeftPanelLayout_ = placeLeft;
  ShowFolder(DefaultFolder(Settings_));

  // The right side: the uploaded songs.
  auto* title = new QLabel(Text("已上传的歌曲"), MainPanel);
  title->setGeometry(10, 6, 100, 18);
  auto* dropHint = new QLabel(Text("(把左侧歌曲拖动到右侧列表)"), MainPanel);
  dropHint->setGeometry(110, 6, 220, 18);
  InfoLabel = new QLabel(MainPanel);
  InfoLabel->setObjectName("InfoLabel");
  MySongLibGrid = new TVirtualTree(MainPanel);
  MySongLibGrid->setObjectName("MySongLibGrid");
  // The columns must exist before the loop below gives them headers, widths and resize modes.
  MySongLibGrid->Model()->SetColumnCount(8);
  // The last three columns hold the actions of a row (play, edit, delete) and so carry no heading.
  const char* headers[] = {"歌名", "歌手", "专辑", "时间", "大小", "", "", ""};
  for (int column = 0; column < 8; ++column) {
    MySongLibGrid->Model()->SetHeaderText(column, Text(headers[column]));
    MySongLibGrid->setColumnWidth(column, kColumnWidths[column]);
    // Name, singer and album share what the fixed columns leave of the width.
    MySongLibGrid->header()->setSectionResizeMode(column, column <= 2 ? QHeaderView::Interactive : QHeaderView::Fixed);
  }
  MySongLibGrid->header()->setStretchLastSection(false);
  MySongLibGrid->SetDefaultNodeHeight(kUploadRowHeight);
  // The tree's own bars stay off; MySongLibGridVScrollBar, linked to the tree below, scrolls it.
  MySongLibGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MySongLibGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MySongLibGrid->setRootIsDecorated(false);
  // In a Qt item view the viewport receives the drag and mouse events, so drops, tracking and the
  // filter are set on it and not on the tree. Tracking brings moves without a pressed button,
  // which the hand cursor of GridMouseMove needs.
  MySongLibGrid->viewport()->setAcceptDrops(true);
  MySongLibGrid->viewport()->setMouseTracking(true);
  MySongLibGrid->viewport()->installEventFilter(this);
  AttachColumnAutoFit(MySongLibGrid, [this] { PadUploadRows(); });
  // Paints one cell. The background comes first, for filler rows too, so the striping and the
  // selection reach down to the end of the visible list; a filler then returns before any text is
  // drawn.
  MySongLibGrid->OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) {
    const TSongInfo* song = GetNodeData<TSongInfo>(cell.Node);
    painter.fillRect(cell.CellRect, cell.Selected ? MySongLibGrid->SelectionColour()
                                                  : (cell.Row % 2 == 1 ? kOddRowColour : kEvenRowColour));
    if (!song || IsFillerRow(*song)) return;
    const QRect box = cell.CellRect.adjusted(3, 0, -3, 0);
    QString text;
    QColor colour = cell.Selected ? Qt::white : kTextColour;
    QFont font = painter.font();
    switch (cell.Column) {
      case 0:
        text = GbkToQString(song->Name);
        break;
      case 1:
        text = GbkToQString(song->Singer);
        break;
      case 2:
        text = GbkToQString(song->Album);
        break;
      case 3:
        text = QString::fromStdString(UploadDurationText(song->Seconds));
        break;
      case 4:
        text = QString::fromStdString(UploadSizeText(song->FileSize));
        break;
      case 5:
        // The play column has a picture and no text, so it returns here instead of going on to the
        // text drawing below.
        if (song->UploadFlag) DrawPlayPicture(painter, cell.CellRect.topLeft() + QPoint(2, 1), cell.Selected);
        return;
      case 6:
      case 7:
        // A row without UploadFlag shows neither play nor edit, and PlayRow and EditRow refuse it
        // as well; delete stays on offer.
        if (cell.Column == 6 && !song->UploadFlag) return;
        text = Text(cell.Column == 6 ? "编辑" : "删除");
        colour = cell.Selected ? Qt::white : kLinkColour;
        font.setUnderline(true);
        break;
      default:
        return;
    }
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
  };
  MySongLibGridVScrollBar = new TspSkinScrollBar(Qt::Vertical, MainPanel);
  LinkTreeScrollBar(MySongLibGrid, MySongLibGridVScrollBar);

  WaitPanel = new QWidget(MainPanel);
  WaitPanel->setObjectName("WaitPanel");
  WaitPanel->setAutoFillBackground(true);
  MsgLabel = new QLabel(Text(kUploadLoadingText), WaitPanel);
  MsgLabel->setGeometry(20, 20, 180, 20);
  DotLabel = new QLabel(WaitPanel);
  DotLabel->setGeometry(200, 20, 30, 20);
  WaitPanel->hide();
  HintTimer = new QTimer(this);
  HintTimer->setInterval(Settings_.HintIntervalMs);
  connect(HintTimer, &QTimer::timeout, this, [this] {
    GuardEvent([this] {
      // The counter runs 0, 1, 2 and back to 0, and the label has one dot more than its value:
      // one, two, three dots, then one again.
      DotCounter = (DotCounter + 1) % 3;
      DotLabel->setText(QString(DotCounter + 1, QChar('.')));
    });
  });
  // The dots move only while the wait panel shows them.
  RunTimerWhileShown(*HintTimer, *DotLabel);
  // TransferEnded starts this timer, so the completion runs from the event loop after the delay
  // and not inside the step the thread posted.
  Timer2 = new QTimer(this);
  Timer2->setSingleShot(true);
  Timer2->setInterval(Settings_.CompletionDelayMs);
  connect(Timer2, &QTimer::timeout, this, [this] { GuardEvent([this] { UploadCompleted(); }); });

  SitInLoginHook(Services_.Pages, kUploadLoginPage);
}

// Alive_ is cleared first: steps queued by LoggedIn may still run later, and they look at it
// before they touch the page.
TUploadMusicFileForm::~TUploadMusicFileForm() {
  *Alive_ = false;
  // The transfer ends before the page it reports to.
  Transfer_.reset();
  // After the thread has ended, as the file it reads may lie in this folder.
  RemoveWorkFolder();
}

// Throws where the session has no agent, so callers can take the address of the result and hand it
// to a worker without a null check.
TCustomCommAgent& TUploadMusicFileForm::Agent() const {
  if (Services_.Session.Agent == nullptr) throw EYoxaError("the upload page's session has no request agent");
  return *Services_.Session.Agent;
}

std::string TUploadMusicFileForm::UserId() const { return SessionUser(Services_.Session).Id; }

// Built anew for each transfer or deletion, so the agent and the user are those of the session at
// that moment. It is called on the UI thread, and the worker gets its own copy.
TMediaUploadSettings TUploadMusicFileForm::MediaSettings() const {
  TMediaUploadSettings media = Settings_.Media;
  UseConfiguredMediaServerUnlessNamed(media, ServerConfig);
  media.Agent = &Agent();
  media.UserId = UserId();
  return media;
}

// Takes text already in GBK, the encoding of the message box; Notice below is the form for the
// UTF-8 literals and converts first.
void TUploadMusicFileForm::NoticeText(const std::string& gbk) {
  ShowPageMessageBox(Services_.Session, gbk, SystemNoticeCaption(), kMessageBoxInformation, this);
}

void TUploadMusicFileForm::Notice(const char* utf8) { NoticeText(Utf8ToGbk(utf8)); }

// An answer other than Yes counts as a refusal.
bool TUploadMusicFileForm::Ask(const char* utf8) {
  return ShowPageMessageBox(Services_.Session, Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxYesNoQuestion,
                            this) == kMessageBoxResultYes;
}

// Answers the mp3 reader when it cannot read a file during PrepareUpload. Whatever is neither
// Retry nor Ignore counts as Cancel.
TReadErrorChoice TUploadMusicFileForm::AskReadAgain(const std::string& text) {
  // The reader names the file as the file system spells it (UTF-8); the box
  // shows GBK.
  const std::string gbk = IsValidUtf8(text) ? Utf8ToGbk(text) : text;
  switch (ShowPageMessageBox(Services_.Session, gbk, SystemNoticeCaption(), kMessageBoxCancelRetryIgnore, this)) {
    case kMessageBoxResultRetry:
      return TReadErrorChoice::Retry;
    case kMessageBoxResultIgnore:
      return TReadErrorChoice::Ignore;
    default:
      return TReadErrorChoice::Cancel;
  }
}

// Loading the list.

void TUploadMusicFileForm::LoggedIn() {
  // LoggedOut stores the folder shown last. It is opened again if it still is a directory; with
  // none stored, or one that has gone, the default folder is shown.
  TCacheInifile* settings = SessionCacheIni(Services_.Session);
  const std::string folder = settings ? settings->GetUploadPath() : std::string();
  ShowFolder(folder.empty() || !std::filesystem::is_directory(folder) ? DefaultFolder(Settings_)
                                                                      : QString::fromStdString(folder));
  // A further login during or after loading just shows the folder. LoggedOut clears both flags, so
  // the next user's list is fetched again.
  if (Loading || Loaded) return;
  Loading = true;
  // The grid stays locked until UploadListReady, so no row action runs on a list about to be
  // replaced.
  MySongLibGrid->setEnabled(false);
  ShowWaitPanel(true);
  TExecuteComFunction* jobs = Services_.JobThread;
  TCustomCommAgent* agent = &Agent();
  // The queued steps may outlive the page, so they hold a weak pointer to its alive flag. The song
  // list is shared: the worker fills it, and the UI step hands it to the page.
  std::weak_ptr<bool> alive = Alive_;
  auto fetched = std::make_shared<TSongInfoList>();
  // Wraps a step that uses the page: it is skipped when the flag object has gone or already reads
  // false.
  const auto ifAlive = [alive](auto step) {
    return [alive, step] {
      const auto page = alive.lock();
      if (page && *page) step();
    };
  };
  // These two capture the agent and the list but not the page, so they need no alive check; the
  // agent has to outlive them.
  const TJobMethod sync = [agent] { agent->SyncMyPrograms(); };
  const TJobMethod fetch = [agent, fetched] { agent->GetUploadedSongs(*fetched); };
  const TJobMethod show = ifAlive([this, fetched] {
    Fetched_ = fetched;
    ShowUploadedSongs();
  });
  const TJobMethod ready = ifAlive([this] { UploadListReady(); });
  // The order matters: the two requests come first, marked false, then the two steps marked true
  // that touch widgets. The list can be shown only when it has been fetched, and unlocked only
  // when it has been shown.
  if (jobs) {
    jobs->AddMethodJob(false, sync);
    jobs->AddMethodJob(false, fetch);
    jobs->AddMethodJob(true, show);
    jobs->AddMethodJob(true, ready);
  } else {
    // Without the main window's job thread (a page on its own) the same
    // steps run on a worker while the UI thread is served.
    CallWithMessages<int>([&] {
      sync();
      fetch();
      return 0;
    });
    // CallWithMessages has returned, so the list is complete, and these steps run on the calling
    // thread, where widgets may be used.
    show();
    ready();
  }
}

void TUploadMusicFileForm::LoggedOut() {
  Loading = false;
  Loaded = false;
  MySongLibGrid->Clear();
  // The folder that LoggedIn opens next time. An empty root path is not stored, so an earlier
  // entry is kept.
  if (TCacheInifile* settings = SessionCacheIni(Services_.Session)) {
    const QString folder = FileModel_->rootPath();
    if (!folder.isEmpty()) settings->SetUploadPath(folder.toStdString());
  }
}

// Replaces the rows by the fetched songs, skipping null entries. An error is logged and goes no
// further, so in the path without a job thread LoggedIn still reaches the step that takes the wait
// panel away.
void TUploadMusicFileForm::ShowUploadedSongs() {
  try {
    MySongLibGrid->Clear();
    if (Fetched_) {
      for (const auto& song : *Fetched_) {
        if (song) MySongLibGrid->AddChild(nullptr, *song);
      }
    }
    Fetched_.reset();
    // The used space is summed over the rows, so the songs have to be in the grid by now.
    ShowSpaceInfo();
    PadUploadRows();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload page: %s\n", error.what());
  }
}

void TUploadMusicFileForm::UploadListReady() {
  MySongLibGrid->setEnabled(true);
  ShowWaitPanel(false);
  Loading = false;
  Loaded = true;
}

void TUploadMusicFileForm::ShowWaitPanel(bool show) {
  // Set at each call, because resizeEvent moves the panel only while it is visible and the grid
  // may have changed size since.
  WaitPanel->setGeometry(MySongLibGrid->geometry());
  WaitPanel->setVisible(show);
  if (show) WaitPanel->raise();
}

// Rows.

std::vector<TSongInfo> TUploadMusicFileForm::Rows() const {
  // Copies of the rows in list order, fillers included; UploadedSongs leaves those out.
  std::vector<TSongInfo> rows;
  for (const auto& node : MySongLibGrid->Model()->Root()->Children) {
    if (const TSongInfo* song = GetNodeData<TSongInfo>(node.get())) rows.push_back(*song);
  }
  return rows;
}

std::vector<TSongInfo> TUploadMusicFileForm::UploadedSongs() const {
  std::vector<TSongInfo> songs;
  for (TSongInfo& row : Rows()) {
    if (!IsFillerRow(row)) songs.push_back(std::move(row));
  }
  return songs;
}

// Gives null for an index outside the list, such as that of a row removed meanwhile.
TVirtualNode* TUploadMusicFileForm::RowNode(int row) const {
  const auto& children = MySongLibGrid->Model()->Root()->Children;
  return row >= 0 && row < static_cast<int>(children.size()) ? children[static_cast<std::size_t>(row)].get() : nullptr;
}

// The qualified name is needed: inside the class the plain name would find this member and call it
// again without end. The same holds for the three functions that follow.
std::string TUploadMusicFileForm::UploadDirOf(const std::string& id) { return yoxa::UploadDirOf(id); }

std::string TUploadMusicFileForm::NewUploadSongId() const { return yoxa::NewUploadSongId(UserId(), Rows()); }

int64_t TUploadMusicFileForm::UsedUploadSpaceKB() const { return yoxa::UsedUploadSpaceKB(Rows()); }

// The used part is counted from the rows on show, so the result is meaningful once the list has
// been loaded.
int64_t TUploadMusicFileForm::FreeUploadSpaceKB() const {
  TService space;
  FindUserService(SessionUser(Services_.Session), 2, space);
  return yoxa::FreeUploadSpaceKB(space.Value, UsedUploadSpaceKB());
}

// The two texts differ in encoding: the one for InfoLabel is GBK, the one for the user panel
// UTF-8. The panel may be absent.
void TUploadMusicFileForm::ShowSpaceInfo() {
  const int64_t used = UsedUploadSpaceKB();
  const int64_t free = FreeUploadSpaceKB();
  InfoLabel->setText(GbkToQString(UploadSpaceInfoText(used, free)));
  if (Services_.UserPanel && Services_.UserPanel->SpaceLabel) {
    Services_.UserPanel->SpaceLabel->setText(QString::fromStdString(UploadSpaceLabelText(used, free)));
  }
}

// Adds fillers and removes none: with room for 12 rows and 5 songs it adds 7, with 20 songs
// nothing. The division drops a last row that is just partly visible. The scroll bar is reset in
// both cases.
void TUploadMusicFileForm::PadUploadRows() {
  const int visible = MySongLibGrid->ClientHeight() / kUploadRowHeight;
  while (MySongLibGrid->RootNodeCount() < visible) MySongLibGrid->AddChild(nullptr, FillerRow());
  ResetTreeScrollBar(MySongLibGrid, MySongLibGridVScrollBar);
}

// What gets replaced is the first filler, not a row with the same Id. A new song so takes the
// place right after the listed ones; without a filler it is appended and the scroll range grows.
void TUploadMusicFileForm::AddOrReplaceRow(const TSongInfo& song) {
  for (const auto& node : MySongLibGrid->Model()->Root()->Children) {
    TSongInfo* row = GetNodeData<TSongInfo>(node.get());
    if (row && row->Name == kFillerRowName) {
      *row = song;
      // The data was changed in place, behind the model's back, so the node is marked for
      // repainting by hand.
      MySongLibGrid->InvalidateNode(node.get());
      return;
    }
  }
  MySongLibGrid->AddChild(nullptr, song);
  ResetTreeScrollBar(MySongLibGrid, MySongLibGridVScrollBar);
}

// Uploading.

void TUploadMusicFileForm::UploadFile(const std::filesystem::path& file) {
  // One upload at a time: Busy covers the waits that keep serving the UI, Transfer_ the running
  // thread. Without this a drop during such a wait would start a second one in the same work
  // folder.
  if (Busy || Transfer_) return;
  TSongInfo song;
  song.UploadFlag = true;
  if (!PrepareUpload(song, file)) {
    RemoveWorkFolder();
    return;
  }
  // Shared by the box, the thread and the page; UploadCompleted reads the stop flag from it to
  // tell a stop from a failure.
  auto transfer = std::make_shared<TUploadTransferState>();
  TransferState_ = transfer;
  // The box lives on this stack frame, so the thread gets a QPointer that turns null when the box
  // goes.
  TUploadHintForm box(Services_.Session, transfer, this);
  ProgressBox_ = &box;
  const TMediaUploadSettings media = MediaSettings();
  // Set before the thread starts and cleared in UploadCompleted.
  Busy = true;
  Transfer_ = std::make_unique<TPutData>(*this, song, media, transfer, QPointer<TUploadHintForm>(&box));
  // A function in the settings takes the place of the modal loop, as Confirm and EditDialog do for
  // the other dialogs.
  if (Settings_.ShowProgress) {
    Settings_.ShowProgress(box);
  } else {
    box.exec();
  }
  // The box is about to be destroyed, and UploadCompleted may still come later; it tests this
  // pointer before closing the box.
  ProgressBox_ = nullptr;
}

// On true the song has its Id, its size in KB and, in FileUrl, the local path of the file to send.
// On false there is nothing to send, and the caller removes the work folder.
bool TUploadMusicFileForm::PrepareUpload(TSongInfo& song, const std::filesystem::path& file) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  const int64_t size = error ? 0 : static_cast<int64_t>(bytes);
  const int64_t free = FreeUploadSpaceKB();
  TService space;
  FindUserService(SessionUser(Services_.Session), 2, space);
  const int32_t edition = TPayment::PartnerEditionKind();
  // Judged by the size of the chosen file in bytes, before a conversion, against the free space in
  // KB. A size that could not be read counts as 0.
  switch (UploadQuotaAnswer(size, free, edition, space.State)) {
    case TQuotaAnswer::Proceed:
      break;
    case TQuotaAnswer::AskPayment:
      // Starting a payment does not resume this upload: the method returns false in either case,
      // and the song has to be dropped again.
      if (Ask(kNoSpacePayQuestion)) TPayment::StartPayment(Services_.Session, Settings_.Payment);
      return false;
    case TQuotaAnswer::SayNoSpace:
      Notice(kNoSpaceText);
      return false;
    case TQuotaAnswer::SayNothing:
      return false;
  }
  song.Id = NewUploadSongId();
  if (song.Id.empty()) {
    Notice(kTooManyFilesText);
    return false;
  }
  // A file that is neither mp3 nor ogg, such as a wav, passes the reading below with no tags and
  // no length; the length is taken after the preparation if the file to send is an mp3.
  const std::string extension = UploadExtension(file.string());
  // Stays -1 for files other than mp3 and for an mp3 the reader does not find valid;
  // PrepareUploadFile gets the value.
  int32_t mp3BitRate = -1;
  try {
    if (extension == ".mp3") {
      // The reader goes first: a file it cannot read is offered to be read
      // again before its length is measured, which would fail at once.
      TMPEGAudio mpeg;
      mpeg.OnReadError = [this](const std::string& text) { return AskReadAgain(text); };
      mpeg.SetFileName(file.string());
      // Milliseconds to whole seconds, rounded down: 215900 becomes 215.
      song.Seconds = static_cast<int32_t>(GetMp3FileDuration(file.string()) / 1000);
      song.Name = mpeg.GetGuessedTitle();
      song.Singer = mpeg.GetGuessedArtist();
      song.Album = mpeg.Album().empty() ? "[notag]" : mpeg.Album();
      mp3BitRate = mpeg.Valid() ? mpeg.BitRate() : -1;
    } else if (extension == ".ogg") {
      // Opus or FLAC in Ogg, or another format under the name, would be sent
      // as a song of no length that no player of the community can play.
      TOggInfo info;
      const std::optional<int32_t> seconds = ReadOggVorbisInfo(file.string(), info);
      if (!seconds) {
        Notice(kReadFileFailedText);
        return false;
      }
      song.Seconds = *seconds;
      song.Name = info.Title;
      song.Singer = info.Artist;
      song.Album = info.Album;
    }
  } catch (const std::exception&) {
    Notice(kReadFileFailedText);
    return false;
  }
  const bool confirmed = Settings_.Confirm ? Settings_.Confirm(song) : ConfirmUploadInfo(song, Services_.Session, this);
  if (!confirmed) return false;

  // The encoder's wait serves the UI thread: no second drop meanwhile.
  Busy = true;
  ShowWaitHint(Utf8ToGbk(kPreparingText), true);
  // Gives the hint a chance to be painted before the preparation starts.
  ProcessMessages();
  std::filesystem::path send;
  try {
    // WorkFolder_ is the one record of the folder, so an earlier one is removed before the member
    // is overwritten.
    RemoveWorkFolder();
    WorkFolder_ = MakePrivateTempFolder("yoxa-upload-");
    // A failed conversion has its own notice and leaves send empty, so it runs on into the common
    // clean-up below. Other errors go to the outer handler, which shows their own text.
    try {
      send = PrepareUploadFile(file, WorkFolder_, mp3BitRate, Settings_.Convert);
    } catch (const EConvertAudioError& convert) {
      // The error's text is GBK, while the log line is written in UTF-8.
      std::fprintf(stderr, "upload %s: %s\n", file.string().c_str(), GbkToUtf8(convert.what()).c_str());
      Notice(kConvertSongFailedText);
      send.clear();
    }
    if (!send.empty()) {
      // The size in KB of the file that is sent, not of the original, rounded down: 3500000 bytes
      // give 3417.
      song.FileSize = static_cast<int32_t>(std::filesystem::file_size(send) / 1024);
      if (UploadExtension(send.string()) == ".mp3") {
        // Measured again on the file to send, since a conversion may change the length; for a wav
        // turned into mp3 this is the first measurement.
        song.Seconds = static_cast<int32_t>(GetMp3FileDuration(send.string()) / 1000);
      }
    }
  } catch (const std::exception& failure) {
    // Hint and flag are reset before the notice here, and once more on the normal path below; an
    // early return added between the two must do the same.
    CloseWaitHint();
    Busy = false;
    NoticeText(ErrorTextForBox(failure.what()));
    return false;
  }
  CloseWaitHint();
  Busy = false;
  // The conversion error has already been told, so nothing more is said.
  if (send.empty()) return false;
  song.FileUrl = send.string();
  return true;
}

// Runs on the upload thread and uses nothing but its arguments. The whole file is held in memory
// during the transfer. An unreadable file and a result other than Done, a stop included, both give
// false.
bool TUploadMusicFileForm::DoUpload(const TSongInfo& song, const TMediaTransferEvents& events,
                                    const TMediaUploadSettings& media) {
  const std::optional<std::string> bytes = TryReadWholeFile(song.FileUrl);
  if (!bytes) return false;
  return UploadToMediaServer(media, UploadServerPath(song.Id, UploadExtension(song.FileUrl)), *bytes, events) ==
         TMediaUploadResult::Done;
}

// Just stores the outcome and starts the timer. The thread that posted this may not have ended
// yet, so the clean-up is left to UploadCompleted, which waits for it.
void TUploadMusicFileForm::TransferEnded(TSongInfo song, bool succeeded) {
  Completion_ = std::move(song);
  CompletionSucceeded_ = succeeded;
  Timer2->start();
}

void TUploadMusicFileForm::UploadCompleted() {
  Timer2->stop();
  // Read before the thread object goes: ending it sets the flag too.
  const bool stoppedByUser = TransferState_ && TransferState_->Stop;
  if (Transfer_) Transfer_->WaitFor();
  Transfer_.reset();
  TransferState_.reset();
  // This runs inside the box's own event loop when the box is still open; closing it lets
  // UploadFile return after this handler has finished.
  if (ProgressBox_) ProgressBox_->CloseByPage();
  Busy = false;
  if (!Completion_) return;
  TSongInfo song = std::move(*Completion_);
  Completion_.reset();
  // Taken now, because FileUrl still names the local file here and is rewritten to the server
  // address below.
  const std::string extension = UploadExtension(song.FileUrl);
  RemoveWorkFolder();
  if (!CompletionSucceeded_) {
    // Someone who stopped the transfer knows it failed; a notice is for the other failures.
    if (!stoppedByUser) Notice(kUploadFailedText);
    return;
  }
  // The registration below serves the UI while it waits, so drops and edits have to be kept out
  // once more.
  Busy = true;
  try {
    // From here FileUrl is the address on the server: the media folder without its first
    // character, the folder of the id, the id itself and the extension of the file that was sent.
    song.FileUrl = std::string(kUploadMediaFolder).substr(1) + UploadDirOf(song.Id) + song.Id + extension;
    AddOrReplaceRow(song);
    // The row stays even when the service does not take it: the file is on
    // the media server and counts against the space.
    if (!RegisterSongOnServer(song)) Notice(kUploadErrorText);
    // After the new row is in the grid, since the used space is counted from the rows.
    ShowSpaceInfo();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload completion: %s\n", error.what());
    Notice(kUploadErrorText);
  }
  Busy = false;
}

// Can be called at any time, also twice: an empty path means there is no folder. Errors in
// deleting are ignored, and the path is forgotten even then.
void TUploadMusicFileForm::RemoveWorkFolder() {
  if (WorkFolder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(WorkFolder_, ignored);
  WorkFolder_.clear();
}

// Requests.

namespace {

// A request of the page on the UI thread: busy cursor, the request on a
// worker while the UI thread is served.
bool StatusOk(const std::function<std::string()>& request) {
  // Override cursors form a stack in Qt, so this one needs exactly one restore, on the normal path
  // and on the one that throws.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::string status;
  try {
    status = CallWithMessages<std::string>(request);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  // A status other than "000" counts as a refusal by the service.
  return status == "000";
}

}  // namespace

bool TUploadMusicFileForm::RegisterSongOnServer(const TSongInfo& song) {
  TCustomCommAgent* agent = &Agent();
  // The song is captured by value, because the request runs on a worker while the UI may change
  // the rows.
  return StatusOk([agent, song] { return agent->AddUploadedSong(song); });
}

bool TUploadMusicFileForm::UpdateSongOnServer(const TSongInfo& song) {
  TCustomCommAgent* agent = &Agent();
  return StatusOk([agent, song] { return agent->UpdateUploadedSong(song); });
}

bool TUploadMusicFileForm::DeleteSongOnServer(const std::string& songId) {
  TCustomCommAgent* agent = &Agent();
  return StatusOk([agent, songId] { return agent->DeleteUploadedSong(songId); });
}

std::string TUploadMusicFileForm::FindProgramUsingSong(const std::string& songId) {
  std::vector<TUploadProgramRef> programs;
  {
    // The fields needed are copied under the lock, and the lock is released before the requests
    // below. Held during them, it would block other threads that use the stores for as long as the
    // network takes.
    std::lock_guard<std::recursive_mutex> lock(ProgramStoresLock);
    if (const auto store = SessionOwnPrograms(Services_.Session)) {
      for (TCommonInfoNode* node = store->GetFirstChild(store->GetProgramInfoList(UserId())); node;
           node = node->GetNextSibling()) {
        TUploadProgramRef program;
        program.Id = node->GetId();
        program.Name = node->GetAttr("Name");
        program.NewName = node->GetAttr("NewName");
        program.Enable = node->GetAttr("Enable");
        // A missing or non-numeric flag gives 0.
        program.Flag = std::atoi(node->GetAttr("Flag").c_str());
        programs.push_back(std::move(program));
      }
    }
  }
  TCustomCommAgent* agent = &Agent();
  // The song lists are not in the copied fields, so the search gets a function that asks for one
  // by program id. An empty result means that no program uses the song, which DeleteRow relies on.
  return yoxa::FindProgramUsingSong(programs, songId, [agent](const std::string& programId) {
    return CallWithMessages<std::string>([agent, programId] { return agent->GetCachedProgramSongList(programId); });
  });
}

bool TUploadMusicFileForm::DeleteFtpFile(const std::string& songId, const std::string& address) {
  const TMediaUploadSettings media = MediaSettings();
  // Built from the id and the extension in the same way as in DoUpload, so both name the same
  // file; of the stored address only the extension is used.
  const std::string path = UploadServerPath(songId, UploadExtension(address));
  // Off the UI thread, which keeps serving its messages.
  return CallWithMessages<TMediaUploadResult>([media, path] { return DeleteFromMediaServer(media, path); }) ==
         TMediaUploadResult::Done;
}

// Row actions.

void TUploadMusicFileForm::PlayRow(int row) {
  TVirtualNode* node = RowNode(row);
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  if (!song || IsFillerRow(*song) || !song->UploadFlag) return;
  // PlayFocusedSong gets the grid and no row, so the focus has to be on this one first.
  MySongLibGrid->SetFocusedNode(node);
  PlayFocusedSong(Services_.Player, MySongLibGrid, 2);
}

void TUploadMusicFileForm::EditRow(int row) {
  TVirtualNode* node = RowNode(row);
  TSongInfo* song = GetNodeData<TSongInfo>(node);
  if (!song || IsFillerRow(*song) || !song->UploadFlag || Busy) return;
  TUpLoadConfirmForm form(Services_.Session, this);
  form.setWindowTitle(Text(kUploadEditCaption));
  form.SetSong(*song);
  const bool ok = Settings_.EditDialog ? Settings_.EditDialog(form) : form.exec() == QDialog::Accepted;
  if (!ok) return;
  // The node may have gone while the dialog was open (a logout).
  song = GetNodeData<TSongInfo>(RowNode(row));
  if (!song || song != GetNodeData<TSongInfo>(node)) return;
  form.TakeInto(*song);
  Busy = true;
  const bool updated = UpdateSongOnServer(*song);
  Busy = false;
  if (!updated) Notice(kUpdateFailedText);
  MySongLibGrid->InvalidateNode(node);
}

void TUploadMusicFileForm::DeleteRow(int row) {
  TVirtualNode* node = RowNode(row);
  const TSongInfo* found = GetNodeData<TSongInfo>(node);
  if (!found || IsFillerRow(*found) || Busy) return;
  // A copy, because the waits below serve the UI and the row may be gone when they end.
  const TSongInfo song = *found;
  Busy = true;
  // Asked before the question to the user: a song that a program still uses is not offered for
  // deletion.
  const std::string program = FindProgramUsingSong(song.Id);
  Busy = false;
  if (!program.empty()) {
    // The program's name is GBK already, so only the literals around it are converted.
    const std::string text =
        Utf8ToGbk("您的节目 ") + program + Utf8ToGbk(" 已经使用此上传歌曲，请先在节目中删除此歌曲");
    NoticeText(text);
    return;
  }
  if (!Ask(kDeleteQuestion)) return;
  Busy = true;
  try {
    // The file goes first and the service's record after it. If the file cannot be deleted, record
    // and row both stay, and the deletion can be tried again.
    if (!DeleteFtpFile(song.Id, song.FileUrl)) {
      Notice(kDeleteFailedText);
    } else if (DeleteSongOnServer(song.Id)) {
      // Found again: the rows may have changed during the waits.
      for (const auto& child : MySongLibGrid->Model()->Root()->Children) {
        const TSongInfo* row = GetNodeData<TSongInfo>(child.get());
        if (row && row->Id == song.Id) {
          MySongLibGrid->DeleteNode(child.get());
          // Needed for more than speed: DeleteNode changes the list this loop walks over.
          break;
        }
      }
      ShowSpaceInfo();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upload delete: %s\n", error.what());
    Notice(kDeleteErrorText);
  }
  Busy = false;
  // The list is one row shorter now. It is padded before the deselecting, so that the selection is
  // checked against the final rows.
  PadUploadRows();
  DeselectFillerRows();
}

void TUploadMusicFileForm::DeselectFillerRows() {
  // The grid moves its selection to the row that takes a removed row's place,
  // which may be a filler: an empty row must not stay highlighted.
  for (TVirtualNode* node : MySongLibGrid->SelectedNodes()) {
    const TSongInfo* row = GetNodeData<TSongInfo>(node);
    if (row == nullptr || IsFillerRow(*row)) MySongLibGrid->SetSelected(node, false);
  }
  const TSongInfo* current = GetNodeData<TSongInfo>(MySongLibGrid->FocusedNode());
  if (MySongLibGrid->FocusedNode() != nullptr && (current == nullptr || IsFillerRow(*current))) {
    // NoUpdate takes away the current row but leaves the selection as the loop above has set it.
    MySongLibGrid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

// Widget events.

void TUploadMusicFileForm::ShowFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  // setRootPath makes the model read and watch the folder and returns its index; the view needs
  // that index as its root to show the folder's files and not the top of the file system.
  FileListView->setRootIndex(FileModel_->setRootPath(folder));
  const QModelIndex index = DirModel_->IndexOfFolder(folder.toStdString());
  if (index.isValid()) {
    DirTreeView->blockSignals(true);
    DirTreeView->setCurrentIndex(index);
    DirTreeView->scrollTo(index);
    DirTreeView->blockSignals(false);
  }
  if (LeftPanelLayout_) LeftPanelLayout_();
}

void TUploadMusicFileForm::GridMouseUp(const QPoint& position) {
  TVirtualNode* node = MySongLibGrid->GetNodeAt(position);
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  if (!song || IsFillerRow(*song)) return;
  const int column = MySongLibGrid->header()->logicalIndexAt(position.x());
  const int row = node->Index();
  // With the starting widths and no scrolling the play column begins at x = 365 and is 76 wide, so
  // clicks from 367 to 438 count for it.
  const QRect cell = MySongLibGrid->visualRect(MySongLibGrid->Model()->IndexOf(node, column));
  // The hit area of an action: the cell less two pixels, rows 2 to 17.
  const QRect hit(cell.left() + 2, cell.top() + 2, cell.width() - 4, 16);
  if (!hit.contains(position)) return;
  if (column == 5) PlayRow(row);
  if (column == 6) EditRow(row);
  if (column == 7) DeleteRow(row);
}

void TUploadMusicFileForm::GridMouseMove(const QPoint& position) {
  TVirtualNode* node = MySongLibGrid->GetNodeAt(position);
  const TSongInfo* song = GetNodeData<TSongInfo>(node);
  const int column = MySongLibGrid->header()->logicalIndexAt(position.x());
  bool hand = false;
  if (song && !IsFillerRow(*song) && column >= 5) {
    const QRect cell = MySongLibGrid->visualRect(MySongLibGrid->Model()->IndexOf(node, column));
    // The same rectangle as in GridMouseUp; the two have to change together, or the hand would
    // show where a click does nothing.
    hand = QRect(cell.left() + 2, cell.top() + 2, cell.width() - 4, 16).contains(position);
  }
  MySongLibGrid->viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Serves the left panel and the grid's viewport. Drag and drop events end here with true; resizes
// and mouse events go on to the base class, so the tree still handles its own selection.
bool TUploadMusicFileForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LeftMainPanel && event->type() == QEvent::Resize) {
    if (LeftPanelLayout_) LeftPanelLayout_();
  }
  if (watched == MySongLibGrid->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Qt derives its drag enter and drag move events from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        // Only the page's own file list drops songs here.
        if (drag->source() == FileListView && !Busy && !Transfer_) {
          drag->acceptProposedAction();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() != FileListView) return true;
        drop->acceptProposedAction();
        // The path is taken now, as the current index could change before the postponed call runs.
        // The page is the context of that call, so it is dropped if the page goes first.
        const QString file = FileModel_->filePath(FileListView->currentIndex());
        // After the drop has ended: the upload shows modal windows.
        QTimer::singleShot(0, this, [this, file] {
          GuardEvent([this, file] {
            if (!file.isEmpty()) UploadFile(file.toStdString());
          });
        });
        return true;
      }
      case QEvent::MouseButtonRelease: {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        GuardEvent([this, position] { GridMouseUp(position); });
        break;
      }
      case QEvent::MouseMove: {
        const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
        GuardEvent([this, position] { GridMouseMove(position); });
        break;
      }
      default:
        break;
    }
  }
  return TBasicForm::eventFilter(watched, event);
}

void TUploadMusicFileForm::resizeEvent(QResizeEvent* event) {
  TBasicForm::resizeEvent(event);
  GuardEvent([this] {
    const int width = MainPanel->width();
    const int height = MainPanel->height();
    // Lower limits keep the widgets usable in a very small panel. At 600 by 400 the grid is 564
    // wide and 342 high from (10, 48), and the bar takes x 574 to 589: the 36 pixels are two
    // margins of 10 and the bar's 16.
    InfoLabel->setGeometry(10, 26, std::max(width - 20, 100), 18);
    MySongLibGrid->setGeometry(10, 48, std::max(width - 36, 100), std::max(height - 58, 60));
    MySongLibGridVScrollBar->setGeometry(MySongLibGrid->geometry().right() + 1, 48, 16, MySongLibGrid->height());
    if (WaitPanel->isVisible()) WaitPanel->setGeometry(MySongLibGrid->geometry());
  });
}

void RegisterUploadMusicFilePage() {
  // The page is built when the factory is called, not here, and its settings argument is left at
  // the default.
  RegisterPageClass(kUploadMusicFileSlot, [](IPageHost& host, const TPageServices& services, QWidget* parent) {
    return new TUploadMusicFileForm(host, services, parent);
  });
}

}  // namespace yoxa
