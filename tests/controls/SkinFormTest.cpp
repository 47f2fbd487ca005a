/*
 * Checks how skinned forms minimise, survive the loss of their skin component and receive
 * broadcast messages. A secondary form rolls up to its caption with one component and is minimised
 * by the window system with the other; the main form goes through the window system. Messages
 * reach the forms that have a living TFormWindow.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>

#include "service/PublicUnit.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::WaitUntil;

// The form shown with a skin of that component, its minimise button clicked.
template <class TSkin>
TSkin* ShownAndMinimised(QDialog& form) {
  auto* skin = new TSkin(&form);
  skin->SetBorderIcons(biSystemMenu | biMinimize);
  skin->SetClientSize(200, 100);
  form.show();
  skin->CaptionButton(biMinimize)->click();
  return skin;
}

// Rolling up only shrinks the form to its frame height, so the window state must stay free of the
// minimised flag. A second click on the same button brings back the client height of 100.
TEST(SkinnedForm, SecondaryFormRollsUpToItsCaptionWithThePlainComponent) {
  QDialog form;
  auto* skin = ShownAndMinimised<TspDynamicSkinForm>(form);
  EXPECT_TRUE(skin->RolledUp());
  EXPECT_EQ(form.height(), TspDynamicSkinForm::FrameHeight());
  EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
  skin->CaptionButton(biMinimize)->click();
  EXPECT_FALSE(skin->RolledUp());
  EXPECT_EQ(skin->ClientHeight(), 100);
}

TEST(SkinnedForm, MinimisingComponentHandsSecondaryFormsToTheWindowSystem) {
  QDialog form;
  auto* skin = ShownAndMinimised<TzspDynamicSkinForm>(form);
  // The window system may report the new state later, so it is waited for and not read at once.
  EXPECT_TRUE(WaitUntil([&] { return (form.windowState() & Qt::WindowMinimized) != 0; }));
  EXPECT_FALSE(skin->RolledUp());
  EXPECT_EQ(skin->ClientHeight(), 100);
}

TEST(SkinnedForm, OnTheMainFormBothComponentsMinimiseThroughTheWindowSystem) {
  struct TMainForm : QWidget, TMessageTarget {};
  TMainForm form;
  TFormWindow window(&form, "TMainForm");
  // MainWindowHandle marks which form is the main one, and it is set before the component is
  // created. It is shared by the whole program.
  MainWindowHandle = window.Handle();
  auto* skin = new TzspDynamicSkinForm(&form);
  form.show();
  EXPECT_TRUE(skin->IsMainForm());
  skin->ChangeWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(WaitUntil([&] { return (form.windowState() & Qt::WindowMinimized) != 0; }));
  EXPECT_FALSE(skin->RolledUp());
  // Reset so that later tests do not find the handle of a form that no longer exists.
  MainWindowHandle = 0;
}

// The client area must outlive the component, because the form's own controls are its children.
// Only the caption bar goes away, and resizing and drawing must work with nothing left to lay out
// the frame.
TEST(SkinnedForm, DestroyingTheComponentFirstLeavesTheFormWorking) {
  QDialog form;
  auto* skin = new TzspDynamicSkinForm(&form);
  QWidget* client = skin->ClientArea();
  auto* child = new QWidget(client);
  form.show();
  delete skin;
  form.resize(300, 200);  // no component left to lay the frame out
  QApplication::processEvents();
  EXPECT_EQ(child->parentWidget(), client);
  EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("SkinCaptionBar")), nullptr);
  EXPECT_FALSE(form.grab().isNull());
}

// The first broadcast reaches both forms in the order their windows were created, giving 1, 2. The
// inner scope then destroys the second window, which takes it off the list, so the next broadcast
// adds only another 1.
TEST(SkinnedForm, BroadcastReachesEveryOpenFormInOrder) {
  struct TRecorder : TMessageTarget {
    std::vector<int>* Log;
    int Id;
    TRecorder(std::vector<int>* log, int id) : Log(log), Id(id) {}
    std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) override {
      if (msg == UM_ENABLEFORM) Log->push_back(Id);
      return 0;
    }
  };
  std::vector<int> log;
  TRecorder a(&log, 1), b(&log, 2);
  TFormWindow first(&a, "A");
  {
    TFormWindow second(&b, "B");
    BroadcastToForms(UM_ENABLEFORM, 0, 0);
  }
  BroadcastToForms(UM_ENABLEFORM, 0, 0);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
}

}  // namespace
}  // namespace yoxa
