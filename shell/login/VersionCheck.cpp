/*
 * Decides before a login whether the client may go on, must hand over to its installer or has to
 * stop. CheckVersionAtLogin first installs a finished catalogue download, then asks the service's
 * status, stores the values it names and compares versions. The downloads are seen here through
 * two progress files in which 100 percent means complete; after an installation the catalogue's
 * percent is set back to 0. Open song and album databases are exchanged as a pair under
 * SongDataBaseLock. Standard exceptions from the catalogue step or from storing the song servers
 * are logged and do not stop the login.
 */
#include "shell/login/VersionCheck.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CatalogueFolder.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/login/LoginWaits.h"
#include "shell/login/WaitSplashForm.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// The folder given, or the install folder of the session.
fs::path AppFolder(const fs::path& given, const TPageSession& session) {
  return given.empty() ? fs::path(SessionAppPath(session)) : given;
}

// Keeps empty fields, so positions stay fixed: "a||b" gives "a", "" and "b", and an empty text
// gives one empty field.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// The lines of a small text file, CR LF or LF; nothing when missing or too big.
std::optional<std::vector<std::string>> ReadLines(const fs::path& file, std::size_t maxBytes) {
  std::string bytes;
  try {
    if (!fs::exists(file)) return std::nullopt;
    bytes = ReadWholeFileCapped(file, maxBytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A last line without a line break still counts, while a closing line break adds no extra line.
  // "V\r\n100\r\n\r\n" gives "V", "100" and an empty third line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::optional<int32_t> ToInteger(const std::string& text) {
  try {
    std::size_t used = 0;
    const long value = std::stol(text, &used);
    // The whole text must be the number: "15" passes, "15x" does not. The range is checked because
    // long can be wider than 32 bits; text without digits makes stol throw and ends in the catch.
    if (used != text.size() || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
  } catch (...) {
    return std::nullopt;
  }
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool DefaultStartInstaller(const fs::path& program) {
  try {
    StartProcess(program, {});
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "client installer: %s\n", error.what());
    return false;
  }
}

// The first three texts differ only in spacing, which shows the check that raised the notice: no
// reply, no usable version, or a service status other than available.
constexpr const char* kNoConnectionText = "与 服务器 连接失败，请检查是否网络断连！";
constexpr const char* kNoVersionText = "与服务器连接 失败，请检查是否 网络断连！";
constexpr const char* kServiceDownText = "与服务器连接 失败，请检查是否 网络 断连！";
constexpr const char* kUpdateWaitText = "正在下载更新包，请稍等...";
constexpr const char* kUpdateMissingText = "更新包没有下载完成，程序无法正常工作！";
constexpr const char* kServiceAvailable = "9";

}  // namespace

std::vector<std::string> CatalogueFileNames() {
  std::vector<std::string> names = {"AlbumData0.dat",
                                    "AlbumData.dat",
                                    "AlbumDataPositionIndex.dat",
                                    "SongData0.dat",
                                    "SongData.dat",
                                    "SongDataPositionIndex.dat",
                                    "SongDataSonglistIndex.dat",
                                    "SongDataSonglistOverflowIndex.dat"};
  std::string letters;
  // 26 letters and two digits with two lists each make 56 names, 64 together with the eight above.
  // Installing and removing catalogues both work from this list.
  for (char c = 'a'; c <= 'z'; ++c) letters += c;
  letters += "01";
  for (char c : letters) {
    names.push_back(std::string("SongDataSongNameList_1.0_") + c);
    names.push_back(std::string("SongDataSingerList_1.0_") + c);
  }
  return names;
}

// Traced for "V|1|url|9|15|web|A|x|B|y": version V, mandatory, status 9, poll 15, host web, server
// list "A|x|B|y" and first server x. At least three fields are needed for the version and at least
// eight for the service part.
TServerStatus ParseServerStatus(const std::string& reply) {
  TServerStatus status;
  const std::vector<std::string> fields = SplitAt(reply, '|');
  if (fields.size() > 2) {
    status.Version = fields[0];
    status.Mandatory = fields[1] == "1";
    // An unknown flag, or a third field that does not begin with the http scheme in either case,
    // clears the version; the caller then treats the service as unusable.
    if (fields[1] != "0" && fields[1] != "1") status.Version.clear();
    if (Lower(fields[2]).rfind("http://", 0) != 0) status.Version.clear();
  }
  if (fields.size() > 7) {
    status.HasServiceFields = true;
    status.Status = fields[3];
    status.GuestPollMinutes = ToInteger(fields[4]);
    // HasServiceFields is already true here, so a caller must also test GuestPollMinutes before
    // using the host and the servers.
    if (!status.GuestPollMinutes) return status;
    status.ProfileWebHost = fields[5];
    // Splitting cut the server list apart as well; this joins it again from field 6 on. Field 7 is
    // then the address of the first name and address pair.
    for (std::size_t i = 6; i < fields.size(); ++i) {
      if (i > 6) status.SongServerList += '|';
      status.SongServerList += fields[i];
    }
    status.FirstSongServer = fields[7];
  }
  return status;
}

bool ReadSongDownProgress(const fs::path& appPath, TSongDownProgress& progress) {
  // Reset first, because InstallSongCatalogue ignores the result and relies on 0 percent and an
  // empty song line when the file cannot be read.
  progress = TSongDownProgress();
  const auto lines = ReadLines(fs::path(appPath) / kSongDownProgressFile, kMaxProgressFileBytes);
  if (!lines || lines->size() < 2) return false;
  progress.Version = (*lines)[0];
  // A percent that is no number counts as 0, that is, as not finished.
  progress.Percent = ToInteger((*lines)[1]).value_or(0);
  if (lines->size() > 2) progress.NewSongLine = (*lines)[2];
  return true;
}

void WriteSongDownProgress(const fs::path& appPath, const std::string& version, int32_t percent) {
  // The empty third line drops the new-song ids, so a caller that still needs them must have read
  // them before this write.
  WriteFileAtomically(fs::path(appPath) / kSongDownProgressFile,
                      version + "\r\n" + std::to_string(percent) + "\r\n\r\n");
}

bool ReadClientDownProgress(const fs::path& appPath, std::string& version, int32_t& percent) {
  version.clear();
  percent = 0;
  const auto lines = ReadLines(fs::path(appPath) / kClientDownProgressFile, kMaxProgressFileBytes);
  if (!lines) return false;
  // A file with fewer than two lines still returns true, with percent 0 and no version.
  if (lines->size() >= 2) {
    percent = ToInteger((*lines)[1]).value_or(0);
    if (percent == 100) version = (*lines)[0];
  }
  return true;
}

namespace {

// The download becomes the current catalogue folder of "Data/" (what it does
// not carry comes from the current one).
fs::path InstallDownloadedCatalogue(const fs::path& app, const TCatalogueInstallSettings& settings) {
  TCatalogueInstallHooks hooks;
  hooks.BeforeCopy = settings.BeforeCopy;
  hooks.BeforeSwitch = settings.BeforeSwitch;
  return InstallCatalogueFolder(app / "Data", app / kCatalogueDownloadFolder, CatalogueFileNames(), hooks);
}

// What installations and progress writes killed half-way left: catalogue
// folders no link names, the folders of empty catalogues earlier versions put
// in the temporary folder, and temporaries of the progress files.
void RemoveLeftoversOfKilledInstallations(const fs::path& app) {
  RemoveStaleCatalogues(app / "Data", CatalogueFileNames());
  RemoveStalePrivateTempFolders("yoxa-catalogue-");
  RemoveStaleTempFiles(std::vector<fs::path>{app / kSongDownProgressFile, app / kClientDownProgressFile});
}

// Opens the two catalogue databases over base paths (outside SongDataBaseLock:
// a database takes it while it opens) and makes them the globals; the previous
// ones are freed after the lock is left.
void PlaceCatalogues(const TPageStores& stores, std::shared_ptr<TSongDataBaseManager> songs,
                     std::shared_ptr<TAlbumDataBaseManager> albums) {
  std::shared_ptr<TSongDataBaseManager> oldSongs;
  std::shared_ptr<TAlbumDataBaseManager> oldAlbums;
  {
    // Both exchanges happen under one lock, so code that takes it cannot meet new songs beside old
    // albums. The old pointers are declared outside the block so that they outlive the lock.
    std::lock_guard<std::mutex> guard(SongDataBaseLock);
    oldSongs = stores.SongDataBase->Exchange(std::move(songs));
    oldAlbums = stores.AlbumDataBase->Exchange(std::move(albums));
  }
  try {
    // This drops one reference each; a holder of another shared pointer keeps its old database
    // alive until it lets go.
    oldSongs.reset();
    oldAlbums.reset();
  } catch (...) {
    // Freeing the old catalogues tells no one anything: the new ones are in place.
  }
}

}  // namespace

std::string InstallSongCatalogue(const TCatalogueInstallSettings& settings) {
  const TPageSession& session = settings.Session;
  const fs::path app = AppFolder(settings.AppPath, session);
  TSongDownProgress progress;
  ReadSongDownProgress(app, progress);

  {
    // Held through the whole first branch, so PlaceCatalogues cannot bring in databases while
    // folders are switched and removed. The block must end before the second path: the mutex is
    // not recursive, and opening databases and PlaceCatalogues both take it.
    std::lock_guard<std::mutex> guard(SongDataBaseLock);
    if (!SessionCatalogue(session) && !SessionAlbums(session)) {
      // Before the first login nothing reads the files. A copy killed after it
      // marked its download installed left the previous catalogue with the
      // percent already 0, so what killed copies left goes whatever the percent.
      RemoveLeftoversOfKilledInstallations(app);
      if (progress.Percent != 100) return progress.NewSongLine;
      InstallDownloadedCatalogue(app, settings);
      // Percent 0 marks the download as used, so the next login does not install it again. The
      // stale folders go only after this write has succeeded.
      WriteSongDownProgress(app, progress.Version, 0);
      if (settings.BeforeRemovingStale) settings.BeforeRemovingStale();
      RemoveStaleCatalogues(app / "Data", CatalogueFileNames());
      return progress.NewSongLine;
    }
  }
  if (progress.Percent != 100) return progress.NewSongLine;

  // The open databases go on reading their own folder while the new one is
  // filled; a copy that fails leaves them, and the old catalogue, as they were.
  const fs::path installed = InstallDownloadedCatalogue(app, settings);
  // The new catalogue is already switched to on disk, so a failed reopening does not end the
  // function: the download is still marked as installed and the first error is thrown at the end.
  std::exception_ptr error;
  try {
    const std::string base = WithTrailingSlash(installed.string());
    // Both databases are constructed before PlaceCatalogues is entered; if either constructor
    // throws, the previous pair stays in use.
    PlaceCatalogues(session.Stores, std::make_shared<TSongDataBaseManager>(base + "SongData", 1),
                    std::make_shared<TAlbumDataBaseManager>(base + "AlbumData", 1));
  } catch (const std::exception& reopen) {
    std::fprintf(stderr, "song catalogue: cannot reopen: %s\n", reopen.what());
    error = std::current_exception();
  }
  try {
    // Killed before this, the next login installs the same download again.
    WriteSongDownProgress(app, progress.Version, 0);
  } catch (...) {
    if (!error) error = std::current_exception();
  }
  if (!error && settings.BeforeRemovingStale) settings.BeforeRemovingStale();
  // Skipped after an error, because databases that could not be replaced still read the previous
  // folder.
  if (!error) RemoveLeftoversOfKilledInstallations(app);
  if (error) std::rethrow_exception(error);
  return progress.NewSongLine;
}

void AppendNewSongIdList(const fs::path& appPath, const std::string& line) {
  const fs::path file = fs::path(appPath) / kNewSongIdListFile;
  if (!fs::exists(file)) return;
  std::string bytes = ReadWholeFileCapped(file, kMaxNewSongIdListBytes);
  // Without this a list lacking its final line break would run into the new entry: "1,2" plus "3"
  // has to become two lines, not "1,23".
  if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
  WriteFileAtomically(file, bytes + line + "\r\n");
}

std::string PopNewSongIdList(const fs::path& appPath) {
  const fs::path file = fs::path(appPath) / kNewSongIdListFile;
  try {
    if (!fs::exists(file)) return {};
    const std::string bytes = ReadWholeFileCapped(file, kMaxNewSongIdListBytes);
    const std::size_t end = bytes.find('\n');
    std::string first = bytes.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // The shortened list is written before the line is returned. "1,2\r\n3\r\n" returns "1,2" and
    // leaves "3\r\n"; if the write throws, the caller gets an empty string instead of a line that
    // is still on the list.
    WriteFileAtomically(file, end == std::string::npos ? std::string() : bytes.substr(end + 1));
    return first;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "new song list: %s\n", error.what());
    return {};
  }
}

int32_t CheckVersionAtLogin(int32_t verbose, const TVersionCheckSettings& settings) {
  const TPageSession& session = settings.Session;
  const fs::path app = AppFolder(settings.AppPath, session);
  const auto notice = [&settings](const char* utf8) {
    if (settings.ShowMessage) return settings.ShowMessage(Utf8ToGbk(utf8));
    ShowPageMessageBox(settings.Session, Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, nullptr);
  };
  // Uses the caller's starter or StartProcess; false lets the code below treat the update as not
  // available.
  const auto startInstaller = [&] {
    return (settings.StartInstaller ? settings.StartInstaller : DefaultStartInstaller)(app / kClientInstallerProgram);
  };

  try {
    TCatalogueInstallSettings install;
    install.Session = session;
    install.AppPath = app;
    // The installation runs first as the argument, so if it throws nothing is appended to the
    // list.
    AppendNewSongIdList(app, InstallSongCatalogue(install));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "song catalogue: %s\n", error.what());
  }

  std::string reply;
  {
    // The override cursor needs a GUI application; with a plain core application or none it is
    // left alone.
    const bool withCursor = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (withCursor) QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    TCustomCommAgent* agent = settings.Agent ? settings.Agent : session.SessionlessAgent;
    // Without an agent the reply stays empty and is handled as a failed connection.
    if (agent) reply = CallWithMessages<std::string>([agent] { return agent->GetServerStatus(); });
    if (withCursor) QGuiApplication::restoreOverrideCursor();
  }
  if (reply.empty()) {
    if (verbose == 1) notice(kNoConnectionText);
    return kVersionServiceUnusable;
  }

  const TServerStatus status = ParseServerStatus(reply);
  if (status.HasServiceFields) {
    // A poll value that did not parse leaves host and servers empty, and storing them would wipe
    // the server list kept so far.
    if (status.GuestPollMinutes) {
      GuestPollMinutes = *status.GuestPollMinutes;
      if (settings.ProfileWebHostGiven) settings.ProfileWebHostGiven(status.ProfileWebHost);
      try {
        TRegistry registry = settings.Registry ? *settings.Registry : TRegistry::Default();
        registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList", status.SongServerList);
        const std::string current =
            registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer").value_or("");
        // The chosen server stays while its text occurs in the new list. With "A|x|B|y", y is
        // kept, while z or an empty value is replaced by x.
        if (current.empty() || status.SongServerList.find(current) == std::string::npos) {
          registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", status.FirstSongServer);
        }
      } catch (const std::exception& error) {
        std::fprintf(stderr, "song servers: %s\n", error.what());
      }
    }
  }

  if (status.Version.empty()) {
    if (verbose == 1) notice(kNoVersionText);
    return kVersionServiceUnusable;
  }
  // Shared by an up-to-date client and one with an optional update. Status starts as "0", so a
  // reply too short for the service fields ends as unusable here. This notice does not depend on
  // verbose.
  const auto goOn = [&] {
    if (status.Status != kServiceAvailable) {
      notice(kServiceDownText);
      return kVersionServiceUnusable;
    }
    return kVersionGoOn;
  };
  // Versions are compared as text, character by character, so they must keep the same width:
  // "2.000603400" is newer than "2.000603313" because 4 follows 3 at the first difference.
  if (status.Version <= kClientVersion) return goOn();

  std::string version;
  int32_t percent = 0;
  // The result can be ignored, since a missing file leaves percent at 0, the same as not
  // downloaded.
  ReadClientDownProgress(app, version, percent);
  // An installer that cannot start is no hand-over: the client goes on as if
  // the update were not downloaded, without waiting for it.
  if (percent == 100 && startInstaller()) return kVersionInstallerStarted;
  if (status.Mandatory) {
    // At 100 percent the installer has just failed to start, so waiting would bring nothing and
    // the notice follows directly.
    if (percent != 100) {
      if (settings.ShowUpdateWait) {
        settings.ShowUpdateWait(Utf8ToGbk(kUpdateWaitText));
      } else {
        TWaitSplashSettings wait;
        wait.AppPath = app;
        ShowUpdateWait(Utf8ToGbk(kUpdateWaitText), std::move(wait));
      }
      // The wait can end without a complete download, so the progress is read again before the
      // installer is tried.
      ReadClientDownProgress(app, version, percent);
      if (percent == 100 && startInstaller()) return kVersionInstallerStarted;
    }
    notice(kUpdateMissingText);
    return kVersionUpdateMissing;
  }
  // An optional update that is not ready, or whose installer did not start, does not hold up the
  // login.
  return goOn();
}

}  // namespace yoxa
