#pragma once
// The buddy stores kept in step with the service and with the friend
// requests: the changes of requests 602, 605 and 601 applied to the stores,
// a request sent (the pending record), agreed, accepted, refused, and a buddy
// who removed the user. The requests run on the job thread; these functions
// apply their results on the UI thread, the only one that touches the stores
// and the tree.
#include <string>
#include <string_view>
#include <vector>

#include "service/transport/CommReplies.h"
#include "shell/community/friends/BuddyTree.h"

namespace yoxa {

// The service's list of changes as the stores take them.
TCommonUpdateInfoList ToUpdateInfoList(const TCommonUpdateRecordList& records);

// Request 602: the groups; "BGL.dat" saved.
void SyncBuddyGroups(const TBuddyStores& stores, const TCommonUpdateRecordList& changes);
// Request 605: the buddies; "BL.dat" saved; then DropAcceptedPending.
void SyncBuddies(const TBuddyStores& stores, const TCommonUpdateRecordList& changes);
// Every pending record whose user is a buddy now goes (in memory).
void DropAcceptedPending(const TBuddyStores& stores);
// Request 601: presence into the memory store; details merged into the states
// store (NeedUpdate "1" when the service's "LastUpdateTime" is newer than the
// stored one), "BNL.dat" saved; the stamp stays.
void SyncBuddyStates(const TBuddyStores& stores, const TCommonUpdateRecordList& profiles,
                     const TCommonUpdateRecordList& states);

// The picture addresses of request 605.
using TBuddyPictureUrls = std::vector<TUserUrlInfo>;
std::string BuddyPictureUrl(const TBuddyPictureUrls& urls, std::string_view userId);
// Changes an entry that exists; adds nothing.
void SetBuddyPictureUrl(TBuddyPictureUrls& urls, std::string_view userId, const std::string& url);

// A friend request sent: the pending node under that group (the first group
// when groupIndex is -1) and the pending record ("NGBD.dat" saved).
void AddPendingBuddy(TBuddyTree& tree, const TBuddyStores& stores, const TUserInfo& user, int groupIndex);
// The user agreed to the sender's request (kind "20" female, "21" male).
// Nothing when the sender is a buddy or pending already.
void AddAgreedBuddy(TBuddyTree& tree, const TBuddyStores& stores, const TReceiveChatInfo& notice);
// The answer to the user's own request. Returns the group the service must
// move the new buddy into (request 608), empty when none.
std::string ResolvePendingRequest(TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId, bool accepted);
// The sender removed the user: the node goes and the records in memory.
void DropRemovedBuddy(TBuddyTree& tree, const TBuddyStores& stores, std::string_view userId);

}  // namespace yoxa
