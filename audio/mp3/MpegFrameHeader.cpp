/*
 * Decodes the four-byte header in front of each MPEG audio frame and finds frames in raw data.
 * ReadValidFrameHeader checks the bounds and the sync bits before it hands the word to
 * DecodeFrameHeader, whose result gives a frame's length, play time and the place of a Xing
 * header. FindConfirmedFrame builds on both: it uses a frame's length to look for the next header,
 * since four bytes alone can look like a header by chance.
 */
#include "audio/mp3/MpegFrameHeader.h"

#include <algorithm>

namespace yoxa {

namespace {

// kbit/s by version group and layer; index 0 is the free format, 15 invalid.
constexpr int kBitRatesMpeg1[3][16] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}};
// Shared by MPEG-2 and MPEG-2.5.
constexpr int kBitRatesMpeg2[3][16] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
// Rows follow the version groups MPEG-1, 2 and 2.5; each row holds half the rates of the one
// above.
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

// Does not look at the sync bits; ReadValidFrameHeader does. 0xFFFB9064 gives MPEG-1, Layer III,
// bit rate index 9 (128 kbit/s), 44,100 Hz and no padding.
std::optional<TMpegFrameHeader> DecodeFrameHeader(uint32_t word) {
  TMpegFrameHeader header;
  switch ((word >> 19) & 3u) {
    case 0:
      header.Version = TMpegVersion::Mpeg25;
      break;
    case 2:
      header.Version = TMpegVersion::Mpeg2;
      break;
    case 3:
      header.Version = TMpegVersion::Mpeg1;
      break;
    default:
      return std::nullopt;
  }
  const uint32_t layerBits = (word >> 17) & 3u;
  if (layerBits == 0) return std::nullopt;
  // The bits count downwards: 3 is Layer I, 2 is Layer II, 1 is Layer III.
  header.Layer = 4 - static_cast<int>(layerBits);
  header.BitRateIndex = static_cast<int>((word >> 12) & 15u);
  header.SampleRateIndex = static_cast<int>((word >> 10) & 3u);
  if (header.SampleRateIndex == 3) return std::nullopt;
  header.Padding = ((word >> 9) & 1u) != 0;
  header.ChannelMode = static_cast<int>((word >> 6) & 3u);
  const int group = header.Version == TMpegVersion::Mpeg1 ? 0 : header.Version == TMpegVersion::Mpeg2 ? 1 : 2;
  const auto& rates = group == 0 ? kBitRatesMpeg1 : kBitRatesMpeg2;
  // Indexes 0 and 15 give a bit rate of 0, yet the header is still returned, so callers must check
  // it.
  header.BitRate = rates[header.Layer - 1][header.BitRateIndex] * 1000;
  header.SampleRate = kSampleRates[group][header.SampleRateIndex];
  return header;
}

// Takes the frame as Layer III whatever Layer says.
uint32_t TMpegFrameHeader::LayerThreeLength() const {
  const uint32_t factor = Version == TMpegVersion::Mpeg1 ? 144u : 72u;
  return factor * static_cast<uint32_t>(BitRate) / static_cast<uint32_t>(SampleRate) + (Padding ? 1u : 0u);
}

uint32_t TMpegFrameHeader::FrameLength() const {
  if (BitRate == 0) return 0;
  const auto bitRate = static_cast<uint32_t>(BitRate);
  const auto rate = static_cast<uint32_t>(SampleRate);
  if (Layer == 1) return (12u * bitRate / rate + (Padding ? 1u : 0u)) * 4u;
  if (Layer == 2 || Version == TMpegVersion::Mpeg1) return 144u * bitRate / rate + (Padding ? 1u : 0u);
  return 72u * bitRate / rate + (Padding ? 1u : 0u);
}

// The layer is not looked at: these are the times of Layer III frames, with 1,152 samples in
// MPEG-1 and 576 in the others. The default covers 32,000 and 16,000 Hz, which both give 36 ms.
double TMpegFrameHeader::DurationMs() const {
  if (Version == TMpegVersion::Mpeg25) return 576.0 * 1000.0 / SampleRate;
  switch (SampleRate) {
    case 44100:
    case 22050:
      return 26.12245;
    case 48000:
    case 24000:
      return 24.0;
    default:
      return 36.0;
  }
}

// The frame header's 4 bytes plus the Layer III side information: 17 or 32 bytes in MPEG-1, 9 or
// 17 in the others.
uint32_t TMpegFrameHeader::XingOffset() const {
  if (Version == TMpegVersion::Mpeg1) return Mono() ? 21u : 36u;
  return Mono() ? 13u : 21u;
}

std::optional<TMpegFrameHeader> ReadValidFrameHeader(const uint8_t* data, size_t size, size_t offset) {
  // Subtracts instead of adding 4 to the offset, which could overflow.
  if (offset > size || size - offset < 4) return std::nullopt;
  const uint32_t word = ReadBigEndian32(data + offset);
  if ((word & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
  auto header = DecodeFrameHeader(word);
  if (!header || header->BitRate == 0) return std::nullopt;
  return header;
}

std::optional<size_t> FindConfirmedFrame(const uint8_t* data, size_t size, size_t from, size_t limit,
                                         bool layerThreeOnly) {
  const size_t end = std::min(size, limit);
  // limit bounds only where a frame may start; the header that confirms it may lie beyond, up to
  // size.
  for (size_t offset = from; offset < end && end - offset >= 4; ++offset) {
    if (data[offset] != 0xFF) continue;
    const auto first = ReadValidFrameHeader(data, size, offset);
    if (!first || (layerThreeOnly && first->Layer != 3)) continue;
    const uint32_t length = first->FrameLength();
    if (length == 0) continue;
    // A frame of 417 bytes at offset 0 needs a header at 417, so 421 bytes must be present; the
    // last frame of the data is not confirmed. The bit rate may differ, as it does in VBR streams.
    const auto next = ReadValidFrameHeader(data, size, offset + length);
    if (next && next->Version == first->Version && next->Layer == first->Layer &&
        next->SampleRate == first->SampleRate) {
      return offset;
    }
  }
  return std::nullopt;
}

bool IsXingTag(const uint8_t* data, size_t size, size_t offset) {
  if (offset > size || size - offset < 4) return false;
  const uint8_t* tag = data + offset;
  return (tag[0] == 'X' && tag[1] == 'i' && tag[2] == 'n' && tag[3] == 'g') ||
         (tag[0] == 'I' && tag[1] == 'n' && tag[2] == 'f' && tag[3] == 'o');
}

}  // namespace yoxa
