// Start-up configuration of an install: folder, edition file and endpoints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/Registry.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"
#include "service/PublicUnit.h"
#include "service/session/StartupConfig.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

using test::G;

// Checks how the install folder, the edition settings and the server endpoints are worked out at
// start-up. Each test gets a private temporary folder with a registry file and an install tree,
// writes a registry value, an edition file or a Config.ini into it, calls a reader and compares
// the result. The readers take the registry or the install path as arguments, so only the test of
// InitSharedModule has to save and restore the configuration globals. Edition files may be stored
// with each byte complemented, which this helper produces; applying it twice gives the original
// bytes back.
std::string Complemented(std::string bytes) {
  for (char& byte : bytes) {
    // The complement is computed as an int and cut back to eight bits, so '[' (0x5B) becomes 0xA4.
    byte = static_cast<char>(~static_cast<unsigned char>(byte));
  }
  return bytes;
}

class StartupConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    Folder_ = MakePrivateTempFolder("yoxa-startup-test-");
    // Kept with its trailing slash, since the tests append relative paths to it directly.
    Install_ = (Folder_ / "install").string() + "/";
    fs::create_directories(Install_ + "bin");
    fs::create_directories(Install_ + "Etc/YoXa");
  }
  void TearDown() override {
    std::error_code error;
    // Gives the owner full rights on the top folder only, not on what lies below; a test that
    // locks a subfolder has to unlock it itself. The error_code forms keep a failed clean-up from
    // throwing.
    fs::permissions(Folder_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(Folder_, error);
  }

  // Builds a new object over the same file at each call, so a value written through one is read
  // back through the next by way of the file.
  TRegistry Registry() const { return TRegistry(Folder_ / "registry.ini"); }
  void SetRegistryValue(const char* name, const std::string& value) const {
    Registry().WriteString(THive::LocalMachine, kYoxaLiveKey, name, value);
  }
  // The edition kind names the folder below Etc; the file name stays the same.
  std::string EditionFile(const std::string& apKind = "YoXa") const { return Install_ + "Etc/" + apKind + "/Skn.Dat"; }
  void WriteFile(const std::string& file, const std::string& bytes) const { WriteFileAtomically(file, bytes); }

  fs::path Folder_;
  std::string Install_;
};

// ---- Install folder ----------------------------------------------------------

struct TPathCase {
  const char* Value;
  const char* Expected;
};

TEST_F(StartupConfigTest, PathValueGetsExactlyOneTrailingSeparator) {
  // A separator is added only where none is present, a backslash counts as one, and an empty value
  // stays empty instead of turning into "/".
  const std::vector<TPathCase> cases = {
      {"/opt/yoxalive", "/opt/yoxalive/"},
      {"/opt/yoxalive/", "/opt/yoxalive/"},
      {"C:\\Program Files\\YoXa\\", "C:\\Program Files\\YoXa\\"},
      {"", ""},
  };
  for (const TPathCase& c : cases) {
    SetRegistryValue("Path", c.Value);
    EXPECT_EQ(ReadAppPath(Registry()), c.Expected) << c.Value;
    // With an empty value ResolveAppPath falls back to the executable's install folder, which the
    // next test covers.
    if (c.Value[0] != '\0') {
      EXPECT_EQ(ResolveAppPath(Registry()), c.Expected) << c.Value;
    }
  }
}

TEST_F(StartupConfigTest, WithoutPathTheInstallFolderOfTheExecutableIsUsedNotTheWorkingFolder) {
  EXPECT_EQ(ReadAppPath(Registry()), "");
  const fs::path previous = fs::current_path();
  // Moves the working folder somewhere known, so a result built from it would differ from the
  // executable's folder.
  fs::current_path(Folder_);
  const std::string resolved = ResolveAppPath(Registry());
  // Restored before the checks, because the working folder belongs to the whole process and
  // Folder_ is deleted in TearDown.
  fs::current_path(previous);
  EXPECT_EQ(resolved, WithTrailingSlash(InstallFolderOfExecutable().string()));
  EXPECT_NE(resolved, WithTrailingSlash(Folder_.string()));
  EXPECT_EQ(resolved.back(), '/');
}

TEST_F(StartupConfigTest, InitSharedModuleFillsTheGlobalsAndMakesTheDataFolders) {
  // Stored without the trailing slash, so AppPath matches Install_ only if the slash is added.
  SetRegistryValue("Path", Install_.substr(0, Install_.size() - 1));
  SetRegistryValue("ApKind", "YoXa");
  WriteFile(EditionFile(), Complemented("[DataConfig]\r\nHomePageName=home.htm\r\n"));
  WriteFile(Install_ + "bin/Config.ini",
            "[ConfigInfo]\r\nLOGIN_URL=https://127.0.0.1:9443/q7v/501.q\r\n"
            "SERVER_STATUS_URL=http://127.0.0.1:9080/q7v/s.q\r\n");
  // InitSharedModule writes to globals that other tests in the same process may read, so they are
  // saved first.
  const std::string savedAppPath = AppPath;
  const TApKind savedEdition = EditionConfig;
  const TServerConfig savedEndpoints = ServerConfig;

  InitSharedModule(Registry());
  EXPECT_EQ(AppPath, Install_);
  // SetUp makes only bin and Etc/YoXa, so both Data folders must come from InitSharedModule.
  EXPECT_TRUE(fs::is_directory(Install_ + "Data"));
  EXPECT_TRUE(fs::is_directory(Install_ + "Data/EditorOption"));
  EXPECT_EQ(EditionConfig.ApKind, "YoXa");
  EXPECT_EQ(EditionConfig.HomePageName, "home.htm");
  EXPECT_EQ(LoginUrl, "https://127.0.0.1:9443/q7v/501.q");
  // Config.ini has no key for this address; it is formed from the folder of the status address.
  EXPECT_EQ(CheckLoginNameUrl, "http://127.0.0.1:9080/q7v/chkln.q");
  EXPECT_EQ(FtpPort, 21);

  // The checks above are EXPECTs, so a failed one still gets here; an ASSERT would return early
  // and leave the globals changed.
  AppPath = savedAppPath;
  EditionConfig = savedEdition;
  ServerConfig = savedEndpoints;
}

// ---- Edition -----------------------------------------------------------------

TEST_F(StartupConfigTest, ApKindDefaultsToYoXaAndNamesTheEditionFolder) {
  EXPECT_EQ(ReadApKind(Registry()), "YoXa");
  // A value that is present but empty counts as missing and also gives the default kind.
  SetRegistryValue("ApKind", "");
  EXPECT_EQ(ReadApKind(Registry()), "YoXa");
  SetRegistryValue("ApKind", "Partner");
  EXPECT_EQ(ReadApKind(Registry()), "Partner");
  fs::create_directories(Install_ + "Etc/Partner");
  // Plain text with bare LF line ends, so this edition file needs neither complementing nor CR LF.
  WriteFile(EditionFile("Partner"), "[DataConfig]\nHomePageName=partner.htm\n");
  const TApKind config = ReadEditionConfig(Registry(), Install_);
  EXPECT_EQ(config.ApKind, "Partner");
  EXPECT_EQ(config.HomePageName, "partner.htm");
}

// One way an edition file may be stored; each combination must give the same settings.
struct TEditionCase {
  const char* Name;
  bool Scrambled;
  bool Long;  // keys after the first 2,048 bytes
  bool Utf8Mark;
};

TEST_F(StartupConfigTest, EditionFileIsReadInMemoryAndNeverModified) {
  const std::vector<TEditionCase> cases = {
      {"scrambled", true, false, false},
      {"plain", false, false, false},
      {"scrambled longer than 2,048 bytes", true, true, false},
      {"plain longer than 2,048 bytes", false, true, false},
      // An editor's UTF-8 mark before the first section.
      {"plain after a UTF-8 mark", false, false, true},
      {"scrambled after a UTF-8 mark", true, false, true},
  };
  for (const TEditionCase& c : cases) {
    // The mark goes in before any complementing, so in the scrambled case its three bytes are
    // complemented as well.
    std::string text = std::string(c.Utf8Mark ? "\xEF\xBB\xBF" : "") + "[DataConfig]\r\nHomePageName=start.htm\r\n";
    if (c.Long) {
      // 3,000 filler characters push the keys added next past byte 2,048, so a reader that handled
      // only the first block would miss them.
      text += "Padding=" + std::string(3000, 'x') + "\r\n";
    }
    text += "InsertPageCaption=" + G("我的频道") +
            "\r\nInsertLinkVisible=1\r\nStartUpLinkVisible=0\r\n"
            "GameLabelLink=http://127.0.0.1/game/\r\n";
    // Guards the test data: if the text changes length, a case cannot quietly land on the wrong
    // side of the limit.
    ASSERT_EQ(text.size() > 2048, c.Long);
    const std::string stored = c.Scrambled ? Complemented(text) : text;
    WriteFile(EditionFile(), stored);

    for (int start = 0; start < 2; ++start) {  // the next start reads the same
      const TApKind config = ReadEditionConfig(Registry(), Install_);
      EXPECT_EQ(config.HomePageName, "start.htm") << c.Name;
      EXPECT_EQ(config.InsertPageCaption, G("我的频道")) << c.Name;
      EXPECT_TRUE(config.InsertLinkVisible) << c.Name;
      // The default for a present file is visible, so false here proves that the 0 was read.
      EXPECT_FALSE(config.StartUpLinkVisible) << c.Name;
      EXPECT_EQ(config.GameLabelLink, "http://127.0.0.1/game/") << c.Name;
      // Compared with the stored bytes after each read, so a reader that decoded the file on disk
      // would fail in the first pass.
      EXPECT_EQ(ReadWholeFile(EditionFile()), stored) << c.Name;
    }
  }
}

TEST_F(StartupConfigTest, ReadOnlyEditionFileIsStillRead) {
  const std::string stored = Complemented("[DataConfig]\r\nChargeLink=http://127.0.0.1/pay/\r\n");
  WriteFile(EditionFile(), stored);
  ASSERT_EQ(::chmod(EditionFile().c_str(), 0444), 0);
  // With the folder locked too, a reader could neither rewrite the file nor put a new one beside
  // it. Write permission is given back at the end so that TearDown can delete the contents.
  ASSERT_EQ(::chmod((Install_ + "Etc/YoXa").c_str(), 0555), 0);
  const TApKind config = ReadEditionConfig(Registry(), Install_);
  EXPECT_EQ(config.ChargeLink, "http://127.0.0.1/pay/");
  EXPECT_EQ(ReadWholeFile(EditionFile()), stored);
  ::chmod((Install_ + "Etc/YoXa").c_str(), 0755);
}

TEST_F(StartupConfigTest, PresentEditionFileWithoutKeysGivesTheDefaults) {
  // The section is there but holds no keys, so each value below is a default and not something
  // read from the file.
  WriteFile(EditionFile(), Complemented("[DataConfig]\r\n"));
  const TApKind config = ReadEditionConfig(Registry(), Install_);
  // Links are compared with the built-in settings rather than literals, so the test holds when
  // those addresses change. Several links share one address, such as the logo, start-up and charge
  // links.
  const TBuiltinSettings& settings = BuiltinSettings();
  EXPECT_EQ(config.ApKind, "YoXa");
  EXPECT_EQ(config.HomePageName, "indexa.htm");
  EXPECT_EQ(config.LogoLink, settings.NewsPageUrl);
  EXPECT_EQ(config.StartUpLink, settings.NewsPageUrl);
  EXPECT_EQ(config.ChargeLink, settings.NewsPageUrl);
  EXPECT_EQ(config.MainPageLink, settings.MainWebPageUrl);
  EXPECT_EQ(config.InsertLink, settings.MainWebPageUrl);
  EXPECT_EQ(config.CommunityLabelLink, settings.PartnerCommunityPageUrl);
  EXPECT_EQ(config.AmusementLabelLink, settings.PartnerEntertainmentPageUrl);
  EXPECT_EQ(config.GameLabelLink, settings.PartnerGamePageUrl);
  EXPECT_EQ(config.CommunityLabelCaption, G("社区"));
  EXPECT_EQ(config.AmusementLabelCaption, G("娱乐"));
  EXPECT_EQ(config.GameLabelCaption, G("游戏"));
  EXPECT_EQ(config.InsertPageCaption, G("YoXa频道"));
  // The one visibility flag in this list that defaults to true.
  EXPECT_TRUE(config.StartUpLinkVisible);
  EXPECT_FALSE(config.InsertLinkVisible);
  EXPECT_FALSE(config.BBSSkinButtonVisible);
  EXPECT_FALSE(config.LumoLinkSkinPanelVisible);
  EXPECT_FALSE(config.YoXaHomePageButtonVisible);
  EXPECT_FALSE(config.OspreyShowLabelVisible);
}

TEST_F(StartupConfigTest, MissingEditionFileLeavesEverythingButTheKindEmpty) {
  // Defaults are filled in only when the file exists. Without it even the start-up link is hidden,
  // though a present file without that key shows it.
  const TApKind config = ReadEditionConfig(Registry(), Install_);
  EXPECT_EQ(config.ApKind, "YoXa");
  EXPECT_EQ(config.HomePageName, "");
  EXPECT_EQ(config.LogoLink, "");
  EXPECT_EQ(config.CommunityLabelCaption, "");
  EXPECT_FALSE(config.StartUpLinkVisible);
}

TEST_F(StartupConfigTest, InvertFileInPlaceComplementsTheWholeFile) {
  // More than 5,000 bytes, so the comparison covers content well past the first 2,048.
  const std::string plain = "[DataConfig]\r\n" + std::string(5000, 'a') + "\r\n";
  const std::string file = Install_ + "Etc/YoXa/Old.Dat";
  WriteFile(file, plain);
  // Decoding a file that is already plain succeeds and leaves it as it is, so a repeated decode
  // does not scramble it.
  EXPECT_TRUE(InvertFileInPlace(file, TInvertDirection::Decode));  // plain already
  EXPECT_EQ(ReadWholeFile(file), plain);
  EXPECT_TRUE(InvertFileInPlace(file, TInvertDirection::Encode));
  EXPECT_EQ(ReadWholeFile(file), Complemented(plain));
  EXPECT_TRUE(InvertFileInPlace(file, TInvertDirection::Decode));
  EXPECT_EQ(ReadWholeFile(file), plain);
  // The mark hides the leading '[' from a check of the first byte alone, yet the file must still
  // count as plain.
  const std::string marked = "\xEF\xBB\xBF" + plain;
  WriteFile(file, marked);
  EXPECT_TRUE(InvertFileInPlace(file, TInvertDirection::Decode));  // plain after its UTF-8 mark
  EXPECT_EQ(ReadWholeFile(file), marked);
  EXPECT_FALSE(InvertFileInPlace(Install_ + "Etc/YoXa/Missing.Dat", TInvertDirection::Encode));
}

// ---- Server endpoints --------------------------------------------------------

TEST_F(StartupConfigTest, WithoutConfigIniTheBuiltInEndpointsApply) {
  // Three different hosts make it visible which setting each endpoint is built from: the default
  // host serves most of them, the status host one, and the picture host the image and jingle
  // folders.
  TBuiltinSettings settings;
  settings.DefaultServerHost = "svc.test.yoxalive.com";
  settings.StatusHost = "status.test.yoxalive.com";
  settings.PictureServerHost = "pic.test.yoxalive.com";
  SetBuiltinSettings(settings);
  const TServerConfig config = ReadServerConfig(Install_);
  // Reset before the checks, so the test hosts do not stay in the process-wide settings for later
  // tests.
  ResetBuiltinSettings();
  EXPECT_EQ(config.LoginUrl, "https://svc.test.yoxalive.com/q7v/501.q");
  EXPECT_EQ(config.ServerStatusUrl, "http://svc.test.yoxalive.com/q7v/s.q");
  EXPECT_EQ(config.ServerInfoAndStatusUrl, "http://status.test.yoxalive.com/q7v/s_pv2.0.q");
  EXPECT_EQ(config.DefaultPictureUrl, "http://pic.test.yoxalive.com/q7v/i/defaultimg/");
  EXPECT_EQ(config.DefaultJingleUrl, "http://pic.test.yoxalive.com/q7v/i/defaultjingle/");
  EXPECT_EQ(config.UpdateInfoUrl, "http://svc.test.yoxalive.com/q7v/update/mendwise.q");
  EXPECT_EQ(config.FtpHost, "svc.test.yoxalive.com");
  EXPECT_EQ(config.FtpPort, 21);
  EXPECT_EQ(config.MediaWebUrl, "http://svc.test.yoxalive.com");
  EXPECT_EQ(config.CheckLoginNameUrl, "http://svc.test.yoxalive.com/q7v/chkln.q");
  EXPECT_EQ(config.RegisterUrl, "http://svc.test.yoxalive.com/q7v/register.q");
}

TEST_F(StartupConfigTest, ConfigIniWithOnlyTheLoginAddressEmptiesTheOtherEndpoints) {
  // Once Config.ini exists, an endpoint missing from it becomes empty instead of taking the
  // built-in address. The info-and-status address and the FTP port are the exceptions and keep
  // their defaults.
  WriteFile(Install_ + "bin/Config.ini", "[ConfigInfo]\r\nLOGIN_URL=https://127.0.0.1:9443/q7v/501.q\r\n");
  const TServerConfig config = ReadServerConfig(Install_);
  EXPECT_EQ(config.LoginUrl, "https://127.0.0.1:9443/q7v/501.q");
  EXPECT_EQ(config.ServerStatusUrl, "");
  EXPECT_EQ(config.DefaultPictureUrl, "");
  EXPECT_EQ(config.DefaultJingleUrl, "");
  EXPECT_EQ(config.UpdateInfoUrl, "");
  EXPECT_EQ(config.FtpHost, "");
  EXPECT_EQ(config.MediaWebUrl, "");
  EXPECT_EQ(config.ServerInfoAndStatusUrl, BuiltinServerConfig().ServerInfoAndStatusUrl);
  EXPECT_EQ(config.FtpPort, 21);
  // The status address is empty, so there is no folder to put in front and only the bare file name
  // remains.
  EXPECT_EQ(config.CheckLoginNameUrl, "chkln.q");
  EXPECT_EQ(config.RegisterUrl, "register.q");
}

TEST_F(StartupConfigTest, ConfigIniReplacesEveryEndpoint) {
  WriteFile(Install_ + "bin/Config.ini",
            "[ConfigInfo]\n"
            "LOGIN_URL=https://127.0.0.1:9443/q7v/501.q\n"
            "SERVER_STATUS_URL=http://127.0.0.1:9080/q7v/s.q\n"
            "SERVER_INFOANDSTATUS_URL=http://127.0.0.1:9081/q7v/s_pv2.0.q\n"
            "DEFAULT_PICTURE_URL=http://127.0.0.1:9082/img/\n"
            "DEFAULT_JINGLE_URL=http://127.0.0.1:9082/jingle/\n"
            "GET_MENDWISE_INFO_URL=http://127.0.0.1:9080/q7v/update/mendwise.q\n"
            "FTP_HOST=127.0.0.1\n"
            "FTP_PORT=2121\n");
  const TServerConfig config = ReadServerConfig(Install_);
  EXPECT_EQ(config.LoginUrl, "https://127.0.0.1:9443/q7v/501.q");
  EXPECT_EQ(config.ServerStatusUrl, "http://127.0.0.1:9080/q7v/s.q");
  EXPECT_EQ(config.ServerInfoAndStatusUrl, "http://127.0.0.1:9081/q7v/s_pv2.0.q");
  EXPECT_EQ(config.DefaultPictureUrl, "http://127.0.0.1:9082/img/");
  EXPECT_EQ(config.DefaultJingleUrl, "http://127.0.0.1:9082/jingle/");
  EXPECT_EQ(config.UpdateInfoUrl, "http://127.0.0.1:9080/q7v/update/mendwise.q");
  EXPECT_EQ(config.FtpHost, "127.0.0.1");
  // Differs from the default of 21, so the port must have been read from the file.
  EXPECT_EQ(config.FtpPort, 2121);
}

TEST_F(StartupConfigTest, TheMediaServersWebAddressIsTheFtpHostsUnlessSet) {
  // The web address takes the FTP host but not its port, so 2121 does not appear in it. A trailing
  // slash is dropped, an empty value counts as unset, and an explicit address works without any
  // FTP host.
  const struct {
    const char* Lines;
    const char* MediaWebUrl;
  } cases[] = {
      {"FTP_HOST=127.0.0.1\nFTP_PORT=2121\n", "http://127.0.0.1"},
      {"FTP_HOST=127.0.0.1\nMEDIA_WEB_URL=http://127.0.0.1:8123\n", "http://127.0.0.1:8123"},
      {"FTP_HOST=127.0.0.1\nMEDIA_WEB_URL=http://127.0.0.1:8123/\n", "http://127.0.0.1:8123"},
      {"FTP_HOST=127.0.0.1\nMEDIA_WEB_URL=\n", "http://127.0.0.1"},
      {"MEDIA_WEB_URL=http://media.example\n", "http://media.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    // Rewrites the whole file in each pass, so no key from an earlier case carries over.
    WriteFile(Install_ + "bin/Config.ini", std::string("[ConfigInfo]\n") + c.Lines);
    EXPECT_EQ(ReadServerConfig(Install_).MediaWebUrl, c.MediaWebUrl);
  }
}

// A status address and the two addresses expected to be derived from it.
struct TDerivedCase {
  const char* StatusUrl;
  const char* CheckLoginNameUrl;
  const char* RegisterUrl;
};

TEST_F(StartupConfigTest, NameCheckAndRegistrationFollowTheStatusAddressFolder) {
  // Everything up to the last slash is kept and the new file name appended: a path ending in
  // /q7v/s.q gives /q7v/chkln.q. An address ending in a slash is kept whole, and one without a
  // slash, like status.q, leaves nothing in front.
  const std::vector<TDerivedCase> cases = {
      {"http://127.0.0.1:9080/q7v/s.q", "http://127.0.0.1:9080/q7v/chkln.q", "http://127.0.0.1:9080/q7v/register.q"},
      {"http://127.0.0.1/", "http://127.0.0.1/chkln.q", "http://127.0.0.1/register.q"},
      {"", "chkln.q", "register.q"},
      {"status.q", "chkln.q", "register.q"},
  };
  for (const TDerivedCase& c : cases) {
    WriteFile(Install_ + "bin/Config.ini", std::string("[ConfigInfo]\nSERVER_STATUS_URL=") + c.StatusUrl + "\n");
    const TServerConfig config = ReadServerConfig(Install_);
    EXPECT_EQ(config.CheckLoginNameUrl, c.CheckLoginNameUrl) << c.StatusUrl;
    EXPECT_EQ(config.RegisterUrl, c.RegisterUrl) << c.StatusUrl;
  }
}

}  // namespace
}  // namespace yoxa
