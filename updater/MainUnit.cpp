/*
 * Runs one update pass for the sibling program and then starts it. UpdriftMain takes the
 * single-instance lock, finds the folders, reads the settings and hands them to a TUpdateFetcher.
 * FetchServerInfo must come first: it downloads the mirror list, probes the mirrors in parallel
 * and stores the chosen one's answer as the info file, from which UpdateTideWell takes the MD5 and
 * address. A new copy replaces the installed one only after its digest and signature were checked.
 * Failures inside the fetcher are mostly collected as notes, which UpdriftMain prints at the end,
 * so the installed sibling can still be started after a failed update.
 */
#include "updater/MainUnit.h"

#include <cstdio>
#include <thread>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HandOverSocket.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "updater/PackageCheck.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// Removes the name only: a symbolic link goes, its target stays untouched.
void RemoveQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// An error while looking counts as absent, and so does a symbolic link whose target is missing.
bool Exists(const fs::path& file) {
  std::error_code ignored;
  return fs::exists(file, ignored);
}

bool IsHostText(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

TUpdriftSettings ReadUpdriftSettings(const fs::path& installDir) {
  const fs::path file = installDir / kUpdriftSettingsFile;
  const TIniFile ini(file);
  TUpdriftSettings settings;
  settings.UpdateServerHost = ini.ReadString(kUpdriftSettingsSection, "UpdateServerHost", "");
  settings.MainWebHost = ini.ReadString(kUpdriftSettingsSection, "MainWebHost", "");
  settings.AlternativeHostLabel = ini.ReadString(kUpdriftSettingsSection, "AlternativeHostLabel", "");
  settings.PublisherKey = ini.ReadString(kUpdriftSettingsSection, "PublisherKey", "");
  // Prefix of each message below, giving for example "/opt/app/bin/Updrift.ini: [Updrift]
  // MainWebHost is missing".
  const std::string where = file.string() + ": [" + kUpdriftSettingsSection + "] ";
  for (const auto& [key, value] :
       {std::pair<const char*, const std::string&>{"UpdateServerHost", settings.UpdateServerHost},
        {"MainWebHost", settings.MainWebHost}}) {
    if (!IsHostText(value)) {
      throw EFormatError(where + key + (value.empty() ? " is missing" : " is not a host name"));
    }
  }
  const std::string& label = settings.AlternativeHostLabel;
  // The label may be left empty. Dots, colons and brackets pass IsHostText because a whole host
  // may hold them, but a single label may not.
  if (!label.empty() && (label.size() != 3 || !IsHostText(label) || label.find_first_of(".:[]") != std::string::npos)) {
    throw EFormatError(where + "AlternativeHostLabel must be three letters or digits");
  }
  // Checked here, before any download, so that a mistyped key ends the run at once and not after a
  // whole package was fetched. 64 hexadecimal digits give the 32 bytes of the key.
  const auto key = HexToBytes(settings.PublisherKey);
  if (!key || key->size() != kEd25519PublicKeyBytes) {
    throw EFormatError(where + "PublisherKey must be an Ed25519 public key of 64 hexadecimal digits");
  }
  if (IsSmallOrderEd25519Key(*key)) {
    throw EFormatError(where +
                       "PublisherKey is a point of small order, which any signature matches: no publisher's key");
  }
  return settings;
}

// --- probes --------------------------------------------------------------------

void TGetFileByOneThread::Start(std::shared_ptr<TProbeTimes> probeTimes, int index, std::string url,
                                fs::path fileName) {
  // The thread is detached and owns copies of all it uses; its share of probeTimes keeps the array
  // alive even after the fetcher is gone. The index is not checked, so the caller must keep it
  // below kMaxMirrorLines. TimedGet turns every exception into kNoAnswerTime, so none can leave
  // the thread and end the process.
  std::thread([probeTimes = std::move(probeTimes), index, url = std::move(url), fileName = std::move(fileName)] {
    probeTimes->Times[static_cast<size_t>(index)] = TimedGet(url, fileName);
  }).detach();
}

// --- the fetcher -----------------------------------------------------------------

TUpdateFetcher::TUpdateFetcher(TUpdriftSettings settings, fs::path installDir, fs::path tempDir, fs::path selfPath,
                               TUpdriftTimings timings)
    : Settings_(std::move(settings)),
      InstallDir_(std::move(installDir)),
      TempDir_(std::move(tempDir)),
      SelfPath_(std::move(selfPath)),
      Timings_(timings),
      ProbeTimes_(std::make_shared<TProbeTimes>()) {}

TUpdateFetcher::~TUpdateFetcher() = default;

void TUpdateFetcher::Note(std::string text) { Notes_.push_back(std::move(text)); }

std::string TUpdateFetcher::MirrorListUrl() const { return "http://" + Settings_.UpdateServerHost + kMirrorListPath; }

std::string TUpdateFetcher::MirrorListFallbackUrl() const {
  return "http://" + Settings_.MainWebHost + kMirrorListPath;
}

// Replaces the getter with a fresh one, which also drops its last error. The timings must be set
// again each time, as a new getter starts with its defaults.
bool TUpdateFetcher::RecreateGetter() {
  try {
    if (Getter_) {
      Getter_->StopAll();
      Getter_.reset();  // waits until its segment threads have ended
    }
    Getter_ = std::make_unique<TMulThreadFileGet>();
    Getter_->SetTimings(Timings_.Download);
    return true;
  } catch (...) {
    return false;
  }
}

void TUpdateFetcher::DownloadWithRetry(const std::string& url, const fs::path& target, int segments, int64_t maxBytes,
                                       bool keepResumeFiles) {
  // Success is judged below by the target's existence, so an older file has to go first or it
  // would pass for a finished download.
  RemoveQuietly(target);
  // Done once, before the attempts: a later attempt may still resume what an earlier one of this
  // call left behind.
  if (!keepResumeFiles) {
    RemoveQuietly(target.string() + ".fg");
    RemoveQuietly(target.string() + ".ct");
    RemoveQuietly(target.string() + ".id");
  }
  std::string address = url;
  if (IsWebAddress(address)) {
    for (int attempt = 1; attempt <= Timings_.DownloadAttempts; ++attempt) {
      if (attempt > 1) {
        // The swap works on the address of the previous attempt, not on the one passed in.
        address = SwapHostLabel(address, Settings_.AlternativeHostLabel);
      }
      try {
        if (!Getter_) RecreateGetter();
        Getter_->GetFile(address, target, segments, maxBytes);
      } catch (...) {
        // GetFile never throws: only a getter that cannot be made lands here, one more failed attempt.
      }
      if (Exists(target)) {
        return;
      }
      // The reason has to be read before RecreateGetter, which discards the getter that holds it.
      Note("download of " + address + " failed: " + (Getter_ ? Getter_->LastError() : std::string("no getter")));
      RecreateGetter();
    }
  } else {
    Note("not an http or https address: " + url);
  }
  throw EYoxaError(kFileErrorMessage);
}

// Works in three steps: get the mirror list, probe its lines in parallel, keep the answer of the
// chosen mirror. Only a missing list returns false early; later failures become notes.
bool TUpdateFetcher::FetchServerInfo() {
  ForceDirectories(InstallDir_ / "Down");
  RecreateGetter();
  const fs::path listFile = MirrorListFile();
  RemoveQuietly(listFile);
  // Each round asks the main address and, if that fails, the fallback, each with its own
  // DownloadAttempts. With the defaults that is up to 10 requests a round, and 59 waits of 20 s,
  // almost 20 minutes, over 60 rounds.
  for (int attempt = 1; attempt <= Timings_.MirrorListTries; ++attempt) {
    try {
      DownloadWithRetry(MirrorListUrl(), listFile, 1, kMaxMirrorListBytes);
    } catch (...) {
      try {
        DownloadWithRetry(MirrorListFallbackUrl(), listFile, 1, kMaxMirrorListBytes);
      } catch (...) {
        // The next round asks both again; the last round's failure is noted below.
      }
    }
    if (Exists(listFile)) break;
    if (attempt == Timings_.MirrorListTries) {
      Note("no mirror list after " + std::to_string(attempt) + " tries");
      return false;
    }
    std::this_thread::sleep_for(Timings_.MirrorListRetryWait);
  }

  try {
    size_t cut = 0;
    // Lines beyond kMaxMirrorLines are dropped and counted in cut, which keeps the index n below
    // within the Times array.
    std::vector<std::string> lines = MirrorListLines(ReadOwnFile(listFile, kMaxMirrorListBytes), &cut);
    if (cut > 0) {
      Note("the mirror list has " + std::to_string(lines.size() + cut) + " lines; only the first " +
           std::to_string(kMaxMirrorLines) + " are probed");
    }
    const auto probeFile = [this](size_t n) { return TempDir_ / ("Tidewell.dat." + std::to_string(n)); };
    for (size_t n = 0; n < lines.size(); ++n) {
      // Set before the probe starts; the other way round, a quick answer could be overwritten.
      ProbeTimes_->Times[n] = kNoAnswerTime;
      TGetFileByOneThread::Start(ProbeTimes_, static_cast<int>(n), lines[n], probeFile(n));
    }
    int chosen = -1;
    // Stops at the first poll that yields a choice and does not wait for the remaining probes.
    // With the defaults, 1001 polls of 3 s give up after about 50 minutes; an empty list skips the
    // loop.
    for (int poll = 0; poll < Timings_.ProbePolls && chosen < 0 && !lines.empty(); ++poll) {
      std::this_thread::sleep_for(Timings_.ProbePollInterval);
      std::vector<int32_t> times;
      std::vector<bool> answered;
      for (size_t n = 0; n < lines.size(); ++n) {
        // The time is read before the file is looked for. A probe puts its file in place before
        // its time is stored, so a real time seen here already has its file.
        times.push_back(ProbeTimes_->Times[n]);
        answered.push_back(Exists(probeFile(n)));
      }
      chosen = ChooseMirror(times, answered);
    }
    if (chosen >= 0) {
      if (chosen > 0) {
        // Moves the chosen line to the front by a swap: with A, B, C and chosen 2 the list file
        // becomes C, B, A. For chosen 0 the file is left as it is.
        std::swap(lines[0], lines[static_cast<size_t>(chosen)]);
        WriteFileAtomically(listFile, JoinTextLines(lines));
      }
      // The probe already fetched the info file, so its copy is used and the mirror is not asked
      // again.
      WriteFileAtomically(InfoFile(), ReadOwnFile(probeFile(static_cast<size_t>(chosen)), kMaxInfoFileBytes));
    } else {
      Note("no mirror answered");
    }
  } catch (const std::exception& error) {
    Note(error.what());
  }
  // An info file kept from an earlier run counts too, so the run can go on when no mirror answered
  // this time.
  return Exists(InfoFile());
}

// Reads the info file anew on each call. Callers cannot tell a missing key from an unreadable
// file: both give an empty string.
std::string TUpdateFetcher::ReadInfoKey(std::string_view key, int direction) const {
  try {
    return FindInfoKey(SplitTextLines(ReadOwnFile(InfoFile(), kMaxInfoFileBytes)), key, direction);
  } catch (const std::exception&) {
    return std::string();  // missing, a link or not an info file: no value
  }
}

void TUpdateFetcher::RegisterAutoStart() { WriteRunValue(kRunValueName, SelfPath_); }

void TUpdateFetcher::WriteRunValue(const std::string& name, const fs::path& value) {
  try {
    const std::optional<fs::path> stored = RunAtLogonProgram(name);
    if (!stored || *stored != value) {
      SetRunAtLogon(name, value, {});
    }
  } catch (const std::exception& error) {
    Note(std::string("run-at-logon entry: ") + error.what());
  }
}

// The run-at-logon entry comes first, so it is written even when the download fails. A download
// happens only if the installed program's MD5 differs from the published one.
void TUpdateFetcher::UpdateTideWell() {
  RegisterAutoStart();
  std::string md5 = ReadInfoKey(kInfoMd5Key, 1);
  const std::string url = ReadInfoKey(kInfoUrlKey, 1);
  // Serves the comparison only: DownloadPacked reads the key itself and sees it as empty.
  if (md5.empty()) md5 = kUnknownMd5;
  const fs::path target = TideWellFile();
  if (!SameDigest(FileMD5(target), md5)) {
    try {
      DownloadPacked(url, target);
    } catch (const std::exception& error) {
      Note(std::string("update of the sibling updater failed: ") + error.what());
    }
  }
  try {
    // No download follows in this run; DownloadWithRetry would make a new getter if one did.
    Getter_.reset();
  } catch (...) {
    // Ending the getter frees only its transfers: the sibling's update is decided already.
  }
}

void TUpdateFetcher::DownloadPacked(const std::string& url, const fs::path& target) {
  const std::string md5 = ReadInfoKey(kInfoMd5Key, 1);
  const fs::path packedFile = PackedDownloadFile();
  const fs::path signatureFile = TempDir_ / "TideWell.sig";
  // Two passes at most, each with the full attempts of DownloadWithRetry. Resume files are kept,
  // so a transfer cut off in the first pass can continue in the second; a complete package that
  // failed a check is fetched anew.
  for (int pass = 1;; ++pass) {
    try {
      DownloadWithRetry(url, packedFile, 2, kMaxPackedBytes, true);
      // A signature is exactly this long; a longer one is refused at its HEAD.
      DownloadWithRetry(url + kSignatureSuffix, signatureFile, 1, kEd25519SignatureBytes);
      const std::string signature = ReadOwnFile(signatureFile, kEd25519SignatureBytes);
      RemoveQuietly(signatureFile);
      // Unpacked in pieces straight into a temporary file beside the
      // installed copy, the digests taken on the way: the program is never
      // held in memory, whatever its size. The installed copy stays whole
      // until the verified one replaces it in one rename.
      TAtomicFileWriter program(target, 0755);
      const TUnpackedProgram unpacked =
          UnpackProgramFile(packedFile, [&program](std::string_view piece) { program.Write(piece); });
      RemoveQuietly(packedFile);
      // The MD5 the mirror publishes is that of the program as installed.
      if (md5.size() == 32 && !SameDigest(unpacked.Md5Hex, md5)) {
        throw EFormatError("the downloaded program's MD5 " + unpacked.Md5Hex + " is not the published " + md5);
      }
      if (!VerifyPublisherSignature(unpacked.Sha512, signature, Settings_.PublisherKey)) {
        throw EFormatError("the downloaded program's signature does not verify with the publisher's key");
      }
      // Must stay after both checks: this is the step that replaces the installed program.
      program.Commit();
      return;
    } catch (const std::exception& error) {
      RemoveQuietly(packedFile);
      RemoveQuietly(signatureFile);
      Note(std::string("pass ") + std::to_string(pass) + ": " + error.what());
      // The second failure goes on to UpdateTideWell, which notes it again and leaves the old copy
      // installed.
      if (pass == 2) throw;
    }
  }
}

// Runs after a failed update as well, starting whichever copy is installed. A missing program
// returns false without a note.
bool TUpdateFetcher::StartTideWell() {
  const fs::path program = TideWellFile();
  if (!Exists(program)) return false;
  try {
    StartProcess(program, {}, InstallDir_ / "bin");
    return true;
  } catch (const std::exception& error) {
    Note(error.what());
    return false;
  }
}

// --- the main block ----------------------------------------------------------------

std::string ReadInstallDir() {
  try {
    const std::optional<std::string> path = TRegistry::Default().ReadString(THive::LocalMachine, kYoxaLiveKey, "Path");
    return path ? WithTrailingSlash(*path) : std::string();
  } catch (...) {
    return std::string();
  }
}

// Reports to stderr directly, as no fetcher exists yet to collect notes.
std::string GetTempDir() {
  try {
    return WithTrailingSlash(MakePrivateTempFolder(kTempFolderPrefix).string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Updrift: %s\n", error.what());
    return std::string();
  }
}

// True speaks for the install folder only; tempDir may still be empty, so the caller has to test
// it separately.
bool InitPaths(std::string& installDir, std::string& tempDir) {
  installDir = ReadInstallDir();
  if (installDir.empty()) return false;
  tempDir = GetTempDir();
  return true;
}

bool TideWellWindowExists() {
  // The client tests the same window class before it starts the fetcher.
  return WindowClassIsServed(kTideWellWindowClass);
}

// Returns 0 on every path, failures included; the reasons appear on stderr only. The mutex is a
// local that lives until the return, so the lock also covers the removal of the temporary folder.
int UpdriftMain() {
  TNamedMutex mutex(kUpdriftMutexName);
  try {
    if (mutex.AlreadyExists()) {
      return 0;
    }
  } catch (...) {
    return 0;
  }
  // Only the copy that holds the lock gets here, so no folder it removes
  // belongs to a run still going: these are the folders of killed runs.
  RemoveStalePrivateTempFolders(kTempFolderPrefix);
  std::string installDir;
  std::string tempDir;
  if (!InitPaths(installDir, tempDir) || tempDir.empty()) {
    return 0;
  }
  // Nothing removes the folder automatically: each return from here on has to call this first.
  const auto removeTempDir = [&tempDir] {
    std::error_code ignored;
    fs::remove_all(tempDir, ignored);
  };
  if (TideWellWindowExists()) {
    removeTempDir();
    return 0;
  }
  TUpdriftSettings settings;
  try {
    settings = ReadUpdriftSettings(installDir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Updrift: %s\n", error.what());
    removeTempDir();
    return 0;
  }
  std::error_code ignored;
  // The link's target is the path of the running program, which becomes the run-at-logon entry.
  const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
  {
    // The inner block ends the fetcher, and with it any getter still held, before the temporary
    // folder is removed.
    TUpdateFetcher fetcher(settings, fs::path(installDir), tempDir, self);
    if (fetcher.FetchServerInfo()) {
      try {
        fetcher.UpdateTideWell();
      } catch (...) {
        // UpdateTideWell notes its own failures; the sibling as it stands still starts.
      }
      try {
        fetcher.StartTideWell();
      } catch (...) {
        // StartTideWell notes its own failures; nothing is left to do but end.
      }
    }
    // Printed after the start of the sibling, so notes from all three steps are included.
    for (const std::string& note : fetcher.Notes()) {
      std::fprintf(stderr, "Updrift: %s\n", note.c_str());
    }
  }
  removeTempDir();
  return 0;
}

}  // namespace yoxa
