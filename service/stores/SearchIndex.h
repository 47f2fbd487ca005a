#pragma once
// The searched fields of a record database held in memory, so that a search
// of the catalogue tests those values without reading and parsing every record
// from its files at every keystroke. For each live, readable record, in id
// order, it keeps the id, where the record lies in its data file, and the
// values of the searched fields upper-cased as the substring and equality
// kinds compare them, each field's values packed one after another with a zero
// byte after each (a readable value holds no zero byte, so no match of a
// needle without one can run from one value into the next).
//
// Beside the values it lists, for each character of a column, the entries
// whose values hold it on a character boundary, and for each pair of
// neighbouring characters the blocks of entries that hold it, so that a
// search of a short word reads only the entries that may hold it instead of
// the whole column: a word of one character is its character's list as it
// stands, and a longer one is looked for only in the entries that its
// rarest character's list holds, in blocks that hold its pairs. Where every
// song matches somewhere, a word held by a thousand songs would otherwise
// cost a walk over all the values.
//
// It holds no lock and reads no file: its owner, the record database, keeps it
// in step with its files under SongDataBaseLock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

class TSearchIndex {
 public:
  // columnFields: the header positions of the fields held, one column each.
  explicit TSearchIndex(std::vector<size_t> columnFields = {});

  void Clear();
  // values: the record's values in header order, as a reader gets them back.
  // A record already held under the id is replaced. A record below the
  // highest id held waits until Settle.
  void Add(int32_t id, int32_t offset, uint32_t length, const std::vector<std::string_view>& values);
  // Puts the records added below the highest id in their places, all in one
  // pass; the entries below are numbered and searched only after it.
  void Settle();
  // Settles and makes the lists of the characters and pairs anew when the
  // entries changed since they were made: substring searches read them.
  void ListBlocks();
  void Remove(int32_t id);
  // Lists the blocks and gives back the room that growing left unused (after
  // a build from the files).
  void Compact();

  // Entries, as settled, are numbered 0 .. Count() - 1 in ascending id order.
  size_t Count() const { return Ids_.size(); }
  int32_t Id(size_t entry) const { return Ids_[entry]; }
  int32_t Offset(size_t entry) const { return Offsets_[entry]; }
  uint32_t Length(size_t entry) const { return Lengths_[entry]; }
  // Asks the processor to fetch the entry's id, place and length ahead of
  // their use: the entries a search finds lie scattered over these arrays.
  void PrefetchPlace(size_t entry) const {
    __builtin_prefetch(Ids_.data() + entry);
    __builtin_prefetch(Offsets_.data() + entry);
    __builtin_prefetch(Lengths_.data() + entry);
  }

  // The column of a header field, -1 when the field is not held.
  int ColumnOf(int field) const;
  // The entry's value of a column, upper-cased.
  std::string_view Value(size_t column, size_t entry) const;
  // The entries whose value holds upperNeedle (non-empty, no zero byte)
  // starting on a character boundary of the GBK text, as FindTextGbk decides,
  // one after another, for one search of an index that does not change
  // meanwhile (its lists made, else it walks the values): the entries of the
  // needle's rarest character, in blocks that hold its pairs, walked once,
  // and their values. Settled entries only. The needle must outlive
  // the search.
  class TContainingSearch {
   public:
    TContainingSearch(const TSearchIndex& index, size_t column, std::string_view upperNeedle);
    // The first such entry from `from` on, Count() when there is none; from
    // never below the last call's.
    size_t Next(size_t from);

   private:
    // A pair's list of blocks.
    struct TList {
      const uint8_t* At = nullptr;
      const uint8_t* End = nullptr;
      uint32_t Last = 0;  // the block last read, plus one (0 before the first)
      // Moves to the first block plus one at or after `wanted`; false when
      // the list has none.
      bool MoveTo(uint32_t wanted);
    };
    // A character's list of runs of entries.
    struct TRuns {
      const uint8_t* At = nullptr;
      const uint8_t* End = nullptr;
      uint32_t Last = 0;     // the entry reached, plus one (0 before the first)
      uint32_t RunLast = 0;  // the last entry of its run, plus one
      // Moves to the first entry plus one at or after `wanted`; false when
      // the list has none.
      bool MoveTo(uint32_t wanted);
    };
    // The first entry plus one at or after `wanted` that the rarest
    // character's list holds; 0 when there is none.
    uint32_t NextHeldByRarestCharacter(uint32_t wanted);
    // The first entry from `from` on that the lists let through, Count()
    // when there is none.
    size_t NextCandidate(size_t from);

    static constexpr size_t kCandidateBatch = 64;
    static constexpr size_t kValuesFetchedAhead = 8;

    const TSearchIndex& Index_;
    size_t Column_;
    std::string_view Needle_;
    bool Listed_ = false;  // false: the needle has no whole character; the values are walked
    // The needle is one whole character: its list is the answer, no value is read.
    bool OneCharacter_ = false;
    TRuns Rarest_;
    std::vector<TList> Pairs_;
    // Entries the lists let through whose values are still to be read, from
    // CandidateAt_ on; the lists stand at CandidatesFrom_.
    std::vector<uint32_t> Candidates_;
    size_t CandidateAt_ = 0;
    size_t CandidatesFrom_ = 0;
  };
  // The first entry from `from` on whose value is upperWanted (non-empty, no
  // zero byte); Count() when there is none.
  size_t NextEqual(size_t column, std::string_view upperWanted, size_t from) const;

  // Bytes held (capacity of every array; MB = 10^6 of them).
  size_t MemoryBytes() const;

 private:
  // The lists of one column: for each character, the runs of entries whose
  // values hold it, and for each pair, the blocks of entries (plus one),
  // ascending, as the differences from the one before in 7-bit groups (a
  // frequent character's are one byte). A pair's key is hashed into
  // PairKeys slots: pairs that share a slot share a list, which only makes a
  // few more blocks to look at.
  struct TPostings {
    std::vector<uint32_t> UnitStarts;  // kUnitKeys + 1 positions in Bytes
    std::vector<uint32_t> PairStarts;  // PairKeys + 1 positions in Bytes, after the units' lists
    std::vector<uint8_t> Bytes;
    unsigned PairBits = 0;  // PairKeys is 2^PairBits
  };
  struct TColumn {
    size_t Field = 0;
    std::string Values;            // upper-cased values, each followed by a zero byte
    std::vector<uint32_t> Starts;  // Count() + 1 positions in Values; the last is its size
    // The values of the records waiting for Settle, in the order added, and
    // their positions as above.
    std::string PendingValues;
    std::vector<uint32_t> PendingStarts;
    TPostings Postings;
  };

  void BuildPostings();
  // The first entry in [begin, end) whose value holds the needle on a
  // character boundary; end when there is none.
  size_t ScanContaining(size_t column, std::string_view upperNeedle, size_t begin, size_t end) const;

  std::vector<int32_t> Ids_;
  std::vector<int32_t> Offsets_;
  // A record is at most 4 + 255 fields of 256 bytes (65,284): 16 bits hold it.
  std::vector<uint16_t> Lengths_;
  // The records added below the highest id, in the order added.
  std::vector<int32_t> PendingIds_;
  std::vector<int32_t> PendingOffsets_;
  std::vector<uint16_t> PendingLengths_;
  std::vector<TColumn> Columns_;
  std::vector<int> ColumnOfField_;
  bool PostingsCurrent_ = false;  // the blocks listed are those of the entries held
};

// The first position at or after `from` where needle (non-empty) occurs in
// text, std::string_view::npos when it does not.
size_t FindBytes(std::string_view text, size_t from, std::string_view needle);

}  // namespace yoxa
