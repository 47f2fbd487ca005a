#pragma once
// The service's site as the trial run shows it ("site" server): the update
// host's static pages (home, music guide, DJ zone), the script pages of the
// program and DJ details and searches, the news and the personal space, as
// small pages of a music site in Chinese (GBK), and the banners of the user
// panel's advertisements ("/ad/<n>.htm"). Every command link names
// songs, programs and the station of the player's catalogue, which the song
// servers play. The command-list pages of the "pages" server stay for the
// tests that need every command.
#include <string>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kTrialSiteServer = "site";
inline constexpr const char* kTrialStationName = "韦墨音乐台";

// The static pages the site serves, by file name ("index_right_top", ...).
std::vector<std::string> TrialSitePageNames();
// The paths of the advertisement banners that the news of request 703 names.
std::vector<std::string> TrialSiteBannerPaths();
// A page's HTML (UTF-8 before the site sends it as GBK); empty for a name the
// site does not have. query holds "key=value" pairs of a script page.
std::string TrialSitePage(const std::string& name, const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace yoxa::standin
