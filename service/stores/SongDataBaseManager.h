#pragma once
// The song catalogue ("Data/SongData") and the user's collection
// ("MySongData"): a record database with the song fields, the song-list index
// that lists the songs of each album, and the initial-letter lists of singers
// and song names that the search pages browse by letter.
//
//   B + "SonglistIndex.dat"          12 bytes per album: count, first song id,
//                                    offset of the first overflow cell (0 none)
//   B + "SonglistOverflowIndex.dat"  a zero word, then 8-byte cells: song id,
//                                    offset of the next cell (0 none)
//   B + "SonglistIndex.dat.waiting"  12 bytes per id added but not yet in its
//                                    album's list: album id, song id, check
//   B + "SingerList_1.0_" + L        singer names of letter L, "|"-joined, CR LF
//   B + "SongNameList_1.0_" + L      song ids of letter L, "|"-joined, CR LF
//
// Every operation holds SongDataBaseLock for its whole run, construction and
// destruction included: never create or free an instance while holding it.
// Operations with a takeLock argument take it only when asked, for callers
// that hold it already.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "service/stores/LocalDataManager.h"

namespace yoxa {

inline constexpr int32_t kNewSongListIndexEntries = 10'000;
// An index longer than this is cut back on opening (an album id asked for by
// mistake grows the index by the id), but never below its last album in use.
inline constexpr int32_t kSongListIndexCutThreshold = 210'000;
inline constexpr int32_t kSongListIndexCutEntries = 200'000;
// The longest initial-letter list read: a letter's songs of a whole catalogue,
// every id (at most seven digits) with its bar. A longer first line is a
// broken file, refused before it is read whole.
inline constexpr size_t kMaxLetterListBytes = (static_cast<size_t>(kMaxRecordId) + 1) * 8;

// The song fields in header order.
const TFieldItemArray& SongFieldNames();
// Record <-> song. A record's AlbumId or TimeCount that is no decimal integer
// raises EConvertError naming the record and the field.
TSongData SongFromRecord(const TDataInfo& record);
// The same from a record's values in header order, as a search reads them.
TSongData SongFromValues(int32_t id, const std::vector<std::string_view>& values);
TDataInfo RecordFromSong(const TSongData& song);

class TSongDataBaseManager : public TLocalDataManager {
 public:
  TSongDataBaseManager(const std::string& basePath, uint8_t dataFileCount);
  ~TSongDataBaseManager() override;

  // Stores the song; its id then joins its album's list (kept ascending), also
  // when the song was stored already. An id outside 1..9,999,999 is refused
  // and touches no list. An id that goes before others of its album reaches
  // the files once a quarter of the list waits, or before any other list
  // operation or the closing: the files end as adding one at a time makes them.
  // Until then it is kept in the waiting file, whose ids a killed run left are
  // merged into their lists when the files open next.
  bool AddSong(const TSongData& song);
  // Removes the id from its album's list and deletes the record.
  bool DeleteSong(int32_t id);
  // The record's offset, -1 for an id outside 1..9,999,999, absent or unreadable.
  int64_t GetSong(int32_t id, TSongData& song, bool takeLock);
  int32_t QuerySongs(const TFilterArray& filters, int32_t pageSize, TSongDataArray& songs);
  // QuerySongs handing each song, in order, to `song` (under the database's
  // lock) instead of collecting them: a caller that makes rows of its own from
  // 100,000 songs holds no second copy of them.
  using TSongSink = std::function<void(TSongData&& song)>;
  int32_t QuerySongsEach(const TFilterArray& filters, int32_t pageSize, const TSongSink& song);
  int32_t QuerySongsRange(int32_t from, int32_t to, TSongDataArray& songs);
  // The album's song ids in stored order (the list is cleared first).
  // Throws EDataBaseError(kReadFileError) for a damaged list.
  void GetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds, bool takeLock);
  // Writes the list as the album's songs; the list is empty afterwards. Takes
  // no lock (its callers hold it). A list holding an id outside 1..9,999,999
  // raises EDataBaseError(kWriteFileError) and writes nothing; a chain whose
  // cells point outside the overflow file raises kReadFileError.
  void SetAlbumSongIds(int32_t albumId, std::vector<int32_t>& songIds);
  // Empties the database and its song-list files; the letter lists stay.
  void Clear();
  // letter: 'a' to 'z', '0' (digits) or '1' (latin letters).
  void BuildInitialLists(char letter);
  void GetSingerList(char letter, std::string& text);
  void GetSongNameList(char letter, std::string& text);

  // Replaces this database's files with those of the database at stagedBasePath
  // (made by the caller with the same fields and closed) and opens them.
  // The staged files are renamed, so they are gone afterwards.
  void AdoptFilesOf(const std::string& stagedBasePath);

  std::string SingerListFileName(char letter) const;
  std::string SongNameListFileName(char letter) const;
  // Every file of a song database at basePath with one data file.
  static std::vector<std::string> SongDataBaseFileNames(const std::string& basePath);

 private:
  TSongDataBaseManager(std::unique_lock<std::mutex>&& lock, const std::string& basePath, uint8_t dataFileCount);
  void OpenSongListFiles();
  void CreateSongListFiles();
  void CloseSongListFiles();
  int64_t SongListEntryCount() const;
  // Whether the index has an entry for the album (asks the file's size only
  // for an album beyond the entries known).
  bool HasSongListEntry(int32_t albumId);
  void EnsureSongListCapacity(int32_t albumId);
  // Maps the overflow file as it is now; its size.
  int64_t MapOverflowFile();
  // One album's list as it lies in the files (defined in the source).
  struct TAlbumChain;
  // The album's entry and, with withCells, the cells of its list, read
  // through the overflow file's mapping. Nothing for an album without an entry.
  void ReadAlbumChain(int32_t albumId, TAlbumChain& chain, bool withCells);
  void ReadOverflowCell(int64_t offset, int32_t& id, int32_t& next) const;
  // Writes ids as the album's list over the chain as read, where ids[0..from)
  // are already stored as they stand: only the positions from `from` on, the
  // cells the list grows into and the count are written.
  void WriteAlbumChain(int32_t albumId, TAlbumChain& chain, const std::vector<int32_t>& ids, size_t from);
  // The album's list with its cells: the one kept after the last write when
  // it is this album's, else read from the files. Nothing stays kept.
  std::unique_ptr<TAlbumChain> TakeAlbumChain(int32_t albumId);
  // Keeps the list as the files now hold it, for the next change of its album.
  void KeepAlbumChain(std::unique_ptr<TAlbumChain> chain);
  // Writes the ids of the chain that wait (added before others of its album)
  // into its list in one go; the kept chain's, before anything else reads or
  // changes the song-list files.
  void WriteWaitingSongs(TAlbumChain& chain);
  void WriteKeptSongs();
  // The list part of AddSong; journal: whether an id that waits is appended
  // to the waiting file (not while that file's own ids are merged).
  void AddToAlbumList(int32_t albumId, int32_t songId, bool journal);
  std::string WaitingFileName() const;
  // Appends the id to the waiting file; false when it could not, and the
  // caller writes the waiting ids now.
  bool JournalWaitingSong(int32_t albumId, int32_t songId);
  // After the waiting ids reached the lists: the waiting file is emptied.
  void EmptyWaitingFile();
  // Merges the ids a killed run left in the waiting file into their lists.
  void MergeWaitingFile();
  // A merge rewrites cells of a list in place, which a kill can leave half
  // done: the whole list it writes is kept in this file first, and an opening
  // that finds it writes that list again.
  std::string MergingFileName() const;
  void RedoInterruptedMerge();
  // The waiting and merging files and the ids they keep go, where the lists
  // they are for are emptied or replaced (the song-list files closed).
  void RemoveAlbumListJournals() const;
  void WriteAt(TDataBaseFile& file, int64_t offset, std::string_view bytes);

  TDataBaseFile SongListIndex_;
  TDataBaseFile SongListOverflow_;
  int64_t KnownSongListEntries_ = 0;  // the index has at least these entries
  // The album list last written, as the files hold it, with the ids added to
  // it that wait to be written; every write of another list and every
  // reopening of the files drops it. Only this object writes them.
  std::unique_ptr<TAlbumChain> KeptChain_;
  // The waiting file, opened with the first id that waits; its size. Not
  // usable after a failed write of it or of the ids it holds: it then keeps
  // them for the next opening, and later ids that go before others are
  // written at once.
  TDataBaseFile WaitingFile_;
  int64_t WaitingFileSize_ = 0;
  bool WaitingFileUsable_ = true;
};

}  // namespace yoxa
