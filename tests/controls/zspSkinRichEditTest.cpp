/*
 * Tests the skinned rich edit in four areas: the background picture blended toward white, the
 * rules on what may be pasted or dropped, link clicks, and the key events. Most checks run
 * straight on a fresh control, with parameter tables for alpha clamping, accepted data and drop
 * effects. The link tests share a fixture that shows the control, replaces its URL opener with a
 * recorder and sends real mouse events to the viewport, so no browser is started.
 */
#include <gtest/gtest.h>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>

#include "shell/controls/zspSkinRichEdit.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;

struct TAlphaCase {
  int Set;
  int Read;
};

class BackgroundAlphaTest : public ::testing::TestWithParam<TAlphaCase> {};

TEST_P(BackgroundAlphaTest, IsClampedToAByte) {
  TzspSkinRichEdit edit;
  edit.SetBackgroundAlpha(GetParam().Set);
  EXPECT_EQ(edit.BackgroundAlpha(), GetParam().Read);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackgroundAlphaTest,
                         ::testing::Values(TAlphaCase{300, 255}, TAlphaCase{256, 255}, TAlphaCase{255, 255},
                                           TAlphaCase{-5, 0}, TAlphaCase{0, 0}, TAlphaCase{100, 100}),
                         [](const ::testing::TestParamInfo<TAlphaCase>& info) {
                           const int set = info.param.Set;
                           // Test names may hold only letters, digits and underscores, so the sign
                           // is spelled out: -5 becomes SetMinus5.
                           return (set < 0 ? "SetMinus" : "Set") + std::to_string(set < 0 ? -set : set);
                         });

TEST(ZspSkinRichEdit, DefaultAlphaIsHalfAndNoBackgroundMeansNoBlend) {
  TzspSkinRichEdit edit;
  EXPECT_EQ(edit.BackgroundAlpha(), 128);
  EXPECT_FALSE(edit.BackgroundShown());
  EXPECT_TRUE(edit.BlendedPicture().isNull());
  EXPECT_TRUE(edit.viewport()->autoFillBackground());
}

TEST(ZspSkinRichEdit, BackgroundIsBlendedTowardWhiteAndRebuiltOnResize) {
  TzspSkinRichEdit edit;
  edit.resize(200, 100);
  // Qt holds back resize events for a hidden widget, so the control must be visible for the later
  // resize to rebuild the picture.
  edit.show();
  QImage black(10, 10, QImage::Format_RGB32);
  black.fill(Qt::black);
  edit.SetBackground(black);
  EXPECT_TRUE(edit.BackgroundShown());
  // Asserted and not just expected, because the pixel reads below need a picture that is really
  // there.
  ASSERT_EQ(edit.BlendedPicture().size(), edit.viewport()->size());
  // The alpha is the weight of the picture against white: at the default 128 black turns into mid
  // grey, and at 0 nothing of it is left.
  EXPECT_EQ(QColor(edit.BlendedPicture().pixel(5, 5)), QColor(128, 128, 128));
  edit.SetBackgroundAlpha(0);
  EXPECT_EQ(QColor(edit.BlendedPicture().pixel(5, 5)), QColor(255, 255, 255));
  edit.resize(300, 150);
  EXPECT_EQ(edit.BlendedPicture().size(), edit.viewport()->size());
  const QImage shot = edit.viewport()->grab().toImage();
  // This point lies near the new bottom right corner, beyond the old 200x100 area, so it shows
  // that the enlarged part is painted too.
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 5, shot.height() - 5)), QColor(255, 255, 255));
  edit.SetBackground(QImage());
  EXPECT_FALSE(edit.BackgroundShown());
}

enum class TData { Text, Picture, File, Custom, Nothing };

// Returns a new object that the caller must own: the table test puts it in a unique_ptr, and the
// paste test hands it to the clipboard, which takes ownership. Nothing yields an object without
// any format, which is not the same as passing no object.
QMimeData* MakeData(TData kind) {
  auto* data = new QMimeData;
  switch (kind) {
    case TData::Text:
      data->setText(QStringLiteral("你好"));
      break;
    case TData::Picture: {
      QImage image(4, 4, QImage::Format_RGB32);
      image.fill(Qt::red);
      data->setImageData(image);
      break;
    }
    case TData::File:
      data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
      break;
    case TData::Custom:
      data->setData(QStringLiteral("application/x-object"), "x");
      break;
    case TData::Nothing:
      break;
  }
  return data;
}

struct TAcceptCase {
  const char* Name;
  TData Data;
  // True when the data is about to go in, false when the control is only asked whether it would
  // take it. The two are judged differently.
  bool ReallyInsert;
  bool AllowDragDrop;
  bool Expected;
};

class QueryAcceptDataTest : public ::testing::TestWithParam<TAcceptCase> {};

TEST_P(QueryAcceptDataTest, DecidesWhatMayBePastedOrDropped) {
  const TAcceptCase& c = GetParam();
  TzspSkinRichEdit edit;
  edit.AllowDragDropOleObject = c.AllowDragDrop;
  std::unique_ptr<QMimeData> data(MakeData(c.Data));
  // The format is derived from the same data object, as a caller would do it, so the table checks
  // ClipboardFormatOf and the decision together.
  EXPECT_EQ(edit.OleCallback().QueryAcceptData(data.get(), TRichEditOleCallback::ClipboardFormatOf(data.get()),
                                               c.ReallyInsert),
            c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryAcceptDataTest,
    ::testing::Values(TAcceptCase{"TextInserted", TData::Text, true, false, true},
                      TAcceptCase{"PictureRefusedAtInsertion", TData::Picture, true, true, false},
                      TAcceptCase{"FileRefusedAtInsertion", TData::File, true, true, false},
                      TAcceptCase{"TextAsked", TData::Text, false, false, true},
                      TAcceptCase{"PictureAskedWithoutDragDrop", TData::Picture, false, false, false},
                      TAcceptCase{"PictureAskedWithDragDrop", TData::Picture, false, true, true},
                      TAcceptCase{"FileAskedWithoutDragDrop", TData::File, false, false, false},
                      TAcceptCase{"CustomAskedWithDragDrop", TData::Custom, false, true, true},
                      TAcceptCase{"NothingAskedIsFormatZero", TData::Nothing, false, false, false}),
    [](const ::testing::TestParamInfo<TAcceptCase>& info) { return std::string(info.param.Name); });

TEST(ZspSkinRichEdit, AskedWithAnyFormatOnASelectedObjectIsRefused) {
  TzspSkinRichEdit edit;
  // No data object and format 0 is accepted while no object is selected; the empty but existing
  // object in the table above is refused.
  EXPECT_TRUE(edit.OleCallback().QueryAcceptData(nullptr, 0, false));
  // Must be set before InsertPicture, which returns false on a control that leaves the flag at its
  // default, as the paste test below shows.
  edit.AllowInsertOleObject = true;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(edit.InsertPicture(image));
  QTextCursor cursor = edit.textCursor();
  // An embedded picture takes up one character position in the document, so selecting from 0 to 1
  // selects exactly the object.
  cursor.setPosition(0);
  cursor.setPosition(1, QTextCursor::KeepAnchor);
  edit.setTextCursor(cursor);
  ASSERT_TRUE(edit.SelectionIsObject());
  // Text is otherwise accepted when asked, so this refusal comes from the selected object and not
  // from the format.
  EXPECT_FALSE(edit.OleCallback().QueryAcceptData(nullptr, CF_TEXT, false));
}

TEST(ZspSkinRichEdit, PastingTextGoesInAndPicturesAreRefused) {
  TzspSkinRichEdit edit;
  QApplication::clipboard()->setMimeData(MakeData(TData::Text));
  edit.paste();
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("你好"));
  QApplication::clipboard()->setMimeData(MakeData(TData::Picture));
  edit.paste();
  // The text is unchanged: the refused picture neither added an object character nor replaced what
  // was there.
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("你好"));
  EXPECT_FALSE(edit.InsertPicture(QImage(4, 4, QImage::Format_RGB32)));
}

struct TEffectCase {
  const char* Name;
  bool Dragging;
  Qt::KeyboardModifiers Keys;
  Qt::DropActions Allowed;
  Qt::DropAction Expected;
};

class DragDropEffectTest : public ::testing::TestWithParam<TEffectCase> {};

TEST_P(DragDropEffectTest, ProposesMoveCopyOrLinkWhenAllowed) {
  // IgnoreAction is not proposed by any row, so reading it back means that the call left the
  // effect untouched.
  Qt::DropAction effect = Qt::IgnoreAction;
  TRichEditOleCallback::GetDragDropEffect(GetParam().Dragging, GetParam().Keys, GetParam().Allowed, effect);
  EXPECT_EQ(effect, GetParam().Expected);
}

const Qt::DropActions kAll = Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;

INSTANTIATE_TEST_SUITE_P(
    Cases, DragDropEffectTest,
    ::testing::Values(
        TEffectCase{"NoKeyMoves", false, Qt::NoModifier, kAll, Qt::MoveAction},
        TEffectCase{"AltMoves", false, Qt::AltModifier, kAll, Qt::MoveAction},
        TEffectCase{"CtrlCopies", false, Qt::ControlModifier, kAll, Qt::CopyAction},
        TEffectCase{"CtrlShiftLinks", false, Qt::ControlModifier | Qt::ShiftModifier, kAll, Qt::LinkAction},
        TEffectCase{"CopyNotAllowedLeavesEffect", false, Qt::ControlModifier, Qt::MoveAction, Qt::IgnoreAction},
        TEffectCase{"DraggingLeavesEffect", true, Qt::ControlModifier, kAll, Qt::IgnoreAction}),
    [](const ::testing::TestParamInfo<TEffectCase>& info) { return std::string(info.param.Name); });

class RichEditLinkTest : public ::testing::Test {
 protected:
  RichEditLinkTest() {
    Edit.resize(400, 200);
    // Records the address in place of opening it and reports success. The view is copied into a
    // string because it need not outlive the call.
    Edit.UrlOpener = [this](std::string_view url) {
      Opened.emplace_back(url);
      return true;
    };
    Edit.OnURLClick = [this](TspSkinRichEdit*, const std::string& text, Qt::MouseButton) { Clicked.push_back(text); };
    Edit.show();
    // Clicks are placed by text layout, so the window must be up first. ASSERT macros cannot be
    // used in a constructor, hence EXPECT.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Edit));
  }
  // Press and release the left button inside the text at that position.
  void ClickAt(int position) {
    QTextCursor cursor(Edit.document());
    cursor.setPosition(position);
    // The cursor rectangle lies on the boundary before the character; two pixels to the right puts
    // the click inside it. Both cursorRect and the mouse events use viewport coordinates.
    const QPoint point = Edit.cursorRect(cursor).center() + QPoint(2, 0);
    QTest::mousePress(Edit.viewport(), Qt::LeftButton, {}, point);
    QTest::mouseRelease(Edit.viewport(), Qt::LeftButton, {}, point);
  }
  TzspSkinRichEdit Edit;
  std::vector<std::string> Opened;
  std::vector<std::string> Clicked;
};

TEST_F(RichEditLinkTest, PressOnADetectedWebAddressOpensIt) {
  Edit.SetAutoUrlDetect(true);
  Edit.setPlainText(QStringLiteral("请看 http://example.com/a 吧"));
  // The address starts at position 3, after two characters and a blank, so 6 falls on the "p" of
  // "http".
  ClickAt(6);
  EXPECT_EQ(Opened, std::vector<std::string>{"http://example.com/a"});
  EXPECT_EQ(Clicked, std::vector<std::string>{"http://example.com/a"});
}

TEST_F(RichEditLinkTest, LinkThatIsNoWebAddressOpensNothingButIsClicked) {
  Edit.setPlainText(QStringLiteral("hello ftp://files.example/x file:///etc/passwd"));
  // The end position is exclusive: "hello" is 0 to 5, the ftp address of 21 characters is 6 to 27,
  // and the file address of 18 is 28 to 46. Each click below lands inside one range.
  Edit.SetLinkFormat(0, 5);
  Edit.SetLinkFormat(6, 27);
  Edit.SetLinkFormat(28, 46);
  ClickAt(2);
  ClickAt(10);
  ClickAt(30);
  EXPECT_TRUE(Opened.empty());
  EXPECT_EQ(Clicked, (std::vector<std::string>{"hello", "ftp://files.example/x", Gbk("file:///etc/passwd")}));
}

// Detection is already on in a fresh control, and switching it off before it was ever switched on
// through this setter changes nothing. Only on followed by off really ends it.
TEST_F(RichEditLinkTest, SwitchingDetectionOffOnAFreshControlLeavesTheBaseDetectionOn) {
  Edit.SetAutoUrlDetect(false);
  EXPECT_TRUE(Edit.AutoURLDetect());
  Edit.setPlainText(QStringLiteral("see https://example.org/"));
  ClickAt(7);
  EXPECT_EQ(Opened, std::vector<std::string>{"https://example.org/"});
  Edit.SetAutoUrlDetect(true);
  Edit.SetAutoUrlDetect(false);
  EXPECT_FALSE(Edit.AutoURLDetect());
  // The first click left its entry here, so without clearing the final check could not tell
  // whether the second click opened anything.
  Opened.clear();
  ClickAt(7);
  EXPECT_TRUE(Opened.empty());
}

TEST(ZspSkinRichEdit, BeforeKeyDownReplacesTheKeyDownEvent) {
  TzspSkinRichEdit edit;
  std::vector<int> before, usual;
  // The key is passed by reference, so a handler can change it or set it to 0 to swallow the
  // press. While OnBeforeKeyDown is set this handler is not called at all, even for keys let
  // through.
  edit.OnKeyDown = [&](TzspSkinRichEdit*, int& key, Qt::KeyboardModifiers) { usual.push_back(key); };
  edit.OnBeforeKeyDown = [&](TzspSkinRichEdit*, int& key, Qt::KeyboardModifiers) {
    before.push_back(key);
    if (key == Qt::Key_B) key = 0;  // swallowed
  };
  QTest::keyClick(&edit, Qt::Key_A);
  QTest::keyClick(&edit, Qt::Key_B);
  EXPECT_EQ(before, (std::vector<int>{Qt::Key_A, Qt::Key_B}));
  EXPECT_TRUE(usual.empty());
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("a"));
  edit.OnBeforeKeyDown = nullptr;
  QTest::keyClick(&edit, Qt::Key_C);
  EXPECT_EQ(usual, std::vector<int>{Qt::Key_C});
}

TEST(ZspSkinRichEdit, WebAddressTestAcceptsOnlyHttpAndHttps) {
  EXPECT_TRUE(IsWebAddress("HTTP://x"));
  EXPECT_TRUE(IsWebAddress("https://x"));
  EXPECT_FALSE(IsWebAddress("ftp://x"));
  EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
  EXPECT_FALSE(IsWebAddress("www.example.com"));
}

}  // namespace
}  // namespace yoxa
