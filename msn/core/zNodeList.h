#pragma once
// The child index of an XML node: keys (UTF-8 texts, case-sensitive,
// duplicates accepted) with the node each one names, sorted by key; entries
// of equal keys keep the order they were added in. The nodes are not owned.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yoxa {

class TzXmlNode;

class TzNodeList {
 public:
  // The position the entry took.
  int Add(std::string key, TzXmlNode* node);
  void Delete(int index);
  void Clear() { Entries_.clear(); }
  int Count() const { return static_cast<int>(Entries_.size()); }
  TzXmlNode* NodeAt(int index) const { return Entries_.at(index).second; }
  const std::string& KeyAt(int index) const { return Entries_.at(index).first; }
  int IndexOfNode(const TzXmlNode* node) const;
  // The first entry with exactly that key, or -1.
  int IndexOfKey(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, TzXmlNode*>> Entries_;
};

}  // namespace yoxa
