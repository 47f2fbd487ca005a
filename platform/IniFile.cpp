/*
 * Keeps ini text in memory as raw lines grouped under section headers, answers lookups from there
 * and writes the whole text back after a change. Parse splits the bytes and ParseLine fills in a
 * key and value only for key=value lines, so ToBytes can give back comments and blank lines too.
 * Find and FindEntry take the first match, so an earlier section or key hides a later one of the
 * same name. A change copies Sections_, edits it in memory and hands the copy to SaveOrRestore in
 * case Save throws. Update sets Updating_, which makes Save do nothing until the whole group is
 * done.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kLineEnd = "\r\n";  // as the Windows profile writer does

// Returns a view into text, so it is valid only as long as the caller's bytes are. Text of nothing
// but blanks gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool HasLineBreakOrNul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; without it the view would stop after "\r\n".
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path file) : File_(std::move(file)) {
  RemoveStaleTempFiles(File_);
  try {
    Parse(ReadWholeFileCapped(File_, kMaxIniFileBytes));
  } catch (const EYoxaError& error) {
    std::error_code ignored;
    // A file that does not exist leaves LoadError_ empty, so the first write may create it. One
    // that exists but failed to load sets it, and Save then refuses.
    if (std::filesystem::exists(File_, ignored)) {
      LoadError_ = error.what();
    }
  }
}

TIniFile TIniFile::FromBytes(std::string_view bytes) {
  TIniFile ini;
  ini.InMemory_ = true;
  ini.Parse(bytes);
  return ini;
}

TIniFile::TLine TIniFile::ParseLine(std::string_view text) {
  TLine line;
  line.Text = std::string(text);
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';') {
    return line;
  }
  // The first '=' splits the line, so "a=b=c" has the key "a" and the value "b=c".
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) {
    return line;
  }
  const std::string_view key = Trim(trimmed.substr(0, equals));
  if (key.empty()) {
    return line;
  }
  std::string_view value = Trim(trimmed.substr(equals + 1));
  // Quotes come off after the trim, so blanks inside them survive: k=" x " reads as " x " with its
  // blanks. The size check keeps a lone quote, which is both front and back, as the value itself.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  line.IsEntry = true;
  line.Key = std::string(key);
  line.Value = std::string(value);
  return line;
}

void TIniFile::Parse(std::string_view bytes) {
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  Preamble_.clear();
  Sections_.clear();
  Mark_.clear();
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    Mark_ = kUtf8Mark;
    bytes.remove_prefix(kUtf8Mark.size());
  }
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    // A last line without '\n' has end at npos, and substr then takes all that is left. A final
    // '\n' adds no empty line, as the loop stops once bytes is empty.
    std::string_view text = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    const std::string_view trimmed = Trim(text);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // The last ']' closes the name: a GBK trail byte may itself be 0x5D.
      std::string_view name = trimmed.substr(1);
      const size_t close = name.rfind(']');
      if (close != std::string_view::npos) {
        name = name.substr(0, close);
      }
      // The raw line is kept as the header beside the trimmed name, so text around the brackets
      // survives a rewrite. "[Main" without a closing bracket is still the section "Main".
      Sections_.push_back({std::string(Trim(name)), std::string(text), {}});
      continue;
    }
    (Sections_.empty() ? Preamble_ : Sections_.back().Lines).push_back(ParseLine(text));
  }
}

std::string TIniFile::ToBytes() const {
  std::string bytes = Mark_;
  // Each line gets kLineEnd whatever it had before, so the first write turns bare '\n' ends into
  // "\r\n" and closes an unfinished last line.
  for (const TLine& line : Preamble_) {
    bytes.append(line.Text).append(kLineEnd);
  }
  for (const TSection& section : Sections_) {
    bytes.append(section.Header).append(kLineEnd);
    for (const TLine& line : section.Lines) {
      bytes.append(line.Text).append(kLineEnd);
    }
  }
  return bytes;
}

TIniFile::TSection* TIniFile::Find(std::string_view section) {
  for (TSection& candidate : Sections_) {
    if (GbkSameText(candidate.Name, Trim(section))) {
      return &candidate;
    }
  }
  return nullptr;
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
  return const_cast<TIniFile*>(this)->Find(section);
}

// The pointer leads into Sections_ and is good only until the sections or their lines change.
// Entries above the first header sit in Preamble_ and are not found here.
const TIniFile::TLine* TIniFile::FindEntry(std::string_view section, std::string_view key) const {
  const TSection* found = Find(section);
  if (found == nullptr) {
    return nullptr;
  }
  for (const TLine& line : found->Lines) {
    if (line.IsEntry && GbkSameText(line.Key, Trim(key))) {
      return &line;
    }
  }
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const TLine* line = FindEntry(section, key);
  return line != nullptr ? line->Value : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const TLine* line = FindEntry(section, key);
  if (line == nullptr) {
    return def;
  }
  std::string_view text = line->Value;
  int base = 10;
  // from_chars takes no "0x" itself, so the prefix is cut first; '$' marks hex as well, "$1F"
  // being 31. A bare "0x" fails the size test, is read as decimal, stops at the 'x' and gives the
  // default.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.size() > 1 && text[0] == '$') {
    text.remove_prefix(1);
    base = 16;
  }
  if (text.empty()) {
    return def;
  }
  const char* end = text.data() + text.size();
  if (base == 16) {
    // Hex texts cover the full 32 bits ("0xFFFFFFFF" is -1), as the profile
    // routines of the client's home platform read them.
    uint32_t value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || ptr != end) {
      return def;
    }
    return static_cast<int32_t>(value);
  }
  // from_chars accepts a minus sign but no plus.
  if (text.front() == '+') {
    text.remove_prefix(1);
  }
  int32_t value = 0;
  const auto [ptr, error] = std::from_chars(text.data(), end, value, 10);
  // The whole text must be used up, so "12abc" gives the default, and so does "2147483648", which
  // is out of range.
  if (error != std::errc() || ptr != end) {
    return def;
  }
  return value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // Any number but 0 is true, while words such as "true" do not parse and give def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::string TIniFile::ReadBinary(std::string_view section, std::string_view key) const {
  return HexToBytes(ReadString(section, key, "")).value_or(std::string());
}

void TIniFile::Put(std::string_view section, std::string_view key, std::string_view value) {
  const std::string where =
      "ini file " + File_.string() + ": key \"" + std::string(key) + "\" in section [" + std::string(section) + "]: ";
  const std::string_view bareSection = Trim(section);
  const std::string_view bareKey = Trim(key);
  // All checks come before the first change to Sections_, because WriteString calls Put outside
  // any restore: a refused name or value must leave the content as it was.
  if (HasLineBreakOrNul(section) || bareSection.empty()) {
    throw EFormatError(where + "unusable section name");
  }
  // Such a key would not read back as itself: '=' would cut it short, ';' would make the line a
  // comment and '[' a section header.
  if (HasLineBreakOrNul(key) || bareKey.empty() || bareKey.find('=') != std::string_view::npos ||
      bareKey.front() == ';' || bareKey.front() == '[') {
    throw EFormatError(where + "unusable key name");
  }
  if (HasLineBreakOrNul(value)) {
    throw EFormatError(where + "the value holds a line break");
  }

  TSection* found = Find(bareSection);
  if (found == nullptr) {
    Sections_.push_back({std::string(bareSection), "[" + std::string(bareSection) + "]", {}});
    // Taken after the push_back, which may move the sections in memory.
    found = &Sections_.back();
  }
  for (TLine& line : found->Lines) {
    if (line.IsEntry && GbkSameText(line.Key, bareKey)) {
      // The key keeps the spelling it has in the file.
      line = ParseLine(line.Key + "=" + std::string(value));
      return;
    }
  }
  // A new key goes after the section's last non-blank line, so the blank line
  // that separates it from the next section stays where it is.
  size_t position = found->Lines.size();
  // With the lines "a=1", "b=2" and a blank one, position goes from 3 to 2 and the new key lands
  // between "b=2" and the blank.
  while (position > 0 && Trim(found->Lines[position - 1].Text).empty()) {
    --position;
  }
  found->Lines.insert(found->Lines.begin() + static_cast<std::ptrdiff_t>(position),
                      ParseLine(std::string(bareKey) + "=" + std::string(value)));
}

void TIniFile::Save() {
  if (InMemory_ || Updating_) {
    return;
  }
  // LoadError_ is set only while constructing, so this object refuses to write for as long as it
  // lives.
  if (!LoadError_.empty()) {
    throw EFileError(LoadError_ + " (so it is not rewritten)");
  }
  WriteFileAtomically(File_, ToBytes());
}

void TIniFile::SaveOrRestore(std::vector<TSection> before) {
  try {
    Save();
  } catch (...) {
    Sections_ = std::move(before);
    throw;
  }
}

void TIniFile::Update(const std::function<void()>& changes) {
  // A nested call just joins the outer one, which does the single save and undoes everything if an
  // exception reaches it.
  if (Updating_) {
    changes();
    return;
  }
  std::vector<TSection> before = Sections_;
  Updating_ = true;
  try {
    changes();
  } catch (...) {
    Updating_ = false;
    Sections_ = std::move(before);
    throw;
  }
  // Must be cleared before SaveOrRestore, or Save would return without writing.
  Updating_ = false;
  SaveOrRestore(std::move(before));
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::vector<TSection> before = Sections_;
  Put(section, key, value);
  SaveOrRestore(std::move(before));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteBinary(std::string_view section, std::string_view key, std::string_view bytes) {
  WriteString(section, key, BytesToHex(bytes));
}

bool TIniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindEntry(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const TSection& section : Sections_) {
    if (Find(section.Name) == &section) {  // a repeated section counts once
      names.push_back(section.Name);
    }
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const TSection* found = Find(section);
  if (found == nullptr) {
    return keys;
  }
  for (const TLine& line : found->Lines) {
    // Comparing addresses keeps only the first of repeated keys: "A=1" followed by "a=2" lists
    // just "A".
    if (line.IsEntry && FindEntry(section, line.Key) == &line) {
      keys.push_back(line.Key);
    }
  }
  return keys;
}

void TIniFile::EraseSection(std::string_view section) {
  if (Find(section) == nullptr) {
    return;
  }
  std::vector<TSection> before = Sections_;
  // Removes every section of that name; erasing only the first would bring a hidden later one into
  // view.
  std::erase_if(Sections_, [&](const TSection& candidate) { return GbkSameText(candidate.Name, Trim(section)); });
  SaveOrRestore(std::move(before));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (FindEntry(section, key) == nullptr) {
    return;
  }
  std::vector<TSection> before = Sections_;
  // Drops all repeats of the key within the section Find returns, so no older value shows up in
  // its place.
  std::erase_if(Find(section)->Lines,
                [&](const TLine& line) { return line.IsEntry && GbkSameText(line.Key, Trim(key)); });
  SaveOrRestore(std::move(before));
}

}  // namespace yoxa
