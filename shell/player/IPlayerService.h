#pragma once
// The player window as the other windows of the client reach it: the main
// window's and the pages' play requests, the play and add clicks of every
// song grid, and what plays now for the chat's links. The start hands the
// client's player to the windows (tests their own); a window handed none asks
// nothing of a player. A service that plays only what it is asked (the main
// window's requests) leaves the rest as a missing player has it.
#include <cstdint>

#include "service/PublicUnit.h"

class QWidget;

namespace yoxa {

struct TPlayContent;
class TVirtualTree;

class IPlayerService {
 public:
  virtual ~IPlayerService() = default;
  virtual void PlayContent(const TPlayContent& content) = 0;
  virtual void ShowPlayer() = 0;
  // Plays (mode 2) or adds (mode 0) the selected rows or the focused row of a song grid.
  virtual void QueueSelectedSongs(TVirtualTree*, uint8_t) {}
  virtual void QueueFocusedSong(TVirtualTree*, uint8_t) {}
  // The current song while playing or buffering; otherwise a record with an empty id.
  virtual void GetCurrentSong(TSongInfo& song) const { song = TSongInfo(); }
  // The program the player plays from (an empty id: none).
  virtual TProgramInfo CurrentProgram() const { return TProgramInfo(); }
  // The player's window, which stays usable beside a modal picker; null while
  // there is none.
  virtual QWidget* PlayerWindow() { return nullptr; }
};

}  // namespace yoxa
