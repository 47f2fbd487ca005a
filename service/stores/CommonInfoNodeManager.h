#pragma once
// Node stores: the small record trees in which the client keeps most of its
// per-user data (favourites, the song blacklist, the friends page's buddies,
// cached program lists, the song-list tree). A store is an XML document
// declared "GB2312" (GBK text), saved plain or scrambled (every byte
// complemented); its records are "CommonInfo" elements with an "Id", the "Id"
// of their parent record and named text items, nested under their parent.
//
// Every text going in or out is GBK. Node objects belong to their store: a
// pointer stays valid until its record is deleted, the store is reloaded or the
// store is freed. A store has no lock; one thread uses it at a time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/PublicUnit.h"
#include "service/stores/NodeStoreFormat.h"

struct _xmlNode;
struct _xmlDoc;

namespace yoxa {

class IMessageBoxService;
class TCustomInfoNode;
class TCustomInfoNodeManager;

// Ends a node object, which its store made alone or in the one block of node
// objects of a load.
struct TNodeDeleter {
  void operator()(TCustomInfoNode* node) const;
};

// A record as callers pass it in.
struct TCommonInfo {
  std::string ParentId;
  std::string Id;
  TCommonItemArray Items;
};

// One change from the service: Operation 2 deletes the record, any other value
// adds or updates it; Stamp is the change's "yyyymmddhhnnss".
struct TCommonUpdateInfo {
  TCommonInfo Info;
  int32_t Operation = 0;
  std::string Stamp;
};
using TCommonUpdateInfoList = std::vector<TCommonUpdateInfo>;

// A store's stamp before any update from the service.
inline constexpr std::string_view kNeverUpdatedStamp = "18990101010101";
// Root of a store created empty, and of a store whose file could not be read
// (both spelled as the files have always had them).
inline constexpr std::string_view kNewStoreRootName = "AllCommonInfomation";
inline constexpr std::string_view kFailedStoreRootName = "AllInfomation";
inline constexpr std::string_view kRecordElementName = "CommonInfo";
// One element of a store's document.
class TCustomInfoNode {
 public:
  TCustomInfoNode(_xmlNode* node, TCustomInfoNodeManager* manager);
  TCustomInfoNode(const TCustomInfoNode&) = delete;
  TCustomInfoNode& operator=(const TCustomInfoNode&) = delete;
  virtual ~TCustomInfoNode();

  // The attribute's value, empty when missing; a line feed that does not follow
  // a carriage return comes out as carriage return plus line feed.
  std::string GetAttr(std::string_view name) const;
  // GetAttr's value without copying it where the document already holds it
  // as the client reads it (ASCII with no bare line feed, the usual ids,
  // states and numbers): then a view into the document, valid until the
  // attribute changes or the store reloads; otherwise GetAttr's value is put
  // into buffer (a text in Chinese reusing its capacity) and the view is of
  // buffer. For loops over many records.
  std::string_view ReadAttr(std::string_view name, std::string& buffer) const;
  // The "Id" under which the store's id index lists the node (UTF-8, as the
  // document holds it); nullptr while it has none. Held by the node object,
  // so a loop over many records reads it without visiting the document.
  const std::string* IndexedId() const { return IndexedId_ ? &*IndexedId_ : nullptr; }
  // Changes whenever the node's attributes change through this class; every
  // node object starts with a value no other node object of the process has
  // had. What a caller kept of a node, with the revision it read, is still
  // the node's while the revision stays.
  uint64_t Revision() const { return Revision_; }
  // Sets the attribute. Control bytes that an XML file cannot hold (0x11 to
  // 0x14 among them) become spaces. Throws EFormatError for a name that is no
  // XML name or that the file's encoding cannot hold.
  void SetAttr(std::string_view name, std::string_view value);
  bool HasAttr(std::string_view name) const;
  // The attribute as a decimal number; 0 when missing or not a 32-bit number.
  int32_t GetIntAttr(std::string_view name) const;
  // The element's text content; empty when there is none.
  std::string GetText() const;

  // The node objects of the first child element, the next sibling element and
  // the parent element; nullptr when there is none (the root has no parent).
  TCustomInfoNode* GetFirstChild() const;
  TCustomInfoNode* GetNextSibling() const;
  TCustomInfoNode* GetParent() const;

  _xmlNode* Node() const { return Node_; }
  TCustomInfoNodeManager* Manager() const { return Manager_; }

 private:
  friend class TCustomInfoNodeManager;
  friend struct TNodeDeleter;
  _xmlNode* Node_;
  TCustomInfoNodeManager* Manager_;
  // The node's place in its store's Nodes() (rises with each node added) and
  // the "Id" (UTF-8, as the document holds it) under which the store's id
  // index lists it; nothing while it has no "Id".
  uint64_t Sequence_ = 0;
  std::optional<std::string> IndexedId_;
  uint64_t Revision_;
};

// A record of a store with the Id / ParentId record model.
class TCommonInfoNode : public TCustomInfoNode {
 public:
  using TCustomInfoNode::TCustomInfoNode;

  std::string GetId() const { return GetAttr("Id"); }
  void SetId(std::string_view id) { SetAttr("Id", id); }
  // The "Id" of the parent node when there is one, else the "ParentId" attribute.
  std::string GetParentId() const;
  void SetParentId(std::string_view parentId) { SetAttr("ParentId", parentId); }
  // Attributes other than "Id" and "ParentId".
  int32_t GetItemCount() const;
  // Rewrites the record: when the parent changes and both the old and the new
  // parent exist it moves to the end of the new parent's children (never under
  // itself or one of its own records); then all attributes are replaced by
  // "Id", "ParentId" and the items in order (a repeated name overwrites).
  // False, and nothing changed, when an item name is no XML name.
  bool Update(const TCommonInfo& info);

  TCommonInfoNode* GetFirstChild() const;
  TCommonInfoNode* GetNextSibling() const;
  TCommonInfoNode* GetParent() const;
};

// A store: the document and the node objects of all its elements.
class TCustomInfoNodeManager {
 public:
  using TNodeList = std::vector<std::unique_ptr<TCustomInfoNode, TNodeDeleter>>;

  // A new empty document declared "GB2312" with the named root, whose "Id" is
  // "0" and "Stamp" kNeverUpdatedStamp.
  explicit TCustomInfoNodeManager(std::string_view rootName);
  TCustomInfoNodeManager(const TCustomInfoNodeManager&) = delete;
  TCustomInfoNodeManager& operator=(const TCustomInfoNodeManager&) = delete;
  virtual ~TCustomInfoNodeManager();

  // Replaces the whole store by the file's document (scrambled: complemented
  // bytes); the file is not changed. On any failure (missing, unreadable, too
  // large, not well-formed XML) the store becomes an empty one with the root
  // kFailedStoreRootName, LastError() says why, and false is returned. A file
  // that exists but could not be read is kept aside by the next SaveToFile to
  // the same file instead of being overwritten.
  bool LoadFromFile(const std::filesystem::path& file, bool scrambled);
  // The same for bytes in memory (never scrambled).
  bool LoadFromStream(std::string_view bytes);
  // Writes the document (scrambled when asked) to a temporary name and renames
  // it over the file; a document that would not load again (a name the file's
  // encoding cannot hold, kept from a file declared otherwise) is not written. When the file is the one whose load
  // failed and still holds the bytes that failed, it is first renamed aside (file name +
  // "." + yyyymmddhhnnss + ".bad") and the user is told. False on any error,
  // with LastError(); the store in memory and the old file stay as they were.
  bool SaveToFile(const std::filesystem::path& file, bool scrambled);
  // The document as it would be saved. Throws EFormatError, naming what is
  // wrong, when those bytes would not load again.
  std::string SaveToBytes(bool scrambled) const;

  // The root's "Stamp"; kNeverUpdatedStamp when it is missing.
  std::string GetStamp() const;
  void SetStamp(std::string_view stamp);

  // The root's node object (first of Nodes()); nullptr when the store is empty.
  TCustomInfoNode* GetRoot() const;
  // The first child of the node, or of the root when node is nullptr.
  TCustomInfoNode* GetFirstChild(const TCustomInfoNode* node = nullptr) const;
  // Deletes the node with every record below it. Refused (false) for the root,
  // for a node without a parent element and for a node of another store.
  bool DeleteNode(TCustomInfoNode* node);

  // The node objects of every element: document order at load time, records
  // added since at the end.
  const TNodeList& Nodes() const { return Nodes_; }
  // Why the last load or save failed (names the file and, for XML, the line).
  const std::string& LastError() const { return LastError_; }
  // Where the user is told about a store file kept aside; nullptr (the default)
  // means the client's message box service.
  void SetMessageBoxService(std::shared_ptr<IMessageBoxService> service);

  // The node object of an element of this store; nullptr for none.
  TCustomInfoNode* NodeOf(const _xmlNode* element) const;
  // The first node object, in Nodes() order, whose "Id" equals id exactly;
  // nullptr for none. Through the store's id index: no walk of the nodes.
  TCustomInfoNode* FindNodeById(std::string_view id) const;

 protected:
  // How a store makes its node objects: Size bytes each, built in place, so
  // that a load makes all of them in one block.
  struct TNodeKind {
    size_t Size;
    TCustomInfoNode* (*Make)(void* place, _xmlNode* node, TCustomInfoNodeManager* manager);
  };
  template <class TNode>
  static TNodeKind KindOf() {
    return {sizeof(TNode), [](void* place, _xmlNode* node, TCustomInfoNodeManager* manager) -> TCustomInfoNode* {
              return new (place) TNode(node, manager);
            }};
  }
  // For stores whose node objects are of a derived class.
  TCustomInfoNodeManager(std::string_view rootName, TNodeKind kind);

  // Appends a new element named elementName as the last child of parent and
  // gives it a node object; nullptr when the parent is not of this store or
  // the name cannot be written into the file.
  TCustomInfoNode* AppendElement(TCustomInfoNode* parent, std::string_view elementName);
  // Document and node objects replaced by a new empty document with that root.
  void ResetDocument(std::string_view rootName);

 private:
  // The file a failed load left untouched, as it was then: a save keeps it
  // aside only while nobody has replaced it since.
  struct TFailedLoad {
    std::filesystem::path File;
    std::uintmax_t Size = 0;
    std::filesystem::file_time_type WriteTime;
  };
  friend class TCustomInfoNode;
  friend struct TNodeDeleter;
  void AdoptDocument(_xmlDoc* document);
  void FreeDocument();
  // A node made for an element: its place in Nodes() and in the id index.
  void AddNodeObject(TCustomInfoNode* node);
  // The node's entry in the id index follows its "Id" attribute as it is now.
  void ReindexNode(TCustomInfoNode* node);
  void UnindexNode(TCustomInfoNode* node);
  bool KeepFailedFileAside(const std::filesystem::path& file);

  TNodeKind Kind_;
  _xmlDoc* Document_ = nullptr;
  // The node objects of the elements a load found, made at once at the
  // counted size apart from the document's own nodes; records added later
  // have node objects of their own.
  std::byte* NodeBlock_ = nullptr;
  size_t NodeBlockBytes_ = 0;
  TNodeList Nodes_;
  uint64_t NextSequence_ = 0;
  // The id index: every node with an "Id" in one slot of an open-addressing
  // table (linear probing, a power of two in size, at most half full), found
  // by the hash of its "Id" (UTF-8); a loaded file may hold an id twice, and
  // the first in Nodes() order is the one found. One flat table, so that a
  // look-up touches one slot and the node itself.
  struct TIdSlot {
    size_t Hash = 0;
    TCustomInfoNode* Node = nullptr;  // nullptr: empty
  };
  void InsertIdSlot(TCustomInfoNode* node, size_t hash);
  // The table grown, when it must, to hold count ids at most half full.
  void ReserveIdIndex(size_t count);
  std::vector<TIdSlot> IdIndex_;
  size_t IdIndexCount_ = 0;
  std::string LastError_;
  std::unique_ptr<TFailedLoad> FailedLoad_;
  std::shared_ptr<IMessageBoxService> MessageBoxService_;
};

// The stores the client uses: records with an "Id" and a "ParentId".
class TCommonInfoNodeManager : public TCustomInfoNodeManager {
 public:
  // An empty store with the root kNewStoreRootName.
  TCommonInfoNodeManager();

  // The first node object, in Nodes() order, whose "Id" equals id exactly; "0"
  // finds the root. False and nullptr when there is none.
  bool FindById(std::string_view id, TCommonInfoNode*& node) const;
  TCommonInfoNode* GetRoot() const;
  TCommonInfoNode* GetFirstChild(const TCustomInfoNode* node = nullptr) const;

  // Appends a record under parent (the root when nullptr); its "ParentId" is
  // the parent's "Id" whatever info says. nullptr, and nothing added, when a
  // record with that Id exists, the parent is not of this store or an item
  // name is no XML name.
  TCommonInfoNode* AddInfo(TCommonInfoNode* parent, const TCommonInfo& info);
  // AddInfo under the record whose "Id" is info.ParentId; nullptr when absent.
  TCommonInfoNode* AddByParentId(const TCommonInfo& info);
  // TCommonInfoNode::Update of the record with info.Id; nullptr when absent or refused.
  TCommonInfoNode* UpdateInfo(const TCommonInfo& info);
  // Deletes the record with every record below it.
  bool DeleteById(std::string_view id);
  // Per entry in order: Operation 2 deletes, else update or add under its
  // ParentId (nothing when the parent is absent too); the store's stamp rises
  // to an entry's Stamp that is greater (it never goes back).
  void ApplyUpdates(const TCommonUpdateInfoList& updates);
  // Stamp back to kNeverUpdatedStamp, every record deleted.
  void Clear();

  // Keyed records under the root holding cached data of the current login
  // (user id u, program id p, station id s; the ids are plain concatenations):
  // "UId" u "PId" p "DjStationProgramList", created with "Stamp" "0".
  TCommonInfoNode* GetDjStationProgramList(std::string_view userId, std::string_view programId);
  // "UId" u "SId" s "StationProgramList", created with "Stamp" "0".
  TCommonInfoNode* GetStationProgramList(std::string_view userId, std::string_view stationId);
  // "UId" u "ProgramSList" p, created without items.
  TCommonInfoNode* GetProgramSList(std::string_view userId, std::string_view programId);
  // "UId" u "ProgramInfoList", created without items; its children are the
  // user's own programs.
  TCommonInfoNode* GetProgramInfoList(std::string_view userId);
  // "SongList" of "UId" u "PId" p "DjTempProgramStockList" (created when missing).
  void SetDjTempProgramStockList(std::string_view userId, std::string_view programId, std::string_view songList);
  // That "SongList"; empty when the record is missing (nothing is created).
  std::string GetDjTempProgramStockList(std::string_view userId, std::string_view programId) const;
  // "ProgramList" of "UId" u "SId" s "StationTempProgramList" (created when missing).
  void SetStationTempProgramList(std::string_view userId, std::string_view stationId, std::string_view programList);

 private:
  // The keyed record with that Id under the root, created with the items when missing.
  TCommonInfoNode* GetOrAddKeyed(const std::string& id, const TCommonItemArray& items);
};

}  // namespace yoxa
