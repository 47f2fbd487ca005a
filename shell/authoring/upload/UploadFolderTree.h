#pragma once
// The folder tree of the upload page ("本地文件夹"): the places a user of this
// desktop keeps songs in as its top nodes (the home folder, its music folder,
// the whole file system, mounted media), each opened one level at a time as
// the user expands it. Hidden folders are left out, as file managers do.
#include <QFileSystemModel>
#include <QStandardItemModel>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

struct TFolderRoot {
  std::string Caption;  // UTF-8
  std::filesystem::path Folder;
};

// Mounted media among the mount points of a mounts table (the text of
// /proc/self/mounts): those under /media/, /run/media/ and /mnt/, in table
// order, each once, with the table's octal escapes ("\040" for a blank) undone.
std::vector<std::filesystem::path> MediaMountPoints(std::string_view mountsTable);

// The top nodes: the home folder, its music folder when that is another
// existing folder, the file system's root, then each medium under its own name.
std::vector<TFolderRoot> UploadFolderRoots(const std::filesystem::path& home, const std::filesystem::path& music,
                                           const std::vector<std::filesystem::path>& media);
// The same for this user: the home and music folders of the desktop's
// settings (home given: its "Music" folder) and the media mounted now.
std::vector<TFolderRoot> UserFolderRoots(const std::filesystem::path& home = {});

class TUploadFolderTree : public QStandardItemModel {
 public:
  explicit TUploadFolderTree(QObject* parent = nullptr);
  void SetRoots(const std::vector<TFolderRoot>& roots);
  // The folder of a node; empty for none.
  std::filesystem::path FolderOf(const QModelIndex& index) const;
  // The node of the folder, opening the nodes on the way: under the top node
  // that holds it most closely, the deepest folder of its path that the tree
  // shows (a hidden folder's parent); invalid when no top node holds it.
  QModelIndex IndexOfFolder(const std::filesystem::path& folder);

  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  static constexpr int kFolderRole = Qt::UserRole + 1;
  static constexpr int kFetchedRole = Qt::UserRole + 2;
  QStandardItem* NewFolderItem(const QString& caption, const std::filesystem::path& folder) const;
};

// The size of a song file as the narrow size column of the file list shows
// it: "812 B", "96 KB", "3.4 MB", "120 MB".
std::string LocalFileSizeText(int64_t bytes);

// The song files of the chosen folder: the names and sizes that the list's
// narrow columns cut short are whole in each row's hint.
class TUploadFileList : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

}  // namespace yoxa
