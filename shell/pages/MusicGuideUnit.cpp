/*
 * Shows a fixed table of web sections, with their tabs, through the base page, and turns outside
 * requests into a section, a tab and an address. Public entry points first bring the page forward;
 * searches then meet in SearchWith, while GoToTarget opens a section and records the step. The
 * breadcrumb bar is rebuilt from Section_ and the active tab, so both must be current when that
 * happens.
 */
#include "shell/pages/MusicGuideUnit.h"

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/SkinControls.h"
#include "shell/web/W6ViewerFrame.h"

namespace yoxa {

namespace {

// Order matters: the code counts sections from 1 and tabs from 0. Programs are section 3 and its
// sixth tab is kSearchTab (5), so moving a row means changing the numbers in SearchWith,
// RebuildGuideBar and GoToTarget too.
std::vector<TSection> GuideSections() {
  return {
      {"HomePageButton", "DaoHangbutton", "音乐导航", "", "音乐导航", {}},
      {"SpecialButton",
       "Danqubutton",
       "单曲&&专辑",
       "单曲&专辑",
       "",
       {{"TabSheetSingleSongOrder", "　单曲大排行", "单曲大排行"},
        {"TabSheetSpecial", "    音乐专辑", "音乐专辑"},
        {"TabSheetUpLoad", "    网友上传", "网友上传"},
        {"TabSheetSelf", "    网友翻唱", "网友翻唱"},
        {"TabSheetNewSpecial", "    推荐歌曲", "推荐与最新单曲"}}},
      {"ProgramButton",
       "JieMubutton",
       "音乐节目",
       "音乐节目",
       "",
       {{"TabSheetProgramView", "    节目总览", "节目总览"},
        {"TabSheetCommendProgram", "    推荐节目", "推荐节目"},
        {"TabSheetHotProgram", "    人气节目", "人气节目"},
        {"TabSheetNewProgram", "    最新节目", "最新节目"},
        {"TabSheetYoXaProgram", "    官方节目", "官方节目"},
        {"TabSheetSearchProgram", "    节目搜索", "节目搜索"}}},
      {"StationButton",
       "DianTaibutton",
       "音乐电台",
       "音乐电台",
       "",
       {{"TabSheetCommendStation", "    推荐电台", "电台页"}}},
      {"SendMusicButton",
       "SendMusicbutton",
       "点歌专区",
       "点歌专区",
       "",
       {{"TabSheetSendMusic", "点歌专区", "点歌专区"}}},
  };
}

}  // namespace

TMusicGuideForm::TMusicGuideForm(IPageHost& host, const TPageSession& session, QWidget* parent)
    : TWebSectionPage(host, QStringLiteral("音乐导航"), GuideSections(), session, parent) {
  PageControl->setObjectName(QStringLiteral("MusicGuideMainPageControl"));
  MiniWebPanel->VScrollBar()->setObjectName(QStringLiteral("WebScrollBar"));
  MiniWebPanel->HScrollBar()->setObjectName(QStringLiteral("spSkinScrollBar1"));
}

// True at either end of a load, and also while the gauge still reads 0: 40 of 100 hides it if the
// gauge is at 0, but not if it is at 30.
bool TMusicGuideForm::HideProgressAt(int progress, int maximum) const {
  return progress == maximum || progress == 0 || WebProgressGauge->value() == 0;
}

void TMusicGuideForm::RebuildGuideBar() {
  std::vector<std::string> captions;
  std::vector<std::unique_ptr<TOperationStep>> steps;
  if (Section_ == 0 || Section_ > Sections_.size()) return;  // the bar stays
  captions.push_back(Utf8ToGbk("音乐导航"));
  steps.push_back(PageStep({QVariant(1)}));
  if (Section_ >= 2 && Section_ <= 4) {
    captions.push_back(Utf8ToGbk(SectionAt(Section_).CrumbCaption));
    steps.push_back(PageStep({QVariant(int(Section_))}));
    // Captions and steps are pushed in pairs to keep their indexes matched; the tab's crumb gets a
    // null step because it is the place already shown.
    captions.push_back(TrimAsciiBlanks(QStringToGbk(ActiveTabCaption())));
    steps.push_back(nullptr);
  } else if (Section_ == 5) {
    captions.push_back(Utf8ToGbk("点歌专区"));
    steps.push_back(PageStep({QVariant(5)}));
  }
  Host().SetGuideBar(captions, std::move(steps));
}

void TMusicGuideForm::SearchWith(const std::string& query) {
  if (Section_ == 3) {
    if (ActiveTab() != kSearchTab) {
      // The flag covers only the index change; the tab is then loaded by the explicit LoadTab.
      FillingTabs_ = true;
      PageControl->setCurrentIndex(kSearchTab);
      FillingTabs_ = false;
      LoadTab(kSearchTab);
    }
  } else {
    // Set before ShowSection, so the search tab is already the remembered one when section 3
    // opens.
    RememberedTab[3] = kSearchTab;
    ShowSection(3);
  }
  // A search answer is never the cache's.
  LastSearch_ = StaticAddress("节目搜索") + query;
  NavigateTo(LastSearch_);
}

void TMusicGuideForm::SearchPrograms(int32_t kind, const std::string& text) {
  Host().BringForward(*this);
  std::string query;
  switch (kind) {
    case 6:
      query = "?qString1=" + text + "&qString2=&qString3=&qString4=";
      break;
    case 7:
      // Kinds 6 to 9 fill qString1 to qString4 and leave the others empty: kind 7 with "abc" gives
      // "?qString1=&qString2=abc&qString3=&qString4=".
      query = "?qString1=&qString2=" + text + "&qString3=&qString4=";
      break;
    case 8:
      query = "?qString1=&qString2=&qString3=" + text + "&qString4=";
      break;
    case 9:
      query = "?qString1=&qString2=&qString3=&qString4=" + text;
      break;
    default:
      return;
  }
  SearchWith(query);
}

void TMusicGuideForm::ShowProgramSearch(const std::string& query) {
  Host().BringForward(*this);
  SearchWith(query);
}

void TMusicGuideForm::GoToTarget(int32_t target) {
  Host().BringForward(*this);
  uint8_t section = 0;
  if (target == 122) {
    RememberedTab[2] = 1;  // TabSheetSpecial
    section = 2;
  } else if (target == 131) {
    RememberedTab[3] = 0;  // TabSheetProgramView
    section = 3;
  } else if (target == 141) {
    RememberedTab[4] = 0;  // TabSheetCommendStation
    section = 4;
  } else {
    return;
  }
  // With the section cleared, ShowSection starts from none even if the wanted one is open; an
  // unknown target has returned before this.
  Section_ = 0;
  ShowSection(section);
  RecordStep(section);
}

}  // namespace yoxa
