// Song servers for the speed test's race beside "song1" and "song2": one that
// answers the speed test's file late ("song-late", after TSpeedServersState's
// delay), one that fails it with an error status ("song-fail") and one that
// drops the connection halfway ("song-drop").
#include "tools/standin/SpeedServers.h"

#include <chrono>
#include <string>
#include <thread>

#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

std::string JingleBody() { return std::string(64 * 1024, '\x5A'); }

void RegisterSpeedServers(TStandin& standin) {
  standin.Server("song-late").Get("/mp3/jingle/bb.dat", [&standin](const httplib::Request&, httplib::Response& res) {
    int delayMs = 0;
    {
      auto& state = standin.State<TSpeedServersState>("speed-servers");
      std::lock_guard<std::mutex> lock(state.Lock);
      delayMs = state.LateDelayMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    res.set_content(JingleBody(), "application/octet-stream");
  });
  standin.Server("song-fail").Get("/mp3/jingle/bb.dat", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("busy", "text/plain");
  });
  standin.Server("song-drop").Get("/mp3/jingle/bb.dat", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(64 * 1024, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= 1000) return false;  // the connection drops
      const std::string piece(1000, '\x5A');
      return sink.write(piece.data(), piece.size());
    });
  });
}

TModuleRegistrar reg{"speed-servers", &RegisterSpeedServers};

}  // namespace

}  // namespace yoxa::standin
