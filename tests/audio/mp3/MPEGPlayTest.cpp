/*
 * Drives the MPEG player through its decoder library: loading it, the errors for calls made too
 * early, its settings, and whole songs played to a file or to an SDL driver. The order is the same
 * throughout: set the library folder, load the decoder, name a stream or supply the stream
 * callbacks, open, then play. Playback goes on after Play returns, so tests wait on counters or on
 * the position. Where the sound itself matters it is written to disk, and its samples are examined
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "audio/mp3/MPEGPlay.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

// Turns a thrown player error into a value, so that its code and text can be compared. Code -1
// means nothing was thrown and matches none of the codes expected here; exceptions of other types
// pass through and fail the test.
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
  // All cases run on one player with no library loaded. Stop and Pause still answer 2 and not 0,
  // so their check of the mode comes before the check for the library.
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
  // With the library loaded, the next obstacle shows: no name gives 254, and a name that cannot be
  // opened gives 3. The order of these steps matters, since each error hides the ones after it.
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
  // Choosing the file output without a file name is ignored and the previous device stays; the
  // same call takes effect once OutFilename is set.
  player.SetOutputDevice(TOutputDevice::pcmfile);
  EXPECT_EQ(player.OutputDevice(), TOutputDevice::wavemapper);  // no file named
  player.OutFilename = "/tmp/x.pcm";
  player.SetOutputDevice(TOutputDevice::pcmfile);
  EXPECT_EQ(player.OutputDevice(), TOutputDevice::pcmfile);
  player.UseTimer = true;
  // A frequency of 0 also switches UseTimer off, so code that sets the frequency must not count on
  // the flag staying on.
  player.SetTimerFreq(0);
  EXPECT_FALSE(player.UseTimer);
}

TEST(MPEGPlayer, DecodesANamedFileAsLameDoesAndReportsTheEnd) {
  test::TTempFolder folder;
  TMPEGPlayer player;
  player.PathToDLL = test::LibraryFolder();
  player.UseTimer = true;
  player.SetTimerFreq(100);
  // The name has to be set before the device, or the choice of file output would be ignored.
  player.OutFilename = (folder / "out.pcm").string();
  player.SetOutputDevice(TOutputDevice::pcmfile);
  std::atomic<int> ends{0};
  std::atomic<int> updates{0};
  player.OnPlayEnd = [&](TMPEGPlayer*) { ends += 1; };
  player.OnPosUpdate = [&](TMPEGPlayer*, int32_t, int32_t) { updates += 1; };
  player.LoadDecoder("libmpegdll.so");
  player.SetStreamName((test::SongsFolder() / "tone.mp3").string());
  player.OpenStream();
  // The count is 1 as soon as the stream is open and 3 after the second Play below, so it runs one
  // ahead of the number of Play calls.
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
  // Nine tenths of the reference must have been compared; otherwise a short matching stretch would
  // be enough to pass. The small difference allowed below leaves room for rounding between two
  // decoders.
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
  // A second file is needed because loading the same shared library twice gives one set of
  // globals, which both players would then share.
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
  // Closing one player must leave the other's position and playing state untouched.
  first.Close();
  EXPECT_GT(second.GetCurrentPos(), 0);
  EXPECT_TRUE(second.Playing());
  second.Stop();
  EXPECT_FALSE(second.Playing());
}

// The decode thread of a busy machine waits its turn now and then, here in
// its read of the stream: what it decoded ahead plays meanwhile, so the
// sound goes on without a gap while the device takes the better part of a
// second of it.
TEST(MPEGPlayer, TheSoundGoesOnWhileTheDecodeThreadWaits) {
  test::TTempFolder folder;
  const auto capture = folder / "capture.raw";
  // SDL's disk driver writes the sound to the file named by SDL_DISKAUDIOFILE. Both variables must
  // be set before the player opens its device.
  TScopedEnv driver("SDL_AUDIODRIVER", "disk");
  TScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
  const std::string song = test::ReadBytes(test::SongsFolder() / "long.mp3");
  constexpr int32_t kWaitWhileDeviceTakesMs = 800;
  TMPEGPlayer player;
  player.PathToDLL = test::LibraryFolder();
  // The song now comes through the callbacks below instead of from a named file, which lets the
  // test hold up a read.
  player.FromStream = true;
  size_t at = 0;
  std::atomic<int32_t> waitedFrom{-1};
  std::atomic<int32_t> waitedUntil{-1};
  player.OnOpenStream = [](TMPEGPlayer*, bool& nonSeekable, void*&) { nonSeekable = false; };
  player.OnGetStreamSize = [&](TMPEGPlayer*, void*, int32_t& size) { size = static_cast<int32_t>(song.size()); };
  player.OnSeekStream = [&](TMPEGPlayer*, void*, int32_t distance, int32_t method, int32_t& position) {
    // Method 0 counts from the start, 1 from the current place and any other from the end. In a
    // song of 480,000 bytes, method 2 with distance -128 gives 479,872. The sum is made in 64 bits
    // and clamped to the song, so the read callback never starts beyond its end.
    const int64_t base = method == 0 ? 0 : method == 1 ? static_cast<int64_t>(at) : static_cast<int64_t>(song.size());
    at = static_cast<size_t>(std::clamp<int64_t>(base + distance, 0, static_cast<int64_t>(song.size())));
    position = static_cast<int32_t>(at);
  };
  player.OnReadStream = [&](TMPEGPlayer* sender, void*, void* buffer, int32_t wanted, int32_t& read, bool& res) {
    // Once, two seconds into the song: the read returns when the device has
    // taken that much more of the sound, or when it stopped taking any.
    if (waitedFrom < 0 && sender->GetCurrentPos() >= 2000) {
      const int32_t from = sender->GetCurrentPos();
      // Setting this before the wait is what makes the wait happen only once: later reads find it
      // no longer negative.
      waitedFrom = from;
      int32_t last = from;
      auto lastChange = std::chrono::steady_clock::now();
      WaitUntil([&] {
        const int32_t now = sender->GetCurrentPos();
        if (now != last) lastChange = std::chrono::steady_clock::now();
        last = now;
        // If the wait begins at 2010 ms, it ends at 2810 ms, or after the position has stood still
        // for two seconds. That second way out keeps the test from hanging when the buffered sound
        // runs dry.
        return now >= from + kWaitWhileDeviceTakesMs ||
               std::chrono::steady_clock::now() - lastChange > std::chrono::seconds(2);
      });
      // Keeps the position actually reached. A device that stopped at 2300 after starting from
      // 2010 gives 290, which fails the check against 800.
      waitedUntil = last;
    }
    // The seek clamps the place to the song's size, so the subtraction cannot wrap. At the end it
    // yields 0 bytes while the result stays true: the end is not an error.
    read = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(wanted), song.size() - at));
    std::memcpy(buffer, song.data() + at, static_cast<size_t>(read));
    at += static_cast<size_t>(read);
    res = true;
  };
  player.LoadDecoder("libmpegdll.so");
  player.OpenStream();
  player.Play();
  ASSERT_TRUE(WaitUntil([&] { return waitedUntil >= 0; }, 30000));
  EXPECT_GE(waitedUntil - waitedFrom, kWaitWhileDeviceTakesMs) << "the device ran out of sound while the thread waited";
  // Another second is played so that a gap just after the wait would also be in the capture.
  ASSERT_TRUE(WaitUntil([&] { return player.GetCurrentPos() >= waitedUntil + 1000; }, 30000));
  // Playback is closed and the library unloaded before the capture is read, so nothing is still
  // writing to the file.
  player.Close();
  player.UnloadDecoder();

  // The tone sounds without a break from its first sound to the stop.
  const test::TPcm pcm = test::RawPcm(test::ReadBytes(capture));
  // Frames hold two samples each. Silence before the first sound and after the last is left out,
  // as only gaps inside the tone count.
  size_t first = 0;
  while (first < pcm.Frames() && pcm.Samples[first * 2] == 0 && pcm.Samples[first * 2 + 1] == 0) ++first;
  size_t last = pcm.Frames();
  while (last > first && pcm.Samples[(last - 1) * 2] == 0 && pcm.Samples[(last - 1) * 2 + 1] == 0) --last;
  size_t longestSilence = 0;
  size_t silence = 0;
  for (size_t frame = first; frame < last; ++frame) {
    const bool silent = pcm.Samples[frame * 2] == 0 && pcm.Samples[frame * 2 + 1] == 0;
    silence = silent ? silence + 1 : 0;
    longestSilence = std::max(longestSilence, silence);
  }
  // The position passed at least 2000 + 800 + 1000 ms, so more than three seconds must have been
  // captured. Without this check, an almost empty capture would have no gaps and would pass.
  EXPECT_GT(last - first, static_cast<size_t>(44100 * 3));
  // 64 frames are about 1.5 ms at 44,100 Hz. Single zero frames are allowed because a tone crosses
  // zero all the time; a real dropout lasts longer.
  EXPECT_LT(longestSilence, 64u) << "a silence of " << longestSilence << " frames inside the sound";
}

}  // namespace
}  // namespace yoxa
