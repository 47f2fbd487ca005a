#pragma once
// The play list as the player window's song tree shows it: the rows follow
// the play-control thread's list, the row of the current song is kept in
// view, a row's zones play or stop it, delete, add, blacklist it and open its
// ring tones and lyrics, and the length label sums the list.
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QWidget;

namespace yoxa {

class TPlayMusicThread;
class TPlayerContext;
class TPlayerSongActions;
class TPlayerSongTree;
class TSongListManager;
class TspSkinScrollBar;

class TPlayListView final {
 public:
  // playingOrBuffering: whether the current song plays or buffers (false once
  // the window is going, as its tree outlives the play-control thread).
  TPlayListView(QWidget& window, TPlayerSongTree& tree, TspSkinScrollBar& scrollBar, QLabel& lengthLabel,
                TPlayMusicThread& thread, TPlayerSongActions& songActions, const TPlayerContext& context,
                std::function<bool()> playingOrBuffering);

  // A change notice of the play list (kSongListAdded, ...Reset, ...Removed).
  void ListChanged(TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id);
  void ScrollToCurrentSong();
  void ClickRow(int row, int zone);
  void DoubleClickRow(int row);
  void Repaint();

 private:
  void ShowRingToneMenu();

  QWidget& Window_;
  TPlayerSongTree& Tree_;
  TspSkinScrollBar& ScrollBar_;
  QLabel& LengthLabel_;
  TPlayMusicThread& Thread_;
  TPlayerSongActions& SongActions_;
  const TPlayerContext& Context_;
  std::function<bool()> PlayingOrBuffering_;
};

}  // namespace yoxa
