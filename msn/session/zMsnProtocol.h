#pragma once
// Small routines the MSN sessions share: presence codes, the split of
// protocol lines into words, the "X-MMS-IM-Format" font, message headers, the
// MSN object descriptor of a file (display pictures), the framing of
// peer-to-peer packets on direct connections and of MSNFTP data blocks, the
// peer-to-peer identifier counter and the keys of pending invitations.
// Every reader here is bytes in, records out: no socket inside.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msn/core/IMCommonU.h"

namespace yoxa {

inline constexpr std::array<const char*, 9> MsnStatusCodes = {"FLN", "NLN", "HDN", "BSY", "BRB",
                                                              "PHN", "LUN", "AWY", "IDL"};

// The TMSNStatus of an exact code; -1 for a code outside the table.
int MsnStatusFromCode(std::string_view code);
// The words of a protocol line between single blanks; empty pieces (runs of
// blanks, blanks at either end) give no word.
void SplitCommandWords(std::string_view line, std::vector<std::string>& words);
// The text as a hexadecimal number, with or without a leading "$"; 0 for an
// empty, unreadable or over 32-bit text.
uint32_t HexNumber(std::string_view text);
// Fills font from an "X-MMS-IM-Format" value ("FN=...; EF=B; CO=ff; CS=0;
// PF=22"); nothing for an empty value.
void ParseImFormat(std::string_view value, TFont& font);

// The descriptor of a file as the peers ask for it:
// <msnobj Creator="..." Size="..." Type="..." Location="..." Friendly="..."
// SHA1D="..." SHA1C="..."/>. Empty when the file cannot be read.
void MsnObjectOfFile(std::string_view creatorLogin, const std::filesystem::path& file, int type,
                     std::string_view friendly, std::string& text);
// The same over an open stream of that file (its position is put back).
void MsnObjectOfStream(std::string_view creatorLogin, const std::filesystem::path& file, std::istream& stream,
                       std::string& text, std::string_view friendly, int type);
// The login of "<scheme:login>".
std::string UriLogin(std::string_view text);

// Direct-connection packets: a 4-byte little-endian length, then that many
// bytes. Takes the first whole packet off the front of buffer; false (buffer
// untouched) until one is whole.
bool ExtractP2PPacket(std::string& buffer, uint32_t& length, std::string& packet);
// The same read from position at of buffer, which is left as it is: at moves
// past the packet taken. A reader cuts the buffer once for all the packets
// of a read instead of moving what follows once a packet.
bool TakeP2PPacket(std::string_view buffer, size_t& at, std::string_view& packet);
inline constexpr size_t kP2PHeaderBytes = 48;
// As ExtractP2PPacket, then the packet's 48-byte header and the data whose
// length the header gives at byte 24.
bool SplitP2PPacket(std::string& buffer, std::string& header, std::string& data);

// An MSNFTP file being received; closed when the holder goes.
using TMsnftpFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
inline TMsnftpFile NoMsnftpFile() { return TMsnftpFile(nullptr, &std::fclose); }

// Report codes of file transfers (passed on as file errors and cancels).
enum TMsnFileCode {
  mfcNone = 0,
  mfcCannotCreate = 1,
  mfcCannotOpen = 2,
  mfcCannotWrite = 3,
  mfcSenderCancelled = 4,
  mfcPeerError = 5,
  mfcPeerDisconnected = 6,
  mfcComplete = 7,
  mfcCancelled = 8
};

// Writes the whole MSNFTP blocks at the front of buffer to file (byte 0: 0
// data, 1 cancel by the sender; bytes 1-2 the little-endian length; then the
// data), removing them from buffer. The file is created, never replaced, on
// the first block (the caller picks a free name); received counts the bytes
// written. True when the file has its expected size. A stop with a code
// (1 cannot create, 3 cannot write, 4 cancelled by the sender, 5 a block that
// would pass the expected size) and the completion clear receiving.
bool ReadMsnftpBlocks(std::string& buffer, const std::filesystem::path& fileName, TMsnftpFile& file, int& code,
                      int64_t& received, bool& receiving, uint32_t expectedSizeLow, uint32_t expectedSizeHigh);

// The next peer-to-peer identifier (it starts at a random number from 5 to
// 65539, never becomes 0xFFFFFFFF and wraps to 5).
uint32_t NextP2PIdentifier();
// Keys of pending invitations: "a\tb\tc" and "a\tb\t<number>".
std::string InvitationKey(std::string_view a, std::string_view b, std::string_view c);
std::string InvitationKeyWithId(std::string_view a, std::string_view b, uint32_t number);

// Lines of "name" + separator + "value" (message headers: ":").
class TMsnStringList {
 public:
  void Assign(const TMsnStringList& other) { *this = other; }
  // Replaces the lines (CR, LF or CRLF end a line).
  void SetText(std::string_view text);
  // Every line followed by CRLF.
  std::string Text() const;
  int Count() const { return static_cast<int>(Lines_.size()); }
  const std::string& operator[](int index) const { return Lines_.at(index); }
  std::string NameAt(int index) const;
  void SetSeparator(char separator) { Separator_ = separator; }
  // The value of the first line of that name (names without regard to case),
  // trimmed of blanks; empty when absent.
  std::string Value(std::string_view name) const;
  // Sets the first line of that name, or adds one.
  void SetValue(std::string_view name, std::string_view value);

 private:
  int IndexOfName(std::string_view name) const;

  std::vector<std::string> Lines_;
  char Separator_ = '=';
};

}  // namespace yoxa
