// The one zlib inflater of the client and Updrift: pieces in, pieces out, a cap.
#include "platform/Inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace yoxa {
namespace {

// Compresses at level 6 into a buffer sized for the worst case. An empty input still gives a
// stream with a header and checksum, so Deflate("") is not empty.
std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  // size goes in as the room available and comes back as the bytes written, which is why the
  // string is cut to it afterwards.
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 6);
  packed.resize(size);
  return packed;
}

// Half pattern, half noise: inflates to many output pieces from few input bytes.
std::string Program(size_t size) {
  // The seed is fixed, so each run gets the same bytes, and a shorter program is a prefix of a
  // longer one.
  std::string bytes(size, '\0');
  std::mt19937 random(3);
  // Even positions take the low byte of a random number. Odd ones hold i / 1000 cut to a byte: 5
  // at i = 5001, and 44 at i = 300001, because 300 wraps at 256.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 2 == 0 ? random() : i / 1000);
  return bytes;
}

// Feeds packed in slices of pieceBytes and joins what the sink receives. pieceBytes must not be
// zero, or the loop would never advance. largestPiece is only ever raised, so the caller sets it
// to zero first.
std::string InflateInPieces(const std::string& packed, size_t pieceBytes, uint64_t cap, size_t* largestPiece) {
  std::string out;
  TZlibInflater inflater(
      [&](std::string_view piece) {
        *largestPiece = std::max(*largestPiece, piece.size());
        out.append(piece);
      },
      cap);
  // substr shortens the last slice by itself when packed is not a multiple of pieceBytes.
  for (size_t at = 0; at < packed.size(); at += pieceBytes)
    inflater.Feed(std::string_view(packed).substr(at, pieceBytes));
  inflater.Finish();
  EXPECT_EQ(inflater.TotalOut(), out.size());
  // Holds only for a packed string that ends with its stream; callers here pass no trailing bytes.
  EXPECT_EQ(inflater.TotalIn(), packed.size());
  return out;
}

TEST(InflateTest, StreamFedInAnyPiecesGivesTheSameBytesInBoundedPieces) {
  const std::string program = Program(1 << 20);
  const std::string packed = Deflate(program);
  // One byte at a time splits the header, the codes and the checksum across calls; packed.size()
  // hands over everything in a single Feed.
  for (const size_t pieceBytes : {size_t{1}, size_t{7}, size_t{4096}, packed.size()}) {
    size_t largest = 0;
    EXPECT_EQ(InflateInPieces(packed, pieceBytes, program.size(), &largest), program) << pieceBytes;
    // The program is 1 MiB, so a limit of 64 KiB means at least 16 calls of the sink, even when
    // the input came in one piece.
    EXPECT_LE(largest, size_t{64 * 1024}) << "output reaches the sink in pieces";
  }
  EXPECT_EQ(InflateZlib(packed, program.size()), program);
  // A cap of zero still admits a stream that inflates to nothing.
  EXPECT_EQ(InflateZlib(Deflate(""), 0), "");
}

// Turns each pair of hex digits into one byte, so "7801" gives 0x78 0x01. An odd last digit is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string Bytes(std::string_view hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

// One dynamic block that holds "a", declaring (length codes, distance codes).
constexpr std::string_view kHeaderCounts286_30 =
    "7801eddd010400000000100000000000000000000000000100000000000000000000000000000000000080000000200000001000620062";
// Deflate's five-bit count field can express up to 288 length codes, but a block may declare at
// most 286, so the inflater has to check the number itself.
constexpr std::string_view kHeaderCounts287_30 =
    "7801f5dd010400000000100000000000000000000000000100000000000000000000000000000000000080000000400000002000620062";
constexpr std::string_view kHeaderCounts288_30 =
    "7801fddd010400000000100000000000000000000000000100000000000000000000000000000000000080000000800000004000620062";
// The distance count also has five bits and reaches 32, while only 30 distance codes have a
// meaning.
constexpr std::string_view kHeaderCounts286_31 =
    "7801edde010400000000100000000000000000000000000100000000000000000000000000000000000080000000200000002000620062";
constexpr std::string_view kHeaderCounts286_32 =
    "7801eddf010400000000100000000000000000000000000100000000000000000000000000000000000080000000200000004000620062";

// One stream that must fail: What labels it in failure messages, Cap is the output limit to
// inflate it with, and Fault is the reason the error must carry.
struct TBadStreamCase {
  const char* What;
  std::string Data;
  size_t Cap;
  TInflateFault Fault;
};

std::vector<TBadStreamCase> BadStreams() {
  const std::string program = Program(300000);
  const std::string packed = Deflate(program);
  std::string flipped = packed;
  // XOR with a nonzero value is certain to change the byte, whatever it was.
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
  std::string wrongCheck = packed;
  // A zlib stream ends with its Adler-32, so this leaves the compressed data whole and only the
  // final comparison can fail.
  wrongCheck.back() = static_cast<char>(wrongCheck.back() ^ 0x01);
  // The checksum takes four bytes, so dropping two leaves it incomplete, which counts as cut short
  // and not as damaged. The cap case allows 299999 bytes for a program of 300000.
  return {
      {"not zlib", "not zlib at all", 1000, TInflateFault::Damaged},
      {"damaged inside", flipped, program.size(), TInflateFault::Damaged},
      {"cut in half", packed.substr(0, packed.size() / 2), program.size(), TInflateFault::CutShort},
      {"checksum missing", packed.substr(0, packed.size() - 2), program.size(), TInflateFault::CutShort},
      {"checksum wrong", wrongCheck, program.size(), TInflateFault::Damaged},
      {"empty", "", 1000, TInflateFault::CutShort},
      {"one byte over the cap", packed, program.size() - 1, TInflateFault::TooLarge},
      // Whole streams of "a" whose one dynamic block declares more codes than
      // a block may have; with 286 and 30 it is taken (below).
      {"287 length codes", Bytes(kHeaderCounts287_30), 1000, TInflateFault::Damaged},
      {"288 length codes", Bytes(kHeaderCounts288_30), 1000, TInflateFault::Damaged},
      {"31 distance codes", Bytes(kHeaderCounts286_31), 1000, TInflateFault::Damaged},
      {"32 distance codes", Bytes(kHeaderCounts286_32), 1000, TInflateFault::Damaged},
  };
}

TEST(InflateTest, BrokenCutOrOversizedStreamsAreRefusedWithTheirFault) {
  const std::vector<TBadStreamCase> cases = BadStreams();
  for (const TBadStreamCase& each : cases) {
    // Declared outside the try block so that the catch can still compare it with the cap.
    uint64_t delivered = 0;
    try {
      TZlibInflater inflater([&](std::string_view piece) { delivered += piece.size(); }, each.Cap);
      inflater.Feed(each.Data);
      // A fault may surface in Feed or only here, once no more input can come; the test accepts
      // either place.
      inflater.Finish();
      ADD_FAILURE() << each.What << " was inflated";
    } catch (const EInflateError& error) {
      EXPECT_EQ(error.Fault(), each.Fault) << each.What << ": " << error.what();
      EXPECT_LE(delivered, each.Cap) << each.What << ": nothing past the cap reaches the sink";
    }
  }
}

TEST(InflateTest, InflatingInMemoryRefusesTheSameStreamsWithTheSameFaults) {
  // Also into a buffer left large by a larger stream: the cap is the
  // caller's, not the room the buffer has.
  std::string large;
  // Leaves 1 MiB of room in large. A check against the buffer instead of the cap would then let
  // the 300000-byte program through its cap of 299999.
  InflateZlibInto(Deflate(Program(1 << 20)), 1 << 20, large);
  for (const TBadStreamCase& each : BadStreams()) {
    for (const bool reused : {false, true}) {
      // Each case gets its own copy, so what a failed call leaves in the buffer cannot affect the
      // next case.
      std::string buffer = reused ? large : std::string();
      try {
        InflateZlibInto(each.Data, each.Cap, buffer);
        ADD_FAILURE() << each.What << " was inflated";
      } catch (const EInflateError& error) {
        EXPECT_EQ(error.Fault(), each.Fault) << each.What << (reused ? " (reused buffer): " : ": ") << error.what();
      }
    }
    EXPECT_THROW(InflateZlib(each.Data, each.Cap), EInflateError) << each.What;
  }
}

// The counterpart of the refused header counts: 286 and 30 are the highest permitted, so a limit
// set one too low would fail here. The cap of 1 is exactly the length of "a".
TEST(InflateTest, ABlockWithAsManyCodesAsABlockMayHaveIsTakenByBothForms) {
  const std::string packed = Bytes(kHeaderCounts286_30);
  EXPECT_EQ(InflateZlib(packed, 1), "a");
  size_t largest = 0;
  EXPECT_EQ(InflateInPieces(packed, 1, 1, &largest), "a");
}

TEST(InflateTest, OneBufferTakesStreamAfterStreamOfAnySize) {
  std::string buffer;
  // The order matters: the sizes shrink to nothing and then grow beyond the first, so the buffer
  // is both larger and smaller than needed along the way.
  for (const size_t size : {size_t{1} << 20, size_t{10}, size_t{0}, size_t{300000}, size_t{3} << 20}) {
    const std::string program = Program(size);
    // Starts nonzero, so a zero afterwards shows that the call wrote it.
    uint64_t trailing = 9;
    // The returned value is what equals the program; the buffer itself may be longer and hold
    // leftovers behind it.
    EXPECT_EQ(InflateZlibInto(Deflate(program), size, buffer, &trailing), program) << size;
    EXPECT_EQ(trailing, 0u);
    EXPECT_GE(buffer.size(), size) << "the room stays for the next stream";
  }
  const std::string program = Program(5000);
  // The tail is not output, so it does not count against the cap of 5000.
  EXPECT_EQ(InflateZlibInto(Deflate(program) + "tail", program.size(), buffer), program) << "exactly at the cap";
}

TEST(InflateTest, StreamsOfEveryLengthAroundTheCheckSumsBlocksInflateWhole) {
  std::string buffer;
  // zlib's Adler-32 adds up at most 5552 bytes before it must reduce its sums, so lengths just
  // around such limits show a lost or doubled byte.
  for (const size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{5535}, size_t{5536}, size_t{5537},
                            size_t{5552}, size_t{5553}, size_t{11073}, size_t{65537}}) {
    // Zero is only a marker that selects Program; no run of zero bytes is tested.
    for (const char fill : {'\0', '\xff'}) {
      // All bytes at their largest makes the sums largest before each modulo.
      const std::string program = fill == '\0' ? Program(size) : std::string(size, fill);
      EXPECT_EQ(InflateZlibInto(Deflate(program), size, buffer), program) << size;
    }
  }
}

TEST(InflateTest, BytesAfterTheStreamAreCountedNotInflated) {
  const std::string program = Program(100000);
  uint64_t trailing = 0;
  EXPECT_EQ(InflateZlib(Deflate(program) + "tail", program.size(), &trailing), program);
  EXPECT_EQ(trailing, 4u);

  std::string out;
  TZlibInflater inflater([&](std::string_view piece) { out.append(piece); }, program.size());
  inflater.Feed(Deflate(program));
  // The end is known as soon as the checksum has been fed, before Finish is called.
  EXPECT_TRUE(inflater.StreamEnded());
  // Feeding past the end is allowed: these 18 bytes are counted and none reaches the sink,
  // although the output already stands exactly at the cap.
  inflater.Feed("more after the end");
  inflater.Finish();
  EXPECT_EQ(inflater.TrailingBytes(), 18u);
  EXPECT_EQ(out, program);
}

TEST(InflateTest, FailureOfTheSinkEndsTheInflatingWithItsOwnError) {
  TZlibInflater inflater([](std::string_view) { throw std::runtime_error("disk full"); }, 1 << 20);
  try {
    // Finish is never called, so the sink's exception has to come out of Feed itself.
    inflater.Feed(Deflate(Program(200000)));
    ADD_FAILURE() << "the sink's failure was swallowed";
  } catch (const std::runtime_error& error) {
    // The text is compared because the catch would also take other errors derived from
    // std::runtime_error.
    EXPECT_STREQ(error.what(), "disk full");
  }
}

}  // namespace
}  // namespace yoxa
