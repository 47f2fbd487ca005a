// Node stores: the file format (plain and scrambled), the record model, updates
// from the service and what happens to a store file that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "tests/TestSupport.h"
#include "tests/service/stores/StoreTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::G;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";

// Inverts all bits of each byte. Doing it twice gives the bytes back, so the same function makes a
// scrambled file and undoes one.
std::string Complemented(std::string bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(~static_cast<unsigned char>(c));
  }
  return bytes;
}

// Lists the ids in the order of Nodes(), with the root's "0" first. An element without an Id adds
// an empty string.
std::vector<std::string> IdsInOrder(const TCustomInfoNodeManager& store) {
  std::vector<std::string> ids;
  for (const auto& node : store.Nodes()) {
    ids.push_back(node->GetAttr("Id"));
  }
  return ids;
}

class NodeStoreTest : public testing::Test {
 protected:
  // The recording box catches the messages a store would show, so tests can count and read them.
  void SetUp() override {
    Messages_ = std::make_shared<test::TRecordingMessageBox>();
    Store_.SetMessageBoxService(Messages_);
  }

  // A store with a small tree: a, a/a1, a/a1/a11, a/a2, b.
  void AddTree() {
    // With no parent node given, the record goes under the root. The braces hold the parent id,
    // the record's own id and its items, in that order.
    TCommonInfoNode* a = Store_.AddInfo(nullptr, {"0", "a", {{"Name", "A"}}});
    TCommonInfoNode* a1 = Store_.AddInfo(a, {"", "a1", {}});
    Store_.AddInfo(a1, {"", "a11", {}});
    Store_.AddInfo(a, {"", "a2", {}});
    Store_.AddInfo(nullptr, {"0", "b", {}});
  }

  std::string Read(const fs::path& file) { return ReadWholeFile(file); }

  test::TTempFolder Folder_;
  std::shared_ptr<test::TRecordingMessageBox> Messages_;
  TCommonInfoNodeManager Store_;
};

// ---- File format ---------------------------------------------------------------

TEST_F(NodeStoreTest, NewStoreSavedPlainIsTheDeclaredRootAlone) {
  // A store made by the default constructor has this root name. After a failed load the root is
  // called "AllInfomation" instead, which other tests use to tell the two states apart.
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "new.xml", false));
  EXPECT_EQ(Read(Folder_ / "new.xml"), kDeclaration + "<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\"/>\n");
}

TEST_F(NodeStoreTest, RecordsAreNestedUnderTheirParentWithIdParentIdThenItems) {
  TCommonInfoNode* s = Store_.AddInfo(nullptr, {"0", "s", {}});
  // The parent node decides the place, and the ParentId written is that node's own id. The text
  // "ignored" must therefore appear nowhere in the file.
  Store_.AddInfo(s, {"ignored", "s12", {{"Name", G("电台一")}, {"Owner", "7"}}});
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "tree.xml", false));
  EXPECT_EQ(Read(Folder_ / "tree.xml"), kDeclaration + "<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">" +
                                            "<CommonInfo Id=\"s\" ParentId=\"0\">" +
                                            "<CommonInfo Id=\"s12\" ParentId=\"s\" Name=\"" + G("电台一") +
                                            "\" Owner=\"7\"/>" + "</CommonInfo></AllCommonInfomation>\n");
}

TEST_F(NodeStoreTest, ScrambledFileIsThePlainFileComplemented) {
  AddTree();
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "plain.xml", false));
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "FSL.dat", true));
  // Scrambling works on the finished plain bytes, so it can be checked without knowing anything of
  // the tree.
  EXPECT_EQ(Read(Folder_ / "FSL.dat"), Complemented(Read(Folder_ / "plain.xml")));

  TCommonInfoNodeManager loaded;
  ASSERT_TRUE(loaded.LoadFromFile(Folder_ / "FSL.dat", true));
  EXPECT_EQ(IdsInOrder(loaded), (std::vector<std::string>{"0", "a", "a1", "a11", "a2", "b"}));
  // Loading and saving again gives the same bytes, so attribute order, nesting and stamp all
  // survive.
  EXPECT_EQ(loaded.SaveToBytes(false), Read(Folder_ / "plain.xml"));
}

TEST_F(NodeStoreTest, ScrambledFileLoadedAsPlainFailsAndStaysUntouched) {
  AddTree();
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "FPL.dat", true));
  const std::string before = Read(Folder_ / "FPL.dat");

  TCommonInfoNodeManager loaded;
  // The first byte of the file is the complement of '<', 0xC3 instead of 0x3C, so the parser finds
  // no document.
  EXPECT_FALSE(loaded.LoadFromFile(Folder_ / "FPL.dat", false));
  // A failed load does not leave the store without a root. It holds an empty tree with id "0" and
  // the default stamp and can be used at once.
  EXPECT_EQ(loaded.SaveToBytes(false), kDeclaration + "<AllInfomation Id=\"0\" Stamp=\"18990101010101\"/>\n");
  EXPECT_NE(loaded.LastError().find("FPL.dat"), std::string::npos) << loaded.LastError();
  EXPECT_EQ(Read(Folder_ / "FPL.dat"), before);
}

// Texts of the service's replies hold GBK characters that GB2312 lacks ("〞" is
// what the reply cleaner puts for a double quote): they must survive.
TEST_F(NodeStoreTest, GbkTextsOutsideGb2312LoadAndSaveUnchanged) {
  // The declaration says GB2312, but the bytes are in the larger GBK set. Reading strictly by the
  // declared name would lose the characters that only GBK has.
  const std::string value = G("他说〞你好〞＼′，") + G("镕");
  const std::string file = kDeclaration + "<AllCommonInfomation Id=\"0\" Stamp=\"20061201101010\">" +
                           "<CommonInfo Id=\"1\" ParentId=\"0\" SongName=\"" + value + "\"/>" +
                           "</AllCommonInfomation>\n";
  for (const bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "plain");
    const fs::path path = Folder_ / (scrambled ? "DSL.dat" : "SongStructInfo.xml");
    WriteFileAtomically(path, scrambled ? Complemented(file) : file);
    TCommonInfoNodeManager store;
    ASSERT_TRUE(store.LoadFromFile(path, scrambled)) << store.LastError();
    TCommonInfoNode* record = nullptr;
    ASSERT_TRUE(store.FindById("1", record));
    EXPECT_EQ(record->GetAttr("SongName"), value);
    ASSERT_TRUE(store.SaveToFile(Folder_ / "again", scrambled));
    // The saved file is compared whole, so the text has to come back as the same bytes and not as
    // character references.
    EXPECT_EQ(Read(Folder_ / "again"), scrambled ? Complemented(file) : file);
  }
}

TEST_F(NodeStoreTest, AGbkValueSetByTheClientReadsBackByteForByte) {
  // Joins GBK text with the five characters that XML escapes and a backslash. Ids and item names
  // in GBK are covered as well, since they take other paths than values do.
  const std::string value = Utf8ToGbk("〞") + G("中文") + "&<>\"'\\";
  TCommonInfoNode* record = Store_.AddInfo(nullptr, {"0", G("编号"), {{"Name", value}, {G("名称"), value}}});
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "s.xml", false));
  TCommonInfoNodeManager loaded;
  ASSERT_TRUE(loaded.LoadFromFile(Folder_ / "s.xml", false));
  ASSERT_TRUE(loaded.FindById(G("编号"), record));
  EXPECT_EQ(record->GetAttr("Name"), value);
  EXPECT_EQ(record->GetAttr(G("名称")), value);
}

TEST_F(NodeStoreTest, BytesThatAStoreCannotHoldReadBackAsSpaces) {
  struct TCase {
    std::string Value;
    std::string Expected;
  };
  // XML 1.0 allows no control characters but tab, line feed and carriage return. Each of the
  // others turns into one blank, so the length stays the same. The literals are split because the
  // letter b would count as a digit of the \x escape.
  const std::vector<TCase> cases = {{"a\x12"
                                     "b",
                                     "a b"},
                                    {"\x11\x13\x14", "   "},
                                    {"a\x01\x1f"
                                     "b",
                                     "a  b"},
                                    {"tab\tstays", "tab\tstays"}};
  for (const TCase& each : cases) {
    TCommonInfoNodeManager store;
    store.AddInfo(nullptr, {"0", "x", {{"Value", each.Value}}});
    ASSERT_TRUE(store.SaveToFile(Folder_ / "BL.dat", true));
    TCommonInfoNodeManager loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Folder_ / "BL.dat", true)) << loaded.LastError();
    EXPECT_EQ(loaded.GetFirstChild()->GetAttr("Value"), each.Expected);
  }
}

TEST_F(NodeStoreTest, ReservedBytesInAScrambledFileReadAsSpaces) {
  const std::string plain = kDeclaration +
                            "<R Id=\"0\"><CommonInfo Id=\"1\" Name=\"a\x12"
                            "b\"/></R>";
  // Written by hand, since a store would not save the 0x12 itself. The byte has to become a blank
  // before the parser sees it, or the whole file would be refused.
  WriteFileAtomically(Folder_ / "BDIF.dat", Complemented(plain));
  ASSERT_TRUE(Store_.LoadFromFile(Folder_ / "BDIF.dat", true)) << Store_.LastError();
  EXPECT_EQ(Store_.GetFirstChild()->GetAttr("Name"), "a b");
}

TEST_F(NodeStoreTest, EveryByteOfAScrambledFileAtAnyPlaceReadsAsItsComplement) {
  // Every byte value at every place of files of several lengths, long ones
  // read in blocks and short ones and their tails byte by byte.
  for (const size_t length : {0u, 1u, 63u, 64u, 65u, 127u, 300u, 1000u}) {
    SCOPED_TRACE(length);
    std::string scrambled(length, '\0');
    // A step of 7 shares no factor with 256, so any 256 bytes in a row hold each value once.
    // Adding the length shifts the pattern from one file to the next.
    for (size_t i = 0; i < length; ++i) scrambled[i] = static_cast<char>((i * 7 + length) & 0xFF);
    const std::string plain = UnscrambleStoreBytes(scrambled);
    ASSERT_EQ(plain.size(), length);
    for (size_t i = 0; i < length; ++i) {
      const auto complement = static_cast<unsigned char>(~static_cast<unsigned char>(scrambled[i]));
      // Complements of 0x11 to 0x14 come from the scrambled bytes 0xEE down to 0xEB. They read as
      // blanks, and all others as the plain complement.
      const bool reserved = complement >= 0x11 && complement <= 0x14;
      ASSERT_EQ(static_cast<unsigned char>(plain[i]), reserved ? ' ' : complement) << "at " << i;
    }
  }
}

TEST_F(NodeStoreTest, ABareLineFeedReadsBackAsCarriageReturnLineFeed) {
  TCommonInfoNode* record = Store_.AddInfo(nullptr, {"0", "1", {{"Text", "one\ntwo\r\nthree\n"}}});
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "t.xml", false));
  TCommonInfoNodeManager loaded;
  ASSERT_TRUE(loaded.LoadFromFile(Folder_ / "t.xml", false));
  ASSERT_TRUE(loaded.FindById("1", record));
  // The two bare line feeds gain a carriage return, while the pair already in the text is not
  // doubled.
  EXPECT_EQ(record->GetAttr("Text"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(NodeStoreTest, AnyRootNameAndDeclarationLoadsAndSavesAsGb2312) {
  const std::string utf8File =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Tree Id=\"0\" Stamp=\"20050101000000\">"
      "<CommonInfo Id=\"1\" ParentId=\"0\" Name=\"中文\"><Note>text</Note></CommonInfo></Tree>";
  ASSERT_TRUE(Store_.LoadFromStream(utf8File)) << Store_.LastError();
  EXPECT_EQ(Store_.GetStamp(), "20050101000000");
  // The three are the root, the record and the Note element. Elements that are no records count as
  // nodes too.
  EXPECT_EQ(IdsInOrder(Store_).size(), 3u);
  // Values are held in GBK whatever encoding the document came in.
  EXPECT_EQ(Store_.GetFirstChild()->GetAttr("Name"), G("中文"));
  EXPECT_EQ(Store_.GetFirstChild()->GetFirstChild()->GetText(), "text");
  // The root keeps its name "Tree" and its stamp. Only the declaration changes, as a store is
  // saved as GB2312.
  EXPECT_EQ(Store_.SaveToBytes(false), kDeclaration + "<Tree Id=\"0\" Stamp=\"20050101000000\">" +
                                           "<CommonInfo Id=\"1\" ParentId=\"0\" Name=\"" + G("中文") +
                                           "\"><Note>text</Note></CommonInfo></Tree>\n");
}

TEST_F(NodeStoreTest, BadDocumentsAreRefusedWithTheirReason) {
  struct TCase {
    const char* What;
    std::string Bytes;
    const char* Reason;
  };
  const std::vector<TCase> cases = {
      {"truncated", kDeclaration + "<AllCommonInfomation Id=\"0\"><CommonInfo Id=\"1\"", "line 2"},
      {"empty", "", "line"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><R Id=\"0\" A=\"&x;\"/>",
       "line"},
      {"document type", "<?xml version=\"1.0\"?><!DOCTYPE R [<!ELEMENT R ANY>]><R Id=\"0\"/>", "document type"},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.What);
    TCommonInfoNodeManager store;
    EXPECT_FALSE(store.LoadFromStream(each.Bytes));
    EXPECT_NE(store.LastError().find(each.Reason), std::string::npos) << store.LastError();
    EXPECT_EQ(store.GetRoot()->GetId(), "0");
    // After each refusal the store is the empty tree again, with nothing left of what was parsed
    // before the error.
    EXPECT_EQ(store.SaveToBytes(false), kDeclaration + "<AllInfomation Id=\"0\" Stamp=\"18990101010101\"/>\n");
  }
}

TEST_F(NodeStoreTest, AFileAboveTheSizeLimitIsNotRead) {
  const fs::path big = Folder_ / "BNL.dat";
  WriteFileAtomically(big, "");
  // Only the size of the file matters here. Its zero bytes would fail in the parser too, so the
  // message is checked to be the one about the size.
  fs::resize_file(big, kMaxNodeStoreBytes + 1);
  EXPECT_FALSE(Store_.LoadFromFile(big, true));
  EXPECT_NE(Store_.LastError().find("larger than"), std::string::npos) << Store_.LastError();
}

// A file that begins with the declaration the client writes has its GBK text
// made UTF-8 before the parser reads it; the same file declared with single
// quotes is read by the parser's own conversion, as every file used to be.
// Both must give the same store, or fail with the same reason and line.
TEST_F(NodeStoreTest, AStoreFileReadsTheSameWhicheverWayItsTextIsConverted) {
  // Both declarations have the same length and differ only in their quotes, so errors fall on the
  // same line whichever one is used.
  const std::string direct = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
  const std::string byParser = "<?xml version='1.0' encoding='GB2312'?>";
  const std::string root = "\n<AllCommonInfomation Id=\"0\" Stamp=\"20061201101010\">";
  const std::string end = "</AllCommonInfomation>\n";
  auto record = [](const std::string& id, const std::string& name) {
    return "<CommonInfo Id=\"" + id + "\" ParentId=\"0\" NickName=\"" + name + "\"/>";
  };
  std::string many;
  for (int i = 0; i < 3000; ++i) {
    // The bytes 95 5C are one character whose second byte is a backslash in ASCII. Conversion that
    // looked at single bytes would split it.
    many += "\r\n" + record(std::to_string(i), G("好友") + std::to_string(i) + "\x95\x5c" + G("〞"));
  }
  struct TCase {
    const char* What;
    std::string Text;  // after the declaration
  };
  const std::vector<TCase> cases = {
      {"ASCII", root + record("1", "plain") + end},
      {"double-byte", root + record("1", G("中文好友")) + record(G("编号"), G("他说〞你好〞")) + end},
      {"ASCII-range trail bytes", root +
                                      record("\x81\x40",
                                             "a\x95\x5c"
                                             "b\x81\x7e\xfe\x40") +
                                      "<\x95\x5c Id=\"2\" \x81\x40=\"\x95\x5c\">\x95\x5c</\x95\x5c>" + end},
      {"character references and sections", root + "<CommonInfo Id=\"1\" Name=\"&#x4E2D;&amp;" + G("文") +
                                                "\"><![CDATA[" + G("中") + "<>]]><!--" + G("注") + "--><?pi " +
                                                G("文") + "?>" + G("字") + "</CommonInfo>" + end},
      {"many records", root + many + end},
      {"a byte no character starts with", root +
                                              record("1",
                                                     "a\x80"
                                                     "b") +
                                              end},
      {"0xFF", root +
                   record("1",
                          "a\xff"
                          "b") +
                   end},
      {"a lead byte before a quote", root + "<CommonInfo Id=\"1\" Name=\"\xb0\"/>" + end},
      {"a lead byte before <", root + "<CommonInfo Id=\"1\">\xb0<b/></CommonInfo>" + end},
      {"a lead byte before 0x7F", root + record("1", "\xb0\x7f") + end},
      {"a character cut at the end", root + end + "\xb0"},
      {"a lead byte alone at the end", root + record("1", G("中")) + end.substr(0, end.size() - 1) + "\x81"},
      {"a NUL", root + record("1", std::string("a\0b", 3)) + end},
      {"an error after double-byte text", root + "\n" + record("1", G("中文")) + "\n<CommonInfo Id=\"2\"" + end},
      {"a document type", "\n<!DOCTYPE AllCommonInfomation>" + root + end},
      {"the declaration alone", "\n"},
      {"a second declaration", "\n<?xml version=\"1.0\" encoding=\"GB2312\"?>" + root + end},
  };
  for (const TCase& each : cases) {
    for (const bool scrambled : {false, true}) {
      SCOPED_TRACE(std::string(each.What) + (scrambled ? ", scrambled" : ", plain"));
      const fs::path path = Folder_ / "BNL.dat";
      // Both variants go through the same path, since messages name the file and are compared word
      // for word below.
      auto load = [&](const std::string& declaration, TCommonInfoNodeManager& store) {
        const std::string file = declaration + each.Text;
        WriteFileAtomically(path, scrambled ? Complemented(file) : file);
        return store.LoadFromFile(path, scrambled);
      };
      TCommonInfoNodeManager converted, parsed;
      const bool loaded = load(direct, converted);
      // A case may fail to load. What counts is that both ways agree on it, including the error
      // text.
      ASSERT_EQ(loaded, load(byParser, parsed)) << converted.LastError() << " / " << parsed.LastError();
      EXPECT_EQ(converted.LastError(), parsed.LastError());
      EXPECT_EQ(IdsInOrder(converted), IdsInOrder(parsed));
      std::string convertedBytes, parsedBytes;
      // Saving can throw when the tree holds a name the file cannot hold. The error text then
      // stands in for the bytes, so this outcome is compared as well.
      try {
        convertedBytes = converted.SaveToBytes(false);
      } catch (const std::exception& error) {
        convertedBytes = error.what();
      }
      try {
        parsedBytes = parsed.SaveToBytes(false);
      } catch (const std::exception& error) {
        parsedBytes = error.what();
      }
      EXPECT_EQ(convertedBytes, parsedBytes);
    }
  }
}

// ---- Names the file cannot hold ------------------------------------------------

TEST_F(NodeStoreTest, AStoreWhoseNamesTheFileCannotHoldIsNotSavedAndTheOldFileStays) {
  // Hangul is in no GBK table: written as GB2312 it could only be a character
  // reference, which XML does not allow in a name.
  const std::string utf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  struct TCase {
    const char* What;
    std::string Document;
    const char* Reason;
  };
  // The documents are UTF-8 and load without trouble. Only saving meets the limit of the encoding,
  // and the message must name the element or attribute at fault.
  const std::vector<TCase> cases{
      {"an element name", utf8Declaration + "<R Id=\"0\"><한 Id=\"1\"/></R>", "the element name \"한\""},
      {"an attribute name", utf8Declaration + "<R Id=\"0\"><CommonInfo Id=\"1\" 이름=\"x\"/></R>",
       "the attribute name \"이름\""},
      {"the root's name", utf8Declaration + "<한글 Id=\"0\"/>", "the element name \"한글\""},
  };
  const fs::path file = Folder_ / "SongStructInfo.xml";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    WriteFileAtomically(file, c.Document);
    TCommonInfoNodeManager store;
    ASSERT_TRUE(store.LoadFromFile(file, false)) << store.LastError();
    for (const bool scrambled : {false, true}) {
      // The target is the very file the store was loaded from, so a save that wrote before
      // checking names would destroy it.
      EXPECT_FALSE(store.SaveToFile(file, scrambled));
      EXPECT_NE(store.LastError().find(c.Reason), std::string::npos) << store.LastError();
      EXPECT_NE(store.LastError().find("cannot be written as GB2312"), std::string::npos) << store.LastError();
      EXPECT_NE(store.LastError().find("SongStructInfo.xml"), std::string::npos) << store.LastError();
      // SaveToFile turns the problem into false and a LastError text, while SaveToBytes lets the
      // exception out.
      EXPECT_THROW(store.SaveToBytes(scrambled), EFormatError);
    }
    EXPECT_EQ(Read(file), c.Document) << "the old file stays";
    EXPECT_EQ(Folder_.EntryCount(), 1u) << "nothing else is left beside it";
  }
  // Values outside the encoding are character references, which read back.
  ASSERT_TRUE(Store_.LoadFromStream(utf8Declaration + "<R Id=\"0\"><CommonInfo Id=\"1\" Name=\"한\"/></R>"));
  // A Hangul value, unlike a Hangul name, can be saved: it is written as a character reference
  // that the parser turns back.
  TCommonInfoNodeManager again;
  ASSERT_TRUE(again.LoadFromStream(Store_.SaveToBytes(false))) << again.LastError();
}

// A store that names its own elements.
class TElementStore : public TCustomInfoNodeManager {
 public:
  using TCustomInfoNodeManager::AppendElement;
  using TCustomInfoNodeManager::TCustomInfoNodeManager;
};

TEST_F(NodeStoreTest, NamesThatCannotBeWrittenAreRefusedWhenSet) {
  // Each name is tried at every way in: SetAttr, AddInfo, Update, AppendElement and the root name
  // given to the constructor. Catching it there keeps a store from becoming impossible to save
  // later.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty", ""},
      {"a digit first", "1st"},
      {"a blank inside", "two words"},
      {"an equals sign", "a=b"},
      {"a double-byte character cut short", "Name\x81"},
      {"bytes that are no GBK", "\xFF\xFF"},
  };
  TElementStore elements("Tree");
  TCommonInfoNode* record = Store_.AddInfo(nullptr, {"0", "1", {{"Name", "x"}}});
  ASSERT_NE(record, nullptr);
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(record->SetAttr(name, "x"), EFormatError);
    EXPECT_EQ(Store_.AddInfo(nullptr, {"0", "2", {{name, "x"}}}), nullptr);
    // Update replaces a record's items, so a bad name must be found before the old ones go. The
    // last line of the test checks that "Name" still has its value.
    EXPECT_FALSE(record->Update({"0", "1", {{name, "x"}}}));
    EXPECT_EQ(elements.AppendElement(nullptr, name), nullptr);
    EXPECT_THROW(TElementStore{name}, EFormatError);
  }
  EXPECT_NE(elements.AppendElement(nullptr, G("歌单")), nullptr) << "a GBK name is written as it is";
  for (TCustomInfoNodeManager* store :
       {static_cast<TCustomInfoNodeManager*>(&Store_), static_cast<TCustomInfoNodeManager*>(&elements)}) {
    // After all the refusals both stores still save, load and have the same number of nodes, so no
    // half-made record or element stayed behind.
    ASSERT_TRUE(store->SaveToFile(Folder_ / "names.xml", false)) << store->LastError();
    TCommonInfoNodeManager loaded;
    EXPECT_TRUE(loaded.LoadFromFile(Folder_ / "names.xml", false)) << loaded.LastError();
    EXPECT_EQ(loaded.Nodes().size(), store->Nodes().size());
  }
  EXPECT_EQ(record->GetAttr("Name"), "x");
}

// ---- A store file that cannot be read ------------------------------------------

TEST_F(NodeStoreTest, SavingOverAnUnreadableFileKeepsItAsideAndTellsTheUser) {
  const std::string broken = "not a store";
  WriteFileAtomically(Folder_ / "FSL.dat", broken);
  // The store remembers that this file could not be read. The next save to the same path depends
  // on it.
  ASSERT_FALSE(Store_.LoadFromFile(Folder_ / "FSL.dat", true));
  Store_.AddInfo(nullptr, {"0", "s", {}});

  // The save first sets the unreadable file aside under a new name and then writes the store in
  // its place, so the user's bytes are not lost.
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "FSL.dat", true)) << Store_.LastError();

  std::vector<fs::path> aside;
  // The name given to the old file has a part the test cannot foresee, so the folder is searched
  // for whatever is not the store itself.
  for (const auto& entry : fs::directory_iterator(Folder_.Path())) {
    if (entry.path().filename() != "FSL.dat") {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with("FSL.dat."));
  EXPECT_TRUE(aside[0].filename().string().ends_with(".bad"));
  EXPECT_EQ(Read(aside[0]), broken);
  TCommonInfoNodeManager loaded;
  ASSERT_TRUE(loaded.LoadFromFile(Folder_ / "FSL.dat", true));
  TCommonInfoNode* record = nullptr;
  EXPECT_TRUE(loaded.FindById("s", record));

  ASSERT_EQ(Messages_->Shown.size(), 1u);
  // The message must tell the name of the file set aside, or the user could not find it.
  EXPECT_NE(Messages_->Shown[0].Text.find(aside[0].filename().string()), std::string::npos);
  EXPECT_EQ(Messages_->Shown[0].Caption, G("系统提示信息"));

  // Only once: the next save is an ordinary one.
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "FSL.dat", true));
  EXPECT_EQ(Folder_.EntryCount(), 2u);
  EXPECT_EQ(Messages_->Shown.size(), 1u);
}

TEST_F(NodeStoreTest, NothingIsKeptAsideForAMissingFileAnotherFileOrAFileReplacedSince) {
  // A load that fails because there is no file leaves nothing to preserve, and the save simply
  // creates it.
  EXPECT_FALSE(Store_.LoadFromFile(Folder_ / "missing.dat", true));
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "missing.dat", true));

  WriteFileAtomically(Folder_ / "BL.dat", "broken");
  ASSERT_FALSE(Store_.LoadFromFile(Folder_ / "BL.dat", true));
  // The unreadable file is BL.dat and this save goes elsewhere, so BL.dat stays where it is.
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "other.dat", true));

  TCommonInfoNodeManager second;
  second.SetMessageBoxService(Messages_);
  ASSERT_FALSE(second.LoadFromFile(Folder_ / "BL.dat", true));
  // Meanwhile a store that could read it wrote a good file.
  TCommonInfoNodeManager good;
  ASSERT_TRUE(good.SaveToFile(Folder_ / "BL.dat", true));
  // Moves the file's time well past that of the broken one, so the replacement shows even where
  // time stamps are coarse.
  fs::last_write_time(Folder_ / "BL.dat", fs::last_write_time(Folder_ / "BL.dat") + std::chrono::seconds(5));
  ASSERT_TRUE(second.SaveToFile(Folder_ / "BL.dat", true));

  // The three are missing.dat, other.dat and BL.dat, with no ".bad" file among them.
  EXPECT_EQ(Folder_.EntryCount(), 3u);
  EXPECT_TRUE(Messages_->Shown.empty());
}

TEST_F(NodeStoreTest, AFailedSaveLeavesTheOldFileAndTheStoreAsTheyWere) {
  ASSERT_TRUE(Store_.SaveToFile(Folder_ / "keep.xml", false));
  const std::string before = Read(Folder_ / "keep.xml");
  Store_.AddInfo(nullptr, {"0", "1", {}});
  {
    // Makes the write fail partway, as the document is longer than 16 bytes. The limit is confined
    // to this block so that it does not affect what follows.
    test::TFileSizeLimit limit(16);
    EXPECT_FALSE(Store_.SaveToFile(Folder_ / "keep.xml", false));
  }
  EXPECT_NE(Store_.LastError().find("keep.xml"), std::string::npos) << Store_.LastError();
  EXPECT_EQ(Read(Folder_ / "keep.xml"), before);
  // A missing folder is another failure that must be reported by false; it is not created.
  EXPECT_FALSE(Store_.SaveToFile(Folder_ / "no-such-folder" / "x.xml", false));
  TCommonInfoNode* record = nullptr;
  EXPECT_TRUE(Store_.FindById("1", record));
}

// ---- Records -------------------------------------------------------------------

TEST_F(NodeStoreTest, NodesFollowDocumentOrderAndNavigationFindsTheirObjects) {
  AddTree();
  // Reloads the store from its own bytes, so the order and links checked below come from the
  // parser. Node pointers are fetched afterwards, since the load replaces the objects.
  ASSERT_TRUE(Store_.LoadFromStream(Store_.SaveToBytes(false)));
  EXPECT_EQ(IdsInOrder(Store_), (std::vector<std::string>{"0", "a", "a1", "a11", "a2", "b"}));
  TCommonInfoNode* a = Store_.GetFirstChild();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetId(), "a");
  EXPECT_EQ(a->GetFirstChild()->GetId(), "a1");
  EXPECT_EQ(a->GetFirstChild()->GetNextSibling()->GetId(), "a2");
  EXPECT_EQ(a->GetFirstChild()->GetNextSibling()->GetNextSibling(), nullptr);
  EXPECT_EQ(a->GetNextSibling()->GetId(), "b");
  // Compares pointers and not ids: navigation must return the very objects the store owns, not new
  // ones for the same element.
  EXPECT_EQ(a->GetParent(), Store_.GetRoot());
  EXPECT_EQ(Store_.GetRoot()->GetParent(), nullptr);
  EXPECT_EQ(Store_.GetFirstChild(a)->GetId(), "a1");
  EXPECT_EQ(a->GetFirstChild()->GetFirstChild()->GetParentId(), "a1");
}

TEST_F(NodeStoreTest, FindByIdMatchesExactlyAndZeroIsTheRoot) {
  AddTree();
  TCommonInfoNode* node = nullptr;
  ASSERT_TRUE(Store_.FindById("0", node));
  EXPECT_EQ(node, Store_.GetRoot());
  EXPECT_TRUE(Store_.FindById("a11", node));
  EXPECT_EQ(node->GetParentId(), "a1");
  EXPECT_FALSE(Store_.FindById("A", node));
  // A search that fails clears the pointer, so the node found two lines earlier cannot be used by
  // mistake.
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(Store_.FindById("a1 ", node));
}

TEST_F(NodeStoreTest, AddingAnExistingIdReturnsNoneAndChangesNothing) {
  AddTree();
  const std::string before = Store_.SaveToBytes(false);
  // The four refusals are an id that exists elsewhere in the tree, the same through AddByParentId,
  // an item name with a blank, and a parent that does not exist.
  EXPECT_EQ(Store_.AddInfo(nullptr, {"0", "a2", {{"Name", "other"}}}), nullptr);
  EXPECT_EQ(Store_.AddByParentId({"b", "a", {}}), nullptr);
  EXPECT_EQ(Store_.AddInfo(nullptr, {"0", "new", {{"bad name", "x"}}}), nullptr);
  EXPECT_EQ(Store_.AddByParentId({"missing", "new", {}}), nullptr);
  EXPECT_EQ(Store_.SaveToBytes(false), before);
}

TEST_F(NodeStoreTest, AddByParentIdPutsTheRecordUnderThatParent) {
  AddTree();
  TCommonInfoNode* added = Store_.AddByParentId({"a1", "a12", {{"Name", "x"}}});
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetParent()->GetId(), "a1");
  EXPECT_EQ(added->GetAttr("ParentId"), "a1");
  // Id and ParentId are not counted as items, so only Name is left.
  EXPECT_EQ(added->GetItemCount(), 1);
  // In the document a12 comes before a2 and b, but Nodes() appends what is added later. It follows
  // document order again after a load.
  EXPECT_EQ(IdsInOrder(Store_).back(), "a12");
}

// A loaded store holds its short values in place of blocks of their own; every
// change the client makes to such values gives what it gives in a store made
// by calls, and the file reads back the same.
TEST_F(NodeStoreTest, ALoadedStoreTakesEveryChangeAsAStoreMadeByCallsDoes) {
  AddTree();
  // One value of ASCII, one with double-byte text and one of 40 bytes, so that short and long
  // values are both covered.
  Store_.GetFirstChild()->SetAttr("Date", "2026-01-01");
  Store_.GetFirstChild()->SetAttr("Nick", G("好友12345"));
  Store_.GetFirstChild()->SetAttr("Long", std::string(40, 'x'));
  TCommonInfoNodeManager loaded;
  ASSERT_TRUE(loaded.LoadFromStream(Store_.SaveToBytes(false)));
  // The same steps run on the store built by calls and on the loaded one. Values are replaced by
  // ones of equal and of smaller length, a record is renamed, and another is moved.
  for (TCommonInfoNodeManager* store : {&Store_, &loaded}) {
    TCommonInfoNode* a = nullptr;
    TCommonInfoNode* a2 = nullptr;
    ASSERT_TRUE(store->FindById("a", a));
    ASSERT_TRUE(store->FindById("a2", a2));
    a->SetAttr("Date", "2026-12-31");
    a->SetAttr("Nick", G("好友"));
    a->SetAttr("Long", "y");
    a2->SetId("a2renamed");
    ASSERT_NE(store->UpdateInfo({"b", "a1", {{"Name", "moved"}, {"Date", "2027-01-01"}}}), nullptr);
    ASSERT_NE(store->AddInfo(a2, {"", "a21", {{"Nick", G("新好友")}}}), nullptr);
    // Record a1 was moved under b just before, so this also removes a1 and its child a11.
    EXPECT_TRUE(store->DeleteById("b"));
    EXPECT_EQ(a->GetAttr("Nick"), G("好友"));
    EXPECT_EQ(a->GetAttr("Date"), "2026-12-31");
  }
  const std::string expected = Store_.SaveToBytes(false);
  EXPECT_EQ(loaded.SaveToBytes(false), expected);
  ASSERT_TRUE(loaded.LoadFromStream(expected));
  // A last round trip shows that the file made after the changes reads back to itself.
  EXPECT_EQ(loaded.SaveToBytes(false), expected);
  loaded.Clear();
  EXPECT_EQ(IdsInOrder(loaded), (std::vector<std::string>{"0"}));
}

TEST_F(NodeStoreTest, DeletingARecordRemovesItsWholeBranch) {
  AddTree();
  EXPECT_TRUE(Store_.DeleteById("a"));
  EXPECT_EQ(IdsInOrder(Store_), (std::vector<std::string>{"0", "b"}));
  // Record a1 went together with its parent, so there is nothing left to delete.
  EXPECT_FALSE(Store_.DeleteById("a1"));
  // The root cannot be deleted, neither by its node nor by its id "0".
  EXPECT_FALSE(Store_.DeleteNode(Store_.GetRoot()));
  EXPECT_FALSE(Store_.DeleteById("0"));
  TCommonInfoNodeManager other;
  // A node is accepted only by the store that owns it. The record itself stays, as the saved bytes
  // show.
  EXPECT_FALSE(other.DeleteNode(Store_.GetFirstChild()));
  EXPECT_EQ(Store_.SaveToBytes(false),
            kDeclaration +
                "<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\"><CommonInfo Id=\"b\" "
                "ParentId=\"0\"/></AllCommonInfomation>\n");
}

TEST_F(NodeStoreTest, UpdateRewritesTheItemsAndMovesTheRecordToItsNewParent) {
  AddTree();
  // Name is given twice and the later value wins, so two items remain in the order in which their
  // names first came.
  TCommonInfoNode* moved = Store_.UpdateInfo({"b", "a1", {{"Name", "x"}, {"Name", "y"}, {"Kind", "2"}}});
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetParent()->GetId(), "b");
  // The child moves along with its parent, and its own ParentId stays right because a1 keeps its
  // id.
  EXPECT_EQ(moved->GetFirstChild()->GetId(), "a11");
  EXPECT_EQ(moved->GetAttr("Name"), "y");
  EXPECT_EQ(moved->GetItemCount(), 2);
  EXPECT_EQ(Store_.SaveToBytes(false),
            kDeclaration + "<AllCommonInfomation Id=\"0\" Stamp=\"18990101010101\">" +
                "<CommonInfo Id=\"a\" ParentId=\"0\" Name=\"A\"><CommonInfo Id=\"a2\" ParentId=\"a\"/></CommonInfo>" +
                "<CommonInfo Id=\"b\" ParentId=\"0\"><CommonInfo Id=\"a1\" ParentId=\"b\" Name=\"y\" Kind=\"2\">" +
                "<CommonInfo Id=\"a11\" ParentId=\"a1\"/></CommonInfo></CommonInfo></AllCommonInfomation>\n");
  // An update does not create a record that is missing.
  EXPECT_EQ(Store_.UpdateInfo({"0", "missing", {}}), nullptr);
}

TEST_F(NodeStoreTest, UpdateToAParentThatCannotTakeItKeepsThePlaceButWritesTheParentId) {
  AddTree();
  struct TCase {
    const char* What;
    const char* NewParent;
  };
  // Moving a1 below its own child a11, or below itself, would cut the branch off the tree in a
  // ring. In all three cases the record stays under a, while the ParentId attribute takes the
  // requested text, so the two can differ.
  for (const TCase& each :
       std::vector<TCase>{{"no such record", "nobody"}, {"its own record", "a11"}, {"itself", "a1"}}) {
    SCOPED_TRACE(each.What);
    TCommonInfoNode* record = Store_.UpdateInfo({each.NewParent, "a1", {}});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetParent()->GetId(), "a");
    EXPECT_EQ(record->GetAttr("ParentId"), each.NewParent);
    EXPECT_EQ(record->GetFirstChild()->GetId(), "a11");
  }
  EXPECT_EQ(IdsInOrder(Store_).size(), 6u);
}

TEST_F(NodeStoreTest, ApplyUpdatesDeletesUpdatesAddsAndTheStampOnlyRises) {
  AddTree();
  // The number after each record is the action: 1 updates, 2 deletes and 0 adds. The last entry
  // names a parent that does not exist, so its record is dropped without stopping the others.
  TCommonUpdateInfoList updates = {
      {{"0", "b", {{"GroupName", "B"}}}, 1, "20061001120000"},
      {{"0", "a2", {}}, 2, "20050101000000"},
      {{"a", "a3", {{"GroupName", "C"}}}, 0, ""},
      {{"nobody", "lost", {}}, 0, "20051231235959"},
  };
  Store_.ApplyUpdates(updates);
  // The highest stamp of the list stays, although lower ones and an empty one come after it.
  EXPECT_EQ(Store_.GetStamp(), "20061001120000");
  // Record a2 is gone and a3 is at the end, because added nodes are appended to the list whatever
  // their parent.
  EXPECT_EQ(IdsInOrder(Store_), (std::vector<std::string>{"0", "a", "a1", "a11", "b", "a3"}));
  TCommonInfoNode* node = nullptr;
  ASSERT_TRUE(Store_.FindById("b", node));
  EXPECT_EQ(node->GetAttr("GroupName"), "B");
  ASSERT_TRUE(Store_.FindById("a3", node));
  EXPECT_EQ(node->GetParentId(), "a");

  Store_.Clear();
  EXPECT_EQ(Store_.GetStamp(), "18990101010101");
  EXPECT_EQ(IdsInOrder(Store_), (std::vector<std::string>{"0"}));
}

TEST_F(NodeStoreTest, AttributeReadsGiveEmptyOrZeroWhenMissingOrNoNumber) {
  // E does not fit into 32 bits and F has a blank after its digit. Both read as 0, like text that
  // is no number: neither a clipped value nor a leading part is returned.
  TCommonInfoNode* record = Store_.AddInfo(
      nullptr, {"0", "1", {{"A", "42"}, {"B", "-7"}, {"C", "x1"}, {"D", ""}, {"E", "99999999999"}, {"F", "3 "}}});
  const std::vector<std::pair<const char*, int32_t>> cases = {{"A", 42}, {"B", -7}, {"C", 0}, {"D", 0},
                                                              {"E", 0},  {"F", 0},  {"G", 0}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(record->GetIntAttr(name), expected) << name;
  }
  EXPECT_EQ(record->GetAttr("G"), "");
  EXPECT_FALSE(record->HasAttr("G"));
  EXPECT_THROW(record->SetAttr("two words", "x"), EFormatError);
  EXPECT_EQ(Store_.GetFirstChild(record), nullptr);
}

// Loops over many records read items without copies; what they read must be
// what GetAttr gives for every kind of value a file or the client leaves.
TEST_F(NodeStoreTest, ReadingAnItemInPlaceGivesWhatGetAttrGives) {
  ASSERT_TRUE(Store_.LoadFromStream(
      kDeclaration + "<R Id=\"0\" xmlns:x=\"urn:x\"><CommonInfo Id=\"1\" ParentId=\"0\" Status=\"1|0\" Empty=\"\" " +
      "Entities=\"a&amp;b&lt;c&gt;&quot;&apos;\" CharRefs=\"&#65;&#x42;\" Lf=\"one&#10;two\" "
      "CrLf=\"one&#13;&#10;two\" " +
      "Tab=\"a&#9;b\" Spaces=\"a\n b\" Gbk=\"" + G("好友") + "12\" GbkLf=\"" + G("好友") + "&#10;x\" " + G("名称") +
      "=\"" + G("中文") + "\" x:Status=\"ns\" Long=\"" + std::string(300, 'v') + "\"/>" +
      "<CommonInfo Id=\"2\" x:Status=\"ns\" Status=\"2|0\"/></R>"));
  TCommonInfoNode* loaded = nullptr;
  ASSERT_TRUE(Store_.FindById("1", loaded));
  TCommonInfoNode* set = Store_.AddInfo(
      nullptr, {"0", "3", {{"Status", "0|0"}, {"Text", "one\ntwo\r\nthree\n"}, {"Gbk", G("好友")}, {"Empty", ""}}});
  ASSERT_NE(set, nullptr);
  TCommonInfoNode* namespaced = nullptr;
  ASSERT_TRUE(Store_.FindById("2", namespaced));
  // Besides the names in the file, the list tries a missing one, an empty one, one that differs
  // only in case and one with a prefix. The last holds a NUL after "Id" and must not be taken for
  // "Id".
  const std::vector<std::string> names = {"Id",       "ParentId", "Status",   "Empty",  "Entities",
                                          "CharRefs", "Lf",       "CrLf",     "Tab",    "Spaces",
                                          "Gbk",      "GbkLf",    G("名称"),  "Long",   "Text",
                                          "Missing",  "",         "x:Status", "status", std::string("Id\0x", 4)};
  for (TCommonInfoNode* record : {loaded, set, namespaced, Store_.GetRoot()}) {
    // The buffer starts with other text and is reused for all names, so anything left over from an
    // earlier read would show as a difference.
    std::string buffer = "stale";
    for (const std::string& name : names) {
      // GetAttr is the yardstick. In values with bare line feeds it adds carriage returns, so
      // there the result cannot simply be the stored bytes.
      EXPECT_EQ(record->ReadAttr(name, buffer), record->GetAttr(name))
          << "record " << record->GetId() << ", item \"" << GbkToUtf8(name) << "\"";
    }
  }
}

// What a caller kept of a record stays valid while the record's revision
// stays: every write changes it, reads leave it, and no record object, not
// even one made where a deleted one was, takes over an earlier revision.
TEST_F(NodeStoreTest, ARecordsRevisionChangesWithEveryWriteAndIsNeverTakenOver) {
  std::set<uint64_t> seen;
  // Returns true only when the revision has not been seen before in this test, across all the
  // objects made for the record.
  const auto fresh = [&](const TCommonInfoNode* record) { return seen.insert(record->Revision()).second; };
  TCommonInfoNode* record = Store_.AddInfo(nullptr, {"0", "1", {{"Status", "1|0"}}});
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(fresh(record));
  std::string buffer;
  const uint64_t added = record->Revision();
  (void)record->GetAttr("Status");
  (void)record->ReadAttr("Status", buffer);
  (void)Store_.SaveToBytes(false);
  EXPECT_EQ(record->Revision(), added) << "reads";
  record->SetAttr("Status", "0|0");
  EXPECT_TRUE(fresh(record)) << "SetAttr";
  ASSERT_NE(Store_.UpdateInfo({"0", "1", {{"Status", "1|5"}}}), nullptr);
  EXPECT_TRUE(fresh(record)) << "UpdateInfo";
  Store_.ApplyUpdates({{{"0", "1", {{"Status", "1|6"}}}, 1, "20260101000000"}});
  EXPECT_TRUE(fresh(record)) << "ApplyUpdates";
  // Deleting and adding the same record may place the new object at the old address, with the same
  // id and items. Only the revision can tell it apart.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(Store_.DeleteById("1"));
    TCommonInfoNode* again = Store_.AddInfo(nullptr, {"0", "1", {{"Status", "1|6"}}});
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(fresh(again)) << "added again, round " << round;
  }
  const std::string bytes = Store_.SaveToBytes(false);
  ASSERT_TRUE(Store_.LoadFromStream(bytes));
  // The load has replaced all nodes, so the record must be looked up again before it is used.
  ASSERT_TRUE(Store_.FindById("1", record));
  EXPECT_TRUE(fresh(record)) << "loaded again";
}

TEST_F(NodeStoreTest, StampDefaultsWhenTheRootHasNone) {
  ASSERT_TRUE(Store_.LoadFromStream("<R Id=\"0\"/>"));
  // The root of this document has no Stamp at all; the default is supplied by the read.
  EXPECT_EQ(Store_.GetStamp(), "18990101010101");
  Store_.SetStamp("20070101000000");
  EXPECT_EQ(Store_.GetStamp(), "20070101000000");
}

// ---- Keyed records of the login's cached data ----------------------------------

TEST_F(NodeStoreTest, KeyedRecordsAreCreatedOnceUnderTheRoot) {
  struct TCase {
    const char* What;
    // Lambdas that capture nothing turn into plain function pointers, so each case can carry the
    // call it tests.
    TCommonInfoNode* (*Get)(TCommonInfoNodeManager&);
    const char* Id;
    int32_t Items;
  };
  const std::vector<TCase> cases = {
      {"dj station program list", [](TCommonInfoNodeManager& s) { return s.GetDjStationProgramList("12", "7"); },
       "UId12PId7DjStationProgramList", 1},
      {"station program list", [](TCommonInfoNodeManager& s) { return s.GetStationProgramList("12", "3"); },
       "UId12SId3StationProgramList", 1},
      {"program station list", [](TCommonInfoNodeManager& s) { return s.GetProgramSList("12", "7"); },
       "UId12ProgramSList7", 0},
      {"program info list", [](TCommonInfoNodeManager& s) { return s.GetProgramInfoList("12"); },
       "UId12ProgramInfoList", 0},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE(each.What);
    TCommonInfoNodeManager store;
    TCommonInfoNode* first = each.Get(store);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetId(), each.Id);
    EXPECT_EQ(first->GetParent(), store.GetRoot());
    EXPECT_EQ(first->GetItemCount(), each.Items);
    if (each.Items == 1) {
      EXPECT_EQ(first->GetAttr("Stamp"), "0");
    }
    // The second call must return the same object and not add another, so callers need not check
    // whether the record exists. The two nodes are the root and this record.
    EXPECT_EQ(each.Get(store), first);
    EXPECT_EQ(store.Nodes().size(), 2u);
  }
}

TEST_F(NodeStoreTest, WorkingListsAreStoredAndReadBack) {
  EXPECT_EQ(Store_.GetDjTempProgramStockList("12", "7"), "");
  // Reading a list that was not set gives an empty text and, unlike the calls in the test above,
  // creates no record.
  EXPECT_EQ(Store_.Nodes().size(), 1u);
  Store_.SetDjTempProgramStockList("12", "7", "1,2,3");
  Store_.SetDjTempProgramStockList("12", "7", "4,5");
  EXPECT_EQ(Store_.GetDjTempProgramStockList("12", "7"), "4,5");
  Store_.SetStationTempProgramList("12", "3", "9,8");
  TCommonInfoNode* node = nullptr;
  ASSERT_TRUE(Store_.FindById("UId12SId3StationTempProgramList", node));
  EXPECT_EQ(node->GetAttr("ProgramList"), "9,8");
  ASSERT_TRUE(Store_.FindById("UId12PId7DjTempProgramStockList", node));
  // Setting the list twice replaced the value, so there is still one item.
  EXPECT_EQ(node->GetItemCount(), 1);
}

// ---- The id index ----------------------------------------------------------------

// What FindById answers by its index, found by walking the nodes.
TCustomInfoNode* FirstWithIdByWalking(const TCustomInfoNodeManager& store, const std::string& id) {
  for (const auto& node : store.Nodes()) {
    // The HasAttr check matters for the empty id: GetAttr gives an empty text for a node without
    // an Id, and such a node must not be found by "".
    if (node->HasAttr("Id") && node->GetAttr("Id") == id) return node.get();
  }
  return nullptr;
}

TEST_F(NodeStoreTest, FindByIdAgreesWithAWalkOfTheNodesThroughAddsRemovesUpdatesLoadsAndClears) {
  // A fixed pseudo-random run over 40 ids: adds under random parents, deletes of
  // whole branches, updates that move records or rename them onto a taken id,
  // the service's update lists, a reload of a file with an id twice, clears.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    // A linear congruential generator that relies on unsigned 32-bit wrap-around. The low 8 bits
    // are dropped because they repeat after short periods. With a fixed seed, a failure at a given
    // step can be repeated.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  auto id = [&next] { return "r" + std::to_string(next(40)); };
  std::vector<std::string> asked;
  for (int i = 0; i < 40; ++i) asked.push_back("r" + std::to_string(i));
  // Adds ids that need care: the root's, the empty one, the common start of all the others, and
  // one in GBK that a rename below may set.
  asked.insert(asked.end(), {"0", "", "r", G("记录")});
  auto expectAgreement = [&](int step) {
    for (const std::string& each : asked) {
      TCommonInfoNode* found = nullptr;
      Store_.FindById(each, found);
      // Pointers are compared, and a failed search leaves null on both sides. With a repeated id,
      // both must choose the first node in the order of Nodes().
      ASSERT_EQ(found, FirstWithIdByWalking(Store_, each)) << "step " << step << ", id " << each;
    }
  };
  for (int step = 0; step < 1500; ++step) {
    // Out of nine numbers three add and one each deletes, updates, renames and applies a list.
    // Number 7 clears and 8 reloads, but just once in ten and twenty times, so the store has time
    // to fill.
    switch (next(9)) {
      case 0:
      case 1:
      case 2: {
        TCommonInfoNode* parent = nullptr;
        // When the random id is not there, parent stays null and the record goes under the root.
        Store_.FindById(id(), parent);
        Store_.AddInfo(parent, {"", id(), {{"Name", "n"}}});
        break;
      }
      case 3:
        Store_.DeleteById(id());
        break;
      case 4:
        // The values in a braced list are evaluated from left to right, so the random numbers are
        // drawn in the same order with any compiler.
        Store_.UpdateInfo({next(2) == 0 ? "0" : id(), id(), {{"Name", "u"}}});
        break;
      case 5: {
        // Renamed in place, also onto an id another record has.
        TCommonInfoNode* node = nullptr;
        // SetId does not refuse an id that is taken, so two records may share one. The index must
        // then still give the first, and give the other one once the first is renamed or deleted.
        if (Store_.FindById(id(), node)) node->SetId(next(4) == 0 ? G("记录") : id());
        break;
      }
      case 6:
        Store_.ApplyUpdates({{{"0", id(), {}}, 1, "20260101000000"},
                             {{id(), id(), {}}, 0, "20260101000001"},
                             {{"", id(), {}}, 2, "20260101000002"}});
        break;
      case 7:
        if (next(10) == 0) Store_.Clear();
        break;
      default:
        if (next(20) == 0) {
          // A file may hold an id twice: the first in document order is found.
          ASSERT_TRUE(Store_.LoadFromStream(kDeclaration +
                                            "<AllCommonInfomation Id=\"0\"><CommonInfo Id=\"r1\" ParentId=\"0\">"
                                            "<CommonInfo Id=\"r2\" ParentId=\"r1\"/></CommonInfo>"
                                            "<CommonInfo Id=\"r2\" ParentId=\"0\"/><CommonInfo ParentId=\"0\"/>"
                                            "</AllCommonInfomation>"));
          TCommonInfoNode* twice = nullptr;
          ASSERT_TRUE(Store_.FindById("r2", twice));
          // The r2 inside r1 comes before the one under the root.
          EXPECT_EQ(twice->GetParentId(), "r1");
        }
        break;
    }
    expectAgreement(step);
    // A fatal assertion inside the lambda leaves only the lambda, so the test has to stop itself
    // at the first step that disagrees.
    if (HasFatalFailure()) return;
  }
  // Guards against a run in which deletes and clears left next to nothing, where agreement would
  // prove little.
  EXPECT_GT(Store_.Nodes().size(), 5u) << "the run kept records to look up";
}

}  // namespace
}  // namespace yoxa
