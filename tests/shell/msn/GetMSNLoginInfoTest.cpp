/*
 * Checks the MSN login dialog from its built form up to the call that shows it. The first two
 * tests build the form themselves and read its controls, with refusals gathered by a callback
 * where the test needs them. The last goes through GetMSNLoginInfo, which returns once the dialog
 * has closed; what the user does is therefore handed to WhenShown before the call.
 */
#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinForm.h"
#include "shell/msn/GetMSNLoginInfoUnit.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::WhenShown;

TEST(GetMSNLoginInfoForm, HasItsCaptionsSizeAndAHiddenPassword) {
  TGetMSNLoginInfoForm form;
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("输入MSN登录信息"));
  EXPECT_EQ(form.spDynamicSkinForm1->ClientWidth(), kMsnLoginClientWidth);
  EXPECT_EQ(form.spDynamicSkinForm1->ClientHeight(), kMsnLoginClientHeight);
  EXPECT_EQ(form.spDynamicSkinForm1->CaptionButton(biSystemMenu), nullptr);
  EXPECT_TRUE(form.Label1->wordWrap());
  EXPECT_EQ(form.LoginPassEdit->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(form.SaveCheckBox->isChecked());
  EXPECT_EQ(form.SaveCheckBox->text(), QString::fromUtf8("以后都使用"));
  EXPECT_TRUE(form.OKButton->isDefault());
  EXPECT_EQ(form.OKButton->text(), QString::fromUtf8("确　定"));
  EXPECT_EQ(form.CancelButton->text(), QString::fromUtf8("取　消"));
}

// Blanks alone count as empty, and the login is checked before the password, so two blank fields
// give just the login's message. Cancel skips both checks.
TEST(GetMSNLoginInfoForm, OkIsRefusedForABlankLoginOrPasswordAndCancelAlwaysCloses) {
  struct TCase {
    const char* Login;
    const char* Password;
    bool Cancel;
    const char* Refusal;  // "" when the dialog closes
  } cases[] = {
      {"   ", "pw", false, "MSN登录名为空！"},
      {"", "pw", false, "MSN登录名为空！"},
      {"a@x", "  ", false, "MSN密码为空！"},
      {"   ", "  ", false, "MSN登录名为空！"},
      {" a@x ", " p ", false, ""},
      {"   ", "", true, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> refusals;
    // The form reports refusals in GBK; they are turned into UTF-8 to compare with the literals of
    // the table.
    TGetMSNLoginInfoForm form(nullptr, [&](const std::string& gbk) { refusals.push_back(GbkToUtf8(gbk)); });
    form.show();
    form.LoginIDEdit->setText(QString::fromUtf8(c.Login));
    form.LoginPassEdit->setText(QString::fromUtf8(c.Password));
    (c.Cancel ? form.CancelButton : form.OKButton)->click();
    const bool closes = std::string(c.Refusal).empty();
    EXPECT_EQ(form.isVisible(), !closes) << c.Login << "|" << c.Password;
    if (closes) {
      EXPECT_TRUE(refusals.empty()) << c.Login;
      EXPECT_EQ(form.result(), c.Cancel ? QDialog::Rejected : QDialog::Accepted) << c.Login;
    } else {
      EXPECT_EQ(refusals, std::vector<std::string>{c.Refusal}) << c.Login << "|" << c.Password;
    }
  }
}

TEST(GetMSNLoginInfo, GivesTheTextsAsTypedOnOkAndKeepsTheFlagOnCancel) {
  // Old values show that the call overwrites both strings, on OK with the typed text and on Cancel
  // with nothing.
  std::string login = "old", password = "old";
  bool keep = false;
  WhenShown<TGetMSNLoginInfoForm>([](TGetMSNLoginInfoForm* form) {
    form->LoginIDEdit->setText(QStringLiteral(" Me@Yoxa.Test "));
    form->LoginPassEdit->setText(QString::fromUtf8(" 密码 "));
    form->SaveCheckBox->setChecked(true);
    // Return in the password field has to reach OK as the default button; the blanks around both
    // texts are kept, though the check for emptiness ignores them.
    QTest::keyClick(form->LoginPassEdit, Qt::Key_Return);  // the default button
  });
  GetMSNLoginInfo(login, password, keep);
  EXPECT_EQ(login, " Me@Yoxa.Test ");
  EXPECT_EQ(password, " 密码 ");
  EXPECT_TRUE(keep);

  WhenShown<TGetMSNLoginInfoForm>([](TGetMSNLoginInfoForm* form) {
    form->LoginIDEdit->setText(QStringLiteral("x@y"));
    form->LoginPassEdit->setText(QStringLiteral("p"));
    form->SaveCheckBox->setChecked(false);
    form->CancelButton->click();
  });
  GetMSNLoginInfo(login, password, keep);
  EXPECT_EQ(login, "");
  EXPECT_EQ(password, "");
  // Still true from the first call although the box was unchecked here: a cancelled dialog does
  // not write the flag.
  EXPECT_TRUE(keep);
}

}  // namespace
}  // namespace yoxa
