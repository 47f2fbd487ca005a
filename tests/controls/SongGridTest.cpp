/*
 * Exercises the song list at two levels. Plain functions for row conversion, ordering, fill-up
 * counts, icon hit boxes, press recognition and hints are checked with tables of cases and no
 * widget. A real TSongGrid is then driven through calls, header clicks and raw mouse events. The
 * widget tests share a fixture holding three songs in unsorted order plus fillers, and a list that
 * records icon clicks. Songs are identified by Id throughout, so an expected order is written as a
 * list of Ids. A widget has to be shown and its events processed before coordinates are taken from
 * it.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <any>
#include <string>
#include <vector>

#include "shell/controls/SongGrid.h"
#include "tests/controls/ControlsTestSupport.h"

namespace yoxa {
namespace {

using testing_support::Gbk;

// Arguments left out give empty texts and zero seconds, so a case spells out just the fields its
// comparison depends on. AlbumId, the album kinds and the description keep their defaults.
TSongInfo Song(const std::string& id, const std::string& name, const std::string& singer = "",
               const std::string& album = "", int seconds = 0) {
  TSongInfo song;
  song.Id = id;
  song.Name = name;
  song.Singer = singer;
  song.Album = album;
  song.Seconds = seconds;
  return song;
}

// The numeric Id and AlbumId come out as decimal text, 1234 as "1234", while TimeCount stays a
// number. The two last checks fix what tells a song from a filler: a default-constructed TSongInfo
// is a filler.
TEST(SongGridRows, CatalogueRecordBecomesARow) {
  TSongData data;
  data.Id = 1234;
  data.AlbumId = 77;
  data.SongName = Gbk("月亮");
  data.Singer = "Amy";
  data.AlbumName = "First";
  data.AlbumKind = "1";
  data.AlbumSubkind = "14";
  data.TimeCount = 245;
  const TSongInfo row = SongInfoFromSongData(data);
  EXPECT_EQ(row.Id, "1234");
  EXPECT_EQ(row.AlbumId, "77");
  EXPECT_EQ(row.Name, Gbk("月亮"));
  EXPECT_EQ(row.Singer, "Amy");
  EXPECT_EQ(row.Album, "First");
  EXPECT_EQ(row.AlbumKind, "1");
  EXPECT_EQ(row.AlbumSubkind, "14");
  EXPECT_EQ(row.Seconds, 245);
  EXPECT_TRUE(IsSongRow(row));
  EXPECT_FALSE(IsSongRow(TSongInfo{}));
}

// The sign for a song against a filler must not flip with the direction, unlike the sign between
// two songs. If it did, a descending sort would bring the empty rows to the top. The loop runs
// over the icon columns too.
TEST(SongGridRows, FillerRowsNeverSortAboveSongRows) {
  const TSongInfo filler;
  const TSongInfo song = Song("1", "a", "b", "c", 1);
  for (int column = 0; column < kSongGridColumnCount; ++column) {
    for (bool ascending : {true, false}) {
      EXPECT_LT(CompareSongRows(song, filler, column, ascending), 0) << column << ascending;
      EXPECT_GT(CompareSongRows(filler, song, column, ascending), 0) << column << ascending;
      // Two fillers have to tie, or the comparison would not be a valid ordering for the sort
      // algorithms.
      EXPECT_EQ(CompareSongRows(filler, filler, column, ascending), 0);
    }
  }
}

// The same record is converted once from a named object and once from a temporary, whose strings
// may be moved out. The song name takes 34 bytes in GBK, 17 characters of two bytes, too long for
// the usual in-object string buffer, so a move really hands over heap storage.
TEST(SongGridRows, ACatalogueRecordTakenOverGivesTheSameRow) {
  TSongData data;
  data.Id = 9999999;
  data.AlbumId = 1;
  data.SongName = Gbk("很长的一首歌的名字，超过十五个字节");
  data.Singer = "Amy";
  data.AlbumName = Gbk("专辑");
  data.AlbumKind = "2";
  data.AlbumSubkind = "21";
  data.Description = "not shown";
  data.TimeCount = 61;
  const TSongInfo copied = SongInfoFromSongData(data);
  // The temporary is a fresh copy, so nothing done to it can reach data or the row already made
  // from it.
  const TSongInfo taken = SongInfoFromSongData(TSongData(data));
  // Pointers to members let one loop compare the eight text fields. Seconds is an int, so its
  // member pointer has another type and it gets its own check below.
  for (const auto field : {&TSongInfo::Id, &TSongInfo::Name, &TSongInfo::Singer, &TSongInfo::Album, &TSongInfo::AlbumId,
                           &TSongInfo::AlbumKind, &TSongInfo::AlbumSubkind, &TSongInfo::Description}) {
    EXPECT_EQ(taken.*field, copied.*field);
  }
  EXPECT_EQ(taken.Seconds, copied.Seconds);
}

// The records' sort against a plain stable sort of the rows themselves: ties
// (equal singer and name, equal albums and times) keep their order, fillers
// go last in either direction, sorted and reversed input, every column. The
// texts include long ones that agree in their first sixteen bytes or more,
// texts of exactly sixteen bytes and texts that differ only in zero bytes.
TEST(SongGridRows, SortingRecordsGivesThePlainStableSortOfTheRows) {
  std::vector<TSongInfo> rows;
  // The two names with an embedded zero are built with an explicit length, because the constructor
  // taking only a pointer would stop at the zero and make them equal to their plain neighbours.
  const std::string names[] = {"b",
                               Gbk("中"),
                               "a",
                               "",
                               Gbk("啊"),
                               "b",
                               Gbk("很长的一首歌的名字甲"),
                               Gbk("很长的一首歌的名字乙"),
                               Gbk("很长的一首歌的名"),
                               std::string("b\0", 2),
                               "0123456789abcdef",
                               "0123456789abcdefg",
                               std::string("0123456789abcdef\0", 17)};
  const std::string singers[] = {"Amy",
                                 "",
                                 "Bob",
                                 "Amy",
                                 Gbk("陈"),
                                 Gbk("很长的歌手名字超过十六个字节甲"),
                                 Gbk("很长的歌手名字超过十六个字节乙"),
                                 std::string("Amy\0", 4)};
  const std::string albums[] = {"X", "W", Gbk("很长的专辑名字超过十六个字节"), Gbk("很长的专辑名字超过十六个字节呢")};
  // The different cycle lengths mix the fields and still leave ties. Names repeat every 13 rows
  // and singers every 8, so rows 0 and 104 share both "b" and "Amy". Albums change every third row
  // and the seconds take only the values 0 to 4, which gives those columns long runs of equals.
  for (int i = 0; i < 150; ++i) {
    // Rows 5, 18, 31 and so on up to 148 become fillers, twelve of the 150, spread out so that the
    // sort has to move them from the middle to the end.
    if (i % 13 == 5) {
      rows.emplace_back();  // a filler among the songs
      continue;
    }
    rows.push_back(Song(std::to_string(i), names[i % 13], singers[i % 8], albums[(i / 3) % 4], (i * 7) % 5));
  }
  // The empty list and the single row are the smallest inputs. The full list, its reverse and a
  // list already sorted by column 1 follow, so the result is checked from several starting orders.
  std::vector<std::vector<TSongInfo>> inputs{{}, {rows.front()}, rows};
  inputs.push_back(rows);
  std::reverse(inputs.back().begin(), inputs.back().end());
  std::vector<TSongInfo> ordered = rows;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const TSongInfo& a, const TSongInfo& b) { return CompareSongRows(a, b, 1, true) < 0; });
  inputs.push_back(ordered);  // already in order
  for (const std::vector<TSongInfo>& input : inputs) {
    for (int column = kSongNameColumn; column <= kPlayColumn; ++column) {
      for (const bool ascending : {true, false}) {
        // The reference result comes from std::stable_sort with the public comparison, for the
        // same column and direction. SortSongRecords may work in another way but has to end in the
        // same order, ties included.
        std::vector<TSongInfo> expected = input;
        std::stable_sort(expected.begin(), expected.end(), [&](const TSongInfo& a, const TSongInfo& b) {
          return CompareSongRows(a, b, column, ascending) < 0;
        });
        // Each std::any holds its own copy of a row, so sorting the records leaves input unchanged
        // for the next column and direction.
        std::vector<std::any> records(input.begin(), input.end());
        SortSongRecords(records, column, ascending);
        std::vector<std::string> got;
        std::vector<std::string> want;
        // Ids are unique among the songs, so comparing them also shows whether tied songs kept
        // their order. The any_cast throws if a record no longer holds a TSongInfo.
        for (const std::any& record : records) got.push_back(std::any_cast<const TSongInfo&>(record).Id);
        for (const TSongInfo& row : expected) want.push_back(row.Id);
        EXPECT_EQ(got, want) << "rows " << input.size() << ", column " << column << ", ascending " << ascending;
      }
    }
  }
}

TEST(SongGridRows, ColumnsCompareByTheirFieldsInGbkByteOrder) {
  struct TCase {
    TSongInfo A;
    TSongInfo B;
    int Column;
    // The expected sign for the ascending comparison. The descending one must be its negation,
    // which for 0 is again 0: the play column ties in both directions.
    int Sign;  // ascending
  };
  // 啊 (B0 A1) comes before 中 (D6 D0) in GBK byte order, and every Latin
  // letter before both.
  const std::vector<TCase> cases = {
      {Song("1", Gbk("啊")), Song("2", Gbk("中")), kSongNameColumn, -1},
      {Song("1", "z"), Song("2", Gbk("啊")), kSongNameColumn, -1},
      {Song("1", "b", "Amy"), Song("2", "a", "Amy"), kSingerColumn, 1},  // equal singers by name
      {Song("1", "a", "Bob"), Song("2", "b", "Amy"), kSingerColumn, 1},
      {Song("1", "a", "", "X"), Song("2", "b", "", "W"), kAlbumColumn, 1},
      {Song("1", "a", "", "", 300), Song("2", "b", "", "", 20), kTimeColumn, 1},
      {Song("1", "a"), Song("2", "b"), kPlayColumn, 0},
  };
  for (const TCase& c : cases) {
    const int ascending = CompareSongRows(c.A, c.B, c.Column, true);
    // The comparison may return any positive or negative number, so it is reduced to 1, 0 or -1
    // first. The second argument pair is never swapped; only the direction changes.
    EXPECT_EQ((ascending > 0) - (ascending < 0), c.Sign) << c.Column;
    const int descending = CompareSongRows(c.A, c.B, c.Column, false);
    EXPECT_EQ((descending > 0) - (descending < 0), -c.Sign) << c.Column;
  }
}

// The plan first drops the fillers at the end, Rows minus Songs, then appends what the songs leave
// free of the height at 20 pixels a row, never less than zero. With 12 rows, 3 songs and height
// 200, 9 rows go and 10 - 3 = 7 are added.
TEST(SongGridRows, FillUpRemovesTrailingFillersAndFillsTheVisibleHeight) {
  struct TCase {
    int Rows, Songs, Height;
    int Remove, Append;
  };
  const std::vector<TCase> cases = {
      {0, 0, 200, 0, 10},   // empty grid: ten fillers
      {12, 3, 200, 9, 7},   // stale fillers go, then up to ten rows
      {40, 40, 200, 0, 0},  // more songs than fit
      {5, 5, 219, 0, 5},    // 219 div 20 is 10
  };
  for (const TCase& c : cases) {
    const TFillUpPlan plan = SongGridFillUpPlan(c.Rows, c.Songs, c.Height);
    EXPECT_EQ(plan.RemoveFromEnd, c.Remove) << c.Rows << "/" << c.Songs;
    EXPECT_EQ(plan.AppendFillers, c.Append) << c.Rows << "/" << c.Songs;
  }
}

// A hit lies strictly more than two pixels inside the column's sides: for column 4, from 370 to
// 446, x = 373 and 443 count while 372 and 444 do not. Vertically the click box takes in 4 to 19
// below the row's top, and the hover box sits higher, taking 3 but not 17.
TEST(SongGridIcons, HitBoxesSpareTwoPixelsAtEachSideAndCountOnlyInsideTheRow) {
  const std::vector<int> widths = {130, 100, 100, 40, 76, 18, 18, 18, 18};
  // Column 4 spans 370..446, column 5 446..464, column 8 500..518.
  struct TCase {
    int X, Y, Row, Offset;
    TIconBoxRows Box;
    int Column;
  };
  const std::vector<TCase> cases = {
      {373, 10, 0, 0, kClickIconBox, kPlayColumn},
      {372, 10, 0, 0, kClickIconBox, -1},  // the left edge does not count
      {443, 10, 0, 0, kClickIconBox, kPlayColumn},
      {444, 10, 0, 0, kClickIconBox, -1},  // the right edge does not count
      {455, 10, 0, 0, kClickIconBox, kAddToPlayerColumn},
      {509, 10, 0, 0, kClickIconBox, kDownloadSearchColumn},
      {200, 10, 0, 0, kClickIconBox, -1},  // a text column
      {455, 3, 0, 0, kClickIconBox, -1},   // 3 below the top is an edge
      {455, 4, 0, 0, kClickIconBox, kAddToPlayerColumn},
      {455, 19, 0, 0, kClickIconBox, kAddToPlayerColumn},
      {455, 17, 0, 0, kHoverIconBox, -1},  // the hover box ends at 17
      {455, 3, 0, 0, kHoverIconBox, kAddToPlayerColumn},
      // Row 5 scrolled up by 60 pixels: its top is at 40.
      {455, 50, 5, -60, kClickIconBox, kAddToPlayerColumn},
      {455, 42, 5, -60, kClickIconBox, -1},
      {455, 110, 5, -60, kClickIconBox, -1},  // where row 5 would be unscrolled
  };
  for (const TCase& c : cases) {
    // The row's top is Row * 20 + Offset, so row 5 at offset -60 starts at 5 * 20 - 60 = 40. A y
    // of 50 is then 10 pixels into the row and hits, while 110 is 70 pixels below its top and
    // misses.
    EXPECT_EQ(SongGridIconAt(widths, c.X, c.Y, c.Row, c.Offset, c.Box), c.Column) << c.X << "," << c.Y;
  }
  // This lookup has no spared edges: a column's first pixel already belongs to it. The four text
  // columns add up to 158 + 147 + 158 + 40 = 503, where the play column begins, and 503 + 76 = 579
  // starts the next one. 400 falls in a text column, hence -1.
  EXPECT_EQ(SongGridColumnAtX({158, 147, 158, 40, 76, 18, 18, 18, 18}, 400), -1);
  EXPECT_EQ(SongGridColumnAtX({158, 147, 158, 40, 76, 18, 18, 18, 18}, 503), kPlayColumn);
  EXPECT_EQ(SongGridColumnAtX({158, 147, 158, 40, 76, 18, 18, 18, 18}, 579), kAddToPlayerColumn);
}

// A release acts up to two pixels from the press on each axis, so (102, 48) passes for a press at
// (100, 50) while 103 or 47 fails. A press is used up by the release it acts on.
TEST(SongGridIcons, OnePressActsOnceAndOnlyNearThePress) {
  TPressRecognition press;
  press.Press(100, 50);
  EXPECT_TRUE(press.Release(102, 48, true));
  EXPECT_FALSE(press.Release(102, 48, true)) << "a second release of one press acted";
  // A new press goes before each refusal below. Without it a release could be refused merely
  // because no press was pending, and the distance and button checks would prove nothing.
  press.Press(100, 50);
  EXPECT_FALSE(press.Release(103, 50, true)) << "3 pixels away";
  press.Press(100, 50);
  EXPECT_FALSE(press.Release(100, 47, true));
  press.Press(100, 50);
  EXPECT_FALSE(press.Release(100, 50, false)) << "the right button";
  // A grid that reports three mouse-ups per click acts at the third.
  TPressRecognition threeReleases;
  threeReleases.ReleasesPerClick = 3;
  threeReleases.Press(10, 10);
  EXPECT_FALSE(threeReleases.Release(10, 10, true));
  EXPECT_FALSE(threeReleases.Release(10, 10, true));
  EXPECT_TRUE(threeReleases.Release(10, 10, true));
  EXPECT_FALSE(threeReleases.Release(10, 10, true));
}

// The widths are fixed per icon rather than measured here, so a changed text needs its width
// checked as well. A text column such as the singer's also has a hint, the general one about the
// right button.
TEST(SongGridIcons, HintsNameTheIconsAndTheirBoxWidths) {
  EXPECT_EQ(StandardSongGridHint(kPlayColumn).Text, Gbk("播放"));
  EXPECT_EQ(StandardSongGridHint(kPlayColumn).Width, 26);
  EXPECT_EQ(StandardSongGridHint(kAddToPlayerColumn).Width, 65);
  EXPECT_EQ(StandardSongGridHint(kCollectionColumn).Text, Gbk("加入我的音乐收藏"));
  EXPECT_EQ(StandardSongGridHint(kMobileColumn).Width, 52);
  EXPECT_EQ(StandardSongGridHint(kDownloadSearchColumn).Text, Gbk("下载搜索"));
  EXPECT_EQ(StandardSongGridHint(kSingerColumn).Text, Gbk("右键查看其他功能"));
  EXPECT_EQ(StandardSongGridHint(kSingerColumn).Height, 15);
}

// The three songs are added in the order 3, 1, 2, so that a sort by name or singer visibly moves
// them. Song 2 is the one counted as being in the collection.
class SongGridWidgetTest : public ::testing::Test {
 protected:
  SongGridWidgetTest() {
    Grid.SetColumns(StandardSongGridColumns());
    // A frame would take some of the 218 pixels away from the rows, and the expected ten rows
    // might no longer fit.
    Grid.setFrameShape(QFrame::NoFrame);
    Grid.resize(500, 218);  // 10 visible rows
    Grid.IsInCollection = [](const TSongInfo& song) { return song.Id == "2"; };
    Grid.AddSongRows({Song("3", "c", "Bob"), Song("1", "a", "Amy"), Song("2", "b", "Amy")});
    // Comes after the songs, since the number of fillers depends on them: 3 songs in 10 visible
    // rows leave 7 fillers.
    Grid.FillUp();
    Grid.OnIconClick = [this](TVirtualNode* node, int column) {
      Clicks.push_back({TSongGrid::RowSong(node)->Id, column});
    };
    Grid.show();
    // Lets the pending layout work run, so that section sizes and row rectangles are final before
    // a test computes points from them.
    QApplication::processEvents();
  }
  // The centre of an icon column's box on a row.
  QPoint IconPoint(int row, int column) const {
    int left = 0;
    for (int i = 0; i < column; ++i) left += Grid.header()->sectionSize(i);
    return {left + Grid.header()->sectionSize(column) / 2 - Grid.header()->offset(),
            Grid.visualRect(Grid.Model()->index(row, 0)).top() + 10};
  }
  TSongGrid Grid;
  std::vector<std::pair<std::string, int>> Clicks;
};

TEST_F(SongGridWidgetTest, FillsUpWithFillersThatSortLast) {
  EXPECT_EQ(Grid.TotalCount(), 10);
  EXPECT_EQ(Grid.SongRowCount(), 3);
  // Both Amy rows tie on the singer and are ordered by name, a before b, which gives 1, 2, 3. The
  // second click reverses the tie as well, giving 3, 2, 1.
  Grid.SortByHeaderClick(kSingerColumn);  // Tag 0: ascending
  std::vector<std::string> ids;
  for (TSongInfo* song : Grid.Songs()) ids.push_back(song->Id);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
  Grid.SortByHeaderClick(kSingerColumn);  // now descending
  ids.clear();
  for (TSongInfo* song : Grid.Songs()) ids.push_back(song->Id);
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "1"}));
  // Songs() leaves the fillers out, so the Id lists above cannot show where the fillers went. The
  // rows themselves have to be asked.
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(TSongGrid::IsSongNode(Grid.NodeAtRow(row))) << row;
  // The column was last sorted descending. Sorting from code does not toggle as a click does: it
  // puts the rows in ascending order and leaves the tag at 1.
  Grid.SortFromCode(kSingerColumn);
  EXPECT_EQ(Grid.Songs().front()->Id, "1");
  EXPECT_EQ(Grid.SortTag(kSingerColumn), 1) << "the next click must sort descending";
}

// Rows a caller filled in order are only marked: the grid leaves them where
// they are (here even rows in the other order, to show nothing moved them).
TEST_F(SongGridWidgetTest, MarkingSortedRowsSetsTheMarkAndKeepsTheirOrder) {
  Grid.SortByHeaderClick(kSingerColumn);
  Grid.SortByHeaderClick(kSingerColumn);  // descending: 3, 2, 1
  // The mark is set to ascending although the rows stand descending, so the caller answers for the
  // order being true. The tag moves along with the mark.
  Grid.MarkSortedFromCode(kSingerColumn);
  std::vector<std::string> ids;
  for (TSongInfo* song : Grid.Songs()) ids.push_back(song->Id);
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "2", "1"}));
  for (int row = 3; row < Grid.TotalCount(); ++row) EXPECT_FALSE(TSongGrid::IsSongNode(Grid.NodeAtRow(row))) << row;
  EXPECT_TRUE(Grid.header()->isSortIndicatorShown());
  EXPECT_EQ(Grid.header()->sortIndicatorSection(), kSingerColumn);
  EXPECT_EQ(Grid.header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Grid.SortTag(kSingerColumn), 1) << "the next click must sort descending";
}

// What a user does: a click on the header's caption, not a call.
TEST_F(SongGridWidgetTest, AClickOnAHeaderCaptionSortsByThatColumnAndMarksIt) {
  // The click goes to the header's viewport, which is the widget that receives mouse events in a
  // Qt scroll area. Its middle is aimed at because a press near a section's edge would start a
  // column resize instead of a sort.
  const auto clickHeader = [this](int column) {
    QHeaderView* header = Grid.header();
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QApplication::processEvents();
  };
  const auto ids = [this] {
    std::vector<std::string> shown;
    for (TSongInfo* song : Grid.Songs()) shown.push_back(song->Id);
    return shown;
  };
  struct TClick {
    int Column;
    std::vector<std::string> Ids;
    Qt::SortOrder Mark;
  };
  const TClick clicks[] = {
      {kSongNameColumn, {"1", "2", "3"}, Qt::AscendingOrder},   // Tag 0: ascending
      {kSongNameColumn, {"3", "2", "1"}, Qt::DescendingOrder},  // then descending
      {kSingerColumn, {"1", "2", "3"}, Qt::AscendingOrder},     // another column starts ascending
  };
  // The steps build on each other: the second needs the tag left by the first, and the third shows
  // that each column has its own tag, since the singer column starts ascending after a descending
  // sort by name.
  for (const TClick& click : clicks) {
    clickHeader(click.Column);
    EXPECT_EQ(ids(), click.Ids) << click.Column;
    EXPECT_TRUE(Grid.header()->isSortIndicatorShown());
    EXPECT_EQ(Grid.header()->sortIndicatorSection(), click.Column);
    EXPECT_EQ(Grid.header()->sortIndicatorOrder(), click.Mark) << click.Column;
  }
  for (int row = 3; row < Grid.TotalCount(); ++row) EXPECT_FALSE(TSongGrid::IsSongNode(Grid.NodeAtRow(row))) << row;
  clickHeader(kPlayColumn);
  EXPECT_FALSE(Grid.header()->isSortIndicatorShown()) << "icon columns are in no order to mark";
}

// The skinned header keeps a narrow column's caption whole beside its sort mark.
TEST_F(SongGridWidgetTest, ASortedColumnsCaptionShowsWholeBesideTheMark) {
  QImage skin(4, 18, QImage::Format_RGB32);
  skin.fill(Qt::lightGray);
  // Set before anything is measured, because the test is about the header in its skinned form.
  Grid.Header()->SetPicture(skin);
  QFont bold = Grid.Header()->font();
  // Captions are measured in bold, which normally runs wider than the regular face, so a caption
  // that fits here has room to spare in regular weight.
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  for (const int column : {kSongNameColumn, kTimeColumn}) {
    SCOPED_TRACE(column);
    Grid.SortByHeaderClick(column);
    const QRect section(Grid.header()->sectionViewportPosition(column), 0, Grid.header()->sectionSize(column),
                        Grid.header()->height());
    const QRect mark = Grid.Header()->SortMarkRect(section, column);
    const QRect caption = Grid.Header()->CaptionRect(section, column);
    // Stops the test for a missing mark, as the checks on its position and overlap would mean
    // nothing with a null rectangle.
    ASSERT_FALSE(mark.isNull());
    EXPECT_TRUE(section.contains(mark));
    EXPECT_TRUE(section.contains(caption));
    EXPECT_FALSE(caption.intersects(mark));
    const QString text = Grid.model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_LE(metrics.horizontalAdvance(text), caption.width()) << text.toStdString();
    // The same section rectangle is passed with a column that is not sorted, so the null result
    // comes from the column and not from a lack of space.
    EXPECT_TRUE(Grid.Header()->SortMarkRect(section, kSingerColumn).isNull()) << "one column carries the mark";
  }
}

TEST_F(SongGridWidgetTest, SelectAllLeavesTheFillersOut) {
  Grid.SelectAllSongs();
  EXPECT_EQ(Grid.SelectedSongs().size(), 3u);
  // Qt's own selection model is asked too, so the grid's list and what Qt shows as selected cannot
  // drift apart. selectedRows() counts a row only when all its columns are selected.
  EXPECT_EQ(Grid.selectionModel()->selectedRows().size(), 3);
  // The seven fillers are unselected, yet AnyUnselected is false: the scan passes over them. Songs
  // 1 and 3 are selected and outside the collection, which makes the last flag true.
  const TSongRowScan scan = Grid.ScanRows();
  EXPECT_TRUE(scan.FirstIsSong);
  EXPECT_TRUE(scan.AnySelected);
  EXPECT_FALSE(scan.AnyUnselected);
  EXPECT_TRUE(scan.AnySelectedNotInCollection);
}

// Row 1 holds the song with Id 1, as the fixture adds them in the order 3, 1, 2. The click also
// moves the focus to that row.
TEST_F(SongGridWidgetTest, AnIconClickActsOnceOnItsRow) {
  Grid.ClickAt(IconPoint(1, kAddToPlayerColumn));
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(Clicks[0], (std::pair<std::string, int>{"1", kAddToPlayerColumn}));
  EXPECT_EQ(TSongGrid::RowSong(Grid.FocusedNode())->Id, "1");

  // A text column and a filler row do nothing.
  Grid.ClickAt(IconPoint(1, kSingerColumn));
  Grid.ClickAt(IconPoint(5, kPlayColumn));
  EXPECT_EQ(Clicks.size(), 1u);

  // Pressed on one row, released on the next: nothing.
  const QPoint press = IconPoint(0, kPlayColumn);
  const QPoint release = IconPoint(1, kPlayColumn);
  // The events are built by hand because press and release need different points, 20 pixels apart.
  // The release names the left button as its cause but lists no button as still held, as Qt does.
  // sendEvent delivers at once, so events on the stack are fine.
  QMouseEvent down(QEvent::MouseButtonPress, press, Grid.viewport()->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Grid.viewport(), &down);
  QMouseEvent up(QEvent::MouseButtonRelease, release, Grid.viewport()->mapToGlobal(release), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(Grid.viewport(), &up);
  EXPECT_EQ(Clicks.size(), 1u);
}

TEST_F(SongGridWidgetTest, TheDropDownGlyphSelectsItsRowAloneAndPopsTheMenu) {
  // Starts from three selected songs, so ending with one proves that the press cleared the others
  // and did not just add its own row.
  Grid.SelectAllSongs();
  QPoint menuAt;
  Grid.OnPopupMenu = [&](const QPoint& at) { menuAt = at; };
  const QPoint glyph(6, Grid.visualRect(Grid.Model()->index(2, 0)).top() + 10);
  QMouseEvent down(QEvent::MouseButtonPress, glyph, Grid.viewport()->mapToGlobal(glyph), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(Grid.viewport(), &down);
  // The menu opens on the press alone, no release is sent. Its position is in screen coordinates,
  // five pixels right of and below the pointer.
  EXPECT_EQ(menuAt, Grid.viewport()->mapToGlobal(glyph) + QPoint(5, 5));
  ASSERT_EQ(Grid.SelectedSongs().size(), 1u);
  EXPECT_EQ(Grid.SelectedSongs()[0]->Id, "2");
}

}  // namespace
}  // namespace yoxa
