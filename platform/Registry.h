#pragma once
// The machine's registry as the client uses it: a file-backed store of keys with
// typed values. The file is $YOXA_REGISTRY_FILE when set, else
// $XDG_CONFIG_HOME/YoxaMusicNetwork/registry.ini (~/.config when unset).
// YoXaLive and Updrift share it. Key paths keep the Windows spelling
// ("SOFTWARE\\YoxaMusicNetwork\\YoxaLive"); key and value names compare
// case-insensitively. Every call reads the file afresh and every write is atomic
// under a lock, so two processes see each other's values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

enum class THive { LocalMachine, CurrentUser };

inline constexpr const char* kYoxaLiveKey = "SOFTWARE\\YoxaMusicNetwork\\YoxaLive";
inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class TRegistry {
 public:
  explicit TRegistry(std::filesystem::path file);
  // The store at the default place (see above).
  static TRegistry Default();
  static std::filesystem::path DefaultFile();

  const std::filesystem::path& File() const { return File_; }

  // Missing key or value, unreadable file, or a value of another type: nullopt.
  std::optional<std::string> ReadString(THive hive, std::string_view key, std::string_view name) const;
  std::optional<int32_t> ReadInteger(THive hive, std::string_view key, std::string_view name) const;
  std::optional<std::string> ReadBinary(THive hive, std::string_view key, std::string_view name) const;
  bool ValueExists(THive hive, std::string_view key, std::string_view name) const;
  bool KeyExists(THive hive, std::string_view key) const;
  std::vector<std::string> ValueNames(THive hive, std::string_view key) const;

  // Writes create the key. Throw EFileError when the store cannot be written.
  void WriteString(THive hive, std::string_view key, std::string_view name, std::string_view value);
  void WriteInteger(THive hive, std::string_view key, std::string_view name, int32_t value);
  void WriteBinary(THive hive, std::string_view key, std::string_view name, std::string_view bytes);
  // False when there was nothing to delete.
  bool DeleteValue(THive hive, std::string_view key, std::string_view name);

 private:
  std::filesystem::path File_;
};

// The "Run" values of the Windows registry: a program started at every logon
// becomes an XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop whose
// Exec line runs the program with its arguments. Throw EFileError.
void SetRunAtLogon(std::string_view name, const std::filesystem::path& program,
                   const std::vector<std::string>& arguments);
bool RemoveRunAtLogon(std::string_view name);
std::optional<std::filesystem::path> RunAtLogonProgram(std::string_view name);
std::filesystem::path AutostartFolder();
// One argument of a desktop entry's Exec line (before the entry's own value
// escaping): quoted when it holds a reserved character, with '"', '`', '$' and
// '\' escaped inside the quotes; '%' doubled since a single one starts a
// field code.
std::string QuoteDesktopExecArgument(std::string_view argument);
// A desktop entry's string value: backslashes and line breaks escaped.
std::string EscapeDesktopValue(std::string_view text);

}  // namespace yoxa
