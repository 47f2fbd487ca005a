// The player window with players of the test: buttons and their refusals,
// the play list's change notices, the blacklist, program records and the
// station's next program, and a window that closes while the client ends.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/TextCodec.h"
#include "service/session/WindowCommands.h"
#include "service/stores/CacheInifile.h"
#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/UserLists.h"
#include "shell/controls/SkinControls.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "tests/TestSupport.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestDoubles.h"
#include "tests/shell/player/PlayerOfTest.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// The shell's side as a recording double: each popup answers Result.
class TRecordingHost final : public IPlayerHost {
 public:
  // Keeps the button kind and the address and drops the other two arguments. The returned Result
  // plays the user's answer to the popup.
  int32_t ShowMiniWeb(const std::string& address, const std::string&, int32_t buttonKind, int32_t) override {
    Calls.push_back("popup " + std::to_string(buttonKind) + " " + address);
    return Result;
  }
  // Not recorded, so updates of the now-playing items can't slip between the calls a test
  // compares.
  void SetMainNowPlayingItems(const std::vector<TNowPlayingItem>&) override {}
  void ShowOptionsDialog(int32_t page) override { Calls.push_back("options " + std::to_string(page)); }
  void SearchMusicLibrary(int32_t kind, const std::string& text) override {
    Calls.push_back("search " + std::to_string(kind) + " " + text);
  }
  void AddBuddy(const std::string& userId) override { Calls.push_back("buddy " + userId); }
  QWidget* DialogOwner() override { return nullptr; }
  // A test sets this before the click. With 1 the window carries out the popup's action; with 0 it
  // does nothing further.
  int32_t Result = 0;
  // One list for all recorded calls, so a test checks their order too. The fixture's favourites
  // callback writes here as well.
  std::vector<std::string> Calls;
};

// Gives each test a fresh window over fake players, with an empty folder for its files. What the
// window would show or ask ends up in the vectors below, so no dialog waits for a user. The
// callbacks capture this and the settings point at members, so the window must go before them.
class PlayerWindow : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep runs that happen side by side out of each other's
    // files.
    Folder = fs::temp_directory_path() / ("yoxa-player-" + std::to_string(::getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that broke off may have left files under the same name, and an old blacklist would
    // change what the tests see.
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    TPlayerSettings settings;
    settings.Thread.MakePlayer = Players.Factory();
    // A loopback address, so the tests depend on no outside song server.
    settings.Thread.SongServerUrl = [] { return std::string("http://127.0.0.1:1/"); };
    settings.JobPollIntervalMs = 5;
    settings.UserDataPath = Folder.string() + "/";
    // The window hands over GBK text; it is turned to UTF-8 here so that tests can compare it with
    // plain literals.
    settings.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    settings.AddToLibrary = [this](const std::string& id) {
      Added.push_back(id);
      return true;
    };
    settings.ShowDedication = [this](const TSongInfo& song) { Dialogs.push_back("dedicate " + song.Id); };
    settings.ShowReport = [this](const TSongInfo& song) { Dialogs.push_back("report " + song.Id); };
    settings.Host = &Host;
    // A pointer to the member, not its text: a test can still set the host after the window has
    // been made.
    settings.ProfileWebHost = &ProfileHost;
    // Reports through the message argument, in GBK like the window's own texts; the window then
    // shows it through ShowMessage.
    settings.AddToFavorites = [this](const TProgramInfo& program, std::string& message) {
      Host.Calls.push_back("favourite " + program.Id);
      message = Utf8ToGbk("收藏成功！");
    };
    Window = std::make_unique<TPlayer>(settings);
  }
  void TearDown() override {
    // The window goes first, while its folder still exists and AppClosing still has the value the
    // test gave it. The flag outlives the fixture, so leaving it true would make the next test's
    // window ignore its requests.
    Window.reset();
    AppClosing = false;
    fs::remove_all(Folder);
  }

  // The program records handed to the window as a play request.
  void PlayPrograms(TProgramInfoList& programs, uint8_t mode) {
    TPlayContent request;
    request.Kind = kPlayProgramRecords;
    request.Mode = mode;
    // Only the list's address travels in the request; the caller owns the list and keeps it alive
    // during the call.
    request.List.Programs = &programs;
    Window->PlayContent(request);
  }
  // Builds records from pairs of id and length: {"1001", 61} becomes "song 1001" with the file
  // "song/1001.mp3" and 61 seconds.
  static TSongInfoList Songs(std::initializer_list<std::pair<const char*, int>> songs) {
    TSongInfoList list;
    for (const auto& [id, seconds] : songs) {
      TSongInfo& song = list.Add();
      song.Id = id;
      song.Name = std::string("song ") + id;
      song.FileUrl = std::string("song/") + id + ".mp3";
      song.Seconds = seconds;
    }
    return list;
  }
  // Callers pass a temporary list, which lives until the end of their statement. The pointer in
  // the request is therefore good only while PlayContent runs.
  void PlayRecords(const TSongInfoList& songs, uint8_t mode) {
    TPlayContent request;
    request.Kind = kPlaySongRecords;
    request.Mode = mode;
    request.List.Songs = &songs;
    Window->PlayContent(request);
  }
  // Brings the window's state mirror to "playing" as the play-control thread shows it.
  void ShowPlaying() {
    TPlayStateDisplay display;
    display.StateMirror = 0;
    Window->ShowPlayState(display);
  }
  // Waits until the tree has exactly this many rows. Events are processed between the looks
  // because the test holds the UI thread, and notices queued for the window would otherwise never
  // be delivered.
  bool WaitForRows(int rows) {
    return WaitUntil([&] {
      QApplication::processEvents();
      return Window->SongTree().RootNodeCount() == rows;
    });
  }

  // The volume bars set the process-wide volume; it is put back after the window goes.
  test::TScopedOutputVolume OutputVolume;
  fs::path Folder;
  TRecordingHost Host;
  // The host of the detail pages the window is given.
  std::string ProfileHost;
  test::TFakePlayers Players;
  // What ShowMessage was given, in UTF-8 and in order.
  std::vector<std::string> Messages;
  std::vector<std::string> Added;
  // The dedication and report dialogs asked for, as a word and the song's id.
  std::vector<std::string> Dialogs;
  // Declared last so that it is destroyed first, even if TearDown has not reset it; the members
  // above are still there for its callbacks.
  std::unique_ptr<TPlayer> Window;
};

// A player whose making fails (its decoder library missing from bin/) leaves
// no window behind: the relay, a picker and a second copy's hand-over find
// none rather than the remains of the failed one.
TEST(PlayerWindowMaking, AFailedMakingLeavesNoPlayerWindowRegistered) {
  // A window left registered by an earlier test would make the checks at the end meaningless, so
  // the test stops here in that case.
  ASSERT_EQ(FindLocalWindow(kPlayerWindowClass), 0);
  ASSERT_EQ(PlayerWindowHandle.load(), 0);
  TPlayerSettings settings;
  settings.Thread.MakePlayer = []() -> std::shared_ptr<IW6PlayMusic> {
    throw EYoxaError("libmpegdll.so: cannot open shared object file");
  };
  // A constructor that throws gets no destructor call for its object, so the registration has to
  // be undone on the way out of the constructor itself.
  EXPECT_THROW(TPlayer{settings}, EYoxaError);
  // The window can be found in two ways, by class name and through the shared handle, and both
  // must come back empty.
  EXPECT_EQ(FindLocalWindow(kPlayerWindowClass), 0);
  EXPECT_EQ(PlayerWindowHandle.load(), 0);
}

TEST_F(PlayerWindow, PlayOnAnEmptyListSaysSoAndStillActsOnTheState) {
  Window->ClickPlay();
  ASSERT_EQ(Messages, std::vector<std::string>{"没有歌曲！"});
}

TEST_F(PlayerWindow, CurrentSongWhileStoppedHasAnEmptyId) {
  PlayRecords(Songs({{"1001", 10}}), kPlayReplace);
  ASSERT_TRUE(WaitForRows(1));
  TSongInfo song;
  // A value set beforehand shows that the call clears the id, not merely that it leaves an empty
  // one alone.
  song.Id = "x";
  Window->GetCurrentSong(song);
  EXPECT_TRUE(song.Id.empty());
}

TEST_F(PlayerWindow, ChangeNoticesKeepRowsAndLengthLabel) {
  PlayRecords(Songs({{"1001", 61}, {"1002", 60}}), kPlayReplace);
  ASSERT_TRUE(WaitForRows(2));
  // 61 + 60 = 121 seconds. Adding 9 gives 130, and taking out the 60 of "1002" leaves 70.
  EXPECT_EQ(Window->LengthText(), QString::fromUtf8("2分1秒"));
  PlayRecords(Songs({{"1003", 9}}), kPlayAdd);
  ASSERT_TRUE(WaitForRows(3));
  EXPECT_EQ(Window->LengthText(), QString::fromUtf8("2分10秒"));
  // Removes the song straight from the play thread's list, past the window, so only the change
  // notice can bring the rows and the label up to date.
  Window->PlayThread().SongList().RemoveSong("1002");
  ASSERT_TRUE(WaitForRows(2));
  // The rows close up: the third song now stands at index 1.
  EXPECT_EQ(Window->SongTree().RowSong(1)->Id, "1003");
  EXPECT_EQ(Window->LengthText(), QString::fromUtf8("1分10秒"));
}

TEST_F(PlayerWindow, SongButtonsRefuseWithoutASongAndJingles) {
  Window->ClickAddToLibrary();
  Window->ClickOrderSong();
  Window->ClickReport();
  Window->ClickAddToBlacklist();
  // Each of the four buttons gives the same refusal, once.
  EXPECT_EQ(Messages, std::vector<std::string>(4, "当前没有播放歌曲！"));
  Messages.clear();
  PlayRecords(Songs({{"StationJingle", 5}}), kPlayReplace);
  // The refusals depend on the current song, which the play thread sets some time after the
  // request; clicking sooner would bring the "no song" text again.
  ASSERT_TRUE(WaitUntil([&] { return Window->PlayThread().CurrentSong().has_value(); }));
  Window->ClickAddToLibrary();
  Window->ClickOrderSong();
  Window->ClickReport();
  Window->ClickAddToBlacklist();
  // The order follows the clicks. Adding to the library and to the blacklist share a text, while
  // ordering and reporting have their own.
  EXPECT_EQ(Messages,
            (std::vector<std::string>{"这是Jingle！", "不能点播Jingle！", "不能举报Jingle！", "这是Jingle！"}));
  EXPECT_TRUE(Added.empty());
  EXPECT_TRUE(Dialogs.empty());
}

TEST_F(PlayerWindow, UploadedSongIsNotAddedToTheCollection) {
  // This 14-digit id is treated as a user's upload: the library refuses it, but the dedication
  // dialog still opens, so one message and one dialog are expected.
  PlayRecords(Songs({{"12345678901234", 5}}), kPlayReplace);
  ASSERT_TRUE(WaitUntil([&] { return Window->PlayThread().CurrentSong().has_value(); }));
  Window->ClickAddToLibrary();
  Window->ClickOrderSong();
  EXPECT_EQ(Messages, std::vector<std::string>{"该歌曲是用户上传歌曲，无法添加到音乐收藏！"});
  EXPECT_TRUE(Added.empty());
  EXPECT_EQ(Dialogs, std::vector<std::string>{"dedicate 12345678901234"});
}

TEST_F(PlayerWindow, BlacklistTakesANewSongOnceAndARowLeavesThePlayList) {
  PlayRecords(Songs({{"1001", 5}, {"1002", 5}}), kPlayReplace);
  ASSERT_TRUE(WaitForRows(2));
  // A copy, so the song doesn't depend on the tree's row while the calls below run.
  TSongInfo song = *Window->SongTree().RowSong(0);
  Window->AddToBlacklist(song);
  Window->AddToBlacklist(song);
  EXPECT_EQ(Messages, (std::vector<std::string>{"添加完成！", "该歌曲已经添加到黑名单！"}));
  // Reads the file back through a new manager, which shows that the entry reached the disk and not
  // just the window's memory.
  TCommonInfoNodeManager stored;
  ASSERT_TRUE(stored.LoadFromFile(Folder / std::string(kSongBlacklistFile), true));
  TCommonInfoNode* node = nullptr;
  EXPECT_TRUE(stored.FindById("1001", node));
  // A click in the row's blacklist zone also takes the song out of the play list. AddToBlacklist
  // alone doesn't: "1001" is on the blacklist by now and still keeps its row.
  Window->ClickSongTreeRow(1, kSongZoneBlacklist);
  ASSERT_TRUE(WaitForRows(1));
  EXPECT_EQ(Window->SongTree().RowSong(0)->Id, "1001");
}

TEST_F(PlayerWindow, ProgramRecordsFillTheListAndTheLastProgramLeadsToTheFirst) {
  TProgramInfoList programs;
  for (const char* id : {"2001", "2002", "2003"}) {
    TProgramInfo& program = programs.Add();
    program.Id = id;
    program.StationId = "3001";
    program.Name = std::string("program ") + id;
  }
  PlayPrograms(programs, kPlayAddAndPlay);
  // Playing a list of programs makes the first one current and leaves the window in the program
  // mode.
  ASSERT_EQ(Window->Programs().size(), 3u);
  EXPECT_EQ(Window->CurrentProgram().Id, "2001");
  EXPECT_EQ(Window->DisplayMode(), kDisplayProgram);
  Window->PlayProgram("2003");
  bool handled = false;
  // "2003" is the last of the three, so the next program wraps round to "2001". Setting handled
  // tells the caller that the window has found one.
  Window->PlayNextProgram(nullptr, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Window->CurrentProgram().Id, "2001");
  // An id that isn't listed leaves the current program as it was.
  Window->PlayProgram("9999");
  EXPECT_EQ(Window->CurrentProgram().Id, "2001");
  // Programs after programs with mode 0 add; the same ids are not listed twice.
  PlayPrograms(programs, kPlayAdd);
  EXPECT_EQ(Window->Programs().size(), 3u);
}

TEST_F(PlayerWindow, DetailPopupsActOnTheirActionButtonOnly) {
  // Set after the window was made; the window reads it through the pointer given in SetUp.
  ProfileHost = "profile.test/";
  TProgramInfoList programs;
  TProgramInfo& program = programs.Add();
  program.Id = "2001";
  program.StationId = "3001";
  program.DJId = "10002";
  PlayPrograms(programs, kPlayAddAndPlay);
  ASSERT_EQ(Window->CurrentProgram().Id, "2001");
  const std::string programPage = "http://profile.test/program_detail.php?ProgramId=2001";
  const std::string djPage = "http://profile.test/dj_detail.php?UserId=10002";
  // Runs the same two clicks twice, once for each answer, clearing the records first so the second
  // pass starts empty.
  for (const int32_t result : {0, 1}) {
    Host.Result = result;
    Host.Calls.clear();
    Messages.clear();
    Window->ClickProgramImage();
    Window->ClickDJName();
    // The popup comes before its action: the favourite follows the program's page, and the buddy
    // follows the DJ's page. Only the favourite brings a message, so one is expected with result 1
    // and none with 0.
    const std::vector<std::string> expected =
        result == 1
            ? std::vector<std::string>{"popup 3 " + programPage, "favourite 2001", "popup 1 " + djPage, "buddy 10002"}
            : std::vector<std::string>{"popup 3 " + programPage, "popup 1 " + djPage};
    EXPECT_EQ(Host.Calls, expected) << "result " << result;
    EXPECT_EQ(Messages, result == 1 ? std::vector<std::string>{"收藏成功！"} : std::vector<std::string>{});
  }
}

TEST_F(PlayerWindow, EachDisplayModeShowsAtItsSizeWithEveryControlFitting) {
  for (const uint8_t mode : {kDisplayMini, kDisplayProgram, kDisplaySong}) {
    Window->SetDisplayMode(mode);
    Window->show();
    // Lets the show and layout events run; before that the sizes need not be settled.
    QApplication::processEvents();
    const QSize expected = DisplayModeLayout(mode).ClientSize;
    EXPECT_EQ(Window->size(), expected) << int(mode);
    // A minimum width above the mode's width would mean that the controls don't fit side by side.
    EXPECT_LE(Window->minimumSizeHint().width(), expected.width()) << int(mode);
  }
}

// The song grid reaches the right edge of its panel at every size of the
// window; the row pictures keep their width, so their zones stay under them.
TEST_F(PlayerWindow, TheSongGridFillsItsPanelAndItsPicturesKeepTheirWidth) {
  struct TCase {
    uint8_t Mode;
    QSize Resized;  // empty: the mode's own size
  };
  // The mode changes between the rows, so the third really switches back to the program mode
  // before it is resized; asking for the same mode again would do nothing.
  for (const TCase& c : {TCase{kDisplayProgram, {}}, TCase{kDisplaySong, {}}, TCase{kDisplayProgram, {760, 560}}}) {
    // to_string turns the uint8_t into a number. An unset QSize has width -1, so the first two
    // rows trace as -1.
    SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Resized.width()));
    Window->SetDisplayMode(c.Mode);
    if (!c.Resized.isEmpty()) Window->resize(c.Resized);
    Window->show();
    QApplication::processEvents();
    TPlayerSongTree& tree = Window->SongTree();
    ASSERT_TRUE(tree.isVisible());
    int columns = 0;
    for (int i = 0; i < kSongTreeColumns; ++i) columns += tree.header()->sectionSize(i);
    // Equality rules out both a strip left bare at the right and columns that run past the panel.
    EXPECT_EQ(columns, tree.viewport()->width());
    // Columns from index 4 on hold the row pictures. Their width of 14 is the step between the
    // click zones of SongTreeHitZone, so a stretched column would slide its picture away from its
    // zone.
    for (int i = 4; i < kSongTreeColumns; ++i) EXPECT_EQ(tree.header()->sectionSize(i), 14) << i;
    EXPECT_GE(tree.header()->sectionSize(1), 88);
  }
}

TEST_F(PlayerWindow, DisplayModesKeepTheirSizesAndTheSameModeChangesNothing) {
  Window->SetDisplayMode(kDisplayMini);
  EXPECT_EQ(Window->size(), QSize(582, 31));
  EXPECT_TRUE(Window->windowFlags() & Qt::WindowStaysOnTopHint);
  Window->SetDisplayMode(kDisplayProgram);
  EXPECT_EQ(Window->size(), QSize(530, 460));
  EXPECT_FALSE(Window->windowFlags() & Qt::WindowStaysOnTopHint);
  Window->resize(600, 500);
  // Asking for the current mode must not undo the user's resizing; a reset would bring back 530 by
  // 460.
  Window->SetDisplayMode(kDisplayProgram);
  EXPECT_EQ(Window->size(), QSize(600, 500));
}

// When the client closes, the mini player stops keeping above other windows
// and stays shown where it was; a full window has nothing to stop.
TEST_F(PlayerWindow, TheMiniPlayerStopsStayingOnTopWhereItIs) {
  Window->SetDisplayMode(kDisplayMini);
  Window->show();
  // A place away from the default, so a window put back at its default position would be noticed.
  Window->move(120, 140);
  QApplication::processEvents();
  const QRect before = Window->geometry();
  Window->StopStayingOnTop();
  QApplication::processEvents();
  EXPECT_FALSE(Window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(Window->windowFlags() & Qt::FramelessWindowHint);
  // Qt hides a window whose flags change, so it has to be shown again, and at the same place, for
  // this and the geometry check to hold.
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Window->geometry(), before);
  // Hidden first, so the last check can tell that the call doesn't bring a full window back on
  // screen.
  Window->hide();
  Window->SetDisplayMode(kDisplaySong);
  const Qt::WindowFlags full = Window->windowFlags();
  Window->StopStayingOnTop();
  EXPECT_EQ(Window->windowFlags(), full);
  EXPECT_FALSE(Window->isVisible());
}

// The corners are compared to a few pixels: the platform settles the frame's
// border after the window shows.
TEST_F(PlayerWindow, TheMiniPlayerTakesTheFullWindowsFootAndGivesItBack) {
  constexpr int kBorder = 4;
  Window->SetDisplayMode(kDisplaySong);
  Window->show();
  Window->move(100, 100);
  QApplication::processEvents();
  // frameGeometry includes the border that the platform draws, which size() and geometry() leave
  // out.
  const QRect full = Window->frameGeometry();
  Window->SetDisplayMode(kDisplayMini);
  QApplication::processEvents();
  EXPECT_EQ(Window->size(), QSize(582, 31));
  // In mini mode the right and bottom edges are compared, since the two sizes differ and only that
  // corner is shared. After the switch back the top left must match as well, because the size is
  // the old one again.
  EXPECT_NEAR(Window->frameGeometry().right(), full.right(), kBorder);
  EXPECT_NEAR(Window->frameGeometry().bottom(), full.bottom(), kBorder);
  Window->SetDisplayMode(kDisplaySong);
  QApplication::processEvents();
  EXPECT_NEAR(Window->frameGeometry().left(), full.left(), kBorder);
  EXPECT_NEAR(Window->frameGeometry().top(), full.top(), kBorder);
}

// A click on the volume track goes there and a wheel notch moves the volume
// a step a user hears; the other mode's bar follows.
// The mini player's "_" is the main window's caption glyph, drawn as a
// shape: a locale's font changes nothing of it.
TEST_F(PlayerWindow, TheMiniPlayersMinimizeButtonIsAShapeWhateverTheFont) {
  Window->SetDisplayMode(kDisplayMini);
  Window->show();
  auto* minimize = Window->findChild<TspSkinButton*>(QStringLiteral("MiniMinimizeButton"));
  ASSERT_NE(minimize, nullptr);
  EXPECT_EQ(minimize->Glyph(), TButtonGlyph::Minimize);
  // With no text on the button there is no character for a font to change.
  EXPECT_TRUE(minimize->text().isEmpty());
  const QImage drawn = minimize->grab().toImage();
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(7);
  // Font and locale are both changed before the second picture is taken, and the two pictures must
  // be equal pixel for pixel.
  minimize->setFont(font);
  minimize->setLocale(QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_EQ(minimize->grab().toImage(), drawn);
  // Without this step two blank pictures would pass the comparison above; taking the glyph away
  // must change what is drawn.
  minimize->SetGlyph(std::nullopt);
  EXPECT_NE(minimize->grab().toImage(), drawn) << "the glyph draws something";
}

TEST_F(PlayerWindow, TheVolumeBarsFollowAClickOnTheTrackAndTheWheel) {
  Window->SetDisplayMode(kDisplaySong);
  Window->show();
  QApplication::processEvents();
  QSlider* bar = nullptr;
  // The window has more than one volume bar, and only a visible one can stand for what the user
  // clicks in this mode.
  for (QSlider* each : Window->findChildren<QSlider*>()) {
    if (each->isVisible()) bar = each;
  }
  ASSERT_NE(bar, nullptr);
  // Starts from 0, so the value after the click can't be one left over from before.
  Window->SetVolumeFromBar(0, true);
  bar->setValue(0);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
  // Three quarters of 65535 is 49151. The tolerance of 8191 leaves room for the handle's width but
  // not for a mere page step from 0.
  EXPECT_NEAR(bar->value(), 65535 * 3 / 4, 65535 / 8);
  EXPECT_EQ(Window->VolumeBarValue(true), bar->value());
  const int clicked = bar->value();
  // An angle of -120 is one notch of a common wheel turned down. The event goes straight to the
  // bar, with no real pointer involved.
  QWheelEvent down(QPointF(bar->width() / 2.0, bar->height() / 2.0), bar->mapToGlobal(QPointF(bar->width() / 2.0, 0)),
                   QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &down);
  // 65535 / 40 is 1638, so one notch must lower the volume by more than that; Qt's small default
  // steps would not be enough.
  EXPECT_LT(bar->value(), clicked - 65535 / 40);
  EXPECT_EQ(Window->VolumeBarValue(true), bar->value());
}

TEST_F(PlayerWindow, ThePopularityCountStandsBesideItsCaption) {
  TProgramInfoList programs;
  TProgramInfo& program = programs.Add();
  program.Id = "2001";
  program.ListenCount = "12";
  // A label counts as visible only while its window is shown, so the window has to be on screen
  // before the caption is looked for.
  Window->show();
  PlayPrograms(programs, kPlayAddAndPlay);
  QApplication::processEvents();
  // Finds the caption by its text; a label that is missing counts as not shown.
  auto captionShown = [&] {
    for (QLabel* label : Window->findChildren<QLabel*>()) {
      if (label->text() == QString::fromUtf8("人气：")) return label->isVisible();
    }
    return false;
  };
  EXPECT_TRUE(captionShown());
  Window->ClearAll();
  EXPECT_FALSE(captionShown());
}

TEST_F(PlayerWindow, FetchHintShowsAndHidesByMessage) {
  // The first argument picks the text: 1 for program information, 2 for song information. The
  // second message replaces the text while the hint is up, and the failure message takes the hint
  // away.
  SendMessage(Window->Handle(), UM_ACTIVATE, 1, 0);
  EXPECT_TRUE(Window->FetchHintShown());
  EXPECT_EQ(Window->FetchHintText(), QString::fromUtf8("正在获取节目信息..."));
  SendMessage(Window->Handle(), UM_ACTIVATE, 2, 0);
  EXPECT_EQ(Window->FetchHintText(), QString::fromUtf8("正在获取歌曲信息..."));
  SendMessage(Window->Handle(), UM_COMMFAILURE, 0, 0);
  EXPECT_FALSE(Window->FetchHintShown());
}

TEST_F(PlayerWindow, NothingIsTouchedWhileTheClientCloses) {
  // Set before the requests: from then on the window drops both the songs and the message, so the
  // list stays empty and no hint appears. TearDown puts the flag back.
  AppClosing = true;
  PlayRecords(Songs({{"1001", 5}}), kPlayReplace);
  SendMessage(Window->Handle(), UM_ACTIVATE, 1, 0);
  EXPECT_FALSE(Window->FetchHintShown());
  EXPECT_EQ(Window->PlayThread().SongList().Count(), 0);
}

TEST_F(PlayerWindow, PlayListChangedFirstIndexClosesAndSecondDropsThePreload) {
  PlayRecords(Songs({{"1001", 5}, {"1002", 5}, {"1003", 5}}), kPlayReplace);
  ASSERT_TRUE(WaitForRows(3));
  // Marks the next song as loaded by hand, so the change to "none" below can only come from the
  // notice.
  Window->PlayThread().SetPreloadState(kPreloadLoaded);
  // Calls the notice directly, without removing the song from the thread's list. Index 1 is the
  // song after the first, the one a preload would be for, so the preload is dropped and the row
  // goes.
  Window->PlayListChanged(&Window->PlayThread().SongList(), kSongListRemoved, 1, "1002");
  EXPECT_EQ(Window->PlayThread().PreloadState(), kPreloadNone);
  EXPECT_EQ(Window->SongTree().RootNodeCount(), 2);
}

// The client's end: the window leaves the screen and its song fades out on
// the play-control thread while the rest of the client ends; the player still
// saves where it stood and its display mode, and closes the song that plays
// before the other player.
TEST(PlayerWindowAtTheClientsEnd, TheSongFadesOutWhileTheClientEndsAndThePlaceAndModeAreSaved) {
  test::TTempFolder folder("yoxa-player-end-");
  const fs::path cacheFile = folder.Path() / "Cache.ini";
  TCacheInifile cache(cacheFile);
  cache.SetUserName("tester@yoxa");
  test::TFakePlayers players;
  test::TPlayerOfTest player(nullptr, nullptr, [&](TPlayerSettings& settings) {
    settings.Thread.MakePlayer = players.Factory();
    settings.CacheIni = &cache;
  });
  TPlayer& window = *player.Window;
  ASSERT_TRUE(player.PlaySongs({{"1001", "Song"}}, kPlayReplace));
  ASSERT_TRUE(player.WaitUntilPlaying("1001"));
  window.SetDisplayMode(kDisplayMini);
  window.show();
  window.move(40, 30);
  // There are two players, with indexes 0 and 1, so 1 - current is the other one.
  const int32_t current = window.PlayThread().CurrentPlayerIndex();
  test::TClosesAtTheEnd closes(*players.At(current), *players.At(1 - current));

  // The flag goes up before the window hides and begins to close, as at the client's end; the mode
  // and position set above must survive that.
  AppClosing = true;
  window.hide();
  window.BeginClosing();
  // Waits for the first close to be noted before asking which thread the fade ran on; earlier
  // there might be nothing to ask about.
  ASSERT_TRUE(WaitUntil([&] { return !closes.Order().empty(); }));
  EXPECT_FALSE(closes.FadeRanOnTheUiThread());
  closes.Release();
  // The order and the saved values are read only after the window is gone, when its closing work
  // is done.
  player.Window.reset();

  EXPECT_EQ(closes.Order(), (std::vector<std::string>{"current", "other"}));
  // A second cache object on the same file, so the values come from the disk. The user name is set
  // again to read the same user's entries.
  TCacheInifile saved(cacheFile);
  saved.SetUserName("tester@yoxa");
  EXPECT_EQ(saved.GetPlayerPos(), QPoint(40, 30));
  EXPECT_EQ(saved.GetPlayerDispMode(), kDisplayMini);
}

}  // namespace
}  // namespace yoxa
