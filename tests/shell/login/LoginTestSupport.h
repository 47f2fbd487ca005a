#pragma once
// What the login tests share: an in-process stand-in with the endpoints
// pointed at it, a private install folder with its settings file, the agents,
// and a recorder of the message boxes the routines show (answered at once).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/QtText.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/MessageBoxUnit.h"
#include "tests/FtpStandin.h"
#include "tests/TestSupport.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

class TLoginStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Standin = std::make_unique<standin::TStandin>(standin::TStandinOptions{Temp / "standin", {}, true});
    Standin->Start();
    SavedServerConfig = ServerConfig;
    PointServerConfigAtStandin(*Standin);
    SavedAppPath = AppPath;
    App = Temp / "app";
    std::filesystem::create_directories(App / "Data");
    std::filesystem::create_directories(App / "Down/SongInfo");
    std::filesystem::create_directories(App / "bin");
    AppPath = WithTrailingSlash(App.string());
    EditionConfig = TApKind();
    EditionConfig.ApKind = "YoXa";
    CurUserInfo = TUserInfo();
    LoginBusy = false;
    CreateCommAgents();
    OpenCacheIni(AppPath);
  }
  void TearDown() override {
    CloseCacheIni();
    FreeLocalStores();
    CommAgent.reset();
    SessionlessCommAgent.reset();
    ServerConfig = SavedServerConfig;
    AppPath = SavedAppPath;
    Standin->Stop();
  }
  standin::TRequestHostState& Host() { return Standin->State<standin::TRequestHostState>(standin::kRequestHostModule); }
  void ScriptStatus(const std::string& answer) {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    Host().ServerStatusAnswer = answer;
  }
  // Answers every message box that shows with OK (or Yes) and keeps its text.
  void AnswerBoxes(int answer = kMessageBoxOk) {
    BoxAnswer = answer;
    WatchBoxes = true;
    WatchForBox();
  }
  void WatchForBox() {
    // The watcher polls until a box shows, which may be in a later test: it
    // answers only while this test lives.
    std::weak_ptr<int> alive = Alive;
    testing_support::WhenShown<TMessageBoxForm>([this, alive](TMessageBoxForm* box) {
      if (alive.expired()) return;
      Boxes.push_back(box->MsgLabel->text().toStdString());
      box->done(BoxAnswer);
      if (WatchBoxes)
        QTimer::singleShot(0, [this, alive] {
          if (!alive.expired()) WatchForBox();
        });
    });
  }

  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TScopedEnv NoCaOverride{"YOXA_CA_FILE", std::nullopt};
  TTempFolder Temp;
  TScopedEnv Registry{"YOXA_REGISTRY_FILE", (Temp / "registry.ini").string()};
  TScopedEnv ConfigHome{"XDG_CONFIG_HOME", (Temp / "config").string()};
  std::unique_ptr<standin::TStandin> Standin;
  TServerConfig SavedServerConfig;
  std::string SavedAppPath;
  std::filesystem::path App;
  std::vector<std::string> Boxes;  // UTF-8
  int BoxAnswer = kMessageBoxOk;
  bool WatchBoxes = false;
  std::shared_ptr<int> Alive = std::make_shared<int>(0);
};

}  // namespace yoxa::test
