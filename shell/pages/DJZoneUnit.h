#pragma once
// TDJZoneForm: the DJ zone page, the service's site of its DJs inside the client.
#include "shell/pages/WebSectionPage.h"

namespace yoxa {

// Gives the shared web section page its DJ behaviour: searches by kind or ready query, DJ
// information and numbered targets enter through separate methods, while the guide bar, step
// handling and progress hiding are overridden hooks.
class TDJZoneForm final : public TWebSectionPage {
 public:
  TDJZoneForm(IPageHost& host, const TPageSession& session, QWidget* parent);
  void RebuildGuideBar() override;
  void GoToStep(const TStepValues& values, uint8_t mode) override;
  void SearchDJs(int32_t kind, const std::string& text);
  void ShowDJSearch(const std::string& query);
  void ShowDJInfo(const std::string& text);
  void GoToTarget(int32_t target);
  bool DJInfoTabActive() const { return DJInfoTabActive_; }
  // The reference is to the member itself, so it shows later changes and must not outlive the
  // page.
  const std::string& LastAddress() const { return LastAddress_; }

 protected:
  bool HideProgressAt(int progress, int maximum) const override;

 private:
  void SearchWith(const std::string& query);
  bool DJInfoTabActive_ = false;
  std::string LastAddress_;
};

}  // namespace yoxa
