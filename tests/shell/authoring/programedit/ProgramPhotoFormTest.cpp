// The program picture dialog against the stand-in and its media server: the
// icon's place on the server, the JPEG it puts there, and request 508.
#include <QImage>
#include <filesystem>

#include "platform/FileUtils.h"
#include "shell/authoring/programedit/ProgramPhotoFrm.h"
#include "tests/FtpStandin.h"
#include "tests/shell/authoring/programedit/ProgramEditTestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPhotoPathTest, FoldersComeFromTheProgramId) {
  struct TCase {
    const char* Id;
    const char* Path;
  } cases[] = {{"5", "/uploadimg/pbig/00/00/5.jpg"},       {"99", "/uploadimg/pbig/00/00/99.jpg"},
               {"2001", "/uploadimg/pbig/00/20/2001.jpg"}, {"1234567", "/uploadimg/pbig/12/45/1234567.jpg"},
               {"", "/uploadimg/pbig/00/00/0.jpg"},        {"x1", "/uploadimg/pbig/00/00/0.jpg"}};
  // The cases fit two folders taken from the id as a number: id / 100000, then id / 100 modulo
  // 100. For 1234567 that is 12 and 45, for 2001 it is 00 and 20. An empty or non-numeric id
  // counts as 0, in the file name too.
  for (const auto& c : cases) EXPECT_EQ(IconServerPath(kBigPictureSet, PicturePathParts(c.Id)), c.Path) << c.Id;
}

// Each test calls Dialog once, which starts the media server in the wanted mode and builds a form
// that points to it. The server is a member, so it outlives the form held in the test body.
class ProgramPhotoFormTest : public test::TProgramEditTest {
 protected:
  std::unique_ptr<TProgramPhotoForm> Dialog(const std::string& mode = "normal") {
    Ftp = std::make_unique<test::TFtpStandin>(Harness.Temp / ("ftp-" + mode), "10001", "up-pass-7", mode);
    // These are the folders that program 2001 maps to under both picture sets.
    fs::create_directories(Ftp->Root / "uploadimg/pbig/00/20");
    fs::create_directories(Ftp->Root / "uploadimg/psmall/00/20");
    TProgramPhotoSettings settings;
    settings.Upload.FtpHost = "127.0.0.1";
    settings.Upload.FtpPort = Ftp->Port;
    settings.Upload.TimeoutMs = 20000;
    // The two choosers replace the dialogs a user would answer. They read Source when called, so a
    // test may rewrite that file beforehand.
    settings.ChooseFile = [this] { return Source; };
    settings.ChooseDefaultPicture = [this](const std::string& set, const std::string&, std::string& file,
                                           std::string& url) {
      file = Source;
      url = "http://127.0.0.1/default/" + set + ".png";
      return true;
    };
    auto dialog = std::make_unique<TProgramPhotoForm>(Session(), nullptr, settings);
    // Known old addresses let a test see which of the two pictures was changed.
    dialog->BigPictureUrl = "http://old/big.jpg";
    dialog->SmallPictureUrl = "http://old/small.jpg";
    return dialog;
  }
  void SetUp() override {
    TProgramEditTest::SetUp();
    Source = (Harness.Temp / "photo.png").string();
    // The source is neither square nor a JPEG, so the later checks of size and format show a real
    // conversion.
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(QString::fromStdString(Source), "PNG"));
  }
  std::unique_ptr<test::TFtpStandin> Ftp;
  std::string Source;
};

TEST_F(ProgramPhotoFormTest, LocalPictureGoesUpAsA120JpegThenIsRegistered) {
  auto dialog = Dialog();
  dialog->SetProgramId("2001");
  // Choice 3 takes a local file for the big picture and leaves the small one alone.
  dialog->ChoosePicture(3);
  const fs::path stored = Ftp->Root / "uploadimg/pbig/00/20/2001.jpg";
  ASSERT_TRUE(fs::exists(stored));
  QImage uploaded;
  ASSERT_TRUE(uploaded.load(QString::fromStdString(stored.string()), "JPEG"));
  EXPECT_EQ(uploaded.size(), QSize(120, 120));
  EXPECT_EQ(dialog->BigPictureUrl.substr(0, 7), "http://");
  EXPECT_NE(dialog->BigPictureUrl.find("/uploadimg/pbig/00/20/2001.jpg"), std::string::npos);
  const auto registered = Sent(CommPath::SetProgramPicture);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Param("pi"), "2001");
  // The request carries both addresses joined by a bar, so the untouched small one must be sent
  // along with the new big one.
  EXPECT_EQ(registered[0].Param("u"), dialog->BigPictureUrl + "|http://old/small.jpg");
  // The local program entry is updated to the same pair, without waiting for the next
  // synchronisation.
  EXPECT_EQ(OwnProgram("2001")->GetAttr("PictureUrl"), dialog->BigPictureUrl + "|http://old/small.jpg");
  EXPECT_FALSE(dialog->PictureChanged);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ProgramPhotoFormTest, FailedUploadSendsNo508) {
  auto dialog = Dialog("refuse");
  dialog->SetProgramId("2001");
  dialog->ChoosePicture(3);
  EXPECT_EQ(Messages(), std::vector<std::string>{"提交文件失败，请检查网络是否正常"});
  EXPECT_TRUE(Sent(CommPath::SetProgramPicture).empty());
  // The address changes only after a successful upload, otherwise the program would point to a
  // picture that is not on the server.
  EXPECT_EQ(dialog->BigPictureUrl, "http://old/big.jpg");
  // The local file holds the new icon all the same.
  EXPECT_TRUE(fs::exists(dialog->BigPictureFile));
}

TEST_F(ProgramPhotoFormTest, NoUploadRightMakesNoConnection) {
  // The answer must be scripted before ChoosePicture, which asks for the upload server. The user
  // sees the same message as for a failed transfer.
  Script(CommPath::GetUploadServer, {"-1"});
  auto dialog = Dialog();
  dialog->SetProgramId("2001");
  dialog->ChoosePicture(4);
  EXPECT_EQ(Messages(), std::vector<std::string>{"提交文件失败，请检查网络是否正常"});
  EXPECT_FALSE(fs::exists(Ftp->Root / "uploadimg/psmall/00/20/2001.jpg"));
  EXPECT_TRUE(Sent(CommPath::SetProgramPicture).empty());
}

TEST_F(ProgramPhotoFormTest, DefaultPictureOfANewProgramSendsNo508) {
  auto dialog = Dialog();
  // An empty id means the program does not exist yet, so there is nothing to register the picture
  // for and the address stays in the form.
  dialog->SetProgramId("");
  dialog->ChoosePicture(2);
  EXPECT_EQ(dialog->SmallPictureUrl, "http://127.0.0.1/default/psmall.png");
  EXPECT_FALSE(dialog->PictureChanged);
  EXPECT_TRUE(Sent(CommPath::SetProgramPicture).empty());
  // A default picture already has an address, so no upload server is asked for. The local icon is
  // still made as a 120 by 120 JPEG.
  EXPECT_TRUE(Sent(CommPath::GetUploadServer).empty());
  QImage icon;
  ASSERT_TRUE(icon.load(QString::fromStdString(dialog->SmallPictureFile), "JPEG"));
  EXPECT_EQ(icon.size(), QSize(120, 120));
}

TEST_F(ProgramPhotoFormTest, APictureThatCannotBeReadChangesNothing) {
  // This overwrites the PNG written by SetUp under the same path, so the chooser hands over a file
  // that does not decode.
  ASSERT_NO_THROW(WriteFileAtomically(Source, "not a picture"));
  auto dialog = Dialog();
  dialog->SetProgramId("2001");
  dialog->ChoosePicture(3);
  // Reading the picture comes before any request, so a bad file costs no connection.
  EXPECT_TRUE(Sent(CommPath::GetUploadServer).empty());
  EXPECT_EQ(dialog->BigPictureUrl, "http://old/big.jpg");
}

}  // namespace
}  // namespace yoxa
