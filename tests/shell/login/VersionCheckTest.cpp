#include "shell/login/VersionCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "service/session/WindowCommands.h"
#include "service/stores/SongDataBaseManager.h"
#include "shell/login/WaitSplashForm.h"
#include "tests/shell/login/LoginTestSupport.h"

namespace yoxa::test {
namespace {

namespace fs = std::filesystem;

class VersionCheckTest : public TLoginStandinTest {
 protected:
  TRegistry Reg() { return TRegistry(Temp / "registry.ini"); }
  std::optional<std::string> RegValue(const char* name) {
    return Reg().ReadString(THive::LocalMachine, kYoxaLiveKey, name);
  }
  TVersionCheckSettings Settings() {
    TVersionCheckSettings settings;
    settings.AppPath = App;
    settings.Registry = Reg();
    settings.ShowMessage = [this](const std::string& text) { Notices.push_back(GbkToUtf8(text)); };
    settings.ShowUpdateWait = [this](const std::string&) { ++Waits; };
    settings.StartInstaller = [this](const fs::path& program) {
      Started.push_back(program);
      return fs::exists(program);
    };
    return settings;
  }
  void WriteClientProgress(int percent) {
    WriteFileAtomically(App / kClientDownProgressFile, "2.100000000\r\n" + std::to_string(percent) + "\r\n");
  }
  void InstallerPresent() { WriteFileAtomically(App / kClientInstallerProgram, "#!/bin/sh\n"); }
  std::vector<std::string> Notices;
  std::vector<fs::path> Started;
  int Waits = 0;
};

struct TStatusCase {
  const char* Name;
  std::string Reply;
  int32_t Verbose;
  int32_t Result;
  std::vector<std::string> Notices;
  bool WritesServers;
};

TEST_F(VersionCheckTest, StatusRepliesGiveTheirResultsMessagesAndRegistryValues) {
  const std::vector<TStatusCase> cases = {
      {"same version, service up", "2.000603313|0|http://u/|9|50|prof|one|http://s1/", 1, kVersionGoOn, {}, true},
      {"older version, service down", "1.0|0|http://u/|3|50|prof|one|http://s1/", 1, kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络 断连！"}, true},
      {"five fields: status stays 0", "1.0|0|http://u/|9|50", 0, kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络 断连！"}, false},
      {"update kind 2", "2.1|2|http://u/|9|50|prof|one|http://s1/", 1, kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络断连！"}, true},
      {"update kind 2 quiet", "2.1|2|http://u/|9|50|prof|one|http://s1/", 0, kVersionServiceUnusable, {}, true},
      {"address not http", "2.1|0|ftp://u/|9|50|prof|one|http://s1/", 1, kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络断连！"}, true},
      {"newer optional, nothing downloaded", "2.1|0|HTTP://u/|9|50|prof|one|http://s1/", 1, kVersionGoOn, {}, true},
  };
  for (const TStatusCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Notices.clear();
    fs::remove(Temp / "registry.ini");
    GuestPollMinutes = 7;
    ScriptStatus(c.Reply);
    EXPECT_EQ(CheckVersionAtLogin(c.Verbose, Settings()), c.Result);
    EXPECT_EQ(Notices, c.Notices);
    EXPECT_EQ(RegValue("SongServerList").has_value(), c.WritesServers);
    if (c.WritesServers) {
      EXPECT_EQ(*RegValue("SongServerList"), "one|http://s1/");
      EXPECT_EQ(*RegValue("CurSongServer"), "http://s1/");
      EXPECT_EQ(GuestPollMinutes, 50);
    } else {
      EXPECT_EQ(GuestPollMinutes, 7);
    }
  }
}

TEST_F(VersionCheckTest, ACurrentSongServerInTheListIsKept) {
  Reg().WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "http://s2/");
  ScriptStatus("2.000603313|0|http://u/|9|30|prof|one|http://s1/|two|http://s2/");
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionGoOn);
  EXPECT_EQ(*RegValue("CurSongServer"), "http://s2/");
  EXPECT_EQ(*RegValue("SongServerList"), "one|http://s1/|two|http://s2/");
  EXPECT_EQ(GuestPollMinutes, 30);
}

TEST_F(VersionCheckTest, UnreachableServiceIsResultZeroWithTheConnectionMessage) {
  ServerInfoAndStatusUrl = "http://127.0.0.1:1/q7v/s_pv2.0.q";
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionServiceUnusable);
  EXPECT_EQ(Notices, std::vector<std::string>{"与 服务器 连接失败，请检查是否网络断连！"});
  Notices.clear();
  EXPECT_EQ(CheckVersionAtLogin(0, Settings()), kVersionServiceUnusable);
  EXPECT_TRUE(Notices.empty());
}

TEST_F(VersionCheckTest, ANewerClientDownloadedWholeStartsTheInstaller) {
  ScriptStatus("2.100000000|0|http://u/|9|50|prof|one|http://s1/");
  WriteClientProgress(100);
  InstallerPresent();
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionInstallerStarted);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0], App / "bin/MendWise");
}

TEST_F(VersionCheckTest, AnInstallerThatCannotStartIsNoHandOver) {
  WriteClientProgress(100);
  ScriptStatus("2.100000000|0|http://u/|9|50|prof|one|http://s1/");
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionGoOn);
  ScriptStatus("2.100000000|1|http://u/|9|50|prof|one|http://s1/");
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionUpdateMissing);
  EXPECT_EQ(Waits, 0);
  EXPECT_EQ(Notices.back(), "更新包没有下载完成，程序无法正常工作！");
  // The real starter: the program is missing.
  TVersionCheckSettings real = Settings();
  real.StartInstaller = nullptr;
  EXPECT_EQ(CheckVersionAtLogin(1, real), kVersionUpdateMissing);
}

TEST_F(VersionCheckTest, AMandatoryUpdateWaitsAndStartsTheInstallerWhenTheWaitEndsComplete) {
  ScriptStatus("2.100000000|1|http://u/|9|50|prof|one|http://s1/");
  InstallerPresent();
  WriteClientProgress(40);
  TVersionCheckSettings settings = Settings();
  settings.ShowUpdateWait = [this](const std::string&) {
    ++Waits;
    WriteClientProgress(100);
  };
  EXPECT_EQ(CheckVersionAtLogin(1, settings), kVersionInstallerStarted);
  EXPECT_EQ(Waits, 1);
  WriteClientProgress(40);
  settings.ShowUpdateWait = [this](const std::string&) { ++Waits; };
  EXPECT_EQ(CheckVersionAtLogin(1, settings), kVersionUpdateMissing);
}

TEST_F(VersionCheckTest, TheWaitDialogRestartsTheFetcherAndClosesAtHundredPercent) {
  WriteClientProgress(10);
  std::atomic<int> starts{0};
  TWaitSplashSettings settings;
  settings.AppPath = App;
  settings.PollMs = 20;
  settings.StartUpdateFetcher = [&] {
    if (++starts == 3) WriteClientProgress(100);
  };
  ShowUpdateWait(Utf8ToGbk("正在下载更新包，请稍等..."), settings);
  EXPECT_EQ(starts.load(), 3);  // creation, then two polls below 100
  EXPECT_EQ(WaitSplashForm, nullptr);
}

TEST(ServerStatusTest, APollValueThatIsNoNumberLeavesTheLaterFields) {
  const TServerStatus status = ParseServerStatus("2.0|0|http://u/|9|x|prof|one|http://s1/");
  EXPECT_EQ(status.Status, "9");
  EXPECT_FALSE(status.GuestPollMinutes.has_value());
  EXPECT_TRUE(status.SongServerList.empty());
}

// ---- catalogue ----

class CatalogueTest : public VersionCheckTest {
 protected:
  // A downloaded catalogue: one song file of its own text per name.
  void Download(const std::string& tag) {
    for (const std::string& name : {std::string("SongData.dat"), std::string("AlbumData.dat"),
                                    std::string("SongDataSingerList_1.0_a")}) {
      WriteFileAtomically(App / kCatalogueDownloadFolder / name, tag + name);
    }
    WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n11,12,13\r\n");
  }
  std::string DataFile(const std::string& name) { return ReadWholeFile(App / "Data" / name); }
  TSongDownProgress Progress() {
    TSongDownProgress progress;
    ReadSongDownProgress(App, progress);
    return progress;
  }
};

TEST_F(CatalogueTest, AFinishedDownloadBeforeTheFirstLoginIsCopiedAndMarkedInstalled) {
  Download("new:");
  TCatalogueInstallSettings settings;
  settings.AppPath = App;
  EXPECT_EQ(InstallSongCatalogue(settings), "11,12,13");
  EXPECT_EQ(DataFile("SongData.dat"), "new:SongData.dat");
  EXPECT_EQ(DataFile("SongDataSingerList_1.0_a"), "new:SongDataSingerList_1.0_a");
  EXPECT_EQ(Progress().Percent, 0);
  EXPECT_EQ(Progress().Version, "7");
  EXPECT_FALSE(SongDataBase);
}

TEST_F(CatalogueTest, ADownloadStillRunningIsLeftButItsNewSongsAreReturned) {
  Download("new:");
  WriteFileAtomically(App / kSongDownProgressFile, "7\r\n60\r\n11\r\n");
  TCatalogueInstallSettings settings;
  settings.AppPath = App;
  EXPECT_EQ(InstallSongCatalogue(settings), "11");
  EXPECT_FALSE(fs::exists(App / "Data/SongData.dat"));
  EXPECT_EQ(Progress().Percent, 60);
}

TEST_F(CatalogueTest, ACopyFailingHalfWayLeavesTheOldCatalogueWholeAndTheDatabasesReopened) {
  SongDataBase.Exchange(std::make_shared<TSongDataBaseManager>(AppPath + "Data/SongData", 1));
  AlbumDataBase.Exchange(std::make_shared<TAlbumDataBaseManager>(AppPath + "Data/AlbumData", 1));
  const auto before = SongDataBase.Get();
  const std::string oldSongs = DataFile("SongData.dat");
  Download("new:");
  TCatalogueInstallSettings settings;
  settings.AppPath = App;
  int renames = 0;
  settings.BeforeRename = [&](const std::string&) {
    if (++renames == 1) throw EFileError("disk full");
  };
  EXPECT_THROW(InstallSongCatalogue(settings), EFileError);
  EXPECT_EQ(DataFile("SongData.dat"), oldSongs);
  EXPECT_EQ(Progress().Percent, 100);  // still to be installed
  ASSERT_TRUE(SongDataBase);
  EXPECT_NE(SongDataBase.Get(), before);
  EXPECT_EQ(SongDataBase->BasePath(), AppPath + "Data/SongData");
  for (const auto& entry : fs::directory_iterator(App / "Data")) {
    EXPECT_EQ(entry.path().filename().string().find(".install"), std::string::npos) << entry.path();
  }
}

TEST_F(CatalogueTest, ASearchOnAJobThreadDuringTheInstallationEndsOnAValidDatabase) {
  SongDataBase.Exchange(std::make_shared<TSongDataBaseManager>(AppPath + "Data/SongData", 1));
  AlbumDataBase.Exchange(std::make_shared<TAlbumDataBaseManager>(AppPath + "Data/AlbumData", 1));
  for (int i = 0; i < 3; ++i) {
    WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n\r\n");
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    std::thread searcher([&] {
      while (!stop) {
        TSongDataArray songs;
        if (auto db = SongDataBase.Get()) db->QuerySongsRange(1, 100, songs);
        ++searches;
      }
    });
    TCatalogueInstallSettings settings;
    settings.AppPath = App;
    settings.BeforeRename = [&](const std::string&) {
      const int seen = searches.load();
      WaitUntil([&] { return searches.load() > seen; });
    };
    EXPECT_NO_THROW(InstallSongCatalogue(settings));
    stop = true;
    searcher.join();
    EXPECT_GT(searches.load(), 0);
  }
  EXPECT_EQ(SongDataBase->BasePath(), AppPath + "Data/SongData");
}

TEST_F(CatalogueTest, NewSongLinesAreAppendedOnlyToAnExistingListAndPoppedInOrder) {
  AppendNewSongIdList(App, "1,2");
  EXPECT_FALSE(fs::exists(App / kNewSongIdListFile));
  WriteFileAtomically(App / kNewSongIdListFile, "");
  AppendNewSongIdList(App, "1,2");
  AppendNewSongIdList(App, "3");
  EXPECT_EQ(PopNewSongIdList(App), "1,2");
  EXPECT_EQ(PopNewSongIdList(App), "3");
  EXPECT_EQ(PopNewSongIdList(App), "");
}


// Test programs in place of the installer and the update fetcher: each
// records its start in a file beside it.
void WriteRecordingProgram(const fs::path& program) {
  fs::create_directories(program.parent_path());
  WriteFileAtomically(program, "#!/bin/sh\necho \"started $*\" > \"$0.started\"\n");
  fs::permissions(program, fs::perms::owner_all);
}

TEST_F(VersionCheckTest, TheRealStartersRunTheInstallersAndFetchersOfTheInstall) {
  const fs::path installer = App / kClientInstallerProgram;
  WriteRecordingProgram(installer);
  WriteClientProgress(100);
  ScriptStatus("2.100000000|0|http://u/|9|50|prof|one|http://s1/");
  TVersionCheckSettings real = Settings();
  real.StartInstaller = nullptr;
  EXPECT_EQ(CheckVersionAtLogin(1, real), kVersionInstallerStarted);
  const fs::path record = installer.string() + ".started";
  ASSERT_TRUE(WaitUntil([&] { return TryReadWholeFile(record) == std::optional<std::string>("started \n"); }));

  const fs::path fetcher = App / kUpdateFetcherProgram;
  WriteRecordingProgram(fetcher);
  EXPECT_TRUE(StartUpdateFetcherNow(App));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(fetcher.string() + ".started"); }));
}

}  // namespace
}  // namespace yoxa::test
