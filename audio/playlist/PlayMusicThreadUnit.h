#pragma once
// TPlayMusicThread is the one thread that drives playback. It owns two
// players: the current one plays the current song of the play list, the next
// one preloads the following song so that it starts at once. Nobody else
// calls the players: the rest of the client queues commands into a ring of
// 20, and the thread carries them out as they come. It also takes the players'
// events, shows their effects in the player window on the UI thread, reports
// every finished or skipped song to the service, lowers the user's listening
// allowances and moves on to the next song or, through OnListEnd, the next
// program.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "audio/IMusicPlayerUnit.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/ogg/OggPlayUnit.h"
#include "audio/playlist/IPlayerWindow.h"
#include "audio/playlist/SongListManagerUnit.h"
#include "platform/Thread.h"
#include "service/Params.h"
#include "service/jobs/DownPicTool.h"

namespace yoxa {

class TCustomCommAgent;
class TPlayMusicThread;

// Kinds of a command.
enum : uint8_t {
  kOperateFree = 0,
  kOperateOpen = 1,
  kOperatePlay = 2,
  kOperateStop = 4,
  kOperateClose = 5,
  kOperateLoadList = 8,
};

// Preload states.
enum : uint8_t {
  kPreloadNone = 0,     // nothing preloaded
  kPreloadOpening = 1,  // the next song is being opened on the next player
  kPreloadLoaded = 2,   // the next song is wholly loaded on the next player
};

// Listening report reasons.
enum : int32_t {
  kReportSkipped = 1,
  kReportEnded = 2,
};

// One command of the ring.
struct TOperate {
  uint8_t Kind = kOperateFree;
  int32_t Player = 0;  // 0 or 1
  // Open of a song of the list: position from 1 to make current first; 0 or
  // less keeps the current position.
  int32_t ListPosition = 0;
  std::string Url;   // open of an address: the song's path on the song server
  uint8_t ById = 0;  // open of a song of the list: 1 when SongId selects it
  std::string SongId;
  int32_t Start = -1;              // play: -1 resume or start, 0..100 percent
  TSongListLoader Loader;          // load the play list
  TGetSongParamList Params;        // load the play list: the loader's record
  uint8_t Preload = kPreloadNone;  // the preload state after an open or play
  uint8_t ClearList = 0;           // close: 1 also clears the play list
  uint8_t ListKind = 0;            // load the play list: 4 or 5
};

using TPlayerFactory = std::function<std::shared_ptr<IW6PlayMusic>()>;
using TListEndEvent = std::function<void(TPlayMusicThread* sender, bool& handled)>;

// The thread's waits and collaborators: the client's by default, tests pass their own.
struct TPlayMusicThreadSettings {
  // Makes each of the two players; null: a TW6MusicPlayer with the client's
  // waits, its decoder library copies taken from LibraryFolder (the client's:
  // its install folder's "bin/"; empty: TMp3PlayerSettings's own).
  TPlayerFactory MakePlayer;
  std::string LibraryFolder;
  // The song server's base address; null: GetSongServerUrl.
  std::function<std::string()> SongServerUrl;
  // The agent of the listening reports (made for its user) and the song
  // pictures; null: no report is sent.
  TCustomCommAgent* Agent = nullptr;
  // The user whose listening allowances the opens check and the reports
  // lower; null: a user of the thread's own, who has none.
  TUserInfo* User = nullptr;
  TPicToolSettings PictureSettings;
  // The player window; null: nothing is shown.
  IPlayerWindow* Window = nullptr;
  // How long the end of the thread waits for its listening reports still on
  // their way (a report past it goes on with the agent, which the client
  // frees last).
  int32_t ReportWaitOnEndMs = 1000;
};

// Listening reports of every play-control thread still being sent.
extern std::atomic<int32_t> ListeningReportsInFlight;

class TPlayMusicThread final : public TThread {
 public:
  static constexpr int32_t kCommandSlots = 20;

  // Creates both players, the play list (SongListManager) and the picture
  // worker; the thread starts at once unless createSuspended.
  explicit TPlayMusicThread(bool createSuspended = false, TPlayMusicThreadSettings settings = {});
  // Ends the thread, then frees the current player before the other one, the
  // picture worker and the play list.
  ~TPlayMusicThread() override;
  // The client's end, without waiting: the running command ends, and the
  // thread itself closes the current player, fading out what plays, then the
  // other one, while the caller ends the rest of the client; the destructor
  // then waits for what is left of it. No call of the window runs after this.
  void BeginEnd();

  // ---- Producers (UI thread and the thread's own steps) ----
  // The opens are dropped while either listening allowance is used up.
  void QueueOpenCurrent(int32_t listPosition);
  void QueueOpenSongById(const std::string& songId);
  void QueueOpenUrl(const std::string& path, uint8_t preload, int32_t playerIndex);
  void QueuePlay(uint8_t preload, int32_t start);
  void QueueStop();
  // playerIndex -1: the current player, then the next one.
  void QueueClose(bool clearList, int32_t playerIndex);
  void QueueLoadList(TGetSongParamList params, uint8_t listKind, TSongListLoader loader);
  // The Next button: the current song is reported as skipped and the next follows.
  void SkipSong();
  void SetPreloadState(uint8_t value);
  std::optional<TSongInfo> CurrentSong() const;
  int32_t CurrentIndex() const;
  void SetCurrent(int32_t index);

  // ---- What tests and the window read ----
  TSongListManager& SongList() const { return *List_; }
  uint8_t PreloadState() const { return PreloadState_.load(); }
  int32_t CurrentPlayerIndex() const { return CurrentPlayerIndex_.load(); }
  int32_t NextPlayerIndex() const { return NextPlayerIndex_.load(); }
  bool AutoContinue() const { return AutoContinue_.load(); }
  int32_t Percent() const { return Percent_.load(); }
  double Position() const;
  uint8_t State() const { return State_.load(); }
  IW6PlayMusic* Player(int32_t index) const { return Players_[index & 1].get(); }
  int32_t ConsumerIndex() const;
  int32_t ProducerIndex() const;
  // Commands waiting in the ring.
  int32_t QueuedCommands() const;

  // Raised when the last song of the list ends (the window's next-program step).
  TListEndEvent OnListEnd;

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  struct TShared;
  struct TReportStart;

  // False when the slot at the producer index is busy: the command is dropped
  // and what it carries is freed with it.
  bool Queue(TOperate command);
  bool ListenAllowed() const;
  void RunNextCommand();
  void WakeConsumer();
  // Marks the thread as going and wakes it: no call of the window runs after.
  void SignalEnd();
  // The current player first, fading out what plays; the other one at once.
  void ClosePlayers();
  void RunCommand(const TOperate& command);
  void RunOpen(const TOperate& command);
  void OpenFailed(bool currentPlayer);
  // An open of the current song succeeded (after songs passed over, the user is told).
  void SongOpened();
  void PlayNextSong();
  bool PlayNextSongStep();
  void EndSong(int32_t reason);
  void FetchPicture(const TSongInfo& song);
  // The current song changes (or its player opens it anew): its position
  // starts at 0, and no progress of the song before counts for it.
  // playerHoldsSong: the current player already has this song (preloaded).
  void NewSongTurn(bool playerHoldsSong);
  int32_t IndexOf(IW6PlayMusic* sender) const;

  void PlayerStateChanged(IW6PlayMusic* sender, uint8_t state);
  void PlayerProgress(IW6PlayMusic* sender, int32_t percent, double position);
  void PlayerEnded(IW6PlayMusic* sender);
  void PlayerLoaded(IW6PlayMusic* sender);
  void PictureFetched(TSongInfo& holder);
  // Runs fn on the UI thread unless the thread or the client is going.
  void OnWindow(std::function<void(IPlayerWindow& window)> fn);
  void ShowStateNow(uint8_t state);

  TPlayMusicThreadSettings Settings_;
  std::shared_ptr<TShared> Shared_;
  std::shared_ptr<TSongListManager> List_;
  std::shared_ptr<IW6PlayMusic> Players_[2];
  // The same players as the events name them: fixed for the thread's life,
  // so an event that comes while the players are freed compares safely.
  IW6PlayMusic* PlayerAddresses_[2] = {nullptr, nullptr};
  TDownSongPicTool* PictureTool_ = nullptr;  // frees itself when its thread ends
  // The records the picture worker fills, one a song id (the list's own
  // entries may go while a picture downloads).
  std::mutex PictureLock_;
  std::map<std::string, std::unique_ptr<TSongInfo>> PictureHolders_;

  mutable std::mutex RingLock_;
  TOperate Commands_[kCommandSlots];
  int32_t ConsumerIndex_ = 0;
  int32_t ProducerIndex_ = 0;
  // Signalled (under RingLock_) when a command is queued and when the thread ends.
  std::condition_variable CommandWake_;
  // Set by BeginEnd: the thread closes its players when its loop ends.
  std::atomic<bool> ClosesPlayersAtEnd_{false};
  // Set once the thread's loop has ended and its closes began: the waits of an
  // open no longer need cutting short.
  std::atomic<bool> ClosingPlayers_{false};

  // Guards the moves between songs and players (end, skip, preload).
  std::recursive_mutex FlowLock_;
  std::atomic<int32_t> CurrentPlayerIndex_{0};
  std::atomic<int32_t> NextPlayerIndex_{0};
  std::atomic<uint8_t> PreloadState_{kPreloadNone};
  std::atomic<bool> AutoContinue_{false};
  std::atomic<int32_t> Percent_{0};
  std::atomic<uint8_t> State_{kPlayStateClosed};
  // Whether each player has its whole song: a song that ends without it was
  // cut off, and is reported with what was played.
  std::atomic<bool> Loaded_[2] = {false, false};
  // The last position above 0 of the current song (days).
  std::atomic<double> PlayedPosition_{0};
  // Counts the changes of the current song; each player's is the turn whose
  // song it holds. A progress counts only for the turn of its song, so a
  // player's report of the song before (or one still queued for the window)
  // never pairs with the song that follows.
  std::atomic<uint64_t> SongTurn_{0};
  std::atomic<uint64_t> PlayerTurn_[2] = {0, 0};
  // UI thread only: the turn whose song the window's progress shows, and the
  // turn of the labels shown last, which may name no song (stopped, closed).
  uint64_t ShownTurn_ = 0;
  uint64_t LabelsTurn_ = 0;
  bool LabelsNameASong_ = false;
  // Opens of the current song that failed one after another: once every song
  // of the list has failed, playback stops instead of going round for ever.
  std::atomic<int32_t> FailedOpensInARow_{0};
};

// The play-control thread of the player window (set by the window).
extern TPlayMusicThread* PlayMusicThread;

}  // namespace yoxa
