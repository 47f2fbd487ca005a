/*
 * Keeps key and node pairs in key order while letting bulk additions wait unsorted. Append only
 * queues an entry; lookups, Add and Delete go through Placed, which sorts the queue and merges it
 * into the main vector. This happens inside const methods on mutable vectors, so a read can shift
 * positions found earlier.
 */
#include "msn/core/zNodeList.h"

#include <algorithm>
#include <iterator>

namespace yoxa {

namespace {

bool KeyLess(const std::pair<std::string, TzXmlNode*>& a, const std::pair<std::string, TzXmlNode*>& b) {
  return a.first < b.first;
}

}  // namespace

int TzNodeList::Add(std::string key, TzXmlNode* node) {
  Placed();
  // Goes behind equal keys: adding "b" to a, b, b takes position 3.
  const auto at = std::upper_bound(Entries_.begin(), Entries_.end(), key,
                                   [](const std::string& k, const auto& entry) { return k < entry.first; });
  const auto index = at - Entries_.begin();
  Entries_.insert(at, {std::move(key), node});
  return static_cast<int>(index);
}

void TzNodeList::Append(std::string key, TzXmlNode* node) { Appended_.emplace_back(std::move(key), node); }

void TzNodeList::PlaceAppended() { Placed(); }

const std::vector<TzNodeList::TEntry>& TzNodeList::Placed() const {
  if (Appended_.empty()) return Entries_;
  // Stable both ways: equal keys keep the order they were added in, the
  // entries placed before ahead of the appended ones.
  std::stable_sort(Appended_.begin(), Appended_.end(), KeyLess);
  // Kept as an offset, because the insert may reallocate and invalidate iterators.
  const auto middle = static_cast<std::ptrdiff_t>(Entries_.size());
  Entries_.insert(Entries_.end(), std::make_move_iterator(Appended_.begin()), std::make_move_iterator(Appended_.end()));
  Appended_.clear();
  std::inplace_merge(Entries_.begin(), Entries_.begin() + middle, Entries_.end(), KeyLess);
  return Entries_;
}

void TzNodeList::Delete(int index) {
  // Placing first makes index count in the sorted list; -1 from a failed search deletes nothing.
  Placed();
  if (index >= 0 && index < Count()) {
    Entries_.erase(Entries_.begin() + index);
  }
}

int TzNodeList::IndexOfNode(const TzXmlNode* node) const {
  const std::vector<TEntry>& entries = Placed();
  for (int i = 0; i < Count(); ++i) {
    if (entries[i].second == node) {
      return i;
    }
  }
  return -1;
}

int TzNodeList::IndexOfKey(std::string_view key) const {
  const std::vector<TEntry>& entries = Placed();
  // Finds the first of equal keys, or where the key would stand, hence the comparison below.
  const auto at = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const auto& entry, std::string_view k) { return entry.first < k; });
  return at != entries.end() && at->first == key ? static_cast<int>(at - entries.begin()) : -1;
}

}  // namespace yoxa
