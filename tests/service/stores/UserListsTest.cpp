// The user's favourites and song blacklist in the data folder, and the
// friends page's stores.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "tests/TestSupport.h"
#include "tests/service/stores/StoreTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

// Checks the favourites files, the song blacklist and the friends page's stores against a
// temporary data folder. Small builders make stations, programs and song lists, and a recording
// message box stands in for the real one, so tests can compare both the files and the messages a
// user would get. Most calls get the folder and the box as arguments; one test goes through the
// global folder and box instead. Two tests run several threads on the same files.
TStationInfo Station(const std::string& id, const std::string& name) {
  TStationInfo station;
  station.Id = id;
  station.Name = name;
  return station;
}

TProgramInfo Program(const std::string& id, const std::string& name) {
  TProgramInfo program;
  program.Id = id;
  program.Name = name;
  return program;
}

// Makes songs with nothing but an id, in the given order; filtering needs no more than that.
TSongInfoList Songs(const std::vector<std::string>& ids) {
  TSongInfoList songs;
  for (const std::string& id : ids) {
    songs.Add().Id = id;
  }
  return songs;
}

std::vector<std::string> IdsOf(const TSongInfoList& songs) {
  std::vector<std::string> ids;
  for (const auto& song : songs) {
    ids.push_back(song->Id);
  }
  return ids;
}

class UserListsTest : public testing::Test {
 protected:
  // Ends with a slash, so a name can be appended directly, as in DataPath() + "gone/".
  std::string DataPath() const { return Folder_.Path().string() + "/"; }
  // Loads a scrambled file and returns the same store as plain text, so that tests can compare the
  // whole document. It also shows that the file was written scrambled.
  std::string PlainFile(std::string_view name) const {
    TCommonInfoNodeManager store;
    EXPECT_TRUE(store.LoadFromFile(Folder_ / std::string(name), true)) << store.LastError();
    return store.SaveToBytes(false);
  }

  test::TTempFolder Folder_;
  // Shared, because the code under test takes the box as a shared pointer while the test keeps its
  // own to read what was shown.
  std::shared_ptr<test::TRecordingMessageBox> Messages_ = std::make_shared<test::TRecordingMessageBox>();
};

TEST_F(UserListsTest, TheSameStationAddedTwiceIsOneFavourite) {
  EXPECT_EQ(AddStationToFavorites(Station("42", G("早安电台")), DataPath(), Messages_), TFavoriteResult::Added);
  EXPECT_EQ(AddStationToFavorites(Station("42", G("早安电台")), DataPath(), Messages_), TFavoriteResult::AlreadyThere);

  // Both outcomes are reported, so two calls give two boxes, first the success and then the
  // duplicate.
  ASSERT_EQ(Messages_->Shown.size(), 2u);
  EXPECT_EQ(Messages_->Shown[0].Text, G("添加成功！"));
  EXPECT_EQ(Messages_->Shown[1].Text, G("收藏中已经有该电台！"));
  for (const test::TShownBox& box : Messages_->Shown) {
    EXPECT_EQ(box.Caption, G("系统提示信息"));
    EXPECT_EQ(box.Flags, 64u);
  }
  // The id gets a prefix in the file: station 42 becomes s42 under a group record s. There is one
  // entry after two calls, so the duplicate was not written.
  EXPECT_EQ(PlainFile("FSL.dat"),
            "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">"
            "<CommonInfo Id=\"s\" ParentId=\"0\"><CommonInfo Id=\"s42\" ParentId=\"s\" Name=\"" +
                G("早安电台") + "\"/></CommonInfo></AllCommonInfomation>\n");
}

// For a program the text comes back through the message argument and no box is shown. The group
// record p is made with the first program, and later ones are appended behind it.
TEST_F(UserListsTest, TheFirstFavouriteProgramCreatesItsFile) {
  std::string message;
  EXPECT_EQ(AddProgramToFavorites(Program("7", "Seven"), message, DataPath(), Messages_), TFavoriteResult::Added);
  EXPECT_EQ(message, G("添加成功！"));
  EXPECT_EQ(AddProgramToFavorites(Program("8", "Eight"), message, DataPath(), Messages_), TFavoriteResult::Added);
  EXPECT_EQ(AddProgramToFavorites(Program("7", "Seven"), message, DataPath(), Messages_),
            TFavoriteResult::AlreadyThere);
  EXPECT_EQ(message, G("收藏中已经有该节目！"));
  EXPECT_TRUE(Messages_->Shown.empty()) << "the caller shows the program's message";
  EXPECT_EQ(PlainFile("FPL.dat"),
            "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">"
            "<CommonInfo Id=\"p\" ParentId=\"0\"><CommonInfo Id=\"p7\" ParentId=\"p\" Name=\"Seven\"/>"
            "<CommonInfo Id=\"p8\" ParentId=\"p\" Name=\"Eight\"/></CommonInfo></AllCommonInfomation>\n");
}

TEST_F(UserListsTest, AFavouriteThatCannotBeSavedIsNotReportedAsAdded) {
  // Two ways to have no place for the file: a folder that does not exist, and an empty path.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no such folder", DataPath() + "gone/"},
      {"nobody logged in", ""},
  };
  for (const auto& [what, folder] : cases) {
    SCOPED_TRACE(what);
    // The boxes of the previous case are dropped, so the count of one holds for each case by
    // itself.
    Messages_->Shown.clear();
    EXPECT_EQ(AddStationToFavorites(Station("1", "x"), folder, Messages_), TFavoriteResult::SaveFailed);
    ASSERT_EQ(Messages_->Shown.size(), 1u);
    EXPECT_NE(Messages_->Shown[0].Text, G("添加成功！"));
    std::string message;
    EXPECT_EQ(AddProgramToFavorites(Program("1", "x"), message, folder, Messages_), TFavoriteResult::SaveFailed);
    EXPECT_NE(message, G("添加成功！"));
    EXPECT_FALSE(message.empty());
  }
  // The failed saves may leave nothing behind, neither a file nor the missing folder.
  EXPECT_EQ(Folder_.EntryCount(), 0u);
}

TEST_F(UserListsTest, AnUnreadableFavouritesFileIsKeptAsideWhenTheNextFavouriteIsSaved) {
  WriteFileAtomically(Folder_ / "FSL.dat", "garbage");
  EXPECT_EQ(AddStationToFavorites(Station("5", "Five"), DataPath(), Messages_), TFavoriteResult::Added);
  // The first box tells the user which file could not be read, the second that the favourite was
  // added. The damage does not stop the new favourite from being saved.
  ASSERT_EQ(Messages_->Shown.size(), 2u);
  EXPECT_NE(Messages_->Shown[0].Text.find("FSL.dat"), std::string::npos);
  EXPECT_EQ(Messages_->Shown[1].Text, G("添加成功！"));
  // The two entries are the new FSL.dat and the old content, kept under a name ending in .bad.
  EXPECT_EQ(Folder_.EntryCount(), 2u);
  for (const auto& entry : fs::directory_iterator(Folder_.Path())) {
    if (entry.path().extension() == ".bad") {
      EXPECT_EQ(ReadWholeFile(entry.path()), "garbage");
    }
  }
  TCommonInfoNodeManager store;
  ASSERT_TRUE(store.LoadFromFile(Folder_ / "FSL.dat", true));
  TCommonInfoNode* node = nullptr;
  EXPECT_TRUE(store.FindById("s5", node));
}

TEST_F(UserListsTest, BlacklistedSongsAreLeftOutAndTheRestKeepTheirOrder) {
  struct TCase {
    const char* What;
    // A selector, not always the content: "scrambled" stands for the real blacklist built below,
    // and other text is written as it is.
    const char* BlacklistFile;  // nullptr: no file
    std::vector<std::string> Expected;
  };
  TCommonInfoNodeManager blacklist;
  blacklist.AddInfo(nullptr, {"0", "2", {{"SongName", G("歌")}, {"Singer", "s"}}});
  // A song is blacklisted by its record's Id; this one has no name or singer and must still count.
  blacklist.AddInfo(nullptr, {"0", "4", {}});
  const std::string scrambled = blacklist.SaveToBytes(true);
  const std::vector<TCase> cases = {
      {"two of five blacklisted", "scrambled", {"1", "3", "5"}},
      {"no blacklist file", nullptr, {"1", "2", "3", "4", "5"}},
      {"unreadable blacklist file", "garbage", {"1", "2", "3", "4", "5"}},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.What);
    // Removes the file of the case before, so that the case without a file really has none.
    // Removing a missing file is no error.
    fs::remove(Folder_ / "DSL.dat");
    if (each.BlacklistFile != nullptr) {
      WriteFileAtomically(Folder_ / "DSL.dat",
                          std::string(each.BlacklistFile) == "scrambled" ? scrambled : each.BlacklistFile);
    }
    TSongInfoList songs = Songs({"1", "2", "3", "4", "5"});
    RemoveBlacklistedSongs(songs, DataPath());
    EXPECT_EQ(IdsOf(songs), each.Expected);
  }
  // Looks at the file of the last case, so the garbage case has to stay last. Unlike the
  // favourites, an unreadable blacklist is not moved aside.
  EXPECT_EQ(ReadWholeFile(Folder_ / "DSL.dat"), "garbage") << "reading the blacklist never writes it";
}

// Job threads and the play-control thread filter their lists at the same time.
TEST_F(UserListsTest, BlacklistFilteringWorksOnSeveralThreadsAtOnce) {
  TCommonInfoNodeManager blacklist;
  blacklist.AddInfo(nullptr, {"0", "2", {}});
  ASSERT_TRUE(blacklist.SaveToFile(Folder_ / "DSL.dat", true));
  WriteFileAtomically(Folder_ / "broken.dat", "<broken");
  // One slot for each thread. The vector keeps its size while they run and each thread writes its
  // own slot, so the results need no lock.
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it after the thread has
    // started.
    threads.emplace_back([this, i, &results] {
      for (int round = 0; round < 25; ++round) {
        // Each round also fails to parse a broken file, so that error handling in one thread
        // overlaps with good reads in the others.
        TCommonInfoNodeManager unreadable;
        unreadable.LoadFromFile(Folder_ / "broken.dat", false);
        TSongInfoList songs = Songs({"1", "2", "3"});
        RemoveBlacklistedSongs(songs, DataPath());
        results[i] = IdsOf(songs);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, (std::vector<std::string>{"1", "3"}));
  }
}

TEST_F(UserListsTest, TheEntryPointsUseTheLoggedInUsersFolderAndTheClientsMessageBox) {
  // The folder and the message box are global, so both are put back before the checks below and
  // later tests do not inherit them.
  const std::string oldDataPath = UserDataPath;
  UserDataPath = DataPath();
  SetMessageBoxService(Messages_);
  AddStationToFavorites(Station("9", "Nine"));
  std::string message;
  AddProgramToFavorites(Program("9", "Nine"), message);
  TCommonInfoNodeManager blacklist;
  blacklist.AddInfo(nullptr, {"0", "b", {}});
  ASSERT_TRUE(blacklist.SaveToFile(Folder_ / "DSL.dat", true));
  TSongInfoList songs = Songs({"a", "b"});
  RemoveBlacklistedSongs(songs);
  SetMessageBoxService(nullptr);
  UserDataPath = oldDataPath;

  EXPECT_TRUE(fs::exists(Folder_ / "FSL.dat"));
  EXPECT_TRUE(fs::exists(Folder_ / "FPL.dat"));
  // One box for two additions: the station shows its own, the program hands its text to the
  // caller.
  EXPECT_EQ(Messages_->Shown.size(), 1u);
  EXPECT_EQ(message, G("添加成功！"));
  EXPECT_EQ(IdsOf(songs), (std::vector<std::string>{"a"}));
}

TEST_F(UserListsTest, FavouritesAreReadRenamedAndRemovedInTheirFile) {
  std::string message;
  AddProgramToFavorites(Program("7", "Seven"), message, DataPath(), Messages_);
  AddProgramToFavorites(Program("8", ""), message, DataPath(), Messages_);
  // Renaming and removing take the id as stored, with its prefix: program 8 is "p8" here.
  EXPECT_TRUE(SetFavoriteName(kFavoriteProgramsFile, "p8", "Eight", DataPath()));
  EXPECT_FALSE(SetFavoriteName(kFavoriteProgramsFile, "p9", "Nine", DataPath())) << "no such favourite";
  auto favourites = ReadFavorites(kFavoriteProgramsFile, "p", DataPath());
  ASSERT_EQ(favourites.size(), 2u);
  EXPECT_EQ(favourites[0].Id, "p7");
  EXPECT_EQ(favourites[1].Name, "Eight");

  // Takes out one entry and leaves the other, which is read back from the file.
  EXPECT_TRUE(RemoveFavorite(kFavoriteProgramsFile, "p7", DataPath()));
  favourites = ReadFavorites(kFavoriteProgramsFile, "p", DataPath());
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0].Id, "p8");

  // The station file does not exist: nothing is made by a rename or a removal.
  EXPECT_FALSE(SetFavoriteName(kFavoriteStationsFile, "s1", "x", DataPath()));
  EXPECT_FALSE(RemoveFavorite(kFavoriteStationsFile, "s1", DataPath()));
  EXPECT_FALSE(fs::exists(Folder_ / "FSL.dat"));
  // A missing file reads as an empty list, not as an error.
  EXPECT_TRUE(ReadFavorites(kFavoriteStationsFile, "s", DataPath()).empty());
}

// A rename and an addition both change the same file. If one could load it before the other had
// saved, its own save would write the older content back and lose an entry.
TEST_F(UserListsTest, ARenameOnAnotherThreadNeverDropsAFavouriteAddedMeanwhile) {
  std::string message;
  AddProgramToFavorites(Program("0", "Zero"), message, DataPath(), Messages_);
  constexpr int kCount = 60;
  std::thread renamer([&] {
    for (int i = 0; i < kCount; ++i)
      SetFavoriteName(kFavoriteProgramsFile, "p0", "Zero" + std::to_string(i), DataPath());
  });
  for (int i = 1; i <= kCount; ++i) {
    // A separate text for each addition.
    std::string added;
    AddProgramToFavorites(Program(std::to_string(i), "n"), added, DataPath(), Messages_);
  }
  renamer.join();
  const auto favourites = ReadFavorites(kFavoriteProgramsFile, "p", DataPath());
  // Program 0 and the 60 added ones make 61. The last rename has i = 59, so the name must end as
  // "Zero59"; an addition that wrote back an older state would show here.
  EXPECT_EQ(favourites.size(), static_cast<size_t>(kCount + 1));
  EXPECT_EQ(favourites[0].Name, "Zero" + std::to_string(kCount - 1));
}

TEST_F(UserListsTest, TheFriendsPageStoresAreCreatedEmptyAndFreed) {
  CreateBuddyStores();
  // Plain pointers for the loop below. They do not own the stores and are invalid once
  // FreeBuddyStores has run.
  const std::vector<TCommonInfoNodeManager*> stores = {BuddyStore.get(),        BuddyStatusStore.get(),
                                                       OnlineStatusStore.get(), BuddyGroupStore.get(),
                                                       BuddyInfoStore.get(),    PendingBuddyStore.get()};
  for (TCommonInfoNodeManager* store : stores) {
    ASSERT_NE(store, nullptr);
    // A new store is not quite empty: its one node is the root, which carries the default stamp.
    EXPECT_EQ(store->Nodes().size(), 1u);
    EXPECT_EQ(store->GetStamp(), "18990101010101");
  }
  // Added to one store and looked up in another, which would find it if the two shared their
  // nodes.
  BuddyStore->AddInfo(nullptr, {"0", "12", {{"GroupId", "0"}}});
  TCommonInfoNode* node = nullptr;
  EXPECT_FALSE(PendingBuddyStore->FindById("12", node)) << "six separate stores";
  FreeBuddyStores();
  EXPECT_EQ(BuddyStore, nullptr);
  EXPECT_EQ(PendingBuddyStore, nullptr);
  EXPECT_EQ(OnlineStatusStore, nullptr);
}

}  // namespace
}  // namespace yoxa
