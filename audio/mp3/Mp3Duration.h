#pragma once
// The play time of MP3 data held in memory, also while it is still arriving:
// a constant-bit-rate stream is measured by its first frame and the total
// size, a VBR stream by the frame count of its Xing header, and a VBR stream
// whose Xing header holds no count by the average length of the frames present.
// A whole song whose frames run unbroken to its end is measured frame by
// frame, so that songs joined from parts of other rates count whole.
#include <cstdint>
#include <string>

namespace yoxa {

// block: the start of the MP3 data, present bytes of it; total: the size of the
// whole song. Milliseconds. Throws EFormatError when a byte it needs lies
// beyond the bytes present or the first frame gives no length.
uint32_t EstimateMp3Duration(const uint8_t* block, uint32_t totalSize, uint32_t present);
// How much of a song must be in before its play time can be estimated: the
// ID3v2 tags at its start, as far as their headers tell their size, and one
// frame behind them (0 when the data starts with no tag). Where other bytes
// follow the tags, the frame is the first one the next frame's header
// confirms: until it is in, more than the bytes present is needed.
inline constexpr uint64_t kBytesOfOneFrame = 1441 + 4;  // the longest Layer III frame and the next header
uint64_t Mp3BytesToEstimate(const uint8_t* block, uint32_t present);
// The same for a whole file; EFileError when it cannot be read.
uint32_t GetMp3FileDuration(const std::string& fileName);

}  // namespace yoxa
