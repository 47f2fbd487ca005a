#include "service/stores/NodeStoreFormat.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/TextCodec.h"

namespace yoxa {

namespace {

std::string ReplaceReservedBytes(std::string bytes) {
  for (char& c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x11 && byte <= 0x14) {
      c = ' ';
    }
  }
  return bytes;
}

std::string Complement(std::string bytes) {
  for (char& c : bytes) {
    c = static_cast<char>(~static_cast<unsigned char>(c));
  }
  return bytes;
}

// The first element or attribute name of the document that the file's
// encoding cannot hold, as a reason; empty when there is none. A document
// loaded from a file declared in another encoding may hold such names.
std::string UnwritableNameIn(xmlDoc* document) {
  std::vector<xmlNode*> pending{xmlDocGetRootElement(document)};
  while (!pending.empty()) {
    xmlNode* element = pending.back();
    pending.pop_back();
    if (element == nullptr) {
      continue;
    }
    const std::string name = reinterpret_cast<const char*>(element->name);
    if (!IsEncodable(name)) {
      return "the element name \"" + name + "\" cannot be written as " + kStoreEncoding;
    }
    for (const xmlAttr* attribute = element->properties; attribute != nullptr; attribute = attribute->next) {
      const std::string attributeName = reinterpret_cast<const char*>(attribute->name);
      if (!IsEncodable(attributeName)) {
        return "the attribute name \"" + attributeName + "\" cannot be written as " + kStoreEncoding;
      }
    }
    for (xmlNode* child = xmlFirstElementChild(element); child != nullptr; child = xmlNextElementSibling(child)) {
      pending.push_back(child);
    }
  }
  return {};
}

// The first error the parser raised on this thread during ParseStoreDocument;
// nothing is printed.
thread_local std::string* FirstXmlError = nullptr;

void CollectXmlError(void*, xmlErrorPtr error) {
  if (FirstXmlError == nullptr || !FirstXmlError->empty() || error == nullptr || error->level < XML_ERR_ERROR) {
    return;
  }
  std::string message = error->message != nullptr ? error->message : "not well-formed XML";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  *FirstXmlError = error->line > 0 ? "line " + std::to_string(error->line) + ": " + message : message;
}

// Routes the parser's errors, the encoding converter's included, to
// CollectXmlError while it lives.
class TXmlErrorCapture {
 public:
  explicit TXmlErrorCapture(std::string& first)
      : OldHandler_(xmlStructuredError), OldContext_(xmlStructuredErrorContext) {
    FirstXmlError = &first;
    xmlSetStructuredErrorFunc(nullptr, &CollectXmlError);
  }
  TXmlErrorCapture(const TXmlErrorCapture&) = delete;
  TXmlErrorCapture& operator=(const TXmlErrorCapture&) = delete;
  ~TXmlErrorCapture() {
    xmlSetStructuredErrorFunc(OldContext_, OldHandler_);
    FirstXmlError = nullptr;
  }

 private:
  xmlStructuredErrorFunc OldHandler_;
  void* OldContext_;
};

// The parse of a store file's bytes: the document, or nullptr with the reason
// in error; clean tells whether the parser raised no error at all.
xmlDoc* ReadStoreXml(std::string_view bytes, int options, std::string& error, bool& clean) {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context == nullptr) {
    error = "out of memory";
    clean = false;
    return nullptr;
  }
  std::string firstError;
  xmlDoc* document = nullptr;
  {
    TXmlErrorCapture capture(firstError);
    context->sax->serror = &CollectXmlError;
    // No network, no external entities, no document type loaded. A short
    // value (an id, a state, a date, most nick names) is kept inside its text
    // node instead of in a block of its own: a store of thousands of records
    // is then a third fewer blocks to make, and to give back when it is freed.
    document = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_COMPACT | options);
  }
  clean = firstError.empty();
  if (document == nullptr || context->wellFormed == 0) {
    error = firstError.empty() ? "not well-formed XML" : firstError;
    if (document != nullptr) {
      xmlFreeDoc(document);
    }
    xmlFreeParserCtxt(context);
    return nullptr;
  }
  xmlFreeParserCtxt(context);
  if (document->intSubset != nullptr || document->extSubset != nullptr) {
    error = "a node store has no document type declaration";
    xmlFreeDoc(document);
    return nullptr;
  }
  if (xmlDocGetRootElement(document) == nullptr) {
    error = "no root element";
    xmlFreeDoc(document);
    return nullptr;
  }
  return document;
}

// The declaration every store file the client writes begins with.
constexpr std::string_view kStoreDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";

// The UTF-8 that the parser would make of a store file's GBK text, made
// here: the parser sends the whole text through the C library's converter,
// ASCII included, which costs a store of thousands of records about a tenth
// of its load. Nothing for any file but one that begins with the store
// declaration and holds only convertible characters.
std::optional<std::string> StoreTextAsUtf8(std::string_view bytes) {
  if (!bytes.starts_with(kStoreDeclaration)) {
    return std::nullopt;
  }
  return GbkToUtf8Strictly(bytes);
}

}  // namespace

void EnsureXmlReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlAddEncodingAlias("GBK", kStoreEncoding);
  });
}

bool IsXmlName(const std::string& utf8Name) {
  return !utf8Name.empty() && xmlValidateNameValue(reinterpret_cast<const xmlChar*>(utf8Name.c_str())) == 1;
}

bool IsEncodable(const std::string& utf8) { return IsAscii(utf8) || GbkToUtf8(Utf8ToGbk(utf8)) == utf8; }

bool IsWritableName(const std::string& utf8Name) { return IsXmlName(utf8Name) && IsEncodable(utf8Name); }

xmlDoc* ParseStoreDocument(std::string_view bytes, std::string& error) {
  EnsureXmlReady();
  if (bytes.size() > kMaxNodeStoreBytes) {
    error = "larger than " + std::to_string(kMaxNodeStoreBytes) + " bytes";
    return nullptr;
  }
  bool clean = false;
  if (const std::optional<std::string> utf8 = StoreTextAsUtf8(bytes)) {
    // The same text already in UTF-8: the declared encoding is passed over
    // and put on the document as the parser would have. Any error, and the
    // file is read again as it is, so that the reason and its line are the
    // parser's own.
    std::string ignored;
    if (xmlDoc* document = ReadStoreXml(*utf8, XML_PARSE_IGNORE_ENC, ignored, clean)) {
      if (clean && document->encoding == nullptr) {
        document->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(kStoreEncoding));
        return document;
      }
      xmlFreeDoc(document);
    }
  }
  return ReadStoreXml(bytes, 0, error, clean);
}

std::string WriteStoreDocument(xmlDoc* document, bool scrambled) {
  if (const std::string reason = UnwritableNameIn(document); !reason.empty()) {
    throw EFormatError("node store: " + reason);
  }
  xmlChar* buffer = nullptr;
  int length = 0;
  xmlDocDumpFormatMemoryEnc(document, &buffer, &length, kStoreEncoding, 0);
  if (buffer == nullptr) {
    throw EFormatError("node store: the document cannot be written as " + std::string(kStoreEncoding));
  }
  std::string bytes(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
  xmlFree(buffer);
  // What is written must load again, or the next load would come back empty;
  // the reader sees a scrambled file with its reserved bytes as spaces.
  std::string error;
  xmlDoc* check = ParseStoreDocument(scrambled ? ReplaceReservedBytes(bytes) : bytes, error);
  if (check == nullptr) {
    throw EFormatError("node store: the document would not read back (" + error + ")");
  }
  xmlFreeDoc(check);
  return scrambled ? ScrambleStoreBytes(std::move(bytes)) : bytes;
}

std::string ScrambleStoreBytes(std::string plain) { return Complement(ReplaceReservedBytes(std::move(plain))); }

namespace {

// A scrambled byte as the reader sees it: complemented, a reserved byte as a space.
inline unsigned char UnscrambledByte(unsigned char scrambled) {
  const auto byte = static_cast<unsigned char>(~scrambled);
  return byte >= 0x11 && byte <= 0x14 ? ' ' : byte;
}

}  // namespace

std::string UnscrambleStoreBytes(std::string scrambled) {
  // One pass over a file of thousands of records, in blocks of a fixed size
  // that the compiler turns into vector steps; the tail byte by byte.
  constexpr size_t kBlock = 64;
  auto* bytes = reinterpret_cast<unsigned char*>(scrambled.data());
  const size_t whole = scrambled.size() - scrambled.size() % kBlock;
  for (size_t at = 0; at < whole; at += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) {
      bytes[at + i] = UnscrambledByte(bytes[at + i]);
    }
  }
  for (size_t at = whole; at < scrambled.size(); ++at) {
    bytes[at] = UnscrambledByte(bytes[at]);
  }
  return scrambled;
}

}  // namespace yoxa
