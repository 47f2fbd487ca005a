#pragma once
// Whole-file reads and atomic writes, outside names made safe, the install folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

// Reads the whole file; throws EFileError naming the file when it cannot.
std::string ReadWholeFile(const std::filesystem::path& file);
// As above but empty optional when the file is missing or unreadable.
std::optional<std::string> TryReadWholeFile(const std::filesystem::path& file);
// The whole file when it holds at most maxBytes, read to its size. Throws
// EFileError naming the file when it cannot be read, and EFormatError
// ("<file>: larger than <maxBytes> bytes") when it is larger, before reading it.
std::string ReadWholeFileCapped(const std::filesystem::path& file, size_t maxBytes);
// At most maxBytes from the start of the file (fewer when it is shorter); the
// rest of a larger file is never read. Throws EFileError naming the file.
std::string ReadFilePrefix(const std::filesystem::path& file, size_t maxBytes);
// The file up to its first line break (CR or LF), without it; the whole file
// when it has none. Nothing after the line is read, nor more than one byte past
// maxLineBytes of it. Throws EFileError naming the file when it cannot be read,
// and EFormatError ("<file>: first line longer than <maxLineBytes> bytes")
// when the line is longer.
std::string ReadFirstLine(const std::filesystem::path& file, size_t maxLineBytes);

// Temporary name in the same folder, write, flush, fsync, rename: a failure
// leaves the old file whole. Throws EFileError. A replaced file keeps its
// permission bits; a new one gets the usual ones (0666 less the umask).
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes);
// The same with the permission bits given (0600 for files only the user may read).
void WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned permissions);
// Writes the whole content under a temporary name and links it into place only
// when no file of that name exists yet, so two processes racing to create the
// file end up with one complete copy. False when the file already existed.
// Throws EFileError when it cannot be written.
bool CreateFileExclusively(const std::filesystem::path& file, std::string_view bytes, unsigned permissions);

// Called (on the writing thread) whenever a write of a file fails because its
// disk is full, just before the write throws: the client tells the user, since
// a store that fails quietly loses what he just changed. Null: nothing.
void SetDiskFullHandler(std::function<void(const std::filesystem::path& file)> handler);

// Puts the folder's entries on disk (a rename into it is durable after it);
// a file system that refuses fsync on folders is left as it is.
void SyncFolder(const std::filesystem::path& folder);

// Removes what writes of the file that never finished left beside it (the
// writing process was killed): files named as the writers' temporaries of this
// file, "." + its name + ".tmp-" + 8 letters or digits, that no writer holds
// open. Only that pattern goes, a link of that name is removed as a link (its
// target is not touched) and nothing else in the folder is. Errors are
// dropped: the file itself never depends on it. Every store calls it for its
// files when it opens them.
void RemoveStaleTempFiles(const std::filesystem::path& file);
// The same for several files, each folder read once.
void RemoveStaleTempFiles(const std::vector<std::filesystem::path>& files);

// A file written in pieces (a download) that appears under its name only when
// Commit succeeds. Until then, and when the writer goes away without Commit,
// the old file stays whole and the temporary beside it is removed.
// permissions: as for WriteFileAtomically (unset: keep the replaced file's).
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(std::filesystem::path file, std::optional<unsigned> permissions = std::nullopt);
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;
  ~TAtomicFileWriter();

  // Throw EFileError naming the file.
  void Write(std::string_view bytes);
  // Flush, fsync, rename over the file, fsync the folder.
  void Commit();
  // As Commit, but never replaces: false (and nothing written) when the file exists.
  bool CommitIfAbsent();
  // Drops what was written.
  void Discard();

  const std::filesystem::path& File() const { return File_; }

 private:
  void Finish();
  void ReleaseLock();
  std::filesystem::path File_;
  std::filesystem::path Temporary_;
  int Fd_ = -1;
  // Holds the temporary's lock (RemoveStaleTempFiles passes over a locked one)
  // from its creation until it is renamed or removed.
  int LockFd_ = -1;
};

// Reduces a name that came from a server, a page, a peer or a file to a bare
// file name: no separators ('/' and '\\'), no "." or "..", no NUL or control
// bytes. Empty when nothing usable is left. Names are GBK: a 0x5C byte that is
// the second byte of a double-byte character is part of that character, not a
// separator (as on the client's home platform).
std::string SafeBareFileName(std::string_view outsideName);
// folder / SafeBareFileName(name); throws EFileError when the name reduces to
// nothing. The result always lies directly inside folder.
std::filesystem::path SafeJoin(const std::filesystem::path& folder, std::string_view outsideName);

// The folder that holds the running executable (/proc/self/exe).
std::filesystem::path ExecutableFolder();
// The install folder of the running executable: the folder above bin/ when the
// executable lives in a folder named "bin", else the executable's folder.
std::filesystem::path InstallFolderOfExecutable();

// Text path with exactly one trailing '/' (the client's folder texts end in one).
// An empty path stays empty rather than becoming the root folder.
std::string WithTrailingSlash(std::string path);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.
std::filesystem::path UserConfigFolder();
// UserConfigFolder() / "YoxaMusicNetwork": the client's per-user files.
std::filesystem::path YoxaConfigFolder();

// A private folder made with mkdtemp (0700) under $TMPDIR or /tmp. Throws EFileError.
std::filesystem::path MakePrivateTempFolder(std::string_view prefix);
// Removes the folders MakePrivateTempFolder(prefix) made for earlier runs that
// did not get to remove their own (a kill): only folders of exactly that name
// pattern owned by this user, never through a link (a link of that name is
// left alone, its target untouched), never `keep`. Call it only from the one
// copy that holds the program's lock. Never throws; the count removed.
size_t RemoveStalePrivateTempFolders(std::string_view prefix, const std::filesystem::path& keep = {});

// Creates the folder and its parents; false on failure (no throw).
bool ForceDirectories(const std::filesystem::path& folder);

}  // namespace yoxa
