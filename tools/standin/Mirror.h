#pragma once
// The update mirror of the stand-in: the mirror list on the update server
// (and on the main web host as the fallback), several mirrors with their
// update-info files, the packed sibling updater with its detached signature,
// any test resource with ranges, and the fault switches of a bad mirror.
//
// Servers: "update" (the mirror list and /netinstall/<name> resources),
// "web" (the fallback mirror list) and "mirror" (/mirror/<n>/Tidewell.dat).
// Host labels: an address may name "<label>.localhost", which resolves to
// 127.0.0.1; a server told to answer only on "www" looks at the Host header.
// The module makes an Ed25519 key pair in StateDir: updrift-sign.pem (private,
// for tools/updrift-sign) and updrift-sign.pub (the public key as 64 hex digits).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa::standin {

struct TMirrorBehaviour {
  int DelayMs = 0;       // the info file is answered this late
  bool Fails = false;    // the info file is answered with 500
  bool WwwOnly = false;  // answers only when the Host header's first label is "www"
  std::string HostLabel; // the line names "<label>.localhost" (empty: 127.0.0.1)
};

// Switches for the /netinstall/<name> resources (the packed updater too).
struct TResourceFaults {
  bool IgnoreRanges = false;         // 200 with the whole body to a ranged GET
  bool LengthChangesEachRun = false; // every HEAD flips the length (a byte more or less)
  // The next ranged GET that starts at this offset sends this many bytes and
  // then closes the connection (once).
  std::optional<int64_t> CutSegmentAt;
  int64_t CutAfterBytes = 0;
  // The next ranged GET that starts at this offset sends this many bytes and
  // then holds the connection open without data for StallMs (once).
  std::optional<int64_t> StallSegmentAt;
  int64_t StallAfterBytes = 0;
  int StallMs = 10000;
  // Bytes per second and connection; 0 without a limit.
  int64_t ThrottleBytesPerSecond = 0;
  bool WwwOnly = false;  // the update server answers only on the "www" label
};

struct TMirrorState {
  std::mutex Mutex;
  // A failing mirror, a late one, a quick one, and one that names the "bak"
  // label but answers only on "www" (so its probe never answers).
  std::vector<TMirrorBehaviour> Mirrors{
      {0, true, false, {}}, {1500, false, false, {}}, {200, false, false, {}}, {0, false, true, "bak"}};
  std::map<std::string, std::shared_ptr<const std::string>> Resources;
  TResourceFaults Faults;
  bool MirrorListFails = false;  // the update server's list answers 500
  // The packed updater's address names this label ("<label>.localhost").
  std::string PackedHostLabel;
  bool WrongMd5 = false;       // the info files publish another digest
  bool LowerCaseMd5 = false;   // the digest in lower-case hex
  bool BadSignature = false;   // the signature beside the packed copy is of other bytes
  bool NoSignature = false;    // no signature beside the packed copy
  std::string ProgramMd5;      // upper-case hex of the unpacked program
  std::string PublicKeyHex;
  std::filesystem::path PrivateKeyFile;
  int HeadCount = 0;
  // Extra bytes served while LengthChangesEachRun has flipped the length.
  bool LengthFlipped = false;

  // The program the mirror publishes: packed as one zlib stream under
  // "TideWell.z", signed ("TideWell.z.sig"), its MD5 in the info files.
  void SetProgram(std::string_view program);
  void SetResource(const std::string& name, std::string bytes);
};

// The signature of bytes with the private key of a PEM file (64 raw bytes).
std::string SignWithKeyFile(const std::filesystem::path& privateKeyPem, std::string_view bytes);
// The bytes of the generated resources "/netinstall/gen/<length>".
std::string GeneratedBytes(int64_t offset, int64_t count);

}  // namespace yoxa::standin
