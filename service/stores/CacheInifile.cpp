#include "service/stores/CacheInifile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/SecretStore.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/SharedUtils.h"
#include "service/transport/InfoChangeStream.h"

namespace yoxa {

std::string CacheIniFileName;
std::unique_ptr<TCacheInifile> CacheIni;

namespace {

constexpr std::string_view kLoginUserKey = "LogInInfoUserName";
constexpr std::string_view kLevelKey = "IsCache";
constexpr std::string_view kMigratedKey = "UserUpdatedCacheInfo";
constexpr std::string_view kPasswordKey = "UserPassword";
constexpr std::string_view kServerNameKey = "LogServerName";

// Delphi's Trim: every character at or below the space goes at both ends.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') {
    text.remove_suffix(1);
  }
  return text;
}

bool IsBlank(std::string_view text) { return Trim(text).empty(); }

// Section names compare as the ini file compares them.
bool SameSection(std::string_view a, std::string_view b) { return GbkSameText(Trim(a), Trim(b)); }

std::string CutPassword(std::string_view password) {
  return TruncateText(password, static_cast<int32_t>(kMaxRememberedPasswordChars), false);
}

}  // namespace

TCacheInifile::TCacheInifile(std::filesystem::path file) : TIniFile(std::move(file)) {}

std::string TCacheInifile::RememberedName() const { return ReadString(kSystemSection, kLoginUserKey, ""); }

bool TCacheInifile::IsRememberedName(std::string_view account) const {
  const std::string remembered = RememberedName();
  return !IsBlank(remembered) && SameSection(remembered, account);
}

std::string TCacheInifile::UserSection() const {
  return CacheState_ >= 0 && !IsBlank(UserName_) ? UserName_ : std::string(kSystemSection);
}

int32_t TCacheInifile::GetCacheState(std::string_view account) const {
  if (IsBlank(account)) {
    return -2;
  }
  const int32_t level = ReadInteger(account, kLevelKey, -2);
  return level == 2 && !IsRememberedName(account) ? 1 : level;
}

void TCacheInifile::SetCacheState(int32_t level) {
  if (level > 2) {
    throw EConvertError("settings file: saved-login level " + std::to_string(level) + " is not one of -1 to 2");
  }
  if (IsBlank(UserName_)) {
    return;
  }
  CacheState_ = level;
  std::string rememberedName;
  std::string password;
  int32_t rememberedLevel = -1;
  ReadCachedLogin(rememberedName, password, rememberedLevel);
  const bool isRemembered = !IsBlank(rememberedName) && SameSection(rememberedName, UserName_);
  if (level < 0) {
    EraseSection(UserName_);
    if (isRemembered) {
      DeleteKey(kSystemSection, kLoginUserKey);
      WriteInteger(kSystemSection, kLevelKey, -1);
    }
    return;
  }
  // The level the remembered account really has on file (ReadCachedLogin
  // reports a level-2 account without a readable password as 1).
  const bool otherLogsInAutomatically =
      !isRemembered && !IsBlank(rememberedName) && ReadInteger(kSystemSection, kLevelKey, -1) == 2;
  if (level == 2 || !otherLogsInAutomatically) {
    WriteString(kSystemSection, kLoginUserKey, UserName_);
    WriteInteger(kSystemSection, kLevelKey, level);
  }
  WriteInteger(UserName_, kLevelKey, level);
}

std::string TCacheInifile::ReadStoredPassword(std::string_view section) const {
  const std::string stored = ReadBinary(section, kPasswordKey);
  if (stored.empty()) {
    return {};
  }
  if (std::optional<std::string> plain = UnprotectSecret(stored)) {
    return CutPassword(*plain);
  }
  // Older versions: the keyed text scrambler, its key inside the value. A
  // value it cannot read is no password (never a row of blanks to log in with).
  TInfoChangeStream stream;
  if (stream.Convert("", &stored, TInfoChangeStream::kDecode, 0)) {
    return CutPassword(stream.GetText());
  }
  return {};
}

std::string TCacheInifile::ReadPassword(std::string_view account) const {
  if (IsBlank(account) || ReadInteger(account, kLevelKey, -1) <= 0) {
    return {};
  }
  return ReadStoredPassword(account);
}

void TCacheInifile::WritePassword(std::string_view password) {
  if (CacheState_ <= 0 || UserName_.empty()) {
    return;
  }
  std::string protectedPassword;
  try {
    protectedPassword = ProtectSecret(password);
  } catch (const EYoxaError&) {
    // The old value would no longer be this account's password.
    DeleteKey(UserName_, kPasswordKey);
    throw;
  }
  WriteBinary(UserName_, kPasswordKey, protectedPassword);
}

void TCacheInifile::RememberLogin(int32_t level, std::string_view password) {
  // One rewrite: a kill between the two must not leave an account remembered
  // (or logging in automatically) without its password.
  std::exception_ptr unprotected;
  Update([&] {
    SetCacheState(level);
    try {
      WritePassword(password);
    } catch (const EYoxaError&) {
      // Told to the caller once the level and the dropped password are written.
      unprotected = std::current_exception();
    }
  });
  if (unprotected) {
    std::rethrow_exception(unprotected);
  }
}

void TCacheInifile::AdoptFirstRememberedUser() {
  const std::vector<std::string> users = ListRememberedUsers();
  if (users.empty()) {
    return;
  }
  // Its level is read while it is not yet the remembered account, so a 2
  // left in its section does not turn into an automatic login by itself.
  const int32_t level = GetCacheState(users.front());
  WriteString(kSystemSection, kLoginUserKey, users.front());
  WriteInteger(kSystemSection, kLevelKey, level);
}

bool TCacheInifile::ReadCachedLogin(std::string& name, std::string& password, int32_t& level) {
  level = -1;
  name.clear();
  password.clear();
  auto rememberedName = [this] {
    std::string remembered = RememberedName();
    return SameSection(remembered, kGuestLoginKey) ? std::string() : remembered;
  };
  name = rememberedName();
  if (name.empty()) {
    AdoptFirstRememberedUser();
    name = rememberedName();
  }
  if (!name.empty()) {
    level = ReadInteger(kSystemSection, kLevelKey, -1);
  }
  if (level <= 0) {
    return false;
  }
  password = ReadPassword(name);
  if (level >= 2 && password.empty()) {
    level = 1;
  }
  return true;
}

std::vector<std::string> TCacheInifile::ListRememberedUsers() const {
  std::vector<std::string> users;
  for (std::string& section : ReadSections()) {
    if (!SameSection(section, kSystemSection) && !SameSection(section, kGuestLoginKey)) {
      users.push_back(std::move(section));
    }
  }
  return users;
}

void TCacheInifile::ForgetUser(std::string_view account) {
  if (IsBlank(account)) {
    return;
  }
  const bool wasRemembered = IsRememberedName(account);
  EraseSection(account);
  if (wasRemembered) {
    DeleteKey(kSystemSection, kLoginUserKey);
    WriteInteger(kSystemSection, kLevelKey, -1);
  }
  // Whether remembered or not: the current account's later settings must not
  // bring its section back into the list of remembered accounts.
  if (SameSection(account, UserName_)) {
    CacheState_ = -1;
  }
}

void TCacheInifile::RenameUserSection(std::string_view section) {
  if (section.find('@') != std::string_view::npos) {
    return;
  }
  const std::string oldName(section);
  const std::string newName = oldName + "@" + ReadString(oldName, kServerNameKey, "");
  // The new section is whole before the old one goes, so a failure in between
  // loses nothing.
  for (const std::string& key : ReadSection(oldName)) {
    WriteString(newName, key, ReadString(oldName, key, ""));
  }
  const bool wasRemembered = IsRememberedName(oldName);
  EraseSection(oldName);
  // The remembered account names a section: it follows the rename.
  if (wasRemembered) {
    WriteString(kSystemSection, kLoginUserKey, newName);
  }
}

void TCacheInifile::ProtectOldPasswords() {
  for (const std::string& section : ReadSections()) {
    if (SameSection(section, kSystemSection)) {
      continue;
    }
    const std::string stored = ReadBinary(section, kPasswordKey);
    if (stored.empty() || IsProtectedSecret(stored)) {
      continue;
    }
    TInfoChangeStream stream;
    if (!stream.Convert("", &stored, TInfoChangeStream::kDecode, 0)) {
      continue;  // no password anyone can read
    }
    try {
      WriteBinary(section, kPasswordKey, ProtectSecret(CutPassword(stream.GetText())));
    } catch (const EYoxaError&) {
      DeleteKey(section, kPasswordKey);
    }
  }
}

void TCacheInifile::MigrateUserSections() {
  ProtectOldPasswords();
  if (ReadString(kSystemSection, kMigratedKey, "0") == "1") {
    return;
  }
  for (const std::string& section : ReadSections()) {
    if (!SameSection(section, kSystemSection)) {
      RenameUserSection(section);
    }
  }
  // Marked done only now: a migration cut short runs again at the next start
  // (renaming is harmless to repeat).
  WriteString(kSystemSection, kMigratedKey, "1");
  std::string name;
  std::string password;
  int32_t level = -1;
  ReadCachedLogin(name, password, level);
  if (level != 2) {
    ChooseAutoLoginUser();
  }
}

void TCacheInifile::ChooseAutoLoginUser() {
  std::string name;
  std::string password;
  int32_t level = -1;
  ReadCachedLogin(name, password, level);
  auto makeAutomatic = [this](const std::string& account) {
    WriteString(kSystemSection, kLoginUserKey, account);
    WriteInteger(kSystemSection, kLevelKey, 2);
    WriteInteger(account, kLevelKey, 2);
  };
  if (!name.empty() && GetCacheState(name) > 0 && !ReadPassword(name).empty()) {
    makeAutomatic(name);
    return;
  }
  for (const std::string& section : ReadSections()) {
    if (!SameSection(section, kSystemSection) && GetCacheState(section) > 0 && !ReadPassword(section).empty()) {
      makeAutomatic(section);
      return;
    }
  }
}

bool TCacheInifile::GetPopOnPlay() const { return ReadBool(UserSection(), "PopOnPlay", true); }

void TCacheInifile::SetPopOnPlay(bool value) { WriteBool(UserSection(), "PopOnPlay", value); }

QPoint TCacheInifile::GetPlayerPos() const {
  const std::string section = UserSection();
  return {ReadInteger(section, "PlayerPosLeft", 0), ReadInteger(section, "PlayerPosTop", 0)};
}

void TCacheInifile::SetPlayerPos(const QPoint& position) {
  const std::string section = UserSection();
  // Both or neither: a window placed at a new left and an old top may be off
  // the screen.
  Update([&] {
    WriteInteger(section, "PlayerPosLeft", position.x());
    WriteInteger(section, "PlayerPosTop", position.y());
  });
}

uint8_t TCacheInifile::GetPlayerDispMode() const {
  return static_cast<uint8_t>(ReadInteger(UserSection(), "PlayerDispMode", 2));
}

void TCacheInifile::SetPlayerDispMode(uint8_t mode) { WriteInteger(UserSection(), "PlayerDispMode", mode); }

std::string TCacheInifile::DefaultUploadPath() {
  const char* home = std::getenv("HOME");
  std::error_code ignored;
  if (home != nullptr && *home == '/' && std::filesystem::is_directory(home, ignored)) {
    return WithTrailingSlash(home);
  }
  return "/";
}

std::string TCacheInifile::GetUploadPath() const {
  const std::string folder = ReadString(UserSection(), "UpLoadPath", "");
  std::error_code ignored;
  if (folder.empty() || !std::filesystem::is_directory(folder, ignored)) {
    return DefaultUploadPath();
  }
  return folder;
}

void TCacheInifile::SetUploadPath(std::string_view folder) { WriteString(UserSection(), "UpLoadPath", folder); }

std::string TCacheInifile::GetFirstPage() const { return ReadString(UserSection(), "FirstPage", ""); }

void TCacheInifile::SetFirstPage(std::string_view pageClassName) {
  WriteString(UserSection(), "FirstPage", pageClassName);
}

std::string TCacheInifile::GetBuddyTreeExpandState() const {
  return ReadString(UserSection(), "BuddyTreeExpandStatues", "");
}

void TCacheInifile::SetBuddyTreeExpandState(std::string_view state) {
  WriteString(UserSection(), "BuddyTreeExpandStatues", state);
}

bool TCacheInifile::GetShowOfflineBuddy() const { return ReadBool(UserSection(), "ShowOfflineBuddy", true); }

void TCacheInifile::SetShowOfflineBuddy(bool value) { WriteBool(UserSection(), "ShowOfflineBuddy", value); }

void OpenCacheIni(const std::string& appPath) {
  const std::filesystem::path folder = std::filesystem::path(appPath) / "Data";
  ForceDirectories(folder);
  CacheIniFileName = (folder / kCacheIniFileName).string();
  CacheIni = std::make_unique<TCacheInifile>(CacheIniFileName);
  try {
    CacheIni->MigrateUserSections();
  } catch (const EYoxaError& error) {
    std::fprintf(stderr, "settings file %s: %s\n", CacheIniFileName.c_str(), error.what());
  }
}

void OpenCacheIni() { OpenCacheIni(AppPath); }

void CloseCacheIni() { CacheIni.reset(); }

}  // namespace yoxa
