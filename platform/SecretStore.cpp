/*
 * Seals short texts with AES-256-GCM and opens them again, both under one key kept in a file.
 * Sealing gets its key through ReadOrMakeKey, which creates the file if it is missing; opening
 * calls ReadKey directly and never creates one, as a new key could not open an old value. The two
 * directions must agree on the byte layout, the associated data and the text tag, or stored values
 * stop opening.
 */
#include "platform/SecretStore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeyBytes = 32;
// GCM's default nonce length in OpenSSL, so neither direction sets a length on the context.
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// The tag also goes into the authenticated data, so a value cannot be moved
// under another format tag unnoticed.
constexpr std::string_view kAssociatedData = "YXP1";

// Wipes the key from memory when it goes out of use.
struct TKey {
  std::array<unsigned char, kKeyBytes> Bytes{};
  TKey() = default;
  // Copying is barred so that no second copy of the key arises that way.
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
  ~TKey() { OPENSSL_cleanse(Bytes.data(), Bytes.size()); }
};

struct TCipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TCipherFree>;

// False when there is no key file; throws when there is one that is no key.
bool ReadKey(const fs::path& file, TKey& key) {
  std::optional<std::string> bytes = TryReadWholeFile(file);
  if (!bytes) {
    std::error_code error;
    // A failed read alone does not show that the file is missing. If the existence check itself
    // fails, the file counts as absent.
    if (fs::exists(file, error)) {
      throw EFileError("cannot read the secret key file " + file.string());
    }
    return false;
  }
  if (bytes->size() != kKeyBytes) {
    throw EFormatError("secret key file " + file.string() + ": " + std::to_string(bytes->size()) +
                       " bytes where a key has " + std::to_string(kKeyBytes));
  }
  std::copy(bytes->begin(), bytes->end(), key.Bytes.begin());
  // Unlike TKey, the string does not wipe itself.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return true;
}

void ReadOrMakeKey(TKey& key) {
  const fs::path file = SecretKeyFile();
  if (ReadKey(file, key)) {
    return;
  }
  if (!ForceDirectories(file.parent_path())) {
    throw EFileError("cannot make the folder " + file.parent_path().string() + " for the secret key");
  }
  TKey made;
  if (RAND_bytes(made.Bytes.data(), static_cast<int>(made.Bytes.size())) != 1) {
    throw EYoxaError("no random bytes for a new secret key");
  }
  // Two copies starting at once: only one key may win, and both use it.
  CreateFileExclusively(file, std::string_view(reinterpret_cast<const char*>(made.Bytes.data()), kKeyBytes), 0600);
  // Reads the file back instead of using the key just made: another process may have created the
  // file first, and values sealed with the losing key could never be opened.
  if (!ReadKey(file, key)) {
    throw EFileError("cannot read the secret key file " + file.string());
  }
}

}  // namespace

fs::path SecretKeyFile() {
  // An empty variable counts as unset.
  if (const char* file = std::getenv("YOXA_SECRET_KEY_FILE"); file != nullptr && file[0] != '\0') {
    return file;
  }
  return YoxaConfigFolder() / "secret.key";
}

bool IsProtectedSecret(std::string_view stored) { return stored.starts_with(kProtectedSecretTag); }

std::string ProtectSecret(std::string_view plain) {
  TKey key;
  ReadOrMakeKey(key);
  // Layout: nonce, cipher text, tag. GCM does not pad, so a 5-byte secret gives 12 + 5 + 16 = 33
  // bytes, or 44 base64 characters after the tag text.
  std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  // Drawn afresh on each call, since repeating a nonce under the same key breaks GCM. Equal
  // secrets therefore give different stored texts.
  if (RAND_bytes(out, static_cast<int>(kNonceBytes)) != 1) {
    throw EYoxaError("no random bytes to protect a secret");
  }
  TCipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  // The chain stops at the first failure, and its order matters: associated data (null output)
  // goes in before the text, and the tag exists only after the final call. The second update
  // overwrites length with the cipher text's size.
  const bool sealedOk =
      context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.Bytes.data(), out) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                        static_cast<int>(kAssociatedData.size())) == 1 &&
      EVP_EncryptUpdate(context.get(), out + kNonceBytes, &length, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), out + kNonceBytes + length, &finalLength) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out + kNonceBytes + plain.size()) == 1;
  if (!sealedOk) {
    throw EYoxaError("cannot protect a secret (AES-256-GCM failed)");
  }
  return std::string(kProtectedSecretTag) + Base64Encode(sealed);
}

std::optional<std::string> UnprotectSecret(std::string_view stored) {
  if (!IsProtectedSecret(stored)) {
    return std::nullopt;
  }
  const std::optional<std::string> sealed = Base64Decode(stored.substr(kProtectedSecretTag.size()));
  // Exactly 28 bytes is a sealed empty secret; anything shorter would make the subtraction for
  // cipherBytes wrap around.
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes) {
    return std::nullopt;
  }
  TKey key;
  try {
    if (!ReadKey(SecretKeyFile(), key)) {
      return std::nullopt;
    }
  } catch (const EYoxaError&) {
    return std::nullopt;
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
  const size_t cipherBytes = sealed->size() - kNonceBytes - kTagBytes;
  std::string plain(cipherBytes, '\0');
  TCipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  int finalLength = 0;
  std::array<unsigned char, kTagBytes> tag{};
  // Copied out because the ctrl call takes a non-const pointer.
  std::copy(in + kNonceBytes + cipherBytes, in + sealed->size(), tag.begin());
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // The final call checks the tag, so the tag must be set before it. Until it succeeds, the bytes
  // in plain are unverified.
  const bool opened =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.Bytes.data(), in) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                        static_cast<int>(kAssociatedData.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), out, &length, in + kNonceBytes, static_cast<int>(cipherBytes)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
  if (!opened) {
    // Decrypted bytes that failed the check are wiped, not returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace yoxa
