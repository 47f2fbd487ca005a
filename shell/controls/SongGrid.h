#pragma once
// The song grids of the client's pages (search results, song lists, the
// song-list viewer, my music, the program editor): one TSongInfo per row,
// filler rows (empty Id) that fill the visible height and always sort last,
// the drop-down glyph at the left of song rows, five icon columns that act
// once per press, sorting by header click with a next direction per column,
// the shared look, hints, the skinned scroll bar beside the grid and the
// deferred column fit (VTColAdjuster.h).
//
// The rules are plain functions below, so pages and tests use them without a
// widget; TSongGrid applies them. A page sets the hooks for what differs
// between its grids (what column 6 shows and does, the menu it pops up).
#include <QPainter>
#include <QScrollBar>
#include <QString>

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"
#include "shell/controls/HintWindow.h"
#include "shell/controls/VirtualTree.h"

namespace yoxa {

inline constexpr int kSongGridRowHeight = 20;
inline constexpr int kSongGridHeaderHeight = 18;
inline constexpr int kSongGridColumnCount = 9;

// The columns every song grid has.
enum TSongGridColumnIndex : int {
  kSongNameColumn = 0,
  kSingerColumn = 1,
  kAlbumColumn = 2,
  kTimeColumn = 3,
  kPlayColumn = 4,
  kAddToPlayerColumn = 5,
  kCollectionColumn = 6,  // add to the collection, or delete / remove in a song list
  kMobileColumn = 7,
  kDownloadSearchColumn = 8,
};

struct TSongGridColumn {
  QString Caption;  // empty for the icon columns
  int Width = 18;
  bool Resizable = false;
};
using TSongGridColumns = std::vector<TSongGridColumn>;

// The result grid's layout: "歌名" 130, "歌手" 100, "专辑" 100 (resizable),
// "时间" 40, then 76 and four times 18. column0: the first caption (GBK),
// e.g. "歌曲名称" in the song-list grids.
TSongGridColumns StandardSongGridColumns(const std::string& column0 = "");

// ---- Rows ----------------------------------------------------------------------

// A catalogue or collection record as a grid row: Id and AlbumId as decimal
// text, Name, Singer, Album, the two category codes and Seconds.
TSongInfo SongInfoFromSongData(const TSongData& song);
// The same taking the song's texts over.
TSongInfo SongInfoFromSongData(TSongData&& song);
// True for a row that holds a song (its Id is not empty); false for a filler.
bool IsSongRow(const TSongInfo& song);

// Sort order of two rows by a column: column 0 by Name, 1 by Singer then Name,
// 2 by Album, 3 by Seconds, any other column equal. Texts compare as byte
// strings (GBK byte order). Filler rows come after every song row in either
// direction. Negative when a goes first.
int CompareSongRows(const TSongInfo& a, const TSongInfo& b, int column, bool ascending);
// Puts row records (each a TSongInfo) in the order of CompareSongRows, equal
// rows keeping theirs, as sorting a grid by that column does; only the
// records' handles move, not the records.
void SortSongRecords(std::vector<std::any>& records, int column, bool ascending);

// How many rows the fill-up removes from the end and how many filler rows it
// then appends: rows beyond the song rows go, then fillers up to the visible
// number (visible = height div the row height).
struct TFillUpPlan {
  int RemoveFromEnd = 0;
  int AppendFillers = 0;
};
TFillUpPlan SongGridFillUpPlan(int rowCount, int songRowCount, int gridHeight, int rowHeight = kSongGridRowHeight);

// ---- Icon cells and presses ----------------------------------------------------

// The vertical extent of the icon boxes below a row's top, edges excluded.
struct TIconBoxRows {
  int Top = 3;
  int Bottom = 20;
};
inline constexpr TIconBoxRows kClickIconBox{3, 20};
inline constexpr TIconBoxRows kHoverIconBox{2, 17};

// The icon column (4 to 8) whose hit box holds the point, -1 for none. widths:
// the column widths; x, y in the grid's viewport; rowIndex: the row's index
// from the first row; offsetY: the grid's vertical scroll offset (0 or
// negative, the row top being 20 x rowIndex + offsetY). A box spans from 2
// pixels right of its column's left edge to 2 pixels left of its right edge.
int SongGridIconAt(const std::vector<int>& widths, int x, int y, int rowIndex, int offsetY, TIconBoxRows rows,
                   int rowHeight = kSongGridRowHeight);
// The viewer's rule: the column under x alone (4 to 8), -1 up to the right
// edge of column 3 and past the last column.
int SongGridColumnAtX(const std::vector<int>& widths, int x);

// One action per press, at the release: the press stores the point; the
// release acts when a press is pending (cleared at once), for the left button,
// within 2 pixels of the press in both directions. ReleasesPerClick is how
// many release notices the grid sends per click (ours: one).
struct TPressRecognition {
  int PressX = 0;
  int PressY = 0;
  bool PressPending = false;
  int ReleaseCount = 0;
  int ReleasesPerClick = 1;

  void Press(int x, int y);
  bool Release(int x, int y, bool leftButton);
};

// The hint of a column of a song row (GBK text, box size): 4 "播放" 26, 5
// "加入播放器" 65, 6 "加入我的音乐收藏" 100, 7 "手机服务" 52, 8 "下载搜索" 52,
// any other column "右键查看其他功能" 100; 15 pixels high.
struct TSongGridHint {
  std::string Text;
  int Width = 100;
  int Height = 15;
};
TSongGridHint StandardSongGridHint(int column);

// The play picture of the song grids: PlayButtonBitmap at its own size, or the
// kit's own play button (16 x 16) where the skin has none.
QSize PlayPictureSize();
void DrawPlayPicture(QPainter& painter, const QPoint& topLeft, bool selected);

// What the context menu of a song grid may offer, from its rows top down up to
// the first filler row.
struct TSongRowScan {
  bool FirstIsSong = false;  // false: no menu opens
  bool AnySelected = false;
  bool AnyUnselected = false;
  bool AnySelectedNotInCollection = false;
};

// ---- The grid ------------------------------------------------------------------

class TSongGrid : public TVirtualTree {
 public:
  explicit TSongGrid(QWidget* parent = nullptr);

  void SetColumns(const TSongGridColumns& columns);
  std::vector<int> ColumnWidths() const;

  // The row's song (a TSongInfo record or a pointer to one); null for none.
  static TSongInfo* RowSong(TVirtualNode* node);
  static bool IsSongNode(TVirtualNode* node);
  TVirtualNode* AddSongRow(TSongInfo song);
  void AddSongRows(std::vector<TSongInfo> songs);
  TVirtualNode* AddFillerRow() { return AddSongRow(TSongInfo{}); }
  int SongRowCount() const;
  // Every row's song in row order, fillers left out.
  std::vector<TSongInfo*> Songs() const;
  // The selected song rows top down (fillers left out).
  std::vector<TSongInfo*> SelectedSongs() const;
  // The index of a top-level row, -1 for none.
  int RowIndexOf(TVirtualNode* node) const;

  // Removes rows past the song rows from the end, appends filler rows up to
  // the visible height, then resets the scroll bar (when one is linked).
  void FillUp();
  // Sorting from code: ascending; the column's next header click sorts
  // descending.
  void SortFromCode(int column);
  // As SortFromCode for rows the caller put in that column's ascending order
  // itself (fillers last): the column and direction are marked, the rows are
  // not walked again.
  void MarkSortedFromCode(int column);
  // A header click: the column's next direction, then that flips.
  void SortByHeaderClick(int column);
  void SortSongs(int column, bool ascending);
  // The column's next direction: 0 ascending, 1 descending.
  int SortTag(int column) const;
  // Every row selected, then the filler rows deselected.
  void SelectAllSongs();
  // Selects the row alone and makes it the focused one.
  void SelectOnly(TVirtualNode* node);
  TSongRowScan ScanRows() const;

  // The skinned bar beside the grid (LinkTreeScrollBar); null: none.
  void SetScrollBar(QScrollBar* bar);
  QScrollBar* ScrollBar() const { return ScrollBar_; }
  // The skin's bar inside the grid's right edge (AttachSkinScrollBar), for
  // grids whose page has no room for one beside them.
  void AttachInnerScrollBar();
  // The grid becomes a source of in-process drags of its selected rows; the
  // drop target tells the grid by the drag's source widget.
  void SetDragSource(bool enabled);

  // Press rules: the icon box rows of a click and of the hover cursor, or the
  // viewer's rule (the column under x alone, ColumnsOnly).
  TIconBoxRows ClickBox = kClickIconBox;
  TIconBoxRows HoverBox = kHoverIconBox;
  bool ColumnsOnly = false;
  TPressRecognition Press;

  // Hooks (all optional; UI thread).
  // A recognised press on an icon column (4 to 8) of a song row, which is
  // then the focused row.
  std::function<void(TVirtualNode* node, int column)> OnIconClick;
  // The hand cursor over an icon box: default true for every column but 6,
  // where it shows when the song is not in the collection.
  std::function<bool(const TSongInfo& song, int column)> IsIconActive;
  // Column 6's picture index of SongListButtonBitmaps (-1: none): default 1
  // when the song is in the collection, 0 when not.
  std::function<int(const TSongInfo& song)> CollectionPicture;
  // Whether a song is in the user's collection (default IsSongInMyMusic).
  std::function<bool(const TSongInfo& song)> IsInCollection;
  std::function<TSongGridHint(const TSongInfo& song, int column)> OnGetHint;
  // The context menu at that global point: the right button, or the drop-down
  // glyph (which first selects its row alone; the point is then 5 pixels right
  // of and below the cursor).
  std::function<void(const QPoint& globalPos)> OnPopupMenu;
  // The grid's own work on a resize, before the column fit is queued
  // (default: FillUp).
  std::function<void()> OnResized;
  // Header click: default sorts by that column.
  bool SortOnHeaderClick = true;

  // For tests and the screenshots: the press and release of a left click.
  void ClickAt(const QPoint& viewportPoint);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void DrawCell(QPainter& painter, const TCellPaintInfo& cell);
  // The hint of the cell under the point, in the shared hint window.
  THintBox HintAt(const QPoint& viewportPoint) const;
  int IconAt(const QPoint& viewportPoint, TIconBoxRows rows) const;
  bool OnDropDownGlyph(TVirtualNode* node, const QPoint& viewportPoint) const;
  bool SongInCollection(const TSongInfo& song) const;
  // The comparison later sorts use and the header's mark, for rows in that
  // column's order.
  void MarkSort(int column, bool ascending);
  std::vector<int> SortTags_;
  QScrollBar* ScrollBar_ = nullptr;
  TVirtualNode* PressNode_ = nullptr;
};

// The MIME type of an in-process drag of song rows (the data is empty: the
// target reads the source grid's selection).
inline constexpr const char* kSongRowsMimeType = "application/x-yoxa-song-rows";

}  // namespace yoxa
