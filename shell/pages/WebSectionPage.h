#pragma once
// The common part of the music guide and the DJ zone: small site browsers
// with a column of section buttons, a row of tabs, one web view, their
// breadcrumb and a history step for every section shown.
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/controls/SkinControls.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TPaintBox;
class TW6ViewerFrame;
class TzW6Viewer;

// The row of tabs over the view, drawn from the skin: the element's picture
// behind every tab, element + "_down" behind the active one and element +
// "_hot" behind the one under the pointer (the element's own picture where
// the skin has no such state); the plain default look without pictures.
class TSectionTabBar final : public QTabBar {
 public:
  TSectionTabBar(QWidget* parent, std::string skinElement, const TSkinData* skin = nullptr);
  const std::string& SkinDataName() const { return SkinElement_; }
  // The tab under the pointer; -1: none.
  int HotTab() const { return HotTab_; }

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage PictureOf(int index) const;
  std::string SkinElement_;
  const TSkinData* Skin_;
  int HotTab_ = -1;
};

struct TSectionTab {
  const char* Name;          // the tab's control name
  const char* Caption;       // UTF-8, blanks as the page shows them
  const char* PositionName;  // UTF-8; empty: no page of its own
};

struct TSection {
  const char* ButtonName;
  const char* SkinElement;    // the button's pictures in the skin
  const char* ButtonCaption;  // UTF-8
  const char* CrumbCaption;   // UTF-8; the breadcrumb's second entry
  const char* PositionName;   // UTF-8, section 1's page
  std::vector<TSectionTab> Tabs;
};

class TWebSectionPage : public TBasicForm {
 public:
  TWebSectionPage(IPageHost& host, const QString& caption, std::vector<TSection> sections, const TPageSession& session,
                  QWidget* parent);

  void ShowSection(uint8_t section);
  // tab -1: the active tab.
  void LoadTab(int tab = -1);
  void RecordStep(uint8_t section);
  void SectionButtonClick(uint8_t section);
  bool Activate() override;
  void UserChanged() override;
  void GoToStep(const TStepValues& values, uint8_t mode) override;
  virtual void RebuildGuideBar() = 0;

  uint8_t Section() const { return Section_; }
  int ActiveTab() const { return PageControl->currentIndex(); }
  QString ActiveTabCaption() const;
  // The position-name address as the cache gives it (GBK).
  std::string CachedAddress(const char* positionName);
  std::string StaticAddress(const char* positionName);
  void NavigateTo(const std::string& address);

  // The section buttons' column (GuideButtonPanel is LeftMainPanel).
  TPaintBox* ButtonBackPaintBox = nullptr;
  QWidget* PageControlPanel = nullptr;
  TSectionTabBar* PageControl = nullptr;
  TzW6Viewer* MinWebBrowser = nullptr;
  // The view with the skin's bars beside it.
  TW6ViewerFrame* MiniWebPanel = nullptr;
  // The load gauge under the view (the DJ zone names it WibProgressGauge).
  QWidget* WebProgressPanel = nullptr;
  TspSkinGauge* WebProgressGauge = nullptr;
  std::vector<TspSkinButton*> SectionButtons;
  // Remembered tab per section (index into that section's tabs).
  std::vector<int> RememberedTab;

 protected:
  // Section content: section 1's page, or the section's tabs and its tab.
  void LoadSectionContent();
  virtual int FirstTabOf(uint8_t section) const;
  virtual bool HideProgressAt(int progress, int maximum) const = 0;
  const TSection& SectionAt(uint8_t section) const { return Sections_.at(section - 1); }
  std::vector<TSection> Sections_;
  uint8_t Section_ = 0;
  bool FillingTabs_ = false;
};

// ASCII blanks off both ends (a full-width space stays).
std::string TrimAsciiBlanks(const std::string& text);

}  // namespace yoxa
