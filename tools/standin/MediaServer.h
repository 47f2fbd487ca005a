#pragma once
// The stand-in's media server, as the service's FTP host is: uploads go over
// FTP to the folder MediaRoot (tools/standin/ftp_standin.py under Debian's
// python3 with pyftpdlib, a child process started with the stand-in when its
// options name the script, stopped when it stops), and what lies under its
// "uploadimg/" is read back over HTTP from the server "media" at the same
// paths ("/uploadimg/pbig/00/21/2101.jpg"), so the client shows an uploaded
// picture. Every user id logs in with the upload password that request 506
// hands out (TUserFilesState::UploadPassword as the stand-in starts).
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace yoxa::standin {

struct TStandinOptions;

inline constexpr const char* kMediaServer = "media";
// The FTP side's name in the ports file.
inline constexpr const char* kMediaFtpPort = "ftp";
// The only folder the HTTP side serves.
inline constexpr const char* kUploadedPicturesFolder = "uploadimg";

// StateDir / "media": the FTP root; "uploadimg/" is made in it at the start.
std::filesystem::path MediaRoot(const TStandinOptions& options);
// The bytes of the regular file at rest below folder of the media root; none
// unless every part of rest is a bare name and no part is a link.
std::optional<std::string> ReadMediaFile(const TStandinOptions& options, const char* folder, const std::string& rest);

struct TMediaServerState {
  std::mutex Mutex;
  pid_t Pid = 0;
  int FtpPort = 0;  // 0: no FTP side runs
  // Why no FTP side runs although the options named one; empty otherwise.
  std::string Error;
};

}  // namespace yoxa::standin
