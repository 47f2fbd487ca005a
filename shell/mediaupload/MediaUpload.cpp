#include "shell/mediaupload/MediaUpload.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/HttpClient.h"
#include "service/PublicUnit.h"
#include "service/transport/CommAgent.h"

namespace yoxa {

namespace {

// The call names whom it acts for; a call without an agent or a user is a
// caller's fault, told on stderr, and makes no request and no connection.
bool NamesItsUser(const TMediaUploadSettings& settings, const char* what) {
  if (settings.Agent != nullptr && !settings.UserId.empty()) return true;
  std::fprintf(stderr, "%s: no %s given\n", what, settings.Agent == nullptr ? "request agent" : "user id");
  return false;
}

// A client logged in as the user, with the call's own limits.
void SetUpClient(THttpClient& ftp, const TMediaUploadSettings& settings, const std::string& password) {
  ftp.SetAllowFtp(true);
  ftp.SetFollowRedirects(false);
  ftp.SetConnectTimeout(settings.ConnectTimeoutMs);
  ftp.SetTotalTimeout(settings.TimeoutMs);
  ftp.SetStallTimeout(settings.StallTimeoutMs);
  ftp.SetServerCredentials(settings.UserId, password);
}

// The password of request 506, or empty when no upload can be made now.
std::string UploadPassword(const TMediaUploadSettings& settings) {
  std::string password = settings.Agent->GetUploadServer();
  if (password == kNoUploadPassword) password.clear();
  return password;
}

std::string AddressOf(const TMediaUploadSettings& settings, const std::string& serverPath) {
  return "ftp://" + settings.FtpHost + ":" + std::to_string(settings.FtpPort) +
         (serverPath.rfind('/', 0) == 0 ? "" : "/") + serverPath;
}

}  // namespace

void SetConfiguredMediaServer(TMediaUploadSettings& settings, const TServerConfig& config) {
  settings.FtpHost = config.FtpHost;
  settings.FtpPort = config.FtpPort;
  settings.WebAddress = config.MediaWebUrl;
}

void UseConfiguredMediaServerUnlessNamed(TMediaUploadSettings& settings, const TServerConfig& config) {
  if (settings.FtpHost.empty()) SetConfiguredMediaServer(settings, config);
}

std::string MediaFileAddress(const TMediaUploadSettings& settings, const std::string& serverPath) {
  std::string base = !settings.WebAddress.empty() ? settings.WebAddress
                     : !settings.FtpHost.empty()  ? "http://" + settings.FtpHost
                                                  : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + (serverPath.rfind('/', 0) == 0 ? "" : "/") + serverPath;
}

TMediaUploadResult UploadToMediaServer(const TMediaUploadSettings& settings, const std::string& serverPath,
                                       std::string_view bytes, const TMediaTransferEvents& events) {
  if (!NamesItsUser(settings, "media upload")) return TMediaUploadResult::Failed;
  const std::string password = UploadPassword(settings);
  if (password.empty() || settings.FtpHost.empty()) return TMediaUploadResult::NoUploadRight;
  const std::string url = AddressOf(settings, serverPath);
  // Once a byte of the file has gone out, the server holds a file under the
  // song's id; a transfer that does not end whole takes it away again, so
  // that no cut song is ever played or listed under that id.
  int64_t sent = 0;
  const auto removePart = [&] {
    if (sent == 0) return;
    try {
      THttpClient cleanup;
      SetUpClient(cleanup, settings, password);
      cleanup.DeleteFtpFile(url);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "media upload: the cut file stays: %s\n", error.what());
    }
  };
  try {
    THttpClient ftp;
    SetUpClient(ftp, settings, password);
    int64_t told = -1;
    ftp.SetProgress([&events, &told, &sent](const TTransferProgress& progress) {
      sent = std::max(sent, progress.Uploaded);
      if (events.Stop && events.Stop->load()) return false;
      // libcurl calls often; the count is told only when it moved.
      if (events.Work && progress.Uploaded != told) {
        told = progress.Uploaded;
        events.Work(told);
      }
      return true;
    });
    if (events.WorkBegin) events.WorkBegin(static_cast<int64_t>(bytes.size()));
    ftp.Upload(url, bytes);
    if (events.Work) events.Work(static_cast<int64_t>(bytes.size()));
    return TMediaUploadResult::Done;
  } catch (const EHttpCancelled&) {
    removePart();
    if (events.Stop && events.Stop->load()) return TMediaUploadResult::Stopped;
    std::fprintf(stderr, "media upload to %s: cancelled\n", url.c_str());
  } catch (const std::exception& error) {
    // The message names the address and the cause, never the password.
    std::fprintf(stderr, "media upload: %s\n", error.what());
    removePart();
  }
  return TMediaUploadResult::Failed;
}

TMediaUploadResult UploadAndRegister(const TMediaUploadSettings& settings, const std::string& serverPath,
                                     std::string_view bytes, const std::function<std::string()>& registerOnServer,
                                     const TMediaTransferEvents& events) {
  const TMediaUploadResult stored = UploadToMediaServer(settings, serverPath, bytes, events);
  if (stored != TMediaUploadResult::Done || !registerOnServer) return stored;
  return registerOnServer() == "000" ? TMediaUploadResult::Done : TMediaUploadResult::NotRegistered;
}

TMediaUploadResult DeleteFromMediaServer(const TMediaUploadSettings& settings, const std::string& serverPath) {
  if (!NamesItsUser(settings, "media delete")) return TMediaUploadResult::Failed;
  const std::string password = UploadPassword(settings);
  if (password.empty() || settings.FtpHost.empty()) return TMediaUploadResult::NoUploadRight;
  try {
    THttpClient ftp;
    SetUpClient(ftp, settings, password);
    ftp.DeleteFtpFile(AddressOf(settings, serverPath));
    return TMediaUploadResult::Done;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "media delete: %s\n", error.what());
  }
  return TMediaUploadResult::Failed;
}

}  // namespace yoxa
