#include "shell/community/chat/RecommendFrm.h"

#include <QLineEdit>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/transport/CommAgent.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

TRecommendFrom::TRecommendFrom(const TPageServices& services, QWidget* parent)
    : TRecommendDialog(services, parent, true, 508) {
  setWindowTitle(QString::fromUtf8("推荐"));
  // The own address comes from the address book, which has no counterpart here.
}

bool TRecommendFrom::SendMail(const TMailRecipients& recipients) {
  TCustomCommAgent* agent = Services_.Session.Agent;
  if (agent == nullptr) return false;
  const std::string nick = SessionUser(Services_.Session).NickName;
  std::string status;
  try {
    agent->SendRecommendation(Utf8ToGbk("你的好友") + nick + Utf8ToGbk("给你发来的YoXa音乐节目！"),
                              recipients.Addresses, GbkToUtf8(nick), "1", ProgramIdOfText(Recommendation()),
                              "1.660509281", nick + "<" + TrimText(QStringToGbk(MyEmailEdit->text())) + ">", status);
  } catch (...) {
    return false;
  }
  return status == "000";
}

void TRecommendFrom::OutlookMissing() {
  Say("读取OutLook出错，或者没有安装OutLook！");
  Say("OutLook中没有联系人邮件地址！");
}

}  // namespace yoxa
