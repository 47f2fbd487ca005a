#pragma once
// The client's picture (a bitmap of the pages and records): a QImage, never a QPixmap, so it can
// be loaded and scaled on worker threads.
#include <QImage>
#include <memory>

namespace yoxa {

struct TPicture {
  QImage Image;
  bool Empty() const { return Image.isNull(); }
  int Width() const { return Image.width(); }
  int Height() const { return Image.height(); }
};

using TPictureRef = std::shared_ptr<TPicture>;

inline TPictureRef NewPicture() { return std::make_shared<TPicture>(); }
// A copy that owns its own picture (records that outlive their source list).
inline TPictureRef ClonePicture(const TPictureRef& picture) {
  return picture ? std::make_shared<TPicture>(*picture) : nullptr;
}

}  // namespace yoxa
