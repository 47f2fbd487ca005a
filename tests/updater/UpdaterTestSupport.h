#pragma once
// What the fetcher's tests share: the stand-in with its update mirror running
// in-process on 127.0.0.1, and the ranges a server was asked for.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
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

// Bytes that differ from offset to offset, so a byte at the wrong place shows.
inline std::string PatternBytes(size_t count, unsigned seed = 7) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  }
  return bytes;
}

}  // namespace yoxa::test
