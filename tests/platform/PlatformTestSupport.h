#pragma once
// Small fixtures the platform tests share: a private temporary folder, an
// environment variable set for one test only, a file size limit.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileUtils.h"

namespace yoxa::test {

class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::optional<std::string>& value) : Name_(name) {
    if (const char* old = std::getenv(name)) {
      Old_ = old;
    }
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;
  ~TScopedEnv() { Old_ ? setenv(Name_, Old_->c_str(), 1) : unsetenv(Name_); }

 private:
  const char* Name_;
  std::optional<std::string> Old_;
};

// A mkdtemp folder removed with everything in it when the test ends.
class TTempFolder {
 public:
  TTempFolder() : Path_(MakePrivateTempFolder("yoxa-test-")) {}
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(const std::string& name) const { return Path_ / name; }
  size_t EntryCount() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Path_)) {
      ++count;
    }
    return count;
  }

 private:
  std::filesystem::path Path_;
};

// Makes writes beyond `bytes` fail with EFBIG, as a full disk would (root
// ignores folder permissions, but not this limit).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &Old_);
    OldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &Old_);
    signal(SIGXFSZ, OldHandler_);
  }

 private:
  rlimit Old_{};
  sighandler_t OldHandler_;
};

}  // namespace yoxa::test
