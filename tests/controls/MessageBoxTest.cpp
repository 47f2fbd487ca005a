/*
 * Checks the message box on three levels: the layout computed from flags and label size, the
 * number returned for each way of answering, and the look of the window on screen. ShowMessageBox
 * returns once the box is closed, so a test first registers a WhenShown callback, then makes the
 * call; the callback works on the open box and has to bring about its closing. What the callback
 * saw is kept in locals and checked after the call. The last tests reach the same box from a
 * worker thread and through the service that the stores use for their notices.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <thread>

#include "platform/QtText.h"
#include "service/stores/UserLists.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "tests/TestSupport.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;
using testing_support::WhenShown;

// One row of the layout table. In the rows below the low hex digit of Flags goes with the buttons:
// 0x40 gives one, 0x21 and 0x24 two, 0x03 and 0x06 three, 0x02 none.
struct TLayoutCase {
  const char* Name;
  std::uint32_t Flags;
  int LabelWidth;
  // Width of the whole form, frame included; the test takes the frame off before it checks the
  // centring.
  int ExpectedWidth;
  int ExpectedButtons;
};

class MessageBoxLayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(MessageBoxLayoutTest, WidthFollowsButtonsAndLabel) {
  const TLayoutCase& c = GetParam();
  // The label height is fixed at 12, so the form is expected to be 12 + 90 = 102 high in each row,
  // whatever its width.
  const TMessageBoxLayout layout = ComputeMessageBoxLayout(c.Flags, c.LabelWidth, 12);
  EXPECT_EQ(layout.FormWidth, c.ExpectedWidth);
  EXPECT_EQ(layout.ButtonCount, c.ExpectedButtons);
  EXPECT_EQ(layout.FormHeight, 12 + 90);
  // The kind without buttons has no group to place, so its positions are left unchecked.
  if (layout.ButtonCount > 0) {
    // The group is centred in the client width, buttons 10 pixels apart.
    const int clientWidth = layout.FormWidth - TspDynamicSkinForm::FrameWidth();
    // Two buttons make a group of 2 * 65 + 10 = 140 pixels, three make 3 * 65 + 2 * 10 = 215.
    const int group = layout.ButtonCount * 65 + (layout.ButtonCount - 1) * 10;
    EXPECT_EQ(layout.ButtonLeft[0], (clientWidth - group) / 2);
    for (int i = 1; i < layout.ButtonCount; ++i) {
      // The step from one left edge to the next is the button width plus the gap, 65 + 10.
      EXPECT_EQ(layout.ButtonLeft[i] - layout.ButtonLeft[i - 1], 75);
    }
    // 9 pixels between the buttons and the bottom of the client area.
    const int clientHeight = layout.FormHeight - TspDynamicSkinForm::FrameHeight();
    EXPECT_EQ(clientHeight - (layout.ButtonTop + 25), 9);
  }
}

// The button count sets a least width: 150 for none or one, 210 for two, 270 for three. A label of
// 40 needs only 40 + 80 = 120 and stays below each of them, while a label of 300 needs 380 and
// wins over all three.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxLayoutTest,
    ::testing::Values(TLayoutCase{"ShortInformation", 0x40, 40, 150, 1}, TLayoutCase{"ShortOkCancel", 0x21, 40, 210, 2},
                      TLayoutCase{"ShortYesNo", 0x24, 40, 210, 2}, TLayoutCase{"ShortYesNoCancel", 0x03, 40, 270, 3},
                      TLayoutCase{"WideOneButton", 0x40, 300, 380, 1}, TLayoutCase{"WideTwoButtons", 0x21, 300, 380, 2},
                      TLayoutCase{"WideThreeButtons", 0x03, 300, 380, 3},
                      TLayoutCase{"ShortCancelRetryIgnore", 0x06, 40, 270, 3},
                      TLayoutCase{"UnusedKindHasNoButton", 0x02, 40, 150, 0}),
    [](const ::testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

// The ways a box can be ended here: by key, by one of its buttons, by its frame, or by a message
// sent to the forms.
enum class TAnswer { Enter, KeyY, KeyN, AltN, Escape, CloseFrame, SecondButton, ThirdButton, DisableForm };

struct TAnswerCase {
  const char* Name;
  std::uint32_t Flags;
  TAnswer Answer;
  int Expected;
};

class MessageBoxAnswerTest : public ::testing::TestWithParam<TAnswerCase> {};

TEST_P(MessageBoxAnswerTest, ReturnsTheResultOfTheAnswer) {
  const TAnswerCase& c = GetParam();
  bool escapeLeftItOpen = false;
  // Registered before the call below, because that call does not come back until the box has been
  // closed from in here.
  WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    switch (c.Answer) {
      case TAnswer::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
      case TAnswer::KeyY:
        QTest::keyClick(box, Qt::Key_Y);
        break;
      case TAnswer::KeyN:
        QTest::keyClick(box, Qt::Key_N);
        break;
      case TAnswer::AltN:
        // The same letter with Alt held must give the same answer as the letter alone.
        QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
        break;
      case TAnswer::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        // Read before close(), which hides the box; afterwards the test could not tell whether
        // Escape had closed it. Since Escape is expected to leave it open, close() is what ends
        // the call here.
        escapeLeftItOpen = box->isVisible();
        box->close();
        break;
      case TAnswer::CloseFrame:
        box->spDynamicSkinForm1->CaptionButton(biSystemMenu)->click();
        break;
      case TAnswer::SecondButton:
        box->Button2->click();
        break;
      case TAnswer::ThirdButton:
        box->Button3->click();
        break;
      case TAnswer::DisableForm:
        // Nothing is clicked in this case: the box itself has to react to the broadcast by
        // closing, and the result is that of a cancel, 2.
        BroadcastToForms(UM_DISABLEFORM, 0, 0);
        break;
    }
  });
  EXPECT_EQ(ShowMessageBox(Gbk("要继续吗？"), Gbk("系统提示信息"), c.Flags), c.Expected);
  if (c.Answer == TAnswer::Escape) {
    EXPECT_TRUE(escapeLeftItOpen);
  }
  // Whatever the answer was, no box may remain on screen, or the next case could find the wrong
  // one.
  EXPECT_EQ(testing_support::FindShown<TMessageBoxForm>(), nullptr);
}

// The expected numbers are 1 for OK, 2 for cancel, 4 for retry, 5 for ignore, 6 for yes and 7 for
// no. Closing from the frame gives 2 even where the box has no cancel button, as with 0x24. Enter
// takes the first button, which for 0x06 is the cancel button, hence 2 and not 4.
INSTANTIATE_TEST_SUITE_P(Cases, MessageBoxAnswerTest,
                         ::testing::Values(TAnswerCase{"YesNoEnterIsYes", 0x24, TAnswer::Enter, 6},
                                           TAnswerCase{"YesNoKeyNIsNo", 0x24, TAnswer::KeyN, 7},
                                           TAnswerCase{"YesNoAltNIsNo", 0x24, TAnswer::AltN, 7},
                                           TAnswerCase{"YesNoKeyYIsYes", 0x24, TAnswer::KeyY, 6},
                                           TAnswerCase{"YesNoClosedFromFrameIsCancel", 0x24, TAnswer::CloseFrame, 2},
                                           TAnswerCase{"OkCancelEnterIsOk", 0x21, TAnswer::Enter, 1},
                                           TAnswerCase{"OkCancelSecondButtonIsCancel", 0x21, TAnswer::SecondButton, 2},
                                           TAnswerCase{"ThreeButtonsThirdIsCancel", 0x03, TAnswer::ThirdButton, 2},
                                           TAnswerCase{"RetryBoxEnterIsCancel", 0x06, TAnswer::Enter, 2},
                                           TAnswerCase{"RetryBoxSecondIsRetry", 0x06, TAnswer::SecondButton, 4},
                                           TAnswerCase{"RetryBoxThirdIsIgnore", 0x06, TAnswer::ThirdButton, 5},
                                           TAnswerCase{"InformationEnterIsOk", 0x40, TAnswer::Enter, 1},
                                           TAnswerCase{"EscapeIsNoAnswer", 0x40, TAnswer::Escape, 2},
                                           TAnswerCase{"LostLoginCancels", 0x24, TAnswer::DisableForm, 2},
                                           TAnswerCase{"NoButtonKindClosesFromFrame", 0x02, TAnswer::CloseFrame, 2}),
                         [](const ::testing::TestParamInfo<TAnswerCase>& info) {
                           return std::string(info.param.Name);
                         });

// Values copied out of a box while it is open, so that tests can compare them after it has gone.
struct TShownBox {
  int Width = 0;
  int Height = 0;
  int LabelWidth = 0;
  int LabelHeight = 0;
  int LineHeight = 0;
  int ClientWidth = 0;
  QRect Buttons[3];
  bool ButtonVisible[3] = {};
  QString Captions[3];
  bool Information = false;
  bool Question = false;
  QWidget* Parent = nullptr;
  Qt::WindowModality Modality = Qt::NonModal;
  QString Title;
};

// Shows a box, copies its state and closes it at once; the answer is dropped, since callers look
// at the appearance alone.
TShownBox Inspect(const std::string& text, std::uint32_t flags, TMessageBoxParent parent = {}) {
  TShownBox shown;
  WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    shown.Width = box->width();
    shown.Height = box->height();
    shown.LabelWidth = box->MsgLabel->width();
    shown.LabelHeight = box->MsgLabel->height();
    shown.LineHeight = box->MsgLabel->fontMetrics().lineSpacing();
    shown.ClientWidth = box->spDynamicSkinForm1->ClientWidth();
    // Same order as the layout's left to right positions, so index 0 is the first button in each
    // of the three arrays.
    TspSkinButton* buttons[] = {box->Button1, box->Button2, box->Button3};
    for (int i = 0; i < 3; ++i) {
      shown.Buttons[i] = buttons[i]->geometry();
      shown.ButtonVisible[i] = buttons[i]->isVisible();
      shown.Captions[i] = buttons[i]->text();
    }
    shown.Information = box->THImage->isVisible();
    shown.Question = box->WHImage->isVisible();
    shown.Parent = box->parentWidget();
    shown.Modality = box->windowModality();
    shown.Title = box->windowTitle();
    box->close();
  });
  ShowMessageBox(text, Gbk("系统提示信息"), flags, parent);
  return shown;
}

TEST(MessageBoxForm, ShortInformationBoxIs150WideWithOkCentredAndThePicture) {
  const TShownBox shown = Inspect(Gbk("完成"), 0x40);
  EXPECT_EQ(shown.Width, 150);
  EXPECT_TRUE(shown.Information);
  EXPECT_FALSE(shown.Question);
  EXPECT_TRUE(shown.ButtonVisible[0]);
  EXPECT_FALSE(shown.ButtonVisible[1]);
  EXPECT_EQ(shown.Captions[0], QStringLiteral("确定"));
  EXPECT_EQ(shown.Buttons[0].left(), (shown.ClientWidth - 65) / 2);
  EXPECT_EQ(shown.Buttons[0].size(), QSize(65, 25));
  EXPECT_EQ(shown.Title, QStringLiteral("系统提示信息"));
}

TEST(MessageBoxForm, WideTextWidensTheBoxToLabelPlus80) {
  const TShownBox shown = Inspect(Gbk("这是一段比较长的提示信息，用来把消息框撑宽一些再宽一些"), 0x21);
  // Makes sure the text is wide enough in the font at hand to pass the 210 of a two-button box;
  // otherwise the next check would measure that least width instead of the label.
  ASSERT_GT(shown.LabelWidth + 80, 210);
  EXPECT_EQ(shown.Width, shown.LabelWidth + 80);
}

TEST(MessageBoxForm, OkCancelShowTenPixelsApartWithQuestionPicture) {
  const TShownBox shown = Inspect(Gbk("删除吗？"), 0x21);
  EXPECT_TRUE(shown.Question);
  EXPECT_EQ(shown.Captions[0], QStringLiteral("确定"));
  EXPECT_EQ(shown.Captions[1], QStringLiteral("取消"));
  // QRect::right() is the last pixel inside, left + width - 1, so one more is taken off: a button
  // over 0 to 64 and the next at 75 give 75 - 64 - 1 = 10.
  EXPECT_EQ(shown.Buttons[1].left() - shown.Buttons[0].right() - 1, 10);
}

TEST(MessageBoxForm, YesNoCaptionsCarryTheirAccelerators) {
  const TShownBox shown = Inspect(Gbk("退出吗？"), 0x24);
  EXPECT_EQ(shown.Captions[0], QStringLiteral("是(&Y)"));
  EXPECT_EQ(shown.Captions[1], QStringLiteral("否(&N)"));
  EXPECT_FALSE(shown.ButtonVisible[2]);
}

TEST(MessageBoxForm, ReadErrorButtonsAreCancelRetryAndIgnore) {
  const TShownBox shown = Inspect(Gbk("Error openning file: song.mp3"), 0x06);
  EXPECT_EQ(shown.Captions[0], QStringLiteral("取消"));
  EXPECT_EQ(shown.Captions[1], QStringLiteral("重试"));
  EXPECT_EQ(shown.Captions[2], QStringLiteral("忽略"));
  EXPECT_TRUE(shown.ButtonVisible[2]);
}

TEST(MessageBoxForm, ThreeLinesMakeTheBoxTwoLinesTallerAndMoveTheButtonsDown) {
  const TShownBox one = Inspect(Gbk("第一行"), 0x40);
  const TShownBox two = Inspect(Gbk("第一行\r\n第二行"), 0x40);
  const TShownBox three = Inspect(Gbk("第一行\r\n第二行\r\n第三行"), 0x40);
  EXPECT_EQ(one.Height, one.LabelHeight + 90);
  EXPECT_EQ(three.Height, three.LabelHeight + 90);
  // The height of an added line is measured from the boxes themselves, so the test holds for any
  // font; a third line must add exactly as much as the second did.
  const int line = two.LabelHeight - one.LabelHeight;
  EXPECT_GE(line, one.LineHeight);
  EXPECT_EQ(three.LabelHeight - one.LabelHeight, 2 * line);
  EXPECT_EQ(three.Buttons[0].top() - one.Buttons[0].top(), three.Height - one.Height);
}

TEST(MessageBoxForm, NoParentLeavesTheBoxToTheApplicationAndAParentMakesItWindowModal) {
  const TShownBox alone = Inspect(Gbk("完成"), 0x40, 0);
  EXPECT_EQ(alone.Parent, nullptr);

  // A second window is shown after the intended parent, so the box must follow the parent it was
  // given and not whichever window came up last.
  QWidget player;
  QWidget main;
  main.resize(400, 300);
  main.show();
  player.show();
  const TShownBox owned = Inspect(Gbk("完成"), 0x40, &main);
  EXPECT_EQ(owned.Parent, &main);
  EXPECT_EQ(owned.Modality, Qt::WindowModal);
}

TEST(MessageBoxForm, WindowHandleParentFindsItsWidget) {
  // The target must be a widget and a message receiver at once, so that the handle made for it can
  // be traced back to the widget.
  struct TFormTarget : QWidget, TMessageTarget {};
  TFormTarget form;
  form.show();
  TFormWindow window(&form, "TTestForm");
  const TShownBox shown = Inspect(Gbk("完成"), 0x40, window.Handle());
  EXPECT_EQ(shown.Parent, &form);
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

TEST(MessageBoxForm, WorkerThreadsBoxIsShownOnTheUiThread) {
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  bool onUiThread = false;
  // The box runs its modal loop inside the UI thread's serving of the call.
  testing_support::WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    onUiThread = box->thread() == QApplication::instance()->thread();
    box->Button2->click();
  });
  std::thread worker([&] {
    result = ShowMessageBoxForWindow(testing_support::Gbk("下载完成"), testing_support::Gbk("系统提示信息"), 0x24, 0);
    done = true;
  });
  // The wait comes before join(): this thread has to serve the worker's call and show the box, and
  // blocking in join() first would leave both threads waiting for each other. The worker stores
  // the result before it sets done, so the result is ready once the wait succeeds.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(onUiThread);
  EXPECT_EQ(result, kMessageBoxNo);
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

// The stores below the UI kit show their notices through the service layer's
// box; once the skinned box is installed they reach the user in it.
TEST(SkinnedMessageBoxService, StoreNoticesShowInTheSkinnedBox) {
  test::TTempFolder folder;
  // Must come before MessageBoxService() is asked for below, so that the store is handed the
  // skinned box.
  InstallSkinnedMessageBoxService();
  TStationInfo station;
  station.Id = "17";
  station.Name = Gbk("晚安电台");
  QString shown;
  WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
    shown = box->MsgLabel->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  EXPECT_EQ(AddStationToFavorites(station, folder.Path().string() + "/", MessageBoxService()), TFavoriteResult::Added);
  EXPECT_EQ(shown, QString::fromUtf8("添加成功！"));
  // The installed service is shared by the whole program, so it is taken out again for the tests
  // that follow.
  SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace yoxa
