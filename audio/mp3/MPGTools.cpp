#include "audio/mp3/MPGTools.h"

#include <algorithm>

#include "audio/mp3/MpegFrameHeader.h"
#include "platform/FileUtils.h"

namespace yoxa {

namespace {

constexpr size_t kTagSize = 128;
constexpr size_t kFieldSize = 30;
// The reader looks for its first frame within the start of the file.
constexpr size_t kMaxFrameSearchBytes = 4u << 20;
constexpr char kDefaultTitle[] = "Unknow Title";
constexpr char kDefaultArtist[] = "Unknow Artist";

std::string Field(const std::string& tag, size_t offset) {
  std::string text = tag.substr(offset, kFieldSize);
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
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
  BitRate_ = 0;
  Valid_ = false;
}

bool TMPEGAudio::ReadFromBytes(const std::string& bytes) {
  Clear();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  const size_t limit = std::min(size, kMaxFrameSearchBytes);
  for (size_t offset = 0; offset + 4 <= limit; ++offset) {
    const auto first = ReadValidFrameHeader(data, size, offset);
    if (!first) continue;
    const uint32_t length = first->FrameLength();
    if (length == 0 || !ReadValidFrameHeader(data, size, offset + length)) continue;
    BitRate_ = first->BitRate / 1000;
    const size_t xing = offset + first->XingOffset();
    if (xing + 4 <= size && bytes.compare(xing, 4, "Xing") == 0) BitRate_ = -1;
    Valid_ = true;
    break;
  }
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

std::string TMPEGAudio::GetGuessedTitle() const {
  if (Tag_.Present && !Tag_.Title.empty()) return Tag_.Title.substr(0, kFieldSize);
  return kDefaultTitle;
}

std::string TMPEGAudio::GetGuessedArtist() const {
  if (Tag_.Present && !Tag_.Artist.empty()) return Tag_.Artist.substr(0, kFieldSize);
  return kDefaultArtist;
}

}  // namespace yoxa
