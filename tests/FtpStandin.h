#pragma once
// The stand-in's media server for the tests that upload: one process of
// tools/standin/ftp_standin.py per object, with one account.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <signal.h>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"

namespace yoxa::test {

// tools/standin/ftp_standin.py of the source tree.
inline std::filesystem::path FtpStandinScript() {
  return std::filesystem::path(YOXA_TEST_DATA_DIR).parent_path().parent_path() / "tools/standin/ftp_standin.py";
}

// The stand-in's media server (tools/standin/ftp_standin.py under Debian's
// python3) with one account, stopped when the object goes. The server writes
// its port file once it listens and removes it when it stops, and it ends by
// itself when this program does (an aborted test or benchmark leaves none
// running). Throws std::runtime_error when the server does not come up.
class TFtpStandin {
 public:
  TFtpStandin(const std::filesystem::path& folder, const std::string& user, const std::string& password,
              const std::string& mode = "normal")
      : Root(folder / "ftp-root"), PortFile_(folder / "ftp-port") {
    std::filesystem::create_directories(Root);
    // A port file left by a server before this one (killed, or of an earlier
    // run) must not be taken for this server's.
    std::filesystem::remove(PortFile_);
    const std::filesystem::path portFile = PortFile_;
    // Never on the command line, which every user sees.
    const std::filesystem::path passwordFile = folder / "ftp-password";
    WriteFileAtomically(passwordFile, password, 0600);
    Pid_ = StartProcess("/usr/bin/python3",
                        {FtpStandinScript().string(), "--root", Root.string(), "--port-file", portFile.string(),
                         "--user", user, "--password-file", passwordFile.string(), "--mode", mode});
    std::optional<int> ended;
    WaitUntil([&] {
      if (std::filesystem::exists(PortFile_)) return true;
      ended = WaitProcess(Pid_, 0);
      return ended.has_value();
    });
    const std::optional<std::string> text = ended ? std::nullopt : TryReadWholeFile(PortFile_);
    Port = text ? std::atoi(text->c_str()) : 0;
    if (Port <= 0) {
      if (!ended) Stop();
      throw std::runtime_error("the FTP stand-in " + FtpStandinScript().string() +
                               (ended ? " ended before it listened (exit code " + std::to_string(*ended) + ")"
                                      : " wrote no port to " + PortFile_.string()));
    }
  }
  TFtpStandin(const TFtpStandin&) = delete;
  TFtpStandin& operator=(const TFtpStandin&) = delete;
  ~TFtpStandin() { Stop(); }

  std::filesystem::path Root;
  int Port = 0;

 private:
  void Stop() {
    ::kill(Pid_, SIGTERM);
    if (!WaitProcess(Pid_, 10'000)) {
      ::kill(Pid_, SIGKILL);
      WaitProcess(Pid_, -1);
    }
    // Gone with the server, also when it had to be killed.
    std::error_code ignored;
    std::filesystem::remove(PortFile_, ignored);
  }

  std::filesystem::path PortFile_;
  pid_t Pid_ = 0;
};

}  // namespace yoxa::test
