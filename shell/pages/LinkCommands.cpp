/*
 * Turns the address a page is about to open into an action of the client. ParseLinkCommand splits
 * it into a short name and an argument, ExecuteLinkCommand sets cancel and then calls the host
 * method that belongs to the name. Addresses of other kinds pass through without touching cancel.
 * Arguments stay in GBK on the way to the host, except where a web address needs encoded UTF-8; no
 * state is kept between calls.
 */
#include "shell/pages/LinkCommands.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/WebUtil.h"

namespace yoxa {

namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kMarker = "yoxa:";
// Ids of 14 characters are songs users uploaded: never part of a library.
constexpr std::size_t kUploadedSongIdLength = 14;

// Empty fields count: "a||b" gives "a", "" and "b", and an empty text gives one empty field, so
// the result is never empty.
std::vector<std::string> SplitAll(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    fields.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

// A whole number as the page writes it: an optional sign and digits.
std::optional<int32_t> WholeNumber(std::string_view text) {
  int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars accepts a minus but no plus, so a leading plus is skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return std::nullopt;
  const auto [last, error] = std::from_chars(begin, end, value);
  // The number must use up the whole text and fit 32 bits: "12a" and "3000000000" both give
  // nullopt.
  if (error != std::errc() || last != end) return std::nullopt;
  return value;
}

void ShowGbk(ILinkCommandHost& host, const char* utf8) { host.ShowMessage(Utf8ToGbk(utf8)); }

}  // namespace

std::optional<TLinkCommand> ParseLinkCommand(std::string_view address) {
  // Only an address that is itself a command link counts: "http://" in any
  // case at its very start, then the marker. Text further on (a fragment, a
  // query of another site's address) never makes one.
  if (address.size() < kHttpPrefix.size()) return std::nullopt;
  for (std::size_t i = 0; i < kHttpPrefix.size(); ++i) {
    // The cast matters for GBK bytes above 127: std::tolower is undefined for negative values.
    if (std::tolower(static_cast<unsigned char>(address[i])) != kHttpPrefix[i]) return std::nullopt;
  }
  std::string_view text = address.substr(kHttpPrefix.size());
  // A text shorter than the marker simply compares unequal, as substr cuts at the end. Unlike the
  // scheme, the marker must match in case.
  if (text.substr(0, kMarker.size()) != kMarker) return std::nullopt;
  text.remove_prefix(kMarker.size());
  // Only the "/" the browser appends goes; an address without it keeps its
  // last character.
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  TLinkCommand command;
  // A shorter text is taken whole, which is how "dj" comes out with two characters. Nothing after
  // the marker gives an empty name, still a command and so still cancelled.
  command.Command = std::string(text.substr(0, 3));
  command.Argument = text.size() > 3 ? std::string(text.substr(3)) : std::string();
  return command;
}

std::pair<std::string, std::string> SplitLinkFields(std::string_view argument) {
  const std::size_t bar = argument.find('|');
  if (bar == std::string_view::npos) return {std::string(), std::string(argument)};
  // Only the first bar splits, so "x|a|b" gives "x" and "a|b".
  return {std::string(argument.substr(0, bar)), std::string(argument.substr(bar + 1))};
}

std::optional<std::string> CommentPageUrl(bool program, std::string_view argument, std::string_view updateHost,
                                          std::string_view nickName, std::string_view userId) {
  const std::vector<std::string> fields = SplitAll(argument);
  // Fields after the fourth are accepted and left out of the address.
  if (fields.size() < 4) return std::nullopt;
  std::string url(updateHost);
  if (program) {
    url += "/q7v/filefolder/comment/postcomment.php?program_id=" + fields[0] + "&program_name=" + fields[1] +
           "&program_starter=" + fields[2] + "&av_rate=" + fields[3];
  } else {
    url += "/q7v/filefolder/comment/poststationcomment.php?station_id=" + fields[0] + "&station_name=" + fields[1] +
           "&station_starter=" + fields[2] + "&av_rate=" + fields[3];
  }
  url += "&username=" + URLEncode(GbkToUtf8(nickName)) + "&userid=" + std::string(userId);
  return url;
}

std::string SearchQuery(std::string_view key, std::string_view value) {
  // The key is written as it comes and only the value is encoded. An argument without a bar has an
  // empty key, so its query begins with "?=".
  return "?" + std::string(key) + "=" + URLEncode(GbkToUtf8(value));
}

TPlayContent StationPlayContent(const std::string& stationId) {
  TPlayContent content;
  content.Kind = 5;
  content.Mode = 1;
  content.Source = 0;
  content.Argument = stationId;
  return content;
}

void PlayStation(ILinkCommandHost& host, const std::string& stationId) {
  host.PlayContent(StationPlayContent(stationId));
}

void ExecuteLinkCommand(ILinkCommandHost& host, const QString& address, bool& cancel) {
  // Brings Qt's text back to GBK, the encoding the parser and the host's string methods work with.
  ExecuteLinkCommand(host, QStringToGbk(address), cancel);
}

void ExecuteLinkCommand(ILinkCommandHost& host, const std::string& address, bool& cancel) {
  const std::optional<TLinkCommand> parsed = ParseLinkCommand(address);
  // cancel keeps the caller's value here; it is never reset to false.
  if (!parsed) return;
  // Cancelled before the command runs: a command that fails still never
  // navigates to its unreadable address.
  cancel = true;
  const std::string& command = parsed->Command;
  const std::string& argument = parsed->Argument;
  // The order is kind, source, mode: play(2, 4, 0) sets Kind 2, Source 4 and Mode 0. "hs:" and
  // "al:" differ in the mode alone.
  auto play = [&host, &argument](uint8_t kind, uint8_t source, uint8_t mode) {
    TPlayContent content;
    content.Kind = kind;
    content.Source = source;
    content.Mode = mode;
    content.Argument = argument;
    host.PlayContent(content);
  };
  if (command == "hs:") {
    play(2, 4, 2);
  } else if (command == "al:") {
    play(2, 4, 0);
  } else if (command == "ps:") {
    play(1, 5, 2);
  } else if (command == "ss:") {
    PlayStation(host, argument);
  } else if (command == "fs:") {
    const auto [kind, text] = SplitLinkFields(argument);
    // The page counts from 1 and the host from 0: "2|abc" searches kind 1 for "abc". Any other
    // number, or an argument without a bar, searches nothing.
    if (kind == "1") host.SearchMusicLibrary(0, text);
    if (kind == "2") host.SearchMusicLibrary(1, text);
    if (kind == "3") host.SearchMusicLibrary(2, text);
  } else if (command == "gs:") {
    host.SearchMusicLibrary(1, argument);
  } else if (command == "hp:" || command == "hd:") {
    // Both commands build the same query and differ only in the page that receives it.
    const auto [key, value] = SplitLinkFields(argument);
    const std::string query = SearchQuery(key, value);
    if (command == "hp:") {
      host.ShowProgramSearch(query);
    } else {
      host.ShowDJSearch(query);
    }
  } else if (command == "as:" || command == "ap:") {
    auto [id, name] = SplitLinkFields(argument);
    // Without a bar the split leaves the id empty, so the whole argument serves as id and name:
    // "123" gives "123" twice. The test is for the bar, so "|x" keeps its empty id.
    if (argument.find('|') == std::string::npos) id = name = argument;
    if (command == "as:") {
      TStationInfo station;
      station.Id = id;
      station.Name = name;
      host.AddStationToFavorites(station);
    } else {
      TProgramInfo program;
      program.Id = id;
      program.Name = name;
      host.ShowMessage(host.AddProgramToFavorites(program));
    }
  } else if (command == "rp:" || command == "rs:") {
    const TUserInfo& user = host.CurrentUser();
    const auto url = CommentPageUrl(command == "rp:", argument, host.UpdateHost(), user.NickName, user.Id);
    // With fewer than four fields there is no address, and the command ends with the cancel alone.
    if (url) host.OpenUrlInBrowser(*url);
  } else if (command == "af:") {
    host.AddBuddy(argument);
  } else if (command == "tj:") {
    host.ShowRecommendDialog(argument);
  } else if (command == "ag:") {
    // The length in bytes decides alone, before the library is asked, so an uploaded song never
    // reaches AddSongToLibrary.
    if (argument.size() == kUploadedSongIdLength) {
      ShowGbk(host, "该歌曲是用户上传歌曲，无法添加到音乐收藏！");
    } else if (host.AddSongToLibrary(argument)) {
      ShowGbk(host, "添加完成！");
    } else {
      ShowGbk(host, "该歌曲已经在你的音乐库！");
    }
  } else if (command == "dj") {
    host.ShowDJInfo(std::string());
  } else if (command == "ix:") {
    const std::optional<int32_t> target = WholeNumber(argument);
    // A target that is no whole number does nothing, but the navigation is already cancelled.
    if (!target) return;
    // Each accepted number belongs to one receiver: 1 to 8 press a navigation button, 122, 131 and
    // 141 go to the music guide, 221 and 241 to the DJ zone. Others, such as 9, are ignored.
    if (*target >= 1 && *target <= 8) {
      host.NavigationButtonClick(*target);
    } else if (*target == 122 || *target == 131 || *target == 141) {
      host.MusicGuideGoToTarget(*target);
    } else if (*target == 221 || *target == 241) {
      host.DJZoneGoToTarget(*target);
    }
  } else if (command == "ms:") {
    host.ShowMessage(argument);
  }
  // "pl:", "gl:" and unknown commands: nothing beyond the cancel.
}

}  // namespace yoxa
