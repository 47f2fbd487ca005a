// The file-backed registry shared by YoXaLive and Updrift, and start at logon.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempFolder;

class RegistryTest : public testing::Test {
 protected:
  // Gives the path without creating the file, so a test starts with no store until it writes one.
  fs::path File() const { return Temp / "registry.ini"; }
  TTempFolder Temp;
};

// Name ends up in the test's name, where GoogleTest accepts only letters, digits and underscores;
// the odd characters belong in the other two fields.
struct TValueCase {
  const char* Name;
  std::string ValueName;
  std::string Value;
};

class RegistryStringValue : public testing::TestWithParam<TValueCase> {
 protected:
  TTempFolder Temp;
};

// Writing and reading use two separate objects, so the value has to pass through the file and
// cannot come from memory.
TEST_P(RegistryStringValue, ReadsBackByteForByte) {
  const fs::path file = Temp / "registry.ini";
  TRegistry(file).WriteString(THive::LocalMachine, kYoxaLiveKey, GetParam().ValueName, GetParam().Value);
  EXPECT_EQ(TRegistry(file).ReadString(THive::LocalMachine, kYoxaLiveKey, GetParam().ValueName), GetParam().Value);
}

// The names use characters that mean something in an ini file ('=', ';', '['), and the values
// contain line breaks, blanks at the ends and a NUL, which needs the explicit length 3. The Gbk
// case ends in 0x5C, the second byte of a double-byte character that looks like a backslash to
// code working byte by byte.
INSTANTIATE_TEST_SUITE_P(
    Values, RegistryStringValue,
    testing::Values(TValueCase{"Plain", "Path", "/opt/yoxa/"}, TValueCase{"Empty", "CurSongServer", ""},
                    TValueCase{"Gbk", "Name", "\xD6\xD0\xCE\xC4\x81\x5C"},
                    TValueCase{"LineBreaksAndControlBytes", "SongServerList", "a|b\r\n[x]\ny=1\t\x01"},
                    TValueCase{"Backslashes", "Path", "C:\\Program Files\\\\"},
                    TValueCase{"BlanksAtTheEnds", "Path", "  both ends  "}, TValueCase{"Quotes", "Path", "\"quoted\""},
                    TValueCase{"NulByte", "Path", std::string("a\0b", 3)}, TValueCase{"NameWithEquals", "a=b", "1"},
                    TValueCase{"NameLikeAComment", ";name", "2"}, TValueCase{"NameLikeASection", "[name]", "3"},
                    TValueCase{"DefaultValue", "", "default"}, TValueCase{"NamedAt", "@", "at"}),
    [](const testing::TestParamInfo<TValueCase>& info) { return info.param.Name; });

TEST_F(RegistryTest, TypedValuesAndCaseInsensitiveNames) {
  TRegistry registry(File());
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "ApKind", "YoXa");
  registry.WriteInteger(THive::LocalMachine, kYoxaLiveKey, "Count", -42);
  registry.WriteBinary(THive::CurrentUser, "Software\\W6Tech\\Internet Explorer", "Blob", std::string("\x00\xFF", 2));
  const char* upperKey = "software\\YOXAMUSICNETWORK\\yoxalive";
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, upperKey, "APKIND"), "YoXa");
  EXPECT_EQ(registry.ReadInteger(THive::LocalMachine, upperKey, "count"), -42);
  // Besides the case of the letters, a backslash before or after the key path makes no difference.
  EXPECT_EQ(registry.ReadBinary(THive::CurrentUser, "\\SOFTWARE\\w6tech\\internet explorer\\", "blob"),
            std::string("\x00\xFF", 2));
  // Another type, another hive, or nothing at all reads as missing.
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Count"), std::nullopt);
  // The type is part of the match: asking for "YoXa" as a number gives nullopt, not 0 and not an
  // exception.
  EXPECT_EQ(registry.ReadInteger(THive::LocalMachine, kYoxaLiveKey, "ApKind"), std::nullopt);
  EXPECT_EQ(registry.ReadString(THive::CurrentUser, kYoxaLiveKey, "ApKind"), std::nullopt);
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Missing"), std::nullopt);
  EXPECT_TRUE(registry.ValueExists(THive::LocalMachine, kYoxaLiveKey, "apkind"));
}

TEST_F(RegistryTest, MissingStoreReadsAsEmpty) {
  // Not even the folder "none" exists. Reading takes that as a store without keys, and a const
  // object is enough for it.
  const TRegistry registry(Temp / "none" / "registry.ini");
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), std::nullopt);
  EXPECT_FALSE(registry.KeyExists(THive::LocalMachine, kYoxaLiveKey));
  EXPECT_TRUE(registry.ValueNames(THive::LocalMachine, kYoxaLiveKey).empty());
}

TEST_F(RegistryTest, WriteCreatesTheFolderAndTheKeyWithItsParents) {
  TRegistry registry(Temp / "YoxaMusicNetwork" / "registry.ini");
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "/opt/yoxa/");
  EXPECT_TRUE(registry.KeyExists(THive::LocalMachine, kYoxaLiveKey));
  EXPECT_TRUE(registry.KeyExists(THive::LocalMachine, "SOFTWARE\\YoxaMusicNetwork"));
  // Parents are found by whole path parts: "YoxaMusic" is the beginning of "YoxaMusicNetwork" as
  // text but was not created as a key.
  EXPECT_FALSE(registry.KeyExists(THive::LocalMachine, "SOFTWARE\\YoxaMusic"));
  EXPECT_FALSE(registry.KeyExists(THive::CurrentUser, kYoxaLiveKey));
}

// The two objects take turns writing to one file. A write based on what an object had read earlier
// would drop the other's value, so it must start from the file's present content.
TEST_F(RegistryTest, TwoObjectsOnOneFileSeeEachOthersValues) {
  TRegistry client(File());
  TRegistry updater(File());
  client.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "/opt/yoxa/");
  EXPECT_EQ(updater.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), "/opt/yoxa/");
  updater.WriteString(THive::LocalMachine, kRunKey, "YoxaTideWell", "/opt/yoxa/bin/Updrift");
  client.WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "http://127.0.0.1/");
  EXPECT_EQ(client.ReadString(THive::LocalMachine, kRunKey, "YoxaTideWell"), "/opt/yoxa/bin/Updrift");
  // Names come back in the order they were written, not sorted: "Path" was first and
  // "CurSongServer" came later.
  EXPECT_EQ(updater.ValueNames(THive::LocalMachine, kYoxaLiveKey), (std::vector<std::string>{"Path", "CurSongServer"}));
  EXPECT_TRUE(updater.DeleteValue(THive::LocalMachine, kYoxaLiveKey, "path"));
  // The updater has already deleted the value, under the name "path", so this second attempt finds
  // nothing and returns false.
  EXPECT_FALSE(client.DeleteValue(THive::LocalMachine, kYoxaLiveKey, "Path"));
  EXPECT_EQ(client.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), std::nullopt);
}

// A write that reads the store, adds its value and puts the store back would lose values if two
// writers overlapped, so the writers have to exclude one another across objects.
TEST_F(RegistryTest, WritersAtTheSameTimeLoseNoValue) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 15;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The number w is captured by value because the loop changes it while the threads already run.
    writers.emplace_back([this, w] {
      TRegistry registry(File());  // each its own object, as two programs would be
      for (int i = 0; i < kValuesEach; ++i) {
        // Steps of 100 keep the names apart: writer 0 makes V0 to V14 and writer 3 makes V300 to
        // V314. With 4 writers and 15 values, 60 names must be left, so any lost write shows in
        // the count.
        registry.WriteInteger(THive::LocalMachine, kYoxaLiveKey, "V" + std::to_string(w * 100 + i), i);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  EXPECT_EQ(TRegistry(File()).ValueNames(THive::LocalMachine, kYoxaLiveKey).size(),
            static_cast<size_t>(kWriters * kValuesEach));
}

TEST_F(RegistryTest, HandEditedLinesSurviveAWrite) {
  // The lines follow the form name=type:value. "z" is no known type and "\q" no known escape, so
  // these two lines stand for content that cannot be interpreted.
  WriteFileAtomically(File(),
                      "; edited by hand\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\YoxaMusicNetwork\\YoxaLive]\n"
                      "Path=s:/opt/yoxa/\n"
                      "Strange=z:unknown type\n"
                      "BadEscape=s:a\\q\n");
  TRegistry registry(File());
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), "/opt/yoxa/");
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "BadEscape"), std::nullopt);
  // Adding one value must carry over the comment and the lines that could not be interpreted just
  // as they stood, instead of writing out only what was understood.
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "ApKind", "YoXa");
  const std::string bytes = ReadWholeFile(File());
  EXPECT_NE(bytes.find("; edited by hand"), std::string::npos);
  EXPECT_NE(bytes.find("Strange=z:unknown type"), std::string::npos);
  EXPECT_NE(bytes.find("BadEscape=s:a\\q"), std::string::npos);
  EXPECT_NE(bytes.find("ApKind=s:YoXa"), std::string::npos);
}

TEST_F(RegistryTest, UnreadableStoreIsNotOverwritten) {
  // A folder in the file's place cannot be read as a store. Unlike a missing file, it must not
  // count as empty, or the write would replace what is there.
  fs::create_directory(File());
  TRegistry registry(File());
  EXPECT_THROW(registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "x"), EFileError);
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(RegistryTest, OversizedStoreIsRefusedUnreadAndKeptWhole) {
  TRegistry registry(File());
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "/opt/yoxa/");
  // 300u << 20 is 300 MiB, or 314572800 bytes. The store itself is still the small one from above
  // with a long run of zeros behind it.
  fs::resize_file(File(), 300u << 20);  // sparse: no disk taken
  const uint64_t before = test::BytesReadByThisThread();
  // Reading treats the oversized store as having no value, while writing throws, because a write
  // that took it for empty would destroy its content.
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), std::nullopt);
  EXPECT_THROW(registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "x"), EFormatError);
  // The limit of 1 MiB covers the read and the write attempt together, so neither can have loaded
  // the file before refusing it.
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "refused before it is read";
  EXPECT_EQ(fs::file_size(File()), 300u << 20);
}

TEST_F(RegistryTest, AWriteRemovesWhatKilledWritersLeft) {
  TRegistry registry(File());
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", "/opt/yoxa/");
  // The leftover is recognised by the store's own file name inside it. The second file differs in
  // that part alone and must survive, since it may belong to another program's write.
  const fs::path stale = Temp / ".registry.ini.tmp-abcd1234";
  const fs::path other = Temp / ".other.ini.tmp-abcd1234";
  WriteFileAtomically(stale, "half a store");
  WriteFileAtomically(other, "another file's");
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "ApKind", "YoXa");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path"), "/opt/yoxa/");
}

TEST_F(RegistryTest, KeyWithALineBreakIsRefused) {
  TRegistry registry(File());
  // A key stands on one line in brackets, so a line break in it would split the header and damage
  // the store. Writing throws, while reading just finds nothing.
  EXPECT_THROW(registry.WriteString(THive::LocalMachine, "SOFTWARE\\A\nB", "x", "y"), EFormatError);
  EXPECT_EQ(registry.ReadString(THive::LocalMachine, "SOFTWARE\\A\nB", "x"), std::nullopt);
}

TEST_F(RegistryTest, DefaultFileFollowsTheEnvironment) {
  {
    // The inner block ends the override before the second half begins; its destructor puts the
    // variable back as it was.
    TScopedEnv file("YOXA_REGISTRY_FILE", File().string());
    EXPECT_EQ(TRegistry::Default().File(), File());
  }
  // Without the variable, the path is built from XDG_CONFIG_HOME, which points into the test's
  // folder.
  TScopedEnv file("YOXA_REGISTRY_FILE", std::nullopt);
  TScopedEnv config("XDG_CONFIG_HOME", Temp.Path().string());
  EXPECT_EQ(TRegistry::DefaultFile(), Temp / "YoxaMusicNetwork" / "registry.ini");
}

class RunAtLogonTest : public testing::Test {
 protected:
  TTempFolder Temp;
  // Must stay below Temp: members are initialised in order, so the folder exists when its path is
  // used here, and the variable is restored before the folder is removed.
  TScopedEnv Config{"XDG_CONFIG_HOME", Temp.Path().string()};
};

TEST_F(RunAtLogonTest, WritesAnAutostartEntryWithAQuotedExecLine) {
  const fs::path program = "/opt/Yoxa Music/bin/YoXaLive";
  // Each argument needs another treatment. For example, a\b becomes "a\\b" by the quoting rule and
  // then "a\\\\b" by the string escape, while the empty argument is written as "" so that it is
  // not lost.
  SetRunAtLogon("YoXaLive", program, {"autorun", "say \"hi\"", "$HOME", "a\\b", "100%", ""});
  const fs::path entry = Temp / "autostart" / "YoXaLive.desktop";
  const std::string bytes = ReadWholeFile(entry);
  EXPECT_NE(bytes.find("[Desktop Entry]\nType=Application\nName=YoXaLive\n"), std::string::npos) << bytes;
  // Quoting rule first ("\"", "\$", "\\" inside quotes), then the string escape
  // doubles every backslash; '%' is doubled so it is no field code.
  EXPECT_NE(bytes.find("Exec=\"/opt/Yoxa Music/bin/YoXaLive\" autorun \"say \\\\\"hi\\\\\"\" "
                       "\"\\\\$HOME\" \"a\\\\\\\\b\" 100%% \"\"\n"),
            std::string::npos)
      << bytes;
  // Reading the entry back must undo both layers and stop at the closing quote, not at the blank
  // inside "Yoxa Music".
  EXPECT_EQ(RunAtLogonProgram("YoXaLive"), program);
  EXPECT_TRUE(RemoveRunAtLogon("YoXaLive"));
  EXPECT_FALSE(RemoveRunAtLogon("YoXaLive"));
  EXPECT_EQ(RunAtLogonProgram("YoXaLive"), std::nullopt);
}

TEST_F(RunAtLogonTest, ProgramWithoutSpecialCharactersStaysUnquoted) {
  SetRunAtLogon("YoxaTideWell", "/opt/yoxa/bin/Updrift", {});
  EXPECT_NE(ReadWholeFile(AutostartFolder() / "YoxaTideWell.desktop").find("Exec=/opt/yoxa/bin/Updrift\n"),
            std::string::npos);
  EXPECT_EQ(RunAtLogonProgram("YoxaTideWell"), fs::path("/opt/yoxa/bin/Updrift"));
}

TEST_F(RunAtLogonTest, EntryNameIsABareFileName) {
  // Of "../../evil" just the last part is kept, so the entry cannot land outside the autostart
  // folder. ".." leaves no usable file name and is refused.
  SetRunAtLogon("../../evil", "/bin/true", {});
  EXPECT_TRUE(fs::exists(Temp / "autostart" / "evil.desktop"));
  EXPECT_THROW(SetRunAtLogon("..", "/bin/true", {}), EFileError);
}

}  // namespace
}  // namespace yoxa
