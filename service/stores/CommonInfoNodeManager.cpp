/*
 * Keeps a tree of records in an XML document, with a node object for each element and a hash index
 * from "Id" to node. A load or reset hands a document to AdoptDocument, which frees the old tree
 * and builds the node objects and the index anew, so node pointers do not outlive it. SetAttr,
 * AppendElement and DeleteNode keep document, node list and index in step. Callers speak GBK, the
 * document UTF-8. A file that failed to load is renamed aside before a save to its path replaces
 * it.
 */
#include "service/stores/CommonInfoNodeManager.h"

#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "service/stores/NodeStoreFormat.h"

namespace yoxa {

namespace fs = std::filesystem;

namespace {

// GBK text to the document's UTF-8 and back; names and ids are nearly always ASCII.
std::string ToXml(std::string_view gbk) { return IsAscii(gbk) ? std::string(gbk) : GbkToUtf8(gbk); }

// Null gives empty text. The argument is not freed here; a caller that got it from libxml2 frees
// it afterwards.
std::string FromXml(const xmlChar* utf8) {
  if (utf8 == nullptr) {
    return {};
  }
  const std::string_view text(reinterpret_cast<const char*>(utf8));
  return IsAscii(text) ? std::string(text) : Utf8ToGbk(text);
}

// The pointer lives as long as the string. A temporary, as in X(ToXml(name)), lasts until the call
// it is passed to has returned, so the result must not be stored.
const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// A value as the file can hold it: XML 1.0 has no place for control bytes
// other than tab, line feed and carriage return (written, they would make the
// whole store unreadable), and 0x11 to 0x14 have always been turned into spaces.
std::string StorableValue(std::string_view value) {
  // Runs on the GBK text before its conversion. Both bytes of a two-byte GBK character lie above
  // 0x20, so no character is torn apart.
  std::string result(value);
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      c = ' ';
    }
  }
  return result;
}

// Asked before a record is touched, so that one bad item name refuses the whole change instead of
// leaving half of it.
bool AllItemNamesValid(const TCommonItemArray& items) {
  return std::all_of(items.begin(), items.end(),
                     [](const TCommonItem& item) { return IsWritableName(ToXml(item.Name)); });
}

// "a\nb" becomes "a\r\nb", while "a\r\nb" stays as it is, so a second pass changes nothing.
std::string WithCrLf(std::string text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      result.push_back('\r');
    }
    result.push_back(text[i]);
  }
  return result;
}

// The element's "Id" as the document holds it (UTF-8); nothing when it has none.
std::optional<std::string> IdOf(xmlNode* element) {
  // An absent "Id" and an empty one are different answers: the first keeps the node out of the
  // index, the second is indexed as "".
  xmlAttr* attribute = xmlHasProp(element, reinterpret_cast<const xmlChar*>("Id"));
  if (attribute == nullptr) {
    return std::nullopt;
  }
  const xmlNode* value = attribute->children;
  if (value == nullptr) {
    return std::string();
  }
  if (value->type == XML_TEXT_NODE && value->next == nullptr) {
    return std::string(reinterpret_cast<const char*>(value->content));
  }
  // The value is split over several nodes or is no plain text node, so libxml2 joins it; the
  // joined copy is ours to free.
  xmlChar* joined = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
  std::string id = joined != nullptr ? reinterpret_cast<const char*>(joined) : "";
  xmlFree(joined);
  return id;
}

// Climbs from the candidate to the top of the document, so the cost is its depth. A node counts as
// below itself.
bool IsSameOrBelow(const xmlNode* candidate, const xmlNode* ancestor) {
  for (const xmlNode* node = candidate; node != nullptr; node = node->parent) {
    if (node == ancestor) {
      return true;
    }
  }
  return false;
}

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Fourteen digits and the terminating zero need 15 bytes.
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// A name beside the file that no file has yet.
fs::path AsideName(const fs::path& file) {
  // When the plain stamped name is taken, as by a second failure within the same second, "-2",
  // "-3" and so on are tried before ".bad".
  const std::string base = file.string() + "." + LocalTimeStamp();
  fs::path candidate = base + ".bad";
  std::error_code ignored;
  for (int number = 2; fs::exists(candidate, ignored); ++number) {
    candidate = base + "-" + std::to_string(number) + ".bad";
  }
  return candidate;
}

// Resolves links and dots so that two spellings of one path compare equal. The weak form also
// accepts a file that does not exist; on an error the path is tidied as text alone.
fs::path ComparablePath(const fs::path& file) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(file, error);
  return error ? file.lexically_normal() : result;
}

}  // namespace

// ---- TCustomInfoNode -----------------------------------------------------------

namespace {

// One count for the whole process, so that a node object made where a deleted
// one was never takes over its revision.
std::atomic<uint64_t> RevisionCount{0};

// fetch_add returns the count before the addition, so the first revision is 1. Relaxed order is
// enough, because just the uniqueness of the number matters.
uint64_t NewRevision() { return RevisionCount.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

TCustomInfoNode::TCustomInfoNode(_xmlNode* node, TCustomInfoNodeManager* manager)
    : Node_(node), Manager_(manager), Revision_(NewRevision()) {}

TCustomInfoNode::~TCustomInfoNode() = default;

// A missing attribute and an empty one both read as ""; HasAttr tells them apart. Line ends come
// back as CR LF.
std::string TCustomInfoNode::GetAttr(std::string_view name) const {
  xmlChar* value = xmlGetNoNsProp(Node_, X(ToXml(name)));
  if (value == nullptr) {
    return {};
  }
  std::string text = FromXml(value);
  xmlFree(value);
  return WithCrLf(std::move(text));
}

// Gives the same text as GetAttr but without a copy where the stored bytes can be used as they
// are. The view points into the document or into buffer, so it ends with the next change of the
// attribute or the next use of the buffer.
std::string_view TCustomInfoNode::ReadAttr(std::string_view name, std::string& buffer) const {
  const auto slow = [&]() -> std::string_view {
    buffer = GetAttr(name);
    return buffer;
  };
  // A Chinese name has to be converted first. A name with a zero byte would be cut there by
  // libxml2 but not by the comparison below, so it also goes the slow way.
  if (!IsAscii(name) || name.find('\0') != std::string_view::npos) {
    return slow();
  }
  // The attribute xmlGetNoNsProp finds: the first without a namespace by that
  // name (a store has no document type, so no attribute defaults).
  const xmlAttr* attribute = Node_->properties;
  while (attribute != nullptr &&
         (attribute->ns != nullptr || std::string_view(reinterpret_cast<const char*>(attribute->name)) != name)) {
    attribute = attribute->next;
  }
  if (attribute == nullptr) {
    return {};
  }
  const xmlNode* value = attribute->children;
  if (value == nullptr) {
    return {};
  }
  // A value in several pieces or with an entity reference has no single run of bytes to point at.
  if (value->next != nullptr || (value->type != XML_TEXT_NODE && value->type != XML_CDATA_SECTION_NODE) ||
      value->content == nullptr) {
    return slow();
  }
  const std::string_view text(reinterpret_cast<const char*>(value->content));
  // A line feed may need a carriage return put before it, which GetAttr does.
  if (text.find('\n') != std::string_view::npos) {
    return slow();
  }
  if (IsAscii(text)) {
    return text;
  }
  // A name or another text in Chinese: converted into the buffer, whose
  // capacity a loop over many records reuses.
  Utf8ToGbkInto(text, buffer);
  return buffer;
}

// Both name checks come before the document is touched, so a throw leaves the node as it was. The
// value is not refused: control bytes XML cannot hold are replaced by spaces.
void TCustomInfoNode::SetAttr(std::string_view name, std::string_view value) {
  const std::string utf8Name = ToXml(name);
  if (!IsXmlName(utf8Name)) {
    throw EFormatError("node store: \"" + GbkToUtf8(name) + "\" is no attribute name");
  }
  if (!IsEncodable(utf8Name)) {
    throw EFormatError("node store: the attribute name \"" + utf8Name + "\" cannot be written as " + kStoreEncoding);
  }
  xmlSetProp(Node_, X(utf8Name), X(ToXml(StorableValue(value))));
  // A new number for each write, even of an equal value, so whoever kept the old revision sees
  // that the node may have changed.
  Revision_ = NewRevision();
  // The index is keyed by "Id"; without this step FindNodeById would go on finding the node under
  // its old id and miss the new one.
  if (utf8Name == "Id") {
    Manager_->ReindexNode(this);
  }
}

bool TCustomInfoNode::HasAttr(std::string_view name) const { return xmlHasProp(Node_, X(ToXml(name))) != nullptr; }

// The whole text must be one decimal number: "12" gives 12 and "+7" gives 7, while "", "12a", "
// 12" and a value beyond 32 bits give 0. The plus sign is skipped by hand because from_chars does
// not accept it.
int32_t TCustomInfoNode::GetIntAttr(std::string_view name) const {
  const std::string text = GetAttr(name);
  int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') {
    ++first;
  }
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last ? value : 0;
}

// Takes in the text of the elements below as well, joined in document order. Unlike GetAttr it
// leaves line ends as stored.
std::string TCustomInfoNode::GetText() const {
  xmlChar* content = xmlNodeGetContent(Node_);
  std::string text = FromXml(content);
  xmlFree(content);
  return text;
}

TCustomInfoNode* TCustomInfoNode::GetFirstChild() const { return Manager_->NodeOf(xmlFirstElementChild(Node_)); }

TCustomInfoNode* TCustomInfoNode::GetNextSibling() const { return Manager_->NodeOf(xmlNextElementSibling(Node_)); }

// The parent of the root element is the document, which is no element and has no node object; the
// root therefore gives null.
TCustomInfoNode* TCustomInfoNode::GetParent() const {
  xmlNode* parent = Node_->parent;
  return parent != nullptr && parent->type == XML_ELEMENT_NODE ? Manager_->NodeOf(parent) : nullptr;
}

// ---- TCommonInfoNode -------------------------------------------------------------

std::string TCommonInfoNode::GetParentId() const {
  // The tree decides where there is a parent element; the "ParentId" attribute is read just for a
  // node without one.
  const TCustomInfoNode* parent = TCustomInfoNode::GetParent();
  return parent != nullptr ? parent->GetAttr("Id") : GetAttr("ParentId");
}

// Counts the attributes other than the two that hold the record's place, which are the items. They
// are read straight from the element, so no text is converted.
int32_t TCommonInfoNode::GetItemCount() const {
  int32_t count = 0;
  for (const xmlAttr* attribute = Node()->properties; attribute != nullptr; attribute = attribute->next) {
    const auto* name = reinterpret_cast<const char*>(attribute->name);
    if (std::string_view(name) != "Id" && std::string_view(name) != "ParentId") {
      ++count;
    }
  }
  return count;
}

// Replaces the record's place and all its attributes, and keeps its node object and the records
// below it. The item names are checked first, so a bad one returns false with nothing changed.
bool TCommonInfoNode::Update(const TCommonInfo& info) {
  if (!AllItemNamesValid(info.Items)) {
    return false;
  }
  xmlNode* element = Node();
  // The move is skipped when the new parent is unknown; the record then stays where it is and the
  // rest of the update goes on. A moved record becomes the last child of its new parent and takes
  // its branch along.
  if (GetParentId() != info.ParentId) {
    const TCustomInfoNode* oldParent = TCustomInfoNode::GetParent();
    const TCustomInfoNode* newParent = Manager()->FindNodeById(info.ParentId);
    // A record cannot go under itself or one of its own records: that would
    // cut the branch off the tree.
    if (oldParent != nullptr && newParent != nullptr && !IsSameOrBelow(newParent->Node(), element)) {
      xmlUnlinkNode(element);
      xmlAddChild(newParent->Node(), element);
    }
  }
  // Items that info no longer names must disappear, so the list is emptied first; removing the
  // head makes the next attribute the head. The index still holds the old id meanwhile, and
  // SetAttr("Id") below puts that right.
  while (element->properties != nullptr) {
    xmlRemoveProp(element->properties);
  }
  SetAttr("Id", info.Id);
  SetAttr("ParentId", info.ParentId);
  for (const TCommonItem& item : info.Items) {
    SetAttr(item.Name, item.Value);
  }
  return true;
}

TCommonInfoNode* TCommonInfoNode::GetFirstChild() const {
  return static_cast<TCommonInfoNode*>(TCustomInfoNode::GetFirstChild());
}

TCommonInfoNode* TCommonInfoNode::GetNextSibling() const {
  return static_cast<TCommonInfoNode*>(TCustomInfoNode::GetNextSibling());
}

TCommonInfoNode* TCommonInfoNode::GetParent() const {
  return static_cast<TCommonInfoNode*>(TCustomInfoNode::GetParent());
}

// ---- TCustomInfoNodeManager ---------------------------------------------------------

void TNodeDeleter::operator()(TCustomInfoNode* node) const {
  // Read before the destructor runs, as the node is gone afterwards. The cast to void* finds the
  // start of the complete object, which is the address its storage was obtained at.
  const TCustomInfoNodeManager* manager = node->Manager_;
  auto* place = reinterpret_cast<std::byte*>(dynamic_cast<void*>(node));
  node->~TCustomInfoNode();
  // Node objects of the load's block go back with the block.
  const std::less<const std::byte*> before;
  // Nodes made by AppendElement have storage of their own and lie outside the block. std::less is
  // used because a plain < between pointers of unrelated allocations has no defined result.
  if (before(place, manager->NodeBlock_) || !before(place, manager->NodeBlock_ + manager->NodeBlockBytes_)) {
    ::operator delete(place);
  }
}

TCustomInfoNodeManager::TCustomInfoNodeManager(std::string_view rootName)
    : TCustomInfoNodeManager(rootName, KindOf<TCustomInfoNode>()) {}

TCustomInfoNodeManager::TCustomInfoNodeManager(std::string_view rootName, TNodeKind kind) : Kind_(kind) {
  EnsureXmlReady();
  ResetDocument(rootName);
}

TCustomInfoNodeManager::~TCustomInfoNodeManager() { FreeDocument(); }

void TCustomInfoNodeManager::FreeDocument() {
  // The large blocks go back before the document's many small ones: the
  // C library sorts every small block freed so far when a large one is
  // freed, which after a document of thousands of records costs more than
  // the reading.
  std::vector<TIdSlot>().swap(IdIndex_);
  IdIndexCount_ = 0;
  // Must come before the block is released: the node objects in it are destroyed here, and the
  // deleter compares their addresses with the bounds of the block.
  TNodeList().swap(Nodes_);
  ::operator delete(NodeBlock_);
  NodeBlock_ = nullptr;
  NodeBlockBytes_ = 0;
  if (Document_ != nullptr) {
    xmlFreeDoc(Document_);
    Document_ = nullptr;
  }
}

void TCustomInfoNodeManager::ResetDocument(std::string_view rootName) {
  // Checked before anything is freed, so a bad name throws with the present document still in
  // place.
  if (!IsWritableName(ToXml(rootName))) {
    throw EFormatError("node store: \"" + GbkToUtf8(rootName) + "\" cannot be written as an element name");
  }
  xmlDoc* document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  document->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(kStoreEncoding));
  xmlNode* root = xmlNewDocNode(document, nullptr, X(ToXml(rootName)), nullptr);
  xmlDocSetRootElement(document, root);
  // The root has the id "0", the parent id that GetOrAddKeyed and SetKeyedAttr give to the
  // top-level records they make.
  xmlSetProp(root, reinterpret_cast<const xmlChar*>("Id"), reinterpret_cast<const xmlChar*>("0"));
  xmlSetProp(root, reinterpret_cast<const xmlChar*>("Stamp"), X(std::string(kNeverUpdatedStamp)));
  AdoptDocument(document);
}

namespace {

// Calls visit for the root, then depth first, each element followed by its
// children in order; the tree's own links lead the walk, so a store of tens
// of thousands of records needs no list of its own to be walked.
template <class TVisit>
void VisitElementsInOrder(xmlNode* root, TVisit&& visit) {
  xmlNode* element = root;
  while (element != nullptr) {
    // visit may hang data on the element but must not unlink or free it, since the walk goes on
    // from its links.
    visit(element);
    if (xmlNode* child = xmlFirstElementChild(element)) {
      element = child;
      continue;
    }
    // With a root holding a and c, and b under a, the order is root, a, b, c: after b the walk
    // climbs to a, whose next sibling is c. Reaching the root on the way up ends it.
    while (element != root && xmlNextElementSibling(element) == nullptr) {
      element = element->parent;
    }
    element = element == root ? nullptr : xmlNextElementSibling(element);
  }
}

}  // namespace

void TCustomInfoNodeManager::AdoptDocument(_xmlDoc* document) {
  // The manager owns the document from here on and frees the previous one with its nodes, so the
  // argument must not be the document already held.
  FreeDocument();
  Document_ = document;
  xmlNode* root = xmlDocGetRootElement(document);
  // Counted first, so that the node list, the id index and the node objects
  // are each made once at the size they end with: one block of node objects
  // instead of one allocation each, which the C library would have to sort
  // in among the document's own when they all go back.
  size_t count = 0;
  VisitElementsInOrder(root, [&count](xmlNode*) { ++count; });
  Nodes_.reserve(count);
  ReserveIdIndex(count);
  NodeBlockBytes_ = count * Kind_.Size;
  NodeBlock_ = static_cast<std::byte*>(::operator new(NodeBlockBytes_));
  std::byte* place = NodeBlock_;
  VisitElementsInOrder(root, [this, &place](xmlNode* element) {
    // Objects lie Kind_.Size apart, so nodes of a derived type fit the block too. This walk meets
    // the same elements as the count did, so the block is filled exactly.
    TCustomInfoNode* node = Kind_.Make(place, element, this);
    place += Kind_.Size;
    // The way back from element to node object, which lets NodeOf answer without a search.
    element->_private = node;
    AddNodeObject(node);
  });
}

// Null goes in and out, so the callers can pass on the result of a libxml2 step unchecked. An
// element of another document is refused, because its _private does not belong to this manager.
TCustomInfoNode* TCustomInfoNodeManager::NodeOf(const _xmlNode* element) const {
  if (element == nullptr || element->type != XML_ELEMENT_NODE || element->doc != Document_) {
    return nullptr;
  }
  return static_cast<TCustomInfoNode*>(element->_private);
}

bool TCustomInfoNodeManager::LoadFromStream(std::string_view bytes) {
  // With no file behind this content, a later save has nothing to keep aside.
  FailedLoad_.reset();
  LastError_.clear();
  std::string error;
  if (xmlDoc* document = ParseStoreDocument(bytes, error)) {
    AdoptDocument(document);
    return true;
  }
  LastError_ = "node store: " + error;
  // After a failure the store is still usable, as an empty one; the root name tells it from a new
  // store.
  ResetDocument(kFailedStoreRootName);
  return false;
}

bool TCustomInfoNodeManager::LoadFromFile(const fs::path& file, bool scrambled) {
  FailedLoad_.reset();
  LastError_.clear();
  RemoveStaleTempFiles(file);
  std::error_code status;
  if (!fs::exists(file, status)) {
    LastError_ = "node store " + file.string() + ": no such file";
    // A missing file sets no FailedLoad_: there are no contents that a later save could destroy.
    ResetDocument(kFailedStoreRootName);
    return false;
  }
  // Remembered before reading, so that a save can tell whether the file is
  // still the one that failed.
  TFailedLoad before{file, fs::file_size(file, status), fs::last_write_time(file, status)};
  std::string error;
  xmlDoc* document = nullptr;
  if (status) {
    error = "cannot be read: " + status.message();
  } else if (before.Size > kMaxNodeStoreBytes) {
    // Judged by the size alone, before any of the contents are brought into memory.
    error = "larger than " + std::to_string(kMaxNodeStoreBytes) + " bytes";
  } else if (std::optional<std::string> bytes = TryReadWholeFile(file)) {
    document = ParseStoreDocument(scrambled ? UnscrambleStoreBytes(std::move(*bytes)) : *bytes, error);
  } else {
    error = "cannot be read";
  }
  if (document != nullptr) {
    AdoptDocument(document);
    return true;
  }
  LastError_ = "node store " + file.string() + ": " + error;
  ResetDocument(kFailedStoreRootName);
  // Lets the next save to this path find the unreadable file and rename it instead of overwriting
  // it.
  FailedLoad_ = std::make_unique<TFailedLoad>(std::move(before));
  return false;
}

std::string TCustomInfoNodeManager::SaveToBytes(bool scrambled) const {
  return WriteStoreDocument(Document_, scrambled);
}
// True means that the save may go ahead, either because nothing needs keeping or because the file
// has been renamed. False stops the save, with the reason in LastError_.
bool TCustomInfoNodeManager::KeepFailedFileAside(const fs::path& file) {
  const std::unique_ptr<TFailedLoad> failed = std::move(FailedLoad_);
  if (!failed || ComparablePath(failed->File) != ComparablePath(file)) {
    return true;
  }
  std::error_code status;
  const auto size = fs::file_size(file, status);
  // Size and write time must both match what was noted before the failed read.
  const bool unchanged = !status && size == failed->Size && fs::last_write_time(file, status) == failed->WriteTime;
  if (!unchanged || status) {
    // Missing or replaced since: what is there now was written by a store that could read it.
    return true;
  }
  const fs::path aside = AsideName(file);
  fs::rename(file, aside, status);
  if (status) {
    LastError_ = "node store " + file.string() + ": the unreadable file cannot be kept aside as " + aside.string() +
                 ": " + status.message();
    // Put back so that the next save tries the rename again and does not write over the file.
    FailedLoad_ = std::make_unique<TFailedLoad>(*failed);
    return false;
  }
  const std::string text = Utf8ToGbk("数据文件“") + file.filename().string() + Utf8ToGbk("”无法读取，已改名为“") +
                           aside.filename().string() + Utf8ToGbk("”保留，并重新建立该文件。");
  // A service set on this store comes before the program-wide one.
  const std::shared_ptr<IMessageBoxService> service = MessageBoxService_ ? MessageBoxService_ : MessageBoxService();
  service->ShowMessageBox(text, SystemNoticeCaption(), kMessageBoxNoPicture, 0);
  return true;
}

bool TCustomInfoNodeManager::SaveToFile(const fs::path& file, bool scrambled) {
  LastError_.clear();
  try {
    // The bytes are made before the old file is renamed, so a failure to write out the document
    // leaves the file under its name.
    const std::string bytes = SaveToBytes(scrambled);
    if (!KeepFailedFileAside(file)) {
      return false;
    }
    WriteFileAtomically(file, bytes);
    return true;
  } catch (const std::exception& error) {
    LastError_ = "node store " + file.string() + ": " + error.what();
    return false;
  }
}

std::string TCustomInfoNodeManager::GetStamp() const {
  const TCustomInfoNode* root = GetRoot();
  // A root without the attribute reads as never updated; one with an empty stamp gives "".
  return root != nullptr && root->HasAttr("Stamp") ? root->GetAttr("Stamp") : std::string(kNeverUpdatedStamp);
}

void TCustomInfoNodeManager::SetStamp(std::string_view stamp) {
  if (TCustomInfoNode* root = GetRoot()) {
    root->SetAttr("Stamp", stamp);
  }
}

// The root is the first element AdoptDocument visits, and DeleteNode refuses it, so it stays at
// the front of the list.
TCustomInfoNode* TCustomInfoNodeManager::GetRoot() const { return Nodes_.empty() ? nullptr : Nodes_.front().get(); }

// Null stands for the root, which makes GetFirstChild() the first top-level record. A node of
// another manager gives null.
TCustomInfoNode* TCustomInfoNodeManager::GetFirstChild(const TCustomInfoNode* node) const {
  if (node == nullptr) {
    node = GetRoot();
  }
  return node != nullptr && node->Manager() == this ? node->GetFirstChild() : nullptr;
}

// Removes the node with everything below it; pointers to any node of the branch are dead
// afterwards. The root and nodes of another manager are refused.
bool TCustomInfoNodeManager::DeleteNode(TCustomInfoNode* node) {
  if (node == nullptr || node->Manager() != this) {
    return false;
  }
  xmlNode* element = node->Node();
  if (element == xmlDocGetRootElement(Document_) || element->parent == nullptr ||
      element->parent->type != XML_ELEMENT_NODE) {
    return false;
  }
  // Every node object of the branch is marked, then dropped in one pass.
  std::vector<xmlNode*> pending{element};
  while (!pending.empty()) {
    xmlNode* current = pending.back();
    pending.pop_back();
    // A cleared _private is the mark. One pass over Nodes_ then serves the whole branch, where a
    // search for each node would cost the length of the list every time.
    current->_private = nullptr;
    for (xmlNode* child = xmlFirstElementChild(current); child != nullptr; child = xmlNextElementSibling(child)) {
      pending.push_back(child);
    }
  }
  std::erase_if(Nodes_, [this](const TNodeList::value_type& each) {
    if (each->Node()->_private != nullptr) {
      return false;
    }
    // Comes before the object is destroyed, or its slot would keep a pointer to a dead node.
    UnindexNode(each.get());
    return true;
  });
  // The elements go last, because the pass above still reads the mark from them.
  xmlUnlinkNode(element);
  xmlFreeNode(element);
  return true;
}

// Adds the element as the last child of parent, or of the root for null. The new node has no "Id"
// yet and so cannot be found by id until SetAttr gives it one.
TCustomInfoNode* TCustomInfoNodeManager::AppendElement(TCustomInfoNode* parent, std::string_view elementName) {
  if (parent == nullptr) {
    parent = GetRoot();
  }
  if (parent == nullptr || parent->Manager() != this) {
    return nullptr;
  }
  const std::string utf8Name = ToXml(elementName);
  if (!IsWritableName(utf8Name)) {
    return nullptr;
  }
  xmlNode* element = xmlNewDocNode(Document_, nullptr, X(utf8Name), nullptr);
  if (element == nullptr) {
    return nullptr;
  }
  xmlAddChild(parent->Node(), element);
  // Allocated singly, since the load's block has no room to spare; TNodeDeleter tells the two
  // kinds apart by address.
  void* place = ::operator new(Kind_.Size);
  TCustomInfoNode* node = Kind_.Make(place, element, this);
  element->_private = node;
  AddNodeObject(node);
  return node;
}

void TCustomInfoNodeManager::AddNodeObject(TCustomInfoNode* node) {
  // Numbers rise in the order of making, and FindNodeById uses them to choose between nodes with
  // the same id.
  node->Sequence_ = NextSequence_++;
  // The list takes ownership here.
  Nodes_.emplace_back(node);
  ReindexNode(node);
}

namespace {

size_t IdHash(std::string_view utf8Id) { return std::hash<std::string_view>()(utf8Id); }

}  // namespace

void TCustomInfoNodeManager::ReserveIdIndex(size_t count) {
  // The size that inserting count ids one by one would grow the table to.
  size_t size = std::max<size_t>(16, IdIndex_.size());
  // Doubling from 16 keeps the size a power of two, which the masks rely on, and at least twice
  // the count. For 20 ids the size goes 16, 32, 64, as 40 is still above 32.
  while (count * 2 > size) {
    size *= 2;
  }
  if (size == IdIndex_.size()) {
    return;
  }
  std::vector<TIdSlot> old(size);
  // After the swap old holds the former slots and IdIndex_ the empty larger table. The stored
  // hashes are used again, so no id is hashed a second time.
  old.swap(IdIndex_);
  IdIndexCount_ = 0;
  for (const TIdSlot& slot : old) {
    if (slot.Node != nullptr) {
      InsertIdSlot(slot.Node, slot.Hash);
    }
  }
}

void TCustomInfoNodeManager::InsertIdSlot(TCustomInfoNode* node, size_t hash) {
  // At most half the slots are filled, so each probe meets an empty slot and ends. With 16 slots
  // and 8 ids, the ninth makes 18 > 16 and the table grows to 32.
  if ((IdIndexCount_ + 1) * 2 > IdIndex_.size()) {
    ReserveIdIndex(IdIndexCount_ + 1);
  }
  // The size is a power of two, so the mask does the work of a remainder: with 16 slots, hash 35
  // starts at slot 3. Taken slots are passed one by one, wrapping at the end.
  const size_t mask = IdIndex_.size() - 1;
  size_t at = hash & mask;
  while (IdIndex_[at].Node != nullptr) {
    at = (at + 1) & mask;
  }
  IdIndex_[at] = {hash, node};
  ++IdIndexCount_;
}

// Searches by the id the node was indexed under, not the one in the document, which may have
// changed or gone already. Slots are matched by node, so another node with the same id keeps its
// own.
void TCustomInfoNodeManager::UnindexNode(TCustomInfoNode* node) {
  if (!node->IndexedId_) {
    return;
  }
  const size_t mask = IdIndex_.size() - 1;
  size_t hole = IdHash(*node->IndexedId_) & mask;
  while (IdIndex_[hole].Node != node) {
    if (IdIndex_[hole].Node == nullptr) {
      node->IndexedId_.reset();
      return;
    }
    hole = (hole + 1) & mask;
  }
  // Backward-shift deletion: every later slot of the run whose home is not
  // between the hole and itself moves into the hole, so no probe stops short.
  for (size_t next = (hole + 1) & mask; IdIndex_[next].Node != nullptr; next = (next + 1) & mask) {
    const size_t home = IdIndex_[next].Hash & mask;
    // The second form is for a run that wraps round the end. In 16 slots with the hole at 15, an
    // entry at slot 1 stays if its home is 0 but moves if its home is 15, because a probe from 15
    // would stop at the hole.
    const bool staysPut = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (!staysPut) {
      IdIndex_[hole] = IdIndex_[next];
      hole = next;
    }
  }
  IdIndex_[hole] = {};
  --IdIndexCount_;
  node->IndexedId_.reset();
}

void TCustomInfoNodeManager::ReindexNode(TCustomInfoNode* node) {
  std::optional<std::string> id = IdOf(node->Node());
  // Equal also when both are absent, so a node without an id costs nothing here.
  if (id == node->IndexedId_) {
    return;
  }
  // Must precede the change of IndexedId_, which is the key the old slot is found by.
  UnindexNode(node);
  if (!id) {
    return;
  }
  const size_t hash = IdHash(*id);
  node->IndexedId_ = std::move(id);
  InsertIdSlot(node, hash);
}

TCustomInfoNode* TCustomInfoNodeManager::FindNodeById(std::string_view id) const {
  if (IdIndex_.empty()) {
    return nullptr;
  }
  std::string converted;
  // The index holds ids as the document does, in UTF-8, so a Chinese id is converted before it is
  // hashed.
  if (!IsAscii(id)) {
    converted = GbkToUtf8(id);
    id = converted;
  }
  const size_t hash = IdHash(id);
  const size_t mask = IdIndex_.size() - 1;
  TCustomInfoNode* first = nullptr;
  // The whole run is walked: an id held twice has a slot for each node.
  for (size_t at = hash & mask; IdIndex_[at].Node != nullptr; at = (at + 1) & mask) {
    const TIdSlot& slot = IdIndex_[at];
    // The hash is compared first to spare most text comparisons. Among nodes with the same id the
    // one made first wins, whatever order the slots have come to lie in.
    if (slot.Hash == hash && *slot.Node->IndexedId_ == id &&
        (first == nullptr || slot.Node->Sequence_ < first->Sequence_)) {
      first = slot.Node;
    }
  }
  return first;
}

void TCustomInfoNodeManager::SetMessageBoxService(std::shared_ptr<IMessageBoxService> service) {
  MessageBoxService_ = std::move(service);
}

// ---- TCommonInfoNodeManager -------------------------------------------------------

TCommonInfoNodeManager::TCommonInfoNodeManager()
    : TCustomInfoNodeManager(kNewStoreRootName, KindOf<TCommonInfoNode>()) {}

// On a miss node is set to null, so an earlier value of the caller's variable does not survive.
bool TCommonInfoNodeManager::FindById(std::string_view id, TCommonInfoNode*& node) const {
  node = static_cast<TCommonInfoNode*>(FindNodeById(id));
  return node != nullptr;
}

TCommonInfoNode* TCommonInfoNodeManager::GetRoot() const {
  // The casts in this class hold because its constructor passes KindOf<TCommonInfoNode>, the kind
  // every node of the manager is made as.
  return static_cast<TCommonInfoNode*>(TCustomInfoNodeManager::GetRoot());
}

TCommonInfoNode* TCommonInfoNodeManager::GetFirstChild(const TCustomInfoNode* node) const {
  return static_cast<TCommonInfoNode*>(TCustomInfoNodeManager::GetFirstChild(node));
}

// Null as parent means the root. Returns null, with the store unchanged, for a parent of another
// manager, an id already present or an item name that cannot be written.
TCommonInfoNode* TCommonInfoNodeManager::AddInfo(TCommonInfoNode* parent, const TCommonInfo& info) {
  if (parent == nullptr) {
    parent = GetRoot();
  }
  TCommonInfoNode* existing = nullptr;
  if (parent == nullptr || parent->Manager() != this || FindById(info.Id, existing) || !AllItemNamesValid(info.Items)) {
    return nullptr;
  }
  // The stored "ParentId" is that of the actual parent; info.ParentId is not looked at here.
  const std::string parentId = parent->GetId();
  auto* node = static_cast<TCommonInfoNode*>(AppendElement(parent, kRecordElementName));
  if (node == nullptr) {
    return nullptr;
  }
  try {
    node->SetAttr("Id", info.Id);
    node->SetAttr("ParentId", parentId);
    for (const TCommonItem& item : info.Items) {
      node->SetAttr(item.Name, item.Value);
    }
  } catch (const std::exception&) {
    // SetAttr can still throw midway, so the half-made record is taken out again, along with its
    // index entry.
    DeleteNode(node);
    return nullptr;
  }
  return node;
}

TCommonInfoNode* TCommonInfoNodeManager::AddByParentId(const TCommonInfo& info) {
  TCommonInfoNode* parent = nullptr;
  // A record whose parent is not in the store is not added, so in a list of updates a parent has
  // to come before its children.
  return FindById(info.ParentId, parent) ? AddInfo(parent, info) : nullptr;
}

TCommonInfoNode* TCommonInfoNodeManager::UpdateInfo(const TCommonInfo& info) {
  TCommonInfoNode* node = nullptr;
  if (!FindById(info.Id, node)) {
    return nullptr;
  }
  return node->Update(info) ? node : nullptr;
}

bool TCommonInfoNodeManager::DeleteById(std::string_view id) {
  TCommonInfoNode* node = nullptr;
  // The records below go too. The root's own id gives false, since DeleteNode refuses the root.
  return FindById(id, node) && DeleteNode(node);
}

void TCommonInfoNodeManager::ApplyUpdates(const TCommonUpdateInfoList& updates) {
  for (const TCommonUpdateInfo& update : updates) {
    // Operation 2 deletes, and an unknown id is then no error. Any other value updates the record
    // or adds it when it is missing.
    if (update.Operation == 2) {
      DeleteById(update.Info.Id);
    } else if (UpdateInfo(update.Info) == nullptr) {
      TCommonInfoNode* existing = nullptr;
      // UpdateInfo also returns null for a record that exists but has a bad item name; that one is
      // left as it is and not added.
      if (!FindById(update.Info.Id, existing)) {
        AddByParentId(update.Info);
      }
    }
    // Compared as text, which gives the order of numbers among stamps of one length. A lower stamp
    // leaves the store's as it is, so the order of the updates does not pull it back.
    if (update.Stamp > GetStamp()) {
      SetStamp(update.Stamp);
    }
  }
}

void TCommonInfoNodeManager::Clear() {
  SetStamp(kNeverUpdatedStamp);
  while (TCustomInfoNode* record = GetFirstChild()) {
    // Each deletion takes a whole top-level branch. A refusal ends the loop, which would otherwise
    // meet the same first child for ever.
    if (!DeleteNode(record)) {
      break;
    }
  }
}

TCommonInfoNode* TCommonInfoNodeManager::GetOrAddKeyed(const std::string& id, const TCommonItemArray& items) {
  TCommonInfoNode* node = nullptr;
  if (FindById(id, node)) {
    // An existing node comes back untouched; items are just the starting values of a new one.
    return node;
  }
  return AddInfo(nullptr, TCommonInfo{"0", id, items});
}

TCommonInfoNode* TCommonInfoNodeManager::GetDjStationProgramList(std::string_view userId, std::string_view programId) {
  // User "7" and program "12" give "UId7PId12DjStationProgramList". The ending keeps lists of
  // different kinds for the same user and number apart.
  return GetOrAddKeyed("UId" + std::string(userId) + "PId" + std::string(programId) + "DjStationProgramList",
                       {{"Stamp", "0"}});
}

TCommonInfoNode* TCommonInfoNodeManager::GetStationProgramList(std::string_view userId, std::string_view stationId) {
  return GetOrAddKeyed("UId" + std::string(userId) + "SId" + std::string(stationId) + "StationProgramList",
                       {{"Stamp", "0"}});
}

TCommonInfoNode* TCommonInfoNodeManager::GetProgramSList(std::string_view userId, std::string_view programId) {
  // Here the program id comes last: "UId7ProgramSList12".
  return GetOrAddKeyed("UId" + std::string(userId) + "ProgramSList" + std::string(programId), {});
}

TCommonInfoNode* TCommonInfoNodeManager::GetProgramInfoList(std::string_view userId) {
  return GetOrAddKeyed("UId" + std::string(userId) + "ProgramInfoList", {});
}

namespace {

// Sets the attribute of the top-level node `id`, which is made when missing.
void SetKeyedAttr(TCommonInfoNodeManager& manager, const std::string& id, const std::string& name,
                  std::string_view value) {
  TCommonInfoNode* node = nullptr;
  if (manager.FindById(id, node)) {
    node->SetAttr(name, value);
  } else {
    // The value goes in as the new record's first item, so it passes through SetAttr as well.
    manager.AddInfo(nullptr, TCommonInfo{"0", id, {{name, std::string(value)}}});
  }
}

}  // namespace

void TCommonInfoNodeManager::SetDjTempProgramStockList(std::string_view userId, std::string_view programId,
                                                       std::string_view songList) {
  SetKeyedAttr(*this, "UId" + std::string(userId) + "PId" + std::string(programId) + "DjTempProgramStockList",
               "SongList", songList);
}

std::string TCommonInfoNodeManager::GetDjTempProgramStockList(std::string_view userId,
                                                              std::string_view programId) const {
  // Has to be built exactly as in SetDjTempProgramStockList. Reading makes no node: a missing one
  // gives "".
  const std::string id = "UId" + std::string(userId) + "PId" + std::string(programId) + "DjTempProgramStockList";
  TCommonInfoNode* node = nullptr;
  return FindById(id, node) ? node->GetAttr("SongList") : std::string();
}

void TCommonInfoNodeManager::SetStationTempProgramList(std::string_view userId, std::string_view stationId,
                                                       std::string_view programList) {
  // User "7" and station "3" give "UId7SId3StationTempProgramList"; a second call for the pair
  // replaces the list.
  SetKeyedAttr(*this, "UId" + std::string(userId) + "SId" + std::string(stationId) + "StationTempProgramList",
               "ProgramList", programList);
}

}  // namespace yoxa
