/*
 * Maps album records to TAlbumData and back by field position, and runs album queries on the
 * record database beneath. AlbumFieldNames fixes the positions that both conversions and the
 * database header rely on. Queries and teardown take SongDataBaseLock themselves, so a caller
 * already holding that mutex would deadlock.
 */
#include "service/stores/AlbumDataBaseManager.h"

namespace yoxa {

const TFieldItemArray& AlbumFieldNames() {
  static const TFieldItemArray fields{{"Name"}, {"Kind"}, {"Subkind"}, {"Time"}, {"Singer"}, {"Description"}};
  return fields;
}

TAlbumData AlbumFromRecord(const TDataInfo& record) {
  // A record with fewer items than fields yields empty strings: with four items, Singer and
  // Description stay empty.
  auto value = [&](size_t index) { return index < record.Items.size() ? record.Items[index].Value : std::string(); };
  TAlbumData album;
  album.Id = record.Id;
  album.Name = value(0);
  album.Kind = value(1);
  album.Subkind = value(2);
  album.Time = value(3);
  album.Singer = value(4);
  album.Description = value(5);
  return album;
}

TDataInfo RecordFromAlbum(const TAlbumData& album) {
  const TFieldItemArray& fields = AlbumFieldNames();
  // Must match AlbumFieldNames in order and count, since the loop below indexes this array up to
  // fields.size().
  const std::string values[] = {album.Name, album.Kind, album.Subkind, album.Time, album.Singer, album.Description};
  TDataInfo record;
  record.Id = album.Id;
  for (size_t i = 0; i < fields.size(); ++i) {
    record.Items.push_back({fields[i].Name, values[i]});
  }
  return record;
}

TAlbumDataBaseManager::TAlbumDataBaseManager(const std::string& basePath, uint8_t dataFileCount)
    : TAlbumDataBaseManager(std::unique_lock<std::mutex>(SongDataBaseLock), basePath, dataFileCount) {}

// The lock taken by the public constructor lives until this one has finished.
TAlbumDataBaseManager::TAlbumDataBaseManager(std::unique_lock<std::mutex>&&, const std::string& basePath,
                                             uint8_t dataFileCount)
    : TLocalDataManager(basePath, dataFileCount, AlbumFieldNames()) {
  // The search page asks for the albums of a singer.
  UseSearchIndex({"Name", "Singer"});
}

TAlbumDataBaseManager::~TAlbumDataBaseManager() {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  // The base destructor runs after this body has released the lock, so the files are closed here
  // while it is still held.
  CloseFiles();
}

int32_t TAlbumDataBaseManager::QueryAlbums(const TFilterArray& filters, int32_t pageSize, TAlbumDataArray& albums) {
  std::lock_guard<std::mutex> lock(SongDataBaseLock);
  TdataInfoArray records;
  Query(filters, pageSize, records);
  // Cleared only after Query returns, so an exception from it leaves the caller's list untouched.
  albums.clear();
  albums.reserve(records.size());
  for (const TDataInfo& record : records) {
    albums.push_back(AlbumFromRecord(record));
  }
  return static_cast<int32_t>(albums.size());
}

}  // namespace yoxa
