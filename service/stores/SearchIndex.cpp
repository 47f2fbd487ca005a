#include "service/stores/SearchIndex.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define YOXA_HAVE_AVX2_SEARCH 1
#endif

#include "platform/TextCodec.h"
#include "service/stores/Filter.h"

namespace yoxa {

namespace {

#if defined(YOXA_HAVE_AVX2_SEARCH)
// Thirty-two starts at a time on processors that have AVX2 (the build itself
// assumes only SSE2): the match of a needle of two bytes or more at or after
// `from`, or, when there is none up to the last whole step, the position
// where the remaining starts begin, with found false.
__attribute__((target("avx2"))) size_t FindBytesAvx2(std::string_view text, size_t from, std::string_view needle,
                                                     bool& found) {
  const size_t n = needle.size();
  const __m256i first = _mm256_set1_epi8(needle[0]);
  const __m256i last = _mm256_set1_epi8(needle[n - 1]);
  const char* data = text.data();
  size_t i = from;
  for (; i + n - 1 + 32 <= text.size(); i += 32) {
    const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + n - 1));
    auto mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(head, first), _mm256_cmpeq_epi8(tail, last))));
    while (mask != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(mask));
      if (n == 2 || std::memcmp(data + i + bit + 1, needle.data() + 1, n - 2) == 0) {
        found = true;
        return i + bit;
      }
      mask &= mask - 1;
    }
  }
  found = false;
  return i;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();  // this runs before main, perhaps before the library's own start
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t FindBytes(std::string_view text, size_t from, std::string_view needle) {
  const size_t n = needle.size();
  if (from > text.size() || text.size() - from < n) {
    return std::string_view::npos;
  }
  if (n == 1) {
    const void* hit = std::memchr(text.data() + from, needle[0], text.size() - from);
    return hit == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char*>(hit) - text.data());
  }
#if defined(__SSE2__)
  // Sixteen starts at a time: a start is a candidate when the needle's first
  // and last bytes are both in place, which in GBK text is rare enough that
  // the full comparison seldom runs.
  size_t i = from;
#if defined(YOXA_HAVE_AVX2_SEARCH)
  if (kHasAvx2) {
    bool found = false;
    i = FindBytesAvx2(text, from, needle, found);
    if (found) {
      return i;
    }
  }
#endif
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[n - 1]);
  const char* data = text.data();
  for (; i + n - 1 + 16 <= text.size(); i += 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
    while (mask != 0) {
      const auto bit = static_cast<size_t>(__builtin_ctz(mask));
      if (n == 2 || std::memcmp(data + i + bit + 1, needle.data() + 1, n - 2) == 0) {
        return i + bit;
      }
      mask &= mask - 1;
    }
  }
  return text.find(needle, i);
#else
  return text.find(needle, from);
#endif
}

TSearchIndex::TSearchIndex(std::vector<size_t> columnFields) {
  for (const size_t field : columnFields) {
    if (field >= ColumnOfField_.size()) {
      ColumnOfField_.resize(field + 1, -1);
    }
    if (ColumnOfField_[field] >= 0) {
      continue;
    }
    ColumnOfField_[field] = static_cast<int>(Columns_.size());
    TColumn column;
    column.Field = field;
    column.Starts.push_back(0);
    column.PendingStarts.push_back(0);
    Columns_.push_back(std::move(column));
  }
}

void TSearchIndex::Clear() {
  Ids_.clear();
  Offsets_.clear();
  Lengths_.clear();
  PendingIds_.clear();
  PendingOffsets_.clear();
  PendingLengths_.clear();
  for (TColumn& column : Columns_) {
    column.Values.clear();
    column.Starts.assign(1, 0);
    column.PendingValues.clear();
    column.PendingStarts.assign(1, 0);
    column.Postings = {};
  }
  PostingsCurrent_ = false;
}

void TSearchIndex::Add(int32_t id, int32_t offset, uint32_t length, const std::vector<std::string_view>& values) {
  // Catalogues are written in ascending id order, so this is nearly always an
  // append. A record below the last id waits with the others added out of
  // order until Settle puts them all in their places in one pass: an import
  // in its file's order would otherwise move every higher entry each time.
  PostingsCurrent_ = false;
  const bool append = PendingIds_.empty() && (Ids_.empty() || id > Ids_.back());
  (append ? Ids_ : PendingIds_).push_back(id);
  (append ? Offsets_ : PendingOffsets_).push_back(offset);
  (append ? Lengths_ : PendingLengths_).push_back(static_cast<uint16_t>(length));
  for (TColumn& column : Columns_) {
    std::string& text = append ? column.Values : column.PendingValues;
    if (column.Field < values.size()) {
      AppendGbkUpperCase(values[column.Field], text);
    }
    text.push_back('\0');
    // Positions fit 32 bits: at most 9,999,999 records of 256 bytes a value.
    (append ? column.Starts : column.PendingStarts).push_back(static_cast<uint32_t>(text.size()));
  }
}

void TSearchIndex::ListBlocks() {
  Settle();
  if (!PostingsCurrent_) {
    BuildPostings();
    PostingsCurrent_ = true;
  }
}

void TSearchIndex::Settle() {
  const size_t pending = PendingIds_.size();
  if (pending == 0) {
    return;
  }
  std::vector<uint32_t> order(pending);
  for (size_t k = 0; k < pending; ++k) {
    order[k] = static_cast<uint32_t>(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return PendingIds_[a] < PendingIds_[b]; });
  // Of an id added more than once the last record holds.
  size_t kept = 0;
  for (size_t k = 0; k < pending; ++k) {
    if (k + 1 < pending && PendingIds_[order[k + 1]] == PendingIds_[order[k]]) {
      continue;
    }
    order[kept++] = order[k];
  }
  order.resize(kept);

  const size_t held = Ids_.size();
  std::vector<int32_t> ids;
  std::vector<int32_t> offsets;
  std::vector<uint16_t> lengths;
  ids.reserve(held + kept);
  offsets.reserve(held + kept);
  lengths.reserve(held + kept);
  std::vector<std::string> texts(Columns_.size());
  std::vector<std::vector<uint32_t>> starts(Columns_.size());
  for (size_t c = 0; c < Columns_.size(); ++c) {
    texts[c].reserve(Columns_[c].Values.size() + Columns_[c].PendingValues.size());
    starts[c].reserve(held + kept + 1);
    starts[c].push_back(0);
  }
  size_t entry = 0;
  for (size_t k = 0; k <= kept; ++k) {
    // The held entries below the next added id go over in one piece.
    const size_t end = k < kept
                           ? static_cast<size_t>(std::lower_bound(Ids_.begin() + static_cast<std::ptrdiff_t>(entry),
                                                                  Ids_.end(), PendingIds_[order[k]]) -
                                                 Ids_.begin())
                           : held;
    if (end > entry) {
      const auto from = static_cast<std::ptrdiff_t>(entry);
      const auto to = static_cast<std::ptrdiff_t>(end);
      ids.insert(ids.end(), Ids_.begin() + from, Ids_.begin() + to);
      offsets.insert(offsets.end(), Offsets_.begin() + from, Offsets_.begin() + to);
      lengths.insert(lengths.end(), Lengths_.begin() + from, Lengths_.begin() + to);
      for (size_t c = 0; c < Columns_.size(); ++c) {
        const TColumn& column = Columns_[c];
        // Unsigned arithmetic wraps back to the new positions, which fit.
        const uint32_t shift = static_cast<uint32_t>(texts[c].size()) - column.Starts[entry];
        texts[c].append(column.Values, column.Starts[entry], column.Starts[end] - column.Starts[entry]);
        for (size_t e = entry + 1; e <= end; ++e) {
          starts[c].push_back(column.Starts[e] + shift);
        }
      }
    }
    entry = end;
    if (k == kept) {
      break;
    }
    const uint32_t added = order[k];
    if (entry < held && Ids_[entry] == PendingIds_[added]) {
      ++entry;  // a record held under the id is replaced
    }
    ids.push_back(PendingIds_[added]);
    offsets.push_back(PendingOffsets_[added]);
    lengths.push_back(PendingLengths_[added]);
    for (size_t c = 0; c < Columns_.size(); ++c) {
      const TColumn& column = Columns_[c];
      texts[c].append(column.PendingValues, column.PendingStarts[added],
                      column.PendingStarts[added + 1] - column.PendingStarts[added]);
      starts[c].push_back(static_cast<uint32_t>(texts[c].size()));
    }
  }
  Ids_.swap(ids);
  Offsets_.swap(offsets);
  Lengths_.swap(lengths);
  PendingIds_ = {};
  PendingOffsets_ = {};
  PendingLengths_ = {};
  for (size_t c = 0; c < Columns_.size(); ++c) {
    TColumn& column = Columns_[c];
    column.Values.swap(texts[c]);
    column.Starts.swap(starts[c]);
    column.PendingValues = {};
    column.PendingStarts.assign(1, 0);
  }
}

void TSearchIndex::Remove(int32_t id) {
  Settle();
  const auto found = std::lower_bound(Ids_.begin(), Ids_.end(), id);
  if (found == Ids_.end() || *found != id) {
    return;
  }
  PostingsCurrent_ = false;  // the entries after it move down
  const auto entry = static_cast<size_t>(found - Ids_.begin());
  const auto at = static_cast<std::ptrdiff_t>(entry);
  Ids_.erase(Ids_.begin() + at);
  Offsets_.erase(Offsets_.begin() + at);
  Lengths_.erase(Lengths_.begin() + at);
  for (TColumn& column : Columns_) {
    const uint32_t start = column.Starts[entry];
    const uint32_t length = column.Starts[entry + 1] - start;
    column.Values.erase(start, length);
    column.Starts.erase(column.Starts.begin() + at);
    for (size_t k = entry; k < column.Starts.size(); ++k) {
      column.Starts[k] -= length;
    }
  }
}

void TSearchIndex::Compact() {
  ListBlocks();
  Ids_.shrink_to_fit();
  Offsets_.shrink_to_fit();
  Lengths_.shrink_to_fit();
  for (TColumn& column : Columns_) {
    column.Values.shrink_to_fit();
    column.Starts.shrink_to_fit();
  }
}

int TSearchIndex::ColumnOf(int field) const {
  return field >= 0 && static_cast<size_t>(field) < ColumnOfField_.size() ? ColumnOfField_[static_cast<size_t>(field)]
                                                                          : -1;
}

std::string_view TSearchIndex::Value(size_t column, size_t entry) const {
  const TColumn& c = Columns_[column];
  return std::string_view(c.Values).substr(c.Starts[entry], c.Starts[entry + 1] - c.Starts[entry] - 1);
}

namespace {

// The first bytes of GBK's double-byte characters (IsGbkLeadByte), looked up
// in the search's inner loop.
constexpr std::array<bool, 256> kLeadBytes = [] {
  std::array<bool, 256> lead{};
  for (int byte = 0x81; byte <= 0xFE; ++byte) lead[static_cast<size_t>(byte)] = true;
  return lead;
}();

// Whether the match at hit begins a character of its value, as the walk
// from the value's start (a first byte taking the byte after it) decides.
// The bytes before the hit tell it alone: a byte that is no first byte ends
// a character wherever the value began, and the first bytes after it pair
// off from there, so the hit begins a character when an even number of them
// lies between. The zero byte before every value is no first byte, so the
// look back never leaves the value; a match inside a run of ASCII costs one
// byte's look.
bool BeginsCharacter(std::string_view values, size_t hit) {
  size_t start = hit;
  while (start > 0 && kLeadBytes[static_cast<unsigned char>(values[start - 1])]) {
    --start;
  }
  return (hit - start) % 2 == 0;
}

// The entry whose value holds position pos, from entry on (whose value
// starts at or before pos): the steps double until they pass pos, then the
// last step is halved. Matches come in ascending order, mostly close
// together, so this costs a few looks instead of a search of all the starts.
size_t EntryHolding(const std::vector<uint32_t>& starts, size_t entry, size_t pos) {
  const auto position = static_cast<uint32_t>(pos);
  size_t low = entry;  // starts[low] <= pos
  size_t step = 1;
  while (low + step < starts.size() && starts[low + step] <= position) {
    low += step;
    step *= 2;
  }
  const size_t high = std::min(starts.size(), low + step);
  return static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low) + 1,
                                              starts.begin() + static_cast<std::ptrdiff_t>(high), position) -
                             starts.begin()) -
         1;
}

}  // namespace

size_t TSearchIndex::ScanContaining(size_t column, std::string_view upperNeedle, size_t begin, size_t end) const {
  const TColumn& c = Columns_[column];
  if (begin >= end) {
    return end;
  }
  // The values up to the end of entry end - 1: no match runs past a value's zero byte.
  const std::string_view values = std::string_view(c.Values).substr(0, c.Starts[end]);
  size_t entry = begin;
  size_t pos = c.Starts[begin];
  while (pos < values.size()) {
    const size_t hit = FindBytes(values, pos, upperNeedle);
    if (hit == std::string_view::npos) {
      break;
    }
    // FindTextGbk's rule: a match that begins on the second byte of a
    // character is no match, but a later one in the value may be.
    if (BeginsCharacter(values, hit)) {
      return EntryHolding(c.Starts, entry, hit);
    }
    pos = hit + 1;
  }
  return end;
}

namespace {

// A pair's entries are listed by blocks of 2^kBlockShift: a block of values
// is a few cache lines, and the lists of the many pairs are far shorter than
// lists of entries (a singer holds albums of neighbouring songs). A
// character's list names the entries themselves: the few thousand characters
// a column holds cost about two bytes an entry, and a search of one
// character then reads no value at all.
constexpr unsigned kBlockShift = 4;
// A character's key: a single byte is itself, a double-byte character (a
// first byte and the byte after it) 256 and up.
constexpr uint32_t kUnitKeys = 256 + (0xFE - 0x81 + 1) * 256;
// Pairs hash into 2^10 to 2^19 slots, about one for every two entries: fewer
// slots let a rare pair share its list with a frequent one more often.
constexpr unsigned kMinPairBits = 10;
constexpr unsigned kMaxPairBits = 19;

// The key of the character at i of a text ending at end (a zero byte or the
// needle's end), and where the next one begins; a first byte at the end is a
// character of its own in a value, and no whole character in a needle.
uint32_t UnitAt(std::string_view text, size_t i, size_t& next) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (kLeadBytes[byte] && i + 1 < text.size()) {
    next = i + 2;
    return 256 + (static_cast<uint32_t>(byte) - 0x81) * 256 + static_cast<unsigned char>(text[i + 1]);
  }
  next = i + 1;
  return byte;
}

uint32_t PairSlot(uint32_t first, uint32_t second, unsigned bits) {
  const uint64_t key = static_cast<uint64_t>(first) << 15 | second;
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

size_t DeltaBytes(uint32_t delta) {
  size_t bytes = 1;
  while (delta >= 0x80) {
    delta >>= 7;
    ++bytes;
  }
  return bytes;
}

uint8_t* PutDelta(uint8_t* at, uint32_t delta) {
  while (delta >= 0x80) {
    *at++ = static_cast<uint8_t>(delta | 0x80);
    delta >>= 7;
  }
  *at++ = static_cast<uint8_t>(delta);
  return at;
}

uint32_t GetDelta(const uint8_t*& at) {
  uint32_t delta = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    delta |= static_cast<uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return delta;
    }
  }
}

// A character's list holds runs of consecutive entries (the songs of one
// album share its singer and album name): each run is the gap from the run
// before, doubled, plus one when the run holds more than one entry, and then
// its length less two.
struct TRunWriter {
  uint32_t At = 0;        // the list's size (then where it is written)
  uint32_t Previous = 0;  // the last entry (plus one) of the run written last
  uint32_t First = 0;     // the current run's first and last entries (plus one), 0 none
  uint32_t Last = 0;

  template <class TPut>
  void Add(uint32_t held, TPut&& put) {
    if (held == Last) {
      return;  // the entry holds the character twice
    }
    if (Last != 0 && held == Last + 1) {
      Last = held;
      return;
    }
    Flush(put);
    First = Last = held;
  }
  template <class TPut>
  void Flush(TPut&& put) {
    if (Last == 0) {
      return;
    }
    const uint32_t gap = First - Previous - 1;
    put(*this, gap << 1 | (Last > First ? 1 : 0));
    if (Last > First) {
      put(*this, Last - First - 1);
    }
    Previous = Last;
    First = Last = 0;
  }
};

}  // namespace

void TSearchIndex::BuildPostings() {
  const size_t count = Count();
  unsigned pairBits = kMinPairBits;
  while (pairBits < kMaxPairBits && (size_t{1} << (pairBits + 1)) < count) {
    ++pairBits;
  }
  const size_t pairKeys = size_t{1} << pairBits;
  // A pair's list size (then where it is written) beside the block it took
  // last, so that one look at a key's slot serves both.
  struct TListState {
    uint32_t At = 0;
    uint32_t Last = 0;
  };
  for (TColumn& column : Columns_) {
    // Two walks over the values: the first sizes every list, the second fills them.
    std::vector<TRunWriter> units(kUnitKeys);
    std::vector<TListState> pairs(pairKeys);
    const std::string_view values(column.Values);
    auto walk = [&](auto&& putUnit, auto&& listPair) {
      for (size_t entry = 0; entry < count; ++entry) {
        const auto held = static_cast<uint32_t>(entry + 1);
        const auto block = static_cast<uint32_t>((entry >> kBlockShift) + 1);
        const std::string_view value =
            values.substr(column.Starts[entry], column.Starts[entry + 1] - column.Starts[entry] - 1);
        uint32_t before = kUnitKeys;
        for (size_t i = 0, next = 0; i < value.size(); i = next) {
          const uint32_t unit = UnitAt(value, i, next);
          units[unit].Add(held, putUnit);
          if (before != kUnitKeys) {
            TListState& pair = pairs[PairSlot(before, unit, pairBits)];
            if (pair.Last != block) {
              listPair(pair, block);
            }
          }
          before = unit;
        }
      }
      for (TRunWriter& unit : units) {
        unit.Flush(putUnit);
      }
    };
    walk([](TRunWriter& unit, uint32_t number) { unit.At += static_cast<uint32_t>(DeltaBytes(number)); },
         [](TListState& state, uint32_t block) {
           state.At += static_cast<uint32_t>(DeltaBytes(block - state.Last));
           state.Last = block;
         });
    // Sizes to positions: the units' lists, then the pairs'.
    TPostings& postings = column.Postings;
    postings.UnitStarts.assign(kUnitKeys + 1, 0);
    postings.PairStarts.assign(pairKeys + 1, 0);
    uint32_t position = 0;
    for (size_t key = 0; key < kUnitKeys; ++key) {
      postings.UnitStarts[key] = position;
      position += units[key].At;
      units[key] = {postings.UnitStarts[key], 0, 0, 0};
    }
    postings.UnitStarts[kUnitKeys] = position;
    for (size_t key = 0; key < pairKeys; ++key) {
      postings.PairStarts[key] = position;
      position += pairs[key].At;
      pairs[key] = {postings.PairStarts[key], 0};
    }
    postings.PairStarts[pairKeys] = position;
    postings.Bytes.assign(position, 0);
    postings.PairBits = pairBits;
    uint8_t* bytes = postings.Bytes.data();
    walk([bytes](TRunWriter& unit,
                 uint32_t number) { unit.At = static_cast<uint32_t>(PutDelta(bytes + unit.At, number) - bytes); },
         [bytes](TListState& state, uint32_t block) {
           state.At = static_cast<uint32_t>(PutDelta(bytes + state.At, block - state.Last) - bytes);
           state.Last = block;
         });
  }
}

TSearchIndex::TContainingSearch::TContainingSearch(const TSearchIndex& index, size_t column,
                                                   std::string_view upperNeedle)
    : Index_(index), Column_(column), Needle_(upperNeedle) {
  if (!index.PostingsCurrent_) {
    return;
  }
  // A value that holds the needle on a character boundary holds each of its
  // whole characters, and each pair of them, on one too: the entries that
  // the characters' lists hold, in blocks that the pairs' lists hold, are the
  // only ones to look at.
  const TPostings& postings = index.Columns_[column].Postings;
  const uint8_t* bytes = postings.Bytes.data();
  auto list = [&](uint32_t start, uint32_t end) { return TList{bytes + start, bytes + end, 0}; };
  uint32_t before = kUnitKeys;
  size_t whole = 0;  // bytes of the needle in whole characters
  std::vector<TRuns> characters;
  for (size_t i = 0, next = 0; i < upperNeedle.size(); i = next) {
    const uint32_t unit = UnitAt(upperNeedle, i, next);
    if (unit < 256 && kLeadBytes[unit]) {
      break;  // a first byte at the needle's end: the character is not whole
    }
    whole = next;
    characters.push_back({bytes + postings.UnitStarts[unit], bytes + postings.UnitStarts[unit + 1]});
    if (before != kUnitKeys) {
      const uint32_t slot = PairSlot(before, unit, postings.PairBits);
      Pairs_.push_back(list(postings.PairStarts[slot], postings.PairStarts[slot + 1]));
    }
    before = unit;
  }
  if (characters.empty()) {
    return;
  }
  Listed_ = true;
  OneCharacter_ = characters.size() == 1 && whole == upperNeedle.size();
  // The shortest lists lead: a list is read from its start to the last entry
  // found, so a frequent character's is read only where the needle is that
  // character alone; the values of the entries found tell the rest.
  auto length = [](const auto& a, const auto& b) { return a.End - a.At < b.End - b.At; };
  Rarest_ = *std::min_element(characters.begin(), characters.end(), length);
  std::sort(Pairs_.begin(), Pairs_.end(), length);
  if (Pairs_.size() > 2) {
    Pairs_.resize(2);
  }
}

bool TSearchIndex::TContainingSearch::TList::MoveTo(uint32_t wanted) {
  while (Last < wanted) {
    if (At == End) {
      return false;
    }
    Last += GetDelta(At);
  }
  return true;
}

bool TSearchIndex::TContainingSearch::TRuns::MoveTo(uint32_t wanted) {
  while (Last < wanted) {
    if (wanted <= RunLast) {
      Last = wanted;
      return true;
    }
    if (At == End) {
      return false;
    }
    const uint32_t code = GetDelta(At);
    Last = RunLast + (code >> 1) + 1;
    RunLast = (code & 1) != 0 ? Last + GetDelta(At) + 1 : Last;
  }
  return true;
}

uint32_t TSearchIndex::TContainingSearch::NextHeldByRarestCharacter(uint32_t wanted) {
  return Rarest_.MoveTo(wanted) ? Rarest_.Last : 0;
}

size_t TSearchIndex::TContainingSearch::NextCandidate(size_t from) {
  const size_t count = Index_.Count();
  while (from < count) {
    const uint32_t held = NextHeldByRarestCharacter(static_cast<uint32_t>(from + 1));
    if (held == 0) {
      break;
    }
    const size_t entry = held - 1;
    // An entry in a block that lacks a pair of the needle goes with its
    // block; the search goes on from the next block that holds them all.
    const auto block = static_cast<uint32_t>((entry >> kBlockShift) + 1);
    uint32_t pairsBlock = block;
    for (TList& pairs : Pairs_) {
      if (!pairs.MoveTo(pairsBlock)) {
        return count;
      }
      pairsBlock = std::max(pairsBlock, pairs.Last);
    }
    if (pairsBlock == block) {
      return entry;
    }
    from = static_cast<size_t>(pairsBlock - 1) << kBlockShift;
  }
  return count;
}

size_t TSearchIndex::TContainingSearch::Next(size_t from) {
  const size_t count = Index_.Count();
  if (!Listed_) {
    return Index_.ScanContaining(Column_, Needle_, std::min(from, count), count);
  }
  if (OneCharacter_) {
    return NextCandidate(from);
  }
  // The values of the entries found lie scattered over the column: a batch
  // of them is found first, their starts fetched, and the value of the one
  // a few places ahead fetched while one is read.
  const TColumn& column = Index_.Columns_[Column_];
  while (true) {
    if (CandidateAt_ == Candidates_.size()) {
      Candidates_.clear();
      CandidateAt_ = 0;
      for (size_t next = std::max(from, CandidatesFrom_); Candidates_.size() < kCandidateBatch;) {
        next = NextCandidate(next);
        if (next >= count) {
          break;
        }
        __builtin_prefetch(column.Starts.data() + next);
        Candidates_.push_back(static_cast<uint32_t>(next));
        ++next;
        CandidatesFrom_ = next;
      }
      if (Candidates_.empty()) {
        CandidatesFrom_ = count;
        return count;
      }
    }
    if (CandidateAt_ + kValuesFetchedAhead < Candidates_.size()) {
      __builtin_prefetch(column.Values.data() + column.Starts[Candidates_[CandidateAt_ + kValuesFetchedAhead]]);
    }
    const size_t entry = Candidates_[CandidateAt_++];
    if (entry >= from && Index_.ScanContaining(Column_, Needle_, entry, entry + 1) == entry) {
      return entry;
    }
  }
}

size_t TSearchIndex::NextEqual(size_t column, std::string_view upperWanted, size_t from) const {
  const TColumn& c = Columns_[column];
  const std::string_view values(c.Values);
  size_t entry = from;
  size_t pos = from < Count() ? c.Starts[from] : values.size();
  while (pos < values.size()) {
    const size_t hit = FindBytes(values, pos, upperWanted);
    if (hit == std::string_view::npos) {
      break;
    }
    entry = EntryHolding(c.Starts, entry, hit);
    if (hit == c.Starts[entry] && c.Starts[entry + 1] - c.Starts[entry] - 1 == upperWanted.size()) {
      return entry;
    }
    pos = c.Starts[entry + 1];  // only a match at the start of a value counts
  }
  return Count();
}

size_t TSearchIndex::MemoryBytes() const {
  size_t bytes = (Ids_.capacity() + PendingIds_.capacity()) * sizeof(int32_t) +
                 (Offsets_.capacity() + PendingOffsets_.capacity()) * sizeof(int32_t) +
                 (Lengths_.capacity() + PendingLengths_.capacity()) * sizeof(uint16_t) +
                 ColumnOfField_.capacity() * sizeof(int);
  for (const TColumn& column : Columns_) {
    bytes += column.Values.capacity() + column.Starts.capacity() * sizeof(uint32_t) + column.PendingValues.capacity() +
             column.PendingStarts.capacity() * sizeof(uint32_t) + column.Postings.Bytes.capacity() +
             (column.Postings.UnitStarts.capacity() + column.Postings.PairStarts.capacity()) * sizeof(uint32_t);
  }
  return bytes;
}

}  // namespace yoxa
