#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/TimeUtils.h"
#include "audio/ogg/OggPlayUnit.h"
#include "audio/output/SoundOutput.h"
#include "audio/output/VolumeChangeUnit.h"
#include "service/PublicUnit.h"
#include "tests/audio/CorpusManifest.h"
#include "tests/audio/MadeSongs.h"
#include "tests/audio/SongServerFixture.h"

namespace yoxa {
namespace {

using test::TScopedEnv;
using test::WaitUntil;

constexpr size_t kRate = 44100;

// The checksum of an Ogg page (polynomial 0x04c11db7, no reflection), so a
// test can change a header and keep the page valid.
uint32_t OggCrc(const std::string& page) {
  uint32_t crc = 0;
  for (unsigned char byte : page) {
    crc ^= static_cast<uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// The length of the Ogg page at offset and the offset of its body.
std::pair<size_t, size_t> OggPageAt(const std::string& song, size_t offset) {
  const size_t segments = static_cast<unsigned char>(song[offset + 26]);
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += static_cast<unsigned char>(song[offset + 27 + i]);
  return {length, offset + 27 + segments};
}

// The page at offset given its checksum anew, after a change of its bytes.
void RenewOggCrc(std::string& song, size_t offset) {
  std::string page = song.substr(offset, OggPageAt(song, offset).first);
  std::fill(page.begin() + 22, page.begin() + 26, '\0');
  const uint32_t crc = OggCrc(page);
  for (size_t i = 0; i < 4; ++i) song[offset + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

// The song with its first page's identification header changed at offset
// (counted from the start of the packet), the page's checksum made anew.
std::string WithIdHeaderByte(std::string song, size_t offset, uint8_t value) {
  song[OggPageAt(song, 0).second + offset] = static_cast<char>(value);
  RenewOggCrc(song, 0);
  return song;
}

// Every volume the players write to the output while it lives, from any
// thread (the fades run on the player's own).
class TRecordedVolumeWrites {
 public:
  TRecordedVolumeWrites() {
    SetVolumeWriteObserver([this](uint32_t volume) {
      std::lock_guard<std::mutex> guard(Lock_);
      Writes_.push_back(volume);
    });
  }
  ~TRecordedVolumeWrites() { SetVolumeWriteObserver(nullptr); }
  std::vector<uint32_t> Writes() {
    std::lock_guard<std::mutex> guard(Lock_);
    return Writes_;
  }
  // Stops recording and gives what was written.
  std::vector<uint32_t> Stop() {
    SetVolumeWriteObserver(nullptr);
    return Writes();
  }

 private:
  std::mutex Lock_;
  std::vector<uint32_t> Writes_;
};

class OggPlayerTest : public test::SongServerFixture {
 protected:
  static TOggPlayerSettings Quick() { return test::QuickOggSettings(); }
  std::shared_ptr<TOggPlayer> NewPlayer(TOggPlayerSettings settings = Quick()) {
    bool ok = false;
    auto player = std::make_shared<TOggPlayer>(ok, settings);
    EXPECT_TRUE(ok);
    Events.Attach(*player);
    return player;
  }
  void CaptureToDisk() {
    Driver.reset();
    Driver = std::make_unique<TScopedEnv>("SDL_AUDIODRIVER", "disk");
    DiskFile = std::make_unique<TScopedEnv>("SDL_DISKAUDIOFILE", (Folder / "capture.raw").string());
  }
  test::TPcm Captured() { return test::RawPcm(test::ReadBytes(Folder / "capture.raw")); }
  std::string Local(const std::string& name) { return (test::SongsFolder() / name).string(); }
  std::string OggUrl(const std::string& path) const { return Url(path); }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const auto file = Folder / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  void ExpectSoundOfOggdec(const std::string& reference, size_t minFrames) {
    const auto match = test::MatchCapture(Captured(), test::ReadWav(Local(reference)), 0);
    ASSERT_TRUE(match.Found);
    EXPECT_GT(match.ComparedFrames, minFrames);
    EXPECT_LE(match.MaxDifference, 4);
    EXPECT_EQ(match.FirstOffset, match.LastOffset);
  }
  void PlayToTheEnd(TOggPlayer& player) {
    player.Play(-1);
    ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 30000));
  }

  std::unique_ptr<TScopedEnv> Driver = std::make_unique<TScopedEnv>("SDL_AUDIODRIVER", "dummy");
  std::unique_ptr<TScopedEnv> DiskFile;
  test::TPlayerEvents Events;
};

template <class F>
std::pair<int, std::string> PlayFailure(F f) {
  try {
    f();
  } catch (const EPlayException& error) {
    return {error.Code, error.what()};
  }
  return {-1, "(no failure)"};
}

// ---- Playing sound ----------------------------------------------------------

TEST_F(OggPlayerTest, ALocalFilePlaysAsOggdecDecodesIt) {
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(Local("tone.ogg"), 0);
  EXPECT_TRUE(player->IsLocal());
  EXPECT_EQ(player->Available(), player->TotalSize());
  PlayToTheEnd(*player);
  EXPECT_EQ(player->GetState(), player->TotalSize() > 50000 ? kPlayStateStopped : kPlayStateClosed);
  // The commands' states come at once, the threads' queued ones in their order.
  EXPECT_TRUE(Events.SawInOrder({kPlayStateBuffering, kPlayStateStopped, kPlayStatePlaying}));
  EXPECT_TRUE(WaitUntil([&] { return Events.SawInOrder({12, 13, 5, 7, kPlayStateStopped, 6}); }));
  EXPECT_EQ(Events.Loaded(), 1);
  player->Close();
  ExpectSoundOfOggdec("tone-ogg-decoded.wav", kRate * 27 / 10);
}

struct TServedCase {
  const char* Name;
  const char* Path;
  bool FromNginx = false;
};

void PrintTo(const TServedCase& served, std::ostream* out) { *out << served.Path; }

class OggPlayerServedTest : public OggPlayerTest, public testing::WithParamInterface<TServedCase> {};

TEST_P(OggPlayerServedTest, ASongFromTheServerPlaysAsOggdecDecodesIt) {
  if (GetParam().FromNginx && !NginxAvailable()) GTEST_SKIP() << "nginx is not installed";
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(GetParam().FromNginx ? NginxUrl(GetParam().Path) : OggUrl(GetParam().Path), 0);
  EXPECT_FALSE(player->IsLocal());
  PlayToTheEnd(*player);
  EXPECT_TRUE(WaitUntil([&] { return Events.Loaded() == 1; }));
  player->Close();
  ExpectSoundOfOggdec("tone-ogg-decoded.wav", kRate * 27 / 10);
}

INSTANTIATE_TEST_SUITE_P(Served, OggPlayerServedTest,
                         testing::Values(TServedCase{"Whole", "tone.ogg"},
                                         TServedCase{"Throttled", "throttle/16000/tone.ogg"},
                                         TServedCase{"Unsized", "nosize/tone.ogg"},
                                         TServedCase{"UnsizedThrottled", "throttle/16000/nosize/tone.ogg"},
                                         TServedCase{"Compressed", "gzip/tone.ogg"},
                                         TServedCase{"CompressedUnsized", "gzip/nosize/tone.ogg"},
                                         TServedCase{"NginxChunked", "/chunked/tone.ogg", true},
                                         TServedCase{"NginxCompressing", "/gzip/tone.ogg", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(OggPlayerTest, OpeningADownloadDoesNotWaitForItsEndAndAStallBuffersAndResumes) {
  CaptureToDisk();
  auto player = NewPlayer();
  player->Open(OggUrl("stall/11000/tone.ogg"), 0);
  // Open while the transfer stands still: the end of the song has not arrived.
  EXPECT_FALSE(player->FetchEnded());
  EXPECT_LT(player->Available(), player->TotalSize());
  EXPECT_GE(player->Available(), kOggMinOpenBytes);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return Events.SawState(kPlayStateBuffering) && player->GetState() == 1; }));
  Events.Clear();
  Songs().Release();
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 30000));
  EXPECT_TRUE(WaitUntil([&] {
    return Events.SawInOrder({kPlayStatePlaying, kPlayStateStopped, 6});
  })) << testing::PrintToString(Events.States());
  player->Close();
  ExpectSoundOfOggdec("tone-ogg-decoded.wav", kRate * 27 / 10);
}

TEST_F(OggPlayerTest, StopDuringAWaitForDataEndsTheSound) {
  auto player = NewPlayer();
  player->Open(OggUrl("stall/11000/tone.ogg"), 0);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return player->GetState() == kPlayStateBuffering; }));
  player->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !player->Playing(); }));
  EXPECT_NE(player->GetState(), kPlayStatePlaying);
  player->Close();
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
  player.reset();
  EXPECT_EQ(OpenVoiceCount(), 0);
}

// A song server that trickles its bytes, or stands still in the middle of a
// song, fails the fetch within the transfer's own limit: the open fails, or
// the song ends after what arrived.
TEST_F(OggPlayerTest, ASongServerThatTricklesOrStandsStillFailsTheFetch) {
  auto settings = Quick();
  settings.OpenPollCount = 1'000'000;  // the player's own wait: hours
  settings.SlowTransfer = {300, 1000};
  auto player = NewPlayer(settings);
  const auto [code, message] = PlayFailure([&] { player->Open(OggUrl("throttle/20/long.ogg"), 0); });
  EXPECT_EQ(code, 1) << message;
  EXPECT_TRUE(WaitUntil([&] { return Events.SawState(15); }));
  player->Close();
  Events.Clear();
  player->Open(OggUrl("stall/40000/long.ogg"), 0);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return Events.PlayEnds() == 1; }, 20000));
  EXPECT_TRUE(WaitUntil([&] { return Events.SawState(15); }));
  EXPECT_EQ(player->TotalSize(), 40000);
  player->Close();
}

// ---- Opening and playing: the edge cases ------------------------------------------

TEST_F(OggPlayerTest, OpenNeedsTenThousandBytes) {
  Songs().SetFolder(Folder.Path());
  WriteFile("small.ogg", std::string(5000, 'x'));
  struct TCase {
    std::string Name;
    std::string Song;
    bool Opens;
  };
  const std::vector<TCase> cases = {
      {"a transfer announcing 5,000 bytes", OggUrl("small.ogg"), false},
      {"a transfer announcing 5,000 bytes that never come", OggUrl("stall/0/small.ogg"), false},
      {"a song the server does not have", OggUrl("missing.ogg"), false},
      {"a local file of 9,999 bytes", WriteFile("short.ogg", std::string(9999, 'x')), false},
      {"a file that does not exist", (Folder / "none.ogg").string(), false},
      {"a local file of 10,000 bytes", WriteFile("enough.ogg", std::string(10000, 'x')), true},
  };
  auto player = NewPlayer();
  for (const auto& c : cases) {
    Events.Clear();
    const auto [code, message] = PlayFailure([&] { player->Open(c.Song, 0); });
    if (c.Opens) {
      EXPECT_EQ(code, -1) << c.Name << ": " << message;
      ASSERT_TRUE(WaitUntil([&] { return Events.SawInOrder({kPlayStateBuffering, kPlayStateStopped}); })) << c.Name;
    } else {
      EXPECT_EQ(code, 1) << c.Name;
      EXPECT_EQ(message, "Open file error") << c.Name;
      EXPECT_EQ(player->GetPercent(), 0) << c.Name;
      EXPECT_EQ(player->GetState(), kPlayStateClosed) << c.Name;
    }
    player->Close();
  }
  player->Open(WriteFile("big.ogg", std::string(3800000, 'x')), 0);
  EXPECT_DOUBLE_EQ(player->GetLength(), SecondsToTime(200));
  EXPECT_EQ(player->GetState(), kPlayStateStopped);
}

// Where the whole file is there (a local file, or a download of the size it
// announced), the length is the stream's own, as ffprobe reads it, whatever
// its rate and its pictures; a song whose end has not arrived keeps the
// estimate by its bytes until then.
TEST_F(OggPlayerTest, TheLengthOfAWholeSongIsTheStreamsOwn) {
  Songs().SetFolder(test::CorpusFolder());
  const auto songs = test::CorpusSongs("ogg");
  ASSERT_GE(songs.size(), 8u);
  // The client's 15 s for the first bytes: the tests run side by side.
  auto settings = Quick();
  settings.OpenPollCount = 3000;
  auto player = NewPlayer(settings);
  for (const auto& song : songs) {
    if (!song.Readable || song.Crafted()) continue;
    for (const std::string& name : {song.Path(), OggUrl(song.Name), OggUrl("nosize/" + song.Name)}) {
      Events.Clear();
      ASSERT_NO_THROW(player->Open(name, 0)) << name;
      ASSERT_TRUE(WaitUntil([&] { return Events.Loaded() == 1; })) << name;
      EXPECT_NEAR(player->GetLength() * 86400, song.Seconds, song.Seconds / 100 + 0.5) << name;
      player->Close();
    }
  }
  // While the end of the song has not arrived, the estimate by its size holds.
  Events.Clear();
  player->Open(OggUrl("stall/200000/ogg-picture.ogg"), 0);
  const auto size = static_cast<double>(std::filesystem::file_size(test::CorpusFolder() / "ogg-picture.ogg"));
  EXPECT_NEAR(player->GetLength() * 86400, std::round(size / kOggBytesPerSecond), 1e-6);
  Songs().Release();
  ASSERT_TRUE(WaitUntil([&] { return Events.Loaded() == 1; }));
  EXPECT_NEAR(player->GetLength() * 86400, 15, 0.5);
  player->Close();
}

TEST_F(OggPlayerTest, PlayRefusesBadStartsMissingSongsAndBrokenOrHostileStreams) {
  const std::string song = test::ReadBytes(Local("tone.ogg"));
  std::string noise(40000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) >> 3);
  struct TCase {
    std::string Name;
    std::string Song;  // empty: nothing opened
    int32_t Start;
    int Code;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"start below -1", Local("tone.ogg"), -2, 3, "AStartPosition can not be -2"},
      {"start above 100", Local("tone.ogg"), 101, 3, "AStartPosition can not be 101"},
      {"nothing opened", "", -1, 2, "no file opend"},
      {"noise", WriteFile("noise.ogg", noise), -1, 4, "Play failed, file error "},
      {"headers cut off", WriteFile("cut.ogg", song.substr(0, 58) + std::string(20000, '\0')), -1, 4,
       "Play failed, file error "},
      {"no channels", WriteFile("ch0.ogg", WithIdHeaderByte(song, 11, 0)), -1, 4, "Play failed, file error "},
      {"255 channels", WriteFile("ch255.ogg", WithIdHeaderByte(song, 11, 255)), -1, 4, "Play failed, file error "},
      {"a rate of 1 Hz",
       WriteFile(
           "rate1.ogg",
           WithIdHeaderByte(WithIdHeaderByte(WithIdHeaderByte(WithIdHeaderByte(song, 12, 1), 13, 0), 14, 0), 15, 0)),
       -1, 4, "Play failed, file error "},
      {"a rate of 4 GHz", WriteFile("rateMax.ogg", WithIdHeaderByte(WithIdHeaderByte(song, 15, 0xFF), 14, 0xFF)), -1, 4,
       "Play failed, file error "},
  };
  for (const auto& c : cases) {
    auto player = NewPlayer();
    if (!c.Song.empty()) player->Open(c.Song, 0);
    const auto [code, message] = PlayFailure([&] { player->Play(c.Start); });
    EXPECT_EQ(code, c.Code) << c.Name;
    EXPECT_EQ(message, c.Message) << c.Name;
    EXPECT_TRUE(WaitUntil([&] { return !player->Playing(); })) << c.Name;
  }
}

TEST_F(OggPlayerTest, DamageInsideTheSongGivesSilenceNotACrash) {
  std::string song = test::ReadBytes(Local("tone.ogg"));
  for (size_t i = 12000; i < 30000 && i < song.size(); ++i) song[i] = static_cast<char>(i * 31);
  auto player = NewPlayer();
  player->Open(WriteFile("damaged.ogg", song), 0);
  PlayToTheEnd(*player);
  EXPECT_FALSE(player->Playing());
}

TEST_F(OggPlayerTest, PauseResumeJumpAndStopFollowTheStatesAndThePositionSkipsThePause) {
  // The song's clock is the steady clock, put forward by the test.
  std::atomic<int64_t> clockAhead{0};
  auto settings = Quick();
  settings.Clock = [&clockAhead] {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + clockAhead.load();
  };
  auto player = NewPlayer(settings);
  player->Open(Local("tone22k.ogg"), 0);
  player->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return player->GetPosition() >= SecondsToTime(1); }));
  Events.Clear();
  player->Play(-1);  // plays already
  ASSERT_TRUE(WaitUntil([&] { return Events.SawState(5); }));
  EXPECT_FALSE(Events.SawState(kPlayStatePlaying));
  player->Pause();
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);  // paused still counts as playing
  EXPECT_TRUE(WaitUntil([&] { return Events.SawInOrder({kPlayStatePaused, 9}); }));
  const double paused = player->GetPosition();
  // The clock stands while the song is paused, and the pause is no time played.
  clockAhead += 5000;
  EXPECT_DOUBLE_EQ(player->GetPosition(), paused);
  player->Play(-1);
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);
  EXPECT_LE(player->GetPosition(), paused + SecondsToTime(1));
  player->Pause();
  const int32_t dropped = player->DroppedBuffers();
  player->Play(50);  // a jump while paused resumes in the middle
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);
  ASSERT_TRUE(WaitUntil([&] { return player->GetPercent() > 50; }));
  // Only a buffer that was being filled when the jump came is dropped; while
  // paused the output may have asked for none, so none need be.
  EXPECT_GE(player->DroppedBuffers(), dropped);
  player->Stop();
  ASSERT_TRUE(WaitUntil([&] { return !player->Playing(); }));
  EXPECT_EQ(player->GetPosition(), 0);
  EXPECT_TRUE(
      Events.SawInOrder({kPlayStatePaused, kPlayStatePlaying, kPlayStatePaused, kPlayStatePlaying, kPlayStateStopped}));
  EXPECT_TRUE(WaitUntil([&] { return Events.SawInOrder({9, 5, 9, 5, 10}); }));
  player->Play(-1);  // again from the start, without a new load
  EXPECT_EQ(player->GetState(), kPlayStatePlaying);
  // The decoder's open reads the song's last page to learn its length, so the
  // read position passes the end once before it settles at the start.
  EXPECT_TRUE(WaitUntil([&] { return player->GetPercent() < 50; }));
  EXPECT_EQ(Events.Loaded(), 0);
  player->Close();
  EXPECT_EQ(player->GetState(), kPlayStateClosed);
}

TEST_F(OggPlayerTest, OneOrMoreThanTwoChannelsPlayThroughAMonoOutput) {
  auto player = NewPlayer();
  for (const char* song : {"tone22k.ogg", "tone3ch.ogg", "tone.ogg"}) {
    Events.Clear();
    player->Open(Local(song), 0);
    player->Play(-1);
    EXPECT_EQ(player->OutputChannels(), std::string(song) == "tone.ogg" ? 2 : 1) << song;
    player->Close();
  }
}

TEST_F(OggPlayerTest, NearTheEndTheVolumeFadesOutOnceAndComesBack) {
  auto settings = Quick();
  settings.FadeStepMs = 1;
  auto player = NewPlayer(settings);
  SetDeviceVolume(0xC000C000u);
  TRecordedVolumeWrites recorded;
  player->Open(Local("tone.ogg"), 0);
  PlayToTheEnd(*player);
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<uint32_t> writes = recorded.Writes();
    return !writes.empty() && writes.back() == 0xC000C000u && GetDeviceVolume() == 0xC000C000u;
  }));
  const std::vector<uint32_t> writes = recorded.Stop();
  EXPECT_EQ(player->EndFades(), 1);
  // Down from the level and back: the quietest step of the end fade is near silence.
  EXPECT_LT(*std::min_element(writes.begin() + static_cast<long>(writes.size() / 2), writes.end()) & 0xFFFF, 3000u);
  SetDeviceVolume(0xFFFFFFFFu);
}

TEST_F(OggPlayerTest, FadesOfNoPaceGoStraightToTheirEndVolume) {
  // Quick() fades at no pace: the sound the output mixes meanwhile is silent
  // or at the level, never at a step between.
  auto player = NewPlayer();
  SetDeviceVolume(0xC000C000u);
  TRecordedVolumeWrites recorded;
  player->Open(Local("tone.ogg"), 0);
  player->Play(-1);
  player->Pause();
  PlayToTheEnd(*player);  // resumed, and faded out near the end
  player->Close();
  const std::vector<uint32_t> writes = recorded.Stop();
  EXPECT_FALSE(writes.empty());
  for (uint32_t volume : writes) EXPECT_TRUE(volume == 0 || volume == 0xC000C000u) << std::hex << volume;
  EXPECT_EQ(GetDeviceVolume(), 0xC000C000u);
  SetDeviceVolume(0xFFFFFFFFu);
}

TEST_F(OggPlayerTest, WithAppClosingSetNoEventReachesAHandler) {
  auto player = NewPlayer();
  AppClosing = true;
  player->Open(Local("tone.ogg"), 0);
  player->Play(-1);
  player->Close();
  ProcessMessages();
  AppClosing = false;
  EXPECT_TRUE(Events.States().empty());
  EXPECT_TRUE(Events.Progress().empty());
  EXPECT_EQ(Events.Loaded(), 0);
}

TEST_F(OggPlayerTest, EachSongsDecodeThreadFreesWhatTheSoundLibraryKeptForIt) {
  // SDL counts the memory blocks it holds: a decode thread that ends without
  // freeing SDL's record of it leaves one more behind with every song.
  auto playASong = [&] {
    auto player = NewPlayer();
    player->Open(Local("tone.ogg"), 0);
    player->Play(-1);
    EXPECT_TRUE(WaitUntil([&] { return player->OutputChannels() > 0 && OpenVoiceCount() == 1; }));
    player->Close();
  };
  // The first song also leaves what SDL keeps for the whole process.
  playASong();
  ASSERT_EQ(OpenVoiceCount(), 0);
  const int before = SDL_GetNumAllocations();
  for (int song = 0; song < 3; ++song) playASong();
  EXPECT_EQ(OpenVoiceCount(), 0);
  EXPECT_EQ(SDL_GetNumAllocations(), before);
}

TEST_F(OggPlayerTest, EachPlayersEventQueueHoldsALockOfItsOwnNumber) {
  auto first = NewPlayer();
  bool ok = false;
  TOggPlayer second(ok, Quick());
  ASSERT_TRUE(ok);
  EXPECT_EQ(first->EventLockName(), "d tg u nglml zwu1");
  EXPECT_EQ(second.EventLockName(), "d tg u nglml zwu2");
  EXPECT_TRUE(TNamedMutex::Exists("d tg u nglml zwu2"));
}

// ---- Whole songs at every rate ------------------------------------------------

struct TRateCase {
  const char* Name;
  int Rate;
  int Channels;
};

void PrintTo(const TRateCase& song, std::ostream* out) { *out << song.Rate << " Hz, " << song.Channels << " ch"; }

class OggPlayerRateTest : public OggPlayerTest, public testing::WithParamInterface<TRateCase> {};

// The end comes when the last sound has been heard: the player is closed at
// once, as the play-control thread closes it, and nothing of the song's end is
// lost (at low rates the output's buffers hold seconds of sound).
TEST_P(OggPlayerRateTest, ASongIsHeardToItsEndBeforeItsEndIsReported) {
  constexpr double kSeconds = 4;
  const auto song =
      test::MadeOgg(Folder.Path(), GetParam().Name, kSeconds, GetParam().Rate, GetParam().Channels, kOggMinOpenBytes);
  CaptureToDisk();
  EXPECT_NEAR(
      test::SecondsHeardToTheEnd(
          song, [&] { return NewPlayer(); }, [&](auto& player) { PlayToTheEnd(player); }, Folder / "capture.raw"),
      kSeconds, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Rates, OggPlayerRateTest,
                         testing::Values(TRateCase{"Mono8k", 8000, 1}, TRateCase{"Mono22k", 22050, 1},
                                         TRateCase{"Stereo44k", 44100, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A chained stream whose second link has another rate or other channels plays
// each link at its own speed.
TEST_F(OggPlayerTest, EachLinkOfAChainedStreamPlaysAtItsOwnSpeed) {
  constexpr double kLinkSeconds = 2;
  for (const auto& [rate, channels] : {std::pair{22050, 2}, std::pair{22050, 1}}) {
    const std::string name = std::to_string(rate) + "-" + std::to_string(channels);
    const auto first = test::MadeOgg(Folder.Path(), "first", kLinkSeconds, 44100, 2);
    const auto second = test::MadeOgg(Folder.Path(), "second" + name, kLinkSeconds, rate, channels);
    const auto song = test::Joined(Folder / ("chain" + name + ".ogg"), {first, second});
    CaptureToDisk();
    Events.Clear();
    EXPECT_NEAR(
        test::SecondsHeardToTheEnd(
            song, [&] { return NewPlayer(); }, [&](auto& player) { PlayToTheEnd(player); }, Folder / "capture.raw"),
        2 * kLinkSeconds, 0.15)
        << name;
  }
}

// A chained stream whose second link's set-up header is damaged (its pages
// whole, so the decoder reads the damaged codebooks): the song ends where
// the first link ends, what was heard of it stays heard, and the next song
// plays.
TEST_F(OggPlayerTest, ADamagedLinkOfAChainEndsTheSongThereAndTheNextSongPlays) {
  constexpr double kLinkSeconds = 2;
  const auto first = test::MadeOgg(Folder.Path(), "first", kLinkSeconds, 44100, 2);
  const auto second = test::MadeOgg(Folder.Path(), "second", kLinkSeconds, 44100, 2);
  std::string chain = test::ReadBytes(test::Joined(Folder / "chain.ogg", {first, second}));
  // The second link's second page holds its comment and set-up headers, the
  // set-up (the codebooks) behind the comment.
  const size_t link = test::ReadBytes(first).size();
  const size_t setupPage = link + OggPageAt(chain, link).first;
  const auto [pageLength, body] = OggPageAt(chain, setupPage);
  const size_t bodyLength = setupPage + pageLength - body;
  // One bit of the codebooks turned: the header still reads as a set-up,
  // and the decoder's answer for the link is OV_EBADLINK.
  chain[body + bodyLength * 9 / 10] = static_cast<char>(chain[body + bodyLength * 9 / 10] ^ 1);
  RenewOggCrc(chain, setupPage);
  const std::string damaged = WriteFile("damaged-chain.ogg", chain);
  CaptureToDisk();
  EXPECT_NEAR(
      test::SecondsHeardToTheEnd(
          damaged, [&] { return NewPlayer(); }, [&](auto& player) { PlayToTheEnd(player); }, Folder / "capture.raw"),
      kLinkSeconds, 0.15);
  Events.Clear();
  auto next = NewPlayer();
  next->Open(first.string(), 0);
  PlayToTheEnd(*next);
  EXPECT_NEAR(test::SecondsOfSound(Captured()), kLinkSeconds, 0.15);
}

}  // namespace
}  // namespace yoxa
