#include "shell/login/PartnerLogin.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QWebEnginePage>
#include <optional>

#include "platform/Thread.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/LogInForm.h"
#include "shell/web/zW6Viewer.h"
#include "tests/shell/login/LoginTestSupport.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

// What a partner page puts after "response=": base64, each character raised
// by the offset.
std::string ScrambleResponse(const std::string& plain, int32_t offset) {
  // With offset 3 the highest base64 letter, "z", becomes "}" and the padding "=" becomes "@", so
  // the text stays within ASCII.
  std::string text = QByteArray::fromStdString(plain).toBase64().toStdString();
  for (char& c : text) c = static_cast<char>(c + offset);
  return text;
}

// The fee host is a URL with scheme and port, while the partner hosts are bare names.
TLoginSettings Settings() {
  TLoginSettings settings;
  settings.FeeHost = "http://fee.test:8080";
  settings.KestrelHost = "passport.kestrel.test";
  settings.MarlinHost = "passport.marlin.test";
  settings.KestrelLoginPage = "http://passport.kestrel.test/login";
  settings.MarlinLoginPage = "http://passport.marlin.test/login";
  return settings;
}

// There are three outcomes. An address on another host or page is no answer and is passed over;
// one on the right host and page is refused if its flag or fields are bad; the rest is accepted.
TEST(PartnerLoginAnswerTest, OnlyAWholeAnswerFromAPartnerOrTheFeeHostCounts) {
  const TLoginSettings settings = Settings();
  const std::string whole = ScrambleResponse("S1|1000|127.0.0.1:99|10001|tester@yoxa|pw|x", 3);
  const auto address = [](const std::string& host, const char* page, const char* flag, const std::string& response) {
    return "http://" + host + "/fee/" + page + "?success=" + flag + "&response=" + response;
  };
  // The six fields in order: session, key, request host, user id, login name and password. One
  // more or one less is refused.
  const std::string six = ScrambleResponse("S1|1000|127.0.0.1:99|10001|tester@yoxa|pw", 3);
  struct TCase {
    const char* Name;
    std::string Address;
    TPartnerLoginAnswer::TKind Kind;
  };
  const std::vector<TCase> cases = {
      {"fee host, flag 1, six fields", address("fee.test:8080", kKestrelSuccessPage, "1", six),
       TPartnerLoginAnswer::kAccepted},
      {"partner host", address("passport.marlin.test", kMarlinSuccessPage, "1", six), TPartnerLoginAnswer::kAccepted},
      {"flag 0", address("passport.kestrel.test", kKestrelSuccessPage, "0", six), TPartnerLoginAnswer::kRefused},
      {"five fields", address("fee.test", kKestrelSuccessPage, "1", ScrambleResponse("S1|1000|h|10001|tester", 3)),
       TPartnerLoginAnswer::kRefused},
      {"seven fields", address("fee.test", kKestrelSuccessPage, "1", whole), TPartnerLoginAnswer::kRefused},
      {"id not a number", address("fee.test", kKestrelSuccessPage, "1", ScrambleResponse("S1|1000|h|x1|n|p", 3)),
       TPartnerLoginAnswer::kRefused},
      {"no session", address("fee.test", kKestrelSuccessPage, "1", ScrambleResponse("|1000|h|1|n|p", 3)),
       TPartnerLoginAnswer::kRefused},
      {"not base64", address("fee.test", kKestrelSuccessPage, "1", "!!!"), TPartnerLoginAnswer::kRefused},
      {"other host", address("evil.test", kKestrelSuccessPage, "1", six), TPartnerLoginAnswer::kNoAnswer},
      {"trusted host as user name", address("fee.test@evil.test", kKestrelSuccessPage, "1", six),
       TPartnerLoginAnswer::kNoAnswer},
      {"no success page", address("fee.test", "login_kestrel_ap.php", "1", six), TPartnerLoginAnswer::kNoAnswer},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReadPartnerLoginAnswer(c.Address, settings).Kind, c.Kind);
  }
  // The first case is accepted, so its fields can be checked one by one against the order they
  // were packed in.
  const TPartnerLoginAnswer answer = ReadPartnerLoginAnswer(cases[0].Address, settings);
  EXPECT_EQ(answer.Session, "S1");
  EXPECT_EQ(answer.Key, "1000");
  EXPECT_EQ(answer.Host, "127.0.0.1:99");
  EXPECT_EQ(answer.UserId, "10001");
  EXPECT_EQ(answer.LoginName, "tester@yoxa");
  EXPECT_EQ(answer.Password, "pw");
}

class PartnerLoginDialogTest : public TLoginStandinTest {
 protected:
  void SetUp() override {
    TLoginStandinTest::SetUp();
    // This edition is what gives TLogInForm its web layout. The setting is global, so TearDown
    // sets it back for the tests that follow.
    EditionConfig.ApKind = "Kestrel";
    // The guest's session gives the request host that the answer names.
    ASSERT_EQ(LoginAccount(Session(), kGuestLoginName, ""), kLoginDone);
    With.Session = Session();
    With.Settings = Settings();
    With.Settings.FeeHost = "http://127.0.0.1";
  }
  void TearDown() override {
    EditionConfig.ApKind = "YoXa";
    TLoginStandinTest::TearDown();
  }
  // A success address from the fee host for a session the stand-in knows.
  std::string SuccessAddress(const char* flag, bool whole = true) {
    const auto [token, key] = Host().OpenSession("10001");
    std::string plain = token + "|" + std::to_string(key) + "|" + Agent().Host + "|10001|tester@yoxa";
    if (whole) plain += "|test1234";
    return "http://127.0.0.1/fee/" + std::string(kKestrelSuccessPage) + "?success=" + flag +
           "&response=" + ScrambleResponse(plain, With.Settings.ResponseOffset);
  }

  TLoginCollaborators With;
};

// The form is never shown; its handler gets the address as the web view would report it. The
// ticked automatic box has to end up as level 2 in the cache.
TEST_F(PartnerLoginDialogTest, ASuccessAddressMakesItsSessionTheClients) {
  TLogInForm form(With);
  ASSERT_TRUE(form.WebLayout());
  EXPECT_EQ(form.spDynamicSkinForm1->ClientWidth(), 815);
  form.WebSaveAutoCheckBox->setChecked(true);
  form.LoginWebBrowserDocumentComplete(SuccessAddress("1"));
  EXPECT_EQ(form.LoginResult, kLoginDone);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(User().Id, "10001");
  EXPECT_FALSE(User().IsGuest);
  EXPECT_EQ(Cache().GetUserName(), "tester@yoxa");
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), 2);
  EXPECT_EQ(Cache().ReadPassword("tester@yoxa"), "test1234");
  // The next request goes out in the partner's session.
  EXPECT_EQ(Agent().GetUploadServer(),
            Standin->State<standin::TUserFilesState>(standin::kUserFilesModule).UploadPassword);
  CloseWaitHint();  // the client's start closes it once the windows exist
}

TEST_F(PartnerLoginDialogTest, ARefusedOrShortAnswerOrAnotherHostChangesNothing) {
  // The guest's session from SetUp, compared at the end to show that none of the three answers
  // replaced it.
  const std::string session = Agent().Session;
  // The first round sends flag 1 with five fields and the second flag 0 with all six, so each
  // answer has exactly one thing wrong.
  for (const bool whole : {false, true}) {
    TLogInForm form(With);
    form.LoginWebBrowserDocumentComplete(SuccessAddress(whole ? "0" : "1", whole));
    EXPECT_EQ(form.LoginResult, kLoginFailed);
    EXPECT_EQ(form.result(), QDialog::Rejected);
  }
  TLogInForm form(With);
  std::string foreign = SuccessAddress("1");
  // Replaces the first match only, which is the host of the address; the request host inside the
  // response is scrambled and can't be found.
  foreign.replace(foreign.find("127.0.0.1"), 9, "127.0.0.2");
  form.LoginWebBrowserDocumentComplete(foreign);
  EXPECT_EQ(form.result(), 0) << "the dialog stays open";
  EXPECT_EQ(Agent().Session, session);
  EXPECT_TRUE(User().IsGuest);
  EXPECT_TRUE(Cache().GetUserName().empty());
}

TEST_F(PartnerLoginDialogTest, TheGuestBoxLogsInTheGuestWithoutThePartner) {
  TLogInForm form(With);
  form.LoginWebBrowserDocumentComplete(With.Settings.KestrelLoginPage + "?from=fee");
  // isHidden() is used because the form isn't shown: isVisible() would be false for its children
  // whatever the dialog did with them.
  EXPECT_FALSE(form.WebAnonymousRadioBox->isHidden());
  EXPECT_FALSE(form.WebSaveAutoCheckBox->isHidden());
  bool cancel = false;
  form.LoginWebBrowserBeforeNavigate2(With.Settings.KestrelLoginPage + "?u=a", cancel);
  EXPECT_FALSE(cancel) << "without the guest box the partner page goes on";
  form.WebAnonymousRadioBox->setChecked(true);
  // SetUp already logged in a guest. Clearing the user makes the check below depend on the login
  // that this navigation starts.
  User() = TUserInfo();
  form.LoginWebBrowserBeforeNavigate2(With.Settings.KestrelLoginPage + "?u=a", cancel);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(form.LoginResult, kLoginDone);
  EXPECT_TRUE(User().IsGuest);
  EXPECT_EQ(Cache().GetUserName(), kGuestLoginName);
  cancel = false;
  // Leaving the partner's login page hides the guest box again, and the navigation itself isn't
  // held up.
  form.LoginWebBrowserBeforeNavigate2("http://127.0.0.1/elsewhere", cancel);
  EXPECT_FALSE(cancel);
  EXPECT_TRUE(form.WebAnonymousRadioBox->isHidden());
}

// The dialog on the stand-in's partner pages, as a user meets it.
class PartnerPagesTest : public PartnerLoginDialogTest {
 protected:
  void SetUp() override {
    PartnerLoginDialogTest::SetUp();
    const std::string base = Standin->BaseUrl("partners");
    With.Settings.FeeHost = base;
    With.Settings.KestrelLoginPage = base + "/kestrel/login";
    With.Settings.KestrelHost = "127.0.0.1";
  }
  // The page's script result, once it came back.
  static std::string Run(TLogInForm& form, const QString& script) {
    // The script's value comes back later through the callback, so the call waits for it. The
    // optional keeps an empty result apart from one that hasn't arrived.
    std::optional<std::string> result;
    form.LoginWebBrowser->RunClientScript(script,
                                          [&](const QVariant& value) { result = value.toString().toStdString(); });
    EXPECT_TRUE(WaitUntil([&] { return result.has_value(); }));
    return result.value_or("");
  }
  // The dialog reveals the guest box when the partner's login page has finished loading, so the
  // box serves as the sign that scripts can reach the fields.
  static bool LoginPageShown(TLogInForm& form) { return !form.WebAnonymousRadioBox->isHidden(); }
  // Waits until the dialog has closed with a result.
  static bool Closed(TLogInForm& form) {
    return WaitUntil([&] { return !form.isVisible(); });
  }
};

TEST_F(PartnerPagesTest, TheAccountTypedIntoThePartnerPageBecomesTheSession) {
  TLogInForm form(With);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return LoginPageShown(form); }));
  // Submitting only schedules the navigation, so the closing 'sent' still comes back as the
  // script's value and Run() doesn't wait in vain.
  Run(form, QStringLiteral("document.getElementsByName('txtUserName')[0].value = 'tester';"
                           "document.getElementsByName('txtPassword')[0].value = 'test1234';"
                           "document.forms[0].submit(); 'sent'"));
  ASSERT_TRUE(Closed(form));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(User().LoginName, "tester@yoxa");
  EXPECT_EQ(Agent().GetUploadServer(),
            Standin->State<standin::TUserFilesState>(standin::kUserFilesModule).UploadPassword);
  CloseWaitHint();
}

TEST_F(PartnerPagesTest, TheGuestBoxFillsThePartnerFieldsAndLogsInWithoutThePartner) {
  TLogInForm form(With);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return LoginPageShown(form); }));
  form.WebAnonymousRadioBox->click();
  // Gives each field as its value plus "-" if disabled or "+" if enabled. An emptied, enabled set
  // of three therefore reads "+,+,+".
  const QString fields = QStringLiteral(
      "['txtUserName', 'txtPassword', 'txtValidator'].map(function(n) {"
      " var e = document.getElementsByName(n)[0]; return e.value + (e.disabled ? '-' : '+'); }).join(',')");
  // The dialog changes the page through the web view, which takes effect later, so the fields are
  // read again until they match.
  EXPECT_TRUE(WaitUntil([&] { return Run(form, fields) == "anonymity-,mulberry-,****-"; }));
  form.WebAnonymousRadioBox->click();
  EXPECT_TRUE(WaitUntil([&] { return Run(form, fields) == "+,+,+"; }));
  form.WebAnonymousRadioBox->click();
  User() = TUserInfo();
  // The submission is what triggers the guest login: the dialog stops this navigation and closes
  // without asking the partner.
  Run(form, QStringLiteral("document.getElementById('go').disabled = false; document.forms[0].submit(); 'sent'"));
  ASSERT_TRUE(Closed(form));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(User().IsGuest);
}

TEST_F(PartnerPagesTest, AnAnswerFromAnotherHostIsNotTaken) {
  TLogInForm form(With);
  form.show();
  ASSERT_TRUE(WaitUntil([&] { return LoginPageShown(form); }));
  const std::string session = Agent().Session;
  form.LoginWebBrowser->Navigate(
      QString::fromStdString(With.Settings.KestrelLoginPage + "?txtUserName=tester&txtPassword=test1234&elsewhere=1"));
  // Both waits are needed before checking that nothing happened: first for the other host, then
  // for its success page to finish loading. Checked earlier, the test would pass before the answer
  // had even arrived.
  ASSERT_TRUE(WaitUntil([&] { return form.LoginWebBrowser->url().host() == QStringLiteral("localhost"); }));
  ASSERT_TRUE(WaitUntil([&] {
    return form.LoginWebBrowser->url().path().endsWith(QStringLiteral("success_ap.php")) &&
           !form.LoginWebBrowser->page()->isLoading();
  }));
  // Lets events still queued for the finished page reach the dialog before its state is read.
  ProcessMessages();
  EXPECT_EQ(form.result(), 0);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Agent().Session, session);
  EXPECT_TRUE(User().IsGuest);
}

}  // namespace
}  // namespace yoxa::test
