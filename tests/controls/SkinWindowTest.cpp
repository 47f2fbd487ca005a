/*
 * Checks the parts that frameless windows are built from: placing a window on the screens, the
 * drawn caption buttons, and bringing a window forward again. Placement is pure arithmetic on
 * rectangles, glyphs are compared as rendered images, and the caption is tested on a real window
 * whose state changes are waited for. An event filter counts hide events for the last check.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/controls/SkinWindow.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

// Two work areas side by side: the left with a task bar along its bottom.
const QRect kLeft(0, 0, 1280, 770);
// Starts where the left area ends, at x = 1280, and is 2 pixels lower in height, so a wrong choice
// of screen shows up in the result.
const QRect kRight(1280, 0, 1024, 768);

struct TPlaceCase {
  const char* Name;
  QRect Frame;
  std::optional<QRect> Placed;
};

// The window is moved and never resized. Bottom edge: 600 + 460 passes 770, so y becomes 770 - 460
// = 310. A frame at x = 1200 has 80 columns on the left and 450 on the right, so it moves to 1280.
// In the far corner x is 1280 + 1024 - 530 = 1774 and y is 768 - 460 = 308. A window larger than
// the screen keeps its top left corner visible. Touching an edge without overlap, as at x = -530,
// counts as being on no screen.
TEST(SkinWindowPlace, AWindowGoesWhollyOntoTheScreenItOverlapsMostOrNowhere) {
  const std::vector<TPlaceCase> cases = {
      {"inside stays", {100, 100, 530, 460}, QRect(100, 100, 530, 460)},
      {"below the task bar's edge moves up", {700, 600, 530, 460}, QRect(700, 310, 530, 460)},
      {"above and left of the screen", {-3, -30, 530, 460}, QRect(0, 0, 530, 460)},
      {"mostly on the right screen goes there", {1200, 100, 530, 460}, QRect(1280, 100, 530, 460)},
      {"past the right screen's corner", {2000, 700, 530, 460}, QRect(1774, 308, 530, 460)},
      {"larger than the screen keeps its top left", {-50, -50, 1400, 900}, QRect(0, 0, 1400, 900)},
      {"off every screen", {3000, 2000, 530, 460}, std::nullopt},
      {"just touching no screen", {-530, 0, 530, 460}, std::nullopt},
  };
  for (const TPlaceCase& c : cases) {
    EXPECT_EQ(PlaceOnScreens(c.Frame, {kLeft, kRight}), c.Placed) << c.Name;
  }
  EXPECT_EQ(PlaceOnScreens({0, 0, 10, 10}, {}), std::nullopt) << "no screen";
}

// Renders without showing the widget. The fixed format and size let two drawings be compared pixel
// by pixel.
QImage Drawn(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  widget.render(&image);
  return image;
}

// The buttons' glyphs are shapes: a locale's font (a Chinese font's small
// symbols) changes nothing of them.
TEST(SkinWindowGlyphs, ButtonGlyphsLookTheSameWhateverTheFont) {
  const std::vector<TButtonGlyph> glyphs = {TButtonGlyph::Minimize, TButtonGlyph::Maximize, TButtonGlyph::Restore,
                                            TButtonGlyph::Close,    TButtonGlyph::Back,     TButtonGlyph::Forward,
                                            TButtonGlyph::Down};
  std::vector<QImage> seen;
  for (const TButtonGlyph glyph : glyphs) {
    TGlyphButton button(glyph, nullptr);
    button.resize(24, 20);
    const QImage plain = Drawn(button);
    // A small font and a Chinese locale are set on the same button that was just drawn, so the
    // second image may differ only if the glyph depends on them.
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(7);
    button.setFont(font);
    button.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(Drawn(button), plain) << static_cast<int>(glyph);
    // Each glyph draws something of its own.
    for (const QImage& other : seen) EXPECT_NE(plain, other) << static_cast<int>(glyph);
    // Each new drawing is compared with all earlier ones, so in the end every pair of glyphs has
    // been checked.
    seen.push_back(plain);
  }
}

// The glyph follows the window's state and not the click, so each check waits until the window
// system has carried out the change.
TEST(SkinWindowGlyphs, TheCaptionShowsRestoreWhileItsWindowIsMaximized) {
  QWidget window;
  MakeFramelessWindow(window);
  EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
  auto* caption = new TSkinCaption(window, true);
  window.resize(300, 200);
  window.show();
  caption->MaximizeButton()->click();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return window.isMaximized(); }, 5000));
  EXPECT_EQ(caption->MaximizeButton()->Glyph(), TButtonGlyph::Restore);
  caption->MaximizeButton()->click();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return !window.isMaximized(); }, 5000));
  EXPECT_EQ(caption->MaximizeButton()->Glyph(), TButtonGlyph::Maximize);
  caption->SetCanMaximize(false);
  // isVisibleTo asks whether the button would be seen if the caption were, so the result does not
  // depend on the window itself being on screen.
  EXPECT_FALSE(caption->MaximizeButton()->isVisibleTo(caption));
}

// Returns false so that the watched window still handles each event as usual; the filter only
// counts.
class THideCounter final : public QObject {
 public:
  int Hides = 0;

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Hide) ++Hides;
    return false;
  }
};

TEST(SkinWindowShowAgain, AWindowThatWasNotMinimizedStaysShownWhateverItsChildren) {
  // A shown window with the children a form has (a layout, a caption, a
  // timer) is brought forward as it is: nothing hides it for a moment.
  QWidget window;
  MakeFramelessWindow(window);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new TSkinCaption(window, true));
  new QTimer(&window);
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return window.isVisible(); }, 5000));
  // Installed once the window is visible and removed right after the call, so that only hide
  // events caused by ShowAgainIfMinimized are counted. Visibility at the end would not be enough,
  // as a short hide and show would leave it unchanged.
  THideCounter counter;
  window.installEventFilter(&counter);
  ShowAgainIfMinimized(window);
  window.removeEventFilter(&counter);
  EXPECT_EQ(counter.Hides, 0);
  EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace yoxa
