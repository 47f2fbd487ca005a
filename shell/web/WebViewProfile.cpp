#include "shell/web/WebViewProfile.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>
#include <QtGlobal>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "platform/FileUtils.h"
#include "service/BuiltinSettings.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "service/jobs/WebCache.h"

namespace fs = std::filesystem;

namespace yoxa {

namespace {

TWebViewSettings& Settings() {
  static TWebViewSettings settings;
  return settings;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The host of an address, or of a bare "host[:port][/path]" text as some
// settings hold it.
std::string HostOf(const std::string& text) {
  if (text.empty()) return {};
  const QString address = QString::fromStdString(text);
  const QUrl url(address.contains(QLatin1String("://")) ? address : QStringLiteral("http://") + address);
  return Lower(url.host().toStdString());
}

class TLocalFileGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (url.isLocalFile() && !IsLocalCacheFile(url)) {
      qWarning("web view: refused local file %s outside the page cache", qPrintable(url.toString()));
      info.block(true);
    }
  }
};

}  // namespace

const TWebViewSettings& WebViewSettings() { return Settings(); }

void SetWebViewSettings(const TWebViewSettings& settings) { Settings() = settings; }

std::string WebCacheFolder() {
  if (!Settings().CacheFolder.empty()) return WithTrailingSlash(Settings().CacheFolder);
  return UserWebCacheFolder();
}

std::vector<std::string> ServiceHosts() {
  const TBuiltinSettings& builtin = BuiltinSettings();
  const std::string profileHost = Settings().ProfileWebHost != nullptr ? *Settings().ProfileWebHost : std::string();
  std::vector<std::string> addresses = {builtin.DefaultServerHost,
                                        builtin.StatusHost,
                                        builtin.PictureServerHost,
                                        builtin.UpdateHostUrl,
                                        builtin.ApplicationHostUrl,
                                        builtin.NewsPageUrl,
                                        builtin.MainWebPageUrl,
                                        builtin.PartnerCommunityPageUrl,
                                        builtin.PartnerEntertainmentPageUrl,
                                        builtin.PartnerGamePageUrl,
                                        LoginUrl,
                                        ServerStatusUrl,
                                        ServerInfoAndStatusUrl,
                                        DefaultPictureUrl,
                                        DefaultJingleUrl,
                                        UpdateInfoUrl,
                                        FtpHost,
                                        CheckLoginNameUrl,
                                        RegisterUrl,
                                        profileHost,
                                        SongListBaseUrl,
                                        SongPageBaseUrl,
                                        EditionConfig.LogoLink,
                                        EditionConfig.StartUpLink,
                                        EditionConfig.ChargeLink,
                                        EditionConfig.MainPageLink,
                                        EditionConfig.InsertLink,
                                        EditionConfig.CommunityLabelLink,
                                        EditionConfig.AmusementLabelLink,
                                        EditionConfig.GameLabelLink};
  for (const auto& server : builtin.DefaultSongServers) addresses.push_back(server);
  for (const auto& page : StaticPages()) addresses.push_back(page.Url);
  std::vector<std::string> hosts;
  for (const auto& address : addresses) {
    std::string host = HostOf(address);
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  for (const auto& host : Settings().ExtraServiceHosts) {
    if (!host.empty()) hosts.push_back(Lower(host));
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  return hosts;
}

bool IsServiceAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
  const std::string host = Lower(address.host().toStdString());
  if (host.empty()) return false;
  const auto hosts = ServiceHosts();
  return std::binary_search(hosts.begin(), hosts.end(), host);
}

bool IsLocalCacheFile(const QUrl& address) {
  if (!address.isLocalFile()) return false;
  const std::string folder = WebCacheFolder();
  if (folder.empty()) return false;
  std::error_code error;
  const fs::path root = fs::weakly_canonical(fs::path(folder), error);
  if (error) return false;
  const fs::path file = fs::weakly_canonical(fs::path(address.toLocalFile().toStdString()), error);
  if (error) return false;
  const fs::path relative = file.lexically_relative(root);
  if (relative.empty() || relative == ".") return false;
  return *relative.begin() != "..";
}

bool IsLinkCommandSource(const QUrl& address) { return IsServiceAddress(address) || IsLocalCacheFile(address); }

std::string WebViewProfileFolder() {
  const std::string* user = Settings().UserFolder;
  if (user == nullptr || user->empty()) return {};
  return WithTrailingSlash(*user) + "WebProfile/";
}

QWebEngineProfile* MakeWebViewProfile(const std::string& folder, QObject* parent) {
  QWebEngineProfile* created = nullptr;
  if (folder.empty()) {
    created = new QWebEngineProfile(parent);
  } else {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // The storage name only tells profiles apart inside the engine; the folder is the store.
    const QString path = QString::fromStdString(folder);
    created = new QWebEngineProfile(QStringLiteral("yoxa-%1").arg(qHash(path), 0, 16), parent);
    created->setPersistentStoragePath(path);
    created->setCachePath(path + QStringLiteral("/Cache"));
    created->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  }
  // The client keeps its own page cache; the engine's stays in memory.
  created->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  created->setUrlRequestInterceptor(new TLocalFileGuard(created));
  QWebEngineSettings* settings = created->settings();
  // Cached pages load their own pictures from the cache folder (the guard
  // above keeps them inside it); no local page reaches the network at will.
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  // Popups only from a user's click, as the viewers send them to the default browser.
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  // The skin's scroll bars stand beside the views instead.
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  return created;
}

QWebEngineProfile* WebViewProfile() {
  // One profile a folder for the whole run: the pages made on a profile keep
  // it, so none is freed before the application ends.
  static std::map<std::string, QWebEngineProfile*> profiles;
  const std::string folder = WebViewProfileFolder();
  QWebEngineProfile*& profile = profiles[folder];
  if (profile == nullptr) profile = MakeWebViewProfile(folder, QCoreApplication::instance());
  return profile;
}

void DeleteSelfOwnedWebWindows() {
  // Gathered first: deleting a window may delete others of the list with it.
  QList<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->testAttribute(Qt::WA_DeleteOnClose) && window->findChild<QWebEngineView*>() != nullptr) {
      windows.append(window);
    }
  }
  for (const QPointer<QWidget>& window : windows) delete window.data();
}

void PrepareWebEngineEnvironment() {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --no-pings "
            "--disable-domain-reliability --disable-sync --metrics-recording-only "
            "--no-default-browser-check --disable-breakpad");
  }
  // The client's many views show pages of a few sites: one renderer per site
  // instead of one per view (each 50 to 90 MB), unless the flags choose a
  // process model themselves. A view is given a renderer as soon as the engine
  // sets its page up, before the page shows a site (an empty page holds a
  // renderer of its own), so one per site still left a renderer per view; the
  // views of one profile share one renderer instead (views of another profile,
  // as after a login, still get their own).
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.contains("--single-process")) return;
  if (!flags.contains("--process-per-")) flags = flags.trimmed() + " --process-per-site";
  if (!flags.contains("--renderer-process-limit")) flags = flags.trimmed() + " --renderer-process-limit=1";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace yoxa
