#pragma once
// The code tables built into the client: song regions and genres, provinces and
// cities, the static pages of the update host, the default song servers. Texts
// are GBK, as the pages show and compare them.
#include <string>
#include <vector>

namespace yoxa {

struct TCodeName {
  std::string Code;
  std::string Name;
};

struct TCityRow {
  std::string ProvinceCode;
  std::string CityCode;
  std::string Name;
};

struct TStaticPage {
  std::string PositionName;
  std::string Url;
};

// The two built-in song download servers (settings; the first is the last
// resort of GetSongServerUrl).
const std::vector<std::string>& DefaultSongServers();
// 4 pairs: "1" to "4".
const std::vector<TCodeName>& SongRegions();
// 50 pairs: "14" to "64" without "44".
const std::vector<TCodeName>& SongGenres();
// 34 pairs: "2010" to "2340" in steps of 10.
const std::vector<TCodeName>& Provinces();
// 403 rows grouped by province in the order of Provinces(); city codes from
// "3010" to "7030" in steps of 10.
const std::vector<TCityRow>& Cities();
// 23 pairs (position name, address): the update host's base address followed by
// the page's path.
std::vector<TStaticPage> StaticPages();

}  // namespace yoxa
