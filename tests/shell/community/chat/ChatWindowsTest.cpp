// The chat window, the system-message window, the pickers' texts and the
// recommendation dialogs, offscreen, with the engine's queue and the
// stand-in's hub and mail form.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <fstream>
#include <tuple>
#include <utility>

#include "platform/QtText.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "shell/community/chat/ChatFrm.h"
#include "shell/community/chat/ChatLog.h"
#include "shell/community/chat/ChatText.h"
#include "shell/community/chat/LinkPickers.h"
#include "shell/community/chat/MainRecommendFrm.h"
#include "shell/community/chat/RecommendFrm.h"
#include "shell/community/chat/RecommendUnit.h"
#include "shell/community/chat/SysMsgUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/zspSkinRichEdit.h"
#include "shell/pages/LinkCommands.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/OpenUrlInDefaultBrowser.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/shell/community/chat/ChatTestSupport.h"
#include "tools/standin/Login.h"

namespace yoxa {
namespace {

using chattest::G;
// A std::string, so a case can join it with literals by +, as in "255" + kSep + "one": the colour
// number, the separator, then the body.
const std::string kSep(kChatSeparator);

// The log as runs of (text, colour, is link), one run per differently formatted stretch.
struct TRun {
  std::string Text;
  // The colour packed with red in the low byte, so 255 is pure red and 16711680 pure blue. Two
  // values outside that range mark special runs: -1 is an empty line and -2 a link, whose real
  // colour is left out of the comparison.
  int32_t Colour;
  bool Link;
  bool operator==(const TRun&) const = default;
};
// Walks the log's blocks (its lines) and in each the fragments, which Qt keeps as stretches of one
// character format. An empty block has no fragments, so it gets a run of its own; without it a
// blank line would not show in the expected lists. Texts come back in GBK to compare with G().
std::vector<TRun> Runs(const TzspSkinRichEdit& log) {
  std::vector<TRun> runs;
  for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next()) {
    if (block.text().isEmpty()) runs.push_back({"", -1, false});
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QColor colour = fragment.charFormat().foreground().color();
      const bool link = fragment.charFormat().isAnchor();
      // The shifts bind tighter than | and the conditional loosest, so the whole packed colour is
      // the branch for text that is no link. Red 0, green 0, blue 255 gives 255 << 16 = 16711680.
      runs.push_back(
          {QStringToGbk(fragment.text()), link ? -2 : colour.red() | colour.green() << 8 | colour.blue() << 16, link});
    }
  }
  return runs;
}

class ChatWindowTest : public chattest::TChatHarnessTest {
 protected:
  void SetUp() override {
    Partner.Id = "10002";
    Partner.NickName = G("第二位");
    Partner.OnlineStatus = "1";
    // Partner is filled before this line because the window is built from it. The window is then
    // added to the engine by hand, since the test and not the engine's factory made it; the link
    // and logout tests count on the engine knowing it.
    Form = new TChatForm(*Engine, Partner);
    Engine->AddChatForm(*Form);
  }
  // Runs before the fixture's members are destroyed, so the engine still exists while the window
  // goes. A test in which the window deletes itself must set Form to null first; deleting null
  // does nothing.
  void TearDown() override { delete Form; }
  // The texts still waiting in the engine's queue, oldest first, in their stored form: colour,
  // separator and body together, so "0" + kSep + "x" for a black x.
  std::vector<std::string> QueuedTexts() {
    std::vector<std::string> texts;
    for (const auto& record : Engine->QueuedMessages()) texts.push_back(record->Text);
    return texts;
  }
  // Built from the base class's harness, which is complete by then, and destroyed after TearDown
  // has removed the window.
  chattest::TRecordedEngine Engine{Session()};
  TUserInfo Partner;
  TChatForm* Form = nullptr;
};

TEST_F(ChatWindowTest, AnIncomingMessageShowsItsColourItsLinkAndTheHeaderInBlue) {
  TReceiveChatInfo record;
  record.FromNick = Partner.NickName;
  record.Time = "2026-01-01 12:00:00";
  record.Text = "255" + kSep + "one" + ChatLinkText(1, "2001") + "two";
  Form->AddIncoming(record);
  // Traced: the text splits at the separator into colour "255" and the body; the body splits at
  // the song tags into "one", the bare link and "two". The tags themselves are not shown. The
  // message with a chat link ends in an empty line, hence the last run; the plain messages further
  // down have none.
  const std::vector<TRun> expected = {{G("第二位说：(2026-01-01 12:00:00)"), kIncomingHeaderColour, false},
                                      {"one", 255, false},
                                      {"yoxa:1|2001", -2, true},
                                      {"two", 255, false},
                                      {"", -1, false}};
  EXPECT_EQ(Runs(*Form->ListMsgMemo), expected);
  // Without a separator the body is black; an empty text shows nothing.
  Form->spSkinButton2Click();
  // The log was emptied by the button just before, so the count below starts from nothing. This
  // record adds a header and one body run; the record with the cleared text must add neither, not
  // even its header, or the count would pass 2.
  record.Text = G("黑色");
  Form->AddIncoming(record);
  record.Text.clear();
  Form->AddIncoming(record);
  ASSERT_EQ(Runs(*Form->ListMsgMemo).size(), 2u);
  EXPECT_EQ(Runs(*Form->ListMsgMemo)[1], (TRun{G("黑色"), 0, false}));
  // Not in the foreground: it flashes.
  EXPECT_TRUE(Form->IsFlashing());
}

TEST_F(ChatWindowTest, TypedTextIsQueuedInItsColourLoggedLiterallyAndBlankTextIsNot) {
  // Red, which has to turn up in two places below: as the colour of the logged runs and as the
  // "255" in front of the queued text.
  Form->SetInputColour(255);
  Form->SendMsgMemo->setPlainText(QStringLiteral("   "));
  Form->ButtonSendMsgClick();
  // The button leaves blank input in the box, while Enter, tried next, clears it. Both must leave
  // the log and the queue untouched.
  EXPECT_EQ(Form->SendMsgMemo->toPlainText(), QStringLiteral("   "));
  EXPECT_TRUE(Form->ListMsgMemo->toPlainText().isEmpty());
  EXPECT_TRUE(QueuedTexts().empty());
  // Enter empties the box even then, and sends nothing.
  EXPECT_TRUE(Form->SendMsgMemoKey(Qt::Key_Return, Qt::NoModifier));
  EXPECT_TRUE(Form->SendMsgMemo->toPlainText().isEmpty());
  // The key press also reaches the engine: its interval has changed to the one used while the user
  // types, although nothing was sent.
  EXPECT_EQ(Engine->GetInterval(), kChatTypingInterval);
  // Shift+Enter and Ctrl+Enter start a new line.
  EXPECT_FALSE(Form->SendMsgMemoKey(Qt::Key_Return, Qt::ShiftModifier));
  // False tells the caller that the key was not used up, so the edit handles it as ordinary input.
  // Only the plain Enter returns true here.
  EXPECT_FALSE(Form->SendMsgMemoKey(Qt::Key_Enter, Qt::ControlModifier));

  // Braces and the backslash are control characters in RTF, so they show whether the log takes
  // typed text as text. The line break checks a second conversion: the box gives "\n", the queue
  // must hold "\r\n".
  Form->SendMsgMemo->setPlainText(QStringLiteral("a{b}\\c\nline two"));
  EXPECT_TRUE(Form->SendMsgMemoKey(Qt::Key_Return, Qt::NoModifier));
  const auto runs = Runs(*Form->ListMsgMemo);
  // One header and one run for each typed line: the log makes a separate block of the second line,
  // where the queued record keeps both lines in one text.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].Colour, kOwnHeaderColour);
  EXPECT_EQ(runs[1], (TRun{"a{b}\\c", 255, false}));
  EXPECT_EQ(runs[2], (TRun{"line two", 255, false}));
  EXPECT_EQ(QueuedTexts(), std::vector<std::string>{"255" + kSep + "a{b}\\c\r\nline two"});
  // Built directly from user, partner, colour and text, this record must carry the same text as
  // the one the window queued. LeaveWord follows the partner's OnlineStatus: 0 while it is "1",
  // and 1 once it is "0" below.
  const TChatInfo expected = TypedMessage(User(), Partner, 255, "a{b}\\c\r\nline two");
  EXPECT_EQ(expected.Text, "255" + kSep + "a{b}\\c\r\nline two");
  EXPECT_EQ(expected.LeaveWord, 0);
  EXPECT_EQ(expected.FromId, "10001");
  EXPECT_EQ(expected.FromNick, G("测试用户"));
  Partner.OnlineStatus = "0";
  EXPECT_EQ(TypedMessage(User(), Partner, 0, "x").LeaveWord, 1);
  // The window's label and title are read after this call, which hands it the partner's changed
  // status; the label then offers to leave a message instead of chatting.
  Form->SetPartner(Partner);
  EXPECT_EQ(QStringToGbk(Form->ChatLabel->text()), G("第二位不在线，你可以给他留言"));
  EXPECT_EQ(QStringToGbk(Form->windowTitle()), G("和第二位聊天"));
}

// The engine is given the click directly, with the log as its sender. The link is handed on with
// its case unchanged, yet the answer is still found for "YOXA:2", the song form. The answer is
// queued in black for the partner and not written to the own log, which is why the HTML is
// compared before and after.
TEST_F(ChatWindowTest, AClickedSongLinkIsAnsweredAndTheLogStaysAsItWas) {
  TReceiveChatInfo record;
  record.FromNick = Partner.NickName;
  record.Text = "0" + kSep + ChatLinkText(2, "1003");
  Form->AddIncoming(record);
  const QString before = Form->ListMsgMemo->toHtml();
  Engine->OnMessageLink(Form->ListMsgMemo, "YOXA:2|1003", 0);
  EXPECT_EQ(Engine.LinkCommands, std::vector<std::string>{"YOXA:2|1003"});
  EXPECT_EQ(Form->ListMsgMemo->toHtml(), before);
  EXPECT_EQ(QueuedTexts(), std::vector<std::string>{"0" + kSep + G("开始收听你推荐的歌曲！")});
}

TEST(ChatLogTest, OnlyTheHttpAndHttpsAddressesOfAMessageBecomeLinks) {
  struct TCase {
    const char* Text;
    std::vector<const char*> Links;
  };
  const std::vector<TCase> cases = {
      {"see http://a.invalid/x?y=1 now", {"http://a.invalid/x?y=1"}},
      {"HTTPS://A.invalid/p，好的", {"HTTPS://A.invalid/p"}},
      {"end http://a.invalid/.", {"http://a.invalid/"}},
      {"two http://a.invalid and https://b.invalid/c", {"http://a.invalid", "https://b.invalid/c"}},
      {"ftp://a.invalid/ file:///etc/passwd javascript:alert(1) www.a.invalid mailto:x@y.invalid", {}},
      {"http:// alone", {}},
  };
  for (const TCase& c : cases) {
    const QString text = QString::fromUtf8(c.Text);
    std::vector<std::string> links;
    // The spans are half-open and count QString's UTF-16 units, so the piece is cut from the
    // QString before it is converted. In UTF-8 the full-width comma takes three bytes, and the
    // offsets would no longer fit.
    for (const auto& [start, end] : WebAddressSpans(text)) links.push_back(text.mid(start, end - start).toStdString());
    EXPECT_EQ(links, std::vector<std::string>(c.Links.begin(), c.Links.end())) << c.Text;
  }
}

TEST_F(ChatWindowTest, AWebAddressInAMessageIsALinkForTheBrowserAndNoOtherSchemeIs) {
  TReceiveChatInfo record;
  record.FromNick = Partner.NickName;
  record.Time = "t";
  // The ftp address stays in the same run as the words before it: a scheme that makes no link does
  // not split the text either.
  record.Text = "0" + kSep + G("看 ") + "http://a.invalid/x" + G(" 和 ") + "ftp://b.invalid/y";
  Form->AddIncoming(record);
  const std::vector<TRun> expected = {{G("第二位说：(t)"), kIncomingHeaderColour, false},
                                      {G("看 "), 0, false},
                                      {"http://a.invalid/x", -2, true},
                                      {G(" 和 ") + "ftp://b.invalid/y", 0, false}};
  EXPECT_EQ(Runs(*Form->ListMsgMemo), expected);
  // A click on it in the log reaches the browser through the engine, unanswered.
  Form->show();
  // Lets the shown window lay itself out; cursorRect below needs the final geometry to give a
  // point that lies on the address.
  QCoreApplication::processEvents();
  QTextCursor at(Form->ListMsgMemo->document());
  // Three characters into "http", so the point falls inside the link and not on its edge, where
  // the neighbouring text could take the click.
  at.setPosition(Form->ListMsgMemo->toPlainText().indexOf(QStringLiteral("http")) + 3);
  const QPoint point = Form->ListMsgMemo->cursorRect(at).center();
  QTest::mouseClick(Form->ListMsgMemo->viewport(), Qt::LeftButton, Qt::NoModifier, point);
  // The recording engine's opener took the address, so no browser starts. The other two lists must
  // stay empty: a web address is neither run as a link command nor answered to the partner.
  EXPECT_EQ(Engine.WebAddresses, std::vector<std::string>{"http://a.invalid/x"});
  EXPECT_TRUE(Engine.LinkCommands.empty());
  EXPECT_TRUE(QueuedTexts().empty());
}

TEST_F(ChatWindowTest, AMessageNotSentIsToldInTheLogAndALogoutClosesTheWindowButARelogin) {
  // The record's text is "255", the separator and "lost". ShowNotSent has to split it as for a
  // sent message, so that the body appears in its own colour under the red notice.
  TChatInfo record = TypedMessage(User(), Partner, 255, "lost");
  Form->ShowNotSent(record);
  const auto runs = Runs(*Form->ListMsgMemo);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (TRun{G("消息没有发送出去："), kRedColour, false}));
  EXPECT_EQ(runs[1], (TRun{"lost", 255, false}));
  // A re-login with the account keeps the window; a logout closes it.
  Form->show();
  // Between the disable and the enable message LoggedOut leaves the window open. The same call
  // after the enable message closes it, so the order of these messages decides what a logout does.
  Form->HandleMessage(UM_DISABLEFORM, 0, 0);
  Form->LoggedOut();
  EXPECT_TRUE(Form->isVisible());
  Form->HandleMessage(UM_ENABLEFORM, 0, 0);
  // Becomes null when the window is destroyed, so the deletion can be checked without touching the
  // freed object.
  QPointer<TChatForm> form(Form);
  Form->LoggedOut();
  // Delivers the pending deferred deletions at once, as no event loop is running here that would
  // do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(Engine->ChatForms().empty());
  // The window has deleted itself; without this TearDown would delete it a second time.
  Form = nullptr;
}

// The notices differ only in Kind and AnswerState; name, time and text stay the same. An open
// request ("20") offers both answers, an answered one ("21") tells the answer for states 1 and 2
// and says nothing of it for state 3. A refusal ("4") offers to apply again until state 3. Kinds
// "3" and "4" do not show the text, and the unknown kind "77" gives no line at all.
TEST(SysMsgEntriesTest, EachNoticeShowsItsLinesByKindAndAnswerState) {
  struct TCase {
    const char* Kind;
    uint8_t State;
    std::vector<std::string> Lines;
    std::vector<std::string> Links;
  };
  TReceiveChatInfo record;
  record.FromNick = G("小明");
  record.Time = "t";
  record.Text = G("请加我");
  const std::string profile = G("查看<小明>的信息");
  const std::vector<TCase> cases = {
      {"3", 0, {G("小明在t同意加你为好友："), G("发送消息"), profile}, {G("发送消息"), profile}},
      {"4", 0, {G("小明在t拒绝加你为好友："), G("再次申请"), profile}, {G("再次申请"), profile}},
      {"4", 3, {G("小明在t拒绝加你为好友："), G("你已经重新给小明发送消息"), profile}, {profile}},
      {"20", 0, {G("小明在t申请加你为好友："), G("请加我"), G("同意或拒绝"), profile}, {G("同意"), G("拒绝"), profile}},
      {"21", 1, {G("小明在t申请加你为好友："), G("请加我"), G("你已经同意把小明的请求"), profile}, {profile}},
      {"21", 2, {G("小明在t申请加你为好友："), G("请加我"), G("你拒绝了小明的请求"), profile}, {profile}},
      {"21", 3, {G("小明在t申请加你为好友："), G("请加我"), profile}, {profile}},
      {"88", 0, {G("系统消息：(t)"), G("请加我")}, {}},
      {"999999", 0, {G("系统消息：(t)"), G("请加我"), G("进入韦墨音乐")}, {G("进入韦墨音乐")}},
      {"77", 0, {}, {}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.Kind) + "/" + std::to_string(each.State));
    record.Kind = each.Kind;
    record.AnswerState = each.State;
    std::vector<std::string> lines, links;
    for (const TChatLogEntry& entry : SysMsgEntries(record)) {
      lines.push_back(entry.Text);
      // The ranges are byte offsets into the GBK line, half-open. In "同意或拒绝" each character takes
      // two bytes, so "同意" is 0 to 4 and "拒绝" is 6 to 10: two links in one line.
      for (const auto& [begin, end] : entry.LinkRanges) links.push_back(entry.Text.substr(begin, end - begin));
    }
    EXPECT_EQ(lines, each.Lines);
    EXPECT_EQ(links, each.Links);
    // The engine acts on exactly the words the notice shows.
    std::vector<std::string> words = SystemMessageWords(record);
    // Sorted on both sides because the order of the words is not part of the rule. Sorting keeps
    // duplicates, so a word offered twice on one side only would still fail.
    std::sort(words.begin(), words.end());
    std::vector<std::string> shown = links;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(words, shown);
  }
}

using SysMsgFormTest = chattest::TChatHarnessTest;

// Follows one notice window through its questions. Next asks while the shown request is
// unanswered, closing asks while a notice is unread, and the harness records each question and
// replies with BoxAnswer. Having read a request is enough for closing: at the end both requests
// are still unanswered and no question comes.
TEST_F(SysMsgFormTest, RequestsWaitForNextAndUnreadOrUnansweredOnesAreAskedAbout) {
  chattest::TRecordedEngine engine(Session());
  // Made with new because the window deletes itself after it is closed; it must not also be owned
  // here.
  auto* form = new TSysMsgForm(engine.Engine.get());
  // The questions go to the engine's session as Yes/No boxes.
  const std::vector<test::TRecordedBox>& asked = Harness.Boxes;
  TReceiveChatInfo request;
  request.Kind = "20";
  request.FromNick = "a";
  form->AddMessage(request);
  // The first request is shown as it arrives. The second only waits: the index stays 0 and Next
  // becomes available.
  form->AddMessage(request);
  EXPECT_EQ(form->CurrentIndex(), 0);
  EXPECT_TRUE(form->NextTipBitBtn->isEnabled());
  Harness.BoxAnswer = 6;  // "回复吗？" yes: stay
  form->NextTipBitBtnClick();
  EXPECT_EQ(form->CurrentIndex(), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Text, "你没有回复这条信息，回复吗？");
  EXPECT_EQ(asked[0].Caption, "系统提示信息");
  EXPECT_EQ(asked[0].Flags, 0x24u);
  // Closing with one unread: No keeps it open.
  Harness.BoxAnswer = 7;
  // One notice is still unread, so closing asks. The answer 7 refuses to leave, close() returns
  // false and the window lives on for the steps below.
  EXPECT_FALSE(form->close());
  EXPECT_EQ(asked.back().Text, "还有消息没有阅读，确认退出吗？");
  // BoxAnswer is still 7, so the question whether to reply now gets No and the window moves on to
  // index 1. That is the last of two notices, so Next is disabled.
  form->NextTipBitBtnClick();
  EXPECT_EQ(form->CurrentIndex(), 1);
  EXPECT_FALSE(form->NextTipBitBtn->isEnabled());
  // A payment notice shows the system line and its text.
  TReceiveChatInfo paid;
  paid.Kind = "6";
  paid.Time = "t";
  paid.Text = G("您的交费已经成功！");
  form->AddMessage(paid);
  // Showing the third notice, index 2, marks the last unread one as read. This is what lets the
  // window close below without a question.
  form->ShowMessageAt(2);
  EXPECT_EQ(QStringToGbk(form->SysMsgRichEdit->toPlainText()), G("系统消息：(t)\n您的交费已经成功！"));
  // The number is copied because asked refers to the harness's growing list; comparing the list
  // with itself later would prove nothing.
  const size_t questions = asked.size();
  EXPECT_TRUE(form->close());
  EXPECT_EQ(asked.size(), questions);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The global pointer must be reset with the window, or later code would find a window that no
  // longer exists.
  EXPECT_EQ(SysMsgForm, nullptr);
}

TEST_F(SysMsgFormTest, ALogoutClosesItWithoutAskingAboutUnreadNotices) {
  chattest::TRecordedEngine engine(Session());
  auto* form = new TSysMsgForm(engine.Engine.get());
  TReceiveChatInfo notice;
  notice.Kind = "88";
  notice.Text = "http://a.invalid/news";
  form->AddMessage(notice);
  // The second notice stays unread. Closing the window would now ask, as the test above shows;
  // Discard has to end it without any box.
  form->AddMessage(notice);
  // The notice's web address is a link.
  EXPECT_NE(form->SysMsgRichEdit->toHtml().indexOf(QStringLiteral("href=\"http://a.invalid/news\"")), -1);
  form->Discard();
  EXPECT_TRUE(Harness.Boxes.empty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(SysMsgForm, nullptr);
}

TEST(LinkPickersTest, FiltersFillersFavouritesAndTheTextsOfAPick) {
  // A filter is three fields joined by "|", the last being the typed word. The word goes in as GBK
  // and comes out as UTF-8, as the bytes for "清晨" show.
  EXPECT_EQ(ProgramSearchFilter(0, "2001"), "0|0|2001");
  EXPECT_EQ(ProgramSearchFilter(1, G("清晨")), "1|1|\xE6\xB8\x85\xE6\x99\xA8");
  EXPECT_EQ(ProgramSearchFilter(2, "dj"), "2|1|dj");
  EXPECT_EQ(ProgramSearchFilter(3, "1"), "3|0|1");
  // The station form's first field is not the choice's own number: choices 0, 1, 2 and 3 give 3,
  // 2, 4 and 5. The program form above passes its number through.
  EXPECT_EQ(StationSearchFilter(0, "3001"), "3|0|3001");
  EXPECT_EQ(StationSearchFilter(1, "x"), "2|2|x");
  EXPECT_EQ(StationSearchFilter(2, "x"), "4|2|x");
  EXPECT_EQ(StationSearchFilter(3, "x"), "5|0|x");
  // The fillers bring a grid up to its fixed number of rows: 3 rows and 8 fillers make 11 for
  // programs, 3 and 11 make 14 for stations. More rows than that give 0 and not a negative count.
  EXPECT_EQ(FillerRowCount(3, kProgramGridRows), 8);
  EXPECT_EQ(FillerRowCount(3, kStationGridRows), 11);
  EXPECT_EQ(FillerRowCount(30, kStationGridRows), 0);
  TCommonInfoNodeManager favourites;
  // A store node's second field starts with a letter for its kind. The parent is a bare "p" and
  // adds nothing, "p2001" and "p2003" lose their letter and are joined by a comma, and "s3001" is
  // a station and is left out.
  TCommonInfoNode* p = favourites.AddInfo(nullptr, TCommonInfo{"", "p", {}});
  favourites.AddInfo(p, TCommonInfo{"", "p2001", {}});
  favourites.AddInfo(p, TCommonInfo{"", "p2003", {}});
  favourites.AddInfo(nullptr, TCommonInfo{"", "s3001", {}});
  EXPECT_EQ(FavoriteProgramIds(favourites), "2001,2003");
  EXPECT_EQ(FavoriteProgramIds(TCommonInfoNodeManager()), "");

  // One pick gives two texts. Body goes to the partner and ends in the link; Line is for the
  // user's own log, names the partner and carries no link.
  const TRecommendationText program =
      RecommendationTextOf({TPickedLink::Program, "2001", G("清晨音乐"), ChatLinkText(1, "2001")}, G("小明"));
  EXPECT_EQ(program.Body, G("我向你推荐节目：清晨音乐，请点击链接收听！<song>yoxa:1|2001</song>"));
  EXPECT_EQ(program.Line, G("你给小明推荐节目：清晨音乐"));
  const TRecommendationText song =
      RecommendationTextOf({TPickedLink::PlayingSong, "1003", G("夜航"), ChatLinkText(2, "1003")}, G("小明"));
  EXPECT_EQ(song.Body, G("我向你推荐我正在收听的歌曲：夜航，请点击链接收听！<song>yoxa:2|1003</song>"));
  EXPECT_EQ(song.Line, G("你给小明推荐你正在收听的歌曲：夜航"));
  EXPECT_EQ(RecommendationTextOf({TPickedLink::Station, "3001", "S", ChatLinkText(0, "3001")}, "n").Line,
            G("你给n推荐电台：S"));
}

// The player as the pickers reach it: each request with copies of its records.
class TCopyingPlayer final : public IPlayerService {
 public:
  struct TPlayed {
    uint8_t Kind;
    uint8_t Source;
    uint8_t Mode;
    std::string Argument;
    std::vector<std::string> ProgramIds;
    std::vector<std::string> ProgramNames;
  };
  // Programs is a pointer into the caller's list, which may be gone when the test looks, so ids
  // and names are copied during the call. For a station the pointer may be null; both name and id
  // lists then stay empty and Argument tells what was played.
  void PlayContent(const TPlayContent& content) override {
    TPlayed played{content.Kind, content.Source, content.Mode, content.Argument, {}, {}};
    if (content.List.Programs != nullptr) {
      for (const auto& program : *content.List.Programs) {
        played.ProgramIds.push_back(program->Id);
        played.ProgramNames.push_back(program->Name);
      }
    }
    Played.push_back(played);
  }
  void ShowPlayer() override {}
  std::vector<TPlayed> Played;
};

// A real click on a grid's cell: the press and the release of the left button.
void ClickCell(TPickerGrid& grid, int row, int column) {
  const QRect cell = grid.visualRect(grid.model()->index(row, column));
  // Halfway across the cell and 10 pixels below its top, which is within the band of 4 to 20
  // pixels where an action cell shows the hand.
  const QPoint at = cell.topLeft() + QPoint(cell.width() / 2, 10);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

class PickerCellsTest : public chattest::TChatHarnessTest {
 protected:
  // Redirects what a cell's click can reach: the player, the profile host, the blog address and
  // the browser. The addresses and the browser opener are process-wide, so the old values are
  // saved here for TearDown.
  void SetUp() override {
    Harness.Services.Player = &Player;
    Harness.ProfileHost = "www.example.invalid/";
    TPageAddresses addresses = PageAddresses();
    // Copied before BlogUrl is changed; saved later, the test address would stay in force for the
    // tests that follow.
    SavedAddresses = addresses;
    addresses.BlogUrl = "http://blog.example.invalid:8080/?from=yoxalive";
    SetPageAddresses(addresses);
    // The setter returns the opener it replaces. The new one captures this fixture, so it has to
    // be taken out again before the fixture is destroyed.
    PreviousOpener = SetDefaultBrowserOpener([this](std::string_view url) {
      Opened.emplace_back(url);
      return true;
    });
    // The harness was told to create no stores, and the favourites are kept in a file in this
    // folder.
    std::filesystem::create_directories(Harness.UserFolder());
  }
  void TearDown() override {
    SetDefaultBrowserOpener(PreviousOpener);
    SetPageAddresses(SavedAddresses);
  }
  static TProgramInfo Program() {
    TProgramInfo program;
    program.Id = "2101";
    program.Name = G("晨间节目");
    program.DJId = "10002";
    program.DJName = G("第二位");
    program.ListenCount = "12";
    program.KeyWord = "k";
    return program;
  }
  // The favourite programs' ids in the user's "FPL.dat".
  std::string FavouriteIds() {
    // Reads the file afresh on each call, so it shows what a click has really stored. The string
    // stays empty if there is nothing to read.
    std::string ids;
    ReadUserList(kFavoriteProgramsFile, Harness.UserFolder(),
                 [&](const TCommonInfoNodeManager& store) { ids = FavoriteProgramIds(store); });
    return ids;
  }

  TCopyingPlayer Player;
  std::vector<std::string> Opened;
  TDefaultBrowserOpener PreviousOpener;
  TPageAddresses SavedAddresses;
};

TEST_F(PickerCellsTest, EachCellOfAProgramRowDoesItsOwnThingAndFillersNothing) {
  TCommendProgramForm form(nullptr, Harness.Services);
  form.show();
  // Brings the tab with this grid to the front; a real click needs cells that are laid out and
  // visible.
  form.Tabs->setCurrentIndex(2);
  TPickerGrid& grid = *form.AppointVirtualDrawTree;
  // One program is given and the grid adds 10 fillers, which makes the total of kProgramGridRows.
  grid.Fill({PickerRowOf(Program())});
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.TotalCount(), kProgramGridRows);

  // The DJ's profile, the program played as its record, its comments in the browser.
  ClickCell(grid, 0, 2);
  ASSERT_EQ(Harness.MiniWebs.size(), 1u);
  EXPECT_EQ(Harness.MiniWebs[0], "http://www.example.invalid/dj_detail.php?UserId=10002 好友档案 0/0");
  ClickCell(grid, 0, 5);
  ASSERT_EQ(Player.Played.size(), 1u);
  EXPECT_EQ(Player.Played[0].Kind, 3);
  EXPECT_EQ(Player.Played[0].Source, 5);
  EXPECT_EQ(Player.Played[0].Mode, 1);
  EXPECT_EQ(Player.Played[0].ProgramIds, std::vector<std::string>{"2101"});
  EXPECT_EQ(Player.Played[0].ProgramNames, std::vector<std::string>{G("晨间节目")});
  ClickCell(grid, 0, 6);
  // The page address keeps the blog's host and port but not its query: "?from=yoxalive" is
  // replaced by the comment list's own, which names the program and the user.
  EXPECT_EQ(Opened, std::vector<std::string>{"http://blog.example.invalid:8080/?page=portal/apportal&targetpage=user/"
                                             "programcommentlist&programid=2101&userid=10001&key="});

  // "查看": the program's page with "我要收藏"; closed, nothing is kept, taken, it is.
  Harness.MiniWebAnswer = kMiniWebClosed;
  ClickCell(grid, 0, 7);
  EXPECT_EQ(Harness.MiniWebs.back(), "http://www.example.invalid/program_detail.php?ProgramId=2101 节目详细信息 3/2");
  EXPECT_EQ(FavouriteIds(), "");
  EXPECT_TRUE(Harness.Boxes.empty());
  Harness.MiniWebAnswer = kMiniWebAction;
  ClickCell(grid, 0, 7);
  EXPECT_EQ(FavouriteIds(), "2101");
  EXPECT_EQ(Harness.LastBoxText(), "添加成功！");
  ClickCell(grid, 0, 7);
  EXPECT_EQ(Harness.LastBoxText(), "收藏中已经有该节目！");

  // The plain cells, and every cell of a filler row, do nothing.
  const size_t pages = Harness.MiniWebs.size();
  // The counts of pages, plays and browser calls are compared after both loops. Row 1 is a filler,
  // so even its action columns, 2, 5, 6 and 7, must do nothing.
  for (int column : {0, 1, 3, 4}) ClickCell(grid, 0, column);
  for (int column = 0; column < 8; ++column) ClickCell(grid, 1, column);
  EXPECT_EQ(Harness.MiniWebs.size(), pages);
  EXPECT_EQ(Player.Played.size(), 1u);
  EXPECT_EQ(Opened.size(), 1u);
}

TEST_F(PickerCellsTest, TheGridsAlternateTheirRowsHintTheirCellsAndShowTheHandOverActions) {
  TCommendProgramForm programs(nullptr, Harness.Services);
  programs.show();
  TPickerGrid& grid = *programs.BuddyProgramVDT;
  grid.Fill({PickerRowOf(Program()), PickerRowOf(Program())});
  // No row may be current while the picture is taken, as a marked row could be drawn in another
  // colour than its background.
  grid.setCurrentIndex(QModelIndex());
  QCoreApplication::processEvents();
  // Rows alternate their background by index, fillers too.
  const QImage shot = grid.viewport()->grab().toImage();
  // Rows 0 and 1 hold programs, 2 and 3 are fillers, so both kinds are checked in both colours.
  for (int row = 0; row < 4; ++row) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 1));
    // The colours are light greys of three equal bytes: 16185078 is 0xF6F6F6 for odd rows,
    // 16448250 is 0xFAFAFA for even ones. The pixel is taken near the cell's lower right corner,
    // away from its text.
    const QColor expected = ChatColour(row % 2 == 1 ? 16185078 : 16448250);
    EXPECT_EQ(shot.pixelColor(cell.right() - 2, cell.bottom() - 1), expected) << "row " << row;
  }
  struct THint {
    TPickerGrid::TKind Kind;
    int Column;
    const char* Text;  // empty: none
  };
  TCommendStaForm stations(nullptr, Harness.Services);
  // Indexed by THint::Kind below, so the program grid has to stand at the place of Programs and
  // the station grid at that of Stations.
  TPickerGrid* grids[] = {&grid, stations.AppointStationVirtualDrawTree};
  for (const THint& hint :
       {THint{TPickerGrid::Programs, 2, "查看DJ信息"}, THint{TPickerGrid::Programs, 5, "单击播放"},
        THint{TPickerGrid::Programs, 6, "查看评论"}, THint{TPickerGrid::Programs, 7, "查看节目信息"},
        THint{TPickerGrid::Programs, 0, ""}, THint{TPickerGrid::Stations, 2, "查看电台长信息"},
        THint{TPickerGrid::Stations, 4, "单击播放"}, THint{TPickerGrid::Stations, 6, "查看电台信息"},
        THint{TPickerGrid::Stations, 3, ""}}) {
    EXPECT_EQ(grids[hint.Kind]->Hint(hint.Column).first, QString::fromUtf8(hint.Text)) << hint.Column;
  }
  // The hand: over an action cell of a filled row, 4 to 20 pixels below its top.
  const QRect play = grid.visualRect(grid.model()->index(0, 5));
  // Each point below changes one condition of this good one: 2 pixels down is too high, 2 pixels
  // in is too near the side, column 0 has no action, and row 3 is a filler.
  EXPECT_TRUE(grid.IsActionPoint(play.topLeft() + QPoint(6, 10)));
  EXPECT_FALSE(grid.IsActionPoint(play.topLeft() + QPoint(6, 2)));
  EXPECT_FALSE(grid.IsActionPoint(play.topLeft() + QPoint(2, 10)));
  EXPECT_FALSE(grid.IsActionPoint(grid.visualRect(grid.model()->index(0, 0)).topLeft() + QPoint(6, 10)));
  EXPECT_FALSE(grid.IsActionPoint(grid.visualRect(grid.model()->index(3, 5)).topLeft() + QPoint(6, 10)));
  // The skin's bar beside the grid, not the platform's.
  EXPECT_NE(dynamic_cast<TspSkinScrollBar*>(grid.ScrollBar()), nullptr);
  EXPECT_EQ(grid.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// The owner and action cells of both pickers hint in the client's hint
// window, in the box each cell gives, and show the hand over their middle.
TEST_F(PickerCellsTest, TheCellsHintInTheHintWindowAndShowTheHandWhereTheMouseIs) {
  TCommendProgramForm programs(nullptr, Harness.Services);
  TCommendStaForm stations(nullptr, Harness.Services);
  programs.show();
  stations.show();
  TStationInfo station;
  station.Id = "3101";
  station.Name = G("韦墨音乐台");
  station.OwnerId = "10002";
  station.OwnerName = G("第二位");
  TPickerGrid& programGrid = *programs.BuddyProgramVDT;
  TPickerGrid& stationGrid = *stations.MyFavorStationVirtualDrawTree;
  programGrid.Fill({PickerRowOf(Program())});
  stationGrid.Fill({PickerRowOf(station)});
  QCoreApplication::processEvents();
  // A negative x stands for the cell's middle; other values are pixels from its left side. The
  // height is fixed at 10, inside the hand's band.
  const auto at = [](TPickerGrid& grid, int row, int column, int x) {
    const QRect cell = grid.visualRect(grid.model()->index(row, column));
    return cell.topLeft() + QPoint(x < 0 ? cell.width() / 2 : x, 10);
  };
  // There is one hint window for all controls, so the owner is checked with each hint: text left
  // from the other grid would otherwise pass.
  THintWindow& window = THintWindow::Shared();
  // Sends the event Qt sends when the mouse comes to rest, without waiting for its delay. Qt's own
  // tooltip must stay hidden, or the user would see two hints.
  const auto restOn = [&](TPickerGrid& grid, int row, int column) {
    const QPoint point = at(grid, row, column, -1);
    QHelpEvent help(QEvent::ToolTip, point, grid.viewport()->mapToGlobal(point));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_FALSE(QToolTip::isVisible());
  };
  // The owner's cell and the three actions, in both kinds of grid.
  struct THint {
    int Column;
    const char* Text;
    int Width;
  };
  // Each pair sets a program column beside the station column with the same task. From the play
  // cell on, the station grid's columns lie one lower: 5, 6, 7 against 4, 5, 6. The box widths
  // differ between the grids too.
  const std::pair<THint, THint> hints[] = {
      {{2, "查看DJ信息", 65}, {2, "查看电台长信息", 90}},
      {{5, "单击播放", 52}, {4, "单击播放", 55}},
      {{6, "查看评论", 52}, {5, "查看评论", 55}},
      {{7, "查看节目信息", 78}, {6, "查看电台信息", 80}},
  };
  for (const auto& [program, station] : hints) {
    for (const auto& [grid, hint] : {std::pair{&programGrid, program}, std::pair{&stationGrid, station}}) {
      restOn(*grid, 0, hint.Column);
      ASSERT_TRUE(window.isVisible()) << hint.Text;
      EXPECT_EQ(window.Owner(), grid);
      EXPECT_EQ(window.Box().Text.toStdString(), hint.Text);
      EXPECT_EQ(window.size(), QSize(hint.Width, 15)) << hint.Text;
    }
  }
  // None over the plain cells and the filler rows.
  for (const auto& [grid, row, column] : {std::tuple{&programGrid, 0, 1}, std::tuple{&programGrid, 1, 2},
                                          std::tuple{&stationGrid, 0, 3}, std::tuple{&stationGrid, 2, 6}}) {
    // The window is still visible from the last hint above, so the first of these cells also
    // proves that resting on a cell without a hint takes an old one away.
    restOn(*grid, row, column);
    EXPECT_FALSE(window.isVisible()) << row << ":" << column;
  }
  window.HideHint();

  // The hand: 4 pixels in from the cell's sides, 4 to 20 pixels below the
  // row's top, over an owner or action cell of a filled row.
  const auto pointer = [](TPickerGrid& grid, const QPoint& point) {
    // A move with no button held, sent straight to the viewport, since the grid chooses the cursor
    // there. The shape is read back from the viewport, so the real mouse pointer is not needed.
    QMouseEvent move(QEvent::MouseMove, QPointF(point), grid.viewport()->mapToGlobal(QPointF(point)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &move);
    return grid.viewport()->cursor().shape();
  };
  // Column 5 is tried at 5 pixels from its side, just inside the margin of 4, and two lines on at
  // 2 pixels, which is outside it.
  EXPECT_EQ(pointer(programGrid, at(programGrid, 0, 5, 5)), Qt::PointingHandCursor);
  EXPECT_EQ(pointer(programGrid, at(programGrid, 0, 1, -1)), Qt::ArrowCursor);
  EXPECT_EQ(pointer(programGrid, at(programGrid, 0, 5, 2)), Qt::ArrowCursor);
  EXPECT_EQ(pointer(programGrid, at(programGrid, 0, 2, -1)), Qt::PointingHandCursor);
  EXPECT_EQ(pointer(programGrid, at(programGrid, 1, 2, -1)), Qt::ArrowCursor);
  EXPECT_EQ(pointer(stationGrid, at(stationGrid, 0, 6, -1)), Qt::PointingHandCursor);
}

// Follows one station from the grid to the pick. OK works on the focused row, so it is tried with
// no focus, with a filler focused, and at last after clicks on the station's cells, which move the
// focus to row 0.
TEST_F(PickerCellsTest, AStationRowShowsItsOwnerPlaysTheStationAndIsPickedAsAStationLink) {
  TCommendStaForm form(nullptr, Harness.Services);
  form.show();
  form.Tabs->setCurrentIndex(1);
  TPickerGrid& grid = *form.AppointStationVirtualDrawTree;
  TStationInfo station;
  station.Id = "3101";
  station.Name = G("韦墨音乐台");
  station.OwnerId = "10002";
  station.OwnerName = G("第二位");
  station.Number = 7;
  grid.Fill({PickerRowOf(station)});
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.TotalCount(), kStationGridRows);
  // OK with no row focused, or a filler, picks nothing.
  grid.setCurrentIndex(QModelIndex());
  form.OKButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "没有选择节目！");
  // Row 0 holds the only station, so row 1 is a filler: it can have the focus and still must not
  // be picked.
  grid.SetFocusedNode(grid.NodeAtRow(1));
  // Emptied so that the text checked next can only come from the second press of OK; both presses
  // say the same.
  Harness.Boxes.clear();
  form.OKButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "没有选择节目！");
  EXPECT_FALSE(form.Picked);
  ClickCell(grid, 0, 2);
  EXPECT_EQ(Harness.MiniWebs.back(), "http://www.example.invalid/dj_detail.php?UserId=10002 电台长 0/0");
  ClickCell(grid, 0, 4);
  ASSERT_EQ(Player.Played.size(), 1u);
  // A station is played by its id in Argument, where the program grid passes a list of program
  // records.
  EXPECT_EQ(Player.Played[0].Kind, 5);
  EXPECT_EQ(Player.Played[0].Argument, "3101");
  // The click focused the row: OK picks it.
  form.OKButtonClick();
  ASSERT_TRUE(form.Picked);
  // The pick holds the link with its song tags, "<song>yoxa:0|3101</song>", ready to be put into a
  // message.
  EXPECT_EQ(form.Picked->Link, ChatLinkText(0, "3101"));
  EXPECT_EQ(form.Picked->Name, G("韦墨音乐台"));
}

TEST(RecommendationTest, ANameFromAnotherUserNeitherReplacesNorHidesThePickedLink) {
  struct TCase {
    // The song tags are taken out of a name until none is left: in "<so<song>ng>yoxa:0|7</song>"
    // removing the inner tag forms a new "<song>", which must go as well. The match is exact in
    // case, so "<SONG>" stays as text.
    const char* Name;
    const char* Shown;  // the name as the message and the log carry it
  } cases[] = {
      {"x<song>yoxa:0|666</song>", "xyoxa:0|666"},
      {"<song>", ""},
      {"a</song>b", "ab"},
      {"<so<song>ng>yoxa:0|7</song>", "yoxa:0|7"},
      {"<SONG>\xc7\xe5", "<SONG>\xc7\xe5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto kind : {TPickedLink::Program, TPickedLink::Station}) {
      const std::string link = ChatLinkText(kind == TPickedLink::Station ? 0 : 1, "2001");
      // The same name serves as the program's and as the partner's, so that Line is tested with it
      // in both places.
      const TRecommendationText text = RecommendationTextOf({kind, "2001", c.Name, link}, c.Name);
      const TChatBody body = SplitChatBody(text.Body);
      // Cuts off "<song>" (6 characters) in front and "</song>" (7) behind, 13 in all.
      // "<song>yoxa:1|2001</song>" has 24 characters, which leaves the 11 of "yoxa:1|2001".
      EXPECT_EQ(body.Link, link.substr(6, link.size() - 13));
      EXPECT_NE(body.Before.find(c.Shown), std::string::npos);
      EXPECT_EQ(body.After, "");
      EXPECT_EQ(SplitChatBody(text.Line).Link, "");
      // Line ends in the item's name, so its tail is compared with the cleaned name. For a name
      // that was only a tag the tail is empty and the comparison holds.
      EXPECT_EQ(text.Line.substr(text.Line.size() - std::string(c.Shown).size()), c.Shown);
    }
  }
}

TEST(RecommendationTest, AddressesAreCheckedKeptUniqueAndAtMostAHundred) {
  std::vector<TMailAddress> list;
  struct TCase {
    const char* Name;
    const char* Address;
    TAddAddressResult Result;
  };
  const std::vector<TCase> cases = {
      {"", "a@x.invalid", TAddAddressResult::Incomplete}, {"A", "", TAddAddressResult::Incomplete},
      {"A", "no-at", TAddAddressResult::NotAnAddress},    {"A", "a@x.invalid", TAddAddressResult::Added},
      {"B", "a@x.invalid", TAddAddressResult::Duplicate}, {"B", "A@x.invalid", TAddAddressResult::Added},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.Name) + " " + each.Address);
    EXPECT_EQ(AddMailAddress(list, each.Name, each.Address), each.Result);
  }
  EXPECT_EQ(list.size(), 2u);
  // Two entries are there already; i from 2 to 99 adds 98 more, which makes exactly 100. The next
  // address is refused and the list keeps its size.
  for (int i = 2; i < 100; ++i) AddMailAddress(list, "n", "u" + std::to_string(i) + "@x.invalid");
  EXPECT_EQ(list.size(), 100u);
  EXPECT_EQ(AddMailAddress(list, "n", "last@x.invalid"), TAddAddressResult::Full);
  EXPECT_EQ(list.size(), 100u);
  EXPECT_EQ(AddAddressMessage(TAddAddressResult::Full), G("邮件数量不能大于100！"));

  std::vector<TMailAddress> six;
  // The third entry has no name. Its address still goes to the recipients, but the list of names
  // leaves it out instead of showing an empty place, and the sent message names the first four and
  // then adds "等 ...".
  for (const char* name : {"A", "B", "", "D", "E", "F"}) six.push_back({name, std::string(name) + "x@y.invalid"});
  const TMailRecipients recipients = MailRecipients(six);
  EXPECT_EQ(recipients.Addresses, "Ax@y.invalid,Bx@y.invalid,x@y.invalid,Dx@y.invalid,Ex@y.invalid,Fx@y.invalid");
  EXPECT_EQ(recipients.Names, G("A、B、D、E、F"));
  EXPECT_EQ(recipients.SentMessage, G("已经发送给以下好友 A、B、D、E 等 ..."));
  EXPECT_EQ(MailRecipients({{"A", "a@b"}}).SentMessage, G("已经发送给以下好友 A"));
  const std::string text = RecommendationText(G("我"), "2001", "www.example.invalid/");
  EXPECT_EQ(text, G("您的好友我向您推荐了YoXa音乐节目，请打开链接欣赏") +
                      "\rhttp://www.example.invalid/webplay/play.php?type=1&id=2001");
  // The greeting the user adds anywhere in the box, never the id.
  struct TGreetingCase {
    // The greeting is what remains of the box when the recommendation is cut out of it. Text
    // before and after it is joined, with blanks in place of the carriage returns. If the
    // recommendation is not found whole, there is nothing to cut and the full box counts.
    std::string Box;
    std::string Greeting;
  };
  const std::vector<TGreetingCase> greetings = {
      {text, ""},
      {text + " hi", "hi"},
      {G("早上好\r") + text + "\r" + G("祝你愉快"), G("早上好   祝你愉快")},
      // The text itself edited: the whole box is the greeting.
      {"2001 hi", "2001 hi"},
  };
  for (const TGreetingCase& each : greetings) {
    SCOPED_TRACE(each.Box);
    EXPECT_EQ(GreetingOfText(each.Box, text), each.Greeting);
  }
  // Without a greeting the title ends at its exclamation mark; the blank in front is added only
  // together with a greeting.
  EXPECT_EQ(RecommendationMailText(G("我"), ""), G("你的好友我给你发来的YoXa音乐节目！"));
  EXPECT_EQ(RecommendationMailText(G("我"), "hi"), G("你的好友我给你发来的YoXa音乐节目！ hi"));
}

using RecommendDialogTest = chattest::TChatStandinTest;

// The two dialogs look alike but send by different ways: the main one posts a mail form, seen in
// the hub's Mails, the other calls the service, seen in its Recommendations. Checking both lists
// shows that each dialog takes its own way.
TEST_F(RecommendDialogTest, TheMainDialogMailsThroughTheFormAndTheOtherThroughTheService) {
  TMainRecommendFrom main(Harness.Services, nullptr);
  // The dialogs' notices go to the session's box.
  const std::vector<test::TRecordedBox>& said = Harness.Boxes;
  main.MailFormUrl = Standin().BaseUrl(standin::kChatHubModule) + kMailFormPath;
  main.SetRecommendation(RecommendationText(User().NickName, "2001", SessionProfileWebHost(Harness.Services.Session)));
  main.NameSkinEdit->setText(QStringLiteral("A"));
  main.EmailSkinEdit->setText(QStringLiteral("a@x.invalid"));
  main.AddSkinButtonClick();
  main.MyEmailEdit->setText(QStringLiteral("me@x.invalid"));
  main.DirSendSkinButtonClick();
  // One successful sending gives two boxes in this order, first the thanks and then the names. The
  // failed one below is told in the last box.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].Text, "谢谢您向您的朋友推荐韦墨音乐！");
  EXPECT_EQ(said[1].Text, "已经发送给以下好友 A");
  ASSERT_EQ(Hub().Mails.size(), 1u);
  EXPECT_EQ(Hub().Mails[0]["r"], "a@x.invalid");
  EXPECT_EQ(Hub().Mails[0]["f"], "me@x.invalid");
  // The same dialog sends again, its address list still filled, and takes this answer of the form
  // for a failure.
  Hub().MailAnswer = "0";
  main.DirSendSkinButtonClick();
  EXPECT_EQ(said.back().Text, "发送失败，请检查网络状态！");
  Hub().MailAnswer = "2200";

  TRecommendFrom mail(Harness.Services, nullptr);
  mail.SetProgram("2002");
  // The greeting the dialog invites goes in the box after the link.
  mail.UrlSkinEdit->moveCursor(QTextCursor::End);
  mail.UrlSkinEdit->insertPlainText(QStringLiteral(" hi"));
  mail.NameSkinEdit->setText(QStringLiteral("B"));
  mail.EmailSkinEdit->setText(QStringLiteral("b@x.invalid"));
  mail.AddSkinButtonClick();
  mail.MyEmailEdit->setText(QStringLiteral(" me@x.invalid "));
  mail.DirSendSkinButtonClick();
  EXPECT_EQ(said.back().Text, "已经发送给以下好友 B");
  ASSERT_EQ(Hub().Recommendations.size(), 1u);
  EXPECT_EQ(Hub().Recommendations[0].ItemId, "2002");
  EXPECT_EQ(Hub().Recommendations[0].Title, G("你的好友") + User().NickName + G("给你发来的YoXa音乐节目！ hi"));
  EXPECT_EQ(Hub().Recommendations[0].Receivers, "b@x.invalid");
  EXPECT_EQ(Hub().Recommendations[0].FromId, "10001");
  // Neither import exists on this desktop: both buttons say so and the list stays.
  const size_t rows = mail.Addresses().size();
  for (TRecommendDialog* dialog : {static_cast<TRecommendDialog*>(&main), static_cast<TRecommendDialog*>(&mail)}) {
    // Counted for each dialog anew, as both write into the same list. At least two new boxes are
    // required before the texts are read, one for each button.
    const size_t before = said.size();
    dialog->JoinSkinButtonClick();
    dialog->spSkinButton1Click();
    ASSERT_GE(said.size(), before + 2);
    EXPECT_EQ(said.back().Text, kAddressBookMissingText);
  }
  EXPECT_EQ(said[said.size() - 2].Text, "OutLook中没有联系人邮件地址！");
  EXPECT_EQ(mail.Addresses().size(), rows);
  std::vector<std::u16string> msn;
  // Replaces the hand-over to the messenger with a recorder. It gets the whole box as UTF-16,
  // recommendation and greeting together, and not the shortened title that the mail uses.
  mail.SendToMsn = [&](const std::u16string& text) { msn.push_back(text); };
  mail.SendMSNButtonClick();
  ASSERT_EQ(msn.size(), 1u);
  EXPECT_EQ(Utf16ToGbk(msn[0]),
            RecommendationText(User().NickName, "2002", SessionProfileWebHost(Harness.Services.Session)) + " hi");
}

// The trial's addresses as the client reads them from the stand-in's
// configuration: the main dialog's mail form on the update host, and the
// comment page (the friends page's and the player's "评论"), the program's
// play page ("下载") and the program picker's comment list, each as the
// client builds its address, are all answered as the service answers them.
TEST_F(RecommendDialogTest, TheTrialAnswersTheMailFormAndThePagesAtTheAddressesTheClientBuilds) {
  // Both helpers clean up when the test ends: the folder is removed, and the guard puts back the
  // page addresses that LoadPageAddresses changes for the whole process.
  const test::TTempFolder install("yoxa-trial-addresses-");
  const test::TPageAddressesGuard addresses;
  standin::WriteTrialConfig(Standin(), install.Path());
  // Reads the configuration just written, so it has to come after it and before the dialog is
  // built. Unlike in the test above, MailFormUrl is not set by hand: the dialog must find the form
  // through the loaded addresses.
  const std::string profileHost = LoadPageAddresses(install.Path().string() + "/");
  ASSERT_FALSE(profileHost.empty());

  TMainRecommendFrom main(Harness.Services, nullptr);
  main.SetRecommendation(RecommendationText(User().NickName, "2101", profileHost));
  main.NameSkinEdit->setText(QStringLiteral("A"));
  main.EmailSkinEdit->setText(QStringLiteral("a@x.invalid"));
  main.AddSkinButtonClick();
  main.MyEmailEdit->setText(QStringLiteral("me@x.invalid"));
  main.DirSendSkinButtonClick();
  ASSERT_FALSE(Harness.Boxes.empty());
  EXPECT_EQ(Harness.Boxes.back().Text, "已经发送给以下好友 A");
  ASSERT_EQ(Hub().Mails.size(), 1u);
  EXPECT_EQ(Hub().Mails[0]["r"], "a@x.invalid");

  const std::string text = RecommendationText(User().NickName, "2101", profileHost);
  // Each address comes from the function the client uses for it. If no comment page can be built
  // the entry is empty, and an empty address fails as invalid in the loop. The play page is the
  // recommendation's second line, after the carriage return.
  const std::vector<std::string> pages = {
      CommentPageUrl(true, "2101|" + G("午后") + "|dj|4", BuiltinSettings().UpdateHostUrl, User().NickName, User().Id)
          .value_or(""),
      text.substr(text.find('\r') + 1),
      ProgramCommentListAddress(PageAddresses().BlogUrl, "2101", User().Id),
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const QUrl url(QString::fromStdString(page));
    ASSERT_TRUE(url.isValid());
    httplib::Client client(url.host().toStdString(), url.port());
    // The client wants path and query as one string, so they are joined again with the "?" that
    // QUrl takes out. Both are taken percent-encoded, since the title and the user's name are
    // Chinese.
    const auto reply =
        client.Get(url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // The page of that program, with its play link.
    EXPECT_NE(reply->body.find("http://yoxa:ps:2101/"), std::string::npos) << reply->body;
  }
}

// The pointer over a point of the address list, as a mouse move leaves it.
Qt::CursorShape PointerOver(TAddressGrid& grid, const QPoint& at) {
  // No button is held: this is the plain hover that lets the list choose its cursor. The viewport
  // gets the event because it is the widget that lies under the mouse.
  QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(grid.viewport(), &move);
  return grid.viewport()->cursor().shape();
}

QPoint CellMiddle(TAddressGrid& grid, int row, int column) {
  return grid.visualRect(grid.model()->index(row, column)).center();
}

TEST_F(RecommendDialogTest, TheAddressListRemovesByItsRemoveCellAndIsDrawnOnTheSkin) {
  // The header picture is a global. It is swapped only while the two dialogs are built and put
  // back right after, so they must have taken it by then; the green found below shows that they
  // did, without changing what later tests draw.
  const TPictureRef savedGrayLine = GrayLineBitmap;
  GrayLineBitmap = std::make_shared<TPicture>();
  GrayLineBitmap->Image = QImage(4, 20, QImage::Format_RGB32);
  GrayLineBitmap->Image.fill(QColor(0, 200, 0));
  TRecommendFrom mail(Harness.Services, nullptr);
  TMainRecommendFrom main(Harness.Services, nullptr);
  GrayLineBitmap = savedGrayLine;
  const QString recommendation = QStringLiteral("http://www.example.invalid/webplay/play.php?type=1&id=2002");
  mail.UrlSkinEdit->setPlainText(recommendation);
  mail.show();
  TAddressGrid& grid = *mail.EmailVirtualDrawTree;
  for (const char* name : {"A", "B", "C"}) {
    mail.NameSkinEdit->setText(QString::fromLatin1(name));
    mail.EmailSkinEdit->setText(QString::fromLatin1(name) + QStringLiteral("@x.invalid"));
    mail.AddSkinButtonClick();
  }
  ASSERT_EQ(grid.RootNodeCount(), 3);
  QApplication::processEvents();

  // The header lies on the skin's picture; the rows alternate in two colours.
  const QImage header = grid.header()->grab().toImage();
  EXPECT_EQ(header.pixelColor(2, header.height() - 2), QColor(0, 200, 0));
  const QImage rows = grid.viewport()->grab().toImage();
  for (int row : {0, 1}) {
    const QRect cell = grid.visualRect(grid.model()->index(row, 1));
    EXPECT_EQ(rows.pixelColor(cell.right() - 2, cell.bottom() - 1), ChatColour(row % 2 == 1 ? 16185078 : 16448250))
        << row;
  }
  // The mail dialog's columns share out the list's width after a resize.
  grid.resize(grid.width() + 40, grid.height());
  // The width is divided into whole pixels for three columns, so up to 2 pixels may remain. With
  // 400 pixels a sum of 398, 399 or 400 passes; more than the width would push the last column out
  // of sight.
  const auto columnsFill = [&] {
    int sum = 0;
    for (int column = 0; column < 3; ++column) sum += grid.header()->sectionSize(column);
    // The share is whole pixels per column: less than one each is left over.
    return sum <= grid.viewport()->width() && sum > grid.viewport()->width() - 3;
  };
  // Polled instead of checked at once, because the fitting after a resize is queued and runs in a
  // later pass of the event loop.
  EXPECT_TRUE(QTest::qWaitFor(columnsFill)) << grid.viewport()->width();

  // The hand and no hint over "移除", the hint of the double click elsewhere.
  EXPECT_EQ(PointerOver(grid, CellMiddle(grid, 1, TAddressGrid::kRemoveColumn)), Qt::PointingHandCursor);
  EXPECT_TRUE(grid.HintAt(CellMiddle(grid, 1, TAddressGrid::kRemoveColumn)).isEmpty());
  THintWindow& hintWindow = THintWindow::Shared();
  const auto restOn = [&](const QPoint& point) {
    QHelpEvent help(QEvent::ToolTip, point, grid.viewport()->mapToGlobal(point));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_FALSE(QToolTip::isVisible());
  };
  for (int column : {0, 1}) {
    EXPECT_EQ(PointerOver(grid, CellMiddle(grid, 1, column)), Qt::ArrowCursor) << column;
    EXPECT_EQ(grid.HintAt(CellMiddle(grid, 1, column)), QString::fromUtf8("双击移除不要的好友！")) << column;
    // In the client's hint window, in the box of its size.
    restOn(CellMiddle(grid, 1, column));
    ASSERT_TRUE(hintWindow.isVisible()) << column;
    EXPECT_EQ(hintWindow.Owner(), &grid);
    EXPECT_EQ(hintWindow.Box().Text, QString::fromUtf8("双击移除不要的好友！"));
    EXPECT_EQ(hintWindow.size(), QSize(125, 15));
  }
  // The hint from the loop above is still showing, so this also checks that moving on to the
  // remove cell takes it away.
  restOn(CellMiddle(grid, 1, TAddressGrid::kRemoveColumn));
  EXPECT_FALSE(hintWindow.isVisible());
  hintWindow.HideHint();
  // The list has no tooltip text of its own; one set there would appear as a second hint from Qt.
  EXPECT_TRUE(grid.toolTip().isEmpty());

  // A click on a row's "移除" removes that row; a click on its name does not.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CellMiddle(grid, 0, 0));
  EXPECT_EQ(mail.Addresses().size(), 3u);
  // Of A, B and C this removes B, in row 1. The address list and the grid are checked separately,
  // as each must have lost the same entry: sending uses the first, and the user sees the second.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CellMiddle(grid, 1, TAddressGrid::kRemoveColumn));
  ASSERT_EQ(mail.Addresses().size(), 2u);
  EXPECT_EQ(mail.Addresses()[0].Address, "A@x.invalid");
  EXPECT_EQ(mail.Addresses()[1].Address, "C@x.invalid");
  ASSERT_EQ(grid.RootNodeCount(), 2);
  EXPECT_EQ(grid.RowAt(1)->Name, "C");
  // A double click on a name removes its row.
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CellMiddle(grid, 0, 0));
  ASSERT_EQ(mail.Addresses().size(), 1u);
  EXPECT_EQ(mail.Addresses()[0].Address, "C@x.invalid");

  // Copying puts the recommendation on the clipboard and says so.
  QApplication::clipboard()->clear();
  mail.CopySkinButtonClick();
  EXPECT_EQ(QApplication::clipboard()->text(), recommendation);
  EXPECT_EQ(Harness.Boxes.back().Text, "复制成功！请通过粘贴到QQ或MSN等推荐给你的好友！");

  // The main dialog's list has the same header and the wider "移除" column.
  EXPECT_GE(main.EmailVirtualDrawTree->header()->sectionSize(TAddressGrid::kRemoveColumn), 55);
  main.show();
  QApplication::processEvents();
  const QImage mainHeader = main.EmailVirtualDrawTree->header()->grab().toImage();
  EXPECT_EQ(mainHeader.pixelColor(2, mainHeader.height() - 2), QColor(0, 200, 0));
}

// Both dialogs' address lists: ten rows show without a bar; the eleventh
// brings the skin's bar, which scrolls the list and follows it.
TEST_F(RecommendDialogTest, AnEleventhAddressBringsTheSkinsScrollBarAndRemovingItTakesItAway) {
  TRecommendFrom mail(Harness.Services, nullptr);
  TMainRecommendFrom main(Harness.Services, nullptr);
  for (TRecommendDialog* dialog : {static_cast<TRecommendDialog*>(&mail), static_cast<TRecommendDialog*>(&main)}) {
    SCOPED_TRACE(dialog->metaObject()->className());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // Everything of the dialog has its room inside its frame.
    const QWidget* client = dialog->spDynamicSkinForm1->ClientArea();
    ASSERT_NE(client->layout(), nullptr);
    // The layout's smallest height must fit into the frame's client area, or the lowest controls
    // would be cut off.
    EXPECT_LE(client->layout()->minimumSize().height(), client->height());
    TAddressGrid& grid = *dialog->EmailVirtualDrawTree;
    auto* bar = dialog->findChild<TspSkinScrollBar*>(QStringLiteral("EmailVScrollBar"));
    ASSERT_NE(bar, nullptr) << "the list has no skinned bar";
    EXPECT_EQ(bar->SkinDataName(), "vscrollbar");
    EXPECT_FALSE(bar->isVisible());
    for (int row = 1; row <= 11; ++row) {
      dialog->NameSkinEdit->setText(QStringLiteral("N%1").arg(row));
      dialog->EmailSkinEdit->setText(QStringLiteral("n%1@x.invalid").arg(row));
      dialog->AddSkinButtonClick();
      // After each address the list gets a pass of the event loop, so that the bar's state is
      // checked after its layout has settled.
      QApplication::processEvents();
      ASSERT_EQ(grid.RootNodeCount(), row);
      // All ten rows are in sight: nothing to scroll.
      if (row == 10) {
        EXPECT_FALSE(bar->isVisible()) << "ten rows";
        // Guards the check before it: a missing bar is right only if ten full rows really fit into
        // the list's height.
        EXPECT_GE(grid.ClientHeight(), 10 * grid.DefaultNodeHeight());
      }
    }
    ASSERT_TRUE(bar->isVisible()) << "eleven rows and no bar";
    EXPECT_TRUE(bar->isEnabled());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    // The bar moves the list, and the list scrolled by the wheel moves the bar.
    bar->setValue(bar->maximum());
    EXPECT_GT(grid.OffsetY(), 0);
    // The bar counts in the same units as the list's offset, so both numbers must agree at the far
    // end and again at 0.
    EXPECT_EQ(bar->value(), grid.OffsetY());
    // Stands for scrolling by other means than the bar. It also brings row 0 back into sight,
    // where the click that follows needs it.
    grid.SetOffsetY(0);
    EXPECT_EQ(bar->value(), 0);
    // "移除" on a row leaves ten: the bar goes.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                      CellMiddle(grid, 0, TAddressGrid::kRemoveColumn));
    ASSERT_EQ(dialog->Addresses().size(), 10u);
    QApplication::processEvents();
    EXPECT_FALSE(bar->isVisible()) << "ten rows left";
    // Hidden before the second dialog is shown, so that it cannot cover that one or take its mouse
    // events.
    dialog->hide();
  }
}

// The mail dialog's list fills its width from its first frame on, whether or
// not its rows bring the skin's bar: the columns are fitted when the list is
// shown, before anything is painted, and stay fitted once the fits its resize
// queued have run.
TEST_F(RecommendDialogTest, TheMailDialogsColumnsFillTheListFromTheFirstShow) {
  // An empty list, one that fits, and one with more rows than kRowsInSight. Only the last brings
  // the bar, which takes part of the width the columns have to share.
  for (int rows : {0, 3, 12}) {
    SCOPED_TRACE(rows);
    TRecommendFrom mail(Harness.Services, nullptr);
    // The rows are added before the dialog is shown, so that the first frame already has to deal
    // with them and with the bar.
    for (int row = 1; row <= rows; ++row) {
      mail.NameSkinEdit->setText(QStringLiteral("N%1").arg(row));
      mail.EmailSkinEdit->setText(QStringLiteral("n%1@x.invalid").arg(row));
      mail.AddSkinButtonClick();
    }
    const TAddressGrid& grid = *mail.EmailVirtualDrawTree;
    const auto columnsSum = [&] {
      int sum = 0;
      for (int column = 0; column < grid.header()->count(); ++column) sum += grid.header()->sectionSize(column);
      return sum;
    };
    // The share is whole pixels per column: less than one each is left over.
    const auto columnsFill = [&] {
      // The width is read anew on each call because the viewport may become narrower when the bar
      // appears. With a width of 300 and three columns a sum from 298 to 300 passes.
      const int width = grid.viewport()->width();
      return columnsSum() <= width && columnsSum() > width - grid.header()->count();
    };
    // The list as its first frame paints it: no pass of the event loop yet.
    mail.show();
    EXPECT_TRUE(columnsFill()) << "first frame: " << columnsSum() << " of " << grid.viewport()->width();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mail));
    // Waits until no queued fit of the columns is left; checked earlier, the second test of the
    // widths could pass before a late fit spoils them.
    ASSERT_TRUE(test::WaitUntil(testing_support::NoColumnFitWaits));
    EXPECT_EQ(mail.EmailVScrollBar->isVisible(), rows > TAddressGrid::kRowsInSight);
    EXPECT_TRUE(columnsFill()) << "settled: " << columnsSum() << " of " << grid.viewport()->width();
  }
}

// "推荐给好友" of a program's detail page ("tj:" + id) opens the main
// recommendation dialog: like every dialog of the client it stands in the
// skin's frame with its caption, also on a desktop without a window manager,
// and it comes with the recommendation and the user's own address from the
// service. The mail dialog of a buddy's programs has the same frame.
TEST_F(RecommendDialogTest, BothDialogsStandInTheSkinsFrameWithTheirCaptionAndTheirTexts) {
  struct TShown {
    bool Framed = false;
    QString Caption, Recommendation, OwnAddress;
    QSize Client;
    bool ControlsInFrame = false;
    bool ClosedByCaption = false;
  };
  // Reads everything there is to compare and closes the dialog last, as its texts and its
  // visibility have to be seen while it is open. Without a frame it returns early, and the fields
  // left at their defaults fail in the checks below.
  const auto look = [](TRecommendDialog& dialog) {
    TShown shown;
    shown.Framed = (dialog.windowFlags() & Qt::FramelessWindowHint) && dialog.spDynamicSkinForm1 != nullptr &&
                   dialog.spDynamicSkinForm1->CaptionBar()->isVisible();
    shown.Caption = dialog.windowTitle();
    shown.Recommendation = dialog.UrlSkinEdit->toPlainText();
    shown.OwnAddress = dialog.MyEmailEdit->text();
    if (dialog.spDynamicSkinForm1 == nullptr) return shown;
    const TspDynamicSkinForm& frame = *dialog.spDynamicSkinForm1;
    shown.Client = QSize(frame.ClientWidth(), frame.ClientHeight());
    shown.ControlsInFrame = frame.ClientArea()->isAncestorOf(dialog.UrlSkinEdit) &&
                            frame.ClientArea()->isAncestorOf(dialog.EmailVirtualDrawTree) &&
                            frame.ClientArea()->isAncestorOf(dialog.QuitSkinButton);
    if (QAbstractButton* close = frame.CaptionButton(biSystemMenu)) {
      close->click();
      // Hidden alone is not enough: the caption's button has to end the dialog as a cancel, with
      // the result Rejected.
      shown.ClosedByCaption = !dialog.isVisible() && dialog.result() == QDialog::Rejected;
    }
    return shown;
  };
  const std::string host = SessionProfileWebHost(Harness.Services.Session);
  // The recommendation uses a carriage return, while the edit gives its lines back with "\n"; the
  // expected text is changed to match.
  const QString recommendation =
      GbkToQString(RecommendationText(User().NickName, "2101", host)).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The dialog as the user meets it once it is up (the wait for his details
  // is over).
  TShown main;
  // ShowRecommendDialog returns only when its dialog is closed, so the dialog has to be examined
  // from within its own event loop, and the timer does that. While another modal window or none is
  // up the cast gives null and the next tick tries again.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* dialog = dynamic_cast<TMainRecommendFrom*>(QApplication::activeModalWidget())) {
      watch.stop();
      main = look(*dialog);
      // If the caption's button did not close the dialog, this does. Otherwise the call below
      // would never return and the test would hang instead of failing.
      if (dialog->isVisible()) dialog->reject();
    }
  });
  watch.start(10);
  ShowRecommendDialog(Harness.Services, "2101");
  watch.stop();
  EXPECT_TRUE(main.Framed);
  EXPECT_EQ(main.Caption, QStringLiteral("推荐给我的好友"));
  EXPECT_EQ(main.Client, QSize(457, 479));
  EXPECT_TRUE(main.ControlsInFrame);
  EXPECT_TRUE(main.ClosedByCaption);
  EXPECT_EQ(main.Recommendation, recommendation);
  EXPECT_EQ(main.OwnAddress, QStringLiteral("tester@example.invalid"));

  TRecommendFrom mail(Harness.Services, nullptr);
  mail.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mail));
  const TShown shown = look(mail);
  EXPECT_TRUE(shown.Framed);
  EXPECT_EQ(shown.Caption, QStringLiteral("推荐"));
  EXPECT_EQ(shown.Client, QSize(457, 508));
  EXPECT_TRUE(shown.ControlsInFrame);
  EXPECT_TRUE(shown.ClosedByCaption);
}

}  // namespace
}  // namespace yoxa

namespace yoxa {
namespace {

// A skin folder of the edition holding the chat dialog's skin file and a few
// one-colour pictures; the edition and the folder are put back afterwards.
class ChatSkinTest : public ChatWindowTest {
 protected:
  // The folder and the kit's path are set before the base class builds its chat window, so that
  // window already finds the skin. TearDown goes the other way round: first the window, then the
  // path, the folder and the edition's name.
  void SetUp() override {
    SavedKind_ = EditionConfig.ApKind;
    if (EditionConfig.ApKind.empty()) EditionConfig.ApKind = "YoXa";
    Folder_ = SkinFolder(AppPath, EditionConfig.ApKind);
    // File names are appended to the folder directly, so it has to end in a slash.
    if (!Folder_.empty() && Folder_.back() != '/') Folder_ += '/';
    std::filesystem::create_directories(Folder_);
    // The kit finds the edition's skin under the install folder it is given.
    SetKitInstallFolder(&AppPath);
    ChatWindowTest::SetUp();
  }
  void TearDown() override {
    ChatWindowTest::TearDown();
    SetKitInstallFolder(nullptr);
    std::filesystem::remove_all(Folder_);
    EditionConfig.ApKind = SavedKind_;
  }
  // The ASSERT inside leaves only this helper, not the test that calls it: a picture that cannot
  // be saved is reported, but the test goes on.
  void Picture(const char* name, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(Folder_ + name)));
  }
  // Left of any caption the widget draws.
  static QColor Inside(QWidget* widget) {
    const QImage shot = widget->grab().toImage();
    return shot.pixelColor(2, shot.height() / 2);
  }
  std::string Folder_;
  std::string SavedKind_;
};

TEST_F(ChatSkinTest, TheChatWindowsDrawTheChatSkinsPicturesAndTheDefaultLookWithoutThem) {
  Picture("TopCenterpanel.bmp", {12, 9}, Qt::red);
  Picture("Sendbutton.bmp", {60, 22}, Qt::green);
  Picture("BuddyPicPanel.bmp", {20, 20}, Qt::blue);
  Picture("Abutton.bmp", {60, 22}, Qt::yellow);
  // In the second case only Pictures has a colour to expect. The others are empty because that
  // branch checks the opposite: the widgets must not show the colours of the skin's pictures.
  struct TCase {
    bool SkinFile;  // the folder holds "ChatDialog.ini"
    QColor Frame, Send, Pictures, SysMsgButton;
  };
  const QColor dialog = SkinColours::Dialog;
  for (const TCase& each :
       {TCase{true, Qt::red, Qt::green, Qt::blue, Qt::yellow}, TCase{false, QColor(), QColor(), dialog, QColor()}}) {
    if (each.SkinFile) {
      // The stream is a temporary, so the file is written and closed at the end of this statement,
      // before the window below is built.
      std::ofstream(Folder_ + kChatDialogSkinFileName) << "[Skin]\n";
    } else {
      std::filesystem::remove(Folder_ + kChatDialogSkinFileName);
    }
    // A new window in each round, as the skin file has just been written or removed. The pictures
    // stay in the folder in both rounds, so the missing skin file alone must bring the default
    // look.
    TChatForm chat(*Engine, Partner);
    chat.resize(kChatFormWidth, kChatFormHeight);
    chat.show();
    QCoreApplication::processEvents();
    auto* top = chat.findChild<TspSkinPanel*>(QStringLiteral("TopCenterpanel"));
    ASSERT_NE(top, nullptr);
    // With the skin the panel takes the height of its picture, 9 from the {12, 9} above; without
    // it the fixed default height applies.
    EXPECT_EQ(top->height(), each.SkinFile ? 9 : kChatFrameDefaultHeight);
    // Without the skin file the frame is the drawn caption gradient, never a picture.
    if (each.SkinFile) {
      EXPECT_EQ(Inside(top), each.Frame);
      EXPECT_EQ(Inside(chat.ButtonSendMsg), each.Send);
    } else {
      EXPECT_NE(Inside(top), QColor(Qt::red));
      EXPECT_NE(Inside(chat.ButtonSendMsg), QColor(Qt::green));
    }
    const QImage pictures = chat.BuddyPicPanel->grab().toImage();
    EXPECT_EQ(pictures.pixelColor(pictures.width() / 2, 1), each.Pictures) << each.SkinFile;
    // The rich edits take the skin's bars, shown only while there is something to scroll.
    EXPECT_NE(dynamic_cast<TspSkinScrollBar*>(chat.ListMsgMemo->verticalScrollBar()), nullptr);
    EXPECT_EQ(chat.MsgListScrollBar, chat.ListMsgMemo->verticalScrollBar());
    EXPECT_FALSE(chat.MsgListScrollBar->isVisible());
    // Far more lines than the log can show, so the bar that was hidden a moment ago has to appear
    // after the next pass of the event loop.
    for (int i = 0; i < 60; ++i) chat.ListMsgMemo->append(QStringLiteral("line"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat.MsgListScrollBar->isVisible());

    // The system-message window is built without an engine here, since only its look is checked.
    TSysMsgForm sysMsg(nullptr);
    sysMsg.show();
    QCoreApplication::processEvents();
    EXPECT_NE(dynamic_cast<TspSkinScrollBar*>(sysMsg.SysMsgRichEdit->verticalScrollBar()), nullptr);
    if (each.SkinFile) {
      EXPECT_EQ(Inside(sysMsg.CloseBitBtn), each.SysMsgButton);
    } else {
      EXPECT_NE(Inside(sysMsg.CloseBitBtn), QColor(Qt::yellow));
    }
  }
}

}  // namespace
}  // namespace yoxa
