// Songs stored on Debian's proftpd, the media server of the test: whole and
// byte for byte, no cut file left under a song's name when a transfer breaks
// off, and a refused login told as such.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include "shell/mediaupload/MediaUpload.h"
#include "tests/msn/ProftpdProcess.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

constexpr const char* kSong = "/uploadmedia/00/00/00000100010000.mp3";

// A song's bytes: every byte value, line ends among them (a transfer in text
// mode would change them).
std::string SongBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(i % 1024 < 4 ? "\r\n\r\n"[i % 1024] : state & 0xFF);
  }
  return bytes;
}

class MediaUploadProftpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TProftpdProcess::CanRun()) {
      const char* why = TProftpdProcess::Installed() ? "proftpd shuts its account in a folder only as root"
                                                     : "proftpd is not installed (scripts/setup installs proftpd-core)";
      if (std::getenv("CI") != nullptr) FAIL() << why;
      GTEST_SKIP() << why;
    }
    // Request 506 hands out the account's password.
    SetUploadPassword(TProftpdProcess::kPassword);
    Settings.Agent = Harness.Agent.get();
    Settings.UserId = Harness.Services.Session.User->Id;
    Settings.FtpHost = "127.0.0.1";
    Server = std::make_unique<TProftpdProcess>(Settings.UserId);
    Server->MakeFolder("uploadmedia/00/00");
  }
  static void SetUploadPassword(const std::string& password) {
    auto& files = TStandinUserFilesGuard::Files();
    std::lock_guard<std::mutex> lock(files.Mutex);
    files.UploadPassword = password;
  }
  // Runs a server with these limits and points the settings at it.
  void StartServer(const std::string& limits = {}) {
    ASSERT_TRUE(Server->Start(limits));
    Settings.FtpPort = Server->Port();
  }
  std::filesystem::path Stored() const { return Server->Home() / std::string(kSong).substr(1); }

  // The harness's user with an agent holding his session; no local stores.
  TPageTestHarness Harness{[] {
    TPageTestOptions options;
    options.CreateStores = false;
    return options;
  }()};
  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TMediaUploadSettings Settings;
  std::unique_ptr<TProftpdProcess> Server;
};

TEST_F(MediaUploadProftpdTest, ASongArrivesWholeUnderItsName) {
  StartServer();
  const std::string song = SongBytes(3'000'000);
  int64_t sent = -1;
  TMediaTransferEvents events;
  events.Work = [&sent](int64_t count) { sent = count; };
  ASSERT_EQ(UploadToMediaServer(Settings, kSong, song, events), TMediaUploadResult::Done);
  EXPECT_EQ(sent, 3'000'000);
  EXPECT_TRUE(ReadWholeFile(Stored()) == song) << std::filesystem::file_size(Stored());
  // Stored again (a song sent anew): replaced whole.
  const std::string shorter = SongBytes(1000);
  ASSERT_EQ(UploadToMediaServer(Settings, kSong, shorter), TMediaUploadResult::Done);
  EXPECT_TRUE(ReadWholeFile(Stored()) == shorter);
}

// A transfer the server breaks off, or whose session dies half way, leaves no
// cut song under its name; sent again to a server that takes it, it arrives
// whole.
TEST_F(MediaUploadProftpdTest, ATransferCutHalfWayLeavesNoFileAndTheRetryStoresItWhole) {
  const std::string song = SongBytes(8'000'000);
  struct TCase {
    const char* Name;
    const char* Limits;
    bool KillSession;
  };
  for (const TCase& c :
       {TCase{"the server's size limit", "MaxStoreFileSize 1 Mb", false}, TCase{"the session killed", "", true}}) {
    SCOPED_TRACE(c.Name);
    StartServer(c.Limits);
    TMediaTransferEvents events;
    bool killed = false;
    events.Work = [&](int64_t count) {
      if (!c.KillSession || killed || count < 1'000'000) return;
      for (const pid_t session : Server->Sessions()) ::kill(session, SIGKILL);
      killed = true;
    };
    testing::internal::CaptureStderr();
    const TMediaUploadResult result = UploadToMediaServer(Settings, kSong, song, events);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, TMediaUploadResult::Failed);
    EXPECT_EQ(killed, c.KillSession);
    EXPECT_FALSE(std::filesystem::exists(Stored())) << log;
    EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find(TProftpdProcess::kPassword), std::string::npos) << log;
    StartServer();
    ASSERT_EQ(UploadToMediaServer(Settings, kSong, song), TMediaUploadResult::Done);
    EXPECT_TRUE(ReadWholeFile(Stored()) == song) << std::filesystem::file_size(Stored());
    std::filesystem::remove(Stored());
  }
}

TEST_F(MediaUploadProftpdTest, ARefusedLoginIsAFailureThatSaysSo) {
  StartServer();
  SetUploadPassword("not-the-password");
  testing::internal::CaptureStderr();
  EXPECT_EQ(UploadToMediaServer(Settings, kSong, SongBytes(1000)), TMediaUploadResult::Failed);
  EXPECT_EQ(DeleteFromMediaServer(Settings, kSong), TMediaUploadResult::Failed);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("media upload: "), std::string::npos) << log;
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("Login denied"), std::string::npos) << log;
  EXPECT_EQ(log.find("not-the-password"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(Stored()));
}

}  // namespace
}  // namespace yoxa::test
