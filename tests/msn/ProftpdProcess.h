#pragma once
// Debian's proftpd for the tests that upload to a real FTP server: one
// standalone server on a free loopback port, passive transfers only, its
// configuration, logs and user file in a private folder, ended by its pid. It
// has one account of its own (not a user of the machine), shut in its own
// folder; the folder outlives the server, so that a server started again
// with other limits serves the same files.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"

namespace yoxa::test {

class TProftpdProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/proftpd";
  // The account's password, kept in the server's user file as this SHA-512
  // crypt hash of it.
  static constexpr const char* kPassword = "yx-media-7Qm";
  static constexpr const char* kPasswordHash =
      "$6$IHF6lJbf3YMmj4p6$dnsmi617nF9fevCZZbTj1hM.EYNVBZeUXvZRVMLfdetpjbmXPuM3FWi5gM8W0EoQG9kOMFjFYhVx1FKnyrLxp0";
  // False outside CI when proftpd is not installed (CI installs it).
  static bool Installed() { return std::filesystem::exists(kProgram); }
  // Shutting the account in its folder takes root (CI runs as root).
  static bool CanRun() { return Installed() && ::geteuid() == 0; }

  // The account user (a name of the test's choosing), its folder made; Start
  // runs the server.
  explicit TProftpdProcess(const std::string& user) : User_(user) {
    std::filesystem::create_directories(Home());
    // The account's own uid when it logs in: nobody's, which owns its folder.
    ::chmod(Files_.Path().c_str(), 0755);
    ChownAll(Home());
  }

  // Runs a server (a running one is ended first) with these lines added to
  // its configuration ("MaxStoreFileSize 1 Mb"); true once its port
  // answers. A server started again has another port.
  bool Start(const std::string& extraConfig = {}) {
    Server_.reset();
    if (!CanRun()) return false;
    Server_ = std::make_unique<TLoopbackServer>("yoxa-proftpd-");
    const std::string folder = Folder().string();
    WriteFileAtomically(Folder() / "passwd",
                        User_ + ":" + kPasswordHash + ":" + std::to_string(kUid) + ":" + std::to_string(kUid) +
                            "::" + Home().string() + ":/bin/false\n",
                        0600);
    WriteFileAtomically(Folder() / "group", "yoxa-media:x:" + std::to_string(kUid) + ":\n");
    // Run in the foreground (-n), the server logs to its standard error,
    // which is /dev/null: it writes no log of its own.
    WriteFileAtomically(Folder() / "proftpd.conf",
                        "ServerType standalone\nServerName \"media server of the test\"\n"
                        "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nPort " +
                            std::to_string(Server_->Port()) +
                            "\nUser nobody\nGroup nogroup\nUmask 022\nAllowOverwrite on\n"
                            "DelayEngine off\nWtmpLog off\nUseReverseDNS off\nTransferLog NONE\n"
                            "PidFile " +
                            folder + "/proftpd.pid\nScoreboardFile " + folder +
                            "/proftpd.scoreboard\nAuthOrder mod_auth_file.c\nAuthUserFile " + folder +
                            "/passwd\nAuthGroupFile " + folder +
                            "/group\nRequireValidShell off\nDefaultRoot ~\n"
                            "<Limit EPRT PORT>\n  DenyAll\n</Limit>\n" +
                            extraConfig + "\n");
    return Server_->Start(kProgram, {"-n", "-c", folder + "/proftpd.conf"}, true);
  }

  int Port() const { return Server_ ? Server_->Port() : 0; }
  // The account's folder: "/" on the server.
  std::filesystem::path Home() const { return Files_.Path() / "home"; }
  // Makes a folder of the account (owned by it).
  void MakeFolder(const std::string& path) const {
    std::filesystem::create_directories(Home() / path);
    ChownAll(Home());
  }
  // The session processes the server runs now, one per connection.
  std::vector<pid_t> Sessions() const {
    std::vector<pid_t> sessions;
    if (!Server_) return sessions;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      const std::string stat = TryReadWholeFile(entry.path() / "stat").value_or("");
      // "pid (name) state ppid ...": the name may hold spaces, not ")".
      const size_t end = stat.rfind(')');
      if (end == std::string::npos || end + 4 >= stat.size()) continue;
      if (std::atoi(stat.c_str() + end + 4) == Server_->Pid()) sessions.push_back(pid);
    }
    return sessions;
  }

 private:
  static constexpr int kUid = 65534;
  const std::filesystem::path& Folder() const { return Server_->Folder().Path(); }
  // The account's files belong to the user the server runs it as; a file it
  // cannot take over makes the tests' uploads fail with the server's refusal.
  static void ChownAll(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    if (::chown(folder.c_str(), kUid, kUid) != 0) {
      throw std::runtime_error("chown " + folder.string() + ": " + std::strerror(errno));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (::lchown(entry.path().c_str(), kUid, kUid) != 0) {
        throw std::runtime_error("lchown " + entry.path().string() + ": " + std::strerror(errno));
      }
    }
  }

  std::string User_;
  TTempFolder Files_{"yoxa-proftpd-home-"};
  std::unique_ptr<TLoopbackServer> Server_;
};

}  // namespace yoxa::test
