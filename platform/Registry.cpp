/*
 * Keeps a registry of typed values in one ini file and manages the desktop entries that start a
 * program at logon. Each read loads the file afresh without a lock and yields nothing when the
 * value is missing, malformed or of another type. Each write goes through ChangeStore, which
 * locks, reloads, edits and replaces the file, so a TRegistry object holds only a path and no
 * cached values. The autostart functions do not touch that store: they write and read one .desktop
 * file per name, and the reader undoes the writer's two layers of escaping in reverse order.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

// The store is an ini text, one section per key ("[HKEY_LOCAL_MACHINE\SOFTWARE\...]"),
// one line per value with its type in front: "Path=s:/opt/yoxa/", "Port=i:80",
// "Blob=b:00FF". Bytes that the ini form cannot carry as they are (line breaks,
// control bytes, a backslash, '=' in a name, blanks at the ends) are written as
// "\xHH" and a backslash as "\\", so every value reads back byte for byte.
namespace yoxa {

namespace fs = std::filesystem;

namespace {

// The tags are part of the stored format: changing one makes the values already written under it
// unreadable.
constexpr std::string_view kStringTag = "s:";
constexpr std::string_view kIntegerTag = "i:";
constexpr std::string_view kBinaryTag = "b:";
constexpr std::string_view kDefaultValueName = "@";
constexpr std::string_view kNewFileHeader = "; YoxaMusicNetwork registry. Values: s: text, i: integer, b: hex bytes.";

const char* HiveName(THive hive) { return hive == THive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER"; }

void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += BytesToHex(std::string(1, static_cast<char>(byte)));
}

bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

// isName: the text is a value name, which also may not hold '=' nor start
// with what the ini reader takes for a comment, a section or the default name.
std::string Escape(std::string_view text, bool isName) {
  // An ini line needs something before its '=', so the nameless default value is stored as "@". A
  // value really named "@" becomes "\x40" below, which keeps the two apart.
  if (isName && text.empty()) {
    return std::string(kDefaultValueName);
  }
  // Finds where the trailing blanks begin. Only those need escaping, since blanks inside the text
  // survive: "a b " becomes "a b\x20".
  size_t keepEnd = text.size();
  while (keepEnd > 0 && IsBlank(static_cast<unsigned char>(text[keepEnd - 1]))) {
    --keepEnd;
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // A leading blank matters only in a name. In a value the type tag stands before it, so it is
    // not at the edge of the stored text.
    const bool edgeBlank = IsBlank(byte) && (i >= keepEnd || (isName && i == 0));
    const bool nameSpecial = isName && (byte == '=' || (i == 0 && (byte == ';' || byte == '[' || byte == '@')));
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F || edgeBlank || nameSpecial) {
      AppendHexEscape(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Reverses Escape and is strict about it: a backslash must be followed by another one or by 'x'
// and two hex digits, otherwise the whole text is rejected rather than read half right.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      // Skips the second character of the pair; the loop's own step skips the first. The hex form
      // below skips three for the same reason.
      ++i;
    } else if (const std::optional<std::string> byte =
                   i + 3 < text.size() && text[i + 1] == 'x' ? HexToBytes(text.substr(i + 2, 2)) : std::nullopt) {
      out += *byte;
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
  // Tested before unescaping, because a name that is really "@" is stored escaped and would look
  // the same afterwards.
  if (text == kDefaultValueName) {
    return std::string();
  }
  return Unescape(text);
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\X" from a key path with any leading, trailing
// or doubled separators; nullopt for a path the store cannot hold.
std::optional<std::string> SectionName(THive hive, std::string_view key) {
  std::string section = HiveName(hive);
  size_t start = 0;
  // Runs once more when start equals the size, which handles an empty key or a trailing separator
  // as an empty part. "\SOFTWARE\\X\" gives the parts "", "SOFTWARE", "", "X" and "", of which two
  // are kept. An empty key names the hive itself.
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) {
      end = key.size();
    }
    const std::string_view part = key.substr(start, end - start);
    for (const char c : part) {
      // A line break here would split the section header in the file. Keys are not escaped as
      // names and values are, so such a path is refused.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        return std::nullopt;
      }
    }
    if (!part.empty()) {
      section += '\\';
      section += part;
    }
    start = end + 1;
  }
  return section;
}

// The store is an INI file and has its cap: a larger one is no store this
// client wrote, and reads as empty (and is never written over).
TIniFile LoadStore(const fs::path& file) {
  // A failed read gives an empty store, so readers report "no value" instead of throwing. Writers
  // must not use this function: they would take an unreadable file for an empty one and replace
  // it.
  try {
    return TIniFile::FromBytes(ReadWholeFileCapped(file, kMaxIniFileBytes));
  } catch (const EYoxaError&) {
    return TIniFile::FromBytes({});
  }
}

// The common path of the typed reads: finds the raw text and returns what follows the tag. A value
// stored as "i:80" and asked for with "s:" yields nullopt; types are not converted. The result is
// still in its stored form, so the caller decodes it.
std::optional<std::string> ReadTagged(const fs::path& file, THive hive, std::string_view key, std::string_view name,
                                      std::string_view tag) {
  const std::optional<std::string> section = SectionName(hive, key);
  if (!section) {
    return std::nullopt;
  }
  const TIniFile store = LoadStore(file);
  const std::string escapedName = Escape(name, true);
  if (!store.ValueExists(*section, escapedName)) {
    return std::nullopt;
  }
  const std::string raw = store.ReadString(*section, escapedName, "");
  if (!raw.starts_with(tag)) {
    return std::nullopt;
  }
  return raw.substr(tag.size());
}

// Holds the store's lock file, which every writer of the store takes, so that
// two processes never write over each other's change.
class TStoreLock {
 public:
  // Waits without limit until the lock is free. The lock is on a file beside the store, because a
  // lock on the store itself would stay with the old file once an atomic write puts a new one in
  // its place.
  explicit TStoreLock(const fs::path& store) {
    const fs::path lockFile = store.string() + ".lock";
    Fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd_ < 0) {
      throw EFileError("cannot lock the registry " + store.string() + ": " + std::strerror(errno));
    }
    while (::flock(Fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Saved first, since close may change errno. The descriptor is closed here because a
        // constructor that throws gets no destructor call.
        const int error = errno;
        ::close(Fd_);
        throw EFileError("cannot lock the registry " + store.string() + ": " + std::strerror(error));
      }
    }
  }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;
  // Closing the descriptor drops the lock. The lock file stays, so later writers meet on the same
  // one.
  ~TStoreLock() { ::close(Fd_); }

 private:
  int Fd_ = -1;
};

// Reads the store afresh under the lock, lets change edit it and writes it
// back when change says it changed something.
bool ChangeStore(const fs::path& file, const std::function<bool(TIniFile&)>& change) {
  // The folder comes first, since the lock file is created in it.
  const fs::path folder = file.parent_path();
  if (!folder.empty() && !ForceDirectories(folder)) {
    throw EFileError("cannot make the folder " + folder.string() + " for the registry");
  }
  // Must come before the read: two writers that both read first would each write back a copy
  // without the other's change. It is held to the end of the function. The callback must not write
  // to the same registry, because a second TStoreLock would wait for this one without end.
  TStoreLock lock(file);
  // What writers killed half-way left beside the store goes first.
  RemoveStaleTempFiles(file);
  std::string bytes;
  std::error_code error;
  if (fs::exists(file, error)) {
    bytes = ReadWholeFileCapped(file, kMaxIniFileBytes);  // an unreadable store is never overwritten
  } else {
    bytes = std::string(kNewFileHeader) + "\r\n";
  }
  TIniFile store = TIniFile::FromBytes(bytes);
  // With nothing changed the file is left alone, so deleting a missing value does not rewrite it.
  if (!change(store)) {
    return false;
  }
  WriteFileAtomically(file, store.ToBytes());
  return true;
}

// Writers throw for a key the store cannot hold, where readers and DeleteValue just answer that
// there is nothing.
std::string WritableSection(const fs::path& file, THive hive, std::string_view key) {
  const std::optional<std::string> section = SectionName(hive, key);
  if (!section) {
    throw EFormatError("registry " + file.string() + ": unusable key \"" + std::string(key) + "\"");
  }
  return *section;
}

void WriteTagged(const fs::path& file, THive hive, std::string_view key, std::string_view name,
                 const std::string& tagged) {
  const std::string section = WritableSection(file, hive, key);
  ChangeStore(file, [&](TIniFile& store) {
    store.WriteString(section, Escape(name, true), tagged);
    // Counts as a change even when the same value was there already, so each write replaces the
    // file.
    return true;
  });
}

}  // namespace

TRegistry::TRegistry(fs::path file) : File_(std::move(file)) {}

TRegistry TRegistry::Default() { return TRegistry(DefaultFile()); }

fs::path TRegistry::DefaultFile() {
  // A variable that is set but empty counts as not set.
  if (const char* file = std::getenv("YOXA_REGISTRY_FILE"); file != nullptr && file[0] != '\0') {
    return file;
  }
  return YoxaConfigFolder() / "registry.ini";
}

std::optional<std::string> TRegistry::ReadString(THive hive, std::string_view key, std::string_view name) const {
  const std::optional<std::string> raw = ReadTagged(File_, hive, key, name, kStringTag);
  // A broken escape makes the whole value unreadable, which the caller sees as nullopt, the same
  // as a missing value.
  return raw ? Unescape(*raw) : std::nullopt;
}

std::optional<int32_t> TRegistry::ReadInteger(THive hive, std::string_view key, std::string_view name) const {
  const std::optional<std::string> raw = ReadTagged(File_, hive, key, name, kIntegerTag);
  if (!raw) {
    return std::nullopt;
  }
  int32_t value = 0;
  const char* end = raw->data() + raw->size();
  const auto [ptr, error] = std::from_chars(raw->data(), end, value, 10);
  // The whole text must be one decimal number that fits 32 bits: "80" and "-1" pass, while "80x"
  // stops before the end, "2147483648" is out of range, and "+5" or an empty text is no number.
  if (error != std::errc() || ptr != end || raw->empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> TRegistry::ReadBinary(THive hive, std::string_view key, std::string_view name) const {
  const std::optional<std::string> raw = ReadTagged(File_, hive, key, name, kBinaryTag);
  return raw ? HexToBytes(*raw) : std::nullopt;
}

// True for a value of any type, even one whose typed read gives nullopt because its tag or its
// text does not fit.
bool TRegistry::ValueExists(THive hive, std::string_view key, std::string_view name) const {
  const std::optional<std::string> section = SectionName(hive, key);
  return section && LoadStore(File_).ValueExists(*section, Escape(name, true));
}

bool TRegistry::KeyExists(THive hive, std::string_view key) const {
  const std::optional<std::string> section = SectionName(hive, key);
  if (!section) {
    return false;
  }
  // A key also exists when only one of its subkeys holds values.
  const std::string prefix = *section + "\\";
  for (const std::string& candidate : LoadStore(File_).ReadSections()) {
    if (GbkSameText(candidate, *section) ||
        (candidate.size() > prefix.size() && GbkSameText(candidate.substr(0, prefix.size()), prefix))) {
      return true;
    }
  }
  return false;
}

// Returns the names decoded, ready for the read functions; the default value appears as an empty
// name.
std::vector<std::string> TRegistry::ValueNames(THive hive, std::string_view key) const {
  std::vector<std::string> names;
  const std::optional<std::string> section = SectionName(hive, key);
  if (!section) {
    return names;
  }
  for (const std::string& escaped : LoadStore(File_).ReadSection(*section)) {
    // A name with a broken escape is skipped: no name given to the read functions would escape to
    // that text, so it could not be looked up.
    if (std::optional<std::string> name = UnescapeName(escaped)) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}

void TRegistry::WriteString(THive hive, std::string_view key, std::string_view name, std::string_view value) {
  // The tag is added after escaping. Standing in front, it also protects leading blanks and makes
  // an empty string a value of its own, "s:".
  WriteTagged(File_, hive, key, name, std::string(kStringTag) + Escape(value, false));
}

void TRegistry::WriteInteger(THive hive, std::string_view key, std::string_view name, int32_t value) {
  WriteTagged(File_, hive, key, name, std::string(kIntegerTag) + std::to_string(value));
}

void TRegistry::WriteBinary(THive hive, std::string_view key, std::string_view name, std::string_view bytes) {
  // Hex digits need no escaping, so the bytes go in directly, at two characters each.
  WriteTagged(File_, hive, key, name, std::string(kBinaryTag) + BytesToHex(bytes));
}

bool TRegistry::DeleteValue(THive hive, std::string_view key, std::string_view name) {
  const std::optional<std::string> section = SectionName(hive, key);
  if (!section) {
    return false;
  }
  // The test for the value is made inside the callback, under the lock, so the answer matches the
  // store that is then written.
  return ChangeStore(File_, [&](TIniFile& store) {
    const std::string escapedName = Escape(name, true);
    if (!store.ValueExists(*section, escapedName)) {
      return false;
    }
    store.DeleteKey(*section, escapedName);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Start at logon: XDG autostart entries.

namespace {

std::string UnescapeDesktopValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += next;  // "\\" and anything else
    }
  }
  return out;
}

// The program of an Exec line (its first argument, unquoted).
std::optional<std::string> FirstExecArgument(std::string_view exec) {
  // Works on text whose desktop escapes are already undone. The line "/opt/my app/y" -x, quotes
  // included, gives /opt/my app/y; without quotes the first blank or tab ends the program.
  std::string out;
  size_t i = 0;
  if (!exec.empty() && exec[0] == '"') {
    for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      // Takes the character after a backslash as it stands, so an escaped quote does not end the
      // argument.
      if (exec[i] == '\\' && i + 1 < exec.size()) {
        ++i;
      }
      out += exec[i];
    }
    if (i == exec.size()) {
      return std::nullopt;  // no closing quote
    }
  } else {
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
      out += exec[i];
    }
  }
  std::string program;
  // Undoes the doubling made by QuoteDesktopExecArgument: "100%%" becomes "100%". A single '%' is
  // kept.
  for (size_t j = 0; j < out.size(); ++j) {
    program += out[j];
    if (out[j] == '%' && j + 1 < out.size() && out[j + 1] == '%') {
      ++j;
    }
  }
  if (program.empty()) {
    return std::nullopt;
  }
  return program;
}

// For writing only: it throws when nothing usable is left of the name, while the removing and
// reading functions treat that as "no entry". All three reduce the name in the same way and so
// reach the same file.
fs::path AutostartFile(std::string_view name) {
  const std::string bare = SafeBareFileName(name);
  if (bare.empty()) {
    throw EFileError("unusable autostart entry name \"" + std::string(name) + "\"");
  }
  return AutostartFolder() / (bare + ".desktop");
}

}  // namespace

// Desktop entry string values escape backslashes and line breaks.
std::string EscapeDesktopValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Blanks right after the '=' do not count as part of a value, so a leading one is written
        // as "\s"; later ones can stay.
        out += (i == 0 ? "\\s" : " ");
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One argument of an Exec line: quoted when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside the quotes; '%' doubled since a
// single one starts a field code.
std::string QuoteDesktopExecArgument(std::string_view argument) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted as well, or it would vanish between the blanks of the line.
  const bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (needsQuotes) {
    out += '"';
  }
  for (const char c : argument) {
    // Percent signs are doubled with or without quotes: 50% becomes 50%%, and a$b becomes "a\$b"
    // with its quotes.
    if (c == '%') {
      out += "%%";
    } else if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  if (needsQuotes) {
    out += '"';
  }
  return out;
}

fs::path AutostartFolder() { return UserConfigFolder() / "autostart"; }

void SetRunAtLogon(std::string_view name, const fs::path& program, const std::vector<std::string>& arguments) {
  // Resolved first, so an unusable name throws before anything is written.
  const fs::path file = AutostartFile(name);
  std::string exec = QuoteDesktopExecArgument(program.string());
  for (const std::string& argument : arguments) {
    exec += ' ';
    exec += QuoteDesktopExecArgument(argument);
  }
  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + EscapeDesktopValue(name) + "\n";
  // The second layer of escaping, over the first: the argument a$b is quoted to "a\$b", and its
  // backslash is doubled here, so the file holds "a\\$b". Quoting has to come first, since a
  // reader undoes the value escapes before it splits the arguments.
  entry += "Exec=" + EscapeDesktopValue(exec) + "\n";
  entry += "Terminal=false\n";
  entry += "X-GNOME-Autostart-enabled=true\n";
  if (!ForceDirectories(file.parent_path())) {
    throw EFileError("cannot make the folder " + file.parent_path().string());
  }
  // Replaces an earlier entry of the same name, so a changed program or argument takes effect
  // without removing the old entry.
  WriteFileAtomically(file, entry);
}

bool RemoveRunAtLogon(std::string_view name) {
  const std::string bare = SafeBareFileName(name);
  if (bare.empty()) {
    return false;
  }
  std::error_code error;
  // True only when an entry was there and is now gone. A missing file and a failed removal both
  // give false, without an exception.
  return fs::remove(AutostartFolder() / (bare + ".desktop"), error);
}

std::optional<fs::path> RunAtLogonProgram(std::string_view name) {
  const std::string bare = SafeBareFileName(name);
  if (bare.empty()) {
    return std::nullopt;
  }
  const std::optional<std::string> bytes = TryReadWholeFile(AutostartFolder() / (bare + ".desktop"));
  if (!bytes) {
    return std::nullopt;
  }
  std::string_view rest = *bytes;
  // Other groups of a desktop file, such as its actions, may have Exec lines of their own, which
  // must not be taken for the program.
  bool inMainGroup = false;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack a line break. Then rest becomes empty, which ends the loop after that
    // line has been handled.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Accepts files with CR LF line ends; a kept '\r' would spoil the comparison with the group
    // header and could end up in the program's path.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.starts_with("[")) {
      inMainGroup = line == "[Desktop Entry]";
    } else if (inMainGroup && line.starts_with("Exec=")) {
      // Takes the layers off in reverse: the value escapes first, then quotes and percent signs. 5
      // is the length of "Exec=". The first Exec line of the group decides, so an unusable one
      // ends the search.
      const std::optional<std::string> program = FirstExecArgument(UnescapeDesktopValue(line.substr(5)));
      if (!program) {
        return std::nullopt;
      }
      return fs::path(*program);
    }
  }
  return std::nullopt;
}

}  // namespace yoxa
