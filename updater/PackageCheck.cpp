/*
 * Takes digests of programs in pieces, unpacks a packed one and makes or checks Ed25519 signatures
 * through OpenSSL's EVP calls. In an unpacking, file pieces go through the inflater, and each
 * inflated piece goes to the digests and then to the caller's sink. The raw SHA-512 that comes out
 * is the form VerifyPublisherSignature takes. Signing and verifying both build their message with
 * ProgramSignatureMessage, so the two sides agree byte for byte. Unpacking and signing report
 * failure by throwing, while FileMD5 answers with an empty string and VerifyPublisherSignature
 * with false.
 */
#include "updater/PackageCheck.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Errors.h"
#include "platform/FileDescriptor.h"
#include "platform/FileUtils.h"
#include "platform/Inflate.h"
#include "platform/TextCodec.h"
#include "updater/MulThreadGetUnit.h"

namespace yoxa {

namespace {

// Pieces of a file read at a time: the memory a check costs, whatever the size.
constexpr size_t kReadPieceBytes = 256 * 1024;

// These deleters let unique_ptr free the OpenSSL objects on every way out, including the throws
// between creating an object and returning it.
struct TKeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyDeleter>;
using TContext = std::unique_ptr<EVP_MD_CTX, TContextDeleter>;

TKey ReadPrivateKey(const std::filesystem::path& pemFile) {
  FILE* in = std::fopen(pemFile.c_str(), "rb");
  if (in == nullptr) throw EFileError("cannot open the signing key " + pemFile.string());
  // Without a password callback OpenSSL uses its own, which asks at the terminal when the key is
  // encrypted. The file is closed before the result is tested, so both outcomes release it.
  TKey key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
  std::fclose(in);
  if (!key) throw EFormatError("the signing key " + pemFile.string() + " is no PEM private key");
  // Sign passes no digest name and a 64-byte buffer, which suits Ed25519; a key of another kind is
  // turned away here by name.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    throw EFormatError("the signing key " + pemFile.string() + " is not an Ed25519 key");
  }
  return key;
}

TContext NewDigest(const EVP_MD* kind) {
  TContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) {
    throw EYoxaError("the digests of a program are not available");
  }
  return context;
}

// Gives raw bytes, 16 for MD5 and 64 for SHA-512. The length is passed explicitly because a digest
// may contain zero bytes. The context takes no more data afterwards unless it is initialised
// again.
std::string FinalDigest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, digest, &size) != 1) throw EYoxaError("cannot end a digest");
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// Calls each with the file's pieces in order; throws EFileError naming it.
void ReadInPieces(int fd, const std::filesystem::path& file, const std::function<bool(std::string_view)>& each) {
  // One buffer serves every read, so the view handed to each holds good only during that call; a
  // callback that needs the bytes later must copy them.
  std::string piece(kReadPieceBytes, '\0');
  for (;;) {
    const ssize_t got = ::read(fd, piece.data(), piece.size());
    // A signal can interrupt read before any byte arrives; that is no failure, so the same read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFileError("cannot read " + file.string() + ": " + std::strerror(errno));
    // The end of the file and a false from each both return normally, so a caller that stops early
    // must know it from its own state. An empty file never calls each.
    if (got == 0 || !each(std::string_view(piece.data(), static_cast<size_t>(got)))) return;
  }
}

}  // namespace

// Defined here so that the header needs no OpenSSL types. NewDigest throws on failure, so a
// constructed object has both contexts ready.
struct TProgramDigests::TState {
  TContext Md5 = NewDigest(EVP_md5());
  TContext Sha512 = NewDigest(EVP_sha512());
};

TProgramDigests::TProgramDigests() : State_(std::make_unique<TState>()) {}
// The destructor has to stand after TState's definition, since unique_ptr can't delete an
// incomplete type.
TProgramDigests::~TProgramDigests() = default;

void TProgramDigests::Update(std::string_view bytes) {
  // Both digests must see the same bytes in the same order. If the second update fails the first
  // has already moved on, so the object is of no use after the throw. The byte count grows only
  // when both succeeded.
  if (EVP_DigestUpdate(State_->Md5.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestUpdate(State_->Sha512.get(), bytes.data(), bytes.size()) != 1) {
    throw EYoxaError("cannot take the digests of a program");
  }
  Bytes_ += bytes.size();
}

// MD5 is kept as hexadecimal text for comparing with a published one, SHA-512 as raw bytes because
// the signed message contains it in that form. Call it once, after the last Update.
void TProgramDigests::Final() {
  Md5Hex_ = BytesToHex(FinalDigest(State_->Md5.get()));
  Sha512_ = FinalDigest(State_->Sha512.get());
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw EYoxaError("MD5 is not available");
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// A failure becomes an empty string, which SameDigest never matches, so a missing or unreadable
// file counts as different from any published digest.
std::string FileMD5(const std::filesystem::path& file) {
  try {
    TFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::string();
    TContext md5 = NewDigest(EVP_md5());
    ReadInPieces(fd.Get(), file,
                 [&](std::string_view piece) { return EVP_DigestUpdate(md5.get(), piece.data(), piece.size()) == 1; });
    return BytesToHex(FinalDigest(md5.get()));
  } catch (const std::exception&) {
    return std::string();
  }
}

// The test for empty keeps two absent digests from counting as equal, as when FileMD5 failed and
// nothing was published.
bool SameDigest(std::string_view a, std::string_view b) { return !a.empty() && GbkSameText(a, b); }

TUnpackedProgram UnpackProgramFile(const std::filesystem::path& packedFile,
                                   const std::function<void(std::string_view)>& sink, uint64_t maxBytes) {
  TFileDescriptor fd(OpenOwnFile(packedFile, O_RDONLY));
  if (fd.Get() < 0) {
    throw EFileError("cannot open " + packedFile.string() + ": " +
                     (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno)));
  }
  TProgramDigests digests;
  try {
    TZlibInflater inflater(
        [&](std::string_view piece) {
          // The sink receives pieces before the end of the stream has been checked, so when this
          // function throws the caller must discard what the sink has taken.
          digests.Update(piece);
          sink(piece);
        },
        maxBytes);
    ReadInPieces(fd.Get(), packedFile, [&](std::string_view piece) {
      inflater.Feed(piece);
      // One piece past the end is enough to know there is more.
      return inflater.TrailingBytes() == 0;
    });
    inflater.Finish();
    if (inflater.TrailingBytes() > 0) {
      throw EFormatError("packed program: bytes after the end of the zlib stream");
    }
  } catch (const EInflateError& error) {
    // The offset counts bytes of the packed input, not of the unpacked program.
    const std::string at = " (at byte " + std::to_string(error.InputOffset()) + ")";
    switch (error.Fault()) {
      case TInflateFault::CannotStart:
        throw EFormatError("packed program: cannot start inflating");
      case TInflateFault::CutShort:
        throw EFormatError("packed program: cut short" + at);
      case TInflateFault::TooLarge:
        throw EFormatError("packed program: unpacks to more than " + std::to_string(maxBytes) + " bytes" + at);
      case TInflateFault::Damaged:
        break;
    }
    // Damaged leaves the switch and lands here, so every inflate fault ends in an EFormatError.
    // Exceptions of other types, such as the sink's own, are not translated by this handler.
    throw EFormatError("packed program: not a zlib stream" + at);
  }
  digests.Final();
  return TUnpackedProgram{digests.Bytes(), digests.Md5Hex(), digests.Sha512()};
}

// Expects the 64 raw bytes, not hexadecimal text: the 27-byte label and the digest make a message
// of 91 bytes.
std::string ProgramSignatureMessage(std::string_view sha512) {
  std::string message(kProgramSignatureLabel);
  message.append(sha512);
  return message;
}

// False for a wrong length means only that the key was not compared, so callers check the size
// themselves.
bool IsSmallOrderEd25519Key(std::string_view raw) {
  if (raw.size() != kEd25519PublicKeyBytes) return false;
  // The encodings of the eight points of order 1, 2, 4 and 8, canonical or
  // not (y = p and p + 1); the sign bit of x is compared apart from y.
  static constexpr unsigned char kSmallOrder[][kEd25519PublicKeyBytes] = {
      {0x00},  // y = 0: the two points of order 4
      {0x01},  // y = 1: the neutral point
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
       0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
       0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = -1
      {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = p
      {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // y = p + 1
  };
  for (const auto& point : kSmallOrder) {
    // Masking drops the sign bit: a last byte of 0xff becomes 0x7f and agrees with a row ending in
    // 0x7f. Differences from all 32 bytes are ORed together, so the result is zero only if every
    // byte agrees.
    unsigned char differs = static_cast<unsigned char>((static_cast<unsigned char>(raw[31]) & 0x7f) ^ point[31]);
    for (size_t i = 0; i < 31; ++i)
      differs |= static_cast<unsigned char>(static_cast<unsigned char>(raw[i]) ^ point[i]);
    if (differs == 0) return true;
  }
  return false;
}

bool VerifyPublisherSignature(std::string_view sha512, std::string_view signature, std::string_view publicKeyHex) {
  const std::optional<std::string> raw = HexToBytes(publicKeyHex);
  // The order matters: raw is dereferenced only once it is known to hold a value, and the lengths
  // are settled before OpenSSL is given the pointers.
  if (!raw || raw->size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes ||
      sha512.size() != kSha512Bytes || IsSmallOrderEd25519Key(*raw)) {
    return false;
  }
  TKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()),
                                       raw->size()));
  TContext context(EVP_MD_CTX_new());
  // No digest is named because Ed25519 hashes the message itself; it also takes the message in one
  // call, which is why the short message is built whole.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  const std::string message = ProgramSignatureMessage(sha512);
  // EVP_DigestVerify can return a negative value on error, so only exactly 1 counts as a match.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

namespace {

std::string Sign(EVP_PKEY* key, const std::filesystem::path& pemFile, std::string_view message) {
  TContext context(EVP_MD_CTX_new());
  std::string signature(kEd25519SignatureBytes, '\0');
  // Goes in as the room in the buffer and comes back as the length written, to which the string is
  // then cut. pemFile serves only the error text.
  size_t size = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw EYoxaError("cannot sign with " + pemFile.string());
  }
  signature.resize(size);
  return signature;
}

}  // namespace

std::string SignProgramFile(const std::filesystem::path& pemFile, const std::filesystem::path& programFile) {
  // The key first: a wrong one is named before a large program is read.
  TKey key = ReadPrivateKey(pemFile);
  TFileDescriptor fd(::open(programFile.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw EFileError("cannot open " + programFile.string() + ": " + std::strerror(errno));
  TContext sha512 = NewDigest(EVP_sha512());
  ReadInPieces(fd.Get(), programFile,
               [&](std::string_view piece) { return EVP_DigestUpdate(sha512.get(), piece.data(), piece.size()) == 1; });
  // The signature covers the labelled digest rather than the program's own bytes, matching what
  // VerifyPublisherSignature rebuilds.
  return Sign(key.get(), pemFile, ProgramSignatureMessage(FinalDigest(sha512.get())));
}

std::string SignWithPrivateKeyFile(const std::filesystem::path& pemFile, std::string_view message) {
  TKey key = ReadPrivateKey(pemFile);
  return Sign(key.get(), pemFile, message);
}

std::string PublicKeyHexOfPrivateKeyFile(const std::filesystem::path& pemFile) {
  TKey key = ReadPrivateKey(pemFile);
  unsigned char raw[kEd25519PublicKeyBytes];
  size_t size = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1 || size != sizeof raw) {
    throw EYoxaError("cannot take the public key of " + pemFile.string());
  }
  // VerifyPublisherSignature refuses such a key, so it is reported here before anyone publishes
  // it.
  if (IsSmallOrderEd25519Key(std::string_view(reinterpret_cast<const char*>(raw), size))) {
    throw EYoxaError(pemFile.string() + ": the public key is a point of small order, which any signature matches");
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(raw), size));
}

}  // namespace yoxa
