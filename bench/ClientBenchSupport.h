#pragma once
// What the benchmarks that run the client as a process share: its private
// install tree and settings against a stand-in of the service, and a wait.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "service/session/WindowCommands.h"
#include "tools/standin/Login.h"
#include "tools/standin/Standin.h"

namespace yoxa::bench {

// Waits until done() or the limit, looking every step.
template <class F>
bool WaitUntil(F done, int limitMs, std::chrono::microseconds step) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// The client's own folders under root (install/ with the stage's pictures and
// skins, its registry file, XDG folders, a 0700 runtime folder), set in this
// process's environment for the clients it starts.
inline void MakeClientHome(const std::filesystem::path& root, const std::filesystem::path& stage,
                           std::initializer_list<const char*> moreFolders = {}) {
  namespace fs = std::filesystem;
  for (const char* folder : {"install/bin", "install/Data", "install/Down", "config", "data", "runtime", "home"}) {
    fs::create_directories(root / folder);
  }
  for (const char* folder : moreFolders) fs::create_directories(root / folder);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  fs::create_directory_symlink(stage / "Etc", root / "install/Etc");
  setenv("YOXA_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  TRegistry(root / "registry.ini")
      .WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", (root / "install").string() + "/");
}

// The stand-in of the service for the client home at root, started, with
// its trial configuration in the install's settings.
inline std::unique_ptr<standin::TStandin> StartTrialStandin(const std::filesystem::path& root) {
  standin::TStandinOptions options;
  options.StateDir = root / "standin";
  options.InstallDir = root / "install";
  auto server = std::make_unique<standin::TStandin>(options);
  server->Start();
  standin::WriteTrialConfig(*server, root / "install");
  return server;
}

}  // namespace yoxa::bench
