#pragma once
// TMainRecommendFrom ("推荐给我的好友"): recommends a program by MSN, the
// clipboard or e-mail through the service's mail form on the update host.
#include "shell/community/chat/RecommendDialog.h"

namespace yoxa {

class TMainRecommendFrom final : public TRecommendDialog {
 public:
  // Reads the user's details (request 125) for his address under the wait popup.
  TMainRecommendFrom(const TPageServices& services, QWidget* parent);
  // The mail form's address; empty: the update host's.
  std::string MailFormUrl;

 protected:
  bool SendMail(const TMailRecipients& recipients) override;
  void OutlookMissing() override;
};

}  // namespace yoxa
