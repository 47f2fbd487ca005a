#pragma once
// Secrets the client remembers for the user (the remembered password) are kept
// protected by a key that only this user can read: AES-256-GCM with a random
// 32-byte key in a 0600 file, $XDG_CONFIG_HOME/YoxaMusicNetwork/secret.key
// ($YOXA_SECRET_KEY_FILE when set), made on first use. A protected value is
// text: "YXP1:" and the base64 of nonce, cipher text and GCM tag, so values
// that older versions stored differently are told apart by the tag.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace yoxa {

inline constexpr std::string_view kProtectedSecretTag = "YXP1:";

// Throws EFileError when the key cannot be read or made, EFormatError when the
// key file is not a key (it is then left as it is).
std::string ProtectSecret(std::string_view plain);
// nullopt for a value that is not protected, was altered, was made with another
// key, or when there is no key.
std::optional<std::string> UnprotectSecret(std::string_view stored);
// Whether the value carries the tag of a protected value.
bool IsProtectedSecret(std::string_view stored);

std::filesystem::path SecretKeyFile();

}  // namespace yoxa
