// The program editor's song picker over a collection of 100,000 songs with
// ids up to 9,999,999: opening it (PrepareTabs, which loads and sorts the
// whole collection into tab 1 and builds the song-list tree) and one singer
// letter of tab 1, each beside SQLite on the same songs in the same run
// (ORDER BY the song name, SELECT DISTINCT the singers of the letter), the
// picker opened on its collection tab and shown beside a QTreeView over a
// QStandardItemModel of the same rows read from SQLite, and a walk over the
// grid's rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/session/LocalStores.h"
#include "service/stores/Filter.h"
#include "shell/authoring/programedit/AddSongUnit.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageInterfaces.h"

namespace {

using namespace yoxa;
namespace fs = std::filesystem;

// YOXA_BENCH_SONGS=10000 and 40000 time the growth to the 100,000 songs.
const int kCollectionSongs = yoxa::bench::SongCountFromEnvironment(100'000);
constexpr int kSingers = 2'000;
constexpr int kLatinSingers = 200;
// The letter of the singer benchmark: 陈 by pinyin and the latin "Cloud" names.
constexpr const char* kLetterCaption = "C";
constexpr char kLetterKey = 'c';

std::string Singer(int i) {
  const int k = (i * 7919) % kSingers;
  if (k < kLatinSingers) {
    static const char* latin[] = {"Cloud", "Amber", "Nova", "Echo"};
    return std::string(latin[k % 4]) + " " + std::to_string(k);
  }
  static const char* surnames[] = {"林", "陈", "李", "王", "张", "刘", "黄", "赵", "周", "吴"};
  return Utf8ToGbk(surnames[k % 10]) + Utf8ToGbk("歌手") + std::to_string(k);
}

// Ids spread over the whole id range, the highest 9,999,999.
int32_t SongId(int i) { return kMaxRecordId - i * 99; }

void Check(int status, sqlite3* sql, const char* what) {
  if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(sql));
  }
}

// One user with the collection in the client's store and in SQLite.
struct TUser {
  TUser() {
    Folder = MakePrivateTempFolder("yoxa-bench-picker-");
    AppPath = Folder.string() + "/";
    UserDataPath = AppPath + "Data/10001/";
    fs::create_directories(UserDataPath);
    CurUserInfo.Id = "10001";
    CurUserInfo.NickName = Utf8ToGbk("测试");
    CreateLocalStores();
    Check(sqlite3_open((Folder / "songs.sqlite").c_str(), &Sql), Sql, "open");
    Check(sqlite3_exec(Sql,
                       "CREATE TABLE songs(id INTEGER PRIMARY KEY, name TEXT, singer TEXT, album TEXT, seconds INTEGER,"
                       " pinyin TEXT, latin TEXT);"
                       "CREATE INDEX songs_pinyin ON songs(pinyin); CREATE INDEX songs_latin ON songs(latin);"
                       "BEGIN",
                       nullptr, nullptr, nullptr),
          Sql, "create");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(Sql, "INSERT INTO songs VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr), Sql, "prepare");
    auto collection = MySongDataBase.Get();
    for (int i = 0; i < kCollectionSongs; ++i) {
      TSongData song;
      song.Id = SongId(i);
      // Twenty songs an album: an album's list is rewritten with each song added.
      song.AlbumId = 1 + i % 5000;
      song.SongName = Utf8ToGbk(i % 3 == 0 ? "晨歌" : i % 3 == 1 ? "夜曲" : "Song ") + std::to_string((i * 31) % 99991);
      song.Singer = Singer(i);
      song.AlbumName = Utf8ToGbk("专辑") + std::to_string(song.AlbumId);
      song.TimeCount = 180 + i % 120;
      collection->AddSong(song);
      const std::string pinyin(1, GetPinyinInitial(song.Singer));
      const std::string latin(1, GetLatinInitial(song.Singer));
      sqlite3_bind_int(insert, 1, song.Id);
      sqlite3_bind_text(insert, 2, song.SongName.c_str(), static_cast<int>(song.SongName.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, song.Singer.c_str(), static_cast<int>(song.Singer.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, song.AlbumName.c_str(), static_cast<int>(song.AlbumName.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 5, song.TimeCount);
      sqlite3_bind_text(insert, 6, pinyin.c_str(), 1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 7, latin.c_str(), 1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), Sql, "insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(Sql, "COMMIT", nullptr, nullptr, nullptr), Sql, "commit");
  }
  ~TUser() {
    sqlite3_close(Sql);
    FreeLocalStores();
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }
  fs::path Folder;
  sqlite3* Sql = nullptr;
};

TUser& User() {
  static TUser user;
  return user;
}

// The upload page of a user who has uploaded nothing: the picker's uploads
// tab asks for it as in the client, which always has the page.
class TNoUploads : public IUploadPage {
 public:
  std::vector<TSongInfo> UploadedSongs() const override { return {}; }
  void LoadUploadedSongs() override {}
  bool UploadedSongsLoaded() const override { return true; }
};

// The user's session as the start makes it, every box answered OK.
TPageServices UserServices() {
  static TNoUploads uploads;
  static TPageDirectory pages;
  static const TPageDirectoryEntry entry(&pages, uploads);
  TPageServices services;
  services.Session = ClientPageSession();
  services.Session.MessageBox = [](const std::string&, const std::string&, uint32_t, QWidget*) { return 1; };
  services.Pages = &pages;
  return services;
}

std::unique_ptr<TAddSongForm> NewPicker(const TPageServices& services) {
  auto picker = std::make_unique<TAddSongForm>(services, nullptr);
  picker->StartTab = kPickerAllSongsTab;
  picker->SetProgramList("", 0);
  return picker;
}

void BM_PickerPrepareTabs(benchmark::State& state) {
  User();
  const TPageServices services = UserServices();
  for (auto _ : state) {
    state.PauseTiming();
    auto picker = NewPicker(services);
    state.ResumeTiming();
    picker->PrepareTabs();
    benchmark::DoNotOptimize(picker->MySongLibGrid->TotalCount());
    state.PauseTiming();
    picker.reset();
    state.ResumeTiming();
  }
  state.counters["songs"] = kCollectionSongs;
}
BENCHMARK(BM_PickerPrepareTabs)->Unit(benchmark::kMillisecond)->Iterations(5);

// Walking tab 1's grid row after row and selecting every row, as the add-all
// and select-all handlers of the other pages do: each step finds the node's
// position among its siblings.
void BM_PickerGridWalkAndSelect(benchmark::State& state) {
  User();
  const TPageServices services = UserServices();
  auto picker = NewPicker(services);
  picker->PrepareTabs();
  TVirtualTree* grid = picker->MySongLibGrid;
  grid->SortTree(1, Qt::DescendingOrder);  // positions change under the walk
  size_t walked = 0;
  for (auto _ : state) {
    walked = 0;
    for (TVirtualNode* node = grid->GetFirst(); node != nullptr; node = grid->GetNext(node)) {
      if (!grid->Selected(node)) ++walked;
    }
    benchmark::DoNotOptimize(walked);
  }
  state.counters["rows"] = static_cast<double>(walked);
}
BENCHMARK(BM_PickerGridWalkAndSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows from SQLite, sorted by name as tab 1 shows them.
void BM_SqliteOrderByName(benchmark::State& state) {
  sqlite3* sql = User().Sql;
  sqlite3_stmt* query = nullptr;
  Check(
      sqlite3_prepare_v2(sql, "SELECT id, name, singer, album, seconds FROM songs ORDER BY name", -1, &query, nullptr),
      sql, "prepare");
  size_t count = 0;
  for (auto _ : state) {
    std::vector<TSongInfo> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
      TSongInfo& row = rows.emplace_back();
      row.Id = std::to_string(sqlite3_column_int(query, 0));
      row.Name = reinterpret_cast<const char*>(sqlite3_column_text(query, 1));
      row.Singer = reinterpret_cast<const char*>(sqlite3_column_text(query, 2));
      row.Album = reinterpret_cast<const char*>(sqlite3_column_text(query, 3));
      row.Seconds = sqlite3_column_int(query, 4);
    }
    sqlite3_reset(query);
    count = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_finalize(query);
  state.counters["songs"] = static_cast<double>(count);
}
BENCHMARK(BM_SqliteOrderByName)->Unit(benchmark::kMillisecond)->Iterations(5);

// Lets the shown window lay itself out and paint, and the work it queues on
// its first resize (the grids' column fit, a 1 ms timer) run; the wait itself
// is idle, so CPU time counts only that work.
void SettleShownWindow() {
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
}

// The picker made, opened on the collection tab and shown, as the editor's
// "添加歌曲" does: PrepareTabs, the first layout, paint and column fit.
void BM_PickerOpenedAndShown(benchmark::State& state) {
  User();
  const TPageServices services = UserServices();
  for (auto _ : state) {
    auto picker = std::make_unique<TAddSongForm>(services, nullptr);
    picker->StartTab = kPickerCollectionTab;
    picker->SetProgramList("", 0);
    picker->PrepareTabs();
    picker->show();
    SettleShownWindow();
    benchmark::DoNotOptimize(picker->MySongLibGrid->TotalCount());
    state.PauseTiming();
    picker.reset();
    state.ResumeTiming();
  }
  state.counters["songs"] = kCollectionSongs;
}
BENCHMARK(BM_PickerOpenedAndShown)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same rows from SQLite in name order, as a QStandardItemModel of the five
// text columns in a QTreeView of the picker's size, shown.
void BM_StandardItemTreeShown(benchmark::State& state) {
  sqlite3* sql = User().Sql;
  sqlite3_stmt* query = nullptr;
  Check(
      sqlite3_prepare_v2(sql, "SELECT id, name, singer, album, seconds FROM songs ORDER BY name", -1, &query, nullptr),
      sql, "prepare");
  int count = 0;
  for (auto _ : state) {
    auto model = std::make_unique<QStandardItemModel>(0, 5);
    auto view = std::make_unique<QTreeView>();
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    while (sqlite3_step(query) == SQLITE_ROW) {
      QList<QStandardItem*> row;
      row.append(new QStandardItem(QString::number(sqlite3_column_int(query, 0))));
      for (int column = 1; column <= 3; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, column));
        row.append(new QStandardItem(GbkToQString(text != nullptr ? text : "")));
      }
      row.append(new QStandardItem(QString::number(sqlite3_column_int(query, 4))));
      model->appendRow(row);
    }
    sqlite3_reset(query);
    count = model->rowCount();
    view->setModel(model.get());
    view->resize(720, 500);
    view->show();
    SettleShownWindow();
    state.PauseTiming();
    view.reset();
    model.reset();
    state.ResumeTiming();
  }
  sqlite3_finalize(query);
  state.counters["songs"] = count;
}
BENCHMARK(BM_StandardItemTreeShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PickerCollectionSingerLetter(benchmark::State& state) {
  User();
  const TPageServices services = UserServices();
  auto picker = NewPicker(services);
  picker->PrepareTabs();
  QLabel* letter = nullptr;
  for (QLabel* label : picker->MyLetters().Singers) {
    if (label->text() == QLatin1String(kLetterCaption)) letter = label;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The kind box resets the current letters, so the letter is searched again.
    picker->MySongKindComboBoxChange();
    state.ResumeTiming();
    picker->Label55Click(letter);
    benchmark::DoNotOptimize(picker->MySingerComboBox->count());
  }
  state.counters["singers"] = picker->MySingerComboBox->count();
}
BENCHMARK(BM_PickerCollectionSingerLetter)->Unit(benchmark::kMillisecond)->Iterations(10);

// The singers of the letter from SQLite: those by pinyin initial, then the
// others by latin initial, each group distinct and sorted.
void BM_SqliteDistinctSingersOfLetter(benchmark::State& state) {
  sqlite3* sql = User().Sql;
  sqlite3_stmt* query = nullptr;
  Check(sqlite3_prepare_v2(sql,
                           "SELECT singer FROM (SELECT DISTINCT singer, 0 AS grp FROM songs WHERE pinyin = ?1"
                           " UNION SELECT DISTINCT singer, 1 FROM songs WHERE latin = ?1 AND pinyin <> ?1)"
                           " ORDER BY grp, singer",
                           -1, &query, nullptr),
        sql, "prepare");
  const std::string key(1, kLetterKey);
  size_t count = 0;
  for (auto _ : state) {
    sqlite3_bind_text(query, 1, key.c_str(), 1, SQLITE_TRANSIENT);
    std::vector<std::string> singers;
    while (sqlite3_step(query) == SQLITE_ROW)
      singers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_reset(query);
    count = singers.size();
    benchmark::DoNotOptimize(singers.data());
  }
  sqlite3_finalize(query);
  state.counters["singers"] = static_cast<double>(count);
}
BENCHMARK(BM_SqliteDistinctSingersOfLetter)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return yoxa::bench::RunBenchmarksInApplication<QApplication>(argc, argv);
}
