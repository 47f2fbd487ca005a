/*
 * Tests TSoundVoice and the output its voices share, through SDL drivers chosen by environment
 * variable. The dummy driver serves the tests of notices and refusals; the disk driver writes the
 * mixed sound to a file, which is compared frame by frame once the voices are gone. The variables
 * must be set before a voice is made. Constant levels keep the expected mix simple to compute, and
 * voices that must sound together are filled while paused. The output volume belongs to the
 * process, so tests that change it put it back to full.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/TimeUtils.h"
#include "audio/output/SoundOutput.h"
#include "tests/audio/AudioTestSupport.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::TTempFolder;
using test::WaitUntil;

std::vector<int16_t> Constant(size_t frames, int channels, int16_t value) {
  return std::vector<int16_t>(frames * static_cast<size_t>(channels), value);
}

// Collects the tags of finished buffers in the order of their notices. The lock lets the test poll
// Count() while notices arrive from another thread.
struct TDoneLog {
  std::mutex Lock;
  std::vector<intptr_t> Tags;
  void Add(void* tag) {
    std::lock_guard<std::mutex> lock(Lock);
    Tags.push_back(reinterpret_cast<intptr_t>(tag));
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Lock);
    return Tags.size();
  }
};

TEST(SoundOutput, DoneNoticesComeInOrderAndAResetReturnsEveryBuffer) {
  TScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  TDoneLog done;
  const auto pcm = Constant(4410, 2, 100);  // 0.1 s a buffer
  {
    TSoundVoice voice(TPcmFormat{}, [&](void* tag) { done.Add(tag); });
    for (intptr_t tag = 1; tag <= 10; ++tag) voice.Write(pcm.data(), pcm.size() * 2, reinterpret_cast<void*>(tag));
    // Two of the ten buffers finish by playing; the rest, up to eight, are left for Reset to
    // return.
    ASSERT_TRUE(WaitUntil([&] { return done.Count() >= 2; }));
    voice.Reset();
    // Checked without waiting: Reset must have given all the notices by the time it returns.
    EXPECT_EQ(done.Count(), 10u);
    EXPECT_EQ(voice.PendingBuffers(), 0u);
    EXPECT_GT(voice.PlayedFrames(), 0);
  }
  std::vector<intptr_t> expected;
  for (intptr_t tag = 1; tag <= 10; ++tag) expected.push_back(tag);
  // Read without the lock, since the voice that adds tags no longer exists.
  EXPECT_EQ(done.Tags, expected);
  EXPECT_EQ(OpenVoiceCount(), 0);
}

TEST(SoundOutput, MixesVoicesOfDifferentFormatsWithTheOutputsOwnVolume) {
  TTempFolder folder;
  const auto capture = folder / "capture.raw";
  TScopedEnv driver("SDL_AUDIODRIVER", "disk");
  TScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
  // The low 16 bits are the left gain, 32768 of 65535 or about half; the high 16 bits are the
  // right gain, full.
  SetOutputVolume(32768u | (65535u << 16));
  // Both sounds last half a second: 22050 frames at 1000 here, and 11025 mono frames at 2000 that
  // are resampled. Together they give 3000 on the right and 1500 on the left.
  const auto stereo = Constant(44100 / 2, 2, 1000);
  const auto mono = Constant(22050 / 2, 1, 2000);
  std::atomic<int> done{0};
  {
    TSoundVoice a(TPcmFormat{2, 44100, 16}, [&](void*) { done += 1; });
    TSoundVoice b(TPcmFormat{1, 22050, 16}, [&](void*) { done += 1; });
    EXPECT_EQ(OutputDriverName(), "disk");
    // Paused voices let both sounds be queued before either begins, so that they overlap.
    a.SetPaused(true);
    b.SetPaused(true);
    a.Write(stereo.data(), stereo.size() * 2, nullptr);
    b.Write(mono.data(), mono.size() * 2, nullptr);
    // The voice is still paused, so Drain cannot wait for the sound; it only tells the voice that
    // no more is coming.
    a.Drain();
    b.Drain();
    a.SetPaused(false);
    b.SetPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return done == 2 && a.PlayedFrames() >= 22050 && b.PlayedFrames() >= 10000; }))
        << done << " " << a.PlayedFrames() << " " << b.PlayedFrames();
  }
  SetOutputVolume(0xFFFFFFFFu);
  const test::TPcm pcm = test::RawPcm(test::ReadBytes(capture));
  size_t mixed = 0;
  for (size_t frame = 0; frame < pcm.Frames(); ++frame) {
    const int left = pcm.Samples[frame * 2];
    const int right = pcm.Samples[frame * 2 + 1];
    // Both voices sound together (the resampled one within SDL's rounding),
    // and the left channel is at half gain.
    if (std::abs(right - 3000) <= 10) {
      ++mixed;
      EXPECT_NEAR(left, right / 2, 2);
    }
  }
  // Most of the half second has both voices at their full level.
  EXPECT_GT(mixed, 15000u);
}

// One voice reaches the device sample for sample as written, with only the
// output's volume applied; several reach it as their sum, held to the range.
TEST(SoundOutput, OneVoiceIsHeardAsWrittenAndSeveralAsTheirSumWithinTheRange) {
  constexpr uint32_t kFull = 0xFFFFFFFFu;
  constexpr uint32_t kHalfLeft = 32768u | (65535u << 16);
  // The last case shows the order of the steps: 30000 + 10000 is 40000, half of that is 20000 on
  // the left, and the right is held to 32767. Holding the sum to the range before the volume would
  // give about 16383 on the left.
  const struct {
    uint32_t Volume;
    std::vector<int16_t> Levels;
    int16_t Left;
    int16_t Right;
  } cases[] = {
      {kFull, {32767}, 32767, 32767},
      {kFull, {-32768}, -32768, -32768},
      {kHalfLeft, {-20000}, -10000, -20000},
      {kFull, {30000, 10000}, 32767, 32767},
      {kFull, {-30000, -10000}, -32768, -32768},
      {kHalfLeft, {30000, 10000}, 20000, 32767},
  };
  TTempFolder folder;
  TScopedEnv driver("SDL_AUDIODRIVER", "disk");
  int number = 0;
  for (const auto& c : cases) {
    // Each case has a capture of its own, so no case reads another's sound.
    const auto capture = folder / ("capture" + std::to_string(number++) + ".raw");
    TScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
    SetOutputVolume(c.Volume);
    constexpr size_t kFrames = 44100 / 4;
    // Declared ahead of the voices, so the samples outlive the voices that play them.
    std::vector<std::vector<int16_t>> sounds;
    for (const int16_t level : c.Levels) sounds.push_back(Constant(kFrames, 2, level));
    {
      std::vector<std::unique_ptr<TSoundVoice>> voices;
      for (const auto& sound : sounds) {
        voices.push_back(std::make_unique<TSoundVoice>(TPcmFormat{}, nullptr));
        voices.back()->SetPaused(true);
        voices.back()->Write(sound.data(), sound.size() * 2, nullptr);
        voices.back()->Drain();
      }
      for (const auto& voice : voices) voice->SetPaused(false);
      ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(voices.begin(), voices.end(), [](const auto& voice) { return voice->PlayedOut(); });
      }));
    }
    SetOutputVolume(kFull);
    const test::TPcm pcm = test::RawPcm(test::ReadBytes(capture));
    size_t heard = 0;
    size_t other = 0;
    for (size_t frame = 0; frame < pcm.Frames(); ++frame) {
      const int16_t left = pcm.Samples[frame * 2];
      const int16_t right = pcm.Samples[frame * 2 + 1];
      if (left == c.Left && right == c.Right) {
        ++heard;
      } else if (left != 0 || right != 0) {
        // Silence around the sound is not counted; only audible frames at a wrong level are.
        ++other;
      }
    }
    // The voices start within one piece of the device of each other.
    EXPECT_GT(heard, kFrames - 2048) << "case " << number;
    // Voices that start apart sound alone at both ends, up to 2048 frames each time.
    EXPECT_LT(other, 2 * 2048u) << "case " << number;
  }
}

TEST(SoundOutput, NoSoundDeviceFallsBackToTheSilentDriverAndSaysSoOnce) {
  // Static because the handler is a plain function pointer and its lambda can capture nothing;
  // cleared in case the test is repeated in one process.
  static std::vector<std::string> messages;
  messages.clear();
  const auto previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.push_back(text.toStdString()); });
  // The report is made once per process, so what to expect below depends on whether it was already
  // made.
  const bool reportedBefore = SilentFallbackReported();  // by an earlier test of this process
  TScopedEnv driver("SDL_AUDIODRIVER", "nosuchdriver");
  // The second round makes a new voice on the same missing driver and must add no second message.
  for (int round = 0; round < 2; ++round) {
    TSoundVoice voice(TPcmFormat{}, nullptr);
    EXPECT_EQ(OutputDriverName(), "dummy");
    const auto pcm = Constant(2048, 2, 5);
    voice.Write(pcm.data(), pcm.size() * 2, nullptr);
    // The silent driver still has to use up the buffers, or a player waiting for them would hang.
    EXPECT_TRUE(WaitUntil([&] { return voice.PendingBuffers() == 0; }));
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(SilentFallbackReported());
  if (reportedBefore) {
    EXPECT_TRUE(messages.empty());
  } else {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("dummy driver"), std::string::npos);
  }
}

TEST(SoundOutput, RefusesFormatsItCannotConvert) {
  TScopedEnv driver("SDL_AUDIODRIVER", "dummy");
  // Each format breaks one limit: three channels, 24 bits, and a rate of 500 Hz. The query and the
  // constructor must agree on it.
  for (const TPcmFormat& format : {TPcmFormat{3, 44100, 16}, TPcmFormat{2, 44100, 24}, TPcmFormat{2, 500, 16}}) {
    EXPECT_FALSE(IsPcmFormatSupported(format));
    EXPECT_THROW(TSoundVoice(format, nullptr), ESoundOutputError);
  }
  EXPECT_TRUE(IsPcmFormatSupported(TPcmFormat{1, 8000, 8}));
}

// ---- A voice's own fade-in ----------------------------------------------------

// How the voice's sound comes after its fade-in was asked for.
enum class TFadedStart { WrittenAtOnce, WrittenWhileTheDeviceRuns, ResumedAfterAPause };

// Name becomes the readable end of the test's name.
struct TFadeInCase {
  const char* Name;
  TFadedStart Start;
};

class SoundOutputFadeInTest : public testing::TestWithParam<TFadeInCase> {};

// The level a constant sound has at frame `frame` of a fade-in of 400 steps of
// 1 ms: the master volume's fade curve, step by step of the device's sound.
int FadedLevel(int level, size_t frame) {
  constexpr int32_t kSteps = 400;
  // Whole milliseconds by integer division: frames 0 to 44 are step 0, frame 45 is step 1, and
  // from frame 17640 the step stays at 400.
  const auto step = static_cast<int32_t>(std::min<size_t>(frame * 1000 / 44100, kSteps));
  // Both channels fade alike, so the low word, the left gain, is enough.
  const uint32_t gain = FadeCurveValue(step, kSteps, 0xFFFFFFFFu) & 0xFFFFu;
  // The signed 64-bit product keeps a negative level negative; multiplied by the unsigned gain as
  // it is, it would wrap.
  return static_cast<int>(static_cast<int64_t>(level) * gain / 65535);
}

TEST_P(SoundOutputFadeInTest, TheFadeBeginsWithTheVoicesFirstFrameHoweverLongTheDeviceWaitsForIt) {
  TTempFolder folder;
  const auto capture = folder / "capture.raw";
  {
    TScopedEnv driver("SDL_AUDIODRIVER", "disk");
    TScopedEnv file("SDL_DISKAUDIOFILE", capture.string());
    constexpr int16_t kLevel = 10000;
    const auto sound = Constant(44100, 2, kLevel);
    const auto silence = Constant(44100 / 3, 2, 0);
    // Its silence going by shows the device asking for sound the faded voice does not have yet.
    TSoundVoice keeper(TPcmFormat{}, nullptr);
    TSoundVoice voice(TPcmFormat{}, nullptr);
    // ASSERT_TRUE leaves only this lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    const auto deviceRanAWhile = [&] {
      keeper.Write(silence.data(), silence.size() * 2, nullptr);
      keeper.Drain();
      ASSERT_TRUE(WaitUntil([&] { return keeper.PlayedOut() && keeper.PlayedFrames() >= 44100 / 3; }));
    };
    switch (GetParam().Start) {
      case TFadedStart::WrittenAtOnce:
        voice.FadeIn(400, 1);
        voice.Write(sound.data(), sound.size() * 2, nullptr);
        break;
      case TFadedStart::WrittenWhileTheDeviceRuns:
        voice.FadeIn(400, 1);
        // The device runs for 14700 frames, a third of a second. A fade counted from the request
        // would have most of its 400 ms behind it before the sound arrived.
        ASSERT_NO_FATAL_FAILURE(deviceRanAWhile());
        voice.Write(sound.data(), sound.size() * 2, nullptr);
        break;
      case TFadedStart::ResumedAfterAPause:
        voice.SetPaused(true);
        voice.Write(sound.data(), sound.size() * 2, nullptr);
        // Here the sound is queued before the fade is asked for, and the pause holds back its
        // first frame.
        voice.FadeIn(400, 1);
        ASSERT_NO_FATAL_FAILURE(deviceRanAWhile());
        voice.SetPaused(false);
        break;
    }
    voice.Drain();
    ASSERT_TRUE(WaitUntil([&] { return voice.PlayedOut() && voice.PlayedFrames() == 44100; }));
  }
  const test::TPcm pcm = test::RawPcm(test::ReadBytes(capture));
  size_t firstSound = 0;
  while (firstSound < pcm.Frames() && pcm.Samples[firstSound * 2] == 0) ++firstSound;
  // The fade's first step is silence: its start lies that many frames before the first sound.
  size_t silentFrames = 0;
  while (FadedLevel(10000, silentFrames) == 0) ++silentFrames;
  ASSERT_GE(firstSound, silentFrames) << "no sound captured";
  // Counting back over the fade's silent frames finds the voice's first frame, which cannot be
  // told from the silence before it.
  const size_t start = firstSound - silentFrames;
  ASSERT_GE(pcm.Frames(), start + 44100);
  size_t unlike = 0;
  for (size_t frame = 0; frame < 44100; ++frame) {
    const int expected = FadedLevel(10000, frame);
    for (size_t c = 0; c < 2; ++c) {
      // One unit of difference is allowed for rounding.
      if (std::abs(pcm.Samples[(start + frame) * 2 + c] - expected) > 1) ++unlike;
    }
  }
  EXPECT_EQ(unlike, 0u) << "samples unlike the fade from the voice's first frame";
  // The keeper adds only zeros, so whatever sounds after the voice's 44100 frames is an error.
  for (size_t frame = start + 44100; frame < pcm.Frames(); ++frame) {
    ASSERT_EQ(pcm.Samples[frame * 2], 0) << "sound after the voice's own at frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, SoundOutputFadeInTest,
                         testing::Values(TFadeInCase{"WrittenAtOnce", TFadedStart::WrittenAtOnce},
                                         TFadeInCase{"WrittenWhileTheDeviceRuns",
                                                     TFadedStart::WrittenWhileTheDeviceRuns},
                                         TFadeInCase{"ResumedAfterAPause", TFadedStart::ResumedAfterAPause}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace yoxa
