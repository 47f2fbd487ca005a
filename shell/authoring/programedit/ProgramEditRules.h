#pragma once
// What the program editor works out from a program's record and the editor's
// texts, apart from its widgets: the shown values and statistics of a
// program, the keyword checks and differences of publishing, the comma lists
// of song ids of the program's song list and the grid's menu, clicks and row
// moves. All texts are GBK.
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "shell/songlists/SongListRules.h"

namespace yoxa {

// ---- A program's record -------------------------------------------------------

// A "PictureUrl" value: the big address before the first "|", the small one
// after it; a text without "|" gives two empty addresses.
struct TPictureUrlPair {
  std::string Big;
  std::string Small;
};
TPictureUrlPair SplitPictureUrl(std::string_view text);

inline constexpr int kKeywordCount = 5;
using TKeywords = std::array<std::string, kKeywordCount>;
// The first four fields before each "|" in turn, the fifth what remains
// ("a|b" gives a, "", "", "", b).
TKeywords SplitKeywords(std::string_view text);
// Always five fields and four "|".
std::string JoinKeywords(const TKeywords& keywords);

// One of the user's programs as its record in the program store holds it
// (a copy: no node of that store is kept beyond its lock).
struct TOwnProgram {
  std::string ProgramId;
  std::string Name;
  std::string Description;
  std::string Keyword;
  std::string NewName;
  std::string NewDescription;
  std::string NewKeyword;
  std::string Flag;
  std::string Enable;
  std::string PictureUrl;
  std::string ListenTime;
  std::string ListenPeople;
  std::string Top;
  std::string WeekTop;
  std::string PlaceChange;
  std::string SongListTimestamp;
  // "Flag" as an integer, 0 when it is none.
  int32_t FlagNumber() const;
};

// The name, description and keywords a program shows: "Name", "Description"
// and "Keyword" while its "Flag" is below "2" as text, else the values of the
// change still waiting for the service ("NewName" ...). A program without a
// record has three empty values.
struct TProgramShownValues {
  std::string Name;
  std::string Description;
  std::string Keyword;
};
TProgramShownValues ShownProgramValues(const TOwnProgram* program);
// The name of the program's row: "NewName" when the integer "Flag" is above 1.
std::string ShownProgramName(const TOwnProgram& program);
// id, two spaces, name, cut to 21 bytes with "..." when cut.
std::string ProgramRowText(const std::string& programId, const std::string& name);

// "ListenTime" in whole minutes followed by "分"; nothing for a value that is
// no number.
std::string ListenTimeText(const std::string& listenTime);
// The rank change of "PlaceChange": "总排名不变" for empty or 0, "总排名上升 n 位",
// "总排名下降 n 位", numbers past 999 as "999+"; the value itself when it is no
// number.
std::string PlaceChangeText(const std::string& placeChange);
// "yyyymmddhhnnss" as "yyyy-mm-dd hh:nn:ss"; a shorter value as it is.
std::string SongListTimestampText(const std::string& stamp);

// ---- Publishing ---------------------------------------------------------------

struct TEditorTexts {
  std::string Name;
  std::string Description;
  TKeywords Keywords;
};
// Cleans the texts in place (trimmed, quotes and backslash full-width) and
// gives the refusal to show, empty when they may be published.
std::string CheckKeywords(TEditorTexts& texts);
// Keywords of the old text that the new one lacks and those of the new text
// that the old one lacks, each "|"-joined; an item counts as present when it
// is empty or the other list holds it in any letter case.
void DiffKeywords(std::string& oldKeywords, std::string& newKeywords);
// The refusal for a song count outside 5 to 100, else empty.
inline constexpr int32_t kMinProgramSongs = 5;
inline constexpr int32_t kMaxProgramSongs = 100;
std::string SongCountRefusal(std::size_t songCount);

// True when a program other than programId is called name, or waits for that
// new name.
bool NameTakenByOtherProgram(const std::vector<TOwnProgram>& programs, const std::string& programId,
                             const std::string& name);

// ---- Song ids -----------------------------------------------------------------

enum class TSongIdKind { Catalogue, Upload, Invalid };
// 14 characters: an uploaded song; a decimal number from 1 to 9,999,999: a
// catalogue song; anything else is no song id.
TSongIdKind ClassifySongId(std::string_view id);
inline constexpr std::size_t kUploadSongIdLength = 14;

// (Splitting, membership and appending are the song lists' own:
// shell/songlists/SongListRules.h.)
std::string JoinSongIds(const std::vector<std::string>& ids);
// The first occurrence of the id taken out with its comma (a program's list
// may hold an id twice after an import; one click removes one); the other
// ids keep their order.
std::string SongListRemove(std::string_view list, std::string_view id);
int32_t SongListCount(std::string_view list);
// The ids drawn one at a time uniformly from those remaining.
std::vector<std::string> ShuffleSongIds(std::vector<std::string> ids, std::mt19937& random);
// The song at from moved step by step to to; the others keep their order.
void MoveSongRow(std::vector<std::string>& ids, std::size_t from, std::size_t to);

// ---- The song grid --------------------------------------------------------------

inline constexpr int kSongRowHeight = 20;
// Rows that fit the grid's height.
int VisibleSongRows(int gridHeight);

// What the grid's context menu shows, from its rows (walked from the first
// while they have ids).
struct TSongRowState {
  bool HasId = false;
  bool Selected = false;
  bool InCollection = false;
};
struct TSongMenuItems {
  bool Delete = false;
  bool SelectAll = false;
  bool Move = false;
  bool MoveUp = false;    // and "to first"
  bool MoveDown = false;  // and "to last"
  bool AddToCollection = false;
  bool Shuffle = false;
  bool Play = false;  // play, add to the player and lyrics
};
TSongMenuItems SongMenuFor(const std::vector<TSongRowState>& rows);

// A release counts as a click within 2 pixels of the press on each axis.
bool IsIconClick(int pressX, int pressY, int releaseX, int releaseY);
// The icon column (4 to 9) whose hit area holds the point of the row, -1 for
// none: from the column's left + 2 to its right - 2, row top + 2 to + 17.
int IconColumnAt(int x, int y, int row, int offsetY, const std::vector<int>& columnWidths);

// The hint of a cell of a song row (GBK text; the box is 15 pixels high): 4
// "播放" 26, 5 "加入播放器" 65, 6 "删除" 26, 7 "加入我的音乐收藏" 100, 8
// "向上" 26, 9 "向下" 26, any other column "右键查看其他功能" 100 wide.
struct TProgramSongHint {
  std::string Text;
  int Width = 100;
};
TProgramSongHint ProgramSongHint(int column);

}  // namespace yoxa
