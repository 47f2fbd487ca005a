#pragma once
// Debian's nginx for the tests that need a real web server: one process of
// the test's own user (no master, no daemon) on a free loopback port, its
// configuration, logs and temporary files in a private folder, ended by its
// pid. The test gives the server blocks; the rest of the configuration keeps
// nginx out of the system's own folders.
#include <filesystem>
#include <string>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"

namespace yoxa::test {

class TNginxProcess {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";
  // False outside CI when nginx is not installed (CI installs it).
  static bool Installed() { return std::filesystem::exists(kProgram); }

  // Chooses the port and the folder; Start runs the server.
  TNginxProcess() = default;

  // Runs nginx with these blocks inside its "http" block (each server
  // listening on Listen()); true once the port answers. False when nginx is
  // not installed or did not come up (ErrorLog() tells why).
  bool Start(const std::string& serverBlocks) {
    if (!Installed()) return false;
    const std::string folder = Folder().string();
    std::filesystem::create_directories(Folder() / "logs");
    std::filesystem::create_directories(Folder() / "temp");
    std::string temps;
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      temps += std::string("  ") + kind + "_temp_path " + folder + "/temp/" + kind + ";\n";
    }
    WriteFileAtomically(Folder() / "nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " +
                                                     folder + "/nginx.pid;\nerror_log " + folder +
                                                     "/logs/error.log;\nevents { worker_connections 64; }\n"
                                                     "http {\n  access_log off;\n" +
                                                     temps + serverBlocks + "}\n");
    // The port was free when it was chosen, not reserved: another program
    // of a run side by side can take it first, and then a server of its own
    // answers there. nginx writes its pid file only once its sockets are
    // bound, so the file and the answer together are this server's.
    const std::filesystem::path pidFile = Folder() / "nginx.pid";
    return Server_.Start(kProgram, {"-p", folder, "-c", folder + "/nginx.conf", "-e", folder + "/logs/error.log"}, true,
                         [this, pidFile] { return std::filesystem::exists(pidFile) && LoopbackPortAnswers(Port()); });
  }

  bool Ready() const { return Server_.Ready(); }
  int Port() const { return Server_.Port(); }
  // The address a server block listens on: "127.0.0.1:<port>".
  std::string Listen() const { return "127.0.0.1:" + std::to_string(Server_.Port()); }
  std::string Url(const std::string& path) const { return "http://" + Listen() + path; }
  // The private folder, for what a server block serves.
  const std::filesystem::path& Folder() const { return Server_.Folder().Path(); }
  std::string ErrorLog() const { return TryReadWholeFile(Folder() / "logs" / "error.log").value_or(""); }

 private:
  TLoopbackServer Server_{"yoxa-nginx-"};
};

}  // namespace yoxa::test
