// The user's local stores built at login, the song-list and plain downloads
// with their faults, and the upload requests, against the stand-in.
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "service/session/LocalStores.h"
#include "service/stores/SongListFile.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/UserFiles.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

// Gives each test a logged-in user on a fresh data folder. The code under test works on
// process-wide variables (AppPath, UserDataPath, CurUserInfo, the stores and the picker's
// song-list names), so SetUp sets them or clears them, and TearDown frees the stores again.
class LocalStoresTest : public test::TStandinTest {
 protected:
  void SetUp() override {
    TStandinTest::SetUp();
    // Ends in a slash because the paths below are built by plain joining.
    AppPath = (Temp / "app").string() + "/";
    fs::create_directories(AppPath + "Data");
    LoginAs("10001");
    SongListFileNames.clear();
    SongListBaseUrl.clear();
  }
  void TearDown() override {
    // Before the base fixture goes, as the stores work on files below its temp folder.
    FreeLocalStores();
    SongListFileNames.clear();
    SongListBaseUrl.clear();
    TStandinTest::TearDown();
  }
  // Only switches the globals and creates the folder. Stores already built stay those of the
  // earlier user until CreateLocalStores runs again.
  void LoginAs(const std::string& userId) {
    CurUserInfo.Id = userId;
    CurUserInfo.IsGuest = false;
    UserDataPath = AppPath + "Data/" + userId + "/";
    fs::create_directories(UserDataPath);
  }
  standin::TUserFilesState& Files() { return Standin->State<standin::TUserFilesState>(standin::kUserFilesModule); }
  std::string FileUrl(const std::string& name) {
    return Standin->BaseUrl(standin::kUserFilesModule) + "/files/" + name;
  }
  void PutFile(const std::string& name, std::string body) {
    std::lock_guard<std::mutex> lock(Files().Mutex);
    Files().Files[name] = std::move(body);
  }
  void SetFault(const std::string& name, standin::TFileFault fault) {
    std::lock_guard<std::mutex> lock(Files().Mutex);
    // Faults are keyed by the request path, while the file bodies above are keyed by the bare
    // name.
    Files().Faults["/files/" + name] = fault;
  }
};

TEST_F(LocalStoresTest, CreateLocalStoresBuildsEveryStoreOfTheUser) {
  TCommonInfoNodeManager tree;
  tree.AddInfo(nullptr, TCommonInfo{"0", "1", {{"Name", G("我的音乐收藏")}, {"SongList", "1001"}}});
  // Written before the stores are built, so finding node "1" later proves that it was loaded from
  // the user's folder.
  ASSERT_TRUE(tree.SaveToFile(UserDataPath + kSongStructInfoFileName, false));

  EXPECT_TRUE(CreateLocalStores());
  EXPECT_EQ(SessionStamp.Get().size(), 17u);
  EXPECT_TRUE(ProgramSyncStamp.Empty());
  EXPECT_TRUE(fs::exists(UserDataPath + "MySongData.dat"));
  EXPECT_TRUE(fs::exists(UserDataPath + "MySongDataSonglistIndex.dat"));
  EXPECT_TRUE(fs::exists(AppPath + "Data/SongData.dat"));
  EXPECT_TRUE(fs::exists(AppPath + "Data/AlbumData.dat"));
  ASSERT_TRUE(ProgramInfoManager && GLocalInfoManager && SongStructInfoManager);
  TCommonInfoNode* node = nullptr;
  EXPECT_TRUE(SongStructInfoManager->FindById("1", node));
  // The other tree has a file of its own and must not pick up the song-list nodes.
  EXPECT_FALSE(GLocalInfoManager->FindById("1", node));

  // A guest gets no local stores, which the result reports as false.
  CurUserInfo.IsGuest = true;
  EXPECT_FALSE(CreateLocalStores());
}

TEST_F(LocalStoresTest, UnreadableStoreFilesGiveEmptyStores) {
  WriteFileAtomically(UserDataPath + kGLocalInfoFileName, "<not xml");
  ASSERT_TRUE(CreateLocalStores());
  ASSERT_TRUE(GLocalInfoManager);
  EXPECT_EQ(GLocalInfoManager->GetFirstChild(), nullptr);
  // The unreadable file stays as it was; building an empty store does not overwrite it.
  EXPECT_EQ(ReadWholeFile(UserDataPath + kGLocalInfoFileName), "<not xml");
}

TEST_F(LocalStoresTest, AnotherUsersLoginReplacesTheStoresWhileOtherThreadsUseThem) {
  ASSERT_TRUE(CreateLocalStores());
  const std::string firstStamp = SessionStamp.Get();
  TSongData song;
  song.Id = 77;
  song.SongName = "a";
  ASSERT_TRUE(MySongDataBase->AddSong(song));
  // Holds the first user's store beyond its replacement, as a thread in the middle of a lookup
  // would.
  const std::shared_ptr<TSongDataBaseManager> firstCollection = MySongDataBase.Get();

  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  // Looks songs up through the global store all the time while the main thread below keeps
  // replacing it.
  std::thread reader([&] {
    while (!stop) {
      IsSongInMyMusic("77");
      ++lookups;
    }
  });
  for (int i = 0; i < 5; ++i) {
    LoginAs(i % 2 == 0 ? "10002" : "10001");
    ASSERT_TRUE(CreateLocalStores());
  }
  LoginAs("10002");
  ASSERT_TRUE(CreateLocalStores());
  // Makes sure the reader really ran; on a busy machine the logins could be over before its first
  // lookup.
  ASSERT_TRUE(test::WaitUntil([&] { return lookups.load() > 10; }));
  stop = true;
  reader.join();

  // Stamps are compared as text, which works because they have a fixed length of 17 characters, so
  // a later login sorts higher.
  EXPECT_GT(SessionStamp.Get(), firstStamp);
  EXPECT_EQ(MySongDataBase->BasePath(), AppPath + "Data/10002/MySongData");
  // Song 77 was added only to the first user's collection, and the current store belongs to 10002.
  EXPECT_FALSE(IsSongInMyMusic("77"));
  // A user of the replaced store still holds it whole.
  EXPECT_TRUE(firstCollection->RecordExists(77, true));
}

TEST_F(LocalStoresTest, IsSongInMyMusicLooksOnlyAtShortNumbers) {
  ASSERT_TRUE(CreateLocalStores());
  TSongData song;
  song.Id = 123;
  ASSERT_TRUE(MySongDataBase->AddSong(song));
  // Only short decimal numbers are looked up. Ids of ten digits and more, ids with other
  // characters and the empty id count as present without being in the store; "0" is looked up and
  // is missing.
  const struct {
    std::string Id;
    bool Present;
  } cases[] = {{"123", true}, {"124", false}, {"1234567890", true}, {"20260101000001", true},
               {"12a", true}, {"", true},     {"0", false}};
  for (const auto& c : cases) EXPECT_EQ(IsSongInMyMusic(c.Id), c.Present) << "'" << c.Id << "'";
}

TEST_F(LocalStoresTest, SongListFilesOfTheServiceStayBareNamesInTheUsersFolder) {
  EXPECT_EQ(SongListLocalFile("2001@s1.slist"), fs::path(UserDataPath) / "2001@s1.slist");
  for (const std::string& name :
       std::vector<std::string>{"", "../2001@s1.slist", "a/b.slist", "a\\b.slist", "..", std::string(201, 'x')}) {
    // An empty result means that the name is refused: it is empty, holds a slash or backslash, is
    // "..", or is too long at 201 characters.
    EXPECT_FALSE(SongListLocalFile(name)) << name;
  }
  // From Data/10001/ the two steps up would put the file straight into the application folder,
  // which is where the next line looks.
  SaveSongListFile("../../evil", "1001", "s1");
  EXPECT_FALSE(fs::exists(AppPath + "evil@s1.slist"));
}

TEST_F(LocalStoresTest, SaveSongListFileNeverRewritesAndSkipsEmptyLists) {
  SaveSongListFile("2001", "", "s9");
  EXPECT_FALSE(fs::exists(UserDataPath + "2001@s9.slist"));
  SaveSongListFile("2001", "1001,1002", "s9");
  // The file exists already, so these ids are dropped and the first list stays.
  SaveSongListFile("2001", "1003", "s9");
  std::string ids;
  ASSERT_TRUE(ReadSongListFile(UserDataPath + "2001@s9.slist", ids));
  EXPECT_EQ(ids, "1001,1002");
}

TEST_F(LocalStoresTest, AddSongListFileNameWaitsForThePickersNames) {
  AddSongListFileName("2001", "s1");
  EXPECT_EQ(SongListFileNames, "");
  // Both the names and the base address are set here, as they are once the picker has its answer;
  // before that, adding a name did nothing.
  SongListFileNames = "2003@s1.slist";
  SongListBaseUrl = "http://127.0.0.1/slist/";
  AddSongListFileName("2001", "s1");
  EXPECT_EQ(SongListFileNames, "2003@s1.slist|2001@s1.slist");
}

TEST_F(LocalStoresTest, DownloadSongListIdsRewritesTheFileWithCompleteGroups) {
  // 15 pieces: two whole songs and one piece of a third.
  std::string fields;
  for (int i = 0; i < 15; ++i) {
    if (i > 0) fields += standin::kFieldSeparator;
    // Seven pieces make one song and the id comes first, so ids stand at 0, 7 and 14. 15 pieces
    // give two whole groups, and the lone piece 14 drops 1003.
    fields += i == 0 ? "1001" : i == 7 ? "1002" : i == 14 ? "1003" : "x";
  }
  // Six bytes of head, the deflated fields, then a tail of 14 bytes that is not part of the packed
  // data.
  PutFile("p.slist", "YOXA01" + standin::Deflate(fields) + "TRAILER-14-BYT");
  auto agent = SessionAgent();
  const std::string file = UserDataPath + "2001@s1.slist";
  EXPECT_EQ(agent->DownloadSongListIds(FileUrl("p.slist"), file), "1001,1002");
  std::string ids;
  ASSERT_TRUE(ReadSongListFile(file, ids));
  EXPECT_EQ(ids, "1001,1002");
  // Without an address there is nothing to load; the empty answer must not touch the file.
  EXPECT_EQ(agent->DownloadSongListIds("", file), "");
  // The song-list reader's own checks hold for a download too: an id that is
  // no decimal number, or a file that is no song list, gives nothing and the
  // file keeps its ids.
  for (const std::string& body : {standin::PackedSongListFile({"1001", "10x2"}),
                                  standin::PackedSongListFile({"\xFF\xFE"
                                                               "12"}),
                                  "NOLIST" + standin::Deflate(fields)}) {
    PutFile("p.slist", body);
    EXPECT_EQ(agent->DownloadSongListIds(FileUrl("p.slist"), file), "");
    ASSERT_TRUE(ReadSongListFile(file, ids));
    EXPECT_EQ(ids, "1001,1002");
  }
}

TEST_F(LocalStoresTest, AFailedSongListOrFileDownloadLeavesTheGoodFile) {
  PutFile("p.slist", standin::PackedSongListFile({"1001", "1002"}));
  PutFile("pic.png", std::string(4000, 'P'));
  // The fault's values are the status, an empty body, a dropped connection and a delay in
  // milliseconds. The last case has no fault at all, only a bad body, and it must stay last
  // because it replaces p.slist for good.
  const struct {
    const char* Name;
    standin::TFileFault Fault;
    std::string Body;  // empty: the good file
  } cases[] = {
      {"error status", {500, false, false, 0}, ""},
      {"empty body", {200, true, false, 0}, ""},
      {"dropped connection", {200, false, true, 0}, ""},
      {"not packed", {200, false, false, 0}, "YOXA01 this is no zlib stream at all"},
  };
  auto agent = SessionAgent();
  const std::string listFile = UserDataPath + "2001@s1.slist";
  const std::string plainFile = UserDataPath + "pic.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both files are made good again in each round, so damage done by one case cannot hide or
    // cause a failure in the next.
    ASSERT_TRUE(WriteSongListFile(listFile, "5,6"));
    WriteFileAtomically(plainFile, "good");
    if (!c.Body.empty()) PutFile("p.slist", c.Body);
    SetFault("p.slist", c.Fault);
    SetFault("pic.png", c.Fault);
    EXPECT_EQ(agent->DownloadSongListIds(FileUrl("p.slist"), listFile), "");
    std::string ids;
    EXPECT_TRUE(ReadSongListFile(listFile, ids));
    EXPECT_EQ(ids, "5,6");
    // In the "not packed" case pic.png itself is served without a fault, so its download would
    // rightly succeed.
    if (c.Body.empty()) {
      EXPECT_THROW(agent->DownloadFile(FileUrl("pic.png"), plainFile, false), EYoxaError);
      EXPECT_EQ(ReadWholeFile(plainFile), "good");
    }
    // With true the content must unpack as well: the "not packed" body arrives with status 200 and
    // still throws, and the target keeps its old text.
    EXPECT_THROW(agent->DownloadFile(FileUrl("p.slist"), plainFile, true), EYoxaError);
    EXPECT_EQ(ReadWholeFile(plainFile), "good");
  }
  SetFault("pic.png", {});
  // What a download killed half-way left beside the file goes with the next.
  const std::string stale = UserDataPath + ".pic.png.tmp-k1lled00";
  WriteFileAtomically(stale, "half a picture");
  agent->DownloadFile(FileUrl("pic.png"), plainFile, false);
  EXPECT_EQ(ReadWholeFile(plainFile), std::string(4000, 'P'));
  EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST_F(LocalStoresTest, SlowDownloadsEndAtTheTransportsTimeOut) {
  PutFile("slow.bin", "late");
  SetFault("slow.bin", {200, false, false, 3000});
  auto agent = SessionAgent();
  TCommToolSettings settings = test::FastSettings();
  // The answer takes 3000 ms and the whole transfer may take 300, so the time-out has to end it.
  settings.TotalTimeoutMs = 300;
  agent->Tool->SetSettings(settings);
  WriteFileAtomically(UserDataPath + "slow.bin", "old");
  EXPECT_THROW(agent->DownloadFile(FileUrl("slow.bin"), UserDataPath + "slow.bin", false), ENetworkError);
  EXPECT_EQ(ReadWholeFile(UserDataPath + "slow.bin"), "old");
}

TEST_F(LocalStoresTest, GetUploadServerNeedsASession) {
  // An agent that never logged in: the service refuses the request.
  THttpCommAgent neverLoggedIn;
  neverLoggedIn.Tool->SetSettings(test::FastSettings());
  neverLoggedIn.Host = HostAddress();
  EXPECT_EQ(neverLoggedIn.GetUploadServer(), "-1");
  // A logged-out agent sends nothing.
  auto agent = SessionAgent();
  EXPECT_EQ(agent->GetUploadServer(), "up-pass-7");
  // Key "-1" and an empty session make up the logged-out state.
  agent->SetKey("-1");
  agent->SetSession(std::string());
  // Forgets the earlier successful request, so the check below sees only what the logged-out agent
  // sends.
  Host().ClearRequests();
  EXPECT_EQ(agent->GetUploadServer(), "-1");
  EXPECT_TRUE(Sent(CommPath::GetUploadServer).empty());
}

TEST_F(LocalStoresTest, UploadedSongsOfOtherKindsAreLeftOut) {
  auto agent = SessionAgent();
  TSongInfoList songs;
  // "000" is the service's success code. One song remains; entries of other kinds are dropped
  // while the answer is read.
  EXPECT_EQ(agent->GetUploadedSongs(songs), "000");
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0]->Id, "20260101000001");
  EXPECT_EQ(songs[0]->Name, G("我的歌"));
  EXPECT_EQ(songs[0]->FileUrl, "up/a.mp3");
  EXPECT_EQ(songs[0]->FileSize, 3072);
  EXPECT_TRUE(songs[0]->UploadFlag);
  EXPECT_EQ(songs[0]->Source, 4);

  TSongInfo added;
  added.Id = "20260101000009";
  added.Name = G("新歌");
  added.FileUrl = "up/c.ogg";
  added.Seconds = 99;
  EXPECT_EQ(agent->AddUploadedSong(added), "000");
  const auto sent = LastSent(CommPath::AddUploadedSong);
  // The name was put in through G() and must reach the service as the plain text written here.
  EXPECT_EQ(sent.Param("t"), "新歌");
  EXPECT_EQ(sent.Param("st"), "99");
  EXPECT_EQ(sent.Param("un"), "测试");
  EXPECT_EQ(agent->DeleteUploadedSong("20260101000001"), "000");
  // Emptied before it is filled again, so the size counts only the second answer: the deleted song
  // is gone and the added one is there.
  songs.clear();
  agent->GetUploadedSongs(songs);
  ASSERT_EQ(songs.size(), 1u);
  EXPECT_EQ(songs[0]->Id, "20260101000009");
}

TEST_F(LocalStoresTest, ProgramSongListFilesComeWithTheirBase) {
  auto agent = SessionAgent();
  std::string names, status, base;
  agent->GetProgramSongListFiles("2001,2003", names, status, base);
  EXPECT_EQ(status, "000");
  // Joined with "|", the same form AddSongListFileName extends.
  EXPECT_EQ(names, "2001@s1.slist|2003@s1.slist");
  EXPECT_EQ(base, Standin->BaseUrl(standin::kUserFilesModule) + "/slist/");
  // The base ends in a slash, so base and name simply join to the address. SongListLocalFile
  // returns an optional, dereferenced here because this name is a valid one.
  EXPECT_EQ(agent->DownloadSongListIds(base + "2001@s1.slist", SongListLocalFile("2001@s1.slist")->string()),
            "1001,1003,1005");
}

TEST_F(LocalStoresTest, CollectionFilesGoThroughTheUsersSongListTree) {
  ASSERT_TRUE(CreateLocalStores());
  // Three nodes of different kinds: the search node "-1", the collection itself "1" and a user's
  // list "2". Only the last may turn up among the exported song lists.
  SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", "-1", {{"Name", "search"}}});
  SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", "1", {{"Name", G("我的音乐收藏")}, {"SongList", ""}}});
  SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", "2", {{"Name", G("旧列表")}, {"SongList", "1002"}}});
  const std::string exported = UserDataPath + "mine.slib";
  ASSERT_TRUE(ExportCollectionFile(exported, "1001"));
  const TCollectionFileContent content = ParseCollectionBytes(ReadWholeFile(exported), exported);
  // The collection's ids come from the argument; its node in the tree has an empty SongList.
  EXPECT_EQ(content.Collection.SongList, "1001");
  ASSERT_EQ(content.SongLists.size(), 1u);
  EXPECT_EQ(content.SongLists[0].Name, G("旧列表"));

  TSongData song;
  song.Id = 1001;
  song.SongName = "a";
  // Only 1001 is known to the song database, so 4242 from the imported file cannot enter the
  // collection.
  ASSERT_TRUE(SongDataBase->AddSong(song));
  TCollectionFileContent incoming;
  incoming.Collection = {"1", std::string(kCollectionRecordName), "1001,4242"};
  incoming.SongLists = {{"3", G("新列表"), "1001"}};
  const std::string imported = UserDataPath + "theirs.slib";
  WriteFileAtomically(imported, BuildCollectionBytes(incoming));
  std::string error;
  ASSERT_TRUE(ImportCollectionFile(imported, &error)) << error;
  EXPECT_TRUE(IsSongInMyMusic("1001"));
  EXPECT_FALSE(IsSongInMyMusic("4242"));
  const TSongListRecords tree = SongListTreeRecords();
  // The search node, the collection and the imported list "3". The old list "2" was replaced, not
  // kept beside it.
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[2].Id, "3");
  // Reads the tree back from disk to show that the import saved it and did not only change it in
  // memory.
  TCommonInfoNodeManager saved;
  ASSERT_TRUE(saved.LoadFromFile(UserDataPath + kSongStructInfoFileName, false));
  TCommonInfoNode* node = nullptr;
  EXPECT_TRUE(saved.FindById("3", node));
  EXPECT_FALSE(saved.FindById("2", node));
}

TEST_F(LocalStoresTest, SongIdsGoIntoTheUsersCollectionAndSongListTree) {
  // The second argument is the id of the target list. Without stores the call throws and does not
  // quietly drop the ids.
  EXPECT_THROW(ImportSongIdsIntoList("1001", 2), EYoxaError) << "no stores yet";
  ASSERT_TRUE(CreateLocalStores());
  SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", "1", {{"Name", G("我的音乐收藏")}, {"SongList", ""}}});
  SongStructInfoManager->AddInfo(nullptr, TCommonInfo{"0", "2", {{"Name", G("旧列表")}, {"SongList", "1002"}}});
  TSongData song;
  song.Id = 1001;
  song.SongName = "a";
  ASSERT_TRUE(SongDataBase->AddSong(song));
  // 4242 is unknown to the song database and is skipped; 1001 enters both the collection and list
  // "2".
  ImportSongIdsIntoList("4242,1001", 2);
  EXPECT_TRUE(IsSongInMyMusic("1001"));
  TCommonInfoNodeManager saved;
  ASSERT_TRUE(saved.LoadFromFile(UserDataPath + kSongStructInfoFileName, false));
  TCommonInfoNode* node = nullptr;
  ASSERT_TRUE(saved.FindById("2", node));
  // The imported ids replace the list's old content: 1002 is gone, and 4242 was never added.
  EXPECT_EQ(node->GetAttr("SongList"), "1001");
}

}  // namespace
}  // namespace yoxa
