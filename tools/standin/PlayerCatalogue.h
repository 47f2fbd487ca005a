#pragma once
// The player window's catalogue of the stand-in: a station of three programs
// with pictures on the picture server and songs on the song servers, a song
// uploaded by a user (a 14-character id), "Jingle" and "StationJingle"; the
// answers of the requests the player sends (160, 103, 101, 161, 109, 702,
// 302, 107, 203); a fault switch per request; and a recording "xdg-open" for
// the addresses the client opens in the default browser.
#include <filesystem>
#include <string>
#include <vector>

namespace yoxa::standin {

struct TRequestHostState;
class TStandin;

inline constexpr const char* kPlayerStationId = "3101";
inline constexpr const char* kPlayerProgramIds[] = {"2101", "2102", "2103"};
inline constexpr const char* kUploadedSongId = "20260101000003";
// A station of nine programs (2201 to 2209) for the my-music page's slots
// (request 102 with "3|1|3009" and request 103).
inline constexpr const char* kSlotStationId = "3009";

// The catalogue's songs and programs as the stand-in's site pages list them
// (UTF-8 texts; the jingles are left out).
struct TCatalogueSongEntry {
  std::string Id, Name, Singer, Album;
  int Seconds = 0;
};
struct TCatalogueProgramEntry {
  std::string Id, Name, DJId, DJName, Songs;  // Songs: comma-separated ids
};
std::vector<TCatalogueSongEntry> CatalogueSongs();
std::vector<TCatalogueProgramEntry> CataloguePrograms();

// What a switched request answers instead of its catalogue answer.
enum class TRequestFault {
  None,
  ErrorStatus,  // the service's refusal "003"; the session stands
  Drop,         // the connection closes without an answer
};

// Switches a request ("101", "103_pv2.0" ...) to a fault until switched back
// to None. Takes the state's lock.
void SetRequestFault(TRequestHostState& host, const std::string& request, TRequestFault fault);

// The dedication request answers "1" (taken) or, with false, "0" with the
// service's refusal "010".
void SetDedicationTaken(TStandin& standin, bool taken);

// The folder of the recording "xdg-open" in the stand-in's state folder
// (made at start): put first on PATH, it writes each address it is given as a
// line of OpenedAddressesFile instead of opening it.
std::filesystem::path RecordingOpenerFolder(const std::filesystem::path& stateDir);
std::filesystem::path OpenedAddressesFile(const std::filesystem::path& stateDir);
std::vector<std::string> OpenedAddresses(const std::filesystem::path& stateDir);

}  // namespace yoxa::standin
