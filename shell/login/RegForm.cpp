/*
 * Registers a new account through the session's sessionless agent and can hand the name and
 * password back for an immediate login. ShowRegisterDialog runs the form; its buttons read the
 * fields, send the request through WithWaitPopup and turn the numeric reply code into a notice. A
 * successful registration closes the form with a result that tells whether to log in, and the
 * fields are read after that, while the form still exists.
 */
#include "shell/login/RegForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/login/LoginWaits.h"

namespace yoxa {

const char* const kMemberAgreementText =
    "韦墨音乐用户条款\n\n"
    "一、欢迎您注册成为韦墨音乐的用户。请在注册前仔细阅读本条款；点击“注册完成”即表示您同意遵守本条款。\n\n"
    "二、账号\n"
    "1. 用户名以英文字母开头，注册后不能更改。\n"
    "2. 您应妥善保管账号和密码，因您保管不善造成的损失由您自行承担。\n"
    "3. 请填写真实有效的电子邮件地址，以便接收奖品通知和找回密码。\n\n"
    "三、使用规范\n"
    "1. 您在韦墨音乐中发布的节目、昵称、留言和个人资料不得含有违反法律法规、侵害他人权益或有悖公序良俗的内容。\n"
    "2. 不得利用本服务传播广告、病毒或进行其他干扰服务正常运行的行为。\n"
    "3. 服务中的歌曲仅供在线收听，未经权利人许可不得复制、转发或用于商业目的。\n\n"
    "四、个人信息\n"
    "我们只为提供和改进服务而使用您的注册资料，除法律规定外不向第三方提供。\n\n"
    "五、服务的变更与中止\n"
    "我们可能因维护或升级暂停部分服务，并将尽量提前通知；对违反本条款的账号，我们有权暂停或终止其使用。\n\n"
    "六、其他\n"
    "本条款的修改将在网站上公布，修改后您继续使用本服务即视为接受修改后的条款。\n";

namespace {
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
// "2100:17" gives "2100". Without a colon find returns npos and the whole reply is the code.
std::string CodeOf(const std::string& reply) { return reply.substr(0, reply.find(':')); }
}  // namespace

// The whole reply must equal the code here, unlike in RegisterMessage, where text after a colon is
// ignored. A reply not listed is shown as a communication error.
const char* CheckNameMessage(const std::string& reply) {
  if (reply == "2000") return "用户名验证通过，可以使用！";
  if (reply == "2001") return "用户名不能为空！";
  if (reply == "2002" || reply == "2003") return "用户名格式有误！";
  if (reply == "2004") return "该用户名已经有人使用！";
  return "通讯有误！";
}

bool IsRegistered(const std::string& reply) { return CodeOf(reply) == "2100"; }

// Success gives an empty text, as there is nothing to report; RegFinishSkinButtonClick tests
// IsRegistered first and does not show it.
const char* RegisterMessage(const std::string& reply) {
  const std::string code = CodeOf(reply);
  if (code == "2100") return "";
  if (code == "2101") return "密码有误，请使用4-20位英文、数字、特殊符号，不能使用汉字！";
  if (code == "2102" || code == "2103") return "昵称格式有误！";
  if (code == "2104" || code == "2105") return "E-Mail格式有误！";
  if (code == "2004") return "该用户名已经有人使用！";
  return "通讯有误！";
}

// The agent may be null, in which case the form still opens but both request buttons do nothing
// after their field checks. The widgets are children of the client area or the form, and Qt
// deletes them with it.
TRegForm::TRegForm(const TPageSession& session, QWidget* parent) : QDialog(parent), Agent_(session.SessionlessAgent) {
  setWindowTitle(Text("注册新用户"));
  if (parent) setWindowModality(Qt::WindowModal);
  UseDialogLook(*this);
  spDynamicSkinForm1 = new TspDynamicSkinForm(this);
  spDynamicSkinForm1->SetBorderIcons(biSystemMenu);
  QWidget* client = spDynamicSkinForm1->ClientArea();
  const auto label = [client](const char* caption, QRect place, bool hint = false) {
    auto* l = new QLabel(Text(caption), client);
    l->setGeometry(place);
    if (hint) {
      // The longer hints take two short lines beside their edit.
      l->setStyleSheet(QStringLiteral("color: #707070; font-size: 11px;"));
      l->setWordWrap(true);
    }
    return l;
  };
  const auto edit = [client](QRect place) {
    auto* e = new TspSkinEdit(client);
    e->setGeometry(place);
    return e;
  };
  label("用 户 名：", QRect(20, 14, 70, 22));
  NameEdit = edit(QRect(92, 14, 150, 22));
  label("*", QRect(246, 14, 10, 22));
  label("以英文开头", QRect(258, 14, 80, 22), true);
  CheckNameSkinButton = new TspSkinButton(client);
  CheckNameSkinButton->setText(Text("检查用户名"));
  CheckNameSkinButton->setGeometry(330, 14, 80, 22);
  label("密    码：", QRect(20, 44, 70, 22));
  PwdEdit = edit(QRect(92, 44, 150, 22));
  PwdEdit->setEchoMode(QLineEdit::Password);
  label("确认密码：", QRect(20, 74, 70, 22));
  ConfirmPwdEdit = edit(QRect(92, 74, 150, 22));
  ConfirmPwdEdit->setEchoMode(QLineEdit::Password);
  label("请使用4-20位英文、数字、特殊符号，不能使用汉字", QRect(250, 44, 190, 30), true);
  label("昵    称：", QRect(20, 104, 70, 22));
  NickNameEdit = edit(QRect(92, 104, 150, 22));
  label("4-20个字符以内，或者2-10汉字以内", QRect(250, 100, 190, 30), true);
  label("E - Mail：", QRect(20, 134, 70, 22));
  MailEdit = edit(QRect(92, 134, 150, 22));
  label("请正确填写，以便发送奖品和找回密码服务", QRect(250, 130, 190, 30), true);
  label("用户条款", QRect(20, 166, 80, 18));
  ItemMemo = new QPlainTextEdit(client);
  ItemMemo->setGeometry(20, 186, 410, 150);
  ItemMemo->setReadOnly(true);
  ItemMemo->setPlainText(Text(kMemberAgreementText));
  LoginAfterRegCheckBox = new QCheckBox(Text("注册完成以后自动登录"), client);
  LoginAfterRegCheckBox->setGeometry(20, 346, 180, 20);
  LoginAfterRegCheckBox->setChecked(true);
  RegFinishSkinButton = new TspSkinButton(client);
  RegFinishSkinButton->setText(Text("注册完成"));
  RegFinishSkinButton->setGeometry(250, 344, 84, 26);
  DisAgreeSkinButton = new TspSkinButton(client);
  DisAgreeSkinButton->setText(Text("我不同意"));
  DisAgreeSkinButton->setGeometry(346, 344, 84, 26);
  spDynamicSkinForm1->SetClientSize(450, 382);

  // Leaving the name field is noticed through this filter, which lets the form react without a
  // subclass of the edit.
  NameEdit->installEventFilter(this);
  connect(CheckNameSkinButton, &QPushButton::clicked, this,
          [this] { GuardEvent([this] { CheckNameSkinButtonClick(); }); });
  connect(RegFinishSkinButton, &QPushButton::clicked, this,
          [this] { GuardEvent([this] { RegFinishSkinButtonClick(); }); });
  // Closes with QDialog::Rejected, so ShowRegisterDialog leaves the caller's strings alone.
  connect(DisAgreeSkinButton, &QPushButton::clicked, this, [this] { reject(); });
}

// The event is passed on after the nickname is filled in, so the edit still handles its own loss
// of focus.
bool TRegForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == NameEdit && event->type() == QEvent::FocusOut) NameEditExit();
  return QDialog::eventFilter(watched, event);
}

void TRegForm::NameEditExit() {
  // Suggests the user name as nickname, but only over a blank field, so a nickname already typed
  // is kept.
  if (NickNameEdit->text().trimmed().isEmpty()) NickNameEdit->setText(NameEdit->text());
}

void TRegForm::Notice(const char* utf8) {
  ShowMessageBox(Utf8ToGbk(utf8), SystemNoticeCaption(), kMessageBoxInformation, this);
}

namespace {
// The request framed by the wait popup, which closes also on an error.
std::string WithWaitPopup(const char* utf8, const std::function<std::string()>& request) {
  ShowWaitHint(Utf8ToGbk(utf8), true);
  try {
    // Waits for the reply while messages are still served; an exception from the request arrives
    // here and is passed on once the popup is closed.
    std::string reply = CallWithMessages<std::string>(request);
    // Closed before returning, so the caller's notice does not appear together with the popup.
    CloseWaitHint();
    return reply;
  } catch (...) {
    CloseWaitHint();
    throw;
  }
}
}  // namespace

void TRegForm::CheckNameSkinButtonClick() {
  // Trimmed before the test, so a name of spaces alone counts as empty and sends no request.
  const std::string name = QStringToGbk(NameEdit->text().trimmed());
  if (name.empty()) {
    Notice("用户名不能为空！");
    return;
  }
  // Agent and name are copied into the lambda because the request runs on another thread, which
  // must not touch the form or its widgets.
  TCustomCommAgent* agent = Agent_;
  if (agent == nullptr) return;
  const std::string reply = WithWaitPopup("验证用户名...", [agent, name] { return agent->CheckLoginName(name); });
  Notice(CheckNameMessage(reply));
}

// All fields are read on the UI thread first. The checks then stop at the first problem, so one
// notice is shown at a time and no request goes out; the format rules themselves are judged by the
// server's reply codes.
void TRegForm::RegFinishSkinButtonClick() {
  const std::string name = QStringToGbk(NameEdit->text().trimmed());
  // The password is not trimmed: spaces at its ends are part of it.
  const std::string password = QStringToGbk(PwdEdit->text());
  const std::string mail = QStringToGbk(MailEdit->text());
  const std::string nick = QStringToGbk(NickNameEdit->text());
  if (name.empty()) return Notice("用户名不能为空！");
  if (password.empty()) return Notice("没有输入密码！");
  if (mail.empty()) return Notice("没有输入EMail！");
  // Compared as Qt text rather than after conversion to GBK, where different characters without a
  // GBK code could become equal.
  if (PwdEdit->text() != ConfirmPwdEdit->text()) return Notice("两次输入密码不一致！");
  TCustomCommAgent* agent = Agent_;
  if (agent == nullptr) return;
  // Captured by value: the agent pointer and four strings, so the other thread works on its own
  // copies.
  const std::string reply =
      WithWaitPopup("注册用户...", [=] { return agent->RegisterAccount(name, password, mail, nick); });
  if (IsRegistered(reply)) {
    // Ends exec with one of two results, which lets the caller tell a registration with login from
    // one without.
    done(LoginAfterRegCheckBox->isChecked() ? kRegisteredLogIn : kRegisteredOnly);
    return;
  }
  // The form stays open with its contents after a refusal, so the user can correct a field and
  // press again.
  Notice(RegisterMessage(reply));
}

// Returns the dialog's result. Both strings are written only after a registration, whether or not
// a login was asked for; otherwise they keep the caller's values.
int ShowRegisterDialog(const TPageSession& session, std::string& name, std::string& password, QWidget* parent) {
  TRegForm form(session, parent);
  const int result = form.exec();
  if (result == kRegisteredLogIn || result == kRegisteredOnly) {
    // Trimmed as in RegFinishSkinButtonClick, so the name handed back is the one that was
    // registered.
    name = QStringToGbk(form.NameEdit->text().trimmed());
    password = QStringToGbk(form.PwdEdit->text());
  }
  return result;
}

}  // namespace yoxa
