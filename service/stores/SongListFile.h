#pragma once
// Song-list files: a song list travels between users and between the client
// and the service as a file. Every file begins with a 6-byte header, compared
// after upper-casing:
//
//   ".slist" "YOXA00"  (written "Yoxa00") + a node store document, every byte
//                      complemented, with the record Id "1234" whose "SongList"
//                      holds the ids joined by ","
//   ".slist" "YOXA01"  (read only, as the service delivers it) + a zlib stream
//                      + 14 trailing bytes; the stream inflates to UTF-8 fields
//                      separated by A8 B2 BC C6 D0, 7 fields a song, the id first
//   ".slib"  "YOXA50"  (written "Yoxa50") + a complemented node store document:
//                      the collection (Id "1", Name "我的音乐收藏", SongList),
//                      then one record per custom song list (Id, Name, SongList)
//
// The documents are node stores (CommonInfoNodeManager.h), written and read by
// them, so a song-list file holds what a scrambled store file holds. Files come
// from other users, so reading has size caps and the documents are parsed
// without network access or a document type. Every file is written whole to a
// temporary name and renamed.
//
// The routines take the stores they work on as arguments: the player window,
// the request agent's song-list cache, the music pages and the program editor
// pass the shared catalogue, the user's collection and the song-list tree.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/stores/CommonInfoNodeManager.h"
#include "service/stores/SongDataBaseManager.h"

namespace yoxa {

inline constexpr size_t kMaxSongListFileBytes = 16u * 1024u * 1024u;
inline constexpr size_t kMaxInflatedSongListBytes = 32u * 1024u * 1024u;
inline constexpr size_t kSongListTrailerBytes = 14;
// The collection record's name, GBK "我的音乐收藏".
inline constexpr std::string_view kCollectionRecordName = "\xCE\xD2\xB5\xC4\xD2\xF4\xC0\xD6\xCA\xD5\xB2\xD8";
inline constexpr std::string_view kCollectionRecordId = "1";
inline constexpr std::string_view kSongListRecordId = "1234";
inline constexpr std::string_view kSongListFieldSeparator = "\xA8\xB2\xBC\xC6\xD0";

// One top-level record of the user's song-list tree (the node store
// "SongStructInfo.xml"): the search root "-1", the collection "1", the custom
// lists "2" on. Texts are GBK.
struct TSongListRecord {
  std::string Id;
  std::string Name;
  std::string SongList;  // ids joined by ","
};
using TSongListRecords = std::vector<TSongListRecord>;

// The records of a collection file.
struct TCollectionFileContent {
  TSongListRecord Collection;
  TSongListRecords SongLists;
};

// ---- Bytes <-> records (no files; errors name `what` and what was wrong) ---------

// The ids of a "YOXA00" or "YOXA01" file's bytes. Throws EFormatError.
std::string ParseSongListBytes(std::string_view bytes, const std::string& what);
// The records of a "YOXA50" file's bytes; throws EFormatError, also when the
// first record is not the collection.
TCollectionFileContent ParseCollectionBytes(std::string_view bytes, const std::string& what);
// A whole "Yoxa00" file.
std::string BuildSongListBytes(const std::string& ids);
// A whole "Yoxa50" file. Throws EFormatError when two records share an Id
// (or one has the root's Id "0"): a node store holds every Id once.
std::string BuildCollectionBytes(const TCollectionFileContent& content);

// ---- The routines --------------------------------------------------------------

// Writes ids as a "Yoxa00" file. False when it could not be written (the old
// file, if any, stays whole); error receives why.
bool WriteSongListFile(const std::string& fileName, const std::string& ids, std::string* error = nullptr);
// The ids of a "YOXA00" or "YOXA01" file. False, with ids empty and error
// saying why, for any other file, a file too large, truncated or damaged.
bool ReadSongListFile(const std::string& fileName, std::string& ids, std::string* error = nullptr);
// Writes a "Yoxa50" file: the collection record with the Id and Name of the
// tree's second top-level record and the given ids, then every following
// record of the tree. songListTree: the tree's top-level records in order.
bool ExportCollectionFile(const std::string& fileName, const std::string& ids, const TSongListRecords& songListTree,
                          std::string* error = nullptr);
// True when the file is a "YOXA50" file whose first record is the collection.
bool IsCollectionFile(const std::string& fileName);

// Replaces every custom song list of the tree (the records after the
// collection record) with these and saves the tree; false when that failed.
using TReplaceSongLists = std::function<bool(const TSongListRecords& songLists)>;

// Replaces the user's collection and custom song lists with a collection
// file's. The songs are read into a new store beside the collection (ids
// longer than 9 characters, such as uploaded songs, are skipped; songs the
// catalogue lacks are left out); only when every step worked are the song
// lists replaced and the new store put in place of the collection. On any
// failure (a file that is no collection file, an id that is no number, a
// failed write) nothing changes and error says why.
bool ImportCollectionFile(const std::string& fileName, TSongDataBaseManager& catalogue,
                          TSongDataBaseManager& collection, const TReplaceSongLists& replaceSongLists,
                          std::string* error = nullptr);

// Adds the songs of ids (comma-separated) that the catalogue has to the
// collection and makes them, in the given order, the "SongList" of the record
// of the tree whose Id is the number; then saves the tree (unscrambled) to
// treeFile. Ids longer than 9 characters (uploaded songs) are skipped, and a
// number no record has changes no list. An id that is not a decimal number
// raises EConvertError naming it: the songs added before it stay in the
// collection and the list and treeFile are not changed. A tree that cannot be
// saved raises EFileError and keeps its old list.
void ImportSongIdsIntoList(const std::string& ids, int32_t number, TSongDataBaseManager& catalogue,
                           TSongDataBaseManager& collection, TCommonInfoNodeManager& songListTree,
                           const std::filesystem::path& treeFile);

// ---- The same over the user's local stores (LocalStores.h) ----------------------

// The top-level records of the user's song-list tree (SongStructInfoManager);
// empty when the stores do not exist.
TSongListRecords SongListTreeRecords();
// ExportCollectionFile with the song-list tree of SongStructInfoManager.
bool ExportCollectionFile(const std::string& fileName, const std::string& ids, std::string* error = nullptr);
// ImportCollectionFile into MySongDataBase from SongDataBase; the custom song
// lists of SongStructInfoManager are replaced and the tree is saved as
// "SongStructInfo.xml" in UserDataPath.
bool ImportCollectionFile(const std::string& fileName, std::string* error = nullptr);
// ImportSongIdsIntoList from SongDataBase into MySongDataBase and the list of
// SongStructInfoManager, saved as "SongStructInfo.xml" in UserDataPath. Also
// raises EYoxaError when the stores have not been created.
void ImportSongIdsIntoList(const std::string& ids, int32_t number);

}  // namespace yoxa
