#pragma once
// Start-up configuration: before any window exists the client fixes where it is
// installed (registry value "Path"), which edition it is (registry value
// "ApKind" and the edition file Etc/<ApKind>/Skn.Dat) and which servers it
// talks to (bin/Config.ini over the built-in endpoints).
//
// Each step has a form that takes the registry and folder and returns what it
// read, and a form that fills the globals of PublicUnit from TRegistry::Default().
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Registry.h"
#include "service/PublicUnit.h"

namespace yoxa {

// Edition kind when the registry names none.
inline constexpr const char* kDefaultApKind = "YoXa";
// Section of the edition file and of bin/Config.ini.
inline constexpr const char* kEditionSection = "DataConfig";
inline constexpr const char* kServerConfigSection = "ConfigInfo";

// ---- Install folder ----------------------------------------------------------

// The registry value "Path" with a trailing separator ('/' added unless it ends
// in '/' or '\\'); empty when the key or value is missing or empty.
std::string ReadAppPath(const TRegistry& registry);
std::string ReadAppPath();
// ReadAppPath, or the install folder of the running executable (with a trailing
// '/') when the registry has no "Path". Never the working folder.
std::string ResolveAppPath(const TRegistry& registry);
// Creates AppPath "Data/" and "Data/EditorOption" when missing (failures are
// left to the stores that write there).
void CreateDataFolders(const std::string& appPath);
// AppPath := ResolveAppPath; creates the data folders.
void InitAppPath(const TRegistry& registry);
void InitAppPath();

// ---- Edition -----------------------------------------------------------------

// The registry value "ApKind"; kDefaultApKind when missing or empty.
std::string ReadApKind(const TRegistry& registry);
// AppPath + "Etc/" + apKind + "/Skn.Dat".
std::filesystem::path EditionFileName(const std::string& appPath, const std::string& apKind);
// The ini text of an edition file's bytes: a file whose first byte (after a
// UTF-8 mark) is '[' is plain already; any other is stored with every byte
// complemented.
std::string DecodeEditionBytes(std::string bytes);
// Reads section "DataConfig" of the edition ini text into a TApKind with the
// defaults of a present file.
TApKind ParseEditionConfig(const std::string& apKind, std::string_view iniText);
// The edition of the install: ApKind from the registry; the edition file's
// values when it exists (decoded in memory, the file is never written); every
// other field empty or false when it does not.
TApKind ReadEditionConfig(const TRegistry& registry, const std::string& appPath);

enum class TInvertDirection { Decode, Encode };
// Complements every byte of a file, as older clients kept the edition file
// scrambled on disk. Decode leaves a file whose first byte is '[' unchanged. The
// new content replaces the file atomically; a file that cannot be read or is not
// writable is left alone. True when the file was processed to its end.
bool InvertFileInPlace(const std::filesystem::path& file, TInvertDirection direction);

// ---- Server endpoints --------------------------------------------------------

// "http://" + the FTP host: the media server's web address when "MEDIA_WEB_URL"
// names none; empty for an empty host.
std::string DefaultMediaWebUrl(const std::string& ftpHost);
// The endpoints built from the built-in host names (BuiltinSettings).
TServerConfig BuiltinServerConfig();
// AppPath + "bin/Config.ini".
std::filesystem::path ServerConfigFileName(const std::string& appPath);
// The endpoints of an install: the built-in ones without bin/Config.ini; with
// it, each key of section "ConfigInfo" replaces its endpoint (missing keys give
// the values of a present file) and the login-name check and registration
// addresses follow the folder of the status address; the media server's web
// address loses its trailing '/'.
TServerConfig ReadServerConfig(const std::string& appPath);
// ServerConfig := config.
void ApplyServerConfig(const TServerConfig& config);

// ---- Whole start-up ----------------------------------------------------------

// InitAppPath, then EditionConfig and ServerConfig read from the install (the two
// shared locks are static and exist from the start).
void InitSharedModule(const TRegistry& registry);
void InitSharedModule();

}  // namespace yoxa
