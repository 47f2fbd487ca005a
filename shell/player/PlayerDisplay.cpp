#include "shell/player/PlayerDisplay.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "audio/output/VolumeChangeUnit.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/SharedUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/WebUtil.h"
#include "shell/player/AdviceUnit.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "shell/player/UpOrderSongUnit.h"

namespace yoxa {

TDisplayModeLayout DisplayModeLayout(uint8_t mode) {
  switch (mode) {
    case kDisplayProgram:
      return {QSize(530, 460), 90, true, false, true, true, false};
    case kDisplaySong:
      return {QSize(530, 460), 90, true, false, false, true, false};
    default:
      return {QSize(582, 31), 10, false, true, false, false, true};
  }
}

QRect KeepBottomInWorkArea(const QRect& frame, const QRect& workArea) {
  QRect moved = frame;
  if (!workArea.isEmpty() && moved.bottom() > workArea.bottom()) moved.moveBottom(workArea.bottom());
  return moved;
}

QRect FrameForNewMode(const QRect& frame, const QSize& newFrameSize, const QRect& workArea) {
  QRect moved(QPoint(), newFrameSize);
  moved.moveBottomRight(frame.bottomRight());
  if (workArea.isEmpty()) return moved;
  if (moved.right() > workArea.right()) moved.moveRight(workArea.right());
  if (moved.bottom() > workArea.bottom()) moved.moveBottom(workArea.bottom());
  if (moved.left() < workArea.left()) moved.moveLeft(workArea.left());
  if (moved.top() < workArea.top()) moved.moveTop(workArea.top());
  return moved;
}

QPoint DefaultPlayerPosition(const QRect& workArea, const QSize& frameSize) {
  return QPoint(std::max(workArea.left(), workArea.right() + 1 - frameSize.width()),
                std::max(workArea.top(), workArea.bottom() + 1 - frameSize.height()));
}

std::string ProgramEntryText(const TProgramInfo& program, bool playingThis) {
  return Utf8ToGbk(playingThis ? " 停止   " : " 播放   ") + TruncateText(program.Name, 16, true);
}

std::string DetailPageAddress(uint8_t page, const std::string& id, const std::string& profileHost) {
  const char* path = page == kSongDetailPage      ? "song_detail.php?SongId="
                     : page == kProgramDetailPage ? "program_detail.php?ProgramId="
                                                  : "dj_detail.php?UserId=";
  // The id is one query value: a "&" or "#" in it must not start another
  // field or a fragment.
  return "http://" + profileHost + path + URLEncode(GbkToUtf8(id));
}

std::string ProgramCommentAddress(const std::string& baseUrl, const TProgramInfo& program,
                                  const std::string& nickName) {
  auto encoded = [](const std::string& gbk) { return URLEncode(GbkToUtf8(gbk)); };
  return baseUrl + "/q7v/filefolder/comment/postcomment.php?program_id=" + encoded(program.Id) +
         "&program_name=" + encoded(program.Name) + "&program_starter=" + encoded(program.DJName) +
         "&av_rate=" + encoded(program.AvRate) + "&username=" + encoded(nickName);
}

std::vector<TNowPlayingItem> NowPlayingItems(uint8_t stateMirror, const std::optional<TSongInfo>& current,
                                             const std::optional<TSongInfo>& next, const TProgramInfo& program,
                                             const std::string& profileHost) {
  std::vector<TNowPlayingItem> items;
  auto text = [](const char* utf8) { return Utf8ToGbk(utf8); };
  if (stateMirror == 0 && current) {
    items.push_back(
        {text("当前歌曲：") + current->Name, 1, DetailPageAddress(kSongDetailPage, current->Id, profileHost)});
    items.push_back({text("歌手：") + current->Singer, 2, current->Singer});
    items.push_back({text("专辑：") + current->Album, 0, ""});
    if (next) {
      items.push_back(
          {text("下一首歌曲：") + next->Name, 1, DetailPageAddress(kSongDetailPage, next->Id, profileHost)});
      items.push_back({text("歌手：") + next->Singer, 2, next->Singer});
      items.push_back({text("专辑：") + next->Album, 0, ""});
      if (!program.Id.empty()) {
        items.push_back(
            {text("节目：") + program.Name, 3, DetailPageAddress(kProgramDetailPage, program.Id, profileHost)});
        items.push_back(
            {text("节目DJ：") + program.DJName, 4, DetailPageAddress(kDJDetailPage, program.DJId, profileHost)});
      }
    }
  } else if (stateMirror == 1 && current) {
    items.push_back(
        {current->Name + text("  正在缓冲..."), 1, DetailPageAddress(kSongDetailPage, current->Id, profileHost)});
    items.push_back({text(" 歌手：") + current->Singer, 2, current->Singer});
    items.push_back({text(" 专辑：") + current->Album, 0, ""});
  } else {
    items.push_back({text("当前没有播放歌曲..."), 0, ""});
  }
  return items;
}

std::string PlayListLengthText(int32_t totalSeconds) {
  return std::to_string(totalSeconds / 60) + Utf8ToGbk("分") + std::to_string(totalSeconds % 60) + Utf8ToGbk("秒");
}

// ---- The program list box ----

TProgramListBox::TProgramListBox(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
}

void TProgramListBox::paintEvent(QPaintEvent*) {
  GuardEvent([&] {
    QPainter painter(this);
    painter.setFont(SkinFont(12));
    const int count = Count ? Count() : 0;
    for (int i = 0; i < count; ++i) {
      const QRect entry(0, i * kItemHeight, width(), kItemHeight);
      if (IsCurrent && IsCurrent(i)) painter.fillRect(entry, QColor(220, 236, 220));
      painter.setPen(Qt::black);
      painter.drawText(entry.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       GbkToQString(EntryText ? EntryText(i) : std::string()));
    }
  });
}

void TProgramListBox::mouseMoveEvent(QMouseEvent* event) {
  const int x = static_cast<int>(event->position().x());
  const int index = static_cast<int>(event->position().y()) / kItemHeight;
  const bool onEntry = Count && index < Count();
  setCursor(onEntry && (x < 30 || (x > 35 && x < width())) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TProgramListBox::mouseReleaseEvent(QMouseEvent* event) {
  GuardEvent([&] {
    const int index = static_cast<int>(event->position().y()) / kItemHeight;
    if (event->button() == Qt::LeftButton && Count && index < Count() && OnEntryClick) {
      OnEntryClick(index, static_cast<int>(event->position().x()));
    }
  });
}

// ---- The window's controls ----

namespace {

QLabel* NewLabel(QWidget* parent, const char* text = "") {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setFont(SkinFont(12));
  return label;
}

// Buttons as small as their caption: the window's modes have fixed sizes
// (530 wide, the mini player 582 x 31) that every row must fit.
TspSkinButton* NewButton(QWidget* parent, const TSkinData& skin, const char* element, const char* caption,
                         const char* hint, std::function<void()> action, int height = 22) {
  auto* button = new TspSkinButton(parent, element, &skin);
  button->setText(QString::fromUtf8(caption));
  if (hint && *hint) button->setToolTip(QString::fromUtf8(hint));
  button->setFont(SkinFont(12));
  button->setFocusPolicy(Qt::TabFocus);
  // A one-character caption ("_") still gets a square button, not a sliver.
  button->setFixedSize(std::max(button->fontMetrics().horizontalAdvance(button->text()) + 12, height), height);
  QObject::connect(button, &QPushButton::clicked, button, [action] { GuardEvent(action); });
  return button;
}

// A panel's look: the skin's picture of that element stretched when the skin
// folder has one, else the plain colour.
void SetPanelLook(QWidget* panel, const char* element, const TSkinData& skin, const QColor& colour) {
  panel->setObjectName(QString::fromLatin1(element));
  panel->setAttribute(Qt::WA_StyledBackground);
  const std::string picture = skin.FindFile(element);
  // Style sheets take a file URL; the path is quoted so no character of it can end the rule.
  const QString look =
      picture.empty() ? QStringLiteral("background: %1;").arg(colour.name())
                      : QStringLiteral("border-image: url(\"%1\") 0 0 0 0 stretch stretch;")
                            .arg(QString::fromStdString(picture).replace(QLatin1Char('"'), QStringLiteral("\\\"")));
  panel->setStyleSheet(QStringLiteral("QWidget#%1 { %2 }").arg(panel->objectName(), look));
}

// Pixels between the items of the now-playing lines.
constexpr int32_t kNowPlayingItemSpace = 20;

QPixmap Stretched(const TPictureRef& picture, QSize size) {
  if (!picture || picture->Empty()) return {};
  return QPixmap::fromImage(picture->Image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void FillScrollLabel(TScrollLabel& label, const std::vector<TNowPlayingItem>& items) {
  TItemDataList list(&label);
  for (const TNowPlayingItem& item : items) {
    auto record = std::make_unique<TScrollLabelItemData>();
    record->Text = item.Text;
    record->Flag = item.Kind != 0 ? 1 : 0;
    record->Data = {TParamValue(static_cast<int32_t>(item.Kind)), TParamValue(item.Argument)};
    list.AddObject(item.Text, std::move(record));
  }
  label.SetItems(list);
}

// A panel that starts the window's move when dragged by its body.
class TDragPanel final : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnDoubleClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    if (OnDoubleClick) GuardEvent(OnDoubleClick);
  }
};

// The volume bars go where the track is clicked and move a twentieth of the
// range a wheel notch: with the toolkit's own steps (1 and 10 of 65535) a
// click on the track or the wheel changes nothing a user hears.
class TVolumeBarStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QSlider* NewVolumeBar(QWidget* parent, int width) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setToolTip(QString::fromUtf8("调整音量"));
  bar->setRange(0, kVolumeBarMaximum);
  // The wheel moves three single steps a notch, never more than a page.
  bar->setSingleStep(kVolumeBarMaximum / 60);
  bar->setPageStep(kVolumeBarMaximum / 10);
  bar->setFixedWidth(width);
  auto* style = new TVolumeBarStyle;
  style->setParent(bar);
  bar->setStyle(style);
  return bar;
}

}  // namespace

void TPlayer::BuildControls() {
  setFont(SkinFont(12));
  const TSkinData& skin = *PlayerSkin_;
  const TSkinData& miniSkin = *MiniPlayerSkin_;
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Program panel.
  ProgramPanel_ = new QWidget(this);
  ProgramPanel_->setFixedWidth(150);
  SetPanelLook(ProgramPanel_, "PlayerProgramPanel", skin, QColor(232, 240, 232));
  auto* programLayout = new QVBoxLayout(ProgramPanel_);
  programLayout->setContentsMargins(6, 6, 6, 6);
  programLayout->setSpacing(3);
  ProgramImage_ = NewLabel(ProgramPanel_);
  ProgramImage_->setFixedSize(88, 88);
  ProgramImage_->setToolTip(QString::fromUtf8("查看节目详细信息"));
  ProgramImage_->setCursor(Qt::PointingHandCursor);
  ProgramImage_->setPixmap(Stretched(DefaultProgramBitmap, {88, 88}));
  ProgramImage_->installEventFilter(this);
  ProgramLabel_ = NewLabel(ProgramPanel_);
  ProgramLabel_->setToolTip(QString::fromUtf8("查看节目详细信息"));
  ProgramLabel_->setCursor(Qt::PointingHandCursor);
  ProgramLabel_->installEventFilter(this);
  DJNameLabel_ = NewLabel(ProgramPanel_);
  DJNameLabel_->setToolTip(QString::fromUtf8("查看DJ详细信息"));
  DJNameLabel_->setCursor(Qt::PointingHandCursor);
  DJNameLabel_->installEventFilter(this);
  PopularityLabel_ = NewLabel(ProgramPanel_);
  // The count alone would read as a stray number under the DJ's name.
  PopularityCaption_ = NewLabel(ProgramPanel_, "人气：");
  PopularityCaption_->hide();
  auto* popularityRow = new QHBoxLayout;
  popularityRow->setSpacing(0);
  popularityRow->addWidget(PopularityCaption_);
  popularityRow->addWidget(PopularityLabel_, 1);
  ProgramList_ = new TProgramListBox(ProgramPanel_);
  ProgramList_->Count = [this] { return static_cast<int>(Programs_.size()); };
  ProgramList_->EntryText = [this](int index) {
    const auto& program = Programs_[static_cast<size_t>(index)];
    return ProgramEntryText(*program, program->Id == CurrentProgram_.Id && PlayingOrBuffering());
  };
  ProgramList_->IsCurrent = [this](int index) {
    return !CurrentProgram_.Id.empty() && Programs_[static_cast<size_t>(index)]->Id == CurrentProgram_.Id;
  };
  ProgramList_->OnEntryClick = [this](int index, int x) { ClickProgramListEntry(index, x); };
  auto* programButtons = new QHBoxLayout;
  programButtons->setSpacing(4);
  programButtons->addWidget(
      NewButton(ProgramPanel_, skin, "PlayerButton", "收藏", "收藏节目", [this] { ClickFavoriteProgram(); }));
  programButtons->addWidget(
      NewButton(ProgramPanel_, skin, "PlayerButton", "评论", "节目评论", [this] { ClickProgramComments(); }));
  programButtons->addStretch();
  programLayout->addWidget(ProgramImage_, 0, Qt::AlignHCenter);
  programLayout->addWidget(ProgramLabel_);
  programLayout->addWidget(DJNameLabel_);
  programLayout->addLayout(popularityRow);
  programLayout->addLayout(programButtons);
  programLayout->addWidget(ProgramList_, 1);
  root->addWidget(ProgramPanel_);

  // Main panel.
  MainPanel_ = new QWidget(this);
  SetPanelLook(MainPanel_, "PlayerMainPanel", skin, QColor(225, 235, 225));
  auto* mainLayout = new QVBoxLayout(MainPanel_);
  mainLayout->setContentsMargins(6, 6, 6, 6);
  mainLayout->setSpacing(4);
  NowPlayingLabel_ = new TScrollLabel(MainPanel_);
  NowPlayingLabel_->setFixedHeight(18);
  NowPlayingLabel_->setMinimumWidth(0);
  NowPlayingLabel_->SetScrollStyle(TScrollStyle::ssHorizontal);
  // Items apart as on the main window's now-playing line, not run together.
  NowPlayingLabel_->SetRowSpace(kNowPlayingItemSpace);
  NowPlayingLabel_->OnItemClick = [this](TScrollLabel* label, int index) { ClickNowPlayingItem(label, index); };
  auto* songRow = new QHBoxLayout;
  SpecialImage_ = NewLabel(MainPanel_);
  SpecialImage_->setFixedSize(60, 60);
  SpecialImage_->setToolTip(QString::fromUtf8("查看歌曲详情"));
  SpecialImage_->setCursor(Qt::PointingHandCursor);
  SpecialImage_->setPixmap(Stretched(DefaultSongBitmap, {60, 60}));
  SpecialImage_->installEventFilter(this);
  auto* songLabels = new QVBoxLayout;
  songLabels->setSpacing(2);
  SongLabel_ = NewLabel(MainPanel_);
  SingerLabel_ = NewLabel(MainPanel_);
  AlbumLabel_ = NewLabel(MainPanel_);
  for (QLabel* label : {SongLabel_, SingerLabel_, AlbumLabel_}) {
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    songLabels->addWidget(label);
  }
  songRow->addWidget(SpecialImage_);
  songRow->addLayout(songLabels, 1);
  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(4);
  Progress_ = new QProgressBar(MainPanel_);
  Progress_->setRange(0, 100);
  Progress_->setTextVisible(false);
  Progress_->setFixedHeight(8);
  ProgressLabel_ = NewLabel(MainPanel_, "00:00/00:00");
  VolumeBar_ = NewVolumeBar(MainPanel_, 60);
  connect(VolumeBar_, &QSlider::valueChanged, this,
          [this](int value) { GuardEvent([&] { SetVolumeFromBar(value, false); }); });
  progressRow->addWidget(Progress_, 1);
  progressRow->addWidget(ProgressLabel_);
  progressRow->addWidget(VolumeBar_);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(3);
  PlayButton_ = NewButton(MainPanel_, skin, "PlayerButton", "播放", "播放当前歌曲", [this] { ClickPlay(); });
  StopButton_ = NewButton(MainPanel_, skin, "PlayerButton", "停止", "停止", [this] { ClickStop(); });
  buttonRow->addWidget(PlayButton_);
  buttonRow->addWidget(NewButton(MainPanel_, skin, "PlayerButton", "下一首", "播放下一首", [this] { ClickNext(); }));
  buttonRow->addWidget(StopButton_);
  buttonRow->addStretch();
  buttonRow->addWidget(
      NewButton(MainPanel_, skin, "PlayerButton", "收藏", "加入我的音乐收藏", [this] { ClickAddToLibrary(); }));
  buttonRow->addWidget(NewButton(MainPanel_, skin, "PlayerButton", "点歌", "点歌", [this] { ClickOrderSong(); }));
  buttonRow->addWidget(NewButton(MainPanel_, skin, "PlayerButton", "举报", "我要举报", [this] { ClickReport(); }));
  buttonRow->addWidget(
      NewButton(MainPanel_, skin, "PlayerButton", "黑名单", "加入黑名单", [this] { ClickAddToBlacklist(); }));
  auto* treeRow = new QHBoxLayout;
  treeRow->setSpacing(0);
  SongTree_ = new TPlayerSongTree(MainPanel_);
  SongTree_->setMinimumWidth(0);
  // The header is drawn with the skin's green line picture.
  SongTree_->Header()->SetPicture(skin.Picture("GreenLine.bmp"));
  SongTree_->IsCurrentPlayingRow = [this](int row) {
    return PlayingOrBuffering() && PlayThread_ && row == PlayThread_->SongList().CurrentIndex();
  };
  SongTree_->OnZoneClick = [this](int row, int zone) { GuardEvent([&] { ClickSongTreeRow(row, zone); }); };
  SongTree_->OnRowDoubleClick = [this](int row) { GuardEvent([&] { DoubleClickSongTreeRow(row); }); };
  SongScrollBar_ = new TspSkinScrollBar(Qt::Vertical, MainPanel_, "vscrollbar", &skin);
  LinkTreeScrollBar(SongTree_, SongScrollBar_);
  treeRow->addWidget(SongTree_, 1);
  treeRow->addWidget(SongScrollBar_);
  auto* hintRow = new QHBoxLayout;
  LengthLabel_ = NewLabel(MainPanel_);
  BackHintLabel_ = NewLabel(MainPanel_);
  BackHintLabel_->hide();
  ShowOnPlayCheckBox_ = new QCheckBox(QString::fromUtf8("播放时自动弹出"), MainPanel_);
  ShowOnPlayCheckBox_->setFont(SkinFont(12));
  connect(ShowOnPlayCheckBox_, &QCheckBox::clicked, this, [this](bool on) { GuardEvent([&] { SetPopOnPlay(on); }); });
  hintRow->addWidget(LengthLabel_);
  hintRow->addWidget(BackHintLabel_, 1);
  hintRow->addStretch();
  hintRow->addWidget(ShowOnPlayCheckBox_);
  auto* footRow = new QHBoxLayout;
  footRow->setSpacing(3);
  footRow->addStretch();
  footRow->addWidget(NewButton(MainPanel_, skin, "PlayerButton", "清空列表", "清空列表", [this] { ClearAll(); }));
  footRow->addWidget(NewButton(MainPanel_, skin, "PlayerButton", "更快听歌", "设置歌曲服务器", [this] {
    if (Settings_.Host) Settings_.Host->ShowOptionsDialog(1);
  }));
  // The skin's "SwitchButton": always there, a click gives the mini player.
  footRow->addWidget(
      NewButton(MainPanel_, skin, "SwitchButton", "迷你", "迷你模式", [this] { SetDisplayMode(kDisplayMini); }));
  mainLayout->addWidget(NowPlayingLabel_);
  mainLayout->addLayout(songRow);
  mainLayout->addLayout(progressRow);
  mainLayout->addLayout(buttonRow);
  mainLayout->addLayout(treeRow, 1);
  mainLayout->addLayout(hintRow);
  mainLayout->addLayout(footRow);
  root->addWidget(MainPanel_, 1);

  // Mini panel: the one-line player, dragged by its body.
  auto* mini = new TDragPanel(this);
  MiniPanel_ = mini;
  SetPanelLook(MiniPanel_, "MiniPlayerPanel", miniSkin, QColor(200, 220, 200));
  auto* miniLayout = new QHBoxLayout(MiniPanel_);
  miniLayout->setContentsMargins(4, 3, 4, 3);
  miniLayout->setSpacing(2);
  MinPlayButton_ = NewButton(
      MiniPanel_, miniSkin, "MiniButton", "播放", "播放", [this] { ClickPlay(); }, 24);
  MinStopButton_ = NewButton(
      MiniPanel_, miniSkin, "MiniButton", "停止", "停止", [this] { ClickStop(); }, 24);
  miniLayout->addWidget(MinPlayButton_);
  miniLayout->addWidget(NewButton(
      MiniPanel_, miniSkin, "MiniButton", "下一首", "下一首", [this] { ClickNext(); }, 24));
  miniLayout->addWidget(MinStopButton_);
  MiniLabel_ = new TScrollLabel(MiniPanel_);
  MiniLabel_->setMinimumWidth(0);
  MiniLabel_->SetScrollStyle(TScrollStyle::ssHorizontal);
  MiniLabel_->SetRowSpace(kNowPlayingItemSpace);
  MiniLabel_->OnItemClick = [this](TScrollLabel* label, int index) { ClickNowPlayingItem(label, index); };
  miniLayout->addWidget(MiniLabel_, 1);
  MiniProgress_ = new QProgressBar(MiniPanel_);
  MiniProgress_->setRange(0, 100);
  MiniProgress_->setTextVisible(false);
  MiniProgress_->setFixedSize(50, 6);
  MiniProgress_->installEventFilter(this);
  MiniProgressLabel_ = NewLabel(MiniPanel_, "00:00/00:00");
  miniLayout->addWidget(MiniProgress_);
  miniLayout->addWidget(MiniProgressLabel_);
  MiniVolumeBar_ = NewVolumeBar(MiniPanel_, 44);
  connect(MiniVolumeBar_, &QSlider::valueChanged, this,
          [this](int value) { GuardEvent([&] { SetVolumeFromBar(value, true); }); });
  miniLayout->addWidget(MiniVolumeBar_);
  miniLayout->addWidget(NewButton(
      MiniPanel_, miniSkin, "MiniButton", "展开", "展开",
      [this] { SetDisplayMode(CurrentProgram_.Id.empty() ? kDisplaySong : kDisplayProgram); }, 24));
  miniLayout->addWidget(NewButton(
      MiniPanel_, miniSkin, "MiniButton", "_", "最小化", [this] { showMinimized(); }, 24));
  mini->OnDoubleClick = [this] { SetDisplayMode(CurrentProgram_.Id.empty() ? kDisplaySong : kDisplayProgram); };
  root->addWidget(MiniPanel_, 1);

  const int volume = static_cast<int>(std::min<uint32_t>(InitMasterVolume(), kVolumeBarMaximum));
  SettingVolume_ = true;
  VolumeBar_->setValue(volume);
  MiniVolumeBar_->setValue(volume);
  SettingVolume_ = false;
  ApplySongLabels("", "", "");
  RefreshProgramList();
}

bool TPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == MiniProgress_) {
    // The mini player is dragged by its progress bar too; a double click on it
    // gives the full window back.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse && mouse->button() == Qt::LeftButton && windowHandle()) {
      windowHandle()->startSystemMove();
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      GuardEvent([&] { SetDisplayMode(CurrentProgram_.Id.empty() ? kDisplaySong : kDisplayProgram); });
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::MouseButtonRelease) {
    GuardEvent([&] {
      if (watched == ProgramImage_) {
        ClickProgramImage();
      } else if (watched == ProgramLabel_) {
        if (!CurrentProgram_.Id.empty()) {
          ShowDetailPage(DetailPageAddress(kProgramDetailPage, CurrentProgram_.Id, ProfileHost()), "节目详细信息", 0,
                         2);
        }
      } else if (watched == DJNameLabel_) {
        ClickDJName();
      } else if (watched == SpecialImage_) {
        TSongInfo song;
        GetCurrentSong(song);
        if (auto current = PlayThread_->CurrentSong()) {
          ShowDetailPage(DetailPageAddress(kSongDetailPage, current->Id, ProfileHost()), "歌曲详细信息", 0, 3);
        }
      }
    });
  }
  return QWidget::eventFilter(watched, event);
}

void TPlayer::SetDisplayMode(uint8_t mode) {
  if (mode == DisplayMode_ || AppClosing) return;
  const bool wasVisible = isVisible();
  const QRect oldFrame = frameGeometry();
  // The frame's border and title of the full modes, seen while one shows; the
  // mini player has none.
  if (wasVisible && DisplayMode_ != kDisplayMini) FrameMargins_ = oldFrame.size() - size();
  hide();
  ApplyDisplayMode(mode);
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen && wasVisible) {
    const QSize frameSize = size() + (mode == kDisplayMini ? QSize() : FrameMargins_);
    const QPoint target = FrameForNewMode(oldFrame, frameSize, screen->availableGeometry()).topLeft();
    move(target);
    show();
    // A new frame (or none) is known only once the window shows again.
    if (const QPoint off = frameGeometry().topLeft() - target; !off.isNull()) move(pos() - off);
    return;
  }
  if (screen) {
    // Not shown yet: the start places it where it was left.
    const QRect frame(pos(), size());
    const QRect kept = KeepBottomInWorkArea(frame, screen->availableGeometry());
    if (kept.topLeft() != frame.topLeft()) move(kept.topLeft());
  }
}

void TPlayer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (ShownOnce_) return;
  ShownOnce_ = true;
  // A window never placed (no position stored) would open under the main
  // window, which takes the top left of the screen.
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen && pos().isNull()) move(DefaultPlayerPosition(screen->availableGeometry(), frameGeometry().size()));
}

void TPlayer::StopStayingOnTop() {
  if (!(windowFlags() & Qt::WindowStaysOnTopHint)) return;
  const bool shown = isVisible();
  const QPoint at = pos();
  // A change of the window's flags hides it.
  setWindowFlag(Qt::WindowStaysOnTopHint, false);
  move(at);
  if (shown) show();
}

void TPlayer::ApplyDisplayMode(uint8_t mode) {
  DisplayMode_ = mode;
  const TDisplayModeLayout layout = DisplayModeLayout(mode);
  ProgramPanel_->setVisible(layout.ProgramPanel);
  MainPanel_->setVisible(layout.MainPanel);
  MiniPanel_->setVisible(layout.MiniPanel);
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint;
  if (layout.Sizeable) flags |= Qt::WindowMaximizeButtonHint;
  if (layout.StaysOnTop) flags |= Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint;
  setWindowFlags(flags);
  setMinimumSize(0, layout.MinimumHeight);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(layout.ClientSize);
  if (!layout.Sizeable) setFixedSize(layout.ClientSize);
}

void TPlayer::RefreshProgramList() {
  if (ProgramList_) {
    ProgramList_->setMinimumHeight(static_cast<int>(Programs_.size()) * TProgramListBox::kItemHeight);
    ProgramList_->update();
  }
}

void TPlayer::SetCurrentProgram(const TProgramInfo& program) {
  CurrentProgram_ = program;
  {
    std::lock_guard<std::mutex> guard(ProgramIdsLock_);
    ProgramIds_ = {program.StationId, program.Id, program.DJId};
  }
  ProgramImage_->setPixmap(Stretched(program.Picture ? TPictureRef(program.Picture) : DefaultProgramBitmap, {88, 88}));
  ProgramLabel_->setText(GbkToQString(TruncateText(program.Name, 14, true)));
  DJNameLabel_->setText(GbkToQString(TruncateText(program.DJName, 14, true)));
  PopularityLabel_->setText(GbkToQString(program.ListenCount));
  PopularityCaption_->setVisible(!program.ListenCount.empty());
  RefreshProgramList();
}

void TPlayer::ClearCurrentProgram() {
  CurrentProgram_ = TProgramInfo{};
  {
    std::lock_guard<std::mutex> guard(ProgramIdsLock_);
    ProgramIds_ = {};
  }
  ProgramImage_->setPixmap(Stretched(DefaultProgramBitmap, {88, 88}));
  ProgramLabel_->clear();
  DJNameLabel_->clear();
  PopularityLabel_->clear();
  PopularityCaption_->hide();
  RefreshProgramList();
}

void TPlayer::ApplySongLabels(const std::string& song, const std::string& singer, const std::string& album) {
  SongLabel_->setText(GbkToQString(song));
  SingerLabel_->setText(GbkToQString(singer));
  AlbumLabel_->setText(GbkToQString(album));
}

void TPlayer::ClearAll() {
  try {
    PlayThread_->QueueClose(true, -1);
    PlayThread_->SongList().Clear();
    Programs_.clear();
    ClearCurrentProgram();
    ApplySongLabels("", "", "");
  } catch (...) {
    // Clearing is best effort: what could not be cleared stays.
  }
}

void TPlayer::AddToBlacklist(const TSongInfo& song) {
  if (song.Id == "Jingle" || song.Id == "StationJingle") {
    ShowMessage("这是Jingle！");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(DataPath()) / std::string(kSongBlacklistFile);
  TCommonInfoNodeManager blacklist;
  std::error_code ignored;
  if (std::filesystem::exists(file, ignored) && !blacklist.LoadFromFile(file, true)) {
    // An unreadable blacklist is kept aside by the store on the next save.
  }
  TCommonInfoNode* node = nullptr;
  if (blacklist.FindById(song.Id, node)) {
    ShowMessage("该歌曲已经添加到黑名单！");
    return;
  }
  TCommonInfo info;
  info.ParentId = "0";
  info.Id = song.Id;
  info.Items = {
      {"SongName", song.Name}, {"Singer", song.Singer}, {"Special", song.Album}, {"Description", song.Description}};
  if (!blacklist.AddInfo(nullptr, info) || !blacklist.SaveToFile(file, true)) {
    ShowMessage("添加失败！");
    return;
  }
  try {
    Agent().SetSongBlacklisted(User().Id, song.Id, 0);
  } catch (...) {
    // Stored locally; the service hears of it with the next change.
  }
  ShowMessage("添加完成！");
}

void TPlayer::PlayListChanged(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
  if (AppClosing) return;
  TSongListManager& list = sender ? *sender : PlayThread_->SongList();
  if (kind == kSongListAdded) {
    std::vector<std::any> rows;
    list.ReadSongs([&](const TSongInfoList& songs) {
      for (size_t i = static_cast<size_t>(std::max(index, 0)); i < songs.size(); ++i) {
        if (songs[i]) rows.emplace_back(TSongInfo(*songs[i]));
      }
    });
    SongTree_->Model()->AddChildren(SongTree_->Model()->Root(), std::move(rows));
  } else if (kind == kSongListReset) {
    SongTree_->Clear();
    std::vector<std::any> rows;
    list.ReadSongs([&](const TSongInfoList& songs) {
      for (const auto& song : songs) {
        if (song) rows.emplace_back(TSongInfo(*song));
      }
    });
    SongTree_->Model()->AddChildren(SongTree_->Model()->Root(), std::move(rows));
  } else if (kind == kSongListRemoved) {
    if (index == 0) {
      PlayThread_->QueueClose(false, -1);
    } else if (index == 1) {
      PlayThread_->SetPreloadState(kPreloadNone);
    }
    const auto& rows = SongTree_->Model()->Root()->Children;
    for (const auto& row : rows) {
      if (const TSongInfo* song = GetNodeData<TSongInfo>(row.get()); song && song->Id == id) {
        SongTree_->DeleteNode(row.get());
        break;
      }
    }
  }
  ResetTreeScrollBar(SongTree_, SongScrollBar_);
  LengthLabel_->setText(GbkToQString(PlayListLengthText(PlayThread_->SongList().TotalSeconds())));
  SongTree_->viewport()->update();
}

void TPlayer::ScrollToCurrentSong() {
  if (!PlayingOrBuffering()) return;
  const int row = PlayThread_->SongList().CurrentIndex();
  if (row < 0 || row >= SongTree_->RootNodeCount()) return;
  TVirtualNode* node = SongTree_->Model()->Root()->Children[static_cast<size_t>(row)].get();
  const QRect rect = SongTree_->visualRect(SongTree_->Model()->IndexOf(node, 0));
  if (rect.top() < 0 || rect.bottom() > SongTree_->viewport()->height()) {
    SongTree_->SetOffsetY(row * SongTree_->DefaultNodeHeight());
  }
}

void TPlayer::UpdateNowPlayingLabels() {
  if (AppClosing) return;
  TSongListManager& list = PlayThread_->SongList();
  const std::optional<TSongInfo> current = PlayThread_->CurrentSong();
  const std::optional<TSongInfo> next = list.NextSong();
  const std::vector<TNowPlayingItem> items =
      NowPlayingItems(StateMirror_, current, next, CurrentProgram_, ProfileHost());
  const bool sequential = PlayingOrBuffering();
  for (TScrollLabel* label : {NowPlayingLabel_, MiniLabel_}) {
    label->SetSequential(sequential);
    FillScrollLabel(*label, items);
    label->SetActive(true);
  }
  if (Settings_.Host) Settings_.Host->SetMainNowPlayingItems(items);
}

// ---- Buttons ----

void TPlayer::ClickPlay() {
  if (PlayThread_->SongList().Count() == 0) ShowMessage("没有歌曲！");
  if (StateMirror_ == kPlayStateStopped) {
    PlayThread_->QueuePlay(kPreloadNone, -1);
  } else if (StateMirror_ == kPlayStateClosed) {
    PlayThread_->SetCurrent(0);
    PlayThread_->QueueOpenCurrent(0);
    PlayThread_->QueuePlay(kPreloadNone, -1);
  }
}

void TPlayer::ClickNext() { PlayThread_->SkipSong(); }

void TPlayer::ClickStop() { PlayThread_->QueueStop(); }

namespace {

bool IsJingle(const std::string& id) { return id == "Jingle" || id == "StationJingle"; }

}  // namespace

void TPlayer::ClickAddToLibrary() {
  const std::optional<TSongInfo> song = PlayThread_->CurrentSong();
  if (!song) {
    ShowMessage("当前没有播放歌曲！");
    return;
  }
  if (song->Id.size() == 14) {
    ShowMessage("该歌曲是用户上传歌曲，无法添加到音乐收藏！");
    return;
  }
  if (IsJingle(song->Id)) {
    ShowMessage("这是Jingle！");
    return;
  }
  const bool added = Settings_.AddToLibrary ? Settings_.AddToLibrary(song->Id) : AddSongToLibrary(song->Id);
  ShowMessage(added ? "添加完成！" : "该歌曲已经添加到音乐库！");
}

// The current song for the dedication and report buttons: none playing, a
// song without id and a jingle (with its own refusal) give nothing.
std::optional<TSongInfo> TPlayer::SongForDialogButton(const std::string& jingleRefusal) {
  std::optional<TSongInfo> song = PlayThread_->CurrentSong();
  if (!song) {
    ShowMessage("当前没有播放歌曲！");
    return std::nullopt;
  }
  if (song->Id.empty()) return std::nullopt;
  if (IsJingle(song->Id)) {
    ShowMessage(jingleRefusal);
    return std::nullopt;
  }
  return song;
}

QWidget* TPlayer::DialogParent() {
  return Settings_.Host && Settings_.Host->DialogOwner() ? Settings_.Host->DialogOwner() : this;
}

void TPlayer::ClickOrderSong() {
  const std::optional<TSongInfo> song = SongForDialogButton("不能点播Jingle！");
  if (!song) return;
  if (Settings_.ShowDedication) {
    Settings_.ShowDedication(*song);
  } else {
    ShowDedicationDialog(*song, DialogParent(), Settings_.Agent, &User());
  }
}

void TPlayer::ClickReport() {
  const std::optional<TSongInfo> song = SongForDialogButton("不能举报Jingle！");
  if (!song) return;
  if (Settings_.ShowReport) {
    Settings_.ShowReport(*song);
  } else {
    ShowReportDialog(*song, DialogParent(), Settings_.Agent, &User());
  }
}

void TPlayer::ClickAddToBlacklist() {
  const std::optional<TSongInfo> song = PlayThread_->CurrentSong();
  if (!song) {
    ShowMessage("当前没有播放歌曲！");
    return;
  }
  AddToBlacklist(*song);
}

void TPlayer::ClickFavoriteProgram() {
  if (CurrentProgram_.Id.empty()) {
    ShowMessage("当前没有播放节目！");
    return;
  }
  std::string message;
  if (Settings_.AddToFavorites) {
    Settings_.AddToFavorites(CurrentProgram_, message);
  } else {
    AddProgramToFavorites(CurrentProgram_, message);
  }
  if (!message.empty()) ShowMessage(GbkToUtf8(message));
}

void TPlayer::ClickProgramComments() {
  if (CurrentProgram_.Id.empty()) return;
  const std::string address = ProgramCommentAddress(BuiltinSettings().UpdateHostUrl, CurrentProgram_, User().NickName);
  if (Settings_.OpenInBrowser) {
    Settings_.OpenInBrowser(address);
  } else {
    OpenUrlInBrowser(address, 0);
  }
}

void TPlayer::ClickProgramImage() {
  if (CurrentProgram_.Id.empty() || !Settings_.Host) return;
  const int32_t result = Settings_.Host->ShowMiniWeb(
      DetailPageAddress(kProgramDetailPage, CurrentProgram_.Id, ProfileHost()), Utf8ToGbk("节目详细信息"), 3, 2);
  if (result == 1) ClickFavoriteProgram();
}

void TPlayer::ClickDJName() {
  if (CurrentProgram_.Id.empty() || !Settings_.Host) return;
  const std::string djId = CurrentProgram_.DJId;
  const int32_t result =
      Settings_.Host->ShowMiniWeb(DetailPageAddress(kDJDetailPage, djId, ProfileHost()), Utf8ToGbk("用户档案"), 1, 0);
  if (result == 1 && !AppClosing) Settings_.Host->AddBuddy(djId);
}

void TPlayer::ClickNowPlayingItem(TScrollLabel* label, int itemIndex) {
  GuardEvent([&] {
    if (!label || itemIndex < 0 || itemIndex >= label->Items().Count()) return;
    TScrollLabelItemData record;
    label->Items().GetItem(itemIndex, record);
    if (!record.HasData || record.Data.size() < 2) return;
    const auto* kind = std::get_if<int32_t>(&record.Data[0]);
    const auto* argument = std::get_if<std::string>(&record.Data[1]);
    if (!kind || !argument || !Settings_.Host) return;
    switch (*kind) {
      case 1:
        Settings_.Host->ShowMiniWeb(*argument, Utf8ToGbk("歌曲详细信息"), 0, 3);
        break;
      case 2:
        Settings_.Host->SearchMusicLibrary(1, *argument);
        break;
      case 3:
        // The popup's favourite button favours the program that plays.
        if (Settings_.Host->ShowMiniWeb(*argument, Utf8ToGbk("节目详细信息"), 3, 2) == 1) ClickFavoriteProgram();
        break;
      case 4: {
        const std::string djId = CurrentProgram_.DJId;
        if (Settings_.Host->ShowMiniWeb(*argument, Utf8ToGbk("DJ档案"), 1, 0) == 1 && !djId.empty()) {
          Settings_.Host->AddBuddy(djId);
        }
        break;
      }
      default:
        break;
    }
  });
}

void TPlayer::ClickSongTreeRow(int row, int zone) {
  const TSongInfo* rowSong = SongTree_->RowSong(row);
  if (!rowSong) return;
  const TSongInfo song = *rowSong;  // the row may go while the handler runs
  const bool currentRow = PlayingOrBuffering() && row == PlayThread_->SongList().CurrentIndex();
  switch (zone) {
    case kSongZonePlay:
      if (currentRow) {
        PlayThread_->QueueStop();
      } else {
        PlayThread_->QueueOpenSongById(song.Id);
        PlayThread_->QueuePlay(kPreloadNone, -1);
      }
      break;
    case kSongZoneDelete:
      PlayThread_->SongList().RemoveSong(song.Id);
      break;
    case kSongZoneAddToLibrary: {
      if (song.Id.size() == 14) {
        ShowMessage("该歌曲是用户上传歌曲，无法添加到音乐收藏！");
      } else if (IsJingle(song.Id)) {
        ShowMessage("这是Jingle！");
      } else {
        const bool added = Settings_.AddToLibrary ? Settings_.AddToLibrary(song.Id) : AddSongToLibrary(song.Id);
        ShowMessage(added ? "添加完成！" : "该歌曲已经添加到音乐库！");
      }
      break;
    }
    case kSongZoneRingTone: {
      SongTree_->SetFocusedNode(SongTree_->Model()->Root()->Children[static_cast<size_t>(row)].get());
      QMenu menu(this);
      const std::pair<const char*, int32_t> items[] = {
          {"IVR点歌(&I)", 1}, {"彩铃(&C)", 4}, {"铃声(&L)", 2}, {"和弦(&H)", 3}};
      for (const auto& [caption, type] : items) {
        const int32_t searchType = type;
        menu.addAction(QString::fromUtf8(caption), this,
                       [this, searchType] { GuardEvent([&] { OpenMobileMusicSearch(this, SongTree_, searchType); }); });
      }
      menu.exec(QCursor::pos());
      break;
    }
    case kSongZoneBlacklist:
      AddToBlacklist(song);
      if (!IsJingle(song.Id)) PlayThread_->SongList().RemoveSong(song.Id);
      break;
    case kSongZoneLyrics:
      SongTree_->SetFocusedNode(SongTree_->Model()->Root()->Children[static_cast<size_t>(row)].get());
      SongTree_->SetSelected(SongTree_->Model()->Root()->Children[static_cast<size_t>(row)].get(), true);
      OpenSongContentPage(SongTree_, Settings_.Agent, Settings_.OpenInSmallBrowser);
      break;
    default:
      break;
  }
}

void TPlayer::DoubleClickSongTreeRow(int row) {
  const TSongInfo* song = SongTree_->RowSong(row);
  if (!song) return;
  if (PlayingOrBuffering() && row == PlayThread_->SongList().CurrentIndex()) return;
  PlayThread_->QueueOpenSongById(song->Id);
  PlayThread_->QueuePlay(kPreloadNone, -1);
}

void TPlayer::ClickProgramListEntry(int index, int x) {
  if (index < 0 || index >= static_cast<int>(Programs_.size())) return;
  const TProgramInfo program = *Programs_[static_cast<size_t>(index)];
  if (x < 30) {
    if (program.Id == CurrentProgram_.Id && PlayingOrBuffering()) {
      PlayThread_->QueueStop();
    } else {
      PlayProgram(program.Id);
    }
  } else if (x > 35) {
    ShowDetailPage(DetailPageAddress(kProgramDetailPage, program.Id, ProfileHost()), "节目详细信息", 0, 2);
  }
}

void TPlayer::SetVolumeFromBar(int value, bool fromMiniBar) {
  if (SettingVolume_) return;
  SetMasterVolume(static_cast<uint32_t>(value));
  SettingVolume_ = true;
  (fromMiniBar ? VolumeBar_ : MiniVolumeBar_)->setValue(value);
  SettingVolume_ = false;
}

int TPlayer::VolumeBarValue(bool mini) const { return (mini ? MiniVolumeBar_ : VolumeBar_)->value(); }

void TPlayer::ShowMessage(const std::string& utf8Text) {
  if (AppClosing) return;
  const std::string text = Utf8ToGbk(utf8Text);
  if (Settings_.ShowMessage) {
    Settings_.ShowMessage(text);
  } else {
    ShowMessageBox(text, SystemNoticeCaption(), kMessageBoxInformation);
  }
}

void TPlayer::ShowDetailPage(const std::string& address, const char* caption, int32_t buttonKind, int32_t sizeKind) {
  if (Settings_.Host) Settings_.Host->ShowMiniWeb(address, Utf8ToGbk(caption), buttonKind, sizeKind);
}

std::string TPlayer::ProfileHost() const {
  return Settings_.ProfileWebHost != nullptr ? *Settings_.ProfileWebHost : std::string();
}

std::string TPlayer::DataPath() const {
  if (!Settings_.UserDataPath.empty()) return Settings_.UserDataPath;
  return Settings_.UserFolder != nullptr ? *Settings_.UserFolder : std::string();
}

const TUserInfo& TPlayer::User() const {
  static const TUserInfo guest = [] {
    TUserInfo user;
    user.IsGuest = true;
    return user;
  }();
  return Settings_.User != nullptr ? *Settings_.User : guest;
}

void TPlayer::ProgramPictureFetched(TProgramInfo& program) {
  if (AppClosing) return;
  for (const auto& entry : Programs_) {
    if (entry.get() == &program && entry->Id == CurrentProgram_.Id) {
      CurrentProgram_.Picture = ClonePicture(program.Picture);
      ProgramImage_->setPixmap(Stretched(program.Picture, {88, 88}));
    }
  }
  RefreshProgramList();
}

bool TPlayer::PopOnPlay() const { return ShowOnPlayCheckBox_ && ShowOnPlayCheckBox_->isChecked(); }

void TPlayer::SetPopOnPlay(bool value) {
  ShowOnPlayCheckBox_->setChecked(value);
  if (Settings_.CacheIni) Settings_.CacheIni->SetPopOnPlay(value);
}

bool TPlayer::FetchHintShown() const { return !BackHintLabel_->isHidden(); }
QString TPlayer::FetchHintText() const { return BackHintLabel_->text(); }
QString TPlayer::LengthText() const { return LengthLabel_->text(); }
QString TPlayer::ProgramLabelText() const { return ProgramLabel_->text(); }

}  // namespace yoxa
