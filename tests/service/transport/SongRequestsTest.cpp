// The song, program and station requests: what each sends, in which order and
// encoding, and the records each fills from the stand-in's answers.
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

using test::TParamList;
using test::TStandinTest;

// The same text in two encodings, so a case can show whether a request converts it: 103 and 203
// take the GBK bytes and must send the UTF-8 ones, while 163 must send the GBK bytes unchanged.
const std::string kGbkStation = "\xB5\xE7\xCC\xA8";  // GBK "电台"
const std::string kUtf8Station = "\xE7\x94\xB5\xE5\x8F\xB0";

using SongRequestsTest = test::TSessionRequestTest;

using test::TSentCase;

TEST_F(SongRequestsTest, EachRequestSendsItsParametersInOrderWithTheRightEncoding) {
  // The cases capture these by reference and share them, so records left by one case are still
  // there for the next. That does no harm here, because only the sent requests are compared, not
  // the filled records.
  TSongInfoList songs;
  TProgramInfoList programs;
  TStationInfoList stations;
  std::string a, b, c;
  TLeaveWord dedication;
  dedication.Message = "\xC4\xE3\xBA\xC3";  // GBK "你好"
  dedication.FromName = "A";
  dedication.FromEMail = "a@x.invalid";
  dedication.ToName = "B";
  dedication.ToEMail = "b@x.invalid";
  dedication.ToMobile = "139";
  dedication.Song.Id = "1001";
  // Each entry gives the trace name, the call, the expected path, flag, user id and parameters.
  // Some values are not the arguments as passed: an empty station goes out in 101 as si=1, the
  // boolean argument of GetStations selects 105 over 102, and 301 adds f only for a reason other
  // than 0, so reason 0 sends five parameters and reason 2 sends six. The calls for 109, 162 and
  // 702 take no user id, yet 10001 is expected with them.
  const std::vector<TSentCase> cases = {
      {"101 without station",
       [&](TCustomCommAgent& g) { g.GetProgramSongs("2001", "", songs, "10002"); },
       "/q7v/101.q",
       "1",
       "10002",
       {{"pi", "2001"}, {"si", "1"}, {"upst", "1"}}},
      {"101 with station",
       [&](TCustomCommAgent& g) { g.GetProgramSongs("2001", "3001", songs, "10001"); },
       "/q7v/101.q",
       "1",
       "10001",
       {{"pi", "2001"}, {"si", "3001"}, {"upst", "1"}}},
      {"161",
       [&](TCustomCommAgent& g) { g.GetSongsByIds("10001", "1001,1002", songs); },
       "/q7v/161.q",
       "1",
       "10001",
       {{"si", "1001,1002"}}},
      {"103 UTF-8",
       [&](TCustomCommAgent& g) { g.GetStationPrograms(kGbkStation, "10001", programs); },
       "/q7v/103_pv2.0.q",
       "1",
       "10001",
       {{"s", kUtf8Station}}},
      {"160",
       [&](TCustomCommAgent& g) { g.GetPrograms("10001", "1", programs, "2001,2002", "0"); },
       "/q7v/160_pv2.0.q",
       "1",
       "10001",
       {{"f", "1"}, {"o", "0"}, {"pil", "2001,2002"}, {"up", "1"}, {"pversion", "1.2"}}},
      {"163 raw",
       [&](TCustomCommAgent& g) { g.SearchPrograms("10001", kGbkStation, programs); },
       "/q7v/163_pv2.0.q",
       "1",
       "10001",
       {{"f", kGbkStation}}},
      {"102",
       [&](TCustomCommAgent& g) { g.GetStations("10001", "3|1|3001", 1, stations, false, 1, 0, "0"); },
       "/q7v/102.q",
       "1",
       "10001",
       {{"s", "0"}, {"r", "1"}, {"f", "3|1|3001"}, {"o", "0"}, {"st", "1"}}},
      {"105",
       [&](TCustomCommAgent& g) { g.GetStations("10001", "rock", 1, stations, true, 20, 40, "n"); },
       "/q7v/105.q",
       "1",
       "10001",
       {{"s", "40"}, {"r", "20"}, {"f", "rock"}, {"o", "n"}, {"st", "1"}}},
      {"109",
       [&](TCustomCommAgent& g) { g.GetSongUrls("1001,1002", a, b, c); },
       "/q7v/109.q",
       "1",
       "10001",
       {{"si", "1001,1002"}}},
      {"162", [&](TCustomCommAgent& g) { g.GetHotSongs(a, b); }, "/q7v/162.q", "1", "10001", {}},
      {"702", [&](TCustomCommAgent& g) { g.GetSongPageUrl(b); }, "/q7v/702.q", "1", "10001", {}},
      {"301 without reason",
       [&](TCustomCommAgent& g) { g.ReportListening("10002", "3001", 0, 185, "1001", "7", "2001"); },
       "/q7v/301.q",
       "0",
       "10002",
       {{"sti", "3001"}, {"pi", "2001"}, {"di", "7"}, {"soi", "1001"}, {"sgt", "185"}}},
      {"301 with reason",
       [&](TCustomCommAgent& g) { g.ReportListening("10001", "", 2, 9, "1002", "", ""); },
       "/q7v/301.q",
       "0",
       "10001",
       {{"sti", ""}, {"pi", ""}, {"di", ""}, {"soi", "1002"}, {"sgt", "9"}, {"f", "2"}}},
      {"302",
       [&](TCustomCommAgent& g) { g.SetSongBlacklisted("10001", "1003", 4); },
       "/q7v/302.q",
       "1",
       "10001",
       {{"soi", "1003"}, {"f", "4"}}},
      {"203",
       [&](TCustomCommAgent& g) { g.ReportSong("10001", "1004", "0101", kGbkStation); },
       "/q7v/203.q",
       "1",
       "10001",
       {{"si", "1004"}, {"c", kUtf8Station}, {"t", "0101"}}},
      {"107",
       [&](TCustomCommAgent& g) { g.DedicateSong("10001", dedication); },
       "/q7v/107_pv2.0.q",
       "1",
       "10001",
       {{"m", "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"fn", "A"},
        {"fm", "a@x.invalid"},
        {"tn", "B"},
        {"tm", "b@x.invalid"},
        {"tc", "139"},
        {"si", "1001"}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Name);
    // Forgets the requests of earlier cases, as several share a path (both 101 cases, both 301
    // cases) and LastSent must not be satisfied by an older one.
    Host().ClearRequests();
    // GetSongPageUrl sends nothing once this address is known, so without the reset the 702 case
    // could find no request to check.
    SongPageBaseUrl.clear();
    each.Call(*Agent);
    const standin::TDecodedRequest sent = LastSent(each.Path);
    EXPECT_EQ(sent.Flag, each.Flag);
    EXPECT_EQ(sent.UserId, each.UserId);
    EXPECT_EQ(sent.Params, each.Params);
    EXPECT_TRUE(sent.Error.empty()) << sent.Error;
  }
}

TEST_F(SongRequestsTest, ProgramSongsFillSongRecordsAndKeepOnlyPlayableOnes) {
  TSongInfoList songs;
  // A record from before the call must be gone afterwards: GetProgramSongs replaces the list,
  // unlike GetStationPrograms, which adds to it.
  songs.Add().Id = "old";
  Agent->GetProgramSongs("2001", "", songs, "10001");
  ASSERT_EQ(songs.size(), 3u);
  EXPECT_EQ(songs[0]->Id, "1001");
  EXPECT_EQ(songs[0]->Name, Utf8ToGbk("晨光"));
  EXPECT_EQ(songs[0]->Singer, Utf8ToGbk("林夕雨"));
  EXPECT_EQ(songs[0]->Album, Utf8ToGbk("四季"));
  EXPECT_EQ(songs[0]->Seconds, 215);
  EXPECT_EQ(songs[0]->FileUrl, "song/1001.mp3");
  EXPECT_TRUE(songs[0]->ReportListening);

  // Seven fields make a song: id, name, singer, album, one unchecked here, seconds and file. Song
  // 1 stays although its extension is in capitals, song 2 is dropped for its wma file, and song 3
  // ends after six fields, so it has no file and is dropped too.
  Script("/q7v/161.q", {"1", "A \"q\"", "S", "Al", "p", "10", "a/one.OGG",  //
                        "2", "B",       "S", "Al", "p", "20", "b/two.wma",  //
                        "3", "C",       "S", "Al", "p", "30"});
  Agent->GetSongsByIds("10001", "1,2,3", songs);
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0]->Id, "1");
  // Straight double quotes in a name are replaced, and the opening and closing ones both become
  // the same full-width mark.
  EXPECT_EQ(songs[0]->Name, "A " + Utf8ToGbk("〞q〞"));
  EXPECT_EQ(songs[0]->FileUrl, "a/one.OGG");
}

TEST_F(SongRequestsTest, MalformedNumberRaisesAndTheSessionIsStillCopiedBack) {
  // "12x" stands in the seconds field. A number with trailing text must raise rather than be read
  // as 12.
  Script("/q7v/161.q", {"1", "A", "S", "Al", "p", "12x", "a.mp3"});
  TSongInfoList songs;
  EXPECT_THROW(Agent->GetSongsByIds("10001", "1", songs), EConvertError);
  // The failure comes while the reply's fields are being read, after the exchange has changed the
  // key and session. The agent must hold the tool's new values even when the call throws, or its
  // next request would go out with a session the host no longer has.
  EXPECT_EQ(Agent->Key, Agent->Tool->GetServerKey());
  EXPECT_EQ(Agent->Session, Agent->Tool->Session);
  EXPECT_EQ(Host().Sessions.count(Agent->Session), 1u);
  // The agent goes on with the rolled session.
  Agent->GetSongsByIds("10001", "1001", songs);
  EXPECT_EQ(songs.size(), 1u);
}

TEST_F(SongRequestsTest, StationProgramsAreNumberedAsStoredAndSortedStably) {
  std::vector<std::string> fields;
  // Twelve records of ten fields each, P0 to P11.
  for (int k = 0; k < 12; ++k) {
    fields.insert(fields.end(),
                  {"P" + std::to_string(k), "name", "dj", "djn", "d", "pic1|pic2", "1,2", "e", "5", "3.5"});
  }
  Script("/q7v/103_pv2.0.q", fields);
  TProgramInfoList programs;
  auto& earlier = programs.Add();
  earlier.Id = "kept";
  // This order collides with the tenth new program. The older record must win the tie: it stays at
  // index 9 with order 10, P9 follows at index 10 with order 11, and the orders run from 1 to 13
  // with no gap or repeat.
  earlier.Order = 10;
  Agent->GetStationPrograms("3001", "10001", programs);
  ASSERT_EQ(programs.size(), 13u);
  const std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  std::vector<int32_t> orders;
  for (const auto& p : programs) orders.push_back(p->Order);
  EXPECT_EQ(orders, expected);
  EXPECT_EQ(programs[9]->Id, "kept");
  EXPECT_EQ(programs[10]->Id, "P9");
  // Only the part before the bar is taken as the picture. The station id checked below comes from
  // the call's argument, as the scripted fields hold none.
  EXPECT_EQ(programs[0]->PictureUrl, "pic1");
  EXPECT_EQ(programs[0]->ListKind, 1);
  EXPECT_EQ(programs[0]->StationId, "3001");
  EXPECT_EQ(programs[0]->AvRate, "3.5");
}

TEST_F(SongRequestsTest, ProgramListsAndSearchFillTheirFields) {
  TProgramInfoList programs;
  Agent->GetPrograms("10001", "1", programs, "2002", "0");
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0]->Id, "2002");
  EXPECT_EQ(programs[0]->ListKind, 6);
  EXPECT_EQ(programs[0]->DJName, Utf8ToGbk("第二位"));
  EXPECT_EQ(programs[0]->SongIdListStr, "1002,1004,1006");
  EXPECT_EQ(programs[0]->AvRate, "4.5");
  // The five fields after "40" are keyword slots. Empty ones are skipped when joining, so rock,
  // pop and jazz give no doubled commas.
  Script("/q7v/163_pv2.0.q", {"9", "n", "d", "dn", "40", "rock", "", "pop", "", "jazz", "2.0"});
  programs.clear();
  Agent->SearchPrograms("10001", "x", programs);
  ASSERT_EQ(programs.size(), 1u);
  EXPECT_EQ(programs[0]->KeyWord, "rock,pop,jazz");
  EXPECT_EQ(programs[0]->ListenCount, "40");
}

TEST_F(SongRequestsTest, StationsFillRecordsAndOwnerTextsOfEveryMatchingStation) {
  TStationInfoList stations;
  Agent->GetStations("10001", "", 1, stations, false, 1, 0, "0");
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[0]->Id, "3001");
  EXPECT_EQ(stations[0]->Number, 8);
  EXPECT_EQ(stations[0]->PicUrl, "http://127.0.0.1/pic/s3001.jpg");
  EXPECT_EQ(stations[0]->PicUrl2, "big.jpg");
  EXPECT_EQ(stations[0]->KindClass, 1);
  EXPECT_EQ(stations[0]->OwnerText, Utf8ToGbk("主播"));
  EXPECT_EQ(stations[1]->OwnerText, "");
  // No stations and two trailing pairs: nothing, and no error.
  Script("/q7v/102.q", {"0", "10001", "x", "10002", "y"});
  stations.clear();
  EXPECT_NO_THROW(Agent->GetStations("10001", "", 1, stations, false, 1, 0, "0"));
  EXPECT_TRUE(stations.empty());
  // The first field is the station count, so text there raises, whereas the "0" above is a valid
  // answer.
  Script("/q7v/102.q", {"zz"});
  EXPECT_THROW(Agent->GetStations("10001", "", 1, stations, false, 1, 0, "0"), EConvertError);
}

TEST_F(SongRequestsTest, StatusRequestsReportThroughTheirOutStatus) {
  // Starts as "x" so that the empty base expected below proves the call overwrote it.
  std::string base = "x", status, paths;
  Agent->GetSongUrls("1001,1002", base, status, paths);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(base, "");
  EXPECT_EQ(paths, "1001|mp3/1001.mp3|1002|mp3/1002.mp3");

  std::string ids = "stale";
  Agent->GetHotSongs(ids, status);
  EXPECT_EQ(ids, standin::kHotSongIds);
  // Two fields instead of one leave the ids empty, clearing the earlier value, though the status
  // is still "000".
  Script("/q7v/162.q", {"1,2", "3"});
  Agent->GetHotSongs(ids, status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(ids, "");

  Agent->GetSongPageUrl(status);
  EXPECT_EQ(status, "000");
  EXPECT_TRUE(SongPageBaseUrl.ends_with("/songpage"));
  // The address is known by now, so the second call returns without a request and leaves its out
  // parameter alone; the count of one 702 request confirms it.
  status = "untouched";
  Agent->GetSongPageUrl(status);
  EXPECT_EQ(status, "untouched");
  EXPECT_EQ(Sent("/q7v/702.q").size(), 1u);

  // A failing status reaches the caller through the out parameter here, not as an exception.
  Script("/q7v/109.q", {}, "555");
  Agent->GetSongUrls("1", base, status, paths);
  EXPECT_EQ(status, "555");
}

TEST_F(SongRequestsTest, ReportAndDedicationIgnore010AndRaiseOtherFailures) {
  EXPECT_NO_THROW(Agent->ReportSong("10001", "1001", "1", "bad"));
  Script("/q7v/203.q", {}, "010");
  EXPECT_NO_THROW(Agent->ReportSong("10001", "1001", "1", "bad"));
  Script("/q7v/203.q", {}, "321");
  try {
    Agent->ReportSong("10001", "1001", "1", "bad");
    // Reached only if nothing was thrown; without it a silent success would pass.
    FAIL();
  } catch (const EYoxaStatusError& error) {
    EXPECT_EQ(error.Status(), "321");
  }
  TLeaveWord dedication;
  dedication.Song.Id = "1001";
  EXPECT_EQ(Agent->DedicateSong("10001", dedication), "1");
  Script("/q7v/107_pv2.0.q", {}, "010");
  // An ignored 010 still differs from success in the result: empty instead of "1".
  EXPECT_EQ(Agent->DedicateSong("10001", dedication), "");
  Script("/q7v/302.q", {}, "010");
  // The tolerance for 010 is not general: the same status raises for the blacklist request.
  EXPECT_THROW(Agent->SetSongBlacklisted("10001", "1001", 0), EYoxaStatusError);
}

TEST_F(SongRequestsTest, ListeningReportsAreSentPlainAndKeepTheSession) {
  const std::string session = Agent->Session;
  Agent->ReportListening("10001", "3001", 0, 60, "1001", "", "2001");
  const standin::TDecodedRequest sent = LastSent("/q7v/301.q");
  EXPECT_EQ(sent.Session, session);
  // The start of a PHP-serialised array of five entries: sti, pi, di, soi and sgt. Reason 0 adds
  // no f, which would make it six.
  EXPECT_EQ(sent.Serialised.substr(0, 6), "a:5:{s");
  EXPECT_EQ(Agent->Session, session);
}

}  // namespace
}  // namespace yoxa
