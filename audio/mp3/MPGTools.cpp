#include "audio/mp3/MPGTools.h"

#include <algorithm>

#include "audio/mp3/Id3v2Tag.h"
#include "audio/mp3/MpegFrameHeader.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

constexpr size_t kTagSize = 128;
constexpr size_t kFieldSize = 30;
// The reader looks for its first frame within the start of the audio (behind
// the ID3v2 tags, whatever the size of their pictures).
constexpr size_t kMaxFrameSearchBytes = 4u << 20;
constexpr char kDefaultTitle[] = "Unknow Title";
constexpr char kDefaultArtist[] = "Unknow Artist";

// A field cut at its 30 bytes can end in the first byte of a double-byte
// character; that lone byte is no character and would reach the song's name
// and the service.
std::string WithoutUnpairedLastByte(std::string text) {
  size_t at = 0;
  while (at + 1 < text.size()) at += IsGbkLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
  if (at + 1 == text.size() && IsGbkLeadByte(static_cast<unsigned char>(text[at]))) text.pop_back();
  return text;
}

std::string Field(const std::string& tag, size_t offset) {
  std::string text = tag.substr(offset, kFieldSize);
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return WithoutUnpairedLastByte(WithoutControlBytes(std::move(text)));
}

// The first count characters of a GBK text (a double-byte character counts once).
std::string FirstCharacters(const std::string& text, size_t count) {
  size_t at = 0;
  for (size_t characters = 0; at < text.size() && characters < count; ++characters) {
    at += IsGbkLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
  }
  return text.substr(0, at);
}

}  // namespace

TId3v1Tag ReadId3v1Tag(const std::string& bytes) {
  TId3v1Tag tag;
  if (bytes.size() < kTagSize) return tag;
  const std::string block = bytes.substr(bytes.size() - kTagSize);
  if (block.compare(0, 3, "TAG") != 0) return tag;
  tag.Present = true;
  tag.Title = Field(block, 3);
  tag.Artist = Field(block, 33);
  tag.Album = Field(block, 63);
  return tag;
}

void TMPEGAudio::Clear() {
  Tag_ = TId3v1Tag{};
  Id3v2_ = TId3v2Text{};
  BitRate_ = 0;
  Valid_ = false;
}

bool TMPEGAudio::ReadFromBytes(const std::string& bytes) {
  Clear();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const auto start = static_cast<size_t>(std::min<uint64_t>(SkipId3v2Tags(data, size, 0), size));
  const size_t limit = start + std::min(size - start, kMaxFrameSearchBytes);
  if (const auto offset = FindConfirmedFrame(data, size, start, limit, false)) {
    const auto first = ReadValidFrameHeader(data, size, *offset);
    BitRate_ = first->BitRate / 1000;
    const size_t xing = *offset + first->XingOffset();
    if (IsXingTag(data, size, xing)) {
      // "Xing" marks a VBR file; "Info" a CBR file whose header frame may be
      // written at another bit rate than the audio behind it.
      const auto next = ReadValidFrameHeader(data, size, *offset + first->FrameLength());
      BitRate_ = bytes.compare(xing, 4, "Xing") == 0 ? -1 : next->BitRate / 1000;
    }
    Valid_ = true;
  }
  if (Valid_) Id3v2_ = ReadId3v2Text(data, size);
  if (Valid_) Tag_ = ReadId3v1Tag(bytes);
  return Valid_;
}

void TMPEGAudio::SetFileName(const std::string& fileName) {
  FileName_ = fileName;
  for (;;) {
    const auto bytes = TryReadWholeFile(fileName);
    if (bytes && ReadFromBytes(*bytes)) return;
    Clear();
    const TReadErrorChoice choice =
        OnReadError ? OnReadError("Error openning file: " + fileName) : TReadErrorChoice::Ignore;
    if (choice != TReadErrorChoice::Retry) return;
  }
}

// The ID3v2 tags' field where they hold it, else the ID3v1 tag's: ID3v1 has
// room for 30 bytes only and taggers write "?" there for what its code page
// lacks, while the ID3v2 tag beside it keeps the whole text.
std::string TMPEGAudio::TagText(const std::string TId3v1Tag::*v1, const std::string TId3v2Text::*v2) const {
  const std::string& text = Id3v2_.*v2;
  return text.empty() ? Tag_.*v1 : text;
}

std::string TMPEGAudio::GetGuessedTitle() const {
  const std::string title = TagText(&TId3v1Tag::Title, &TId3v2Text::Title);
  return title.empty() ? kDefaultTitle : FirstCharacters(title, kFieldSize);
}

std::string TMPEGAudio::GetGuessedArtist() const {
  const std::string artist = TagText(&TId3v1Tag::Artist, &TId3v2Text::Artist);
  return artist.empty() ? kDefaultArtist : FirstCharacters(artist, kFieldSize);
}

std::string TMPEGAudio::Album() const { return TagText(&TId3v1Tag::Album, &TId3v2Text::Album); }

}  // namespace yoxa
