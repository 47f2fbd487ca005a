/*
 * Applies service replies and friend-request outcomes to the buddy stores and the tree. The Sync
 * functions turn change lists into store updates and leave the tree alone. The request functions
 * edit tree nodes and records together, so that a tree rebuilt from the stores shows the same
 * buddies. Accepting and agreeing share one helper that writes a new buddy's records, and group
 * order and placeholders are restored after nodes are added or resolved.
 */
#include "shell/community/friends/BuddySync.h"

#include "service/stores/UserLists.h"

namespace yoxa {

namespace {

// The date the page has always given a buddy it adds by itself, so that the
// first request 601 marks the profile as needing an update.
constexpr const char* kNewBuddyUpdateTime = "2005-06-01";

// Parent "0" is the id under which the tree code looks up a store's root, so these records land
// where it walks.
TCommonInfo RecordOf(std::string id, TCommonItemArray items) {
  return TCommonInfo{"0", std::move(id), std::move(items)};
}

void AddUnder(TCommonInfoNodeManager* store, const TCommonInfo& info) {
  if (store != nullptr) store->AddInfo(nullptr, info);
}

// The root can be found by id too, so an id that matches it is refused; otherwise the delete would
// hit the root instead of one record.
void DeleteRecord(TCommonInfoNodeManager* store, std::string_view id) {
  TCommonInfoNode* record = nullptr;
  if (store != nullptr && store->FindById(id, record) && record != store->GetRoot()) store->DeleteById(id);
}

// The buddy starts in the default group whatever group his node is in; ResolvePendingRequest
// reports the difference. Presence goes to the Online store and is not saved, unlike the other
// two.
void AddNewBuddyRecords(const TBuddyStores& stores, const std::string& id, const std::string& nickName,
                        const std::string& gender, const std::string& status) {
  AddUnder(stores.Buddies, RecordOf(id, {{"GroupId", kDefaultGroupId}}));
  SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
  AddUnder(stores.States, RecordOf(id, {{"NickName", nickName},
                                        {"Gender", gender},
                                        {"NeedUpdate", "1"},
                                        {"LastUpdateTime", kNewBuddyUpdateTime}}));
  SaveBuddyStore(stores, stores.States, kBuddyStatusStoreFile);
  AddUnder(stores.Online, RecordOf(id, {{"Status", status}}));
}

// Placeholders come first because AddGroupPlaceholders looks for one only at the front of a group,
// and sorting would move buddies ahead of it. The sort also recounts the online members.
void Rearrange(TBuddyTree& tree) {
  AddGroupPlaceholders(tree);
  SortBuddyGroups(tree);
}

}  // namespace

TCommonUpdateInfoList ToUpdateInfoList(const TCommonUpdateRecordList& records) {
  TCommonUpdateInfoList list;
  list.reserve(records.size());
  for (const TCommonUpdateRecord& record : records) {
    TCommonUpdateInfo info;
    info.Info.ParentId = record.ParentId;
    info.Info.Id = record.Id;
    for (const auto& [name, value] : record.Items) info.Info.Items.push_back({name, value});
    info.Operation = record.Operation;
    info.Stamp = record.Stamp;
    list.push_back(std::move(info));
  }
  return list;
}

void SyncBuddyGroups(const TBuddyStores& stores, const TCommonUpdateRecordList& changes) {
  if (stores.Groups == nullptr) return;
  stores.Groups->ApplyUpdates(ToUpdateInfoList(changes));
  SaveBuddyStore(stores, stores.Groups, kBuddyGroupStoreFile);
}

void SyncBuddies(const TBuddyStores& stores, const TCommonUpdateRecordList& changes) {
  if (stores.Buddies == nullptr) return;
  stores.Buddies->ApplyUpdates(ToUpdateInfoList(changes));
  SaveBuddyStore(stores, stores.Buddies, kBuddyStoreFile);
  // Must follow ApplyUpdates, so that buddies who arrived with these changes lose their pending
  // records too.
  DropAcceptedPending(stores);
}

void DropAcceptedPending(const TBuddyStores& stores) {
  if (stores.Buddies == nullptr || stores.Pending == nullptr) return;
  std::vector<std::string> accepted;
  TCommonInfoNode* root = stores.Buddies->GetRoot();
  for (TCommonInfoNode* record = root ? root->GetFirstChild() : nullptr; record; record = record->GetNextSibling()) {
    accepted.push_back(record->GetId());
  }
  for (const std::string& id : accepted) DeleteRecord(stores.Pending, id);
}

void SyncBuddyStates(const TBuddyStores& stores, const TCommonUpdateRecordList& profiles,
                     const TCommonUpdateRecordList& states) {
  if (stores.Online != nullptr) {
    for (const TCommonUpdateInfo& state : ToUpdateInfoList(states)) {
      // Presence for a user without a record yet is added, since UpdateInfo returns null when it
      // updated nothing.
      if (stores.Online->UpdateInfo(state.Info) == nullptr) stores.Online->AddInfo(nullptr, state.Info);
    }
  }
  if (stores.States == nullptr) return;
  for (TCommonUpdateInfo& profile : ToUpdateInfoList(profiles)) {
    TCommonInfoNode* stored = nullptr;
    if (stores.States->FindById(profile.Info.Id, stored) && stored != stores.States->GetRoot()) {
      std::string newTime;
      for (const TCommonItem& item : profile.Info.Items) {
        if (item.Name == "LastUpdateTime") newTime = item.Value;
      }
      // Worked out before UpdateInfo, while the record still has its old date. The dates compare
      // as text, so "2005-06-01" < "2005-07-15" gives "1"; an equal, older or absent new date
      // keeps the stored flag, so a pending update is not lost.
      const std::string needUpdate = stored->GetAttr("LastUpdateTime") < newTime ? "1" : stored->GetAttr("NeedUpdate");
      for (TCommonItem& item : profile.Info.Items) {
        if (item.Name == "NeedUpdate") item.Value = needUpdate;
      }
      stores.States->UpdateInfo(profile.Info);
    } else {
      stores.States->AddInfo(nullptr, profile.Info);
    }
  }
  SaveBuddyStore(stores, stores.States, kBuddyStatusStoreFile);
}

std::string BuddyPictureUrl(const TBuddyPictureUrls& urls, std::string_view userId) {
  for (const TUserUrlInfo& entry : urls) {
    if (entry.UserId == userId) return entry.PictureUrl;
  }
  return {};
}

void SetBuddyPictureUrl(TBuddyPictureUrls& urls, std::string_view userId, const std::string& url) {
  for (TUserUrlInfo& entry : urls) {
    // No early exit: if a user is listed twice, both entries change, while BuddyPictureUrl reads
    // the first.
    if (entry.UserId == userId) entry.PictureUrl = url;
  }
}

void AddPendingBuddy(TBuddyTree& tree, const TBuddyStores& stores, const TUserInfo& user, int groupIndex) {
  if (groupIndex < 0) groupIndex = FirstBuddyGroup(tree);
  // Still negative when the tree has no buddy group; then neither a node nor a pending record is
  // made.
  if (groupIndex < 0 || groupIndex >= static_cast<int>(tree.Roots.size())) return;
  TBuddyTreeNode& group = tree.Roots[groupIndex];
  TBuddyTreeNode node;
  node.Data.Id = user.Id;
  node.Data.Name = user.NickName;
  // The node's "1" is male, the reverse of this field: a nonzero Gender becomes "0".
  node.Data.Gender = user.Gender != 0 ? "0" : "1";
  node.Data.Status = PendingStatusText();
  node.Data.Kind = kPendingBuddyNode;
  node.Data.Picture = NewPicture();
  // Copied, not moved, because the name and gender are read again for the pending record.
  group.Children.push_back(node);
  // Pending nodes count as members, as they do on a full build.
  ++group.Data.MemberCount;
  const std::string groupId = group.Data.Id;
  Rearrange(tree);
  AddUnder(stores.Pending,
           RecordOf(user.Id, {{"GroupId", groupId}, {"NickName", node.Data.Name}, {"Gender", node.Data.Gender}}));
  SaveBuddyStore(stores, stores.Pending, kPendingBuddyStoreFile);
}

void AddAgreedBuddy(TBuddyTree& tree, const TBuddyStores& stores, const TReceiveChatInfo& notice) {
  // Looks in the Buddies store as well as the tree, so a buddy hidden while offline is not added
  // twice.
  if (IsBuddyOrPending(tree, stores, notice.FromId)) return;
  int kind = 0;
  try {
    kind = std::stoi(notice.Kind);
  } catch (const std::exception&) {
    kind = 0;
  }
  // "20" gives "0" and "21" gives "1"; a kind that is no number was set to 0 and also gives "0".
  const std::string gender = std::to_string(kind % 20);
  // A left message means the sender is shown offline ("0|0"), otherwise online ("1|0").
  const std::string status = notice.LeaveWord != 0 ? "0|0" : "1|0";
  // Written before the group lookup, so the buddy is kept even when the tree has no group to show
  // him in.
  AddNewBuddyRecords(stores, notice.FromId, notice.FromNick, gender, status);
  const int group = FirstBuddyGroup(tree);
  if (group < 0) return;
  TBuddyTreeNode node;
  node.Data.Id = notice.FromId;
  node.Data.Name = notice.FromNick;
  node.Data.Status = status;
  node.Data.Gender = gender;
  node.Data.Kind = kBuddyNode;
  node.Data.Picture = NewPicture();
  tree.Roots[group].Children.push_back(std::move(node));
  ++tree.Roots[group].Data.MemberCount;
  Rearrange(tree);
}

std::string ResolvePendingRequest(TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId,
                                  bool accepted) {
  std::string moveToGroup;
  const TBuddyNodePlace place = FindBuddyNode(tree, userId, {kPendingBuddyNode});
  if (place.Found() && place.Child >= 0) {
    TCommonInfoNode* record = nullptr;
    const bool isBuddy = stores.Buddies != nullptr && stores.Buddies->FindById(userId, record);
    // A refusal removes the node. So does an acceptance when the Buddies store already has the
    // user, since turning this node into a buddy would add his records again.
    if (!accepted || isBuddy) {
      DeleteRecord(stores.Pending, userId);
      DeleteMemberNode(tree, place);
    } else {
      // The node is changed in place and stays in its group; MemberCount already includes it.
      TCommonNodeData& node = tree.Roots[place.Root].Children[place.Child].Data;
      node.Kind = kBuddyNode;
      node.Status = "1|0";
      node.Picture = NewPicture();
      node.PictureLoaded = 0;
      AddNewBuddyRecords(stores, node.Id, node.Name, node.Gender, node.Status);
      const std::string& groupId = tree.Roots[place.Root].Data.Id;
      // The new record says default group, so a node in another group, say "5", returns "5" for
      // the service to move him; in the default group the result stays empty.
      if (groupId != kDefaultGroupId) moveToGroup = groupId;
    }
  }
  // Outside the branch, so the record goes even when the tree shows no pending node for the user.
  DeleteRecord(stores.Pending, userId);
  SaveBuddyStore(stores, stores.Pending, kPendingBuddyStoreFile);
  Rearrange(tree);
  return moveToGroup;
}

void DropRemovedBuddy(TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId) {
  const TBuddyNodePlace place = FindBuddyNode(tree, userId, {kBuddyNode});
  if (place.Found() && place.Child >= 0) {
    DeleteMemberNode(tree, place);
    // Fills the group again if he was its last member; removing a node leaves the others in order,
    // so no sort is needed.
    AddGroupPlaceholders(tree);
  }
  // Also a buddy hidden while offline is no buddy any more.
  DeleteRecord(stores.Buddies, userId);
  DeleteRecord(stores.States, userId);
  // Profile details are keyed with a prefix, so user "123" is stored as "Buddy:123".
  DeleteRecord(stores.Infos, "Buddy:" + std::string(userId));
}

}  // namespace yoxa
