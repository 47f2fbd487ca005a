#include "shell/community/friends/YoXaIMUnit.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "platform/Messages.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/stores/UserLists.h"
#include "shell/community/friends/AddBuddyHintUnit.h"
#include "shell/community/friends/BuddyListSheet.h"
#include "shell/community/friends/BuddyProfilePanel.h"
#include "shell/community/friends/BuddyTreeMenu.h"
#include "shell/community/friends/OnlineUsersList.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/SkinData.h"
#include "shell/controls/SkinForm.h"
#include "shell/controls/VirtualTree.h"
#include "shell/controls/zspDynamicSkinForm.h"
#include "shell/pages/LoginHooks.h"
#include "shell/pages/MiniWebUnit.h"
#include "shell/pages/PageDirectory.h"
#include "tests/shell/PageTestHarness.h"
#include "tests/shell/community/friends/FriendsTestSupport.h"
#include "tests/web/WebTestSupport.h"
#include "tools/standin/Buddies.h"

namespace yoxa {
namespace {

using test::G;
using test::WaitUntil;

class TGuestGate final : public ILoginRoutines {
 public:
  int32_t PerformLogin(const std::string&, const std::string&, bool, bool) override { return kLoginFailed; }
  bool RequireLogin() override { return GuestStays; }
  void LoginSavedAccount() override {}
  bool AutoLoginInOpenDialog(const std::string&, const std::string&) override { return false; }
  void ShowOptionsDialog(int32_t) override {}
  bool ShowEditSelfInfo() override { return false; }
  bool GuestStays = false;
};

test::TPageTestOptions FriendsPageOptions() {
  test::TPageTestOptions options;
  options.NickName = G("测试用户");
  // The page keeps stores of its own.
  options.CreateStores = false;
  return options;
}

class FriendsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      auto& buddies = test::PageStandin().State<standin::TBuddiesState>(standin::kBuddiesModule);
      std::lock_guard<std::mutex> lock(buddies.Mutex);
      const standin::TBuddiesState fresh;
      buddies.Users = fresh.Users;
      buddies.Groups = fresh.Groups;
      buddies.Buddies = fresh.Buddies;
    }
    User().LoginName = "tester";
    Harness.ProfileHost = "127.0.0.1/";

    Services = Harness.Services;
    Services.Login = &Gate;
    Chat.OnCall = [this](const std::string& call) {
      Calls.push_back(call == "poll on" ? call + (Page->BuddiesLoaded ? " loaded" : " loading") : call);
    };
    Settings.AskRequestText = [this](std::string& text) {
      text = RequestText;
      return RequestAccepted;
    };
    Settings.OpenUrl = [this](const std::string& url) { Calls.push_back("open " + url); };
    Settings.CommentHostUrl = "http://update.test";
    Settings.EditGroupName = [](std::string&) { return false; };
    // A click on the add-buddy entry would leave a find-users dialog open
    // for the tests after this one, which find it by its window class.
    Settings.ShowSearchUsers = [this](const TSearchUsersSettings&) { ++SearchOpenings; };
    MakePage();
  }

  void TearDown() override {
    // As the client ends a login: the unit's once-per-login flags go back.
    Page->LoggedOut();
    Page.reset();
  }

  void MakePage() {
    Page.reset();
    Window = std::make_unique<QWidget>();
    SumLabel = new QLabel(Window.get());
    SumLabel->setObjectName("OnLineSumLabel");
    Page = std::make_unique<TYoXaIMForm>(PageHost, Services, Window.get(), Settings);
  }

  void LogIn() {
    Page->LoggedIn();
    ASSERT_TRUE(WaitUntil([&] { return Page->BuddiesLoaded; }));
  }

  TUserInfo& User() { return *Harness.Services.Session.User; }
  std::vector<standin::TDecodedRequest> Sent(const std::string& path) {
    return test::PageRequestHost().RequestsFor(path);
  }
  standin::TRequestHostState& Host() { return test::PageRequestHost(); }
  // The user's data folder, where the page keeps the buddy stores' files.
  std::filesystem::path UserFolder() const { return Harness.UserFolder(); }
  TBuddyStores Stores() const { return SessionBuddyStores(Harness.Services.Session); }

  // "kind:id" of the roots, and of one root's children.
  std::vector<std::string> Roots() {
    std::vector<std::string> keys;
    for (const auto& root : Page->Tree().Roots) keys.push_back(std::to_string(root.Data.Kind) + ":" + root.Data.Id);
    return keys;
  }
  const TBuddyTreeNode& Group(const std::string& id) {
    const int index = FindGroup(Page->Tree(), id);
    EXPECT_GE(index, 0) << id;
    return Page->Tree().Roots.at(static_cast<size_t>(std::max(index, 0)));
  }
  void Select(uint8_t kind, const std::string& id) {
    TVirtualNode* row = Page->RowOf(kind, id);
    ASSERT_NE(row, nullptr) << id;
    Page->BuddyList->BuddyVirtualStringTree->SetFocusedNode(row);
  }
  TReceiveChatInfo Notice(const std::string& from, const std::string& kind = "21") {
    TReceiveChatInfo notice;
    notice.FromId = from;
    notice.FromNick = G("某人");
    notice.Kind = kind;
    return notice;
  }

  test::TPageTestHarness Harness{FriendsPageOptions()};
  test::TRecordingFriendsChat Chat;
  TPageDirectoryEntry ChatEntry{&Harness.Directory, Chat};
  TGuestGate Gate;
  TStandalonePageHost PageHost;
  TPageServices Services;
  TFriendsPageSettings Settings;
  std::unique_ptr<QWidget> Window;
  QLabel* SumLabel = nullptr;
  std::unique_ptr<TYoXaIMForm> Page;
  // The chat module's calls and the addresses opened, in order.
  std::vector<std::string> Calls;
  std::vector<TChatInfo>& Queued = Chat.Queued;
  std::string RequestText;
  bool RequestAccepted = true;
  // How often the page opened the find-users dialog.
  int SearchOpenings = 0;
};

// The client's first login comes before its windows are made: the page made
// for the member logged in fetches his own picture, which the chat window and
// the profile dialog show.
TEST_F(FriendsPageTest, APageMadeAfterTheLoginFetchesTheMembersOwnPicture) {
  User().PictureUrl = test::PageStandin().BaseUrl("pictures") + "/pic/120x120/u10001.png";
  User().Picture = NewPicture();
  MakePage();
  ASSERT_TRUE(WaitUntil([&] { return User().Picture && !User().Picture->Image.isNull(); }));
}

TEST_F(FriendsPageTest, ALoginBuildsTheTreeAfterTheThreeRequestsAndThenStartsChatPolling) {
  const TLoginShell shell = LoginShellOf(Services.Pages, nullptr);
  EXPECT_EQ(shell.FriendsPage, static_cast<IFriendsPage*>(Page.get()));
  EXPECT_NE(shell.UserPictureWorker, nullptr);
  LogIn();
  EXPECT_FALSE(Page->BuddyList->WaitHintPanel->isVisibleTo(Page.get()));
  EXPECT_EQ(Roots(), (std::vector<std::string>{"7:", "8:10001", "0:0", "1:-1", "0:5"}));
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("0").Data)), "我的YoXa好友(2/2)");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学(1/2)");  // 阿花 listens, 老张 is offline
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("-1").Data)), "客服(1/1)");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Children[0].Data)), "阿花(华语电台)");
  // New details from request 601: every profile wants an update, offline or not.
  for (const char* id : {"10002", "10004"}) EXPECT_TRUE(BuddyNeedsUpdate(Stores(), id)) << id;
  EXPECT_EQ(BuddyStatusIcon(Group("5").Children[1].Data, Stores()), 7);
  // Polling started once the buddies were there, and only then.
  EXPECT_EQ(Calls, std::vector<std::string>{"poll on loading"});
  EXPECT_TRUE(Page->UpdateBuddyTimer->isActive());
  EXPECT_EQ(Page->UpdateBuddyTimer->interval(), 60'432);
  EXPECT_EQ(Page->OnlineUsers->OnlineUsersTimer->interval(), 30'000);
  for (const char* path : {"/q7v/602.q", "/q7v/605.q", "/q7v/601.q", "/q7v/513_pv1.7.q"}) {
    EXPECT_EQ(Sent(path).size(), 1u) << path;
  }
  // The requests carried the stamps of the stores as the files left them.
  EXPECT_EQ(Sent("/q7v/605.q").at(0).Param("ts"), std::string(kNeverUpdatedStamp));
  // A second login hook while loaded does nothing.
  Page->LoggedIn();
  EXPECT_EQ(Sent("/q7v/602.q").size(), 1u);

  // The logout empties the stores in memory and keeps their files.
  Page->LoggedOut();
  EXPECT_TRUE(Page->Tree().Roots.empty());
  EXPECT_EQ(Calls.back(), "poll off");
  EXPECT_FALSE(Page->UpdateBuddyTimer->isActive());
  TCommonInfoNode* record = nullptr;
  EXPECT_FALSE(Harness.BuddyStore->FindById("10002", record));
  for (const char* file : {"BGL.dat", "BL.dat", "BNL.dat", "BDIF.dat"}) {
    EXPECT_TRUE(std::filesystem::exists(UserFolder() / file)) << file;
  }

  // The next login starts from the files: with the service failing, the
  // tree is what they hold.
  for (const char* path : {"/q7v/602.q", "/q7v/605.q", "/q7v/601.q"}) {
    standin::TAnswer refused;
    refused.Status = "011";
    Host().Script(path, refused);
  }
  LogIn();
  EXPECT_EQ(Roots(), (std::vector<std::string>{"7:", "8:10001", "0:0", "1:-1", "0:5"}));
  EXPECT_EQ(Group("5").Data.MemberCount, 2);
  EXPECT_EQ(Sent("/q7v/605.q").back().Param("ts"), "20260101000015");
}

TEST_F(FriendsPageTest, AGuestsLoginSwitchesTheTimersOffAndLoadsNothing) {
  User().IsGuest = true;
  Page->LoggedIn();
  EXPECT_TRUE(Page->BuddiesLoaded);
  EXPECT_FALSE(Page->OnlineUsers->OnlineUsersTimer->isActive());
  EXPECT_TRUE(Sent("/q7v/602.q").empty());
  Page->AddBuddy("10003");
  EXPECT_EQ(Harness.LastBoxText(), "您要登录才能添加好友！");
  EXPECT_EQ(Harness.Boxes.back().Caption, "系统提示信息");
  EXPECT_EQ(Harness.Boxes.back().Flags, 64u);
}

TEST_F(FriendsPageTest, AddingABuddyRefusesTheUsualCasesAndSendsTheRequestOtherwise) {
  LogIn();
  Page->AddBuddy("10001");
  EXPECT_EQ(Harness.LastBoxText(), "不能添加自己！");
  Page->AddBuddy("10002");
  EXPECT_EQ(Harness.LastBoxText(), "该用户已经是你的好友！");
  Page->AddBuddy("10006");  // a customer-service member
  EXPECT_EQ(Harness.LastBoxText(), "该用户已经是你的好友！");
  EXPECT_TRUE(Sent("/q7v/504_pv1.4.q").empty());
  EXPECT_TRUE(Queued.empty());

  // Details fetched with request 504: a man online, an empty text.
  Page->AddBuddy("20001");
  ASSERT_EQ(Sent("/q7v/504_pv1.4.q").size(), 1u);
  ASSERT_EQ(Queued.size(), 1u);
  EXPECT_EQ(Queued[0].Kind, "21");
  EXPECT_EQ(Queued[0].LeaveWord, 0);
  EXPECT_EQ(Queued[0].ToId, "20001");
  EXPECT_EQ(Queued[0].FromId, "10001");
  EXPECT_EQ(GbkToUtf8(Queued[0].Text), "你好！");
  ASSERT_TRUE(Page->RowOf(kPendingBuddyNode, "20001"));
  Page->AddBuddy("20001");
  EXPECT_EQ(Harness.LastBoxText(), "该用户已经是你的好友！");

  // Details known: a woman offline in the first group, her own text.
  TUserInfo woman;
  woman.Id = "20002";
  woman.NickName = G("女网友");
  woman.Gender = 1;
  woman.OnlineStatus = "0|0";
  RequestText = G("交个朋友");
  Page->AddBuddy(woman, FindGroup(Page->Tree(), "5"), true);
  ASSERT_EQ(Queued.size(), 2u);
  EXPECT_EQ(Queued[1].Kind, "20");
  EXPECT_EQ(Queued[1].LeaveWord, 1);
  EXPECT_EQ(GbkToUtf8(Queued[1].Text), "交个朋友");
  TCommonInfoNodeManager pending;
  ASSERT_TRUE(pending.LoadFromFile(UserFolder() / "NGBD.dat", true));
  EXPECT_EQ(StoreItem(&pending, "20002", "GroupId"), "5");

  // Cancel sends nothing.
  RequestAccepted = false;
  TUserInfo another;
  another.Id = "20003";
  Page->AddBuddy(another, -1, true);
  EXPECT_EQ(Queued.size(), 2u);

  // A failing request 504 reaches the caller and sends nothing.
  standin::TAnswer refused;
  refused.Status = "011";
  Host().Script("/q7v/504_pv1.4.q", refused);
  RequestAccepted = true;
  EXPECT_THROW(Page->AddBuddy("20004"), std::exception);
  EXPECT_EQ(Queued.size(), 2u);
}

TEST_F(FriendsPageTest, AnswersToFriendRequestsChangeTheTreeAndMoveAcceptedBuddiesOnTheService) {
  LogIn();
  TUserInfo user;
  user.Id = "20005";
  user.NickName = G("新朋友");
  Page->AddBuddy(user, FindGroup(Page->Tree(), "5"), true);
  user.Id = "20007";
  Page->AddBuddy(user, -1, true);
  ASSERT_TRUE(Page->RowOf(kPendingBuddyNode, "20005"));

  Page->OnRequestAcceptedHandler(Notice("20005"));
  EXPECT_TRUE(Page->RowOf(kBuddyNode, "20005"));
  EXPECT_FALSE(Page->RowOf(kPendingBuddyNode, "20005"));
  ASSERT_TRUE(WaitUntil([&] { return !Sent("/q7v/608.q").empty(); }));
  EXPECT_EQ(Sent("/q7v/608.q")[0].Param("fid"), "20005");
  EXPECT_EQ(Sent("/q7v/608.q")[0].Param("fgi"), "5");

  Page->OnRequestRefusedHandler(Notice("20007"));
  EXPECT_FALSE(Page->RowOf(kPendingBuddyNode, "20007"));
  EXPECT_EQ(Group("0").Data.MemberCount, 2);

  TReceiveChatInfo agreed = Notice("20009", "20");
  Page->OnRequestAgreedHandler(agreed);
  ASSERT_TRUE(Page->RowOf(kBuddyNode, "20009"));
  EXPECT_EQ(Group("0").Data.MemberCount, 3);

  Page->OnBuddyRemovedHandler(Notice("10002"));
  EXPECT_FALSE(Page->RowOf(kBuddyNode, "10002"));
  EXPECT_EQ(Group("0").Data.MemberCount, 2);
  // No request goes for an accepted request in the default group.
  user.Id = "20011";
  Page->AddBuddy(user, -1, true);
  Page->OnRequestAcceptedHandler(Notice("20011"));
  Page->OnlineUsers->RefreshOnlineUsers();  // a later job: once it ran, 608 would have gone before it
  ASSERT_TRUE(WaitUntil([&] { return !Sent("/q7v/505_pv1.1.q").empty(); }));
  EXPECT_EQ(Sent("/q7v/608.q").size(), 1u);
}

TEST_F(FriendsPageTest, HidingOfflineBuddiesKeepsTheTotalsAndShowingThemBringsThemBack) {
  LogIn();
  ASSERT_TRUE(Page->RowOf(kBuddyNode, "10004"));
  Page->BuddyTreeBuddyPopupMenu->ShowOfflineBuddyMenuItem->setChecked(false);
  Page->ShowOfflineBuddyMenuItemClick();
  EXPECT_FALSE(Page->RowOf(kBuddyNode, "10004"));
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学(1/2)");
  Page->BuddyTreeBuddyPopupMenu->ShowOfflineBuddyMenuItem->setChecked(true);
  Page->ShowOfflineBuddyMenuItemClick();
  EXPECT_TRUE(Page->RowOf(kBuddyNode, "10004"));

  // The minute's refresh brings a buddy online.
  {
    auto& buddies = test::PageStandin().State<standin::TBuddiesState>(standin::kBuddiesModule);
    std::lock_guard<std::mutex> lock(buddies.Mutex);
    buddies.Users["10004"].Status = "1|2003";
  }
  Page->UpdateBuddyTimerTimer();
  ASSERT_TRUE(WaitUntil([&] { return Page->UpdateBuddyTimer->isActive(); }));
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学(2/2)");
  EXPECT_EQ(Sent("/q7v/601.q").size(), 2u);
}

TEST_F(FriendsPageTest, TheOwnProfileShowsProgramsAndCommentsAndOnlyWebPagesOpen) {
  LogIn();
  Page->resize(688, 485);
  Page->show();
  Select(kOwnProfileEntryNode, "10001");
  EXPECT_EQ(Page->ProfilePanel->IDLabel->text().toStdString(), "tester");
  EXPECT_EQ(Page->ProfilePanel->NickNameLabel->text().toStdString(), "测试用户");
  EXPECT_EQ(Page->ProfilePanel->BuddyProgramVDT->TotalCount(), 4);  // two programs, two filler rows
  EXPECT_EQ(Page->ProfilePanel->ProgramCommentVDT->TotalCount(), 12);
  // Selecting it again fetches nothing more.
  Select(kAddBuddyEntryNode, "");
  Select(kOwnProfileEntryNode, "10001");
  EXPECT_EQ(Sent("/q7v/513_pv1.7.q").size(), 1u);

  Page->ProfilePanel->CommentCellClicked(0, 4);
  Page->ProfilePanel->ProgramCellClicked(0, 7);
  Page->ProfilePanel->ProgramCellClicked(3, 7);  // a filler row
  Page->ProfilePanel->ProgramCellClicked(1, 8);
  ASSERT_EQ(Calls.size(), 3u);
  EXPECT_EQ(Calls[1], "open http://127.0.0.1/comment/1");
  EXPECT_EQ(Calls[2],
            "open http://update.test/q7v/filefolder/comment/postcomment.php?program_id=2001&program_name="
            "%E6%B8%85%E6%99%A8%E9%9F%B3%E4%B9%90&program_starter=%E6%B5%8B%E8%AF%95%E7%94%A8%E6%88%B7"
            "&av_rate=&username=%E6%B5%8B%E8%AF%95%E7%94%A8%E6%88%B7&userid=10001");
  EXPECT_EQ(Harness.MiniWebs,
            std::vector<std::string>{"http://127.0.0.1/program_detail.php?ProgramId=2003 节目详细信息 0/2"});

  // A comment page that is no web page is not handed to the opener.
  std::vector<std::string> fields = {"10002",
                                     "第二位",
                                     "1",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "0000-00-00",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "tester2",
                                     "0",
                                     "2",
                                     "2001",
                                     "x",
                                     "t",
                                     "2026-01-01",
                                     "file:///etc/passwd",
                                     "2001",
                                     "y",
                                     "t",
                                     "2026-01-01",
                                     "javascript:alert(1)"};
  standin::TAnswer answer;
  answer.Fields = fields;
  Host().Script("/q7v/513_pv1.7.q", answer);
  Page->RefreshBuddyDetail("10002", true);
  Select(kBuddyNode, "10002");
  EXPECT_EQ(Page->ProfilePanel->IDLabel->text().toStdString(), "tester2");
  Page->ProfilePanel->CommentCellClicked(0, 4);
  Page->ProfilePanel->CommentCellClicked(1, 4);
  Page->ProfilePanel->CommentCellClicked(5, 4);
  EXPECT_EQ(Calls.size(), 3u);

  // A pending request or a customer-service member clears the panel.
  Select(kServiceMemberNode, "10006");
  EXPECT_TRUE(Page->ProfilePanel->IDLabel->text().isEmpty());
  EXPECT_EQ(Page->ProfilePanel->BuddyProgramVDT->TotalCount(), 4);
}

// The pointer over a point of a grid, as a mouse move leaves it.
Qt::CursorShape PointerOver(TVirtualTree* grid, const QPoint& at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), grid->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(grid->viewport(), &move);
  return grid->viewport()->cursor().shape();
}

std::vector<int> ColumnWidths(TVirtualTree* grid) {
  std::vector<int> widths;
  for (int column = 0; column < grid->header()->count(); ++column)
    widths.push_back(grid->header()->sectionSize(column));
  return widths;
}

// A link of the profile's grids takes the pointer and the click only on its
// band, 4 to 20 pixels below the row's top: over the whole play cell, 2
// pixels in from the sides of a text link's cell.
TEST_F(FriendsPageTest, TheProfileGridsLinksTakeThePointerAndTheClickOnlyOnTheirBand) {
  LogIn();
  // As wide as in the client's main window at its first size.
  Window->resize(930, 600);
  Page->resize(930, 600);
  Window->show();
  Page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  Select(kOwnProfileEntryNode, "10001");
  TVirtualTree* programs = Page->ProfilePanel->BuddyProgramVDT;
  TVirtualTree* comments = Page->ProfilePanel->ProgramCommentVDT;
  // The columns keep their widths; the name column takes what they leave.
  ASSERT_TRUE(WaitUntil([&] {
    return ColumnWidths(programs)[1] == programs->viewport()->width() - 60 - 120 - 76 - 5 * 37 &&
           ColumnWidths(comments)[1] == comments->viewport()->width() - 60 - 80 - 68 - 45;
  })) << ColumnWidths(programs)[1]
      << " " << ColumnWidths(comments)[1];
  EXPECT_EQ(ColumnWidths(programs), (std::vector<int>{60, ColumnWidths(programs)[1], 120, 76, 37, 37, 37, 37, 37}));
  EXPECT_EQ(ColumnWidths(comments), (std::vector<int>{60, ColumnWidths(comments)[1], 80, 68, 45}));

  // The comment rows end in filler rows.
  int fillerComment = 0;
  const auto comment = [&](int row) { return GetNodeData<TProgramComment>(comments->NodeAtRow(row)); };
  while (comment(fillerComment) != nullptr && !IsFillerCommentRow(*comment(fillerComment))) ++fillerComment;
  ASSERT_NE(comment(fillerComment), nullptr);
  struct TCase {
    TVirtualTree* Grid;
    int Row;
    int Column;
    int X;  // from the cell's left edge; -1: its middle
    int Y;  // from the row's top
    bool Link;
  };
  const TCase cases[] = {
      {programs, 0, 7, -1, 10, true},                                   // "评论"
      {programs, 0, 7, -1, 5, true},                                    // the band's first line
      {programs, 0, 7, -1, 19, true},                                   // and its last
      {programs, 0, 7, -1, 4, false},                                   // its top border
      {programs, 0, 7, -1, 20, false},                                  // its bottom border
      {programs, 0, 7, -1, 2, false},  {programs, 0, 7, 2, 10, false},  // 2 pixels in from the left
      {programs, 0, 7, 34, 10, false},                                  // 2 pixels in from the right of 37
      {programs, 1, 8, 3, 10, true},                                    // "链接"
      {programs, 1, 8, 33, 10, true},  {programs, 0, 3, 1, 10, true},   // the play picture
      {programs, 0, 1, -1, 10, false},                                  // the name
      {programs, 3, 7, -1, 10, false},                                  // a filler row
      {comments, 0, 4, 1, 10, true},                                    // "查看"
      {comments, 0, 4, -1, 2, false},  {comments, 0, 1, -1, 10, false}, {comments, fillerComment, 4, -1, 10, false},
  };
  for (const TCase& c : cases) {
    const QRect cell = c.Grid->visualRect(c.Grid->Model()->index(c.Row, c.Column));
    const QPoint at = cell.topLeft() + QPoint(c.X < 0 ? cell.width() / 2 : c.X, c.Y);
    EXPECT_EQ(PointerOver(c.Grid, at), c.Link ? Qt::PointingHandCursor : Qt::ArrowCursor)
        << c.Row << ":" << c.Column << " at " << c.X << "," << c.Y;
    // The play picture plays; its click is left to the player's tests.
    if (c.Column == 3) continue;
    const size_t acts = Calls.size() + Harness.MiniWebs.size();
    QTest::mouseClick(c.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(Calls.size() + Harness.MiniWebs.size(), acts + (c.Link ? 1 : 0))
        << c.Row << ":" << c.Column << " at " << c.X << "," << c.Y;
  }
  EXPECT_EQ(Calls.back(), "open http://127.0.0.1/comment/1");
  EXPECT_EQ(Harness.MiniWebs.back(), "http://127.0.0.1/program_detail.php?ProgramId=2003 节目详细信息 0/2");

  // A press on a link and its release off the band is no click; any button
  // clicks a program's link, only the left one a comment's page.
  const size_t acts = Calls.size() + Harness.MiniWebs.size();
  const QRect link = programs->visualRect(programs->Model()->index(0, 8));
  QTest::mousePress(programs->viewport(), Qt::LeftButton, Qt::NoModifier, link.topLeft() + QPoint(18, 10));
  QTest::mouseRelease(programs->viewport(), Qt::LeftButton, Qt::NoModifier, link.topLeft() + QPoint(18, 21));
  EXPECT_EQ(Calls.size() + Harness.MiniWebs.size(), acts);
  QTest::mouseClick(programs->viewport(), Qt::RightButton, Qt::NoModifier, link.topLeft() + QPoint(18, 10));
  EXPECT_EQ(Harness.MiniWebs.back(), "http://127.0.0.1/program_detail.php?ProgramId=2001 节目详细信息 0/2");
  const QRect view = comments->visualRect(comments->Model()->index(0, 4));
  QTest::mouseClick(comments->viewport(), Qt::RightButton, Qt::NoModifier, view.topLeft() + QPoint(20, 10));
  EXPECT_EQ(Calls.size() + Harness.MiniWebs.size(), acts + 1);
}

// A click on a link at the far end of the program grid leaves the grid where
// it was: the "ID" column and its header stay in view, at the client's first
// size and in a panel narrower than the grid's columns.
TEST_F(FriendsPageTest, AClickOnAProgramsLinkLeavesTheGridUnscrolled) {
  LogIn();
  for (const int width : {930, 688}) {
    Window->resize(width, 600);
    Page->resize(width, 600);
    Window->show();
    Page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    Select(kOwnProfileEntryNode, "10001");
    TVirtualTree* programs = Page->ProfilePanel->BuddyProgramVDT;
    QCoreApplication::processEvents();
    const size_t opened = Harness.MiniWebs.size();
    const QRect link = programs->visualRect(programs->Model()->index(0, 8));
    const QPoint at = link.topLeft() + QPoint(18, 10);
    // A hand's click: the press, the pointer's tremble with the button held,
    // near the grid's right edge, held until the view's moment to scroll a
    // pressed cell into view (it waits a double click's time and a little
    // more, to tell a click from a double click) has passed, and the release.
    bool momentPassed = false;
    QTimer::singleShot(QApplication::doubleClickInterval() + 100, programs, [&] { momentPassed = true; });
    QTest::mousePress(programs->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QMouseEvent tremble(QEvent::MouseMove, QPointF(at), programs->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(programs->viewport(), &tremble);
    ASSERT_TRUE(WaitUntil([&] { return momentPassed; }));
    QTest::mouseRelease(programs->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(Harness.MiniWebs.size(), opened + 1) << width;
    EXPECT_EQ(programs->horizontalScrollBar()->value(), 0) << width;
    EXPECT_EQ(programs->header()->offset(), 0) << width;
    EXPECT_EQ(programs->header()->sectionViewportPosition(0), 0) << width;
    EXPECT_EQ(programs->header()->logicalIndexAt(1), 0) << width;
  }
}

// A click on the add-buddy entry opens the find-users dialog; a click on a
// buddy does not.
TEST_F(FriendsPageTest, AClickOnTheAddBuddyEntryOpensTheFindUsersDialog) {
  LogIn();
  Page->resize(688, 485);
  Page->show();
  TVirtualTree* tree = Page->BuddyList->BuddyVirtualStringTree;
  const auto click = [&](uint8_t kind, const char* id) {
    const QPoint at = tree->visualRect(tree->Model()->IndexOf(Page->RowOf(kind, id))).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  };
  click(kBuddyNode, "10002");
  EXPECT_EQ(SearchOpenings, 0);
  click(kAddBuddyEntryNode, "");
  EXPECT_EQ(SearchOpenings, 1);
}

// The buddy rows' hints show in the client's hint window, a line for each
// line of the hint, never in the platform's tool tip.
TEST_F(FriendsPageTest, TheBuddyRowsHintsShowInTheHintWindowLineByLine) {
  LogIn();
  Page->resize(688, 485);
  Page->show();
  TVirtualTree* tree = Page->BuddyList->BuddyVirtualStringTree;
  THintWindow& window = THintWindow::Shared();
  const auto restOn = [&](uint8_t kind, const char* id) {
    const QPoint at = tree->visualRect(tree->Model()->IndexOf(Page->RowOf(kind, id))).center();
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree->viewport(), &help);
  };
  restOn(kOwnProfileEntryNode, "10001");
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.Owner(), tree);
  EXPECT_EQ(window.Box().Text.toStdString(), "查看我的个人信息");
  const int oneLine = window.height();
  restOn(kServiceGroupNode, "-1");
  EXPECT_EQ(window.Box().Text.toStdString(), "客服\n该组中是我们的客服。");
  EXPECT_GE(window.height(), oneLine + window.fontMetrics().height());
  EXPECT_GT(window.width(), window.fontMetrics().horizontalAdvance(QString::fromUtf8("该组中是我们的客服。")));
  EXPECT_FALSE(QToolTip::isVisible());
  // The second line is drawn under the first.
  const QImage box = window.grab().toImage();
  bool secondLine = false;
  for (int y = oneLine; y < box.height() - 1 && !secondLine; ++y) {
    for (int x = 1; x < box.width() - 1 && !secondLine; ++x) secondLine = box.pixelColor(x, y) != SkinColours::HintBack;
  }
  EXPECT_TRUE(secondLine);
  // A press hides it.
  QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  EXPECT_FALSE(window.isVisible());
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

TEST_F(FriendsPageTest, OnlineUsersFillTheListTheTotalAndTheirMenu) {
  LogIn();
  Page->OnlineUsers->OnlineUsersTimerTimer();
  ASSERT_TRUE(WaitUntil([&] { return Page->OnlineUsers->OnlineUsersTimer->isActive(); }));
  EXPECT_EQ(Page->OnlineUsers->OnlineUsersTimer->interval(), 300'000);
  EXPECT_FALSE(Page->OnlineUsers->WaitHintPanel->isVisibleTo(Page.get()));
  EXPECT_EQ(Sent("/q7v/505_pv1.1.q").at(0).Param("r"), "200");
  EXPECT_EQ(Page->OnlineUsers->OnlineUserTree->TotalCount(), 34);
  EXPECT_EQ(SumLabel->text().toStdString(), "当前在线人数：1034");

  auto rowOf = [&](const std::string& id) -> TVirtualNode* {
    for (TVirtualNode* row = Page->OnlineUsers->OnlineUserTree->GetFirst(); row;
         row = Page->OnlineUsers->OnlineUserTree->GetNext(row)) {
      if (GetNodeData<TUserInfo>(row)->Id == id) return row;
    }
    return nullptr;
  };
  Page->OnlineUsers->PrepareOnlineUserMenu(rowOf("10003"));
  EXPECT_TRUE(Page->OnlineUsers->ShowListeningMenuItem1->isVisible());
  EXPECT_EQ(Page->OnlineUsers->ShowListeningMenuItem1->text().toStdString(), "查看小红正在收听的节目");
  Page->OnlineUsers->PrepareOnlineUserMenu(rowOf("10002"));
  EXPECT_FALSE(Page->OnlineUsers->ShowListeningMenuItem1->isEnabled());

  Page->OnlineUsers->PrepareOnlineUserMenu(rowOf("20001"));
  Gate.GuestStays = true;
  Page->OnlineUsers->AddToBuddyMenuItemClick();
  EXPECT_TRUE(Queued.empty());
  Gate.GuestStays = false;
  Page->OnlineUsers->AddToBuddyMenuItemClick();
  ASSERT_EQ(Queued.size(), 1u);
  EXPECT_TRUE(Sent("/q7v/504_pv1.4.q").empty());  // the list's details are known
  Harness.MiniWebAnswer = 1;
  Page->OnlineUsers->PrepareOnlineUserMenu(rowOf("20002"));
  Page->OnlineUsers->UserInfoMenuItemClick();
  EXPECT_EQ(Harness.MiniWebs.back(), "http://127.0.0.1/dj_detail.php?UserId=20002 用户档案 1/0");
  EXPECT_EQ(Queued.size(), 2u);
  EXPECT_TRUE(Page->RowOf(kPendingBuddyNode, "20002"));

  // A logout takes the session's count away, as before the first login.
  Page->LoggedOut();
  EXPECT_EQ(SumLabel->text().toStdString(), "当前在线人数：");
}

TEST_F(FriendsPageTest, GroupsAreMadeRenamedAndDeletedOnTheServiceAndBuddiesDeleted) {
  LogIn();
  // The editor that opens on a new group leaves it as it is.
  Page->NewGroupMenuItemClick();
  Page->NewGroupMenuItemClick();
  ASSERT_EQ(Sent("/q7v/603.q").size(), 2u);
  EXPECT_EQ(Sent("/q7v/603.q")[0].Param("n"), "新组");
  EXPECT_EQ(Sent("/q7v/603.q")[1].Param("n"), "新组1");
  ASSERT_EQ(Page->Tree().Roots.size(), 7u);
  const std::string groupId = Page->Tree().Roots.back().Data.Id;
  EXPECT_TRUE(Sent("/q7v/606.q").empty());  // an unchanged name is no rename

  TVirtualNode* row = Page->RowOf(kBuddyGroupNode, groupId);
  Page->RenameGroup(row, G("新组1"));
  EXPECT_TRUE(Sent("/q7v/606.q").empty());
  Page->RenameGroup(row, G("新组"));  // another group's name
  ASSERT_EQ(Sent("/q7v/606.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/606.q")[0].Param("n"), "新组2");
  EXPECT_EQ(GbkToUtf8(Group(groupId).Data.Name), "新组2");

  // A group with a buddy cannot go; an empty one can.
  Select(kBuddyGroupNode, "5");
  Page->DeleteMenuItemClick();
  EXPECT_EQ(Harness.LastBoxText(), "你只能删除为空的组，请将该组的所有好友移动到另一个组中！");
  EXPECT_TRUE(Sent("/q7v/607.q").empty());
  Select(kBuddyGroupNode, groupId);
  Page->DeleteMenuItemClick();
  ASSERT_EQ(Sent("/q7v/607.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/607.q")[0].Param("id"), groupId);
  EXPECT_LT(FindGroup(Page->Tree(), groupId), 0);

  // A buddy deleted on the service leaves the tree and the stores.
  Select(kBuddyNode, "10004");
  Page->DeleteMenuItemClick();
  EXPECT_EQ(Harness.LastBoxText(), "确认要删除老张吗？");
  EXPECT_EQ(Harness.Boxes.back().Flags, 36u);
  ASSERT_EQ(Sent("/q7v/604.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/604.q")[0].Param("fid"), "10004");
  EXPECT_FALSE(Page->RowOf(kBuddyNode, "10004"));
  EXPECT_EQ(Group("5").Data.MemberCount, 1);
  TCommonInfoNodeManager buddies;
  ASSERT_TRUE(buddies.LoadFromFile(UserFolder() / "BL.dat", true));
  TCommonInfoNode* record = nullptr;
  EXPECT_FALSE(buddies.FindById("10004", record));
  EXPECT_TRUE(buddies.FindById("10005", record));
}

TEST_F(FriendsPageTest, ABuddysProfileIsFetchedWhenFirstSelectedAndAgainByAClickOnHisPicture) {
  LogIn();
  Page->resize(688, 485);
  Page->show();
  auto fetches = [&](const std::string& uid) {
    size_t count = 0;
    for (const auto& request : Sent("/q7v/513_pv1.7.q")) count += request.Param("uid") == uid ? 1 : 0;
    return count;
  };
  auto updating = [&] {
    const TBuddyNodePlace place = FindBuddyNode(Page->Tree(), "10003", {kBuddyNode});
    return place.Found() && Page->Tree().Roots[place.Root].Children[place.Child].Data.DetailUpdating != 0;
  };
  auto id = [&] { return Page->ProfilePanel->IDLabel->text().toStdString(); };

  // Nothing stored yet: selecting him fetches it, and the panel shows it.
  Select(kBuddyNode, "10003");
  ASSERT_TRUE(WaitUntil([&] { return id() == "xiaohong"; }));
  EXPECT_EQ(Page->ProfilePanel->NickNameLabel->text().toStdString(), "小红");
  EXPECT_EQ(Page->ProfilePanel->BuddyProgramVDT->TotalCount(), 4);  // two programs, two filler rows
  EXPECT_EQ(Page->ProfilePanel->ProgramCommentVDT->TotalCount(), 12);
  EXPECT_FALSE(Page->ProfilePanel->UpdateHintLabel->isVisibleTo(Page.get()));
  EXPECT_FALSE(BuddyNeedsUpdate(Stores(), "10003"));
  Select(kAddBuddyEntryNode, "");
  EXPECT_TRUE(Page->ProfilePanel->IDLabel->text().isEmpty());
  Select(kBuddyNode, "10003");
  EXPECT_EQ(id(), "xiaohong");
  EXPECT_EQ(fetches("10003"), 1u);
  // The user name is the login name, also for a buddy with programs of his own.
  Select(kBuddyNode, "10002");
  ASSERT_TRUE(WaitUntil([&] { return id() == "tester2"; }));

  // His profile changed on the service: a click on the name fetches nothing,
  // one on the picture fetches it again, and a second click meanwhile nothing.
  TCommonInfoNode* state = nullptr;
  ASSERT_TRUE(Harness.BuddyStatusStore->FindById("10003", state));
  state->SetAttr("NeedUpdate", "1");
  TVirtualNode* row = Page->RowOf(kBuddyNode, "10003");
  const QPoint cell = Page->BuddyList->BuddyVirtualStringTree
                          ->visualRect(Page->BuddyList->BuddyVirtualStringTree->Model()->IndexOf(row))
                          .topLeft();
  EXPECT_FALSE(Page->BuddyPictureClicked(row, cell + QPoint(60, 8)));
  EXPECT_EQ(fetches("10003"), 1u);
  EXPECT_TRUE(Page->BuddyPictureClicked(row, cell + QPoint(10, 8)));
  EXPECT_TRUE(updating());
  EXPECT_EQ(Page->BuddyList->BuddyVirtualStringTree->FocusedNode(), Page->RowOf(kBuddyNode, "10003"));
  EXPECT_TRUE(Page->ProfilePanel->UpdateHintLabel->isVisibleTo(Page.get()));
  EXPECT_EQ(Page->ProfilePanel->UpdateHintLabel->text().toStdString(), "正在更新该好友信息...");
  Page->BuddyPictureClicked(Page->RowOf(kBuddyNode, "10003"), cell + QPoint(10, 8));
  ASSERT_TRUE(WaitUntil([&] { return !updating(); }));
  EXPECT_EQ(fetches("10003"), 2u);
  EXPECT_FALSE(BuddyNeedsUpdate(Stores(), "10003"));
  EXPECT_FALSE(Page->ProfilePanel->UpdateHintLabel->isVisibleTo(Page.get()));
  EXPECT_EQ(id(), "xiaohong");

  // A fetch that fails keeps the stored profile and the mark, so that another
  // click can try again.
  standin::TAnswer refused;
  refused.Status = "011";
  Host().Script("/q7v/513_pv1.7.q", refused);
  state->SetAttr("NeedUpdate", "1");
  EXPECT_TRUE(Page->BuddyPictureClicked(Page->RowOf(kBuddyNode, "10003"), cell + QPoint(10, 8)));
  ASSERT_TRUE(WaitUntil([&] { return !updating(); }));
  EXPECT_EQ(fetches("10003"), 3u);
  EXPECT_TRUE(BuddyNeedsUpdate(Stores(), "10003"));
  EXPECT_EQ(id(), "xiaohong");
  EXPECT_EQ(Page->ProfilePanel->ProgramCommentVDT->TotalCount(), 12);
}

TEST_F(FriendsPageTest, ABuddyDroppedOnAnotherGroupMovesThereSoThatHisOldGroupCanGo) {
  LogIn();
  auto row = [&](uint8_t kind, const char* id) { return Page->RowOf(kind, id); };
  const struct {
    uint8_t DragKind;
    const char* Dragged;
    uint8_t TargetKind;
    const char* Target;
    bool Takes;
  } cases[] = {
      {kBuddyNode, "10005", kBuddyGroupNode, "0", true},
      {kBuddyNode, "10005", kBuddyNode, "10002", true},    // a buddy stands for his group
      {kBuddyNode, "10005", kBuddyGroupNode, "5", false},  // his own group
      {kBuddyNode, "10005", kBuddyNode, "10004", false},
      {kBuddyNode, "10005", kServiceGroupNode, "-1", false},
      {kBuddyNode, "10005", kServiceMemberNode, "10006", false},
      {kBuddyNode, "10005", kAddBuddyEntryNode, "", false},
      {kBuddyNode, "10005", kOwnProfileEntryNode, "10001", false},
      {kServiceMemberNode, "10006", kBuddyGroupNode, "0", false},  // members stay
      {kBuddyGroupNode, "5", kBuddyGroupNode, "0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Page->BuddyList->CanDropBuddy(row(c.DragKind, c.Dragged), row(c.TargetKind, c.Target)), c.Takes)
        << c.Dragged << " on " << c.Target;
  }
  EXPECT_FALSE(Page->DropBuddy(row(kBuddyNode, "10005"), row(kServiceGroupNode, "-1")));
  EXPECT_TRUE(Sent("/q7v/608.q").empty());

  // Both buddies of 同学 go to the default group, one dragged with the mouse.
  Page->resize(688, 485);
  Page->show();
  QWidget* viewport = Page->BuddyList->BuddyVirtualStringTree->viewport();
  auto centre = [&](TVirtualNode* node) {
    return Page->BuddyList->BuddyVirtualStringTree
        ->visualRect(Page->BuddyList->BuddyVirtualStringTree->Model()->IndexOf(node))
        .center();
  };
  auto send = [&](QEvent::Type type, const QPoint& point, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(point), viewport->mapToGlobal(QPointF(point)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  };
  const QPoint from = centre(row(kBuddyNode, "10005"));
  const QPoint to = centre(row(kBuddyGroupNode, "0"));
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, from + QPoint(0, 2), Qt::LeftButton);  // not yet a drag
  EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  EXPECT_EQ(viewport->cursor().shape(), Qt::DragMoveCursor);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  ASSERT_EQ(Sent("/q7v/608.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/608.q")[0].Param("fid"), "10005");
  EXPECT_EQ(Sent("/q7v/608.q")[0].Param("fgi"), "0");
  ASSERT_TRUE(Page->DropBuddy(row(kBuddyNode, "10004"), row(kBuddyNode, "10002")));
  ASSERT_EQ(Sent("/q7v/608.q").size(), 2u);
  EXPECT_EQ(Sent("/q7v/608.q")[1].Param("fgi"), "0");
  // Online first, then by name (阿 B0A2, 第 B5DA, 小 D0A1); the offline 老张 last.
  EXPECT_EQ(test::ChildKeys(Group("0")), (std::vector<std::string>{"2:10005", "2:10002", "2:10003", "2:10004"}));
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("0").Data)), "我的YoXa好友(3/4)");
  EXPECT_EQ(test::ChildKeys(Group("5")), std::vector<std::string>{"6:0"});
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学");
  EXPECT_EQ(Page->BuddyList->BuddyVirtualStringTree->FocusedNode(), row(kBuddyNode, "10004"));
  // Hidden while offline and shown again, he comes back in his new group.
  Page->BuddyTreeBuddyPopupMenu->ShowOfflineBuddyMenuItem->setChecked(false);
  Page->ShowOfflineBuddyMenuItemClick();
  Page->BuddyTreeBuddyPopupMenu->ShowOfflineBuddyMenuItem->setChecked(true);
  Page->ShowOfflineBuddyMenuItemClick();
  EXPECT_TRUE(FindBuddyNode(Page->Tree(), "10004", {kBuddyNode}).Root == FindGroup(Page->Tree(), "0"));
  TCommonInfoNodeManager buddies;
  ASSERT_TRUE(buddies.LoadFromFile(UserFolder() / "BL.dat", true));
  EXPECT_EQ(StoreItem(&buddies, "10004", "GroupId"), "0");

  // The emptied group can go now.
  Select(kBuddyGroupNode, "5");
  Page->DeleteMenuItemClick();
  ASSERT_EQ(Sent("/q7v/607.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/607.q")[0].Param("id"), "5");
  EXPECT_LT(FindGroup(Page->Tree(), "5"), 0);

  // A move the service refuses leaves the buddy where he was.
  Page->NewGroupMenuItemClick();
  const std::string newGroup = Page->Tree().Roots.back().Data.Id;
  standin::TAnswer refused;
  refused.Status = "011";
  Host().Script("/q7v/608.q", refused);
  EXPECT_FALSE(Page->DropBuddy(row(kBuddyNode, "10003"), row(kBuddyGroupNode, newGroup.c_str())));
  EXPECT_EQ(Sent("/q7v/608.q").size(), 3u);
  EXPECT_EQ(FindBuddyNode(Page->Tree(), "10003", {kBuddyNode}).Root, FindGroup(Page->Tree(), "0"));
  EXPECT_EQ(Group(newGroup).Data.MemberCount, 0);
}

TEST_F(FriendsPageTest, TheBuddyMenuFollowsTheRowAndShowsWhatABuddyListensTo) {
  LogIn();
  const std::vector<QAction*> items = {
      Page->BuddyTreeBuddyPopupMenu->ReNameGroupMenuItem,  Page->BuddyTreeBuddyPopupMenu->DeleteGroupMenuItem,
      Page->BuddyTreeBuddyPopupMenu->SendMsgMenuItem,      Page->BuddyTreeBuddyPopupMenu->DeleteBuddyMenuItem,
      Page->BuddyTreeBuddyPopupMenu->BuddyInfoMenuItem,    Page->BuddyTreeBuddyPopupMenu->BuddyBlogMenuItem,
      Page->BuddyTreeBuddyPopupMenu->ShowListeningMenuItem};
  // The enabled items as letters in the order above (R rename, G delete
  // group, S send, D delete buddy, I profile, B blog, V listening).
  const struct {
    uint8_t Kind;
    const char* Id;
    const char* Enabled;
    const char* Listening;
  } cases[] = {
      {kBuddyGroupNode, "5", "RG", "查看好友收听(&V)"},
      {kBuddyGroupNode, "0", "", "查看好友收听(&V)"},
      {kServiceGroupNode, "-1", "", "查看好友收听(&V)"},
      {kBuddyNode, "10003", "SDIBV", "查看小红正在收听的节目"},
      {kBuddyNode, "10005", "SDIBV", "查看阿花正在收听的电台"},
      {kBuddyNode, "10002", "SDIB", "查看好友收听(&V)"},  // online, listening to nothing
      {kBuddyNode, "10004", "SDIB", "查看好友收听(&V)"},  // offline
      {kServiceMemberNode, "10006", "S", "查看好友收听(&V)"},
      {kPlaceholderNode, "0", "", "查看好友收听(&V)"},
  };
  const std::string letters = "RGSDIBV";
  for (const auto& c : cases) {
    Page->PrepareBuddyMenu(Page->RowOf(c.Kind, c.Id));
    std::string enabled;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i]->isEnabled()) enabled += letters[i];
    }
    EXPECT_EQ(enabled, c.Enabled) << c.Id;
    EXPECT_EQ(Page->BuddyTreeBuddyPopupMenu->ShowListeningMenuItem->text().toStdString(), c.Listening) << c.Id;
    EXPECT_TRUE(Page->BuddyTreeBuddyPopupMenu->NewGroupMenuItem->isEnabled()) << c.Id;
  }
  Page->PrepareBuddyMenu(nullptr);
  EXPECT_FALSE(Page->BuddyTreeBuddyPopupMenu->DeleteBuddyMenuItem->isEnabled());

  Page->PrepareBuddyMenu(Page->RowOf(kBuddyNode, "10003"));
  Page->BuddyTreeBuddyPopupMenu->ShowListeningMenuItem->trigger();
  Page->PrepareBuddyMenu(Page->RowOf(kBuddyNode, "10005"));
  Page->BuddyTreeBuddyPopupMenu->ShowListeningMenuItem->trigger();
  EXPECT_EQ(Harness.MiniWebs, (std::vector<std::string>{
                                  "http://127.0.0.1/program_detail.php?ProgramId=2001 节目详细信息 0/2",
                                  "http://127.0.0.1/station_index.htm 电台详细信息 0/1",
                              }));
}

// The detail popup opened from the program grid and closed with its own
// button leaves the page whole: a buddy is then selected and his menu opens.
TEST_F(FriendsPageTest, TheDetailPopupClosedFromTheProgramGridLeavesTheBuddyMenuWorking) {
  std::vector<int> answers;
  Services.ShowMiniWeb = [this, &answers](const std::string& url, const std::string& caption, int32_t buttonKind,
                                          int32_t sizeKind) {
    TMiniWebOptions options;
    options.OnShown = [](TMiniWebForm& shown) {
      QTimer::singleShot(0, &shown, [form = &shown] { QTest::mouseClick(form->CancelButton, Qt::LeftButton); });
    };
    answers.push_back(ShowMiniWeb(url, caption, buttonKind, Window.get(), sizeKind, options));
    return answers.back();
  };
  MakePage();
  LogIn();
  Window->resize(688, 485);
  Page->resize(688, 485);
  Window->show();
  Page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  Select(kOwnProfileEntryNode, "10001");
  const QModelIndex detail = Page->ProfilePanel->BuddyProgramVDT->Model()->index(1, 8);
  const QRect cell = Page->ProfilePanel->BuddyProgramVDT->visualRect(detail);
  ASSERT_FALSE(cell.isEmpty());
  QTest::mouseClick(Page->ProfilePanel->BuddyProgramVDT->viewport(), Qt::LeftButton, {}, cell.center());
  ASSERT_EQ(answers, std::vector<int>{kMiniWebClosed});

  TVirtualNode* row = Page->RowOf(kBuddyNode, "10005");
  ASSERT_NE(row, nullptr);
  QTreeView* tree = Page->BuddyList->BuddyVirtualStringTree;
  tree->scrollTo(Page->BuddyList->BuddyVirtualStringTree->Model()->IndexOf(row));
  const QRect rect = tree->visualRect(Page->BuddyList->BuddyVirtualStringTree->Model()->IndexOf(row));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(Page->BuddyList->BuddyVirtualStringTree->FocusedNode(), row);
  bool shown = false;
  QTimer::singleShot(0, Page.get(), [&] {
    shown = Page->BuddyTreeBuddyPopupMenu->isVisible();
    Page->BuddyTreeBuddyPopupMenu->hide();
  });
  QContextMenuEvent menu(QContextMenuEvent::Mouse, rect.center(), tree->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(tree->viewport(), &menu);
  EXPECT_TRUE(WaitUntil([&] { return shown; }));
  EXPECT_TRUE(Page->BuddyTreeBuddyPopupMenu->DeleteBuddyMenuItem->isEnabled());
  Page->BuddyTreeBuddyPopupMenu->hide();
}

TEST_F(FriendsPageTest, AGroupsNameIsEditedInItsRow) {
  Settings.EditGroupName = nullptr;
  MakePage();
  LogIn();
  Page->resize(688, 485);
  Page->show();
  auto key = [](QWidget* widget, Qt::Key which) {
    QKeyEvent press(QEvent::KeyPress, which, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
  };
  Select(kBuddyGroupNode, "5");
  Page->ReNameGroupMenuItemClick();
  QLineEdit* editor = Page->GroupNameEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->parentWidget(), Page->BuddyList->BuddyVirtualStringTree->viewport());
  EXPECT_EQ(editor->text().toStdString(), "同学");
  const QRect cell = Page->BuddyList->BuddyVirtualStringTree->visualRect(
      Page->BuddyList->BuddyVirtualStringTree->Model()->IndexOf(Page->RowOf(kBuddyGroupNode, "5")));
  EXPECT_EQ(editor->geometry().top(), cell.top());
  // While edited the row shows the bare name.
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学");

  // Escape leaves the name; Enter sends the new one.
  editor->setText(QString::fromUtf8("别的"));
  key(editor, Qt::Key_Escape);
  EXPECT_EQ(Page->GroupNameEditor(), nullptr);
  EXPECT_TRUE(Sent("/q7v/606.q").empty());
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "同学(1/2)");
  Page->ReNameGroupMenuItemClick();
  ASSERT_NE(Page->GroupNameEditor(), nullptr);
  Page->GroupNameEditor()->setText(QString::fromUtf8("老同学"));
  key(Page->GroupNameEditor(), Qt::Key_Return);
  EXPECT_EQ(Page->GroupNameEditor(), nullptr);
  ASSERT_EQ(Sent("/q7v/606.q").size(), 1u);
  EXPECT_EQ(Sent("/q7v/606.q")[0].Param("id"), "5");
  EXPECT_EQ(Sent("/q7v/606.q")[0].Param("n"), "老同学");
  EXPECT_EQ(GbkToUtf8(BuddyNodeText(Group("5").Data)), "老同学(1/2)");

  // A new group opens its editor at once.
  Page->NewGroupMenuItemClick();
  ASSERT_NE(Page->GroupNameEditor(), nullptr);
  EXPECT_EQ(Page->GroupNameEditor()->text().toStdString(), "新组");
}

TEST_F(FriendsPageTest, ASelectedBuddysPictureArrivesFromTheAddressOfRequest605) {
  LogIn();
  EXPECT_NE(BuddyPictureUrl(Page->BuddyPictureUrls, "10003").find("/pic/120x120/u10003.png"), std::string::npos);
  Select(kBuddyNode, "10003");
  auto loaded = [&] {
    const TBuddyNodePlace place = FindBuddyNode(Page->Tree(), "10003", {kBuddyNode});
    return place.Found() && Page->Tree().Roots[place.Root].Children[place.Child].Data.PictureLoaded != 0;
  };
  ASSERT_TRUE(WaitUntil(loaded));
  ASSERT_NE(Page->ProfilePanel->BuddyImage->pixmap().width(), 0);
  // A chat window's question is answered from the node now.
  TPicture picture;
  Page->OnBuddyPictureNeeded("10003", picture);
  EXPECT_EQ(picture.Width(), 120);
}

TEST_F(FriendsPageTest, TheChatOfTheDirectoryHoldsThePagesHandlersUntilThePageGoes) {
  EXPECT_EQ(Chat.Installs, 1);
  ASSERT_TRUE(Chat.Handlers.OnRequestAgreed);
  LogIn();
  Page->UpdateBuddyTimer->stop();
  Chat.Handlers.OnRequestAgreed(Notice("20021", "20"));
  EXPECT_TRUE(Page->RowOf(kBuddyNode, "20021"));
  Chat.Handlers.OnBuddyRemoved(Notice("20021"));
  EXPECT_FALSE(Page->RowOf(kBuddyNode, "20021"));
  TPicture picture;
  Chat.Handlers.OnGetBuddyPicture("10003", picture);  // not loaded yet: the download is asked for
  Select(kBuddyNode, "10004");
  Page->OpenBuddyChat();
  EXPECT_EQ(Calls.back(), "chat 10004");
  Page->LoggedOut();
  Page.reset();
  EXPECT_FALSE(Chat.Handlers.OnRequestAgreed);
  EXPECT_FALSE(Chat.Handlers.OnGetBuddyPicture);

  // A page that finds no chat module installs nothing and its calls only reach the log.
  Harness.Directory.Remove(Chat);
  MakePage();
  EXPECT_EQ(Chat.Installs, 1);
  Calls.clear();
  LogIn();
  Page->AddBuddy("20001");
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(Queued.empty());
  EXPECT_TRUE(Page->RowOf(kPendingBuddyNode, "20001"));
}

class FindUsersTest : public FriendsPageTest {
 protected:
  TSearchUsersSettings Search() {
    TSearchUsersSettings search;
    search.Services = Services;
    search.AddBuddy = [this](const TUserInfo& user) { Calls.push_back("add " + user.Id); };
    return search;
  }
};

TEST_F(FindUsersTest, SearchesPageThroughTheResultsAndAddsTheSelectedUser) {
  TSearchUserForm form(Search());
  form.show();
  form.SearchButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "未填写用户登录名！");
  form.NickNameRadio->setChecked(true);
  form.SearchButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "未填写用户昵称！");
  EXPECT_EQ(form.SearchStep, 0);
  form.AddBuddyButtonClick();

  form.OnlineRadio->setChecked(true);
  form.SearchButtonClick();
  EXPECT_EQ(form.SearchStep, 1);
  EXPECT_EQ(form.ResultVirtualTree->TotalCount(), 20);
  EXPECT_TRUE(form.NextPageButton->isEnabled());
  EXPECT_FALSE(form.PrevPageButton->isEnabled());
  // A next page that fails leaves the page shown and its offset.
  standin::TAnswer refused;
  refused.Status = "011";
  Host().Script("/q7v/609.q", refused);
  EXPECT_ANY_THROW(form.NextPageButtonClick());
  EXPECT_EQ(form.SearchOffset, 0);
  EXPECT_EQ(form.ResultVirtualTree->TotalCount(), 20);
  EXPECT_EQ(form.CurPageLabel->text().toStdString(), "当前是第1页");
  form.NextPageButtonClick();
  EXPECT_EQ(form.ResultVirtualTree->TotalCount(), 14);
  EXPECT_FALSE(form.NextPageButton->isEnabled());
  EXPECT_TRUE(form.PrevPageButton->isEnabled());
  EXPECT_EQ(form.CurPageLabel->text().toStdString(), "当前是第2页");
  const auto sent = Sent("/q7v/609.q");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].Param("f"), "0");
  EXPECT_EQ(sent[2].Param("st"), "20");
  EXPECT_EQ(sent[2].Param("rc"), "20");

  form.AddBuddyButtonClick();
  EXPECT_EQ(Harness.LastBoxText(), "请选择要添加的用户！");
  form.ResultVirtualTree->SetFocusedNode(form.ResultVirtualTree->GetFirst());
  form.ResultVirtualTree->SetSelected(form.ResultVirtualTree->GetFirst(), true);
  form.AddBuddyButtonClick();
  EXPECT_EQ(Calls.back().rfind("add ", 0), 0u);

  // Back on the type page: every box at "不限" sends "||"; a page of exactly
  // twenty rows is followed by one without any.
  form.PrevStepButtonClick();
  form.AdvancedRadio->setChecked(true);
  form.SearchButtonClick();
  EXPECT_EQ(Sent("/q7v/609.q").back().Param("s"), "||");
  EXPECT_EQ(Sent("/q7v/609.q").back().Param("f"), "3");
  form.NextPageButtonClick();
  form.NextPageButtonClick();
  EXPECT_EQ(form.ResultVirtualTree->TotalCount(), 11);
  {
    auto& buddies = test::PageStandin().State<standin::TBuddiesState>(standin::kBuddiesModule);
    std::lock_guard<std::mutex> lock(buddies.Mutex);
    for (int i = 1; i <= 11; ++i) buddies.Users.erase(std::to_string(20034 + i));
  }
  form.NextPageButtonClick();
  EXPECT_EQ(form.ResultVirtualTree->TotalCount(), 0);
  EXPECT_FALSE(form.NextPageButton->isEnabled());
}

TEST_F(FindUsersTest, OpeningTwiceKeepsOneWindowAndBringsItForward) {
  ShowSearchUsers(Search());
  const HWND first = FindLocalWindow(kSearchUsersWindowClass);
  ASSERT_NE(first, 0);
  QWidget* form = WidgetOfWindow(first);
  ASSERT_NE(form, nullptr);
  form->showMinimized();
  ShowSearchUsers(Search());
  EXPECT_EQ(FindLocalWindow(kSearchUsersWindowClass), first);
  EXPECT_FALSE(form->isMinimized());
  SendMessage(first, UM_DISABLEFORM, 0, 0);
  EXPECT_TRUE(WaitUntil([] { return FindLocalWindow(kSearchUsersWindowClass) == 0; }));
}

TEST(AddBuddyHintForm, OkWithAnEmptyTextSendsHello) {
  TAddBuddyHintForm form;
  form.OKButtonClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(GbkToUtf8(form.RequestText()), "你好！");
  TAddBuddyHintForm other;
  other.RequestMemo->setPlainText(QString::fromUtf8("你好，我是小明"));
  other.OKButtonClick();
  EXPECT_EQ(GbkToUtf8(other.RequestText()), "你好，我是小明");
  TAddBuddyHintForm cancelled;
  cancelled.HandleMessage(UM_DISABLEFORM, 0, 0);
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// The dialog minimises from its skinned caption as an ordinary window does,
// not rolled up to its caption bar, and comes back whole.
TEST(AddBuddyHintForm, CaptionMinimiseMinimisesTheWindowThroughTheSystem) {
  TAddBuddyHintForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  QAbstractButton* minimise = form.spDynamicSkinForm1->CaptionButton(biMinimize);
  ASSERT_NE(minimise, nullptr);
  QTest::mouseClick(minimise, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return form.isMinimized(); }));
  EXPECT_FALSE(form.spDynamicSkinForm1->RolledUp());
  form.showNormal();
  EXPECT_EQ(form.size(), QSize(335, 185));
  EXPECT_TRUE(form.RequestMemo->isVisible());
}

}  // namespace
}  // namespace yoxa
