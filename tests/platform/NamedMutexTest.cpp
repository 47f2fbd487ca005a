// Named mutexes between processes (single instance of YoXaLive and Updrift).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/NamedMutex.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempFolder;

constexpr const char* kClientMutex = "YoXaLive-09ECCEE4-175B-45A0-8A66-2A8879C96BF6";

// Points XDG_RUNTIME_DIR at a fresh folder, away from locks of running programs. Temp must be
// declared before Runtime, which is initialized from its path.
class NamedMutexTest : public testing::Test {
 protected:
  TTempFolder Temp;
  TScopedEnv Runtime{"XDG_RUNTIME_DIR", Temp.Path().string()};
};

TEST_F(NamedMutexTest, SecondHolderIsRefusedUntilTheFirstGoes) {
  auto first = std::make_unique<TNamedMutex>(kClientMutex);
  // The constructor already tries to take the lock; TryAcquire is needed only after a refusal.
  EXPECT_FALSE(first->AlreadyExists());
  EXPECT_TRUE(first->Held());
  TNamedMutex second(kClientMutex);
  EXPECT_TRUE(second.AlreadyExists());
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(TNamedMutex::Exists(kClientMutex));
  EXPECT_FALSE(TNamedMutex::Exists("Updrift8A79C0AE-7913-4243-9BB0-27FF30CDFC03"));
  first.reset();
  // The second object still exists but holds nothing, so the name counts as free.
  EXPECT_FALSE(TNamedMutex::Exists(kClientMutex));
  EXPECT_TRUE(second.TryAcquire());
}

TEST_F(NamedMutexTest, ReleaseFreesIt) {
  TNamedMutex mutex("d tg u nglml zwu1");
  ASSERT_TRUE(mutex.TryAcquire());
  EXPECT_TRUE(mutex.TryAcquire());  // already ours
  mutex.Release();
  EXPECT_FALSE(TNamedMutex::Exists("d tg u nglml zwu1"));
}

TEST_F(NamedMutexTest, HeldByAnotherProcessUntilItDies) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports over the pipe once it holds the lock, and its endless loop keeps it from
  // running the rest of the test.
  if (child == 0) {
    TNamedMutex mutex(kClientMutex);
    const char held = mutex.TryAcquire() ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    for (;;) {
      pause();  // until killed, never releasing on purpose
    }
  }
  // With the parent's copy closed, read returns 0 if the child dies early, where it would
  // otherwise block for good.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');

  TNamedMutex mine(kClientMutex);
  EXPECT_TRUE(mine.AlreadyExists());
  // SIGKILL runs no destructor, so the lock can be freed only by the system closing the child's
  // files.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone; checking sooner could still find the lock held.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(mine.AlreadyExists());
}

TEST_F(NamedMutexTest, NameBecomesABareFileInTheRuntimeFolder) {
  TNamedMutex mutex("../../etc/evil");
  // Only the last part of the name is used, so "../" cannot lead out of the folder.
  EXPECT_EQ(mutex.LockFile(), Temp / "evil.lock");
  ASSERT_TRUE(mutex.TryAcquire());
  EXPECT_TRUE(fs::exists(Temp / "evil.lock"));
}

TEST_F(NamedMutexTest, WithoutRuntimeFolderAPrivateTmpFolderIsUsed) {
  TScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  // This folder is shared with other processes of the user, so the process id keeps the name
  // unique.
  const std::string name = "yoxa-test-" + std::to_string(getpid());
  TNamedMutex mutex(name);
  const fs::path folder = fs::path("/tmp") / ("yoxa-" + std::to_string(getuid()));
  EXPECT_EQ(mutex.LockFile().parent_path(), folder);
  ASSERT_TRUE(mutex.TryAcquire());
  struct stat info {};
  // lstat does not follow a symbolic link, so the mode is that of the entry itself.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  mutex.Release();
  // The file lies outside Temp and has to be removed by hand.
  fs::remove(mutex.LockFile());
}

}  // namespace
}  // namespace yoxa
