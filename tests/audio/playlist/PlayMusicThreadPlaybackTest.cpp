// The play-control thread with real players against the stand-in: a
// program's songs load through the request host, play from the song servers
// one after another with the next one preloaded, are reported, and the
// thread ends cleanly while a song plays and another preloads.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "audio/playlist/PlayMusicThreadUnit.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestDoubles.h"
#include "tests/service/transport/CommTestSupport.h"
#include "tools/standin/SongServers.h"

namespace yoxa {
namespace {

using test::WaitUntil;

TMp3PlayerSettings Mp3Quick() {
  TMp3PlayerSettings settings = test::QuickMp3Settings();
  settings.FadeStepMs = 1;  // a fade of 400 ms, so the close of a playing song is seen fading
  return settings;
}

size_t EntriesOf(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

class PlayMusicThreadPlaybackTest : public test::TStandinTest {
 protected:
  void SetUp() override {
    test::TStandinTest::SetUp();
    Standin->State<standin::TSongServersState>("songs").SetFolder(test::SongsFolder());
    Agent = SessionAgent();
    User.ListenSecondsLeft = 100000;
    User.ListenSongsLeft = 1000;
    UserDataPath = (Temp / "user").string() + "/";
    Window.Program = {"3001", "2001", "10002"};
  }
  void TearDown() override {
    Thread.reset();
    // Reports on their way use the agent.
    EXPECT_TRUE(WaitUntil([] { return ListeningReportsInFlight.load() == 0; }));
    Standin->State<standin::TSongServersState>("songs").Release();
    Agent.reset();
    UserDataPath.clear();
    test::TStandinTest::TearDown();
  }
  TPlayMusicThreadSettings Settings(TMp3PlayerSettings mp3 = Mp3Quick(),
                                    TOggPlayerSettings ogg = test::QuickOggSettings()) {
    TPlayMusicThreadSettings settings;
    settings.MakePlayer = [mp3, ogg] { return std::make_shared<TW6MusicPlayer>(mp3, ogg); };
    settings.SongServerUrl = [this] { return Standin->BaseUrl("song1") + "/mp3/"; };
    settings.Agent = Agent.get();
    settings.PictureSettings.DataFolder = Temp.Path().string() + "/";
    settings.Window = &Window;
    settings.User = &User;
    return settings;
  }
  // Loads a program's songs through the request host and plays the first.
  void PlayProgram() {
    TGetSongParamList params;
    params.ProgramId = "2001";
    params.StationId = "3001";
    params.Flag = 1;
    Thread->QueueLoadList(params, kSongListOfProgram, [this](const TGetSongParamList& p, TSongInfoList& songs) {
      Agent->GetProgramSongs(p.ProgramId, p.StationId, songs, CurUserInfo.Id);
    });
    Thread->QueueOpenCurrent(0);
    Thread->QueuePlay(kPreloadNone, -1);
  }
  std::string FileOf(int index) { return static_cast<TW6MusicPlayer*>(Thread->Player(index))->FileName(); }
  bool Playing(const std::string& id) {
    const auto shown = Window.States();
    return !shown.empty() && shown.back().State == kPlayStatePlaying && shown.back().Song &&
           shown.back().Song->Id == id;
  }

  test::TScopedEnv Driver{"SDL_AUDIODRIVER", "dummy"};
  std::unique_ptr<THttpCommAgent> Agent;
  // The user whose listening allowances the thread spends.
  TUserInfo User;
  test::TRecordingWindow Window;
  std::unique_ptr<TPlayMusicThread> Thread;
};

TEST_F(PlayMusicThreadPlaybackTest, AProgramPlaysInTurnWithPreloadFadesAndReports) {
  Script("/q7v/101.q", {"2001", "One",   "S", "Al", "", "3",  "tone.mp3",  //
                        "2002", "Two",   "S", "Al", "", "30", "long.mp3",  //
                        "2003", "Three", "S", "Al", "", "3",  "tone.ogg"});
  Thread = std::make_unique<TPlayMusicThread>(false, Settings());
  std::atomic<int> listEnds{0};
  Thread->OnListEnd = [&](TPlayMusicThread*, bool& handled) {
    listEnds += 1;
    handled = true;  // the program's last song: the window's next-program step takes over
  };
  PlayProgram();

  // The first song plays, and the second preloads on the other player meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return Playing("2001"); }));
  EXPECT_EQ(Thread->SongList().Count(), 3);
  EXPECT_EQ(Thread->SongList().ListKind(), kSongListOfProgram);
  EXPECT_EQ(Sent("/q7v/101.q").back().Param("pi"), "2001");
  ASSERT_TRUE(WaitUntil([&] { return Thread->PreloadState() == kPreloadLoaded; }));
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 0);
  EXPECT_NE(Thread->NextPlayerIndex(), Thread->CurrentPlayerIndex());
  EXPECT_NE(FileOf(Thread->NextPlayerIndex()).find("long.mp3"), std::string::npos);

  // The first ends and the preloaded second starts at once.
  ASSERT_TRUE(WaitUntil([&] { return Playing("2002"); }));
  ASSERT_TRUE(WaitUntil([&] { return Sent("/q7v/301.q").size() == 1; }));
  // Skipped after a while: its player fades out.
  ASSERT_TRUE(WaitUntil([&] { return Thread->Position() >= SecondsToTime(1.2); }));
  const double playedBefore = Thread->Position();
  Thread->SkipSong();
  ASSERT_TRUE(WaitUntil([] { return Mp3CloseFading.load(); }));
  ASSERT_TRUE(WaitUntil([&] { return Playing("2003"); }));
  // The last song ends and goes to the next-program step; nothing follows.
  ASSERT_TRUE(WaitUntil([&] { return listEnds == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return User.ListenSongsLeft == 997; }));

  const auto reports = Sent("/q7v/301.q");
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(
      reports[0].Params,
      (test::TParamList{{"sti", "3001"}, {"pi", "2001"}, {"di", "10002"}, {"soi", "2001"}, {"sgt", "3"}, {"f", "2"}}));
  EXPECT_EQ(reports[1].Param("soi"), "2002");
  EXPECT_EQ(reports[1].Param("f"), "1");
  const int skipped = std::stoi(reports[1].Param("sgt"));
  EXPECT_GE(skipped, static_cast<int>(std::nearbyint(playedBefore * 86400)));
  EXPECT_LE(skipped, static_cast<int>(std::nearbyint(playedBefore * 86400)) + 1);
  EXPECT_EQ(reports[2].Param("soi"), "2003");
  EXPECT_EQ(reports[2].Param("sgt"), "3");
  EXPECT_EQ(reports[2].Param("f"), "2");
  EXPECT_EQ(User.ListenSecondsLeft, 100000 - 3 - skipped - 3);
  EXPECT_EQ(Thread->SongList().CurrentIndex(), 2);
  EXPECT_FALSE(Window.OffUiThread());
}

// The client's end closes the playing song on the thread with its fade-out,
// which reaches silence before the song's voice goes: its last sound is
// faded, not cut off at its level.
TEST_F(PlayMusicThreadPlaybackTest, TheClientsEndFadesThePlayingSongOutToSilenceBeforeItsVoiceCloses) {
  Script("/q7v/101.q", {"2001", "One", "S", "Al", "", "30", "long.mp3"});
  const auto capture = Temp / "capture.raw";
  {
    test::TScopedEnv disk("SDL_AUDIODRIVER", "disk");
    test::TScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
    Thread = std::make_unique<TPlayMusicThread>(false, Settings());
    PlayProgram();
    ASSERT_TRUE(WaitUntil([&] { return Playing("2001") && Thread->Position() >= SecondsToTime(2); }));
    Thread->BeginEnd();
    Thread.reset();
    ASSERT_TRUE(WaitUntil([] { return OutputDriverName().empty(); }));
  }
  const test::TPcm pcm = test::RawPcm(test::ReadBytes(capture));
  const auto peak = [&](size_t from, size_t to) {
    int loudest = 0;
    for (size_t i = from * 2; i < to * 2; ++i) loudest = std::max(loudest, std::abs(static_cast<int>(pcm.Samples[i])));
    return loudest;
  };
  size_t end = pcm.Frames();
  while (end > 0 && pcm.Samples[end * 2 - 1] == 0 && pcm.Samples[end * 2 - 2] == 0) --end;
  constexpr size_t kRate = 44100;
  ASSERT_GT(end, 2 * kRate) << "the song was not heard";
  const int playing = peak(end - 2 * kRate, end - kRate);
  const int last = peak(end - kRate / 100, end);
  EXPECT_GT(playing, 1000);
  // The fade's last hundredth of a second lies well below the level: the
  // device mixes a piece (23 ms) at one volume, and on a busy machine that
  // piece can take the volume of a step some way before the fade's end, so
  // 14 dB is asked for (26 dB on a quiet one). Without the fade it is 0 dB.
  EXPECT_LT(last * 5, playing) << "the last 10 ms peak at " << last << " of " << playing;
}

TEST_F(PlayMusicThreadPlaybackTest, ASongCutOffHalfWayIsReportedWithWhatWasPlayedAndTheNextFollows) {
  // 64 kB/s of a 128 kbit/s song, cut after 200,000 bytes: the player gives
  // up when the transfer breaks, about three seconds in.
  Script("/q7v/101.q", {"2001", "One", "S", "Al", "", "30", "throttle/64000/cut/200000/long.mp3",  //
                        "2002", "Two", "S", "Al", "", "3", "tone.mp3"});
  Thread = std::make_unique<TPlayMusicThread>(false, Settings());
  PlayProgram();
  ASSERT_TRUE(WaitUntil([&] { return Playing("2001"); }));
  ASSERT_TRUE(WaitUntil([&] { return Playing("2002"); }, 40000));
  ASSERT_TRUE(WaitUntil([&] { return !Sent("/q7v/301.q").empty(); }));
  const auto report = Sent("/q7v/301.q").front();
  EXPECT_EQ(report.Param("soi"), "2001");
  EXPECT_EQ(report.Param("f"), "2");
  const int seconds = std::stoi(report.Param("sgt"));
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 12);  // at most what arrived, never the catalogue's 30
}

TEST_F(PlayMusicThreadPlaybackTest, SongsFromAServerThatTricklesFailAndTheNextOnePlays) {
  Script("/q7v/101.q", {"2001", "One",   "S", "Al", "", "30", "throttle/20/long.mp3",  //
                        "2002", "Two",   "S", "Al", "", "30", "throttle/20/long.ogg",  //
                        "2003", "Three", "S", "Al", "", "3",  "tone.mp3"});
  // The players' own waits for data would hold each song for hours.
  TMp3PlayerSettings mp3 = Mp3Quick();
  mp3.OpenPollCount = 1'000'000;
  mp3.SlowTransfer = {300, 1000};
  TOggPlayerSettings ogg = test::QuickOggSettings();
  ogg.OpenPollCount = 1'000'000;
  ogg.SlowTransfer = {300, 1000};
  Thread = std::make_unique<TPlayMusicThread>(false, Settings(mp3, ogg));
  PlayProgram();
  ASSERT_TRUE(WaitUntil([&] { return Playing("2003"); }));
  for (const auto& shown : Window.States()) {
    EXPECT_FALSE(shown.State == kPlayStatePlaying && shown.Song && shown.Song->Id != "2003") << shown.Song->Id;
  }
}

TEST_F(PlayMusicThreadPlaybackTest, StoppingWhileASongPlaysAndAnotherPreloadsLeavesNoThreadOrFileBehind) {
  // The second song arrives slowly, so it is still preloading at the end.
  Script("/q7v/101.q", {"2001", "One", "S", "Al", "", "30", "long.mp3",  //
                        "2002", "Two", "S", "Al", "", "30", "throttle/50000/long.mp3"});
  auto runOnce = [&] {
    Thread = std::make_unique<TPlayMusicThread>(false, Settings());
    PlayProgram();
    ASSERT_TRUE(WaitUntil([&] { return Playing("2001"); }));
    ASSERT_TRUE(WaitUntil([&] { return Thread->PreloadState() == kPreloadOpening; }));
    Thread.reset();
    EXPECT_EQ(SongListManager, nullptr);
  };
  // The first run opens what the process keeps (the sound device, the
  // decoder libraries); a second run must leave exactly as much behind.
  runOnce();
  ASSERT_TRUE(WaitUntil([] { return Mp3PlayerCount.load() == 0; }));
  const size_t threads = EntriesOf("/proc/self/task");
  const size_t files = EntriesOf("/proc/self/fd");
  Script("/q7v/101.q", {"2001", "One", "S", "Al", "", "30", "long.mp3",  //
                        "2002", "Two", "S", "Al", "", "30", "throttle/50000/long.mp3"});
  runOnce();
  EXPECT_TRUE(WaitUntil([&] { return EntriesOf("/proc/self/task") <= threads; }))
      << EntriesOf("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_TRUE(WaitUntil([&] { return EntriesOf("/proc/self/fd") <= files; }))
      << EntriesOf("/proc/self/fd") << " files, " << files << " before";
  EXPECT_EQ(Mp3PlayerCount.load(), 0);
}

TEST_F(PlayMusicThreadPlaybackTest, StoppingWhileThePreloadWaitsForAStalledServerDoesNotWaitItOut) {
  // The second song's server sends 500 bytes and then nothing: its open
  // waits for the first thousand, here for hours.
  Script("/q7v/101.q", {"2001", "One", "S", "Al", "", "30", "long.mp3",  //
                        "2002", "Two", "S", "Al", "", "30", "stall/500/long.mp3"});
  TMp3PlayerSettings patient = Mp3Quick();
  patient.OpenPollCount = 1'000'000;
  Thread = std::make_unique<TPlayMusicThread>(false, Settings(patient));
  PlayProgram();
  ASSERT_TRUE(WaitUntil([&] { return Playing("2001"); }));
  // The preload begins once the first song's download has ended, a notice
  // the UI thread carries: the wait for the stall serves the UI thread.
  auto& songs = Standin->State<standin::TSongServersState>("songs");
  ASSERT_TRUE(WaitUntil([&] { return songs.WaitForStall(std::chrono::milliseconds(0)); }));
  EXPECT_EQ(Thread->PreloadState(), kPreloadOpening);
  Thread.reset();  // hangs without the end of the wait
  EXPECT_EQ(Mp3PlayerCount.load(), 0);
}

}  // namespace
}  // namespace yoxa
