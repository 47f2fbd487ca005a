// Cleaning reply fields: the one-pass cleaning of a whole reply gives, field
// for field, exactly what converting each field whole with iconv and then
// replacing the three characters gives, on GBK text, other UTF-8 and garbage.
#include "service/transport/ReplyText.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/TextCodec.h"
#include "service/transport/CommReplies.h"

namespace yoxa {
namespace {

// The plain way: the whole field through the converter, then the
// replacements on whole GBK characters.
std::string ConvertedWhole(std::string_view text) {
  const std::string gbk = Utf8ToGbk(text);
  std::string out;
  for (size_t i = 0; i < gbk.size(); ++i) {
    const auto byte = static_cast<unsigned char>(gbk[i]);
    // Both bytes of a GBK character are copied together, because the second may be 0x5C, the code
    // of a backslash: BB 5C must stay as it is. A lead byte at the very end has no partner and
    // falls through to be copied alone.
    if (IsGbkLeadByte(byte) && i + 1 < gbk.size()) {
      out += gbk[i];
      out += gbk[++i];
    } else if (byte == '\\') {
      // The three ASCII characters become U+FF3C, U+2032 and U+301E, each in its GBK form.
      out += Utf8ToGbk("\xEF\xBC\xBC");
    } else if (byte == '\'') {
      out += Utf8ToGbk("\xE2\x80\xB2");
    } else if (byte == '"') {
      out += Utf8ToGbk("\xE3\x80\x9E");
    } else {
      out += gbk[i];
    }
  }
  return out;
}

// Comparing in hex keeps failure messages readable when the bytes are GBK or broken UTF-8.
std::string Hex(std::string_view bytes) { return BytesToHex(bytes); }

struct TCleanCase {
  const char* What;
  std::string Utf8;
};

TEST(ReplyTextClean, NamedFieldsComeOutAsTheWholeConversionMakesThem) {
  // Literals are split where a letter such as "b" follows an escape, as it would otherwise be read
  // as another hex digit. The NUL case passes its length, since the text would end at the first
  // NUL without it.
  const std::vector<TCleanCase> cases = {
      {"empty", ""},
      {"ASCII", "Song number 100001"},
      {"quotes", "a\"b\\c'd"},
      {"GBK text", GbkToUtf8("\xB3\xBF\xB9\xE2 \xC1\xD6\xCF\xA6\xD3\xEA")},
      {"GBK character with a backslash trail", GbkToUtf8("\xBB\x5C") + "\\"},
      {"character GBK lacks", "x\xE2\x82\xAC y"},  // U+20AC
      {"four-byte character",
       "a\xF0\x9F\x8E\xB5"
       "b"},
      {"truncated at the end", "ab\xE6\x99"},
      {"truncated before ASCII",
       "\xE6\x99"
       "A\xE6"},
      {"stray continuation bytes",
       "\x80\xBF"
       "x\xA8"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xC1\xBF"},
      {"surrogate", "\xED\xA0\x80z"},
      {"bytes past the range", "\xF5\x80\x80\x80\xFF\xFE"},
      {"the separator's bytes",
       "a\xA8\xB2\xBC\xC6\xD0"
       "b"},
      {"NUL bytes", std::string("a\0b\0", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(CleanReplyText(c.Utf8)), Hex(ConvertedWhole(c.Utf8))) << c.What;
  }
  // Checked against fixed bytes, not ConvertedWhole, so an error shared by both ways would still
  // show.
  EXPECT_EQ(CleanReplyText(GbkToUtf8("\xB3\xBF\xB9\xE2")), "\xB3\xBF\xB9\xE2");
}

TEST(ReplyTextClean, LongPlainRunsStopAtEveryQuoteAndCharacterWhereverItLies) {
  // Runs longer than the sixteen bytes looked at at once, each broken by one
  // byte that is not copied as it stands, at every place in and across them.
  const std::vector<std::string> stops = {"\"", "'", "\\", "\xE6\x99\xA8", "\xC3\xA9", "\x80", "\xFF"};
  for (const std::string& stop : stops) {
    // Places 0 to 48 cover every offset in three blocks of sixteen, the borders between them and
    // the spot just behind the run.
    for (size_t at = 0; at <= 48; ++at) {
      std::string field(48, 'a');
      // The pattern is 17 characters long, so it shifts by one against each block of sixteen and a
      // block copied to the wrong place would differ.
      for (size_t i = 0; i < field.size(); ++i) field[i] = static_cast<char>("0123456789,|Song "[i % 17]);
      field.insert(at, stop);
      // Another run longer than sixteen bytes and a second stop check that copying picks up
      // properly after the first.
      field += std::string(20, 'z') + stop + "tail";
      ASSERT_EQ(Hex(CleanReplyText(field)), Hex(ConvertedWhole(field))) << "stop " << Hex(stop) << " at " << at;
    }
  }
  const std::string plain(100'000, '7');
  EXPECT_EQ(CleanReplyText(plain), plain);
}

TEST(ReplyTextClean, AFieldTakenCleanIsTheCleanedTextAndOneThatNeedsCleaningStaysAsItWas) {
  const std::vector<std::string> fields = {"", "1001|1002|1003", std::string(70'000, 'x') + "\"",
                                           GbkToUtf8("\xB3\xBF\xB9\xE2"), "a'b"};
  for (const std::string& original : fields) {
    // A copy, because taking a clean field may empty it. Only a field whose text had to change is
    // promised to stay whole, so only then is it compared afterwards.
    std::string field = original;
    const std::string taken = TakeCleanReplyText(field);
    EXPECT_EQ(Hex(taken), Hex(ConvertedWhole(original))) << Hex(original.substr(0, 40));
    if (taken != original) {
      EXPECT_EQ(field, original) << "a field that needed cleaning is left whole";
    }
  }
}

// A field of random pieces: ASCII with quotes, UTF-8 of Chinese and of any
// other character, and broken UTF-8 of every kind.
std::string RandomField(std::mt19937& random) {
  // Both ends are included. Drawing from the caller's generator keeps the fields repeatable for a
  // given seed.
  auto pick = [&random](uint32_t from, uint32_t to) {
    return std::uniform_int_distribution<uint32_t>(from, to)(random);
  };
  // Encodes by hand so that any code point can be made: U+6668 gives E6 99 A8. It does not reject
  // surrogates; callers that want valid text must avoid them.
  auto utf8 = [](uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
      out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      out += static_cast<char>(0xC0 | (codePoint >> 6));
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      out += static_cast<char>(0xE0 | (codePoint >> 12));
      out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (codePoint >> 18));
      out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
  };
  std::string field;
  const uint32_t pieces = pick(0, 12);
  for (uint32_t i = 0; i < pieces; ++i) {
    // Values 0 to 9 are equally likely, so the paired cases, ASCII with quotes and Chinese, come
    // up twice as often as the others.
    switch (pick(0, 9)) {
      case 0:
      case 1:
        field += "aZ \"'\\?0"[pick(0, 7)];
        break;
      case 2:
      case 3:
        field += utf8(pick(0x4E00, 0x9FA5));
        break;
      case 4:
        field += utf8(pick(0x80, 0x7FF));
        break;
      case 5: {
        const uint32_t codePoint = pick(0x800, 0xFFFF);
        // Surrogates are no characters, so they are moved down by 0x800: D800 becomes D000 and
        // DFFF becomes D7FF, both valid.
        field += utf8(codePoint >= 0xD800 && codePoint <= 0xDFFF ? codePoint - 0x800 : codePoint);
        break;
      }
      case 6:
        field += utf8(pick(0x10000, 0x10FFFF));
        break;
      case 7:
        field += static_cast<char>(pick(0x80, 0xFF));
        break;
      case 8:
        // Keeps one or two bytes of a three-byte character. The next piece then follows directly,
        // so the break may lie before ASCII, before another character or at the end.
        field += utf8(pick(0x800, 0xFFFF)).substr(0, pick(1, 2));
        break;
      case 9:
        field += static_cast<char>(pick(0, 0x7F));
        break;
    }
  }
  return field;
}

TEST(ReplyTextClean, RandomFieldsComeOutAsTheWholeConversionMakesThem) {
  // The fixed seed repeats the same fields on each run with the same library, and a failure prints
  // the field in hex, ready to become a named case.
  std::mt19937 random(20260116);
  for (int i = 0; i < 20000; ++i) {
    const std::string field = RandomField(random);
    ASSERT_EQ(Hex(CleanReplyText(field)), Hex(ConvertedWhole(field))) << "field " << Hex(field);
  }
}

TEST(ReplyTextClean, AWholeReplyCleanedAtOnceGivesEveryFieldAsCleanedAlone) {
  std::mt19937 random(7);
  TStringList fields;
  for (int i = 0; i < 500; ++i) fields.push_back(RandomField(random));
  // An empty last field checks that the count and the final boundary survive.
  fields.push_back("");
  const TCleanReplyFields cleaned(fields);
  ASSERT_EQ(cleaned.Size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    // Each field is compared with its own conversion alone, so a character cut off at the end of
    // one field must not swallow the start of the next.
    EXPECT_EQ(Hex(cleaned.Field(i)), Hex(ConvertedWhole(fields[i]))) << "field " << i << ": " << Hex(fields[i]);
  }
}

}  // namespace
}  // namespace yoxa
