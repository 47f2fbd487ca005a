#include "service/stores/LocalDataManager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include "platform/FileUtils.h"
#include "service/PublicUnit.h"

namespace yoxa {
namespace {

// Scans read the data files through a window of this size rather than one
// read per record.
constexpr size_t kScanWindowBytes = 256 * 1024;
// Index entries read per step of a scan or of GetMaxId.
constexpr size_t kIndexChunkEntries = 64 * 1024;
// The least room a mapping keeps beyond the file's end for the file to grow into.
constexpr size_t kMapRoomBytes = 1024 * 1024;
// The entries an indexed search lets through before their records are read
// for the conditions the index cannot answer.
constexpr size_t kRecordTestBatch = 1024;
// How far ahead of the record being read an indexed search fetches the next.
constexpr size_t kRecordsFetchedAhead = 16;

// Whether the bytes hold a zero byte, eight at a time: a record's values are
// short, and a memchr call for each one cost a search as much as the rest of
// reading the record.
bool HoldsZeroByte(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  const char* at = bytes.data();
  size_t left = bytes.size();
  for (; left >= 8; at += 8, left -= 8) {
    uint64_t word = 0;
    std::memcpy(&word, at, 8);
    if (((word - kOnes) & ~word & kHighBits) != 0) {
      return true;
    }
  }
  for (; left > 0; ++at, --left) {
    if (*at == '\0') {
      return true;
    }
  }
  return false;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string NewIndexBytes() { return std::string(static_cast<size_t>(kNewPositionIndexEntries) * 4, '\xFF'); }

// The length of the record at the front of bytes, read up to its file's end;
// none when its id word or a field's length or value is cut.
std::optional<size_t> RecordLength(std::string_view bytes, size_t fieldCount) {
  if (bytes.size() < 4) {
    return std::nullopt;
  }
  size_t pos = 4;
  for (size_t i = 0; i < fieldCount; ++i) {
    if (pos >= bytes.size()) {
      return std::nullopt;
    }
    const auto length = static_cast<uint8_t>(bytes[pos++]);
    if (bytes.size() - pos < length) {
      return std::nullopt;
    }
    pos += length;
  }
  return pos;
}

// Whether the record of id at the front of bytes is whole: it carries its own
// id word, nothing of it runs past the bytes (which end at its file's end when
// they are fewer than a record's most), and it does not run into the zero
// bytes that end its file (from zerosFrom to end, both counted from the
// record's start). A file cut and then grown back with zeros (a crash before
// its last blocks were written) holds such bytes, which would read as a record
// of empty texts.
bool IsWholeRecord(std::string_view bytes, int32_t id, size_t fieldCount, int64_t zerosFrom, int64_t end) {
  const std::optional<size_t> length = RecordLength(bytes, fieldCount);
  if (!length || ReadInt32LE(bytes.data()) != id) {
    return false;
  }
  const auto recordEnd = static_cast<int64_t>(*length);
  if (zerosFrom >= recordEnd || end == recordEnd) {
    return true;
  }
  // Deleted records of empty texts are zeros too (a zero id word and zero
  // lengths): a whole number of them after the record is no grown tail.
  return (end - recordEnd) % static_cast<int64_t>(4 + fieldCount) == 0;
}

// Where the run of zero bytes that ends the file starts (its size when it
// ends in another byte); read backwards, as far as the run goes.
int64_t TrailingZerosStart(const TDataBaseFile& file, int64_t size) {
  std::string chunk;
  for (int64_t end = size; end > 0;) {
    const int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(kScanWindowBytes));
    chunk.resize(static_cast<size_t>(end - start));
    chunk.resize(file.ReadAt(start, chunk.data(), chunk.size()));
    const size_t last = chunk.find_last_not_of('\0');
    if (last != std::string::npos) {
      return start + static_cast<int64_t>(last) + 1;
    }
    end = start;
  }
  return 0;
}

// A window over one data file for a scan that reads records one after another.
class TRecordWindow {
 public:
  TRecordWindow(const TDataBaseFile& file, size_t maxRecord) : File_(file), MaxRecord_(maxRecord) {
    FileSize_ = file.Size();
  }
  // The bytes from offset on, at least MaxRecord_ of them unless the file ends first.
  std::string_view At(int64_t offset) {
    if (offset < 0 || offset >= FileSize_) {
      return {};
    }
    const int64_t wanted = std::min<int64_t>(offset + static_cast<int64_t>(MaxRecord_), FileSize_);
    if (Start_ < 0 || offset < Start_ || wanted > Start_ + static_cast<int64_t>(Length_)) {
      Buffer_.resize(std::max(kScanWindowBytes, MaxRecord_));
      Length_ = File_.ReadAt(offset, Buffer_.data(), Buffer_.size());
      Start_ = offset;
    }
    const auto from = static_cast<size_t>(offset - Start_);
    return std::string_view(Buffer_.data() + from, Length_ - from);
  }

 private:
  const TDataBaseFile& File_;
  size_t MaxRecord_;
  int64_t FileSize_ = 0;
  std::string Buffer_;
  int64_t Start_ = -1;
  size_t Length_ = 0;
};

}  // namespace

// ---- TDataBaseFile ------------------------------------------------------------

TDataBaseFile::TDataBaseFile(TDataBaseFile&& other) noexcept
    : Fd_(std::exchange(other.Fd_, -1)),
      Map_(std::exchange(other.Map_, nullptr)),
      MapSize_(std::exchange(other.MapSize_, 0)),
      MapCapacity_(std::exchange(other.MapCapacity_, 0)),
      ReadOnly_(other.ReadOnly_),
      Path_(std::move(other.Path_)) {}

TDataBaseFile& TDataBaseFile::operator=(TDataBaseFile&& other) noexcept {
  if (this != &other) {
    Close();
    Fd_ = std::exchange(other.Fd_, -1);
    Map_ = std::exchange(other.Map_, nullptr);
    MapSize_ = std::exchange(other.MapSize_, 0);
    MapCapacity_ = std::exchange(other.MapCapacity_, 0);
    ReadOnly_ = other.ReadOnly_;
    Path_ = std::move(other.Path_);
  }
  return *this;
}

TDataBaseFile::~TDataBaseFile() { Close(); }

void TDataBaseFile::Open(const std::string& path) {
  Close();
  Path_ = path;
  ReadOnly_ = false;
  Fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (Fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    Fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ReadOnly_ = Fd_ >= 0;
  }
  if (Fd_ < 0) {
    throw EFileError("cannot open database file " + path + ": " + std::strerror(errno));
  }
}

void TDataBaseFile::Unmap() {
  if (Map_ != nullptr) {
    ::munmap(const_cast<char*>(Map_), MapCapacity_);
    Map_ = nullptr;
    MapSize_ = 0;
    MapCapacity_ = 0;
  }
}

void TDataBaseFile::MapForReading() {
  struct stat info {};
  if (Fd_ < 0 || ::fstat(Fd_, &info) != 0) {
    Unmap();
    return;
  }
  const auto size = static_cast<size_t>(info.st_size);
  // The mapping reaches beyond the file's end, so a file that grows (a store
  // written to between reads) is seen through the same mapping: a new mapping
  // for every few bytes appended cost far more than the reads it served. Only
  // the bytes up to the size last seen are read; a file that shrank is read up
  // to its new end.
  if (Map_ != nullptr && size <= MapCapacity_) {
    MapSize_ = size;
    return;
  }
  Unmap();
  if (size == 0) {
    return;
  }
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t room = std::max<size_t>(size, kMapRoomBytes);
  size_t capacity = size <= SIZE_MAX / 2 - room ? (size + room + page - 1) / page * page : size;
  void* map = ::mmap(nullptr, capacity, PROT_READ, MAP_SHARED, Fd_, 0);
  if (map == MAP_FAILED && capacity != size) {
    capacity = size;
    map = ::mmap(nullptr, capacity, PROT_READ, MAP_SHARED, Fd_, 0);
  }
  if (map != MAP_FAILED) {
    Map_ = static_cast<const char*>(map);
    MapSize_ = size;
    MapCapacity_ = capacity;
  }
}

std::string_view TDataBaseFile::View(int64_t offset, size_t length) const {
  if (Map_ == nullptr || offset < 0 || static_cast<uint64_t>(offset) > MapSize_ ||
      MapSize_ - static_cast<size_t>(offset) < length) {
    return {};
  }
  return std::string_view(Map_ + offset, length);
}

void TDataBaseFile::Close() {
  Unmap();
  if (Fd_ >= 0) {
    ::close(Fd_);
    Fd_ = -1;
  }
}

int64_t TDataBaseFile::Size() const {
  struct stat info {};
  if (Fd_ < 0 || ::fstat(Fd_, &info) != 0) {
    throw EFileError("cannot read the size of database file " + Path_);
  }
  return static_cast<int64_t>(info.st_size);
}

size_t TDataBaseFile::ReadAt(int64_t offset, void* buffer, size_t length) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < length) {
    const ssize_t got = ::pread(Fd_, out + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool TDataBaseFile::WriteAt(int64_t offset, std::string_view bytes) {
  if (ReadOnly_ || Fd_ < 0) {
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put =
        ::pwrite(Fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool TDataBaseFile::Truncate(int64_t size) {
  if (ReadOnly_ || Fd_ < 0 || size < 0 || ::ftruncate(Fd_, static_cast<off_t>(size)) != 0) {
    return false;
  }
  // The mapping's pages past the new end are gone: reading them would fault.
  MapSize_ = std::min(MapSize_, static_cast<size_t>(size));
  return true;
}

// ---- Header -------------------------------------------------------------------

std::vector<std::string> NewReservedHeaderTexts() {
  std::vector<std::string> texts(kReservedHeaderTextCount, "0");
  texts[99] = "15";
  return texts;
}

std::string BuildDataBaseHeader(const TDataBaseHeader& header) {
  if (header.Fields.empty() || header.Fields.size() > 255) {
    throw EDataBaseError(kFieldItemLengthError);
  }
  std::set<std::string> seen;
  for (const TFieldItem& field : header.Fields) {
    if (field.Name.empty() || field.Name.size() > 255) {
      throw EDataBaseError(kFieldItemLengthError);
    }
    if (!seen.insert(field.Name).second) {
      throw EDataBaseError(kFieldItemDataError);
    }
  }
  if (header.ReservedTexts.size() != static_cast<size_t>(kReservedHeaderTextCount)) {
    throw EDataBaseError(kFieldItemDataError);
  }
  std::string bytes;
  bytes.push_back(static_cast<char>(header.DataFileCount == 0 ? 1 : header.DataFileCount));
  bytes.push_back(static_cast<char>(header.Fields.size()));
  for (const TFieldItem& field : header.Fields) {
    bytes.push_back(static_cast<char>(field.Name.size()));
    bytes += field.Name;
  }
  for (const std::string& text : header.ReservedTexts) {
    if (text.empty() || text.size() > 255) {
      throw EDataBaseError(kFieldItemDataError);
    }
    bytes.push_back(static_cast<char>(text.size()));
    bytes += text;
  }
  return bytes;
}

TDataBaseHeader ParseDataBaseHeader(std::string_view bytes) {
  size_t pos = 0;
  auto readByte = [&]() -> uint8_t {
    if (pos >= bytes.size()) {
      throw EDataBaseError(kFieldItemDataError);
    }
    return static_cast<uint8_t>(bytes[pos++]);
  };
  auto readText = [&]() {
    const uint8_t length = readByte();
    if (length == 0 || bytes.size() - pos < length) {
      throw EDataBaseError(kFieldItemDataError);
    }
    std::string text(bytes.substr(pos, length));
    pos += length;
    return text;
  };
  TDataBaseHeader header;
  header.DataFileCount = readByte();
  const uint8_t fieldCount = readByte();
  if (header.DataFileCount == 0 || fieldCount == 0) {
    throw EDataBaseError(kFieldItemDataError);
  }
  for (int i = 0; i < fieldCount; ++i) {
    header.Fields.push_back({readText()});
  }
  for (int i = 0; i < kReservedHeaderTextCount; ++i) {
    header.ReservedTexts.push_back(readText());
  }
  return header;
}

// ---- TLocalDataManager --------------------------------------------------------

std::vector<std::string> TLocalDataManager::FileNames(const std::string& basePath, uint8_t dataFileCount) {
  std::vector<std::string> names{basePath + ".dat", basePath + "PositionIndex.dat"};
  for (int k = 0; k < std::max<int>(1, dataFileCount); ++k) {
    names.push_back(basePath + std::to_string(k) + ".dat");
  }
  return names;
}

TLocalDataManager::TLocalDataManager(const std::string& basePath, uint8_t dataFileCount,
                                     const TFieldItemArray& fieldNames)
    : BasePath_(basePath) {
  if (FileExists(BasePath_ + ".dat")) {
    OpenExisting();
  } else {
    CreateNew(dataFileCount, fieldNames);
  }
  const std::vector<std::string> names = FileNames(BasePath_, DataFileCount_);
  RemoveStaleTempFiles(std::vector<std::filesystem::path>(names.begin(), names.end()));
  QueryStart_ = -1;
  LastQueryCount_ = -1;
  CurrentDataFile_ = 0;
}

TLocalDataManager::~TLocalDataManager() { CloseFiles(); }

void TLocalDataManager::CloseFiles() {
  DataFiles_.clear();
  PositionIndex_.Close();
  IndexEntries_ = 0;
  if (SearchIndex_) {
    SearchIndex_->Clear();
  }
}

void TLocalDataManager::CreateNew(uint8_t dataFileCount, const TFieldItemArray& fieldNames) {
  TDataBaseHeader header;
  header.DataFileCount = dataFileCount == 0 ? 1 : dataFileCount;
  header.Fields = fieldNames;
  header.ReservedTexts = NewReservedHeaderTexts();
  const std::string bytes = BuildDataBaseHeader(header);  // validates the field list
  DataFileCount_ = header.DataFileCount;
  FieldNames_ = header.Fields;
  ReservedTexts_ = header.ReservedTexts;
  // The header goes last: its presence is what makes a folder hold a database,
  // so a creation that fails half-way is started again at the next open.
  WriteEmptyIndexAndDataFiles();
  WriteFileAtomically(BasePath_ + ".dat", bytes);
  ReopenFiles();
}

void TLocalDataManager::WriteEmptyIndexAndDataFiles() {
  CloseFiles();
  const std::vector<std::string> names = FileNames(BasePath_, DataFileCount_);
  WriteFileAtomically(names[1], NewIndexBytes());
  for (size_t k = 2; k < names.size(); ++k) {
    WriteFileAtomically(names[k], "");
  }
}

void TLocalDataManager::OpenExisting() {
  const TDataBaseHeader header = ParseDataBaseHeader(ReadFilePrefix(BasePath_ + ".dat", kMaxDataBaseHeaderBytes));
  DataFileCount_ = header.DataFileCount;
  FieldNames_ = header.Fields;
  ReservedTexts_ = header.ReservedTexts;
  ReopenFiles();
}

void TLocalDataManager::ReopenFiles() {
  CloseFiles();
  const std::vector<std::string> names = FileNames(BasePath_, DataFileCount_);
  try {
    PositionIndex_.Open(names[1]);
    for (size_t k = 2; k < names.size(); ++k) {
      TDataBaseFile file;
      file.Open(names[k]);
      DataFiles_.push_back(std::move(file));
    }
    IndexEntries_ = PositionIndex_.Size() / 4;
    DropCutRecords();
    RebuildSearchIndex();
  } catch (...) {
    CloseFiles();
    throw;
  }
}

template <class F>
void TLocalDataManager::ForEachIndexChunk(int64_t entries, F&& visit) {
  std::vector<char> chunk;
  for (int64_t start = 0; start < entries; start += static_cast<int64_t>(kIndexChunkEntries)) {
    const auto count = static_cast<size_t>(std::min<int64_t>(entries - start, kIndexChunkEntries));
    chunk.resize(count * 4);
    if (PositionIndex_.ReadAt(start * 4, chunk.data(), chunk.size()) != chunk.size()) {
      throw EDataBaseError(kReadFileError);
    }
    if (!visit(start, chunk)) {
      return;
    }
  }
}

template <class F>
void TLocalDataManager::ForEachIndexEntry(int64_t entries, F&& visit) {
  ForEachIndexChunk(entries, [&](int64_t start, const std::vector<char>& chunk) {
    for (size_t i = 0; i < chunk.size() / 4; ++i) {
      if (!visit(static_cast<int32_t>(start + static_cast<int64_t>(i) + 1), ReadInt32LE(chunk.data() + i * 4))) {
        return false;
      }
    }
    return true;
  });
}

void TLocalDataManager::LearnDataFileEnds() {
  KnownSizes_.clear();
  ZerosFrom_.clear();
  for (const TDataBaseFile& file : DataFiles_) {
    KnownSizes_.push_back(file.Size());
    ZerosFrom_.push_back(TrailingZerosStart(file, KnownSizes_.back()));
  }
}

void TLocalDataManager::DropCutRecords() {
  LearnDataFileEnds();
  if (PositionIndex_.IsReadOnly()) {
    return;
  }
  // Only a record that starts within one record's length of its file's end,
  // or of the zeros that end it, can be cut; each file's tail is read once,
  // and the index in chunks, so a damaged index with many entries there opens
  // as fast as a sound one.
  const auto maxRecord = static_cast<int64_t>(MaxRecordSize());
  struct TTail {
    int64_t Start = 0;
    std::string Bytes;
  };
  std::vector<TTail> tails;
  for (size_t k = 0; k < DataFiles_.size(); ++k) {
    TTail tail;
    tail.Start = std::max<int64_t>(0, ZerosFrom_[k] - maxRecord);
    const int64_t end = std::min(KnownSizes_[k], ZerosFrom_[k] + maxRecord);
    tail.Bytes.resize(static_cast<size_t>(end - tail.Start));
    tail.Bytes.resize(DataFiles_[k].ReadAt(tail.Start, tail.Bytes.data(), tail.Bytes.size()));
    tails.push_back(std::move(tail));
  }
  ForEachIndexChunk(IndexEntries_, [&](int64_t start, std::vector<char>& chunk) {
    bool dropped = false;
    for (size_t i = 0; i < chunk.size() / 4; ++i) {
      const auto id = static_cast<int32_t>(start + static_cast<int64_t>(i) + 1);
      const int32_t offset = ReadInt32LE(chunk.data() + i * 4);
      const auto k = static_cast<size_t>(id % DataFileCount_);
      const TTail& tail = tails[k];
      if (offset < 0 || offset < tail.Start) {
        continue;
      }
      // A record starting among the zeros has a zero id word: no record.
      const auto from = static_cast<size_t>(offset - tail.Start);
      const std::string_view bytes =
          from < tail.Bytes.size() ? std::string_view(tail.Bytes).substr(from) : std::string_view();
      if (!IsWholeRecord(bytes, id, FieldNames_.size(), ZerosFrom_[k] - offset, KnownSizes_[k] - offset)) {
        std::memset(chunk.data() + i * 4, 0xFF, 4);
        if (SearchIndex_) {
          SearchIndex_->Remove(id);
        }
        dropped = true;
      }
    }
    if (dropped && !PositionIndex_.WriteAt(start * 4, std::string_view(chunk.data(), chunk.size()))) {
      throw EDataBaseError(kWriteFileError);
    }
    return true;
  });
}

int64_t TLocalDataManager::IndexEntryCount() {
  IndexEntries_ = PositionIndex_.Size() / 4;
  return IndexEntries_;
}

void TLocalDataManager::EnsureIndexCapacity(int32_t id) {
  if (id <= IndexEntries_ || id <= IndexEntryCount() || PositionIndex_.IsReadOnly()) {
    return;
  }
  const int64_t target = static_cast<int64_t>(id) + kIndexGrowthMargin;
  const std::string fill(static_cast<size_t>(target - IndexEntries_) * 4, '\xFF');
  if (!PositionIndex_.WriteAt(IndexEntries_ * 4, fill)) {
    throw EDataBaseError(kWriteFileError);
  }
  IndexEntries_ = target;
}

int32_t TLocalDataManager::ReadIndexEntry(int32_t id) {
  if (id < 1 || (id > IndexEntries_ && id > IndexEntryCount())) {
    return -1;
  }
  char bytes[4];
  if (PositionIndex_.ReadAt(static_cast<int64_t>(id - 1) * 4, bytes, 4) != 4) {
    throw EDataBaseError(kReadFileError);
  }
  return ReadInt32LE(bytes);
}

void TLocalDataManager::WriteIndexEntry(int32_t id, int32_t offset) {
  if (id < 1) {
    return;
  }
  if (!PositionIndex_.WriteAt(static_cast<int64_t>(id - 1) * 4, Int32LE(offset))) {
    throw EDataBaseError(kWriteFileError);
  }
  if (id > IndexEntries_) {
    IndexEntries_ = id;
  }
}

bool TLocalDataManager::ParseRecord(std::string_view bytes, int32_t expectedId, std::vector<std::string_view>& values,
                                    size_t* length) const {
  values.clear();
  if (bytes.size() < 4) {
    return false;
  }
  // A record stored under another id than its index slot is damage, not a
  // record of this id.
  if (ReadInt32LE(bytes.data()) != expectedId) {
    return false;
  }
  size_t pos = 4;
  for (size_t i = 0; i < FieldNames_.size(); ++i) {
    if (pos >= bytes.size()) {
      return false;
    }
    const auto length = static_cast<uint8_t>(bytes[pos++]);
    if (bytes.size() - pos < length) {
      return false;
    }
    std::string_view value = bytes.substr(pos, length);
    pos += length;
    if (HoldsZeroByte(value)) {
      return false;
    }
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ') {
      value.remove_prefix(1);
    }
    while (!value.empty() && static_cast<unsigned char>(value.back()) <= ' ') {
      value.remove_suffix(1);
    }
    values.push_back(value);
  }
  if (length != nullptr) {
    *length = pos;
  }
  return true;
}

TDataInfo TLocalDataManager::MakeRecord(int32_t id, const std::vector<std::string_view>& values) const {
  TDataInfo record;
  record.Id = id;
  record.Items.reserve(FieldNames_.size());
  for (size_t i = 0; i < FieldNames_.size(); ++i) {
    record.Items.push_back({FieldNames_[i].Name, std::string(values[i])});
  }
  return record;
}

bool TLocalDataManager::AddRecord(const TDataInfo& record) {
  if (record.Items.empty() || !IsValidRecordId(record.Id) || RecordExists(record.Id, false)) {
    return false;
  }
  std::vector<const std::string*> values(FieldNames_.size(), nullptr);
  for (const TCommonItem& item : record.Items) {
    const auto field =
        std::find_if(FieldNames_.begin(), FieldNames_.end(), [&](const TFieldItem& f) { return f.Name == item.Name; });
    if (field == FieldNames_.end()) {
      return false;
    }
    const auto index = static_cast<size_t>(field - FieldNames_.begin());
    if (values[index] == nullptr) {
      values[index] = &item.Value;
    }
  }
  std::string bytes;
  AppendInt32LE(bytes, record.Id);
  for (const std::string* value : values) {
    const size_t length = value == nullptr ? 0 : value->size();
    if (length > 255) {
      throw EDataBaseError(kFieldItemValueOverflow);
    }
    bytes.push_back(static_cast<char>(length));
    if (value != nullptr) {
      bytes += *value;
    }
  }
  CurrentDataFile_ = static_cast<uint8_t>(record.Id % DataFileCount_);
  TDataBaseFile& file = DataFiles_[CurrentDataFile_];
  const int64_t offset = file.Size();
  // A file cut since it was last seen leaves index entries over its old tail;
  // the new record would be read as their missing bytes.
  if (offset != KnownSizes_[CurrentDataFile_]) {
    DropCutRecords();
  }
  if (offset > INT32_MAX - static_cast<int64_t>(bytes.size())) {
    throw EDataBaseError(kWriteFileError);  // offsets are 32-bit in the index
  }
  // The record goes in before the index points at it, so a failed write never
  // leaves an index entry over a partial record.
  if (!file.WriteAt(offset, bytes)) {
    file.Truncate(offset);
    throw EDataBaseError(kWriteFileError);
  }
  WriteIndexEntry(record.Id, static_cast<int32_t>(offset));
  KnownSizes_[CurrentDataFile_] = offset + static_cast<int64_t>(bytes.size());
  // The id word of a valid id is not all zeros.
  ZerosFrom_[CurrentDataFile_] = offset + static_cast<int64_t>(bytes.find_last_not_of('\0')) + 1;
  if (SearchIndex_) {
    // The index holds what a reader gets back: trimmed values, and nothing of
    // a record that a value's zero byte makes unreadable.
    std::vector<std::string_view> stored;
    if (ParseRecord(bytes, record.Id, stored)) {
      SearchIndex_->Add(record.Id, static_cast<int32_t>(offset), static_cast<uint32_t>(bytes.size()), stored);
    }
  }
  return true;
}

int64_t TLocalDataManager::GetRecord(int32_t id, TDataInfo& record) {
  const int32_t offset = ReadIndexEntry(id);
  if (offset < 0) {
    return -1;
  }
  CurrentDataFile_ = static_cast<uint8_t>(id % DataFileCount_);
  std::string bytes(MaxRecordSize(), '\0');
  bytes.resize(DataFiles_[CurrentDataFile_].ReadAt(offset, bytes.data(), bytes.size()));
  // A file cut or grown back with zeros since it was last seen is learnt
  // anew: a record cut there is not read either.
  const size_t k = CurrentDataFile_;
  if (DataFiles_[k].Size() != KnownSizes_[k]) {
    LearnDataFileEnds();
  }
  std::vector<std::string_view> values;
  if (!IsWholeRecord(bytes, id, FieldNames_.size(), ZerosFrom_[k] - offset, KnownSizes_[k] - offset) ||
      !ParseRecord(bytes, id, values)) {
    return -1;
  }
  record = MakeRecord(id, values);
  return offset;
}

bool TLocalDataManager::DeleteRecord(int32_t id) {
  if (id < 1) {
    return false;
  }
  const int32_t offset = ReadIndexEntry(id);
  if (offset < 0) {
    return false;
  }
  WriteIndexEntry(id, -1);
  if (SearchIndex_) {
    SearchIndex_->Remove(id);
  }
  CurrentDataFile_ = static_cast<uint8_t>(id % DataFileCount_);
  TDataBaseFile& file = DataFiles_[CurrentDataFile_];
  std::string bytes(MaxRecordSize(), '\0');
  bytes.resize(file.ReadAt(offset, bytes.data(), bytes.size()));
  // The id word becomes 0 and every value byte '*'; the lengths stay, so the
  // file keeps its layout.
  size_t pos = 0;
  if (bytes.size() >= 4) {
    std::memset(bytes.data(), 0, 4);
    pos = 4;
    for (size_t i = 0; i < FieldNames_.size() && pos < bytes.size(); ++i) {
      const auto length = static_cast<uint8_t>(bytes[pos++]);
      const size_t end = std::min(bytes.size(), pos + length);
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                '*');
      pos = end;
    }
  }
  if (!file.WriteAt(offset, std::string_view(bytes).substr(0, pos))) {
    throw EDataBaseError(kWriteFileError);
  }
  return true;
}

bool TLocalDataManager::RecordExists(int32_t id, bool takeLock) {
  std::unique_lock<std::mutex> lock(SongDataBaseLock, std::defer_lock);
  if (takeLock) {
    lock.lock();
  }
  if (id > kMaxRecordId) {
    return false;
  }
  EnsureIndexCapacity(id);
  return ReadIndexEntry(id) != -1;
}

int32_t TLocalDataManager::GetMaxId(bool takeLock) {
  std::unique_lock<std::mutex> lock(SongDataBaseLock, std::defer_lock);
  if (takeLock) {
    lock.lock();
  }
  // The highest live entry is found from the end of the index backwards.
  int64_t end = IndexEntryCount();
  std::vector<char> chunk;
  while (end > 0) {
    const int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(kIndexChunkEntries));
    const auto count = static_cast<size_t>(end - start);
    chunk.resize(count * 4);
    if (PositionIndex_.ReadAt(start * 4, chunk.data(), chunk.size()) != chunk.size()) {
      throw EDataBaseError(kReadFileError);
    }
    for (size_t i = count; i-- > 0;) {
      if (ReadInt32LE(chunk.data() + i * 4) != -1) {
        return static_cast<int32_t>(start + static_cast<int64_t>(i) + 1);
      }
    }
    end = start;
  }
  return 0;
}

void TLocalDataManager::ForEachRecord(
    const std::function<bool(int32_t id, const std::vector<std::string_view>& values)>& visit) {
  ForEachPlacedRecord(
      [&](int32_t id, int32_t, size_t, const std::vector<std::string_view>& values) { return visit(id, values); });
}

void TLocalDataManager::ForEachPlacedRecord(
    const std::function<bool(int32_t id, int32_t offset, size_t length, const std::vector<std::string_view>& values)>&
        visit) {
  const int64_t entries = IndexEntryCount();
  std::vector<TRecordWindow> windows;
  windows.reserve(DataFiles_.size());
  for (const TDataBaseFile& file : DataFiles_) {
    windows.emplace_back(file, MaxRecordSize());
  }
  std::vector<std::string_view> values;
  ForEachIndexEntry(entries, [&](int32_t id, int32_t offset) {
    size_t length = 0;
    if (offset < 0 || !ParseRecord(windows[static_cast<size_t>(id % DataFileCount_)].At(offset), id, values, &length)) {
      return true;
    }
    return visit(id, offset, length, values);
  });
}

int32_t TLocalDataManager::Scan(int32_t maximum, const TRowSink& row, const TRowCountSink& expect) {
  if (maximum < 1) {
    return 0;
  }
  if (SearchIndex_) {
    return ScanIndexed(maximum, row, expect);
  }
  int32_t skip = QueryStart_ - 1;
  int32_t delivered = 0;
  ForEachRecord([&](int32_t id, const std::vector<std::string_view>& values) {
    if (!CompiledFilters_.Matches(values)) {
      return true;
    }
    if (skip > 0) {
      --skip;
      return true;
    }
    row(id, values);
    return ++delivered < maximum;
  });
  return delivered;
}

void TLocalDataManager::UseSearchIndex(const std::vector<std::string>& fieldNames) {
  SearchedFields_ = fieldNames;
  SearchIndex_ = std::make_unique<TSearchIndex>();
  RebuildSearchIndex();
}

size_t TLocalDataManager::SearchIndexBytes() const { return SearchIndex_ ? SearchIndex_->MemoryBytes() : 0; }

void TLocalDataManager::RebuildSearchIndex() {
  if (!SearchIndex_) {
    return;
  }
  // The fields are looked up anew: a replaced database may order its header otherwise.
  std::vector<size_t> columns;
  for (const std::string& name : SearchedFields_) {
    for (size_t i = 0; i < FieldNames_.size(); ++i) {
      if (FieldNames_[i].Name == name) {
        columns.push_back(i);
        break;
      }
    }
  }
  SearchIndex_ = std::make_unique<TSearchIndex>(std::move(columns));
  // The same pass as a scan's, so the index holds exactly the records a scan
  // would read, with the values it would read.
  ForEachPlacedRecord([&](int32_t id, int32_t offset, size_t length, const std::vector<std::string_view>& values) {
    SearchIndex_->Add(id, offset, static_cast<uint32_t>(length), values);
    return true;
  });
  SearchIndex_->Compact();
}

bool TLocalDataManager::ReadIndexedRecord(size_t entry, std::string& buffer,
                                          std::vector<std::string_view>& values) const {
  const int32_t id = SearchIndex_->Id(entry);
  const TDataBaseFile& file = DataFiles_[static_cast<size_t>(id % DataFileCount_)];
  const std::string_view mapped = file.View(SearchIndex_->Offset(entry), SearchIndex_->Length(entry));
  if (!mapped.empty()) {
    return ParseRecord(mapped, id, values);
  }
  buffer.resize(SearchIndex_->Length(entry));
  buffer.resize(file.ReadAt(SearchIndex_->Offset(entry), buffer.data(), buffer.size()));
  return ParseRecord(buffer, id, values);
}

void TLocalDataManager::PrefetchIndexedRecord(size_t entry) const {
  const int32_t id = SearchIndex_->Id(entry);
  const std::string_view mapped = DataFiles_[static_cast<size_t>(id % DataFileCount_)].View(
      SearchIndex_->Offset(entry), SearchIndex_->Length(entry));
  if (!mapped.empty()) {
    __builtin_prefetch(mapped.data());
    __builtin_prefetch(mapped.data() + mapped.size() - 1);
  }
}

int32_t TLocalDataManager::ScanIndexed(int32_t maximum, const TRowSink& row, const TRowCountSink& expect) {
  using TCondition = TCompiledFilters::TCondition;
  SearchIndex_->Settle();
  struct TColumnTest {
    const TCondition* Condition;
    size_t Column;
  };
  // Conditions the index answers alone (kinds 0, 3, 4 and 5 on a held field:
  // upper-casing keeps a value's length, its initial letters and, for the two
  // case-blind kinds, the result) and whether any condition needs the record.
  std::vector<TColumnTest> columnTests;
  bool needsRecord = false;
  const TColumnTest* generator = nullptr;
  for (const TCondition& condition : CompiledFilters_.Conditions()) {
    if (condition.FieldIndex < 0 || condition.Kind > kFilterLengthClass) {
      return 0;  // no such field, or a kind that never matches
    }
    const int column = SearchIndex_->ColumnOf(condition.FieldIndex);
    if (column < 0 || condition.Kind == kFilterNotLess || condition.Kind == kFilterNotGreater) {
      needsRecord = true;
      continue;
    }
    const bool searched = condition.Kind == kFilterEqualIgnoreCase || condition.Kind == kFilterContains;
    if (searched && condition.UpperWanted.find('\0') != std::string::npos) {
      return 0;  // a readable value holds no zero byte
    }
    columnTests.push_back({&condition, static_cast<size_t>(column)});
  }
  // The values are searched for the most telling condition, every other one
  // is tested on the entries found: equality first, then the longest needle.
  for (const TColumnTest& test : columnTests) {
    const TCondition& c = *test.Condition;
    const bool searchable = (c.Kind == kFilterEqualIgnoreCase || c.Kind == kFilterContains) && !c.UpperWanted.empty();
    if (!searchable) {
      continue;
    }
    if (generator == nullptr ||
        (c.Kind == kFilterEqualIgnoreCase && generator->Condition->Kind != kFilterEqualIgnoreCase) ||
        (c.Kind == generator->Condition->Kind && c.UpperWanted.size() > generator->Condition->UpperWanted.size())) {
      generator = &test;
    }
  }
  auto passes = [&](size_t entry) {
    for (const TColumnTest& test : columnTests) {
      if (&test == generator) {
        continue;
      }
      const TCondition& c = *test.Condition;
      const std::string_view value = SearchIndex_->Value(test.Column, entry);
      bool ok = false;
      switch (c.Kind) {
        case kFilterEqualIgnoreCase:
          ok = value == c.UpperWanted;
          break;
        case kFilterContains:
          ok = c.UpperWanted.empty() || FindTextGbk(c.UpperWanted, value) != 0;
          break;
        default:
          ok = MatchFilterValue(c.Kind, c.Wanted, value);
          break;
      }
      if (!ok) {
        return false;
      }
    }
    return true;
  };

  for (TDataBaseFile& file : DataFiles_) {
    file.MapForReading();
  }
  auto skip = static_cast<size_t>(std::max(0, QueryStart_ - 1));
  const auto wanted = static_cast<size_t>(maximum);
  size_t delivered = 0;
  std::string buffer;
  std::vector<std::string_view> values;
  const size_t count = SearchIndex_->Count();
  // A substring search walks the blocks that hold the needle's characters once.
  std::optional<TSearchIndex::TContainingSearch> containing;
  if (generator != nullptr && generator->Condition->Kind == kFilterContains) {
    SearchIndex_->ListBlocks();
    containing.emplace(*SearchIndex_, generator->Column, generator->Condition->UpperWanted);
  }
  // The entries the index lets through are found a batch at a time, then
  // their records read: each gives at most one row, so a batch never holds
  // more than the rows still to skip and to hand over, and without a
  // condition on the records the first batch tells how many rows will come.
  std::vector<uint32_t> found;
  size_t entry = 0;
  for (bool first = true; delivered < wanted && entry < count; first = false) {
    const size_t batch =
        needsRecord ? std::min(kRecordTestBatch, skip + wanted - delivered) : skip + wanted - delivered;
    found.clear();
    for (; entry < count && found.size() < batch; ++entry) {
      if (generator != nullptr) {
        entry = containing ? containing->Next(entry)
                           : SearchIndex_->NextEqual(generator->Column, generator->Condition->UpperWanted, entry);
        if (entry >= count) {
          break;
        }
      }
      if (passes(entry)) {
        found.push_back(static_cast<uint32_t>(entry));
      }
    }
    // Without a condition on the records the matches skipped are not read.
    size_t k = needsRecord ? 0 : std::min(skip, found.size());
    skip -= k;
    if (first && !needsRecord && expect) {
      expect(found.size() - k);
    }
    for (; k < found.size(); ++k) {
      const uint32_t candidate = found[k];
      // The records lie scattered over the data files: each read would wait
      // for memory, so the one a few places ahead is fetched meanwhile, and
      // its place in the index before that.
      if (k + 2 * kRecordsFetchedAhead < found.size()) {
        SearchIndex_->PrefetchPlace(found[k + 2 * kRecordsFetchedAhead]);
      }
      if (k + kRecordsFetchedAhead < found.size()) {
        PrefetchIndexedRecord(found[k + kRecordsFetchedAhead]);
      }
      bool read = false;
      if (needsRecord) {
        if (!ReadIndexedRecord(candidate, buffer, values) || !CompiledFilters_.Matches(values)) {
          continue;
        }
        read = true;
      }
      if (skip > 0) {
        --skip;
        continue;
      }
      if (!read && !ReadIndexedRecord(candidate, buffer, values)) {
        continue;
      }
      row(SearchIndex_->Id(candidate), values);
      if (++delivered >= wanted) {
        break;
      }
    }
  }
  return static_cast<int32_t>(delivered);
}

int32_t TLocalDataManager::Query(const TFilterArray& filters, int32_t pageSize, TdataInfoArray& records) {
  records.clear();
  return QueryRows(filters, pageSize, [&](int32_t id, const std::vector<std::string_view>& values) {
    records.push_back(MakeRecord(id, values));
  });
}

int32_t TLocalDataManager::QueryRows(const TFilterArray& filters, int32_t pageSize, const TRowSink& row,
                                     const TRowCountSink& expect) {
  ActiveFilters_ = filters;
  CompiledFilters_ = TCompiledFilters(ActiveFilters_, FieldNames_);
  QueryStart_ = 1;
  LastQueryCount_ = Scan(pageSize, row, expect);
  return LastQueryCount_;
}

int32_t TLocalDataManager::QueryRange(int32_t from, int32_t to, TdataInfoArray& records) {
  records.clear();
  return QueryRangeRows(from, to, [&](int32_t id, const std::vector<std::string_view>& values) {
    records.push_back(MakeRecord(id, values));
  });
}

int32_t TLocalDataManager::QueryRangeRows(int32_t from, int32_t to, const TRowSink& row, const TRowCountSink& expect) {
  if (QueryStart_ == -1 || to < from || from < 1 || to < 1) {
    return 0;
  }
  QueryStart_ = from;
  LastQueryCount_ = Scan(to - from + 1, row, expect);
  return LastQueryCount_;
}

void TLocalDataManager::ResetFiles() {
  WriteEmptyIndexAndDataFiles();
  ReopenFiles();
}

bool TLocalDataManager::MatchFilters(const TDataInfo& record) const { return CompiledFilters_.Matches(record); }

}  // namespace yoxa
