// The main window's web pages against the stand-in's pages: what the home
// page, the guide and the DJ zone load, the page cache, and the command links
// clicked in them (from the service's pages only).
#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "service/jobs/WebCache.h"
#include "shell/pages/DJZoneUnit.h"
#include "shell/pages/FormManagerUnit.h"
#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MusicGuideUnit.h"
#include "shell/web/zW6Viewer.h"
#include "tests/pages/PagesTestSupport.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using namespace webtest;

class TRecordingPlayer final : public IPlayerService {
 public:
  void PlayContent(const TPlayContent& content) override { Played.push_back(content.Argument); }
  void ShowPlayer() override {}
  std::vector<std::string> Played;
};

class WebPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    Pages = TWebEnvironment::Get().Standin().BaseUrl("pages");
    TBuiltinSettings settings = BuiltinSettings();
    settings.UpdateHostUrl = Pages;
    SetBuiltinSettings(settings);
    ProfileWebHost = Pages;
    CurUserInfo = TUserInfo();
    CurUserInfo.Id = "10001";
    RegisterWebPages();
    // The views show local copies only from the one cache folder: each test
    // starts it empty.
    const std::filesystem::path folder = TWebEnvironment::Get().CacheFolder();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    Cache.SetCacheFolder(folder.string());
  }

  void TearDown() override { CurUserInfo = TUserInfo(); }

  std::unique_ptr<TMainForm> MakeForm() {
    TMainFormCollaborators with;
    with.Services.Login = &Login;
    with.Services.Player = &Player;
    with.Services.WebCache = &Cache;
    with.PageNotBuilt = [this](const std::string& call) { Unbuilt.push_back(call); };
    with.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    auto form = std::make_unique<TMainForm>(std::move(with));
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

  std::string Pages;
  pagestest::TGateLogin Login;
  TRecordingPlayer Player;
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Player.Played.empty(); }, kEventLimitMs));
  EXPECT_EQ(Player.Played, (std::vector<std::string>{"123,456"}));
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
  EXPECT_TRUE(Player.Played.empty());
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
  EXPECT_TRUE(Player.Played.empty());
  EXPECT_EQ(guide.MinWebBrowser->page()->url().toString(), foreign);
}

}  // namespace
}  // namespace yoxa
