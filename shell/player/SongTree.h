#pragma once
// The player window's song tree: one row per song of the play list, the
// play or stop picture in front, name, singer and album, and five row
// buttons (delete, add to collection, ring tone, blacklist, lyrics).
#include <QImage>
#include <array>
#include <functional>

#include "service/PublicUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

// Hit zones of a row.
enum : int {
  kSongZoneNone = -1,
  kSongZonePlay = 0,
  kSongZoneDelete = 1,
  kSongZoneAddToLibrary = 2,
  kSongZoneRingTone = 3,
  kSongZoneBlacklist = 4,
  kSongZoneLyrics = 5,
};

inline constexpr int kSongTreeColumns = 9;
inline constexpr std::array<int, kSongTreeColumns> kSongTreeColumnWidths = {17, 88, 71, 83, 14, 14, 14, 14, 14};

// The columns' widths in a tree that many pixels wide: the grid fills its
// panel; the pixels beyond the columns' own widths go to name, singer and
// album in their own proportion, the pictures keep theirs. A narrower tree
// keeps the columns' own widths.
std::array<int, kSongTreeColumns> SongTreeColumnWidths(int treeWidth);

// The zone under x, y (y from the row's top): the hand shows from 2 to 16
// pixels below the top, clicks count from 2 to 14. widths: columns 0 to 3.
int SongTreeHitZone(const std::array<int, 4>& widths, int x, int yInRow, bool forClick);

// The hint of a column and its size (columns 1 to 3: the text's width + 4).
struct TSongTreeHint {
  std::string Text;  // GBK
  int Width = 0;
  int Height = 15;
};
TSongTreeHint SongTreeHint(int column, const TSongInfo& song, bool currentAndPlaying, int textWidth);

class TPlayerSongTree final : public TVirtualTree {
 public:
  explicit TPlayerSongTree(QWidget* parent = nullptr);

  // The row of the current song is bold and carries the stop picture while
  // it plays or buffers.
  std::function<bool(int row)> IsCurrentPlayingRow;
  // Mouse up on a zone of a row; a double click on a row.
  std::function<void(int row, int zone)> OnZoneClick;
  std::function<void(int row)> OnRowDoubleClick;
  // The twelve row pictures (0-4 the buttons, 5-9 on the focused row, 10 play, 11 stop).
  std::array<QImage, 12> Pictures;

  TSongInfo* RowSong(int row) const;
  int RowOfNode(TVirtualNode* node) const;
  std::array<int, 4> LeadingWidths() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The hint of the cell under the point, in the shared hint window.
  THintBox HintAt(const QPoint& viewportPoint) const;
  void DrawCell(QPainter& painter, const TCellPaintInfo& cell);
  int HoverRow_ = -1;
};

// The twelve row pictures drawn in the default look (no skin picture).
std::array<QImage, 12> DefaultSongRowPictures();

}  // namespace yoxa
