/*
 * Fills the globals AppPath, EditionConfig and ServerConfig from the registry, the edition file
 * and the server ini. InitSharedModule has to settle AppPath first, because both files are looked
 * up below it. Missing files do not stop the start: the readers then return default values. The
 * edition file may be stored with its bits inverted; reading decodes a copy in memory, while
 * InvertFileInPlace converts the file itself.
 */
#include "service/session/StartupConfig.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "service/BuiltinSettings.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// Both kinds of slash count, so a registry value ending in a backslash does not get a second
// separator.
bool EndsWithSeparator(std::string_view path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// The folder part of an address, up to and including its last '/'; empty when
// it has none.
std::string AddressFolder(const std::string& address) {
  const std::size_t slash = address.rfind('/');
  return slash == std::string::npos ? std::string() : address.substr(0, slash + 1);
}

// Inverting the bits is its own reverse, so one routine scrambles and unscrambles: '[' is 0x5B,
// becomes 0xA4, and a second pass gives 0x5B again.
void ComplementBytes(std::string& bytes) {
  for (char& byte : bytes) {
    byte = static_cast<char>(~static_cast<unsigned char>(byte));
  }
}

}  // namespace

// ---- Install folder ----------------------------------------------------------

std::string ReadAppPath(const TRegistry& registry) {
  std::optional<std::string> path = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "Path");
  if (!path || path->empty()) {
    // The empty result tells ResolveAppPath to fall back to the folder of the executable.
    return {};
  }
  // The functions below join "Data/", "Etc/" and "bin/" to this path as plain text, so it has to
  // end in a separator.
  if (!EndsWithSeparator(*path)) {
    *path += '/';
  }
  return *path;
}

std::string ReadAppPath() { return ReadAppPath(TRegistry::Default()); }

std::string ResolveAppPath(const TRegistry& registry) {
  std::string path = ReadAppPath(registry);
  if (path.empty()) {
    // Without the registry value the client still finds its own files: the
    // working folder of a start from a desktop entry or a script is arbitrary.
    path = WithTrailingSlash(InstallFolderOfExecutable().string());
  }
  return path;
}

// The path is joined as text: "/opt/x/" gives "/opt/x/Data/", but "/opt/x" would give
// "/opt/xData/".
void CreateDataFolders(const std::string& appPath) {
  ForceDirectories(fs::path(appPath + "Data/"));
  ForceDirectories(fs::path(appPath + "Data/EditorOption"));
}

void InitAppPath(const TRegistry& registry) {
  AppPath = ResolveAppPath(registry);
  CreateDataFolders(AppPath);
}

void InitAppPath() { InitAppPath(TRegistry::Default()); }

// ---- Edition -----------------------------------------------------------------

std::string ReadApKind(const TRegistry& registry) {
  std::optional<std::string> apKind = registry.ReadString(THive::LocalMachine, kYoxaLiveKey, "ApKind");
  if (!apKind || apKind->empty()) {
    return kDefaultApKind;
  }
  return *apKind;
}

// With the path "/opt/x/" and the edition "A" this is "/opt/x/Etc/A/Skn.Dat".
fs::path EditionFileName(const std::string& appPath, const std::string& apKind) {
  return fs::path(appPath + "Etc/" + apKind + "/Skn.Dat");
}

bool IsPlainEditionText(std::string_view bytes) {
  // An editor may put a UTF-8 mark before the first section; the ini reader
  // skips it, and so does this rule (a scrambled file starts with 0x10 there).
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) bytes.remove_prefix(kUtf8Mark.size());
  // The first byte alone decides, so a plain file must open with a section header; one that opens
  // with a blank line or a comment is taken for scrambled.
  return !bytes.empty() && bytes.front() == '[';
}

std::string DecodeEditionBytes(std::string bytes) {
  // Text that is already plain must pass unchanged, since inverting it would scramble it. Empty
  // input fails the test, but there is nothing to invert and it comes back empty.
  if (IsPlainEditionText(bytes)) {
    return bytes;
  }
  ComplementBytes(bytes);
  return bytes;
}

// Text without any keys is valid input and gives the default of every setting; ReadEditionConfig
// relies on this when the file cannot be read or parsed.
TApKind ParseEditionConfig(const std::string& apKind, std::string_view iniText) {
  const TIniFile ini = TIniFile::FromBytes(iniText);
  const TBuiltinSettings& settings = BuiltinSettings();
  const char* section = kEditionSection;
  TApKind config;
  config.ApKind = apKind;
  config.HomePageName = ini.ReadString(section, "HomePageName", "indexa.htm");
  config.BBSSkinButtonVisible = ini.ReadBool(section, "BBSSkinButtonVisible", false);
  config.LumoLinkSkinPanelVisible = ini.ReadBool(section, "LumoLinkSkinPanelVisible", false);
  config.YoXaHomePageButtonVisible = ini.ReadBool(section, "YoXaHomePageButtonVisible", false);
  config.OspreyShowLabelVisible = ini.ReadBool(section, "OspreyShowLabelVisible", false);
  config.LogoLink = ini.ReadString(section, "LogoLink", settings.NewsPageUrl);
  config.StartUpLinkVisible = ini.ReadBool(section, "StartUpLinkVisible", true);
  config.StartUpLink = ini.ReadString(section, "StartUpLink", settings.NewsPageUrl);
  config.MainPageLink = ini.ReadString(section, "MainPageLink", settings.MainWebPageUrl);
  config.ChargeLink = ini.ReadString(section, "ChargeLink", settings.NewsPageUrl);
  config.CommunityLabelLink = ini.ReadString(section, "CommunityLabelLink", settings.PartnerCommunityPageUrl);
  // The literal is UTF-8 in this source, so the default caption is converted to GBK before it is
  // used.
  config.CommunityLabelCaption = ini.ReadString(section, "CommunityLabelCaption", Utf8ToGbk("社区"));
  config.AmusementLabelLink = ini.ReadString(section, "AmusementLabelLink", settings.PartnerEntertainmentPageUrl);
  config.AmusementLabelCaption = ini.ReadString(section, "AmusementLabelCaption", Utf8ToGbk("娱乐"));
  config.GameLabelLink = ini.ReadString(section, "GameLabelLink", settings.PartnerGamePageUrl);
  config.GameLabelCaption = ini.ReadString(section, "GameLabelCaption", Utf8ToGbk("游戏"));
  config.InsertLink = ini.ReadString(section, "InsertLink", settings.MainWebPageUrl);
  config.InsertLinkVisible = ini.ReadBool(section, "InsertLinkVisible", false);
  config.InsertPageCaption = ini.ReadString(section, "InsertPageCaption", Utf8ToGbk("YoXa频道"));
  return config;
}

TApKind ReadEditionConfig(const TRegistry& registry, const std::string& appPath) {
  const std::string apKind = ReadApKind(registry);
  const fs::path file = EditionFileName(appPath, apKind);
  std::error_code error;
  // A check that fails with an error counts as a missing file as well. Both cases return the
  // initial values of TApKind itself, not the defaults that ParseEditionConfig would fill in.
  if (!fs::exists(file, error)) {
    TApKind config;
    config.ApKind = apKind;
    return config;
  }
  // The file is decoded in memory and never written back: the old habit of
  // unscrambling it in place at every start corrupted it when a start crashed
  // or two copies started together, and left a read-only install without its
  // values. An unreadable file reads as a file without keys.
  const std::optional<std::string> bytes = TryReadWholeFile(file);
  try {
    return ParseEditionConfig(apKind, bytes ? DecodeEditionBytes(*bytes) : std::string());
  } catch (const std::exception&) {
    // A file that fails to decode or parse is treated as one without keys, so the start goes on
    // with the defaults.
    return ParseEditionConfig(apKind, {});
  }
}

bool InvertFileInPlace(const fs::path& file, TInvertDirection direction) {
  // A file that cannot be opened for writing is neither unscrambled nor scrambled.
  if (::access(file.c_str(), R_OK | W_OK) != 0) {
    return false;
  }
  std::optional<std::string> bytes = TryReadWholeFile(file);
  if (!bytes) {
    return false;
  }
  // Decoding twice does no harm, because plain text is recognised and left alone. The other
  // direction has no such test: applied twice, it brings the plain text back.
  if (direction == TInvertDirection::Decode && IsPlainEditionText(*bytes)) {
    return true;
  }
  ComplementBytes(*bytes);
  try {
    WriteFileAtomically(file, *bytes);
  } catch (const EYoxaError&) {
    // Only an EYoxaError from the write becomes false; an exception of another type goes on to the
    // caller.
    return false;
  }
  return true;
}

// ---- Server endpoints --------------------------------------------------------

std::string DefaultMediaWebUrl(const std::string& ftpHost) { return ftpHost.empty() ? "" : "http://" + ftpHost; }

// Used unchanged when Config.ini cannot be read. Once it can be read, most of these values are
// replaced even where the file lacks the key. Login is the one address built here with https.
TServerConfig BuiltinServerConfig() {
  const TBuiltinSettings& settings = BuiltinSettings();
  const std::string server = settings.DefaultServerHost;
  TServerConfig config;
  config.LoginUrl = "https://" + server + "/q7v/501.q";
  config.ServerStatusUrl = "http://" + server + "/q7v/s.q";
  config.ServerInfoAndStatusUrl = "http://" + settings.StatusHost + "/q7v/s_pv2.0.q";
  config.DefaultPictureUrl = "http://" + settings.PictureServerHost + "/q7v/i/defaultimg/";
  config.DefaultJingleUrl = "http://" + settings.PictureServerHost + "/q7v/i/defaultjingle/";
  config.UpdateInfoUrl = "http://" + server + "/q7v/update/mendwise.q";
  config.FtpHost = server;
  config.FtpPort = 21;
  config.MediaWebUrl = DefaultMediaWebUrl(config.FtpHost);
  config.CheckLoginNameUrl = "http://" + server + "/q7v/chkln.q";
  config.RegisterUrl = "http://" + server + "/q7v/register.q";
  return config;
}

fs::path ServerConfigFileName(const std::string& appPath) { return fs::path(appPath + "bin/Config.ini"); }

TServerConfig ReadServerConfig(const std::string& appPath) {
  TServerConfig config = BuiltinServerConfig();
  const std::optional<std::string> bytes = TryReadWholeFile(ServerConfigFileName(appPath));
  if (!bytes) {
    return config;
  }
  const TIniFile ini = TIniFile::FromBytes(*bytes);
  const char* section = kServerConfigSection;
  // The default is empty on purpose of the call, not the built-in value: a readable file without
  // this key clears the address. SERVER_INFOANDSTATUS_URL below keeps its built-in value instead,
  // and FTP_PORT goes back to 21.
  config.LoginUrl = ini.ReadString(section, "LOGIN_URL", "");
  config.ServerStatusUrl = ini.ReadString(section, "SERVER_STATUS_URL", "");
  config.ServerInfoAndStatusUrl = ini.ReadString(section, "SERVER_INFOANDSTATUS_URL", config.ServerInfoAndStatusUrl);
  config.DefaultPictureUrl = ini.ReadString(section, "DEFAULT_PICTURE_URL", "");
  config.DefaultJingleUrl = ini.ReadString(section, "DEFAULT_JINGLE_URL", "");
  config.UpdateInfoUrl = ini.ReadString(section, "GET_MENDWISE_INFO_URL", "");
  config.FtpHost = ini.ReadString(section, "FTP_HOST", "");
  config.FtpPort = ini.ReadInteger(section, "FTP_PORT", 21);
  config.MediaWebUrl = ini.ReadString(section, "MEDIA_WEB_URL", "");
  while (!config.MediaWebUrl.empty() && config.MediaWebUrl.back() == '/') config.MediaWebUrl.pop_back();
  // Tested after the trailing slashes are gone, so a value of "/" also counts as not set. FtpHost
  // must have been read by now; if it is empty too, the address stays empty.
  if (config.MediaWebUrl.empty()) config.MediaWebUrl = DefaultMediaWebUrl(config.FtpHost);
  config.CaFile = ini.ReadString(section, "CA_FILE", "");
  // The file has no keys for these two pages, so they are placed beside the status page: a status
  // address ending in "/q7v/s.q" gives a folder ending in "/q7v/" and then "/q7v/chkln.q". They
  // follow the configured server that way. An address without any '/' gives an empty folder and
  // leaves bare file names.
  const std::string folder = AddressFolder(config.ServerStatusUrl);
  config.CheckLoginNameUrl = folder + "chkln.q";
  config.RegisterUrl = folder + "register.q";
  return config;
}

void ApplyServerConfig(const TServerConfig& config) { ServerConfig = config; }

// ---- Whole start-up ----------------------------------------------------------

void InitSharedModule(const TRegistry& registry) {
  // An exception here leaves EditionConfig and ServerConfig as they were, since both are assigned
  // afterwards.
  InitAppPath(registry);
  EditionConfig = ReadEditionConfig(registry, AppPath);
  ApplyServerConfig(ReadServerConfig(AppPath));
}

void InitSharedModule() { InitSharedModule(TRegistry::Default()); }

}  // namespace yoxa
