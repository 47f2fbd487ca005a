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
  void Remove(int32_t id);
  // Settles and gives back the room that growing left unused (after a build
  // from the files).
  void Compact();

  // Entries, as settled, are numbered 0 .. Count() - 1 in ascending id order.
  size_t Count() const { return Ids_.size(); }
  int32_t Id(size_t entry) const { return Ids_[entry]; }
  int32_t Offset(size_t entry) const { return Offsets_[entry]; }
  uint32_t Length(size_t entry) const { return Lengths_[entry]; }

  // The column of a header field, -1 when the field is not held.
  int ColumnOf(int field) const;
  // The entry's value of a column, upper-cased.
  std::string_view Value(size_t column, size_t entry) const;
  // The first entry from `from` on whose value holds upperNeedle (non-empty,
  // no zero byte) starting on a character boundary of the GBK text, as
  // FindTextGbk decides; Count() when there is none.
  size_t NextContaining(size_t column, std::string_view upperNeedle, size_t from) const;
  // The first entry from `from` on whose value is upperWanted (non-empty, no
  // zero byte); Count() when there is none.
  size_t NextEqual(size_t column, std::string_view upperWanted, size_t from) const;

  // Bytes held (capacity of every array; MB = 10^6 of them).
  size_t MemoryBytes() const;

 private:
  struct TColumn {
    size_t Field = 0;
    std::string Values;            // upper-cased values, each followed by a zero byte
    std::vector<uint32_t> Starts;  // Count() + 1 positions in Values; the last is its size
    // The values of the records waiting for Settle, in the order added, and
    // their positions as above.
    std::string PendingValues;
    std::vector<uint32_t> PendingStarts;
  };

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
};

// The first position at or after `from` where needle (non-empty) occurs in
// text, std::string_view::npos when it does not.
size_t FindBytes(std::string_view text, size_t from, std::string_view needle);

}  // namespace yoxa
