#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "audio/TimeUtils.h"
#include "audio/mp3/Mp3Duration.h"
#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "tests/audio/CorpusManifest.h"
#include "tests/audio/MadeSongs.h"
#include "tests/audio/SongServerFixture.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

constexpr size_t kRate = 44100;

class Mp3PlayerTest : public test::SongServerFixture {
 protected:
  static TMp3PlayerSettings Quick() { return test::QuickMp3Settings(); }
  std::shared_ptr<TMp3Player> NewPlayer(TMp3PlayerSettings settings = Quick()) {
    auto player = std::make_shared<TMp3Player>(settings);
    Events.Attach(*player);
    return player;
  }
  // With the client's fades of 400 steps of 1 ms.
  std::shared_ptr<TMp3Player> NewFadingPlayer() {
    auto settings = Quick();
    settings.FadeStepMs = 1;
    return NewPlayer(settings);
  }
  void CaptureToDisk() {
    Driver.reset();  // gives back the old value first
    Driver = std::make_unique<TScopedEnv>("SDL_AUDIODRIVER", "disk");
    DiskFile = std::make_unique<TScopedEnv>("SDL_DISKAUDIOFILE", (Folder / "capture.raw").string());
  }
  // YOXA_KEEP_CAPTURE names a file that keeps the captured sound for a look.
  test::TPcm Captured() {
    if (const char* keep = std::getenv("YOXA_KEEP_CAPTURE")) {
      std::filesystem::copy_file(Folder / "capture.raw", keep, std::filesystem::copy_options::overwrite_existing);
    }
    return test::RawPcm(test::ReadBytes(Folder / "capture.raw"));
  }
  std::string Local(const std::string& name) { return (test::SongsFolder() / name).string(); }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto file = Folder / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  void PlayToTheEnd(TMp3Player& player) {
    player.Play(-1);
    EXPECT_EQ(player.GetState(), kPlayStatePlaying);
    ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 30000));
  }

  std::unique_ptr<TScopedEnv> Driver = std::make_unique<TScopedEnv>("SDL_AUDIODRIVER", "dummy");
  std::unique_ptr<TScopedEnv> DiskFile;
  test::TPlayerEvents Events;
};

// ---- Playing sound ----------------------------------------------------------

TEST_F(Mp3PlayerTest, ALocalFilePlaysAsLameDecodesItWithItsFadeIn) {
  CaptureToDisk();
  auto player = NewFadingPlayer();
  player->Open(Local("tone.mp3"), 0);
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  EXPECT_EQ(Events.Loaded(), 1);
  PlayToTheEnd(*player);
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  EXPECT_TRUE(Events.SawInOrder({kPlayStateBuffering, kPlayStateStopped, kPlayStatePlaying, kPlayStateStopped}));
  player->Close();
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
  const auto reference = test::ReadWav(Local("tone-decoded.wav"));
  // Well behind the fade-in of about 0.4 s the sound is lame's, to the decoders' rounding.
  const auto match = test::MatchCapture(Captured(), reference, kRate * 3 / 2);
  ASSERT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, kRate);
  EXPECT_LE(match.MaxDifference, 4);
  EXPECT_EQ(match.FirstOffset, match.LastOffset);
  // Progress came with positions in days and percentages of the song.
  const auto progress = Events.Progress();
  ASSERT_FALSE(progress.empty());
  for (const auto& [percent, position] : progress) {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_LE(position, SecondsToTime(4));
  }
}

// The song's fade-in is its decoder's own sound, from its first frame on:
// the capture holds lame's decoding times the master volume's fade curve
// (400 steps of 1 ms), frame for frame, from where the song's sound begins,
// whenever the device first took it after the start.
TEST_F(Mp3PlayerTest, TheFadeInRisesAlongItsCurveFromTheSongsFirstFrame) {
  CaptureToDisk();
  auto player = NewFadingPlayer();
  player->Open(Local("tone.mp3"), 0);
  PlayToTheEnd(*player);
  player->Close();
  const test::TPcm captured = Captured();
  const auto reference = test::ReadWav(Local("tone-decoded.wav"));
  // Where the reference's frame 1.5 s in (behind the fade) lies in the capture.
  constexpr size_t kProbe = kRate * 3 / 2;
  constexpr size_t kWindow = 1024;
  ASSERT_GT(reference.Frames(), kProbe + kWindow);
  const auto near = [&](size_t capturedFrame, size_t referenceFrame, int64_t gain) {
    for (size_t c = 0; c < 2; ++c) {
      const int64_t want = reference.Samples[referenceFrame * 2 + c] * gain / 65535;
      if (std::abs(captured.Samples[capturedFrame * 2 + c] - want) > 4) return false;
    }
    return true;
  };
  std::optional<size_t> at;
  for (size_t frame = 0; !at && frame + kWindow <= captured.Frames(); ++frame) {
    size_t n = 0;
    while (n < kWindow && near(frame + n, kProbe + n, 65535)) ++n;
    if (n == kWindow) at = frame;
  }
  ASSERT_TRUE(at) << "the song is not in the capture";
  ASSERT_GE(*at, kProbe);
  const size_t songStart = *at - kProbe;
  size_t unlike = 0;
  for (size_t frame = 0; frame < kProbe; ++frame) {
    const auto step = static_cast<int32_t>(std::min<size_t>(frame * 1000 / kRate, 400));
    if (!near(songStart + frame, frame, FadeCurveValue(step, 400, 0xFFFFFFFFu) & 0xFFFFu)) ++unlike;
  }
  EXPECT_EQ(unlike, 0u) << "frames of the song's first 1.5 s unlike its fade-in";
}

struct TServedCase {
  const char* Name;
  const char* Path;
  const char* Reference;
  bool FromNginx = false;
};

void PrintTo(const TServedCase& served, std::ostream* out) { *out << served.Path; }

class Mp3PlayerServedTest : public Mp3PlayerTest, public testing::WithParamInterface<TServedCase> {};

TEST_P(Mp3PlayerServedTest, ASongFromTheServerPlaysAsLameDecodesIt) {
  if (GetParam().FromNginx && !NginxAvailable()) GTEST_SKIP() << "nginx is not installed";
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(GetParam().FromNginx ? NginxUrl(GetParam().Path) : Url(GetParam().Path), 0);
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  PlayToTheEnd(*player);
  EXPECT_TRUE(player->ErrorText().empty());
  EXPECT_TRUE(WaitUntil([&] { return Events.Loaded() == 1; }));
  player->Close();
  const auto match = test::MatchCapture(Captured(), test::ReadWav(Local(GetParam().Reference)), 0);
  ASSERT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, kRate * 28 / 10);
  EXPECT_LE(match.MaxDifference, 4);
  EXPECT_EQ(match.FirstOffset, match.LastOffset);
}

INSTANTIATE_TEST_SUITE_P(Served, Mp3PlayerServedTest,
                         testing::Values(TServedCase{"Whole", "tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"Throttled", "throttle/64000/tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"Unsized", "nosize/tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"Moved", "redirect/tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"Compressed", "gzip/tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"CompressedUnsized", "gzip/nosize/tone.mp3", "tone-decoded.wav"},
                                         TServedCase{"NginxChunked", "/chunked/tone.mp3", "tone-decoded.wav", true},
                                         TServedCase{"NginxCompressing", "/gzip/tone.mp3", "tone-decoded.wav", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every MP3 song of the corpus that ffprobe and mpg123 read opens, measured
// within 1 % of ffprobe's length.
TEST_F(Mp3PlayerTest, EverySongOfTheCorpusOpensWithItsLength) {
  auto player = NewPlayer();
  for (const auto& song : test::CorpusSongs("mp3")) {
    if (!song.Readable) continue;
    EXPECT_NO_THROW(player->Open(song.Path(), 1)) << song.Name;
    EXPECT_EQ(player->GetState(), kPlayStateStopped) << song.Name;
    EXPECT_NEAR(player->LengthMs() / 1000.0, song.Seconds, song.Seconds / 100) << song.Name;
    player->Close();
  }
}

// A song behind a cover picture of 1.4 MB opens once its tag and first frame
// have arrived, not as soon as its first 1,000 bytes are in, and is measured
// as ffprobe measures it.
TEST_F(Mp3PlayerTest, ASongBehindALargeCoverWaitsForItsTagBeforeItIsMeasured) {
  Songs().SetFolder(test::CorpusFolder());
  const auto song = test::CorpusSong("cover-1m4.mp3");
  ASSERT_TRUE(song.Readable);
  auto player = NewPlayer();
  std::atomic<bool> opened{false};
  std::thread release([&] {
    if (Songs().WaitForStall(std::chrono::seconds(10))) {
      // Every byte before the stall has reached the player and it still
      // opens: it waits for the rest of the tag.
      EXPECT_TRUE(WaitUntil([&] { return player->Received() >= 100000; }));
      EXPECT_FALSE(opened);
      Songs().Release();
    }
  });
  EXPECT_NO_THROW(player->Open(Url("stall/100000/cover-1m4.mp3"), 0));
  opened = true;
  release.join();
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  EXPECT_NEAR(player->LengthMs() / 1000.0, song.Seconds, song.Seconds / 100);
  player->Close();
}

// A song streamed with bytes between its tag and its first frame opens once
// the first frame (confirmed by the header behind it) is in, not as soon as
// the tag and a frame's length behind it are, and plays whole. The server
// sends it in pieces of 800 bytes, so the open meets it with its tag and
// part of the junk in.
TEST_F(Mp3PlayerTest, ASongWithJunkBehindItsTagWaitsForItsFirstFrame) {
  constexpr double kSeconds = 3;
  size_t tagEnd = 0;
  const auto song = test::MadeMp3WithJunkBehindItsTag(Folder.Path(), "junk", kSeconds, 6000, tagEnd);
  Songs().SetFolder(Folder.Path());
  CaptureToDisk();
  auto player = NewPlayer();
  EXPECT_NO_THROW(player->Open(Url("throttle/16000/" + song.filename().string()), 0));
  ASSERT_EQ(player->GetState(), kPlayStateStopped);
  EXPECT_GT(player->Received(), static_cast<int32_t>(tagEnd + 6000));
  EXPECT_NEAR(player->LengthMs() / 1000.0, test::FfprobePacketSeconds(song), kSeconds / 100);
  PlayToTheEnd(*player);
  player->Close();
  EXPECT_NEAR(test::SecondsOfSound(Captured()), kSeconds, 0.15);
}

TEST_F(Mp3PlayerTest, AStalledDownloadBuffersAndResumesWithoutLosingSound) {
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(Url("stall/90000/tone.mp3"), 0);
  ASSERT_EQ(player->GetState(), kPlayStateStopped);
  player->Play(-1);
  Events.Clear();
  // A jump past what has arrived does nothing.
  ASSERT_LT(static_cast<int64_t>(player->Received()) * 100 / player->TotalSize(), 80);
  player->Play(80);
  EXPECT_TRUE(Events.States().empty());
  ASSERT_TRUE(WaitUntil([&] { return Events.SawState(kPlayStateBuffering); }));
  EXPECT_EQ(player->GetState(), kPlayStateBuffering);
  Songs().Release();
  ASSERT_TRUE(WaitUntil([&] { return Events.SawInOrder({kPlayStateBuffering, kPlayStatePlaying}); }));
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 30000));
  player->Close();
  const auto match = test::MatchCapture(Captured(), test::ReadWav(Local("tone-decoded.wav")), 0);
  ASSERT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, kRate * 28 / 10);
  EXPECT_LE(match.MaxDifference, 4);
  EXPECT_EQ(match.FirstOffset, match.LastOffset);
}

TEST_F(Mp3PlayerTest, ADownloadCutShortEndsTheSongAsFailedAfterWhatArrived) {
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(Url("throttle/64000/cut/200000/long.mp3"), 0);
  ASSERT_EQ(player->GetState(), kPlayStateStopped);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 30000));
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
  EXPECT_EQ(player->ErrorText(), "下载出错！");
  EXPECT_TRUE(Events.SawInOrder({kPlayStatePlaying, kPlayStateClosed}));
  EXPECT_EQ(Events.Loaded(), 0);
  player->Close();
  const auto match = test::MatchCapture(Captured(), test::ReadWav(Local("long-decoded.wav")), 0);
  ASSERT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, kRate / 2);
  EXPECT_LE(match.MaxDifference, 4);
}

// ---- Opening -----------------------------------------------------------------

template <class E, class F>
std::string Failure(F f) {
  try {
    f();
  } catch (const E& error) {
    return error.what();
  }
  return "(no failure)";
}

// A song server that trickles its bytes, or stands still in the middle of a
// song, fails the download within the transfer's own limit.
TEST_F(Mp3PlayerTest, ASongServerThatTricklesOrStandsStillFailsTheDownload) {
  auto settings = Quick();
  // The player's own waits would hold the song for hours.
  settings.OpenPollCount = 1'000'000;
  settings.ReadPollCount = 1'000'000;
  settings.SlowTransfer = {300, 1000};
  auto player = NewPlayer(settings);
  EXPECT_EQ(Failure<EYoxaError>([&] { player->Open(Url("throttle/20/long.mp3"), 0); }), "下载出错！");
  player->Open(Url("stall/200000/long.mp3"), 0);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 20000));
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
  EXPECT_EQ(player->ErrorText(), "下载出错！");
  player->Close();
}

TEST_F(Mp3PlayerTest, FailedOpensEndClosedAndTheNextOpenGoesAhead) {
  auto settings = Quick();
  settings.OpenPollCount = 25;  // half a second
  auto player = NewPlayer(settings);
  const std::string tiny = WriteFile("tiny.mp3", std::string(1000, '\xFF'));
  const std::string noise = WriteFile("noise.mp3", std::string(50000, '\x37'));
  const std::string hugeTag =
      WriteFile("tag.mp3", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + std::string(5000, '\0'));
  struct TCase {
    std::string Name;
    std::string Song;
    std::string Message;
    bool PlayException;
  };
  const std::vector<TCase> cases = {
      {"nothing arrives within the wait", Url("stall/0/tone.mp3"), "等待超时！", false},
      {"exactly 1,000 bytes are too few", Url("stall/1000/tone.mp3"), "等待超时！", false},
      {"the server has no such song", Url("missing.mp3"), "下载出错！", false},
      {"an unreadable file", (Folder / "none.mp3").string(), (Folder / "none.mp3").string() + "载入出错！", false},
      {"a file of 1,000 bytes", tiny, "打开出错！", true},
      {"a file of noise", noise, "打开出错！", true},
      {"a huge tag size", hugeTag, "打开出错！", true},
  };
  for (const auto& c : cases) {
    Events.Clear();
    const std::string message = c.PlayException ? Failure<EPlayException>([&] { player->Open(c.Song, 0); })
                                                : Failure<EYoxaError>([&] { player->Open(c.Song, 0); });
    EXPECT_EQ(message, c.Message) << c.Name;
    EXPECT_EQ(player->GetState(), kPlayStateClosed) << c.Name;
    EXPECT_TRUE(Events.SawInOrder({kPlayStateBuffering, kPlayStateClosed})) << c.Name;
    player->Open(Local("tone.mp3"), 1);
    EXPECT_EQ(player->GetState(), kPlayStateStopped) << c.Name;
    player->Close();
  }
}

TEST_F(Mp3PlayerTest, StopDuringTheOpenWaitGivesUpWithOutPending) {
  auto player = NewPlayer();
  std::string message;
  std::thread opener([&] { message = Failure<EYoxaError>([&] { player->Open(Url("stall/0/tone.mp3"), 0); }); });
  ASSERT_TRUE(WaitUntil([&] { return player->GetState() == kPlayStateBuffering; }));
  player->Stop();
  opener.join();
  EXPECT_EQ(message, "OutPending");
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
}

TEST_F(Mp3PlayerTest, TheSameSongOpensOnceUntilItIsClosed) {
  auto player = NewPlayer();
  player->Open(Local("tone.mp3"), 0);
  Events.Clear();
  player->Open(Local("tone.mp3"), 0);
  EXPECT_TRUE(Events.States().empty());
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  player->Close();
  Events.Clear();
  player->Open(Local("tone.mp3"), 0);
  EXPECT_TRUE(Events.SawInOrder({kPlayStateBuffering, kPlayStateStopped}));
}

TEST_F(Mp3PlayerTest, OpeningAnotherSongClosesThePreviousOne) {
  auto player = NewPlayer();
  player->Open(Local("tone.mp3"), 0);
  player->Play(-1);
  Events.Clear();
  player->Open(Local("long.mp3"), 1);
  EXPECT_TRUE(Events.SawInOrder({kPlayStateClosed, kPlayStateBuffering, kPlayStateStopped}));
  EXPECT_NEAR(player->LengthMs(), 30000, 200);
}

// ---- Lengths, positions and reports -------------------------------------------

std::string CbrSong(int frames) {
  // MPEG 1 Layer III, 128 kbit/s at 48 kHz: 384 bytes, 24 ms a frame.
  std::string frame(384, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x94';
  frame[3] = '\x40';
  std::string song;
  for (int i = 0; i < frames; ++i) song += frame;
  return song;
}

TEST_F(Mp3PlayerTest, LengthAndPositionAreWholeSecondsAndTheFirstTwoReportsAreIgnored) {
  auto settings = Quick();
  settings.TimerFreqMs = 600000;  // only the report at the start
  auto player = NewPlayer(settings);
  player->Open(WriteFile("song.mp3", CbrSong(2499)), 0);
  EXPECT_EQ(player->LengthMs(), 59976);
  EXPECT_DOUBLE_EQ(player->GetLength(), SecondsToTime(60));
  player->Play(-1);
  ProcessMessages();  // the decoder's first report, at the start
  const size_t before = Events.Progress().size();
  player->PosUpdate(1000, 0);
  EXPECT_EQ(Events.Progress().size(), before);
  player->PosUpdate(1999, 0);
  ASSERT_EQ(Events.Progress().size(), before + 1);
  EXPECT_DOUBLE_EQ(player->GetPosition(), SecondsToTime(1));
  EXPECT_EQ(player->GetPercent(), 3);
  EXPECT_EQ(Events.Progress().back().first, 3);
  EXPECT_DOUBLE_EQ(Events.Progress().back().second, SecondsToTime(1));
  player->Close();
  player->Open(WriteFile("song2.mp3", CbrSong(2500)), 0);
  EXPECT_DOUBLE_EQ(player->GetLength(), SecondsToTime(61));
}

TEST_F(Mp3PlayerTest, PauseResumeStopAndPlayAgainFollowTheStates) {
  auto player = NewPlayer();
  player->Open(Local("tone.mp3"), 0);
  player->Play(-1);
  Events.Clear();
  player->Pause();
  EXPECT_EQ(player->GetState(), kPlayStatePaused);
  player->Play(50);  // no jump unless playing
  EXPECT_EQ(player->GetState(), kPlayStatePaused);
  player->Play(-1);
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);
  player->Play(50);  // the whole local song is there: the jump goes ahead
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);
  player->Stop();
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
  EXPECT_EQ(player->PositionMs(), 0);
  EXPECT_TRUE(Events.SawInOrder({kPlayStatePaused, kPlayStatePlaying, kPlayStatePlaying, kPlayStateStopped}));
  PlayToTheEnd(*player);  // again from the start, without a new load
  EXPECT_EQ(Events.Loaded(), 0);
}

// ---- Two players --------------------------------------------------------------

TEST_F(Mp3PlayerTest, TwoPlayersPlayAtOnceOnOneDeviceAndAThirdIsRefused) {
  auto current = NewPlayer();
  test::TPlayerEvents nextEvents;
  auto next = std::make_shared<TMp3Player>(Quick());
  nextEvents.Attach(*next);
  EXPECT_NE(current->LibraryCopy(), next->LibraryCopy());
  EXPECT_EQ(Failure<EPlayException>([] { TMp3Player third(Quick()); }), "不能创建两个以上TMp3Player类！");

  current->Open(Local("tone.mp3"), 0);
  current->Play(-1);
  next->Open(Url("tone22k.mp3"), 0);  // preloading while the current one plays
  EXPECT_EQ(next->GetState(), kPlayStateStopped);
  next->Play(-1);
  EXPECT_EQ(OpenVoiceCount(), 2);
  auto settings = Quick();
  std::thread fading([&] { current->Close(); });
  fading.join();
  EXPECT_EQ(current->GetState(), kPlayStateClosed);
  EXPECT_EQ(next->GetState(), kPlayStatePlaying);
  ASSERT_TRUE(WaitUntil([&] { return nextEvents.PlayEnds() == 1; }, 30000));
  EXPECT_GT(nextEvents.Progress().size(), 0u);
  current.reset();
  TMp3Player another(Quick());  // a freed copy is taken again
  EXPECT_EQ(another.LibraryCopy(), 0);
}

TEST_F(Mp3PlayerTest, OnlyTheFirstClosingPlayerFades) {
  auto settings = Quick();
  settings.FadeStepMs = 5;  // two seconds of fade
  auto first = NewPlayer(settings);
  TMp3Player second(settings);
  first->Open(Local("tone.mp3"), 0);
  second.Open(Local("tone22k.mp3"), 1);
  std::thread closing([&] { first->Close(); });
  ASSERT_TRUE(WaitUntil([] { return Mp3CloseFading.load(); }));
  second.Close();
  EXPECT_EQ(second.GetState(), kPlayStateClosed);
  EXPECT_TRUE(Mp3CloseFading);  // the first is still fading
  closing.join();
  EXPECT_EQ(first->GetState(), kPlayStateClosed);
  EXPECT_FALSE(Mp3CloseFading);
}

// ---- Without a sound device, and tearing down -----------------------------------

TEST_F(Mp3PlayerTest, WithoutASoundDeviceThePlayerStillPlaysInRealTimeAndReports) {
  TScopedEnv noDevice("SDL_AUDIODRIVER", "nosuchdriver");
  auto player = NewPlayer();
  player->Open(Local("tone.mp3"), 0);
  const auto started = std::chrono::steady_clock::now();
  PlayToTheEnd(*player);
  EXPECT_EQ(OutputDriverName(), "dummy");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_FALSE(Events.Progress().empty());
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
}

TEST_F(Mp3PlayerTest, StoppingClosingAndDestroyingWhileAReadWaitsNeverHangs) {
  for (int round = 0; round < 3; ++round) {
    Events.Clear();
    auto player = NewPlayer();
    player->Open(Url("stall/90000/tone.mp3"), 0);
    player->Play(-1);
    ASSERT_TRUE(WaitUntil([&] { return Events.SawState(kPlayStateBuffering); })) << round;
    if (round == 0) {
      player->Stop();
      EXPECT_EQ(player->GetState(), kPlayStateStopped);
      player->Close();
    } else if (round == 1) {
      player->Close();
    }
    player.reset();  // round 2: destroyed while its read waits
  }
  EXPECT_EQ(OpenVoiceCount(), 0);
}

// ---- A stream that changes its format ------------------------------------------

struct TJoinedCase {
  const char* Name;
  int SecondRate;
  int SecondChannels;
  bool WithInfoFrames = false;  // each part with lame's own "Info" frame
};

void PrintTo(const TJoinedCase& joined, std::ostream* out) {
  *out << "44100 Hz stereo, then " << joined.SecondRate << " Hz " << joined.SecondChannels << " ch"
       << (joined.WithInfoFrames ? ", each with its Info frame" : "");
}

class Mp3PlayerJoinedTest : public Mp3PlayerTest, public testing::WithParamInterface<TJoinedCase> {};

// Songs joined from pieces of other rates or channels: each piece plays at
// its own speed, so the whole song lasts as long as its pieces together, and
// its length is the whole's, as ffprobe counts its packets, from the song's
// open on.
TEST_P(Mp3PlayerJoinedTest, EachPartOfAJoinedSongPlaysAtItsOwnSpeed) {
  constexpr double kPartSeconds = 2;
  const bool info = GetParam().WithInfoFrames;
  const auto first = test::MadeMp3(Folder.Path(), "first", kPartSeconds, 44100, 2, 128, info);
  const auto second =
      test::MadeMp3(Folder.Path(), "second", kPartSeconds, GetParam().SecondRate, GetParam().SecondChannels, 64, info);
  const auto song = test::Joined(Folder / "joined.mp3", {first, second});
  const double whole = test::FfprobePacketSeconds(song);
  EXPECT_NEAR(whole, 2 * kPartSeconds, 0.15);
  CaptureToDisk();
  std::vector<int32_t> lengths;
  EXPECT_NEAR(test::SecondsHeardToTheEnd(
                  song, [&] { return NewPlayer(); },
                  [&](auto& player) {
                    lengths.push_back(player.LengthMs());
                    PlayToTheEnd(player);
                    lengths.push_back(player.LengthMs());
                  },
                  Folder / "capture.raw"),
              2 * kPartSeconds, 0.15);
  for (const int32_t ms : lengths) EXPECT_NEAR(ms / 1000.0, whole, whole / 100);
  EXPECT_NEAR(GetMp3FileDuration(song.string()) / 1000.0, whole, whole / 100);
}

INSTANTIATE_TEST_SUITE_P(Joined, Mp3PlayerJoinedTest,
                         testing::Values(TJoinedCase{"LowerRateMono", 24000, 1}, TJoinedCase{"Mono", 44100, 1},
                                         TJoinedCase{"LowerRate", 22050, 2},
                                         TJoinedCase{"LowerRateWithInfoFrames", 22050, 2, true},
                                         TJoinedCase{"MonoWithInfoFrames", 44100, 1, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
