#pragma once
// Before every login: a song catalogue that the sibling updater finished
// downloading is installed, the service's status is asked and its values are
// kept (guest poll pace, profile pages, song servers), and a newer client is
// handed to the installer "bin/MendWise" (the client then ends) or, when the
// update is mandatory and not yet downloaded, waited for.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TCustomCommAgent;

inline constexpr const char* kClientVersion = "2.000603313";
inline constexpr const char* kSongDownProgressFile = "Down/SongDownVersionProgress.dat";
inline constexpr const char* kClientDownProgressFile = "Down/YoxaDownVersionProgress.dat";
inline constexpr const char* kCatalogueDownloadFolder = "Down/SongInfo";
inline constexpr const char* kNewSongIdListFile = "Down/SongInfo/NewSongIdList.dat";
inline constexpr const char* kClientInstallerProgram = "bin/MendWise";
// Progress files are a few short lines; the new-song list grows by a line per
// installed catalogue.
inline constexpr std::size_t kMaxProgressFileBytes = 1 << 20;
inline constexpr std::size_t kMaxNewSongIdListBytes = 16 << 20;

// CheckVersionAtLogin results.
inline constexpr int32_t kVersionInstallerStarted = 4;
inline constexpr int32_t kVersionGoOn = 1;
inline constexpr int32_t kVersionServiceUnusable = 0;
inline constexpr int32_t kVersionUpdateMissing = -2;

// The files of a catalogue, as the updater names them in "Down/SongInfo/"
// and the databases in "Data/".
std::vector<std::string> CatalogueFileNames();

struct TSongDownProgress {
  std::string Version;
  int32_t Percent = 0;
  std::string NewSongLine;  // comma-separated ids of the songs new in it
};

// The reply of the server status, split into what the version check uses.
struct TServerStatus {
  std::string Version;  // empty: no update information
  bool Mandatory = false;
  bool HasServiceFields = false;  // more than seven fields
  std::string Status = "0";
  std::optional<int32_t> GuestPollMinutes;
  std::string ProfileWebHost;
  std::string SongServerList;  // name|address|name|address...
  std::string FirstSongServer;
};
// Pure: text to record. A poll value that is no number leaves the later
// fields unset, as a parse that stops there would.
TServerStatus ParseServerStatus(const std::string& reply);

// Missing or unreadable: false (nothing downloaded).
bool ReadSongDownProgress(const std::filesystem::path& appPath, TSongDownProgress& progress);
// Three lines (version, percent, empty), written atomically. Throws EFileError.
void WriteSongDownProgress(const std::filesystem::path& appPath, const std::string& version, int32_t percent);
// The percent when the file has two lines, the version only at 100.
bool ReadClientDownProgress(const std::filesystem::path& appPath, std::string& version, int32_t& percent);

// What the installation calls; empty members use the client's own.
struct TCatalogueInstallSettings {
  // The session whose catalogue stores are opened over the new catalogue.
  TPageSession Session;
  std::filesystem::path AppPath;  // empty: the session's install folder
  // Before each file is copied, and before the switch (tests break it there).
  std::function<void(const std::string& file)> BeforeCopy;
  std::function<void()> BeforeSwitch;
  // Once the download is marked installed, before the previous catalogue is
  // removed (tests kill the copy there).
  std::function<void()> BeforeRemovingStale;
};
// Installs a finished catalogue download (100 percent): the downloaded
// catalogue files (the files the download lacks come from the one installed
// so far) are copied into a fresh catalogue folder of "Data/" and switched to
// in one step (service/stores/CatalogueFolder.h), so an installation that
// fails or is killed at any point leaves the old catalogue whole; a failed
// copy throws EFileError naming the file. Open databases go on reading the old catalogue while the new one is
// copied and are opened over the new one once it is installed; a failed copy
// leaves them as they were. What installations killed earlier left (unused
// catalogue folders, empty catalogues in the temporary folder, progress
// temporaries) goes; before the first login whatever the percent, since a
// copy killed after marking its download installed leaves the previous
// catalogue behind. Returns the new-song line of the progress file (whatever
// the percent). Throws what the copy throws.
std::string InstallSongCatalogue(const TCatalogueInstallSettings& settings = {});

// Only when the list file exists.
void AppendNewSongIdList(const std::filesystem::path& appPath, const std::string& line);
// Takes the first line off the list (empty when it has none); errors dropped.
std::string PopNewSongIdList(const std::filesystem::path& appPath);

struct TVersionCheckSettings {
  // The session the login is for (its install folder, catalogue stores and
  // sessionless agent).
  TPageSession Session;
  std::filesystem::path AppPath;      // empty: the session's install folder
  TCustomCommAgent* Agent = nullptr;  // null: the session's sessionless agent
  std::optional<TRegistry> Registry;  // none: TRegistry::Default()
  // A notice to the user (GBK); null: the session's message box.
  std::function<void(const std::string& text)> ShowMessage;
  // The update-wait dialog; null: ShowUpdateWait.
  std::function<void(const std::string& text)> ShowUpdateWait;
  // Starts the installer; false when it cannot start. Null: StartProcess.
  std::function<bool(const std::filesystem::path& program)> StartInstaller;
  // The host of the profile and detail pages the service named (with the
  // guests' poll interval); the start keeps it for the session. Null: dropped.
  std::function<void(const std::string& host)> ProfileWebHostGiven;
};

// verbose 1: the connection failures are told. Results as above.
int32_t CheckVersionAtLogin(int32_t verbose, const TVersionCheckSettings& settings = {});

}  // namespace yoxa
