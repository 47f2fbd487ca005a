#pragma once
// The details of the user's favourite programs and stations: the fetches that
// ask the service (requests 160, 101, 102, 103) and keep the answers in
// "FPD.dat" and "FSD.dat" (and a fresh name in "FPL.dat" / "FSL.dat"), the
// reads the page's views show, and the favourites' pictures. The fetches run
// on the page's job thread; every file goes through the user lists' one lock.
#include <cstdint>
#include <string>

#include "service/Picture.h"
#include "service/PublicUnit.h"

namespace yoxa {

class TCustomCommAgent;

inline namespace mymusic {
// Who asks and where the stores are (the page's session).
struct TFavoriteContext {
  TCustomCommAgent* Agent = nullptr;  // the session's agent; a fetch without one fails
  std::string UserId;
  std::string DataPath;  // the user's data folder, ending in '/'
};

// Worker jobs; a failed request raises (the job thread drops it) and leaves
// the stores as they were.
void FetchFavoriteProgram(const TFavoriteContext& context, const std::string& programId);
void FetchFavoriteProgramSongs(const TFavoriteContext& context, const std::string& programId);
void FetchFavoriteStation(const TFavoriteContext& context, const std::string& stationId);
void FetchStationPrograms(const TFavoriteContext& context, const std::string& stationId);

struct TFavoriteProgramDetails {
  bool Found = false;  // "FPD.dat" holds the program
  std::string Name, Description, DJId, DJName, Kind, BeginDate, PicUrl;
  TSongInfoList Songs;  // in store order, up to a "PlayTime" that is no number
};
TFavoriteProgramDetails ReadFavoriteProgramDetails(const std::string& userDataPath, const std::string& programId);

struct TFavoriteStationDetails {
  bool Found = false;
  std::string Name, Description, OwnerId, OwnerName, Kind, BeginDate, PicUrl;
  // In store order, Order 1, 2, ...; list kind 1 (station programs).
  TProgramInfoList Programs;
};
TFavoriteStationDetails ReadFavoriteStationDetails(const std::string& userDataPath, const std::string& stationId);

// A picture of the service at width x height: downloaded into a work file of
// the client's private temporary folder and deleted there, never under the
// address's own name in a folder of the install. Empty when the address is
// empty, there is no agent (the session's agent without a session) or the
// picture could not be fetched or read.
TPictureRef DownloadScaledPicture(TCustomCommAgent* agent, const std::string& address, int width, int height);

}  // namespace mymusic
}  // namespace yoxa
