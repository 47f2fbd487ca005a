// "同步听歌" of the chat window: the invitation to listen along to what the
// player window plays now, the current song or the current program, as the
// partner receives it and the log tells it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "platform/QtText.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatText.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "tests/shell/community/chat/ChatTestSupport.h"
#include "tests/shell/player/PlayerOfTest.h"

namespace yoxa {
namespace {

using chattest::G;

// The listen-along dialog as the user sees it: its two options, the line
// naming what he listens to, and its buttons by name.
struct TListenAlongDialog {
  QDialog* Dialog = nullptr;
  QRadioButton* Program = nullptr;
  QRadioButton* Song = nullptr;
  QLabel* Name = nullptr;
  void Press(const char* button) const { Dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click(); }
};

class ListenAlongTest : public chattest::TChatStandinTest {
 protected:
  void SetUp() override {
    TChatStandinTest::SetUp();
    Partner.Id = "10002";
    Partner.NickName = G("第二位");
    Partner.OnlineStatus = "1";
    // The chat window and its picker reach the player through the engine's services.
    TPageServices services;
    services.Player = Playing.Window.get();
    Engine->SetPageServices(services);
    Form = new TChatForm(*Engine, Partner);
    Engine->AddChatForm(*Form);
    Form->show();
  }
  void TearDown() override {
    delete Form;
    TChatStandinTest::TearDown();
  }
  // Presses "同步听歌" and, once the dialog shows, lets use act on it; false
  // when no dialog showed.
  bool ListenAlong(const std::function<void(TListenAlongDialog&)>& use) {
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll.stop();
      shown = true;
      TListenAlongDialog seen;
      seen.Dialog = dialog;
      for (QRadioButton* option : dialog->findChildren<QRadioButton*>()) {
        if (option->text() == QStringLiteral("邀请好友和我收听同一节目")) seen.Program = option;
        if (option->text() == QStringLiteral("邀请好友和我收听同一歌曲")) seen.Song = option;
      }
      seen.Name = dialog->findChild<QLabel*>(QStringLiteral("NameLabel"));
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("同步听歌"));
      const bool whole = seen.Program != nullptr && seen.Song != nullptr && seen.Name != nullptr &&
                         dialog->findChild<QPushButton*>(QStringLiteral("OKButton")) != nullptr &&
                         dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")) != nullptr;
      if (!whole) {
        ADD_FAILURE() << "the dialog lacks a control";
        dialog->reject();
        return;
      }
      use(seen);
      // A test that left it open closes it.
      if (dialog->isVisible()) dialog->reject();
    });
    poll.start(10);
    Form->SynchroButton->click();
    return shown;
  }
  std::vector<std::string> QueuedTexts() {
    std::vector<std::string> texts;
    for (const auto& record : Engine->QueuedMessages()) texts.push_back(record->Text);
    return texts;
  }

  chattest::TRecordedEngine Engine{Session()};
  test::TPlayerOfTest Playing{Session().Agent, Session().User};
  TUserInfo Partner;
  TChatForm* Form = nullptr;
};

TEST_F(ListenAlongTest, WhileASongPlaysItsInvitationIsReadyAndOKSendsIt) {
  ASSERT_TRUE(Playing.PlaySongs({{"1003", G("夜航")}, {"1005", G("海风")}}, kPlayReplace));
  ASSERT_TRUE(Playing.WaitUntilPlaying("1003"));
  // Cancelled, nothing goes.
  ASSERT_TRUE(ListenAlong([](TListenAlongDialog& seen) { seen.Press("CancelButton"); }));
  EXPECT_TRUE(QueuedTexts().empty());
  ASSERT_TRUE(ListenAlong([](TListenAlongDialog& seen) {
    // No program plays: only the song can be offered, and it is at once.
    EXPECT_FALSE(seen.Program->isEnabled());
    EXPECT_TRUE(seen.Song->isChecked());
    EXPECT_EQ(seen.Name->text(), QStringLiteral("我正在收听的歌曲是：夜航"));
    seen.Press("OKButton");
  }));
  ASSERT_EQ(QueuedTexts(), std::vector<std::string>{ComposeChatText(
                               0, G("我向你推荐我正在收听的歌曲：夜航，请点击链接收听！<song>yoxa:2|1003</song>"))});
  EXPECT_EQ(Engine->QueuedMessages()[0]->ToId, "10002");
  EXPECT_TRUE(Form->ListMsgMemo->toPlainText().contains(QStringLiteral("你给第二位推荐你正在收听的歌曲：夜航")));
  EXPECT_TRUE(Harness.Boxes.empty());
}

TEST_F(ListenAlongTest, ASongThatStopsWhileTheDialogIsOpenLeavesTheEarlierInvitationInPlace) {
  ASSERT_TRUE(Playing.PlaySongs({{"1003", G("夜航")}}, kPlayReplace));
  ASSERT_TRUE(Playing.WaitUntilPlaying("1003"));
  ASSERT_TRUE(ListenAlong([&](TListenAlongDialog& seen) {
    Playing.ShowState(2);
    seen.Song->click();
    EXPECT_EQ(Harness.LastBoxText(), "当前没有播放歌曲！");
    EXPECT_EQ(Harness.Boxes.back().Caption, "系统提示信息");
    EXPECT_EQ(seen.Name->text(), QStringLiteral("我正在收听的歌曲是：夜航"));
    seen.Press("OKButton");
  }));
  EXPECT_EQ(QueuedTexts(), std::vector<std::string>{ComposeChatText(
                               0, G("我向你推荐我正在收听的歌曲：夜航，请点击链接收听！<song>yoxa:2|1003</song>"))});
}

TEST_F(ListenAlongTest, WhileOnlyAProgramPlaysNothingIsReadyUntilTheProgramIsChosen) {
  TProgramInfoList programs;
  TProgramInfo& morning = programs.Add();
  morning.Id = "2001";
  morning.StationId = "3001";
  morning.Name = G("清晨音乐");
  TPlayContent request;
  request.Kind = kPlayProgramRecords;
  request.Mode = kPlayAddAndPlay;
  request.List.Programs = &programs;
  Playing.Window->PlayContent(request);
  ASSERT_EQ(Playing.Window->CurrentProgram().Id, "2001");
  // The program's first song, as the service lists it, came and stopped.
  ASSERT_TRUE(Playing.WaitUntilPlaying());
  Playing.ShowState(2);
  ASSERT_TRUE(ListenAlong([&](TListenAlongDialog& seen) {
    EXPECT_TRUE(seen.Program->isEnabled());
    EXPECT_TRUE(seen.Song->isChecked());
    EXPECT_EQ(Harness.LastBoxText(), "当前没有播放歌曲！");
    EXPECT_EQ(seen.Name->text(), QString());
    seen.Press("OKButton");
    EXPECT_EQ(Harness.LastBoxText(), "没有选择！");
    EXPECT_TRUE(seen.Dialog->isVisible());
    seen.Program->click();
    EXPECT_EQ(seen.Name->text(), QStringLiteral("我正在收听的节目是：清晨音乐"));
    seen.Press("OKButton");
  }));
  EXPECT_EQ(QueuedTexts(),
            std::vector<std::string>{ComposeChatText(
                0, G("我向你推荐我正在收听的节目：清晨音乐，请点击链接收听！<song>yoxa:1|2001</song>"))});
  EXPECT_TRUE(Form->ListMsgMemo->toPlainText().contains(QStringLiteral("你给第二位推荐你正在收听的节目：清晨音乐")));
}

TEST_F(ListenAlongTest, WithNothingPlayingTheChatWindowRefusesBeforeAnyDialog) {
  EXPECT_FALSE(ListenAlong([](TListenAlongDialog&) {}));
  EXPECT_EQ(Harness.LastBoxText(), "没有播放节目或歌曲！");
  EXPECT_TRUE(QueuedTexts().empty());
}

}  // namespace
}  // namespace yoxa
