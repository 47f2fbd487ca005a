#pragma once
// The link pickers of the chat window: what a chat message recommends or
// invites to, each a small modal dialog giving a link in the chat's text
// format and a name: TSynchroForm (listen along), TCommendProgramForm (a
// program), TCommendStaForm (a station), TCommendSongForm (a song; its OK
// has no action yet).
#include <cstdint>
#include <optional>
#include <string>

#include "shell/pages/PageServices.h"

class QWidget;

namespace yoxa {

struct TPickedLink {
  enum TKind : uint8_t { Program, Station, PlayingProgram, PlayingSong };
  TKind Kind = Program;
  std::string Id;
  std::string Name;
  std::string Link;  // "<song>yoxa:N|id</song>"
};

// What the chat window sends and logs for a pick: the message body (ending
// with the link) and the recommendation line of the log.
struct TRecommendationText {
  std::string Body;
  std::string Line;
};
TRecommendationText RecommendationTextOf(const TPickedLink& picked, const std::string& partnerNick);

// The search filters of the pickers: a prefix by what is searched (0 the
// number, 1 the name, 2 the DJ's or owner's nickname, 3 their number) and
// the query in UTF-8.
std::string ProgramSearchFilter(int by, const std::string& gbkQuery);
std::string StationSearchFilter(int by, const std::string& gbkQuery);
// Filler rows (id "blank") that fill a grid up to its minimum.
inline constexpr const char* kFillerRowId = "blank";
inline constexpr int kProgramGridRows = 11;
inline constexpr int kFavorProgramGridRows = 12;
inline constexpr int kStationGridRows = 14;
int FillerRowCount(int rows, int minimum);
// The program ids of the favourites record "p" (children "p" + id), as
// request 160 takes them: "2001,2003".
std::string FavoriteProgramIds(const class TCommonInfoNodeManager& favourites);

// Each shows its picker modally over parent; nullopt when it was not left with OK.
std::optional<TPickedLink> PickListenAlong(QWidget* parent, const TPageServices& services);
std::optional<TPickedLink> PickProgram(QWidget* parent, const TPageServices& services);
std::optional<TPickedLink> PickStation(QWidget* parent, const TPageServices& services);

}  // namespace yoxa
