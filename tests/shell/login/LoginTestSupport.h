#pragma once
// What the login tests share: an in-process stand-in with its HTTPS login,
// the page-test harness on it (the session with its agents, user, install
// folder and settings file, the login's endpoints pointed at the stand-in,
// every global put back afterwards), and a recorder of the skinned message
// boxes the dialogs show (answered at once).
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
#include "shell/login/LoginUnit.h"
#include "tests/FtpStandin.h"
#include "tests/TestSupport.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/Login.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

class TLoginStandinTest : public ::testing::Test, public TOwnStandin {
 protected:
  void SetUp() override {
    StartStandin();
    App = Temp / "app";
    std::filesystem::create_directories(App / "Down/SongInfo");
    std::filesystem::create_directories(App / "bin");
    // No one has logged in yet: the tests log in through the stand-in's
    // HTTPS login into the harness's session.
    TPageTestOptions options;
    options.UserId.clear();
    options.Standin = Standin.get();
    options.AppFolder = App;
    options.StandinSession = false;
    options.CreateStores = false;
    options.LoginEndpoints = true;
    options.OpenCacheIni = true;
    Harness = std::make_unique<TPageTestHarness>(std::move(options));
  }
  void TearDown() override {
    Harness.reset();
    PendingAccount = SavedPendingAccount;
    Standin->Stop();
  }
  // The session the dialogs and routines are handed, its agent, user and
  // remembered logins.
  const TPageSession& Session() const { return Harness->Session(); }
  THttpCommAgent& Agent() const { return *Harness->Agent; }
  TUserInfo& User() const { return *Harness->Session().User; }
  TCacheInifile& Cache() const { return *Harness->Cache; }
  void ScriptStatus(const std::string& answer) {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    Host().ServerStatusAnswer = answer;
  }
  // The texts (UTF-8) of the boxes shown through the session, which answers
  // them at once (Harness->BoxAnswer).
  std::vector<std::string> SessionBoxes() const {
    std::vector<std::string> texts;
    for (const TRecordedBox& box : Harness->Boxes) texts.push_back(box.Text);
    return texts;
  }
  // The dialogs that show the kit's own box: answers every one that shows
  // with OK (or Yes) and keeps its text.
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

  std::unique_ptr<TPageTestHarness> Harness;
  TPendingAccount SavedPendingAccount = PendingAccount;
  std::filesystem::path App;
  std::vector<std::string> Boxes;  // UTF-8
  int BoxAnswer = kMessageBoxOk;
  bool WatchBoxes = false;
  std::shared_ptr<int> Alive = std::make_shared<int>(0);
};

}  // namespace yoxa::test
