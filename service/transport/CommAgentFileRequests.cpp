// The agent's file and upload requests: plain downloads, the song-list files of
// the user's programs, the uploaded songs and the upload server, and the
// pictures of programs and users.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

void TCustomCommAgent::DownloadFile(const std::string& url, const std::string& fileName, bool unpack) {
  std::lock_guard<std::mutex> guard(Lock);
  Tool->GetFile(url, fileName, unpack, 0);
}

std::string TCustomCommAgent::DownloadSongListIds(const std::string& url, const std::string& fileName) {
  std::string ids;
  if (url.empty() || fileName.empty()) return ids;
  const int32_t generation = LoginCount.load();
  std::string bytes;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (LoginCount.load() != generation) return ids;
    try {
      bytes = Tool->GetFileBytes(url, false, 0);
    } catch (...) {
      // Nothing came whole: the file keeps what it held.
      return ids;
    }
  }
  try {
    // The one reader of song-list files, with its caps and its id checks: a
    // list it refuses leaves the file as it was.
    ids = ParseSongListBytes(bytes, url.substr(0, url.find('?')));
  } catch (...) {
    return {};
  }
  WriteSongListFile(fileName, ids);
  return ids;
}

void TCustomCommAgent::GetProgramSongListFiles(const std::string& programIds, std::string& names, std::string& status,
                                               std::string& base) {
  names.clear();
  base.clear();
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetProgramSongListFiles, "1", UserId, false, {{"pil", ToUtf8Param(programIds)}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000" || Reply.empty()) return;
    base = CleanReplyText(Reply[0]);
    for (size_t i = 1; i < Reply.size(); ++i) {
      if (i > 1) names += "|";
      names += CleanReplyText(Reply[i]);
    }
  });
}

std::string TCustomCommAgent::GetUploadedSongs(TSongInfoList& songs) {
  std::string status = "-1";
  try {
    const int32_t generation = LoginCount.load();
    TRequest request{CommPath::GetUploadedSongs, "1", UserId, false, {{"pversion", "1.2"}}};
    RunRequest(generation, request, [&](const std::string& result) {
      status = result;
      if (result != "000") return;
      SongServerBase.clear();
      constexpr size_t kFields = 13;
      for (size_t group = 0; group + 6 < Reply.size(); group += kFields) {
        const auto field = [&](size_t index) -> std::string {
          if (group + index >= Reply.size()) {
            throw EFormatError("uploaded songs reply: field " + std::to_string(group + index) + " is missing");
          }
          return Reply[group + index];
        };
        TSongInfo song;
        song.Id = CleanReplyText(field(0));
        song.Name = CleanReplyText(field(1));
        song.FileSize = ParseReplyInteger(field(2), "uploaded song size");
        song.Singer = CleanReplyText(field(3));
        song.Album = CleanReplyText(field(4));
        song.Seconds = ParseReplyInteger(field(5), "uploaded song seconds");
        song.FileUrl = SongServerBase + CleanReplyText(field(6));
        // Only songs of a kind the player plays are offered.
        if (!IsPlayableFile(song.FileUrl)) continue;
        TSongInfo& added = songs.Add(std::move(song));
        added.UploadStatus = CleanReplyText(field(7));
        added.UploadFlag = CleanReplyText(field(8)) == "1";
        added.Range = ParseReplyInteger(field(9), "uploaded song range");
        added.Holiday = ParseReplyInteger(field(10), "uploaded song holiday");
        added.Scene = ParseReplyInteger(field(11), "uploaded song scene");
        added.Source = ParseReplyInteger(field(12), "uploaded song source");
      }
    });
  } catch (...) {
    // The songs read before the error stay in the list.
  }
  return status;
}

namespace {

using TRequestParams = std::vector<std::pair<std::string, std::string>>;

// The fields of an uploaded song in the order the service reads them. Its
// registration also sends the length, size and address before the version,
// and the kind, state and uploader's name after the song's categories; a
// change sends only what the user can edit.
TRequestParams UploadedSongParams(const TSongInfo& song, const std::string* uploaderName) {
  TRequestParams params{{"mi", ToUtf8Param(song.Id)},
                        {"t", ToUtf8Param(song.Name)},
                        {"ar", ToUtf8Param(song.Singer)},
                        {"al", ToUtf8Param(song.Album)}};
  if (uploaderName != nullptr) {
    params.insert(params.end(), {{"st", std::to_string(song.Seconds)},
                                 {"fs", std::to_string(song.FileSize)},
                                 {"u", ToUtf8Param(song.FileUrl)}});
  }
  params.insert(params.end(), {{"pversion", "1.0"},
                               {"aa", std::to_string(song.Range)},
                               {"hy", std::to_string(song.Holiday)},
                               {"se", std::to_string(song.Scene)},
                               {"sn", std::to_string(song.Source)}});
  if (uploaderName != nullptr) {
    params.insert(params.end(), {{"mt", "1"}, {"s", "1"}, {"un", ToUtf8Param(*uploaderName)}});
  }
  return params;
}

}  // namespace

std::string TCustomCommAgent::AddUploadedSong(const TSongInfo& song) {
  std::string status = "-1";
  try {
    const int32_t generation = LoginCount.load();
    TRequest request{CommPath::AddUploadedSong, "1", UserId, false, UploadedSongParams(song, &NickName)};
    RunRequest(generation, request, [&](const std::string& result) { status = result; });
  } catch (...) {
    // The caller is told by the status "-1".
  }
  return status;
}

std::string TCustomCommAgent::UpdateUploadedSong(const TSongInfo& song) {
  std::string status = "-1";
  try {
    const int32_t generation = LoginCount.load();
    TRequest request{CommPath::UpdateUploadedSong, "1", UserId, false, UploadedSongParams(song, nullptr)};
    RunRequest(generation, request, [&](const std::string& result) { status = result; });
  } catch (...) {
    // The caller is told by the status "-1".
  }
  return status;
}

std::string TCustomCommAgent::DeleteUploadedSong(const std::string& songId) {
  std::string status = "-1";
  try {
    const int32_t generation = LoginCount.load();
    TRequest request{CommPath::DeleteUploadedSong, "1", UserId, false, {{"mi", songId}}};
    RunRequest(generation, request, [&](const std::string& result) { status = result; });
  } catch (...) {
    // The caller is told by the status "-1".
  }
  return status;
}

std::string TCustomCommAgent::GetUploadServer() {
  std::string text = "-1";
  try {
    const int32_t generation = LoginCount.load();
    TRequest request{CommPath::GetUploadServer, "1", UserId, false, {}};
    RunRequest(generation, request, [&](const std::string& result) {
      if (result == "000" && !Reply.empty()) text = Reply[0];
    });
  } catch (...) {
    text = "-1";
  }
  return text;
}

std::string TCustomCommAgent::SetProgramPicture(const std::string& programId, const std::string& pictureUrl) {
  std::string status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SetProgramPicture,
                   "1",
                   UserId,
                   false,
                   {{"u", ToUtf8Param(pictureUrl)}, {"pi", ToUtf8Param(programId)}}};
  RunRequest(generation, request, [&](const std::string& result) { status = result; });
  return status;
}

std::string TCustomCommAgent::SetUserPicture(const std::string& pictureUrl) {
  std::string status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SetUserPicture, "1", UserId, false, {{"u", ToUtf8Param(pictureUrl)}}};
  RunRequest(generation, request, [&](const std::string& result) { status = result; });
  return status;
}

}  // namespace yoxa
