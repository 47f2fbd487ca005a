#pragma once
// The friends page's buddy tree as plain records: the groups, buddies,
// customer-service members, pending friend requests, placeholders and fixed
// entries, built from the buddy stores, kept current from the presence
// records, ordered and labelled. The page's tree widget only shows what these
// functions leave in a TBuddyTree. Every text is GBK; UI thread (the stores
// have no lock).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "service/stores/CommonInfoNodeManager.h"

namespace yoxa {

struct TPageSession;

// Node kinds of TCommonNodeData.Kind (5 is never made).
enum TBuddyNodeKind : uint8_t {
  kBuddyGroupNode = 0,
  kServiceGroupNode = 1,
  kBuddyNode = 2,
  kServiceMemberNode = 3,
  kPendingBuddyNode = 4,
  kPlaceholderNode = 6,
  kAddBuddyEntryNode = 7,
  kOwnProfileEntryNode = 8,
};

inline constexpr const char* kDefaultGroupId = "0";
inline constexpr const char* kServiceGroupId = "-1";
// Status of a pending request as the nodes carry it (GBK of "未授权").
const std::string& PendingStatusText();

// The six stores of the friends page and the folder of their files (ending in
// '/'); null stores are treated as empty.
struct TBuddyStores {
  TCommonInfoNodeManager* Buddies = nullptr;  // "BL.dat"
  TCommonInfoNodeManager* States = nullptr;   // "BNL.dat"
  TCommonInfoNodeManager* Online = nullptr;   // memory only
  TCommonInfoNodeManager* Groups = nullptr;   // "BGL.dat"
  TCommonInfoNodeManager* Infos = nullptr;    // "BDIF.dat"
  TCommonInfoNodeManager* Pending = nullptr;  // "NGBD.dat"
  std::string DataPath;
};
// The session's stores (TPageStores) with their files in the user's data folder.
TBuddyStores SessionBuddyStores(const TPageSession& session);
// Saves a store scrambled as that file of the data folder; false when it failed
// (the old file then stays whole).
bool SaveBuddyStore(const TBuddyStores& stores, TCommonInfoNodeManager* store, std::string_view fileName);
// The item of the record with that id; empty when either is missing.
std::string StoreItem(const TCommonInfoNodeManager* store, std::string_view id, std::string_view item);

// The revisions (TCustomInfoNode::Revision) of the presence and status
// records a buddy's name, status and gender were read from; 0 for a record
// that was missing.
struct TBuddyReadMark {
  uint64_t Presence = 0;
  uint64_t State = 0;
  bool operator==(const TBuddyReadMark&) const = default;
};

struct TBuddyTreeNode {
  TCommonNodeData Data;
  bool Expanded = true;  // groups only
  std::vector<TBuddyTreeNode> Children;
  // Buddies only: the records RefreshBuddyStates last read the name, status
  // and gender from; none before. Code that writes those texts of a node that
  // was read clears it, so that the next refresh reads them again.
  std::optional<TBuddyReadMark> ReadFrom;
};

struct TBuddyTree {
  std::vector<TBuddyTreeNode> Roots;
};

// Where a node sits: root index and child index (-1 for the root itself).
struct TBuddyNodePlace {
  int Root = -1;
  int Child = -1;
  bool Found() const { return Root >= 0; }
};

// "离线", "在线", program + "节目", station + "电台", or "未授权" as it is.
std::string BuddyStatusText(std::string_view status);
bool IsOfflineStatus(std::string_view status);
// The buddy's record in the states store says NeedUpdate "1".
bool BuddyNeedsUpdate(const TBuddyStores& stores, std::string_view userId);
// NeedUpdate "0" and "BNL.dat" saved.
void ClearBuddyNeedUpdate(const TBuddyStores& stores, std::string_view userId);

// A fresh tree from the stores (nothing without an own user id): the two
// entries, the default group, the groups of the group store with the
// customer-service group right after the default one, their members and
// pending requests, the expand state and the placeholders.
void BuildBuddyTree(TBuddyTree& tree, const TBuddyStores& stores, const std::string& ownUserId,
                    std::string_view expandState);
// Names, presence and genders from the stores; offline buddies hidden unless
// showOffline; then placeholders and order.
void RefreshBuddyStates(TBuddyTree& tree, const TBuddyStores& stores, bool showOffline);
void AddGroupPlaceholders(TBuddyTree& tree);
// The order within every group, and its OnlineCount.
void SortBuddyGroups(TBuddyTree& tree);
// Orders one group's children as the page always has (see the .cpp).
void SortGroupChildren(std::vector<TBuddyTreeNode>& children);

// The first group of kind 0; -1 when there is none.
int FirstBuddyGroup(const TBuddyTree& tree);
// The first node of one of the kinds with that Id, in tree order.
TBuddyNodePlace FindBuddyNode(const TBuddyTree& tree, std::string_view id, std::initializer_list<uint8_t> kinds);
int FindGroup(const TBuddyTree& tree, std::string_view groupId);
bool IsBuddyOrPending(const TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId);
TCommonNodeData* NodeAt(TBuddyTree& tree, TBuddyNodePlace place);
// Deletes a child and lowers its group's MemberCount by one.
void DeleteMemberNode(TBuddyTree& tree, TBuddyNodePlace place);

// Moving a buddy by drag and drop: the root index of the buddy group that a
// buddy dragged from `dragged` would go to when dropped on `target` (a buddy
// group, or a buddy, request or placeholder in one); -1 when the drop is not
// taken (no buddy dragged, the customer-service group or its members, the
// fixed entries, or the buddy's own group).
int BuddyDropGroup(const TBuddyTree& tree, TBuddyNodePlace dragged, TBuddyNodePlace target);
// The buddy becomes the last child of that group, both groups' totals
// follow, then placeholders and order.
void MoveBuddyNode(TBuddyTree& tree, TBuddyNodePlace buddy, int group);

// A group name no buddy group has yet: the name itself, else the name
// followed by 1, 2, ... (the first that is free).
std::string UniqueGroupName(const TBuddyTree& tree, const std::string& name);
// A group may go when it holds nothing but its placeholder.
bool IsEmptyGroup(const TBuddyTreeNode& group);

// "|" and the ids of the collapsed groups, each followed by "|".
std::string BuddyExpandState(const TBuddyTree& tree);
void RestoreBuddyExpandState(TBuddyTree& tree, std::string_view state);

// What a row shows: the text drawn by the page (buddies, requests, entries)
// or the tree's own text (groups, placeholders).
std::string BuddyNodeText(const TCommonNodeData& node);
// Index into the 14 status icons; -1 for kinds without one.
int BuddyStatusIcon(const TCommonNodeData& node, const TBuddyStores& stores);
// The hint of a row; lines broken by a carriage return.
std::string BuddyNodeHint(const TCommonNodeData& node, const TBuddyStores& stores);

}  // namespace yoxa
