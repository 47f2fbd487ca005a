#include "platform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yoxa {

namespace {

constexpr size_t kOutputPieceBytes = 64 * 1024;

const char* FaultText(TInflateFault fault) {
  switch (fault) {
    case TInflateFault::CannotStart:
      return "cannot start inflating";
    case TInflateFault::Damaged:
      return "the zlib stream is damaged";
    case TInflateFault::CutShort:
      return "the zlib stream is cut short";
    case TInflateFault::TooLarge:
      return "the zlib stream inflates past its cap";
  }
  return "the zlib stream cannot be inflated";
}

}  // namespace

EInflateError::EInflateError(TInflateFault fault, uint64_t inputOffset, std::string zlibReason)
    : EFormatError(std::string(FaultText(fault)) + " (at input byte " + std::to_string(inputOffset) + ")"),
      Fault_(fault),
      InputOffset_(inputOffset),
      ZlibReason_(std::move(zlibReason)) {}

struct TZlibInflater::TState {
  z_stream Stream{};
  bool Started = false;
  char Output[kOutputPieceBytes];
  ~TState() {
    if (Started) inflateEnd(&Stream);
  }
};

TZlibInflater::TZlibInflater(TSink sink, uint64_t maxOutputBytes)
    : State_(std::make_unique<TState>()), Sink_(std::move(sink)), MaxOutput_(maxOutputBytes) {
  if (inflateInit(&State_->Stream) != Z_OK) {
    throw EInflateError(TInflateFault::CannotStart, 0, State_->Stream.msg != nullptr ? State_->Stream.msg : "");
  }
  State_->Started = true;
}

TZlibInflater::~TZlibInflater() = default;

uint64_t TZlibInflater::TotalIn() const { return State_->Stream.total_in; }

void TZlibInflater::Feed(std::string_view input) {
  z_stream& stream = State_->Stream;
  while (!input.empty()) {
    if (Ended_) {
      Trailing_ += input.size();
      return;
    }
    const size_t piece = std::min<size_t>(input.size(), UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(piece);
    // Until the piece is used up, or while zlib fills the whole output buffer
    // (it may hold more output back).
    do {
      stream.next_out = reinterpret_cast<Bytef*>(State_->Output);
      stream.avail_out = sizeof State_->Output;
      const int result = inflate(&stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        throw EInflateError(TInflateFault::Damaged, stream.total_in, stream.msg != nullptr ? stream.msg : "");
      }
      const size_t produced = sizeof State_->Output - stream.avail_out;
      if (produced > MaxOutput_ - std::min(MaxOutput_, TotalOut_)) {
        throw EInflateError(TInflateFault::TooLarge, stream.total_in, "");
      }
      TotalOut_ += produced;
      if (produced > 0) Sink_(std::string_view(State_->Output, produced));
      if (result == Z_STREAM_END) {
        Ended_ = true;
        break;
      }
      if (result == Z_BUF_ERROR) break;  // no progress possible: it wants more input
    } while (stream.avail_in > 0 || stream.avail_out == 0);
    const size_t used = piece - stream.avail_in;
    input.remove_prefix(used);
    if (!Ended_ && used < piece) {
      // Not reached: zlib takes every byte it is given before the stream ends.
      throw EInflateError(TInflateFault::Damaged, stream.total_in, "");
    }
  }
}

void TZlibInflater::Finish() {
  if (!Ended_) {
    throw EInflateError(TInflateFault::CutShort, State_->Stream.total_in, "");
  }
}

namespace {

// The zlib stream's check value (Adler-32) of the output, 16 bytes at a time
// where the processor allows; the same sums as zlib's, which adds one byte
// at a time.
uint32_t Adler32(const unsigned char* p, size_t size) {
  constexpr uint32_t kBase = 65521;
  // The most bytes after which the sums still fit in 32 bits before the
  // modulo, as a multiple of 16.
  constexpr size_t kBlockBytes = 5552 / 16 * 16;
  uint64_t a = 1;
  uint64_t b = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i highWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i lowWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (size >= 16) {
    const size_t block = std::min(size, kBlockBytes) / 16 * 16;
    size -= block;
    // Per 16 bytes: a grows by their sum, b by 16 times a before them plus
    // each byte weighted 16 down to 1.
    __m128i sums = zero;        // the bytes' sum so far (two 64-bit lanes)
    __m128i sumsBefore = zero;  // the sum before each 16 bytes, added up
    __m128i weighted = zero;    // the weighted bytes (four 32-bit lanes)
    for (const unsigned char* end = p + block; p < end; p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sumsBefore = _mm_add_epi64(sumsBefore, sums);
      sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), highWeights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), lowWeights));
    }
    alignas(16) uint64_t sumLanes[2];
    alignas(16) uint64_t beforeLanes[2];
    alignas(16) uint32_t weightedLanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sumLanes), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(beforeLanes), sumsBefore);
    _mm_store_si128(reinterpret_cast<__m128i*>(weightedLanes), weighted);
    const uint64_t pieces = block / 16;
    b += 16 * (pieces * a + beforeLanes[0] + beforeLanes[1]) + weightedLanes[0] + weightedLanes[1] + weightedLanes[2] +
         weightedLanes[3];
    a += sumLanes[0] + sumLanes[1];
    a %= kBase;
    b %= kBase;
  }
#endif
  while (size > 0) {
    const size_t block = std::min(size, kBlockBytes);
    size -= block;
    for (const unsigned char* end = p + block; p < end; ++p) {
      a += *p;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return static_cast<uint32_t>(b << 16 | a);
}

// A new buffer's first size; it doubles while the output needs more.
size_t FirstGuess(size_t inputBytes, size_t room) {
  return std::min(room, std::max(kOutputPieceBytes, inputBytes < SIZE_MAX / 4 ? inputBytes * 4 : room));
}

// Straight into the buffer, which grows while the output needs more. zlib
// alone decides which streams are whole, as it does for TZlibInflater: a
// faster inflater that takes block headers zlib refuses (more than 286
// length or 30 distance codes) would make a stream good or bad by the path
// that reads it. It also tells a stream that ends early from a damaged one,
// and where it stopped.
std::string_view InflateWithZlib(std::string_view data, size_t maxBytes, std::string& buffer, uint64_t* trailingBytes) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    throw EInflateError(TInflateFault::CannotStart, 0, stream.msg != nullptr ? stream.msg : "");
  }
  struct TEnd {
    z_stream& Stream;
    ~TEnd() { inflateEnd(&Stream); }
  } end{stream};
  // zlib sums the output for the check value a byte at a time, which takes
  // as long as the inflating of a large reply field: the stream's check
  // value is compared below, over the whole output at once.
  inflateValidate(&stream, 0);
  const char* const streamStart = data.data();
  // Room for one byte past the cap tells a stream that would pass it from one
  // that ends right at it.
  const size_t room = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
  if (buffer.empty()) {
    buffer.resize(FirstGuess(data.size(), room));
  }
  size_t produced = 0;
  while (true) {
    const size_t usable = std::min(buffer.size(), room);
    if (produced == usable) {
      if (usable == room) {
        throw EInflateError(TInflateFault::TooLarge, stream.total_in, "");
      }
      buffer.resize(std::min(room, buffer.size() < SIZE_MAX / 2 ? buffer.size() * 2 : room));
      continue;
    }
    const size_t inputPiece = std::min<size_t>(data.size(), UINT_MAX);
    const size_t outputPiece = std::min<size_t>(usable - produced, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(inputPiece);
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
    stream.avail_out = static_cast<uInt>(outputPiece);
    const int result = inflate(&stream, Z_NO_FLUSH);
    data.remove_prefix(inputPiece - stream.avail_in);
    produced += outputPiece - stream.avail_out;
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      throw EInflateError(TInflateFault::Damaged, stream.total_in, stream.msg != nullptr ? stream.msg : "");
    }
    if (produced > maxBytes) {
      throw EInflateError(TInflateFault::TooLarge, stream.total_in, "");
    }
    if (result == Z_STREAM_END) {
      break;
    }
    // No progress possible with room left: it wants input there is no more of.
    if (result == Z_BUF_ERROR && stream.avail_out > 0 && data.empty()) {
      throw EInflateError(TInflateFault::CutShort, stream.total_in, "");
    }
  }
  // The stream ends with its check value, big-endian, in the four bytes
  // before the first one zlib left.
  const auto* trailer = reinterpret_cast<const unsigned char*>(data.data()) - 4;
  const uint32_t expected = static_cast<uint32_t>(trailer[0]) << 24 | static_cast<uint32_t>(trailer[1]) << 16 |
                            static_cast<uint32_t>(trailer[2]) << 8 | trailer[3];
  if (data.data() - streamStart < 6 ||
      Adler32(reinterpret_cast<const unsigned char*>(buffer.data()), produced) != expected) {
    throw EInflateError(TInflateFault::Damaged, stream.total_in, "incorrect data check");
  }
  if (trailingBytes != nullptr) *trailingBytes = data.size();
  return std::string_view(buffer.data(), produced);
}

}  // namespace

std::string InflateZlib(std::string_view data, size_t maxBytes, uint64_t* trailingBytes) {
  std::string out;
  const size_t size = InflateZlibInto(data, maxBytes, out, trailingBytes).size();
  out.resize(size);
  return out;
}

std::string_view InflateZlibInto(std::string_view data, size_t maxBytes, std::string& buffer, uint64_t* trailingBytes) {
  return InflateWithZlib(data, maxBytes, buffer, trailingBytes);
}

}  // namespace yoxa
