/*
 * Runs HTTP and FTP requests one at a time on a libcurl handle that is kept between requests.
 * Shorthand calls such as Get and DownloadToFile fill a THttpRequest and pass it to Perform, which
 * wipes the handle, applies the stored settings afresh and blocks until the transfer ends.
 * Meanwhile the body, header and progress callbacks fill the response, feed the sink or report
 * progress, sharing one TTransfer on Perform's stack. An exception must not unwind through
 * libcurl's C frames, so they leave it or a flag there and stop the transfer, and Perform then
 * throws. Cookies sit in a share beside the handle and outlast it.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

// The default for SetMaxRedirects. It is a long because curl_easy_setopt reads numeric options as
// a variadic long.
constexpr long kMaxRedirects = 10;

// Clients may be constructed on several threads at once; call_once lets exactly one of them run
// the global set-up while the others wait for it.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The result is a view into the caller's text and lives no longer than that text. Line ends are
// cut at the back only, where libcurl's header lines carry them: " text/html\r\n" gives
// "text/html".
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The address as it may appear in a message: no user name or password, no
// query (which may carry a session), no fragment.
std::string AddressForMessage(std::string_view url) {
  std::string_view rest = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = rest.find("://");
  if (scheme == std::string_view::npos) {
    return std::string(rest);
  }
  const size_t hostStart = scheme + 3;
  // Without a path, find gives npos, and min turns that into the end of the text.
  const size_t hostEnd = std::min(rest.find('/', hostStart), rest.size());
  // The search stays inside the host part, so an '@' in the path is left alone; the last '@'
  // counts, so a password holding one is dropped whole.
  const size_t at = rest.substr(hostStart, hostEnd - hostStart).rfind('@');
  if (at == std::string_view::npos) {
    return std::string(rest);
  }
  return std::string(rest.substr(0, hostStart)) + std::string(rest.substr(hostStart + at + 1));
}

// Rounds up, because libcurl's low-speed options take whole seconds: 1500 gives 2. The floor of 1
// matters since a time of 0 would switch the limit off.
long WholeSeconds(int milliseconds) { return std::max(1L, static_cast<long>((milliseconds + 999) / 1000)); }

// Labels for error messages only; what is really sent is decided by the switch in Perform. Get
// leaves the switch, so the last return also covers a value outside the enum.
const char* MethodName(THttpMethod method) {
  switch (method) {
    case THttpMethod::Post:
      return "POST";
    case THttpMethod::Head:
      return "HEAD";
    case THttpMethod::Upload:
      return "UPLOAD";
    case THttpMethod::FtpDelete:
      return "DELETE";
    case THttpMethod::Get:
      break;
  }
  return "GET";
}

// Owns a libcurl string list. libcurl keeps only the pointer it is given, so the object must
// outlive the transfer; copying is deleted because two owners would free the same list.
class TSlist {
 public:
  TSlist() = default;
  TSlist(const TSlist&) = delete;
  TSlist& operator=(const TSlist&) = delete;
  ~TSlist() { curl_slist_free_all(List_); }
  void Add(const std::string& line) {
    // A failed append returns null and leaves the old list intact, so List_ changes only on
    // success and the destructor can still free what was there.
    if (curl_slist* grown = curl_slist_append(List_, line.c_str())) {
      List_ = grown;
    } else {
      throw ENetworkError("out of memory for request headers");
    }
  }
  // Null until the first Add, so it has to be fetched after the lines are in.
  curl_slist* Get() const { return List_; }

 private:
  curl_slist* List_ = nullptr;
};

// What the callbacks of one transfer share.
struct TTransfer {
  CURL* Handle = nullptr;
  // The pointers refer to Perform's locals, the caller's request or the client's settings, all of
  // which outlive the transfer. The functions behind them may be empty and are tested before use.
  THttpResponse* Response = nullptr;
  const TBodySink* Sink = nullptr;
  const TProgressCallback* Progress = nullptr;
  const TResponseStart* ResponseStart = nullptr;
  // Keeps the response start from being announced again with each piece, and tells Perform whether
  // a response without a body still has to be announced.
  bool ResponseStarted = false;
  // Limits Response->Body only; bytes given to the sink are not counted.
  size_t MaxBodyBytes = 0;
  // Tells a requested stop from a real fault: libcurl reports both merely as a failed write or an
  // aborted callback.
  bool Cancelled = false;
  bool TooLarge = false;
  std::exception_ptr Failure;  // thrown by a callback; rethrown after the transfer
};

// The bytes of an upload, handed out from the front of the view.
size_t OnUploadRead(char* buffer, size_t size, size_t count, void* user) {
  // Here user is Perform's local view, not a TTransfer. A 100-byte body and a 64-byte buffer give
  // 64, then 36, then 0, and libcurl takes 0 as the end of the upload.
  auto* rest = static_cast<std::string_view*>(user);
  const size_t taken = std::min(size * count, rest->size());
  std::memcpy(buffer, rest->data(), taken);
  rest->remove_prefix(taken);
  return taken;
}

// Returning any number other than the bytes offered makes libcurl abort with a write error; the
// flag or exception stored before each return 0 is how Perform learns the real cause.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  try {
    long status = 0;
    curl_easy_getinfo(transfer->Handle, CURLINFO_RESPONSE_CODE, &status);
    if (!transfer->ResponseStarted) {
      transfer->ResponseStarted = true;
      if (*transfer->ResponseStart && !(*transfer->ResponseStart)(status, transfer->Response->Headers)) {
        transfer->Cancelled = true;
        return 0;
      }
    }
    // Only a successful body goes to the sink: an error page must not end up
    // in a download.
    if (*transfer->Sink && status >= 200 && status < 300) {
      // The piece points into libcurl's buffer and is valid only during this call, so a sink that
      // keeps it must copy it.
      if (!(*transfer->Sink)(std::string_view(data, bytes))) {
        transfer->Cancelled = true;
        return 0;
      }
      return bytes;
    }
    // Checked before appending, so Body never grows past the cap, while a reply of exactly that
    // size passes: with a cap of 10 and 8 bytes held, a piece of 2 is kept and a piece of 3
    // refused.
    if (transfer->Response->Body.size() + bytes > transfer->MaxBodyBytes) {
      transfer->TooLarge = true;
      return 0;
    }
    transfer->Response->Body.append(data, bytes);
    return bytes;
  } catch (...) {
    transfer->Failure = std::current_exception();
    return 0;
  }
}

// libcurl passes one complete header line per call, without a terminating zero, so the length has
// to come from size and count. The blank line that ends the headers matches neither branch.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  const std::string_view line(data, bytes);
  try {
    if (line.starts_with("HTTP/")) {
      // After a followed 302 its Location is gone, whereas a redirect that was not followed leaves
      // its Location in place, which Perform relies on for EHttpRedirectRefused.
      transfer->Response->Headers.clear();  // a new response (after a redirect)
      transfer->Response->StatusLine = std::string(TrimBlanks(line));
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      transfer->Response->Headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                                               std::string(TrimBlanks(line.substr(colon + 1))));
    }
  } catch (...) {
    transfer->Failure = std::current_exception();
    return 0;
  }
  return bytes;
}

// libcurl also calls this while no data moves, so a stalled transfer can still be cancelled. A
// non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  auto* transfer = static_cast<TTransfer*>(user);
  try {
    // libcurl passes each total before its current count, the struct holds them the other way
    // round; hence the changed order.
    const TTransferProgress progress{downloaded, downloadTotal, uploaded, uploadTotal};
    // Called without testing for an empty function, because Perform installs OnProgress only when
    // a progress callback is set.
    if (!(*transfer->Progress)(progress)) {
      transfer->Cancelled = true;
      return 1;
    }
    return 0;
  } catch (...) {
    transfer->Failure = std::current_exception();
    return 1;
  }
}

}  // namespace

std::optional<std::string> THttpResponse::Header(std::string_view name) const {
  // Searching backwards finds the last of several equal names first. A header present with an
  // empty value gives an empty string, not nullopt.
  for (auto it = Headers.rbegin(); it != Headers.rend(); ++it) {
    if (GbkSameText(it->first, name)) {
      return it->second;
    }
  }
  return std::nullopt;
}

std::optional<int64_t> AnnouncedBodyLength(const THttpHeaders& headers) {
  std::optional<int64_t> length;
  for (const auto& [name, value] : headers) {
    // A real encoding rules out any length, even one already read from an earlier header.
    if (GbkSameText(name, "Content-Encoding") && !GbkSameText(TrimBlanks(value), "identity")) return std::nullopt;
    if (!GbkSameText(name, "Content-Length")) continue;
    const std::string_view digits = TrimBlanks(value);
    int64_t parsed = 0;
    // from_chars skips no blanks, hence the trim, and stops at the first non-digit, hence the test
    // of end: "12x" is refused. A number too large for int64_t sets error, while "-5" parses and
    // needs the sign test.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || parsed < 0) {
      return std::nullopt;
    }
    // With repeated headers the last one counts, 100 then 120 giving 120, but a single malformed
    // one makes the whole answer none.
    length = parsed;
  }
  return length;
}

// The settings are kept here because each reset wipes them from the handle. Handle and Cookies are
// raw libcurl pointers, freed by ~THttpClient and not by this struct.
struct THttpClient::TImpl {
  CURL* Handle = nullptr;
  // The client's cookies live in a share of their own rather than in the
  // handle, so they outlive the handle (CloseConnections) and the drop of the
  // cookie-file list before each reset (see Perform).
  CURLSH* Cookies = nullptr;
  // Empty leaves libcurl its own default authorities.
  std::filesystem::path CaFile;
  bool AllowFtp = false;
  int ConnectTimeoutMs = kDefaultConnectTimeoutMs;
  int TotalTimeoutMs = 0;
  int StallTimeoutMs = 0;
  // Takes effect only when the rate and the time are both above 0.
  int SlowBytesPerSecond = 0;
  int SlowTimeoutMs = 0;
  bool StoredBodiesOnly = false;
  bool FollowRedirects = true;
  long MaxRedirects = kMaxRedirects;
  bool RedirectsHttpsOnly = false;
  std::string UserAgent;
  THttpHeaders Headers;
  TProgressCallback Progress;
  size_t MaxBodyBytes = kDefaultMaxBodyBytes;
  bool Http10 = false;
  std::string ServerUser, ServerPassword, ProxyUser, ProxyPassword;
};

THttpClient::THttpClient() : Impl_(std::make_unique<TImpl>()) {
  InitCurlOnce();
  // No lock functions are set on this share, so it may be used by one thread at a time only.
  Impl_->Cookies = curl_share_init();
  if (Impl_->Cookies == nullptr ||
      curl_share_setopt(Impl_->Cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
    // A constructor that throws gets no destructor call, so the share is freed by hand here and
    // below; curl_share_cleanup tolerates null.
    curl_share_cleanup(Impl_->Cookies);
    throw ENetworkError("cannot set up an HTTP transfer (curl_share_init failed)");
  }
  Impl_->Handle = curl_easy_init();
  if (Impl_->Handle == nullptr) {
    curl_share_cleanup(Impl_->Cookies);
    throw ENetworkError("cannot set up an HTTP transfer (curl_easy_init failed)");
  }
  // Perform attaches the share again after each reset; this first time serves a ClearCookies
  // called before any request.
  curl_easy_setopt(Impl_->Handle, CURLOPT_SHARE, Impl_->Cookies);
  // Read once per client, at construction; a later SetCaFile replaces it.
  if (const char* ca = std::getenv("YOXA_CA_FILE"); ca != nullptr && ca[0] != '\0') {
    Impl_->CaFile = ca;
  }
}

THttpClient::~THttpClient() {
  // The handle first: a share still attached to a handle is not freed.
  curl_easy_cleanup(Impl_->Handle);
  curl_share_cleanup(Impl_->Cookies);
}

void THttpClient::SetCaFile(std::filesystem::path file) { Impl_->CaFile = std::move(file); }
const std::filesystem::path& THttpClient::CaFile() const { return Impl_->CaFile; }
void THttpClient::SetAllowFtp(bool allow) { Impl_->AllowFtp = allow; }
void THttpClient::SetConnectTimeout(int milliseconds) { Impl_->ConnectTimeoutMs = milliseconds; }
void THttpClient::SetTotalTimeout(int milliseconds) { Impl_->TotalTimeoutMs = milliseconds; }
void THttpClient::SetStallTimeout(int milliseconds) { Impl_->StallTimeoutMs = milliseconds; }
void THttpClient::SetSlowTransferLimit(int bytesPerSecond, int milliseconds) {
  Impl_->SlowBytesPerSecond = bytesPerSecond;
  Impl_->SlowTimeoutMs = milliseconds;
}
void THttpClient::SetStoredBodiesOnly(bool storedOnly) { Impl_->StoredBodiesOnly = storedOnly; }
void THttpClient::SetFollowRedirects(bool follow) { Impl_->FollowRedirects = follow; }
// In libcurl 0 refuses every redirect and -1 removes the limit.
void THttpClient::SetMaxRedirects(long redirects) { Impl_->MaxRedirects = redirects; }
void THttpClient::SetRedirectsHttpsOnly(bool httpsOnly) { Impl_->RedirectsHttpsOnly = httpsOnly; }
void THttpClient::SetUserAgent(std::string agent) { Impl_->UserAgent = std::move(agent); }
void THttpClient::SetProgress(TProgressCallback progress) { Impl_->Progress = std::move(progress); }
void THttpClient::SetMaxBodyBytes(size_t bytes) { Impl_->MaxBodyBytes = bytes; }
void THttpClient::SetHttp10(bool http10) { Impl_->Http10 = http10; }
void THttpClient::SetServerCredentials(std::string user, std::string password) {
  Impl_->ServerUser = std::move(user);
  Impl_->ServerPassword = std::move(password);
}
void THttpClient::SetProxyCredentials(std::string user, std::string password) {
  Impl_->ProxyUser = std::move(user);
  Impl_->ProxyPassword = std::move(password);
}

void THttpClient::CloseConnections() {
  // A handle keeps its connection until it is cleaned up; the new handle takes
  // the same cookie share, so the service's session cookies survive.
  CURL* fresh = curl_easy_init();
  // Without a new handle the old one stays in use, connection included, because Perform needs a
  // handle.
  if (fresh == nullptr) {
    return;
  }
  curl_easy_setopt(fresh, CURLOPT_SHARE, Impl_->Cookies);
  curl_easy_cleanup(Impl_->Handle);
  Impl_->Handle = fresh;
}

void THttpClient::SetHeader(std::string_view name, std::string_view value) {
  // Erasing first makes a second call replace the value even when the name differs in case, so the
  // list holds a name once.
  std::erase_if(Impl_->Headers, [&](const auto& header) { return GbkSameText(header.first, name); });
  if (!value.empty()) {
    Impl_->Headers.emplace_back(std::string(name), std::string(value));
  }
}

// "ALL" is libcurl's command to erase every cookie. It reaches the share through the handle, so a
// later CloseConnections does not bring them back.
void THttpClient::ClearCookies() { curl_easy_setopt(Impl_->Handle, CURLOPT_COOKIELIST, "ALL"); }

// libcurl copies string options such as the address, but keeps bare pointers to the error buffer,
// the lists, the POST body and the callback data. Those are locals here or belong to request, and
// must stay in place until curl_easy_perform returns.
THttpResponse THttpClient::Perform(const THttpRequest& request) {
  for (const std::string_view text : {std::string_view(request.Url), std::string_view(request.ContentType)}) {
    // The explicit length 3 keeps the zero byte in the search set. A line break could add lines to
    // what is sent, and a zero byte would cut the text short at c_str().
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      throw ENetworkError(std::string(MethodName(request.Method)) + " " + AddressForMessage(request.Url) +
                          ": the address or content type holds a line break");
    }
  }
  CURL* handle = Impl_->Handle;
  // The cookie engine runs while a cookie-file list is set (the "" below), and
  // libcurl 7.88.1 drops that list without freeing it on every reset
  // (curl/curl#10694), so it is cleared first. Clearing it detaches the
  // handle from its cookies (the share keeps them), so the share is attached
  // again. A reset keeps the connections.
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_SHARE, Impl_->Cookies);
  THttpResponse response;
  TTransfer transfer;
  transfer.Handle = handle;
  transfer.Response = &response;
  transfer.Sink = &request.Sink;
  transfer.Progress = &Impl_->Progress;
  transfer.ResponseStart = &request.OnResponseStart;
  transfer.MaxBodyBytes = Impl_->MaxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {0};
  // OnUploadRead eats this view from the front; request.Body itself stays untouched.
  std::string_view upload = request.Body;
  TSlist quote;
  std::string deleteFolderUrl, deleteName;
  if (request.Method == THttpMethod::FtpDelete) {
    const size_t slash = request.Url.rfind('/');
    if (request.Url.rfind("ftp://", 0) != 0 || slash == std::string::npos || slash + 1 >= request.Url.size() ||
        slash < std::string_view("ftp://").size()) {
      throw ENetworkError("DELETE " + AddressForMessage(request.Url) + ": not the address of a file on an FTP server");
    }
    deleteFolderUrl = request.Url.substr(0, slash + 1);
    deleteName = request.Url.substr(slash + 1);
  }

  const char* protocols = Impl_->AllowFtp ? "http,https,ftp" : "http,https";
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_URL, request.Url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  // A redirect outside this list ends the transfer with CURLE_UNSUPPORTED_PROTOCOL, which is
  // examined after the transfer. Without the https limit a redirect may use the same protocols as
  // the first address.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, Impl_->RedirectsHttpsOnly ? "https" : protocols);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, Impl_->FollowRedirects ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, Impl_->MaxRedirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(Impl_->ConnectTimeoutMs));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(Impl_->TotalTimeoutMs));
  if (Impl_->StallTimeoutMs > 0) {
    const long seconds = WholeSeconds(Impl_->StallTimeoutMs);
    // Fewer than 1 byte a second means no byte at all, so this pair catches only a complete
    // standstill.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
  }
  // Must follow the stall block, since both write the same low-speed options and the later one
  // wins. A stall of 10000 ms with 300 bytes for 30000 ms ends as 300 bytes a second over 30 s,
  // while the FTP reply limit stays at 10 s.
  if (Impl_->SlowTimeoutMs > 0 && Impl_->SlowBytesPerSecond > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(Impl_->SlowBytesPerSecond));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, WholeSeconds(Impl_->SlowTimeoutMs));
  }
  // libcurl decodes whatever encoding arrives once an Accept-Encoding is set.
  if (Impl_->StoredBodiesOnly) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "identity");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate names the host being contacted.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Impl_->CaFile.empty()) {
    curl_easy_setopt(handle, CURLOPT_CAINFO, Impl_->CaFile.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // the in-memory cookie engine
  curl_easy_setopt(
      handle, CURLOPT_HTTP_VERSION,
      Impl_->Http10 ? static_cast<long>(CURL_HTTP_VERSION_1_0) : static_cast<long>(CURL_HTTP_VERSION_NONE));
  if (!Impl_->UserAgent.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERAGENT, Impl_->UserAgent.c_str());
  }
  // With more than one method allowed, libcurl sends credentials only after
  // the server or proxy has asked for them.
  if (!Impl_->ServerUser.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, Impl_->ServerUser.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, Impl_->ServerPassword.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
  }
  if (!Impl_->ProxyUser.empty()) {
    curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, Impl_->ProxyUser.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, Impl_->ProxyPassword.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  }

  TSlist headers;
  // The two lists are appended, not merged, so a name found in both is sent twice.
  for (const auto& [name, value] : Impl_->Headers) {
    headers.Add(name + ": " + value);
  }
  for (const auto& [name, value] : request.Headers) {
    headers.Add(name + ": " + value);
  }
  switch (request.Method) {
    case THttpMethod::Get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case THttpMethod::Head:
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      break;
    case THttpMethod::Post:
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      // The body is not copied, and its size is given separately so that zero bytes inside it do
      // not end it early.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
      // With no type given, libcurl adds its own default for a POST,
      // application/x-www-form-urlencoded.
      if (!request.ContentType.empty()) {
        headers.Add("Content-Type: " + request.ContentType);
      }
      headers.Add("Expect:");  // no 100-continue round trip
      break;
    case THttpMethod::Upload:
      // Becomes a PUT on an http address and a STOR on an ftp one.
      curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, OnUploadRead);
      curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
      curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
      curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 1L);
      headers.Add("Expect:");
      break;
    case THttpMethod::FtpDelete:
      // No transfer: the folder of the address is entered, then the file's
      // name deleted there (post-quote commands run after the change of folder).
      curl_easy_setopt(handle, CURLOPT_URL, deleteFolderUrl.c_str());
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(handle, CURLOPT_FTP_USE_EPSV, 1L);
      quote.Add("DELE " + deleteName);
      curl_easy_setopt(handle, CURLOPT_POSTQUOTE, quote.Get());
      break;
  }
  // Set only after the switch, because Post and Upload add lines of their own there.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.Get());
  std::string range;
  if (request.RangeFrom) {
    // Both ends are inclusive: 100 and 199 give "100-199", 100 alone gives "100-". A RangeTo
    // without RangeFrom is ignored.
    range = std::to_string(*request.RangeFrom) + "-" + (request.RangeTo ? std::to_string(*request.RangeTo) : "");
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  if (Impl_->Progress) {
    // libcurl calls no progress function unless this is switched to 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  }

  const CURLcode result = curl_easy_perform(handle);
  // Nothing of this request may stay behind in the handle.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_setopt(handle, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));

  // The order of these checks matters: a callback's exception, a cancel or an oversized reply also
  // makes result an error, so the precise cause has to be tested before the general one.
  if (transfer.Failure) {
    std::rethrow_exception(transfer.Failure);
  }
  // A response without a body (HEAD, an empty resource) is shown once too.
  if (result == CURLE_OK && !transfer.ResponseStarted && request.OnResponseStart) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.ResponseStarted = true;
    // This runs outside libcurl, so an exception from the callback goes straight to the caller.
    if (!request.OnResponseStart(status, response.Headers)) {
      transfer.Cancelled = true;
    }
  }
  const std::string what = std::string(MethodName(request.Method)) + " " + AddressForMessage(request.Url) + ": ";
  if (transfer.Cancelled) {
    throw EHttpCancelled(what + "cancelled");
  }
  if (transfer.TooLarge) {
    throw ENetworkError(what + "the reply is larger than " + std::to_string(transfer.MaxBodyBytes) + " bytes");
  }
  // The first address can cause the same code when its protocol is not allowed; then there is no
  // Location header and the general error below is thrown.
  if (result == CURLE_UNSUPPORTED_PROTOCOL && Impl_->RedirectsHttpsOnly) {
    // The headers are those of the redirect that was not followed.
    if (const std::optional<std::string> location = response.Header("Location")) {
      throw EHttpRedirectRefused(what + "redirected to " + AddressForMessage(*location) +
                                 ", which is not https; the redirect is not followed");
    }
  }
  if (result != CURLE_OK) {
    // The fixed text of the code comes first, then the details libcurl wrote for this transfer, if
    // any.
    std::string message = what + curl_easy_strerror(result);
    if (errorText[0] != '\0') {
      message += std::string(" (") + errorText + ")";
    }
    throw ENetworkError(message);
  }
  // No status is treated as an error here, so a 404 comes back as an ordinary response.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.StatusCode);
  if (char* effective = nullptr;
      curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    // The pointer belongs to the handle, so the text is copied before the next request can change
    // it.
    response.EffectiveUrl = effective;
  }
  return response;
}

THttpResponse THttpClient::Get(std::string_view url) {
  THttpRequest request;
  request.Url = std::string(url);
  return Perform(request);
}

THttpResponse THttpClient::Post(std::string_view url, std::string_view body, std::string_view contentType) {
  THttpRequest request;
  request.Method = THttpMethod::Post;
  request.Url = std::string(url);
  request.Body = std::string(body);
  request.ContentType = std::string(contentType);
  return Perform(request);
}

THttpResponse THttpClient::Head(std::string_view url) {
  THttpRequest request;
  request.Method = THttpMethod::Head;
  request.Url = std::string(url);
  return Perform(request);
}

// A server may ignore the range and send the whole resource with 200 instead of 206, so the caller
// has to look at StatusCode.
THttpResponse THttpClient::GetRange(std::string_view url, int64_t from, std::optional<int64_t> to) {
  THttpRequest request;
  request.Url = std::string(url);
  request.RangeFrom = from;
  request.RangeTo = to;
  return Perform(request);
}

// An empty sink makes this the same as Get, with the body kept in memory and capped.
THttpResponse THttpClient::Download(std::string_view url, const TBodySink& sink) {
  THttpRequest request;
  request.Url = std::string(url);
  request.Sink = sink;
  return Perform(request);
}

THttpResponse THttpClient::Upload(std::string_view url, std::string_view bytes) {
  THttpRequest request;
  request.Method = THttpMethod::Upload;
  request.Url = std::string(url);
  request.Body = std::string(bytes);
  return Perform(request);
}

THttpResponse THttpClient::DeleteFtpFile(std::string_view url) {
  THttpRequest request;
  request.Method = THttpMethod::FtpDelete;
  request.Url = std::string(url);
  return Perform(request);
}

THttpResponse THttpClient::DownloadToFile(std::string_view url, const std::filesystem::path& file) {
  // Declared before the transfer, so when Perform throws, the writer is destroyed without a Commit
  // and the target file is untouched.
  TAtomicFileWriter writer(file);
  THttpRequest request;
  request.Url = std::string(url);
  request.Sink = [&writer](std::string_view piece) {
    // A failing write throws into OnBody, which stores the exception; Perform then rethrows it
    // unchanged, which is how a file error reaches the caller.
    writer.Write(piece);
    return true;
  };
  THttpResponse response = Perform(request);
  // An error page was kept in response.Body and never reached the writer. An empty 2xx body never
  // calls the sink, yet still commits and leaves an empty file.
  if (response.StatusCode >= 200 && response.StatusCode < 300) {
    writer.Commit();
  }
  return response;  // otherwise the writer drops the temporary
}

}  // namespace yoxa
