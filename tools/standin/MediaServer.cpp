#include "tools/standin/MediaServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::standin {

namespace fs = std::filesystem;

fs::path MediaRoot(const TStandinOptions& options) { return options.StateDir / "media"; }

namespace {

// The FTP side listens within this long or is given up.
constexpr auto kFtpStartLimit = std::chrono::seconds(10);
constexpr int kFtpStopLimitMs = 5000;
// What ftp_standin.py ends with when python3 has no pyftpdlib.
constexpr int kNoFtpLibraryExitCode = 3;

// Where the FTP side writes its port once it listens; gone when it stops.
fs::path FtpPortFile(const TStandinOptions& options) { return options.StateDir / "media-ftp-port"; }

// The parts of the rest of an address below "uploadimg/"; nullopt unless
// every part is a bare name (no "..", no empty part).
std::optional<std::vector<std::string>> UploadedFileParts(const std::string& rest) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = rest.find('/', start);
    const std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || SafeBareFileName(part) != part) return std::nullopt;
    parts.push_back(part);
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// The bytes of the regular file below "uploadimg/" that the parts name, each
// folder and the file opened without following a link, so a link planted in
// the folder (by an upload or anyone else) never reaches what it points at.
std::optional<std::string> ReadUploadedFile(const fs::path& root, const std::vector<std::string>& parts,
                                            const char* top = kUploadedPicturesFolder) {
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int folder = ::open((root / top).c_str(), kFolderFlags);
  for (size_t i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(folder, parts[i].c_str(), kFolderFlags);
    ::close(folder);
    folder = next;
  }
  if (folder < 0) return std::nullopt;
  const TFileDescriptor file(::openat(folder, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  ::close(folder);
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

const char* ContentTypeOf(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".png") return "image/png";
  if (extension == ".gif") return "image/gif";
  if (extension == ".bmp") return "image/bmp";
  return "application/octet-stream";
}

void ServeUploadedFile(const fs::path& root, const httplib::Request& request, httplib::Response& response) {
  const std::optional<std::vector<std::string>> parts = UploadedFileParts(request.matches[1]);
  const std::optional<std::string> bytes = parts ? ReadUploadedFile(root, *parts) : std::nullopt;
  if (!bytes) {
    response.status = 404;
    return;
  }
  response.set_content(*bytes, ContentTypeOf(parts->back()));
}

}  // namespace

std::optional<std::string> ReadMediaFile(const TStandinOptions& options, const char* folder, const std::string& rest) {
  const std::optional<std::vector<std::string>> parts = UploadedFileParts(rest);
  return parts ? ReadUploadedFile(MediaRoot(options), *parts, folder) : std::nullopt;
}

namespace {

// Why the FTP side ended before it listened.
std::string EndedEarly(const fs::path& script, std::optional<int> exitCode) {
  std::string reason = "the FTP server " + script.string() + " ended before it listened";
  if (exitCode == kNoFtpLibraryExitCode) return reason + ": pyftpdlib is missing (install python3-pyftpdlib)";
  if (exitCode) reason += " (exit code " + std::to_string(*exitCode) + ")";
  return reason + "; its output is above";
}

void StopFtp(TMediaServerState& state, const fs::path& portFile) {
  if (state.Pid <= 0) return;
  ::kill(state.Pid, SIGTERM);
  if (!WaitProcess(state.Pid, kFtpStopLimitMs)) {
    ::kill(state.Pid, SIGKILL);
    WaitProcess(state.Pid, -1);
  }
  state.Pid = 0;
  state.FtpPort = 0;
  // The server removes it as it stops; not when it had to be killed.
  std::error_code ignored;
  fs::remove(portFile, ignored);
}

// Starts the FTP side and waits until it listens; a failure leaves the
// reason in state.Error and the stand-in running without it.
void StartFtp(TStandin& standin, TMediaServerState& state, const fs::path& root) {
  const TStandinOptions& options = standin.Options();
  std::string password;
  {
    auto& files = standin.State<TUserFilesState>(kUserFilesModule);
    std::lock_guard<std::mutex> lock(files.Mutex);
    password = files.UploadPassword;
  }
  std::error_code error;
  if (!fs::exists(options.MediaPython, error)) {
    state.Error = options.MediaPython.string() + " is missing (install python3 and python3-pyftpdlib)";
    return;
  }
  const fs::path portFile = FtpPortFile(options);
  fs::remove(portFile, error);
  // The password goes in a file only this user reads: a command line is
  // there for every user of the machine to see.
  const fs::path passwordFile = options.StateDir / "media-ftp-password";
  pid_t pid = 0;
  try {
    WriteFileAtomically(passwordFile, password, 0600);
    pid = StartProcess(options.MediaPython,
                       {options.MediaScript.string(), "--root", root.string(), "--port-file", portFile.string(),
                        "--any-user", "--password-file", passwordFile.string(), "--make-folders", "--watch-parent"});
  } catch (const std::exception& failure) {
    state.Error = failure.what();
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kFtpStartLimit;
  while (!fs::exists(portFile, error) && IsProcessRunning(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::optional<std::string> text = TryReadWholeFile(portFile);
  const int port = text ? std::atoi(text->c_str()) : 0;
  if (port > 0) {
    state.Pid = pid;
    state.FtpPort = port;
    standin.AddOtherPort(kMediaFtpPort, port);
    return;
  }
  if (!IsProcessRunning(pid)) {
    state.Error = EndedEarly(options.MediaScript, WaitProcess(pid, 0));
    return;
  }
  state.Pid = pid;
  StopFtp(state, portFile);
  state.Error = "the FTP server " + options.MediaScript.string() + " did not listen within 10 s";
}

void RegisterMedia(TStandin& standin) {
  const fs::path root = MediaRoot(standin.Options());
  auto& server = standin.Server(kMediaServer);
  // Read only: nothing but GET of a file below "uploadimg/".
  server.Get(std::string("/") + kUploadedPicturesFolder + "/(.+)",
             [root](const httplib::Request& request, httplib::Response& response) {
               ServeUploadedFile(root, request, response);
             });
  if (standin.Options().MediaScript.empty()) return;
  auto& state = standin.State<TMediaServerState>(kMediaServer);
  std::lock_guard<std::mutex> lock(state.Mutex);
  state.Error.clear();
  std::error_code error;
  fs::create_directories(root / kUploadedPicturesFolder, error);
  if (error) {
    state.Error = "cannot make " + (root / kUploadedPicturesFolder).string() + ": " + error.message();
    return;
  }
  StartFtp(standin, state, root);
}

void StopMedia(TStandin& standin) {
  auto& state = standin.State<TMediaServerState>(kMediaServer);
  std::lock_guard<std::mutex> lock(state.Mutex);
  StopFtp(state, FtpPortFile(standin.Options()));
}

TModuleRegistrar registrar{kMediaServer, &RegisterMedia, &StopMedia};

}  // namespace

}  // namespace yoxa::standin
