// The agent's requests for the user's own programs and station. They keep the
// local copies up to date: the program records in ProgramInfoManager, the
// song lists and their stamps in GLocalInfoManager, and one song-list file
// per version of a program's song list in the user's data folder.
//
// Every use of those two stores holds ProgramStoresLock; a request is never
// sent while it is held (the agent's lock is taken inside it, never around it).
#include <chrono>
#include <string>

#include "platform/Errors.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/transport/CommAgent.h"

namespace yoxa {
namespace {

using TStoreGuard = std::lock_guard<std::recursive_mutex>;

// The cached song list of that user's program, created when missing.
TCommonInfoNode* SongListCache(TCommonInfoNodeManager& store, const std::string& userId, const std::string& programId) {
  // The id pair picks the node, so two accounts on one machine keep separate lists for the same
  // program id. The pointer belongs to the store: use it under ProgramStoresLock and while the
  // caller still holds the store it came from.
  return store.GetDjStationProgramList(userId, programId);
}

// Returns a copy, so the lock is already released when the caller goes on to send its request.
// Looking up the stamp creates the cache node if there was none; without a store the stamp is
// empty.
std::string CachedServerStamp(const std::string& userId, const std::string& programId) {
  TStoreGuard guard(ProgramStoresLock);
  const auto store = GLocalInfoManager.Get();
  if (!store) return std::string();
  return SongListCache(*store, userId, programId)->GetAttr("ServerStamp");
}

// Stores a song list the service confirmed: this generation's stamp, the list,
// the editor's working copy and the service's stamp.
void StoreSongList(const std::string& userId, const std::string& programId, const std::string& songList,
                   const std::string& serverStamp) {
  // The caller must already hold ProgramStoresLock, since nothing is locked here. Without a store
  // the call does nothing.
  const auto store = GLocalInfoManager.Get();
  if (!store) return;
  TCommonInfoNode* cache = SongListCache(*store, userId, programId);
  // Two different stamps live on the node. "Stamp" says which login the list was fetched in, and
  // GetCachedProgramSongList compares it with SessionStamp; "ServerStamp" is the service's version
  // of the list and is sent back as "ts" in later requests. Setting "Stamp" here spares that
  // method a request.
  cache->SetAttr("Stamp", SessionStamp.Get());
  cache->SetAttr("SongList", songList);
  store->SetDjTempProgramStockList(userId, programId, songList);
  cache->SetAttr("ServerStamp", serverStamp);
}

// Blanks and control bytes at both ends dropped (Delphi's Trim).
std::string Trim(const std::string& text) {
  // Bytes are compared as unsigned, otherwise the high bytes of GBK text could count as negative
  // and be cut off as blanks. For " a b\r\n" begin stops at 1 and end at 4, which leaves "a b"; an
  // all-blank text gives an empty string.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Bounds-checked access for replies whose length the service decides. The result refers into the
// reply, so it must be used before the agent's Reply changes. Asking for index 1 of a one-field
// reply throws "new program reply: field 1 is missing (1 fields)", with the reply's name taken
// from what.
const std::string& Field(const TStringList& reply, size_t index, const char* what) {
  if (index >= reply.size()) {
    throw EFormatError(std::string(what) + " reply: field " + std::to_string(index) + " is missing (" +
                       std::to_string(reply.size()) + " fields)");
  }
  return reply[index];
}

}  // namespace

// ---- Login synchronisation --------------------------------------------------------

void TCustomCommAgent::SyncMyPrograms() {
  // The stores must exist first: GetMyPrograms skips its store writes when they are missing, and
  // the sync for this login would already be used up.
  CreateLocalStoresUnlessCreated();
  if (TakeProgramSync()) {
    std::string status;
    // The status is dropped on purpose of this call's shape: a refused request leaves the stores
    // as they were, and the taken sync is not given back.
    GetMyPrograms(status);
  }
}

// Works in three steps: compare the cached "Stamp" with this login's, ask the service if they
// differ, then read the list back from the cache. The lock is released between the steps because
// GetProgramSongList sends a request, so the store is fetched anew each time and may be gone by
// then.
std::string TCustomCommAgent::GetCachedProgramSongList(const std::string& programId) {
  // A blank id would otherwise create a cache node for a program that does not exist and send a
  // request for it.
  if (Trim(programId).empty()) return std::string();
  bool stale = false;
  {
    TStoreGuard guard(ProgramStoresLock);
    const auto store = GLocalInfoManager.Get();
    if (!store) return std::string();
    stale = SongListCache(*store, UserId, programId)->GetAttr("Stamp") != SessionStamp.Get();
  }
  if (stale) {
    std::string status;
    GetProgramSongList(programId, status);
    TStoreGuard guard(ProgramStoresLock);
    if (const auto store = GLocalInfoManager.Get()) {
      // Set whatever status came back, since GetProgramSongList does not set "Stamp" itself. After
      // a refusal or an unchanged list the next call in this login is answered from the cache,
      // with the list it held before, possibly empty.
      SongListCache(*store, UserId, programId)->SetAttr("Stamp", SessionStamp.Get());
    }
  }
  TStoreGuard guard(ProgramStoresLock);
  const auto store = GLocalInfoManager.Get();
  return store ? SongListCache(*store, UserId, programId)->GetAttr("SongList") : std::string();
}

// ---- Requests -------------------------------------------------------------------

void TCustomCommAgent::GetMyPrograms(std::string& status) {
  // The callback does not run when the frame gives up, so "-1" has to be in place beforehand to
  // tell the caller that nothing was sent. The other requests below start the same way.
  status = "-1";
  // Read before the request is built from UserId, so that RunRequest can tell when a newer login
  // has come between and drop the request.
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetMyPrograms, "1", UserId, false, {{"pversion", "1.1"}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000" || Reply.empty()) return;
    const int32_t count = ParseReplyInteger(Reply[0], "own programs count");
    // The callback already runs under the agent's lock, so the order here is agent's lock first,
    // then ProgramStoresLock. Sending a request while holding ProgramStoresLock would take them
    // the other way round and could deadlock.
    TStoreGuard guard(ProgramStoresLock);
    const auto programs = ProgramInfoManager.Get();
    // Reply[0] is the count and 16 strings follow per program. Both the count and the real length
    // bound the loop: with a count of 3 and 33 strings, n = 1 needs 1 + 2 * 16 = 33 and is read,
    // while n = 2 needs 49 and ends the loop. A count of zero or less reads nothing.
    for (int32_t n = 0; n < count && 1 + static_cast<size_t>(n + 1) * 16 <= Reply.size(); ++n) {
      const size_t at = 1 + static_cast<size_t>(n) * 16;
      const auto clean = [&](size_t index) { return CleanReplyText(Reply[at + index]); };
      const std::string programId = Reply[at];
      const std::string songList = clean(7);
      const std::string songListStamp = clean(8);
      // The file and the song-list cache do not depend on ProgramInfoManager, so they are written
      // even when that store is missing and the record below is skipped.
      SaveSongListFile(programId, songList, songListStamp);
      if (programs) {
        // The record's id is the list's id followed by the program id; UpdateProgram finds the
        // record again by that same composition.
        TCommonInfoNode* list = programs->GetProgramInfoList(UserId);
        programs->AddInfo(list, TCommonInfo{list->GetId(),
                                            list->GetId() + programId,
                                            {{"ProgramId", programId},
                                             {"Name", clean(1)},
                                             {"Keyword", clean(2)},
                                             {"Description", clean(3)},
                                             {"Createtime", clean(4)},
                                             {"Flag", "1"},
                                             {"PictureUrl", clean(5)},
                                             {"JingleUrl", clean(6)},
                                             {"SongList", songList},
                                             {"SongListTimestamp", songListStamp},
                                             {"ListenPeople", clean(9)},
                                             {"ListenTime", clean(10)},
                                             {"Enable", clean(11)},
                                             {"Top", clean(12)},
                                             {"WeekTop", clean(13)},
                                             {"PlaceChange", Reply[at + 14]},
                                             {"Grade", clean(15)}}});
      }
      StoreSongList(UserId, programId, songList, songListStamp);
    }
  });
}

void TCustomCommAgent::GetProgramSongList(const std::string& programId, std::string& status) {
  status = "-1";
  // Taken before RunRequest, because the lookup needs ProgramStoresLock, which must not be held
  // when a request goes out. An empty stamp means that no version is cached yet.
  const std::string serverStamp = CachedServerStamp(UserId, programId);
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetProgramSongList,
                   "1",
                   UserId,
                   false,
                   {{"pi", ToUtf8Param(programId)}, {"ts", ToUtf8Param(serverStamp)}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    // The service sends nothing new while the stamp it was given is current.
    if (result != "000" || Reply.size() != 2) return;
    TStoreGuard guard(ProgramStoresLock);
    const auto store = GLocalInfoManager.Get();
    if (!store) return;
    TCommonInfoNode* cache = SongListCache(*store, UserId, programId);
    const std::string songList = TakeCleanReplyText(Reply[0]);
    // A blank list does not overwrite the cached one or the editor's working copy, but the
    // service's new stamp is still stored below.
    if (!Trim(songList).empty()) {
      cache->SetAttr("SongList", songList);
      store->SetDjTempProgramStockList(UserId, programId, songList);
    }
    cache->SetAttr("ServerStamp", CleanReplyText(Reply[1]));
  });
}

void TCustomCommAgent::CreateProgram(const std::string& name, const std::string& type, const std::string& songList,
                                     const std::string& jingleUrl, const std::string& smallPictureUrl,
                                     const std::string& bigPictureUrl, const std::string& keywords,
                                     const std::string& description, std::string& status, std::string& programId) {
  status = "-1";
  programId.clear();
  bool firstProgram = true;
  {
    TStoreGuard guard(ProgramStoresLock);
    if (const auto programs = ProgramInfoManager.Get()) {
      // "n" goes out as "1" when the local store holds no program of this user, and also when
      // there is no store at all. The answer is therefore as good as the last GetMyPrograms.
      firstProgram = programs->GetFirstChild(programs->GetProgramInfoList(UserId)) == nullptr;
    }
  }
  std::string serverStamp;
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::CreateProgram,
                   "1",
                   UserId,
                   false,
                   {{"n", firstProgram ? "1" : "0"},
                    {"na", ToUtf8Param(name)},
                    {"bpu", ToUtf8Param(bigPictureUrl)},
                    {"spu", ToUtf8Param(smallPictureUrl)},
                    {"ju", ToUtf8Param(jingleUrl)},
                    {"t", ToUtf8Param(type)},
                    {"sl", ToUtf8Param(songList)},
                    {"d", ToUtf8Param(description)},
                    {"kw", keywords}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000") return;
    programId = CleanReplyText(Field(Reply, 0, "new program"));
    serverStamp = CleanReplyText(Field(Reply, 1, "new program"));
  });
  // The local stores change only after the service has accepted the program, because the record's
  // id needs the program id from the reply. On any other status they stay untouched.
  if (status != "000") return;
  TStoreGuard guard(ProgramStoresLock);
  StoreSongList(UserId, programId, songList, serverStamp);
  if (const auto programs = ProgramInfoManager.Get()) {
    TCommonInfoNode* list = programs->GetProgramInfoList(UserId);
    // Flag "0" lets UpdateProgram edit this record in place, unlike the "1" that GetMyPrograms
    // stores. The picture addresses are joined big first, then small, with "|" between them.
    programs->AddInfo(
        list, TCommonInfo{list->GetId(),
                          list->GetId() + programId,
                          {{"ProgramId", programId},
                           {"Name", name},
                           {"Type", type},
                           {"Description", description},
                           {"Keyword", CleanReplyText(keywords)},
                           {"Createtime", FormatLocalDateTime("yyyymmddhhnnss", std::chrono::system_clock::now())},
                           {"Flag", "0"},
                           {"PictureUrl", bigPictureUrl + "|" + smallPictureUrl},
                           {"JingleUrl", jingleUrl}}});
  }
}

void TCustomCommAgent::UpdateProgram(const std::string& programId, const std::string& name, const std::string& ny,
                                     const std::string& oy, const std::string& ti, const std::string& si,
                                     const std::string& songList, const std::string& keywords,
                                     const std::string& description, const std::string& type, std::string& status) {
  status = "-1";
  // Kept in a local because the callback overwrites "ServerStamp": the old value goes out as "ts"
  // and later names the song-list file of the previous version.
  const std::string oldStamp = CachedServerStamp(UserId, programId);
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::UpdateProgram,
                   "1",
                   UserId,
                   false,
                   {{"pi", ToUtf8Param(programId)},
                    {"n", ToUtf8Param(name)},
                    {"d", ToUtf8Param(description)},
                    {"ts", ToUtf8Param(oldStamp)},
                    {"t", ToUtf8Param(type)},
                    {"kw", keywords},
                    {"sl", ToUtf8Param(songList)},
                    {"si", si},
                    {"ti", ti},
                    {"oy", oy},
                    {"ny", ny}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    // An empty songList leaves the cached list, its stamp and the files alone. The status is still
    // "000" then, so the name, type, description and keywords are updated further down.
    if (result != "000" || Reply.empty() || songList.empty()) return;
    TStoreGuard guard(ProgramStoresLock);
    const auto store = GLocalInfoManager.Get();
    if (!store) return;
    // The picker keeps offering the songs of the version before.
    AddSongListFileName(programId, oldStamp);
    const std::string newStamp = CleanReplyText(Reply[0]);
    TCommonInfoNode* cache = SongListCache(*store, UserId, programId);
    cache->SetAttr("ServerStamp", newStamp);
    cache->SetAttr("SongList", songList);
    store->SetDjTempProgramStockList(UserId, programId, songList);
    SaveSongListFile(programId, songList, newStamp);
  });
  if (status != "000") return;
  TStoreGuard guard(ProgramStoresLock);
  const auto programs = ProgramInfoManager.Get();
  TCommonInfoNode* record = nullptr;
  // The id is spelled out here and must match what AddInfo was given. User 12 and program 34 give
  // "UId12ProgramInfoList34". A program without a local record is left alone, though the service
  // has taken the change.
  if (!programs || !programs->FindById("UId" + UserId + "ProgramInfoList" + programId, record)) return;
  const std::string cleanKeywords = CleanReplyText(keywords);
  if (record->GetAttr("Flag") == "0") {
    record->SetAttr("Name", name);
    record->SetAttr("Type", type);
    record->SetAttr("Description", description);
    record->SetAttr("Keyword", cleanKeywords);
  } else {
    // A published program changes only once the service has checked the change.
    record->SetAttr("NewName", name);
    record->SetAttr("NewType", type);
    record->SetAttr("NewDescription", description);
    record->SetAttr("NewKeyword", cleanKeywords);
    // With "2" a further edit comes back to this branch and replaces the pending New values, while
    // "Name", "Type", "Description" and "Keyword" keep their current text.
    record->SetAttr("Flag", "2");
  }
}

void TCustomCommAgent::UpdateStationProgram(const std::string& stationId, const std::string& ti,
                                            const std::string& songList, const std::string& programName,
                                            const std::string& programId, std::string& status) {
  status = "-1";
  // Read before the request for the same reason as in UpdateProgram: once the reply is stored, the
  // stamp of the previous version is gone from the cache.
  const std::string oldStamp = CachedServerStamp(UserId, programId);
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::UpdateStationProgram,
                   "1",
                   UserId,
                   false,
                   {{"si", stationId},
                    {"pi", ToUtf8Param(programId)},
                    {"pn", ToUtf8Param(programName)},
                    {"sl", ToUtf8Param(songList)},
                    {"ts", ToUtf8Param(oldStamp)},
                    {"ti", ti}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000") return;
    TStoreGuard guard(ProgramStoresLock);
    const auto store = GLocalInfoManager.Get();
    if (!store) return;
    AddSongListFileName(programId, oldStamp);
    // The new stamp is read before the cache is touched, so a reply without it throws while the
    // cached list and stamp still belong together.
    const std::string newStamp = CleanReplyText(Field(Reply, 0, "station program"));
    TCommonInfoNode* cache = SongListCache(*store, UserId, programId);
    cache->SetAttr("SongList", songList);
    cache->SetAttr("ServerStamp", newStamp);
    SaveSongListFile(programId, songList, newStamp);
  });
}

void TCustomCommAgent::GetMyStation(const std::string& programId, std::string& status) {
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetMyStation, "1", UserId, false, {{"pi", ToUtf8Param(programId)}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result != "000") return;
    TStoreGuard guard(ProgramStoresLock);
    const auto programs = ProgramInfoManager.Get();
    const auto cached = GLocalInfoManager.Get();
    // Both stores are needed, since each station is written to both; with one missing, neither is
    // changed.
    if (!programs || !cached) return;
    TCommonInfoNode* list = programs->GetProgramSList(UserId, programId);
    // A station takes 12 strings and there is no leading count. With 30 strings the groups at 0
    // and 12 are read; the one at 24 would need 36, so the last 6 strings are ignored.
    for (size_t at = 0; at + 12 <= Reply.size(); at += 12) {
      const auto clean = [&](size_t index) { return CleanReplyText(Reply[at + index]); };
      const std::string stationId = clean(0);
      const std::string programList = clean(10);
      TCommonInfoNode* cache = cached->GetStationProgramList(UserId, stationId);
      // The station's program list gets the same pair of stamps as a song list: this login's and
      // the service's.
      cache->SetAttr("Stamp", SessionStamp.Get());
      cache->SetAttr("ProgramList", programList);
      cache->SetAttr("ServerStamp", clean(11));
      // The working copy is replaced along with the cached list, so a program list being edited
      // for this station is overwritten by the service's.
      cached->SetStationTempProgramList(UserId, stationId, programList);
      programs->AddInfo(list, TCommonInfo{list->GetId(),
                                          list->GetId() + stationId,
                                          {{"StationId", stationId},
                                           {"Name", clean(1)},
                                           {"OwnerId", clean(2)},
                                           {"OwnerName", clean(3)},
                                           {"Description", ReplaceAllText(clean(4), "<br />", "\r\n")},
                                           {"PId", clean(5)},
                                           {"Createtime", clean(6)},
                                           {"Count", clean(7)},
                                           {"Flag", clean(8)},
                                           {"Announce", clean(9)},
                                           {"PIdList", programList},
                                           {"PIdTimeStamp", clean(11)}}});
    }
  });
}

}  // namespace yoxa
