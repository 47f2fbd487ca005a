/*
 * Keeps each installed catalogue in a folder of its own and finds the current one through a
 * symbolic link. Readers resolve the link with CurrentCatalogueFolder; an installation fills a
 * fresh folder, syncs the files and then the folder, and after that renames a new link over the
 * old one. Cleaning is a separate, later call, because a reader may still use the previous folder.
 * One name check ties the steps together: what mkdtemp makes here is what the resolver accepts and
 * what the cleaner may remove.
 */
#include "service/stores/CatalogueFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// mkdtemp's six letters and digits after the prefix.
constexpr size_t kFolderSuffixLength = 6;
constexpr std::string_view kLinkTemporaryPrefix = ".Catalogue.link-";

// Exactly six ASCII letters or digits: "a1B2c3" passes, "a1B2c" and "a1-2c3" do not.
bool IsSuffixText(std::string_view text) {
  if (text.size() != kFolderSuffixLength) return false;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

bool IsCatalogueFolderName(std::string_view name) {
  const std::string_view prefix = kCatalogueFolderPrefix;
  return name.substr(0, prefix.size()) == prefix && IsSuffixText(name.substr(prefix.size()));
}

// lstat judges the entry itself, so a link to a folder is no folder here. A missing entry, or one
// of another user, gives false.
bool IsOwnEntry(const fs::path& path, bool folder) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid != ::getuid()) return false;
  return folder ? S_ISDIR(info.st_mode) : S_ISLNK(info.st_mode) || S_ISREG(info.st_mode);
}

[[noreturn]] void ThrowStepError(const std::string& what, int error) {
  throw EFileError(what + ": " + std::strerror(error));
}

// A copy that is on disk before the switch names it.
void CopyDurably(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) throw EFileError("catalogue file " + from.string() + ": " + error.message());
  const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) ThrowStepError("catalogue file " + to.string(), errno);
  // errno is taken before close, which may overwrite it.
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (synced != 0) ThrowStepError("catalogue file " + to.string(), synced);
}

}  // namespace

fs::path CurrentCatalogueFolder(const fs::path& dataFolder) {
  std::error_code error;
  const fs::path target = fs::read_symlink(dataFolder / kCatalogueLinkName, error);
  // The target must be a bare folder name: the check lets no slash through, so a link that leads
  // out of dataFolder counts as no catalogue.
  if (error || !IsCatalogueFolderName(target.native())) return dataFolder;
  const fs::path folder = dataFolder / target;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return dataFolder;
  return folder;
}

fs::path InstallCatalogueFolder(const fs::path& dataFolder, const fs::path& sourceFolder,
                                const std::vector<std::string>& names, const TCatalogueInstallHooks& hooks) {
  // Resolved before the switch, since files the source lacks are copied from here.
  const fs::path current = CurrentCatalogueFolder(dataFolder);
  if (!ForceDirectories(dataFolder)) throw EFileError("cannot make the folder " + dataFolder.string());
  std::string pattern = (dataFolder / (std::string(kCatalogueFolderPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    ThrowStepError("cannot make a catalogue folder in " + dataFolder.string(), errno);
  // mkdtemp has put the real suffix in place of the X's. It makes the folder for its owner alone,
  // hence the wider mode set next.
  const fs::path fresh = pattern;
  ::chmod(fresh.c_str(), 0755);
  try {
    for (const std::string& name : names) {
      fs::path from = sourceFolder / name;
      std::error_code missing;
      if (!fs::is_regular_file(from, missing)) from = current / name;
      // A name found in neither folder is left out without an error.
      if (!fs::is_regular_file(from, missing)) continue;
      if (hooks.BeforeCopy) hooks.BeforeCopy(name);
      CopyDurably(from, fresh / name);
    }
    // The folder's entries must be durable before the link can name it; after a crash the link
    // could otherwise lead to a folder with files missing.
    SyncFolder(fresh);
    if (hooks.BeforeSwitch) hooks.BeforeSwitch();
    // The switch: a new link under a temporary name renamed over the old one,
    // which replaces it in one step.
    const fs::path link = dataFolder / kCatalogueLinkName;
    const fs::path temporary = dataFolder / (std::string(kLinkTemporaryPrefix) +
                                             fresh.filename().string().substr(std::strlen(kCatalogueFolderPrefix)));
    ::unlink(temporary.c_str());
    if (::symlink(fresh.filename().c_str(), temporary.c_str()) != 0) {
      ThrowStepError("cannot link the catalogue " + fresh.string(), errno);
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      ThrowStepError("cannot switch the catalogue " + link.string() + " to " + fresh.string(), error);
    }
    SyncFolder(dataFolder);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(fresh, ignored);
    throw;
  }
  return fresh;
}

void RemoveStaleCatalogues(const fs::path& dataFolder, const std::vector<std::string>& names) {
  const fs::path current = CurrentCatalogueFolder(dataFolder);
  std::error_code error;
  // Collected first and removed after, so that the folder does not change under the iterator.
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(dataFolder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (IsCatalogueFolderName(name) && entry->path() != current && IsOwnEntry(entry->path(), true)) {
      stale.push_back(entry->path());
    } else if (name.rfind(kLinkTemporaryPrefix, 0) == 0 && IsSuffixText(name.substr(kLinkTemporaryPrefix.size())) &&
               IsOwnEntry(entry->path(), false)) {
      stale.push_back(entry->path());
    }
  }
  for (const std::string& name : names) {
    // What copies into "Data/" itself that were cut short left.
    const fs::path temporary = dataFolder / ("." + name + ".install");
    if (IsOwnEntry(temporary, false)) stale.push_back(temporary);
    // Needs the link to be in use: while current is dataFolder itself, these files are the
    // catalogue.
    if (current != dataFolder && IsOwnEntry(dataFolder / name, false)) stale.push_back(dataFolder / name);
  }
  for (const fs::path& path : stale) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace yoxa
