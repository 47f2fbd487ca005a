// The one way onto the media server, against the stand-in's request host
// (request 506) and its FTP media server, for the page harness's user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/HttpClient.h"
#include "shell/mediaupload/MediaUpload.h"
#include "tests/FtpStandin.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/MediaServer.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

// The harness's user with an agent holding his session; no local stores.
TPageTestOptions WithoutStores() {
  TPageTestOptions options;
  options.CreateStores = false;
  return options;
}

class MediaUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings.Agent = Harness.Agent.get();
    Settings.UserId = UserId();
    Settings.FtpHost = "127.0.0.1";
  }
  const std::string& UserId() const { return Harness.Services.Session.User->Id; }
  // The password is copied out under the files' mutex, so the caller holds no reference into
  // shared state once the lock is gone.
  std::string Password() {
    auto& files = TStandinUserFilesGuard::Files();
    std::lock_guard<std::mutex> lock(files.Mutex);
    return files.UploadPassword;
  }
  // Changes what the next request 506 hands out. A TFtpStandin already running keeps the password
  // it was started with, so the two can be made to differ.
  void SetPassword(const std::string& password) {
    auto& files = TStandinUserFilesGuard::Files();
    std::lock_guard<std::mutex> lock(files.Mutex);
    files.UploadPassword = password;
  }
  TPageTestHarness Harness{WithoutStores()};
  // An upload of "/up/a.jpg" with its registering request, then a delete of
  // it: their results and whether the registering request ran.
  struct TUploadAndDelete {
    TMediaUploadResult Upload;
    TMediaUploadResult Delete;
    // Starts false and is set by the registering callback alone; the two results above have no
    // initial value and are filled by UploadThenDelete.
    bool Registered = false;
  };
  // The delete runs whatever the upload gave, so one call shows how both operations answer the
  // same settings.
  static TUploadAndDelete UploadThenDelete(const TMediaUploadSettings& settings) {
    TUploadAndDelete both;
    both.Upload = UploadAndRegister(settings, "/up/a.jpg", "bytes", [&both] {
      both.Registered = true;
      // "000" is the status that counts as registered, so a result other than Done must come from
      // a step before the callback.
      return std::string("000");
    });
    both.Delete = DeleteFromMediaServer(settings, "/up/a.jpg");
    return both;
  }
  // Keeps a proxy named in the environment from being used for the loopback address, where the
  // test's servers listen.
  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TMediaUploadSettings Settings;
};

TEST_F(MediaUploadTest, APictureAddressIsTheMediaServersWebAddressAndThePath) {
  // The client's own configuration names its server; the call reads only
  // what it is handed.
  TServerConfig configured;
  configured.FtpHost = "ftp.example";
  configured.FtpPort = 2121;
  configured.MediaWebUrl = "http://127.0.0.1:8123";
  TMediaUploadSettings client;
  SetConfiguredMediaServer(client, configured);
  EXPECT_EQ(client.FtpHost, "ftp.example");
  EXPECT_EQ(client.FtpPort, 2121);
  // A window whose settings name a server of their own keeps it; one that
  // names none takes the configured one.
  TMediaUploadSettings named;
  named.FtpHost = "own.example";
  named.FtpPort = 21;
  UseConfiguredMediaServerUnlessNamed(named, configured);
  EXPECT_EQ(named.FtpHost, "own.example");
  EXPECT_EQ(named.FtpPort, 21);
  TMediaUploadSettings unnamed;
  UseConfiguredMediaServerUnlessNamed(unnamed, configured);
  EXPECT_EQ(unnamed.FtpHost, "ftp.example");
  EXPECT_EQ(unnamed.WebAddress, "http://127.0.0.1:8123");
  const struct {
    const char* WebAddress;
    const char* FtpHost;
    const char* Address;
  } cases[] = {
      {"http://127.0.0.1:8123", "ftp.example", "http://127.0.0.1:8123/uploadimg/pbig/00/20/2001.jpg"},
      {"", "media.example", "http://media.example/uploadimg/pbig/00/20/2001.jpg"},
      {"http://127.0.0.1:9000/", "media.example", "http://127.0.0.1:9000/uploadimg/pbig/00/20/2001.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    TMediaUploadSettings settings;
    settings.WebAddress = c.WebAddress;
    settings.FtpHost = c.FtpHost;
    EXPECT_EQ(MediaFileAddress(settings, "/uploadimg/pbig/00/20/2001.jpg"), c.Address);
  }
  // The client settings carry both ftp.example and the configured web address, so this is the
  // first row again, reached through SetConfiguredMediaServer.
  EXPECT_EQ(MediaFileAddress(client, "/uploadimg/pbig/00/20/2001.jpg"), cases[0].Address);
}

TEST_F(MediaUploadTest, AnUploadToTheStandinsOwnMediaServerIsReadBackAtItsPictureAddress) {
  // The media server the trial run's stand-in starts, with its web side.
  standin::TStandinOptions options;
  options.StateDir = Harness.Temp / "media-standin";
  options.WithHttps = false;
  options.MediaScript = FtpStandinScript();
  standin::TStandin media(options);
  media.Start();
  Settings.FtpPort = media.Port(standin::kMediaFtpPort);
  Settings.WebAddress = media.BaseUrl(standin::kMediaServer);
  const std::string path = "/uploadimg/user/01/00/10001.jpg";
  // The leading bytes are not ASCII, so a text conversion on the way up or down would show. The
  // space after \xE0 also ends the hex escape; a hex digit there would be taken into it.
  const std::string bytes = "\xFF\xD8\xFF\xE0 the user's picture";
  ASSERT_EQ(UploadToMediaServer(Settings, path, bytes), TMediaUploadResult::Done);
  THttpClient web;
  const THttpResponse got = web.Get(MediaFileAddress(Settings, path));
  EXPECT_EQ(got.StatusCode, 200);
  EXPECT_EQ(got.Body, bytes);
}

// Follows one file through its life: stored, compared byte for byte, then deleted through the same
// settings.
TEST_F(MediaUploadTest, AFileIsStoredInItsFolderAndDeletedAgain) {
  TFtpStandin ftp(Harness.Temp.Path(), UserId(), Password());
  ASSERT_GT(ftp.Port, 0);
  Settings.FtpPort = ftp.Port;
  // The folder has to be there before the upload; with a missing folder the upload fails, as the
  // registering test shows.
  std::filesystem::create_directories(ftp.Root / "uploadmedia/00/00");
  // Neither event can report -1, so a callback that never ran is told apart from one that reported
  // zero.
  int64_t begun = -1, sent = -1;
  TMediaTransferEvents events;
  events.WorkBegin = [&begun](int64_t total) { begun = total; };
  // Each call overwrites the last, so the final value is 200,000 only if the count is a running
  // total and not the size of one block.
  events.Work = [&sent](int64_t count) { sent = count; };
  const std::string bytes(200'000, 'x');
  EXPECT_EQ(UploadToMediaServer(Settings, "/uploadmedia/00/00/00000100010000.mp3", bytes, events),
            TMediaUploadResult::Done);
  const std::filesystem::path stored = ftp.Root / "uploadmedia/00/00/00000100010000.mp3";
  EXPECT_EQ(ReadWholeFile(stored), bytes);
  EXPECT_EQ(begun, 200'000);
  EXPECT_EQ(sent, 200'000);
  EXPECT_EQ(DeleteFromMediaServer(Settings, "/uploadmedia/00/00/00000100010000.mp3"), TMediaUploadResult::Done);
  EXPECT_FALSE(std::filesystem::exists(stored));
  // One request for the upload and one for the delete: the password is asked for anew by each
  // operation and not kept between them.
  EXPECT_EQ(Harness.Sent("/q7v/506.q"), 2u);
}

// A failed upload also leaves no file under its name: a transfer cut half way
// ("cut" keeps the first 64 KiB) takes away what it left.
TEST_F(MediaUploadTest, FailuresOfTheServerAreFailuresLeaveNoFileAndNameNoPassword) {
  // Nine bytes do for the modes that fail whatever the size. "cut" needs more than the 64 KiB it
  // keeps, or nothing would be cut off, hence its 3,000,000.
  struct TCase {
    const char* Mode;
    bool Delete;
    size_t Bytes = 9;
  };
  for (const TCase& c : {TCase{"refuse", false}, TCase{"drop", false}, TCase{"stall", false},
                         TCase{"cut", false, 3'000'000}, TCase{"refuse-delete", true}, TCase{"refuse", true}}) {
    // "refuse" is run for an upload and for a delete, so the trace and the folder name both carry
    // the operation; the two runs then share no files.
    SCOPED_TRACE(std::string(c.Mode) + (c.Delete ? " delete" : " upload"));
    const std::filesystem::path folder = Harness.Temp / (std::string(c.Mode) + (c.Delete ? "-d" : "-u"));
    std::filesystem::create_directories(folder);
    TFtpStandin ftp(folder, UserId(), Password(), c.Mode);
    ASSERT_GT(ftp.Port, 0);
    Settings.FtpPort = ftp.Port;
    // The product's limits, shortened: a stalled transfer is cut off.
    Settings.TimeoutMs = 3000;
    // The stall limit is the shorter of the two, 1 second against 3, so a transfer that stands
    // still need not use up the whole time allowed.
    Settings.StallTimeoutMs = 1000;
    std::filesystem::create_directories(ftp.Root / "up");
    // This file serves both kinds of case: a failed delete must leave it, and the clean-up after a
    // failed upload must not take a neighbour in the same folder.
    WriteFileAtomically(ftp.Root / "up/kept.mp3", "kept");
    testing::internal::CaptureStderr();
    const TMediaUploadResult result = c.Delete
                                          ? DeleteFromMediaServer(Settings, "/up/kept.mp3")
                                          : UploadToMediaServer(Settings, "/up/new.mp3", std::string(c.Bytes, 'x'));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, TMediaUploadResult::Failed);
    EXPECT_EQ(ReadWholeFile(ftp.Root / "up/kept.mp3"), "kept");
    EXPECT_FALSE(std::filesystem::exists(ftp.Root / "up/new.mp3")) << log;
    EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
    // The log has to name the server to be of use, but the password must not appear in it, even
    // when the login is what failed.
    EXPECT_EQ(log.find(Password()), std::string::npos) << log;
  }
}

// Having no right to upload is a result of its own, apart from Failed, and it is settled before
// any connection to the media server is opened.
TEST_F(MediaUploadTest, NoUploadPasswordOrNoServerMakesNoConnectionAtAll) {
  // A listener that is never accepted from: a connection attempt would wait
  // in its queue.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zeroed, so the port is 0 and the system picks a free one; getsockname below
  // reads back which.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int32_t port = ntohs(address.sin_port);
  // The client's configured server is that listener too: a call that names no
  // server of its own does not reach for it.
  const TServerConfig saved = ServerConfig;
  FtpHost = "127.0.0.1";
  FtpPort = port;
  const std::string password = Password();
  // Each row takes away one thing and leaves the other in place. The second row also puts the
  // account's real password back after the first replaced it.
  const struct {
    const char* Name;
    const char* Host;
    std::string Password;
  } cases[] = {{"no upload password", "127.0.0.1", kNoUploadPassword}, {"no server named", "", password}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Settings.FtpHost = c.Host;
    Settings.FtpPort = port;
    SetPassword(c.Password);
    const TUploadAndDelete both = UploadThenDelete(Settings);
    EXPECT_EQ(both.Upload, TMediaUploadResult::NoUploadRight);
    EXPECT_EQ(both.Delete, TMediaUploadResult::NoUploadRight);
    EXPECT_FALSE(both.Registered);
  }
  // The configuration is shared by the whole program, so it is put back before later tests read
  // it.
  ServerConfig = saved;
  // A listening socket turns readable when a connection waits in its queue. With a timeout of 0,
  // poll answers at once, and 0 means that neither case tried to connect.
  pollfd waiting{listener, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0);
  ::close(listener);
}

TEST_F(MediaUploadTest, ACallThatNamesNoAgentOrUserFailsSaysWhyAndSendsNothing) {
  TFtpStandin ftp(Harness.Temp.Path(), UserId(), Password());
  ASSERT_GT(ftp.Port, 0);
  Settings.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "up");
  struct TCase {
    // Used twice: as the trace and as the words expected in the log, for example "media upload: no
    // user id given".
    const char* Missing;
    bool Agent;
    bool User;
  };
  for (const TCase& c : {TCase{"request agent", false, true}, TCase{"user id", true, false}}) {
    SCOPED_TRACE(c.Missing);
    // A copy, so that what one case removes is there again for the next.
    TMediaUploadSettings settings = Settings;
    if (!c.Agent) settings.Agent = nullptr;
    if (!c.User) settings.UserId.clear();
    testing::internal::CaptureStderr();
    const TUploadAndDelete both = UploadThenDelete(settings);
    EXPECT_EQ(both.Upload, TMediaUploadResult::Failed);
    EXPECT_EQ(both.Delete, TMediaUploadResult::Failed);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string("media upload: no ") + c.Missing + " given"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("media delete: no ") + c.Missing + " given"), std::string::npos) << log;
    EXPECT_FALSE(both.Registered);
    EXPECT_FALSE(std::filesystem::exists(ftp.Root / "up/a.jpg"));
  }
  // Both checks come before the password is asked for, so not even request 506 went out.
  EXPECT_EQ(Harness.Sent("/q7v/506.q"), 0u);
}

// An upload counts as done when the file is stored and the registering request answers "000". The
// callback runs once after a stored file and not at all after a failed transfer.
TEST_F(MediaUploadTest, TheRegisteringRequestDecidesAfterAStoredFile) {
  TFtpStandin ftp(Harness.Temp.Path(), UserId(), Password());
  ASSERT_GT(ftp.Port, 0);
  Settings.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "up");
  for (const char* status : {"000", "002"}) {
    SCOPED_TRACE(status);
    int calls = 0;
    const TMediaUploadResult result = UploadAndRegister(Settings, "/up/a.jpg", "jpeg", [&] {
      ++calls;
      return std::string(status);
    });
    EXPECT_EQ(result, std::string(status) == "000" ? TMediaUploadResult::Done : TMediaUploadResult::NotRegistered);
    EXPECT_EQ(calls, 1);
    // The file stays on the server even when "002" refuses the registration: UploadAndRegister
    // does not take it back.
    EXPECT_EQ(ReadWholeFile(ftp.Root / "up/a.jpg"), "jpeg");
  }
  // No folder on the server: nothing stored, nothing registered.
  int calls = 0;
  EXPECT_EQ(UploadAndRegister(Settings, "/missing/a.jpg", "jpeg",
                              [&] {
                                ++calls;
                                return std::string("000");
                              }),
            TMediaUploadResult::Failed);
  EXPECT_EQ(calls, 0);
}

TEST_F(MediaUploadTest, TheStopFlagEndsAStalledTransferFromItsOwnThread) {
  TFtpStandin ftp(Harness.Temp.Path(), UserId(), Password(), "stall");
  ASSERT_GT(ftp.Port, 0);
  Settings.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "up");
  // Both flags are written by one thread and read by another, so they are atomic. The plain result
  // is read after join, which makes the other thread's write visible.
  std::atomic<bool> stop{false};
  TMediaTransferEvents events;
  events.Stop = &stop;
  std::atomic<bool> done{false};
  // Starts as a value the last check rejects, so a transfer that never reports cannot pass as
  // stopped.
  TMediaUploadResult result = TMediaUploadResult::Done;
  std::thread transfer([&] {
    result = UploadToMediaServer(Settings, "/up/s.mp3", std::string(1000, 'x'), events);
    done = true;
  });
  // The transfer is under way once 506 was answered; then the user stops it.
  WaitUntil([&] { return Harness.Sent("/q7v/506.q") == 1; });
  // Set from the test's thread while the upload sits in the stalled transfer; the result must be
  // Stopped and not Failed, which is what a stall that runs into its time limit gives.
  stop = true;
  WaitUntil([&] { return done.load(); });
  transfer.join();
  EXPECT_EQ(result, TMediaUploadResult::Stopped);
}

}  // namespace
}  // namespace yoxa::test
