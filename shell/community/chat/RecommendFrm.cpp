#include "shell/community/chat/RecommendFrm.h"

#include <QLineEdit>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/transport/CommAgent.h"
#include "shell/community/chat/RecommendUnit.h"
#include "shell/pages/PageSessionAccess.h"

namespace yoxa {

TRecommendFrom::TRecommendFrom(const TPageServices& services, QWidget* parent)
    : TRecommendDialog(services, parent, true, 508) {
  setWindowTitle(QString::fromUtf8("推荐"));
  // The own address comes from the address book, which has no counterpart here.
}

void TRecommendFrom::SetProgram(const std::string& programId) {
  ProgramId_ = programId;
  Recommendation_ =
      RecommendationText(SessionUser(Services_.Session).NickName, programId, SessionProfileWebHost(Services_.Session));
  SetRecommendation(Recommendation_);
}

bool TRecommendFrom::SendMail(const TMailRecipients& recipients) {
  TCustomCommAgent* agent = Services_.Session.Agent;
  if (agent == nullptr) return false;
  const std::string nick = SessionUser(Services_.Session).NickName;
  // The service composes the mail from the program's id; what the user wrote
  // in the box is the greeting of its text.
  const std::string greeting = GreetingOfText(Recommendation(), Recommendation_);
  std::string status;
  try {
    agent->SendRecommendation(RecommendationMailText(nick, greeting), recipients.Addresses, GbkToUtf8(nick), "1",
                              ProgramId_, "1.660509281", nick + "<" + TrimText(QStringToGbk(MyEmailEdit->text())) + ">",
                              status);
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
