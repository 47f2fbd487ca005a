/*
 * Holds the parsing and formatting that the MSN sessions and transfers share: command words, font
 * lines, picture objects, length-prefixed P2P packets, file-transfer blocks and "name: value"
 * lists. The packet and block readers work on a receive buffer that may end in the middle of a
 * unit; they leave the incomplete rest there, so the caller appends more bytes and calls again.
 * Apart from the counter behind NextP2PIdentifier, state lives in what the caller passes in or in
 * the list object.
 */
#include "msn/session/zMsnProtocol.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <random>

#include "msn/core/zEncode.h"
#include "msn/core/zString.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  size_t from = 0;
  size_t to = text.size();
  while (from < to && isBlank(text[from])) ++from;
  while (to > from && isBlank(text[to - 1])) --to;
  return std::string(text.substr(from, to - from));
}

// The caller must supply at least four bytes, as nothing is checked here. The bytes 2C 01 00 00
// give 0x12C, which is 300.
uint32_t ReadLittleEndian32(std::string_view bytes) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

// The cut that keeps at most maxBytes of GBK text without splitting a
// double-byte character.
std::string CutGbk(const std::string& text, size_t maxBytes) {
  size_t at = 0;
  while (at < text.size()) {
    // A lead byte at the very end of the text has no partner and counts as one byte.
    const size_t width = IsGbkLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    // With a limit of 31, sixteen double-byte characters (32 bytes) are cut to fifteen, that is 30
    // bytes.
    if (at + width > maxBytes) {
      break;
    }
    at += width;
  }
  return text.substr(0, at);
}

constexpr size_t kMaxFaceNameBytes = 31;

std::atomic<uint32_t>& P2PIdentifier() {
  // The start is drawn once per process from 5 to 65539; later calls share the same counter.
  static std::atomic<uint32_t> counter = [] {
    std::random_device seed;
    return static_cast<uint32_t>(std::uniform_int_distribution<uint32_t>(5, 65539)(seed));
  }();
  return counter;
}

}  // namespace

// The result is the code's index in MsnStatusCodes, so the order of that table matters to callers.
// The comparison is exact, case included; an unknown code gives -1.
int MsnStatusFromCode(std::string_view code) {
  for (size_t i = 0; i < MsnStatusCodes.size(); ++i) {
    if (code == MsnStatusCodes[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void SplitCommandWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  size_t start = 0;
  while (start <= line.size()) {
    const auto blank = line.find(' ', start);
    const auto piece = line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    if (!piece.empty()) {
      words.emplace_back(piece);
    }
    if (blank == std::string_view::npos) {
      break;
    }
    start = blank + 1;
  }
}

// Takes an optional "$" and up to eight digits, the most that fit 32 bits: "$1F" gives 31. Empty,
// longer or malformed text gives 0, which callers cannot tell from a real zero.
uint32_t HexNumber(std::string_view text) {
  if (!text.empty() && text[0] == '$') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 8) {
    return 0;
  }
  uint32_t value = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) {
      return 0;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

void ParseImFormat(std::string_view value, TFont& font) {
  if (value.empty()) {
    return;
  }
  const std::string effects = UpperAscii(GetValueBetween("EF=", ";", value));
  const std::string faceUtf8 = UrlDecodeText(GetValueBetween("FN=", ";", value));
  // The font is reset only once there is a format to read, so nothing of its former contents mixes
  // with the new values.
  font = TFont{};
  // The limit counts GBK bytes, so the cut comes after the name has been decoded and converted.
  font.Name = CutGbk(Utf8ToGbk(faceUtf8), kMaxFaceNameBytes);
  // Only the low byte counts: "CS=186" is 0x186 and gives 0x86, or 134.
  font.Charset = static_cast<int>(HexNumber(GetValueBetween("CS=", ";", value)) & 0xFF);
  font.Pitch = static_cast<int>(HexNumber(GetValueBetween("PF=", ";", value)) & 0xFF);
  font.Italic = effects.find('I') != std::string::npos;
  font.StrikeOut = effects.find('S') != std::string::npos;
  font.Underline = effects.find('U') != std::string::npos;
  font.Color = HexNumber(GetValueBetween("CO=", ";", value));
  font.Bold = effects.find('B') != std::string::npos;
}

// An empty text tells the caller that the file could not be opened. Note that type and text stand
// in a different order in MsnObjectOfStream.
void MsnObjectOfFile(std::string_view creatorLogin, const std::filesystem::path& file, int type,
                     std::string_view friendly, std::string& text) {
  text.clear();
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return;
  }
  MsnObjectOfStream(creatorLogin, file, stream, text, friendly, type);
}

// The stream supplies only the bytes to hash, while size and location come from the file path, so
// both must stand for the same content.
void MsnObjectOfStream(std::string_view creatorLogin, const std::filesystem::path& file, std::istream& stream,
                       std::string& text, std::string_view friendly, int type) {
  std::string creator(creatorLogin);
  std::transform(creator.begin(), creator.end(), creator.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  const int64_t size = FileSizeOf(file);
  const uint32_t size32 = static_cast<uint32_t>(size < 0 ? 0 : size);
  const std::string location = file.filename().string();
  const std::string sha1d = Base64Encode(Sha1OfStream(stream), true);
  const std::string fields = "Creator" + creator + "Size" + std::to_string(size32) + "Type" + std::to_string(type) +
                             "Location" + location + "Friendly" + std::string(friendly) + "SHA1D" + sha1d;
  const std::string sha1c = Base64Encode(Sha1OfText(fields), true);
  text = "<msnobj Creator=\"" + creator + "\" Size=\"" + std::to_string(size32) + "\" Type=\"" + std::to_string(type) +
         "\" Location=\"" + location + "\" Friendly=\"" + std::string(friendly) + "\" SHA1D=\"" + sha1d +
         "\" SHA1C=\"" + sha1c + "\"/>";
}

std::string UriLogin(std::string_view text) { return GetValueBetween(":", ">", text); }

bool ExtractP2PPacket(std::string& buffer, uint32_t& length, std::string& packet) {
  // Four bytes are a whole packet when they say 0: it is taken at once, not
  // left until more data happens to arrive.
  if (buffer.size() < 4) {
    return false;
  }
  length = ReadLittleEndian32(buffer);
  // Four is subtracted from the size, known to be at least 4, rather than added to a 32-bit length
  // that could wrap. On false the buffer is untouched, though length may already be set.
  if (buffer.size() - 4 < length) {
    return false;
  }
  packet = buffer.substr(4, length);
  buffer.erase(0, static_cast<size_t>(length) + 4);
  return true;
}

// Works as ExtractP2PPacket does, but moves a position instead of cutting the buffer. The packet
// is a view into the buffer and is valid only until the buffer changes.
bool TakeP2PPacket(std::string_view buffer, size_t& at, std::string_view& packet) {
  // The first test keeps the subtraction from wrapping when the position lies beyond the end.
  if (at > buffer.size() || buffer.size() - at < 4) {
    return false;
  }
  const uint32_t length = ReadLittleEndian32(buffer.substr(at));
  if (buffer.size() - at - 4 < length) {
    return false;
  }
  packet = buffer.substr(at + 4, length);
  at += static_cast<size_t>(length) + 4;
  return true;
}

bool SplitP2PPacket(std::string& buffer, std::string& header, std::string& data) {
  uint32_t length = 0;
  std::string packet;
  if (!ExtractP2PPacket(buffer, length, packet)) {
    return false;
  }
  // A packet shorter than a header still counts as taken: header then holds what came, data is
  // empty and the result is true. Callers must check the header's size before reading its fields.
  header = packet.substr(0, kP2PHeaderBytes);
  data.clear();
  if (packet.size() >= kP2PHeaderBytes) {
    // The header's own length field; a packet shorter than it claims gives
    // what it holds.
    const uint32_t dataLength = ReadLittleEndian32(std::string_view(packet).substr(24, 4));
    data = packet.substr(kP2PHeaderBytes, dataLength);
  }
  return true;
}

// Takes blocks of one kind byte, a two-byte length (low byte first) and the data. True means the
// expected size has been reached; false with mfcNone means more data is needed; false with another
// code means the transfer has ended. The file stays open in each case, for the caller to close.
bool ReadMsnftpBlocks(std::string& buffer, const std::filesystem::path& fileName, TMsnftpFile& file, int& code,
                      int64_t& received, bool& receiving, uint32_t expectedSizeLow, uint32_t expectedSizeHigh) {
  code = mfcNone;
  // The high half is widened before the shift: high 1 and low 0 give 4294967296.
  const int64_t expected = static_cast<int64_t>(static_cast<uint64_t>(expectedSizeHigh) << 32 | expectedSizeLow);
  // The data of the whole blocks here goes to the file in few writes (one for
  // up to kMsnftpWriteBytes) and one flush, and the buffer is cut once: a read
  // of the socket holds many blocks.
  constexpr size_t kMsnftpWriteBytes = 256u << 10;
  size_t at = 0;
  std::string data;
  int64_t taken = 0;  // data bytes of the blocks taken here
  int stop = mfcNone;
  bool complete = false;
  const auto writeOut = [&] {
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    data.clear();
    return written;
  };
  while (buffer.size() - at > 2) {
    const auto kind = static_cast<unsigned char>(buffer[at]);
    if (kind == 1) {
      stop = mfcSenderCancelled;
      break;
    }
    if (kind != 0) {
      break;
    }
    // The bytes 00 FD 07 announce 0x07FD = 2045 bytes of data, so the whole block takes 2048.
    const size_t length = static_cast<unsigned char>(buffer[at + 1]) |
                          static_cast<size_t>(static_cast<unsigned char>(buffer[at + 2])) << 8;
    if (buffer.size() - at < 3 + length) {
      break;
    }
    if (!file) {
      // A new file starts the count afresh, whatever the caller's variable held.
      received = 0;
      // "x": the file is made new; an existing file is never replaced.
      file.reset(std::fopen(fileName.c_str(), "wbx"));
      if (!file) {
        stop = mfcCannotCreate;
        break;
      }
    }
    // Checked before the block is taken. With 3000 expected, a second block of 2045 would make
    // 4090 and is refused, while the first is still written and counted below.
    if (received + taken + static_cast<int64_t>(length) > expected) {
      stop = mfcPeerError;
      break;
    }
    data.append(buffer, at + 3, length);
    at += 3 + length;
    taken += static_cast<int64_t>(length);
    if (data.size() >= kMsnftpWriteBytes && !writeOut()) {
      stop = mfcCannotWrite;
      break;
    }
    if (received + taken == expected) {
      complete = true;
      // Bytes after the expected size stay in the buffer for the caller.
      break;
    }
  }
  buffer.erase(0, at);
  if (taken > 0 && stop != mfcCannotWrite) {
    // Written through to the file before anything is counted as received.
    if (!writeOut() || std::fflush(file.get()) != 0) {
      stop = mfcCannotWrite;
    } else {
      received += taken;
    }
  }
  // The last block may have arrived and still failed to reach the disk; that must not pass for a
  // finished file.
  if (stop == mfcCannotWrite) complete = false;
  if (stop != mfcNone) {
    code = stop;
    receiving = false;
    return false;
  }
  if (complete) {
    receiving = false;
  }
  return complete;
}

// Returns the counter's present value and stores the one after it. After 0xFFFFFFFE the count goes
// back to 5, so 0 to 4 and 0xFFFFFFFF are never handed out.
uint32_t NextP2PIdentifier() {
  auto& counter = P2PIdentifier();
  uint32_t current = counter.load();
  uint32_t next = 0;
  do {
    // A failed exchange loads the counter's newer value into current, so next has to be worked out
    // again on each round.
    next = current + 1 == 0xFFFFFFFFu ? 5u : current + 1;
  } while (!counter.compare_exchange_weak(current, next));
  return current;
}

// The tabs keep the parts apart: without them "ab" with "c" and "a" with "bc" would give the same
// key.
std::string InvitationKey(std::string_view a, std::string_view b, std::string_view c) {
  return std::string(a) + "\t" + std::string(b) + "\t" + std::string(c);
}

// Gives the same key as InvitationKey does when its third part is the number in decimal, so
// entries made by one are found by the other.
std::string InvitationKeyWithId(std::string_view a, std::string_view b, uint32_t number) {
  return std::string(a) + "\t" + std::string(b) + "\t" + std::to_string(number);
}

// --- TMsnStringList ---

void TMsnStringList::SetText(std::string_view text) { SplitToLines(text, "\r\n", Lines_); }

std::string TMsnStringList::Text() const {
  std::string text;
  for (const auto& line : Lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// A line without the separator has no name and gives an empty text; an index out of range throws.
std::string TMsnStringList::NameAt(int index) const {
  const auto& line = Lines_.at(index);
  const auto at = line.find(Separator_);
  return at == std::string::npos ? std::string() : line.substr(0, at);
}

int TMsnStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& line = Lines_[i];
    const auto at = line.find(Separator_);
    // Equal lengths are required, so "Content" does not find "Content-Type", and the line is sure
    // to be long enough for the comparison. Case is ignored, and the first matching line wins.
    if (at != std::string::npos && at == name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        })) {
      return i;
    }
  }
  return -1;
}

std::string TMsnStringList::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  if (index < 0) {
    return {};
  }
  const auto& line = Lines_[index];
  // Only the first separator divides the line, so a value may itself contain colons. The blank
  // after "Content-Type:" is trimmed away. A missing name and an empty value both give an empty
  // text.
  return TrimBlanks(std::string_view(line).substr(line.find(Separator_) + 1));
}

// Replaces the first line of that name in its place, or appends a new one. No blank is put after
// the separator.
void TMsnStringList::SetValue(std::string_view name, std::string_view value) {
  std::string line = std::string(name) + Separator_ + std::string(value);
  const int index = IndexOfName(name);
  if (index < 0) {
    Lines_.push_back(std::move(line));
  } else {
    Lines_[index] = std::move(line);
  }
}

}  // namespace yoxa
