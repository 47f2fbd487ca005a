// The find-users dialog as it stands on a desktop: its own skinned frame and
// caption, which minimise it as the window of its own it is, from where a
// second opening brings it back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include "platform/Messages.h"
#include "shell/community/friends/SearchUsersUnit.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::WaitUntil;

TEST(SearchUsersFrame, TheDialogDrawsTheSkinsFrameAndCaptionAndMinimisesAsAWindowOfItsOwn) {
  TSearchUserForm form(TSearchUsersSettings{});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // No frame of the window system: the skin's, with the caption in its bar.
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  ASSERT_NE(form.spDynamicSkinForm1, nullptr);
  const TzspDynamicSkinForm& frame = *form.spDynamicSkinForm1;
  EXPECT_TRUE(frame.CaptionBar()->isVisible());
  EXPECT_EQ(frame.CaptionBar()->window(), &form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("查找用户"));
  EXPECT_EQ(QSize(frame.ClientWidth(), frame.ClientHeight()), QSize(460, 360));
  // The dialog's controls stand inside the frame, below the caption.
  for (QWidget* control : {static_cast<QWidget*>(form.SearchTypePanel), static_cast<QWidget*>(form.CloseButton)}) {
    EXPECT_TRUE(frame.ClientArea()->isAncestorOf(control));
    EXPECT_GE(control->mapTo(&form, QPoint(0, 0)).y(), frame.CaptionBar()->geometry().bottom());
  }
  // Its caption closes and minimises it.
  ASSERT_NE(frame.CaptionButton(biSystemMenu), nullptr);
  QAbstractButton* minimise = frame.CaptionButton(biMinimize);
  ASSERT_NE(minimise, nullptr);
  QTest::mouseClick(minimise, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return form.isMinimized(); }));
  EXPECT_FALSE(frame.RolledUp());
  // A second opening finds it by its class and restores it whole.
  const HWND open = FindLocalWindow(kSearchUsersWindowClass);
  ASSERT_NE(open, 0);
  SendMessage(open, UM_ACTIVATE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !form.isMinimized(); }));
  EXPECT_EQ(QSize(frame.ClientWidth(), frame.ClientHeight()), QSize(460, 360));
  EXPECT_TRUE(form.SearchButton->isVisible());
}

}  // namespace
}  // namespace yoxa
