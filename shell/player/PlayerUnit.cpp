#include "shell/player/PlayerUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/BuiltinSettings.h"
#include "service/jobs/DownPicTool.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/player/SongTree.h"

namespace yoxa {

TPlayer::TPlayer(TPlayerSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window),
      Settings_(std::move(settings)),
      MsnDisplayer_(Settings_.MessengerWindows, BuiltinSettings().MainWebPageUrl),
      Alive_(std::make_shared<std::atomic<bool>>(true)) {
  setWindowTitle(QString::fromUtf8("YoXa播放器"));
  PlayerSkin_ = std::make_unique<TSkinData>(Settings_.PlayerSkin ? *Settings_.PlayerSkin : TSkinData::FromEdition());
  MiniPlayerSkin_ =
      std::make_unique<TSkinData>(Settings_.MiniPlayerSkin ? *Settings_.MiniPlayerSkin : TSkinData::FromEdition());
  setAttribute(Qt::WA_QuitOnClose, false);

  TPlayMusicThreadSettings threadSettings = Settings_.Thread;
  threadSettings.Window = this;
  // The thread reports the listenings of the session the player plays for.
  if (threadSettings.Agent == nullptr) threadSettings.Agent = Settings_.Agent;
  PlayThread_ = std::make_unique<TPlayMusicThread>(true, threadSettings);
  PlayMusicThread = PlayThread_.get();
  auto alive = Alive_;
  // The list end comes on a player's thread; the next program is started on
  // the UI thread, where the program list and its labels live.
  PlayThread_->OnListEnd = [this, alive](TPlayMusicThread* sender, bool& handled) {
    if (!alive->load()) return;
    RunOnMainThread([&] {
      if (alive->load()) GuardEvent([&] { PlayNextProgram(sender, handled); });
    });
  };
  BuildControls();
  PlayThread_->SongList().SetOnChange(
      [this, alive](TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
        if (!alive->load()) return;
        GuardEvent([&] { PlayListChanged(sender, kind, index, id); });
      });
  PictureTool_ = new TDownProgramPicTool(true, Settings_.Agent, Settings_.Thread.PictureSettings);
  PictureTool_->OnPicture = [this, alive](TProgramInfo& program) {
    if (alive->load()) GuardEvent([&] { ProgramPictureFetched(program); });
  };
  SetPopOnPlay(Settings_.CacheIni ? Settings_.CacheIni->GetPopOnPlay() : true);
  JobThread_ = std::make_unique<TExecuteComFunction>(true);
  JobThread_->SetPollInterval(Settings_.JobPollIntervalMs);
  ApplyDisplayMode(kDisplaySong);
  UpdateNowPlayingLabels();
  PictureTool_->Start();
  PlayThread_->Start();
  JobThread_->Start();
  // Only a whole window takes messages and second copies' commands: a player
  // whose making failed above (its decoder library missing) leaves no handle
  // behind for the relay or a picker to reach.
  Handle_ = RegisterWindow(this, kPlayerWindowClass);
  PlayerWindowHandle = Handle_;
}

TPlayer::~TPlayer() {
  Alive_->store(false);
  ShowMessengerLine(false);
  if (TCacheInifile* cache = Settings_.CacheIni) {
    try {
      cache->SetPlayerPos(pos());
      cache->SetPlayerDispMode(DisplayMode_);
    } catch (...) {
      // The window still closes when its settings cannot be written.
    }
  }
  // Jobs first, so no job starts a program while the play-control thread ends.
  JobThread_.reset();
  PlayThread_->SongList().SetOnChange(nullptr);
  PlayThread_.reset();
  if (PlayMusicThread == nullptr || PlayMusicThread == PlayThread_.get()) PlayMusicThread = nullptr;
  delete PictureTool_;
  PictureTool_ = nullptr;
  Programs_.clear();
  if (PlayerWindowHandle.load() == Handle_) PlayerWindowHandle = 0;
  UnregisterWindow(Handle_);
}

std::intptr_t TPlayer::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (AppClosing) return 0;
  if (msg == UM_ACTIVATE) {
    BackHintLabel_->setText(QString::fromUtf8(wParam == 1 ? "正在获取节目信息..." : "正在获取歌曲信息..."));
    BackHintLabel_->show();
    return 0;
  }
  if (msg == UM_COMMFAILURE) {
    BackHintLabel_->hide();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

bool TPlayer::HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) {
  if (AppClosing) return false;
  bool taken = false;
  GuardEvent([&] {
    taken = code == CMD_PLAY_LIST_FILE || code == CMD_PLAY_PROGRAM || code == CMD_PLAY_SONGS || code == CMD_ADD_SONGS;
    if (taken) DoCopyDataCommand(code, bytes.substr(0, bytes.find('\0')));
  });
  return taken;
}

TPlayingProgram TPlayer::CurrentProgramIds() {
  std::lock_guard<std::mutex> guard(ProgramIdsLock_);
  return ProgramIds_;
}

void TPlayer::ShowProgress(int32_t percent, const std::string& progressText) {
  if (AppClosing) return;
  Progress_->setValue(percent);
  MiniProgress_->setValue(percent);
  ProgressLabel_->setText(GbkToQString(progressText));
  MiniProgressLabel_->setText(GbkToQString(progressText));
}

void TPlayer::ShowPlayState(const TPlayStateDisplay& display) {
  if (AppClosing) return;
  if (display.StateMirror) StateMirror_ = *display.StateMirror;
  if (display.PlayEnabled) {
    PlayButton_->setEnabled(*display.PlayEnabled);
    MinPlayButton_->setEnabled(*display.PlayEnabled);
  }
  if (display.StopEnabled) {
    StopButton_->setEnabled(*display.StopEnabled);
    MinStopButton_->setEnabled(*display.StopEnabled);
  }
  if (display.Labels) {
    ApplySongLabels(display.Labels->Song, display.Labels->Singer, display.Labels->Album);
    SongLabel_->setToolTip(GbkToQString(display.Labels->SongHint));
    SingerLabel_->setToolTip(GbkToQString(display.Labels->SingerHint));
    AlbumLabel_->setToolTip(GbkToQString(display.Labels->AlbumHint));
  }
  // After the labels: the line reads the song and the singer from their hints.
  if (display.NowPlaying) ShowMessengerLine(*display.NowPlaying);
  if (display.SongPicture) ShowSongPicture(*display.SongPicture);
  if (display.ScrollToCurrentRow) ScrollToCurrentSong();
  if (display.RebuildScrollLabels || display.MiniPanelItems || display.StateMirror) UpdateNowPlayingLabels();
  if (display.RepaintSongTree) RepaintSongTree();
  if (display.RepaintProgramList) RefreshProgramList();
  if (display.NothingPlayable || display.SongsNotFetched) TellNothingPlayable();
}

void TPlayer::ShowMessengerLine(bool playing) {
  MsnDisplayer_.ProgramName = CurrentProgram_.Name;
  MsnDisplayer_.SongTitle = QStringToGbk(SongLabel_->toolTip());
  MsnDisplayer_.Singer = QStringToGbk(SingerLabel_->toolTip());
  MsnDisplayer_.ShowNowPlaying(playing);
}

void TPlayer::ShowSongPicture(const TPicture& picture) {
  if (AppClosing || picture.Empty()) return;
  SpecialImage_->setPixmap(
      QPixmap::fromImage(picture.Image.scaled(SpecialImage_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TPlayer::RepaintSongTree() {
  if (AppClosing) return;
  SongTree_->viewport()->update();
}

void TPlayer::closeEvent(QCloseEvent* event) {
  // Closing the player hides it; the client ends it with the main window.
  if (AppClosing) {
    event->accept();
    return;
  }
  event->ignore();
  hide();
}

}  // namespace yoxa
