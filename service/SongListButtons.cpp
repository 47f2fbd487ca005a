/*
 * Cuts one strip image into the eight shared bitmaps and releases them again; a missing or
 * unreadable strip still leaves a transparent picture in each slot.
 */
#include "service/SongListButtons.h"

#include <QImage>

#include "service/PublicUnit.h"
#include "service/SharedUtils.h"

namespace yoxa {

void LoadSongListButtons(const std::string& skinFolder) {
  QImage strip;
  if (const auto file = FindIgnoringCase(skinFolder, kSongListButtonsFile))
    strip.load(QString::fromStdString(file->string()));
  for (int i = 0; i < 8; ++i) {
    TPictureRef picture = NewPicture();
    QImage button =
        strip.isNull() ? QImage() : strip.copy(i * kSongListButtonSize, 0, kSongListButtonSize, kSongListButtonSize);
    if (button.isNull()) {
      button = QImage(kSongListButtonSize, kSongListButtonSize, QImage::Format_ARGB32);
      button.fill(Qt::transparent);
    }
    // The pixel loop casts scan lines to QRgb, which needs 32-bit pixels whatever depth the strip
    // had.
    button = button.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < button.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(button.scanLine(y));
      for (int x = 0; x < button.width(); ++x) {
        // The mask leaves out alpha, so 0xFFFFFFFF becomes 0, while 0xFFFFFFFE stays.
        if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
      }
    }
    picture->Image = button;
    SongListButtonBitmaps[static_cast<size_t>(i)] = std::move(picture);
  }
}

void FreeSongListButtons() {
  for (TPictureRef& button : SongListButtonBitmaps) button.reset();
}

}  // namespace yoxa
