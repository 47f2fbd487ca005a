/*
 * Converts song-id lists and whole collections to files and back, and merges them into the user's
 * song databases. A six-byte header picks the layout: the local kinds carry a scrambled node-store
 * document, the service kind a zlib stream followed by a trailer. Parsing and building work on
 * bytes in memory and report trouble by throwing; the functions taking a file name wrap them and
 * turn exceptions into a false result. A collection import fills a staged database first and swaps
 * it in last, so bad input leaves the collection's files alone. The final overloads fetch the
 * user's stores and pass them to the general versions.
 */
#include "service/stores/SongListFile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Inflate.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/LocalStores.h"
#include "service/stores/CommonInfoNodeManager.h"

namespace yoxa {
namespace {

constexpr std::string_view kSongListHeader = "Yoxa00";
// Must stay in capitals: ParseSongListBytes compares it with the upper-cased header of the file
// without upper-casing this side.
constexpr std::string_view kServiceSongListHeader = "YOXA01";
constexpr std::string_view kCollectionHeader = "Yoxa50";
// All three headers have exactly this length; the document or compressed data begins right after
// it.
constexpr size_t kHeaderBytes = 6;
// In the service's text each song takes seven fields in a row, of which only the first, the id, is
// used.
constexpr size_t kFieldsPerSong = 7;

// Headers are compared in capitals, so "yoxa00" and "YOXA00" open the same kind of file.
std::string Upper(std::string_view header) { return GbkUpperCase(header); }

// Appends a top-level record (ParentId "0") to the file's store. The store
// holds every Id once, and "0" is its root's: an Id already there cannot be
// written without the reader taking one record for the other.
void AddRecord(TCommonInfoNodeManager& store, std::string_view id, TCommonItemArray items) {
  if (store.AddInfo(nullptr, TCommonInfo{"0", std::string(id), std::move(items)}) == nullptr) {
    throw EFormatError("the record Id \"" + std::string(id) + "\" is already in the document");
  }
}

// The file: its header, then the store scrambled as a scrambled store file is saved.
std::string FileBytes(std::string_view header, const TCommonInfoNodeManager& store) {
  // LoadDocument is the counterpart: it cuts the header off and unscrambles the rest. The header
  // itself stays plain, so the kind can be told before anything is unscrambled.
  return std::string(header) + store.SaveToBytes(true);
}

// Loads the scrambled document after the header into store. Throws
// EFormatError naming what when there is none or it is not readable.
void LoadDocument(std::string_view bytes, TCommonInfoNodeManager& store, const std::string& what) {
  // A file of exactly six bytes is refused here too, since it holds a header and nothing to
  // unscramble.
  if (bytes.size() <= kHeaderBytes) {
    throw EFormatError(what + ": no document after the header");
  }
  if (!store.LoadFromStream(UnscrambleStoreBytes(std::string(bytes.substr(kHeaderBytes))))) {
    // The store's reason without its own "node store: " lead, as the file is named already.
    constexpr std::string_view kStoreLead = "node store: ";
    std::string_view reason = store.LastError();
    if (reason.substr(0, kStoreLead.size()) == kStoreLead) {
      reason.remove_prefix(kStoreLead.size());
    }
    throw EFormatError(what + ": not a readable song-list document (" + std::string(reason) + ")");
  }
}

// Inflates with a limit on the output, so a small file cannot grow without bound in memory, and
// turns each fault into an EFormatError naming the file. Damaged leaves the switch and ends in the
// throw below it, which adds zlib's own reason when there is one.
std::string Inflate(std::string_view compressed, const std::string& what) {
  try {
    return InflateZlib(compressed, kMaxInflatedSongListBytes);
  } catch (const EInflateError& error) {
    switch (error.Fault()) {
      case TInflateFault::CannotStart:
        throw EFormatError(what + ": cannot start inflating");
      case TInflateFault::TooLarge:
        throw EFormatError(what + ": the song list inflates to more than " + std::to_string(kMaxInflatedSongListBytes) +
                           " bytes");
      case TInflateFault::CutShort:
        throw EFormatError(what + ": the compressed data is cut short");
      case TInflateFault::Damaged:
        break;
    }
    throw EFormatError(what + ": the compressed data is damaged" +
                       (error.ZlibReason().empty() ? std::string() : " (" + error.ZlibReason() + ")"));
  }
}

// A song's id field: UTF-8 text of a decimal id, that is its digits. Anything
// else (bytes that are no UTF-8, other characters, nothing) is no list the
// service wrote; taken as text it would give ids such as "??12".
std::string_view ServiceSongId(std::string_view field, size_t song, const std::string& what) {
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw EFormatError(what + ": the id of song " + std::to_string(song) + " is not a decimal number");
  }
  return field;
}

// Takes the id from each complete group of seven fields and joins the ids with commas. With 15
// fields, numbered from 0, fields 0 and 7 are the ids; field 14 opens a group that never fills and
// is dropped. Text with fewer than seven fields gives an empty list, not an error.
std::string ParseServiceSongList(std::string_view bytes, const std::string& what) {
  // Without this check the length computed for the compressed part would wrap around, being
  // unsigned.
  if (bytes.size() < kHeaderBytes + kSongListTrailerBytes) {
    throw EFormatError(what + ": too short for a song list of the service");
  }
  std::string text = Inflate(bytes.substr(kHeaderBytes, bytes.size() - kHeaderBytes - kSongListTrailerBytes), what);
  // The text ends at its first NUL. Without one, find returns npos, the largest size_t, and min
  // keeps the whole text.
  text.resize(std::min(text.size(), text.find('\0')));
  std::string ids;
  std::string_view firstField;
  size_t fieldsInGroup = 0;
  size_t songs = 0;
  size_t start = 0;
  while (true) {
    const size_t separator = text.find(kSongListFieldSeparator, start);
    const std::string_view field =
        std::string_view(text).substr(start, separator == std::string::npos ? std::string::npos : separator - start);
    // The id is only remembered here; it is checked once the seventh field arrives, so the empty
    // field after a trailing separator does no harm.
    if (fieldsInGroup == 0) {
      firstField = field;
    }
    if (++fieldsInGroup == kFieldsPerSong) {
      if (!ids.empty()) {
        ids += ',';
      }
      ids += ServiceSongId(firstField, ++songs, what);
      fieldsInGroup = 0;
    }
    // The test comes after the field was counted, because the last field has no separator behind
    // it and may be the one that completes a song.
    if (separator == std::string::npos) {
      break;
    }
    start = separator + kSongListFieldSeparator.size();
  }
  return ids;
}

// Writes a song-list file whole; what an earlier write that never finished
// left beside it goes first.
void WriteSongListBytes(const std::string& fileName, std::string_view bytes) {
  RemoveStaleTempFiles(fileName);
  WriteFileAtomically(fileName, bytes);
}

// Temporary files of an unfinished write are removed on reading as well, so even a mere look at a
// file, as in IsCollectionFile, touches the folder.
std::string ReadCapped(const std::string& fileName) {
  RemoveStaleTempFiles(fileName);
  return ReadWholeFileCapped(fileName, kMaxSongListFileBytes);
}

// Callers may pass a null pointer when they do not want the message.
void SetError(std::string* error, const std::string& message) {
  if (error != nullptr) {
    *error = message;
  }
}

// Calls visit with each id of a "SongList" that the collection can hold, as
// text and as its number, in order. Throws EConvertError naming what and the
// id for one that is not a decimal number, after visiting those before it.
void ForEachCollectionSongId(const std::string& songList, const std::string& what,
                             const std::function<void(std::string_view id, int32_t number)>& visit) {
  size_t start = 0;
  // The comparison includes the size so that the piece after the last comma is looked at too;
  // start then becomes size + 1 and the loop ends. An empty list makes one round with an empty id,
  // which is skipped.
  while (start <= songList.size()) {
    size_t comma = songList.find(',', start);
    if (comma == std::string::npos) {
      comma = songList.size();
    }
    const std::string_view id = std::string_view(songList).substr(start, comma - start);
    start = comma + 1;
    // Uploaded songs (14 characters) never go into the collection.
    if (id.empty() || id.size() > 9) {
      continue;
    }
    // At most nine characters get here, and 999,999,999 still fits int32_t. The number may still
    // lie outside the ids a database holds; GetSong answers -1 for those and the callers pass over
    // them.
    int32_t value = 0;
    const auto [ptr, status] = std::from_chars(id.data(), id.data() + id.size(), value);
    // Both tests are needed: "12a" converts to 12 without an error but stops before the "a". For
    // "12,,abc" 12 is visited, the empty piece skipped, and "abc" raises.
    if (status != std::errc() || ptr != id.data() + id.size()) {
      throw EConvertError(what + ": song id \"" + std::string(id) + "\" is not a number");
    }
    visit(id, value);
  }
}

// The ids of a collection's "SongList", the numbers the collection can hold.
std::vector<int32_t> CollectionSongIds(const std::string& songList, const std::string& what) {
  // Collecting every number before use lets a malformed id stop an import before any database is
  // created.
  std::vector<int32_t> ids;
  ForEachCollectionSongId(songList, what, [&ids](std::string_view, int32_t number) { ids.push_back(number); });
  return ids;
}

// Files that are not there, or cannot be removed, are passed over, so this can run before the
// staged files exist and again after a failure.
void RemoveDataBaseFiles(const std::string& basePath) {
  std::error_code ignored;
  for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(basePath)) {
    std::filesystem::remove(name, ignored);
  }
}

}  // namespace

// Returns the comma-separated ids of either list kind. A readable local document without the
// song-list record counts as an empty list, while an unknown header raises. A collection file is
// refused here; ParseCollectionBytes reads it.
std::string ParseSongListBytes(std::string_view bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes) {
    throw EFormatError(what + ": shorter than a song-list header");
  }
  const std::string header = Upper(bytes.substr(0, kHeaderBytes));
  if (header == Upper(kSongListHeader)) {
    TCommonInfoNodeManager store;
    LoadDocument(bytes, store, what);
    TCommonInfoNode* record = nullptr;
    return store.FindById(kSongListRecordId, record) ? record->GetAttr("SongList") : std::string();
  }
  if (header == kServiceSongListHeader) {
    return ParseServiceSongList(bytes, what);
  }
  throw EFormatError(what + ": not a song-list file (header \"" + std::string(bytes.substr(0, kHeaderBytes)) + "\")");
}

// The order of the records matters: the first must be the collection, by both name and Id, and
// each sibling after it becomes a song list in file order.
TCollectionFileContent ParseCollectionBytes(std::string_view bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes || Upper(bytes.substr(0, kHeaderBytes)) != Upper(kCollectionHeader)) {
    throw EFormatError(what + ": not a collection file");
  }
  TCommonInfoNodeManager store;
  LoadDocument(bytes, store, what);
  auto toRecord = [](const TCommonInfoNode* node) {
    return TSongListRecord{node->GetId(), node->GetAttr("Name"), node->GetAttr("SongList")};
  };
  const TCommonInfoNode* first = store.GetFirstChild();
  if (first == nullptr || first->GetAttr("Name") != kCollectionRecordName || first->GetId() != kCollectionRecordId) {
    throw EFormatError(what + ": not a collection file (its first record is not the collection)");
  }
  TCollectionFileContent content;
  content.Collection = toRecord(first);
  for (const TCommonInfoNode* node = first->GetNextSibling(); node != nullptr; node = node->GetNextSibling()) {
    content.SongLists.push_back(toRecord(node));
  }
  return content;
}

std::string BuildSongListBytes(const std::string& ids) {
  TCommonInfoNodeManager store;
  AddRecord(store, kSongListRecordId, {{"SongList", ids}});
  return FileBytes(kSongListHeader, store);
}

// The collection goes in first because ParseCollectionBytes expects it there. The content's
// collection record must carry kCollectionRecordName and kCollectionRecordId, or the result will
// not be read back. A song list repeating an Id already added raises EFormatError.
std::string BuildCollectionBytes(const TCollectionFileContent& content) {
  TCommonInfoNodeManager store;
  AddRecord(store, content.Collection.Id,
            {{"Name", content.Collection.Name}, {"SongList", content.Collection.SongList}});
  for (const TSongListRecord& list : content.SongLists) {
    AddRecord(store, list.Id, {{"Name", list.Name}, {"SongList", list.SongList}});
  }
  return FileBytes(kCollectionHeader, store);
}

bool WriteSongListFile(const std::string& fileName, const std::string& ids, std::string* error) {
  try {
    WriteSongListBytes(fileName, BuildSongListBytes(ids));
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool ReadSongListFile(const std::string& fileName, std::string& ids, std::string* error) {
  // Cleared up front and assigned only after a successful parse, so a failed read leaves the list
  // empty rather than holding the caller's earlier ids.
  ids.clear();
  try {
    ids = ParseSongListBytes(ReadCapped(fileName), fileName);
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

// Record 0 of the tree is left out, record 1 gives the collection's Id and name, and those from 2
// on are the song lists: of four records, 2 and 3 are written as lists. The collection's songs
// come from ids, not from the tree's own "SongList".
bool ExportCollectionFile(const std::string& fileName, const std::string& ids, const TSongListRecords& songListTree,
                          std::string* error) {
  if (songListTree.size() < 2) {
    SetError(error, fileName + ": the song-list tree holds no collection record");
    return false;
  }
  TCollectionFileContent content;
  content.Collection = {songListTree[1].Id, songListTree[1].Name, ids};
  content.SongLists.assign(songListTree.begin() + 2, songListTree.end());
  std::string bytes;
  try {
    bytes = BuildCollectionBytes(content);
  } catch (const std::exception& e) {
    // Errors in building name only the record, so the file name is put before them; those from
    // writing below are passed on as they are.
    SetError(error, fileName + ": " + e.what());
    return false;
  }
  try {
    WriteSongListBytes(fileName, bytes);
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

// Parses the whole file, not just the header, so true means its document loads and begins with the
// collection record. A file that cannot be read gives false as well.
bool IsCollectionFile(const std::string& fileName) {
  try {
    ParseCollectionBytes(ReadCapped(fileName), fileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Builds the new collection beside the old one from the catalogue's records; ids the catalogue
// lacks are left out without an error. Neither database's lock may be held by the caller, as the
// calls here take it themselves.
bool ImportCollectionFile(const std::string& fileName, TSongDataBaseManager& catalogue,
                          TSongDataBaseManager& collection, const TReplaceSongLists& replaceSongLists,
                          std::string* error) {
  const std::string staged = collection.BasePath() + "Import";
  try {
    const TCollectionFileContent content = ParseCollectionBytes(ReadCapped(fileName), fileName);
    const std::vector<int32_t> ids = CollectionSongIds(content.Collection.SongList, fileName);
    // Staged files from an earlier run would otherwise be opened and their songs mixed into this
    // import.
    RemoveDataBaseFiles(staged);
    {
      // The inner block closes the staged database before AdoptFilesOf renames its files, which
      // requires them closed.
      TSongDataBaseManager imported(staged, 1);
      for (int32_t id : ids) {
        TSongData song;
        if (catalogue.GetSong(id, song, true) >= 0) {
          imported.AddSong(song);
        }
      }
    }
    // Saving the lists comes before the swap, so when it fails the staged files are discarded and
    // the collection keeps its own. An empty function skips this step.
    if (replaceSongLists && !replaceSongLists(content.SongLists)) {
      throw EFileError(fileName + ": the song lists could not be saved");
    }
    collection.AdoptFilesOf(staged);
    return true;
  } catch (const std::exception& e) {
    RemoveDataBaseFiles(staged);
    SetError(error, e.what());
    return false;
  }
}

// Adds the catalogue's songs among ids to the collection and makes them the whole content of the
// numbered list, replacing what it held. For "5,99,7" with 99 absent from the catalogue, the list
// becomes "5,7".
void ImportSongIdsIntoList(const std::string& ids, int32_t number, TSongDataBaseManager& catalogue,
                           TSongDataBaseManager& collection, TCommonInfoNodeManager& songListTree,
                           const std::filesystem::path& treeFile) {
  std::string validIds;
  // The songs join the collection one by one, so those before an id that is
  // no number stay there when it raises.
  ForEachCollectionSongId(ids, "song list " + std::to_string(number), [&](std::string_view id, int32_t songId) {
    TSongData song;
    if (catalogue.GetSong(songId, song, true) < 0) {
      return;
    }
    collection.AddSong(song);
    if (!validIds.empty()) {
      validIds += ',';
    }
    validIds += id;
  });
  TCommonInfoNode* list = nullptr;
  std::string previous;
  if (songListTree.FindById(std::to_string(number), list)) {
    previous = list->GetAttr("SongList");
    list->SetAttr("SongList", validIds);
  }
  if (!songListTree.SaveToFile(treeFile, false)) {
    // The tree in memory keeps showing what is on disk.
    if (list != nullptr) {
      list->SetAttr("SongList", previous);
    }
    throw EFileError(songListTree.LastError());
  }
}

// ---- Over the user's local stores ------------------------------------------------

TSongListRecords SongListTreeRecords() {
  // Stays empty when there is no tree, and an export then fails for want of a collection record.
  TSongListRecords records;
  const std::shared_ptr<TCommonInfoNodeManager> tree = SongStructInfoManager.Get();
  if (!tree) return records;
  for (TCommonInfoNode* node = tree->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
    records.push_back({node->GetId(), node->GetAttr("Name"), node->GetAttr("SongList")});
  }
  return records;
}

bool ExportCollectionFile(const std::string& fileName, const std::string& ids, std::string* error) {
  return ExportCollectionFile(fileName, ids, SongListTreeRecords(), error);
}

bool ImportCollectionFile(const std::string& fileName, std::string* error) {
  const auto catalogue = SongDataBase.Get();
  const auto collection = MySongDataBase.Get();
  const auto tree = SongStructInfoManager.Get();
  if (!catalogue || !collection || !tree) {
    if (error) *error = fileName + ": the user's local stores have not been created";
    return false;
  }
  // The reference to tree stays valid because the function is used only during the import call
  // below.
  const TReplaceSongLists replace = [&tree](const TSongListRecords& songLists) {
    // Every top-level record after the collection record gives way to the file's lists.
    TCommonInfoNode* collectionRecord = nullptr;
    for (TCommonInfoNode* node = tree->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      if (node->GetId() == kCollectionRecordId) collectionRecord = node;
    }
    std::vector<TCommonInfoNode*> doomed;
    // Without a collection record every top-level record gives way, so collecting starts at once.
    bool after = collectionRecord == nullptr;
    for (TCommonInfoNode* node = tree->GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
      // Testing before the flag is set keeps the collection record itself: of X, collection, A, B
      // only A and B are collected.
      if (after) doomed.push_back(node);
      if (node == collectionRecord) after = true;
    }
    // Deletion waits until the walk is over, so that the walk never has to step on from a deleted
    // node.
    for (TCommonInfoNode* node : doomed) tree->DeleteNode(node);
    for (const TSongListRecord& list : songLists) {
      tree->AddInfo(nullptr, TCommonInfo{"0", list.Id, {{"Name", list.Name}, {"SongList", list.SongList}}});
    }
    // A failed save returns false, which stops the import before the collection's files are
    // replaced.
    return tree->SaveToFile(std::filesystem::path(UserDataPath) / kSongStructInfoFileName, false);
  };
  return ImportCollectionFile(fileName, *catalogue, *collection, replace, error);
}

// Raises where the collection import would return false, since there is no error argument to carry
// the message.
void ImportSongIdsIntoList(const std::string& ids, int32_t number) {
  const auto catalogue = SongDataBase.Get();
  const auto collection = MySongDataBase.Get();
  const auto tree = SongStructInfoManager.Get();
  if (!catalogue || !collection || !tree) {
    throw EYoxaError("song list " + std::to_string(number) + ": the user's local stores have not been created");
  }
  ImportSongIdsIntoList(ids, number, *catalogue, *collection, *tree,
                        std::filesystem::path(UserDataPath) / kSongStructInfoFileName);
}

}  // namespace yoxa
