#include "updater/PackageCheck.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Inflate.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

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
  TKey key(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
  std::fclose(in);
  if (!key) throw EFormatError("the signing key " + pemFile.string() + " is no PEM private key");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    throw EFormatError("the signing key " + pemFile.string() + " is not an Ed25519 key");
  }
  return key;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1) {
    throw EYoxaError("MD5 is not available");
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string FileMD5(const std::filesystem::path& file) {
  const std::optional<std::string> bytes = TryReadWholeFile(file);
  return bytes ? Md5Hex(*bytes) : std::string();
}

bool SameDigest(std::string_view a, std::string_view b) { return !a.empty() && GbkSameText(a, b); }

namespace {

// One zlib stream fed by `more` (which returns the next piece, empty at the end).
std::string Inflate(const std::function<std::string_view()>& more, size_t sizeHint, size_t maxBytes) {
  std::string out;
  // Untouched reserved pages cost no memory; a good guess saves the copies of growing.
  out.reserve(std::min(maxBytes, std::max<size_t>(sizeHint * 2, 64 * 1024)));
  try {
    TZlibInflater inflater([&out](std::string_view piece) { out.append(piece); }, maxBytes);
    for (std::string_view piece = more(); !piece.empty() && inflater.TrailingBytes() == 0; piece = more()) {
      inflater.Feed(piece);
    }
    inflater.Finish();
    if (inflater.TrailingBytes() > 0 || !more().empty()) {
      throw EFormatError("packed program: bytes after the end of the zlib stream");
    }
  } catch (const EInflateError& error) {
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
    throw EFormatError("packed program: not a zlib stream" + at);
  }
  return out;
}

}  // namespace

std::string InflatePacked(std::string_view packed, size_t maxBytes) {
  bool given = false;
  return Inflate(
      [&]() -> std::string_view {
        if (given) return {};
        given = true;
        return packed;
      },
      packed.size(), maxBytes);
}

std::string InflatePackedFile(const std::filesystem::path& file, size_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EFileError("cannot open " + file.string());
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  std::string chunk(256 * 1024, '\0');
  return Inflate(
      [&]() -> std::string_view {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (in.bad()) throw EFileError("cannot read " + file.string());
        return std::string_view(chunk.data(), static_cast<size_t>(in.gcount()));
      },
      error ? 0 : static_cast<size_t>(size), maxBytes);
}

bool VerifyPublisherSignature(std::string_view bytes, std::string_view signature, std::string_view publicKeyHex) {
  const std::optional<std::string> raw = HexToBytes(publicKeyHex);
  if (!raw || raw->size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes) {
    return false;
  }
  TKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
  TContext context(EVP_MD_CTX_new());
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

std::string SignWithPrivateKeyFile(const std::filesystem::path& pemFile, std::string_view bytes) {
  TKey key = ReadPrivateKey(pemFile);
  TContext context(EVP_MD_CTX_new());
  std::string signature(kEd25519SignatureBytes, '\0');
  size_t size = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
    throw EYoxaError("cannot sign with " + pemFile.string());
  }
  signature.resize(size);
  return signature;
}

std::string PublicKeyHexOfPrivateKeyFile(const std::filesystem::path& pemFile) {
  TKey key = ReadPrivateKey(pemFile);
  unsigned char raw[kEd25519PublicKeyBytes];
  size_t size = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key.get(), raw, &size) != 1 || size != sizeof raw) {
    throw EYoxaError("cannot take the public key of " + pemFile.string());
  }
  return BytesToHex(std::string_view(reinterpret_cast<const char*>(raw), size));
}

}  // namespace yoxa
