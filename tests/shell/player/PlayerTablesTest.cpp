// The player window's tables: the forced modes, window commands, display
// modes, program entries, now-playing items, hit zones of the song tree and
// the report's flags and text.
#include <gtest/gtest.h>

#include "platform/TextCodec.h"
#include "service/session/WindowCommands.h"
#include "shell/player/AdviceUnit.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerDisplay.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"

namespace yoxa {
namespace {

// Hands plain values to the functions behind the player window and compares what they return; no
// window is made here. The larger tests hold an array of TCase rows, and a loop calls the function
// once per row and streams the row's key into the failure message, so a failing row can be told
// from its neighbours. Rows fill TCase by position, so moving a field changes what its table
// means. The tests share no state and can run in any order. Captions are compared as GBK bytes,
// which is why the UTF-8 literals pass through Utf8ToGbk.
TEST(PlayRequestModes, PreviousKindForcesReplaceByKind) {
  struct TCase {
    uint8_t Previous, Kind, Mode, Expected;
  };
  // Kinds 1 and 3 behave as one family, kinds 2 and 4 as the other. A request that follows the
  // other family, or previous kind 0, is forced to mode 1: {1, 2, 2, 1} asks for mode 2 and gets
  // 1. Within a family, or after previous kind 5, the asked mode stands, as in {3, 1, 2, 2}. Kind
  // 5 itself keeps its mode in its three rows.
  const TCase cases[] = {
      {0, 1, 0, 1}, {2, 1, 2, 1}, {4, 1, 0, 1}, {1, 1, 0, 0}, {3, 1, 2, 2}, {5, 1, 0, 0}, {0, 2, 0, 1}, {1, 2, 2, 1},
      {3, 2, 0, 1}, {2, 2, 0, 0}, {4, 2, 2, 2}, {5, 2, 0, 0}, {0, 3, 0, 1}, {2, 3, 0, 1}, {4, 3, 2, 1}, {1, 3, 0, 0},
      {0, 4, 0, 1}, {1, 4, 0, 1}, {3, 4, 2, 1}, {4, 4, 0, 0}, {5, 4, 2, 2}, {0, 5, 0, 0}, {2, 5, 2, 2}, {4, 5, 0, 0},
  };
  for (const TCase& c : cases) {
    // The casts to int matter: a stream prints a uint8_t as a character, so small values would
    // show as control bytes.
    EXPECT_EQ(ForcedPlayMode(c.Previous, c.Kind, c.Mode), c.Expected)
        << "previous " << int(c.Previous) << " kind " << int(c.Kind) << " mode " << int(c.Mode);
  }
}

TEST(PlayRequestModes, FirstIdIsTheTextBeforeTheFirstComma) {
  EXPECT_EQ(FirstIdOf("2001,2002"), "2001");
  // Without a comma the whole text is the id, and an empty text gives an empty id rather than an
  // error.
  EXPECT_EQ(FirstIdOf("2003"), "2003");
  EXPECT_EQ(FirstIdOf(""), "");
}

TEST(WindowCommands, EachCodeBecomesItsPlayRequest) {
  // Stands in for reading a list file. It knows one file name; for another it returns false and
  // leaves ids untouched, which is how the table reaches the failed read.
  const auto reader = [](const std::string& file, std::string& ids) {
    if (file != "good.slist") return false;
    ids = "1001,1002";
    return true;
  };
  struct TCase {
    uint32_t Code;
    std::string Text;
    uint8_t Kind, Mode;
    std::string Argument;
  };
  // A list file that can't be read still yields a request of kind 2 and mode 2, only with an empty
  // argument, so the caller must not take a true result as proof that there are ids. Playing and
  // adding songs share kind 2 and differ in the mode, 2 against 0.
  const TCase cases[] = {
      {CMD_PLAY_LIST_FILE, "good.slist", 2, 2, "1001,1002"},
      {CMD_PLAY_LIST_FILE, "bad-header.slist", 2, 2, ""},
      {CMD_PLAY_PROGRAM, "2001", 1, 2, "2001"},
      {CMD_PLAY_SONGS, "1003,1004", 2, 2, "1003,1004"},
      {CMD_ADD_SONGS, "1005", 2, 0, "1005"},
  };
  for (const TCase& c : cases) {
    TPlayContent request;
    // ASSERT ends the test here, since the fields of a refused request say nothing worth
    // comparing.
    ASSERT_TRUE(PlayRequestOfCommand(c.Code, c.Text, request, reader)) << c.Code;
    EXPECT_EQ(request.Kind, c.Kind) << c.Code;
    EXPECT_EQ(request.Mode, c.Mode) << c.Code;
    EXPECT_EQ(request.Argument, c.Argument) << c.Code;
  }
  TPlayContent other;
  EXPECT_FALSE(PlayRequestOfCommand(0x48795D00, "x", other, reader));
}

TEST(DisplayModes, SizesMinimumHeightsAndStayingOnTop) {
  struct TCase {
    uint8_t Mode;
    QSize Size;
    int MinimumHeight;
    bool OnTop, ProgramPanel, MainPanel, MiniPanel;
  };
  // Modes 0 and 1 share one size and differ only in the program panel. Mode 2 swaps both large
  // panels for the mini panel, is the one that stays on top, and needs the lower minimum of 10
  // because its height of 31 is below the 90 of the others.
  const TCase cases[] = {
      {0, {530, 460}, 90, false, true, true, false},
      {1, {530, 460}, 90, false, false, true, false},
      {2, {582, 31}, 10, true, false, false, true},
  };
  for (const TCase& c : cases) {
    const TDisplayModeLayout layout = DisplayModeLayout(c.Mode);
    EXPECT_EQ(layout.ClientSize, c.Size) << int(c.Mode);
    EXPECT_EQ(layout.MinimumHeight, c.MinimumHeight) << int(c.Mode);
    EXPECT_EQ(layout.StaysOnTop, c.OnTop) << int(c.Mode);
    EXPECT_EQ(layout.ProgramPanel, c.ProgramPanel) << int(c.Mode);
    EXPECT_EQ(layout.MainPanel, c.MainPanel) << int(c.Mode);
    EXPECT_EQ(layout.MiniPanel, c.MiniPanel) << int(c.Mode);
  }
}

TEST(DisplayModes, BottomIsKeptInsideTheWorkArea) {
  const QRect work(0, 0, 1024, 738);
  // Rows 700 to 730 lie above the work area's last row, 737, so the rectangle comes back
  // unchanged.
  EXPECT_EQ(KeepBottomInWorkArea(QRect(100, 700, 582, 31), work), QRect(100, 700, 582, 31));
  // QRect::bottom() is top + height - 1, so the frame would end at 750 and is moved up to end at
  // 737.
  EXPECT_EQ(KeepBottomInWorkArea(QRect(100, 720, 582, 31), work).bottom(), work.bottom());
  // The shift is vertical only: 738 - 460 gives the top of 278, while the left edge stays at 100.
  EXPECT_EQ(KeepBottomInWorkArea(QRect(100, 500, 530, 460), work).topLeft(), QPoint(100, 278));
}

// A mode change keeps the frame's bottom right corner: the mini player sits
// at the foot of the full window it replaces (at the bottom right of the
// screen where the player first opens), never over the middle of the screen.
TEST(DisplayModes, ASwitchKeepsTheBottomRightCornerInsideTheWorkArea) {
  const QRect work(0, 0, 1280, 1000);
  struct TCase {
    const char* Name;
    QRect Frame;
    QSize NewSize;
    QRect Expected;
  };
  // The new corner is the old right and bottom edge less the new size: 750 + 530 - 582 = 698 and
  // 540 + 460 - 31 = 969. The result is then held inside the work area. At the left edge 530 - 582
  // = -52 becomes 0, the tall window's top of 131 - 460 = -329 becomes 0, and a frame that ends at
  // 1021 is lifted to end at 1000.
  const TCase cases[] = {
      {"to mini at the bottom right", QRect(750, 540, 530, 460), QSize(582, 31), QRect(698, 969, 582, 31)},
      {"back to the full window", QRect(698, 969, 582, 31), QSize(530, 460), QRect(750, 540, 530, 460)},
      {"to mini at the left edge", QRect(0, 300, 530, 460), QSize(582, 31), QRect(0, 729, 582, 31)},
      {"full window taller than the room above", QRect(100, 100, 582, 31), QSize(530, 460), QRect(152, 0, 530, 460)},
      {"a frame below the work area", QRect(100, 990, 582, 31), QSize(582, 31), QRect(100, 969, 582, 31)},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FrameForNewMode(c.Frame, c.NewSize, work), c.Expected) << c.Name;
  }
}

TEST(DisplayModes, AWindowNeverPlacedOpensAtTheBottomRightOfTheWorkArea) {
  EXPECT_EQ(DefaultPlayerPosition(QRect(0, 0, 1280, 1024), QSize(582, 31)), QPoint(698, 993));
  // The work area's own offset counts: 24 + 1000 - 460 = 564, not 540.
  EXPECT_EQ(DefaultPlayerPosition(QRect(0, 24, 1280, 1000), QSize(530, 460)), QPoint(750, 564));
  // A work area smaller than the window keeps its top left corner on screen.
  EXPECT_EQ(DefaultPlayerPosition(QRect(10, 20, 400, 300), QSize(530, 460)), QPoint(10, 20));
}

TEST(ProgramList, EntryShowsStopWhileItsProgramPlays) {
  TProgramInfo program;
  program.Name = Utf8ToGbk("一个名字很长很长的节目啊");
  const std::string playing = ProgramEntryText(program, true);
  // rfind with position 0 matches only at the start, so this is a prefix test: caption first, then
  // at least the first four characters of the name.
  EXPECT_EQ(playing.rfind(Utf8ToGbk(" 停止   一个名字"), 0), 0u);
  // Shows that the long name is cut, without fixing the length at which that happens.
  EXPECT_LT(playing.size(), Utf8ToGbk(" 停止   ").size() + program.Name.size());
  TProgramInfo shortName;
  shortName.Name = "Mix";
  EXPECT_EQ(ProgramEntryText(shortName, false), Utf8ToGbk(" 播放   ") + "Mix");
}

TEST(NowPlaying, ItemsByState) {
  TSongInfo current;
  current.Id = "1001";
  current.Name = "A";
  current.Singer = "S";
  current.Album = "L";
  // Singer and album are carried over from the current song; only id and name tell the two apart.
  TSongInfo next = current;
  next.Id = "1002";
  next.Name = "B";
  TProgramInfo program;
  program.Id = "2001";
  program.Name = "P";
  program.DJId = "10001";
  program.DJName = "D";
  const std::string host = "profile.test/";
  struct TCase {
    uint8_t State;
    bool WithNext, WithProgram;
    std::vector<uint8_t> Kinds;
  };
  // In state 0 a song gives the kinds 1, 2, 0, first for the current song and then for the next
  // one. The program's 3 and 4 follow only when there is a next song too, as the first row shows.
  // State 1 lists the current song alone, and states 3 and 4 give a single item of kind 0 whatever
  // else is passed.
  const TCase cases[] = {
      {0, false, true, {1, 2, 0}},
      {0, true, false, {1, 2, 0, 1, 2, 0}},
      {0, true, true, {1, 2, 0, 1, 2, 0, 3, 4}},
      {1, true, true, {1, 2, 0}},
      {3, true, true, {0}},
      {4, false, false, {0}},
  };
  for (const TCase& c : cases) {
    // A missing next song is nullopt, but a missing program is an empty record.
    const auto items = NowPlayingItems(c.State, current, c.WithNext ? std::optional<TSongInfo>(next) : std::nullopt,
                                       c.WithProgram ? program : TProgramInfo{}, host);
    std::vector<uint8_t> kinds;
    for (const auto& item : items) kinds.push_back(item.Kind);
    EXPECT_EQ(kinds, c.Kinds) << int(c.State);
  }
  const auto playing = NowPlayingItems(0, current, next, program, host);
  EXPECT_EQ(playing[0].Text, Utf8ToGbk("当前歌曲：") + "A");
  EXPECT_EQ(playing[0].Argument, "http://profile.test/song_detail.php?SongId=1001");
  EXPECT_EQ(playing[1].Argument, "S");
  EXPECT_EQ(playing[6].Argument, "http://profile.test/program_detail.php?ProgramId=2001");
  EXPECT_EQ(playing[7].Argument, "http://profile.test/dj_detail.php?UserId=10001");
  EXPECT_EQ(NowPlayingItems(1, current, next, program, host)[0].Text, "A" + Utf8ToGbk("  正在缓冲..."));
  EXPECT_EQ(NowPlayingItems(3, current, next, program, host)[0].Text, Utf8ToGbk("当前没有播放歌曲..."));
}

TEST(PlayListLength, MinutesAndSeconds) {
  EXPECT_EQ(PlayListLengthText(0), Utf8ToGbk("0分0秒"));
  // 215 + 187 = 402 seconds, which is 6 * 60 + 42.
  EXPECT_EQ(PlayListLengthText(215 + 187), Utf8ToGbk("6分42秒"));
}

TEST(ProgramComments, PageIsTheUpdateHostAddressAndThePathWithEncodedTexts) {
  TProgramInfo program;
  program.Id = "2001";
  program.Name = Utf8ToGbk("清晨音乐");
  program.DJName = "D J";
  program.AvRate = "4.5";
  const std::string address = ProgramCommentAddress("http://update.test", program, "me");
  EXPECT_EQ(address.rfind("http://update.test/q7v/filefolder/comment/postcomment.php?program_id=2001&program_name=", 0),
            0u);
  // The update host already carries its scheme; a second one further on would mean it had been
  // prefixed again.
  EXPECT_EQ(address.find("http://", 1), std::string::npos);
  // Only the first letter of "D J" is matched, so the test leaves open how the space is encoded;
  // the last check merely requires that no raw space remains.
  EXPECT_NE(address.find("&program_starter=D"), std::string::npos);
  EXPECT_NE(address.find("&av_rate=4.5&username=me"), std::string::npos);
  EXPECT_EQ(address.find(' '), std::string::npos);
}

TEST(DetailPages, TheIdIsOneEncodedQueryValue) {
  // The page decides the query field's name: SongId, ProgramId or UserId. The host may bring a
  // path and must end with its own slash.
  EXPECT_EQ(DetailPageAddress(kSongDetailPage, "1101", "pages.test/q7v/"),
            "http://pages.test/q7v/song_detail.php?SongId=1101");
  EXPECT_EQ(DetailPageAddress(kProgramDetailPage, "2101", "p/"), "http://p/program_detail.php?ProgramId=2101");
  EXPECT_EQ(DetailPageAddress(kDJDetailPage, "10002", "p/"), "http://p/dj_detail.php?UserId=10002");
  // An id with "&" or "#" adds no query field and no fragment.
  const std::string address = DetailPageAddress(kDJDetailPage, "1&admin=1#top", "p/");
  EXPECT_EQ(address.find('&'), std::string::npos) << address;
  EXPECT_EQ(address.find('#'), std::string::npos) << address;
  EXPECT_EQ(address.rfind("http://p/dj_detail.php?UserId=", 0), 0u) << address;
}

TEST(SongTreeZones, HandAndClickZones) {
  const std::array<int, 4> widths = {17, 88, 71, 83};
  // The x where the picture columns begin, 259, just past the four text columns.
  const int lead = 17 + 88 + 71 + 83;
  struct TCase {
    int X, Y;
    bool Click;
    int Zone;
  };
  // The play zone starts at y 2, and a click reaches less far down than the hand cursor: y 15 no
  // longer clicks, while y 16 still shows the hand. The picture zones repeat every 14 pixels from
  // lead + 2. The first takes offsets 2 to 11, and offset 12 falls in the gap before the next.
  const TCase cases[] = {
      {5, 1, false, kSongZoneNone},
      {5, 2, false, kSongZonePlay},
      {5, 16, false, kSongZonePlay},
      {5, 15, true, kSongZoneNone},
      {5, 14, true, kSongZonePlay},
      {16, 8, true, kSongZonePlay},
      {40, 8, true, kSongZoneNone},
      {lead + 2, 8, true, kSongZoneDelete},
      {lead + 11, 8, true, kSongZoneDelete},
      {lead + 12, 8, true, kSongZoneNone},
      {lead + 16, 8, true, kSongZoneAddToLibrary},
      {lead + 30, 8, true, kSongZoneRingTone},
      {lead + 44, 8, true, kSongZoneBlacklist},
      {lead + 58, 8, true, kSongZoneLyrics},
      {lead + 68, 8, true, kSongZoneNone},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SongTreeHitZone(widths, c.X, c.Y, c.Click), c.Zone) << c.X << "," << c.Y << " click " << c.Click;
  }
}

TEST(SongReport, FlagsAndText) {
  std::array<bool, kReportReasons> none{};
  const TSongReport empty = BuildSongReport(none, "x");
  EXPECT_EQ(empty.Flags, "000000000");
  // The "\r" stays even when no reason is ticked, so the advice follows a separator in both cases.
  EXPECT_EQ(empty.Text, "\r" + Utf8ToGbk("我的建议：") + "x");
  std::array<bool, kReportReasons> some{};
  some[0] = true;
  some[5] = true;
  some[8] = true;
  const TSongReport ticked = BuildSongReport(some, "y");
  // One digit per reason in array order: indexes 0, 5 and 8 give 1 at those places. The captions
  // below follow the same order, joined by commas with none at the end.
  EXPECT_EQ(ticked.Flags, "100001001");
  EXPECT_EQ(ticked.Text, Utf8ToGbk("歌曲名称错了,歌曲质量有问题,专辑名称错了") + "\r" + Utf8ToGbk("我的建议：") + "y");
}

}  // namespace
}  // namespace yoxa
