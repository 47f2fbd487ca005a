#pragma once
// Ini files with Windows profile semantics: section and key names compare
// case-insensitively (ASCII), file order is kept, a missing key gives the
// default, booleans are integers, values are bytes (GBK text stays byte-exact).
// Values are trimmed of surrounding blanks and one pair of enclosing quotes, as
// the Windows profile reader does. Every write goes to disk at once, atomically.
// Not QSettings, which rewrites and escapes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

// An ini file larger than this is not read (settings files hold a few kilobytes).
inline constexpr size_t kMaxIniFileBytes = 16u * 1024u * 1024u;

class TIniFile {
 public:
  // Loads the file when it exists (a missing file reads as empty). A file
  // that exists but cannot be read, or is larger than kMaxIniFileBytes, reads
  // as empty too, LoadError() says why, and writes refuse to replace it.
  explicit TIniFile(std::filesystem::path file);
  // An ini held only in memory (an edition file decoded in memory); writes do
  // not touch any file.
  static TIniFile FromBytes(std::string_view bytes);

  const std::filesystem::path& FileName() const { return File_; }
  // Why the file could not be read; empty when it was read or did not exist.
  const std::string& LoadError() const { return LoadError_; }

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal or 0x-hex; anything else gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // Binary values are stored as hex digits; bad hex gives an empty result.
  std::string ReadBinary(std::string_view section, std::string_view key) const;

  // Each write rewrites the file at once. Throw EFileError when the file cannot
  // be written (the old file stays whole) and EFormatError for a name or value
  // the file cannot hold (a line break; '=' or a leading ';' or '[' in a key).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteBinary(std::string_view section, std::string_view key, std::string_view bytes);
  // Runs changes (writes and erasures of this file) as one rewrite: values
  // that belong together reach the disk together, and a kill or a failed
  // write leaves all of them or none. An exception of changes undoes them all.
  void Update(const std::function<void()>& changes);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  // The whole content as it would be written.
  std::string ToBytes() const;

 private:
  // One line of the file. Lines are kept as they stand so that comments, blank
  // lines and lines we do not understand survive a rewrite; a key line also
  // holds its key and value as the profile reader sees them.
  struct TLine {
    std::string Text;
    bool IsEntry = false;
    std::string Key;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::string Header;
    std::vector<TLine> Lines;
  };
  TIniFile() = default;
  static TLine ParseLine(std::string_view text);
  void Parse(std::string_view bytes);
  void Save();
  // Writes the file; when that fails the previous content is put back, so the
  // object keeps showing what is on disk.
  void SaveOrRestore(std::vector<TSection> before);
  void Put(std::string_view section, std::string_view key, std::string_view value);
  TSection* Find(std::string_view section);
  const TSection* Find(std::string_view section) const;
  const TLine* FindEntry(std::string_view section, std::string_view key) const;

  std::filesystem::path File_;
  bool InMemory_ = false;
  // Set when the file exists but could not be read: writes then refuse to
  // replace it with what little we know.
  std::string LoadError_;
  // Inside Update: changes are kept in memory until it writes them at once.
  bool Updating_ = false;
  // A UTF-8 byte-order mark the file began with: not a part of its first
  // line, and written back in front of it.
  std::string Mark_;
  std::vector<TLine> Preamble_;
  std::vector<TSection> Sections_;
};

}  // namespace yoxa
