// The agent's community requests: the user's details and rights, other
// users' profiles, the online list and the user search, chat in both
// directions, news items, recommendations and the friend lists.
#include "service/transport/CommAgent.h"

namespace yoxa {

// ---- Chat and news -------------------------------------------------------------

bool TCustomCommAgent::SendChat(const std::string& messageText) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SendChat,
                   "1",
                   UserId,
                   false,
                   {{"fn", ToUtf8Param(NickName)}, {"string", messageText}},
                   // A refused send must not cost the session: the messages
                   // wait for the next tick instead of a re-login.
                   false};
  return RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::ReceiveChat(const std::string& userId, std::string& lastId, TReceiveChatInfoList& messages) {
  const int32_t generation = LoginCount.load();
  const std::string lastIdSent = lastId;
  TRequest request{CommPath::ReceiveChat, "0", userId, false, {{"id", ToUtf8Param(lastId)}, {"pversion", "1.3"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    // A guest's poll does not keep a connection of the service open between polls.
    if (IsGuest) Tool->Disconnect();
    RaiseCommStatus(status);
    lastId = ReadReceivedChat(Reply, lastIdSent, messages);
  });
}

void TCustomCommAgent::GetScrollMessages(const std::string& userId, std::string& stamp, TScrollMsgInfoList& items) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetScrollMessages, "0", userId, false, {{"ts", stamp}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    stamp = ReadScrollMessages(Reply, stamp, items);
  });
}

// ---- User details ----------------------------------------------------------------

void TCustomCommAgent::GetUserServices(TUserInfo& user) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetUserServices, "1", UserId, true, {{"i", ToUtf8Param(user.Id)}, {"pversion", "1.3"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    // Only the current user's own record carries service rights.
    const bool withServices = user.Id == UserId;
    ReadUserServices(Reply, user, withServices, EditionConfig.ApKind == "Osprey");
    if (withServices) NickName = user.NickName;
  });
}

void TCustomCommAgent::GetUserProfile(const std::string& userId, const std::string& profileUserId,
                                      TProgramCommentList& comments, TProgramInfoList& programs, TUserInfo& user) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetUserProfile, "1", userId, false, {{"uid", profileUserId}, {"pversion", "1.670510171"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    ReadUserProfile(Reply, comments, programs, user);
  });
}

void TCustomCommAgent::GetSelfInfo(TUserInfo& user, std::string& status) {
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetSelfInfo, "1", UserId, false, {{"pversion", "1.660509281"}}};
  RunRequest(generation, request, [&](const std::string& result) {
    status = result;
    if (result == "000") ReadSelfInfo(Reply, user);
  });
}

void TCustomCommAgent::UpdateSelfInfo(const TUserInfo& newDetails, TUserInfo& target, std::string& status) {
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::UpdateSelfInfo,
                   "1",
                   UserId,
                   false,
                   {{"g", newDetails.Gender == 1 ? "0" : "1"},
                    {"b", ToUtf8Param(FormatReplyDate(newDetails.BirthDay))},
                    {"p", ToUtf8Param(newDetails.State)},
                    {"h", ToUtf8Param(newDetails.Stature)},
                    {"w", ToUtf8Param(newDetails.Avoirdupois)},
                    {"bt", ToUtf8Param(newDetails.BloodType)},
                    {"fa", ToUtf8Param(newDetails.FavorActor)},
                    {"mt", ToUtf8Param(newDetails.FavorMusic)},
                    {"i", ToUtf8Param(newDetails.Description)},
                    {"n", ToUtf8Param(newDetails.NickName)},
                    {"e", ToUtf8Param(newDetails.EMail)},
                    {"c", ToUtf8Param(newDetails.City)},
                    {"pversion", "1.660509281"}}};
  RunRequest(generation, request, [&](const std::string& result) { status = result; });
  if (status != "000") return;
  NickName = newDetails.NickName;
  if (&target != &newDetails) target = newDetails;
}

// ---- Online users and search -----------------------------------------------------

void TCustomCommAgent::GetOnlineUsers(const std::string& userId, const std::string& ss, std::string& stamp,
                                      TUserInfoList& users, int32_t r, int32_t st) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetOnlineUsers,
                   "0",
                   userId,
                   false,
                   {{"pversion", "1.1"}, {"ss", ss}, {"st", std::to_string(st)}, {"r", std::to_string(r)}, {"f", "1"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    stamp = ReadOnlineUsers(Reply, stamp, users);
  });
}

void TCustomCommAgent::SearchUsers(const std::string& userId, TUserInfoList& users, int32_t rc, int32_t st,
                                   const std::string& s, const std::string& f) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SearchUsers,
                   "1",
                   userId,
                   true,
                   {{"f", f},
                    {"s", ToUtf8Param(s)},
                    {"st", ToUtf8Param(std::to_string(st))},
                    {"rc", ToUtf8Param(std::to_string(rc))},
                    {"pversion", "1.2"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    ReadFoundUsers(Reply, users);
  });
}

void TCustomCommAgent::SendRecommendation(const std::string& title, const std::string& receivers,
                                          const std::string& senderNickName, const std::string& kind,
                                          const std::string& itemId, const std::string& protocolVersion,
                                          const std::string& sender, std::string& status) {
  status = "-1";
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::SendRecommendation,
                   "1",
                   UserId,
                   false,
                   {{"t", title},
                    {"r", receivers},
                    {"f", sender},
                    {"pversion", protocolVersion},
                    {"id", itemId},
                    {"ty", kind},
                    {"n", senderNickName}}};
  RunRequest(generation, request, [&](const std::string& result) { status = result; });
}

// ---- Friends ---------------------------------------------------------------------

void TCustomCommAgent::GetBuddies(const std::string& userId, const std::string& stamp,
                                  std::vector<TUserUrlInfo>& pictures, TCommonUpdateRecordList& updates) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetBuddies, "1", userId, false, {{"ts", ToUtf8Param(stamp)}, {"pversion", "1.1"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    ReadBuddies(Reply, pictures, updates);
  });
}

void TCustomCommAgent::GetBuddyStatus(const std::string& userId, const std::string& stamp,
                                      TCommonUpdateRecordList& profiles, TCommonUpdateRecordList& states) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetBuddyStatus, "0", userId, false, {{"ts", ToUtf8Param(stamp)}, {"pversion", "1.1"}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    ReadBuddyStatus(Reply, profiles, states);
  });
}

void TCustomCommAgent::GetBuddyGroups(const std::string& userId, const std::string& stamp,
                                      TCommonUpdateRecordList& updates) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::GetBuddyGroups, "1", userId, false, {{"ts", ToUtf8Param(stamp)}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatus(status);
    ReadBuddyGroups(Reply, updates);
  });
}

std::string TCustomCommAgent::AddBuddyGroup(const std::string& userId, const std::string& groupName) {
  std::string groupId;
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::AddBuddyGroup, "1", userId, false, {{"n", ToUtf8Param(groupName)}}};
  RunRequest(generation, request, [&](const std::string& status) {
    RaiseCommStatusUnless010(status);
    if (status != "000") return;
    if (Reply.empty()) throw EFormatError("new buddy group reply: field 0 is missing (0 fields)");
    groupId = Reply[0];
  });
  return groupId;
}

void TCustomCommAgent::RenameBuddyGroup(const std::string& userId, const std::string& groupId,
                                        const std::string& newName) {
  const int32_t generation = LoginCount.load();
  TRequest request{
      CommPath::RenameBuddyGroup, "1", userId, false, {{"id", ToUtf8Param(groupId)}, {"n", ToUtf8Param(newName)}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::DeleteBuddyGroup(const std::string& userId, const std::string& groupId) {
  const int32_t generation = LoginCount.load();
  TRequest request{CommPath::DeleteBuddyGroup, "1", userId, false, {{"id", ToUtf8Param(groupId)}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::DeleteBuddy(const std::string& userId, const std::string& ownNickName,
                                   const std::string& buddyId) {
  const int32_t generation = LoginCount.load();
  TRequest request{
      CommPath::DeleteBuddy, "1", userId, false, {{"fid", ToUtf8Param(buddyId)}, {"n", ToUtf8Param(ownNickName)}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

void TCustomCommAgent::MoveBuddy(const std::string& userId, const std::string& buddyId, const std::string& groupId) {
  const int32_t generation = LoginCount.load();
  TRequest request{
      CommPath::MoveBuddy, "1", userId, false, {{"fid", ToUtf8Param(buddyId)}, {"fgi", ToUtf8Param(groupId)}}};
  RunRequest(generation, request, [](const std::string& status) { RaiseCommStatus(status); });
}

}  // namespace yoxa
