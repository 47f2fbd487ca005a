// The main window with doubles of the login routines, the player and the
// tray: navigation buttons and the first page, the history and breadcrumb of
// the guide and the DJ zone, the search box, the news line and the
// advertisements, the page manager, the detail popup, the lost connection and
// the commands other copies hand over.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <thread>

#include "platform/HandOver.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LoginSetup.h"
#include "service/session/WindowCommands.h"
#include "shell/controls/ScrollLabel.h"
#include "shell/controls/ShapeButtonControl.h"
#include "shell/controls/SkinWindow.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "shell/pages/CurUserInfoAndVDUnit.h"
#include "shell/pages/DJZoneUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/MainCaptionPanel.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MainPlayerHost.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/MusicGuideUnit.h"
#include "shell/pages/PageWebView.h"
#include "tests/TestSupport.h"
#include "tests/pages/PagesTestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using pagestest::TGateLogin;
using test::WaitUntil;

// Keeps each polling interval the main window asks for, in order, so that a test can compare the
// whole sequence.
class TRecordingChat final : public IChatPolling {
 public:
  void SetInterval(int32_t milliseconds) override { Intervals.push_back(milliseconds); }
  void LoggedOut() override {}
  std::vector<int32_t> Intervals;
};

// The arguments of one request to log in again. The callback's last text is not kept.
struct TRelogin {
  int Silent;
  int IntervalMs;
  std::string Name;
};

// Builds a main window whose ways out, such as messages, popups, logout, relogin and favourites,
// are callbacks that write into the members below. A test drives the window through its buttons,
// commands or posted messages and then compares those records. A callback that has to answer, such
// as the popup, returns what the test has put into a member.
class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    // The relogin cases expect this name to be handed back after a lost connection.
    User().LoginName = "tester";
    User().Password = "test1234";
    RegisterWebPages();
    Form = MakeForm();
  }

  // The window goes first. Its callbacks write into members declared after Form, which would
  // otherwise be destroyed before it.
  void TearDown() override { Form.reset(); }

  // The user the main window works for, as the session gives him.
  TUserInfo& User() { return *Harness.Services.Session.User; }

  // The main menu, as the caption's menu buttons pop it up.
  QMenu* MainPopMenu() const {
    auto* menu = Form->findChild<QMenu*>(QStringLiteral("MainPopMenu"));
    // ASSERT_NE cannot be used here, because it returns without a value and this function has to
    // return a pointer.
    EXPECT_NE(menu, nullptr);
    return menu;
  }

  // Makes a window tied to this fixture. The callbacks capture the fixture itself, so they see
  // changes a test makes to members such as PopupResult, Program or About after the window was
  // built.
  std::unique_ptr<TMainForm> MakeForm() {
    TMainFormCollaborators with;
    with.Services = Harness.Services;
    // The login double is set after the services are copied. In the other order the copy would
    // overwrite it.
    with.Services.Login = &Login;
    // The text is kept as it comes, in GBK where it has Chinese characters, so expectations on
    // Unbuilt convert with Utf8ToGbk. Messages and hints are converted here instead and compared
    // as UTF-8.
    with.PageNotBuilt = [this](const std::string& call) { Unbuilt.push_back(call); };
    with.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    with.ShowWaitHint = [this](const std::string& text) { Hints.push_back(GbkToUtf8(text)); };
    with.DoLogout = [this] {
      ++Logouts;
      // A test can set this hook to make something happen in the middle of a logout, such as a
      // second failure.
      if (DuringLogout) DuringLogout();
    };
    with.SetLoggedOutState = [this] { ++LoggedOutStates; };
    with.StartRelogin = [this](int silent, int intervalMs, const std::string& name, const std::string&) {
      Relogins.push_back({silent, intervalMs, name});
    };
    with.ShowMiniWeb = [this](const std::string& url, const std::string& caption, int32_t buttonKind,
                              int32_t sizeKind) {
      Popups.push_back(GbkToUtf8(caption) + " " + std::to_string(buttonKind) + " " + std::to_string(sizeKind) + " " +
                       url);
      return PopupResult;
    };
    with.CurrentProgram = [this] { return Program; };
    with.AddProgramToFavorites = [this](const TProgramInfo& program) {
      Favourites.push_back("program " + program.Id + " " + program.Name);
      return Utf8ToGbk("已收藏");
    };
    with.AddStationToFavorites = [this](const TStationInfo& station) {
      Favourites.push_back("station " + station.Id + " " + station.Name);
    };
    with.AboutClick = [this] {
      if (About) About();
    };
    // A lost connection is handled when a timer runs out. One millisecond keeps the tests short,
    // yet the handling still comes later than the message.
    with.FailureDelayMs = 1;
    return std::make_unique<TMainForm>(std::move(with));
  }

  // The page has to exist, as the pointer is used without a check. Slots whose page is not built
  // would give null here.
  TMusicGuideForm& Guide() { return *Form->FormManager().FindPage<TMusicGuideForm>(); }
  TDJZoneForm& DJZone() { return *Form->FormManager().FindPage<TDJZoneForm>(); }

  std::vector<std::string> Crumbs() const {
    std::vector<std::string> captions;
    // The breadcrumb is read from the left, so the last text is the place now shown. Captions are
    // GBK and converted for comparison.
    TShapeButtonCollection& buttons = Form->GuideBar->Buttons();
    for (int index = 0; index < buttons.Count(); ++index)
      captions.push_back(GbkToUtf8(buttons.Items(index)->Caption()));
    return captions;
  }

  // The history as "b<slot>" for button steps and "p<section>" for page steps.
  std::vector<std::string> History() const {
    std::vector<std::string> items;
    const TOperationQueue& queue = Form->OperationQueue();
    for (int32_t index = 0; index < queue.Count(); ++index) {
      const TOperationItem& item = queue.Items(index);
      // The two kinds of step keep their number in different places: a button step has its slot as
      // the first value, a page step its section as the second. So "b8" is the button of slot 8
      // and "p3" is section 3.
      if (item.Kind == kButtonStep) {
        items.push_back("b" + std::to_string(item.Values.front().toInt()));
      } else {
        items.push_back("p" + std::to_string(item.Values.at(1).toInt()));
      }
    }
    return items;
  }

  void ShowForm() {
    Form->show();
    // Waits until the window is really on the screen, since several tests check visibility and
    // timers that depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }

  // The user 10001 "测试者" without a session: the window's requests reach no host.
  test::TPageTestHarness Harness{test::OfflineUser(Utf8ToGbk("测试者"))};
  // Counts how often a login was offered in Asked. With GuestStays set, the user declines it.
  TGateLogin Login;
  std::unique_ptr<TMainForm> Form;
  std::vector<std::string> Unbuilt;
  std::vector<std::string> Messages;
  std::vector<std::string> Hints;
  std::vector<std::string> Popups;
  std::vector<std::string> Favourites;
  std::vector<TRelogin> Relogins;
  std::function<void()> DuringLogout;
  std::function<void()> About;
  // Popups end as closed unless a test asks for the action.
  int PopupResult = kMiniWebClosed;
  TProgramInfo Program;
  int Logouts = 0;
  int LoggedOutStates = 0;
};

// ---- Navigation buttons and the first page ----

TEST_F(MainFormTest, FirstShowOpensTheHomePageWithOneButtonStep) {
  ShowForm();
  // The home page is slot 0, so its step reads "b0" in the history.
  EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
  EXPECT_TRUE(Form->NavigationButtons[kHomePageSlot]->isChecked());
  EXPECT_EQ(History(), (std::vector<std::string>{"b0"}));
  // Showing again opens no page of its own.
  Form->hide();
  ShowForm();
  EXPECT_EQ(History(), (std::vector<std::string>{"b0"}));
}

// The saved setting, the slot it has to open, and the history expected afterwards.
struct TFirstPageCase {
  const char* Setting;
  int32_t Slot;
  std::vector<std::string> History;
};

class FirstPageTest : public MainFormTest, public testing::WithParamInterface<TFirstPageCase> {};

// Opens the page without showing the window, so the automatic first page of a first show cannot
// mix its own step into the history.
TEST_P(FirstPageTest, SettingNamesThePageAndItsStep) {
  Form->OpenFirstPage(GetParam().Setting);
  EXPECT_EQ(Form->CurrentButton(), GetParam().Slot);
  // The window itself is hidden, so isVisible would be false. isVisibleTo asks whether the page
  // would show if the window did.
  EXPECT_TRUE(Form->FormManager().PageAt(GetParam().Slot)->isVisibleTo(Form.get()));
  EXPECT_EQ(History(), GetParam().History);
  EXPECT_EQ(Login.Asked, 0);  // no login is asked
}

INSTANTIATE_TEST_SUITE_P(Settings, FirstPageTest,
                         testing::Values(TFirstPageCase{"TMusicGuideForm", kMusicGuideSlot, {"p1"}},
                                         TFirstPageCase{"TDJZoneForm", kDJZoneSlot, {"p1"}},
                                         // Pages not part of the client yet, the personal space and
                                         // anything else: the home page.
                                         TFirstPageCase{"TMusicLibForm", kHomePageSlot, {"b0"}},
                                         TFirstPageCase{"TYoXaIMForm", kHomePageSlot, {"b0"}},
                                         TFirstPageCase{"TYoKoForm", kHomePageSlot, {"b0"}},
                                         TFirstPageCase{"", kHomePageSlot, {"b0"}},
                                         TFirstPageCase{"TNoSuchForm", kHomePageSlot, {"b0"}}),
                         [](const testing::TestParamInfo<TFirstPageCase>& info) {
                           // A test name must not be empty, and one of the settings is.
                           return *info.param.Setting ? std::string(info.param.Setting) : std::string("NoSetting");
                         });

// The window has no frame of the window manager's: its caption is the one
// title bar, and its maximise button shows restore however the window came
// to be maximised (the button, the window manager).
TEST_F(MainFormTest, TheCaptionIsTheOnlyTitleBarAndItsMaximizeButtonFollowsTheWindow) {
  ShowForm();
  EXPECT_TRUE(Form->windowFlags() & Qt::FramelessWindowHint);
  auto* maximize = Form->findChild<TGlyphButton*>(QStringLiteral("MaximizButton"));
  ASSERT_NE(maximize, nullptr);
  // The window manager may carry this out later, so the glyph is awaited for up to five seconds.
  Form->showMaximized();
  EXPECT_TRUE(test::WaitUntil([&] { return maximize->Glyph() == TButtonGlyph::Restore; }, 5000));
  EXPECT_EQ(maximize->toolTip(), QStringLiteral("还原"));
  // The same button now restores the window, and its glyph and hint go back with it.
  maximize->click();
  EXPECT_TRUE(test::WaitUntil([&] { return !Form->isMaximized(); }, 5000));
  EXPECT_EQ(maximize->Glyph(), TButtonGlyph::Maximize);
  EXPECT_EQ(maximize->toolTip(), QStringLiteral("最大化"));
}

TEST_F(MainFormTest, ClickingTheButtonOfThePageShownChangesNothing) {
  ShowForm();
  // The click would normally untick a checked button. It has to stay ticked, and no second "b0"
  // may be recorded.
  Form->NavigationButtonClick(kHomePageSlot, true);
  EXPECT_EQ(History(), (std::vector<std::string>{"b0"}));
  EXPECT_TRUE(Form->NavigationButtons[kHomePageSlot]->isChecked());
}

TEST_F(MainFormTest, GuestDecliningTheLoginStaysOnThePageShown) {
  ShowForm();
  Login.GuestStays = true;
  QTest::mouseClick(Form->NavigationButtons[kYoKoSlot], Qt::LeftButton);  // open to guests: no question
  EXPECT_EQ(Login.Asked, 0);
  EXPECT_EQ(Form->CurrentButton(), kYoKoSlot);
  // The handler is called directly, because the button of this page is disabled and a mouse click
  // would not get through.
  Form->NavigationButtonClick(kMyMusicSlot, true);
  EXPECT_EQ(Login.Asked, 1);
  EXPECT_EQ(Form->CurrentButton(), kYoKoSlot);
  EXPECT_TRUE(Form->NavigationButtons[kYoKoSlot]->isChecked());
  EXPECT_FALSE(Form->NavigationButtons[kMyMusicSlot]->isChecked());
  // The declined page leaves no step. "b8" is the page opened just before.
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "b8"}));
  // The login is asked before the window finds that the page is not built, so declining leaves
  // nothing in Unbuilt.
  EXPECT_TRUE(Unbuilt.empty());
}

TEST_F(MainFormTest, ButtonOfAPageNotBuiltIsDisabledAndItsClickOnlyLogs) {
  ShowForm();
  for (int32_t slot : {kMusicLibSlot, kMyMusicSlot, kYoXaIMSlot, kProgramEditSlot, kUploadMusicFileSlot}) {
    EXPECT_FALSE(Form->NavigationButtons[static_cast<std::size_t>(slot)]->isEnabled()) << slot;
  }
  // Goes past the disabled button straight to its handler, which reports the class name of the
  // page and leaves the home page in place.
  Form->NavigationButtonClick(kMyMusicSlot, true);
  EXPECT_EQ(Unbuilt, (std::vector<std::string>{"TMyMusicForm"}));
  EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
}

TEST_F(MainFormTest, ActivateShowsTheFirstViewOnceThenButtonStepsAreRecorded) {
  ShowForm();
  EXPECT_TRUE(Form->OperationQueue().Count() == 1);
  // On its first activation the guide shows its first section and records that as a page step, so
  // the history gets "p1" and no button step. Later visits record the button, here "b1".
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  EXPECT_TRUE(Guide().ShownOnce);
  EXPECT_EQ(Guide().Section(), 1);
  Form->NavigationButtonClick(kHomePageSlot, true);
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "p1", "b0", "b1"}));
  // The first view has been shown, so a further activation reports that it did nothing.
  EXPECT_FALSE(Guide().Activate());
  // Replays record nothing; the cursor moves.
  Form->BackButton->click();
  EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
  // The four steps have indexes 0 to 3. Back moves the cursor from 3 to 2, the second visit to the
  // home page, and leaves the list alone.
  EXPECT_EQ(Form->OperationQueue().Current(), 2);
  EXPECT_EQ(History().size(), 4u);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"韦墨指南"}));
}

// ---- Guide and DJ zone: sections, tabs, breadcrumbs and steps ----

TEST_F(MainFormTest, GuideSectionsAndTabsBuildTheBreadcrumbAndTheirSteps) {
  ShowForm();
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航"}));
  // A section opens on its first tab, so the breadcrumb gains both the section and the tab.
  Guide().SectionButtonClick(2);
  // The songs tab keeps its full-width space.
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "单曲&专辑", "　单曲大排行"}));
  Guide().SectionButtonClick(3);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "音乐节目", "节目总览"}));
  Guide().PageControl->setCurrentIndex(2);  // another tab: its page, no step
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "音乐节目", "人气节目"}));
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "p1", "p2", "p3"}));
  Guide().SectionButtonClick(3);  // the section shown: still a step
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "p1", "p2", "p3", "p3"}));
  // The breadcrumb's "音乐节目" goes back to the first tab and records a step.
  Form->GuideBarButtonClick(1);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "音乐节目", "节目总览"}));
  EXPECT_EQ(History().back(), "p3");
  EXPECT_EQ(History().size(), 6u);
  // The last entry and Back: no new step.
  Form->GuideBarButtonClick(2);
  // The last entry is the place already shown, so clicking it does nothing.
  EXPECT_EQ(History().size(), 6u);
  Form->BackButton->click();
  EXPECT_EQ(Guide().Section(), 3);
  // The cursor goes from 5 to 4. Both steps are section 3, so the page looks the same and the
  // cursor shows the move.
  EXPECT_EQ(Form->OperationQueue().Current(), 4);
  // A new step after Back cuts off what lay ahead of the cursor. With the cursor at 4, the step at
  // index 5 is dropped and "p1" takes its place, so the history still has six entries.
  Form->GuideBarButtonClick(0);
  EXPECT_EQ(Guide().Section(), 1);
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "p1", "p2", "p3", "p3", "p1"}));
}

TEST_F(MainFormTest, LinkTargetsShowTheirSectionAndTabAndRecordAStep) {
  ShowForm();
  bool cancel = false;
  // The digits are read one by one: 1 for the guide, 4 for the section, 1 for the tab. In the same
  // way 122 is the second tab of section 2, and 241 is section 4 of the DJ zone.
  Form->LinkCommand(QStringLiteral("http://yoxa:ix:141/"), cancel);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(Form->CurrentButton(), kMusicGuideSlot);
  EXPECT_EQ(Guide().Section(), 4);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "音乐电台", "推荐电台"}));
  Form->LinkCommand(QStringLiteral("http://yoxa:ix:122/"), cancel);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"音乐导航", "单曲&专辑", "音乐专辑"}));
  Form->LinkCommand(QStringLiteral("http://yoxa:ix:241/"), cancel);
  EXPECT_EQ(Form->CurrentButton(), kDJZoneSlot);
  EXPECT_EQ(DJZone().Section(), 4);
  EXPECT_EQ(Crumbs(), (std::vector<std::string>{"DJ专区", "推荐DJ"}));
  // This command loads another address in the DJ zone and adds no step, so the history ends with
  // the "p4" of the command before.
  Form->LinkCommand(QStringLiteral("http://yoxa:dj/"), cancel);
  EXPECT_EQ(DJZone().LastAddress(), GetStaticPageUrl(Utf8ToGbk("DJ信息")));
  // Brought forward with no button step: each page's first show, then the target's.
  EXPECT_EQ(History(), (std::vector<std::string>{"b0", "p1", "p4", "p2", "p1", "p4"}));
}

// Each command hands the player one line with its three numbers and the ids. No page is opened for
// it.
TEST_F(MainFormTest, PlayCommandsReachThePlayerAndThePageStays) {
  ShowForm();
  bool cancel = false;
  Form->LinkCommand(QStringLiteral("http://yoxa:hs:123,456/"), cancel);
  Form->LinkCommand(QStringLiteral("http://yoxa:ss:88/"), cancel);
  EXPECT_EQ(Harness.Player.Lines(), (std::vector<std::string>{"2/4/2 123,456", "5/0/1 88"}));
  EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
}

TEST_F(MainFormTest, MembersOnlyLinkTargetOffersTheLoginAndAGuestStays) {
  ShowForm();
  Login.GuestStays = true;
  bool cancel = false;
  Form->LinkCommand(QStringLiteral("http://yoxa:ix:7/"), cancel);
  // The address is a command even when the login is declined, so the browser must not navigate to
  // it.
  EXPECT_TRUE(cancel);
  EXPECT_EQ(Login.Asked, 1);
  EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
}

// ---- Search box ----

struct TSearchCase {
  // The number behind the chosen entry of the search menu.
  int32_t Kind;
  // "music <kind>", "guide <address tail>", "dj <address tail>", "forward guide", or "" for nothing.
  std::string Expected;
};

class SearchKindTest : public MainFormTest, public testing::WithParamInterface<TSearchCase> {};

// Types a keyword with a Chinese character and a blank, starts the search and checks where it
// went. The music searches get the keyword in GBK, the page searches get it percent-encoded in an
// address.
TEST_P(SearchKindTest, KindChoosesTheSearch) {
  ShowForm();
  Form->SetSearchKind(GetParam().Kind);
  Form->SearchKeyWordEdit->setText(QStringLiteral("林 a"));
  Form->SearchButtonClick();
  const std::string& expected = GetParam().Expected;
  const std::string encoded = "%E6%9E%97%20a";
  if (expected.rfind("music ", 0) == 0) {
    // Turns "music 3" into the recorded call: "music ", then "search ", then the kind and the
    // keyword.
    EXPECT_EQ(Unbuilt, (std::vector<std::string>{expected.substr(0, 6) + "search " + expected.substr(6) + " " +
                                                 Utf8ToGbk("林 a")}));
    EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
    return;
  }
  EXPECT_TRUE(Unbuilt.empty());
  // For the empty expectation find gives npos, and adding 1 wraps it to 0, so the tail is simply
  // empty.
  std::string tail = expected.substr(expected.find(' ') + 1);
  // The star marks the one field that has to carry the keyword. The other fields stay in the
  // address with no value.
  const std::size_t mark = tail.find('*');
  if (mark != std::string::npos) tail.replace(mark, 1, encoded);
  if (expected.rfind("guide ", 0) == 0) {
    EXPECT_EQ(Form->CurrentButton(), kMusicGuideSlot);
    EXPECT_EQ(Guide().Section(), 3);
    EXPECT_EQ(Guide().ActiveTab(), TMusicGuideForm::kSearchTab);
    EXPECT_EQ(Guide().LastSearchAddress(), GetStaticPageUrl(Utf8ToGbk("节目搜索")) + tail);
  } else if (expected.rfind("dj ", 0) == 0) {
    EXPECT_EQ(Form->CurrentButton(), kDJZoneSlot);
    EXPECT_EQ(DJZone().Section(), 5);
    EXPECT_EQ(DJZone().LastAddress(), GetStaticPageUrl(Utf8ToGbk("DJ搜索")) + tail);
  } else if (expected == "forward guide") {
    // These kinds bring the guide forward but start no search on it.
    EXPECT_EQ(Form->CurrentButton(), kMusicGuideSlot);
    EXPECT_TRUE(Guide().LastSearchAddress().empty());
  } else {
    EXPECT_EQ(Form->CurrentButton(), kHomePageSlot);
  }
}

// Kinds 6 to 9 fill the four fields of the program search in turn, and 10 and 11 the two of the DJ
// search. The last case is 262, whose low byte is 6, so it has to act like kind 6.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SearchKindTest,
    testing::Values(TSearchCase{0, "music 0"}, TSearchCase{1, "music 1"}, TSearchCase{2, "music 2"},
                    TSearchCase{3, "music 3"}, TSearchCase{4, "music 4"}, TSearchCase{5, "music 5"},
                    TSearchCase{6, "guide ?qString1=*&qString2=&qString3=&qString4="},
                    TSearchCase{7, "guide ?qString1=&qString2=*&qString3=&qString4="},
                    TSearchCase{8, "guide ?qString1=&qString2=&qString3=*&qString4="},
                    TSearchCase{9, "guide ?qString1=&qString2=&qString3=&qString4=*"},
                    TSearchCase{10, "dj ?qString1=*&qString2="}, TSearchCase{11, "dj ?qString1=&qString2=*"},
                    TSearchCase{12, "forward guide"}, TSearchCase{13, "forward guide"},
                    TSearchCase{14, "forward guide"}, TSearchCase{15, ""},
                    // The kind is the low byte of the tag.
                    TSearchCase{256 + 6, "guide ?qString1=*&qString2=&qString3=&qString4="}),
    [](const testing::TestParamInfo<TSearchCase>& info) { return "Kind" + std::to_string(info.param.Kind); });

TEST_F(MainFormTest, SearchTypeMenuWritesTheKindsText) {
  // The text next to the search box follows the kind in both directions, from a high kind back to
  // a low one.
  Form->SetSearchKind(13);
  EXPECT_EQ(Form->SearchTypeEdit->text(), QStringLiteral("按ID搜电台"));
  Form->SetSearchKind(1);
  EXPECT_EQ(Form->SearchTypeEdit->text(), QStringLiteral("按歌手搜歌曲"));
}

// ---- News line and advertisements ----

std::vector<TScrollMsgInfo> News(int first, int count, uint8_t kind = 1) {
  std::vector<TScrollMsgInfo> items;
  for (int number = first; number < first + count; ++number) {
    TScrollMsgInfo item;
    item.Kind = kind;
    item.Text = "news " + std::to_string(number);
    // The address of a news item travels as the first of its parameters.
    item.Data = NewParams(1);
    item.Data->front() = std::string("http://127.0.0.1/news/" + std::to_string(number));
    items.push_back(item);
  }
  return items;
}

TEST_F(MainFormTest, ThirtyFirstNewsReplacesTheFirstAndTheThirtySecondTheSecond) {
  // Thirty items fill the line. The mark then stands on the first one, which is the next to be
  // replaced.
  Form->ShowScrollMessages(News(1, 30));
  ASSERT_EQ(Form->MsgScrollLabel->Items().Count(), 30);
  EXPECT_TRUE(Form->News().Items().front().RingMark);
  Form->ShowScrollMessages(News(31, 1));
  // New items overwrite in place and the count stays at 30: number 31 takes index 0, number 32
  // takes index 1, and number 3 is still at index 2.
  EXPECT_EQ(Form->MsgScrollLabel->Items().Strings(0), "news 31");
  EXPECT_TRUE(Form->News().Items()[1].RingMark);
  Form->ShowScrollMessages(News(32, 1));
  EXPECT_EQ(Form->MsgScrollLabel->Items().Strings(1), "news 32");
  EXPECT_EQ(Form->MsgScrollLabel->Items().Strings(2), "news 3");
  EXPECT_EQ(Form->MsgScrollLabel->Items().Count(), 30);
}

// The now-playing line, the news line and the online count stand apart, each
// with a divider between, at every width of the window.
TEST_F(MainFormTest, TheBottomBarsPanesStandApartWithDividersBetween) {
  Form->show();
  for (const int width : {1000, 700}) {
    Form->resize(width, 600);
    // The new geometry is read after the resize events have been handled.
    QApplication::processEvents();
    const QRect playing = Form->CurPlayMsgScrollLabel->geometry();
    const QRect news = Form->MsgScrollLabel->geometry();
    const QRect online = Form->OnLineSumLabel->geometry();
    EXPECT_GT(playing.width(), 0) << width;
    // The right edge of a QRect is its last pixel inside, so a difference of 8 leaves 7 free
    // pixels between the panes.
    EXPECT_GE(news.left() - playing.right(), 8) << width;
    EXPECT_GE(online.left() - news.right(), 8) << width;
    int dividers = 0;
    // Other frames may live in the bar too, so only vertical lines count as dividers. Each has to
    // lie in one of the two gaps.
    for (const QFrame* frame : Form->CurPlayMsgScrollLabel->parentWidget()->findChildren<QFrame*>()) {
      if (frame->frameShape() != QFrame::VLine) continue;
      const int x = frame->geometry().center().x();
      EXPECT_TRUE((x > playing.right() && x < news.left()) || (x > news.right() && x < online.left())) << width;
      ++dividers;
    }
    EXPECT_EQ(dividers, 2) << width;
  }
}

TEST_F(MainFormTest, NewsClickOpensItsAddressUnlessItIsAnAdvertisementKind) {
  webtest::TRecordingOpener opener;
  Form->ShowScrollMessages(News(1, 1, 3));
  Form->NewsItemClick(0);
  // Indexes outside the list, below and above, are ignored: one address is opened in all.
  Form->NewsItemClick(-1);
  Form->NewsItemClick(5);
  EXPECT_EQ(opener.Opened, (std::vector<std::string>{"http://127.0.0.1/news/1"}));
  ASSERT_NE(Form->MsgScrollLabel->Items().Objects(0), nullptr);
  EXPECT_EQ(Form->MsgScrollLabel->Items().Objects(0)->Flag, 1);
}

// Data is what the server sends, seconds and address with a bar between. When Kept is false the
// last two fields are not looked at.
struct TAdCase {
  const char* Name;
  const char* Data;
  bool Kept;
  int32_t ShowTimeMs;
  const char* Url;
};

class AdvertisementTest : public MainFormTest, public testing::WithParamInterface<TAdCase> {};

// Sends one news item of kind 9 through the ordinary news path. It has to end in the panel's
// advertisements or be dropped, and in both cases the news line stays empty.
TEST_P(AdvertisementTest, NewsOfKindNineGoesToTheUserPanel) {
  std::vector<TScrollMsgInfo> items = News(1, 1, 9);
  items.front().Data->front() = std::string(GetParam().Data);
  Form->ShowScrollMessages(items);
  const TAdvertisementRing& ads = Form->FormManager().UserPanel()->Ads();
  EXPECT_EQ(Form->MsgScrollLabel->Items().Count(), 0);  // never in the news line
  ASSERT_EQ(ads.Count(), GetParam().Kept ? 1u : 0u);
  if (!GetParam().Kept) return;
  EXPECT_EQ(ads.At(0).ShowTimeMs, GetParam().ShowTimeMs);
  EXPECT_EQ(ads.At(0).Url, GetParam().Url);
}

// Seconds become milliseconds, so 30 gives 30000, while 3 is raised to the minimum of 10000. An
// entry is dropped when its time is missing or no number, or its address is missing or blank.
INSTANTIATE_TEST_SUITE_P(
    Data, AdvertisementTest,
    testing::Values(TAdCase{"SecondsAndAddress", "30|http://127.0.0.1/ad/1", true, 30000, "http://127.0.0.1/ad/1"},
                    // Shown at least 10 s.
                    TAdCase{"ShortTimeIsTenSeconds", "3|http://127.0.0.1/ad/1", true, 10000, "http://127.0.0.1/ad/1"},
                    TAdCase{"TimeNoNumber", "x|http://127.0.0.1/ad/1", false, 0, ""},
                    TAdCase{"NoTime", "|http://127.0.0.1/ad/1", false, 0, ""},
                    TAdCase{"BlankAddress", "20|   ", false, 0, ""}, TAdCase{"NoAddress", "20", false, 0, ""},
                    TAdCase{"AddressTrimmed", "20| http://127.0.0.1/ad/2 ", true, 20000, "http://127.0.0.1/ad/2"}),
    [](const testing::TestParamInfo<TAdCase>& info) { return std::string(info.param.Name); });

// The ring holds ten. Number 11 goes to index 0 and number 12 to index 1, while number 3 stays at
// index 2. WritePos is then 1, the place last written, not the next one.
TEST(AdvertisementRing, EleventhReplacesTheFirstAndTheTwelfthTheSecond) {
  TAdvertisementRing ring;
  for (int number = 1; number <= 12; ++number) {
    ASSERT_TRUE(ring.Add({"http://127.0.0.1/ad/" + std::to_string(number), 10000}));
  }
  ASSERT_EQ(ring.Count(), 10u);
  EXPECT_EQ(ring.At(0).Url, "http://127.0.0.1/ad/11");
  EXPECT_EQ(ring.At(1).Url, "http://127.0.0.1/ad/12");
  EXPECT_EQ(ring.At(2).Url, "http://127.0.0.1/ad/3");
  EXPECT_EQ(ring.WritePos(), 1);
}

TEST_F(MainFormTest, UserPanelRotationStandsStillWhileItsPlaceIsHidden) {
  ShowForm();
  TCurUserInfoAndVDForm& panel = *Form->FormManager().UserPanel();
  std::vector<std::string> navigated;
  panel.OnAdNavigate = [&navigated](const std::string& address) { navigated.push_back(address); };
  panel.AddAdvertisement({"http://127.0.0.1/ad/1", 3000});
  // The home page hides the panel's place.
  panel.RotationTick();
  EXPECT_TRUE(navigated.empty());
  // The index is still -1, as no advertisement has been shown.
  EXPECT_EQ(panel.AdIndex(), -1);
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  // The first tick loads the address but leaves the user's tab in front for its own time. The next
  // tick brings the advertisement forward.
  panel.RotationTick();
  EXPECT_EQ(navigated, (std::vector<std::string>{"http://127.0.0.1/ad/1"}));
  EXPECT_EQ(panel.AdMode(), 0);
  EXPECT_EQ(panel.Timer1().interval(), TCurUserInfoAndVDForm::kUserTabMs);
  panel.RotationTick();
  EXPECT_EQ(panel.AdMode(), 1);
  // The advertisement asked for 3000 ms. The panel still gives it 10 seconds.
  EXPECT_EQ(panel.Timer1().interval(), 10000);
}

// The panel's first tick comes a millisecond after an advertisement arrives;
// it runs only while the panel is on the screen.
TEST_F(MainFormTest, UserPanelTimerRunsOnlyWhileThePanelIsOnTheScreen) {
  ShowForm();
  TCurUserInfoAndVDForm& panel = *Form->FormManager().UserPanel();
  // Adding an advertisement while the panel's place is hidden must not start the timer. Each later
  // step hides or shows the panel in a different way, and the timer has to follow without another
  // advertisement.
  panel.AddAdvertisement({"http://127.0.0.1/ad/1", 3000});
  EXPECT_FALSE(panel.Timer1().isActive()) << "the home page hides the panel's place";
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  EXPECT_TRUE(panel.Timer1().isActive()) << "the music guide shows it";
  Form->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(panel.Timer1().isActive()) << "minimised";
  Form->setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(panel.Timer1().isActive()) << "restored";
  Form->hide();
  EXPECT_FALSE(panel.Timer1().isActive()) << "hidden in the tray";
  ShowForm();
  EXPECT_TRUE(panel.Timer1().isActive()) << "shown again";
  Form->NavigationButtonClick(kYoKoSlot, true);
  EXPECT_FALSE(panel.Timer1().isActive()) << "a page without the panel";
}

TEST_F(MainFormTest, RefreshButtonWithoutAdvertisementKeepsTheUserTab) {
  TCurUserInfoAndVDForm& panel = *Form->FormManager().UserPanel();
  // With nothing to show, a refresh must not switch to an empty advertisement tab.
  panel.RefreshButtonClick();
  EXPECT_EQ(panel.AdMode(), 0);
  EXPECT_EQ(panel.PageControl->currentWidget(), panel.UserInfoTabSheet);
}

TEST_F(MainFormTest, UserPanelShowsTheUserAndLogoutEmptiesIt) {
  User().Experience = "12";
  User().Creativity = "34";
  TCurUserInfoAndVDForm& panel = *Form->FormManager().UserPanel();
  // The counters go into one label, joined by a slash.
  panel.ShowUserInfo(User());
  EXPECT_EQ(panel.NickNameLabel->text(), QStringLiteral("测试者"));
  // The second counter, then the first.
  EXPECT_EQ(panel.EPLabel->text(), QStringLiteral("12/34"));
  panel.ClearUserInfo();
  EXPECT_TRUE(panel.NickNameLabel->text().isEmpty());
}

// ---- Page manager ----

TEST_F(MainFormTest, PageManagerGivesNilOutsideItsPages) {
  TFormManager& manager = Form->FormManager();
  EXPECT_EQ(manager.PageAt(-1), nullptr);
  EXPECT_EQ(manager.PageAt(manager.PageCount()), nullptr);
  EXPECT_EQ(manager.FindPage("TNoSuchForm"), nullptr);
  EXPECT_EQ(manager.FindPage("TMusicLibForm"), nullptr);  // not part of the client yet
  // A class whose page is not built has no index, just like an unknown one, so a caller needs one
  // check for both.
  EXPECT_EQ(manager.IndexOfPage("TMusicLibForm"), -1);
  EXPECT_EQ(manager.FindPage("TDJZoneForm"), manager.PageAt(kDJZoneSlot));
  TBasicForm* guide = manager.PageAt(kMusicGuideSlot);
  // Adding a page to a slot that has one returns the slot and keeps the page. The pointer taken
  // before stays good.
  EXPECT_EQ(manager.AddPage(kMusicGuideSlot, Form->MainPanel), kMusicGuideSlot);
  EXPECT_EQ(manager.PageAt(kMusicGuideSlot), guide);
  // A slot whose page cannot be built gives -1.
  EXPECT_EQ(manager.AddPage(kMusicLibSlot, Form->MainPanel), -1);
  EXPECT_TRUE(manager.PageAt(kHomePageSlot)->GuestAllowed);
  EXPECT_FALSE(manager.PageAt(kYoKoSlot)->GuestAllowed);
}

TEST_F(MainFormTest, UserPanelTravelsWithThePageAndShowsOnlyInAVisiblePlace) {
  ShowForm();
  TFormManager& manager = Form->FormManager();
  TCurUserInfoAndVDForm* panel = manager.UserPanel();
  // There is one panel for all pages. It is given to the container of the page being shown, even
  // when that container is hidden, as on the home page.
  EXPECT_EQ(panel->parentWidget(), manager.PageAt(kHomePageSlot)->VDContainer);
  EXPECT_FALSE(panel->isVisible());
  Form->NavigationButtonClick(kMusicGuideSlot, true);
  TBasicForm* guide = manager.PageAt(kMusicGuideSlot);
  EXPECT_EQ(panel->parentWidget(), guide->VDContainer);
  EXPECT_TRUE(panel->isVisible());
  // The container takes its height from the panel, and the column beside the page its width.
  EXPECT_EQ(guide->VDContainer->height(), TCurUserInfoAndVDForm::kClientHeight);
  EXPECT_EQ(guide->LeftPanel->width(), TCurUserInfoAndVDForm::kClientWidth);
  Form->NavigationButtonClick(kYoKoSlot, true);
  EXPECT_FALSE(panel->isVisible());
}

// ---- Now-playing line ----

TEST_F(MainFormTest, NowPlayingItemsOpenTheirPopupAndActOnItsResult) {
  Program.Id = "9001";
  Program.Name = "Show";
  Program.DJId = "20001";
  // Every popup in this test ends with its action button.
  PopupResult = kMiniWebAction;
  // The number is the kind of the item. A song opens a popup and nothing more, a singer starts a
  // search without a popup, a program can be added to the favourites, a DJ can be added as a
  // buddy, and kind 0 does nothing when clicked.
  Form->SetNowPlayingItems({{"song", 1, "http://p/song"},
                            {"singer", 2, Utf8ToGbk("林晓风")},
                            {"program", 3, "http://p/program"},
                            {"dj", 4, "http://p/dj"},
                            {"plain", 0, ""}});
  for (int index = 0; index < 5; ++index) Form->NowPlayingItemClick(index);
  EXPECT_EQ(Popups, (std::vector<std::string>{"歌曲详细信息 0 3 http://p/song", "节目详细信息 3 2 http://p/program",
                                              "DJ档案 1 0 http://p/dj"}));
  EXPECT_EQ(Favourites, (std::vector<std::string>{"program 9001 Show"}));
  EXPECT_EQ(Messages, (std::vector<std::string>{"已收藏"}));
  EXPECT_EQ(Unbuilt, (std::vector<std::string>{"music search 1 " + Utf8ToGbk("林晓风"), "add buddy 20001"}));
}

TEST_F(MainFormTest, ClosedNowPlayingPopupDoesNothing) {
  Program.Id = "9001";
  Program.DJId = "20001";
  Form->SetNowPlayingItems({{"program", 3, "http://p/program"}, {"dj", 4, "http://p/dj"}});
  // The popups do open, but closing them must not add a favourite or a buddy.
  Form->NowPlayingItemClick(0);
  Form->NowPlayingItemClick(1);
  EXPECT_EQ(Popups.size(), 2u);
  EXPECT_TRUE(Favourites.empty());
  EXPECT_TRUE(Unbuilt.empty());
}

// ---- The player's host ----

TEST_F(MainFormTest, PlayerHostReachesTheMainWindowOnlyWhileItExists) {
  // The host outlives the window at both ends: it exists before the window is set and after it is
  // gone. In between it passes the player's wishes on.
  TMainPlayerHost host;
  int optionsPage = -1;
  host.OnShowOptionsDialog = [&optionsPage](int32_t page) { optionsPage = page; };
  // Before the window: nothing to show, the line kept for it.
  EXPECT_EQ(host.ShowMiniWeb("http://p/song", "t", 0, 3), 0);
  EXPECT_EQ(host.DialogOwner(), nullptr);
  host.SetMainNowPlayingItems({{"kept", 1, "http://p/kept"}});
  // Without a window this search is dropped. It is not kept for later as the now-playing line is.
  host.SearchMusicLibrary(1, "singer");
  EXPECT_TRUE(Unbuilt.empty());
  host.SetMainForm(Form.get());
  ASSERT_EQ(Form->CurPlayMsgScrollLabel->Items().Count(), 1);
  EXPECT_EQ(Form->CurPlayMsgScrollLabel->Items().Strings(0), "kept");
  EXPECT_EQ(host.DialogOwner(), Form.get());
  host.SetMainNowPlayingItems({{"a", 1, "http://p/a"}, {"b", 2, "singer"}});
  EXPECT_EQ(Form->CurPlayMsgScrollLabel->Items().Count(), 2);
  // The popup's result as the player reads it: 1 for the action, else 0.
  PopupResult = kMiniWebClosed;
  EXPECT_EQ(host.ShowMiniWeb("http://p/dj", Utf8ToGbk("用户档案"), 1, 0), 0);
  PopupResult = kMiniWebAction;
  EXPECT_EQ(host.ShowMiniWeb("http://p/dj", Utf8ToGbk("用户档案"), 1, 0), 1);
  host.SearchMusicLibrary(1, "singer");
  host.AddBuddy("20001");
  host.ShowOptionsDialog(1);
  EXPECT_EQ(optionsPage, 1);
  EXPECT_EQ(Unbuilt, (std::vector<std::string>{"music search 1 singer", "add buddy 20001"}));
  // The host has to notice that the window was destroyed. A pointer kept past this line would be
  // used after its object is gone.
  Form.reset();
  EXPECT_EQ(host.DialogOwner(), nullptr);
  EXPECT_EQ(host.ShowMiniWeb("http://p/dj", "t", 1, 0), 0);
}

// ---- Detail popup ----

struct TSizeCase {
  int32_t SizeKind;
  QSize Size;
};

// Opens the popup once for each size kind, without an owner and with default options.
class MiniWebSizeTest : public testing::TestWithParam<TSizeCase> {};

TEST_P(MiniWebSizeTest, SizeKindGivesTheClientSize) {
  TMiniWebForm form(nullptr, {});
  form.Open("about:blank", "t", 0, GetParam().SizeKind);
  EXPECT_EQ(QSize(form.DynamicSkinFormLonIn->ClientWidth(), form.DynamicSkinFormLonIn->ClientHeight()),
            GetParam().Size);
}

// A kind outside 0 to 2 gets the smallest size, shown here by 3 and -1.
INSTANTIATE_TEST_SUITE_P(Kinds, MiniWebSizeTest,
                         testing::Values(TSizeCase{0, {540, 460}}, TSizeCase{1, {545, 460}}, TSizeCase{2, {535, 460}},
                                         TSizeCase{3, {395, 322}}, TSizeCase{-1, {395, 322}}),
                         [](const testing::TestParamInfo<TSizeCase>& info) {
                           // A test name may hold letters, digits and underscores, so -1 is
                           // written as KindMinus1.
                           const int kind = info.param.SizeKind;
                           return (kind < 0 ? "KindMinus" : "Kind") + std::to_string(kind < 0 ? -kind : kind);
                         });

// The popup minimises from its skinned caption as an ordinary window does
// (not rolled up to its caption bar) and still closes as before.
TEST(MiniWebPopup, CaptionMinimiseMinimisesThePopupThroughTheSystem) {
  TMiniWebOptions options;
  // rolledUp starts as true, so the test also fails when the minimise button is not found and
  // nothing is ever read.
  bool framed = false, minimised = false, rolledUp = true;
  options.OnShown = [&](TMiniWebForm& shown) {
    // ShowMiniWeb returns after the popup has closed, so the steps have to run from a timer inside
    // its event loop. They run after this callback has ended, so the form is carried along as a
    // pointer by value.
    QTimer::singleShot(0, &shown, [&, form = &shown] {
      framed = (form->windowFlags() & Qt::FramelessWindowHint) != 0;
      if (QAbstractButton* minimise = form->DynamicSkinFormLonIn->CaptionButton(biMinimize)) {
        QTest::mouseClick(minimise, Qt::LeftButton);
        minimised = QTest::qWaitFor([form] { return form->isMinimized(); }, 5000);
        rolledUp = form->DynamicSkinFormLonIn->RolledUp();
      }
      // Ends the popup. Without this click ShowMiniWeb would not return.
      form->CancelButton->click();
    });
  };
  EXPECT_EQ(ShowMiniWeb("about:blank", "t", 0, nullptr, 3, options), kMiniWebClosed);
  EXPECT_TRUE(framed);
  EXPECT_TRUE(minimised);
  EXPECT_FALSE(rolledUp);
}

// The button kind, whether the user is a guest, and the texts of the buttons that have to be
// visible, in the order listed in the test.
struct TButtonCase {
  int32_t ButtonKind;
  bool Guest;
  std::vector<std::string> Shown;
};

class MiniWebButtonTest : public testing::TestWithParam<TButtonCase> {};

TEST_P(MiniWebButtonTest, ButtonKindAndGuestChooseTheButtons) {
  TMiniWebOptions options;
  options.IsGuest = GetParam().Guest;
  TMiniWebForm form(nullptr, options);
  form.Open("about:blank", "t", GetParam().ButtonKind, 3);
  // The form is shown first, because isVisible is false for every button of a hidden window.
  form.show();
  std::vector<std::string> shown;
  for (QPushButton* button :
       {form.AddButton, form.ModifyButton, form.AddFavorButton, form.ModifyPswButton, form.CancelButton}) {
    if (button->isVisible()) shown.push_back(button->text().toStdString());
  }
  EXPECT_EQ(shown, GetParam().Shown);
}

// The close button is there in all cases. A guest loses the button for adding a buddy in kind 1
// but keeps the one for favourites in kind 3.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MiniWebButtonTest,
    testing::Values(TButtonCase{0, false, {"关闭窗口"}}, TButtonCase{1, false, {"加为好友", "关闭窗口"}},
                    TButtonCase{1, true, {"关闭窗口"}}, TButtonCase{2, false, {"信息修改", "修改密码", "关闭窗口"}},
                    TButtonCase{3, false, {"我要收藏", "关闭窗口"}}, TButtonCase{3, true, {"我要收藏", "关闭窗口"}}),
    [](const testing::TestParamInfo<TButtonCase>& info) {
      return "Kind" + std::to_string(info.param.ButtonKind) + (info.param.Guest ? "Guest" : "Member");
    });

TEST_F(MainFormTest, LostLoginClosesThePopupWithResultTwoAndThePlayerStaysUsable) {
  ShowForm();
  QWidget player;  // a window of its own, as the player window is
  player.show();
  TMiniWebOptions options;
  bool windowModal = false;
  bool playerFree = false;
  options.OnShown = [&](TMiniWebForm& form) {
    // Window modality blocks the popup's owner and not other top-level windows, so the player can
    // still be used while a popup is open.
    windowModal = form.windowModality() == Qt::WindowModal && form.parentWidget() == Form.get();
    playerFree = player.window() != Form->window() && player.isEnabled();
    // The message is queued and reaches the popup once its own event loop runs. It closes the
    // popup just as the user would, so the result is the closed one.
    PostMessage(FindLocalWindow("TMiniWebForm"), UM_DISABLEFORM, 0, 0);
  };
  EXPECT_EQ(ShowMiniWeb("about:blank", "t", 3, Form.get(), 2, options), kMiniWebClosed);
  EXPECT_TRUE(windowModal);
  EXPECT_TRUE(playerFree);
}

TEST_F(MainFormTest, PopupActionButtonGivesResultOne) {
  TMiniWebOptions options;
  options.OnShown = [](TMiniWebForm& form) {
    // The click waits for the popup's event loop, since the popup is still being shown when this
    // callback runs.
    QTimer::singleShot(0, form.AddFavorButton, [&form] { form.AddFavorButton->click(); });
  };
  EXPECT_EQ(ShowMiniWeb("about:blank", "t", 3, nullptr, 2, options), kMiniWebAction);
}

TEST_F(MainFormTest, PasswordButtonOpensTheMemberSitesPageWithTheLoginName) {
  std::vector<std::string> opened;
  TMiniWebOptions options;
  options.LoginName = "tester";
  options.OpenUrlInBrowser = [&opened](const std::string& address) { opened.push_back(address); };
  TMiniWebForm form(nullptr, options);
  // Button kind 2 is the one that shows the password button.
  form.Open("about:blank", "t", 2, 0);
  form.ModifyPswButton->click();
  EXPECT_EQ(opened,
            (std::vector<std::string>{PageAddresses().MemberSiteUrl + "/member/modifypasswd.html?loginname=tester"}));
}

// ---- Lost connection ----

struct TFailureCase {
  int Status;
  bool Guest;
  const char* Text;  // empty: nothing happens
  // The first argument expected for the relogin: 0 for none in silence, otherwise 3.
  int Silent;
};

class CommFailureTest : public MainFormTest, public testing::WithParamInterface<TFailureCase> {};

// Posts one status to the window and follows it through hint, logout and relogin, each of which
// has to happen once.
TEST_P(CommFailureTest, StatusGivesItsTextOneLogoutAndOneRelogin) {
  User().IsGuest = GetParam().Guest;
  ShowForm();
  PostMessage(Form->Handle(), UM_COMMFAILURE, GetParam().Status, 0);
  if (std::string(GetParam().Text).empty()) {
    // The stopped timer together with the stored code shows that the status has been dealt with.
    // Without this wait, the checks for nothing happening would pass before anything could happen.
    ASSERT_TRUE(WaitUntil([&] { return !Form->ExceptTimer.isActive() && Form->FailureCode == GetParam().Status; }));
    EXPECT_EQ(Logouts, 0);
    EXPECT_TRUE(Relogins.empty());
    return;
  }
  ASSERT_TRUE(WaitUntil([&] { return !Relogins.empty(); }));
  EXPECT_EQ(Logouts, 1);
  EXPECT_EQ(LoggedOutStates, 1);
  EXPECT_EQ(Hints, (std::vector<std::string>{GetParam().Text}));
  EXPECT_EQ(Relogins.front().Silent, GetParam().Silent);
  EXPECT_EQ(Relogins.front().Name, "tester");
  const int interval = Relogins.front().IntervalMs;
  // The login with a question comes after 100 ms. The silent one waits a whole number of seconds
  // from 11 to 15.
  if (GetParam().Silent == 0) {
    EXPECT_EQ(interval, 100);
  } else {
    EXPECT_GE(interval, 11000);
    EXPECT_LE(interval, 15000);
    EXPECT_EQ(interval % 1000, 0);
  }
}

// Status 1 depends on the user: a member was logged in elsewhere and is not logged in again
// silently, a guest is. A status without a text of its own, such as 5, gets the general one.
// Status 10 has no effect.
INSTANTIATE_TEST_SUITE_P(Statuses, CommFailureTest,
                         testing::Values(TFailureCase{999, false, "从Internet上断开，自动重新登录...", 3},
                                         TFailureCase{1, false, "当前用户在另一台机器上登录！", 0},
                                         // A guest's status 1 is bad data, with silent attempts.
                                         TFailureCase{1, true, "通讯数据有误，自动重新登录...", 3},
                                         TFailureCase{997, false, "通讯数据有误，自动重新登录...", 3},
                                         TFailureCase{998, false, "通讯数据有误，自动重新登录...", 3},
                                         TFailureCase{5, false, "未知错误，自动重新登录...", 3},
                                         TFailureCase{10, false, "", 0}),
                         [](const testing::TestParamInfo<TFailureCase>& info) {
                           return "Status" + std::to_string(info.param.Status) + (info.param.Guest ? "Guest" : "");
                         });

TEST_F(MainFormTest, TwoFailuresInQuickSuccessionGiveOneLogout) {
  // Two messages are queued one behind the other. The first starts the timer, and the second finds
  // it running and changes nothing, so the code stays 999.
  PostMessage(Form->Handle(), UM_COMMFAILURE, 999, 0);
  PostMessage(Form->Handle(), UM_COMMFAILURE, 998, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Relogins.empty(); }));
  // Both messages were delivered before the failure timer could fire.
  EXPECT_EQ(Form->FailureCode, 999);
  EXPECT_EQ(Logouts, 1);
  EXPECT_EQ(Relogins.size(), 1u);
}

TEST_F(MainFormTest, FailureArrivingWhileTheHandlingRunsIsDropped) {
  // The logout's own requests fail too; their failure must not start a
  // second handling.
  DuringLogout = [this] { SendMessage(Form->Handle(), UM_COMMFAILURE, 999, 0); };
  // SendMessage in the hook delivers its failure at once, while this first one is still being
  // handled.
  PostMessage(Form->Handle(), UM_COMMFAILURE, 998, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Relogins.empty(); }));
  // A timer running now would mean that the failure from within the logout had been taken up.
  EXPECT_FALSE(Form->ExceptTimer.isActive());
  EXPECT_EQ(Logouts, 1);
  // A later failure is handled again.
  DuringLogout = nullptr;
  PostMessage(Form->Handle(), UM_COMMFAILURE, 999, 0);
  ASSERT_TRUE(WaitUntil([&] { return Relogins.size() == 2; }));
  EXPECT_EQ(Logouts, 2);
}

// ---- Commands of other copies ----

TEST_F(MainFormTest, CommandsHandedOverByAnotherSenderReachTheirTargets) {
  const std::string className = "yoxa-test-main-window";
  // The server listens under the class name and passes what arrives to the window's handle.
  THandOverServer server(className, Form->Handle());
  struct TCommand {
    std::uint32_t Code;
    std::string Text;
  };
  // One command of each kind, and at the end a code that no target knows, which must leave no
  // trace in the records.
  const std::vector<TCommand> commands = {{CMD_ADD_FRIEND, "20001"},   {CMD_RECOMMEND, "9001"},
                                          {CMD_FAVOR_PROGRAM, "9002"}, {CMD_PLAY_STATION, "88"},
                                          {CMD_FAVOR_STATION, "89"},   {0x12345678, "x"}};
  std::atomic<int> sent{0};
  // The commands are sent from a second thread while this one keeps its events running in
  // WaitUntil, as the window's thread would while another copy sends.
  std::thread sender([&] {
    for (const TCommand& command : commands) {
      // The text ends at the zero character. What follows has to be ignored, so the first command
      // gives "20001" without "tail".
      if (SendCopyDataToClass(className, command.Code, command.Text + std::string(1, '\0') + "tail")) ++sent;
    }
    // Adding 100 marks the end of the loop. The six commands alone can never reach that number.
    sent = sent + 100;
  });
  const bool done = WaitUntil([&] { return sent >= 100; });
  // The thread is joined before the assertion. Leaving the test with a thread that can still be
  // joined would end the program.
  sender.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(Unbuilt, (std::vector<std::string>{"add buddy 20001", "recommend 9001"}));
  // The handed-over text is an id alone, so it serves as the name as well.
  EXPECT_EQ(Favourites, (std::vector<std::string>{"program 9002 9002", "station 89 89"}));
  EXPECT_EQ(Messages, (std::vector<std::string>{"已收藏"}));
  EXPECT_EQ(Harness.Player.Lines(), (std::vector<std::string>{"5/0/1 88"}));
}

// ---- Window state ----

TEST_F(MainFormTest, ChatPollsFasterWhileTheWindowIsShown) {
  TRecordingChat chat;
  // The seat is declared after the chat and so is released before it. The window cannot reach the
  // chat once it is gone.
  const auto seat = SeatLoginPart<TChatLoginPart>(Form->PageServices().Pages, chat);
  ShowForm();
  Form->hide();
  ShowForm();
  ShowForm();  // no change: nothing set
  // Fifteen seconds while the window is shown, a minute while it is hidden.
  EXPECT_EQ(chat.Intervals, (std::vector<int32_t>{15000, 60000, 15000}));
}

TEST_F(MainFormTest, GuestsChatIntervalIsLeftAlone) {
  // The user is made a guest before the window is first shown, as that show would already set an
  // interval for a member.
  User().IsGuest = true;
  TRecordingChat chat;
  const auto seat = SeatLoginPart<TChatLoginPart>(Form->PageServices().Pages, chat);
  ShowForm();
  Form->hide();
  EXPECT_TRUE(chat.Intervals.empty());
}

TEST_F(MainFormTest, SessionEndLetsTheCloseReallyClose) {
  ShowForm();
  // Closing changes this global flag. It is put back at the end so that later tests do not start
  // in a closing program.
  const bool closing = AppClosing;
  Form->SessionEnding();
  EXPECT_TRUE(Form->WindowsEnding);
  EXPECT_TRUE(Form->close());
  AppClosing = closing;
}

TEST_F(MainFormTest, MenuGroupsShowOnlyTheirItems) {
  for (int group = 0; group < 4; ++group) {
    Form->CaptionPanel->ShowMenuGroup(group);
    // Each entry of the menu carries the number of its group as its data. The four groups share
    // one menu, and showing a group hides the entries of the others.
    for (QAction* action : MainPopMenu()->actions()) {
      EXPECT_EQ(action->isVisible(), action->data().toInt() == group) << action->objectName().toStdString();
    }
  }
}

// The settings menu holds the options dialog's pages under "系统设置"; each
// opens the dialog on its page.
TEST_F(MainFormTest, SystemSettingsSubMenuOpensTheOptionsPages) {
  Form->CaptionPanel->ShowMenuGroup(2);
  QMenu* sub = nullptr;
  std::vector<std::string> shown;
  for (QAction* action : MainPopMenu()->actions()) {
    // The hidden entries belong to the other groups of the same menu.
    if (!action->isVisible()) continue;
    shown.push_back(action->text().toStdString());
    if (action->menu() != nullptr) sub = action->menu();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"系统设置", "个人信息设置(&I)...", "歌曲黑名单(&B)..."}));
  ASSERT_NE(sub, nullptr);
  std::vector<std::string> items;
  for (QAction* action : sub->actions()) items.push_back(action->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"启动设置(&O)...", "选择歌曲服务器(&S)...", "默认显示页(&H)..."}));
  // Triggering the entries from top to bottom has to ask for the pages 0, 1 and 2 in that order.
  for (QAction* action : sub->actions()) action->trigger();
  EXPECT_EQ(Login.OptionsPages, (std::vector<int32_t>{0, 1, 2}));
}

// The paint events a widget receives.
class TPaintCounter final : public QObject {
 public:
  explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    // Returning false lets the event go on to the widget, so counting does not stop it from being
    // drawn.
    return false;
  }
};

// The about box holds the window blocked while the mouse leaves "帮助"; the
// button, no longer under the mouse, is drawn again once the box has closed,
// so it does not stay highlighted.
TEST_F(MainFormTest, TheHelpButtonIsDrawnAgainOnceTheAboutBoxHasClosed) {
  ShowForm();
  auto* help = Form->findChild<QPushButton*>(QStringLiteral("HelpButton"));
  ASSERT_NE(help, nullptr);
  TPaintCounter counter(help);
  About = [&] {
    QDialog box(Form.get());
    box.setModal(true);
    // Closes the box from inside its own event loop, as exec would otherwise wait for a user.
    QTimer::singleShot(0, &box, &QDialog::accept);
    box.exec();
    QApplication::processEvents();
    // Paints up to here, including those caused by the closing box, are not counted. What is
    // awaited below has to come from the window after the about callback has returned.
    counter.Paints = 0;
  };
  Form->CaptionPanel->ShowMenuGroup(3);
  QAction* about = Form->findChild<QAction*>(QStringLiteral("AboutMenuItem"));
  ASSERT_NE(about, nullptr);
  about->trigger();
  EXPECT_TRUE(WaitUntil([&] { return counter.Paints > 0; }, 2000));
  EXPECT_FALSE(help->underMouse());
}

// The show-player item is a tick: choosing it shows or hides the player and
// shows no box of its own.
TEST_F(MainFormTest, TheShowPlayerItemTicksThePlayerWithoutABox) {
  ShowForm();
  Form->CaptionPanel->ShowMenuGroup(1);
  QAction* showPlayer = Form->findChild<QAction*>(QStringLiteral("ShowPlayMuenItem"));
  ASSERT_NE(showPlayer, nullptr);
  // A box would be modal inside the trigger: the check runs in its loop.
  QString box;
  QTimer::singleShot(0, [&] {
    // A box found here is closed as well as noted, so the trigger can return and the test fails
    // with the class name instead of hanging.
    if (QWidget* modal = QApplication::activeModalWidget()) {
      box = QString::fromLatin1(modal->metaObject()->className());
      modal->close();
    }
  });
  showPlayer->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(showPlayer->isChecked());
  EXPECT_TRUE(box.isEmpty()) << box.toStdString();
}

TEST_F(MainFormTest, SiteButtonsAndTheFaqItemOpenTheirAddresses) {
  webtest::TRecordingOpener opener;
  for (const char* name : {"JYJLButton", "BlogButton", "WEBButton"}) {
    auto* site = Form->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(site, nullptr) << name;
    site->click();
  }
  // The opened addresses come in the order of the clicks: questions, blog, web site.
  EXPECT_EQ(opener.Opened,
            (std::vector<std::string>{PageAddresses().FaqUrl, PageAddresses().BlogUrl, PageAddresses().WebSiteUrl}));
}

TEST_F(MainFormTest, MissingHelpFileIsTold) {
  const std::string appPath = AppPath;
  // Points the program at a folder without a help file. The path is a global, so it is restored
  // before the check.
  AppPath = (webtest::TWebEnvironment::Get().Temp() / "no-install").string();
  Form->HelpMenuItemClick();
  AppPath = appPath;
  EXPECT_EQ(Messages, (std::vector<std::string>{"未找到帮助文件！"}));
}

}  // namespace
}  // namespace yoxa
