// The trial user's files as the stand-in seeds them into a staged install:
// his song lists name only songs of his collection, which holds them as the
// catalogue has them, and what is there already is left to him.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "platform/TextCodec.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "tests/TestSupport.h"
#include "tools/standin/TrialUser.h"

namespace yoxa::test {
namespace {

namespace fs = std::filesystem;

// Stages a song catalogue in a scratch install, runs WriteTrialUserData over it and reads back the
// user's song-list tree and song collection. CatalogueSong builds a song from its id alone, so the
// same call both fills the catalogue and gives the value a collected song must equal. Fields joins
// the compared members by reference: a temporary passed to it lasts to the end of the full
// expression, so its tuple can be compared there but not kept. The catalogue must be staged before
// the run that is to make the lists.
auto Fields(const TSongData& song) {
  return std::tie(song.Id, song.AlbumId, song.AlbumName, song.AlbumKind, song.AlbumSubkind, song.AlbumTime, song.Singer,
                  song.Description, song.SongName, song.TimeCount);
}

class TrialUserFilesTest : public testing::Test {
 protected:
  fs::path UserFolder() const { return Install.Path() / "Data" / "10001"; }
  // A staged catalogue of these ids, each song with every field of its own.
  void StageCatalogue(const std::vector<int32_t>& ids) {
    fs::create_directories(Install.Path() / "Data");
    TSongDataBaseManager catalogue((Install.Path() / "Data" / "SongData").string(), 1);
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    for (int32_t id : ids) ASSERT_TRUE(catalogue.AddSong(CatalogueSong(id)));
  }
  // Song 1001 gets album 80 (1001 % 7 is 0), album time "2006-6" (1001 % 12 is 5) and a TimeCount
  // of 101. Description keeps its default.
  static TSongData CatalogueSong(int32_t id) {
    TSongData song;
    song.Id = id;
    song.AlbumId = 80 + id % 7;
    song.AlbumName = "Album " + std::to_string(id);
    song.AlbumKind = "2";
    song.AlbumSubkind = "5";
    song.AlbumTime = "2006-" + std::to_string(id % 12 + 1);
    song.Singer = "Singer " + std::to_string(id);
    song.SongName = "Song " + std::to_string(id);
    song.TimeCount = 100 + id % 50;
    return song;
  }
  // The top-level records of the song-list tree: Id, Name (UTF-8), SongList.
  std::vector<std::vector<std::string>> SongLists() const {
    std::vector<std::vector<std::string>> lists;
    TCommonInfoNodeManager tree;
    // A file that does not load gives the same empty result as a tree without top-level nodes.
    if (!tree.LoadFromFile(UserFolder() / kSongStructInfoFileName, false)) return lists;
    for (TCommonInfoNode* node = tree.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      lists.push_back({node->GetId(), GbkToUtf8(node->GetAttr("Name")), node->GetAttr("SongList")});
    }
    return lists;
  }
  TTempFolder Install;
};

TEST_F(TrialUserFilesTest, TheListsHoldOnlySongsOfTheCollectionWhichHoldsThemAsTheCatalogueDoes) {
  StageCatalogue({1001, 1002, 1003, 1004, 1006, 1007});  // no song 1005
  standin::WriteTrialUserData(Install.Path());

  EXPECT_EQ(SongLists(), (std::vector<std::vector<std::string>>{{"-1", "Yoxa音乐搜索", ""},
                                                                {"1", "我的音乐收藏", ""},
                                                                {"2", "测试用户自定义歌单1", "1001,1002,1003"},
                                                                {"3", "开车听的歌", "1004,1006"}}))
      << "the tree as the client starts it; a song the catalogue lacks is in no list";
  TSongDataBaseManager collection((UserFolder() / "MySongData").string(), 1);
  TSongDataArray held;
  // Three songs from list 2 and two from list 3; 1007 is in the catalogue but in no list, so it
  // does not make a sixth.
  ASSERT_EQ(collection.QuerySongs({}, 100, held), 5);
  for (const TSongData& song : held) {
    EXPECT_EQ(Fields(song), Fields(CatalogueSong(song.Id))) << song.Id;
  }
}

TEST_F(TrialUserFilesTest, ListsWaitForTheCatalogueAndWhatTheUserHasIsLeftAsItIs) {
  standin::WriteTrialUserData(Install.Path());
  EXPECT_TRUE(fs::exists(UserFolder() / "FPL.dat"));
  EXPECT_TRUE(SongLists().empty()) << "without a catalogue no list names songs the collection lacks";
  EXPECT_FALSE(fs::exists(UserFolder() / (std::string("MySongData") + ".dat")));

  StageCatalogue({1001, 1002, 1003, 1004, 1005, 1006});
  standin::WriteTrialUserData(Install.Path());
  ASSERT_EQ(SongLists().size(), 4u) << "the next start makes them";

  {
    // Deletes list 3 as the user would. The next run sees the deletion only through the saved
    // file, so the tree has to be written back first.
    TCommonInfoNodeManager tree;
    ASSERT_TRUE(tree.LoadFromFile(UserFolder() / kSongStructInfoFileName, false));
    TCommonInfoNode* list = nullptr;
    ASSERT_TRUE(tree.FindById("3", list));
    tree.DeleteNode(list);
    ASSERT_TRUE(tree.SaveToFile(UserFolder() / kSongStructInfoFileName, false));
  }
  standin::WriteTrialUserData(Install.Path());
  EXPECT_EQ(SongLists().size(), 3u) << "a list the user deleted stays deleted";
  // List 2 in last place shows that the missing one is list 3.
  EXPECT_EQ(SongLists().back()[0], "2");
}

}  // namespace
}  // namespace yoxa::test
