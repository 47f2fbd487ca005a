// The chat engine as the friends page reaches it: found in the page directory
// while it lives, the page's calls reach the engine and the page's handlers
// answer the engine's events until they are taken out.
#include "shell/app/FriendsPageChat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/community/chat/ChatUnit.h"

namespace yoxa {
namespace {

// A chat window that keeps what the engine shows in it.
class TKeptChatWindow final : public IChatWindow {
 public:
  explicit TKeptChatWindow(const TUserInfo& partner) : Partner_(partner) {}
  const TUserInfo& Partner() const override { return Partner_; }
  void SetPartner(const TUserInfo& partner) override { Partner_ = partner; }
  void AddIncoming(const TReceiveChatInfo&) override {}
  void SetFlashing(int32_t) override {}
  void SendLinkReply(const std::string&) override {}
  void ShowNotSent(const TChatInfo&) override {}
  void SetFriendPicture(const QImage& picture) override { FriendPicture = picture; }
  void SetOwnPicture(const QImage& picture) override { OwnPicture = picture; }
  void SetBuddyInfoLabel(const std::string&) override {}
  void BringToFront() override { ++BroughtToFront; }
  bool OwnsLinkSender(const QObject*) const override { return false; }
  void DetachEngine() override {}
  void LoggedOut() override {}

  TUserInfo Partner_;
  // The last picture given is kept; a null image means that none has come.
  QImage FriendPicture, OwnPicture;
  int BroughtToFront = 0;
};

// Comparing two QImages compares their pixels, so a colour of its own for each source tells them
// apart: blue is the user's, red the buddy's, green the one a handler supplies.
QImage Filled(Qt::GlobalColor colour) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

class FriendsPageChatTest : public ::testing::Test {
 protected:
  FriendsPageChatTest() {
    User.Id = "10001";
    User.Picture = std::make_shared<TPicture>();
    User.Picture->Image = Filled(Qt::blue);
    TPageSession session;
    // The session points at the fixture's User, so User has to outlive the engine, and a later
    // change to it is seen through the same pointer.
    session.User = &User;
    TChatSettings settings;
    settings.JobPollInterval = 5;
    // The engine gets a bare pointer while Windows owns the object. Holding unique_ptrs keeps each
    // window at its address when the vector grows.
    settings.MakeChatWindow = [this](TChat&, const TUserInfo& partner, bool) -> IChatWindow* {
      Windows.push_back(std::make_unique<TKeptChatWindow>(partner));
      return Windows.back().get();
    };
    Engine = std::make_unique<TChat>(session, std::move(settings));
  }
  // The engine goes first because it was given pointers to User and to the windows, and its
  // factory writes into Windows. Standing last among the members gives the same order; keep it so
  // when adding one.
  ~FriendsPageChatTest() override { Engine.reset(); }

  TUserInfo User;
  TPageDirectory Directory;
  std::vector<std::unique_ptr<TKeptChatWindow>> Windows;
  std::unique_ptr<TChat> Engine;
};

TEST_F(FriendsPageChatTest, ThePagesCallsReachTheEngine) {
  TFriendsPageChat chat(*Engine, &Directory);
  chat.StartPolling();
  EXPECT_TRUE(Engine->IsPolling());
  chat.StopPolling();
  EXPECT_FALSE(Engine->IsPolling());

  TChatInfo request;
  request.ToId = "10002";
  request.Text = "hello";
  request.Kind = "21";
  chat.QueueMessage(request);
  ASSERT_EQ(Engine->QueuedMessages().size(), 1u);
  // Read from the engine itself, not through the wrapper: the request arrived with its Kind
  // unchanged.
  EXPECT_EQ(Engine->QueuedMessages()[0]->Kind, "21");

  // A buddy's chat opens in the foreground, with his picture and the user's.
  TUserInfo partner;
  partner.Id = "10002";
  chat.OpenChatForm(partner);
  ASSERT_EQ(Windows.size(), 1u);
  // A second open for the same Id must find the window of the first: the count stays at 1 and no
  // second window is made.
  chat.OpenChatForm(partner);
  EXPECT_EQ(Windows.size(), 1u);
  // Counted over both opens, BringToFront has been called once.
  EXPECT_EQ(Windows[0]->BroughtToFront, 1);
  TPicture picture;
  picture.Image = Filled(Qt::red);
  // The window is found by the partner's Id, "10002", which it was opened with.
  chat.SetBuddyPicture("10002", picture);
  EXPECT_EQ(Windows[0]->FriendPicture, picture.Image);
  chat.RefreshOwnPicture();
  EXPECT_EQ(Windows[0]->OwnPicture, User.Picture->Image);
}

// The engine's events are plain callables, so the test fires them itself and needs no server to
// send a notice.
TEST_F(FriendsPageChatTest, ThePagesHandlersAnswerTheEnginesEventsUntilTheyAreTakenOut) {
  TFriendsPageChat chat(*Engine, &Directory);
  std::vector<std::string> events;
  TFriendsChatHandlers handlers;
  handlers.OnRequestAgreed = [&](const TReceiveChatInfo& notice) { events.push_back("agreed " + notice.FromId); };
  handlers.OnBuddyRemoved = [&](const TReceiveChatInfo& notice) { events.push_back("removed " + notice.FromId); };
  // The page's handler fills a TPicture while the engine's event hands over a QImage; the wrapper
  // stands between the two and passes the picture on.
  handlers.OnGetBuddyPicture = [&](const std::string& userId, TPicture& picture) {
    events.push_back("picture " + userId);
    picture.Image = Filled(Qt::green);
  };
  chat.InstallFriendsHandlers(handlers);
  // Handlers the page has not are none on the engine either.
  EXPECT_FALSE(Engine->OnChatMessage);
  TReceiveChatInfo notice;
  notice.FromId = "20021";
  // An assertion that ends the test, because calling an empty std::function on the next line would
  // throw.
  ASSERT_TRUE(Engine->OnRequestAgreed);
  Engine->OnRequestAgreed(notice);
  Engine->OnBuddyRemoved(notice);
  QImage image;
  Engine->OnGetBuddyPicture("10003", image);
  // One entry per event, in the order fired, shows that no event reached another's handler or
  // arrived twice.
  EXPECT_EQ(events, (std::vector<std::string>{"agreed 20021", "removed 20021", "picture 10003"}));
  EXPECT_EQ(image, Filled(Qt::green));

  // The handlers hold events by reference, so the engine must not keep them beyond the page's
  // life; afterwards each of the three is empty again.
  chat.RemoveFriendsHandlers();
  EXPECT_FALSE(Engine->OnRequestAgreed);
  EXPECT_FALSE(Engine->OnBuddyRemoved);
  EXPECT_FALSE(Engine->OnGetBuddyPicture);
}

// The inner block is the wrapper's whole life: inside it the directory finds the object and the
// engine has the handler, after it both are gone without a call to RemoveFriendsHandlers.
TEST_F(FriendsPageChatTest, TheDirectoryOffersItWhileItLivesAndTheEngineKeepsNoHandlerOfItsPage) {
  TPageServices services;
  services.Pages = &Directory;
  {
    TFriendsPageChat chat(*Engine, &Directory);
    // Compares addresses: the directory hands out this very object, not a copy.
    EXPECT_EQ(FindPage<IFriendsChat>(services), &chat);
    TFriendsChatHandlers handlers;
    handlers.OnRequestAccepted = [](const TReceiveChatInfo&) {};
    chat.InstallFriendsHandlers(handlers);
    EXPECT_TRUE(Engine->OnRequestAccepted);
  }
  // A lookup after the destructor must give null, since an entry left behind would point to a dead
  // object.
  EXPECT_EQ(FindPage<IFriendsChat>(services), nullptr);
  EXPECT_FALSE(Engine->OnRequestAccepted);
}

}  // namespace
}  // namespace yoxa
