// The trial run's site of the service (see TrialSite.h): pages put together
// from the player's catalogue, so that every song, program and station a link
// names is one the request host describes and the song servers play.
#include "tools/standin/TrialSite.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "platform/TextCodec.h"
#include "tools/standin/Buddies.h"
#include "tools/standin/CatalogueSongs.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::standin {

namespace {

using TQuery = std::vector<std::pair<std::string, std::string>>;

// The user the page being put together is shown to (the one logged in last),
// as the service knows him by his session; empty: nobody.
thread_local std::string Viewer;
// The service's users by id, with their nicknames (UTF-8), as the page being
// put together finds them; empty: only the DJs of the programs are known.
thread_local std::map<std::string, std::string> KnownUsers;
// The personal space is the trial user's (the account "tester").
constexpr const char* kSpaceOwnerId = "10001";

// Texts are plain UTF-8 without markup; they are escaped when a page is built and turned into GBK
// only when it is sent. An item has no number of its own: its place in kNews gives its address.
struct TNews {
  const char* Title;
  const char* Date;
  const char* Text;
};
// The order is the numbering: the first item is /news/1.htm, the third /news/3.htm. NewsList and
// NewsPage both count from this array, so an item put in front moves the address of those after
// it.
constexpr TNews kNews[] = {
    {"韦墨音乐台今日开播，三档节目轮番上阵", "2026-12-01",
     "韦墨音乐台每天播出晨间节目、午后混音和夜间节目，点击收听即可加入。"},
    {"新歌速递：阿木新专辑《远行》主打《长路》", "2026-11-28", "《长路》讲述一段漫长的旅程，现已上线，欢迎试听。"},
    {"DJ招募：把你喜欢的歌做成节目", "2026-11-20", "每位注册用户都可以制作自己的节目，优秀节目将出现在推荐节目中。"},
};

// Makes plain text fit for element content and double-quoted attributes, in one pass over the
// input, so an '&' it writes is not escaped again: a<b&c becomes a&lt;b&amp;c. Apply it once to
// raw text; a second call would show the entities to the reader. Single quotes stay as they are,
// so attributes must keep using double quotes.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so none matches a case
      // above and Chinese text passes unchanged.
      default:
        out += c;
    }
  }
  return out;
}

std::string Command(const std::string& command) { return "http://yoxa:" + command; }

// Takes raw text for href and text and escapes both, so markup passed as text would be shown
// literally. The result is markup and must not be escaped again. cls goes in as it is, so pass
// fixed class names only.
std::string Link(const std::string& href, const std::string& text, const std::string& cls = "") {
  return "<a href=\"" + Escape(href) + "\"" + (cls.empty() ? "" : " class=\"" + cls + "\"") + ">" + Escape(text) +
         "</a>";
}

// "加为好友" next to everyone but the user himself.
std::string AddBuddyLink(const std::string& userId) {
  // Viewer is set by serve on the thread that builds the page. With nobody logged in it is empty,
  // equals no real id, and everyone gets the link.
  return userId == Viewer ? std::string() : Link(Command("af:" + userId), "加为好友");
}

// The first character of a UTF-8 text (the cover's letter).
std::string FirstCharacter(const std::string& text) {
  // An empty name still gives the cover a letter to draw.
  if (text.empty()) return "?";
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte tells the length of the character: 'A' (0x41) is below 0x80, so 1 byte; 韦 starts
  // with 0xE9, which is below 0xF0, so 3 bytes; 0xF0 and above means 4. The text must start at a
  // character boundary. Cutting by bytes without this would leave half a character for the GBK
  // conversion.
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A text that ends inside its first character gives just the bytes it has.
  return text.substr(0, std::min(length, text.size()));
}

// A drawn cover: a rounded square in the id's colours with the name's first
// character, so the pages need no picture files.
std::string Cover(const std::string& id, const std::string& name, int side) {
  // Each pair is the start and the end colour of the gradient, from the top left corner to the
  // bottom right.
  static const char* const kColours[][2] = {{"#ff8a3d", "#e0457b"}, {"#3d8bff", "#6a3de0"}, {"#2fbf71", "#1f7fa8"},
                                            {"#f2c94c", "#f2994a"}, {"#9b51e0", "#e056a0"}, {"#56ccf2", "#2f80ed"}};
  // Equal ids get equal hashes within one run, so a program or DJ looks the same on every page.
  // The standard promises no more than that: colours may differ between library builds, so tests
  // should not rely on them.
  const size_t hash = std::hash<std::string>{}(id);
  // The remainder follows the size of the table, so colour pairs can be added without a change
  // here; doing so reassigns the colours of existing ids.
  const size_t pick = hash % std::size(kColours);
  // url(#...) looks the gradient up in the whole document, so each cover needs its own name. Two
  // covers of the same id on one page share a name, which does no harm because their gradients are
  // the same.
  const std::string gradient = "g" + std::to_string(hash % 1000000007u);
  // The side sets only the outer width and height. The drawing is laid out in the fixed 48 by 48
  // viewBox and scales with it, so the coordinates below hold for every size.
  const std::string s = std::to_string(side);
  return "<svg class=\"cover\" width=\"" + s + "\" height=\"" + s +
         "\" viewBox=\"0 0 48 48\"><defs><linearGradient id=\"" + gradient +
         "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop offset=\"0\" stop-color=\"" + kColours[pick][0] +
         "\"/><stop offset=\"1\" stop-color=\"" + kColours[pick][1] +
         "\"/></linearGradient></defs><rect width=\"48\" height=\"48\" rx=\"7\" fill=\"url(#" + gradient +
         ")\"/><circle cx=\"38\" cy=\"10\" r=\"14\" fill=\"#ffffff\" opacity=\"0.18\"/><text x=\"24\" y=\"32\" "
         "font-size=\"22\" text-anchor=\"middle\" fill=\"#ffffff\" font-weight=\"bold\">" +
         Escape(FirstCharacter(name)) + "</text></svg>";
}

// Wraps a body in the common head and style sheet. title is raw text and is escaped here, while
// body must already be markup. The meta tag says gbk although the string is still UTF-8, so the
// page has to go out through SendGbk.
std::string PageOf(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>" + Escape(title) +
         "</title><style>"
         "body{margin:0;font:12px/1.5 'WenQuanYi Micro Hei',sans-serif;color:#333;background:#fff}"
         "a{color:#1d5aa8;text-decoration:none} a:hover{color:#e0457b;text-decoration:underline}"
         ".bar{background:linear-gradient(#3f7fd0,#1d4f86);color:#fff;padding:3px 8px;font-weight:bold}"
         ".bar span{float:right;font-weight:normal;font-size:11px} .bar a{color:#fff}"
         ".box{padding:4px 8px} h2{font-size:13px;margin:6px 0 3px;border-left:3px solid #e0457b;padding-left:5px}"
         "table{border-collapse:collapse;width:100%} td{padding:2px 3px;white-space:nowrap}"
         "tr:nth-child(even){background:#f3f7fc} .rank{color:#fff;background:#9bb3d1;border-radius:3px;"
         "padding:0 4px;font-size:11px} tr:nth-child(-n+3) .rank{background:#e0457b}"
         ".play{background:#2fbf71;color:#fff;border-radius:8px;padding:0 7px} .play:hover{color:#fff}"
         ".add{color:#2fbf71} .muted{color:#888} .card{display:inline-block;vertical-align:top;width:104px;"
         "margin:3px 4px 6px 0;text-align:center} .card .cover{display:block;margin:0 auto 2px}"
         ".search{margin:4px 0 6px;padding:4px;background:#eef4fb;border:1px solid #c9d9ec;border-radius:3px}"
         ".search input{font:12px sans-serif;border:1px solid #9bb3d1} .search button{font:12px sans-serif;color:#fff;"
         "background:#1d5aa8;border:0;border-radius:3px;padding:1px 8px}"
         ".row{display:flex;gap:8px;align-items:center;margin:4px 0} .news li{margin:2px 0} ul{margin:2px 0;"
         "padding-left:16px} .tag{font-size:11px;color:#fff;background:#f2994a;border-radius:3px;padding:0 3px}"
         "</style></head><body>" +
         body + "</body></html>";
}

// title is raw text, but more is inserted as markup because callers pass the results of Link. The
// span comes before the title because it floats right: placed first, it stays on the title's line.
std::string Bar(const std::string& title, const std::string& more = "") {
  return "<div class=\"bar\">" + (more.empty() ? "" : "<span>" + more + "</span>") + Escape(title) + "</div>";
}

// A rooted path without host or port: ports are chosen at start, so links stay on whichever server
// sent the page.
std::string SiteBase() { return "/q7v/filefolder/"; }
// The key ProgramId must match the one the program_detail builder reads, letter for letter; a
// different case would end at its "no such program" page. The same holds for UserId in DJDetail.
std::string ProgramDetail(const std::string& id) {
  return SiteBase() + "miniweb_v2/program_detail.php?ProgramId=" + id;
}
std::string DJDetail(const std::string& id) { return SiteBase() + "miniweb_v2/dj_detail.php?UserId=" + id; }

// The upload is known by its id alone. This is passed directly as a predicate, both to drop the
// song from the charts and to pick it for the song_upload page.
bool IsUploaded(const TCatalogueSongEntry& song) { return song.Id == kUploadedSongId; }

// Works on its own copy of the catalogue. remove_if keeps the order of the songs that stay, and
// SongTable numbers its rows by that order.
std::vector<TCatalogueSongEntry> ChartSongs() {
  std::vector<TCatalogueSongEntry> songs = CatalogueSongs();
  songs.erase(std::remove_if(songs.begin(), songs.end(), IsUploaded), songs.end());
  return songs;
}

// Puts the comma before every id but the first, so 1101 and 1105 give "1101,1105" with nothing
// trailing. An empty list gives an empty string.
std::string AllIds(const std::vector<TCatalogueSongEntry>& songs) {
  std::string ids;
  for (const auto& song : songs) ids += (ids.empty() ? "" : ",") + song.Id;
  return ids;
}

// Pads the seconds to two digits: 245 gives "4:05". Minutes are not folded into hours, so 3725
// gives "62:05". Expects a length of zero or more.
std::string Duration(int seconds) {
  const std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" + s : s);
}

// A chart of songs: rank, name (plays it), singer (the music search), album,
// length, and "+" (adds it to the play list).
std::string SongTable(const std::vector<TCatalogueSongEntry>& songs, bool full) {
  // The rank is the row's position in the list passed in, so callers filter, sort and cut before
  // the call. full adds the album and length columns; the home page's weekly chart leaves them
  // out.
  std::string html = "<table>";
  int rank = 0;
  for (const auto& song : songs) {
    // The play command closes its id with '/', while the add command at the end of the row has
    // none. The play-all and add-all links elsewhere use the same two forms with a comma-separated
    // list.
    html += "<tr><td><span class=\"rank\">" + std::to_string(++rank) + "</span></td><td>" +
            Link(Command("hs:" + song.Id + "/"), song.Name) + "</td><td>" +
            Link(Command("gs:" + song.Singer), song.Singer) + "</td>";
    if (full) {
      // A song without an album is shown as a single.
      html += "<td class=\"muted\">" + Escape(song.Album.empty() ? "单曲" : song.Album) + "</td><td class=\"muted\">" +
              Duration(song.Seconds) + "</td>";
    }
    html += "<td>" + Link(Command("al:" + song.Id), "+", "add") + "</td></tr>";
  }
  return html + "</table>";
}

// Builds one card per program in the order given. Cover and title both play the program, the DJ's
// name opens the profile, and the last link opens the detail page.
std::string ProgramCards(const std::vector<TCatalogueProgramEntry>& programs) {
  std::string html;
  for (const auto& program : programs) {
    // Songs is a comma-separated id list, so the count is the commas plus one: "1105,1101" has one
    // comma and two songs. This presumes a program with at least one song.
    const size_t songs = static_cast<size_t>(std::count(program.Songs.begin(), program.Songs.end(), ',')) + 1;
    // The anchor around the cover is written by hand because Link would escape the SVG and show it
    // as text; the address then needs its own Escape.
    html += "<div class=\"card\"><a href=\"" + Escape(Command("ps:" + program.Id + "/")) + "\">" +
            Cover(program.Id, program.Name, 48) + "</a>" + Link(Command("ps:" + program.Id + "/"), program.Name) +
            "<br><span class=\"muted\">DJ </span>" + Link(DJDetail(program.DJId), program.DJName) + "<br>" +
            Link(ProgramDetail(program.Id), "详情") + " <span class=\"muted\">" + std::to_string(songs) +
            "首</span></div>";
  }
  return html;
}

// A self-contained row used on several pages. The program names are read from the catalogue at
// each call, so the line of what is playing in turn follows the catalogue.
std::string StationCard() {
  const std::string id = kPlayerStationId;
  std::string programs;
  // Collects the raw names; the joined line is escaped once, where it enters the page.
  for (const auto& program : CataloguePrograms()) programs += (programs.empty() ? "" : "、") + program.Name;
  return "<div class=\"row\"><a href=\"" + Escape(Command("ss:" + id + "/")) + "\">" +
         Cover(id, kTrialStationName, 44) + "</a><div>" + Link(Command("ss:" + id + "/"), kTrialStationName) +
         " <span class=\"tag\">直播</span><br>" + "<span class=\"muted\">正在轮播：" + Escape(programs) +
         "</span><br>" + Link(Command("ss:" + id + "/"), "收听", "play") + " " +
         Link(Command("as:" + id + "|" + kTrialStationName), "收藏电台") + "</div></div>";
}

std::string NewsList() {
  std::string html = "<ul class=\"news\">";
  for (size_t i = 0; i < std::size(kNews); ++i) {
    // Addresses count from 1 and the array from 0; NewsPage takes the 1 off again.
    html += "<li>" + Link("/news/" + std::to_string(i + 1) + ".htm", kNews[i].Title) + " <span class=\"muted\">" +
            kNews[i].Date + "</span></li>";
  }
  return html + "</ul>";
}

// One DJ with copies of his programs. DJs() creates an entry only when it has a program to put in
// it, so Programs is not empty in the lists it returns.
struct TDJ {
  std::string Id, Name;
  std::vector<TCatalogueProgramEntry> Programs;
};

// The DJs' login names, as the accounts of the request host have them.
std::string LoginNameOf(const std::string& userId) {
  // Two accounts have fixed names; any other id follows the pattern, so 10005 gives "user10005".
  // The DJ search looks for part of a name, so "tester" finds both fixed accounts and "tester2"
  // only the second.
  if (userId == "10001") return "tester";
  if (userId == "10002") return "tester2";
  return "user" + userId;
}

// The DJ search of the DJ zone: by nickname (qString1) and by login name
// (qString2), the fields the client's own search box fills.
std::string DJSearchForm(const std::string& nickName, const std::string& loginName) {
  // The page is GBK, and a browser would by default send the fields in the page's encoding.
  // accept-charset makes it send UTF-8, which the search compares with the UTF-8 names of the
  // catalogue. The action is relative, so it resolves in the folder of the page that shows the
  // form. The old values come from the query and are escaped before they return to the fields.
  return "<form class=\"search\" action=\"dj_search_result.php\" method=\"get\" accept-charset=\"utf-8\">"
         "<label>DJ昵称 <input name=\"qString1\" size=\"10\" value=\"" +
         Escape(nickName) + "\"></label> <label>用户名 <input name=\"qString2\" size=\"10\" value=\"" +
         Escape(loginName) + "\"></label> <button type=\"submit\">搜索DJ</button></form>";
}

// Groups the catalogue's programs by DJ id, in order of first appearance: programs of A, B and A
// give two entries, A with two programs and B with one. The pages depend on this order: dj_new
// reverses it and dj_recom takes its first entry.
std::vector<TDJ> DJs() {
  std::vector<TDJ> djs;
  for (const auto& program : CataloguePrograms()) {
    auto dj = std::find_if(djs.begin(), djs.end(), [&](const TDJ& each) { return each.Id == program.DJId; });
    // insert may move the vector's storage, which would leave the old iterator invalid, so dj is
    // taken from its return value before the program is added.
    if (dj == djs.end()) dj = djs.insert(djs.end(), TDJ{program.DJId, program.DJName, {}});
    dj->Programs.push_back(program);
  }
  return djs;
}

// Ranks are positions in the list passed in. The last cell stays empty for the viewer himself,
// since AddBuddyLink then returns nothing.
std::string DJTable(const std::vector<TDJ>& djs) {
  std::string html = "<table>";
  int rank = 0;
  for (const auto& dj : djs) {
    std::string programs;
    for (const auto& program : dj.Programs) {
      // The pieces are finished markup from Link, so the joined string goes into the cell without
      // another Escape.
      programs += (programs.empty() ? "" : " ") + Link(Command("ps:" + program.Id + "/"), program.Name);
    }
    html += "<tr><td><span class=\"rank\">" + std::to_string(++rank) + "</span></td><td>" + Cover(dj.Id, dj.Name, 24) +
            "</td><td>" + Link(DJDetail(dj.Id), dj.Name) + "</td><td>" + programs + "</td><td>" + AddBuddyLink(dj.Id) +
            "</td></tr>";
  }
  return html + "</table>";
}

// Every program and song the service describes: the player's catalogue and
// the programs of the users' own stores and the buddies' status (2001-2003)
// and the buddies' own programs.
std::vector<TCatalogueProgramEntry> SitePrograms() {
  // The catalogue's programs come first and repeated ids are not removed. SiteProgram stops at the
  // first match, so the catalogue's entry would win for an id found in both lists.
  std::vector<TCatalogueProgramEntry> programs = CataloguePrograms();
  for (const auto& program : ServicePrograms()) {
    // Brings the service's programs into the catalogue's entry type, so that the pages need to
    // handle only one.
    programs.push_back({program.Id, program.Name, program.DJId, program.DJName, program.Songs});
  }
  return programs;
}

// The program of that id on the site, or none.
std::optional<TCatalogueProgramEntry> SiteProgram(const std::string& id) {
  // Returns a copy: the list is a temporary that ends with the loop, so a pointer or reference
  // into it would dangle.
  for (const auto& program : SitePrograms()) {
    if (program.Id == id) return program;
  }
  return std::nullopt;
}

// The comments of a program's comment pages: the one the viewer has just
// written first (none: empty), then the site's own.
std::string CommentList(const std::string& written) {
  std::string list = "<h2>评论</h2><ul>";
  // The comment is kept nowhere: it comes from the query of this one request, and opening the page
  // without it shows only the fixed comment. As text typed by the user it must be escaped.
  if (!written.empty()) list += "<li>" + Escape(written) + " <span class=\"muted\">刚刚</span></li>";
  return list + "<li>第二位：节目很好听！ <span class=\"muted\">2026-12-02</span></li></ul>";
}

// The top part shared by postcomment, play and programcommentlist. It is a fragment for inside the
// box; the caller adds the bar with the program's name.
std::string SiteProgramHead(const TCatalogueProgramEntry& program) {
  return "<div class=\"row\">" + Cover(program.Id, program.Name, 56) + "<div>DJ " +
         Link(DJDetail(program.DJId), program.DJName) + "<br>" +
         Link(Command("ps:" + program.Id + "/"), "播放节目", "play") + "</div></div>";
}

// The player's catalogue, the uploaded song included, followed by the service's built-in songs.
// The order matters to WeeklyChartSongs, which fills its rows from the front.
std::vector<TCatalogueSongEntry> SiteSongs() {
  std::vector<TCatalogueSongEntry> songs = CatalogueSongs();
  for (const auto& song : kBuiltinSongs) songs.push_back({song.Id, song.Name, song.Singer, song.Album, song.Seconds});
  return songs;
}

// The home page's weekly chart: the player's songs, then the service's, ten
// rows that fill the chart's panel.
std::vector<TCatalogueSongEntry> WeeklyChartSongs() {
  constexpr size_t kRows = 10;
  std::vector<TCatalogueSongEntry> songs = SiteSongs();
  // The upload goes out before the cut, so it does not use up a row: 12 songs with the upload
  // among them become 11, then 10.
  songs.erase(std::remove_if(songs.begin(), songs.end(), IsUploaded), songs.end());
  // Without the size check, begin() + kRows would point past the end of a shorter list. With fewer
  // songs the chart just has fewer rows.
  if (songs.size() > kRows) songs.erase(songs.begin() + kRows, songs.end());
  return songs;
}

// The first value of a repeated key wins. A missing key and an empty value both give an empty
// string, and the builders treat them alike. Keys are compared exactly, and the pages do use
// different ones for the program: ProgramId, program_id, programid and id.
std::string Param(const TQuery& query, const std::string& key) {
  for (const auto& [name, value] : query) {
    if (name == key) return value;
  }
  return {};
}

// The static pages: file name, caption, body.
using TPageBuilder = std::function<std::string(const TQuery&)>;

// Maps the file name in the address, without folder and extension, to the caption and the builder
// of the body. The map is made at the first call, which the language guards against several
// threads at once, and is not changed afterwards, so server threads read it without a lock. Only
// the builders are stored: each request runs its builder again on the current catalogue.
const std::map<std::string, std::pair<std::string, TPageBuilder>>& Pages() {
  static const std::map<std::string, std::pair<std::string, TPageBuilder>> pages = [] {
    std::map<std::string, std::pair<std::string, TPageBuilder>> map;
    // Makes the builder of a song page from a title and a filter. Both are captured by value
    // because the builder lives on in the static map, long after this initialiser has returned.
    const auto songs = [](const std::string& title, std::function<bool(const TCatalogueSongEntry&)> keep) {
      return [title, keep](const TQuery&) {
        std::vector<TCatalogueSongEntry> chosen;
        for (const auto& song : CatalogueSongs()) {
          if (keep(song)) chosen.push_back(song);
        }
        // The play-all link is made from the same filtered list as the table, so it plays exactly
        // the rows shown, in their order.
        return Bar(title, Link(Command("hs:" + AllIds(chosen) + "/"), "全部播放")) + "<div class=\"box\">" +
               SongTable(chosen, true) + "</div>";
      };
    };
    // The counterpart for program pages, with the same captures by value. The filter sees only the
    // catalogue's programs, not the wider list of SitePrograms.
    const auto programs = [](const std::string& title, std::function<bool(const TCatalogueProgramEntry&)> keep) {
      return [title, keep](const TQuery&) {
        std::vector<TCatalogueProgramEntry> chosen;
        for (const auto& program : CataloguePrograms()) {
          if (keep(program)) chosen.push_back(program);
        }
        return Bar(title, Link(Command("ix:131"), "节目总览")) + "<div class=\"box\">" + ProgramCards(chosen) +
               "</div>";
      };
    };
    const auto chart = [](const TCatalogueSongEntry& song) { return !IsUploaded(song); };
    map["index_right_top"] = {"热歌排行", [](const TQuery&) {
                                // The link and the table each take the list from WeeklyChartSongs,
                                // so both hold the same ten rows at most.
                                return Bar("本周热歌榜",
                                           Link(Command("hs:" + AllIds(WeeklyChartSongs()) + "/"), "全部播放")) +
                                       "<div class=\"box\">" + SongTable(WeeklyChartSongs(), false) + "</div>";
                              }};
    map["index_right_bottom"] = {"精彩推荐", [](const TQuery&) {
                                   return Bar("精彩节目", Link(Command("ix:131"), "更多")) + "<div class=\"box\">" +
                                          ProgramCards(CataloguePrograms()) + "<h2>电台</h2>" + StationCard() +
                                          "<h2>最新消息</h2>" + NewsList() + "</div>";
                                 }};
    map["musicnav"] = {
        "音乐导航", [](const TQuery&) {
          return Bar("音乐导航", Link(Command("ix:122"), "音乐专辑") + " " + Link(Command("ix:2"), "DJ专区")) +
                 "<div class=\"box\"><h2>单曲排行 " +
                 Link(Command("hs:" + AllIds(ChartSongs()) + "/"), "全部播放", "play") + "</h2>" +
                 SongTable(ChartSongs(), true) + "<h2>热门节目 " + Link(Command("ix:131"), "更多") + "</h2>" +
                 ProgramCards(CataloguePrograms()) + "<h2>推荐电台 " + Link(Command("ix:141"), "更多") + "</h2>" +
                 StationCard() + "<h2>新闻</h2>" + NewsList() + "</div>";
        }};
    map["song_index"] = {"单曲大排行", songs("单曲大排行", chart)};
    map["song_recom"] = {"推荐与最新单曲", songs("推荐与最新单曲", [](const TCatalogueSongEntry& song) {
                           // Ids are compared as text, which agrees with their numeric order only
                           // while they have the same length: "1105" is above "1103", but "11000"
                           // would be below it because '0' comes before '3' in the fourth place.
                           return !IsUploaded(song) && song.Id >= "1103";
                         })};
    map["song_upload"] = {"网友上传", songs("网友上传", IsUploaded)};
    map["song_fanchang"] = {"网友翻唱", songs("网友翻唱", [](const TCatalogueSongEntry& song) {
                              // An exact match on the singer's name, so a changed spelling in the
                              // catalogue would drop the song from this page.
                              return song.Singer == "The Pilots" || song.Singer == "Route 9";
                            })};
    map["album_new"] = {"音乐专辑", [](const TQuery&) {
                          // The map groups the songs by album and sorts the albums by the bytes of
                          // their titles, not by catalogue order; within an album the songs keep
                          // their chart order.
                          std::map<std::string, std::vector<TCatalogueSongEntry>> albums;
                          for (const auto& song : ChartSongs()) albums[song.Album].push_back(song);
                          std::string html = Bar("音乐专辑") + "<div class=\"box\">";
                          for (const auto& [album, tracks] : albums) {
                            // Albums have no id, so the prefixed title takes its place in choosing
                            // the cover's colours and gradient name. The anchor is written by hand
                            // here too because it holds an SVG. An album appears in the map only
                            // along with a song, so tracks.front() always exists, and its singer
                            // stands for the whole album.
                            html += "<div class=\"row\"><a href=\"" + Escape(Command("hs:" + AllIds(tracks) + "/")) +
                                    "\">" + Cover("album" + album, album, 44) + "</a><div><b>" + Escape(album) +
                                    "</b> <span class=\"muted\">" + Escape(tracks.front().Singer) + " · " +
                                    std::to_string(tracks.size()) + "首</span><br>" +
                                    Link(Command("hs:" + AllIds(tracks) + "/"), "播放专辑", "play") + " " +
                                    Link(Command("al:" + AllIds(tracks)), "加入播放列表") + "</div></div>";
                          }
                          return html + "</div>";
                        }};
    map["program_index"] = {"节目总览", programs("节目总览", [](const TCatalogueProgramEntry&) { return true; })};
    // The filters of this page and the next two work on the program id: 2102 is left out here but
    // appears on both the popular and the newest page, whose ranges meet at it. As with songs, the
    // ranges compare text and expect ids of four digits.
    map["program_recom"] = {"推荐节目",
                            programs("推荐节目", [](const TCatalogueProgramEntry& p) { return p.Id != "2102"; })};
    map["program_hot"] = {"人气节目",
                          programs("人气节目", [](const TCatalogueProgramEntry& p) { return p.Id <= "2102"; })};
    map["program_new"] = {"最新节目",
                          programs("最新节目", [](const TCatalogueProgramEntry& p) { return p.Id >= "2102"; })};
    // The programs of DJ 10001, the same account the personal space belongs to.
    map["program_yoxa"] = {"官方节目",
                           programs("官方节目", [](const TCatalogueProgramEntry& p) { return p.DJId == "10001"; })};
    map["station_index"] = {"推荐电台", [](const TQuery&) {
                              return Bar("推荐电台") + "<div class=\"box\">" + StationCard() + "<h2>节目单</h2>" +
                                     ProgramCards(CataloguePrograms()) + "</div>";
                            }};
    map["dj_index"] = {"DJ专区", [](const TQuery&) {
                         return Bar("DJ专区",
                                    Link(Command("ix:221"), "DJ排行") + " " + Link(Command("ix:241"), "推荐DJ")) +
                                "<div class=\"box\"><h2>明星DJ</h2>" + DJTable(DJs()) + "<h2>DJ的节目</h2>" +
                                ProgramCards(CataloguePrograms()) + "</div>";
                       }};
    map["dj_hot"] = {"DJ排行",
                     [](const TQuery&) { return Bar("DJ排行") + "<div class=\"box\">" + DJTable(DJs()) + "</div>"; }};
    map["dj_new"] = {"最新DJ", [](const TQuery&) {
                       auto djs = DJs();
                       // DJs() returns a fresh list, so reversing it affects only this page. The
                       // DJ who appears last in the catalogue comes first.
                       std::reverse(djs.begin(), djs.end());
                       return Bar("最新DJ") + "<div class=\"box\">" + DJTable(djs) + "</div>";
                     }};
    map["dj_recom"] = {"推荐DJ", [](const TQuery&) {
                         auto djs = DJs();
                         // Keeps only the first DJ, the maker of the catalogue's first program. It
                         // relies on the catalogue having at least one program.
                         djs.resize(1);
                         return Bar("推荐DJ") + "<div class=\"box\">" + DJTable(djs) + "</div>";
                       }};
    // The script pages.
    map["program_detail"] = {"节目详细信息", [](const TQuery& query) {
                               const std::string id = Param(query, "ProgramId");
                               // Searches the wider list, because links from profiles and from the
                               // personal space can name programs that are not in the player's
                               // catalogue.
                               for (const auto& program : SitePrograms()) {
                                 if (program.Id != id) continue;
                                 std::vector<TCatalogueSongEntry> tracks;
                                 for (const auto& song : SiteSongs()) {
                                   // The commas around both sides make it a match of whole ids:
                                   // 110 is not found in ",1105,1101,", although the bare text
                                   // contains it, while 1101 is found as ",1101,". Tracks come out
                                   // in the order of SiteSongs, not in that of the program's list.
                                   if (("," + program.Songs + ",").find("," + song.Id + ",") != std::string::npos) {
                                     tracks.push_back(song);
                                   }
                                 }
                                 return Bar(program.Name) + "<div class=\"box\"><div class=\"row\">" +
                                        Cover(program.Id, program.Name, 56) + "<div>DJ " +
                                        Link(DJDetail(program.DJId), program.DJName) + "<br>" +
                                        Link(Command("ps:" + program.Id + "/"), "播放节目", "play") + " " +
                                        Link(Command("ap:" + program.Id + "|" + program.Name), "收藏") + " " +
                                        Link(Command("tj:" + program.Id), "推荐给好友") + "</div></div><h2>歌曲</h2>" +
                                        SongTable(tracks, true) + "</div>";
                               }
                               // An unknown or missing id still gives a normal page with a
                               // message. Only a page name that is not in the map leads to status
                               // 404.
                               return Bar("节目详细信息") + "<div class=\"box\">没有这个节目。</div>";
                             }};
    // The comment form of the player and the friends page ("评论"), the
    // program's play page outside the client ("下载") and the comment list
    // of the blog that the chat's program picker opens.
    map["postcomment"] = {
        "发表评论", [](const TQuery& query) {
          // SiteProgram returns an optional, so the check that follows must come before any use of
          // the program. A missing parameter is looked up as an empty id.
          const auto program = SiteProgram(Param(query, "program_id"));
          if (!program) return Bar("发表评论") + "<div class=\"box\">没有这个节目。</div>";
          // Empty when the page is first opened, which leaves out the thank-you line; filled after
          // the form was sent.
          const std::string written = Param(query, "content");
          // The form has no action, so it comes back to this same address. A GET form replaces the
          // whole query, so the hidden field must carry program_id along, or the next page would
          // not find the program.
          return Bar("发表评论：" + program->Name) + "<div class=\"box\">" + SiteProgramHead(*program) +
                 (written.empty() ? std::string() : "<p id=\"posted\">评论已发表，谢谢！</p>") +
                 "<form method=\"get\"><input type=\"hidden\" name=\"program_id\" value=\"" + Escape(program->Id) +
                 "\"><textarea name=\"content\" rows=\"3\" cols=\"40\"></textarea><br>"
                 "<input type=\"submit\" value=\"发表\"></form>" +
                 CommentList(written) + "</div>";
        }};
    map["play"] = {"节目收听", [](const TQuery& query) {
                     const auto program = SiteProgram(Param(query, "id"));
                     if (!program) return Bar("节目收听") + "<div class=\"box\">没有这个节目。</div>";
                     return Bar(program->Name) + "<div class=\"box\">" + SiteProgramHead(*program) +
                            "<p>装上YoXa客户端，点击“播放节目”即可收听。</p></div>";
                   }};
    map["programcommentlist"] = {"节目评论", [](const TQuery& query) {
                                   // This page is reached through the portal route on the "pages"
                                   // server, which passes the request's query on unchanged,
                                   // programid included.
                                   const auto program = SiteProgram(Param(query, "programid"));
                                   if (!program) return Bar("节目评论") + "<div class=\"box\">没有这个节目。</div>";
                                   // No comment can be written here, so the list shows only the
                                   // site's own.
                                   return Bar("节目评论：" + program->Name) + "<div class=\"box\">" +
                                          SiteProgramHead(*program) + CommentList("") + "</div>";
                                 }};
    map["song_detail"] = {"歌曲详细信息", [](const TQuery& query) {
                            const std::string id = Param(query, "SongId");
                            // Looks only in the player's catalogue, so a built-in song of the
                            // service gets the "no such song" answer. The table is reused with a
                            // single row, which therefore has rank 1.
                            for (const auto& song : CatalogueSongs()) {
                              if (song.Id != id) continue;
                              return Bar(song.Name) + "<div class=\"box\">" + SongTable({song}, true) + "</div>";
                            }
                            return Bar("歌曲详细信息") + "<div class=\"box\">没有这首歌曲。</div>";
                          }};
    // Every user's profile (the friends page opens it for buddies and online
    // users alike), with the programs he made.
    map["dj_detail"] = {
        "DJ档案", [](const TQuery& query) {
          const std::string id = Param(query, "UserId");
          std::string name;
          std::vector<TCatalogueProgramEntry> made;
          for (const auto& program : SitePrograms()) {
            if (program.DJId != id) continue;
            // Every program of the DJ sets the name again, so the last one decides unless the user
            // list below knows the id.
            name = program.DJName;
            made.push_back(program);
          }
          // The nickname from the user list takes precedence over the name stored with the
          // programs. KnownUsers is this thread's own copy, filled by serve before the builder
          // runs, so no lock is needed.
          if (const auto known = KnownUsers.find(id); known != KnownUsers.end()) name = known->second;
          // No name means the id neither made a program nor belongs to a known user. A known user
          // without programs still gets a profile, with a line saying so in place of the cards.
          if (name.empty()) return Bar("DJ档案") + "<div class=\"box\">没有这位DJ。</div>";
          return Bar(name + "的档案") + "<div class=\"box\"><div class=\"row\">" + Cover(id, name, 56) + "<div><b>" +
                 Escape(name) + "</b><br>" + AddBuddyLink(id) + "</div></div><h2>TA的节目</h2>" +
                 (made.empty() ? std::string("<p>TA还没有做过节目。</p>") : ProgramCards(made)) + "</div>";
        }};
    map["program_search_result"] = {
        "节目搜索", [](const TQuery& query) {
          const std::string word = Param(query, "qString1");
          std::vector<TCatalogueProgramEntry> found;
          for (const auto& program : CataloguePrograms()) {
            // find with an empty word matches at position 0, so opening the page without a word
            // lists every program. Otherwise it matches bytes, so Latin letters must agree in
            // case. One hit in the program's or the DJ's name is enough.
            if (program.Name.find(word) != std::string::npos || program.DJName.find(word) != std::string::npos) {
              found.push_back(program);
            }
          }
          return Bar(word.empty() ? "节目搜索" : "搜索“" + word + "”的节目") + "<div class=\"box\">" +
                 (found.empty() ? "没有找到节目。" : ProgramCards(found)) + "</div>";
        }};
    map["dj_search_result"] = {"DJ搜索", [](const TQuery& query) {
                                 const std::string name = Param(query, "qString1");
                                 const std::string login = Param(query, "qString2");
                                 const std::string box = "<div class=\"box\">" + DJSearchForm(name, login);
                                 // With nothing to search for, the page shows all DJs under the
                                 // form instead of an empty result.
                                 if (name.empty() && login.empty()) {
                                   return Bar("DJ搜索") + box + "<h2>明星DJ</h2>" + DJTable(DJs()) + "</div>";
                                 }
                                 std::vector<TDJ> found;
                                 for (const auto& dj : DJs()) {
                                   // Both tests first require a filled field, because find with an
                                   // empty string matches everything: a search for login "tester2"
                                   // alone would otherwise return every DJ through his nickname.
                                   const bool byName = !name.empty() && dj.Name.find(name) != std::string::npos;
                                   const bool byLogin =
                                       !login.empty() && LoginNameOf(dj.Id).find(login) != std::string::npos;
                                   // Either field is enough; with both filled, the result is the
                                   // union and not the DJs that match both.
                                   if (byName || byLogin) found.push_back(dj);
                                 }
                                 // The heading names the nickname when there is one, else the
                                 // login name. Bar escapes it.
                                 return Bar("搜索“" + (name.empty() ? login : name) + "”的DJ") + box +
                                        (found.empty() ? "<p>没有找到DJ。</p>" : DJTable(found)) + "</div>";
                               }};
    map["channel_order"] = {"点歌专区", [](const TQuery&) {
                              return Bar("点歌专区") + "<div class=\"box\">在" + Escape(kTrialStationName) +
                                     "点一首歌送给朋友：先收听电台，再在播放器里点歌。" + StationCard() +
                                     "<h2>可点的歌</h2>" + SongTable(ChartSongs(), true) + "</div>";
                            }};
    return map;
  }();
  return pages;
}

// number counts from 1. An empty result means there is no such item, and the route turns it into a
// 404.
std::string NewsPage(size_t number) {
  // The lower bound matters as much as the upper: size_t is unsigned, so 0 minus 1 would wrap
  // round to a huge index.
  if (number < 1 || number > std::size(kNews)) return {};
  const TNews& news = kNews[number - 1];
  return PageOf(news.Title, Bar("新闻") + "<div class=\"box\"><h2>" + Escape(news.Title) + "</h2><p class=\"muted\">" +
                                news.Date + "</p><p>" + Escape(news.Text) + "</p><p>" + StationCard() + "</p><p>" +
                                Link(SiteBase() + "staticfiles/musicnav.htm", "返回音乐导航") + "</p></div>");
}

// The banners of the user panel's advertisement view (about 180 x 120
// pixels), each a link to what it advertises.
struct TBanner {
  const char* Title;
  const char* Line;
  const char* Button;
  const char* Command;
  const char* From;
  // The end colour of the background also colours the button's text, so it must be readable on
  // white.
  const char* To;
};
// As with the news, the position gives the address: the first banner is /ad/1.htm.
// TrialSiteBannerPaths counts the same array, so a new entry is listed and served without further
// change.
constexpr TBanner kBanners[] = {
    {"韦墨音乐台", "24小时不间断 好歌轮番播", "立即收听", "ss:3101/", "#ff8a3d", "#e0457b"},
    {"新歌速递", "阿木《长路》 独家首发", "马上试听", "hs:1105/", "#3d8bff", "#6a3de0"},
    {"DJ招募", "把喜欢的歌做成你的节目", "我要做DJ", "ix:2", "#2fbf71", "#1f7fa8"},
};

// Writes its own page instead of using PageOf, because the whole view is one link: html, body and
// anchor fill the full height, and overflow is hidden so that the small view shows no scroll bars.
// Numbers count from 1 and an unknown one gives an empty string, as in NewsPage.
std::string BannerPage(size_t number) {
  if (number < 1 || number > std::size(kBanners)) return {};
  const TBanner& banner = kBanners[number - 1];
  return "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>" + Escape(banner.Title) +
         "</title><style>html,body{margin:0;height:100%;overflow:hidden}"
         "a{display:flex;flex-direction:column;justify-content:center;align-items:center;height:100%;"
         "text-decoration:none;color:#fff;font-family:'WenQuanYi Micro "
         "Hei',sans-serif;background:linear-gradient(135deg," +
         banner.From + "," + banner.To +
         ")} b{font-size:22px;letter-spacing:2px;text-shadow:0 1px 2px rgba(0,0,0,.3)} i{font-style:normal;"
         "font-size:12px;margin:4px 0 8px} span{font-size:12px;background:#fff;color:" +
         banner.To + ";border-radius:10px;padding:2px 12px}</style></head><body><a href=\"" +
         Escape(Command(banner.Command)) + "\"><b>" + Escape(banner.Title) + "</b><i>" + Escape(banner.Line) +
         "</i><span>" + Escape(banner.Button) + "</span></a></body></html>";
}

// The personal space of the trial user: the site's own page, whose links are
// ordinary ones. His programs are those the program editor and the my-music
// page list (request 120, as they stand now), his friends those of his buddy
// list; both are (id, UTF-8 name) pairs.
using TSpaceEntries = std::vector<std::pair<std::string, std::string>>;
// Works only on the lists it is given, so it needs no lock and does not depend on Viewer. Names
// come in raw and are escaped by Link. The songs are the chart's, as plain text without links.
std::string SpacePage(const TSpaceEntries& ownPrograms, const TSpaceEntries& buddies) {
  std::string programs, songs, friends;
  for (const auto& [id, name] : ownPrograms) programs += "<li>" + Link(ProgramDetail(id), name) + "</li>";
  for (const auto& song : ChartSongs()) songs += "<li>" + Escape(song.Name + " - " + song.Singer) + "</li>";
  for (const auto& [id, name] : buddies) friends += "<li>" + Link(DJDetail(id), name) + "</li>";
  return PageOf("韦舍空间",
                Bar("韦舍空间", "欢迎来到我的小窝") + "<div class=\"box\"><div class=\"row\">" +
                    Cover(kSpaceOwnerId, "测试用户", 56) +
                    "<div><b>测试用户</b><br><span class=\"muted\">北京市 海淀区 · 喜欢流行音乐</span></div></div>"
                    "<h2>我的节目</h2><ul>" +
                    programs + "</ul><h2>最近听过</h2><ul>" + songs + "</ul><h2>好友</h2><ul>" + friends +
                    "</ul><h2>留言板</h2><p>第二位：节目很好听！"
                    " <span class=\"muted\">2026-12-02</span></p></div>");
}

// The pages are UTF-8 until this point, and all routes of this module send them through here. The
// conversion makes the bytes agree with the charset in the header and in the pages' meta tag.
void SendGbk(httplib::Response& response, const std::string& utf8Html) {
  response.set_content(Utf8ToGbk(utf8Html), "text/html; charset=GBK");
}

void RegisterTrialSite(TStandin& standin) {
  auto& server = standin.Server(kTrialSiteServer);
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  auto& buddies = standin.State<TBuddiesState>(kBuddiesModule);
  // The common path of the page routes: it sets the thread's viewer and user list, builds the page
  // by name, then sends it. All of it must happen on one thread, since Viewer and KnownUsers are
  // thread-local and the builders read them without being handed them.
  const auto serve = [&host, &buddies](const std::string& name, const httplib::Request& request,
                                       httplib::Response& response) {
    TQuery query(request.params.begin(), request.params.end());
    {
      // Each lock has its own block and is released before the next is taken. No thread holds
      // both, so they cannot deadlock here, and the page is built with neither held.
      std::lock_guard<std::mutex> lock(host.Mutex);
      Viewer = host.LastLoginUserId;
    }
    {
      std::lock_guard<std::mutex> lock(buddies.Mutex);
      // A server thread can handle many requests; without the clear, users who have since gone
      // from the list would still be known on it.
      KnownUsers.clear();
      for (const auto& [id, user] : buddies.Users) KnownUsers[id] = user.NickName;
    }
    const std::string html = TrialSitePage(name, query);
    // The routes accept any name of lower-case letters and underscores, so a name missing from the
    // page map shows up only here.
    if (html.empty()) {
      response.status = 404;
      return;
    }
    SendGbk(response, html);
  };
  // Takes the page name from the first group of the route's pattern. That is why the routes with a
  // fixed name below still put it in parentheses. serve is copied into the handlers because they
  // outlive this function.
  const auto page = [serve](const httplib::Request& request, httplib::Response& response) {
    serve(request.matches[1].str(), request, response);
  };
  // This folder and the script folder share one page map, so a page answers under either address,
  // e.g. program_index as .htm and as .php.
  server.Get(R"(/q7v/filefolder/staticfiles/([a-z_]+)\.htm)", page);
  server.Get(R"(/q7v/filefolder/miniweb_v2/([a-z_]+)\.php)", page);
  server.Get(R"(/q7v/filefolder/comment/(postcomment)\.php)", page);
  // The play page lies under the profile host (the site's miniweb_v2 folder).
  server.Get(R"(/q7v/filefolder/miniweb_v2/webplay/(play)\.php)", page);
  // The blog's portal, on the blog's host: its program comment lists.
  standin.Server("pages").Get("/", [serve](const httplib::Request& request, httplib::Response& response) {
    // A missing parameter reads as an empty string and so gets 404 as well.
    if (request.get_param_value("targetpage") != "user/programcommentlist") {
      response.status = 404;
      return;
    }
    // The pattern "/" has no group to take a name from, so the page is named here.
    serve("programcommentlist", request, response);
  });
  // The station details the friends page opens for a buddy listening to a station.
  server.Get(R"(/q7v/filefolder/miniweb_v2/(station_index)\.htm)", page);
  server.Get(R"(/news/([0-9]+)\.htm)", [](const httplib::Request& request, httplib::Response& response) {
    // The pattern lets any number of digits through, and stoul throws when the value is out of
    // range. Three digits always fit: 12345 is read as 123, for which there is no item, and ends
    // as a 404.
    const std::string html = NewsPage(std::stoul(request.matches[1].str().substr(0, 3)));
    if (html.empty()) {
      response.status = 404;
      return;
    }
    SendGbk(response, html);
  });
  server.Get(R"(/ad/([0-9]+)\.htm)", [](const httplib::Request& request, httplib::Response& response) {
    // The same three-digit limit as for the news keeps stoul within range.
    const std::string html = BannerPage(std::stoul(request.matches[1].str().substr(0, 3)));
    if (html.empty()) {
      response.status = 404;
      return;
    }
    SendGbk(response, html);
  });
  auto& files = standin.State<TUserFilesState>(kUserFilesModule);
  // Answers /space and everything below it with the same page; neither the rest of the path nor
  // the query is looked at.
  server.Get(R"(/space(/.*)?)", [&files, &buddies](const httplib::Request&, httplib::Response& response) {
    TSpaceEntries programs, friends;
    {
      // Names are copied out under each lock in turn, and the page is built after both are
      // released. Reading the lists at each request makes changes to programs and buddies show on
      // the next load.
      std::lock_guard<std::mutex> lock(files.Mutex);
      for (const TOwnProgram& program : files.Programs) {
        if (program.OwnerId == kSpaceOwnerId) programs.emplace_back(program.Id, program.Name);
      }
    }
    {
      std::lock_guard<std::mutex> lock(buddies.Mutex);
      for (const TBuddyEntry& buddy : buddies.Buddies[kSpaceOwnerId]) {
        const auto user = buddies.Users.find(buddy.UserId);
        // A buddy whose id is not among the users has no nickname to show and is left out.
        if (user != buddies.Users.end()) friends.emplace_back(buddy.UserId, user->second.NickName);
      }
    }
    SendGbk(response, SpacePage(programs, friends));
  });
}

TModuleRegistrar Registrar{"trial-site", &RegisterTrialSite};

}  // namespace

// The names come in the map's order, sorted by text, and include the script pages, which without a
// query answer with their message or empty form.
std::vector<std::string> TrialSitePageNames() {
  std::vector<std::string> names;
  for (const auto& [name, page] : Pages()) names.push_back(name);
  return names;
}

// The paths must match the pattern of the /ad/ route and count from 1, as BannerPage expects.
std::vector<std::string> TrialSiteBannerPaths() {
  std::vector<std::string> paths;
  for (size_t i = 1; i <= std::size(kBanners); ++i) paths.push_back("/ad/" + std::to_string(i) + ".htm");
  return paths;
}

// Returns the whole page in UTF-8, or an empty string for an unknown name; a known page is never
// empty, since PageOf always adds the frame. Viewer and KnownUsers are those of the calling
// thread: a direct caller whose thread has served no request gets the page as seen by nobody, with
// only the programs' DJs known.
std::string TrialSitePage(const std::string& name, const TQuery& query) {
  const auto found = Pages().find(name);
  if (found == Pages().end()) return {};
  return PageOf(found->second.first, found->second.second(query));
}

}  // namespace yoxa::standin
