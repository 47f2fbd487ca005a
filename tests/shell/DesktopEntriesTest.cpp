// The autostart entry and the "yoxa:" link handler quote the program path.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/DesktopEntries.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// Checks the command line written into desktop entries, then the entries themselves in scratch
// folders, by registering a small script and launching it through its link handler. A percent sign
// starts a field code in an Exec line, so such a path gives no line and no entry. Dollar,
// backslash and double quote get a backslash inside the quotes; space and apostrophe need only the
// quotes.
TEST(DesktopEntries, ExecLineQuotesEveryProgramPathAndRefusesPercent) {
  struct TCase {
    const char* Path;
    std::optional<std::string> Exec;
  };
  for (const TCase& c : {TCase{"/opt/yoxa/bin/YoXaLive", "\"/opt/yoxa/bin/YoXaLive\" %u"},
                         TCase{"/opt/Yo Xa/bin/YoXaLive", "\"/opt/Yo Xa/bin/YoXaLive\" %u"},
                         TCase{"/opt/$HOME/YoXaLive", "\"/opt/\\$HOME/YoXaLive\" %u"},
                         TCase{"/opt/a\\b/YoXaLive", "\"/opt/a\\\\b/YoXaLive\" %u"},
                         TCase{"/opt/a\"b/YoXaLive", "\"/opt/a\\\"b/YoXaLive\" %u"},
                         TCase{"/opt/it's/YoXaLive", "\"/opt/it's/YoXaLive\" %u"},
                         TCase{"/opt/100%/YoXaLive", std::nullopt}}) {
    EXPECT_EQ(DesktopExecLine(c.Path, "%u"), c.Exec) << c.Path;
  }
}

// The programs the entries would start: a script that writes its arguments.
class DesktopEntriesOnDisk : public ::testing::Test {
 protected:
  // Must stay first: the two variables below take their paths from it, and members are destroyed
  // in reverse order, so the folder outlasts them.
  test::TTempFolder Home;
  test::TScopedEnv Config{"XDG_CONFIG_HOME", (Home / "config").string()};
  test::TScopedEnv Data{"XDG_DATA_HOME", (Home / "data").string()};
};

TEST_F(DesktopEntriesOnDisk, EntriesAreValidAndStartTheirOwnProgram) {
  for (const char* folderName : {"plain", "with space", "dollar$x", "back\\slash", "quote\"d", "apos'trophe"}) {
    const fs::path folder = Home / folderName;
    fs::create_directories(folder);
    const fs::path program = folder / "YoXaLive";
    // Writes its arguments, one to a line, into "started" beside itself; the quotes around $0 keep
    // that working in folders with spaces.
    WriteFileAtomically(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started\"\n");
    // The script must be executable to be launched.
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(SetAutostartEntry(program)) << folderName;
    ASSERT_TRUE(RegisterUrlHandler(program)) << folderName;
    const fs::path autostart = AutostartFolder() / "YoXaLive.desktop";
    const fs::path handler = ApplicationsFolder() / kUrlHandlerEntryFile;
    // Reading the entry back has to undo the quoting and give the original path.
    EXPECT_EQ(RunAtLogonProgram(kAutostartEntryName), program) << folderName;
    // The outside tools are optional: without them these checks are skipped.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
      for (const fs::path& entry : {autostart, handler}) {
        const pid_t check = StartProcess("/usr/bin/desktop-file-validate", {entry.string()});
        EXPECT_EQ(WaitProcess(check, 30000), 0) << entry;
      }
    }
    if (fs::exists("/usr/bin/gio")) {
      const pid_t launch = StartProcess("/usr/bin/gio", {"launch", handler.string(), "yoxa:3x42"});
      EXPECT_EQ(WaitProcess(launch, 30000), 0) << folderName;
      // The script writes its arguments once it runs.
      EXPECT_TRUE(test::WaitUntil([&] { return TryReadWholeFile(folder / "started") == "yoxa:3x42\n"; }, 10000))
          << folderName << ": " << TryReadWholeFile(folder / "started").value_or("(nothing)");
    }
  }
}

TEST_F(DesktopEntriesOnDisk, PercentInThePathWritesNoEntry) {
  const fs::path program = Home / "100%" / "YoXaLive";
  // A refusal must show in the return value and also leave no file behind.
  EXPECT_FALSE(SetAutostartEntry(program));
  EXPECT_FALSE(RegisterUrlHandler(program));
  EXPECT_FALSE(fs::exists(ApplicationsFolder() / kUrlHandlerEntryFile));
  EXPECT_FALSE(fs::exists(AutostartFolder() / "YoXaLive.desktop"));
}

}  // namespace
}  // namespace yoxa
