// The stand-in's own media server, as the trial run's client meets it: an
// upload over FTP with the password of request 506 is read back over HTTP
// below "/uploadimg/" and nowhere else; the FTP side ends with the stand-in;
// without python3 or with a broken script the stand-in runs on without it;
// the trial configuration names both sides. The tests' own FTP stand-in: a
// port file of its own while it runs, and no server left behind by a
// program that dies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/Process.h"
#include "service/session/StartupConfig.h"
#include "tests/FtpStandin.h"
#include "tests/TestSupport.h"
#include "tools/standin/Login.h"
#include "tools/standin/MediaServer.h"
#include "tools/standin/Standin.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

namespace fs = std::filesystem;

class MediaServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<standin::TStandin> StartStandin(const fs::path& script, const fs::path& python = "/usr/bin/python3") {
    standin::TStandinOptions options;
    options.StateDir = Temp / "standin";
    options.WithHttps = false;
    options.MediaScript = script;
    options.MediaPython = python;
    auto standin = std::make_unique<standin::TStandin>(options);
    standin->Start();
    return standin;
  }
  static standin::TMediaServerState& Media(standin::TStandin& standin) {
    return standin.State<standin::TMediaServerState>(standin::kMediaServer);
  }
  // Stores the bytes at the path as that user, with the stand-in's upload password.
  static bool Upload(standin::TStandin& standin, const std::string& user, const std::string& path,
                     const std::string& bytes, std::string password = {}) {
    if (password.empty()) password = standin.State<standin::TUserFilesState>(standin::kUserFilesModule).UploadPassword;
    THttpClient ftp;
    ftp.SetAllowFtp(true);
    ftp.SetConnectTimeout(10'000);
    ftp.SetTotalTimeout(30'000);
    ftp.SetServerCredentials(user, password);
    try {
      ftp.Upload("ftp://127.0.0.1:" + std::to_string(standin.Port(standin::kMediaFtpPort)) + path, bytes);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  TTempFolder Temp;
};

TEST_F(MediaServerTest, AnUploadOfAnyUserIsReadBackOverHttpAndTheFtpSideEndsWithTheStandin) {
  auto standin = StartStandin(FtpStandinScript());
  ASSERT_EQ(Media(*standin).Error, "");
  const int ftpPort = Media(*standin).FtpPort;
  ASSERT_GT(ftpPort, 0);
  EXPECT_NE(ReadWholeFile(Temp / "standin/ports").find("ftp " + std::to_string(ftpPort) + "\n"), std::string::npos);
  // The folders of a picture need not exist (the service has them all).
  const std::string picture = "\xFF\xD8\xFF\xE0 a picture";
  ASSERT_TRUE(Upload(*standin, "10001", "/uploadimg/pbig/00/21/2101.jpg", picture));
  ASSERT_TRUE(Upload(*standin, "10002", "/uploadimg/user/00/00/10002.jpg", "second"));
  EXPECT_FALSE(Upload(*standin, "10001", "/uploadimg/user/x.jpg", "x", "wrong-password"));
  EXPECT_FALSE(Upload(*standin, "tester", "/uploadimg/user/x.jpg", "x"));

  httplib::Client web("127.0.0.1", standin->Port(standin::kMediaServer));
  const auto got = web.Get("/uploadimg/pbig/00/21/2101.jpg");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, picture);
  EXPECT_EQ(got->get_header_value("Content-Type"), "image/jpeg");

  // Only regular files below "uploadimg/", never through a link planted
  // there (to a file or a folder, outside or inside), and nothing written
  // over HTTP.
  const fs::path media = standin::MediaRoot(standin->Options());
  WriteFileAtomically(media / "outside.txt", "not served");
  fs::create_symlink("../outside.txt", media / "uploadimg/outside.jpg");
  fs::create_directory_symlink("..", media / "uploadimg/up");
  fs::create_symlink("pbig/00/21/2101.jpg", media / "uploadimg/inner.jpg");
  fs::create_directory_symlink("21", media / "uploadimg/pbig/00/twin");
  for (const char* path :
       {"/uploadimg/../outside.txt", "/uploadimg/%2e%2e/outside.txt", "/uploadimg/pbig/00/%2e%2e/../../outside.txt",
        "/uploadimg//pbig/00/21/2101.jpg", "/uploadimg/pbig", "/uploadimg/none.jpg", "/outside.txt",
        "/uploadimg/pbig/00/21/2101.jpg%2f", "/uploadimg/outside.jpg", "/uploadimg/up/outside.txt",
        "/uploadimg/inner.jpg", "/uploadimg/pbig/00/twin/2101.jpg"}) {
    SCOPED_TRACE(path);
    const auto refused = web.Get(path);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->status, 200);
    EXPECT_EQ(refused->body.find("not served"), std::string::npos);
    EXPECT_EQ(refused->body.find(picture), std::string::npos);
  }
  const auto posted = web.Post("/uploadimg/pbig/00/21/2101.jpg", "over", "image/jpeg");
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->status, 200);
  EXPECT_EQ(ReadWholeFile(standin::MediaRoot(standin->Options()) / "uploadimg/pbig/00/21/2101.jpg"), picture);

  // The upload password is in no command line, which every user may read.
  const pid_t pid = Media(*standin).Pid;
  const std::string password = standin->State<standin::TUserFilesState>(standin::kUserFilesModule).UploadPassword;
  const std::string commandLine = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_NE(commandLine.find("--any-user"), std::string::npos);
  EXPECT_EQ(commandLine.find(password), std::string::npos);
  EXPECT_EQ(fs::status(Temp / "standin/media-ftp-password").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  standin->Stop();
  EXPECT_FALSE(IsProcessRunning(pid));
  EXPECT_EQ(Media(*standin).FtpPort, 0);
}

TEST_F(MediaServerTest, WithoutPythonOrWithABrokenScriptTheStandinRunsWithoutIt) {
  const struct {
    const char* Name;
    fs::path Script;
    fs::path Python;
    const char* Reason;
  } cases[] = {
      {"no python3", FtpStandinScript(), "/nonexistent/python3", "/nonexistent/python3 is missing"},
      {"script ends at once", Temp / "missing.py", "/usr/bin/python3", "ended before it listened (exit code 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto standin = StartStandin(c.Script, c.Python);
    EXPECT_NE(Media(*standin).Error.find(c.Reason), std::string::npos) << Media(*standin).Error;
    EXPECT_EQ(Media(*standin).FtpPort, 0);
    EXPECT_THROW(standin->Port(standin::kMediaFtpPort), std::runtime_error);
    httplib::Client web("127.0.0.1", standin->Port(standin::kMediaServer));
    const auto got = web.Get("/uploadimg/none.jpg");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 404);
  }
}

TEST_F(MediaServerTest, TheTrialConfigurationNamesBothSidesOfTheMediaServer) {
  auto standin = StartStandin(FtpStandinScript());
  ASSERT_GT(Media(*standin).FtpPort, 0);
  const fs::path install = Temp / "stage";
  standin::WriteTrialConfig(*standin, install);
  const TServerConfig config = ReadServerConfig(install.string() + "/");
  EXPECT_EQ(config.FtpHost, "127.0.0.1");
  EXPECT_EQ(config.FtpPort, Media(*standin).FtpPort);
  EXPECT_EQ(config.MediaWebUrl, standin->BaseUrl(standin::kMediaServer));
}

// Where the second copy below starts its FTP stand-in.
constexpr const char* kDyingOwnerFolderEnv = "YOXA_TEST_FTP_OWNER_FOLDER";

bool AcceptsConnections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool UploadTo(int port, const std::string& bytes) {
  THttpClient ftp;
  ftp.SetAllowFtp(true);
  ftp.SetConnectTimeout(10'000);
  ftp.SetTotalTimeout(30'000);
  ftp.SetServerCredentials("10001", "pw");
  try {
    ftp.Upload("ftp://127.0.0.1:" + std::to_string(port) + "/upload.bin", bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Run as the second copy only: starts an FTP stand-in and dies at once, as a
// test or benchmark that aborts does, without stopping it.
TEST(FtpStandinOwner, DiesWithoutStoppingItsServer) {
  const char* folder = std::getenv(kDyingOwnerFolderEnv);
  if (folder == nullptr) GTEST_SKIP() << "only as the second copy";
  auto* ftp = new TFtpStandin(folder, "10001", "pw");  // never stopped
  WriteFileAtomically(fs::path(folder) / "port-seen", std::to_string(ftp->Port));
  ::raise(SIGKILL);
}

TEST_F(MediaServerTest, EachFtpStandinHasItsOwnPortFileWhileItRunsAndNoneAfter) {
  const fs::path folder = Temp / "ftp";
  int firstPort = 0;
  {
    TFtpStandin first(folder, "10001", "pw");
    firstPort = first.Port;
    EXPECT_EQ(ReadWholeFile(folder / "ftp-port"), std::to_string(first.Port) + "\n");
    EXPECT_TRUE(UploadTo(first.Port, "first"));
  }
  EXPECT_FALSE(fs::exists(folder / "ftp-port")) << "the stopped server's port file is gone";
  EXPECT_FALSE(AcceptsConnections(firstPort));

  // What a killed server leaves behind names a port nobody listens on: the
  // next stand-in in the folder is not taken in by it.
  WriteFileAtomically(folder / "ftp-port", std::to_string(firstPort) + "\n");
  TFtpStandin second(folder, "10001", "pw");
  EXPECT_EQ(ReadWholeFile(folder / "ftp-port"), std::to_string(second.Port) + "\n");
  EXPECT_TRUE(UploadTo(second.Port, "second"));
  EXPECT_EQ(ReadWholeFile(second.Root / "upload.bin"), "second");
}

TEST_F(MediaServerTest, AnFtpStandinEndsWithTheProgramThatStartedIt) {
  const fs::path folder = Temp / "owner";
  fs::create_directories(folder);
  const std::optional<int> exitCode =
      RunAsSecondCopy("FtpStandinOwner.DiesWithoutStoppingItsServer", {{kDyingOwnerFolderEnv, folder.string()}});
  ASSERT_EQ(exitCode, 128 + SIGKILL);
  const std::optional<std::string> seen = TryReadWholeFile(folder / "port-seen");
  ASSERT_TRUE(seen) << "the second copy's server never listened";
  const int port = std::atoi(seen->c_str());
  ASSERT_GT(port, 0);
  // The server looks for its parent about once a second.
  EXPECT_TRUE(WaitUntil([&] { return !AcceptsConnections(port); })) << "the server outlived its program";
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(folder / "ftp-port"); })) << "its port file stayed";
}

}  // namespace
}  // namespace yoxa::test
