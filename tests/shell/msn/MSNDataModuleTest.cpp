#include <gtest/gtest.h>
#include <QLabel>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/msn/GetMSNLoginInfoUnit.h"
#include "shell/msn/MSNMsgUnit.h"
#include "tests/TestSupport.h"
#include "tests/controls/ControlsTestSupport.h"
#include "tests/msn/MsnStandinSuite.h"
#include "tools/standin/MsnServers.h"
#include "tools/standin/Standin.h"

namespace yoxa {
namespace {

using test::WaitUntil;
using testing_support::WhenShown;

// The broadcast module against the stand-in's MSN servers.
class MSNDataModuleTest : public test::TMsnStandinSuite {
 protected:
  static void Account(const std::string& login, std::vector<std::string> forward, int version = 10,
                      const std::string& passport = "ok") {
    standin::TMsnAccount account;
    account.Password = "pw&1";
    account.Version = version;
    account.Passport = passport;
    for (const auto& contact : forward) account.Contacts.push_back({contact, contact.substr(0, 2), 1 | 8, "0", true});
    // on the reverse list only: never a recipient
    account.Contacts.push_back({"fan-of-" + login, "Fan", 8, "0", true});
    Servers().SetAccount(login, account);
  }
  // The texts the account sent to one contact, in the order they came.
  static std::vector<std::u16string> TextsTo(const std::string& from, const std::string& to) {
    std::vector<std::u16string> texts;
    for (const auto& m : Servers().Messages()) {
      // The text starts after the blank line that ends the message's headers; the 4 skips
      // "\r\n\r\n" itself.
      if (m.From == from && m.To == to) texts.push_back(Utf8ToUtf16(m.Payload.substr(m.Payload.find("\r\n\r\n") + 4)));
    }
    return texts;
  }
  static int MessagesFrom(const std::string& from) {
    int count = 0;
    for (const auto& m : Servers().Messages()) count += m.From == from;
    return count;
  }
};

// A module whose login dialog and notices are scripted.
struct TScriptedModule {
  struct TAnswer {
    std::string Login, Password;
    bool Keep = false;
  };
  std::deque<TAnswer> Answers;  // none left: the dialog is cancelled
  // Counts cancelled dialogs too, so 0 proves that the module had a login without asking.
  int Asked = 0;
  std::vector<std::string> Notices;  // UTF-8
  std::unique_ptr<TMSNDataModule> Module;

  // The callbacks hold this object's address, so it must stay where it was built for as long as
  // the module lives.
  explicit TScriptedModule(const TMsnSettings& settings) {
    TMSNDataModuleCollaborators with;
    with.Settings = settings;
    with.GetLoginInfo = [this](std::string& login, std::string& password, bool& keep) {
      ++Asked;
      // Emptied before the script is looked at, as the real dialog does on Cancel; the keep flag
      // is left alone in that case.
      login.clear();
      password.clear();
      if (Answers.empty()) return;
      login = Answers.front().Login;
      password = Answers.front().Password;
      keep = Answers.front().Keep;
      Answers.pop_front();
    };
    with.ShowMessage = [this](const std::string& gbk) { Notices.push_back(GbkToUtf8(gbk)); };
    with.SendDelayMs = 10;
    with.NotSentNoticeDelayMs = 100;
    Module = std::make_unique<TMSNDataModule>(with);
  }
  // With the arrow a test reaches the module itself, with the dot the script around it:
  // module->State() against module.Asked.
  TMSNDataModule* operator->() { return Module.get(); }
};

// Uses the real dialog and message box, so no callbacks are set. One round per protocol version,
// each with its own account, so that messages of the first round are not counted in the second.
TEST_F(MSNDataModuleTest, WithTheDialogQueuedTextsReachEachContactInOrderAndALaterSendIsConfirmed) {
  for (int version : {10, 9}) {
    const std::string login = "bc" + std::to_string(version) + "@yoxa.test";
    Account(login, {"c1@yoxa.test", "c2@yoxa.test"}, version);
    // The order checks below look for the first matching line, which must not be one from the
    // round before.
    Servers().ClearLog();
    TMSNDataModuleCollaborators with;
    with.Settings = Settings();
    with.SendDelayMs = 10;
    TMSNDataModule module(with);
    // Both texts wait for the login; the first carries characters outside the
    // system code page and must go out unchanged.
    const std::u16string first = u"推荐 \U0001F3B5 한국어 http://yoxa.test/p?id=1";
    const std::u16string second = u"第二条";
    // The dialog's login is kept: the second text waits for the same login
    // without asking again.
    WhenShown<TGetMSNLoginInfoForm>([&](TGetMSNLoginInfoForm* form) {
      form->LoginIDEdit->setText(QString::fromStdString(login));
      form->LoginPassEdit->setText(QStringLiteral("pw&1"));
      form->SaveCheckBox->setChecked(true);
      form->OKButton->click();
    });
    // Empty login and password make the module ask. The call returns after OK with the login still
    // running, which is why the state can be checked right away.
    module.SendMsnTextToContacts(first, "", "");
    EXPECT_EQ(module.State(), TMSNDataModule::stLoggingIn) << version;
    EXPECT_TRUE(module.KeepLogin());
    module.SendMsnTextToContacts(second, "", "");
    EXPECT_EQ(module.Slots()[1], second);
    // The wait popup is up while the login runs and gone once it has ended.
    EXPECT_NE(WaitHintForm, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return module.State() == TMSNDataModule::stLoggedIn; })) << version;
    EXPECT_EQ(WaitHintForm, nullptr);
    EXPECT_EQ(module.Contacts(), (std::vector<std::string>{"c1@yoxa.test", "c2@yoxa.test"}));
    for (const char* contact : {"c1@yoxa.test", "c2@yoxa.test"}) {
      ASSERT_TRUE(WaitUntil([&] { return TextsTo(login, contact).size() == 2; })) << version << contact;
      EXPECT_EQ(TextsTo(login, contact), (std::vector<std::u16string>{first, second})) << version << contact;
    }
    // The presence goes out before the first conversation is asked for.
    const auto lines = Servers().Lines();
    // Gives the index of the first line that contains the text, or -1. A missing line would count
    // as earlier than all others, so the left side of an order check is first asserted to be
    // there.
    const auto at = [&lines](const std::string& start) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(start) != std::string::npos) return static_cast<int>(i);
      }
      return -1;
    };
    // Dispatch, then the notification server it named, with Passport over
    // the verified HTTPS server in between.
    ASSERT_GE(at("dispatch USR "), 0);
    EXPECT_LT(at("dispatch USR "), at("ns" + std::to_string(version) + " USR "));
    bool passport = false;
    for (const auto& request : Standin->Log().ForServer("login")) passport |= request.Path == "/login.srf";
    EXPECT_TRUE(passport);
    ASSERT_GE(at(" CHG "), 0);
    EXPECT_LT(at(" CHG "), at(" SB"));
    EXPECT_GT(Servers().QryAnswersGood(), 0);
    // The server sent at least one challenge during the session, and no answer to it was wrong.
    EXPECT_EQ(Servers().QryAnswersBad(), 0);
    // The password must not reach the notification server, neither as typed nor percent-encoded,
    // where "&" becomes "%26" and "pw&1" becomes "pw%261".
    EXPECT_EQ(Servers().NotificationBytes().find("pw&1"), std::string::npos);
    EXPECT_EQ(Servers().NotificationBytes().find("pw%261"), std::string::npos);

    // Logged in and kept: the next text goes to the remembered contacts at
    // once, without the dialog, and is confirmed.
    std::string notice;
    // The label is read inside the callback because the send returns after the box has closed. It
    // is stored as GBK and converted back for the comparison.
    WhenShown<TMessageBoxForm>([&](TMessageBoxForm* box) {
      notice = QStringToGbk(box->MsgLabel->text());
      box->Button1->click();
    });
    module.SendMsnTextToContacts(u"third", "", "");
    EXPECT_EQ(GbkToUtf8(notice), "消息已发送！");
    for (const char* contact : {"c1@yoxa.test", "c2@yoxa.test"}) {
      ASSERT_TRUE(WaitUntil([&] { return TextsTo(login, contact).size() == 3; })) << version << contact;
      EXPECT_EQ(TextsTo(login, contact).back(), u"third");
    }
    // Three texts to two contacts make 6; a seventh would have gone to the contact on the reverse
    // list.
    EXPECT_EQ(MessagesFrom(login), 6) << "nothing to the reverse-only contact";
  }
}

// The script has no answers, so the dialog gives an empty login. The text is not left in a slot,
// or it would go out with a later login.
TEST_F(MSNDataModuleTest, ACancelledDialogSendsNothingAndStaysIdle) {
  TScriptedModule module(Settings());
  module->SendMsnTextToContacts(u"text", "", "");
  EXPECT_EQ(module.Asked, 1);
  EXPECT_EQ(module->State(), TMSNDataModule::stIdle);
  EXPECT_EQ(module->Slots()[0], u"");
  EXPECT_TRUE(module.Notices.empty());
  EXPECT_EQ(WaitHintForm, nullptr);
}

TEST_F(MSNDataModuleTest, AKeptLoginIsUsedUntilPassportRefusesIt) {
  Account("keep@yoxa.test", {"k1@yoxa.test"});
  TScriptedModule module(Settings());
  // Both answers ask to be kept. The first has a wrong password, so the module must forget it
  // despite the flag and come back for the second.
  module.Answers = {{"keep@yoxa.test", "wrong", true}, {"keep@yoxa.test", "pw&1", true}};
  module->SendMsnTextToContacts(u"one", "", "");
  ASSERT_TRUE(WaitUntil([&] { return !module.Notices.empty(); }));
  EXPECT_EQ(module.Notices, (std::vector<std::string>{"MSN登录失败，可能用户名或密码有误！"}));
  EXPECT_EQ(module->State(), TMSNDataModule::stIdle);
  EXPECT_FALSE(module->KeepLogin());
  EXPECT_EQ(module->SavedLogin(), "");
  EXPECT_EQ(WaitHintForm, nullptr);

  module->SendMsnTextToContacts(u"two", "", "");
  EXPECT_EQ(module.Asked, 2);  // the pair was forgotten: asked again
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stLoggedIn; }));
  // The refused login's text stayed queued and went out with the next one.
  ASSERT_TRUE(WaitUntil([&] { return TextsTo("keep@yoxa.test", "k1@yoxa.test").size() == 2; }));
  EXPECT_EQ(TextsTo("keep@yoxa.test", "k1@yoxa.test"), (std::vector<std::u16string>{u"one", u"two"}));
  module->SendMsnTextToContacts(u"three", "", "");
  EXPECT_EQ(module.Asked, 2);  // kept: never asked again
  // The module is logged in and its contacts are known, so the text is sent and confirmed within
  // the call; the two before it went out from the slots without this notice.
  EXPECT_EQ(module.Notices.back(), "消息已发送！");
  ASSERT_TRUE(WaitUntil([&] { return TextsTo("keep@yoxa.test", "k1@yoxa.test").size() == 3; }));
  EXPECT_EQ(TextsTo("keep@yoxa.test", "k1@yoxa.test").back(), u"three");
}

TEST_F(MSNDataModuleTest, TenSlotsHoldTheLoginsTextsAndAFailedLoginKeepsThem) {
  // "stall" leaves the Passport login without an end, so the module stays in stLoggingIn until the
  // 300 ms limit below.
  Account("stall@yoxa.test", {"s1@yoxa.test"}, 10, "stall");
  TMsnSettings settings = Settings();
  settings.LoginTimeoutMs = 300;
  TScriptedModule module(settings);
  // Eleven texts, t0 to t10, for ten slots: t9 takes the last one and t10 is dropped without
  // moving the others.
  for (int i = 0; i < 11; ++i) {
    module->SendMsnTextToContacts(u"t" + Utf8ToUtf16(std::to_string(i)), "stall@yoxa.test", "pw&1");
  }
  // While a login is running, a text for another account neither takes a slot nor changes which
  // login is under way.
  module->SendMsnTextToContacts(u"another account's", "other@yoxa.test", "pw&1");
  EXPECT_EQ(module->State(), TMSNDataModule::stLoggingIn);
  for (int i = 0; i < kMsnTextSlots; ++i) {
    EXPECT_EQ(module->Slots()[i], u"t" + Utf8ToUtf16(std::to_string(i)));
  }
  // The stalled Passport login times out: idle, popup closed, texts kept.
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stIdle; }));
  EXPECT_EQ(WaitHintForm, nullptr);
  EXPECT_EQ(module->Slots()[9], u"t9");
  // A login that runs out of time ends without a notice, unlike one whose password is refused.
  EXPECT_TRUE(module.Notices.empty());
  EXPECT_EQ(module.Asked, 0);  // a login given by the caller needs no dialog
}

TEST_F(MSNDataModuleTest, ARefusedConnectionGoesIdleAndTheTextGoesWithTheNextLogin) {
  Account("refused@yoxa.test", {"r1@yoxa.test"});
  TMsnSettings settings = Settings();
  settings.DispatchPort = 9;  // nobody listens
  TScriptedModule module(settings);
  module->SendMsnTextToContacts(u"first", "refused@yoxa.test", "pw&1");
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stIdle; }));
  EXPECT_EQ(WaitHintForm, nullptr);
  EXPECT_EQ(module->Slots()[0], u"first");

  // The port is changed on the same module's client, since a new module would start with empty
  // slots and "first" would be lost.
  module->MSNClient().Port = static_cast<uint16_t>(Servers().DispatchPort());
  module->SendMsnTextToContacts(u"second", "refused@yoxa.test", "pw&1");
  ASSERT_TRUE(WaitUntil([&] { return TextsTo("refused@yoxa.test", "r1@yoxa.test").size() == 2; }));
  EXPECT_EQ(TextsTo("refused@yoxa.test", "r1@yoxa.test"), (std::vector<std::u16string>{u"first", u"second"}));
  EXPECT_EQ(module->State(), TMSNDataModule::stLoggedIn);
}

// The contacts belong to the login. They have to go before the new login starts, or the new
// account would write to the old one's contacts.
TEST_F(MSNDataModuleTest, ASendWithAnotherLoginDropsThePreviousAccountsContacts) {
  Account("first@yoxa.test", {"x1@yoxa.test"});
  Account("second@yoxa.test", {"y1@yoxa.test"}, 9);
  TScriptedModule module(Settings());
  module->SendMsnTextToContacts(u"to x", "first@yoxa.test", "pw&1");
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stLoggedIn; }));
  EXPECT_EQ(module->Contacts(), (std::vector<std::string>{"x1@yoxa.test"}));
  ASSERT_TRUE(WaitUntil([&] { return TextsTo("first@yoxa.test", "x1@yoxa.test").size() == 1; }));

  module->SendMsnTextToContacts(u"to y", "second@yoxa.test", "pw&1");
  EXPECT_TRUE(module->Contacts().empty());
  // The state has left stLoggedIn by the time the call returns, so the wait below cannot be met by
  // the first account's login.
  EXPECT_EQ(module->State(), TMSNDataModule::stLoggingIn);
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stLoggedIn; }));
  EXPECT_EQ(module->Contacts(), (std::vector<std::string>{"y1@yoxa.test"}));
  ASSERT_TRUE(WaitUntil([&] { return TextsTo("second@yoxa.test", "y1@yoxa.test").size() == 1; }));
  EXPECT_EQ(TextsTo("first@yoxa.test", "x1@yoxa.test"), (std::vector<std::u16string>{u"to x"}));
  EXPECT_TRUE(module.Notices.empty());
}

TEST_F(MSNDataModuleTest, AnEmptyForwardListEndsLoggedInWithNothingSent) {
  Account("lonely@yoxa.test", {});
  TScriptedModule module(Settings());
  module->SendMsnTextToContacts(u"nobody", "lonely@yoxa.test", "pw&1");
  ASSERT_TRUE(WaitUntil([&] { return module->State() == TMSNDataModule::stLoggedIn; }));
  EXPECT_TRUE(module->Contacts().empty());
  // The slot is emptied even though there was nobody to send to, so the text does not turn up in a
  // later login.
  EXPECT_EQ(module->Slots()[0], u"");
  EXPECT_EQ(WaitHintForm, nullptr);
  EXPECT_EQ(MessagesFrom("lonely@yoxa.test"), 0);
}

TEST_F(MSNDataModuleTest, TextsOfConversationsNobodyJoinedAreToldInOneNotice) {
  standin::TMsnAccount account;
  account.Password = "pw&1";
  // The last value says whether the contact joins when called; the two with false leave their
  // conversations empty.
  account.Contacts = {{"joins@yoxa.test", "Jo", 1 | 8, "0", true},
                      {"away1@yoxa.test", "A1", 1 | 8, "0", false},
                      {"away2@yoxa.test", "A2", 1 | 8, "0", false}};
  Servers().SetAccount("partly@yoxa.test", account);
  TMsnSettings settings = Settings();
  // A conversation that nobody joins is given up after this time, and its texts then count as not
  // sent.
  settings.SwitchboardTimeoutMs = 3000;
  TScriptedModule module(settings);
  module->SendMsnTextToContacts(u"推荐一首歌", "partly@yoxa.test", "pw&1");
  module->SendMsnTextToContacts(u"second", "partly@yoxa.test", "pw&1");
  ASSERT_TRUE(WaitUntil([&] { return !module.Notices.empty(); }));
  // Both absent contacts missed the same two texts, so they share one line of names with the texts
  // below it. The one who joined is not named.
  EXPECT_EQ(module.Notices, (std::vector<std::string>{"以下MSN消息没有发出，对方没有加入对话：\n"
                                                      "发给 away1@yoxa.test、away2@yoxa.test：\n"
                                                      "推荐一首歌\n"
                                                      "second"}));
  EXPECT_EQ(TextsTo("partly@yoxa.test", "joins@yoxa.test"), (std::vector<std::u16string>{u"推荐一首歌", u"second"}));
  EXPECT_EQ(module->State(), TMSNDataModule::stLoggedIn);
}

// Each entry pairs a set of texts with the contacts that missed it. Of seven contacts five are
// named and the total, 7, is given; an entry without contacts gets its texts and no line of names.
TEST(MSNDataModuleNotice, ContactsPastTheFifthAreCountedAndEachSetOfTextsHasItsLine) {
  EXPECT_EQ(
      TextsNotSentNotice({{{"a"}, {"c1", "c2", "c3", "c4", "c5", "c6", "c7"}}, {{"b", "c"}, {"c8"}}, {{"d"}, {}}}),
      "以下MSN消息没有发出，对方没有加入对话：\n"
      "发给 c1、c2、c3、c4、c5 等7位联系人：\na\n"
      "发给 c8：\nb\nc\n"
      "d");
}

TEST_F(MSNDataModuleTest, ASessionEndedByAnErrorLeavesItsCauseInTheLog) {
  TScriptedModule module(Settings());
  testing::internal::CaptureStderr();
  // Fed straight into the session, with no server involved. The length is 2 to the 40th, far more
  // than 32 bits hold, and must end the session instead of being waited for.
  module->MSNClient().NotificationSession()->Receive(std::string("NOT 1099511627776\r\n"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("MSN: session ended by error 1002: payload length \"1099511627776\""), std::string::npos) << log;
  EXPECT_EQ(module->State(), TMSNDataModule::stIdle);
}

TEST(MSNDataModuleOwner, TheStartTakesTheMsnSettingsOfTheInstallAndTheStopEndsTheModule) {
  test::TTempFolder folder;
  const std::filesystem::path config = folder.Path() / "Config.ini";
  WriteFileAtomically(config, "[MSN]\r\nDISPATCH_HOST=127.0.0.2\r\nDISPATCH_PORT=2863\r\nLOGIN_TIMEOUT_MS=5000\r\n");
  // The owner's start replaces the program's MSN settings, so they are saved here and put back at
  // the end for the other tests.
  const TMsnSettings before = MsnSettings();
  {
    // The global module exists as long as this owner does; leaving the block ends it, which the
    // check after the block relies on.
    TMSNDataModuleOwner owner(config);
    ASSERT_NE(MSNDataModule, nullptr);
    EXPECT_EQ(MSNDataModule->MSNClient().Host, "127.0.0.2");
    EXPECT_EQ(MSNDataModule->MSNClient().Port, 2863);
    EXPECT_EQ(MSNDataModule->MSNClient().Settings().LoginTimeoutMs, 5000);
    EXPECT_EQ(MSNDataModule->State(), TMSNDataModule::stIdle);
  }
  EXPECT_EQ(MSNDataModule, nullptr);
  {
    // Without the file the built-in values hold.
    TMSNDataModuleOwner owner(folder.Path() / "missing.ini");
    EXPECT_EQ(MSNDataModule->MSNClient().Host, "messenger.hotmail.com");
  }
  SetMsnSettings(before);
  SendMsnTextToContacts(u"no module: nothing happens", "a@x", "p");
}

}  // namespace
}  // namespace yoxa
