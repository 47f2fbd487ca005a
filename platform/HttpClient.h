#pragma once
// The client's one HTTP(S) transport for worker threads (FTP where a job is
// FTP): blocking libcurl transfers with verified certificates and host names,
// protocols limited to http and https, connect and total time-outs, progress
// and cancel through a callback, and cookies kept per client object. An HTTP
// status is a result, not an error: only a transfer that fails throws.
// One object is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Errors.h"

namespace yoxa {

// The transfer was stopped by the progress callback or by the body sink.
class EHttpCancelled : public ENetworkError {
 public:
  using ENetworkError::ENetworkError;
};

struct TTransferProgress {
  int64_t Downloaded = 0;
  int64_t DownloadTotal = 0;  // 0 while unknown
  int64_t Uploaded = 0;
  int64_t UploadTotal = 0;
};
// A redirect to an address the client is set not to follow (SetRedirectsHttpsOnly).
class EHttpRedirectRefused : public ENetworkError {
 public:
  using ENetworkError::ENetworkError;
};

// Called on the transfer's thread while it runs; returning false cancels it.
using TProgressCallback = std::function<bool(const TTransferProgress&)>;
// Takes the body of a successful (2xx) response piece by piece instead of
// keeping it in memory; returning false cancels the transfer.
using TBodySink = std::function<bool(std::string_view piece)>;

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;
// Called once per transfer with the final response's status and headers, before
// its first body byte (a ranged download checks the answered range here);
// returning false cancels the transfer before any body is taken.
using TResponseStart = std::function<bool(long statusCode, const THttpHeaders& headers)>;

// Upload stores Body at the address (an FTP STOR where ftp is allowed);
// FtpDelete deletes the file at an ftp:// address.
enum class THttpMethod { Get, Post, Head, Upload, FtpDelete };

struct THttpRequest {
  THttpMethod Method = THttpMethod::Get;
  std::string Url;
  std::string Body;         // Post and Upload only
  std::string ContentType;  // Post only, e.g. "application/x-www-form-urlencoded"
  // A ranged GET asks for bytes RangeFrom..RangeTo (open-ended without RangeTo).
  std::optional<int64_t> RangeFrom;
  std::optional<int64_t> RangeTo;
  THttpHeaders Headers;  // for this request, after the client's own
  TBodySink Sink;        // when set, a 2xx body goes here and not into Body
  TResponseStart OnResponseStart;
};

struct THttpResponse {
  long StatusCode = 0;
  std::string StatusLine;  // "HTTP/1.1 302 Found" of the last response
  THttpHeaders Headers;    // of the last response when redirects were followed
  std::string Body;
  std::string EffectiveUrl;
  // The value of the last header of that name (names compare case-insensitively).
  std::optional<std::string> Header(std::string_view name) const;
};

// The number of body bytes a 2xx answer announces, as a body sink receives
// them, never negative; none when the answer has no valid Content-Length (a
// negative one among them) or is encoded (compressed, its length that of the
// compressed bytes): then the body is known only at its end.
std::optional<int64_t> AnnouncedBodyLength(const THttpHeaders& headers);

// A transfer moving fewer bytes than this a second, for this long, fails.
struct TSlowTransferLimit {
  int32_t BytesPerSecond = 300;
  int32_t Milliseconds = 30000;
};

class THttpClient {
 public:
  static constexpr int kDefaultConnectTimeoutMs = 30000;
  // Bodies kept in memory are capped; larger transfers go to a sink or a file.
  static constexpr size_t kDefaultMaxBodyBytes = 256u << 20;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Settings, kept for every following request.
  // Trusted certificate authorities; default $YOXA_CA_FILE when set, else the system's.
  void SetCaFile(std::filesystem::path file);
  const std::filesystem::path& CaFile() const;
  // Also allows ftp:// (for the FTP jobs only).
  void SetAllowFtp(bool allow);
  void SetConnectTimeout(int milliseconds);
  // 0 (the default): no limit on the whole transfer.
  void SetTotalTimeout(int milliseconds);
  // A transfer that moves no byte, or an FTP server that gives no reply, for
  // this long fails; 0 (the default): no such limit. Whole seconds, at least one.
  void SetStallTimeout(int milliseconds);
  // A transfer that moves fewer than bytesPerSecond for this long fails
  // (a server that trickles a byte now and then holds a song or a download
  // as long as one that sends nothing); 0 milliseconds (the default): no
  // such limit. Whole seconds, at least one; a stall time-out set beside it
  // still counts for an FTP server that gives no reply.
  void SetSlowTransferLimit(int bytesPerSecond, int milliseconds);
  // Asks for the body as the server stores it (Accept-Encoding: identity)
  // and decodes one that comes compressed all the same, so a sink takes the
  // file's own bytes; off (the default): no Accept-Encoding is sent.
  void SetStoredBodiesOnly(bool storedOnly);
  // Default true; at most 10 redirects (SetMaxRedirects), to http or https only.
  void SetFollowRedirects(bool follow);
  void SetMaxRedirects(long redirects);
  // A client that carries secrets over TLS follows a redirect only to https:
  // a redirect elsewhere fails the transfer (EHttpRedirectRefused, naming the
  // refused address) before anything is sent there.
  void SetRedirectsHttpsOnly(bool httpsOnly);
  void SetUserAgent(std::string agent);
  // A header sent with every request; an empty value removes it.
  void SetHeader(std::string_view name, std::string_view value);
  void SetProgress(TProgressCallback progress);
  void SetMaxBodyBytes(size_t bytes);
  // HTTP/1.0 for every following request (peers that expect it); false: the
  // library's default version.
  void SetHttp10(bool http10);
  // Sent only when the server (401) or the proxy (407) asks for them; an
  // empty user sends none.
  void SetServerCredentials(std::string user, std::string password);
  void SetProxyCredentials(std::string user, std::string password);
  void ClearCookies();
  // Closes the open connection now; the cookies and settings stay.
  void CloseConnections();

  // Throw ENetworkError (EHttpCancelled when cancelled) when the transfer fails;
  // the message names the method, the address without its query, and the cause.
  THttpResponse Perform(const THttpRequest& request);
  THttpResponse Get(std::string_view url);
  THttpResponse Post(std::string_view url, std::string_view body, std::string_view contentType);
  THttpResponse Head(std::string_view url);
  THttpResponse GetRange(std::string_view url, int64_t from, std::optional<int64_t> to = std::nullopt);
  THttpResponse Download(std::string_view url, const TBodySink& sink);
  // A 2xx body replaces the file atomically; with any other status, or when
  // the transfer fails, the file stays as it was. Also throws EFileError.
  THttpResponse DownloadToFile(std::string_view url, const std::filesystem::path& file);
  // Stores the bytes at the address, replacing what is there; the folder must
  // exist. FTP transfers are passive.
  THttpResponse Upload(std::string_view url, std::string_view bytes);
  // Deletes the file at an ftp:// address: changes to its folder, then DELE
  // with its bare name. A refusal throws like any failed transfer.
  THttpResponse DeleteFtpFile(std::string_view url);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace yoxa
