// The chat hub of the stand-in (see ChatHub.h).
#include "tools/standin/ChatHub.h"

#include <iconv.h>

#include <cstring>
#include <ctime>

#include "tools/standin/RequestHost.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TrialSite.h"

namespace yoxa::standin {

// Appends to the receiver's queue only and leaves Posted alone, so PostedTo does not report
// records put in this way. Kind and text are not checked.
void TChatHubState::Deliver(const std::string& toId, TChatRecord record) {
  std::lock_guard<std::mutex> lock(Mutex);
  Queues[toId].push_back(std::move(record));
}

// Scans all posts under the lock and copies the matches in the order they were posted. The caller
// owns the result and can read it while new posts arrive.
std::vector<TPostedChat> TChatHubState::PostedTo(const std::string& toId) {
  std::lock_guard<std::mutex> lock(Mutex);
  std::vector<TPostedChat> result;
  for (const auto& posted : Posted) {
    if (posted.ToId == toId) result.push_back(posted);
  }
  return result;
}

// LastId, Welcome, MailAnswer, Ambient and AmbientLines keep their values. Poll ids therefore go
// on rising after a clear, and a running ambient chat starts again from its first line.
void TChatHubState::Clear() {
  std::lock_guard<std::mutex> lock(Mutex);
  Queues.clear();
  Posted.clear();
  Recommendations.clear();
  Mails.clear();
  EmptyFirstFields = 0;
  Welcomed.clear();
  AmbientLine = 0;
  // No logout count equals -1, so the next ambient poll greets even when the request log holds no
  // logout.
  AmbientGreetedAfterLogouts = -1;
}

namespace {

// Lies in Unicode's private use area. Only bytes 0x80 to 0xFF are escaped, which gives U+F780 to
// U+F7FF.
constexpr uint32_t kEscapeBase = 0xF700;

// One GBK character (1 or 2 bytes) to UTF-8 through iconv; false when iconv
// refuses it.
bool ConvertOne(iconv_t cd, const char* in, size_t length, std::string& out) {
  char buffer[8];
  char* inPtr = const_cast<char*>(in);
  size_t inLeft = length;
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  // A call without buffers puts the converter back in its initial state, so a failed attempt does
  // not affect the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return false;
  // Reached only after a full conversion. A refused character leaves out unchanged, which lets the
  // caller retry with another length.
  out.append(buffer, sizeof buffer - outLeft);
  return true;
}

// Has no four-byte form, as its caller passes only U+F780 to U+F7FF. Byte 0x80, for example,
// becomes U+F780 and is written as EF 9E 80.
void AppendCodePoint(uint32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The length of the UTF-8 character at i (1 for a broken one).
size_t Utf8Length(const std::string& text, size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  // Judges by the lead byte alone. A stray continuation byte (0x80 to 0xBF) counts as one byte.
  size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text also counts as one byte, so callers never read past
  // the end.
  if (i + length > text.size()) return 1;
  return length;
}

}  // namespace

// Tries each position as ASCII, then as a two-byte character, then as a single byte, and escapes
// what is left. ASCII skips iconv altogether.
std::string ChatGbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  std::string out;
  size_t i = 0;
  while (i < gbk.size()) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    if (byte < 0x80) {
      out += gbk[i++];
      continue;
    }
    if (i + 1 < gbk.size() && ConvertOne(cd, gbk.data() + i, 2, out)) {
      i += 2;
      continue;
    }
    if (ConvertOne(cd, gbk.data() + i, 1, out)) {
      ++i;
      continue;
    }
    // Only this one byte is used up, so the next one is read afresh and may start a character. The
    // bytes FF 41 become U+F7FF followed by "A".
    AppendCodePoint(kEscapeBase + byte, out);
    ++i;
  }
  iconv_close(cd);
  return out;
}

std::string ChatUtf8ToGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t length = Utf8Length(utf8, i);
    if (length == 3) {
      const auto* p = reinterpret_cast<const unsigned char*>(utf8.data() + i);
      const uint32_t codePoint = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      // Escapes are caught before iconv is asked and give back their byte: EF 9F BF is U+F7FF,
      // which becomes 0xFF. They all take three bytes in UTF-8, hence the length test above.
      if (codePoint >= kEscapeBase + 0x80 && codePoint <= kEscapeBase + 0xFF) {
        out += static_cast<char>(codePoint - kEscapeBase);
        i += 3;
        continue;
      }
    }
    // A character GBK cannot hold becomes a single "?", whatever its length, since the whole
    // character is skipped below.
    if (!ConvertOne(cd, utf8.data() + i, length, out)) out += '?';
    i += length;
  }
  iconv_close(cd);
  return out;
}

std::string ChatTextUtf8(int colour, const std::string& gbkBody) {
  return ChatGbkToUtf8(std::to_string(colour) + kFieldSeparator + gbkBody);
}

namespace {

// Empty fields are kept and n separators give n + 1 fields, so a trailing separator adds an empty
// last one. Empty text gives no fields at all.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  const std::string separator = kFieldSeparator;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + separator.size();
  }
  return fields;
}

// An unknown session gives an empty id, which each request treats its own way: 201 refuses, 202
// falls back to the id in the request, and 514 files the record with an empty sender.
std::string SessionUser(const TRequestHostState& host, const TDecodedRequest& request) {
  const auto session = host.Sessions.find(request.Session);
  return session != host.Sessions.end() ? session->second.UserId : std::string();
}

// Accounts are keyed by login name, so finding a user id means walking through them. An id without
// an account still gets a name made from the id.
std::string NickOf(const TRequestHostState& host, const std::string& userId) {
  for (const auto& [name, account] : host.Accounts) {
    if (account.UserId == userId) return account.NickName;
  }
  return "用户" + userId;
}

// When the hub takes a message: its own clock, as the service stamps them.
std::string StampNow() { return ServiceTimeText(std::time(nullptr)); }

constexpr const char* kAmbientUser = "10001";
constexpr const char* kAmbientPartner = "10002";

// The partner's next line (the hub's lock held).
TChatRecord AmbientRecord(const TRequestHostState& host, TChatHubState& hub) {
  // The index rises without limit and the modulo wraps it: four lines are sent as 0, 1, 2, 3, 0.
  // The test for an empty list avoids a modulo by zero and sends an empty text.
  const std::string text =
      hub.AmbientLines.empty() ? std::string() : hub.AmbientLines[hub.AmbientLine++ % hub.AmbientLines.size()];
  return {kAmbientPartner, NickOf(host, kAmbientPartner), text, "1", StampNow()};
}

// The mail form of the recommendation dialog and the users' profile pages,
// on the hub's own server, on the page server and on the trial's site (its
// update and profile host).
void AddWebRoutes(TStandin& standin, httplib::Server& server) {
  // The handlers keep references to the shared states, so mails land in one list whichever server
  // took the post.
  auto& hub = standin.State<TChatHubState>(kChatHubModule);
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  server.Post("/q7v/filefolder/miniweb/sendmail.q",
              [&hub](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard<std::mutex> lock(hub.Mutex);
                hub.Mails.push_back(ReadFormBody(request.body));
                response.set_content(hub.MailAnswer, "text/plain");
              });
  server.Get("/dj_detail.php", [&host](const httplib::Request& request, httplib::Response& response) {
    std::string nick;
    {
      // The host's lock covers only the lookup; the page is built from the copied nick.
      std::lock_guard<std::mutex> lock(host.Mutex);
      nick = NickOf(host, request.get_param_value("UserId"));
    }
    std::string safe;
    // The nick is placed straight into the HTML, so the characters that begin tags and entities
    // are replaced: "<b>" shows as "_b_".
    for (const char c : nick) safe += (c == '<' || c == '>' || c == '&') ? '_' : c;
    response.set_content("<html><head><meta charset=\"utf-8\"><title>" + safe + "</title></head><body><h3>" + safe +
                             "</h3><p>YoXa</p></body></html>",
                         "text/html; charset=utf-8");
  });
}

void RegisterChatHub(TStandin& standin) {
  auto& hub = standin.State<TChatHubState>(kChatHubModule);
  auto& host = standin.State<TRequestHostState>(kRequestHostModule);
  host.Defaults["201_pv2.0"] = [&hub](TRequestHostState& state, const TDecodedRequest& request) {
    // The sender is who the session belongs to, never what the body claims.
    const std::string from = SessionUser(state, request);
    if (from.empty()) return RefusedAnswer();
    const std::vector<std::string> fields = SplitFields(request.Param("string"));
    std::lock_guard<std::mutex> lock(hub.Mutex);
    // A sent "fn" wins even when empty. It changes only the shown nick, as the sender id still
    // comes from the session.
    const std::string nick = request.HasParam("fn") ? request.Param("fn") : NickOf(state, from);
    // Whole records only; the rest of a broken string is dropped.
    for (size_t i = 0; i + 3 < fields.size(); i += 4) {
      // The four fields are receiver, text, kind and leave word. Nine fields make two records and
      // the ninth is ignored. The leave word is kept here but not passed on to the queue.
      hub.Posted.push_back({from, fields[i], fields[i + 1], fields[i + 2], fields[i + 3]});
      hub.Queues[fields[i]].push_back({from, nick, fields[i + 1], fields[i + 2], StampNow()});
      // The trial's partner answers what he is written; his answer comes
      // with the next poll.
      if (hub.Ambient && from == kAmbientUser && fields[i] == kAmbientPartner && fields[i + 2] == "1") {
        // Runs once per matching record, so two messages in one post bring two answers.
        hub.Queues[from].push_back(AmbientRecord(state, hub));
      }
    }
    return TAnswer();
  };
  host.Defaults["202"] = [&hub](TRequestHostState& state, const TDecodedRequest& request) {
    std::string user = SessionUser(state, request);
    if (user.empty()) user = request.UserId;
    std::lock_guard<std::mutex> lock(hub.Mutex);
    // Creates an empty queue for a user seen for the first time.
    auto& queue = hub.Queues[user];
    // With Welcome off the user is not marked, so turning it on later still brings the welcome. It
    // goes to the front, ahead of records already waiting.
    if (hub.Welcome && hub.Welcomed.insert(user).second) {
      queue.push_front({"10002", NickOf(state, "10002"), "欢迎使用！", "1", StampNow()});
    }
    if (hub.Ambient && user == kAmbientUser) {
      // A logout (request 502) of the user since the last greeting: this is
      // the first poll of a new login.
      int64_t logouts = 0;
      for (const auto& earlier : state.Requests) {
        if (earlier.Path == "/q7v/502.q" && earlier.UserId == user) ++logouts;
      }
      // Compares for any change: greeted at count 0, the user logs out, the count is 1, and the
      // next poll greets again. Two logouts between polls bring one greeting.
      if (hub.AmbientGreetedAfterLogouts != logouts) {
        hub.AmbientGreetedAfterLogouts = logouts;
        queue.push_back(AmbientRecord(state, hub));
      }
    }
    TAnswer answer;
    if (hub.EmptyFirstFields > 0) {
      // The records stay for the next poll.
      --hub.EmptyFirstFields;
      // The waiting records follow the empty field, but the queue is not cleared and LastId does
      // not rise, so a later poll sends them again.
      answer.Fields.push_back("");
      for (const auto& record : queue) {
        answer.Fields.insert(answer.Fields.end(),
                             {record.FromId, record.FromNick, record.Text, record.Kind, record.Time});
      }
      return answer;
    }
    if (queue.empty()) {
      // With nothing to hand out the id does not move: the client gets back the one it sent, or
      // the current one if it sent none.
      const std::string sent = request.Param("id");
      answer.Fields.push_back(sent.empty() ? std::to_string(hub.LastId) : sent);
      return answer;
    }
    // One counter serves all users, so a single user may see gaps: one gets 1, another 2, and the
    // first then 3.
    answer.Fields.push_back(std::to_string(++hub.LastId));
    for (const auto& record : queue) {
      answer.Fields.insert(answer.Fields.end(),
                           {record.FromId, record.FromNick, record.Text, record.Kind, record.Time});
    }
    // Cleared only after the records were copied into the answer, so a normal poll hands each out
    // once.
    queue.clear();
    return answer;
  };
  host.Defaults["514"] = [&hub](TRequestHostState& state, const TDecodedRequest& request) {
    std::lock_guard<std::mutex> lock(hub.Mutex);
    hub.Recommendations.push_back({SessionUser(state, request), request.Param("t"), request.Param("r"),
                                   request.Param("ty"), request.Param("id"), request.Param("f")});
    return TAnswer();
  };
  AddWebRoutes(standin, standin.Server(kChatHubModule));
  AddWebRoutes(standin, standin.Server("pages"));
  // The trial's update host, where the main recommendation dialog posts.
  AddWebRoutes(standin, standin.Server(kTrialSiteServer));
}

TModuleRegistrar registrar{kChatHubModule, &RegisterChatHub};

}  // namespace

std::vector<std::string> AmbientChatLines(const std::string& pageServerUrl) {
  // The literals are UTF-8 while ChatTextUtf8 expects a GBK body, so the text goes to GBK and back
  // by the chat's own rule.
  auto gbk = [](const std::string& utf8) { return ChatUtf8ToGbk(utf8); };
  return {ChatTextUtf8(255, gbk("你好，在听什么歌？")),
          ChatTextUtf8(0, gbk("我向你推荐节目：Afternoon Mix，请点击链接收听！<song>yoxa:1|2102</song>")),
          ChatTextUtf8(0, gbk("我的博客在这里：" + pageServerUrl + "/blog/ 有空来看看。")),
          ChatTextUtf8(255, gbk("晚上好！回头聊。"))};
}

void StartAmbientChat(TStandin& standin) {
  auto& hub = standin.State<TChatHubState>(kChatHubModule);
  std::lock_guard<std::mutex> lock(hub.Mutex);
  // Lines and flag change under one lock, so no poll finds the partner active without his lines.
  hub.AmbientLines = AmbientChatLines(standin.BaseUrl("pages"));
  hub.Ambient = true;
}

}  // namespace yoxa::standin
