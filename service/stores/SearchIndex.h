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
// Beside the values it lists, for each character and each pair of
// neighbouring characters of a column, the blocks of entries whose values hold
// them on a character boundary, so that a search of a short word reads only
// the blocks that may hold it instead of the whole column: where every song
// matches somewhere, a word of one or two characters held by a thousand songs
// would otherwise cost a walk over all the values.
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
  // Settles and lists the blocks of the characters anew when the entries
  // changed since they were listed: substring searches read them.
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
  // meanwhile (its blocks listed, else it walks the values): the blocks of
  // entries that hold every character (and pair) of the needle, walked once,
  // and in them the values. Settled entries only. The needle must outlive the
  // search.
  class TContainingSearch {
   public:
    TContainingSearch(const TSearchIndex& index, size_t column, std::string_view upperNeedle);
    // The first such entry from `from` on, Count() when there is none; from
    // never below the last call's.
    size_t Next(size_t from);

   private:
    struct TList {
      const uint8_t* At = nullptr;
      const uint8_t* End = nullptr;
      uint32_t Block = 0;  // the block last read, plus one (0 before the first)
    };
    // Moves to the first block at or after `block` in every list; false when
    // a list has none.
    bool MoveTo(uint32_t block);

    const TSearchIndex& Index_;
    size_t Column_;
    std::string_view Needle_;
    bool Listed_ = false;  // false: the needle has no whole character; the values are walked
    bool Exhausted_ = false;
    std::vector<TList> Lists_;
    uint32_t Block_ = 0;  // the current block, plus one
    // The entries of the listed blocks that follow one another from the
    // current one on, searched as one run: a word that most blocks hold is
    // then found by one walk over their values, not one a block.
    size_t RunBegin_ = 0;
    size_t RunEnd_ = 0;
  };
  // The first entry from `from` on whose value is upperWanted (non-empty, no
  // zero byte); Count() when there is none.
  size_t NextEqual(size_t column, std::string_view upperWanted, size_t from) const;

  // Bytes held (capacity of every array; MB = 10^6 of them).
  size_t MemoryBytes() const;

 private:
  // The blocks of entries of the characters and pairs of one column: for each
  // key, the numbers of the blocks (plus one) whose values hold it, ascending,
  // as the differences from the one before in 7-bit groups (most are one byte).
  // A pair's key is hashed into PairKeys slots: pairs that share a slot share
  // a list, which only makes a few more blocks to look at.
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
