/*
 * Packs a text into a block of little-endian 32-bit words and unpacks it again: the key, the count
 * masked with the inverted key, then one masked word per character. Convert loads text, block and
 * key through Setup and runs one direction; encoding leaves its result in Buffer_ for
 * SaveToStream, decoding in Text_. Both directions share these members and the scratch Cells_, so
 * one object handles one conversion at a time.
 */
#include "service/transport/InfoChangeStream.h"

#include <algorithm>

namespace yoxa {

namespace {

void AppendWord(std::string& buffer, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) {
    buffer.push_back(static_cast<char>((word >> shift) & 0xFFu));
  }
}

uint32_t WordAt(const std::string& buffer, std::size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    // The unsigned cast keeps bytes from 0x80 up from sign-extending over the higher ones; callers
    // check the length first.
    word = (word << 8) | static_cast<unsigned char>(buffer[offset + static_cast<std::size_t>(i)]);
  }
  return word;
}

}  // namespace

TInfoChangeStream::TInfoChangeStream() : Cells_(kMaxChars, 0) { Buffer_.reserve(kPresetBufferBytes); }

bool TInfoChangeStream::Convert(const std::string& text, const std::string* stream, int32_t direction, int32_t key) {
  if (direction == kEncode) {
    Setup(text, stream, key);
    return EncodeText();
  }
  // A decode without a block is refused before Setup, so the earlier state stays.
  if (direction == kDecode && stream != nullptr) {
    Setup(text, stream, key);
    return DecodeText();
  }
  return false;
}

void TInfoChangeStream::Setup(const std::string& text, const std::string* stream, int32_t key) {
  Text_ = text;
  if (stream != nullptr) {
    Buffer_ = *stream;
  }
  Key_ = key;
}

bool TInfoChangeStream::EncodeText() {
  Buffer_.clear();
  // Too long a text leaves Buffer_ empty, and SaveToStream would still return true.
  if (Text_.size() > static_cast<std::size_t>(kMaxChars)) {
    return false;
  }
  const int32_t count = static_cast<int32_t>(Text_.size());
  const uint32_t mask = ~static_cast<uint32_t>(Key_);
  EncodeChars(Key_, Text_, Cells_, count);
  AppendWord(Buffer_, static_cast<uint32_t>(Key_));
  AppendWord(Buffer_, mask ^ static_cast<uint32_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    AppendWord(Buffer_, Cells_[static_cast<std::size_t>(i)]);
  }
  return true;
}

bool TInfoChangeStream::DecodeText() {
  if (Buffer_.size() < kHeaderBytes) {
    Fail();
    return false;
  }
  // The block's own key replaces the one passed to Convert.
  Key_ = static_cast<int32_t>(WordAt(Buffer_, 0));
  const uint32_t mask = ~static_cast<uint32_t>(Key_);
  const int32_t count = static_cast<int32_t>(mask ^ WordAt(Buffer_, 4));
  if (count == 0) {
    Text_.clear();
    return true;
  }
  // This bound also keeps the writes below inside Cells_, which starts with kMaxChars entries and
  // never shrinks.
  if (count < 0 || count > kMaxChars) {
    Fail();
    return false;
  }
  // A block cut short would leave characters without a cell; such a text is
  // rejected rather than handed on with made-up bytes.
  if (Buffer_.size() < kHeaderBytes + 4 * static_cast<std::size_t>(count)) {
    Fail();
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    Cells_[static_cast<std::size_t>(i)] = WordAt(Buffer_, kHeaderBytes + 4 * static_cast<std::size_t>(i));
  }
  DecodeChars(Key_, Text_, Cells_, count);
  return true;
}

void TInfoChangeStream::EncodeChars(int32_t key, const std::string& text, std::vector<uint32_t>& cells, int32_t count) {
  const uint32_t mask = ~static_cast<uint32_t>(key);
  count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(text.size()));
  if (cells.size() < static_cast<std::size_t>(count)) {
    cells.resize(static_cast<std::size_t>(count));
  }
  for (int32_t i = 0; i < count; ++i) {
    // With key 5 the mask is 0xFFFFFFFA, so "A" (0x41) becomes 0xFFFFFFBB, stored as BB FF FF FF.
    cells[static_cast<std::size_t>(i)] = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]) ^ mask;
  }
}

void TInfoChangeStream::DecodeChars(int32_t key, std::string& text, const std::vector<uint32_t>& cells, int32_t count) {
  const uint32_t mask = ~static_cast<uint32_t>(key);
  count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(cells.size()));
  text.assign(static_cast<std::size_t>(count), '\0');
  for (int32_t i = 0; i < count; ++i) {
    text[static_cast<std::size_t>(i)] = static_cast<char>((cells[static_cast<std::size_t>(i)] ^ mask) & 0xFFu);
  }
}

bool TInfoChangeStream::SaveToStream(std::string* stream) const {
  if (stream == nullptr) {
    return false;
  }
  *stream = Buffer_;
  return true;
}

// The blanks replace the input text, so only Convert's false result tells failure from a decoded
// text of spaces.
void TInfoChangeStream::Fail() { Text_.assign(static_cast<std::size_t>(kFailureTextLength), ' '); }

}  // namespace yoxa
