/*
 * Builds a tree of nodes from XML text with libxml2's SAX callbacks and answers path lookups on
 * it. Parse puts a TParse state behind the parser context; the callbacks hang nodes below its
 * Current node, moving down at a start tag and up at an end tag. Children are queued by
 * AppendChild and sorted by PlaceChildren when their parent closes. Each child stands in two lists
 * of its parent, one keyed by name and one by the id attribute, and the two must change together.
 * Lookups therefore see children in name order, not document order.
 */
#include "msn/core/zXmlNodeU.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <QString>
#include <algorithm>
#include <mutex>
#include <vector>

namespace yoxa {

namespace {

// A negative length means the text runs to its terminating zero.
std::u16string FromUtf8(const xmlChar* text, int length = -1) {
  if (text == nullptr) {
    return {};
  }
  const auto* bytes = reinterpret_cast<const char*>(text);
  return QString::fromUtf8(bytes, length < 0 ? static_cast<qsizetype>(std::strlen(bytes)) : length).toStdU16String();
}

std::string ToUtf8(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()))
      .toUtf8()
      .toStdString();
}

// Blank here is every code unit up to U+0020, control characters included.
std::u16string Trimmed(std::u16string_view text) {
  const auto isBlank = [](char16_t c) { return c <= u' '; };
  size_t from = 0;
  size_t to = text.size();
  while (from < to && isBlank(text[from])) ++from;
  while (to > from && isBlank(text[to - 1])) --to;
  return std::u16string(text.substr(from, to - from));
}

// Empty text counts as blank too, so indentation between tags never replaces a node's text.
bool IsBlankText(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The state of one Parse call. It lives on that call's stack and is reached from the callbacks
// through the parser context's _private.
struct TParse {
  TzXmlNode* Current = nullptr;
  TzXmlNode* First = nullptr;  // the first element created
  bool StopAtFirstElement = false;
  bool Stopped = false;
  bool Refused = false;  // a document type: nothing after it is read
  bool TooDeep = false;  // nested past kMaxXmlDepth: the whole text is refused
  // Elements open at the moment. At 0 Current is still the node parsed into, so a node added then
  // is one of its direct children.
  int Depth = 0;
  std::vector<TzXmlNode*> Added;  // the nodes added to the node parsed into
  // Collects the UTF-8 bytes of a run of text, CDATA included, since the parser may deliver one
  // run in several pieces.
  std::string PendingText;
  bool HasPendingText = false;
  xmlParserCtxtPtr Context = nullptr;

  // Text parts reach the node they stand in when the next tag starts.
  void FlushText() {
    // SetText replaces what was there, so of several text parts the last one that is not blank
    // stays: <a>one<b/>two</a> leaves "two" as the text of a.
    if (HasPendingText && !IsBlankText(PendingText)) {
      Current->SetText(
          FromUtf8(reinterpret_cast<const xmlChar*>(PendingText.data()), static_cast<int>(PendingText.size())));
    }
    PendingText.clear();
    HasPendingText = false;
  }

  TzXmlNode* AddNode(const xmlChar* name, const xmlChar** attributes) {
    auto* node = new TzXmlNode(FromUtf8(name));
    // The array holds name and value pointers in turn and ends at a null name; a null value is
    // stored as an empty one.
    for (const xmlChar** a = attributes; a != nullptr && a[0] != nullptr; a += 2) {
      node->Attributes().Add(FromUtf8(a[0]) + u"=" + FromUtf8(a[1]));
    }
    // Only top nodes are remembered: if the text is refused as too deep, deleting them frees
    // everything nested below.
    if (Depth == 0) {
      Added.push_back(node);
    }
    // Must follow the attributes, because AppendChild reads id to key the second list.
    Current->AppendChild(node);
    return node;
  }

  // The nodes still open when the text ends (or the parse stops) get their
  // children placed, up to the node parsed into.
  void PlaceOpenNodes(TzXmlNode* root) {
    // Elements already ended were placed in OnEndElement, so only the chain from Current upwards
    // is left. It stops at root because the ancestors above are not part of this parse.
    for (TzXmlNode* node = Current; node != nullptr; node = node->Parent()) {
      node->PlaceChildren();
      if (node == root) break;
    }
  }
};

// Works because Parse creates the context without user data, in which case libxml2 hands the
// callbacks the context itself.
TParse& StateOf(void* context) { return *static_cast<TParse*>(static_cast<xmlParserCtxtPtr>(context)->_private); }

void OnStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  auto& state = StateOf(context);
  state.FlushText();
  // Depth counts the elements already open, so the 256th level is accepted with Depth 255 and a
  // 257th is refused before its node is made.
  if (state.Depth >= TzXmlNode::kMaxXmlDepth) {
    state.TooDeep = true;
    state.Refused = true;
    xmlStopParser(state.Context);
    return;
  }
  auto* node = state.AddNode(name, attributes);
  if (state.First == nullptr) {
    state.First = node;
  }
  state.Current = node;
  ++state.Depth;
}

// The text is flushed while Current is still the ended element; after the step up it would land on
// the parent.
void OnEndElement(void* context, const xmlChar*) {
  auto& state = StateOf(context);
  state.FlushText();
  --state.Depth;
  TzXmlNode* ended = state.Current;
  ended->PlaceChildren();
  if (ended->Parent() != nullptr) {
    state.Current = ended->Parent();
  }
  // Compares nodes rather than names, so an inner element of the same name does not stop the
  // parse.
  if (state.StopAtFirstElement && ended == state.First) {
    state.Stopped = true;
    xmlStopParser(state.Context);
  }
}

void OnCharacters(void* context, const xmlChar* text, int length) {
  auto& state = StateOf(context);
  state.PendingText.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  state.HasPendingText = true;
}

// A comment leaves a child with an empty name and without its text. It sorts ahead of named
// siblings and so counts in ":n" steps; it also splits the text around it into two parts.
void OnComment(void* context, const xmlChar*) {
  auto& state = StateOf(context);
  state.FlushText();
  state.AddNode(reinterpret_cast<const xmlChar*>(""), nullptr);
}

// Leaves a child named after the target; the instruction's data is dropped.
void OnProcessingInstruction(void* context, const xmlChar* target, const xmlChar*) {
  auto& state = StateOf(context);
  state.FlushText();
  state.AddNode(target, nullptr);
}

// No document type at all: its declarations would make the parser build a
// document of its own and expand entities. The text ends where one starts.
void OnInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto& state = StateOf(context);
  state.FlushText();
  state.Refused = true;
  xmlStopParser(state.Context);
}

void OnEntityDecl(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto& state = StateOf(context);
  state.Refused = true;
  xmlStopParser(state.Context);
}

xmlEntityPtr NoEntity(void*, const xmlChar*) { return nullptr; }

// Turns a leading XML declaration into a child named "xml" with version and encoding as
// attributes. It is added at Depth 0 beside the first element and does not become First, so it
// cannot end a parse that stops at the first element.
void OnStartDocument(void* context) {
  auto& state = StateOf(context);
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  // The declaration is a part of the text like any other.
  if (ctxt->input != nullptr && ctxt->input->base != nullptr &&
      xmlStrncmp(ctxt->input->base, reinterpret_cast<const xmlChar*>("<?xml"), 5) == 0) {
    std::vector<const xmlChar*> attributes;
    if (ctxt->version != nullptr) {
      attributes.push_back(reinterpret_cast<const xmlChar*>("version"));
      attributes.push_back(ctxt->version);
    }
    if (ctxt->encoding != nullptr) {
      attributes.push_back(reinterpret_cast<const xmlChar*>("encoding"));
      attributes.push_back(ctxt->encoding);
    }
    attributes.push_back(nullptr);
    attributes.push_back(nullptr);
    state.AddNode(reinterpret_cast<const xmlChar*>("xml"), attributes.data());
  }
}

void Silent(void*, const char*, ...) {}

}  // namespace

TzXmlNode::TzXmlNode(std::u16string name, std::u16string text) : Name_(std::move(name)), Text_(std::move(text)) {}

TzXmlNode::~TzXmlNode() {
  // Leaves the parent's lists first, so that they keep no pointer to a freed node.
  SetParent(nullptr);
  // The subtree is freed from one list of its nodes, each emptied of its
  // children before it goes: no node frees another, so a deep tree takes no
  // stack. The last child goes first, and its children before its elder
  // siblings.
  std::vector<TzXmlNode*> doomed;
  TakeChildren(doomed);
  while (!doomed.empty()) {
    TzXmlNode* node = doomed.back();
    doomed.pop_back();
    node->TakeChildren(doomed);
    delete node;
  }
}

void TzXmlNode::TakeChildren(std::vector<TzXmlNode*>& nodes) {
  // Both lists are emptied at once, so no child searches them on its way out:
  // a node of many siblings frees in linear time.
  const int count = Children_.Count();
  for (int i = 0; i < count; ++i) {
    TzXmlNode* child = Children_.NodeAt(i);
    // With no parent set, the child's destructor returns from SetParent at once and does not touch
    // the lists being walked here.
    child->Parent_ = nullptr;
    nodes.push_back(child);
  }
  Children_.Clear();
  ChildrenById_.Clear();
}

void TzXmlNode::AppendChild(TzXmlNode* child) {
  if (child->Parent_ == this) {
    return;
  }
  // Takes the child out of the lists of its former parent before the new one queues it.
  child->SetParent(nullptr);
  child->Parent_ = this;
  // Both keys are copies made at this moment; a later change of the id attribute does not move the
  // entry.
  Children_.Append(ToUtf8(child->Name_), child);
  ChildrenById_.Append(ToUtf8(child->Attribute(u"id")), child);
}

void TzXmlNode::PlaceChildren() {
  Children_.PlaceAppended();
  ChildrenById_.PlaceAppended();
}

// Takes the node out of both lists of the old parent and adds it to both of the new one. A null
// parent only detaches, and the caller then has to free the node.
void TzXmlNode::SetParent(TzXmlNode* parent) {
  if (parent == Parent_) {
    return;
  }
  if (Parent_ != nullptr) {
    // The lists are sorted by different keys, so the node's position has to be searched in each.
    const int byName = Parent_->Children_.IndexOfNode(this);
    Parent_->Children_.Delete(byName);
    Parent_->ChildrenById_.Delete(Parent_->ChildrenById_.IndexOfNode(this));
  }
  Parent_ = parent;
  if (Parent_ != nullptr) {
    Parent_->Children_.Add(ToUtf8(Name_), this);
    Parent_->ChildrenById_.Add(ToUtf8(Attribute(u"id")), this);
  }
}

std::u16string TzXmlNode::Attribute(std::u16string_view name) const { return Attributes_.Values(name); }

// Takes a name or a position counted from 1 in name order. With children b, a, c in the text, ":2"
// gives b, as the sorted list is a, b, c. A position outside 1 to Count gives null.
TzXmlNode* TzXmlNode::ChildByName(std::u16string_view step) const {
  const std::u16string name = Trimmed(step);
  if (!name.empty() && name[0] == u':') {
    const auto digits = ToUtf8(std::u16string_view(name).substr(1));
    const int64_t n = DecimalOf(digits, 0);
    return n >= 1 && n <= Children_.Count() ? Children_.NodeAt(static_cast<int>(n - 1)) : nullptr;
  }
  const int index = Children_.IndexOfKey(ToUtf8(name));
  return index < 0 ? nullptr : Children_.NodeAt(index);
}

// Handles a step with a condition: MSG[@id="3"] splits into name MSG, key id and value 3. The "@",
// the quotes and the closing bracket may be missing.
TzXmlNode* TzXmlNode::ChildByStep(std::u16string_view step) const {
  const auto open = step.find(u'[');
  if (open == std::u16string_view::npos) {
    return ChildByName(step);
  }
  const std::u16string name = Trimmed(step.substr(0, open));
  std::u16string_view inside = step.substr(open + 1);
  if (!inside.empty() && inside.back() == u']') {
    inside.remove_suffix(1);
  }
  const std::u16string condition = Trimmed(inside);
  const auto equals = condition.find(u'=');
  // Without "=" the whole condition is the key and the value stays empty, so an empty value is
  // looked for.
  std::u16string key = Trimmed(std::u16string_view(condition).substr(0, equals));
  if (!key.empty() && key[0] == u'@') {
    key.erase(0, 1);
  }
  std::u16string value =
      equals == std::u16string::npos ? std::u16string() : Trimmed(std::u16string_view(condition).substr(equals + 1));
  // The size check keeps a lone quote from being taken for both the opening and the closing one.
  if (value.size() > 1 && value.front() == u'"' && value.back() == u'"') {
    value = value.substr(1, value.size() - 2);
  }
  const std::string nameKey = ToUtf8(name);
  for (int i = 0; i < Children_.Count(); ++i) {
    if (Children_.KeyAt(i) != nameKey) {
      continue;
    }
    TzXmlNode* child = Children_.NodeAt(i);
    // The key is tried as an attribute first, then as a child element whose text must equal the
    // value, so "@" makes no difference to the search.
    if (child->Attribute(key) == value) {
      return child;
    }
    const TzXmlNode* keyed = child->ChildByName(key);
    if (keyed != nullptr && keyed->Text() == value) {
      return child;
    }
  }
  return nullptr;
}

// Walks step by step from this node, one leading slash ignored. An empty path gives this node, a
// trailing slash adds no step, and the first step that leads nowhere, ".." above the root
// included, ends the walk with null.
TzXmlNode* TzXmlNode::FindNode(std::u16string_view path) {
  if (!path.empty() && path[0] == u'/') {
    path.remove_prefix(1);
  }
  TzXmlNode* node = this;
  while (!path.empty()) {
    const auto slash = path.find(u'/');
    const std::u16string_view step = path.substr(0, slash);
    path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
    if (step == u"..") {
      node = node->Parent_;
    } else if (step == u".") {
      node = this;
    } else {
      node = node->ChildByStep(step);
    }
    if (node == nullptr) {
      return nullptr;
    }
  }
  return node;
}

// A node wins over an attribute of the same name, even when its text is empty. For "MSG/id"
// without a child id, the owner is MSG and its attribute id is read.
std::u16string TzXmlNode::GetValue(std::u16string_view path) {
  if (const TzXmlNode* node = FindNode(path)) {
    return node->Text();
  }
  const auto slash = path.rfind(u'/');
  if (slash == std::u16string_view::npos) {
    // A bare name: an attribute of this node.
    return Attribute(path);
  }
  const TzXmlNode* owner = FindNode(path.substr(0, slash + 1));
  return owner == nullptr ? std::u16string() : owner->Attribute(path.substr(slash + 1));
}

void TzXmlNode::LoadFromText(std::u16string_view text) { Parse(ToUtf8(text), false); }

int TzXmlNode::Parse(std::string_view utf8, bool stopAtFirstElement, std::string* refusal) {
  if (refusal != nullptr) {
    refusal->clear();
  }
  // Checked before any parsing; the limit also keeps the later casts of sizes to int in range.
  if (utf8.size() > kMaxXmlTextBytes) {
    if (refusal != nullptr) {
      *refusal = "XML text of " + std::to_string(utf8.size()) + " bytes refused: at most " +
                 std::to_string(kMaxXmlTextBytes) + " are read";
    }
    return -1;
  }
  // Library setup and the alias are global to the process, so they run once however many texts are
  // parsed.
  static std::once_flag init;
  std::call_once(init, [] {
    xmlInitParser();
    xmlAddEncodingAlias("GBK", "GB2312");
  });
  // Callbacks not set stay null. The startElement and endElement pair gives names as written,
  // prefix included, as in "msnmsgr:login".
  xmlSAXHandler handler{};
  handler.startDocument = OnStartDocument;
  handler.startElement = OnStartElement;
  handler.endElement = OnEndElement;
  handler.characters = OnCharacters;
  handler.cdataBlock = OnCharacters;
  handler.comment = OnComment;
  handler.processingInstruction = OnProcessingInstruction;
  handler.internalSubset = OnInternalSubset;
  handler.entityDecl = OnEntityDecl;
  handler.getEntity = NoEntity;
  handler.getParameterEntity = NoEntity;
  handler.warning = Silent;
  handler.error = Silent;
  handler.fatalError = Silent;

  TParse state;
  state.Current = this;
  state.StopAtFirstElement = stopAtFirstElement;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
  if (ctxt == nullptr) {
    return -1;
  }
  ctxt->_private = &state;
  state.Context = ctxt;
  // The text is UTF-8 whatever its declaration says; nothing is fetched and
  // no entity is expanded.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);

  int consumed = -1;
  if (stopAtFirstElement) {
    // Fed byte by byte, the end tag that stops the parse is met at its own ">".
    for (size_t i = 0; i < utf8.size() && !state.Stopped && !state.Refused; ++i) {
      // Malformed text ends the loop with the nodes built so far kept and consumed still -1.
      if (xmlParseChunk(ctxt, utf8.data() + i, 1, 0) != 0 && !state.Stopped) {
        break;
      }
      if (state.Stopped) {
        // i is the index of the closing ">", so <a>hi</a> followed by more text gives 8 + 1 = 9
        // bytes.
        consumed = static_cast<int>(i + 1);
      }
    }
  } else {
    xmlParseChunk(ctxt, utf8.data(), static_cast<int>(utf8.size()), 0);
  }
  if (!state.Stopped && !state.Refused) {
    // Tells the parser that the text is complete. Text still pending belongs to an element whose
    // end tag never came and is flushed to it here.
    xmlParseChunk(ctxt, nullptr, 0, 1);
    state.FlushText();
  }
  state.PlaceOpenNodes(this);
  // Whatever the parser built for itself goes with it.
  if (ctxt->myDoc != nullptr) {
    xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  if (state.TooDeep) {
    // Each node's destructor takes it out of this node's lists, so children that were there before
    // the call remain.
    for (TzXmlNode* node : state.Added) {
      delete node;
    }
    if (refusal != nullptr) {
      *refusal = "XML text refused: its elements nest deeper than " + std::to_string(kMaxXmlDepth) + " levels";
    }
    return -1;
  }
  return consumed;
}

}  // namespace yoxa
