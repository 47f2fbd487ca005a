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

// Songs that read alike; how ffprobe reads them is checked with the whole
// corpus.
struct TTaggedSongs {
  std::vector<const char*> Names;
  const char* Title;  // UTF-8, as the upload guesses it
  const char* Artist;
  const char* Album;
};

const std::vector<TTaggedSongs> kTaggedSongs = {
    {{"id3v2-gbk.mp3", "eyed3-v23-utf16.mp3", "eyed3-v24-utf8.mp3"}, "月亮代表我的心", "邓丽君", "经典老歌"},
    {{"unsync-v23.mp3", "unsync-v24.mp3", "exthdr-v23.mp3"}, "月亮代表我的心", "邓丽君", ""},
    {{"exthdr-v24.mp3"}, "月亮代表我的心", "Unknow Artist", ""},
    {{"eyed3-latin1.mp3"}, "Café", "Latin Singer", ""},
    {{"id3v2-latin1.mp3"}, "Café Song", "Latin Singer", "Latin Album"},
    // ID3v2 gives the fields it holds, ID3v1 the others.
    {{"v1-gbk-fills-v2.mp3"}, "月亮代表我的心", "Unknow Artist", "V1 Album"},
    {{"both-tags.mp3", "v24-footer.mp3", "zero-padding.mp3"}, "测试标题", "歌手", "专辑"},
    // id3v2 -1 cut "A" and 15 characters at 30 bytes, inside the 15th.
    {{"id3v1-gbk-cut.mp3"}, "A月亮代表我的心月亮代表我的心", "邓丽君", ""},
};

TEST(Mp3Tags, SongsOfTheTaggersReadAsTheyWereTagged) {
  for (const TTaggedSongs& c : kTaggedSongs) {
    for (const char* name : c.Names) {
      const test::TCorpusSong song = test::CorpusSong(name);
      ASSERT_TRUE(song.Readable) << name;
      TMPEGAudio reader;
      reader.SetFileName(song.Path());
      ASSERT_TRUE(reader.Valid()) << name;
      EXPECT_EQ(GbkToUtf8(reader.GetGuessedTitle()), c.Title) << name;
      EXPECT_EQ(GbkToUtf8(reader.GetGuessedArtist()), c.Artist) << name;
      EXPECT_EQ(GbkToUtf8(reader.Album()), c.Album) << name;
      EXPECT_TRUE(GbkToUtf8Strictly(reader.GetGuessedTitle())) << name;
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
