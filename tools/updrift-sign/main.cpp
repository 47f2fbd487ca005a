// updrift-sign: the publisher's signature of a sibling updater program, the
// detached Ed25519 signature that Updrift checks before it starts a download.
//   updrift-sign KEY.pem PROGRAM [SIGNATURE]   writes SIGNATURE (PROGRAM.sig)
//   updrift-sign --public KEY.pem              prints the key for PublisherKey
// What is signed is a fixed label and the program's SHA-512 digest (the
// program is read in pieces, whatever its size). The signature is published
// beside the packed copy (its address + ".sig").
#include <cstdio>
#include <exception>
#include <string>

#include "platform/FileUtils.h"
#include "updater/PackageCheck.h"

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::string(argv[1]) == "--public") {
      std::printf("%s\n", yoxa::PublicKeyHexOfPrivateKeyFile(argv[2]).c_str());
      return 0;
    }
    if (argc != 3 && argc != 4) {
      std::fprintf(stderr, "usage: updrift-sign KEY.pem PROGRAM [SIGNATURE]\n       updrift-sign --public KEY.pem\n");
      return 2;
    }
    const std::string output = argc == 4 ? std::string(argv[3]) : std::string(argv[2]) + ".sig";
    yoxa::WriteFileAtomically(output, yoxa::SignProgramFile(argv[1], argv[2]));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "updrift-sign: %s\n", error.what());
    return 1;
  }
}
