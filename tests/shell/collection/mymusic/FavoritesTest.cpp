// Favourite programs and stations on the page against the stand-in: stored
// details at once, fetched ones after the four jobs, the station's slots and
// the picture ring, removal, and the job ring when it is full.
#include <QLabel>
#include <QStackedWidget>

#include <atomic>
#include <thread>

#include "platform/FileUtils.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/UserLists.h"
#include "shell/collection/mymusic/FavoriteDetails.h"
#include "tests/shell/collection/mymusic/MyMusicTestSupport.h"
#include "tools/standin/PlayerCatalogue.h"

namespace yoxa::mymusictest {
namespace {

namespace fs = std::filesystem;

class FavoritesTest : public TMyMusicTest {
 protected:
  // Writes the list of favourite programs as a small tree: a root record "p" under "0", and the
  // programs under "p". Program 2101 becomes record "p2101", which is also the id its tree node is
  // looked up by.
  void WriteFavoritePrograms(const std::vector<std::pair<std::string, std::string>>& programs) {
    std::vector<TCommonInfo> records = {{"0", "p", {}}};
    for (const auto& [id, name] : programs) records.push_back({"p", "p" + id, {{"Name", name}}});
    WriteStore(File("FPL.dat"), records);
  }
  // Same layout as the programs, with "s" as the root and as the prefix of the station ids.
  void WriteFavoriteStations(const std::vector<std::pair<std::string, std::string>>& stations) {
    std::vector<TCommonInfo> records = {{"0", "s", {}}};
    for (const auto& [id, name] : stations) records.push_back({"s", "s" + id, {{"Name", name}}});
    WriteStore(File("FSL.dat"), records);
  }
  // Hidden slots are left out, so the size of the result tells how far a station has been filled
  // in, and an empty result means that no slot is shown. Names are held in GBK and converted here
  // to compare with the UTF-8 literals.
  std::vector<std::string> VisibleSlotNames() {
    std::vector<std::string> names;
    for (const auto& slot : Page->ProgramPanel->Items) {
      if (slot->SlotVisible) names.push_back(GbkToUtf8(slot->Program.Name));
    }
    return names;
  }
};

TEST_F(FavoritesTest, AFavouriteProgramShowsItsStoredDetailsAtOnceAndTheFetchedOnesAfterItsJobs) {
  WriteFavoritePrograms({{"2101", "   "}});
  WriteStore(File("FPD.dat"), {{"0", "p2101", {{"Name", G("旧名字")}, {"Description", "old"}, {"PicUrl", ""}}},
                               {"p2101", "s9", {{"SongName", "x"}, {"PlayTime", "100"}}}});
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* node = Node("p2101", kFavoriteProgramsNode);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(page.Info(node)->Name, "p2101") << "a blank name is shown as the id";
  EXPECT_TRUE(page.Info(node)->NeedsFetch);

  Select(node);
  EXPECT_EQ(page.DistributPageControl->currentWidget(), page.ProgramTabSheet);
  EXPECT_EQ(page.ProgramNameLabel->text(), QString::fromUtf8("旧名字"));
  EXPECT_EQ(SongIds(page.ProgramSongGrid), (std::vector<std::string>{"9"}));
  // Checked without a wait: the flag drops when the jobs are queued, not when their results
  // arrive, so choosing the node again does not queue them twice.
  EXPECT_FALSE(page.Info(node)->NeedsFetch);

  ASSERT_TRUE(test::WaitUntil([&] { return SongIds(page.ProgramSongGrid).size() == 3; }));
  // Fetched songs join the stored ones instead of replacing them: 9 stays first, then come 1101
  // and 1102.
  EXPECT_EQ(SongIds(page.ProgramSongGrid), (std::vector<std::string>{"9", "1101", "1102"}));
  EXPECT_EQ(page.ProgramNameLabel->text(), QString::fromUtf8("晨间节目"));
  EXPECT_EQ(page.DJNameLabel->text(), QString::fromUtf8("测试用户"));
  EXPECT_EQ(GbkToUtf8(page.Info(node)->Name), "晨间节目");
  ASSERT_FALSE(PageHost.GuideBar.empty());
  EXPECT_EQ(GbkToUtf8(PageHost.GuideBar.back()), "晨间节目") << "the breadcrumb names the node as the tree does";
  // The fetched name is also written back to the list of favourites, where it replaces the blank
  // one.
  EXPECT_EQ(ReadFavorites(kFavoriteProgramsFile, "p", Harness.UserFolder())[0].Name, G("晨间节目"));
  // The picture has a wait of its own because it may arrive later than the songs and names checked
  // above.
  ASSERT_TRUE(test::WaitUntil([&] { return page.Info(node)->Picture != nullptr; }));
  EXPECT_FALSE(page.Info(node)->Picture->Empty());
  // Kept for comparison with the count after the node is chosen a second time.
  const size_t asked = Sent(CommPath::GetPrograms);
  EXPECT_GE(asked, 1u);

  // Chosen again in the same login: only what is stored, no request.
  Select(Node("-4", kFavoriteProgramsNode));
  Select(node);
  EXPECT_EQ(SongIds(page.ProgramSongGrid), (std::vector<std::string>{"9", "1101", "1102"}));
  EXPECT_EQ(Sent(CommPath::GetPrograms), asked);
}

// After a new login the page names no favourite of the last one: its songs
// were cleared at the logout and its node went with the old tree.
TEST_F(FavoritesTest, ANewLoginLeavesNoFavouriteNamedWithoutItsSongs) {
  WriteFavoritePrograms({{"2101", G("晨间节目")}});
  TMyMusicForm& page = LoggedInPage();
  Select(Node("p2101", kFavoriteProgramsNode));
  ASSERT_TRUE(test::WaitUntil([&] { return SongIds(page.ProgramSongGrid).size() == 2; }));
  ASSERT_EQ(GbkToUtf8(PageHost.GuideBar.back()), "晨间节目");

  // The stores are created anew between the logout and the login, so that the second login finds
  // them in place.
  page.LoggedOut();
  ASSERT_TRUE(CreateLocalStores());
  page.LoggedIn();
  // LoggedIn returns before the programs are loaded; the focused node is looked at only after
  // that.
  ASSERT_TRUE(test::WaitUntil([&] { return page.ProgramsLoaded; }));
  const THisInfo* shown = page.Info(page.SongSortTree->FocusedNode());
  ASSERT_NE(shown, nullptr) << "the page shows a node of the new tree";
  EXPECT_EQ(shown->Id, kCustomListsBranchId);
  EXPECT_EQ(page.DistributPageControl->currentWidget(), page.SongListTabSheet);
  EXPECT_EQ(PageHost.GuideBar, (std::vector<std::string>{G("我的音乐"), G("我的自定义歌单")}));

  // The favourite chosen again shows its songs from the store at once.
  page.FormShow();
  Select(Node("p2101", kFavoriteProgramsNode));
  // No wait here: the songs must come from what the fetch of the first login stored.
  EXPECT_EQ(SongIds(page.ProgramSongGrid), (std::vector<std::string>{"1101", "1102"}));
}

TEST_F(FavoritesTest, AStationFillsSlotsAToHInStoreOrderAndASlotPlaysItsProgram) {
  // The client's own file of the same name must survive the pictures.
  WriteFileAtomically((Harness.AppFolder() / "Data/Cacheini.ini").string(), "keep");
  WriteFavoriteStations({{standin::kSlotStationId, "nine"}});
  TMyMusicForm& page = LoggedInPage();
  TVirtualNode* node = Node(std::string("s") + standin::kSlotStationId, kFavoriteStationsNode);
  Select(node);
  EXPECT_EQ(page.DistributPageControl->currentWidget(), page.StationTabSheet);
  // Until the fetch is done, the label shows the name from the list of favourites; the served name
  // replaces it below.
  EXPECT_EQ(page.StationNameLabel->text(), "nine");
  ASSERT_TRUE(test::WaitUntil([&] { return VisibleSlotNames().size() == 8; }));
  EXPECT_EQ(VisibleSlotNames(),
            (std::vector<std::string>{"节目1", "节目2", "节目3", "节目4", "节目5", "节目6", "节目7", "节目8"}))
      << "the ninth program finds no slot";
  EXPECT_EQ(page.StationNameLabel->text(), QString::fromUtf8("九档电台"));
  // The slots limit only what is shown: all nine programs are stored under the station.
  EXPECT_EQ(RecordIds(File("FSD.dat"), "s3009").size(), 9u);

  // Slots are numbered from 1, so slot 3 holds the third program, 2203. Playing it also puts the
  // program's name in the label that showed the station's.
  page.ProgramImageDblClick(3);
  ASSERT_EQ(Harness.Player.Played.size(), 1u);
  EXPECT_EQ(Harness.Player.Played[0].Kind, 1);
  EXPECT_EQ(Harness.Player.Played[0].Argument, "2203");
  EXPECT_EQ(page.StationNameLabel->text(), QString::fromUtf8("节目3"));

  // Every program's picture is fetched once; the broken one stays blank.
  ASSERT_TRUE(test::WaitUntil([&] {
    // An entry whose picture could not be loaded stays null and is not counted: nine entries, of
    // which eight are filled.
    int filled = 0;
    for (const TProgramPic& entry : page.PictureRing.Entries()) filled += entry.Picture ? 1 : 0;
    return filled == 8;
  }));
  // The ninth program has an entry in the ring although it has no slot.
  EXPECT_EQ(page.PictureRing.Entries().size(), 9u);
  EXPECT_EQ(ReadWholeFile((Harness.AppFolder() / "Data/Cacheini.ini").string()), "keep");
  EXPECT_FALSE(page.ProgramPanel->SlotOf(1)->Program.Picture->Empty());

  // The slot's name and DJ open their pages in the detail popup.
  Harness.MiniWebAnswer = 0;
  // Slot 2 holds program 2202, whose DJ is user 10002; both ids have to turn up in the addresses
  // opened.
  page.ProgramNameLabelClick(2);
  page.ProgramDJLabelClick(2);
  ASSERT_EQ(Harness.MiniWebs.size(), 2u);
  EXPECT_EQ(Harness.MiniWebs[0],
            "http://" + Harness.ProfileHost + "program_detail.php?ProgramId=2202 节目详细信息 3/2");
  EXPECT_EQ(Harness.MiniWebs[1], "http://" + Harness.ProfileHost + "dj_detail.php?UserId=10002 DJ档案 1/0");
}

TEST_F(FavoritesTest, RemovingTheFocusedStationKeepsItsDetailsForWhenItComesBack) {
  // The second station keeps the list from becoming empty, so the check after the removal can tell
  // one record removed from a file wiped.
  WriteFavoriteStations({{standin::kSlotStationId, "nine"}, {"3001", ""}});
  TMyMusicForm& page = LoggedInPage();
  Select(Node("s3009", kFavoriteStationsNode));
  ASSERT_TRUE(test::WaitUntil([&] { return VisibleSlotNames().size() == 8; }));
  // Removal works on the focused node. It clears the slots and the label and takes the station out
  // of the list file, but leaves the details file alone.
  page.DeleteItemClick();
  EXPECT_EQ(Node("s3009", kFavoriteStationsNode), nullptr);
  EXPECT_TRUE(VisibleSlotNames().empty());
  EXPECT_TRUE(page.StationNameLabel->text().isEmpty());
  EXPECT_EQ(RecordIds(File("FSL.dat"), "s"), (std::vector<std::string>{"s3001"}));
  EXPECT_EQ(RecordIds(File("FSD.dat"), "s3009").size(), 9u);

  TStationInfo station;
  station.Id = standin::kSlotStationId;
  station.Name = "again";
  // The station is added straight to the user's folder, not through the page, so FormShow has to
  // run before its node is looked for.
  AddStationToFavorites(station, Harness.UserFolder(), std::make_shared<TLoggingMessageBoxService>());
  page.FormShow();
  Host().ClearRequests();
  Select(Node("s3009", kFavoriteStationsNode));
  // No wait here either: a fetch would need time, so the eight slots can only come from the
  // details that outlived the removal.
  EXPECT_EQ(VisibleSlotNames().size(), 8u) << "shown from the stored details at once";
}

// The picture went with the removed node; the node of the favourite added
// back has none, and fetches it again instead of keeping the default.
TEST_F(FavoritesTest, AFavouriteProgramAddedBackInTheSameLoginShowsItsOwnPictureAgain) {
  WriteFavoritePrograms({{"2101", G("晨间节目")}});
  TMyMusicForm& page = LoggedInPage();
  Select(Node("p2101", kFavoriteProgramsNode));
  ASSERT_TRUE(test::WaitUntil([&] {
    const THisInfo* info = page.Info(Node("p2101", kFavoriteProgramsNode));
    // The picture must have arrived before the node is removed. Otherwise the first request could
    // still be under way, and its late result could pass for a new fetch.
    return info->Picture != nullptr && !info->Picture->Empty();
  }));
  page.DeleteItemClick();
  ASSERT_EQ(Node("p2101", kFavoriteProgramsNode), nullptr);

  TProgramInfo program;
  program.Id = "2101";
  program.Name = G("晨间节目");
  std::string message;
  AddProgramToFavorites(program, message, Harness.UserFolder(), std::make_shared<TLoggingMessageBoxService>());
  page.FormShow();
  TVirtualNode* again = Node("p2101", kFavoriteProgramsNode);
  ASSERT_NE(again, nullptr);
  Select(again);
  // The new node starts without a picture, so one appearing here was asked for after the favourite
  // came back.
  ASSERT_TRUE(test::WaitUntil([&] { return page.Info(again)->Picture != nullptr; }))
      << "the favourite added back asks for its picture";
  EXPECT_FALSE(page.Info(again)->Picture->Empty());
}

TEST_F(FavoritesTest, AFavouriteWhoseJobsFindTheRingFullIsFetchedWhenChosenAgain) {
  WriteFavoritePrograms({{"2101", "morning"}});
  TMyMusicForm& page = LoggedInPage();
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  // Holds the job thread inside one job until release is set, so that jobs added behind it pile up
  // and fill the ring.
  ASSERT_TRUE(page.PageJobThread->AddMethodJob(false, [&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  // The blocking job must be running before the ring is filled; otherwise the thread could take a
  // job in the middle of the count.
  ASSERT_TRUE(test::WaitUntil([&] { return started.load(); }));
  // AddMethodJob returns false once the ring is full, which ends the loop; filled then holds the
  // number of jobs accepted.
  int filled = 0;
  while (page.PageJobThread->AddMethodJob(false, [&] { ++ran; })) ++filled;
  // The bound leaves room for two slots the loop could not get, rather than fixing an exact
  // number.
  EXPECT_GE(filled, TExecuteComFunction::kJobSlots - 2);

  TVirtualNode* node = Node("p2101", kFavoriteProgramsNode);
  Select(node);
  // Choosing the node must neither block nor clear the flag, since a cleared flag would mean that
  // the details are never asked for again.
  EXPECT_TRUE(page.Info(node)->NeedsFetch) << "nothing was queued";
  release = true;
  // Waits until the ring has drained, so the next choice finds room. The queued jobs also hold a
  // reference to the local counter, which must outlive them.
  ASSERT_TRUE(test::WaitUntil([&] { return ran == filled; }));
  // Moving to another node first makes the second Select a real change of node.
  Select(Node("-4", kFavoriteProgramsNode));
  Select(node);
  EXPECT_FALSE(page.Info(node)->NeedsFetch);
  EXPECT_TRUE(test::WaitUntil([&] { return SongIds(page.ProgramSongGrid).size() == 2; }));
}

TEST_F(FavoritesTest, TheTwentyFirstAndTwentySecondPicturesReplaceTheOldestEntries) {
  TPictureRing ring;
  // Ids 0 to 19 take entries 0 to 19. The next write position then wraps round: "20" overwrites
  // entry 0 and moves the position to 1, and "21" overwrites entry 1, with the size staying at 20.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(ring.Reserve(std::to_string(i)));
  EXPECT_FALSE(ring.Reserve("3")) << "an id already held is not fetched again";
  EXPECT_TRUE(ring.Reserve("20"));
  EXPECT_EQ(ring.Entries()[0].ProgramId, "20");
  EXPECT_EQ(ring.PictureRingNext(), 1);
  EXPECT_TRUE(ring.Reserve("21"));
  EXPECT_EQ(ring.Entries()[1].ProgramId, "21");
  EXPECT_EQ(ring.Entries().size(), 20u);
  // A picture is stored by program id, so one that arrives after its entry was overwritten is
  // turned away instead of landing in another program's entry.
  EXPECT_FALSE(ring.Store("0", NewPicture())) << "the entry has gone";
  TPictureRef picture;
  EXPECT_TRUE(ring.Store("21", NewPicture()));
  EXPECT_TRUE(ring.FindCachedPicture("21", &picture));
  EXPECT_NE(picture, nullptr);
  // Clearing also resets the write position, so filling starts again at entry 0.
  ring.ClearPictureRing();
  EXPECT_TRUE(ring.Entries().empty());
  EXPECT_EQ(ring.PictureRingNext(), 0);
}

TEST_F(FavoritesTest, AStoredSongWhosePlayTimeIsNoNumberEndsTheSongs) {
  // "61" is read as 61 seconds, while "1:01" is no plain number and stops the reading. Song 3 is
  // lost with it although its own time is valid.
  WriteStore(File("FPD.dat"), {{"0", "p7", {{"Name", "seven"}}},
                               {"p7", "s1", {{"SongName", "one"}, {"PlayTime", "61"}}},
                               {"p7", "s2", {{"SongName", "two"}, {"PlayTime", "1:01"}}},
                               {"p7", "s3", {{"SongName", "three"}, {"PlayTime", "62"}}}});
  const TFavoriteProgramDetails details = ReadFavoriteProgramDetails(Harness.UserFolder(), "7");
  ASSERT_TRUE(details.Found);
  ASSERT_EQ(details.Songs.size(), 1u);
  EXPECT_EQ(details.Songs[0]->Id, "1");
  EXPECT_EQ(details.Songs[0]->Seconds, 61);
}

TEST_F(FavoritesTest, AFailedFetchLeavesTheStoresAsTheyWere) {
  WriteStore(File("FPD.dat"), {{"0", "p2101", {{"Name", "kept"}}}});
  // The fault is set for this one request only, and makes the details fetch throw before it writes
  // anything.
  standin::SetRequestFault(Host(), "160_pv2.0", standin::TRequestFault::ErrorStatus);
  const TFavoriteContext context{Harness.Agent.get(), "10001", Harness.UserFolder()};
  EXPECT_THROW(FetchFavoriteProgram(context, "2101"), EYoxaError);
  // Lifted before the next fetch, so that a leftover fault cannot be the reason why nothing is
  // stored for 2102.
  standin::SetRequestFault(Host(), "160_pv2.0", standin::TRequestFault::None);
  EXPECT_EQ(ReadFavoriteProgramDetails(Harness.UserFolder(), "2101").Name, "kept");
  // Songs only for a program whose details are stored.
  FetchFavoriteProgramSongs(context, "2102");
  // No temporary file may stay behind beside the store.
  EXPECT_FALSE(fs::exists(File("FPD.dat") + ".tmp"));
  EXPECT_FALSE(ReadFavoriteProgramDetails(Harness.UserFolder(), "2102").Found);
}

TEST_F(FavoritesTest, WithoutAnAgentAFetchFailsAndNoPictureIsAsked) {
  // Details stored already, so the song and program fetches get as far as asking.
  WriteStore(File("FPD.dat"), {{"0", "p2101", {{"Name", "kept"}}}});
  WriteStore(File("FSD.dat"), {{"0", "s2101", {{"Name", "kept"}}}});
  const TFavoriteContext context{nullptr, "10001", Harness.UserFolder()};
  // The four fetches share one signature, so a single loop covers them. Id 2101 has stored details
  // both as a program and as a station.
  for (const auto& fetch :
       {FetchFavoriteProgram, FetchFavoriteProgramSongs, FetchFavoriteStation, FetchStationPrograms}) {
    EXPECT_THROW(fetch(context, "2101"), EYoxaError);
  }
  EXPECT_EQ(ReadFavoriteProgramDetails(Harness.UserFolder(), "2101").Name, "kept");
  EXPECT_EQ(Sent(CommPath::GetPrograms), 0u);
  // The picture download reports a missing agent by returning null, where the fetches above throw.
  EXPECT_EQ(DownloadScaledPicture(nullptr, "http://127.0.0.1:1/p.jpg", 10, 10), nullptr);
}

}  // namespace
}  // namespace yoxa::mymusictest
