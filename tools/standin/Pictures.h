#pragma once
// The stand-in's picture server ("pictures"), reached by tests through
// standin.State<TPicturesState>("pictures").
//
// Paths:
//   /pic/<w>x<h>/<name>      a PNG of that size drawn for the name (any
//                            extension: readers go by content)
//   /pic/empty.jpg           an empty body
//   /pic/broken.jpg          bytes that are no picture
//   /pic/gate/<name>         a 16 x 16 PNG, sent only once Release() was called
//   anything else            404
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace yoxa::standin {

// A PNG of width x height: a red field with a green diagonal.
std::string MakeTestPicture(uint32_t width, uint32_t height);

enum class TFaceGender { Unknown, Female, Male };
// A PNG of width x height drawn for a name of the picture server: a face for
// a user's picture (the name begins with "u"), long-haired for a woman, else a
// record sleeve. Colours and motif follow the name, so two names give two
// different pictures.
std::string MakeNamedPicture(uint32_t width, uint32_t height, const std::string& name,
                             TFaceGender gender = TFaceGender::Unknown);

struct TPicturesState {
  std::mutex Lock;
  std::condition_variable Changed;
  int GateReached = 0;
  bool GateReleased = false;

  void Release() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      GateReleased = true;
    }
    Changed.notify_all();
  }
  template <class Duration>
  bool WaitForGate(Duration limit) {
    std::unique_lock<std::mutex> lock(Lock);
    return Changed.wait_for(lock, limit, [this] { return GateReached > 0; });
  }
};

}  // namespace yoxa::standin
