// Remembered secrets are protected with the user's own key.
#include <gtest/gtest.h>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/SecretStore.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

namespace fs = std::filesystem;
using test::TScopedEnv;
using test::TTempFolder;

class SecretStoreTest : public testing::Test {
 protected:
  fs::path KeyFile() const { return Temp / "config" / "secret.key"; }
  TTempFolder Temp;
  // Points the key file into the test's folder, so the user's real key is not touched. It has to
  // follow Temp, whose path it uses. The "config" folder does not exist yet, so the first
  // ProtectSecret has to create it.
  TScopedEnv Key{"YOXA_SECRET_KEY_FILE", (Temp / "config" / "secret.key").string()};
};

TEST_F(SecretStoreTest, SecretsRoundTrip) {
  const std::vector<std::string> secrets = {"", "password", "\xD6\xD0\xCE\xC4\x81\x5C", std::string("nul\0inside", 10),
                                            std::string(1000, 'x')};
  for (const std::string& secret : secrets) {
    const std::string stored = ProtectSecret(secret);
    EXPECT_TRUE(IsProtectedSecret(stored));
    // Shorter secrets are left out because the search proves nothing for them: an empty text is
    // found in any string, and a very short one could turn up by chance.
    if (secret.size() >= 4) {
      EXPECT_EQ(stored.find(secret), std::string::npos);
    }
    EXPECT_EQ(UnprotectSecret(stored), secret);
    // Text-safe: it can go into an ini value as it is.
    EXPECT_EQ(stored.find_first_of(std::string("\r\n\0 \"", 5)), std::string::npos) << stored;
  }
}

TEST_F(SecretStoreTest, SameSecretGivesDifferentValues) {
  const std::string a = ProtectSecret("password");
  const std::string b = ProtectSecret("password");
  // Equal results would show anyone reading the settings that two stored secrets are the same.
  EXPECT_NE(a, b);
  EXPECT_EQ(UnprotectSecret(a), "password");
  EXPECT_EQ(UnprotectSecret(b), "password");
}

TEST_F(SecretStoreTest, AlteredValuesAreRejected) {
  // 12 + 8 + 16 bytes: base64 without padding, so every character carries bits.
  const std::string stored = ProtectSecret("password");
  for (size_t i = kProtectedSecretTag.size(); i < stored.size(); ++i) {
    std::string altered = stored;
    // The replacement is itself a base64 character, so the text still decodes and the rejection
    // has to come from the check of the content.
    altered[i] = altered[i] == 'A' ? 'B' : 'A';
    EXPECT_EQ(UnprotectSecret(altered), std::nullopt) << "position " << i;
  }
  // Four characters less are three bytes less, so 36 bytes become 33 and the base64 stays well
  // formed. "AAAA" gives 3 bytes, fewer than the 12 + 16 that surround even an empty secret.
  EXPECT_EQ(UnprotectSecret(stored.substr(0, stored.size() - 4)), std::nullopt);
  EXPECT_EQ(UnprotectSecret(std::string(kProtectedSecretTag) + "AAAA"), std::nullopt);
  EXPECT_EQ(UnprotectSecret(std::string(kProtectedSecretTag) + "not base64!"), std::nullopt);
}

TEST_F(SecretStoreTest, OldValuesAreNotTakenForProtectedOnes) {
  for (const char* old : {"", "0A1B2C3D", "YXP", "yxp1:AAAA", "password", " YXP1:AAAA"}) {
    EXPECT_FALSE(IsProtectedSecret(old)) << old;
    EXPECT_EQ(UnprotectSecret(old), std::nullopt) << old;
  }
}

TEST_F(SecretStoreTest, KeyFileIsMadeOnceAndOnlyTheUserCanReadIt) {
  EXPECT_FALSE(fs::exists(KeyFile()));
  const std::string stored = ProtectSecret("password");
  ASSERT_TRUE(fs::exists(KeyFile()));
  EXPECT_EQ(fs::status(KeyFile()).permissions(), fs::perms(0600));
  const std::string key = ReadWholeFile(KeyFile());
  EXPECT_EQ(key.size(), 32u);
  ProtectSecret("another");
  // A second call has to reuse the key, because a new one would make the values stored earlier
  // unreadable.
  EXPECT_EQ(ReadWholeFile(KeyFile()), key);
}

TEST_F(SecretStoreTest, AnotherKeyCannotOpenIt) {
  const std::string stored = ProtectSecret("password");
  fs::remove(KeyFile());
  EXPECT_EQ(UnprotectSecret(stored), std::nullopt);  // no key: nothing is made
  EXPECT_FALSE(fs::exists(KeyFile()));
  ProtectSecret("new key");
  EXPECT_EQ(UnprotectSecret(stored), std::nullopt);
}

TEST_F(SecretStoreTest, DamagedKeyFileIsReportedAndLeftAlone) {
  fs::create_directories(KeyFile().parent_path());
  WriteFileAtomically(KeyFile(), "short", 0600);
  // A key file of the wrong length stops the call with an exception. Replacing it would give up
  // any chance of restoring the old key.
  EXPECT_THROW(ProtectSecret("password"), EFormatError);
  EXPECT_EQ(ReadWholeFile(KeyFile()), "short");
  // 40 characters decode to 30 bytes, more than the fixed 28, so the value is not turned down for
  // its length. With the damaged key, reading gives nullopt rather than an exception.
  EXPECT_EQ(UnprotectSecret(std::string(kProtectedSecretTag) + std::string(40, 'A')), std::nullopt);
}

TEST_F(SecretStoreTest, DefaultKeyFileIsInTheUsersConfigFolder) {
  TScopedEnv noOverride("YOXA_SECRET_KEY_FILE", std::nullopt);
  TScopedEnv config("XDG_CONFIG_HOME", Temp.Path().string());
  EXPECT_EQ(SecretKeyFile(), Temp / "YoxaMusicNetwork" / "secret.key");
}

}  // namespace
}  // namespace yoxa
