// The song catalogue at the size of the service's: 300,000 generated songs,
// and 1,000,000 for the growth. Times the search page's first page (1,001
// songs, the rows included) for needles of 1 to 4 Chinese characters and of
// 1 to 4 latin letters, on song names and on singers, each with few and with
// 1,000 or more matches, beside the same page from the same songs in SQLite
// (LIKE on the table, FTS5 with the trigram tokenizer) and from the plain scan
// of the files that the index replaces. Also opening the catalogue (which
// builds the index), the memory the index holds beside the size of the SQLite
// table, the next page, one initial-letter list and AddSong of 10,000 songs.
// A table at the end puts each search beside its anchors (medians when run
// with --benchmark_repetitions). MB = 10^6 bytes. YOXA_BENCH_SMALL_ONLY=1
// leaves out the 1,000,000-song catalogue for a quicker run;
// YOXA_BENCH_NO_CATALOGUE=1 leaves out both and runs only the benchmarks
// that make their own songs (adding to one album).
// Adding songs one by one to a new collection: to one album (ascending ids
// to 20,000, and shuffled), and to albums of 12 with the ids descending and
// shuffled (an import of a song-list file adds its songs in the file's order),
// at 1x, 4x and 10x, beside SQLite inserting the same rows with one statement
// per row (each its own transaction); CPU time of the whole process.
// Every word of one and two characters of the 1,000,000 songs searched one
// by one (the slowest word beside the median), at 100,000, 400,000 and
// 1,000,000 songs with YOXA_BENCH_GROWTH=1, beside SQLite's LIKE; for every
// match, each word's time beside a copy of the songs it found alone (the
// least a search that hands them over does) and the touch bound (reading
// the bytes of their records alone, in match order, the least a search that
// reads them waits for memory), and the words with most matches beside
// SQLite's LIKE for the same word.
// The music-search page's own steps on the 300,000 songs, each beside SQLite
// on the same rows: a singer substring search to the 1,000 rows shown, the
// "后一千首(&N)" pages to page 3 (LIMIT with OFFSET), and sorting a
// 100,000-song collection by singer, then name (binary ORDER BY).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/stores/SongDataBaseManager.h"
#include "shell/controls/SongGrid.h"
#include "tools/catalogue-gen/CatalogueGenerator.h"

namespace yoxa {
namespace {

constexpr int kSmallCatalogue = 300'000;
constexpr int kLargeCatalogue = 1'000'000;
constexpr int kFirstPage = 1'001;             // the search page's: 1,000 rows and whether there are more
constexpr int kEveryMatch = kLargeCatalogue;  // a page no word fills: every match
constexpr int kAddedSongs = 10'000;

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

std::string FolderOfTemp() { return MakePrivateTempFolder("yoxa-bench-").string(); }

struct TCatalogue {
  int Size = 0;
  std::filesystem::path Folder;
  std::string Base;
  std::unique_ptr<TSongDataBaseManager> Songs;
  std::unique_ptr<TLocalDataManager> PlainScan;  // the same files without the index
  sqlite3* Sql = nullptr;
  std::vector<TSongData> Sample;  // every 30th song, for AddSong
  // For choosing needles: the song names and singers upper-cased (small catalogue only).
  std::vector<std::string> UpperNames, UpperSingers;
  double AddSongSeconds = 0;
  double SqliteTableMegabytes = 0;

  TCatalogue(int size, bool keepTexts) : Size(size) {
    Folder = FolderOfTemp();
    Base = (Folder / "SongData").string();
    TSongGenerator generator;
    Songs = std::make_unique<TSongDataBaseManager>(Base, 1);
    OpenSqlite();
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(Sql, "INSERT INTO songs VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    std::chrono::steady_clock::duration adding{};
    for (int i = 0; i < size; ++i) {
      const TSongData song = generator.Next();
      const auto start = std::chrono::steady_clock::now();
      Songs->AddSong(song);
      adding += std::chrono::steady_clock::now() - start;
      InsertSqlite(insert, song);
      if (i % (kSmallCatalogue / kAddedSongs) == 0 && Sample.size() < kAddedSongs) {
        Sample.push_back(song);
      }
      if (keepTexts) {
        UpperNames.push_back(GbkUpperCase(song.SongName));
        UpperSingers.push_back(GbkUpperCase(song.Singer));
      }
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    AddSongSeconds = std::chrono::duration<double>(adding).count();
    SqliteTableMegabytes = SqliteBytes() / 1e6;  // the table alone: its id is the row id
    Exec(
        "CREATE VIRTUAL TABLE songs_fts USING fts5(SongName, Singer, content='songs', content_rowid='id',"
        " tokenize='trigram')");
    Exec("INSERT INTO songs_fts(songs_fts) VALUES('rebuild')");
    PlainScan = std::make_unique<TLocalDataManager>(Base, 1, SongFieldNames());
    // The first search after the adds lists the index's blocks, as opening a
    // catalogue does (OpenCatalogue times that); the searches time what follows.
    TSongDataArray settled;
    Songs->QuerySongs({{{"SongName", "a"}, kFilterContains}}, 1, settled);
  }

  ~TCatalogue() {
    PlainScan.reset();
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

  double SqliteBytes() {
    sqlite3_stmt* statement = nullptr;
    double pages = 0;
    double pageSize = 0;
    sqlite3_prepare_v2(Sql, "SELECT page_count, page_size FROM pragma_page_count, pragma_page_size", -1, &statement,
                       nullptr);
    if (sqlite3_step(statement) == SQLITE_ROW) {
      pages = sqlite3_column_double(statement, 0);
      pageSize = sqlite3_column_double(statement, 1);
    }
    sqlite3_finalize(statement);
    return pages * pageSize;
  }

  // The same songs as a SQLite design would hold them: UTF-8 texts.
  void OpenSqlite() {
    if (sqlite3_open((Folder / "songs.sqlite").c_str(), &Sql) != SQLITE_OK) {
      throw std::runtime_error("sqlite3_open failed");
    }
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    Exec(
        "CREATE TABLE songs(id INTEGER PRIMARY KEY, AlbumId INTEGER, AlbumName TEXT, AlbumKind TEXT,"
        " AlbumSubkind TEXT, AlbumTime TEXT, Singer TEXT, Description TEXT, SongName TEXT, TimeCount INTEGER)");
  }

  void InsertSqlite(sqlite3_stmt* insert, const TSongData& song) {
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
};

std::unique_ptr<TCatalogue> Small;
std::unique_ptr<TCatalogue> Large;
// With YOXA_BENCH_GROWTH=1: catalogues of 100,000 and 400,000 songs, for the
// growth of the searches of every short word at 1x, 4x and 10x.
std::unique_ptr<TCatalogue> Tenth, FourTenths;

// ---- Needles -------------------------------------------------------------------

struct TNeedleCase {
  std::string Label;  // e.g. "SongName/hanzi2/many"
  const char* Field;
  std::string Needle;  // GBK, as typed (latin in lower case)
  int HitsSmall = 0;   // every match in the small catalogue
};
std::vector<TNeedleCase> NeedleCases;

bool IsHanziAt(const std::string& text, size_t i) {
  return i + 1 < text.size() && IsGbkLeadByte(static_cast<unsigned char>(text[i]));
}
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Counts, once per text, every run of `length` characters of one script that
// begins on a character boundary.
std::unordered_map<std::string, int> CountRuns(const std::vector<std::string>& texts, bool hanzi, size_t length) {
  std::unordered_map<std::string, int> counts;
  std::unordered_set<std::string> seen;
  for (const std::string& text : texts) {
    seen.clear();
    std::vector<size_t> starts;  // character starts
    for (size_t i = 0; i < text.size(); i += IsHanziAt(text, i) ? 2 : 1) {
      starts.push_back(i);
    }
    for (size_t s = 0; s + length <= starts.size(); ++s) {
      bool fits = true;
      for (size_t k = s; k < s + length && fits; ++k) {
        fits = hanzi ? IsHanziAt(text, starts[k]) : IsLetter(text[starts[k]]);
      }
      if (!fits) {
        continue;
      }
      const size_t end = s + length < starts.size() ? starts[s + length] : text.size();
      std::string run = text.substr(starts[s], end - starts[s]);
      if (seen.insert(run).second) {
        ++counts[run];
      }
    }
  }
  return counts;
}

// The run whose count is nearest to target within [low, high] (nearest of all
// when none lies there), ties broken by byte order so every run picks the same.
std::pair<std::string, int> Nearest(const std::unordered_map<std::string, int>& counts, int target, int low, int high) {
  std::pair<std::string, int> best;
  auto score = [&](int count) {
    const double distance = std::abs(std::log(static_cast<double>(count) / target));
    return (count >= low && count <= high ? 0.0 : 1000.0) + distance;
  };
  bool first = true;
  for (const auto& [run, count] : counts) {
    if (first || score(count) < score(best.second) || (score(count) == score(best.second) && run < best.first)) {
      best = {run, count};
      first = false;
    }
  }
  return best;
}

// each(field, hanzi, length, counts) for the kept texts of the catalogue's
// song names and singers, both scripts, the lengths 1 to maxLength.
template <class TEach>
void ForEachFieldRuns(const TCatalogue& catalogue, size_t maxLength, TEach&& each) {
  struct TField {
    const char* Name;
    const std::vector<std::string>* Texts;
  };
  for (const TField field : {TField{"SongName", &catalogue.UpperNames}, TField{"Singer", &catalogue.UpperSingers}}) {
    for (const bool hanzi : {true, false}) {
      for (size_t length = 1; length <= maxLength; ++length) {
        each(field.Name, hanzi, length, CountRuns(*field.Texts, hanzi, length));
      }
    }
  }
}

void ChooseNeedles() {
  ForEachFieldRuns(*Small, 4, [](const char* field, bool hanzi, size_t length, const auto& counts) {
    const std::pair<const char*, std::pair<std::string, int>> picks[] = {
        {"few", Nearest(counts, 10, 1, 50)}, {"many", Nearest(counts, 3'000, 1'000, 1'000'000)}};
    for (const auto& [kind, pick] : picks) {
      TNeedleCase c;
      c.Label = std::string(field) + "/" + (hanzi ? "hanzi" : "latin") + std::to_string(length) + "/" + kind;
      c.Field = field;
      c.Needle = GbkLowerCase(pick.first);  // typed in lower case: the search ignores case
      c.HitsSmall = pick.second;
      NeedleCases.push_back(c);
    }
  });
  Small->UpperNames = {};
  Small->UpperSingers = {};
}

// ---- Searches ------------------------------------------------------------------

TFilterArray Contains(const TNeedleCase& c) { return {{{c.Field, c.Needle}, kFilterContains}}; }

void SearchIndexed(benchmark::State& state, TCatalogue* catalogue, const TNeedleCase& c) {
  TSongDataArray songs;
  for (auto _ : state) {
    catalogue->Songs->QuerySongs(Contains(c), kFirstPage, songs);
    benchmark::DoNotOptimize(songs.data());
  }
  state.counters["rows"] = static_cast<double>(songs.size());
  state.counters["hits"] = c.HitsSmall;
}

// The search as it ran before the index: every record read and parsed.
void SearchPlainScan(benchmark::State& state, TCatalogue* catalogue, const TNeedleCase& c) {
  TdataInfoArray records;
  TSongDataArray songs;
  for (auto _ : state) {
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    catalogue->PlainScan->Query(Contains(c), kFirstPage, records);
    songs.clear();
    for (const TDataInfo& record : records) {
      songs.push_back(SongFromRecord(record));
    }
    benchmark::DoNotOptimize(songs.data());
  }
  state.counters["rows"] = static_cast<double>(songs.size());
}

void SearchSqlite(benchmark::State& state, TCatalogue* catalogue, const std::string& sql, const std::string& argument) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(catalogue->Sql, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(catalogue->Sql));
    return;
  }
  size_t rows = 0;
  for (auto _ : state) {
    sqlite3_bind_text(statement, 1, argument.c_str(), static_cast<int>(argument.size()), SQLITE_TRANSIENT);
    TSongDataArray songs;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      TSongData song;
      song.Id = sqlite3_column_int(statement, 0);
      song.AlbumId = sqlite3_column_int(statement, 1);
      auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(statement, column);
        return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
      };
      song.AlbumName = text(2);
      song.AlbumKind = text(3);
      song.AlbumSubkind = text(4);
      song.AlbumTime = text(5);
      song.Singer = text(6);
      song.Description = text(7);
      song.SongName = text(8);
      song.TimeCount = sqlite3_column_int(statement, 9);
      songs.push_back(std::move(song));
    }
    sqlite3_reset(statement);
    rows = songs.size();
    benchmark::DoNotOptimize(songs.data());
  }
  sqlite3_finalize(statement);
  state.counters["rows"] = static_cast<double>(rows);
}

std::string LikeSql(const char* column) {
  return std::string("SELECT * FROM songs WHERE ") + column + " LIKE ?1 ORDER BY id LIMIT " +
         std::to_string(kFirstPage);
}
// Every match, as a search without a page asks.
std::string LikeEveryMatchSql(const char* column) {
  return std::string("SELECT * FROM songs WHERE ") + column + " LIKE ?1 ORDER BY id";
}
std::string FtsSql() {
  return "SELECT s.* FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid WHERE songs_fts MATCH ?1 ORDER BY s.id"
         " LIMIT " +
         std::to_string(kFirstPage);
}

// ---- Every short word ------------------------------------------------------------

// Every word of one or two characters of one script in one field of the
// 1,000,000 songs (of two characters: all with 100 matches or more and every
// 200th of the rarer ones), each searched once per pass as the search page's
// first page, or for every match; the CPU time of each word is its least of three passes over
// them all (the first pass also maps the pages of the data files that the
// songs read lie in), so that the slowest word shows beside the median. A
// word's cost depends on how many songs hold it and where, and on how often
// its bytes occur off the characters' starts.
struct TWordSet {
  std::string Label;  // e.g. "SongName/hanzi1"
  const char* Field;
  std::vector<std::string> Needles;  // GBK, lower case
  std::vector<int> Hits;             // in the 1,000,000 songs
};
std::vector<TWordSet> WordSets;

void ChooseWordSets() {
  ForEachFieldRuns(*Large, 2, [](const char* field, bool hanzi, size_t length, const auto& counts) {
    std::vector<std::pair<std::string, int>> words(counts.begin(), counts.end());
    std::sort(words.begin(), words.end());
    TWordSet set;
    set.Label = std::string(field) + "/" + (hanzi ? "hanzi" : "latin") + std::to_string(length);
    set.Field = field;
    size_t rare = 0;
    for (const auto& [word, hits] : words) {
      if (length == 2 && hits < 100 && rare++ % 200 != 0) {
        continue;
      }
      set.Needles.push_back(GbkLowerCase(word));
      set.Hits.push_back(hits);
    }
    WordSets.push_back(std::move(set));
  });
  Large->UpperNames = {};
  Large->UpperSingers = {};
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One word's search for every match: its matches and the CPU time of the
// search and of a copy of the songs it found alone. The figures of each
// EveryWordAll benchmark, by its name, in the order of the set's words.
struct TWordFigures {
  size_t Matches = 0;
  double Ms = 0;
  double CopyMs = 0;
  double TouchMs = 0;
};

// The catalogue's position index and data file, mapped as a search maps
// them, for the touch bound below.
struct TMappedCatalogue {
  TDataBaseFile Positions;
  TDataBaseFile Data;
  explicit TMappedCatalogue(const std::string& base) {
    const std::vector<std::string> names = TLocalDataManager::FileNames(base, 1);
    Positions.Open(names[1]);
    Data.Open(names[2]);
    Positions.MapForReading();
    Data.MapForReading();
  }
};

// The touch bound: every byte of the found songs' records read in match order
// (each record's place from the position index, then its fields walked by
// their length bytes), nothing built, the record kTouchAhead places on
// fetched meanwhile (measured: 16 places ahead halves the time of 100,000
// scattered records against none; 32 gains nothing more). What any search
// that reads the records waits for memory, apart from building the songs.
constexpr size_t kTouchAhead = 16;
uint64_t TouchRecords(const TMappedCatalogue& files, const std::vector<int32_t>& ids) {
  const std::string_view positions = files.Positions.MappedBytes();
  const std::string_view data = files.Data.MappedBytes();
  const size_t fields = SongFieldNames().size();
  uint64_t sum = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    const int32_t id = ids[k];
    if (k + kTouchAhead < ids.size()) {
      __builtin_prefetch(data.data() +
                         ReadInt32LE(positions.data() + static_cast<size_t>(ids[k + kTouchAhead] - 1) * 4));
    }
    const int32_t offset = ReadInt32LE(positions.data() + static_cast<size_t>(id - 1) * 4);
    size_t at = static_cast<size_t>(offset) + 4;
    for (size_t f = 0; f < fields; ++f) {
      const auto length = static_cast<unsigned char>(data[at]);
      for (size_t i = 1; i <= length; ++i) sum += static_cast<unsigned char>(data[at + i]);
      at += length + 1;
    }
  }
  return sum;
}
std::map<std::string, std::vector<TWordFigures>> EveryMatchFigures;
// The words of a set with most matches in the 1,000,000 songs, each also
// searched by SQLite's LIKE for every match.
constexpr size_t kWordsBesideSqlite = 5;
std::vector<size_t> MostMatchedWords(const TWordSet& set) {
  std::vector<size_t> words(set.Needles.size());
  for (size_t w = 0; w < words.size(); ++w) words[w] = w;
  std::stable_sort(words.begin(), words.end(), [&](size_t a, size_t b) { return set.Hits[a] > set.Hits[b]; });
  words.resize(std::min(words.size(), kWordsBesideSqlite));
  return words;
}
std::string SqliteWordName(const TWordSet& set, const char* size, size_t word) {
  return "EveryWordAll/" + set.Label + "/SqliteLike/" + size + "/word" + std::to_string(word);
}

// Each word searched three times over (the first pass also maps the pages of
// the data files the songs lie in), its least CPU time kept. The copy alone
// of the songs found, and the search itself, fill an array that kept its room
// from the words before, each song's texts allocated and copied anew; the
// songs of the word before are freed before either clock starts.
void SearchEveryWord(benchmark::State& state, TCatalogue* catalogue, const TWordSet* set, int32_t pageSize,
                     const char* sizeName) {
  TSongDataArray songs;
  TSongDataArray copy;
  std::vector<int32_t> ids;
  const TMappedCatalogue files(catalogue->Base);
  std::vector<TWordFigures> figures(set->Needles.size());
  for (auto _ : state) {
    for (int pass = 0; pass < 3; ++pass) {
      for (size_t w = 0; w < set->Needles.size(); ++w) {
        TWordFigures& word = figures[w];
        songs.clear();
        double start = ThreadCpuSeconds();
        catalogue->Songs->QuerySongs({{{set->Field, set->Needles[w]}, kFilterContains}}, pageSize, songs);
        const double searched = ThreadCpuSeconds() - start;
        copy.clear();
        copy.reserve(songs.size());
        start = ThreadCpuSeconds();
        copy.insert(copy.end(), songs.begin(), songs.end());
        const double copied = ThreadCpuSeconds() - start;
        benchmark::DoNotOptimize(copy.data());
        ids.clear();
        for (const TSongData& song : songs) ids.push_back(song.Id);
        start = ThreadCpuSeconds();
        benchmark::DoNotOptimize(TouchRecords(files, ids));
        const double touched = ThreadCpuSeconds() - start;
        word.Matches = songs.size();
        word.Ms = pass == 0 ? searched * 1e3 : std::min(word.Ms, searched * 1e3);
        word.CopyMs = pass == 0 ? copied * 1e3 : std::min(word.CopyMs, copied * 1e3);
        word.TouchMs = pass == 0 ? touched * 1e3 : std::min(word.TouchMs, touched * 1e3);
      }
    }
  }
  std::vector<double> sorted;
  for (const TWordFigures& word : figures) sorted.push_back(word.Ms);
  std::sort(sorted.begin(), sorted.end());
  const auto worst = std::max_element(figures.begin(), figures.end(),
                                      [](const TWordFigures& a, const TWordFigures& b) { return a.Ms < b.Ms; });
  state.counters["words"] = static_cast<double>(figures.size());
  state.counters["median_ms"] = sorted[sorted.size() / 2];
  state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100];
  state.counters["max_ms"] = worst->Ms;
  state.counters["max_hits"] = static_cast<double>(worst->Matches);
  // What handing over the slowest word's songs costs alone, the least any
  // search that returns those songs does.
  state.counters["max_copy_ms"] = worst->CopyMs;
  if (pageSize == kEveryMatch) {
    EveryMatchFigures["EveryWordAll/" + set->Label + "/" + sizeName] = std::move(figures);
  }
}

// ---- The rest ------------------------------------------------------------------

void BM_Catalogue(benchmark::State& state, TCatalogue* c) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(c->Songs.get());
  }
  std::error_code ignored;
  uintmax_t bytes = 0;
  for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(c->Base)) {
    bytes += std::filesystem::file_size(name, ignored);
  }
  state.counters["AddSong_all_s"] = c->AddSongSeconds;
  state.counters["catalogue_files_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["index_grown_by_AddSong_MB"] = static_cast<double>(c->Songs->SearchIndexBytes()) / 1e6;
  state.counters["sqlite_table_MB"] = c->SqliteTableMegabytes;
  state.counters["sqlite_with_fts_MB"] = c->SqliteBytes() / 1e6;
}

// Opening reads every record once to build the index; the index of an opened
// catalogue is what the client holds, beside the size of the SQLite table.
void BM_OpenCatalogue(benchmark::State& state, TCatalogue* c) {
  double growth = 0;
  double indexBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = ResidentMegabytes();
    state.ResumeTiming();
    TSongDataBaseManager opened(c->Base, 1);
    benchmark::DoNotOptimize(&opened);
    state.PauseTiming();
    growth = ResidentMegabytes() - before;
    indexBytes = static_cast<double>(opened.SearchIndexBytes());
    state.ResumeTiming();
  }
  state.counters["rss_growth_MB"] = growth;
  state.counters["index_MB"] = indexBytes / 1e6;
  state.counters["sqlite_table_MB"] = c->SqliteTableMegabytes;
}

// A further page as the search page asks for it: the query again with a page
// of one, then matches 1,001 to 2,002.
void BM_NextPage(benchmark::State& state, TCatalogue* c, const TNeedleCase& needle) {
  TSongDataArray songs;
  for (auto _ : state) {
    c->Songs->QuerySongs(Contains(needle), 1, songs);
    c->Songs->QuerySongsRange(1'001, 2'002, songs);
    benchmark::DoNotOptimize(songs.data());
  }
  state.counters["rows"] = static_cast<double>(songs.size());
}

void BM_BuildInitialLists(benchmark::State& state) {
  for (auto _ : state) {
    Small->Songs->BuildInitialLists('y');
  }
  std::string names;
  Small->Songs->GetSongNameList('y', names);
  state.counters["list_bytes"] = static_cast<double>(names.size());
}

void BM_AddSong10000(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string base = (Small->Folder / ("MySongData" + std::to_string(round++))).string();
    auto collection = std::make_unique<TSongDataBaseManager>(base, 1);
    state.ResumeTiming();
    for (const TSongData& song : Small->Sample) {
      collection->AddSong(song);
    }
    state.PauseTiming();
    collection.reset();
    for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(base)) {
      std::filesystem::remove(name);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Small->Sample.size()));
}

// The order in which a collection is given its songs: ascending ids (a
// catalogue), descending, or shuffled (a song-list file's own order; the same
// shuffle every run).
enum class TAddOrder { Ascending, Descending, Shuffled };

// count songs of the collection in albums of albumSize consecutive ids (one
// album of them all when albumSize is 0), in the given order.
std::vector<TSongData> CollectionSongs(int count, TAddOrder order, int albumSize) {
  TSongGenerator generator;
  std::vector<TSongData> songs;
  songs.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TSongData song = generator.Next();
    song.AlbumId = albumSize == 0 ? 7 : i / albumSize + 1;
    songs.push_back(std::move(song));
  }
  if (order == TAddOrder::Descending) {
    std::reverse(songs.begin(), songs.end());
  } else if (order == TAddOrder::Shuffled) {
    std::shuffle(songs.begin(), songs.end(), std::mt19937(43));
  }
  return songs;
}

struct TScratchFolder {
  TScratchFolder() : Path(MakePrivateTempFolder("yoxa-bench-album-")) {}
  ~TScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  std::filesystem::path Path;
};

// AddSong of every song, one by one, into a new collection; every album's
// list is checked whole afterwards.
void BM_AddSongs(benchmark::State& state, TAddOrder order, int albumSize) {
  const std::vector<TSongData> songs = CollectionSongs(static_cast<int>(state.range(0)), order, albumSize);
  const TScratchFolder folder;
  int round = 0;
  size_t listed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string base = (folder.Path / ("MySongData" + std::to_string(round++))).string();
    auto collection = std::make_unique<TSongDataBaseManager>(base, 1);
    state.ResumeTiming();
    for (const TSongData& song : songs) {
      collection->AddSong(song);
    }
    state.PauseTiming();
    std::set<int32_t> albums;
    for (const TSongData& song : songs) albums.insert(song.AlbumId);
    listed = 0;
    std::vector<int32_t> ids;
    for (const int32_t album : albums) {
      collection->GetAlbumSongIds(album, ids, true);
      listed += std::is_sorted(ids.begin(), ids.end()) ? ids.size() : 0;
    }
    collection.reset();
    for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(base)) {
      std::filesystem::remove(name);
    }
    state.ResumeTiming();
  }
  if (listed != songs.size()) {
    state.SkipWithError("the album lists lack songs or are out of order");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(songs.size()));
}

// The same rows into a new SQLite table (as the catalogue's table above),
// one INSERT per row, each its own transaction.
void BM_SqliteAddSongs(benchmark::State& state, TAddOrder order, int albumSize) {
  const std::vector<TSongData> songs = CollectionSongs(static_cast<int>(state.range(0)), order, albumSize);
  const TScratchFolder folder;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* sql = nullptr;
    const std::string file = (folder.Path / ("songs" + std::to_string(round++) + ".sqlite")).string();
    sqlite3_open(file.c_str(), &sql);
    sqlite3_exec(sql,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE songs(id INTEGER PRIMARY KEY, AlbumId INTEGER, AlbumName TEXT, AlbumKind TEXT,"
                 " AlbumSubkind TEXT, AlbumTime TEXT, Singer TEXT, Description TEXT, SongName TEXT, TimeCount INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO songs VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    state.ResumeTiming();
    for (const TSongData& song : songs) {
      const std::string* texts[] = {&song.AlbumName, &song.AlbumKind,   &song.AlbumSubkind, &song.AlbumTime,
                                    &song.Singer,    &song.Description, &song.SongName};
      sqlite3_bind_int(insert, 1, song.Id);
      sqlite3_bind_int(insert, 2, song.AlbumId);
      for (int i = 0; i < 7; ++i) {
        sqlite3_bind_text(insert, 3 + i, texts[i]->c_str(), static_cast<int>(texts[i]->size()), SQLITE_STATIC);
      }
      sqlite3_bind_int(insert, 10, song.TimeCount);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(sql));
      }
      sqlite3_reset(insert);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(sql);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(songs.size()));
}

// One group of the adding benchmarks: the name, the order, the album size and
// the song counts (1x, 4x and 10x).
struct TAddingCase {
  std::string Name;
  TAddOrder Order;
  int AlbumSize;
  std::vector<int> Counts;
};
const std::vector<TAddingCase>& AddingCases() {
  // Songs added after the album's others only append to its list; one added
  // in the middle rewrites the list from there on, which the list's file
  // layout (a chain of cells in list order) asks of any writer.
  static const std::vector<TAddingCase> cases{
      {"AddSongOneAlbum/ascending", TAddOrder::Ascending, 0, {2'000, 8'000, 20'000}},
      {"AddSongOneAlbum/descending", TAddOrder::Descending, 0, {2'000, 8'000, 20'000, 40'000}},
      {"AddSongOneAlbum/shuffled", TAddOrder::Shuffled, 0, {2'000, 8'000, 20'000, 40'000}},
      {"AddSongAlbumsOf12/descending", TAddOrder::Descending, 12, {2'000, 8'000, 20'000}},
      {"AddSongAlbumsOf12/shuffled", TAddOrder::Shuffled, 12, {2'000, 8'000, 20'000}},
  };
  return cases;
}

void RegisterAdding() {
  for (const TAddingCase& c : AddingCases()) {
    auto* ours = benchmark::RegisterBenchmark(c.Name.c_str(), BM_AddSongs, c.Order, c.AlbumSize);
    auto* sqlite = benchmark::RegisterBenchmark((c.Name + "/SqliteOneStatementPerRow").c_str(), BM_SqliteAddSongs,
                                                c.Order, c.AlbumSize);
    for (const int count : c.Counts) {
      ours->Arg(count);
      sqlite->Arg(count);
    }
    ours->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
    sqlite->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  }
}

// ---- The music-search page ------------------------------------------------------

// The featured singer's 2,500 songs found by a part of the name, as the page's
// singer search asks: the 1,001 songs of page 1 and the 1,000 rows made of them.
const std::string kFeaturedNeedle = std::string(kFeaturedSinger).substr(0, 4);  // "青山"
TFilterArray FeaturedSinger() { return {{{"Singer", kFeaturedNeedle}, kFilterContains}}; }

std::vector<TSongInfo> RowsOf(const TSongDataArray& songs) {
  std::vector<TSongInfo> rows;
  rows.reserve(std::min<size_t>(songs.size(), 1'000));
  for (const TSongData& song : songs) {
    if (rows.size() == 1'000) break;
    rows.push_back(SongInfoFromSongData(song));
  }
  return rows;
}

// page 1: the first 1,001; later pages: the query again with a page of one,
// then matches 1000p - 999 to 1000p + 2.
void BM_PageSingerSearch(benchmark::State& state, int page) {
  TSongDataArray songs;
  size_t rows = 0;
  for (auto _ : state) {
    if (page == 1) {
      Small->Songs->QuerySongs(FeaturedSinger(), kFirstPage, songs);
    } else {
      Small->Songs->QuerySongs(FeaturedSinger(), 1, songs);
      Small->Songs->QuerySongsRange(1'000 * page - 999, 1'000 * page + 2, songs);
    }
    const std::vector<TSongInfo> shown = RowsOf(songs);
    rows = shown.size();
    benchmark::DoNotOptimize(shown.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

std::string SingerPageSql(int page) {
  return "SELECT * FROM songs WHERE Singer LIKE ?1 ORDER BY id LIMIT " + std::to_string(page == 1 ? 1'001 : 1'002) +
         " OFFSET " + std::to_string(1'000 * (page - 1));
}

// The collection's 100,000 songs as grid rows, sorted by singer then name in
// GBK byte order; SQLite's binary ORDER BY on the same rows (UTF-8).
std::vector<TSongInfo> CollectionRows() {
  TSongDataArray songs;
  Small->Songs->QuerySongs({}, 100'000, songs);
  std::vector<TSongInfo> rows;
  rows.reserve(songs.size());
  for (const TSongData& song : songs) rows.push_back(SongInfoFromSongData(song));
  return rows;
}

void BM_SortCollection(benchmark::State& state) {
  const std::vector<TSongInfo> rows = CollectionRows();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<const TSongInfo*> order;
    order.reserve(rows.size());
    for (const TSongInfo& row : rows) order.push_back(&row);
    state.ResumeTiming();
    std::stable_sort(order.begin(), order.end(), [](const TSongInfo* a, const TSongInfo* b) {
      return CompareSongRows(*a, *b, kSingerColumn, true) < 0;
    });
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

const char* const kSqliteCollectionSort =
    "SELECT * FROM songs WHERE id <= 100000 ORDER BY Singer COLLATE BINARY, SongName COLLATE BINARY";

// ---- Summary -------------------------------------------------------------------

// Passes every run to the console and keeps each benchmark's real and CPU
// time (the median of its repetitions) for the tables at the end.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const double cpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.str();
      name = name.substr(0, name.find("/min_time:"));
      name = name.substr(0, name.find("/process_time"));
      name = name.substr(0, name.find("/iterations:"));
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") {
          Median_[name] = seconds;
          CpuMedian_[name] = cpuSeconds;
          MedianCounters_[name] = run.counters;
        }
      } else if (!run.error_occurred) {
        Times_[name].push_back(seconds);
        CpuTimes_[name].push_back(cpuSeconds);
        Counters_[name] = run.counters;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Milliseconds of real time, or a negative number when the benchmark did not run.
  double Millis(const std::string& name) const { return MedianMillis(Median_, Times_, name); }
  // Whether a benchmark whose name begins so ran (a filtered run leaves the
  // others out, and their tables with them).
  bool Ran(const std::string& prefix) const {
    const auto first = Times_.lower_bound(prefix);
    return first != Times_.end() && first->first.compare(0, prefix.size(), prefix) == 0;
  }
  // The same of CPU time (the whole process: the writes' system time counts).
  double CpuMillis(const std::string& name) const { return MedianMillis(CpuMedian_, CpuTimes_, name); }
  // A counter of the benchmark (the median of its repetitions, else of its
  // last run); negative when the benchmark did not run.
  double Counter(const std::string& name, const std::string& counter) const {
    for (const auto* counters : {&MedianCounters_, &Counters_}) {
      if (const auto found = counters->find(name); found != counters->end()) {
        const auto value = found->second.find(counter);
        return value == found->second.end() ? -1.0 : static_cast<double>(value->second.value);
      }
    }
    return -1;
  }

 private:
  static double MedianMillis(const std::map<std::string, double>& medians,
                             const std::map<std::string, std::vector<double>>& runs, const std::string& name) {
    if (const auto m = medians.find(name); m != medians.end()) {
      return m->second * 1e3;
    }
    const auto t = runs.find(name);
    if (t == runs.end() || t->second.empty()) {
      return -1;
    }
    std::vector<double> times = t->second;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2] * 1e3;
  }

  std::map<std::string, double> Median_, CpuMedian_;
  std::map<std::string, std::vector<double>> Times_, CpuTimes_;
  std::map<std::string, benchmark::UserCounters> MedianCounters_, Counters_;
};

// The every-match searches: for each set of words and size, how many words
// took 2 ms or less, how far the others are from the copy of their songs
// alone, and the words with most matches beside their copy and SQLite.
void PrintEveryMatchTable(const TSummaryReporter& reporter) {
  if (EveryMatchFigures.empty()) {
    return;
  }
  std::printf(
      "\nThe same words, every match (no page), ms of CPU time per word (its least of three passes). copy: a copy\n"
      "of the songs the word found alone (each song's texts allocated and copied into an array with room), the\n"
      "least any search handing over those songs does; touch: every byte of their records read in match order,\n"
      "nothing built, the least any search reading them waits for memory; LIKE: SQLite's LIKE for every match\n"
      "of the same word, same run. Over 2 ms: the words above the target and the most and median of their\n"
      "ours / copy and of their ours / (copy + touch), the bound of a search that reads and builds them.\n");
  std::printf("%-18s %6s %7s %9s %9s %10s %10s %10s %10s\n", "words", "size", "count", "<= 2 ms", "over 2 ms",
              "max x copy", "median x", "max x bnd", "median x");
  for (const TWordSet& set : WordSets) {
    for (const char* size : {"100k", "400k", "1M"}) {
      const auto found = EveryMatchFigures.find("EveryWordAll/" + set.Label + "/" + size);
      if (found == EveryMatchFigures.end()) {
        continue;
      }
      std::vector<double> overRatios;
      std::vector<double> boundRatios;
      for (const TWordFigures& word : found->second) {
        if (word.Ms > 2.0) {
          overRatios.push_back(word.CopyMs > 0 ? word.Ms / word.CopyMs : 0);
          boundRatios.push_back(word.CopyMs + word.TouchMs > 0 ? word.Ms / (word.CopyMs + word.TouchMs) : 0);
        }
      }
      std::sort(overRatios.begin(), overRatios.end());
      std::sort(boundRatios.begin(), boundRatios.end());
      const size_t over = overRatios.size();
      auto most = [over](const std::vector<double>& ratios) { return over > 0 ? ratios.back() : 0.0; };
      auto median = [over](const std::vector<double>& ratios) { return over > 0 ? ratios[over / 2] : 0.0; };
      std::printf("%-18s %6s %7zu %9zu %9zu %10.2f %10.2f %10.2f %10.2f\n", set.Label.c_str(), size,
                  found->second.size(), found->second.size() - over, over, most(overRatios), median(overRatios),
                  most(boundRatios), median(boundRatios));
    }
  }
  std::printf("\nThe words with most matches, every match, ms of CPU time:\n");
  std::printf("%-18s %6s %8s %9s %9s %8s %9s %9s %8s  %s\n", "words", "size", "matches", "ours", "copy", "x copy",
              "touch", "LIKE", "LIKE/us", "word");
  for (const TWordSet& set : WordSets) {
    for (const char* size : {"100k", "400k", "1M"}) {
      const auto found = EveryMatchFigures.find("EveryWordAll/" + set.Label + "/" + size);
      if (found == EveryMatchFigures.end()) {
        continue;
      }
      for (const size_t w : MostMatchedWords(set)) {
        const TWordFigures& word = found->second[w];
        const double like = reporter.CpuMillis(SqliteWordName(set, size, w));
        std::printf("%-18s %6s %8zu %9.3f %9.3f %8.2f %9.3f %9.3f %8.1f  '%s'\n", set.Label.c_str(), size, word.Matches,
                    word.Ms, word.CopyMs, word.CopyMs > 0 ? word.Ms / word.CopyMs : 0.0, word.TouchMs, like,
                    like > 0 && word.Ms > 0 ? like / word.Ms : 0.0, GbkToUtf8(set.Needles[w]).c_str());
      }
    }
  }
}

void PrintSummary(const TSummaryReporter& reporter) {
  if (reporter.Ran("AddSong")) {
    std::printf(
        "\nAdding songs one by one (AddSong), ms (median), CPU and real time. Ratio: ours / SQLite, same run.\n");
    std::printf("%-30s %7s %10s %10s %7s %10s %10s %7s\n", "case", "songs", "CPU ours", "SQLite", "ratio", "real ours",
                "SQLite", "ratio");
    for (const TAddingCase& c : AddingCases()) {
      for (const int count : c.Counts) {
        const std::string suffix = "/" + std::to_string(count);
        const std::string ours = c.Name + suffix;
        const std::string sqlite = c.Name + "/SqliteOneStatementPerRow" + suffix;
        auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
        std::printf("%-30s %7d %10.3f %10.3f %7.2f %10.3f %10.3f %7.2f\n", c.Name.c_str(), count,
                    reporter.CpuMillis(ours), reporter.CpuMillis(sqlite),
                    ratio(reporter.CpuMillis(ours), reporter.CpuMillis(sqlite)), reporter.Millis(ours),
                    reporter.Millis(sqlite), ratio(reporter.Millis(ours), reporter.Millis(sqlite)));
      }
    }
  }
  if (NeedleCases.empty()) {
    return;
  }
  auto cell = [](double ms) {
    char text[32];
    if (ms < 0) {
      std::snprintf(text, sizeof text, "%10s", "-");
    } else {
      std::snprintf(text, sizeof text, "%10.3f", ms);
    }
    return std::string(text);
  };
  if (reporter.Ran("Search/")) {
    std::printf(
        "\nFirst page of %d songs, ms of CPU time (median: a loaded machine leaves wall time to chance).\n"
        "Ratio: SQLite LIKE / index, same 300,000 songs, same run.\n",
        kFirstPage);
    std::printf("%-26s %7s %10s %10s %10s %7s %10s %10s %10s %10s\n", "case", "hits", "index", "plain", "LIKE",
                "x LIKE", "FTS5", "index 1M", "plain 1M", "LIKE 1M");
    double worst = 1e9;
    double slowest = 0;
    for (const TNeedleCase& c : NeedleCases) {
      const double ours = reporter.CpuMillis("Search/" + c.Label + "/index/300k");
      const double like = reporter.CpuMillis("Search/" + c.Label + "/SqliteLike/300k");
      const double ratio = ours > 0 && like > 0 ? like / ours : -1;
      if (ratio > 0) {
        worst = std::min(worst, ratio);
        slowest = std::max(slowest, ours);
      }
      std::printf("%-26s %7d %s %s %s %7.1f %s %s %s %s\n", c.Label.c_str(), c.HitsSmall, cell(ours).c_str(),
                  cell(reporter.CpuMillis("Search/" + c.Label + "/plain/300k")).c_str(), cell(like).c_str(), ratio,
                  cell(reporter.CpuMillis("Search/" + c.Label + "/SqliteFts5/300k")).c_str(),
                  cell(reporter.CpuMillis("Search/" + c.Label + "/index/1M")).c_str(),
                  cell(reporter.CpuMillis("Search/" + c.Label + "/plain/1M")).c_str(),
                  cell(reporter.CpuMillis("Search/" + c.Label + "/SqliteLike/1M")).c_str());
    }
    if (slowest > 0) {
      std::printf("slowest first page with the index at 300,000 songs: %.3f ms; smallest ratio to LIKE: %.1fx\n",
                  slowest, worst);
    }
    std::printf("FTS5 trigram finds nothing for needles under three characters: its rows count shows it.\n");
  }
  if (!WordSets.empty()) {
    // One table of the word sets: benchmarks named prefix + label + size, and
    // the SQLite anchor each row is compared with.
    auto printWordTable = [&](const char* heading, const std::string& prefix, auto likeName) {
      if (!reporter.Ran(prefix)) {
        return;
      }
      std::printf("%s", heading);
      std::printf("%-18s %6s %7s %10s %10s %10s %10s %10s %10s %7s\n", "words", "size", "count", "median", "p99", "max",
                  "max copy", "max hits", "LIKE", "ratio");
      for (const TWordSet& set : WordSets) {
        for (const char* size : {"100k", "400k", "1M"}) {
          const std::string name = prefix + set.Label + "/" + size;
          if (reporter.Counter(name, "words") < 0) {
            continue;
          }
          const double max = reporter.Counter(name, "max_ms");
          const double like = reporter.CpuMillis(likeName(set, size));
          std::printf("%-18s %6s %7.0f %10.3f %10.3f %10.3f %10.3f %10.0f %s %7.1f\n", set.Label.c_str(), size,
                      reporter.Counter(name, "words"), reporter.Counter(name, "median_ms"),
                      reporter.Counter(name, "p99_ms"), max, reporter.Counter(name, "max_copy_ms"),
                      reporter.Counter(name, "max_hits"), cell(like).c_str(), like > 0 && max > 0 ? like / max : -1.0);
        }
      }
    };
    printWordTable(
        "\nEvery word of one and two characters (of two: those with 100 matches or more, every 200th of the\n"
        "others), first page, ms of CPU time per word (its least of three passes); max copy: a copy of the\n"
        "slowest word's songs alone; LIKE: the same page of the field's 'few' needle of that length in SQLite,\n"
        "same run; ratio: LIKE / slowest word.\n",
        "EveryWord/",
        [](const TWordSet& set, const char* size) { return "Search/" + set.Label + "/few/SqliteLike/" + size; });
    PrintEveryMatchTable(reporter);
    for (const char* size : {"100k", "400k", "1M"}) {
      const std::string name = std::string("OpenCatalogue/") + size;
      if (reporter.Counter(name, "index_MB") >= 0) {
        std::printf(
            "index at %s songs: %.1f MB, resident memory grown by opening %.1f MB, opening (which builds it)"
            " %.1f ms CPU\n",
            size, reporter.Counter(name, "index_MB"), reporter.Counter(name, "rss_growth_MB"),
            reporter.CpuMillis(name));
      }
    }
  }
  if (!reporter.Ran("MusicSearch/")) {
    return;
  }
  std::printf("\nMusic-search page, ms (median), 300,000 songs:\n%-40s %10s %10s\n", "step", "ours", "SQLite");
  for (int page : {1, 2, 3}) {
    const std::string name = "MusicSearch/singer/page" + std::to_string(page);
    std::printf("%-40s %s %s\n", ("singer search, page " + std::to_string(page)).c_str(),
                cell(reporter.Millis(name + "/index/300k")).c_str(),
                cell(reporter.Millis(name + "/SqliteLikeOffset/300k")).c_str());
  }
  std::printf("%-40s %s %s\n", "sort 100,000 by singer then name",
              cell(reporter.Millis("MusicSearch/sortCollection100k/grid")).c_str(),
              cell(reporter.Millis("MusicSearch/sortCollection100k/SqliteOrderBy")).c_str());
}

void RegisterAll() {
  struct TSized {
    TCatalogue* Catalogue;
    const char* Name;
  };
  std::vector<TSized> sizes{{Small.get(), "300k"}};
  if (Large) {
    sizes.push_back({Large.get(), "1M"});
  }
  // The growth of the short words' searches: 100,000, 400,000 and 1,000,000
  // songs, each beside SQLite's LIKE of the same needles.
  std::vector<TSized> growth;
  if (Tenth) {
    growth.push_back({Tenth.get(), "100k"});
    growth.push_back({FourTenths.get(), "400k"});
  }
  if (Large) {
    growth.push_back({Large.get(), "1M"});
  }
  for (const TWordSet& set : WordSets) {
    for (const TSized& size : growth) {
      for (const auto& [kind, pageSize] :
           {std::pair("EveryWord/", kFirstPage), std::pair("EveryWordAll/", kEveryMatch)}) {
        benchmark::RegisterBenchmark((kind + set.Label + "/" + size.Name).c_str(), SearchEveryWord, size.Catalogue,
                                     &set, pageSize, size.Name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
      }
      for (const size_t w : MostMatchedWords(set)) {
        benchmark::RegisterBenchmark(SqliteWordName(set, size.Name, w).c_str(), SearchSqlite, size.Catalogue,
                                     LikeEveryMatchSql(set.Field), "%" + GbkToUtf8(set.Needles[w]) + "%")
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
      }
    }
  }
  for (const TSized& size : growth) {
    if (size.Catalogue == Large.get()) {
      continue;
    }
    for (const TNeedleCase& c : NeedleCases) {
      if (c.Label.find("1/few") == std::string::npos && c.Label.find("2/few") == std::string::npos) {
        continue;
      }
      const std::string prefix = "Search/" + c.Label + "/";
      const std::string suffix = std::string("/") + size.Name;
      benchmark::RegisterBenchmark((prefix + "index" + suffix).c_str(), SearchIndexed, size.Catalogue, c)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((prefix + "SqliteLike" + suffix).c_str(), SearchSqlite, size.Catalogue,
                                   LikeSql(c.Field), "%" + GbkToUtf8(c.Needle) + "%")
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
    }
    benchmark::RegisterBenchmark((std::string("OpenCatalogue/") + size.Name).c_str(), BM_OpenCatalogue, size.Catalogue)
        ->Unit(benchmark::kMillisecond);
  }
  for (const TSized& size : sizes) {
    benchmark::RegisterBenchmark((std::string("Catalogue/") + size.Name).c_str(), BM_Catalogue, size.Catalogue)
        ->Iterations(1);
    benchmark::RegisterBenchmark((std::string("OpenCatalogue/") + size.Name).c_str(), BM_OpenCatalogue, size.Catalogue)
        ->Unit(benchmark::kMillisecond);
  }
  for (const TNeedleCase& c : NeedleCases) {
    for (const TSized& size : sizes) {
      const std::string prefix = "Search/" + c.Label + "/";
      const std::string suffix = std::string("/") + size.Name;
      benchmark::RegisterBenchmark((prefix + "index" + suffix).c_str(), SearchIndexed, size.Catalogue, c)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((prefix + "plain" + suffix).c_str(), SearchPlainScan, size.Catalogue, c)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
      const std::string utf8 = GbkToUtf8(c.Needle);
      benchmark::RegisterBenchmark((prefix + "SqliteLike" + suffix).c_str(), SearchSqlite, size.Catalogue,
                                   LikeSql(c.Field), "%" + utf8 + "%")
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2);
      if (size.Catalogue == Small.get()) {
        benchmark::RegisterBenchmark((prefix + "SqliteFts5" + suffix).c_str(), SearchSqlite, size.Catalogue, FtsSql(),
                                     std::string(c.Field) + " : \"" + utf8 + "\"")
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
      }
    }
  }
  for (const TNeedleCase& c : NeedleCases) {
    if (c.Label == "SongName/hanzi1/many" || c.Label == "Singer/latin1/many") {
      benchmark::RegisterBenchmark(("NextPage/" + c.Label + "/300k").c_str(), BM_NextPage, Small.get(), c)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (int page : {1, 2, 3}) {
    const std::string name = "MusicSearch/singer/page" + std::to_string(page);
    benchmark::RegisterBenchmark((name + "/index/300k").c_str(), BM_PageSingerSearch, page)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "/SqliteLikeOffset/300k").c_str(), SearchSqlite, Small.get(),
                                 SingerPageSql(page), "%" + GbkToUtf8(kFeaturedNeedle) + "%")
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  }
  benchmark::RegisterBenchmark("MusicSearch/sortCollection100k/grid", BM_SortCollection)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MusicSearch/sortCollection100k/SqliteOrderBy", SearchSqlite, Small.get(),
                               std::string(kSqliteCollectionSort), std::string())
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BuildInitialLists/300k", BM_BuildInitialLists)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("AddSong10000", BM_AddSong10000)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace yoxa

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  using namespace yoxa;
  // YOXA_BENCH_SMALL_ONLY=1 leaves out the large catalogue (a quicker run).
  const char* smallOnly = std::getenv("YOXA_BENCH_SMALL_ONLY");
  const bool withLarge = smallOnly == nullptr || std::string(smallOnly) != "1";
  const char* noCatalogue = std::getenv("YOXA_BENCH_NO_CATALOGUE");
  RegisterAdding();
  if (noCatalogue == nullptr || std::string(noCatalogue) != "1") {
    std::fprintf(stderr, "generating %d songs%s...\n", kSmallCatalogue, withLarge ? " and 1,000,000" : "");
    Small = std::make_unique<TCatalogue>(kSmallCatalogue, true);
    ChooseNeedles();
    if (withLarge) {
      Large = std::make_unique<TCatalogue>(kLargeCatalogue, true);
      ChooseWordSets();
    }
    const char* growth = std::getenv("YOXA_BENCH_GROWTH");
    if (growth != nullptr && std::string(growth) == "1") {
      Tenth = std::make_unique<TCatalogue>(kLargeCatalogue / 10, false);
      FourTenths = std::make_unique<TCatalogue>(kLargeCatalogue * 4 / 10, false);
    }
    RegisterAll();
  }
  TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  FourTenths.reset();
  Tenth.reset();
  Large.reset();
  Small.reset();
  benchmark::Shutdown();
  return 0;
}
