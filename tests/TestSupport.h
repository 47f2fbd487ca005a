#pragma once
// Small fixtures the test programs share: a private temporary folder, an
// environment variable set for one test only, a file size limit, no room for
// a new thread, waiting for an event while the UI thread is served, running
// the test program again as a second copy, the bytes a thread has read, what
// a killed write leaves behind, and byte and GBK texts written in the tests.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"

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
  explicit TTempFolder(std::string_view prefix = "yoxa-test-") : Path_(MakePrivateTempFolder(prefix)) {}
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
  }
  const std::filesystem::path& Path() const { return Path_; }
  std::filesystem::path operator/(const std::string& name) const { return Path_ / name; }
  // The name of a file in the folder, as the routines that take a file name want it.
  std::string File(const std::string& name) const { return (Path_ / name).string(); }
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

// Lowers the address-space limit to what the process maps now and a little
// more, so that no new thread's stack fits (what happens without a thread);
// the limit comes back when it goes. Only in a second copy of a test program
// (RunAsSecondCopy): every other thread runs short of memory meanwhile.
class TNoRoomForThreads {
 public:
  TNoRoomForThreads() {
    getrlimit(RLIMIT_AS, &Old_);
    const std::optional<std::string> status = TryReadWholeFile("/proc/self/status");
    const size_t at = status ? status->find("VmSize:") : std::string::npos;
    if (at == std::string::npos) return;
    const rlim_t mappedBytes = static_cast<rlim_t>(std::strtoull(status->c_str() + at + 7, nullptr, 10)) * 1024;
    rlimit limit = Old_;
    limit.rlim_cur = mappedBytes + kSmallAllocationsBytes;
    setrlimit(RLIMIT_AS, &limit);
  }
  TNoRoomForThreads(const TNoRoomForThreads&) = delete;
  TNoRoomForThreads& operator=(const TNoRoomForThreads&) = delete;
  ~TNoRoomForThreads() { setrlimit(RLIMIT_AS, &Old_); }

 private:
  // Room for small allocations, far below a thread's stack (8 MiB).
  static constexpr rlim_t kSmallAllocationsBytes = 1u << 20;
  rlimit Old_{};
};

// Serves the UI thread until done() holds; false when the limit passed first.
// The fetcher's programs link no Qt and have no UI thread to serve
// (YOXA_WITHOUT_UI_THREAD): there a wait only sleeps between its checks.
inline bool WaitUntil(const std::function<bool()>& done, int limitMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
#ifdef YOXA_WITHOUT_UI_THREAD
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
#else
    SleepWithMessages(2);
#endif
  }
  return true;
}

// Starts this test program again running only testName (a test that acts as
// the second copy when the environment variables given are set; they are set
// for the start only) and serves the UI thread until it ends. Its exit code;
// nothing when it still ran at the limit. through: a program (and its
// arguments) that runs the copy, as "unshare --net" runs it in a network of
// its own.
inline std::optional<int> RunAsSecondCopy(const std::string& testName,
                                          const std::vector<std::pair<const char*, std::string>>& environment,
                                          int limitMs = 60000, const std::vector<std::string>& through = {}) {
  pid_t child = 0;
  {
    std::vector<std::unique_ptr<TScopedEnv>> set;
    for (const auto& [name, value] : environment) {
      set.push_back(std::make_unique<TScopedEnv>(name, value));
    }
    const std::string filter = "--gtest_filter=" + testName;
    if (through.empty()) {
      child = StartProcess("/proc/self/exe", {filter});
    } else {
      std::vector<std::string> args(through.begin() + 1, through.end());
      args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
      args.push_back(filter);
      child = StartProcess(through.front(), args);
    }
  }
  std::optional<int> exitCode;
  WaitUntil(
      [&] {
        exitCode = WaitProcess(child, 0);
        return exitCode.has_value();
      },
      limitMs);
  return exitCode;
}

// The bytes this thread has read so far, as the kernel counts them
// (/proc/thread-self/io "rchar"): a reader that must stop early is checked by
// how much it read. Reading the count adds a few hundred bytes.
inline uint64_t BytesReadByThisThread() {
  const std::optional<std::string> io = TryReadWholeFile("/proc/thread-self/io");
  const size_t at = io ? io->find("rchar: ") : std::string::npos;
  return at == std::string::npos ? 0 : std::strtoull(io->c_str() + at + 7, nullptr, 10);
}

// What writes of a file that were killed half-way leave beside it: a
// temporary of its own, a link named like one (to a file elsewhere that must
// stay whole) and another file's temporary. LeftAsExpected: after the file's
// store opened, only the other file's temporary and the link's target remain.
class TKilledWriteLeftovers {
 public:
  explicit TKilledWriteLeftovers(const std::filesystem::path& file)
      : Folder_(file.parent_path()),
        Stale_(Folder_ / ("." + file.filename().string() + ".tmp-k1lled00")),
        Link_(Folder_ / ("." + file.filename().string() + ".tmp-l1nk0000")),
        Other_(Folder_ / ("." + file.filename().string() + "x.tmp-k1lled00")),
        Target_(Outside_.Path() / "target") {
    WriteFileAtomically(Stale_, "half a file");
    WriteFileAtomically(Other_, "another file's write");
    WriteFileAtomically(Target_, "elsewhere");
    std::filesystem::create_symlink(Target_, Link_);
  }
  // A text saying what is wrong; empty when all is as expected.
  std::string LeftAsExpected() const {
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(Stale_, ignored))) return "the stale temporary stays";
    if (std::filesystem::exists(std::filesystem::symlink_status(Link_, ignored))) return "the link stays";
    if (TryReadWholeFile(Target_) != "elsewhere") return "the link's target was touched";
    if (TryReadWholeFile(Other_) != "another file's write") return "another file's temporary was touched";
    return {};
  }

 private:
  TTempFolder Outside_;
  std::filesystem::path Folder_, Stale_, Link_, Other_, Target_;
};

// Bytes written as numbers, for the files compared byte for byte.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// A GBK text written in the test as UTF-8.
inline std::string G(const char* utf8) { return Utf8ToGbk(utf8); }

// A parameterised case's test name made of the words that describe it, each
// begun in upper case ("0 bytes, not numbers" gives "0BytesNotNumbers");
// what is neither a letter nor a digit goes.
inline std::string CaseName(std::string_view words) {
  std::string name;
  bool wordStart = true;
  for (char c : words) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) {
      wordStart = true;
      continue;
    }
    name.push_back(wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    wordStart = false;
  }
  return name;
}

}  // namespace yoxa::test
