/*
 * Builds the home page and the personal-space page from web views with load gauges. The
 * constructors only create and arrange widgets; navigation begins with the first show or Activate.
 * The home page then keeps what it loaded until the user changes, while the personal-space page
 * goes back to its start address at every show.
 */
#include "shell/pages/HomePageUnit.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/SkinData.h"
#include "shell/pages/PageWebView.h"
#include "shell/web/W6ViewerFrame.h"

namespace yoxa {

THomePageForm::THomePageForm(IPageHost& host, const TPageSession& session, QWidget* parent)
    : TBasicForm(host, QStringLiteral("首页"), parent) {
  // With its container hidden, TFormManager::ShowPage hides the user panel while this page is
  // shown.
  VDContainer->hide();
  // The edition's start animation needs a Flash player, which the client
  // has not: its still picture stands there when the skin has one, else the
  // two pages take the whole page.
  const QImage still = DialogSkinData().Picture("AP1");
  if (still.isNull()) {
    LeftPanel->hide();
    SpanMarginPanel->hide();
  } else {
    LeftPanel->setFixedWidth(362);
    auto* left = new QVBoxLayout(LeftMainPanel);
    left->setContentsMargins(0, 0, 0, 0);
    HomePageStillPicture = new QLabel(LeftMainPanel);
    HomePageStillPicture->setObjectName(QStringLiteral("HomePageStillPicture"));
    // The picture is fitted into 362 by 460 without distortion: one of 724 by 460 becomes 362 by
    // 230 and stands at the top left of the column.
    HomePageStillPicture->setPixmap(
        QPixmap::fromImage(still.scaled(362, 460, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    HomePageStillPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    left->addWidget(HomePageStillPicture);
  }
  auto* right = new QVBoxLayout(MainPanel);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(4);
  // The true here lets command links work in both views; the personal-space view below passes
  // false.
  RTHomePageWB = MakePageView(host, session, MainPanel, true, TPageCaching::Pages);
  RBHomePageWB = MakePageView(host, session, MainPanel, true, TPageCaching::Pages);
  RTHomePageWB->setObjectName(QStringLiteral("RTHomePageWB"));
  RBHomePageWB->setObjectName(QStringLiteral("RBHomePageWB"));
  // Only the lower view gets a frame with its own scroll bar, so the layout below takes the frame
  // in its place and the upper view directly.
  RBHomePageFrame = new TW6ViewerFrame(RBHomePageWB, TViewerBars::Vertical, MainPanel);
  RBHomePageFrame->VScrollBar()->setObjectName(QStringLiteral("WebScrollBar"));
  const TWebProgressPanel top = MakeWebProgressPanel(*RTHomePageWB, MainPanel, QStringLiteral("WebProgressPanel"),
                                                     QStringLiteral("WibProgressGauge"), {}, HideAtFullProgress);
  WebProgressPanel = top.Panel;
  WibProgressGauge = top.Gauge;
  const TWebProgressPanel bottom = MakeWebProgressPanel(*RBHomePageWB, MainPanel, QStringLiteral("WebProgressPanel1"),
                                                        QStringLiteral("WibProgressGauge1"), {}, HideAtFullProgress);
  WebProgressPanel1 = bottom.Panel;
  WibProgressGauge1 = bottom.Gauge;
  // The numbers are stretch factors, not pixels: 924 pixels left for the two views split into 470
  // and 454, size limits permitting. The gauge panels have no stretch and take only the height
  // they ask for.
  right->addWidget(RTHomePageWB, 235);
  right->addWidget(WebProgressPanel);
  right->addWidget(RBHomePageFrame, 227);
  right->addWidget(WebProgressPanel1);
}

void THomePageForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  GuardEvent([this] { Activate(); });
}

// True only for the call that loads the views. When Activate is called ahead of the first show,
// the show event finds ShownOnce set and loads nothing more.
bool THomePageForm::Activate() {
  if (ShownOnce) return false;
  // Set before loading, so a load that fails is not repeated by the next show; a change of user
  // still loads again.
  ShownOnce = true;
  LoadViews();
  return true;
}

void THomePageForm::UserChanged() {
  // Views not loaded yet load for the new account at the first show.
  if (ShownOnce) LoadViews();
}

void THomePageForm::LoadViews() {
  // The page name goes in as GBK and the address comes back as GBK, so both are converted at the
  // edge to Qt's text.
  RTHomePageWB->Navigate(GbkToQString(Host().CachedPageUrl(GetStaticPageUrl(Utf8ToGbk("首页右上侧")))));
  RBHomePageWB->Navigate(GbkToQString(Host().CachedPageUrl(GetStaticPageUrl(Utf8ToGbk("首页右下侧")))));
}

TYoKoForm::TYoKoForm(IPageHost& host, const TPageSession& session, QWidget* parent)
    : TBasicForm(host, QStringLiteral("韦舍空间"), parent) {
  // Without the left column and its margin the site has the whole width of the page.
  LeftPanel->hide();
  SpanMarginPanel->hide();
  auto* column = new QVBoxLayout(MainPanel);
  column->setContentsMargins(0, 0, 0, 0);
  // Its links are the site's own, not commands.
  YoKoWebBrowser = MakePageView(host, session, MainPanel, false, TPageCaching::None);
  FramePanel = new TW6ViewerFrame(YoKoWebBrowser, TViewerBars::Vertical, MainPanel);
  FramePanel->VScrollBar()->setObjectName(QStringLiteral("WebScrollBar"));
  const TWebProgressPanel gauge = MakeWebProgressPanel(*YoKoWebBrowser, MainPanel, QStringLiteral("WebProgressPanel"),
                                                       QStringLiteral("WibProgressGauge"), {}, HideAtFullProgress);
  WebProgressPanel = gauge.Panel;
  WibProgressGauge = gauge.Gauge;
  column->addWidget(FramePanel);
  column->addWidget(WebProgressPanel);
}

void TYoKoForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  // Nothing remembers an earlier load here, so returning to the page leaves the place reached in
  // the site and starts over.
  GuardEvent([this] { LoadStartPage(); });
}

void TYoKoForm::UserChanged() {
  // Hidden, it loads its start page at the next show anyway.
  if (isVisible()) LoadStartPage();
}

void TYoKoForm::LoadStartPage() {
  // The slash before the query is added here, so the base address is expected without one at its
  // end. It is read anew for each load.
  YoKoWebBrowser->Navigate(QString::fromStdString(PageAddresses().PersonalSpaceUrl + "/?page=interface/index"));
}

}  // namespace yoxa
