/*
 * Caches program pictures in two steps: Reserve claims an entry for an id, and Store later puts
 * the arrived picture into it. A true from FindCachedPicture means only that the entry exists, so
 * callers must still check the picture for null.
 */
#include "shell/collection/mymusic/PictureRing.h"

#include <algorithm>

namespace yoxa {

inline namespace mymusic {
bool TPictureRing::FindCachedPicture(const std::string& programId, TPictureRef* picture) const {
  const auto found = std::find_if(Entries_.begin(), Entries_.end(),
                                  [&](const TProgramPic& entry) { return entry.ProgramId == programId; });
  if (found == Entries_.end()) return false;
  if (picture != nullptr) *picture = found->Picture;
  return true;
}

bool TPictureRing::Reserve(const std::string& programId) {
  if (FindCachedPicture(programId)) return false;
  if (static_cast<int32_t>(Entries_.size()) < kCapacity) {
    Entries_.push_back({programId, nullptr});
    Next_ = 0;
    return true;
  }
  // When the ring first fills, index 0 holds the oldest entry. From then on Next_ walks from 0 to
  // 19 and wraps: 19 + 1 equals kCapacity, so it becomes 0.
  Entries_[static_cast<size_t>(Next_)] = {programId, nullptr};
  Next_ = Next_ + 1 == kCapacity ? 0 : Next_ + 1;
  return true;
}

bool TPictureRing::Store(const std::string& programId, TPictureRef picture) {
  for (TProgramPic& entry : Entries_) {
    if (entry.ProgramId == programId) {
      entry.Picture = std::move(picture);
      return true;
    }
  }
  return false;
}

void TPictureRing::ClearPictureRing() {
  Entries_.clear();
  Next_ = 0;
}

}  // namespace mymusic
}  // namespace yoxa
