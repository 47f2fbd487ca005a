#pragma once
// The song-list tree of the music-search page as plain rules: the node
// record, the lists a rebuild shows, the first lists of a new user, which
// drags are taken, which menu items a node offers, the breadcrumb of a node
// and the texts that tell the user what a drop did. Texts are GBK.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/stores/SongListFile.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {

inline namespace musiclib {
// Kinds of tree nodes, which are also their depth.
inline constexpr int32_t kListNode = 1;
inline constexpr int32_t kBranchNode = 2;
inline constexpr int32_t kGroupNode = 3;

// A node of the song-list tree.
struct THisInfo {
  std::string Id;
  std::string Name;
  std::string SongList;
  int32_t Kind = kListNode;
};

// The list nodes of a rebuild, top down: "-1", "1", then the custom lists
// (CustomSongLists).
std::vector<THisInfo> TreeListNodes(const TSongListRecords& records);

// Whether a drag over the tree is taken. source: 1 the result grid, 2 the
// song-list grid, 0 anything else; target: the node under the mouse.
inline constexpr int kDragFromResultGrid = 1;
inline constexpr int kDragFromListGrid = 2;
bool TreeDragAccepted(int source, bool focusedRowIsSong, const THisInfo* target, const std::string& currentListId);
// The drop: refused for the list "-1", and from the song-list grid for "1"
// and the list shown.
bool TreeDropAccepted(int source, const std::string& listId, const std::string& currentListId);
// What the user is told after a drop.
std::string DropOnListText(const std::string& listName, int appended);
std::string DropOnCollectionText(int added);

// The tree menu's items for the node under the mouse (none: only "增加歌单").
struct TTreeMenu {
  bool NewList = true;
  bool DeleteList = true;
  bool Import = true;
  bool Export = true;
  bool Rename = true;
  bool PlayList = true;
};
TTreeMenu TreeMenuFor(const THisInfo* node);

// The main window's breadcrumb for the focused node: path from its list node
// down to it. Caption 0 is "搜索" (no step); caption k the node of kind k; a
// step ([Id, Name, Kind]) for the ancestors, none for the node itself. No
// node: ["搜索"] alone.
struct TBreadcrumbPlan {
  std::vector<std::string> Captions;
  std::vector<std::optional<THisInfo>> Steps;
};
TBreadcrumbPlan BreadcrumbFor(const std::vector<THisInfo>& path);

}  // namespace musiclib
}  // namespace yoxa
