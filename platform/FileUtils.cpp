#include "platform/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

std::mutex DiskFullLock;
std::function<void(const fs::path&)> DiskFullHandler;

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& file, int error) {
  if (error == ENOSPC || error == EDQUOT) {
    std::function<void(const fs::path&)> handler;
    {
      std::lock_guard<std::mutex> guard(DiskFullLock);
      handler = DiskFullHandler;
    }
    if (handler) handler(file);
  }
  throw EFileError(what + " " + file.string() + ": " + ErrorText(error));
}

// The random part of a temporary's name: kTemporarySuffixLength of kDigits.
constexpr char kSuffixDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kTemporarySuffixLength = 8;

// A writer's temporary of the file is named this + the random part.
std::string TemporaryNamePrefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

bool IsTemporaryNameOf(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporarySuffixLength || name.substr(0, prefix.size()) != prefix) {
    return false;
  }
  const std::string_view suffix = name.substr(prefix.size());
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Whether the name still leads to the open file: a temporary removed by
// RemoveStaleTempFiles before its writer locked it must not be written.
bool NameLeadsTo(const fs::path& name, int fd) {
  struct stat byName {};
  struct stat open {};
  return ::lstat(name.c_str(), &byName) == 0 && ::fstat(fd, &open) == 0 && byName.st_dev == open.st_dev &&
         byName.st_ino == open.st_ino;
}

std::string RandomSuffix() {
  unsigned char bytes[kTemporarySuffixLength];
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
    suffix += kSuffixDigits[byte % 36];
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

// Reads from the start of the file in pieces until maxBytes are in, the file
// ends or isEnough says the bytes read so far suffice (it sees each new piece).
std::string ReadFromStart(const fs::path& file, size_t maxBytes,
                          const std::function<bool(std::string_view piece)>& isEnough = {}) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ThrowFileError("cannot read", file, errno);
  }
  TFileDescriptor guard(fd);
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < maxBytes) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - bytes.size()));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      ThrowFileError("cannot read", file, errno);
    }
    if (got == 0) {
      break;
    }
    const std::string_view piece(buffer, static_cast<size_t>(got));
    bytes.append(piece);
    if (isEnough && isEnough(piece)) {
      break;
    }
  }
  return bytes;
}

// RemoveStaleTempFiles for the files of one folder, given by their temporaries' prefixes.
void RemoveStaleTempFilesIn(const fs::path& folder, const std::vector<std::string>& prefixes) {
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    return;
  }
  DIR* entries = ::fdopendir(folderFd);
  if (entries == nullptr) {
    ::close(folderFd);
    return;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (std::any_of(prefixes.begin(), prefixes.end(),
                    [name](const std::string& prefix) { return IsTemporaryNameOf(name, prefix); })) {
      candidates.emplace_back(name);
    }
  }
  // Every step goes through the folder's descriptor and never follows a link.
  for (const std::string& name : candidates) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      ::unlinkat(folderFd, name.c_str(), 0);
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      continue;
    }
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
      fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
      continue;
    }
    TFileDescriptor guard(fd);
    struct stat open {};
    // Held by a live writer (or no lock to tell): it stays.
    if (::fstat(fd, &open) != 0 || open.st_dev != info.st_dev || open.st_ino != info.st_ino ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      continue;
    }
    struct stat now {};
    if (::fstatat(folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == open.st_dev &&
        now.st_ino == open.st_ino) {
      ::unlinkat(folderFd, name.c_str(), 0);
    }
  }
  ::closedir(entries);
}

}  // namespace

void SyncFolder(const fs::path& folder) {
  // The rename is only durable once the folder is on disk; some file systems
  // refuse fsync on folders, which changes nothing about the file itself.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string ReadWholeFile(const fs::path& file) { return ReadFromStart(file, std::string::npos); }

std::optional<std::string> TryReadWholeFile(const fs::path& file) {
  try {
    return ReadWholeFile(file);
  } catch (const EFileError&) {
    return std::nullopt;
  }
}

std::string ReadWholeFileCapped(const fs::path& file, size_t maxBytes) {
  const auto tooLarge = [&] {
    return EFormatError(file.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
  };
  std::error_code error;
  if (const std::uintmax_t size = fs::file_size(file, error); !error && size > maxBytes) {
    throw tooLarge();
  }
  // Read one byte past the limit: a file that grew meanwhile is still told apart.
  std::string bytes = ReadFromStart(file, maxBytes == std::string::npos ? maxBytes : maxBytes + 1);
  if (bytes.size() > maxBytes) {
    throw tooLarge();
  }
  return bytes;
}

std::string ReadFilePrefix(const fs::path& file, size_t maxBytes) { return ReadFromStart(file, maxBytes); }

std::string ReadFirstLine(const fs::path& file, size_t maxLineBytes) {
  // One byte past the limit tells a line of exactly the limit from a longer one.
  const size_t readLimit = maxLineBytes == std::string::npos ? maxLineBytes : maxLineBytes + 1;
  std::string line = ReadFromStart(
      file, readLimit, [](std::string_view piece) { return piece.find_first_of("\r\n") != std::string_view::npos; });
  line.resize(std::min(line.size(), line.find_first_of("\r\n")));
  if (line.size() > maxLineBytes) {
    throw EFormatError(file.string() + ": first line longer than " + std::to_string(maxLineBytes) + " bytes");
  }
  return line;
}

TAtomicFileWriter::TAtomicFileWriter(fs::path file, std::optional<unsigned> permissions) : File_(std::move(file)) {
  const fs::path folder = FolderOf(File_);
  const std::string base = TemporaryNamePrefix(File_);
  const mode_t createMode = permissions ? static_cast<mode_t>(*permissions & 07777) : 0666;
  for (int attempt = 0; attempt < 100 && Fd_ < 0; ++attempt) {
    Temporary_ = folder / (base + RandomSuffix());
    Fd_ = ::open(Temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
    if (Fd_ < 0 && errno != EEXIST) {
      ThrowFileError("cannot write", File_, errno);
    }
    if (Fd_ < 0) {
      continue;
    }
    // The lock tells RemoveStaleTempFiles that a writer is alive; it goes with
    // the process. A file system without locks leaves the temporary unlocked,
    // and the remover then leaves it alone.
    if (::flock(Fd_, LOCK_EX) == 0) {
      if (!NameLeadsTo(Temporary_, Fd_)) {
        // Taken for a stale one and removed before the lock: start over.
        ::close(Fd_);
        Fd_ = -1;
        continue;
      }
      LockFd_ = ::dup(Fd_);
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
  ReleaseLock();
}

void TAtomicFileWriter::ReleaseLock() {
  if (LockFd_ >= 0) {
    ::close(LockFd_);
    LockFd_ = -1;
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
  ReleaseLock();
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

void RemoveStaleTempFiles(const std::vector<fs::path>& files) {
  std::map<fs::path, std::vector<std::string>> prefixesByFolder;
  for (const fs::path& file : files) {
    prefixesByFolder[FolderOf(file)].push_back(TemporaryNamePrefix(file));
  }
  for (const auto& [folder, prefixes] : prefixesByFolder) {
    RemoveStaleTempFilesIn(folder, prefixes);
  }
}

void SetDiskFullHandler(std::function<void(const fs::path& file)> handler) {
  std::lock_guard<std::mutex> guard(DiskFullLock);
  DiskFullHandler = std::move(handler);
}

void RemoveStaleTempFiles(const fs::path& file) { RemoveStaleTempFiles(std::vector<fs::path>{file}); }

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
    throw EFileError("unusable file name \"" + std::string(outsideName) + "\" for folder " + folder.string());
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
