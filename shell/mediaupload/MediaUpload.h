#pragma once
// The client's one way onto the media server: the upload password of the
// logged-in user (request 506), then an FTP store or delete under that user's
// name, each with connect, stall and whole-transfer limits. The profile
// dialog, the upload page and the program editor use it. Blocking: call it on
// a worker thread (or through a wait that keeps serving the UI thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace yoxa {

class TCustomCommAgent;
struct TServerConfig;

// What request 506 answers when the service makes no upload possible now.
inline constexpr const char* kNoUploadPassword = "-1";
inline constexpr int kMediaConnectTimeoutMs = 30'000;
// One upload or delete that takes longer than this is cut off (each call has
// its own limit: nothing carries over to the next upload).
inline constexpr int kMediaUploadTimeoutMs = 120'000;
// A transfer that moves no byte, or a server that gives no answer, this long.
inline constexpr int kMediaStallTimeoutMs = 60'000;

struct TMediaUploadSettings {
  // The logged-in user's request agent (request 506); without one nothing is sent.
  TCustomCommAgent* Agent = nullptr;
  // The media server; without a host no upload or delete is made.
  std::string FtpHost;
  int32_t FtpPort = 21;
  // The web address its uploaded files are read at ("http://127.0.0.1:8080");
  // empty: "http://" + FtpHost.
  std::string WebAddress;
  // The user's id, his login on the media server; without one nothing is sent.
  std::string UserId;
  int ConnectTimeoutMs = kMediaConnectTimeoutMs;
  int TimeoutMs = kMediaUploadTimeoutMs;  // 0: none
  int StallTimeoutMs = kMediaStallTimeoutMs;
};

// Progress of one transfer, called on the transfer's thread; Stop, when set,
// is read there too: the transfer ends as Stopped soon after it turns true,
// so no other thread ever touches the connection.
struct TMediaTransferEvents {
  std::function<void(int64_t total)> WorkBegin;
  std::function<void(int64_t sent)> Work;
  const std::atomic<bool>* Stop = nullptr;
};

enum class TMediaUploadResult {
  Done,           // stored (or deleted), and registered where asked
  NoUploadRight,  // request 506 gave "-1" (or nothing): no connection was made
  Failed,         // no agent or user given, or the transfer failed; the cause is on stderr, without the password
  Stopped,        // the events' Stop flag ended the transfer
  NotRegistered,  // stored, but the registering request gave another status than "000"
};

// The media server the start-up configuration names (FTP_HOST, FTP_PORT,
// MEDIA_WEB_URL) put into the settings: the client's own, for a caller whose
// settings name no server of their own.
void SetConfiguredMediaServer(TMediaUploadSettings& settings, const TServerConfig& config);
// The same for settings whose FtpHost is empty; a server the caller named
// (its own settings, a test's) is kept as it is.
void UseConfiguredMediaServerUnlessNamed(TMediaUploadSettings& settings, const TServerConfig& config);

// The web address of a file stored at the server path ("/uploadimg/..."): the
// media server's web address followed by the path, as pictures are registered
// and shown.
std::string MediaFileAddress(const TMediaUploadSettings& settings, const std::string& serverPath);

// Stores the bytes at the server path ("/uploadimg/user/00/12/1234.jpg"),
// whose folder must exist there, logged in as the user with the
// password of request 506.
TMediaUploadResult UploadToMediaServer(const TMediaUploadSettings& settings, const std::string& serverPath,
                                       std::string_view bytes, const TMediaTransferEvents& events = {});

// UploadToMediaServer, then, when stored, the registering request (508, 509,
// 516: it returns the request's status), whose status "000" gives Done.
TMediaUploadResult UploadAndRegister(const TMediaUploadSettings& settings, const std::string& serverPath,
                                     std::string_view bytes, const std::function<std::string()>& registerOnServer,
                                     const TMediaTransferEvents& events = {});

// Deletes the file at the server path, with the same login and limits.
TMediaUploadResult DeleteFromMediaServer(const TMediaUploadSettings& settings, const std::string& serverPath);

}  // namespace yoxa
