/*
 * Tests the registration dialog by filling its fields, calling its click handlers directly and
 * comparing the collected message boxes, the dialog result and the host's accounts. The host's
 * replies and accounts are shared state behind Host().Mutex, so the fixture's helpers lock it for
 * each access. Boxes collects across clicks, which is why a test clears it before each click whose
 * messages it compares.
 */
#include "shell/login/RegForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>

#include "platform/TextCodec.h"
#include "shell/controls/SkinControls.h"
#include "tests/shell/login/LoginTestSupport.h"

namespace yoxa::test {
namespace {

class RegFormTest : public TLoginStandinTest {
 protected:
  void SetUp() override {
    TLoginStandinTest::SetUp();
    AnswerBoxes();
  }
  void Fill(TRegForm& form, const char* name, const char* password, const char* repeated, const char* mail,
            const char* nick = "") {
    form.NameEdit->setText(QString::fromUtf8(name));
    form.PwdEdit->setText(QString::fromUtf8(password));
    form.ConfirmPwdEdit->setText(QString::fromUtf8(repeated));
    form.MailEdit->setText(QString::fromUtf8(mail));
    form.NickNameEdit->setText(QString::fromUtf8(nick));
  }
  // Both replies are set under one lock and stay until the next call, so a test that loops over
  // replies has to call this again for each case.
  void ScriptAnswers(const std::string& check, const std::string& registration) {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    Host().CheckLoginNameAnswer = check;
    Host().RegisterAnswer = registration;
  }
  size_t AccountCount() {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    return Host().Accounts.size();
  }
};

TEST_F(RegFormTest, NameCheckRepliesShowTheirMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2000", "用户名验证通过，可以使用！"}, {"2001", "用户名不能为空！"},       {"2002", "用户名格式有误！"},
      {"2003", "用户名格式有误！"},           {"2004", "该用户名已经有人使用！"}, {"2100", "通讯有误！"},
      {"", "用户名验证通过，可以使用！"},
  };
  TRegForm form(Session());
  form.NameEdit->setText(QStringLiteral("newcomer"));
  for (const auto& [reply, message] : cases) {
    SCOPED_TRACE(reply);
    ScriptAnswers(reply, "");
    Boxes.clear();
    form.CheckNameSkinButtonClick();
    EXPECT_EQ(Boxes, std::vector<std::string>{message});
  }
  ScriptAnswers("", "");
  form.NameEdit->setText(QStringLiteral("tester"));
  Boxes.clear();
  form.CheckNameSkinButtonClick();
  EXPECT_EQ(Boxes, std::vector<std::string>{"该用户名已经有人使用！"});
}

TEST_F(RegFormTest, IncompleteFormsAreRefusedBeforeAnyRequest) {
  struct TCase {
    const char* Name;
    const char* Password;
    const char* Repeated;
    const char* Mail;
    const char* Message;
  };
  // Each row breaks one rule and meets the others. Three blanks count as no name, and the last
  // row's secret1 and secret2 differ in the final digit.
  const std::vector<TCase> cases = {
      {"   ", "secret1", "secret1", "a@b.c", "用户名不能为空！"},
      {"newcomer", "", "", "a@b.c", "没有输入密码！"},
      {"newcomer", "secret1", "secret1", "", "没有输入EMail！"},
      {"newcomer", "secret1", "secret2", "a@b.c", "两次输入密码不一致！"},
  };
  // Counted before the refused clicks and compared at the end: one account more would mean that a
  // refused form had still been sent.
  const size_t accounts = AccountCount();
  TRegForm form(Session());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    Fill(form, c.Name, c.Password, c.Repeated, c.Mail);
    Boxes.clear();
    form.RegFinishSkinButtonClick();
    EXPECT_EQ(Boxes, std::vector<std::string>{c.Message});
    EXPECT_EQ(form.result(), 0) << "the dialog stays open";
  }
  Fill(form, "   ", "", "", "");
  Boxes.clear();
  form.CheckNameSkinButtonClick();
  EXPECT_EQ(Boxes, std::vector<std::string>{"用户名不能为空！"});
  EXPECT_EQ(AccountCount(), accounts);
}

TEST_F(RegFormTest, RegistrationRepliesCloseWithSixOrSevenOrShowTheirMessage) {
  struct TCase {
    std::string Reply;
    bool LoginAfter;
    int Result;  // 0: stays open
    std::string Message;
  };
  // The code before a colon decides: 2100:20001 closes the dialog just as 2100 does. With that
  // code the check box picks between the two results; the other replies leave the result at 0 and
  // show one message.
  const std::vector<TCase> cases = {
      {"2100", true, kRegisteredLogIn, ""},
      {"2100:20001", false, kRegisteredOnly, ""},
      {"2101", true, 0, "密码有误，请使用4-20位英文、数字、特殊符号，不能使用汉字！"},
      {"2102", true, 0, "昵称格式有误！"},
      {"2103:x", true, 0, "昵称格式有误！"},
      {"2104", true, 0, "E-Mail格式有误！"},
      {"2105", true, 0, "E-Mail格式有误！"},
      {"2004", true, 0, "该用户名已经有人使用！"},
      {"oops", true, 0, "通讯有误！"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reply);
    ScriptAnswers("", c.Reply);
    Boxes.clear();
    // A fresh form per reply, because the result of a dialog that closed would still be there for
    // the next case.
    TRegForm form(Session());
    Fill(form, "newcomer", "secret1", "secret1", "a@b.c", "新人");
    form.LoginAfterRegCheckBox->setChecked(c.LoginAfter);
    form.RegFinishSkinButtonClick();
    EXPECT_EQ(form.result(), c.Result);
    EXPECT_EQ(Boxes, c.Message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Message});
  }
}

TEST_F(RegFormTest, ANewAccountIsRegisteredWithTheNickNameTakenFromTheName) {
  TRegForm form(Session());
  // The blanks around the name show its two uses: the nickname takes the text as typed, while the
  // account is stored under the trimmed newcomer.
  Fill(form, " newcomer ", "secret1", "secret1", "a@b.c");
  form.NameEditExit();
  EXPECT_EQ(form.NickNameEdit->text().toStdString(), " newcomer ");
  form.NickNameEdit->setText(QStringLiteral("新人"));
  form.NameEditExit();
  EXPECT_EQ(form.NickNameEdit->text().toStdString(), "新人");
  form.LoginAfterRegCheckBox->setChecked(false);
  form.RegFinishSkinButtonClick();
  EXPECT_EQ(form.result(), kRegisteredOnly);
  // Held to the end of the test. AccountCount and ScriptAnswers lock the same mutex, which is not
  // recursive, so neither may be called below.
  std::lock_guard<std::mutex> lock(Host().Mutex);
  ASSERT_EQ(Host().Accounts.count("newcomer"), 1u);
  EXPECT_EQ(Host().Accounts["newcomer"].Password, "secret1");
  // The form goes out in the client's own text coding.
  EXPECT_EQ(Host().Accounts["newcomer"].NickName, Utf8ToGbk("新人"));
}

}  // namespace
}  // namespace yoxa::test
