#pragma once
// State of the stand-in's song servers ("song1", "song2"), reached by tests
// through standin.State<TSongServersState>("songs").
//
// Paths (each server serves the same):
//   /mp3/<file>                    the file, whole
//   /mp3/throttle/<bytes/s>/<file> the file at that rate
//   /mp3/stall/<bytes>/<file>      that many bytes, then nothing until Release()
//   /mp3/cut/<bytes>/<file>        the full length announced, the connection
//                                  closed after that many bytes
//   /mp3/nosize/<file>             the file without an announced length
//   /mp3/gzip/<file>               the file gzip-compressed (Content-Encoding:
//                                  gzip), whatever the client accepts
//   /mp3/redirect/<rest>           a 302 answer with a body of its own that
//                                  sends the client on to /mp3/<rest>
//   Modes chain: /mp3/throttle/64000/cut/200000/<file>
//   /mp3/jingle/bb.dat             the speed test's file
//   /uploadmedia/<aa>/<bb>/<file>  a song a user uploaded, from the media
//                                  server's folder (read only, no links)
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace yoxa::standin {

struct TSongServersState {
  std::mutex Lock;
  std::condition_variable Changed;
  // Where the songs are; empty: <install>/standin/songs.
  std::filesystem::path Folder;
  bool StallReleased = false;
  // Transfers that reached their stall point so far.
  int StallsReached = 0;

  void SetFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(Lock);
    Folder = folder;
  }
  // Lets every stalled transfer go on (also those that stall later).
  void Release() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      StallReleased = true;
    }
    Changed.notify_all();
  }
  // Waits until a transfer stands at its stall point; false after the limit.
  template <class Duration>
  bool WaitForStall(Duration limit) {
    std::unique_lock<std::mutex> lock(Lock);
    return Changed.wait_for(lock, limit, [this] { return StallsReached > 0; });
  }
};

}  // namespace yoxa::standin
