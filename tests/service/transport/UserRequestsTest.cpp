// The user, friend, chat and message requests: what each sends and the
// records each fills from the stand-in's answers.
#include <httplib.h>

#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

using test::TFailureWindow;
using test::TParamList;
using test::TStandinTest;

const std::string kGbkName = "\xD0\xA1\xC3\xF7";  // GBK "小明"
// The same two characters as kGbkName, in the bytes the requests are expected to carry.
const std::string kUtf8Name = "\xE5\xB0\x8F\xE6\x98\x8E";

using UserRequestsTest = test::TSessionRequestTest;

using test::TSentCase;

TEST_F(UserRequestsTest, EachRequestSendsItsParametersInOrderWithTheRightEncoding) {
  TReceiveChatInfoList messages;
  TScrollMsgInfoList news;
  TUserInfoList users;
  TProgramCommentList comments;
  TProgramInfoList programs;
  TCommonUpdateRecordList updates, more;
  std::vector<TUserUrlInfo> pictures;
  // ReceiveChat takes its last id by reference: "7" goes out as "id", and the variable then takes
  // the id of the answer.
  std::string text = "7", status;
  TUserInfo user;
  user.Id = "10002";
  TUserInfo details;
  // The wire has gender the other way round from the record: 1 here is sent as "g" = "0", and a
  // "0" in a reply is read as 1.
  details.Gender = 1;
  details.BirthDay = 32994;  // 1990-05-01
  details.State = "11";
  details.NickName = kGbkName;
  // Each row gives the call, then the path, flag, user id and parameters expected of it.
  // Parameters are compared as a list, so a changed order fails too. Chat text goes out in its raw
  // bytes, GBK and markup included, while the "fn" beside it is UTF-8. In the 202 row the user id
  // is the call's first argument, "10002", not the 10001 seen in the other rows.
  const std::vector<TSentCase> cases = {
      {"201",
       [&](TCustomCommAgent& g) { g.SendChat("<b>raw \xB2\xE2</b>"); },
       "/q7v/201_pv2.0.q",
       "1",
       "10001",
       {{"fn", "\xE6\xB5\x8B\xE8\xAF\x95"}, {"string", "<b>raw \xB2\xE2</b>"}}},
      {"202",
       [&](TCustomCommAgent& g) { g.ReceiveChat("10002", text, messages); },
       "/q7v/202.q",
       "0",
       "10002",
       {{"id", "7"}, {"pversion", "1.3"}}},
      {"703",
       [&](TCustomCommAgent& g) {
         // The stamp is an in-out argument, sent as "ts" and then replaced from the answer, so it
         // needs a variable rather than a literal.
         std::string stamp = "s1";
         g.GetScrollMessages("10001", stamp, news);
       },
       "/q7v/703.q",
       "0",
       "10001",
       {{"ts", "s1"}}},
      {"504",
       [&](TCustomCommAgent& g) { g.GetUserServices(user); },
       "/q7v/504_pv1.4.q",
       "1",
       "10001",
       {{"i", "10002"}, {"pversion", "1.3"}}},
      {"513",
       [&](TCustomCommAgent& g) { g.GetUserProfile("10001", "10002", comments, programs, user); },
       "/q7v/513_pv1.7.q",
       "1",
       "10001",
       {{"uid", "10002"}, {"pversion", "1.670510171"}}},
      {"125",
       [&](TCustomCommAgent& g) { g.GetSelfInfo(user, status); },
       "/q7v/125.q",
       "1",
       "10001",
       {{"pversion", "1.660509281"}}},
      {"126",
       [&](TCustomCommAgent& g) { g.UpdateSelfInfo(details, user, status); },
       "/q7v/126.q",
       "1",
       "10001",
       {{"g", "0"},
        {"b", "1990-05-01"},
        {"p", "11"},
        {"h", ""},
        {"w", ""},
        {"bt", ""},
        {"fa", ""},
        {"mt", ""},
        {"i", ""},
        {"n", kUtf8Name},
        {"e", ""},
        {"c", ""},
        {"pversion", "1.660509281"}}},
      {"505",
       [&](TCustomCommAgent& g) {
         std::string stamp;
         g.GetOnlineUsers("10001", "", stamp, users, 200, 0);
       },
       "/q7v/505_pv1.1.q",
       "0",
       "10001",
       {{"pversion", "1.1"}, {"ss", ""}, {"st", "0"}, {"r", "200"}, {"f", "1"}}},
      {"609",
       [&](TCustomCommAgent& g) { g.SearchUsers("10001", users, 20, 40, kGbkName, "2"); },
       "/q7v/609.q",
       "1",
       "10001",
       {{"f", "2"}, {"s", kUtf8Name}, {"st", "40"}, {"rc", "20"}, {"pversion", "1.2"}}},
      {"514",
       [&](TCustomCommAgent& g) {
         // This name is passed in UTF-8 already and goes out unchanged, unlike those of 609, 603,
         // 606 and 604, which are passed in GBK. The parameters do not follow the argument order:
         // "1" becomes "ty", "2001" becomes "id", and the sixth argument is the pversion.
         g.SendRecommendation("T", "r@x.invalid", kUtf8Name, "1", "2001", "1.660509281", "Me <me@x.invalid>", status);
       },
       "/q7v/514.q",
       "1",
       "10001",
       {{"t", "T"},
        {"r", "r@x.invalid"},
        {"f", "Me <me@x.invalid>"},
        {"pversion", "1.660509281"},
        {"id", "2001"},
        {"ty", "1"},
        {"n", kUtf8Name}}},
      {"605",
       [&](TCustomCommAgent& g) { g.GetBuddies("10001", "ts1", pictures, updates); },
       "/q7v/605.q",
       "1",
       "10001",
       {{"ts", "ts1"}, {"pversion", "1.1"}}},
      {"601",
       [&](TCustomCommAgent& g) { g.GetBuddyStatus("10001", "ts2", updates, more); },
       "/q7v/601.q",
       "0",
       "10001",
       {{"ts", "ts2"}, {"pversion", "1.1"}}},
      {"602",
       [&](TCustomCommAgent& g) { g.GetBuddyGroups("10001", "ts3", updates); },
       "/q7v/602.q",
       "1",
       "10001",
       {{"ts", "ts3"}}},
      {"603",
       [&](TCustomCommAgent& g) { g.AddBuddyGroup("10001", kGbkName); },
       "/q7v/603.q",
       "1",
       "10001",
       {{"n", kUtf8Name}}},
      {"606",
       [&](TCustomCommAgent& g) { g.RenameBuddyGroup("10001", "5", kGbkName); },
       "/q7v/606.q",
       "1",
       "10001",
       {{"id", "5"}, {"n", kUtf8Name}}},
      {"607",
       [&](TCustomCommAgent& g) { g.DeleteBuddyGroup("10001", "5"); },
       "/q7v/607.q",
       "1",
       "10001",
       {{"id", "5"}}},
      {"604",
       [&](TCustomCommAgent& g) { g.DeleteBuddy("10001", kGbkName, "10002"); },
       "/q7v/604.q",
       "1",
       "10001",
       {{"fid", "10002"}, {"n", kUtf8Name}}},
      {"608",
       [&](TCustomCommAgent& g) { g.MoveBuddy("10001", "10002", "6"); },
       "/q7v/608.q",
       "1",
       "10001",
       {{"fid", "10002"}, {"fgi", "6"}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Name);
    // Emptied for each row, so that LastSent cannot find a request of an earlier one.
    Host().ClearRequests();
    each.Call(*Agent);
    const standin::TDecodedRequest sent = LastSent(each.Path);
    EXPECT_EQ(sent.Flag, each.Flag);
    EXPECT_EQ(sent.UserId, each.UserId);
    EXPECT_EQ(sent.Params, each.Params);
    EXPECT_TRUE(sent.Error.empty()) << sent.Error;
  }
}

// A poll with an empty last id is a first poll, and its messages get LeaveWord 1; a poll that
// sends an id gives 0. A reply is the new last id followed by five fields for each message, and
// new messages are added behind those already in the list.
TEST_F(UserRequestsTest, ChatPollMarksTheFirstPollsMessagesAsLeftWordsAndGuestsDisconnect) {
  std::string lastId;
  TReceiveChatInfoList messages;
  Agent->ReceiveChat("10001", lastId, messages);
  EXPECT_EQ(lastId, "1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->FromId, "10002");
  EXPECT_EQ(messages[0]->Text, Utf8ToGbk("欢迎使用！"));
  EXPECT_EQ(messages[0]->LeaveWord, 1);
  Script("/q7v/202.q", {"2", "10002", "n", "hi", "1", "t"});
  Agent->ReceiveChat("10001", lastId, messages);
  EXPECT_EQ(lastId, "2");
  EXPECT_EQ(messages[1]->LeaveWord, 0);
  // An empty last id: nothing else is read; the next poll sends it empty again.
  Script("/q7v/202.q", {"", "10002", "n", "hi", "1", "t"});
  Agent->ReceiveChat("10001", lastId, messages);
  // The scripted reply does carry a message, but with an empty id in front it is dropped: the list
  // stays at two.
  EXPECT_EQ(lastId, "");
  EXPECT_EQ(messages.size(), 2u);

  Agent->IsGuest = true;
  const size_t connectionsBefore = Standin->Log().Count();
  Agent->ReceiveChat("10001", lastId, messages);
  Agent->ReceiveChat("10001", lastId, messages);
  const auto logged = Standin->Log().ForServer(standin::kRequestHostModule);
  // The comparison below indexes the last two entries, so there must be at least two. Two
  // connections open from one client differ in their remote port.
  ASSERT_GE(logged.size(), 2u);
  // Each guest poll came on a connection of its own.
  EXPECT_NE(logged[logged.size() - 1].Headers.find("REMOTE_PORT")->second,
            logged[logged.size() - 2].Headers.find("REMOTE_PORT")->second);
  EXPECT_GT(Standin->Log().Count(), connectionsBefore);
}

TEST_F(UserRequestsTest, PlainPollFailuresNeitherCostTheSessionNorReachTheMainWindow) {
  TFailureWindow window;
  // Failures the agent reports to the main window now land in this test window, where Drain can
  // show that none came.
  MainWindowHandle = window.Handle;
  Script("/q7v/202.q", {}, "555");
  std::string lastId = "1";
  TReceiveChatInfoList messages;
  try {
    Agent->ReceiveChat("10001", lastId, messages);
    FAIL();
  } catch (const EYoxaStatusError& error) {
    // The poll raises "010" in place of the "555" it was answered with; SendChat, tested further
    // down, passes the same "555" on.
    EXPECT_EQ(error.Status(), "010");
  }
  EXPECT_NE(Agent->Key, "-1");
  EXPECT_TRUE(window.Drain().empty());
}

// Sizes are tested on both sides of the limit: the largest body allowed gets 200, one byte more
// gets 413. 8193 is one byte past the 8192 that httplib allows a form body by default, so it
// passes only if the host has raised that limit.
TEST_F(UserRequestsTest, TheRequestHostReadsFormBodiesUpToAMebibyte) {
  httplib::Client client("127.0.0.1", Standin->Port(standin::kRequestHostModule));
  struct TCase {
    size_t Bytes;
    int HttpStatus;
  };
  const std::string tail = "&b=1&c=2&d=0&";
  for (const TCase c :
       {TCase{8'193, 200}, TCase{standin::kMaxRequestBodyBytes, 200}, TCase{standin::kMaxRequestBodyBytes + 1, 413}}) {
    SCOPED_TRACE(c.Bytes);
    // The filler makes up the exact size: for 8193 bytes, 2 for "a=" and 13 for the tail leave
    // 8178 of 'x'.
    const std::string body = "a=" + std::string(c.Bytes - 2 - tail.size(), 'x') + tail;
    ASSERT_EQ(body.size(), c.Bytes);
    const auto result = client.Post("/q7v/201_pv2.0.q", body, "application/x-www-form-urlencoded");
    // Without an HTTP response the result is empty and must not be dereferenced.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.HttpStatus);
  }
}

TEST_F(UserRequestsTest, ARefusedChatSendKeepsTheSessionUnlessTheServiceEndedIt) {
  struct TCase {
    const char* Name;
    std::vector<standin::TAnswer> Answers;  // of request 201, in order
    std::string Status;                     // the status SendChat raises
    bool SessionKept;
  };
  standin::TAnswer httpError;
  httpError.HttpStatus = 500;
  standin::TAnswer dropped;
  dropped.DropConnection = true;
  standin::TAnswer refused;
  refused.Status = "555";
  standin::TAnswer elsewhere;
  elsewhere.Status = "004";
  const std::vector<TCase> cases = {
      {"no answer, retried", {httpError, httpError}, "999", true},
      {"connection dropped, retried", {dropped, dropped}, "999", true},
      {"refused by a status", {refused}, "555", true},
      {"logged in elsewhere", {elsewhere}, "001", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new agent for each case, because the last one loses its session and a failure count must
    // not carry over.
    auto agent = SessionAgent();
    TFailureWindow window;
    MainWindowHandle = window.Handle;
    for (const auto& answer : c.Answers) Host().Script("/q7v/201_pv2.0.q", answer);
    try {
      agent->SendChat("10002");
      // Does not leave the test as FAIL would, so the checks below and the reset of
      // MainWindowHandle still run.
      ADD_FAILURE() << "the refused send did not raise";
    } catch (const EYoxaStatusError& error) {
      EXPECT_EQ(error.Status(), c.Status);
    }
    const std::vector<std::intptr_t> failures = window.Drain();
    if (c.SessionKept) {
      EXPECT_NE(agent->Key, "-1");
      EXPECT_TRUE(failures.empty());
      // The session still serves the next request, a send included.
      TUserInfo user;
      user.Id = "10001";
      EXPECT_NO_THROW(agent->GetUserServices(user));
      EXPECT_TRUE(agent->SendChat("10002"));
      // The calls that succeeded after the refusal leave no failures counted.
      EXPECT_EQ(agent->Tool->FailCount, 0);
    } else {
      EXPECT_EQ(agent->Key, "-1");
      // The main window hears of the lost session exactly once.
      EXPECT_EQ(failures, std::vector<std::intptr_t>{1});
      // Without a session nothing is sent, and the caller is told so.
      EXPECT_FALSE(agent->SendChat("10002"));
    }
    // The window goes at the end of this pass, so the global must not keep its handle.
    MainWindowHandle = 0;
  }
}

TEST_F(UserRequestsTest, NewsItemsMapTheirKindAndKeepTheStamp) {
  std::string stamp;
  TScrollMsgInfoList items;
  Agent->GetScrollMessages("10001", stamp, items);
  EXPECT_EQ(stamp, "1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->Kind, 0);
  EXPECT_EQ(items[1]->Kind, 1);
  ASSERT_TRUE(items[0]->Data);
  EXPECT_EQ(std::get<std::string>((*items[0]->Data)[0]), "http://127.0.0.1/news/1");
  // A reply without fields adds no item and leaves the stamp, so the next request asks from the
  // same point.
  Script("/q7v/703.q", {});
  Agent->GetScrollMessages("10001", stamp, items);
  EXPECT_EQ(stamp, "1");
  // The first field is the new stamp, then come three for each item. The kind is stored one lower,
  // "10" as 9, while "11" is out of range and becomes 0.
  Script("/q7v/703.q", {"9", "10", "t", "d", "11", "t", "d"});
  Agent->GetScrollMessages("10001", stamp, items);
  EXPECT_EQ(stamp, "9");
  EXPECT_EQ(items[2]->Kind, 9);
  EXPECT_EQ(items[3]->Kind, 0);
}

TEST_F(UserRequestsTest, UserServicesFillTheOwnRecordAndTheOspreyEditionOverridesValues) {
  // Filling the own record replaces its services: this entry must be gone, leaving exactly the two
  // of the answer.
  CurUserInfo.Services.Add().Name = "stale";
  Agent->GetUserServices(CurUserInfo);
  EXPECT_EQ(CurUserInfo.NickName, Utf8ToGbk("测试用户"));
  EXPECT_EQ(CurUserInfo.Gender, 0);
  EXPECT_EQ(CurUserInfo.ListenSecondsLeft, 36000);
  EXPECT_EQ(CurUserInfo.ListenSongsLeft, 200);
  ASSERT_EQ(CurUserInfo.Services.size(), 2u);
  EXPECT_EQ(CurUserInfo.Services[0]->Kind, 1);
  EXPECT_EQ(CurUserInfo.Services[0]->Value, 5);
  EXPECT_EQ(CurUserInfo.Services[0]->State, 1);
  EXPECT_EQ(CurUserInfo.Services[1]->Kind, 2);
  EXPECT_EQ(CurUserInfo.Services[1]->State, 2);

  // The answer is the same as before, but for this edition the first value becomes 10 instead of 5
  // and the second 204800.
  EditionConfig.ApKind = "Osprey";
  Agent->GetUserServices(CurUserInfo);
  EXPECT_EQ(CurUserInfo.Services[0]->Value, 10);
  EXPECT_EQ(CurUserInfo.Services[1]->Value, 204800);

  // A buddy's record: its services stay; short user fields are tolerated.
  TUserInfo buddy;
  buddy.Id = "10002";
  buddy.Services.Add().Name = "keep";
  // Only three fields, the last of them not a number: name and gender are still taken, and the
  // missing rest raises nothing.
  Script("/q7v/504_pv1.4.q", {"Nick", "0", "oops"});
  Agent->GetUserServices(buddy);
  EXPECT_EQ(buddy.NickName, "Nick");
  EXPECT_EQ(buddy.Gender, 1);
  ASSERT_EQ(buddy.Services.size(), 1u);
  EXPECT_EQ(buddy.Services[0]->Name, "keep");
  // Errors of the services themselves raise.
  Script("/q7v/504_pv1.4.q", {"N", "0", "1", "2", "3", "", "", "", "", "100", "many", "n", "0"});
  // The user fields are complete here, but "many" stands where the services need a number. That
  // raises, where a bad user field in the buddy's reply did not.
  EXPECT_THROW(Agent->GetUserServices(CurUserInfo), EConvertError);
}

TEST_F(UserRequestsTest, ProfileFillsUserProgramsAndCommentsAndReadsDatesExplicitly) {
  TProgramCommentList comments;
  TProgramInfoList programs;
  TUserInfo user;
  // A marker value: it survives only if the profile does not write the birthday.
  user.BirthDay = 123;
  // A buddy who gives no birthday, with two programs of his own.
  Agent->GetUserProfile("10001", "10004", comments, programs, user);
  EXPECT_EQ(user.Id, "10004");
  EXPECT_EQ(user.BirthDay, 123);  // "0000-00-00" leaves it
  EXPECT_EQ(user.Gender, 0);
  EXPECT_EQ(user.State, Utf8ToGbk("北京"));
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0]->Id, "2401");
  EXPECT_EQ(programs[0]->KeyWord, "music");
  ASSERT_EQ(comments.size(), 12u);
  EXPECT_EQ(comments[0]->ProgramId, "2401");
  EXPECT_FALSE(comments[0]->Title.empty());
  EXPECT_EQ(comments[0]->IssueTime.size(), 19u) << comments[0]->IssueTime;  // "yyyy-mm-dd hh:nn:ss" as it came

  // Eighteen fields, the first sixteen for the user and two zeros behind them, so no programs or
  // comments follow. Field 0 is the id and field 9 the birthday.
  std::vector<std::string> fields(16, "");
  fields[0] = "7";
  fields[9] = "1990-05-01 12:00:00";
  fields.insert(fields.end(), {"0", "0"});
  Script("/q7v/513_pv1.7.q", fields);
  Agent->GetUserProfile("10001", "7", comments, programs, user);
  // Noon is half a day, hence the .5 on top of 32994.
  EXPECT_DOUBLE_EQ(user.BirthDay, 32994.5);
  fields[9] = "01/05/1990";  // a locale's format is not the service's
  Script("/q7v/513_pv1.7.q", fields);
  Agent->GetUserProfile("10001", "7", comments, programs, user);
  // A birthday that cannot be read is set to 0 and does not raise, unlike "0000-00-00", which
  // leaves the old value.
  EXPECT_EQ(user.BirthDay, 0);
  Script("/q7v/513_pv1.7.q", {"7", "short"});
  EXPECT_THROW(Agent->GetUserProfile("10001", "7", comments, programs, user), EFormatError);
}

TEST_F(UserRequestsTest, SelfInfoIsReadAndUpdateCopiesOnlyOnSuccess) {
  TUserInfo self;
  std::string status;
  Agent->GetSelfInfo(self, status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(self.Gender, 0);
  EXPECT_DOUBLE_EQ(self.BirthDay, 32994);
  EXPECT_EQ(self.EMail, "tester@example.invalid");
  EXPECT_EQ(self.City, "3080");  // 海淀区 of the client's table
  // Month 13 raises here, whereas the profile request turns a bad birthday into 0.
  Script("/q7v/125.q", {"0", "1990-13-01"});
  EXPECT_THROW(Agent->GetSelfInfo(self, status), EConvertError);

  TUserInfo details = self;
  details.NickName = "New";
  TUserInfo target;
  target.NickName = "Old";
  // The refusal comes back in the status argument, not as an exception, so a caller has to look at
  // it before trusting the target record. The second call finds no scripted answer left and
  // succeeds.
  Script("/q7v/126.q", {}, "444");
  Agent->UpdateSelfInfo(details, target, status);
  EXPECT_EQ(status, "444");
  EXPECT_EQ(target.NickName, "Old");
  Agent->UpdateSelfInfo(details, target, status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(target.NickName, "New");
}

TEST_F(UserRequestsTest, OnlineUsersAndSearchFillUsersAndTheirStates) {
  std::string stamp = "keep";
  TUserInfoList users;
  // Stamp "2" and a count of 2, then id, name and gender for each user, then pairs of id and
  // online status. The statuses are matched to the users by id.
  Script("/q7v/505_pv1.1.q", {"2", "2", "10001", "A", "1", "10002", "B", "0", "10001", "1|0", "10002", "1|2001"});
  Agent->GetOnlineUsers("10001", "", stamp, users, 200, 0);
  EXPECT_EQ(stamp, "2");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]->OnlineStatus, "1|0");
  EXPECT_EQ(users[1]->OnlineStatus, "1|2001");
  EXPECT_EQ(users[1]->Gender, 1);
  Script("/q7v/505_pv1.1.q", {});
  Agent->GetOnlineUsers("10001", "", stamp, users, 200, 0);
  EXPECT_EQ(stamp, "2");

  users.clear();
  // User 5 is in the leading list "12,5" and so is online; user 2 is not, although "12" contains
  // that digit. Five fields follow for each user, and a birthday that is no date gives 0 without
  // raising.
  Script("/q7v/609.q", {"12,5", "A", "5", "11", "1", "0000-00-00", "B", "2", "31", "0", "bad date"});
  Agent->SearchUsers("10001", users, 20, 0, "x", "1");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0]->OnlineStatus, "1");
  EXPECT_EQ(users[1]->OnlineStatus, "0");
  EXPECT_EQ(users[0]->State, GetProvinceName("11"));
  EXPECT_EQ(users[1]->Gender, 1);
  EXPECT_EQ(users[1]->BirthDay, 0);
}

TEST_F(UserRequestsTest, FriendListsBecomeNodeStoreUpdates) {
  std::vector<TUserUrlInfo> pictures;
  TCommonUpdateRecordList updates;
  // A count of 2, then id, group, stamp and operation for each friend, then pairs of id and
  // picture address. The wire's operation "0" is stored as 1 and "1" as 2.
  Script("/q7v/605.q", {"2", "10002", "g1", "st1", "0", "10003", "g2", "st2", "1", "10002", "http://p/2.jpg"});
  Agent->GetBuddies("10001", "", pictures, updates);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].Id, "10002");
  EXPECT_EQ(updates[0].ParentId, "0");
  EXPECT_EQ(updates[0].Items, (std::vector<std::pair<std::string, std::string>>{{"GroupId", "g1"}}));
  EXPECT_EQ(updates[0].Stamp, "st1");
  EXPECT_EQ(updates[0].Operation, 1);
  EXPECT_EQ(updates[1].Operation, 2);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].PictureUrl, "http://p/2.jpg");

  TCommonUpdateRecordList profiles, states;
  // One status pair, then one profile. The profile's gender stays "1" as sent, without the
  // reversal the user records get, and its date serves both as LastUpdateTime and as the stamp.
  // NeedUpdate is added by the client.
  Script("/q7v/601.q", {"1", "10002", "1|0", "10002", "Nick", "1", "2026-01-01"});
  Agent->GetBuddyStatus("10001", "", profiles, states);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].Items, (std::vector<std::pair<std::string, std::string>>{{"Status", "1|0"}}));
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].Items,
            (std::vector<std::pair<std::string, std::string>>{
                {"NickName", "Nick"}, {"Gender", "1"}, {"LastUpdateTime", "2026-01-01"}, {"NeedUpdate", "1"}}));
  EXPECT_EQ(profiles[0].Stamp, "2026-01-01");

  updates.clear();
  // The operation "x" is not one the client knows and is stored as 0.
  Script("/q7v/602.q", {"5", "\xE5\xA5\xBD\xE5\x8F\x8B", "s", "x"});
  Agent->GetBuddyGroups("10001", "", updates);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].Items[0].second, Utf8ToGbk("好友"));
  EXPECT_EQ(updates[0].Operation, 0);

  EXPECT_FALSE(Agent->AddBuddyGroup("10001", "g").empty());
  Script("/q7v/603.q", {"99"}, "010");
  // With a refusing status the id in the reply, "99", is ignored; an empty string tells the caller
  // that no group was made.
  EXPECT_EQ(Agent->AddBuddyGroup("10001", "g"), "");
  Script("/q7v/608.q", {}, "321");
  EXPECT_THROW(Agent->MoveBuddy("10001", "10002", "6"), EYoxaStatusError);
}

// Dates count days from 1899-12-30, with the time as a fraction: 06:00 adds 0.25. Anything but the
// full zero-padded form is refused, as are days and hours that do not exist: 1990 has no 29
// February, 2000 has.
TEST(ReplyDates, AreReadInTheServicesOwnFormatsOnly) {
  struct TCase {
    const char* Text;
    double Expected;  // < 0: not a date
  };
  const std::vector<TCase> cases = {
      {"1899-12-30", 0},
      {"1990-05-01", 32994},
      {"1990-05-01 06:00", 32994.25},
      {"2000-02-29 12:00:00", 36585.5},
      {"1990-02-29", -1},
      {"01/05/1990", -1},
      {"1990-5-1", -1},
      {"1990-05-01 25:00", -1},
      {"", -1},
      {"1990-05-01x", -1},
  };
  for (const auto& c : cases) {
    if (c.Expected < 0) {
      EXPECT_THROW(ParseReplyDateTime(c.Text), EConvertError) << c.Text;
    } else {
      EXPECT_DOUBLE_EQ(ParseReplyDateTime(c.Text), c.Expected) << c.Text;
    }
  }
  // Formatting drops the time: 0.75 of a day is not rounded up to the next date.
  EXPECT_EQ(FormatReplyDate(32994.75), "1990-05-01");
  EXPECT_EQ(FormatReplyDate(36585), "2000-02-29");
}

}  // namespace
}  // namespace yoxa
