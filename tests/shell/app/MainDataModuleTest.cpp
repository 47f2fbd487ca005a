// The main data module: the skin file each loader takes per edition, and the
// song-server speed test against the stand-in's song servers.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>

#include "platform/Errors.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "service/SharedUtils.h"
#include "service/jobs/DownLoad.h"
#include "shell/app/MainDataModule.h"
#include "tests/TestSupport.h"
#include "tools/standin/SpeedServers.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// An install of its own whose editions carry the stage's skin folder, less
// the files a case removes.
struct TEditionInstall {
  // Copies the whole skin folder first and then takes files away, so a case names just what it
  // lacks. fs::remove passes over a name that does not exist without an error: a misspelt one
  // would leave the install whole.
  TEditionInstall(const std::string& apKind, const std::vector<std::string>& removed) : ApKind(apKind) {
    const fs::path skin = fs::path(SkinFolder(Root.Path().string() + "/", apKind));
    fs::create_directories(skin);
    fs::copy(fs::path(YOXA_BINARY_DIR) / "stage/Etc/YoXa/Skin", skin, fs::copy_options::recursive);
    for (const std::string& file : removed) fs::remove(skin / file);
  }
  TMainDataModuleSettings Settings() const {
    TMainDataModuleSettings settings;
    // The same base, ending in '/', was given to SkinFolder above, so the module looks where the
    // files were copied.
    settings.AppPath = Root.Path().string() + "/";
    settings.ApKind = ApKind;
    // Each install has its own registry file, so neither the user's settings nor another case can
    // change a result.
    settings.Registry = TRegistry(Root / "registry.ini");
    return settings;
  }
  test::TTempFolder Root;
  std::string ApKind;
};

TEST(MainDataModuleSkins, EachLoaderTakesItsEditionsFile) {
  enum TLoader { Main, Player, Dialog, Chat, Login };
  struct TCase {
    const char* ApKind;
    std::vector<std::string> Removed;
    TLoader Loader;
    // The names of the files loaded, joined by commas in load order; empty when none was.
    std::string Loaded;
  };
  // The files a case does not remove are still there, which makes the empty results tell
  // something: YoXa without LogInSkin.ini loads no login skin although Dialog.ini is present, and
  // Kestrel without Dialog.ini loads none although LogInSkin.ini is. Player is the one loader here
  // that takes two files, and losing the first does not keep it from the second.
  const std::vector<TCase> cases = {
      {"YoXa", {}, Main, "ControlSkin.ini"},
      {"YoXa", {"ControlSkin.ini"}, Main, ""},
      {"YoXa", {}, Player, "Player.ini,MiniPlayer.ini"},
      {"YoXa", {"Player.ini"}, Player, "MiniPlayer.ini"},
      {"YoXa", {"Player.ini", "MiniPlayer.ini"}, Player, ""},
      {"YoXa", {}, Dialog, "Dialog.ini"},
      {"YoXa", {}, Chat, "ChatDialog.ini"},
      {"YoXa", {"ChatDialog.ini"}, Chat, ""},
      {"YoXa", {}, Login, "LogInSkin.ini"},
      {"YoXa", {"LogInSkin.ini"}, Login, ""},
      {"Kestrel", {}, Login, "Dialog.ini"},
      {"Kestrel", {"Dialog.ini"}, Login, ""},
      {"Marlin", {"LogInSkin.ini"}, Login, "Dialog.ini"},
      {"Marlin", {}, Main, "ControlSkin.ini"},
  };
  for (const TCase& c : cases) {
    // Made before the module so that it is destroyed after it: the module's files stay in place as
    // long as the module lives.
    TEditionInstall install(c.ApKind, c.Removed);
    TMainDataModule module(install.Settings());
    std::string loaded;
    switch (c.Loader) {
      case Main:
        loaded = module.LoadMainFormSkin();
        break;
      case Player:
        loaded = module.LoadPlayerSkins();
        break;
      case Dialog:
        loaded = module.LoadDialogSkin();
        break;
      case Chat:
        loaded = module.LoadChatDialogSkin();
        break;
      case Login:
        loaded = module.LoadLoginSkin();
        break;
    }
    // The loader prints as its number in TLoader, from 0 for Main to 4 for Login.
    EXPECT_EQ(loaded, c.Loaded) << c.ApKind << " loader " << c.Loader << " without " << c.Removed.size() << " files";
  }
}

// Unlike the .ini files above, whose absence gives an empty name, this picture is needed by the
// constructor itself, which throws.
TEST(MainDataModuleSkins, AMissingRequiredPictureStopsTheModule) {
  TEditionInstall install("YoXa", {"GrayLine.bmp"});
  EXPECT_THROW(TMainDataModule module(install.Settings()), EFileError);
}

class MainDataModuleSpeedTest : public testing::Test {
 protected:
  MainDataModuleSpeedTest() {
    standin::TStandinOptions options;
    // Inside the install's folder, so the server's state goes away together with it.
    options.StateDir = Install.Root / "standin";
    options.WithHttps = false;
    Standin = std::make_unique<standin::TStandin>(options);
    Standin->Start();
  }
  ~MainDataModuleSpeedTest() override {
    // The module goes before the servers stop, so no transfer of its own is still running against
    // them.
    Module.reset();
    Standin->Stop();
  }
  std::string Base(const std::string& server) const { return Standin->BaseUrl(server) + "/"; }
  // The registry's song servers: names and base addresses, '|' between.
  void SetServers(const std::vector<std::string>& servers) {
    std::string list;
    // For song-late and song2 the list reads song-late|<base>|song2|<base>, with no '|' at either
    // end.
    for (const std::string& server : servers) list += (list.empty() ? "" : "|") + server + "|" + Base(server);
    Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList", list);
  }
  TRegistry Registry() const { return TRegistry(Install.Root / "registry.ini"); }
  std::string CurSongServer() const {
    // "(none)" can be no address, so a value never written differs from an empty one.
    return Registry().ReadString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer").value_or("(none)");
  }
  void MakeModule() {
    TMainDataModuleSettings settings = Install.Settings();
    // Far above the delays of 400 and 3000 ms set below, so a late answer is not cut off by the
    // limit.
    settings.SpeedTestLimitMs = 20000;
    Module = std::make_unique<TMainDataModule>(settings);
  }
  // Every race here has a winner.
  bool RaceEnded() const {
    // Null until a first race has been started. A winner alone is not the end of a race: the
    // losers' transfers may still be running, so they are waited for too.
    const TSpeedSpy* spy = Module->LastSpeedTest();
    return spy != nullptr && !spy->Winner().empty() && !spy->Testing() && spy->TransfersEnded();
  }

  // The order matters: the servers keep their state in Install's folder, and the module is to go
  // before both.
  TEditionInstall Install{"YoXa", {}};
  std::unique_ptr<standin::TStandin> Standin;
  std::unique_ptr<TMainDataModule> Module;
};

TEST_F(MainDataModuleSpeedTest, TheFastestWholeDownloadBecomesTheCurrentSongServer) {
  Standin->State<standin::TSpeedServersState>("speed-servers").LateDelayMs = 400;
  struct TCase {
    std::vector<std::string> Servers;
    std::string Winner;
  };
  // The winner is the first whole download, not the first server to answer: in the second case
  // song-late wins in spite of its 400 ms delay, because neither of the others delivers the file.
  const std::vector<TCase> cases = {
      {{"song-fail", "song1"}, "song1"},
      {{"song-fail", "song-drop", "song-late"}, "song-late"},
      {{"song-late", "song2"}, "song2"},
  };
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "1");
  MakeModule();
  for (const TCase& c : cases) {
    // The race writes its winner just where a current server is already set, as the next test
    // shows. "old" also wipes the winner of the round before, so that a value left over cannot
    // pass for a new one.
    Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "old");
    SetServers(c.Servers);
    // Calls the timer's handler directly instead of waiting for the timer to fire.
    Module->TestDownServerTimerTimer();
    EXPECT_TRUE(test::WaitUntil([&] { return CurSongServer() == Base(c.Winner); }))
        << c.Winner << ": " << CurSongServer();
    // The next round must not start while this race runs, as a new race ends the old one.
    ASSERT_TRUE(test::WaitUntil([&] { return RaceEnded(); })) << c.Winner;
    // Lets reports still queued arrive before the second look: a loser that finishes later must
    // not overwrite the winner.
    ProcessMessages();
    EXPECT_EQ(CurSongServer(), Base(c.Winner));
  }
}

TEST_F(MainDataModuleSpeedTest, NoRaceOrNoWriteWhereTheRegistrySaysSo) {
  // Switched off: the timer stops for the rest of the run.
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "0");
  // A good server is listed, so it is the switch alone that keeps the race from starting.
  SetServers({"song1"});
  MakeModule();
  Module->TestDownServerTimerTimer();
  EXPECT_FALSE(Module->TestDownServerTimer()->isActive());
  EXPECT_EQ(Module->LastSpeedTest(), nullptr);

  // A list without a whole name and address pair starts nothing.
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "1");
  // One field without '|' is a name with no address.
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList", "song1");
  Module->TestDownServerTimerTimer();
  EXPECT_EQ(Module->LastSpeedTest(), nullptr);

  // Without a current song server the race writes none.
  SetServers({"song1"});
  Module->TestDownServerTimerTimer();
  ASSERT_TRUE(test::WaitUntil([&] { return RaceEnded(); }));
  // Winner holds the address of the file fetched, the base plus kSpeedTestFile, while
  // CurSongServer takes the base alone.
  EXPECT_EQ(Module->LastSpeedTest()->Winner(), Base("song1") + kSpeedTestFile);
  EXPECT_EQ(CurSongServer(), "(none)");
}

TEST_F(MainDataModuleSpeedTest, ANewRaceWhileTheLastOnesSlowTransfersRunEndsThemAndOnlyItReports) {
  // Three seconds leave room to start the second race while the first still waits for its answer.
  Standin->State<standin::TSpeedServersState>("speed-servers").LateDelayMs = 3000;
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "1");
  Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "old");
  MakeModule();
  SetServers({"song-late"});
  Module->TestDownServerTimerTimer();
  // Waits until the request has reached the slow server; otherwise the second race might find no
  // transfer to end.
  ASSERT_TRUE(test::WaitUntil(
      [&] { return Module->LastSpeedTest()->Testing() && !Standin->Log().ArrivalsForServer("song-late").empty(); }));
  SetServers({"song1"});
  Module->TestDownServerTimerTimer();
  EXPECT_TRUE(test::WaitUntil([&] { return CurSongServer() == Base("song1"); })) << CurSongServer();
  ASSERT_TRUE(test::WaitUntil([&] { return RaceEnded(); }));
  // The slow server's answer comes after the first race is gone: nothing changes.
  EXPECT_TRUE(test::WaitUntil([&] { return Standin->Log().ForServer("song-late").size() == 1; }, 10000));
  // Gives a report of the ended race the chance to be handled, so the last check would notice it.
  ProcessMessages();
  EXPECT_EQ(CurSongServer(), Base("song1"));
}

}  // namespace
}  // namespace yoxa
