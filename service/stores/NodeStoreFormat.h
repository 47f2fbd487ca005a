#pragma once
// The file format of the node stores: the bytes of a store file to its XML
// document and back, the scrambled form, and which names a file can hold. No
// file, no store: the node store reads and writes its files around these.
#include <cstdint>
#include <string>
#include <string_view>

struct _xmlDoc;

namespace yoxa {

// The files declare "GB2312" but hold GBK: the service's own texts carry
// characters outside GB2312 (the full-width quote "〞" among them), which a
// strict GB2312 decoder rejects.
inline constexpr const char* kStoreEncoding = "GB2312";
// A store file larger than this is not read (stores hold a few thousand records).
inline constexpr std::uintmax_t kMaxNodeStoreBytes = 32u * 1024u * 1024u;

// The scrambled form of a store file. Bytes 0x11 to 0x14 never occur in the
// plain text of a scrambled store: they become spaces both ways.
std::string ScrambleStoreBytes(std::string plain);
std::string UnscrambleStoreBytes(std::string scrambled);

// The parser set up for store files (once a process), with GBK read as the
// files' declared encoding.
void EnsureXmlReady();

// Whether the UTF-8 text is an XML name.
bool IsXmlName(const std::string& utf8Name);
// Whether the file's encoding holds every character of the text. One it lacks
// is written as a character reference, which XML allows in texts but not in
// names: a name with one makes the whole file unreadable.
bool IsEncodable(const std::string& utf8);
// Whether the name can go into a store file and read back as itself.
bool IsWritableName(const std::string& utf8Name);

// Bytes of a store file (plain) to its document; nullptr with the reason in
// error (for XML, with its line). No network, no external entities, no
// document type; at most kMaxNodeStoreBytes.
_xmlDoc* ParseStoreDocument(std::string_view bytes, std::string& error);
// The bytes of a store file of the document (scrambled when asked). Throws
// EFormatError, naming what is wrong, when those bytes would not load again.
std::string WriteStoreDocument(_xmlDoc* document, bool scrambled);

}  // namespace yoxa
