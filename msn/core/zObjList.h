#pragma once
// An owning list of objects keyed by text: sorted, keys compared without
// regard to case, a second entry under an equal key is ignored. The session's
// groups and pending peer-to-peer requests and messages are kept in these.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msn/core/IMCommonU.h"

namespace yoxa {

template <class T>
class TzObjList {
 public:
  TzObjList() { Keys_.SetSorted(true); }
  TzObjList(const TzObjList&) = delete;
  TzObjList& operator=(const TzObjList&) = delete;
  virtual ~TzObjList() { Clear(); }

  // The position of the entry; for a key already present the existing entry
  // stays and object is freed.
  int Add(std::u16string key, std::unique_ptr<T> object) {
    int index = 0;
    if (Keys_.Find(key, index)) {
      return index;
    }
    index = Keys_.Add(std::move(key));
    Objects_.insert(Objects_.begin() + index, std::move(object));
    return index;
  }
  // Frees every object, from the last to the first.
  void Clear() {
    while (!Objects_.empty()) {
      Objects_.pop_back();
    }
    Keys_.Clear();
  }
  T* Find(std::u16string_view key) const {
    const int index = IndexOf(key);
    return index < 0 ? nullptr : Objects_[index].get();
  }
  int IndexOf(std::u16string_view key) const {
    int index = 0;
    return Keys_.Find(key, index) ? index : -1;
  }
  int Count() const { return Keys_.Count(); }
  const std::u16string& KeyAt(int index) const { return Keys_[index]; }
  T* ObjectAt(int index) const { return Objects_.at(index).get(); }
  // Frees the object and removes the entry; nothing for a position outside the list.
  void DeleteAt(int index) {
    if (index < 0 || index >= Count()) {
      return;
    }
    Objects_.erase(Objects_.begin() + index);
    Keys_.Delete(index);
  }
  void Remove(std::u16string_view key) { DeleteAt(IndexOf(key)); }

 private:
  TzWideStringList Keys_;
  std::vector<std::unique_ptr<T>> Objects_;
};

}  // namespace yoxa
