/*
 * Checks the scrolling label: how its offsets and current item change with each step, how it
 * answers the mouse, when its timer runs, and what appears on screen. Most tests switch the label
 * off and call Tick() themselves, so positions can be counted exactly and do not depend on time.
 * Mouse events are sent straight to the label or to the native window it draws in. The last group
 * starts a private X server and runs this same program again on it, where a normally disabled test
 * compares the server's pixels with the toolkit's after every step.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <sstream>

#include "shell/controls/ScrollLabel.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;
using testing_support::WaitUntil;

TScrollLabelItemData Record(const std::string& text, uint8_t flag) {
  TScrollLabelItemData record;
  record.Text = text;
  record.Flag = flag;
  // A text and a number, so that copying a record is tested with more than one kind of value.
  record.Data = {TParamValue(std::string("news")), TParamValue(int32_t{7})};
  return record;
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint point, Qt::MouseButton button = Qt::NoButton) {
  // A mouse event carries both the button that changed and the buttons still held: a release names
  // its button but holds none, and a move made with the default button has neither.
  QMouseEvent event(type, point, widget->mapToGlobal(point), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void SendEnter(QWidget* widget) {
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
  QApplication::sendEvent(widget, &enter);
}

void SendLeave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
}

// Gives each test a label of known size, 300 by 20, whose timer stays off until the test turns it
// on.
class ScrollLabelTest : public ::testing::Test {
 protected:
  ScrollLabelTest() {
    Label.resize(300, 20);
    Label.SetActive(false);  // ticks are driven by the tests
  }
  TScrollLabel Label;
};

TEST_F(ScrollLabelTest, EmptyLabelNeitherMovesNorDraws) {
  Label.SetColor(QColor(10, 20, 30));
  Label.Tick();
  EXPECT_EQ(Label.OffsetX(), 0);
  EXPECT_EQ(Label.OffsetY(), 0);
  const QImage shot = Label.grab().toImage();
  // Samples every seventh pixel along the middle row; with nothing to draw, each must have the
  // background colour.
  for (int x = 0; x < shot.width(); x += 7) {
    EXPECT_EQ(QColor(shot.pixel(x, 10)), QColor(10, 20, 30));
  }
}

// With both flags false the mouse stays at the right edge, beside the items.
struct TClickCase {
  const char* Name;
  bool OnFlaggedItem;
  bool OnPlainItem;
  int Expected;
};

class ScrollLabelClickTest : public ScrollLabelTest, public ::testing::WithParamInterface<TClickCase> {};

TEST_P(ScrollLabelClickTest, ReleaseReportsTheClickableItemUnderTheMouseOrMinusOne) {
  Label.SetScrollStyle(TScrollStyle::ssHorizontal);
  Label.Items().AddItem(Record(Gbk("新闻一"), 1));
  Label.Items().AddItem(Record(Gbk("新闻二"), 0));
  Label.SetRowSpace(20);
  Label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Label));
  const int first = Label.TextWidth(Gbk("新闻一"));
  const int y = Label.height() / 2;
  QPoint where(Label.width() - 2, y);  // beside the items
  if (GetParam().OnFlaggedItem) where = QPoint(first / 2, y);
  // The second item starts after the first one's width and the row space of 20; 5 more pixels put
  // the mouse inside it.
  if (GetParam().OnPlainItem) where = QPoint(first + 20 + 5, y);
  std::vector<int> clicks;
  Label.OnItemClick = [&](TScrollLabel*, int index) { clicks.push_back(index); };
  SendEnter(&Label);
  SendMouse(&Label, QEvent::MouseMove, where);
  SendMouse(&Label, QEvent::MouseButtonPress, where, Qt::LeftButton);
  SendMouse(&Label, QEvent::MouseButtonRelease, where, Qt::LeftButton);
  // A release is reported once even when it hits nothing clickable; the index is then -1.
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], GetParam().Expected);
  EXPECT_EQ(Label.cursor().shape(), GetParam().Expected >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollLabelClickTest,
                         ::testing::Values(TClickCase{"OnClickableItem", true, false, 0},
                                           TClickCase{"OnItemWithoutFlag", false, true, -1},
                                           TClickCase{"BesideTheItems", false, false, -1}),
                         [](const ::testing::TestParamInfo<TClickCase>& info) { return std::string(info.param.Name); });

TEST_F(ScrollLabelTest, SingleVerticalItemScrollsUpAndIsFollowedByItself) {
  Label.Items().Add(Gbk("正在播放：歌曲"));
  Label.SetRowSpace(2);
  // The item is left when the offset goes past line height plus row space. With a line height of
  // 14 the limit is 16: after 16 ticks the offset is -16, and the 17th brings it back to 0.
  const int steps = Label.LineHeight() + 2 + 1;
  for (int i = 0; i < steps - 1; ++i) Label.Tick();
  EXPECT_EQ(Label.OffsetY(), -(steps - 1));
  Label.Tick();
  EXPECT_EQ(Label.OffsetY(), 0);
  EXPECT_EQ(Label.ItemIndex(), 0);
}

TEST_F(ScrollLabelTest, VerticalStyleWrapsToTheFirstItemAfterTheLast) {
  Label.Items().Add("a");
  Label.Items().Add("b");
  // No row space is set here, so one tick more than the line height moves on to the next item.
  const int steps = Label.LineHeight() + 1;
  for (int i = 0; i < steps; ++i) Label.Tick();
  EXPECT_EQ(Label.ItemIndex(), 1);
  for (int i = 0; i < steps; ++i) Label.Tick();
  EXPECT_EQ(Label.ItemIndex(), 0);
}

TEST_F(ScrollLabelTest, HorizontalSequentialMovesOnAfterTheItemAndItsSpace) {
  Label.SetScrollStyle(TScrollStyle::ssHorizontal);
  Label.Items().Add("abc");
  Label.Items().Add("defgh");
  Label.SetRowSpace(10);
  Label.SetScollingStep(4);
  const int limit = Label.TextWidth("abc") + 10;
  int ticks = 0;
  // The bound of 1000 ends the loop if the label never moves on, so the test fails instead of
  // hanging.
  while (Label.ItemIndex() == 0 && ticks < 1000) {
    Label.Tick();
    ++ticks;
  }
  // The limit has to be passed, not just reached. With a limit of 31 and steps of 4, seven ticks
  // give -28 and the eighth moves on, 31 / 4 + 1 = 8; with 32, eight ticks stop right at the limit
  // and a ninth is needed.
  EXPECT_EQ(ticks, limit / 4 + 1);
  EXPECT_EQ(Label.OffsetX(), 0);
}

TEST_F(ScrollLabelTest, HorizontalWholeLineComesBackFromTheRightEdge) {
  Label.SetScrollStyle(TScrollStyle::ssHorizontal);
  Label.SetSequential(false);
  Label.Items().Add("abc");
  Label.Items().Add("de");
  const int total = Label.TotalWidth();
  EXPECT_EQ(total, Label.TextWidth("abc") + Label.TextWidth("de"));
  // Runs total + 1 ticks: after total of them the line has just left on the left side, and one
  // more puts it at the right edge, an offset equal to the label's width.
  for (int i = 0; i <= total; ++i) Label.Tick();
  EXPECT_EQ(Label.OffsetX(), Label.width());
}

TEST_F(ScrollLabelTest, SetItemLeavesTotalWidthUntilTheNextListChange) {
  Label.SetRowSpace(5);
  Label.Items().Add("ab");
  Label.Items().Add("cd");
  const int before = Label.TotalWidth();
  // Row space counts between items and not after the last, so two items contain it once.
  EXPECT_EQ(before, Label.TextWidth("ab") + 5 + Label.TextWidth("cd"));
  Label.Items().SetItem(0, Record("a much longer text", 1));
  EXPECT_EQ(Label.TotalWidth(), before);
  EXPECT_EQ(Label.Items().Strings(0), "a much longer text");
  // Adding an item measures the whole list again, so the longer text set before is counted from
  // here on.
  Label.Items().Add("e");
  EXPECT_EQ(Label.TotalWidth(),
            Label.TextWidth("a much longer text") + 5 + Label.TextWidth("cd") + 5 + Label.TextWidth("e"));
}

TEST_F(ScrollLabelTest, EnteringFreezesAndLeavingResumesFromThere) {
  Label.show();
  Label.SetActive(true);
  Label.Items().Add("a");
  Label.Tick();
  Label.Tick();
  ASSERT_TRUE(Label.TimerRunning());
  SendEnter(&Label);
  EXPECT_FALSE(Label.TimerRunning());
  const int frozen = Label.OffsetY();
  // Gives a timer that was still running the chance to fire, which would show as a changed offset.
  QApplication::processEvents();
  EXPECT_EQ(Label.OffsetY(), frozen);
  SendLeave(&Label);
  EXPECT_TRUE(Label.TimerRunning());
  EXPECT_EQ(Label.OffsetY(), frozen);
  EXPECT_EQ(Label.HoverIndex(), -1);
}

// The label moves only where it can be seen: ten steps a second cost the
// client nothing while its window is minimised or hidden in the tray.
TEST(ScrollLabelOnScreen, MovesOnlyWhileItsWindowShowsIt) {
  QWidget window;
  auto* label = new TScrollLabel(&window);
  label->Items().Add("news");
  // The label is active without being told so; it is the missing window on screen that keeps the
  // timer off.
  EXPECT_FALSE(label->TimerRunning()) << "never shown";
  window.show();
  EXPECT_TRUE(label->TimerRunning()) << "shown";
  window.setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(label->TimerRunning()) << "minimised";
  window.setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(label->TimerRunning()) << "restored";
  window.hide();
  EXPECT_FALSE(label->TimerRunning()) << "hidden in the tray";
  window.show();
  label->SetActive(false);
  EXPECT_FALSE(label->TimerRunning()) << "made inactive";
  label->SetActive(true);
  label->hide();
  EXPECT_FALSE(label->TimerRunning()) << "the label hidden";
  label->show();
  EXPECT_TRUE(label->TimerRunning()) << "the label shown again";
}

TEST_F(ScrollLabelTest, ItemRecordsAreCopiedInAndOut) {
  TItemDataList source;
  source.AddItem(Record("x", 1));
  source.Add("plain");
  Label.SetItems(source);
  // Emptying the source must not reach the label, which has to hold records of its own.
  source.Clear();
  TScrollLabelItemData out;
  out.Text = "unchanged";
  Label.Items().GetItem(1, out);
  // An item added as plain text has no record: GetItem says so through HasData and leaves the
  // other fields as they were, so a caller must check HasData before using them.
  EXPECT_EQ(out.HasData, 0);
  EXPECT_EQ(out.Text, "unchanged");
  Label.Items().GetItem(0, out);
  EXPECT_EQ(out.HasData, 1);
  EXPECT_EQ(out.Text, "x");
  EXPECT_EQ(out.Flag, 1);
  ASSERT_EQ(out.Data.size(), 2u);
  EXPECT_EQ(std::get<std::string>(out.Data[0]), "news");
  EXPECT_EQ(Label.ItemIndex(), 0);
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

// The window the label draws in: the only window of the test that is not a
// widget's and lies inside another.
QWindow* LabelWindow() {
  for (QWindow* window : QGuiApplication::allWindows()) {
    // Windows that belong to widgets are of the class QWidgetWindow, so what is left with a parent
    // is the label's. The first match is taken, so a test should keep one label alive at a time.
    if (!window->inherits("QWidgetWindow") && window->parent() != nullptr) return window;
  }
  return nullptr;
}

// Counts the events of one type an object receives.
class TEventCount : public QObject {
 public:
  TEventCount(QObject* watched, QEvent::Type type) : Type_(type) { watched->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == Type_) ++Count;
    // Returning false lets the event go on to the watched object; counting does not change how it
    // behaves.
    return false;
  }

 private:
  QEvent::Type Type_;
};

// A step of the scroll redraws the label's own window only: the window that
// holds it (in the client, one composed whole with its web views) neither
// repaints nor flushes.
TEST(ScrollLabelWindow, StepsRedrawOnlyTheLabelsOwnWindow) {
  QWidget window;
  window.resize(400, 60);
  auto* label = new TScrollLabel(&window);
  label->setGeometry(10, 20, 300, 20);
  label->SetScrollStyle(TScrollStyle::ssHorizontal);
  label->Items().Add("news of the day");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWindow* own = LabelWindow();
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return own->isExposed(); }));
  // Handles what is left from showing the window before the counters start, so that the first
  // paint is not counted as a step.
  QApplication::processEvents();
  TEventCount labelPaints(label, QEvent::Paint);
  TEventCount windowFlushes(&window, QEvent::UpdateRequest);
  TEventCount ownFlushes(own, QEvent::UpdateRequest);
  const int start = label->OffsetX();
  // Here the label's own timer does the scrolling. Waiting for five updates and five pixels of
  // movement proves that steps did happen, without which the two zero counts below would mean
  // nothing.
  ASSERT_TRUE(WaitUntil([&] { return ownFlushes.Count >= 5 && label->OffsetX() <= start - 5; }));
  EXPECT_EQ(labelPaints.Count, 0);
  EXPECT_EQ(windowFlushes.Count, 0);
}

// The mouse over the label's window reaches the label: the item under it is
// underlined and clicked, with the hand cursor.
TEST(ScrollLabelWindow, TheMouseOverItsWindowClicksTheItem) {
  TScrollLabel label;
  label.resize(300, 20);
  label.SetActive(false);
  label.SetScrollStyle(TScrollStyle::ssHorizontal);
  label.Items().AddItem(Record(Gbk("新闻一"), 1));
  label.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
  QWindow* own = LabelWindow();
  ASSERT_NE(own, nullptr);
  std::vector<int> clicks;
  label.OnItemClick = [&](TScrollLabel*, int index) { clicks.push_back(index); };
  const QPointF where(label.TextWidth(Gbk("新闻一")) / 2, label.height() / 2);
  // Sent to the inner window and not to the label, so the test covers the way from one to the
  // other.
  QEnterEvent enter(where, where, own->mapToGlobal(where));
  QApplication::sendEvent(own, &enter);
  EXPECT_FALSE(label.TimerRunning());
  for (const QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, where, own->mapToGlobal(where), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(own, &event);
  }
  EXPECT_EQ(clicks, std::vector<int>{0});
  EXPECT_EQ(label.HoverIndex(), 0);
  EXPECT_EQ(own->cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(own, &leave);
  EXPECT_EQ(label.HoverIndex(), -1);
  EXPECT_EQ(own->cursor().shape(), Qt::ArrowCursor);
}

// What the X server shows of the label's window, and what the toolkit paints
// of the label, as 24-bit pictures of the screen's pixels.
QImage ShownOnTheServer(QWindow& own) {
  // Both pictures are brought to the same pixel format, so a difference in how they are stored
  // does not count as one in what is shown.
  return own.screen()->grabWindow(own.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage PaintedByTheToolkit(TScrollLabel& label) { return label.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Empty when the pictures are the same; else the size or the first pixels
// that differ.
std::string Differences(const QImage& shown, const QImage& painted) {
  std::ostringstream out;
  // Sizes are compared first, because the loops below use one picture's coordinates to read from
  // both.
  if (shown.size() != painted.size()) {
    out << "size " << shown.width() << "x" << shown.height() << " against " << painted.width() << "x"
        << painted.height();
    return out.str();
  }
  int listed = 0;
  for (int y = 0; y < shown.height() && listed < 5; ++y) {
    for (int x = 0; x < shown.width() && listed < 5; ++x) {
      // Masks off the top byte, which holds no colour in this format.
      const QRgb a = shown.pixel(x, y) & 0xffffff, b = painted.pixel(x, y) & 0xffffff;
      if (a != b) {
        // Colours are written in hex; the stream is set back to decimal for the coordinates of the
        // next entry.
        out << "(" << x << "," << y << ") " << std::hex << a << " against " << b << std::dec << "; ";
        ++listed;
      }
    }
  }
  return out.str();
}

// A label as the client shows one, stepped by hand through a change of each
// thing its pictures are drawn from.
struct TDrawCase {
  const char* Name;
  TScrollStyle Style;
  bool Sequential;
  int RowSpace;
  int Step;
  QColor Colour;
  std::vector<std::pair<const char*, uint8_t>> Items;  // text, clickable
};

// Run by the test below in a copy of this program drawing on an X server:
// every step, the mouse over an item and away again, and each change of the
// items, colour, size and font shows on the server exactly what the toolkit
// paints of the label in that state.
TEST(ScrollLabelDrawnOnAnXServer, DISABLED_EveryStepShowsWhatTheToolkitPaints) {
  // Stops at once on another platform, where there is no X server to read the pixels from.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::vector<TDrawCase> cases = {
      {"news line",
       TScrollStyle::ssHorizontal,
       true,
       20,
       3,
       QColor(236, 233, 216),
       {{"新闻一 first news", 1}, {"second", 0}, {"第三条", 1}}},
      {"now-playing line",
       TScrollStyle::ssHorizontal,
       false,
       20,
       5,
       QColor(255, 255, 255),
       {{"当前没有播放歌曲...", 0}}},
      {"vertical rows", TScrollStyle::ssVertical, true, 2, 1, QColor(200, 230, 255), {{"a", 0}, {"正在播放：歌曲", 1}}},
      {"short item repeated", TScrollStyle::ssHorizontal, true, 10, 2, QColor(20, 40, 60), {{"yo", 1}}},
  };
  for (const TDrawCase& drawCase : cases) {
    SCOPED_TRACE(drawCase.Name);
    QWidget window;
    window.resize(400, 60);
    auto* label = new TScrollLabel(&window);
    label->setGeometry(10, 20, 300, 20);
    label->SetActive(false);  // the test steps it
    label->SetScrollStyle(drawCase.Style);
    label->SetSequential(drawCase.Sequential);
    label->SetRowSpace(drawCase.RowSpace);
    label->SetScollingStep(drawCase.Step);
    label->SetColor(drawCase.Colour);
    QPalette palette = label->palette();
    // Keeps the text readable on each background: (20, 40, 60) has a lightness of (60 + 20) / 2 =
    // 40, below 128, and gets white, while the pale colours get black.
    palette.setColor(QPalette::WindowText, drawCase.Colour.lightness() < 128 ? Qt::white : Qt::black);
    label->setPalette(palette);
    for (const auto& [text, flag] : drawCase.Items) label->Items().AddItem(Record(Gbk(text), flag));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWindow* own = LabelWindow();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return own->isExposed(); }));
    // Lets pending events finish, then checks two things: whether the label says it is drawn on
    // the server, and whether both pictures agree pixel by pixel.
    const auto expectSame = [&](const std::string& when, bool onServer) {
      QApplication::processEvents();
      EXPECT_EQ(label->DrawnOnServer(), onServer) << when;
      EXPECT_EQ(Differences(ShownOnTheServer(*own), PaintedByTheToolkit(*label)), "") << when;
    };
    expectSame("shown", true);
    // Over the first item, then away: underlined while it is under the mouse.
    const QPoint over(3, label->height() / 2);
    QMouseEvent move(QEvent::MouseMove, over, label->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    // With the mouse over a clickable item the label is expected to leave drawing on the server,
    // since the item is underlined; over an item without the flag it stays there. The pixels must
    // agree in both cases.
    expectSame("the mouse over the first item", drawCase.Items.front().second == 0);
    SendLeave(label);
    expectSame("the mouse gone", true);
    // The number is the step before which the change is made. They lie 20 steps apart, so each new
    // state is also scrolled for a while before the next one.
    const std::vector<std::pair<int, std::function<void()>>> changes = {
        {30, [&] { label->SetColor(drawCase.Colour.darker(120)); }},
        {50, [&] { label->Items().Add(Gbk("又一条 one more")); }},
        {70,
         [&] {
           label->setGeometry(10, 20, 360, 24);
           // The native window takes its new size later than the widget, so comparing before both
           // agree would fail on size alone. A failed ASSERT leaves just this lambda; the
           // HasFailure() check in the loop is what ends the test.
           ASSERT_TRUE(WaitUntil([&] { return own->size() == label->size(); }));
         }},
        {90, [&] { label->setFont(QFont(label->font().family(), 14, QFont::Bold)); }},
    };
    for (int step = 1; step <= 120; ++step) {
      for (const auto& [at, change] : changes) {
        if (at == step) change();
      }
      label->Tick();
      expectSame("step " + std::to_string(step), true);
      // Stops at the first bad step, as the steps after it would mostly repeat the same
      // difference.
      if (HasFailure()) return;
    }
  }
}

// A private X server for the copies of this program that draw on one.
class TPrivateXServer {
 public:
  TPrivateXServer() {
    // The server picks a free display itself and writes its number to descriptor 3, which the
    // shell has pointed at the file; the path is passed as the argument after the script, which
    // the shell sees as $0. Because of exec the server takes over the shell's process, so Pid_ is
    // the server's and the signal in the destructor reaches it.
    Pid_ =
        StartProcess("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>\"$0\" 2>/dev/null",
                                 (Folder_ / "display").string()});
  }
  ~TPrivateXServer() {
    ::kill(Pid_, SIGTERM);
    // Waits for the server to end before the folder, a member, is removed after this body.
    WaitProcess(Pid_, 10000);
  }
  // ":N" once the server listens; empty when it did not start.
  std::string Display() const {
    std::string number;
    WaitUntil([&] {
      number = TryReadWholeFile(Folder_ / "display").value_or("");
      // The newline comes last, so a number that is only partly written is not taken for the whole
      // one. The file content "99" and a newline becomes ":99".
      return !number.empty() && number.back() == '\n';
    });
    return number.empty() ? "" : ":" + number.substr(0, number.size() - 1);
  }

 private:
  test::TTempFolder Folder_{"yoxa-xserver-"};
  pid_t Pid_ = -1;
};

// On an X server the label's steps are copies of its items' pictures inside
// the server; what they show is what the toolkit paints, at scale 1 and 2.
TEST(ScrollLabelOnAnXServer, ShowsWhatTheToolkitPaintsAtScaleOneAndTwo) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb (xvfb, scripts/setup) is the private X server";
  const TPrivateXServer server;
  const std::string display = server.Display();
  ASSERT_FALSE(display.empty());
  for (const char* scale : {"1", "2"}) {
    // The variables must be set before the copy starts, because it inherits them and Qt reads them
    // at start-up; that is also why each scale needs a new process. They last for one pass of the
    // loop.
    const test::TScopedEnv displayVariable("DISPLAY", display);
    const test::TScopedEnv platform("QT_QPA_PLATFORM", std::string("xcb"));
    const test::TScopedEnv scaleFactor("QT_SCALE_FACTOR", std::string(scale));
    // Runs this same executable, limited by the filter to the disabled test above, which needs the
    // extra switch to run at all.
    const pid_t copy = StartProcess(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=ScrollLabelDrawnOnAnXServer.DISABLED_*"});
    // A test program ends with 0 when its tests pass, so a pixel difference found in the copy
    // fails this test too, with the scale named.
    EXPECT_EQ(WaitProcess(copy, 120000), 0) << "at scale " << scale;
  }
}

}  // namespace
}  // namespace yoxa
