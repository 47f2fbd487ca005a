#pragma once
// The checks a downloaded sibling updater must pass before it may be started:
// its MD5 against the one the mirror publishes, and its publisher's detached
// Ed25519 signature against the key in the install's settings. Also the
// unpacking of the packed copy (one zlib stream) with a size cap, in pieces:
// no program is ever held whole in memory.
//
// What the publisher signs is short and fixed in form: kProgramSignatureLabel
// followed by the SHA-512 digest of the program (64 raw bytes).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace yoxa {

// The unpacked program may not grow beyond this (what a user would ship).
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{2} << 30;
inline constexpr size_t kEd25519SignatureBytes = 64;
inline constexpr size_t kEd25519PublicKeyBytes = 32;
inline constexpr size_t kSha512Bytes = 64;
inline constexpr std::string_view kProgramSignatureLabel = "Updrift program SHA-512 v1\n";

// MD5 and SHA-512 of bytes that come in pieces.
class TProgramDigests {
 public:
  TProgramDigests();
  TProgramDigests(const TProgramDigests&) = delete;
  TProgramDigests& operator=(const TProgramDigests&) = delete;
  ~TProgramDigests();
  void Update(std::string_view bytes);
  // Ends both digests; Update may not follow.
  void Final();
  // 32 upper-case hexadecimal digits, after Final.
  const std::string& Md5Hex() const { return Md5Hex_; }
  // 64 raw bytes, after Final.
  const std::string& Sha512() const { return Sha512_; }
  uint64_t Bytes() const { return Bytes_; }

 private:
  struct TState;
  std::unique_ptr<TState> State_;
  std::string Md5Hex_;
  std::string Sha512_;
  uint64_t Bytes_ = 0;
};

// MD5 of bytes as 32 upper-case hexadecimal digits.
std::string Md5Hex(std::string_view bytes);
// MD5 of the whole file, read in pieces; empty when the file does not exist
// or cannot be read.
std::string FileMD5(const std::filesystem::path& file);
// Digests compare without regard to case: the publisher may write either.
bool SameDigest(std::string_view a, std::string_view b);

// What one unpacking gave: its size and digests.
struct TUnpackedProgram {
  uint64_t Bytes = 0;
  std::string Md5Hex;  // 32 upper-case hexadecimal digits
  std::string Sha512;  // 64 raw bytes
};
// Inflates the packed file (one zlib stream, read piece by piece without
// following a link) into sink, taking the digests of what it hands over.
// Throws EFormatError naming what is wrong: not zlib, cut short, bytes after
// the stream, larger than maxBytes; EFileError when the file cannot be read;
// whatever sink throws.
TUnpackedProgram UnpackProgramFile(const std::filesystem::path& packedFile,
                                   const std::function<void(std::string_view)>& sink,
                                   uint64_t maxBytes = kMaxUnpackedBytes);

// True for a 32-byte Ed25519 public key that is a point of small order (in
// any of its encodings): with such a key one fixed signature verifies for
// every message, so it is never a publisher's key.
bool IsSmallOrderEd25519Key(std::string_view raw);
// The short message the publisher signs for a program of this SHA-512 digest.
std::string ProgramSignatureMessage(std::string_view sha512);
// True only when signature is the 64-byte Ed25519 signature, by the key given
// as 64 hexadecimal digits, of the message of a program with this SHA-512
// digest. Any malformed input, and a key of small order, is false.
bool VerifyPublisherSignature(std::string_view sha512, std::string_view signature, std::string_view publicKeyHex);

// The publisher's side (tools/updrift-sign): the signature of a program file
// (read in pieces) with the Ed25519 private key of a PEM file. Throws
// EYoxaError naming the file.
std::string SignProgramFile(const std::filesystem::path& pemFile, const std::filesystem::path& programFile);
// Ed25519 signature of a message with that key.
std::string SignWithPrivateKeyFile(const std::filesystem::path& pemFile, std::string_view message);
// The public key of that private key as 64 hexadecimal digits.
std::string PublicKeyHexOfPrivateKeyFile(const std::filesystem::path& pemFile);

}  // namespace yoxa
