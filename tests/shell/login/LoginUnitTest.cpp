#include "shell/login/LoginUnit.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QTest>

#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "service/session/LocalStores.h"
#include "shell/controls/SkinControls.h"
#include "shell/login/LogInForm.h"
#include "shell/login/SetOptionForm.h"
#include "tests/shell/app/ShellTestSupport.h"
#include "tests/shell/login/LoginTestSupport.h"

namespace yoxa::test {
namespace {

// Calls keeps the order of the logout and after-login hooks, and Windows what the routines ask of
// the session's windows. Both start empty for each test, so whole lists can be compared.
class LoginRoutinesTest : public TLoginStandinTest {
 protected:
  // The base SetUp comes first because Session() reads the harness it creates.
  void SetUp() override {
    TLoginStandinTest::SetUp();
    TLoginCollaborators with;
    with.Session = Session();
    with.AfterLogin = [this] { Calls.push_back("after login"); };
    with.DoLogout = [this] { Calls.push_back("logout"); };
    with.ShowMainWindow = [] { return true; };
    Routines = std::make_unique<TLoginRoutines>(std::move(with));
    Routines->SetWindows(&Windows);
  }
  void ScriptLogin(const std::string& answer) {
    std::lock_guard<std::mutex> lock(Host().Mutex);
    Host().LoginAnswer = answer;
  }
  // The dialog's account fields as a user leaves them.
  static void Type(TLogInForm& form, const char* name, const char* password) {
    // setText moves no focus, so the name field's enter and exit handlers are called by hand
    // around it. The password follows last, after the name has been left, as it would for a user.
    form.LoginNameEditEnter();
    form.LoginNameEdit->setText(QString::fromUtf8(name));
    form.LoginNameEditExit();
    form.PasswordEdit->setText(QString::fromUtf8(password));
  }
  // The action stays set until another replaces it and runs for every dialog opened meanwhile.
  // Locals it captures by reference must outlive the last of those logins.
  void WhenDialogShown(std::function<void(TLogInForm&)> action) { Routines->With().DialogShown = std::move(action); }
  // Reads the raw bytes on disk, so a test can see how a value is stored and not just what the
  // cache reads back.
  std::string CacheFileBytes() { return ReadWholeFile(App / "Data/Cacheini.ini"); }

  std::unique_ptr<TLoginRoutines> Routines;
  std::vector<std::string> Calls;
  TRecordedWindows Windows;
};

// One silent login: what the service replies, the password sent, and the result PerformLogin must
// turn them into.
struct TSilentCase {
  const char* Name;
  std::string Answer;  // scripted login reply; empty: the accounts
  std::string Password;
  int32_t Result;
};

TEST_F(LoginRoutinesTest, SilentLoginsGiveTheResultOfTheirReply) {
  const std::vector<TSilentCase> cases = {
      {"account", "", "test1234", kLoginDone},
      {"wrong password", "", "nope", kLoginWrongAccount},
      {"no exchange", "999", "test1234", kLoginNetworkFailure},
      {"busy", "001", "test1234", kLoginNetworkFailure},
      {"other status", "005", "test1234", kLoginServerFailure},
  };
  for (const TSilentCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptLogin(c.Answer);
    // The user object is shared by the rounds. Without this reset the id "10001" of the first
    // round would still be there when a failed login is expected to leave it empty.
    User() = TUserInfo();
    // Failed attempts count as well: the counter must rise by exactly one in each round, whatever
    // the result.
    const int32_t before = LoginCount.load();
    EXPECT_EQ(Routines->PerformLogin("tester@yoxa", c.Password, false, false), c.Result);
    EXPECT_EQ(LoginCount.load(), before + 1);
    EXPECT_FALSE(LoginBusy);
    EXPECT_EQ(User().Id, c.Result == kLoginDone ? "10001" : "");
  }
  // Puts the accounts back, since the "005" of the last round would otherwise answer the guest
  // login too.
  ScriptLogin("");
  EXPECT_EQ(Routines->PerformLogin(kGuestLoginName, "", false, false), kLoginDone);
  EXPECT_TRUE(User().IsGuest);
  EXPECT_NE(Agent().Session, "-1");
}

// The client's own version check runs at every login and hands on the host
// of the profile pages the service named there.
TEST_F(LoginRoutinesTest, TheLoginsVersionCheckHandsOnTheProfilePagesHost) {
  // Collects each call of the hook. Comparing the whole list with one entry also fails if a single
  // login handed the host on twice.
  std::vector<std::string> hosts;
  Routines->With().ProfileWebHostGiven = [&hosts](const std::string& host) { hosts.push_back(host); };
  EXPECT_EQ(Routines->PerformLogin("tester@yoxa", "test1234", false, false), kLoginDone);
  EXPECT_EQ(hosts, std::vector<std::string>{standin::TrialProfileWebHost(*Standin)});
}

// The version check runs before the account is tried, and its number decides whether the login
// goes on: 4 ends it with the updater started, 0 and -2 end it as unreachable, and 1 lets it
// through to kLoginDone.
TEST_F(LoginRoutinesTest, TheVersionCheckSteersTheLogin) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {4, kLoginUpdaterStarted}, {0, kLoginServerUnreachable}, {-2, kLoginServerUnreachable}, {1, kLoginDone}};
  for (const auto& [check, result] : cases) {
    // The initializer copies the value because C++17 lambdas can't capture a structured binding by
    // name.
    Routines->With().CheckVersion = [check = check](int32_t) { return check; };
    EXPECT_EQ(Routines->PerformLogin("tester@yoxa", "test1234", false, false), result) << check;
  }
  // The check returning 1 from the last round is still installed and would let this login succeed,
  // so kLoginFailed can only come from the busy flag.
  LoginBusy = true;
  EXPECT_EQ(Routines->PerformLogin("tester@yoxa", "test1234", false, false), kLoginFailed);
  LoginBusy = false;
}

// Without a tray the client has nowhere to wait for the service to come back:
// a dialog login opens its dialog even when the version check found no server.
TEST_F(LoginRoutinesTest, WithoutATrayAnUnreachableServiceStillOpensTheDialog) {
  Routines->With().CheckVersion = [](int32_t) { return 0; };
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    Routines->With().TrayAvailable = [tray] { return tray; };
    bool opened = false;
    // With a tray this action must not run at all, so opened stays false. Without one it runs and
    // rejects the dialog, which keeps PerformLogin from waiting for a user.
    WhenDialogShown([&](TLogInForm& form) {
      opened = true;
      form.reject();
    });
    // The result tells the two ends apart: kLoginServerUnreachable is handed straight back from
    // the version check, while kLoginFailed is what a rejected dialog gives.
    EXPECT_EQ(Routines->PerformLogin("", "", true, true), tray ? kLoginServerUnreachable : kLoginFailed);
    EXPECT_EQ(opened, !tray);
    // A silent login has no dialog to open.
    EXPECT_EQ(Routines->PerformLogin("tester@yoxa", "test1234", false, false), kLoginServerUnreachable);
  }
}

// The key goes to the password field itself and no button is clicked, so kLoginDone shows that the
// field's own key handling started the login and closed the dialog.
TEST_F(LoginRoutinesTest, EnterInThePasswordFieldLogsIn) {
  WhenDialogShown([](TLogInForm& form) {
    Type(form, "tester", "test1234");
    QTest::keyClick(form.PasswordEdit, Qt::Key_Return);
  });
  EXPECT_EQ(Routines->PerformLogin("", "", true, true), kLoginDone);
  EXPECT_EQ(User().Id, "10001");
}

TEST_F(LoginRoutinesTest, TabGoesFromTheNameToThePasswordAndOnToTheLogin) {
  WhenDialogShown([](TLogInForm& form) {
    Type(form, "tester", "test1234");
    // Type() has already left the name field once. Tabbing out leaves it a second time with the
    // name unchanged, and that must not clear the password.
    form.LoginNameEdit->setFocus();
    QTest::keyClick(form.LoginNameEdit, Qt::Key_Tab);
    // The form's focusWidget() names the child that holds the form's focus even when the window
    // isn't the active one, so the check doesn't depend on the desktop.
    EXPECT_EQ(form.focusWidget(), form.PasswordEdit);
    EXPECT_EQ(form.PasswordEdit->text(), QStringLiteral("test1234")) << "the remembered password stays";
    QTest::keyClick(form.PasswordEdit, Qt::Key_Tab);
    EXPECT_EQ(form.focusWidget(), form.LogInSkinButton);
    form.reject();
  });
  // Tab only moves the focus to the login button and doesn't press it, so the rejected dialog must
  // not report a login.
  EXPECT_NE(Routines->PerformLogin("", "", true, true), kLoginDone);
}

// A name the cache doesn't know comes up with all three boxes ticked, which is stored as level 2.
// The typed "tester" is completed to "tester@yoxa" before it is sent and remembered.
TEST_F(LoginRoutinesTest, ADialogLoginOfANewNameIsRememberedAsAutomaticWithItsPasswordProtected) {
  WhenDialogShown([](TLogInForm& form) {
    Type(form, "tester", "test1234");
    EXPECT_TRUE(form.SaveUserInfoCheckBox->isChecked());
    EXPECT_TRUE(form.SavePasswordCheckBox->isChecked());
    EXPECT_TRUE(form.SaveAutoCheckBox->isChecked());
    form.LogInSkinButtonClick();
  });
  EXPECT_EQ(Routines->PerformLogin("", "", true, true), kLoginDone);
  EXPECT_EQ(User().Id, "10001");
  EXPECT_EQ(User().LoginName, "tester@yoxa");
  std::string name, password;
  int32_t level = -1;
  ASSERT_TRUE(Cache().ReadCachedLogin(name, password, level));
  EXPECT_EQ(name, "tester@yoxa");
  EXPECT_EQ(password, "test1234");
  EXPECT_EQ(level, 2);
  // The cache has just given the password back in plain text, so this looks at the file itself:
  // the plain form must not appear anywhere in it.
  EXPECT_EQ(CacheFileBytes().find("test1234"), std::string::npos);
  // The global pointer to the dialog must be null again once PerformLogin has returned.
  EXPECT_EQ(LogInForm, nullptr);
}

TEST_F(LoginRoutinesTest, ADialogLoginWithNoBoxTickedErasesTheAccountAndStillLogsIn) {
  // The name has to be set first: the next two calls take no name and store their value for the
  // current one.
  Cache().SetUserName("tester@yoxa");
  Cache().SetCacheState(1);
  Cache().WritePassword("test1234");
  WhenDialogShown([](TLogInForm& form) {
    // The dialog shows the remembered name without its "@yoxa" ending.
    EXPECT_EQ(form.LoginNameEdit->text(), "tester");
    EXPECT_EQ(form.PasswordEdit->text(), "test1234");
    form.SaveUserInfoCheckBox->click();  // unticks the three
    EXPECT_FALSE(form.SavePasswordCheckBox->isChecked());
    form.LogInSkinButtonClick();
  });
  EXPECT_EQ(Routines->PerformLogin("", "", true, true), kLoginDone);
  // An erased account reads as -2 here, not as a low level, and it is gone from the list of
  // remembered users.
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), -2);
  EXPECT_TRUE(Cache().ListRememberedUsers().empty());
}

// One failing dialog login. Answer works as in TSilentCase, and Message is the whole UTF-8 text of
// the box that must appear.
struct TDialogFailureCase {
  const char* Name;
  std::string Answer;
  const char* Password;
  int32_t Result;
  const char* Message;
};

// The button handler runs the attempt to its end, box included, so the dialog's visibility can be
// read right after the click. The reject() that follows doesn't hide the reason: PerformLogin
// still returns the last attempt's result, such as kLoginWrongAccount.
TEST_F(LoginRoutinesTest, AFailedDialogLoginTellsWhyAndShowsTheDialogAgain) {
  const std::vector<TDialogFailureCase> cases = {
      {"wrong password", "", "nope", kLoginWrongAccount, "登录失败，请检查登录名与密码填写是否正确！"},
      {"no exchange", "999", "test1234", kLoginNetworkFailure, "登录失败，网络连接错误！"},
      {"missing password", "", "", kLoginFailed, "登录名或密码没有填写！"},
  };
  for (const TDialogFailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScriptLogin(c.Answer);
    // The harness gathers boxes over the whole test. Emptying the list lets each round demand
    // exactly one message.
    Harness->Boxes.clear();
    bool shownAgain = false;
    WhenDialogShown([&](TLogInForm& form) {
      Type(form, "tester", c.Password);
      form.LogInSkinButtonClick();
      shownAgain = form.isVisible();
      form.reject();
    });
    EXPECT_EQ(Routines->PerformLogin("", "", true, true), c.Result);
    EXPECT_TRUE(shownAgain);
    EXPECT_EQ(SessionBoxes(), std::vector<std::string>{c.Message});
  }
}

// The first argument of PerformLogin is GBK and serves two purposes in a dialog login: this one
// text is shown as the caption, while another string such as "someone" is not.
TEST_F(LoginRoutinesTest, TheLoggedInElsewhereTextBecomesTheCaption) {
  QString caption;
  WhenDialogShown([&](TLogInForm& form) {
    caption = form.windowTitle();
    form.reject();
  });
  EXPECT_EQ(Routines->PerformLogin(Utf8ToGbk(kLoggedInElsewhereCaption), "", true, true), kLoginFailed);
  EXPECT_EQ(caption, QString::fromUtf8(kLoggedInElsewhereCaption));
  // The action is still installed, so this second dialog overwrites the caption with its own
  // title.
  EXPECT_EQ(Routines->PerformLogin("someone", "", true, true), kLoginFailed);
  EXPECT_NE(caption, QString::fromUtf8("someone"));
}

// The action clicks nothing and closes nothing; the posted login alone has to finish the dialog.
// Once it is gone there is nothing to post to, and the same call returns false.
TEST_F(LoginRoutinesTest, AnAutoLoginPostedToTheOpenDialogUsesTheAccountPutIntoIt) {
  WhenDialogShown([this](TLogInForm&) { EXPECT_TRUE(Routines->AutoLoginInOpenDialog("tester", "test1234")); });
  EXPECT_EQ(Routines->PerformLogin("", "", true, true), kLoginDone);
  EXPECT_EQ(User().Id, "10001");
  EXPECT_FALSE(Routines->AutoLoginInOpenDialog("tester", "test1234"));
}

TEST_F(LoginRoutinesTest, AGuestSwitchingToAnAccountCommitsItAfterLoggingTheGuestOut) {
  // Logs in below the routines, so no hook runs and Calls is still empty when the switch begins.
  ASSERT_EQ(LoginAccount(Session(), kGuestLoginName, ""), kLoginDone);
  // Any non-empty stamp will do; it is there so that the switch can be seen to clear it.
  SessionStamp.Set("20240101000000000");
  WhenDialogShown([](TLogInForm& form) {
    EXPECT_TRUE(form.SwitchMode);
    Type(form, "tester", "test1234");
    form.LogInSkinButtonClick();
  });
  // False means the caller may go on. The new account is held in PendingAccount while the guest is
  // still logged in, and becomes the agent's session only after the logout. The order of Calls
  // shows this, for a logout coming last would end the new session.
  EXPECT_FALSE(Routines->RequireLogin());
  EXPECT_EQ(Calls, (std::vector<std::string>{"logout", "after login"}));
  // The guest's own windows (his lyrics) close with his session.
  EXPECT_EQ(Windows.Calls, std::vector<std::string>{"close session windows"});
  EXPECT_FALSE(User().IsGuest);
  EXPECT_EQ(User().Id, "10001");
  EXPECT_EQ(Agent().Session, PendingAccount.Session);
  EXPECT_TRUE(SessionStamp.Empty());
  EXPECT_EQ(Cache().GetCacheState("tester@yoxa"), 2);
  EXPECT_FALSE(LoginBusy);
  // A registered user passes the gate without a dialog.
  EXPECT_FALSE(Routines->RequireLogin());
}

// RequireLogin returns true when the user is still a guest, which stops the caller. Keeping the
// guest must not log him out, so neither hooks nor window calls are recorded.
TEST_F(LoginRoutinesTest, AGuestWhoTicksTheGuestBoxInTheSwitchStaysAGuest) {
  ASSERT_EQ(LoginAccount(Session(), kGuestLoginName, ""), kLoginDone);
  WhenDialogShown([](TLogInForm& form) {
    // The three clicks tick, untick and tick the box again. The fields stay visible in the switch
    // and are only disabled, so unticking can give them back.
    form.AnonymousRadioBox->click();
    EXPECT_TRUE(form.LoginEditPanel->isVisible());
    EXPECT_FALSE(form.PasswordEdit->isEnabled());
    form.AnonymousRadioBox->click();
    EXPECT_TRUE(form.PasswordEdit->isEnabled());
    form.AnonymousRadioBox->click();
    form.LogInSkinButtonClick();
  });
  EXPECT_TRUE(Routines->RequireLogin());
  EXPECT_TRUE(User().IsGuest);
  EXPECT_TRUE(Calls.empty());
  EXPECT_TRUE(Windows.Calls.empty());
}

// Level 2 and a stored password let the switch happen without a dialog. The result is 0 both after
// a switch and when there was nothing to do, so the length of Calls is what tells them apart.
TEST_F(LoginRoutinesTest, TheRememberedAccountReplacesTheGuest) {
  Cache().SetUserName("tester@yoxa");
  Cache().SetCacheState(2);
  Cache().WritePassword("test1234");
  ASSERT_EQ(LoginAccount(Session(), kGuestLoginName, ""), kLoginDone);
  EXPECT_EQ(Routines->LoginSavedAccountResult(), 0);
  EXPECT_EQ(User().Id, "10001");
  EXPECT_EQ(Calls, (std::vector<std::string>{"logout", "after login"}));
  EXPECT_EQ(Windows.Calls, std::vector<std::string>{"close session windows"});
  EXPECT_EQ(Routines->LoginSavedAccountResult(), 0);  // not a guest now: nothing happens
  EXPECT_EQ(Calls.size(), 2u);
}

// Each level needs the one below it: automatic needs the password, and the password needs the
// name. Ticking therefore pulls in the lower boxes, and unticking drops only the higher ones.
TEST_F(LoginRoutinesTest, CheckBoxRulesKeepTheLevelsConsistent) {
  WhenDialogShown([](TLogInForm& form) {
    form.SaveAutoCheckBox->click();
    EXPECT_TRUE(form.SavePasswordCheckBox->isChecked() && form.SaveUserInfoCheckBox->isChecked());
    form.SavePasswordCheckBox->click();  // unticked: automatic goes too
    EXPECT_FALSE(form.SaveAutoCheckBox->isChecked());
    EXPECT_TRUE(form.SaveUserInfoCheckBox->isChecked());
    form.reject();
  });
  Routines->PerformLogin("", "", true, true);
}

// The name field spans the password field's width, with or without the
// drop-down button of remembered accounts at its right end.
TEST_F(LoginRoutinesTest, TheNameFieldIsAsWideAsThePasswordField) {
  // The round without an account has to come first, because the one remembered in the second stays
  // in the cache.
  for (const bool remembered : {false, true}) {
    SCOPED_TRACE(remembered ? "an account remembered" : "no account remembered");
    if (remembered) {
      Cache().SetUserName("tester@yoxa");
      Cache().SetCacheState(1);
    }
    WhenDialogShown([remembered](TLogInForm& form) {
      EXPECT_EQ(form.LoginComboxButton->isVisible(), remembered);
      const QRect name = form.LoginNameEdit->geometry();
      const QRect password = form.PasswordEdit->geometry();
      EXPECT_EQ(name.left(), password.left());
      // The united rectangle runs from the left edge of the name to the right edge of the button,
      // so a gap between the two counts towards the width.
      const QRect field = remembered ? name.united(form.LoginComboxButton->geometry()) : name;
      EXPECT_EQ(field.width(), password.width());
      EXPECT_EQ(form.LoginEditPanel->geometry().width(), password.width());
      form.reject();
    });
    Routines->PerformLogin("", "", true, true);
  }
}

// The tray as the routines and the dialog drive it.
class TRecordingTray final : public ILoginTray {
 public:
  void SetBusy(bool on) override { Calls.push_back(on ? "busy" : "idle"); }
  void SetLoggedInState() override { Calls.push_back("logged in"); }
  void SetLoggedOutState() override { Calls.push_back("logged out"); }
  // Keeps the name it was given, so the list also shows that the completed login name is passed
  // and not the typed one.
  void LogoutIfAccountChanged(const std::string& loginName) override { Calls.push_back("logout unless " + loginName); }
  std::vector<std::string> Calls;
};

// How a round starts its attempt: PerformLogin without a dialog, PerformLogin with one, or
// RequireLogin as a guest.
enum class TAttempt { Silent, Dialog, GuestSwitch };

struct TTrayCase {
  const char* Name;
  TAttempt Attempt;
  const char* Password;
  std::vector<std::string> Calls;
};

// Each list is the full sequence of tray calls. Both dialog cases share their first four; only the
// wrong password adds a closing "idle", so a dialog login that worked leaves the tray busy. A
// silent login always goes idle, and a failed one then shows logged out.
TEST_F(LoginRoutinesTest, TheTrayIsBusyWhileAnAttemptRunsAndShowsHowItEnded) {
  const std::vector<TTrayCase> cases = {
      {"silent login", TAttempt::Silent, "test1234", {"busy", "idle"}},
      {"silent login, wrong password", TAttempt::Silent, "nope", {"busy", "idle", "logged out"}},
      {"dialog login", TAttempt::Dialog, "test1234", {"busy", "idle", "logout unless tester@yoxa", "busy"}},
      {"dialog login, wrong password",
       TAttempt::Dialog,
       "nope",
       {"busy", "idle", "logout unless tester@yoxa", "busy", "idle"}},
      {"a guest switching to an account", TAttempt::GuestSwitch, "test1234", {"logged in"}},
  };
  TRecordingTray tray;
  Routines->SetTray(&tray);
  for (const TTrayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    tray.Calls.clear();
    WhenDialogShown([&](TLogInForm& form) {
      Type(form, "tester", c.Password);
      form.LogInSkinButtonClick();
      // A login that worked has closed the dialog already. After a failed one it is open again and
      // has to be rejected for the call to return.
      if (form.isVisible()) form.reject();
    });
    switch (c.Attempt) {
      case TAttempt::Silent:
        Routines->PerformLogin("tester@yoxa", c.Password, false, false);
        break;
      case TAttempt::Dialog:
        Routines->PerformLogin("", "", true, true);
        break;
      case TAttempt::GuestSwitch:
        // The rounds before have left a registered user, who would pass the gate without a dialog.
        // This guest login makes no tray call itself, so the list holds only what the switch did.
        ASSERT_EQ(LoginAccount(Session(), kGuestLoginName, ""), kLoginDone);
        EXPECT_FALSE(Routines->RequireLogin());
        break;
    }
    EXPECT_EQ(tray.Calls, c.Calls);
  }
}

// The start hands the dialogs the main data module's skins and its race of the
// song servers; without them the dialogs wear the kit's dialog skin and saving
// the automatic choice races nothing.
TEST_F(LoginRoutinesTest, TheAccountDialogsWearTheSkinsTheStartHandsIn) {
  const std::filesystem::path folder = Temp / "skin";
  std::filesystem::create_directories(folder);
  // A plain red caption picture makes the skin recognisable from a single pixel. It has to be on
  // disk before TSkinData is given the folder.
  QImage red(40, 22, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((folder / "Caption.bmp").string())));
  const TSkinData skin(folder.string());
  int races = 0;
  TRegistry registry(Temp / "registry.ini");
  // Gives the options page two servers to offer, with the first as the current one.
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "SongServerList", "North|http://n/|South|http://s/");
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "CurSongServer", "http://n/");
  registry.WriteString(THive::LocalMachine, kYoxaLiveKey, "AutoTestDownServer", "0");
  const auto captionIsRed = [](TspDynamicSkinForm& frame) {
    return frame.CaptionBar()->grab().toImage().pixelColor(2, 2) == QColor(Qt::red);
  };

  for (const bool handedIn : {true, false}) {
    SCOPED_TRACE(handedIn ? "the start's skins" : "none handed in");
    Routines->With().LoginSkin = [&]() -> const TSkinData* { return handedIn ? &skin : nullptr; };
    Routines->With().DialogSkin = [&]() -> const TSkinData* { return handedIn ? &skin : nullptr; };
    Routines->With().RunSpeedTest = handedIn ? std::function<void()>([&] { ++races; }) : nullptr;
    // Starts as the opposite of what is expected, so the round fails if the dialog never shows and
    // the action never runs. optionsRed below does the same.
    bool loginRed = !handedIn;
    WhenDialogShown([&](TLogInForm& form) {
      loginRed = captionIsRed(*form.spDynamicSkinForm1);
      form.reject();
    });
    Routines->PerformLogin("", "", true, true);
    EXPECT_EQ(loginRed, handedIn);

    bool optionsRed = !handedIn;
    // Has to be set up before ShowOptionsDialog, which returns only once the dialog has been
    // closed from in here.
    testing_support::WhenShown<TSetOptionForm>([&](TSetOptionForm* form) {
      optionsRed = captionIsRed(*form->spDynamicSkinForm1);
      form->AutoCheckBox->setChecked(false);
      form->Label1Click();  // the automatic choice
      form->OKBitBtnClick();
    });
    races = 0;
    Routines->ShowOptionsDialog(kSongServerOptionsPage);
    EXPECT_EQ(optionsRed, handedIn);
    EXPECT_EQ(races, handedIn ? 1 : 0);
  }
}

// Traced with offset 3: "ses" is "c2Vz" in base64 and travels as "f5Y}". Going back, "%" becomes a
// double quote, which base64 doesn't use, so the text is refused with an exception and not
// returned half decoded.
TEST(UnscrambleLoginResponseTest, ShiftedBase64IsDecodedAndGarbageRefused) {
  const std::string plain = "sess|123|127.0.0.1:80|10001|tester@yoxa|pw";
  std::string scrambled;
  for (char c : QByteArray::fromStdString(plain).toBase64().toStdString()) scrambled += static_cast<char>(c + 3);
  EXPECT_EQ(UnscrambleLoginResponse(scrambled, 3), plain);
  EXPECT_THROW(UnscrambleLoginResponse("%%%%", 3), EFormatError);
}

}  // namespace
}  // namespace yoxa::test
