// GBK <-> UTF-8 / UTF-16 conversions and the double-byte-aware case rules.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/QtText.h"
#include "platform/TextCodec.h"

namespace yoxa {
namespace {

struct TCodecCase {
  const char* Name;
  std::string Gbk;
  std::string Utf8;
};

class GbkUtf8RoundTrip : public testing::TestWithParam<TCodecCase> {};

// Every case is well-formed text with a form in both encodings, so one table can check both
// directions, and the UTF-16 and QString routes must agree with the byte strings.
TEST_P(GbkUtf8RoundTrip, ConvertsBothWays) {
  const TCodecCase& c = GetParam();
  EXPECT_EQ(GbkToUtf8(c.Gbk), c.Utf8);
  EXPECT_EQ(Utf8ToGbk(c.Utf8), c.Gbk);
  // Into a buffer that still holds an earlier, longer text.
  std::string reused = "an earlier text, longer than any of these";
  Utf8ToGbkInto(c.Utf8, reused);
  EXPECT_EQ(reused, c.Gbk);
  const std::u16string utf16 = GbkToUtf16(c.Gbk);
  EXPECT_EQ(Utf16ToGbk(utf16), c.Gbk);
  // The length is passed explicitly, so the text's end does not depend on a terminating NUL.
  EXPECT_EQ(GbkToQString(c.Gbk), QString::fromUtf8(c.Utf8.data(), static_cast<int>(c.Utf8.size())));
  EXPECT_EQ(QStringToGbk(QString::fromUtf8(c.Utf8.data(), static_cast<int>(c.Utf8.size()))), c.Gbk);
}

INSTANTIATE_TEST_SUITE_P(Texts, GbkUtf8RoundTrip,
                         testing::Values(TCodecCase{"Empty", "", ""}, TCodecCase{"Ascii", "abc 123", "abc 123"},
                                         TCodecCase{"Chinese", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
                                         // "输入关键字", the search box's initial text
                                         TCodecCase{"SearchPrompt", "\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6",
                                                    "\xE8\xBE\x93\xE5\x85\xA5\xE5\x85\xB3\xE9\x94\xAE\xE5\xAD\x97"},
                                         TCodecCase{"Mixed",
                                                    "a\xD6\xD0"
                                                    "b",
                                                    "a\xE4\xB8\xAD"
                                                    "b"}),
                         [](const testing::TestParamInfo<TCodecCase>& info) { return info.param.Name; });

struct TBadCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

class UnconvertibleBecomesQuestionMark : public testing::TestWithParam<TBadCase> {};

TEST_P(UnconvertibleBecomesQuestionMark, FromUtf8) { EXPECT_EQ(Utf8ToGbk(GetParam().Input), GetParam().Expected); }

// The number of question marks follows characters, not bytes: the emoji's four bytes give one, and
// so do the two bytes of a character cut off at the end. The text around them stays.
INSTANTIATE_TEST_SUITE_P(Utf8, UnconvertibleBecomesQuestionMark,
                         testing::Values(TBadCase{"EmojiHasNoGbkForm",
                                                  "a\xF0\x9F\x98\x80"
                                                  "b",
                                                  "a?b"},
                                         TBadCase{"InvalidByte",
                                                  "a\xFF"
                                                  "b",
                                                  "a?b"},
                                         TBadCase{"CutAtTheEnd", "a\xE4\xB8", "a?"}),
                         [](const testing::TestParamInfo<TBadCase>& info) { return info.param.Name; });

TEST(TextCodec, BrokenGbkBecomesQuestionMarksAndKeepsTheRest) {
  EXPECT_EQ(GbkToUtf8("a\xD6"), "a?");       // lead byte cut off at the end
  EXPECT_EQ(GbkToUtf8("\x81\x30x"), "?0x");  // lead byte before a byte that cannot follow it
  EXPECT_EQ(GbkToUtf16("a\xD6"), std::u16string(u"a?"));
}

// Unlike GbkToUtf8, which puts '?' for a broken byte, this form keeps the byte's value, so
// converting back loses nothing.
TEST(TextCodec, TheLosslessFormEscapesEveryByteNoCharacterTakesAndUtf8ToGbkRestoresIt) {
  struct TCase {
    const char* Gbk;
    const char* Utf8;
  };
  // A byte outside any character becomes the private-use character U+F700 plus the byte. For 0xD6
  // that is U+F7D6, in UTF-8 EF 9F 96, and 0x81 gives U+F781, or EF 9E 81. Utf8ToGbk turns that
  // range back into single bytes.
  const std::vector<TCase> cases = {
      {"a\xD6", "a\xEF\x9F\x96"},  // a lead byte cut off at the end
      {"\x81\x30x",
       "\xEF\x9E\x81"
       "0x"},                        // a lead byte before a byte that cannot follow it
      {"\xD6\xD0", "\xE4\xB8\xAD"},  // a whole character converts as usual
      {"\xFF", "\xEF\x9F\xBF"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Gbk);
    EXPECT_EQ(GbkToUtf8Lossless(each.Gbk), each.Utf8);
    EXPECT_EQ(Utf8ToGbk(each.Utf8), each.Gbk);
  }
  // Every byte string comes back as it was.
  std::string all;
  // From 0x81 on, the rising bytes join into pairs, 0x81 0x82 up to 0xFD 0xFE, and 0xFF is left
  // alone. The string thus mixes ASCII, pairs and stray bytes.
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Utf8ToGbk(GbkToUtf8Lossless(all)), all);
}

TEST(TextCodec, Utf16WithoutGbkFormBecomesQuestionMark) {
  EXPECT_EQ(Utf16ToGbk(u"x\U0001F600y"), "x?y");  // a surrogate pair is one character
  // A lone half of a surrogate pair cannot be written in a literal, so it is built from its
  // number. It gives one question mark and must not swallow the "z" behind it.
  EXPECT_EQ(Utf16ToGbk(std::u16string(1, char16_t(0xD800)) + u"z"), "?z");
}

// Lead bytes run from 0x81 to 0xFE, both included; the values checked lie on either side of both
// borders.
TEST(TextCodec, LeadByteRange) {
  EXPECT_FALSE(IsGbkLeadByte(0x80));
  EXPECT_TRUE(IsGbkLeadByte(0x81));
  EXPECT_TRUE(IsGbkLeadByte(0xFE));
  EXPECT_FALSE(IsGbkLeadByte(0xFF));
  EXPECT_FALSE(IsGbkLeadByte('A'));
}

// 0x81 0x61 is one double-byte character whose second byte looks like 'a'.
TEST(TextCodec, CaseRulesLeaveDoubleByteCharactersAlone) {
  // The literals are split because a hex escape takes in all hex digits that follow: "\x81a" would
  // be one oversized escape, not two bytes.
  EXPECT_EQ(GbkUpperCase("ab\x81"
                         "a"
                         "cd"),
            "AB\x81"
            "a"
            "CD");
  EXPECT_EQ(GbkLowerCase("AB\x81"
                         "A"
                         "CD"),
            "ab\x81"
            "A"
            "cd");
  EXPECT_TRUE(GbkSameText("Hello\xD6\xD0", "hELLO\xD6\xD0"));
  // These are two different characters, 0x81 0x61 and 0x81 0x41. Ignoring case on the second byte
  // would wrongly make them equal.
  EXPECT_FALSE(
      GbkSameText("\x81"
                  "a",
                  "\x81"
                  "A"));
  EXPECT_FALSE(GbkSameText("abc", "abcd"));
}

// The friends page orders names by this without lowering them first: it must
// give the order of the lowered texts for every pair, whichever side a
// double-byte character, a lone lead byte or a prefix is on.
TEST(TextCodec, LowerCaseOrderAgreesWithComparingTheLoweredTexts) {
  // "Z" and "[" show why raw bytes will not do: 'Z' (0x5A) sorts before '[' (0x5B), but 'z' (0x7A)
  // sorts after it. In "\xFF" "A" the first byte is no lead byte, so the "A" is lowered, while in
  // "\x81" "A" it must stay. The last two contain a NUL, which must not end the comparison.
  const std::vector<std::string> names = {"",
                                          "a",
                                          "A",
                                          "Z",
                                          "[",
                                          "abc",
                                          "ABCD",
                                          "abC",
                                          "\x81",
                                          "\x81"
                                          "A",
                                          "\x81"
                                          "a",
                                          "A\x81",
                                          "a\x81"
                                          "Ab",
                                          "\xD6\xD0"
                                          "B",
                                          "\xD6\xD0"
                                          "a",
                                          "\xFF"
                                          "A",
                                          "\xFE\xFE\x81",
                                          "x\x81"
                                          "A",
                                          std::string("A\0b", 3),
                                          std::string("a\0", 2)};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      // The 20 names give 400 ordered pairs, including each name with itself, where the answer
      // must be false. std::string compares bytes as unsigned, so bytes from 0x80 up come after
      // ASCII.
      EXPECT_EQ(GbkLowerCaseLess(a, b), GbkLowerCase(a) < GbkLowerCase(b))
          << "\"" << BytesToHex(a) << "\" < \"" << BytesToHex(b) << "\"";
    }
  }
}

TEST(TextCodec, BinaryValuesAsHexText) {
  EXPECT_EQ(BytesToHex(std::string("\x00\xAB\x10", 3)), "00AB10");
  EXPECT_EQ(HexToBytes("00ab10"), std::string("\x00\xAB\x10", 3));
  // Empty text is a valid value of no bytes, distinct from nullopt, which marks an odd number of
  // digits or a character that is no hex digit.
  EXPECT_EQ(HexToBytes(""), "");
  EXPECT_EQ(HexToBytes("ABC"), std::nullopt);
  EXPECT_EQ(HexToBytes("0G"), std::nullopt);
}

TEST(TextCodec, TellsWellFormedUtf8FromOtherBytes) {
  struct TCase {
    std::string Bytes;
    bool Valid;
  };
  // Several invalid cases have lead and continuation bytes in the right places and fail by value
  // alone: C0 AF encodes 0x2F in two bytes where one is enough, and F4 90 80 80 stands for
  // 0x110000, one past the last code point.
  const TCase cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xE6\xA0\x87\xE9\xA2\x98", true},  // 标题
      {"\xF0\x9F\x8E\xB5", true},          // a four-byte character
      {"\xB1\xEA\xCC\xE2", false},         // 标题 in GBK
      {"\xE6\xA0", false},                 // cut short
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"a\x80"
       "b",
       false},  // a lone continuation byte
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << BytesToHex(c.Bytes);
  }
}

TEST(TextCodec, ConvertsOnSeveralThreadsAtOnce) {
  const std::string gbk = "\xCA\xE4\xC8\xEB\xB9\xD8\xBC\xFC\xD7\xD6";
  // The expected text is made before any thread starts, so the threads compare against a result
  // obtained without competition.
  const std::string utf8 = GbkToUtf8(gbk);
  std::vector<std::thread> threads;
  // One counter per thread: no two threads write the same element, so no lock is needed, and the
  // counters are read after all joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // State shared between calls without protection could mix up texts here, so both
        // directions run 2000 times in each of the four threads.
        if (GbkToUtf8(gbk) != utf8 || Utf8ToGbk(utf8) != gbk) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace yoxa
