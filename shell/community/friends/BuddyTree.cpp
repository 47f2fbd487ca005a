#include "shell/community/friends/BuddyTree.h"

#include <algorithm>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"

namespace yoxa {

namespace {

struct TTexts {
  std::string Pending = Utf8ToGbk("未授权");
  std::string Offline = Utf8ToGbk("离线");
  std::string Online = Utf8ToGbk("在线");
  std::string Program = Utf8ToGbk("节目");
  std::string Station = Utf8ToGbk("电台");
  std::string AddBuddy = Utf8ToGbk("添加好友");
  std::string OwnProfile = Utf8ToGbk("我的档案");
  std::string DefaultGroup = Utf8ToGbk("我的YoXa好友");
  std::string EmptyGroup = Utf8ToGbk("将好友拖动到该组中");
  std::string NoService = Utf8ToGbk("没有客服在线");
  std::string ServiceGroupHint = Utf8ToGbk("该组中是我们的客服。");
  std::string UpdateHint = Utf8ToGbk("点击头像更新好友信息。");
  std::string ServiceMemberHint = Utf8ToGbk("在线客服，有什么问题，你可以询问。");
  std::string PendingHint = Utf8ToGbk("等待对方同意！");
  std::string OwnProfileHint = Utf8ToGbk("查看我的个人信息");
};

const TTexts& Texts() {
  static const TTexts texts;
  return texts;
}

bool IsGroupKind(uint8_t kind) { return kind == kBuddyGroupNode || kind == kServiceGroupNode; }

// The records directly under the store's root, in store order.
template <class F>
void ForEachRootRecord(const TCommonInfoNodeManager* store, F&& visit) {
  if (store == nullptr) return;
  TCommonInfoNode* root = nullptr;
  if (!store->FindById("0", root) || root == nullptr) return;
  for (TCommonInfoNode* record = root->GetFirstChild(); record != nullptr; record = record->GetNextSibling()) {
    visit(*record);
  }
}

bool HasRootRecord(const TCommonInfoNodeManager* store) {
  TCommonInfoNode* root = nullptr;
  return store != nullptr && store->FindById("0", root);
}

TBuddyTreeNode MakeNode(std::string id, std::string name, uint8_t kind) {
  TBuddyTreeNode node;
  node.Data.Id = std::move(id);
  node.Data.Name = std::move(name);
  node.Data.Kind = kind;
  node.Data.Picture = NewPicture();
  return node;
}

void AddGroupMembers(TBuddyTreeNode& group, const TBuddyStores& stores) {
  const std::string& groupId = group.Data.Id;
  ForEachRootRecord(stores.Buddies, [&](TCommonInfoNode& record) {
    if (record.GetAttr("GroupId") != groupId) return;
    group.Children.push_back(
        MakeNode(record.GetId(), "", groupId == kServiceGroupId ? kServiceMemberNode : kBuddyNode));
  });
  ForEachRootRecord(stores.Pending, [&](TCommonInfoNode& record) {
    if (record.GetAttr("GroupId") != groupId) return;
    TBuddyTreeNode node = MakeNode(record.GetId(), record.GetAttr("NickName"), kPendingBuddyNode);
    node.Data.Gender = record.GetAttr("Gender");
    node.Data.Status = Texts().Pending;
    group.Children.push_back(std::move(node));
  });
}

std::string OnlineStatusOf(const TBuddyStores& stores, std::string_view userId) {
  TCommonInfoNode* record = nullptr;
  if (stores.Online == nullptr || !stores.Online->FindById(userId, record)) return "0|0";
  return record->GetAttr("Status");
}

bool IsOnlineMember(const TCommonNodeData& node) {
  return (node.Kind == kBuddyNode || node.Kind == kServiceMemberNode) && !IsOfflineStatus(node.Status);
}

std::string SortName(const TCommonNodeData& node) { return GbkLowerCase(node.Name); }

// True when child belongs in front of the sibling before it.
bool BelongsBefore(const TCommonNodeData& child, const TCommonNodeData& previous) {
  if (child.Kind == kBuddyNode && previous.Kind != kBuddyNode) return true;
  if (child.Kind != previous.Kind) return false;
  if (child.Kind != kPendingBuddyNode) {
    const bool childOffline = IsOfflineStatus(child.Status);
    const bool previousOffline = IsOfflineStatus(previous.Status);
    if (childOffline != previousOffline) return !childOffline;
  }
  return SortName(child) < SortName(previous);
}

}  // namespace

const std::string& PendingStatusText() { return Texts().Pending; }

TBuddyStores ClientBuddyStores(const std::string& dataPath) {
  return {BuddyStore.get(),
          BuddyStatusStore.get(),
          OnlineStatusStore.get(),
          BuddyGroupStore.get(),
          BuddyInfoStore.get(),
          PendingBuddyStore.get(),
          dataPath};
}

bool SaveBuddyStore(const TBuddyStores& stores, TCommonInfoNodeManager* store, std::string_view fileName) {
  if (store == nullptr || stores.DataPath.empty()) return false;
  return store->SaveToFile(std::filesystem::path(stores.DataPath) / std::string(fileName), true);
}

std::string StoreItem(const TCommonInfoNodeManager* store, std::string_view id, std::string_view item) {
  TCommonInfoNode* record = nullptr;
  if (store == nullptr || !store->FindById(id, record)) return {};
  return record->GetAttr(item);
}

std::string BuddyStatusText(std::string_view status) {
  const TTexts& texts = Texts();
  if (status == texts.Pending) return texts.Pending;
  const size_t bar = status.find('|');
  const std::string_view first = bar == std::string_view::npos ? std::string_view() : status.substr(0, bar);
  if (first == "0") return texts.Offline;
  if (first == "1") {
    const std::string_view second = status.substr(bar + 1);
    return second == "0" ? texts.Online : std::string(second) + texts.Program;
  }
  return std::string(first) + texts.Station;
}

bool IsOfflineStatus(std::string_view status) { return BuddyStatusText(status) == Texts().Offline; }

bool BuddyNeedsUpdate(const TBuddyStores& stores, std::string_view userId) {
  return StoreItem(stores.States, userId, "NeedUpdate") == "1";
}

void ClearBuddyNeedUpdate(const TBuddyStores& stores, std::string_view userId) {
  TCommonInfoNode* record = nullptr;
  if (stores.States == nullptr || !stores.States->FindById(userId, record)) return;
  record->SetAttr("NeedUpdate", "0");
  SaveBuddyStore(stores, stores.States, kBuddyStatusStoreFile);
}

void BuildBuddyTree(TBuddyTree& tree, const TBuddyStores& stores, const std::string& ownUserId,
                    std::string_view expandState) {
  if (ownUserId.empty()) return;
  const TTexts& texts = Texts();
  tree.Roots.clear();
  tree.Roots.push_back(MakeNode("", texts.AddBuddy, kAddBuddyEntryNode));
  tree.Roots.push_back(MakeNode(ownUserId, texts.OwnProfile, kOwnProfileEntryNode));
  tree.Roots.push_back(MakeNode(kDefaultGroupId, texts.DefaultGroup, kBuddyGroupNode));
  const size_t defaultGroup = tree.Roots.size() - 1;
  AddGroupMembers(tree.Roots[defaultGroup], stores);
  const bool hasGroups = HasRootRecord(stores.Groups);
  ForEachRootRecord(stores.Groups, [&](TCommonInfoNode& record) {
    const std::string id = record.GetId();
    TBuddyTreeNode group =
        MakeNode(id, record.GetAttr("GroupName"), id == kServiceGroupId ? kServiceGroupNode : kBuddyGroupNode);
    AddGroupMembers(group, stores);
    if (group.Data.Kind == kServiceGroupNode) {
      tree.Roots.insert(tree.Roots.begin() + static_cast<std::ptrdiff_t>(defaultGroup + 1), std::move(group));
    } else {
      tree.Roots.push_back(std::move(group));
    }
  });
  for (TBuddyTreeNode& root : tree.Roots) {
    if (!IsGroupKind(root.Data.Kind)) continue;
    root.Data.MemberCount = static_cast<int32_t>(root.Children.size());
    root.Data.OnlineCount = 0;
  }
  if (hasGroups) {
    RestoreBuddyExpandState(tree, expandState);
    AddGroupPlaceholders(tree);
  }
}

void RefreshBuddyStates(TBuddyTree& tree, const TBuddyStores& stores, bool showOffline) {
  ForEachRootRecord(stores.Buddies, [&](TCommonInfoNode& record) {
    const std::string id = record.GetId();
    const std::string status = OnlineStatusOf(stores, id);
    std::string name;
    std::string gender = "1";
    std::string groupId;
    TCommonInfoNode* state = nullptr;
    if (stores.States != nullptr && stores.States->FindById(id, state)) {
      name = state->GetAttr("NickName");
      gender = state->GetAttr("Gender");
      groupId = record.GetAttr("GroupId");
    }
    const bool offline = IsOfflineStatus(status);
    const TBuddyNodePlace place = FindBuddyNode(tree, id, {kBuddyNode, kServiceMemberNode});
    if (place.Found()) {
      TCommonNodeData& node = tree.Roots[place.Root].Children[place.Child].Data;
      node.Name = name;
      node.Status = status;
      node.Gender = gender;
      if (!showOffline && offline) {
        auto& siblings = tree.Roots[place.Root].Children;
        siblings.erase(siblings.begin() + place.Child);  // the group's total stays
      }
      return;
    }
    if (offline && !showOffline) return;
    const int group = FindGroup(tree, groupId);
    if (group < 0) return;
    TBuddyTreeNode node = MakeNode(id, name, groupId == kServiceGroupId ? kServiceMemberNode : kBuddyNode);
    node.Data.Gender = gender;
    node.Data.Status = status;
    tree.Roots[group].Children.push_back(std::move(node));
  });
  AddGroupPlaceholders(tree);
  SortBuddyGroups(tree);
}

void AddGroupPlaceholders(TBuddyTree& tree) {
  const TTexts& texts = Texts();
  for (TBuddyTreeNode& root : tree.Roots) {
    if (!IsGroupKind(root.Data.Kind)) continue;
    if (root.Children.empty()) {
      root.Children.push_back(
          MakeNode("0", root.Data.Kind == kServiceGroupNode ? texts.NoService : texts.EmptyGroup, kPlaceholderNode));
    } else if (root.Children.size() > 1 && root.Children.front().Data.Kind == kPlaceholderNode) {
      root.Children.erase(root.Children.begin());
    }
  }
}

// Buddies come first; children of other kinds keep their order among each
// other; equal kinds go online first, then by name (requests by name only).
// That order is not total, so the page's own passes are kept rather than a
// library sort, which may order such children differently: backward passes
// that move a child in front of its previous sibling, stopping after a pass
// without a move.
void SortGroupChildren(std::vector<TBuddyTreeNode>& children) {
  const size_t count = children.size();
  for (size_t pass = 0; pass + 1 < count; ++pass) {
    bool moved = false;
    for (size_t i = count - 1; i > 0; --i) {
      if (BelongsBefore(children[i].Data, children[i - 1].Data)) {
        std::swap(children[i], children[i - 1]);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

void SortBuddyGroups(TBuddyTree& tree) {
  for (TBuddyTreeNode& root : tree.Roots) {
    if (!IsGroupKind(root.Data.Kind)) continue;
    SortGroupChildren(root.Children);
    int32_t online = 0;
    for (const TBuddyTreeNode& child : root.Children) {
      if (!IsOnlineMember(child.Data)) break;
      ++online;
    }
    root.Data.OnlineCount = online;
  }
}

int FirstBuddyGroup(const TBuddyTree& tree) {
  for (size_t i = 0; i < tree.Roots.size(); ++i) {
    if (tree.Roots[i].Data.Kind == kBuddyGroupNode) return static_cast<int>(i);
  }
  return -1;
}

TBuddyNodePlace FindBuddyNode(const TBuddyTree& tree, std::string_view id, std::initializer_list<uint8_t> kinds) {
  auto wanted = [&](const TCommonNodeData& data) {
    return data.Id == id && std::find(kinds.begin(), kinds.end(), data.Kind) != kinds.end();
  };
  for (size_t r = 0; r < tree.Roots.size(); ++r) {
    if (wanted(tree.Roots[r].Data)) return {static_cast<int>(r), -1};
    const auto& children = tree.Roots[r].Children;
    for (size_t c = 0; c < children.size(); ++c) {
      if (wanted(children[c].Data)) return {static_cast<int>(r), static_cast<int>(c)};
    }
  }
  return {};
}

int FindGroup(const TBuddyTree& tree, std::string_view groupId) {
  for (size_t i = 0; i < tree.Roots.size(); ++i) {
    if (IsGroupKind(tree.Roots[i].Data.Kind) && tree.Roots[i].Data.Id == groupId) return static_cast<int>(i);
  }
  return -1;
}

bool IsBuddyOrPending(const TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId) {
  if (FindBuddyNode(tree, userId, {kBuddyNode, kServiceMemberNode, kPendingBuddyNode}).Found()) return true;
  TCommonInfoNode* record = nullptr;
  return stores.Buddies != nullptr && stores.Buddies->FindById(userId, record) && record != stores.Buddies->GetRoot();
}

TCommonNodeData* NodeAt(TBuddyTree& tree, TBuddyNodePlace place) {
  if (place.Root < 0 || place.Root >= static_cast<int>(tree.Roots.size())) return nullptr;
  TBuddyTreeNode& root = tree.Roots[place.Root];
  if (place.Child < 0) return &root.Data;
  if (place.Child >= static_cast<int>(root.Children.size())) return nullptr;
  return &root.Children[place.Child].Data;
}

void DeleteMemberNode(TBuddyTree& tree, TBuddyNodePlace place) {
  if (NodeAt(tree, place) == nullptr || place.Child < 0) return;
  TBuddyTreeNode& group = tree.Roots[place.Root];
  group.Children.erase(group.Children.begin() + place.Child);
  --group.Data.MemberCount;
}

std::string UniqueGroupName(const TBuddyTree& tree, const std::string& name) {
  auto taken = [&](const std::string& candidate) {
    return std::any_of(tree.Roots.begin(), tree.Roots.end(), [&](const TBuddyTreeNode& root) {
      return root.Data.Kind == kBuddyGroupNode && root.Data.Name == candidate;
    });
  };
  if (!taken(name)) return name;
  for (int i = 1;; ++i) {
    const std::string candidate = name + std::to_string(i);
    if (!taken(candidate)) return candidate;
  }
}

bool IsEmptyGroup(const TBuddyTreeNode& group) {
  return group.Children.empty() || (group.Children.size() == 1 && group.Children.front().Data.Kind == kPlaceholderNode);
}

std::string BuddyExpandState(const TBuddyTree& tree) {
  std::string state = "|";
  for (const TBuddyTreeNode& root : tree.Roots) {
    if (IsGroupKind(root.Data.Kind) && !root.Expanded) state += root.Data.Id + "|";
  }
  return state;
}

void RestoreBuddyExpandState(TBuddyTree& tree, std::string_view state) {
  for (TBuddyTreeNode& root : tree.Roots) {
    if (!IsGroupKind(root.Data.Kind)) continue;
    root.Expanded = state.find("|" + root.Data.Id + "|") == std::string_view::npos;
  }
}

std::string BuddyNodeText(const TCommonNodeData& node) {
  switch (node.Kind) {
    case kBuddyGroupNode:
    case kServiceGroupNode:
      if (node.MemberCount > 0 && node.Editing == 0) {
        return node.Name + "(" + std::to_string(node.OnlineCount) + "/" + std::to_string(node.MemberCount) + ")";
      }
      return TruncateText(node.Name, 16, true);
    case kBuddyNode:
    case kServiceMemberNode:
    case kPendingBuddyNode:
      return TruncateText(node.Name, 12, true) + "(" + BuddyStatusText(node.Status) + ")";
    default:
      return node.Name;
  }
}

int BuddyStatusIcon(const TCommonNodeData& node, const TBuddyStores& stores) {
  const bool female = node.Gender != "1";
  switch (node.Kind) {
    case kBuddyNode: {
      const bool offline = IsOfflineStatus(OnlineStatusOf(stores, node.Id));
      return (female ? 2 : 0) + (offline ? 1 : 0) + (BuddyNeedsUpdate(stores, node.Id) ? 6 : 0);
    }
    case kServiceMemberNode:
      return (female ? 2 : 0) + (IsOfflineStatus(node.Status) ? 1 : 0);
    case kPendingBuddyNode:
      return (female ? 5 : 4) + (BuddyNeedsUpdate(stores, node.Id) ? 6 : 0);
    default:
      return -1;
  }
}

std::string BuddyNodeHint(const TCommonNodeData& node, const TBuddyStores& stores) {
  const TTexts& texts = Texts();
  const std::string status = "(" + BuddyStatusText(node.Status) + ")";
  switch (node.Kind) {
    case kBuddyGroupNode:
      return node.Name;
    case kServiceGroupNode:
      return node.Name + "\r" + texts.ServiceGroupHint;
    case kBuddyNode:
      return node.Name + "\r" + status + (BuddyNeedsUpdate(stores, node.Id) ? "\r" + texts.UpdateHint : "");
    case kServiceMemberNode:
      return node.Name + "\r" + status + (IsOfflineStatus(node.Status) ? "" : "\r" + texts.ServiceMemberHint);
    case kPendingBuddyNode:
      return node.Name + "\r" + texts.PendingHint;
    case kAddBuddyEntryNode:
      return texts.AddBuddy;
    case kOwnProfileEntryNode:
      return texts.OwnProfileHint;
    default:
      return {};
  }
}

}  // namespace yoxa
