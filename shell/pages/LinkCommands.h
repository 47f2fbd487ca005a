#pragma once
// The commands that the service's pages write as links ("http://yoxa:hs:1,2"):
// play these songs, search this singer, go to that place of the client. The
// before-navigation handler of the home, guide, DJ zone and detail views
// recognises them, cancels the navigation and carries them out; every other
// address navigates as usual.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "service/PublicUnit.h"

namespace yoxa {

// A command address taken apart (GBK text as the page wrote it).
struct TLinkCommand {
  std::string Command;  // three characters, or "dj"
  std::string Argument;
};

// Not a command: nullopt. A command begins with "http://" (the scheme in any
// case) and the marker; its name and argument follow, and the "/" the
// browser puts after such an address is dropped, nothing else is.
std::optional<TLinkCommand> ParseLinkCommand(std::string_view address);

// The two fields of an argument at its first "|"; without one the first is
// empty and the second the whole argument.
std::pair<std::string, std::string> SplitLinkFields(std::string_view argument);

// The comment page of a program ("rp:") or a station ("rs:"): the update
// host's page with the first four "|"-fields as the page gave them, then the
// user's nickname (GBK, sent as encoded UTF-8) and id. Nullopt with fewer
// than four fields.
std::optional<std::string> CommentPageUrl(bool program, std::string_view argument, std::string_view updateHost,
                                          std::string_view nickName, std::string_view userId);

// "?" + key + "=" + value as encoded UTF-8 (the "hp:" and "hd:" searches).
std::string SearchQuery(std::string_view key, std::string_view value);

// What the commands act on: the main window, its pages and the player.
class ILinkCommandHost {
 public:
  virtual ~ILinkCommandHost() = default;
  virtual void PlayContent(const TPlayContent& content) = 0;
  // kind 0 song name, 1 singer, 2 album.
  virtual void SearchMusicLibrary(int32_t kind, const std::string& text) = 0;
  virtual void ShowProgramSearch(const std::string& query) = 0;
  virtual void ShowDJSearch(const std::string& query) = 0;
  virtual void ShowDJInfo(const std::string& text) = 0;
  virtual void AddStationToFavorites(const TStationInfo& station) = 0;
  // The message to show.
  virtual std::string AddProgramToFavorites(const TProgramInfo& program) = 0;
  virtual void OpenUrlInBrowser(const std::string& address) = 0;
  virtual void AddBuddy(const std::string& userId) = 0;
  virtual void ShowRecommendDialog(const std::string& programId) = 0;
  // False when the song is in the library already.
  virtual bool AddSongToLibrary(const std::string& songId) = 0;
  // "ix:" 1 to 8: the click of that navigation button (1 music guide ... 8
  // personal space) as a user's click.
  virtual void NavigationButtonClick(int32_t target) = 0;
  virtual void MusicGuideGoToTarget(int32_t target) = 0;
  virtual void DJZoneGoToTarget(int32_t target) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  virtual const TUserInfo& CurrentUser() const = 0;
  virtual std::string UpdateHost() const = 0;
};

// The before-navigation handler: a command address sets cancel and runs.
void ExecuteLinkCommand(ILinkCommandHost& host, const std::string& address, bool& cancel);
void ExecuteLinkCommand(ILinkCommandHost& host, const QString& address, bool& cancel);

// The one play request of a station (link commands and other copies' commands).
void PlayStation(ILinkCommandHost& host, const std::string& stationId);
TPlayContent StationPlayContent(const std::string& stationId);

}  // namespace yoxa
