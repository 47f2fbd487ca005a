/*
 * Fills in the user's own address for the shared recommendation dialog and sends its mail by
 * posting a form. The base class checks the input and calls SendMail, whose false result makes it
 * report the failure.
 */
#include "shell/community/chat/MainRecommendFrm.h"

#include <QLineEdit>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "service/transport/CommAgent.h"
#include "shell/controls/WaitHintUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

TMainRecommendFrom::TMainRecommendFrom(const TPageServices& services, QWidget* parent)
    : TRecommendDialog(services, parent, false, 479) {
  setWindowTitle(QString::fromUtf8("推荐给我的好友"));
  TCustomCommAgent* agent = Services_.Session.Agent;
  TUserInfo* user = Services_.Session.User;
  if (user == nullptr) return;
  if (agent != nullptr && !user->IsGuest && !user->Id.empty()) {
    ShowWaitHint(Utf8ToGbk("载入信息..."), false);
    try {
      std::string status;
      agent->GetSelfInfo(*user, status);
    } catch (...) {
      // The address is only a convenience: the user can type it.
    }
    // Reached after a failed request too, since the catch ends every exception, so the popup
    // cannot stay up.
    CloseWaitHint();
  }
  // For a guest, or without an agent, this is the address the session's user already holds.
  MyEmailEdit->setText(GbkToQString(user->EMail));
}

bool TMainRecommendFrom::SendMail(const TMailRecipients& recipients) {
  const std::string url = MailFormUrl.empty() ? BuiltinSettings().UpdateHostUrl + kMailFormPath : MailFormUrl;
  const std::string& nick = SessionUser(Services_.Session).NickName;
  // Returning before the thanks leaves the base's failure message as the only one shown.
  if (!SendMailForm(url, MailFormBody(QStringToGbk(MyEmailEdit->text()), recipients.Addresses, nick))) {
    return false;
  }
  Say("谢谢您向您的朋友推荐韦墨音乐！");
  return true;
}

void TMainRecommendFrom::OutlookMissing() { Say("没有安装OutLook！"); }

}  // namespace yoxa
