#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "audio/mp3/Id3v2Tag.h"
#include "audio/mp3/MPGTools.h"
#include "audio/mp3/Mp3Duration.h"
#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/CorpusManifest.h"
#include "tests/audio/MadeSongs.h"

namespace yoxa {
namespace {

// Frame headers: MPEG 1 Layer III 128 kbit/s at 48 kHz (384 bytes) and at
// 44.1 kHz (417 bytes), 160 kbit/s at 48 kHz (480 bytes), mono 48 kHz, MPEG
// 2.5 Layer III 64 kbit/s at 11,025 Hz (417 bytes), MPEG 1 Layer II, and the
// free format.
constexpr uint32_t k128At48 = 0xFFFB9440;
constexpr uint32_t k128At44 = 0xFFFB9040;
constexpr uint32_t k160At48 = 0xFFFBA440;
constexpr uint32_t k128At48Mono = 0xFFFB94C0;
constexpr uint32_t k64At11025Mpeg25 = 0xFFE38040;
constexpr uint32_t kLayerTwo = 0xFFFD9440;
constexpr uint32_t kFreeFormat = 0xFFFB0440;

std::string Frame(uint32_t header, size_t length) {
  std::string frame(length, '\0');
  frame[0] = static_cast<char>(header >> 24);
  frame[1] = static_cast<char>(header >> 16);
  frame[2] = static_cast<char>(header >> 8);
  frame[3] = static_cast<char>(header);
  return frame;
}

std::string Id3Header(uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9) {
  return std::string("ID3\x03\x00\x00", 6) +
         std::string{static_cast<char>(b6), static_cast<char>(b7), static_cast<char>(b8), static_cast<char>(b9)};
}

std::string WithXing(std::string frame, size_t offset, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
  frame.replace(offset, 4, "Xing");
  frame[offset + 7] = 3;  // flags: frames and bytes (not tested)
  frame[offset + 8] = static_cast<char>(c0);
  frame[offset + 9] = static_cast<char>(c1);
  frame[offset + 10] = static_cast<char>(c2);
  frame[offset + 11] = static_cast<char>(c3);
  return frame;
}

uint32_t Estimate(const std::string& block, uint32_t total) {
  return EstimateMp3Duration(reinterpret_cast<const uint8_t*>(block.data()), total,
                             static_cast<uint32_t>(block.size()));
}

struct TDurationCase {
  std::string Name;
  std::string Block;
  uint32_t Total;
  uint32_t ExpectedMs;
};

std::string Frames(uint32_t header, size_t length, int count) {
  std::string block;
  for (int i = 0; i < count; ++i) block += Frame(header, length);
  return block;
}

TEST(EstimateMp3Duration, MeasuresConstantAndVariableBitRateSongs) {
  std::string averaged = WithXing(Frame(k128At48, 384), 36, 0, 0, 0, 0) + Frames(k160At48, 480, 20);
  const std::vector<TDurationCase> cases = {
      {"cbr 48 kHz", Frames(k128At48, 384, 3), 3840000, 240000},
      {"behind an ID3v2 tag of 257 bytes", Id3Header(0, 0, 2, 1) + std::string(257, '\0') + Frame(k128At48, 384),
       3840000, 239976},
      {"cbr 44.1 kHz", Frames(k128At44, 417, 3), 4170417, 261251},
      {"ID3v2 size 00 01 00 00 is 16,384 bytes",
       Id3Header(0, 1, 0, 0) + std::string(16384, '\0') + Frame(k128At48, 384), 16394 + 384 * 100, 2400},
      {"Xing count 00 00 27 10", WithXing(Frame(k128At48, 384), 36, 0, 0, 0x27, 0x10), 123, 240000},
      {"Xing count ignores its first byte", WithXing(Frame(k128At48, 384), 36, 1, 0, 0x27, 0x10), 999999, 240000},
      {"Xing of a mono frame at offset 21", WithXing(Frame(k128At48Mono, 384), 21, 0, 0, 0x27, 0x10), 5, 240000},
      {"MPEG 2.5 at 11,025 Hz lasts 52.2449 ms", Frames(k64At11025Mpeg25, 417, 3), 417 * 1000, 52245},
      {"Xing count 0 with few bytes present averages the first frame",
       WithXing(Frame(k128At48, 384), 36, 0, 0, 0, 0) + std::string(500, '\0'), 384 * 1000, 24000},
      {"Xing count 0 averages the frames present", averaged, 474 * 1000, 24000},
      {"Xing count 0 with a broken frame behind stops the walk",
       WithXing(Frame(k128At48, 384), 36, 0, 0, 0, 0) + std::string(3000, '\x55'), 384 * 10, 240},
      {"a huge Xing count gives a long song, no failure", WithXing(Frame(k128At48, 384), 36, 0xFF, 0xFF, 0xFF, 0xFF),
       1000, 402653160},
      {"a total smaller than the tag gives 0", Id3Header(0, 0, 0, 10) + std::string(10, '\0') + Frame(k128At48, 384), 5,
       0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Estimate(c.Block, c.Total), c.ExpectedMs) << c.Name;
  }
}

TEST(EstimateMp3Duration, MissingOrBrokenBytesAreErrorsNotReadsOutsideTheBlock) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nothing present", std::string()},
      {"a tag header cut short", std::string("ID3\x03\x00\x00\x00", 7)},
      {"a huge tag size", Id3Header(0x7F, 0x7F, 0x7F, 0x7F) + std::string(100, '\0')},
      {"a frame header cut short", Frame(k128At48, 384).substr(0, 3)},
      {"the Xing tag beyond the bytes present", Frame(k128At48, 384).substr(0, 30)},
      {"the Xing count beyond the bytes present", WithXing(Frame(k128At48, 384), 36, 0, 0, 1, 0).substr(0, 44)},
      {"the free format", Frames(kFreeFormat, 384, 2)},
      {"a Layer II frame", Frames(kLayerTwo, 384, 2)},
      {"a reserved version", Frames(0xFFEB9440, 384, 2)},
      {"a reserved sample rate", Frames(0xFFFB9C40, 384, 2)},
  };
  for (const auto& [name, block] : cases) {
    EXPECT_THROW(Estimate(block, 1000000), EFormatError) << name;
  }
}

TEST(EstimateMp3Duration, TheTestSongIsAboutThreeSeconds) {
  const auto file = test::SongsFolder() / "tone.mp3";
  const uint32_t ms = GetMp3FileDuration(file.string());
  EXPECT_GT(ms, 2900u);
  EXPECT_LT(ms, 3200u);
  EXPECT_THROW(GetMp3FileDuration("/nonexistent/song.mp3"), EFileError);
}

// Every song of the corpus that ffprobe and mpg123 read is measured within
// 1 % of ffprobe's length: tags with footers, zero bytes behind them, two tags
// in a row, the "Info" frame of ffmpeg and lame, MPEG 2 and 2.5.
TEST(EstimateMp3Duration, MeasuresEverySongOfTheCorpusAsFfprobeDoes) {
  const auto songs = test::CorpusSongs("mp3");
  ASSERT_GT(songs.size(), 20u);
  for (const auto& song : songs) {
    if (!song.Readable || song.Crafted()) continue;
    uint32_t ms = 0;
    EXPECT_NO_THROW(ms = GetMp3FileDuration(song.Path())) << song.Name;
    EXPECT_NEAR(ms / 1000.0, song.Seconds, song.Seconds / 100) << song.Name;
  }
}

// The starts of the corpus's songs, cut anywhere in their tags or first
// frames (a download in progress), are read within their bytes: a
// measurement fails with its error or succeeds, the tag texts are what is there.
TEST(EstimateMp3Duration, TheStartOfASongCutAnywhereIsReadWithinItsBytes) {
  for (const char* name : {"v24-footer.mp3", "two-tags.mp3", "v22.mp3", "mutagen-utf16.mp3", "zero-padding.mp3"}) {
    const std::string bytes = ReadWholeFile(test::CorpusSong(name).Path());
    for (size_t size = 0; size < std::min<size_t>(bytes.size(), 4000); size += 7) {
      // A copy of exactly the bytes present, so that a read past them is caught.
      const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const auto present = static_cast<uint32_t>(size);
      try {
        EstimateMp3Duration(start.data(), static_cast<uint32_t>(bytes.size()), present);
      } catch (const EFormatError&) {
      }
      ReadId3v2Text(start.data(), start.size());
      EXPECT_LE(SkipId3v2Tags(start.data(), start.size(), 0), bytes.size()) << name << " " << size;
      Mp3BytesToEstimate(start.data(), present);
    }
  }
}

// The start of a song with junk between its tag and its first frame, as it
// arrives: until its first frame and the header behind it are in, more is
// needed than is present; once enough is present the estimate measures it.
TEST(EstimateMp3Duration, JunkBehindTheTagIsWaitedThroughToTheFirstConfirmedFrame) {
  test::TTempFolder folder;
  size_t tagEnd = 0;
  const auto song = test::MadeMp3WithJunkBehindItsTag(folder.Path(), "junk", 2, 3000, tagEnd);
  const std::string bytes = ReadWholeFile(song.string());
  const auto total = static_cast<uint32_t>(bytes.size());
  const size_t firstFrame = tagEnd + 3000;
  for (size_t size = 10; size < firstFrame + 2000; size += 13) {
    const std::vector<uint8_t> start(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    const auto present = static_cast<uint32_t>(size);
    const uint64_t needed = Mp3BytesToEstimate(start.data(), present);
    if (size < firstFrame + 4) {
      EXPECT_GT(needed, present) << size;
    }
    if (needed > present) continue;
    uint32_t ms = 0;
    EXPECT_NO_THROW(ms = EstimateMp3Duration(start.data(), total, present)) << size;
    EXPECT_NEAR(ms / 1000.0, test::FfprobePacketSeconds(song), 0.05) << size;
    break;
  }
}

std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album) {
  std::string tag(128, '\0');
  tag.replace(0, 3, "TAG");
  tag.replace(3, std::min<size_t>(title.size(), 30), title.substr(0, 30));
  tag.replace(33, std::min<size_t>(artist.size(), 30), artist.substr(0, 30));
  tag.replace(63, std::min<size_t>(album.size(), 30), album.substr(0, 30));
  return tag;
}

class MpegAudioTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto file = Folder / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }
  test::TTempFolder Folder;
};

TEST_F(MpegAudioTest, GuessesTitleAndArtistFromTheTagOrGivesTheDefaults) {
  const std::string frames = Frames(k128At48, 384, 4);
  const std::string thirty(30, 'T');
  struct TCase {
    std::string Name;
    std::string Bytes;
    std::string Title;
    std::string Artist;
    std::string Album;
  };
  const std::vector<TCase> cases = {
      {"no tag", frames, "Unknow Title", "Unknow Artist", ""},
      {"a tag of 30 characters", frames + Id3v1(thirty, "Singer  ", "Album"), thirty, "Singer", "Album"},
      {"a tag with empty fields", frames + Id3v1("", "", ""), "Unknow Title", "Unknow Artist", ""},
      // 29 bytes and the first byte of "心": the lone byte is no character.
      {"a GBK title cut inside a character", frames + Id3v1("A" + Utf8ToGbk("月亮代表我的心月亮代表我的心心"), "", ""),
       "A" + Utf8ToGbk("月亮代表我的心月亮代表我的心"), "Unknow Artist", ""},
  };
  for (const auto& c : cases) {
    TMPEGAudio reader;
    reader.SetFileName(Write("song.mp3", c.Bytes));
    EXPECT_EQ(reader.GetGuessedTitle(), c.Title) << c.Name;
    EXPECT_EQ(reader.GetGuessedArtist(), c.Artist) << c.Name;
    EXPECT_EQ(reader.Tag().Album, c.Album) << c.Name;
    EXPECT_EQ(reader.BitRate(), 128) << c.Name;
  }
}

TEST_F(MpegAudioTest, AXingHeaderMakesTheBitRateVariable) {
  TMPEGAudio reader;
  reader.SetFileName(Write(
      "vbr.mp3", std::string(7, 'x') + WithXing(Frame(k128At48, 384), 36, 0, 0, 1, 0) + Frames(k128At48, 384, 2)));
  EXPECT_EQ(reader.BitRate(), -1);
  TMPEGAudio real;
  real.SetFileName((test::SongsFolder() / "tone.mp3").string());
  EXPECT_EQ(real.BitRate(), 320);
}

// Every song of the corpus is read: its first frame lies behind the tags, a
// cover picture of over 4 MiB or one full of false frame headers; the bit rate
// is the audio's (also behind ffmpeg's "Info" frame of another bit rate); the
// title is ffprobe's, from the ID3v2 tags in their encodings where they hold
// one, else from the ID3v1 tag, without control characters. ffprobe reads
// GBK in frames marked ISO-8859-1 (and in ID3v1) as Latin-1 and loses the
// last character of an unsynchronised ID3v2.3 frame: those songs are read by
// the tag tests.
TEST_F(MpegAudioTest, ReadsEverySongOfTheCorpusAsFfprobeDoes) {
  for (const auto& song : test::CorpusSongs("mp3")) {
    if (!song.Readable) continue;
    TMPEGAudio reader;
    reader.SetFileName(song.Path());
    EXPECT_TRUE(reader.Valid()) << song.Name;
    const bool vbr = song.Name.find("vbr") != std::string::npos || song.Name.find("abr") != std::string::npos ||
                     song.Name == "cover-1m4.mp3";
    EXPECT_EQ(reader.BitRate(), vbr ? -1 : song.BitRate) << song.Name;
    if (song.Name.find("gbk") != std::string::npos || song.Name == "unsync-v23.mp3") continue;
    const std::string title = WithoutControlBytes(song.Title);
    EXPECT_EQ(reader.GetGuessedTitle(), title.empty() ? "Unknow Title" : Utf8ToGbk(title)) << song.Name;
  }
  TMPEGAudio tagged;
  tagged.SetFileName(test::CorpusSong("mutagen-utf16be.mp3").Path());
  EXPECT_EQ(tagged.GetGuessedArtist(), Utf8ToGbk("歌手"));
  EXPECT_EQ(tagged.Album(), Utf8ToGbk("专辑"));
  TMPEGAudio v22;
  v22.SetFileName(test::CorpusSong("v22.mp3").Path());
  EXPECT_EQ(v22.GetGuessedArtist(), "V22 Artist");
  EXPECT_EQ(v22.Album(), "V22 Album");
  TMPEGAudio both;
  both.SetFileName(test::CorpusSong("both-tags.mp3").Path());
  EXPECT_EQ(both.Album(), Utf8ToGbk("专辑"));
}

TEST_F(MpegAudioTest, AnUnreadableFileAsksAndRetriesUntilGivenUp) {
  std::vector<std::string> prompts;
  TMPEGAudio reader;
  reader.OnReadError = [&](const std::string& text) {
    prompts.push_back(text);
    return prompts.size() < 2 ? TReadErrorChoice::Retry : TReadErrorChoice::Cancel;
  };
  const std::string missing = (Folder / "missing.mp3").string();
  reader.SetFileName(missing);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0], "Error openning file: " + missing);
  EXPECT_EQ(reader.GetGuessedTitle(), "Unknow Title");

  prompts.clear();
  reader.SetFileName(Write("noise.mp3", std::string(5000, '\x13')));
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_FALSE(reader.Valid());
}

}  // namespace
}  // namespace yoxa
