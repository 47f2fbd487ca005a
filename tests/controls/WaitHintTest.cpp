/*
 * Drives the global wait popup through its free functions and checks what WaitHintForm then shows.
 * ShowWaitHint creates the popup or reuses the open one, SetWaitHintText changes only an open one,
 * and CloseWaitHint removes it. Label text is read back as GBK bytes, because the length limit
 * counts bytes and not characters. The skin tests work on a temporary application folder, where
 * any skin file must exist before the popup is shown.
 */
#include <gtest/gtest.h>
#include <QImage>
#include <QLabel>

#include "platform/QtText.h"
#include "shell/controls/WaitHintUnit.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;

class WaitHintTest : public ::testing::Test {
 protected:
  // The popup is global, so one left open here would be reused by the next test's ShowWaitHint.
  // Closing when none is open does nothing.
  void TearDown() override { CloseWaitHint(); }
  std::string ShownText() const { return QStringToGbk(WaitHintForm->MsgLabel->text()); }
  testing_support::TTempAppPath App;
};

struct TCutCase {
  const char* Name;
  std::string Text;
  std::string Expected;
};

class WaitHintCutTest : public WaitHintTest, public ::testing::WithParamInterface<TCutCase> {};

TEST_P(WaitHintCutTest, TextIsCutTo28BytesNeverInsideACharacter) {
  ShowWaitHint(GetParam().Text, true);
  ASSERT_NE(WaitHintForm, nullptr);
  EXPECT_EQ(ShownText(), GetParam().Expected);
  // The same cut applies to a later change of text.
  SetWaitHintText(GetParam().Text);
  EXPECT_EQ(ShownText(), GetParam().Expected);
}

// 13 double-byte characters are 26 bytes; "a" + 14 characters puts a lead byte at byte 28.
const std::string kFourteenChinese = Gbk("正在载入图片信息请稍候正在载");

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitHintCutTest,
    ::testing::Values(TCutCase{"Empty", "", ""},
                      TCutCase{"FortySingleBytes", std::string(40, 'x'), std::string(28, 'x') + "..."},
                      TCutCase{"ExactlyTwentyEight", std::string(28, 'y'), std::string(28, 'y')},
                      TCutCase{"LeadByteAt28", "a" + kFourteenChinese, "a" + kFourteenChinese.substr(0, 26) + "..."},
                      TCutCase{"FourteenCharactersFitExactly", kFourteenChinese, kFourteenChinese},
                      TCutCase{"CharacterEndsAt28", kFourteenChinese + "z", kFourteenChinese + "..."}),
    [](const ::testing::TestParamInfo<TCutCase>& info) { return std::string(info.param.Name); });

TEST_F(WaitHintTest, SetTextWithoutPopupCreatesNothing) {
  SetWaitHintText(Gbk("正在登录"));
  EXPECT_EQ(WaitHintForm, nullptr);
}

TEST_F(WaitHintTest, TwoShowsAndOneCloseLeaveNoPopup) {
  ShowWaitHint(Gbk("正在登录"), true);
  TWaitHintForm* first = WaitHintForm;
  ShowWaitHint(Gbk("正在提交修改信息，请稍候..."), false);
  EXPECT_EQ(WaitHintForm, first);
  EXPECT_EQ(ShownText(), Gbk("正在提交修改信息，请稍候..."));
  // The second call passed false, so reusing the form must also clear the flag set by the first
  // show.
  EXPECT_FALSE(WaitHintForm->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(WaitHintForm->isVisible());
  CloseWaitHint();
  EXPECT_EQ(WaitHintForm, nullptr);
  EXPECT_EQ(FindLocalWindow(kWaitHintWindowClass), 0);
  CloseWaitHint();  // no popup: nothing happens
  EXPECT_EQ(WaitHintForm, nullptr);
}

TEST_F(WaitHintTest, PopupIsFoundUnderTheMainWindowClassAndStaysOnTopWhenAsked) {
  ShowWaitHint(Gbk("正在登录"), true);
  EXPECT_EQ(FindLocalWindow(kWaitHintWindowClass), WaitHintForm->Handle());
  EXPECT_TRUE(WaitHintForm->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(WaitHintTest, CloseFromTheWindowManagerLeavesItOpen) {
  ShowWaitHint(Gbk("正在登录"), true);
  // QWidget::close returns false when the close event is ignored, so the popup goes away through
  // CloseWaitHint and not through the window's own close.
  EXPECT_FALSE(WaitHintForm->close());
  EXPECT_TRUE(WaitHintForm->isVisible());
}

TEST_F(WaitHintTest, MissingSkinShowsTheDesignSizeAndBackgroundColour) {
  ShowWaitHint(Gbk("正在登录"), true);
  EXPECT_EQ(WaitHintForm->size(), QSize(251, 66));
  EXPECT_EQ(WaitHintForm->JvGIFAnimator2->movie(), nullptr);
  const QImage shot = WaitHintForm->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 20, shot.height() - 10)), SkinColours::WaitHintBack);
}

TEST_F(WaitHintTest, SkinBackgroundSizesThePopupAndIsFoundInAnyLetterCase) {
  std::filesystem::create_directories(App.Folder() / "Etc" / "YoXa" / "skin");
  QImage back(300, 80, QImage::Format_RGB32);
  back.fill(QColor(10, 20, 30));
  // QImage::save makes no folders, hence the create_directories above. The 300x80 picture differs
  // from the 251x66 design size, so the popup's size proves that the file was found.
  ASSERT_TRUE(
      back.save(QString::fromStdString((App.Folder() / "Etc" / "YoXa" / "skin" / "waithint.JPG").string()), "JPG"));
  ShowWaitHint(Gbk("正在登录"), true);
  EXPECT_EQ(WaitHintForm->size(), QSize(300, 80));
}

}  // namespace
}  // namespace yoxa
