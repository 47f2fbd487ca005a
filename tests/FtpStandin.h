#pragma once
// The stand-in's media server for the tests that upload: one process of
// tools/standin/ftp_standin.py per object, with one account.
#include <cstdlib>
#include <filesystem>
#include <optional>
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
// python3) with one account, stopped when the object goes.
class TFtpStandin {
 public:
  TFtpStandin(const std::filesystem::path& folder, const std::string& user, const std::string& password,
              const std::string& mode = "normal")
      : Root(folder / "ftp-root") {
    std::filesystem::create_directories(Root);
    const std::filesystem::path portFile = folder / "ftp-port";
    // Never on the command line, which every user sees.
    const std::filesystem::path passwordFile = folder / "ftp-password";
    WriteFileAtomically(passwordFile, password, 0600);
    Pid_ = StartProcess("/usr/bin/python3",
                        {FtpStandinScript().string(), "--root", Root.string(), "--port-file", portFile.string(),
                         "--user", user, "--password-file", passwordFile.string(), "--mode", mode});
    WaitUntil([&] { return std::filesystem::exists(portFile); });
    const std::optional<std::string> text = TryReadWholeFile(portFile);
    Port = text ? std::atoi(text->c_str()) : 0;
  }
  ~TFtpStandin() {
    ::kill(Pid_, SIGTERM);
    WaitProcess(Pid_, -1);
  }
  std::filesystem::path Root;
  int Port = 0;

 private:
  pid_t Pid_ = 0;
};

}  // namespace yoxa::test
