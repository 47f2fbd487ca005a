/*
 * Checks the hashes and text codings against fixed values and, for SHA-1, against the system's
 * sha1sum run on a temporary file. The text, stream and word forms of SHA-1 are also compared with
 * one another. Base64 and URL coding are tried in both directions. The tests share no state, but
 * the first needs sha1sum on the path.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <sstream>

#include "msn/core/SecHash.h"
#include "msn/core/zEncode.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

// What a tool of the system prints for a file, trimmed.
std::string ToolOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A tool that cannot start, or still runs after 30 seconds, gives an empty string, which fails
  // the caller's comparison.
  if (!process.waitForFinished(30000)) {
    return {};
  }
  return process.readAllStandardOutput().trimmed().toStdString();
}

TEST(Sha1OfText, MatchesSha1sumAcrossTheFinalBlockBoundaries) {
  test::TTempFolder folder;
  // Padding takes one byte and an eight-byte length: 55 bytes still fit a 64-byte block, 56 need a
  // second one.
  for (size_t length : {0u, 3u, 55u, 56u, 64u, 1000u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const auto file = folder.File("input" + std::to_string(length));
    WriteFileAtomically(file, text);
    const std::string expected = ToolOutput("sha1sum", {QString::fromStdString(file)}).substr(0, 40);
    EXPECT_EQ(BytesToHex(Sha1OfText(text)), QString::fromStdString(expected).toUpper().toStdString())
        << length << " bytes";
  }
  EXPECT_EQ(BytesToHex(Sha1OfText("abc")), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(TSecHash, WordsAreTheDigestMostSignificantByteFirst) {
  TSecHash hash;
  TSecHash::TDigest words{};
  hash.ComputeText("abc", words);
  EXPECT_EQ(words[0], 0xA9993E36u);
  EXPECT_EQ(words[4], 0x9CD0D89Du);
  EXPECT_EQ(TSecHash::DigestBytes(words), Sha1OfText("abc"));
}

TEST(Sha1OfStream, HashesFromTheStartAndPutsThePositionBack) {
  std::istringstream stream("abc");
  stream.seekg(2);
  EXPECT_EQ(Sha1OfStream(stream), Sha1OfText("abc"));
  EXPECT_EQ(stream.tellg(), 2);
}

TEST(Base64Encode, BreaksLinesAfter76CharactersUnlessOneLine) {
  const std::string bytes(120, 'x');
  const std::string lines = Base64Encode(bytes, false);
  EXPECT_EQ(lines.find("\r\n"), 76u);
  // 120 bytes give 160 characters, cut as 76 + 76 + 8, so two breaks add 4. A full last line, as
  // from 57 bytes, gets no break.
  EXPECT_EQ(lines.size(), 160u + 4u);
  EXPECT_EQ(Base64Encode(bytes, true).find('\r'), std::string::npos);
  EXPECT_EQ(Base64Encode(std::string(57, 'x'), false).find('\r'), std::string::npos);
  EXPECT_EQ(Base64Decode(Base64Encode("\x01\xff", true)), std::optional<std::string>("\x01\xff"));
}

TEST(Md5HexLower, GivesLowerCaseHex) {
  EXPECT_EQ(Md5HexLower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5HexLower("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

struct TUrlCase {
  std::string Text;
  std::string Coded;
};

TEST(UrlCoding, EscapesEverythingButLettersAndDigits) {
  for (const auto& c : std::vector<TUrlCase>{
           {"a b.c", "a%20b%2Ec"}, {"-_~@*", "%2D%5F%7E%40%2A"}, {test::G("中"), "%D6%D0"}, {"AZaz09", "AZaz09"}}) {
    EXPECT_EQ(UrlEncodeText(c.Text), c.Coded);
    EXPECT_EQ(UrlDecodeText(c.Coded), c.Text);
  }
}

TEST(UrlCoding, DecodingKeepsWhatIsNoEscape) {
  EXPECT_EQ(UrlDecodeText("ab%4"), "ab%4");
  // The percent sign goes and the pair after it stays, as HexPairToChar gives back a pair that is
  // not hex.
  EXPECT_EQ(UrlDecodeText("a%zzb"), "azzb");
  EXPECT_EQ(UrlDecodeText("a+b%2b"), "a+b+");
  EXPECT_EQ(HexPairToChar('4', 'a'), "J");
  EXPECT_EQ(HexPairToChar('g', '1'), "g1");
}

}  // namespace
}  // namespace yoxa
