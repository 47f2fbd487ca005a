// The mirror list, the update-info keys, the mirror choice, the host-label
// swap and the checks of a downloaded program, without any I/O.
#include "updater/UpdateInfo.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/TextCodec.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "tools/standin/RequestHost.h"
#include "updater/MainUnit.h"
#include "updater/MulThreadGetUnit.h"
#include "updater/PackageCheck.h"

namespace yoxa {
namespace {

using test::TTempFolder;

// The last argument of FindInfoKey chooses between the lines that carry the key: 1 gives the last
// of them, 0 the first. It is no occurrence number, since the URL key stands in one line and is
// still found with 1.
TEST(UpdateInfoTest, LaterLineWinsWhenAKeyIsGivenTwiceAndKeysAreCaseSensitive) {
  const auto lines = SplitTextLines(
      "[TideWell]\r\nTIDEUWELL.EXEMD5:AAAA\r\ntideuwell.exemd5:lower\r\nTIDEUWELL.EXEURL:http://a/b\r\n"
      "TIDEUWELL.EXEMD5:BBBB\r\n");
  EXPECT_EQ(FindInfoKey(lines, kInfoMd5Key, 1), "BBBB");
  EXPECT_EQ(FindInfoKey(lines, kInfoMd5Key, 0), "AAAA");
  EXPECT_EQ(FindInfoKey(lines, kInfoUrlKey, 1), "http://a/b");
  EXPECT_EQ(FindInfoKey(lines, "MISSING:", 1), "");
}

TEST(UpdateInfoTest, TextLinesEndInCrLfOrLfAndAFinalEndAddsNoLine) {
  EXPECT_EQ(SplitTextLines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SplitTextLines("a\r\n"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(SplitTextLines("").empty());
  // Joining ends the last line with CR LF as well. Because a final end adds no line when
  // splitting, the joined text splits back into the same two lines.
  EXPECT_EQ(JoinTextLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(UpdateInfoTest, MirrorListBeyondTheProbeTableIsCutWithTheCountOfDroppedLines) {
  std::string list;
  for (int i = 0; i < 150; ++i) list += "http://m" + std::to_string(i) + "/Tidewell.dat\r\n";
  size_t cut = 0;
  const auto lines = MirrorListLines(list, &cut);
  EXPECT_EQ(lines.size(), kMaxMirrorLines);
  // The list is cut at its end: of the lines m0 to m149, 49 are dropped, so 101 stay and the last
  // one kept is m100.
  EXPECT_EQ(cut, 49u);
  EXPECT_EQ(lines.back(), "http://m100/Tidewell.dat");
}

// Times and Answered run in parallel, one entry for each mirror line. Expected is the index of the
// chosen line, or -1 when none can be chosen.
struct TChoiceCase {
  const char* What;
  std::vector<int32_t> Times;
  std::vector<bool> Answered;
  int Expected;
};

TEST(UpdateInfoTest, FastestAnsweredMirrorIsChosenAndTiesKeepTheLowerLine) {
  const std::vector<TChoiceCase> cases = {
      {"none yet", {kNoAnswerTime, kNoAnswerTime}, {false, false}, -1},
      {"only line 2", {kNoAnswerTime, kNoAnswerTime, 40}, {false, false, true}, 2},
      {"smaller time wins", {300, 120, 200}, {true, true, true}, 1},
      {"tie keeps lower line", {90, 50, 50}, {true, true, true}, 1},
      {"time without file does not count", {10, 50}, {false, true}, 1},
  };
  for (const TChoiceCase& each : cases) {
    EXPECT_EQ(ChooseMirror(each.Times, each.Answered), each.Expected) << each.What;
  }
}

// The swap works both ways and without regard to case, and the port and path stay as they were. An
// address comes back unchanged when its first label is neither of the two, when it is https, or
// when the alternative label is empty.
TEST(UpdateInfoTest, FirstHostLabelSwapsBetweenWwwAndTheAlternative) {
  EXPECT_EQ(SwapHostLabel("http://www.localhost:80/a", "bak"), "http://bak.localhost:80/a");
  EXPECT_EQ(SwapHostLabel("http://BAK.localhost:80/a", "bak"), "http://www.localhost:80/a");
  EXPECT_EQ(SwapHostLabel("http://WwW.x/a", "bak"), "http://bak.x/a");
  EXPECT_EQ(SwapHostLabel("http://dl1.x/a", "bak"), "http://dl1.x/a");
  EXPECT_EQ(SwapHostLabel("https://www.x/a", "bak"), "https://www.x/a");
  EXPECT_EQ(SwapHostLabel("http://www.x/a", ""), "http://www.x/a");
}

// --- the checks of a downloaded program ---------------------------------------

std::string Sha512(const std::string& bytes) {
  // The result is the raw 64-byte digest, not hex, which is the form that TUnpackedProgram::Sha512
  // and the signature functions work with.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha512(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// Unpacks a packed file; the unpacked bytes and what the unpacking reported.
std::pair<std::string, TUnpackedProgram> Unpack(const std::filesystem::path& file,
                                                uint64_t maxBytes = kMaxUnpackedBytes) {
  std::string out;
  const TUnpackedProgram unpacked = UnpackProgramFile(
      file, [&](std::string_view piece) { out.append(piece); }, maxBytes);
  return {out, unpacked};
}

TEST(PackageCheckTest, PackedProgramUnpacksInPiecesWithItsDigests) {
  // 3,000,000 bytes are more than two pieces of the largest allowed size, 1,048,576 bytes, so the
  // sink must be called at least three times.
  const std::string program = test::PatternBytes(3000000);
  TTempFolder folder;
  WriteFileAtomically(folder / "packed", standin::Deflate(program));
  size_t largestPiece = 0;
  const TUnpackedProgram unpacked = UnpackProgramFile(
      folder / "packed", [&](std::string_view piece) { largestPiece = std::max(largestPiece, piece.size()); });
  EXPECT_EQ(unpacked.Bytes, program.size());
  EXPECT_EQ(unpacked.Md5Hex, Md5Hex(program));
  EXPECT_EQ(unpacked.Sha512, Sha512(program));
  EXPECT_LE(largestPiece, size_t{1} << 20) << "the program never reaches the sink whole";
  EXPECT_EQ(Unpack(folder / "packed").first, program);
}

struct TBadPackedCase {
  const char* What;
  std::string Bytes;
  uint64_t MaxBytes;
  const char* MessagePart;
};

TEST(PackageCheckTest, BrokenOrHugeStreamsAreRefusedWithTheReason) {
  const std::string program = test::PatternBytes(300000);
  const std::string packed = standin::Deflate(program);
  // The tail after the stream is tried short and long, since one byte can come in with the read
  // that ends the stream while 300,000 can run over several reads. The last case holds a sound
  // stream of 100,000 bytes with a cap of 1,000, so the cap is measured on what comes out.
  const std::vector<TBadPackedCase> cases = {
      {"half the stream", packed.substr(0, packed.size() / 2), kMaxUnpackedBytes, "cut short"},
      {"ten bytes short", packed.substr(0, packed.size() - 10), kMaxUnpackedBytes, "cut short"},
      {"not zlib", "not zlib at all", kMaxUnpackedBytes, "not a zlib stream"},
      {"a byte after the stream", packed + "x", kMaxUnpackedBytes, "bytes after the end"},
      {"much after the stream", packed + std::string(300000, 'x'), kMaxUnpackedBytes, "bytes after the end"},
      {"past the cap", standin::Deflate(std::string(100000, 'a')), 1000, "unpacks to more than 1000 bytes"},
  };
  TTempFolder folder;
  for (const TBadPackedCase& each : cases) {
    WriteFileAtomically(folder / "packed", each.Bytes);
    try {
      Unpack(folder / "packed", each.MaxBytes);
      ADD_FAILURE() << each.What << " was unpacked";
    } catch (const EFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(each.MessagePart), std::string::npos)
          << each.What << ": " << error.what();
    }
  }
  EXPECT_THROW(Unpack(folder / "missing"), EFileError);
  // The link's target still holds the last case's stream, which is sound and below the default
  // cap. The refusal therefore comes from the link and not from the content.
  std::filesystem::create_symlink(folder / "packed", folder / "link");
  EXPECT_THROW(Unpack(folder / "link"), EFileError) << "a packed file is not read through a link";
}

TEST(PackageCheckTest, DigestsCompareWithoutRegardToCaseAndFilesAreReadInPieces) {
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_TRUE(SameDigest("900150983cd24fb0d6963f7d28e17f72", Md5Hex("abc")));
  // Two empty digests do not count as equal. FileMD5 gives an empty string for a missing file, and
  // that must not match a digest that is absent on the other side.
  EXPECT_FALSE(SameDigest("", ""));
  EXPECT_FALSE(SameDigest(kUnknownMd5, Md5Hex("abc")));
  TTempFolder folder;
  EXPECT_EQ(FileMD5(folder / "missing"), "");
  const std::string program = test::PatternBytes(1000000);
  WriteFileAtomically(folder / "program", program);
  EXPECT_EQ(FileMD5(folder / "program"), Md5Hex(program));
}

TEST(PackageCheckTest, OnlyTheSignatureOfThePublishersKeyOverTheSameProgramVerifies) {
  test::TMirrorStandin server;  // makes the test key pair
  const std::string key = server.Mirror().PublicKeyHex;
  const auto pem = server.Mirror().PrivateKeyFile;
  const std::string program = "#!/bin/sh\nexit 0\n";
  const std::string digest = Sha512(program);
  const std::string signature = SignWithPrivateKeyFile(pem, ProgramSignatureMessage(digest));
  EXPECT_EQ(PublicKeyHexOfPrivateKeyFile(pem), BytesToHex(*HexToBytes(key)));
  EXPECT_EQ(ProgramSignatureMessage(digest), std::string(kProgramSignatureLabel) + digest);
  EXPECT_TRUE(VerifyPublisherSignature(digest, signature, key));
  // Ed25519 signing uses no random value, so two separate signings of one message with one key
  // give equal bytes.
  EXPECT_EQ(signature, standin::SignProgram(pem, program)) << "the stand-in publishes the same signature";
  EXPECT_FALSE(VerifyPublisherSignature(Sha512(program + " "), signature, key));
  // From here each call spoils one part at a time: a digest of 63 bytes, a signature with one bit
  // changed, a signature of 63 bytes, a key of 32 zero bytes and a key that is not hex. The answer
  // is false, not an exception.
  EXPECT_FALSE(VerifyPublisherSignature(digest.substr(1), signature, key));
  std::string flipped = signature;
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  EXPECT_FALSE(VerifyPublisherSignature(digest, flipped, key));
  EXPECT_FALSE(VerifyPublisherSignature(digest, signature.substr(1), key));
  EXPECT_FALSE(VerifyPublisherSignature(digest, signature, std::string(64, '0')));
  EXPECT_FALSE(VerifyPublisherSignature(digest, signature, "not hex"));
  // A signature of the program's bytes themselves (the earlier form) is not one.
  EXPECT_FALSE(VerifyPublisherSignature(digest, SignWithPrivateKeyFile(pem, program), key));
}

// The encodings of the points of small order, each also with the sign bit of x.
std::vector<std::string> SmallOrderKeys() {
  // Thirty bytes FF between a first and a last byte make up the 32 bytes of a key. The last three
  // entries are, in little-endian order, p - 1, p and p + 1 for the field prime p = 2^255 - 19;
  // the latter two are second spellings of 0 and 1.
  const std::string ff(30, '\xff');
  std::vector<std::string> keys = {std::string(32, '\0'),
                                   std::string("\x01") + std::string(31, '\0'),
                                   *HexToBytes("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"),
                                   *HexToBytes("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
                                   "\xec" + ff + "\x7f",
                                   "\xed" + ff + "\x7f",
                                   "\xee" + ff + "\x7f"};
  // n is fixed before the loop because each round appends to keys; a test against keys.size()
  // would never be met. The top bit of byte 31 holds the sign of x, so the seven encodings become
  // fourteen.
  for (size_t i = 0, n = keys.size(); i < n; ++i) {
    keys.push_back(keys[i]);
    keys.back()[31] = static_cast<char>(keys.back()[31] | 0x80);
  }
  return keys;
}

TEST(PackageCheckTest, KeysOfSmallOrderVerifyNothing) {
  // With the neutral point as the key, R = the neutral point and S = 0 is a
  // "signature" of every message.
  const std::string forAll = std::string("\x01") + std::string(63, '\0');
  for (const std::string& key : SmallOrderKeys()) {
    EXPECT_TRUE(IsSmallOrderEd25519Key(key)) << BytesToHex(key);
    // One message would not be enough: for a key of order 8, the term that depends on the message
    // falls on the neutral point for about one message in eight, and only then could the fixed
    // signature fit.
    for (int program = 0; program < 8; ++program) {
      EXPECT_FALSE(VerifyPublisherSignature(Sha512(std::to_string(program)), forAll, BytesToHex(key)));
    }
  }
  test::TMirrorStandin server;
  EXPECT_FALSE(IsSmallOrderEd25519Key(*HexToBytes(server.Mirror().PublicKeyHex)));
  // A y of 2 is not a point of small order, and a key of the wrong length is not reported as one
  // either. False therefore does not mean that the key is usable.
  EXPECT_FALSE(IsSmallOrderEd25519Key(std::string("\x02") + std::string(31, '\0')));
  EXPECT_FALSE(IsSmallOrderEd25519Key(std::string(31, '\0')));
}

TEST(UpdriftSignTest, SignCommandWritesASignatureThatVerifiesWithTheStandinsPublicKey) {
  test::TMirrorStandin server;
  TTempFolder folder;
  const std::string program = test::PatternBytes(5000);
  WriteFileAtomically(folder / "TideWell", program);
  const std::filesystem::path tool = std::filesystem::path(YOXA_BINARY_DIR) / "tools/updrift-sign";
  const auto run = [&](const std::vector<std::string>& args) { return WaitProcess(StartProcess(tool, args), 30000); };
  ASSERT_EQ(run({server.Mirror().PrivateKeyFile.string(), (folder / "TideWell").string()}), std::optional<int>(0));
  const std::string signature = ReadWholeFile(folder / "TideWell.sig");
  EXPECT_EQ(signature.size(), kEd25519SignatureBytes);
  EXPECT_TRUE(VerifyPublisherSignature(Sha512(program), signature, server.Mirror().PublicKeyHex));
  // A key file that does not exist ends the tool with code 1 and leaves no output file, while a
  // call without arguments gives code 2.
  EXPECT_EQ(run({(folder / "missing.pem").string(), (folder / "TideWell").string(), (folder / "out.sig").string()}),
            std::optional<int>(1));
  EXPECT_FALSE(std::filesystem::exists(folder / "out.sig"));
  EXPECT_EQ(run({}), std::optional<int>(2));
}

TEST(UpdriftSettingsTest, SettingsComeFromTheInstallAndBadOnesAreNamed) {
  TTempFolder install;
  ForceDirectories(install / "bin");
  const std::string key(64, 'a');
  const auto write = [&](const std::string& body) {
    WriteFileAtomically(install / "bin/Updrift.ini", "[Updrift]\r\n" + body);
  };
  write("UpdateServerHost=up.example:8080\r\nMainWebHost=www.example\r\nAlternativeHostLabel=bak\r\nPublisherKey=" +
        key + "\r\n");
  const TUpdriftSettings settings = ReadUpdriftSettings(install.Path());
  EXPECT_EQ(settings.UpdateServerHost, "up.example:8080");
  EXPECT_EQ(settings.MainWebHost, "www.example");
  EXPECT_EQ(settings.AlternativeHostLabel, "bak");

  std::vector<std::pair<std::string, std::string>> bad = {
      {"MainWebHost=www.example\r\nPublisherKey=" + key, "UpdateServerHost is missing"},
      {"UpdateServerHost=a/b\r\nMainWebHost=w\r\nPublisherKey=" + key, "UpdateServerHost is not a host name"},
      {"UpdateServerHost=a\r\nMainWebHost=w\r\nAlternativeHostLabel=toolong\r\nPublisherKey=" + key,
       "AlternativeHostLabel"},
      {"UpdateServerHost=a\r\nMainWebHost=w\r\nPublisherKey=abc", "PublisherKey"},
  };
  // The inner key hides the 64-digit one above. These entries are well-formed hex of the right
  // length, so a check of the form cannot be what refuses them.
  for (const std::string& key : SmallOrderKeys()) {
    bad.emplace_back("UpdateServerHost=a\r\nMainWebHost=w\r\nPublisherKey=" + BytesToHex(key),
                     "PublisherKey is a point of small order");
  }
  for (const auto& [body, message] : bad) {
    write(body);
    try {
      ReadUpdriftSettings(install.Path());
      ADD_FAILURE() << body;
    } catch (const EFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("Updrift.ini"), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace yoxa
