// The main window's web pages against the stand-in's pages: what the home
// page, the guide and the DJ zone load, the page cache, and the command links
// clicked in them (from the service's pages only); the skin's scroll bars
// beside every view, the skin's section buttons and tabs of the guide and the
// DJ zone and the picture behind their button column.
#include <gtest/gtest.h>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <map>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/jobs/WebCache.h"
#include "service/session/LoginSetup.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/pages/DJZoneUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/HomePageUnit.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/MusicGuideUnit.h"
#include "shell/pages/PageWebView.h"
#include "shell/pages/WebSectionPage.h"
#include "shell/web/zW6Viewer.h"
#include "tests/pages/PagesTestSupport.h"
#include "tests/shell/PageTestHarness.h"
#include "tests/shell/TreeBackTestSupport.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using namespace webtest;

class WebPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    Pages = TWebEnvironment::Get().Standin().BaseUrl("pages");
    RegisterWebPages();
    // The views show local copies only from the one cache folder: each test
    // starts it empty.
    const std::filesystem::path folder = TWebEnvironment::Get().CacheFolder();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    Cache.SetCacheFolder(folder.string());
  }

  // The window, not shown yet; adjust changes what it is made with.
  std::unique_ptr<TMainForm> MakeUnshownForm(const std::function<void(TMainFormCollaborators&)>& adjust = {}) {
    TMainFormCollaborators with;
    with.Services = Harness.Services;
    with.Services.Login = &Login;
    with.Services.WebCache = &Cache;
    with.PageNotBuilt = [this](const std::string& call) { Unbuilt.push_back(call); };
    with.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    if (adjust) adjust(with);
    return std::make_unique<TMainForm>(std::move(with));
  }

  std::unique_ptr<TMainForm> MakeForm() {
    auto form = MakeUnshownForm();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  // Requests of the page server for that path.
  size_t Fetches(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : TWebEnvironment::Get().Standin().Log().ForServer("pages")) {
      if (request.Path == path) ++count;
    }
    return count;
  }

  // Runs step and waits until the view has loaded a page.
  static bool LoadsAfter(TzCustomWebBrowser& view, const std::function<void()>& step) {
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    step();
    return loaded.wait(kLoadLimitMs) && loaded.first().first().toBool();
  }

  // Gives the page's command links the ids "c0", "c1", ... for the clicks.
  static void NameCommandLinks(TzCustomWebBrowser& view) {
    Evaluate(view, "document.querySelectorAll('a.command').forEach(function (a, i) { a.id = 'c' + i; }); true");
  }

  // The stand-in's pages are the service's (UpdateHostUrl); the user 10001
  // without a session.
  test::TPageTestHarness Harness{test::OfflineUser()};
  std::string Pages;
  pagestest::TGateLogin Login;
  TWebCache Cache;
  std::vector<std::string> Unbuilt;
  std::vector<std::string> Messages;
};

TEST_F(WebPagesTest, StaticPageIsFetchedOnceThenServedFromTheCache) {
  const std::string path = "/q7v/filefolder/staticfiles/dj_index.htm";
  const std::string address = Pages + path;
  const size_t before = Fetches(path);
  {
    auto form = MakeForm();
    TDJZoneForm& zone = *form->FormManager().FindPage<TDJZoneForm>();
    ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { form->NavigationButtonClick(kDJZoneSlot, true); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Cache.CachedPageFile(address).empty(); }, kLoadLimitMs));
  }
  EXPECT_EQ(Fetches(path), before + 1);
  auto form = MakeForm();
  TDJZoneForm& zone = *form->FormManager().FindPage<TDJZoneForm>();
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { form->NavigationButtonClick(kDJZoneSlot, true); }));
  EXPECT_TRUE(zone.MinWebBrowser->page()->url().isLocalFile())
      << zone.MinWebBrowser->page()->url().toString().toStdString();
  EXPECT_EQ(Fetches(path), before + 1);
}

// A window the start shows once the login's work is done asks for the home
// page's two pages while it is made and still hidden, when the home page is
// the one its first show opens; the show then records the home page's one
// step and fetches nothing twice. Another first page leaves them alone.
struct TEarlyHomeCase {
  const char* Name;
  bool ShownAtOnce;
  const char* FirstPage;  // the user's setting "FirstPage"
  bool AskedWhileHidden;
  const char* Step;  // the history after the first show
};

TEST_F(WebPagesTest, HomePagesAreAskedForBeforeTheFirstShowOnlyWhenItOpensThem) {
  const std::string top = "/q7v/filefolder/staticfiles/index_right_top.htm";
  const std::string bottom = "/q7v/filefolder/staticfiles/index_right_bottom.htm";
  const std::vector<TEarlyHomeCase> cases = {
      {"shown with the home page first", true, "", true, "button"},
      {"shown with the guide first", true, "TMusicGuideForm", false, "page"},
      // A page not part of the client yet: the home page opens.
      {"shown with a page not built first", true, "TMusicLibForm", true, "button"},
      {"into the tray", false, "", false, "button"},
  };
  for (const TEarlyHomeCase& each : cases) {
    SCOPED_TRACE(each.Name);
    // Each window starts with an empty page cache, as the first start does.
    std::error_code ignored;
    std::filesystem::remove_all(TWebEnvironment::Get().CacheFolder(), ignored);
    Cache.SetCacheFolder(TWebEnvironment::Get().CacheFolder().string());
    const size_t topBefore = Fetches(top);
    const size_t bottomBefore = Fetches(bottom);
    const auto fetchedOnce = [&] { return Fetches(top) == topBefore + 1 && Fetches(bottom) == bottomBefore + 1; };
    test::TTempFolder folder;
    TCacheInifile settings(folder.Path() / "Cacheini.ini");
    settings.SetFirstPage(each.FirstPage);
    auto form = MakeUnshownForm([&](TMainFormCollaborators& with) {
      with.Services.Session.Stores.CacheIni = &settings;
      with.ShownAtOnce = each.ShownAtOnce;
    });
    // Still hidden, the window has asked for the home page's pages, or not.
    THomePageForm& home = *form->FormManager().FindPage<THomePageForm>();
    EXPECT_EQ(home.RTHomePageWB->page()->requestedUrl().path().toStdString(), each.AskedWhileHidden ? top : "");
    EXPECT_EQ(home.RBHomePageWB->page()->requestedUrl().path().toStdString(), each.AskedWhileHidden ? bottom : "");
    EXPECT_FALSE(form->isVisible());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const TOperationQueue& history = form->OperationQueue();
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Items(0).Kind == kButtonStep ? "button" : "page", std::string(each.Step));
    if (std::string(each.Step) == "button") {
      // Shown, the home page shows the pages asked for, each fetched once.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return !home.RTHomePageWB->page()->url().isEmpty() && !home.RBHomePageWB->page()->url().isEmpty(); },
          kLoadLimitMs));
      ASSERT_TRUE(QTest::qWaitFor(fetchedOnce, kLoadLimitMs));
      EXPECT_EQ(home.RTHomePageWB->page()->url().path().toStdString(), top);
      EXPECT_EQ(home.RBHomePageWB->page()->url().path().toStdString(), bottom);
    } else {
      TMusicGuideForm& guide = *form->FormManager().FindPage<TMusicGuideForm>();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !guide.MinWebBrowser->page()->url().isEmpty(); }, kLoadLimitMs));
      EXPECT_EQ(Fetches(top), topBefore) << "the home page is not shown";
      EXPECT_EQ(Fetches(bottom), bottomBefore);
    }
  }
}

TEST_F(WebPagesTest, ScriptPagesAndAddressesWithAQueryAreNotStored) {
  auto form = MakeForm();
  TDJZoneForm& zone = *form->FormManager().FindPage<TDJZoneForm>();
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { form->NavigationButtonClick(kDJZoneSlot, true); }));
  // The DJ search is a script page; a search adds a query.
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { zone.SectionButtonClick(5); }));
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { zone.SearchDJs(10, "abc"); }));
  EXPECT_EQ(Cache.FindEntry(GetStaticPageUrl(Utf8ToGbk("DJ搜索"))), nullptr);
  EXPECT_EQ(Cache.FindEntry(zone.LastAddress()), nullptr);
  EXPECT_EQ(zone.MinWebBrowser->page()->url().query().toStdString(), "qString1=abc&qString2=");
}

TEST_F(WebPagesTest, CommandLinkClickedInTheGuideRunsAndThePageStays) {
  auto form = MakeForm();
  TMusicGuideForm& guide = *form->FormManager().FindPage<TMusicGuideForm>();
  ASSERT_TRUE(LoadsAfter(*guide.MinWebBrowser, [&] { form->NavigationButtonClick(kMusicGuideSlot, true); }));
  ReadState(*guide.MinWebBrowser);
  NameCommandLinks(*guide.MinWebBrowser);
  const QUrl shown = guide.MinWebBrowser->page()->url();
  Click(*guide.MinWebBrowser, QStringLiteral("c0"));  // hs:123,456/
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Harness.Player.Played.empty(); }, kEventLimitMs));
  EXPECT_EQ(Harness.Player.Arguments(), (std::vector<std::string>{"123,456"}));
  Click(*guide.MinWebBrowser, QStringLiteral("c20"));  // ms:hello
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Messages.empty(); }, kEventLimitMs));
  EXPECT_EQ(Messages, (std::vector<std::string>{"hello"}));
  EXPECT_EQ(guide.MinWebBrowser->page()->url(), shown);
}

TEST_F(WebPagesTest, OrdinaryLinkNavigatesInsideThePage) {
  auto form = MakeForm();
  TDJZoneForm& zone = *form->FormManager().FindPage<TDJZoneForm>();
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { form->NavigationButtonClick(kDJZoneSlot, true); }));
  ReadState(*zone.MinWebBrowser);
  ASSERT_TRUE(LoadsAfter(*zone.MinWebBrowser, [&] { Click(*zone.MinWebBrowser, QStringLiteral("ordinary")); }));
  EXPECT_EQ(zone.MinWebBrowser->page()->url().path(), QStringLiteral("/q7v/filefolder/staticfiles/musicnav.htm"));
  EXPECT_TRUE(Harness.Player.Played.empty());
}

TEST_F(WebPagesTest, CommandLinksOfAForeignPortOrForgedByScriptDoNothing) {
  auto form = MakeForm();
  TMusicGuideForm& guide = *form->FormManager().FindPage<TMusicGuideForm>();
  ASSERT_TRUE(LoadsAfter(*guide.MinWebBrowser, [&] { form->NavigationButtonClick(kMusicGuideSlot, true); }));
  const QString foreign = QString::fromStdString(TWebEnvironment::Get().Standin().BaseUrl("foreign") + "/foreign.htm");
  ASSERT_TRUE(LoadsAfter(*guide.MinWebBrowser, [&] { guide.MinWebBrowser->Navigate(foreign); }));
  ReadState(*guide.MinWebBrowser);
  NameCommandLinks(*guide.MinWebBrowser);
  TLogCapture::Instance().Clear();
  Click(*guide.MinWebBrowser, QStringLiteral("c0"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return TLogCapture::Instance().Contains("not a page of the service"); }, kEventLimitMs));
  // A page script that writes what a link report looks like reaches nothing.
  Evaluate(*guide.MinWebBrowser, "console.log('http://yoxa:hs:7,8/'); true");
  Click(*guide.MinWebBrowser, QStringLiteral("c3"));  // a second refusal closes the window for the first
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int refusals = 0;
        for (const auto& line : TLogCapture::Instance().Lines()) {
          if (line.find("not a page of the service") != std::string::npos) ++refusals;
        }
        return refusals >= 2;
      },
      kEventLimitMs));
  EXPECT_TRUE(Harness.Player.Played.empty());
  EXPECT_EQ(guide.MinWebBrowser->page()->url().toString(), foreign);
}

// The service's pages show who is logged in: after 注销 and a login as
// another account (a member or a guest) the views already loaded load again
// for the new one, from the service and not from the copies kept for the
// last account.
TEST_F(WebPagesTest, ViewsLoadedForOneAccountLoadAgainForTheNextAccount) {
  struct TNextAccount {
    const char* Name;
    const char* Id;
    bool IsGuest;
  };
  for (const TNextAccount& next : {TNextAccount{"member", "10002", false}, TNextAccount{"guest", "1", true}}) {
    SCOPED_TRACE(next.Name);
    test::TSessionGlobalsGuard globals;
    // Each round starts with an empty page cache, as the first start does.
    std::error_code ignored;
    std::filesystem::remove_all(TWebEnvironment::Get().CacheFolder(), ignored);
    TWebCache cache;
    cache.SetCacheFolder(TWebEnvironment::Get().CacheFolder().string());
    test::PageRequestHost().OpenSession(CurUserInfo.Id);
    auto form = MakeUnshownForm([&](TMainFormCollaborators& with) { with.Services.WebCache = &cache; });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    THomePageForm& home = *form->FormManager().FindPage<THomePageForm>();
    TMusicGuideForm& guide = *form->FormManager().FindPage<TMusicGuideForm>();
    const auto viewer = [](TzCustomWebBrowser& view) {
      return Evaluate(view, "(document.getElementById('viewer') || {}).textContent || ''").toString().toStdString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer(*home.RTHomePageWB) == "10001"; }, kLoadLimitMs));
    ASSERT_TRUE(LoadsAfter(*guide.MinWebBrowser, [&] { form->NavigationButtonClick(kMusicGuideSlot, true); }));
    EXPECT_EQ(viewer(*guide.MinWebBrowser), "10001");
    // The first account's copies are kept.
    const std::string guidePage = GetStaticPageUrl(Utf8ToGbk("音乐导航"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.CachedPageFile(guidePage).empty(); }, kLoadLimitMs));

    TLoginShell shell = LoginShellOf(&Harness.Directory, nullptr);
    DoLogout(shell);
    std::unique_ptr<THttpCommAgent> agent;
    if (next.IsGuest) {
      test::PageRequestHost().OpenSession(next.Id);
    } else {
      agent = test::StandinSessionAgent(next.Id);
    }
    CurUserInfo.Id = next.Id;
    CurUserInfo.IsGuest = next.IsGuest;
    shell.Agent = agent.get();
    AfterLogin(shell);

    // The guide shown, then the home page back in front (a hidden view's
    // page sleeps until it is shown).
    const auto showsTheNextAccount = [&](TzCustomWebBrowser& view) {
      SCOPED_TRACE(view.objectName().toStdString());
      EXPECT_TRUE(QTest::qWaitFor([&] { return viewer(view) == next.Id; }, kLoadLimitMs)) << viewer(view);
      EXPECT_FALSE(view.page()->url().isLocalFile()) << view.page()->url().toString().toStdString();
    };
    showsTheNextAccount(*guide.MinWebBrowser);
    EXPECT_EQ(guide.Section(), 1);
    form->NavigationButtonClick(kHomePageSlot, true);
    showsTheNextAccount(*home.RTHomePageWB);
    showsTheNextAccount(*home.RBHomePageWB);
  }
}

// The edition's start view is its still picture when the skin has one;
// without one the column is left out and the pages take the whole page.
TEST_F(WebPagesTest, HomePageShowsTheSkinsStillPictureOrLeavesItsColumnOut) {
  const TSkinData saved = DialogSkinData();
  const std::filesystem::path skin = TWebEnvironment::Get().Temp() / "home-skin";
  std::filesystem::create_directories(skin);
  for (const bool withPicture : {true, false}) {
    SCOPED_TRACE(withPicture ? "with a still picture" : "without one");
    std::error_code ignored;
    std::filesystem::remove(skin / "AP1.png", ignored);
    if (withPicture) {
      QImage picture(362, 460, QImage::Format_RGB32);
      picture.fill(Qt::darkCyan);
      ASSERT_TRUE(picture.save(QString::fromStdString((skin / "AP1.png").string())));
    }
    SetDialogSkinData(TSkinData(skin.string()));
    auto form = MakeForm();
    form->NavigationButtonClick(kHomePageSlot, true);
    THomePageForm& home = *form->FormManager().FindPage<THomePageForm>();
    QApplication::processEvents();
    ASSERT_TRUE(home.isVisible());
    EXPECT_EQ(home.LeftPanel->isVisible(), withPicture);
    EXPECT_EQ(home.HomePageStillPicture != nullptr, withPicture);
    // The pages stand beside the column, or take its place.
    EXPECT_EQ(home.RTHomePageWB->mapTo(&home, QPoint(0, 0)).x() >= 362, withPicture);
    if (withPicture) {
      ASSERT_FALSE(home.HomePageStillPicture->pixmap().isNull());
      EXPECT_EQ(home.HomePageStillPicture->pixmap().toImage().pixelColor(10, 10), QColor(Qt::darkCyan));
    }
  }
  SetDialogSkinData(saved);
}

// A skin folder whose every picture is one plain colour of its own, so the
// colour a control shows names the picture it took.
class TColouredSkin {
 public:
  explicit TColouredSkin(std::filesystem::path folder) : Folder_(std::move(folder)) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder_, ignored);
    std::filesystem::create_directories(Folder_);
  }
  void Add(const std::string& name) {
    const QColor colour = QColor::fromHsv(static_cast<int>(Colours_.size() * 37 % 360), 200,
                                          static_cast<int>(120 + Colours_.size() * 3 % 120));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString((Folder_ / (name + ".bmp")).string())));
    Colours_[name] = colour;
  }
  // As "#rrggbb".
  std::string Colour(const std::string& name) const { return Colours_.at(name).toRgb().name().toStdString(); }
  std::string Folder() const { return Folder_.string(); }

 private:
  std::filesystem::path Folder_;
  std::map<std::string, QColor> Colours_;
};

// A page's section buttons as the skin gives them, and the page each opens.
struct TSectionButtonsCase {
  const char* Name;
  int Slot;
  TWebSectionPage* (*Page)(TMainForm& form);
  std::vector<std::pair<const char*, const char*>> Buttons;  // control, skin element
  // A section with several tabs, its tabs' position names, and the home
  // section's position name.
  uint8_t TabbedSection;
  std::vector<const char*> TabPages;
  const char* HomePage;
};

void PrintTo(const TSectionButtonsCase& page, std::ostream* out) { *out << page.Name; }

class SectionSkinTest : public WebPagesTest, public testing::WithParamInterface<TSectionButtonsCase> {
 protected:
  void SetUp() override {
    WebPagesTest::SetUp();
    Saved_ = DialogSkinData();
    for (const auto& [control, element] : GetParam().Buttons) {
      for (const char* state : {"", "_hot", "_down"}) Skin.Add(std::string(element) + state);
    }
    for (const char* state : {"", "_hot", "_down"}) Skin.Add(std::string("Graytab") + state);
    SetDialogSkinData(TSkinData(Skin.Folder()));
  }
  void TearDown() override { SetDialogSkinData(Saved_); }

  // The colour the control shows at that point (clear of its caption).
  static std::string Shown(QWidget& control, const QPoint& at) {
    return control.grab().toImage().pixelColor(at).name().toStdString();
  }
  static QString PageOf(const char* positionName) { return GbkToQString(GetStaticPageUrl(Utf8ToGbk(positionName))); }

  TColouredSkin Skin{TWebEnvironment::Get().Temp() / "section-skin"};

 private:
  TSkinData Saved_;
};

TEST_P(SectionSkinTest, ButtonsAndTabsShowTheSkinsPicturesAndStillOpenTheirSections) {
  std::unique_ptr<TMainForm> form = MakeForm();
  TWebSectionPage& page = *GetParam().Page(*form);
  ASSERT_TRUE(LoadsAfter(*page.MinWebBrowser, [&] { form->NavigationButtonClick(GetParam().Slot, true); }));
  EXPECT_EQ(page.MinWebBrowser->page()->url(), QUrl(PageOf(GetParam().HomePage)));
  const QPoint corner(1, 1);
  auto buttonNamed = [&](const char* name) {
    auto* button = page.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
  };
  // The home section is shown: its button is down, the others are up.
  for (const auto& [control, element] : GetParam().Buttons) {
    SCOPED_TRACE(control);
    QPushButton* button = buttonNamed(control);
    ASSERT_NE(button, nullptr);
    const bool shown = button == page.SectionButtons.front();
    EXPECT_EQ(Shown(*button, corner), Skin.Colour(std::string(element) + (shown ? "_down" : "")));
    if (shown) continue;
    QTest::mouseMove(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->underMouse(); }, kEventLimitMs));
    EXPECT_EQ(Shown(*button, corner), Skin.Colour(std::string(element) + "_hot"));
  }

  // A click on the tabbed section's button opens it: its first page and tabs.
  const uint8_t section = GetParam().TabbedSection;
  const auto& [control, element] = GetParam().Buttons.at(section - 1u);
  QPushButton* button = buttonNamed(control);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(LoadsAfter(*page.MinWebBrowser, [&] { QTest::mouseClick(button, Qt::LeftButton); }));
  EXPECT_EQ(page.Section(), section);
  EXPECT_EQ(page.MinWebBrowser->page()->url(), QUrl(PageOf(GetParam().TabPages.front())));
  QTest::mouseMove(page.MinWebBrowser);
  EXPECT_EQ(Shown(*button, corner), Skin.Colour(std::string(element) + "_down"));
  EXPECT_EQ(Shown(*page.SectionButtons.front(), corner), Skin.Colour(std::string(GetParam().Buttons.front().second)));

  // Its tabs: the active one down, the others up, the one under the pointer hot.
  TSectionTabBar& tabs = *page.PageControl;
  ASSERT_TRUE(tabs.isVisible());
  ASSERT_EQ(tabs.count(), static_cast<int>(GetParam().TabPages.size()));
  const QPoint inside(2, 4);  // below the row's gap over the tabs
  EXPECT_EQ(Shown(tabs, tabs.tabRect(0).topLeft() + inside), Skin.Colour("Graytab_down"));
  const int last = tabs.count() - 1;
  if (last > 0) {
    EXPECT_EQ(Shown(tabs, tabs.tabRect(last).topLeft() + inside), Skin.Colour("Graytab"));
    QTest::mouseMove(&tabs, tabs.tabRect(last).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.HotTab() == last; }, kEventLimitMs));
    EXPECT_EQ(Shown(tabs, tabs.tabRect(last).topLeft() + inside), Skin.Colour("Graytab_hot"));
    // A click on a tab loads its page.
    ASSERT_TRUE(LoadsAfter(*page.MinWebBrowser,
                           [&] { QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(last).center()); }));
    EXPECT_EQ(page.ActiveTab(), last);
    EXPECT_EQ(page.MinWebBrowser->page()->url(), QUrl(PageOf(GetParam().TabPages.back())));
    EXPECT_EQ(Shown(tabs, tabs.tabRect(last).topLeft() + inside), Skin.Colour("Graytab_down"));
    EXPECT_EQ(Shown(tabs, tabs.tabRect(0).topLeft() + inside), Skin.Colour("Graytab"));
  }
}

TWebSectionPage* GuidePage(TMainForm& form) { return form.FormManager().FindPage<TMusicGuideForm>(); }
TWebSectionPage* DJZonePage(TMainForm& form) { return form.FormManager().FindPage<TDJZoneForm>(); }

INSTANTIATE_TEST_SUITE_P(
    Pages, SectionSkinTest,
    testing::Values(TSectionButtonsCase{"MusicGuide",
                                        kMusicGuideSlot,
                                        &GuidePage,
                                        {{"HomePageButton", "DaoHangbutton"},
                                         {"SpecialButton", "Danqubutton"},
                                         {"ProgramButton", "JieMubutton"},
                                         {"StationButton", "DianTaibutton"},
                                         {"SendMusicButton", "SendMusicbutton"}},
                                        2,
                                        {"单曲大排行", "音乐专辑", "网友上传", "网友翻唱", "推荐与最新单曲"},
                                        "音乐导航"},
                    TSectionButtonsCase{"DJZone",
                                        kDJZoneSlot,
                                        &DJZonePage,
                                        {{"HomepageButton", "DJbutton1"},
                                         {"HotDJButton", "DJbutton2"},
                                         {"NewDJButton", "DJbutton3"},
                                         {"CommendDJButton", "DJbutton4"},
                                         {"DJSearchButton", "DJSearchbutton"}},
                                        2,
                                        {"人气DJ"},
                                        "DJ专区"}),
    [](const testing::TestParamInfo<TSectionButtonsCase>& info) { return std::string(info.param.Name); });

// The section buttons stand on the trees' picture fitted to their column:
// its top as it is, its foot at the column's bottom, also after the window
// grows.
TEST_P(SectionSkinTest, ButtonColumnShowsTheTreesPictureFittedToIt) {
  const test::TBandedTreeBack back;
  std::unique_ptr<TMainForm> form = MakeForm();
  TWebSectionPage& page = *GetParam().Page(*form);
  form->NavigationButtonClick(GetParam().Slot, true);
  QApplication::processEvents();
  TPaintBox& column = *page.ButtonBackPaintBox;
  ASSERT_TRUE(column.isVisible());
  // Beside the buttons, clear of them.
  const int x = 2;
  ASSERT_LT(x, page.SectionButtons.front()->geometry().left());
  for (const int taller : {0, 120}) {
    SCOPED_TRACE(taller);
    form->resize(form->width(), form->height() + taller);
    QApplication::processEvents();
    const int height = column.height();
    EXPECT_EQ(test::ShownColour(column, {x, 0}), test::kTreeBackTop);
    EXPECT_EQ(test::ShownColour(column, {x, height / 2}), test::kTreeBackMiddle);
    EXPECT_EQ(test::ShownColour(column, {x, height - 51}), test::kTreeBackMiddle);
    EXPECT_EQ(test::ShownColour(column, {x, height - 50}), test::kTreeBackFoot);
    EXPECT_EQ(test::ShownColour(column, {x, height - 1}), test::kTreeBackFoot);
  }
}

// A view of the client as a user reaches it: its page shown (kept in keep
// when the view is a window of its own).
struct TScrolledView {
  const char* Name;
  TzW6CustomBrowser* (*Show)(TMainForm& form, std::unique_ptr<QWidget>& keep);
  bool Horizontal;  // the view has a horizontal bar too
};

TzW6CustomBrowser* ShowHomePage(TMainForm& form, std::unique_ptr<QWidget>&) {
  form.NavigationButtonClick(kHomePageSlot, true);
  return form.FormManager().FindPage<THomePageForm>()->RBHomePageWB;
}
TzW6CustomBrowser* ShowGuide(TMainForm& form, std::unique_ptr<QWidget>&) {
  form.NavigationButtonClick(kMusicGuideSlot, true);
  return form.FormManager().FindPage<TMusicGuideForm>()->MinWebBrowser;
}
TzW6CustomBrowser* ShowDJZone(TMainForm& form, std::unique_ptr<QWidget>&) {
  form.NavigationButtonClick(kDJZoneSlot, true);
  return form.FormManager().FindPage<TDJZoneForm>()->MinWebBrowser;
}
TzW6CustomBrowser* ShowPersonalSpace(TMainForm& form, std::unique_ptr<QWidget>&) {
  form.NavigationButtonClick(kYoKoSlot, true);
  return form.FormManager().FindPage<TYoKoForm>()->YoKoWebBrowser;
}
TzW6CustomBrowser* ShowDetailPopup(TMainForm& form, std::unique_ptr<QWidget>& keep) {
  // Alone on the screen, so the pointer over it is over its page.
  form.hide();
  auto popup = std::make_unique<TMiniWebForm>(nullptr, TMiniWebOptions{});
  popup->Open(TWebEnvironment::Get().PageUrl("/web/short.html").toStdString(), "detail", 0, 3);
  popup->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
  popup->activateWindow();
  TzW6CustomBrowser* view = popup->zW6Viewer1;
  keep = std::move(popup);
  return view;
}

class ScrolledViewTest : public WebPagesTest, public testing::WithParamInterface<TScrolledView> {
 protected:
  // The view's own first page may still be loading: shows the path once
  // that load has ended.
  static bool ShowPath(TzW6CustomBrowser& view, const std::string& path) {
    const QString address = TWebEnvironment::Get().PageUrl(path);
    return QTest::qWaitFor([&] { return Load(view, address) && view.page()->url() == QUrl(address); }, kLoadLimitMs);
  }
  static int PageTop(TzW6CustomBrowser& view) { return Evaluate(view, "document.scrollingElement.scrollTop").toInt(); }
};

TEST_P(ScrolledViewTest, LongPageScrollsByTheSkinsBarAndTheWheelAndAShortOneShowsNoBar) {
  auto form = MakeForm();
  std::unique_ptr<QWidget> keep;
  TzW6CustomBrowser* view = GetParam().Show(*form, keep);
  ASSERT_NE(view, nullptr);
  QScrollBar* bar = view->VScrollBar();
  ASSERT_NE(bar, nullptr) << "no bar beside the view";
  EXPECT_EQ(view->HScrollBar() != nullptr, GetParam().Horizontal);
  ASSERT_TRUE(ShowPath(*view, "/web/short.html"));
  EXPECT_FALSE(bar->isVisible());
  if (view->HScrollBar()) {
    EXPECT_FALSE(view->HScrollBar()->isVisible());
  }

  ASSERT_TRUE(ShowPath(*view, "/web/tall.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, kEventLimitMs));
  ReadState(*view);
  EXPECT_EQ(bar->pageStep(), view->height());
  EXPECT_EQ(bar->maximum() + bar->pageStep(), 3000);
  if (view->HScrollBar()) {
    EXPECT_TRUE(view->HScrollBar()->isVisible());
  }

  bar->setValue(500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PageTop(*view) == 500; }, kEventLimitMs)) << PageTop(*view);

  WaitUntilPageTakesInput(*view);
  QWidget* input = InputWidget(*view);
  const QPoint at(40, 40);
  QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(input, &wheel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PageTop(*view) == 620; }, kEventLimitMs)) << PageTop(*view);
  ReadState(*view);
  EXPECT_EQ(bar->value(), 620);
}

INSTANTIATE_TEST_SUITE_P(Views, ScrolledViewTest,
                         testing::Values(TScrolledView{"HomePage", &ShowHomePage, false},
                                         TScrolledView{"MusicGuide", &ShowGuide, true},
                                         TScrolledView{"DJZone", &ShowDJZone, true},
                                         TScrolledView{"PersonalSpace", &ShowPersonalSpace, false},
                                         TScrolledView{"DetailPopup", &ShowDetailPopup, true}),
                         [](const testing::TestParamInfo<TScrolledView>& info) {
                           return std::string(info.param.Name);
                         });

// A page's load gauge as a user sees it: the view, and the panel under it.
struct TLoadGauge {
  const char* Name;
  TzW6CustomBrowser* (*Show)(TMainForm& form, std::unique_ptr<QWidget>& keep);
  const char* PanelName;  // in the page of the view
  const char* GaugeName;
  const char* GaugeText;
};

TzW6CustomBrowser* ShowHomePageTop(TMainForm& form, std::unique_ptr<QWidget>&) {
  form.NavigationButtonClick(kHomePageSlot, true);
  return form.FormManager().FindPage<THomePageForm>()->RTHomePageWB;
}

// Counts the times a widget is shown.
class TShowCounter final : public QObject {
 public:
  explicit TShowCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Shown = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++Shown;
    return false;
  }
};

class LoadGaugeTest : public WebPagesTest, public testing::WithParamInterface<TLoadGauge> {};

// Whatever the engine reports last, a loaded page leaves no gauge behind.
TEST_P(LoadGaugeTest, GaugeShowsWhileThePageLoadsAndHidesWhenItHasLoaded) {
  auto form = MakeForm();
  std::unique_ptr<QWidget> keep;
  TzW6CustomBrowser* view = GetParam().Show(*form, keep);
  QWidget* page = view;
  while (page != nullptr && dynamic_cast<TBasicForm*>(page) == nullptr) page = page->parentWidget();
  ASSERT_NE(page, nullptr);
  auto* panel = page->findChild<QWidget*>(QString::fromLatin1(GetParam().PanelName));
  ASSERT_NE(panel, nullptr) << "no panel " << GetParam().PanelName;
  auto* gauge = panel->findChild<TspSkinGauge*>(QString::fromLatin1(GetParam().GaugeName));
  ASSERT_NE(gauge, nullptr) << "no gauge " << GetParam().GaugeName << " in " << panel->objectName().toStdString();
  EXPECT_EQ(gauge->ProgressText().toStdString(), GetParam().GaugeText);
  const TShowCounter counter(*panel);
  const QString address = TWebEnvironment::Get().PageUrl("/web/tall.html");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Load(*view, address) && view->page()->url() == QUrl(address); }, kLoadLimitMs));
  EXPECT_GT(counter.Shown, 0) << "the gauge never showed the load";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, kEventLimitMs)) << "the gauge stays";
  EXPECT_GT(view->height(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LoadGaugeTest,
    testing::Values(TLoadGauge{"HomePageTop", &ShowHomePageTop, "WebProgressPanel", "WibProgressGauge", ""},
                    TLoadGauge{"HomePageBottom", &ShowHomePage, "WebProgressPanel1", "WibProgressGauge1", ""},
                    TLoadGauge{"MusicGuide", &ShowGuide, "WebProgressPanel", "WebProgressGauge", "正在加载  "},
                    TLoadGauge{"DJZone", &ShowDJZone, "WebProgressPanel", "WibProgressGauge", "正在加载  "},
                    TLoadGauge{"PersonalSpace", &ShowPersonalSpace, "WebProgressPanel", "WibProgressGauge", ""}),
    [](const testing::TestParamInfo<TLoadGauge>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
