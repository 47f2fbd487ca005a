/*
 * Shows a list of songs on a virtual tree: each song row leads to a TSongInfo, and rows with an
 * empty id are fillers that carry the striped background on below the songs. Free functions hold
 * the rules for columns, sorting, filler counts, icon hits and clicks, and TSongGrid feeds them
 * tree state and mouse events. A click runs from mousePressEvent to mouseReleaseEvent, through
 * IconAt, to OnIconClick; painting and hints find the record through RowSong and stop at fillers.
 * SetColumns belongs before sorting, because it sizes SortTags_, the per-column memory by which
 * header clicks alternate direction. After rows change, FillUp rebuilds the fillers.
 */
#include "shell/controls/SongGrid.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/QtText.h"
#include "service/SharedUtils.h"
#include "service/session/LocalStores.h"
#include "shell/controls/EventGuard.h"
#include "shell/controls/SharedWidgetUtils.h"
#include "shell/controls/VTColAdjuster.h"

namespace yoxa {

namespace {

// GBK captions and hints.
const char* const kNameCaption = "\xB8\xE8\xC3\xFB";    // 歌名
const char* const kSingerCaption = "\xB8\xE8\xCA\xD6";  // 歌手
const char* const kAlbumCaption = "\xD7\xA8\xBC\xAD";   // 专辑
const char* const kTimeCaption = "\xCA\xB1\xBC\xE4";    // 时间

// DrawCell picks the stripe from the row's place in the whole list, so row 0 takes the even colour
// and row 1 the odd one.
const QColor kOddRowColour(246, 246, 246);
const QColor kEvenRowColour(250, 250, 250);
const QColor kTextColour(70, 70, 70);
const QColor kIconTextColour(58, 110, 166);
constexpr int kTextMarginRight = 5;
constexpr int kTextTop = 3;
constexpr int kIconSize = 12;
// The drop-down glyph at the left of column 0 on song rows.
constexpr int kGlyphLeft = 2;
// The band that reacts to a click covers x 2 to 13 of the content. The triangle DrawCell paints (4
// to 12) lies inside it, and the text starts beyond it at 16; change the three together.
constexpr int kGlyphWidth = 12;
constexpr int kGlyphTextIndent = 16;

// Narrows a result to -1, 0 or 1, so that CompareSongRows can negate it without overflow;
// std::string::compare promises no more than a sign.
int SignOf(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Compares the raw GBK bytes, not the decoded text. No locale takes part, and ASCII letters keep
// their case order, "Z" before "a".
int CompareText(const std::string& a, const std::string& b) { return SignOf(a.compare(b)); }

// A small picture of SongListButtonBitmaps; null when the skin has none.
const QImage* ButtonPicture(int index) {
  // DrawCell passes -1 for a column without a picture and gets null here. The pointer is borrowed
  // from the bitmap table and must not outlive the entry.
  if (index < 0 || index >= static_cast<int>(SongListButtonBitmaps.size())) return nullptr;
  const TPictureRef& picture = SongListButtonBitmaps[static_cast<size_t>(index)];
  return picture && !picture->Image.isNull() ? &picture->Image : nullptr;
}

}  // namespace

// The place in the list is the column number, as SetColumns applies it. An empty column0 gives the
// standard name caption. The five columns without a caption hold the icons, and their fixed widths
// keep the icon boxes of SongGridIconAt in step with what is drawn.
TSongGridColumns StandardSongGridColumns(const std::string& column0) {
  const QString first = GbkToQString(column0.empty() ? std::string(kNameCaption) : column0);
  return {
      {first, 130, true},
      {GbkToQString(kSingerCaption), 100, true},
      {GbkToQString(kAlbumCaption), 100, true},
      {GbkToQString(kTimeCaption), 40, false},
      {QString(), 76, false},
      {QString(), 18, false},
      {QString(), 18, false},
      {QString(), 18, false},
      {QString(), 18, false},
  };
}

// The id is a number turned into text, so it is never empty: a converted record counts as a song
// even when its id is 0, which becomes "0". The overload below must fill the same fields.
TSongInfo SongInfoFromSongData(const TSongData& song) {
  TSongInfo info;
  info.Id = std::to_string(song.Id);
  info.Name = song.SongName;
  info.Singer = song.Singer;
  info.Album = song.AlbumName;
  info.AlbumId = std::to_string(song.AlbumId);
  info.AlbumKind = song.AlbumKind;
  info.AlbumSubkind = song.AlbumSubkind;
  info.Seconds = song.TimeCount;
  return info;
}

// Takes the texts over instead of copying them, which leaves those of the source unspecified; the
// numbers stay readable in it.
TSongInfo SongInfoFromSongData(TSongData&& song) {
  TSongInfo info;
  info.Id = std::to_string(song.Id);
  info.Name = std::move(song.SongName);
  info.Singer = std::move(song.Singer);
  info.Album = std::move(song.AlbumName);
  info.AlbumId = std::to_string(song.AlbumId);
  info.AlbumKind = std::move(song.AlbumKind);
  info.AlbumSubkind = std::move(song.AlbumSubkind);
  info.Seconds = song.TimeCount;
  return info;
}

// The one test that tells songs from fillers. A default-made TSongInfo has an empty id and is
// therefore a filler, which FillUp relies on.
bool IsSongRow(const TSongInfo& song) { return !song.Id.empty(); }

// Returns below, at or above zero for a before, level with or after b. Only the song comparison is
// turned round for a descending order: 200 and 185 seconds give 1 ascending and -1 descending.
// Equal rows stay 0 both ways, so a stable sort keeps their earlier order.
int CompareSongRows(const TSongInfo& a, const TSongInfo& b, int column, bool ascending) {
  const bool aSong = IsSongRow(a);
  const bool bSong = IsSongRow(b);
  // Fillers stay below the songs whichever way the songs run.
  if (aSong != bSong) return aSong ? -1 : 1;
  // Two fillers are level, whatever the column.
  if (!aSong) return 0;
  int result = 0;
  switch (column) {
    case kSongNameColumn:
      result = CompareText(a.Name, b.Name);
      break;
    case kSingerColumn:
      result = CompareText(a.Singer, b.Singer);
      if (result == 0) result = CompareText(a.Name, b.Name);
      break;
    case kAlbumColumn:
      result = CompareText(a.Album, b.Album);
      break;
    case kTimeColumn:
      result = SignOf(a.Seconds - b.Seconds);
      break;
    default:
      result = 0;
  }
  return ascending ? result : -result;
}

namespace {

// The first sixteen bytes of a text as two numbers in the text's byte order,
// zero-padded, with the text's length: most comparisons of two texts end in
// these, without a look at the rows' scattered records.
struct TTextKey {
  uint64_t High = 0;
  uint64_t Low = 0;
  size_t Length = 0;
};

constexpr size_t kTextKeyBytes = 16;

// Packs the bytes with the first one highest, so that comparing numbers gives the byte order: "AB"
// makes High 0x4142000000000000 and Low 0. The bytes are unsigned, as std::string compares them;
// signed ones would put GBK lead bytes before ASCII.
TTextKey TextKeyOf(const std::string& text) {
  unsigned char bytes[kTextKeyBytes] = {};
  std::memcpy(bytes, text.data(), std::min(text.size(), kTextKeyBytes));
  TTextKey key;
  for (size_t i = 0; i < 8; ++i) {
    key.High = key.High << 8 | bytes[i];
    key.Low = key.Low << 8 | bytes[i + 8];
  }
  key.Length = text.size();
  return key;
}

// CompareText of the two texts the keys were made of. Equal keys of texts no
// longer than the key differ only in zero bytes past the shorter text, which
// the byte order puts first.
int CompareTextKeys(const TTextKey& a, const TTextKey& b, const std::string& textA, const std::string& textB) {
  // High holds the earlier eight bytes, so it decides before Low is looked at.
  if (a.High != b.High) return a.High < b.High ? -1 : 1;
  if (a.Low != b.Low) return a.Low < b.Low ? -1 : 1;
  if (a.Length <= kTextKeyBytes && b.Length <= kTextKeyBytes)
    return a.Length == b.Length ? 0 : (a.Length < b.Length ? -1 : 1);
  // The first sixteen bytes agree and at least one text is longer, so only the full texts can
  // tell. Two names with a common 20-byte beginning end up here.
  return CompareText(textA, textB);
}

// A row's place in a sort by one of the text columns: the keys of the
// column's text (and of the name, which orders equal singers), the song (null
// for a filler) and its record.
struct TRowSortKey {
  // First and Second stay empty for a filler, and Second is filled for the singer column alone.
  // Song and Record point into the vector being sorted, which must not grow or move its elements
  // while the keys are in use.
  TTextKey First;
  TTextKey Second;
  const TSongInfo* Song = nullptr;
  std::any* Record = nullptr;
};

// A column other than singer or album falls back to the name, so callers pass only the three text
// columns.
const std::string& ColumnText(const TSongInfo& song, int column) {
  return column == kSingerColumn ? song.Singer : (column == kAlbumColumn ? song.Album : song.Name);
}

// The sort of CompareSongRows by a text column over keys held side by side:
// a sort of the records' handles reads two scattered records at every step,
// which for a large collection costs more than the comparisons themselves.
// Empty when the records are in order already.
std::vector<TRowSortKey> SortedByTextColumn(std::vector<std::any>& records, int column, bool ascending) {
  std::vector<TRowSortKey> keys(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    TRowSortKey& key = keys[i];
    key.Record = &records[i];
    const TSongInfo* song = std::any_cast<TSongInfo>(&records[i]);
    // The key keeps its null Song and so sorts as a filler; a record that holds no TSongInfo by
    // value is treated the same way.
    if (song == nullptr || !IsSongRow(*song)) continue;
    key.Song = song;
    key.First = TextKeyOf(ColumnText(*song, column));
    if (column == kSingerColumn) key.Second = TextKeyOf(song->Name);
  }
  const auto less = [column, ascending](const TRowSortKey& a, const TRowSortKey& b) {
    // Fillers stay below the songs whichever way the songs run.
    if ((a.Song != nullptr) != (b.Song != nullptr)) return a.Song != nullptr;
    // Two fillers must not count as less than each other, or the comparison would break the strict
    // ordering the standard sort requires.
    if (a.Song == nullptr) return false;
    int result = CompareTextKeys(a.First, b.First, ColumnText(*a.Song, column), ColumnText(*b.Song, column));
    if (result == 0 && column == kSingerColumn) {
      result = CompareTextKeys(a.Second, b.Second, a.Song->Name, b.Song->Name);
    }
    // Both directions are strict, so equal rows give false either way. Negating the ascending
    // answer instead would make equal rows each less than the other.
    return ascending ? result < 0 : result > 0;
  };
  if (std::is_sorted(keys.begin(), keys.end(), less)) return {};
  std::stable_sort(keys.begin(), keys.end(), less);
  return keys;
}

}  // namespace

// Sorts a list of pointers first and moves the records once at the end, each straight to its final
// place. Rows that compare equal keep their order. When the records are in order already, or there
// are none, the vector is left untouched.
void SortSongRecords(std::vector<std::any>& records, int column, bool ascending) {
  std::vector<std::any*> order;
  if (column == kSongNameColumn || column == kSingerColumn || column == kAlbumColumn) {
    const std::vector<TRowSortKey> keys = SortedByTextColumn(records, column, ascending);
    if (keys.empty()) return;
    order.reserve(keys.size());
    for (const TRowSortKey& key : keys) order.push_back(key.Record);
  } else {
    // Stands in for records that hold no TSongInfo, so the comparison always has a song to read;
    // its empty id sends them below the songs.
    static const TSongInfo kFiller;
    std::vector<std::pair<const TSongInfo*, std::any*>> rows;
    rows.reserve(records.size());
    for (std::any& record : records) {
      const TSongInfo* song = std::any_cast<TSongInfo>(&record);
      rows.emplace_back(song != nullptr ? song : &kFiller, &record);
    }
    const auto less = [column, ascending](const auto& a, const auto& b) {
      return CompareSongRows(*a.first, *b.first, column, ascending) < 0;
    };
    if (std::is_sorted(rows.begin(), rows.end(), less)) return;
    std::stable_sort(rows.begin(), rows.end(), less);
    order.reserve(rows.size());
    for (const auto& row : rows) order.push_back(row.second);
  }
  std::vector<std::any> sorted;
  sorted.reserve(records.size());
  // The moves wait until the sort is over, because the comparisons read the songs through these
  // same records. Each pointer occurs once in order, so no record is moved twice.
  for (std::any* record : order) sorted.push_back(std::move(*record));
  records.swap(sorted);
}

// Counts on the fillers standing at the end. With 12 rows of which 7 are songs, a height of 200
// and rows of 20, 10 rows are visible: 5 old fillers go and 3 new ones come. With 10 or more songs
// none are appended, and a row height of 0 counts as nothing visible.
TFillUpPlan SongGridFillUpPlan(int rowCount, int songRowCount, int gridHeight, int rowHeight) {
  TFillUpPlan plan;
  const int visible = rowHeight > 0 ? std::max(0, gridHeight) / rowHeight : 0;
  plan.RemoveFromEnd = std::max(0, rowCount - songRowCount);
  plan.AppendFillers = std::max(0, visible - songRowCount);
  return plan;
}

// x is measured from the left of the content, y from the top of the view; offsetY is the scroll
// distance negated. With rows of 20, row 5 and an offset of -60, the row starts at 40, so y 50
// lies 10 into it. Returns the column, or -1 outside an icon box.
int SongGridIconAt(const std::vector<int>& widths, int x, int y, int rowIndex, int offsetY, TIconBoxRows rows,
                   int rowHeight) {
  const int rowTop = rowHeight * rowIndex + offsetY;
  const int inRow = y - rowTop;
  // Both edges of the box are outside it, as are the two pixels at each side of a column below: an
  // icon column from 446 to 464 reacts to x 449 to 461.
  if (inRow <= rows.Top || inRow >= rows.Bottom) return -1;
  int left = 0;
  for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
    const int right = left + widths[static_cast<size_t>(column)];
    if (column >= kPlayColumn && column <= kDownloadSearchColumn && x > left + 2 && x < right - 2) return column;
    left = right;
  }
  return -1;
}

// The hit test without an icon box: the full width of an icon column counts and the row is not
// looked at. The left edge belongs to the column and the right edge to the next, so no x falls
// between two. Text columns give -1.
int SongGridColumnAtX(const std::vector<int>& widths, int x) {
  int left = 0;
  for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
    const int right = left + widths[static_cast<size_t>(column)];
    if (x >= left && x < right) return column >= kPlayColumn && column <= kDownloadSearchColumn ? column : -1;
    left = right;
  }
  return -1;
}

// Arms the recognition anew. A press that was still pending is forgotten, and the count of
// releases starts over.
void TPressRecognition::Press(int x, int y) {
  PressX = x;
  PressY = y;
  PressPending = true;
  ReleaseCount = 0;
}

// Completes a click at the release numbered ReleasesPerClick after the press, and at most once for
// each press. That release uses up the press even when it fails the test of button or distance.
// After a press at 50,10 a left release at 52,8 counts, one at 53,10 does not.
bool TPressRecognition::Release(int x, int y, bool leftButton) {
  ++ReleaseCount;
  if (!PressPending || ReleaseCount < ReleasesPerClick) return false;
  PressPending = false;
  return leftButton && std::abs(x - PressX) <= 2 && std::abs(y - PressY) <= 2;
}

// The text is GBK, as HintAt hands it to GbkHintBox, and the number is the hint's width, matched
// to its text. The default serves every column that is not an icon column.
TSongGridHint StandardSongGridHint(int column) {
  switch (column) {
    case kPlayColumn:
      return {"\xB2\xA5\xB7\xC5", 26};  // 播放
    case kAddToPlayerColumn:
      return {"\xBC\xD3\xC8\xEB\xB2\xA5\xB7\xC5\xC6\xF7", 65};  // 加入播放器
    case kCollectionColumn:
      return {"\xBC\xD3\xC8\xEB\xCE\xD2\xB5\xC4\xD2\xF4\xC0\xD6\xCA\xD5\xB2\xD8", 100};  // 加入我的音乐收藏
    case kMobileColumn:
      return {"\xCA\xD6\xBB\xFA\xB7\xFE\xCE\xF1", 52};  // 手机服务
    case kDownloadSearchColumn:
      return {"\xCF\xC2\xD4\xD8\xCB\xD1\xCB\xF7", 52};  // 下载搜索
    default:
      return {"\xD3\xD2\xBC\xFC\xB2\xE9\xBF\xB4\xC6\xE4\xCB\xFB\xB9\xA6\xC4\xDC", 100};  // 右键查看其他功能
  }
}

// ---- TSongGrid -----------------------------------------------------------------

TSongGrid::TSongGrid(QWidget* parent) : TVirtualTree(parent) {
  SetDefaultNodeHeight(kSongGridRowHeight);
  SetMultiSelect(true);
  header()->setSectionsMovable(false);
  header()->setFixedHeight(kSongGridHeaderHeight);
  // The tree view makes its header unclickable while the view's own sorting is
  // off; the grid sorts itself, so a header click must still reach it.
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  // Without the picture in the skin, the header keeps its ordinary look.
  if (GrayLineBitmap && !GrayLineBitmap->Image.isNull()) Header()->SetPicture(GrayLineBitmap->Image);
  QFont font = this->font();
  font.setPointSize(9);
  setFont(font);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // DrawCell takes its text from OnGetText, so a handler that replaces the one set below changes
  // the drawn text as well as the measured width. DrawCell calls it without a check, so it must
  // not be left empty.
  OnDrawCell = [this](QPainter& painter, const TCellPaintInfo& cell) { DrawCell(painter, cell); };
  AttachGridHint(this, [this](const QPoint& point) { return HintAt(point); });
  // The texts ask for their own width (auto-sized columns); fillers ask for none.
  OnGetText = [](TVirtualNode* node, int column) -> QString {
    const TSongInfo* song = RowSong(node);
    if (song == nullptr || !IsSongRow(*song)) return {};
    switch (column) {
      case kSongNameColumn:
        return GbkToQString(song->Name);
      case kSingerColumn:
        return GbkToQString(song->Singer);
      case kAlbumColumn:
        return GbkToQString(song->Album);
      case kTimeColumn:
        return GbkToQString(FormatSeconds(song->Seconds));
      default:
        return {};
    }
  };
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (SortOnHeaderClick) GuardEvent([&] { SortByHeaderClick(column); });
  });
  // An OnResized handler takes the place of FillUp instead of adding to it; one that wants the
  // fillers adjusted has to call FillUp itself.
  AttachColumnAutoFit(this, [this] {
    if (OnResized) {
      OnResized();
    } else {
      FillUp();
    }
  });
}

void TSongGrid::SetColumns(const TSongGridColumns& columns) {
  // The sections must exist before their resize mode and width can be set below.
  Model()->SetColumnCount(static_cast<int>(columns.size()));
  // Forgets earlier sorts: with every tag at 0, the first click on a header sorts ascending.
  SortTags_.assign(columns.size(), 0);
  for (size_t i = 0; i < columns.size(); ++i) {
    const int column = static_cast<int>(i);
    Model()->SetHeaderText(column, columns[i].Caption);
    header()->setSectionResizeMode(column, columns[i].Resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    header()->resizeSection(column, columns[i].Width);
  }
  header()->setDefaultAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

std::vector<int> TSongGrid::ColumnWidths() const {
  std::vector<int> widths;
  for (int i = 0; i < header()->count(); ++i) widths.push_back(header()->sectionSize(i));
  return widths;
}

// A row holds its song by value or refers to one kept elsewhere; both come out as a pointer, and
// changes through it reach the song itself. Null when the record is neither, and also when the
// stored reference is null, so callers must check.
TSongInfo* TSongGrid::RowSong(TVirtualNode* node) {
  if (TSongInfo* song = GetNodeData<TSongInfo>(node)) return song;
  if (TSongInfo** reference = GetNodeData<TSongInfo*>(node)) return *reference;
  return nullptr;
}

bool TSongGrid::IsSongNode(TVirtualNode* node) {
  const TSongInfo* song = RowSong(node);
  return song != nullptr && IsSongRow(*song);
}

TVirtualNode* TSongGrid::AddSongRow(TSongInfo song) { return AddChild(nullptr, std::any(std::move(song))); }

// Hands the rows to the model in one call instead of one for each song. FillUp also uses it to
// append fillers, which are default-made songs.
void TSongGrid::AddSongRows(std::vector<TSongInfo> songs) {
  std::vector<std::any> records;
  records.reserve(songs.size());
  for (TSongInfo& song : songs) records.emplace_back(std::move(song));
  Model()->AddChildren(nullptr, std::move(records));
}

int TSongGrid::SongRowCount() const {
  int count = 0;
  for (const auto& child : Model()->Root()->Children) count += IsSongNode(child.get()) ? 1 : 0;
  return count;
}

// Gives pointers to the rows' songs, not copies, in display order. For rows that hold their song
// by value they are good only until the row is deleted or its record replaced.
std::vector<TSongInfo*> TSongGrid::Songs() const {
  std::vector<TSongInfo*> songs;
  for (const auto& child : Model()->Root()->Children) {
    if (IsSongNode(child.get())) songs.push_back(RowSong(child.get()));
  }
  return songs;
}

std::vector<TSongInfo*> TSongGrid::SelectedSongs() const {
  // Row numbers from the selection model: a walk asking every row would take
  // quadratic time on a collection of 100,000 songs.
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    if (!index.parent().isValid()) rows.push_back(index.row());
  }
  // The selection model lists rows by its ranges, not from top to bottom; sorting gives callers
  // the display order.
  std::sort(rows.begin(), rows.end());
  std::vector<TSongInfo*> songs;
  const auto& children = Model()->Root()->Children;
  for (int row : rows) {
    TVirtualNode* node = children[static_cast<size_t>(row)].get();
    if (IsSongNode(node)) songs.push_back(RowSong(node));
  }
  return songs;
}

// Only top-level nodes have a row number here; null or a nested node gives -1.
int TSongGrid::RowIndexOf(TVirtualNode* node) const {
  return node != nullptr && node->Parent == Model()->Root() ? node->Index() : -1;
}

// The songs must stand above the fillers when this runs, since rows are deleted from the end by
// number, without a look at what they hold. Sorting ensures that order.
void TSongGrid::FillUp() {
  const auto& children = Model()->Root()->Children;
  const TFillUpPlan plan =
      SongGridFillUpPlan(static_cast<int>(children.size()), SongRowCount(), height(), kSongGridRowHeight);
  // children refers to the model's live list, so back() is the new last row after each deletion.
  // The plan was made from the counts before the first one.
  for (int i = 0; i < plan.RemoveFromEnd && !children.empty(); ++i) DeleteNode(children.back().get());
  if (plan.AppendFillers > 0) AddSongRows(std::vector<TSongInfo>(static_cast<size_t>(plan.AppendFillers)));
  if (ScrollBar_ != nullptr) ResetTreeScrollBar(this, ScrollBar_);
}

// The direction is built into the comparison that MarkSort installs, so the tree is asked for
// ascending order in both cases. Passing the descending order on as well would apply it twice and
// lift the fillers above the songs.
void TSongGrid::SortSongs(int column, bool ascending) {
  MarkSort(column, ascending);
  SortTree(column, Qt::AscendingOrder);
}

// Installs the comparison and marks the header, but moves no row.
void TSongGrid::MarkSort(int column, bool ascending) {
  OnCompareNodes = [ascending](TVirtualNode* a, TVirtualNode* b, int sortColumn) {
    static const TSongInfo kFiller;
    const TSongInfo* songA = RowSong(a);
    const TSongInfo* songB = RowSong(b);
    return CompareSongRows(songA ? *songA : kFiller, songB ? *songB : kFiller, sortColumn, ascending);
  };
  // The header marks the column and the direction the rows are in now.
  header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  // Columns past the time compare equal: they are in no order to mark.
  header()->setSortIndicatorShown(column >= 0 && column <= kTimeColumn);
}

// 1 when the column was last sorted ascending, so the next click on it descends; 0 otherwise. A
// column out of range reads as 0.
int TSongGrid::SortTag(int column) const {
  return column >= 0 && column < static_cast<int>(SortTags_.size()) ? SortTags_[static_cast<size_t>(column)] : 0;
}

void TSongGrid::SortFromCode(int column) {
  SortSongs(column, true);
  if (column >= 0 && column < static_cast<int>(SortTags_.size())) SortTags_[static_cast<size_t>(column)] = 1;
}

// For rows the caller has already put in ascending order, as SortSongRecords can do before they
// are added. The tag is set as after a real sort, so the next click on the header descends.
void TSongGrid::MarkSortedFromCode(int column) {
  MarkSort(column, true);
  if (column >= 0 && column < static_cast<int>(SortTags_.size())) SortTags_[static_cast<size_t>(column)] = 1;
}

// Clicks on one column alternate: tag 0 sorts ascending and sets 1, tag 1 sorts descending and
// sets 0. Each column has its own tag, and sorting by another column does not reset it.
void TSongGrid::SortByHeaderClick(int column) {
  const bool ascending = SortTag(column) == 0;
  SortSongs(column, ascending);
  if (column >= 0 && column < static_cast<int>(SortTags_.size())) {
    SortTags_[static_cast<size_t>(column)] = ascending ? 1 : 0;
  }
}

void TSongGrid::SelectAllSongs() {
  QItemSelection selection;
  const auto& children = Model()->Root()->Children;
  int first = -1;
  // Runs one step past the last row, so that a run of songs reaching the end is closed too. Songs
  // in rows 0 to 2 above a filler give the single range 0 to 2; selecting ranges avoids one entry
  // per row.
  for (int row = 0; row <= static_cast<int>(children.size()); ++row) {
    const bool song = row < static_cast<int>(children.size()) && IsSongNode(children[static_cast<size_t>(row)].get());
    if (song && first < 0) first = row;
    if (!song && first >= 0) {
      selection.select(Model()->index(first, 0), Model()->index(row - 1, Model()->columnCount() - 1));
      first = -1;
    }
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Makes the row current as well as selected, so keyboard movement goes on from it. Null leaves the
// selection as it is.
void TSongGrid::SelectOnly(TVirtualNode* node) {
  if (node == nullptr) return;
  const QModelIndex index = Model()->IndexOf(node);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TSongRowScan TSongGrid::ScanRows() const {
  TSongRowScan scan;
  const auto& children = Model()->Root()->Children;
  if (children.empty() || !IsSongNode(children.front().get())) return scan;
  scan.FirstIsSong = true;
  for (int row = 0; row < static_cast<int>(children.size()); ++row) {
    TVirtualNode* node = children[static_cast<size_t>(row)].get();
    // Songs come before fillers, so the first row that is not a song ends the scan, and fillers
    // never count as unselected.
    if (!IsSongNode(node)) break;
    if (selectionModel()->isRowSelected(row, QModelIndex())) {
      scan.AnySelected = true;
      if (!SongInCollection(*RowSong(node))) scan.AnySelectedNotInCollection = true;
    } else {
      scan.AnyUnselected = true;
    }
  }
  return scan;
}

// Null makes FillUp stop refreshing a bar; it does not unlink one that was linked earlier.
void TSongGrid::SetScrollBar(QScrollBar* bar) {
  ScrollBar_ = bar;
  if (bar != nullptr) LinkTreeScrollBar(this, bar);
}

void TSongGrid::AttachInnerScrollBar() { ScrollBar_ = AttachSkinScrollBar(this); }

void TSongGrid::SetDragSource(bool enabled) {
  setDragEnabled(enabled);
  setDragDropMode(enabled ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

// An IsInCollection handler decides alone; without one the song's id is looked up in the user's
// own music.
bool TSongGrid::SongInCollection(const TSongInfo& song) const {
  return IsInCollection ? IsInCollection(song) : IsSongInMyMusic(song.Id);
}

int TSongGrid::IconAt(const QPoint& point, TIconBoxRows rows) const {
  TVirtualNode* node = GetNodeAt(point);
  if (!IsSongNode(node)) return -1;
  // Brings x from the view to the content, as the header may be scrolled sideways. The vertical
  // scroll is passed on as -OffsetY() instead, and y stays as it is.
  const int x = point.x() + header()->offset();
  if (ColumnsOnly) return SongGridColumnAtX(ColumnWidths(), x);
  return SongGridIconAt(ColumnWidths(), x, point.y(), RowIndexOf(node), -OffsetY(), rows, kSongGridRowHeight);
}

bool TSongGrid::OnDropDownGlyph(TVirtualNode* node, const QPoint& point) const {
  if (!IsSongNode(node)) return false;
  const int x = point.x() + header()->offset();
  // logicalIndexAt adds the header's offset itself, so it gets the x of the view and not the
  // corrected one. The full height of the row reacts, not just the triangle.
  return x >= kGlyphLeft && x < kGlyphLeft + kGlyphWidth && header()->logicalIndexAt(point.x()) == 0;
}

// Sends real events to the viewport, so the click takes the same path as the user's, selection
// included. It sends one release, which completes an icon click only when ReleasesPerClick is no
// more than 1.
void TSongGrid::ClickAt(const QPoint& point) {
  QMouseEvent press(QEvent::MouseButtonPress, point, mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, point, mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport(), &release);
}

void TSongGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  Press.Press(point.x(), point.y());
  TVirtualNode* node = GetNodeAt(point);
  // Kept for the release, which counts only on the row that was pressed.
  PressNode_ = node;
  if (event->button() == Qt::LeftButton && OnDropDownGlyph(node, point)) {
    GuardEvent([&] {
      // Selected before the menu opens, so that the menu finds this row as the selection.
      SelectOnly(node);
      if (OnPopupMenu) OnPopupMenu(event->globalPosition().toPoint() + QPoint(5, 5));
    });
    // The release that follows must not count as a click on an icon. The base class does not see
    // this press either, so it starts no selection or drag of its own.
    Press.PressPending = false;
    event->accept();
    return;
  }
  TVirtualTree::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && node != nullptr && !IsSongNode(node)) {
    // A click below the songs clears the selection.
    selectionModel()->clearSelection();
  }
}

void TSongGrid::mouseReleaseEvent(QMouseEvent* event) {
  TVirtualTree::mouseReleaseEvent(event);
  const QPoint point = event->position().toPoint();
  // Called for every release, whichever button or row it belongs to, because it also keeps the
  // count of releases.
  if (!Press.Release(point.x(), point.y(), event->button() == Qt::LeftButton)) return;
  TVirtualNode* node = GetNodeAt(point);
  // PressNode_ is compared as an address and not read: the row may have been deleted since the
  // press.
  if (node == nullptr || node != PressNode_ || !IsSongNode(node)) return;
  const int column = IconAt(point, ClickBox);
  if (column < kPlayColumn) return;
  GuardEvent([&] {
    SetFocusedNode(node);
    if (OnIconClick) OnIconClick(node, column);
  });
}

void TSongGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  bool hand = false;
  const int column = IconAt(point, HoverBox);
  if (column >= kPlayColumn) {
    // IconAt gives an icon column only over a song row, so neither the node nor its song can be
    // null here.
    const TSongInfo& song = *RowSong(GetNodeAt(point));
    if (IsIconActive) {
      hand = IsIconActive(song, column);
    } else {
      // Without an IsIconActive handler each icon shows the hand, except the collection icon of a
      // song that is in the collection already.
      hand = column != kCollectionColumn || !SongInCollection(song);
    }
  }
  viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  TVirtualTree::mouseMoveEvent(event);
}

void TSongGrid::contextMenuEvent(QContextMenuEvent* event) {
  if (OnPopupMenu) GuardEvent([&] { OnPopupMenu(event->globalPos()); });
  // Accepted even without a menu handler, so the event does not travel on to the parent widget.
  event->accept();
}

QSize PlayPictureSize() {
  if (PlayButtonBitmap && !PlayButtonBitmap->Image.isNull()) return PlayButtonBitmap->Image.size();
  // The size of the box the triangle in DrawPlayPicture is drawn for; the two must change
  // together.
  return QSize(16, 16);
}

void DrawPlayPicture(QPainter& painter, const QPoint& topLeft, bool selected) {
  if (PlayButtonBitmap && !PlayButtonBitmap->Image.isNull()) {
    painter.drawImage(topLeft, PlayButtonBitmap->Image);
    return;
  }
  // The kit's own play button: a triangle in the icon colour.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(selected ? QColor(Qt::white) : kIconTextColour);
  const QPointF triangle[3] = {topLeft + QPointF(4, 2), topLeft + QPointF(13, 8), topLeft + QPointF(4, 14)};
  painter.drawPolygon(triangle, 3);
  painter.restore();
}

THintBox TSongGrid::HintAt(const QPoint& viewportPoint) const {
  const QModelIndex index = indexAt(viewportPoint);
  const TSongInfo* song = RowSong(Model()->NodeOf(index));
  if (song == nullptr || !IsSongRow(*song)) return {};
  // An OnGetHint handler replaces the standard hints for all columns, so it has to answer for the
  // text columns too.
  const TSongGridHint hint = OnGetHint ? OnGetHint(*song, index.column()) : StandardSongGridHint(index.column());
  return GbkHintBox(hint.Text, hint.Width, hint.Height);
}

// The drag carries only the type of its data, with no bytes: a target recognises the format and
// has to take the songs from the grid, for instance by SelectedSongs. A selection without songs
// starts no drag. The offered action is always copy, whatever the view passes in.
void TSongGrid::startDrag(Qt::DropActions) {
  if (SelectedSongs().empty()) return;
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setData(kSongRowsMimeType, QByteArray());
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

void TSongGrid::DrawCell(QPainter& painter, const TCellPaintInfo& cell) {
  const QRect& rect = cell.CellRect;
  // Adding the scroll distance ties the stripe to the row and not to the screen: with rows of 20,
  // a cell at 10 scrolled by 50 is row 3, an odd one. A selected cell keeps the background it
  // already has.
  const int absoluteRow = (rect.top() + OffsetY()) / kSongGridRowHeight;
  if (!cell.Selected) painter.fillRect(rect, absoluteRow % 2 == 1 ? kOddRowColour : kEvenRowColour);
  const TSongInfo* song = RowSong(cell.Node);
  if (song == nullptr || !IsSongRow(*song)) return;
  const int column = cell.Column;
  if (column <= kTimeColumn) {
    QRect textRect = rect.adjusted(0, kTextTop, -kTextMarginRight, 0);
    if (column == kSongNameColumn) {
      // The drop-down glyph.
      const int x = rect.left() + kGlyphLeft;
      const int y = rect.top() + 7;
      painter.setPen(Qt::NoPen);
      painter.setBrush(cell.Selected ? QColor(Qt::white) : kIconTextColour);
      const QPoint triangle[3] = {QPoint(x + 2, y), QPoint(x + 10, y), QPoint(x + 6, y + 5)};
      painter.drawPolygon(triangle, 3);
      textRect.setLeft(rect.left() + kGlyphTextIndent);
    } else {
      textRect.setLeft(rect.left() + 2);
    }
    painter.setPen(cell.Selected ? QColor(Qt::white) : kTextColour);
    const QString text = OnGetText(cell.Node, column);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textRect.width())));
    return;
  }
  if (column == kPlayColumn) {
    const QSize size = PlayPictureSize();
    DrawPlayPicture(painter, QPoint(rect.left() + 2, rect.top() + (rect.height() - size.height()) / 2), cell.Selected);
    return;
  }
  int picture = -1;
  switch (column) {
    case kAddToPlayerColumn:
      picture = 7;
      break;
    case kCollectionColumn:
      // A CollectionPicture handler chooses the picture by its index; otherwise 1 marks a song in
      // the collection and 0 one that is not.
      picture = CollectionPicture ? CollectionPicture(*song) : (SongInCollection(*song) ? 1 : 0);
      break;
    case kMobileColumn:
      picture = 2;
      break;
    case kDownloadSearchColumn:
      picture = 3;
      break;
    default:
      break;
  }
  if (const QImage* image = ButtonPicture(picture)) {
    // The picture is scaled to the fixed icon size, whatever its own. With no picture for the
    // column or in the skin, the cell shows just its background.
    painter.drawImage(QRect(rect.left() + 3, rect.top() + 4, kIconSize, kIconSize), *image);
  }
}

}  // namespace yoxa
