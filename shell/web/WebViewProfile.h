#pragma once
// What every embedded web view of the client shares: the browser profile (the
// pages' cookies and web storage kept in the user's data folder, local files
// only from the page cache), the list of
// the service's own hosts whose pages may command the client, and the engine's
// start-up switches.
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

class QWebEngineProfile;

namespace yoxa {

struct TWebViewSettings {
  // Hosts that count as the service's own besides those of the configured
  // endpoints (the trial run and the tests add the stand-in's "127.0.0.1").
  std::vector<std::string> ExtraServiceHosts;
  // The install folder and the user's data folder as the start keeps them
  // (every login sets the latter), each ending in "/"; null: none.
  const std::string* InstallFolder = nullptr;
  const std::string* UserFolder = nullptr;
  // The host of the service's profile and detail pages as the version check
  // gives it (a service host once set); null: none.
  const std::string* ProfileWebHost = nullptr;
  // The local page cache; empty: the user's (UserWebCacheFolder()).
  std::string CacheFolder;
  // Maps an address to its local cached copy (a file path), or empty when there
  // is none. Unset until the page cache is created: every address loads as given.
  std::function<std::string(const std::string& address)> CachedPageFile;
};

const TWebViewSettings& WebViewSettings();
// Call on the UI thread before the views load pages (start-up, tests).
void SetWebViewSettings(const TWebViewSettings& settings);

// The page cache's folder with a trailing '/'.
std::string WebCacheFolder();
// Lower-case host names of the service's endpoints, pages and song servers as
// configured now, plus ExtraServiceHosts.
std::vector<std::string> ServiceHosts();
// http/https on one of ServiceHosts().
bool IsServiceAddress(const QUrl& address);
// A file:// address of a file inside the page cache folder (links resolved).
bool IsLocalCacheFile(const QUrl& address);
// Pages at these addresses may hand link commands to the client.
bool IsLinkCommandSource(const QUrl& address);

// Where the pages' cookies and web storage live: the user's folder's "WebProfile/"
// once a user is logged in, as a browser keeps them, so the web pages still
// know the user at the next start; empty before any login.
std::string WebViewProfileFolder();
// A profile as every web view uses it: file:// requests are refused unless
// they lie inside the page cache folder, pages cache in memory only. With a
// folder (made when missing) it keeps the pages' cookies and web storage
// there; without one it is off the record. Owned by parent.
QWebEngineProfile* MakeWebViewProfile(const std::string& folder, QObject* parent);
// The profile of the views made now: the one of WebViewProfileFolder(), made
// on first use (views made after another user's login get that user's).
QWebEngineProfile* WebViewProfile();
// Deletes the open windows that own themselves (made to go when closed, as the
// small browser window and the fee page window) and hold a web view. The
// profiles go with the application; a page still there then outlives its
// profile, which the engine cannot take apart cleanly ("Release of profile
// requested but WebEnginePage still not deleted"). The client's stop calls it
// with its other windows; a window someone else owns is left to its owner.
void DeleteSelfOwnedWebWindows();

// Sets the engine's environment before the GUI application is created: the
// sandbox switch only when running as root (the engine refuses to start as
// root otherwise), and no background networking, component updates or pings,
// so the engine itself contacts nothing, and one renderer process for the
// views of a profile.
// Values already set are kept.
void PrepareWebEngineEnvironment();

}  // namespace yoxa
