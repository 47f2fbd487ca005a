// Publishing programs against the stand-in: what requests 110, 111, 119 and
// 112 carry, when nothing is sent, and what the user is told.
#include "tests/shell/authoring/programedit/ProgramEditTestSupport.h"

namespace yoxa {
namespace {

using test::G;

class ProgramPublishingTest : public test::TProgramEditTest {
 protected:
  // The editor showing program 2001 as stored.
  TEditorContent Program2001() {
    // These values must match what the fixture stores for 2001. A difference here would count as a
    // change and break the tests that alter only one part.
    TEditorContent content;
    content.ProgramId = "2001";
    content.Texts.Name = G("清晨音乐");
    content.Texts.Description = G("一天的开始");
    content.Texts.Keywords = {G("早晨"), G("阳光"), "", "", ""};
    content.SongIds = {"1001", "1002", "1003", "1004", "1005"};
    return content;
  }
  TEditorContent NewProgram(const char* name, int songs) {
    TEditorContent content;
    content.Texts.Name = G(name);
    content.Texts.Description = "d";
    // The spaces around "a" are deliberate: they show that the keywords are cleaned before they
    // are sent.
    content.Texts.Keywords = {" a ", "b", "", "", ""};
    for (int i = 0; i < songs; ++i) content.SongIds.push_back(std::to_string(1001 + i));
    return content;
  }
  // Within these tests this member hides the inherited Host() function, so plain Host means the
  // recording double.
  test::TRecordingPublishHost Host;
};

TEST_F(ProgramPublishingTest, NewProgramOfFiveSongsGoesOutWith110AndTwiceIsRefusedByItsName) {
  TEditorContent content = NewProgram("新节目", 5);
  SendOutProgramInfo(content, Session(), Host);
  const auto sent = Sent(CommPath::CreateProgram);
  ASSERT_EQ(sent.size(), 1u);
  test::ExpectParams(sent[0],
                     {{"na", "新节目"}, {"kw", "a|b|||"}, {"sl", "1001,1002,1003,1004,1005"}, {"t", "0"}, {"ju", ""}});
  EXPECT_EQ(Host.LastMessage(), "您的新节目已经成功发布");
  ASSERT_GE(Host.Calls.size(), 1u);
  EXPECT_EQ(Host.Calls[0], "new 2100 新节目");
  // The content is passed by reference and cleaned in place, so the editor ends up with the same
  // keywords that were sent.
  EXPECT_EQ(JoinKeywords(content.Texts.Keywords), "a|b|||");

  // The editor still shows the new program without its id: the name test refuses it.
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Sent(CommPath::CreateProgram).size(), 1u);
  EXPECT_EQ(Host.LastMessage(), "您已经存在该名称的节目，请重新输入节目名称");
  // The refusal is shown as a question box, so the flags are checked along with the text.
  EXPECT_EQ(Host.Flags.back(), kBoxQuestion);
}

TEST_F(ProgramPublishingTest, ChineseKeywordsOfANewProgramReadTheSameWhenShownAgain) {
  TEditorContent content = NewProgram("新节目", 5);
  content.Texts.Keywords = {G("早晨"), G("阳光"), "", "", ""};
  SendOutProgramInfo(content, Session(), Host);
  ASSERT_EQ(Sent(CommPath::CreateProgram).size(), 1u);
  EXPECT_EQ(Sent(CommPath::CreateProgram)[0].Param("kw"), "早晨|阳光|||");
  {
    auto& files = Files();
    std::lock_guard<std::mutex> lock(files.Mutex);
    EXPECT_EQ(files.Programs.back().Keywords, "早晨|阳光|||");
  }
  ASSERT_NE(OwnProgram("2100"), nullptr);
  EXPECT_EQ(GbkToUtf8(OwnProgram("2100")->GetAttr("Keyword")), "早晨|阳光|||");
}

TEST_F(ProgramPublishingTest, SongCountsOutsideFiveToAHundredAreRefused) {
  for (const auto& [songs, sent] : std::vector<std::pair<int, bool>>{{4, false}, {101, false}, {5, true}}) {
    TEditorContent content = NewProgram(("节目" + std::to_string(songs)).c_str(), songs);
    // Recorded requests add up over the rounds, so each round compares with the count taken before
    // it.
    const size_t before = Sent(CommPath::CreateProgram).size();
    SendOutProgramInfo(content, Session(), Host);
    EXPECT_EQ(Sent(CommPath::CreateProgram).size(), before + (sent ? 1u : 0u)) << songs;
    if (!sent) {
      EXPECT_EQ(Host.LastMessage(), "歌曲列表的歌曲数量在5 - 100之间才能发布") << songs;
    }
  }
}

TEST_F(ProgramPublishingTest, ChangedNameSends111WithoutTheUnchangedList) {
  TEditorContent content = Program2001();
  content.Texts.Name = G("新的名字");
  content.Texts.Keywords = {G("早晨"), G("阳光"), "c", "", ""};
  SendOutProgramInfo(content, Session(), Host);
  const auto sent = Sent(CommPath::UpdateProgram);
  ASSERT_EQ(sent.size(), 1u);
  // An unchanged song list goes out as an empty "sl", and the station and owner ids stay empty
  // with it. "oy" and "ny" carry the removed and added keywords: only "c" is new, so "oy" is
  // empty.
  test::ExpectParams(sent[0], {{"pi", "2001"},
                               {"n", "新的名字"},
                               {"sl", ""},
                               {"si", ""},
                               {"ti", ""},
                               {"kw", "早晨|阳光|c||"},
                               {"oy", ""},
                               {"ny", "c"}});
  // The station id is needed only for a changed list, so it is not asked for here.
  EXPECT_TRUE(Sent(CommPath::GetMyStation).empty());
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"refresh"});
  EXPECT_EQ(Host.LastMessage(), "您的发布已经提交成功！");
  // A published program keeps its name until the service applies the change.
  EXPECT_EQ(OwnProgram("2001")->GetAttr("Flag"), "2");
  EXPECT_EQ(OwnProgram("2001")->GetAttr("NewName"), G("新的名字"));
  // The service keeps the new texts for the next login's list.
  auto& files = Files();
  std::lock_guard<std::mutex> lock(files.Mutex);
  EXPECT_EQ(files.Programs[0].Name, "新的名字");
  EXPECT_EQ(files.Programs[0].Keywords, "早晨|阳光|c||");
  EXPECT_EQ(files.Programs[0].Description, "一天的开始");
}

TEST_F(ProgramPublishingTest, ChangedListAloneSends119WithStationAndOwnerIdsAskedOnce) {
  TEditorContent content = Program2001();
  // The songs are the same and only their order differs, which already counts as a changed list.
  content.SongIds = {"1005", "1004", "1003", "1002", "1001"};
  SendOutProgramInfo(content, Session(), Host);
  const auto sent = Sent(CommPath::UpdateStationProgram);
  ASSERT_EQ(sent.size(), 1u);
  test::ExpectParams(
      sent[0],
      {{"sl", "1005,1004,1003,1002,1001"}, {"si", "3001"}, {"ti", "10001"}, {"pi", "2001"}, {"pn", "清晨音乐"}});
  EXPECT_TRUE(Sent(CommPath::UpdateProgram).empty());
  EXPECT_EQ(Sent(CommPath::GetMyStation).size(), 1u);
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"refresh"});

  content.SongIds = {"1001", "1002", "1003", "1004", "1006"};
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Sent(CommPath::UpdateStationProgram).size(), 2u);
  // The station id from the first send is kept, so the second one sends its list without asking
  // again.
  EXPECT_EQ(Sent(CommPath::GetMyStation).size(), 1u);
}

TEST_F(ProgramPublishingTest, UnchangedProgramSendsNothing) {
  TEditorContent content = Program2001();
  // The spaces are trimmed before the comparison, so this name equals the stored one.
  content.Texts.Name = G("  清晨音乐 ");
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Host.LastMessage(), "数据没有改变，不需要提交更改");
  EXPECT_TRUE(Sent(CommPath::UpdateProgram).empty());
  EXPECT_TRUE(Sent(CommPath::UpdateStationProgram).empty());
  EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(ProgramPublishingTest, ThreeStoredKeywordFieldsNeverCountAsUnchanged) {
  // The stored text has two bars, while the editor's five fields join to a text with four. The
  // texts differ and the request goes out, yet DiffKeywords ignores empty fields and finds nothing
  // removed or added.
  OwnProgram("2001")->SetAttr("Keyword", G("早晨|阳光|x"));
  TEditorContent content = Program2001();
  content.Texts.Keywords = {G("早晨"), G("阳光"), "x", "", ""};
  SendOutProgramInfo(content, Session(), Host);
  const auto sent = Sent(CommPath::UpdateProgram);
  ASSERT_EQ(sent.size(), 1u);
  test::ExpectParams(sent[0], {{"oy", ""}, {"ny", ""}});
}

TEST_F(ProgramPublishingTest, NameOfAnotherProgramOrItsPendingNewNameIsRefused) {
  OwnProgram("2003")->SetAttr("Flag", "2");
  OwnProgram("2003")->SetAttr("NewName", G("待审名字"));
  // The first name is the one waiting in NewName, the second is another program's current name.
  // Both block the change.
  for (const char* name : {"待审名字", "混合节目"}) {
    TEditorContent content = Program2001();
    content.Texts.Name = G(name);
    SendOutProgramInfo(content, Session(), Host);
    EXPECT_EQ(Host.LastMessage(), "您已经存在该名称的节目，请重新输入节目名称") << name;
  }
  EXPECT_TRUE(Sent(CommPath::UpdateProgram).empty());
}

TEST_F(ProgramPublishingTest, FailedRequestIsToldAndRefreshesNothing) {
  Script(CommPath::UpdateProgram, {}, "001");
  TEditorContent content = Program2001();
  // A new description alone is enough to send the update request.
  content.Texts.Description = G("新的介绍");
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Host.LastMessage(), "因为网络传输出现问题，您的修改请求没有提交成功");
  // The refresh follows only a successful request. After a failure the list on screen stays as it
  // was.
  EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(ProgramPublishingTest, KeywordRefusalsComeBeforeAnyRequest) {
  TEditorContent content = Program2001();
  content.Texts.Keywords = {"a b", "", "", "", ""};
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Host.LastMessage(), "节目关键字之间不能有 空格 字符，请检查数据");
  // The keyword check stops the call before the program's song list is even fetched.
  EXPECT_TRUE(Sent(CommPath::GetProgramSongList).empty());
}

TEST_F(ProgramPublishingTest, FullQuotaRefusesOrOffersThePayment) {
  // The fixture grants five programs. The entry is replaced by one that grants two, which the
  // user's existing programs already use up.
  User().Services.clear();
  User().Services.Add(TService{1, G("节目"), 2, 1});
  TEditorContent content = NewProgram("第三个", 5);
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Host.LastMessage(), "您不能再建更多的节目了！");

  Host.Partner = true;
  // In the partner edition the same full quota leads to a question instead of a plain refusal, and
  // the answer 6 starts the payment.
  Host.Answer = 6;
  SendOutProgramInfo(content, Session(), Host);
  EXPECT_EQ(Host.LastMessage(), "您需要交费才能建更多的节目，\n\r现在就交费吗？");
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"payment"});
  // Starting the payment does not publish the program: neither call sends the create request.
  EXPECT_TRUE(Sent(CommPath::CreateProgram).empty());
}

}  // namespace
}  // namespace yoxa
