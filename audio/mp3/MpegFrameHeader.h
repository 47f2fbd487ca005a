#pragma once
// The MPEG audio frame header (MPEG 1, MPEG 2 and the MPEG 2.5 extension),
// read from its four bytes. Shared by the play-time estimate and the MP3
// information reader.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace yoxa {

enum class TMpegVersion { Mpeg1, Mpeg2, Mpeg25 };

struct TMpegFrameHeader {
  TMpegVersion Version = TMpegVersion::Mpeg1;
  int Layer = 3;  // 1, 2 or 3
  int BitRateIndex = 0;
  int SampleRateIndex = 0;
  bool Padding = false;
  int ChannelMode = 0;  // 3: mono
  int BitRate = 0;      // bit/s; 0 for the free format and the invalid index 15
  int SampleRate = 0;   // Hz
  bool Mono() const { return ChannelMode == 3; }
  // Layer III frame length in bytes (0 when the bit rate is 0 and no padding).
  uint32_t LayerThreeLength() const;
  // Length by the frame's own layer (0 when it has no bit rate).
  uint32_t FrameLength() const;
  // Milliseconds of sound in one Layer III frame.
  double DurationMs() const;
  // Offset of the Xing header from the frame's start.
  uint32_t XingOffset() const;
};

// The fields of a big-endian header word; empty for a reserved version, layer
// or sample-rate index. The sync bits are not tested.
std::optional<TMpegFrameHeader> DecodeFrameHeader(uint32_t word);
// A header that a frame can start with: sync bits set, no reserved field, and
// a bit rate that gives a length.
std::optional<TMpegFrameHeader> ReadValidFrameHeader(const uint8_t* data, size_t size, size_t offset);

// The first offset from `from` on (below limit, within size) where a valid
// frame header stands whose frame is followed by another valid header of the
// same version, layer and sample rate; Layer III only when asked.
std::optional<size_t> FindConfirmedFrame(const uint8_t* data, size_t size, size_t from, size_t limit,
                                         bool layerThreeOnly);
// Whether the four bytes at offset are "Xing" or "Info" (the same header,
// which encoders write ahead of constant-bit-rate audio under that name).
bool IsXingTag(const uint8_t* data, size_t size, size_t offset);

inline uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

}  // namespace yoxa
