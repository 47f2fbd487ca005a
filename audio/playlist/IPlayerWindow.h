#pragma once
// What the play-control thread needs of the player window: the program that
// plays, and the visible effects of playback (progress, the player's state,
// the song picture, the song tree). The thread works out what each effect
// shows; the window only puts it on its controls. Every call except
// CurrentProgramIds comes on the UI thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/Picture.h"
#include "service/PublicUnit.h"

namespace yoxa {

// The program of the listening report; empty texts when no program plays.
struct TPlayingProgram {
  std::string StationId;
  std::string Id;
  std::string DJId;
};

// One change of the player window's controls after a player state or a
// failed open. Texts are GBK.
struct TPlayStateDisplay {
  uint8_t State = 0;  // the player's state (IW6PlayMusic::GetState numbers)
  // The window's state mirror; none: unchanged.
  std::optional<uint8_t> StateMirror;
  // The Play and Stop buttons enabled or not; none: unchanged.
  std::optional<bool> PlayEnabled;
  std::optional<bool> StopEnabled;
  // The song, singer and album labels and their hints; none: unchanged.
  struct TLabels {
    std::string Song, Singer, Album;
    std::string SongHint, SingerHint, AlbumHint;
  };
  std::optional<TLabels> Labels;
  // The song picture is stretched from this one; null: unchanged.
  TPictureRef SongPicture;
  // The messenger's now-playing line on or off (for Song); none: unchanged.
  std::optional<bool> NowPlaying;
  std::optional<TSongInfo> Song;  // the current song, when there is one
  bool ScrollToCurrentRow = false;
  // The mini panel's now-playing label emptied and given these items; none: unchanged.
  std::optional<std::vector<std::string>> MiniPanelItems;
  bool RebuildScrollLabels = false;  // the now-playing scroll labels
  bool RepaintSongTree = false;
  bool RepaintProgramList = false;
  // Every song of the list failed to open and playback gave up.
  bool NothingPlayable = false;
  // Songs that could not be fetched were passed over before this one opened.
  bool SongsNotFetched = false;
};

class IPlayerWindow {
 public:
  virtual ~IPlayerWindow() = default;
  // Any thread: the window keeps it safe to read while a song ends.
  virtual TPlayingProgram CurrentProgramIds() = 0;
  // The progress gauge and the mini player's bar take the percent; the two
  // progress labels read "position/length" ("nn:ss/nn:ss").
  virtual void ShowProgress(int32_t percent, const std::string& progressText) = 0;
  virtual void ShowPlayState(const TPlayStateDisplay& display) = 0;
  // The current song's picture, stretched into the song picture.
  virtual void ShowSongPicture(const TPicture& picture) = 0;
  virtual void RepaintSongTree() = 0;
};

}  // namespace yoxa
