// The user's own program requests and the local copies they keep, against
// the stand-in.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/UserFiles.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

class MyProgramsTest : public test::TStandinTest {
 protected:
  // The globals and the data folder come before CreateLocalStores, so the stores are built with
  // this test's user and paths in place. A failed ASSERT here makes gtest skip the test body, so
  // the tests use the stores without checking them.
  void SetUp() override {
    TStandinTest::SetUp();
    AppPath = (Temp / "app").string() + "/";
    UserDataPath = AppPath + "Data/10001/";
    fs::create_directories(UserDataPath);
    CurUserInfo.IsGuest = false;
    SongListFileNames.clear();
    SongListBaseUrl.clear();
    CommAgent = SessionAgent();
    ASSERT_TRUE(CreateLocalStores());
  }
  // Undoes SetUp in reverse: the stores go first, then the agent, and the base fixture ends last.
  void TearDown() override {
    FreeLocalStores();
    CommAgent.reset();
    TStandinTest::TearDown();
  }
  // Looks a program up by its full record id, such as "UId10001ProgramInfoList2001" for "2001".
  // FindById's result is dropped; the node starts as null, and tests that depend on the record
  // check the pointer first.
  TCommonInfoNode* OwnProgram(const std::string& programId) {
    TCommonInfoNode* node = nullptr;
    ProgramInfoManager->FindById("UId10001ProgramInfoList" + programId, node);
    return node;
  }
  std::string Cached(const std::string& programId, const char* item) {
    return GLocalInfoManager->GetDjStationProgramList("10001", programId)->GetAttr(item);
  }
  // Walks the sibling chain and counts every record, without looking at ids. A program that was
  // added twice therefore counts twice, which the repeated fetch below relies on.
  size_t OwnProgramCount() {
    size_t count = 0;
    for (auto* node = ProgramInfoManager->GetFirstChild(ProgramInfoManager->GetProgramInfoList("10001")); node;
         node = node->GetNextSibling()) {
      ++count;
    }
    return count;
  }
};

TEST_F(MyProgramsTest, SyncMyProgramsFetchesTheOwnProgramsOncePerLogin) {
  CommAgent->SyncMyPrograms();
  CommAgent->SyncMyPrograms();
  // Two calls, one request: the second finds that these stores have already been filled. That
  // knowledge goes with the stores, which is why rebuilding them further down leads to a second
  // request.
  EXPECT_EQ(Sent(CommPath::GetMyPrograms).size(), 1u);
  EXPECT_EQ(LastSent(CommPath::GetMyPrograms).Param("pversion"), "1.1");
  EXPECT_EQ(OwnProgramCount(), 2u);
  TCommonInfoNode* program = OwnProgram("2001");
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->GetAttr("Name"), G("清晨音乐"));
  EXPECT_EQ(program->GetAttr("Flag"), "1");
  EXPECT_EQ(program->GetAttr("PlaceChange"), "+1");
  EXPECT_EQ(Cached("2001", "SongList"), "1001,1003,1005");
  EXPECT_EQ(Cached("2001", "Stamp"), SessionStamp.Get());
  EXPECT_EQ(Cached("2001", "ServerStamp"), "s1");
  EXPECT_EQ(GLocalInfoManager->GetDjTempProgramStockList("10001", "2001"), "1001,1003,1005");
  std::string ids;
  ASSERT_TRUE(ReadSongListFile(UserDataPath + "2001@s1.slist", ids));
  EXPECT_EQ(ids, "1001,1003,1005");

  // The next login's stores fetch them again.
  ASSERT_TRUE(CreateLocalStores());
  CommAgent->SyncMyPrograms();
  EXPECT_EQ(Sent(CommPath::GetMyPrograms).size(), 2u);
}

// Without stores the sync builds them itself, session stamp included, and then fetches as usual.
TEST_F(MyProgramsTest, SyncMyProgramsBuildsMissingStores) {
  FreeLocalStores();
  CommAgent->SyncMyPrograms();
  EXPECT_FALSE(SessionStamp.Empty());
  ASSERT_TRUE(ProgramInfoManager);
  EXPECT_NE(OwnProgram("2003"), nullptr);
}

TEST_F(MyProgramsTest, GetMyProgramsTwiceKeepsOneRecordAndAnExistingFile) {
  // The file name carries the stamp, so a file of that name counts as current and is not written
  // again. The planted "9" differs from the real list 1001,1003,1005, so an overwrite would show.
  WriteSongListFile(UserDataPath + "2001@s1.slist", "9");
  std::string status;
  CommAgent->GetMyPrograms(status);
  CommAgent->GetMyPrograms(status);
  EXPECT_EQ(status, "000");
  // The second fetch must find the records of the first and reuse them; appending would give four.
  EXPECT_EQ(OwnProgramCount(), 2u);
  std::string ids;
  ReadSongListFile(UserDataPath + "2001@s1.slist", ids);
  EXPECT_EQ(ids, "9");
}

TEST_F(MyProgramsTest, PicturesSetWith508ComeBackWithTheOwnPrograms) {
  std::string status;
  CommAgent->GetMyPrograms(status);
  // Until the user sets some, the stand-in's picture server draws them.
  const std::string drawn = OwnProgram("2003")->GetAttr("PictureUrl");
  // PictureUrl holds two addresses joined by "|", the large picture before the small one. The pair
  // set below keeps that order.
  EXPECT_EQ(drawn, Standin->BaseUrl("pictures") + "/pic/88x88/p2003.png|" + Standin->BaseUrl("pictures") +
                       "/pic/45x45/p2003.png");
  const std::string pair =
      "http://127.0.0.1:9/uploadimg/pbig/00/20/2001.jpg|http://127.0.0.1:9/uploadimg/psmall/00/20/2001.jpg";
  EXPECT_EQ(CommAgent->SetProgramPicture("2001", pair), "000");
  // Another user's program keeps its pictures.
  EXPECT_EQ(CommAgent->SetProgramPicture("2002", pair), "000");
  // As the next login reads them.
  FreeLocalStores();
  // With the stores rebuilt, the pictures compared below can only come from the new reply, not
  // from records left by the first fetch.
  ASSERT_TRUE(CreateLocalStores());
  CommAgent->GetMyPrograms(status);
  EXPECT_EQ(OwnProgram("2001")->GetAttr("PictureUrl"), pair);
  EXPECT_EQ(OwnProgram("2003")->GetAttr("PictureUrl"), drawn);
  auto& files = Standin->State<standin::TUserFilesState>(standin::kUserFilesModule);
  std::lock_guard<std::mutex> lock(files.Mutex);
  EXPECT_EQ(files.Programs[2].Id, "2002");
  EXPECT_EQ(files.Programs[2].PictureUrl, "");
}

TEST_F(MyProgramsTest, CachedSongListIsAskedOnceAndOneFieldChangesNothing) {
  EXPECT_EQ(CommAgent->GetCachedProgramSongList("2003"), "1001,1002,1003,1004");
  EXPECT_EQ(CommAgent->GetCachedProgramSongList("2003"), "1001,1002,1003,1004");
  // The first call fills the cache and the second is answered from it.
  EXPECT_EQ(Sent(CommPath::GetProgramSongList).size(), 1u);
  EXPECT_EQ(CommAgent->GetCachedProgramSongList("  "), "");

  // A reply of one field has a song list but no stamp. The status is still "000", yet the cache
  // must keep the old list and stamp together: storing 1006 beside "s1" would pair a list with a
  // stamp that is not its own.
  Script(CommPath::GetProgramSongList, {"1006"});
  std::string status;
  CommAgent->GetProgramSongList("2003", status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(Cached("2003", "SongList"), "1001,1002,1003,1004");
  EXPECT_EQ(Cached("2003", "ServerStamp"), "s1");
  // The stamp sent is the one the service gave.
  EXPECT_EQ(LastSent(CommPath::GetProgramSongList).Param("ts"), "s1");
}

TEST_F(MyProgramsTest, CachedSongListAsksTheAgentItIsCalledOnNotTheGlobalOne) {
  // The client's global agent has lost its session: it would send nothing.
  CommAgent->SetKey("-1");
  // With the global agent out of session, a method that reached for CommAgent instead of its own
  // object would fail to send with the injected session, and the checks below would catch it.
  CommAgent->SetSession("-1");
  auto injected = SessionAgent();
  const std::string injectedSession = injected->Session;
  EXPECT_EQ(injected->GetCachedProgramSongList("2003"), "1001,1002,1003,1004");
  const auto sent = Sent(CommPath::GetProgramSongList);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Session, injectedSession);
  EXPECT_EQ(CommAgent->Session, "-1");
}

TEST_F(MyProgramsTest, CreateProgramForAUserWithoutProgramsSendsFirst) {
  std::string status, programId;
  CommAgent->CreateProgram(G("新节目"), "2", "1001,1002", "j.mp3", "s.jpg", "b.jpg", "k1|k2", G("说明"), status,
                           programId);
  EXPECT_EQ(status, "000");
  const auto sent = LastSent(CommPath::CreateProgram);
  EXPECT_EQ(sent.Param("n"), "1");
  // Written without G(): the sent parameter is compared in this file's own encoding, while texts
  // in the stores are compared through G().
  EXPECT_EQ(sent.Param("na"), "新节目");
  TCommonInfoNode* program = OwnProgram(programId);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->GetAttr("Flag"), "0");
  // The small picture is passed before the big one but stored after it, in the order PictureUrl
  // has everywhere.
  EXPECT_EQ(program->GetAttr("PictureUrl"), "b.jpg|s.jpg");
  EXPECT_EQ(program->GetAttr("Createtime").size(), 14u);
  EXPECT_EQ(Cached(programId, "SongList"), "1001,1002");

  CommAgent->CreateProgram("x", "2", "1001", "", "", "", "", "", status, programId);
  EXPECT_EQ(LastSent(CommPath::CreateProgram).Param("n"), "0");
}

TEST_F(MyProgramsTest, UpdateProgramOfAPublishedProgramWritesTheNewItems) {
  CommAgent->SyncMyPrograms();
  // Starts as if the file of stamp s1 had already been offered, so that any name added later is
  // visible.
  SongListFileNames = "2001@s1.slist";
  SongListBaseUrl = "http://127.0.0.1/slist/";
  std::string status;
  CommAgent->UpdateProgram("2001", G("新名"), "", "", "", "", "", "kw", G("新说明"), "3", status);
  EXPECT_EQ(status, "000");
  TCommonInfoNode* program = OwnProgram("2001");
  // A published program keeps its name; the change waits in NewName, and Flag goes from "1" to
  // "2".
  EXPECT_EQ(program->GetAttr("Name"), G("清晨音乐"));
  EXPECT_EQ(program->GetAttr("NewName"), G("新名"));
  EXPECT_EQ(program->GetAttr("Flag"), "2");
  // No song list: no cache change, no file, no older name offered.
  EXPECT_EQ(Cached("2001", "SongList"), "1001,1003,1005");
  EXPECT_EQ(SongListFileNames, "2001@s1.slist");

  CommAgent->UpdateProgram("2001", G("新名"), "", "", "", "", "1002,1004", "kw", "", "3", status);
  const std::string newStamp = Cached("2001", "ServerStamp");
  EXPECT_NE(newStamp, "s1");
  EXPECT_EQ(Cached("2001", "SongList"), "1002,1004");
  // A new song list adds the name of the file it replaces, still with stamp s1, behind a "|".
  // Names already present are not filtered out, hence the same one twice.
  EXPECT_EQ(SongListFileNames, "2001@s1.slist|2001@s1.slist");
  EXPECT_TRUE(fs::exists(UserDataPath + "2001@" + newStamp + ".slist"));
}

// The trial run's stand-in stamps song lists as the service does, with the
// time of the change, so the editor's "最后更新时间" shows a date.
TEST_F(MyProgramsTest, TheTrialStandinsStampsAreDatesThatRiseWithEveryChange) {
  {
    auto& files = Standin->State<standin::TUserFilesState>(standin::kUserFilesModule);
    std::lock_guard<std::mutex> lock(files.Mutex);
    files.UseDateStamps();
  }
  // Fourteen digits starting with "20": 20250131120000 passes, "s1" fails on its length. Month and
  // day are not checked.
  const auto isDate = [](const std::string& stamp) {
    return stamp.size() == 14 && stamp.find_first_not_of("0123456789") == std::string::npos &&
           stamp.rfind("20", 0) == 0;
  };
  CommAgent->SyncMyPrograms();
  const std::string before = OwnProgram("2001")->GetAttr("SongListTimestamp");
  EXPECT_TRUE(isDate(before)) << before;
  std::string status;
  std::vector<std::string> stamps;
  for (const char* songs : {"1002,1004", "1001"}) {
    CommAgent->UpdateProgram("2001", G("新名"), "", "", "", "", songs, "kw", "", "3", status);
    ASSERT_EQ(status, "000");
    stamps.push_back(Cached("2001", "ServerStamp"));
    EXPECT_TRUE(isDate(stamps.back())) << stamps.back();
  }
  // Stamps of equal length made of digits sort as text just as they do as numbers. The comparison
  // is strict, so two updates in quick succession must still get different stamps.
  EXPECT_LT(before, stamps[0]);
  EXPECT_LT(stamps[0], stamps[1]);
}

TEST_F(MyProgramsTest, UpdatesOfAnotherUsersProgramAreRefusedAndChangeNothing) {
  const auto program = [this](size_t index) {
    auto& files = Standin->State<standin::TUserFilesState>(standin::kUserFilesModule);
    std::lock_guard<std::mutex> lock(files.Mutex);
    return files.Programs.at(index);
  };
  const struct {
    const char* Name;
    std::function<void(const std::string& programId, std::string& status)> Send;
  } cases[] = {{"111, name and song list",
                [](const std::string& id, std::string& status) {
                  CommAgent->UpdateProgram(id, G("改名"), "", "", "", "", "1002,1004", "kw", "", "0", status);
                }},
               {"119, song list", [](const std::string& id, std::string& status) {
                  CommAgent->UpdateStationProgram("3001", "", "1003,1004", G("改名"), id, status);
                }}};
  // 2001 is the session's user's, 2002 the second user's.
  ASSERT_EQ(program(0).Id, "2001");
  ASSERT_EQ(program(2).Id, "2002");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CommAgent = SessionAgent();
    CommAgent->SyncMyPrograms();
    const std::string ownStamp = program(0).Stamp;
    std::string status;
    // The same request first goes to the user's own program. Its success and the new stamp show
    // that the request works, so the refusal that follows is due to the owner alone.
    c.Send("2001", status);
    EXPECT_EQ(status, "000");
    EXPECT_NE(program(0).Stamp, ownStamp);
    const standin::TOwnProgram before = program(2);
    c.Send("2002", status);
    EXPECT_EQ(status, "997") << "the service's refusal";
    EXPECT_EQ(program(2).Name, before.Name);
    EXPECT_EQ(program(2).SongList, before.SongList);
    EXPECT_EQ(program(2).Stamp, before.Stamp);
  }
  // Both cases wrote to 2001 in turn, 1002,1004 and then 1003,1004; the last one stands.
  EXPECT_EQ(program(0).SongList, "1003,1004");
}

TEST_F(MyProgramsTest, TheUsersPictureSetWith509ComesBackWithTheOwnDetails) {
  TUserInfo self;
  std::string status;
  CommAgent->GetSelfInfo(self, status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(self.PictureUrl, "");
  const std::string picture = "http://127.0.0.1:9/uploadimg/user/00/00/10001.jpg";
  EXPECT_EQ(CommAgent->SetUserPicture(picture), "000");
  // A fresh object, so the picture must come from the second reply. The unchanged EMail shows that
  // setting it left that detail alone.
  TUserInfo again;
  CommAgent->GetSelfInfo(again, status);
  EXPECT_EQ(status, "000");
  EXPECT_EQ(again.PictureUrl, picture);
  EXPECT_EQ(again.EMail, self.EMail);
  auto& files = Standin->State<standin::TUserFilesState>(standin::kUserFilesModule);
  std::lock_guard<std::mutex> lock(files.Mutex);
  EXPECT_EQ(files.UserPictures, (std::map<std::string, std::string>{{"10001", picture}}));
}

TEST_F(MyProgramsTest, StationDescriptionsGetLineBreaks) {
  std::string status;
  CommAgent->GetMyStation("2001", status);
  EXPECT_EQ(status, "000");
  TCommonInfoNode* station = nullptr;
  // The id joins the user, the program and the station: 2001 followed by 3001.
  ASSERT_TRUE(ProgramInfoManager->FindById("UId10001ProgramSList20013001", station));
  EXPECT_EQ(station->GetAttr("Description"), G("第一行") + "\r\n" + G("第二行"));
  EXPECT_EQ(GLocalInfoManager->GetStationProgramList("10001", "3001")->GetAttr("ProgramList"), "2001,2003");
}

}  // namespace
}  // namespace yoxa
