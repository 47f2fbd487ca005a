/*
 * Ties the player window together: it creates the controls, the helpers for each part of the
 * display, the play-control thread, the picture tool and the job thread, and passes clicks and
 * events between them. Clicks arrive through the actions given to the controls and go to a helper
 * or are queued on the play-control thread. State comes back through ShowPlayState, which updates
 * StateMirror_ and the widgets. Callbacks from the workers check the shared Alive_ flag first, as
 * they may come while the window is closing. Most display methods also do nothing once AppClosing
 * is set.
 */
#include "shell/player/PlayerUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>

#include "platform/Thread.h"
#include "service/jobs/DownPicTool.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinWindow.h"
#include "shell/player/NowPlayingLabels.h"
#include "shell/player/PlayListView.h"
#include "shell/player/PlayerProgramPanel.h"
#include "shell/player/PlayerSongActions.h"
#include "shell/player/PlayerVolumeBars.h"
#include "shell/player/SongTree.h"

namespace yoxa {

// Alive_ is a shared flag, and the worker callbacks hold their own copy of the pointer, so a late
// callback can still read it after the player is destroyed. The order in the body matters: the
// play-control thread object is made before the display that refers to it, the display before the
// callbacks that draw on it, and the threads start after all of these.
TPlayer::TPlayer(TPlayerSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window),
      Settings_(std::move(settings)),
      Context_(Settings_, *this),
      Alive_(std::make_shared<std::atomic<bool>>(true)) {
  setWindowTitle(QString::fromUtf8("YoXa播放器"));
  PlayerSkin_ = std::make_unique<TSkinData>(Settings_.PlayerSkin ? *Settings_.PlayerSkin : TSkinData::FromEdition());
  MiniPlayerSkin_ =
      std::make_unique<TSkinData>(Settings_.MiniPlayerSkin ? *Settings_.MiniPlayerSkin : TSkinData::FromEdition());
  // Closing this window does not count towards Qt's quitting when the last window closes.
  setAttribute(Qt::WA_QuitOnClose, false);

  TPlayMusicThreadSettings threadSettings = Settings_.Thread;
  // The settings are copied first, so the window and agent filled in here do not change Settings_.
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
      // Checked a second time because closing may begin while the call waits for the UI thread.
      // The lambda captures sender and handled by reference, so it relies on RunOnMainThread
      // returning only after it has run.
      if (alive->load()) GuardEvent([&] { PlayNextProgram(sender, handled); });
    });
  };
  BuildDisplay();
  // Set after BuildDisplay, since the handler passes each change to PlayList_, which is made
  // there.
  PlayThread_->SongList().SetOnChange(
      [this, alive](TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
        if (!alive->load()) return;
        GuardEvent([&] { PlayListChanged(sender, kind, index, id); });
      });
  PictureTool_ = new TDownProgramPicTool(true, Settings_.Agent, Settings_.Thread.PictureSettings);
  // Set before the tool starts, so no fetched picture can arrive without a handler.
  PictureTool_->OnPicture = [this, alive](TProgramInfo& program) {
    if (alive->load()) GuardEvent([&] { ProgramPictureFetched(program); });
  };
  // Without a settings file the player pops up on play. SetPopOnPlay also writes the value back
  // when there is a file.
  SetPopOnPlay(Settings_.CacheIni ? Settings_.CacheIni->GetPopOnPlay() : true);
  JobThread_ = std::make_unique<TExecuteComFunction>(true);
  JobThread_->SetPollInterval(Settings_.JobPollIntervalMs);
  // Apply sets the panels, flags and size and leaves the window where it is; SetDisplayMode would
  // also place it.
  ApplyDisplayMode(kDisplaySong);
  UpdateNowPlayingLabels();
  // The threads start only now, when the widgets and helpers their callbacks reach exist.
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
  // Cleared first, so callbacks that arrive during the teardown return without touching the
  // window.
  Alive_->store(false);
  // Takes the messenger line back while the labels helper that does it still exists.
  ShowMessengerLine(false);
  if (TCacheInifile* cache = Settings_.CacheIni) {
    try {
      // A place the window system does not tell leaves the one saved before.
      if (WindowPositionsKnown()) cache->SetPlayerPos(pos());
      cache->SetPlayerDispMode(DisplayMode());
    } catch (...) {
      // The window still closes when its settings cannot be written.
    }
  }
  // Jobs first, so no job starts a program while the play-control thread ends.
  JobThread_.reset();
  // The list belongs to the thread object, so the handler is removed before that object is
  // destroyed and its last changes do not reach the display.
  PlayThread_->SongList().SetOnChange(nullptr);
  PlayThread_.reset();
  if (PlayMusicThread == nullptr || PlayMusicThread == PlayThread_.get()) PlayMusicThread = nullptr;
  delete PictureTool_;
  PictureTool_ = nullptr;
  Programs_.clear();
  // The global handle is cleared only if it is still this window's, so that of another player
  // registered since then is kept.
  if (PlayerWindowHandle.load() == Handle_) PlayerWindowHandle = 0;
  UnregisterWindow(Handle_);
}

// Silences the worker callbacks and asks the play-control thread to end, without destroying
// anything; the destructor does the rest.
void TPlayer::BeginClosing() {
  Alive_->store(false);
  PlayThread_->BeginEnd();
}

std::intptr_t TPlayer::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (AppClosing) return 0;
  if (msg == UM_ACTIVATE) {
    // wParam 1 announces that program information is being fetched, any other value song
    // information. The hint stays until it is hidden, as UM_COMMFAILURE does.
    Controls_->BackHintLabel->setText(QString::fromUtf8(wParam == 1 ? "正在获取节目信息..." : "正在获取歌曲信息..."));
    Controls_->BackHintLabel->show();
    return 0;
  }
  if (msg == UM_COMMFAILURE) {
    Controls_->BackHintLabel->hide();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

bool TPlayer::HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) {
  if (AppClosing) return false;
  bool taken = false;
  GuardEvent([&] {
    // The answer depends on the code alone and is set before the command runs, so a known command
    // counts as taken whatever comes of it.
    taken = code == CMD_PLAY_LIST_FILE || code == CMD_PLAY_PROGRAM || code == CMD_PLAY_SONGS || code == CMD_ADD_SONGS;
    // The text ends at the first NUL. Without one, find gives npos and substr takes all the bytes.
    if (taken) DoCopyDataCommand(code, bytes.substr(0, bytes.find('\0')));
  });
  return taken;
}

TPlayingProgram TPlayer::CurrentProgramIds() {
  // The three ids are copied under the lock, so a caller on another thread cannot get the station
  // of one program with the DJ of the next.
  std::lock_guard<std::mutex> guard(ProgramIdsLock_);
  return ProgramIds_;
}

void TPlayer::ShowProgress(int32_t percent, const std::string& progressText) {
  if (AppClosing) return;
  NowPlaying_->ShowProgress(percent, progressText);
}

// Applies just the fields that are set; an unset one leaves its part of the display alone. An
// enabled field holding false is set, and disables the button. The full and mini buttons change
// together, so the two panels agree when the mode is switched.
void TPlayer::ShowPlayState(const TPlayStateDisplay& display) {
  if (AppClosing) return;
  // Stored first, because UpdateNowPlayingLabels further down builds its items from StateMirror_.
  if (display.StateMirror) StateMirror_ = *display.StateMirror;
  if (display.PlayEnabled) {
    Controls_->PlayButton->setEnabled(*display.PlayEnabled);
    Controls_->MinPlayButton->setEnabled(*display.PlayEnabled);
  }
  if (display.StopEnabled) {
    Controls_->StopButton->setEnabled(*display.StopEnabled);
    Controls_->MinStopButton->setEnabled(*display.StopEnabled);
  }
  if (display.Labels) NowPlaying_->ShowLabels(*display.Labels);
  // After the labels: the line reads the song and the singer from their hints.
  if (display.NowPlaying) ShowMessengerLine(*display.NowPlaying);
  if (display.SongPicture) ShowSongPicture(*display.SongPicture);
  if (display.ScrollToCurrentRow) ScrollToCurrentSong();
  // A new state rebuilds the items even if no rebuild was asked for, as their text depends on it.
  if (display.RebuildScrollLabels || display.MiniPanelItems || display.StateMirror) UpdateNowPlayingLabels();
  if (display.RepaintSongTree) RepaintSongTree();
  if (display.RepaintProgramList) RefreshProgramList();
  if (display.NothingPlayable || display.SongsNotFetched) TellNothingPlayable();
}

void TPlayer::ShowSongPicture(const TPicture& picture) {
  if (AppClosing) return;
  NowPlaying_->ShowSongPicture(picture);
}

void TPlayer::RepaintSongTree() {
  if (AppClosing) return;
  PlayList_->Repaint();
}

void TPlayer::closeEvent(QCloseEvent* event) {
  // Closing the player hides it; the client ends it with the main window.
  if (AppClosing) {
    event->accept();
    return;
  }
  // The event is refused, so Qt does not close the window itself, and hiding it keeps the play
  // list and playback going.
  event->ignore();
  hide();
}

void TPlayer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Called at each show; the helper acts on the first one only.
  Modes_->PlaceOnFirstShow();
}

// ---- The display ----

void TPlayer::BuildDisplay() {
  // The controls come first, since the helpers below keep references to them. SongActions_ must
  // exist before PlayList_, which is given a reference to it.
  Controls_ = std::make_unique<TPlayerControls>(*this, *PlayerSkin_, *MiniPlayerSkin_, ControlActions());
  const TPlayerControls& controls = *Controls_;
  Modes_ = std::make_unique<TPlayerDisplayModes>(*this, controls);
  VolumeBars_ = std::make_unique<TPlayerVolumeBars>(*controls.VolumeBar, *controls.MiniVolumeBar);
  // The favourite callback reaches ProgramPanel_, which is made last here; that works because it
  // is used on a click and not during construction.
  NowPlaying_ = std::make_unique<TNowPlayingLabels>(controls, *PlayThread_, CurrentProgram_, Context_,
                                                    [this] { ClickFavoriteProgram(); });
  SongActions_ = std::make_unique<TPlayerSongActions>(*PlayThread_, Context_);
  // Nothing plays for the tree once the window is going: it outlives the
  // play-control thread.
  PlayList_ = std::make_unique<TPlayListView>(*this, *controls.SongTree, *controls.SongScrollBar, *controls.LengthLabel,
                                              *PlayThread_, *SongActions_, Context_,
                                              [this] { return Alive_->load() && PlayingOrBuffering(); });
  TProgramPanelActions programActions;
  programActions.PlayProgram = [this](const std::string& programId) { PlayProgram(programId); };
  programActions.Stop = [this] { PlayThread_->QueueStop(); };
  programActions.PlayingOrBuffering = [this] { return PlayingOrBuffering(); };
  // The panel reads Programs_ and CurrentProgram_ in place, so code that changes them has to
  // refresh it, as SetCurrentProgram and ClearCurrentProgram do.
  ProgramPanel_ =
      std::make_unique<TPlayerProgramPanel>(controls, Programs_, CurrentProgram_, Context_, std::move(programActions));
}

TPlayerControlActions TPlayer::ControlActions() {
  // The actions capture this and look up the helpers when they run. They are built before the
  // helpers exist, so copying a helper's pointer here would store null.
  TPlayerControlActions actions;
  actions.Play = [this] { ClickPlay(); };
  actions.Next = [this] { ClickNext(); };
  actions.Stop = [this] { ClickStop(); };
  actions.AddToLibrary = [this] { ClickAddToLibrary(); };
  actions.OrderSong = [this] { ClickOrderSong(); };
  actions.Report = [this] { ClickReport(); };
  actions.AddToBlacklist = [this] { ClickAddToBlacklist(); };
  actions.FavoriteProgram = [this] { ClickFavoriteProgram(); };
  actions.ProgramComments = [this] { ClickProgramComments(); };
  actions.ProgramImage = [this] { ClickProgramImage(); };
  actions.ProgramName = [this] { ProgramPanel_->ClickName(); };
  actions.DJName = [this] { ClickDJName(); };
  actions.SongImage = [this] { NowPlaying_->ClickSongImage(); };
  actions.ClearList = [this] { ClearAll(); };
  actions.SongServerOptions = [this] {
    if (Settings_.Host) Settings_.Host->ShowOptionsDialog(1);
  };
  actions.ShowMini = [this] { SetDisplayMode(kDisplayMini); };
  actions.ShowFull = [this] { ShowFullMode(); };
  actions.Minimize = [this] { MinimizeWindow(*this); };
  actions.PopOnPlay = [this](bool on) { SetPopOnPlay(on); };
  return actions;
}

void TPlayer::SetDisplayMode(uint8_t mode) { Modes_->SetMode(mode); }

// The program panel is shown only while there is a current program; otherwise the song mode is
// used.
void TPlayer::ShowFullMode() { SetDisplayMode(CurrentProgram_.Id.empty() ? kDisplaySong : kDisplayProgram); }

void TPlayer::ApplyDisplayMode(uint8_t mode) { Modes_->Apply(mode); }

void TPlayer::StopStayingOnTop() { Modes_->StopStayingOnTop(); }

void TPlayer::PlaceAt(const QPoint& saved) { Modes_->PlaceAt(saved); }

void TPlayer::SetCurrentProgram(const TProgramInfo& program) {
  CurrentProgram_ = program;
  {
    // The lock covers only the ids that CurrentProgramIds hands out and is released before the
    // panel is redrawn, so a reader on another thread does not wait for the display.
    std::lock_guard<std::mutex> guard(ProgramIdsLock_);
    ProgramIds_ = {program.StationId, program.Id, program.DJId};
  }
  ProgramPanel_->ShowProgram(program);
}

void TPlayer::ClearCurrentProgram() {
  CurrentProgram_ = TProgramInfo{};
  {
    std::lock_guard<std::mutex> guard(ProgramIdsLock_);
    ProgramIds_ = {};
  }
  ProgramPanel_->ShowNoProgram();
}

void TPlayer::ProgramPictureFetched(TProgramInfo& program) {
  if (AppClosing) return;
  for (const auto& entry : Programs_) {
    // Compared by address as well as by id: the picture is shown only if the fetched object is
    // still in the list and is the current program. CurrentProgram_ is a separate copy, so it gets
    // a clone of the picture.
    if (entry.get() == &program && entry->Id == CurrentProgram_.Id) {
      CurrentProgram_.Picture = ClonePicture(program.Picture);
      ProgramPanel_->ShowProgramPicture(program.Picture);
    }
  }
  RefreshProgramList();
}

void TPlayer::RefreshProgramList() { ProgramPanel_->RefreshList(); }

void TPlayer::ApplySongLabels(const std::string& song, const std::string& singer, const std::string& album) {
  NowPlaying_->ShowSongLabels(song, singer, album);
}

void TPlayer::ClearAll() {
  try {
    // The close is queued before the list is emptied, and the program and song labels are cleared
    // last.
    PlayThread_->QueueClose(true, -1);
    PlayThread_->SongList().Clear();
    EmptyProgramList();
    ClearCurrentProgram();
    ApplySongLabels("", "", "");
  } catch (...) {
    // Clearing is best effort: what could not be cleared stays.
  }
}

void TPlayer::AddToBlacklist(const TSongInfo& song) { SongActions_->AddToBlacklist(song); }

void TPlayer::PlayListChanged(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
  PlayList_->ListChanged(sender, kind, index, id);
}

void TPlayer::ScrollToCurrentSong() { PlayList_->ScrollToCurrentSong(); }

void TPlayer::UpdateNowPlayingLabels() { NowPlaying_->Update(StateMirror_); }

void TPlayer::ShowMessengerLine(bool playing) { NowPlaying_->ShowMessengerLine(playing); }

void TPlayer::ShowMessage(const std::string& utf8Text) { Context_.ShowMessage(utf8Text); }

std::string TPlayer::DataPath() const { return Context_.DataPath(); }

const TUserInfo& TPlayer::User() const { return Context_.User(); }

bool TPlayer::PopOnPlay() const { return Controls_->ShowOnPlayCheckBox->isChecked(); }

void TPlayer::SetPopOnPlay(bool value) {
  // The check box itself holds the setting, which PopOnPlay reads; the settings file keeps it for
  // the next start.
  Controls_->ShowOnPlayCheckBox->setChecked(value);
  if (Settings_.CacheIni) Settings_.CacheIni->SetPopOnPlay(value);
}

// Asks whether the label was hidden itself. isVisible would also be false whenever the player
// window is not shown.
bool TPlayer::FetchHintShown() const { return !Controls_->BackHintLabel->isHidden(); }
QString TPlayer::FetchHintText() const { return Controls_->BackHintLabel->text(); }
QString TPlayer::LengthText() const { return Controls_->LengthLabel->text(); }
QString TPlayer::ProgramLabelText() const { return Controls_->ProgramLabel->text(); }

// ---- Buttons ----

void TPlayer::ClickPlay() {
  if (PlayThread_->SongList().Count() == 0) ShowMessage("没有歌曲！");
  // A stopped song is simply played again. A closed player first goes back to entry 0 and opens
  // it, so the order of the three calls matters. In other states, such as playing or buffering,
  // the button starts nothing.
  if (StateMirror_ == kPlayStateStopped) {
    PlayThread_->QueuePlay(kPreloadNone, -1);
  } else if (StateMirror_ == kPlayStateClosed) {
    PlayThread_->SetCurrent(0);
    PlayThread_->QueueOpenCurrent(0);
    PlayThread_->QueuePlay(kPreloadNone, -1);
  }
}

// The skip is left to the play-control thread; the buttons and labels follow when it reports its
// new state through ShowPlayState.
void TPlayer::ClickNext() { PlayThread_->SkipSong(); }
void TPlayer::ClickStop() { PlayThread_->QueueStop(); }
void TPlayer::ClickAddToLibrary() { SongActions_->AddCurrentToLibrary(); }
void TPlayer::ClickOrderSong() { SongActions_->OrderCurrent(); }
void TPlayer::ClickReport() { SongActions_->ReportCurrent(); }
void TPlayer::ClickAddToBlacklist() { SongActions_->BlacklistCurrent(); }
void TPlayer::ClickFavoriteProgram() { ProgramPanel_->ClickFavorite(); }
void TPlayer::ClickProgramComments() { ProgramPanel_->ClickComments(); }
void TPlayer::ClickProgramImage() { ProgramPanel_->ClickImage(); }
void TPlayer::ClickDJName() { ProgramPanel_->ClickDJName(); }

void TPlayer::ClickNowPlayingItem(TScrollLabel* label, int itemIndex) { NowPlaying_->ClickItem(label, itemIndex); }

void TPlayer::ClickSongTreeRow(int row, int zone) { PlayList_->ClickRow(row, zone); }

void TPlayer::DoubleClickSongTreeRow(int row) { PlayList_->DoubleClickRow(row); }

void TPlayer::ClickProgramListEntry(int index, int x) { ProgramPanel_->ClickEntry(index, x); }

void TPlayer::SetVolumeFromBar(int value, bool fromMiniBar) { VolumeBars_->SetFromBar(value, fromMiniBar); }

int TPlayer::VolumeBarValue(bool mini) const { return VolumeBars_->Value(mini); }

}  // namespace yoxa
