/*
 * Tests what happens around a login: the server status reply is judged, its values are stored, a
 * client update is handed to an installer or waited for, and a downloaded song catalogue is
 * installed. The version tests replace messages, waiting and starting with callbacks that record
 * their calls. The catalogue tests write download files and a progress file whose percent triggers
 * the installation, then check the catalogue folder, the open databases and the progress. One of
 * them kills a second process of this program during installations to show that one whole
 * catalogue is left each time.
 */
#include "shell/login/VersionCheck.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CatalogueFolder.h"
#include "service/stores/SongDataBaseManager.h"
#include "shell/login/SetOptionForm.h"
#include "shell/login/WaitSplashForm.h"
#include "shell/pages/PageSessionAccess.h"
#include "tests/shell/login/LoginTestSupport.h"

namespace yoxa::test {
namespace {

namespace fs = std::filesystem;

class VersionCheckTest : public TLoginStandinTest {
 protected:
  // Creates the folder while the members are being initialised, so TMPDIR names an existing folder
  // before a test body runs. Temp belongs to the base class and is therefore ready by then.
  static std::string MadeFolder(const fs::path& folder) {
    fs::create_directories(folder);
    return folder.string();
  }
  // The installation clears what killed runs left in the temporary folder:
  // only this test's own.
  TScopedEnv TemporaryFolder{"TMPDIR", MadeFolder(Temp / "tmp")};
  TRegistry Reg() { return TRegistry(Temp / "registry.ini"); }
  std::optional<std::string> RegValue(const char* name) {
    return Reg().ReadString(THive::LocalMachine, kYoxaLiveKey, name);
  }
  // The defaults for a check without real side effects. StartInstaller reports success just when
  // the program file exists, so calling InstallerPresent or leaving it out decides whether a start
  // works. Messages arrive in GBK and are kept as UTF-8 to compare with the literals here.
  TVersionCheckSettings Settings() {
    TVersionCheckSettings settings;
    settings.Session = Session();
    settings.AppPath = App;
    settings.Registry = Reg();
    settings.ShowMessage = [this](const std::string& text) { Notices.push_back(GbkToUtf8(text)); };
    settings.ShowUpdateWait = [this](const std::string&) { ++Waits; };
    settings.StartInstaller = [this](const fs::path& program) {
      Started.push_back(program);
      return fs::exists(program);
    };
    settings.ProfileWebHostGiven = [this](const std::string& host) { ProfileHosts.push_back(host); };
    return settings;
  }
  // Two lines, each ending in CR LF: the downloaded version and the percent. The version
  // 2.100000000 matches the status replies of the update tests.
  void WriteClientProgress(int percent) {
    WriteFileAtomically(App / kClientDownProgressFile, "2.100000000\r\n" + std::to_string(percent) + "\r\n");
  }
  void InstallerPresent() { WriteFileAtomically(App / kClientInstallerProgram, "#!/bin/sh\n"); }
  std::vector<std::string> Notices;
  std::vector<fs::path> Started;
  std::vector<std::string> ProfileHosts;
  int Waits = 0;
};

// WritesServers stands for several effects that come together: the server list, the current
// server, the poll minutes and the profile host are either all taken from the reply or all left
// alone.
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
      {"older version, service down",
       "1.0|0|http://u/|3|50|prof|one|http://s1/",
       1,
       kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络 断连！"},
       true},
      {"five fields: status stays 0",
       "1.0|0|http://u/|9|50",
       0,
       kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络 断连！"},
       false},
      {"update kind 2",
       "2.1|2|http://u/|9|50|prof|one|http://s1/",
       1,
       kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络断连！"},
       true},
      {"update kind 2 quiet", "2.1|2|http://u/|9|50|prof|one|http://s1/", 0, kVersionServiceUnusable, {}, true},
      {"address not http",
       "2.1|0|ftp://u/|9|50|prof|one|http://s1/",
       1,
       kVersionServiceUnusable,
       {"与服务器连接 失败，请检查是否 网络断连！"},
       true},
      {"newer optional, nothing downloaded", "2.1|0|HTTP://u/|9|50|prof|one|http://s1/", 1, kVersionGoOn, {}, true},
  };
  for (const TStatusCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Notices.clear();
    ProfileHosts.clear();
    fs::remove(Temp / "registry.ini");
    // A value that no reply in the list carries, so an untouched 7 can be told from a written 50.
    GuestPollMinutes = 7;
    ScriptStatus(c.Reply);
    EXPECT_EQ(CheckVersionAtLogin(c.Verbose, Settings()), c.Result);
    EXPECT_EQ(Notices, c.Notices);
    EXPECT_EQ(RegValue("SongServerList").has_value(), c.WritesServers);
    if (c.WritesServers) {
      EXPECT_EQ(*RegValue("SongServerList"), "one|http://s1/");
      EXPECT_EQ(*RegValue("CurSongServer"), "http://s1/");
      EXPECT_EQ(GuestPollMinutes, 50);
      EXPECT_EQ(ProfileHosts, std::vector<std::string>{"prof"});
    } else {
      EXPECT_EQ(GuestPollMinutes, 7);
      EXPECT_TRUE(ProfileHosts.empty());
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

// The trial run's song server reaches the options dialog under a name such as
// the service gives its servers.
TEST_F(VersionCheckTest, TheStandinsSongServerShowsInTheOptionsDialogUnderTheServicesKindOfName) {
  ASSERT_EQ(CheckVersionAtLogin(1, Settings()), kVersionGoOn);
  TSetOptionSettings settings;
  settings.Session = Session();
  settings.Registry = Reg();
  settings.Program = App / "bin/YoXaLive";
  TSetOptionForm form(std::move(settings));
  ASSERT_EQ(form.SongServerComboBox->count(), 1);
  EXPECT_EQ(form.SongServerComboBox->itemText(0).toStdString(), "电信服务器一");
  // The stored address ends in a slash, which BaseUrl does not supply.
  EXPECT_EQ(form.SongServerComboBox->itemData(0).toString().toStdString(), Standin->BaseUrl("song1") + "/");
}

TEST_F(VersionCheckTest, UnreachableServiceIsResultZeroWithTheConnectionMessage) {
  // Port 1 on the local machine refuses the connection at once, so the test does not wait for a
  // timeout. The quiet call afterwards must give the same result without a message.
  ServerInfoAndStatusUrl = "http://127.0.0.1:1/q7v/s_pv2.0.q";
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionServiceUnusable);
  EXPECT_EQ(Notices, std::vector<std::string>{"与 服务器 连接失败，请检查是否网络断连！"});
  Notices.clear();
  EXPECT_EQ(CheckVersionAtLogin(0, Settings()), kVersionServiceUnusable);
  EXPECT_TRUE(Notices.empty());
}

TEST_F(VersionCheckTest, ANewerClientDownloadedWholeStartsTheInstaller) {
  ScriptStatus("2.100000000|0|http://u/|9|50|prof|one|http://s1/");
  // A newer version, a percent of 100 and an installer that starts are needed together. The update
  // kind is 0 here, so even an optional update is handed over once it is complete.
  WriteClientProgress(100);
  InstallerPresent();
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionInstallerStarted);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0], App / "bin/MendWise");
}

TEST_F(VersionCheckTest, AnInstallerThatCannotStartIsNoHandOver) {
  // InstallerPresent is left out on purpose, so the start fails although the download is complete.
  // An optional update then lets the login go on, and a mandatory one stops it. Waits stays 0
  // because at 100 percent there is nothing to wait for.
  WriteClientProgress(100);
  ScriptStatus("2.100000000|0|http://u/|9|50|prof|one|http://s1/");
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionGoOn);
  ScriptStatus("2.100000000|1|http://u/|9|50|prof|one|http://s1/");
  EXPECT_EQ(CheckVersionAtLogin(1, Settings()), kVersionUpdateMissing);
  EXPECT_EQ(Waits, 0);
  EXPECT_EQ(Notices.back(), "更新包没有下载完成，程序无法正常工作！");
  // The real starter: the program is missing.
  TVersionCheckSettings real = Settings();
  // Without a callback the check uses its own starter, which must report the missing program as a
  // failure too.
  real.StartInstaller = nullptr;
  EXPECT_EQ(CheckVersionAtLogin(1, real), kVersionUpdateMissing);
}

TEST_F(VersionCheckTest, AMandatoryUpdateWaitsAndStartsTheInstallerWhenTheWaitEndsComplete) {
  ScriptStatus("2.100000000|1|http://u/|9|50|prof|one|http://s1/");
  InstallerPresent();
  WriteClientProgress(40);
  TVersionCheckSettings settings = Settings();
  // The wait itself finishes the download. The check has to read the progress again after the
  // wait: the 40 read before it would give kVersionUpdateMissing.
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
  // The progress starts at 10. Creating the dialog makes start 1, and two polls that still read 10
  // make starts 2 and 3. The third writes 100, so the next poll closes the dialog without a fourth
  // start.
  settings.StartUpdateFetcher = [&] {
    if (++starts == 3) WriteClientProgress(100);
  };
  ShowUpdateWait(Utf8ToGbk("正在下载更新包，请稍等..."), settings);
  EXPECT_EQ(starts.load(), 3);  // creation, then two polls below 100
  EXPECT_EQ(WaitSplashForm, nullptr);
}

TEST(ServerStatusTest, APollValueThatIsNoNumberLeavesTheLaterFields) {
  // The x stands where the poll minutes belong. Parsing stops there: the 9 before it is kept,
  // while the servers after it are not read although they are well formed.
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
    // The files come first and the progress file last, since 100 percent declares them complete.
    // Its lines are the version, the percent and the ids of the new songs.
    for (const std::string& name :
         {std::string("SongData.dat"), std::string("AlbumData.dat"), std::string("SongDataSingerList_1.0_a")}) {
      WriteFileAtomically(App / kCatalogueDownloadFolder / name, tag + name);
    }
    WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n11,12,13\r\n");
  }
  // A file of the installed catalogue.
  std::string DataFile(const std::string& name) { return ReadWholeFile(CurrentCatalogueFolder(App / "Data") / name); }
  // The slash is needed because callers append a base name such as SongData directly.
  std::string CatalogueBase() { return WithTrailingSlash(CurrentCatalogueFolder(App / "Data").string()); }
  void OpenCatalogues() {
    SongDataBase.Exchange(std::make_shared<TSongDataBaseManager>(CatalogueBase() + "SongData", 1));
    AlbumDataBase.Exchange(std::make_shared<TAlbumDataBaseManager>(CatalogueBase() + "AlbumData", 1));
  }
  // What "Data/" holds besides the settings: the link and catalogue folders.
  std::vector<std::string> DataEntries() {
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, so the names are sorted before tests
    // compare them. The settings file is skipped by prefix, which also covers its dotted temporary
    // copies.
    for (const auto& entry : fs::directory_iterator(App / "Data")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Cacheini.ini", 0) != 0 && name.rfind(".Cacheini.ini", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  TSongDownProgress Progress() {
    TSongDownProgress progress;
    ReadSongDownProgress(App, progress);
    return progress;
  }
};

TEST_F(CatalogueTest, AFinishedDownloadBeforeTheFirstLoginIsCopiedAndMarkedInstalled) {
  Download("new:");
  TCatalogueInstallSettings settings;
  settings.Session = Session();
  settings.AppPath = App;
  EXPECT_EQ(InstallSongCatalogue(settings), "11,12,13");
  EXPECT_EQ(DataFile("SongData.dat"), "new:SongData.dat");
  EXPECT_EQ(DataFile("SongDataSingerList_1.0_a"), "new:SongDataSingerList_1.0_a");
  // Percent 0 marks the download as installed, so that it is not installed again, while the
  // version stays on record.
  EXPECT_EQ(Progress().Percent, 0);
  EXPECT_EQ(Progress().Version, "7");
  EXPECT_FALSE(SongDataBase);
}

TEST_F(CatalogueTest, ADownloadStillRunningIsLeftButItsNewSongsAreReturned) {
  Download("new:");
  WriteFileAtomically(App / kSongDownProgressFile, "7\r\n60\r\n11\r\n");
  TCatalogueInstallSettings settings;
  settings.Session = Session();
  settings.AppPath = App;
  EXPECT_EQ(InstallSongCatalogue(settings), "11");
  // At 60 percent no file may be copied and the percent must stay, or the running download would
  // lose its place.
  EXPECT_FALSE(fs::exists(CurrentCatalogueFolder(App / "Data") / "SongData.dat"));
  EXPECT_EQ(Progress().Percent, 60);
}

TEST_F(CatalogueTest, ACopyFailingHalfWayLeavesTheOldCatalogueAndItsDatabasesAsTheyWere) {
  OpenCatalogues();
  // Holding this pointer keeps the old database alive, so its address cannot be given to a new
  // one. The comparison after the successful installation relies on that.
  const auto before = SongDataBase.Get();
  const std::string oldSongs = DataFile("SongData.dat");
  const std::vector<std::string> entries = DataEntries();
  Download("new:");
  // The first round fails at the second copied file, when one copy already exists; the second
  // fails after the copying, just before the new catalogue takes effect. Both use the same
  // download, because a failed installation leaves the percent at 100.
  for (const bool atTheSwitch : {false, true}) {
    SCOPED_TRACE(atTheSwitch);
    TCatalogueInstallSettings settings;
    settings.Session = Session();
    settings.AppPath = App;
    int copies = 0;
    settings.BeforeCopy = [&](const std::string&) {
      if (!atTheSwitch && ++copies == 2) throw EFileError("disk full");
    };
    settings.BeforeSwitch = [&] {
      if (atTheSwitch) throw EFileError("disk full");
    };
    EXPECT_THROW(InstallSongCatalogue(settings), EFileError);
    EXPECT_EQ(DataFile("SongData.dat"), oldSongs);
    EXPECT_EQ(Progress().Percent, 100);  // still to be installed
    EXPECT_EQ(SongDataBase.Get(), before);
    EXPECT_EQ(DataEntries(), entries) << "nothing of the failed copy is left";
  }
  // An installation that goes through opens the databases over the new
  // catalogue (here the old files again: the download carries none).
  fs::remove_all(App / kCatalogueDownloadFolder);
  TCatalogueInstallSettings settings;
  settings.Session = Session();
  settings.AppPath = App;
  InstallSongCatalogue(settings);
  EXPECT_EQ(DataFile("SongData.dat"), oldSongs);
  EXPECT_NE(CatalogueBase(), SessionAppPath(Session()) + "Data/");
  EXPECT_NE(SongDataBase.Get(), before);
  EXPECT_EQ(SongDataBase->BasePath(), CatalogueBase() + "SongData");
  EXPECT_EQ(AlbumDataBase->BasePath(), CatalogueBase() + "AlbumData");
}

TEST_F(CatalogueTest, ASearchOnAJobThreadDuringTheInstallationEndsOnAValidDatabase) {
  OpenCatalogues();
  for (int i = 0; i < 3; ++i) {
    WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n\r\n");
    std::atomic<bool> stop{false};
    std::atomic<int> searches{0};
    // Each search takes its own shared pointer from Get, so the database it uses stays alive until
    // the query ends, even if the installation exchanges it meanwhile.
    std::thread searcher([&] {
      while (!stop) {
        TSongDataArray songs;
        if (auto db = SongDataBase.Get()) db->QuerySongsRange(1, 100, songs);
        ++searches;
      }
    });
    TCatalogueInstallSettings settings;
    settings.Session = Session();
    settings.AppPath = App;
    // Holds the installation back until one more search has finished. This makes sure that the
    // searcher is really running when the switch comes.
    settings.BeforeSwitch = [&] {
      const int seen = searches.load();
      WaitUntil([&] { return searches.load() > seen; });
    };
    // An expectation that catches the exception rather than leaving the test: stop and join must
    // still run, since destroying a joinable thread ends the program.
    EXPECT_NO_THROW(InstallSongCatalogue(settings));
    stop = true;
    searcher.join();
    EXPECT_GT(searches.load(), 0);
  }
  EXPECT_EQ(SongDataBase->BasePath(), CatalogueBase() + "SongData");
}

constexpr const char* kCatalogueChildEnv = "YOXA_TEST_CATALOGUE_CHILD";
constexpr const char* kCatalogueRoundEnv = "YOXA_TEST_CATALOGUE_ROUND";
// Set: the child dies right after its first installation marked the download
// installed, before the previous catalogue is removed.
constexpr const char* kCatalogueDieBeforeRemovingEnv = "YOXA_TEST_CATALOGUE_DIE_BEFORE_REMOVING";
constexpr size_t kCatalogueFileBytes = 16 << 10;

// What a catalogue of one generation holds in each file: the tag first.
std::string CatalogueFileContent(const std::string& tag, const std::string& name) {
  // The tag comes first, up to a colon, so a reader can learn the generation from the file itself.
  // The rest is filled to 16384 bytes with a letter taken from the name's length: SongData.dat has
  // 12 characters and gets m. A short or mixed file therefore never equals the expected content.
  std::string content = tag + ":" + name + ":";
  content.resize(kCatalogueFileBytes, static_cast<char>('a' + name.size() % 26));
  return content;
}

// The download itself is the test's input: plain writes, the progress file
// last, as the updater finishes it.
void DownloadGeneration(const fs::path& app, const std::string& tag) {
  for (const std::string& name : CatalogueFileNames()) {
    // Each stream is a temporary that closes at the end of its statement, so the file is written
    // out before the progress file says 100. A stream creates no folders; the download folder has
    // to exist.
    std::ofstream(app / kCatalogueDownloadFolder / name, std::ios::binary | std::ios::trunc)
        << CatalogueFileContent(tag, name);
  }
  WriteFileAtomically(app / kSongDownProgressFile, tag + "\r\n100\r\n\r\n");
}

// Runs only as the process the test below kills: installs one generation
// after another, before any login (the databases are closed), until killed.
TEST(CatalogueInstallChild, InstallsGenerationsUntilKilled) {
  // A plain TEST without the fixture, because the child must work in the parent's folder, which it
  // gets through the environment, and not set up one of its own.
  const char* app = std::getenv(kCatalogueChildEnv);
  if (app == nullptr) GTEST_SKIP() << "only as the process the kill test starts";
  const std::string round = std::getenv(kCatalogueRoundEnv);
  // Tells the parent that the child has got through its start-up, so the delay before the kill is
  // counted from here.
  WriteFileAtomically(fs::path(app) / ("started-" + round), round);
  const bool dieBeforeRemoving = std::getenv(kCatalogueDieBeforeRemovingEnv) != nullptr;
  for (int generation = 0; generation < 100000; ++generation) {
    // Round and number make each tag unique, such as 3-0 and 3-1. It must hold no colon, because
    // the parent cuts the tag at the first one.
    DownloadGeneration(app, round + "-" + std::to_string(generation));
    TCatalogueInstallSettings settings;
    settings.Session = ClientPageSession();
    settings.AppPath = app;
    // SIGKILL cannot be caught, so no destructor or other cleanup runs and the files stay exactly
    // as they are at this step.
    if (dieBeforeRemoving) settings.BeforeRemovingStale = [] { ::raise(SIGKILL); };
    InstallSongCatalogue(settings);
  }
}

TEST_F(CatalogueTest, AnInstallationKilledAtAnyPointLeavesOneWholeCatalogue) {
  DownloadGeneration(App, "first");
  TCatalogueInstallSettings settings;
  settings.Session = Session();
  settings.AppPath = App;
  // How long one installation takes here sets the span the kills fall in.
  const auto begin = std::chrono::steady_clock::now();
  InstallSongCatalogue(settings);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin);
  // The delay runs from 0 to one and a half times the measured installation, but to at least 1000
  // microseconds. A span of 4000 gives up to 6000, a span of 400 still gives up to 1000. Kills
  // thus fall into the download and the copying as well as into later installations.
  std::uniform_int_distribution<long> moment(0, std::max<long>(1000, static_cast<long>(span.count()) * 3 / 2));
  // The fixed seed gives the generator the same sequence in each run, though the delays still vary
  // with the measured span.
  std::mt19937 random(20261216);
  const auto progressTemporaries = [this] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(App / "Down")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".SongDownVersionProgress.dat.tmp-", 0) == 0) names.push_back(name);
    }
    return names;
  };
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // Every fifth copy dies in the narrow step between marking its download
    // installed and removing the previous catalogue; the others at random.
    const bool dieBeforeRemoving = round % 5 == 4;
    pid_t child = 0;
    {
      // The variables are set just while the child is started, which inherits them. After the
      // block this process has its own environment back.
      TScopedEnv childApp(kCatalogueChildEnv, App.string());
      TScopedEnv childRound(kCatalogueRoundEnv, std::to_string(round));
      TScopedEnv childDies(kCatalogueDieBeforeRemovingEnv,
                           dieBeforeRemoving ? std::optional<std::string>("1") : std::nullopt);
      // Starts this same test program again, with a filter that leaves only the child test.
      child = StartProcess("/proc/self/exe", {"--gtest_filter=CatalogueInstallChild.*"});
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(App / ("started-" + std::to_string(round))); }, 30000));
    if (!dieBeforeRemoving) {
      // Once it runs, at a moment of no particular step of its download or
      // installation.
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      ::kill(child, SIGKILL);
    }
    // 128 plus signal 9 makes 137. Another value would mean that the child ended by itself, and
    // the round would have tested no kill.
    ASSERT_EQ(WaitProcess(child, 30000), std::optional<int>(128 + SIGKILL));
    // Old or new, whole: every file of one generation, none of another.
    const fs::path folder = CurrentCatalogueFolder(App / "Data");
    ASSERT_NE(folder, App / "Data");
    const std::string first = ReadWholeFile(folder / CatalogueFileNames().front());
    // It does not matter which generation survived. The first file names it, and each other file
    // must then match that tag in full.
    const std::string tag = first.substr(0, first.find(':'));
    for (const std::string& name : CatalogueFileNames()) {
      EXPECT_EQ(ReadWholeFile(folder / name), CatalogueFileContent(tag, name)) << name;
    }
    // The next start, whatever the kill left of the download and its percent:
    // nothing of the killed copy stays beside the catalogue.
    InstallSongCatalogue(settings);
    const std::vector<std::string> entries = DataEntries();
    // Exactly the link and the folder it leads to, in sorted order. A third name would be a
    // leftover of the killed copy or the previous catalogue.
    EXPECT_EQ(entries,
              (std::vector<std::string>{kCatalogueLinkName, CurrentCatalogueFolder(App / "Data").filename().string()}));
    EXPECT_EQ(progressTemporaries(), std::vector<std::string>{});
  }
  // What the kills left goes with the next installation: unused catalogue
  // folders, link and progress temporaries, empty catalogues of earlier
  // versions in the temporary folder.
  ForceDirectories(Temp / "tmp");
  // Made under the fixture's TMPDIR with the prefix that the installation clears, so it stands for
  // a folder an earlier run left behind.
  const fs::path oldPlaceholder = MakePrivateTempFolder("yoxa-catalogue-");
  WriteFileAtomically(App / "Down/.SongDownVersionProgress.dat.tmp-k1lled00", "7\r\n");
  DownloadGeneration(App, "last");
  InstallSongCatalogue(settings);
  EXPECT_EQ(DataFile("SongData.dat"), CatalogueFileContent("last", "SongData.dat"));
  const std::vector<std::string> entries = DataEntries();
  // Has to stop the test on failure, because the two elements are accessed by index below.
  ASSERT_EQ(entries.size(), 2u) << testing::PrintToString(entries);
  EXPECT_EQ(entries[0], kCatalogueLinkName);
  EXPECT_EQ(entries[1], CurrentCatalogueFolder(App / "Data").filename().string());
  EXPECT_FALSE(fs::exists(oldPlaceholder));
  EXPECT_FALSE(fs::exists(App / "Down/.SongDownVersionProgress.dat.tmp-k1lled00"));
}

TEST_F(CatalogueTest, AnInstallFromBeforeTheCatalogueFolderIsTakenOverAndItsOldFilesGo) {
  // Files straight in "Data/", as earlier versions installed them.
  WriteFileAtomically(App / "Data/SongData.dat", "old:SongData.dat");
  WriteFileAtomically(App / "Data/AlbumData.dat", "old:AlbumData.dat");
  WriteFileAtomically(App / "Data/.SongData0.dat.install", "half a copy");
  // Without a link the data folder itself counts as the catalogue, which is how the old files are
  // found and carried over.
  EXPECT_EQ(CurrentCatalogueFolder(App / "Data"), App / "Data");
  WriteFileAtomically(App / kCatalogueDownloadFolder / "SongData.dat", "new:SongData.dat");
  WriteFileAtomically(App / kSongDownProgressFile, "7\r\n100\r\n\r\n");
  TCatalogueInstallSettings settings;
  settings.Session = Session();
  settings.AppPath = App;
  InstallSongCatalogue(settings);
  // SongData.dat comes from the download, AlbumData.dat from the old install. Both now lie in the
  // new folder, so the data folder is down to the link and that folder, and the half copy is gone.
  EXPECT_EQ(DataFile("SongData.dat"), "new:SongData.dat");
  EXPECT_EQ(DataFile("AlbumData.dat"), "old:AlbumData.dat") << "what the download lacks stays";
  EXPECT_EQ(DataEntries().size(), 2u) << testing::PrintToString(DataEntries());
}

TEST_F(CatalogueTest, NewSongLinesAreAppendedOnlyToAnExistingListAndPoppedInOrder) {
  // Nothing is created while the list file is missing; an empty file is what turns the collecting
  // on. Each append adds one line, and each pop takes the oldest one away, so 1,2 comes back as a
  // whole before 3.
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
  // The script writes its arguments to a file named after its own path. Started without arguments
  // it leaves the word started, a blank and a newline.
  WriteFileAtomically(program, "#!/bin/sh\necho \"started $*\" > \"$0.started\"\n");
  // The file needs the execute permission, without which it could not be started as a program.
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
  // The installer runs as a process of its own, so its record appears some time later. The whole
  // content is compared, because the shell creates the file before echo fills it, and its mere
  // existence could be seen too early.
  ASSERT_TRUE(WaitUntil([&] { return TryReadWholeFile(record) == std::optional<std::string>("started \n"); }));

  const fs::path fetcher = App / kUpdateFetcherProgram;
  WriteRecordingProgram(fetcher);
  EXPECT_TRUE(StartUpdateFetcherNow(App));
  // Here the file's existence is enough, since only the start is checked and not the arguments.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(fetcher.string() + ".started"); }));
}

}  // namespace
}  // namespace yoxa::test
