#pragma once
// The profile panel of the friends page: a user's profile, programs and
// program comments as request 513 brings them, kept in the info store
// ("BDIF.dat") and shown from there; the rows of the program and comment
// grids; the addresses their cells open; the online users' menu. GBK texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "service/transport/CommReplies.h"
#include "shell/community/friends/BuddyTree.h"

namespace yoxa {

inline constexpr const char* kBlankProgramRowId = "blank";
inline constexpr int kProgramGridRows = 4;
inline constexpr int kBuddyGridRowHeight = 21;

// The records of one user's profile in the info store, replacing the old ones
// (the store is saved as "BDIF.dat"). Comments are keyed by program id and
// their position with ":" between, so that "12" + "3" and "1" + "23" stay two.
void StoreBuddyProfile(const TBuddyStores& stores, const std::string& userId, const TUserInfo& user,
                       const TProgramInfoList& programs, const TProgramCommentList& comments);

// One row of the program grid; Id kBlankProgramRowId is a filler row.
struct TBuddyProgramRow {
  std::string Id;
  std::string Name;
  std::string DJId;
  std::string DJName;
  std::string ListenCount;
  std::string KeyWord;
};

// What the panel shows of a node (kind 2 buddy, kind 8 the own profile).
struct TBuddyDetailView {
  std::string IdText;
  std::string NickName, NickNameHint;
  std::string Gender;
  std::string City;
  std::string EMail, EMailHint;
  std::string Birthday;
  std::string Stature;
  std::string Avoirdupois;
  std::string BloodType;
  std::string FavorMusic, FavorMusicHint;
  std::string FavorActor, FavorActorHint;
  std::string Intro;
  std::vector<TBuddyProgramRow> Programs;  // padded to kProgramGridRows
  std::vector<TProgramComment> Comments;   // real rows only
};

TBuddyDetailView BuddyDetailView(const TBuddyStores& stores, const TCommonNodeData& node, const TUserInfo& ownUser);
// The view of a cleared panel: empty labels and four filler program rows.
TBuddyDetailView EmptyBuddyDetailView();
// Filler program rows until there are kProgramGridRows.
void PadProgramRows(std::vector<TBuddyProgramRow>& rows);
// Filler comment rows (empty program id) at the end replaced so that the grid
// shows exactly its visible rows; real rows beyond them stay.
void PadCommentRows(std::vector<TProgramComment>& rows, int gridHeight, int rowHeight = kBuddyGridRowHeight);
bool IsFillerCommentRow(const TProgramComment& row);

// The comment page of a program on the update host; text values UTF-8 and
// percent-encoded, ids as they are.
std::string BuildCommentUrl(const std::string& updateHostUrl, const TBuddyProgramRow& row,
                            const std::string& ownNickName, const std::string& ownUserId);
// Addresses that replies carry open in the browser only when they are web pages.
bool IsWebPageAddress(std::string_view address);

// The online list's listening item for a user's status.
struct TListeningMenuItem {
  bool Visible = false;
  bool Enabled = false;
  std::string Caption;  // empty: the item keeps its caption
};
TListeningMenuItem OnlineUserListeningItem(const std::string& status, const std::string& nickName);
// A row of the online list: nickname (16 bytes) and the status text.
std::string OnlineUserNodeText(const TUserInfo& user);

}  // namespace yoxa
