#include "audio/mp3/Id3v2Tag.h"

#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"

namespace yoxa {

namespace {

constexpr size_t kHeaderSize = 10;

uint32_t Syncsafe(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0] & 0x7F) << 21) | (static_cast<uint32_t>(bytes[1] & 0x7F) << 14) |
         (static_cast<uint32_t>(bytes[2] & 0x7F) << 7) | (bytes[3] & 0x7Fu);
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

// Chinese taggers (and id3v2 given GBK text) write GBK into frames marked
// ISO-8859-1. Such bytes are GBK when they convert as GBK and hold at least
// one double-byte character; otherwise they are what the frame says, so
// "Caf\xE9" stays "Café".
class TGbkLatin1Handler final : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    const std::string_view bytes(data.data(), data.size());
    if (HoldsDoubleByteCharacter(bytes)) {
      if (const auto utf8 = GbkToUtf8Strictly(bytes)) return TagLib::String(*utf8, TagLib::String::UTF8);
    }
    return TagLib::String(data, TagLib::String::Latin1);
  }

 private:
  static bool HoldsDoubleByteCharacter(std::string_view bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      if (IsGbkLeadByte(static_cast<unsigned char>(bytes[i])) &&
          IsGbkTrailByte(static_cast<unsigned char>(bytes[i + 1])))
        return true;
    }
    return false;
  }
};

// TagLib keeps one handler for the whole process; it is set before the first
// tag is read and never changed, so readers on several threads share it.
void UseGbkLatin1Handler() {
  static const TGbkLatin1Handler handler;
  static std::once_flag once;
  std::call_once(once, [] { TagLib::ID3v2::Tag::setLatin1StringHandler(&handler); });
}

// The bytes of the tags as a TagLib file: TagLib reads a tag at an offset of
// a file, and the reader needs nothing else of one.
class TTagBytes final : public TagLib::File {
 public:
  explicit TTagBytes(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

std::string ToGbk(const TagLib::String& text) { return WithoutControlBytes(Utf8ToGbk(text.to8Bit(true))); }

// The first text of a text frame (a frame may hold a list of them).
std::string FirstText(const TagLib::ID3v2::Tag& tag, const char* id) {
  const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
  if (frames.isEmpty()) return {};
  if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
    const TagLib::StringList fields = text->fieldList();
    return fields.isEmpty() ? std::string() : ToGbk(fields.front());
  }
  return ToGbk(frames.front()->toString());
}

uint32_t BigEndian(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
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

// The tag's bytes as TagLib 1.13 reads them right. It takes the size of an
// ID3v2.3 extended header (which does not count its own four bytes) for an
// ID3v2.4 one (which does) and starts the frames four bytes early, losing
// them all: such a tag goes without its extended header, resynchronised
// first, since the extended header lies inside the unsynchronised bytes. It
// takes an ID3v2.4 footer off the body a second time and loses the last
// frame: such a tag goes without its footer.
std::string AsTagLibReadsIt(const TId3v2Header& header, std::string_view tag) {
  constexpr uint8_t kUnsynchronised = 0x80;
  constexpr uint8_t kExtendedHeader = 0x40;
  constexpr uint8_t kFooter = 0x10;
  const bool extendedV23 = header.Version == 3 && (header.Flags & kExtendedHeader) != 0;
  if (!extendedV23 && !header.HasFooter()) return std::string(tag);
  std::string body(tag.substr(std::min(kHeaderSize, tag.size()), header.BodySize));
  auto flags = static_cast<uint8_t>(header.Flags & ~kFooter);
  if (extendedV23) {
    if (header.Unsynchronised()) body = Resynchronised(body);
    const uint64_t extended =
        body.size() < 4 ? body.size() : 4u + uint64_t{BigEndian(reinterpret_cast<const uint8_t*>(body.data()))};
    body.erase(0, static_cast<size_t>(std::min<uint64_t>(extended, body.size())));
    flags = static_cast<uint8_t>(flags & ~(kUnsynchronised | kExtendedHeader));
  }
  const auto bodySize = static_cast<uint32_t>(std::min<size_t>(body.size(), 0x0FFFFFFF));
  std::string out(tag.substr(0, 5));
  out.push_back(static_cast<char>(flags));
  for (const int shift : {21, 14, 7, 0}) out.push_back(static_cast<char>((bodySize >> shift) & 0x7F));
  return out + body;
}

void Keep(std::string& field, std::string text) {
  if (field.empty()) field = std::move(text);
}

// The fields of the tag at offset that an earlier tag did not give.
void ReadTag(TTagBytes& file, size_t offset, TId3v2Text& text) {
  const TagLib::ID3v2::Tag tag(&file, static_cast<long>(offset));
  Keep(text.Title, FirstText(tag, "TIT2"));
  Keep(text.Artist, FirstText(tag, "TPE1"));
  Keep(text.Album, FirstText(tag, "TALB"));
  Keep(text.Comment, ToGbk(tag.comment()));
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
  // Only the tags are handed to TagLib, not the audio behind them.
  const auto end = static_cast<size_t>(std::min<uint64_t>(SkipId3v2Tags(data, size, 0), size));
  std::string tags;
  std::vector<size_t> offsets;
  size_t at = 0;
  for (int count = 0; count < kMaxTagsInARow; ++count) {
    while (at < end && data[at] == 0) ++at;
    if (IsFooter(data, end, at)) at += kHeaderSize;
    const auto header = ReadId3v2Header(data, end, at);
    if (!header) break;
    text.Present = true;
    const size_t length = static_cast<size_t>(std::min<uint64_t>(header->TotalSize(), end - at));
    offsets.push_back(tags.size());
    tags += AsTagLibReadsIt(*header, std::string_view(reinterpret_cast<const char*>(data + at), length));
    if (header->TotalSize() > end - at) break;
    at += length;
  }
  if (offsets.empty()) return text;
  UseGbkLatin1Handler();
  TagLib::ByteVectorStream stream(TagLib::ByteVector(tags.data(), static_cast<unsigned>(tags.size())));
  TTagBytes file(&stream);
  for (const size_t offset : offsets) ReadTag(file, offset, text);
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
