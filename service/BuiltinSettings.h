#pragma once
// The host names and addresses built into the client: the servers it talks to
// before bin/Config.ini or a server reply says otherwise, and the web pages the
// edition defaults point at. They are defaults, not secrets; the install's
// bin/Config.ini overrides the server endpoints at start, and tests replace the
// whole set through SetBuiltinSettings before they start any thread.
#include <string>
#include <vector>

namespace yoxa {

// Built-in defaults, all on the service's own domain.
inline constexpr const char* kDefaultServerHost = "svc.yoxalive.com";
inline constexpr const char* kStatusHost = "status.yoxalive.com";
inline constexpr const char* kPictureServerHost = "pic.yoxalive.com";
// Base address of the update host that serves the static pages and the comment
// pages (no trailing '/').
inline constexpr const char* kUpdateHostUrl = "http://update.yoxalive.com";
// Base address of the application host of the mobile-music search (no trailing '/').
inline constexpr const char* kApplicationHostUrl = "http://app.yoxalive.com";
inline constexpr const char* kNewsPageUrl = "http://news.yoxalive.com/";
inline constexpr const char* kMainWebPageUrl = "http://www.yoxalive.com/";
inline constexpr const char* kPartnerCommunityPageUrl = "http://partner.yoxalive.com/community/";
inline constexpr const char* kPartnerEntertainmentPageUrl = "http://partner.yoxalive.com/entertainment/";
inline constexpr const char* kPartnerGamePageUrl = "http://partner.yoxalive.com/game/";
inline constexpr const char* kDefaultSongServer1 = "http://song1.yoxalive.com/";
inline constexpr const char* kDefaultSongServer2 = "http://song2.yoxalive.com/";

struct TBuiltinSettings {
  std::string DefaultServerHost = kDefaultServerHost;
  std::string StatusHost = kStatusHost;
  std::string PictureServerHost = kPictureServerHost;
  std::string UpdateHostUrl = kUpdateHostUrl;
  std::string ApplicationHostUrl = kApplicationHostUrl;
  std::string NewsPageUrl = kNewsPageUrl;
  std::string MainWebPageUrl = kMainWebPageUrl;
  std::string PartnerCommunityPageUrl = kPartnerCommunityPageUrl;
  std::string PartnerEntertainmentPageUrl = kPartnerEntertainmentPageUrl;
  std::string PartnerGamePageUrl = kPartnerGamePageUrl;
  // The first is the last resort of GetSongServerUrl.
  std::vector<std::string> DefaultSongServers = {kDefaultSongServer1, kDefaultSongServer2};
};

// The settings in force (the built-in defaults until SetBuiltinSettings).
const TBuiltinSettings& BuiltinSettings();
// Replaces the settings; call before any thread reads them (start-up, tests).
// References handed out earlier stay valid but show the new values.
void SetBuiltinSettings(const TBuiltinSettings& settings);
// Back to the built-in defaults.
void ResetBuiltinSettings();

}  // namespace yoxa
