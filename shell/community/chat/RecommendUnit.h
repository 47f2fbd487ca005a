#pragma once
// The recommendation dialogs: a program recommended to friends by chat and
// to MSN contacts (TMainRecommendFrom, "推荐给我的好友"), or by e-mail
// (TRecommendFrom). Other parts reach them through IRecommendation
// (shell/pages/PageInterfaces.h), which the chat engine offers.
#include <string>

#include "shell/PageServices.h"

namespace yoxa {

// Modal; errors inside are dropped; the dialog goes when it closes.
void ShowRecommendDialog(const TPageServices& services, const std::string& programId);
void ShowRecommendMailDialog(const TPageServices& services, const std::string& programId);

}  // namespace yoxa
