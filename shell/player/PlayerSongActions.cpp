/*
 * Carries out the user's requests on a song: add to the library, order, report, blacklist. The
 * button methods first take the current song from the play-control thread, and CurrentSong itself
 * tells the user when there is none, so callers just return. AddToLibrary and AddToBlacklist also
 * accept a song given directly. Handlers in the settings go before the built-in library store and
 * dialogs.
 */
#include "shell/player/PlayerSongActions.h"

#include <filesystem>

#include "audio/playlist/PlayMusicThreadUnit.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/player/AdviceUnit.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/player/PlayerContext.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/UpOrderSongUnit.h"

namespace yoxa {

// Whole ids are compared, with upper and lower case distinct.
bool IsJingle(const std::string& songId) { return songId == "Jingle" || songId == "StationJingle"; }

TPlayerSongActions::TPlayerSongActions(TPlayMusicThread& thread, const TPlayerContext& context)
    : Thread_(thread), Context_(context) {}

std::optional<TSongInfo> TPlayerSongActions::CurrentSong() {
  std::optional<TSongInfo> song = Thread_.CurrentSong();
  if (!song) Context_.ShowMessage("当前没有播放歌曲！");
  return song;
}

void TPlayerSongActions::AddCurrentToLibrary() {
  if (const std::optional<TSongInfo> song = CurrentSong()) AddToLibrary(*song);
}

void TPlayerSongActions::AddToLibrary(const TSongInfo& song) {
  // An id of 14 characters is taken as a song uploaded by a user. The jingle ids have 6 and 13
  // characters, so they pass this test and get their own message below.
  if (song.Id.size() == 14) {
    Context_.ShowMessage("该歌曲是用户上传歌曲，无法添加到音乐收藏！");
    return;
  }
  if (IsJingle(song.Id)) {
    Context_.ShowMessage("这是Jingle！");
    return;
  }
  const auto& add = Context_.Settings().AddToLibrary;
  const bool added = add ? add(song.Id) : AddSongToLibrary(song.Id);
  Context_.ShowMessage(added ? "添加完成！" : "该歌曲已经添加到音乐库！");
}

std::optional<TSongInfo> TPlayerSongActions::SongForDialog(const std::string& jingleRefusal) {
  std::optional<TSongInfo> song = CurrentSong();
  // A missing song has already been reported by CurrentSong; a song with an empty id is dropped
  // without a message.
  if (!song || song->Id.empty()) return std::nullopt;
  if (IsJingle(song->Id)) {
    Context_.ShowMessage(jingleRefusal);
    return std::nullopt;
  }
  return song;
}

void TPlayerSongActions::OrderCurrent() {
  OpenDialogOnCurrent("不能点播Jingle！", Context_.Settings().ShowDedication, &ShowDedicationDialog);
}

void TPlayerSongActions::ReportCurrent() {
  OpenDialogOnCurrent("不能举报Jingle！", Context_.Settings().ShowReport, &ShowReportDialog);
}

void TPlayerSongActions::OpenDialogOnCurrent(const std::string& jingleRefusal, const TSongDialog& shown,
                                             TModalSongDialog modal) {
  const std::optional<TSongInfo> song = SongForDialog(jingleRefusal);
  if (!song) return;
  // The settings' handler gets only the song, while the modal dialog also needs its parent window,
  // the agent and the user.
  if (shown) {
    shown(*song);
  } else {
    modal(*song, Context_.DialogParent(), Context_.Settings().Agent, &Context_.User());
  }
}

void TPlayerSongActions::BlacklistCurrent() {
  if (const std::optional<TSongInfo> song = CurrentSong()) AddToBlacklist(*song);
}

void TPlayerSongActions::AddToBlacklist(const TSongInfo& song) {
  if (IsJingle(song.Id)) {
    Context_.ShowMessage("这是Jingle！");
    return;
  }
  const std::filesystem::path file = std::filesystem::path(Context_.DataPath()) / std::string(kSongBlacklistFile);
  TCommonInfoNodeManager blacklist;
  std::error_code ignored;
  // With the error code, exists does not throw; a path that cannot be examined counts as no file.
  if (std::filesystem::exists(file, ignored) && !blacklist.LoadFromFile(file, true)) {
    // An unreadable blacklist is kept aside by the store on the next save.
  }
  TCommonInfoNode* node = nullptr;
  // Looked up before adding, so a song is entered once and a repeated request neither writes the
  // file nor calls the service.
  if (blacklist.FindById(song.Id, node)) {
    Context_.ShowMessage("该歌曲已经添加到黑名单！");
    return;
  }
  TCommonInfo info;
  info.ParentId = "0";
  info.Id = song.Id;
  info.Items = {
      {"SongName", song.Name}, {"Singer", song.Singer}, {"Special", song.Album}, {"Description", song.Description}};
  // The file is saved before the service is told, so a failed save ends here and the service never
  // hears of a song that is not stored locally.
  if (!blacklist.AddInfo(nullptr, info) || !blacklist.SaveToFile(file, true)) {
    Context_.ShowMessage("添加失败！");
    return;
  }
  try {
    Context_.Agent().SetSongBlacklisted(Context_.User().Id, song.Id, 0);
  } catch (...) {
    // Stored locally; the service hears of it with the next change.
  }
  Context_.ShowMessage("添加完成！");
}

}  // namespace yoxa
