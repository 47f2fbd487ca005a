/*
 * Holds the rules for song-list records and for song ids joined by commas, apart from any window
 * or file. Record ids are texts; ListIdNumber decides which count as numbers, and the functions
 * that filter records or pick a new id build on it. The functions work on what they are given and
 * keep no state beyond a few fixed names converted on first use. AppendSongIds changes its
 * argument, while the others return new values.
 */
#include "shell/songlists/SongListRules.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/TextCodec.h"

namespace yoxa {

const std::vector<std::string>& BranchNames() {
  static const std::vector<std::string> names = {Utf8ToGbk("所有歌曲"), Utf8ToGbk("按歌手"), Utf8ToGbk("按专辑")};
  return names;
}

const std::string& SearchRootName() {
  static const std::string name = Utf8ToGbk("Yoxa音乐搜索");
  return name;
}

const std::string& CollectionName() {
  static const std::string name(kCollectionRecordName);
  return name;
}

// Two fixed records, then a first empty list of the user's own with id 2, the lowest id
// CustomSongLists accepts.
TSongListRecords InitialSongListRecords(const std::string& nickname) {
  return {{std::string(kSearchRootListId), SearchRootName(), ""},
          {std::string(kCollectionListId), CollectionName(), ""},
          {"2", nickname + Utf8ToGbk("自定义歌单1"), ""}};
}

// Records without a name, with an id that is no number, or with an id of 1 or less are left out;
// the rest keep their order.
TSongListRecords CustomSongLists(const TSongListRecords& records) {
  TSongListRecords lists;
  for (const TSongListRecord& record : records) {
    if (record.Name.empty()) continue;
    const std::optional<int32_t> id = ListIdNumber(record.Id);
    if (!id || *id <= 1) continue;
    lists.push_back(record);
  }
  return lists;
}

// Only neighbours are compared, so equal values must stand together: "", "a", "a", "b" gives "a",
// "b".
std::vector<std::string> GroupNodeValues(const std::vector<std::string>& sortedValues) {
  std::vector<std::string> values;
  const std::string* previous = nullptr;
  for (const std::string& value : sortedValues) {
    if (!value.empty() && (previous == nullptr || value != *previous)) values.push_back(value);
    previous = &value;
  }
  return values;
}

namespace {
// "自定义歌单" (GBK).
constexpr std::string_view kCustomListWord = "\xD7\xD4\xB6\xA8\xD2\xE5\xB8\xE8\xB5\xA5";
constexpr size_t kMaxCustomNumberChars = 100;

// The whole text must be a number: "12a", " 5" and "+5" give nothing, as does a value too large
// for 64 bits. A leading minus is accepted.
std::optional<int64_t> WholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}
}  // namespace

std::optional<int32_t> ListIdNumber(std::string_view id) {
  // Read as 64 bits first, so that "2147483648" is refused instead of wrapping to a negative id.
  const std::optional<int64_t> value = WholeNumber(id);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

TSongListChoices SongListChoices(const TSongListRecords& records, std::string_view excludedId) {
  TSongListChoices choices;
  for (const TSongListRecord& record : records) {
    if (record.Name.empty() || record.Id == kCollectionListId || record.Id == kSearchRootListId) continue;
    // An empty excludedId leaves out nothing.
    if (!excludedId.empty() && record.Id == excludedId) continue;
    if (const std::optional<int32_t> id = ListIdNumber(record.Id)) choices.push_back({record.Name, *id});
  }
  return choices;
}

bool SongListHasId(std::string_view songList, std::string_view id) {
  if (id.empty()) return false;
  // Commas around both texts make only whole ids match: "12" is not found in "112,3".
  const std::string text = "," + std::string(songList) + ",";
  return text.find("," + std::string(id) + ",") != std::string::npos;
}

int AppendSongIds(std::string& songList, const std::vector<std::string>& ids) {
  int appended = 0;
  for (const std::string& id : ids) {
    // Each appended id is seen by the next check, so an id given twice is added once.
    if (id.empty() || SongListHasId(songList, id)) continue;
    if (!songList.empty()) songList += ',';
    songList += id;
    ++appended;
  }
  return appended;
}

std::string RemoveSongIds(std::string_view songList, const std::vector<std::string>& ids) {
  std::string text = "," + std::string(songList) + ",";
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    const std::string needle = "," + id + ",";
    // The comma that followed the id stays as the next one's leading comma.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at)) {
      // Erasing the id and its leading comma leaves the next comma at the same position, and the
      // search resumes there. Removing 5 from ",5,5,7," gives ",5,7," and then ",7,", so adjacent
      // repeats go too.
      text.erase(at, id.size() + 1);
    }
  }
  // Once every id is gone a single comma is left, which is too short to lose both ends.
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

std::vector<std::string> SplitSongIds(std::string_view songList) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= songList.size()) {
    const size_t comma = songList.find(',', start);
    const size_t end = comma == std::string_view::npos ? songList.size() : comma;
    // Empty pieces are skipped, so "3,,7," gives 3 and 7.
    if (end > start) ids.emplace_back(songList.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ids;
}

// Takes the lowest gap from 2 upwards: with 2, 3 and 5 in use the result is "4".
std::string FirstFreeListId(const TSongListRecords& records) {
  for (int64_t id = 2;; ++id) {
    const std::string text = std::to_string(id);
    const bool taken =
        std::any_of(records.begin(), records.end(), [&](const TSongListRecord& record) { return record.Id == text; });
    if (!taken) return text;
  }
}

// Normally one more than lastId, or "2" if that is no number or already the largest one. If the
// result is in use, one more than the highest id is taken; gaps are filled only when the highest
// id cannot grow.
std::string NewListIdAfter(const std::string& lastId, const TSongListRecords& taken) {
  std::string id = "2";
  if (const std::optional<int32_t> last = ListIdNumber(lastId); last && *last < INT32_MAX) {
    id = std::to_string(*last + 1);
  }
  const bool used =
      std::any_of(taken.begin(), taken.end(), [&](const TSongListRecord& record) { return record.Id == id; });
  if (!used) return id;
  int32_t highest = 1;
  for (const TSongListRecord& record : taken) {
    if (const std::optional<int32_t> number = ListIdNumber(record.Id)) highest = std::max(highest, *number);
  }
  return highest < INT32_MAX ? std::to_string(highest + 1) : FirstFreeListId(taken);
}

std::string NextCustomListName(const std::string& nickname, const TSongListRecords& records) {
  const std::string prefix = nickname + std::string(kCustomListWord);
  int64_t number = 1;
  for (const TSongListRecord& record : records) {
    if (record.Name.size() <= prefix.size() || record.Name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view rest = std::string_view(record.Name).substr(prefix.size());
    if (rest.size() > kMaxCustomNumberChars) continue;
    // The number only rises: suffixes 1, 3 and 2 in that order lead to 4. Gaps are not filled, and
    // a suffix that is no whole number is passed over.
    if (const std::optional<int64_t> n = WholeNumber(rest); n && *n >= number && *n < INT32_MAX) number = *n + 1;
  }
  return prefix + std::to_string(number);
}

std::string DateListName(const std::tm& day) {
  char digits[16];
  // tm_mon counts from 0, so 5 June has tm_mon 5 and gives "06" and "05" in the name.
  std::snprintf(digits, sizeof digits, "%02d", day.tm_mon + 1);
  std::string name = digits;
  name += "\xD4\xC2";  // 月
  std::snprintf(digits, sizeof digits, "%02d", day.tm_mday);
  name += digits;
  name += "\xC8\xD5\xD0\xC2\xB8\xE8\xB5\xA5";  // 日新歌单
  return name;
}

bool IsBlankListName(std::string_view name) {
  // An empty name counts as blank too, because all_of is true for an empty range.
  return std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// Null means the action is allowed. The order of the checks matters: a missing focus is reported
// before the record is judged, and a fixed record before a branch.
const char* ListActionRefusal(TListAction action, bool focused, bool fixedRecord, bool isList) {
  struct TRefusals {
    const char* Fixed;
    const char* Branch;  // null: a branch is played as its list
  };
  // The rows are picked by the numeric value of TListAction, so they must keep its order and a new
  // action needs its own row.
  static constexpr TRefusals kRefusals[] = {{"该名称不能更改！", "歌单的分支名称不能更改！"},
                                            {"该歌单不能删除！", "歌单的分支不能删除！"},
                                            {"只有歌单可以试听！", nullptr}};
  const TRefusals& refusals = kRefusals[static_cast<int>(action)];
  if (!focused) return "您没有选择一个歌单！";
  if (fixedRecord) return refusals.Fixed;
  return isList ? nullptr : refusals.Branch;
}

std::string WithFileExtension(const std::string& name, std::string_view extension) {
  // The length test comes first so the subtraction cannot wrap below zero. With ".slist", "mix"
  // becomes "mix.slist" and "mix.slist" stays as it is.
  if (name.size() >= extension.size() &&
      GbkSameText(std::string_view(name).substr(name.size() - extension.size()), extension)) {
    return name;
  }
  return name + std::string(extension);
}

}  // namespace yoxa
