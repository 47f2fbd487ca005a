#pragma once
// The ID3v2 tags at the start of MP3 data (versions 2.2 to 2.4): their extent,
// so that the audio behind them is found, and their title, artist, album and
// comment (read by TagLib). Functions of bytes; nothing here reads a file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace yoxa {

// A tag's header of ten bytes: "ID3", version, revision, flags, syncsafe size.
struct TId3v2Header {
  uint8_t Version = 0;  // 2, 3 or 4
  uint8_t Flags = 0;
  uint32_t BodySize = 0;  // the bytes behind the header, without a footer
  bool HasFooter() const { return Version == 4 && (Flags & 0x10) != 0; }
  bool Unsynchronised() const { return (Flags & 0x80) != 0; }
  // Header, body and footer.
  uint64_t TotalSize() const { return 10u + BodySize + (HasFooter() ? 10u : 0u); }
};

// The header at offset when the ten bytes there are a valid one.
std::optional<TId3v2Header> ReadId3v2Header(const uint8_t* data, size_t size, size_t offset);

// Where the audio starts behind the tags at offset: every tag in a row, an
// ID3v2.4 footer and zero bytes between them are passed over, at most
// kMaxTagsInARow tags. Stops at the first byte that is none of these, or at
// the end of the bytes present.
inline constexpr int kMaxTagsInARow = 16;
uint64_t SkipId3v2Tags(const uint8_t* data, size_t size, size_t offset);
// Whether the tags (and the zero bytes behind them) end within the bytes
// present, so that SkipId3v2Tags gave the true start of the audio.
bool Id3v2TagsComplete(const uint8_t* data, size_t size, size_t offset);

// Title, artist, album and comment of the tags at the start of the data, in
// the client's GBK, without control characters; empty when no tag holds the
// field (the first tag that holds it gives it). Frames marked ISO-8859-1 are
// GBK when their bytes are valid GBK with a double-byte character, as
// Chinese taggers write them, else ISO-8859-1. Present: at least one valid
// tag header was found.
struct TId3v2Text {
  bool Present = false;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Comment;
};
TId3v2Text ReadId3v2Text(const uint8_t* data, size_t size);

// A text of a tag with its control characters (below 0x20 and 0x7F) dropped;
// the bytes of double-byte GBK characters never fall in that range.
std::string WithoutControlBytes(std::string text);

}  // namespace yoxa
