#include "audio/mp3/Mp3Duration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "audio/mp3/Id3v2Tag.h"
#include "audio/mp3/MpegFrameHeader.h"
#include "platform/Errors.h"
#include "platform/FileUtils.h"

namespace yoxa {

namespace {

// The walk over the frames present stops this far before their end.
constexpr int64_t kWalkMargin = 1000;
// What may stand behind the last frame of a whole song: an ID3v1 tag.
constexpr uint64_t kTrailerBytes = 128;
// Where the word behind the tag is no frame header, the first frame is looked
// for within this many bytes behind the tags.
constexpr uint64_t kFrameSearchBytes = 256u << 10;

void Need(uint64_t offset, uint64_t count, uint32_t present, const char* what) {
  if (offset + count > present) {
    throw EFormatError("MP3 data: the " + std::string(what) + " at offset " + std::to_string(offset) +
                       " lies beyond the " + std::to_string(present) + " bytes present");
  }
}

uint32_t RoundMs(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(std::llround(value));
}

// The first frame: the header right behind the tag, as encoders write it;
// else, behind an ID3v2.4 footer, zero bytes or a further tag, the first
// frame whose header the next frame's confirms. offset becomes its position.
TMpegFrameHeader FirstFrame(const uint8_t* block, uint64_t& offset, uint32_t totalSize, uint32_t present) {
  Need(offset, 4, present, "frame header");
  if (const auto header = ReadValidFrameHeader(block, present, offset); header && header->Layer == 3) {
    return *header;
  }
  const uint64_t audio = SkipId3v2Tags(block, present, offset);
  if (!Id3v2TagsComplete(block, present, offset)) Need(audio, 10, present, "tag behind the tag");
  const auto found = FindConfirmedFrame(block, present, audio, audio + kFrameSearchBytes, true);
  if (!found) {
    if (present < totalSize) Need(audio, kFrameSearchBytes, present, "first frame");
    throw EFormatError("MP3 data: no MPEG audio Layer III frame within " + std::to_string(kFrameSearchBytes) +
                       " bytes of offset " + std::to_string(audio));
  }
  offset = *found;
  return *DecodeFrameHeader(ReadBigEndian32(block + offset));
}

// The play time of a whole song frame by frame, each frame at its own rate,
// when its frames run unbroken from the first to the end (an ID3v1 tag or an
// APE or Lyrics3 tag behind them aside): songs joined from files of other
// rates, channels or bit rates (each part with its own tags and "Info"
// frame) are measured whole, where the first frame and its Xing header speak
// only for the first part. Empty when anything else interrupts the frames.
std::optional<double> WholeSongMs(const uint8_t* block, uint32_t size, uint64_t audio) {
  double ms = 0;
  uint64_t at = audio;
  while (at + 4 <= size) {
    if (block[at] == 'I' && block[at + 1] == 'D' && block[at + 2] == '3') {
      const uint64_t behind = SkipId3v2Tags(block, size, at);
      if (behind <= at || !Id3v2TagsComplete(block, size, at)) break;
      at = behind;
      continue;
    }
    const auto header = ReadValidFrameHeader(block, size, at);
    if (!header || header->Layer != 3) break;
    const uint32_t length = header->LayerThreeLength();
    if (length == 0) break;
    // An "Info" or "Xing" frame holds no sound.
    if (!IsXingTag(block, size, at + header->XingOffset())) ms += header->DurationMs();
    at += length;
  }
  if (at >= size) return ms;
  const uint64_t rest = size - at;
  const auto startsWith = [&](const char* sign) {
    const size_t length = std::char_traits<char>::length(sign);
    return rest >= length && std::memcmp(block + at, sign, length) == 0;
  };
  if (rest <= kTrailerBytes || startsWith("TAG") || startsWith("APETAGEX") || startsWith("LYRICSBEGIN")) return ms;
  return std::nullopt;
}

}  // namespace

uint32_t EstimateMp3Duration(const uint8_t* block, uint32_t totalSize, uint32_t present) {
  Need(0, 3, present, "tag header");
  uint64_t tagSize = 0;
  if (block[0] == 'I' && block[1] == 'D' && block[2] == '3') {
    Need(6, 4, present, "tag header");
    tagSize = ((static_cast<uint64_t>(block[6] & 0x7F) << 21) | (static_cast<uint64_t>(block[7] & 0x7F) << 14) |
               (static_cast<uint64_t>(block[8] & 0x7F) << 7) | (block[9] & 0x7Fu)) +
              10;
  }
  uint64_t audio = tagSize;
  const TMpegFrameHeader first = FirstFrame(block, audio, totalSize, present);
  const uint32_t firstLength = first.LayerThreeLength();
  if (firstLength == 0) {
    throw EFormatError("MP3 data: the frame at offset " + std::to_string(audio) + " has no length (free format)");
  }
  const double frameMs = first.DurationMs();
  const uint64_t body = totalSize > audio ? totalSize - audio : 0;
  // The whole song is in.
  if (present == totalSize) {
    if (const auto whole = WholeSongMs(block, totalSize, audio); whole && RoundMs(*whole) != 0) return RoundMs(*whole);
  }

  const uint64_t xing = audio + first.XingOffset();
  Need(xing, 4, present, "Xing tag");
  if (IsXingTag(block, present, xing)) {
    Need(xing + 8, 4, present, "Xing frame count");
    const uint32_t frames = (static_cast<uint32_t>(block[xing + 9]) << 16) |
                            (static_cast<uint32_t>(block[xing + 10]) << 8) | block[xing + 11];
    const uint32_t result = RoundMs(frames * frameMs);
    if (result != 0) return result;

    uint64_t sum = firstLength;
    uint64_t count = 1;
    const int64_t walkEnd = static_cast<int64_t>(present) - kWalkMargin;
    while (static_cast<int64_t>(audio + sum) < walkEnd) {
      const auto header = DecodeFrameHeader(ReadBigEndian32(block + audio + sum));
      const uint32_t length = header && header->Layer == 3 ? header->LayerThreeLength() : 0;
      // A header that gives no length ends the walk: the frames behind it
      // cannot be found.
      if (length == 0) break;
      sum += length;
      count += 1;
    }
    const uint64_t average = sum / count;
    return RoundMs(static_cast<double>(body / average) * frameMs);
  }
  return RoundMs(static_cast<double>(body / firstLength) * frameMs);
}

uint64_t Mp3BytesToEstimate(const uint8_t* block, uint32_t present) {
  if (present < 3 || !(block[0] == 'I' && block[1] == 'D' && block[2] == '3')) return 0;
  if (present < 10) return 10 + kBytesOfOneFrame;
  const uint64_t end = SkipId3v2Tags(block, present, 0);
  // The tags end where the bytes present end: a further tag may follow.
  if (end <= present && !Id3v2TagsComplete(block, present, 0))
    return static_cast<uint64_t>(present) + 10 + kBytesOfOneFrame;
  if (end + 4 > present) return end + kBytesOfOneFrame;
  if (const auto header = ReadValidFrameHeader(block, present, end); header && header->Layer == 3) {
    return end + kBytesOfOneFrame;
  }
  // Other bytes stand between the tags and the audio (a tagger's leftovers):
  // the estimate starts at the first frame that the next frame's header
  // confirms, so that frame and the header behind it must be in.
  if (const auto found = FindConfirmedFrame(block, present, end, end + kFrameSearchBytes, true)) {
    return *found + kBytesOfOneFrame;
  }
  // Not in yet: more is needed, up to the reach of the search (past it the
  // estimate says that no frame was found).
  return std::min<uint64_t>(static_cast<uint64_t>(present) + kBytesOfOneFrame, end + kFrameSearchBytes);
}

uint32_t GetMp3FileDuration(const std::string& fileName) {
  const std::string bytes = ReadWholeFile(fileName);
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw EFormatError(fileName + ": too large for an MP3 song");
  const auto size = static_cast<uint32_t>(bytes.size());
  return EstimateMp3Duration(reinterpret_cast<const uint8_t*>(bytes.data()), size, size);
}

}  // namespace yoxa
