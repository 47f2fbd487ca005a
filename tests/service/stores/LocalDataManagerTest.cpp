// The record database files byte for byte, the records' life cycle, paging
// of searches and every match kind of the search conditions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"
#include "service/stores/Filter.h"
#include "service/stores/LocalDataManager.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::TTempFolder;

using test::Bytes;
using test::CaseName;

// Builds the tail of a database header: 101 texts, each stored as a length byte and its bytes.
// Entry 99 is "15" (02 31 35) and the other hundred are "0" (01 30), so the result has 100 * 2 + 3
// = 203 bytes. The literals are split after their \x escapes because such an escape takes in as
// many hexadecimal digits as follow it.
std::string ReservedTextBytes() {
  std::string out;
  for (int i = 0; i < 101; ++i) {
    out += i == 99 ? std::string(
                         "\x02"
                         "15")
                   : std::string(
                         "\x01"
                         "0");
  }
  return out;
}

// The order given here is the order in which a record's values are stored and read back: Name
// first, then Singer.
TFieldItemArray NameAndSinger() { return {{"Name"}, {"Singer"}}; }

TDataInfo Record(int32_t id, std::vector<TCommonItem> items) { return TDataInfo{id, std::move(items)}; }

class LocalDataManagerTest : public testing::Test {
 protected:
  // A path prefix and not a folder: the tests append ".dat" for the header, "PositionIndex.dat"
  // for the index and "0.dat", "1.dat" and so on for the data files, with no separator in between.
  std::string Base() const { return (Folder / "Songs").string(); }
  // A new database of record 1 and record 2 ("cde", "fg": 4 + 1 + 3 + 1 + 2
  // bytes at the data file's end); record 1's singer as given.
  std::unique_ptr<TLocalDataManager> TwoRecords(const std::string& firstSinger = "s") {
    // Starts from an empty folder, so a test can call this once per case. The tests let the
    // database of the round before go out of scope first.
    std::filesystem::remove_all(Folder.Path());
    std::filesystem::create_directories(Folder.Path());
    auto db = std::make_unique<TLocalDataManager>(Base(), 1, NameAndSinger());
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(db->AddRecord(Record(1, {{"Name", "ab"}, {"Singer", firstSinger}})));
    EXPECT_TRUE(db->AddRecord(Record(2, {{"Name", "cde"}, {"Singer", "fg"}})));
    return db;
  }
  // Reads from disk on each call, so a test sees what the database has written while it is still
  // open.
  std::string File(const std::string& suffix) const { return ReadWholeFile(Base() + suffix); }
  TTempFolder Folder;
};

TEST_F(LocalDataManagerTest, NewDatabaseWritesHeaderEmptyIndexAndDataFile) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  // The header starts with the number of data files (1) and the number of fields (2). Each field
  // name follows with a length byte before it, then the reserved texts.
  EXPECT_EQ(File(".dat"), Bytes({1, 2, 4}) + "Name" + Bytes({6}) + "Singer" + ReservedTextBytes());
  // The index has four bytes per id, so 40,000 bytes are 10,000 slots. A slot of four 0xFF bytes
  // means that no record is stored under that id.
  EXPECT_EQ(File("PositionIndex.dat"), std::string(40'000, '\xFF'));
  EXPECT_EQ(File("0.dat"), "");
  EXPECT_EQ(db.GetMaxId(false), 0);
}

TEST_F(LocalDataManagerTest, RecordIsAppendedAndIndexedAtItsOffset) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  // Only Singer is given, yet both fields are written: Name becomes a lone zero length byte. The
  // record takes 4 id bytes, 1 for the empty Name, 1 for the length of Singer and 1 for "x", 7 in
  // all, so record 5 starts at offset 7.
  ASSERT_TRUE(db.AddRecord(Record(3, {{"Singer", "x"}})));
  ASSERT_TRUE(db.AddRecord(Record(5, {{"Name", "ab"}})));
  const std::string first = Bytes({3, 0, 0, 0, 0, 1}) + "x";
  EXPECT_EQ(File("0.dat"), first + Bytes({5, 0, 0, 0, 2, 'a', 'b', 0}));
  const std::string index = File("PositionIndex.dat");
  // The slot of an id starts at byte (id - 1) * 4: id 3 is at 8 and id 5 at 16. It holds the
  // record's offset in its data file, lowest byte first.
  EXPECT_EQ(index.substr(8, 4), Bytes({0, 0, 0, 0}));
  EXPECT_EQ(index.substr(16, 4), Bytes({static_cast<int>(first.size()), 0, 0, 0}));

  TDataInfo read;
  // A successful read returns the record's offset, which can be 0 for the first record. Failure is
  // therefore a negative number, and tests for success must use >= 0.
  EXPECT_EQ(db.GetRecord(5, read), static_cast<int64_t>(first.size()));
  // A field left out when the record was added comes back as an item with an empty value, in the
  // place its field has in the header.
  ASSERT_EQ(read.Items.size(), 2u);
  EXPECT_EQ(read.Items[0].Name, "Name");
  EXPECT_EQ(read.Items[0].Value, "ab");
  EXPECT_EQ(read.Items[1].Name, "Singer");
  EXPECT_EQ(read.Items[1].Value, "");
  EXPECT_EQ(db.GetMaxId(false), 5);
}

TEST_F(LocalDataManagerTest, RecordsGoToDataFileIdModN) {
  TLocalDataManager db(Base(), 3, NameAndSinger());
  // 7 mod 3 is 1, so the record goes to "1.dat" while the other two data files stay empty. The
  // last byte is the zero length of the missing Singer.
  ASSERT_TRUE(db.AddRecord(Record(7, {{"Name", "n"}})));
  EXPECT_EQ(File("0.dat"), "");
  EXPECT_EQ(File("1.dat"), Bytes({7, 0, 0, 0, 1, 'n', 0}));
  EXPECT_EQ(File("2.dat"), "");
}

TEST_F(LocalDataManagerTest, ExistingDatabaseKeepsItsHeaderAndRecords) {
  {
    // The inner block closes the first database, so the second one has to take all it knows from
    // the files.
    TLocalDataManager db(Base(), 1, NameAndSinger());
    ASSERT_TRUE(db.AddRecord(Record(2, {{"Name", "kept"}})));
  }
  // The 4 data files and the field "Other" asked for here count only for a new database. With a
  // header on disk, its own single data file, two fields and reserved texts win.
  TLocalDataManager db(Base(), 4, {{"Other"}});
  EXPECT_EQ(db.DataFileCount(), 1);
  ASSERT_EQ(db.FieldNames().size(), 2u);
  EXPECT_EQ(db.FieldNames()[1].Name, "Singer");
  EXPECT_EQ(db.ReservedTexts()[99], "15");
  TDataInfo read;
  ASSERT_GE(db.GetRecord(2, read), 0);
  EXPECT_EQ(read.Items[0].Value, "kept");
}

// A refused record must leave no partial bytes. In the "unknown field" case the first item is good
// and only the second is not, because field names are compared with their case: "name" is not
// "Name". The whole record has to be checked before the first write.
TEST_F(LocalDataManagerTest, RefusedRecordsWriteNothing) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  ASSERT_TRUE(db.AddRecord(Record(1, {{"Name", "a"}})));
  const std::string before = File("0.dat");
  struct TCase {
    const char* What;
    TDataInfo Record;
  };
  const std::vector<TCase> cases{
      {"id already stored", Record(1, {{"Name", "b"}})},
      {"no items", Record(2, {})},
      {"unknown field", Record(3, {{"Name", "c"}, {"name", "d"}})},
      {"id 10,000,000", Record(10'000'000, {{"Name", "e"}})},
      {"id 0", Record(0, {{"Name", "f"}})},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(db.AddRecord(c.Record)) << c.What;
  }
  // One comparison after all cases is enough, since a write by one of them would still show in the
  // data file.
  EXPECT_EQ(File("0.dat"), before);
}

// A value's length is stored in one byte, so 255 is the longest that fits. A longer one raises an
// error where other bad records just give false, and it is not cut to size.
TEST_F(LocalDataManagerTest, ValueAbove255BytesRaisesOverflowAndWritesNothing) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  try {
    db.AddRecord(Record(1, {{"Name", std::string(256, 'x')}}));
    FAIL() << "no error";
  } catch (const EDataBaseError& error) {
    EXPECT_STREQ(error.what(), kFieldItemValueOverflow);
  }
  EXPECT_EQ(File("0.dat"), "");
  // The failed call left no trace in the index either, so the same id is still free for the
  // 255-byte value that follows.
  EXPECT_FALSE(db.RecordExists(1, false));
  EXPECT_TRUE(db.AddRecord(Record(1, {{"Name", std::string(255, 'x')}})));
}

TEST_F(LocalDataManagerTest, RecordExistsGrowsIndexToIdPlus5000) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  // Asking for an id beyond the index enlarges it, although nothing is stored: 20,000 + 5,000
  // slots of 4 bytes are 100,000 bytes, with the new slots filled with 0xFF.
  EXPECT_FALSE(db.RecordExists(20'000, false));
  EXPECT_EQ(File("PositionIndex.dat"), std::string(100'000, '\xFF'));
  // An id outside the allowed range is answered without growing the index, which would otherwise
  // swell to some 40 MB for one question.
  EXPECT_FALSE(db.RecordExists(10'000'000, false));
  EXPECT_EQ(File("PositionIndex.dat").size(), 100'000u);
}

TEST_F(LocalDataManagerTest, ValuesReadBackWithoutSurroundingSpaces) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  // Blanks, tabs and line ends go from both ends of the value, while the blank between the two
  // words stays. The test looks at the value read back and not at the bytes in the file.
  ASSERT_TRUE(db.AddRecord(Record(4, {{"Name", "  \tsong name \r\n"}})));
  TDataInfo read;
  ASSERT_GE(db.GetRecord(4, read), 0);
  EXPECT_EQ(read.Items[0].Value, "song name");
}

TEST_F(LocalDataManagerTest, DamagedRecordsCountAsAbsent) {
  {
    TLocalDataManager db(Base(), 1, NameAndSinger());
    // Each of the three records takes 4 + 1 + 2 + 1 = 8 bytes, so they start at 0, 8 and 16. The
    // damage below relies on these offsets.
    ASSERT_TRUE(db.AddRecord(Record(1, {{"Name", "ab"}})));
    ASSERT_TRUE(db.AddRecord(Record(2, {{"Name", "cd"}})));
    ASSERT_TRUE(db.AddRecord(Record(3, {{"Name", "ef"}})));
  }
  std::string data = File("0.dat");
  data[4 + 1] = '\0';            // record 1: a zero byte inside its value
  data[8] = 9;                   // record 2: stored under another id than its slot
  data.resize(data.size() - 1);  // record 3: cut short
  WriteFileAtomically(Base() + "0.dat", data);
  // The damage is done between two openings. The index still had an offset for each id when this
  // database opened, so only a check of the record's own bytes can tell that it is unusable.
  TLocalDataManager db(Base(), 1, NameAndSinger());
  TDataInfo read;
  for (int32_t id : {1, 2, 3}) {
    EXPECT_EQ(db.GetRecord(id, read), -1) << id;
  }
  TdataInfoArray all;
  // An empty filter list matches every record, so 0 shows that a search skips the damaged ones
  // too.
  EXPECT_EQ(db.Query({}, 10, all), 0);
}

TEST_F(LocalDataManagerTest, ARecordCutAtTheFilesEndLeavesTheIndexAndTheNextRecordTakesItsPlace) {
  // Record 2 is 4 + 1 + 3 + 1 + 2 bytes; cut in its second value, at its
  // second length, in its first value, in its id word, or not at all.
  for (const size_t cut : {size_t{1}, size_t{3}, size_t{5}, size_t{9}, size_t{0}}) {
    SCOPED_TRACE(cut);
    // The returned pointer is dropped at once, which closes the database before its data file is
    // cut.
    TwoRecords();
    std::string data = File("0.dat");
    // Record 1 takes 4 + 1 + 2 + 1 + 1 = 9 bytes here, so record 2 starts at 9 and the whole file
    // has 20 bytes.
    const size_t firstBytes = data.size() - 11;
    data.resize(data.size() - cut);
    WriteFileAtomically(Base() + "0.dat", data);
    TLocalDataManager db(Base(), 1, NameAndSinger());
    // Had slot 2 kept its offset, this append could complete the cut record. With one byte cut,
    // the first byte of record 3 would stand in for the lost "g" and the singer would read as "f"
    // and a 03 byte.
    ASSERT_TRUE(db.AddRecord(Record(3, {{"Name", ""}, {"Singer", "h"}})));
    TDataInfo read;
    EXPECT_EQ(db.GetRecord(1, read), 0);
    // Record 3 starts where the cut file ended, so the remains of record 2 stay in the file ahead
    // of it. With three bytes cut that is offset 17.
    EXPECT_EQ(db.GetRecord(3, read), static_cast<int64_t>(data.size()));
    EXPECT_EQ(read.Items[1].Value, "h");
    if (cut == 0) {
      EXPECT_EQ(db.GetRecord(2, read), static_cast<int64_t>(firstBytes));
      EXPECT_EQ(read.Items[0].Value, "cde");
    } else {
      EXPECT_EQ(db.GetRecord(2, read), -1);
      EXPECT_FALSE(db.RecordExists(2, false));
      // Slot 2 is at byte (2 - 1) * 4 = 4 and reads as free again.
      EXPECT_EQ(File("PositionIndex.dat").substr(4, 4), std::string(4, '\xFF'));
    }
  }
}

// Record 2 ("cde", "fg", 11 bytes at the file's end) cut while the database
// is open: the next record appended where it was cut is not read as its
// missing bytes.
TEST_F(LocalDataManagerTest, ARecordCutWhileOpenIsNotReadAfterTheNextAppend) {
  for (const size_t cut : {size_t{1}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE(cut);
    const auto open = TwoRecords();
    TLocalDataManager& db = *open;
    const auto size = std::filesystem::file_size(Base() + "0.dat");
    std::filesystem::resize_file(Base() + "0.dat", size - cut);
    // Slot 2 still points at offset 9 in the open database. With four bytes cut, the 03 00 00 00
    // of the new id would supply the last letter of the name and a zero length for the singer, so
    // record 2 would look complete unless the read notices the overlap.
    ASSERT_TRUE(db.AddRecord(Record(3, {{"Name", "hi"}, {"Singer", "j"}})));
    TDataInfo read;
    EXPECT_EQ(db.GetRecord(2, read), -1);
    EXPECT_EQ(db.GetRecord(1, read), 0);
    EXPECT_EQ(db.GetRecord(3, read), static_cast<int64_t>(size - cut));
    EXPECT_EQ(read.Items[0].Value, "hi");
  }
}

// A data file cut in record 2 and grown back with zero bytes (as a crash
// leaves a file whose last blocks were never written): the record is not read
// as empty texts, whether the database was open meanwhile or opens after.
// Record 2 whole with zeros after it, or followed by a deleted record of empty
// texts, is still read.
TEST_F(LocalDataManagerTest, ATailGrownBackWithZerosIsNotReadAsARecord) {
  struct TCase {
    const char* Name;
    // With 4 bytes kept, the zeros that follow would decode as two empty values. With 8 the name
    // is whole and the singer would seem empty. With 9 the singer would be two zero bytes.
    size_t KeptOfRecord2;  // of its 11 bytes
    // The 6 zeros of the last case are exactly one deleted record of empty texts: a zero id word
    // and two zero lengths.
    size_t Zeros;
    bool Read;
  };
  const std::vector<TCase> cases = {
      {"id word only", 4, 4096, false},
      {"first value", 8, 4096, false},
      {"second length", 9, 1000, false},
      {"whole, zeros after", 11, 4096, true},
      {"whole, a deleted empty record", 11, 6, true},
  };
  for (const TCase& c : cases) {
    for (const bool whileOpen : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (whileOpen ? ", while open" : ", at the open"));
      auto db = TwoRecords("");
      // For the "at the open" cases the database is closed first, so it meets the changed file
      // only when it is opened again.
      if (!whileOpen) db.reset();
      std::string data = File("0.dat");
      data.resize(data.size() - 11 + c.KeptOfRecord2);
      data.append(c.Zeros, '\0');
      // Written in place: the open database keeps reading the same file.
      std::ofstream(Base() + "0.dat", std::ios::binary | std::ios::trunc) << data;
      if (!whileOpen) db = std::make_unique<TLocalDataManager>(Base(), 1, NameAndSinger());
      TDataInfo read;
      // With an empty singer, record 1 takes 4 + 1 + 2 + 1 = 8 bytes, so that is where record 2
      // starts.
      EXPECT_EQ(db->GetRecord(2, read), c.Read ? 8 : -1);
      EXPECT_EQ(db->GetRecord(1, read), 0);
      EXPECT_EQ(read.Items[1].Value, "");
    }
  }
}

TEST_F(LocalDataManagerTest, DeletedRecordKeepsItsPlaceAsZeroIdAndAsterisks) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  ASSERT_TRUE(db.AddRecord(Record(1, {{"Name", "a"}})));
  ASSERT_TRUE(db.AddRecord(Record(6, {{"Name", "xyz"}, {"Singer", "pq"}})));
  ASSERT_TRUE(db.DeleteRecord(6));
  const std::string first = Bytes({1, 0, 0, 0, 1, 'a', 0});
  // Deleting zeroes the id word and overwrites the values with asterisks but keeps the length
  // bytes. The record keeps its size, so records stored after it would keep their offsets.
  EXPECT_EQ(File("0.dat"), first + Bytes({0, 0, 0, 0, 3, '*', '*', '*', 2, '*', '*'}));
  EXPECT_EQ(File("PositionIndex.dat").substr(20, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(db.DeleteRecord(6));
  EXPECT_FALSE(db.DeleteRecord(0));
  // The highest id falls back to the one still stored, and the id of a deleted record no longer
  // counts.
  EXPECT_EQ(db.GetMaxId(false), 1);
  TDataInfo read;
  EXPECT_EQ(db.GetRecord(6, read), -1);
}

TEST_F(LocalDataManagerTest, QueryPagesThroughMatchesInIdOrder) {
  TLocalDataManager db(Base(), 2, NameAndSinger());
  // The ids are added out of order and spread over two data files, odd ones in "1.dat" and even
  // ones in "0.dat". The results must still come in id order.
  for (int32_t id : {9, 2, 7, 4, 5, 3}) {
    ASSERT_TRUE(db.AddRecord(Record(id, {{"Name", id == 3 ? "other" : "song"}})));
  }
  TdataInfoArray page;
  EXPECT_EQ(db.QueryRange(1, 2, page), 0) << "no query yet";
  const TFilterArray filters{{{"Name", "SONG"}, kFilterEqualIgnoreCase}};
  ASSERT_EQ(db.Query(filters, 3, page), 3);
  EXPECT_EQ(page[0].Id, 2);
  EXPECT_EQ(page[1].Id, 4);
  EXPECT_EQ(page[2].Id, 5);
  // The range is one-based and includes both ends. The matches are 2, 4, 5, 7 and 9, so positions
  // 4 to 5 are the ids 7 and 9. It uses the result of the last Query.
  ASSERT_EQ(db.QueryRange(4, 5, page), 2);
  EXPECT_EQ(page[0].Id, 7);
  EXPECT_EQ(page[1].Id, 9);
  // A range that ends before it starts, a start of 0 and a page size of 0 give no records and
  // raise no error.
  EXPECT_EQ(db.QueryRange(5, 4, page), 0);
  EXPECT_EQ(db.QueryRange(0, 4, page), 0);
  EXPECT_EQ(db.Query(filters, 0, page), 0);

  ASSERT_EQ(db.Query({}, 100, page), 6) << "an empty list matches every record";
  EXPECT_EQ(page[1].Id, 3);
  // A condition on a field the database does not have matches nothing.
  EXPECT_EQ(db.Query({{{"Album", "song"}, kFilterEqualIgnoreCase}}, 100, page), 0);
}

TEST_F(LocalDataManagerTest, MatchFiltersUsesTheActiveList) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  TdataInfoArray page;
  // The database is empty. The call is made only to set the list of conditions that MatchFilters
  // then applies to records handed to it.
  db.Query({{{"Singer", "ab"}, kFilterContains}}, 1, page);
  EXPECT_TRUE(db.MatchFilters(Record(1, {{"Singer", "xABy"}})));
  EXPECT_FALSE(db.MatchFilters(Record(1, {{"Name", "xABy"}})));
  // The value would match, but a record with id 0 is refused whatever it holds.
  EXPECT_FALSE(db.MatchFilters(Record(0, {{"Singer", "ab"}})));
}

TEST_F(LocalDataManagerTest, ResetFilesEmptiesTheDatabaseAndKeepsTheHeader) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  // Id 30,000 lies beyond the 10,000 slots of a new index, so the index has grown by the time of
  // the reset. It must return to 40,000 bytes.
  ASSERT_TRUE(db.AddRecord(Record(30'000, {{"Name", "a"}})));
  const std::string header = File(".dat");
  db.ResetFiles();
  EXPECT_EQ(File(".dat"), header);
  EXPECT_EQ(File("PositionIndex.dat"), std::string(40'000, '\xFF'));
  EXPECT_EQ(File("0.dat"), "");
  EXPECT_EQ(db.GetMaxId(false), 0);
  // The same object goes on working after the reset, without being opened again.
  EXPECT_TRUE(db.AddRecord(Record(1, {{"Name", "again"}})));
}

TEST_F(LocalDataManagerTest, BadFieldListsAreRefusedAtCreation) {
  struct TCase {
    TFieldItemArray Fields;
    const char* Message;
  };
  // The field count and the name lengths are single bytes, so 256 of either cannot be stored. The
  // list of 256 fields also repeats one name, yet the length error is the one raised: the count is
  // checked before duplicates.
  const std::vector<TCase> cases{
      {{}, kFieldItemLengthError},
      {{{""}}, kFieldItemLengthError},
      {{{std::string(256, 'f')}}, kFieldItemLengthError},
      {TFieldItemArray(256, TFieldItem{"f"}), kFieldItemLengthError},
      {{{"A"}, {"B"}, {"A"}}, kFieldItemDataError},
  };
  for (const TCase& c : cases) {
    try {
      TLocalDataManager db(Base(), 1, c.Fields);
      ADD_FAILURE() << "created with " << c.Fields.size() << " fields";
    } catch (const EDataBaseError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
    // A refused list must not leave a header behind, or the next opening would take the folder for
    // an existing database.
    EXPECT_FALSE(std::filesystem::exists(Base() + ".dat"));
  }
}

TEST_F(LocalDataManagerTest, DamagedHeadersAreRefusedWhenOpened) {
  const std::string good = Bytes({1, 1, 4}) + "Name" + ReservedTextBytes();
  struct TCase {
    const char* What;
    std::string Header;
  };
  // The first case drops the last two bytes, which are the whole 101st text. "name cut short"
  // announces 9 bytes where 4 follow.
  const std::vector<TCase> cases{
      {"100 reserved texts", good.substr(0, good.size() - 2)},
      {"zero N", Bytes({0}) + good.substr(1)},
      {"zero F", Bytes({1, 0})},
      {"zero length byte", Bytes({1, 1, 0})},
      {"name cut short", Bytes({1, 1, 9}) + "Name"},
      {"empty", ""},
  };
  // The undamaged header parses, so each refusal below comes from the damage alone.
  ASSERT_NO_THROW(ParseDataBaseHeader(good));
  for (const TCase& c : cases) {
    WriteFileAtomically(Base() + ".dat", c.Header);
    try {
      // No index or data file exists here, and still the error is the one for bad data: the header
      // is judged before the other files are needed.
      TLocalDataManager db(Base(), 1, NameAndSinger());
      ADD_FAILURE() << c.What;
    } catch (const EDataBaseError& error) {
      EXPECT_STREQ(error.what(), kFieldItemDataError) << c.What;
    }
    EXPECT_EQ(File(".dat"), c.Header) << "a bad header is never rewritten";
  }
}

TEST_F(LocalDataManagerTest, OpeningReadsNoMoreOfAHugeHeaderFileThanAHeaderCanHold) {
  { TLocalDataManager db(Base(), 1, NameAndSinger()); }
  const std::string good = File(".dat");
  constexpr uintmax_t kHuge = 300u << 20;
  struct TCase {
    const char* What;
    std::string Start;
    size_t Fields;  // 0: refused
  };
  // An empty start leaves a file of zeros, whose data file count of 0 is refused. In the last case
  // each entry is a length byte of 255 and 255 more 0xFF bytes. Its field names are all equal,
  // which is refused at creation but accepted when an existing header is read.
  const std::vector<TCase> cases{
      {"a header followed by a huge tail", good, 2},
      {"huge damage", std::string(), 0},
      {"the largest header the layout can hold, then a huge tail",
       Bytes({1, 255}) + std::string(kMaxDataBaseHeaderBytes - 2, '\xFF'), 255},
  };
  for (const TCase& c : cases) {
    WriteFileAtomically(Base() + ".dat", c.Start);
    std::filesystem::resize_file(Base() + ".dat", kHuge);  // sparse: no disk taken
    const uint64_t before = test::BytesReadByThisThread();
    try {
      TLocalDataManager db(Base(), 1, NameAndSinger());
      EXPECT_EQ(db.FieldNames().size(), c.Fields) << c.What;
    } catch (const EDataBaseError& error) {
      EXPECT_EQ(c.Fields, 0u) << c.What;
      EXPECT_STREQ(error.what(), kFieldItemDataError) << c.What;
    }
    // The limit is 1 MiB out of a file of 300 MiB, counted for this thread alone.
    EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << c.What << ": the header file is not read whole";
    EXPECT_EQ(std::filesystem::file_size(Base() + ".dat"), kHuge) << c.What << ": the file is not rewritten";
  }
}

TEST_F(LocalDataManagerTest, MissingIndexOfAnExistingDatabaseIsAFileError) {
  { TLocalDataManager db(Base(), 1, NameAndSinger()); }
  std::filesystem::remove(Base() + "PositionIndex.dat");
  // A new empty index would make the stored records look absent, so the opening fails with a file
  // error instead of creating one.
  EXPECT_THROW(TLocalDataManager(Base(), 1, NameAndSinger()), EFileError);
}

// A file written between reads (a store that grows song by song) is read
// through one mapping: it must show every byte written since, and none past
// the end, whether the file grew a little, grew far beyond the first mapping
// or shrank.
TEST_F(LocalDataManagerTest, AMappedFileShowsTheBytesWrittenSinceAndNothingPastItsEnd) {
  const std::string path = Base() + "mapped";
  WriteFileAtomically(path, "abcd");
  TDataBaseFile file;
  file.Open(path);
  file.MapForReading();
  EXPECT_EQ(file.MappedBytes(), "abcd");
  std::string expected = "abcd";
  // The file grows from 4 bytes to 12, 5,012 and 3,005,012. The fill letter comes from the current
  // size and is "i", "j" and then "e", so bytes of an earlier block cannot pass for new ones.
  for (const size_t grow : {size_t{8}, size_t{5'000}, size_t{3'000'000}}) {
    const std::string more(grow, static_cast<char>('e' + expected.size() % 7));
    ASSERT_TRUE(file.WriteAt(static_cast<int64_t>(expected.size()), more));
    expected += more;
    EXPECT_EQ(file.MappedBytes().size(), expected.size() - grow) << "not seen before it is mapped again";
    file.MapForReading();
    EXPECT_EQ(file.MappedBytes(), expected) << grow;
    EXPECT_EQ(file.View(static_cast<int64_t>(expected.size()) - 2, 2), expected.substr(expected.size() - 2));
    // A view that would reach one byte past the end is empty as a whole; it is not shortened to
    // the two bytes that exist.
    EXPECT_TRUE(file.View(static_cast<int64_t>(expected.size()) - 2, 3).empty());
  }
  ASSERT_TRUE(file.WriteAt(1, "XY"));
  expected.replace(1, 2, "XY");
  EXPECT_EQ(file.MappedBytes().substr(0, 4), "aXYd") << "a change in place is seen at once";
  // Unlike growth, a shorter file must show at once, since the mapped bytes past the new end no
  // longer belong to it.
  ASSERT_TRUE(file.Truncate(10));
  EXPECT_EQ(file.MappedBytes(), expected.substr(0, 10)) << "nothing past the new end, before it is mapped again";
  file.MapForReading();
  EXPECT_EQ(file.MappedBytes(), expected.substr(0, 10));
  EXPECT_TRUE(file.View(8, 3).empty());
  file.Close();
  EXPECT_TRUE(file.MappedBytes().empty());
}

TEST_F(LocalDataManagerTest, CallsWithoutTheLockRunWhileTheCallerHoldsIt) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  ASSERT_TRUE(db.AddRecord(Record(8, {{"Name", "a"}})));
  // std::mutex cannot be locked twice by the same thread. A call with false that took the lock
  // anyway would hang here, so false means that the caller already holds it or needs none.
  std::lock_guard<std::mutex> held(SongDataBaseLock);
  EXPECT_TRUE(db.RecordExists(8, false));
  EXPECT_EQ(db.GetMaxId(false), 8);
}

TEST_F(LocalDataManagerTest, CallsWithTheLockTakeAndReleaseIt) {
  TLocalDataManager db(Base(), 1, NameAndSinger());
  ASSERT_TRUE(db.AddRecord(Record(8, {{"Name", "a"}})));
  EXPECT_TRUE(db.RecordExists(8, true));
  EXPECT_EQ(db.GetMaxId(true), 8);
  // Succeeds only if both calls above released the lock. It is unlocked right away for the tests
  // that follow.
  EXPECT_TRUE(SongDataBaseLock.try_lock());
  SongDataBaseLock.unlock();
}

// ---- Match kinds ----------------------------------------------------------------

struct TMatchCase {
  const char* What;
  uint8_t Kind;
  std::string Wanted;
  std::string Value;
  bool Matches;
};

class MatchKind : public testing::TestWithParam<TMatchCase> {};

TEST_P(MatchKind, DecidesAsTheKindSays) {
  // Each case runs through both ways of matching, the direct function and the compiled list, which
  // must agree. The compiled one takes a record's values in the order of its field list, here the
  // single field "F".
  const TMatchCase& c = GetParam();
  EXPECT_EQ(MatchFilterValue(c.Kind, c.Wanted, c.Value), c.Matches) << c.What;
  TCompiledFilters compiled({{{"F", c.Wanted}, c.Kind}}, {{"F"}});
  EXPECT_EQ(compiled.Matches(std::vector<std::string_view>{c.Value}), c.Matches) << c.What;
}

// GBK: 中 D6D0, 国 B9FA, 音 D2F4, 乐 C0D6; 81 41 and 81 61 are two different
// characters whose second bytes look like 'A' and 'a'.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MatchKind,
    testing::Values(
        TMatchCase{"0 equal ignoring case", 0, "abc", "ABC", true}, TMatchCase{"0 different", 0, "abc", "abd", false},
        TMatchCase{"0 second bytes are not letters", 0, "\x81\x41", "\x81\x61", false},
        TMatchCase{"0 same Chinese", 0, "\xD6\xD0", "\xD6\xD0", true},
        TMatchCase{"1 bytes, not numbers", 1, "9", "10", false}, TMatchCase{"1 equal", 1, "abc", "abc", true},
        TMatchCase{"1 GBK above ASCII", 1, "zzz", "\xB0\xA1", true},
        TMatchCase{"2 bytes, not numbers", 2, "9", "10", true},
        TMatchCase{"2 GBK byte order", 2, "\xB0\xA1", "\xB0\xA2", false},
        TMatchCase{"2 ASCII below GBK", 2, "\xB0\xA1", "zzz", true},
        TMatchCase{"3 substring ignoring case", 3, "lo w", "HELLO WORLD", true},
        TMatchCase{"3 empty needle", 3, "", "anything", true},
        TMatchCase{"3 Chinese on a boundary", 3, "\xB9\xFA", "\xD6\xD0\xB9\xFA", true},
        TMatchCase{"3 Chinese across two characters", 3, "\xD0\xB9", "\xD6\xD0\xB9\xFA", false},
        TMatchCase{"3 every occurrence across characters", 3, "\xD0\xB9", "\xD6\xD0\xB9\xD0\xB9\xFA", false},
        TMatchCase{"3 later occurrence on a boundary", 3, "\xD0\xB9", "\xD6\xD0\xB9\xFA\xD0\xB9", true},
        TMatchCase{"3 letter inside a character", 3, "A", "\x81\x41", false},
        TMatchCase{"3 second bytes are not upper-cased", 3, "\x81\x41", "x\x81\x61", false},
        TMatchCase{"3 letter after a character", 3, "a",
                   "\x81\x41"
                   "A",
                   true},
        TMatchCase{"4 latin y upper", 4, "y", "Yes", true}, TMatchCase{"4 latin y lower", 4, "y", "yes", true},
        TMatchCase{"4 pinyin y", 4, "y", "\xD2\xF4\xC0\xD6", true},
        TMatchCase{"4 pinyin z is not y", 4, "y", "\xD6\xD0", false},
        TMatchCase{"4 any latin letter", 4, "1", "Hello", true}, TMatchCase{"4 digits", 4, "0", "123", true},
        TMatchCase{"4 digits are not latin", 4, "1", "123", false},
        TMatchCase{"4 wanted of two letters", 4, "ye", "yes", false},
        TMatchCase{"5 three characters of 5 bytes", 5, "3", "abcde", true},
        TMatchCase{"5 three characters of 6 bytes", 5, "3", "\xD6\xD0\xB9\xFA\xD2\xF4", true},
        TMatchCase{"5 four bytes are two", 5, "3", "abcd", false},
        TMatchCase{"5 nine or more", 5, "9", std::string(17, 'x'), true},
        TMatchCase{"5 sixteen bytes are eight", 5, "9", std::string(16, 'x'), false},
        TMatchCase{"5 empty value", 5, "0", "", true}, TMatchCase{"6 unknown kind", 6, "", "", false}),
    [](const testing::TestParamInfo<TMatchCase>& info) { return "Kind" + CaseName(info.param.What); });

// The result counts bytes from 1, and 0 means not found. An empty text is found at 1. A hit that
// starts on the second byte of a character does not count.
TEST(FindTextGbk, GivesTheOneBasedPositionOfABoundaryMatch) {
  EXPECT_EQ(FindTextGbk("", "abc"), 1u);
  EXPECT_EQ(FindTextGbk("c", "abc"), 3u);
  EXPECT_EQ(FindTextGbk("x", "abc"), 0u);
  EXPECT_EQ(FindTextGbk("\xB9\xFA", "\xD6\xD0\xB9\xFA"), 3u);
  // D0 B9 first occurs at byte 2, across the two characters, and is passed over. The search goes
  // on and finds it as a character of its own at byte 5.
  EXPECT_EQ(FindTextGbk("\xD0\xB9", "\xD6\xD0\xB9\xFA\xD0\xB9"), 5u);
  // Here both occurrences, at bytes 2 and 4, straddle two characters.
  EXPECT_EQ(FindTextGbk("\xD0\xB9", "\xD6\xD0\xB9\xD0\xB9\xFA"), 0u);
}

// Pinyin is a letter for a Chinese first character, '0' for a digit, '1' for a Latin letter and a
// blank for none. Latin is the lower-case first letter, or a blank.
struct TInitialCase {
  std::string Text;
  char Pinyin;
  char Latin;
};

class Initials : public testing::TestWithParam<TInitialCase> {};

TEST_P(Initials, FollowTheGb2312Ranges) {
  const TInitialCase& c = GetParam();
  EXPECT_EQ(GetPinyinInitial(c.Text), c.Pinyin);
  EXPECT_EQ(GetLatinInitial(c.Text), c.Latin);
}

// Splits a two-byte code into its bytes, high one first: 0xB0A1 becomes B0 A1.
std::string Code(int code) { return Bytes({code >> 8, code & 0xFF}); }

std::vector<TInitialCase> InitialCases() {
  std::vector<TInitialCase> cases{
      {"", ' ', ' '},
      {"7up", '0', ' '},
      {"Abc", '1', 'a'},
      {"zeta", '1', 'z'},
      {"(x", ' ', ' '},
      {"\xB0", ' ', ' '},
      {Code(0xB0A0), ' ', ' '},
      {Code(0xD7F9), 'z', ' '},
      {Code(0xD7FA), ' ', ' '},
      {Code(0x8140), ' ', ' '},
      {"\xD6\xD0\xB9\xFA", 'z', ' '},
  };
  // Each range starts at its code and ends just before the next one.
  const std::vector<std::pair<int, char>> starts{
      {0xB0A1, 'a'}, {0xB0C5, 'b'}, {0xB2C1, 'c'}, {0xB4EE, 'd'}, {0xB6EA, 'e'}, {0xB7A2, 'f'},
      {0xB8C1, 'g'}, {0xB9FE, 'h'}, {0xBBF7, 'j'}, {0xBFA6, 'k'}, {0xC0AC, 'l'}, {0xC2E8, 'm'},
      {0xC4C3, 'n'}, {0xC5B6, 'o'}, {0xC5BE, 'p'}, {0xC6DA, 'q'}, {0xC8BB, 'r'}, {0xC8F6, 's'},
      {0xCBFA, 't'}, {0xCDDA, 'w'}, {0xCEF4, 'x'}, {0xD1B9, 'y'}, {0xD4D1, 'z'}};
  // For each letter the first code of its range is tested, and the code just below it must still
  // give the letter before: 0xB0C5 is 'b' and 0xB0C4 is 'a'. The first range has none before it;
  // 0xB0A0 is in the list above as a code without a letter.
  for (size_t i = 0; i < starts.size(); ++i) {
    cases.push_back({Code(starts[i].first), starts[i].second, ' '});
    if (i > 0) {
      cases.push_back({Code(starts[i].first - 1), starts[i - 1].second, ' '});
    }
  }
  return cases;
}

// Named after the text: its letters and digits, other bytes in hexadecimal.
std::string InitialCaseName(const testing::TestParamInfo<TInitialCase>& info) {
  if (info.param.Text.empty()) return "Empty";
  static const char kHex[] = "0123456789ABCDEF";
  std::string name = "Text";
  // The unsigned type matters: a byte above 0x7F in a signed char would be negative and give an
  // index outside the table of digits.
  for (const unsigned char c : info.param.Text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name.push_back(static_cast<char>(c));
    } else {
      // Test names may hold only letters, digits and underscores and must differ from one another.
      // "(x" becomes "Text_28x".
      name += std::string("_") + kHex[c >> 4] + kHex[c & 15];
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Letters, Initials, testing::ValuesIn(InitialCases()), InitialCaseName);

// In these cases the class is half the byte count, rounded up and capped at 9: one byte gives "1",
// four give "2", and 200 give "9" instead of "100".
TEST(GetLengthClass, CountsCharactersUpToNine) {
  EXPECT_EQ(GetLengthClass(""), "0");
  EXPECT_EQ(GetLengthClass("a"), "1");
  EXPECT_EQ(GetLengthClass("\xD6\xD0\xB9\xFA"), "2");
  EXPECT_EQ(GetLengthClass(std::string(200, 'x')), "9");
}

}  // namespace
}  // namespace yoxa
