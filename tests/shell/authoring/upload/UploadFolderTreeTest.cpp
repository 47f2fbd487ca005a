// The upload page's folder tree: the places a user of this desktop keeps
// songs in as its top nodes, mounted media from the mounts table, and the
// remembered folder found again below the top node that holds it.
#include <gtest/gtest.h>

#include <QTreeView>

#include <filesystem>

#include "shell/authoring/upload/UploadFolderTree.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

TEST(UploadFolderTree, MediaAreTheMountPointsUnderTheMediaFolders) {
  struct TCase {
    const char* Table;
    std::vector<fs::path> Media;
  };
  const TCase cases[] = {
      {"", {}},
      {"/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n", {}},
      {"/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n", {"/media/ann/USB STICK"}},
      {"/dev/sdc1 /run/media/ann/Songs ext4 rw 0 0\n/dev/sdd1 /mnt/backup ext4 rw 0 0\n",
       {"/run/media/ann/Songs", "/mnt/backup"}},
      // The folders themselves are no media; a point mounted twice shows once.
      {"tmpfs /media tmpfs rw 0 0\ntmpfs /mnt tmpfs rw 0 0\n/dev/sde /mnt/x ext4 rw 0 0\n/dev/sde /mnt/x ext4 rw 0 0",
       {"/mnt/x"}},
      {"broken-line-without-fields\n/dev/sdf /mediaX ext4 rw 0 0\n", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(MediaMountPoints(c.Table), c.Media) << c.Table;
}

TEST(UploadFolderTree, FileSizesFitTheNarrowSizeColumn) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},
      {812, "812 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {98'765, "96 KB"},
      {1'048'575, "1024 KB"},
      {1'048'576, "1.0 MB"},
      {3'565'158, "3.4 MB"},
      {104'857'599, "100.0 MB"},
      {125'829'120, "120 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(LocalFileSizeText(bytes), text) << bytes;
}

TEST(UploadFolderTree, TheTopNodesAreHomeMusicTheWholeFileSystemAndTheMedia) {
  test::TTempFolder home("yoxa-upload-home-");
  fs::create_directories(home / "Music");
  fs::create_directories(home / "stick");
  const std::vector<TFolderRoot> roots =
      UploadFolderRoots(home.Path(), home / "Music", {home / "stick", home / "not-mounted-any-more"});
  std::vector<std::string> captions;
  std::vector<fs::path> folders;
  for (const TFolderRoot& root : roots) {
    captions.push_back(root.Caption);
    folders.push_back(root.Folder);
  }
  EXPECT_EQ(captions, (std::vector<std::string>{"主文件夹", "音乐", "文件系统", "stick"}));
  EXPECT_EQ(folders, (std::vector<fs::path>{home.Path(), home / "Music", "/", home / "stick"}));
  // No music folder, or the home itself as one: no second node for it.
  EXPECT_EQ(UploadFolderRoots(home.Path(), home / "none", {}).size(), 2u);
  EXPECT_EQ(UploadFolderRoots(home.Path(), home.Path().string() + "/", {}).size(), 2u);
}

TEST(UploadFolderTree, ARememberedFolderIsFoundBelowTheTopNodeThatHoldsItMostClosely) {
  test::TTempFolder home("yoxa-upload-home-");
  fs::create_directories(home / "Music/Live/2024");
  fs::create_directories(home / ".hidden/songs");
  fs::create_directories(home / "Zeta");
  fs::create_directories(home / "alpha");
  TUploadFolderTree tree;
  tree.SetRoots(UploadFolderRoots(home.Path(), home / "Music", {}));
  QTreeView view;
  view.setModel(&tree);
  ASSERT_EQ(tree.rowCount(), 3);

  // Under "音乐", not under the home folder's "Music".
  const QModelIndex live = tree.IndexOfFolder(home / "Music/Live/2024/");
  ASSERT_TRUE(live.isValid());
  EXPECT_EQ(tree.FolderOf(live), home / "Music/Live/2024");
  EXPECT_EQ(tree.FolderOf(live.parent().parent()), home / "Music");
  EXPECT_FALSE(live.parent().parent().parent().isValid());

  // The home's folders in name order, hidden ones left out: a hidden folder
  // is found as its nearest shown parent.
  const QModelIndex top = tree.index(0, 0);
  if (tree.canFetchMore(top)) tree.fetchMore(top);
  std::vector<std::string> names;
  for (int row = 0; row < tree.rowCount(top); ++row)
    names.push_back(tree.index(row, 0, top).data().toString().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Music", "Zeta"}));
  EXPECT_EQ(tree.IndexOfFolder(home / ".hidden/songs"), top);
  // Anything else of the machine lies under the file system's node.
  const QModelIndex system = tree.IndexOfFolder(home.Path().parent_path());
  ASSERT_TRUE(system.isValid());
  EXPECT_EQ(tree.FolderOf(system), home.Path().parent_path());
  EXPECT_EQ(tree.index(2, 0).data().toString(), QString::fromUtf8("文件系统"));

  // An empty folder loses its expander once opened.
  const QModelIndex alpha = tree.index(0, 0, top);
  EXPECT_TRUE(tree.hasChildren(alpha));
  tree.fetchMore(alpha);
  EXPECT_FALSE(tree.hasChildren(alpha));
}

}  // namespace
}  // namespace yoxa
