#include <gtest/gtest.h>

#include <atomic>

#include "audio/mp3/MPEGPlay.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

template <class F>
TMPEGError CaughtError(F f) {
  try {
    f();
  } catch (const TMPEGError& error) {
    return error;
  }
  return TMPEGError(-1, "no error");
}

TEST(MPEGPlayer, ALibraryThatIsMissingOrIncompleteIsNotLoaded) {
  TMPEGPlayer player;
  player.PathToDLL = test::LibraryFolder();
  auto missing = CaughtError([&] { player.LoadDecoder("libnosuchdll.so"); });
  EXPECT_EQ(missing.Code, 0);
  EXPECT_STREQ(missing.what(), "Can't load MPEG library");
  // The sound output is a library, but not a decoder: it lacks the entry points.
  auto incomplete = CaughtError([&] { player.LoadDecoder("libyoxa_waveout.so"); });
  EXPECT_EQ(incomplete.Code, 0);
  EXPECT_FALSE(player.Loaded());
}

TEST(MPEGPlayer, OperationsNeedALoadedLibraryAndTheRightMode) {
  TMPEGPlayer player;
  const struct {
    const char* Name;
    std::function<void()> Call;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"open", [&] { player.OpenStream(); }, 0, "MPEG library not loaded"},
      {"play", [&] { player.Play(); }, 0, "MPEG library not loaded"},
      {"position", [&] { player.GetCurrentPos(); }, 0, "MPEG library not loaded"},
      {"stop before play", [&] { player.Stop(); }, 2, "Incorrect mode"},
      {"pause before play", [&] { player.Pause(true); }, 2, "Incorrect mode"},
  };
  for (const auto& c : cases) {
    const auto error = CaughtError(c.Call);
    EXPECT_EQ(error.Code, c.Code) << c.Name;
    EXPECT_STREQ(error.what(), c.Message) << c.Name;
  }
  player.PathToDLL = test::LibraryFolder();
  player.LoadDecoder("libmpegdll.so");
  const auto unnamed = CaughtError([&] { player.OpenStream(); });
  EXPECT_EQ(unnamed.Code, 254);
  EXPECT_STREQ(unnamed.what(), "Can't play non-specified stream");
  player.SetStreamName("/nonexistent.mp3");
  EXPECT_EQ(CaughtError([&] { player.OpenStream(); }).Code, 3);
  EXPECT_FALSE(player.StreamOpened());
}

TEST(MPEGPlayer, PrioritiesAndDevicesMapToTheLibrarysValues) {
  TMPEGPlayer player;
  for (auto priority :
       {TPlayPriority::Idle, TPlayPriority::Lowest, TPlayPriority::Normal, TPlayPriority::TimeCritical}) {
    player.SetPlayerPriority(priority);
    EXPECT_EQ(player.PlayerPriority(), priority);
  }
  player.SetOutputDevice(TOutputDevice::pcmfile);
  EXPECT_EQ(player.OutputDevice(), TOutputDevice::wavemapper);  // no file named
  player.OutFilename = "/tmp/x.pcm";
  player.SetOutputDevice(TOutputDevice::pcmfile);
  EXPECT_EQ(player.OutputDevice(), TOutputDevice::pcmfile);
  player.UseTimer = true;
  player.SetTimerFreq(0);
  EXPECT_FALSE(player.UseTimer);
}

TEST(MPEGPlayer, DecodesANamedFileAsLameDoesAndReportsTheEnd) {
  test::TTempFolder folder;
  TMPEGPlayer player;
  player.PathToDLL = test::LibraryFolder();
  player.UseTimer = true;
  player.SetTimerFreq(100);
  player.OutFilename = (folder / "out.pcm").string();
  player.SetOutputDevice(TOutputDevice::pcmfile);
  std::atomic<int> ends{0};
  std::atomic<int> updates{0};
  player.OnPlayEnd = [&](TMPEGPlayer*) { ends += 1; };
  player.OnPosUpdate = [&](TMPEGPlayer*, int32_t, int32_t) { updates += 1; };
  player.LoadDecoder("libmpegdll.so");
  player.SetStreamName((test::SongsFolder() / "tone.mp3").string());
  player.OpenStream();
  EXPECT_EQ(player.PlayedXTimes(), 1);
  EXPECT_NEAR(player.SongLength(), 3000, 100);
  player.Play();
  ASSERT_TRUE(WaitUntil([&] { return ends == 1; }));
  EXPECT_FALSE(player.Playing());
  EXPECT_GE(updates, 1);
  const auto decoded = test::RawPcm(test::ReadBytes(folder / "out.pcm"));
  const auto reference = test::ReadWav(test::SongsFolder() / "tone-decoded.wav");
  const auto match = test::MatchCapture(decoded, reference, 0);
  EXPECT_TRUE(match.Found);
  EXPECT_GT(match.ComparedFrames, reference.Frames() * 9 / 10);
  EXPECT_LE(match.MaxDifference, 4);
  // A second play starts again from the beginning.
  player.Play();
  EXPECT_EQ(player.PlayedXTimes(), 3);
  ASSERT_TRUE(WaitUntil([&] { return ends == 2; }));
}

TEST(MPEGPlayer, TwoLibraryCopiesAreTwoDecoders) {
  TScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  TMPEGPlayer first;
  TMPEGPlayer second;
  first.PathToDLL = second.PathToDLL = test::LibraryFolder();
  first.LoadDecoder("libmpegdll.so");
  second.LoadDecoder("libmpegdll1.so");
  first.SetStreamName((test::SongsFolder() / "tone.mp3").string());
  second.SetStreamName((test::SongsFolder() / "long.mp3").string());
  first.OpenStream();
  second.OpenStream();
  EXPECT_NEAR(first.GetLength(), 3000, 100);
  EXPECT_NEAR(second.GetLength(), 30000, 100);
  first.Play();
  second.Play();
  EXPECT_TRUE(WaitUntil([&] { return first.GetCurrentPos() > 300 && second.GetCurrentPos() > 300; }));
  first.Close();
  EXPECT_GT(second.GetCurrentPos(), 0);
  EXPECT_TRUE(second.Playing());
  second.Stop();
  EXPECT_FALSE(second.Playing());
}

}  // namespace
}  // namespace yoxa
