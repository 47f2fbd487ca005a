#pragma once
// The player window: the one place where the client asks for music. Pages,
// link commands and second copies hand it play requests; it shows the
// program list, the play list as a song tree, what plays now, progress and
// volume, in three display modes (program, song and a one-line mini player).
// Play requests are in PlayRequests.cpp; the display is made of parts of its
// own (the controls, the display modes, the now-playing labels, the volume
// bars, the play list, the program panel, the song actions), which the window
// owns and builds over its controls.
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/MsnDisplayerUnit.h"
#include "audio/playlist/IPlayerWindow.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "platform/Messages.h"
#include "service/PublicUnit.h"
#include "shell/player/IPlayerHost.h"
#include "shell/player/IPlayerService.h"
#include "shell/player/PlayerContext.h"
#include "shell/player/PlayerControls.h"
#include "shell/player/PlayerDisplayModes.h"

namespace yoxa {

class TCacheInifile;
class TCustomCommAgent;
class TDownProgramPicTool;
class TExecuteComFunction;
class TNowPlayingLabels;
class TPlayListView;
class TPlayerProgramPanel;
class TPlayerSongActions;
class TPlayerVolumeBars;
class TScrollLabel;
class TSkinData;
class TVirtualTree;

// Told when a play request names only songs the service does not know.
inline constexpr const char* kUnknownSongsText = "服务器上没有找到要播放的歌曲！";

// The window's collaborators and waits: the client's by default, tests pass their own.
struct TPlayerSettings {
  // The shell's side; null: nothing of the shell is reached.
  IPlayerHost* Host = nullptr;
  // The skins of the full window ("Player.ini") and of the mini player
  // ("MiniPlayer.ini"); null: the edition's skin folder.
  const TSkinData* PlayerSkin = nullptr;
  const TSkinData* MiniPlayerSkin = nullptr;
  // The session the player plays for, as the start hands it: the agent of the
  // fetches, the dedication and the report (null: every request fails), the
  // user they are made for (null: a guest without an id), his data folder
  // as every login sets it (null: none) and the detail pages' host.
  TCustomCommAgent* Agent = nullptr;
  const TUserInfo* User = nullptr;
  const std::string* UserFolder = nullptr;
  // The user's settings: whether the player pops up on play, its place and
  // display mode when it closes (null: none are read or kept).
  TCacheInifile* CacheIni = nullptr;
  // The host of the profile and detail pages as the version check gives it
  // (null: none).
  const std::string* ProfileWebHost = nullptr;
  // The play-control thread's settings (its Window is the player).
  TPlayMusicThreadSettings Thread;
  int32_t JobPollIntervalMs = 100;
  // Opens an address in the default browser; null: OpenUrlInBrowser.
  std::function<void(const std::string& address)> OpenInBrowser;
  // Opens an address in the small browser window; null: the window the start
  // names (SetSmallBrowserOpener).
  std::function<void(const std::string& address)> OpenInSmallBrowser;
  // The user's data folder of the blacklist; empty: *UserFolder.
  std::string UserDataPath;
  // Shows a message (GBK text); null: ShowMessageBox with "系统提示信息".
  std::function<void(const std::string& text)> ShowMessage;
  // The dedication and report dialogs; null: the modal dialogs.
  std::function<void(const TSongInfo& song)> ShowDedication;
  std::function<void(const TSongInfo& song)> ShowReport;
  // Adds a song to the user's collection; null: AddSongToLibrary.
  std::function<bool(const std::string& songId)> AddToLibrary;
  // The messenger's windows the now-playing line goes to; null: none (there
  // is no such messenger on this desktop).
  std::shared_ptr<IMessengerWindows> MessengerWindows;
  // Adds a program to the favourites with its message; null: AddProgramToFavorites.
  std::function<void(const TProgramInfo& program, std::string& message)> AddToFavorites;
};

class TPlayer final : public QWidget, public TMessageTarget, public IPlayerWindow, public IPlayerService {
 public:
  explicit TPlayer(TPlayerSettings settings = {}, QWidget* parent = nullptr);
  ~TPlayer() override;
  // The client's end, begun before the other windows go: what plays fades
  // out on the play-control thread meanwhile, and the window shows nothing
  // more of the play; the destructor waits for the rest.
  void BeginClosing();

  HWND Handle() const { return Handle_; }

  // ---- Play requests (IPlayerService) ----
  void PlayContent(const TPlayContent& request) override;
  void PlayProgram(const std::string& programId);
  // Bound to the play-control thread's list end: the station's next program.
  void PlayNextProgram(TPlayMusicThread* sender, bool& handled);
  // A window command handed over by WM_COPYDATA (text: GBK, up to its NUL).
  void DoCopyDataCommand(uint32_t code, const std::string& text);
  // The current song while playing or buffering; otherwise a record with an empty id.
  void GetCurrentSong(TSongInfo& song) const override;
  void ShowPlayer() override;
  // Plays (mode 2) or adds (mode 0) the selected rows or the focused row of a song grid.
  void QueueSelectedSongs(TVirtualTree* tree, uint8_t mode) override;
  void QueueFocusedSong(TVirtualTree* tree, uint8_t mode) override;
  TProgramInfo CurrentProgram() const override { return CurrentProgram_; }
  QWidget* PlayerWindow() override { return this; }

  // ---- Display modes, controls, lists ----
  void SetDisplayMode(uint8_t mode);
  uint8_t DisplayMode() const { return Modes_->Mode(); }
  // The mini player no longer keeps above other windows (the client is
  // closing); shown or hidden, it stays where it is.
  void StopStayingOnTop();
  // Puts the window where it was left, wholly on a screen (a null place:
  // where its first show puts it).
  void PlaceAt(const QPoint& saved);
  void ClearAll();
  void AddToBlacklist(const TSongInfo& song);
  void PlayListChanged(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id);
  void ScrollToCurrentSong();
  void UpdateNowPlayingLabels();
  // The messenger's now-playing line: the program, the song and the singer
  // (the hints of the song and singer labels) on, or the line off.
  void ShowMessengerLine(bool playing);

  // ---- What tests and the shell read ----
  uint8_t StateMirror() const { return StateMirror_; }
  const TProgramInfoList& Programs() const { return Programs_; }
  uint8_t PreviousKind() const { return Content_.Kind; }
  bool FetchHintShown() const;
  QString FetchHintText() const;
  QString LengthText() const;
  QString ProgramLabelText() const;
  TPlayMusicThread& PlayThread() const { return *PlayThread_; }
  TPlayerSongTree& SongTree() const { return *Controls_->SongTree; }
  TProgramListBox& ProgramList() const { return *Controls_->ProgramList; }
  TScrollLabel& NowPlayingLabel() const { return *Controls_->NowPlayingLabel; }
  TScrollLabel& MiniNowPlayingLabel() const { return *Controls_->MiniLabel; }
  // The labels, bars and buttons as the user sees them.
  const TPlayerControls& Controls() const { return *Controls_; }
  bool PopOnPlay() const;
  void SetPopOnPlay(bool value);
  // The buttons by their names (the full window's; "Min..." the mini panel's).
  void ClickPlay();
  void ClickNext();
  void ClickStop();
  void ClickAddToLibrary();
  void ClickOrderSong();
  void ClickReport();
  void ClickAddToBlacklist();
  void ClickFavoriteProgram();
  void ClickProgramComments();
  void ClickProgramImage();
  void ClickDJName();
  void ClickNowPlayingItem(TScrollLabel* label, int itemIndex);
  void ClickSongTreeRow(int row, int zone);
  void DoubleClickSongTreeRow(int row);
  void ClickProgramListEntry(int index, int x);
  // Sets the volume from a bar; the other bar follows.
  void SetVolumeFromBar(int value, bool fromMiniBar);
  int VolumeBarValue(bool mini) const;

  // ---- TMessageTarget ----
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override;

  // ---- IPlayerWindow ----
  TPlayingProgram CurrentProgramIds() override;
  void ShowProgress(int32_t percent, const std::string& progressText) override;
  void ShowPlayState(const TPlayStateDisplay& display) override;
  void ShowSongPicture(const TPicture& picture) override;
  void RepaintSongTree() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct TSongFetch;
  struct TProgramFetch;
  struct TPathFetch;

  // PlayRequests.cpp
  void PlaySongRecords(const TSongInfoList& songs, uint8_t mode);
  void QueueSongFetch(const std::string& ids, uint8_t mode);
  void QueueProgramFetch(uint8_t kind, const std::string& argument, uint8_t mode);
  void ShowFetchedPrograms(const TProgramInfoList& programs, uint8_t mode);
  void AddProgramCopy(const TProgramInfo& program);
  // Lets every program of the list go, the picture worker's jobs for them first.
  void EmptyProgramList();
  void AddFetchedSongs(const TSongInfoList& songs, uint8_t mode);
  void QueuePathFetch(TVirtualTree* tree, const std::string& wantedIds, uint8_t mode);
  void LoadProgramSongs(const TGetSongParamList& params, TSongInfoList& songs);
  void LoadSongsByIds(const TGetSongParamList& params, TSongInfoList& songs);
  void SetCurrentProgram(const TProgramInfo& program);
  void ClearCurrentProgram();
  // Posts a hint message to the window unless it is going (any thread).
  void PostHint(uint32_t msg, intptr_t wParam);
  // Any thread: tells the user, after the current event, that what was asked
  // for has no song to play.
  void TellNothingPlayable();
  TCustomCommAgent& Agent() const;

  // The display's parts over the window's controls.
  void BuildDisplay();
  TPlayerControlActions ControlActions();
  // The full window again: the program mode while a program plays, else the song mode.
  void ShowFullMode();
  void ApplyDisplayMode(uint8_t mode);
  void RefreshProgramList();
  void ApplySongLabels(const std::string& song, const std::string& singer, const std::string& album);
  void ProgramPictureFetched(TProgramInfo& program);
  void ShowMessage(const std::string& utf8Text);
  std::string DataPath() const;
  // The session's user, or a guest without an id.
  const TUserInfo& User() const;
  bool PlayingOrBuffering() const { return StateMirror_ <= 1; }

  TPlayerSettings Settings_;
  TPlayerContext Context_;
  std::unique_ptr<TSkinData> PlayerSkin_;
  std::unique_ptr<TSkinData> MiniPlayerSkin_;
  HWND Handle_ = 0;
  uint8_t StateMirror_ = 4;
  TPlayContent Content_;
  TProgramInfo CurrentProgram_;
  // CurrentProgramIds is read by the play-control thread.
  std::mutex ProgramIdsLock_;
  TPlayingProgram ProgramIds_;
  TProgramInfoList Programs_;
  // Held by the jobs and loaders: false once the window is going, so a job
  // still queued touches nothing of it.
  std::shared_ptr<std::atomic<bool>> Alive_;

  std::unique_ptr<TExecuteComFunction> JobThread_;
  std::unique_ptr<TPlayMusicThread> PlayThread_;
  TDownProgramPicTool* PictureTool_ = nullptr;

  // The display; its parts hold the controls and the play-control thread.
  std::unique_ptr<TPlayerControls> Controls_;
  std::unique_ptr<TPlayerDisplayModes> Modes_;
  std::unique_ptr<TPlayerVolumeBars> VolumeBars_;
  std::unique_ptr<TNowPlayingLabels> NowPlaying_;
  std::unique_ptr<TPlayerSongActions> SongActions_;
  std::unique_ptr<TPlayListView> PlayList_;
  std::unique_ptr<TPlayerProgramPanel> ProgramPanel_;
};

}  // namespace yoxa
