/*
 * Builds the player window's widget tree once, in the constructor: the caption on top, then the
 * program, main and mini panels side by side in one row. The actions are moved into Actions_
 * before the builders run, and the builders copy them into button connections and event filters,
 * so changing Actions_ afterwards would not alter a control already built. File-local helpers give
 * the panels their common buttons, labels and looks. Widgets and filters belong to their Qt
 * parents, which is why some are created without keeping a pointer.
 */
#include "shell/player/PlayerControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "shell/controls/EventGuard.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinWindow.h"
#include "shell/player/PlayerProgramPanel.h"
#include "shell/player/PlayerVolumeBars.h"
#include "shell/player/SongTree.h"

namespace yoxa {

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
  // The caption and font must be set before the width is measured below, because fontMetrics()
  // follows the current font. A caption 30 pixels wide gives a button of 42; one of 6 pixels gives
  // 18, which is raised to the default height of 22.
  button->setFont(SkinFont(12));
  // Tab can reach the button, but a mouse click does not take the keyboard focus away from another
  // control.
  button->setFocusPolicy(Qt::TabFocus);
  // A one-character caption ("_") still gets a square button, not a sliver.
  button->setFixedSize(std::max(button->fontMetrics().horizontalAdvance(button->text()) + 12, height), height);
  // The lambda holds its own copy of the action, and the button as context object ends the
  // connection when it is destroyed.
  QObject::connect(button, &QPushButton::clicked, button, [action] { GuardEvent(action); });
  return button;
}

// A panel's look: the skin's picture of that element stretched when the skin
// folder has one, else the plain colour.
void SetPanelLook(QWidget* panel, const char* element, const TSkinData& skin, const QColor& colour) {
  // The object name is also the selector of the style rule below. It limits the background to this
  // panel; a rule without it would cascade to the child widgets as well.
  panel->setObjectName(QString::fromLatin1(element));
  // A QWidget subclass, as the mini player's panel is, does not paint a style sheet background
  // without this attribute.
  panel->setAttribute(Qt::WA_StyledBackground);
  // An empty result selects the plain colour, written as a hex name: QColor(232, 240, 232) becomes
  // "#e8f0e8".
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

// A click on a picture or a label (its mouse release) runs its action.
class TReleaseAction final : public QObject {
 public:
  // The target is the parent, so the filter is deleted with it and callers need not keep the
  // pointer.
  TReleaseAction(QWidget* target, std::function<void()> action) : QObject(target), Action_(std::move(action)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease) GuardEvent(Action_);
    // The event is only observed; returning false lets the target handle the release as usual.
    return false;
  }

 private:
  std::function<void()> Action_;
};

void StartWindowMove(QWidget* widget) {
  // windowHandle() is null until the window has a native handle, and the drag is then ignored.
  // Otherwise the windowing system carries out the move, so no mouse-move handling is needed here.
  if (QWindow* handle = widget->window()->windowHandle()) handle->startSystemMove();
}

// A panel that starts the window's move when dragged by its body.
class TDragPanel final : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnDoubleClick;

 protected:
  // Children that ignore a mouse press, as a plain QLabel does, pass it up to this handler, so the
  // mini player can also be dragged by its time label.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) StartWindowMove(this);
  }
  // The base version is deliberately not called: QWidget's own double-click handler calls
  // mousePressEvent(), which would start a window move along with the action.
  void mouseDoubleClickEvent(QMouseEvent*) override {
    if (OnDoubleClick) GuardEvent(OnDoubleClick);
  }
};

// The mini player is dragged by its progress bar too; a double click on it
// gives the full window back.
class TDragByProgress final : public QObject {
 public:
  // The bar is both parent and drag source, so Bar_ stays valid for as long as the filter exists.
  TDragByProgress(QWidget* bar, std::function<void()> onDoubleClick)
      : QObject(bar), Bar_(bar), OnDoubleClick_(std::move(onDoubleClick)) {
    bar->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The filter sees every event of the bar, paint and resize included; the cast gives null for
    // those that are not mouse events, which the press test checks before reading the button.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse && mouse->button() == Qt::LeftButton) {
      StartWindowMove(Bar_);
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      GuardEvent(OnDoubleClick_);
      // Consuming the double click keeps it from reaching the panel behind the bar, whose own
      // double-click handler would run the same action a second time.
      return true;
    }
    return false;
  }

 private:
  QWidget* Bar_;
  std::function<void()> OnDoubleClick_;
};

QProgressBar* NewProgressBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  return bar;
}

TScrollLabel* NewNowPlayingLine(QWidget* parent) {
  auto* label = new TScrollLabel(parent);
  label->setMinimumWidth(0);
  label->SetScrollStyle(TScrollStyle::ssHorizontal);
  // Items apart as on the main window's now-playing line, not run together.
  label->SetRowSpace(kNowPlayingItemSpace);
  return label;
}

}  // namespace

TPlayerControls::TPlayerControls(QWidget& window, const TSkinData& skin, const TSkinData& miniSkin,
                                 TPlayerControlActions actions)
    : Actions_(std::move(actions)) {
  window.setFont(SkinFont(12));
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Caption = new TSkinCaption(window, true);
  column->addWidget(Caption);
  auto* root = new QHBoxLayout;
  root->setSpacing(0);
  // The program panel has a fixed width and no stretch; the other two have stretch 1, so whichever
  // of them is visible takes the remaining width.
  root->addWidget(BuildProgramPanel(window, skin));
  root->addWidget(BuildMainPanel(window, skin), 1);
  root->addWidget(BuildMiniPanel(window, miniSkin), 1);
  column->addLayout(root, 1);
  Grip = new TSizeGrip(window);
}

QWidget* TPlayerControls::BuildProgramPanel(QWidget& window, const TSkinData& skin) {
  ProgramPanel = new QWidget(&window);
  ProgramPanel->setFixedWidth(150);
  SetPanelLook(ProgramPanel, "PlayerProgramPanel", skin, QColor(232, 240, 232));
  auto* layout = new QVBoxLayout(ProgramPanel);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(3);
  // The lambda reads ProgramPanel through this, so the panel must be assigned before the first
  // label is made.
  auto clickable = [this](const char* hint, const std::function<void()>& action) {
    QLabel* label = NewLabel(ProgramPanel);
    label->setToolTip(QString::fromUtf8(hint));
    label->setCursor(Qt::PointingHandCursor);
    new TReleaseAction(label, action);
    return label;
  };
  ProgramImage = clickable("查看节目详细信息", Actions_.ProgramImage);
  ProgramImage->setFixedSize(88, 88);
  ProgramLabel = clickable("查看节目详细信息", Actions_.ProgramName);
  DJNameLabel = clickable("查看DJ详细信息", Actions_.DJName);
  PopularityLabel = NewLabel(ProgramPanel);
  // The count alone would read as a stray number under the DJ's name.
  PopularityCaption = NewLabel(ProgramPanel, "人气：");
  PopularityCaption->hide();
  auto* popularityRow = new QHBoxLayout;
  popularityRow->setSpacing(0);
  popularityRow->addWidget(PopularityCaption);
  popularityRow->addWidget(PopularityLabel, 1);
  ProgramList = new TProgramListBox(ProgramPanel);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  buttons->addWidget(NewButton(ProgramPanel, skin, "PlayerButton", "收藏", "收藏节目", Actions_.FavoriteProgram));
  buttons->addWidget(NewButton(ProgramPanel, skin, "PlayerButton", "评论", "节目评论", Actions_.ProgramComments));
  buttons->addStretch();
  // The column is 150 - 6 - 6 = 138 pixels wide, so centring the 88 pixel picture leaves 25 on
  // either side.
  layout->addWidget(ProgramImage, 0, Qt::AlignHCenter);
  layout->addWidget(ProgramLabel);
  layout->addWidget(DJNameLabel);
  layout->addLayout(popularityRow);
  layout->addLayout(buttons);
  layout->addWidget(ProgramList, 1);
  return ProgramPanel;
}

QWidget* TPlayerControls::BuildMainPanel(QWidget& window, const TSkinData& skin) {
  MainPanel = new QWidget(&window);
  SetPanelLook(MainPanel, "PlayerMainPanel", skin, QColor(225, 235, 225));
  auto* layout = new QVBoxLayout(MainPanel);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  auto button = [&](const char* caption, const char* hint, const std::function<void()>& action) {
    return NewButton(MainPanel, skin, "PlayerButton", caption, hint, action);
  };
  NowPlayingLabel = NewNowPlayingLine(MainPanel);
  NowPlayingLabel->setFixedHeight(18);
  auto* songRow = new QHBoxLayout;
  SpecialImage = NewLabel(MainPanel);
  SpecialImage->setFixedSize(60, 60);
  SpecialImage->setToolTip(QString::fromUtf8("查看歌曲详情"));
  SpecialImage->setCursor(Qt::PointingHandCursor);
  // The default picture may be absent or empty, and the label then stays blank. size() is already
  // 60 x 60 thanks to setFixedSize() above, and a picture that is not square is stretched to fit.
  if (DefaultSongBitmap && !DefaultSongBitmap->Empty()) {
    SpecialImage->setPixmap(QPixmap::fromImage(
        DefaultSongBitmap->Image.scaled(SpecialImage->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  new TReleaseAction(SpecialImage, Actions_.SongImage);
  auto* songLabels = new QVBoxLayout;
  songLabels->setSpacing(2);
  SongLabel = NewLabel(MainPanel);
  SingerLabel = NewLabel(MainPanel);
  AlbumLabel = NewLabel(MainPanel);
  // A QLabel normally asks for at least the width of its text. The Ignored policy takes that out
  // of the layout, so a long title is cut off instead of forcing the window wider; a minimum width
  // of 0 alone would not do it, as Qt treats 0 as unset.
  for (QLabel* label : {SongLabel, SingerLabel, AlbumLabel}) {
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    songLabels->addWidget(label);
  }
  songRow->addWidget(SpecialImage);
  songRow->addLayout(songLabels, 1);
  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(4);
  Progress = NewProgressBar(MainPanel);
  Progress->setFixedHeight(8);
  ProgressLabel = NewLabel(MainPanel, "00:00/00:00");
  VolumeBar = NewVolumeBar(MainPanel, 60);
  progressRow->addWidget(Progress, 1);
  progressRow->addWidget(ProgressLabel);
  progressRow->addWidget(VolumeBar);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(3);
  PlayButton = button("播放", "播放当前歌曲", Actions_.Play);
  StopButton = button("停止", "停止", Actions_.Stop);
  buttonRow->addWidget(PlayButton);
  buttonRow->addWidget(button("下一首", "播放下一首", Actions_.Next));
  buttonRow->addWidget(StopButton);
  buttonRow->addStretch();
  buttonRow->addWidget(button("收藏", "加入我的音乐收藏", Actions_.AddToLibrary));
  buttonRow->addWidget(button("点歌", "点歌", Actions_.OrderSong));
  buttonRow->addWidget(button("举报", "我要举报", Actions_.Report));
  buttonRow->addWidget(button("黑名单", "加入黑名单", Actions_.AddToBlacklist));
  auto* treeRow = new QHBoxLayout;
  treeRow->setSpacing(0);
  SongTree = new TPlayerSongTree(MainPanel);
  SongTree->setMinimumWidth(0);
  // The header is drawn with the skin's green line picture.
  SongTree->Header()->SetPicture(skin.Picture("GreenLine.bmp"));
  SongScrollBar = new TspSkinScrollBar(Qt::Vertical, MainPanel, "vscrollbar", &skin);
  // Both the tree and its bar must exist by now, since this call ties them together.
  LinkTreeScrollBar(SongTree, SongScrollBar);
  treeRow->addWidget(SongTree, 1);
  treeRow->addWidget(SongScrollBar);
  auto* hintRow = new QHBoxLayout;
  LengthLabel = NewLabel(MainPanel);
  BackHintLabel = NewLabel(MainPanel);
  BackHintLabel->hide();
  ShowOnPlayCheckBox = new QCheckBox(QString::fromUtf8("播放时自动弹出"), MainPanel);
  ShowOnPlayCheckBox->setFont(SkinFont(12));
  // clicked, unlike toggled, is not emitted by setChecked(), so setting the box from code does not
  // run the action; only the user's click does.
  QObject::connect(ShowOnPlayCheckBox, &QCheckBox::clicked, ShowOnPlayCheckBox,
                   [action = Actions_.PopOnPlay](bool on) { GuardEvent([&] { action(on); }); });
  hintRow->addWidget(LengthLabel);
  hintRow->addWidget(BackHintLabel, 1);
  hintRow->addStretch();
  hintRow->addWidget(ShowOnPlayCheckBox);
  auto* footRow = new QHBoxLayout;
  footRow->setSpacing(3);
  footRow->addStretch();
  footRow->addWidget(button("清空列表", "清空列表", Actions_.ClearList));
  footRow->addWidget(button("更快听歌", "设置歌曲服务器", Actions_.SongServerOptions));
  // The skin's "SwitchButton": always there, a click gives the mini player.
  footRow->addWidget(NewButton(MainPanel, skin, "SwitchButton", "迷你", "迷你模式", Actions_.ShowMini));
  // The row layouts have no owner until they are added here, and the order of these calls is their
  // order from top to bottom. Only the tree row has a stretch, so spare height goes to the song
  // list.
  layout->addWidget(NowPlayingLabel);
  layout->addLayout(songRow);
  layout->addLayout(progressRow);
  layout->addLayout(buttonRow);
  layout->addLayout(treeRow, 1);
  layout->addLayout(hintRow);
  layout->addLayout(footRow);
  return MainPanel;
}

// The one-line player, dragged by its body.
QWidget* TPlayerControls::BuildMiniPanel(QWidget& window, const TSkinData& skin) {
  auto* panel = new TDragPanel(&window);
  // The same action also serves the double click on the progress bar and the expand button, so all
  // three ways back behave alike.
  panel->OnDoubleClick = Actions_.ShowFull;
  MiniPanel = panel;
  SetPanelLook(MiniPanel, "MiniPlayerPanel", skin, QColor(200, 220, 200));
  auto* layout = new QHBoxLayout(MiniPanel);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setSpacing(2);
  // The mini player is 31 pixels high and its layout keeps margins of 3 above and below, which
  // leaves 25: a button height of 24 just fits.
  auto button = [&](const char* caption, const char* hint, const std::function<void()>& action) {
    return NewButton(MiniPanel, skin, "MiniButton", caption, hint, action, 24);
  };
  MinPlayButton = button("播放", "播放", Actions_.Play);
  MinStopButton = button("停止", "停止", Actions_.Stop);
  layout->addWidget(MinPlayButton);
  layout->addWidget(button("下一首", "下一首", Actions_.Next));
  layout->addWidget(MinStopButton);
  MiniLabel = NewNowPlayingLine(MiniPanel);
  layout->addWidget(MiniLabel, 1);
  MiniProgress = NewProgressBar(MiniPanel);
  MiniProgress->setFixedSize(50, 6);
  // Without this filter a double click on the bar would reach the action only by passing up to the
  // panel.
  new TDragByProgress(MiniProgress, Actions_.ShowFull);
  MiniProgressLabel = NewLabel(MiniPanel, "00:00/00:00");
  layout->addWidget(MiniProgress);
  layout->addWidget(MiniProgressLabel);
  MiniVolumeBar = NewVolumeBar(MiniPanel, 44);
  layout->addWidget(MiniVolumeBar);
  layout->addWidget(button("展开", "展开", Actions_.ShowFull));
  // "_" as the main window's caption draws it, not a font's character.
  TspSkinButton* minimize = button("", "最小化", Actions_.Minimize);
  minimize->setObjectName(QStringLiteral("MiniMinimizeButton"));
  // The button has no text, so assistive tools need this name. The empty caption also sets its
  // width: max(0 + 12, 24) gives a square of 24 for the glyph.
  minimize->setAccessibleName(QString::fromUtf8("最小化"));
  minimize->SetGlyph(TButtonGlyph::Minimize);
  layout->addWidget(minimize);
  return MiniPanel;
}

}  // namespace yoxa
