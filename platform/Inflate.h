#pragma once
// Inflating one zlib stream (RFC 1950) from outside with a cap on what it may
// grow to: compressed reply fields, the service's song lists, the packed
// sibling updater of Updrift. The inflater takes the stream in pieces and hands
// its output to a sink in pieces, so a large stream can go straight into a
// file; InflateZlib and InflateZlibInto are the one-shot forms for what is
// held in memory anyway: they inflate straight into the output. Both forms
// are zlib's, so they take and refuse the same streams with the same faults.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Errors.h"

namespace yoxa {

// Why a stream could not be inflated.
enum class TInflateFault {
  CannotStart,  // zlib refused to start
  Damaged,      // not a zlib stream, or broken inside
  CutShort,     // the input ended before the stream did
  TooLarge,     // the output would pass the cap
};

// Each reader words its own message; the fault, zlib's own reason and the
// input offset are here for it.
class EInflateError : public EFormatError {
 public:
  EInflateError(TInflateFault fault, uint64_t inputOffset, std::string zlibReason);
  TInflateFault Fault() const { return Fault_; }
  // Input bytes consumed when it stopped.
  uint64_t InputOffset() const { return InputOffset_; }
  // zlib's text for a damaged stream; may be empty.
  const std::string& ZlibReason() const { return ZlibReason_; }

 private:
  TInflateFault Fault_;
  uint64_t InputOffset_;
  std::string ZlibReason_;
};

class TZlibInflater {
 public:
  // Receives the output in order; an exception it throws ends the inflating
  // and reaches the caller of Feed.
  using TSink = std::function<void(std::string_view)>;

  // No more than maxOutputBytes reach the sink: the piece that would pass the
  // cap is refused (TooLarge) before any of it is handed over.
  TZlibInflater(TSink sink, uint64_t maxOutputBytes);
  TZlibInflater(const TZlibInflater&) = delete;
  TZlibInflater& operator=(const TZlibInflater&) = delete;
  ~TZlibInflater();

  // The next piece of input. Bytes after the end of the stream are not
  // inflated; they are counted in TrailingBytes. Throws EInflateError.
  void Feed(std::string_view input);
  // The input has ended: throws EInflateError (CutShort) unless the stream did.
  void Finish();

  bool StreamEnded() const { return Ended_; }
  uint64_t TotalIn() const;
  uint64_t TotalOut() const { return TotalOut_; }
  uint64_t TrailingBytes() const { return Trailing_; }

 private:
  struct TState;
  std::unique_ptr<TState> State_;
  TSink Sink_;
  uint64_t MaxOutput_;
  uint64_t TotalOut_ = 0;
  uint64_t Trailing_ = 0;
  bool Ended_ = false;
};

// Inflates a whole stream held in memory; bytes after its end are ignored
// (trailingBytes, when given, tells how many there were). Throws EInflateError.
std::string InflateZlib(std::string_view data, size_t maxBytes, uint64_t* trailingBytes = nullptr);
// The same straight into buffer, for a caller that inflates one stream after
// another (the replies of one transport): the output is the returned view of
// buffer's first bytes, valid until buffer changes. The buffer's size is its
// room and stays when the output is shorter, so the next stream of that size
// is written into memory already there instead of grown into again.
std::string_view InflateZlibInto(std::string_view data, size_t maxBytes, std::string& buffer,
                                 uint64_t* trailingBytes = nullptr);

}  // namespace yoxa
