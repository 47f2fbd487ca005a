#pragma once
// The web views of the content pages and the detail popup, and the addresses
// of the service's sites that the pages open (settings).
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

#include "shell/pages/PageServices.h"
#include "shell/web/zW6Viewer.h"

namespace yoxa {

class IPageHost;
class TspSkinGauge;

// The service's sites beside the update host (bin/Config.ini, section
// "ConfigInfo", overrides each).
struct TPageAddresses {
  std::string FaqUrl = "http://faq.yoxalive.com/";                  // "FAQ_URL"
  std::string WebSiteUrl = "http://www.yoxalive.com/";              // "WEB_SITE_URL"
  std::string BlogUrl = "http://blog.yoxalive.com/?from=yoxalive";  // "BLOG_URL"
  std::string PersonalSpaceUrl = "http://space.yoxalive.com";       // "PERSONAL_SPACE_URL"
  std::string MemberSiteUrl = "http://member.yoxalive.com";         // "MEMBER_SITE_URL"
};
const TPageAddresses& PageAddresses();
void SetPageAddresses(const TPageAddresses& addresses);
// Reads the sites and the update host ("UPDATE_HOST_URL") from the install's
// bin/Config.ini when set there; gives the detail-page host it names
// ("PROFILE_WEB_HOST"), empty when it names none, for the start to keep.
std::string LoadPageAddresses(const std::string& appPath);

// Link commands count only from pages of the update host or of the
// detail-page host (scheme, host and port alike), or from the local copy of
// such a page in the page cache. profileHost: the session's detail-page host.
bool IsLinkCommandOrigin(const QUrl& address, const std::string& profileHost);
// The test of a view's command source for a window of the session (its
// detail-page host as it is at each link).
std::function<bool(const QUrl& address)> LinkCommandOrigins(const TPageSession& session);

// The page cache keeps a shown page unless it is a script's answer.
bool IsCacheablePageAddress(const QString& address, bool refusePhp);

// A view of a page: its links navigate inside it; commands go to the host
// when takesCommands; a completed page goes to the cache when cache is set.
// Hidden with its page, it releases the page until it is shown again.
enum class TPageCaching { None, Pages, PagesButScripts };
TzW6Viewer* MakePageView(IPageHost& host, const TPageSession& session, QWidget* parent, bool takesCommands,
                         TPageCaching caching);

// A view's load gauge: a panel holding a skinned gauge, shown with the
// engine's progress (of the maximum 100) while a page loads and hidden when
// the page's rule says so. The engine's last report of a load, when the page
// has loaded (or failed), is the progress 0 of the maximum 0.
struct TWebProgressPanel {
  QWidget* Panel = nullptr;
  TspSkinGauge* Gauge = nullptr;
};
using TProgressHideRule = std::function<bool(int progress, int maximum)>;
// The rule of the home page and the personal space.
bool HideAtFullProgress(int progress, int maximum);
// gaugeText: the gauge's text before the percentage.
TWebProgressPanel MakeWebProgressPanel(TzW6Viewer& view, QWidget* parent, const QString& panelName,
                                       const QString& gaugeName, const QString& gaugeText, TProgressHideRule hideAt);

}  // namespace yoxa
