// The real YoXaLive as processes: each test has its own install tree (the
// stage's pictures and skins, its own Data and Config.ini), registry file,
// settings, XDG folders, runtime folder, stand-in and private X server. What
// the windows receive is read from the relay's own log lines, which stay the
// same whichever windows the client has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/DesktopEntries.h"
#include "platform/FileUtils.h"
#include "platform/HandOver.h"
#include "platform/HandOverSocket.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "tests/TestSupport.h"
#include "tools/standin/ChatHub.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// A client's start takes its time: a wait for one of its steps has a longer limit.
constexpr int kClientStepLimitMs = 30000;
// The login dialog's caption, as the private X server lists it.
constexpr const char* kLoginDialogTitle = "用户登录";
// The main window's caption; the popup menus carry it too.
constexpr const char* kMainWindowTitle = "韦墨音乐软件";

fs::path ClientProgram() { return YOXA_CLIENT_PROGRAM; }
fs::path Stage() { return fs::path(YOXA_BINARY_DIR) / "stage"; }

std::string CommandLine(std::uint32_t code, const std::string& text) { return std::to_string(code) + "-" + text; }

class ClientProcessTest : public testing::Test {
 protected:
  ClientProcessTest() {
    for (const char* folder :
         {"install/bin", "install/Data", "install/Down", "config", "data", "cache", "home", "runtime", "logs"}) {
      fs::create_directories(Root / folder);
    }
    fs::permissions(Root / "runtime", fs::perms::owner_all);
    // The edition's pictures and skins are read only; the rest is the test's own.
    fs::create_directory_symlink(Stage() / "Etc", Install() / "Etc");
    // The player loads its two decoder-library copies from the install's bin/.
    for (const char* library : {"libmpegdll.so", "libmpegdll1.so"}) {
      fs::create_symlink(Stage() / "bin" / library, Install() / "bin" / library);
    }
    TRegistry(Root / "registry.ini").WriteString(THive::LocalMachine, kYoxaLiveKey, "Path", Install().string() + "/");
    standin::TStandinOptions options;
    options.StateDir = Root / "standin";
    options.InstallDir = Install();
    Standin = std::make_unique<standin::TStandin>(options);
    Standin->Start();
    standin::WriteTrialConfig(*Standin, Install());
  }

  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb (xvfb, scripts/setup) is the private X server";
    StartXServer();
  }

  ~ClientProcessTest() override {
    EndOurClients();
    EndHelper(TrayHost);
    for (const pid_t pid : Children) WaitProcess(pid, 0);
    if (XServer > 0) {
      ::kill(XServer, SIGTERM);
      if (!WaitProcess(XServer, 10000)) {
        ::kill(XServer, SIGKILL);
        WaitProcess(XServer, 10000);
      }
    }
    Standin->Stop();
  }

  // A program started beside the client (a tray host, a compositor) ends after it.
  static void EndHelper(pid_t helper) {
    if (helper <= 0) return;
    ::kill(helper, SIGTERM);
    WaitProcess(helper, kClientStepLimitMs);
  }

  fs::path Install() const { return Root.Path() / "install"; }
  fs::path Runtime() const { return Root.Path() / "runtime"; }

  // A private X server: what the client shows is looked up there.
  void StartXServer() {
    const fs::path displayFile = Root / "logs/display";
    XServer =
        StartProcess("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 \"$1\" 3>\"$0\" 2>/dev/null",
                                 displayFile.string(), ScreenSize});
    ASSERT_TRUE(WaitUntil(
        [&] {
          const auto text = TryReadWholeFile(displayFile);
          return text && !text->empty() && text->back() == '\n';
        },
        kClientStepLimitMs));
    std::string number = *TryReadWholeFile(displayFile);
    number.pop_back();
    Display.emplace("DISPLAY", ":" + number);
  }

  // An EWMH window manager on the private display, as a desktop has one.
  // Its margin at the bottom keeps a panel's room free, so the work area the
  // windows must keep to is less than the screen.
  void StartWindowManager() {
    std::string config = TryReadWholeFile("/etc/xdg/openbox/rc.xml").value_or("");
    const size_t bottom = config.find("<bottom>0</bottom>", config.find("<margins>"));
    if (bottom != std::string::npos) config.replace(bottom, 18, "<bottom>32</bottom>");
    const fs::path configFile = Root / "logs/openbox-rc.xml";
    WriteFileAtomically(configFile, config);
    StartLogged("openbox", "/usr/bin/openbox", {"--sm-disable", "--config-file", configFile.string()});
    ASSERT_TRUE(
        WaitUntil([&] { return Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; },
                  kClientStepLimitMs))
        << Log("openbox");
  }
  // The window manager's client window with that caption (its task-bar entry).
  std::string ManagedWindowTitled(const std::string& title) {
    std::istringstream lines(Output("wmctrl -l"));
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > title.size() &&
          line.compare(line.size() - title.size() - 1, std::string::npos, " " + title) == 0) {
        return line.substr(0, line.find(' '));
      }
    }
    return {};
  }
  // A window's place and size on the screen, in the screen's pixels.
  QRect WindowGeometry(const std::string& window) {
    std::istringstream lines(Output("xdotool getwindowgeometry --shell " + window));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);) {
      if (const size_t equals = line.find('='); equals != std::string::npos) {
        values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
      }
    }
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
  }
  std::string Property(const std::string& window, const std::string& name) {
    return Output("xprop -id " + window + " " + name);
  }
  bool Viewable(const std::string& window) {
    return Output("xwininfo -id " + window).find("Map State: IsViewable") != std::string::npos;
  }
  // Clicks at a point of a window, as the pointer does.
  void ClickAt(const std::string& window, int x, int y) {
    Output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void DoubleClickAt(const std::string& window, int x, int y) {
    Output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
           " click --repeat 2 --delay 80 1");
  }

  // A tray host on the private display (a notification area as a desktop
  // panel has one); the client looks for it when it starts.
  void StartTrayHost() {
    TrayHost = StartLogged("trayer", "/usr/bin/trayer",
                           {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const std::string& window : ShownWindows()) {
            if (window.size() > 8 && window.compare(window.size() - 8, 8, " \"panel\"") == 0) return true;
          }
          return false;
        },
        kClientStepLimitMs))
        << Log("trayer");
  }
  // The client's icon, a window of the client's inside the tray host's.
  std::string TrayIconWindow() {
    std::string id = Output(
        "for w in $(xdotool search --class trayer); do xwininfo -id $w -tree; done | "
        "sed -n 's/^ *\\(0x[0-9a-f]*\\) .*(\"YoXaLive\" .*/\\1/p' | head -n 1");
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    return id;
  }

  // Starts the client with its output in logs/<name>; returns its process id.
  pid_t StartClient(const std::string& name, const std::vector<std::string>& args) {
    return StartLogged(name, ClientProgram(), args);
  }
  // Starts a program with its output (and that of what it starts) in logs/<name>.
  pid_t StartLogged(const std::string& name, const fs::path& program, const std::vector<std::string>& args) {
    std::vector<std::string> shellArgs{"-c", "log=$1; shift; exec \"$@\" >>\"$log\" 2>&1", "sh",
                                       (Root / "logs" / name).string(), program.string()};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    const pid_t pid = StartProcess("/bin/sh", shellArgs);
    Children.push_back(pid);
    return pid;
  }
  // How a child of the test that is no longer running ended (its last
  // threads may still be ending).
  static std::string Ended(pid_t pid) {
    const std::optional<int> status = WaitProcess(pid, kClientStepLimitMs);
    if (!status) return "still running";
    return *status > 128 ? "signal " + std::to_string(*status - 128) : "exit code " + std::to_string(*status);
  }
  std::string Log(const std::string& name) const { return TryReadWholeFile(Root / "logs" / name).value_or(""); }
  size_t LogLines(const std::string& name, const std::string& line) const {
    const std::string text = Log(name);
    size_t count = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
      if (at == 0 || text[at - 1] == '\n') ++count;
    }
    return count;
  }
  bool WaitForLogLine(const std::string& name, const std::string& line) const {
    return WaitUntil([&] { return Log(name).find(line + "\n") != std::string::npos; }, kClientStepLimitMs);
  }

  // Runs a command line through the shell and returns what it printed.
  std::string Output(const std::string& commandLine) {
    const fs::path out = Root / "logs/output";
    const pid_t pid = StartProcess("/bin/sh", {"-c", "{ " + commandLine + "; } >\"$0\" 2>/dev/null", out.string()});
    EXPECT_EQ(WaitProcess(pid, kClientStepLimitMs), 0) << commandLine;
    return TryReadWholeFile(out).value_or("");
  }
  // Names of the top-level windows on the private display that are shown.
  std::vector<std::string> ShownWindows() {
    std::istringstream lines(Output(
        "for w in $(xwininfo -root -children | sed -n 's/^ *\\(0x[0-9a-f]*\\) .*/\\1/p'); do "
        "xwininfo -id $w | grep -q 'Map State: IsViewable' && xwininfo -id $w | sed -n 's/^xwininfo: Window id: //p'; "
        "done; true"));
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) shown.push_back(line);
    return shown;
  }

  // The id of the shown window with that caption; empty when none is shown.
  std::string ShownWindowTitled(const std::string& title) {
    const std::vector<std::string> shown = ShownWindowsTitled(title);
    return shown.empty() ? std::string() : shown.front();
  }
  std::vector<std::string> ShownWindowsTitled(const std::string& title) {
    std::vector<std::string> ids;
    for (const std::string& window : ShownWindows()) {
      if (window.find(" \"" + title + "\"") != std::string::npos) ids.push_back(window.substr(0, window.find(' ')));
    }
    return ids;
  }
  bool Shown(const std::string& window) {
    const std::vector<std::string> shown = ShownWindows();
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& line) { return line.substr(0, line.find(' ')) == window; });
  }
  std::string WaitForWindowTitled(const std::string& title) {
    std::string id;
    EXPECT_TRUE(WaitUntil([&] { return !(id = ShownWindowTitled(title)).empty(); }, kClientStepLimitMs))
        << title << ": " << Log("first");
    return id;
  }
  // Keys typed into a window through the private X server's keyboard, once
  // the window has the focus (a window just mapped may not take it yet).
  void TypeInto(const std::string& window, const std::vector<std::string>& steps) {
    const std::string id = std::to_string(std::stoul(window, nullptr, 16)) + "\n";
    ASSERT_TRUE(WaitUntil([&] { return Output("xdotool windowfocus " + window + "; xdotool getwindowfocus") == id; },
                          kClientStepLimitMs))
        << window;
    for (const std::string& step : steps) Output("xdotool " + step);
  }

  // Types into the login dialog as its user does: the name over the one the
  // dialog offers, Enter (on to the password), the password, Enter (logs in).
  void LogInThroughTheDialog(const std::string& name, const std::string& password) {
    const std::string dialog = WaitForWindowTitled(kLoginDialogTitle);
    ASSERT_FALSE(dialog.empty());
    TypeInto(dialog,
             {"key --clearmodifiers ctrl+a", "type -- " + name, "key Return", "type -- " + password, "key Return"});
  }
  // The client's message box ("系统提示信息"): Enter answers it. Found by its
  // caption, since a window of the toolkit's own may be mapped beside it.
  void AnswerTheOneBox() {
    const std::string box = WaitForWindowTitled("系统提示信息");
    ASSERT_FALSE(box.empty()) << Log("first");
    TypeInto(box, {"key Return"});
  }

  // Where the main window's nine page buttons sit: found as a user finds
  // them, each caption a run of other pixels on the tool bar's colour.
  std::vector<std::pair<int, int>> PageButtons(const std::string& window) {
    return PageButtonsIn(Picture("main-window", window));
  }
  // A window of the private X server as it shows now.
  QImage Picture(const std::string& name, const std::string& window) {
    const fs::path picture = Root / "logs" / (name + ".png");
    Output("import -window " + window + " png:" + picture.string());
    return QImage(QString::fromStdString(picture.string()));
  }
  static std::vector<std::pair<int, int>> PageButtonsIn(const QImage& image) {
    const QRgb bar = qRgb(0x2f, 0x6f, 0xb0);
    // The bar runs across the window; past its buttons only its colour shows.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
      const bool onBar = (image.pixel(image.width() - 12, y) & 0xffffff) == (bar & 0xffffff);
      if (onBar && top < 0) top = y;
      if (!onBar && top >= 0) {
        bottom = y - 1;
        break;
      }
    }
    std::vector<std::pair<int, int>> buttons;
    if (top < 0 || bottom - top < 8) return buttons;
    // Gaps inside a caption are a few pixels; buttons stand further apart.
    constexpr int kGapBetweenButtons = 8;
    int first = -1, last = -1;
    for (int x = 0; x <= image.width(); ++x) {
      bool marked = false;
      for (int y = top + 2; x < image.width() && y <= bottom - 2 && !marked; ++y) {
        marked = (image.pixel(x, y) & 0xffffff) != (bar & 0xffffff);
      }
      if (marked && first >= 0 && x - last > kGapBetweenButtons) {
        buttons.emplace_back((first + last) / 2, (top + bottom) / 2);
        first = -1;
      }
      if (marked) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first >= 0) buttons.emplace_back((first + last) / 2, (top + bottom) / 2);
    return buttons;
  }
  // On the friends page of a main window's picture: the first buddy of the
  // list who is on line (a man's figure in its colour), none while the list
  // is not shown.
  static std::optional<QPoint> FirstOnlineBuddyIn(const QImage& image) {
    const QRgb figure = qRgb(46, 110, 196) & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width() / 4; ++x) {
        if ((image.pixel(x, y) & 0xffffff) == figure) return QPoint(x, y);
      }
    }
    return std::nullopt;
  }
  // Clicks each page's button in turn; every page shows once. A window just
  // shown may not be painted yet: its bar is looked for until it is.
  void VisitEveryPage(const std::string& window) {
    std::vector<std::pair<int, int>> buttons;
    ASSERT_TRUE(WaitUntil([&] { return (buttons = PageButtons(window)).size() == 9; }, kClientStepLimitMs))
        << "the tool bar's nine page buttons, found " << buttons.size();
    for (const auto& [x, y] : buttons) {
      Output("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
  }
  // A popup menu (the tray icon's, the main window's) once it shows: a shown
  // window with the main window's caption that the main window is not.
  std::string WaitForMenu(const std::string& mainWindow, pid_t client, int limitMs = kClientStepLimitMs) {
    std::string menu;
    WaitUntil(
        [&] {
          for (const std::string& id : ShownWindowsTitled(kMainWindowTitle)) {
            if (id != mainWindow) menu = id;
          }
          return !menu.empty() || !IsProcessRunning(client);
        },
        limitMs);
    return menu;
  }
  // Right clicks on the client's tray icon until its menu shows, as a user
  // clicks again, and returns the menu: now and then the first right click
  // after a popup menu was closed by its keys shows nothing. Two right clicks
  // on one spot in quick succession are a double click, which shows no menu
  // either: the clicks alternate between two spots of the icon further apart
  // than that.
  std::string OpenTrayMenu(const std::string& mainWindow, pid_t client) {
    constexpr int kMenuShowsMs = 5000;
    std::string menu;
    for (int waited = 0; menu.empty() && waited < kClientStepLimitMs && IsProcessRunning(client);
         waited += kMenuShowsMs) {
      std::string icon;
      if (!WaitUntil([&] { return !(icon = TrayIconWindow()).empty() || !IsProcessRunning(client); },
                     kClientStepLimitMs)) {
        break;
      }
      const char* spot = (TrayClicks++ % 2 == 0) ? " 5 5" : " 16 16";
      Output("xdotool mousemove --window " + icon + spot + " click 3");
      menu = WaitForMenu(mainWindow, client, kMenuShowsMs);
    }
    return menu;
  }
  // The tray icon's menu item that is the first enabled one (the menu's keys
  // pick it), as a right click on the icon shows the menu.
  void ChooseFirstTrayMenuItem(const std::string& mainWindow, pid_t client) {
    const std::string menu = OpenTrayMenu(mainWindow, client);
    ASSERT_TRUE(IsProcessRunning(client)) << "the client ended (" << Ended(client) << "): " << Log("first");
    ASSERT_FALSE(menu.empty()) << "the tray icon's menu: " << Log("first");
    Output("xdotool key Down Return");
  }

  // Client processes of this test: the client program with this test's registry file.
  std::vector<pid_t> OurClients() const {
    std::vector<pid_t> pids;
    const std::string marker = "YOXA_REGISTRY_FILE=" + (Root / "registry.ini").string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
      if (error || exe != ClientProgram()) continue;
      const std::string environment = TryReadWholeFile(entry.path() / "environ").value_or("");
      if (environment.find(marker + '\0') != std::string::npos) pids.push_back(std::stoi(name));
    }
    return pids;
  }
  void EndOurClients() {
    for (const pid_t pid : OurClients()) ::kill(pid, SIGTERM);
    if (!WaitUntil(
            [&] {
              for (const pid_t pid : Children) WaitProcess(pid, 0);
              return OurClients().empty();
            },
            kClientStepLimitMs)) {
      for (const pid_t pid : OurClients()) ::kill(pid, SIGKILL);
    }
  }

  // Files in the runtime folder: the lock and the hand-over sockets live
  // there, unless the folder is too deep for a socket's address (a long
  // temporary folder): then the sockets live in a short folder of their own.
  std::set<std::string> RuntimeEntries() const {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(Runtime())) {
      entries.insert(fs::relative(entry.path(), Runtime()).string());
    }
    // Looked up without being made: only a serving copy makes the short folder.
    const fs::path sockets = ServedHandOverSocketPath(kRelayWindowClass).parent_path();
    if (sockets.parent_path() != Runtime() && fs::is_directory(sockets)) {
      for (const auto& entry : fs::directory_iterator(sockets)) entries.insert(entry.path().string());
    }
    return entries;
  }
  // The relay's hand-over socket is there (where the client puts it for this
  // runtime folder) while the client serves other copies.
  bool RelayServed() const {
    struct stat info {};
    const fs::path socket = ServedHandOverSocketPath(kRelayWindowClass);
    return ::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
  }

  // The friend "第二位" writes to the test account, once the client has
  // asked for its messages: what waits for its first asking is a left word.
  void MessageFromTheFriend(const std::string& text) {
    auto& host = Standin->State<standin::TRequestHostState>(standin::kRequestHostModule);
    ASSERT_TRUE(WaitUntil([&] { return !host.RequestsFor("/q7v/202.q").empty(); }, kClientStepLimitMs));
    Standin->State<standin::TChatHubState>(standin::kChatHubModule)
        .Deliver("10001", {"10002", "第二位", standin::ChatTextUtf8(0, text), "1"});
  }
  static constexpr const char* kFriendsChatTitle = "和第二位聊天";

  // The stand-in's login answers "wrong name or password" while refused.
  void RefuseLogins(bool refuse) {
    auto& state = Standin->State<standin::TRequestHostState>(standin::kRequestHostModule);
    std::lock_guard<std::mutex> lock(state.Mutex);
    state.LoginAnswer = refuse ? "002" : "";
  }
  size_t Logins() const { return Standin->Log().ForServer("login").size(); }
  // The test account remembered with its password: the start logs it in.
  void RememberTester() {
    TCacheInifile remembered(Install() / "Data" / kCacheIniFileName);
    remembered.SetUserName("tester@yoxa");
    remembered.SetCacheState(2);
    remembered.WritePassword("test1234");
  }

  // The private X server's screen.
  std::string ScreenSize = "1024x768x24";
  test::TTempFolder Root;
  test::TScopedEnv Registry{"YOXA_REGISTRY_FILE", (Root / "registry.ini").string()};
  test::TScopedEnv Config{"XDG_CONFIG_HOME", (Root / "config").string()};
  test::TScopedEnv Data{"XDG_DATA_HOME", (Root / "data").string()};
  test::TScopedEnv Cache{"XDG_CACHE_HOME", (Root / "cache").string()};
  test::TScopedEnv RuntimeFolder{"XDG_RUNTIME_DIR", (Root / "runtime").string()};
  test::TScopedEnv Home{"HOME", (Root / "home").string()};
  test::TScopedEnv Platform{"QT_QPA_PLATFORM", std::string("xcb")};
  test::TScopedEnv Bus{"DBUS_SESSION_BUS_ADDRESS", std::string("disabled:")};
  std::optional<test::TScopedEnv> Display;
  std::unique_ptr<standin::TStandin> Standin;
  pid_t XServer = -1;
  pid_t TrayHost = -1;
  int TrayClicks = 0;
  std::vector<pid_t> Children;
};

TEST_F(ClientProcessTest, LaterCopiesHandTheirLinksToTheCopyInTheTrayAndLeaveNothing) {
  if (!fs::exists("/usr/bin/xdg-mime")) GTEST_SKIP() << "xdg-mime (xdg-utils, scripts/setup) sets the link handler";
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool (scripts/setup) types into the login dialog";
  // The first copy's quiet login fails: it waits in the tray.
  RefuseLogins(true);
  const pid_t first = StartClient("first", {"autorun"});
  ASSERT_TRUE(WaitUntil([&] { return Logins() == 1 && RelayServed(); }, kClientStepLimitMs)) << Log("first");
  // The desktop hands "yoxa:" links to the entry the first copy writes and
  // makes the default.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const fs::path& list : {Root / "config/mimeapps.list", Root / "data/applications/mimeapps.list"}) {
          if (TryReadWholeFile(list).value_or("").find(kUrlHandlerEntryFile) != std::string::npos) return true;
        }
        return false;
      },
      kClientStepLimitMs))
      << Log("first");
  const std::set<std::string> before = RuntimeEntries();
  RefuseLogins(false);

  // The desktop starts a copy for the link; it hands the link over and ends.
  const pid_t open = StartProcess("/usr/bin/gio", {"open", "yoxa:2x123,456"});
  EXPECT_EQ(WaitProcess(open, kClientStepLimitMs), 0);
  EXPECT_TRUE(
      WaitUntil([&] { return Log("first").find("relay: took command") != std::string::npos; }, kClientStepLimitMs))
      << Log("first");
  EXPECT_TRUE(WaitUntil([&] { return OurClients() == std::vector<pid_t>{first}; }, kClientStepLimitMs));

  const pid_t later = StartClient("later", {"yoxa:3x42"});
  EXPECT_EQ(WaitProcess(later, kClientStepLimitMs), 0);
  EXPECT_EQ(Log("later"), "");
  EXPECT_EQ(RuntimeEntries(), before);

  // The later copies' activation asks the first copy for a login, which opens
  // the login dialog; the held commands reach their windows once the user
  // logs in there.
  LogInThroughTheDialog("tester", "test1234");
  EXPECT_TRUE(
      WaitForLogLine("first", "relay: command " + CommandLine(CMD_PLAY_SONGS, "123,456") + " to the player window"))
      << Log("first");
  // The add-friend command was held too; the main window hands it to the
  // friends page, whose add-buddy dialog then waits for the user (the relay's
  // line follows only once it is answered).
  EXPECT_NE(Log("first").find("relay: took command " + CommandLine(CMD_ADD_FRIEND, "42")), std::string::npos)
      << Log("first");
  EXPECT_EQ(Logins(), 2u);
  EXPECT_TRUE(IsProcessRunning(first));
}

TEST_F(ClientProcessTest, ACopySendingWhileTheFirstShowsAModalDialogIsAnsweredAndTheDialogStays) {
  RefuseLogins(true);
  StartClient("first", {});
  // The failed login's message box is the one window shown.
  ASSERT_TRUE(
      WaitUntil([&] { return Logins() == 1 && RelayServed() && ShownWindows().size() == 1; }, kClientStepLimitMs))
      << Log("first");
  const std::vector<std::string> dialog = ShownWindows();

  const pid_t later = StartClient("later", {"yoxa:3x42"});
  EXPECT_EQ(WaitProcess(later, kClientStepLimitMs), 0);
  EXPECT_TRUE(WaitForLogLine("first", "relay: took command " + CommandLine(CMD_ADD_FRIEND, "42"))) << Log("first");
  EXPECT_EQ(ShownWindows(), dialog);
}

// A box that a handed-over link opens keeps no later copy out: each copy's
// command is taken at once, and reaches its window once the box before it is
// answered, in the order the copies came.
TEST_F(ClientProcessTest, CopiesStartedWhileALinksBoxIsOpenAreTakenAndFollowTheBox) {
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool (scripts/setup) answers the boxes";
  StartClient("first", {});
  ASSERT_TRUE(WaitForLogLine("first", "YoXaLive: logged in, windows shown")) << Log("first");
  const pid_t favour = StartClient("favour", {"yoxa:5x9002"});
  EXPECT_EQ(WaitProcess(favour, kClientStepLimitMs), 0);
  const std::string box = WaitForWindowTitled("系统提示信息");
  ASSERT_FALSE(box.empty());

  const std::vector<std::pair<std::string, std::string>> later = {
      {"yoxa:5x9003", CommandLine(CMD_FAVOR_PROGRAM, "9003")}, {"yoxa:2x1103", CommandLine(CMD_PLAY_SONGS, "1103")}};
  for (const auto& [link, command] : later) {
    const pid_t copy = StartClient("later", {link});
    EXPECT_EQ(WaitProcess(copy, kClientStepLimitMs), 0) << link;
    EXPECT_TRUE(WaitForLogLine("first", "relay: took command " + command)) << Log("first");
  }
  EXPECT_TRUE(Shown(box));
  EXPECT_EQ(Log("first").find("relay: command " + later.front().second), std::string::npos);

  TypeInto(box, {"key Return"});
  EXPECT_TRUE(
      WaitForLogLine("first", "relay: command " + CommandLine(CMD_FAVOR_PROGRAM, "9002") + " to the main window"))
      << Log("first");
  // The second favourite's box follows the first; the song goes on after it.
  AnswerTheOneBox();
  EXPECT_TRUE(WaitForLogLine("first", "relay: command " + later.front().second + " to the main window"))
      << Log("first");
  EXPECT_TRUE(WaitForLogLine("first", "relay: command " + later.back().second + " to the player window"))
      << Log("first");
  EXPECT_EQ(Log("later"), "");
}

// The display going away while a song plays ends the client as a lost X
// connection does, with status 1: no abort at the exit, no copy left hanging
// that a new start would hand its command to.
TEST_F(ClientProcessTest, LosingTheDisplayWhileASongPlaysEndsTheClientWithStatusOne) {
  const fs::path capture = Root / "logs/sound.raw";
  test::TScopedEnv driver{"SDL_AUDIODRIVER", std::string("disk")};
  test::TScopedEnv diskFile{"SDL_DISKAUDIOFILE", capture.string()};
  // The stand-in's song servers serve the songs the build made.
  fs::create_directory_symlink(Stage() / "standin", Install() / "standin");
  RememberTester();
  const pid_t first = StartClient("first", {});
  ASSERT_TRUE(WaitForLogLine("first", "YoXaLive: logged in, windows shown")) << Log("first");
  const pid_t play = StartClient("play", {"yoxa:2x1103"});
  EXPECT_EQ(WaitProcess(play, kClientStepLimitMs), 0);
  // The song is heard: sound other than silence reaches the output.
  ASSERT_TRUE(
      WaitUntil([&] { return TryReadWholeFile(capture).value_or("").find_first_not_of('\0') != std::string::npos; },
                kClientStepLimitMs))
      << Log("first");

  ::kill(XServer, SIGKILL);
  WaitProcess(XServer, kClientStepLimitMs);
  XServer = -1;
  EXPECT_EQ(Ended(first), "exit code 1") << Log("first");
  EXPECT_EQ(Log("first").find("terminate called"), std::string::npos) << Log("first");
  EXPECT_FALSE(FindWindow(kRelayWindowClass));
}

TEST_F(ClientProcessTest, TheSessionsEndClosesTheClientCleanlyAlsoWithAModalBoxOpen) {
  RefuseLogins(true);
  const pid_t first = StartClient("first", {});
  ASSERT_TRUE(
      WaitUntil([&] { return Logins() == 1 && RelayServed() && ShownWindows().size() == 1; }, kClientStepLimitMs))
      << Log("first");
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitProcess(first, kClientStepLimitMs), 0) << Log("first");
  // The stop ran (the relay no longer listens) and the cancelled box led to no
  // further login.
  EXPECT_FALSE(RelayServed());
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(ClientProcessTest, TheAutostartEntryLogsInQuietlyAndShowsNothing) {
  ASSERT_TRUE(SetAutostartEntry(ClientProgram()));
  const fs::path entry = Root / "config/autostart/YoXaLive.desktop";
  ASSERT_TRUE(fs::exists(entry));
  // The client started by the desktop writes into the log of the launcher.
  const pid_t launch = StartLogged("autostart", "/usr/bin/gio", {"launch", entry.string()});
  EXPECT_EQ(WaitProcess(launch, kClientStepLimitMs), 0);
  ASSERT_TRUE(WaitForLogLine("autostart", "YoXaLive: logged in, in the tray")) << Log("autostart");
  ASSERT_EQ(Logins(), 1u);
  const auto login = Standin->Log().ForServer("login").front();
  EXPECT_NE(login.Body.find("anonymity"), std::string::npos) << login.Body;
  EXPECT_EQ(ShownWindows(), std::vector<std::string>{});
  EXPECT_EQ(OurClients().size(), 1u);
}

TEST_F(ClientProcessTest, OfTwoCopiesStartedTogetherOneRuns) {
  for (int round = 0; round < 5; ++round) {
    const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
    const pid_t first = StartClient(a, {});
    const pid_t second = StartClient(b, {});
    ASSERT_TRUE(WaitUntil([&] { return !IsProcessRunning(first) || !IsProcessRunning(second); }, kClientStepLimitMs));
    const bool firstEnded = !IsProcessRunning(first);
    const pid_t ended = firstEnded ? first : second;
    const pid_t runs = firstEnded ? second : first;
    EXPECT_EQ(WaitProcess(ended, kClientStepLimitMs), 0) << "round " << round;
    EXPECT_TRUE(WaitForLogLine(firstEnded ? b : a, "YoXaLive: logged in, windows shown"))
        << "round " << round << ": " << Log(firstEnded ? b : a);
    EXPECT_TRUE(IsProcessRunning(runs)) << "round " << round;
    EXPECT_EQ(OurClients(), std::vector<pid_t>{runs}) << "round " << round;
    ::kill(runs, SIGTERM);
    EXPECT_EQ(WaitProcess(runs, kClientStepLimitMs), 0) << "round " << round;
  }
}

// Without a tray host (as on this private X server) the client never waits
// out of sight: where it would hide in the tray, the login dialog opens, and
// cancelling it ends the client.
TEST_F(ClientProcessTest, WithoutATrayAFailedStartConnectionOpensTheLoginDialogWhoseCancelEnds) {
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool (scripts/setup) answers the windows";
  // Nothing answers the service's status address.
  const fs::path config = Install() / "bin/Config.ini";
  TIniFile ini = TIniFile::FromBytes(ReadWholeFile(config));
  for (const char* key : {"SERVER_STATUS_URL", "SERVER_INFOANDSTATUS_URL"}) {
    ini.WriteString("ConfigInfo", key, "http://127.0.0.1:9/q7v/s.q");
  }
  WriteFileAtomically(config, ini.ToBytes());

  const pid_t first = StartClient("first", {});
  AnswerTheOneBox();  // "与 服务器 连接失败..."
  const std::string dialog = WaitForWindowTitled(kLoginDialogTitle);
  ASSERT_FALSE(dialog.empty());
  EXPECT_EQ(ShownWindows().size(), 1u) << "no second box";
  TypeInto(dialog, {"key Escape"});
  EXPECT_EQ(WaitProcess(first, kClientStepLimitMs), 0) << Log("first");
  EXPECT_EQ(Logins(), 0u);
}

TEST_F(ClientProcessTest, WithoutATrayLogoutOpensTheLoginDialogWhoseCancelEnds) {
  if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool (scripts/setup) types into the windows";
  // The guest's start login fails: its box, then the dialog, where tester logs in.
  RefuseLogins(true);
  const pid_t first = StartClient("first", {});
  AnswerTheOneBox();
  ASSERT_FALSE(WaitForWindowTitled(kLoginDialogTitle).empty());
  RefuseLogins(false);
  LogInThroughTheDialog("tester", "test1234");
  ASSERT_TRUE(WaitForLogLine("first", "YoXaLive: logged in, windows shown")) << Log("first");

  // "操作" > "注销" of the main window's caption, by their keys.
  const std::string main = WaitForWindowTitled("韦墨音乐软件");
  ASSERT_FALSE(main.empty());
  const size_t shown = ShownWindows().size();
  TypeInto(main, {"key --clearmodifiers alt+o"});
  ASSERT_TRUE(WaitUntil([&] { return ShownWindows().size() > shown; }, kClientStepLimitMs)) << "the menu opens";
  Output("xdotool key o");
  const std::string dialog = WaitForWindowTitled(kLoginDialogTitle);
  ASSERT_FALSE(dialog.empty());
  EXPECT_TRUE(ShownWindowTitled("韦墨音乐软件").empty()) << "the main window hides behind the dialog";
  TypeInto(dialog, {"key Escape"});
  EXPECT_EQ(WaitProcess(first, kClientStepLimitMs), 0) << Log("first");
  EXPECT_FALSE(RelayServed());
}

// With a tray host the client hides into the tray at the logout and comes
// back from there: the tray's menu logs out and in again, time after time,
// with every page of the main window used in between; the client runs on.
TEST_F(ClientProcessTest, WithATrayLoggingOutAndInAgainFromTheTrayAfterEveryPageKeepsTheClientRunning) {
  for (const char* program : {"/usr/bin/trayer", "/usr/bin/xdotool", "/usr/bin/xwininfo", "/usr/bin/import"}) {
    if (!fs::exists(program)) {
      GTEST_SKIP() << program << " (trayer, xdotool, x11-utils, imagemagick: scripts/setup) is needed for the tray";
    }
  }
  // The account the tray logs in again: the start logs it in and the tray
  // offers "作为tester@yoxa登录".
  RememberTester();
  ASSERT_NO_FATAL_FAILURE(StartTrayHost());
  const pid_t first = StartClient("first", {});
  ASSERT_TRUE(WaitForLogLine("first", "YoXaLive: logged in, windows shown")) << Log("first");
  const std::string main = WaitForWindowTitled(kMainWindowTitle);
  ASSERT_FALSE(main.empty());
  ASSERT_EQ(LogLines("first", "tray: logged in"), 1u) << Log("first");

  constexpr size_t kRounds = 3;
  for (size_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(VisitEveryPage(main));
    if (round == 0) {
      // "操作" > "注销" of the main window's caption, by their keys.
      TypeInto(main, {"key --clearmodifiers alt+o"});
      ASSERT_FALSE(WaitForMenu(main, first).empty()) << "the main window's menu: " << Log("first");
      Output("xdotool key o");
    } else {
      ASSERT_NO_FATAL_FAILURE(ChooseFirstTrayMenuItem(main, first));  // "注销"
    }
    ASSERT_TRUE(
        WaitUntil([&] { return LogLines("first", "tray: logged out") == round + 1 || !IsProcessRunning(first); },
                  kClientStepLimitMs))
        << Log("first");
    ASSERT_TRUE(IsProcessRunning(first)) << "the logout ended the client (" << Ended(first) << "): " << Log("first");
    EXPECT_FALSE(Shown(main)) << "the main window hides into the tray";

    ASSERT_NO_FATAL_FAILURE(ChooseFirstTrayMenuItem(main, first));  // "作为tester@yoxa登录"
    ASSERT_TRUE(WaitUntil(
        [&] { return (LogLines("first", "tray: logged in") == round + 2 && Shown(main)) || !IsProcessRunning(first); },
        kClientStepLimitMs))
        << Log("first");
    ASSERT_TRUE(IsProcessRunning(first)) << "the login from the tray ended the client (" << Ended(first)
                                         << "): " << Log("first");
  }
  // The client still answers its tray after the last login: the menu opens
  // and closes again.
  EXPECT_FALSE(OpenTrayMenu(main, first).empty()) << Log("first");
  Output("xdotool key Escape");
  EXPECT_TRUE(IsProcessRunning(first)) << Log("first");
  EXPECT_EQ(Logins(), kRounds + 1);
}

// What the client says at start where no font covers Chinese.
constexpr const char* kNoChineseFontLine =
    "YoXaLive: no font covers Chinese, so its texts show as boxes; Debian's fonts-wqy-microhei (or fonts-noto-cjk) "
    "gives one";

TEST_F(ClientProcessTest, WithNoFontForChineseTheStartSaysOnceWhichPackageGivesOne) {
  // A font configuration with no font folder at all.
  const fs::path config = Root / "fonts.conf";
  WriteFileAtomically(config,
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><cachedir>" +
                          (Root / "fontcache").string() + "</cachedir></fontconfig>\n");
  test::TScopedEnv fonts{"FONTCONFIG_FILE", config.string()};
  RefuseLogins(true);
  StartClient("first", {});
  // The failed login's message box: the start is done.
  ASSERT_TRUE(
      WaitUntil([&] { return Logins() == 1 && RelayServed() && ShownWindows().size() == 1; }, kClientStepLimitMs))
      << Log("first");
  EXPECT_EQ(LogLines("first", kNoChineseFontLine), 1u) << Log("first");
}

struct TDesktopCase {
  const char* Name;
  const char* Screen;  // Xvfb's screen
  int Scale;           // QT_SCALE_FACTOR
  const char* Language;
  QPoint SavedPlayer;  // where the player was left, in the window system's units
  bool DefaultPlace;   // the saved place is off every screen
};

// The client's windows under a window manager that would draw frames
// (openbox), or under weston, where the toolkit would draw its own, on a
// screen of that size and scale, in that language.
class SkinnedWindowsOnADesktop : public ClientProcessTest, public testing::WithParamInterface<TDesktopCase> {
 protected:
  SkinnedWindowsOnADesktop() {
    ScreenSize = GetParam().Screen;
    RememberLastRun();
  }
  ~SkinnedWindowsOnADesktop() override {
    EndOurClients();
    EndHelper(Compositor);
  }
  void SetUp() override {
    ClientProcessTest::SetUp();
    for (const char* program : {"/usr/bin/openbox", "/usr/bin/wmctrl", "/usr/bin/xprop", "/usr/bin/xdotool"}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " (openbox, wmctrl, x11-utils, xdotool: scripts/setup)";
    }
  }

  // A Wayland compositor of the screen's size (weston, headless by default)
  // with its socket in the runtime folder; false when it cannot start here.
  bool StartCompositor(const std::string& backend = "headless-backend.so") {
    std::string size = GetParam().Screen;
    size.erase(size.rfind('x'));
    const std::string height = size.substr(size.find('x') + 1);
    size.erase(size.find('x'));
    // Pixman gives the output pixels and --debug lets weston-screenshooter
    // take them, so the windows can be looked at.
    Compositor = StartLogged("weston", "/usr/bin/weston",
                             {"--backend=" + backend, "--socket=" + std::string(kCompositorSocket), "--width=" + size,
                              "--height=" + height, "--use-pixman", "--debug", "--idle-time=0"});
    WaitUntil([&] { return fs::exists(Runtime() / kCompositorSocket) || !IsProcessRunning(Compositor); },
              kClientStepLimitMs);
    return IsProcessRunning(Compositor) && fs::exists(Runtime() / kCompositorSocket);
  }
  // The client as a Wayland client of that compositor only (logs/<name>),
  // with its protocol in the log where asked.
  pid_t StartWaylandClient(const std::string& name, bool protocolLog) {
    test::TScopedEnv platform{"QT_QPA_PLATFORM", std::string("wayland")};
    test::TScopedEnv wayland{"WAYLAND_DISPLAY", std::string(kCompositorSocket)};
    test::TScopedEnv protocol{"WAYLAND_DEBUG",
                              protocolLog ? std::optional<std::string>("client") : std::optional<std::string>()};
    test::TScopedEnv noX{"DISPLAY", std::nullopt};
    return StartClient(name, {});
  }
  static constexpr const char* kCompositorSocket = "weston-test";
  pid_t Compositor = -1;
  test::TScopedEnv Scale{"QT_SCALE_FACTOR", std::to_string(GetParam().Scale)};
  test::TScopedEnv Language{"LANG", std::string(GetParam().Language)};

  // The work area the window manager gives windows, in the screen's pixels.
  QRect WorkArea() {
    std::vector<int> values;
    std::istringstream text(Output("xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g'"));
    for (int value; values.size() < 4 && text >> value;) values.push_back(value);
    return values.size() == 4 ? QRect(values[0], values[1], values[2], values[3]) : QRect();
  }
  // Presses at a point of the window and drags the pointer to and fro, on
  // the whole by step, until what the drag does shows; then lets go. The
  // window manager takes over the drag only a moment after the press.
  bool DragUntil(const std::string& window, QPoint at, QPoint step, const std::function<bool()>& done) {
    Output("xdotool mousemove --window " + window + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
           " mousedown 1");
    int count = 0;
    const bool shown = WaitUntil(
        [&] {
          const QPoint by = count++ % 2 == 0 ? step * 2 : -step;
          Output("xdotool mousemove_relative -- " + std::to_string(by.x()) + " " + std::to_string(by.y()));
          return done();
        },
        kClientStepLimitMs);
    Output("xdotool mouseup 1");
    return shown;
  }
  // Each button a run of other pixels than the caption's colour, from inset
  // pixels inside the window's right edge leftwards: their distances from
  // that edge. The caption's sizes are in units of s pixels.
  static std::vector<int> CaptionButtons(const QImage& image, const QRect& window, int inset, QRgb caption, int s) {
    caption &= 0xffffff;
    std::vector<int> buttons;
    // Gaps inside a caption are a few pixels; buttons stand further apart.
    const int gapBetweenButtons = 6 * s;
    int first = -1, last = -1;
    for (int x = std::min(window.right() - inset, image.width() - 1); x >= std::max(window.left(), 0); --x) {
      bool marked = false;
      for (int y = std::max(window.top() + 6 * s, 0);
           y <= std::min(window.top() + 20 * s, image.height() - 1) && !marked; ++y) {
        marked = (image.pixel(x, y) & 0xffffff) != caption;
      }
      if (!marked) continue;
      if (first >= 0 && last - x > gapBetweenButtons) {
        buttons.push_back(window.right() - (first + last) / 2);
        first = -1;
      }
      if (first < 0) first = x;
      last = x;
    }
    return buttons;
  }
  bool Minimized(const std::string& window) {
    return Property(window, "_NET_WM_STATE").find("_NET_WM_STATE_HIDDEN") != std::string::npos;
  }

  // The user logged in before, the player left in the song mode (the full
  // window with its caption) where the case has it, in the case's scale and
  // language.
  void RememberLastRun() {
    TCacheInifile remembered(Install() / "Data" / kCacheIniFileName);
    remembered.SetUserName("tester@yoxa");
    remembered.SetCacheState(2);
    remembered.WritePassword("test1234");
    remembered.SetPlayerDispMode(1);
    remembered.SetPlayerPos(GetParam().SavedPlayer);
  }
  // The client started under the window manager (logs/first), both its
  // windows shown with their task-bar entries, each with no frame of the
  // window manager's and wholly on the work area; the player at its default
  // place when the saved one is off every screen.
  void RunOnTheXDesktop(pid_t& client, std::string& main, std::string& player, QRect& placed) {
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    client = StartClient("first", {});
    ASSERT_TRUE(WaitForLogLine("first", "YoXaLive: logged in, windows shown")) << Log("first");
    ASSERT_TRUE(WaitUntil(
        [&] {
          main = ManagedWindowTitled(kMainWindowTitle);
          player = ManagedWindowTitled("YoXa播放器");
          return !main.empty() && !player.empty() && Viewable(main) && Viewable(player);
        },
        kClientStepLimitMs))
        << "both windows have a task-bar entry: " << Output("wmctrl -l") << Log("first");
    EXPECT_EQ(LogLines("first", kNoChineseFontLine), 0u);

    const QRect work = WorkArea();
    ASSERT_FALSE(work.isEmpty());
    for (const std::string& window : {main, player}) {
      SCOPED_TRACE(window);
      // The skinned caption is the one title bar: the window manager adds none.
      EXPECT_NE(Property(window, "_NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos)
          << Property(window, "_NET_FRAME_EXTENTS");
      EXPECT_TRUE(work.contains(WindowGeometry(window))) << "placed wholly on the screen";
    }
    placed = WindowGeometry(player);
    if (GetParam().DefaultPlace) {
      EXPECT_EQ(placed.bottomRight(), work.bottomRight()) << "the player's default place";
    }
  }
};

TEST_P(SkinnedWindowsOnADesktop, HaveOneTitleBarMoveMinimizeMaximizeCloseAndStayOnTheScreen) {
  const TDesktopCase& c = GetParam();
  pid_t client = -1;
  std::string main, player;
  QRect placed;
  ASSERT_NO_FATAL_FAILURE(RunOnTheXDesktop(client, main, player, placed));
  const QRect work = WorkArea();
  const std::string screen = Output("xdotool getdisplaygeometry");
  EXPECT_LT(work.bottom() + 1, std::stoi(screen.substr(screen.find(' ') + 1))) << "the panel's room is kept free";

  // The login's notice slides up into the work area's corner, the window
  // manager's frame and all.
  std::string notice;
  QRect noticeFrame;
  EXPECT_TRUE(WaitUntil(
      [&] {
        notice = ManagedWindowTitled("YoXa系统消息");
        if (notice.empty()) return false;
        // xwininfo gives the window's own place; xdotool counts the frame in.
        // A notice window may be gone by the time it is asked.
        const std::string info = Output("xwininfo -id " + notice + " || true");
        if (info.find("Map State: IsViewable") == std::string::npos) return false;
        const std::string frameExtents = Output("xprop -id " + notice + " _NET_FRAME_EXTENTS || true");
        std::istringstream extents(frameExtents.substr(std::min(frameExtents.size(), frameExtents.find('=') + 1)));
        int left = 0, right = 0, top = 0, bottom = 0;
        char comma = 0;
        extents >> left >> comma >> right >> comma >> top >> comma >> bottom;
        const auto value = [&info](const char* name) {
          return std::atoi(info.c_str() + info.find(name) + std::strlen(name));
        };
        noticeFrame =
            QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"))
                .adjusted(-left, -top, right, bottom);
        return noticeFrame.bottom() <= work.bottom();
      },
      kClientStepLimitMs))
      << "the notice: " << Output("wmctrl -lG") << Log("first");
  EXPECT_TRUE(work.contains(noticeFrame))
      << "the notice at " << noticeFrame.x() << "," << noticeFrame.y() << " " << noticeFrame.width() << "x"
      << noticeFrame.height() << " in " << work.width() << "x" << work.height();
  // In its corner, to the screen's pixel at the scale.
  EXPECT_LE(work.right() - noticeFrame.right(), c.Scale - 1);
  EXPECT_LE(work.bottom() - noticeFrame.bottom(), c.Scale - 1);
  // Read, it closes; it would cover the player's grip.
  Output("wmctrl -i -c " + notice);
  EXPECT_TRUE(WaitUntil([&] { return ManagedWindowTitled("YoXa系统消息").empty(); }, kClientStepLimitMs))
      << Output("wmctrl -lG");

  // The main window opened over it: the player is brought to the front first.
  Output("wmctrl -i -a " + player);
  ASSERT_TRUE(WaitUntil(
      [&] { return Output("xdotool getactivewindow") == std::to_string(std::stoul(player, nullptr, 16)) + "\n"; },
      kClientStepLimitMs));
  // Dragged by its caption, the player moves with the pointer.
  const int s = c.Scale;
  EXPECT_TRUE(DragUntil(player, {60 * s, 11 * s}, {-20, -15}, [&] {
    return WindowGeometry(player).topLeft() != placed.topLeft();
  })) << "the caption moves the window";
  const QRect normal = WindowGeometry(player);
  EXPECT_EQ(normal.size(), placed.size());

  // The caption's buttons, from its right end: close, maximise, minimise.
  const auto captionButton = [&](int fromRight) {
    ClickAt(player, WindowGeometry(player).width() - fromRight * s, 11 * s);
  };
  captionButton(52);
  EXPECT_TRUE(WaitUntil([&] { return Minimized(player); }, kClientStepLimitMs)) << "minimised through the WM";
  Output("wmctrl -i -a " + player);  // the task bar's entry
  EXPECT_TRUE(WaitUntil([&] { return Viewable(player) && !Minimized(player); }, kClientStepLimitMs)) << "restored";

  captionButton(32);
  EXPECT_TRUE(WaitUntil([&] { return WindowGeometry(player) == work; }, kClientStepLimitMs))
      << "maximised to the work area";
  captionButton(32);
  EXPECT_TRUE(WaitUntil([&] { return WindowGeometry(player).size() == normal.size(); }, kClientStepLimitMs))
      << "back to its normal size";
  // The song mode may be resized: by the grip at its bottom right corner.
  EXPECT_TRUE(DragUntil(player, {normal.width() - 5 * s, normal.height() - 5 * s}, {-20, -15}, [&] {
    return WindowGeometry(player).size() != normal.size();
  })) << "the grip resizes the window";

  // The window manager's close does what the caption's close does: the
  // player hides and the client runs on; without a tray the main window's
  // close ends the client.
  const QRect left = WindowGeometry(player);
  Output("wmctrl -i -c " + player);
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(player); }, kClientStepLimitMs));
  EXPECT_TRUE(IsProcessRunning(client));
  Output("wmctrl -i -c " + main);
  EXPECT_TRUE(WaitProcess(client, kClientStepLimitMs).has_value()) << Log("first");
  // The end saved the player's mode and where it was left (in the toolkit's
  // units, the screen's pixels at scale 1).
  const TIniFile settings(Install() / "Data" / kCacheIniFileName);
  EXPECT_EQ(settings.ReadInteger("tester@yoxa", "PlayerDispMode", -1), 1);
  if (s == 1) {
    EXPECT_EQ(QPoint(settings.ReadInteger("tester@yoxa", "PlayerPosLeft", 0),
                     settings.ReadInteger("tester@yoxa", "PlayerPosTop", 0)),
              left.topLeft());
  }
}

// Minimised windows given back under X, where the window manager tells the
// client that a window is minimised: the client runs on the X desktop.
class MinimisedWindowsOnADesktop : public SkinnedWindowsOnADesktop {
 protected:
  void SetUp() override {
    SkinnedWindowsOnADesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QRect placed;
    ASSERT_NO_FATAL_FAILURE(RunOnTheXDesktop(Client, Main, Player, placed));
  }
  pid_t Client = -1;
  std::string Main, Player;
};

// A chat window keeps the window manager's title bar. The friend's message
// opens it minimised; a double click on him in the friends list gives it
// back, also once the window manager's minimise took it away again.
TEST_P(MinimisedWindowsOnADesktop, AChatWindowComesBackFromTheFriendsList) {
  std::vector<std::pair<int, int>> pages;
  ASSERT_TRUE(WaitUntil([&] { return (pages = PageButtons(Main)).size() == 9; }, kClientStepLimitMs));
  ClickAt(Main, pages[5].first, pages[5].second);
  std::optional<QPoint> buddy;
  ASSERT_TRUE(WaitUntil([&] { return (buddy = FirstOnlineBuddyIn(Picture("main-window", Main))).has_value(); },
                        kClientStepLimitMs))
      << "the friends page's list";

  MessageFromTheFriend("hello");
  std::string chat;
  ASSERT_TRUE(WaitUntil([&] { return !(chat = ManagedWindowTitled(kFriendsChatTitle)).empty(); }, kClientStepLimitMs))
      << Output("wmctrl -l") << Log("first");
  EXPECT_TRUE(WaitUntil([&] { return Minimized(chat); }, kClientStepLimitMs)) << "opened minimised";
  const QSize size = WindowGeometry(chat).size();
  for (const char* minimisedBy : {"the message", "the window manager"}) {
    SCOPED_TRACE(minimisedBy);
    if (std::strcmp(minimisedBy, "the window manager") == 0) {
      // The window's own activation may still be on its way to the window
      // manager and give it back: the user minimises it again until it stays.
      ASSERT_TRUE(WaitUntil(
          [&] {
            if (!Minimized(chat)) Output("xdotool windowminimize " + chat);
            return Minimized(chat);
          },
          kClientStepLimitMs));
    }
    DoubleClickAt(Main, buddy->x(), buddy->y());
    EXPECT_TRUE(WaitUntil([&] { return Viewable(chat) && !Minimized(chat); }, kClientStepLimitMs))
        << "given back: " << Log("first");
    EXPECT_EQ(WindowGeometry(chat).size(), size);
  }
}

// The main window minimised by its caption comes back on a second start.
TEST_P(MinimisedWindowsOnADesktop, TheMainWindowComesBackOnASecondStart) {
  const QRect window(QPoint(0, 0), WindowGeometry(Main).size());
  std::vector<int> buttons;
  ASSERT_TRUE(WaitUntil(
      [&] {
        return (buttons =
                    CaptionButtons(Picture("main-window", Main), window, 1, qRgb(0x1d, 0x4f, 0x86), GetParam().Scale))
                   .size() >= 4;
      },
      kClientStepLimitMs))
      << "the main caption's buttons, found " << buttons.size();
  // From the right end: close, maximise, minimise.
  ClickAt(Main, window.right() - buttons[2], 13 * GetParam().Scale);
  ASSERT_TRUE(WaitUntil([&] { return Minimized(Main); }, kClientStepLimitMs)) << "minimised through the WM";
  const pid_t again = StartClient("again", {});
  EXPECT_EQ(WaitProcess(again, kClientStepLimitMs), 0) << Log("again");
  EXPECT_TRUE(WaitUntil([&] { return Viewable(Main) && !Minimized(Main); }, kClientStepLimitMs))
      << "given back: " << Log("first");
}

// The titles of the top-level windows a Wayland client has shown, read from
// its protocol log (WAYLAND_DEBUG=client): shown once a buffer was attached to
// the window's surface. Object ids are used again once destroyed.
std::set<std::string> ShownToplevels(const std::string& protocolLog) {
  static const std::regex xdgSurface(
      R"(-> xdg_wm_base@\d+\.get_xdg_surface\(new id xdg_surface@(\d+), wl_surface@(\d+)\))");
  static const std::regex toplevel(R"(-> xdg_surface@(\d+)\.get_toplevel\(new id xdg_toplevel@(\d+)\))");
  static const std::regex title(R"re(-> xdg_toplevel@(\d+)\.set_title\("(.*)"\))re");
  static const std::regex attach(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@\d+,)");
  static const std::regex destroyed(R"(-> (wl_surface|xdg_toplevel)@(\d+)\.destroy\(\))");
  std::map<std::string, std::string> surfaceOf, xdgSurfaceOf, titleOf;
  std::set<std::string> drawn;
  std::istringstream lines(protocolLog);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("-> ") == std::string::npos) continue;
    if (std::regex_search(line, m, xdgSurface)) {
      surfaceOf[m[1]] = m[2];
    } else if (std::regex_search(line, m, toplevel)) {
      xdgSurfaceOf[m[2]] = m[1];
      titleOf.erase(m[2]);
    } else if (std::regex_search(line, m, title)) {
      titleOf[m[1]] = m[2];
    } else if (std::regex_search(line, m, attach)) {
      drawn.insert(m[1]);
    } else if (std::regex_search(line, m, destroyed)) {
      m[1] == "wl_surface" ? void(drawn.erase(m[2])) : void(titleOf.erase(m[2]));
    }
  }
  std::set<std::string> shown;
  for (const auto& [id, text] : titleOf) {
    if (drawn.count(surfaceOf[xdgSurfaceOf[id]]) > 0) shown.insert(text);
  }
  return shown;
}

// Under Wayland the window system places the windows and tells the client
// nothing of where they are: the windows show with the skin's caption as
// their one title bar (the toolkit draws no title bar of its own), and the
// place the player was saved at stays for the next run under X.
TEST_P(SkinnedWindowsOnADesktop, UnderWaylandHaveOneTitleBarAndKeepThePlayersSavedPlace) {
  if (!fs::exists("/usr/bin/weston")) GTEST_SKIP() << "weston (scripts/setup) is the Wayland compositor";
  if (!StartCompositor()) GTEST_SKIP() << "weston cannot start here: " << Log("weston");
  pid_t client = StartWaylandClient("wayland", true);
  ASSERT_TRUE(WaitForLogLine("wayland", "YoXaLive: logged in, windows shown")) << Log("weston");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::set<std::string> shown = ShownToplevels(Log("wayland"));
        return shown.count(kMainWindowTitle) > 0 && shown.count("YoXa播放器") > 0;
      },
      kClientStepLimitMs))
      << "both windows shown";
  // The toolkit loads its title bar's plugin for the first window it would
  // draw one on.
  const std::string libraries = TryReadWholeFile("/proc/" + std::to_string(client) + "/maps").value_or("");
  EXPECT_EQ(libraries.find("wayland-decoration-client"), std::string::npos) << "the toolkit's own title bar";

  // Without a seat weston headless takes no pointer or key (the cases under
  // weston's X11 backend drive the windows). The session's end closes it.
  ::kill(client, SIGTERM);
  EXPECT_EQ(Ended(client), "exit code 0") << Log("wayland");
  const TIniFile settings(Install() / "Data" / kCacheIniFileName);
  EXPECT_EQ(QPoint(settings.ReadInteger("tester@yoxa", "PlayerPosLeft", 0),
                   settings.ReadInteger("tester@yoxa", "PlayerPosTop", 0)),
            GetParam().SavedPlayer)
      << "a place the window system never told is not saved";

  // The next run under X puts the player where it was left, on the screen.
  std::string main, player;
  QRect placed;
  ASSERT_NO_FATAL_FAILURE(RunOnTheXDesktop(client, main, player, placed));
}

// What weston shows, read from its scene graph (its debug stream): its
// output, its panel and each top-level window by title, in the output's
// pixels, the top one first where titles repeat. Under Wayland only the
// compositor knows where a client's windows are.
struct TWestonScene {
  QRect Output;
  QRect Panel;
  std::map<std::string, QRect> Windows;
};

TWestonScene ParseSceneGraph(const std::string& text) {
  static const std::regex output(R"(^Output \d+ )");
  static const std::regex panel(R"(^\s*View \d+ \(.*, panel for output )");
  static const std::regex toplevel(R"(^\s*View \d+ \(role xdg_toplevel, .*, top-level window '(.*)')");
  static const std::regex position(R"(^\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))");
  TWestonScene scene;
  // The place that the next position line gives.
  std::function<void(const QRect&)> placeOf;
  std::istringstream lines(text);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, position)) {
      // From the first pixel to the one past the last.
      const QPoint from(std::stoi(m[1]), std::stoi(m[2]));
      if (placeOf) placeOf(QRect(from, QPoint(std::stoi(m[3]), std::stoi(m[4])) - QPoint(1, 1)));
      placeOf = nullptr;
    } else if (std::regex_search(line, m, output) && scene.Output.isNull()) {
      placeOf = [&](const QRect& at) { scene.Output = at; };
    } else if (std::regex_search(line, m, panel)) {
      placeOf = [&](const QRect& at) { scene.Panel = at; };
    } else if (std::regex_search(line, m, toplevel)) {
      placeOf = [&scene, title = m[1].str()](const QRect& at) { scene.Windows.emplace(title, at); };
    }
  }
  return scene;
}

// The windows driven by a user through weston: its X11 backend shows its
// output as a window of the private X server at the screen's top left, and
// takes that server's pointer and keyboard as its seat's.
class SkinnedWindowsUnderWeston : public SkinnedWindowsOnADesktop {
 protected:
  void SetUp() override {
    SkinnedWindowsOnADesktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* program : {"/usr/bin/weston", "/usr/bin/weston-debug", "/usr/bin/import"}) {
      if (!fs::exists(program)) GTEST_SKIP() << program << " (weston, imagemagick: scripts/setup)";
    }
    if (!StartCompositor("x11-backend.so")) GTEST_SKIP() << "weston's X11 backend cannot start here: " << Log("weston");
    // The service's welcome would open the system message window over the
    // windows under the pointer at the first chat poll.
    {
      auto& chat = Standin->State<standin::TChatHubState>(standin::kChatHubModule);
      std::lock_guard<std::mutex> lock(chat.Mutex);
      chat.Welcome = false;
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::istringstream found(Output("xdotool search --class '^Weston Compositor$'"));
          return bool(found >> OutputWindow);
        },
        kClientStepLimitMs))
        << "weston's output window: " << Log("weston");
  }

  std::string SceneText() {
    return Output("WAYLAND_DISPLAY=" + std::string(kCompositorSocket) + " weston-debug scene-graph");
  }
  // Where weston shows the window with that title; empty while it shows none.
  QRect ViewOf(const std::string& title) {
    const TWestonScene scene = ParseSceneGraph(SceneText());
    const auto found = scene.Windows.find(title);
    return found == scene.Windows.end() ? QRect() : found->second;
  }
  // The main window's caption buttons as a user finds them, each a run of
  // other pixels on the caption's colour: their distances from the window's
  // right edge, close first, then maximise, minimise and the player's.
  std::vector<int> MainCaptionButtons(const QRect& main) {
    return CaptionButtons(OutputPicture(QPoint(0, main.bottom())), main, 1, qRgb(0x1d, 0x4f, 0x86), GetParam().Scale);
  }
  // The buttons of the title bar the toolkit draws on a window that is not
  // skinned (weston draws none), as MainCaptionButtons finds them. The
  // toolkit draws it in the output's pixels, whatever the scale.
  std::vector<int> ToolkitTitleBarButtons(const QRect& window) {
    const QImage image = OutputPicture(QPoint(0, window.bottom()));
    // Inside the toolkit's border, its title bar's own colour.
    const QPoint inside(window.right() - 6, window.top() + 6);
    if (!QRect(QPoint(0, 0), image.size()).contains(inside)) return {};
    return CaptionButtons(image, window, 6, image.pixel(inside), 1);
  }
  // Weston's output as it shows now, the pointer (which weston draws into
  // it) moved to a point out of the way.
  QImage OutputPicture(QPoint pointer) {
    Output("xdotool mousemove --window " + OutputWindow + " " + std::to_string(pointer.x()) + " " +
           std::to_string(pointer.y()));
    return Picture("weston-output", OutputWindow);
  }
  // The size a window ends at after a resize by its grip: the client
  // follows the pointer a frame or more behind, so the size once several
  // readings of the scene in a row agree.
  QSize SettledSize(const std::string& title) {
    QSize last;
    int agreeing = 0;
    WaitUntil(
        [&] {
          const QSize now = ViewOf(title).size();
          agreeing = now == last ? agreeing + 1 : 0;
          last = now;
          return agreeing >= 3;
        },
        kClientStepLimitMs);
    return last;
  }
  // Clicks the caption button that stands so far from the right edge of the
  // window with that title, where weston shows the window now.
  void ClickCaptionButton(const std::string& title, int fromRightEdge, int s) {
    const QRect now = ViewOf(title);
    ClickOnTheOutput(QPoint(now.right() - fromRightEdge, now.top() + 13 * s));
  }
  // Clicks at a point of weston's output.
  void ClickOnTheOutput(QPoint at) { ClickAt(OutputWindow, at.x(), at.y()); }
  void DoubleClickOnTheOutput(QPoint at) { DoubleClickAt(OutputWindow, at.x(), at.y()); }
  // Drags from a point of weston's output until what the drag does shows.
  bool DragOnTheOutputUntil(QPoint at, const std::function<bool()>& done) {
    return DragUntil(OutputWindow, at, {-20, -15}, done);
  }

  // The caption's maximise button fills the work area with the window; a
  // second click gives it back its normal size.
  void MaximizeAndRestore(const std::string& title, const QRect& workArea, const std::function<void()>& clickMaximize) {
    SCOPED_TRACE(title);
    const QSize normal = ViewOf(title).size();
    clickMaximize();
    EXPECT_TRUE(WaitUntil([&] { return ViewOf(title) == workArea; }, kClientStepLimitMs))
        << "maximised to the output less its panel: " << SceneText();
    clickMaximize();
    EXPECT_TRUE(WaitUntil([&] { return ViewOf(title).size() == normal; }, kClientStepLimitMs))
        << "back to its normal size: " << SceneText();
  }

  static constexpr const char* kPlayerTitle = "YoXa播放器";
  std::string OutputWindow;
};

// Weston's desktop shell has no task bar: a window minimised there comes
// back only through the client, the main window when the client is started
// again, the player through the main window's button.
TEST_P(SkinnedWindowsUnderWeston, MoveMinimizeMaximizeResizeAndCloseUnderThePointerAsOnAnyDesktop) {
  const int s = GetParam().Scale;
  const pid_t client = StartWaylandClient("wayland", false);
  ASSERT_TRUE(WaitForLogLine("wayland", "YoXaLive: logged in, windows shown")) << Log("wayland");
  QRect main, player;
  ASSERT_TRUE(WaitUntil(
      [&] {
        main = ViewOf(kMainWindowTitle);
        player = ViewOf(kPlayerTitle);
        return !main.isEmpty() && !player.isEmpty();
      },
      kClientStepLimitMs))
      << SceneText();
  // A maximised window fills the output less the panel along its top.
  const TWestonScene scene = ParseSceneGraph(SceneText());
  ASSERT_EQ(scene.Panel.top(), scene.Output.top()) << SceneText();
  const QRect workArea = scene.Output.adjusted(0, scene.Panel.height(), 0, 0);

  // The main window opened over the player: dragged by its caption, it
  // moves with the pointer.
  EXPECT_TRUE(DragOnTheOutputUntil(main.topLeft() + QPoint(20 * s, 10 * s), [&] {
    return ViewOf(kMainWindowTitle).topLeft() != main.topLeft();
  })) << "the caption moves the main window";
  const QRect mainNormal = ViewOf(kMainWindowTitle);
  EXPECT_EQ(mainNormal.size(), main.size());
  std::vector<int> buttons;
  ASSERT_TRUE(WaitUntil([&] { return (buttons = MainCaptionButtons(mainNormal)).size() >= 4; }, kClientStepLimitMs))
      << "the main caption's buttons, found " << buttons.size();
  const auto mainButton = [&](size_t fromRight) { ClickCaptionButton(kMainWindowTitle, buttons[fromRight], s); };
  mainButton(2);
  EXPECT_TRUE(WaitUntil([&] { return ViewOf(kMainWindowTitle).isEmpty(); }, kClientStepLimitMs))
      << "the minimised main window shows no more: " << SceneText();

  // The player's caption: dragged, it moves the player; its buttons, from
  // its right end: close, maximise, minimise.
  player = ViewOf(kPlayerTitle);
  EXPECT_TRUE(DragOnTheOutputUntil(player.topLeft() + QPoint(60 * s, 11 * s), [&] {
    return ViewOf(kPlayerTitle).topLeft() != player.topLeft();
  })) << "the caption moves the player";
  const QRect normal = ViewOf(kPlayerTitle);
  EXPECT_EQ(normal.size(), player.size());
  const auto playerButton = [&](int fromRight) {
    const QRect now = ViewOf(kPlayerTitle);
    ClickOnTheOutput(QPoint(now.right() - fromRight * s, now.top() + 11 * s));
  };
  MaximizeAndRestore(kPlayerTitle, workArea, [&] { playerButton(32); });
  // The song mode may be resized: by the grip at its bottom right corner.
  player = ViewOf(kPlayerTitle);
  EXPECT_TRUE(DragOnTheOutputUntil(player.bottomRight() - QPoint(4 * s, 4 * s), [&] {
    return ViewOf(kPlayerTitle).size() != normal.size();
  })) << "the grip resizes the player";
  const QSize resized = SettledSize(kPlayerTitle);
  playerButton(52);
  EXPECT_TRUE(WaitUntil([&] { return ViewOf(kPlayerTitle).isEmpty(); }, kClientStepLimitMs))
      << "the minimised player shows no more: " << SceneText();

  // Started again, the client hands over to the running one, whose main
  // window shows again, as large as it was.
  const pid_t again = StartWaylandClient("again", false);
  EXPECT_EQ(WaitProcess(again, kClientStepLimitMs), 0) << Log("again");
  ASSERT_TRUE(WaitUntil([&] { return !(main = ViewOf(kMainWindowTitle)).isEmpty(); }, kClientStepLimitMs))
      << "the main window is back: " << SceneText() << Log("wayland");
  EXPECT_EQ(main.size(), mainNormal.size());
  MaximizeAndRestore(kMainWindowTitle, workArea, [&] { mainButton(1); });
  // The main window's player button gives the player back.
  mainButton(3);
  ASSERT_TRUE(WaitUntil([&] { return ViewOf(kPlayerTitle).size() == resized; }, kClientStepLimitMs))
      << "the player is back, as large as it was: " << SceneText();

  // The captions' close: the player hides and the client runs on; without a
  // tray the main window's close ends the client.
  playerButton(12);
  EXPECT_TRUE(WaitUntil([&] { return ViewOf(kPlayerTitle).isEmpty(); }, kClientStepLimitMs)) << SceneText();
  EXPECT_TRUE(IsProcessRunning(client));
  mainButton(0);
  EXPECT_EQ(Ended(client), "exit code 0") << Log("wayland");
}

// The chat window is no skinned window: under Wayland the toolkit draws its
// title bar. Minimised by its button (weston, without a task bar, shows it
// no more) or opened minimised by the friend's message (weston shows a window
// minimised before it is mapped), a double click on the friend in the
// friends list gives it back as large as it was.
TEST_P(SkinnedWindowsUnderWeston, AChatWindowMinimisedByItsTitleBarComesBackFromTheFriendsList) {
  StartWaylandClient("wayland", false);
  ASSERT_TRUE(WaitForLogLine("wayland", "YoXaLive: logged in, windows shown")) << Log("wayland");
  QRect main;
  ASSERT_TRUE(WaitUntil([&] { return !(main = ViewOf(kMainWindowTitle)).isEmpty(); }, kClientStepLimitMs))
      << SceneText();
  std::vector<std::pair<int, int>> pages;
  ASSERT_TRUE(WaitUntil([&] { return (pages = PageButtonsIn(OutputPicture(QPoint(0, 0)).copy(main))).size() == 9; },
                        kClientStepLimitMs));
  ClickOnTheOutput(main.topLeft() + QPoint(pages[5].first, pages[5].second));
  std::optional<QPoint> buddy;
  ASSERT_TRUE(
      WaitUntil([&] { return (buddy = FirstOnlineBuddyIn(OutputPicture(main.bottomRight()).copy(main))).has_value(); },
                kClientStepLimitMs))
      << "the friends page's list";
  const QPoint friendInTheList = main.topLeft() + *buddy;
  // The toolkit rounds its title bar's margins into the size of a window it
  // maps at a scale factor: mapped anew, the window grows by a pixel or two
  // of the scale's (a bare window of the toolkit does so too).
  const int rounding = GetParam().Scale == 1 ? 0 : GetParam().Scale * 4;

  for (const char* openedBy : {"the friends list", "the friend's message"}) {
    SCOPED_TRACE(openedBy);
    if (std::strcmp(openedBy, "the friends list") == 0) {
      DoubleClickOnTheOutput(friendInTheList);
    } else {
      MessageFromTheFriend("hello");
    }
    ASSERT_TRUE(WaitUntil([&] { return !ViewOf(kFriendsChatTitle).isEmpty(); }, kClientStepLimitMs))
        << SceneText() << Log("wayland");
    // Its size once the toolkit has fitted its title bar around it.
    const QSize size = SettledSize(kFriendsChatTitle);
    // From the title bar's right end: close, maximise, minimise.
    std::vector<int> buttons;
    ASSERT_TRUE(WaitUntil([&] { return (buttons = ToolkitTitleBarButtons(ViewOf(kFriendsChatTitle))).size() >= 3; },
                          kClientStepLimitMs))
        << "the title bar's buttons, found " << buttons.size() << ": " << SceneText();
    ClickCaptionButton(kFriendsChatTitle, buttons[2], 1);
    EXPECT_TRUE(WaitUntil([&] { return ViewOf(kFriendsChatTitle).isEmpty(); }, kClientStepLimitMs))
        << "the minimised chat shows no more: " << SceneText();
    DoubleClickOnTheOutput(friendInTheList);
    EXPECT_TRUE(WaitUntil(
        [&] {
          const QSize now = ViewOf(kFriendsChatTitle).size();
          return now.width() >= size.width() && now.width() <= size.width() + rounding &&
                 now.height() >= size.height() && now.height() <= size.height() + rounding;
        },
        kClientStepLimitMs))
        << "the chat is back, as large as it was: " << SceneText();
    // Closed, the next chat opens a new window.
    ClickCaptionButton(kFriendsChatTitle, buttons[0], 1);
    EXPECT_TRUE(WaitUntil([&] { return ViewOf(kFriendsChatTitle).isEmpty(); }, kClientStepLimitMs)) << SceneText();
  }
}

// The cases of scale and language, the player's saved place on the screen.
const TDesktopCase kScaleAndLanguageCases[] = {{"Scale1", "1024x768x24", 1, "C.UTF-8", {900, 600}, false},
                                               {"Scale2Chinese", "2560x1600x24", 2, "zh_CN.UTF-8", {900, 600}, false}};

INSTANTIATE_TEST_SUITE_P(Desktops, MinimisedWindowsOnADesktop, testing::ValuesIn(kScaleAndLanguageCases),
                         [](const testing::TestParamInfo<TDesktopCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Desktops, SkinnedWindowsUnderWeston, testing::ValuesIn(kScaleAndLanguageCases),
                         [](const testing::TestParamInfo<TDesktopCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Desktops, SkinnedWindowsOnADesktop,
    testing::Values(TDesktopCase{"Scale1", "1024x768x24", 1, "C.UTF-8", {900, 600}, false},
                    TDesktopCase{"Scale2Chinese", "2560x1600x24", 2, "zh_CN.UTF-8", {900, 600}, false},
                    TDesktopCase{"OffEveryScreen", "1024x768x24", 1, "zh_CN.UTF-8", {5000, -4000}, true},
                    // What an earlier client saved after a run under Wayland.
                    TDesktopCase{"SavedUnderWayland", "1024x768x24", 1, "C.UTF-8", {-3, -30}, false}),
    [](const testing::TestParamInfo<TDesktopCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
