// The song blacklist dialog: its rows from "DSL.dat", and songs released on
// the service before they leave the file.
#include <QPushButton>

#include "shell/collection/mymusic/DeledSongListUnit.h"
#include "tests/shell/collection/mymusic/MyMusicTestSupport.h"

namespace yoxa::mymusictest {
namespace {

class BlacklistTest : public TMyMusicTest {
 protected:
  void SetUp() override {
    TMyMusicTest::SetUp();
    // The records differ in what they lack: 1001 has no description, 1002 no singer, and 1003
    // nothing but a name. The dialog has to list them all the same.
    WriteStore(File("DSL.dat"), {{"0", "1001", {{"SongName", G("晨光")}, {"Singer", "s"}, {"Special", "a"}}},
                                 {"0", "1002", {{"SongName", "Blue"}, {"Description", G("太吵")}}},
                                 {"0", "1003", {{"SongName", "Third"}}}});
  }
  std::vector<std::string> Released() {
    std::vector<std::string> ids;
    for (const auto& request : Host().RequestsFor(CommPath::SetSongBlacklisted)) {
      EXPECT_EQ(request.Param("f"), "4");
      ids.push_back(request.Param("soi"));
    }
    return ids;
  }
};

TEST_F(BlacklistTest, TheDialogListsTheBlacklistWithItsColumns) {
  TDeledSongListForm form(Session(), nullptr);
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("歌曲黑名单列表"));
  ASSERT_EQ(form.VST->TotalCount(), 3);
  TVirtualNode* second = form.VST->NodeAtRow(1);
  EXPECT_EQ(form.VST->OnGetText(second, 0), "Blue");
  EXPECT_EQ(form.VST->OnGetText(second, 3), QString::fromUtf8("太吵"));
  EXPECT_TRUE(form.VST->OnGetText(form.VST->NodeAtRow(0), 3).isEmpty()) << "no description: an empty one";
  EXPECT_EQ(form.VST->columnWidth(3), 250);
}

TEST_F(BlacklistTest, TwoReleasedSongsTakeTwoRequestsAndOneSave) {
  TDeledSongListForm form(Session(), nullptr);
  // Row 1 stays unselected between the two chosen rows, so the removal has to skip a song and
  // still find the one behind it.
  form.VST->SetSelected(form.VST->NodeAtRow(0), true);
  form.VST->SetSelected(form.VST->NodeAtRow(2), true);
  form.OkButtonClick();
  // The single box is the question; the harness's preset answer lets the release go ahead.
  ASSERT_EQ(Harness.Boxes.size(), 1u);
  EXPECT_EQ(Harness.Boxes[0].Text, "确认要把选择的歌曲从黑名单中删除吗？");
  EXPECT_EQ(Released(), (std::vector<std::string>{"1001", "1003"}));
  EXPECT_EQ(RecordIds(File("DSL.dat")), (std::vector<std::string>{"1002"}));
  EXPECT_EQ(form.VST->TotalCount(), 1);
}

TEST_F(BlacklistTest, AFailedReleaseKeepsThatSongAndTheOthersAndShowsTheStatus) {
  standin::TAnswer ok;
  standin::TAnswer refused;
  refused.Status = "003";
  // Scripted answers are used up in order: 1001 is accepted, 1002 gets status 003, and 1003 is
  // never asked about.
  Host().Script(CommPath::SetSongBlacklisted, ok);
  Host().Script(CommPath::SetSongBlacklisted, refused);
  TDeledSongListForm form(Session(), nullptr);
  for (int row = 0; row < 3; ++row) form.VST->SetSelected(form.VST->NodeAtRow(row), true);
  form.OkButtonClick();
  EXPECT_EQ(Released(), (std::vector<std::string>{"1001", "1002"})) << "the walk stops at the refusal";
  EXPECT_EQ(RecordIds(File("DSL.dat")), (std::vector<std::string>{"1002", "1003"}))
      << "only the song the service let go of leaves the file";
  EXPECT_EQ(form.VST->TotalCount(), 2);
  // The first box is the question, the second reports the refusal.
  ASSERT_EQ(Harness.Boxes.size(), 2u);
  EXPECT_NE(Harness.Boxes[1].Text.find("003"), std::string::npos) << Harness.Boxes[1].Text;
}

TEST_F(BlacklistTest, NothingSelectedOrNoAnswerChangesNothing) {
  TDeledSongListForm form(Session(), nullptr);
  form.OkButtonClick();
  ASSERT_EQ(Harness.Boxes.size(), 1u);
  EXPECT_EQ(Harness.Boxes[0].Text, "还没有选择！");
  // With this answer the question comes back declined, so the selected song must cause no request
  // and stay in the file.
  Harness.BoxAnswer = 7;
  form.VST->SetSelected(form.VST->NodeAtRow(0), true);
  form.OkButtonClick();
  form.spSkinSpeedButton1->click();
  EXPECT_TRUE(Released().empty());
  EXPECT_EQ(RecordIds(File("DSL.dat")).size(), 3u);
}

TEST_F(BlacklistTest, TheDialogIsWindowModalOnItsParent) {
  // The parent is declared before the form and so destroyed after it. In the other order the
  // parent would delete its child, a form that lives on the stack.
  QWidget main;
  main.show();
  TDeledSongListForm form(Session(), &main);
  EXPECT_EQ(form.windowModality(), Qt::WindowModal);
  EXPECT_EQ(form.parentWidget(), &main);
}

}  // namespace
}  // namespace yoxa::mymusictest
