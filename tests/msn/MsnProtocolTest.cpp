/*
 * Feeds hand-built strings and bytes to the MSN text and packet helpers and compares the results
 * with fixed values. The packet and file-block helpers work on whatever a read has brought, so
 * their tests leave half a unit in the buffer and go on once the rest is there. TMsnftp holds what
 * the file receiver keeps between such reads: the stream, the code, the byte count and the flag
 * that more is wanted. The digest of the picture file comes from openssl, apart from the tested
 * code.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <memory>

#include "msn/core/zEncode.h"
#include "msn/session/zMsnProtocol.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::Bytes;

TEST(SplitCommandWords, RunsOfBlanksGiveNoEmptyWords) {
  // The old word must vanish: the call replaces the list rather than adding to it, also for an
  // empty line.
  std::vector<std::string> words{"old"};
  SplitCommandWords("  MSG  a@b.c Nick 120 ", words);
  EXPECT_EQ(words, (std::vector<std::string>{"MSG", "a@b.c", "Nick", "120"}));
  SplitCommandWords("", words);
  EXPECT_TRUE(words.empty());
}

TEST(StatusCodes, FollowThePresenceOrder) {
  EXPECT_EQ(MsnStatusFromCode("FLN"), msOffline);
  EXPECT_EQ(MsnStatusFromCode("IDL"), msIdle);
  // Codes match by exact case, and -1 marks a text that is no status.
  EXPECT_EQ(MsnStatusFromCode("nln"), -1);
  EXPECT_EQ(MsnStatusCodes[msOutToLunch], std::string("LUN"));
}

TEST(HexNumber, ReadsWithOrWithoutDollar) {
  EXPECT_EQ(HexNumber("ff"), 255u);
  EXPECT_EQ(HexNumber("$ff"), 255u);
  EXPECT_EQ(HexNumber(""), 0u);
  EXPECT_EQ(HexNumber("$"), 0u);
  EXPECT_EQ(HexNumber("fg"), 0u);
  // Nine digits do not fit 32 bits. Bad input gives 0, so a caller can't tell it from a real zero.
  EXPECT_EQ(HexNumber("123456789"), 0u);
}

TEST(ParseImFormat, FillsTheFontFromTheHeader) {
  TFont font;
  // Set beforehand to show that EF is the full list of effects: "bi" names bold and italic, so
  // underline is cleared.
  font.Underline = true;
  // CO, CS and PF are read as hexadecimal: ff is 255, 86 is 0x86 and 22 is 0x22.
  ParseImFormat("FN=%E5%AE%8B%E4%BD%93; EF=bi; CO=ff; CS=86; PF=22", font);
  EXPECT_EQ(font.Name, test::G("宋体"));
  EXPECT_TRUE(font.Bold);
  EXPECT_TRUE(font.Italic);
  EXPECT_FALSE(font.Underline);
  EXPECT_FALSE(font.StrikeOut);
  EXPECT_EQ(font.Color, 255u);
  EXPECT_EQ(font.Charset, 0x86);
  EXPECT_EQ(font.Pitch, 0x22);
  ParseImFormat("CO=$ff;", font);
  EXPECT_EQ(font.Color, 255u);
  TFont untouched;
  untouched.Name = "Arial";
  ParseImFormat("", untouched);
  EXPECT_EQ(untouched.Name, "Arial");
}

TEST(ParseImFormat, LongFaceNamesAreCutWithoutSplittingACharacter) {
  TFont font;
  std::string face;
  // Twenty multi-byte characters are more than the name may hold; 30 bytes still end on a
  // character's edge.
  for (int i = 0; i < 20; ++i) face += UrlEncodeText("中");
  ParseImFormat("FN=" + face + ";", font);
  EXPECT_EQ(font.Name.size(), 30u);
}

TEST(TMsnStringList, ValuesAreTrimmedAndNamesIgnoreCase) {
  TMsnStringList list;
  list.SetSeparator(':');
  list.SetText("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8 \r\nX-MMS-IM-Format: FN=A\r\n");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Value("content-type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(list.Value("Absent"), "");
  EXPECT_EQ(list.NameAt(2), "X-MMS-IM-Format");
  // The blank after the colon belongs to the value: Text() writes it as given, while Value() trims
  // it. A new name goes to the end.
  list.SetValue("MIME-Version", " 2.0");
  list.SetValue("TypingUser", " a@b.c");
  TMsnStringList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.Text(),
            "MIME-Version: 2.0\r\nContent-Type: text/plain; charset=UTF-8 \r\nX-MMS-IM-Format: FN=A\r\n"
            "TypingUser: a@b.c\r\n");
}

TEST(MsnObject, MatchesOpensslDigestsAndNamesOnlyTheFile) {
  test::TTempFolder folder;
  // Dots in the folder name show that Location is the last part of the path and not cut at the
  // first dot.
  std::filesystem::create_directories(folder / "my.pics.d");
  const auto file = folder / "my.pics.d" / "face.png";
  WriteFileAtomically(file, std::string(1000, '\x89') + "PNG");
  QProcess openssl;
  // The path goes in as the shell's $0, so its characters need no quoting inside the script.
  openssl.start("sh", {"-c", "openssl dgst -sha1 -binary \"$0\" | base64", QString::fromStdString(file.string())});
  ASSERT_TRUE(openssl.waitForFinished(30000));
  const std::string sha1d = openssl.readAllStandardOutput().trimmed().toStdString();

  std::string text;
  MsnObjectOfFile("User@Example.COM", file, 3, "AAA=", text);
  // SHA1C covers names and values run together without separators, in the order of the attributes
  // and with the lowered login. The size is 1000 + 3 bytes.
  const std::string fields = "Creatoruser@example.comSize1003Type3Locationface.pngFriendlyAAA=SHA1D" + sha1d;
  EXPECT_EQ(text,
            "<msnobj Creator=\"user@example.com\" Size=\"1003\" Type=\"3\" Location=\"face.png\" "
            "Friendly=\"AAA=\" SHA1D=\"" +
                sha1d + "\" SHA1C=\"" + Base64Encode(Sha1OfText(fields), true) + "\"/>");
  // The text of the call before must be emptied, or a missing file would seem to have an object.
  MsnObjectOfFile("a", folder / "missing.png", 3, "AAA=", text);
  EXPECT_EQ(text, "");
}

TEST(UriLogin, TakesTheLoginOutOfABracketedAddress) {
  EXPECT_EQ(UriLogin("<msnmsgr:a@b.c>"), "a@b.c");
  EXPECT_EQ(UriLogin("a@b.c"), "");
}

TEST(P2PPackets, OnlyWholePacketsAreTaken) {
  std::string buffer = Bytes({0, 0, 0, 0});
  // A value no packet here has, so that the 0 below must come from the call.
  uint32_t length = 99;
  std::string packet;
  // A packet of length 0 alone in the buffer is taken at once.
  EXPECT_TRUE(ExtractP2PPacket(buffer, length, packet));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(packet, "");
  EXPECT_TRUE(buffer.empty());
  // Three bytes are less than the four of the length itself.
  buffer = Bytes({3, 0, 0});
  EXPECT_FALSE(ExtractP2PPacket(buffer, length, packet));
  buffer = Bytes({3, 0, 0, 0, 'a', 'b'});
  EXPECT_FALSE(ExtractP2PPacket(buffer, length, packet));
  // Completes the three announced bytes; what follows the packet stays in the buffer.
  buffer += "cNEXT";
  EXPECT_TRUE(ExtractP2PPacket(buffer, length, packet));
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(packet, "abc");
  EXPECT_EQ(buffer, "NEXT");
  // A sum in 32 bits would wrap: 4294967295 + 4 gives 3, and the five bytes here would pass for a
  // whole packet.
  buffer = Bytes({0xff, 0xff, 0xff, 0xff, 1});
  EXPECT_FALSE(ExtractP2PPacket(buffer, length, packet));
}

TEST(P2PPackets, EveryWholePacketOfAReadIsTakenFromItsPosition) {
  const std::string buffer =
      Bytes({0, 0, 0, 0}) + Bytes({3, 0, 0, 0}) + "abc" + Bytes({2, 0, 0, 0}) + "de" + Bytes({5, 0, 0, 0}) + "fg";
  size_t at = 0;
  std::string_view packet;
  std::vector<std::string> taken;
  while (TakeP2PPacket(buffer, at, packet)) taken.emplace_back(packet);
  EXPECT_EQ(taken, (std::vector<std::string>{"", "abc", "de"}));
  // The half packet at the end stays for the next read; the buffer is as it was.
  EXPECT_EQ(at, 4u + 7u + 6u);
  EXPECT_EQ(buffer.size(), at + 6);
  // A position at or behind the end must give nothing and stay put.
  for (const size_t from : {buffer.size(), buffer.size() + 1}) {
    size_t past = from;
    EXPECT_FALSE(TakeP2PPacket(buffer, past, packet));
    EXPECT_EQ(past, from);
  }
  const std::string huge = Bytes({0xff, 0xff, 0xff, 0xff, 1});
  at = 0;
  EXPECT_FALSE(TakeP2PPacket(huge, at, packet));
  EXPECT_EQ(at, 0u);
}

TEST(P2PPackets, SplitGivesHeaderAndTheDataItsLengthNames) {
  std::string header(kP2PHeaderBytes, '\0');
  // The data length stands at offset 24 of the header. It says 2, so the z is left out, yet the
  // whole packet leaves the buffer.
  header[24] = 2;
  std::string body = header + "xyz";
  std::string buffer = Bytes({static_cast<int>(body.size()), 0, 0, 0}) + body;
  std::string gotHeader;
  std::string data;
  ASSERT_TRUE(SplitP2PPacket(buffer, gotHeader, data));
  EXPECT_EQ(gotHeader, header);
  EXPECT_EQ(data, "xy");
  EXPECT_TRUE(buffer.empty());
}

// Builds a block: a kind byte, then the data size in two bytes, low one first. 2045 is 0x07FD and
// goes out as FD 07.
std::string Block(const std::string& data, int kind = 0) {
  return Bytes({kind, static_cast<int>(data.size() & 0xFF), static_cast<int>(data.size() >> 8)}) + data;
}

// Folder comes before File, which is built from it, and Stream after both, so the stream closes
// before the folder object ends.
struct TMsnftp {
  test::TTempFolder Folder;
  std::filesystem::path File = Folder / "song.mp3";
  TMsnftpFile Stream = NoMsnftpFile();
  int Code = -1;
  int64_t Received = -1;
  bool Receiving = true;
  bool Read(std::string& buffer, uint32_t expected) {
    return ReadMsnftpBlocks(buffer, File, Stream, Code, Received, Receiving, expected, 0);
  }
};

TEST(ReadMsnftpBlocks, WritesWholeBlocksUntilTheExpectedSize) {
  TMsnftp t;
  // Two of the three header bytes: nothing is taken and no file is made yet.
  std::string buffer = Bytes({0, 5});
  EXPECT_FALSE(t.Read(buffer, 8));
  EXPECT_EQ(buffer.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(t.File));
  // The second block is cut after its header and the f, so 5 of 8 bytes count until "gh" arrives.
  buffer = Block("abcde") + Block("fgh").substr(0, 4);
  EXPECT_FALSE(t.Read(buffer, 8));
  EXPECT_EQ(t.Code, 0);
  EXPECT_TRUE(t.Receiving);
  EXPECT_EQ(t.Received, 5);
  buffer += "gh";
  EXPECT_TRUE(t.Read(buffer, 8));
  EXPECT_FALSE(t.Receiving);
  t.Stream.reset();
  EXPECT_EQ(ReadWholeFile(t.File), "abcdefgh");
}

TEST(ReadMsnftpBlocks, StopsWithTheCodeOfWhatWentWrong) {
  {
    TMsnftp t;
    std::string buffer = Block("", 1);
    EXPECT_FALSE(t.Read(buffer, 8));
    EXPECT_EQ(t.Code, mfcSenderCancelled);
    EXPECT_FALSE(t.Receiving);
  }
  {
    TMsnftp t;
    // A block of another kind neither ends the transfer nor sets an error code.
    std::string buffer = Block("ab", 2);
    EXPECT_FALSE(t.Read(buffer, 8));
    EXPECT_EQ(t.Code, 0);
    EXPECT_TRUE(t.Receiving);
  }
  {
    // A file already there is never replaced.
    TMsnftp t;
    WriteFileAtomically(t.File, "mine");
    std::string buffer = Block("ab");
    EXPECT_FALSE(t.Read(buffer, 8));
    EXPECT_EQ(t.Code, mfcCannotCreate);
    EXPECT_EQ(ReadWholeFile(t.File), "mine");
  }
  {
    // More than announced ends the transfer instead of writing on.
    TMsnftp t;
    // 4 + 4 is over the announced 6, so the second block is not written, not even in part.
    std::string buffer = Block("abcd") + Block("efgh");
    EXPECT_FALSE(t.Read(buffer, 6));
    EXPECT_EQ(t.Code, mfcPeerError);
    EXPECT_FALSE(t.Receiving);
    t.Stream.reset();
    EXPECT_EQ(ReadWholeFile(t.File), "abcd");
  }
  {
    TMsnftp t;
    test::TFileSizeLimit limit(3);
    std::string buffer = Block("abcdef");
    EXPECT_FALSE(t.Read(buffer, 6));
    EXPECT_EQ(t.Code, mfcCannotWrite);
  }
}

TEST(ReadMsnftpBlocks, EveryWholeBlockOfAReadReachesTheFileBeforeWhatFollowsIt) {
  struct TCase {
    const char* Name;
    std::string After;  // what follows three blocks in the read
    bool Complete;
    int Code;
    // A block that is refused or incomplete stays whole in the buffer: the cancel leaves its 3
    // header bytes, the oversized one 3 + 4, as 9 + 4 exceeds 12.
    size_t Left;  // bytes left in the buffer
  } cases[] = {{"half a block", Block("jkl").substr(0, 4), false, mfcNone, 4},
               {"the sender's cancel", Block("", 1), false, mfcSenderCancelled, 3},
               {"a block past the size", Block("jklm"), false, mfcPeerError, 7},
               {"the last block", Block("jkl"), true, mfcNone, 0}};
  for (const auto& c : cases) {
    TMsnftp t;
    std::string buffer = Block("abc") + Block("def") + Block("ghi") + c.After;
    EXPECT_EQ(t.Read(buffer, 12), c.Complete) << c.Name;
    EXPECT_EQ(t.Code, c.Code) << c.Name;
    EXPECT_EQ(buffer.size(), c.Left) << c.Name;
    EXPECT_EQ(t.Received, c.Complete ? 12 : 9) << c.Name;
    // On disk already, before the file is closed.
    EXPECT_EQ(ReadWholeFile(t.File), c.Complete ? "abcdefghijkl" : "abcdefghi") << c.Name;
  }
}

TEST(ReadMsnftpBlocks, AReadOfMoreThanAWritesWorthReachesTheFileWholeOrFails) {
  std::string data;
  // The pattern repeats after 251 bytes, which does not divide 2045, so swapped or lost blocks
  // change the content.
  for (size_t i = 0; i < 400 * 2045; ++i) data += static_cast<char>(i * 7 % 251);
  std::string blocks;
  for (size_t at = 0; at < data.size(); at += 2045) blocks += Block(data.substr(at, 2045));
  for (const bool diskFull : {false, true}) {
    TMsnftp t;
    std::string buffer = blocks;
    const auto expected = static_cast<uint32_t>(data.size());
    std::unique_ptr<test::TFileSizeLimit> limit;
    if (diskFull) limit = std::make_unique<test::TFileSizeLimit>(data.size() / 2);
    EXPECT_EQ(t.Read(buffer, expected), !diskFull);
    // Lifted before the checks, so that it can't disturb later writes of the test process.
    limit.reset();
    EXPECT_EQ(t.Code, diskFull ? mfcCannotWrite : mfcNone);
    EXPECT_FALSE(t.Receiving);
    if (!diskFull) {
      EXPECT_EQ(t.Received, static_cast<int64_t>(data.size()));
      // Compared inside EXPECT_TRUE so that a mismatch does not print 818000 bytes.
      EXPECT_TRUE(ReadWholeFile(t.File) == data);
    }
  }
}

TEST(P2PIdentifiers, CountUpAndKeysJoinWithTabs) {
  const uint32_t first = NextP2PIdentifier();
  // Other tests may have drawn numbers already, so only the lower bound is fixed.
  EXPECT_GE(first, 5u);
  EXPECT_EQ(NextP2PIdentifier(), first + 1);
  EXPECT_EQ(InvitationKey("a", "b", "c"), "a\tb\tc");
  EXPECT_EQ(InvitationKeyWithId("a", "b", 4294967295u), "a\tb\t4294967295");
}

}  // namespace
}  // namespace yoxa
