#pragma once
// The player window's controls: its three panels (the program panel, the main
// panel with the play list, the one-line mini panel) built into the window in
// the skins' looks. The buttons, the clickable pictures and labels and the
// pop-up check box do what the actions handed in do; the parts of the display
// that show a control's content and take its clicks set its own events.
#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QSlider;
class QWidget;

namespace yoxa {

class TPlayerSongTree;
class TProgramListBox;
class TScrollLabel;
class TSizeGrip;
class TSkinCaption;
class TSkinData;
class TspSkinButton;
class TspSkinScrollBar;

struct TPlayerControlActions {
  std::function<void()> Play;
  std::function<void()> Next;
  std::function<void()> Stop;
  // The current song's buttons.
  std::function<void()> AddToLibrary;
  std::function<void()> OrderSong;
  std::function<void()> Report;
  std::function<void()> AddToBlacklist;
  // The current program's buttons, picture, name and DJ.
  std::function<void()> FavoriteProgram;
  std::function<void()> ProgramComments;
  std::function<void()> ProgramImage;
  std::function<void()> ProgramName;
  std::function<void()> DJName;
  // The current song's picture.
  std::function<void()> SongImage;
  std::function<void()> ClearList;
  std::function<void()> SongServerOptions;
  // The mini player; the full window again; minimised.
  std::function<void()> ShowMini;
  std::function<void()> ShowFull;
  std::function<void()> Minimize;
  std::function<void(bool on)> PopOnPlay;
};

class TPlayerControls final {
 public:
  // Lays the panels out in the window, side by side; the display modes show
  // some of them.
  TPlayerControls(QWidget& window, const TSkinData& skin, const TSkinData& miniSkin, TPlayerControlActions actions);
  TPlayerControls(const TPlayerControls&) = delete;
  TPlayerControls& operator=(const TPlayerControls&) = delete;

  // The skinned frame of the full modes: the caption and the size grip.
  TSkinCaption* Caption = nullptr;
  TSizeGrip* Grip = nullptr;
  // Program panel.
  QWidget* ProgramPanel = nullptr;
  QLabel* ProgramImage = nullptr;
  QLabel* ProgramLabel = nullptr;
  QLabel* DJNameLabel = nullptr;
  QLabel* PopularityLabel = nullptr;
  QLabel* PopularityCaption = nullptr;
  TProgramListBox* ProgramList = nullptr;
  // Main panel.
  QWidget* MainPanel = nullptr;
  TScrollLabel* NowPlayingLabel = nullptr;
  QLabel* SpecialImage = nullptr;
  QLabel* SongLabel = nullptr;
  QLabel* SingerLabel = nullptr;
  QLabel* AlbumLabel = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* ProgressLabel = nullptr;
  QSlider* VolumeBar = nullptr;
  TspSkinButton* PlayButton = nullptr;
  TspSkinButton* StopButton = nullptr;
  TPlayerSongTree* SongTree = nullptr;
  TspSkinScrollBar* SongScrollBar = nullptr;
  QLabel* LengthLabel = nullptr;
  QLabel* BackHintLabel = nullptr;
  QCheckBox* ShowOnPlayCheckBox = nullptr;
  // Mini panel.
  QWidget* MiniPanel = nullptr;
  TspSkinButton* MinPlayButton = nullptr;
  TspSkinButton* MinStopButton = nullptr;
  TScrollLabel* MiniLabel = nullptr;
  QProgressBar* MiniProgress = nullptr;
  QLabel* MiniProgressLabel = nullptr;
  QSlider* MiniVolumeBar = nullptr;

 private:
  QWidget* BuildProgramPanel(QWidget& window, const TSkinData& skin);
  QWidget* BuildMainPanel(QWidget& window, const TSkinData& skin);
  QWidget* BuildMiniPanel(QWidget& window, const TSkinData& skin);

  TPlayerControlActions Actions_;
};

}  // namespace yoxa
