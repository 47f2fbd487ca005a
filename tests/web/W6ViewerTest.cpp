// The skinned viewer against real pages: its scroll bars kept in step with the
// page, arrow clicks and the wheel, and the default-browser opener; the small
// browser window.
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWebEngineSettings>
#include <QWheelEvent>

#include "service/SharedUtils.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/zW6Viewer.h"
#include "tests/web/WebTestSupport.h"

namespace yoxa {
namespace {

using namespace webtest;

// Puts a viewer and two ordinary Qt scroll bars into one form and checks that page and bars agree,
// whichever of them moves first. The fixture hands the bars to the viewer and shows the form
// before a test loads its page. Page changes arrive asynchronously, so tests poll the page up to a
// time limit, and several read the viewer's state again before they compare the bars. The later
// tests leave the fixture: they check which addresses reach the default browser, and how the small
// window is sized, styled and closed.
constexpr int kViewerWidth = 400;
constexpr int kViewerHeight = 300;

// Counts the synchronisations the layer asks for.
class TCountingViewer final : public TzW6Viewer {
 public:
  using TzW6Viewer::TzW6Viewer;
  int Changes = 0;

 protected:
  void ScrollStateChanged(bool changed) override {
    // Counted whatever the flag says and then passed on, so the viewer under test still behaves
    // like the plain one.
    ++Changes;
    TzW6Viewer::ScrollStateChanged(changed);
  }
};

class W6ViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The extra 19 pixels hold the bars: the vertical one starts at x = 400 and the horizontal one
    // at y = 300, so neither covers the viewer.
    Form.resize(kViewerWidth + 19, kViewerHeight + 19);
    // Form is the parent of the viewer and of both bars and deletes them, so the raw pointers own
    // nothing.
    Viewer = new TCountingViewer(&Form);
    Viewer->OpenInNewWindow = false;
    Viewer->setGeometry(0, 0, kViewerWidth, kViewerHeight);
    VBar = new QScrollBar(Qt::Vertical, &Form);
    VBar->setGeometry(kViewerWidth, 0, 19, kViewerHeight);
    HBar = new QScrollBar(Qt::Horizontal, &Form);
    HBar->setGeometry(0, kViewerHeight, kViewerWidth, 19);
    Viewer->SetVScrollBar(VBar);
    Viewer->SetHScrollBar(HBar);
    Form.show();
    Viewer->Loaded();
  }

  bool LoadPage(const std::string& path) { return Load(*Viewer, TWebEnvironment::Get().PageUrl(path)); }

  int PageTop() { return Evaluate(*Viewer, "document.scrollingElement.scrollTop").toInt(); }

  // QScrollBar keeps its own option filler protected, so the option is filled by hand from the
  // bar's present range and position. The style then tells where it draws the arrow, and the click
  // goes to the middle of that rectangle.
  void ClickArrow(QScrollBar& bar, QStyle::SubControl arrow) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.subControls = QStyle::SC_All;
    const QRect rect = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, &bar);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, rect.center());
  }

  // Declared before Form, so the form and the viewer in it are destroyed first and the opener
  // outlives them.
  TRecordingOpener Opener;
  QWidget Form;
  TCountingViewer* Viewer = nullptr;
  QScrollBar* VBar = nullptr;
  QScrollBar* HBar = nullptr;
};

TEST_F(W6ViewerTest, ShortPageHidesTheBarsAndATallOneShowsThem) {
  ASSERT_TRUE(LoadPage("/web/short.html"));
  EXPECT_FALSE(VBar->isVisible());
  EXPECT_FALSE(HBar->isVisible());

  // The same viewer goes on from a page that fits, so the bars have to come back after being
  // hidden.
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  EXPECT_TRUE(VBar->isVisible());
  // A bar's page is the viewer's extent. With 300 of 3000 pixels in view the vertical maximum is
  // 2700; sideways it is 2000 - 400 = 1600.
  EXPECT_EQ(VBar->pageStep(), kViewerHeight);
  // The bar's last position plus its page is the page's scroll height.
  EXPECT_EQ(VBar->maximum() + VBar->pageStep(), 3000);
  EXPECT_TRUE(HBar->isVisible());
  EXPECT_EQ(HBar->pageStep(), kViewerWidth);
  EXPECT_EQ(HBar->maximum() + HBar->pageStep(), 2000);
}

TEST_F(W6ViewerTest, TallPageHoldingOnlyANonBreakingSpaceShowsNoBars) {
  ASSERT_TRUE(LoadPage("/web/nbsp-tall.html"));
  // Proves that the page does overflow the view, so the bars are absent because of what it holds
  // and not because it fits.
  EXPECT_GT(Viewer->DocumentState().ScrollHeight, kViewerHeight);
  EXPECT_FALSE(VBar->isVisible());
  EXPECT_FALSE(HBar->isVisible());
}

TEST_F(W6ViewerTest, ScrollStateChangedOncePerChangeAndNotWithoutOne) {
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  // Settles whatever the load left pending, so it is not counted after the starting number is
  // taken.
  ReadState(*Viewer);
  const int before = Viewer->Changes;
  Evaluate(*Viewer, "window.scrollTo(0, 100); true");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The number of polls varies, but polls that find nothing new must not count, so the total
        // still rises by exactly one.
        ReadState(*Viewer);
        return Viewer->DocumentState().ScrollTop == 100;
      },
      kEventLimitMs));
  EXPECT_EQ(Viewer->Changes, before + 1);
  EXPECT_EQ(VBar->value(), 100);
  ReadState(*Viewer);
  EXPECT_EQ(Viewer->Changes, before + 1);
}

TEST_F(W6ViewerTest, ThreeClicksOnTheDownArrowMoveThePage48Pixels) {
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  // One arrow click is a step of 16 pixels: three give 48, and the single click back below gives
  // 48 - 16 = 32.
  for (int i = 0; i < 3; ++i) ClickArrow(*VBar, QStyle::SC_ScrollBarAddLine);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PageTop() == 48; }, kEventLimitMs)) << PageTop();
  ReadState(*Viewer);
  EXPECT_EQ(VBar->value(), 48);
  ClickArrow(*VBar, QStyle::SC_ScrollBarSubLine);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PageTop() == 32; }, kEventLimitMs)) << PageTop();
}

TEST_F(W6ViewerTest, MovingTheVerticalBarScrollsThePage) {
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  VBar->setValue(500);
  EXPECT_TRUE(QTest::qWaitFor([&] { return PageTop() == 500; }, kEventLimitMs)) << PageTop();
}

TEST_F(W6ViewerTest, OneWheelNotchTowardTheUserScrollsDown120Pixels) {
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  // A wheel event sent before the page takes input could be lost, and the wait below would then
  // run out.
  WaitUntilPageTakesInput(*Viewer);
  QWidget* input = InputWidget(*Viewer);
  const QPoint at(100, 100);
  // The pixel delta stays null and the angle delta is -120, one standard notch, negative for a
  // turn toward the user.
  QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(input, &wheel);
  ASSERT_TRUE(QTest::qWaitFor([&] { return PageTop() == 120; }, kEventLimitMs)) << PageTop();
  ReadState(*Viewer);
  // Looked at again after the bar has caught up: the bar's own move must not scroll the page a
  // second time.
  EXPECT_EQ(PageTop(), 120);
  EXPECT_EQ(VBar->value(), 120);
}

TEST_F(W6ViewerTest, ResizingChangesTheBarsPagesAndResynchronises) {
  ASSERT_TRUE(LoadPage("/web/tall.html"));
  // Resizing the viewer alone must update both bars. The page stays 3000 high, so the vertical
  // maximum grows from 2700 to 2750.
  Viewer->resize(350, 250);
  ReadState(*Viewer);
  EXPECT_EQ(VBar->pageStep(), 250);
  EXPECT_EQ(HBar->pageStep(), 350);
  EXPECT_EQ(VBar->maximum() + VBar->pageStep(), 3000);
}

struct TOpenCase {
  const char* Name;
  const char* Url;
  bool Opened;
};

class DefaultBrowserTest : public testing::TestWithParam<TOpenCase> {};

TEST_P(DefaultBrowserTest, OpensOnlyWebAddresses) {
  TRecordingOpener opener;
  const int result = OpenUrlInDefaultBrowser(QString::fromUtf8(GetParam().Url));
  // As with ShellExecute on Windows, a result above 32 means success. The opener's record is
  // checked as well, so a refusal must also hand nothing on.
  EXPECT_EQ(result > 32, GetParam().Opened) << GetParam().Url;
  EXPECT_EQ(opener.Opened.size(), GetParam().Opened ? 1u : 0u);
  // A failed EXPECT does not end the test, so front() is guarded against an empty record.
  if (GetParam().Opened && !opener.Opened.empty()) {
    EXPECT_EQ(opener.Opened.front(), GetParam().Url);
  }
}

// Two refused rows begin with http, a client command and an address with a line break, so the
// scheme alone does not decide.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DefaultBrowserTest,
    testing::Values(TOpenCase{"Http", "http://www.yoxalive.com/a?b=c", true},
                    TOpenCase{"Https", "https://127.0.0.1:8/x", true},
                    TOpenCase{"LocalFile", "file:///etc/passwd", false},
                    TOpenCase{"Script", "javascript:alert(1)", false}, TOpenCase{"Ftp", "ftp://127.0.0.1/x", false},
                    TOpenCase{"ClientCommand", "http://yoxa:hs:123,456/", false}, TOpenCase{"Option", "--help", false},
                    TOpenCase{"LineBreak", "http://127.0.0.1/a\nb", false}, TOpenCase{"Empty", "", false}),
    [](const testing::TestParamInfo<TOpenCase>& info) { return std::string(info.param.Name); });

TEST(SmallIEWindow, OpensAtTheTopLeftCornerSizedAfterTheWorkArea) {
  TRecordingOpener opener;
  // The call gives the test no window to hold, so the new one is found by comparing the top-level
  // widgets before and after.
  const auto before = QApplication::topLevelWidgets();
  OpenUrlInSmallIE(TWebEnvironment::Get().PageUrl("/web/short.html").toStdString());
  TSmallIEWindow* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!before.contains(widget)) window = qobject_cast<TSmallIEWindow*>(widget);
  }
  ASSERT_NE(window, nullptr);
  const TRect area = GetAreaBesideTaskbar();
  EXPECT_EQ(window->geometry().topLeft(), QPoint(1, 1));
  // Whole-number arithmetic that multiplies first: a work area 1920 wide gives 1920 * 230 / 1024 =
  // 431.
  EXPECT_EQ(window->width(), area.Width() * 230 / 1024);
  EXPECT_EQ(window->height(), area.Height() * 350 / 768);
  QSignalSpy loaded(window->Viewer().page(), &QWebEnginePage::loadFinished);
  ASSERT_TRUE(loaded.wait(kLoadLimitMs));
  EXPECT_EQ(window->Viewer().page()->url().path(), QStringLiteral("/web/short.html"));
  delete window;
}

// A page that names no face reads in the client's, and Esc closes the window,
// also once its page is shown and has the keys.
TEST(SmallIEWindow, ReadsInTheClientsFaceAndClosesOnEscape) {
  auto* window = new TSmallIEWindow();
  QPointer<TSmallIEWindow> alive(window);
  const QString face = QApplication::font().family();
  QWebEngineSettings* settings = window->Viewer().page()->settings();
  EXPECT_EQ(settings->fontFamily(QWebEngineSettings::StandardFont), face);
  EXPECT_EQ(settings->fontFamily(QWebEngineSettings::SansSerifFont), face);
  window->show();
  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  // No event loop runs here to carry out a deferred deletion, so it is flushed by hand before the
  // pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  // Does nothing once the window has deleted itself, and frees it if the check above failed.
  delete alive.data();

  auto* shown = new TSmallIEWindow();
  QPointer<TSmallIEWindow> open(shown);
  shown->show();
  ASSERT_TRUE(Load(shown->Viewer(), TWebEnvironment::Get().PageUrl("/web/short.html")));
  // This time the key goes to the widget that takes the page's input, so Esc has to get from the
  // web view to the window.
  QTest::keyClick(InputWidget(shown->Viewer()), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, kEventLimitMs));
  delete open.data();
}

}  // namespace
}  // namespace yoxa
