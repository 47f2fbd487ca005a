#pragma once
// Updrift's main flow: the single-instance guard, the install folder, the
// mirror list and the parallel probes of the mirrors, the update-info file,
// the MD5 comparison with the installed sibling updater, the download, unpack
// and verification of a new copy, the run-at-logon entry and the start of the
// sibling updater "bin/TideWell". Everything runs once; nothing is shown.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "updater/MulThreadGetUnit.h"
#include "updater/UpdateInfo.h"

namespace yoxa {

inline constexpr const char* kUpdriftMutexName = "Updrift8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr const char* kTideWellWindowClass = "TideWellForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr const char* kRunValueName = "YoxaTideWell";
inline constexpr const char* kMirrorListPath = "/netinstall/config/MendWiseServerInfo.dat";
// The fetcher's settings in the install: AppPath + "bin/Updrift.ini".
inline constexpr const char* kUpdriftSettingsFile = "bin/Updrift.ini";
inline constexpr const char* kUpdriftSettingsSection = "Updrift";
inline constexpr const char* kFileErrorMessage = "文件出错！";
// The signature lies beside the packed copy: its address + this.
inline constexpr const char* kSignatureSuffix = ".sig";
// A packed copy beyond this is not the sibling updater (what a user would ship).
inline constexpr int64_t kMaxPackedBytes = int64_t{2} << 30;
// The mirror list holds at most 101 addresses.
inline constexpr int64_t kMaxMirrorListBytes = 1 << 20;
// The run's private temporary folder: this + six characters.
inline constexpr const char* kTempFolderPrefix = "updrift-";

// The install's settings of the fetcher; there are no built-in values.
struct TUpdriftSettings {
  std::string UpdateServerHost;      // "UpdateServerHost": host[:port] of the update server
  std::string MainWebHost;           // "MainWebHost": the service's main web host (fallback list)
  std::string AlternativeHostLabel;  // "AlternativeHostLabel": three letters tried in place of "www"
  std::string PublisherKey;          // "PublisherKey": Ed25519 public key, 64 hex digits
};
// Reads AppPath + kUpdriftSettingsFile. Throws EFormatError naming the file
// and the key when a host is missing, a label is not three letters or the key
// is not 64 hex digits.
TUpdriftSettings ReadUpdriftSettings(const std::filesystem::path& installDir);

// The waits of a run; the defaults are the fetcher's, tests pass shorter ones.
struct TUpdriftTimings {
  int MirrorListTries = 60;
  std::chrono::milliseconds MirrorListRetryWait{20000};
  std::chrono::milliseconds ProbePollInterval{3000};
  int ProbePolls = 1001;
  int DownloadAttempts = 5;
  TGetFileTimings Download;
};

// Probe times of the mirror lines, written by the probe threads (one entry
// each) and read by the main thread; shared so that a probe still running
// when the run ends has somewhere to write.
struct TProbeTimes {
  std::array<std::atomic<int32_t>, kMaxMirrorLines> Times;
  TProbeTimes() {
    for (auto& time : Times) time = kNoAnswerTime;
  }
};

// One mirror probe: a timed GET of the mirror's info file; runs on its own
// and is never waited for.
class TGetFileByOneThread {
 public:
  static void Start(std::shared_ptr<TProbeTimes> probeTimes, int index, std::string url,
                    std::filesystem::path fileName);
};

class TUpdateFetcher {
 public:
  // installDir with or without its trailing '/'; tempDir is the run's private folder.
  TUpdateFetcher(TUpdriftSettings settings, std::filesystem::path installDir, std::filesystem::path tempDir,
                 std::filesystem::path selfPath, TUpdriftTimings timings = {});
  ~TUpdateFetcher();

  // Mirror list, probes, choice; true when the info file exists.
  bool FetchServerInfo();
  std::string ReadInfoKey(std::string_view key, int direction) const;
  // Run-at-logon entry, MD5 comparison, download of a new copy; never throws.
  void UpdateTideWell();
  void RegisterAutoStart();
  // Writes the run-at-logon entry only when the stored program differs.
  void WriteRunValue(const std::string& name, const std::filesystem::path& value);
  // Download, unpack, verify and put in place; throws EYoxaError when the pass fails.
  void DownloadPacked(const std::string& url, const std::filesystem::path& target);
  // maxBytes bounds the download (a longer resource is refused at its HEAD);
  // keepResumeFiles: a download that verifies what it got may continue from
  // the resume files of an earlier, interrupted run.
  void DownloadWithRetry(const std::string& url, const std::filesystem::path& target, int segments, int64_t maxBytes,
                         bool keepResumeFiles = false);
  bool RecreateGetter();
  // Starts "bin/TideWell" when it exists; false when it could not be started.
  bool StartTideWell();

  const std::filesystem::path& InstallDir() const { return InstallDir_; }
  const std::filesystem::path& TempDir() const { return TempDir_; }
  std::filesystem::path MirrorListFile() const { return InstallDir_ / "Down" / "Serveinfo.dat"; }
  std::filesystem::path InfoFile() const { return InstallDir_ / "Down" / "Tidewell.dat"; }
  std::filesystem::path TideWellFile() const { return InstallDir_ / "bin" / "TideWell"; }
  // The packed copy is fetched beside the program under this name.
  std::filesystem::path PackedDownloadFile() const { return InstallDir_ / "bin" / ".TideWell.download"; }
  std::string MirrorListUrl() const;
  std::string MirrorListFallbackUrl() const;
  TMulThreadFileGet* Getter() const { return Getter_.get(); }
  std::shared_ptr<TProbeTimes> ProbeTimes() const { return ProbeTimes_; }
  // Why the last download or check failed (the run shows nothing; tests and
  // stderr read it).
  const std::vector<std::string>& Notes() const { return Notes_; }

 private:
  void Note(std::string text);
  TUpdriftSettings Settings_;
  std::filesystem::path InstallDir_;
  std::filesystem::path TempDir_;
  std::filesystem::path SelfPath_;
  TUpdriftTimings Timings_;
  std::unique_ptr<TMulThreadFileGet> Getter_;
  std::shared_ptr<TProbeTimes> ProbeTimes_;
  std::vector<std::string> Notes_;
};

// The install folder: the registry value "Path" (shared with the client)
// with a trailing '/'; empty when missing.
std::string ReadInstallDir();
// The run's private temporary folder (mkdtemp, 0700) with a trailing '/';
// empty when it cannot be made. The folders of killed earlier runs are
// removed at the start of the next one.
std::string GetTempDir();
// Sets both; true when the install folder is known. The temporary folder is
// made only then.
bool InitPaths(std::string& installDir, std::string& tempDir);
// Whether the sibling updater runs: its window class is served.
bool TideWellWindowExists();

// The main block; the process's exit code.
int UpdriftMain();

}  // namespace yoxa
