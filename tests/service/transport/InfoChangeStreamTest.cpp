// The keyed scrambler's block layout, as old settings files hold it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "service/transport/InfoChangeStream.h"

namespace yoxa {
namespace {

// Checks the scrambler's stored block byte by byte and then through round trips. A block is a run
// of little-endian 32-bit words: the key in clear, the text length, and one cell per character,
// with length and cells XORed with the key's complement. Two helpers build such blocks without the
// encoder, so that decoding is also tested on lengths and cells the encoder would not write.
// Convert works in both directions, and its result is then read from the same stream object
// through Buffer, GetText and Key.
void AppendWord(std::string& block, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) {
    block.push_back(static_cast<char>((word >> shift) & 0xFF));
  }
}

// A block with the given key and length word and `cells` cells of 'x'.
std::string MakeBlock(uint32_t key, uint32_t lengthWord, int cells) {
  std::string block;
  AppendWord(block, key);
  AppendWord(block, lengthWord);
  for (int i = 0; i < cells; ++i) {
    AppendWord(block, static_cast<uint32_t>('x') ^ ~key);
  }
  return block;
}

// What GetText gives after a failed decode. Being spaces, it differs from the empty text of a
// valid block with length 0.
const std::string kBlanks(TInfoChangeStream::kFailureTextLength, ' ');

TEST(InfoChangeStream, AbcWithKeyZeroGivesTheTwentyBytes) {
  TInfoChangeStream stream;
  ASSERT_TRUE(stream.Convert("abc", nullptr, TInfoChangeStream::kEncode, 0));
  // The size is given because the text starts with zero bytes. With key 0 the complement is all
  // ones: length 3 becomes FFFFFFFC, stored as FC FF FF FF, and 'a' (0x61) becomes 9E.
  const std::string expected(
      "\x00\x00\x00\x00"
      "\xFC\xFF\xFF\xFF"
      "\x9E\xFF\xFF\xFF"
      "\x9D\xFF\xFF\xFF"
      "\x9C\xFF\xFF\xFF",
      20);
  EXPECT_EQ(stream.Buffer(), expected);
  std::string saved = "old content";
  ASSERT_TRUE(stream.SaveToStream(&saved));
  EXPECT_EQ(saved, expected);
  EXPECT_FALSE(stream.SaveToStream(nullptr));
}

TEST(InfoChangeStream, EmptyTextIsTheKeyAndItsComplement) {
  TInfoChangeStream stream;
  ASSERT_TRUE(stream.Convert("", nullptr, TInfoChangeStream::kEncode, 0x01020304));
  EXPECT_EQ(stream.Buffer(), std::string("\x04\x03\x02\x01\xFB\xFC\xFD\xFE", 8));
  const std::string block = stream.Buffer();
  TInfoChangeStream reader;
  // The key argument is 0 here, yet Key gives 0x01020304 afterwards: decoding takes the key from
  // the block.
  ASSERT_TRUE(reader.Convert("", &block, TInfoChangeStream::kDecode, 0));
  EXPECT_EQ(reader.GetText(), "");
  EXPECT_EQ(reader.Key(), 0x01020304);
}

struct TRoundTripCase {
  const char* Name;
  std::string Text;
  int32_t Key;
};

TEST(InfoChangeStream, TextsComeBackWithAnyKey) {
  std::string allBytes;
  // Byte zero is left out, so the text has 255 characters.
  for (int byte = 1; byte < 256; ++byte) {
    allBytes.push_back(static_cast<char>(byte));
  }
  const std::vector<TRoundTripCase> cases = {
      {"letters", "secret", 0},
      {"GBK password", Utf8ToGbk("我的密码123"), 0x12345678},
      {"every byte value", allBytes, -1},
      {"longest text", std::string(TInfoChangeStream::kMaxChars, 'p'), std::numeric_limits<int32_t>::min()},
      {"tick-count key", "abc", 86'400'000},
  };
  for (const TRoundTripCase& c : cases) {
    TInfoChangeStream writer;
    ASSERT_TRUE(writer.Convert(c.Text, nullptr, TInfoChangeStream::kEncode, c.Key)) << c.Name;
    // Two leading words and four bytes per character: "secret" takes 8 + 24 = 32 bytes.
    EXPECT_EQ(writer.Buffer().size(), 8 + 4 * c.Text.size()) << c.Name;
    const std::string block = writer.Buffer();
    TInfoChangeStream reader;
    ASSERT_TRUE(reader.Convert("", &block, TInfoChangeStream::kDecode, 0)) << c.Name;
    EXPECT_EQ(reader.GetText(), c.Text) << c.Name;
  }
}

TEST(InfoChangeStream, EveryCellCarriesTheWholeComplementedKey) {
  TInfoChangeStream stream;
  ASSERT_TRUE(stream.Convert("A", nullptr, TInfoChangeStream::kEncode, 0x12345678));
  // 'A' (0x41) XOR ~0x12345678 = 0xEDCBA9C6.
  EXPECT_EQ(stream.Buffer().substr(8), std::string("\xC6\xA9\xCB\xED", 4));
}

TEST(InfoChangeStream, OnlyTheLowByteOfACellIsRead) {
  std::string block = MakeBlock(0, ~0u ^ 1u, 0);
  // XOR with all ones gives 0xEDCB0061. The decoder keeps 0x61 and ignores the rest instead of
  // refusing the cell.
  AppendWord(block, 0x1234FF9Eu);  // low byte 0x9E: 'a'
  TInfoChangeStream reader;
  ASSERT_TRUE(reader.Convert("", &block, TInfoChangeStream::kDecode, 0));
  EXPECT_EQ(reader.GetText(), "a");
}

struct TLengthCase {
  const char* Name;
  uint32_t Key;
  int32_t Length;  // decoded from the length word
  int Cells;
  bool Decodes;
};

TEST(InfoChangeStream, LengthWordBoundsTheText) {
  const std::vector<TLengthCase> cases = {
      {"15,001 characters", 0x55AA55AAu, 15001, 15001, true},
      {"15,002 characters", 0x55AA55AAu, 15002, 15002, false},
      {"negative length", 7u, -5, 0, false},
      {"cells missing at the end", 7u, 3, 2, false},
  };
  for (const TLengthCase& c : cases) {
    // XOR with the complement hides the length, and the decoder undoes it the same way. The 15,002
    // row has all its cells, so the length limit alone refuses it, while the last row claims 3
    // cells and holds 2.
    const std::string block = MakeBlock(c.Key, ~c.Key ^ static_cast<uint32_t>(c.Length), c.Cells);
    TInfoChangeStream reader;
    EXPECT_EQ(reader.Convert("", &block, TInfoChangeStream::kDecode, 0), c.Decodes) << c.Name;
    if (c.Decodes) {
      EXPECT_EQ(reader.GetText(), std::string(static_cast<std::size_t>(c.Length), 'x')) << c.Name;
    } else {
      EXPECT_EQ(reader.GetText(), kBlanks) << c.Name;
    }
  }
}

TEST(InfoChangeStream, EmptyOrShortStreamFailsWithBlanks) {
  // Anything under 8 bytes cannot hold the key and length words. Sizes are given explicitly so
  // that the zero bytes count.
  for (const std::string& block : {std::string(), std::string("\x00\x00\x00", 3), std::string(7, '\0')}) {
    TInfoChangeStream reader;
    EXPECT_FALSE(reader.Convert("", &block, TInfoChangeStream::kDecode, 0)) << block.size();
    EXPECT_EQ(reader.GetText(), kBlanks);
  }
}

TEST(InfoChangeStream, TooLongTextIsNotEncoded) {
  TInfoChangeStream stream;
  ASSERT_TRUE(stream.Convert("abc", nullptr, TInfoChangeStream::kEncode, 0));
  EXPECT_FALSE(
      stream.Convert(std::string(TInfoChangeStream::kMaxChars + 1, 'p'), nullptr, TInfoChangeStream::kEncode, 0));
  // The earlier block is cleared, so a caller that overlooks the failure cannot save "abc" in
  // place of the refused text.
  EXPECT_TRUE(stream.Buffer().empty());
}

TEST(InfoChangeStream, DecodingWithoutAStreamOrAnUnknownDirectionDoesNothing) {
  TInfoChangeStream stream;
  ASSERT_TRUE(stream.Convert("abc", nullptr, TInfoChangeStream::kEncode, 9));
  const std::string block = stream.Buffer();
  EXPECT_FALSE(stream.Convert("other", nullptr, TInfoChangeStream::kDecode, 0));
  EXPECT_FALSE(stream.Convert("other", &block, 2, 0));
  // Unlike a text that is too long, a call refused for its arguments leaves text, block and key
  // from the previous conversion in place.
  EXPECT_EQ(stream.GetText(), "abc");
  EXPECT_EQ(stream.Buffer(), block);
  EXPECT_EQ(stream.Key(), 9);
}

}  // namespace
}  // namespace yoxa
