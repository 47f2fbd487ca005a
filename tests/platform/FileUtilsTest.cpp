// Whole-file reads, atomic writes, safe bare names and the client's folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TFileSizeLimit;
using test::TScopedEnv;
using test::TTempFolder;

// Gives each test a folder of its own. EntriesInFolder is how the write tests notice a leftover
// temporary: after writes to one file the count must be exactly 1.
class FileUtilsTest : public testing::Test {
 protected:
  size_t EntriesInFolder() const { return Temp.EntryCount(); }
  TTempFolder Temp;
  // Initialised from Temp, and members are built in declaration order, so Temp has to stay
  // declared above it.
  const fs::path& Folder = Temp.Path();
};

// Outside is the name as it comes in, Bare the name expected back. Both are std::string rather
// than const char* so that a case can carry a NUL byte. Name becomes the test's suffix, so it must
// be unique and made of letters and digits.
struct TNameCase {
  const char* Name;
  std::string Outside;
  std::string Bare;
};

class SafeBareFileNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(SafeBareFileNameTest, ReducesToABareName) { EXPECT_EQ(SafeBareFileName(GetParam().Outside), GetParam().Bare); }

// An empty result means that no usable name is left. "a/b\c" is cut at both kinds of separator and
// leaves "c". "..\x01" shows that dropping control bytes must not bring "..", the parent folder,
// back as a result. The control byte literal is split because "\x01b" would read as one hex
// escape, and the NUL case passes its length of 3 because the literal alone would end at "x".
INSTANTIATE_TEST_SUITE_P(Names, SafeBareFileNameTest,
                         testing::Values(TNameCase{"ParentThenName", "../x", "x"},
                                         TNameCase{"SlashAndBackslashFolders", "a/b\\c", "c"},
                                         TNameCase{"ParentOnly", "..", ""}, TNameCase{"Empty", "", ""},
                                         TNameCase{"BareNameStays", "ok.mp3", "ok.mp3"}, TNameCase{"Dot", ".", ""},
                                         TNameCase{"Slash", "/", ""}, TNameCase{"FolderThenParent", "music/..", ""},
                                         TNameCase{"BackslashParents", "..\\..\\evil.exe", "evil.exe"},
                                         TNameCase{"AbsolutePath", "/etc/passwd", "passwd"},
                                         TNameCase{"ControlBytesGo",
                                                   "a\x01"
                                                   "b\x7F"
                                                   ".mp3",
                                                   "ab.mp3"},
                                         TNameCase{"NulByteGoes", std::string("x\0y", 3), "xy"},
                                         TNameCase{"ParentWithControlByte", "..\x01", ""},
                                         // GBK: 0x81 0x5C is one character whose second byte is a backslash
                                         TNameCase{"GbkTrailBackslashIsNoSeparator", "C:\\Music\\\xD6\xD0\x81\x5C.mp3",
                                                   "\xD6\xD0\x81\x5C.mp3"},
                                         TNameCase{"GbkCharacterAfterAFolder", "dir/\x81\x5C", "\x81\x5C"}),
                         [](const testing::TestParamInfo<TNameCase>& info) { return std::string(info.param.Name); });

// The outside name is reduced first and joined afterwards, so "../../etc/passwd" lands on "passwd"
// inside the folder. ".." and "a/" reduce to nothing; that throws, since joining an empty name
// would yield the folder itself.
TEST_F(FileUtilsTest, SafeJoinStaysInsideTheFolderOrThrows) {
  EXPECT_EQ(SafeJoin(Folder, "../../etc/passwd"), Folder / "passwd");
  EXPECT_THROW(SafeJoin(Folder, ".."), EFileError);
  EXPECT_THROW(SafeJoin(Folder, "a/"), EFileError);
}

// The second content is shorter than the first and has a NUL in the middle (6 + 1 + 5 = 12 bytes).
// A tail left from the first write, or a stop at the NUL, would both show in the comparison.
TEST_F(FileUtilsTest, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  const fs::path file = Folder / "settings.ini";
  WriteFileAtomically(file, "first version, rather long");
  WriteFileAtomically(file, std::string("second\0bytes", 12));
  EXPECT_EQ(ReadWholeFile(file), std::string("second\0bytes", 12));
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(FileUtilsTest, ReplacedFileKeepsItsPermissions) {
  const fs::path file = Folder / "kept.ini";
  WriteFileAtomically(file, "a");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  // No mode is passed here, so the replacement takes over the 0640 of the file it replaces.
  WriteFileAtomically(file, "b");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  // A mode that is passed wins over the one the existing file has.
  WriteFileAtomically(file, "c", 0600);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

// The failure strikes while the new content is being written, so the old file may only be replaced
// after the new one is complete. The count of 1 shows that the failed write also took its
// temporary away.
TEST_F(FileUtilsTest, FailedWriteLeavesTheOldFileWhole) {
  const fs::path file = Folder / "Cacheini.ini";
  WriteFileAtomically(file, "old content");
  try {
    // 4096 bytes cannot fit under a limit of 64. The limit lives inside the try block, so it has
    // ended before the checks below run.
    TFileSizeLimit limit(64);
    WriteFileAtomically(file, std::string(4096, 'x'));
    // FAIL records the failure and returns from the test. It does not throw, so the catch below
    // cannot mistake it for the expected error.
    FAIL() << "the write should have failed";
  } catch (const EFileError& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadWholeFile(file), "old content");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

// "plain" is a regular file, so nothing can be created beneath it. The message has to name the
// file the caller asked for, so that a user can tell which write failed.
TEST_F(FileUtilsTest, WriteUnderARegularFileThrowsNamingTheFile) {
  WriteFileAtomically(Folder / "plain", "x");
  const fs::path file = Folder / "plain" / "x.ini";
  try {
    WriteFileAtomically(file, "y");
    FAIL() << "the write should have failed";
  } catch (const EFileError& error) {
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
}

TEST_F(FileUtilsTest, WriterDestroyedWithoutCommitChangesNothing) {
  const fs::path file = Folder / "song.mp3";
  WriteFileAtomically(file, "complete old song");
  {
    // The inner block ends the writer before the checks. Without a Commit its destructor must drop
    // the temporary and leave the old song in place.
    TAtomicFileWriter writer(file);
    writer.Write("half of a new");
  }
  EXPECT_EQ(ReadWholeFile(file), "complete old song");
  EXPECT_EQ(EntriesInFolder(), 1u);
}

TEST_F(FileUtilsTest, CreateExclusivelyKeepsTheFirstFile) {
  const fs::path file = Folder / "key";
  EXPECT_TRUE(CreateFileExclusively(file, "first", 0600));
  // A file that already exists is an ordinary answer, false, and no exception. The loser's content
  // must not reach the file, and no temporary may stay behind.
  EXPECT_FALSE(CreateFileExclusively(file, "second", 0600));
  EXPECT_EQ(ReadWholeFile(file), "first");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_EQ(EntriesInFolder(), 1u);
}

// The two readers differ only in how they report a missing file: one throws, the other returns
// nullopt.
TEST_F(FileUtilsTest, ReadingAMissingFile) {
  EXPECT_THROW(ReadWholeFile(Folder / "missing"), EFileError);
  EXPECT_EQ(TryReadWholeFile(Folder / "missing"), std::nullopt);
}

// The cap is inclusive: 10 bytes pass a cap of 10 and fail a cap of 9. Too large is an
// EFormatError, whereas a missing file is an EFileError, so callers can tell the two apart.
TEST_F(FileUtilsTest, CappedReadTakesAFileUpToTheCapAndRefusesALargerOneUnread) {
  const fs::path file = Folder / "list.slist";
  WriteFileAtomically(file, "0123456789");
  EXPECT_EQ(ReadWholeFileCapped(file, 10), "0123456789");
  try {
    ReadWholeFileCapped(file, 9);
    ADD_FAILURE() << "a file above the cap was read";
  } catch (const EFormatError& error) {
    EXPECT_NE(std::string(error.what()).find("list.slist: larger than 9 bytes"), std::string::npos) << error.what();
  }
  fs::resize_file(file, 300u << 20);  // sparse: no disk taken
  const uint64_t before = test::BytesReadByThisThread();
  EXPECT_THROW(ReadWholeFileCapped(file, 16u << 20), EFormatError);
  // The cap is 16 MiB but less than 1 MiB may be read, so the refusal has to come from the file's
  // size and not from reading until the cap is reached.
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "refused before it is read";
  EXPECT_THROW(ReadWholeFileCapped(Folder / "missing", 10), EFileError);
}

TEST_F(FileUtilsTest, PrefixAndFirstLineReadOnlyTheStartOfAHugeFile) {
  const fs::path file = Folder / "huge";
  WriteFileAtomically(file, "first|line\r\nsecond line");
  fs::resize_file(file, 300u << 20);  // sparse: no disk taken
  const uint64_t before = test::BytesReadByThisThread();
  EXPECT_EQ(ReadFilePrefix(file, 5), "first");
  // The line ends before "\r\n", so neither the carriage return nor the line feed is part of the
  // result.
  EXPECT_EQ(ReadFirstLine(file, 1000), "first|line");
  EXPECT_LT(test::BytesReadByThisThread() - before, 1u << 20) << "the rest of the file is not read";

  WriteFileAtomically(file, "no line break");
  // With no line break the whole file counts as the first line, and a prefix longer than the file
  // is simply the file.
  EXPECT_EQ(ReadFirstLine(file, 1000), "no line break");
  EXPECT_EQ(ReadFilePrefix(file, 1000), "no line break");
  WriteFileAtomically(file, "\nafter an empty line");
  EXPECT_EQ(ReadFirstLine(file, 1000), "");
  EXPECT_THROW(ReadFirstLine(Folder / "missing", 1000), EFileError);
  // A huge file with no line break is refused after its limit, not read whole.
  WriteFileAtomically(file, "no break at all");
  // The added part reads as zero bytes, which hold no line break, so the search runs on until the
  // limit stops it.
  fs::resize_file(file, 300u << 20);
  const uint64_t beforeLong = test::BytesReadByThisThread();
  try {
    ReadFirstLine(file, 1u << 20);
    ADD_FAILURE() << "a first line past the limit is refused";
  } catch (const EFormatError& error) {
    EXPECT_NE(std::string(error.what()).find("huge: first line longer than 1048576 bytes"), std::string::npos)
        << error.what();
  }
  // The limit is 1 MiB and the bound 2 MiB, which leaves room for reading in blocks a little past
  // the limit.
  EXPECT_LT(test::BytesReadByThisThread() - beforeLong, 2u << 20) << "refused after its limit";
  WriteFileAtomically(file, std::string(1000, 'x'));
  // This limit is inclusive too: a line of 1000 bytes passes at 1000 and is refused at 999.
  EXPECT_EQ(ReadFirstLine(file, 1000).size(), 1000u);
  EXPECT_THROW(ReadFirstLine(file, 999), EFormatError);
  EXPECT_THROW(ReadFilePrefix(Folder / "missing", 1), EFileError);
}

// Carries the path of the file to write into the second copy. In a normal run it is unset, and the
// child test skips itself.
constexpr const char* kKilledWriterEnv = "YOXA_TEST_KILLED_WRITER";

// Runs only as the second copy started by the test below: a write killed half-way.
TEST(FileUtilsChild, WriterKilledHalfWay) {
  const char* file = std::getenv(kKilledWriterEnv);
  if (file == nullptr) GTEST_SKIP() << "only as the second copy";
  TAtomicFileWriter writer(file);
  // SIGKILL cannot be caught, so the writer's destructor never runs and its temporary stays on the
  // disk.
  writer.Write("half a copy");
  ::raise(SIGKILL);
}

// Matches by prefix only, which is looser than what RemoveStaleTempFiles goes by. For
// "Cacheini.ini" it also lists ".Cacheini.ini.tmp-ABCD1234", links and folders.
std::vector<std::string> TemporariesOf(const fs::path& file) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("." + file.filename().string() + ".tmp-")) names.push_back(name);
  }
  return names;
}

TEST_F(FileUtilsTest, StaleTemporariesOfTheFileGoAndNothingElse) {
  const fs::path file = Folder / "Cacheini.ini";
  WriteFileAtomically(file, "live");
  ASSERT_TRUE(test::RunAsSecondCopy("FileUtilsChild.WriterKilledHalfWay", {{kKilledWriterEnv, file.string()}}));
  // Listed before the decoys are made, so the one name found is certainly the killed writer's.
  const std::vector<std::string> killed = TemporariesOf(file);
  ASSERT_EQ(killed.size(), 1u) << "the killed write left its temporary";

  TTempFolder outside;
  WriteFileAtomically(outside / "victim", "keep");
  // Both links carry a fitting name, eight lower-case letters or digits after "tmp-", but point
  // out of the folder. The links must go and their targets must stay.
  fs::create_symlink(outside / "victim", Folder / ".Cacheini.ini.tmp-l1nk0000");
  fs::create_directory_symlink(outside.Path(), Folder / ".Cacheini.ini.tmp-l1nk0001");
  // Each name misses the pattern in one way: capitals, seven characters, nine, a dash, another
  // file's name, no leading dot, another ending, a longer file name. Each file holds its own name,
  // so the check below also notices changed content.
  const std::vector<std::string> others{".Cacheini.ini.tmp-ABCD1234",  ".Cacheini.ini.tmp-abc1234",
                                        ".Cacheini.ini.tmp-abcd12345", ".Cacheini.ini.tmp-abcd-234",
                                        ".Other.ini.tmp-abcd1234",     "Cacheini.ini.tmp-abcd1234",
                                        ".Cacheini.ini.bak",           ".Cacheini.inix.tmp-abcd1234"};
  for (const std::string& name : others) WriteFileAtomically(Folder / name, name);
  fs::create_directory(Folder / ".Cacheini.ini.tmp-f0lder00");
  WriteFileAtomically(Folder / ".Cacheini.ini.tmp-f0lder00" / "inside", "inside");
  // The live writer's suffix is not known beforehand, so its temporary is found as the one name
  // that was not in this list.
  const std::vector<std::string> before = TemporariesOf(file);
  TAtomicFileWriter live(file);
  live.Write("new");
  std::vector<std::string> liveTemporary;
  for (const std::string& name : TemporariesOf(file)) {
    if (std::find(before.begin(), before.end(), name) == before.end()) liveTemporary.push_back(name);
  }
  ASSERT_EQ(liveTemporary.size(), 1u);

  RemoveStaleTempFiles(file);

  EXPECT_FALSE(fs::exists(Folder / killed[0]));
  // exists alone would follow the link and report on its target; symlink_status looks at the link
  // itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder / ".Cacheini.ini.tmp-l1nk0000"))) << "removed as a link";
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder / ".Cacheini.ini.tmp-l1nk0001")));
  EXPECT_EQ(ReadWholeFile(outside / "victim"), "keep") << "the link's target is not touched";
  for (const std::string& name : others) EXPECT_EQ(TryReadWholeFile(Folder / name), name) << name;
  EXPECT_EQ(ReadWholeFile(Folder / ".Cacheini.ini.tmp-f0lder00" / "inside"), "inside") << "a folder is no temporary";
  EXPECT_TRUE(fs::exists(Folder / liveTemporary[0])) << "a write under way keeps its temporary";
  live.Commit();
  EXPECT_EQ(ReadWholeFile(file), "new") << "a write under way is not disturbed";
  RemoveStaleTempFiles(Folder / "missing-folder" / "x.ini");  // nothing to do, nothing thrown
}

TEST_F(FileUtilsTest, InstallFolderDoesNotDependOnTheWorkingFolder) {
  const fs::path before = InstallFolderOfExecutable();
  const fs::path working = fs::current_path();
  fs::current_path(Folder);
  const fs::path after = InstallFolderOfExecutable();
  // Put back before the checks, because the temporary folder goes at the end of the test and later
  // tests in this process would be left without a working folder.
  fs::current_path(working);
  EXPECT_EQ(before, after);
  // The test program lives in build/tests, a folder not named "bin".
  EXPECT_TRUE(fs::exists(after / "test_platform"));
}

// Several trailing slashes become one. An empty path stays empty, since adding a slash would turn
// it into the root folder.
TEST(FileUtils, WithTrailingSlash) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/opt/yoxa", "/opt/yoxa/"}, {"/opt/yoxa/", "/opt/yoxa/"}, {"/opt/yoxa//", "/opt/yoxa/"}, {"/", "/"}, {"", ""}};
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(WithTrailingSlash(path), expected) << path;
  }
}

TEST_F(FileUtilsTest, PrivateTempFolderIsOnlyOurs) {
  TScopedEnv tmp("TMPDIR", Folder.string());
  // The prefix tries to climb out with "../", yet the new folder must still lie directly under
  // TMPDIR, open to its owner alone.
  const fs::path made = MakePrivateTempFolder("../work-");
  EXPECT_EQ(made.parent_path(), Folder);
  EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
}

TEST_F(FileUtilsTest, ConfigFolderFollowsXdgConfigHome) {
  {
    TScopedEnv config("XDG_CONFIG_HOME", Folder.string());
    EXPECT_EQ(YoxaConfigFolder(), Folder / "YoxaMusicNetwork");
  }
  // The XDG rules let only absolute paths count, so a relative value is ignored and the folder
  // falls back to .config under HOME.
  TScopedEnv relative("XDG_CONFIG_HOME", std::string("relative/path"));
  TScopedEnv home("HOME", Folder.string());
  EXPECT_EQ(UserConfigFolder(), Folder / ".config");
}

TEST_F(FileUtilsTest, ForceDirectoriesMakesParents) {
  EXPECT_TRUE(ForceDirectories(Folder / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(Folder / "a" / "b" / "c"));
  WriteFileAtomically(Folder / "file", "x");
  // A regular file in the way is reported as false and does not throw.
  EXPECT_FALSE(ForceDirectories(Folder / "file" / "sub"));
}

}  // namespace
}  // namespace yoxa
