// The real Updrift executable against the stand-in's update mirror, with a
// fresh install tree, its own registry file, config and runtime folders, and a
// sibling updater "bin/TideWell" that records its start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>

#include "platform/FileUtils.h"
#include "platform/HandOverSocket.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/MainUnit.h"
#include "updater/MulThreadGetUnit.h"
#include "updater/PackageCheck.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TMirrorStandin;
using test::TScopedEnv;
using test::TTempFolder;
using test::WaitUntil;

// A sibling updater that appends its tag to <install>/tidewell-started; bytes
// after its exit line make it as large as asked (and keep it incompressible).
std::string TideWellScript(const std::string& tag, size_t padding = 0) {
  std::string script = "#!/bin/sh\necho \"" + tag + "\" >> \"$(dirname \"$0\")/../tidewell-started\"\nexit 0\n";
  // The seed is fixed, so the same tag and padding give the same bytes on each call. The shell
  // stops at exit 0 and does not run the padding as commands.
  std::mt19937 random(42);
  for (size_t i = 0; i < padding; ++i) script.push_back(static_cast<char>(random() & 0xFF));
  return script;
}

// Every file under a folder with its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Directories get no entry, so a new empty folder does not show when two snapshots are compared.
  // A file that cannot be read is recorded as "?" instead of ending the walk.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = TryReadWholeFile(entry.path()).value_or("?");
    } else if (!entry.is_directory()) {
      files[fs::relative(entry.path(), folder).string()] = "(special)";
    }
  }
  return files;
}

// The fetcher's steps take their time: a wait for one has a longer limit.
constexpr int kProcessStepLimitMs = 30000;

// Gives each test its own install tree, mirror server and environment. The members are built
// before the constructor's body runs, so the settings file can name the ports the server got, and
// processes started later inherit the environment set by the TScopedEnv members. A test that wants
// another program sets Published and publishes it, then runs Updrift to its end with Run() or
// starts it with Start() and watches it.
class UpdriftProcessTest : public testing::Test {
 public:
  UpdriftProcessTest() {
    for (const char* folder : {"install/bin", "install/Down", "config", "runtime", "tmp"}) {
      fs::create_directories(Root / folder);
    }
    fs::permissions(Root / "runtime", fs::perms::owner_all);
    // Updrift gets the install folder from this registry value, not from where its own executable
    // lies: Executable() is in the build's stage folder, outside Install().
    TRegistry(Root / "registry.ini").WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", Install().string() + "/");
    WriteFileAtomically(Install() / "bin/Updrift.ini",
                        "[Updrift]\r\nUpdateServerHost=127.0.0.1:" + std::to_string(Server.Standin().Port("update")) +
                            "\r\nMainWebHost=127.0.0.1:" + std::to_string(Server.Standin().Port("web")) +
                            "\r\nAlternativeHostLabel=bak\r\nPublisherKey=" + Server.Mirror().PublicKeyHex + "\r\n");
    Published = TideWellScript("new");
    Server.Mirror().SetProgram(Published);
  }

  fs::path Install() const { return Root.Path() / "install"; }
  fs::path TideWell() const { return Install() / "bin/TideWell"; }
  static fs::path Executable() { return fs::path(YOXA_BINARY_DIR) / "stage/bin/Updrift"; }

  void InstallTideWell(const std::string& bytes) { WriteFileAtomically(TideWell(), bytes, 0755); }
  pid_t Start() { return StartProcess(Executable(), {}); }
  // A process that has not ended after 120 s is recorded as a failure and gives -1, so a caller's
  // ASSERT_EQ(Run(), 0) stops its test too.
  int Run() {
    const pid_t pid = Start();
    const std::optional<int> code = WaitProcess(pid, 120000);
    EXPECT_TRUE(code.has_value()) << "Updrift did not end";
    return code.value_or(-1);
  }
  // The tags the sibling updater recorded, waiting for `count` of them.
  std::vector<std::string> StartsRecorded(size_t count) {
    std::vector<std::string> lines;
    // Updrift can end before the script it started has written its tag, so the file is polled.
    // Each poll starts with an empty list, and a line counts once its line feed is there, so a
    // half-written tag is not taken. On a timeout the lines found so far are returned, and the
    // caller's comparison fails.
    WaitUntil(
        [&] {
          const auto text = TryReadWholeFile(Install() / "tidewell-started");
          lines.clear();
          std::string line;
          for (const char c : text.value_or("")) {
            if (c == '\n') {
              lines.push_back(line);
              line.clear();
            } else {
              line.push_back(c);
            }
          }
          return lines.size() >= count;
        },
        kProcessStepLimitMs);
    return lines;
  }
  std::vector<std::string> PackedRanges() { return Server.RangesAsked("TideWell.z"); }
  // Anything in bin except the program and the settings counts, so leftover resume files are
  // noticed as well as temporary ones; the tmp folder must be empty.
  bool TemporaryFilesLeft() const {
    for (const auto& entry : fs::directory_iterator(Install() / "bin")) {
      const std::string name = entry.path().filename().string();
      if (name != "TideWell" && name != "Updrift.ini") return true;
    }
    return !fs::is_empty(Root / "tmp");
  }
  // Changes the mirror under its lock and then publishes Published again, after the lock has been
  // released. Published must hold the wanted program before the call, since whatever was published
  // before is replaced.
  void WithMirror(const std::function<void(standin::TMirrorState&)>& change) {
    {
      std::lock_guard<std::mutex> lock(Server.Mirror().Mutex);
      change(Server.Mirror());
    }
    Server.Mirror().SetProgram(Published);
  }

  // The order of these members matters: the TScopedEnv initialisers read Root, so Root has to come
  // before them. Destruction runs the other way round, and the environment members go before the
  // folder they point into.
  TMirrorStandin Server;
  TTempFolder Root;
  TScopedEnv Registry{"YOXA_REGISTRY_FILE", (Root / "registry.ini").string()};
  TScopedEnv Config{"XDG_CONFIG_HOME", (Root / "config").string()};
  TScopedEnv Runtime{"XDG_RUNTIME_DIR", (Root / "runtime").string()};
  TScopedEnv Temp{"TMPDIR", (Root / "tmp").string()};
  std::string Published;
};

TEST_F(UpdriftProcessTest, FreshInstallGetsTheFastestMirrorsProgramVerifiedInPlaceAndStarted) {
  ASSERT_EQ(Run(), 0);

  // Mirror 0 fails, 1 answers late, 2 soon, 3 never on its own label: line 2
  // goes first and its info is kept.
  const auto list = SplitTextLines(ReadWholeFile(Install() / "Down/Serveinfo.dat"));
  // The fastest line and the first one have changed places rather than the rest moving down:
  // mirror 2 is now at index 0 and mirror 0 at index 2. The size is asserted first because the
  // checks below index the list.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_NE(list[3].find("bak.localhost"), std::string::npos) << list[3];
  EXPECT_NE(list[0].find("/mirror/2/"), std::string::npos) << list[0];
  EXPECT_NE(list[2].find("/mirror/0/"), std::string::npos) << list[2];
  EXPECT_NE(ReadWholeFile(Install() / "Down/Tidewell.dat").find(Server.Mirror().ProgramMd5), std::string::npos);

  std::vector<std::string> ranges = PackedRanges();
  std::sort(ranges.begin(), ranges.end());
  const size_t packedSize = Server.Mirror().Resources.at("TideWell.z")->size();
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-" + std::to_string(packedSize - 1)}))
      << "a packed copy below 1,024 bytes comes in one segment";
  EXPECT_EQ(ReadWholeFile(TideWell()), Published);
  EXPECT_TRUE(fs::status(TideWell()).permissions() >= fs::perms::owner_exec);
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"new"});
  EXPECT_EQ(RunAtLogonProgram(kRunValueName), fs::canonical(Executable()));
  EXPECT_FALSE(TemporaryFilesLeft());
}

TEST_F(UpdriftProcessTest, LargeProgramComesInTwoSegments) {
  // The random padding hardly packs, so the packed copy stays near 200,000 bytes, well above the
  // 1,024 below which a single segment is used.
  Published = TideWellScript("big", 200000);
  Server.Mirror().SetProgram(Published);
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(PackedRanges().size(), 2u);
  EXPECT_EQ(ReadWholeFile(TideWell()), Published);
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"big"});
}

TEST_F(UpdriftProcessTest, EqualMd5InEitherCaseDownloadsNothingAndStartsTheInstalledCopy) {
  for (const bool lowerCase : {false, true}) {
    // The request log and the tag file both grow from run to run. Without clearing them the second
    // round would read the first one's entries.
    Server.Standin().Log().Clear();
    fs::remove(Install() / "tidewell-started");
    WithMirror([&](standin::TMirrorState& mirror) { mirror.LowerCaseMd5 = lowerCase; });
    InstallTideWell(Published);
    ASSERT_EQ(Run(), 0);
    EXPECT_TRUE(PackedRanges().empty()) << (lowerCase ? "lower-case digest" : "upper-case digest");
    EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"new"});
  }
}

struct TRejectCase {
  const char* What;
  std::function<void(standin::TMirrorState&)> Fault;
};

TEST_F(UpdriftProcessTest, DownloadThatFailsACheckIsNeverStartedAndTheInstalledCopyStays) {
  const std::vector<TRejectCase> cases = {
      {"wrong MD5", [](standin::TMirrorState& mirror) { mirror.WrongMd5 = true; }},
      {"signature of other bytes", [](standin::TMirrorState& mirror) { mirror.BadSignature = true; }},
      {"no signature", [](standin::TMirrorState& mirror) { mirror.NoSignature = true; }},
  };
  const std::string old = TideWellScript("old");
  for (const TRejectCase& each : cases) {
    // The switches stay set on the mirror until changed, so the three are put off before one is
    // put on. Otherwise the signature cases would still carry the wrong MD5 of the first.
    WithMirror(
        [](standin::TMirrorState& mirror) { mirror.WrongMd5 = mirror.BadSignature = mirror.NoSignature = false; });
    WithMirror(each.Fault);
    fs::remove(Install() / "tidewell-started");
    InstallTideWell(old);
    ASSERT_EQ(Run(), 0) << each.What;
    EXPECT_FALSE(PackedRanges().empty()) << each.What;
    EXPECT_EQ(ReadWholeFile(TideWell()), old) << each.What;
    EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"old"}) << each.What;
    EXPECT_FALSE(TemporaryFilesLeft()) << each.What;
  }
}

TEST_F(UpdriftProcessTest, AddressOnTheAlternativeLabelIsTriedOnWwwAndTheListComesFromTheWebHost) {
  // The packed file's address is published with the bak label while WwwOnly is set, so the first
  // address tried fails and Updrift has to swap the label, bak to www, to reach the file.
  WithMirror([](standin::TMirrorState& mirror) {
    mirror.PackedHostLabel = "bak";
    mirror.Faults.WwwOnly = true;  // also the update server's mirror list
  });
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(ReadWholeFile(TideWell()), Published);
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"new"});

  std::vector<std::string> hosts;
  for (const auto& request : Server.Standin().Log().ForServer("update")) {
    if (request.Path == "/netinstall/TideWell.z" && request.Method == "HEAD") {
      hosts.push_back(request.Headers.find("Host")->second);
    }
  }
  const std::string port = std::to_string(Server.Standin().Port("update"));
  ASSERT_GE(hosts.size(), 2u);
  EXPECT_EQ(hosts[0], "bak.localhost:" + port);
  EXPECT_EQ(hosts[1], "www.localhost:" + port);
  EXPECT_EQ(Server.GetCount("/netinstall/config/MendWiseServerInfo.dat"), 1u + 0u)
      << "the update server refused the list (HEAD only); the web host served it";
}

struct TSilentEndCase {
  const char* What;
  std::function<void(UpdriftProcessTest&)> Setup;
};

// The cases share one loop, with the sibling's socket last: it stays open until after the loop and
// would end the runs of later cases too.
TEST_F(UpdriftProcessTest, NoInstallFolderNoSettingsOrARunningSiblingEndTheRunBeforeAnyRequest) {
  int sibling = -1;
  fs::path siblingSocket;
  const std::vector<TSilentEndCase> cases = {
      {"no install folder in the registry",
       [](UpdriftProcessTest& test) {
         TRegistry(test.Root / "registry.ini").DeleteValue(THive::LocalMachine, kYoxaLiveKey, "Path");
       }},
      {"no settings file", [](UpdriftProcessTest& test) { fs::remove(test.Install() / "bin/Updrift.ini"); }},
      {"the sibling updater's window is served",
       [&](UpdriftProcessTest&) {
         siblingSocket = HandOverSocketPath(kTideWellWindowClass);
         const sockaddr_un address = HandOverSocketAddress(siblingSocket);
         // Listening is enough to look like a served window. The kernel completes a connect to a
         // listening socket with room in its backlog even if nobody calls accept.
         sibling = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_EQ(::bind(sibling, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         ASSERT_EQ(::listen(sibling, 4), 0);
       }},
  };
  InstallTideWell(TideWellScript("old"));
  const std::string settings = ReadWholeFile(Install() / "bin/Updrift.ini");
  for (const TSilentEndCase& each : cases) {
    TRegistry(Root / "registry.ini").WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", Install().string() + "/");
    WriteFileAtomically(Install() / "bin/Updrift.ini", settings);
    each.Setup(*this);
    // Taken after the setup, so that the comparison shows what the run changed and not what the
    // case prepared.
    const auto before = Snapshot(Install());
    ASSERT_EQ(Run(), 0) << each.What;
    EXPECT_EQ(Server.Standin().Log().Count(), 0u) << each.What;
    EXPECT_EQ(Snapshot(Install()), before) << each.What;
  }
  // The sibling's socket goes as a real one's does, with the short folder it
  // may have needed outside the test's own.
  ::close(sibling);
  ASSERT_FALSE(siblingSocket.empty());
  fs::remove(siblingSocket);
  RemoveUnusedHandOverFolder(siblingSocket);
  // rfind with position 0 tests for a prefix. The added slash keeps a neighbouring folder whose
  // name merely begins like the test's own from counting as inside.
  const bool insideTheTest = siblingSocket.native().rfind(Root.Path().native() + "/", 0) == 0;
  EXPECT_TRUE(insideTheTest || !fs::exists(siblingSocket.parent_path())) << siblingSocket;
}

TEST_F(UpdriftProcessTest, SecondStartWhileTheFirstRunsEndsAtOnceAndTouchesNoFile) {
  WithMirror([](standin::TMirrorState& mirror) {
    for (auto& each : mirror.Mirrors) each = standin::TMirrorBehaviour{8000, false, false, {}};
  });
  const size_t mirrors = Server.Mirror().Mirrors.size();
  const pid_t first = Start();
  // The first copy has its list and waits for the probes, which the mirrors
  // hold back for 8 s.
  ASSERT_TRUE(WaitUntil(
      [&] {
        size_t probes = 0;
        for (const auto& request : Server.Standin().Log().ArrivalsForServer("mirror"))
          probes += request.Method == "GET";
        // Once one probe per mirror has arrived, the first copy waits for an answer. The files and
        // the request count then hold still, and a change seen below can be laid to the second
        // copy.
        return probes == mirrors;
      },
      kProcessStepLimitMs));
  const auto before = Snapshot(Root.Path());
  const size_t requestsBefore = Server.Standin().Log().Count();
  const pid_t second = Start();
  EXPECT_EQ(WaitProcess(second, 10000), std::optional<int>(0));
  EXPECT_EQ(Snapshot(Root.Path()), before);
  EXPECT_EQ(Server.Standin().Log().Count(), requestsBefore);
  EXPECT_TRUE(IsProcessRunning(first));
  EXPECT_EQ(WaitProcess(first, 120000), std::optional<int>(0));
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"new"});
}

TEST_F(UpdriftProcessTest, DownloadKilledMidwayResumesFromItsResumeFilesOnTheNextStart) {
  Published = TideWellScript("resumed", 3 << 20);
  Server.Mirror().SetProgram(Published);
  // At 1 MiB a second a packed program of about 3 MiB is under way long enough to be caught
  // between its first saved bytes and its end.
  WithMirror([](standin::TMirrorState& mirror) { mirror.Faults.ThrottleBytesPerSecond = 1 << 20; });
  const fs::path pairsFile = Install() / "bin/.TideWell.download.fg";
  const size_t packedSize = Server.Mirror().Resources.at("TideWell.z")->size();

  const pid_t first = Start();
  std::vector<TResumePair> pairs;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The pairs file may not exist yet or may not parse at the moment of the poll; both mean
        // trying again, not failure. The second pair starts at half the packed size, so its
        // progress is measured from there.
        const auto bytes = TryReadWholeFile(pairsFile);
        if (!bytes) return false;
        try {
          pairs = ParseResumePairs(*bytes, static_cast<int64_t>(packedSize));
        } catch (const std::exception&) {
          return false;
        }
        // Both halves have made progress.
        return pairs.size() == 2 && pairs[0].Committed > 0 &&
               pairs[1].Committed > static_cast<int64_t>(packedSize / 2) + 1000;
      },
      kProcessStepLimitMs));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(WaitProcess(first, 10000), std::optional<int>(128 + SIGKILL));
  // Read again after the process is gone: it may have saved further progress between the last poll
  // and the kill, and the next run resumes from what the file says now.
  pairs = ParseResumePairs(ReadWholeFile(pairsFile), static_cast<int64_t>(packedSize));
  EXPECT_TRUE(fs::exists(Install() / "bin/.TideWell.download.ct"));
  EXPECT_FALSE(fs::exists(TideWell())) << "nothing is put in place before it is whole";

  Server.Standin().Log().Clear();
  WithMirror([](standin::TMirrorState& mirror) { mirror.Faults.ThrottleBytesPerSecond = 0; });
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> expected;
  for (const TResumePair& pair : pairs) {
    expected.push_back("bytes=" + std::to_string(pair.Committed) + "-" + std::to_string(pair.RangeEnd));
  }
  std::vector<std::string> asked = PackedRanges();
  // The two segments may arrive in either order, and text order is not number order, so both lists
  // are sorted in the same way before they are compared.
  std::sort(asked.begin(), asked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  EXPECT_EQ(ReadWholeFile(TideWell()), Published);
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"resumed"});
}

// --- a hostile mirror and a hostile local user -------------------------------------

// A file of the user's that a planted name points at.
struct TVictim {
  fs::path File;
  std::string Bytes;
};

struct TPlantedLinkCase {
  const char* Where;  // under the install folder
  bool HardLink = false;
  bool ValidPairsBeside = false;  // a ".fg" that fits the packed program (".ct" cases)
};

TEST_F(UpdriftProcessTest, PlantedLinkAtAnyFileOfTheRunLeavesItsTargetUntouched) {
  Published = TideWellScript("new", 300000);
  Server.Mirror().SetProgram(Published);
  const size_t packedSize = Server.Mirror().Resources.at("TideWell.z")->size();
  // The names are ones Updrift itself uses: image and pairs of the packed download, the finished
  // download, the installed program, the mirror list with its own resume files, and the update
  // info. Fields left out take their default, false.
  const std::vector<TPlantedLinkCase> cases = {
      {"bin/.TideWell.download.ct", false, true},
      {"bin/.TideWell.download.ct", true, true},
      {"bin/.TideWell.download.fg"},
      {"bin/.TideWell.download"},
      {"bin/TideWell"},
      {"Down/Serveinfo.dat"},
      {"Down/Serveinfo.dat.ct"},
      {"Down/Serveinfo.dat.fg"},
      {"Down/Tidewell.dat"},
  };
  for (const TPlantedLinkCase& each : cases) {
    const std::string what = std::string(each.Where) + (each.HardLink ? " (hard link)" : "");
    // A link cannot be made over an existing name, so the program and the files in Down that the
    // previous case left are removed first.
    fs::remove_all(Install() / "bin/TideWell");
    fs::remove(Install() / "tidewell-started");
    for (const auto& entry : fs::directory_iterator(Install() / "Down")) fs::remove(entry.path());
    // Public bytes of exactly the packed length, as anyone could fetch them.
    const TVictim victim{Root / ("victim-" + std::to_string(&each - cases.data())), test::PatternBytes(packedSize, 9)};
    // Because the victim is as long as the packed program, a check of the length alone would take
    // it for an image to resume.
    WriteFileAtomically(victim.File, victim.Bytes, 0644);
    const fs::path planted = Install() / each.Where;
    if (each.HardLink) {
      fs::create_hard_link(victim.File, planted);
    } else {
      fs::create_symlink(victim.File, planted);
    }
    // Both pairs start at the beginning of their halves, so they say that nothing has been
    // received yet: for 1,000 bytes they would be 0 to 499 and 500 to 999. With them beside the
    // image, Updrift finds what looks like a download to resume.
    if (each.ValidPairsBeside) {
      WriteFileAtomically(
          Install() / "bin/.TideWell.download.fg",
          EncodeResumePairs({{0, static_cast<int64_t>(packedSize / 2) - 1},
                             {static_cast<int64_t>(packedSize / 2), static_cast<int64_t>(packedSize) - 1}}));
    }
    ASSERT_EQ(Run(), 0) << what;
    // A hard link shares its file with the victim, so a write through the planted name would show
    // here just as one through a symbolic link. EXPECT_TRUE on the comparison keeps a failure from
    // printing hundreds of thousands of bytes.
    EXPECT_TRUE(ReadWholeFile(victim.File) == victim.Bytes) << what << ": the planted name's target was written";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim.File))) << what;
    EXPECT_TRUE(ReadWholeFile(TideWell()) == Published) << what << ": the download goes on in files of its own";
    EXPECT_FALSE(fs::is_symlink(TideWell())) << what;
    EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"new"}) << what;
  }
}

// The largest file under a folder, by its announced size (sparse or not).
uintmax_t LargestFile(const fs::path& folder) {
  uintmax_t largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (fs::is_regular_file(entry.symlink_status())) {
      largest = std::max(largest, entry.file_size());
    }
  }
  return largest;
}

struct THugeLengthCase {
  const char* What;
  const char* Resource;  // under /netinstall/ on the update server
  bool NewProgramInstalled;
  bool EarlierResumeFiles;  // of the packed program, to be left as they are
};

TEST_F(UpdriftProcessTest, HugeAnnouncedLengthIsRefusedBeforeAnyLargeFileIsMade) {
  const std::vector<THugeLengthCase> cases = {
      {"the packed program", "TideWell.z", false, true},
      {"the signature", "TideWell.z.sig", false, false},
      {"the update server's mirror list (the web host's is taken)", "config/MendWiseServerInfo.dat", true, false},
  };
  const std::string old = TideWellScript("old");
  const size_t packedSize = Server.Mirror().Resources.at("TideWell.z")->size();
  // Resume files of an earlier run, which a refused length must leave alone.
  const std::string earlierPairs = EncodeResumePairs({{10, static_cast<int64_t>(packedSize) - 1}});
  const std::string earlierImage = test::PatternBytes(packedSize, 3);
  for (const THugeLengthCase& each : cases) {
    WithMirror([&](standin::TMirrorState& mirror) { mirror.HugeResources = {each.Resource}; });
    fs::remove(Install() / "tidewell-started");
    InstallTideWell(old);
    if (each.EarlierResumeFiles) {
      WriteFileAtomically(Install() / "bin/.TideWell.download.fg", earlierPairs);
      WriteFileAtomically(Install() / "bin/.TideWell.download.ct", earlierImage);
    }
    ASSERT_EQ(Run(), 0) << each.What;
    // What this test writes itself is far smaller than 1 MiB, so a larger file would be one that
    // Updrift sized from the announced length.
    EXPECT_LT(LargestFile(Root.Path()), uintmax_t{1} << 20) << each.What;
    // The refused mirror list does not stop the update, because Updrift takes the web host's list
    // instead; without the packed program or its signature the installed copy stays.
    EXPECT_EQ(ReadWholeFile(TideWell()), each.NewProgramInstalled ? Published : old) << each.What;
    EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{each.NewProgramInstalled ? "new" : "old"}) << each.What;
    if (each.EarlierResumeFiles) {
      EXPECT_EQ(ReadWholeFile(Install() / "bin/.TideWell.download.fg"), earlierPairs) << each.What;
      EXPECT_TRUE(ReadWholeFile(Install() / "bin/.TideWell.download.ct") == earlierImage) << each.What;
    }
    std::error_code ignored;
    fs::remove(Install() / "bin/.TideWell.download.fg", ignored);
    fs::remove(Install() / "bin/.TideWell.download.ct", ignored);
  }
}

TEST_F(UpdriftProcessTest, BurstThenStallThenKillResumesFromTheBytesReceived) {
  Published = TideWellScript("resumed", 3 << 20);
  Server.Mirror().SetProgram(Published);
  // The packed program is about 3 MiB, so half is about 1.57 million bytes and each segment stalls
  // well before its end. The first should be saved as 300,000 to half - 1, the second as half +
  // 300,000 to the last byte.
  constexpr int64_t kBurst = 300000;
  WithMirror([&](standin::TMirrorState& mirror) {
    // Each segment's bytes arrive at once, then nothing (far longer than the
    // run is let live).
    mirror.Faults.StallEverySegmentAfterBytes = kBurst;
    mirror.Faults.StallMs = 120000;
  });
  const fs::path pairsFile = Install() / "bin/.TideWell.download.fg";
  const auto packedSize = static_cast<int64_t>(Server.Mirror().Resources.at("TideWell.z")->size());
  const int64_t half = packedSize / 2;
  const std::vector<TResumePair> afterBurst = {{kBurst, half - 1}, {half + kBurst, packedSize - 1}};

  const pid_t first = Start();
  // The result is kept and checked after the kill. An ASSERT here would leave the test with the
  // process still running.
  const bool saved = WaitUntil([&] {
    const auto bytes = TryReadWholeFile(pairsFile);
    try {
      return bytes && ParseResumePairs(*bytes, packedSize) == afterBurst;
    } catch (const std::exception&) {
      return false;
    }
  });
  ::kill(first, SIGKILL);
  ASSERT_EQ(WaitProcess(first, 10000), std::optional<int>(128 + SIGKILL));
  EXPECT_TRUE(saved) << "the burst before the stall reached the resume file";
  Server.Mirror().ReleaseStalls();

  Server.Standin().Log().Clear();
  WithMirror([](standin::TMirrorState& mirror) { mirror.Faults.StallEverySegmentAfterBytes = 0; });
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> asked = PackedRanges();
  std::vector<std::string> expected = {"bytes=" + std::to_string(kBurst) + "-" + std::to_string(half - 1),
                                       "bytes=" + std::to_string(half + kBurst) + "-" + std::to_string(packedSize - 1)};
  std::sort(asked.begin(), asked.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(asked, expected);
  EXPECT_TRUE(ReadWholeFile(TideWell()) == Published);
  EXPECT_EQ(StartsRecorded(1), std::vector<std::string>{"resumed"});
}

TEST_F(UpdriftProcessTest, TemporaryFoldersOfKilledRunsGoAtTheNextStartAndAPlantedLinkIsNotFollowed) {
  const fs::path tmp = Root / "tmp";
  // The names that match have six characters after "updrift-". One such folder has nested content
  // and one is empty, so the removal must go down into a tree.
  fs::create_directories(tmp / "updrift-Ab12cD/deeper");
  WriteFileAtomically(tmp / "updrift-Ab12cD/deeper/Tidewell.dat.0", "left by a killed run");
  fs::create_directories(tmp / "updrift-zz99zz");
  // Someone else's folder, reached through a name of the pattern.
  fs::create_directories(Root / "elsewhere");
  WriteFileAtomically(Root / "elsewhere/keep", "not the fetcher's");
  fs::create_directory_symlink(Root / "elsewhere", tmp / "updrift-LINK00");
  // Names outside the pattern are not the fetcher's either.
  fs::create_directories(tmp / "updrift-longer-name");
  fs::create_directories(tmp / "other-Ab12cD");

  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(tmp / "updrift-Ab12cD"));
  EXPECT_FALSE(fs::exists(tmp / "updrift-zz99zz"));
  EXPECT_EQ(ReadWholeFile(Root / "elsewhere/keep"), "not the fetcher's");
  // The link itself stays, as does what it points at: a matching name is removed when it is a real
  // folder, not when it is a link to one.
  EXPECT_TRUE(fs::is_symlink(tmp / "updrift-LINK00"));
  EXPECT_TRUE(fs::is_directory(tmp / "updrift-longer-name"));
  EXPECT_TRUE(fs::is_directory(tmp / "other-Ab12cD"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other-Ab12cD", "updrift-LINK00", "updrift-longer-name"}))
      << "the run's own folder went at its end as well";
  EXPECT_EQ(ReadWholeFile(TideWell()), Published);
}

}  // namespace
}  // namespace yoxa
