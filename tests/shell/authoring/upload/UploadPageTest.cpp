// The upload page against the stand-in's request host and media server: the
// build's WAV, MP3 and Ogg songs are dropped, confirmed, converted, stored,
// registered and counted; rows are edited and deleted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <numeric>

#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/jobs/ExecuteComFunction.h"
#include "service/session/LoginSetup.h"
#include "shell/authoring/upload/UpLoadConfirmFrm.h"
#include "shell/authoring/upload/UploadMusicFileUnit.h"
#include "shell/authoring/upload/UploadSongRules.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/controls/SkinControls.h"
#include "shell/controls/VirtualTree.h"
#include "shell/pages/PageDirectory.h"
#include "tests/FtpStandin.h"
#include "tests/TestSupport.h"
#include "tests/audio/CorpusManifest.h"
#include "tests/shell/PageTestHarness.h"
#include "tools/standin/UserFiles.h"

namespace yoxa::test {
namespace {

// Runs the upload page against local doubles: a request host that records what the page sends and
// an FTP server over a scratch folder. The fixture sets up a small install and a user with upload
// space, and puts callbacks in place of the details dialog, the progress box and the fee page.
// Settings are completed before the page is opened, because its constructor takes them. A test
// then calls the page's own methods and compares the requests, the stored files, the rows and the
// boxes shown, which must agree on success and on failure.
const std::filesystem::path kBuild = YOXA_BINARY_DIR;

class UploadPageTest : public ::testing::Test {
 protected:
  standin::TUserFilesState& Files() { return TStandinUserFilesGuard::Files(); }
  // Returns a copy taken under the lock, so the caller can use it after the lock is gone.
  std::string Password() {
    std::lock_guard<std::mutex> lock(Files().Mutex);
    return Files().UploadPassword;
  }
  TUserInfo& User() { return *Harness.Services.Session.User; }

  void SetUp() override {
    // TMPDIR points here, and the later check for leftovers needs the folder to exist.
    std::filesystem::create_directories(Harness.Temp / "tmp");
    SavedEdition = EditionConfig;
    EditionConfig.ApKind = "YoXa";
    // The scratch install holds the details dialog's lists and the encoder as
    // the staged install does.
    const std::filesystem::path bin = Harness.AppFolder() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(kBuild / "stage/bin/data.ini", bin / "data.ini");
    // A relative target would be looked up from the scratch bin folder, so the link gets the
    // absolute path. canonical also throws if the staged encoder is missing, which stops the test
    // before it begins.
    std::filesystem::create_symlink(std::filesystem::canonical(kBuild / "stage/bin/lame"), bin / "lame");
    TService space;
    space.Kind = 2;
    // Counted in KB: 100 * 1024 is 102400 KB, or 100 MB.
    space.Value = 100 * 1024;
    space.State = 1;
    User().Services.Add(space);
    // The boxes' questions are answered Yes.
    Harness.BoxAnswer = kMessageBoxYes;
    Settings.Media.FtpHost = "127.0.0.1";
    // Shortens the pause between the end of a transfer and its completion. The test of a late Stop
    // sets a longer one.
    Settings.CompletionDelayMs = 10;
    Settings.HomeFolder = Harness.Temp.Path();
    // Takes the place of the details dialog. The song is recorded before it is changed, so
    // Confirmed shows what the page proposed, not what was answered. The range 2 and the scene 3
    // come back later in the registration request.
    Settings.Confirm = [this](TSongInfo& song) {
      Confirmed.push_back(song);
      if (song.Singer.empty()) song.Singer = "Singer";
      song.Range = 2;
      song.Scene = 3;
      return true;
    };
    // Behaves like a modal box: it returns once the page has hidden the box, or after a minute.
    // UploadFile therefore comes back with the transfer settled, and tests can check the results
    // at once. OnProgress gives a test its chance to act in between.
    Settings.ShowProgress = [this](TUploadHintForm& box) {
      box.show();
      if (OnProgress) OnProgress(box);
      WaitUntil([&box] { return box.isHidden(); }, 60'000);
    };
    Settings.Payment.FeeHost = "http://fee.example";
    Settings.Payment.OpenFeePage = [this](const std::string& url) {
      FeePages.push_back(url);
      return true;
    };
  }
  void TearDown() override {
    // The callbacks use Confirmed, FeePages and OnProgress, which are declared after Page and
    // would be destroyed before it. Ending the page here keeps them alive for as long as it
    // exists.
    Page.reset();
    EditionConfig = SavedEdition;
    PaymentInProgress = false;
  }
  TUploadMusicFileForm& Open() {
    Page = std::make_unique<TUploadMusicFileForm>(HostDouble, Harness.Services, nullptr, Settings);
    Page->resize(688, 485);
    Page->show();
    Page->LoggedIn();
    // The song list arrives after the login hook has returned, and tests read the rows right after
    // opening. It is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(WaitUntil([this] { return Page->Loaded; }));
    return *Page;
  }
  // The page open against the FTP stand-in, with the user's upload folder.
  TUploadMusicFileForm& OpenWithFtp(const TFtpStandin& ftp) {
    // Set before Open, which hands the settings to the page.
    Settings.Media.FtpPort = ftp.Port;
    // User 10001's ids 0000010001nnnn lie in 01/00/.
    std::filesystem::create_directories(ftp.Root / "uploadmedia/01/00");
    return Open();
  }
  // An empty answer proves that the page did not call that service, which the failure tests rely
  // on.
  std::vector<standin::TDecodedRequest> Sent(const std::string& path) { return PageRequestHost().RequestsFor(path); }
  // Gives -1 for an unknown id, so check the result before using it as an index. A row number
  // holds until the rows change; look it up again after an upload or a delete.
  int RowOf(const std::string& id) {
    const auto rows = Page->Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Id == id) return static_cast<int>(i);
    }
    return -1;
  }
  // The boxes the page showed (UTF-8): its yes/no questions and its notices.
  std::vector<std::string> Boxes(bool questions) const {
    std::vector<std::string> texts;
    for (const TRecordedBox& box : Harness.Boxes) {
      // The low four bits hold the set of buttons, and 4 is yes/no. A box with flags 0x24, yes/no
      // with a question icon, counts as a question; 0x40, a plain information box, counts as a
      // notice. The Retry box of the MP3 reader is a notice too.
      if (((box.Flags & 0x0F) == 0x04) == questions) texts.push_back(box.Text);
    }
    return texts;
  }
  std::vector<std::string> Notices() const { return Boxes(false); }
  std::vector<std::string> Questions() const { return Boxes(true); }

  TPageTestHarness Harness;
  // Its initialiser reads Harness.Temp, so it must stay declared after Harness.
  TScopedEnv TempDir{"TMPDIR", (Harness.Temp / "tmp").string()};
  // Keeps requests to the local servers away from a proxy set in the environment.
  TScopedEnv NoProxy{"no_proxy", std::string("127.0.0.1")};
  TApKind SavedEdition;
  TStandalonePageHost HostDouble;
  TUploadPageSettings Settings;
  std::unique_ptr<TUploadMusicFileForm> Page;
  std::vector<TSongInfo> Confirmed;
  std::vector<std::string> FeePages;
  std::function<void(TUploadHintForm&)> OnProgress;
};

TEST_F(UploadPageTest, TheListLoadsOnceAFillsTheGridAndCountsTheSpace) {
  TUploadMusicFileForm& page = Open();
  const std::vector<TSongInfo> songs = page.UploadedSongs();
  ASSERT_FALSE(songs.empty());
  EXPECT_EQ(songs[0].Id, "20260101000001");
  EXPECT_TRUE(songs[0].UploadFlag);
  EXPECT_EQ(songs[0].FileSize, 3072);
  // Filler rows fill the grid's height.
  EXPECT_GE(page.MySongLibGrid->RootNodeCount(), page.MySongLibGrid->ClientHeight() / kUploadRowHeight);
  // Each listed song counts 3072 KB. Two songs would give 6144 KB used and 96256 KB free of the
  // 102400.
  const int64_t used = 3072 * static_cast<int64_t>(songs.size());
  EXPECT_EQ(page.UsedUploadSpaceKB(), used);
  EXPECT_EQ(page.InfoLabel->text().toStdString(), GbkToUtf8(UploadSpaceInfoText(used, 100 * 1024 - used)));
  // A second login hook while loaded fetches nothing again.
  page.LoggedIn();
  // Still one request although the login hook has run twice.
  EXPECT_EQ(Sent("/q7v/519.q").size(), 1u);
  EXPECT_TRUE(page.UploadedSongsLoaded());
  page.LoggedOut();
  EXPECT_FALSE(page.UploadedSongsLoaded());
  EXPECT_TRUE(page.UploadedSongs().empty());
}

TEST_F(UploadPageTest, ReadySongsShowTheSkinsPlayPictureOrTheKitsOwn) {
  TUploadMusicFileForm& page = Open();
  TVirtualTree* grid = page.MySongLibGrid;
  ASSERT_FALSE(page.UploadedSongs().empty());
  ASSERT_TRUE(page.UploadedSongs()[0].UploadFlag);
  // The picture is a global that other pages share, so it is put back at the end.
  const TPictureRef saved = PlayButtonBitmap;
  const QColor skinColour(200, 30, 160);
  PlayButtonBitmap = NewPicture();
  PlayButtonBitmap->Image = QImage(16, 16, QImage::Format_RGB32);
  PlayButtonBitmap->Image.fill(skinColour);
  const QRect cell = grid->visualRect(grid->Model()->index(0, 5));
  // Draws the cell anew on each call, so the same lambda shows it before and after the picture is
  // changed.
  const auto shown = [&] {
    grid->viewport()->repaint();
    return grid->viewport()->grab(cell).toImage();
  };
  // The skin's picture at its own size, 2 pixels in and 1 down.
  QImage picture = shown();
  // The picture is 16 pixels wide and starts at 2, so 2 + 8 is its middle. The point at 2 + 20
  // lies past its end at 18 and would carry the colour if the picture were stretched to the cell.
  EXPECT_EQ(QColor(picture.pixel(2 + 8, 1 + 8)), skinColour);
  EXPECT_NE(QColor(picture.pixel(2 + 20, 1 + 8)), skinColour);
  // Without one the kit's own play button, in the icon colour.
  PlayButtonBitmap = nullptr;
  picture = shown();
  // The same point now lies inside the drawn button, whose colour differs from the skin's.
  EXPECT_EQ(QColor(picture.pixel(2 + 8, 1 + 8)), QColor(58, 110, 166));
  PlayButtonBitmap = saved;
}

TEST_F(UploadPageTest, NameSingerAndAlbumShareTheWidthAndADraggedColumnKeepsItsOwn) {
  TUploadMusicFileForm& page = Open();
  TVirtualTree* grid = page.MySongLibGrid;
  QHeaderView* header = grid->header();
  const auto widths = [header] {
    std::vector<int> all;
    for (int column = 0; column < 8; ++column) all.push_back(header->sectionSize(column));
    return all;
  };
  // Allows up to two pixels of difference between the columns' sum and the grid's width, enough
  // for rounding when the width is shared out.
  const auto fits = [&] {
    const std::vector<int> all = widths();
    return std::abs(grid->viewport()->width() - std::accumulate(all.begin(), all.end(), 0)) < 3;
  };
  const std::vector<int> first = widths();
  page.resize(900, 485);
  ASSERT_TRUE(WaitUntil(fits));
  const std::vector<int> wider = widths();
  // Columns 3 to 7 keep their widths, so the whole gain goes to the first three.
  for (int column = 3; column < 8; ++column) EXPECT_EQ(wider[column], first[column]) << column;
  // Dragging the singer's border wider: the name and the album give way.
  header->resizeSection(1, wider[1] + 60);
  // resizeSection moves the border without any mouse event. The release that ends a real drag is
  // sent by hand, so that the page shares out the rest.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 5), QPointF(10, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(header->viewport(), &release);
  ASSERT_TRUE(WaitUntil([&] { return fits() && header->sectionSize(0) < wider[0]; }));
  // The dragged column keeps its 60 pixels more, and the name and the album make up for them.
  EXPECT_EQ(header->sectionSize(1), wider[1] + 60);
  EXPECT_LT(header->sectionSize(2), wider[2]);
}

TEST_F(UploadPageTest, AWavAnMp3AndAnOggAreStoredRegisteredAndCounted) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  ASSERT_GT(ftp.Port, 0);
  TUploadMusicFileForm& page = OpenWithFtp(ftp);
  const int64_t usedBefore = page.UsedUploadSpaceKB();
  struct TCase {
    std::filesystem::path File;
    std::string Stored;
  };
  const TCase cases[] = {
      {kBuild / "audio/testtones/tone.wav", ".mp3"},
      {kBuild / "stage/standin/songs/tone.mp3", ".mp3"},
      {kBuild / "stage/standin/songs/tone.ogg", ".ogg"},
  };
  int64_t added = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.File.string());
    // Asked before the upload, which must then use the same id: asking does not use it up. The
    // first ten digits are the user's id 10001 filled up with zeros.
    const std::string id = page.NewUploadSongId();
    ASSERT_EQ(id.substr(0, 10), "0000010001");
    page.UploadFile(c.File);
    const std::filesystem::path stored = ftp.Root / ("uploadmedia/01/00/" + id + c.Stored);
    ASSERT_TRUE(std::filesystem::exists(stored));
    // An Ogg file must arrive byte for byte. The other two are encoded again, so their bytes
    // cannot be compared with the source.
    if (c.Stored == ".ogg") {
      EXPECT_EQ(ReadWholeFile(stored), ReadWholeFile(c.File));
    }
    const auto registered = Sent("/q7v/516_pv2.0.q");
    ASSERT_EQ(registered.size(), i + 1);
    EXPECT_EQ(registered.back().Param("mi"), id);
    EXPECT_EQ(registered.back().Param("u"), "uploadmedia/01/00/" + id + c.Stored);
    // Whole KB, rounded down: 50000 bytes are sent as 48.
    EXPECT_EQ(registered.back().Param("fs"), std::to_string(std::filesystem::file_size(stored) / 1024));
    EXPECT_EQ(registered.back().Param("st"), "3");
    // The range and the scene chosen by the Confirm callback.
    EXPECT_EQ(registered.back().Param("aa"), "2");
    EXPECT_EQ(registered.back().Param("se"), "3");
    const int row = RowOf(id);
    ASSERT_GE(row, 0);
    EXPECT_EQ(page.Rows()[static_cast<std::size_t>(row)].FileUrl, "uploadmedia/01/00/" + id + c.Stored);
    // Rounded down for each song before adding, as the page counts. Two files of 1900 bytes make 1
    // + 1 = 2 KB, while their sum of 3800 bytes would give 3.
    added += static_cast<int64_t>(std::filesystem::file_size(stored) / 1024);
    EXPECT_EQ(page.UsedUploadSpaceKB(), usedBefore + added);
  }
  ASSERT_EQ(Confirmed.size(), 3u);
  EXPECT_EQ(Confirmed[2].Name, "UnKnow Title");  // the Ogg's defaults
  EXPECT_TRUE(Notices().empty()) << Notices().front();
  // The work folders went with their uploads.
  EXPECT_TRUE(std::filesystem::is_empty(Harness.Temp / "tmp"));
}

// Songs tagged by other tools offer their ID3v2 title, singer and album (in
// UTF-8, UTF-16 or behind a footer) and their own length; an "Info" frame of
// ffmpeg neither shortens the song nor raises the conversion's bit rate.
TEST_F(UploadPageTest, SongsTaggedByOtherToolsShowTheirOwnTitleAndLength) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  ASSERT_GT(ftp.Port, 0);
  TUploadMusicFileForm& page = OpenWithFtp(ftp);
  const char* files[] = {"mid3v2-utf8.mp3", "mutagen-utf16.mp3", "v24-footer.mp3", "ffmpeg-cbr-32k.mp3"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    page.UploadFile(test::CorpusSong(name).Path());
    ASSERT_FALSE(Confirmed.empty());
    EXPECT_EQ(Confirmed.back().Name, Utf8ToGbk("测试标题"));
    EXPECT_EQ(Confirmed.back().Singer, Utf8ToGbk("歌手"));
    EXPECT_EQ(Confirmed.back().Album, Utf8ToGbk("专辑"));
    EXPECT_EQ(Confirmed.back().Seconds, 5);
    const auto registered = Sent("/q7v/516_pv2.0.q");
    ASSERT_FALSE(registered.empty());
    EXPECT_EQ(registered.back().Param("st"), "5");
  }
  // If a song were not confirmed, back() above would show the one before it, which has the same
  // tags. The count catches that.
  EXPECT_EQ(Confirmed.size(), std::size(files));
  EXPECT_TRUE(Notices().empty()) << Notices().front();
}

TEST_F(UploadPageTest, EditingSendsTheNewDetailsAndDeletingRemovesFileRecordAndRow) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  Settings.Media.FtpPort = ftp.Port;
  // The stand-in's first song, 20260101000001 ("up/a.mp3"): above 32 bits, so in 00/00/.
  std::filesystem::create_directories(ftp.Root / "uploadmedia/00/00");
  WriteFileAtomically(ftp.Root / "uploadmedia/00/00/20260101000001.mp3", "song");
  // Gets the real dialog, already filled, and changes it as a user would; true stands for OK. The
  // second holiday exists because SetUp copied the staged lists.
  Settings.EditDialog = [](TUpLoadConfirmForm& form) {
    EXPECT_EQ(form.windowTitle().toStdString(), kUploadEditCaption);
    form.SongNameEdit->setText("Renamed");
    form.cbHoliday->setCurrentIndex(1);
    return true;
  };
  TUploadMusicFileForm& page = Open();
  const int row = RowOf("20260101000001");
  ASSERT_GE(row, 0);
  page.EditRow(row);
  const auto updated = Sent("/q7v/517.q");
  ASSERT_EQ(updated.size(), 1u);
  // The service, the request and the grid must agree: the new name is checked in the request here
  // and in the row below.
  EXPECT_EQ(updated[0].Param("t"), "Renamed");
  EXPECT_EQ(updated[0].Param("hy"), "1");
  EXPECT_EQ(page.Rows()[static_cast<std::size_t>(row)].Name, "Renamed");
  const size_t rowsBefore = page.UploadedSongs().size();
  // Chosen as a click chooses it: the row that takes its place may be a filler,
  // which must not stay highlighted.
  TVirtualNode* chosen = page.MySongLibGrid->NodeAtRow(row);
  page.MySongLibGrid->SetFocusedNode(chosen);
  page.MySongLibGrid->SetSelected(chosen, true);
  page.DeleteRow(row);
  // The question was answered Yes by the fixture, so the file, the record and the row must all go.
  EXPECT_EQ(Questions(), std::vector<std::string>{kDeleteQuestion});
  EXPECT_FALSE(std::filesystem::exists(ftp.Root / "uploadmedia/00/00/20260101000001.mp3"));
  const auto deleted = Sent("/q7v/518.q");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].Param("mi"), "20260101000001");
  EXPECT_EQ(RowOf("20260101000001"), -1);
  EXPECT_EQ(page.UploadedSongs().size(), rowsBefore - 1);
  EXPECT_TRUE(Notices().empty());
  for (TVirtualNode* selected : page.MySongLibGrid->SelectedNodes()) {
    EXPECT_FALSE(IsFillerRow(*GetNodeData<TSongInfo>(selected))) << "a highlighted empty row";
  }
  // No focused row is fine as well; if there is one, it must hold a song.
  if (const TSongInfo* focused = GetNodeData<TSongInfo>(page.MySongLibGrid->FocusedNode())) {
    EXPECT_FALSE(IsFillerRow(*focused));
  }
}

TEST_F(UploadPageTest, AFailedFtpDeleteKeepsRowAndRecord) {
  // The server takes the login but refuses to delete.
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password(), "refuse-delete");
  Settings.Media.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "uploadmedia/00/00");
  WriteFileAtomically(ftp.Root / "uploadmedia/00/00/20260101000001.mp3", "song");
  TUploadMusicFileForm& page = Open();
  page.DeleteRow(RowOf("20260101000001"));
  EXPECT_EQ(Notices(), std::vector<std::string>{kDeleteFailedText});
  // The file is deleted before the record. With the file still on the server, the service must not
  // be told of a delete, and the row stays for another try.
  EXPECT_TRUE(Sent("/q7v/518.q").empty());
  EXPECT_GE(RowOf("20260101000001"), 0);
  EXPECT_TRUE(std::filesystem::exists(ftp.Root / "uploadmedia/00/00/20260101000001.mp3"));
}

TEST_F(UploadPageTest, AStopInAStalledTransferEndsQuietly) {
  // The server lets the transfer hang, so the upload can end through the Stop below.
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password(), "stall");
  Settings.Media.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "uploadmedia/01/00");
  OnProgress = [this](TUploadHintForm& box) {
    // The transfer is under way once the upload password was asked for.
    WaitUntil([this] { return Sent("/q7v/506.q").size() == 1; });
    box.StopUploadButton->click();
  };
  TUploadMusicFileForm& page = Open();
  const size_t rows = page.UploadedSongs().size();
  page.UploadFile(kBuild / "stage/standin/songs/tone.ogg");
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(Sent("/q7v/516_pv2.0.q").empty());
  EXPECT_EQ(page.UploadedSongs().size(), rows);
  // The page must be free again after a stop, ready for the next upload.
  EXPECT_FALSE(page.Busy);
}

TEST_F(UploadPageTest, AStopAfterTheTransferEndedChangesNothing) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  Settings.Media.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "uploadmedia/01/00");
  // Long enough for the click to fall between the end of the transfer and its completion.
  Settings.CompletionDelayMs = 200;
  std::string id;
  OnProgress = [&](TUploadHintForm& box) {
    // The page's completion timer runs once the transfer has reported its end.
    WaitUntil([&] { return Page->Timer2->isActive() || box.isHidden(); });
    box.StopUploadButton->click();
  };
  TUploadMusicFileForm& page = Open();
  id = page.NewUploadSongId();
  page.UploadFile(kBuild / "stage/standin/songs/tone.ogg");
  EXPECT_TRUE(Notices().empty());
  // The file was already stored when Stop came, so the song is still registered and gets its row.
  EXPECT_EQ(Sent("/q7v/516_pv2.0.q").size(), 1u);
  EXPECT_GE(RowOf(id), 0);
}

TEST_F(UploadPageTest, FailuresAreToldAndOnlyAStoredFileMakesARow) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  Settings.Media.FtpPort = ftp.Port;
  std::filesystem::create_directories(ftp.Root / "uploadmedia/01/00");
  TUploadMusicFileForm& page = Open();
  const size_t rows = page.UploadedSongs().size();
  // The service refuses the registration: the stored file keeps its row.
  standin::TAnswer refused;
  refused.Status = "002";
  PageRequestHost().Script("/q7v/516_pv2.0.q", refused);
  page.UploadFile(kBuild / "stage/standin/songs/tone.ogg");
  EXPECT_EQ(Notices(), std::vector<std::string>{kUploadErrorText});
  EXPECT_EQ(page.UploadedSongs().size(), rows + 1);
  // No upload right now ("-1"): nothing is sent, the failure is told.
  Harness.Boxes.clear();
  {
    // The host reads the password from its own side, so it is changed under the lock.
    std::lock_guard<std::mutex> lock(Files().Mutex);
    Files().UploadPassword = kNoUploadPassword;
  }
  page.UploadFile(kBuild / "stage/standin/songs/tone.ogg");
  EXPECT_EQ(Notices(), std::vector<std::string>{kUploadFailedText});
  // Unchanged since the first upload: without a password nothing was stored, so no row was added.
  EXPECT_EQ(page.UploadedSongs().size(), rows + 1);
}

// Opus or FLAC in Ogg, or an MP3 named ".ogg", would go up as a song of no
// length that no player of the community plays.
TEST_F(UploadPageTest, AnOggFileWithoutVorbisIsRefusedBeforeTheUpload) {
  // No FTP server is started, as the refusal must come before any transfer.
  TUploadMusicFileForm& page = Open();
  for (const char* name : {"notvorbis-opus.ogg", "notvorbis-flac.ogg", "notvorbis-mp3.ogg"}) {
    SCOPED_TRACE(name);
    Harness.Boxes.clear();
    const test::TCorpusSong song = test::CorpusSong(name);
    // An unknown corpus name would give an empty song, and the read error below would then prove
    // nothing.
    ASSERT_FALSE(song.Name.empty());
    page.UploadFile(song.Path());
    EXPECT_EQ(Notices(), std::vector<std::string>{kReadFileFailedText});
  }
  EXPECT_TRUE(Confirmed.empty());
  // Not even the upload password was asked for.
  EXPECT_TRUE(Sent("/q7v/506.q").empty());
  EXPECT_TRUE(Sent("/q7v/516_pv2.0.q").empty());
}

// The MP3 reader's box for a file it cannot read (here one gone between the
// choice and the reading): Retry reads it again, Cancel and Ignore give up,
// and the upload then tells its read error.
TEST_F(UploadPageTest, AnMp3ThatCannotBeReadOffersToReadItAgain) {
  TFtpStandin ftp(Harness.Temp.Path(), User().Id, Password());
  ASSERT_GT(ftp.Port, 0);
  const std::filesystem::path gone = Harness.Temp / "gone.mp3";
  const std::string prompt = "Error openning file: " + gone.string();
  // The harness's own recorder is kept and called by the wrapper below, so the boxes are still
  // recorded and answered as in the other tests.
  const auto recorded = Harness.Services.Session.MessageBox;
  bool restore = false;
  Harness.Services.Session.MessageBox = [&](const std::string& text, const std::string& caption, uint32_t flags,
                                            QWidget* parent) {
    // The user puts the file back before answering.
    if (restore && (flags & 0x0F) == kMessageBoxCancelRetryIgnore) {
      // Copied before the answer is returned, so the file is there when Retry reads it. The copy
      // would throw if the file already existed; it runs once, as the second reading succeeds and
      // asks nothing.
      std::filesystem::copy_file(test::CorpusSong("id3v2-gbk.mp3").Path(), gone);
    }
    return recorded(text, caption, flags, parent);
  };
  TUploadMusicFileForm& page = OpenWithFtp(ftp);
  for (const int answer : {kMessageBoxResultCancel, kMessageBoxResultIgnore}) {
    SCOPED_TRACE(answer);
    Harness.Boxes.clear();
    // Queues the answer for the Retry box, the first one to come up.
    Harness.BoxAnswers = {answer};
    page.UploadFile(gone);
    EXPECT_EQ(Notices(), (std::vector<std::string>{prompt, kReadFileFailedText}));
    ASSERT_FALSE(Harness.Boxes.empty());
    EXPECT_EQ(Harness.Boxes.front().Flags, kMessageBoxCancelRetryIgnore);
  }
  EXPECT_TRUE(Confirmed.empty());

  Harness.Boxes.clear();
  Harness.BoxAnswers = {kMessageBoxResultRetry};
  restore = true;
  page.UploadFile(gone);
  // The prompt alone: after a successful second reading there is no read error.
  EXPECT_EQ(Notices(), std::vector<std::string>{prompt});
  ASSERT_EQ(Confirmed.size(), 1u);
  EXPECT_EQ(Confirmed.back().Name, Utf8ToGbk("月亮代表我的心"));
  EXPECT_EQ(Confirmed.back().Seconds, 5);
  EXPECT_EQ(Sent("/q7v/516_pv2.0.q").size(), 1u);
}

TEST_F(UploadPageTest, AFileOverTheQuotaIsRefusedOrOffersPayment) {
  TUploadMusicFileForm& page = Open();
  // The quota now equals what is used, which leaves 0 KB, so even a small song does not fit.
  User().Services[0]->Value = static_cast<int32_t>(page.UsedUploadSpaceKB());  // nothing free
  const std::filesystem::path song = kBuild / "stage/standin/songs/tone.ogg";
  page.UploadFile(song);
  EXPECT_EQ(Notices(), std::vector<std::string>{kNoSpaceText});
  // The same upload in a partner edition asks a question instead of giving the notice. The notice
  // from before stays in the list but is not counted among the questions.
  EditionConfig.ApKind = "Lowmere";
  page.UploadFile(song);
  EXPECT_EQ(Questions(), std::vector<std::string>{kNoSpacePayQuestion});
  EXPECT_EQ(FeePages, std::vector<std::string>{"http://fee.example/fee/fee_Kelvane.php?userid=10001"});
  EXPECT_TRUE(PaymentInProgress);
  EXPECT_TRUE(Confirmed.empty());
  // The upload itself does not go on after the payment has started; the user has to choose the
  // file again.
  EXPECT_TRUE(Sent("/q7v/506.q").empty());
}

TEST_F(UploadPageTest, TheProgramEditorFindsThePageThroughItsInterface) {
  TUploadMusicFileForm& page = Open();
  Harness.Directory.Add(page);
  IUploadPage* found = FindPage<IUploadPage>(Harness.Services);
  ASSERT_EQ(found, &page);
  EXPECT_EQ(found->UploadedSongs().size(), page.UploadedSongs().size());
  // Taken out before TearDown destroys the page, so the directory does not keep a page that is
  // gone.
  Harness.Directory.Remove(page);
}

}  // namespace
}  // namespace yoxa::test
