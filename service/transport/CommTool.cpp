/*
 * Sends commands and forms to the service over HTTP, cuts the replies into fields and keeps the
 * session that ties one request to the next. PostCommand packs the collected parameters into one
 * body, posts it with up to two retries and hands the answer to ReadCommandReply, which separates
 * status, new session and payload. Session, ServerKey and FailCount stay in the tool between
 * calls: the login in PostStream sets the first two, and a command's reply may replace them.
 * Parameters added with AddParam serve one PostCommand or PostForm, which clears them before
 * sending.
 */
#include "service/transport/CommTool.h"

#include <charconv>
#include <cstring>
#include <random>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/Inflate.h"
#include "platform/Messages.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"

namespace yoxa {

namespace {

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";
constexpr long kMaxRedirects = 15;

// Empty text counts as no number, so PostCommand can give what passes here to std::stol.
bool IsDigitText(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && GbkSameText(text.substr(0, prefix.size()), prefix);
}

// The transport's own failure statuses and the service's failure statuses
// that end the session of a scrambled request.
bool IsSessionEndingStatus(std::string_view status) {
  return status == "001" || status == "999" || status == "998" || status == "004";
}

}  // namespace

// ---- Module-level helpers -----------------------------------------------------

namespace {

// The pieces as views into the text; the list keeps its capacity.
void SplitViews(std::string_view text, std::string_view separator, std::vector<std::string_view>& pieces) {
  // There is at least one piece whatever the text: empty text gives one empty piece, and a
  // separator at the very end gives an empty last piece. Callers rely on this when they read piece
  // 0 without a check.
  pieces.clear();
  if (separator.empty()) {
    pieces.push_back(text);
    return;
  }
  // The separator's first byte is also a common byte inside UTF-8 Chinese
  // text: look for it with memchr and compare the rest in place.
  const char* const data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  size_t from = 0;
  while (from + separator.size() <= size) {
    // The search length stops at the last position where a whole separator still fits, so the
    // comparison below cannot read past the text. With 10 bytes, a 3-byte separator and from at 0,
    // it covers positions 0 to 7.
    const void* hit = std::memchr(data + from, separator[0], size - from - separator.size() + 1);
    if (hit == nullptr) break;
    const auto found = static_cast<size_t>(static_cast<const char*>(hit) - data);
    size_t matched = 1;
    while (matched < separator.size() && data[found + matched] == separator[matched]) ++matched;
    if (matched == separator.size()) {
      pieces.push_back(text.substr(start, found - start));
      start = found + separator.size();
      from = start;
    } else {
      // A false hit moves the search on by one byte but leaves start alone, so the bytes passed
      // over stay in the current piece.
      from = found + 1;
    }
  }
  pieces.push_back(text.substr(start));
}

// The pieces copied into the list. The strings already in it are written
// over, so an agent's reply list that is used request after request keeps
// its memory instead of allocating every field anew.
void AssignPieces(const std::string_view* begin, const std::string_view* end, TStringList& list) {
  // The pieces must not point into the strings of this same list, because resizing and assigning
  // overwrite them while the views are still being read.
  list.resize(static_cast<size_t>(end - begin));
  for (std::string& item : list) item.assign(*begin++);
}

}  // namespace

void SplitBySeparator(std::string_view text, std::string_view separator, TStringList& list) {
  std::vector<std::string_view> pieces;
  SplitViews(text, separator, pieces);
  AssignPieces(pieces.data(), pieces.data() + pieces.size(), list);
}

std::string Base64EncodeText(std::string_view text) { return Base64Encode(text); }

// Raises EFormatError for text that is not base64; the message gives the length and leaves the
// content out.
std::string Base64DecodeText(std::string_view text) {
  std::optional<std::string> bytes = Base64Decode(text);
  if (!bytes) {
    throw EFormatError("reply field of " + std::to_string(text.size()) + " bytes is not base64");
  }
  return std::move(*bytes);
}

std::string InflateReplyField(std::string_view data, size_t maxBytes) {
  std::string inflated;
  // The view's size is the length of the text; the buffer may be longer, so it is cut to that size
  // before it is returned.
  const size_t size = InflateReplyFieldInto(data, maxBytes, inflated).size();
  inflated.resize(size);
  return inflated;
}

// The returned view is meant to be read while the buffer is alive and unchanged. Inflate faults
// are turned into EFormatError, so that callers meet one kind of error for a malformed field.
std::string_view InflateReplyFieldInto(std::string_view data, size_t maxBytes, std::string& buffer) {
  try {
    return InflateZlibInto(data, maxBytes, buffer);
  } catch (const EInflateError& error) {
    switch (error.Fault()) {
      case TInflateFault::CannotStart:
        throw EFormatError("cannot start inflating a reply field");
      case TInflateFault::TooLarge:
        throw EFormatError("compressed reply field inflates past " + std::to_string(maxBytes) + " bytes");
      case TInflateFault::CutShort:
        throw EFormatError("compressed reply field of " + std::to_string(data.size()) + " bytes ends early");
      case TInflateFault::Damaged:
        // Leaves the switch for the general "is broken" error below, which also catches a fault
        // not listed here.
        break;
    }
    throw EFormatError("compressed reply field of " + std::to_string(data.size()) + " bytes is broken");
  }
}

std::string EncodeFormValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, in which each byte becomes three characters.
  out.reserve(value.size() * 3);
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
      out += c;
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: '/' is 0x2F and
      // becomes "%2F", so "a b/" goes out as "a+b%2F".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string EncodeFormLines(const TStringList& lines) {
  std::string body;
  for (const std::string& line : lines) {
    if (!body.empty()) body += '&';
    // The first equals sign ends the name, which goes out unchanged; later ones belong to the
    // value and are encoded. "q=a b=c" becomes "q=a+b%3Dc". A line without an equals sign is
    // encoded whole.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      body += EncodeFormValue(line);
    } else {
      body += line.substr(0, equals + 1);
      body += EncodeFormValue(std::string_view(line).substr(equals + 1));
    }
  }
  return body;
}

int32_t ParseReplyInteger(std::string_view text, std::string_view what) {
  int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // from_chars takes a leading minus but neither a plus sign nor leading blanks, and reports a
  // number that does not fit 32 bits as an error. Comparing stop with end refuses trailing text,
  // so "12x" fails instead of giving 12.
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || stop != end) {
    // At most 40 bytes of the text are quoted, which keeps the message short when a whole foreign
    // page arrives in place of a number.
    throw EConvertError("'" + std::string(text.substr(0, 40)) + "' is not a valid integer value (" + std::string(what) +
                        ")");
  }
  return value;
}

// ---- Reply reading ---------------------------------------------------------

TCommandReply ParseCommandReply(std::string_view reply, const std::function<std::string(std::string_view)>& decode,
                                size_t maxInflatedBytes) {
  TCommandReply result;
  ReadCommandReply(reply, decode, result, maxInflatedBytes);
  return result;
}

// Fills the result from one reply and reports malformed replies as status "997" instead of
// raising. The decode function undoes the scrambling with the key the request was sent with. The
// caller's payload strings are reused, and the caller's buffers, if given, serve for inflating.
void ReadCommandReply(std::string_view reply, const std::function<std::string(std::string_view)>& decode,
                      TCommandReply& result, size_t maxInflatedBytes, TReplyBuffers* buffers) {
  TReplyBuffers ownBuffers;
  TReplyBuffers& room = buffers != nullptr ? *buffers : ownBuffers;
  // Runs on each way out, after the payload has been copied from the views into this buffer. One
  // very large reply therefore does not keep its memory for the rest of the agent's life.
  struct TGiveBackRoom {
    TReplyBuffers& Room;
    ~TGiveBackRoom() {
      if (Room.Inflated.size() > kMaxKeptReplyBufferBytes) Room.Inflated = std::string();
    }
  } giveBack{room};
  // The old payload strings are set aside before the result is reset, otherwise their memory would
  // go with the reset. They come back through a swap on each path below.
  TStringList payload;
  payload.swap(result.Payload);
  result = TCommandReply();
  // Ends the reading with a failure that costs the session: the payload is left empty and
  // SessionLost is set.
  auto finish = [&result, &payload](std::string status) {
    payload.swap(result.Payload);
    result.Payload.clear();
    result.Status = std::move(status);
    result.SessionLost = true;
  };
  // The busy reply is matched as a whole, before splitting, because it carries no session or
  // payload. SessionLost is not set here, so the caller can simply try again later.
  if (reply == kBusyReply) {
    payload.swap(result.Payload);
    result.Payload.clear();
    result.Busy = true;
    result.Status = std::string(reply.substr(0, 3));
    return;
  }
  // Views into the reply and into the unpacked text; only the payload is copied.
  std::vector<std::string_view> fields;
  SplitViews(reply, kReplySeparator, fields);
  // Refused before the fields are copied into strings, which bounds what a reply made up of
  // separators can cost.
  if (fields.size() > kMaxReplyFields) return finish("998");
  const std::string_view head = fields[0];
  result.Status = std::string(head.substr(0, 3));
  // Tested before the length check below, so a bare "001" without mode characters is still taken
  // as that status and not as a malformed reply.
  if (IsSessionEndingStatus(result.Status)) return finish(result.Status);
  try {
    // The first field is three status characters, one for the mode and one for compression.
    // "00010" means status "000", mode '1' and no compression.
    if (head.size() < 5) throw EFormatError("reply status field '" + std::string(head.substr(0, 8)) + "' is too short");
    const char mode = head[3];
    const char compression = head[4];
    if ((mode != '0' && mode != '1' && mode != '2') || (compression != '0' && compression != '1')) {
      throw EFormatError("reply status field '" + std::string(head.substr(0, 8)) + "' has an unknown mode");
    }
    // Reading through this check turns a missing field into a format error. It also guarantees
    // that the pointer steps over the first fields below do not pass the end of the list.
    auto field = [&fields](size_t index) -> std::string_view {
      if (index >= fields.size()) throw EFormatError("reply lacks field " + std::to_string(index));
      return fields[index];
    };
    // The first piece is the new session and the second its key. The session is stored before the
    // key is parsed, so a bad key leaves it half set until the catch block clears it.
    auto takeSession = [&result](const std::vector<std::string_view>& pieces) {
      if (pieces.size() < 2) throw EFormatError("reply session field lacks the key");
      result.NewSession = std::string(pieces[0]);
      result.NewKey = ParseReplyInteger(pieces[1], "reply key");
      result.SessionRolled = true;
    };
    std::vector<std::string_view> pieces;
    // The payload's own text when it had to be unscrambled (inner) or inflated
    // (into the room given).
    std::string inner;
    std::string_view unpacked;
    const std::string_view* first = fields.data();
    const std::string_view* last = fields.data() + fields.size();
    // Mode '1' scrambles everything after the status into one field. Decoded, and inflated if so
    // marked, it holds the session, the key and then the payload, which is why the payload starts
    // at piece 2.
    if (mode == '1') {
      inner = decode(field(1));
      unpacked = compression == '1' ? InflateReplyFieldInto(inner, maxInflatedBytes, room.Inflated) : inner;
      SplitViews(unpacked, kReplySeparator, pieces);
      takeSession(pieces);
      first = pieces.data() + 2;
      last = pieces.data() + pieces.size();
    } else if (mode == '0') {
      // Mode '0' scrambles just the session and key in field 1. The payload follows unscrambled,
      // either as the plain fields from 2 on or packed together in field 2.
      std::vector<std::string_view> session;
      const std::string sessionText = decode(field(1));
      SplitViews(sessionText, kReplySeparator, session);
      takeSession(session);
      if (compression == '1') {
        unpacked = InflateReplyFieldInto(field(2), maxInflatedBytes, room.Inflated);
        SplitViews(unpacked, kReplySeparator, pieces);
        first = pieces.data();
        last = pieces.data() + pieces.size();
      } else {
        first = fields.data() + 2;
      }
    } else if (compression == '1') {
      // Mode '2' brings no new session, so the payload follows the status field directly: packed
      // in field 1 here, or as plain fields from 1 on in the branch below.
      unpacked = InflateReplyFieldInto(field(1), maxInflatedBytes, room.Inflated);
      SplitViews(unpacked, kReplySeparator, pieces);
      first = pieces.data();
      last = pieces.data() + pieces.size();
    } else {
      first = fields.data() + 1;
    }
    // The earlier limit saw the outer fields; an unscrambled or inflated payload has just been
    // split again and can hold far more, so it is counted before copying.
    if (static_cast<size_t>(last - first) > kMaxReplyFields) throw EFormatError("reply has too many fields");
    AssignPieces(first, last, payload);
    payload.swap(result.Payload);
  } catch (const EYoxaError&) {
    // The session may have been taken before a later step failed, for example a payload that does
    // not inflate. It is withdrawn so that the caller does not adopt a session from a reply that
    // was rejected.
    result.NewSession.clear();
    result.NewKey = -1;
    result.SessionRolled = false;
    finish("997");
  }
}

// ---- TCustomCommTool --------------------------------------------------------

TCustomCommTool::TCustomCommTool() : Separator(kReplySeparator) {}
TCustomCommTool::~TCustomCommTool() = default;

void TCustomCommTool::AddParam(std::string name, std::string value) {
  ParamNames.push_back(std::move(name));
  ParamValues.push_back(std::move(value));
}

void TCustomCommTool::ClearParams() {
  ParamNames.clear();
  ParamValues.clear();
}

// Writes the parameters in PHP's serialize format, as an array of string keys and values. The name
// "id" with value "7" gives a:1:{s:2:"id";s:1:"7";}. The lengths count bytes, not characters, and
// quotes inside a value need no escaping because the length marks its end.
std::string TCustomCommTool::SerializeParams(const TStringList& names, const TStringList& values) {
  std::string out = "a:" + std::to_string(names.size()) + ":{";
  for (size_t i = 0; i < names.size(); ++i) {
    // A name without a matching value is sent with an empty one, so the entry count written in
    // front still holds.
    const std::string& value = i < values.size() ? values[i] : std::string();
    out += "s:" + std::to_string(names[i].size()) + ":\"" + names[i] + "\";";
    out += "s:" + std::to_string(value.size()) + ":\"" + value + "\";";
  }
  out += "}";
  return out;
}

// The key is replaced only when the whole text is a number; otherwise the old key stays and the
// error is raised with its own wording.
void TCustomCommTool::SetServerKey(std::string_view text) {
  try {
    ServerKey = ParseReplyInteger(text, "server key");
  } catch (const EConvertError&) {
    throw EConvertError("ServerKey must be num!");
  }
}

std::string TCustomCommTool::GetServerKey() const { return std::to_string(ServerKey); }

void TCustomCommTool::SetSettings(const TCommToolSettings& settings) { Settings_ = settings; }

std::string TCustomCommTool::Encode(std::string_view text, int32_t key) {
  std::string out = Base64EncodeText(text);
  // Only the low byte of the key counts, and the sum wraps at 256: keys 3 and 259 shift the text
  // alike, and -1 counts as 255. Decode has to derive the same shift, so the two must be changed
  // together.
  const auto k = static_cast<uint8_t>((static_cast<uint32_t>(key) & 0xFF) + Settings_.ScrambleAddend);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) + k);
  return out;
}

std::string TCustomCommTool::Decode(std::string_view text, int32_t key) {
  std::string plain(text);
  const auto k = static_cast<uint8_t>((static_cast<uint32_t>(key) & 0xFF) + Settings_.ScrambleAddend);
  // Takes the shift off byte by byte, wrapping at 256 as Encode did, before the base64 is read.
  for (char& c : plain) c = static_cast<char>(static_cast<uint8_t>(c) - k);
  return Base64DecodeText(plain);
}

// ---- THttpCommTool ----------------------------------------------------------

THttpCommTool::THttpCommTool() { Http = NewClient(true); }
THttpCommTool::~THttpCommTool() = default;

// Builds a client from the current RequiresTls_, so a change of that flag takes effect with the
// next client built, not on an existing one.
std::unique_ptr<THttpClient> THttpCommTool::NewClient(bool http10) const {
  auto client = std::make_unique<THttpClient>();
  client->SetFollowRedirects(true);
  client->SetMaxRedirects(kMaxRedirects);
  // The login's name and password go out on the first request and its session
  // and key come back on the last: neither may travel over plain http.
  client->SetRedirectsHttpsOnly(RequiresTls_);
  client->SetHttp10(http10);
  return client;
}

void THttpCommTool::ApplyExchangeSettings() {
  // Applied before every exchange: the global agents exist before the
  // install's Config.ini (which may name the CA file) has been read, and
  // tests change the limits of a running transport.
  Http->SetConnectTimeout(Settings_.ConnectTimeoutMs);
  Http->SetTotalTimeout(Settings_.TotalTimeoutMs);
  Http->SetMaxBodyBytes(Settings_.MaxReplyBytes);
  // The settings' CA file goes before the shared ServerCaFile; with neither, the client's own
  // choice is left in place.
  if (!Settings_.CaFile.empty()) {
    Http->SetCaFile(Settings_.CaFile);
  } else if (!ServerCaFile.empty()) {
    Http->SetCaFile(ServerCaFile);
  }
}

void THttpCommTool::ReplaceClient() {
  // A replaced client starts without cookies and speaks the library's default
  // HTTP version from then on.
  Http.reset();
  Http = NewClient(false);
}

void THttpCommTool::WaitBeforeRetry() {
  std::mt19937 generator{std::random_device{}()};
  // The random length keeps clients that failed together from returning together. The inner
  // maximum keeps the range valid when the setting is 0 or less. With a unit of 200 ms and a
  // maximum of 5, the wait is 200 to 1000 ms.
  std::uniform_int_distribution<int32_t> units(1, std::max<int32_t>(1, Settings_.RetryWaitMaxUnits));
  WaitWithMessages(Settings_.RetryWaitUnitMs * units(generator));
}

// Makes one attempt and returns true just for a 2xx answer. Other statuses and ordinary exceptions
// become false, leaving the retry to the caller, with the reply text empty.
bool THttpCommTool::TryPost(const std::string& url, const std::string& body, std::string& replyText) {
  replyText.clear();
  try {
    ApplyExchangeSettings();
    THttpResponse response = Http->Post(url, body, kFormContentType);
    if (response.StatusCode < 200 || response.StatusCode >= 300) return false;
    replyText = std::move(response.Body);
    return true;
  } catch (const EHttpRedirectRefused&) {
    // Not a failed exchange to retry: the request itself is refused.
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// Sends the collected parameters as one command, takes over the session the answer brings and
// returns the status the caller should act on. The payload ends up in the reply list, which is
// empty when the exchange failed.
std::string THttpCommTool::PostCommand(const std::string& url, TStringList& reply) {
  BodyLines.clear();
  const std::string serialised = SerializeParams(ParamNames, ParamValues);
  const bool scrambled = ScrambleFlag != "0";
  BodyLines.push_back("a=" + (scrambled ? Encode(serialised, ServerKey) : serialised));
  BodyLines.push_back("b=" + UserId);
  BodyLines.push_back("c=" + Session);
  BodyLines.push_back("d=" + ScrambleFlag);
  // The body now holds the parameters, so they are dropped whatever comes of the exchange and
  // cannot slip into the next command. Retries send the same body again.
  ClearParams();
  std::string body;
  for (const std::string& line : BodyLines) body += line + "&";
  LastBody_ = body;

  std::string status = "000";
  std::string replyText;
  // At most three posts are made: the first, one more if it fails, and one more if the answer so
  // far is the busy reply. A failed first post followed by a busy second one uses all three.
  if (!TryPost(url, body, replyText)) {
    status = "999";
    WaitBeforeRetry();
    ReplaceClient();
    if (TryPost(url, body, replyText)) status = "000";
  }
  if (status == "000" && replyText == kBusyReply) {
    // Set back to failed before the retry, so that the busy text of the previous attempt does not
    // count as an answer when this attempt fails.
    status = "999";
    WaitBeforeRetry();
    ReplaceClient();
    if (TryPost(url, body, replyText)) status = "000";
  }

  const bool answered = status == "000";
  TCommandReply parsed;
  // The reply list lends its strings to the payload (see ReadCommandReply).
  parsed.Payload.swap(reply);
  if (answered) {
    const int32_t key = ServerKey;
    ReadCommandReply(
        replyText, [this, key](std::string_view text) { return Decode(text, key); }, parsed, kMaxInflatedReplyBytes,
        &ReplyBuffers_);
    if (parsed.Busy) {
      // The service is still busy: the caller sees "011"; the session, the
      // failure count and the main window are left alone.
      reply.swap(parsed.Payload);
      reply.clear();
      return parsed.Status;
    }
    status = parsed.Status;
  } else {
    parsed.Payload.clear();
    parsed.SessionLost = true;
  }
  // With FailureEndsSession off, a request that got no answer or was refused stops here, without
  // touching FailCount or posting a message. An answer that lost the session still takes the full
  // path below.
  if (!FailureEndsSession && status != "000" && (!answered || !parsed.SessionLost)) {
    // The request's own failure: the session stays (it rolled when the
    // refusal carried a new one) and nobody is told the connection is lost.
    if (status == "999") ReplaceClient();
    if (parsed.SessionRolled) {
      Session = parsed.NewSession;
      ServerKey = parsed.NewKey;
    }
    reply.swap(parsed.Payload);
    return ScrambleFlag == "0" ? "010" : status;
  }
  // A scrambled request that lost its session resets both values, so later commands do not go out
  // under the old session. An unscrambled request leaves them as they are.
  if (parsed.SessionLost && scrambled) {
    ServerKey = -1;
    Session = "-1";
  }
  if (status == "999") ReplaceClient();
  if (parsed.SessionRolled) {
    Session = parsed.NewSession;
    ServerKey = parsed.NewKey;
  }
  reply.swap(parsed.Payload);

  // Counts failures in a row, since one success sets it back to 0. It is done before the renaming
  // below, which does not affect the count.
  FailCount = status != "000" ? FailCount + 1 : 0;
  if (ScrambleFlag == "0" && status != "000") status = "010";
  // The service's statuses are renamed for the callers. The else matters: "004" becomes "001" and
  // must not then be turned into "997" by the first test.
  if (status == "001") {
    status = "997";
  } else if (status == "004") {
    status = "001";
  }
  // The main window hears of a failure at once when ScrambleFlag is "1"; with other flags it does
  // so from the sixth failure in a row, which is also returned as "997".
  if ((status != "000" && ScrambleFlag == "1") || FailCount > 5) {
    if (FailCount > 5) status = "997";
    // A status that is no number (the service's own text) is told to the main
    // window as a bad reply.
    const std::intptr_t wParam = IsDigitText(status) ? std::stol(status) : 997;
    if (const HWND window = MainWindowHandle.load(); window != 0) {
      PostMessage(window, UM_COMMFAILURE, wParam, 0);
    }
  }
  return status;
}

void THttpCommTool::GetFile(const std::string& url, const std::string& fileName, bool unpack, int32_t cut) {
  // The download is complete and unpacked before the disk is touched, so a failed transfer leaves
  // an existing file as it was.
  const std::string bytes = GetFileBytes(url, unpack, cut);
  // What a download killed while it was written left beside the file goes.
  RemoveStaleTempFiles(fileName);
  WriteFileAtomically(fileName, bytes);
}

std::string THttpCommTool::GetFileBytes(const std::string& url, bool unpack, int32_t cut) {
  // Error messages name the address without its query part.
  const std::string where = url.substr(0, url.find('?'));
  ApplyExchangeSettings();
  // Must come after ApplyExchangeSettings, which sets the smaller reply limit; the next exchange
  // puts that limit back the same way.
  Http->SetMaxBodyBytes(kMaxDownloadFileBytes);
  THttpResponse response = Http->Get(url);
  if (response.StatusCode < 200 || response.StatusCode >= 300) {
    throw ENetworkError("GET " + where + ": HTTP status " + std::to_string(response.StatusCode));
  }
  // No file the client downloads is empty: an empty body is a failed transfer.
  if (response.Body.empty()) throw ENetworkError("GET " + where + ": the body is empty");
  if (!unpack) return std::move(response.Body);
  std::string packed = std::move(response.Body);
  // The value 14 is a special case: 6 bytes are removed in front as well as 14 at the end. A
  // 100-byte file keeps the 80 bytes from offset 6. Other positive values remove that many bytes
  // from the end alone, and 0 or less removes nothing.
  if (cut == 14) {
    if (packed.size() < 20)
      throw EFormatError(where + ": packed file of " + std::to_string(packed.size()) +
                         " bytes is shorter than its 20 framing bytes");
    packed = packed.substr(6, packed.size() - 20);
  } else if (cut > 0) {
    if (packed.size() < static_cast<size_t>(cut)) {
      throw EFormatError(where + ": packed file is shorter than its " + std::to_string(cut) + " trailing bytes");
    }
    packed.resize(packed.size() - static_cast<size_t>(cut));
  }
  return InflateReplyField(packed, kMaxDownloadFileBytes);
}

// One attempt without retry: a failure is raised as status "999". The collected parameters, the
// session and FailCount play no part here.
std::string THttpCommTool::PostFormLines(const std::string& url, const TStringList& formLines) {
  // The form exchanges always go out as HTTP/1.0 on a fresh connection.
  Disconnect();
  const std::string body = EncodeFormLines(formLines);
  std::string replyText;
  Http->SetHttp10(true);
  bool ok = false;
  try {
    ok = TryPost(url, body, replyText);
  } catch (const EHttpRedirectRefused&) {
    // The client outlives this call, so the HTTP version is put back on this way out too; a
    // refused redirect is the failure that TryPost passes on as an exception.
    Http->SetHttp10(false);
    throw;
  }
  Http->SetHttp10(false);
  if (!ok) throw EYoxaStatusError("999");
  return replyText;
}

void THttpCommTool::PostForm(const std::string& url, TStringList& reply) {
  TStringList lines;
  for (size_t i = 0; i < ParamNames.size(); ++i) {
    lines.push_back(ParamNames[i] + "=" + (i < ParamValues.size() ? ParamValues[i] : std::string()));
  }
  // Cleared before the exchange, so a form that fails does not leave its parameters to the next
  // request. The reply list is written after a successful exchange and otherwise keeps its old
  // content.
  ClearParams();
  SplitBySeparator(PostFormLines(url, lines), Separator, reply);
}

void THttpCommTool::PostStream(const std::string& url, const TStringList& formLines, TStringList& reply) {
  if (RequiresTls_ && !StartsWithNoCase(url, "https://")) {
    throw EYoxaError("the login address " + url.substr(0, url.find('?')) + " is not https; the password is not sent");
  }
  reply.clear();
  const std::string text = PostFormLines(url, formLines);
  SplitBySeparator(text, Separator, reply);
  // Field 0 exists even for an empty reply, because splitting gives at least one piece. An empty
  // reply is therefore raised as an empty status.
  if (reply[0] != "000") throw EYoxaStatusError(reply[0]);
  if (reply.size() < 3) throw EFormatError("login reply has " + std::to_string(reply.size()) + " fields, not 5");
  // From here on commands run under this login: fields "000", "S1" and "77" give session "S1" and
  // key 77.
  Session = reply[1];
  ServerKey = ParseReplyInteger(reply[2], "login reply key");
}

std::string THttpCommTool::PostRaw(const std::string& url, const TStringList& formLines) {
  return PostFormLines(url, formLines);
}

void THttpCommTool::Disconnect() {
  try {
    Http->CloseConnections();
  } catch (...) {
    // Closing is best effort; the next exchange opens a new connection anyway.
  }
}

// ---- THttpsCommTool ---------------------------------------------------------

THttpsCommTool::THttpsCommTool() {
  // The base constructor has already built a client while the flag was unset, so the client is
  // built again to make it refuse redirects to plain http.
  RequiresTls_ = true;
  Http = NewClient(true);
}
THttpsCommTool::~THttpsCommTool() = default;

// The key is ignored and the text is plain base64; this and Decode below must stay a pair.
std::string THttpsCommTool::Encode(std::string_view text, int32_t) { return Base64EncodeText(text); }
std::string THttpsCommTool::Decode(std::string_view text, int32_t) { return Base64DecodeText(text); }

}  // namespace yoxa
