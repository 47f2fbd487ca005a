#include "service/stores/SongDataBaseManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {
namespace {

constexpr size_t kFieldAlbumId = 0;
// Song-list files: a 12-byte entry per album, 8-byte overflow cells.
constexpr int64_t kSongListEntryBytes = 12;
constexpr int64_t kOverflowCellBytes = 8;
constexpr size_t kFieldTimeCount = 8;
// The letters of the initial-letter lists: 'a' to 'z', '0' (digits), '1' (latin letters).
constexpr std::string_view kInitialLetters = "abcdefghijklmnopqrstuvwxyz01";
// Ids added before others of their album wait to be written together until
// they are this share of its list (and at least kMinWaitingIds): the writes
// of an album filled in any order stay in proportion to its songs. Until
// then each one is kept in the waiting file, which a killed run leaves for
// the next opening to merge.
constexpr size_t kWaitingShareOfList = 4;
constexpr size_t kMinWaitingIds = 256;
// A waiting-file record: album id, song id, and a check of both that a torn
// or zeroed record fails.
constexpr size_t kWaitingRecordBytes = 12;
constexpr uint32_t kWaitingCheckSeed = 0x57a17e1du;

int32_t WaitingCheck(int32_t albumId, int32_t songId) {
  const auto album = static_cast<uint32_t>(albumId);
  const auto song = static_cast<uint32_t>(songId);
  return static_cast<int32_t>(kWaitingCheckSeed ^ (album * 0x9e3779b1u) ^ ((song << 16) | (song >> 16)));
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

int32_t DecimalField(int32_t id, const std::vector<std::string_view>& values, size_t index) {
  const std::string_view text = index < values.size() ? values[index] : std::string_view();
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
  }
  int32_t value = 0;
  const auto [ptr, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || ptr != end) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value (song " + std::to_string(id) +
                        ", field " + SongFieldNames()[index].Name + ")");
  }
  return value;
}

std::string_view ItemValue(const std::vector<std::string_view>& values, size_t index) {
  return index < values.size() ? values[index] : std::string_view();
}

// The user's locale order ignoring case, on GBK bytes: the first level of
// GB2312 is ordered by pinyin, so Chinese names sort by their pinyin.
bool NameLess(const std::string& a, const std::string& b) {
  const std::string la = GbkLowerCase(a);
  const std::string lb = GbkLowerCase(b);
  return la != lb ? la < lb : a < b;
}

// An initial-letter list is its first line; a missing or unreadable file is an
// empty list, one longer than any list a clear error.
std::string FirstLine(const std::string& path) {
  try {
    return ReadFirstLine(path, kMaxLetterListBytes);
  } catch (const EFileError&) {
    return {};
  }
}

std::vector<std::string> SplitAtBar(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t bar = text.find('|', start);
    parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) {
      return parts;
    }
    start = bar + 1;
  }
}

std::string JoinWithBar(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      text += '|';
    }
    text += parts[i];
  }
  return text;
}

std::string NewSongListIndexBytes() { return std::string(static_cast<size_t>(kNewSongListIndexEntries) * 12, '\0'); }

}  // namespace

// An album's list: the entry's count, first id and first cell, then the cells
// of the chain that hold the further ids in order.
struct TSongDataBaseManager::TAlbumChain {
  int32_t Album = 0;
  int32_t Count = 0;
  int32_t FirstCell = 0;
  std::vector<int32_t> Ids;
  // Cells[k] is the cell that holds Ids[k + 1].
  std::vector<int32_t> Cells;
  // Where the list would go on: the next offset of the last cell in use (the
  // entry's first cell while none is), a cell kept from a longer list, or 0.
  int32_t NextCell = 0;
  // The overflow file's size as the chain was read (or written); -1 not known.
  int64_t OverflowSize = -1;
  // The largest id of the list (0 for an empty one), and whether every id of
  // it may be written back.
  int32_t LargestId = 0;
  bool Writable = true;
  // Whether Ids is strictly ascending, as AddSong keeps it; a list written
  // otherwise is searched and grown one id at a time.
  bool Ascending = true;
  // Ids added to the list that the files do not hold yet: ids added before
  // others are written together, since each one shifts every id after it to
  // the next cell.
  std::unordered_set<int32_t> Waiting;
  // After a write: whether the fields above still tell the files' state (a
  // list grown into cells kept from a longer one leaves NextCell unknown).
  bool Known = true;
};

const TFieldItemArray& SongFieldNames() {
  static const TFieldItemArray fields{{"AlbumId"}, {"AlbumName"},   {"AlbumKind"}, {"AlbumSubkind"}, {"AlbumTime"},
                                      {"Singer"},  {"Description"}, {"SongName"},  {"TimeCount"}};
  return fields;
}

TSongData SongFromRecord(const TDataInfo& record) {
  std::vector<std::string_view> values;
  values.reserve(record.Items.size());
  for (const TCommonItem& item : record.Items) {
    values.push_back(item.Value);
  }
  return SongFromValues(record.Id, values);
}

namespace {

// Fills a new song from a record's values and its numbers, read before it.
void FillSong(TSongData& song, int32_t id, int32_t albumId, int32_t timeCount,
              const std::vector<std::string_view>& values) {
  song.Id = id;
  song.AlbumId = albumId;
  song.AlbumName = ItemValue(values, 1);
  song.AlbumKind = ItemValue(values, 2);
  song.AlbumSubkind = ItemValue(values, 3);
  song.AlbumTime = ItemValue(values, 4);
  song.Singer = ItemValue(values, 5);
  song.Description = ItemValue(values, 6);
  song.SongName = ItemValue(values, 7);
  song.TimeCount = timeCount;
}

// The song of a record's values appended to songs, built where it lies: a
// search hands over up to a whole catalogue of them, and a song built apart
// and moved in costs a second copy of every short text. A record whose
// numbers do not read appends nothing.
void AppendSongFromValues(TSongDataArray& songs, int32_t id, const std::vector<std::string_view>& values) {
  const int32_t albumId = DecimalField(id, values, kFieldAlbumId);
  const int32_t timeCount = DecimalField(id, values, kFieldTimeCount);
  FillSong(songs.emplace_back(), id, albumId, timeCount, values);
}

}  // namespace

TSongData SongFromValues(int32_t id, const std::vector<std::string_view>& values) {
  const int32_t albumId = DecimalField(id, values, kFieldAlbumId);
  const int32_t timeCount = DecimalField(id, values, kFieldTimeCount);
  TSongData song;
  FillSong(song, id, albumId, timeCount, values);
  return song;
}

TDataInfo RecordFromSong(const TSongData& song) {
  const TFieldItemArray& fields = SongFieldNames();
  TDataInfo record;
  record.Id = song.Id;
  const std::string values[] = {std::to_string(song.AlbumId),
                                song.AlbumName,
                                song.AlbumKind,
                                song.AlbumSubkind,
                                song.AlbumTime,
                                song.Singer,
                                song.Description,
                                song.SongName,
                                std::to_string(song.TimeCount)};
  for (size_t i = 0; i < fields.size(); ++i) {
    record.Items.push_back({fields[i].Name, values[i]});
  }
  return record;
}

std::vector<std::string> TSongDataBaseManager::SongDataBaseFileNames(const std::string& basePath) {
  std::vector<std::string> names = FileNames(basePath, 1);
  names.push_back(basePath + "SonglistIndex.dat");
  names.push_back(basePath + "SonglistOverflowIndex.dat");
  return names;
}

TSongDataBaseManager::TSongDataBaseManager(const std::string& basePath, uint8_t dataFileCount)
    : TSongDataBaseManager(std::unique_lock<std::mutex>(SongDataBaseLock), basePath, dataFileCount) {}

// The lock taken by the public constructor lives until this one has finished.
TSongDataBaseManager::TSongDataBaseManager(std::unique_lock<std::mutex>&&, const std::string& basePath,
                                           uint8_t dataFileCount)
    : TLocalDataManager(basePath, dataFileCount, SongFieldNames()) {
  // The search page's substring searches: song name, singer, album name.
  UseSearchIndex({"SongName", "Singer", "AlbumName"});
  OpenSongListFiles();
  std::vector<std::filesystem::path> files{BasePath() + "SonglistIndex.dat", BasePath() + "SonglistOverflowIndex.dat",
                                           WaitingFileName(), MergingFileName()};
  for (const char letter : kInitialLetters) {
    files.emplace_back(SingerListFileName(letter));
    files.emplace_back(SongNameListFileName(letter));
  }
  RemoveStaleTempFiles(files);
  RedoInterruptedMerge();
  MergeWaitingFile();
}

TSongDataBaseManager::~TSongDataBaseManager() {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  try {
    WriteKeptSongs();
    // Every id is in its list now; a waiting file kept for the next opening
    // (after a failed write) stays.
    if (WaitingFileUsable_) {
      WaitingFile_.Close();
      std::error_code ignored;
      std::filesystem::remove(WaitingFileName(), ignored);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "song database %s: album list not written: %s\n", BasePath().c_str(), error.what());
  }
  CloseSongListFiles();
  CloseFiles();
}

void TSongDataBaseManager::CloseSongListFiles() {
  // Ids still waiting belong to files being emptied or replaced.
  KeptChain_.reset();
  SongListIndex_.Close();
  SongListOverflow_.Close();
  KnownSongListEntries_ = 0;
  WaitingFile_.Close();
  WaitingFileSize_ = 0;
  WaitingFileUsable_ = true;
}

std::string TSongDataBaseManager::WaitingFileName() const { return BasePath() + "SonglistIndex.dat.waiting"; }

std::string TSongDataBaseManager::MergingFileName() const { return BasePath() + "SonglistIndex.dat.merging"; }

void TSongDataBaseManager::RemoveAlbumListJournals() const {
  std::error_code ignored;
  std::filesystem::remove(WaitingFileName(), ignored);
  std::filesystem::remove(MergingFileName(), ignored);
}

void TSongDataBaseManager::RedoInterruptedMerge() {
  const std::string name = MergingFileName();
  if (!SongListIndex_.IsOpen() || SongListIndex_.IsReadOnly() || !FileExists(name)) {
    return;
  }
  // Written whole or not at all: album id, count, the ids, a check of them.
  const std::optional<std::string> bytes = TryReadWholeFile(name);
  std::vector<int32_t> ids;
  int32_t albumId = 0;
  bool whole = false;
  if (bytes && bytes->size() >= 12 && bytes->size() % 4 == 0) {
    albumId = ReadInt32LE(bytes->data());
    const int32_t count = ReadInt32LE(bytes->data() + 4);
    int32_t check = WaitingCheck(albumId, count);
    if (IsValidRecordId(albumId) && count >= 0 && bytes->size() == 12 + static_cast<size_t>(count) * 4) {
      for (int32_t k = 0; k < count; ++k) {
        ids.push_back(ReadInt32LE(bytes->data() + 8 + static_cast<size_t>(k) * 4));
        check = WaitingCheck(check, ids.back());
      }
      whole = check == ReadInt32LE(bytes->data() + bytes->size() - 4) && std::is_sorted(ids.begin(), ids.end()) &&
              std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    }
  }
  try {
    if (whole) {
      TAlbumChain chain;
      ReadAlbumChain(albumId, chain, true);
      WriteAlbumChain(albumId, chain, ids, 0);
    }
  } catch (const EDataBaseError& error) {
    std::fprintf(stderr, "song database %s: interrupted album list not written again: %s\n", BasePath().c_str(),
                 error.what());
    WaitingFileUsable_ = false;
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

bool TSongDataBaseManager::JournalWaitingSong(int32_t albumId, int32_t songId) {
  if (!WaitingFileUsable_) {
    return false;
  }
  try {
    if (!WaitingFile_.IsOpen()) {
      const std::string name = WaitingFileName();
      if (!FileExists(name)) {
        WriteFileAtomically(name, "");
      }
      WaitingFile_.Open(name);
      WaitingFileSize_ = WaitingFile_.Size();
    }
  } catch (const EFileError&) {
    // Nothing to tell: the ids are then written to the lists at once.
    WaitingFileUsable_ = false;
    return false;
  }
  std::string record;
  AppendInt32LE(record, albumId);
  AppendInt32LE(record, songId);
  AppendInt32LE(record, WaitingCheck(albumId, songId));
  if (!WaitingFile_.WriteAt(WaitingFileSize_, record)) {
    // A part written is a torn record, passed over when merged.
    WaitingFileUsable_ = false;
    return false;
  }
  WaitingFileSize_ += static_cast<int64_t>(record.size());
  return true;
}

void TSongDataBaseManager::EmptyWaitingFile() {
  if (!WaitingFileUsable_ || WaitingFileSize_ == 0) {
    return;
  }
  if (!WaitingFile_.Truncate(0)) {
    // Its ids are in their lists: merged again at the next opening they change nothing.
    WaitingFileUsable_ = false;
    return;
  }
  WaitingFileSize_ = 0;
}

void TSongDataBaseManager::MergeWaitingFile() {
  const std::string name = WaitingFileName();
  if (!SongListIndex_.IsOpen() || SongListIndex_.IsReadOnly() || !FileExists(name)) {
    return;
  }
  const std::optional<std::string> bytes = TryReadWholeFile(name);
  if (!bytes) {
    return;
  }
  try {
    // A record cut short by the kill is passed over, as is one that fails its
    // check; an id is merged only while its song is stored with the album.
    for (size_t at = 0; at + kWaitingRecordBytes <= bytes->size(); at += kWaitingRecordBytes) {
      const char* record = bytes->data() + at;
      const int32_t albumId = ReadInt32LE(record);
      const int32_t songId = ReadInt32LE(record + 4);
      if (ReadInt32LE(record + 8) != WaitingCheck(albumId, songId) || !IsValidRecordId(albumId) ||
          !IsValidRecordId(songId)) {
        continue;
      }
      TSongData song;
      try {
        if (GetSong(songId, song, false) < 0 || song.AlbumId != albumId) {
          continue;
        }
      } catch (const EConvertError&) {
        // A record that cannot be read is no song of the album.
        continue;
      }
      AddToAlbumList(albumId, songId, false);
    }
    WriteKeptSongs();
  } catch (const EDataBaseError& error) {
    // The file stays for a later opening; the store opens with the lists as they are.
    std::fprintf(stderr, "song database %s: waiting album ids not merged: %s\n", BasePath().c_str(), error.what());
    WaitingFileUsable_ = false;
    return;
  }
  std::error_code ignored;
  std::filesystem::remove(name, ignored);
}

void TSongDataBaseManager::CreateSongListFiles() {
  CloseSongListFiles();
  // Ids waiting for the lists emptied go with them.
  RemoveAlbumListJournals();
  WriteFileAtomically(BasePath() + "SonglistOverflowIndex.dat", std::string(4, '\0'));
  WriteFileAtomically(BasePath() + "SonglistIndex.dat", NewSongListIndexBytes());
}

void TSongDataBaseManager::OpenSongListFiles() {
  const std::string indexName = BasePath() + "SonglistIndex.dat";
  if (!FileExists(indexName)) {
    CreateSongListFiles();
  }
  SongListIndex_.Open(indexName);
  SongListOverflow_.Open(BasePath() + "SonglistOverflowIndex.dat");
  KnownSongListEntries_ = 0;
  KeptChain_.reset();
  const int64_t entries = SongListEntryCount();
  if (entries <= kSongListIndexCutThreshold || SongListIndex_.IsReadOnly()) {
    return;
  }
  // Cut the tail of unused entries, keeping every album whose entry is in use
  // (a collection may hold songs of albums above the cut).
  int64_t keep = kSongListIndexCutEntries;
  std::vector<char> chunk;
  constexpr int64_t kChunkEntries = 64 * 1024;
  for (int64_t end = entries; end > keep;) {
    const int64_t start = std::max<int64_t>(keep, end - kChunkEntries);
    chunk.resize(static_cast<size_t>(end - start) * 12);
    if (SongListIndex_.ReadAt(start * 12, chunk.data(), chunk.size()) != chunk.size()) {
      throw EDataBaseError(kReadFileError);
    }
    bool found = false;
    for (int64_t i = end - start; i-- > 0;) {
      const char* entry = chunk.data() + i * 12;
      if (std::any_of(entry, entry + 12, [](char c) { return c != 0; })) {
        keep = start + i + 1;
        found = true;
        break;
      }
    }
    if (found) {
      break;
    }
    end = start;
  }
  if (keep < entries && !SongListIndex_.Truncate(keep * 12)) {
    throw EDataBaseError(kWriteFileError);
  }
}

int64_t TSongDataBaseManager::SongListEntryCount() const { return SongListIndex_.Size() / 12; }

bool TSongDataBaseManager::HasSongListEntry(int32_t albumId) {
  // The index only grows while it is open: the size is asked again only for
  // an album beyond the entries known.
  if (albumId <= KnownSongListEntries_) {
    return true;
  }
  KnownSongListEntries_ = SongListEntryCount();
  return albumId <= KnownSongListEntries_;
}

int64_t TSongDataBaseManager::MapOverflowFile() {
  SongListOverflow_.MapForReading();
  const std::string_view mapped = SongListOverflow_.MappedBytes();
  // Mapped just now: the mapping is the whole file.
  return mapped.empty() ? SongListOverflow_.Size() : static_cast<int64_t>(mapped.size());
}

void TSongDataBaseManager::WriteAt(TDataBaseFile& file, int64_t offset, std::string_view bytes) {
  if (!file.WriteAt(offset, bytes)) {
    throw EDataBaseError(kWriteFileError);
  }
}

void TSongDataBaseManager::ReadOverflowCell(int64_t offset, int32_t& id, int32_t& next) const {
  char bytes[kOverflowCellBytes];
  const std::string_view mapped = SongListOverflow_.MappedBytes();
  const char* cell = nullptr;
  if (offset >= 0 && offset <= static_cast<int64_t>(mapped.size()) - kOverflowCellBytes) {
    cell = mapped.data() + offset;
  } else {
    // Not mapped, or appended since the file was mapped.
    if (SongListOverflow_.ReadAt(offset, bytes, sizeof bytes) != sizeof bytes) {
      throw EDataBaseError(kReadFileError);
    }
    cell = bytes;
  }
  id = ReadInt32LE(cell);
  next = ReadInt32LE(cell + 4);
}

void TSongDataBaseManager::EnsureSongListCapacity(int32_t albumId) {
  if (HasSongListEntry(albumId)) {
    return;
  }
  const int64_t entries = KnownSongListEntries_;
  const int64_t target = static_cast<int64_t>(albumId) + 5'000;
  WriteAt(SongListIndex_, entries * kSongListEntryBytes,
          std::string(static_cast<size_t>(target - entries) * kSongListEntryBytes, '\0'));
  KnownSongListEntries_ = target;
}

void TSongDataBaseManager::ReadAlbumChain(int32_t albumId, TAlbumChain& chain, bool withCells) {
  chain.Album = albumId;
  chain.Count = 0;
  chain.FirstCell = 0;
  chain.NextCell = 0;
  chain.OverflowSize = -1;
  chain.LargestId = 0;
  chain.Writable = true;
  chain.Ascending = true;
  chain.Known = true;
  chain.Waiting.clear();
  chain.Ids.clear();
  chain.Cells.clear();
  if (!IsValidRecordId(albumId) || !SongListIndex_.IsOpen() || !HasSongListEntry(albumId)) {
    return;
  }
  char entry[kSongListEntryBytes];
  if (SongListIndex_.ReadAt(static_cast<int64_t>(albumId - 1) * kSongListEntryBytes, entry, sizeof entry) !=
      sizeof entry) {
    throw EDataBaseError(kReadFileError);
  }
  chain.Count = ReadInt32LE(entry);
  chain.FirstCell = ReadInt32LE(entry + 8);
  chain.NextCell = chain.FirstCell;
  if (chain.Count < 1) {
    return;
  }
  // The cells of a long list lie far apart in the file among other albums'
  // cells: they are read through the mapping, not one read each.
  chain.OverflowSize = MapOverflowFile();
  // A count beyond the cells the overflow file can hold, or a chain that loops,
  // is damage: it must not make the reader run on.
  const int64_t cells = (chain.OverflowSize - 4) / kOverflowCellBytes;
  if (chain.Count - 1 > cells) {
    throw EDataBaseError(kReadFileError);
  }
  const int32_t first = ReadInt32LE(entry + 4);
  if (first < 1) {
    throw EDataBaseError(kReadFileError);
  }
  const auto count = static_cast<size_t>(chain.Count);
  chain.Ids.resize(count);
  chain.Cells.resize(withCells ? count - 1 : 0);
  int32_t* const ids = chain.Ids.data();
  int32_t* const cellsOut = withCells ? chain.Cells.data() : nullptr;
  ids[0] = first;
  const std::string_view mapped = SongListOverflow_.MappedBytes();
  const auto lastMappedCell = static_cast<int64_t>(mapped.size()) - kOverflowCellBytes;
  int32_t next = chain.FirstCell;
  for (size_t k = 1; k < count; ++k) {
    if (next < 4) {
      throw EDataBaseError(kReadFileError);
    }
    int32_t id = 0;
    int32_t following = 0;
    if (next <= lastMappedCell) {
      id = ReadInt32LE(mapped.data() + next);
      following = ReadInt32LE(mapped.data() + next + 4);
    } else {
      ReadOverflowCell(next, id, following);
    }
    if (id < 1) {
      throw EDataBaseError(kReadFileError);
    }
    ids[k] = id;
    if (cellsOut != nullptr) {
      cellsOut[k - 1] = next;
    }
    next = following;
  }
  chain.NextCell = next;
  chain.LargestId = *std::max_element(chain.Ids.begin(), chain.Ids.end());
  chain.Writable = std::all_of(chain.Ids.begin(), chain.Ids.end(), [](int32_t id) { return IsValidRecordId(id); });
  chain.Ascending = std::adjacent_find(chain.Ids.begin(), chain.Ids.end(), std::greater_equal<>()) == chain.Ids.end();
}

void TSongDataBaseManager::GetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds, bool takeLock) {
  std::unique_lock<std::mutex> lock(SongDataBaseLock, std::defer_lock);
  if (takeLock) {
    lock.lock();
  }
  songIds.clear();
  WriteKeptSongs();
  TAlbumChain chain;
  chain.Ids.swap(songIds);
  ReadAlbumChain(albumId, chain, false);
  songIds.swap(chain.Ids);
}

void TSongDataBaseManager::WriteAlbumChain(int32_t albumId, TAlbumChain& chain, const std::vector<int32_t>& ids,
                                           size_t from) {
  // Whatever list was kept, the files are about to change under it.
  KeptChain_.reset();
  const int64_t entry = static_cast<int64_t>(albumId - 1) * kSongListEntryBytes;
  const size_t cellsWanted = ids.empty() ? 0 : ids.size() - 1;
  std::vector<int32_t>& cells = chain.Cells;
  const size_t cellsInUse = cells.size();
  int32_t nextCell = chain.NextCell;  // where the list goes on afterwards, as far as known
  if (cells.size() > cellsWanted) {
    nextCell = cells[cellsWanted];
    cells.resize(cellsWanted);  // a shorter list keeps the rest of its chain
  }
  // Past the cells in use the list goes on into the cells a longer list left
  // in the chain, and then into new cells at the end of the file.
  const int64_t overflowSize = chain.OverflowSize >= 0 ? chain.OverflowSize : MapOverflowFile();
  int32_t next = chain.NextCell;
  while (cells.size() < cellsWanted && next >= 1) {
    if (next < 4 || next > overflowSize - kOverflowCellBytes) {
      throw EDataBaseError(kReadFileError);
    }
    cells.push_back(next);
    if (cells.size() < cellsWanted) {
      int32_t id = 0;
      ReadOverflowCell(next, id, next);
    }
  }
  const size_t reused = cells.size();
  // A list grown into cells kept from a longer one goes on where the last of
  // them points, which was not read.
  chain.Known = reused <= cellsInUse || reused < cellsWanted;
  chain.OverflowSize = overflowSize;
  if (reused < cellsWanted) {
    const int64_t added = static_cast<int64_t>(cellsWanted - reused);
    if (overflowSize > INT32_MAX - added * kOverflowCellBytes) {
      throw EDataBaseError(kWriteFileError);
    }
    // The new cells in one write, each pointing at the one after it; then the
    // chain is linked to them. Until the count is written the list reads as
    // it was.
    std::string appended;
    appended.reserve(static_cast<size_t>(added) * kOverflowCellBytes);
    for (int64_t k = 0; k < added; ++k) {
      const auto offset = static_cast<int32_t>(overflowSize + k * kOverflowCellBytes);
      cells.push_back(offset);
      AppendInt32LE(appended, ids[reused + static_cast<size_t>(k) + 1]);
      AppendInt32LE(appended, k + 1 < added ? offset + static_cast<int32_t>(kOverflowCellBytes) : 0);
    }
    chain.OverflowSize = overflowSize + added * kOverflowCellBytes;
    nextCell = 0;
    if (reused > 0 && cells[reused - 1] + kOverflowCellBytes == overflowSize) {
      // The chain's last cell is the file's: its next offset and the new
      // cells after it go in one write (an album filled in id order).
      WriteAt(SongListOverflow_, overflowSize - 4, Int32LE(cells[reused]) + appended);
    } else {
      WriteAt(SongListOverflow_, overflowSize, appended);
      if (reused == 0) {
        WriteAt(SongListIndex_, entry + 8, Int32LE(cells[0]));
        chain.FirstCell = cells[0];
      } else {
        WriteAt(SongListOverflow_, static_cast<int64_t>(cells[reused - 1]) + 4, Int32LE(cells[reused]));
      }
    }
  }
  // The ids from `from` on in the cells that were there: cells that follow
  // each other in the file are written in one go, their next offsets as they
  // stand (each points at the cell after it).
  std::string run;
  for (size_t k = from > 0 ? from - 1 : 0; k < reused;) {
    const size_t begin = k;
    run.clear();
    AppendInt32LE(run, ids[k + 1]);
    while (k + 1 < reused && cells[k + 1] == cells[k] + static_cast<int32_t>(kOverflowCellBytes)) {
      AppendInt32LE(run, cells[k + 1]);
      AppendInt32LE(run, ids[k + 2]);
      ++k;
    }
    WriteAt(SongListOverflow_, cells[begin], run);
    ++k;
  }
  std::string head;
  AppendInt32LE(head, static_cast<int32_t>(ids.size()));
  if (from == 0 && !ids.empty()) {
    AppendInt32LE(head, ids[0]);
  }
  WriteAt(SongListIndex_, entry, head);
  chain.Album = albumId;
  chain.Count = static_cast<int32_t>(ids.size());
  chain.NextCell = cellsWanted == 0 ? chain.FirstCell : nextCell;
}

std::unique_ptr<TSongDataBaseManager::TAlbumChain> TSongDataBaseManager::TakeAlbumChain(int32_t albumId) {
  std::unique_ptr<TAlbumChain> chain = std::move(KeptChain_);
  if (!chain) {
    chain = std::make_unique<TAlbumChain>();
  } else if (chain->Album == albumId) {
    return chain;
  }
  WriteWaitingSongs(*chain);
  ReadAlbumChain(albumId, *chain, true);
  return chain;
}

void TSongDataBaseManager::KeepAlbumChain(std::unique_ptr<TAlbumChain> chain) {
  if (chain->Known) {
    KeptChain_ = std::move(chain);
  }
}

void TSongDataBaseManager::WriteWaitingSongs(TAlbumChain& chain) {
  if (chain.Waiting.empty()) {
    return;
  }
  std::vector<int32_t> waiting(chain.Waiting.begin(), chain.Waiting.end());
  chain.Waiting.clear();
  std::sort(waiting.begin(), waiting.end());
  // The list as one id at a time would have made it, written once from the
  // first place that changes.
  std::vector<int32_t>& ids = chain.Ids;
  const auto from = static_cast<size_t>(std::lower_bound(ids.begin(), ids.end(), waiting.front()) - ids.begin());
  const auto stored = static_cast<std::ptrdiff_t>(ids.size());
  ids.insert(ids.end(), waiting.begin(), waiting.end());
  std::inplace_merge(ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + stored, ids.end());
  bool redoKept = false;
  if (WaitingFileUsable_) {
    std::string whole;
    whole.reserve(12 + ids.size() * 4);
    AppendInt32LE(whole, chain.Album);
    AppendInt32LE(whole, static_cast<int32_t>(ids.size()));
    int32_t check = WaitingCheck(chain.Album, static_cast<int32_t>(ids.size()));
    for (const int32_t id : ids) {
      AppendInt32LE(whole, id);
      check = WaitingCheck(check, id);
    }
    AppendInt32LE(whole, check);
    try {
      WriteFileAtomically(MergingFileName(), whole);
      redoKept = true;
    } catch (const EFileError&) {
      // Nothing to tell: the merge goes ahead as before, only a kill in the
      // middle of it is not mended at the next opening.
    }
  }
  try {
    WriteAlbumChain(chain.Album, chain, ids, from);
  } catch (const EDataBaseError&) {
    // The waiting file keeps the ids for the next opening.
    WaitingFileUsable_ = false;
    throw;
  }
  if (redoKept) {
    std::error_code ignored;
    std::filesystem::remove(MergingFileName(), ignored);
  }
  EmptyWaitingFile();
}

void TSongDataBaseManager::WriteKeptSongs() {
  if (!KeptChain_ || KeptChain_->Waiting.empty()) {
    return;
  }
  std::unique_ptr<TAlbumChain> chain = std::move(KeptChain_);
  WriteWaitingSongs(*chain);
  KeepAlbumChain(std::move(chain));
}

void TSongDataBaseManager::SetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds) {
  std::vector<int32_t> ids;
  ids.swap(songIds);
  if (!IsValidRecordId(albumId) || !SongListIndex_.IsOpen()) {
    return;
  }
  WriteKeptSongs();
  // Every id is checked before anything is written: one bad id written into
  // the chain would make the whole album unreadable.
  if (!std::all_of(ids.begin(), ids.end(), [](int32_t id) { return IsValidRecordId(id); })) {
    throw EDataBaseError(kWriteFileError);
  }
  EnsureSongListCapacity(albumId);
  // The list is written over the album's chain from its start, whatever the
  // ids it held: only the entry's first cell is needed.
  TAlbumChain chain;
  char firstCell[4];
  if (SongListIndex_.ReadAt(static_cast<int64_t>(albumId - 1) * kSongListEntryBytes + 8, firstCell, 4) != 4) {
    throw EDataBaseError(kReadFileError);
  }
  chain.FirstCell = ReadInt32LE(firstCell);
  chain.NextCell = chain.FirstCell;
  WriteAlbumChain(albumId, chain, ids, 0);
}

bool TSongDataBaseManager::AddSong(const TSongData& song) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  const bool added = AddRecord(RecordFromSong(song));
  if (IsValidRecordId(song.Id) && IsValidRecordId(song.AlbumId) && SongListIndex_.IsOpen()) {
    AddToAlbumList(song.AlbumId, song.Id, true);
  }
  return added;
}

void TSongDataBaseManager::AddToAlbumList(int32_t albumId, int32_t songId, bool journal) {
  // The list last written is kept with its cells: songs added to one album
  // one after another neither read its chain again nor look through its ids.
  std::unique_ptr<TAlbumChain> chain = TakeAlbumChain(albumId);
  std::vector<int32_t>& ids = chain->Ids;
  // Whether the id is there already and the first greater id, before which
  // the new one goes (the lists are kept ascending). A song above every id of
  // the album only appends; one in the middle of an ascending list waits to
  // be written with others, since it moves every id after it; in a list
  // written out of order it rewrites the list from there on.
  size_t from = ids.size();
  // While ids wait, the ids above them wait too: a write of the list before
  // them could leave the chain unknown and so drop them.
  if (chain->Ascending && (songId <= chain->LargestId || !chain->Waiting.empty())) {
    if (std::binary_search(ids.begin(), ids.end(), songId) || chain->Waiting.count(songId) > 0) {
      KeepAlbumChain(std::move(chain));
      return;
    }
    if (!chain->Writable) {
      throw EDataBaseError(kWriteFileError);
    }
    EnsureSongListCapacity(albumId);
    chain->Waiting.insert(songId);
    chain->LargestId = std::max(chain->LargestId, songId);
    // An id that waits is in the waiting file before AddSong returns: a
    // killed run loses no song it reported stored.
    if (chain->Waiting.size() >= std::max(kMinWaitingIds, ids.size() / kWaitingShareOfList) ||
        (journal && !JournalWaitingSong(albumId, songId))) {
      WriteWaitingSongs(*chain);
    }
    KeepAlbumChain(std::move(chain));
    return;
  }
  if (songId <= chain->LargestId) {
    for (size_t k = 0; k < ids.size(); ++k) {
      const int32_t id = ids[k];
      if (id == songId) {
        KeepAlbumChain(std::move(chain));
        return;
      }
      if (id > songId && from == ids.size()) {
        from = k;
      }
    }
  }
  if (!chain->Writable) {
    throw EDataBaseError(kWriteFileError);
  }
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(from), songId);
  chain->LargestId = std::max(chain->LargestId, songId);
  EnsureSongListCapacity(albumId);
  WriteAlbumChain(albumId, *chain, ids, from);
  KeepAlbumChain(std::move(chain));
}

bool TSongDataBaseManager::DeleteSong(int32_t id) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  if (id > kMaxRecordId) {
    return false;
  }
  WriteKeptSongs();
  TSongData song;
  if (GetSong(id, song, false) >= 0) {
    std::unique_ptr<TAlbumChain> chain = TakeAlbumChain(song.AlbumId);
    std::vector<int32_t>& ids = chain->Ids;
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end()) {
      if (!chain->Writable) {
        throw EDataBaseError(kWriteFileError);
      }
      // The ids after it move up one place; those before stay as they are.
      const auto from = static_cast<size_t>(found - ids.begin());
      ids.erase(found);
      chain->LargestId = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
      WriteAlbumChain(song.AlbumId, *chain, ids, from);
    }
    KeepAlbumChain(std::move(chain));
  }
  return DeleteRecord(id);
}

int64_t TSongDataBaseManager::GetSong(int32_t id, TSongData& song, bool takeLock) {
  std::unique_lock<std::mutex> lock(SongDataBaseLock, std::defer_lock);
  if (takeLock) {
    lock.lock();
  }
  if (!IsValidRecordId(id)) {
    return -1;
  }
  TDataInfo record;
  const int64_t offset = GetRecord(id, record);
  if (offset >= 0) {
    song = SongFromRecord(record);
  }
  return offset;
}

int32_t TSongDataBaseManager::QuerySongs(const TFilterArray& filters, int32_t pageSize, TSongDataArray& songs) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  songs.clear();
  QueryRows(
      filters, pageSize,
      [&](int32_t id, const std::vector<std::string_view>& values) { AppendSongFromValues(songs, id, values); },
      [&](size_t rows) { songs.reserve(rows); });
  return static_cast<int32_t>(songs.size());
}

int32_t TSongDataBaseManager::QuerySongsEach(const TFilterArray& filters, int32_t pageSize, const TSongSink& song) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  return QueryRows(filters, pageSize,
                   [&](int32_t id, const std::vector<std::string_view>& values) { song(SongFromValues(id, values)); });
}

int32_t TSongDataBaseManager::QuerySongsRange(int32_t from, int32_t to, TSongDataArray& songs) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  songs.clear();
  QueryRangeRows(
      from, to,
      [&](int32_t id, const std::vector<std::string_view>& values) { AppendSongFromValues(songs, id, values); },
      [&](size_t rows) { songs.reserve(rows); });
  return static_cast<int32_t>(songs.size());
}

void TSongDataBaseManager::Clear() {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  ResetFiles();
  CreateSongListFiles();
  OpenSongListFiles();
}

std::string TSongDataBaseManager::SingerListFileName(char letter) const {
  return BasePath() + "SingerList_1.0_" + letter;
}

std::string TSongDataBaseManager::SongNameListFileName(char letter) const {
  return BasePath() + "SongNameList_1.0_" + letter;
}

void TSongDataBaseManager::BuildInitialLists(char letter) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  const TFieldItemArray& fields = FieldNames();
  auto fieldIndex = [&](const char* name) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const TFieldItem& f) { return f.Name == name; });
    return it == fields.end() ? fields.size() : static_cast<size_t>(it - fields.begin());
  };
  const size_t songNameField = fieldIndex("SongName");
  const size_t singerField = fieldIndex("Singer");
  std::vector<std::string> pinyinIds, latinIds, pinyinSingers, latinSingers;
  std::unordered_set<std::string> seenPinyin, seenLatin;
  // Only the two texts are needed, so the pass reads the records as they lie
  // in id order, passing over those that cannot be read.
  ForEachRecord([&](int32_t id, const std::vector<std::string_view>& values) {
    if (songNameField < values.size()) {
      const std::string_view name = values[songNameField];
      if (GetPinyinInitial(name) == letter) {
        pinyinIds.push_back(std::to_string(id));
      } else if (GetLatinInitial(name) == letter) {
        latinIds.push_back(std::to_string(id));
      }
    }
    if (singerField < values.size()) {
      const std::string singer(values[singerField]);
      if (GetPinyinInitial(singer) == letter) {
        if (seenPinyin.insert(GbkLowerCase(singer)).second) {
          pinyinSingers.push_back(singer);
        }
      } else if (GetLatinInitial(singer) == letter) {
        if (seenLatin.insert(GbkLowerCase(singer)).second) {
          latinSingers.push_back(singer);
        }
      }
    }
    return true;
  });
  std::sort(pinyinSingers.begin(), pinyinSingers.end(), NameLess);
  std::sort(latinSingers.begin(), latinSingers.end(), NameLess);
  pinyinSingers.insert(pinyinSingers.end(), latinSingers.begin(), latinSingers.end());
  pinyinIds.insert(pinyinIds.end(), latinIds.begin(), latinIds.end());
  WriteFileAtomically(SingerListFileName(letter), JoinWithBar(pinyinSingers) + "\r\n");
  WriteFileAtomically(SongNameListFileName(letter), JoinWithBar(pinyinIds) + "\r\n");
  std::error_code ignored;
  std::filesystem::remove(BasePath() + "SingerList" + letter, ignored);
  std::filesystem::remove(BasePath() + "SongNameList" + letter, ignored);
}

void TSongDataBaseManager::GetSingerList(char letter, std::string& text) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  text = FirstLine(SingerListFileName(letter));
  if (text.empty()) {
    return;
  }
  std::vector<std::string> names = SplitAtBar(text);
  std::sort(names.begin(), names.end(), NameLess);
  // Names that begin with the latin letter itself go after the Chinese ones.
  auto beginsWithLetter = [letter](const std::string& name) {
    const char first = name.empty() ? '\0' : name[0];
    return (first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : first) == letter;
  };
  size_t front = 0;
  while (front < names.size() && beginsWithLetter(names[front])) {
    ++front;
  }
  std::rotate(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(front), names.end());
  text = JoinWithBar(names);
}

void TSongDataBaseManager::GetSongNameList(char letter, std::string& text) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  text = FirstLine(SongNameListFileName(letter));
}

void TSongDataBaseManager::AdoptFilesOf(const std::string& stagedBasePath) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  if (DataFileCount() != 1) {
    throw EFileError("cannot replace the song database " + BasePath() + ": it has more than one data file");
  }
  CloseSongListFiles();
  CloseFiles();
  // Ids waiting for the lists being replaced go with them.
  RemoveAlbumListJournals();
  const std::vector<std::string> from = SongDataBaseFileNames(stagedBasePath);
  const std::vector<std::string> to = SongDataBaseFileNames(BasePath());
  std::error_code error;
  // The header goes last, so an interrupted swap never shows a header over
  // foreign data files.
  for (size_t i = from.size(); i-- > 0;) {
    std::filesystem::rename(from[i], to[i], error);
    if (error) {
      break;
    }
  }
  OpenExisting();
  OpenSongListFiles();
  MergeWaitingFile();
  if (error) {
    throw EFileError("cannot replace the song database " + BasePath() + ": " + error.message());
  }
}

}  // namespace yoxa
