/*
 * Turns plain records into what the page shows or does, without touching a widget, lock or store.
 * Literals are UTF-8 and pass through Utf8ToGbk, so captions leave here as GBK. A program record
 * goes through ProgramDetailOf, which picks pending or settled values and hands numbers, keywords
 * and stamps to the small parsers. A tree node is cut down by KeyOf to a TNodeKey; StepDataOf
 * packs that into a history step and StepNodeKey reads it back, so those two must agree on field
 * order. The menu and play rules go by node type and level.
 */
#include "shell/collection/mymusic/MyMusicLogic.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/TextCodec.h"
#include "shell/pages/LinkCommands.h"
#include "shell/songlists/SongListRules.h"

namespace yoxa {

inline namespace mymusic {
namespace {

std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

THisInfo Node(const char* id, const char* nameUtf8, int32_t level, uint8_t nodeType) {
  THisInfo info;
  info.Id = id;
  info.Name = Utf8ToGbk(nameUtf8);
  info.Level = level;
  info.NodeType = nodeType;
  return info;
}

}  // namespace

// Compares the id alone, not the node type. The collection's view nodes carry "1", so they don't
// count as fixed and do get a drop-down button.
bool THisInfo::IsFixedBranch() const {
  return Id == kOwnProgramsBranchId || Id == kFavoritesBranchId || Id == kFavoriteStationsBranchId ||
         Id == kFavoriteProgramsBranchId || Id == kCustomListsBranchId || Id == kCollectionBranchId;
}

// Parents must stand before their children: the page adds the nodes in this order and looks up
// each parent by its index among those already made. The literal 1 below is the favourites branch,
// the second entry.
std::vector<TTreeRoot> BuildTreeRoots() {
  std::vector<TTreeRoot> roots;
  roots.push_back({Node(kOwnProgramsBranchId, "我的节目", 1, kOwnProgramsNode), -1});
  roots.push_back({Node(kFavoritesBranchId, "我的收藏夹", 1, kFavoritesNode), -1});
  roots.push_back({Node(kFavoriteStationsBranchId, "电台", 2, kFavoriteStationsNode), 1});
  roots.push_back({Node(kFavoriteProgramsBranchId, "节目", 2, kFavoriteProgramsNode), 1});
  roots.push_back({Node(kCollectionBranchId, "歌曲", 2, kCollectionNode), 1});
  // Index of the collection branch just pushed: five entries so far, so 4. An entry inserted above
  // moves it along, unlike the literal 1.
  const int32_t collection = static_cast<int32_t>(roots.size()) - 1;
  for (const char* view : kListViewNames) {
    // The three views share id, level and node type and differ in name alone, which is why a
    // TNodeKey has to carry the name too.
    roots.push_back({Node(std::string(kCollectionListId).c_str(), view, 3, kCollectionNode), collection});
  }
  roots.push_back({Node(kCustomListsBranchId, "我的自定义歌单", 1, kCustomListsNode), -1});
  return roots;
}

std::string AllSongsViewName() { return Gbk(kListViewNames[0]); }
std::string BySingerViewName() { return Gbk(kListViewNames[1]); }
std::string ByAlbumViewName() { return Gbk(kListViewNames[2]); }

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  text = Trimmed(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars accepts no leading "+".
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Eighteen digits always fit an int64_t, so neither the parse nor the negation below can
  // overflow. A lone sign ends here as well, being empty by now.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must use up the text: "12a" stops at the "a" and gives nothing rather than 12.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::optional<std::string> RankChangeText(std::string_view placeChange) {
  if (placeChange.empty()) return Gbk("总排名不变");
  const std::optional<int64_t> number = ParseWholeNumber(placeChange);
  if (!number) return std::nullopt;
  // Shows -999 to 999 as they are; 1000 and -1000 both become "999+", and the direction then comes
  // from the number.
  const std::string shown = (*number >= 1000 || *number < -999) ? "999+" : std::to_string(*number);
  if (shown == "0") return Gbk("总排名不变");
  // The sign of the number, not the first byte of the text: " -5" is a fall.
  if (*number > 0) return Gbk("总排名上升 ") + shown + Gbk(" 位");
  // Falls lose their minus sign, as the words already say it: -5 shows "5". The capped "999+" has
  // no sign to drop and is used whole.
  return Gbk("总排名下降 ") + (shown.front() == '-' ? shown.substr(1) : shown) + Gbk(" 位");
}

std::array<std::string, 5> SplitKeywords(std::string_view keywords) {
  std::array<std::string, 5> edits;
  std::string_view rest = keywords;
  // "a|b|c" puts a and b in the first two edits, leaves the third and fourth empty and c in the
  // fifth. With more than four bars the fifth keeps the rest, bars included: "a|b|c|d|e|f" ends in
  // "e|f".
  for (size_t i = 0; i < 4; ++i) {
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) continue;  // the rest waits for the last edit
    edits[i] = std::string(rest.substr(0, bar));
    rest.remove_prefix(bar + 1);
  }
  edits[4] = std::string(rest);
  return edits;
}

std::string FormatSongListTimestamp(std::string_view stamp) {
  // Checking for 14 digits first means the stoi calls on two-digit parts below can't throw.
  const bool digits = stamp.size() == 14 && std::all_of(stamp.begin(), stamp.end(), [](char c) {
                        return std::isdigit(static_cast<unsigned char>(c)) != 0;
                      });
  if (!digits) return std::string(stamp);
  const auto part = [&](size_t from, size_t length) { return std::stoi(std::string(stamp.substr(from, length))); };
  const int month = part(4, 2), day = part(6, 2), hour = part(8, 2), minute = part(10, 2), second = part(12, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
    return std::string(stamp);
  }
  std::string text(stamp);
  // Inserts from the back so that the earlier offsets still hold: "20240131123456" becomes
  // "2024-01-31 12:34:56".
  text.insert(12, ":");
  text.insert(10, ":");
  text.insert(8, " ");
  text.insert(6, "-");
  text.insert(4, "-");
  return text;
}

bool HasPendingChange(std::string_view flag) {
  // Read as the tree reads it (TCustomInfoNode::GetIntAttr): a "+" sign
  // allowed, anything that is not a whole number is 0.
  if (!flag.empty() && flag.front() == '+') flag.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(flag.data(), flag.data() + flag.size(), value);
  // "1" is not pending, "2" and "+2" are. An empty, overflowing or space-led flag counts as not
  // pending.
  return error == std::errc() && end == flag.data() + flag.size() && !flag.empty() && value > 1;
}

// Calls attribute several times but doesn't keep it, so what it reads from need only live, and
// stay locked, until the return.
TProgramDetail ProgramDetailOf(const std::function<std::string(std::string_view name)>& attribute) {
  TProgramDetail detail;
  detail.ProgramId = attribute("ProgramId");
  const bool pending = HasPendingChange(attribute("Flag"));
  detail.Name = attribute(pending ? "NewName" : "Name");
  detail.Description = attribute(pending ? "NewDescription" : "Description");
  detail.Keywords = SplitKeywords(attribute(pending ? "NewKeyword" : "Keyword"));
  // A lambda called on the spot, so that its early return skips the statistics alone and the
  // update time is still filled. The gate is ListenTime; ListenPeople, Top and WeekTop are copied
  // unchecked.
  [&] {
    const std::optional<int64_t> seconds = ParseWholeNumber(attribute("ListenTime"));
    if (!seconds) return;
    // Whole minutes, the remaining seconds dropped: 150 gives 2.
    detail.ListenTime = std::to_string(*seconds / 60) + Gbk("分");
    detail.ListenPeople = attribute("ListenPeople");
    detail.Top = attribute("Top");
    detail.WeekTop = attribute("WeekTop");
    if (std::optional<std::string> rank = RankChangeText(attribute("PlaceChange"))) detail.PlaceChange = *rank;
  }();
  detail.UpdateTime = FormatSongListTimestamp(attribute("SongListTimestamp"));
  return detail;
}

// Compares with the last value kept, so equal values must be adjacent, as in rows sorted by that
// column. An empty value between two equal ones doesn't split the group.
std::vector<std::string> BuildGroupNames(const std::vector<std::string>& valuesInRowOrder) {
  std::vector<std::string> groups;
  std::string last;
  for (const std::string& value : valuesInRowOrder) {
    if (value.empty() || value == last) continue;
    last = value;
    groups.push_back(value);
  }
  return groups;
}

std::string RemoveFirstSongOccurrence(const std::string& songList, const std::string& songId) {
  // The added commas make every id match whole: "12" isn't found inside "112", and the first and
  // last ids need no special case.
  std::string text = "," + songList + ",";
  const size_t at = text.find("," + songId + ",");
  if (at == std::string::npos || songId.empty()) return songList;
  // Takes the id with its leading comma: ",5,12,7," without 12 becomes ",5,7,".
  text.erase(at, songId.size() + 1);
  // When the only id is removed, a single comma is left; the length then wraps to a huge value,
  // which substr clips, giving an empty list.
  return text.substr(1, text.size() - 2);
}

TNodeKey KeyOf(const THisInfo& info) { return {info.Id, info.Name, info.Level, info.NodeType}; }

TStepValues StepDataOf(const TNodeKey& key) {
  // The name travels as raw bytes because it is GBK; fromStdString would read it as UTF-8 and
  // spoil it.
  return {QString::fromStdString(key.Id), QVariant(QByteArray::fromStdString(key.Name)), QVariant(key.Level),
          QVariant(static_cast<int>(key.NodeType))};
}

std::optional<TNodeKey> StepNodeKey(const TStepValues& values) {
  // Index 0 holds the page, so the four fields sit at 1 to 4 and at least five values are needed.
  if (values.size() < 5) return std::nullopt;
  TNodeKey key;
  key.Id = values[1].toString().toStdString();
  key.Name = values[2].toByteArray().toStdString();
  key.Level = values[3].toInt();
  key.NodeType = static_cast<uint8_t>(values[4].toInt());
  return key;
}

TBreadcrumb BreadcrumbOf(const std::vector<TNodeKey>& chain) {
  TBreadcrumb crumb;
  if (chain.empty()) {
    crumb.Captions = {Gbk("我的音乐")};
    crumb.Steps.resize(1);
    return crumb;
  }
  // A focused node at level 3 needs four entries, 0 to 3. The max keeps a negative level from
  // becoming a huge size.
  const size_t entries = static_cast<size_t>(std::max(chain.front().Level, 0)) + 1;
  crumb.Captions.resize(entries);
  crumb.Steps.resize(entries);
  crumb.Captions[0] = Gbk("我的音乐");
  for (size_t i = 0; i < chain.size(); ++i) {
    const size_t at = static_cast<size_t>(chain[i].Level);
    // Entry 0 is the page's own caption, and a level beyond the focused node's has no entry; a
    // negative one turns huge in the cast and is skipped too.
    if (at == 0 || at >= entries) continue;
    crumb.Captions[at] = chain[i].Name;
    // The focused node, first in the chain, gets a caption but no step, since the page is already
    // there.
    if (i > 0) crumb.Steps[at] = chain[i];
  }
  return crumb;
}

// Branch nodes get no menu: own programs have one at level 2, favourites at level 3, custom lists
// from level 2 down and the collection from its views at level 3.
TTreeMenu TreeMenuFor(uint8_t nodeType, int32_t level) {
  if (nodeType == kOwnProgramsNode && level == 2) return TTreeMenu::OwnProgram;
  if ((nodeType == kFavoriteStationsNode || nodeType == kFavoriteProgramsNode) && level == 3)
    return TTreeMenu::Favorite;
  if ((nodeType == kCustomListsNode && level >= 2) || (nodeType == kCollectionNode && level >= 3)) {
    return TTreeMenu::ListMenu;
  }
  return TTreeMenu::None;
}

TListMenuItems ListMenuItemsFor(const std::string& id, uint8_t nodeType, int32_t level) {
  TListMenuItems items;
  // Level 2 is the list itself; a node below it can't be renamed or deleted.
  items.Rename = items.Delete = nodeType == kCustomListsNode && level == 2;
  items.Play = id != kCollectionListId;
  return items;
}

std::optional<TPlayContent> PlayContentOfNode(const THisInfo& info) {
  TPlayContent content;
  content.Source = 5;
  content.Mode = 2;
  if (info.NodeType == kOwnProgramsNode && info.Level == 2) {
    content.Kind = 1;
    content.Argument = info.Id;
  } else if (info.NodeType == kFavoriteProgramsNode && info.Level == 3 && !info.Id.empty()) {
    content.Kind = 1;
    // A favourite's id has one character in front of the program id. The empty check above matters
    // because substr(1) throws on an empty string.
    content.Argument = info.Id.substr(1);
  } else if (info.NodeType == kFavoriteStationsNode && info.Level == 3 && !info.Id.empty()) {
    // The request of the home page's station links: the station's programs
    // replace the player's and its first program plays at once.
    return StationPlayContent(info.Id.substr(1));
  } else {
    return std::nullopt;
  }
  return content;
}

// Picks what the icon column does by grid and branch kind. Adding to the collection is offered
// while the song isn't in it yet; once it is, the action goes but picture 1 and the hint stay.
TColumn6Rule Column6RuleFor(TSongGridKind grid, uint8_t viewType, bool songInCollection) {
  TColumn6Rule rule;
  const bool mine = grid == TSongGridKind::MySongLib;
  const bool addsHere =
      mine ? viewType == kOwnProgramsNode : (viewType == kOwnProgramsNode || viewType == kFavoriteProgramsNode);
  if (addsHere) {
    rule.Action = songInCollection ? TColumn6Action::None : TColumn6Action::AddToCollection;
    rule.Picture = songInCollection ? 1 : 0;
    rule.Hint = Gbk("加入我的音乐收藏");
  } else if (viewType == kCustomListsNode) {
    rule.Action = TColumn6Action::RemoveFromList;
    if (mine) {
      rule.Picture = 4;
      rule.Hint = Gbk("删除");
    }
  } else if (mine && viewType == kCollectionNode) {
    rule.Picture = 4;
  }
  // The hand goes by a narrower test than the add action: each grid has one branch kind that earns
  // it, besides custom lists.
  const uint8_t handType = mine ? kOwnProgramsNode : kFavoriteProgramsNode;
  rule.HandCursor = (viewType == handType && !songInCollection) || viewType == kCustomListsNode;
  return rule;
}

}  // namespace mymusic
}  // namespace yoxa
