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
  // Adds the entry without giving its position: entries added so go to their
  // places together, with one sort, at the next look at the list (or
  // PlaceAppended). A parse adds every child so, in n log n over the whole
  // text where Add would move the list's tail for each sibling.
  void Append(std::string key, TzXmlNode* node);
  // Puts the appended entries in their places now.
  void PlaceAppended();
  void Delete(int index);
  void Clear() {
    Entries_.clear();
    Appended_.clear();
  }
  int Count() const { return static_cast<int>(Entries_.size() + Appended_.size()); }
  TzXmlNode* NodeAt(int index) const { return Placed().at(index).second; }
  const std::string& KeyAt(int index) const { return Placed().at(index).first; }
  int IndexOfNode(const TzXmlNode* node) const;
  // The first entry with exactly that key, or -1.
  int IndexOfKey(std::string_view key) const;

 private:
  using TEntry = std::pair<std::string, TzXmlNode*>;
  const std::vector<TEntry>& Placed() const;

  // Sorted by key, equal keys in the order added.
  mutable std::vector<TEntry> Entries_;
  // Added by Append and not placed yet, in the order added.
  mutable std::vector<TEntry> Appended_;
};

}  // namespace yoxa
