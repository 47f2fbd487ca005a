/*
 * Runs a small site browser: a section button leads through ShowSection to LoadSectionContent,
 * which refills the tab row and navigates the view to the section's page or, through LoadTab, to
 * one of its tabs. Sections are numbered from 1, and Section_ 0 means that none is shown.
 * RememberedTab brings a section back on the tab it was left on, and FillingTabs_ keeps the
 * refilling of the tab row from starting loads. Derived pages supply the breadcrumb and the rule
 * that hides the load gauge.
 */
#include "shell/pages/WebSectionPage.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/SkinControls.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/W6ViewerFrame.h"

namespace yoxa {

// For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
// Text of blanks alone gives an empty string; tabs and line ends are not trimmed.
std::string TrimAsciiBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {
// The default look of the tabs where the skin has no pictures.
const QColor kTabBorder(169, 184, 200);
const QColor kTabBack(228, 235, 242);
const QColor kHotTabBack(240, 245, 250);
constexpr int kTabRowHeight = 20;
constexpr int kTabTopGap = 2;  // the row's colour shows above every tab
// Added to the text's width as a whole: a text 40 wide gets a tab of 56, with 8 on either side
// because the text is drawn centred.
constexpr int kTabTextRoom = 16;
}  // namespace

// A null skin means the dialog skin. The bar keeps just the pointer, so a skin passed in must
// outlive it.
TSectionTabBar::TSectionTabBar(QWidget* parent, std::string skinElement, const TSkinData* skin)
    : QTabBar(parent), SkinElement_(std::move(skinElement)), Skin_(skin ? skin : &DialogSkinData()) {
  setExpanding(false);
  setDrawBase(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  // Without tracking, moves arrive only while a mouse button is held, and the tab under the
  // pointer would not light up.
  setMouseTracking(true);
  setFixedHeight(kTabRowHeight);
}

QSize TSectionTabBar::tabSizeHint(int index) const {
  return {fontMetrics().horizontalAdvance(tabText(index)) + kTabTextRoom, kTabRowHeight};
}

// The active tab's state goes before the hot one. A missing state picture falls back to the
// element's own, and a null result tells paintEvent to draw the plain look.
QImage TSectionTabBar::PictureOf(int index) const {
  const char* state = index == currentIndex() ? "_down" : index == HotTab_ ? "_hot" : "";
  QImage picture = Skin_->Picture(SkinElement_ + state);
  return picture.isNull() ? Skin_->Picture(SkinElement_) : picture;
}

// Draws the tabs entirely by itself; the base class's painting is not called, so whatever should
// show on a tab must be drawn here.
void TSectionTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  for (int index = 0; index < count(); ++index) {
    if (!isTabVisible(index)) continue;
    // Moves the top edge alone: a tab 20 high is painted 18 high, from 2 downwards.
    const QRect box = tabRect(index).adjusted(0, kTabTopGap, 0, 0);
    const QImage picture = PictureOf(index);
    if (picture.isNull()) {
      const QColor back = index == currentIndex() ? QColor(Qt::white) : index == HotTab_ ? kHotTabBack : kTabBack;
      painter.fillRect(box, back);
      painter.setPen(kTabBorder);
      // Left, top and right edges; the side towards the view stays open.
      painter.drawLine(box.bottomLeft(), box.topLeft());
      painter.drawLine(box.topLeft(), box.topRight());
      painter.drawLine(box.topRight(), box.bottomRight());
    } else {
      painter.drawImage(box, picture);
    }
    // Set for each tab, because the plain look leaves the border colour in the pen.
    painter.setPen(palette().buttonText().color());
    painter.drawText(box, Qt::AlignCenter, tabText(index));
  }
}

void TSectionTabBar::mouseMoveEvent(QMouseEvent* event) {
  // tabAt gives -1 beside the tabs, which is also the value for no hot tab. Repainting waits for a
  // change, since moves come in a quick stream.
  const int hot = tabAt(event->position().toPoint());
  if (hot != HotTab_) {
    HotTab_ = hot;
    update();
  }
  QTabBar::mouseMoveEvent(event);
}

void TSectionTabBar::leaveEvent(QEvent* event) {
  // No further move arrives once the pointer has left, so the highlight has to be cleared here.
  HotTab_ = -1;
  update();
  QTabBar::leaveEvent(event);
}

TWebSectionPage::TWebSectionPage(IPageHost& host, const QString& caption, std::vector<TSection> sections,
                                 const TPageSession& session, QWidget* parent)
    : TBasicForm(host, caption, parent), Sections_(std::move(sections)) {
  // From here on the sections are read from Sections_, because the parameter has been moved from.
  auto* panel = new QVBoxLayout(LeftMainPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  // The column's background: the trees' picture, fitted to the column.
  ButtonBackPaintBox = new TPaintBox(LeftMainPanel);
  ButtonBackPaintBox->setObjectName(QStringLiteral("ButtonBackPaintBox"));
  panel->addWidget(ButtonBackPaintBox);
  KeepBackPanelPainted(ButtonBackPaintBox);
  auto* buttons = new QVBoxLayout(ButtonBackPaintBox);
  buttons->setContentsMargins(12, 12, 12, 12);
  buttons->setSpacing(8);
  for (std::size_t index = 0; index < Sections_.size(); ++index) {
    auto* button = new TspSkinButton(ButtonBackPaintBox, Sections_[index].SkinElement);
    button->setText(QString::fromUtf8(Sections_[index].ButtonCaption));
    button->setObjectName(QString::fromLatin1(Sections_[index].ButtonName));
    button->setCheckable(true);
    // Buttons under the same parent uncheck one another, so ShowSection needs to check only the
    // new one.
    button->setAutoExclusive(true);
    button->setFixedHeight(30);
    // Buttons count from 0 and sections from 1. The number is captured by value, so each button
    // keeps its own.
    const auto section = static_cast<uint8_t>(index + 1);
    QObject::connect(button, &QPushButton::clicked, this,
                     [this, section] { GuardEvent([this, section] { SectionButtonClick(section); }); });
    buttons->addWidget(button);
    SectionButtons.push_back(button);
  }
  buttons->addStretch(1);
  // Indexed by section number, so entry 0 is a spare: four sections make five entries, of which 1
  // to 4 are used.
  RememberedTab.assign(Sections_.size() + 1, 0);

  auto* column = new QVBoxLayout(MainPanel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  PageControlPanel = new QWidget(MainPanel);
  PageControlPanel->setFixedHeight(20);
  auto* tabRow = new QHBoxLayout(PageControlPanel);
  tabRow->setContentsMargins(0, 0, 0, 0);
  PageControl = new TSectionTabBar(PageControlPanel, "Graytab");
  tabRow->addWidget(PageControl);
  tabRow->addStretch(1);
  column->addWidget(PageControlPanel);
  MinWebBrowser = MakePageView(host, session, MainPanel, true, TPageCaching::PagesButScripts);
  MiniWebPanel = new TW6ViewerFrame(MinWebBrowser, TViewerBars::Both, MainPanel);
  column->addWidget(MiniWebPanel, 1);
  // The rule calls a pure virtual method, which is possible because it runs at a progress report
  // and the constructor starts no navigation; by then the derived page is complete.
  const TWebProgressPanel gauge = MakeWebProgressPanel(
      *MinWebBrowser, MainPanel, QStringLiteral("WebProgressPanel"), QStringLiteral("WebProgressGauge"),
      QStringLiteral("正在加载  "), [this](int progress, int maximum) { return HideProgressAt(progress, maximum); });
  WebProgressPanel = gauge.Panel;
  WebProgressGauge = gauge.Gauge;
  column->addWidget(WebProgressPanel);
  QObject::connect(PageControl, &QTabBar::currentChanged, this, [this](int index) {
    GuardEvent([this, index] {
      // Loads for a tab change made while the page is visible. Changes during a refill, and the
      // index -1 of an emptied bar, are passed over.
      if (!FillingTabs_ && index >= 0 && isVisible()) LoadTab(index);
    });
  });
  PageControlPanel->hide();
}

QString TWebSectionPage::ActiveTabCaption() const {
  const int index = PageControl->currentIndex();
  return index < 0 ? QString() : PageControl->tabText(index);
}

std::string TWebSectionPage::StaticAddress(const char* positionName) {
  // The position name is UTF-8 in the section tables but GBK in the lookup; the addresses stay GBK
  // until NavigateTo converts them.
  return GetStaticPageUrl(Utf8ToGbk(positionName));
}

std::string TWebSectionPage::CachedAddress(const char* positionName) {
  return Host().CachedPageUrl(StaticAddress(positionName));
}

void TWebSectionPage::NavigateTo(const std::string& address) { MinWebBrowser->Navigate(GbkToQString(address)); }

// The tab a section opens on when GoToStep shows it afresh; a derived page overrides it where that
// is not the first.
int TWebSectionPage::FirstTabOf(uint8_t) const { return 0; }

void TWebSectionPage::ShowSection(uint8_t section) {
  // Asking for the section already shown does nothing. Callers that want a reload set Section_ to
  // 0 first or call LoadSectionContent directly.
  if (section == Section_) return;
  // Set before the content loads, because LoadSectionContent and LoadTab take the section from it.
  Section_ = section;
  if (section < 1 || section > Sections_.size()) return;  // only stored: forces the next ShowSection
  PageControlPanel->setVisible(section != 1);
  LoadSectionContent();
  // setChecked does not emit clicked, so marking the button neither shows the section again nor
  // records a step.
  SectionButtons[section - 1u]->setChecked(true);
}

void TWebSectionPage::LoadSectionContent() {
  // Section_ must be a valid number here: SectionAt throws for 0 or for one past the last section.
  const TSection& section = SectionAt(Section_);
  PageControl->hide();
  // Adding and removing tabs changes the current index, and each such signal would otherwise load
  // a page in passing.
  FillingTabs_ = true;
  while (PageControl->count() > 0) PageControl->removeTab(0);
  for (const TSectionTab& tab : section.Tabs) PageControl->addTab(QString::fromUtf8(tab.Caption));
  FillingTabs_ = false;
  if (section.Tabs.empty()) {
    NavigateTo(CachedAddress(section.PositionName));
    RebuildGuideBar();
  } else {
    // Keeps the remembered index within the tabs: a 3 remembered for a section with three tabs
    // becomes 2.
    const int tab = std::min<int>(RememberedTab[Section_], static_cast<int>(section.Tabs.size()) - 1);
    FillingTabs_ = true;
    PageControl->setCurrentIndex(tab);
    FillingTabs_ = false;
    // Called directly because the signal is held back, and because none would come if this tab was
    // already the current one.
    LoadTab(tab);
  }
  PageControl->show();
}

// Navigates first and remembers the tab afterwards, so an index refused below leaves the
// remembered one alone.
void TWebSectionPage::LoadTab(int tab) {
  if (Section_ < 1 || Section_ > Sections_.size()) return;
  const TSection& section = SectionAt(Section_);
  if (tab < 0) tab = PageControl->currentIndex();
  // The index can still be -1 here, when the bar has no tabs.
  if (tab < 0 || tab >= static_cast<int>(section.Tabs.size())) return;
  NavigateTo(CachedAddress(section.Tabs[static_cast<std::size_t>(tab)].PositionName));
  RememberedTab[Section_] = tab;
  RebuildGuideBar();
}

// The section is the one value given here; GoToStep reads it back at index 1.
void TWebSectionPage::RecordStep(uint8_t section) { RecordPageStep({QVariant(int(section))}); }

void TWebSectionPage::SectionButtonClick(uint8_t section) {
  // The step is recorded even when the section was already shown and ShowSection did nothing.
  ShowSection(section);
  RecordStep(section);
}

// True just for the first showing, which opens section 1 and records it. Later calls refresh the
// breadcrumb and leave the view as it is.
bool TWebSectionPage::Activate() {
  RebuildGuideBar();
  if (ShownOnce) return false;
  ShownOnce = true;
  ShowSection(1);
  RecordStep(1);
  return true;
}

void TWebSectionPage::UserChanged() {
  // The section shown loads again, on the tab it shows; a page not shown yet
  // loads at its first show.
  if (!ShownOnce || Section_ < 1 || Section_ > Sections_.size()) return;
  // ShowSection would return at once for the same section, so the content is loaded directly, and
  // no history step is added.
  LoadSectionContent();
}

// Mode 0 shows the section on its remembered tab and records nothing. Other modes open it on its
// starting tab, force a reload and record a new step. The page comes forward even when the step
// names no section.
void TWebSectionPage::GoToStep(const TStepValues& values, uint8_t mode) {
  Host().BringForward(*this);
  if (values.size() < 2) return;
  const auto section = static_cast<uint8_t>(values[1].toInt());
  if (mode == 0) {
    ShowSection(section);
    return;
  }
  // The values come from outside this class, so the number is checked before it is used as an
  // index; ShowSection makes its own check.
  if (section < RememberedTab.size()) RememberedTab[section] = FirstTabOf(section);
  // Forgets the present section, so ShowSection loads again even when the step names the one on
  // show.
  Section_ = 0;
  ShowSection(section);
  RecordStep(section);
}

}  // namespace yoxa
