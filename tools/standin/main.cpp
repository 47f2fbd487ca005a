// yoxa-standin: runs the local stand-in of the music service until it is
// ended (SIGTERM/SIGINT). Ports are written to <state-dir>/ports.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/FileUtils.h"
#include "tools/standin/ChatHub.h"
#include "tools/standin/Login.h"
#include "tools/standin/MediaServer.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialUser.h"

namespace {
volatile std::sig_atomic_t Stopping = 0;
void OnSignal(int) { Stopping = 1; }
}  // namespace

int main(int argc, char** argv) {
  yoxa::standin::TStandinOptions options;
  // The build puts the media server's script beside the stand-in.
  options.MediaScript = yoxa::ExecutableFolder() / "ftp_standin.py";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--state-dir" && i + 1 < argc) {
      options.StateDir = argv[++i];
    } else if (arg == "--install" && i + 1 < argc) {
      options.InstallDir = argv[++i];
    } else if (arg == "--no-https") {
      options.WithHttps = false;
    } else {
      std::cerr << "usage: yoxa-standin --state-dir DIR [--install STAGE] [--no-https]\n";
      return 2;
    }
  }
  if (options.StateDir.empty()) {
    std::cerr << "yoxa-standin: --state-dir is required\n";
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  try {
    yoxa::standin::TStandin standin(options);
    standin.Start();
    {
      auto& media = standin.State<yoxa::standin::TMediaServerState>(yoxa::standin::kMediaServer);
      std::lock_guard<std::mutex> lock(media.Mutex);
      if (!media.Error.empty()) {
        std::cerr << "yoxa-standin: no FTP media server, so no upload can be made: " << media.Error << "\n";
      }
    }
    if (!options.InstallDir.empty()) {
      WriteTrialConfig(standin, options.InstallDir);
      yoxa::standin::WriteTrialUserData(options.InstallDir);
      // The trial's second user writes to "tester" after the login, then
      // only when answered.
      yoxa::standin::StartAmbientChat(standin);
    }
    std::cerr << "yoxa-standin: serving on 127.0.0.1, ports in " << (options.StateDir / "ports") << "\n";
    while (!Stopping) ::pause();
    standin.Stop();
  } catch (const std::exception& error) {
    std::cerr << "yoxa-standin: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
