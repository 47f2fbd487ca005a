// The song and album catalogues: album song lists in the song-list index and
// its overflow chain, byte for byte, the initial-letter lists and the records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "service/stores/AlbumDataBaseManager.h"
#include "service/stores/SongDataBaseManager.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::TTempFolder;

using test::Bytes;

// Fills just the fields the song-list tests depend on. AlbumKind, AlbumSubkind, AlbumTime and
// Description keep the defaults of TSongData, so a test that checks them sets them itself.
TSongData Song(int32_t id, int32_t albumId, std::string name = "song", std::string singer = "singer") {
  TSongData song;
  song.Id = id;
  song.AlbumId = albumId;
  song.AlbumName = "album";
  song.Singer = std::move(singer);
  song.SongName = std::move(name);
  song.TimeCount = 200;
  return song;
}

// Base() is a file name prefix and not a directory: the suffix is appended directly, so
// File("0.dat") reads "SongData0.dat" inside the test's own folder. File() reads from disk behind
// the database's back, so it shows what has been written so far and not what the database would
// answer.
class CatalogueTest : public testing::Test {
 protected:
  std::string Base() const { return (Folder / "SongData").string(); }
  std::string File(const std::string& suffix) const { return ReadWholeFile(Base() + suffix); }
  // The list starts with -5 so that a GetAlbumSongIds which returns without clearing its output is
  // noticed: an empty list then compares unequal. SongDataBaseLock is not held at any call of this
  // helper; keep it that way when adding tests.
  std::vector<int32_t> AlbumList(TSongDataBaseManager& db, int32_t album) {
    std::vector<int32_t> ids{-5};
    db.GetAlbumSongIds(album, ids, true);
    return ids;
  }
  TTempFolder Folder;
};

// 120'000 bytes are 10,000 index entries of 12 bytes, one for each album from 1 on. The overflow
// file starts with 4 zero bytes, so the first cell lies at offset 4 and an offset of 0 can mean
// "no cell".
TEST_F(CatalogueTest, NewSongDatabaseHasTheSongFieldsAndEmptySongListFiles) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_EQ(db.FieldNames().size(), 9u);
  EXPECT_EQ(db.FieldNames()[0].Name, "AlbumId");
  EXPECT_EQ(db.FieldNames()[8].Name, "TimeCount");
  EXPECT_EQ(File("SonglistIndex.dat"), std::string(120'000, '\0'));
  EXPECT_EQ(File("SonglistOverflowIndex.dat"), std::string(4, '\0'));
}

TEST_F(CatalogueTest, SongRoundTripsThroughItsRecord) {
  TSongDataBaseManager db(Base(), 1);
  TSongData song = Song(42, 7, "\xD6\xD0\xB9\xFA", "Singer");
  song.AlbumKind = "k";
  song.AlbumSubkind = "s";
  song.AlbumTime = "2006";
  song.Description = "d";
  ASSERT_TRUE(db.AddSong(song));
  TSongData read;
  // Success is only checked as "not negative", since the exact value is no part of what this test
  // fixes; failure is exactly -1, as the last three checks show.
  ASSERT_GE(db.GetSong(42, read, true), 0);
  EXPECT_EQ(read.Id, 42);
  EXPECT_EQ(read.AlbumId, 7);
  EXPECT_EQ(read.AlbumName, "album");
  EXPECT_EQ(read.AlbumKind, "k");
  EXPECT_EQ(read.AlbumSubkind, "s");
  EXPECT_EQ(read.AlbumTime, "2006");
  EXPECT_EQ(read.Singer, "Singer");
  EXPECT_EQ(read.Description, "d");
  EXPECT_EQ(read.SongName, "\xD6\xD0\xB9\xFA");
  EXPECT_EQ(read.TimeCount, 200);
  // A record is the id as a little-endian 32-bit word, then each field in header order as a length
  // byte and its text. Numbers are text as well: album 7 is stored as 1, '7' and the time as 3,
  // "200". The song name counts 4 because the length is in bytes, not characters.
  EXPECT_EQ(File("0.dat"), Bytes({42, 0, 0, 0, 1, '7', 5}) + "album" + Bytes({1, 'k', 1, 's', 4}) + "2006" +
                               Bytes({6}) + "Singer" + Bytes({1, 'd', 4}) + "\xD6\xD0\xB9\xFA" + Bytes({3}) + "200");
  // 10'000'000 and 0 are outside the range of ids, while 43 is a usable id that was not stored.
  // The caller gets the same -1 for both.
  EXPECT_EQ(db.GetSong(10'000'000, read, true), -1);
  EXPECT_EQ(db.GetSong(0, read, true), -1);
  EXPECT_EQ(db.GetSong(43, read, true), -1);
}

// The bad value has to be written through the plain record manager, because TSongData holds
// AlbumId as a number and could not carry "x1". The inner scope closes that manager before the
// song database opens the same files.
TEST_F(CatalogueTest, RecordWithANonNumericAlbumIdRaisesAConversionError) {
  {
    TLocalDataManager raw(Base(), 1, SongFieldNames());
    ASSERT_TRUE(raw.AddRecord({5, {{"AlbumId", "x1"}, {"TimeCount", "3"}}}));
  }
  TSongDataBaseManager db(Base(), 1);
  TSongData read;
  try {
    db.GetSong(5, read, true);
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_NE(std::string(error.what()).find("AlbumId"), std::string::npos) << error.what();
  }
  // A successful try_lock leaves the mutex held by this thread, so it must be unlocked again
  // before the test ends.
  EXPECT_TRUE(SongDataBaseLock.try_lock()) << "the lock is released on errors";
  SongDataBaseLock.unlock();
}

// The ids cover the three places an id can go: 5 and 3 before all others, 12 behind them. The list
// is read between the adds, so each later add starts from a list that was already read back.
TEST_F(CatalogueTest, AddSongKeepsTheAlbumListAscending) {
  TSongDataBaseManager db(Base(), 1);
  for (int32_t id : {9, 5}) {
    ASSERT_TRUE(db.AddSong(Song(id, 7)));
  }
  EXPECT_EQ(AlbumList(db, 7), std::vector<int32_t>({5, 9}));
  ASSERT_TRUE(db.AddSong(Song(12, 7)));
  EXPECT_EQ(AlbumList(db, 7), std::vector<int32_t>({5, 9, 12}));
  ASSERT_TRUE(db.AddSong(Song(3, 7)));
  EXPECT_EQ(AlbumList(db, 7), std::vector<int32_t>({3, 5, 9, 12}));
}

// The return value speaks of the record alone. Song 4 keeps its first record, yet its id enters
// the list of album 2 as well, so a song can be listed under an album that its record does not
// name.
TEST_F(CatalogueTest, StoredSongIsRefusedButStillJoinsItsAlbumList) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(4, 1)));
  EXPECT_FALSE(db.AddSong(Song(4, 2)));
  EXPECT_EQ(AlbumList(db, 2), std::vector<int32_t>({4}));
  EXPECT_EQ(AlbumList(db, 1), std::vector<int32_t>({4}));
}

// An id out of range is refused before the list is touched, unlike the id of a stored song, which
// still joins the list. The add of song 6 afterwards shows that the list can still be extended.
TEST_F(CatalogueTest, SongWithAnInvalidIdNeverEntersAnAlbumList) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(4, 1)));
  for (int32_t id : {0, -3, 10'000'000}) {
    EXPECT_FALSE(db.AddSong(Song(id, 1))) << id;
  }
  EXPECT_EQ(AlbumList(db, 1), std::vector<int32_t>({4}));
  ASSERT_TRUE(db.AddSong(Song(6, 1)));
  EXPECT_EQ(AlbumList(db, 1), std::vector<int32_t>({4, 6}));
}

// Album 3's entry starts at (3 - 1) * 12 = 24, and its first 4 bytes are the count. Only the count
// is checked, because it alone decides that the list is empty.
TEST_F(CatalogueTest, DeleteSongOfTheOnlySongLeavesACountOfZero) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(10, 3)));
  ASSERT_TRUE(db.DeleteSong(10));
  EXPECT_EQ(File("SonglistIndex.dat").substr(24, 4), Bytes({0, 0, 0, 0}));
  EXPECT_TRUE(AlbumList(db, 3).empty());
  EXPECT_FALSE(db.DeleteSong(10));
  EXPECT_FALSE(db.DeleteSong(10'000'000));
  EXPECT_EQ(db.GetMaxId(true), 0);
}

// Follows one album through a first write, a shorter list and a longer one. The first id lives in
// the index entry and each further id in an 8-byte overflow cell of id and next offset.
// SetAlbumSongIds is called here with SongDataBaseLock held, and the lock is released before
// AlbumList reads.
TEST_F(CatalogueTest, AlbumListIsWrittenIntoTheIndexAndTheOverflowChain) {
  TSongDataBaseManager db(Base(), 1);
  {
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    std::vector<int32_t> ids{10, 20, 30};
    db.SetAlbumSongIds(3, ids);
    // The call takes the vector by reference and leaves it empty, so a caller that still needs the
    // ids must pass a copy.
    EXPECT_TRUE(ids.empty());
  }
  // Count 3, first id 10, first cell at offset 4. In the overflow file the cell at 4 holds 20 and
  // points to 12, and the cell at 12 holds 30 with next 0.
  EXPECT_EQ(File("SonglistIndex.dat").substr(24, 12), Bytes({3, 0, 0, 0, 0x0A, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(File("SonglistOverflowIndex.dat"),
            Bytes({0, 0, 0, 0, 0x14, 0, 0, 0, 0x0C, 0, 0, 0, 0x1E, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(AlbumList(db, 3), std::vector<int32_t>({10, 20, 30}));

  {
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    std::vector<int32_t> shorter{10, 20};
    db.SetAlbumSongIds(3, shorter);
  }
  // Only the count changes to 2. Id 30 and the link to its cell stay in the overflow file, so it
  // is the count and not a zero link that ends a list.
  EXPECT_EQ(File("SonglistIndex.dat").substr(24, 12), Bytes({2, 0, 0, 0, 0x0A, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(File("SonglistOverflowIndex.dat"),
            Bytes({0, 0, 0, 0, 0x14, 0, 0, 0, 0x0C, 0, 0, 0, 0x1E, 0, 0, 0, 0, 0, 0, 0}))
      << "the chain is kept and reused";
  EXPECT_EQ(AlbumList(db, 3), std::vector<int32_t>({10, 20}));

  {
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    std::vector<int32_t> longer{1, 2, 3, 4};
    db.SetAlbumSongIds(3, longer);
  }
  // Four ids need three cells: 4 + 3 * 8 = 28 bytes. The two cells kept from the first list are
  // filled again before a new one is appended.
  EXPECT_EQ(File("SonglistOverflowIndex.dat").size(), 28u) << "one cell appended";
  EXPECT_EQ(AlbumList(db, 3), std::vector<int32_t>({1, 2, 3, 4}));
}

// The bad id stands first, last after valid ones, and behind a valid one, so the whole list has to
// be checked before the first byte is written. Checking while writing would leave a changed count
// or cell behind and fail the comparison of both files.
TEST_F(CatalogueTest, AlbumListWithAnInvalidIdAnywhereWritesNothing) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(10, 3)));
  const std::string index = File("SonglistIndex.dat");
  const std::string overflow = File("SonglistOverflowIndex.dat");
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  for (std::vector<int32_t> bad : {std::vector<int32_t>{0, 5}, {5, 6, 10'000'000}, {5, -1}}) {
    try {
      db.SetAlbumSongIds(3, bad);
      ADD_FAILURE() << "no error";
    } catch (const EDataBaseError& error) {
      EXPECT_STREQ(error.what(), kWriteFileError);
    }
  }
  EXPECT_EQ(File("SonglistIndex.dat"), index);
  EXPECT_EQ(File("SonglistOverflowIndex.dat"), overflow);
}

// Album 50'000 is a usable number that lies beyond the 10,000 entries of a new index. Writing to
// the invalid album 10'000'000 raises no error, unlike an invalid song id, and must not make the
// index grow.
TEST_F(CatalogueTest, AlbumListsOfInvalidOrUnknownAlbumsAreEmpty) {
  TSongDataBaseManager db(Base(), 1);
  EXPECT_TRUE(AlbumList(db, 0).empty());
  EXPECT_TRUE(AlbumList(db, 10'000'000).empty());
  EXPECT_TRUE(AlbumList(db, 50'000).empty()) << "beyond the last entry";
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  std::vector<int32_t> ids{1};
  db.SetAlbumSongIds(10'000'000, ids);
  EXPECT_EQ(File("SonglistIndex.dat").size(), 120'000u);
}

TEST_F(CatalogueTest, DamagedOverflowChainRaisesReadFileError) {
  {
    TSongDataBaseManager db(Base(), 1);
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    std::vector<int32_t> ids{10, 20, 30};
    db.SetAlbumSongIds(3, ids);
  }
  struct TCase {
    const char* What;
    std::string Index;
    std::string Overflow;
  };
  std::string index = File("SonglistIndex.dat");
  const std::string overflow = File("SonglistOverflowIndex.dat");
  std::string loop = overflow;
  // The second cell starts at 12, so its next offset is at 16. Writing 4 there leads back to the
  // first cell.
  loop.replace(16, 4, Bytes({4, 0, 0, 0}));  // the second cell points back at the first
  std::string tooMany = index;
  // Offset 24 is the count of album 3. The chain holds ids for a count of 3, so a count of 9 runs
  // off its end.
  tooMany.replace(24, 4, Bytes({9, 0, 0, 0}));
  std::string zeroId = overflow;
  zeroId.replace(4, 4, Bytes({0, 0, 0, 0}));
  // The loop is paired with the index that claims 9 ids: with the true count of 3, reading stops
  // at the second cell and never follows its link. The zero id sits in the first cell, at offset
  // 4, and is met with the count left as it was.
  const std::vector<TCase> cases{
      {"a count beyond the chain", tooMany, overflow}, {"a loop", tooMany, loop}, {"an id of 0", index, zeroId}};
  for (const TCase& c : cases) {
    WriteFileAtomically(Base() + "SonglistIndex.dat", c.Index);
    WriteFileAtomically(Base() + "SonglistOverflowIndex.dat", c.Overflow);
    TSongDataBaseManager db(Base(), 1);
    std::vector<int32_t> ids;
    try {
      db.GetAlbumSongIds(3, ids, true);
      ADD_FAILURE() << c.What;
    } catch (const EDataBaseError& error) {
      EXPECT_STREQ(error.what(), kReadFileError) << c.What;
    }
  }
}

// The song-list files as the plain form of the list operations writes them:
// every change reads the album's whole list and writes it back from its
// start, one word at a time, along the chain (appending a cell where the
// chain ends). The files a collection was given before adding became
// incremental, so the files written now must be the same, byte for byte.
class TWholeListRewrite {
 public:
  // Each 12-byte entry holds the count, the first id and the offset of the first overflow cell.
  // Both strings start out like the files of a new database.
  std::string Index = std::string(120'000, '\0');
  std::string Overflow = std::string(4, '\0');

  // The album must be at least 1, as the entry is found by (album - 1) * 12. An album beyond the
  // index has no songs. Offsets from the chain are not checked, because the model only reads what
  // its own Set wrote.
  std::vector<int32_t> Get(int32_t album) const {
    std::vector<int32_t> ids;
    if (static_cast<size_t>(album) * 12 > Index.size()) return ids;
    const size_t entry = static_cast<size_t>(album - 1) * 12;
    const int32_t count = Word(Index, entry);
    if (count < 1) return ids;
    ids.push_back(Word(Index, entry + 4));
    int32_t next = Word(Index, entry + 8);
    // The count ends the walk. A link may still lead on to cells that a longer list left behind,
    // and their ids no longer belong to the album.
    while (static_cast<int32_t>(ids.size()) < count) {
      ids.push_back(Word(Overflow, static_cast<size_t>(next)));
      next = Word(Overflow, static_cast<size_t>(next) + 4);
    }
    return ids;
  }
  void Set(int32_t album, const std::vector<int32_t>& ids) {
    // An index that is too short grows to 5,000 entries beyond the album asked for: album 12'345
    // gives 17,345 * 12 = 208,140 bytes. The store has to grow its file by the same amount for the
    // comparison to hold.
    if (static_cast<size_t>(album) * 12 > Index.size()) Index.resize((static_cast<size_t>(album) + 5'000) * 12, '\0');
    const size_t entry = static_cast<size_t>(album - 1) * 12;
    SetWord(Index, entry, static_cast<int32_t>(ids.size()));
    // An empty list writes nothing but the count. The old first id and cell offset stay, and a
    // list of one id likewise keeps its cell offset, so a later longer list finds the old chain
    // again.
    if (ids.empty()) return;
    SetWord(Index, entry + 4, ids[0]);
    if (ids.size() == 1) return;
    int32_t cell = Word(Index, entry + 8);
    if (cell < 1) {
      cell = AppendCell();
      SetWord(Index, entry + 8, cell);
    }
    // ids[0] is in the index entry, so the cells start with ids[1]. The link is read, or a new
    // cell appended, only when another id follows; the last cell's link is therefore left as it
    // was, which keeps any cells behind it for reuse.
    for (size_t i = 1;; ++i) {
      SetWord(Overflow, static_cast<size_t>(cell), ids[i]);
      if (i + 1 == ids.size()) return;
      int32_t next = Word(Overflow, static_cast<size_t>(cell) + 4);
      if (next < 1) {
        next = AppendCell();
        SetWord(Overflow, static_cast<size_t>(cell) + 4, next);
      }
      cell = next;
    }
  }
  // An id already in the list changes nothing; otherwise it goes before the first larger id. With
  // 5, 9 in the list, 7 lands between them and 12 at the end.
  void Add(int32_t album, int32_t id) {
    std::vector<int32_t> ids = Get(album);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    ids.insert(std::find_if(ids.begin(), ids.end(), [&](int32_t other) { return other > id; }), id);
    Set(album, ids);
  }
  void Remove(int32_t album, int32_t id) {
    std::vector<int32_t> ids = Get(album);
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return;
    ids.erase(found);
    Set(album, ids);
  }

 private:
  static int32_t Word(const std::string& file, size_t at) { return ReadInt32LE(file.data() + at); }
  static void SetWord(std::string& file, size_t at, int32_t value) { file.replace(at, 4, Int32LE(value)); }
  // The size before appending is the offset of the new cell. Its 8 zero bytes make its link 0,
  // which marks the end of the chain until another cell is linked to it.
  int32_t AppendCell() {
    const auto offset = static_cast<int32_t>(Overflow.size());
    Overflow.append(8, '\0');
    return offset;
  }
};

// Runs the same changes through the database and through TWholeListRewrite, then compares lists
// and raw files. File equality is the stricter check: it also covers stale ids, kept links and the
// order in which cells were appended, none of which can be seen in the lists.
TEST_F(CatalogueTest, AddingAndDeletingSongsWritesTheSongListFilesAsAWholeRewriteDoes) {
  struct TCase {
    const char* What;
    std::vector<int32_t> Ids;                                    // added in this order; a negative id deletes that song
    std::vector<std::pair<int32_t, std::vector<int32_t>>> Sets;  // album lists written after the songs
    bool OneAlbum = false;  // every song of album 1, so each change follows the list the last one wrote
  };
  std::vector<int32_t> ascending, descending, shuffled, mixed;
  for (int32_t id = 1; id <= 300; ++id) {
    ascending.push_back(id);
    descending.push_back(301 - id);
  }
  shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(43));
  std::mt19937 random(7);
  for (int i = 0; i < 1'200; ++i) {
    const auto id = static_cast<int32_t>(1 + random() % 400);
    mixed.push_back(random() % 4 == 0 ? -id : id);
  }
  const std::vector<TCase> cases{
      {"ascending ids: each appended at the tail", ascending, {}},
      {"descending ids: each before all others", descending, {}},
      {"shuffled ids", shuffled, {}},
      {"adds and deletes in turn, lists shortened and grown again", mixed, {{1, {5}}, {2, {}}, {3, {8, 9, 10}}}},
      {"one album: ascending ids", ascending, {{1, {2, 3}}}, true},
      {"one album: shuffled ids", shuffled, {{1, {}}}, true},
      {"one album: adds and deletes in turn", mixed, {{1, {5, 6, 7, 8}}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempFolder folder;
    const std::string base = (folder / "SongData").string();
    auto db = std::make_unique<TSongDataBaseManager>(base, 1);
    TWholeListRewrite expected;
    std::map<int32_t, int32_t> albumOf;  // the stored songs
    // Four albums, one of them beyond the index's first 10,000 entries.
    auto album = [&](int32_t id) { return c.OneAlbum ? 1 : id % 4 == 3 ? 12'345 : id % 4 + 1; };
    // A positive id is added and a negative one deletes that song, but only if albumOf says it is
    // stored. Repeated adds are expected in the mixed case, so the result of AddSong is not
    // checked. A stored id still joins its album's list, which is why expected.Add is called for
    // it too.
    auto run = [&](const std::vector<int32_t>& ids) {
      for (const int32_t id : ids) {
        if (id > 0) {
          db->AddSong(Song(id, album(id)));
          albumOf.emplace(id, album(id));
          expected.Add(album(id), id);
        } else if (albumOf.count(-id) > 0) {
          db->DeleteSong(-id);
          expected.Remove(albumOf[-id], -id);
          albumOf.erase(-id);
        }
      }
    };
    // Halfway the database is opened again and goes on from its files alone.
    const auto half = c.Ids.begin() + static_cast<std::ptrdiff_t>(c.Ids.size() / 2);
    run(std::vector<int32_t>(c.Ids.begin(), half));
    db = std::make_unique<TSongDataBaseManager>(base, 1);
    run(std::vector<int32_t>(half, c.Ids.end()));
    for (const auto& [setAlbum, ids] : c.Sets) {
      // SetAlbumSongIds takes a changeable vector and may empty it, so it gets a copy and
      // expected.Set still sees the ids. The lock lasts for one round of the loop, so it is free
      // again when run() adds songs.
      std::vector<int32_t> list = ids;
      std::lock_guard<std::mutex> lock(SongDataBaseLock);
      db->SetAlbumSongIds(setAlbum, list);
      expected.Set(setAlbum, ids);
    }
    // Lists grown again into the cells their longer lists left. Ids added
    // before others of their album are in the files once a list is read.
    run(c.Ids);
    // Ids are spread by their remainder: 4 goes to album 1, 5 to album 2, 6 to album 3 and 7 to
    // album 12'345. Album 4 gets no song in any case and must stay empty, although its entry lies
    // inside the index.
    for (const int32_t each : {1, 2, 3, 4, 12'345}) {
      EXPECT_EQ(AlbumList(*db, each), expected.Get(each)) << "album " << each;
    }
    EXPECT_EQ(ReadWholeFile(base + "SonglistIndex.dat"), expected.Index);
    EXPECT_EQ(ReadWholeFile(base + "SonglistOverflowIndex.dat"), expected.Overflow);
  }
}

// FNV-1a over a whole file: the song-list files below are compared with the
// files this store wrote before songs added out of order were written
// together, without keeping those files in the tree.
uint64_t FileDigest(const std::string& bytes) {
  uint64_t digest = 14'695'981'039'346'656'037ull;
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // flip the upper bits of the digest. The product wraps modulo 2^64, as the unsigned type
    // defines.
    digest = (digest ^ static_cast<unsigned char>(c)) * 1'099'511'628'211ull;
  }
  return digest;
}

// With one album the files depend only on the final list, so its four orders share one pair of
// digests. With three albums the cells are appended in the order the lists grow, so each order has
// digests of its own. Sizes follow from one cell for each id after an album's first: 2,999 * 8 + 4
// = 23,996 for one album and 2,997 * 8 + 4 = 23,980 for three.
TEST_F(CatalogueTest, SongListFilesHoldTheSameBytesInEveryOrderOfAdding) {
  struct TCase {
    const char* What;
    std::vector<int32_t> Ids;  // added in this order, each to album (id / 3 % Albums) + 1
    int32_t Albums;
    bool Shortened;  // album 1 first held 1,000 ids and was cut to 2, leaving its cells to grow into
    size_t OverflowBytes;
    uint64_t IndexDigest;
    uint64_t OverflowDigest;
  };
  std::vector<int32_t> ascending;
  for (int32_t id = 1; id <= 3'000; ++id) {
    ascending.push_back(id * 3);
  }
  const std::vector<int32_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<int32_t> shuffled = ascending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(43));
  std::vector<int32_t> runs;  // descending runs of 50, the runs ascending
  for (size_t k = 0; k < ascending.size(); k += 50) {
    // The first run is 150, 147, down to 3, the next starts at 300. The 3,000 ids divide evenly by
    // 50, so k + 50 never passes the end of the vector; other sizes would need a bound here.
    runs.insert(runs.end(), std::make_reverse_iterator(ascending.begin() + static_cast<std::ptrdiff_t>(k + 50)),
                std::make_reverse_iterator(ascending.begin() + static_cast<std::ptrdiff_t>(k)));
  }
  const std::vector<TCase> cases{
      {"one album, ascending", ascending, 1, false, 23996, 0x6367c4846701ddd3ull, 0x36ed4eec13e903c8ull},
      {"one album, descending", descending, 1, false, 23996, 0x6367c4846701ddd3ull, 0x36ed4eec13e903c8ull},
      {"one album, shuffled", shuffled, 1, false, 23996, 0x6367c4846701ddd3ull, 0x36ed4eec13e903c8ull},
      {"one album, descending runs", runs, 1, false, 23996, 0x6367c4846701ddd3ull, 0x36ed4eec13e903c8ull},
      {"three albums, ascending", ascending, 3, false, 23980, 0x690da9bfd0c95ad8ull, 0xbeedff51295a4b77ull},
      {"three albums, descending", descending, 3, false, 23980, 0xc9485f0ee71405b8ull, 0xcc8e148f5926383full},
      {"three albums, shuffled", shuffled, 3, false, 23980, 0x765ffa898fd08470ull, 0x50baa22a13531773ull},
      {"one album grown into its old cells, shuffled", shuffled, 1, true, 24012, 0x704a597301463f55ull,
       0x038b14e00298eaa5ull},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempFolder folder;
    const std::string base = (folder / "SongData").string();
    {
      TSongDataBaseManager db(base, 1);
      // The 1,000 ids leave a chain of 999 cells, of which the list of two uses one. Adding 3,000
      // songs makes 3,002 ids, hence 3,001 cells and 3,001 * 8 + 4 = 24,012 bytes. The ids from
      // 20'000 on lie above every added id, the highest of which is 9,000.
      if (c.Shortened) {
        std::lock_guard<std::mutex> lock(SongDataBaseLock);
        std::vector<int32_t> longer(1'000);
        std::iota(longer.begin(), longer.end(), 20'000);
        db.SetAlbumSongIds(1, longer);
        std::vector<int32_t> shorter{20'000, 20'001};
        db.SetAlbumSongIds(1, shorter);
      }
      for (const int32_t id : c.Ids) {
        db.AddSong(Song(id, id / 3 % c.Albums + 1));
      }
    }
    // The files are read after the database has been closed, because ids added below others may
    // wait outside these two files until then.
    const std::string index = ReadWholeFile(base + "SonglistIndex.dat");
    const std::string overflow = ReadWholeFile(base + "SonglistOverflowIndex.dat");
    EXPECT_EQ(index.size(), 120'000u);
    EXPECT_EQ(overflow.size(), c.OverflowBytes);
    EXPECT_EQ(FileDigest(index), c.IndexDigest);
    EXPECT_EQ(FileDigest(overflow), c.OverflowDigest);
  }
}

// Adding 300 down to 1 puts every id after the first below the list's lowest, so ids are left
// waiting when the next change comes. Each case then changes a different album and reads the files
// with the database still open: album 1 must be complete by then.
TEST_F(CatalogueTest, IdsAddedBeforeOthersReachTheFilesBeforeTheNextOtherListChange) {
  struct TCase {
    const char* What;
    std::function<void(TSongDataBaseManager&)> Then;
  };
  const std::vector<TCase> cases{
      {"a song of another album", [](TSongDataBaseManager& db) { db.AddSong(Song(500, 2)); }},
      {"a song deleted from another album", [](TSongDataBaseManager& db) { db.DeleteSong(400); }},
      {"another album's list set",
       [](TSongDataBaseManager& db) {
         std::vector<int32_t> ids{7};
         std::lock_guard<std::mutex> lock(SongDataBaseLock);
         db.SetAlbumSongIds(3, ids);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempFolder folder;
    const std::string base = (folder / "SongData").string();
    auto db = std::make_unique<TSongDataBaseManager>(base, 1);
    // Gives the delete case a song of album 2 to remove. It is added before album 1's songs so
    // that it is not itself the change that writes them out.
    db->AddSong(Song(400, 2));
    for (int32_t id = 300; id >= 1; --id) {
      db->AddSong(Song(id, 1));
    }
    c.Then(*db);
    const std::string index = ReadWholeFile(base + "SonglistIndex.dat");
    const std::string overflow = ReadWholeFile(base + "SonglistOverflowIndex.dat");
    // The count bytes 44, 1 are 44 + 256 = 300, and the word after them is the first id, 1.
    EXPECT_EQ(index.substr(0, 8), Bytes({44, 1, 0, 0, 1, 0, 0, 0})) << "300 ids from 1 on";
    // Closing must leave both files untouched. A difference here would mean that the change above
    // had not written everything.
    db.reset();
    EXPECT_EQ(ReadWholeFile(base + "SonglistIndex.dat"), index) << "nothing was left to write on closing";
    EXPECT_EQ(ReadWholeFile(base + "SonglistOverflowIndex.dat"), overflow);
  }
}

constexpr const char* kKilledAdderEnv = "YOXA_TEST_KILLED_ADDER";

// Runs only as the second copy started by the test below: adds the songs of
// album 1 from the highest id down, reporting each one stored through the
// pipe, until it is killed. The variable holds "base fd highest count".
TEST(CatalogueChild, AddsAnAlbumDescendingUntilKilled) {
  const char* settings = std::getenv(kKilledAdderEnv);
  if (settings == nullptr) GTEST_SKIP() << "only as the second copy";
  char base[4096];
  int fd = -1;
  int32_t highest = 0;
  int32_t count = 0;
  // "%4095s" leaves room for the terminating zero in base. It also stops at white space, so the
  // folder path handed over must not contain any.
  ASSERT_EQ(std::sscanf(settings, "%4095s %d %d %d", base, &fd, &highest, &count), 4);
  TSongDataBaseManager db(base, 1);
  for (int32_t id = highest; id > highest - count; --id) {
    if (db.AddSong(Song(id, 1))) {
      // The id is sent only after AddSong returned true, so any id the parent reads was reported
      // as stored before the kill. Sending it earlier would make the parent demand songs that were
      // never added.
      ASSERT_EQ(::write(fd, &id, sizeof id), static_cast<ssize_t>(sizeof id));
    }
  }
}

TEST_F(CatalogueTest, EverySongReportedStoredStaysInItsAlbumWhenTheRunIsKilled) {
  // The seed differs from run to run and is printed, so a failing sequence of kill points can be
  // set up again, though the exact moment of each kill still varies.
  const unsigned seed = std::random_device{}();
  std::printf("seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Each run adds ids below every id before it, more than wait at a time, and
  // is killed once it reported a random number of them (or ends by itself).
  constexpr int kRuns = 16;
  constexpr int32_t kPerRun = 700;
  // Up to 750 reports may be asked for while a child sends at most 700. The values above 700 let
  // the child finish by itself, and the read loop then ends with the pipe.
  std::uniform_int_distribution<int32_t> reportsBeforeKill(1, kPerRun + 50);
  std::set<int32_t> reported;
  std::set<int32_t> allowed;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Run 0 adds 11,200 down to 10,501 and run 15 adds 700 down to 1. All runs share one database,
    // so each starts from the files the killed one before it left.
    const int32_t highest = (kRuns - run) * kPerRun;
    int pipeEnds[2];
    // The read end is marked close-on-exec, so the child inherits just the write end, whose number
    // it gets in the variable. The parent closes its own copy of the write end once the child has
    // started; otherwise the read loops would wait forever after the child's death.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC);
    pid_t child = 0;
    {
      const std::string settings =
          Base() + " " + std::to_string(pipeEnds[1]) + " " + std::to_string(highest) + " " + std::to_string(kPerRun);
      // The variable has to be set when the child starts, as the child's test skips itself without
      // it. The scope limits it to the start. /proc/self/exe runs this same test program again.
      test::TScopedEnv env(kKilledAdderEnv, settings);
      child = StartProcess("/proc/self/exe", {"--gtest_filter=CatalogueChild.AddsAnAlbumDescendingUntilKilled"});
    }
    ::close(pipeEnds[1]);
    const int32_t wanted = reportsBeforeKill(random);
    int32_t reports = 0;
    int32_t id = 0;
    while (reports < wanted && ::read(pipeEnds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
      reported.insert(id);
      ++reports;
    }
    ::kill(child, SIGKILL);
    ASSERT_TRUE(WaitProcess(child, 60000).has_value());
    // Reports sent between the last read and the kill are still in the pipe and count as stored.
    // The child has been waited for, so the loop ends when the pipe is empty.
    while (::read(pipeEnds[0], &id, sizeof id) == static_cast<ssize_t>(sizeof id)) {
      reported.insert(id);
      ++reports;
    }
    ::close(pipeEnds[0]);
    // Besides the ids reported, the kill may have caught one stored but not
    // reported yet: the one after the last reported.
    const int32_t next = reports == 0 ? highest : *reported.begin() - 1;
    // Ids only go down, so the lowest reported id is the latest. If run 0 reported all 700, the
    // next would be 10,500, which that child never adds and which is therefore not allowed. The
    // set keeps these ids across runs, because a stored but unreported song stays in the later
    // lists.
    if (next > highest - kPerRun) {
      allowed.insert(next);
    }
    allowed.insert(reported.begin(), reported.end());
    TSongDataBaseManager db(Base(), 1);
    const std::vector<int32_t> listed = AlbumList(db, 1);
    // Finds a pair where the second id is not larger than the first. This has to come before the
    // two checks below, since std::includes requires sorted ranges.
    ASSERT_TRUE(std::adjacent_find(listed.begin(), listed.end(), std::greater_equal<>()) == listed.end())
        << "ascending, each id once";
    ASSERT_TRUE(std::includes(listed.begin(), listed.end(), reported.begin(), reported.end())) << "none lost";
    ASSERT_TRUE(std::includes(allowed.begin(), allowed.end(), listed.begin(), listed.end())) << "none made up";
  }
}

// Takes a copy of the files while two ids still wait, then opens that copy with the waiting file
// whole or damaged. A damaged last record must cost only its own id, and the records before it
// must still count.
TEST_F(CatalogueTest, AWaitingIdCutShortOrFailingItsCheckIsPassedOver) {
  // Songs 20 then 10 and 5 added: 10 and 5 wait, each in a record of its own.
  const std::filesystem::path killed = Folder / "killed";
  std::filesystem::create_directory(killed);
  std::string whole;
  {
    TSongDataBaseManager db(Base(), 1);
    for (const int32_t id : {20, 10, 5}) {
      ASSERT_TRUE(db.AddSong(Song(id, 1)));
    }
    // What a kill now leaves behind.
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
      // The copy goes into a subfolder of the folder being walked, so directories have to be
      // skipped.
      if (entry.is_regular_file()) {
        std::filesystem::copy_file(entry.path(), killed / entry.path().filename());
      }
    }
    whole = ReadWholeFile(Base() + "SonglistIndex.dat.waiting");
    // Two records of 12 bytes: the first for id 10, the second for id 5. Song 20 was added first
    // and does not wait, which is why it is listed in every case.
    ASSERT_EQ(whole.size(), 24u);
  }
  struct TCase {
    const char* What;
    std::string Waiting;
    std::vector<int32_t> Listed;
  };
  std::string badCheck = whole;
  // Byte 20 is byte 8 of the second record (12 + 8). One flipped bit there is enough for the
  // record to be passed over.
  badCheck[20] = static_cast<char>(badCheck[20] ^ 1);
  const std::vector<TCase> cases{
      {"both whole", whole, {5, 10, 20}},
      {"the last cut short", whole.substr(0, 19), {10, 20}},
      {"the last one byte short", whole.substr(0, 23), {10, 20}},
      {"the last failing its check", badCheck, {10, 20}},
      {"the last zeroed", whole.substr(0, 12) + std::string(12, '\0'), {10, 20}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTempFolder folder;
    for (const auto& entry : std::filesystem::directory_iterator(killed)) {
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    }
    const std::string base = (folder / "SongData").string();
    // Replaces the copied waiting file before the database is opened, because opening is what
    // merges and removes it.
    WriteFileAtomically(base + "SonglistIndex.dat.waiting", c.Waiting);
    {
      TSongDataBaseManager db(base, 1);
      EXPECT_FALSE(std::filesystem::exists(base + "SonglistIndex.dat.waiting")) << "merged and gone";
      EXPECT_EQ(AlbumList(db, 1), c.Listed);
    }
    // Only the whole file leads to the same list as the fixture's own database, which was closed
    // normally with all three songs. File() reads that one, while base names the reopened copy.
    if (c.Listed.size() == 3) {
      EXPECT_EQ(ReadWholeFile(base + "SonglistIndex.dat"), File("SonglistIndex.dat")) << "as a closed run left it";
      EXPECT_EQ(ReadWholeFile(base + "SonglistOverflowIndex.dat"), File("SonglistOverflowIndex.dat"));
    }
  }
}

// A list of one id does not use its chain, so the bad offset goes unnoticed until a second id
// needs the kept cell. The add must then fail before it writes the count or a cell.
TEST_F(CatalogueTest, AKeptCellOutsideTheOverflowFileIsADamagedChainAndNothingIsWritten) {
  {
    TSongDataBaseManager db(Base(), 1);
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    std::vector<int32_t> ids{10, 20, 30};
    db.SetAlbumSongIds(3, ids);
    std::vector<int32_t> shorter{10};
    db.SetAlbumSongIds(3, shorter);
  }
  // The chain the shorter list kept now points past the end of the file.
  std::string index = File("SonglistIndex.dat");
  // Offset 32 is the cell offset in album 3's entry (24 + 8). The bytes E8 03 make it 1,000, while
  // the overflow file has 4 + 2 * 8 = 20 bytes.
  index.replace(32, 4, Bytes({0xE8, 0x03, 0, 0}));
  WriteFileAtomically(Base() + "SonglistIndex.dat", index);
  const std::string overflow = File("SonglistOverflowIndex.dat");
  TSongDataBaseManager db(Base(), 1);
  try {
    db.AddSong(Song(40, 3));
    ADD_FAILURE() << "no error";
  } catch (const EDataBaseError& error) {
    EXPECT_STREQ(error.what(), kReadFileError);
  }
  EXPECT_EQ(File("SonglistIndex.dat"), index);
  EXPECT_EQ(File("SonglistOverflowIndex.dat"), overflow);
  // Still readable, since a count of 1 is served from the index entry without following the
  // offset.
  EXPECT_EQ(AlbumList(db, 3), std::vector<int32_t>({10}));
}

// The index is cut while the database is opened. Above 210,000 entries it goes down to 200,000
// entries, 2'400'000 bytes, but no further than the last album in use: with album 205,000 in use
// it keeps 205,000 * 12 bytes. Exactly 210,000 entries are left alone.
TEST_F(CatalogueTest, LongSongListIndexIsCutButKeepsAlbumsInUse) {
  struct TCase {
    const char* What;
    int64_t Entries;
    int64_t UsedEntry;  // 0: none
    size_t ExpectedBytes;
  };
  const std::vector<TCase> cases{
      {"210,001 entries", 210'001, 0, 2'400'000},
      {"exactly 210,000", 210'000, 0, 2'520'000},
      {"an album in use above 200,000", 230'000, 205'000, 205'000u * 12},
      {"an album in use at the end", 230'000, 230'000, 230'000u * 12},
  };
  for (const TCase& c : cases) {
    std::string index(static_cast<size_t>(c.Entries) * 12, '\0');
    if (c.UsedEntry > 0) {
      // Writes a count of 1 and the id 77, which is all it takes for an entry to be in use; the
      // cell offset stays 0.
      index.replace(static_cast<size_t>(c.UsedEntry - 1) * 12, 8, Bytes({1, 0, 0, 0, 77, 0, 0, 0}));
    }
    WriteFileAtomically(Base() + "SonglistIndex.dat", index);
    WriteFileAtomically(Base() + "SonglistOverflowIndex.dat", std::string(4, '\0'));
    TSongDataBaseManager db(Base(), 1);
    EXPECT_EQ(std::filesystem::file_size(Base() + "SonglistIndex.dat"), c.ExpectedBytes) << c.What;
    if (c.UsedEntry > 0) {
      EXPECT_EQ(AlbumList(db, static_cast<int32_t>(c.UsedEntry)), std::vector<int32_t>({77})) << c.What;
    }
  }
}

// The letter list still names song 10 after its record is gone, so the lists can be out of date
// until they are built again. Adding song 10 once more shows that its id is free and that album
// 3's list starts empty.
TEST_F(CatalogueTest, ClearEmptiesRecordsAndSongListsButNotLetterLists) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(10, 3, "abc")));
  db.BuildInitialLists('a');
  db.Clear();
  EXPECT_EQ(db.GetMaxId(true), 0);
  EXPECT_EQ(File("SonglistIndex.dat"), std::string(120'000, '\0'));
  EXPECT_EQ(File("SonglistOverflowIndex.dat"), std::string(4, '\0'));
  EXPECT_EQ(File("SongNameList_1.0_a"), "10\r\n");
  ASSERT_TRUE(db.AddSong(Song(10, 3)));
  EXPECT_EQ(AlbumList(db, 3), std::vector<int32_t>({10}));
}

TEST_F(CatalogueTest, QuerySongsPagesWithConditions) {
  TSongDataBaseManager db(Base(), 1);
  for (int32_t id = 1; id <= 6; ++id) {
    ASSERT_TRUE(db.AddSong(Song(id, 1, id % 2 ? "Love song" : "other", "S")));
  }
  TSongDataArray songs;
  const TFilterArray filters{{{"SongName", "LOVE"}, kFilterContains}, {{"Singer", "s"}, kFilterEqualIgnoreCase}};
  ASSERT_EQ(db.QuerySongs(filters, 2, songs), 2);
  EXPECT_EQ(songs[0].Id, 1);
  EXPECT_EQ(songs[1].Id, 3);
  // The range takes no conditions of its own and goes on with those of the QuerySongs call before
  // it. Positions count matches from 1: songs 1, 3 and 5 match, so positions 3 to 10 hold only
  // song 5.
  ASSERT_EQ(db.QuerySongsRange(3, 10, songs), 1);
  EXPECT_EQ(songs[0].Id, 5);
  EXPECT_EQ(songs[0].SongName, "Love song");
}

TEST_F(CatalogueTest, InitialLetterListsAreBuiltFromTheCatalogue) {
  TSongDataBaseManager db(Base(), 1);
  // 音乐 (y), 月亮 (y), "Yes" (latin y), 中国 (z)
  ASSERT_TRUE(db.AddSong(Song(5, 1, "Yes", "\xD2\xF4\xC0\xD6")));
  ASSERT_TRUE(db.AddSong(Song(3, 1, "\xD2\xF4\xC0\xD6", "yoyo")));
  ASSERT_TRUE(db.AddSong(Song(9, 1, "\xD4\xC2\xC1\xC1", "YOYO")));
  ASSERT_TRUE(db.AddSong(Song(7, 1, "\xD6\xD0\xB9\xFA", "\xD4\xC2\xC1\xC1")));
  ASSERT_TRUE(db.AddSong(Song(8, 1, "yak", "Abc")));
  WriteFileAtomically(Base() + "SingerListy", "old");
  WriteFileAtomically(Base() + "SongNameListy", "old");
  db.BuildInitialLists('y');
  // Names in hanzi come first, then latin ones, each group by id: 3 and 9, then 5 and 8. Song 7
  // begins with z and is left out.
  EXPECT_EQ(File("SongNameList_1.0_y"), "3|9|5|8\r\n");
  // Singers "yoyo" and "YOYO" differ only in case and give one entry, spelled as in song 3, the
  // lower id. Building also removes the two list files with the older names written above.
  EXPECT_EQ(File("SingerList_1.0_y"), "\xD2\xF4\xC0\xD6|\xD4\xC2\xC1\xC1|yoyo\r\n");
  EXPECT_FALSE(std::filesystem::exists(Base() + "SingerListy"));
  EXPECT_FALSE(std::filesystem::exists(Base() + "SongNameListy"));

  std::string text;
  db.GetSongNameList('y', text);
  EXPECT_EQ(text, "3|9|5|8");
  db.GetSingerList('y', text);
  EXPECT_EQ(text, "\xD2\xF4\xC0\xD6|\xD4\xC2\xC1\xC1|yoyo");

  db.BuildInitialLists('1');
  // The list for '1' takes the names that begin with a latin letter, whichever it is. Singers are
  // sorted by name here, so Abc of song 8 precedes yoyo of song 3, while songs are listed by id.
  EXPECT_EQ(File("SingerList_1.0_1"), "Abc|yoyo\r\n");
  EXPECT_EQ(File("SongNameList_1.0_1"), "5|8\r\n");
}

TEST_F(CatalogueTest, SingerListPutsNamesOfTheLatinLetterLast) {
  TSongDataBaseManager db(Base(), 1);
  // The text starts out filled to show that a missing list file empties it and does not leave the
  // caller's old value.
  std::string text = "unchanged";
  db.GetSingerList('i', text);
  EXPECT_EQ(text, "") << "no list file";
  db.GetSongNameList('i', text);
  EXPECT_EQ(text, "");

  // The order ignores case, with Ian before ice, and the second line of the file is not part of
  // the list.
  WriteFileAtomically(db.SingerListFileName('i'), "ivy|Ian|ice\r\nsecond line");
  db.GetSingerList('i', text);
  EXPECT_EQ(text, "Ian|ice|ivy") << "only latin names: all of them, sorted";

  // For 'd' the answer is in plain sorted order, with dan and Dave ahead of the hanzi name. For
  // 'b', below, the same names give a different order: Bob, which begins with the letter asked
  // for, moves behind the hanzi name.
  WriteFileAtomically(db.SingerListFileName('d'), "dan|\xB4\xF3|Bob|Dave\r\n");
  db.GetSingerList('d', text);
  EXPECT_EQ(text, "Bob|dan|Dave|\xB4\xF3");
  WriteFileAtomically(db.SingerListFileName('b'), "dan|\xB4\xF3|Bob|Dave\r\n");
  db.GetSingerList('b', text);
  EXPECT_EQ(text, "dan|Dave|\xB4\xF3|Bob");
}

TEST_F(CatalogueTest, InitialLetterListsReadOnlyTheFirstLineOfAHugeFile) {
  TSongDataBaseManager db(Base(), 1);
  WriteFileAtomically(db.SongNameListFileName('h'), "3|9\r\n");
  WriteFileAtomically(db.SingerListFileName('h'), "hal|Hugo\n");
  // Growing a file fills it with zero bytes, so no further line break follows the first line. A
  // reader that looked for more than that line would run through all 300 MiB.
  std::filesystem::resize_file(db.SongNameListFileName('h'), 300u << 20);  // sparse: no disk taken
  std::filesystem::resize_file(db.SingerListFileName('h'), 300u << 20);
  // Taken after the files are set up, so only the two reads below count against the limit of 1
  // MiB.
  const uint64_t before = test::BytesReadByThisThread();
  std::string text;
  db.GetSongNameList('h', text);
  EXPECT_EQ(text, "3|9");
  db.GetSingerList('h', text);
  EXPECT_EQ(text, "hal|Hugo");
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "only the first lines are read";
}

// The staged database is closed before its files are adopted, so nothing is left to be written to
// them. Afterwards its .dat file is gone from the old place, and the last add shows that the open
// database can go on writing to the files it took over.
TEST_F(CatalogueTest, AdoptFilesOfReplacesTheWholeDatabase) {
  TSongDataBaseManager db(Base(), 1);
  ASSERT_TRUE(db.AddSong(Song(1, 1)));
  const std::string staged = (Folder / "Staged").string();
  {
    TSongDataBaseManager other(staged, 1);
    ASSERT_TRUE(other.AddSong(Song(2, 4)));
  }
  db.AdoptFilesOf(staged);
  TSongData read;
  EXPECT_EQ(db.GetSong(1, read, true), -1);
  EXPECT_GE(db.GetSong(2, read, true), 0);
  EXPECT_EQ(AlbumList(db, 4), std::vector<int32_t>({2}));
  EXPECT_FALSE(std::filesystem::exists(staged + ".dat"));
  ASSERT_TRUE(db.AddSong(Song(3, 4)));
}

TEST_F(CatalogueTest, AlbumCatalogueConvertsItsRecords) {
  const std::string base = (Folder / "AlbumData").string();
  TAlbumDataBaseManager db(base, 1);
  ASSERT_EQ(db.FieldNames().size(), 6u);
  TAlbumData album;
  album.Id = 12;
  album.Name = "Best";
  album.Singer = "\xD6\xD0";
  album.Time = "2005";
  ASSERT_TRUE(db.AddRecord(RecordFromAlbum(album)));
  TAlbumDataArray albums;
  ASSERT_EQ(db.QueryAlbums({{{"Singer", "\xD6\xD0"}, kFilterEqualIgnoreCase}}, 10'000, albums), 1);
  EXPECT_EQ(albums[0].Id, 12);
  EXPECT_EQ(albums[0].Name, "Best");
  EXPECT_EQ(albums[0].Time, "2005");
  // The same layout as a song record: id 12, then six fields with a length byte each. An empty
  // field is a single zero byte, so the two zeros after "Best" and the one at the end are the
  // three fields the test left unset.
  EXPECT_EQ(ReadWholeFile(base + "0.dat"),
            Bytes({12, 0, 0, 0, 4}) + "Best" + Bytes({0, 0, 4}) + "2005" + Bytes({2}) + "\xD6\xD0" + Bytes({0}));
}

}  // namespace
}  // namespace yoxa
