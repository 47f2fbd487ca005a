// The user's data folder on a full disk: a setting the user changes is not
// kept, he is told once that the disk is full, and what the settings file held
// stays. The disk is a small tmpfs in a mount namespace of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/CacheInifile.h"
#include "tests/TestSupport.h"
#include "tests/service/stores/StoreTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFullDiskEnv = "YOXA_TEST_FULL_DISK";
constexpr const char* kUnshare = "/usr/bin/unshare";
// Left in the folder by the copy when it could not mount the disk there.
constexpr const char* kCannotMount = "cannot-mount";

std::vector<std::string> InOwnMounts() {
  if (::geteuid() == 0) return {kUnshare, "--mount", "--"};
  return {kUnshare, "--map-root-user", "--mount", "--"};
}

TEST(FullDisk, ASettingNotKeptOnAFullDiskIsToldOnceAndNothingStoredIsLost) {
  if (!fs::exists(kUnshare)) GTEST_SKIP() << "no " << kUnshare << " to make a disk of the test's own";
  // A machine that gives a program no mount namespace (a container without
  // the right) can make no disk of the test's own, in CI or not.
  std::vector<std::string> probe = InOwnMounts();
  probe.push_back("/bin/true");
  if (WaitProcess(StartProcess(probe.front(), std::vector<std::string>(probe.begin() + 1, probe.end())), 20000) != 0) {
    GTEST_SKIP() << "this machine gives a program no mounts of its own";
  }
  const test::TTempFolder folder("yoxa-full-disk-");
  const std::optional<int> code =
      test::RunAsSecondCopy("FullDiskCopy.*", {{kFullDiskEnv, folder.Path().string()}}, 60000, InOwnMounts());
  if (fs::exists(folder / kCannotMount)) GTEST_SKIP() << "no tmpfs could be mounted in the test's own mounts";
  EXPECT_EQ(code, 0);
}

// Runs only in the mount namespace the test above makes.
TEST(FullDiskCopy, OnAFullDisk) {
  const char* folder = std::getenv(kFullDiskEnv);
  if (folder == nullptr) GTEST_SKIP() << "runs in a mount namespace of its own (FullDisk starts it)";
  const fs::path data(folder);
  if (WaitProcess(StartProcess("/bin/mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", data.string()}), 20000) != 0) {
    WriteFileAtomically(data / kCannotMount, "");
    GTEST_SKIP() << "no tmpfs could be mounted";
  }
  auto boxes = std::make_shared<test::TRecordingMessageBox>();
  SetMessageBoxService(boxes);
  InstallDiskFullNotice();
  const fs::path file = data / "Cacheini.ini";
  TCacheInifile(file).SetPlayerPos({10, 20});
  {
    std::ofstream filler(data / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  TCacheInifile cache(file);
  EXPECT_THROW(cache.SetPlayerPos({30, 40}), EFileError);
  EXPECT_THROW(cache.SetPopOnPlay(false), EFileError);
  EXPECT_TRUE(test::WaitUntil([&] { return !boxes->Shown.empty(); })) << "the user was not told";
  ProcessMessages();
  ASSERT_EQ(boxes->Shown.size(), 1u);
  EXPECT_EQ(GbkToUtf8(boxes->Shown[0].Text), kDiskFullText);
  EXPECT_EQ(TCacheInifile(file).GetPlayerPos(), QPoint(10, 20));
  EXPECT_TRUE(TCacheInifile(file).GetPopOnPlay());
  SetDiskFullHandler(nullptr);
  SetMessageBoxService(nullptr);
}

}  // namespace
}  // namespace yoxa
