// The main window's start beside a bare web view program, in one run against
// the stand-in's pages: from the window's creation to the home page's two
// views loaded, and the process's resident memory then; the bare program
// makes two QWebEngineViews loading the same two pages. Each run is a fresh
// process of this program (the engine starts once per process).
//   bench_mainwindow [--runs N]   (default 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "shell/web/zW6Viewer.h"
#include "shell/web/WebViewProfile.h"
#include "tools/standin/Standin.h"

namespace {

namespace fs = std::filesystem;
using namespace yoxa;

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// One measured start in this process; writes "milliseconds kilobytes" to result.
int RunChild(const std::string& mode, const std::string& pagesBase, const std::string& result) {
  int argc = 1;
  char name[] = "bench_mainwindow";
  char* argv[] = {name, nullptr};
  PrepareWebEngineEnvironment();
  QApplication app(argc, argv);
  SetMainThread();
  TBuiltinSettings settings = BuiltinSettings();
  settings.UpdateHostUrl = pagesBase;
  SetBuiltinSettings(settings);
  ProfileWebHost = pagesBase;
  TWebViewSettings web;
  web.ExtraServiceHosts = {"127.0.0.1"};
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
    for (const char* page : {"/q7v/filefolder/staticfiles/index_right_top.htm",
                             "/q7v/filefolder/staticfiles/index_right_bottom.htm"}) {
      auto* view = new QWebEngineView(bare.get());
      row->addWidget(view);
      QObject::connect(view->page(), &QWebEnginePage::loadFinished, count);
      view->load(QUrl(QString::fromStdString(pagesBase + page)));
    }
    bare->show();
  }
  QTimer::singleShot(60000, qApp, [] { qApp->exit(1); });
  const int code = app.exec();
  if (code != 0) std::fprintf(stderr, "bench_mainwindow: %s: exit %d, %d pages loaded, %d failed after %lld ms\n", mode.c_str(), code, loaded, failed, static_cast<long long>(clock.elapsed()));
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::ofstream(result) << ms << " " << ResidentKb() << "\n";
  form.reset();
  bare.reset();
  return code;
}

void Print(const char* what, std::vector<double> ms, std::vector<double> kb) {
  std::sort(ms.begin(), ms.end());
  std::sort(kb.begin(), kb.end());
  std::printf("%-36s median %8.1f ms  min %8.1f ms   RSS median %7.1f MB  (%zu runs)\n", what, ms[ms.size() / 2],
              ms.front(), kb[kb.size() / 2] / 1024.0, ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return RunChild(argv[2], argv[3], argv[4]);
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
  const std::string pages = standin.BaseUrl("pages");
  const fs::path self = fs::read_symlink("/proc/self/exe");
  std::vector<double> ms[2], kb[2];
  const char* modes[2] = {"main", "bare"};
  for (int run = 0; run < runs; ++run) {
    for (int mode = 0; mode < 2; ++mode) {
      const fs::path result = temp / ("result-" + std::to_string(run) + modes[mode]);
      const pid_t child = StartProcess(self, {"--child", modes[mode], pages, result.string()});
      const std::optional<int> code = WaitProcess(child, 120000);
      double time = 0, rss = 0;
      std::ifstream in(result);
      if (code == 0 && (in >> time >> rss)) {
        ms[mode].push_back(time);
        kb[mode].push_back(rss);
      } else {
        std::fprintf(stderr, "bench_mainwindow: a %s run failed\n", modes[mode]);
      }
    }
  }
  if (!ms[0].empty()) Print("main window to home page loaded", ms[0], kb[0]);
  if (!ms[1].empty()) Print("bare QWebEngineView x2, same pages", ms[1], kb[1]);
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return ms[0].empty() || ms[1].empty() ? 1 : 0;
}
