#pragma once
// What the fetcher's tests share: the stand-in with its update mirror running
// in-process on 127.0.0.1, the ranges a server was asked for, and Debian's
// nginx serving a folder on 127.0.0.1 as a third-party mirror does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/msn/ProxyProcess.h"
#include "tools/standin/Mirror.h"
#include "tools/standin/Standin.h"

namespace yoxa::test {

class TMirrorStandin {
 public:
  TMirrorStandin() {
    standin::TStandinOptions options;
    options.StateDir = State_.Path();
    options.WithHttps = false;
    Standin_ = std::make_unique<standin::TStandin>(options);
    Standin_->Start();
  }
  standin::TStandin& Standin() { return *Standin_; }
  standin::TMirrorState& Mirror() { return Standin_->State<standin::TMirrorState>("mirror"); }
  std::string ResourceUrl(const std::string& name) const { return Standin_->BaseUrl("update") + "/netinstall/" + name; }
  // The Range headers of the GETs of /netinstall/<name>, in arrival order.
  std::vector<std::string> RangesAsked(const std::string& name) const {
    std::vector<std::string> ranges;
    for (const auto& request : Standin_->Log().ForServer("update")) {
      if (request.Method != "GET" || request.Path != "/netinstall/" + name) continue;
      const auto it = request.Headers.find("Range");
      ranges.push_back(it == request.Headers.end() ? std::string() : it->second);
    }
    return ranges;
  }
  size_t GetCount(const std::string& path) const {
    size_t count = 0;
    for (const auto& request : Standin_->Log().Snapshot()) {
      if (request.Method == "GET" && request.Path == path) ++count;
    }
    return count;
  }
  const std::filesystem::path& StateDir() const { return State_.Path(); }

 private:
  TScopedEnv NoProxy_{"no_proxy", std::string("127.0.0.1,localhost,.localhost")};
  TScopedEnv NoHttpProxy_{"http_proxy", std::nullopt};
  TTempFolder State_;
  std::unique_ptr<standin::TStandin> Standin_;
};

// nginx on a port of its own, serving Root() with its own ETag and
// Last-Modified and ranges, each connection held to RateBytes per second (so a
// download can be cut half way). Available() is false when nginx is not
// installed; in CI (which installs it) a test must not skip then.
class TNginxMirror {
 public:
  static constexpr const char* kProgram = "/usr/sbin/nginx";
  static bool Available() { return std::filesystem::exists(kProgram); }

  explicit TNginxMirror(int64_t rateBytes) {
    std::filesystem::create_directories(Folder_ / "www");
    std::filesystem::create_directories(Folder_ / "temp");
    Port_ = FreeLoopbackPort();
    const std::string dir = Folder_.Path().string();
    std::string temps;
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      temps += std::string("  ") + kind + "_temp_path " + dir + "/temp/" + kind + ";\n";
    }
    WriteFileAtomically(Folder_ / "nginx.conf",
                        "daemon off;\nmaster_process off;\nerror_log " + dir + "/error.log;\npid " + dir +
                            "/nginx.pid;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n" + temps +
                            "  server {\n    listen 127.0.0.1:" + std::to_string(Port_) + ";\n    root " + dir +
                            "/www;\n    limit_rate " + std::to_string(rateBytes) + ";\n  }\n}\n");
    Pid_ = StartProcess(kProgram, {"-p", dir, "-c", dir + "/nginx.conf"}, std::nullopt, true);
    const bool up = WaitUntil([&] {
      try {
        THttpClient http;
        return http.Head(Url("")).StatusCode > 0;
      } catch (...) {
        return false;
      }
    });
    if (!up) ADD_FAILURE() << "nginx did not answer: " << TryReadWholeFile(Folder_ / "error.log").value_or("");
  }
  ~TNginxMirror() {
    ::kill(Pid_, SIGTERM);
    if (!WaitProcess(Pid_, 10000)) {
      ::kill(Pid_, SIGKILL);
      WaitProcess(Pid_, -1);
    }
  }
  std::filesystem::path Root() const { return Folder_ / "www"; }
  std::string Url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(Port_) + "/" + name; }

 private:
  TScopedEnv NoProxy_{"no_proxy", std::string("127.0.0.1,localhost,.localhost")};
  TScopedEnv NoHttpProxy_{"http_proxy", std::nullopt};
  TTempFolder Folder_{"yoxa-nginx-"};
  int Port_ = 0;
  pid_t Pid_ = -1;
};

// Bytes that differ from offset to offset, so a byte at the wrong place shows.
inline std::string PatternBytes(size_t count, unsigned seed = 7) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  }
  return bytes;
}

}  // namespace yoxa::test
