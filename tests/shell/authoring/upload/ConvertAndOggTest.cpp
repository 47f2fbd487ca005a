// The conversion by the install's encoder (Debian's lame behind the staged
// "bin/lame") and the Ogg tags, on the songs the build made.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "audio/mp3/MPGTools.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "shell/authoring/upload/GetOggInfo.h"
#include "shell/authoring/upload/WavMp3ConvertUnit.h"
#include "tests/TestSupport.h"
#include "tests/audio/CorpusManifest.h"

namespace yoxa::test {
namespace {

// Checks how a chosen song is made ready for upload: the test of a WAV header, the choice of a bit
// rate index, the run of the external encoder and the reading of Ogg tags and length. Header and
// tag rules are tried on bytes built in memory, conversions on the build's tone files. Expected
// errors are compared as UTF-8 texts, where an empty text means that nothing was thrown. The
// conversion tests send TMPDIR to a scratch folder, so they can also check that no working files
// stay behind.
const std::filesystem::path kBuild = YOXA_BINARY_DIR;
const std::filesystem::path kWav = kBuild / "audio/testtones/tone.wav";
const std::filesystem::path kWav22k = kBuild / "audio/testtones/tone22k.wav";
const std::filesystem::path kMp3 = kBuild / "stage/standin/songs/tone.mp3";
const std::filesystem::path kOgg = kBuild / "stage/standin/songs/tone.ogg";
const std::filesystem::path kEncoder = kBuild / "stage/bin/lame";

// Builds the 28 bytes up to the end of the sample rate: 12 for RIFF, size and WAVE, 4 for the
// chunk name, 4 for its size, 2 for the format tag, 2 for the channels and 4 for the rate. The
// strings holding zero bytes are given an explicit length, since they would otherwise end at the
// first zero.
std::string WavHeader(uint16_t tag, uint32_t rate, const char* fmt = "fmt ") {
  std::string header("RIFF\x24\x00\x00\x00WAVE", 12);
  header += fmt;
  header += std::string("\x10\x00\x00\x00", 4);
  header += static_cast<char>(tag & 0xFF);
  header += static_cast<char>(tag >> 8);
  header += std::string("\x02\x00", 2);
  // Little-endian as RIFF wants it: 44100 is 0xAC44 and goes in as 44 AC 00 00.
  for (int i = 0; i < 4; ++i) header += static_cast<char>((rate >> (8 * i)) & 0xFF);
  return header;
}

// Another exception type is not caught here and fails the calling test.
std::string ConvertError(const std::function<void()>& call) {
  try {
    call();
  } catch (const EConvertAudioError& error) {
    return GbkToUtf8(error.what());
  }
  return "";
}

class ConvertTest : public ::testing::Test {
 protected:
  // Must stay declared before TempDir, whose initialiser already uses it.
  TTempFolder Temp;
  // The conversions' private folders land here, so the test sees what stays.
  TScopedEnv TempDir{"TMPDIR", (Temp / "tmp").string()};
  void SetUp() override { std::filesystem::create_directories(Temp / "tmp"); }
  TConvertSettings Settings() const {
    TConvertSettings settings;
    settings.EncoderPath = kEncoder;
    return settings;
  }
  // is_empty throws when the folder does not exist, so this relies on SetUp having made it.
  bool NothingLeftInTemp() const { return std::filesystem::is_empty(Temp / "tmp"); }
};

TEST(WavCheck, ReadsOnlyTheHeaderItTests) {
  // A header cut to 27 bytes lacks the last byte of the rate and must count as invalid, not as a
  // wrong rate.
  const std::pair<std::string, const char*> cases[] = {
      {WavHeader(1, 44100), ""},
      {WavHeader(1, 32000), ""},
      {WavHeader(1, 48000), ""},
      {WavHeader(1, 22050), kWavRateText},
      {WavHeader(2, 44100), kCompressedWavText},
      {WavHeader(1, 44100, "data"), kInvalidWavText},
      {WavHeader(1, 44100).substr(0, 27), kInvalidWavText},
      {"", kInvalidWavText},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(ConvertError([&] { CheckWavHeader(header); }), expected) << header.size();
  }
}

TEST(WavCheck, AnMp3IsEncodedAgainAfterItsOwnRate) {
  // The cases pin the lower border between 47, which gives 0, and 48, which gives 1. From 64 up
  // the index is 2, and a rate of -1 gives 2 as well.
  const std::pair<int32_t, int32_t> cases[] = {{56, 1}, {48, 1}, {47, 0}, {40, 0}, {64, 2}, {128, 2}, {-1, 2}};
  for (const auto& [rate, index] : cases) EXPECT_EQ(Mp3BitRateIndex(rate), index) << rate;
}

TEST_F(ConvertTest, AWavAndAnMp3BecomeSixtyFourKbitMp3sInTheWorkFolder) {
  // A name with spaces and a leading "-" stays one argument and no option.
  const std::filesystem::path folder = Temp / "my songs";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kWav, folder / "-my song.wav");
  std::filesystem::copy_file(kMp3, folder / "-tone 320.MP3");
  for (const char* name : {"-my song.wav", "-tone 320.MP3"}) {
    SCOPED_TRACE(name);
    // Both songs end up as "tmpSong.mp3", so each gets a work folder of its own.
    const std::filesystem::path work = Temp / (std::string("work-") + name);
    std::filesystem::create_directories(work);
    // A source rate of 320 is handed in and the result must still read 64.
    const std::filesystem::path sent = PrepareUploadFile(folder / name, work, 320, Settings());
    EXPECT_EQ(sent, work / "tmpSong.mp3");
    TMPEGAudio mpeg;
    mpeg.SetFileName(sent.string());
    EXPECT_EQ(mpeg.BitRate(), 64);
  }
  EXPECT_TRUE(NothingLeftInTemp());
  // An Ogg file is sent as it is; other files are not sent.
  EXPECT_EQ(PrepareUploadFile(Temp / "x.OGG", Temp.Path(), -1, Settings()), Temp / "x.OGG");
  // Neither x.OGG nor x.flac exists on disk, so both answers must come from the extension,
  // whatever its case. An empty path says that the file is not sent.
  EXPECT_EQ(PrepareUploadFile(Temp / "x.flac", Temp.Path(), -1, Settings()), std::filesystem::path());
}

TEST_F(ConvertTest, RefusalsNameWhatIsWrongAndLeaveNoTarget) {
  // The refusals share this target, so one check at the end covers them all.
  const std::filesystem::path target = Temp / "out.mp3";
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(kWav22k, target, kConvertWav, 2, Settings()); }), kWavRateText);
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(Temp / "missing.wav", target, kConvertWav, 2, Settings()); }),
            kSourceMissingText);
  TConvertSettings noEncoder = Settings();
  noEncoder.EncoderPath = Temp / "bin/lame";
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(kWav, target, kConvertWav, 2, noEncoder); }), kEncoderMissingText);
  // No encoder named at all: no install folder is guessed.
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(kWav, target, kConvertWav, 2, TConvertSettings()); }),
            kEncoderMissingText);
  // An encoder that makes nothing.
  TConvertSettings idle = Settings();
  // It exits with success and writes no file, so a good exit code alone must not pass as a
  // conversion.
  idle.EncoderPath = "/bin/true";
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(kWav, target, kConvertWav, 2, idle); }), kConvertFailedText);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(NothingLeftInTemp());
}

TEST_F(ConvertTest, AnEncoderThatHangsIsEndedAtTheLimit) {
  const std::filesystem::path hanging = Temp / "hanging-lame";
  // With exec the shell becomes the sleep itself. Otherwise ending the shell could leave a sleep
  // of ten minutes running.
  WriteFileAtomically(hanging, "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(hanging, std::filesystem::perms::owner_all);
  TConvertSettings settings = Settings();
  settings.EncoderPath = hanging;
  settings.TimeLimitMs = 300;
  int waits = 0;
  settings.WhileWaiting = [&waits] { ++waits; };
  EXPECT_EQ(ConvertError([&] { ConvertAudioFile(kWav, Temp / "out.mp3", kConvertWav, 2, settings); }),
            kConvertFailedText);
  EXPECT_GT(waits, 0);
  EXPECT_TRUE(NothingLeftInTemp());
}

TEST(OggInfo, CommentsSetTheTagsLaterOnesWinning) {
  struct TCase {
    std::vector<std::string> Comments;
    // An empty {} stands for the defaults, so a comment without "=" or without a key must change
    // nothing. The value starts after the first "=": "ALBUM=a=b" gives "a=b".
    TOggInfo Expected;
  };
  const TCase cases[] = {
      {{"title=A", "TITLE=B"}, {"B", "UnKnow Singer", "[notag]"}},
      {{"TITLE", "artist", "=x"}, {}},
      {{"Artist=\xE6\xAD\x8C\xE6\x89\x8B", "ALBUM=a=b"}, {"UnKnow Title", "\xB8\xE8\xCA\xD6", "a=b"}},  // UTF-8 to GBK
      {{"TITLE=\xB8\xE8\xC3\xFB"}, {"\xB8\xE8\xC3\xFB", "UnKnow Singer", "[notag]"}},          // GBK bytes kept
      {{"TITLE=Bell\x07Tab\tNew\nLine\x7F"}, {"BellTabNewLine", "UnKnow Singer", "[notag]"}},  // no control bytes
  };
  for (const TCase& c : cases) {
    TOggInfo info;
    for (const std::string& comment : c.Comments) ApplyOggComment(comment, info);
    EXPECT_EQ(info.Title, c.Expected.Title);
    EXPECT_EQ(info.Artist, c.Expected.Artist);
    EXPECT_EQ(info.Album, c.Expected.Album);
  }
}

TEST(OggInfo, AFileGivesItsLengthAndTagsABrokenOneTheDefaults) {
  TTempFolder temp;
  const std::filesystem::path tagged = temp / "tagged.ogg";
  // No album is passed, which is why its default is expected below. With --utf8 oggenc takes the
  // title's bytes as UTF-8 whatever the locale.
  const pid_t pid = StartProcess(
      "/usr/bin/oggenc",
      {"--quiet", "--utf8", "-t", "\xE6\xA0\x87\xE9\xA2\x98", "-a", "Singer", "-o", tagged.string(), kWav.string()},
      std::nullopt, true);
  ASSERT_EQ(WaitProcess(pid, 60'000), 0);
  std::string title, artist, album;
  EXPECT_EQ(ReadOggInfo(tagged.string(), title, artist, album), 3);
  EXPECT_EQ(title, "\xB1\xEA\xCC\xE2");  // 标题 in GBK
  EXPECT_EQ(artist, "Singer");
  EXPECT_EQ(album, "[notag]");

  const std::filesystem::path broken = temp / "broken.ogg";
  std::string bytes = ReadWholeFile(kOgg);
  bytes.resize(200);
  // The extra "OggS" moves the real first page by four bytes: the file begins like an Ogg file,
  // but its page header makes no sense.
  WriteFileAtomically(broken, "OggS" + bytes);
  for (const std::filesystem::path& file : {broken, temp / "missing.ogg"}) {
    // Filled beforehand to prove that the defaults are written on failure too.
    title = artist = album = "x";
    EXPECT_EQ(ReadOggInfo(file.string(), title, artist, album), 0) << file;
    EXPECT_EQ(title, "UnKnow Title");
    EXPECT_EQ(artist, "UnKnow Singer");
    EXPECT_EQ(album, "[notag]");
  }
}

// Every Ogg song of the corpus gives ffprobe's length; one whose last page
// claims millions of years gives no length rather than a negative one.
TEST(OggInfo, TheCorpusGivesFfprobesLengthsAndACraftedOneNone) {
  const auto songs = CorpusSongs("ogg");
  // Too small a corpus would let the loop pass with little or nothing tested.
  ASSERT_GE(songs.size(), 8u);
  for (const auto& song : songs) {
    std::string title, artist, album;
    const int32_t seconds = ReadOggInfo(song.Path(), title, artist, album);
    if (song.Crafted()) {
      EXPECT_EQ(seconds, 0) << song.Name;
    } else if (song.Readable) {
      // One percent plus half a second: a song of 300 seconds may be off by 3.5.
      EXPECT_NEAR(seconds, song.Seconds, song.Seconds / 100 + 0.5) << song.Name;
    }
  }
  // Casting a double outside the range of int32_t is undefined, so such lengths must be sorted out
  // first. The last case lies just below the limit of 2147483647.
  EXPECT_EQ(PlaySeconds(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(PlaySeconds(-3), 0);
  EXPECT_EQ(PlaySeconds(3e12), 0);
  EXPECT_EQ(PlaySeconds(2147483646.4), 2147483646);
}

}  // namespace
}  // namespace yoxa::test
