#include "audio/playlist/PlayMusicThreadUnit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "audio/TimeUtils.h"
#include "audio/W6MusicPlayer.h"
#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

TPlayMusicThread* PlayMusicThread = nullptr;
std::atomic<int32_t> ListeningReportsInFlight{0};

namespace {

constexpr char kJingleId[] = "Jingle";
constexpr char kStationJingleId[] = "StationJingle";
// Shown in the mini panel when nothing plays.
const std::string& NoSongPlayingText() {
  static const std::string text = Utf8ToGbk("当前没有播放歌曲...");
  return text;
}
const std::string& BufferingText() {
  static const std::string text = Utf8ToGbk(" 正在缓冲...");
  return text;
}
const std::string& BufferingHintText() {
  static const std::string text = Utf8ToGbk("  正在缓冲...");
  return text;
}

// The allowances change on report threads while the UI thread and the
// players' threads read them.
int32_t LoadAllowance(int32_t& value) { return std::atomic_ref<int32_t>(value).load(); }
void LowerAllowance(int32_t& value, int32_t by) { std::atomic_ref<int32_t>(value).fetch_sub(by); }

// The listening is reported for the account the agent speaks for; a login
// changes it on the UI thread while a report is on its way.
std::string ReportingUserId(TCustomCommAgent& agent) {
  std::lock_guard<std::mutex> guard(agent.Lock);
  return agent.UserId;
}

// Seconds of a time value, to the nearest whole second (ties to even).
int32_t TimeToSeconds(double days) {
  const double seconds = std::nearbyint(days * 24 * 3600);
  if (!(seconds > 0)) return 0;
  return seconds >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(seconds);
}

// Only a song that is heard fades out: a song that ended, stopped, paused or
// was only preloaded closes at once, so the next song does not wait behind a
// fade of silence.
void ClosePlayer(IW6PlayMusic& player) {
  const uint8_t state = player.GetState();
  if (state == kPlayStatePlaying || state == kPlayStateBuffering) {
    player.Close();
  } else {
    player.CloseAtOnce();
  }
}

std::shared_ptr<IW6PlayMusic> MakeClientPlayer(const std::string& libraryFolder) {
  TMp3PlayerSettings mp3;
  mp3.LibraryFolder = libraryFolder;
  return std::make_shared<TW6MusicPlayer>(mp3);
}

}  // namespace

// What the thread's helpers outside it share with it: the report jobs run on
// threads of their own and may outlive the thread, the calls handed to the
// UI thread may arrive after it is gone.
struct TPlayMusicThread::TShared {
  // Held while a call on the UI thread runs; the destructor clears Alive under it.
  std::mutex UiLock;
  std::atomic<bool> Alive{true};
  std::atomic<double> Position{0};
  std::atomic<int32_t> Reports{0};  // this thread's reports being sent
  std::shared_ptr<TSongListManager> List;
  TCustomCommAgent* Agent = nullptr;
  // Whose allowances are spent: the user handed in, else OwnUser.
  TUserInfo OwnUser;
  TUserInfo* User = &OwnUser;
};

// ---- Creation and end -------------------------------------------------------------

TPlayMusicThread::TPlayMusicThread(bool createSuspended, TPlayMusicThreadSettings settings)
    : TThread(true), Settings_(std::move(settings)), Shared_(std::make_shared<TShared>()) {
  if (!Settings_.MakePlayer) {
    Settings_.MakePlayer = [folder = Settings_.LibraryFolder] { return MakeClientPlayer(folder); };
  }
  if (!Settings_.SongServerUrl) Settings_.SongServerUrl = [] { return GetSongServerUrl(false); };
  TCustomCommAgent* agent = Settings_.Agent;
  Shared_->Agent = agent;
  if (Settings_.User != nullptr) Shared_->User = Settings_.User;
  List_ = std::make_shared<TSongListManager>();
  Shared_->List = List_;
  SongListManager = List_.get();
  for (int index = 0; index < 2; ++index) {
    auto& player = Players_[index];
    player = Settings_.MakePlayer();
    PlayerAddresses_[index] = player.get();
    player->SetOnStateChange(
        [this](IW6PlayMusic* sender, uint8_t state, double, int32_t) { PlayerStateChanged(sender, state); });
    player->SetOnProgress(
        [this](IW6PlayMusic* sender, int32_t percent, double position) { PlayerProgress(sender, percent, position); });
    player->SetOnPlayEnd([this](IW6PlayMusic* sender) { PlayerEnded(sender); });
    player->SetOnLoaded([this](IW6PlayMusic* sender) { PlayerLoaded(sender); });
  }
  PictureTool_ = new TDownSongPicTool(false, agent, Settings_.PictureSettings);
  PictureTool_->OnPicture = [this](TSongInfo& holder) { PictureFetched(holder); };
  if (!createSuspended) Start();
}

TPlayMusicThread::~TPlayMusicThread() {
  SignalEnd();
  // A command may be an open waiting for the first bytes of a stalled song
  // server: its wait ends at once instead of after its whole time.
  while (!WaitFor(20)) {
    if (ClosingPlayers_.load()) continue;
    for (auto& player : Players_) player->AbortWaits();
  }
  // The current player goes first, fading out what plays (a thread told of
  // the end beforehand has done so itself).
  if (!ClosingPlayers_.exchange(true)) ClosePlayers();
  const int32_t current = CurrentPlayerIndex_.load();
  for (const int32_t index : {current, 1 - current}) Players_[index].reset();
  // Once Clear has returned the worker touches no holder of a queued picture.
  PictureTool_->Clear();
  PictureTool_->OnPicture = nullptr;
  PictureTool_->Terminate();
  PictureTool_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(PictureLock_);
    PictureHolders_.clear();
  }
  const auto reportsDeadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(Settings_.ReportWaitOnEndMs);
  while (Shared_->Reports.load() > 0 && std::chrono::steady_clock::now() < reportsDeadline) SleepWithMessages(5);
  if (SongListManager == List_.get()) SongListManager = nullptr;
  if (PlayMusicThread == this) PlayMusicThread = nullptr;
  List_.reset();
}

void TPlayMusicThread::BeginEnd() {
  ClosesPlayersAtEnd_ = true;
  SignalEnd();
  for (auto& player : Players_) player->AbortWaits();
}

void TPlayMusicThread::SignalEnd() {
  {
    std::lock_guard<std::mutex> lock(Shared_->UiLock);
    Shared_->Alive = false;
  }
  Terminate();
  WakeConsumer();
}

void TPlayMusicThread::ClosePlayers() {
  // Their events find the thread going.
  const int32_t current = CurrentPlayerIndex_.load();
  for (const int32_t index : {current, 1 - current}) {
    try {
      ClosePlayer(*Players_[index]);
    } catch (...) {
      // Freeing the player closes what is left.
    }
  }
}

void TPlayMusicThread::Execute() {
  while (!Terminated()) {
    try {
      RunNextCommand();
    } catch (...) {
      // A command's failure never ends the thread.
    }
    // A queued command wakes the thread at once, so a change of song (close,
    // play, open of the following song) runs back to back. With nothing
    // queued it sleeps until a command or its end comes: a song's end, the
    // preload and the failures all reach it as queued commands, so a timed
    // poll would find nothing more to do.
    std::unique_lock<std::mutex> lock(RingLock_);
    CommandWake_.wait(lock, [this] { return Terminated() || Commands_[ConsumerIndex_].Kind != kOperateFree; });
  }
  if (ClosesPlayersAtEnd_.load() && !ClosingPlayers_.exchange(true)) ClosePlayers();
}

void TPlayMusicThread::TerminateRequested() { WakeConsumer(); }

void TPlayMusicThread::WakeConsumer() {
  // Under the ring's lock, so the wake cannot fall between the consumer's
  // look at the ring and its sleep.
  { std::lock_guard<std::mutex> lock(RingLock_); }
  CommandWake_.notify_all();
}

// ---- The ring ---------------------------------------------------------------------

bool TPlayMusicThread::Queue(TOperate command) {
  std::lock_guard<std::mutex> lock(RingLock_);
  TOperate& slot = Commands_[ProducerIndex_];
  if (slot.Kind != kOperateFree) return false;
  // Every field is in place before Kind makes the slot visible.
  const uint8_t kind = command.Kind;
  command.Kind = kOperateFree;
  slot = std::move(command);
  slot.Kind = kind;
  ProducerIndex_ = ProducerIndex_ == kCommandSlots - 1 ? 0 : ProducerIndex_ + 1;
  CommandWake_.notify_all();
  return true;
}

int32_t TPlayMusicThread::ConsumerIndex() const {
  std::lock_guard<std::mutex> lock(RingLock_);
  return ConsumerIndex_;
}

int32_t TPlayMusicThread::ProducerIndex() const {
  std::lock_guard<std::mutex> lock(RingLock_);
  return ProducerIndex_;
}

int32_t TPlayMusicThread::QueuedCommands() const {
  std::lock_guard<std::mutex> lock(RingLock_);
  int32_t count = 0;
  for (const auto& slot : Commands_) count += slot.Kind != kOperateFree ? 1 : 0;
  return count;
}

void TPlayMusicThread::RunNextCommand() {
  TOperate command;
  {
    std::lock_guard<std::mutex> lock(RingLock_);
    TOperate& slot = Commands_[ConsumerIndex_];
    if (slot.Kind == kOperateFree) return;
    // The slot stays busy while its command runs.
    command = slot;
  }
  struct TFreeSlot {
    TPlayMusicThread& Thread;
    ~TFreeSlot() {
      std::lock_guard<std::mutex> lock(Thread.RingLock_);
      Thread.Commands_[Thread.ConsumerIndex_] = TOperate();
      Thread.ConsumerIndex_ = Thread.ConsumerIndex_ == kCommandSlots - 1 ? 0 : Thread.ConsumerIndex_ + 1;
    }
  } freeSlot{*this};
  RunCommand(command);
}

void TPlayMusicThread::RunCommand(const TOperate& command) {
  switch (command.Kind) {
    case kOperateOpen:
      RunOpen(command);
      break;
    case kOperatePlay:
      Players_[CurrentPlayerIndex_.load()]->Play(command.Start);
      PreloadState_ = command.Preload;
      break;
    case kOperateStop:
      Players_[CurrentPlayerIndex_.load()]->Stop();
      break;
    case kOperateClose:
      ClosePlayer(*Players_[command.Player & 1]);
      if (command.ClearList == 1) List_->Clear();
      break;
    case kOperateLoadList:
      if (command.Loader) List_->LoadWithLoader(command.Params, command.ListKind, command.Loader);
      break;
    default:
      break;
  }
}

bool TPlayMusicThread::ListenAllowed() const {
  TUserInfo& user = *Shared_->User;
  return LoadAllowance(user.ListenSecondsLeft) > 0 && LoadAllowance(user.ListenSongsLeft) > 0;
}

// ---- Producers --------------------------------------------------------------------

void TPlayMusicThread::QueueOpenCurrent(int32_t listPosition) {
  if (!ListenAllowed()) return;
  AutoContinue_ = true;
  TOperate command;
  command.Kind = kOperateOpen;
  command.ListPosition = listPosition;
  command.Player = CurrentPlayerIndex_.load();
  command.Preload = PreloadState_.load();
  Queue(std::move(command));
}

void TPlayMusicThread::QueueOpenSongById(const std::string& songId) {
  if (!ListenAllowed()) return;
  AutoContinue_ = true;
  TOperate command;
  command.Kind = kOperateOpen;
  command.ById = 1;
  command.SongId = songId;
  command.Player = CurrentPlayerIndex_.load();
  command.Preload = PreloadState_.load();
  Queue(std::move(command));
}

void TPlayMusicThread::QueueOpenUrl(const std::string& path, uint8_t preload, int32_t playerIndex) {
  if (!ListenAllowed()) return;
  TOperate command;
  command.Kind = kOperateOpen;
  command.Url = path;
  command.Player = playerIndex == -1 ? CurrentPlayerIndex_.load() : playerIndex;
  command.Preload = preload;
  Queue(std::move(command));
}

void TPlayMusicThread::QueuePlay(uint8_t preload, int32_t start) {
  AutoContinue_ = true;
  TOperate command;
  command.Kind = kOperatePlay;
  command.Player = CurrentPlayerIndex_.load();
  command.Start = start;
  command.Preload = preload;
  Queue(std::move(command));
}

void TPlayMusicThread::QueueStop() {
  AutoContinue_ = false;
  TOperate command;
  command.Kind = kOperateStop;
  command.Player = CurrentPlayerIndex_.load();
  Queue(std::move(command));
}

void TPlayMusicThread::QueueClose(bool clearList, int32_t playerIndex) {
  AutoContinue_ = false;
  auto close = [&](int32_t player) {
    TOperate command;
    command.Kind = kOperateClose;
    command.Player = player;
    command.ClearList = clearList ? 1 : 0;
    Queue(std::move(command));
  };
  if (playerIndex == -1) {
    close(CurrentPlayerIndex_.load());
    close(NextPlayerIndex_.load());
  } else {
    close(playerIndex);
  }
}

void TPlayMusicThread::QueueLoadList(TGetSongParamList params, uint8_t listKind, TSongListLoader loader) {
  TOperate command;
  command.Kind = kOperateLoadList;
  command.Params = std::move(params);
  command.ListKind = listKind;
  command.Loader = std::move(loader);
  Queue(std::move(command));
}

void TPlayMusicThread::SetPreloadState(uint8_t value) {
  const uint8_t was = PreloadState_.exchange(value);
  if (value == kPreloadNone && was == kPreloadOpening) {
    // The song being opened on the next player is dropped (without touching
    // AutoContinue, which belongs to the current song).
    const int32_t next = NextPlayerIndex_.load();
    if (next != CurrentPlayerIndex_.load()) {
      TOperate command;
      command.Kind = kOperateClose;
      command.Player = next;
      Queue(std::move(command));
    }
  }
}

std::optional<TSongInfo> TPlayMusicThread::CurrentSong() const { return List_->CurrentSong(); }
int32_t TPlayMusicThread::CurrentIndex() const { return List_->CurrentIndex(); }
void TPlayMusicThread::SetCurrent(int32_t index) { List_->SetCurrent(index); }
double TPlayMusicThread::Position() const { return Shared_->Position.load(); }

// Another song becomes current: nothing of it has been played yet.
void TPlayMusicThread::NewSongTurn(bool playerHoldsSong) {
  Shared_->Position = 0;
  PlayedPosition_ = 0;
  Percent_ = 0;
  const uint64_t turn = SongTurn_.fetch_add(1) + 1;
  if (playerHoldsSong) PlayerTurn_[CurrentPlayerIndex_.load() & 1] = turn;
}

// ---- Opening ----------------------------------------------------------------------

void TPlayMusicThread::RunOpen(const TOperate& command) {
  bool currentPlayer = false;
  try {
    if (!command.Url.empty()) {
      const std::string address = Settings_.SongServerUrl() + command.Url;
      const int32_t player = command.Player & 1;
      const bool next = player == NextPlayerIndex_.load();
      currentPlayer = player == CurrentPlayerIndex_.load();
      if (next || currentPlayer) {
        // Set before the open: the whole song may be in before it returns.
        PreloadState_ = command.Preload;
        Loaded_[player] = false;
        if (currentPlayer) NewSongTurn(true);
        Players_[player]->Open(address, next ? 1 : 0);
        if (currentPlayer) SongOpened();
      }
    } else {
      currentPlayer = true;
      const std::optional<TSongInfo> song =
          command.ById == 1 ? List_->MakeCurrentById(command.SongId) : List_->MakeCurrent(command.ListPosition);
      if (song) {
        FetchPicture(*song);
        const int32_t player = CurrentPlayerIndex_.load();
        NextPlayerIndex_ = player;
        Loaded_[player] = false;
        NewSongTurn(true);
        Players_[player]->Open(Settings_.SongServerUrl() + song->FileUrl, 0);
        SongOpened();
      }
    }
  } catch (...) {
    OpenFailed(currentPlayer);
  }
  OnWindow([](IPlayerWindow& window) { window.RepaintSongTree(); });
}

void TPlayMusicThread::SongOpened() {
  // Songs passed over on the way here could not be fetched: the user hears
  // of it once, not left to wonder why they did not play.
  if (FailedOpensInARow_.exchange(0) == 0) return;
  TPlayStateDisplay told;
  told.SongsNotFetched = true;
  OnWindow([told](IPlayerWindow& window) { window.ShowPlayState(told); });
}

void TPlayMusicThread::OpenFailed(bool currentPlayer) {
  bool gaveUp = false;
  if (AutoContinue_.load()) {
    if (!currentPlayer) {
      PreloadState_ = kPreloadNone;
      return;
    }
    if (FailedOpensInARow_.fetch_add(1) + 1 < std::max(List_->Count(), 1)) {
      PlayNextSong();
      return;
    }
    // No song of the list opens (the song server is gone): stop as after a stop.
    FailedOpensInARow_ = 0;
    AutoContinue_ = false;
    gaveUp = true;
  }
  List_->SetCurrent(-1);
  TPlayStateDisplay reset;
  reset.NothingPlayable = gaveUp;
  reset.State = kPlayStateClosed;
  reset.PlayEnabled = true;
  reset.StopEnabled = false;
  reset.Labels = TPlayStateDisplay::TLabels{};
  reset.MiniPanelItems = std::vector<std::string>{NoSongPlayingText()};
  reset.NowPlaying = false;
  reset.RepaintSongTree = true;
  OnWindow([reset](IPlayerWindow& window) { window.ShowPlayState(reset); });
}

void TPlayMusicThread::FetchPicture(const TSongInfo& song) {
  if (song.PictureUrl.empty() || PictureTool_ == nullptr) return;
  // The worker writes into a record of ours, never into an entry of the
  // list, which may be removed while the picture downloads.
  TSongInfo* holder = nullptr;
  {
    std::lock_guard<std::mutex> lock(PictureLock_);
    auto& slot = PictureHolders_[song.Id];
    if (!slot) {
      slot = std::make_unique<TSongInfo>();
      slot->Id = song.Id;
    }
    slot->PictureUrl = song.PictureUrl;
    // Created once: the worker may be writing into it for an earlier job.
    if (!slot->Picture) slot->Picture = NewPicture();
    holder = slot.get();
  }
  PictureTool_->AddSong(*holder);
}

void TPlayMusicThread::PictureFetched(TSongInfo& holder) {
  if (AppClosing.load()) return;
  TPictureRef picture;
  {
    std::lock_guard<std::mutex> lock(PictureLock_);
    // The holder keeps no picture once it is delivered.
    picture = holder.Picture;
    holder.Picture = NewPicture();
  }
  if (!picture || picture->Empty()) return;
  List_->SetSongPicture(holder.Id, *picture);
  const std::optional<TSongInfo> current = List_->CurrentSong();
  if (current && current->Id == holder.Id && Settings_.Window) Settings_.Window->ShowSongPicture(*picture);
}

// ---- Moving on --------------------------------------------------------------------

void TPlayMusicThread::PlayNextSong() {
  std::lock_guard<std::recursive_mutex> lock(FlowLock_);
  // A failed step moves on again while songs are left before the end.
  for (int32_t tries = List_->Count(); tries > 0; --tries) {
    try {
      PlayNextSongStep();
      return;
    } catch (...) {
      if (List_->CurrentIndex() >= List_->Count() - 1) return;
    }
  }
}

bool TPlayMusicThread::PlayNextSongStep() {
  if (List_->Count() == 0) return false;
  List_->Advance();
  TOperate close;
  close.Kind = kOperateClose;
  close.Player = CurrentPlayerIndex_.load();
  Queue(std::move(close));
  const int32_t current = NextPlayerIndex_.load();
  CurrentPlayerIndex_ = current;
  // A preloading or preloaded player holds the new song; else its open follows.
  NewSongTurn(PreloadState_.load() != kPreloadNone);
  switch (PreloadState_.load()) {
    case kPreloadNone:
      if (const std::optional<TSongInfo> song = List_->CurrentSong()) {
        FetchPicture(*song);
        QueueOpenUrl(song->FileUrl, kPreloadNone, current);
        QueuePlay(kPreloadNone, -1);
      }
      break;
    case kPreloadOpening:
      // The player that was preloading plays what it has.
      QueuePlay(kPreloadNone, -1);
      break;
    default: {
      QueuePlay(kPreloadLoaded, -1);
      const int32_t next = 1 - current;
      NextPlayerIndex_ = next;
      if (const std::optional<TSongInfo> song = List_->NextSong()) {
        FetchPicture(*song);
        QueueOpenUrl(song->FileUrl, kPreloadOpening, next);
      }
      break;
    }
  }
  return true;
}

// Takes a report back from the counts when its job thread could not start.
struct TPlayMusicThread::TReportStart {
  TShared& Shared;
  bool Started = false;
  ~TReportStart() {
    if (Started) return;
    Shared.Reports -= 1;
    ListeningReportsInFlight -= 1;
  }
};

void TPlayMusicThread::SkipSong() { EndSong(kReportSkipped); }

void TPlayMusicThread::EndSong(int32_t reason) {
  try {
    // No lock is held here: the next-program step may wait for the UI thread.
    const std::optional<TSongInfo> song = List_->CurrentSong();
    if (!song) return;
    if (song->ReportListening) {
      int32_t seconds = 0;
      if (reason == kReportSkipped) {
        seconds = TimeToSeconds(Shared_->Position.load());
      } else if (Loaded_[CurrentPlayerIndex_.load()].load()) {
        seconds = song->Seconds;
      } else {
        // The song ended before all of it arrived (its download broke off):
        // what was heard counts, not the catalogue length.
        seconds = TimeToSeconds(PlayedPosition_.load());
      }
      // The position is the ended song's: it is cleared here, before the next
      // song's progress can arrive, never later from the report's own thread.
      Shared_->Position = 0;
      const TPlayingProgram program = Settings_.Window ? Settings_.Window->CurrentProgramIds() : TPlayingProgram{};
      TParams params = NewParams();
      *params = {program.StationId, program.Id, program.DJId, reason, song->Id, seconds};
      Shared_->Reports += 1;
      ListeningReportsInFlight += 1;
      TReportStart start{*Shared_};
      TExecuteComFunction::CreateOneShot(false, params, false, [shared = Shared_](const TParams& p) {
        struct TDone {
          TShared& Shared;
          ~TDone() {
            Shared.Reports -= 1;
            ListeningReportsInFlight -= 1;
          }
        } done{*shared};
        const auto& values = *p;
        auto text = [&](size_t i) { return std::get<std::string>(values.at(i)); };
        auto number = [&](size_t i) { return std::get<int32_t>(values.at(i)); };
        if (!shared->List->CurrentSong()) return;
        const int32_t played = number(5);
        const std::string songId = text(4);
        if (played <= 0 || songId.empty() || songId == kJingleId || songId == kStationJingleId) return;
        if (shared->Agent == nullptr) return;
        try {
          shared->Agent->ReportListening(ReportingUserId(*shared->Agent), text(0), number(3), played, songId, text(2),
                                         text(1));
        } catch (...) {
          return;  // a failed report changes nothing and is not sent again
        }
        LowerAllowance(shared->User->ListenSecondsLeft, played);
        LowerAllowance(shared->User->ListenSongsLeft, 1);
      });
      start.Started = true;
    }
    bool handled = false;
    if (List_->CurrentIndex() == List_->Count() - 1 && OnListEnd) OnListEnd(this, handled);
    if (ListenAllowed() && !handled) PlayNextSong();
  } catch (...) {
    // Whatever failed, the player goes on as it is.
  }
}

// ---- The players' events ----------------------------------------------------------

int32_t TPlayMusicThread::IndexOf(IW6PlayMusic* sender) const {
  if (sender == PlayerAddresses_[0]) return 0;
  if (sender == PlayerAddresses_[1]) return 1;
  return -1;
}

void TPlayMusicThread::PlayerLoaded(IW6PlayMusic* sender) {
  if (!Shared_->Alive) return;
  std::lock_guard<std::recursive_mutex> lock(FlowLock_);
  const int32_t index = IndexOf(sender);
  if (index < 0) return;
  Loaded_[index] = true;
  if (List_->Count() == 0) return;
  const int32_t current = CurrentPlayerIndex_.load();
  if (index == current) {
    const int32_t next = 1 - current;
    NextPlayerIndex_ = next;
    if (const std::optional<TSongInfo> song = List_->NextSong()) {
      FetchPicture(*song);
      QueueOpenUrl(song->FileUrl, kPreloadOpening, next);
    } else {
      PreloadState_ = kPreloadNone;
    }
  } else if (index == NextPlayerIndex_.load()) {
    PreloadState_ = kPreloadLoaded;
  }
}

void TPlayMusicThread::PlayerEnded(IW6PlayMusic* sender) {
  if (!Shared_->Alive) return;
  // Only the current player plays; a closed one that reports late is no end.
  if (IndexOf(sender) != CurrentPlayerIndex_.load()) return;
  EndSong(kReportEnded);
}

void TPlayMusicThread::PlayerProgress(IW6PlayMusic* sender, int32_t percent, double position) {
  if (!Shared_->Alive || AppClosing.load()) return;
  const int32_t index = IndexOf(sender);
  if (index < 0 || index != CurrentPlayerIndex_.load()) return;
  // A report of the song this player held before the current one.
  const uint64_t turn = SongTurn_.load();
  if (PlayerTurn_[index].load() != turn) return;
  // The length of the song that plays is what its player found in the song
  // itself; the catalogue's figure (of the record in the list) stands in only
  // while the player knows none.
  const std::optional<TSongInfo> song = List_->CurrentSong();
  const double playerLength = sender->GetLength();
  const double length = playerLength > 0 ? playerLength : song ? song->Seconds / 86400.0 : 0;
  Percent_ = percent;
  Shared_->Position = position;
  if (position > 0) PlayedPosition_ = position;
  // The player's clock may run a little past its estimate of the length.
  const double shown = length > 0 ? std::min(position, length) : position;
  const std::string lengthText = song && position > 0 ? FormatMinutesSeconds(length) : FormatMinutesSeconds(0);
  const std::string text = FormatMinutesSeconds(shown) + "/" + lengthText;
  OnWindow([this, turn, percent, text](IPlayerWindow& window) {
    // The song moved on while this waited for the UI thread, or the window's
    // labels still name the song before.
    if (turn != SongTurn_.load() || (LabelsNameASong_ && LabelsTurn_ != turn)) return;
    ShownTurn_ = turn;
    window.ShowProgress(std::clamp(percent, 0, 100), text);
  });
}

void TPlayMusicThread::PlayerStateChanged(IW6PlayMusic* sender, uint8_t state) {
  if (!Shared_->Alive || AppClosing.load()) return;
  const int32_t index = IndexOf(sender);
  if (index < 0 || index != CurrentPlayerIndex_.load()) return;
  // Handed over also without a window: State follows the current player.
  PostToMainThread([this, shared = Shared_, index, state] {
    std::lock_guard<std::mutex> lock(shared->UiLock);
    if (!shared->Alive || AppClosing.load() || index != CurrentPlayerIndex_.load()) return;
    ShowStateNow(state);
  });
}

void TPlayMusicThread::ShowStateNow(uint8_t state) {
  State_ = state;
  TPlayStateDisplay display;
  display.State = state;
  display.Song = List_->CurrentSong();
  const bool withSong = display.Song.has_value();
  const bool running = state == kPlayStatePlaying || state == kPlayStateBuffering;
  if (state != kPlayStatePaused) display.StateMirror = state;
  // Only the closed state changes the controls without a current song.
  if (withSong || state == kPlayStateClosed) {
    display.PlayEnabled = !running;
    display.StopEnabled = running;
    const TSongInfo song = withSong ? *display.Song : TSongInfo();
    switch (state) {
      case kPlayStatePlaying:
        display.SongPicture = song.Picture ? std::make_shared<TPicture>(*song.Picture) : nullptr;
        display.Labels = TPlayStateDisplay::TLabels{TruncateText(song.Name, 20, true),
                                                    TruncateText(song.Singer, 20, true),
                                                    TruncateText(song.Album, 20, true),
                                                    song.Name,
                                                    song.Singer,
                                                    song.Album};
        display.NowPlaying = true;
        display.ScrollToCurrentRow = true;
        break;
      case kPlayStateBuffering:
        display.Labels = TPlayStateDisplay::TLabels{TruncateText(song.Name, 10, false) + BufferingText(),
                                                    TruncateText(song.Singer, 12, true),
                                                    TruncateText(song.Album, 12, true),
                                                    song.Name + BufferingHintText(),
                                                    song.Singer,
                                                    song.Album};
        display.ScrollToCurrentRow = true;
        break;
      case kPlayStateStopped:
      case kPlayStateClosed:
        display.Labels = TPlayStateDisplay::TLabels{};
        display.NowPlaying = false;
        break;
      default:
        break;
    }
  }
  display.RebuildScrollLabels = true;
  display.RepaintSongTree = true;
  display.RepaintProgramList = true;
  if (!Settings_.Window) return;
  // The first labels of a song: the progress of the song before goes with
  // its labels, not a moment later (unless the song's own came first, while
  // no labels named a song).
  if (const uint64_t turn = SongTurn_.load(); display.Labels) {
    LabelsTurn_ = turn;
    LabelsNameASong_ = !display.Labels->Song.empty();
    if (turn != ShownTurn_) {
      ShownTurn_ = turn;
      Settings_.Window->ShowProgress(0, FormatMinutesSeconds(0) + "/" + FormatMinutesSeconds(0));
    }
  }
  Settings_.Window->ShowPlayState(display);
}

void TPlayMusicThread::OnWindow(std::function<void(IPlayerWindow& window)> fn) {
  if (Settings_.Window == nullptr) return;
  PostToMainThread([shared = Shared_, window = Settings_.Window, fn = std::move(fn)] {
    std::lock_guard<std::mutex> lock(shared->UiLock);
    if (!shared->Alive || AppClosing.load()) return;
    fn(*window);
  });
}

}  // namespace yoxa
