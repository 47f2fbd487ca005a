/*
 * Applies the program editor's rules as free functions that keep no state: each result comes from
 * its arguments, and ShuffleSongIds also draws on the caller's random engine. Keywords travel as
 * one "|"-joined text, split into edits, checked, joined again and compared old against new. Song
 * lists travel as comma-joined ids that are classified, counted, cut, shuffled and moved. The
 * checks return the refusal to show, or an empty text when the input passes. The last functions
 * turn rows and mouse positions into menu items, icon columns and hints. User-visible texts are
 * converted to GBK before they are returned.
 */
#include "shell/authoring/programedit/ProgramEditRules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/TextCodec.h"
#include "service/SharedUtils.h"

namespace yoxa {
namespace {

// Blanks and control bytes at both ends dropped, as the editor's edits are
// trimmed (GBK bytes of a character are all above the blank).
std::string TrimBlanks(std::string_view text) {
  // Bytes are compared as unsigned: where char is signed, the GBK bytes from 0x80 up would be
  // negative and be trimmed like blanks.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// A whole decimal number with an optional sign, as the record's counters are
// written; nothing for any other text.
std::optional<int64_t> ReadNumber(std::string_view text) {
  // std::from_chars takes a minus sign but no plus, so a leading "+" is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be reached, so "12a" gives nothing instead of 12; a number too large for int64_t
  // gives nothing too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty items: "a||b" gives three, and an empty text gives one empty item, so the result has
// at least one entry.
std::vector<std::string> SplitAtBar(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    items.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return items;
}

}  // namespace

// Cuts at the first "|" only, so a later one stays in the second part. Without any "|" both parts
// are empty, even when the text is not.
TPictureUrlPair SplitPictureUrl(std::string_view text) {
  const size_t bar = text.find('|');
  if (bar == std::string_view::npos) return {};
  return {std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

TKeywords SplitKeywords(std::string_view text) {
  TKeywords keywords;
  for (int i = 0; i < kKeywordCount - 1; ++i) {
    const size_t bar = text.find('|');
    if (bar == std::string_view::npos) {
      // No "|" left: this edit stays empty and the text is kept for the last.
      continue;
    }
    // Each round eats one item and its bar from the front, so whatever remains, further bars
    // included, ends up in the last edit.
    keywords[i] = std::string(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  keywords[kKeywordCount - 1] = std::string(text);
  return keywords;
}

// Writes the bars of empty keywords too, so SplitKeywords puts each one back at its own position.
// That holds only while no keyword contains "|" itself, which CheckKeywords refuses.
std::string JoinKeywords(const TKeywords& keywords) {
  std::string text;
  for (int i = 0; i < kKeywordCount; ++i) {
    if (i > 0) text += '|';
    text += keywords[i];
  }
  return text;
}

// An empty, unreadable or out-of-range Flag counts as 0, so callers testing for more than 1 treat
// it as no pending change.
int32_t TOwnProgram::FlagNumber() const {
  const auto value = ReadNumber(Flag);
  return value && *value >= INT32_MIN && *value <= INT32_MAX ? static_cast<int32_t>(*value) : 0;
}

TProgramShownValues ShownProgramValues(const TOwnProgram* program) {
  if (program == nullptr) return {};
  // The service has not applied a change yet while "Flag" is "2" or more (as text).
  if (program->Flag < "2") return {program->Name, program->Description, program->Keyword};
  return {program->NewName, program->NewDescription, program->NewKeyword};
}

std::string ShownProgramName(const TOwnProgram& program) {
  return program.FlagNumber() > 1 ? program.NewName : program.Name;
}

std::string ProgramRowText(const std::string& programId, const std::string& name) {
  return TruncateText(programId + "  " + name, 21, true);
}

// Whole minutes, the rest dropped: "150" gives 2 and "59" gives 0. Text that is no number gives an
// empty result.
std::string ListenTimeText(const std::string& listenTime) {
  const auto seconds = ReadNumber(TrimBlanks(listenTime));
  if (!seconds) return {};
  return std::to_string(*seconds / 60) + Utf8ToGbk("分");
}

std::string PlaceChangeText(const std::string& placeChange) {
  if (placeChange.empty()) return Utf8ToGbk("总排名不变");
  const auto value = ReadNumber(placeChange);
  if (!value) return placeChange;
  if (*value == 0) return Utf8ToGbk("总排名不变");
  const int64_t places = *value < 0 ? -*value : *value;
  // The count is capped for display: 999 is shown as it is, 1000 becomes "999+".
  const std::string count = places > 999 ? "999+" : std::to_string(places);
  if (placeChange.front() != '-') return Utf8ToGbk("总排名上升 ") + count + Utf8ToGbk(" 位");
  return Utf8ToGbk("总排名下降 ") + count + Utf8ToGbk(" 位");
}

std::string SongListTimestampText(const std::string& stamp) {
  // Only the lower length is checked: a shorter stamp is returned unchanged, and anything beyond
  // 14 characters stays attached to the seconds.
  if (stamp.size() < 14) return stamp;
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " + stamp.substr(8, 2) + ":" +
         stamp.substr(10, 2) + ":" + stamp.substr(12);
}

// Rewrites the texts in place before checking, so they stay trimmed and with converted quotes even
// when a refusal is returned. Trimming has to come first: a keyword of blanks then counts as
// empty, and the blank test further down finds only inner blanks.
std::string CheckKeywords(TEditorTexts& texts) {
  for (std::string& keyword : texts.Keywords) keyword = ToFullWidthQuotes(TrimBlanks(keyword));
  texts.Name = ToFullWidthQuotes(TrimBlanks(texts.Name));
  texts.Description = ToFullWidthQuotes(TrimBlanks(texts.Description));
  if (std::all_of(texts.Keywords.begin(), texts.Keywords.end(), [](const std::string& k) { return k.empty(); })) {
    return Utf8ToGbk("节目关键字不能全空，请检查数据");
  }
  for (const std::string& keyword : texts.Keywords) {
    if (keyword.find('|') != std::string::npos) return Utf8ToGbk("节目关键字不能有字符  | ，请检查数据");
  }
  for (const std::string& keyword : texts.Keywords) {
    if (keyword.find(' ') != std::string::npos) return Utf8ToGbk("节目关键字之间不能有 空格 字符，请检查数据");
  }
  for (int i = 0; i < kKeywordCount; ++i) {
    // Empty keywords are skipped, otherwise two unused edits would be refused as duplicates.
    if (texts.Keywords[i].empty()) continue;
    for (int j = i + 1; j < kKeywordCount; ++j) {
      if (texts.Keywords[i] == texts.Keywords[j]) return Utf8ToGbk("节目关键字不能重复，请检查数据");
    }
  }
  return {};
}

// Reduces both texts to their differences: "a|b|c" and "b|d" become "a|c" and "d". Position does
// not matter, so a mere reordering leaves both empty.
void DiffKeywords(std::string& oldKeywords, std::string& newKeywords) {
  const std::vector<std::string> oldList = SplitAtBar(oldKeywords);
  const std::vector<std::string> newList = SplitAtBar(newKeywords);
  const auto present = [](const std::string& item, const std::vector<std::string>& list) {
    // An empty item counts as present, so unused keyword edits never appear as added or removed.
    return item.empty() ||
           std::any_of(list.begin(), list.end(), [&](const std::string& other) { return GbkSameText(item, other); });
  };
  const auto missing = [&](const std::vector<std::string>& from, const std::vector<std::string>& other) {
    std::string joined;
    for (const std::string& item : from) {
      if (present(item, other)) continue;
      if (!joined.empty()) joined += '|';
      joined += item;
    }
    return joined;
  };
  // Both results are computed before either argument is overwritten.
  std::string removed = missing(oldList, newList);
  std::string added = missing(newList, oldList);
  oldKeywords = std::move(removed);
  newKeywords = std::move(added);
}

std::string SongCountRefusal(std::size_t songCount) {
  // The limits come from the constants but the message spells them out, so a change to one needs a
  // change to the other.
  if (songCount < kMinProgramSongs || songCount > kMaxProgramSongs) {
    return Utf8ToGbk("歌曲列表的歌曲数量在5 - 100之间才能发布");
  }
  return {};
}

bool NameTakenByOtherProgram(const std::vector<TOwnProgram>& programs, const std::string& programId,
                             const std::string& name) {
  return std::any_of(programs.begin(), programs.end(), [&](const TOwnProgram& program) {
    if (program.ProgramId == programId) return false;
    // A program with a pending change blocks two names, the new one and the current one. The
    // program being edited is skipped above, so it may keep its own name.
    return (program.FlagNumber() > 1 && program.NewName == name) || program.Name == name;
  });
}

TSongIdKind ClassifySongId(std::string_view id) {
  // Length alone decides for an upload id; its characters are not looked at.
  if (id.size() == kUploadSongIdLength) return TSongIdKind::Upload;
  // At most seven characters keep the number within int32_t. "0", "-5" and "12a" are refused
  // below, while leading zeros pass.
  if (id.empty() || id.size() > 7) return TSongIdKind::Invalid;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
  if (error != std::errc() || end != id.data() + id.size() || value < 1) return TSongIdKind::Invalid;
  return TSongIdKind::Catalogue;
}

std::string JoinSongIds(const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) {
    if (!list.empty()) list += ',';
    list += id;
  }
  return list;
}

std::string SongListRemove(std::string_view list, std::string_view id) {
  // The added commas make whole ids match: removing "12" does not touch "312". For "5,12,7" the
  // text ",5,12,7," loses "12," and the outer commas, leaving "5,7". Only the first occurrence
  // goes.
  std::string wrapped = "," + std::string(list) + ",";
  const std::string item = "," + std::string(id) + ",";
  const size_t at = wrapped.find(item);
  if (at == std::string::npos) return std::string(list);
  wrapped.erase(at + 1, item.size() - 1);
  const size_t begin = wrapped.find_first_not_of(',');
  if (begin == std::string::npos) return {};
  const size_t end = wrapped.find_last_not_of(',');
  return wrapped.substr(begin, end - begin + 1);
}

int32_t SongListCount(std::string_view list) { return static_cast<int32_t>(SplitSongIds(list).size()); }

std::vector<std::string> ShuffleSongIds(std::vector<std::string> ids, std::mt19937& random) {
  std::vector<std::string> drawn;
  drawn.reserve(ids.size());
  while (!ids.empty()) {
    // Both bounds are inclusive, and the loop condition keeps size() - 1 from wrapping on an empty
    // list.
    std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
    const size_t at = pick(random);
    drawn.push_back(std::move(ids[at]));
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return drawn;
}

// The row ends at index "to" and those between shift by one: in a b c d, moving 0 to 2 gives b c a
// d, and 3 to 1 gives a d b c. An index outside the list changes nothing.
void MoveSongRow(std::vector<std::string>& ids, std::size_t from, std::size_t to) {
  if (from >= ids.size() || to >= ids.size() || from == to) return;
  if (from < to) {
    std::rotate(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                ids.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  } else {
    std::rotate(ids.begin() + static_cast<std::ptrdiff_t>(to), ids.begin() + static_cast<std::ptrdiff_t>(from),
                ids.begin() + static_cast<std::ptrdiff_t>(from) + 1);
  }
}

int VisibleSongRows(int gridHeight) { return gridHeight > 0 ? gridHeight / kSongRowHeight : 0; }

TSongMenuItems SongMenuFor(const std::vector<TSongRowState>& rows) {
  TSongMenuItems items;
  int songs = 0;
  int selectedCount = 0;
  int selectedRow = 0;
  for (const TSongRowState& row : rows) {
    // The first row without an id ends the songs; rows after it are not looked at.
    if (!row.HasId) break;
    ++songs;
    if (row.Selected) {
      ++selectedCount;
      // Counted from 1, and used only when exactly one row is selected.
      selectedRow = songs;
      items.Play = true;
      items.Delete = true;
      if (!row.InCollection) items.AddToCollection = true;
    } else {
      items.SelectAll = true;
    }
  }
  if (songs < 2) return items;
  items.Shuffle = true;
  if (selectedCount == 1) {
    items.Move = true;
    items.MoveUp = selectedRow != 1;
    items.MoveDown = selectedRow != songs;
  }
  return items;
}

bool IsIconClick(int pressX, int pressY, int releaseX, int releaseY) {
  return std::abs(releaseX - pressX) <= 2 && std::abs(releaseY - pressY) <= 2;
}

// Only columns from 4 on hold icons; the earlier widths just move the left edge. With widths of
// 30, column 4 spans 120 to 150 and answers for x from 122 to 148. Vertically, 16 pixels of the
// row count. Anything else gives -1.
int IconColumnAt(int x, int y, int row, int offsetY, const std::vector<int>& columnWidths) {
  const int rowTop = kSongRowHeight * row + offsetY;
  if (y < rowTop + 2 || y > rowTop + 17) return -1;
  int left = 0;
  for (int column = 0; column < static_cast<int>(columnWidths.size()); ++column) {
    const int right = left + columnWidths[column];
    if (column >= 4 && x >= left + 2 && x <= right - 2) return column;
    left = right;
  }
  return -1;
}

// The cases must follow the icon columns that IconColumnAt reports; other values, -1 included, get
// the general hint.
TProgramSongHint ProgramSongHint(int column) {
  switch (column) {
    case 4:
      return {Utf8ToGbk("播放"), 26};
    case 5:
      return {Utf8ToGbk("加入播放器"), 65};
    case 6:
      return {Utf8ToGbk("删除"), 26};
    case 7:
      return {Utf8ToGbk("加入我的音乐收藏"), 100};
    case 8:
      return {Utf8ToGbk("向上"), 26};
    case 9:
      return {Utf8ToGbk("向下"), 26};
    default:
      return {Utf8ToGbk("右键查看其他功能"), 100};
  }
}

}  // namespace yoxa
