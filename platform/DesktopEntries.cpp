/*
 * Sets up the client's start at logon and its handling of "yoxa:" links. Both first pass the
 * program path through DesktopExecLine, and an empty result stops them before anything is written.
 * The link handler then takes two steps: its entry file is brought up to date, and only afterwards
 * is xdg-mime asked to make that entry the default. No state is kept between calls; the files on
 * disk decide what is still to be done.
 */
#include "platform/DesktopEntries.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXdgMimeProgram = "/usr/bin/xdg-mime";

// Whether the user's mimeapps.list names a default for "yoxa:" links.
bool UrlHandlerIsSet() {
  // An unreadable or missing list counts as no default, so RegisterUrlHandler goes on to set one.
  const std::optional<std::string> text = TryReadWholeFile(UserConfigFolder() / "mimeapps.list");
  if (!text) return false;
  const std::string key = std::string(kUrlSchemeMimeType) + "=";
  bool inDefaults = false;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("[")) {
      // The same key under another group, such as "[Added Associations]", does not name the
      // default. A key with nothing after its "=" does not count either.
      inDefaults = line == "[Default Applications]";
    } else if (inDefaults && line.starts_with(key) && line.size() > key.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> DesktopExecLine(const fs::path& program, const std::string& argument) {
  const std::string path = program.string();
  if (path.find_first_of("%\n\r") != std::string::npos || path.empty()) {
    std::fprintf(stderr, "desktop entry: the program path %s holds '%%' or a line break; no entry is written\n",
                 path.c_str());
    return std::nullopt;
  }
  // Always quoted: an unquoted path with a space would start another program.
  std::string quoted = QuoteDesktopExecArgument(path);
  if (quoted.front() != '"') quoted = "\"" + quoted + "\"";
  return quoted + (argument.empty() ? "" : " " + argument);
}

fs::path ApplicationsFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, as the XDG base directory rules ask.
  if (dataHome != nullptr && dataHome[0] == '/') return fs::path(dataHome) / "applications";
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/") / ".local/share/applications";
}

bool SetAutostartEntry(const fs::path& program) {
  // Used only as a check of the path; SetRunAtLogon gets the program and argument separately.
  if (!DesktopExecLine(program, "autorun")) return false;
  SetRunAtLogon(kAutostartEntryName, program, {"autorun"});
  return true;
}

bool RemoveAutostartEntry() { return RemoveRunAtLogon(kAutostartEntryName); }

std::optional<std::string> UrlHandlerEntryText(const fs::path& program) {
  const std::optional<std::string> exec = DesktopExecLine(program, "%u");
  if (!exec) return std::nullopt;
  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=YoXaLive\n";
  // Two layers in fixed order: Exec quoting first, then the escaping of string values, which a
  // desktop undoes in reverse.
  entry += "Exec=" + EscapeDesktopValue(*exec) + "\n";
  entry += "MimeType=" + std::string(kUrlSchemeMimeType) + ";\n";
  entry += "NoDisplay=true\n";
  entry += "Terminal=false\n";
  return entry;
}

bool RegisterUrlHandler(const fs::path& program) {
  const std::optional<std::string> entry = UrlHandlerEntryText(program);
  if (!entry) return false;
  const fs::path file = ApplicationsFolder() / kUrlHandlerEntryFile;
  // A missing file reads as nullopt, which differs from the text, so the first run writes it.
  if (TryReadWholeFile(file) != entry) {
    if (!ForceDirectories(file.parent_path())) return false;
    WriteFileAtomically(file, *entry);
  }
  if (!UrlHandlerIsSet() && fs::exists(kXdgMimeProgram)) {
    try {
      const pid_t pid = StartProcess(kXdgMimeProgram, {"default", kUrlHandlerEntryFile, kUrlSchemeMimeType});
      // The wait has its own thread so the caller is not held up; pid is copied because the thread
      // may outlive this call.
      std::thread([pid] { WaitProcess(pid, -1); }).detach();
    } catch (const EYoxaError& error) {
      std::fprintf(stderr, "desktop entry: %s\n", error.what());
    }
  }
  return true;
}

}  // namespace yoxa
