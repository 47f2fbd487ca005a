// The web views' profile: a page's cookies and web storage stay in the user's
// data folder from one start of the client to the next.
#include <QDir>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "service/PublicUnit.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using namespace webtest;
namespace fs = std::filesystem;

QVariant EvaluateIn(QWebEnginePage& page, const QString& script) {
  bool done = false;
  QVariant value;
  page.runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kEventLimitMs)) << script.toStdString();
  return value;
}

bool LoadIn(QWebEnginePage& page, const QString& address) {
  QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
  page.load(QUrl(address));
  return loaded.wait(kLoadLimitMs) && loaded.first().first().toBool();
}

TEST(WebViewProfile, APagesCookieAndStorageSurviveANewProfileOnTheSameFolder) {
  const fs::path folder = TWebEnvironment::Get().Temp() / "Data" / "10001" / "WebProfile";
  const QString account = TWebEnvironment::Get().PageUrl("/web/account.html");
  {
    std::unique_ptr<QWebEngineProfile> profile(MakeWebViewProfile(folder.string(), nullptr));
    QSignalSpy cookieAdded(profile->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    {
      QWebEnginePage page(profile.get());
      ASSERT_TRUE(LoadIn(page, account));
      EXPECT_EQ(EvaluateIn(page, "document.cookie").toString(), QStringLiteral("yoxa_account=tester"));
      EvaluateIn(page, "localStorage.setItem('yoxa_visits', '1'); true");
    }
    EXPECT_GE(cookieAdded.count(), 1);
  }
  EXPECT_TRUE(fs::is_directory(folder));
  // The engine writes its cookie store on its own thread once the profile has gone.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::optional<std::string> bytes = TryReadWholeFile(folder / "Cookies");
        return bytes && bytes->find("yoxa_account") != std::string::npos;
      },
      kLoadLimitMs));

  // The next start: a new profile object on the same folder, and a page of the
  // same site that does not set the cookie again.
  std::unique_ptr<QWebEngineProfile> again(MakeWebViewProfile(folder.string(), nullptr));
  QWebEnginePage page(again.get());
  ASSERT_TRUE(LoadIn(page, TWebEnvironment::Get().PageUrl("/web/short.html")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return EvaluateIn(page, "document.cookie").toString() == QStringLiteral("yoxa_account=tester"); },
      kEventLimitMs));
  EXPECT_EQ(EvaluateIn(page, "localStorage.getItem('yoxa_visits')").toString(), QStringLiteral("1"));
}

TEST(WebViewProfile, TheViewsKeepTheirProfileInTheLoggedInUsersDataFolder) {
  const std::string saved = UserDataPath;
  UserDataPath.clear();
  EXPECT_EQ(WebViewProfileFolder(), "");
  EXPECT_TRUE(WebViewProfile()->isOffTheRecord());
  UserDataPath = (TWebEnvironment::Get().Temp() / "Data" / "10002").string() + "/";
  EXPECT_EQ(WebViewProfileFolder(), UserDataPath + "WebProfile/");
  QWebEngineProfile* profile = WebViewProfile();
  EXPECT_FALSE(profile->isOffTheRecord());
  EXPECT_EQ(QDir::cleanPath(profile->persistentStoragePath()),
            QDir::cleanPath(QString::fromStdString(UserDataPath + "WebProfile/")));
  EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::AllowPersistentCookies);
  EXPECT_EQ(WebViewProfile(), profile);
  UserDataPath = saved;
}

// The client makes its views at the start, most of them hidden: each must not
// hold a renderer process of its own (tens of MB each), whatever the site.
TEST(WebViewProfile, TheViewsOfAProfileShareOneRendererProcess) {
  std::unique_ptr<QWebEngineProfile> profile(MakeWebViewProfile("", nullptr));
  QWebEnginePage service(profile.get());
  QWebEnginePage other(profile.get());
  QWebEnginePage hidden(profile.get());
  ASSERT_TRUE(LoadIn(service, TWebEnvironment::Get().PageUrl("/web/short.html")));
  QSignalSpy otherLoaded(&other, &QWebEnginePage::loadFinished);
  other.setHtml(QStringLiteral("<p>another site</p>"));
  ASSERT_TRUE(otherLoaded.wait(kLoadLimitMs));
  const qint64 renderer = service.renderProcessPid();
  EXPECT_GT(renderer, 0);
  EXPECT_EQ(other.renderProcessPid(), renderer);
  EXPECT_TRUE(hidden.renderProcessPid() == 0 || hidden.renderProcessPid() == renderer) << hidden.renderProcessPid();
}

}  // namespace
}  // namespace yoxa
