// The trial run's user as the stand-in seeds him, met through the page: his
// song lists show every song they name, and his favourites carry their names.
#include <algorithm>
#include <ostream>

#include "service/session/MessageBoxService.h"
#include "service/stores/UserLists.h"
#include "tests/shell/collection/mymusic/MyMusicTestSupport.h"
#include "tools/standin/CatalogueSongs.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/TrialUser.h"

namespace yoxa::mymusictest {
namespace {

namespace fs = std::filesystem;

// Checks the seeded user end to end. The fixture writes a song catalogue into a temporary install,
// seeds the user's data there, then opens a harness on the same folder and logs the page in. The
// tests find tree nodes, select them as a click would, and compare what the grid or the branch's
// children hold with the built-in songs or literal names. Page text is GBK and is converted to
// UTF-8 before comparison.
struct TShownSong {
  std::string Id, Name, Singer, Album;
  bool operator==(const TShownSong&) const = default;
  friend void PrintTo(const TShownSong& song, std::ostream* out) {
    *out << song.Id << " " << song.Name << " / " << song.Singer << " / " << song.Album;
  }
};

// Rows without song data or with an empty Id are skipped. Duplicates are kept, so a song shown
// twice makes the comparison fail.
std::vector<TShownSong> ShownSongs(TVirtualTree* grid) {
  std::vector<TShownSong> songs;
  for (auto& child : grid->Model()->Root()->Children) {
    const TSongInfo* song = GetNodeData<TSongInfo>(child.get());
    if (song && !song->Id.empty()) {
      songs.push_back({song->Id, GbkToUtf8(song->Name), GbkToUtf8(song->Singer), GbkToUtf8(song->Album)});
    }
  }
  // Sorting makes the result independent of grid order. Ids compare as text, so "10" comes before
  // "9".
  std::sort(songs.begin(), songs.end(), [](const TShownSong& a, const TShownSong& b) { return a.Id < b.Id; });
  return songs;
}

// An install whose catalogue has the service's songs, as the staged one does.
class TrialUserTest : public testing::Test {
 protected:
  // The folder must exist before the store opens in it. The store is local, so it is gone before a
  // harness opens this install.
  TrialUserTest() {
    fs::create_directories(Install.Path() / "Data");
    TSongDataBaseManager catalogue((Install.Path() / "Data" / "SongData").string(), 1);
    for (const standin::TServiceSong& song : standin::kBuiltinSongs) {
      TSongData data;
      data.Id = std::stoi(song.Id);
      data.AlbumId = 84;
      data.SongName = G(song.Name);
      data.Singer = G(song.Singer);
      data.AlbumName = G(song.Album);
      data.TimeCount = song.Seconds;
      catalogue.AddSong(data);
    }
  }
  // Keeps the order of the indexes, while ShownSongs sorts by Id, so callers must pass indexes
  // whose Ids ascend as text. Indexes are not range-checked.
  static std::vector<TShownSong> Catalogue(std::initializer_list<size_t> indexes) {
    std::vector<TShownSong> songs;
    for (size_t i : indexes) {
      const standin::TServiceSong& song = standin::kBuiltinSongs[i];
      songs.push_back({song.Id, song.Name, song.Singer, song.Album});
    }
    return songs;
  }
  // The page of the trial user, seeded in this install, after his login.
  TMyMusicForm& LoggedInTrialPage() {
    // Seeding comes before the harness is built, so its stores start on the finished data.
    standin::WriteTrialUserData(Install.Path());
    test::TPageTestOptions options;
    options.AppFolder = Install.Path();
    Harness = std::make_unique<test::TPageTestHarness>(options);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_TRUE(Harness->StoresCreated());
    Settings.PollIntervalMs = 2;
    Page = std::make_unique<TMyMusicForm>(Host, Harness->Services, nullptr, Settings);
    Page->resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    Page->LoggedIn();
    EXPECT_TRUE(test::WaitUntil([&] { return Page->ProgramsLoaded; }));
    Page->show();
    return *Page;
  }
  void TearDown() override {
    // The page works on the harness's services, so it must go first.
    Page.reset();
    Harness.reset();
  }

  test::TTempFolder Install;
  std::unique_ptr<test::TPageTestHarness> Harness;
  TStandalonePageHost Host;
  TMyMusicSettings Settings;
  std::unique_ptr<TMyMusicForm> Page;
};

TEST_F(TrialUserTest, TheTrialUsersListsShowEverySongTheyNameWithTheCataloguesFields) {
  TMyMusicForm& page = LoggedInTrialPage();

  // Indexes 0 to 2 belong to list "2" and 3 to 5 to list "3", with no overlap, so songs left over
  // from the previous selection would fail the second case.
  const struct {
    std::string ListId, Name;
    std::vector<TShownSong> Songs;
  } cases[] = {{"2", "测试用户自定义歌单1", Catalogue({0, 1, 2})}, {"3", "开车听的歌", Catalogue({3, 4, 5})}};
  for (const auto& list : cases) {
    TVirtualNode* node = page.FindNode([&](const THisInfo& info) {
      return info.Id == list.ListId && info.NodeType == kCustomListsNode && info.Level == 2;
    });
    ASSERT_NE(node, nullptr) << list.Name;
    EXPECT_EQ(GbkToUtf8(page.Info(node)->Name), list.Name);
    page.SongSortTree->SetFocusedNode(node);
    page.SongSortTree->SetSelected(node, true);
    EXPECT_EQ(ShownSongs(page.MySongLibGrid), list.Songs) << list.Name;
  }
  TVirtualNode* collection = page.FindNode([](const THisInfo& info) {
    return info.Id == "1" && info.NodeType == kCollectionNode && GbkToUtf8(info.Name) == "所有歌曲";
  });
  ASSERT_NE(collection, nullptr);
  page.SongSortTree->SetFocusedNode(collection);
  page.SongSortTree->SetSelected(collection, true);
  // The two lists of three songs give six here.
  EXPECT_EQ(ShownSongs(page.MySongLibGrid), Catalogue({0, 1, 2, 3, 4, 5})) << "the collection holds the lists' songs";
}

// The favourites read as the client wrote them after "收藏": with their names,
// and without the home page's program, which a new user can still add.
TEST_F(TrialUserTest, TheTrialUsersFavouritesAreNamedAndLeaveTheHomePagesProgramToAdd) {
  TMyMusicForm& page = LoggedInTrialPage();
  const auto names = [&](const char* branch, uint8_t nodeType) {
    std::vector<std::string> shown;
    TVirtualNode* node =
        page.FindNode([&](const THisInfo& info) { return info.Id == branch && info.NodeType == nodeType; });
    // A missing branch yields an empty list, which fails the comparison instead of dereferencing
    // null.
    if (node == nullptr) return shown;
    for (auto& child : node->Children) shown.push_back(GbkToUtf8(page.Info(child.get())->Name));
    return shown;
  };
  // Names are compared in tree order, unsorted.
  EXPECT_EQ(names("-4", kFavoriteProgramsNode), (std::vector<std::string>{"Evening Mix"}));
  EXPECT_EQ(names("-3", kFavoriteStationsNode), (std::vector<std::string>{"九档电台", "华语电台"}));

  TProgramInfo homeProgram;
  homeProgram.Id = standin::kPlayerProgramIds[0];
  homeProgram.Name = G("晨间节目");
  std::string message;
  // Expecting Added shows that the seeded favourites do not already hold this program Id.
  EXPECT_EQ(
      AddProgramToFavorites(homeProgram, message, Harness->UserFolder(), std::make_shared<TLoggingMessageBoxService>()),
      TFavoriteResult::Added)
      << GbkToUtf8(message);
}

}  // namespace
}  // namespace yoxa::mymusictest
