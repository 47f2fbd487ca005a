#pragma once
// What the player window shows and how it lays itself out: the three display
// modes, the program list's entries, the now-playing items by player state,
// the play list's length, and the addresses of detail and comment pages.
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/player/IPlayerHost.h"

namespace yoxa {

// Display modes.
enum : uint8_t {
  kDisplayProgram = 0,
  kDisplaySong = 1,
  kDisplayMini = 2,
};

struct TDisplayModeLayout {
  QSize ClientSize;
  int MinimumHeight = 0;
  bool Sizeable = true;
  bool StaysOnTop = false;
  bool ProgramPanel = false;
  bool MainPanel = false;
  bool MiniPanel = false;
};
TDisplayModeLayout DisplayModeLayout(uint8_t mode);

// The frame moved up so that its bottom ends inside the work area.
QRect KeepBottomInWorkArea(const QRect& frame, const QRect& workArea);

// Where a shown window goes when a mode change gives its frame a new size:
// its bottom right corner stays, so the one-line player takes the place of the
// full window's foot and gives it back, and the frame is held inside the work
// area.
QRect FrameForNewMode(const QRect& frame, const QSize& newFrameSize, const QRect& workArea);

// Where a window that was never placed first shows: the bottom right of the
// work area, clear of the main window, which opens at its top left.
QPoint DefaultPlayerPosition(const QRect& workArea, const QSize& frameSize);

// " 停止   " + name while that program plays or buffers, else " 播放   " + name
// (name cut to 16 bytes with "..."). GBK.
std::string ProgramEntryText(const TProgramInfo& program, bool playingThis);

// Detail pages: "http://" + profileHost + page + id.
enum : uint8_t { kSongDetailPage = 1, kProgramDetailPage = 3, kDJDetailPage = 4 };
std::string DetailPageAddress(uint8_t page, const std::string& id, const std::string& profileHost);

// The comment page of a program on the service's update host (baseUrl
// carries its own "http://"); each text UTF-8 and percent-encoded.
std::string ProgramCommentAddress(const std::string& baseUrl, const TProgramInfo& program, const std::string& nickName);

// The now-playing items by the state mirror (0 playing, 1 buffering, other: none).
std::vector<TNowPlayingItem> NowPlayingItems(uint8_t stateMirror, const std::optional<TSongInfo>& current,
                                             const std::optional<TSongInfo>& next, const TProgramInfo& program,
                                             const std::string& profileHost);

// "m分s秒" of the play list's seconds (GBK).
std::string PlayListLengthText(int32_t totalSeconds);

}  // namespace yoxa
