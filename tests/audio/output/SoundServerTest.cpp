// The output through a real sound server on a busy machine: a song played by
// the MP3 player into PulseAudio's null sink, beside programs that keep every
// core's run queue several deep, is recorded from the sink's monitor and
// compared frame by frame with mpg123's decoding of the same file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3/Mp3PlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "tests/audio/MadeSongs.h"
#include "tests/audio/PulseAudioServer.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

constexpr int kRate = 44100;
constexpr double kSongSeconds = 8;
// The song is looked for this far into its sound. The player applies its
// volume from the start of the song: the first part of its sound may come
// before the volume is back (the fade-in of a player with a fade of no pace).
// And the recording may lack up to the sink's latency of the song's first
// sound (parec's own, 0.4 s: it inherits the PULSE_LATENCY_MSEC the output
// sets): the monitor hands parec each piece of the sink's sound as it is
// mixed, ahead of the sink's clock, and the server starts a new stream at
// once by mixing that span again with the stream in it; the piece parec
// already has keeps the silence.
constexpr size_t kStartAllowance = kRate / 2;

// What the recording holds of the song: frame after frame of the decoded
// song, from one offset on.
struct TRecordedSong {
  bool Found = false;
  int64_t Offset = 0;   // recorded frame = reference frame + offset
  size_t First = 0;     // the first reference frame heard as it is
  size_t Matched = 0;   // reference frames heard after First, in a row
  size_t Mismatch = 0;  // where the row broke (a gap, a lost or repeated frame)
};

bool FrameIs(const test::TPcm& recorded, int64_t frame, const test::TPcm& reference, size_t at,
             const std::function<int(int)>& expected) {
  if (frame < 0 || static_cast<size_t>(frame) >= recorded.Frames()) return false;
  for (size_t c = 0; c < 2; ++c) {
    const int want = expected(reference.Samples[at * 2 + c]);
    if (std::abs(recorded.Samples[static_cast<size_t>(frame) * 2 + c] - want) > 1) return false;
  }
  return true;
}

int AtFullVolume(int sample) { return sample; }

// Lines the recording up with the reference by a window of the song found
// exactly in it, wherever it is (not by the recording's first sound, which
// may be the song's sound from well into it), and counts the frames that
// follow in a row as the reference has them (each as expected() makes it:
// the output's volume applied).
TRecordedSong FindSong(const test::TPcm& recorded, const test::TPcm& reference,
                       const std::function<int(int)>& expected = AtFullVolume) {
  TRecordedSong song;
  size_t referenceStart = 0;
  while (referenceStart < reference.Frames() && reference.Samples[referenceStart * 2] == 0 &&
         reference.Samples[referenceStart * 2 + 1] == 0)
    ++referenceStart;
  constexpr size_t kWindow = 2048;
  const size_t probe = referenceStart + kStartAllowance;
  if (probe + kWindow > reference.Frames()) return song;
  for (auto offset = -static_cast<int64_t>(probe);
       offset + static_cast<int64_t>(probe + kWindow) <= static_cast<int64_t>(recorded.Frames()); ++offset) {
    size_t at = 0;
    while (at < kWindow &&
           FrameIs(recorded, static_cast<int64_t>(probe + at) + offset, reference, probe + at, expected))
      ++at;
    if (at < kWindow) continue;
    song.Found = true;
    song.Offset = offset;
    break;
  }
  if (!song.Found) return song;
  song.First = probe;
  while (song.First > referenceStart &&
         FrameIs(recorded, static_cast<int64_t>(song.First - 1) + song.Offset, reference, song.First - 1, expected))
    --song.First;
  size_t at = song.First;
  while (at < reference.Frames() && FrameIs(recorded, static_cast<int64_t>(at) + song.Offset, reference, at, expected))
    ++at;
  song.Matched = at - song.First;
  song.Mismatch = at;
  return song;
}

// What the recording holds where the row broke: the silence there and where
// the song is found again (frames lost or put in).
std::string WhatBroke(const test::TPcm& recorded, const test::TPcm& reference, const TRecordedSong& song) {
  const auto at = static_cast<int64_t>(song.Mismatch) + song.Offset;
  if (song.Mismatch >= reference.Frames() || at < 0 || static_cast<size_t>(at) >= recorded.Frames()) return "";
  size_t silent = 0;
  while (static_cast<size_t>(at) + silent < recorded.Frames() &&
         recorded.Samples[(static_cast<size_t>(at) + silent) * 2] == 0 &&
         recorded.Samples[(static_cast<size_t>(at) + silent) * 2 + 1] == 0)
    ++silent;
  std::string text = std::to_string(silent) + " silent frames there";
  constexpr size_t kWindow = 1024;
  const size_t probe = song.Mismatch + static_cast<size_t>(kRate / 2);
  if (probe + kWindow > reference.Frames()) return text;
  for (int64_t shift = -kRate / 2; shift <= kRate; ++shift) {
    size_t n = 0;
    while (n < kWindow &&
           FrameIs(recorded, static_cast<int64_t>(probe + n) + song.Offset + shift, reference, probe + n, AtFullVolume))
      ++n;
    if (n == kWindow) return text + "; half a second on, the song is " + std::to_string(shift) + " frames later";
  }
  return text + "; the song is not found again half a second on";
}

class SoundServerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Server.Ready()) GTEST_SKIP() << "no PulseAudio sound server for this test: " << Server.Failure();
    Song = test::MadeMp3(Folder.Path(), "song", kSongSeconds, kRate, 2, 192);
    ASSERT_TRUE(test::RunTool("/usr/bin/mpg123", {"-q", "-w", (Folder / "song.wav").string(), Song.string()}));
    Reference = test::ReadWav(Folder / "song.wav");
    ASSERT_EQ(Reference.Channels, 2);
    ASSERT_GT(Reference.Frames(), static_cast<size_t>(kRate * (kSongSeconds - 0.1)));
  }

  // The song starts on the test's player (no fades) with every core's run
  // queue kept several deep and the sink's monitor recorded.
  void PlayBesideBusyPrograms() {
    Busy = std::make_unique<test::TBusyPrograms>(test::TBusyPrograms::ThreeACore());
    Play();
  }
  void Play() {
    Recording = std::make_unique<test::TMonitorRecording>(Server, Folder / "monitor.raw");
    ASSERT_TRUE(Recording->WaitForMoreSeconds(0.2));
    Player = std::make_shared<TMp3Player>(test::QuickMp3Settings());
    Events.Attach(*Player);
    Player->Open(Song.string(), 0);
    Player->Play(-1);
  }
  void TearDown() override {
    Player.reset();
    Busy.reset();
    // The device stays open a while after its last voice; a later case of
    // this process opens its own.
    EXPECT_TRUE(WaitUntil([] { return OutputDriverName().empty(); }));
  }
  test::TPcm Recorded() {
    Recording->Stop();
    // YOXA_KEEP_CAPTURE names a file that keeps the recording for a look.
    if (const char* keep = std::getenv("YOXA_KEEP_CAPTURE")) {
      std::filesystem::copy_file(Folder / "monitor.raw", keep, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::copy_file(Folder / "song.wav", std::string(keep) + ".wav",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return test::RawPcm(test::ReadBytes(Folder / "monitor.raw"));
  }

  test::TPulseAudioServer Server;
  test::TTempFolder Folder;
  TScopedEnv Driver{"SDL_AUDIODRIVER", "pulseaudio"};
  test::TScopedOutputVolume Volume;
  test::TPlayerEvents Events;
  std::filesystem::path Song;
  test::TPcm Reference;
  std::unique_ptr<test::TBusyPrograms> Busy;
  std::unique_ptr<test::TMonitorRecording> Recording;
  std::shared_ptr<TMp3Player> Player;
};

TEST_F(SoundServerTest, ASongReachesTheSoundServerWholeBesideBusyPrograms) {
  ASSERT_NO_FATAL_FAILURE(PlayBesideBusyPrograms());
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 60000));
  EXPECT_EQ(OutputDriverName(), "pulseaudio");
  Player->Close();
  ASSERT_TRUE(Recording->WaitForMoreSeconds(0.5));
  const test::TPcm recorded = Recorded();

  const TRecordedSong song = FindSong(recorded, Reference);
  ASSERT_TRUE(song.Found) << "the song's sound is not in the recording";
  EXPECT_LE(song.First, kStartAllowance) << "the song was heard as it is only from its frame " << song.First;
  EXPECT_EQ(song.Mismatch, Reference.Frames())
      << "the sound broke off at the song's frame " << song.Mismatch << " of " << Reference.Frames()
      << " (a gap, a lost or a repeated frame): " << WhatBroke(recorded, Reference, song);
}

// At a change of song: one voice plays its sound to its end, and the next
// voice starts once it has been played out. The server hears the next sound
// right behind the end, though the end falls inside one of the device's
// pieces and the server asks for several pieces at a time.
TEST_F(SoundServerTest, TheNextSoundFollowsTheEndOfTheLastWithoutSilence) {
  Recording = std::make_unique<test::TMonitorRecording>(Server, Folder / "monitor.raw");
  ASSERT_TRUE(Recording->WaitForMoreSeconds(0.2));
  // Half a second each at two levels; 22,050 frames are no whole number of pieces.
  constexpr int16_t kFirstLevel = 6000;
  constexpr int16_t kNextLevel = -6000;
  const std::vector<int16_t> first(static_cast<size_t>(kRate), kFirstLevel);
  const std::vector<int16_t> next(static_cast<size_t>(kRate), kNextLevel);
  // Two seconds of silence first: the end falls in the running stream, not
  // in the server's start of it.
  const std::vector<int16_t> lead(static_cast<size_t>(4 * kRate), 0);
  TSoundVoice firstVoice(TPcmFormat{}, nullptr);
  TSoundVoice nextVoice(TPcmFormat{}, nullptr);
  firstVoice.Write(lead.data(), lead.size() * 2, nullptr);
  firstVoice.Write(first.data(), first.size() * 2, nullptr);
  firstVoice.Drain();
  ASSERT_TRUE(WaitUntil([&] { return firstVoice.PlayedOut(); }));
  nextVoice.Write(next.data(), next.size() * 2, nullptr);
  nextVoice.Drain();
  ASSERT_TRUE(WaitUntil([&] { return nextVoice.PlayedOut(); }));
  EXPECT_EQ(OutputDriverName(), "pulseaudio");
  ASSERT_TRUE(Recording->WaitForMoreSeconds(1));
  const test::TPcm recorded = Recorded();

  const auto frameIs = [&](size_t frame, int16_t level) {
    return recorded.Samples[frame * 2] == level && recorded.Samples[frame * 2 + 1] == level;
  };
  size_t firstStart = 0;
  while (firstStart < recorded.Frames() && !frameIs(firstStart, kFirstLevel)) ++firstStart;
  size_t firstEnd = firstStart;
  while (firstEnd < recorded.Frames() && frameIs(firstEnd, kFirstLevel)) ++firstEnd;
  size_t nextStart = firstEnd;
  while (nextStart < recorded.Frames() && !frameIs(nextStart, kNextLevel)) ++nextStart;
  size_t nextEnd = nextStart;
  while (nextEnd < recorded.Frames() && frameIs(nextEnd, kNextLevel)) ++nextEnd;
  EXPECT_EQ(firstEnd - firstStart, first.size() / 2) << "the first sound is not heard whole";
  EXPECT_EQ(nextEnd - nextStart, next.size() / 2) << "the next sound is not heard whole";
  EXPECT_EQ(nextStart, firstEnd) << "frames of silence between the two: " << nextStart - firstEnd;
}

// A voice that opens the device has its first sound a moment after the open
// (a player's first decoded frame): the server's stream starts with that
// sound, not with a buffer of silence ahead of it.
TEST_F(SoundServerTest, TheVoiceThatOpensTheStreamIsItsFirstSound) {
  const std::vector<int16_t> sound(static_cast<size_t>(kRate), 6000);
  TSoundVoice voice(TPcmFormat{}, nullptr);
  ASSERT_EQ(OutputDriverName(), "pulseaudio");
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  voice.Write(sound.data(), sound.size() * 2, nullptr);
  voice.Drain();
  ASSERT_TRUE(WaitUntil([&] { return voice.PlayedOut(); }));
  EXPECT_EQ(NewestVoiceFirstSampleStreamFrame(), std::optional<uint64_t>(0))
      << "the stream played silence ahead of the voice's first sound";
}

// The sound whole under load is the case above; this one follows the volume
// and the stop, which a gap before them would hide.
TEST_F(SoundServerTest, TheVolumeAndAStopReachTheSoundServer) {
  ASSERT_NO_FATAL_FAILURE(Play());
  ASSERT_TRUE(WaitUntil([&] { return Player->PositionMs() >= 2000; }, 30000));
  EXPECT_EQ(OutputDriverName(), "pulseaudio");
  constexpr uint32_t kHalf = 32768u | (32768u << 16);
  SetOutputVolume(kHalf);
  ASSERT_TRUE(WaitUntil([&] { return Player->PositionMs() >= 4000; }, 30000));
  Player->Stop();
  ASSERT_TRUE(Recording->WaitForMoreSeconds(1));
  Player->Close();
  const test::TPcm recorded = Recorded();

  // At full volume from the start, at half volume from a frame on, until the
  // stop, and silence after that.
  const TRecordedSong full = FindSong(recorded, Reference);
  ASSERT_TRUE(full.Found) << "the song's sound is not in the recording";
  const size_t change = full.Mismatch;
  const auto half = [](int sample) { return static_cast<int>(static_cast<int64_t>(sample) * 32768 / 65535); };
  size_t at = change;
  while (at < Reference.Frames() && FrameIs(recorded, static_cast<int64_t>(at) + full.Offset, Reference, at, half))
    ++at;
  EXPECT_GT(at - change, static_cast<size_t>(kRate)) << "half volume from the song's frame " << change << " to " << at;
  EXPECT_LT(at, Reference.Frames() - static_cast<size_t>(kRate)) << "the stop did not end the song";
  const auto stopped = static_cast<size_t>(static_cast<int64_t>(at) + full.Offset);
  size_t sounding = 0;
  for (size_t frame = stopped; frame < recorded.Frames(); ++frame) {
    if (recorded.Samples[frame * 2] != 0 || recorded.Samples[frame * 2 + 1] != 0) ++sounding;
  }
  EXPECT_EQ(sounding, 0u) << "sound after the stop";
  EXPECT_GT(recorded.Frames() - stopped, static_cast<size_t>(kRate / 2));
}

}  // namespace
}  // namespace yoxa
