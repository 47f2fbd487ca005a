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

// Read the expected strings without their C++ escapes: for /opt/$HOME/YoXaLive the line holds
// "/opt/\$HOME/YoXaLive" and then %u. Inside the quotes a dollar, a backslash and a double quote
// each gain one backslash, while a blank and an apostrophe stay as they are. A path with '%' gives
// nullopt instead of a line.
TEST(DesktopEntries, ExecLineQuotesEveryProgramPathAndRefusesPercent) {
  struct TCase {
    const char* Path;
    std::optional<std::string> Exec;
  };
  for (const TCase& c :
       {TCase{"/opt/yoxa/bin/YoXaLive", "\"/opt/yoxa/bin/YoXaLive\" %u"},
        TCase{"/opt/Yo Xa/bin/YoXaLive", "\"/opt/Yo Xa/bin/YoXaLive\" %u"},
        TCase{"/opt/$HOME/YoXaLive", "\"/opt/\\$HOME/YoXaLive\" %u"},
        TCase{"/opt/a\\b/YoXaLive", "\"/opt/a\\\\b/YoXaLive\" %u"},
        TCase{"/opt/a\"b/YoXaLive", "\"/opt/a\\\"b/YoXaLive\" %u"},
        TCase{"/opt/it's/YoXaLive", "\"/opt/it's/YoXaLive\" %u"}, TCase{"/opt/100%/YoXaLive", std::nullopt}}) {
    EXPECT_EQ(DesktopExecLine(c.Path, "%u"), c.Exec) << c.Path;
  }
}

// The programs the entries would start: a script that writes its arguments.
class DesktopEntriesOnDisk : public ::testing::Test {
 protected:
  // What the user's desktop opens "yoxa:" links with (empty: nothing).
  std::string UrlHandlerDefault() const {
    const fs::path answer = Home / "default";
    // The shell gets the answer file as $0 and the MIME type as $1, so neither becomes part of the
    // script's text and a blank in the folder's path cannot split it.
    const pid_t query = StartProcess("/bin/sh", {"-c", "/usr/bin/xdg-mime query default \"$1\" >\"$0\" 2>/dev/null",
                                                 answer.string(), kUrlSchemeMimeType});
    // The result of the wait is not looked at: a query that fails leaves an empty answer file,
    // which reads as "nothing set".
    WaitProcess(query, 30000);
    std::string text = TryReadWholeFile(answer).value_or("");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Stands before the variables because their initialisers use it; members are made in the order
  // of their declaration.
  test::TTempFolder Home;
  test::TScopedEnv Config{"XDG_CONFIG_HOME", (Home / "config").string()};
  test::TScopedEnv Data{"XDG_DATA_HOME", (Home / "data").string()};
  test::TScopedEnv UserHome{"HOME", Home.Path().string()};
  test::TScopedEnv Bus{"DBUS_SESSION_BUS_ADDRESS", std::string("disabled:")};
};

TEST_F(DesktopEntriesOnDisk, EntriesAreValidAndStartTheirOwnProgram) {
  // Every round uses the same home, so from the second folder on the entries of the previous
  // program are replaced, not made anew.
  for (const char* folderName : {"plain", "with space", "dollar$x", "back\\slash", "quote\"d", "apos'trophe"}) {
    const fs::path folder = Home / folderName;
    fs::create_directories(folder);
    const fs::path program = folder / "YoXaLive";
    // The script writes one argument per line into "started" beside itself, so the file tells both
    // which program ran and what it was given.
    WriteFileAtomically(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started\"\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(SetAutostartEntry(program)) << folderName;
    ASSERT_TRUE(RegisterUrlHandler(program)) << folderName;
    const fs::path autostart = AutostartFolder() / "YoXaLive.desktop";
    const fs::path handler = ApplicationsFolder() / kUrlHandlerEntryFile;
    // Reading the path back has to undo the quoting: "quote"d" must come out with its bare quote
    // again.
    EXPECT_EQ(RunAtLogonProgram(kAutostartEntryName), program) << folderName;
    // The outside tools are optional; on a machine without them the round ends with the path read
    // back.
    if (fs::exists("/usr/bin/desktop-file-validate")) {
      for (const fs::path& entry : {autostart, handler}) {
        const pid_t check = StartProcess("/usr/bin/desktop-file-validate", {entry.string()});
        EXPECT_EQ(WaitProcess(check, 30000), 0) << entry;
      }
    }
    if (fs::exists("/usr/bin/gio")) {
      // The desktop's ways in: the link entry itself, a "yoxa:" link opened
      // through the default handler the first registration set, and the
      // autostart entry at logon.
      struct TStart {
        std::vector<std::string> Args;
        std::string Started;
      };
      std::vector<TStart> starts = {{{"launch", handler.string(), "yoxa:3x42"}, "yoxa:3x42\n"},
                                    {{"launch", autostart.string()}, "autorun\n"}};
      if (fs::exists("/usr/bin/xdg-mime")) {
        ASSERT_TRUE(test::WaitUntil([&] { return UrlHandlerDefault() == kUrlHandlerEntryFile; }))
            << UrlHandlerDefault();
        starts.push_back({{"open", "yoxa:2x123,456"}, "yoxa:2x123,456\n"});
      }
      for (const TStart& start : starts) {
        // A file left by the start before would otherwise be read as this one's answer.
        fs::remove(folder / "started");
        const pid_t launch = StartProcess("/usr/bin/gio", start.Args);
        // Exit code 0 speaks for gio alone; whether the right program got the right arguments is
        // seen in the file.
        EXPECT_EQ(WaitProcess(launch, 30000), 0) << folderName << " " << start.Args.front();
        // The script writes its arguments once it runs.
        EXPECT_TRUE(test::WaitUntil([&] { return TryReadWholeFile(folder / "started") == start.Started; }, 10000))
            << folderName << " " << start.Args.front() << ": "
            << TryReadWholeFile(folder / "started").value_or("(nothing)");
      }
    }
  }
}

// In an Exec line '%' begins a field code such as the %u above, so such a path is refused by both
// calls. The program is never created here: the text of its path is enough for the refusal.
TEST_F(DesktopEntriesOnDisk, PercentInThePathWritesNoEntryAndSaysWhy) {
  const fs::path program = Home / "100%" / "YoXaLive";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SetAutostartEntry(program));
  EXPECT_FALSE(RegisterUrlHandler(program));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("desktop entry: the program path " + program.string() + " holds '%'"), std::string::npos) << log;
  // A refused call must leave no half-made entry behind, so both places are checked.
  EXPECT_FALSE(fs::exists(ApplicationsFolder() / kUrlHandlerEntryFile));
  EXPECT_FALSE(fs::exists(AutostartFolder() / "YoXaLive.desktop"));
}

}  // namespace
}  // namespace yoxa
