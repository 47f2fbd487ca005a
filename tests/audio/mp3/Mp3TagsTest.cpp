// The tags of MP3 files as Chinese users have them: GBK written by Windows
// taggers and by id3v2 into frames marked ISO-8859-1, UTF-16 and UTF-8 by
// eyeD3, unsynchronised tags, extended headers, ID3v1 beside ID3v2 and an
// ID3v1 title cut inside a character; read by the upload's reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mp3/Id3v2Tag.h"
#include "audio/mp3/MPGTools.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "tests/audio/CorpusManifest.h"

namespace yoxa {
namespace {

struct TTaggedSong {
  const char* Name;
  const char* Title;  // UTF-8, as the upload guesses it
  const char* Artist;
  const char* Album;
  // ffprobe reads the title as it is (it takes GBK for Latin-1).
  bool AsFfprobe;
};

const std::vector<TTaggedSong> kTaggedSongs = {
    {"id3v2-gbk.mp3", "月亮代表我的心", "邓丽君", "经典老歌", false},
    {"eyed3-v23-utf16.mp3", "月亮代表我的心", "邓丽君", "经典老歌", true},
    {"eyed3-v24-utf8.mp3", "月亮代表我的心", "邓丽君", "经典老歌", true},
    {"eyed3-latin1.mp3", "Café", "Latin Singer", "", true},
    {"id3v2-latin1.mp3", "Café Song", "Latin Singer", "Latin Album", true},
    // ffprobe loses the last character of an unsynchronised ID3v2.3 frame;
    // mutagen and eyeD3 read it as here.
    {"unsync-v23.mp3", "月亮代表我的心", "邓丽君", "", false},
    {"unsync-v24.mp3", "月亮代表我的心", "邓丽君", "", true},
    {"exthdr-v23.mp3", "月亮代表我的心", "邓丽君", "", true},
    {"exthdr-v24.mp3", "月亮代表我的心", "Unknow Artist", "", true},
    // ID3v2 gives the fields it holds, ID3v1 the others.
    {"v1-gbk-fills-v2.mp3", "月亮代表我的心", "Unknow Artist", "V1 Album", false},
    {"both-tags.mp3", "测试标题", "歌手", "专辑", true},
    // id3v2 -1 cut "A" and 15 characters at 30 bytes, inside the 15th.
    {"id3v1-gbk-cut.mp3", "A月亮代表我的心月亮代表我的心", "邓丽君", "", false},
};

TEST(Mp3Tags, SongsOfTheTaggersReadAsTheyWereTagged) {
  for (const TTaggedSong& c : kTaggedSongs) {
    const test::TCorpusSong song = test::CorpusSong(c.Name);
    ASSERT_TRUE(song.Readable) << c.Name;
    TMPEGAudio reader;
    reader.SetFileName(song.Path());
    ASSERT_TRUE(reader.Valid()) << c.Name;
    EXPECT_EQ(GbkToUtf8(reader.GetGuessedTitle()), c.Title) << c.Name;
    EXPECT_EQ(GbkToUtf8(reader.GetGuessedArtist()), c.Artist) << c.Name;
    EXPECT_EQ(GbkToUtf8(reader.Album()), c.Album) << c.Name;
    EXPECT_TRUE(GbkToUtf8Strictly(reader.GetGuessedTitle())) << c.Name;
    if (c.AsFfprobe) {
      EXPECT_EQ(song.Title, c.Title) << c.Name;
    }
  }
}

TEST(Mp3Tags, AGbkCommentReadsAsTheTitleDoes) {
  const auto bytes = TryReadWholeFile(test::CorpusSong("id3v2-gbk.mp3").Path());
  ASSERT_TRUE(bytes);
  const TId3v2Text text = ReadId3v2Text(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
  EXPECT_EQ(GbkToUtf8(text.Comment), "经典老歌");
}

// A title frame marked ISO-8859-1 with the given bytes, in an ID3v2.3 tag.
std::string TagWithLatin1Title(const std::string& bytes) {
  const std::string content = std::string(1, '\0') + bytes;
  std::string frame = "TIT2";
  frame += std::string{'\0', '\0', '\0', static_cast<char>(content.size()), '\0', '\0'};
  frame += content;
  std::string tag = "ID3";
  tag += std::string{'\3', '\0', '\0', '\0', '\0', '\0', static_cast<char>(frame.size())};
  return tag + frame;
}

TEST(Mp3Tags, Latin1FramesAreGbkOnlyWhenTheyHoldADoubleByteCharacter) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Title;  // UTF-8
  };
  const std::vector<TCase> cases = {
      {"GBK text", Utf8ToGbk("月亮代表我的心"), "月亮代表我的心"},
      {"GBK among ASCII", "Live " + Utf8ToGbk("演唱会") + " 2024", "Live 演唱会 2024"},
      {"a Latin-1 letter at the end", "Caf\xE9", "Café"},
      {"Latin-1 letters before spaces", "Caf\xE9 \xE0 Paris", "Café à Paris"},
      {"ASCII", "Song 1", "Song 1"},
  };
  for (const TCase& c : cases) {
    const std::string tag = TagWithLatin1Title(c.Bytes);
    const TId3v2Text text = ReadId3v2Text(reinterpret_cast<const uint8_t*>(tag.data()), tag.size());
    EXPECT_TRUE(text.Present) << c.Name;
    EXPECT_EQ(GbkToUtf8(text.Title), c.Title) << c.Name;
  }
}

}  // namespace
}  // namespace yoxa
