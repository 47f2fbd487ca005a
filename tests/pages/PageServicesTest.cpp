// Every page the main window makes receives the page services, finds the
// others through the page directory, and sits in its login hook for exactly
// as long as it lives.
#include <gtest/gtest.h>
#include <QTimer>

#include <map>

#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LoginSetup.h"
#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MainPlayerHost.h"
#include "shell/pages/PageDirectory.h"
#include "tests/pages/PagesTestSupport.h"
#include "tests/shell/PageTestHarness.h"

namespace yoxa {
namespace {

using TCallLog = std::vector<std::string>;

// A page of any slot: it records what it received and every call that
// reaches it; the page classes below offer their slot's interface.
class TRecordingPage : public TBasicForm {
 public:
  // The services are copied into the page, so a test can compare what this page got with what the
  // window was given. The log is held by reference and must outlive the page.
  TRecordingPage(IPageHost& host, const TPageServices& services, QWidget* parent, int32_t slot, TCallLog& calls)
      : TBasicForm(host, QStringLiteral("page"), parent), Services(services), Slot(slot), Calls_(calls) {
    // A page joins the login hooks only in the slots that have one. The friends page is not
    // listed: its hook takes the object itself, so TFriendsRecorder sits in it from its own
    // constructor. Without the default case's silence a plain page would need a hook of its own.
    switch (slot) {
      case kMusicLibSlot:
        SitInLoginHook(services.Pages, kMusicLibLoginPage);
        break;
      case kMyMusicSlot:
        SitInLoginHook(services.Pages, kMyMusicLoginPage);
        break;
      case kProgramEditSlot:
        SitInLoginHook(services.Pages, kProgramEditLoginPage);
        break;
      case kUploadMusicFileSlot:
        SitInLoginHook(services.Pages, kUploadLoginPage);
        break;
      default:
        break;
    }
  }
  void LoggedIn() override { Record("LoggedIn"); }
  void LoggedOut() override { Record("LoggedOut"); }

  TPageServices Services;
  int32_t Slot;

 protected:
  // The slot number goes in front, so one shared log tells which page was called and in what
  // order: LoggedOut on slot 4 becomes "4 LoggedOut".
  void Record(const std::string& what) { Calls_.push_back(std::to_string(Slot) + " " + what); }

 private:
  TCallLog& Calls_;
};

// The constructor is inherited, so the base still picks the login hook from the slot.
class TMusicSearchRecorder final : public TRecordingPage, public IMusicSearchPage {
 public:
  using TRecordingPage::TRecordingPage;
  void SearchMusicLibrary(int32_t kind, const std::string& text) override {
    Record("search " + std::to_string(kind) + " " + text);
  }
  void ShowSongList(const std::string& songIds) override { Record("song list " + songIds); }
};

class TMyMusicRecorder final : public TRecordingPage, public IMyMusicPage {
 public:
  using TRecordingPage::TRecordingPage;
  void RefreshMyPrograms() override { Record("refresh programs"); }
  void ShowSongBlacklist(QWidget*) override { Record("blacklist"); }
};

// Serves two interfaces at once. LoggedIn and LoggedOut are overridden again here so that a call
// through any base declaring them, the page's or the friends interface's, ends in the same
// recorded line.
class TFriendsRecorder final : public TRecordingPage, public IAddBuddyPage, public IFriendsPage {
 public:
  TFriendsRecorder(IPageHost& host, const TPageServices& services, QWidget* parent, int32_t slot, TCallLog& calls)
      : TRecordingPage(host, services, parent, slot, calls) {
    // Passes the whole object, unlike the other slots, which pass the name of a hook; the base
    // constructor has already finished here.
    SitInLoginHook(services.Pages, *this);
  }
  void LoggedIn() override { Record("LoggedIn"); }
  void LoggedOut() override { Record("LoggedOut"); }
  void SetOnlineUsersInterval(int32_t milliseconds) override { Record("online " + std::to_string(milliseconds)); }
  void AddBuddy(const std::string& userId) override { Record("buddy " + userId); }
};

class TProgramEditorRecorder final : public TRecordingPage, public IProgramEditorPage {
 public:
  using TRecordingPage::TRecordingPage;
  void ShowProgramInEditor(const std::string& programId) override { Record("edit " + programId); }
};

// Chooses the class whose interfaces fit the slot; a slot without an interface of its own gets the
// plain recorder. The new page is handed to the caller and not kept here.
TRecordingPage* MakeRecordingPage(IPageHost& host, const TPageServices& services, QWidget* parent, int32_t slot,
                                  TCallLog& calls) {
  switch (slot) {
    case kMusicLibSlot:
      return new TMusicSearchRecorder(host, services, parent, slot, calls);
    case kMyMusicSlot:
      return new TMyMusicRecorder(host, services, parent, slot, calls);
    case kYoXaIMSlot:
      return new TFriendsRecorder(host, services, parent, slot, calls);
    case kProgramEditSlot:
      return new TProgramEditorRecorder(host, services, parent, slot, calls);
    default:
      return new TRecordingPage(host, services, parent, slot, calls);
  }
}

// Stands outside the page slots, so its lines carry no slot number: "recommend 9001".
class TRecordingRecommendation final : public IRecommendation {
 public:
  explicit TRecordingRecommendation(TCallLog& calls) : Calls_(calls) {}
  void ShowRecommendDialog(const std::string& programId) override { Calls_.push_back("recommend " + programId); }
  void ShowRecommendMailDialog(const std::string& programId) override {
    Calls_.push_back("recommend mail " + programId);
  }

 private:
  TCallLog& Calls_;
};

class PageServicesTest : public testing::Test {
 protected:
  // The page classes must be registered before MakeForm, since the window builds its pages from
  // them. Services starts as a copy of the harness's, so what is set on it afterwards leaves the
  // harness's own set as it was.
  void SetUp() override {
    for (int32_t slot = 0; slot < kPageSlotCount; ++slot) {
      // The slot is captured by value because the factory runs after the loop, while the window is
      // being made.
      RegisterPageClass(slot, [this, slot](IPageHost& host, const TPageServices& services, QWidget* parent) {
        TRecordingPage* page = MakeRecordingPage(host, services, parent, slot, Calls);
        Pages[slot] = page;
        return page;
      });
    }
    Harness.PartnerEdition = true;
    Services = Harness.Services;
    // Only the address counts: it lets a test recognise the pointer again. No data module or web
    // cache stands behind it, so nothing may dereference it.
    Services.DataModule = reinterpret_cast<TMainDataModule*>(&DataModuleStandIn);
    Services.WebCache = reinterpret_cast<TWebCache*>(&WebCacheStandIn);
    Services.Login = &Login;
    Services.PopNewSongIdList = [] { return std::string("1,2,3"); };
  }

  // The window goes first, while the log, the login gate and the directory its pages use still
  // exist. The registered factories capture this fixture and would outlive it, so they are
  // replaced as well.
  void TearDown() override {
    Form.reset();
    // The slots go back to what the other tests of this program expect.
    for (int32_t slot = 0; slot < kPageSlotCount; ++slot) RegisterPageClass(slot, {});
    RegisterWebPages();
  }

  // The user the login and the logout are for, as the session gives him.
  TUserInfo& User() { return *Harness.Services.Session.User; }

  void MakeForm() {
    TMainFormCollaborators with;
    with.Services = Services;
    // Lands in the same log as the pages' calls, so a call the window could not deliver breaks a
    // test's exact comparison.
    with.PageNotBuilt = [this](const std::string& call) { Calls.push_back("not built " + call); };
    Form = std::make_unique<TMainForm>(std::move(with));
  }

  // The user 10001 in a scratch install, without a session or local stores.
  test::TPageTestHarness Harness{test::OfflineUser()};
  int DataModuleStandIn = 0;
  int WebCacheStandIn = 0;
  pagestest::TGateLogin Login;
  TPageServices Services;
  TCallLog Calls;
  // Does not own the pages; its pointers dangle once Form is reset.
  std::map<int32_t, TRecordingPage*> Pages;
  // Declared last, so it is destroyed before the members it refers to, even without TearDown.
  std::unique_ptr<TMainForm> Form;
};

TEST_F(PageServicesTest, EveryPageReceivesEveryService) {
  MakeForm();
  // Keyed by slot, the map reaches this size only if the factory of each slot has run.
  ASSERT_EQ(Pages.size(), static_cast<std::size_t>(kPageSlotCount));
  for (const auto& [slot, page] : Pages) {
    SCOPED_TRACE(slot);
    const TPageServices& got = page->Services;
    EXPECT_EQ(got.DataModule, Services.DataModule);
    EXPECT_EQ(got.JobThread, Harness.Jobs.get());
    EXPECT_EQ(got.WebCache, Services.WebCache);
    EXPECT_EQ(got.Login, &Login);
    EXPECT_EQ(got.Player, &Harness.Player);
    EXPECT_EQ(got.Pages, &Harness.Directory);
    // Calling an empty std::function throws, so the test stops here before the call.
    ASSERT_TRUE(got.PopNewSongIdList);
    EXPECT_EQ(got.PopNewSongIdList(), "1,2,3");
    ASSERT_TRUE(got.IsPartnerEdition);
    EXPECT_TRUE(got.IsPartnerEdition());
    EXPECT_TRUE(got.ShowMiniWeb);
    // The panel and the timer are the window's own objects, so they are compared with the form and
    // not with the fixture's services.
    EXPECT_EQ(got.UserPanel, Form->FormManager().UserPanel());
    ASSERT_NE(got.UserPanel, nullptr);
    EXPECT_NE(got.UserPanel->SpaceLabel, nullptr);
    ASSERT_NE(got.PaymentTimer, nullptr);
    EXPECT_EQ(got.PaymentTimer, Form->PaymentTimer.get());
    // In milliseconds: 600,000 are ten minutes. The timer is made but not yet started.
    EXPECT_EQ(got.PaymentTimer->interval(), 600'000);
    EXPECT_FALSE(got.PaymentTimer->isActive());
  }
  // Every slot's navigation button works now that its page exists.
  for (QPushButton* button : Form->NavigationButtons) EXPECT_TRUE(button->isEnabled());
}

TEST_F(PageServicesTest, CallsBetweenPagesArriveThroughTheirInterfaces) {
  TRecordingRecommendation recommendation(Calls);
  // Enters the recommendation in the directory by hand, as no slot makes it. Declared after it,
  // the entry is destroyed first and never names a dead object.
  TPageDirectoryEntry entry(&Harness.Directory, recommendation);
  MakeForm();
  TMainPlayerHost playerHost;
  playerHost.SetMainForm(Form.get());

  bool cancel = false;
  // The kind in the link is not the kind the page gets: "fs:2|singer/" arrives as "search 1
  // singer", one lower and without the closing slash.
  Form->LinkCommand(QStringLiteral("http://yoxa:fs:2|singer/"), cancel);
  EXPECT_TRUE(cancel);
  Form->LinkCommand(QStringLiteral("http://yoxa:af:20001/"), cancel);
  Form->LinkCommand(QStringLiteral("http://yoxa:tj:9001/"), cancel);
  Form->SongBlackListMenuItemClick();
  // Here the kind is passed through unchanged, 1 staying 1, unlike in the link above.
  playerHost.SearchMusicLibrary(1, "player singer");
  playerHost.AddBuddy("20002");
  // A page reaches another only through the directory it was given.
  const TPageServices& fromMyMusic = Pages[kMyMusicSlot]->Services;
  ASSERT_NE(FindPage<IProgramEditorPage>(fromMyMusic), nullptr);
  FindPage<IProgramEditorPage>(fromMyMusic)->ShowProgramInEditor("7001");
  FindPage<IMyMusicPage>(Pages[kProgramEditSlot]->Services)->RefreshMyPrograms();
  FindPage<IMusicSearchPage>(Pages[kYoXaIMSlot]->Services)->ShowSongList("11,12");
  FindPage<IRecommendation>(Pages[kYoXaIMSlot]->Services)->ShowRecommendMailDialog("9002");

  // The order is part of the check: one log collects the lines of all pages and of the
  // recommendation.
  EXPECT_EQ(Calls, (TCallLog{"3 search 1 singer", "5 buddy 20001", "recommend 9001", "4 blacklist",
                             "3 search 1 player singer", "5 buddy 20002", "6 edit 7001", "4 refresh programs",
                             "3 song list 11,12", "recommend mail 9002"}));
}

TEST_F(PageServicesTest, LoginAndLogoutReachEachPageOnce) {
  MakeForm();
  User().IsGuest = true;
  TLoginShell shell = LoginShellOf(&Harness.Directory, nullptr);
  // Neither a picture worker nor a chat engine takes part, so the log shows the pages' share
  // alone.
  shell.UserPictureWorker = nullptr;
  shell.ChatEngine = nullptr;
  AfterLogin(shell);
  // The guest's login reaches the music search and the friends page.
  EXPECT_EQ(Calls, (TCallLog{"5 online 3000000", "3 LoggedIn", "5 LoggedIn"}));

  // Drops the login's lines, so the next comparison sees the logout only.
  Calls.clear();
  User().IsGuest = false;
  DoLogout(shell);
  // All five hooked pages are told, each once, and the music search comes last.
  EXPECT_EQ(Calls, (TCallLog{"7 LoggedOut", "6 LoggedOut", "4 LoggedOut", "5 LoggedOut", "3 LoggedOut"}));
}

TEST_F(PageServicesTest, NothingOfAFreedPageIsCalled) {
  MakeForm();
  // Every page, and the login parts of five pages, the user panel and the main window.
  EXPECT_EQ(Harness.Directory.Count(), static_cast<std::size_t>(kPageSlotCount) + 7);
  const TLoginShell made = LoginShellOf(&Harness.Directory, nullptr);
  EXPECT_NE(made.MusicLibPage, nullptr);
  // A cast across to a sibling base, which works because the page's real class derives from both.
  EXPECT_EQ(made.FriendsPage, dynamic_cast<IFriendsPage*>(Pages[kYoXaIMSlot]));
  Form.reset();
  // Looked up again after the window is gone; the pointers in made now dangle and must not be
  // used.
  const TLoginShell freed = LoginShellOf(&Harness.Directory, nullptr);
  // The cast gives the list one element type, and a null pointer stays null through it.
  for (const auto* hook : {freed.MusicLibPage, freed.MyMusicPage, freed.ProgramEditPage, freed.UploadPage,
                           static_cast<ILoginPage*>(freed.FriendsPage)}) {
    EXPECT_EQ(hook, nullptr);
  }
  // The window's and the user panel's entries must be gone too, not just the pages'.
  EXPECT_EQ(Harness.Directory.Count(), 0u);
  EXPECT_EQ(FindPage<IMusicSearchPage>(Services), nullptr);

  User().IsGuest = false;
  // The logout has to cope with empty hooks. The log was never cleared in this test, so it also
  // shows that making and freeing the window called no page.
  DoLogout(freed);
  EXPECT_TRUE(Calls.empty());
}

}  // namespace
}  // namespace yoxa
