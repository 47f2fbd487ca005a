/*
 * Reads and writes song lists and collections as files. Two of the formats are a six-byte header
 * and a scrambled XML document of records; the service's list is a header, compressed text and a
 * trailer, and is only read here. Writing runs from BuildDocument through Scramble to an atomic
 * file write, and reading runs back from ReadCapped through Unscramble and ParseDocument. Inner
 * functions throw on bad input, and the file-level ones turn that into a false result.
 */
#include "service/SongListFile.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <zlib.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"

namespace yoxa {
namespace {

constexpr std::string_view kSongListHeader = "Yoxa00";
// Compared as it stands with an upper-cased header, so it must stay in capitals.
constexpr std::string_view kServiceSongListHeader = "YOXA01";
constexpr std::string_view kCollectionHeader = "Yoxa50";
constexpr size_t kHeaderBytes = 6;
constexpr size_t kFieldsPerSong = 7;
constexpr const char* kRootName = "AllCommonInfomation";
constexpr const char* kNeverStamp = "18990101010101";

// The documents declare GB2312 but hold GBK (texts of the service carry bytes
// outside GB2312), so the declared name is read and written as GBK.
void InitXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlAddEncodingAlias("GBK", "GB2312");
  });
}

// Frees the whole tree, so xmlNode pointers taken from a document are valid only while its
// TXmlDocPtr lives.
struct TXmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

std::string Upper(std::string_view header) { return GbkUpperCase(header); }

// The node store's scrambled form: 0x11 to 0x14 never occur in the plain text
// (they become spaces), and every byte is complemented.
std::string Scramble(std::string_view plain) {
  std::string out(plain);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // For example 'A' (0x41) is stored as 0xBE, while 0x12 turns into 0x20 and is stored as 0xDF.
    // GBK double-byte characters have no byte in the replaced range, so they come through
    // unchanged.
    c = static_cast<char>(~((b >= 0x11 && b <= 0x14) ? 0x20 : b));
  }
  return out;
}

// Undoes Scramble; a stored 0xED, which would be 0x12, reads as a space.
std::string Unscramble(std::string_view scrambled) {
  std::string out(scrambled);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(~static_cast<unsigned char>(c));
    c = static_cast<char>((b >= 0x11 && b <= 0x14) ? 0x20 : b);
  }
  return out;
}

// Callers pass GBK, but libxml2 holds UTF-8 in memory, so each value is converted here and
// BuildDocument's dump converts it to the file's encoding.
void AddRecord(xmlNode* root, const std::string& id, const std::vector<std::pair<const char*, std::string>>& items) {
  xmlNode* node = xmlNewChild(root, nullptr, X("CommonInfo"), nullptr);
  xmlNewProp(node, X("Id"), X(GbkToUtf8(id).c_str()));
  xmlNewProp(node, X("ParentId"), X("0"));
  for (const auto& [name, value] : items) {
    xmlNewProp(node, X(name), X(GbkToUtf8(value).c_str()));
  }
}

// Serialises a document of top-level records as the node store saves it.
std::string BuildDocument(const std::function<void(xmlNode* root)>& addRecords) {
  InitXml();
  TXmlDocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewNode(nullptr, X(kRootName));
  // From here the document owns the root, so the tree is freed with doc even when addRecords
  // throws.
  xmlDocSetRootElement(doc.get(), root);
  xmlNewProp(root, X("Id"), X("0"));
  xmlNewProp(root, X("Stamp"), X(kNeverStamp));
  addRecords(root);
  xmlChar* memory = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc.get(), &memory, &size, "GB2312");
  if (memory == nullptr) {
    throw EFormatError("song-list document could not be serialised");
  }
  std::string bytes(reinterpret_cast<const char*>(memory), static_cast<size_t>(size));
  xmlFree(memory);
  return bytes;
}

TXmlDocPtr ParseDocument(const std::string& plain, const std::string& what) {
  InitXml();
  if (plain.empty()) {
    throw EFormatError(what + ": no document after the header");
  }
  if (plain.size() > static_cast<size_t>(INT32_MAX)) {
    throw EFormatError(what + ": document too large");
  }
  // The last error outlives the call that caused it; without the reset an old one could end up in
  // this document's message.
  xmlResetLastError();
  // No network, no external DTD, no entity substitution: a file from another
  // user cannot make the client read other files or fetch anything.
  TXmlDocPtr doc(xmlReadMemory(plain.data(), static_cast<int>(plain.size()), nullptr, nullptr,
                               XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
    const xmlError* error = xmlGetLastError();
    std::string message = what + ": not a readable song-list document";
    if (error != nullptr && error->message != nullptr) {
      std::string text = error->message;
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
      }
      message += " (line " + std::to_string(error->line) + ": " + text + ")";
    }
    throw EFormatError(message);
  }
  return doc;
}

// A missing attribute and an empty one both give an empty string. xmlGetProp returns a copy, hence
// the xmlFree.
std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, X(name));
  if (value == nullptr) {
    return {};
  }
  std::string text = Utf8ToGbk(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// Line breaks between tags are nodes too; leaving them out makes index 0 the first record.
std::vector<xmlNode*> ElementChildren(xmlNode* node) {
  std::vector<xmlNode*> children;
  for (xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      children.push_back(child);
    }
  }
  return children;
}

// The first record in document order whose Id is the id (the node store's FindById).
xmlNode* FindById(xmlNode* node, std::string_view id) {
  // Goes depth first: a child, then its whole subtree, then its next sibling. The node passed in
  // is not compared itself, so the root's own Id "0" is no match.
  for (xmlNode* child : ElementChildren(node)) {
    if (Attribute(child, "Id") == id) {
      return child;
    }
    if (xmlNode* found = FindById(child, id)) {
      return found;
    }
  }
  return nullptr;
}

// Expands a zlib stream in steps of 64 KB up to its end mark. The total is checked after each
// step, so the output passes the limit by at most one buffer before the exception.
std::string Inflate(std::string_view compressed, const std::string& what) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) {
    throw EFormatError(what + ": cannot start inflating");
  }
  std::string out;
  char buffer[64 * 1024];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // When the input runs out before the end mark, inflate can make no progress and returns
    // Z_BUF_ERROR, which ends the loop on cut data.
    if (status != Z_OK && status != Z_STREAM_END) {
      const std::string reason = status == Z_BUF_ERROR ? "the compressed data is cut short"
                                                       : std::string("the compressed data is damaged") +
                                                             (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : "");
      inflateEnd(&stream);
      throw EFormatError(what + ": " + reason);
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > kMaxInflatedSongListBytes) {
      inflateEnd(&stream);
      throw EFormatError(what + ": the song list inflates to more than " + std::to_string(kMaxInflatedSongListBytes) +
                         " bytes");
    }
  }
  inflateEnd(&stream);
  return out;
}

// Takes the ids out of a flat text in which seven fields make a song and the first is its id. An
// unfinished last group adds nothing: 15 fields give two ids, from fields 1 and 8.
std::string ParseServiceSongList(std::string_view bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes + kSongListTrailerBytes) {
    throw EFormatError(what + ": too short for a song list of the service");
  }
  std::string text = Inflate(bytes.substr(kHeaderBytes, bytes.size() - kHeaderBytes - kSongListTrailerBytes), what);
  // The text ends at the first NUL; without one, find returns npos, and min keeps the full length.
  text.resize(std::min(text.size(), text.find('\0')));
  std::string ids;
  std::string firstField;
  size_t fieldsInGroup = 0;
  size_t start = 0;
  while (true) {
    const size_t separator = text.find(kSongListFieldSeparator, start);
    const std::string_view field =
        std::string_view(text).substr(start, separator == std::string::npos ? std::string::npos : separator - start);
    if (fieldsInGroup == 0) {
      firstField = Utf8ToGbk(field);
    }
    if (++fieldsInGroup == kFieldsPerSong) {
      if (!ids.empty()) {
        ids += ',';
      }
      ids += firstField;
      fieldsInGroup = 0;
    }
    if (separator == std::string::npos) {
      break;
    }
    start = separator + kSongListFieldSeparator.size();
  }
  return ids;
}

std::string ReadCapped(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) {
    throw EFileError(fileName + ": cannot be opened");
  }
  // Asks for one byte more than allowed: a file of exactly the limit passes, and a longer one is
  // noticed without being read whole.
  std::string bytes(kMaxSongListFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case, so only
  // badbit counts as an error.
  if (in.bad()) {
    throw EFileError(fileName + ": cannot be read");
  }
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > kMaxSongListFileBytes) {
    throw EFormatError(fileName + ": larger than " + std::to_string(kMaxSongListFileBytes) + " bytes");
  }
  return bytes;
}

void SetError(std::string* error, const std::string& message) {
  if (error != nullptr) {
    *error = message;
  }
}

// The ids of a collection's "SongList", the numbers the collection can hold.
std::vector<int32_t> CollectionSongIds(const std::string& songList, const std::string& what) {
  std::vector<int32_t> ids;
  size_t start = 0;
  // With <= the loop also visits the empty piece after a final comma, which is then skipped.
  // "12,,345" gives the pieces "12", "" and "345", and so the ids 12 and 345.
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
    int32_t value = 0;
    const auto [ptr, status] = std::from_chars(id.data(), id.data() + id.size(), value);
    // from_chars stops at the first character that is no digit without reporting an error, so
    // "12a" is caught only by comparing ptr with the end.
    if (status != std::errc() || ptr != id.data() + id.size()) {
      throw EConvertError(what + ": song id \"" + std::string(id) + "\" is not a number");
    }
    ids.push_back(value);
  }
  return ids;
}

void RemoveDataBaseFiles(const std::string& basePath) {
  std::error_code ignored;
  for (const std::string& name : TSongDataBaseManager::SongDataBaseFileNames(basePath)) {
    std::filesystem::remove(name, ignored);
  }
}

}  // namespace

// Picks the reader by the header, ignoring letter case. A document without the song-list record
// gives an empty list, but an unknown header throws.
std::string ParseSongListBytes(std::string_view bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes) {
    throw EFormatError(what + ": shorter than a song-list header");
  }
  const std::string header = Upper(bytes.substr(0, kHeaderBytes));
  if (header == Upper(kSongListHeader)) {
    TXmlDocPtr doc = ParseDocument(Unscramble(bytes.substr(kHeaderBytes)), what);
    xmlNode* record = FindById(xmlDocGetRootElement(doc.get()), kSongListRecordId);
    return record == nullptr ? std::string() : Attribute(record, "SongList");
  }
  if (header == kServiceSongListHeader) {
    return ParseServiceSongList(bytes, what);
  }
  throw EFormatError(what + ": not a song-list file (header \"" + std::string(bytes.substr(0, kHeaderBytes)) + "\")");
}

TCollectionFileContent ParseCollectionBytes(std::string_view bytes, const std::string& what) {
  if (bytes.size() < kHeaderBytes || Upper(bytes.substr(0, kHeaderBytes)) != Upper(kCollectionHeader)) {
    throw EFormatError(what + ": not a collection file");
  }
  TXmlDocPtr doc = ParseDocument(Unscramble(bytes.substr(kHeaderBytes)), what);
  const std::vector<xmlNode*> records = ElementChildren(xmlDocGetRootElement(doc.get()));
  auto toRecord = [](xmlNode* node) {
    return TSongListRecord{Attribute(node, "Id"), Attribute(node, "Name"), Attribute(node, "SongList")};
  };
  // The collection is known by its place as well as its Name and Id. Later records are taken as
  // song lists without such a check.
  if (records.empty() || Attribute(records[0], "Name") != kCollectionRecordName ||
      Attribute(records[0], "Id") != kCollectionRecordId) {
    throw EFormatError(what + ": not a collection file (its first record is not the collection)");
  }
  TCollectionFileContent content;
  content.Collection = toRecord(records[0]);
  for (size_t i = 1; i < records.size(); ++i) {
    content.SongLists.push_back(toRecord(records[i]));
  }
  return content;
}

std::string BuildSongListBytes(const std::string& ids) {
  const std::string document =
      BuildDocument([&](xmlNode* root) { AddRecord(root, std::string(kSongListRecordId), {{"SongList", ids}}); });
  return std::string(kSongListHeader) + Scramble(document);
}

// The collection's record must be written first, because ParseCollectionBytes accepts it only
// there; the lists keep their order.
std::string BuildCollectionBytes(const TCollectionFileContent& content) {
  const std::string document = BuildDocument([&](xmlNode* root) {
    AddRecord(root, content.Collection.Id, {{"Name", content.Collection.Name}, {"SongList", content.Collection.SongList}});
    for (const TSongListRecord& list : content.SongLists) {
      AddRecord(root, list.Id, {{"Name", list.Name}, {"SongList", list.SongList}});
    }
  });
  return std::string(kCollectionHeader) + Scramble(document);
}

bool WriteSongListFile(const std::string& fileName, const std::string& ids, std::string* error) {
  try {
    WriteFileAtomically(fileName, BuildSongListBytes(ids));
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool ReadSongListFile(const std::string& fileName, std::string& ids, std::string* error) {
  // Cleared before the attempt, so a failed read leaves an empty list and not the caller's earlier
  // one.
  ids.clear();
  try {
    ids = ParseSongListBytes(ReadCapped(fileName), fileName);
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool ExportCollectionFile(const std::string& fileName, const std::string& ids, const TSongListRecords& songListTree,
                          std::string* error) {
  // Index 0 is passed over, index 1 is the collection's record and the rest are song lists, so a
  // tree of two exports no lists.
  if (songListTree.size() < 2) {
    SetError(error, fileName + ": the song-list tree holds no collection record");
    return false;
  }
  TCollectionFileContent content;
  content.Collection = {songListTree[1].Id, songListTree[1].Name, ids};
  content.SongLists.assign(songListTree.begin() + 2, songListTree.end());
  try {
    WriteFileAtomically(fileName, BuildCollectionBytes(content));
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

// Runs the full parse, so a matching header alone is not enough; a file that cannot be opened also
// gives false.
bool IsCollectionFile(const std::string& fileName) {
  try {
    ParseCollectionBytes(ReadCapped(fileName), fileName);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Gathers the songs in a second database beside the collection's files and hands it over last. A
// damaged file or a false from replaceSongLists ends the import before AdoptFilesOf is reached.
bool ImportCollectionFile(const std::string& fileName, TSongDataBaseManager& catalogue,
                          TSongDataBaseManager& collection, const TReplaceSongLists& replaceSongLists,
                          std::string* error) {
  const std::string staged = collection.BasePath() + "Import";
  try {
    const TCollectionFileContent content = ParseCollectionBytes(ReadCapped(fileName), fileName);
    const std::vector<int32_t> ids = CollectionSongIds(content.Collection.SongList, fileName);
    RemoveDataBaseFiles(staged);
    {
      // The inner block ends the life of imported before AdoptFilesOf works on the same files.
      TSongDataBaseManager imported(staged, 1);
      for (int32_t id : ids) {
        TSongData song;
        // Ids for which the catalogue returns a negative result are passed over without an error,
        // so the new collection can be shorter than the file's list.
        if (catalogue.GetSong(id, song, true) >= 0) {
          imported.AddSong(song);
        }
      }
    }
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

}  // namespace yoxa
