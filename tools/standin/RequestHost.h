#pragma once
// The stand-in's request host: POST "/q7v/N.q" with the body "a=..&b=..&c=..&d=..&",
// the parameters unscrambled with the session's key, answered in any mode and
// compression layout with the session and key rolling, plus scripted answers
// and fault switches for tests. Written from the protocol on its own, sharing
// no code with the client, so a fault on one side is caught by the other.
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yoxa::standin {

inline constexpr const char* kRequestHostModule = "requesthost";
inline constexpr const char* kFieldSeparator = "\xA8\xB2\xBC\xC6\xD0";

// One answer of the request host. Fields are sent as given (UTF-8 texts).
// The largest request body the request host takes, as the service would
// (a larger one is answered 413).
inline constexpr size_t kMaxRequestBodyBytes = 1u << 20;

struct TAnswer {
  std::string Status = "000";
  std::vector<std::string> Fields;
  // Layout: mode 0, 1 or 2 and compression; nullopt: the host's default
  // (mode 1 compressed for scrambled requests, mode 2 plain for plain ones).
  std::optional<int> Mode;
  std::optional<bool> Compressed;
  // Sent as the whole body instead ("01100", broken replies ...).
  std::optional<std::string> RawBody;
  int HttpStatus = 200;
  bool DropConnection = false;  // close the socket without an answer
  int DelayMs = 0;
};

// A request as the host read it.
struct TDecodedRequest {
  std::string Path;        // "/q7v/101.q"
  std::string UserId;      // "b"
  std::string Session;     // "c"
  std::string Flag;        // "d"
  std::string RawA;        // "a" as it came
  std::string Serialised;  // "a" unscrambled
  std::vector<std::pair<std::string, std::string>> Params;
  std::string Error;  // why the body or the parameters could not be read
  std::string Param(const std::string& name) const;
  bool HasParam(const std::string& name) const;
};

struct TSessionInfo {
  std::string UserId;
  int32_t Key = 0;
};

struct TAccount {
  std::string Password;  // empty: any password (the guest)
  std::string UserId;
  std::string NickName;  // UTF-8
};

struct TRequestHostState;
// A module's default answer for the requests of one name ("120_pv1.2"); runs
// with the state locked.
using TDefaultAnswerFn = std::function<TAnswer(TRequestHostState& state, const TDecodedRequest& request)>;

struct TRequestHostState {
  std::mutex Mutex;
  // Default answers that other modules add, by request name; before the built-in ones.
  std::map<std::string, TDefaultAnswerFn> Defaults;
  uint8_t Addend = 0x2B;
  // The sessions the host handed out: token to user and current key.
  std::map<std::string, TSessionInfo> Sessions;
  // Scrambled requests must name a current session (else the service's "001").
  bool RequireSession = true;
  // Answers for the next requests of a path, used up in order; a path
  // without one gets the plausible default of the built-in catalogue.
  std::map<std::string, std::deque<TAnswer>> Scripted;
  // Answers of a path that are not used up (after the scripted ones).
  std::map<std::string, TAnswer> Standing;
  // Faults for the next requests of any path, used up in order (before scripts).
  std::deque<TAnswer> Faults;
  std::vector<TDecodedRequest> Requests;
  std::map<std::string, TAccount> Accounts;
  int32_t NextKey = 1000;
  int32_t SessionCounter = 0;
  // Answers of the form endpoints; empty: the defaults.
  std::string ServerStatusAnswer;
  std::string CheckLoginNameAnswer;
  std::string RegisterAnswer;
  int LoginHttpStatus = 200;
  std::string LoginAnswer;  // the whole login reply; empty: from the accounts
  // The user of the session opened last: whom the site's pages are shown to.
  std::string LastLoginUserId;

  TRequestHostState();
  // A new session for a user (token, key); the caller holds no lock.
  std::pair<std::string, int32_t> OpenSession(const std::string& userId);
  void Script(const std::string& path, TAnswer answer);
  void AddFault(TAnswer answer);
  std::vector<TDecodedRequest> RequestsFor(const std::string& path);
  void ClearRequests();
};

// The request's name: "101" of "/q7v/101.q".
std::string RequestName(const TDecodedRequest& request);
// The service's own refusal, "001" in a plain reply: what it answers a
// request it will not carry out (no session, someone else's record).
TAnswer RefusedAnswer();
// The non-empty items of a comma-separated list ("1,,2" gives 1 and 2).
std::vector<std::string> SplitComma(const std::string& text);
// The record of that id in a table of records with an `Id`, or null.
template <typename TRecords>
auto FindById(const TRecords& records, const std::string& id) -> decltype(&*std::begin(records)) {
  for (const auto& record : records) {
    if (id == record.Id) return &record;
  }
  return nullptr;
}
// A moment as the service writes it, "YYYY-MM-DD hh:mm:ss" in local time.
std::string ServiceTimeText(long long secondsSinceEpoch);
// The programs the trial user's stores and the buddies' status name (2001-2003)
// and the buddies' own programs (23xx-26xx, a buddy's DJ id is his own)
// as the service describes them (UTF-8; songs: comma-separated ids).
struct TServiceProgram {
  std::string Id, Name, DJId, DJName, Songs;
};
std::vector<TServiceProgram> ServicePrograms();
// The hot songs request 162 answers.
inline constexpr const char* kHotSongIds =
    "1001,1002,1003,101,202,303,404,505,606,707,808,909,1010,1111,1212,20260101000003,9999998,1313,1414,1515";
// The built-in catalogue's answer (state locked), for modules that answer
// some ids of a request themselves and leave the others to it. port: the
// request host's.
TAnswer BuiltinCatalogueAnswer(TRequestHostState& state, const TDecodedRequest& request, int port);

// The protocol pieces the host uses, open for its tests.
std::string StandinBase64Encode(const std::string& bytes);
std::optional<std::string> StandinBase64Decode(const std::string& text);
std::string Scramble(const std::string& plain, int32_t key, uint8_t addend);
std::optional<std::string> Unscramble(const std::string& text, int32_t key, uint8_t addend);
std::string Deflate(const std::string& bytes);
// "a:N:{s:L:"name";s:L:"value";...}" read by byte lengths; false on any mismatch.
bool ReadSerialisedParams(const std::string& text, std::vector<std::pair<std::string, std::string>>& params,
                          std::string& error);
// The body split from the right, since "a" may hold '&', '=' and '+'.
bool SplitRequestBody(const std::string& body, std::string& a, std::string& b, std::string& c, std::string& d);
// Form fields of an HTML form body, percent- and plus-decoded.
std::map<std::string, std::string> ReadFormBody(const std::string& body);

}  // namespace yoxa::standin
