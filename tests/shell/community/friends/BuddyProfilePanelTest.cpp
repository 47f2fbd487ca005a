// The profile panel made alone, as the page hands it its collaborators: a
// buddy's stored profile shown in its labels and grids, and where the
// grids' links go.
#include "shell/community/friends/BuddyProfilePanel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "platform/TextCodec.h"
#include "shell/controls/VirtualTree.h"
#include "tests/shell/community/friends/FriendsTestSupport.h"

namespace yoxa {
namespace {

using test::G;

class BuddyProfilePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Services.Session.ProfileWebHost = &ProfileHost;
    Services.Session.User = &Own;
    Services.ShowMiniWeb = [this](const std::string& url, const std::string& caption, int32_t, int32_t) {
      Opened.push_back("mini " + url + " " + GbkToUtf8(caption));
      return 0;
    };
    Own.Id = "10001";
    Own.LoginName = "tester";
    Own.NickName = G("测试用户");
    TBuddyProfileLinks links;
    links.OpenUrl = [this](const std::string& address) { Opened.push_back("open " + address); };
    links.CommentHostUrl = "http://update.test";
    Panel = std::make_unique<TBuddyProfilePanel>(Services, std::move(links));
    Panel->resize(688, 485);
  }

  // Xiaohong's profile as request 513 brought it: two programs, one comment.
  void StoreXiaohong() {
    TUserInfo user;
    user.LoginName = "xiaohong";
    user.NickName = G("小红");
    user.State = G("上海");
    user.EMail = "xiaohong@example.invalid";
    TProgramInfoList programs;
    for (const char* id : {"2001", "2002"}) {
      auto& program = programs.Add();
      program.Id = id;
      program.Name = G("午后的歌");
      program.ListenCount = "12";
    }
    user.BloodType = "A";
    user.Description = G("爱听歌");
    TProgramCommentList comments;
    comments.Add() = {"2001", G("好听"), "2026-01-02", G("小明"), "http://comments.test/2001"};
    StoreBuddyProfile(Buddies.Stores(), "10003", user, programs, comments);
  }

  TCommonNodeData Xiaohong() const {
    TCommonNodeData node;
    node.Id = "10003";
    node.Kind = kBuddyNode;
    node.Name = G("小红");
    return node;
  }

  std::string Text(QLabel* label) const { return label->text().toStdString(); }

  std::string ProfileHost = "profiles.test/";
  TUserInfo Own;
  TPageServices Services;
  test::TTestBuddyStores Buddies;
  std::vector<std::string> Opened;
  std::unique_ptr<TBuddyProfilePanel> Panel;
};

TEST_F(BuddyProfilePanelTest, ABuddysStoredProfileFillsTheLabelsAndBothGrids) {
  StoreXiaohong();
  Panel->show();
  Panel->ShowBuddy(Xiaohong(), Buddies.Stores(), Own);
  EXPECT_EQ(Text(Panel->IDLabel), "xiaohong");
  EXPECT_EQ(Text(Panel->NickNameLabel), "小红");
  EXPECT_EQ(Text(Panel->CityLabel), "上海");
  // An address too long for its label is cut, and whole in its hint.
  EXPECT_EQ(Text(Panel->EMailLabel), "xiaohong@example.inval...");
  EXPECT_EQ(Panel->EMailLabel->toolTip().toStdString(), "xiaohong@example.invalid");
  EXPECT_EQ(Text(Panel->BloodTypeLabel), "A");
  EXPECT_EQ(Text(Panel->IntroLabel), "爱听歌");
  EXPECT_FALSE(Panel->UpdateHintLabel->isVisible());
  // Two programs and two filler rows; the comment first, fillers to the
  // grid's height after it.
  EXPECT_EQ(Panel->BuddyProgramVDT->TotalCount(), kProgramGridRows);
  EXPECT_GE(Panel->ProgramCommentVDT->TotalCount(), 1);
  const TProgramComment* first = GetNodeData<TProgramComment>(Panel->ProgramCommentVDT->GetFirst());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GbkToUtf8(first->Title), "好听");

  // Cleared, the panel shows nothing of her.
  Panel->Clear();
  EXPECT_TRUE(Panel->IDLabel->text().isEmpty());
  EXPECT_TRUE(Panel->NickNameLabel->text().isEmpty());
  EXPECT_EQ(Panel->BuddyProgramVDT->TotalCount(), kProgramGridRows);
}

TEST_F(BuddyProfilePanelTest, TheGridsLinksOpenTheProgramsAndTheCommentsPages) {
  StoreXiaohong();
  Panel->ShowBuddy(Xiaohong(), Buddies.Stores(), Own);
  Panel->ProgramCellClicked(1, 8);
  Panel->ProgramCellClicked(0, 6);
  Panel->CommentCellClicked(0, 4);
  // Filler rows and cells without a link open nothing.
  Panel->ProgramCellClicked(3, 8);
  Panel->CommentCellClicked(0, 1);
  const std::vector<std::string> expected = {
      "mini http://profiles.test/program_detail.php?ProgramId=2002 节目详细信息",
      "open http://profiles.test/webplay/play.php?type=1&id=2001",
      "open http://comments.test/2001",
  };
  EXPECT_EQ(Opened, expected);
}

TEST_F(BuddyProfilePanelTest, TheOwnProfileEntryShowsTheUsersOwnNameBeforeAnyFetch) {
  TCommonNodeData own;
  own.Id = "10001";
  own.Kind = kOwnProfileEntryNode;
  Panel->ShowBuddy(own, Buddies.Stores(), Own);
  EXPECT_EQ(Text(Panel->IDLabel), "tester");
  EXPECT_EQ(Text(Panel->NickNameLabel), "测试用户");
  Panel->ShowUpdating(true);
  EXPECT_TRUE(Panel->UpdateHintLabel->isVisibleTo(Panel.get()));
}

}  // namespace
}  // namespace yoxa
