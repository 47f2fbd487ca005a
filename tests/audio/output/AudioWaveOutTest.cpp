/*
 * Tests TWaveOut's playing loop and its format changes on SDL's dummy driver, which needs no sound
 * hardware. OnData supplies each buffer: a count of 0 ends the loop, and the skip flag returns the
 * buffer unplayed. OnBufferSent and OnPlayEnd count into the fixture's atomics, so a test can
 * follow a loop that runs in another thread. Play holds its caller until the loop ends, so the
 * tests that pause, reformat or destroy the object meanwhile call it from a second thread and join
 * that.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "audio/output/AudioWaveOut.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

class WaveOutTest : public testing::Test {
 protected:
  // Set before the test body makes its TWaveOut and restored only after that object is gone.
  TScopedEnv Driver{"SDL_AUDIODRIVER", "dummy"};
  std::atomic<int> Sent{0};
  std::atomic<int> Ends{0};
  std::atomic<int> DataCalls{0};
  void Watch(TWaveOut& wave) {
    wave.OnBufferSent = [this](void*) { Sent += 1; };
    wave.OnPlayEnd = [this](void*) { Ends += 1; };
  }
};

TEST_F(WaveOutTest, AnEmptyDataEventEndsTheLoopOnceAndTheNextLoopStartsAfresh) {
  TWaveOut wave;
  Watch(wave);
  wave.OnData = [this](TWaveBuffer&, uint32_t, bool&) -> uint32_t {
    DataCalls += 1;
    return 0;
  };
  wave.OpenDevice();
  wave.Play(false);
  EXPECT_EQ(Sent, 0);
  EXPECT_EQ(Ends, 1);
  EXPECT_TRUE(wave.EndReached);
  wave.Play(false);
  EXPECT_EQ(Ends, 2);
  EXPECT_EQ(DataCalls, 2);
  EXPECT_EQ(wave.FreeBufferCount(), 3u);
}

TEST_F(WaveOutTest, ASkippedBufferGoesBackUnplayedAndTheNextStepAsksAgain) {
  TWaveOut wave;
  Watch(wave);
  wave.OnData = [this](TWaveBuffer&, uint32_t wanted, bool& skip) -> uint32_t {
    const int call = ++DataCalls;
    if (call == 1) {
      // The flag wins over the full count returned with it: nothing is sent, and call 2 ends the
      // loop with 0.
      skip = true;
      return wanted;
    }
    return 0;
  };
  wave.OpenDevice();
  wave.Play(false);
  EXPECT_EQ(DataCalls, 2);
  EXPECT_EQ(Sent, 0);
  EXPECT_EQ(wave.FreeBufferCount(), 3u);
}

TEST_F(WaveOutTest, BuffersCirculateAndClearingRunningWhilePausedEndsWithoutPlayEnd) {
  TWaveOut wave;
  Watch(wave);
  wave.OnData = [this](TWaveBuffer& buffer, uint32_t wanted, bool&) -> uint32_t {
    DataCalls += 1;
    std::memset(buffer.Data.get(), 0, wanted);
    return wanted;
  };
  wave.OpenDevice();
  std::thread loop([&] { wave.Play(false); });
  // Three buffers hold 0.28 s: a dozen sent means done notices freed them.
  ASSERT_TRUE(WaitUntil([&] { return Sent >= 12; }));
  wave.Pause();
  ASSERT_TRUE(WaitUntil([&] { return wave.Paused.load(); }));
  wave.Running = false;
  loop.join();
  EXPECT_EQ(Ends, 0);
  // Only an upper bound is checked here; the exact 3 is expected once CloseDevice has returned.
  EXPECT_LE(wave.BusyBufferCount() + wave.FreeBufferCount(), 3u);
  wave.CloseDevice();
  EXPECT_EQ(wave.FreeBufferCount(), 3u);
}

TEST_F(WaveOutTest, TheFormatChangesOnlyBetweenLoops) {
  TWaveOut wave;
  std::atomic<bool> inLoop{false};
  wave.OnData = [&](TWaveBuffer& buffer, uint32_t wanted, bool&) -> uint32_t {
    inLoop = true;
    std::memset(buffer.Data.get(), 0, wanted);
    return wanted;
  };
  wave.OpenDevice();
  std::thread loop([&] { wave.Play(false); });
  // OnData has run by now, so the loop is under way when SetFormat is tried.
  ASSERT_TRUE(WaitUntil([&] { return inLoop.load(); }));
  try {
    wave.SetFormat(false, 22050, 16);
    ADD_FAILURE() << "no error while playing";
  } catch (const EWaveOut& error) {
    EXPECT_STREQ(error.what(), "Cannot change waveOut device parameters while playing");
  }
  wave.Running = false;
  loop.join();
  wave.SetFormat(false, 22050, 16);
  EXPECT_TRUE(wave.Opened());
  EXPECT_EQ(wave.Format().Channels, 1);
  // One channel of 2 bytes at 22050 frames a second makes 44100 bytes.
  EXPECT_EQ(wave.Format().AvgBytesPerSec, 44100u);
  EXPECT_EQ(wave.Format().CbSize, 18);
}

TEST_F(WaveOutTest, ARefusedFormatNamesItsChannelsRateBitsAndByteRate) {
  TWaveOutSettings settings;
  settings.FormatQuery = [](const TPcmFormat& format, std::string* reason) {
    if (format.Channels == 2 && format.SampleRate == 44100) {
      *reason = "The format is not supported.";
      return false;
    }
    return true;
  };
  TWaveOut wave(settings);
  wave.SetFormat(false, 22050, 8);
  try {
    wave.SetFormat(true, 44100, 16);
    ADD_FAILURE() << "format accepted";
  } catch (const EWaveOut& error) {
    // The byte rate is 44100 frames times 2 channels times 2 bytes, 176400.
    EXPECT_STREQ(error.what(),
                 "Wave format not supported (Stereo; 44.1 KHz; 16 bits (176400 kb/s) - waveOutOpen: "
                 "The format is not supported.");
  }
  // The refused call leaves the format accepted before it in place.
  EXPECT_EQ(wave.Format().SamplesPerSec, 22050u);
}

TEST_F(WaveOutTest, DestroyingWhileBuffersAreOnTheOutputFreesThemAll) {
  auto wave = std::make_unique<TWaveOut>();
  Watch(*wave);
  wave->OnData = [](TWaveBuffer& buffer, uint32_t wanted, bool&) -> uint32_t {
    std::memset(buffer.Data.get(), 1, wanted);
    return wanted;
  };
  wave->OpenDevice();
  // reset() changes the unique_ptr while the loop runs, so the thread needs a pointer of its own.
  TWaveOut* raw = wave.get();
  std::thread loop([raw] { raw->Play(false); });
  ASSERT_TRUE(WaitUntil([&] { return Sent >= 3; }));
  wave.reset();  // waits for the loop to leave, ignores the notices
  loop.join();
  EXPECT_EQ(Ends, 0);
  EXPECT_EQ(OpenVoiceCount(), 0);
}

}  // namespace
}  // namespace yoxa
