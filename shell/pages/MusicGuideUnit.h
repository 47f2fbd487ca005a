#pragma once
// TMusicGuideForm: the music guide page, the service's site of songs,
// albums, programs, stations and song requests inside the client.
#include "shell/pages/WebSectionPage.h"

namespace yoxa {

class TMusicGuideForm final : public TWebSectionPage {
 public:
  static constexpr int kSearchTab = 5;  // of the programs section

  TMusicGuideForm(IPageHost& host, const TPageSession& session, QWidget* parent);
  void RebuildGuideBar() override;
  // The search box's program search (kinds 6-9, text already encoded);
  // other kinds only bring the page forward.
  void SearchPrograms(int32_t kind, const std::string& text);
  void ShowProgramSearch(const std::string& query);
  void GoToTarget(int32_t target);
  // The address the search last loaded (GBK).
  const std::string& LastSearchAddress() const { return LastSearch_; }

 protected:
  bool HideProgressAt(int progress, int maximum) const override;

 private:
  void SearchWith(const std::string& query);
  std::string LastSearch_;
};

}  // namespace yoxa
