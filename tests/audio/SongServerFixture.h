#pragma once
// A stand-in with its song servers serving the build's test songs, and the
// environment of a test that never touches the real configuration; nginx
// (tests/audio/NginxSongServer.h) serves the same songs to a test that asks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/NginxSongServer.h"
#include "tools/standin/SongServers.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

class SongServerFixture : public testing::Test {
 protected:
  void SetUp() override {
    standin::TStandinOptions options;
    options.StateDir = Folder / "standin";
    options.WithHttps = false;
    Standin = std::make_unique<standin::TStandin>(options);
    Songs().SetFolder(SongsFolder());
    Standin->Start();
  }
  void TearDown() override {
    Songs().Release();
    Standin->Stop();
  }
  standin::TSongServersState& Songs() { return Standin->State<standin::TSongServersState>("songs"); }
  std::string Url(const std::string& path) const { return Standin->BaseUrl("song1") + "/mp3/" + path; }
  // Outside CI a machine without nginx skips what needs it.
  static bool NginxAvailable() { return TNginxSongServer::Installed() || std::getenv("CI") != nullptr; }
  // The address of path ("/chunked/tone.ogg") on nginx, started at the first ask.
  std::string NginxUrl(const std::string& path) {
    if (!Nginx) {
      Nginx = std::make_unique<TNginxSongServer>(SongsFolder());
      EXPECT_TRUE(Nginx->Ready()) << "nginx did not come up";
    }
    return Nginx->Url(path);
  }

  TTempFolder Folder;
  TScopedEnv Registry{"YOXA_REGISTRY_FILE", (Folder / "registry.ini").string()};
  TScopedEnv Config{"XDG_CONFIG_HOME", (Folder / "config").string()};
  TScopedEnv Runtime{"XDG_RUNTIME_DIR", Folder.Path().string()};
  std::unique_ptr<standin::TStandin> Standin;
  std::unique_ptr<TNginxSongServer> Nginx;
};

}  // namespace yoxa::test
