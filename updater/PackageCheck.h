#pragma once
// The checks a downloaded sibling updater must pass before it may be started:
// its MD5 against the one the mirror publishes, and its publisher's detached
// Ed25519 signature against the key in the install's settings. Also the
// unpacking of the packed copy (one zlib stream) with a size cap.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace yoxa {

// The unpacked program may not grow beyond this (a packed copy is small).
inline constexpr size_t kMaxUnpackedBytes = 256u << 20;
inline constexpr size_t kEd25519SignatureBytes = 64;
inline constexpr size_t kEd25519PublicKeyBytes = 32;

// MD5 of bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// MD5 of the whole file; empty when the file does not exist or cannot be read.
std::string FileMD5(const std::filesystem::path& file);
// Digests compare without regard to case: the publisher may write either.
bool SameDigest(std::string_view a, std::string_view b);

// Inflates one zlib stream (RFC 1950). Throws EFormatError naming what is
// wrong: not zlib, cut short, bytes after the stream, larger than maxBytes.
std::string InflatePacked(std::string_view packed, size_t maxBytes = kMaxUnpackedBytes);
// The same, read from a file piece by piece (the packed copy is never held
// whole in memory). Also throws EFileError.
std::string InflatePackedFile(const std::filesystem::path& file, size_t maxBytes = kMaxUnpackedBytes);

// True only when signature is the 64-byte Ed25519 signature of bytes by the
// key given as 64 hexadecimal digits. Any malformed input is false.
bool VerifyPublisherSignature(std::string_view bytes, std::string_view signature, std::string_view publicKeyHex);

// The publisher's side (tools/updrift-sign): signs bytes with the Ed25519
// private key of a PEM file. Throws EYoxaError naming the file.
std::string SignWithPrivateKeyFile(const std::filesystem::path& pemFile, std::string_view bytes);
// The public key of that private key as 64 hexadecimal digits.
std::string PublicKeyHexOfPrivateKeyFile(const std::filesystem::path& pemFile);

}  // namespace yoxa
