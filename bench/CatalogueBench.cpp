// The song catalogue at the size of the service's: 300,000 generated songs.
// Times a substring search on song name and on singer (every match, the whole
// catalogue scanned), the build of one initial-letter list, AddSong of 10,000
// songs into a new collection and opening the catalogue, each with the peak
// memory of the process after it. The same searches run over the same songs
// in SQLite (LIKE on a table, FTS5 with the trigram tokenizer) as a reference.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/stores/SongDataBaseManager.h"

namespace yoxa {
namespace {

constexpr int kSongCount = 300'000;
constexpr int kAddedSongs = 10'000;
constexpr int kSongsPerAlbum = 12;

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A GB2312 first-level character (pinyin-ordered block B0A1..D7F9).
std::string RandomHanzi(std::mt19937& random) {
  std::uniform_int_distribution<int> lead(0xB0, 0xD6);
  std::uniform_int_distribution<int> trail(0xA1, 0xFE);
  return std::string{static_cast<char>(lead(random)), static_cast<char>(trail(random))};
}

struct TCatalogue {
  std::filesystem::path Folder;
  std::string Base;
  std::unique_ptr<TSongDataBaseManager> Songs;
  std::vector<TSongData> Generated;
  sqlite3* Sql = nullptr;
  std::string NameNeedle;    // GBK, three characters
  std::string SingerNeedle;  // latin, any case
  double GenerateSeconds = 0;

  TCatalogue() {
    Folder = MakePrivateTempFolder("yoxa-bench-");
    Base = (Folder / "SongData").string();
    std::mt19937 random(20061215);
    // Song names are made of words, as real titles are, so that a three-
    // character needle has a few hundred matches.
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
      std::string word;
      for (int c = 0; c < 2 + i % 2; ++c) {
        word += RandomHanzi(random);
      }
      words.push_back(word);
    }
    const char* latinParts[] = {"Wang", "Li", "Zhang", "Chen", "Lin", "Amy", "Jay", "Andy", "Faye", "Coco",
                                "Leslie", "Danny", "Eason", "Joey", "Sammi", "Kelly", "Vivian", "Gigi"};
    std::vector<std::string> singers;
    for (int i = 0; i < 6'000; ++i) {
      if (i % 3 == 0) {
        singers.push_back(std::string(latinParts[random() % 18]) + " " + latinParts[random() % 18]);
      } else {
        singers.push_back(RandomHanzi(random) + RandomHanzi(random) + (i % 2 ? RandomHanzi(random) : ""));
      }
    }
    NameNeedle = words[3];  // a three-character word
    SingerNeedle = "WAN";
    std::uniform_int_distribution<size_t> pickWord(0, words.size() - 1);
    std::uniform_int_distribution<size_t> pickSinger(0, singers.size() - 1);
    Generated.reserve(kSongCount);
    for (int id = 1; id <= kSongCount; ++id) {
      TSongData song;
      song.Id = id;
      song.AlbumId = (id - 1) / kSongsPerAlbum + 1;
      song.AlbumName = words[pickWord(random)] + words[pickWord(random)];
      song.AlbumKind = "\xC1\xF7\xD0\xD0";  // 流行
      song.AlbumSubkind = "\xB8\xDB\xCC\xA8";  // 港台
      song.AlbumTime = "2006-" + std::to_string(1 + id % 12);
      song.Singer = singers[pickSinger(random)];
      song.Description = "";
      const int wordCount = 1 + static_cast<int>(random() % 3);
      for (int w = 0; w < wordCount; ++w) {
        song.SongName += words[pickWord(random)];
      }
      if (id % 10 == 0) {
        song.SongName = "Love " + song.SongName;
      }
      song.TimeCount = 120 + static_cast<int32_t>(random() % 300);
      Generated.push_back(std::move(song));
    }
    const auto start = std::chrono::steady_clock::now();
    Songs = std::make_unique<TSongDataBaseManager>(Base, 1);
    for (const TSongData& song : Generated) {
      Songs->AddSong(song);
    }
    GenerateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    BuildSqlite();
  }

  ~TCatalogue() {
    Songs.reset();
    sqlite3_close(Sql);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  void Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(Sql, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(std::string(sql) + ": " + text);
    }
  }

  // The same songs as a SQLite design would hold them: UTF-8 texts.
  void BuildSqlite() {
    if (sqlite3_open((Folder / "songs.sqlite").c_str(), &Sql) != SQLITE_OK) {
      throw std::runtime_error("sqlite3_open failed");
    }
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    Exec("CREATE TABLE songs(id INTEGER PRIMARY KEY, AlbumId INTEGER, AlbumName TEXT, AlbumKind TEXT,"
         " AlbumSubkind TEXT, AlbumTime TEXT, Singer TEXT, Description TEXT, SongName TEXT, TimeCount INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Sql, "INSERT INTO songs VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (const TSongData& song : Generated) {
      const std::string texts[] = {GbkToUtf8(song.AlbumName), GbkToUtf8(song.AlbumKind), GbkToUtf8(song.AlbumSubkind),
                                   GbkToUtf8(song.AlbumTime), GbkToUtf8(song.Singer),    GbkToUtf8(song.Description),
                                   GbkToUtf8(song.SongName)};
      sqlite3_bind_int(insert, 1, song.Id);
      sqlite3_bind_int(insert, 2, song.AlbumId);
      for (int i = 0; i < 7; ++i) {
        sqlite3_bind_text(insert, 3 + i, texts[i].c_str(), static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
      }
      sqlite3_bind_int(insert, 10, song.TimeCount);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    Exec("CREATE VIRTUAL TABLE songs_fts USING fts5(SongName, Singer, content='songs', content_rowid='id',"
         " tokenize='trigram')");
    Exec("INSERT INTO songs_fts(songs_fts) VALUES('rebuild')");
  }
};

TCatalogue& Catalogue() {
  static TCatalogue catalogue;
  return catalogue;
}

void ReportMemory(benchmark::State& state) { state.counters["peak_rss_MB"] = PeakRssMegabytes(); }

void BM_Generate(benchmark::State& state) {
  TCatalogue& c = Catalogue();
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.Songs.get());
  }
  state.counters["AddSong_300k_s"] = c.GenerateSeconds;
  std::error_code ignored;
  uintmax_t bytes = 0;
  for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(c.Base)) {
    bytes += std::filesystem::file_size(name, ignored);
  }
  state.counters["catalogue_files_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["sqlite_file_MB"] =
      static_cast<double>(std::filesystem::file_size(c.Folder / "songs.sqlite", ignored)) / 1e6;
  ReportMemory(state);
}

void SearchOurs(benchmark::State& state, const char* field, const std::string& needle) {
  TCatalogue& c = Catalogue();
  TSongDataArray songs;
  for (auto _ : state) {
    c.Songs->QuerySongs({{{field, needle}, kFilterContains}}, kSongCount, songs);
    benchmark::DoNotOptimize(songs.data());
  }
  state.counters["matches"] = static_cast<double>(songs.size());
  ReportMemory(state);
}

void SearchSqlite(benchmark::State& state, const char* sql, const std::string& argument) {
  TCatalogue& c = Catalogue();
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(c.Sql, sql, -1, &statement, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(c.Sql));
    return;
  }
  size_t matches = 0;
  for (auto _ : state) {
    sqlite3_bind_text(statement, 1, argument.c_str(), static_cast<int>(argument.size()), SQLITE_TRANSIENT);
    TSongDataArray songs;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      TSongData song;
      song.Id = sqlite3_column_int(statement, 0);
      song.AlbumId = sqlite3_column_int(statement, 1);
      song.AlbumName = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
      song.Singer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 6));
      song.SongName = reinterpret_cast<const char*>(sqlite3_column_text(statement, 8));
      song.TimeCount = sqlite3_column_int(statement, 9);
      songs.push_back(std::move(song));
    }
    sqlite3_reset(statement);
    matches = songs.size();
    benchmark::DoNotOptimize(songs.data());
  }
  sqlite3_finalize(statement);
  state.counters["matches"] = static_cast<double>(matches);
  ReportMemory(state);
}

constexpr const char* kLikeSql = "SELECT * FROM songs WHERE %s LIKE ?1 ORDER BY id";
constexpr const char* kFtsSql =
    "SELECT s.* FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid WHERE songs_fts MATCH ?1 ORDER BY s.id";

std::string Like(const char* column) {
  char sql[128];
  std::snprintf(sql, sizeof sql, kLikeSql, column);
  return sql;
}

void BM_SongNameSubstring_Catalogue(benchmark::State& state) { SearchOurs(state, "SongName", Catalogue().NameNeedle); }
void BM_SongNameSubstring_SqliteLike(benchmark::State& state) {
  SearchSqlite(state, Like("SongName").c_str(), "%" + GbkToUtf8(Catalogue().NameNeedle) + "%");
}
void BM_SongNameSubstring_SqliteFts5(benchmark::State& state) {
  SearchSqlite(state, kFtsSql, "SongName : \"" + GbkToUtf8(Catalogue().NameNeedle) + "\"");
}
void BM_SingerSubstring_Catalogue(benchmark::State& state) { SearchOurs(state, "Singer", Catalogue().SingerNeedle); }
void BM_SingerSubstring_SqliteLike(benchmark::State& state) {
  SearchSqlite(state, Like("Singer").c_str(), "%" + Catalogue().SingerNeedle + "%");
}
void BM_SingerSubstring_SqliteFts5(benchmark::State& state) {
  SearchSqlite(state, kFtsSql, "Singer : \"" + Catalogue().SingerNeedle + "\"");
}

void BM_BuildInitialLists(benchmark::State& state) {
  TCatalogue& c = Catalogue();
  for (auto _ : state) {
    c.Songs->BuildInitialLists('y');
  }
  std::string names;
  c.Songs->GetSongNameList('y', names);
  state.counters["list_bytes"] = static_cast<double>(names.size());
  ReportMemory(state);
}

void BM_AddSong10000(benchmark::State& state) {
  TCatalogue& c = Catalogue();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string base = (c.Folder / ("MySongData" + std::to_string(round++))).string();
    auto collection = std::make_unique<TSongDataBaseManager>(base, 1);
    state.ResumeTiming();
    for (int i = 0; i < kAddedSongs; ++i) {
      collection->AddSong(c.Generated[static_cast<size_t>(i) * (kSongCount / kAddedSongs)]);
    }
    state.PauseTiming();
    collection.reset();
    for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(base)) {
      std::filesystem::remove(name);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAddedSongs);
  ReportMemory(state);
}

void BM_OpenCatalogue(benchmark::State& state) {
  TCatalogue& c = Catalogue();
  c.Songs.reset();
  for (auto _ : state) {
    TSongDataBaseManager opened(c.Base, 1);
    benchmark::DoNotOptimize(&opened);
  }
  c.Songs = std::make_unique<TSongDataBaseManager>(c.Base, 1);
  ReportMemory(state);
}

BENCHMARK(BM_Generate)->Iterations(1);
BENCHMARK(BM_SongNameSubstring_Catalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingerSubstring_Catalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildInitialLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddSong10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCatalogue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SongNameSubstring_SqliteLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SongNameSubstring_SqliteFts5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingerSubstring_SqliteLike)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingerSubstring_SqliteFts5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace yoxa

BENCHMARK_MAIN();
