/*
 * Supplies the upload's folder tree and file list. UserFolderRoots gathers the starting folders,
 * taking removable media from the system's mount table, and SetRoots makes them the top rows.
 * Below those, a folder is read from disk only when it is opened: hasChildren and canFetchMore
 * report it as unread until fetchMore has added its subfolders. IndexOfFolder uses the same
 * fetching to walk down to a given path. The file list is a QFileSystemModel with its own size
 * texts.
 */
#include "shell/authoring/upload/UploadFolderTree.h"

#include <QDir>
#include <QFileIconProvider>
#include <QStandardPaths>

#include <algorithm>
#include <optional>
#include <system_error>

#include "platform/FileUtils.h"

namespace yoxa {

namespace {

namespace fs = std::filesystem;

// The closing slash keeps "/mnt" itself and names such as "/mnt2" from matching.
constexpr std::string_view kMediaFolders[] = {"/media/", "/run/media/", "/mnt/"};

// The table writes a blank, a tab, a new line and a backslash of a mount
// point as three octal digits after a backslash.
std::string UnescapeMountPoint(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // The bounds check comes first, so a backslash near the end of the field is never read past
    // and is copied as it stands.
    const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// Absolute, without "." or ".." and without a trailing separator.
fs::path Normal(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  // A trailing separator shows as an empty file name, so "/home/a/" becomes "/home/a". The root
  // "/" has no relative part and is left alone.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool IsFolder(const fs::path& folder) {
  std::error_code ignored;
  // The error_code form makes an unreachable folder count as no folder instead of throwing.
  return !folder.empty() && fs::is_directory(folder, ignored);
}

// How many leading components of folder the top node holds; none when the
// folder lies outside it.
std::optional<size_t> HeldDepth(const fs::path& top, const fs::path& folder) {
  size_t depth = 0;
  auto inner = folder.begin();
  // Whole components are compared, so "/home/a" does not hold "/home/ab". For "/home/a/b" the top
  // "/home/a" gives 3 ("/", "home", "a") and the top "/" gives 1.
  for (auto part = top.begin(); part != top.end(); ++part, ++inner, ++depth) {
    if (inner == folder.end() || *part != *inner) return std::nullopt;
  }
  return depth;
}

}  // namespace

// Takes the second blank-separated field of each line, unescaped, and keeps those below a media
// folder, in table order and without duplicates. A line with no blank is skipped.
std::vector<fs::path> MediaMountPoints(std::string_view mountsTable) {
  std::vector<fs::path> points;
  size_t start = 0;
  while (start < mountsTable.size()) {
    size_t end = mountsTable.find('\n', start);
    if (end == std::string_view::npos) end = mountsTable.size();
    const std::string_view line = mountsTable.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const size_t second = line.find(' ', first + 1);
    // Without a second blank the count is npos, so the field runs to the end of the line.
    const std::string point =
        UnescapeMountPoint(line.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
    const bool media = std::any_of(std::begin(kMediaFolders), std::end(kMediaFolders), [&](std::string_view folder) {
      return point.size() > folder.size() && point.compare(0, folder.size(), folder) == 0;
    });
    if (media && std::find(points.begin(), points.end(), fs::path(point)) == points.end()) points.emplace_back(point);
  }
  return points;
}

std::vector<TFolderRoot> UploadFolderRoots(const fs::path& home, const fs::path& music,
                                           const std::vector<fs::path>& media) {
  std::vector<TFolderRoot> roots;
  const fs::path homeFolder = Normal(home);
  if (IsFolder(homeFolder)) roots.push_back({"主文件夹", homeFolder});
  const fs::path musicFolder = Normal(music);
  // When both paths name the same folder, it is listed once, as the home folder.
  if (IsFolder(musicFolder) && musicFolder != homeFolder) roots.push_back({"音乐", musicFolder});
  // Added without a check, so the tree has at least this root.
  roots.push_back({"文件系统", fs::path("/")});
  for (const fs::path& medium : media) {
    const fs::path folder = Normal(medium);
    // The path "/" has no file name to serve as a caption, and it is already listed above.
    if (!IsFolder(folder) || !folder.has_filename()) continue;
    roots.push_back({folder.filename().string(), folder});
  }
  return roots;
}

std::vector<TFolderRoot> UserFolderRoots(const fs::path& home) {
  fs::path homeFolder = home;
  fs::path music;
  // With no home given, both folders are the current user's; a given home has its music folder
  // directly below it.
  if (homeFolder.empty()) {
    homeFolder = QDir::homePath().toStdString();
    music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation).toStdString();
  } else {
    music = homeFolder / "Music";
  }
  const std::optional<std::string> mounts = TryReadWholeFile("/proc/self/mounts");
  // If the mount table cannot be read, the empty text gives no media roots and the others still
  // appear.
  return UploadFolderRoots(homeFolder, music, MediaMountPoints(mounts.value_or(std::string())));
}

TUploadFolderTree::TUploadFolderTree(QObject* parent) : QStandardItemModel(parent) {}

QStandardItem* TUploadFolderTree::NewFolderItem(const QString& caption, const fs::path& folder) const {
  static const QFileIconProvider icons;
  auto* item = new QStandardItem(icons.icon(QFileIconProvider::Folder), caption);
  item->setEditable(false);
  item->setData(QString::fromStdString(folder.string()), kFolderRole);
  // A new item counts as unread, which makes hasChildren give it an expander.
  item->setData(false, kFetchedRole);
  item->setToolTip(QString::fromStdString(folder.string()));
  return item;
}

void TUploadFolderTree::SetRoots(const std::vector<TFolderRoot>& roots) {
  // Drops the old rows with what was fetched below them, so indexes held from before are no longer
  // valid.
  clear();
  for (const TFolderRoot& root : roots) {
    appendRow(NewFolderItem(QString::fromStdString(root.Caption), root.Folder));
  }
}

fs::path TUploadFolderTree::FolderOf(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  return fs::path(index.data(kFolderRole).toString().toStdString());
}

bool TUploadFolderTree::hasChildren(const QModelIndex& parent) const {
  // A folder not yet opened may hold folders: it shows its expander until opened.
  if (parent.isValid() && !parent.data(kFetchedRole).toBool()) return true;
  return QStandardItemModel::hasChildren(parent);
}

bool TUploadFolderTree::canFetchMore(const QModelIndex& parent) const {
  return parent.isValid() && !parent.data(kFetchedRole).toBool();
}

void TUploadFolderTree::fetchMore(const QModelIndex& parent) {
  QStandardItem* item = itemFromIndex(parent);
  if (item == nullptr || item->data(kFetchedRole).toBool()) return;
  // Marked before the disk is read, so a nested call returns at once and an empty or unreadable
  // folder is not read again. Folders created later do not show until SetRoots builds the tree
  // anew.
  item->setData(true, kFetchedRole);
  const QDir folder(QString::fromStdString(FolderOf(parent).string()));
  // Hidden folders stay out (no QDir::Hidden); an unreadable folder has none.
  const QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  QList<QStandardItem*> children;
  for (const QString& name : names) children.append(NewFolderItem(name, FolderOf(parent) / name.toStdString()));
  if (children.isEmpty()) {
    // No expander on an empty folder any more.
    emit dataChanged(parent, parent);
    return;
  }
  for (QStandardItem* child : children) item->appendRow(child);
}

// Finds the row of a folder, or of its nearest ancestor in the tree; the index is invalid when no
// root holds it. With the roots "/home/a" and "/", the path "/home/a/x/y" starts from "/home/a",
// and if "y" is not listed the result is "x".
QModelIndex TUploadFolderTree::IndexOfFolder(const fs::path& folder) {
  const fs::path wanted = Normal(folder);
  QModelIndex best;
  size_t bestDepth = 0;
  for (int row = 0; row < rowCount(); ++row) {
    const QModelIndex top = index(row, 0);
    const std::optional<size_t> depth = HeldDepth(FolderOf(top), wanted);
    // The deepest root wins, which keeps "/" from taking folders that lie under the home folder;
    // on a tie the earlier row stays.
    if (depth && (!best.isValid() || *depth > bestDepth)) {
      best = top;
      bestDepth = *depth;
    }
  }
  if (!best.isValid()) return {};
  auto part = wanted.begin();
  // Steps over the components the root already holds, so the walk begins with the first one below
  // it.
  std::advance(part, static_cast<std::ptrdiff_t>(bestDepth));
  for (; part != wanted.end(); ++part) {
    // An unopened folder has no rows yet, so they are fetched before the search.
    if (canFetchMore(best)) fetchMore(best);
    // Built as fetchMore builds the paths of its children, so equal folders compare equal.
    const fs::path next = FolderOf(best) / *part;
    QModelIndex found;
    for (int row = 0; row < rowCount(best); ++row) {
      if (FolderOf(index(row, 0, best)) == next) {
        found = index(row, 0, best);
        break;
      }
    }
    // A hidden or vanished folder has no row; the walk ends at the last one found.
    if (!found.isValid()) break;
    best = found;
  }
  return best;
}

// Sizes are rounded to the nearest unit by adding half of it before the division: 1536 bytes give
// (1536 + 512) / 1024 = 2, so "2 KB". A negative size shows as "0 B".
std::string LocalFileSizeText(int64_t bytes) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = 1024 * kKB;
  if (bytes < kKB) return std::to_string(std::max<int64_t>(bytes, 0)) + " B";
  if (bytes < kMB) return std::to_string((bytes + kKB / 2) / kKB) + " KB";
  if (bytes < 100 * kMB) {
    // Below 100 MB one decimal is kept by counting in tenths: 1572864 bytes give 15, shown as "1.5
    // MB".
    const int64_t tenths = (bytes * 10 + kMB / 2) / kMB;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  }
  return std::to_string((bytes + kMB / 2) / kMB) + " MB";
}

QVariant TUploadFileList::data(const QModelIndex& index, int role) const {
  // Column 1 is the size column of QFileSystemModel. Folders and the roles not handled here keep
  // the base model's answer.
  if (index.isValid() && !isDir(index)) {
    if (role == Qt::DisplayRole && index.column() == 1) return QString::fromStdString(LocalFileSizeText(size(index)));
    if (role == Qt::TextAlignmentRole && index.column() == 1) {
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    if (role == Qt::ToolTipRole) {
      return fileName(index) + QStringLiteral("  ") + QString::fromStdString(LocalFileSizeText(size(index)));
    }
  }
  return QFileSystemModel::data(index, role);
}

}  // namespace yoxa
