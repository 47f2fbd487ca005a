/*
 * Turns play requests from commands, pages and song grids into changes of the play list and orders
 * to the play thread. PlayContent is the hub: it settles the mode and display, then uses records
 * directly, queues a fetch, or gives the play thread a loader. Fetches go in pairs or threes on
 * the job thread: the first job talks to the service, the later ones, run on the UI thread, apply
 * the result. Jobs and loaders hold a copy of Alive_ and test it before they touch the player.
 */
#include "shell/player/PlayRequests.h"

#include <QPointer>

#include "platform/Thread.h"
#include "service/jobs/DownPicTool.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/WindowCommands.h"
#include "service/stores/SongListFile.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/SkinWindow.h"
#include "shell/controls/VirtualTree.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"

namespace yoxa {

// A change between songs and programs forces a replace, so the two do not mix: programs with
// kPlayAdd after songs come out as kPlayReplace, while songs after songs keep their mode. Previous
// kind 0, nothing played yet, also replaces. kPlayStation is in neither group, so a station
// request keeps its mode, and so does the request after it.
uint8_t ForcedPlayMode(uint8_t previousKind, uint8_t kind, uint8_t mode) {
  const bool programs = kind == kPlayProgramIds || kind == kPlayProgramRecords;
  const bool songs = kind == kPlaySongIds || kind == kPlaySongRecords;
  if (programs && (previousKind == 0 || previousKind == kPlaySongIds || previousKind == kPlaySongRecords)) {
    return kPlayReplace;
  }
  if (songs && (previousKind == 0 || previousKind == kPlayProgramIds || previousKind == kPlayProgramRecords)) {
    return kPlayReplace;
  }
  return mode;
}

// "12,34" gives "12". Without a comma find returns npos, and substr then takes the whole text.
std::string FirstIdOf(const std::string& ids) { return ids.substr(0, ids.find(',')); }

bool PlayRequestOfCommand(uint32_t code, const std::string& text, TPlayContent& request,
                          const TSongListFileReader& reader) {
  // Reset first, so that an unknown code leaves an empty request along with the false result.
  request = TPlayContent{};
  switch (code) {
    case CMD_PLAY_LIST_FILE: {
      std::string ids;
      const bool read = reader ? reader(text, ids) : ReadSongListFile(text, ids);
      // An unreadable file still makes a valid request, only with no ids; whatever the reader had
      // put into the text is dropped.
      if (!read) ids.clear();
      request.Kind = kPlaySongIds;
      request.Mode = kPlayAddAndPlay;
      request.Argument = ids;
      return true;
    }
    case CMD_PLAY_PROGRAM:
      request.Kind = kPlayProgramIds;
      request.Mode = kPlayAddAndPlay;
      request.Argument = text;
      return true;
    case CMD_PLAY_SONGS:
      request.Kind = kPlaySongIds;
      request.Mode = kPlayAddAndPlay;
      request.Argument = text;
      return true;
    case CMD_ADD_SONGS:
      request.Kind = kPlaySongIds;
      request.Mode = kPlayAdd;
      request.Argument = text;
      return true;
    default:
      return false;
  }
}

namespace {

void GiveDefaultPictures(TSongInfoList& songs) {
  // Null entries are skipped. Each song gets a clone of its own, so replacing or changing its
  // picture does not touch the shared default.
  for (auto& song : songs) {
    if (song) song->Picture = ClonePicture(DefaultSongBitmap ? DefaultSongBitmap : NewPicture());
  }
}

}  // namespace

// What the two jobs of a song fetch share; freed with the last job that holds
// it, also when the second job found the ring full.
struct TPlayer::TSongFetch {
  // Ids and Mode are set before the first job is queued; that job fills Songs and NoneKnown, and
  // the second one reads them.
  std::string Ids;
  uint8_t Mode = 0;
  TSongInfoList Songs;
  // The service answered, and knew none of the songs asked for.
  bool NoneKnown = false;
};

// Argument is a list of program ids or, for kPlayStation, the station.
struct TPlayer::TProgramFetch {
  uint8_t Kind = 0;
  std::string Argument;
  uint8_t Mode = 0;
  TProgramInfoList Programs;
  // The service answered, and had no program (or station program) asked for.
  bool NoneKnown = false;
};

struct TPlayer::TPathFetch {
  // Becomes null when the grid is destroyed during the fetch; the songs can still be played then,
  // only the paths are not written back.
  QPointer<TVirtualTree> Tree;
  uint8_t Mode = 0;
  // Ids with a comma on both sides of each, as in ",12,34,".
  std::string WantedIds;
  std::vector<TSongInfo> Rows;  // copies taken on the UI thread
  bool FetchedPaths = false;
  TSongInfoList Songs;
};

TCustomCommAgent& TPlayer::Agent() const { return Context_.Agent(); }

// Posts instead of calling, so the worker and the play thread can use it too. UM_ACTIVATE brings
// the hint up and UM_COMMFAILURE takes it down, after a success as well as a failure.
void TPlayer::PostHint(uint32_t msg, intptr_t wParam) {
  if (!Alive_->load() || AppClosing) return;
  PostMessage(Handle_, msg, wParam, 0);
}

void TPlayer::TellNothingPlayable() {
  // Posted, never shown in place: a modal box must not run inside the play
  // thread's window notices.
  PostToMainThread([this, alive = Alive_] {
    // Tested again on delivery, as the window may have gone between the posting and this call.
    if (alive->load() && !AppClosing) ShowMessage(kUnknownSongsText);
  });
}

void TPlayer::PlayContent(const TPlayContent& request) {
  if (AppClosing) return;
  // Must be read before Content_ is overwritten, or the request would be compared with itself and
  // a change of kind would go unnoticed.
  const uint8_t previousKind = Content_.Kind;
  Content_ = request;
  Content_.List = {};  // the caller keeps its list
  const uint8_t mode = ForcedPlayMode(previousKind, request.Kind, request.Mode);
  switch (request.Kind) {
    case kPlayProgramIds:
      SetDisplayMode(kDisplayProgram);
      QueueProgramFetch(kPlayProgramIds, request.Argument, mode);
      break;
    case kPlaySongIds:
      SetDisplayMode(kDisplaySong);
      ClearCurrentProgram();
      // A replace lets the play thread load the list itself, with open and play queued behind the
      // load. The other modes keep the present list, so the songs are fetched by the job thread
      // and joined to it afterwards.
      if (mode == kPlayReplace) {
        TGetSongParamList params;
        params.SongIds = request.Argument;
        params.Flag = 1;
        // The loader runs later on another thread; its own copy of the flag stays valid even when
        // the player is gone.
        auto alive = Alive_;
        PlayThread_->QueueLoadList(params, kSongListOfSongs,
                                   [this, alive](const TGetSongParamList& p, TSongInfoList& songs) {
                                     if (alive->load()) LoadSongsByIds(p, songs);
                                   });
        PlayThread_->QueueOpenCurrent(0);
        PlayThread_->QueuePlay(kPreloadNone, -1);
      } else {
        QueueSongFetch(request.Argument, mode);
      }
      break;
    case kPlayProgramRecords: {
      SetDisplayMode(kDisplayProgram);
      // Stands in for a request without a list, so that the mode still takes effect: a replace
      // then empties the program list.
      TProgramInfoList none;
      ShowFetchedPrograms(request.List.Programs ? *request.List.Programs : none, mode);
      // The first program starts only when the caller wants playback; kPlayAdd merely lists the
      // programs.
      if (mode != kPlayAdd && request.List.Programs && !request.List.Programs->empty() &&
          request.List.Programs->front()) {
        PlayProgram(request.List.Programs->front()->Id);
      }
      break;
    }
    case kPlaySongRecords: {
      // The mini panel is left as it is unless the player is to pop up on play.
      if (DisplayMode() == kDisplayProgram || (DisplayMode() == kDisplayMini && PopOnPlay())) {
        SetDisplayMode(kDisplaySong);
      }
      ClearCurrentProgram();
      TSongInfoList none;
      PlaySongRecords(request.List.Songs ? *request.List.Songs : none, mode);
      break;
    }
    case kPlayStation:
      SetDisplayMode(kDisplayProgram);
      QueueProgramFetch(kPlayStation, request.Argument, mode);
      break;
    default:
      break;
  }
  if (PopOnPlay()) ShowPlayer();
}

// Add leaves playback alone, replace starts the new list, and the remaining modes append and then
// jump to the first of the given songs.
void TPlayer::PlaySongRecords(const TSongInfoList& songs, uint8_t mode) {
  TSongListManager& list = PlayThread_->SongList();
  if (mode == kPlayAdd) {
    list.AddSongs(songs);
  } else if (mode == kPlayReplace) {
    list.ReplaceSongs(songs, kSongListOfSongs);
    PlayThread_->QueueOpenCurrent(0);
    PlayThread_->QueuePlay(kPreloadNone, -1);
  } else {
    list.AddSongs(songs);
    if (!songs.empty() && songs.front()) {
      // Opened by id, because its position after AddSongs is not known here.
      PlayThread_->QueueOpenSongById(songs.front()->Id);
    } else {
      PlayThread_->QueueOpenCurrent(0);
    }
    PlayThread_->QueuePlay(kPreloadNone, -1);
  }
}

void TPlayer::QueueSongFetch(const std::string& ids, uint8_t mode) {
  auto fetch = std::make_shared<TSongFetch>();
  fetch->Ids = ids;
  fetch->Mode = mode;
  auto alive = Alive_;
  // This job waits for the network, so it must touch neither widgets nor the play list; it writes
  // into fetch only and posts its hints.
  const bool queued = JobThread_->AddMethodJob(false, [this, alive, fetch] {
    if (!alive->load()) return;
    PostHint(UM_ACTIVATE, 2);
    try {
      if (!fetch->Ids.empty()) {
        Agent().GetSongsByIds(User().Id, fetch->Ids, fetch->Songs);
        // Taken before the blacklist is applied: songs that were found but are blacklisted must
        // not be reported as unknown.
        fetch->NoneKnown = fetch->Songs.empty();
      }
      RemoveBlacklistedSongs(fetch->Songs, DataPath());
      GiveDefaultPictures(fetch->Songs);
    } catch (...) {
      // A failed fetch leaves the play list as it was.
      fetch->Songs.clear();
    }
    // Hidden also after a failure: the hint would otherwise stay until another fetch.
    PostHint(UM_COMMFAILURE, 0);
  });
  // With no room for the fetch there is no result to apply, so the second job is not queued
  // either.
  if (!queued) return;
  JobThread_->AddMethodJob(true, [this, alive, fetch] {
    if (!alive->load() || AppClosing) return;
    // A link to songs the service no longer has would otherwise do nothing.
    if (fetch->NoneKnown) ShowMessage(kUnknownSongsText);
    AddFetchedSongs(fetch->Songs, fetch->Mode);
  });
}

void TPlayer::AddFetchedSongs(const TSongInfoList& songs, uint8_t mode) {
  TSongListManager& list = PlayThread_->SongList();
  const int32_t countBefore = list.Count();
  list.AddSongs(songs);
  if (mode == kPlayAdd) {
    // Only songs that really joined the list come next; with none the wrapped
    // list keeps going round instead of stopping at its end.
    if (!songs.empty() && list.Count() > countBefore && list.CurrentIndex() >= list.NextIndex()) {
      list.SetNextIndex(list.CurrentIndex() + 1);
      PlayThread_->SetPreloadState(kPreloadNone);
    }
  } else if (mode == kPlayAddAndPlay) {
    if (!songs.empty() && songs.front()) {
      PlayThread_->QueueOpenSongById(songs.front()->Id);
    } else {
      // An empty fetch, also one that failed, falls back to the list's current song.
      PlayThread_->QueueOpenCurrent(0);
    }
    PlayThread_->QueuePlay(kPreloadNone, -1);
  }
}

// Three jobs in a row: fetch, show, play. The split lets the programs appear in the list before
// the first one is started.
void TPlayer::QueueProgramFetch(uint8_t kind, const std::string& argument, uint8_t mode) {
  auto fetch = std::make_shared<TProgramFetch>();
  fetch->Kind = kind;
  fetch->Argument = argument;
  fetch->Mode = mode;
  auto alive = Alive_;
  const bool queued = JobThread_->AddMethodJob(false, [this, alive, fetch] {
    if (!alive->load()) return;
    PostHint(UM_ACTIVATE, 1);
    try {
      if (fetch->Kind == kPlayStation) {
        Agent().GetStationPrograms(fetch->Argument, User().Id, fetch->Programs);
      } else {
        Agent().GetPrograms(User().Id, "", fetch->Programs, fetch->Argument, "");
      }
      // Set only when the call returned; an exception skips it, so a failed connection is not
      // reported as an unknown program.
      fetch->NoneKnown = fetch->Programs.empty();
    } catch (...) {
      fetch->Programs.clear();
    }
    PostHint(UM_COMMFAILURE, 0);
  });
  if (!queued) return;
  // PlayProgram searches the list that this job fills, so the third job is queued only when this
  // one was accepted.
  if (!JobThread_->AddMethodJob(true, [this, alive, fetch] {
        if (!alive->load() || AppClosing) return;
        if (fetch->NoneKnown) ShowMessage(kUnknownSongsText);
        ShowFetchedPrograms(fetch->Programs, fetch->Mode);
      })) {
    return;
  }
  JobThread_->AddMethodJob(true, [this, alive, fetch] {
    if (!alive->load() || AppClosing || fetch->Mode == kPlayAdd) return;
    // For a station no id is known in advance, and the empty one makes PlayProgram take the first
    // program listed. For program ids "12,34" it is program 12.
    PlayProgram(fetch->Kind == kPlayStation ? std::string() : FirstIdOf(fetch->Argument));
  });
}

void TPlayer::ShowFetchedPrograms(const TProgramInfoList& programs, uint8_t mode) {
  // A replace empties the list even when there is nothing to put into it.
  if (mode == kPlayReplace) EmptyProgramList();
  for (const auto& program : programs) {
    if (program) AddProgramCopy(*program);
  }
  RefreshProgramList();
}

// An id already listed is skipped, so the existing entry keeps the picture it may have received.
void TPlayer::AddProgramCopy(const TProgramInfo& program) {
  for (const auto& entry : Programs_) {
    if (entry && entry->Id == program.Id) return;
  }
  TProgramInfo& copy = Programs_.Add(program);
  copy.Picture = ClonePicture(DefaultProgramBitmap ? DefaultProgramBitmap : NewPicture());
  // The tool gets the list's own entry, not the caller's record, because the fetched picture is
  // written into it. The default picture set above shows until then.
  if (!copy.PictureUrl.empty() && PictureTool_) PictureTool_->AddProgram(copy);
}

void TPlayer::EmptyProgramList() {
  // The worker writes a fetched picture into the program itself: a picture
  // still on its way when the list lets its programs go must find no job.
  if (PictureTool_) PictureTool_->Clear();
  Programs_.clear();
}

void TPlayer::PlayProgram(const std::string& programId) {
  if (AppClosing || Programs_.empty()) return;
  const TProgramInfo* entry = nullptr;
  for (const auto& program : Programs_) {
    // An empty id matches the first entry that is not null.
    if (program && (programId.empty() || program->Id == programId)) {
      entry = program.get();
      break;
    }
  }
  if (!entry) return;
  TGetSongParamList params;
  params.ProgramId = entry->Id;
  params.StationId = entry->StationId;
  params.Flag = 1;
  auto alive = Alive_;
  // The order matters: load the songs, open the first, play. The loader receives the parameters
  // back as its argument and needs nothing from the program list, which may have changed by then.
  PlayThread_->QueueLoadList(params, kSongListOfProgram,
                             [this, alive](const TGetSongParamList& p, TSongInfoList& songs) {
                               if (alive->load()) LoadProgramSongs(p, songs);
                             });
  PlayThread_->QueueOpenCurrent(0);
  PlayThread_->QueuePlay(kPreloadNone, -1);
  SetCurrentProgram(*entry);
}

// Runs as the play thread's loader, so it reports to the window only through posted messages.
void TPlayer::LoadProgramSongs(const TGetSongParamList& params, TSongInfoList& songs) {
  PostHint(UM_ACTIVATE, 2);
  try {
    Agent().GetProgramSongs(params.ProgramId, params.StationId, songs, User().Id);
  } catch (...) {
    // The hint is taken down before the exception goes on, since the line after the try block is
    // not reached then.
    PostHint(UM_COMMFAILURE, 0);
    throw;  // the list stays as it was
  }
  PostHint(UM_COMMFAILURE, 0);
  // A program the service holds no playable song of would otherwise stay silent.
  if (songs.empty()) TellNothingPlayable();
  // Filtered only after the test for an empty answer, so a program whose songs are all blacklisted
  // does not bring up the message.
  RemoveBlacklistedSongs(songs, DataPath());
  GiveDefaultPictures(songs);
}

// The counterpart of LoadProgramSongs for a replace with song ids; an exception is passed on in
// the same way.
void TPlayer::LoadSongsByIds(const TGetSongParamList& params, TSongInfoList& songs) {
  PostHint(UM_ACTIVATE, 2);
  try {
    Agent().GetSongsByIds(User().Id, params.SongIds, songs);
  } catch (...) {
    PostHint(UM_COMMFAILURE, 0);
    throw;
  }
  PostHint(UM_COMMFAILURE, 0);
  RemoveBlacklistedSongs(songs, DataPath());
  GiveDefaultPictures(songs);
}

void TPlayer::PlayNextProgram(TPlayMusicThread*, bool& handled) {
  if (AppClosing) return;
  // Stepping on applies only to a program that belongs to a station and has at least one other
  // beside it; otherwise handled stays as the caller set it.
  if (CurrentProgram_.Id.empty() || CurrentProgram_.StationId.empty() || Programs_.size() < 2) return;
  handled = true;
  for (size_t i = 0; i < Programs_.size(); ++i) {
    if (Programs_[i] && Programs_[i]->Id == CurrentProgram_.Id) {
      // Wraps round: with three programs, index 2 is followed by (2 + 1) % 3 = 0.
      const auto& next = Programs_[(i + 1) % Programs_.size()];
      if (next) PlayProgram(next->Id);
      return;
    }
  }
}

void TPlayer::DoCopyDataCommand(uint32_t code, const std::string& text) {
  TPlayContent request;
  if (PlayRequestOfCommand(code, text, request)) PlayContent(request);
}

void TPlayer::GetCurrentSong(TSongInfo& song) const {
  if (PlayingOrBuffering()) {
    if (auto current = PlayThread_->CurrentSong()) {
      song = *current;
      return;
    }
  }
  // Only the id is cleared, so callers must test it before they use the other fields.
  song.Id.clear();
}

void TPlayer::ShowPlayer() {
  if (AppClosing) return;
  setVisible(true);
  ShowAgainIfMinimized(*this);
  show();
  raise();
}

// ---- Song grids ----

namespace {

const TSongInfo* RowSong(TVirtualNode* node) {
  if (!node) return nullptr;
  if (const auto* song = GetNodeData<TSongInfo>(node)) return song;
  if (auto* const* pointer = GetNodeData<TSongInfo*>(node)) return *pointer;
  return nullptr;
}

// The writable twin of RowSong, needed to store fetched paths in the grid's own records.
TSongInfo* WritableRowSong(TVirtualNode* node) {
  if (!node) return nullptr;
  if (auto* song = GetNodeData<TSongInfo>(node)) return song;
  if (auto* const* pointer = GetNodeData<TSongInfo*>(node)) return *pointer;
  return nullptr;
}

}  // namespace

void TPlayer::QueueSelectedSongs(TVirtualTree* tree, uint8_t mode) {
  if (AppClosing || !tree) return;
  const std::vector<TVirtualNode*> selected = tree->SelectedNodes();
  const TSongInfo* first = selected.empty() ? nullptr : RowSong(selected.front());
  // Only the first selected row is tested: a filler there means that nothing useful was chosen.
  if (!first || first->Id.empty()) {
    ShowMessage("您没有选择歌曲试听");
    return;
  }
  // The enclosing commas make the later search exact: ",12," is not found in ",112,", where a bare
  // "12" would be.
  std::string wanted = ",";
  for (TVirtualNode* node : selected) {
    if (const TSongInfo* song = RowSong(node)) wanted += song->Id + ",";
  }
  QueuePathFetch(tree, wanted, mode);
}

void TPlayer::QueueFocusedSong(TVirtualTree* tree, uint8_t mode) {
  if (AppClosing || !tree) return;
  const TSongInfo* song = RowSong(tree->FocusedNode());
  if (!song || song->Id.empty()) {
    ShowMessage("您没有歌曲可以试听！");
    return;
  }
  QueuePathFetch(tree, "," + song->Id + ",", mode);
}

void TPlayer::QueuePathFetch(TVirtualTree* tree, const std::string& wantedIds, uint8_t mode) {
  auto fetch = std::make_shared<TPathFetch>();
  fetch->Tree = tree;
  fetch->Mode = mode;
  fetch->WantedIds = wantedIds;
  // The whole grid is copied, not just the wanted songs, because the paths are asked for in one
  // call. The worker then reads the copies and never the tree.
  for (TVirtualNode* node = tree->GetFirst(); node; node = tree->GetNext(node)) {
    if (const TSongInfo* song = RowSong(node)) fetch->Rows.push_back(*song);
  }
  auto alive = Alive_;
  const bool queued = JobThread_->AddMethodJob(false, [this, alive, fetch] {
    if (!alive->load()) return;
    try {
      // The first row stands for the grid: when it has a path the service is not asked, and rows
      // still without one drop out below.
      if (!fetch->Rows.empty() && fetch->Rows.front().FileUrl.empty()) {
        PostHint(UM_ACTIVATE, 2);
        std::string ids;
        for (const TSongInfo& row : fetch->Rows) {
          if (row.Id.empty()) continue;
          if (!ids.empty()) ids += ",";
          ids += row.Id;
        }
        std::string base, status, paths;
        Agent().GetSongUrls(ids, base, status, paths);
        PostHint(UM_COMMFAILURE, 0);
        if (status == "000") {
          fetch->FetchedPaths = true;
          std::vector<std::string> parts;
          size_t start = 0;
          // "7|a|8|b" gives the parts 7, a, 8 and b. For the last part find returns npos, which
          // min turns into the size, and start then moves past it to end the loop.
          while (start <= paths.size()) {
            const size_t end = std::min(paths.find('|', start), paths.size());
            parts.push_back(paths.substr(start, end - start));
            start = end + 1;
          }
          // Parts come in pairs of id and path, and the path is joined to base. The bound i + 1
          // leaves out a last part without a partner.
          for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            for (TSongInfo& row : fetch->Rows) {
              if (row.Id == parts[i]) {
                row.FileUrl = base + parts[i + 1];
                break;
              }
            }
          }
        }
      }
      // The songs come out in grid order, whatever order the selection had. Fillers, rows without
      // a path and rows not asked for are left out.
      for (const TSongInfo& row : fetch->Rows) {
        if (row.Id.empty() || row.FileUrl.empty()) continue;
        if (fetch->WantedIds.find("," + row.Id + ",") == std::string::npos) continue;
        TSongInfo& song = fetch->Songs.Add();
        song.Id = row.Id;
        song.Name = row.Name;
        song.Singer = row.Singer;
        song.Album = row.Album;
        song.PictureUrl = row.PictureUrl;
        song.Seconds = row.Seconds;
        song.FileUrl = row.FileUrl;
        // Songs of the service keep their listening report from the grid.
        song.ReportListening = row.ReportListening;
        song.Picture = ClonePicture(DefaultSongBitmap ? DefaultSongBitmap : NewPicture());
      }
    } catch (...) {
      // The exception may have come while the hint was up, so it is taken down here as well.
      PostHint(UM_COMMFAILURE, 0);
      fetch->Songs.clear();
    }
  });
  if (!queued) return;
  JobThread_->AddMethodJob(true, [this, alive, fetch] {
    if (!alive->load() || AppClosing) return;
    if (fetch->FetchedPaths && fetch->Tree) {
      // The rows keep their paths, so the next play of this grid asks nothing.
      for (const TSongInfo& row : fetch->Rows) {
        // The rows are looked up again by id, since the grid may have been refilled or sorted
        // during the fetch.
        for (TVirtualNode* node = fetch->Tree->GetFirst(); node; node = fetch->Tree->GetNext(node)) {
          TSongInfo* song = WritableRowSong(node);
          if (song && song->Id == row.Id) {
            // A path the row has gained in the meantime is kept.
            if (song->FileUrl.empty()) song->FileUrl = row.FileUrl;
            break;
          }
        }
      }
    }
    TPlayContent request;
    request.Kind = kPlaySongRecords;
    request.Mode = fetch->Mode;
    // The pointer is good for the length of this call, as fetch owns the songs and PlayContent
    // drops the list from the request it stores.
    request.List.Songs = &fetch->Songs;
    PlayContent(request);
  });
  // The window changes at once, without waiting for the fetch, so the click has a visible effect.
  if (DisplayMode() != kDisplaySong) SetDisplayMode(kDisplaySong);
  if (PopOnPlay()) ShowPlayer();
}

}  // namespace yoxa
