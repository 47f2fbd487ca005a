#pragma once
// Fetches one address at a time without blocking the UI thread: the transfer
// runs on a thread of its own (the client's libcurl transport) and every step
// and event is handed to the UI thread, in the order status, reply, data,
// document completed. The Passport login of the notification session uses it.
// Certificates are always verified; followed redirects are limited and stay
// on http and https. The system proxy is libcurl's proxy environment.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace yoxa {

struct TWininetHttpSettings {
  // Sent only when a server asks for credentials.
  std::string ServerUser = "quillmore";
  std::string ServerPassword = "quillmore";
  // Trusted authorities; empty: $YOXA_CA_FILE or the system's.
  std::filesystem::path CaFile;
  long MaxRedirects = 10;
};

class TzWininetHttp {
 public:
  enum THttpMethod { hmGET, hmPOST, hmHEAD };
  enum TOpenURLOptionStyle {
    ouCacheIfNetFail,
    ouHyperLink,
    ouIgnoreCertCNInvalid,
    ouIgnoreCertDateInvalid,
    ouIgnoreRedirectToHTTPS,
    ouIgnoreRedirectToHTTP,
    ouKeepConnection,
    ouMustCacheRequest,
    ouNeedFile,
    ouNoAuth,
    ouNoAutoRedirect,
    ouNoCacheWrite,
    ouNoCookies,
    ouNoUI,
    ouPragmaNoCache,
    ouRELOAD,
    ouResyncronize
  };
  // A set of TOpenURLOptionStyle, one bit each.
  using TOpenURLOptions = uint32_t;
  static constexpr TOpenURLOptions Option(TOpenURLOptionStyle style) { return 1u << style; }

  // Status codes of OnWininetStatus.
  static constexpr int kStatusHandleCreated = 60;
  static constexpr int kStatusSendingRequest = 30;
  static constexpr int kStatusResponseReceived = 41;
  static constexpr int kStatusRequestComplete = 100;
  static constexpr int kStatusHandleClosing = 70;
  // OnError's code for a transfer that failed (connection, TLS, time-out);
  // ErrorText names the cause.
  static constexpr int kTransferFailed = 12002;

  using TNotify = std::function<void(TzWininetHttp* sender)>;

  explicit TzWininetHttp(TWininetHttpSettings settings = {});
  TzWininetHttp(const TzWininetHttp&) = delete;
  TzWininetHttp& operator=(const TzWininetHttp&) = delete;
  virtual ~TzWininetHttp();

  // Aborts a running request and starts url (after the close of the old one).
  void Get(const std::string& url);
  void Close();

  // The reply's header lines, the status line first, each ended by CRLF.
  std::string RawHeaders() const { return RawHeaders_; }
  long StatusCode() const { return StatusCode_; }
  int64_t ContentLength() const { return ContentLength_; }
  int64_t BytesReceived() const { return static_cast<int64_t>(Response_.size()); }
  const std::string& ResponseStream() const { return Response_; }
  bool Finished() const { return Finished_; }
  const std::string& ErrorText() const { return ErrorText_; }
  // The request flags the options stand for (most change nothing here).
  uint32_t RequestFlags() const { return RequestFlags_; }
  TOpenURLOptions OpenURLOptions() const { return OpenURLOptions_; }
  void SetOpenURLOptions(TOpenURLOptions options);

  std::vector<std::string> HttpHeaders{"Content-Type: application/x-www-form-urlencoded"};
  std::string PostData;
  std::string HttpVersion = "HTTP/1.1";
  std::string HttpReferrer;
  THttpMethod HttpMethod = hmGET;
  std::string UserAgent;
  // Kept, not used: the proxy comes from the environment.
  std::string ProxyHost;
  int ProxyPort = 0;
  std::string ProxyBypass;
  std::string AcceptType = "*/*";

  // Published for the forms that assign them; never fired.
  TNotify OnConnected, OnConnecting, OnConnectionClosed, OnConnectionClosing;
  std::function<void(TzWininetHttp* sender, int status)> OnWininetStatus;
  TNotify OnDocumentCompleted;
  std::function<void(TzWininetHttp* sender, int code)> OnError;
  std::function<void(TzWininetHttp* sender, int64_t bytesReceived)> OnReceived;
  // Asked when the proxy wants credentials (407): true with user and password
  // filled sends again; without it, or on false, the 407 reply is read.
  std::function<bool(TzWininetHttp* sender, std::string& user, std::string& password)> OnProxyCredentials;

 protected:
  virtual void ClearData() { Response_.clear(); }
  virtual void WriteData(const std::string& chunk) { Response_ += chunk; }
  virtual void DoReceiveChunk(const std::string& chunk);
  virtual void DoError(int code);
  virtual void DoDocumentCompleted();

 private:
  struct TRun;
  void Start();
  void OnRunClosed(const std::shared_ptr<TRun>& run);
  template <class TFn>
  void Post(const std::shared_ptr<TRun>& run, TFn fn);

  TWininetHttpSettings Settings_;
  std::string Url_;
  TOpenURLOptions OpenURLOptions_ = 0;
  uint32_t RequestFlags_ = 0;
  long StatusCode_ = 0;
  int64_t ContentLength_ = 0;
  std::string RawHeaders_;
  std::string Response_;
  std::string ErrorText_;
  std::string ProxyUser_, ProxyPassword_;
  bool Finished_ = true;
  bool Closing_ = false;
  bool RestartPending_ = false;
  std::shared_ptr<TRun> Run_;
  // Events posted to the UI thread find the component through this, and
  // nothing once it is gone.
  std::shared_ptr<TzWininetHttp*> Self_;
};

}  // namespace yoxa
