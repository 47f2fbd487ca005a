// The stand-in's own media server, as the trial run's client meets it: an
// upload over FTP with the password of request 506 is read back over HTTP
// below "/uploadimg/" and nowhere else; the FTP side ends with the stand-in;
// without python3 or with a broken script the stand-in runs on without it;
// the trial configuration names both sides.
#include <gtest/gtest.h>
#include <httplib.h>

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

}  // namespace
}  // namespace yoxa::test
