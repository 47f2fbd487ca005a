/*
 * Makes the web views of the pages and their load gauges, keeps the site addresses, and decides
 * which pages may give link commands or enter the page cache. LoadPageAddresses lays the install's
 * settings over the built-in ones and returns the detail-page host to its caller. MakePageView
 * ties a view to its page host through callbacks: command links go out before navigation, finished
 * pages are stored afterwards. Those callbacks refer to the host, which must outlive the view.
 */
#include "shell/pages/PageWebView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QWebEnginePage>

#include <filesystem>
#include <optional>

#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/QtText.h"
#include "service/BuiltinSettings.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SkinControls.h"
#include "shell/pages/BasicFormUnit.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/web/WebViewProfile.h"

namespace yoxa {

namespace {

// Built at the first call, so the addresses start with the defaults of TPageAddresses whichever
// function asks first.
TPageAddresses& Addresses() {
  static TPageAddresses addresses;
  return addresses;
}

int DefaultPort(const QUrl& url) { return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80); }

bool SameOrigin(const QUrl& address, const std::string& base) {
  if (base.empty()) return false;
  const QUrl origin(QString::fromStdString(base.find("://") == std::string::npos ? "http://" + base : base));
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  return scheme == origin.scheme().toLower() && address.host().toLower() == origin.host().toLower() &&
         DefaultPort(address) == DefaultPort(origin);
}

}  // namespace

const TPageAddresses& PageAddresses() { return Addresses(); }
void SetPageAddresses(const TPageAddresses& addresses) { Addresses() = addresses; }

std::string LoadPageAddresses(const std::string& appPath) {
  const std::optional<std::string> bytes = TryReadWholeFile(std::filesystem::path(appPath) / "bin" / "Config.ini");
  // Without a readable file the addresses and the update host stay as they are, and the caller
  // gets an empty host.
  if (!bytes) return {};
  const TIniFile ini = TIniFile::FromBytes(*bytes);
  const char* section = "ConfigInfo";
  // Starting from the present addresses makes each one the default of its own key, so a key
  // missing from the file changes nothing.
  TPageAddresses addresses = PageAddresses();
  addresses.FaqUrl = ini.ReadString(section, "FAQ_URL", addresses.FaqUrl);
  addresses.WebSiteUrl = ini.ReadString(section, "WEB_SITE_URL", addresses.WebSiteUrl);
  addresses.BlogUrl = ini.ReadString(section, "BLOG_URL", addresses.BlogUrl);
  addresses.PersonalSpaceUrl = ini.ReadString(section, "PERSONAL_SPACE_URL", addresses.PersonalSpaceUrl);
  addresses.MemberSiteUrl = ini.ReadString(section, "MEMBER_SITE_URL", addresses.MemberSiteUrl);
  SetPageAddresses(addresses);
  const std::string updateHost = ini.ReadString(section, "UPDATE_HOST_URL", "");
  if (!updateHost.empty()) {
    // The settings are copied, changed in one field and set back whole, which leaves the others as
    // they were.
    TBuiltinSettings settings = BuiltinSettings();
    settings.UpdateHostUrl = updateHost;
    SetBuiltinSettings(settings);
  }
  return ini.ReadString(section, "PROFILE_WEB_HOST", "");
}

bool IsLinkCommandOrigin(const QUrl& address, const std::string& profileHost) {
  if (IsLocalCacheFile(address)) return true;
  return SameOrigin(address, BuiltinSettings().UpdateHostUrl) || SameOrigin(address, profileHost);
}

std::function<bool(const QUrl& address)> LinkCommandOrigins(const TPageSession& session) {
  // The session is captured by value, so the test may outlive the caller's object. It still reads
  // the host through the session's pointer at each link, so the string pointed to must live as
  // long as the view.
  return [session](const QUrl& address) { return IsLinkCommandOrigin(address, SessionProfileWebHost(session)); };
}

bool IsCacheablePageAddress(const QString& address, bool refusePhp) {
  if (address.isEmpty() || address == QLatin1String("about:blank")) return false;
  if (address.contains(QLatin1Char('?'))) return false;
  if (refusePhp && address.contains(QLatin1String(".php"))) return false;
  const QUrl url(address);
  if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile())) return false;
  if (QFileInfo::exists(address)) return false;
  return true;
}

TzW6Viewer* MakePageView(IPageHost& host, const TPageSession& session, QWidget* parent, bool takesCommands,
                         TPageCaching caching) {
  auto* view = new TzW6Viewer(parent);
  // Ordinary links of the service's pages open inside the view.
  view->OpenInNewWindow = false;
  // Only one page of the main window shows at a time; the hidden ones hold
  // no frames or documents.
  view->ReleaseWhenHidden = true;
  view->IsCommandSource = LinkCommandOrigins(session);
  if (takesCommands) {
    view->OnBeforeNavigate2 = [&host](TzCustomWebBrowser&, const QString& url, bool& cancel) {
      host.LinkCommand(url, cancel);
    };
  }
  if (caching != TPageCaching::None) {
    const bool refusePhp = caching == TPageCaching::PagesButScripts;
    view->OnNavigateComplete2 = [&host, refusePhp](TzCustomWebBrowser& sender, const QString& url) {
      if (!IsCacheablePageAddress(url, refusePhp)) return;
      // Taken before the text is asked for, because the view may have moved to another page by the
      // time the text arrives.
      const std::string address = QStringToGbk(url);
      QPointer<TzCustomWebBrowser> self(&sender);
      // toHtml answers later, possibly after the view is gone. The guarded pointer is tested
      // before the host is touched, so an answer for a destroyed view is dropped.
      sender.page()->toHtml([&host, self, address](const QString& html) {
        if (!self) return;
        GuardEvent([&] {
          const std::string page = QStringToGbk(html);
          host.StorePage(address, &page);
        });
      });
    };
  }
  return view;
}

// True for 100 of 100 and also for the closing report, 0 of 0, so a failed load hides the gauge
// too.
bool HideAtFullProgress(int progress, int maximum) { return progress == maximum; }

TWebProgressPanel MakeWebProgressPanel(TzW6Viewer& view, QWidget* parent, const QString& panelName,
                                       const QString& gaugeName, const QString& gaugeText, TProgressHideRule hideAt) {
  TWebProgressPanel made;
  made.Panel = new QWidget(parent);
  made.Panel->setObjectName(panelName);
  made.Panel->setFixedHeight(16);
  auto* row = new QHBoxLayout(made.Panel);
  row->setContentsMargins(1, 1, 1, 1);
  made.Gauge = new TspSkinGauge(made.Panel);
  made.Gauge->setObjectName(gaugeName);
  made.Gauge->SetProgressText(gaugeText);
  row->addWidget(made.Gauge);
  made.Panel->hide();
  QPointer<QWidget> panel(made.Panel);
  QPointer<TspSkinGauge> gauge(made.Gauge);
  // One handler serves both signals below. It holds guarded pointers because the panel and the
  // gauge belong to the widget tree and may be deleted before the view.
  const auto report = [panel, gauge, hideAt = std::move(hideAt)](int progress, int maximum) {
    if (!panel || !gauge) return;
    GuardEvent([&] {
      gauge->setMaximum(maximum);
      gauge->setValue(progress);
      // Shown, the panel takes its row under the view at once, and hidden it
      // gives it back: a report that ends the showing leaves a hidden panel
      // hidden rather than showing it for no time, which would resize the
      // page's views twice, and each resize makes the engine lay out and draw
      // their pages anew while they load.
      panel->setVisible(!hideAt(progress, maximum));
    });
  };
  QObject::connect(&view, &QWebEngineView::loadProgress, made.Panel, [report](int progress) { report(progress, 100); });
  // Success or failure makes no difference here. The hide rule must answer true for 0 of 0, or the
  // panel stays visible after the load.
  QObject::connect(&view, &QWebEngineView::loadFinished, made.Panel, [report](bool) { report(0, 0); });
  return made;
}

}  // namespace yoxa
