#include "shell/pages/HomePageUnit.h"

#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "shell/controls/EventGuard.h"
#include "shell/pages/PageWebView.h"

namespace yoxa {

THomePageForm::THomePageForm(IPageHost& host, QWidget* parent) : TBasicForm(host, QStringLiteral("首页"), parent) {
  VDContainer->hide();
  LeftPanel->setFixedWidth(362);
  auto* left = new QVBoxLayout(LeftMainPanel);
  left->setContentsMargins(0, 0, 0, 0);
  // The edition's start animation has no player here: the view stays blank.
  HomePageWebBrowser = MakePageView(host, LeftMainPanel, true, TPageCaching::None);
  left->addWidget(HomePageWebBrowser);
  auto* right = new QVBoxLayout(MainPanel);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(4);
  RTHomePageWB = MakePageView(host, MainPanel, true, TPageCaching::Pages);
  RBHomePageWB = MakePageView(host, MainPanel, true, TPageCaching::Pages);
  RTHomePageWB->setObjectName(QStringLiteral("RTHomePageWB"));
  RBHomePageWB->setObjectName(QStringLiteral("RBHomePageWB"));
  right->addWidget(RTHomePageWB, 235);
  right->addWidget(RBHomePageWB, 227);
}

void THomePageForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  GuardEvent([this] { Activate(); });
}

bool THomePageForm::Activate() {
  if (ShownOnce) return false;
  ShownOnce = true;
  HomePageWebBrowser->Navigate(QStringLiteral("about:blank"));
  RTHomePageWB->Navigate(GbkToQString(Host().CachedPageUrl(GetStaticPageUrl(Utf8ToGbk("首页右上侧")))));
  RBHomePageWB->Navigate(GbkToQString(Host().CachedPageUrl(GetStaticPageUrl(Utf8ToGbk("首页右下侧")))));
  return true;
}

TYoKoForm::TYoKoForm(IPageHost& host, QWidget* parent) : TBasicForm(host, QStringLiteral("韦舍空间"), parent) {
  LeftPanel->hide();
  SpanMarginPanel->hide();
  auto* column = new QVBoxLayout(MainPanel);
  column->setContentsMargins(0, 0, 0, 0);
  // Its links are the site's own, not commands.
  YoKoWebBrowser = MakePageView(host, MainPanel, false, TPageCaching::None);
  column->addWidget(YoKoWebBrowser);
}

void TYoKoForm::showEvent(QShowEvent* event) {
  TBasicForm::showEvent(event);
  GuardEvent([this] {
    YoKoWebBrowser->Navigate(QString::fromStdString(PageAddresses().PersonalSpaceUrl + "/?page=interface/index"));
  });
}

}  // namespace yoxa
