// The my-music page with a large user: loading and showing 1,000 favourite
// programs and 100 custom lists of 1,000 songs each, and the collection's view
// grouped by singer over 100,000 songs (query, rows, sort and groups), beside
// a std::stable_sort of the same rows by singer in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "shell/collection/mymusic/MyMusicUnit.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"

namespace {

using namespace yoxa;
namespace fs = std::filesystem;

constexpr int kFavourites = 1000;
constexpr int kLists = 100;
constexpr int kListSongs = 1000;
// YOXA_BENCH_SONGS=10000 and 40000 time the growth to the 100,000 songs.
const int kCollectionSongs = yoxa::bench::SongCountFromEnvironment(100000);
// With 100,000 songs each singer gets 50, so the grouped view has 2,000 groups to make.
constexpr int kSingers = 2000;

// 7919 shares no factor with 2000, so any 2,000 consecutive ids name every singer once, in
// scattered order: id 1 gives 1919, id 2 gives 1838. The product fits an int up to i = 271181.
std::string Singer(int i) { return Utf8ToGbk("歌手") + std::to_string((i * 7919) % kSingers); }

// One user's data folder with the favourites, the lists and the collection.
struct TUser {
  // Points the global paths and CurUserInfo at the temporary folder first, writes the two files
  // under it, and creates the stores before MySongDataBase is used.
  TUser() {
    Folder = MakePrivateTempFolder("yoxa-bench-mymusic-");
    AppPath = Folder.string() + "/";
    UserDataPath = AppPath + "Data/10001/";
    fs::create_directories(UserDataPath);
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = Utf8ToGbk("测试");
    TCommonInfoNodeManager favourites;
    TCommonInfoNode* category = favourites.AddInfo(nullptr, {"0", "p", {}});
    for (int i = 0; i < kFavourites; ++i) {
      favourites.AddInfo(category,
                         {"p", "p" + std::to_string(100000 + i), {{"Name", Utf8ToGbk("节目") + std::to_string(i)}}});
    }
    favourites.SaveToFile(UserDataPath + "FPL.dat", true);
    TCommonInfoNodeManager lists;
    for (int list = 0; list < kLists; ++list) {
      std::string songs;
      // Ids run on from list to list and wrap at the collection's size. With 100,000 songs, list
      // 99 ends at song 100000 and no song repeats; with 10,000, list 10 starts at song 1 again.
      for (int i = 0; i < kListSongs; ++i)
        songs += (i ? "," : "") + std::to_string(1 + (list * kListSongs + i) % kCollectionSongs);
      // List ids start at 2, and BM_ShowOneList looks up that first one.
      lists.AddInfo(nullptr,
                    {"0", std::to_string(list + 2), {{"Name", "L" + std::to_string(list)}, {"SongList", songs}}});
    }
    lists.SaveToFile(UserDataPath + kSongStructInfoFileName, false);
    CreateLocalStores();
    auto collection = MySongDataBase.Get();
    for (int i = 1; i <= kCollectionSongs; ++i) {
      TSongData song;
      song.Id = i;
      song.AlbumId = 1 + i % 5000;
      song.SongName = Utf8ToGbk("歌曲") + std::to_string(i);
      song.Singer = Singer(i);
      song.AlbumName = Utf8ToGbk("专辑") + std::to_string(i % 5000);
      song.TimeCount = 200;
      collection->AddSong(song);
    }
  }
  // The stores go before the folder that holds their data. The error_code overload keeps a failed
  // removal from throwing out of the destructor.
  ~TUser() {
    FreeLocalStores();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  fs::path Folder;
};

// Built on the first call and shared by the benchmarks. Each calls it before its timed loop, so
// filling the collection is not measured.
TUser& User() {
  static TUser user;
  return user;
}

// The page in the session of the user above, as the client's start makes it.
TPageServices UserServices() {
  TPageServices services;
  services.Session = ClientPageSession();
  return services;
}

// Page takes Host and Services in its constructor, so both must stay declared before it;
// destruction then also ends Page first.
struct TPage {
  TPage() : Services(UserServices()), Page(Host, Services, nullptr) {
    Page.resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    Page.BuildTreeRoots();
  }
  TStandalonePageHost Host;
  TPageServices Services;
  TMyMusicForm Page;
};

void BM_LoadFavoritePrograms(benchmark::State& state) {
  User();
  for (auto _ : state) {
    // Each pass gets a new page, so the load starts from a tree with just its roots; building that
    // page is not timed.
    state.PauseTiming();
    TPage page;
    state.ResumeTiming();
    page.Page.LoadFavoritePrograms();
    benchmark::DoNotOptimize(page.Page.SongSortTree->TotalCount());
  }
  state.counters["favourites"] = kFavourites;
}
BENCHMARK(BM_LoadFavoritePrograms)->Unit(benchmark::kMillisecond)->Iterations(5);

// One page serves all passes, so from the second pass on the tree already holds the lists of the
// pass before.
void BM_LoadCustomLists(benchmark::State& state) {
  User();
  TPage page;
  for (auto _ : state) {
    page.Page.LoadCustomLists();
    benchmark::DoNotOptimize(page.Page.SongSortTree->TotalCount());
  }
  state.counters["lists"] = kLists;
}
BENCHMARK(BM_LoadCustomLists)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShowOneList(benchmark::State& state) {
  User();
  TPage page;
  page.Page.LoadCustomLists();
  TVirtualNode* list = page.Page.FindNode([](const THisInfo& info) { return info.Id == "2" && info.Level == 3; });
  for (auto _ : state) {
    page.Page.SongSortTree->SetFocusedNode(list);  // shows the list
    // Clearing the focus makes the next pass's SetFocusedNode(list) a change of focus again.
    page.Page.SongSortTree->SetFocusedNode(nullptr);
    benchmark::DoNotOptimize(page.Page.MySongLibGrid->TotalCount());
  }
  state.counters["songs"] = kListSongs;
}
BENCHMARK(BM_ShowOneList)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CollectionGroupedBySinger(benchmark::State& state) {
  User();
  TPage page;
  TVirtualNode* bySinger = page.Page.FindNode(
      [](const THisInfo& info) { return info.Id == kCollectionListId && info.Name == BySingerViewName(); });
  for (auto _ : state) {
    page.Page.BuildGroups(bySinger);
    benchmark::DoNotOptimize(bySinger->Children.size());
  }
  state.counters["songs"] = kCollectionSongs;
  state.counters["groups"] = static_cast<double>(bySinger->Children.size());
}
BENCHMARK(BM_CollectionGroupedBySinger)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StableSortOfTheSameRows(benchmark::State& state) {
  User();
  TSongDataArray songs;
  MySongDataBase->QuerySongs({}, kCollectionSongs, songs);
  std::vector<TSongInfo> rows;
  for (const TSongData& data : songs) {
    TSongInfo& row = rows.emplace_back();
    row.Id = std::to_string(data.Id);
    row.Name = data.SongName;
    row.Singer = data.Singer;
  }
  for (auto _ : state) {
    // Each pass sorts a fresh copy, since sorted input would be different work. The copy is part
    // of the measured time.
    std::vector<TSongInfo> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TSongInfo& a, const TSongInfo& b) {
      // A nonzero result means the singers differ and decides the order; equal singers fall
      // through to the name. Both compare bytes, so a name ending in 10 sorts before one ending in
      // 2.
      if (const int order = a.Singer.compare(b.Singer)) return order < 0;
      return a.Name < b.Name;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
  state.counters["songs"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_StableSortOfTheSameRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the QApplication is constructed, so this must come first. A value
  // already set is kept; otherwise no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return yoxa::bench::RunBenchmarksInApplication<QApplication>(argc, argv);
}
