#pragma once
// What the my-music page works out before its widgets show it: the fixed tree
// and its node records, an own program's details, the ids and names of new
// custom lists, the groups of a view, song-id lists, the breadcrumb and the
// history steps, the menus and the icon cells of its song grids. Plain
// functions over records; the page only applies them. Texts are GBK.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/pages/OperationQueueUnit.h"

namespace yoxa {

inline namespace mymusic {
// Branch kinds of the tree (THisInfo::NodeType).
enum TMyMusicNodeType : uint8_t {
  kOwnProgramsNode = 0,
  kCustomListsNode = 1,
  kFavoritesNode = 2,
  kFavoriteStationsNode = 3,
  kFavoriteProgramsNode = 4,
  kCollectionNode = 5,
};

inline constexpr const char* kOwnProgramsBranchId = "-1";
inline constexpr const char* kFavoritesBranchId = "-2";
inline constexpr const char* kFavoriteStationsBranchId = "-3";
inline constexpr const char* kFavoriteProgramsBranchId = "-4";
inline constexpr const char* kCustomListsBranchId = "-5";
inline constexpr const char* kCollectionBranchId = "-6";
// The collection's view nodes carry the whole collection's list id "1"
// (kCollectionListId of the song-list rules).

// The node record of the page's tree.
struct THisInfo {
  std::string Id;
  std::string Name;
  std::string SongList;  // comma-separated song ids
  int32_t Level = 0;
  uint8_t NodeType = 0;
  // A favourite whose details have not been fetched in this login.
  bool NeedsFetch = false;
  TOwnedPicture Picture;  // a favourite's picture, owned by the node

  // One of the six branch nodes "-1" to "-6" (they carry no drop-down button).
  bool IsFixedBranch() const;
};

// One node of the fixed tree and the index of its parent in the list (-1 top).
struct TTreeRoot {
  THisInfo Info;
  int32_t ParentIndex = -1;
};
// The fixed tree in the order the nodes are added.
std::vector<TTreeRoot> BuildTreeRoots();

// The three views of a list or of the collection.
inline constexpr std::array<const char*, 3> kListViewNames = {"所有歌曲", "按歌手", "按专辑"};  // UTF-8
std::string AllSongsViewName();                                                                 // GBK "所有歌曲"
std::string BySingerViewName();                                                                 // GBK "按歌手"
std::string ByAlbumViewName();                                                                  // GBK "按专辑"

// A whole decimal number ("+15", " -3 " trimmed); nothing for anything else.
std::optional<int64_t> ParseWholeNumber(std::string_view text);

// What the detail panel of an own program shows.
struct TProgramDetail {
  std::string ProgramId;
  std::string Name;
  std::string Description;
  std::array<std::string, 5> Keywords;
  // The statistics are worked out in order; one that is not a number leaves
  // it and the ones after it empty.
  std::string ListenTime;  // minutes + "分"
  std::string ListenPeople;
  std::string Top;
  std::string WeekTop;
  std::string PlaceChange;  // the rank change text
  std::string UpdateTime;
};
// True when a program record's "Flag" says its New values still wait for the
// service: the flag as a whole number above 1, as the program tree reads it.
bool HasPendingChange(std::string_view flag);
// The details from a program record's attributes (HasPendingChange shows the
// New values).
TProgramDetail ProgramDetailOf(const std::function<std::string(std::string_view name)>& attribute);
// "总排名上升 15 位", "总排名下降 999+ 位", "总排名不变"; nothing for a value that is
// not a number.
std::optional<std::string> RankChangeText(std::string_view placeChange);
// Keyword edits 1 to 4 take the text before each "|", edit 5 what remains.
std::array<std::string, 5> SplitKeywords(std::string_view keywords);
// "yyyymmddhhnnss" as "yyyy-mm-dd hh:nn:ss"; any other text as it is.
std::string FormatSongListTimestamp(std::string_view stamp);

// ---- Custom lists -------------------------------------------------------------
// (ids, names and file names of lists follow the song-list rules,
// shell/songlists/SongListRules.h)

// The group names of rows in grid order: each value once, empty ones left out.
std::vector<std::string> BuildGroupNames(const std::vector<std::string>& valuesInRowOrder);
// The list without the first occurrence of the id (the list itself when it
// lacks it): a song twice in a list is removed once per removal.
std::string RemoveFirstSongOccurrence(const std::string& songList, const std::string& songId);

// ---- Navigation -------------------------------------------------------------

// The part of a node that a history step names.
struct TNodeKey {
  std::string Id;
  std::string Name;
  int32_t Level = 0;
  uint8_t NodeType = 0;
  bool operator==(const TNodeKey&) const = default;
};
TNodeKey KeyOf(const THisInfo& info);
// A page step's own data (the page goes in front of it): Id, Name, Level and NodeType.
TStepValues StepDataOf(const TNodeKey& key);
// The node a step's values (the page first, then its data) name; nothing for
// values of another shape.
std::optional<TNodeKey> StepNodeKey(const TStepValues& values);

// The breadcrumb of the focused node: captions[0] "我的音乐", captions[Level]
// the node's and its ancestors' names; each ancestor's entry is a step to it.
struct TBreadcrumb {
  std::vector<std::string> Captions;
  std::vector<std::optional<TNodeKey>> Steps;
};
// chain: the focused node first, then its ancestors up to level 1; empty for none.
TBreadcrumb BreadcrumbOf(const std::vector<TNodeKey>& chain);

// ---- Menus and grids ----------------------------------------------------------

enum class TTreeMenu { None, OwnProgram, Favorite, ListMenu };
TTreeMenu TreeMenuFor(uint8_t nodeType, int32_t level);

struct TListMenuItems {
  bool Rename = false;
  bool Delete = false;
  bool Play = false;
};
// The list menu's optional items (new, import and export always show).
TListMenuItems ListMenuItemsFor(const std::string& id, uint8_t nodeType, int32_t level);

// The play request of a tree node's "播放"; nothing for nodes that play nothing.
std::optional<TPlayContent> PlayContentOfNode(const THisInfo& info);

enum class TSongGridKind { MySongLib, ProgramSongs };
enum class TColumn6Action { None, AddToCollection, RemoveFromList };
struct TColumn6Rule {
  TColumn6Action Action = TColumn6Action::None;
  bool HandCursor = false;
  int32_t Picture = -1;  // index in SongListButtonBitmaps, -1 none
  std::string Hint;      // GBK, empty for none
};
TColumn6Rule Column6RuleFor(TSongGridKind grid, uint8_t viewType, bool songInCollection);

}  // namespace mymusic
}  // namespace yoxa
