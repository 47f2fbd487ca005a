#pragma once
// The rules of the user's song lists that the music pages and their dialogs
// share, as plain functions over texts and records: which lists a dialog
// offers, how ids join a list's "SongList" text and leave it, the ids and
// names of new lists, the names of exported files. Texts are GBK.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/stores/SongListFile.h"

namespace yoxa {

// Ids of the two fixed top-level records of the song-list tree.
inline constexpr std::string_view kSearchRootListId = "-1";
inline constexpr std::string_view kCollectionListId = "1";

// The three headings under each list node of a song-list tree but "-1":
// "所有歌曲", "按歌手", "按专辑".
const std::vector<std::string>& BranchNames();
inline constexpr int kAllSongsBranch = 0;
inline constexpr int kBySingerBranch = 1;
inline constexpr int kByAlbumBranch = 2;

// "Yoxa音乐搜索", "我的音乐收藏".
const std::string& SearchRootName();
const std::string& CollectionName();

// The records a store without any list starts with: "-1", "1" and "2", the
// last named nickname + "自定义歌单1".
TSongListRecords InitialSongListRecords(const std::string& nickname);
// The user's own lists of the tree: every record that has a Name and whose
// Id is a number above 1, in store order.
TSongListRecords CustomSongLists(const TSongListRecords& records);
// The value nodes under "按歌手" or "按专辑": from the singers or albums of a
// list's songs sorted by them, each non-empty value that differs from the
// one before it.
std::vector<std::string> GroupNodeValues(const std::vector<std::string>& sortedValues);

// One list a dialog's list box offers: its Name, its Id as a number.
struct TSongListChoice {
  std::string Name;
  int32_t Id = 0;
};
using TSongListChoices = std::vector<TSongListChoice>;

// Every record that has a Name and whose Id is neither "1" nor "-1" (nor
// excludedId), in store order. A record whose Id is not a number is left out.
TSongListChoices SongListChoices(const TSongListRecords& records, std::string_view excludedId = {});

// The decimal number of a list id; nothing for any other text.
std::optional<int32_t> ListIdNumber(std::string_view id);

// True when id is one of the ","-separated ids of songList.
bool SongListHasId(std::string_view songList, std::string_view id);
// Appends each id that the list does not hold yet ("," between ids, none
// before the first); returns how many were appended.
int AppendSongIds(std::string& songList, const std::vector<std::string>& ids);
// The list without the given ids: every occurrence of each goes, so a song
// removed from the collection leaves no copy behind in a list.
std::string RemoveSongIds(std::string_view songList, const std::vector<std::string>& ids);
// The ","-separated ids of a list text, empty ids left out.
std::vector<std::string> SplitSongIds(std::string_view songList);

// The first number from 2 upward that no record has as Id (the save-as
// dialog's new list).
std::string FirstFreeListId(const TSongListRecords& records);
// The id of a list made by the tree's menu: lastId + 1 ("2" when lastId is
// not a number); when that id is taken already by one of taken (lists were
// deleted and others saved with the first free id), one above the highest
// numeric id, so a new list never renames or merges an existing one.
std::string NewListIdAfter(const std::string& lastId, const TSongListRecords& taken);
// nickname + "自定义歌单" + N, N one above the highest number of the names that
// follow that pattern (at most 100 characters after it), 1 when none does.
std::string NextCustomListName(const std::string& nickname, const TSongListRecords& records);
// "mm月dd日新歌单" of that day (5 March: "03月05日新歌单").
std::string DateListName(const std::tm& day);
// True for a name that is empty or only blanks (a list without a visible name).
bool IsBlankListName(std::string_view name);

// name with extension (".slist", ".slib") appended unless it ends in it,
// compared without regard to case.
std::string WithFileExtension(const std::string& name, std::string_view extension);

// What the tree menu's rename, delete and play do with the focused node of a
// song-list tree: each is refused with its message (UTF-8) when no node is
// focused or the node is a fixed record; rename and delete also when it is
// a branch of a list; null: the action goes ahead.
enum class TListAction { Rename, Delete, Play };
const char* ListActionRefusal(TListAction action, bool focused, bool fixedRecord, bool isList);

}  // namespace yoxa
