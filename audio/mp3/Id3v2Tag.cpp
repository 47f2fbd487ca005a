#include "audio/mp3/Id3v2Tag.h"

#include <algorithm>
#include <string_view>

#include "platform/TextCodec.h"

namespace yoxa {

namespace {

constexpr size_t kHeaderSize = 10;

uint32_t Syncsafe(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0] & 0x7F) << 21) | (static_cast<uint32_t>(bytes[1] & 0x7F) << 14) |
         (static_cast<uint32_t>(bytes[2] & 0x7F) << 7) | (bytes[3] & 0x7Fu);
}

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// An ID3v2.4 footer ("3DI") at offset. A tag whose header announces its
// footer is passed over with it; this finds a footer that a tag's header did
// not announce.
bool IsFooter(const uint8_t* data, size_t size, size_t offset) {
  return offset + kHeaderSize <= size && data[offset] == '3' && data[offset + 1] == 'D' && data[offset + 2] == 'I' &&
         data[offset + 3] == 4 && data[offset + 4] != 0xFF &&
         (data[offset + 6] | data[offset + 7] | data[offset + 8] | data[offset + 9]) < 0x80;
}

// The end of the tags and zero bytes at offset; complete: nothing was cut off
// by the end of the bytes present.
uint64_t TagsEnd(const uint8_t* data, size_t size, size_t offset, bool& complete) {
  complete = true;
  uint64_t at = offset;
  for (int tags = 0; tags < kMaxTagsInARow;) {
    while (at < size && data[at] == 0) ++at;
    if (at + kHeaderSize > size) {
      // Too few bytes left for a header: a tag may begin in the bytes still
      // to come when what is left could be its start.
      const std::string_view left(reinterpret_cast<const char*>(data + at), size - at);
      complete = !(std::string_view("ID3").starts_with(left.substr(0, 3)) ||
                   std::string_view("3DI").starts_with(left.substr(0, 3)));
      return at;
    }
    if (const auto header = ReadId3v2Header(data, size, static_cast<size_t>(at))) {
      at += header->TotalSize();
      ++tags;
      if (at > size) {
        complete = false;
        return at;
      }
      continue;
    }
    if (IsFooter(data, size, static_cast<size_t>(at))) {
      at += kHeaderSize;
      continue;
    }
    break;
  }
  return at;
}

std::u16string Latin1(std::string_view bytes) {
  std::u16string text;
  for (const char c : bytes) {
    if (c == '\0') break;
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return text;
}

std::u16string Utf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// A text frame's content: its encoding byte, then the text (the first of a
// list of texts).
std::string TextOfFrame(std::string_view content) {
  if (content.empty()) return {};
  const auto encoding = static_cast<unsigned char>(content[0]);
  std::string_view text = content.substr(1);
  switch (encoding) {
    case 0:
      return Utf16ToGbk(Latin1(text));
    case 1: {
      bool bigEndian = false;
      if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE &&
          static_cast<unsigned char>(text[1]) == 0xFF) {
        bigEndian = true;
        text.remove_prefix(2);
      } else if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
                 static_cast<unsigned char>(text[1]) == 0xFE) {
        text.remove_prefix(2);
      }
      return Utf16ToGbk(Utf16(text, bigEndian));
    }
    case 2:
      return Utf16ToGbk(Utf16(text, true));
    case 3: {
      const size_t zero = text.find('\0');
      if (zero != std::string_view::npos) text = text.substr(0, zero);
      return IsValidUtf8(text) ? Utf8ToGbk(text) : std::string();
    }
    default:
      return {};
  }
}

std::string Resynchronised(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
  }
  return out;
}

void Keep(std::string& field, std::string text) {
  if (field.empty()) field = WithoutControlBytes(std::move(text));
}

// The text frames of one tag's body.
void ReadFrames(const TId3v2Header& header, std::string_view body, TId3v2Text& text) {
  std::string whole;
  if (header.Unsynchronised() && header.Version < 4) {
    whole = Resynchronised(body);
    body = whole;
  }
  size_t at = 0;
  if ((header.Flags & 0x40) != 0 && header.Version >= 3 && body.size() >= 4) {
    const auto* size = reinterpret_cast<const uint8_t*>(body.data());
    at = header.Version == 3 ? 4u + BigEndian(size, 4) : Syncsafe(size);
  }
  const size_t idSize = header.Version == 2 ? 3 : 4;
  const size_t frameHeader = header.Version == 2 ? 6 : 10;
  while (at + frameHeader <= body.size()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data() + at);
    if (bytes[0] == 0) break;  // padding
    const std::string_view id = body.substr(at, idSize);
    const uint32_t size = header.Version == 2   ? BigEndian(bytes + 3, 3)
                          : header.Version == 3 ? BigEndian(bytes + 4, 4)
                                                : Syncsafe(bytes + 4);
    if (size > body.size() - at - frameHeader) break;
    std::string_view content = body.substr(at + frameHeader, size);
    at += frameHeader + size;
    const uint8_t format = header.Version == 2 ? 0 : bytes[9];
    std::string frame;
    if (header.Version == 3) {
      if ((format & 0xC0) != 0) continue;  // compressed or encrypted
      if ((format & 0x20) != 0) content.remove_prefix(std::min<size_t>(1, content.size()));
    } else if (header.Version == 4) {
      if ((format & 0x0C) != 0) continue;  // compressed or encrypted
      if ((format & 0x40) != 0) content.remove_prefix(std::min<size_t>(1, content.size()));
      if ((format & 0x01) != 0) content.remove_prefix(std::min<size_t>(4, content.size()));
      if ((format & 0x02) != 0 || header.Unsynchronised()) {
        frame = Resynchronised(content);
        content = frame;
      }
    }
    if (id == "TIT2" || id == "TT2") {
      Keep(text.Title, TextOfFrame(content));
    } else if (id == "TPE1" || id == "TP1") {
      Keep(text.Artist, TextOfFrame(content));
    } else if (id == "TALB" || id == "TAL") {
      Keep(text.Album, TextOfFrame(content));
    }
  }
}

}  // namespace

std::optional<TId3v2Header> ReadId3v2Header(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size || size - offset < kHeaderSize) return std::nullopt;
  const uint8_t* bytes = data + offset;
  if (bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3') return std::nullopt;
  if (bytes[3] < 2 || bytes[3] > 4 || bytes[4] == 0xFF) return std::nullopt;
  if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) >= 0x80) return std::nullopt;
  TId3v2Header header;
  header.Version = bytes[3];
  header.Flags = bytes[5];
  header.BodySize = Syncsafe(bytes + 6);
  return header;
}

uint64_t SkipId3v2Tags(const uint8_t* data, size_t size, size_t offset) {
  bool complete = true;
  return TagsEnd(data, size, offset, complete);
}

bool Id3v2TagsComplete(const uint8_t* data, size_t size, size_t offset) {
  bool complete = true;
  TagsEnd(data, size, offset, complete);
  return complete;
}

TId3v2Text ReadId3v2Text(const uint8_t* data, size_t size) {
  TId3v2Text text;
  size_t at = 0;
  for (int tags = 0; tags < kMaxTagsInARow; ++tags) {
    while (at < size && data[at] == 0) ++at;
    if (IsFooter(data, size, at)) at += kHeaderSize;
    const auto header = ReadId3v2Header(data, size, at);
    if (!header) break;
    text.Present = true;
    const size_t body = std::min<uint64_t>(header->BodySize, size - at - kHeaderSize);
    ReadFrames(*header, std::string_view(reinterpret_cast<const char*>(data + at + kHeaderSize), body), text);
    if (header->TotalSize() > size - at) break;
    at += static_cast<size_t>(header->TotalSize());
  }
  return text;
}

std::string WithoutControlBytes(std::string text) {
  std::erase_if(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return text;
}

}  // namespace yoxa
