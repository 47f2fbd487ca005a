#pragma once
// "Cacheini.ini" in AppPath "Data/": the client's per-user settings and its
// memory of remembered logins. One section "SystemSection" of machine-wide
// values (and the home of every per-user key while no account is current), and
// one section per account that ever logged in here, named by its login key
// (the typed name + "@yoxa"; the guest's is "anonymity@YoXa").
//
// Every setting is written when it changes (atomically, through TIniFile);
// nothing is cached except the current account's section and level. A write
// that fails throws EFileError and leaves the file as it was. UI thread only.
//
// Saved-login levels ("IsCache"): -2 unknown account, -1 nothing remembered,
// 0 the name, 1 name and password, 2 automatic login. Only the account named by
// "LogInInfoUserName" can hold 2; a 2 anywhere else reads as 1.
//
// Remembered passwords are kept protected by the user's secret key
// (platform/SecretStore.h); values older versions wrote with the keyed text
// scrambler are still read and replaced at the next write. A value that
// cannot be read gives no password at all.
#include <QPoint>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

namespace yoxa {

inline constexpr std::string_view kCacheIniFileName = "Cacheini.ini";
inline constexpr std::string_view kSystemSection = "SystemSection";
inline constexpr std::string_view kGuestLoginKey = "anonymity@YoXa";
// A remembered password is at most this many characters (longer ones are cut).
inline constexpr std::size_t kMaxRememberedPasswordChars = 132;

class TCacheInifile : public TIniFile {
 public:
  explicit TCacheInifile(std::filesystem::path file);

  // The section of the current account (set by the login routines at every
  // login and account switch); empty until then.
  void SetUserName(std::string_view section) { UserName_ = std::string(section); }
  const std::string& GetUserName() const { return UserName_; }
  // The current account's saved-login level; 0 after construction.
  int32_t CacheState() const { return CacheState_; }

  // -2 for a blank name or an account without a section; the section's level,
  // a 2 read as 1 unless the account is "LogInInfoUserName".
  int32_t GetCacheState(std::string_view account) const;
  // Sets the current account's level (nothing while no account is current):
  // below 0 forgets it, 2 makes it the automatic login, 0 and 1 make it the
  // remembered account unless another one logs in automatically. Throws
  // EConvertError for a level above 2.
  void SetCacheState(int32_t level);
  // The account's remembered password (at most kMaxRememberedPasswordChars);
  // empty unless the account's level is above 0 and the value can be read.
  std::string ReadPassword(std::string_view account) const;
  // Remembers the current account's password, protected; only at a level above
  // 0 with a current account. Throws EFileError when the secret key cannot be
  // used (no old value is left behind then).
  void WritePassword(std::string_view password);
  // SetCacheState(level) and WritePassword(password) in one write of the file.
  void RememberLogin(int32_t level, std::string_view password);
  // The remembered account: name, password and level. False (name possibly
  // filled, password empty) at a level of 0 or below. The guest counts as no
  // account; when none is named, the first remembered section is adopted. A
  // level-2 account whose password cannot be read comes back at level 1, so
  // that no automatic login is tried without a password.
  bool ReadCachedLogin(std::string& name, std::string& password, int32_t& level);
  // Every section except "SystemSection" and the guest's, in file order.
  std::vector<std::string> ListRememberedUsers() const;
  // Erases the account's section; when it is the remembered account that is
  // forgotten too, and when it is the current one CacheState() becomes -1 (its
  // settings go to "SystemSection" from then on).
  void ForgetUser(std::string_view account);

  // Steps of ReadCachedLogin and of opening the file.
  void AdoptFirstRememberedUser();
  // Once per file: sections of older versions, named by the bare login name,
  // get the name + "@" + their "LogServerName"; then, unless an account logs
  // in automatically, ChooseAutoLoginUser.
  void MigrateUserSections();
  void RenameUserSection(std::string_view section);
  // Every password still in the old scrambled form (which anyone can reverse)
  // is stored protected, as WritePassword stores it; one that cannot be
  // protected goes. Part of opening the file, migrated or not: files older
  // versions marked migrated hold such passwords too.
  void ProtectOldPasswords();
  // Makes the remembered account, or else the first account at a level above
  // 0, the automatic login, provided its password can be read.
  void ChooseAutoLoginUser();

  // Per-user settings: in the current account's section when CacheState() is
  // at least 0 and an account is current, else in "SystemSection".
  bool GetPopOnPlay() const;
  void SetPopOnPlay(bool value);
  QPoint GetPlayerPos() const;
  void SetPlayerPos(const QPoint& position);
  uint8_t GetPlayerDispMode() const;  // 2 (mini player) by default
  void SetPlayerDispMode(uint8_t mode);
  // The last upload folder; the default (the user's home folder, with a
  // trailing '/') when none is stored or the stored one does not exist.
  std::string GetUploadPath() const;
  void SetUploadPath(std::string_view folder);
  std::string GetFirstPage() const;
  void SetFirstPage(std::string_view pageClassName);
  // "|" followed by the group ids, each followed by "|"; empty by default.
  std::string GetBuddyTreeExpandState() const;
  void SetBuddyTreeExpandState(std::string_view state);
  bool GetShowOfflineBuddy() const;
  void SetShowOfflineBuddy(bool value);

  // The upload folder offered when none is remembered.
  static std::string DefaultUploadPath();

 private:
  std::string UserSection() const;
  std::string RememberedName() const;
  std::string ReadStoredPassword(std::string_view section) const;
  bool IsRememberedName(std::string_view account) const;

  std::string UserName_;
  int32_t CacheState_ = 0;
};

// Full path of the settings file; set by OpenCacheIni.
extern std::string CacheIniFileName;
// The settings file of the running client, from OpenCacheIni to CloseCacheIni.
extern std::unique_ptr<TCacheInifile> CacheIni;

// After the start-up configuration: creates AppPath "Data/" when missing, opens
// the file as CacheIni and runs the one-time migration (a failure to write is
// logged; the client still starts).
void OpenCacheIni();
void OpenCacheIni(const std::string& appPath);
void CloseCacheIni();

}  // namespace yoxa
