#pragma once
// PictureRing: the pictures of the station programs shown in the slots, so
// moving between stations does not fetch them again. At most 20 entries; once
// full, the entry at PictureRingNext is replaced next. An entry is made when
// its download is queued (no picture yet) and filled when it arrives. UI
// thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "service/Picture.h"

namespace yoxa {

inline namespace mymusic {
struct TProgramPic {
  std::string ProgramId;
  TPictureRef Picture;  // 120 x 120; null while the download is under way
};

class TPictureRing {
 public:
  static constexpr int32_t kCapacity = 20;

  // True when some entry has the id; picture: that entry's (null while it is
  // still being fetched).
  bool FindCachedPicture(const std::string& programId, TPictureRef* picture = nullptr) const;
  // An entry for the id without picture (appended, or at PictureRingNext once
  // the ring is full, which then advances); false when the ring holds it already.
  bool Reserve(const std::string& programId);
  // The arrived picture into the id's entry; false when the entry has gone.
  bool Store(const std::string& programId, TPictureRef picture);
  void ClearPictureRing();

  const std::vector<TProgramPic>& Entries() const { return Entries_; }
  int32_t PictureRingNext() const { return Next_; }

 private:
  std::vector<TProgramPic> Entries_;
  int32_t Next_ = 0;
};

}  // namespace mymusic
}  // namespace yoxa
