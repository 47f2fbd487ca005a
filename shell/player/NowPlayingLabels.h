#pragma once
// What plays now, as the player window shows it: the now-playing lines of the
// full and the mini panel (and the main window's, through the host) with
// their clickable items, the song's labels, picture and progress, and the
// messenger's now-playing line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/MsnDisplayerUnit.h"
#include "audio/playlist/IPlayerWindow.h"

namespace yoxa {

class TPlayMusicThread;
class TPlayerContext;
class TPlayerControls;
class TScrollLabel;

class TNowPlayingLabels final {
 public:
  // currentProgram: the window's, read as it changes; favoriteProgram: what
  // the program popup's favourite button does.
  TNowPlayingLabels(const TPlayerControls& controls, TPlayMusicThread& thread, const TProgramInfo& currentProgram,
                    const TPlayerContext& context, std::function<void()> favoriteProgram);

  // The now-playing items of both lines and the main window's for that state
  // mirror (0 playing, 1 buffering, other: none).
  void Update(uint8_t stateMirror);
  void ShowSongLabels(const std::string& song, const std::string& singer, const std::string& album);
  // The labels and their hints; the messenger's line reads the song and the
  // singer from the hints.
  void ShowLabels(const TPlayStateDisplay::TLabels& labels);
  void ShowProgress(int32_t percent, const std::string& progressText);
  void ShowSongPicture(const TPicture& picture);
  // The program, the song and the singer on the messenger's line, or the line off.
  void ShowMessengerLine(bool playing);
  // What a click on an item of a now-playing line opens.
  void ClickItem(TScrollLabel* label, int itemIndex);
  // The detail page of the song that plays.
  void ClickSongImage();

 private:
  const TPlayerControls& Controls_;
  TPlayMusicThread& Thread_;
  const TProgramInfo& Program_;
  const TPlayerContext& Context_;
  std::function<void()> FavoriteProgram_;
  TMsnDisplayer MsnDisplayer_;
};

}  // namespace yoxa
