// Song-list files: written and read back, the service's compressed form, the
// collection file, and files that are cut short, damaged or hostile.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "service/stores/SongListFile.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::TTempFolder;

// Checks song-list and collection files by writing them into a temporary folder, building others
// byte by byte, and reading both back. The free helpers make the two body forms: a bitwise
// complement, which is its own inverse (0x3C becomes 0xC3 and back), and a zlib stream. The first
// fixture owns the folder and the read helper. The second adds a catalogue and a collection
// database, and the third a tree of song lists saved on disk. Each fixture needs the state of the
// one before it, so the setups run from base to derived.
std::string Complement(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) {
    c = static_cast<char>(~static_cast<unsigned char>(c));
  }
  return out;
}

// The buffer starts at zlib's worst-case size because compress() fails if the output does not fit.
// The call overwrites size with the length really used, and the final resize cuts the unused zero
// bytes off.
std::string Compress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// A song list as the service delivers it: fields joined by the separator.
std::string ServiceSongList(const std::vector<std::string>& fields, const std::string& header = "YOXA01") {
  // The fields are joined with separators between them and none after the last, so seven fields
  // hold six separators. The header and the trailer stay outside the compressed stream, and the
  // trailer is plain filler of the fixed length.
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      text += kSongListFieldSeparator;
    }
    text += fields[i];
  }
  return header + Compress(text) + std::string(kSongListTrailerBytes, 'T');
}

// One song is seven fields with the id first. Tests that need an incomplete song append fewer than
// seven by hand.
std::vector<std::string> SongFields(const std::string& id) { return {id, "名字", "singer", "a", "b", "c", "d"}; }

// A scrambled node store document after a header, as other clients write it.
std::string ScrambledDocument(const std::string& header, const std::string& xml) { return header + Complement(xml); }

// googletest makes a new fixture object for each test, so no test sees files or an error left by
// another.
class SongListFileTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (Folder / name).string(); }
  // Returns the full path so that a call can be nested directly in ReadIds. Writing the same name
  // again replaces the file, which the table-driven tests rely on.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFileAtomically(Path(name), bytes);
    return Path(name);
  }
  // Reads a file and checks the contract for both outcomes. The ids start as "stale" so that a
  // failing read has to clear them; an untouched output would fail the comparison with the empty
  // string. A failure must also give a reason, which is kept in LastError for the caller to
  // examine.
  std::string ReadIds(const std::string& file, bool expectOk = true) {
    std::string ids = "stale";
    std::string error;
    EXPECT_EQ(ReadSongListFile(file, ids, &error), expectOk) << error;
    if (!expectOk) {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(ids, "");
      LastError = error;
    }
    return ids;
  }
  TTempFolder Folder;
  // Set by ReadIds when a read fails as expected. A successful read leaves the earlier text in
  // place, so look at it directly after the failing read.
  std::string LastError;
};

TEST_F(SongListFileTest, WrittenFileHasTheHeaderAndAScrambledNodeStore) {
  ASSERT_TRUE(WriteSongListFile(Path("a.slist"), "12,345,6789"));
  const std::string bytes = ReadWholeFile(Path("a.slist"));
  // This must be an ASSERT: substr(6) below throws if the file is shorter than the six-byte
  // header.
  ASSERT_EQ(bytes.substr(0, 6), "Yoxa00");
  const std::string plain = Complement(bytes.substr(6));
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
  EXPECT_EQ(plain.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u) << plain;
  EXPECT_NE(plain.find("<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">"), std::string::npos) << plain;
  // The ids are an attribute of record 1234 directly under root 0. The reader looks for that
  // record, so its Id is part of the file format.
  EXPECT_NE(plain.find("<CommonInfo Id=\"1234\" ParentId=\"0\" SongList=\"12,345,6789\"/>"), std::string::npos)
      << plain;
  EXPECT_EQ(ReadIds(Path("a.slist")), "12,345,6789");
}

TEST_F(SongListFileTest, HeadersAreComparedIgnoringCase) {
  ASSERT_TRUE(WriteSongListFile(Path("a.slist"), "1,2"));
  // The scrambled body without its six header bytes. The same valid body is put behind each
  // header, so a refusal can come from the header alone.
  const std::string body = ReadWholeFile(Path("a.slist")).substr(6);
  EXPECT_EQ(ReadIds(Write("upper.slist", "YOXA00" + body)), "1,2");
  EXPECT_EQ(ReadIds(Write("lower.slist", "yoxa00" + body)), "1,2");
  EXPECT_EQ(ReadIds(Write("mixed.slist", "yOxA00" + body)), "1,2");
  ReadIds(Write("digit.slist", "YOXA02" + body), false);
  // Yoxa50 marks a collection file. It holds the same kind of scrambled document, yet the
  // song-list reader must not accept it.
  ReadIds(Write("slib.slist", "YOXA50" + body), false);
  EXPECT_EQ(ReadIds(Write("service.slist", ServiceSongList(SongFields("7"), "yoxa01"))), "7");
}

// A readable document without record 1234 is a success with an empty list, unlike a damaged file,
// which is a failure with a reason. The record with Id 99 has a SongList too, and its ids must not
// be taken instead.
TEST_F(SongListFileTest, DocumentWithoutTheSongListRecordGivesAnEmptyList) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<AllCommonInfomation Id=\"0\">"
      "<CommonInfo Id=\"99\" ParentId=\"0\" SongList=\"1,2\"/></AllCommonInfomation>";
  EXPECT_EQ(ReadIds(Write("none.slist", ScrambledDocument("Yoxa00", xml))), "");
  // Here record 1234 lies inside another record and the root element has a different name. The
  // list is still found, so the lookup goes by Id and depends on neither the depth nor the root's
  // name.
  const std::string nested =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><AllInfomation Id=\"0\"><CommonInfo Id=\"5\" ParentId=\"0\">"
      "<CommonInfo Id=\"1234\" ParentId=\"5\" SongList=\"8,9\"/></CommonInfo></AllInfomation>";
  EXPECT_EQ(ReadIds(Write("nested.slist", ScrambledDocument("Yoxa00", nested))), "8,9");
}

TEST_F(SongListFileTest, ServiceSongListTakesTheFirstFieldOfEveryWholeSong) {
  // The list has 7 + 7 + 6 = 20 fields, which make two whole songs and six fields left over. The
  // remainder is dropped without an error, so 303 does not appear in the result.
  std::vector<std::string> fields = SongFields("101");
  for (const std::string& f : SongFields("202")) {
    fields.push_back(f);
  }
  for (int i = 0; i < 6; ++i) {
    fields.push_back(i == 0 ? "303" : "x");  // a last song of only six fields
  }
  EXPECT_EQ(ReadIds(Write("service.slist", ServiceSongList(fields))), "101,202");
}

TEST_F(SongListFileTest, ServiceSongListEndsAtANulByte) {
  std::vector<std::string> fields = SongFields("1");
  // The explicit length 2 keeps the NUL in the string; built from the bare literal it would end
  // before it. With the six fields below there are 14 fields, enough for two songs, but the text
  // ends at the NUL after "2", so the second song is incomplete and is left out.
  fields.push_back(std::string("2\0", 2) + "junk");
  for (int i = 0; i < 6; ++i) {
    fields.push_back("x");
  }
  EXPECT_EQ(ReadIds(Write("nul.slist", ServiceSongList(fields))), "1");
}

// One bad id refuses the whole file, even though the song before it is good. The ids are not
// trimmed or converted: blanks, signs, full-width digits and the empty string all count as no
// decimal number.
TEST_F(SongListFileTest, ServiceSongListWithAnIdThatIsNoDecimalNumberIsRefused) {
  struct TCase {
    const char* What;
    std::string Id;
  };
  // The byte strings are split before "12" because a hex escape takes in all hex digits that
  // follow; "\xFE12" would be read as one escape.
  const std::vector<TCase> cases{
      {"bytes that are no UTF-8",
       "\xFF\xFE"
       "12"},
      {"a GBK id",
       "\xD6\xD0"
       "12"},
      {"Chinese text", "名字"},
      {"full-width digits", "１２"},
      {"a letter after the digits", "12a"},
      {"a blank before the digits", " 12"},
      {"a sign", "-12"},
      {"nothing", ""},
  };
  for (const TCase& c : cases) {
    // A valid song comes first so that the bad one is the second. The message counts songs from 1,
    // hence "song 2" below.
    std::vector<std::string> fields = SongFields("101");
    for (const std::string& f : SongFields(c.Id)) {
      fields.push_back(f);
    }
    ReadIds(Write("bad-id.slist", ServiceSongList(fields)), false);
    EXPECT_NE(LastError.find("the id of song 2 is not a decimal number"), std::string::npos)
        << c.What << ": " << LastError;
    EXPECT_NE(LastError.find("bad-id.slist"), std::string::npos) << c.What << ": " << LastError;
  }
  // Eight fields are one whole song and the start of another. The byte 0xFF would be refused as an
  // id, but ids are checked for whole songs, so the file reads as "101".
  std::vector<std::string> unfinished = SongFields("101");
  unfinished.push_back("\xFF");
  EXPECT_EQ(ReadIds(Write("unfinished.slist", ServiceSongList(unfinished))), "101")
      << "the id of a song cut short is not read";
}

TEST_F(SongListFileTest, TruncatedDamagedAndForeignFilesAreRejectedWithAReason) {
  // One valid service file is the source of the two damaged ones below, so each differs from a
  // readable file in one respect.
  const std::string service = ServiceSongList(SongFields("1"));
  std::string damaged = service;
  // Offset 8 lies behind the six header bytes and the two-byte zlib header, so it is the first
  // byte of the compressed data. An XOR with a non-zero value is certain to change it.
  damaged[8] = static_cast<char>(damaged[8] ^ 0x55);
  ASSERT_TRUE(WriteSongListFile(Path("good.slist"), "1,2,3"));
  const std::string good = ReadWholeFile(Path("good.slist"));
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Reason;
  };
  // For the stream cut short, the trailer and the last four stream bytes, which are zlib's
  // checksum, are removed and a full trailer is put back. The file is thus long enough and the
  // stream alone is incomplete. Cutting 20 bytes off the document breaks its 22-character closing
  // root tag.
  const std::vector<TCase> cases{
      {"header only", "Yoxa00", "no document"},
      {"shorter than a header", "Yoxa", "shorter than"},
      {"service file too short for its trailer", "YOXA01" + std::string(13, 'x'), "too short"},
      {"service stream cut short",
       service.substr(0, service.size() - kSongListTrailerBytes - 4) + std::string(kSongListTrailerBytes, 'T'),
       "cut short"},
      {"service stream damaged", damaged, "damaged"},
      {"document cut short", good.substr(0, good.size() - 20), "not a readable song-list document"},
      {"plain text", "hello world", "not a song-list file"},
  };
  for (const TCase& c : cases) {
    ReadIds(Write("case.slist", c.Bytes), false);
    EXPECT_NE(LastError.find(c.Reason), std::string::npos) << c.What << ": " << LastError;
    EXPECT_NE(LastError.find("case.slist"), std::string::npos) << "the error names the file: " << LastError;
  }
  // A file that does not exist goes through the same checks in ReadIds: a reason is given and the
  // ids are cleared.
  ReadIds(Path("missing.slist"), false);
}

TEST_F(SongListFileTest, ReadingHasSizeCaps) {
  // A single field one byte over the limit. A run of equal digits compresses very well, so the
  // file is small and it is the limit on the inflated size that has to stop it.
  const std::string bomb = ServiceSongList({std::string(kMaxInflatedSongListBytes + 1, '1')});
  ReadIds(Write("bomb.slist", bomb), false);
  EXPECT_NE(LastError.find("inflates to more than"), std::string::npos) << LastError;

  std::string huge = "Yoxa00";
  // The resize counts the header as well, so the whole file is exactly one byte over the limit.
  huge.resize(kMaxSongListFileBytes + 1, 'x');
  ReadIds(Write("huge.slist", huge), false);
  EXPECT_NE(LastError.find("larger than"), std::string::npos) << LastError;

  ASSERT_TRUE(WriteSongListFile(Path("sparse.slist"), "1,2"));
  // Grows a valid file to 300 MiB. The start would still read well, so the size has to be the
  // reason for the refusal.
  std::filesystem::resize_file(Path("sparse.slist"), 300u << 20);  // sparse: no disk taken
  // The counter is a running total for this thread, so the difference is what this one read cost.
  // Staying under 1 MiB for a 300 MiB file shows that the size is looked at before the content is
  // loaded.
  const uint64_t before = test::BytesReadByThisThread();
  ReadIds(Path("sparse.slist"), false);
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "refused before it is read";
  EXPECT_NE(LastError.find("larger than"), std::string::npos) << LastError;
}

TEST_F(SongListFileTest, DocumentsLoadNoExternalEntities) {
  const std::string secret = Write("secret.txt", "4242");
  // The document declares an entity that points to the file written above and uses it as the song
  // list. If the parser loaded it, 4242 would turn up among the ids.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                          secret +
                          "\">]>\n<AllCommonInfomation Id=\"0\"><CommonInfo Id=\"1234\" SongList=\"&x;\"/>"
                          "</AllCommonInfomation>";
  std::string ids;
  // The result is not checked on purpose: refusing the document and reading it without the entity
  // are both acceptable, as long as the other file's content does not come through.
  ReadSongListFile(Write("xxe.slist", ScrambledDocument("Yoxa00", xml)), ids);
  EXPECT_EQ(ids.find("4242"), std::string::npos) << ids;
}

TEST_F(SongListFileTest, BytesADocumentCannotHoldAreWrittenAsSpacesAndTheFileStaysReadable) {
  // Seven bytes: four digits with a control byte between each pair. The length is passed
  // explicitly, and the literal is split because "\x012" would be one hex escape. Each control
  // byte becomes one space, so the positions of the digits do not move.
  ASSERT_TRUE(WriteSongListFile(Path("ctl.slist"), std::string("1\x01"
                                                               "2\x1f"
                                                               "3\x12"
                                                               "4",
                                                               7)));
  EXPECT_EQ(ReadIds(Path("ctl.slist")), "1 2 3 4");
}

TEST_F(SongListFileTest, FailedWriteIsReportedAndLeavesTheOldFileWhole) {
  std::string error;
  EXPECT_FALSE(WriteSongListFile(Path("no-such-folder/a.slist"), "1", &error));
  EXPECT_FALSE(error.empty());

  ASSERT_TRUE(WriteSongListFile(Path("kept.slist"), "1,2"));
  // The folder loses its write permission, not the file. Nothing new can then be created beside
  // kept.slist, which stops a write that goes through a temporary file.
  std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const bool canStillWrite = WriteSongListFile(Path("kept.slist"), "3");  // root ignores the permission
  // The permission comes back before anything is checked, so that the rest of the test and the
  // removal of the folder can work normally.
  std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_all);
  if (!canStillWrite) {
    EXPECT_EQ(ReadIds(Path("kept.slist")), "1,2");
  }
}

// ---- Collection files -------------------------------------------------------------

TSongListRecords Tree() {
  // Record 1 is the collection and the records after it are the custom lists; record -1 is not
  // exported. The "old" song list of record 1 shows that an export takes the collection's ids from
  // its argument and not from the tree. The last name has characters that XML must escape.
  return {{"-1", "search", ""},
          {"1", std::string(kCollectionRecordName), "old"},
          {"2", "\xCE\xD2\xB5\xC4\xB8\xE8", "5,6"},    // 我的歌
          {"3", "Party & \"fun\" <3> \xA8\x95", ""}};  // A8 95 is GBK only (not GB2312)
}

TSongData Song(int32_t id, int32_t album) {
  TSongData song;
  song.Id = id;
  song.AlbumId = album;
  song.SongName = "song " + std::to_string(id);
  song.Singer = "singer";
  return song;
}

// Adds the two databases an import works with: the catalogue, which says which songs are known,
// and the collection, which is changed.
class CollectionFileTest : public SongListFileTest {
 protected:
  // The catalogue knows songs 5 to 8, all on album 1. The collection starts with song 99 alone,
  // which the catalogue does not have, so its presence afterwards tells whether the collection was
  // replaced, extended or left as it was.
  void SetUp() override {
    Catalogue = std::make_unique<TSongDataBaseManager>(Path("SongData"), 1);
    Collection = std::make_unique<TSongDataBaseManager>(Path("MySongData"), 1);
    for (int32_t id : {5, 6, 7, 8}) {
      ASSERT_TRUE(Catalogue->AddSong(Song(id, 1)));
    }
    ASSERT_TRUE(Collection->AddSong(Song(99, 2)));
  }
  // Lists the ids of the collection, at most 100 of them. The tests expect them ascending,
  // whatever the order of import: 7, 5, 6 comes back as 5, 6, 7. SongDataBaseLock is held during
  // the query and released on return, so callers must not hold it already.
  std::vector<int32_t> CollectionIds() {
    TdataInfoArray records;
    std::lock_guard<std::mutex> lock(SongDataBaseLock);
    Collection->Query({}, 100, records);
    std::vector<int32_t> ids;
    for (const TDataInfo& r : records) {
      ids.push_back(r.Id);
    }
    return ids;
  }
  // Both databases have their files in the base fixture's folder. Members of a derived class are
  // destroyed first, so the databases are gone before the folder object is.
  std::unique_ptr<TSongDataBaseManager> Catalogue;
  std::unique_ptr<TSongDataBaseManager> Collection;
};

TEST_F(CollectionFileTest, ExportedFileHoldsTheCollectionThenTheCustomLists) {
  ASSERT_TRUE(ExportCollectionFile(Path("me.slib"), "5,7", Tree()));
  const std::string bytes = ReadWholeFile(Path("me.slib"));
  ASSERT_EQ(bytes.substr(0, 6), "Yoxa50");
  EXPECT_TRUE(IsCollectionFile(Path("me.slib")));
  // Parses the bytes already in memory; the name is passed along separately from the content.
  const TCollectionFileContent content = ParseCollectionBytes(bytes, "me.slib");
  EXPECT_EQ(content.Collection.Id, "1");
  EXPECT_EQ(content.Collection.Name, kCollectionRecordName);
  EXPECT_EQ(content.Collection.SongList, "5,7");
  ASSERT_EQ(content.SongLists.size(), 2u);
  EXPECT_EQ(content.SongLists[0].Id, "2");
  EXPECT_EQ(content.SongLists[0].Name, "\xCE\xD2\xB5\xC4\xB8\xE8");
  EXPECT_EQ(content.SongLists[0].SongList, "5,6");
  EXPECT_EQ(content.SongLists[1].Name, "Party & \"fun\" <3> \xA8\x95");
  const std::string plain = Complement(bytes.substr(6));
  // Compares raw bytes, since the document is not UTF-8. The name must stand in the file just as
  // it is held in memory.
  EXPECT_NE(plain.find("Name=\"\xCE\xD2\xB5\xC4\xD2\xF4\xC0\xD6\xCA\xD5\xB2\xD8\""), std::string::npos)
      << "the name is stored as GBK bytes";
  // Without a record 1 there is no collection to put first, so the export fails.
  EXPECT_FALSE(ExportCollectionFile(Path("none.slib"), "1", {{"-1", "search", ""}}));
}

TEST_F(CollectionFileTest, ExportOfTwoRecordsWithOneIdFailsAndWritesNothing) {
  // An Id must be unique across the whole document. The Id 0 does not occur in the tree itself but
  // belongs to the document's root element, so a list with that Id collides as well.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"a list repeated", "2"}, {"a list with the collection's Id", "1"}, {"a list with the root's Id", "0"}};
  for (const auto& [what, id] : cases) {
    TSongListRecords tree = Tree();
    tree.push_back({id, "again", "5"});
    std::string error;
    EXPECT_FALSE(ExportCollectionFile(Path("twice.slib"), "5", tree, &error)) << what;
    EXPECT_NE(error.find("twice.slib"), std::string::npos) << what << ": " << error;
    EXPECT_NE(error.find("\"" + id + "\""), std::string::npos) << what << ": " << error;
    // The duplicate has to be noticed before the target is written, otherwise a partial file would
    // be left behind.
    EXPECT_FALSE(std::filesystem::exists(Path("twice.slib"))) << what;
  }
}

TEST_F(CollectionFileTest, OnlyACollectionFirstMakesACollectionFile) {
  // The header is that of a collection file and the document is valid, but its first record has Id
  // 2 and not 1. The header alone therefore does not decide.
  const std::string other =
      "<?xml version=\"1.0\" encoding=\"GB2312\"?><AllCommonInfomation Id=\"0\">"
      "<CommonInfo Id=\"2\" ParentId=\"0\" Name=\"x\" SongList=\"5\"/></AllCommonInfomation>";
  const std::string file = Write("other.slib", ScrambledDocument("Yoxa50", other));
  EXPECT_FALSE(IsCollectionFile(file));
  ASSERT_TRUE(WriteSongListFile(Path("list.slist"), "5"));
  EXPECT_FALSE(IsCollectionFile(Path("list.slist")));
  EXPECT_FALSE(IsCollectionFile(Path("missing.slib")));
  bool called = false;
  // The import must refuse such a file before it touches either side: the callback for the lists
  // is not called and song 99 stays.
  EXPECT_FALSE(ImportCollectionFile(file, *Catalogue, *Collection, [&](const TSongListRecords&) {
    called = true;
    return true;
  }));
  EXPECT_FALSE(called);
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>({99}));
}

TEST_F(CollectionFileTest, ImportReplacesCollectionWithKnownSongsAndTheLists) {
  // Of the five ids, 404 is not in the catalogue and 12345678901234 does not fit into 32 bits.
  // Both are skipped without an error, which leaves 7, 5 and 6.
  ASSERT_TRUE(ExportCollectionFile(Path("me.slib"), "7,5,12345678901234,404,6", Tree()));
  TSongListRecords received;
  std::string error;
  ASSERT_TRUE(ImportCollectionFile(
      Path("me.slib"), *Catalogue, *Collection,
      [&](const TSongListRecords& lists) {
        received = lists;
        return true;
      },
      &error))
      << error;
  // Song 99 is gone, so an import replaces the collection and does not add to it.
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>({5, 6, 7}));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Id, "2");
  EXPECT_EQ(received[0].SongList, "5,6");
  std::vector<int32_t> album;
  // Asks by album to show that the album lists were replaced together with the records.
  Collection->GetAlbumSongIds(1, album, true);
  EXPECT_EQ(album, std::vector<int32_t>({5, 6, 7}));
  // The new collection is built in a database of its own next to the real one; none of it may
  // remain after the import.
  EXPECT_FALSE(std::filesystem::exists(Path("MySongDataImport.dat")));
  EXPECT_TRUE(Collection->AddSong(Song(8, 1))) << "the collection stays usable";
}

// An import is all or nothing. An id that is no number is an error, unlike one that is merely
// unknown, and a failure to save the lists also has to leave the songs as they were.
TEST_F(CollectionFileTest, FailedImportChangesNothing) {
  ASSERT_TRUE(ExportCollectionFile(Path("bad-id.slib"), "5,abc,6", Tree()));
  ASSERT_TRUE(ExportCollectionFile(Path("good.slib"), "5,6", Tree()));
  struct TCase {
    const char* What;
    std::string File;
    // What the callback returns. It also tells the cases apart: the case with true fails before
    // the callback is reached.
    bool ListsSaved;
    const char* Reason;
  };
  const std::vector<TCase> cases{
      {"an id that is no number", Path("bad-id.slib"), true, "\"abc\" is not a number"},
      {"the song lists could not be saved", Path("good.slib"), false, "could not be saved"},
  };
  for (const TCase& c : cases) {
    std::string error;
    int calls = 0;
    EXPECT_FALSE(ImportCollectionFile(
        c.File, *Catalogue, *Collection,
        [&](const TSongListRecords&) {
          ++calls;
          return c.ListsSaved;
        },
        &error))
        << c.What;
    EXPECT_NE(error.find(c.Reason), std::string::npos) << c.What << ": " << error;
    EXPECT_EQ(CollectionIds(), std::vector<int32_t>({99})) << c.What;
    // The bad id stops the import with 0 calls. With good ids the callback runs once and its false
    // result ends the import, so it must come after the songs are read and before the collection
    // is replaced.
    EXPECT_EQ(calls, c.ListsSaved ? 0 : 1) << c.What << ": the lists are only touched once the songs are read";
    EXPECT_FALSE(std::filesystem::exists(Path("MySongDataImport.dat"))) << c.What;
  }
}

// ---- Song ids into a song list ---------------------------------------------------

class ImportSongIdsTest : public CollectionFileTest {
 protected:
  // The base setup runs first because it creates the databases. The records then go directly under
  // root 0, and the tree is saved so that memory and file agree before each test.
  void SetUp() override {
    CollectionFileTest::SetUp();
    for (const TSongListRecord& record : Tree()) {
      ASSERT_NE(SongListTree.AddInfo(
                    nullptr, TCommonInfo{"0", record.Id, {{"Name", record.Name}, {"SongList", record.SongList}}}),
                nullptr);
    }
    ASSERT_TRUE(SongListTree.SaveToFile(TreeFile(), false));
  }
  std::filesystem::path TreeFile() const { return Folder / "SongStructInfo.xml"; }
  // Passes the same databases, tree and file each time; tests vary the ids and the number of the
  // target list. Errors come out as exceptions.
  void Import(const std::string& ids, int32_t number) {
    ImportSongIdsIntoList(ids, number, *Catalogue, *Collection, SongListTree, TreeFile());
  }
  // Gives a marker text for a missing record, so that it cannot be confused with a record whose
  // list is empty.
  static std::string SongListOf(const TCommonInfoNodeManager& tree, const std::string& id) {
    TCommonInfoNode* node = nullptr;
    return tree.FindById(id, node) ? node->GetAttr("SongList") : "(no record)";
  }
  // Loads the file into a new tree, so it shows what was really saved and not what SongListTree
  // holds in memory. The false flag must match the one used for saving in SetUp.
  std::string SavedSongListOf(const std::string& id) const {
    TCommonInfoNodeManager saved;
    EXPECT_TRUE(saved.LoadFromFile(TreeFile(), false)) << saved.LastError();
    return SongListOf(saved, id);
  }
  TCommonInfoNodeManager SongListTree;
};

TEST_F(ImportSongIdsTest, KnownSongsJoinTheCollectionAndBecomeTheList) {
  // 404 is unknown, the long number exceeds 32 bits and the empty entry between the commas is
  // skipped. The songs are added to the collection, so 99 stays, while the list's former "5,6" is
  // replaced.
  Import("7,404,12345678901234,5,,8", 2);
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>({5, 7, 8, 99}));
  EXPECT_EQ(SongListOf(SongListTree, "2"), "7,5,8") << "unknown and uploaded songs are left out, the order kept";
  EXPECT_EQ(SavedSongListOf("2"), "7,5,8");
  EXPECT_EQ(SavedSongListOf("1"), "old") << "the other lists stay";
  EXPECT_EQ(SavedSongListOf("3"), "");
}

// The two effects are independent: the song joins the collection although no list 42 exists, and
// no such list is created.
TEST_F(ImportSongIdsTest, NumberOfNoListStillAddsTheSongs) {
  Import("6", 42);
  EXPECT_EQ(CollectionIds(), std::vector<int32_t>({6, 99}));
  EXPECT_EQ(SavedSongListOf("2"), "5,6");
  EXPECT_EQ(SongListOf(SongListTree, "42"), "(no record)");
}

TEST_F(ImportSongIdsTest, IdThatIsNoNumberRaisesKeepsTheSongsBeforeItAndLeavesTheList) {
  // Ids are handled from left to right: 6 is added, then the bad entry raises, so 7 or 8 behind it
  // is not reached. "7x" must not pass as 7. The second round runs on the state left by the first,
  // where adding 6 again makes no second entry.
  for (const std::string ids : {"6,abc,7", "6,7x,8"}) {
    try {
      Import(ids, 2);
      ADD_FAILURE() << ids << ": no conversion error";
    } catch (const EConvertError& error) {
      EXPECT_NE(std::string(error.what()).find("is not a number"), std::string::npos) << ids << ": " << error.what();
    }
    EXPECT_EQ(CollectionIds(), std::vector<int32_t>({6, 99})) << ids;
    EXPECT_EQ(SongListOf(SongListTree, "2"), "5,6") << ids;
    EXPECT_EQ(SavedSongListOf("2"), "5,6") << ids;
  }
}

TEST_F(ImportSongIdsTest, TreeThatCannotBeSavedRaisesAndKeepsItsList) {
  // The folder is missing, so saving fails. The list in memory must then still be "5,6", or it
  // would differ from the saved file.
  EXPECT_THROW(ImportSongIdsIntoList("7", 2, *Catalogue, *Collection, SongListTree, Folder / "no-such-folder/t.xml"),
               EFileError);
  EXPECT_EQ(SongListOf(SongListTree, "2"), "5,6");
}

}  // namespace
}  // namespace yoxa
