#pragma once
// State of the stand-in's speed-race song servers, reached by tests through
// standin.State<TSpeedServersState>("speed-servers").
//   "song-late": /mp3/jingle/bb.dat after LateDelayMs
//   "song-fail": /mp3/jingle/bb.dat answered 503
//   "song-drop": /mp3/jingle/bb.dat cut after 1,000 of 65,536 announced bytes
#include <mutex>

namespace yoxa::standin {

struct TSpeedServersState {
  std::mutex Lock;
  int LateDelayMs = 300;
};

}  // namespace yoxa::standin
