// The private temporary folders of a program's runs, and the removal of those
// that killed runs left behind.
#include <gtest/gtest.h>

#include "platform/FileUtils.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// The folders and files around the stale one each break one condition for removal, so the count of
// 1 shows that every condition is checked.
TEST(PrivateTempFoldersTest, OnlyFoldersOfThePatternAndOfThisUserGoAndNoLinkIsFollowed) {
  test::TTempFolder base;
  test::TScopedEnv tmp("TMPDIR", base.Path().string());
  const fs::path current = MakePrivateTempFolder("run-");
  const fs::path stale = MakePrivateTempFolder("run-");
  WriteFileAtomically(stale / "left", "by a killed run");
  fs::create_directories(stale / "inner");
  // The link is made before its target exists, which a symlink allows. Emptying the stale folder
  // must drop this link without entering it, or "elsewhere/keep" would vanish.
  fs::create_directory_symlink(base.Path() / "elsewhere", stale / "inner/link");
  fs::create_directories(base.Path() / "elsewhere");
  WriteFileAtomically(base.Path() / "elsewhere/keep", "someone else's");
  // "Link00", like "File00" below, has the six characters that mkdtemp fills in, so the kind of
  // entry alone saves these two. "toolong1" has eight, and "walk-abcdef" has another prefix.
  fs::create_directory_symlink(base.Path() / "elsewhere", base.Path() / "run-Link00");
  fs::create_directories(base.Path() / "run-toolong1");
  fs::create_directories(base.Path() / "walk-abcdef");
  WriteFileAtomically(base.Path() / "run-File00", "a file, not a folder");

  EXPECT_EQ(RemoveStalePrivateTempFolders("run-", current), 1u);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_directory(current));
  EXPECT_EQ(ReadWholeFile(base.Path() / "elsewhere/keep"), "someone else's");
  EXPECT_TRUE(fs::is_symlink(base.Path() / "run-Link00"));
  EXPECT_TRUE(fs::is_directory(base.Path() / "run-toolong1"));
  EXPECT_TRUE(fs::is_directory(base.Path() / "walk-abcdef"));
  EXPECT_TRUE(fs::is_regular_file(base.Path() / "run-File00"));

  EXPECT_EQ(RemoveStalePrivateTempFolders("run-"), 1u) << "without a folder to keep, the current one goes too";
}

}  // namespace
}  // namespace yoxa
