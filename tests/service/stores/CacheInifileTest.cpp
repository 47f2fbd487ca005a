// The settings file: remembered accounts and their levels, the one-time
// migration of old sections, protected and old scrambled passwords, and the
// per-user settings going to the right section.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileUtils.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/stores/CacheInifile.h"
#include "service/transport/InfoChangeStream.h"
#include "tests/KillLoop.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;

// Gives the old stored form as raw bytes; callers turn it into hex before putting it in a file. A
// failed conversion is reported as a test failure, but the helper still returns the buffer.
std::string ScrambledPassword(const std::string& password) {
  TInfoChangeStream stream;
  EXPECT_TRUE(stream.Convert(password, nullptr, TInfoChangeStream::kEncode, 0x1234567));
  return stream.Buffer();
}

class CacheInifileTest : public testing::Test {
 protected:
  // The settings folder, the key file and the home folder all point into the test's temporary
  // folder, so a run leaves the user's own files alone. The default upload path checked further
  // down is this folder too.
  CacheInifileTest()
      : ConfigHome_("XDG_CONFIG_HOME", Folder_.Path().string()),
        SecretKey_("YOXA_SECRET_KEY_FILE", (Folder_ / "secret.key").string()),
        Home_("HOME", Folder_.Path().string()) {}

  fs::path File() const { return Folder_ / "Cacheini.ini"; }
  // What is on disk now, read by a fresh reader.
  TIniFile OnDisk() const { return TIniFile(File()); }
  // A fresh object has no current account and has not migrated anything; tests that need either
  // call SetUserName or MigrateUserSections themselves. Opening again is also how they make sure a
  // value comes from the disk.
  std::unique_ptr<TCacheInifile> Open() { return std::make_unique<TCacheInifile>(File()); }
  void WriteFile(const std::string& text) { WriteFileAtomically(File(), text); }

  // Logs the account in at that level the way the login dialog does.
  void Login(TCacheInifile& ini, const std::string& account, int32_t level, const std::string& password = "pw") {
    // The order matters: the level and the password apply to the account named first, and
    // WritePassword stores nothing unless the level set before it is above 0.
    ini.SetUserName(account);
    ini.SetCacheState(level);
    ini.WritePassword(password);
  }

  // What ReadCachedLogin answers: whether the account logs in automatically,
  // and its name, password and level (the password read into `password`).
  struct TCachedLogin {
    // In the cases below this comes back true at levels 1 and 2 and false at 0 and -1, so a caller
    // that must tell 1 from 2 has to look at Level.
    bool Automatic = false;
    std::string Name;
    std::string Password;
    int32_t Level = 0;
    bool operator==(const TCachedLogin&) const = default;
    friend void PrintTo(const TCachedLogin& login, std::ostream* out) {
      *out << (login.Automatic ? "automatic " : "not automatic ") << login.Name << " level " << login.Level
           << " password \"" << login.Password << '"';
    }
  };
  // The password passed in is only a starting value. A test can hand over "x" and expect an empty
  // string back, which shows that the call clears what it cannot fill.
  static TCachedLogin CachedLogin(TCacheInifile& ini, std::string password = "") {
    TCachedLogin login;
    login.Password = std::move(password);
    login.Automatic = ini.ReadCachedLogin(login.Name, login.Password, login.Level);
    return login;
  }

  // Has to stay first: the three variables below are built from its path, and members are built in
  // the order they are declared, not in the order of the constructor's list.
  test::TTempFolder Folder_;
  test::TScopedEnv ConfigHome_;
  test::TScopedEnv SecretKey_;
  test::TScopedEnv Home_;
};

// ---- Remembered accounts -------------------------------------------------------

TEST_F(CacheInifileTest, ANewMachineRemembersNobody) {
  auto ini = Open();
  // The three outputs start with odd values so that the checks prove they are overwritten and not
  // just left alone.
  std::string name = "x";
  std::string password = "y";
  int32_t level = 5;
  EXPECT_FALSE(ini->ReadCachedLogin(name, password, level));
  EXPECT_EQ(level, -1);
  EXPECT_EQ(name, "");
  EXPECT_EQ(password, "");
  EXPECT_TRUE(ini->ListRememberedUsers().empty());
  // "Nothing there" has several answers: -1 as the level of a cached login, -2 for an account
  // without a section or a blank name, and 0 for the object's own level before a login.
  EXPECT_EQ(ini->GetCacheState("a@yoxa"), -2);
  EXPECT_EQ(ini->GetCacheState("  "), -2);
  EXPECT_EQ(ini->CacheState(), 0);
}

TEST_F(CacheInifileTest, EachLevelLeavesTheSectionsAsTheLoginRoutinesExpect) {
  struct TCase {
    int32_t Level;
    bool SectionKept;
    int32_t SystemLevel;
    bool Remembered;
    std::string Password;  // ReadPassword afterwards
  };
  const std::vector<TCase> cases = {
      {-2, false, -1, false, ""},   {-1, false, -1, false, ""},   {0, true, 0, true, ""},
      {1, true, 1, true, "secret"}, {2, true, 2, true, "secret"},
  };
  for (const TCase& each : cases) {
    SCOPED_TRACE("level " + std::to_string(each.Level));
    fs::remove(File());
    auto ini = Open();
    // The first login at level 1 creates the section and its password, so that the negative levels
    // have something to remove and level 0 has a password to hide.
    Login(*ini, "a@yoxa", 1, "secret");
    Login(*ini, "a@yoxa", each.Level, "secret");
    const TIniFile disk = OnDisk();
    EXPECT_EQ(disk.SectionExists("a@yoxa"), each.SectionKept);
    // The default -9 is not one of the levels, so a missing key cannot pass for a stored -1.
    EXPECT_EQ(disk.ReadInteger("SystemSection", "IsCache", -9), each.SystemLevel);
    EXPECT_EQ(disk.ValueExists("SystemSection", "LogInInfoUserName"), each.Remembered);
    if (each.SectionKept) {
      EXPECT_EQ(disk.ReadInteger("a@yoxa", "IsCache", -9), each.Level);
    }
    EXPECT_EQ(ini->ReadPassword("a@yoxa"), each.Password);
    // A negative level removes the section, so it does not read back as itself: after logging in
    // at -1 the answer is -2.
    EXPECT_EQ(ini->GetCacheState("a@yoxa"), each.SectionKept ? each.Level : -2);
  }
}

TEST_F(CacheInifileTest, OnlyOneAccountLogsInAutomatically) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 2, "pa");
  // B logs in later but only at level 1, so the system section keeps naming A, whose level is 2.
  Login(*ini, "b@yoxa", 1, "pb");
  const TIniFile disk = OnDisk();
  EXPECT_EQ(disk.ReadString("SystemSection", "LogInInfoUserName", ""), "a@yoxa");
  EXPECT_EQ(disk.ReadInteger("SystemSection", "IsCache", 0), 2);
  EXPECT_EQ(disk.ReadInteger("b@yoxa", "IsCache", 0), 1);

  EXPECT_EQ(CachedLogin(*ini), (TCachedLogin{true, "a@yoxa", "pa", 2}));
  EXPECT_EQ(ini->ReadPassword("b@yoxa"), "pb");

  // B asks for automatic login: it takes it over, A's stored 2 now reads as 1.
  Login(*ini, "b@yoxa", 2, "pb");
  EXPECT_EQ(OnDisk().ReadString("SystemSection", "LogInInfoUserName", ""), "b@yoxa");
  EXPECT_EQ(OnDisk().ReadInteger("a@yoxa", "IsCache", 0), 2);
  // The takeover does not rewrite A's section, so the file now holds a 2 in two sections. The
  // lowering to 1 happens when the level is read, and code that reads the key directly would see
  // two automatic accounts.
  EXPECT_EQ(ini->GetCacheState("a@yoxa"), 1);
  EXPECT_EQ(ini->GetCacheState("b@yoxa"), 2);
}

TEST_F(CacheInifileTest, ANameOnlyAccountIsRememberedButNotLoggedIn) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 0, "ignored");
  EXPECT_EQ(CachedLogin(*ini), (TCachedLogin{false, "a@yoxa", "", 0}));
  // WritePassword was called with a text, but at level 0 it must not leave even an empty key
  // behind.
  EXPECT_FALSE(OnDisk().ValueExists("a@yoxa", "UserPassword"));
}

TEST_F(CacheInifileTest, ForgettingTheRememberedAccount) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 2);
  Login(*ini, "b@yoxa", 1);
  ini->SetUserName("a@yoxa");
  // The name is given in other letter case than the section has, so matching must ignore case,
  // both for the section and for the name remembered in the system section.
  ini->ForgetUser("A@YOXA");
  const TIniFile disk = OnDisk();
  EXPECT_FALSE(disk.SectionExists("a@yoxa"));
  EXPECT_FALSE(disk.ValueExists("SystemSection", "LogInInfoUserName"));
  EXPECT_EQ(disk.ReadInteger("SystemSection", "IsCache", 0), -1);
  EXPECT_EQ(ini->CacheState(), -1);
  EXPECT_EQ(ini->ListRememberedUsers(), (std::vector<std::string>{"b@yoxa"}));

  // With nobody remembered, the next read adopts the first account left.
  EXPECT_EQ(CachedLogin(*ini), (TCachedLogin{true, "b@yoxa", "pw", 1}));
}

TEST_F(CacheInifileTest, AForgottenCurrentAccountDoesNotComeBackWithItsSettings) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 2);
  Login(*ini, "b@yoxa", 1);
  ini->ForgetUser("b@yoxa");
  // Had B remained the current account, this write would recreate its section and put it back into
  // the list. With the account forgotten, the position goes to the system section instead.
  ini->SetPlayerPos({10, 20});
  EXPECT_EQ(ini->ListRememberedUsers(), (std::vector<std::string>{"a@yoxa"}));
  EXPECT_EQ(OnDisk().ReadInteger("SystemSection", "PlayerPosLeft", 0), 10);
  EXPECT_EQ(OnDisk().ReadString("SystemSection", "LogInInfoUserName", ""), "a@yoxa");
}

TEST_F(CacheInifileTest, RememberedUsersLeaveOutTheSystemSectionAndTheGuest) {
  WriteFile(
      "[c@yoxa]\r\nIsCache=0\r\n[SystemSection]\r\nUserUpdatedCacheInfo=1\r\n[anonymity@YoXa]\r\n"
      "PopOnPlay=0\r\n[a@yoxa]\r\nIsCache=1\r\n");
  auto ini = Open();
  // The order is that of the file, not the alphabet: c stands before a.
  EXPECT_EQ(ini->ListRememberedUsers(), (std::vector<std::string>{"c@yoxa", "a@yoxa"}));
}

TEST_F(CacheInifileTest, TheGuestIsNeverTheRememberedAccount) {
  // The guest is named in the system section and has a section of its own, both at level 2.
  // Reading must still pass it over and take b, whose level 0 gives a name without a login.
  WriteFile(
      "[SystemSection]\r\nLogInInfoUserName=anonymity@YoXa\r\nIsCache=2\r\n"
      "[anonymity@YoXa]\r\nIsCache=2\r\n[b@yoxa]\r\nIsCache=0\r\n");
  auto ini = Open();
  const TCachedLogin login = CachedLogin(*ini);
  EXPECT_FALSE(login.Automatic);
  EXPECT_EQ(login.Name, "b@yoxa");
  EXPECT_EQ(login.Level, 0);
}

TEST_F(CacheInifileTest, ALevelAboveTwoIsRefused) {
  auto ini = Open();
  ini->SetUserName("a@yoxa");
  EXPECT_THROW(ini->SetCacheState(3), EConvertError);
  // The refusal comes before anything is written, and SetUserName alone does not create the file
  // either.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(CacheInifileTest, NothingIsWrittenWhileNoAccountIsCurrent) {
  auto ini = Open();
  // A name of blanks counts as no account, so the two calls after it do nothing instead of failing
  // or writing a section with a blank name.
  ini->SetUserName("  ");
  ini->SetCacheState(2);
  ini->WritePassword("pw");
  EXPECT_FALSE(fs::exists(File()));
}

// ---- Migration of older files --------------------------------------------------

TEST_F(CacheInifileTest, OldSectionsAreRenamedOnceWithTheirKeys) {
  // Only bob needs renaming: his LogServerName supplies the part after the @, giving "bob@yoxa".
  // The section carol@yoxa has that form already and must stay as it is. The name remembered in
  // the system section has to follow the rename, or it would point to a section that is gone.
  const std::string old =
      "[SystemSection]\r\nLogInInfoUserName=bob\r\nIsCache=0\r\n"
      "[bob]\r\nLogServerName=yoxa\r\nIsCache=0\r\nPlayerPosLeft=12\r\n"
      "[carol@yoxa]\r\nIsCache=0\r\n";
  WriteFile(old);
  auto ini = Open();
  ini->MigrateUserSections();
  const TIniFile disk = OnDisk();
  EXPECT_FALSE(disk.SectionExists("bob"));
  EXPECT_EQ(disk.ReadSection("bob@yoxa"), (std::vector<std::string>{"LogServerName", "IsCache", "PlayerPosLeft"}));
  EXPECT_EQ(disk.ReadString("bob@yoxa", "LogServerName", ""), "yoxa");
  EXPECT_EQ(disk.ReadInteger("bob@yoxa", "PlayerPosLeft", 0), 12);
  EXPECT_TRUE(disk.SectionExists("carol@yoxa"));
  EXPECT_EQ(disk.ReadString("SystemSection", "LogInInfoUserName", ""), "bob@yoxa");
  EXPECT_EQ(disk.ReadString("SystemSection", "UserUpdatedCacheInfo", ""), "1");

  // The second run goes through a new object and is compared byte for byte, so even a rewrite that
  // only reordered keys would show.
  const std::string migrated = ReadWholeFile(File());
  auto again = Open();
  again->MigrateUserSections();
  EXPECT_EQ(ReadWholeFile(File()), migrated);
}

TEST_F(CacheInifileTest, MigrationMakesAnAccountWithAPasswordTheAutomaticLogin) {
  // Nobody is remembered at first, and both old accounts have level 1. The one without a password
  // comes first in the file, yet bob is chosen because he has one: his level rises from 1 to 2
  // while the other stays at 1.
  WriteFile(
      "[SystemSection]\r\nIsCache=-1\r\n"
      "[nopw]\r\nLogServerName=yoxa\r\nIsCache=1\r\n"
      "[bob]\r\nLogServerName=yoxa\r\nIsCache=1\r\nUserPassword=" +
      BytesToHex(ScrambledPassword("old-secret")) + "\r\n");
  auto ini = Open();
  ini->MigrateUserSections();
  EXPECT_EQ(CachedLogin(*ini), (TCachedLogin{true, "bob@yoxa", "old-secret", 2}));
  EXPECT_EQ(OnDisk().ReadInteger("bob@yoxa", "IsCache", 0), 2);
  EXPECT_EQ(OnDisk().ReadInteger("nopw@yoxa", "IsCache", 0), 1);
}

TEST_F(CacheInifileTest, MigrationLeavesNoPasswordInTheOldScrambledForm) {
  // A file from before the rename, and one an older version already migrated.
  const std::string scrambled = BytesToHex(ScrambledPassword(Utf8ToGbk("旧密码1")));
  // The second file already carries the mark of a finished rename. Its password must be converted
  // all the same, so that mark may not be used to skip this part of the migration.
  for (const std::string& file :
       {"[SystemSection]\r\nIsCache=-1\r\n[bob]\r\nLogServerName=yoxa\r\nIsCache=1\r\nUserPassword=" + scrambled +
            "\r\n",
        "[SystemSection]\r\nUserUpdatedCacheInfo=1\r\n[bob@yoxa]\r\nIsCache=1\r\nUserPassword=" + scrambled +
            "\r\n[carol@yoxa]\r\nIsCache=1\r\nUserPassword=XYZ\r\n"}) {
    SCOPED_TRACE(file);
    WriteFile(file);
    Open()->MigrateUserSections();
    const std::string stored = *HexToBytes(OnDisk().ReadString("bob@yoxa", "UserPassword", ""));
    EXPECT_TRUE(IsProtectedSecret(stored));
    // Searching the whole file also catches a copy left behind in a section under the old name.
    EXPECT_EQ(ReadWholeFile(File()).find(scrambled), std::string::npos);
    EXPECT_EQ(Open()->ReadPassword("bob@yoxa"), Utf8ToGbk("旧密码1"));
  }
  // A value nobody can read stays what it was: no password.
  EXPECT_EQ(OnDisk().ReadString("carol@yoxa", "UserPassword", ""), "XYZ");
}

TEST_F(CacheInifileTest, OpenCacheIniMakesTheDataFolderAndMigrates) {
  // The path ends in a slash because the expected names are formed by plain joining, as in appPath
  // + "Data".
  const std::string appPath = (Folder_ / "install").string() + "/";
  fs::create_directories(appPath);
  OpenCacheIni(appPath);
  ASSERT_NE(CacheIni, nullptr);
  EXPECT_TRUE(fs::is_directory(appPath + "Data"));
  EXPECT_EQ(CacheIniFileName, appPath + "Data/Cacheini.ini");
  EXPECT_EQ(TIniFile(CacheIniFileName).ReadString("SystemSection", "UserUpdatedCacheInfo", ""), "1");
  // CacheIni is a global, so it has to be closed here; otherwise it would reach into later tests
  // while the folder of this one is gone.
  CloseCacheIni();
  EXPECT_EQ(CacheIni, nullptr);
}

// ---- Passwords -----------------------------------------------------------------

TEST_F(CacheInifileTest, APasswordIsStoredProtectedAndReadBack) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 1, "my password");
  const std::string stored = *HexToBytes(OnDisk().ReadString("a@yoxa", "UserPassword", ""));
  EXPECT_TRUE(IsProtectedSecret(stored));
  EXPECT_EQ(ReadWholeFile(File()).find("my password"), std::string::npos);
  // Read through a new object, so the answer comes from what was stored and not from what the
  // writing object may still hold.
  EXPECT_EQ(Open()->ReadPassword("a@yoxa"), "my password");
}

TEST_F(CacheInifileTest, AnOldScrambledPasswordIsReadAndReplacedByAProtectedOne) {
  WriteFile("[a@yoxa]\r\nIsCache=1\r\nUserPassword=" + BytesToHex(ScrambledPassword(Utf8ToGbk("旧密码1"))) + "\r\n");
  auto ini = Open();
  EXPECT_EQ(ini->ReadPassword("a@yoxa"), Utf8ToGbk("旧密码1"));
  ini->SetUserName("a@yoxa");
  ini->SetCacheState(1);
  // Passing the password through a read and a write is enough to replace the old form. The text
  // stays GBK bytes all the way; here that is three characters of two bytes and one digit, 7
  // bytes.
  ini->WritePassword(ini->ReadPassword("a@yoxa"));
  EXPECT_TRUE(IsProtectedSecret(*HexToBytes(OnDisk().ReadString("a@yoxa", "UserPassword", ""))));
  EXPECT_EQ(Open()->ReadPassword("a@yoxa"), Utf8ToGbk("旧密码1"));
}

TEST_F(CacheInifileTest, AnUnreadablePasswordIsNoPassword) {
  std::string otherKeyValue;
  {
    // The other key applies only inside this block. Afterwards the variable is back to the
    // fixture's key, so the value protected here cannot be opened by the readers below.
    test::TScopedEnv otherKey("YOXA_SECRET_KEY_FILE", (Folder_ / "other.key").string());
    otherKeyValue = ProtectSecret("pw");
  }
  std::string altered = ProtectSecret("pw");
  // Changes one byte near the end. An 'A' there becomes 'B' and any other byte becomes 'A', so the
  // value differs whatever it was.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  // The bytes of the length case need their explicit count of 8, because the literal contains zero
  // bytes and would otherwise end at the first of them.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not hex", "XYZ"},
      {"empty", ""},
      {"shorter than its header", "0102"},
      {"length beyond the limit", BytesToHex(std::string("\x01\x00\x00\x00\xff\xff\xff\x7f", 8))},
      {"protected with another key", BytesToHex(otherKeyValue)},
      {"altered", BytesToHex(altered)},
  };
  for (const auto& [what, value] : cases) {
    SCOPED_TRACE(what);
    WriteFile(
        "[SystemSection]\r\nLogInInfoUserName=a@yoxa\r\nIsCache=2\r\nUserUpdatedCacheInfo=1\r\n"
        "[a@yoxa]\r\nIsCache=2\r\nUserPassword=" +
        value + "\r\n");
    auto ini = Open();
    EXPECT_EQ(ini->ReadPassword("a@yoxa"), "");
    // The file says level 2, but without a usable password the level comes back as 1. The name is
    // kept, and the "x" passed in must have been cleared.
    EXPECT_EQ(CachedLogin(*ini, "x"), (TCachedLogin{true, "a@yoxa", "", 1})) << "no automatic login without a password";
  }
}

TEST_F(CacheInifileTest, LongPasswordsAreCutTo132Characters) {
  auto ini = Open();
  const std::string password(140, 'p');
  Login(*ini, "a@yoxa", 1, password);
  EXPECT_EQ(ini->ReadPassword("a@yoxa"), password.substr(0, 132));
  // This value was scrambled from all 140 characters, so the last 8 must also be dropped when an
  // old password is read, not only when a new one is written.
  WriteFile("[a@yoxa]\r\nIsCache=1\r\nUserPassword=" + BytesToHex(ScrambledPassword(password)) + "\r\n");
  EXPECT_EQ(Open()->ReadPassword("a@yoxa"), password.substr(0, 132));
}

TEST_F(CacheInifileTest, APasswordIsOnlyWrittenAndReadAboveLevelZero) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 1, "pw");
  ini->SetCacheState(0);
  ini->WritePassword("new");
  EXPECT_EQ(ini->ReadPassword("a@yoxa"), "");
  ini->SetCacheState(1);
  // The earlier password survives the spell at level 0: "new" was ignored and "pw" was only
  // hidden, so raising the level brings it back.
  EXPECT_EQ(ini->ReadPassword("a@yoxa"), "pw");
  EXPECT_EQ(ini->ReadPassword(""), "");
}

// ---- Per-user settings ---------------------------------------------------------

TEST_F(CacheInifileTest, PerUserSettingsGoToTheCurrentAccountOrTheSystemSection) {
  auto ini = Open();
  ini->SetPlayerPos({5, 6});
  EXPECT_EQ(OnDisk().ReadInteger("SystemSection", "PlayerPosLeft", 0), 5);

  Login(*ini, "a@yoxa", 2);
  ini->SetPlayerPos({7, 8});
  EXPECT_EQ(OnDisk().ReadInteger("a@yoxa", "PlayerPosLeft", 0), 7);
  EXPECT_EQ(OnDisk().ReadInteger("a@yoxa", "PlayerPosTop", 0), 8);
  EXPECT_EQ(ini->GetPlayerPos(), QPoint(7, 8));

  ini->ForgetUser("a@yoxa");
  // The position saved before any login is still in the system section and counts again once the
  // account is forgotten.
  EXPECT_EQ(ini->GetPlayerPos(), QPoint(5, 6));
  ini->SetPlayerPos({9, 10});
  EXPECT_EQ(OnDisk().ReadInteger("SystemSection", "PlayerPosLeft", 0), 9);
  EXPECT_FALSE(OnDisk().SectionExists("a@yoxa"));

  Login(*ini, "b@yoxa", 0);
  // The system section holds 9 and 10 by now, but an account with no position of its own gets 0
  // and 0: there is no falling back from the account to the system section.
  EXPECT_EQ(ini->GetPlayerPos(), QPoint(0, 0));
}

TEST_F(CacheInifileTest, PerUserSettingsHaveTheirDefaultsAndReadBack) {
  auto ini = Open();
  Login(*ini, "a@yoxa", 1);
  EXPECT_TRUE(ini->GetPopOnPlay());
  EXPECT_EQ(ini->GetPlayerDispMode(), 2);
  EXPECT_EQ(ini->GetFirstPage(), "");
  EXPECT_EQ(ini->GetBuddyTreeExpandState(), "");
  EXPECT_TRUE(ini->GetShowOfflineBuddy());
  EXPECT_EQ(ini->GetUploadPath(), Folder_.Path().string() + "/");

  ini->SetPopOnPlay(false);
  ini->SetPlayerDispMode(1);
  ini->SetFirstPage("TMyMusicForm");
  ini->SetBuddyTreeExpandState("|3|5|");
  ini->SetShowOfflineBuddy(false);
  const std::string uploads = (Folder_ / "uploads").string();
  fs::create_directories(uploads);
  ini->SetUploadPath(uploads);

  auto reread = Open();
  // The new object has to be given the account and its level again, or the getters would look in
  // the system section instead of the account's.
  reread->SetUserName("a@yoxa");
  reread->SetCacheState(1);
  EXPECT_FALSE(reread->GetPopOnPlay());
  EXPECT_EQ(reread->GetPlayerDispMode(), 1);
  EXPECT_EQ(reread->GetFirstPage(), "TMyMusicForm");
  EXPECT_EQ(reread->GetBuddyTreeExpandState(), "|3|5|");
  EXPECT_FALSE(reread->GetShowOfflineBuddy());
  EXPECT_EQ(reread->GetUploadPath(), uploads);
  EXPECT_EQ(OnDisk().ReadString("a@yoxa", "FirstPage", ""), "TMyMusicForm");
  // The default 9 tells a stored 0 from a missing key.
  EXPECT_EQ(OnDisk().ReadInteger("a@yoxa", "PopOnPlay", 9), 0);

  // The setting itself stays as it was; the getter looks at the folder when it is called and
  // answers with the default once the folder is gone.
  fs::remove(uploads);
  EXPECT_EQ(reread->GetUploadPath(), Folder_.Path().string() + "/") << "never a folder that does not exist";
}

constexpr const char* kKilledAccount = "killed@yoxa";

// A kill at any moment of the writes leaves each pair whole: the position's
// left and top of one move, and no account remembered without its password.
TEST_F(CacheInifileTest, AKillLeavesEveryPairOfValuesWhole) {
  struct TPair {
    const char* Name;
    // Called over and over in the child with a rising number, so that values from two different
    // writes can be told apart.
    std::function<void(TCacheInifile& cache, int i)> Write;
    // Whether what is on disk holds the pair whole; counts the kills that
    // came after a first pair was written.
    std::function<void(int& seen)> Check;
  };
  const std::vector<TPair> pairs = {
      {"the player's position", [](TCacheInifile& cache, int i) { cache.SetPlayerPos(QPoint(i, i)); },
       [&](int& seen) {
         const TIniFile ini = OnDisk();
         // Both reads default to -1, so a kill before the first write passes the comparison.
         // Written positions begin at 1, which is why only a value above 0 counts as a pair seen.
         const int32_t left = ini.ReadInteger("SystemSection", "PlayerPosLeft", -1);
         EXPECT_EQ(left, ini.ReadInteger("SystemSection", "PlayerPosTop", -1));
         seen += left > 0;
       }},
      {"a remembered login",
       [](TCacheInifile& cache, int i) {
         // Odd numbers remember the account and even ones forget it with -1. The level is 1 + i %
         // 4 / 2 in whole numbers: 1 for i = 1, 2 for i = 3 and 1 again for i = 5, so both levels
         // with a password take their turn.
         cache.SetUserName(kKilledAccount);
         // Remembered with its password (also for the automatic login), then
         // forgotten again.
         cache.RememberLogin(i % 2 == 0 ? -1 : 1 + i % 4 / 2, "secret" + std::to_string(i));
       },
       [&](int& seen) {
         TCacheInifile cache(File());
         const int32_t level = cache.GetCacheState(kKilledAccount);
         // A forgotten account is a whole state as well, so only a level above 0 demands a
         // password.
         if (level > 0) {
           EXPECT_FALSE(cache.ReadPassword(kKilledAccount).empty()) << "level " << level;
           ++seen;
         }
       }},
  };
  // The secret key is made before any child could be killed making it.
  ProtectSecret("key");
  for (const TPair& pair : pairs) {
    SCOPED_TRACE(pair.Name);
    // Each pair starts without a file, so what the last pair left behind cannot be counted for
    // this one.
    fs::remove(File());
    int seen = 0;
    test::KillForkedWriterAtRandomMoments(
        [&](const std::function<void()>& begun) {
          TCacheInifile cache(File());
          // The first pair is written before begun() is called, and the loop after it has no end:
          // the child stops only by being killed.
          pair.Write(cache, 1);
          begun();
          for (int i = 2;; ++i) pair.Write(cache, i);
        },
        150, 5000,
        [&](int round) {
          SCOPED_TRACE(round);
          pair.Check(seen);
        });
    // Both checks also pass on an empty disk, so without this the test would succeed even if no
    // write ever arrived there.
    EXPECT_GT(seen, 0) << "no pair was on disk after any kill";
  }
}

}  // namespace
}  // namespace yoxa
