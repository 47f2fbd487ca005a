#pragma once
// TRecommendFrom ("推荐"): the friends page's recommendation of a buddy's
// program; its mail goes through request 514.
#include "shell/community/chat/RecommendDialog.h"

namespace yoxa {

class TRecommendFrom final : public TRecommendDialog {
 public:
  TRecommendFrom(const TPageServices& services, QWidget* parent);
  // The program recommended: its id goes with the mail, and the box gets its
  // recommendation text.
  void SetProgram(const std::string& programId);

 protected:
  bool SendMail(const TMailRecipients& recipients) override;
  void OutlookMissing() override;

 private:
  std::string ProgramId_;
  std::string Recommendation_;
};

}  // namespace yoxa
