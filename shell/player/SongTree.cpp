/*
 * Paints the rows of the song list and turns mouse positions over them into actions, cursor shapes
 * and hint boxes. Column widths are shared out on a resize and read back from the header for hit
 * tests, so clicks follow the layout being drawn. Zone clicks and double clicks go to callbacks,
 * which are skipped when unset. Song texts are held in GBK and converted for drawing and
 * measuring, and a row of -1 stands for no song row.
 */
#include "shell/player/SongTree.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

#include "platform/QtText.h"
#include "platform/TextCodec.h"
#include "shell/controls/SkinData.h"

namespace yoxa {

namespace {

// Drawn one pixel in from the left, a picture this wide leaves one pixel free on either side of a
// 14 pixel column.
constexpr int kPictureSize = 12;
constexpr QRgb kRowTextColour = 0x464646;

}  // namespace

// Takes x from the left edge of the content, not of the viewport, and yInRow from the top of the
// row. The band that counts is 2 to 14 for a click and 2 to 16 for the pointer shape, both ends
// included.
int SongTreeHitZone(const std::array<int, 4>& widths, int x, int yInRow, bool forClick) {
  const int bottom = forClick ? 14 : 16;
  if (yInRow < 2 || yInRow > bottom) return kSongZoneNone;
  if (x >= 0 && x < widths[0]) return kSongZonePlay;
  const int lead = widths[0] + widths[1] + widths[2] + widths[3];
  for (int i = 1; i <= 5; ++i) {
    // With leading widths 14, 100, 60 and 60 the lead is 234, so icon 1 answers from 236 to 245
    // and icon 2 from 250 to 259. The four pixels between them belong to no zone.
    const int left = lead + 14 * i - 12;
    if (x >= left && x < left + 10) return i;
  }
  return kSongZoneNone;
}

// Gives GBK text, like the song's own fields, which is why the literals are converted. The
// textWidth argument counts for columns 1 to 3 alone; a column outside 0 to 8 leaves the hint as
// constructed.
TSongTreeHint SongTreeHint(int column, const TSongInfo& song, bool currentAndPlaying, int textWidth) {
  TSongTreeHint hint;
  switch (column) {
    case 0:
      hint.Text = Utf8ToGbk(currentAndPlaying ? "点击停止" : "点击播放");
      hint.Width = 50;
      break;
    case 1:
    case 2:
    case 3:
      hint.Text = column == 1 ? song.Name : column == 2 ? song.Singer : song.Album;
      hint.Width = textWidth + 4;
      break;
    default: {
      // The icon columns 4 to 8.
      static constexpr std::pair<const char*, int> kIconHints[] = {
          {"删除", 26}, {"加入我的音乐收藏", 100}, {"手机铃声", 50}, {"加入黑名单", 64}, {"查看歌词", 50}};
      if (column < 4 || column > 8) break;
      const auto& [text, width] = kIconHints[column - 4];
      hint.Text = Utf8ToGbk(text);
      hint.Width = width;
      break;
    }
  }
  return hint;
}

// DrawCell relies on this order: 0 to 4 are the icons of an ordinary row, 5 to 9 the same icons
// for the focused row, 10 the play triangle and 11 the stop square.
std::array<QImage, 12> DefaultSongRowPictures() {
  // Delete, add, ring tone, blacklist, lyrics; the focused row's set is lighter.
  static const char* kMarks[] = {"×", "+", "♪", "●", "词"};
  std::array<QImage, 12> pictures;
  for (int i = 0; i < 12; ++i) {
    QImage image(kPictureSize, kPictureSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      if (i < 10) {
        const bool focused = i >= 5;
        painter.setPen(focused ? QColor(255, 255, 255) : QColor(70, 110, 70));
        painter.setFont(SkinFont(10, true));
        painter.drawText(image.rect(), Qt::AlignCenter, QString::fromUtf8(kMarks[i % 5]));
      } else if (i == 10) {
        painter.setBrush(QColor(40, 150, 60));
        painter.setPen(Qt::NoPen);
        const QPointF triangle[] = {{2, 1}, {11, 6}, {2, 11}};
        painter.drawPolygon(triangle, 3);
      } else {
        painter.fillRect(QRect(2, 2, 8, 8), QColor(190, 50, 40));
      }
    }
    pictures[static_cast<size_t>(i)] = image;
  }
  return pictures;
}

// Shares the width beyond the default columns among the three text columns in proportion to their
// defaults; the picture columns keep theirs. A tree no wider than the defaults gets them
// unchanged.
std::array<int, kSongTreeColumns> SongTreeColumnWidths(int treeWidth) {
  std::array<int, kSongTreeColumns> widths = kSongTreeColumnWidths;
  int own = 0;
  for (const int width : widths) own += width;
  const int extra = treeWidth - own;
  if (extra <= 0) return widths;
  const int texts = widths[1] + widths[2] + widths[3];
  const int toName = extra * widths[1] / texts;
  const int toSinger = extra * widths[2] / texts;
  widths[1] += toName;
  widths[2] += toSinger;
  // The album column takes what the integer divisions drop, so the columns fill the tree exactly.
  // With text widths 100, 60 and 60 and 50 pixels extra, the name gets 22, the singer 13 and the
  // album 15.
  widths[3] += extra - toName - toSinger;
  return widths;
}

TPlayerSongTree::TPlayerSongTree(QWidget* parent) : TVirtualTree(parent) {
  Pictures = DefaultSongRowPictures();
  Model()->SetColumnCount(kSongTreeColumns);
  Model()->SetHeaderText(1, QString::fromUtf8("歌名"));
  Model()->SetHeaderText(2, QString::fromUtf8("歌手"));
  Model()->SetHeaderText(3, QString::fromUtf8("专辑"));
  // The picture columns are 14 pixels wide, below the header's own minimum.
  header()->setMinimumSectionSize(12);
  for (int i = 0; i < kSongTreeColumns; ++i) header()->resizeSection(i, kSongTreeColumnWidths[static_cast<size_t>(i)]);
  header()->setFixedHeight(18);
  // resizeEvent shares out the width itself, so the header must not widen the last icon column.
  header()->setStretchLastSection(false);
  setRootIsDecorated(false);
  // Without tracking, moves arrive only while a button is held, and the pointer shape would not
  // follow the mouse.
  setMouseTracking(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawCell(painter, cell); };
  AttachGridHint(this, [this](const QPoint& point) { return HintAt(point); });
}

// Returns null for a row out of range, so callers can pass on the -1 of RowOfNode unchecked. The
// record belongs to the node and lasts no longer than it.
TSongInfo* TPlayerSongTree::RowSong(int row) const {
  const auto& rows = Model()->Root()->Children;
  if (row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
  return GetNodeData<TSongInfo>(rows[static_cast<size_t>(row)].get());
}

// Only direct children of the root count as rows; null and deeper nodes give -1.
int TPlayerSongTree::RowOfNode(TVirtualNode* node) const {
  return node && node->Parent == Model()->Root() ? node->Index() : -1;
}

void TPlayerSongTree::resizeEvent(QResizeEvent* event) {
  TVirtualTree::resizeEvent(event);
  const std::array<int, kSongTreeColumns> widths = SongTreeColumnWidths(viewport()->width());
  for (int i = 0; i < kSongTreeColumns; ++i) header()->resizeSection(i, widths[static_cast<size_t>(i)]);
}

std::array<int, 4> TPlayerSongTree::LeadingWidths() const {
  return {header()->sectionSize(0), header()->sectionSize(1), header()->sectionSize(2), header()->sectionSize(3)};
}

void TPlayerSongTree::DrawCell(QPainter& painter, const TCellPaintInfo& cell) {
  const int row = RowOfNode(cell.Node);
  const TSongInfo* song = RowSong(row);
  if (!song) return;
  const bool current = IsCurrentPlayingRow && IsCurrentPlayingRow(row);
  const bool focused = cell.Node == FocusedNode();
  const QPoint pictureAt = cell.CellRect.topLeft() + QPoint(1, 4);
  if (cell.Column == 0) {
    painter.drawImage(pictureAt, Pictures[current ? 11 : 10]);
    return;
  }
  if (cell.Column >= 4) {
    // Column 6 shows picture 2 in an ordinary row and picture 7 in the focused one.
    const int index = cell.Column - 4 + (focused ? 5 : 0);
    painter.drawImage(pictureAt, Pictures[static_cast<size_t>(index)]);
    return;
  }
  const std::string& text = cell.Column == 1 ? song->Name : cell.Column == 2 ? song->Singer : song->Album;
  QFont font = SkinFont(12, current);
  painter.setFont(font);
  painter.setPen(focused ? QColor(Qt::white) : QColor(kRowTextColour));
  const QRect textRect = cell.CellRect.adjusted(2, 0, -2, 0);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(GbkToQString(text), Qt::ElideRight, textRect.width()));
}

void TPlayerSongTree::mouseReleaseEvent(QMouseEvent* event) {
  TVirtualTree::mouseReleaseEvent(event);
  const QPoint point = event->position().toPoint();
  TVirtualNode* node = GetNodeAt(point);
  const int row = RowOfNode(node);
  if (row < 0 || !OnZoneClick || event->button() != Qt::LeftButton) return;
  const QRect rowRect = visualRect(Model()->IndexOf(node, 0));
  // The header's offset turns the viewport position into a content position, which the zones are
  // measured in when the list is scrolled sideways.
  const int x = point.x() + header()->offset();
  const int zone = SongTreeHitZone(LeadingWidths(), x, point.y() - rowRect.top(), true);
  // Called last, with neither the node nor its rectangle used afterwards, so the handler may
  // remove the row.
  if (zone != kSongZoneNone) OnZoneClick(row, zone);
}

void TPlayerSongTree::mouseDoubleClickEvent(QMouseEvent* event) {
  TVirtualTree::mouseDoubleClickEvent(event);
  const int row = RowOfNode(GetNodeAt(event->position().toPoint()));
  if (row >= 0 && OnRowDoubleClick) OnRowDoubleClick(row);
}

void TPlayerSongTree::mouseMoveEvent(QMouseEvent* event) {
  TVirtualTree::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  TVirtualNode* node = GetNodeAt(point);
  const int row = RowOfNode(node);
  int zone = kSongZoneNone;
  if (node) {
    const QRect rowRect = visualRect(Model()->IndexOf(node, 0));
    zone = SongTreeHitZone(LeadingWidths(), point.x() + header()->offset(), point.y() - rowRect.top(), false);
  }
  viewport()->setCursor(zone == kSongZoneNone ? Qt::ArrowCursor : Qt::PointingHandCursor);
  // Moves within one row repaint nothing; the viewport is redrawn only when the pointer enters
  // another row or leaves the rows.
  if (row != HoverRow_) {
    HoverRow_ = row;
    viewport()->update();
  }
}

THintBox TPlayerSongTree::HintAt(const QPoint& viewportPoint) const {
  const QModelIndex index = indexAt(viewportPoint);
  const TSongInfo* song = RowSong(RowOfNode(Model()->NodeOf(index)));
  if (!song) return {};
  const int column = index.column();
  const bool current = IsCurrentPlayingRow && IsCurrentPlayingRow(index.row());
  // This first call, with no width, fetches the text; a text column then asks again once that text
  // has been measured.
  TSongTreeHint hint = SongTreeHint(column, *song, current, 0);
  // The text columns' boxes are as wide as their text in the hint's font.
  if (column >= 1 && column <= 3) {
    hint = SongTreeHint(column, *song, current,
                        THintWindow::Shared().fontMetrics().horizontalAdvance(GbkToQString(hint.Text)));
  }
  return GbkHintBox(hint.Text, hint.Width, hint.Height);
}

}  // namespace yoxa
