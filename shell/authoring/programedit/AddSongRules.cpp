/*
 * Keeps the picked song list as a stack of whole-list texts and works out the messages, history
 * names and singer groups the picker shows. A change copies Current(), edits the copy and lets
 * PushIfChanged stack it, so Undo only has to drop the last text. SongCount_ is moved along with
 * the ids added and removed, because the 100-song limit is tested on it and not on the text.
 */
#include "shell/authoring/programedit/AddSongRules.h"

#include <algorithm>
#include <set>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/Filter.h"
#include "shell/authoring/programedit/ProgramEditRules.h"

namespace yoxa {

// The count is taken as given, not derived from the text, so the caller must pass a matching pair.
// One version is stacked at once because Current() reads back().
TProgramSongList::TProgramSongList(std::string firstVersion, int32_t songCount) : SongCount_(songCount) {
  ListVersions_.push_back(std::move(firstVersion));
}

bool TProgramSongList::Has(std::string_view id) const { return SongListHasId(Current(), id); }

// An unchanged list adds no version, so a later Undo never spends a step on nothing.
void TProgramSongList::PushIfChanged(const std::string& list, bool& changed) {
  changed = list != Current();
  if (changed) ListVersions_.push_back(list);
}

// The limit is tested after each append: with 98 songs and three new ids, two go in and it returns
// true with the third left out. Ids already listed are skipped and use no room.
bool TProgramSongList::AppendUpToLimit(std::string& list, const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    if (SongListHasId(list, id)) continue;
    AppendSongIds(list, {id});
    ++SongCount_;
    if (SongCount_ >= kMaxPickerSongs) return true;
  }
  return false;
}

std::string TProgramSongList::Toggle(const std::string& id) {
  std::string list = Current();
  std::string message;
  // Membership is tested before the limit, so a full list still lets a song be taken out.
  if (SongListHasId(list, id)) {
    list = SongListRemove(list, id);
    --SongCount_;
  } else if (SongCount_ < kMaxPickerSongs) {
    AppendSongIds(list, {id});
    ++SongCount_;
  } else {
    message = Utf8ToGbk("所加歌曲数量已经达到最大允许值100，不能再添加");
  }
  bool changed = false;
  PushIfChanged(list, changed);
  return message;
}

namespace {
const char* const kPickerLimitText = "所选用歌曲已经达到最大数量100首，已经不能再添加";
}  // namespace

std::string TProgramSongList::AddIds(const std::vector<std::string>& ids, const char* noneAdded) {
  std::string list = Current();
  const bool stopped = AppendUpToLimit(list, ids);
  bool changed = false;
  PushIfChanged(list, changed);
  // The limit message goes first, even though songs may have been added and a version stacked.
  if (stopped) return Utf8ToGbk(kPickerLimitText);
  return changed ? std::string() : Utf8ToGbk(noneAdded);
}

std::string TProgramSongList::RemoveIds(const std::vector<std::string>& ids, const char* noneRemoved) {
  std::string list = Current();
  for (const std::string& id : ids) {
    if (!SongListHasId(list, id)) continue;
    list = SongListRemove(list, id);
    --SongCount_;
  }
  bool changed = false;
  PushIfChanged(list, changed);
  return changed ? std::string() : Utf8ToGbk(noneRemoved);
}

std::string TProgramSongList::AddSelected(const std::vector<std::string>& ids) {
  if (ids.empty()) return Utf8ToGbk("您没有选择歌曲");
  if (SongCount_ >= kMaxPickerSongs) return Utf8ToGbk(kPickerLimitText);
  return AddIds(ids, "您所选择歌曲已经在列表中");
}

std::string TProgramSongList::RemoveSelected(const std::vector<std::string>& ids) {
  if (ids.empty()) return Utf8ToGbk("您没有选择歌曲");
  return RemoveIds(ids, "您所选择歌曲不在列表中，不需要删除");
}

std::string TProgramSongList::AddAll(const std::vector<std::string>& ids) {
  if (SongCount_ >= kMaxPickerSongs) return Utf8ToGbk(kPickerLimitText);
  if (ids.empty()) return Utf8ToGbk("列表歌曲为空");
  return AddIds(ids, "列表所有歌曲已经在节目列表中");
}

std::string TProgramSongList::RemoveAll(const std::vector<std::string>& ids) {
  if (ids.empty()) return Utf8ToGbk("列表歌曲为空");
  return RemoveIds(ids, "列表歌曲不在节目列表中，不需要删除");
}

// The first version is never popped. The count is recomputed from the older text, since one step
// may have added or removed many ids.
std::string TProgramSongList::Undo() {
  if (ListVersions_.size() <= 1) return Utf8ToGbk("您所有操作已经取消");
  ListVersions_.pop_back();
  SongCount_ = SongListCount(Current());
  return {};
}

std::optional<TSongListVersionName> ParseSongListVersionName(const std::string& name,
                                                             const std::vector<std::string>& ownProgramIds) {
  static constexpr std::string_view kExtension = ".slist";
  const size_t at = name.find('@');
  if (at == std::string::npos || at == 0) return std::nullopt;
  // The length is tested first: for a name shorter than the extension, the unsigned subtraction in
  // compare would wrap.
  if (name.size() < at + 1 + kExtension.size() ||
      name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
    return std::nullopt;
  }
  TSongListVersionName version;
  version.ProgramId = name.substr(0, at);
  version.Stamp = name.substr(at + 1, name.size() - kExtension.size() - at - 1);
  version.FileName = name;
  if (std::find(ownProgramIds.begin(), ownProgramIds.end(), version.ProgramId) == ownProgramIds.end()) {
    return std::nullopt;
  }
  // The whole name must be the bare name the client itself would write.
  if (SongListFileName(version.ProgramId, version.Stamp) != name || !SongListLocalFile(name)) return std::nullopt;
  return version;
}

std::string HistoryStampText(const std::string& stamp) {
  // "20061203101112" has 14 characters, so positions 2-3, 4-5 and 6-7 give 06, 12 and 03.
  if (stamp.size() <= 13) return stamp;
  return stamp.substr(2, 2) + Utf8ToGbk("年") + stamp.substr(4, 2) + Utf8ToGbk("月") + stamp.substr(6, 2) +
         Utf8ToGbk("日");
}

std::vector<std::string> RecentSongIds(const std::vector<TKnownVersion>& versions,
                                       const std::function<bool(const std::string& id)>& becomesRow) {
  std::vector<std::string> stamps;
  for (const TKnownVersion& version : versions) {
    if (!version.SongIds.empty()) stamps.push_back(version.Stamp);
  }
  std::sort(stamps.begin(), stamps.end());
  // Versions with equal stamps share one entry here, so the loop below visits each of them once.
  stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
  std::vector<std::string> recent;
  for (auto stamp = stamps.rbegin(); stamp != stamps.rend(); ++stamp) {
    for (const TKnownVersion& version : versions) {
      if (version.Stamp != *stamp) continue;
      for (const std::string& id : version.SongIds) {
        if (recent.size() >= kMaxRecentSongs) return recent;
        if (std::find(recent.begin(), recent.end(), id) != recent.end()) continue;
        if (becomesRow(id)) recent.push_back(id);
      }
    }
  }
  return recent;
}

// A name that matches the key both ways goes to the pinyin group only. The sets drop repeats and
// sort by bytes before the names are trimmed.
std::vector<std::string> CollectionSingerNames(const std::vector<std::string>& singers, char key) {
  std::set<std::string> byPinyin;
  std::set<std::string> byLatin;
  for (const std::string& singer : singers) {
    if (GetPinyinInitial(singer) == key) {
      byPinyin.insert(singer);
    } else if (GetLatinInitial(singer) == key) {
      byLatin.insert(singer);
    }
  }
  std::vector<std::string> names;
  for (const auto* group : {&byPinyin, &byLatin}) {
    for (const std::string& singer : *group) names.push_back(TrimText(singer));
  }
  return names;
}

}  // namespace yoxa
