#pragma once
// The album catalogue ("Data/AlbumData"): a record database with the album
// fields, searched by the music pages. Every operation, construction and
// destruction included, holds SongDataBaseLock for its whole run.
#include <cstdint>
#include <mutex>
#include <string>

#include "service/PublicUnit.h"
#include "service/stores/LocalDataManager.h"

namespace yoxa {

// The album fields in header order.
const TFieldItemArray& AlbumFieldNames();
TAlbumData AlbumFromRecord(const TDataInfo& record);
TDataInfo RecordFromAlbum(const TAlbumData& album);

class TAlbumDataBaseManager : public TLocalDataManager {
 public:
  TAlbumDataBaseManager(const std::string& basePath, uint8_t dataFileCount);
  ~TAlbumDataBaseManager() override;

  int32_t QueryAlbums(const TFilterArray& filters, int32_t pageSize, TAlbumDataArray& albums);

 private:
  TAlbumDataBaseManager(std::unique_lock<std::mutex>&& lock, const std::string& basePath, uint8_t dataFileCount);
};

}  // namespace yoxa
