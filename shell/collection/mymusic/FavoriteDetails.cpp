/*
 * Copies favourite programs and stations from the service into the user's local detail files and
 * reads them back as plain records. Each file is a two-level store: a top-level record for the
 * favourite, with its songs or programs as children. The top-level record has to be fetched first,
 * because the fetches of the children do nothing without it. The readers work on the files alone
 * and undo the id prefixes that the fetches add. Picture download stands apart and leaves no file
 * behind on purpose, only a picture in memory.
 */
#include "shell/collection/mymusic/FavoriteDetails.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/collection/mymusic/MyMusicLogic.h"

namespace yoxa {

inline namespace mymusic {
namespace {

namespace fs = std::filesystem;

// Turns a missing agent into an exception, so the fetches can use the result without a check. They
// call it before they change a file, so a session without an agent leaves the stored details as
// they were.
TCustomCommAgent& AgentOf(const TFavoriteContext& context) {
  if (context.Agent == nullptr) throw EYoxaError("favourite details: the session has no request agent");
  return *context.Agent;
}

// Replaces the record with that Id or adds it at the top level.
bool PutTopLevel(TCommonInfoNodeManager& store, const TCommonInfo& info) {
  // A null result means there is no record with that Id yet. Updating first keeps a second fetch
  // of the same favourite from adding a second record.
  if (store.UpdateInfo(info) != nullptr) return true;
  return store.AddInfo(nullptr, info) != nullptr;
}

// found stays false if the callback is not run, so a store that cannot be read counts as having no
// record. The node is only needed as FindById's output and is not used.
bool HasRecord(const std::string& file, const std::string& userDataPath, const std::string& id) {
  bool found = false;
  ReadUserList(file, userDataPath, [&](const TCommonInfoNodeManager& store) {
    TCommonInfoNode* node = nullptr;
    found = store.FindById(id, node);
  });
  return found;
}

}  // namespace

void FetchFavoriteProgram(const TFavoriteContext& context, const std::string& programId) {
  TProgramInfoList programs;
  AgentOf(context).GetPrograms(context.UserId, "1", programs, programId, "0");
  // An empty answer ends the fetch before the store is touched, so details saved earlier survive.
  if (programs.empty() || !programs.front()) return;
  const TProgramInfo& program = *programs.front();
  // Program records carry the prefix "p" and station records "s": program "12" is stored as "p12".
  // The same id is used for the favourites list below, and ReadFavoriteProgramDetails builds it
  // again to find the record.
  const std::string id = "p" + programId;
  ChangeUserList(kFavoriteProgramDetailsFile, context.DataPath, [&](TCommonInfoNodeManager& store) {
    // The first field is the parent's id: "0" for a top-level record, while the child records
    // below carry the id of their favourite.
    return PutTopLevel(store, {"0",
                               id,
                               {{"Name", program.Name},
                                {"Description", program.Description},
                                {"DJId", program.DJId},
                                {"DJName", program.DJName},
                                {"Kind", ""},
                                {"BeginDate", ""},
                                {"PicUrl", program.PictureUrl}}});
  });
  // The name is written to the favourites list as well, so that it matches the one in the details
  // record.
  SetFavoriteName(kFavoriteProgramsFile, id, program.Name, context.DataPath);
}

void FetchFavoriteProgramSongs(const TFavoriteContext& context, const std::string& programId) {
  const std::string id = "p" + programId;
  // FetchFavoriteProgram must have stored the record before. Checking here spares a request whose
  // songs would have no parent, and it comes before AgentOf, so without a record a missing agent
  // does not raise.
  if (!HasRecord(std::string(kFavoriteProgramDetailsFile), context.DataPath, id)) return;
  TSongInfoList songs;
  AgentOf(context).GetProgramSongs(programId, "", songs, context.UserId);
  ChangeUserList(kFavoriteProgramDetailsFile, context.DataPath, [&](TCommonInfoNodeManager& store) {
    TCommonInfoNode* program = nullptr;
    // The earlier check is not enough: the request ran in between, and this is a new pass over the
    // store, so the parent has to be looked up again.
    if (!store.FindById(id, program)) return false;  // removed meanwhile
    for (const auto& song : songs) {
      if (!song) continue;
      // A song stored already keeps its data.
      store.AddInfo(program, {id,
                              "s" + song->Id,
                              {{"SongName", song->Name},
                               {"Singer", song->Singer},
                               {"Special", song->Album},
                               {"PlayTime", std::to_string(song->Seconds)}}});
    }
    return true;
  });
}

void FetchFavoriteStation(const TFavoriteContext& context, const std::string& stationId) {
  TStationInfoList stations;
  // The condition is one text with its parts joined by bars: station "15" is asked for as
  // "3|1|15".
  AgentOf(context).GetStations(context.UserId, "3|1|" + stationId, 1, stations, false, 1, 0, "0");
  if (stations.empty() || !stations.front()) return;
  const TStationInfo& station = *stations.front();
  const std::string id = "s" + stationId;
  ChangeUserList(kFavoriteStationDetailsFile, context.DataPath, [&](TCommonInfoNodeManager& store) {
    return PutTopLevel(store, {"0",
                               id,
                               {{"Name", station.Name},
                                {"Description", station.Description},
                                {"OwnerId", station.OwnerId},
                                {"OwnerName", station.OwnerName},
                                {"Kind", ""},
                                {"BeginDate", ""},
                                {"PicUrl", station.PicUrl}}});
  });
  SetFavoriteName(kFavoriteStationsFile, id, station.Name, context.DataPath);
}

void FetchStationPrograms(const TFavoriteContext& context, const std::string& stationId) {
  const std::string id = "s" + stationId;
  if (!HasRecord(std::string(kFavoriteStationDetailsFile), context.DataPath, id)) return;
  TProgramInfoList programs;
  AgentOf(context).GetStationPrograms(stationId, context.UserId, programs);
  // The reader numbers a station's programs by their position in the store, so they are added in
  // ascending Order. The stable sort leaves programs with equal Order as the service sent them.
  std::stable_sort(programs.begin(), programs.end(),
                   [](const auto& a, const auto& b) { return a && b && a->Order < b->Order; });
  ChangeUserList(kFavoriteStationDetailsFile, context.DataPath, [&](TCommonInfoNodeManager& store) {
    TCommonInfoNode* station = nullptr;
    if (!store.FindById(id, station)) return false;
    for (const auto& program : programs) {
      if (!program) continue;
      // The order number is part of the id, so a program that appears at two places of a station
      // gets two separate records.
      store.AddInfo(station, {id,
                              "p" + program->Id + std::to_string(program->Order),
                              {{"Name", program->Name},
                               {"DJId", program->DJId},
                               {"DJName", program->DJName},
                               {"Description", program->Description},
                               {"PicUrl", program->PictureUrl},
                               {"SongIdListStr", program->SongIdListStr},
                               {"ListenCount", program->ListenCount}}});
    }
    return true;
  });
}

TFavoriteProgramDetails ReadFavoriteProgramDetails(const std::string& userDataPath, const std::string& programId) {
  TFavoriteProgramDetails details;
  ReadUserList(kFavoriteProgramDetailsFile, userDataPath, [&](const TCommonInfoNodeManager& store) {
    TCommonInfoNode* record = nullptr;
    // Without a record the callback leaves here, and the caller gets Found false with no songs.
    // This also tells a program never fetched from one that is stored without songs.
    if (!store.FindById("p" + programId, record)) return;
    details.Found = true;
    details.Name = record->GetAttr("Name");
    details.Description = record->GetAttr("Description");
    details.DJId = record->GetAttr("DJId");
    details.DJName = record->GetAttr("DJName");
    details.Kind = record->GetAttr("Kind");
    details.BeginDate = record->GetAttr("BeginDate");
    details.PicUrl = record->GetAttr("PicUrl");
    for (TCommonInfoNode* child = record->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      const std::optional<int64_t> seconds = ParseWholeNumber(child->GetAttr("PlayTime"));
      // The number is tested before Songs.Add(), so the broken record adds no half-filled song.
      // Songs before it are kept, those after it are not read.
      if (!seconds) break;  // the walk ends at a broken record
      TSongInfo& song = details.Songs.Add();
      const std::string id = child->GetId();
      // Drops the "s" prefix: "s42" gives "42". An empty id is passed on as it is, because
      // substr(1) on an empty string would throw.
      song.Id = id.empty() ? id : id.substr(1);
      song.Name = child->GetAttr("SongName");
      song.Singer = child->GetAttr("Singer");
      song.Album = child->GetAttr("Special");
      // Clamping comes before the narrowing cast, so an oversized value does not wrap: 3000000000
      // becomes 2147483647.
      song.Seconds = static_cast<int32_t>(std::clamp<int64_t>(*seconds, INT32_MIN, INT32_MAX));
    }
  });
  return details;
}

TFavoriteStationDetails ReadFavoriteStationDetails(const std::string& userDataPath, const std::string& stationId) {
  TFavoriteStationDetails details;
  ReadUserList(kFavoriteStationDetailsFile, userDataPath, [&](const TCommonInfoNodeManager& store) {
    TCommonInfoNode* record = nullptr;
    if (!store.FindById("s" + stationId, record)) return;
    details.Found = true;
    details.Name = record->GetAttr("Name");
    details.Description = record->GetAttr("Description");
    details.OwnerId = record->GetAttr("OwnerId");
    details.OwnerName = record->GetAttr("OwnerName");
    details.Kind = record->GetAttr("Kind");
    details.BeginDate = record->GetAttr("BeginDate");
    details.PicUrl = record->GetAttr("PicUrl");
    int32_t order = 0;
    for (TCommonInfoNode* child = record->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      TProgramInfo& program = details.Programs.Add();
      const std::string id = child->GetId();
      // "p" + program id + its one-digit order number.
      program.Id = id.size() >= 2 ? id.substr(1, id.size() - 2) : std::string();
      // The order is counted afresh from 1 rather than taken from the id: programs stored with the
      // orders 2 and 5 come back as 1 and 2.
      program.Order = ++order;
      program.ListKind = 1;
      program.Name = child->GetAttr("Name");
      program.DJId = child->GetAttr("DJId");
      program.DJName = child->GetAttr("DJName");
      program.Description = child->GetAttr("Description");
      program.PictureUrl = child->GetAttr("PicUrl");
      program.SongIdListStr = child->GetAttr("SongIdListStr");
      program.ListenCount = child->GetAttr("ListenCount");
    }
  });
  return details;
}

// Every failure gives null: no address, no agent, a failed download or load, or an empty picture.
// Callers therefore need only one test. The picture passes through a file in the temp folder,
// named after its address.
TPictureRef DownloadScaledPicture(TCustomCommAgent* agent, const std::string& address, int width, int height) {
  if (address.empty() || agent == nullptr) return nullptr;
  const fs::path file = fs::path(GetTempFolder()) / AddressFileName("fav", address);
  std::error_code ignored;
  TPictureRef picture = NewPicture();
  try {
    agent->DownloadFile(address, file.string(), false);
    LoadPictureScaled(picture, file.string(), width, height);
  } catch (const std::exception&) {
    picture = nullptr;
  }
  // Stands after the try block so that the temp file goes after a failure too. The error_code
  // overload keeps a failed removal from throwing and losing a picture that has been loaded.
  fs::remove(file, ignored);
  if (picture && picture->Empty()) picture = nullptr;
  return picture;
}

}  // namespace mymusic
}  // namespace yoxa
