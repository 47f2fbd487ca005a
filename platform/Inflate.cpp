#include "platform/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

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

std::string InflateZlib(std::string_view data, size_t maxBytes, uint64_t* trailingBytes) {
  std::string out;
  TZlibInflater inflater([&out](std::string_view piece) { out.append(piece); }, maxBytes);
  inflater.Feed(data);
  inflater.Finish();
  if (trailingBytes != nullptr) *trailingBytes = inflater.TrailingBytes();
  return out;
}

}  // namespace yoxa
