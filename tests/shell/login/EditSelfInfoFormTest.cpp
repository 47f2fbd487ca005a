#include "shell/login/EditSelfInfoForm.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest/QTest>

#include "platform/FileUtils.h"
#include "platform/HttpClient.h"
#include "platform/TextCodec.h"
#include "service/CodeTables.h"
#include "service/PublicUnit.h"
#include "service/session/StartupConfig.h"
#include "shell/controls/SelectPhotoFrm.h"
#include "shell/controls/SkinControls.h"
#include "shell/login/LoginUnit.h"
#include "shell/pages/PageDirectory.h"
#include "tests/shell/login/LoginTestSupport.h"
#include "tools/standin/Login.h"
#include "tools/standin/Pictures.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

// A loopback port that nothing listens on.
int ClosedPort() {
  // Binding to port 0, left by the zeroed address, makes the system pick a free port, and
  // getsockname reads back which one. Since listen is never called and the socket is closed, a
  // connection to that port finds no server.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order and has to be turned into the host's order before use
  // as a plain number.
  return ntohs(address.sin_port);
}

class EditSelfInfoFormTest : public TLoginStandinTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the login below already needs its session.
    TLoginStandinTest::SetUp();
    ASSERT_EQ(LoginAccount(Session(), "tester@yoxa", "test1234"), kLoginDone);
    Settings.Session = Session();
    // Drops the requests made by the login, so that a test's counts start from zero.
    Host().ClearRequests();
    AnswerBoxes();
  }
  // The fields go by position. As the first profile test shows, 0 is the sex code, 1 the birth
  // date, 2 the province code, 3 the height, 5 the blood type, 8 the description, 9 the picture
  // address and 11 the city code. Status "000" stands for success; the tests use "005" for a
  // refusal.
  void ScriptProfile(std::vector<std::string> fields, std::string status = "000") {
    standin::TAnswer answer;
    answer.Status = std::move(status);
    answer.Fields = std::move(fields);
    Host().Script("/q7v/125.q", answer);
  }
  void ScriptStatus(const char* path, const char* status) {
    standin::TAnswer answer;
    answer.Status = status;
    Host().Script(path, answer);
  }
  // Constructing the dialog loads the profile unless User() is already marked as loaded, so a
  // second call in the same test may send no request.
  std::unique_ptr<TEditSelfInfoForm> Open() { return std::make_unique<TEditSelfInfoForm>(Settings); }
  // What request 506 hands out, which the media server takes.
  std::string UploadPassword() {
    return Standin->State<standin::TUserFilesState>(standin::kUserFilesModule).UploadPassword;
  }
  size_t Count(const char* path) { return Host().RequestsFor(path).size(); }
  // Writes a square test picture into the temporary folder and returns its path; a second call
  // with the same name replaces the file.
  std::string PictureFile(const char* name, uint32_t side) {
    const std::filesystem::path file = Temp / name;
    WriteFileAtomically(file, standin::MakeTestPicture(side, side));
    return file.string();
  }

  TEditSelfInfoSettings Settings;
  // Counts the refresh callbacks, but only in tests that install one in Settings.
  int Refreshed = 0;
};

// The rows fit an id padded with zeros to six digits: the first folder is its first two digits,
// the second the two digits before the last two. So 98765 becomes 098765 and gives 09 and 87,
// while 1234567 gives 12 and 45. The file name keeps the unpadded number, and an id that is empty
// or no number counts as 0.
TEST(UploadPathPartsTest, TheUserIdGivesTwoFoldersAndTheFileName) {
  struct TCase {
    const char* Id;
    const char* First;
    const char* Second;
    const char* File;
  };
  for (const TCase& c : {TCase{"1234567", "12", "45", "1234567.jpg"}, TCase{"1234", "00", "12", "1234.jpg"},
                         TCase{"7", "00", "00", "7.jpg"}, TCase{"98765", "09", "87", "98765.jpg"},
                         TCase{"123456789", "12", "67", "123456789.jpg"}, TCase{"abc", "00", "00", "0.jpg"},
                         TCase{"", "00", "00", "0.jpg"}}) {
    const TUploadPathParts parts = UploadPathParts(c.Id);
    EXPECT_EQ(parts.First, c.First) << c.Id;
    EXPECT_EQ(parts.Second, c.Second) << c.Id;
    EXPECT_EQ(parts.FileName, c.File) << c.Id;
  }
}

TEST_F(EditSelfInfoFormTest, TheProfileIsFetchedOnceAndFillsTheDialog) {
  // A row of the client's own table, so that the province and city codes sent below can be found
  // in the combo boxes.
  const TCityRow& city = Cities()[1];
  ScriptProfile({"0", "1990-05-01", city.ProvinceCode, "175", "65", "AB型", "流行", "周星", "喜欢音乐",
                 Standin->BaseUrl("pictures") + "/pic/200x100/me.png", "me@example.invalid", city.CityCode});
  {
    auto form = Open();
    EXPECT_TRUE(User().ProfileLoaded);
    EXPECT_EQ(form->SexComboBox->currentText().toStdString(), "女");
    EXPECT_EQ(form->BirthDateEdit->date(), QDate(1990, 5, 1));
    EXPECT_EQ(form->StateComboBox->currentData().toString().toStdString(), city.ProvinceCode);
    EXPECT_EQ(form->CityComboBox->currentText(), GbkToQString(city.Name));
    EXPECT_EQ(form->BloodTypeComboBox->currentText().toStdString(), "AB型");
    EXPECT_EQ(form->StatureEdit->text().toStdString(), "175");
    EXPECT_EQ(form->DescriptionMemo->toPlainText().toStdString(), "喜欢音乐");
    EXPECT_FALSE(form->BigIconImage->pixmap().isNull());
    EXPECT_TRUE(std::filesystem::exists(form->LocalPictureFile));
    ASSERT_TRUE(User().Picture);
    // The fetched picture keeps its 200 pixel width here, whereas a newly chosen one is brought to
    // kUserPictureSide.
    EXPECT_EQ(User().Picture->Width(), 200);
  }
  { auto form = Open(); }
  EXPECT_EQ(Count("/q7v/125.q"), 1u) << "a loaded profile is not fetched again";
}

// The stand-in's own answer uses the codes of the client's tables, so the
// trial run's profile shows its province, city and blood type.
TEST_F(EditSelfInfoFormTest, TheStandinsProfileShowsProvinceCityAndBloodType) {
  auto form = Open();
  EXPECT_EQ(form->StateComboBox->currentText(), QStringLiteral("北京市"));
  EXPECT_EQ(form->CityComboBox->currentText(), QStringLiteral("海淀区"));
  EXPECT_EQ(form->BloodTypeComboBox->currentText(), QStringLiteral("A型"));
}

// The refused fetch leaves ProfileLoaded false, which is why the second dialog asks again and
// receives the second script.
TEST_F(EditSelfInfoFormTest, AFailedFetchOrABrokenPictureLeavesWhatIsKnown) {
  ScriptProfile({}, "005");
  {
    auto form = Open();
    EXPECT_EQ(Boxes, std::vector<std::string>{kProfileLoadFailedText});
    EXPECT_FALSE(User().ProfileLoaded);
  }
  Boxes.clear();
  ScriptProfile({"1", "", "", "", "", "", "", "", "", Standin->BaseUrl("pictures") + "/pic/broken.jpg", "", ""});
  auto form = Open();
  // A picture that cannot be decoded is passed over silently; only the refused fetch brings up a
  // message.
  EXPECT_TRUE(Boxes.empty());
  EXPECT_TRUE(form->BigIconImage->pixmap().isNull());
  EXPECT_EQ(form->StateComboBox->currentIndex(), -1);
  // The city list depends on the chosen province, so without a province it stays empty.
  EXPECT_EQ(form->CityComboBox->count(), 0);
  EXPECT_EQ(form->BirthDateEdit->date(), QDate::currentDate().addDays(-25));
}

TEST_F(EditSelfInfoFormTest, SavingSendsFullWidthQuotesAndDigitsOnlyForHeight) {
  auto form = Open();
  form->NickNameEdit->setText(QStringLiteral("O'Neil \"DJ\""));
  form->StatureEdit->clear();
  // Typed key by key so that the field's input handling takes part. A key that is no digit enters
  // a 0: "1a8" becomes 108, and the lone "x" below becomes 0.
  QTest::keyClicks(form->StatureEdit, QStringLiteral("1a8"));
  EXPECT_EQ(form->StatureEdit->text().toStdString(), "108");
  form->AvoirdupoisEdit->clear();
  QTest::keyClicks(form->AvoirdupoisEdit, QStringLiteral("x"));
  EXPECT_EQ(form->AvoirdupoisEdit->text().toStdString(), "0");
  // With no province selected, both the province and the city are sent as "0".
  form->StateComboBox->setCurrentIndex(-1);
  form->OkButtonClick();
  EXPECT_TRUE(form->Changed);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  const auto sent = Host().RequestsFor("/q7v/126.q");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("n"), "O＇Neil ＂DJ＂");
  EXPECT_EQ(sent[0].Param("h"), "108");
  EXPECT_EQ(sent[0].Param("w"), "0");
  EXPECT_EQ(sent[0].Param("p"), "0");
  EXPECT_EQ(sent[0].Param("c"), "0");
  // The user record takes the converted name too, not the one typed, and holds it in GBK while the
  // request parameter is compared as UTF-8.
  EXPECT_EQ(User().NickName, Utf8ToGbk("O＇Neil ＂DJ＂"));
}

TEST_F(EditSelfInfoFormTest, ARefusedSaveOrAnEmptyNickNameKeepsTheDialogOpen) {
  auto form = Open();
  // A name of blanks alone counts as empty and is caught before any request goes out.
  form->NickNameEdit->setText(QStringLiteral("  "));
  form->OkButtonClick();
  EXPECT_EQ(Boxes, std::vector<std::string>{kEmptyNickNameText});
  EXPECT_EQ(Count("/q7v/126.q"), 0u);
  Boxes.clear();
  form->NickNameEdit->setText(QStringLiteral("新名字"));
  ScriptStatus("/q7v/126.q", "005");
  const std::string before = User().NickName;
  form->OkButtonClick();
  EXPECT_EQ(Boxes, std::vector<std::string>{kProfileSaveFailedText});
  // The result is still 0 because the dialog was not accepted; the typed name also stays in the
  // field for another try.
  EXPECT_EQ(form->result(), 0);
  EXPECT_FALSE(form->Changed);
  EXPECT_EQ(User().NickName, before);
  EXPECT_EQ(form->NickNameEdit->text().toStdString(), "新名字");
}

TEST_F(EditSelfInfoFormTest, ADefaultPictureIsRegisteredWithoutAnyUpload) {
  const std::string chosen = PictureFile("default.png", 64);
  const std::string url = "http://127.0.0.1/pic/user/7.jpg";
  // The callback supplies both a local file to show and the address to register. The address is
  // passed on as it is, so no upload password is requested.
  Settings.ChooseDefaultPicture = [&](std::string& file, std::string& address) {
    file = chosen;
    address = url;
    return true;
  };
  Settings.RefreshOwnPicture = [this] { ++Refreshed; };
  auto form = Open();
  // Argument 1 takes the default picture path; argument 2, used further down, takes the user's own
  // file.
  form->BigIconButtonClick(1);
  const auto registered = Host().RequestsFor("/q7v/509.q");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Param("u"), url);
  EXPECT_EQ(Count("/q7v/506.q"), 0u);
  EXPECT_EQ(User().PictureUrl, url);
  EXPECT_TRUE(form->Changed);
  EXPECT_EQ(Refreshed, 1);
  ASSERT_TRUE(User().Picture);
  // The chosen file is 64 pixels wide, yet the user's picture ends up with the fixed side length.
  EXPECT_EQ(User().Picture->Width(), kUserPictureSide);
  EXPECT_EQ(User().Picture->Height(), kUserPictureSide);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(EditSelfInfoFormTest, ThePickerOfTheUserSetGivesTheDefaultPictureToRegister) {
  DefaultPictureUrl = Standin->BaseUrl(standin::kStatusServer) + "/q7v/i/defaultimg/";
  // Arranged before the click, since the picker is opened from within it. ChooseDefaultPicture is
  // left unset, so the real picker appears, and its OK without any selection yields u1.png.
  testing_support::WhenShown<TSelectPhotoForm>([](TSelectPhotoForm* picker) { picker->OkButtonClick(); });
  auto form = Open();
  form->BigIconButtonClick(1);
  const auto registered = Host().RequestsFor("/q7v/509.q");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Param("u"), DefaultPictureUrl + "user/u1.png");
  EXPECT_EQ(Count("/q7v/506.q"), 0u);
  EXPECT_TRUE(std::filesystem::exists(App / "Data/EditorOption/user/u1.png"));
}

// The chat module as the client's dialog finds it in the page directory: what
// its open chat windows would draw as the user's own picture.
class TOwnPictureChat final : public IFriendsChat {
 public:
  void StartPolling() override {}
  void StopPolling() override {}
  void QueueMessage(const TChatInfo&) override {}
  void RefreshChatForms() override {}
  void OpenChatForm(const TUserInfo&) override {}
  void SetBuddyPicture(const std::string&, const TPicture&) override {}
  // Copies the picture as it stands at the moment of the call, so the test notices if the refresh
  // comes before the user record has the new picture.
  void RefreshOwnPicture() override {
    ++Refreshes;
    Drawn = CurUserInfo.Picture ? CurUserInfo.Picture->Image : QImage();
  }
  void InstallFriendsHandlers(const TFriendsChatHandlers&) override {}
  void RemoveFriendsHandlers() override {}
  int Refreshes = 0;
  QImage Drawn;
};

TEST_F(EditSelfInfoFormTest, TheClientsDialogTellsTheOpenChatsOfTheNewPicture) {
  DefaultPictureUrl = Standin->BaseUrl(standin::kStatusServer) + "/q7v/i/defaultimg/";
  TPageDirectory pages;
  TOwnPictureChat chat;
  // Declared after the directory and the chat, and therefore destroyed before both.
  const TPageDirectoryEntry entry(&pages, chat);
  TLoginCollaborators with;
  with.Session = Settings.Session;
  with.Pages = &pages;
  TLoginRoutines login(std::move(with));
  // The handlers are nested because the picker opens inside the click made on the profile dialog.
  // The closing reject() lets ShowEditSelfInfo return.
  testing_support::WhenShown<TEditSelfInfoForm>([](TEditSelfInfoForm* form) {
    testing_support::WhenShown<TSelectPhotoForm>([](TSelectPhotoForm* picker) { picker->OkButtonClick(); });
    form->BigIconButtonClick(1);
    form->reject();
  });
  // True although the dialog was rejected: the picture had already been registered by then.
  EXPECT_TRUE(login.ShowEditSelfInfo());
  EXPECT_EQ(chat.Refreshes, 1);
  EXPECT_EQ(chat.Drawn.size(), QSize(kUserPictureSide, kUserPictureSide));
}

TEST_F(EditSelfInfoFormTest, AnOwnPictureThatCannotBeUploadedIsNotRegistered) {
  Settings.FtpHost = "127.0.0.1";
  Settings.FtpPort = ClosedPort();
  Settings.ChooseOwnFile = [this] { return PictureFile("own.png", 300); };
  Settings.RefreshOwnPicture = [this] { ++Refreshed; };
  const std::string oldUrl = User().PictureUrl;
  auto form = Open();
  form->BigIconButtonClick(2);
  EXPECT_EQ(Boxes, std::vector<std::string>{kPictureUploadFailedText});
  // The password request is made once, before the connection fails; registration would come only
  // after a successful upload.
  EXPECT_EQ(Count("/q7v/506.q"), 1u);
  EXPECT_EQ(Count("/q7v/509.q"), 0u);
  EXPECT_EQ(User().PictureUrl, oldUrl);
  EXPECT_EQ(Refreshed, 0);
  // Changed is set even though the upload failed and the old address is kept.
  EXPECT_TRUE(form->Changed);
}

TEST_F(EditSelfInfoFormTest, AnOwnPictureIsUploadedToItsFolderThenRegistered) {
  // Set before the server and the dialog exist, because the id is both the FTP user name and the
  // source of the folder: 1234 gives 00/12.
  User().Id = "1234";
  TFtpStandin ftp(Temp.Path(), "1234", UploadPassword());
  ASSERT_GT(ftp.Port, 0);
  std::filesystem::create_directories(ftp.Root / "uploadimg/user/00/12");
  Settings.FtpHost = "127.0.0.1";
  Settings.FtpPort = ftp.Port;
  Settings.ChooseOwnFile = [this] { return PictureFile("own.png", 300); };
  Settings.RefreshOwnPicture = [this] { ++Refreshed; };
  auto form = Open();
  form->BigIconButtonClick(2);
  EXPECT_TRUE(Boxes.empty());
  const std::filesystem::path stored = ftp.Root / "uploadimg/user/00/12/1234.jpg";
  ASSERT_TRUE(std::filesystem::exists(stored));
  // The upload is the dialog's local copy byte for byte, already reduced from the 300 pixel
  // original to the fixed side.
  EXPECT_EQ(ReadWholeFile(stored), ReadWholeFile(form->LocalPictureFile));
  const QImage uploaded(QString::fromStdString(stored.string()));
  EXPECT_EQ(uploaded.size(), QSize(kUserPictureSide, kUserPictureSide));
  const auto registered = Host().RequestsFor("/q7v/509.q");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].Param("u"), "http://127.0.0.1/uploadimg/user/00/12/1234.jpg");
  EXPECT_EQ(User().PictureUrl, "http://127.0.0.1/uploadimg/user/00/12/1234.jpg");
  EXPECT_EQ(Refreshed, 1);
}

// The client's own dialog under the trial run's configuration: the address it
// registers and keeps is one the stand-in's media server answers with the
// picture just uploaded.
TEST_F(EditSelfInfoFormTest, TheTrialRunsOwnPictureIsFetchedAtTheAddressItIsRegisteredUnder) {
  standin::TStandinOptions options;
  options.StateDir = Temp / "media-standin";
  options.WithHttps = false;
  options.MediaScript = FtpStandinScript();
  standin::TStandin media(options);
  media.Start();
  standin::WriteTrialConfig(media, Temp / "trial");
  // The client's configured media server is the one the trial run names.
  const TServerConfig trial = ReadServerConfig((Temp / "trial").string() + "/");
  // Puts the global configuration back in its destructor, which also runs when an ASSERT leaves
  // the test early. Without it, later tests would go on using this test's media server.
  struct TKeptMediaServer {
    const TServerConfig Saved = ServerConfig;
    ~TKeptMediaServer() { ServerConfig = Saved; }
  } kept;
  FtpHost = trial.FtpHost;
  FtpPort = trial.FtpPort;
  MediaWebUrl = trial.MediaWebUrl;
  User().Id = "1234";
  Settings.ChooseOwnFile = [this] { return PictureFile("own.png", 300); };
  auto form = Open();
  form->BigIconButtonClick(2);
  EXPECT_TRUE(Boxes.empty());
  const auto registered = Host().RequestsFor("/q7v/509.q");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(User().PictureUrl, registered[0].Param("u"));
  THttpClient web;
  THttpResponse got;
  // Fetches the kept address over real HTTP, which shows that the FTP folder and the web address
  // lead to the same file.
  ASSERT_NO_THROW(got = web.Get(User().PictureUrl)) << User().PictureUrl;
  EXPECT_EQ(got.StatusCode, 200) << User().PictureUrl;
  EXPECT_EQ(got.Body, ReadWholeFile(form->LocalPictureFile));
}

TEST_F(EditSelfInfoFormTest, ARefusedOrStalledUploadIsToldAndNotRegistered) {
  // Each mode gets its own folder, server and dialog, and Boxes is cleared each round so that
  // exactly one message is expected. The request log is not cleared, so the zero count covers both
  // rounds.
  for (const char* mode : {"refuse", "stall"}) {
    SCOPED_TRACE(mode);
    const std::filesystem::path folder = Temp / mode;
    std::filesystem::create_directories(folder);
    TFtpStandin ftp(folder, User().Id, UploadPassword(), mode);
    ASSERT_GT(ftp.Port, 0);
    std::filesystem::create_directories(ftp.Root / "uploadimg/user/01/00");
    Settings.FtpHost = "127.0.0.1";
    Settings.FtpPort = ftp.Port;
    // The two minutes of the product, shortened: the stalled transfer is cut.
    Settings.UploadTimeoutMs = 1500;
    Settings.ChooseOwnFile = [this] { return PictureFile("own.png", 300); };
    Boxes.clear();
    auto form = Open();
    form->BigIconButtonClick(2);
    EXPECT_EQ(Boxes, std::vector<std::string>{kPictureUploadFailedText});
    EXPECT_EQ(Count("/q7v/509.q"), 0u);
  }
}

TEST_F(EditSelfInfoFormTest, ACancelledOrUnreadableChoiceSendsNothingButCountsAsChanged) {
  std::string next;
  // Captured by reference, so one open dialog can be given a different choice on each round.
  Settings.ChooseOwnFile = [&next] { return next; };
  Settings.ChooseDefaultPicture = [](std::string&, std::string&) { return false; };
  auto form = Open();
  for (const std::string& choice : {std::string(), PictureFile("broken.jpg", 1)}) {
    next = choice;
    // Overwrites the valid picture just made with plain text; the empty choice stands for a
    // cancelled file dialog.
    if (!choice.empty()) WriteFileAtomically(choice, "no picture");
    // Reset before each click, so that a flag left from the previous round cannot satisfy the
    // check.
    form->Changed = false;
    form->BigIconButtonClick(2);
    EXPECT_TRUE(form->Changed) << choice;
  }
  form->Changed = false;
  form->BigIconButtonClick(1);
  EXPECT_TRUE(form->Changed);
  // Not even the upload password is asked for, so the choice is checked before the service is
  // contacted.
  EXPECT_EQ(Count("/q7v/506.q"), 0u);
  EXPECT_EQ(Count("/q7v/509.q"), 0u);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(EditSelfInfoFormTest, LosingTheLoginDisablesThePictureButtonsAndOk) {
  auto form = Open();
  // The message has taken effect by the time SendMessage returns, so the buttons can be checked at
  // once.
  SendMessage(form->Handle(), UM_DISABLEFORM, 0, 0);
  EXPECT_FALSE(form->BigIconButton->isEnabled());
  EXPECT_FALSE(form->SelPicButton->isEnabled());
  EXPECT_FALSE(form->OkButton->isEnabled());
  SendMessage(form->Handle(), UM_ENABLEFORM, 0, 0);
  EXPECT_TRUE(form->OkButton->isEnabled());
}

}  // namespace
}  // namespace yoxa::test
