// The main window's start beside a bare web view program, in one run against
// the stand-in's site: from the program's exec to the home page's two views
// loaded, and then the memory of the whole program, its web-engine processes
// included (proportional set size, so shared pages count once), and the number
// of its web-engine processes; the bare program makes two QWebEngineViews
// loading the same two pages. Each run is a fresh process of this program
// (the engine starts once per process).
//   bench_mainwindow [--runs N]   (default 5)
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
#include <map>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/HomePageUnit.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/web/WebViewProfile.h"
#include "shell/web/zW6Viewer.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialSite.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;

long PssKb(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10);
  }
  return 0;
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

long long MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One measured start in this process; writes "milliseconds-from-exec
// milliseconds-from-window kilobytes renderers" to result.
int RunChild(const std::string& mode, const std::string& pagesBase, const std::string& result, long long spawnedNs) {
  int argc = 1;
  char name[] = "bench_mainwindow";
  char* argv[] = {name, nullptr};
  if (mode == "main") {
    // What the client sets before its application (RunClient).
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
  TWebViewSettings web;
  web.ExtraServiceHosts = {"127.0.0.1"};
  web.InstallFolder = &AppPath;
  web.UserFolder = &UserDataPath;
  SetWebViewSettings(web);
  RegisterWebPages();

  int loaded = 0;
  QElapsedTimer clock;
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<QWidget> bare;
  int failed = 0;
  auto count = [&loaded, &failed](bool ok) {
    if (!ok) ++failed;
    if (ok && ++loaded == 2) QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  };
  clock.start();
  if (mode == "main") {
    form = std::make_unique<TMainForm>(TMainFormCollaborators{});
    auto* home = form->FormManager().FindPage<THomePageForm>();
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
  // The engine's processes settle once the pages are shown.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  long pss = 0;
  int renderers = 0;
  for (const pid_t pid : ProcessTree(::getpid())) {
    pss += PssKb(pid);
    if (IsEngineProcess(pid)) ++renderers;
  }
  std::ofstream(result) << fromExec << " " << fromWindow << " " << pss << " " << renderers << "\n";
  form.reset();
  bare.reset();
  return code;
}

struct TFigures {
  std::vector<double> FromExec, FromWindow, Kb, Renderers;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Print(const char* what, const TFigures& f) {
  std::printf(
      "%-36s exec->loaded median %7.1f ms (window->loaded %7.1f ms)   PSS median %7.1f MB   engine processes %.0f"
      "  (%zu runs)\n",
      what, Median(f.FromExec), Median(f.FromWindow), Median(f.Kb) / 1024.0, Median(f.Renderers), f.FromExec.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--child") return RunChild(argv[2], argv[3], argv[4], std::atoll(argv[5]));
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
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
      const pid_t child =
          StartProcess(self, {"--child", modes[mode], pages, result.string(), std::to_string(MonotonicNs())});
      const std::optional<int> code = WaitProcess(child, 120000);
      double fromExec = 0, fromWindow = 0, kb = 0, renderers = 0;
      std::ifstream in(result);
      if (code == 0 && (in >> fromExec >> fromWindow >> kb >> renderers)) {
        figures[mode].FromExec.push_back(fromExec);
        figures[mode].FromWindow.push_back(fromWindow);
        figures[mode].Kb.push_back(kb);
        figures[mode].Renderers.push_back(renderers);
      } else {
        std::fprintf(stderr, "bench_mainwindow: a %s run failed\n", modes[mode]);
      }
    }
  }
  if (!figures[0].FromExec.empty()) Print("main window, home page loaded", figures[0]);
  if (!figures[1].FromExec.empty()) Print("bare QWebEngineView x2, same pages", figures[1]);
  if (!figures[0].FromExec.empty() && !figures[1].FromExec.empty()) {
    std::printf("ratio main/bare: start %.2fx, memory %.2fx\n",
                Median(figures[0].FromExec) / Median(figures[1].FromExec),
                Median(figures[0].Kb) / Median(figures[1].Kb));
  }
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return figures[0].FromExec.empty() || figures[1].FromExec.empty() ? 1 : 0;
}
