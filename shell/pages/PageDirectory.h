#pragma once
// TPageDirectory: where pages and modules find each other's interfaces
// (shell/pages/PageInterfaces.h). The page manager enters every page when it
// is made and takes it out before it goes; a module that offers an interface
// (the recommendations of the chat module) enters itself for its lifetime. So
// nothing of a page or module that has gone is ever reached.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/pages/PageInterfaces.h"
#include "shell/pages/PageServices.h"

namespace yoxa {

class TPageDirectory {
 public:
  void Add(IPageInterface& item) {
    if (std::find(Items_.begin(), Items_.end(), &item) == Items_.end()) Items_.push_back(&item);
  }
  void Remove(IPageInterface& item) { Items_.erase(std::remove(Items_.begin(), Items_.end(), &item), Items_.end()); }
  // The first entry that offers T, or null.
  template <class T>
  T* Find() const {
    for (IPageInterface* item : Items_) {
      if (auto* found = dynamic_cast<T*>(item)) return found;
    }
    return nullptr;
  }
  std::size_t Count() const { return Items_.size(); }

 private:
  std::vector<IPageInterface*> Items_;
};

// The interface T in the directory the services name, or null.
template <class T>
T* FindPage(const TPageServices& services) {
  return services.Pages != nullptr ? services.Pages->Find<T>() : nullptr;
}

// A call whose page is not part of the client is only told in the log.
inline void LogAbsentPage(const std::string& call) {
  std::fprintf(stderr, "page not built: %s\n", call.c_str());
  std::fflush(stderr);
}

// Enters an item for as long as this guard lives.
class TPageDirectoryEntry {
 public:
  TPageDirectoryEntry(TPageDirectory* directory, IPageInterface& item) : Directory_(directory), Item_(item) {
    if (Directory_ != nullptr) Directory_->Add(Item_);
  }
  ~TPageDirectoryEntry() {
    if (Directory_ != nullptr) Directory_->Remove(Item_);
  }
  TPageDirectoryEntry(const TPageDirectoryEntry&) = delete;
  TPageDirectoryEntry& operator=(const TPageDirectoryEntry&) = delete;

 private:
  TPageDirectory* Directory_;
  IPageInterface& Item_;
};

}  // namespace yoxa
