// Renders the friends page of the stand-in's "tester" (friends in two groups
// and the customer-service group, some online), its random online users, the
// find-users dialog with a page of results and the friend-request dialog to
// PNG files in the folder given, so a person can look at them.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/stores/UserLists.h"
#include "service/transport/CommAgent.h"
#include "shell/community/friends/AddBuddyHintUnit.h"
#include "shell/community/friends/BuddyListSheet.h"
#include "shell/community/friends/OnlineUsersList.h"
#include "shell/community/friends/YoXaIMUnit.h"
#include "shell/community/friends/dcPageControl.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "tools/shots/WindowShot.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"

using namespace yoxa;

namespace {

// Runs the event loop in rounds with a 10 ms sleep after each, so the default of 20 gives timers,
// queued slots and replies from other threads at least 200 ms to reach the widgets. Without the
// pumping, nothing posted to this thread would be handled while it waits.
void Settle(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The page's width in the main window at the window's first size.
constexpr int kClientPageWidth = 952;

// Checks the condition up to 2000 times with one Settle round between checks, which is 20 seconds
// or a little more before it gives up. The condition is evaluated once more for the return value,
// so it must be cheap and give the same answer when asked twice.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) Settle(1);
  return done();
}

// Settles before the shot so that layout and painting queued by the last change are in the
// picture; callers need no wait of their own for that.
bool Save(QWidget& window, const QString& file) {
  Settle();
  return shots::SaveWindowShot(window, file, "friends-shots", 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SetMainThread();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const std::filesystem::path temp = MakePrivateTempFolder("yoxa-friends-shots-");
  // The registry path is set before any service object exists, so the run works on its private
  // file. setenv copies the text, so the temporary path may die at the end of the statement.
  setenv("YOXA_REGISTRY_FILE", (temp / "registry.ini").c_str(), 1);
  setenv("no_proxy", "127.0.0.1", 1);

  standin::TStandin standin(standin::TStandinOptions{temp / "standin", {}, false});
  standin.Start();
  auto& host = standin.State<standin::TRequestHostState>(standin::kRequestHostModule);
  THttpCommAgent agent;
  const auto [session, key] = host.OpenSession("10001");
  agent.SetKey(std::to_string(key));
  agent.SetSession(session);
  agent.Host = "127.0.0.1:" + std::to_string(standin.Port(standin::kRequestHostModule));

  TUserInfo user;
  user.Id = "10001";
  user.LoginName = "tester";
  user.NickName = Utf8ToGbk("测试用户");
  const std::string appFolder = temp.string() + "/";
  const std::string userFolder = (temp / "10001").string() + "/";
  std::filesystem::create_directories(temp / "10001");
  ProfileWebHost = "127.0.0.1/";

  TExecuteComFunction jobs(true);
  jobs.SetPollInterval(5);
  jobs.Start();
  TPageDirectory directory;
  TPageServices services;
  // These are plain pointers to locals of main and to globals. Whatever they point at has to
  // outlive the page, which is why the page lives in an inner block.
  services.Session.Agent = &agent;
  services.Session.User = &user;
  services.Session.AppPath = &appFolder;
  services.Session.UserDataPath = &userFolder;
  services.Session.ProfileWebHost = &ProfileWebHost;
  services.Session.Stores.Buddies = {&BuddyStore,      &BuddyStatusStore, &OnlineStatusStore,
                                     &BuddyGroupStore, &BuddyInfoStore,   &PendingBuddyStore};
  services.JobThread = &jobs;
  services.Pages = &directory;
  TFriendsPageSettings settings;
  settings.Pictures.DataFolder = appFolder;
  TStandalonePageHost pageHost;
  int status = 0;
  {
    TYoXaIMForm page(pageHost, services, nullptr, settings);
    page.resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    page.show();
    page.LoggedIn();
    // A timeout only marks the run as failed; the remaining pictures are still made, so a person
    // can see how far the page got.
    if (!WaitFor([&] { return page.BuddiesLoaded; })) status = 1;
    // A buddy with a profile, two programs and a dozen comments.
    page.RefreshBuddyDetail("10003", true);
    if (TVirtualNode* row = page.RowOf(kBuddyNode, "10003"))
      page.BuddyList->BuddyVirtualStringTree->SetFocusedNode(row);
    // The result is ignored, so a picture that never loads delays the shot but doesn't fail the
    // run. The buddy is looked up by id in each round because the tree may change between rounds,
    // and kept indexes could then point at another row.
    WaitFor([&] {
      const TBuddyNodePlace place = FindBuddyNode(page.Tree(), "10003", {kBuddyNode});
      return place.Found() && page.Tree().Roots[place.Root].Children[place.Child].Data.PictureLoaded != 0;
    });
    // The row is already focused, so focusing it again need not raise a change. Calling the
    // handler directly shows the detail again now that the picture is there.
    if (TVirtualNode* row = page.RowOf(kBuddyNode, "10003")) page.BuddyVirtualStringTreeChange(row);
    if (!Save(page, folder + "/friends-page.png")) status = 1;
    // As wide as the main window shows it at its first size: the grids' name
    // columns take what the links leave.
    page.resize(kClientPageWidth, TBasicForm::kDesignHeight);
    if (!Save(page, folder + "/friends-page-wide.png")) status = 1;
    page.resize(TBasicForm::kDesignWidth, TBasicForm::kDesignHeight);
    // A group's name edited in its row.
    if (TVirtualNode* row = page.RowOf(kBuddyGroupNode, "5")) {
      // The rename call takes no row, so the group has to be focused first.
      page.BuddyList->BuddyVirtualStringTree->SetFocusedNode(row);
      page.ReNameGroupMenuItemClick();
      if (!Save(page, folder + "/friends-rename-group.png")) status = 1;
      if (QLineEdit* editor = page.GroupNameEditor()) {
        // sendEvent delivers at once and doesn't take ownership, so the key event can live on the
        // stack.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &escape);
      }
    }

    page.OnlineUsers->RefreshOnlineUsers();
    // The running timer serves as the sign that the refresh has come back. The result is ignored,
    // and the tab is pictured either way.
    WaitFor([&] { return page.OnlineUsers->OnlineUsersTimer->isActive(); });
    page.dcPageControl1->setCurrentIndex(1);
    if (!Save(page, folder + "/friends-online-users.png")) status = 1;

    TSearchUsersSettings search;
    search.Services = services;
    TSearchUserForm form(search);
    form.show();
    if (!Save(form, folder + "/friends-find-users.png")) status = 1;
    form.OnlineRadio->setChecked(true);
    // The handler is called as the button would call it; the only wait for the results is the
    // settling inside Save.
    form.SearchButtonClick();
    if (!Save(form, folder + "/friends-find-users-results.png")) status = 1;

    TAddBuddyHintForm hint;
    hint.RequestMemo->setPlainText(QString::fromUtf8("你好！我们一起听歌吧。"));
    hint.show();
    if (!Save(hint, folder + "/friends-request.png")) status = 1;
    page.LoggedOut();
  }
  jobs.Terminate();
  jobs.WaitFor();
  standin.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);
  return status;
}
