// The play-control thread with players that the test drives (commands, the
// ring, preloading, ends and skips, what reaches the window) and the
// listening reports against the stand-in's request host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/playlist/PlayMusicThreadUnit.h"
#include "platform/TextCodec.h"
#include "platform/Thread.h"
#include "tests/audio/PlayerTestDoubles.h"
#include "tests/service/transport/CommTestSupport.h"

namespace yoxa {
namespace {

using test::G;
using test::WaitUntil;

constexpr char kBase[] = "http://songs.invalid/mp3/";

TSongInfo Song(const std::string& id, const std::string& file, int32_t seconds = 180, bool report = true) {
  TSongInfo song;
  song.Id = id;
  song.FileUrl = file;
  song.Name = "Name " + id;
  song.Singer = "Singer " + id;
  song.Album = "Album " + id;
  song.Seconds = seconds;
  song.ReportListening = report;
  return song;
}

TSongInfoList Songs(std::vector<TSongInfo> songs) {
  TSongInfoList list;
  for (auto& song : songs) list.push_back(std::make_unique<TSongInfo>(std::move(song)));
  return list;
}

class PlayMusicThreadTest : public test::TStandinTest {
 protected:
  void SetUp() override {
    test::TStandinTest::SetUp();
    Agent = SessionAgent();
    User.ListenSecondsLeft = 100000;
    User.ListenSongsLeft = 1000;
    UserDataPath = (Temp / "user").string() + "/";
  }
  void TearDown() override {
    Thread.reset();
    // Reports on their way use the agent.
    EXPECT_TRUE(WaitUntil([] { return ListeningReportsInFlight.load() == 0; }));
    Agent.reset();
    UserDataPath.clear();
    test::TStandinTest::TearDown();
  }

  TPlayMusicThreadSettings Settings() {
    TPlayMusicThreadSettings settings;
    settings.MakePlayer = Players.Factory();
    settings.SongServerUrl = [] { return std::string(kBase); };
    settings.Agent = Agent.get();
    settings.PictureSettings.DataFolder = Temp.Path().string() + "/";
    settings.PictureSettings.PollMs = 1;  // a sweep of the ring in half a second
    settings.Window = &Window;
    settings.User = &User;
    return settings;
  }
  void Make(bool suspended = false) { Thread = std::make_unique<TPlayMusicThread>(suspended, Settings()); }
  test::TFakePlayer& Player(int index) { return *Players.At(index); }
  test::TFakePlayer& Current() { return Player(Thread->CurrentPlayerIndex()); }

  // Fills the list and starts its first song on the current player.
  void StartSongs(std::vector<TSongInfo> songs) {
    Thread->SongList().ReplaceSongs(Songs(std::move(songs)), kSongListOfSongs);
    Thread->QueueOpenCurrent(0);
    Thread->QueuePlay(kPreloadNone, -1);
    ASSERT_TRUE(WaitUntil([&] { return Thread->QueuedCommands() == 0 && Player(0).Count("play") == 1; }));
  }
  void WaitIdle() {
    ASSERT_TRUE(WaitUntil([&] { return Thread->QueuedCommands() == 0; }));
  }

  std::vector<standin::TDecodedRequest> Reports() { return Sent("/q7v/301.q"); }
  // Ends with a report of a sentinel song and waits for it, so every report
  // started before it has had its chance.
  std::vector<standin::TDecodedRequest> ReportsAfterSentinel() {
    Thread->SongList().ReplaceSongs(Songs({Song("sentinel", "s.mp3")}), kSongListOfSongs);
    Current().RaiseProgress(1, SecondsToTime(5));
    Thread->SkipSong();
    EXPECT_TRUE(WaitUntil([&] {
      const auto sent = Reports();
      return !sent.empty() && sent.back().Param("soi") == "sentinel";
    }));
    auto sent = Reports();
    if (!sent.empty()) sent.pop_back();
    return sent;
  }

  std::unique_ptr<THttpCommAgent> Agent;
  // The user whose listening allowances the thread spends.
  TUserInfo User;
  test::TFakePlayers Players;
  test::TRecordingWindow Window;
  std::unique_ptr<TPlayMusicThread> Thread;
};

// ---- The ring -------------------------------------------------------------------

TEST_F(PlayMusicThreadTest, TheTwentyFirstCommandIsDroppedAndFreesWhatItCarries) {
  Make(true);
  for (int i = 0; i < 20; ++i) Thread->QueuePlay(kPreloadNone, i);
  EXPECT_EQ(Thread->QueuedCommands(), 20);
  EXPECT_EQ(Thread->ProducerIndex(), 0);  // wrapped from 19

  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  TGetSongParamList params;
  params.ProgramId = "dropped";
  Thread->QueueLoadList(params, kSongListOfProgram,
                        [token](const TGetSongParamList&, TSongInfoList&) { static_cast<void>(token); });
  token.reset();
  EXPECT_TRUE(watch.expired()) << "the dropped load still holds its loader";
  EXPECT_EQ(Thread->QueuedCommands(), 20);

  Thread->Start();
  WaitIdle();
  EXPECT_EQ(Player(0).Count("play"), 20);
  EXPECT_EQ(Player(0).Calls().front(), "play 0");
  EXPECT_EQ(Player(0).Calls().back(), "play 19");
  EXPECT_EQ(Thread->ConsumerIndex(), 0);
}

TEST_F(PlayMusicThreadTest, CommandsRunInOrderAndTheLoadReplacesTheListBeforeTheOpen) {
  Make(true);
  TGetSongParamList params;
  params.ProgramId = "2001";
  params.StationId = "3001";
  std::string loadedFor;
  Thread->QueueLoadList(params, kSongListOfProgram, [&](const TGetSongParamList& p, TSongInfoList& songs) {
    loadedFor = p.ProgramId + "/" + p.StationId;
    songs = Songs({Song("1", "one.mp3"), Song("2", "two.ogg")});
  });
  Thread->QueueOpenCurrent(0);
  Thread->QueuePlay(kPreloadNone, -1);
  Thread->QueueStop();
  Thread->QueueClose(true, -1);
  Thread->Start();
  WaitIdle();
  EXPECT_EQ(loadedFor, "2001/3001");
  EXPECT_EQ(Player(0).Calls(), (std::vector<std::string>{"open " + std::string(kBase) + "one.mp3 0", "play -1", "stop",
                                                         "close", "close"}));
  EXPECT_EQ(Thread->SongList().Count(), 0);  // the close cleared the list
  EXPECT_FALSE(Thread->AutoContinue());
}

TEST_F(PlayMusicThreadTest, OpensAreDroppedWhileAnAllowanceIsUsedUpButPlayStillRuns) {
  struct TCase {
    const char* Name;
    int32_t Seconds;
    int32_t Songs;
  };
  for (const TCase& c : std::vector<TCase>{{"no seconds left", 0, 5}, {"no songs left", 500, 0}, {"both", 0, 0}}) {
    SCOPED_TRACE(c.Name);
    Players = test::TFakePlayers();
    Make();
    Thread->SongList().ReplaceSongs(Songs({Song("1", "one.mp3"), Song("2", "two.mp3")}), kSongListOfSongs);
    User.ListenSecondsLeft = c.Seconds;
    User.ListenSongsLeft = c.Songs;
    Thread->QueueOpenCurrent(0);
    Thread->QueueOpenSongById("2");
    Thread->QueueOpenUrl("two.mp3", kPreloadNone, -1);
    Thread->QueuePlay(kPreloadNone, -1);
    WaitIdle();
    EXPECT_EQ(Player(0).Calls(), std::vector<std::string>{"play -1"});
    // A song that ends does not lead to the next one.
    Player(0).RaiseProgress(50, SecondsToTime(90));
    Player(0).RaiseEnd();
    WaitIdle();
    EXPECT_EQ(Thread->SongList().CurrentIndex(), 0);
    EXPECT_EQ(Player(0).Calls(), std::vector<std::string>{"play -1"});
    EXPECT_EQ(Player(1).Calls(), std::vector<std::string>{});
    Thread.reset();
  }
}

// ---- Preloading and moving on ----------------------------------------------------

TEST_F(PlayMusicThreadTest, TheNextSongPreloadsOnTheOtherPlayerAndStartsWhenTheCurrentEnds) {
  Make();
  StartSongs({Song("a", "a.mp3"), Song("b", "b.ogg"), Song("c", "c.mp3")});
  EXPECT_EQ(Player(0).Calls(), (std::vector<std::string>{"open " + std::string(kBase) + "a.mp3 0", "play -1"}));

  // The whole first song is in: the second opens on the other player, closing
  // nothing that plays.
  Player(0).RaiseLoaded();
  WaitIdle();
  EXPECT_EQ(Thread->NextPlayerIndex(), 1);
  EXPECT_EQ(Player(1).Calls(), std::vector<std::string>{"open " + std::string(kBase) + "b.ogg 1"});
  EXPECT_EQ(Thread->PreloadState(), kPreloadOpening);
  Player(1).RaiseLoaded();
  EXPECT_EQ(Thread->PreloadState(), kPreloadLoaded);

  // The end: the old player closes, the preloaded one plays, and the third
  // song preloads where the first was.
  Player(0).RaiseEnd();
  WaitIdle();
  EXPECT_EQ(Thread->CurrentPlayerIndex(), 1);
  EXPECT_EQ(Thread->NextPlayerIndex(), 0);
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 1);
  EXPECT_EQ(Player(0).Calls().back(), "open " + std::string(kBase) + "c.mp3 1");
  EXPECT_EQ(Player(0).Count("close"), 1);
  EXPECT_EQ(Player(1).Calls().back(), "play -1");
  EXPECT_EQ(Thread->PreloadState(), kPreloadOpening);
}

TEST_F(PlayMusicThreadTest, AnEndWhileThePreloadIsStillOpeningPlaysThePreloadingPlayer) {
  Make();
  StartSongs({Song("a", "a.mp3"), Song("b", "b.mp3")});
  Player(0).RaiseLoaded();
  WaitIdle();
  ASSERT_EQ(Thread->PreloadState(), kPreloadOpening);
  Player(0).RaiseEnd();
  WaitIdle();
  EXPECT_EQ(Thread->CurrentPlayerIndex(), 1);
  EXPECT_EQ(Player(1).Calls(), (std::vector<std::string>{"open " + std::string(kBase) + "b.mp3 1", "play -1"}));
  EXPECT_EQ(Thread->PreloadState(), kPreloadNone);
}

TEST_F(PlayMusicThreadTest, AFailedPreloadLeavesTheSongPlayingAndTheNextOpensAtItsEnd) {
  Make();
  StartSongs({Song("a", "a.mp3"), Song("b", "fail-b.mp3")});
  Player(1).FailOpens("fail-b.mp3");
  Player(0).RaiseLoaded();
  WaitIdle();
  EXPECT_EQ(Thread->PreloadState(), kPreloadNone);
  EXPECT_EQ(Player(0).Calls(), (std::vector<std::string>{"open " + std::string(kBase) + "a.mp3 0", "play -1"}));
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 0);

  // Now the second song opens when the first ends (it works this time).
  Player(1).FailOpens("");
  Player(0).RaiseEnd();
  WaitIdle();
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 1);
  EXPECT_EQ(Player(1).Calls().back(), "play -1");
  EXPECT_EQ(Player(1).Count("open " + std::string(kBase) + "fail-b.mp3"), 2);
}

TEST_F(PlayMusicThreadTest, AFailedOpenMovesOnWhilePlayingAndResetsTheWindowOtherwise) {
  Make();
  Player(0).FailOpens("bad.mp3");
  Thread->SongList().ReplaceSongs(Songs({Song("x", "bad.mp3"), Song("y", "good.mp3")}), kSongListOfSongs);
  Thread->QueueOpenCurrent(0);
  Thread->QueuePlay(kPreloadNone, -1);
  // Asked to play: the failed song is passed over.
  ASSERT_TRUE(WaitUntil([&] { return Player(0).Count("open " + std::string(kBase) + "good.mp3") == 1; }));
  WaitIdle();
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 1);
  EXPECT_EQ(Thread->CurrentPlayerIndex(), 0);
  EXPECT_EQ(Player(0).Calls().back(), "play -1");
  // The user hears once that a song could not be fetched.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<TPlayStateDisplay> states = Window.States();
    return std::count_if(states.begin(), states.end(),
                         [](const TPlayStateDisplay& display) { return display.SongsNotFetched; }) == 1;
  }));

  // After a stop nothing moves on: the window shows that nothing plays.
  Thread->QueueStop();
  WaitIdle();
  Window.Clear();
  Thread->QueueOpenUrl("bad.mp3", kPreloadNone, -1);
  WaitIdle();
  ASSERT_TRUE(WaitUntil([&] { return !Window.States().empty(); }));
  const TPlayStateDisplay reset = Window.States().back();
  EXPECT_EQ(reset.PlayEnabled, std::optional<bool>(true));
  EXPECT_EQ(reset.StopEnabled, std::optional<bool>(false));
  ASSERT_TRUE(reset.Labels.has_value());
  EXPECT_EQ(reset.Labels->Song, "");
  EXPECT_EQ(reset.Labels->SingerHint, "");
  EXPECT_EQ(reset.MiniPanelItems, std::optional<std::vector<std::string>>({G("当前没有播放歌曲...")}));
  EXPECT_EQ(reset.NowPlaying, std::optional<bool>(false));
  EXPECT_TRUE(reset.RepaintSongTree);
  // One song the user asked for failed; the list was not given up.
  EXPECT_FALSE(reset.NothingPlayable);
  EXPECT_EQ(Thread->SongList().CurrentIndex(), -1);
  EXPECT_FALSE(Window.OffUiThread());
}

TEST_F(PlayMusicThreadTest, WhenNoSongOfTheListOpensPlaybackStopsAfterTryingEachOnce) {
  Make();
  Player(0).FailOpens("bad.mp3");
  Thread->SongList().ReplaceSongs(Songs({Song("x", "x-bad.mp3"), Song("y", "y-bad.mp3")}), kSongListOfSongs);
  // The thread runs a command as soon as it is queued, so both failing opens
  // can be over before a Play queued after them; that Play would ask for
  // auto-continue again after the stop. Queued first, it finds nothing open.
  Thread->QueuePlay(kPreloadNone, -1);
  Thread->QueueOpenCurrent(0);
  ASSERT_TRUE(WaitUntil([&] { return !Thread->AutoContinue() && Thread->QueuedCommands() == 0; }));
  ASSERT_TRUE(WaitUntil([&] { return Window.States().size() == 1; }));
  EXPECT_EQ(Player(0).Count("open"), 2);
  EXPECT_EQ(Thread->SongList().CurrentIndex(), -1);
  EXPECT_EQ(Window.States().back().MiniPanelItems, std::optional<std::vector<std::string>>({G("当前没有播放歌曲...")}));
  // The window is told that the whole list had nothing to play.
  EXPECT_TRUE(Window.States().back().NothingPlayable);
}

TEST_F(PlayMusicThreadTest, TheLastSongOfTheListGoesToTheNextProgramStepOrWraps) {
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "handled" : "not handled");
    Players = test::TFakePlayers();
    Make();
    int raised = 0;
    Thread->OnListEnd = [&](TPlayMusicThread* sender, bool& h) {
      EXPECT_EQ(sender, Thread.get());
      raised += 1;
      h = handled;
    };
    StartSongs({Song("a", "a.mp3"), Song("b", "b.mp3")});
    Player(0).RaiseEnd();  // the first song: no list end
    WaitIdle();
    EXPECT_EQ(raised, 0);
    ASSERT_EQ(Thread->SongList().CurrentIndex(), 1);
    const size_t callsBefore = Current().Calls().size();
    Current().RaiseEnd();
    WaitIdle();
    EXPECT_EQ(raised, 1);
    if (handled) {
      EXPECT_EQ(Thread->SongList().CurrentIndex(), 1);
      EXPECT_EQ(Current().Calls().size(), callsBefore);
    } else {
      EXPECT_EQ(Thread->SongList().CurrentIndex(), 0);
      EXPECT_EQ(Current().Calls().back(), "play -1");
    }
    Thread.reset();
  }
}

TEST_F(PlayMusicThreadTest, SetPreloadStateZeroDropsASongBeingPreloaded) {
  Make();
  StartSongs({Song("a", "a.mp3"), Song("b", "b.mp3")});
  Player(0).RaiseLoaded();
  WaitIdle();
  ASSERT_EQ(Thread->PreloadState(), kPreloadOpening);
  Thread->SetPreloadState(kPreloadNone);
  WaitIdle();
  EXPECT_EQ(Player(1).Calls().back(), "close");
  EXPECT_EQ(Player(0).Count("close"), 0);
  EXPECT_TRUE(Thread->AutoContinue());
}

// ---- Listening reports ----------------------------------------------------------

TEST_F(PlayMusicThreadTest, EndsAndSkipsAreReportedWithTheirReasonSecondsAndProgram) {
  struct TCase {
    const char* Name;
    TSongInfo Song;
    double ProgressSeconds;  // < 0: no progress event
    bool WholeSong;          // the player reported the whole song loaded
    bool Skip;
    const char* Seconds;  // nullptr: no report
    const char* Reason;
  };
  const std::vector<TCase> cases = {
      {"ended: its catalogue length", Song("1001", "a.mp3", 215), 100, true, false, "215", "2"},
      {"skipped: what was played", Song("1002", "a.mp3", 215), 61.4, true, true, "61", "1"},
      {"skipped at a half second: to even", Song("1003", "a.mp3", 215), 62.5, true, true, "62", "1"},
      {"skipped at another half second", Song("1004", "a.mp3", 215), 63.5, true, true, "64", "1"},
      {"download broke off: what was played", Song("1005", "a.mp3", 215), 40, false, false, "40", "2"},
      {"skipped before any progress", Song("1006", "a.mp3", 215), -1, true, true, nullptr, nullptr},
      {"jingle", Song("Jingle", "j.mp3", 15), 10, true, false, nullptr, nullptr},
      {"station jingle", Song("StationJingle", "j.mp3", 15), 10, true, true, nullptr, nullptr},
      {"a song of no length", Song("1007", "a.mp3", 0), 10, true, false, nullptr, nullptr},
      {"not a song of the service", Song("1008", "a.mp3", 200, false), 10, true, false, nullptr, nullptr},
  };
  Window.Program = {"3001", "2001", "10002"};
  Make();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Host().ClearRequests();
    Thread->SongList().ReplaceSongs(Songs({c.Song, Song("next", "n.mp3")}), kSongListOfSongs);
    Thread->QueueOpenCurrent(0);
    WaitIdle();
    if (c.WholeSong) Current().RaiseLoaded();
    WaitIdle();
    if (c.ProgressSeconds >= 0) Current().RaiseProgress(40, SecondsToTime(c.ProgressSeconds));
    const int32_t secondsBefore = User.ListenSecondsLeft;
    const int32_t songsBefore = User.ListenSongsLeft;
    if (c.Skip) {
      Thread->SkipSong();
    } else {
      Current().RaiseEnd();
    }
    WaitIdle();
    if (c.Seconds) {
      ASSERT_TRUE(WaitUntil([&] { return User.ListenSongsLeft == songsBefore - 1; }));
      const auto sent = Reports();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].UserId, "10001");
      EXPECT_EQ(sent[0].Params, (test::TParamList{{"sti", "3001"},
                                                  {"pi", "2001"},
                                                  {"di", "10002"},
                                                  {"soi", c.Song.Id},
                                                  {"sgt", c.Seconds},
                                                  {"f", c.Reason}}));
      EXPECT_EQ(User.ListenSecondsLeft, secondsBefore - std::stoi(c.Seconds));
    } else {
      EXPECT_EQ(ReportsAfterSentinel().size(), 0u);
      // Only the sentinel's report lowers the allowances.
      EXPECT_TRUE(WaitUntil([&] { return User.ListenSongsLeft == songsBefore - 1; }));
      EXPECT_EQ(User.ListenSecondsLeft, secondsBefore - 5);
    }
    // Either way the next song followed.
    ASSERT_TRUE(WaitUntil([&] { return Thread->QueuedCommands() == 0; }));
  }
}

TEST_F(PlayMusicThreadTest, AFailedReportLeavesTheAllowancesAndIsNotSentAgain) {
  Make();
  StartSongs({Song("1001", "a.mp3", 200), Song("1002", "b.mp3", 200)});
  standin::TAnswer refused;
  refused.Status = "099";
  Host().Script("/q7v/301.q", refused);
  Current().RaiseLoaded();
  Current().RaiseEnd();
  // The next song's end is reported normally; the first one never again.
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 1; }));
  WaitIdle();
  Current().RaiseLoaded();
  Current().RaiseEnd();
  ASSERT_TRUE(WaitUntil([&] { return User.ListenSongsLeft == 999; }));
  const auto sent = Reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param("soi"), "1001");
  EXPECT_EQ(sent[1].Param("soi"), "1002");
  EXPECT_EQ(User.ListenSecondsLeft, 100000 - 200);
}

// ---- What reaches the window -----------------------------------------------------

TEST_F(PlayMusicThreadTest, OnlyTheCurrentPlayersEventsReachTheWindowOnTheUiThread) {
  Make();
  StartSongs({Song("a", "a.mp3", 200), Song("b", "b.mp3")});
  Player(0).RaiseLoaded();
  WaitIdle();
  Window.Clear();
  // The preloading player reports from a thread of its own.
  std::thread other([&] {
    Player(1).RaiseProgress(10, SecondsToTime(3));
    Player(1).RaiseState(kPlayStatePlaying);
  });
  other.join();
  std::thread current([&] { Player(0).RaiseProgress(33, SecondsToTime(65)); });
  current.join();
  // Calls reach the UI thread in order: had the other player's events been
  // handed over, they would have come first.
  ASSERT_TRUE(WaitUntil([&] { return Window.Progress().size() == 1; }));
  EXPECT_EQ(Window.Progress(), (std::vector<std::pair<int32_t, std::string>>{{33, "01:05/03:20"}}));
  EXPECT_TRUE(Window.States().empty());
  EXPECT_EQ(Thread->Percent(), 33);
  EXPECT_FALSE(Window.OffUiThread());

  Player(0).RaiseProgress(0, 0);
  ASSERT_TRUE(WaitUntil([&] { return Window.Progress().size() == 2; }));
  EXPECT_EQ(Window.Progress().back().second, "00:00/00:00");
}

// The time label shows the length of the song that plays: the catalogue's
// figure only until the player has found the song's own.
TEST_F(PlayMusicThreadTest, TheTimeLabelShowsTheLengthOfTheSongThatPlays) {
  Make();
  StartSongs({Song("a", "a.mp3", 242), Song("b", "b.mp3", 201)});
  WaitIdle();
  Window.Clear();
  Player(0).RaiseProgress(1, SecondsToTime(2));
  ASSERT_TRUE(WaitUntil([&] { return Window.Progress().size() == 1; }));
  EXPECT_EQ(Window.Progress().back().second, "00:02/04:02");
  Player(0).Length = SecondsToTime(201);
  Player(0).RaiseProgress(1, SecondsToTime(3));
  ASSERT_TRUE(WaitUntil([&] { return Window.Progress().size() == 2; }));
  EXPECT_EQ(Window.Progress().back().second, "00:03/03:21");
}

TEST_F(PlayMusicThreadTest, EachPlayerStateShowsItsButtonsLabelsAndNowPlayingLine) {
  Make();
  TSongInfo song = Song("a", "a.mp3");
  song.Name = G("一首很长很长的歌曲名字啊");  // 24 bytes
  song.Singer = G("歌手名字也很长的");        // 16 bytes
  song.Album = "Album";
  StartSongs({song});
  struct TCase {
    uint8_t State;
    std::optional<uint8_t> Mirror;
    bool Running;
    const char* SongLabel;  // nullptr: labels unchanged
    const char* SingerLabel;
    const char* SongHint;
    std::optional<bool> NowPlaying;
  };
  const std::vector<TCase> cases = {
      {kPlayStatePlaying, 0, true, "一首很长很长的歌曲名...", "歌手名字也很长的", "一首很长很长的歌曲名字啊", true},
      {kPlayStateBuffering, 1, true, "一首很长很 正在缓冲...", "歌手名字也很...",
       "一首很长很长的歌曲名字啊  正在缓冲...", std::nullopt},
      {kPlayStatePaused, std::nullopt, false, nullptr, nullptr, nullptr, std::nullopt},
      {kPlayStateStopped, 3, false, "", "", "", false},
      {kPlayStateClosed, 4, false, "", "", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.State));
    Window.Clear();
    Player(0).RaiseState(c.State);
    ASSERT_TRUE(WaitUntil([&] { return !Window.States().empty(); }));
    const TPlayStateDisplay shown = Window.States().back();
    EXPECT_EQ(Thread->State(), c.State);
    EXPECT_EQ(shown.StateMirror, c.Mirror);
    EXPECT_EQ(shown.StopEnabled, std::optional<bool>(c.Running));
    EXPECT_EQ(shown.PlayEnabled, std::optional<bool>(!c.Running));
    ASSERT_EQ(shown.Labels.has_value(), c.SongLabel != nullptr);
    if (c.SongLabel) {
      EXPECT_EQ(shown.Labels->Song, G(c.SongLabel));
      EXPECT_EQ(shown.Labels->Singer, G(c.SingerLabel));
      EXPECT_EQ(shown.Labels->SongHint, G(c.SongHint));
    }
    EXPECT_EQ(shown.NowPlaying, c.NowPlaying);
    EXPECT_EQ(shown.SongPicture != nullptr, c.State == kPlayStatePlaying);
    EXPECT_TRUE(shown.RebuildScrollLabels && shown.RepaintSongTree && shown.RepaintProgramList);
  }

  // Without a current song only the closed state changes the controls.
  Thread->SetCurrent(-1);
  Window.Clear();
  Player(0).RaiseState(kPlayStatePlaying);
  Player(0).RaiseState(kPlayStateClosed);
  ASSERT_TRUE(WaitUntil([&] { return Window.States().size() == 2; }));
  EXPECT_EQ(Window.States()[0].StateMirror, std::optional<uint8_t>(0));
  EXPECT_FALSE(Window.States()[0].PlayEnabled.has_value());
  EXPECT_FALSE(Window.States()[0].Labels.has_value());
  EXPECT_EQ(Window.States()[1].PlayEnabled, std::optional<bool>(true));
  EXPECT_TRUE(Window.States()[1].Labels.has_value());
}

TEST_F(PlayMusicThreadTest, AFetchedSongPictureReachesTheListAndTheWindowForTheCurrentSong) {
  Make();
  TSongInfo song = Song("a", "a.mp3");
  song.PictureUrl = Standin->BaseUrl("pictures") + "/pic/40x30/a.jpg";
  StartSongs({song, Song("b", "b.mp3")});
  ASSERT_TRUE(WaitUntil([&] { return !Window.Pictures().empty(); }));
  EXPECT_EQ(Window.Pictures().front(), QSize(40, 30));
  EXPECT_FALSE(Window.OffUiThread());
  const auto current = Thread->CurrentSong();
  ASSERT_TRUE(current && current->Picture);
  EXPECT_EQ(current->Picture->Width(), 40);
}

// ---- The client's end ------------------------------------------------------------

// The end begun beforehand: the thread fades out the song that plays on its
// own, so its owner ends the rest of the client meanwhile, then closes the
// other player; what the players report meanwhile reaches no window, and the
// thread's end waits for the fade.
TEST_F(PlayMusicThreadTest, AnEndBegunBeforehandFadesOutTheSongOnTheThreadWhileItsOwnerGoesOn) {
  Make();
  StartSongs({Song("1", "one.mp3"), Song("2", "two.mp3")});
  const int32_t current = Thread->CurrentPlayerIndex();
  test::TClosesAtTheEnd closes(Player(current), Player(1 - current));
  Window.Clear();

  Thread->BeginEnd();
  ASSERT_TRUE(WaitUntil([&] { return !closes.Order().empty(); })) << "the fade waits for the thread's end";
  EXPECT_FALSE(closes.FadeRanOnTheUiThread());
  Player(current).RaiseProgress(60, SecondsToTime(90));
  Player(current).RaiseState(kPlayStateClosed);
  closes.Release();
  Thread.reset();

  EXPECT_EQ(closes.Order(), (std::vector<std::string>{"current", "other"}));
  EXPECT_EQ(Player(current).Count("close"), 1);
  EXPECT_EQ(Player(1 - current).Count("close"), 1);
  EXPECT_TRUE(Window.States().empty());
  EXPECT_TRUE(Window.Progress().empty());
}

// Without the end begun beforehand the thread's end closes the players itself,
// in the same order.
TEST_F(PlayMusicThreadTest, TheThreadsEndClosesTheSongThatPlaysBeforeTheOtherPlayer) {
  Make();
  StartSongs({Song("1", "one.mp3")});
  const int32_t current = Thread->CurrentPlayerIndex();
  test::TClosesAtTheEnd closes(Player(current), Player(1 - current));
  closes.Release();
  Thread.reset();
  EXPECT_EQ(closes.Order(), (std::vector<std::string>{"current", "other"}));
}

}  // namespace
}  // namespace yoxa
