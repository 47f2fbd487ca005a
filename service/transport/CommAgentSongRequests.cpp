// The agent's song, program and station requests, and the listening,
// blacklist, song-report and dedication requests the player sends.
#include "service/SharedUtils.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

void TCustomCommAgent::GetProgramSongs(const std::string& programId, const std::string& stationId, TSongInfoList& songs,
                                       const std::string& userId) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetProgramSongs,
                   "1",
                   userId,
                   false,
                   {{"pi", programId}, {"si", stationId.empty() ? std::string("1") : stationId}, {"upst", "1"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    SongServerBase = GetSongServerUrl(true);
    songs.clear();
    ReadSongList(Reply, SongServerBase, songs);
  });
}

void TCustomCommAgent::GetSongsByIds(const std::string& userId, const std::string& songIds, TSongInfoList& songs) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetSongsByIds, "1", userId, false, {{"si", songIds}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    SongServerBase = GetSongServerUrl(true);
    songs.clear();
    ReadSongList(Reply, SongServerBase, songs);
  });
}

void TCustomCommAgent::GetStationPrograms(const std::string& stationId, const std::string& userId,
                                          TProgramInfoList& programs) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetStationPrograms, "1", userId, false, {{"s", ToUtf8Param(stationId)}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    if (!Reply.empty()) ReadStationPrograms(Reply, stationId, programs);
  });
}

void TCustomCommAgent::GetPrograms(const std::string& userId, const std::string& f, TProgramInfoList& programs,
                                   const std::string& programIds, const std::string& o) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetPrograms,
                   "1",
                   userId,
                   false,
                   {{"f", ToUtf8Param(f)},
                    {"o", ToUtf8Param(o)},
                    {"pil", ToUtf8Param(programIds)},
                    {"up", "1"},
                    {"pversion", "1.2"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    if (!Reply.empty()) ReadProgramList(Reply, programs);
  });
}

void TCustomCommAgent::SearchPrograms(const std::string& userId, const std::string& searchText,
                                      TProgramInfoList& programs) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SearchPrograms, "1", userId, false, {{"f", searchText}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    if (!Reply.empty()) ReadFoundPrograms(Reply, programs);
  });
}

void TCustomCommAgent::GetStations(const std::string& userId, const std::string& f, int32_t st,
                                   TStationInfoList& stations, bool search, int32_t r, int32_t s,
                                   const std::string& o) {
  const int32_t generation = LoginCount.load();
  TRequest request{
      search ? CommPath::SearchStations : CommPath::GetStations,
      "1",
      userId,
      true,
      {{"s", std::to_string(s)}, {"r", std::to_string(r)}, {"f", f}, {"o", o}, {"st", std::to_string(st)}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    if (!Reply.empty()) ReadStations(Reply, stations);
  });
}

void TCustomCommAgent::GetSongUrls(const std::string& songIds, std::string& base, std::string& status,
                                   std::string& paths) {
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetSongUrls, "1", UserId, false, {{"si", ToUtf8Param(songIds)}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000") return;
    std::string joined = ReadSongUrls(Reply);
    if (!paths.empty() && !joined.empty()) paths += '|';
    paths += joined;
  });
  // Song paths stay relative: the player puts the chosen song server in front.
  SongServerBase = GetSongServerUrl(true);
  base = SongServerBase;
}

void TCustomCommAgent::GetHotSongs(std::string& ids, std::string& status) {
  ids.clear();
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetHotSongs, "1", UserId, false, {}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result == "000" && Reply.size() == 1) ids = TakeCleanReplyText(Reply[0]);
  });
}

void TCustomCommAgent::GetSongPageUrl(std::string& status) {
  // Fetched once per run: the song pages' base address does not change.
  if (!SongPageBaseUrl.empty()) return;
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetSongPageUrl, "1", UserId, false, {}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result == "000" && Reply.size() == 1) SongPageBaseUrl = CleanReplyText(Reply[0]);
  });
}

void TCustomCommAgent::ReportListening(const std::string& userId, const std::string& stationId, int32_t reason,
                                       int32_t seconds, const std::string& songId, const std::string& djId,
                                       const std::string& programId) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::ReportListening,
                   "0",
                   userId,
                   true,
                   {{"sti", stationId},
                    {"pi", programId},
                    {"di", djId},
                    {"soi", songId},
                    {"sgt", ToUtf8Param(std::to_string(seconds))}}};
  if (reason > 0) request.Params.emplace_back("f", ToUtf8Param(std::to_string(reason)));
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::SetSongBlacklisted(const std::string& userId, const std::string& songId, int32_t operation) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SetSongBlacklisted,
                   "1",
                   userId,
                   false,
                   {{"soi", ToUtf8Param(songId)}, {"f", ToUtf8Param(std::to_string(operation))}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::ReportSong(const std::string& userId, const std::string& songId, const std::string& reasons,
                                  const std::string& comment) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::ReportSong,
                   "1",
                   userId,
                   true,
                   {{"si", ToUtf8Param(songId)}, {"c", ToUtf8Param(comment)}, {"t", ToUtf8Param(reasons)}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatusUnless010(status); });
}

std::string TCustomCommAgent::DedicateSong(const std::string& userId, const TLeaveWord& dedication) {
  std::string result;
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::DedicateSong,
                   "1",
                   userId,
                   true,
                   {{"m", ToUtf8Param(dedication.Message)},
                    {"fn", ToUtf8Param(dedication.FromName)},
                    {"fm", ToUtf8Param(dedication.FromEMail)},
                    {"tn", ToUtf8Param(dedication.ToName)},
                    {"tm", ToUtf8Param(dedication.ToEMail)},
                    {"tc", ToUtf8Param(dedication.ToMobile)},
                    {"si", ToUtf8Param(dedication.Song.Id)}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatusUnless010(status);
    if (status == "000") result = "1";
  });
  return result;
}

}  // namespace yoxa
