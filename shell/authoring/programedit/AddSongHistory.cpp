// Tabs 2 "从历史歌单" and 3 "从最近歌曲" of the song picker: the earlier
// versions of the user's programs' song lists (request 122 names their files
// once per run of the client; each is downloaded on demand into the user's
// data folder) and the recent songs taken from the newest versions.
#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <filesystem>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "service/transport/CommAgent.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/authoring/programedit/ProgramEditRules.h"
#include "shell/authoring/programedit/ProgramPublishing.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// Fills the two history tabs the first time one of them is opened, then works from the tree alone.
// Version names become entries in History_, which ShowHistoryTree hands over to HisTree and
// empties, so afterwards the song ids live in the tree nodes. A node without ids stands for a
// version still to be fetched. Downloads write ids into those nodes, and BuildRecentSongs reads
// them back, so it has to run again after a bulk download. WaitingHistory_ and WaitingRecent_
// hold, per tab, the number of missing versions to ask about.
constexpr uint32_t kOkCancelQuestion = 33;

// The ids of a local song-list file; a file that yields none is deleted.
std::string ReadLocalVersion(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  std::string ids;
  if (!ReadSongListFile(path, ids) || ids.empty()) {
    // Removing the unusable file makes the version count as missing, so a later download can take
    // its place.
    fs::remove(path, error);
    return {};
  }
  return ids;
}

std::string MissingQuestion(int count) {
  return Utf8ToGbk("您有") + std::to_string(count) + Utf8ToGbk("条未下载的历史节目歌单，是否立即下载？");
}

}  // namespace

// Puts one version under its program and returns 1 when no ids could be read locally, else 0, so
// the caller can sum the missing ones. Both levels insert at the front: versions arriving as A1,
// B1, A2 give program B above A, and A2 above A1 within A.
int TAddSongForm::AddHistoryEntry(const std::string& programId, const std::string& programName,
                                  const std::string& localPath, const std::string& downloadUrl,
                                  const std::string& stamp) {
  // Files of programs that are no longer the user's are left out.
  if (programId.empty() || programName.empty()) return 0;
  auto program = std::find_if(History_.begin(), History_.end(),
                              [&](const THistoryProgram& entry) { return entry.Program.ProgramId == programId; });
  if (program == History_.end()) {
    // A program entered later stands above those before it.
    THistoryProgram entry;
    entry.Program.ProgramId = programId;
    entry.Program.ProgramName = programName;
    program = History_.insert(History_.begin(), std::move(entry));
  }
  THistoryNode version;
  version.Level = 2;
  version.ProgramId = programId;
  version.ProgramName = programName;
  version.Stamp = stamp;
  version.DownloadUrl = downloadUrl;
  version.LocalPath = localPath;
  version.SongIds = ReadLocalVersion(localPath);
  const bool missing = version.SongIds.empty();
  program->Versions.insert(program->Versions.begin(), std::move(version));
  return missing ? 1 : 0;
}

// Prefers the local file and goes to the network only when that yields nothing. Without a URL or a
// target path the result stays empty.
std::string TAddSongForm::GetHistorySongList(const std::string& downloadUrl, const std::string& localPath) {
  std::string ids = ReadLocalVersion(localPath);
  if (!ids.empty() || downloadUrl.empty() || localPath.empty()) return ids;
  return Agent().DownloadSongListIds(downloadUrl, localPath);
}

void TAddSongForm::LoadHistorySongLists() {
  const std::vector<TOwnProgram> programs = ReadOwnPrograms(Services_.Session);
  std::vector<std::string> ownIds;
  for (const TOwnProgram& program : programs) ownIds.push_back(program.ProgramId);
  // An id that matches no program gives an empty name, which AddHistoryEntry rejects.
  const auto nameOf = [&](const std::string& programId) {
    for (const TOwnProgram& program : programs) {
      if (program.ProgramId == programId) return ShownProgramName(program);
    }
    return std::string();
  };
  // Names and base URL from an earlier request are reused; the service is asked only when either
  // is empty.
  if (SongListFileNames.empty() || SongListBaseUrl.empty()) {
    std::string status;
    Agent().GetProgramSongListFiles(JoinSongIds(ownIds), SongListFileNames, status, SongListBaseUrl);
  }
  History_.clear();
  HisTree->OnGetText = [](TVirtualNode* node, int) {
    const auto* data = GetNodeData<THistoryNode>(node);
    if (data == nullptr) return QString();
    return GbkToQString(data->Level == 1 ? data->ProgramName : HistoryStampText(data->Stamp));
  };
  int missing = 0;
  size_t start = 0;
  const std::string& names = SongListFileNames;
  while (start < names.size()) {
    size_t bar = names.find('|', start);
    // The last name has no bar after it. Taking the end of the text as its bar also ends the loop:
    // for "a|b", start goes 0, 2, 4.
    if (bar == std::string::npos) bar = names.size();
    const std::string name = names.substr(start, bar - start);
    start = bar + 1;
    // Only a bare name of one of the user's own programs: a reply cannot make
    // the picker write, read or delete any other file.
    const std::optional<TSongListVersionName> version = ParseSongListVersionName(name, ownIds);
    if (!version) continue;
    const std::optional<fs::path> local = SongListLocalFile(version->FileName);
    if (!local) continue;
    missing += AddHistoryEntry(version->ProgramId, nameOf(version->ProgramId), local->string(),
                               SongListBaseUrl + version->FileName, version->Stamp);
  }
  for (const TOwnProgram& program : programs) {
    std::string stamp;
    {
      // The lock covers only the store lookup. The stamp is copied out, so the file checks below
      // run without it.
      std::lock_guard<std::recursive_mutex> guard(ProgramStoresLock);
      if (const auto store = SessionLocalLists(Services_.Session)) {
        stamp = store->GetDjStationProgramList(SessionUser(Services_.Session).Id, program.ProgramId)
                    ->GetAttr("ServerStamp");
      }
    }
    if (stamp.empty()) continue;
    const std::optional<fs::path> local = SongListLocalFile(SongListFileName(program.ProgramId, stamp));
    std::error_code error;
    // A version the service named already is not listed twice.
    const bool named = std::any_of(History_.begin(), History_.end(), [&](const THistoryProgram& entry) {
      return entry.Program.ProgramId == program.ProgramId &&
             std::any_of(entry.Versions.begin(), entry.Versions.end(),
                         [&](const THistoryNode& version) { return version.Stamp == stamp; });
    });
    if (local && !named && fs::exists(*local, error)) {
      // The result is not added to the missing count, because an entry without a URL could not be
      // downloaded anyway.
      AddHistoryEntry(program.ProgramId, ShownProgramName(program), local->string(), std::string(), stamp);
    }
  }
  ShowHistoryTree();
  BuildRecentSongs();
  FillSongGrid(HisSongTree, {});
  if (missing == 0) return;
  // Both tabs get the count, so each can put the question itself. If the user has meanwhile moved
  // to an earlier tab, nothing is asked now and both counts stay for MainSongPageControlChange.
  WaitingHistory_ = missing;
  WaitingRecent_ = missing;
  const int tab = MainSongPageControl->currentIndex();
  if (tab < kPickerHistoryTab) return;
  if (Ask(MissingQuestion(missing), kOkCancelQuestion) == kMessageBoxOk) {
    QApplication::processEvents();
    DownloadMissingSongLists();
    BuildRecentSongs();
  } else if (tab == kPickerHistoryTab) {
    // A refusal silences only the tab in front; the other one still asks when it is opened.
    WaitingHistory_ = 0;
  } else if (tab == kPickerRecentTab) {
    WaitingRecent_ = 0;
  }
}

// Rebuilds the tree from History_, programs as roots and versions as their children. History_ is
// emptied afterwards, so code that runs later must look in the nodes.
void TAddSongForm::ShowHistoryTree() {
  HisTree->Clear();
  for (THistoryProgram& entry : History_) {
    TVirtualNode* program = HisTree->AddChild(nullptr, entry.Program);
    for (THistoryNode& version : entry.Versions) HisTree->AddChild(program, version);
  }
  History_.clear();
  HisTree->expandAll();
}

void TAddSongForm::DownloadMissingSongLists() {
  for (TVirtualNode* node = HisTree->GetFirst(); node != nullptr; node = HisTree->GetNext(node)) {
    auto* data = GetNodeData<THistoryNode>(node);
    if (data == nullptr || data->Level != 2 || !data->SongIds.empty()) continue;
    data->SongIds = GetHistorySongList(data->DownloadUrl, data->LocalPath);
  }
  // Cleared even if some downloads brought nothing. Such a version keeps empty ids and is tried
  // again when its row gets the focus.
  WaitingHistory_ = 0;
  WaitingRecent_ = 0;
}

void TAddSongForm::BuildRecentSongs() {
  std::vector<TKnownVersion> versions;
  for (TVirtualNode* node = HisTree->GetFirst(); node != nullptr; node = HisTree->GetNext(node)) {
    const auto* data = GetNodeData<THistoryNode>(node);
    if (data == nullptr || data->Level != 2 || data->SongIds.empty()) continue;
    versions.push_back({data->Stamp, SplitSongIds(data->SongIds)});
  }
  std::vector<TSongInfo> songs;
  // The callback tells RecentSongIds whether an id could be resolved to a song, and collects the
  // resolved ones in the order they are offered.
  RecentSongIds(versions, [&](const std::string& id) {
    std::optional<TSongInfo> song = SongForId(id);
    if (song) songs.push_back(std::move(*song));
    return song.has_value();
  });
  FillSongGrid(RecentSongTree, std::move(songs));
}

void TAddSongForm::HisTreeChange() {
  auto* data = GetNodeData<THistoryNode>(HisTree->FocusedNode());
  // A program row carries no ids of its own, so focusing it leaves the song grid as it was.
  if (data == nullptr || (data->Level != 2 && data->SongIds.empty())) return;
  HisSongTree->Clear();
  if (data->SongIds.empty()) {
    yoxa::ShowWaitHint(Utf8ToGbk("正在获取歌曲相关信息，请稍候..."), true);
    // Kept in the node, so focusing the same version again needs no second download unless this
    // one came back empty.
    data->SongIds = GetHistorySongList(data->DownloadUrl, data->LocalPath);
    yoxa::CloseWaitHint();
  }
  std::vector<TSongInfo> songs;
  for (const std::string& id : SplitSongIds(data->SongIds)) {
    if (std::optional<TSongInfo> song = SongForId(id)) songs.push_back(std::move(*song));
  }
  FillSongGrid(HisSongTree, std::move(songs));
}

void TAddSongForm::MainSongPageControlChange(int tab) {
  if (!Shown_ || (tab != kPickerHistoryTab && tab != kPickerRecentTab)) return;
  if (HistoryNotLoaded_) {
    // Cleared before loading, so a load that throws is not repeated on the next tab change, and
    // events handled during the load do not start a second one.
    HistoryNotLoaded_ = false;
    yoxa::ShowWaitHint(Utf8ToGbk("正在获取历史节目相关信息，请稍候..."), true);
    try {
      LoadHistorySongLists();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "song picker history: %s\n", error.what());
    }
    yoxa::CloseWaitHint();
    // Loading asked already when versions were missing.
    return;
  }
  int& waiting = tab == kPickerHistoryTab ? WaitingHistory_ : WaitingRecent_;
  if (waiting <= 0) return;
  const int count = waiting;
  // Zeroed through the reference before asking, so this tab does not repeat the question after a
  // refusal; count keeps the number for the text.
  waiting = 0;
  if (Ask(MissingQuestion(count), kOkCancelQuestion) != kMessageBoxOk) return;
  // Lets pending events, such as repainting where the message box was, run before the downloads
  // occupy this thread.
  QApplication::processEvents();
  yoxa::ShowWaitHint(Utf8ToGbk("正在获取历史歌单，请稍候..."), true);
  DownloadMissingSongLists();
  BuildRecentSongs();
  yoxa::CloseWaitHint();
}

}  // namespace yoxa
