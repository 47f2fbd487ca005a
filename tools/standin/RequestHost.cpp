// The request host of the stand-in (see RequestHost.h). Its default answers
// make a small plausible service: a few songs, programs and stations, the
// current user's rights, an online list and the news (the user's own details
// and pictures: UserFiles.cpp).
#include "tools/standin/RequestHost.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "tools/standin/CatalogueSongs.h"
#include "tools/standin/Standin.h"

namespace yoxa::standin {

// ---- Protocol pieces ---------------------------------------------------------------

std::string StandinBase64Encode(const std::string& bytes) {
  // Base64 makes 4 characters from every 3 bytes or part of them, and EVP_EncodeBlock adds a
  // terminating NUL, hence the extra byte. Five bytes give 4 * (7 / 3) + 1 = 9, of which 8 are
  // text.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so this cuts the spare byte off.
  out.resize(static_cast<size_t>(written));
  return out;
}

// Gives nullopt for text that is not whole groups of four or that OpenSSL rejects. Empty text is
// valid and decodes to an empty string, which is different from nullopt to the caller.
std::optional<std::string> StandinBase64Decode(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so the result is 3 bytes per group whatever the
  // text holds. One byte is taken off for each trailing "=": "QQ==" comes back as 3 and is cut to
  // 1.
  size_t length = static_cast<size_t>(written);
  if (text.size() >= 1 && text.back() == '=') --length;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
  out.resize(length);
  return out;
}

namespace {

// The key goes through an unsigned type first, so a negative key still gives a shift from 0 to
// 255. Key -1 leaves 255, and with an addend of 3 the shift is 258 % 256 = 2.
uint8_t ScrambleShift(int32_t key, uint8_t addend) {
  return static_cast<uint8_t>((static_cast<uint32_t>(key) % 256u + addend) % 256u);
}

}  // namespace

// Encodes to Base64 first and then moves all characters up by one shift, wrapping at 256.
// Unscramble undoes the two steps in reverse order and needs the same key and addend.
std::string Scramble(const std::string& plain, int32_t key, uint8_t addend) {
  std::string text = StandinBase64Encode(plain);
  const uint8_t shift = ScrambleShift(key, addend);
  for (char& c : text) c = static_cast<char>((static_cast<uint8_t>(c) + shift) % 256);
  return text;
}

std::optional<std::string> Unscramble(const std::string& text, int32_t key, uint8_t addend) {
  std::string base64 = text;
  const uint8_t shift = ScrambleShift(key, addend);
  // Adding 256 before the subtraction keeps the value from going negative: a byte 10 with shift 20
  // becomes 246.
  for (char& c : base64) c = static_cast<char>((static_cast<uint8_t>(c) + 256 - shift) % 256);
  // A wrong key can leave characters outside the Base64 alphabet. The decoder then gives nullopt,
  // which HandleRequest turns into an unreadable request.
  return StandinBase64Decode(base64);
}

std::string Deflate(const std::string& bytes) {
  // compressBound gives the largest size the result can have. compress2 takes that as the room
  // available and overwrites it with the size really used, which the resize below relies on.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::runtime_error("stand-in: cannot compress a reply");
  }
  out.resize(size);
  return out;
}

// Parses a counted list of name and value texts, such as a:1:{s:2:"si";s:4:"1001";}, where the
// leading count is the number of pairs. On failure error says what was expected, and params may
// already hold the pairs read before that point.
bool ReadSerialisedParams(const std::string& text, std::vector<std::pair<std::string, std::string>>& params,
                          std::string& error) {
  params.clear();
  size_t pos = 0;
  // Moves pos on only when the literal matches, so the byte number in an error is where the
  // mismatch starts.
  auto expect = [&](const std::string& literal) {
    if (text.compare(pos, literal.size(), literal) != 0) {
      error = "expected '" + literal + "' at byte " + std::to_string(pos);
      return false;
    }
    pos += literal.size();
    return true;
  };
  // Needs at least one digit; an absent length is an error and not a zero.
  auto number = [&](size_t& value) {
    const size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
    if (pos == start) {
      error = "expected a length at byte " + std::to_string(start);
      return false;
    }
    return true;
  };
  // The length counts bytes, not characters, so a UTF-8 text counts more than it shows. Because
  // the text is cut by length, it may itself contain quotes, semicolons or braces.
  auto string = [&](std::string& value) {
    size_t length = 0;
    if (!expect("s:") || !number(length) || !expect(":\"")) return false;
    if (pos + length > text.size()) {
      error = "a text runs past the end";
      return false;
    }
    value = text.substr(pos, length);
    pos += length;
    return expect("\";");
  };
  size_t count = 0;
  if (!expect("a:") || !number(count) || !expect(":{")) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string name, value;
    if (!string(name) || !string(value)) return false;
    // Pairs stay in the order sent, and a repeated name is kept twice; TDecodedRequest::Param then
    // returns the first.
    params.emplace_back(std::move(name), std::move(value));
  }
  if (!expect("}")) return false;
  // The list must fill the whole text, so leftovers after the closing brace make the request
  // unreadable.
  if (pos != text.size()) {
    error = "bytes after the parameters";
    return false;
  }
  return true;
}

// Splits "a=..&b=..&c=..&d=..&" without any percent-decoding. The closing "&" is required. When it
// returns false, some of the outputs may already have been filled.
bool SplitRequestBody(const std::string& body, std::string& a, std::string& b, std::string& c, std::string& d) {
  if (body.empty() || body.back() != '&') return false;
  std::string rest = body.substr(0, body.size() - 1);
  // Searches from the end, because the scrambled text in a can hold any byte, even one that looks
  // like a separator. The 2 added to the name's length skips the "&" and the "=".
  auto takeLast = [&rest](const std::string& name, std::string& value) {
    const size_t at = rest.rfind("&" + name + "=");
    if (at == std::string::npos) return false;
    value = rest.substr(at + name.size() + 2);
    rest.resize(at);
    return true;
  };
  // The order matters: each call cuts its field off rest, so the next one finds its own field at
  // the end.
  if (!takeLast("d", d) || !takeLast("c", c) || !takeLast("b", b)) return false;
  if (rest.compare(0, 2, "a=") != 0) return false;
  a = rest.substr(2);
  return true;
}

// Reads an ordinary URL-encoded form into a map. When a name comes twice, the later value replaces
// the earlier.
std::map<std::string, std::string> ReadFormBody(const std::string& body) {
  std::map<std::string, std::string> fields;
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Runs on names and values only after the body is split, so an encoded "%26" or "%3D" inside a
  // value becomes "&" or "=" without being taken for a separator.
  auto decode = [&hexValue](const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
        // "%41" becomes 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it falls
        // to the last branch and is kept as it stands.
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  };
  size_t start = 0;
  // The comparison includes the body's size, so a last field without a closing "&" is handled.
  // After it start is size + 1, which ends the loop; empty pieces are skipped.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (!pair.empty()) {
      // A piece without "=" is a name with an empty value; substr with npos as its length takes
      // the whole piece.
      fields[decode(pair.substr(0, equals))] = equals == std::string::npos ? "" : decode(pair.substr(equals + 1));
    }
    start = end + 1;
  }
  return fields;
}

std::string TDecodedRequest::Param(const std::string& name) const {
  for (const auto& [key, value] : Params) {
    if (key == name) return value;
  }
  // A missing parameter looks the same as one sent empty. Use HasParam where the difference
  // matters.
  return std::string();
}

bool TDecodedRequest::HasParam(const std::string& name) const {
  return std::any_of(Params.begin(), Params.end(), [&](const auto& p) { return p.first == name; });
}

// ---- State ---------------------------------------------------------------------------

TRequestHostState::TRequestHostState() {
  // The user ids 10001 and 10002 set below also stand as DJs in kPrograms, as owners in kStations
  // and in several fixed answers, so they must be changed together.
  Accounts["anonymity@YoXa"] = TAccount{"", "1", "游客"};
  Accounts["tester"] = TAccount{"test1234", "10001", "测试用户"};
  Accounts["tester2"] = TAccount{"test1234", "10002", "第二位"};
}

// Opens a session for a user without ending others he may have. The counter keeps tokens apart: if
// the counter is 0 and NextKey is 2000, the token is "S1x4027", as 14000 % 9973 is 4027, and the
// key is 2000.
std::pair<std::string, int32_t> TRequestHostState::OpenSession(const std::string& userId) {
  std::lock_guard<std::mutex> lock(Mutex);
  const std::string token = "S" + std::to_string(++SessionCounter) + "x" + std::to_string(NextKey * 7 % 9973);
  const int32_t key = NextKey;
  NextKey += 37;
  Sessions[token] = TSessionInfo{userId, key};
  LastLoginUserId = userId;
  return {token, key};
}

// Queues an answer for one full path such as "/q7v/101.q". HandleRequest uses up one queued answer
// per request, oldest first, and then goes back to the usual answer.
void TRequestHostState::Script(const std::string& path, TAnswer answer) {
  std::lock_guard<std::mutex> lock(Mutex);
  Scripted[path].push_back(std::move(answer));
}

// A fault is not tied to a path: the next request to arrive takes it, ahead of any scripted
// answer.
void TRequestHostState::AddFault(TAnswer answer) {
  std::lock_guard<std::mutex> lock(Mutex);
  Faults.push_back(std::move(answer));
}

// Returns copies made under the lock, so the caller can look through them while the server threads
// add more.
std::vector<TDecodedRequest> TRequestHostState::RequestsFor(const std::string& path) {
  std::lock_guard<std::mutex> lock(Mutex);
  std::vector<TDecodedRequest> result;
  for (const auto& request : Requests) {
    if (request.Path == path) result.push_back(request);
  }
  return result;
}

void TRequestHostState::ClearRequests() {
  std::lock_guard<std::mutex> lock(Mutex);
  Requests.clear();
}

namespace {

// ---- The built-in catalogue -------------------------------------------------------

using TSong = TServiceSong;
constexpr const auto& kSongs = kBuiltinSongs;

// A row of the program table. Songs holds comma-separated ids that are looked up in kSongs when a
// reply is built.
struct TProgram {
  const char* Id;
  const char* Name;
  const char* DJId;
  const char* DJName;
  const char* Description;
  const char* Songs;
};
constexpr TProgram kPrograms[] = {
    {"2001", "清晨音乐", "10001", "测试用户", "一天的开始", "1001,1003,1005"},
    {"2002", "Evening Mix", "10002", "第二位", "Songs for the evening", "1002,1004,1006"},
    {"2003", "混合节目", "10001", "测试用户", "什么都有", "1001,1002,1003,1004"},
    // The buddies' own programs, a few each, so that a buddy's profile lists
    // what he made and not the tester's.
    {"2301", "午后咖啡", "10003", "小红", "一杯咖啡的时间", "1002,1004,1006"},
    {"2302", "民谣小站", "10003", "小红", "木吉他和老故事", "1005,1001,1003"},
    {"2401", "老歌新听", "10004", "老张", "那些年的好歌", "1003,1005,1001"},
    {"2402", "周末公路", "10004", "老张", "开车路上听", "1006,1002,1004"},
    {"2501", "花开时节", "10005", "阿花", "春天的歌", "1001,1004,1005"},
    {"2502", "Rainy Day Jazz", "10005", "阿花", "Songs for a rainy afternoon", "1002,1006"},
    {"2503", "睡前故事", "10005", "阿花", "晚安之前", "1003,1001,1004"},
    {"2601", "新手导听", "10006", "客服小李", "第一次来听什么", "1001,1002,1003"},
};

// Programs holds comma-separated ids from kPrograms; an id not found there is left out of the
// station's reply.
struct TStation {
  const char* Id;
  const char* Name;
  const char* OwnerId;
  const char* OwnerName;
  const char* Programs;
};
constexpr TStation kStations[] = {
    {"3001", "华语电台", "10001", "测试用户", "2001,2003"},
    {"3002", "Western Station", "10002", "第二位", "2002"},
};

const TSong* FindSong(const std::string& id) { return FindById(kSongs, id); }
const TProgram* FindProgram(const std::string& id) { return FindById(kPrograms, id); }

// Appends seven fields per song and skips ids that kSongs does not have. Fields have no names on
// the wire, only places, so their order and number are part of the reply format.
void AddSongFields(std::vector<std::string>& fields, const std::string& ids) {
  for (const std::string& id : SplitComma(ids)) {
    if (const TSong* song = FindSong(id)) {
      fields.insert(fields.end(), {song->Id, song->Name, song->Singer, song->Album,
                                   std::string("http://127.0.0.1/pic/") + song->Id + ".jpg",
                                   std::to_string(song->Seconds), song->File});
    }
  }
}

// Appends ten fields per program, or eleven with the extra one: request 103 uses the short form
// and request 160 the long form.
void AddProgramFields(std::vector<std::string>& fields, const TProgram& program, bool withExtra2) {
  fields.insert(fields.end(),
                {program.Id, program.Name, program.DJId, program.DJName, program.Description,
                 std::string("http://127.0.0.1/pic/p") + program.Id + ".jpg|small.jpg", program.Songs, "", "12"});
  // The extra empty field must come before the last one, since the reader tells fields apart by
  // their place.
  if (withExtra2) fields.push_back("");
  fields.push_back("4.5");
}

// The song page of the small browser window: the song's name, singer and
// album, and lyrics of a few verses put together from lines of a word list,
// the same for the same id. A song the site has no record of is named by its
// id, so the page still says which song it is.
std::string SongLyricsPage(const std::string& id) {
  static const char* const kLines[] = {
      "风吹过窗前的旧时光",   "我在街角等你回来",       "夜色慢慢落在肩上",      "一首歌唱到天亮",
      "远方的灯火忽明忽暗",   "你说的话还在耳边",       "把思念写进信里",        "雨停了 心还在飞",
      "Hold on to the night", "We walk the empty road", "Sing it one more time", "The morning finds us here",
  };
  // These texts stand when neither song table has the id.
  std::string name = "歌曲 " + id, singer = "未知歌手", album = "单曲";
  const auto pick = [&](const TServiceSong& song) {
    // Both tables are searched without stopping, so an id found in both shows the player's entry,
    // which is looked at last.
    if (id != song.Id) return;
    name = song.Name;
    singer = song.Singer;
    album = song.Album;
  };
  for (const auto& song : kBuiltinSongs) pick(song);
  for (const auto& song : kPlayerSongs) pick(song);
  size_t seed = 0;
  // A small rolling hash that makes the page repeatable. For "12" it is 49 * 31 + 50 = 1569;
  // overflow just wraps, as the type is unsigned.
  for (const char c : id) seed = seed * 31 + static_cast<unsigned char>(c);
  std::string verses;
  for (int verse = 0; verse < 3; ++verse) {
    verses += "<p>";
    for (int line = 0; line < 4; ++line) {
      verses += std::string(kLines[(seed + static_cast<size_t>(verse * 5 + line * 3)) % std::size(kLines)]) + "<br>";
    }
    verses += "</p>";
  }
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
         " - 歌词</title><style>"
         "body{margin:0;font:13px/1.8 'WenQuanYi Micro Hei',sans-serif;color:#333;background:#fbfcfe;text-align:center}"
         "h1{font-size:15px;margin:10px 0 2px;color:#1d4f86} .by{color:#888;font-size:12px;margin-bottom:6px}"
         "p{margin:8px 0}</style></head><body><h1>" +
         name + "</h1><div class=\"by\">" + singer + " · " + album + "</div>" + verses + "</body></html>";
}

// The pickers' searches send "kind|mode|" + the query (UTF-8): the kind says
// which field the query is looked for in, a number whole, a name in part.
// Another filter is a name to look for (the programs) or none (the stations).
struct TSearchFilter {
  // Kinds are digit characters, so '0' is a real kind and must not be mixed up with the number 0.
  char Kind = 0;  // 0: no kind given
  std::string Query;
};
TSearchFilter ParseSearchFilter(const std::string& filter) {
  const auto digit = [&](size_t at) { return filter[at] >= '0' && filter[at] <= '9'; };
  // "2|1|abc" gives kind '2' and query "abc"; the mode digit is checked but not kept. The size
  // test comes first so that the four positions can be read.
  if (filter.size() >= 4 && digit(0) && filter[1] == '|' && digit(2) && filter[3] == '|') {
    return {filter[0], filter.substr(4)};
  }
  return {0, filter};
}
// One field a search by kind looks in: a number is matched whole, a name in
// part.
struct TSearchField {
  char Kind;
  const char* Value;
  bool Whole;
};
// True when the field of the filter's kind holds the query; a kind the
// record has no field for matches as otherKinds says.
bool MatchesSearch(const TSearchFilter& filter, std::initializer_list<TSearchField> fields, bool otherKinds) {
  // The first field of the filter's kind decides alone. An empty query is found in any name, but
  // equals a number only if that is empty too.
  for (const TSearchField& field : fields) {
    if (field.Kind != filter.Kind) continue;
    const std::string value(field.Value);
    return field.Whole ? value == filter.Query : value.find(filter.Query) != std::string::npos;
  }
  return otherKinds;
}

// Reads Accounts without locking, so the caller must hold the state's lock. An id without an
// account gets a made-up name that contains the id.
std::string NickNameOf(const TRequestHostState& state, const std::string& userId) {
  for (const auto& [name, account] : state.Accounts) {
    if (account.UserId == userId) return account.NickName;
  }
  return "用户" + userId;
}

}  // namespace

// Uses the process's local time zone, so the same second can give different texts on different
// machines. localtime_r fills a local struct instead of the shared one of localtime, which matters
// with several server threads.
std::string ServiceTimeText(long long secondsSinceEpoch) {
  const auto when = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<TServiceProgram> ServicePrograms() {
  std::vector<TServiceProgram> programs(std::size(kPrograms));
  std::transform(std::begin(kPrograms), std::end(kPrograms), programs.begin(), [](const TProgram& p) {
    return TServiceProgram{p.Id, p.Name, p.DJId, p.DJName, p.Songs};
  });
  return programs;
}

std::string RequestName(const TDecodedRequest& request) {
  // Takes off five characters in front and two behind: "/q7v/103_pv2.0.q" has 16 characters, so 9
  // are kept, "103_pv2.0". A path of 7 characters or fewer gives an empty name.
  return request.Path.size() > 7 ? request.Path.substr(5, request.Path.size() - 7) : std::string();  // "/q7v/" .. ".q"
}

// Must be called with the state's lock held, as it reads accounts and the session counter. A name
// that matches no branch gives an answer without fields and with the default status, not a
// refusal.
TAnswer BuiltinCatalogueAnswer(TRequestHostState& state, const TDecodedRequest& request, int port) {
  TAnswer answer;
  auto& fields = answer.Fields;
  const std::string name = RequestName(request);
  if (name == "101") {
    // An unknown program adds nothing, so the client gets an empty song list.
    if (const TProgram* program = FindProgram(request.Param("pi"))) AddSongFields(fields, program->Songs);
  } else if (name == "161") {
    AddSongFields(fields, request.Param("si"));
  } else if (name == "103_pv2.0") {
    for (const auto& station : kStations) {
      if (request.Param("s") != station.Id) continue;
      for (const std::string& id : SplitComma(station.Programs)) {
        if (const TProgram* program = FindProgram(id)) AddProgramFields(fields, *program, false);
      }
    }
  } else if (name == "160_pv2.0") {
    for (const std::string& id : SplitComma(request.Param("pil"))) {
      if (const TProgram* program = FindProgram(id)) AddProgramFields(fields, *program, true);
    }
  } else if (name == "163_pv2.0") {
    const TSearchFilter filter = ParseSearchFilter(request.Param("f"));
    for (const auto& program : kPrograms) {
      // By the program's number, its name, the DJ's nickname or his number;
      // without a kind, by the name.
      const bool found = MatchesSearch(filter,
                                       {{'0', program.Id, true},
                                        {'1', program.Name, false},
                                        {'2', program.DJName, false},
                                        {'3', program.DJId, true},
                                        {0, program.Name, false}},
                                       false);
      if (!found) continue;
      fields.insert(fields.end(),
                    {program.Id, program.Name, program.DJId, program.DJName, "12", "music", "", "", "", "", "4.5"});
    }
  } else if (name == "102" || name == "105") {
    // "3|1|" + id asks for that one station.
    const std::string filter = request.Param("f");
    // Only request 102 reads "3|1|3001" as the one station 3001. In request 105 the same text is a
    // search of kind 3. For 102 the search filter stays without a kind, which MatchesSearch lets
    // through for stations.
    const std::string only = name == "102" && filter.rfind("3|1|", 0) == 0 ? filter.substr(4) : std::string();
    const TSearchFilter search = name == "105" ? ParseSearchFilter(filter) : TSearchFilter();
    // A search by the station's number, its name, the owner's nickname or
    // his number; without a kind, every station.
    const auto listed = [&](const TStation& station) {
      return (only.empty() || station.Id == only) && MatchesSearch(search,
                                                                   {{'3', station.Id, true},
                                                                    {'2', station.Name, false},
                                                                    {'4', station.OwnerName, false},
                                                                    {'5', station.OwnerId, true}},
                                                                   true);
    };
    // The count leads the list and uses the same test as the loop below, so the number always
    // agrees with the stations that follow, nine fields each.
    fields.push_back(std::to_string(std::count_if(std::begin(kStations), std::end(kStations), listed)));
    for (const auto& station : kStations) {
      if (!listed(station)) continue;
      fields.insert(fields.end(), {station.Id, station.Name, station.OwnerId, station.OwnerName, "", "8",
                                   std::string("http://127.0.0.1/pic/s") + station.Id + ".jpg|big.jpg", "", "6"});
    }
    fields.insert(fields.end(), {"10001", "主播"});
  } else if (name == "109") {
    // The song servers play every such path (a tone stands for each song).
    for (const std::string& id : SplitComma(request.Param("si"))) {
      // The ids are not checked against the catalogue, so an unknown id gets a path as well.
      fields.push_back(id);
      fields.push_back("mp3/" + id + ".mp3");
    }
  } else if (name == "162") {
    // Hot songs: catalogue ids (the player's and the generated catalogue's),
    // a song a user uploaded (14 characters) and an id no catalogue has.
    fields.push_back(kHotSongIds);
  } else if (name == "702") {
    // The port is this host's own, so the address leads to the "/songpage" route registered below.
    fields.push_back("http://127.0.0.1:" + std::to_string(port) + "/songpage");
  } else if (name == "504_pv1.4") {
    fields = {NickNameOf(state, request.Param("i")), "1", "0", "36000", "200", "", "10", "5", "1|0"};
    // Someone asking about himself gets eight more fields. The comparison uses the user id sent in
    // the request body, not the one stored with the session.
    if (request.Param("i") == request.UserId) {
      fields.insert(fields.end(), {"100", "5", "节目", "0", "101", "10240", "空间", "1"});
    }
  } else if (name == "513_pv1.7") {
    const std::string uid = request.Param("uid");
    // The fields are read by place, so the empty ones must stay to keep the later ones where they
    // belong.
    fields = {uid,        NickNameOf(state, uid),
              "1",        "北京",
              "1101",     "",
              "",         "",
              "",         "0000-00-00",
              "",         "",
              "",         "",
              "",         uid == "10001" ? "tester" : "user" + uid,
              "1",        "2001",
              "清晨音乐", "12",
              "music",    "",
              "",         "",
              "",         "4.5",
              "1",        "2001",
              "第二位",   "2026-01-02 10:00:00",
              "好听",     "http://127.0.0.1/comment/1"};
  } else if (name == "505_pv1.1") {
    fields = {
        "2",   "2",     "10001", NickNameOf(state, "10001"), "1", "10002", NickNameOf(state, "10002"), "0", "10001",
        "1|0", "10002", "1|2001"};
  } else if (name == "609") {
    fields = {"10001",      NickNameOf(state, "10001"), "10001", "11", "1",
              "1990-05-01", NickNameOf(state, "10002"), "10002", "31", "0",
              "0000-00-00"};
  } else if (name == "605" || name == "601") {
    fields = {"0"};
  } else if (name == "603") {
    // The number moves with the sessions handed out, so it changes between calls instead of
    // standing still.
    fields = {std::to_string(500 + state.SessionCounter)};
  } else if (name == "202") {
    // Without an id this is the list of messages; with one the answer is just that id given back.
    // Request 703 does the same with "ts".
    if (request.Param("id").empty()) {
      fields = {"1", "10002", NickNameOf(state, "10002"), "欢迎使用！", "1", "2026-01-01 12:00:00"};
    } else {
      fields = {request.Param("id")};
    }
  } else if (name == "703") {
    if (request.Param("ts").empty()) {
      fields = {"1", "1", "本站新上线了几首好歌", "http://127.0.0.1/news/1", "2", "Welcome to the stand-in", ""};
    } else {
      fields = {request.Param("ts")};
    }
  } else if (name == "502") {
    // The session ends with this answer: no new one is handed out.
    answer.Mode = 2;
    // Set outright because HandleRequest would otherwise compress the answer to a scrambled
    // request.
    answer.Compressed = false;
  }
  return answer;
}

namespace {

// The plausible answer of the service to a request (state locked): a
// module's answer for its requests, else the built-in catalogue's.
TAnswer DefaultAnswer(TRequestHostState& state, const TDecodedRequest& request, int port) {
  // Defaults is keyed by the short request name, not the path, and an entry replaces the built-in
  // answer entirely. It runs with the state's mutex held, and std::mutex cannot be locked twice by
  // one thread, so it must not call OpenSession, Script or other locking methods.
  if (const auto module = state.Defaults.find(RequestName(request)); module != state.Defaults.end()) {
    return module->second(state, request);
  }
  return BuiltinCatalogueAnswer(state, request, port);
}

// Separators stand only between fields, so empty fields keep their place. No fields and one empty
// field both give an empty text, which is why BuildReply asks the list itself whether it is empty.
std::string JoinFields(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kFieldSeparator;
    out += fields[i];
  }
  return out;
}

// The reply body of an answer in its mode and layout. requestKey scrambles
// the session field; a new session and key travel in modes 0 and 1.
std::string BuildReply(const TAnswer& answer, int mode, bool compressed, int32_t requestKey, uint8_t addend,
                       const std::string& newSession, int32_t newKey) {
  // The head is the status followed by one digit for the mode and one for compression: a refusal,
  // "001" in mode 2 and uncompressed, starts "00120".
  const std::string head = answer.Status + std::to_string(mode) + (compressed ? "1" : "0");
  const std::string sessionText = newSession + kFieldSeparator + std::to_string(newKey);
  const std::string payload = JoinFields(answer.Fields);
  std::string body = head;
  if (mode == 1) {
    // Mode 1 puts session and fields into one text, compresses it and scrambles it last. The
    // client has to undo this in the opposite order.
    std::string inner = answer.Fields.empty() ? sessionText : sessionText + kFieldSeparator + payload;
    if (compressed) inner = Deflate(inner);
    // Scrambled with the key the request used, because the client learns the new key only by
    // reading this reply.
    body += kFieldSeparator + Scramble(inner, requestKey, addend);
  } else if (mode == 0) {
    // Mode 0 scrambles only the session; the fields follow in a part of their own that is not
    // scrambled.
    body += kFieldSeparator + Scramble(sessionText, requestKey, addend);
    if (compressed) {
      body += kFieldSeparator + Deflate(payload);
    } else if (!answer.Fields.empty()) {
      body += kFieldSeparator + payload;
    }
  } else if (compressed) {
    // Mode 2 carries no session. A compressed reply gets its payload part even without fields,
    // while an uncompressed one then ends after the head.
    body += kFieldSeparator + Deflate(payload);
  } else if (!answer.Fields.empty()) {
    body += kFieldSeparator + payload;
  }
  return body;
}

void Respond(const TAnswer& answer, const std::string& body, httplib::Response& response) {
  // Runs after HandleRequest has released the lock, so a delayed answer holds up its own request
  // and no other.
  if (answer.DelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
  if (answer.DropConnection) {
    // Headers promise a body that never comes: the client sees the connection end.
    response.set_content_provider(1024, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  response.status = answer.HttpStatus;
  response.set_content(body, "text/plain");
}

// Decodes a request, picks its answer, renews the session and builds the reply, all under one
// lock, so two requests cannot both use up the same queued answer or renew the same session.
void HandleRequest(TStandin& standin, const std::string& path, const std::string& httpBody,
                   httplib::Response& response) {
  auto& state = standin.State<TRequestHostState>(kRequestHostModule);
  TDecodedRequest request;
  request.Path = path;
  std::string a;
  const bool split = SplitRequestBody(httpBody, a, request.UserId, request.Session, request.Flag);
  request.RawA = a;

  TAnswer answer;
  std::string body;
  {
    std::lock_guard<std::mutex> lock(state.Mutex);
    // Only "0" means plain parameters; any other flag, even a missing one, counts as scrambled.
    const bool scrambled = request.Flag != "0";
    const auto session = state.Sessions.find(request.Session);
    const bool knownSession = session != state.Sessions.end();
    // Copied now because the session's entry may be erased before the reply is built. Without a
    // known session the key is 0 and the shift is the addend alone.
    int32_t requestKey = knownSession ? session->second.Key : 0;
    bool readable = split;
    if (!split) {
      request.Error = "body is not a=..&b=..&c=..&d=..&";
    } else if (scrambled) {
      // With RequireSession off, a request of an unknown session is still read, using key 0.
      if (!knownSession && state.RequireSession) {
        request.Error = "unknown session";
        readable = false;
      } else if (std::optional<std::string> plain = Unscramble(a, requestKey, state.Addend)) {
        request.Serialised = *plain;
      } else {
        request.Error = "parameters do not unscramble";
        readable = false;
      }
    } else {
      request.Serialised = a;
    }
    if (readable) readable = ReadSerialisedParams(request.Serialised, request.Params, request.Error);

    // The order of choice is fault, scripted answer, standing answer, refusal, default. The first
    // three are used even for a request that could not be read, so a test can force any answer.
    if (!state.Faults.empty()) {
      answer = state.Faults.front();
      state.Faults.pop_front();
    } else if (auto scripted = state.Scripted.find(request.Path);
               scripted != state.Scripted.end() && !scripted->second.empty()) {
      answer = scripted->second.front();
      scripted->second.pop_front();
    } else if (auto standing = state.Standing.find(request.Path); standing != state.Standing.end()) {
      answer = standing->second;
    } else if (!readable) {
      answer = RefusedAnswer();
    } else {
      answer = DefaultAnswer(state, request, standin.Port(kRequestHostModule));
    }
    // Refused and unreadable requests are recorded too, with their Error text. It happens before
    // the reply goes out, so a client that has its answer can already find the request here.
    state.Requests.push_back(request);

    if (answer.RawBody) {
      // A raw body goes out untouched and skips the session renewal below.
      body = *answer.RawBody;
    } else {
      // Unless the answer says otherwise, the reply follows the request: scrambled gets mode 1
      // with compression, plain gets mode 2 without.
      const int mode = answer.Mode.value_or(scrambled ? 1 : 2);
      const bool compressed = answer.Compressed.value_or(scrambled);
      std::string newSession = request.Session;
      int32_t newKey = requestKey;
      // An answer that never reaches the client (an HTTP error, a dropped
      // connection) hands out nothing: the session it came with stays the
      // current one, so the client's retry of the same body is answered.
      const bool delivered = !answer.DropConnection && answer.HttpStatus >= 200 && answer.HttpStatus < 300;
      if (mode != 2 && delivered) {
        // Every reply that carries a session hands out a new token and key.
        const std::string userId = knownSession ? session->second.UserId : request.UserId;
        // The user id is copied before this, since erasing makes the iterator invalid. The old
        // token stops working here, so the client must use the new one from now on.
        if (knownSession) state.Sessions.erase(session);
        // With the counter at 1 and NextKey at 2037, the token is "S2r2037". The counter is shared
        // with OpenSession, so the two never hand out the same number.
        newSession = "S" + std::to_string(++state.SessionCounter) + "r" + std::to_string(state.NextKey % 9973);
        newKey = state.NextKey;
        state.NextKey += 37;
        state.Sessions[newSession] = TSessionInfo{userId, newKey};
      }
      body = BuildReply(answer, mode, compressed, requestKey, state.Addend, newSession, newKey);
    }
    // The built-in answer to 502 is mode 2, so the renewal above left the session in place and it
    // is ended here. An unreadable 502 ends nothing.
    if (readable && request.Path == "/q7v/502.q") state.Sessions.erase(request.Session);
  }
  Respond(answer, body, response);
}

void RegisterRequestHost(TStandin& standin) {
  standin.State<TRequestHostState>(kRequestHostModule);
  httplib::Server& server = standin.Server(kRequestHostModule);
  server.set_payload_max_length(kMaxRequestBodyBytes);
  server
      // The body is read here, not by the HTTP library, whose own limit on a
      // form body (8,192 bytes) would refuse one longer chat text.
      .Post(R"(/q7v/[^/]+\.q)",
            [&standin](const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& content) {
              // Into the request's own body, where the request log reads it
              // as for every other route (the server's request is no const
              // object; only the handler's view of it is).
              std::string& body = const_cast<httplib::Request&>(request).body;
              const bool whole = content([&body](const char* data, size_t length) {
                // Checked before appending, so the stored body never grows past the limit;
                // returning false stops the reading.
                if (body.size() + length > kMaxRequestBodyBytes) return false;
                body.append(data, length);
                return true;
              });
              if (!whole) {
                // Ends before HandleRequest, so a body that is too long is not recorded, uses up
                // no queued answer and leaves the session as it was.
                response.status = 413;
                return;
              }
              HandleRequest(standin, request.path, body, response);
            })
      // The song page that request 702 names: the song's id comes as "?id=".
      .Get("/songpage", [](const httplib::Request& request, httplib::Response& response) {
        std::string id;
        for (char c : request.get_param_value("id")) {
          // Only digits are kept, because SongLyricsPage puts the id into the markup as it is.
          if (c >= '0' && c <= '9') id += c;
        }
        response.set_content(SongLyricsPage(id), "text/html; charset=utf-8");
      });
}

TModuleRegistrar registrar{kRequestHostModule, &RegisterRequestHost};

}  // namespace

TAnswer RefusedAnswer() {
  TAnswer answer;
  // With mode 2 and no compression the refusal can be read without a session or key, which suits
  // requests whose session is unknown.
  answer.Status = "001";
  answer.Mode = 2;
  answer.Compressed = false;
  return answer;
}

std::vector<std::string> SplitComma(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    // Empty items are dropped, so "1001,,1003," gives two ids and an empty text none. Spaces are
    // not trimmed and would become part of an id.
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace yoxa::standin
