#include "service/stores/SongDataBaseManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_set>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {
namespace {

constexpr size_t kFieldAlbumId = 0;
constexpr size_t kFieldTimeCount = 8;
// The letters of the initial-letter lists: 'a' to 'z', '0' (digits), '1' (latin letters).
constexpr std::string_view kInitialLetters = "abcdefghijklmnopqrstuvwxyz01";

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

std::string ItemValue(const std::vector<std::string_view>& values, size_t index) {
  return index < values.size() ? std::string(values[index]) : std::string();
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

TSongData SongFromValues(int32_t id, const std::vector<std::string_view>& values) {
  TSongData song;
  song.Id = id;
  song.AlbumId = DecimalField(id, values, kFieldAlbumId);
  song.AlbumName = ItemValue(values, 1);
  song.AlbumKind = ItemValue(values, 2);
  song.AlbumSubkind = ItemValue(values, 3);
  song.AlbumTime = ItemValue(values, 4);
  song.Singer = ItemValue(values, 5);
  song.Description = ItemValue(values, 6);
  song.SongName = ItemValue(values, 7);
  song.TimeCount = DecimalField(id, values, kFieldTimeCount);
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
  std::vector<std::filesystem::path> files{BasePath() + "SonglistIndex.dat", BasePath() + "SonglistOverflowIndex.dat"};
  for (const char letter : kInitialLetters) {
    files.emplace_back(SingerListFileName(letter));
    files.emplace_back(SongNameListFileName(letter));
  }
  RemoveStaleTempFiles(files);
}

TSongDataBaseManager::~TSongDataBaseManager() {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  CloseSongListFiles();
  CloseFiles();
}

void TSongDataBaseManager::CloseSongListFiles() {
  SongListIndex_.Close();
  SongListOverflow_.Close();
}

void TSongDataBaseManager::CreateSongListFiles() {
  CloseSongListFiles();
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

int32_t TSongDataBaseManager::ReadWord(const TDataBaseFile& file, int64_t offset) const {
  char bytes[4];
  if (file.ReadAt(offset, bytes, 4) != 4) {
    throw EDataBaseError(kReadFileError);
  }
  return ReadInt32LE(bytes);
}

void TSongDataBaseManager::WriteWord(TDataBaseFile& file, int64_t offset, int32_t value) {
  if (!file.WriteAt(offset, Int32LE(value))) {
    throw EDataBaseError(kWriteFileError);
  }
}

int32_t TSongDataBaseManager::AppendOverflowCell() {
  const int64_t offset = SongListOverflow_.Size();
  if (offset > INT32_MAX - 8 || !SongListOverflow_.WriteAt(offset, std::string(8, '\0'))) {
    throw EDataBaseError(kWriteFileError);
  }
  return static_cast<int32_t>(offset);
}

void TSongDataBaseManager::EnsureSongListCapacity(int32_t albumId) {
  const int64_t entries = SongListEntryCount();
  if (entries >= albumId) {
    return;
  }
  const int64_t target = static_cast<int64_t>(albumId) + 5'000;
  if (!SongListIndex_.WriteAt(entries * 12, std::string(static_cast<size_t>(target - entries) * 12, '\0'))) {
    throw EDataBaseError(kWriteFileError);
  }
}

void TSongDataBaseManager::GetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds, bool takeLock) {
  std::unique_lock<std::mutex> lock(SongDataBaseLock, std::defer_lock);
  if (takeLock) {
    lock.lock();
  }
  songIds.clear();
  if (!IsValidRecordId(albumId) || !SongListIndex_.IsOpen() || albumId > SongListEntryCount()) {
    return;
  }
  const int64_t entry = static_cast<int64_t>(albumId - 1) * 12;
  const int32_t count = ReadWord(SongListIndex_, entry);
  if (count < 1) {
    return;
  }
  // A count beyond the cells the overflow file can hold, or a chain that loops,
  // is damage: it must not make the reader run on.
  const int64_t cells = (SongListOverflow_.Size() - 4) / 8;
  if (count - 1 > cells) {
    throw EDataBaseError(kReadFileError);
  }
  const int32_t first = ReadWord(SongListIndex_, entry + 4);
  if (first < 1) {
    throw EDataBaseError(kReadFileError);
  }
  songIds.reserve(static_cast<size_t>(count));
  songIds.push_back(first);
  int32_t next = ReadWord(SongListIndex_, entry + 8);
  while (static_cast<int32_t>(songIds.size()) < count) {
    if (next < 4) {
      throw EDataBaseError(kReadFileError);
    }
    const int32_t id = ReadWord(SongListOverflow_, next);
    if (id < 1) {
      throw EDataBaseError(kReadFileError);
    }
    songIds.push_back(id);
    next = ReadWord(SongListOverflow_, static_cast<int64_t>(next) + 4);
  }
}

void TSongDataBaseManager::SetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds) {
  std::vector<int32_t> ids;
  ids.swap(songIds);
  if (!IsValidRecordId(albumId) || !SongListIndex_.IsOpen()) {
    return;
  }
  // Every id is checked before anything is written: one bad id written into
  // the chain would make the whole album unreadable.
  if (!std::all_of(ids.begin(), ids.end(), [](int32_t id) { return IsValidRecordId(id); })) {
    throw EDataBaseError(kWriteFileError);
  }
  EnsureSongListCapacity(albumId);
  const int64_t entry = static_cast<int64_t>(albumId - 1) * 12;
  WriteWord(SongListIndex_, entry, static_cast<int32_t>(ids.size()));
  if (ids.empty()) {
    return;
  }
  WriteWord(SongListIndex_, entry + 4, ids[0]);
  if (ids.size() == 1) {
    return;
  }
  int32_t cell = ReadWord(SongListIndex_, entry + 8);
  if (cell < 1) {
    cell = AppendOverflowCell();
    WriteWord(SongListIndex_, entry + 8, cell);
  }
  for (size_t i = 1;; ++i) {
    WriteWord(SongListOverflow_, cell, ids[i]);
    if (i + 1 == ids.size()) {
      return;
    }
    int32_t next = ReadWord(SongListOverflow_, static_cast<int64_t>(cell) + 4);
    if (next < 1) {
      next = AppendOverflowCell();
      WriteWord(SongListOverflow_, static_cast<int64_t>(cell) + 4, next);
    }
    cell = next;
  }
}

bool TSongDataBaseManager::AddSong(const TSongData& song) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  const bool added = AddRecord(RecordFromSong(song));
  if (!IsValidRecordId(song.Id)) {
    return added;
  }
  std::vector<int32_t> ids;
  GetAlbumSongIds(song.AlbumId, ids, false);
  if (std::find(ids.begin(), ids.end(), song.Id) == ids.end()) {
    // Before the first greater id, as the lists are kept ascending.
    auto greater = std::find_if(ids.begin(), ids.end(), [&](int32_t id) { return id > song.Id; });
    ids.insert(greater, song.Id);
    SetAlbumSongIds(song.AlbumId, ids);
  }
  return added;
}

bool TSongDataBaseManager::DeleteSong(int32_t id) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  if (id > kMaxRecordId) {
    return false;
  }
  TSongData song;
  if (GetSong(id, song, false) >= 0) {
    std::vector<int32_t> ids;
    GetAlbumSongIds(song.AlbumId, ids, false);
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end()) {
      ids.erase(found);
      SetAlbumSongIds(song.AlbumId, ids);
    }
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
  QueryRows(filters, pageSize, [&](int32_t id, const std::vector<std::string_view>& values) {
    songs.push_back(SongFromValues(id, values));
  });
  return static_cast<int32_t>(songs.size());
}

int32_t TSongDataBaseManager::QuerySongsRange(int32_t from, int32_t to, TSongDataArray& songs) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  songs.clear();
  QueryRangeRows(from, to, [&](int32_t id, const std::vector<std::string_view>& values) {
    songs.push_back(SongFromValues(id, values));
  });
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
  if (error) {
    throw EFileError("cannot replace the song database " + BasePath() + ": " + error.message());
  }
}

}  // namespace yoxa
