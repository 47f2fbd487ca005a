// The embedded browser layer against real pages of the stand-in: Chinese text
// and pictures, link commands reaching the client as raw text, the document's
// state (empty bodies, editing, the base address), script errors.
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

#include <fstream>

#include "platform/Errors.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/web/zW6Viewer.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using namespace webtest;

// Loads pages into the embedded viewer and checks what reaches the client, what goes to the
// default browser and what stays in the page. The fixture records each address offered before a
// navigation and cancels those holding "yoxa:", so a command is seen as text while the page stays.
// Tests usually load a page, clear that record, act on the page and then poll, because the engine
// answers later. A second fixture hides and shows a view inside a window to have its page
// discarded and loaded again, and a third adds local files inside and outside the page cache.
class WebViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // The log capture is shared between tests, so a line left by an earlier one could satisfy a
    // later search for it.
    TLogCapture::Instance().Clear();
    Viewer.resize(400, 300);
    Viewer.OpenInNewWindow = false;
    Viewer.OnBeforeNavigate2 = [this](TzCustomWebBrowser&, const QString& url, bool& cancel) {
      // Recorded before the decision below, so cancelled commands are in the list too.
      Navigations.push_back(url);
      // As the pages' link-command handler does: a command is cancelled.
      if (url.contains(QLatin1String("yoxa:"))) cancel = true;
    };
    Viewer.show();
  }

  bool LoadPage(const std::string& path) { return Load(Viewer, TWebEnvironment::Get().PageUrl(path)); }

  // Counts commands alone, so an ordinary navigation reported in between does not upset a test
  // that waits for an exact number.
  size_t CommandCount() const {
    size_t count = 0;
    for (const auto& url : Navigations) count += url.contains(QLatin1String("yoxa:")) ? 1 : 0;
    return count;
  }

  // Declared before Viewer and therefore destroyed after it.
  TRecordingOpener Opener;
  TzW6Viewer Viewer;
  std::vector<QString> Navigations;
};

TEST_F(WebViewTest, ShowsChinesePageOfTheServiceWithItsPicture) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  EXPECT_EQ(Viewer.page()->title(), QString::fromUtf8("悠享音乐社区"));
  EXPECT_EQ(Evaluate(Viewer, "document.getElementById('welcome').textContent").toString(),
            QString::fromUtf8("欢迎来到音乐天地"));
  // naturalWidth is 0 until the picture's data is there, so 16 shows that the picture itself
  // arrived and not just its element.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Evaluate(Viewer, "document.getElementById('picture').naturalWidth").toInt() == 16; },
                      kEventLimitMs));
}

TEST_F(WebViewTest, AFormsHandlerThatThrowsIsShownInTheMessageBoxAndThePageGoesOn) {
  // The exception leaves a handler that the viewer calls. It must end up in a message box and not
  // travel on through Qt's event handling, which does not support that.
  Viewer.OnNavigateComplete2 = [](TzCustomWebBrowser&, const QString&) { throw EYoxaError("页面出错"); };
  QString shown;
  // Set up before the load, because the box may appear while the load is still being waited for.
  // Pressing the button closes it, so it does not stay open over the rest of the test.
  testing_support::WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    shown = box->MsgLabel->text();
    box->Button1->click();
  });
  ASSERT_TRUE(LoadPage("/web/home.html"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, kEventLimitMs));
  EXPECT_EQ(shown, QString::fromUtf8("页面出错"));
  // Without the handler the next load cannot throw, so it shows whether the view still works after
  // the first exception.
  Viewer.OnNavigateComplete2 = nullptr;
  ASSERT_TRUE(LoadPage("/web/second.html"));
  EXPECT_TRUE(Viewer.HasDocument());
}

struct TLinkCase {
  // Serves both as the element's id in the page and as the test's name, so it must keep to
  // letters, digits and underscores, which GoogleTest requires of parameter names.
  const char* Id;
  const char* Address;  // as the before-navigation event receives it
};

class CommandLinkTest : public WebViewTest, public testing::WithParamInterface<TLinkCase> {};

TEST_P(CommandLinkTest, ClickReachesTheClientAsRawTextAndThePageStays) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  const QUrl home = Viewer.page()->url();
  // Drops whatever the load itself reported, so the entries checked below come from the click.
  Navigations.clear();
  Click(Viewer, QString::fromLatin1(GetParam().Id));
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandCount() == 1; }, kEventLimitMs));
  EXPECT_EQ(Navigations.back(), QString::fromUtf8(GetParam().Address));
  // Asked both of the view and of the document, since neither may have moved to the command's
  // address.
  EXPECT_EQ(Viewer.page()->url(), home);
  EXPECT_EQ(Evaluate(Viewer, "location.href").toString(), home.toString());
  EXPECT_TRUE(Opener.Opened.empty());
}

INSTANTIATE_TEST_SUITE_P(Links, CommandLinkTest,
                         testing::Values(TLinkCase{"plain", "http://yoxa:gs:林晓风/"},
                                         TLinkCase{"blank", "http://yoxa:hs:123,456/"},
                                         TLinkCase{"scripted", "http://yoxa:ix:7/"}),
                         [](const testing::TestParamInfo<TLinkCase>& info) { return std::string(info.param.Id); });

TEST_F(WebViewTest, ScriptClickOnCommandLinkReachesTheClient) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  Navigations.clear();
  // A script's click() involves no mouse input and must still take the command's path. The
  // trailing true makes the script end in a plain value.
  Evaluate(Viewer, "document.getElementById('blank').click(); true");
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandCount() == 1; }, kEventLimitMs));
  EXPECT_EQ(Navigations.back(), QStringLiteral("http://yoxa:hs:123,456/"));
}

TEST_F(WebViewTest, CommandLinkInAFrameOfTheServiceReachesTheClient) {
  ASSERT_TRUE(LoadPage("/web/framed.html"));
  // The frame loads on its own. Its contentDocument can be read because it shares the page's
  // origin, and the double negation turns a missing document or element into false, so polling
  // goes on.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Evaluate(Viewer,
                        "(function(){var d=document.getElementById('frame').contentDocument;"
                        "return !!(d && d.getElementById('scripted'));})()")
            .toBool();
      },
      kEventLimitMs));
  // Where an element of the frame lies in the view.
  auto pointOf = [&](const char* id) {
    // The element's rectangle is relative to the frame's own view, so the frame's offset is added.
    // A frame at left 20 holding an element at left 10 and 40 wide gives x = 20 + 10 + 40 / 2 =
    // 50.
    const QVariantList box =
        Evaluate(Viewer, QStringLiteral("(function(){var f=document.getElementById('frame');"
                                        "var r=f.contentDocument.getElementById('%1').getBoundingClientRect();"
                                        "var o=f.getBoundingClientRect();"
                                        "return [o.left + r.left + r.width / 2, o.top + r.top + r.height / 2];})()")
                             .arg(QLatin1String(id)))
            .toList();
    // A script that fails gives no list of two numbers, and the point falls back to (0, 0).
    return box.size() == 2 ? QPoint(static_cast<int>(box[0].toDouble()), static_cast<int>(box[1].toDouble()))
                           : QPoint();
  };
  // The engine routes input into a frame only once it has drawn the frame:
  // click the frame's plain text until the frame sees a click.
  Evaluate(Viewer,
           "window.frameClicks = 0; document.getElementById('frame').contentDocument"
           ".addEventListener('click', function () { ++window.frameClicks; }); true");
  const QPoint text = pointOf("welcome");
  // The outer wait repeats the click, and the inner one gives each click 500 ms to show up. The
  // counter lives in the outer page, so it can be read without entering the frame.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QTest::mouseClick(InputWidget(Viewer), Qt::LeftButton, {}, text);
        return QTest::qWaitFor([&] { return Evaluate(Viewer, "window.frameClicks").toInt() > 0; }, 500);
      },
      kEventLimitMs));
  // Cleared after the trial clicks, so the command counted below comes from the one click that
  // follows.
  Navigations.clear();
  QTest::mouseClick(InputWidget(Viewer), Qt::LeftButton, {}, pointOf("blank"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandCount() == 1; }, kEventLimitMs));
  EXPECT_EQ(Navigations.back(), QStringLiteral("http://yoxa:hs:123,456/"));
}

TEST_F(WebViewTest, PageScriptsCannotReachTheClientsBridge) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  // Evaluate sees what the page's own scripts see. typeof yields "undefined" for an undeclared
  // name, where naming it directly would throw.
  EXPECT_EQ(Evaluate(Viewer, "typeof qt").toString(), QStringLiteral("undefined"));
  EXPECT_EQ(Evaluate(Viewer, "typeof window.__yoxaState").toString(), QStringLiteral("undefined"));
}

TEST_F(WebViewTest, CommandLinkThePageCancelsItselfReachesNothing) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  Navigations.clear();
  Click(Viewer, "cancelled");
  // This link serves as a marker behind the cancelled one: silence alone could also mean that a
  // report is still on its way.
  Click(Viewer, "plain");
  // Link reports arrive in click order, so the second one closes the window for the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandCount() >= 1; }, kEventLimitMs));
  ASSERT_EQ(CommandCount(), 1u);
  EXPECT_TRUE(Navigations.back().startsWith(QLatin1String("http://yoxa:gs:")));
}

TEST_F(WebViewTest, PageFromAnotherHostCannotCommandTheClient) {
  QSignalSpy loaded(Viewer.page(), &QWebEnginePage::loadFinished);
  // setHtml gives the text a foreign address without asking that host for anything; names under
  // .invalid are reserved and do not resolve.
  Viewer.setHtml(QStringLiteral("<html><body style='margin:0'><a id='evil' style='display:block;height:30px'"
                                " href='http://yoxa:hs:1,2'>x</a></body></html>"),
                 QUrl(QStringLiteral("http://foreign.invalid/page.html")));
  ASSERT_TRUE(loaded.wait(kLoadLimitMs));
  ReadState(Viewer);
  Navigations.clear();
  Click(Viewer, "evil");
  // A refused command leaves no event to wait for, so its log line is awaited instead. A count of
  // zero means something once the refusal has happened.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return TLogCapture::Instance().Contains("not a page of the service"); }, kEventLimitMs));
  EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(WebViewTest, OrdinaryLinkNavigatesInsideTheViewer) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  Navigations.clear();
  // Created before the click, so even a quick load cannot finish unnoticed.
  QSignalSpy loaded(Viewer.page(), &QWebEnginePage::loadFinished);
  Click(Viewer, "ordinary");
  ASSERT_TRUE(loaded.wait(kLoadLimitMs));
  EXPECT_EQ(Viewer.page()->url().path(), QStringLiteral("/web/second.html"));
  EXPECT_EQ(Viewer.page()->title(), QString::fromUtf8("第二页"));
  ASSERT_FALSE(Navigations.empty());
  EXPECT_EQ(Navigations.back(), TWebEnvironment::Get().PageUrl("/web/second.html"));
  EXPECT_TRUE(Opener.Opened.empty());
}

TEST_F(WebViewTest, OrdinaryLinkGoesToTheDefaultBrowserWhenOpenInNewWindow) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  const QUrl home = Viewer.page()->url();
  // Switched on after home.html is in the view. The link that navigates in place in the test
  // before must now reach the opener and leave the page where it is.
  Viewer.OpenInNewWindow = true;
  Click(Viewer, "ordinary");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Opener.Opened.empty(); }, kEventLimitMs));
  EXPECT_EQ(Opener.Opened.front(), TWebEnvironment::Get().PageUrl("/web/second.html").toStdString());
  EXPECT_EQ(Viewer.page()->url(), home);
}

TEST_F(WebViewTest, NewWindowLinkGoesToTheDefaultBrowserAndOpensNoWindow) {
  ASSERT_TRUE(LoadPage("/web/home.html"));
  const auto windowsBefore = QApplication::topLevelWidgets().size();
  bool newWindowEvent = false;
  // Notes the event and leaves its flag as it came, so the viewer's own handling decides where the
  // address goes.
  Viewer.OnNewWindow2 = [&](TzCustomWebBrowser&, bool&) { newWindowEvent = true; };
  // Emptied after home.html has loaded, so the requests examined at the end are those made since
  // the click.
  TWebEnvironment::Get().Standin().Log().Clear();
  Click(Viewer, "ordinaryBlank");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Opener.Opened.empty(); }, kEventLimitMs));
  EXPECT_TRUE(newWindowEvent);
  EXPECT_EQ(Opener.Opened.front(), TWebEnvironment::Get().PageUrl("/web/second.html?blank=1").toStdString());
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
  // The stand-in window learned the address without loading it.
  for (const auto& request : TWebEnvironment::Get().Standin().Log().ForServer("pages")) {
    EXPECT_NE(request.Path, "/web/second.html");
  }
}

struct TBodyCase {
  const char* Name;
  const char* Path;
  bool Empty;
};

class DocumentEmptyTest : public WebViewTest, public testing::WithParamInterface<TBodyCase> {};

TEST_P(DocumentEmptyTest, TellsEmptyBodies) {
  ASSERT_TRUE(LoadPage(GetParam().Path));
  EXPECT_EQ(Viewer.IsDocumentEmpty(), GetParam().Empty) << GetParam().Path;
}

// A lone non-breaking space counts as empty, just like a body with nothing in it, while a picture
// without any text does not.
INSTANTIATE_TEST_SUITE_P(Bodies, DocumentEmptyTest,
                         testing::Values(TBodyCase{"OnlyANonBreakingSpace", "/web/nbsp.html", true},
                                         TBodyCase{"AnImage", "/web/image.html", false},
                                         TBodyCase{"TwoParagraphs", "/web/two-paragraphs.html", false},
                                         TBodyCase{"EmptyDocument", "/web/empty.html", true},
                                         TBodyCase{"ShortText", "/web/short.html", false}),
                         [](const testing::TestParamInfo<TBodyCase>& info) { return std::string(info.param.Name); });

TEST_F(WebViewTest, NoDocumentCountsAsEmpty) {
  // A viewer that has loaded nothing also answers "empty". HasDocument() is what tells it from a
  // loaded page with an empty body.
  TzW6Viewer fresh;
  EXPECT_TRUE(fresh.IsDocumentEmpty());
  EXPECT_FALSE(fresh.HasDocument());
}

TEST_F(WebViewTest, BaseUrlCreatesHeadAndBaseWhereMissing) {
  ASSERT_TRUE(LoadPage("/web/no-head.html"));
  // An HTML parser creates a head even where the markup has none, so the missing head is confirmed
  // first. Otherwise the test could pass without a head ever being created.
  ASSERT_TRUE(Evaluate(Viewer, "document.head === null").toBool());
  Viewer.SetBaseUrl(QStringLiteral("http://127.0.0.1:9/base/"));
  // The selector accepts a base that is a child of the head, itself a child of html; one put
  // elsewhere gives an empty string and fails.
  EXPECT_EQ(Evaluate(Viewer,
                     "(function(){var b=document.querySelector('html > head > base');"
                     "return b ? b.getAttribute('href') : '';})()")
                .toString(),
            QStringLiteral("http://127.0.0.1:9/base/"));
  // Shows that the engine resolves addresses against the new base, beyond the attribute merely
  // being present.
  EXPECT_EQ(Evaluate(Viewer, "document.baseURI").toString(), QStringLiteral("http://127.0.0.1:9/base/"));
}

TEST_F(WebViewTest, BaseUrlIsAppliedAgainAfterEveryNavigation) {
  // Set before any page is loaded, so the viewer has to remember the address and apply it when a
  // document arrives.
  Viewer.SetBaseUrl(QStringLiteral("http://127.0.0.1:9/again/"));
  ASSERT_TRUE(LoadPage("/web/short.html"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Evaluate(Viewer, "document.baseURI").toString() == QStringLiteral("http://127.0.0.1:9/again/"); },
      kEventLimitMs));
}

TEST_F(WebViewTest, EditableSwitchesTheBodyAndReadsBack) {
  ASSERT_TRUE(LoadPage("/web/short.html"));
  EXPECT_FALSE(Viewer.Editable());
  Viewer.SetEditable(true);
  // The switch takes effect in the page, so the state is read back before the viewer is asked. The
  // attribute check below then looks at the page directly.
  ReadState(Viewer);
  EXPECT_TRUE(Viewer.Editable());
  EXPECT_EQ(Evaluate(Viewer, "document.body.getAttribute('contentEditable')").toString(), QStringLiteral("true"));
  Viewer.SetEditable(false);
  ReadState(Viewer);
  EXPECT_FALSE(Viewer.Editable());
}

TEST_F(WebViewTest, ClearDocumentLeavesAnEmptyPage) {
  ASSERT_TRUE(LoadPage("/web/two-paragraphs.html"));
  ASSERT_FALSE(Viewer.IsDocumentEmpty());
  Viewer.ClearDocument();
  ReadState(Viewer);
  EXPECT_TRUE(Viewer.IsDocumentEmpty());
  // Asks the document itself as well: the paragraphs must be gone, not just judged to be empty.
  EXPECT_EQ(Evaluate(Viewer, "document.querySelectorAll('p').length").toInt(), 0);
}

TEST_F(WebViewTest, KeysTypedInThePageReachTheKeyEvents) {
  ASSERT_TRUE(LoadPage("/web/short.html"));
  std::vector<std::string> keys;
  Viewer.OnKeyDown = [&](TzCustomWebBrowser&) { keys.push_back("down"); };
  Viewer.OnKeyPress = [&](TzCustomWebBrowser&) { keys.push_back("press"); };
  Viewer.OnKeyUp = [&](TzCustomWebBrowser&) { keys.push_back("up"); };
  WaitUntilPageTakesInput(Viewer);
  // The click and SetFocus() put the keyboard focus into the page before the key is sent.
  QTest::mouseClick(InputWidget(Viewer), Qt::LeftButton, {}, QPoint(200, 200));
  Viewer.SetFocus();
  QTest::keyClick(InputWidget(Viewer), Qt::Key_A);
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys.size() >= 3; }, kEventLimitMs));
  // Comparing the whole list checks the order, and a repeated or extra event fails as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"down", "press", "up"}));
}

TEST_F(WebViewTest, ScriptErrorIsReportedWithoutADialog) {
  std::vector<QString> errors;
  // Starts as true, so the false expected at the end can only have come from the event.
  bool dialogAsked = true;
  Viewer.OnScriptError = [&](TzCustomWebBrowser&, int, int, int, const QString& message, const QString&, bool&,
                             bool& showDialog) {
    errors.push_back(message);
    dialogAsked = showDialog;
  };
  ASSERT_TRUE(LoadPage("/web/script-error.html"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, kEventLimitMs));
  EXPECT_TRUE(errors.front().contains(QLatin1String("notDefinedAnywhere")));
  EXPECT_FALSE(dialogAsked);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WebViewTest, RightClickShowsNoMenuOfTheEngine) {
  ASSERT_TRUE(LoadPage("/web/short.html"));
  int asked = 0;
  Viewer.OnShowContextMenu = [&](TzCustomWebBrowser&, const QPoint&) {
    ++asked;
    return 0;
  };
  WaitUntilPageTakesInput(Viewer);
  QTest::mouseClick(InputWidget(Viewer), Qt::RightButton, {}, QPoint(50, 50));
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, kEventLimitMs));
  // Checked in two ways, since a menu can be visible among the top-level widgets without being the
  // active popup.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<QMenu*>(widget) != nullptr && widget->isVisible());
  }
}

// ---- A view hidden inside its window --------------------------------------------

// A window with two pages, one showing at a time, as the main window holds
// its pages; the view lies on the first.
class ReleasedViewTest : public testing::Test {
 protected:
  void SetUp() override {
    Window.resize(400, 300);
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(ViewPage);
    layout->addWidget(OtherPage);
    (new QVBoxLayout(ViewPage))->addWidget(Viewer);
    Viewer->OpenInNewWindow = false;
    Viewer->ReleaseWhenHidden = true;
    Viewer->OnBeforeNavigate2 = [this](TzCustomWebBrowser&, const QString& url, bool& cancel) {
      // Ordinary navigations are let through unrecorded, so tests can wait for Commands to fill
      // without clearing it after a load.
      if (!url.contains(QLatin1String("yoxa:"))) return;
      Commands.push_back(url);
      cancel = true;
    };
    // Hidden before the window is shown, so the view's page is the one visible from the start.
    OtherPage->hide();
    Window.show();
  }

  QWebEnginePage::LifecycleState State() const { return Viewer->page()->lifecycleState(); }

  // Shows the other page, waits until the view's page is discarded, and
  // shows the view's page again.
  bool ShowTheOtherPageAndComeBack() {
    // The window itself stays visible. Hiding just the page inside it is what leads to the
    // release; KeptViewTest shows that hiding the whole window does not.
    ViewPage->hide();
    OtherPage->show();
    const bool discarded =
        QTest::qWaitFor([&] { return State() == QWebEnginePage::LifecycleState::Discarded; }, kEventLimitMs);
    // Created after the discard, so it records the load that showing the page sets off and nothing
    // earlier.
    QSignalSpy loaded(Viewer->page(), &QWebEnginePage::loadFinished);
    OtherPage->hide();
    ViewPage->show();
    // Holds if the page was discarded, a load finished in time and that load succeeded. The order
    // matters: first() may be called only once the spy holds a signal.
    return discarded && loaded.wait(kLoadLimitMs) && loaded.first().first().toBool();
  }

  TRecordingOpener Opener;
  QWidget Window;
  // These initialisers run in the order of declaration: the window, its pages, then the viewer
  // inside ViewPage. Moving Viewer up would hand it a parent pointer that is not set yet.
  QWidget* ViewPage = new QWidget(&Window);
  QWidget* OtherPage = new QWidget(&Window);
  TzW6Viewer* Viewer = new TzW6Viewer(ViewPage);
  std::vector<QString> Commands;
};

TEST_F(ReleasedViewTest, ShownAgainItShowsThePageTheUserNavigatedTo) {
  ASSERT_TRUE(Load(*Viewer, TWebEnvironment::Get().PageUrl("/web/home.html")));
  QSignalSpy loaded(Viewer->page(), &QWebEnginePage::loadFinished);
  // Moves on by a link, so the page to bring back differs from the one first loaded; a view that
  // merely repeated its first address would show home.html.
  Click(*Viewer, "ordinary");
  ASSERT_TRUE(loaded.wait(kLoadLimitMs));
  ASSERT_EQ(Viewer->page()->url().path(), QStringLiteral("/web/second.html"));
  ASSERT_TRUE(ShowTheOtherPageAndComeBack());
  EXPECT_EQ(State(), QWebEnginePage::LifecycleState::Active);
  EXPECT_EQ(Viewer->page()->url().path(), QStringLiteral("/web/second.html"));
  // Read from the document, because the address alone could be right while the discarded page has
  // no content.
  EXPECT_EQ(Evaluate(*Viewer, "document.getElementById('second').textContent").toString(), QString::fromUtf8("第二页"));
  // The way back is kept too.
  EXPECT_TRUE(Viewer->page()->history()->canGoBack());
}

TEST_F(ReleasedViewTest, ShownAgainItsCommandLinksStillReachTheClient) {
  ASSERT_TRUE(Load(*Viewer, TWebEnvironment::Get().PageUrl("/web/home.html")));
  ASSERT_TRUE(ShowTheOtherPageAndComeBack());
  ReadState(*Viewer);
  EXPECT_TRUE(Viewer->HasDocument());
  EXPECT_FALSE(Viewer->IsDocumentEmpty());
  // The page's own scripts still see no bridge; the client's click script
  // and its channel are back in their world.
  EXPECT_EQ(Evaluate(*Viewer, "typeof qt").toString(), QStringLiteral("undefined"));
  Click(*Viewer, "blank");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Commands.empty(); }, kEventLimitMs));
  EXPECT_EQ(Commands.back(), QStringLiteral("http://yoxa:hs:123,456/"));
  EXPECT_EQ(Viewer->page()->url().path(), QStringLiteral("/web/home.html"));
}

struct THiddenCase {
  const char* Name;
  bool Release;      // ReleaseWhenHidden
  bool WholeWindow;  // the window is hidden, not the view's page
};

class KeptViewTest : public ReleasedViewTest, public testing::WithParamInterface<THiddenCase> {};

// Freezing, the first step, follows at once from the hide: a page that is
// still active after it was not released.
TEST_P(KeptViewTest, HiddenViewKeepsItsPageActive) {
  ASSERT_TRUE(Load(*Viewer, TWebEnvironment::Get().PageUrl("/web/home.html")));
  // Set after the load and before the hide, since the hide is the moment at which the viewer acts
  // on it.
  Viewer->ReleaseWhenHidden = GetParam().Release;
  if (GetParam().WholeWindow) {
    Window.hide();
  } else {
    ViewPage->hide();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(State(), QWebEnginePage::LifecycleState::Active);
}

// The rows keep the page active for different reasons: the first has releasing switched off, the
// second has it on but hides the whole window.
INSTANTIATE_TEST_SUITE_P(Hides, KeptViewTest,
                         testing::Values(THiddenCase{"ViewThatDoesNotRelease", false, false},
                                         THiddenCase{"WholeWindowHidden", true, true}),
                         [](const testing::TestParamInfo<THiddenCase>& info) { return std::string(info.param.Name); });

// ---- The page cache ----------------------------------------------------------

class CachedPageTest : public WebViewTest {
 protected:
  void SetUp() override {
    // The common set-up runs first, so commands from a cached page are recorded and cancelled just
    // like those from a service page.
    WebViewTest::SetUp();
    const auto& env = TWebEnvironment::Get();
    Secret_ = env.Temp() / "secret.txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // page tries to read it.
    std::ofstream(Secret_) << "SECRET";
    std::filesystem::create_directories(env.CacheFolder() / "cached");
    // The cached page's own picture, saved beside it as the cache saves pages.
    WritePicture(env.CacheFolder() / "cached" / "pic.png");
    // readOutside starts as 'pending' and ends as the file's text or as 'refused', so a test can
    // tell a fetch still running from one that was turned down.
    const std::string script =
        "<script>window.readOutside = 'pending';"
        "fetch('file://" +
        Secret_.string() +
        "').then(function(r){return r.text();})"
        ".then(function(t){window.readOutside = t;}, function(){window.readOutside = 'refused';});</script>";
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset='utf-8'><style>body{margin:0} a{display:block;height:30px}</style>"
        "</head><body><a id='command' href='http://yoxa:ss:88'>ss</a><img id='picture' src='cached/pic.png'>" +
        script + "</body></html>";
    CachedPage_ = env.CacheFolder() / "cached.htm";
    // The same markup is written inside and outside the cache folder, so the differing results
    // come from where the file lies and not from what it holds.
    std::ofstream(CachedPage_) << page;
    OutsidePage_ = env.Temp() / "outside.htm";
    std::ofstream(OutsidePage_) << page;
  }

  void WritePicture(const std::filesystem::path& file) {
    const auto response = httplib::Client(TWebEnvironment::Get().Standin().BaseUrl("pages")).Get("/web/pic.png");
    ASSERT_TRUE(response);
    std::ofstream(file, std::ios::binary) << response->body;
  }

  std::filesystem::path Secret_;
  std::filesystem::path CachedPage_;
  std::filesystem::path OutsidePage_;
};

TEST_F(CachedPageTest, CachedPageShowsItsPictureAndCommandsTheClient) {
  ASSERT_TRUE(Load(Viewer, QString::fromStdString(CachedPage_.string())));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Evaluate(Viewer, "document.getElementById('picture').naturalWidth").toInt() == 16; },
                      kEventLimitMs));
  Click(Viewer, "command");
  ASSERT_TRUE(QTest::qWaitFor([&] { return CommandCount() == 1; }, kEventLimitMs));
  EXPECT_EQ(Navigations.back(), QStringLiteral("http://yoxa:ss:88/"));
}

TEST_F(CachedPageTest, CachedPageCannotReadOtherLocalFiles) {
  ASSERT_TRUE(Load(Viewer, QString::fromStdString(CachedPage_.string())));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Evaluate(Viewer, "window.readOutside").toString() != QStringLiteral("pending"); }, kEventLimitMs));
  EXPECT_EQ(Evaluate(Viewer, "window.readOutside").toString(), QStringLiteral("refused"));
}

TEST_F(CachedPageTest, LocalPageOutsideTheCacheIsNotShown) {
  // A failed load is the expected outcome here, so the signal is watched directly and its
  // argument, the success flag, must be false.
  QSignalSpy loaded(Viewer.page(), &QWebEnginePage::loadFinished);
  Viewer.Navigate(QString::fromStdString(OutsidePage_.string()));
  ASSERT_TRUE(loaded.wait(kLoadLimitMs));
  EXPECT_FALSE(loaded.first().first().toBool());
  EXPECT_TRUE(TLogCapture::Instance().Contains("outside the page cache"));
}

// The engine refuses a service page that a local copy's script navigates to
// (as it does when it loads a page it let go again); the client asks for it
// itself, so the page shows and no "ERR_NETWORK_ACCESS_DENIED" stays.
TEST_F(CachedPageTest, AServicePageALocalCopyLeadsToIsShown) {
  ASSERT_TRUE(Load(Viewer, QString::fromStdString(CachedPage_.string())));
  const QUrl target = TWebEnvironment::Get().PageUrl("/web/short.html");
  // The navigation starts in the page's own script and not through Navigate(), which is what
  // brings the engine's refusal into play.
  Viewer.page()->runJavaScript(QStringLiteral("window.location.href = '%1';").arg(target.toString()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The address alone could match while the old document or an error page is still there, so
        // the document is also asked whether it is complete and what address it has.
        return Viewer.page()->url() == target && !Viewer.page()->isLoading() &&
               Evaluate(Viewer, "document.readyState").toString() == QStringLiteral("complete") &&
               Evaluate(Viewer, "location.href").toString() == target.toString();
      },
      kLoadLimitMs))
      << Viewer.page()->url().toString().toStdString() << " "
      << Evaluate(Viewer, "location.href").toString().toStdString();
}

TEST_F(CachedPageTest, CachedCopyIsShownInPlaceOfTheAddress) {
  TWebViewSettings settings = WebViewSettings();
  const std::string cached = CachedPage_.string();
  // An empty string stands for "no copy". The path is captured by value, so the callback does not
  // depend on a local variable.
  settings.CachedPageFile = [cached](const std::string& address) {
    return address == "http://127.0.0.1:9/cached.htm" ? cached : std::string();
  };
  SetWebViewSettings(settings);
  // The result is kept and asserted after the settings are put back. They outlast this viewer, and
  // an assertion that failed here would leave the callback in place for later tests.
  const bool loaded = Load(Viewer, QStringLiteral("http://127.0.0.1:9/cached.htm"));
  settings.CachedPageFile = nullptr;
  SetWebViewSettings(settings);
  ASSERT_TRUE(loaded);
  // The view reports the local file and not the address asked for, which shows that the copy was
  // loaded.
  EXPECT_EQ(Viewer.page()->url(), QUrl::fromLocalFile(QString::fromStdString(cached)));
}

}  // namespace
}  // namespace yoxa
