#pragma once
// The client's own keyed text scrambler. It turns a text into a byte block that
// does not show the text to a casual reader, and back; the key travels inside
// the block, so it protects nothing. The settings file reads remembered
// passwords that older versions stored this way, and the upload page's category
// lists are kept in this form. New secrets are never written with it.
//
// Block layout, all integers 32-bit little-endian:
//   0      Key
//   4      (~Key) XOR L, L = number of characters (GBK bytes)
//   8      L cells: byte XOR (~Key), all 32 bits
// Reading uses only the low byte of each cell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yoxa {

class TInfoChangeStream {
 public:
  // The work area holds this many cells, which bounds a block's text.
  static constexpr int32_t kMaxChars = 15001;
  // A failed decode leaves this many blanks as the text.
  static constexpr int32_t kFailureTextLength = 15002;
  static constexpr std::size_t kHeaderBytes = 8;
  static constexpr std::size_t kPresetBufferBytes = kHeaderBytes + 4 * kMaxChars;  // 60,008
  static constexpr int32_t kEncode = 0;
  static constexpr int32_t kDecode = 1;

  TInfoChangeStream();

  // Direction kEncode: Text := text, Key := key, the buffer := the block; true
  // unless the text is longer than kMaxChars (then the buffer stays empty).
  // Direction kDecode: the buffer := a copy of *stream, Text := its text; true
  // on success, false with kFailureTextLength blanks as the text otherwise.
  // kDecode without a stream, and any other direction, do nothing: false.
  bool Convert(const std::string& text, const std::string* stream, int32_t direction, int32_t key);
  // Text := text; the buffer := a copy of *stream when one is given; Key := key.
  void Setup(const std::string& text, const std::string* stream, int32_t key);
  // Builds the block of Text and Key in the buffer.
  bool EncodeText();
  // Reads the block in the buffer into Text (and Key).
  bool DecodeText();
  // Characters to cells and back: count characters of text / cells.
  static void EncodeChars(int32_t key, const std::string& text, std::vector<uint32_t>& cells, int32_t count);
  static void DecodeChars(int32_t key, std::string& text, const std::vector<uint32_t>& cells, int32_t count);

  std::string GetText() const { return Text_; }
  int32_t Key() const { return Key_; }
  const std::string& Buffer() const { return Buffer_; }
  // Replaces *stream with a copy of the buffer; false when no stream is given.
  bool SaveToStream(std::string* stream) const;

 private:
  void Fail();

  std::string Text_;
  std::string Buffer_;
  int32_t Key_ = 0;
  std::vector<uint32_t> Cells_;
};

}  // namespace yoxa
