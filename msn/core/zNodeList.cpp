#include "msn/core/zNodeList.h"

#include <algorithm>

namespace yoxa {

int TzNodeList::Add(std::string key, TzXmlNode* node) {
  const auto at = std::upper_bound(Entries_.begin(), Entries_.end(), key,
                                   [](const std::string& k, const auto& entry) { return k < entry.first; });
  const auto index = at - Entries_.begin();
  Entries_.insert(at, {std::move(key), node});
  return static_cast<int>(index);
}

void TzNodeList::Delete(int index) {
  if (index >= 0 && index < Count()) {
    Entries_.erase(Entries_.begin() + index);
  }
}

int TzNodeList::IndexOfNode(const TzXmlNode* node) const {
  for (int i = 0; i < Count(); ++i) {
    if (Entries_[i].second == node) {
      return i;
    }
  }
  return -1;
}

int TzNodeList::IndexOfKey(std::string_view key) const {
  const auto at = std::lower_bound(Entries_.begin(), Entries_.end(), key,
                                   [](const auto& entry, std::string_view k) { return entry.first < k; });
  return at != Entries_.end() && at->first == key ? static_cast<int>(at - Entries_.begin()) : -1;
}

}  // namespace yoxa
