#include "audio/mp3/Mp3Duration.h"

#include <cmath>
#include <limits>

#include "audio/mp3/MpegFrameHeader.h"
#include "platform/Errors.h"
#include "platform/FileUtils.h"

namespace yoxa {

namespace {

// The walk over the frames present stops this far before their end.
constexpr int64_t kWalkMargin = 1000;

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

TMpegFrameHeader LayerThreeHeader(const uint8_t* block, uint64_t offset, uint32_t present) {
  Need(offset, 4, present, "frame header");
  const auto header = DecodeFrameHeader(ReadBigEndian32(block + offset));
  if (!header || header->Layer != 3) {
    throw EFormatError("MP3 data: no MPEG audio Layer III frame header at offset " + std::to_string(offset));
  }
  return *header;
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
  const TMpegFrameHeader first = LayerThreeHeader(block, tagSize, present);
  const uint32_t firstLength = first.LayerThreeLength();
  if (firstLength == 0) {
    throw EFormatError("MP3 data: the frame at offset " + std::to_string(tagSize) + " has no length (free format)");
  }
  const double frameMs = first.DurationMs();
  const uint64_t body = totalSize > tagSize ? totalSize - tagSize : 0;

  const uint64_t xing = tagSize + first.XingOffset();
  Need(xing, 4, present, "Xing tag");
  if (block[xing] == 'X' && block[xing + 1] == 'i' && block[xing + 2] == 'n' && block[xing + 3] == 'g') {
    Need(xing + 8, 4, present, "Xing frame count");
    const uint32_t frames = (static_cast<uint32_t>(block[xing + 9]) << 16) |
                            (static_cast<uint32_t>(block[xing + 10]) << 8) | block[xing + 11];
    const uint32_t result = RoundMs(frames * frameMs);
    if (result != 0) return result;

    uint64_t sum = firstLength;
    uint64_t count = 1;
    const int64_t walkEnd = static_cast<int64_t>(present) - kWalkMargin;
    while (static_cast<int64_t>(tagSize + sum) < walkEnd) {
      const auto header = DecodeFrameHeader(ReadBigEndian32(block + tagSize + sum));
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

uint32_t GetMp3FileDuration(const std::string& fileName) {
  const std::string bytes = ReadWholeFile(fileName);
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw EFormatError(fileName + ": too large for an MP3 song");
  const auto size = static_cast<uint32_t>(bytes.size());
  return EstimateMp3Duration(reinterpret_cast<const uint8_t*>(bytes.data()), size, size);
}

}  // namespace yoxa
