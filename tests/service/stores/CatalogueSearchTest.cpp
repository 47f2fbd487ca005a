// Catalogue searches answered from the in-memory index give exactly the rows
// of the plain scan of the files: the same songs in id order, the same pages,
// for every match kind and the character-boundary rule, also after the
// database changed. The reference is a plain record database opened over the
// same files, which has no index and scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/Filter.h"
#include "service/stores/SearchIndex.h"
#include "service/stores/SongDataBaseManager.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::TTempFolder;

// Texts made of pieces that stress the GBK rules: characters whose second
// byte is a letter or looks like another character's first byte, lone first
// bytes, letters of both cases, bytes that are no characters, spaces.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces{
      "\xB0\xA1", "\xA1\xB0", "\xB0\xA1\xB0", "\x81\x61", "\x81\x41", "\xC4\xE3", "\xE3\xC4",
      "\xD6\xD0", "\xB0",     "\xA1",         "a",        "A",        "b",        "B",
      "ab",       "AB",       "Ab",           "1",        "9",        " ",        "*",
      "\x80",     "\xFF",     "\xFE\xFE",     "\xB9\xFE", "\xFE\x41", "yo",       "YO",
      "\xD1\xB9"};
  return pieces;
}

std::string RandomText(std::mt19937& random, size_t maxPieces) {
  std::string text;
  for (size_t n = random() % (maxPieces + 1); n > 0; --n) {
    text += Pieces()[random() % Pieces().size()];
  }
  return text;
}

// A random run of bytes of a text, cut anywhere, its letters' case changed at random.
std::string RandomNeedle(std::mt19937& random, const std::string& text) {
  if (text.empty() || random() % 4 == 0) {
    return RandomText(random, 2);
  }
  const size_t start = random() % text.size();
  std::string needle = text.substr(start, 1 + random() % 6);
  for (char& c : needle) {
    if (random() % 2 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      c = static_cast<char>(c ^ 0x20);
    }
  }
  return needle;
}

TSongData RandomSong(std::mt19937& random, int32_t id) {
  TSongData song;
  song.Id = id;
  song.AlbumId = 1 + static_cast<int32_t>(random() % 20);
  song.AlbumName = RandomText(random, 3);
  song.AlbumKind = random() % 2 ? "1" : "2";
  song.Singer = RandomText(random, 3);
  song.Description = RandomText(random, 2);
  song.SongName = RandomText(random, 5);
  song.TimeCount = 100 + static_cast<int32_t>(random() % 200);
  return song;
}

std::string Describe(const TFilterArray& filters) {
  std::string text;
  for (const TFilter& filter : filters) {
    text += filter.Item.Name + " kind " + std::to_string(filter.Kind) + " [";
    for (const unsigned char c : filter.Item.Value) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", c);
      text += hex;
    }
    text += "] ";
  }
  return text;
}

std::vector<std::string> Rows(const TSongDataArray& songs) {
  std::vector<std::string> rows;
  for (const TSongData& s : songs) {
    rows.push_back(std::to_string(s.Id) + "|" + std::to_string(s.AlbumId) + "|" + s.AlbumName + "|" + s.AlbumKind +
                   "|" + s.AlbumSubkind + "|" + s.AlbumTime + "|" + s.Singer + "|" + s.Description + "|" + s.SongName +
                   "|" + std::to_string(s.TimeCount));
  }
  return rows;
}

std::vector<std::string> Rows(const TdataInfoArray& records) {
  TSongDataArray songs;
  for (const TDataInfo& record : records) {
    songs.push_back(SongFromRecord(record));
  }
  return Rows(songs);
}

class CatalogueSearchTest : public testing::Test {
 protected:
  std::string Base() const { return (Folder / "SongData").string(); }

  // The first page and two further ranges of the search, from the index and
  // from a plain scan of the same files.
  void ExpectSameAsScan(TSongDataBaseManager& db, const TFilterArray& filters, int32_t pageSize, int32_t from,
                        int32_t to) {
    SCOPED_TRACE(Describe(filters) + "page " + std::to_string(pageSize) + ", range " + std::to_string(from) + "-" +
                 std::to_string(to));
    TLocalDataManager plain(Base(), 1, SongFieldNames());
    ASSERT_EQ(plain.SearchIndexBytes(), 0u);
    TSongDataArray fast;
    TdataInfoArray scanned;
    // The songs handed over one by one are the collected ones.
    TSongDataArray handed;
    const int32_t handedCount =
        db.QuerySongsEach(filters, pageSize, [&handed](TSongData&& song) { handed.push_back(std::move(song)); });
    const int32_t fastCount = db.QuerySongs(filters, pageSize, fast);
    std::unique_lock<std::mutex> lock(SongDataBaseLock);
    const int32_t scannedCount = plain.Query(filters, pageSize, scanned);
    lock.unlock();
    EXPECT_EQ(fastCount, scannedCount);
    EXPECT_EQ(Rows(fast), Rows(scanned));
    EXPECT_EQ(handedCount, fastCount);
    EXPECT_EQ(Rows(handed), Rows(fast));
    for (const auto& [first, last] : {std::pair{from, to}, std::pair{to, to + 3}}) {
      db.QuerySongsRange(first, last, fast);
      lock.lock();
      plain.QueryRange(first, last, scanned);
      lock.unlock();
      EXPECT_EQ(Rows(fast), Rows(scanned)) << "range " << first << "-" << last;
    }
    ++Compared;
  }

  // Random conditions over the stored songs: every kind, on indexed fields and
  // on others, alone and two together.
  void CompareRandomSearches(TSongDataBaseManager& db, const std::vector<TSongData>& songs, std::mt19937& random,
                             int searches) {
    const char* fields[] = {"SongName", "Singer", "AlbumName", "Description", "AlbumKind"};
    auto randomCondition = [&]() {
      const TSongData& song = songs.empty() ? TSongData{} : songs[random() % songs.size()];
      TFilter filter;
      filter.Item.Name = fields[random() % 5];
      const std::string& source = filter.Item.Name == "SongName"    ? song.SongName
                                  : filter.Item.Name == "Singer"    ? song.Singer
                                  : filter.Item.Name == "AlbumName" ? song.AlbumName
                                                                    : song.Description;
      const unsigned kind = random() % 10;
      if (kind < 5) {
        filter.Kind = kFilterContains;
        filter.Item.Value = RandomNeedle(random, source);
      } else if (kind == 5) {
        filter.Kind = kFilterEqualIgnoreCase;
        filter.Item.Value = random() % 2 ? GbkLowerCase(source) : RandomText(random, 1);
      } else if (kind == 6) {
        filter.Kind = kFilterInitialLetter;
        filter.Item.Value = std::string(1, "01abyz"[random() % 6]);
      } else if (kind == 7) {
        filter.Kind = kFilterLengthClass;
        filter.Item.Value = std::to_string(random() % 10);
      } else {
        filter.Kind = random() % 2 ? kFilterNotLess : kFilterNotGreater;
        filter.Item.Value = RandomText(random, 2);
      }
      return filter;
    };
    for (int i = 0; i < searches; ++i) {
      TFilterArray filters{randomCondition()};
      if (random() % 3 == 0) {
        filters.push_back(randomCondition());
      }
      const auto pageSize = static_cast<int32_t>(1 + random() % 40);
      const auto from = static_cast<int32_t>(1 + random() % 30);
      ExpectSameAsScan(db, filters, pageSize, from, from + static_cast<int32_t>(random() % 30));
    }
  }

  TTempFolder Folder;
  int Compared = 0;
};

// The byte search the index runs against the plain find: needles of 1 to 40
// bytes over texts of a small alphabet (candidates everywhere, partial
// matches, overlaps), from every start, matches at the very end and just past
// the steps of 16 and 32 bytes.
TEST(CatalogueSearchBytes, FindBytesFindsWhatAPlainFindFinds) {
  std::mt19937 random(4301);
  const char alphabet[] = {'a', 'b', '\xB0', '\xA1', '\0'};
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text(static_cast<size_t>(random() % 140), 'a');
    for (char& c : text) c = alphabet[random() % (round % 2 == 0 ? 2 : 5)];
    for (size_t n = 1; n <= 40; n += (n < 4 ? 1 : 5)) {
      std::string needle;
      if (!text.empty() && random() % 3 != 0) {
        const size_t at = random() % text.size();
        needle = text.substr(at, n);  // a real match, perhaps cut short by the end
      }
      while (needle.size() < n) needle.push_back(alphabet[random() % 2]);
      for (size_t from = 0; from <= text.size() + 1; ++from) {
        EXPECT_EQ(FindBytes(text, from, needle), std::string_view(text).find(needle, from))
            << "text of " << text.size() << ", needle of " << n << ", from " << from;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100'000);
}

// Records added below the highest id wait and are put in their places when
// the index settles: whatever the order of adds, replacements and removals,
// the settled entries are those a record-by-record insert would hold, in id
// order, with their places and values.
TEST(CatalogueSearchIndex, RecordsAddedOutOfOrderSettleInIdOrder) {
  std::mt19937 random(5151);
  TSearchIndex index({2, 0});  // two columns, fields out of header order
  struct THeld {
    int32_t Offset;
    uint32_t Length;
    std::string Upper[2];
  };
  std::map<int32_t, THeld> expected;
  auto check = [&] {
    index.Settle();
    ASSERT_EQ(index.Count(), expected.size());
    size_t entry = 0;
    for (const auto& [id, held] : expected) {
      ASSERT_EQ(index.Id(entry), id);
      EXPECT_EQ(index.Offset(entry), held.Offset);
      EXPECT_EQ(index.Length(entry), held.Length);
      EXPECT_EQ(index.Value(0, entry), held.Upper[0]);
      EXPECT_EQ(index.Value(1, entry), held.Upper[1]);
      ++entry;
    }
  };
  for (int step = 0; step < 3'000; ++step) {
    const auto id = static_cast<int32_t>(1 + random() % 400);
    if (random() % 5 == 0) {
      index.Remove(id);
      expected.erase(id);
    } else {
      const std::vector<std::string> texts{RandomText(random, 3), RandomText(random, 2), RandomText(random, 3)};
      const std::vector<std::string_view> values(texts.begin(), texts.end());
      THeld held{static_cast<int32_t>(random() % 100'000), static_cast<uint32_t>(random() % 60'000), {}};
      AppendGbkUpperCase(texts[2], held.Upper[0]);
      AppendGbkUpperCase(texts[0], held.Upper[1]);
      index.Add(id, held.Offset, held.Length, values);
      expected[id] = held;
    }
    if (random() % 97 == 0) {
      check();
    }
  }
  check();
  index.Clear();
  expected.clear();
  check();
}

TEST_F(CatalogueSearchTest, RandomSearchesGiveTheScansRows) {
  TSongDataBaseManager db(Base(), 1);
  std::mt19937 random(1601);
  std::vector<TSongData> songs;
  for (int32_t id = 1; id <= 600; ++id) {
    songs.push_back(RandomSong(random, id));
    ASSERT_TRUE(db.AddSong(songs.back()));
  }
  EXPECT_GT(db.SearchIndexBytes(), 0u);
  CompareRandomSearches(db, songs, random, 1'500);
  EXPECT_EQ(Compared, 1'500);
}

TEST_F(CatalogueSearchTest, BoundaryAndKindCasesGiveTheScansRows) {
  struct TCase {
    std::string Value;  // the song name of song 2 (song 1's is "x")
    uint8_t Kind;
    std::string Wanted;
    bool Matches;  // whether song 2 is found
  };
  const std::vector<TCase> cases{
      {"\xB0\xA1\xB0\xA1", kFilterContains, "\xA1\xB0", false},  // straddles two characters
      {"\xA1\xB0\xB0\xA1", kFilterContains, "\xA1\xB0", true},   // here a character of its own
      {"\xB0\xA1\xB0\xA1", kFilterContains, "\xB0", true},       // a first byte on a boundary
      {"\xB0\xA1", kFilterContains, "\xA1", false},              // a second byte alone
      {"\x81\x61", kFilterContains, "a", false},                 // a second byte that is a letter
      {"\x81\x61", kFilterContains, "A", false},
      {"\x81\x61\x61", kFilterContains, "A", true},                   // the letter after it counts
      {"x\xB0\xA1\xA1\xB0", kFilterContains, "\xA1\xB0", true},       // a later match on a boundary
      {"a\xB0\xA1\xB0\xA1\xB0", kFilterContains, "\xA1\xB0", false},  // every match inside a character
      {"\xB0\x41\xA1\xB0", kFilterContains, "\xA1\xB0", true},        // after a character whose second byte is a letter
      {"\x80\xA1\xB0", kFilterContains, "\xA1\xB0", true},            // after bytes that are no characters
      {"\xFF\xA1\xB0", kFilterContains, "\xA1\xB0", true},
      {"\xB0\xB0\xA1\xB0", kFilterContains, "\xA1\xB0", true},  // the third of four first bytes
      {"Love \xC4\xE3", kFilterContains, "lOVE", true},
      {"\xD6\xD0", kFilterContains, "", true},                         // an empty needle matches all
      {"\xD6\xD0", kFilterContains, std::string("\xD6\0", 2), false},  // a zero byte never
      {"ABC", kFilterEqualIgnoreCase, "abc", true},
      {"\x81\x61", kFilterEqualIgnoreCase, "\x81\x41", false},  // the second byte is no letter
      {"\x81\x61", kFilterEqualIgnoreCase, "\x81\x61", true},
      {"", kFilterEqualIgnoreCase, "", true},
      {"ab", kFilterEqualIgnoreCase, "abc", false},
      {"yes", kFilterInitialLetter, "y", true},
      {"\xD1\xB9", kFilterInitialLetter, "y", true},
      {"\xB0\xA1", kFilterLengthClass, "1", true},
      {"abcde", kFilterLengthClass, "3", true},
      {"b", kFilterNotLess, "b", true},
      {"b", kFilterNotGreater, "a", false},
      {"b", 9, "b", false},  // an unknown kind never matches
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Describe({{{"SongName", c.Wanted}, c.Kind}}) + "on song name " + Describe({{{"", c.Value}, 0}}));
    TTempFolder folder;
    const std::string base = (folder / "SongData").string();
    {
      TSongDataBaseManager db(base, 1);
      std::mt19937 random(1);
      TSongData song = RandomSong(random, 1);
      song.SongName = "x";
      ASSERT_TRUE(db.AddSong(song));
      song.Id = 2;
      song.SongName = c.Value;
      ASSERT_TRUE(db.AddSong(song));
      TSongDataArray songs;
      db.QuerySongs({{{"SongName", c.Wanted}, c.Kind}}, 10, songs);
      const bool found = !songs.empty() && songs.back().Id == 2;
      EXPECT_EQ(found, c.Matches);
      TLocalDataManager plain(base, 1, SongFieldNames());
      TdataInfoArray scanned;
      plain.Query({{{"SongName", c.Wanted}, c.Kind}}, 10, scanned);
      EXPECT_EQ(Rows(songs), Rows(scanned));
    }
  }
}

TEST_F(CatalogueSearchTest, SearchesFollowAddDeleteClearAndAReplacedCatalogue) {
  std::mt19937 random(2024);
  TSongDataBaseManager db(Base(), 1);
  std::vector<TSongData> songs;
  // Ids out of order, so songs land below higher ones.
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= 300; ++id) {
    ids.push_back(id * 3);
  }
  std::shuffle(ids.begin(), ids.end(), random);
  for (const int32_t id : ids) {
    songs.push_back(RandomSong(random, id));
    ASSERT_TRUE(db.AddSong(songs.back()));
  }
  CompareRandomSearches(db, songs, random, 200);

  // A stored song is refused; values with surrounding spaces are found as
  // they read back; a value with a zero byte makes its record unreadable.
  EXPECT_FALSE(db.AddSong(songs[0]));
  TSongData spaced = RandomSong(random, 1);
  spaced.SongName = "  ab\xB0\xA1  ";
  ASSERT_TRUE(db.AddSong(spaced));
  TSongData broken = RandomSong(random, 2);
  broken.SongName = std::string("ab\0cd", 5);
  ASSERT_TRUE(db.AddSong(broken));
  ExpectSameAsScan(db, {{{"SongName", "ab"}, kFilterContains}}, 50, 1, 10);
  ExpectSameAsScan(db, {{{"SongName", "AB\xB0\xA1"}, kFilterEqualIgnoreCase}}, 50, 1, 10);
  ExpectSameAsScan(db, {}, 1'000, 5, 40);

  for (int i = 0; i < 100; ++i) {
    const size_t victim = random() % songs.size();
    EXPECT_TRUE(db.DeleteSong(songs[victim].Id));
    songs.erase(songs.begin() + static_cast<std::ptrdiff_t>(victim));
  }
  EXPECT_FALSE(db.DeleteSong(3'000));
  CompareRandomSearches(db, songs, random, 200);

  db.Clear();
  ExpectSameAsScan(db, {}, 10, 1, 5);
  ExpectSameAsScan(db, {{{"Singer", "a"}, kFilterContains}}, 10, 1, 5);
  songs.clear();
  for (int32_t id = 50; id >= 1; --id) {
    songs.push_back(RandomSong(random, id));
    ASSERT_TRUE(db.AddSong(songs.back()));
  }
  CompareRandomSearches(db, songs, random, 100);

  const std::string staged = (Folder / "Staged").string();
  std::vector<TSongData> replacement;
  {
    TSongDataBaseManager other(staged, 1);
    for (int32_t id = 1; id <= 200; ++id) {
      replacement.push_back(RandomSong(random, id * 2));
      ASSERT_TRUE(other.AddSong(replacement.back()));
    }
  }
  db.AdoptFilesOf(staged);
  CompareRandomSearches(db, replacement, random, 200);
  TSongData added = RandomSong(random, 7);
  ASSERT_TRUE(db.AddSong(added));
  replacement.push_back(added);
  CompareRandomSearches(db, replacement, random, 100);
}

TEST_F(CatalogueSearchTest, ReopenedCatalogueIsSearchedFromItsFiles) {
  std::mt19937 random(77);
  std::vector<TSongData> songs;
  {
    TSongDataBaseManager db(Base(), 1);
    for (int32_t id = 1; id <= 200; ++id) {
      songs.push_back(RandomSong(random, id));
      ASSERT_TRUE(db.AddSong(songs.back()));
    }
  }
  TSongDataBaseManager reopened(Base(), 1);
  CompareRandomSearches(reopened, songs, random, 200);
}

// The words of one, two, three and five characters of the staged catalogue's
// song names, singers and album names (the catalogue the build generates),
// each field's most frequent word and those nearest to 1,000, 100, 10 and 1
// matches, give the plain scan's songs: the first page, the next, and every
// match at once.
TEST_F(CatalogueSearchTest, ShortAndLongerWordsOfTheGeneratedCatalogueGiveTheScansRows) {
  const std::filesystem::path staged = std::filesystem::path(YOXA_BINARY_DIR) / "stage/Data/SongData";
  for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(staged.string())) {
    std::filesystem::copy_file(name, Folder / std::filesystem::path(name).filename());
  }
  TSongDataBaseManager db(Base(), 1);
  TSongDataArray songs;
  db.QuerySongs({}, 1'000'000, songs);
  ASSERT_GE(songs.size(), 10'000u);
  struct TField {
    const char* Name;
    std::string TSongData::*Text;
  };
  const TField fields[] = {
      {"SongName", &TSongData::SongName}, {"Singer", &TSongData::Singer}, {"AlbumName", &TSongData::AlbumName}};
  struct TLevel {
    const char* Label;
    int Hits;  // 0: the most frequent word
  };
  const TLevel levels[] = {{"most", 0}, {"1000", 1'000}, {"100", 100}, {"10", 10}, {"1", 1}};
  for (const TField& field : fields) {
    for (const size_t length : {1, 2, 3, 5}) {
      // Each run of `length` characters on a character boundary, counted once a song.
      std::map<std::string, int> counts;
      for (const TSongData& song : songs) {
        const std::string text = GbkUpperCase(song.*field.Text);
        std::vector<size_t> starts;
        for (size_t i = 0; i < text.size(); i += IsGbkLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1) {
          starts.push_back(i);
        }
        starts.push_back(text.size());
        std::set<std::string> seen;
        for (size_t k = 0; k + length < starts.size(); ++k) {
          seen.insert(text.substr(starts[k], std::min(starts[k + length], text.size()) - starts[k]));
        }
        for (const std::string& run : seen) ++counts[run];
      }
      ASSERT_FALSE(counts.empty()) << field.Name << " " << length;
      for (const TLevel& level : levels) {
        auto nearest = counts.begin();
        for (auto run = counts.begin(); run != counts.end(); ++run) {
          const auto distance = [&](int hits) { return level.Hits == 0 ? -hits : std::abs(hits - level.Hits); };
          if (distance(run->second) < distance(nearest->second)) nearest = run;
        }
        SCOPED_TRACE(std::string(field.Name) + ", " + std::to_string(length) + " characters, " + level.Label + ": " +
                     std::to_string(nearest->second) + " songs");
        const TFilterArray filters{{{field.Name, GbkLowerCase(nearest->first)}, kFilterContains}};
        ExpectSameAsScan(db, filters, 1'001, 1'001, 2'002);
        ExpectSameAsScan(db, filters, static_cast<int32_t>(songs.size()), 1, 10);
      }
    }
  }
  EXPECT_EQ(Compared, 3 * 4 * 5 * 2);
}

// Every match of a word, as the search page asks for a whole list: the songs
// found, in id order with every field as stored, for hanzi, latin in either
// case, GBK characters whose second byte is a letter, words that would run
// from one song's value into the next or from one field into another, the
// empty word and words longer than any value.
TEST_F(CatalogueSearchTest, EveryMatchOfAWordIsTheSongsThatHoldIt) {
  struct TStored {
    const char* SongName;
    const char* Singer;
    const char* AlbumName;
  };
  const std::vector<TStored> stored{
      {"ab", "cd", "ef"},
      {"cd", "\xC4\xE3\xBA\xC3", "Love"},
      {"LoVe \xB0\xA1", "ab", "\xB0\xA1\xB0\xA1"},
      {"", "AB", ""},
      {"\x81\x61\xC4\xE3", "  spaced  ", "\xD6\xD0\xCE\xC4 mixed MiXeD"},
  };
  {
    TSongDataBaseManager db(Base(), 1);
    std::mt19937 random(99);
    for (size_t i = 0; i < stored.size(); ++i) {
      TSongData song = RandomSong(random, static_cast<int32_t>(i + 1));
      song.SongName = stored[i].SongName;
      song.Singer = stored[i].Singer;
      song.AlbumName = stored[i].AlbumName;
      ASSERT_TRUE(db.AddSong(song));
    }
  }
  struct TCase {
    const char* Field;
    std::string Word;
    std::vector<int32_t> Ids;
  };
  const std::string longWord = std::string(300, 'a');
  const std::vector<TCase> cases{
      {"SongName", "\xC4\xE3", {5}},
      {"Singer", "\xC4\xE3", {2}},
      {"Singer", "\xC4\xE3\xBA\xC3", {2}},
      {"SongName", "love", {3}},
      {"AlbumName", "LOVE", {2}},
      {"AlbumName", "mIxEd", {5}},
      {"Singer", "ab", {3, 4}},
      {"SongName", "\x81\x61", {5}},
      {"SongName", "\x81\x41", {}},  // the second byte of a character keeps its case
      {"SongName", "a", {1}},        // not the second byte of song 5's first character
      {"SongName", "bc", {}},        // song 1's name, then song 2's
      {"Singer", "dab", {}},         // song 1's singer, then its name
      {"AlbumName", "\xB0\xA1\xB0\xA1\xB0\xA1", {}},
      {"Singer", "spaced ", {}},  // values are trimmed as they read back
      {"Singer", "spaced", {5}},
      {"SongName", "", {1, 2, 3, 4, 5}},
      {"SongName", "ab ", {}},
      {"SongName", longWord, {}},
  };
  TSongDataBaseManager db(Base(), 1);
  for (const TCase& c : cases) {
    const TFilterArray filters{{{c.Field, c.Word}, kFilterContains}};
    SCOPED_TRACE(Describe(filters));
    TSongDataArray songs;
    EXPECT_EQ(db.QuerySongs(filters, 1'000'000, songs), static_cast<int32_t>(c.Ids.size()));
    std::vector<int32_t> ids;
    for (const TSongData& song : songs) {
      ids.push_back(song.Id);
      EXPECT_EQ(song.SongName, stored[static_cast<size_t>(song.Id - 1)].SongName);
    }
    EXPECT_EQ(ids, c.Ids);
    ExpectSameAsScan(db, filters, 1'000'000, 1, 3);
  }
}

// Searches whose matches run to thousands, with a condition the index
// answers alone and with one that reads the records, over pages and ranges
// that end inside and beyond the first thousand matches.
TEST_F(CatalogueSearchTest, LongListsOfMatchesGiveTheScansRows) {
  TSongDataBaseManager db(Base(), 1);
  std::mt19937 random(3030);
  for (int32_t id = 1; id <= 5'000; ++id) {
    TSongData song = RandomSong(random, id);
    song.SongName = (id % 3 == 0 ? "a" : "b") + song.SongName;
    ASSERT_TRUE(db.AddSong(song));
  }
  const TFilterArray indexed{{{"SongName", "A"}, kFilterContains}};
  const TFilterArray withRecord{{{"SongName", "a"}, kFilterContains}, {{"AlbumKind", "2"}, kFilterNotLess}};
  for (const TFilterArray& filters : {indexed, withRecord}) {
    ExpectSameAsScan(db, filters, 5'000, 1'000, 2'500);
    ExpectSameAsScan(db, filters, 1'001, 1'020, 1'030);
    ExpectSameAsScan(db, filters, 1, 4'000, 4'100);
  }
}

// The songs of an album follow one another and share its singer: runs of
// songs holding a character, of one song to a few hundred, with gaps between
// them at the edges of the lists' 7-bit groups, a song deleted inside a run
// and one stored again below the highest id. A word of that character alone, of it and its
// neighbour, and of a character only some of the run hold give exactly the
// songs that hold them.
TEST_F(CatalogueSearchTest, RunsOfSongsSharingASingerGiveTheScansRows) {
  struct TRun {
    int32_t Songs;  // songs in a row whose singer holds the character
    int32_t Gap;    // songs after them whose singer does not
  };
  const std::vector<TRun> runs{{1, 1}, {2, 63},       {3, 64},     {1, 127}, {17, 128}, {130, 1},
                               {1, 0}, {200, 16'383}, {1, 16'384}, {5, 2},   {64, 3}};
  const std::string wang = "Íõ";  // the singer's family name
  const std::string na = "ÄÈ";    // the given name some of them have
  TSongDataBaseManager db(Base(), 1);
  std::mt19937 random(5150);
  int32_t id = 1;
  std::vector<int32_t> holding;
  for (const TRun& run : runs) {
    for (int32_t k = 0; k < run.Songs; ++k, ++id) {
      TSongData song = RandomSong(random, id);
      song.Singer = wang + (k % 3 == 0 ? na : "ab");
      ASSERT_TRUE(db.AddSong(song));
      holding.push_back(id);
    }
    for (int32_t k = 0; k < run.Gap; ++k, ++id) {
      TSongData song = RandomSong(random, id);
      song.Singer = "cd";
      ASSERT_TRUE(db.AddSong(song));
    }
  }
  auto expectEveryMatch = [&]() {
    for (const std::string& word : {wang, wang + na, na, na + "X", wang + "A"}) {
      ExpectSameAsScan(db, {{{"Singer", word}, kFilterContains}}, 1'000'000, 2, 150);
    }
    TSongDataArray songs;
    db.QuerySongs({{{"Singer", wang}, kFilterContains}}, 1'000'000, songs);
    std::vector<int32_t> ids;
    for (const TSongData& song : songs) ids.push_back(song.Id);
    EXPECT_EQ(ids, holding);
  };
  expectEveryMatch();
  ASSERT_TRUE(db.DeleteSong(holding[40]));
  holding.erase(holding.begin() + 40);
  // Song 2 lies between the first two runs.
  ASSERT_TRUE(db.DeleteSong(2));
  TSongData below = RandomSong(random, 2);
  below.Singer = wang;
  ASSERT_TRUE(db.AddSong(below));
  holding.insert(holding.begin() + 1, 2);
  expectEveryMatch();
}

TEST_F(CatalogueSearchTest, AlbumsOfASingerComeFromTheIndexAsFromTheScan) {
  const std::string base = (Folder / "AlbumData").string();
  TAlbumDataBaseManager albums(base, 1);
  const char* singers[] = {"\xD6\xD0", "Ab", "ab", "\x81\x61", "\x81\x41", "", "\xD6\xD0\xD6\xD0"};
  for (int32_t id = 1; id <= 70; ++id) {
    TAlbumData album;
    album.Id = id;
    album.Name = "album " + std::to_string(id);
    album.Singer = singers[id % 7];
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    ASSERT_TRUE(albums.AddRecord(RecordFromAlbum(album)));
  }
  for (const char* singer : singers) {
    for (const uint8_t kind : {kFilterEqualIgnoreCase, kFilterContains}) {
      const TFilterArray filters{{{"Singer", singer}, kind}};
      SCOPED_TRACE(Describe(filters));
      TAlbumDataArray found;
      albums.QueryAlbums(filters, 10'000, found);
      TLocalDataManager plain(base, 1, AlbumFieldNames());
      TdataInfoArray scanned;
      plain.Query(filters, 10'000, scanned);
      ASSERT_EQ(found.size(), scanned.size());
      for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].Id, scanned[i].Id);
        EXPECT_EQ(found[i].Singer, AlbumFromRecord(scanned[i]).Singer);
      }
    }
  }
}

}  // namespace
}  // namespace yoxa
