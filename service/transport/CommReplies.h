#pragma once
// Reading the payload fields of the service's replies into the shared
// records: pure functions of fields to records, no socket and no lock. The
// request agent runs them on the payload its transport returned; tests feed
// them fields directly.
//
// A number field that is not a decimal number raises EConvertError, a missing
// field EFormatError (both name the request and the field); records already
// filled stay in the caller's list.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/PublicUnit.h"
#include "service/transport/CommTool.h"

namespace yoxa {

// A reply text field as the pages hold it: UTF-8 decoded into GBK, then every
// backslash, apostrophe and double quote replaced by "＼", "′" and "〞",
// working on whole characters (a byte inside a double-byte character is
// never touched).
std::string CleanReplyText(std::string_view text);
// The same for a field the caller no longer needs: where cleaning leaves it
// as it is (plain ASCII without quotes, as lists of ids and addresses are)
// the field itself is taken instead of copied; otherwise it stays as it was.
std::string TakeCleanReplyText(std::string& field);

// A date or a date and time of a reply, read in the service's own formats
// "yyyy-mm-dd", "yyyy-mm-dd hh:nn" and "yyyy-mm-dd hh:nn:ss" (never the
// machine's locale), as days since 1899-12-30. EConvertError otherwise.
double ParseReplyDateTime(std::string_view text);
// "yyyy-mm-dd" of a date-time value.
std::string FormatReplyDate(double dateTime);

// A node-store update as the friend requests deliver it (the node stores take
// these over): the entry's parent, id and named items, the operation
// (2 delete, any other value add or update) and the entry's stamp.
struct TCommonUpdateRecord {
  std::string ParentId;
  std::string Id;
  std::vector<std::pair<std::string, std::string>> Items;
  int32_t Operation = 0;
  std::string Stamp;
};
using TCommonUpdateRecordList = std::vector<TCommonUpdateRecord>;

using TReceiveChatInfoList = TOwnedList<TReceiveChatInfo>;
using TScrollMsgInfoList = TOwnedList<TScrollMsgInfo>;
using TProgramCommentList = TOwnedList<TProgramComment>;

// ---- Songs, programs, stations -------------------------------------------------

// Requests 101 and 161: 7 fields a song; only songs with a playable path are
// added (the path gets songServerBase in front).
void ReadSongList(const TStringList& fields, const std::string& songServerBase, TSongInfoList& songs);
// Request 103: 10 fields a program, numbered as the music pages store them,
// then the whole list sorted by Order (stable).
void ReadStationPrograms(const TStringList& fields, const std::string& stationId, TProgramInfoList& programs);
// Request 160: 11 fields a program.
void ReadProgramList(const TStringList& fields, TProgramInfoList& programs);
// Request 163: 11 fields a found program.
void ReadFoundPrograms(const TStringList& fields, TProgramInfoList& programs);
// Requests 102 and 105: a count, 9 fields a station, then (owner, text) pairs.
void ReadStations(const TStringList& fields, TStationInfoList& stations);
// Request 109: the fields joined with "|".
std::string ReadSongUrls(const TStringList& fields);

// ---- Users, chat, news ----------------------------------------------------------

// Request 202: returns the new last id; lastIdSent tells the first poll of a login.
std::string ReadReceivedChat(const TStringList& fields, const std::string& lastIdSent, TReceiveChatInfoList& messages);
// Request 703: returns the new stamp (the old one when there are no fields).
std::string ReadScrollMessages(const TStringList& fields, const std::string& oldStamp, TScrollMsgInfoList& items);
// Request 504. isOspreyEdition: the edition's fixed service values.
void ReadUserServices(const TStringList& fields, TUserInfo& user, bool withServices, bool isOspreyEdition);
// Request 513.
void ReadUserProfile(const TStringList& fields, TProgramCommentList& comments, TProgramInfoList& programs,
                     TUserInfo& user);
// Request 125.
void ReadSelfInfo(const TStringList& fields, TUserInfo& user);
// Request 505: returns the stamp (the old one when there are no fields).
std::string ReadOnlineUsers(const TStringList& fields, const std::string& oldStamp, TUserInfoList& users);
// Request 609.
void ReadFoundUsers(const TStringList& fields, TUserInfoList& users);

// ---- Friends ------------------------------------------------------------------------

// Request 605: a count, 4 fields an entry, then (user id, picture address) pairs.
void ReadBuddies(const TStringList& fields, std::vector<TUserUrlInfo>& pictures, TCommonUpdateRecordList& updates);
// Request 601: a count, (id, status) pairs, then 4 fields a profile.
void ReadBuddyStatus(const TStringList& fields, TCommonUpdateRecordList& profiles, TCommonUpdateRecordList& states);
// Request 602: 4 fields a group.
void ReadBuddyGroups(const TStringList& fields, TCommonUpdateRecordList& updates);

}  // namespace yoxa
