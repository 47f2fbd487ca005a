// The mirror list, the update-info keys, the mirror choice, the host-label
// swap and the checks of a downloaded program, without any I/O.
#include "updater/UpdateInfo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "tests/updater/UpdaterTestSupport.h"
#include "updater/MainUnit.h"
#include "updater/MulThreadGetUnit.h"
#include "updater/PackageCheck.h"

namespace yoxa {
namespace {

using test::TTempFolder;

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
  EXPECT_EQ(JoinTextLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(UpdateInfoTest, MirrorListBeyondTheProbeTableIsCutWithTheCountOfDroppedLines) {
  std::string list;
  for (int i = 0; i < 150; ++i) list += "http://m" + std::to_string(i) + "/Tidewell.dat\r\n";
  size_t cut = 0;
  const auto lines = MirrorListLines(list, &cut);
  EXPECT_EQ(lines.size(), kMaxMirrorLines);
  EXPECT_EQ(cut, 49u);
  EXPECT_EQ(lines.back(), "http://m100/Tidewell.dat");
}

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

TEST(UpdateInfoTest, FirstHostLabelSwapsBetweenWwwAndTheAlternative) {
  EXPECT_EQ(SwapHostLabel("http://www.localhost:80/a", "bak"), "http://bak.localhost:80/a");
  EXPECT_EQ(SwapHostLabel("http://BAK.localhost:80/a", "bak"), "http://www.localhost:80/a");
  EXPECT_EQ(SwapHostLabel("http://WwW.x/a", "bak"), "http://bak.x/a");
  EXPECT_EQ(SwapHostLabel("http://dl1.x/a", "bak"), "http://dl1.x/a");
  EXPECT_EQ(SwapHostLabel("https://www.x/a", "bak"), "https://www.x/a");
  EXPECT_EQ(SwapHostLabel("http://www.x/a", ""), "http://www.x/a");
}

// --- the checks of a downloaded program ---------------------------------------

std::string Pack(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 6);
  packed.resize(size);
  return packed;
}

TEST(PackageCheckTest, PackedProgramUnpacksAndBrokenOrHugeStreamsAreRefused) {
  const std::string program = test::PatternBytes(300000);
  const std::string packed = Pack(program);
  EXPECT_EQ(InflatePacked(packed), program);
  EXPECT_THROW(InflatePacked(packed.substr(0, packed.size() / 2)), EFormatError);
  EXPECT_THROW(InflatePacked("not zlib at all"), EFormatError);
  EXPECT_THROW(InflatePacked(packed + "x"), EFormatError);
  EXPECT_THROW(InflatePacked(Pack(std::string(100000, 'a')), 1000), EFormatError);

  TTempFolder folder;
  WriteFileAtomically(folder / "packed", packed);
  EXPECT_EQ(InflatePackedFile(folder / "packed"), program);
  WriteFileAtomically(folder / "cut", packed.substr(0, packed.size() - 10));
  EXPECT_THROW(InflatePackedFile(folder / "cut"), EFormatError);
  WriteFileAtomically(folder / "long", packed + std::string(300000, 'x'));
  EXPECT_THROW(InflatePackedFile(folder / "long"), EFormatError);
  EXPECT_THROW(InflatePackedFile(folder / "missing"), EFileError);
}

TEST(PackageCheckTest, DigestsCompareWithoutRegardToCase) {
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_TRUE(SameDigest("900150983cd24fb0d6963f7d28e17f72", Md5Hex("abc")));
  EXPECT_FALSE(SameDigest("", ""));
  EXPECT_FALSE(SameDigest(kUnknownMd5, Md5Hex("abc")));
  TTempFolder folder;
  EXPECT_EQ(FileMD5(folder / "missing"), "");
}

TEST(PackageCheckTest, OnlyTheSignatureOfThePublishersKeyOverTheSameBytesVerifies) {
  test::TMirrorStandin server;  // makes the test key pair
  const std::string key = server.Mirror().PublicKeyHex;
  const auto pem = server.Mirror().PrivateKeyFile;
  const std::string program = "#!/bin/sh\nexit 0\n";
  const std::string signature = SignWithPrivateKeyFile(pem, program);
  EXPECT_EQ(PublicKeyHexOfPrivateKeyFile(pem), BytesToHex(*HexToBytes(key)));
  EXPECT_TRUE(VerifyPublisherSignature(program, signature, key));
  EXPECT_FALSE(VerifyPublisherSignature(program + " ", signature, key));
  std::string flipped = signature;
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  EXPECT_FALSE(VerifyPublisherSignature(program, flipped, key));
  EXPECT_FALSE(VerifyPublisherSignature(program, signature.substr(1), key));
  EXPECT_FALSE(VerifyPublisherSignature(program, signature, std::string(64, '0')));
  EXPECT_FALSE(VerifyPublisherSignature(program, signature, "not hex"));
}

TEST(UpdriftSignTest, SignCommandWritesASignatureThatVerifiesWithTheStandinsPublicKey) {
  test::TMirrorStandin server;
  TTempFolder folder;
  const std::string program = test::PatternBytes(5000);
  WriteFileAtomically(folder / "TideWell", program);
  const std::filesystem::path tool = std::filesystem::path(YOXA_BINARY_DIR) / "tools/updrift-sign";
  const auto run = [&](const std::vector<std::string>& args) {
    return WaitProcess(StartProcess(tool, args), 30000);
  };
  ASSERT_EQ(run({server.Mirror().PrivateKeyFile.string(), (folder / "TideWell").string()}), std::optional<int>(0));
  const std::string signature = ReadWholeFile(folder / "TideWell.sig");
  EXPECT_EQ(signature.size(), kEd25519SignatureBytes);
  EXPECT_TRUE(VerifyPublisherSignature(program, signature, server.Mirror().PublicKeyHex));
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

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"MainWebHost=www.example\r\nPublisherKey=" + key, "UpdateServerHost is missing"},
      {"UpdateServerHost=a/b\r\nMainWebHost=w\r\nPublisherKey=" + key, "UpdateServerHost is not a host name"},
      {"UpdateServerHost=a\r\nMainWebHost=w\r\nAlternativeHostLabel=toolong\r\nPublisherKey=" + key,
       "AlternativeHostLabel"},
      {"UpdateServerHost=a\r\nMainWebHost=w\r\nPublisherKey=abc", "PublisherKey"},
  };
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
