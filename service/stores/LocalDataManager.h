#pragma once
// A small file-based store of numbered records whose fields are short texts:
// a header naming the fields, a position index with one slot per id and data
// files that records are appended to. The song and album catalogues arrive
// from the service in exactly this layout, so every byte below is an exchange
// format. All integers are little-endian; texts are stored as their bytes.
//
//   B + ".dat"               N, F, F names, 101 reserved texts (length byte + bytes)
//   B + "PositionIndex.dat"  int32 per id: offset of the record in its data file, -1 none
//   B + k + ".dat"           records of the ids with id mod N == k: int32 id,
//                            then per field a length byte and the value's bytes
//
// The operations do not lock, except RecordExists and GetMaxId when asked to:
// the catalogue classes hold SongDataBaseLock around every call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"
#include "service/DataInfo.h"
#include "service/stores/Filter.h"
#include "service/stores/SearchIndex.h"

namespace yoxa {

// The database's own failures; what() is one of the messages below, which the
// pages show as they are.
class EDataBaseError : public EYoxaError {
 public:
  using EYoxaError::EYoxaError;
};

inline constexpr const char* kFieldItemLengthError = "FieldItem length error";
inline constexpr const char* kFieldItemDataError = "FieldItem data error, please check!";
inline constexpr const char* kFieldItemValueOverflow = "FieldItem value length overflow";
inline constexpr const char* kWriteFileError = "Write file error!";
inline constexpr const char* kReadFileError = "Read file error!";

inline constexpr int kReservedHeaderTextCount = 101;
// The largest header the layout can hold: N, F, 255 field names and the
// reserved texts, each text after its length byte and at most 255 bytes long.
// Opening reads no more of a header file than this.
inline constexpr size_t kMaxDataBaseHeaderBytes = 2 + (255 + kReservedHeaderTextCount) * (1 + 255);
inline constexpr int32_t kNewPositionIndexEntries = 10'000;
inline constexpr int32_t kIndexGrowthMargin = 5'000;

// Little-endian 32-bit words of the database files.
inline void AppendInt32LE(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>((u >> 8) & 0xFF));
  out.push_back(static_cast<char>((u >> 16) & 0xFF));
  out.push_back(static_cast<char>((u >> 24) & 0xFF));
}
inline int32_t ReadInt32LE(const void* bytes) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline std::string Int32LE(int32_t value) {
  std::string out;
  AppendInt32LE(out, value);
  return out;
}

// One open file of a database, read and written at explicit offsets (no shared
// file position). Opened for reading and writing; read-only when the file may
// not be written (an installed catalogue), in which case every write fails.
class TDataBaseFile {
 public:
  TDataBaseFile() = default;
  TDataBaseFile(const TDataBaseFile&) = delete;
  TDataBaseFile& operator=(const TDataBaseFile&) = delete;
  TDataBaseFile(TDataBaseFile&& other) noexcept;
  TDataBaseFile& operator=(TDataBaseFile&& other) noexcept;
  ~TDataBaseFile();

  // Throws EFileError naming the file when it cannot be opened.
  void Open(const std::string& path);
  void Close();
  bool IsOpen() const { return Fd_ >= 0; }
  bool IsReadOnly() const { return ReadOnly_; }
  const std::string& Path() const { return Path_; }

  int64_t Size() const;  // throws EFileError
  // The number of bytes read (fewer at the end of the file).
  size_t ReadAt(int64_t offset, void* buffer, size_t length) const;
  // False when not every byte was written.
  bool WriteAt(int64_t offset, std::string_view bytes);
  bool Truncate(int64_t size);

  // Reads of many scattered records (the rows of a search) go through a
  // read-only mapping of the file instead of one read each. MapForReading
  // maps the file as it is now (once a query; a file that grew within the
  // mapping's room is not mapped again); View is empty for a range beyond
  // that mapping, where ReadAt still serves.
  void MapForReading();
  std::string_view View(int64_t offset, size_t length) const;
  // The whole mapping, empty without one.
  std::string_view MappedBytes() const { return std::string_view(Map_, MapSize_); }

 private:
  void Unmap();

  int Fd_ = -1;
  const char* Map_ = nullptr;
  size_t MapSize_ = 0;
  size_t MapCapacity_ = 0;  // the length mapped, at least MapSize_
  bool ReadOnly_ = false;
  std::string Path_;
};

// The parts of a header file.
struct TDataBaseHeader {
  uint8_t DataFileCount = 1;
  TFieldItemArray Fields;
  std::vector<std::string> ReservedTexts;
};
// The header file's bytes; throws EDataBaseError(kFieldItemLengthError) for a
// field list the layout cannot hold and kFieldItemDataError for a name given twice.
std::string BuildDataBaseHeader(const TDataBaseHeader& header);
// Throws EDataBaseError(kFieldItemDataError) for a header that is not whole.
TDataBaseHeader ParseDataBaseHeader(std::string_view bytes);
// The reserved texts of a new header: "0", except "15" at number 99.
std::vector<std::string> NewReservedHeaderTexts();

class TLocalDataManager {
 public:
  // Opens the database at basePath when its header file exists (its N and
  // fields then hold and the arguments are ignored), else creates it with N
  // data files (0 counts as 1) and the given fields.
  TLocalDataManager(const std::string& basePath, uint8_t dataFileCount, const TFieldItemArray& fieldNames);
  TLocalDataManager(const TLocalDataManager&) = delete;
  TLocalDataManager& operator=(const TLocalDataManager&) = delete;
  virtual ~TLocalDataManager();

  // False when nothing was written: no items, an id outside 1..9,999,999, an id
  // that has a record, an item naming no field. Throws kFieldItemValueOverflow
  // for a value above 255 bytes (nothing written), kWriteFileError.
  bool AddRecord(const TDataInfo& record);
  // The record's offset in its data file, -1 when the id has no readable record.
  int64_t GetRecord(int32_t id, TDataInfo& record);
  bool DeleteRecord(int32_t id);
  // Grows the index up to the id (ids up to 9,999,999). takeLock: under SongDataBaseLock.
  bool RecordExists(int32_t id, bool takeLock);
  // The highest id with a record, 0 when none.
  int32_t GetMaxId(bool takeLock);
  // The first pageSize matches in id order; the filters become the active list.
  int32_t Query(const TFilterArray& filters, int32_t pageSize, TdataInfoArray& records);
  // Matches number from to number to (1-based, inclusive) of the active list.
  int32_t QueryRange(int32_t from, int32_t to, TdataInfoArray& records);
  // Empties the database: a new index and empty data files, the same header.
  void ResetFiles();
  // Whether the record meets the active filter list.
  bool MatchFilters(const TDataInfo& record) const;
  void EnsureIndexCapacity(int32_t id);

  // From now on queries are answered from an index held in memory: every live
  // record's place and the named fields (those the header holds), upper-cased.
  // It is built here from the files, again whenever they are reopened, and
  // kept in step by AddRecord and DeleteRecord. Results stay exactly the
  // scan's; conditions on other fields, or of the byte-order kinds, are tested
  // on the records that the indexed conditions let through.
  void UseSearchIndex(const std::vector<std::string>& fieldNames);
  // Bytes the index holds, 0 without one.
  size_t SearchIndexBytes() const;

  const std::string& BasePath() const { return BasePath_; }
  const TFieldItemArray& FieldNames() const { return FieldNames_; }
  uint8_t DataFileCount() const { return DataFileCount_; }
  const std::vector<std::string>& ReservedTexts() const { return ReservedTexts_; }
  // The file names of a database at basePath with N data files.
  static std::vector<std::string> FileNames(const std::string& basePath, uint8_t dataFileCount);

 protected:
  // Every live, readable record in ascending id order; values in header order.
  // visit returns false to stop.
  void ForEachRecord(const std::function<bool(int32_t id, const std::vector<std::string_view>& values)>& visit);
  // Query and QueryRange handing each result, in order, to row (its values in
  // header order, valid during the call) instead of collecting records.
  using TRowSink = std::function<void(int32_t id, const std::vector<std::string_view>& values)>;
  // Told once, before the first row, how many rows at most will come, where
  // the index knows it without reading the records: a caller that collects
  // them makes room once instead of growing (and moving) its array.
  using TRowCountSink = std::function<void(size_t rows)>;
  int32_t QueryRows(const TFilterArray& filters, int32_t pageSize, const TRowSink& row,
                    const TRowCountSink& expect = nullptr);
  int32_t QueryRangeRows(int32_t from, int32_t to, const TRowSink& row, const TRowCountSink& expect = nullptr);
  // Closes the index and the data files (a derived destructor closes under its lock).
  void CloseFiles();
  // Reads the header and opens the files of the database at the base path
  // (again, after they were replaced); throws as the constructor does.
  void OpenExisting();

 private:
  void CreateNew(uint8_t dataFileCount, const TFieldItemArray& fieldNames);
  void ReopenFiles();
  void WriteEmptyIndexAndDataFiles();
  int32_t ReadIndexEntry(int32_t id);
  void WriteIndexEntry(int32_t id, int32_t offset);
  int64_t IndexEntryCount();
  // Parses one record at offset from bytes; false when it is not whole.
  // length, when given, receives the record's size in bytes.
  bool ParseRecord(std::string_view bytes, int32_t expectedId, std::vector<std::string_view>& values,
                   size_t* length = nullptr) const;
  size_t MaxRecordSize() const { return 4 + FieldNames_.size() * 256; }
  void ForEachPlacedRecord(const std::function<bool(int32_t id, int32_t offset, size_t length,
                                                    const std::vector<std::string_view>& values)>& visit);
  int32_t Scan(int32_t maximum, const TRowSink& row, const TRowCountSink& expect);
  int32_t ScanIndexed(int32_t maximum, const TRowSink& row, const TRowCountSink& expect);
  void RebuildSearchIndex();
  // Drops from the index each record that runs past the end of its data file
  // (its tail was cut from outside): the next record added to that file goes
  // where the tail was.
  void LearnDataFileEnds();
  void DropCutRecords();
  // Each of the first entries of the index in id order, read in chunks, as
  // visit(id, offset); visit returns false to stop.
  // Visits the index in chunks: visit(first entry's index, chunk's bytes) may
  // change the bytes (the caller writes them back) and returns false to stop.
  template <class F>
  void ForEachIndexChunk(int64_t entries, F&& visit);
  template <class F>
  void ForEachIndexEntry(int64_t entries, F&& visit);
  // Reads the record of an index entry; false when it is no longer readable.
  bool ReadIndexedRecord(size_t entry, std::string& buffer, std::vector<std::string_view>& values) const;
  // Asks the processor to fetch an entry's mapped record ahead of its read.
  void PrefetchIndexedRecord(size_t entry) const;
  TDataInfo MakeRecord(int32_t id, const std::vector<std::string_view>& values) const;

  std::vector<std::string> ReservedTexts_;
  std::vector<TDataBaseFile> DataFiles_;
  // Each data file's size as this object last saw it (opened or appended to),
  // and where the zero bytes that end it start (its size when there are none).
  std::vector<int64_t> KnownSizes_;
  std::vector<int64_t> ZerosFrom_;
  TDataBaseFile PositionIndex_;
  uint8_t CurrentDataFile_ = 0;
  std::string BasePath_;
  TFieldItemArray FieldNames_;
  TFilterArray ActiveFilters_;
  TCompiledFilters CompiledFilters_;
  int32_t QueryStart_ = -1;
  int32_t LastQueryCount_ = -1;
  uint8_t DataFileCount_ = 1;
  int64_t IndexEntries_ = 0;  // known entry count; refreshed when an id lies beyond it
  std::vector<std::string> SearchedFields_;
  std::unique_ptr<TSearchIndex> SearchIndex_;  // null: every query scans the files
};

}  // namespace yoxa
