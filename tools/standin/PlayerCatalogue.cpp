// The player window's catalogue of the stand-in (see PlayerCatalogue.h). Its
// songs are the build's test songs on the song servers, short enough that a
// station goes round its programs within seconds; the other ids of each
// request are left to the built-in catalogue.
#include "tools/standin/PlayerCatalogue.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "tools/standin/CatalogueSongs.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

namespace {

// Answers a set of numbered catalogue requests by placing handlers in the request host's Defaults
// table, each of which looks in the constant tables below and mostly falls back to the built-in
// answer for ids it does not know. The tables are immutable, so the one value of its own that
// changes at run time is the dedication flag, kept with its mutex under kModule. Test helpers at
// the end switch that flag, put standing faults on requests, list the tables and read back the
// addresses a substitute "xdg-open" script wrote down.
constexpr const char* kModule = "player-catalogue";

using TCatalogueSong = TServiceSong;
// An id containing "Jingle" is still found by the request handlers, but CatalogueSongs() leaves it
// out of the list it gives to tests.
constexpr TCatalogueSong kCatalogueSongs[] = {
    kPlayerSongs[0],
    kPlayerSongs[1],
    kPlayerSongs[2],
    kPlayerSongs[3],
    kPlayerSongs[4],
    {kUploadedSongId, "我的上传", "测试用户", "", 3, "mp3/tone.mp3"},
    {"Jingle", "Jingle", "YoXa", "", 2, "mp3/tone2s3.mp3"},
    {"StationJingle", "StationJingle", "YoXa", "", 2, "mp3/tone2s3.mp3"},
};

struct TCatalogueProgram {
  const char* Id;
  const char* Name;
  const char* DJId;
  const char* DJName;
  // Comma-separated song ids, sent as they stand in program replies and split for "101". Each id
  // must be in kCatalogueSongs, because "101" would otherwise end its list at the first unknown
  // one.
  const char* Songs;
};
// The first program has two songs, so its list moves on within the program
// before the station moves on to the next one.
constexpr TCatalogueProgram kCataloguePrograms[] = {
    {"2101", "晨间节目", "10001", "测试用户", "1101,1102"},
    {"2102", "Afternoon Mix", "10002", "第二位", "1103"},
    {"2103", "夜间节目", "10001", "测试用户", "1104"},
};

// The my-music page's favourite station: nine programs in store order, of
// which the slots show eight; their pictures include a broken one and one
// whose address ends in a name of the client's own files.
constexpr const char* kSlotPictures[] = {"/pic/120x120/a.png", "/pic/broken.jpg",    "/pic/120x120/Cacheini.ini",
                                         "/pic/120x120/d.png", "/pic/120x120/e.png", "/pic/120x120/f.png",
                                         "/pic/120x120/g.png", "/pic/120x120/h.png", "/pic/120x120/i.png"};

// Appends ten fields per program, the same count as AddCatalogueProgram gives for a station. The
// ids run from 2201 to 2209, none of which is in kCataloguePrograms, so "101" for one of them goes
// to the built-in catalogue.
void AddSlotStationPrograms(std::vector<std::string>& fields, const std::string& picturesBase) {
  for (int i = 0; i < static_cast<int>(std::size(kSlotPictures)); ++i) {
    const std::string id = std::to_string(2201 + i);
    fields.insert(fields.end(),
                  {id, "节目" + std::to_string(i + 1), "10002", "第二位", "第" + std::to_string(i + 1) + "档",
                   picturesBase + kSlotPictures[i], "1101,1102", "", "12", "4.5"});
  }
}

struct TCatalogueState {
  // Guards DedicationTaken, which SetDedicationTaken writes and the "107_pv2.0" handler reads.
  std::mutex Mutex;
  bool DedicationTaken = true;
};

const TCatalogueSong* FindCatalogueSong(const std::string& id) { return FindById(kCatalogueSongs, id); }
const TCatalogueProgram* FindCatalogueProgram(const std::string& id) { return FindById(kCataloguePrograms, id); }

// Songs in the reply's groups of seven; false when an id is not the catalogue's.
bool AddCatalogueSongs(std::vector<std::string>& fields, const std::string& ids) {
  for (const std::string& id : SplitComma(ids)) {
    const TCatalogueSong* song = FindCatalogueSong(id);
    // Fields of the ids before the unknown one stay in the vector, so a caller that needs all or
    // nothing must pass one id at a time, as "161" does.
    if (!song) return false;
    fields.insert(fields.end(),
                  {song->Id, song->Name, song->Singer, song->Album, "", std::to_string(song->Seconds), song->File});
  }
  return true;
}

// A program's fields; the program list (160) has one field more than a station's (103).
void AddCatalogueProgram(std::vector<std::string>& fields, const TCatalogueProgram& program,
                         const std::string& picturesBase, bool programList) {
  fields.insert(fields.end(), {program.Id, program.Name, program.DJId, program.DJName, "",
                               picturesBase + "/pic/88x88/p" + program.Id + ".png|small.png", program.Songs, "", "12"});
  // The extra empty field goes before the closing "4.5", not after it: a station's program has ten
  // fields, one of the program list eleven.
  if (programList) fields.push_back("");
  fields.push_back("4.5");
}

TAnswer Accepted() { return TAnswer{}; }

// Writes a shell script under the name of the desktop's address opener, so a process that finds
// this folder first in its PATH runs it instead. Each call appends its first argument as one line
// to the file that OpenedAddresses() reads.
void WriteRecordingOpener(const std::filesystem::path& stateDir) {
  const std::filesystem::path folder = RecordingOpenerFolder(stateDir);
  std::filesystem::create_directories(folder);
  const std::filesystem::path script = folder / "xdg-open";
  {
    // The inner block closes the stream, so the script is completely written before it is made
    // executable.
    std::ofstream out(script, std::ios::trunc);
    // The address is one argument; it is written as it came, never run.
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << OpenedAddressesFile(stateDir).string() << "'\n";
  }
  ::chmod(script.c_str(), 0700);
}

void RegisterPlayerCatalogue(TStandin& standin) {
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  auto& catalogue = standin.State<TCatalogueState>(kModule);
  TStandin* self = &standin;
  const auto builtin = [self](TRequestHostState& state, const TDecodedRequest& request) {
    return BuiltinCatalogueAnswer(state, request, self->Port(kRequestHostModule));
  };

  host.Defaults["102"] = [self, builtin](TRequestHostState& state, const TDecodedRequest& request) {
    // The whole parameter must match; a request that names anything besides the slot station goes
    // to the built-in catalogue.
    if (request.Param("f") != std::string("3|1|") + kSlotStationId) return builtin(state, request);
    TAnswer answer;
    answer.Fields = {"1",        kSlotStationId,
                     "九档电台", "10002",
                     "第二位",   "八个节目位",
                     "8",        self->BaseUrl("pictures") + "/pic/88x88/s" + kSlotStationId + ".png|big.png",
                     "",         "6",
                     "10001",    "主播"};
    return answer;
  };
  host.Defaults["103_pv2.0"] = [self, builtin](TRequestHostState& state, const TDecodedRequest& request) {
    if (request.Param("s") == kSlotStationId) {
      TAnswer answer;
      AddSlotStationPrograms(answer.Fields, self->BaseUrl("pictures"));
      return answer;
    }
    if (request.Param("s") != kPlayerStationId) return builtin(state, request);
    TAnswer answer;
    for (const auto& program : kCataloguePrograms) {
      AddCatalogueProgram(answer.Fields, program, self->BaseUrl("pictures"), false);
    }
    return answer;
  };
  host.Defaults["160_pv2.0"] = [self, builtin](TRequestHostState& state, const TDecodedRequest& request) {
    // The built-in answer to the full list comes first and this catalogue's programs are appended,
    // so the reply need not follow the order of "pil". Ids unknown here are skipped in the loop.
    TAnswer answer = builtin(state, request);
    for (const std::string& id : SplitComma(request.Param("pil"))) {
      if (const TCatalogueProgram* program = FindCatalogueProgram(id)) {
        AddCatalogueProgram(answer.Fields, *program, self->BaseUrl("pictures"), true);
      }
    }
    return answer;
  };
  host.Defaults["101"] = [builtin](TRequestHostState& state, const TDecodedRequest& request) {
    const TCatalogueProgram* program = FindCatalogueProgram(request.Param("pi"));
    if (!program) return builtin(state, request);
    TAnswer answer;
    AddCatalogueSongs(answer.Fields, program->Songs);
    return answer;
  };
  // A list may mix the player's songs with the built-in catalogue's (the home
  // page's chart plays both): each song is answered by the catalogue that has it.
  host.Defaults["161"] = [builtin](TRequestHostState& state, const TDecodedRequest& request) {
    const std::vector<std::string> ids = SplitComma(request.Param("si"));
    // With no id of this catalogue in the list, the request is passed on whole and the built-in
    // answer keeps its own status.
    if (std::none_of(ids.begin(), ids.end(), [](const std::string& id) { return FindCatalogueSong(id); })) {
      return builtin(state, request);
    }
    TAnswer answer;
    for (const std::string& id : ids) {
      if (AddCatalogueSongs(answer.Fields, id)) continue;
      // The built-in catalogue is asked for this one id through a copy of the request whose "si"
      // is replaced, which keeps the reply in the order asked. For "Jingle,77" the seven fields of
      // Jingle come first, then whatever the built-in catalogue gives for "77" alone. Only its
      // fields are taken over, not its status.
      TDecodedRequest one = request;
      for (auto& [name, value] : one.Params) {
        if (name == "si") value = id;
      }
      const TAnswer other = builtin(state, one);
      answer.Fields.insert(answer.Fields.end(), other.Fields.begin(), other.Fields.end());
    }
    return answer;
  };
  host.Defaults["109"] = [builtin](TRequestHostState& state, const TDecodedRequest& request) {
    TAnswer answer;
    for (const std::string& id : SplitComma(request.Param("si"))) {
      const TCatalogueSong* song = FindCatalogueSong(id);
      // Unlike "161", one foreign id hands the whole list to the built-in catalogue, and the pairs
      // gathered so far are dropped.
      if (!song) return builtin(state, request);
      answer.Fields.insert(answer.Fields.end(), {song->Id, song->File});
    }
    return answer;
  };
  host.Defaults["107_pv2.0"] = [&catalogue](TRequestHostState&, const TDecodedRequest&) {
    std::lock_guard<std::mutex> lock(catalogue.Mutex);
    TAnswer answer;
    answer.Fields = {catalogue.DedicationTaken ? "1" : "0"};
    // A refused dedication shows twice in the reply: "0" as its field and "010" as its status.
    if (!catalogue.DedicationTaken) answer.Status = "010";
    return answer;
  };
  host.Defaults["203"] = [](TRequestHostState&, const TDecodedRequest&) { return Accepted(); };
  host.Defaults["302"] = [](TRequestHostState&, const TDecodedRequest&) { return Accepted(); };

  // Without a state directory there is nowhere to put the script, so none is written.
  if (!standin.Options().StateDir.empty()) WriteRecordingOpener(standin.Options().StateDir);
}

TModuleRegistrar registrar{kModule, &RegisterPlayerCatalogue};

}  // namespace

// The fault stays until it is replaced or cleared with None, and clearing a request that has none
// does nothing. Request "161" becomes the key "/q7v/161.q". The function takes host.Mutex itself,
// so the caller must not hold it.
void SetRequestFault(TRequestHostState& host, const std::string& request, TRequestFault fault) {
  std::lock_guard<std::mutex> lock(host.Mutex);
  const std::string path = "/q7v/" + request + ".q";
  if (fault == TRequestFault::None) {
    host.Standing.erase(path);
    return;
  }
  TAnswer answer;
  if (fault == TRequestFault::ErrorStatus) {
    // A refusal of the request that leaves the session standing.
    answer.Status = "003";
  } else {
    // Any fault other than None and ErrorStatus ends up here.
    answer.DropConnection = true;
  }
  host.Standing[path] = answer;
}

// Holds for every later "107_pv2.0" request until it is set again.
void SetDedicationTaken(TStandin& standin, bool taken) {
  auto& catalogue = standin.State<TCatalogueState>(kModule);
  std::lock_guard<std::mutex> lock(catalogue.Mutex);
  catalogue.DedicationTaken = taken;
}

std::vector<TCatalogueSongEntry> CatalogueSongs() {
  std::vector<TCatalogueSongEntry> songs;
  for (const TCatalogueSong& song : kCatalogueSongs) {
    if (std::string(song.Id).find("Jingle") != std::string::npos) continue;
    songs.push_back({song.Id, song.Name, song.Singer, song.Album, song.Seconds});
  }
  return songs;
}

// Songs stays one comma-separated string, as in the table.
std::vector<TCatalogueProgramEntry> CataloguePrograms() {
  std::vector<TCatalogueProgramEntry> programs;
  for (const TCatalogueProgram& program : kCataloguePrograms) {
    programs.push_back({program.Id, program.Name, program.DJId, program.DJName, program.Songs});
  }
  return programs;
}

std::filesystem::path RecordingOpenerFolder(const std::filesystem::path& stateDir) { return stateDir / "opener"; }

// The script writer and OpenedAddresses() both take the path from here, so they cannot drift
// apart.
std::filesystem::path OpenedAddressesFile(const std::filesystem::path& stateDir) {
  return stateDir / "opened-addresses.txt";
}

// Gives one entry per opener call, oldest first, as long as the address holds no line break. A
// file that does not exist yet gives an empty list. Nothing here empties the file, so a reused
// state directory still shows earlier addresses.
std::vector<std::string> OpenedAddresses(const std::filesystem::path& stateDir) {
  std::vector<std::string> lines;
  std::ifstream in(OpenedAddressesFile(stateDir));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace yoxa::standin
