// The reply readers as pure functions of payload fields: whole rows, a short
// last row, more fields than the counts say, and garbage in number fields.
// The same readers run end to end over the stand-in in the request tests.
#include "service/transport/CommReplies.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;

// What a reader left behind for one payload: the records it added, as
// "field|field" texts, and the kind of error it raised, if any.
enum class TError { None, Convert, Format };

// Records and error stand side by side because a reader can add rows before it raises, and the
// tests check both.
struct TReadResult {
  std::vector<std::string> Records;
  TError Error = TError::None;
};

// Error comes last and defaults to None, so a case that reads cleanly can leave it out.
struct TReaderCase {
  const char* Name;
  TStringList Fields;
  std::vector<std::string> Records;
  TError Error = TError::None;
};

// The result is passed by reference, so records stored before the error survive it. Another kind
// of exception is not caught here and fails the test.
TReadResult Run(const std::function<void(TReadResult&)>& read) {
  TReadResult result;
  try {
    read(result);
  } catch (const EConvertError&) {
    result.Error = TError::Convert;
  } catch (const EFormatError&) {
    result.Error = TError::Format;
  }
  return result;
}

void ExpectTable(const std::vector<TReaderCase>& cases,
                 const std::function<void(const TStringList&, TReadResult&)>& read) {
  for (const TReaderCase& c : cases) {
    // Names the case in a failure message. The checks are EXPECTs, so the cases after a failing
    // one still run.
    SCOPED_TRACE(c.Name);
    const TReadResult result = Run([&](TReadResult& out) { read(c.Fields, out); });
    EXPECT_EQ(result.Records, c.Records);
    EXPECT_EQ(result.Error, c.Error);
  }
}

TStringList Repeat(const TStringList& row, int times) {
  TStringList fields;
  for (int i = 0; i < times; ++i) fields.insert(fields.end(), row.begin(), row.end());
  return fields;
}

// Lets a payload be written as its parts: {"1"}, a station row of nine and an owner pair give one
// flat list of 12 fields.
TStringList Join(std::initializer_list<TStringList> parts) {
  TStringList fields;
  for (const auto& part : parts) fields.insert(fields.end(), part.begin(), part.end());
  return fields;
}

// ---- Songs, programs, stations ----------------------------------------------------

TEST(CommRepliesSongs, OnlyWholePlayableRowsBecomeSongsAndBadSecondsStopTheRead) {
  // Seven fields make a song row. The seconds are the sixth, and the seventh is a path that is put
  // behind the base address.
  const TStringList song = {"1001", "Morning", "Singer", "Album", "pic.jpg", "185", "song/1001.mp3"};
  // The upper-case ending checks that the test for playable files ignores case.
  const TStringList other = {"1002", "\xE6\x99\x9A", "S", "A", "", "60", "song/1002.OGG"};  // UTF-8 "晚"
  ExpectTable(
      {
          {"empty payload", {}, {}},
          {"one row", song, {"1001|Morning|185|http://s/song/1001.mp3"}},
          {"two rows, text decoded",
           Join({song, other}),
           {"1001|Morning|185|http://s/song/1001.mp3", "1002|" + G("晚") + "|60|http://s/song/1002.OGG"}},
          {"short last row is dropped",
           Join({song, TStringList(song.begin(), song.begin() + 6)}),
           {"1001|Morning|185|http://s/song/1001.mp3"}},
          {"unplayable path is skipped", {"1003", "x", "s", "a", "", "10", "song/1003.wma"}, {}},
          {"seconds that are no number",
           Join({song, {"1004", "x", "s", "a", "", "3m", "song/1004.mp3"}}),
           {"1001|Morning|185|http://s/song/1001.mp3"},
           TError::Convert},
      },
      [](const TStringList& fields, TReadResult& out) {
        TSongInfoList songs;
        // Its destructor also runs when the reader raises, so the songs read before the error are
        // still recorded. It must be declared after songs: locals are destroyed in reverse order,
        // and the list has to be alive then.
        struct TFlush {
          TSongInfoList& Songs;
          TReadResult& Out;
          ~TFlush() {
            for (const auto& s : Songs) {
              Out.Records.push_back(s->Id + "|" + s->Name + "|" + std::to_string(s->Seconds) + "|" + s->FileUrl);
            }
          }
        } flush{songs, out};
        ReadSongList(fields, "http://s/", songs);
      });
}

// Programs of the three list requests: a short last row still makes a record
// from what it has (the service ends a list early, never mid-record, when it is
// cut), and no field is read past the payload.
std::string ProgramText(const TProgramInfo& p) {
  // Missing fields stay visible as empty places: a row cut after its name reads "2002|B||||2|".
  return p.Id + "|" + p.Name + "|" + p.PictureUrl + "|" + p.SongIdListStr + "|" + p.AvRate + "|" +
         std::to_string(p.Order) + "|" + p.KeyWord;
}

// Records the programs on both ways out. The error is thrown on unchanged so that Run can tell its
// kind.
template <class TRead>
void ReadPrograms(TReadResult& out, TRead read) {
  TProgramInfoList programs;
  try {
    read(programs);
  } catch (...) {
    for (const auto& p : programs) out.Records.push_back(ProgramText(*p));
    throw;
  }
  for (const auto& p : programs) out.Records.push_back(ProgramText(*p));
}

TEST(CommRepliesPrograms, StationProgramsAreNumberedByNineAndSortedByOrder) {
  // Ten fields a row, with the rate last. The picture field holds two names split by '|', and the
  // first becomes PictureUrl.
  const TStringList row = {"2001", "A", "10001", "dj", "d", "big.jpg|small.jpg", "1001,1002", "", "12", "4.5"};
  ExpectTable(
      {
          {"one row", row, {"2001|A|big.jpg|1001,1002|4.5|1|"}},
          {"three rows",
           Repeat(row, 3),
           {"2001|A|big.jpg|1001,1002|4.5|1|", "2001|A|big.jpg|1001,1002|4.5|2|", "2001|A|big.jpg|1001,1002|4.5|3|"}},
          {"short last row", Join({row, {"2002", "B"}}), {"2001|A|big.jpg|1001,1002|4.5|1|", "2002|B||||2|"}},
          {"empty picture field", {"2003", "C", "", "", "", "", "", "", "", ""}, {"2003|C||||1|"}},
      },
      [](const TStringList& fields, TReadResult& out) {
        // This reader numbers the programs itself: three equal rows come out with Order 1, 2 and
        // 3, and a short last row is numbered as well.
        ReadPrograms(out, [&](TProgramInfoList& programs) { ReadStationPrograms(fields, "9", programs); });
      });
}

TEST(CommRepliesPrograms, ProgramListAndSearchReadElevenFieldsARow) {
  // Eleven fields here, so the rate is one place further on than in a station's row. Order stays
  // 0, as this reader does not number the programs.
  const TStringList listed = {"2001", "A", "10001", "dj", "d", "big.jpg|small.jpg", "1001", "", "12", "", "4.5"};
  ExpectTable(
      {
          {"one row", listed, {"2001|A|big.jpg|1001|4.5|0|"}},
          {"row and a bit", Join({listed, {"2002"}}), {"2001|A|big.jpg|1001|4.5|0|", "2002|||||0|"}},
      },
      [](const TStringList& fields, TReadResult& out) {
        ReadPrograms(out, [&](TProgramInfoList& programs) { ReadProgramList(fields, programs); });
      });
  // The key words start at the sixth field. "music", an empty field and "pop" join to "music,pop",
  // without a doubled comma. The short row ends at its first key word and still keeps it.
  const TStringList found = {"2001", "A", "10001", "dj", "12", "music", "", "pop", "", "", "4.5"};
  ExpectTable(
      {
          {"key words joined, empty ones left out", found, {"2001|A|||4.5|0|music,pop"}},
          {"short row", {"2002", "B", "1", "dj", "3", "rock"}, {"2002|B||||0|rock"}},
      },
      [](const TStringList& fields, TReadResult& out) {
        ReadPrograms(out, [&](TProgramInfoList& programs) { ReadFoundPrograms(fields, programs); });
      });
}

TEST(CommRepliesStations, TheCountBoundsTheRowsAndGarbageCountsOrNumbersRaise) {
  // A reply is the number of stations, then rows of nine fields, then pairs of owner id and text.
  // The pair for 10001 gives its text to the station whose third field is 10001. With a count of 0
  // the same row is read as pairs and no station is made.
  const TStringList row = {"301", "Radio", "10001", "owner", "d", "8", "a.jpg|b.jpg", "", "6"};
  ExpectTable(
      {
          {"empty payload", {}, {}},
          {"one station and its owner's text",
           Join({{"1"}, row, {"10001", "text"}}),
           {"301|Radio|8|a.jpg|b.jpg|1|text"}},
          {"count larger than the rows", Join({{"3"}, row}), {"301|Radio|8|a.jpg|b.jpg|1|"}},
          {"count smaller than the rows: the rest are owner pairs", Join({{"0"}, row}), {}},
          {"odd owner field at the end", Join({{"1"}, row, {"10001"}}), {"301|Radio|8|a.jpg|b.jpg|1|"}},
          {"count that is no number", Join({{"one"}, row}), {}, TError::Convert},
          {"negative count", Join({{"-1"}, row}), {}, TError::Convert},
          {"number that is no number",
           Join({{"1"}, {"301", "Radio", "1", "o", "d", "8x"}}),
           {"301|Radio|0|||0|"},
           TError::Convert},
          {"kind that is no number",
           Join({{"1"}, {"301", "Radio", "1", "o", "d", "8", "", "", "?"}}),
           {"301|Radio|8|||0|"},
           TError::Convert},
      },
      [](const TStringList& fields, TReadResult& out) {
        TStationInfoList stations;
        // Records the stations even when the reader raises. A station is in the list before its
        // numbers are parsed, so "8x" leaves a record with Number 0 beside the Convert error.
        struct TFlush {
          TStationInfoList& Stations;
          TReadResult& Out;
          ~TFlush() {
            for (const auto& s : Stations) {
              Out.Records.push_back(s->Id + "|" + s->Name + "|" + std::to_string(s->Number) + "|" + s->PicUrl + "|" +
                                    s->PicUrl2 + "|" + std::to_string(s->KindClass) + "|" + s->OwnerText);
            }
          }
        } flush{stations, out};
        ReadStations(fields, stations);
      });
  // The addresses are joined with '|', and the apostrophe is replaced by the prime, as in other
  // reply text.
  EXPECT_EQ(ReadSongUrls({"a.mp3", "b'.mp3"}), "a.mp3|b" + G("′") + ".mp3");
  EXPECT_EQ(ReadSongUrls({}), "");
}

// ---- Users, chat, news --------------------------------------------------------------

TEST(CommRepliesChat, MessagesFollowTheLastIdAndAMissingIdIsAFormatError) {
  const TStringList message = {"10002", "nick", "hello", "1", "2026-01-01 12:00:00"};
  // A table of its own, because this reader also takes the last id sent and returns the new one.
  struct TChatCase {
    const char* Name;
    TStringList Fields;
    std::string LastIdSent;
    std::string Returned;
    std::vector<std::string> Records;
    TError Error;
  };
  // An empty last id means a first poll, and its messages are marked as left words (the final 1 in
  // a record). An empty first field ends the read quietly, while a payload with no fields raises a
  // Format error.
  const std::vector<TChatCase> cases = {
      {"first poll: left words", Join({{"7"}, message}), "", "7", {"10002|hello|1|1"}, TError::None},
      {"later poll", Join({{"8"}, message, message}), "7", "8", {"10002|hello|1|0", "10002|hello|1|0"}, TError::None},
      {"short last message",
       Join({{"9"}, message, {"10003", "n"}}),
       "8",
       "9",
       {"10002|hello|1|0", "10003|||0"},
       TError::None},
      {"empty last id: nothing read", {"", "10002", "n"}, "8", "", {}, TError::None},
      {"empty payload", {}, "8", "", {}, TError::Format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TReceiveChatInfoList messages;
    // Stays empty if the reader raises, which is what the empty payload's case expects.
    std::string returned;
    TError error = TError::None;
    try {
      returned = ReadReceivedChat(c.Fields, c.LastIdSent, messages);
    } catch (const EFormatError&) {
      error = TError::Format;
    }
    // Built after the catch, so messages added before an error would show as well.
    std::vector<std::string> records;
    for (const auto& m : messages) {
      records.push_back(m->FromId + "|" + m->Text + "|" + m->Kind + "|" + std::to_string(m->LeaveWord));
    }
    EXPECT_EQ(returned, c.Returned);
    EXPECT_EQ(records, c.Records);
    EXPECT_EQ(error, c.Error);
  }
}

TEST(CommRepliesNews, KindsOutsideOneToTenAreKindZeroAndNoFieldsKeepTheStamp) {
  TScrollMsgInfoList items;
  // With no fields the caller's stamp comes back, so the next request can ask from the same point.
  EXPECT_EQ(ReadScrollMessages({}, "old", items), "old");
  EXPECT_TRUE(items.empty());
  // After the stamp come rows of three: kind, text and address. Kind "10" is stored as 9, one less
  // than sent. "11" is out of range and "x" is no number; both give 0 without an error. The last
  // row has no address field.
  EXPECT_EQ(ReadScrollMessages({"s2", "10", "ten", "u10", "11", "eleven", "", "x", "short"}, "old", items), "s2");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->Kind, 9);
  EXPECT_EQ(std::get<std::string>((*items[0]->Data)[0]), "u10");
  EXPECT_EQ(items[1]->Kind, 0);
  EXPECT_EQ(items[2]->Kind, 0);
  EXPECT_EQ(items[2]->Text, "short");
  // No address field was sent, so the item has no data at all, not an empty address.
  EXPECT_FALSE(items[2]->Data);
}

TEST(CommRepliesUsers, ShortOrGarbledDetailsStillGiveTheServicesThatFollow) {
  // Nine fields of details, with the seconds left in fourth place, then services of four fields:
  // id, value, name and state.
  const TStringList details = {"nick", "1", "0", "36000", "200", "p.jpg", "10", "5", "1|0"};
  const TStringList services = {"100", "5", "programs", "0", "101", "10240", "space", "1"};
  struct TServicesCase {
    const char* Name;
    TStringList Fields;
    std::string Expected;  // nick, seconds left, then kind:value:state of each service
    TError Error;
  };
  // Garbage in the details is swallowed: "x" stops them before the seconds, which stay 0, but the
  // services are still read from the tenth field. Garbage in a service raises, with that service
  // already in the list. Id 100 becomes kind 1 and 101 kind 2; state "0" becomes 1, "1" becomes 2,
  // and a missing state is 0.
  const std::vector<TServicesCase> cases = {
      {"whole", Join({details, services}), "nick|36000|1:5:1,2:10240:2,", TError::None},
      {"only the nick", {"nick"}, "nick|0|", TError::None},
      {"garbage number in the details", Join({{"nick", "1", "x", "36000"}, TStringList(5, ""), services}),
       "nick|0|1:5:1,2:10240:2,", TError::None},
      {"short last service", Join({details, {"100", "5"}}), "nick|36000|1:5:0,", TError::None},
      {"service value that is no number", Join({details, {"100", "five"}}), "nick|36000|1:0:0,", TError::Convert},
      {"empty payload", {}, "|0|", TError::Format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TUserInfo user;
    TError error = TError::None;
    try {
      ReadUserServices(c.Fields, user, true, false);
    } catch (const EConvertError&) {
      error = TError::Convert;
    } catch (const EFormatError&) {
      error = TError::Format;
    }
    // The text is built after the catch, so it also shows what was filled in before an error.
    std::string text = user.NickName + "|" + std::to_string(user.ListenSecondsLeft) + "|";
    for (const auto& s : user.Services) {
      text += std::to_string(s->Kind) + ":" + std::to_string(s->Value) + ":" + std::to_string(s->State) + ",";
    }
    EXPECT_EQ(text, c.Expected);
    EXPECT_EQ(error, c.Error);
  }
}

TEST(CommRepliesUsers, ProfileCountsAreBoundedByThePayloadAndMissingFieldsRaise) {
  // Sixteen fields, the birthday tenth and the login name last. The date of zeros must not raise.
  // Not const, because the birthday is changed further down.
  TStringList head = {"10002", "nick", "0", "11", "1101", "", "", "", "", "0000-00-00", "", "", "", "", "", "login"};
  const TStringList program = {"2001", "A", "12", "music", "", "", "", "", "4.5"};
  const TStringList comment = {"2001", "who", "2026-01-02", "title", "http://c/1"};
  struct TProfileCase {
    const char* Name;
    TStringList Fields;
    size_t Programs;
    size_t Comments;
    TError Error;
  };
  // After the head come the program count, rows of nine, the comment count and rows of five. Too
  // large a comment count just ends with the payload. Too large a program count uses up the
  // payload, so the one program is kept but no comment count is left, and the case ends in a
  // Format error.
  const std::vector<TProfileCase> cases = {
      {"one of each", Join({head, {"1"}, program, {"1"}, comment}), 1, 1, TError::None},
      {"none", Join({head, {"0", "0"}}), 0, 0, TError::None},
      {"comment count larger than the rows", Join({head, {"0", "4"}, comment}), 0, 1, TError::None},
      {"program count past the payload", Join({head, {"3"}, program}), 1, 0, TError::Format},
      {"no program count", head, 0, 0, TError::Format},
      {"program count that is no number", Join({head, {"x", "0"}}), 0, 0, TError::Convert},
      {"short head", {"10002", "nick"}, 0, 0, TError::Format},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TProgramCommentList comments;
    TProgramInfoList programs;
    TUserInfo user;
    TError error = TError::None;
    try {
      ReadUserProfile(c.Fields, comments, programs, user);
    } catch (const EConvertError&) {
      error = TError::Convert;
    } catch (const EFormatError&) {
      error = TError::Format;
    }
    EXPECT_EQ(programs.size(), c.Programs);
    EXPECT_EQ(comments.size(), c.Comments);
    EXPECT_EQ(error, c.Error);
  }
  // A birthday that is no date leaves none; a whole profile reads every field.
  head[9] = "1990-13-40";
  TProgramCommentList comments;
  TProgramInfoList programs;
  TUserInfo user;
  // The reader must get past the bad birthday: the login name, the program and the comment checked
  // below all come after it.
  ReadUserProfile(Join({head, {"1"}, program, {"1"}, comment}), comments, programs, user);
  EXPECT_EQ(user.BirthDay, 0);
  // The head sends "0" for the gender, and the record holds one more than that.
  EXPECT_EQ(user.Gender, 1);
  EXPECT_EQ(user.LoginName, "login");
  EXPECT_EQ(programs[0]->KeyWord, "music");
  EXPECT_EQ(comments[0]->ParamSTr, "http://c/1");
}

TEST(CommRepliesUsers, OwnDetailsNeedEveryFieldAndAReadableBirthday) {
  // Twelve fields with the city last, so the copy cut to eleven below lacks just the city.
  const TStringList whole = {"0", "1990-05-01", "11", "175", "65", "A", "pop", "star", "me", "p.jpg", "e@x", "1101"};
  TUserInfo user;
  // An empty payload is accepted and leaves the user unchanged, unlike one that is short of
  // fields.
  ReadSelfInfo({}, user);
  EXPECT_EQ(user.City, "");
  ReadSelfInfo(whole, user);
  EXPECT_EQ(user.Gender, 1);
  EXPECT_DOUBLE_EQ(user.BirthDay, ParseReplyDateTime("1990-05-01"));
  EXPECT_EQ(user.City, "1101");
  EXPECT_THROW(ReadSelfInfo(TStringList(whole.begin(), whole.begin() + 11), user), EFormatError);
  TStringList garbled = whole;
  // Raises here, whereas an impossible date in a profile merely leaves the birthday at 0.
  garbled[1] = "05/01/1990";
  EXPECT_THROW(ReadSelfInfo(garbled, user), EConvertError);
}

TEST(CommRepliesUsers, OnlineAndFoundUsersBoundTheirCountsAndKeepUnreadableBirthdays) {
  TUserInfoList online;
  EXPECT_EQ(ReadOnlineUsers({}, "old", online), "old");
  // A stamp, a count, then rows of id, nick name and gender. The count says five, but the payload
  // holds one whole row and a short one, so two users come out.
  EXPECT_EQ(ReadOnlineUsers({"s9", "5", "10001", "a", "1", "10002", "b"}, "old", online), "s9");
  ASSERT_EQ(online.size(), 2u);
  EXPECT_EQ(online[1]->NickName, "b");
  // Emptied so that the size checked below is that of the next reply.
  online.clear();
  // With a count of one, the fields after the first row are pairs of user id and online status.
  // "1|0" goes to the user with that id, and the lone "10009" at the end has no effect.
  ReadOnlineUsers({"s9", "1", "10001", "a", "0", "10001", "1|0", "10009"}, "old", online);
  ASSERT_EQ(online.size(), 1u);
  EXPECT_EQ(online[0]->Gender, 1);
  EXPECT_EQ(online[0]->OnlineStatus, "1|0");
  EXPECT_THROW(ReadOnlineUsers({"s9", "many"}, "old", online), EConvertError);

  TUserInfoList found;
  // One leading field, then rows of five: nick name, id, place, online status and birthday. An
  // unknown place such as "99" gets a fixed text, an unreadable birthday stays 0 without an error,
  // and the lone "x" still makes a user with an empty id.
  ReadFoundUsers({"10001", "nick", "10001", "11", "1", "1990-05-01", "other", "10002", "99", "0", "garbage", "x"},
                 found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->OnlineStatus, "1");
  EXPECT_EQ(found[1]->OnlineStatus, "0");
  EXPECT_EQ(found[1]->State, G("保密"));
  EXPECT_EQ(found[1]->BirthDay, 0);
  EXPECT_EQ(found[2]->NickName, "x");
  EXPECT_EQ(found[2]->Id, "");
}

// ---- Friends ------------------------------------------------------------------------

std::string UpdatesText(const TCommonUpdateRecordList& updates) {
  // Writes an update as parent/id:operation:stamp, then its items as ,name=value, and closes it
  // with ';'. An update without items therefore ends right after the stamp.
  std::string text;
  for (const auto& u : updates) {
    text += u.ParentId + "/" + u.Id + ":" + std::to_string(u.Operation) + ":" + u.Stamp;
    for (const auto& [name, value] : u.Items) text += "," + name + "=" + value;
    text += ";";
  }
  return text;
}

TEST(CommRepliesFriends, BuddyRepliesBoundTheirCountsAndTellTheOperation) {
  std::vector<TUserUrlInfo> pictures;
  TCommonUpdateRecordList updates;
  // The count covers rows of id, group, stamp and operation; pairs of user id and picture follow.
  // Operation "0" is stored as 1 and "1" as 2. The last pair lacks its picture, which stays empty.
  ReadBuddies({"2", "10002", "g1", "t1", "0", "10003", "g2", "t2", "1", "10002", "p.jpg", "10004"}, pictures, updates);
  EXPECT_EQ(UpdatesText(updates), "0/10002:1:t1,GroupId=g1;0/10003:2:t2,GroupId=g2;");
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].PictureUrl, "p.jpg");
  EXPECT_EQ(pictures[1].UserId, "10004");
  EXPECT_EQ(pictures[1].PictureUrl, "");
  updates.clear();
  pictures.clear();
  // A count of nine with one row stops at the end of the payload and leaves no pictures. The
  // unknown operation "7" is stored as 0.
  ReadBuddies({"9", "10002", "g1", "t1", "7"}, pictures, updates);
  EXPECT_EQ(UpdatesText(updates), "0/10002:0:t1,GroupId=g1;");
  EXPECT_TRUE(pictures.empty());
  // The count is required here, while the status reader below takes an empty payload as nothing
  // new.
  EXPECT_THROW(ReadBuddies({}, pictures, updates), EFormatError);
  EXPECT_THROW(ReadBuddies({"-2"}, pictures, updates), EConvertError);

  TCommonUpdateRecordList profiles, states;
  ReadBuddyStatus({}, profiles, states);
  EXPECT_TRUE(profiles.empty() && states.empty());
  // One status pair, as counted, then profile rows of id, nick name, gender and stamp up to the
  // end of the payload.
  ReadBuddyStatus({"1", "10002", "1", "10002", "nick", "0", "t5", "10003"}, profiles, states);
  EXPECT_EQ(UpdatesText(states), "0/10002:1:,Status=1;");
  // The stamp is stored twice, on the update and as LastUpdateTime, and the reader adds
  // NeedUpdate=1. The row cut after its id gives an update without items, so no field is
  // overwritten with empty text.
  EXPECT_EQ(UpdatesText(profiles), "0/10002:1:t5,NickName=nick,Gender=0,LastUpdateTime=t5,NeedUpdate=1;0/10003:1:;");
  EXPECT_THROW(ReadBuddyStatus({"two"}, profiles, states), EConvertError);

  updates.clear();
  // Group replies have no count: the first "1" is already a group's id. Rows are id, name, stamp
  // and operation, so "1" in fourth place gives operation 2, and the short second row gets
  // operation 0 and an empty stamp.
  ReadBuddyGroups({"1", "friends", "t1", "1", "2", "x"}, updates);
  EXPECT_EQ(UpdatesText(updates), "0/1:2:t1,GroupName=friends;0/2:0:,GroupName=x;");
}

}  // namespace
}  // namespace yoxa
