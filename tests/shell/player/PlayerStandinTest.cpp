// The player window against the stand-in with the real players, playing into
// SDL's disk driver: a station goes round its programs, programs after songs
// replace the program list, songs by id in each mode, song grids with and
// without paths, a song the music search finds in the staged catalogue heard
// whole, window commands of a second copy, the dedication and report
// requests, failed fetches, the comment page opened in the browser, and a
// window destroyed while a fetch runs and a song plays.
#include <gtest/gtest.h>
#include <httplib.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextEdit>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "platform/HandOver.h"
#include "service/BuiltinSettings.h"
#include "service/session/WindowCommands.h"
#include "service/stores/SongDataBaseManager.h"
#include "service/stores/SongListFile.h"
#include "shell/controls/SongGrid.h"
#include "shell/controls/VirtualTree.h"
#include "shell/player/AdviceUnit.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "shell/player/UpOrderSongUnit.h"
#include "shell/songlists/CatalogueSearch.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/catalogue-gen/CatalogueGenerator.h"
#include "tools/standin/Pictures.h"
#include "tools/standin/PlayerCatalogue.h"
#include "tools/standin/SongServers.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

constexpr const char* kChildEnv = "YOXA_PLAYER_SECOND_COPY";
constexpr const char* kChildCodeEnv = "YOXA_PLAYER_SECOND_COPY_CODE";
constexpr const char* kChildTextEnv = "YOXA_PLAYER_SECOND_COPY_TEXT";
// A whole round of the station's programs plays about ten seconds of songs.
constexpr int kRoundLimitMs = 60000;

// One messenger window that keeps every line sent to it.
class TRecordingMessenger final : public IMessengerWindows {
 public:
  std::vector<intptr_t> FindWindows(const std::string& className) override {
    return className == kMessengerWindowClass ? std::vector<intptr_t>{1} : std::vector<intptr_t>{};
  }
  void SendCopyData(intptr_t, const TCopyDataRecord& record) override {
    const auto* units = static_cast<const char16_t*>(record.Data);
    std::u16string text;
    for (size_t i = 0; i < record.Size / sizeof(char16_t) && units[i] != 0; ++i) text.push_back(units[i]);
    Lines.push_back(QString::fromStdU16String(text).toStdString());
  }
  std::vector<std::string> Lines;
};

class PlayerStandin : public test::TStandinTest {
 protected:
  void SetUp() override {
    test::TStandinTest::SetUp();
    fs::create_directories(Temp / "runtime");
    ::chmod((Temp / "runtime").c_str(), 0700);
    Standin->State<standin::TSongServersState>("songs").SetFolder(test::SongsFolder());
    Agent = SessionAgent();
    CurUserInfo.ListenSecondsLeft = 100000;
    CurUserInfo.ListenSongsLeft = 1000;
    TPlayerSettings settings;
    settings.Agent = Agent.get();
    settings.User = &CurUserInfo;
    settings.JobPollIntervalMs = 10;
    settings.UserDataPath = (Temp / "user").string() + "/";
    fs::create_directories(Temp / "user");
    settings.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    settings.Thread.MakePlayer = [] {
      return std::make_shared<TW6MusicPlayer>(test::QuickMp3Settings(), test::QuickOggSettings());
    };
    settings.Thread.SongServerUrl = [this] { return Standin->BaseUrl("song1") + "/"; };
    settings.Thread.Agent = Agent.get();
    settings.Thread.User = &CurUserInfo;
    settings.Thread.PictureSettings.DataFolder = Temp.Path().string() + "/";
    settings.MessengerWindows = Messenger;
    Settings = settings;
    Window = std::make_unique<TPlayer>(settings);
  }
  void TearDown() override {
    Window.reset();
    // Listening reports on their way use the agent.
    EXPECT_TRUE(WaitUntil([] { return ListeningReportsInFlight.load() == 0; }));
    Standin->State<standin::TSongServersState>("songs").Release();
    Agent.reset();
    AppClosing = false;
    test::TStandinTest::TearDown();
  }

  void Play(uint8_t kind, uint8_t mode, const std::string& argument) {
    TPlayContent request;
    request.Kind = kind;
    request.Mode = mode;
    request.Argument = argument;
    Window->PlayContent(request);
  }
  // Queues song 1104 from the grid, its row carrying its path: the window
  // asks nothing for it.
  void QueueSongWithItsPath(TVirtualTree& grid, uint8_t mode) {
    TSongInfo song;
    song.Id = "1104";
    song.FileUrl = "mp3/tone.mp3";
    grid.AddChild(nullptr, song);
    grid.SetFocusedNode(grid.GetFirst());
    Window->QueueFocusedSong(&grid, mode);
  }
  bool PlayingSong(const std::string& id) {
    const std::optional<TSongInfo> song = Window->PlayThread().CurrentSong();
    return Window->StateMirror() == kPlayStatePlaying && song && song->Id == id;
  }
  std::vector<std::string> SentParams(const std::string& path, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& request : Sent(path)) values.push_back(request.Param(name));
    return values;
  }
  std::vector<std::string> ProgramIds() const {
    std::vector<std::string> ids;
    for (const auto& program : Window->Programs()) ids.push_back(program->Id);
    return ids;
  }
  std::vector<std::string> RowIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < Window->SongTree().RootNodeCount(); ++row)
      ids.push_back(Window->SongTree().RowSong(row)->Id);
    return ids;
  }
  bool Rows(const std::vector<std::string>& ids) {
    return WaitUntil([&] { return RowIds() == ids; });
  }
  // The sound that reached the disk driver, without its silent frames.
  size_t SoundFramesCaptured() {
    return test::WithoutSilentFrames(test::RawPcm(test::ReadBytes(Temp / "capture.raw"))).Frames();
  }

  test::TScopedEnv Driver{"SDL_AUDIODRIVER", "disk"};
  test::TScopedEnv DiskFile{"SDL_DISKAUDIOFILE", (Temp / "capture.raw").string()};
  test::TScopedEnv Runtime{"XDG_RUNTIME_DIR", (Temp / "runtime").string()};
  // The players' fades set the process-wide volume; a window that goes
  // while a song plays may leave it anywhere.
  test::TScopedOutputVolume OutputVolume;
  std::unique_ptr<THttpCommAgent> Agent;
  TPlayerSettings Settings;
  std::vector<std::string> Messages;
  std::shared_ptr<TRecordingMessenger> Messenger = std::make_shared<TRecordingMessenger>();
  std::unique_ptr<TPlayer> Window;
};

TEST_F(PlayerStandin, AStationFillsTheProgramListWithPicturesAndGoesRoundItsPrograms) {
  Play(kPlayStation, kPlayAddAndPlay, standin::kPlayerStationId);
  ASSERT_TRUE(WaitUntil([&] { return Window->Programs().size() == 3; }));
  EXPECT_EQ(ProgramIds(), (std::vector<std::string>{"2101", "2102", "2103"}));
  EXPECT_EQ(SentParams("/q7v/103_pv2.0.q", "s"), std::vector<std::string>{standin::kPlayerStationId});
  // The first program plays; its last song leads to the next program, the
  // last program's to the first again. The service sees it: the programs'
  // song lists are asked in turn, and each song is reported with its program
  // once it has played to its end.
  ASSERT_TRUE(WaitUntil([&] { return Sent("/q7v/101.q").size() >= 4; }, kRoundLimitMs));
  const std::vector<std::string> asked = SentParams("/q7v/101.q", "pi");
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + 4),
            (std::vector<std::string>{"2101", "2102", "2103", "2101"}));
  ASSERT_TRUE(WaitUntil([&] { return Sent("/q7v/301.q").size() >= 4; }));
  std::vector<std::string> reported;
  for (const auto& report : Sent("/q7v/301.q")) {
    reported.push_back(report.Param("pi") + "/" + report.Param("soi") + "/" + report.Param("f"));
  }
  reported.resize(4);
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<std::string>{"2101/1101/2", "2101/1102/2", "2102/1103/2", "2103/1104/2"}));
  EXPECT_EQ(Window->PlayThread().SongList().ListKind(), kSongListOfProgram);
  // Each program's picture came from the picture server.
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& program : Window->Programs()) {
      if (!program->Picture || program->Picture->Empty()) return false;
    }
    return true;
  }));
  // The songs were heard: several seconds of sound reached the disk driver.
  EXPECT_GT(SoundFramesCaptured(), 44100u * 4);
}

// A station started as the home page starts it (its link replaces the
// program list) goes on from its first program's two songs to its next
// program; songs a second copy hands over meanwhile are fetched and start.
TEST_F(PlayerStandin, AStationFromTheHomePageGoesOnAndSongsHandedOverStart) {
  Play(kPlayStation, kPlayReplace, standin::kPlayerStationId);
  ASSERT_TRUE(WaitUntil([&] { return Window->CurrentProgram().Id == "2102" && PlayingSong("1103"); }, kRoundLimitMs));
  Window->DoCopyDataCommand(CMD_PLAY_SONGS, "1105");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1105"); }));
}

TEST_F(PlayerStandin, ProgramsAfterSongsReplaceTheProgramListAndProgramsAfterProgramsAdd) {
  Play(kPlayStation, kPlayAdd, standin::kPlayerStationId);
  ASSERT_TRUE(WaitUntil([&] { return Window->Programs().size() == 3; }));
  Play(kPlaySongIds, kPlayReplace, "1104");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104"); }));
  EXPECT_TRUE(Window->CurrentProgram().Id.empty());
  // Asked to add, but after songs the programs replace the list.
  Play(kPlayProgramIds, kPlayAdd, "2102");
  ASSERT_TRUE(WaitUntil([&] { return ProgramIds() == std::vector<std::string>{"2102"}; }));
  EXPECT_EQ(SentParams("/q7v/160_pv2.0.q", "pil"), std::vector<std::string>{"2102"});
  // The replaced list plays its program.
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1103") && Window->CurrentProgram().Id == "2102"; }));
  // A second program request with mode 0 adds without playing.
  Play(kPlayProgramIds, kPlayAdd, "2101,2103");
  ASSERT_TRUE(WaitUntil([&] { return ProgramIds() == std::vector<std::string>{"2102", "2101", "2103"}; }));
  EXPECT_EQ(Window->CurrentProgram().Id, "2102");
  EXPECT_EQ(SentParams("/q7v/101.q", "pi"), std::vector<std::string>{"2102"});
  // Mode 2 plays the first id of the request.
  Play(kPlayProgramIds, kPlayAddAndPlay, "2103");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104") && Window->CurrentProgram().Id == "2103"; }));
  EXPECT_EQ(ProgramIds().size(), 3u);
}

// The program list is replaced while the picture of a program of the old list
// is still on its way: the old program is gone, so its picture goes nowhere,
// and the new list's programs get theirs, the program shown among them.
TEST_F(PlayerStandin, AProgramListReplacedWhileAPictureDownloadsGetsOnlyItsOwnPictures) {
  auto& pictures = Standin->State<standin::TPicturesState>("pictures");
  const auto playPrograms = [&](std::initializer_list<std::pair<const char*, const char*>> entries) {
    TProgramInfoList programs;
    for (const auto& [id, picturePath] : entries) {
      TProgramInfo& program = programs.Add();
      program.Id = id;
      program.PictureUrl = Standin->BaseUrl("pictures") + picturePath;
    }
    TPlayContent request;
    request.Kind = kPlayProgramRecords;
    request.Mode = kPlayReplace;
    request.List.Programs = &programs;
    Window->PlayContent(request);
  };
  playPrograms({{"2101", "/pic/gate/held.png"}});
  ASSERT_TRUE(pictures.WaitForGate(std::chrono::seconds(20)));
  // Shared with the old program, not copied: a picture still written into
  // that program after the list let it go would show here.
  const TPictureRef oldPicture = Window->Programs().front()->Picture;
  playPrograms({{"2102", "/pic/40x40/p2102.png"}, {"2103", "/pic/40x40/p2103.png"}});
  pictures.Release();
  // One worker fetches them in turn: once the new list's pictures are in,
  // the held download has ended.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& program : Window->Programs()) {
      if (!program->Picture || program->Picture->Empty()) return false;
    }
    return Window->CurrentProgram().Picture && !Window->CurrentProgram().Picture->Empty();
  }));
  EXPECT_EQ(ProgramIds(), (std::vector<std::string>{"2102", "2103"}));
  EXPECT_EQ(Window->CurrentProgram().Id, "2102");
  for (const auto& program : Window->Programs()) EXPECT_EQ(program->Picture->Width(), 88) << program->Id;
  EXPECT_TRUE(oldPicture->Empty());
}

TEST_F(PlayerStandin, SongsByIdReplaceAddOrAddAndPlay) {
  Play(kPlaySongIds, kPlayReplace, "1105,1102");
  ASSERT_TRUE(Rows({"1105", "1102"}));
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1105"); }));
  // Mode 0 adds behind without touching what plays.
  Play(kPlaySongIds, kPlayAdd, "1103");
  ASSERT_TRUE(Rows({"1105", "1102", "1103"}));
  EXPECT_TRUE(PlayingSong("1105"));
  // Mode 2 adds and plays the first added song.
  Play(kPlaySongIds, kPlayAddAndPlay, "1104,1101");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104"); }));
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"1105", "1102", "1103", "1104", "1101"}));
  EXPECT_EQ(SentParams("/q7v/161.q", "si"), (std::vector<std::string>{"1105,1102", "1103", "1104,1101"}));
  EXPECT_EQ(Window->PlayThread().SongList().ListKind(), kSongListOfSongs);
}

// Sampled from the first tick of each song to its end, the time label and the
// bar belong to the song the window names: never another song's length, never
// past the length, never backwards within the song.
TEST_F(PlayerStandin, TheTimeLabelAndTheBarFollowThePlayingSongFromItsFirstTick) {
  // The songs' lengths as their players tell them: the MP3 player counts a
  // begun second whole (3.03 s is "00:04"), the Ogg player rounds.
  const std::map<QString, QString> lengths = {{"Night Line", "00:04"},
                                              {QString::fromUtf8("晨曦"), "00:03"},
                                              {"Harbour Lights", "00:03"},
                                              {QString::fromUtf8("午后"), "00:03"}};
  const QString buffering = QString::fromUtf8("  正在缓冲...");
  struct TSample {
    QString Song;
    int Bar;
    QString Text;
  };
  std::vector<TSample> samples;
  const TPlayerControls& controls = Window->Controls();
  Play(kPlaySongIds, kPlayReplace, "1104,1101,1102,1103");
  ASSERT_TRUE(WaitUntil(
      [&] {
        QString song = controls.SongLabel->toolTip();
        if (song.endsWith(buffering)) song.chop(buffering.size());
        samples.push_back({song, controls.Progress->value(), controls.ProgressLabel->text()});
        // The list has gone round once and its first song plays again.
        return Sent("/q7v/301.q").size() >= 5;
      },
      kRoundLimitMs));
  auto seconds = [](const QString& text) { return text.left(2).toInt() * 60 + text.mid(3, 2).toInt(); };
  std::map<QString, int> ticks;
  const TSample* before = nullptr;
  for (const TSample& sample : samples) {
    if (sample.Song.isEmpty()) {
      before = nullptr;  // between songs
      continue;
    }
    const std::string where = sample.Song.toStdString() + " at " + sample.Text.toStdString();
    ASSERT_EQ(sample.Text.size(), 11) << where;
    const QString length = sample.Text.mid(6);
    ASSERT_TRUE(lengths.count(sample.Song)) << where;
    if (length != "00:00") {
      EXPECT_EQ(length, lengths.at(sample.Song)) << where;
      EXPECT_LE(seconds(sample.Text), seconds(length)) << where;
      ticks[sample.Song] += 1;
    }
    if (before && before->Song == sample.Song) {
      EXPECT_GE(seconds(sample.Text), seconds(before->Text)) << where << " after " << before->Text.toStdString();
      EXPECT_GE(sample.Bar, before->Bar) << where;
    }
    before = &sample;
  }
  // Each song was heard ticking.
  EXPECT_EQ(ticks.size(), 4u);
}

// The messenger shows the song that plays with its singer, and the line goes
// off when the song stops and when the window goes.
TEST_F(PlayerStandin, TheMessengerLineShowsThePlayingSongAndGoesOffOnStop) {
  Play(kPlaySongIds, kPlayReplace, "1101");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1101"); }));
  ASSERT_FALSE(Messenger->Lines.empty());
  std::string site = BuiltinSettings().MainWebPageUrl;
  while (!site.empty() && site.back() == '/') site.pop_back();
  EXPECT_EQ(Messenger->Lines.back(),
            "\\0Music\\01\\0韦墨音乐 {2}-{5}\\0" + site + "/service/index.html\\0\\0晨曦\\0\\0\\0林夕雨\\0WMContentID");
  Window->ClickStop();
  ASSERT_TRUE(WaitUntil([&] { return Messenger->Lines.back().rfind("\\0Music\\00\\0", 0) == 0; }));
  Messenger->Lines.clear();
  Window.reset();
  ASSERT_FALSE(Messenger->Lines.empty());
  for (const std::string& line : Messenger->Lines) EXPECT_EQ(line.rfind("\\0Music\\00\\0", 0), 0u) << line;
}

// A song link naming songs the service does not know tells the user and
// leaves the list as it was; known songs come without a word.
TEST_F(PlayerStandin, SongsTheServiceDoesNotKnowAreToldAndChangeNothing) {
  Play(kPlaySongIds, kPlayReplace, "1101");
  ASSERT_TRUE(Rows({"1101"}));
  Play(kPlaySongIds, kPlayAddAndPlay, "987654,987655");
  ASSERT_TRUE(WaitUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages, std::vector<std::string>{kUnknownSongsText});
  Play(kPlaySongIds, kPlayAdd, "1103");
  ASSERT_TRUE(Rows({"1101", "1103"}));
  EXPECT_EQ(Messages.size(), 1u);
}

// A program, a recommended program or a station with nothing to play.
struct TNothingPlayableCase {
  const char* Name;
  uint8_t Kind;
  const char* Argument;
  bool ScriptSongList;                    // request 101 answers ProgramSongs
  std::vector<std::string> ProgramSongs;  // groups of seven fields
};

class PlayerStandinNothingPlayable : public PlayerStandin, public testing::WithParamInterface<TNothingPlayableCase> {};

// The user is told once, whether the service has none of it or none of its
// songs opens; a program with songs afterwards plays without a word.
TEST_P(PlayerStandinNothingPlayable, IsToldAndAProgramWithSongsStillPlays) {
  const TNothingPlayableCase& c = GetParam();
  if (c.ScriptSongList) Script("/q7v/101.q", c.ProgramSongs);
  Play(c.Kind, kPlayReplace, c.Argument);
  ASSERT_TRUE(WaitUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages, std::vector<std::string>{kUnknownSongsText});
  EXPECT_FALSE(Window->PlayThread().CurrentSong().has_value());
  Play(kPlayProgramIds, kPlayReplace, "2102");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1103"); }));
  EXPECT_EQ(Messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerStandinNothingPlayable,
    testing::Values(TNothingPlayableCase{"a program the service does not have", kPlayProgramIds, "2999", false, {}},
                    TNothingPlayableCase{"a station without programs", kPlayStation, "3999", false, {}},
                    TNothingPlayableCase{"a program without songs", kPlayProgramIds, "2101", true, {}},
                    TNothingPlayableCase{"a program whose songs the song servers lack",
                                         kPlayProgramIds,
                                         "2101",
                                         true,
                                         {"1901", "丢失", "无名", "无", "", "3", "mp3/absent.mp3", "1902", "也丢失",
                                          "无名", "无", "", "3", "mp3/absent.ogg"}}),
    [](const testing::TestParamInfo<TNothingPlayableCase>& info) { return test::CaseName(info.param.Name); });

// A song the song servers lack is passed over, and the user hears of it
// once, when the next song plays.
TEST_F(PlayerStandin, ASongThatCannotBeFetchedIsToldWhenTheNextOnePlays) {
  Script("/q7v/101.q", {"1901", "丢失", "无名", "无", "", "3", "mp3/absent.mp3",  //
                        "1104", "Night Line", "Route 9", "Short Songs", "", "3", "mp3/tone.mp3"});
  Play(kPlayProgramIds, kPlayReplace, "2101");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104"); }));
  ASSERT_TRUE(WaitUntil([&] { return !Messages.empty(); }));
  EXPECT_EQ(Messages, std::vector<std::string>{kUnknownSongsText});
}

TEST_F(PlayerStandin, SongsAddedToAWrappedListComeNextAndNoneAddedKeepItGoing) {
  Play(kPlaySongIds, kPlayReplace, "1101");
  // The one song ends and the list goes round to it again.
  ASSERT_TRUE(WaitUntil([&] { return Sent("/q7v/301.q").size() == 1 && PlayingSong("1101"); }));
  // Adding a song already listed adds nothing: the list keeps going round.
  Play(kPlaySongIds, kPlayAdd, "1101");
  // The window's jobs run in order: once a station's programs added after
  // it are shown, the fetch has been dealt with.
  Play(kPlayStation, kPlayAdd, standin::kPlayerStationId);
  ASSERT_TRUE(WaitUntil([&] { return Window->Programs().size() == 3; }));
  const size_t reports = Sent("/q7v/301.q").size();
  ASSERT_TRUE(WaitUntil([&] { return Sent("/q7v/301.q").size() > reports && PlayingSong("1101"); }));
  // A new song comes next.
  Play(kPlaySongIds, kPlayAdd, "1104");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104"); }));
  EXPECT_EQ(RowIds(), (std::vector<std::string>{"1101", "1104"}));
}

TEST_F(PlayerStandin, AGridWithoutPathsFetchesThemOnceAndOneWithPathsAsksNothing) {
  TVirtualTree grid;
  for (const char* id : {"1101", "1103"}) {
    TSongInfo song;
    song.Id = id;
    song.Name = std::string("grid ") + id;
    song.ReportListening = true;
    grid.AddChild(nullptr, song);
  }
  grid.SetFocusedNode(grid.GetFirst());
  Window->QueueFocusedSong(&grid, kPlayAddAndPlay);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1101"); }));
  EXPECT_EQ(SentParams("/q7v/109.q", "si"), std::vector<std::string>{"1101,1103"});
  // The rows keep their paths: playing from the grid again asks nothing.
  EXPECT_EQ(GetNodeData<TSongInfo>(grid.GetFirst())->FileUrl, "mp3/tone2s3.mp3");
  grid.SetFocusedNode(grid.GetNext(grid.GetFirst()));
  Window->QueueFocusedSong(&grid, kPlayAddAndPlay);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1103"); }));
  EXPECT_EQ(Sent("/q7v/109.q").size(), 1u);
  EXPECT_TRUE(Window->PlayThread().CurrentSong()->ReportListening);

  TVirtualTree withPaths;
  QueueSongWithItsPath(withPaths, kPlayAddAndPlay);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1104"); }));
  EXPECT_EQ(Sent("/q7v/109.q").size(), 1u);
}

// A song of the staged catalogue that the music search finds, and that no
// reply of the service names, plays whole: its path comes from the service,
// the song server serves it, and every frame of it is heard as decoded.
TEST_F(PlayerStandin, ASongTheMusicSearchFindsInTheStagedCataloguePlaysWhole) {
  // The staged catalogue, searched in a copy as the music page searches it.
  const fs::path catalogue = Temp / "catalogue";
  fs::create_directories(catalogue);
  for (const auto& entry : fs::directory_iterator(test::StageFolder() / "Data")) {
    if (entry.path().filename().string().rfind("SongData", 0) == 0)
      fs::copy_file(entry.path(), catalogue / entry.path().filename());
  }
  TSongDataArray found;
  {
    TSongDataBaseManager songs((catalogue / "SongData").string(), 1);
    const std::optional<TFilter> condition = SearchConditionFor(kSearchSinger, kFeaturedSinger);
    ASSERT_TRUE(condition);
    songs.QuerySongs({*condition}, kFirstPageQuerySize, found);
  }
  ASSERT_GT(found.size(), 100u);
  const std::vector<standin::TCatalogueSongEntry> named = standin::CatalogueSongs();
  const auto unnamed = std::find_if(found.begin(), found.end(), [&](const TSongData& song) {
    return std::none_of(named.begin(), named.end(),
                        [&](const auto& entry) { return entry.Id == std::to_string(song.Id); });
  });
  ASSERT_NE(unnamed, found.end());
  const TSongInfo song = SongInfoFromSongData(*unnamed);
  ASSERT_TRUE(song.FileUrl.empty());

  TVirtualTree grid;
  grid.AddChild(nullptr, song);
  grid.SetFocusedNode(grid.GetFirst());
  Window->QueueFocusedSong(&grid, kPlayAddAndPlay);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong(song.Id); }));
  EXPECT_EQ(SentParams("/q7v/109.q", "si"), std::vector<std::string>{song.Id});
  const std::string path = GetNodeData<TSongInfo>(grid.GetFirst())->FileUrl;
  ASSERT_FALSE(path.empty());

  // What the song server serves at that path is one of the staged songs.
  httplib::Client server("127.0.0.1", Standin->Port("song1"));
  const auto served = server.Get("/" + path);
  ASSERT_TRUE(served);
  ASSERT_EQ(served->status, 200) << path;
  fs::path reference;
  for (const auto& entry : fs::directory_iterator(test::SongsFolder())) {
    if (entry.path().extension() == ".mp3" && test::ReadBytes(entry.path()) == served->body)
      reference = test::SongsFolder() / (entry.path().stem().string() + "-decoded.wav");
  }
  ASSERT_TRUE(fs::exists(reference)) << path << " serves none of the staged songs";
  const test::TPcm decoded = test::WithoutSilentFrames(test::ReadWav(reference));

  // Heard to its end, as the decoder makes it, and nobody told of a failure.
  ASSERT_TRUE(WaitUntil([&] { return SoundFramesCaptured() >= decoded.Frames(); }));
  test::TPcm heard = test::WithoutSilentFrames(test::RawPcm(test::ReadBytes(Temp / "capture.raw")));
  heard.Samples.resize(decoded.Samples.size());
  const test::TMatch match = test::MatchCapture(heard, decoded, 0);
  ASSERT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, decoded.Frames() * 9 / 10);
  EXPECT_LE(match.MaxDifference, 4);
  EXPECT_EQ(match.FirstOffset, match.LastOffset);
  EXPECT_TRUE(Messages.empty());
}

// Runs only as the second copy started by the test below: hands one window
// command to the player window of the running copy.
TEST(PlayerSecondCopy, HandsItsCommandToThePlayerWindow) {
  const char* code = std::getenv(kChildCodeEnv);
  const char* text = std::getenv(kChildTextEnv);
  if (std::getenv(kChildEnv) == nullptr || code == nullptr || text == nullptr)
    GTEST_SKIP() << "only as the second copy";
  EXPECT_TRUE(SendCopyDataCommand(static_cast<uint32_t>(std::stoul(code)), text));
}

TEST_F(PlayerStandin, ASecondCopyHandsOverListFilesProgramsAndSongs) {
  THandOverServer server(kPlayerWindowClass, Window->Handle());
  const std::string goodList = (Temp / "good.slist").string();
  ASSERT_TRUE(WriteSongListFile(goodList, "1101,1102"));
  const std::string badList = (Temp / "bad.slist").string();
  WriteFileAtomically(badList, "NOT A SONG LIST\r\n1103\r\n");
  auto handOver = [&](uint32_t code, const std::string& text) {
    const std::optional<int> exitCode =
        test::RunAsSecondCopy("PlayerSecondCopy.HandsItsCommandToThePlayerWindow",
                              {{kChildEnv, "1"}, {kChildCodeEnv, std::to_string(code)}, {kChildTextEnv, text}});
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_EQ(*exitCode, 0) << std::hex << code;
  };

  handOver(CMD_PLAY_LIST_FILE, goodList);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1101"); }));
  EXPECT_EQ(SentParams("/q7v/161.q", "si"), std::vector<std::string>{"1101,1102"});
  // A file of no known header names no songs: nothing is fetched or changed.
  handOver(CMD_PLAY_LIST_FILE, badList);
  handOver(CMD_ADD_SONGS, "1104");
  ASSERT_TRUE(Rows({"1101", "1102", "1104"}));
  EXPECT_EQ(SentParams("/q7v/161.q", "si"), (std::vector<std::string>{"1101,1102", "1104"}));
  handOver(CMD_PLAY_SONGS, "1103");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1103"); }));
  handOver(CMD_PLAY_PROGRAM, "2102,2103");
  // The programs replace the list and the first of them plays.
  ASSERT_TRUE(WaitUntil([&] { return !Sent("/q7v/101.q").empty(); }));
  EXPECT_EQ(SentParams("/q7v/101.q", "pi").front(), "2102");
  ASSERT_TRUE(WaitUntil([&] { return Window->PlayThread().SongList().ListKind() == kSongListOfProgram; }));
  EXPECT_EQ(ProgramIds(), (std::vector<std::string>{"2102", "2103"}));
  EXPECT_EQ(Window->DisplayMode(), kDisplayProgram);
}

TEST_F(PlayerStandin, TheDialogsSendTheDedicationAndTheReport) {
  TSongInfo song;
  song.Id = "1101";
  song.Name = Utf8ToGbk("晨曦");
  song.Singer = Utf8ToGbk("林夕雨");
  std::vector<std::string> shown;
  const auto record = [&](const std::string& text) { shown.push_back(GbkToUtf8(text)); };
  {
    // Blank names send nothing and keep the dialog open; so does an empty report.
    TUpOrderSongForm form(song, nullptr, Agent.get(), &CurUserInfo, record);
    form.BuddyNameEdit->setText("   ");
    form.OkButtonClick();
    form.BuddyNameEdit->setText(QString::fromUtf8("小明"));
    form.SelfNameEdit->setText("");
    form.OkButtonClick();
    EXPECT_EQ(form.result(), 0);
    TAdviceForm report(song, nullptr, Agent.get(), &CurUserInfo, record);
    report.CheckBoxes[0]->setChecked(true);
    report.MsgMemo->setPlainText("  ");
    report.OKBitBtnClick();
    EXPECT_EQ(shown, std::vector<std::string>{"请填写举报内容！"});
    EXPECT_TRUE(Sent("/q7v/107_pv2.0.q").empty());
    EXPECT_TRUE(Sent("/q7v/203.q").empty());
    shown.clear();
  }
  for (const bool taken : {true, false}) {
    standin::SetDedicationTaken(*Standin, taken);
    TUpOrderSongForm form(song, nullptr, Agent.get(), &CurUserInfo, record);
    form.BuddyNameEdit->setText(QString::fromUtf8("小明"));
    form.BuddyEMailEdit->setText("friend@example.invalid");
    form.BuddyMobiTelEdit->insert("13800138000");
    form.BuddyMobiTelEdit->insert("x");  // refused: the mobile field takes digits only
    form.ContentMemo->setPlainText(QString::fromUtf8("生日快乐"));
    form.OkButtonClick();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"点播成功", "点播失败"}));
  const standin::TDecodedRequest dedication = LastSent("/q7v/107_pv2.0.q");
  EXPECT_EQ(dedication.Params, (test::TParamList{{"m", "生日快乐"},
                                                 {"fn", "测试"},
                                                 {"fm", ""},
                                                 {"tn", "小明"},
                                                 {"tm", "friend@example.invalid"},
                                                 {"tc", "13800138000"},
                                                 {"si", "1101"}}));

  TAdviceForm report(song, nullptr, Agent.get(), &CurUserInfo, record);
  report.CheckBoxes[1]->setChecked(true);
  report.CheckBoxes[4]->setChecked(true);
  report.MsgMemo->setPlainText(QString::fromUtf8("断断续续"));
  report.OKBitBtnClick();
  EXPECT_EQ(LastSent("/q7v/203.q").Params,
            (test::TParamList{
                {"si", "1101"}, {"c", "歌手名称错了,我听歌曲时断时续\r我的建议：断断续续"}, {"t", "010010000"}}));
}

class PlayerStandinFault : public PlayerStandin, public testing::WithParamInterface<standin::TRequestFault> {};

TEST_P(PlayerStandinFault, AFailedFetchChangesNothingAndHidesItsHint) {
  Play(kPlaySongIds, kPlayReplace, "1105");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1105"); }));
  standin::SetRequestFault(Host(), "161", GetParam());
  Play(kPlaySongIds, kPlayAdd, "1101");
  // The window's jobs run in order: once a song of a grid with paths (no
  // request) queued after it is added, the failed fetch has ended.
  TVirtualTree grid;
  QueueSongWithItsPath(grid, kPlayAdd);
  ASSERT_TRUE(Rows({"1105", "1104"}));
  EXPECT_EQ(SentParams("/q7v/161.q", "si").at(1), "1101");
  EXPECT_FALSE(Window->FetchHintShown());
  EXPECT_TRUE(PlayingSong("1105"));
  // Once the request answers again (with a new session after a dropped
  // one, as a new login gives), a fetch adds its songs.
  standin::SetRequestFault(Host(), "161", standin::TRequestFault::None);
  const auto [session, key] = Host().OpenSession(CurUserInfo.Id);
  Agent->SetKey(std::to_string(key));
  Agent->SetSession(session);
  Play(kPlaySongIds, kPlayAdd, "1102");
  ASSERT_TRUE(Rows({"1105", "1104", "1102"}));
  EXPECT_TRUE(PlayingSong("1105"));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlayerStandinFault,
                         testing::Values(standin::TRequestFault::ErrorStatus, standin::TRequestFault::Drop),
                         [](const testing::TestParamInfo<standin::TRequestFault>& info) {
                           return info.param == standin::TRequestFault::Drop ? std::string("Drop")
                                                                             : std::string("ErrorStatus");
                         });

TEST_F(PlayerStandin, BlacklistingReportsTheSongAndTheCommentPageOpensInTheBrowser) {
  test::TScopedEnv path("PATH", standin::RecordingOpenerFolder(Temp / "standin").string() + ":" +
                                    std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  Play(kPlayStation, kPlayAddAndPlay, standin::kPlayerStationId);
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1101"); }));
  Window->ClickAddToBlacklist();
  EXPECT_EQ(Messages, std::vector<std::string>{"添加完成！"});
  EXPECT_EQ(LastSent("/q7v/302.q").Params, (test::TParamList{{"soi", "1101"}, {"f", "0"}}));
  Window->ClickProgramComments();
  ASSERT_TRUE(WaitUntil([&] { return !standin::OpenedAddresses(Temp / "standin").empty(); }));
  const std::string opened = standin::OpenedAddresses(Temp / "standin").front();
  EXPECT_EQ(
      opened.rfind(BuiltinSettings().UpdateHostUrl + "/q7v/filefolder/comment/postcomment.php?program_id=2101&", 0), 0u)
      << opened;
  EXPECT_NE(opened.find("&username="), std::string::npos);
}

TEST_F(PlayerStandin, TheWindowGoesCleanlyWhileAFetchRunsAndASongPlays) {
  Play(kPlaySongIds, kPlayReplace, "1105");
  ASSERT_TRUE(WaitUntil([&] { return PlayingSong("1105"); }));
  standin::TAnswer slow;
  slow.DelayMs = 1000;
  Host().Script("/q7v/161.q", slow);
  const size_t arrived = Standin->Log().ArrivalsForServer(standin::kRequestHostModule).size();
  Play(kPlaySongIds, kPlayAdd, "1101");
  ASSERT_TRUE(
      WaitUntil([&] { return Standin->Log().ArrivalsForServer(standin::kRequestHostModule).size() > arrived; }));
  Window.reset();
  EXPECT_EQ(PlayerWindowHandle.load(), 0);
}

}  // namespace
}  // namespace yoxa
