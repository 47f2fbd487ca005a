#include "platform/FileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/Errors.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& file, int error) {
  throw EFileError(what + " " + file.string() + ": " + ErrorText(error));
}

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int fd) : Fd_(fd) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (Fd_ >= 0) {
      ::close(Fd_);
    }
  }
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness comes from O_EXCL; the random part only avoids collisions.
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = (static_cast<uint64_t>(::getpid()) << 32) ^ ++counter ^
                   static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
    }
  }
  std::string suffix;
  for (unsigned char byte : bytes) {
    suffix += kDigits[byte % 36];
  }
  return suffix;
}

fs::path FolderOf(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

void SyncFolder(const fs::path& folder) {
  // The rename is only durable once the folder is on disk; some file systems
  // refuse fsync on folders, which changes nothing about the file itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return home;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

}  // namespace

std::string ReadWholeFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ThrowFileError("cannot read", file, errno);
  }
  TFileDescriptor guard(fd);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowFileError("cannot read", file, errno);
    }
    if (got == 0) {
      break;
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

std::optional<std::string> TryReadWholeFile(const fs::path& file) {
  try {
    return ReadWholeFile(file);
  } catch (const EFileError&) {
    return std::nullopt;
  }
}

TAtomicFileWriter::TAtomicFileWriter(fs::path file, std::optional<unsigned> permissions)
    : File_(std::move(file)) {
  const fs::path folder = FolderOf(File_);
  const std::string base = "." + File_.filename().string() + ".tmp-";
  const mode_t createMode = permissions ? static_cast<mode_t>(*permissions & 07777) : 0666;
  for (int attempt = 0; attempt < 100 && Fd_ < 0; ++attempt) {
    Temporary_ = folder / (base + RandomSuffix());
    Fd_ = ::open(Temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (Fd_ < 0 && errno != EEXIST) {
      ThrowFileError("cannot write", File_, errno);
    }
  }
  if (Fd_ < 0) {
    ThrowFileError("cannot write", File_, EEXIST);
  }
  int error = 0;
  if (permissions) {
    // The umask may have taken bits away; the caller asked for exactly these.
    if (::fchmod(Fd_, static_cast<mode_t>(*permissions & 07777)) != 0) {
      error = errno;
    }
  } else {
    struct stat old {};
    if (::stat(File_.c_str(), &old) == 0 && ::fchmod(Fd_, old.st_mode & 07777) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    Discard();
    ThrowFileError("cannot write", File_, error);
  }
}

TAtomicFileWriter::~TAtomicFileWriter() { Discard(); }

void TAtomicFileWriter::Discard() {
  if (Fd_ >= 0) {
    ::close(Fd_);
    Fd_ = -1;
  }
  if (!Temporary_.empty()) {
    ::unlink(Temporary_.c_str());
    Temporary_.clear();
  }
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  if (Fd_ < 0) {
    ThrowFileError("cannot write", File_, EBADF);
  }
  if (const int error = WriteAll(Fd_, bytes)) {
    Discard();
    ThrowFileError("cannot write", File_, error);
  }
}

void TAtomicFileWriter::Finish() {
  if (Fd_ < 0) {
    ThrowFileError("cannot write", File_, EBADF);
  }
  int error = ::fsync(Fd_) == 0 ? 0 : errno;
  // close reports late write errors (quota on network file systems).
  const int closeError = ::close(Fd_) == 0 ? 0 : errno;
  Fd_ = -1;
  if (error == 0) {
    error = closeError;
  }
  if (error != 0) {
    Discard();
    ThrowFileError("cannot write", File_, error);
  }
}

void TAtomicFileWriter::Commit() {
  Finish();
  if (::rename(Temporary_.c_str(), File_.c_str()) != 0) {
    const int error = errno;
    Discard();
    ThrowFileError("cannot replace", File_, error);
  }
  Temporary_.clear();
  SyncFolder(FolderOf(File_));
}

bool TAtomicFileWriter::CommitIfAbsent() {
  Finish();
  // link() never replaces: of several creators exactly one wins, and the file
  // appears only with its whole content.
  const int result = ::link(Temporary_.c_str(), File_.c_str());
  const int error = errno;
  Discard();
  if (result != 0) {
    if (error == EEXIST) {
      return false;
    }
    ThrowFileError("cannot create", File_, error);
  }
  SyncFolder(FolderOf(File_));
  return true;
}

void WriteFileAtomically(const fs::path& file, std::string_view bytes) {
  TAtomicFileWriter writer(file);
  writer.Write(bytes);
  writer.Commit();
}

void WriteFileAtomically(const fs::path& file, std::string_view bytes, unsigned permissions) {
  TAtomicFileWriter writer(file, permissions);
  writer.Write(bytes);
  writer.Commit();
}

bool CreateFileExclusively(const fs::path& file, std::string_view bytes, unsigned permissions) {
  TAtomicFileWriter writer(file, permissions);
  writer.Write(bytes);
  return writer.CommitIfAbsent();
}

std::string SafeBareFileName(std::string_view outsideName) {
  // Find where the last path element starts. A trail byte of a double-byte
  // character may be 0x5C; it is part of the character ('/' never is).
  size_t start = 0;
  for (size_t i = 0; i < outsideName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(outsideName[i]);
    if (IsGbkLeadByte(byte) && i + 1 < outsideName.size() &&
        IsGbkTrailByte(static_cast<unsigned char>(outsideName[i + 1]))) {
      ++i;
    } else if (byte == '/' || byte == '\\') {
      start = i + 1;
    }
  }
  std::string name;
  for (size_t i = start; i < outsideName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(outsideName[i]);
    if (byte >= 0x20 && byte != 0x7F) {
      name += static_cast<char>(byte);
    }
  }
  if (name == "." || name == "..") {
    return {};
  }
  return name;
}

fs::path SafeJoin(const fs::path& folder, std::string_view outsideName) {
  const std::string name = SafeBareFileName(outsideName);
  if (name.empty()) {
    throw EFileError("unusable file name \"" + std::string(outsideName) + "\" for folder " +
                     folder.string());
  }
  return folder / name;
}

fs::path ExecutableFolder() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    throw EFileError("cannot find the running executable (/proc/self/exe): " + error.message());
  }
  return executable.parent_path();
}

fs::path InstallFolderOfExecutable() {
  const fs::path folder = ExecutableFolder();
  if (folder.filename() == "bin") {
    return folder.parent_path();
  }
  return folder;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty()) {
    return path;
  }
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  if (path.back() != '/') {
    path += '/';
  }
  return path;
}

fs::path UserConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return config;
  }
  return fs::path(HomeFolder()) / ".config";
}

fs::path YoxaConfigFolder() { return UserConfigFolder() / "YoxaMusicNetwork"; }

namespace {

fs::path PrivateTempBase() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && tmp[0] == '/') ? fs::path(tmp) : fs::path("/tmp");
}

std::string PrivateTempPrefix(std::string_view prefix) {
  std::string name = SafeBareFileName(prefix);
  return name.empty() ? std::string("yoxa") : name;
}

// The six characters mkdtemp puts in place of "XXXXXX".
constexpr size_t kTempSuffixBytes = 6;

bool IsTempSuffix(std::string_view text) {
  if (text.size() != kTempSuffixBytes) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

fs::path MakePrivateTempFolder(std::string_view prefix) {
  const fs::path base = PrivateTempBase();
  std::string pattern = (base / (PrivateTempPrefix(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ThrowFileError("cannot make a private folder in", base, errno);
  }
  return pattern;
}

size_t RemoveStalePrivateTempFolders(std::string_view prefix, const fs::path& keep) {
  const fs::path base = PrivateTempBase();
  const std::string name = PrivateTempPrefix(prefix);
  size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != name.size() + kTempSuffixBytes || entry.compare(0, name.size(), name) != 0 ||
        !IsTempSuffix(std::string_view(entry).substr(name.size()))) {
      continue;
    }
    if (!keep.empty() && it->path() == fs::path(WithTrailingSlash(keep.string())).parent_path()) {
      continue;
    }
    // lstat: a link is not a folder of ours, whatever it points at. Another
    // user cannot swap our folder for a link in a sticky temporary folder,
    // and inside it (0700) nothing of another user can be; remove_all never
    // follows the links it meets.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    std::error_code ignored;
    if (fs::remove_all(it->path(), ignored) != static_cast<std::uintmax_t>(-1) && !ignored) {
      ++removed;
    }
  }
  return removed;
}

bool ForceDirectories(const fs::path& folder) {
  if (folder.empty()) {
    return false;
  }
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) {
    return false;
  }
  return fs::is_directory(folder, error);
}

}  // namespace yoxa
