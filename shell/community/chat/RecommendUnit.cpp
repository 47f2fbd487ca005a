#include "shell/community/chat/RecommendUnit.h"

#include "shell/pages/PageDirectory.h"

namespace yoxa {

void ShowRecommendDialog(const TPageServices&, const std::string& programId) {
  LogAbsentPage("ShowRecommendDialog " + programId);
}

void ShowRecommendMailDialog(const TPageServices&, const std::string& programId) {
  LogAbsentPage("ShowRecommendMailDialog " + programId);
}

}  // namespace yoxa
