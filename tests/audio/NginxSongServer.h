#pragma once
// Debian's nginx serving the build's test songs on a free loopback port, with
// a generated configuration in a private folder, as one process of the test's
// own user (no master, no daemon), ended by its pid. Under /moved/ every song
// answers with a redirect to its place under /mp3/, as a web server that
// moved its songs does.
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"

namespace yoxa::test {

inline constexpr char kNginxProgram[] = "/usr/sbin/nginx";

class TNginxSongServer {
 public:
  explicit TNginxSongServer(const std::filesystem::path& songs) : Port_(FreeLoopbackPort()) {
    if (!std::filesystem::exists(kNginxProgram)) return;
    const std::string folder = Folder_.Path().string();
    std::filesystem::create_directories(Folder_ / "logs");
    const std::string config = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + folder +
                               "/nginx.pid;\nerror_log " + folder + "/logs/error.log;\n" +
                               "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                               "  client_body_temp_path " +
                               folder + "/body;\n  proxy_temp_path " + folder + "/proxy;\n  fastcgi_temp_path " +
                               folder + "/fastcgi;\n  uwsgi_temp_path " + folder + "/uwsgi;\n  scgi_temp_path " +
                               folder +
                               "/scgi;\n  types { audio/mpeg mp3; audio/ogg ogg; }\n"
                               "  server {\n    listen 127.0.0.1:" +
                               std::to_string(Port_) + ";\n" + "    location /mp3/ { alias " + songs.string() +
                               "/; }\n" + "    location ~ ^/moved/(.*)$ { return 302 /mp3/$1; }\n  }\n}\n";
    WriteFileAtomically(Folder_ / "nginx.conf", config);
    Pid_ = StartProcess(kNginxProgram, {"-p", folder, "-c", folder + "/nginx.conf", "-e", folder + "/logs/error.log"});
    Ready_ = Pid_ > 0 && WaitUntil([this] { return LoopbackPortAnswers(Port_); }, 20000);
  }
  TNginxSongServer(const TNginxSongServer&) = delete;
  TNginxSongServer& operator=(const TNginxSongServer&) = delete;
  ~TNginxSongServer() {
    if (Pid_ <= 0) return;
    ::kill(Pid_, SIGTERM);
    if (!WaitProcess(Pid_, 10000)) {
      ::kill(Pid_, SIGKILL);
      WaitProcess(Pid_, 10000);
    }
  }
  // False when nginx is not installed (outside CI) or did not come up.
  bool Ready() const { return Ready_; }
  static bool Installed() { return std::filesystem::exists(kNginxProgram); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port_) + path; }

 private:
  TTempFolder Folder_{"yoxa-nginx-"};
  int Port_;
  pid_t Pid_ = -1;
  bool Ready_ = false;
};

}  // namespace yoxa::test
