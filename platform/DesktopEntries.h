#pragma once
// The client's entries in the desktop: the autostart entry "YoXaLive.desktop"
// (the program with "autorun" at every logon; the options dialog switches it)
// and the handler of "yoxa:" links, "yoxalive-url.desktop", which the first
// copy writes so the desktop hands such links to the client.
#include <filesystem>
#include <optional>
#include <string>

namespace yoxa {

inline constexpr const char* kAutostartEntryName = "YoXaLive";
inline constexpr const char* kUrlHandlerEntryFile = "yoxalive-url.desktop";
inline constexpr const char* kUrlSchemeMimeType = "x-scheme-handler/yoxa";

// The Exec value of an entry: the program path quoted, then the argument as
// it stands (a field code or a plain word). Nothing for a path holding '%'
// (a desktop would read a field code into it) or a line break; the refusal is
// logged.
std::optional<std::string> DesktopExecLine(const std::filesystem::path& program, const std::string& argument);

// $XDG_DATA_HOME/applications (~/.local/share/applications when unset).
std::filesystem::path ApplicationsFolder();

// The autostart entry runs program "autorun"; false when the path is refused.
// Throws EFileError when it cannot be written.
bool SetAutostartEntry(const std::filesystem::path& program);
bool RemoveAutostartEntry();

// The text of the URL handler entry for program; nothing when refused.
std::optional<std::string> UrlHandlerEntryText(const std::filesystem::path& program);
// Writes the URL handler entry for program (when its text changed) and, when
// no handler of "yoxa:" links is set for the user, makes it the default with
// "xdg-mime default". False when refused or not written.
bool RegisterUrlHandler(const std::filesystem::path& program);

}  // namespace yoxa
