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
#include "tests/msn/NginxProcess.h"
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

// nginx (tests/msn/NginxProcess.h) serving Root() with its own ETag and
// Last-Modified and ranges, each connection held to RateBytes per second (so a
// download can be cut half way). Available() is false when nginx is not
// installed; in CI (which installs it) a test must not skip then.
class TNginxMirror {
 public:
  static bool Available() { return TNginxProcess::Installed(); }

  explicit TNginxMirror(int64_t rateBytes) {
    std::filesystem::create_directories(Root());
    if (!Nginx_.Start("  server {\n    listen " + Nginx_.Listen() + ";\n    root " + Root().string() +
                      ";\n    limit_rate " + std::to_string(rateBytes) + ";\n  }\n")) {
      ADD_FAILURE() << "nginx did not answer: " << Nginx_.ErrorLog();
    }
  }
  std::filesystem::path Root() const { return Nginx_.Folder() / "www"; }
  std::string Url(const std::string& name) const { return Nginx_.Url("/" + name); }

 private:
  TScopedEnv NoProxy_{"no_proxy", std::string("127.0.0.1,localhost,.localhost")};
  TScopedEnv NoHttpProxy_{"http_proxy", std::nullopt};
  TNginxProcess Nginx_;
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
