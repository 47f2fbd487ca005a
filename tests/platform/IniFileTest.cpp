// Ini files with the Windows profile rules the client's files were written with.
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TFileSizeLimit;
using test::TTempFolder;

// A file as an older client and a hand edit may leave it: LF and CRLF lines,
// a comment, lines outside any section, quotes, blanks and GBK bytes.
const std::string kSample =
    "; written by hand\n"
    "orphan=before any section\r\n"
    "[SystemSection]\r\n"
    "LogInInfoUserName = \xD6\xD0\xCE\xC4user  \r\n"
    "IsCache=2\n"
    "Quoted=\"  padded  \"\r\n"
    "HalfQuoted=\"open\r\n"
    "Empty=\r\n"
    "Url=http://host/a?b=1&c=2\r\n"
    "this line is no key\r\n"
    "\r\n"
    "[\xD6\xD0\xCE\xC4user]\r\n"
    "IsCache=1\r\n"
    "Hex=0x1F\r\n"
    "Dollar=$FF\r\n"
    "AllBits=0xFFFFFFFF\r\n"
    "Negative=-7\r\n"
    "Plus=+5\r\n"
    "Junk=12abc\r\n"
    "TooBig=99999999999\r\n"
    "Blank=   \r\n"
    "PopOnPlay=0\r\n"
    "Two=2\r\n"
    "[\x81"
    "a]\r\n"
    "Trail=lower\r\n";

// One lookup in kSample. Name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct TStringCase {
  const char* Name;
  std::string Section;
  std::string Key;
  std::string Expected;
};

class IniReadString : public testing::TestWithParam<TStringCase> {};

TEST_P(IniReadString, ReadsAsTheProfileReaderDoes) {
  const TIniFile ini = TIniFile::FromBytes(kSample);
  // The default appears nowhere in kSample, so getting it back proves the key was not found, while
  // "" means found but empty.
  EXPECT_EQ(ini.ReadString(GetParam().Section, GetParam().Key, "<default>"), GetParam().Expected);
}

// The first case also shows that blanks around the key and the value are dropped, while those
// inside quotes stay. The literals with \x81 are split in two because a hex escape takes every hex
// digit that follows, and 'a' is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadString,
    testing::Values(TStringCase{"NamesIgnoreCase", "systemsection", "LOGININFOUSERNAME", "\xD6\xD0\xCE\xC4user"},
                    TStringCase{"GbkSectionNameIgnoresAsciiCase", "\xD6\xD0\xCE\xC4USER", "iscache", "1"},
                    TStringCase{"OnePairOfQuotesGoes", "SystemSection", "Quoted", "  padded  "},
                    TStringCase{"UnpairedQuoteStays", "SystemSection", "HalfQuoted", "\"open"},
                    TStringCase{"EmptyValueIsNotTheDefault", "SystemSection", "Empty", ""},
                    TStringCase{"EqualsSignsInTheValueStay", "SystemSection", "Url", "http://host/a?b=1&c=2"},
                    TStringCase{"MissingKeyGivesDefault", "SystemSection", "Nothing", "<default>"},
                    TStringCase{"MissingSectionGivesDefault", "Nowhere", "IsCache", "<default>"},
                    TStringCase{"LinesBeforeAnySectionAreNotLookedUp", "", "orphan", "<default>"},
                    TStringCase{"LineWithoutEqualsIsNoKey", "SystemSection", "this line is no key", "<default>"},
                    // 0x81 0x61 is one character: its 'a' is not a letter to fold
                    TStringCase{"TrailByteIsNotCaseFolded",
                                "\x81"
                                "A",
                                "Trail", "<default>"},
                    TStringCase{"DoubleByteSectionFound",
                                "\x81"
                                "a",
                                "trail", "lower"}),
    [](const testing::TestParamInfo<TStringCase>& info) { return info.param.Name; });

// Reads from the GBK-named section, where IsCache is 1; SystemSection has its own IsCache of 2, so
// a lookup in the wrong section would show.
TEST(IniFile, IntegersAndBooleans) {
  const TIniFile ini = TIniFile::FromBytes(kSample);
  const std::string user = "\xD6\xD0\xCE\xC4user";
  // Eight hex digits fill all 32 bits, so 0xFFFFFFFF reads as -1. Text with trailing letters, a
  // number too large for 32 bits and a blank value all give the default, the same as a missing
  // key.
  const std::vector<std::pair<std::string, int32_t>> integers = {
      {"IsCache", 1}, {"Hex", 31},   {"Dollar", 255}, {"AllBits", -1}, {"Negative", -7},
      {"Plus", 5},    {"Junk", -99}, {"TooBig", -99}, {"Blank", -99},  {"Missing", -99}};
  for (const auto& [key, expected] : integers) {
    EXPECT_EQ(ini.ReadInteger(user, key, -99), expected) << key;
  }
  EXPECT_FALSE(ini.ReadBool(user, "PopOnPlay", true));
  // A number other than 1 also counts as true.
  EXPECT_TRUE(ini.ReadBool(user, "Two", false));
  EXPECT_TRUE(ini.ReadBool(user, "Missing", true));
  EXPECT_FALSE(ini.ReadBool(user, "Missing", false));
  EXPECT_TRUE(ini.ReadBool(user, "Junk", true));  // not a number: the default
}

TEST(IniFile, SectionsAndKeysInFileOrder) {
  // Adds a second section whose name differs from the first only in case. The section is listed
  // once, under its first spelling, and Later does not appear among its keys.
  const TIniFile ini = TIniFile::FromBytes(kSample + "[systemSECTION]\r\nLater=1\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"SystemSection", "\xD6\xD0\xCE\xC4user",
                                                          "\x81"
                                                          "a"}));
  EXPECT_EQ(ini.ReadSection("SYSTEMSECTION"),
            (std::vector<std::string>{"LogInInfoUserName", "IsCache", "Quoted", "HalfQuoted", "Empty", "Url"}));
  EXPECT_TRUE(ini.SectionExists("systemsection"));
  // A key with nothing after the equals sign still exists.
  EXPECT_TRUE(ini.ValueExists("SystemSection", "empty"));
  EXPECT_FALSE(ini.ValueExists("SystemSection", "Nothing"));
}

// The last variant has no line end at all, so the final line must count even when the file stops
// right after the value.
TEST(IniFile, CrlfAndLfFilesReadTheSame) {
  const TIniFile crlf = TIniFile::FromBytes("[A]\r\nKey=Value\r\n");
  const TIniFile lf = TIniFile::FromBytes("[A]\nKey=Value\n");
  const TIniFile noEnd = TIniFile::FromBytes("[A]\nKey=Value");
  for (const TIniFile* ini : {&crlf, &lf, &noEnd}) {
    EXPECT_EQ(ini->ReadString("a", "key", ""), "Value");
  }
}

TEST(IniFile, BinaryValuesAreUpperCaseHex) {
  TIniFile ini = TIniFile::FromBytes("");
  // The length is given because the value starts with a zero byte, which would otherwise end the
  // string at once.
  ini.WriteBinary("User", "UserPassword", std::string("\x00\xAB\x10", 3));
  EXPECT_EQ(ini.ReadString("User", "UserPassword", ""), "00AB10");
  EXPECT_EQ(ini.ReadBinary("User", "UserPassword"), std::string("\x00\xAB\x10", 3));
  ini.WriteString("User", "Broken", "0G");
  ini.WriteString("User", "Odd", "ABC");
  // Text that is not hex gives an empty result, not the part before the bad digit: "0G" has a
  // wrong digit and "ABC" has half a byte left over.
  EXPECT_EQ(ini.ReadBinary("User", "Broken"), "");
  EXPECT_EQ(ini.ReadBinary("User", "Odd"), "");
}

// Gives each test a new temporary folder and a path in it. The file does not exist until the test
// writes it, so a TIniFile opened on it starts out empty.
class IniFileOnDisk : public testing::Test {
 protected:
  fs::path File() const { return Temp / "Cacheini.ini"; }
  TTempFolder Temp;
};

TEST_F(IniFileOnDisk, WriteKeepsOrderCommentsAndUnknownLines) {
  // The input has LF ends, blanks around one equals sign and a line that is no key, so the rewrite
  // has something to normalize and something it must leave alone.
  WriteFileAtomically(File(),
                      "; settings\n"
                      "[First]\n"
                      "A=1\n"
                      "odd line\n"
                      "B = two \n"
                      "\n"
                      "[Second]\n"
                      "C=3\n");
  TIniFile ini(File());
  // The changed line keeps the file's own spelling of the key, B, and loses the blanks around the
  // equals sign.
  ini.WriteString("first", "b", "changed");
  // A new key goes after the last line of its section but before the blank line that separates it
  // from the next.
  ini.WriteInteger("First", "New", 5);
  // An unknown section is added at the end of the file, and booleans are stored as 1 and 0.
  ini.WriteBool("Third", "On", true);
  ini.WriteBool("Third", "Off", false);
  EXPECT_EQ(ReadWholeFile(File()),
            "; settings\r\n"
            "[First]\r\n"
            "A=1\r\n"
            "odd line\r\n"
            "B=changed\r\n"
            "New=5\r\n"
            "\r\n"
            "[Second]\r\n"
            "C=3\r\n"
            "[Third]\r\n"
            "On=1\r\n"
            "Off=0\r\n");
  // A second object reads the file afresh, so this checks the disk and not the memory of ini.
  EXPECT_EQ(TIniFile(File()).ReadString("FIRST", "B", ""), "changed");
}

TEST_F(IniFileOnDisk, AByteOrderMarkIsSkippedOnReadingAndKeptOnWriting) {
  // The mark stands directly before a section header in one case and before a comment in the
  // other. Left in place, it would keep the header from being recognized, and Name would belong to
  // no section.
  for (const char* first : {"[User]", "; saved\r\n[User]"}) {
    SCOPED_TRACE(first);
    WriteFileAtomically(File(), "\xEF\xBB\xBF" + std::string(first) + "\r\nName=a\r\n[Other]\r\nK=1\r\n");
    TIniFile ini(File());
    EXPECT_EQ(ini.ReadString("User", "Name", ""), "a");
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"User", "Other"}));
    ini.WriteString("User", "Name", "b");
    const std::string saved = ReadWholeFile(File());
    EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
    // Searching from offset 3 skips the mark at the start, so any hit would be a second one.
    EXPECT_EQ(saved.find("\xEF\xBB\xBF", 3), std::string::npos);
    EXPECT_EQ(TIniFile(File()).ReadString("user", "name", ""), "b");
  }
}

TEST_F(IniFileOnDisk, GbkValuesAreStoredByteForByte) {
  const std::string section = "\xD6\xD0\xCE\xC4user";
  // Four two-byte characters. 0x5C alone is a backslash, so code that looked at single bytes could
  // take half of the third character for an escape.
  const std::string value = "\xCA\xE4\xC8\xEB\x81\x5C\xB9\xD8";  // includes a 0x5C trail byte
  TIniFile(File()).WriteString(section, "FirstPage", value);
  EXPECT_EQ(ReadWholeFile(File()), "[" + section + "]\r\nFirstPage=" + value + "\r\n");
  EXPECT_EQ(TIniFile(File()).ReadString(section, "firstpage", ""), value);
}

TEST_F(IniFileOnDisk, EraseSectionAndDeleteKey) {
  TIniFile ini(File());
  // The first write creates the file.
  ini.WriteString("Keep", "A", "1");
  ini.WriteString("Gone", "B", "2");
  // Keep already exists, so C joins it there and does not start another Keep after Gone.
  ini.WriteString("Keep", "C", "3");
  ini.EraseSection("GONE");
  ini.DeleteKey("keep", "a");
  EXPECT_EQ(ReadWholeFile(File()), "[Keep]\r\nC=3\r\n");
  EXPECT_FALSE(ini.SectionExists("Gone"));
}

// Values that belong together reach the disk in one rewrite, or not at all.
TEST_F(IniFileOnDisk, AnUpdateWritesItsChangesTogetherOrNone) {
  // Update runs the callback with saving held back, then writes the file once. If the callback
  // throws or the write fails, both the file and the values in memory go back to what they were
  // before.
  TIniFile ini(File());
  ini.WriteString("User", "Left", "1");
  ini.Update([&] {
    // ini is captured by reference, and its own calls are what the update collects.
    ini.WriteString("User", "Left", "2");
    // Nothing reaches the disk before the update ends.
    EXPECT_EQ(TIniFile(File()).ReadString("User", "Left", ""), "1");
    ini.WriteString("User", "Top", "2");
    // Deleting a key that is not there is no error.
    ini.DeleteKey("User", "Gone");
  });
  EXPECT_EQ(ReadWholeFile(File()), "[User]\r\nLeft=2\r\nTop=2\r\n");
  const std::string before = ReadWholeFile(File());
  // The first change is valid, yet it is dropped along with the second, whose key holds a line
  // break.
  EXPECT_THROW(ini.Update([&] {
    ini.WriteString("User", "Left", "3");
    ini.WriteString("User", "Bad\nKey", "3");
  }),
               EFormatError);
  {
    // The new contents would take 23 bytes: 8 for the section line, 8 for Left and 7 for Top. The
    // inner scope lifts the limit before the file is read again.
    TFileSizeLimit fullDisk(8);
    EXPECT_THROW(ini.Update([&] {
      ini.WriteString("User", "Left", "4");
      ini.WriteString("User", "Top", "4");
    }),
                 EFileError);
  }
  EXPECT_EQ(ReadWholeFile(File()), before);
  // Memory must be rolled back too, or the next successful write would carry the refused values to
  // disk.
  EXPECT_EQ(ini.ReadString("User", "Left", ""), "2");
  EXPECT_EQ(ini.ReadString("User", "Top", ""), "2");
}

// A failed write must change neither the file nor the object, and must leave nothing else in the
// folder.
TEST_F(IniFileOnDisk, FailedWriteLeavesTheOldFileWhole) {
  TIniFile ini(File());
  ini.WriteString("SystemSection", "IsCache", "1");
  const std::string before = ReadWholeFile(File());
  {
    TFileSizeLimit fullDisk(8);
    EXPECT_THROW(ini.WriteString("SystemSection", "LogInInfoUserName", std::string(100, 'x')), EFileError);
  }
  EXPECT_EQ(ReadWholeFile(File()), before);
  // One entry means that no half-written temporary file stayed behind.
  EXPECT_EQ(Temp.EntryCount(), 1u);
  // The object still shows what is on disk.
  EXPECT_FALSE(ini.ValueExists("SystemSection", "LogInInfoUserName"));
}

// The parent of the path is a regular file, so the ini file cannot be created there. Opening it
// does not throw; the write does, and its message has to name the file concerned.
TEST_F(IniFileOnDisk, WriteIntoAFolderThatIsAFileThrowsNamingTheFile) {
  WriteFileAtomically(Temp / "Data", "a regular file");
  TIniFile ini(Temp / "Data" / "Cacheini.ini");
  try {
    ini.WriteString("A", "B", "C");
    FAIL() << "the write should have failed";
  } catch (const EFileError& error) {
    EXPECT_NE(std::string(error.what()).find("Cacheini.ini"), std::string::npos) << error.what();
  }
}

// Reading falls back to defaults without an error, but the object must remember that the load
// failed. A write based on that empty view would replace contents it never saw.
TEST_F(IniFileOnDisk, UnreadableFileIsNotOverwritten) {
  fs::create_directory(File());  // exists, but cannot be read as a file
  TIniFile ini(File());
  EXPECT_EQ(ini.ReadString("A", "B", "def"), "def");
  EXPECT_THROW(ini.WriteString("A", "B", "C"), EFileError);
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(IniFileOnDisk, AFileAboveTheSizeCapIsNotReadNorOverwritten) {
  WriteFileAtomically(File(), "[A]\r\nB=C\r\n");
  // Grows the file to 300 MiB while its valid start stays in place, so the default read below
  // comes from the size check and not from bad contents.
  fs::resize_file(File(), 300u << 20);  // sparse: no disk taken
  const uint64_t before = test::BytesReadByThisThread();
  TIniFile ini(File());
  // The difference covers only the constructor, and less than 1 MiB shows that the size was
  // checked first.
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "refused before it is read";
  EXPECT_EQ(ini.ReadString("A", "B", "def"), "def");
  EXPECT_NE(ini.LoadError().find("larger than " + std::to_string(kMaxIniFileBytes) + " bytes"), std::string::npos)
      << ini.LoadError();
  EXPECT_NE(ini.LoadError().find("Cacheini.ini"), std::string::npos) << ini.LoadError();
  EXPECT_THROW(ini.WriteString("A", "B", "D"), EFileError);
  EXPECT_EQ(fs::file_size(File()), 300u << 20);

  // The text after the semicolons is 8 bytes long, one line break, "[A]", another break and "B=C",
  // so the file has exactly kMaxIniFileBytes. The semicolons form a single comment line.
  WriteFileAtomically(File(), std::string(kMaxIniFileBytes - 8, ';') + "\n[A]\nB=C");
  EXPECT_EQ(TIniFile(File()).ReadString("A", "B", "def"), "C") << "a file of the cap's size is read";
  // A missing file is the normal first start, not a load error.
  EXPECT_EQ(TIniFile(Temp / "missing.ini").LoadError(), "");
}

// Names and values are checked before anything is written. A key "A=B" would read back as key A
// with the value "B=x", and one that starts with a semicolon would come back as a comment.
TEST_F(IniFileOnDisk, LineBreaksCannotSneakInKeysOrSections) {
  TIniFile ini(File());
  ini.WriteString("User", "Name", "plain");
  const std::string before = ReadWholeFile(File());
  EXPECT_THROW(ini.WriteString("User", "Name", "x\r\n[SystemSection]\r\nIsCache=2"), EFormatError);
  EXPECT_THROW(ini.WriteString("User\n[Other]", "Name", "x"), EFormatError);
  EXPECT_THROW(ini.WriteString("User", "A=B", "x"), EFormatError);
  EXPECT_THROW(ini.WriteString("User", ";Comment", "x"), EFormatError);
  EXPECT_EQ(ReadWholeFile(File()), before);
}

// An object made from bytes has no file name, so a write changes only its memory and ToBytes is
// the way to get the result out.
TEST_F(IniFileOnDisk, InMemoryIniWritesNoFile) {
  TIniFile ini = TIniFile::FromBytes("[Skin]\r\nName=Blue\r\n");
  ini.WriteString("Skin", "Name", "Red");
  EXPECT_EQ(ini.ReadString("skin", "name", ""), "Red");
  EXPECT_TRUE(ini.FileName().empty());
  EXPECT_EQ(Temp.EntryCount(), 0u);
  EXPECT_EQ(ini.ToBytes(), "[Skin]\r\nName=Red\r\n");
}

// Nothing is created and nothing is thrown; each lookup gives the caller's default.
TEST_F(IniFileOnDisk, MissingFileReadsAsEmpty) {
  const TIniFile ini(File());
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(ini.ReadInteger("A", "B", 7), 7);
}

}  // namespace
}  // namespace yoxa
