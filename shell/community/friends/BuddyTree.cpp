#include "shell/community/friends/BuddyTree.h"

#include <algorithm>
#include <optional>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"
#include "service/stores/UserLists.h"
#include "shell/pages/PageSessionAccess.h"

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

// What orders a child within its group, computed once per child: buddies
// first; a child that is no buddy never passes one of another kind, so those
// children keep their order run by run (Run counts the changes of kind among
// them); equal kinds go online first (requests do not), then by the GBK name
// with ASCII letters lowered.
struct TSortKey {
  int Rank = 0;  // 0 buddy, 1 anything else
  int Run = 0;
  bool Offline = false;
  std::string Name;
  size_t Index = 0;
};

bool operator<(const TSortKey& a, const TSortKey& b) {
  if (a.Rank != b.Rank) return a.Rank < b.Rank;
  if (a.Run != b.Run) return a.Run < b.Run;
  if (a.Offline != b.Offline) return !a.Offline;
  return a.Name < b.Name;
}

// a < b for keys whose Name is not filled in yet, from the children's names.
bool InFrontOf(const TSortKey& a, std::string_view nameA, const TSortKey& b, std::string_view nameB) {
  if (a.Rank != b.Rank) return a.Rank < b.Rank;
  if (a.Run != b.Run) return a.Run < b.Run;
  if (a.Offline != b.Offline) return !a.Offline;
  return GbkLowerCaseLess(nameA, nameB);
}

// The store's record with that id (the store keeps an id index).
TCommonInfoNode* Lookup(const TCommonInfoNodeManager* store, std::string_view id) {
  TCommonInfoNode* record = nullptr;
  return store != nullptr && store->FindById(id, record) ? record : nullptr;
}

// The tree's buddies and customer-service members by id for one refresh, the
// first in tree order for an id, with what the refresh needs of each node
// copied in: an open-addressing table over compact entries and one block of
// ids, so that finding a buddy whose records did not change reads only the
// table, not the tree's nodes. A node appended to a group (which may move
// that group's nodes) leaves the places valid.
class TMemberPlaces {
 public:
  struct TListed {
    TBuddyNodePlace Place;
    uint32_t IdStart = 0;
    uint32_t IdSize = 0;
    std::optional<TBuddyReadMark> ReadFrom;  // the node's, when the table was made
    bool Offline = false;                    // the node's status, then
    bool Removed = false;                    // set by the caller: the id is no longer listed
  };

  explicit TMemberPlaces(const TBuddyTree& tree) {
    size_t count = 0;
    for (const TBuddyTreeNode& root : tree.Roots) count += root.Children.size();
    Resize(count);
    Entries_.reserve(count);
    for (size_t r = 0; r < tree.Roots.size(); ++r) {
      const auto& children = tree.Roots[r].Children;
      for (size_t c = 0; c < children.size(); ++c) {
        const TBuddyTreeNode& node = children[c];
        if (node.Data.Kind != kBuddyNode && node.Data.Kind != kServiceMemberNode) continue;
        if (SlotOf(node.Data.Id) != 0) continue;
        TListed& listed = Insert(node.Data.Id, {static_cast<int>(r), static_cast<int>(c)});
        listed.ReadFrom = node.ReadFrom;
        listed.Offline = IsOfflineStatus(node.Data.Status);
      }
    }
  }

  // The listed place of that id; nullptr when there is none.
  TListed* Find(std::string_view id) {
    const uint32_t entry = SlotOf(id);
    return entry == 0 || Entries_[entry - 1].Removed ? nullptr : &Entries_[entry - 1];
  }
  // Lists an id that Find does not know.
  void Add(std::string_view id, TBuddyNodePlace place) {
    if (const uint32_t entry = SlotOf(id); entry != 0) {
      TListed& listed = Entries_[entry - 1];
      listed.Place = place;
      listed.Removed = false;
      return;
    }
    Insert(id, place);
  }

 private:
  std::string_view IdOf(const TListed& listed) const {
    return std::string_view(Ids_).substr(listed.IdStart, listed.IdSize);
  }
  // The slot holding the id, or the empty slot where it would go (a removed
  // id keeps its slot, so every probe sequence stays whole).
  size_t SlotAt(std::string_view id) const {
    const size_t mask = Slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(id) & mask;; at = (at + 1) & mask) {
      const uint32_t slot = Slots_[at];
      if (slot == 0 || IdOf(Entries_[slot - 1]) == id) return at;
    }
  }
  // 0, or 1 + the index of the id's entry.
  uint32_t SlotOf(std::string_view id) const { return Slots_[SlotAt(id)]; }
  TListed& Insert(std::string_view id, TBuddyNodePlace place) {
    if (2 * (Entries_.size() + 1) > Slots_.size()) Resize(Entries_.size() + 1);
    TListed listed;
    listed.Place = place;
    listed.IdStart = static_cast<uint32_t>(Ids_.size());
    listed.IdSize = static_cast<uint32_t>(id.size());
    Ids_.append(id);
    const size_t at = SlotAt(id);
    Entries_.push_back(listed);
    Slots_[at] = static_cast<uint32_t>(Entries_.size());
    return Entries_.back();
  }
  // A table at most half full for count ids, with the entries listed again.
  void Resize(size_t count) {
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    if (capacity <= Slots_.size()) return;
    Slots_.assign(capacity, 0);
    for (size_t i = 0; i < Entries_.size(); ++i) Slots_[SlotAt(IdOf(Entries_[i]))] = static_cast<uint32_t>(i + 1);
  }

  std::vector<uint32_t> Slots_;  // 0 empty, else 1 + the entry's index
  std::vector<TListed> Entries_;
  std::string Ids_;
};

// The first group with that id, in tree order; -1 for none.
int GroupWithId(const TBuddyTree& tree, std::string_view groupId) {
  for (size_t r = 0; r < tree.Roots.size(); ++r) {
    const TCommonNodeData& data = tree.Roots[r].Data;
    if (IsGroupKind(data.Kind) && data.Id == groupId) return static_cast<int>(r);
  }
  return -1;
}

void AssignIfChanged(std::string& target, std::string_view value) {
  if (target != value) target.assign(value);
}

}  // namespace

const std::string& PendingStatusText() { return Texts().Pending; }

TBuddyStores SessionBuddyStores(const TPageSession& session) {
  return {SessionBuddies(session),     SessionBuddyStates(session), SessionOnlineStates(session),
          SessionBuddyGroups(session), SessionBuddyInfos(session),  SessionPendingBuddies(session),
          SessionDataPath(session)};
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
  // A station whose name already ends in the word is not called so twice.
  if (first.size() >= texts.Station.size() && first.substr(first.size() - texts.Station.size()) == texts.Station) {
    return std::string(first);
  }
  return std::string(first) + texts.Station;
}

// The status text is "离线" exactly when the part before the first "|" is "0".
bool IsOfflineStatus(std::string_view status) {
  const size_t bar = status.find('|');
  return bar == 1 && status[0] == '0';
}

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
  // The stores' id indexes and one table of the tree's places keep this
  // linear in the number of buddies. A buddy's items are read again only when
  // his presence or status record changed since the last refresh (the
  // records' revisions say so), and then where the stores hold them; a
  // node's texts are written only when they changed.
  TMemberPlaces members(tree);
  // Hidden offline buddies leave after the pass, so that the places stay valid.
  std::vector<TBuddyNodePlace> hidden;
  std::string idBuffer, statusBuffer, nameBuffer, genderBuffer, groupBuffer;
  ForEachRootRecord(stores.Buddies, [&](TCommonInfoNode& record) {
    // Buddy ids are digits, which the index holds as the tree does.
    const std::string* indexed = record.IndexedId();
    const std::string_view id =
        indexed != nullptr && IsAscii(*indexed) ? std::string_view(*indexed) : record.ReadAttr("Id", idBuffer);
    const TCommonInfoNode* presence = Lookup(stores.Online, id);
    const TCommonInfoNode* state = Lookup(stores.States, id);
    const TBuddyReadMark mark{presence != nullptr ? presence->Revision() : 0, state != nullptr ? state->Revision() : 0};
    const auto status = [&]() -> std::string_view {
      return presence != nullptr ? presence->ReadAttr("Status", statusBuffer) : "0|0";
    };
    const auto name = [&]() -> std::string_view {
      return state != nullptr ? state->ReadAttr("NickName", nameBuffer) : std::string_view();
    };
    const auto gender = [&]() -> std::string_view {
      return state != nullptr ? state->ReadAttr("Gender", genderBuffer) : "1";
    };
    if (TMemberPlaces::TListed* found = members.Find(id)) {
      if (found->ReadFrom != mark) {
        TBuddyTreeNode& node = tree.Roots[found->Place.Root].Children[found->Place.Child];
        AssignIfChanged(node.Data.Name, name());
        AssignIfChanged(node.Data.Status, status());
        AssignIfChanged(node.Data.Gender, gender());
        node.ReadFrom = found->ReadFrom = mark;
        found->Offline = IsOfflineStatus(node.Data.Status);
      }
      if (!showOffline && found->Offline) {
        hidden.push_back(found->Place);  // the group's total stays
        found->Removed = true;
      }
      return;
    }
    const std::string_view statusText = status();
    if (IsOfflineStatus(statusText) && !showOffline) return;
    // His group is his buddy record's, as on a full build: a buddy without a
    // status record yet is placed there too, only without a name.
    const std::string_view groupId = record.ReadAttr("GroupId", groupBuffer);
    const int group = GroupWithId(tree, groupId);
    if (group < 0) return;
    TBuddyTreeNode node =
        MakeNode(std::string(id), std::string(name()), groupId == kServiceGroupId ? kServiceMemberNode : kBuddyNode);
    node.Data.Gender = gender();
    node.Data.Status = statusText;
    node.ReadFrom = mark;
    auto& children = tree.Roots[group].Children;
    children.push_back(std::move(node));
    members.Add(id, TBuddyNodePlace{group, static_cast<int>(children.size() - 1)});
  });
  // From the last place to the first, so that each erase leaves the others.
  std::sort(hidden.begin(), hidden.end(), [](const TBuddyNodePlace& a, const TBuddyNodePlace& b) {
    return a.Root != b.Root ? a.Root > b.Root : a.Child > b.Child;
  });
  for (const TBuddyNodePlace& place : hidden) {
    auto& siblings = tree.Roots[place.Root].Children;
    siblings.erase(siblings.begin() + place.Child);
  }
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

// The page has always ordered a group by backward passes that move a child in
// front of its previous sibling when it belongs there (stopping after a pass
// without a move). Because children that are no buddies never pass one of
// another kind, those passes end in the order of one stable sort by TSortKey,
// which is what this does, with each child's key computed once.
void SortGroupChildren(std::vector<TBuddyTreeNode>& children) {
  const size_t count = children.size();
  if (count < 2) return;
  std::vector<TSortKey> keys(count);
  int run = 0;
  int lastKind = -1;
  bool sorted = true;
  for (size_t i = 0; i < count; ++i) {
    const TCommonNodeData& data = children[i].Data;
    TSortKey& key = keys[i];
    key.Index = i;
    key.Rank = data.Kind == kBuddyNode ? 0 : 1;
    if (key.Rank == 1) {
      if (lastKind >= 0 && data.Kind != lastKind) ++run;
      lastKind = data.Kind;
      key.Run = run;
    }
    key.Offline = data.Kind != kPendingBuddyNode && IsOfflineStatus(data.Status);
    // A group that is in order already (every refresh after the first) is
    // told so without lowering a single name.
    if (i > 0 && sorted && InFrontOf(key, data.Name, keys[i - 1], children[i - 1].Data.Name)) sorted = false;
  }
  if (sorted) return;
  for (size_t i = 0; i < count; ++i) keys[i].Name = GbkLowerCase(children[i].Data.Name);
  std::stable_sort(keys.begin(), keys.end());
  std::vector<TBuddyTreeNode> ordered;
  ordered.reserve(count);
  for (const TSortKey& key : keys) ordered.push_back(std::move(children[key.Index]));
  children = std::move(ordered);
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

int BuddyDropGroup(const TBuddyTree& tree, TBuddyNodePlace dragged, TBuddyNodePlace target) {
  auto& roots = tree.Roots;
  auto valid = [&](TBuddyNodePlace place) {
    return place.Root >= 0 && place.Root < static_cast<int>(roots.size()) &&
           place.Child < static_cast<int>(roots[place.Root].Children.size());
  };
  if (!valid(dragged) || !valid(target) || dragged.Child < 0) return -1;
  if (roots[dragged.Root].Children[dragged.Child].Data.Kind != kBuddyNode) return -1;
  const TBuddyTreeNode& targetRoot = roots[target.Root];
  if (targetRoot.Data.Kind != kBuddyGroupNode) return -1;
  if (target.Child >= 0) {
    const uint8_t kind = targetRoot.Children[target.Child].Data.Kind;
    if (kind != kBuddyNode && kind != kPendingBuddyNode && kind != kPlaceholderNode) return -1;
  }
  return target.Root == dragged.Root ? -1 : target.Root;
}

void MoveBuddyNode(TBuddyTree& tree, TBuddyNodePlace buddy, int group) {
  if (NodeAt(tree, buddy) == nullptr || buddy.Child < 0 || group < 0 || group >= static_cast<int>(tree.Roots.size()) ||
      group == buddy.Root) {
    return;
  }
  TBuddyTreeNode& from = tree.Roots[buddy.Root];
  TBuddyTreeNode node = std::move(from.Children[buddy.Child]);
  from.Children.erase(from.Children.begin() + buddy.Child);
  --from.Data.MemberCount;
  TBuddyTreeNode& to = tree.Roots[group];
  to.Children.push_back(std::move(node));
  ++to.Data.MemberCount;
  AddGroupPlaceholders(tree);
  SortBuddyGroups(tree);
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
