// The main window's start beside a bare web view program, in one run against
// the stand-in's site: from the program's exec to the home page's two views
// loaded (wall time, and the processor time of the program and its engine
// processes until then), and then the memory of the whole program, its
// web-engine processes included (proportional set size, so shared pages count
// once), and the number of its web-engine processes; the bare program makes two QWebEngineViews
// loading the same two pages. Then a walk: the main window shows the music
// guide, the DJ zone and the personal space and goes back to the home page;
// the bare program loads the pages the walk showed into its two views, and
// both are measured again. Each run is a fresh process of this program (the
// engine starts once per process).
//   bench_mainwindow [--runs N] [--detail]   (default 5 runs; --detail lists
//   every process of each measurement: its kind, its PSS and the anonymous
//   part of it, in kB)
//   bench_mainwindow --bare GO-FILE ADDRESS...   (the bare program alone, as
//   bench/client_memory.sh measures it beside the whole client)
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/MemoryUse.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "shell/pages/DJZoneUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/HomePageUnit.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MusicGuideUnit.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/WebViewProfile.h"
#include "shell/web/zW6Viewer.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialSite.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;

// A line of the process's smaps_rollup in kB ("Pss", "Pss_Anon", ...).
long RollupKb(pid_t pid, const std::string& key) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return 0;
}

long PssKb(pid_t pid) { return RollupKb(pid, "Pss"); }

// The processor time the process has had, in ms (its threads' time on a
// processor, from the scheduler's own count).
double CpuMs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long runNs = 0;
  schedstat >> runNs;
  return static_cast<double>(runNs) / 1e6;
}

// This process and every process below it (the engine's zygotes, renderers,
// utility processes).
std::vector<pid_t> ProcessTree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      std::getline(stat, text);
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) children[parent].push_back(pid);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const pid_t child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

// A web-engine process (zygote-forked renderers keep the zygote's command
// line, so the program's name is what tells them).
bool IsEngineProcess(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.rfind("QtWebEngine", 0) == 0;
}

// "browser" for the program itself, else the engine's --type (a renderer
// forked by the zygote is named by its parent).
std::string ProcessKind(pid_t pid, pid_t root, const std::map<pid_t, std::string>& kinds, pid_t parent) {
  if (pid == root) return "program";
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string arg;
  std::string type = "other";
  while (std::getline(in, arg, '\0')) {
    if (arg.rfind("--type=", 0) == 0) type = arg.substr(7);
  }
  const auto up = kinds.find(parent);
  if (type == "zygote" && up != kinds.end() && up->second == "zygote") return "renderer";
  return type;
}

pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  int parent = 0;
  char state = 0;
  if (close != std::string::npos) std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
  return parent;
}

struct TMemory {
  long Kb = 0;
  int Engines = 0;
  std::string Detail;  // "kind:kB kind:kB ..."
};

TMemory MeasureTree() {
  TMemory memory;
  std::map<pid_t, std::string> kinds;
  const pid_t root = ::getpid();
  for (const pid_t pid : ProcessTree(root)) {
    const long kb = PssKb(pid);
    memory.Kb += kb;
    if (IsEngineProcess(pid)) ++memory.Engines;
    const std::string kind = ProcessKind(pid, root, kinds, ParentOf(pid));
    kinds[pid] = kind;
    memory.Detail += (memory.Detail.empty() ? "" : ",") + kind + ":" + std::to_string(kb) +
                     "(anon:" + std::to_string(RollupKb(pid, "Pss_Anon")) + ")";
  }
  return memory;
}

// Runs the event loop until done() or the limit; false at the limit.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// The engine's processes settle once the pages are shown.
void Settle() {
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool IsLocalAddress(const QUrl& url) {
  return url.scheme() == QLatin1String("file") || url.host() == QLatin1String("127.0.0.1");
}

long long MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One measured start and walk in this process; writes "milliseconds-from-exec
// milliseconds-from-window kilobytes engines kilobytes-after-walk
// engines-after-walk" and two lines of process details to result. The main
// window writes the addresses its walk showed to walked; the bare program
// loads those.
int RunChild(const std::string& mode, const std::string& pagesBase, const std::string& result, long long spawnedNs,
             const std::string& walked) {
  int argc = 1;
  char name[] = "bench_mainwindow";
  char* argv[] = {name, nullptr};
  if (mode == "main") {
    // What the client sets before its application (RunClient).
    ReturnLargeBlocksToSystem();
    PrepareWebEngineEnvironment();
  } else if (::geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QApplication app(argc, argv);
  SetMainThread();
  TBuiltinSettings settings = BuiltinSettings();
  settings.UpdateHostUrl = pagesBase;
  SetBuiltinSettings(settings);
  ProfileWebHost = pagesBase;
  // Every site of the walk is the stand-in's.
  TPageAddresses addresses;
  addresses.FaqUrl = addresses.WebSiteUrl = addresses.BlogUrl = addresses.MemberSiteUrl = pagesBase + "/";
  addresses.PersonalSpaceUrl = pagesBase + "/space";
  SetPageAddresses(addresses);
  TWebViewSettings web;
  web.ExtraServiceHosts = {"127.0.0.1"};
  web.InstallFolder = &AppPath;
  web.UserFolder = &UserDataPath;
  web.ProfileWebHost = &ProfileWebHost;
  SetWebViewSettings(web);
  RegisterWebPages();

  int loaded = 0;
  QElapsedTimer clock;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QWidget> bare;
  std::vector<QWebEngineView*> bareViews;
  int failed = 0;
  auto count = [&loaded, &failed](bool ok) {
    if (!ok) ++failed;
    if (ok && ++loaded == 2) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  };
  clock.start();
  THomePageForm* home = nullptr;
  if (mode == "main") {
    // As the client's start with its windows shown makes it.
    TMainFormCollaborators with;
    with.ShownAtOnce = true;
    form = std::make_unique<TMainForm>(std::move(with));
    home = form->FormManager().FindPage<THomePageForm>();
    QObject::connect(home->RTHomePageWB->page(), &QWebEnginePage::loadFinished, count);
    QObject::connect(home->RBHomePageWB->page(), &QWebEnginePage::loadFinished, count);
    form->show();
  } else {
    bare = std::make_unique<QWidget>();
    bare->resize(952, 694);
    auto* row = new QHBoxLayout(bare.get());
    for (const char* page :
         {"/q7v/filefolder/staticfiles/index_right_top.htm", "/q7v/filefolder/staticfiles/index_right_bottom.htm"}) {
      auto* view = new QWebEngineView(bare.get());
      row->addWidget(view);
      bareViews.push_back(view);
      QObject::connect(view->page(), &QWebEnginePage::loadFinished, count);
      view->load(QUrl(QString::fromStdString(pagesBase + page)));
    }
    bare->show();
  }
  QTimer::singleShot(60000, qApp, [] { qApp->exit(1); });
  const int code = app.exec();
  if (code != 0)
    std::fprintf(stderr, "bench_mainwindow: %s: exit %d, %d pages loaded, %d failed after %lld ms\n", mode.c_str(),
                 code, loaded, failed, static_cast<long long>(clock.elapsed()));
  const double fromWindow = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double fromExec = static_cast<double>(MonotonicNs() - spawnedNs) / 1e6;
  // The processor time of the program and its engine processes until then.
  double cpuMs = 0;
  for (const pid_t pid : ProcessTree(::getpid())) cpuMs += CpuMs(pid);
  Settle();
  const TMemory atStart = MeasureTree();

  // The walk: each step waits for its view's page.
  bool walkedWell = code == 0;
  std::vector<QUrl> shown;
  auto showAndWait = [&](QWebEngineView* view, const std::function<void()>& go) {
    bool done = false;
    bool ok = false;
    const QMetaObject::Connection link =
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&](bool good) { done = true, ok = good; });
    go();
    walkedWell = WaitFor([&] { return done; }, 30000) && ok && IsLocalAddress(view->url()) && walkedWell;
    QObject::disconnect(link);
    shown.push_back(view->url());
  };
  if (walkedWell && mode == "main") {
    auto* guide = form->FormManager().FindPage<TMusicGuideForm>();
    auto* zone = form->FormManager().FindPage<TDJZoneForm>();
    auto* space = form->FormManager().FindPage<TYoKoForm>();
    showAndWait(guide->MinWebBrowser, [&] { form->NavigationButtonClick(kMusicGuideSlot, true); });
    showAndWait(zone->MinWebBrowser, [&] { form->NavigationButtonClick(kDJZoneSlot, true); });
    showAndWait(space->YoKoWebBrowser, [&] { form->NavigationButtonClick(kYoKoSlot, true); });
    form->NavigationButtonClick(kHomePageSlot, true);
    std::ofstream out(walked);
    for (const QUrl& url : shown) out << url.toString().toStdString() << "\n";
  } else if (walkedWell) {
    std::ifstream in(walked);
    std::string address;
    for (size_t step = 0; std::getline(in, address); ++step) {
      const QUrl url(QString::fromStdString(address));
      if (!IsLocalAddress(url)) {
        walkedWell = false;
        break;
      }
      QWebEngineView* view = bareViews[step % bareViews.size()];
      showAndWait(view, [&] { view->load(url); });
    }
    walkedWell = walkedWell && !shown.empty();
  }
  if (!walkedWell) std::fprintf(stderr, "bench_mainwindow: %s: the walk did not load its pages\n", mode.c_str());
  Settle();
  const TMemory afterWalk = MeasureTree();
  std::ofstream(result) << fromExec << " " << fromWindow << " " << atStart.Kb << " " << atStart.Engines << " "
                        << afterWalk.Kb << " " << afterWalk.Engines << " " << cpuMs << "\n"
                        << atStart.Detail << "\n"
                        << afterWalk.Detail << "\n";
  form.reset();
  bare.reset();
  return code != 0 ? code : walkedWell ? 0 : 2;
}

// The anchor of bench/client_memory.sh: two views show the first two
// addresses, then, once the file go exists, the others in turn; it says
// "bare: loaded" and "bare: walked" on its output and runs until it is ended.
int RunBare(const std::string& go, const std::vector<std::string>& addresses) {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  int argc = 1;
  char name[] = "bench_mainwindow";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  for (const std::string& address : addresses) {
    if (!IsLocalAddress(QUrl(QString::fromStdString(address)))) {
      std::fprintf(stderr, "bench_mainwindow: %s is not the stand-in's\n", address.c_str());
      return 1;
    }
  }
  QWidget window;
  window.resize(952, 694);
  auto* row = new QHBoxLayout(&window);
  QWebEngineView* views[2] = {new QWebEngineView(&window), new QWebEngineView(&window)};
  int loaded = 0;
  for (QWebEngineView* view : views) {
    row->addWidget(view);
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&loaded](bool) { ++loaded; });
  }
  window.show();
  for (size_t i = 0; i < 2; ++i) views[i]->load(QUrl(QString::fromStdString(addresses[i])));
  if (!WaitFor([&] { return loaded >= 2; }, 60000)) return 1;
  std::printf("bare: loaded\n");
  std::fflush(stdout);
  WaitFor([&] { return fs::exists(go); }, 600000);
  for (size_t i = 2; i < addresses.size(); ++i) {
    const int before = loaded;
    views[i % 2]->load(QUrl(QString::fromStdString(addresses[i])));
    if (!WaitFor([&] { return loaded > before; }, 60000)) return 1;
  }
  std::printf("bare: walked\n");
  std::fflush(stdout);
  return app.exec();
}

struct TFigures {
  std::vector<double> FromExec, FromWindow, Kb, Renderers, WalkKb, WalkRenderers, CpuMs;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Print(const char* what, const TFigures& f) {
  std::printf(
      "%-36s exec->loaded median %7.1f ms (window->loaded %7.1f ms, CPU of the process tree %7.1f ms)   PSS median"
      " %7.1f MB   engine processes %.0f  (%zu runs)\n",
      what, Median(f.FromExec), Median(f.FromWindow), Median(f.CpuMs), Median(f.Kb) / 1024.0, Median(f.Renderers),
      f.FromExec.size());
  std::printf("%-36s after the walk: PSS median %7.1f MB   engine processes %.0f\n", "", Median(f.WalkKb) / 1024.0,
              Median(f.WalkRenderers));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child")
    return RunChild(argv[2], argv[3], argv[4], std::atoll(argv[5]), argv[6]);
  if (argc >= 5 && std::string(argv[1]) == "--bare")
    return RunBare(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  int runs = 5;
  bool detail = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--detail") detail = true;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-proxy-server");
  }
  const fs::path temp = MakePrivateTempFolder("yoxa-bench-main-");
  qputenv("YOXA_REGISTRY_FILE", QByteArray::fromStdString((temp / "registry.ini").string()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((temp / "config").string()));
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((temp / "runtime").string()));
  fs::create_directories(temp / "runtime");
  fs::permissions(temp / "runtime", fs::perms::owner_all);
  standin::TStandinOptions options;
  options.StateDir = temp / "standin";
  options.WithHttps = false;
  standin::TStandin standin(options);
  standin.Start();
  const std::string pages = standin.BaseUrl(standin::kTrialSiteServer);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  TFigures figures[2];
  const char* modes[2] = {"main", "bare"};
  for (int run = 0; run < runs; ++run) {
    for (int mode = 0; mode < 2; ++mode) {
      const fs::path result = temp / ("result-" + std::to_string(run) + modes[mode]);
      // The bare program loads what the main window's walk of this run showed.
      const fs::path walked = temp / ("walked-" + std::to_string(run));
      const pid_t child = StartProcess(
          self, {"--child", modes[mode], pages, result.string(), std::to_string(MonotonicNs()), walked.string()});
      const std::optional<int> code = WaitProcess(child, 180000);
      double fromExec = 0, fromWindow = 0, kb = 0, renderers = 0, walkKb = 0, walkRenderers = 0, cpuMs = 0;
      std::ifstream in(result);
      if (code == 0 && (in >> fromExec >> fromWindow >> kb >> renderers >> walkKb >> walkRenderers >> cpuMs)) {
        figures[mode].CpuMs.push_back(cpuMs);
        figures[mode].FromExec.push_back(fromExec);
        figures[mode].FromWindow.push_back(fromWindow);
        figures[mode].Kb.push_back(kb);
        figures[mode].Renderers.push_back(renderers);
        figures[mode].WalkKb.push_back(walkKb);
        figures[mode].WalkRenderers.push_back(walkRenderers);
        std::string startDetail, walkDetail;
        in >> startDetail >> walkDetail;
        if (detail) {
          std::printf("run %d %s: start %s\nrun %d %s: after the walk %s\n", run, modes[mode], startDetail.c_str(), run,
                      modes[mode], walkDetail.c_str());
        }
      } else {
        std::fprintf(stderr, "bench_mainwindow: a %s run failed\n", modes[mode]);
      }
    }
  }
  if (!figures[0].FromExec.empty()) Print("main window, home page loaded", figures[0]);
  if (!figures[1].FromExec.empty()) Print("bare QWebEngineView x2, same pages", figures[1]);
  if (!figures[0].FromExec.empty() && !figures[1].FromExec.empty()) {
    std::printf("ratio main/bare: start %.2fx (CPU %.2fx), memory at start %.2fx, memory after the walk %.2fx\n",
                Median(figures[0].FromExec) / Median(figures[1].FromExec),
                Median(figures[0].CpuMs) / Median(figures[1].CpuMs), Median(figures[0].Kb) / Median(figures[1].Kb),
                Median(figures[0].WalkKb) / Median(figures[1].WalkKb));
  }
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return figures[0].FromExec.empty() || figures[1].FromExec.empty() ? 1 : 0;
}
