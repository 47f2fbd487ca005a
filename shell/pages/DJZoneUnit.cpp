/*
 * Sets up the DJ pages as five web sections on top of TWebSectionPage, which shows and navigates
 * them. Calls from elsewhere bring the page forward first, then either show a section by its
 * number or build an address for the search or the DJ details. RebuildGuideBar derives the
 * breadcrumbs from the section and from whether the details tab is active.
 */
#include "shell/pages/DJZoneUnit.h"

#include "platform/TextCodec.h"
#include "shell/controls/SkinControls.h"
#include "shell/web/W6ViewerFrame.h"

namespace yoxa {

namespace {

// The order counts: sections are numbered from 1, and the code below relies on 1 being the start
// page and 5 the search.
std::vector<TSection> DJSections() {
  return {
      {"HomepageButton", "DJbutton1", "DJ专区", "", "DJ专区", {}},
      {"HotDJButton", "DJbutton2", "人气DJ", "人气DJ", "", {{"TabSheetHotDJ", "    DJ排行", "人气DJ"}}},
      {"NewDJButton", "DJbutton3", "最新DJ", "最新DJ", "", {{"TabSheetNewDJ", "    最新DJ", "最新DJ"}}},
      {"CommendDJButton", "DJbutton4", "推荐DJ", "推荐DJ", "", {{"TabSheetCommendDJ", "    推荐DJ", "推荐DJ"}}},
      {"DJSearchButton", "DJSearchbutton", "DJ搜索", "DJ搜索", "", {{"TabSheetDJSearch", "    DJ搜索", "DJ搜索"}}},
  };
}

}  // namespace

TDJZoneForm::TDJZoneForm(IPageHost& host, const TPageSession& session, QWidget* parent)
    : TWebSectionPage(host, QStringLiteral("DJ专区"), DJSections(), session, parent) {
  PageControl->setObjectName(QStringLiteral("DJZoneMainPageControl"));
  MiniWebPanel->VScrollBar()->setObjectName(QStringLiteral("VScrollBar"));
  MiniWebPanel->HScrollBar()->setObjectName(QStringLiteral("HScrollBar"));
  WebProgressGauge->setObjectName(QStringLiteral("WibProgressGauge"));
}

// Hides the gauge only when both values are zero; 0 of 100 still shows it.
bool TDJZoneForm::HideProgressAt(int progress, int maximum) const { return progress == 0 && maximum == 0; }

void TDJZoneForm::RebuildGuideBar() {
  std::vector<std::string> captions{Utf8ToGbk("DJ专区")};
  std::vector<std::unique_ptr<TOperationStep>> steps;
  // Captions and steps run in parallel. In section 3 there are two of each: the first leads back
  // to section 1, the second has no step because it names the place already shown.
  steps.push_back(PageStep({QVariant(1)}));
  if (Section_ != 1) {
    std::string second;
    if (DJInfoTabActive_) {
      second = "DJ详细信息";
    } else if (Section_ >= 2 && Section_ <= 5) {
      second = SectionAt(Section_).CrumbCaption;
    }
    captions.push_back(Utf8ToGbk(second));
    steps.push_back(nullptr);
  }
  Host().SetGuideBar(captions, std::move(steps));
}

void TDJZoneForm::GoToStep(const TStepValues& values, uint8_t mode) {
  Host().BringForward(*this);
  // values[0] is the page and values[1] the section; a step without a section only brings the page
  // forward.
  if (values.size() < 2) return;
  const auto section = static_cast<uint8_t>(values[1].toInt());
  ShowSection(section);
  if (mode == 1) RecordStep(section);
}

void TDJZoneForm::SearchWith(const std::string& query) {
  // The search tab is the section's one tab: showing the section makes it active.
  if (Section_ != 5) ShowSection(5);
  LastAddress_ = StaticAddress("DJ搜索") + query;
  NavigateTo(LastAddress_);
}

// Kind 10 fills the first field, 11 the second: kind 10 with "abc" gives
// "?qString1=abc&qString2=". Another kind leaves the query empty and opens the bare search
// address.
void TDJZoneForm::SearchDJs(int32_t kind, const std::string& text) {
  Host().BringForward(*this);
  std::string query;
  if (kind == 10) query = "?qString1=" + text + "&qString2=";
  if (kind == 11) query = "?qString1=&qString2=" + text;
  SearchWith(query);
}

void TDJZoneForm::ShowDJSearch(const std::string& query) {
  Host().BringForward(*this);
  SearchWith(query);
}

// Neither switches the section nor records a step. The breadcrumbs are rebuilt last, from the
// state the navigation leaves.
void TDJZoneForm::ShowDJInfo(const std::string& text) {
  Host().BringForward(*this);
  LastAddress_ = StaticAddress("DJ信息") + text;
  NavigateTo(LastAddress_);
  RebuildGuideBar();
}

void TDJZoneForm::GoToTarget(int32_t target) {
  Host().BringForward(*this);
  uint8_t section = 0;
  if (target == 221) section = 2;
  if (target == 241) section = 4;
  // An unknown target only brings the page forward, with no section change and no history step.
  if (section == 0) return;
  ShowSection(section);
  RecordStep(section);
}

}  // namespace yoxa
