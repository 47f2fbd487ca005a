#pragma once
// A small XML element tree with its own path language, as the notification
// session reads the service's alert documents ("/NOTIFICATION/MSG/BODY/TEXT",
// "MSG[@id=\"3\"]", ":2"). Parsing takes what the text gives: malformed text
// keeps the nodes built before the fault; lookups of missing parts give none
// or empty text. Texts are parsed without network, a document type (the text
// ends where one begins), external entities or
// entity expansion, and only up to kMaxXmlTextBytes and kMaxXmlDepth: a text
// over either is refused whole (no node is added).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msn/core/IMCommonU.h"
#include "msn/core/zNodeList.h"

namespace yoxa {

class TzXmlNode {
 public:
  static constexpr size_t kMaxXmlTextBytes = 1u << 20;
  // Elements nested deeper than this refuse the text: the service's documents
  // are a few levels deep, and a tree as deep as the text is long would take
  // the stack of whatever walks it.
  static constexpr int kMaxXmlDepth = 256;

  explicit TzXmlNode(std::u16string name = {}, std::u16string text = {});
  TzXmlNode(const TzXmlNode&) = delete;
  TzXmlNode& operator=(const TzXmlNode&) = delete;
  // Leaves its parent and frees its children, the last first; the whole
  // subtree goes without recursion, however deep it is.
  ~TzXmlNode();

  const std::u16string& Name() const { return Name_; }
  const std::u16string& Text() const { return Text_; }
  void SetText(std::u16string text) { Text_ = std::move(text); }
  TzXmlNode* Parent() const { return Parent_; }
  TzWideStringList& Attributes() { return Attributes_; }
  const TzNodeList& Children() const { return Children_; }
  const TzNodeList& ChildrenById() const { return ChildrenById_; }

  // Moves the node below parent (none: detaches it); the parent then owns it.
  void SetParent(TzXmlNode* parent);
  void AddChild(TzXmlNode* child) { child->SetParent(this); }
  // As AddChild, but the child's place in both lists waits for PlaceChildren
  // (or the next lookup): a parse adds all siblings with one sort instead of
  // moving the lists for each, which a text of alternating names made
  // quadratic.
  void AppendChild(TzXmlNode* child);
  void PlaceChildren();
  // The child is no longer owned by this node: the caller frees it.
  void RemoveChild(TzXmlNode* child) { child->SetParent(nullptr); }

  std::u16string Attribute(std::u16string_view name) const;
  TzXmlNode* FindNode(std::u16string_view path);
  // The node's text at path; else the attribute named by the last step on
  // the node the steps before it reach; else empty.
  std::u16string GetValue(std::u16string_view path);

  TzXmlNode* ChildByName(std::u16string_view step) const;
  TzXmlNode* ChildByStep(std::u16string_view step) const;

  // Parses text into children of this node (never stops early).
  void LoadFromText(std::u16string_view text);
  // Parses UTF-8 text into children of this node. With stopAtFirstElement the
  // parse ends after the end tag of the first element and the result is the
  // number of bytes up to and including its ">"; otherwise, or when the text
  // ends first, -1. A refused text (too long, too deep) gives -1 and adds
  // nothing; refusal, when given, then tells why (else it is left empty).
  int Parse(std::string_view utf8, bool stopAtFirstElement, std::string* refusal = nullptr);

 private:
  std::u16string Name_;
  std::u16string Text_;
  TzXmlNode* Parent_ = nullptr;
  TzNodeList Children_;
  TzNodeList ChildrenById_;
  TzWideStringList Attributes_;

  // Moves this node's children to the end of nodes and leaves it none.
  void TakeChildren(std::vector<TzXmlNode*>& nodes);
};

}  // namespace yoxa
