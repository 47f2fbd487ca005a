// The player's play list: adding and filling, the positions of the song that
// plays now and the one that comes next, removals, copied pictures, the loader
// fill, and the change notices that keep the song tree in step.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/playlist/SongListManagerUnit.h"
#include "platform/Thread.h"
#include "service/PublicUnit.h"
#include "tests/TestSupport.h"

namespace yoxa {
namespace {

using test::G;
using test::WaitUntil;

// One change notice as the song tree received it.
struct TSeenNotice {
  // Null for a removal notice, while added and reset notices carry the list itself. CountSeen
  // depends on it, so a removal is recorded with a count of -1.
  TSongListManager* Sender = nullptr;
  uint8_t Kind = 0;
  // The meaning depends on Kind. An added notice gives the count before the add and a reset gives
  // 0. A removal gives 0 for the current song, 1 for the next one and -1 for another entry.
  int32_t Index = 0;
  std::string Id;
  // Taken inside the callback, so it tells where the notice was delivered, not which thread
  // changed the list.
  bool OnUiThread = false;
  int32_t CountSeen = -1;  // the list's count read through the sender, -1 without one
};

// Without a name the id doubles as the name. Only tests that must tell two entries of the same id
// apart pass a name.
TSongInfo Song(const std::string& id, int32_t seconds = 0, const std::string& name = {}) {
  TSongInfo song;
  song.Id = id;
  song.Name = name.empty() ? id : name;
  song.Seconds = seconds;
  return song;
}

// Repeated ids are kept here, so when a test sees them gone it was the play list that dropped
// them.
TSongInfoList Songs(const std::vector<std::string>& ids) {
  TSongInfoList songs;
  for (const std::string& id : ids) songs.Add(Song(id));
  return songs;
}

// For example, 3 gives s0, s1, s2, and 0 gives no ids.
std::vector<std::string> NumberedIds(int32_t count) {
  std::vector<std::string> ids;
  for (int32_t i = 0; i < count; ++i) ids.push_back("s" + std::to_string(i));
  return ids;
}

// The image is 4 by 4 in a format without transparency, so a pixel read back equals QColor::rgb()
// of the fill colour.
TPictureRef SolidPicture(Qt::GlobalColor color) {
  auto picture = NewPicture();
  picture->Image = QImage(4, 4, QImage::Format_RGB32);
  picture->Image.fill(color);
  return picture;
}

// One corner pixel is enough because the test images are filled with a single colour. The picture
// must not be null and must hold an image.
QRgb PixelOf(const TPictureRef& picture) { return picture->Image.pixel(0, 0); }

// A play list with a blacklist the test sets and a song tree that records
// every notice it is sent.
class TListUnderTest {
 public:
  // Both callbacks capture this, so the object must stay where it was built. The filter looks at
  // the two sets when it is called, which lets a test fill the list first and blacklist its songs
  // afterwards.
  TListUnderTest()
      : List([this](TSongInfoList& songs) {
          // Kept entries move up while the predicate is still running. With a b c d, a blacklisted
          // and c unreadable, b has already moved into the place of a when c throws, which leaves
          // b, an empty entry, c, d. The null checks let the filter meet such an entry.
          std::erase_if(songs, [this](const std::unique_ptr<TSongInfo>& song) {
            // Tested before the blacklist, so an id that is in both sets throws instead of being
            // removed.
            if (song && UnreadableAt.count(song->Id) > 0) throw std::runtime_error("DSL.dat unreadable");
            return song && Blacklisted.count(song->Id) > 0;
          });
        }) {
    List.SetOnChange([this](TSongListManager* sender, uint8_t kind, int32_t index, const std::string& id) {
      // The count is read during delivery. A notice that was queued from another thread therefore
      // sees the list as it is by then, not as it was when the notice was raised.
      Notices.push_back({sender, kind, index, id, IsMainThread(), sender ? sender->Count() : -1});
    });
  }

  // Fills the list with these ids as songs handed to the player and forgets
  // the notices of the fill.
  void Fill(const std::vector<std::string>& ids) {
    // Leaves the first song current and the second next, the starting point that the tests then
    // change with SetCurrent. Call it on the UI thread: the notices must have arrived before the
    // clear that follows.
    List.ReplaceSongs(Songs(ids), kSongListOfSongs);
    Notices.clear();
  }

  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    // The ids are copied out while the list lends its songs to the callback. Entries are
    // dereferenced unchecked, so the helper relies on the list holding no empty entry.
    List.ReadSongs([&ids](const TSongInfoList& songs) {
      for (const auto& song : songs) ids.push_back(song->Id);
    });
    return ids;
  }

  // An empty string stands for no current song, so the songs in these tests need ids that are not
  // empty.
  std::string CurrentId() const {
    const auto song = List.CurrentSong();
    return song ? song->Id : std::string();
  }
  std::string NextId() const {
    const auto song = List.NextSong();
    return song ? song->Id : std::string();
  }

  // The sets are declared before List because its filter reads them. Members are destroyed in
  // reverse order, so they outlive the list.
  std::set<std::string> Blacklisted;
  // The filter fails when it reaches one of these ids.
  std::set<std::string> UnreadableAt;
  TSongListManager List;
  std::vector<TSeenNotice> Notices;
};

// ---- Adding ---------------------------------------------------------------------

TEST(SongListManagerTest, AddSongsAppendsEveryIdOnceAndAnnouncesTheCountBefore) {
  struct TCase {
    const char* Name;
    std::vector<std::string> InList;
    std::vector<std::string> Added;
    std::vector<std::string> Expected;
    // The count before the add, which is also the position of the first new entry. Adding a, c, c,
    // d to a list of a gives 1, and the list ends with three songs.
    int32_t NoticeIndex;
  };
  const std::vector<TCase> cases = {
      {"same id twice in one call", {}, {"a", "b", "a"}, {"a", "b"}, 0},
      {"every id already in the list", {"a", "b"}, {"b", "a"}, {"a", "b"}, 2},
      {"new and known ids mixed", {"a"}, {"a", "c", "c", "d"}, {"a", "c", "d"}, 1},
      {"ids differing only in case are different songs", {"a"}, {"A"}, {"a", "A"}, 1},
      {"nothing added", {"a"}, {}, {"a"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    // With an empty InList the list stays as it was constructed, so that case covers an add to a
    // list that was never filled.
    if (!c.InList.empty()) t.Fill(c.InList);
    // The positions are compared with their values before the add, not with fixed numbers. This
    // also shows that songs added to a list without any do not make one of them current.
    const int32_t current = t.List.CurrentIndex();
    const int32_t next = t.List.NextIndex();

    t.List.AddSongs(Songs(c.Added));

    EXPECT_EQ(t.Ids(), c.Expected);
    // One notice is expected even when nothing was added, because the id was known or the call
    // brought no songs.
    ASSERT_EQ(t.Notices.size(), 1u);
    EXPECT_EQ(t.Notices[0].Sender, &t.List);
    EXPECT_EQ(t.Notices[0].Kind, kSongListAdded);
    EXPECT_EQ(t.Notices[0].Index, c.NoticeIndex);
    EXPECT_EQ(t.Notices[0].Id, "");
    EXPECT_EQ(t.Notices[0].CountSeen, static_cast<int32_t>(c.Expected.size()));
    // Adding never moves what plays now or what comes next.
    EXPECT_EQ(t.List.CurrentIndex(), current);
    EXPECT_EQ(t.List.NextIndex(), next);
  }
}

// The list holds both ab at 3 and AB at 4 to separate the two lookups. IndexOfId("AB") gives 3,
// since the first match ignoring case wins over the later exact one, while Contains needs the
// exact spelling.
TEST(SongListManagerTest, ContainsMatchesExactlyAndIndexOfIdIgnoresCaseCountingFromOne) {
  TListUnderTest t;
  t.Fill({"Song1", "song2", "ab", "AB", "Jingle", G("歌曲")});
  struct TCase {
    std::string Id;
    bool Contained;
    int32_t Index;
  };
  // Ab shows that the answers may disagree: Contains says no although IndexOfId finds position 3.
  // An unknown or empty id gives -1, not 0, because positions start at one here.
  const std::vector<TCase> cases = {
      {"Song1", true, 1},   {"song1", false, 1}, {"SONG2", false, 2}, {"song2", true, 2},
      {"AB", true, 3},      {"Ab", false, 3},    {"Jingle", true, 5}, {"jingle", false, 5},
      {G("歌曲"), true, 6}, {"none", false, -1}, {"", false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(t.List.Contains(c.Id), c.Contained);
    EXPECT_EQ(t.List.IndexOfId(c.Id), c.Index);
  }
}

// ---- Filling --------------------------------------------------------------------

TEST(SongListManagerTest, AFillStartsAtTheFirstSongWithTheSecondNext) {
  struct TCase {
    const char* Name;
    bool ViaLoader;
    std::vector<std::string> Ids;
    std::set<std::string> Blacklisted;
    std::vector<std::string> Expected;
    int32_t Current;
    int32_t Next;
  };
  // With one song the next position equals the current one, 0 and 0. When the filter leaves
  // nothing, both are -1, the same as for a fill without songs.
  const std::vector<TCase> cases = {
      {"three songs", false, {"a", "b", "c"}, {}, {"a", "b", "c"}, 0, 1},
      {"one song plays again after itself", false, {"a"}, {}, {"a"}, 0, 0},
      {"blacklisted songs left out", false, {"a", "b", "c"}, {"b"}, {"a", "c"}, 0, 1},
      {"every song blacklisted", false, {"a", "b"}, {"a", "b"}, {}, -1, -1},
      {"no songs", false, {}, {}, {}, -1, -1},
      {"loader: three songs", true, {"a", "b", "c"}, {}, {"a", "b", "c"}, 0, 1},
      {"loader: one song", true, {"a"}, {}, {"a"}, 0, 0},
      {"loader: blacklisted songs left out", true, {"a", "b", "c"}, {"a"}, {"b", "c"}, 0, 1},
      {"loader: every song blacklisted", true, {"a", "b"}, {"a", "b"}, {}, -1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    t.Fill({"old1", "old2", "old3"});
    // Puts current at the third old song and next back at 0, so positions carried over from the
    // old list would differ from the expected 0 and 1.
    t.List.SetCurrent(2);
    t.Blacklisted = c.Blacklisted;

    if (c.ViaLoader) {
      // The loader overwrites the list it is handed and holds the case by reference, which works
      // because LoadWithLoader runs it before returning.
      t.List.LoadWithLoader({}, kSongListOfProgram,
                            [&c](const TGetSongParamList&, TSongInfoList& songs) { songs = Songs(c.Ids); });
    } else {
      t.List.ReplaceSongs(Songs(c.Ids), kSongListOfProgram);
    }

    EXPECT_EQ(t.Ids(), c.Expected);
    EXPECT_EQ(t.List.CurrentIndex(), c.Current);
    EXPECT_EQ(t.List.NextIndex(), c.Next);
    // The kind is the one of the last fill that left songs.
    EXPECT_EQ(t.List.ListKind(), c.Expected.empty() ? kSongListOfSongs : kSongListOfProgram);
    // The tree always learns that the whole list changed, and last.
    ASSERT_FALSE(t.Notices.empty());
    // Only the last notice is checked because the two ways differ in number: ReplaceSongs with
    // songs sends one reset for the clear and another for the fill, a loader fill sends a single
    // one.
    EXPECT_EQ(t.Notices.back().Sender, &t.List);
    EXPECT_EQ(t.Notices.back().Kind, kSongListReset);
    EXPECT_EQ(t.Notices.back().Index, 0);
    EXPECT_EQ(t.Notices.back().CountSeen, static_cast<int32_t>(c.Expected.size()));
  }
}

TEST(SongListManagerTest, ClearEmptiesTheListAndResetsTheTree) {
  TListUnderTest t;
  t.Fill({"a", "b"});
  t.List.Clear();
  EXPECT_EQ(t.List.Count(), 0);
  EXPECT_EQ(t.List.CurrentIndex(), -1);
  EXPECT_EQ(t.List.NextIndex(), -1);
  ASSERT_EQ(t.Notices.size(), 1u);
  EXPECT_EQ(t.Notices[0].Sender, &t.List);
  EXPECT_EQ(t.Notices[0].Kind, kSongListReset);
  // A count of 0 shows that the songs were already gone when the notice went out, so a tree that
  // rereads the list then finds it empty.
  EXPECT_EQ(t.Notices[0].CountSeen, 0);
}

// Songs of the list that the blacklist takes away while songs are added: what
// plays now and what comes next stay on their songs (a position whose song
// went moves on to the song after it), and the tree is shown the whole list
// again instead of only the new entries.
TEST(SongListManagerTest, AddSongsAfterTheBlacklistTookListedSongsKeepsThePositionsOnTheirSongs) {
  struct TCase {
    const char* Name;
    int32_t Current;  // on the list a b c d, before e is added
    std::set<std::string> Blacklisted;
    std::vector<std::string> Expected;
    std::string CurrentId;
    std::string NextId;
  };
  // In the second case current is 2 and next 3 on a b c d. Removing a and b lowers both by two, to
  // 0 and 1, which are still c and d. In the last case all the old songs go, and the added e
  // becomes neither current nor next.
  const std::vector<TCase> cases = {
      {"a song before the current one", 2, {"b"}, {"a", "c", "d", "e"}, "c", "d"},
      {"two songs before the current one", 2, {"a", "b"}, {"c", "d", "e"}, "c", "d"},
      // c is then the last song: the list wraps as after every last song,
      // and the added songs do not change that.
      {"the next song", 2, {"d"}, {"a", "b", "c", "e"}, "c", "a"},
      {"the next song after a wrap", 3, {"a"}, {"b", "c", "d", "e"}, "d", "b"},
      // The user blacklisted the song while listening to it: it plays out and
      // the play-control thread moves on from it.
      {"the playing song and one before it", 2, {"a", "c"}, {"b", "c", "d", "e"}, "c", "d"},
      {"no song playing and the first song next", -1, {"a"}, {"b", "c", "d", "e"}, "", "b"},
      {"no song playing and every song", -1, {"a", "b", "c", "d"}, {"e"}, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    t.Fill({"a", "b", "c", "d"});
    // This also sets the next song: 2 makes d next, 3 wraps to a, and -1 leaves none current with
    // a next.
    t.List.SetCurrent(c.Current);
    // Set after the fill, so the songs are already listed when they become blacklisted and the add
    // has to take them out.
    t.Blacklisted = c.Blacklisted;

    t.List.AddSongs(Songs({"e"}));

    EXPECT_EQ(t.Ids(), c.Expected);
    // Compared by id because the numbers are expected to shift when earlier songs go.
    EXPECT_EQ(t.CurrentId(), c.CurrentId);
    EXPECT_EQ(t.NextId(), c.NextId);
    ASSERT_EQ(t.Notices.size(), 1u);
    EXPECT_EQ(t.Notices[0].Sender, &t.List);
    EXPECT_EQ(t.Notices[0].Kind, kSongListReset);
    // A reset starts at 0. The count before the add would no longer mark the first new entry once
    // older songs have left.
    EXPECT_EQ(t.Notices[0].Index, 0);
    EXPECT_EQ(t.Notices[0].CountSeen, static_cast<int32_t>(c.Expected.size()));
  }
}

TEST(SongListManagerTest, ABlacklistedPlayingSongLeavesTheListOnceAnotherSongPlays) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  t.List.SetCurrent(1);
  t.Blacklisted = {"b"};
  // An add without songs still runs the blacklist over the list. The playing b is held back from
  // it, so nothing leaves.
  t.List.AddSongs({});
  EXPECT_EQ(t.CurrentId(), "b");
  ASSERT_EQ(t.Notices.size(), 1u);
  EXPECT_EQ(t.Notices[0].Kind, kSongListAdded);  // nothing went

  // Moves current from b to c and next from c to a. Now b is no longer protected, and the
  // following empty add can take it out.
  t.List.Advance();
  t.List.AddSongs({});

  EXPECT_EQ(t.Ids(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(t.CurrentId(), "c");
  // After c, the last of the two remaining songs, the order wraps to a.
  EXPECT_EQ(t.NextId(), "a");
}

// A blacklist that fails part way (the filter has already moved some songs
// up) blocks nothing: every song it did not take out stays, and no empty entry
// is left where a song was.
TEST(SongListManagerTest, ABlacklistThatFailsPartWayLeavesEverySongItKept) {
  enum class TFill { Add, Replace, Loader };
  struct TCase {
    const char* Name;
    TFill Fill;
    std::vector<std::string> Expected;
  };
  // The filter removes a, moves b up and fails at c. Since c and d were not taken out they stay in
  // order, and for AddSongs the new e still follows them.
  const std::vector<TCase> cases = {
      {"AddSongs", TFill::Add, {"b", "c", "d", "e"}},
      {"ReplaceSongs", TFill::Replace, {"b", "c", "d"}},
      {"LoadWithLoader", TFill::Loader, {"b", "c", "d"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    const std::vector<std::string> ids = {"a", "b", "c", "d"};
    if (c.Fill == TFill::Add) {
      t.Fill(ids);
      // The wrap makes a the next song. When the filter takes a out, next must pass to b, which is
      // checked below.
      t.List.SetCurrent(3);  // the playing song stays out of the filter
    }
    // Both sets are filled only now, because the fill above runs the same filter and would already
    // have lost a and failed at c.
    t.Blacklisted = {"a"};
    t.UnreadableAt = {"c"};

    switch (c.Fill) {
      case TFill::Add:
        t.List.AddSongs(Songs({"e"}));
        break;
      case TFill::Replace:
        t.List.ReplaceSongs(Songs(ids), kSongListOfProgram);
        break;
      case TFill::Loader:
        t.List.LoadWithLoader({}, kSongListOfProgram,
                              [&ids](const TGetSongParamList&, TSongInfoList& songs) { songs = Songs(ids); });
        break;
    }

    EXPECT_EQ(t.Ids(), c.Expected);
    // An add keeps d playing, whereas the two fills start over at the first song that was kept.
    EXPECT_EQ(t.CurrentId(), c.Fill == TFill::Add ? "d" : "b");
    EXPECT_EQ(t.NextId(), c.Fill == TFill::Add ? "b" : "c");
    EXPECT_EQ(t.List.IndexOfId("zz"), -1);  // walks every entry
  }
}

// ---- Moving ---------------------------------------------------------------------

TEST(SongListManagerTest, AdvancePlaysInOrderAndStartsAgainAfterTheLastSong) {
  struct TCase {
    std::vector<std::string> Ids;
    int Steps;
    int32_t Current;
    int32_t Next;
  };
  // The fill starts at index 0 and steps count from there. On three songs, two steps reach index 2
  // with 0 next, and a third returns to 0 with 1 next. An empty list stays at -1 and -1.
  const std::vector<TCase> cases = {
      {{"a", "b", "c"}, 1, 1, 2}, {{"a", "b", "c"}, 2, 2, 0}, {{"a", "b", "c"}, 3, 0, 1},
      {{"a"}, 1, 0, 0},           {{"a"}, 5, 0, 0},           {{}, 1, -1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Ids.size() << " songs, " << c.Steps << " steps");
    TListUnderTest t;
    t.Fill(c.Ids);
    for (int i = 0; i < c.Steps; ++i) t.List.Advance();
    EXPECT_EQ(t.List.CurrentIndex(), c.Current);
    EXPECT_EQ(t.List.NextIndex(), c.Next);
  }
}

TEST(SongListManagerTest, SetCurrentOutsideTheListLeavesNoSongPlayingAndTheFirstNext) {
  struct TCase {
    int32_t Count;
    int32_t Position;
    int32_t Current;
    int32_t Next;
  };
  // The last row differs from a cleared list: SetCurrent(0) on no songs gives -1 for current but 0
  // for next, so a next position of 0 does not prove that a song is there.
  const std::vector<TCase> cases = {
      {3, -1, -1, 0}, {3, 3, -1, 0}, {3, 7, -1, 0}, {3, 0, 0, 1},
      {3, 1, 1, 2},   {3, 2, 2, 0},  {1, 0, 0, 0},  {0, 0, -1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetCurrent(" << c.Position << ") on " << c.Count << " songs");
    TListUnderTest t;
    t.Fill(NumberedIds(c.Count));
    t.List.SetCurrent(c.Position);
    EXPECT_EQ(t.List.CurrentIndex(), c.Current);
    EXPECT_EQ(t.List.NextIndex(), c.Next);
    // CurrentSong returns a value exactly when the current index is not negative, so callers can
    // test the result instead of the index.
    EXPECT_EQ(t.List.CurrentSong().has_value(), c.Current >= 0);
  }
}

TEST(SongListManagerTest, AnOpenOfTheListMakesItsSongCurrentAndReturnsIt) {
  // On the list a B c with b current: what the open selects, the song it
  // gets and the positions after it.
  struct TCase {
    const char* Name;
    std::optional<std::string> Id;  // none: the open by position
    // Counts from one, unlike CurrentIndex: 1 selects index 0 and 3 selects index 2. Zero and
    // below select nothing and keep the current song, but 4 on three songs clears it and makes the
    // first song next.
    int32_t Position;
    std::string Song;  // empty: none
    int32_t Current;
    int32_t Next;
  };
  const std::vector<TCase> cases = {
      {"position 0 keeps the current song", std::nullopt, 0, "B", 1, 2},
      {"a negative position keeps it too", std::nullopt, -3, "B", 1, 2},
      {"the first position", std::nullopt, 1, "a", 0, 1},
      {"the last position, the first next", std::nullopt, 3, "c", 2, 0},
      {"a position past the end leaves no song", std::nullopt, 4, "", -1, 0},
      {"an id of the list", std::string("c"), 0, "c", 2, 0},
      {"an id matching ignoring case", std::string("b"), 0, "B", 1, 2},
      {"an id not in the list keeps the current song", std::string("zz"), 0, "B", 1, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    t.Fill({"a", "B", "c"});
    t.List.SetCurrent(1);

    // An id goes through MakeCurrentById and is matched ignoring case, so b finds B. An unknown id
    // returns the song that was current already, so a returned song does not prove that the id was
    // found.
    const std::optional<TSongInfo> song = c.Id ? t.List.MakeCurrentById(*c.Id) : t.List.MakeCurrent(c.Position);

    EXPECT_EQ(song ? song->Id : std::string(), c.Song);
    EXPECT_EQ(t.List.CurrentIndex(), c.Current);
    EXPECT_EQ(t.List.NextIndex(), c.Next);
    // Opening moves the positions without changing the entries, and the tree gets no notice of it.
    EXPECT_TRUE(t.Notices.empty());
  }
  // With no songs there is nothing to fall back on, so both ways of opening return none and
  // current stays -1.
  TListUnderTest empty;
  EXPECT_FALSE(empty.List.MakeCurrent(1).has_value());
  EXPECT_FALSE(empty.List.MakeCurrentById("a").has_value());
  EXPECT_EQ(empty.List.CurrentIndex(), -1);
}

// ---- Removing -------------------------------------------------------------------

TEST(SongListManagerTest, RemoveSongKeepsThePositionsOnTheirSongsAndTellsTheTree) {
  struct TCase {
    const char* Name;
    int32_t SetCurrent;  // on the list a b c d
    std::string Removed;
    std::vector<std::string> Expected;
    int32_t Current;
    int32_t Next;
    std::string CurrentId;
    std::string NextId;
    // 0 says that the current song was removed, 1 the next one and -1 some other entry. It is a
    // role, not a list position: removing b at index 1 while it plays gives 0.
    std::optional<int32_t> NoticeIndex;  // none: no notice
  };
  // Removing the current song leaves neither a current nor a next one. Removing the next song c at
  // index 2 keeps next at 2, where d now stands. Removing a before the current c lowers 2 and 3 to
  // 1 and 2.
  const std::vector<TCase> cases = {
      {"the current song", 1, "b", {"a", "c", "d"}, -1, -1, "", "", 0},
      {"the next song", 1, "c", {"a", "b", "d"}, 1, 2, "b", "d", 1},
      {"the next song after a wrap", 3, "a", {"b", "c", "d"}, 2, 0, "d", "b", 1},
      {"the next song when it is the last", 2, "d", {"a", "b", "c"}, 2, 0, "c", "a", 1},
      {"a song before the current one", 2, "a", {"b", "c", "d"}, 1, 2, "c", "d", -1},
      {"a song before the current one after a wrap", 3, "b", {"a", "c", "d"}, 2, 0, "d", "a", -1},
      {"a song after the next one", 0, "d", {"a", "b", "c"}, 0, 1, "a", "b", -1},
      {"an absent id", 1, "zz", {"a", "b", "c", "d"}, 1, 2, "b", "c", std::nullopt},
      {"an id differing only in case", 1, "B", {"a", "b", "c", "d"}, 1, 2, "b", "c", std::nullopt},
      {"no song playing", -1, "b", {"a", "c", "d"}, -1, 0, "", "a", -1},
      {"no song playing and the id absent", -1, "zz", {"a", "b", "c", "d"}, -1, 0, "", "a", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    t.Fill({"a", "b", "c", "d"});
    t.List.SetCurrent(c.SetCurrent);

    t.List.RemoveSong(c.Removed);

    EXPECT_EQ(t.Ids(), c.Expected);
    EXPECT_EQ(t.List.CurrentIndex(), c.Current);
    EXPECT_EQ(t.List.NextIndex(), c.Next);
    EXPECT_EQ(t.CurrentId(), c.CurrentId);
    EXPECT_EQ(t.NextId(), c.NextId);
    // An id that is not in the list, even if it differs only in case, changes nothing and must
    // stay silent.
    if (!c.NoticeIndex) {
      EXPECT_TRUE(t.Notices.empty());
      continue;
    }
    ASSERT_EQ(t.Notices.size(), 1u);
    // A removal carries no sender, so the receiver has to work from the id and the index of the
    // notice.
    EXPECT_EQ(t.Notices[0].Sender, nullptr);
    EXPECT_EQ(t.Notices[0].Kind, kSongListRemoved);
    EXPECT_EQ(t.Notices[0].Index, *c.NoticeIndex);
    EXPECT_EQ(t.Notices[0].Id, c.Removed);
  }
}

TEST(SongListManagerTest, RemovingTheLastSongWhenItIsNextMakesTheFirstSongPlayNext) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  t.List.SetCurrent(1);
  // c was next at index 2, which no longer exists in a list of two. Next goes to 0, and the
  // following Advance plays a with b after it.
  t.List.RemoveSong("c");
  t.List.Advance();
  EXPECT_EQ(t.CurrentId(), "a");
  EXPECT_EQ(t.NextId(), "b");
}

TEST(SongListManagerTest, RemoveSongWithoutAPlayingSongTakesTheLastEntryOfTheId) {
  TListUnderTest t;
  // The loader is used because its result may hold the same id twice, whereas AddSongs would drop
  // the second a. The names tell the two entries apart.
  t.List.LoadWithLoader({}, kSongListOfProgram, [](const TGetSongParamList&, TSongInfoList& songs) {
    songs.Add(Song("a", 0, "first"));
    songs.Add(Song("b"));
    songs.Add(Song("a", 0, "last"));
  });
  // The fill made the first a current, so this is needed to reach the case without a playing song.
  t.List.SetCurrent(-1);
  t.List.RemoveSong("a");
  std::vector<std::string> names;
  t.List.ReadSongs([&names](const TSongInfoList& songs) {
    for (const auto& song : songs) names.push_back(song->Name);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"first", "b"}));
}

// The list was never filled, so this also pins its starting state: no songs and both positions at
// -1.
TEST(SongListManagerTest, RemoveSongOnAnEmptyListChangesNothing) {
  TListUnderTest t;
  t.List.RemoveSong("a");
  EXPECT_EQ(t.List.Count(), 0);
  EXPECT_EQ(t.List.CurrentIndex(), -1);
  EXPECT_EQ(t.List.NextIndex(), -1);
  EXPECT_TRUE(t.Notices.empty());
}

// ---- Pictures -------------------------------------------------------------------

TEST(SongListManagerTest, EveryEntryGetsAPictureOfItsOwn) {
  TListUnderTest t;
  TSongInfoList source = Songs({"a", "b"});
  t.List.AddSongs(source);
  t.List.ReadSongs([](const TSongInfoList& songs) {
    // A failed ASSERT leaves only this callback, not the test, but it does keep the indexing below
    // from running past the end.
    ASSERT_EQ(songs.size(), 2u);
    ASSERT_TRUE(songs[0]->Picture);
    ASSERT_TRUE(songs[1]->Picture);
    // A song that came without a picture gets an empty one, not a null one. The two must be
    // separate objects, or setting the picture of one song would change the other too.
    EXPECT_TRUE(songs[0]->Picture->Empty());
    EXPECT_NE(songs[0]->Picture.get(), songs[1]->Picture.get());
  });
  // The source records are not given a picture by the copy.
  EXPECT_FALSE(source[0]->Picture);
}

TEST(SongListManagerTest, CopiedPicturesOutliveAndIgnoreTheSourceList) {
  struct TCase {
    const char* Name;
    bool Replace;
  };
  for (const TCase& c : std::vector<TCase>{{"AddSongs", false}, {"ReplaceSongs", true}}) {
    SCOPED_TRACE(c.Name);
    TListUnderTest t;
    // Held by pointer so that the source can be destroyed halfway through the test while the play
    // list lives on.
    auto source = std::make_unique<TSongInfoList>();
    // Add returns the stored record, so the picture is put on the entry in the source list itself.
    source->Add(Song("a")).Picture = SolidPicture(Qt::red);
    source->Add(Song("b")).Picture = SolidPicture(Qt::green);
    c.Replace ? t.List.ReplaceSongs(*source, kSongListOfSongs) : t.List.AddSongs(*source);

    // A later change of the source's image never shows in the copy.
    (*source)[0]->Picture->Image.fill(Qt::blue);
    (*source)[0]->Picture->Image.setPixel(0, 0, qRgb(1, 2, 3));
    const QColor red(Qt::red);
    t.List.ReadSongs([&red](const TSongInfoList& songs) {
      ASSERT_EQ(songs.size(), 2u);
      EXPECT_EQ(PixelOf(songs[0]->Picture), red.rgb());
    });
    // Frees the source songs. The second read would fail if the entries still depended on them.
    source.reset();

    const QColor green(Qt::green);
    t.List.ReadSongs([&red, &green](const TSongInfoList& songs) {
      ASSERT_EQ(songs.size(), 2u);
      EXPECT_EQ(songs[0]->Picture->Width(), 4);
      EXPECT_EQ(PixelOf(songs[0]->Picture), red.rgb());
      EXPECT_EQ(PixelOf(songs[1]->Picture), green.rgb());
    });
  }
}

TEST(SongListManagerTest, SetSongPictureGivesEveryEntryOfTheIdACopyOfItsOwn) {
  TListUnderTest t;
  // Filled by the loader to get a twice, at index 0 and 2, with b between them as the entry that
  // must stay untouched.
  t.List.LoadWithLoader({}, kSongListOfProgram, [](const TGetSongParamList&, TSongInfoList& songs) {
    songs = Songs({"a", "b", "a"});
  });
  const TPictureRef worker = SolidPicture(Qt::red);

  // The result says whether an entry with exactly this id was found. Unlike IndexOfId, the match
  // heeds case, so A is refused although a is listed.
  EXPECT_TRUE(t.List.SetSongPicture("a", *worker));
  EXPECT_FALSE(t.List.SetSongPicture("A", *worker));
  EXPECT_FALSE(t.List.SetSongPicture("zz", *worker));
  worker->Image.fill(Qt::blue);  // the worker draws its next picture

  const QColor red(Qt::red);
  t.List.ReadSongs([&red](const TSongInfoList& songs) {
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(PixelOf(songs[0]->Picture), red.rgb());
    EXPECT_EQ(PixelOf(songs[2]->Picture), red.rgb());
    // Equal pixels are not enough: each of the two entries must own its picture object.
    EXPECT_NE(songs[0]->Picture.get(), songs[2]->Picture.get());
    ASSERT_TRUE(songs[1]->Picture);
    EXPECT_TRUE(songs[1]->Picture->Empty());
  });
  // What the play-control thread reads is a copy that carries the picture.
  const auto current = t.List.CurrentSong();
  // Index 0 is current after the fill and is one of the two entries of a, so its song must carry
  // the red picture.
  ASSERT_TRUE(current && current->Picture);
  EXPECT_EQ(PixelOf(current->Picture), red.rgb());
}

// ---- The loader fill ------------------------------------------------------------

TEST(SongListManagerTest, LoaderResultReplacesTheList) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  t.List.SetCurrent(2);
  TGetSongParamList params;
  params.ProgramId = "P7";
  params.Flag = 1;
  std::string programSeen;
  bool startedEmpty = false;

  t.List.LoadWithLoader(params, kSongListOfProgram, [&](const TGetSongParamList& given, TSongInfoList& songs) {
    programSeen = given.ProgramId;
    // Recorded before the first add. It shows that the loader works on a list of its own and does
    // not see the three old songs.
    startedEmpty = songs.empty();
    songs.Add(Song("x"));
    songs.Add(Song("y"));
  });

  EXPECT_EQ(programSeen, "P7");
  EXPECT_TRUE(startedEmpty);
  EXPECT_EQ(t.Ids(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t.List.CurrentIndex(), 0);
  EXPECT_EQ(t.List.NextIndex(), 1);
  EXPECT_EQ(t.List.ListKind(), kSongListOfProgram);
  // A loader fill goes from the old list to the new one with a single reset, without a separate
  // notice for clearing.
  ASSERT_EQ(t.Notices.size(), 1u);
  EXPECT_EQ(t.Notices[0].Sender, &t.List);
  EXPECT_EQ(t.Notices[0].Kind, kSongListReset);
  EXPECT_EQ(t.Notices[0].CountSeen, 2);
  t.List.ReadSongs([](const TSongInfoList& songs) {
    for (const auto& song : songs) EXPECT_TRUE(song->Picture);
  });
}

TEST(SongListManagerTest, ALoaderThatRaisesLeavesTheListAsItWas) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  t.List.SetCurrent(2);
  t.List.LoadWithLoader({}, kSongListOfProgram, [](const TGetSongParamList&, TSongInfoList& songs) {
    // Added before the throw so that a partial result exists. It must be dropped whole, and x must
    // not turn up in the list.
    songs.Add(Song("x"));
    throw std::runtime_error("song list request failed");
  });
  EXPECT_EQ(t.Ids(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t.List.CurrentIndex(), 2);
  EXPECT_EQ(t.List.NextIndex(), 0);
  EXPECT_EQ(t.List.ListKind(), kSongListOfSongs);
  EXPECT_TRUE(t.Notices.empty());
}

// An empty program list empties the play list, and the tree is told so that
// it stops showing the songs that are gone.
TEST(SongListManagerTest, ALoaderThatFindsNoSongsEmptiesTheListAndTheTree) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  t.List.SetCurrent(1);
  // The loader returns normally without adding anything. That counts as an answer and empties the
  // list, unlike a throw, which keeps the old songs.
  t.List.LoadWithLoader({}, kSongListOfProgram, [](const TGetSongParamList&, TSongInfoList&) {});
  EXPECT_EQ(t.List.Count(), 0);
  EXPECT_EQ(t.List.CurrentIndex(), -1);
  EXPECT_EQ(t.List.NextIndex(), -1);
  // The kind is still that of the earlier fill, because a fill that leaves no songs does not
  // change it.
  EXPECT_EQ(t.List.ListKind(), kSongListOfSongs);
  ASSERT_EQ(t.Notices.size(), 1u);
  EXPECT_EQ(t.Notices[0].Sender, &t.List);
  EXPECT_EQ(t.Notices[0].Kind, kSongListReset);
  EXPECT_EQ(t.Notices[0].CountSeen, 0);
}

// The loader waits for a server reply: the song tree and the buttons keep
// reading the list meanwhile.
TEST(SongListManagerTest, TheListCanBeReadWhileTheLoaderWaits) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  // -2 means that the reader has not answered yet, a value that no count can take.
  auto countSeen = std::make_shared<std::atomic<int32_t>>(-2);
  std::thread reader;
  bool readWhileLoading = false;

  t.List.LoadWithLoader({}, kSongListOfProgram, [&](const TGetSongParamList&, TSongInfoList& songs) {
    reader = std::thread([countSeen, list = &t.List] { countSeen->store(list->Count()); });
    // Waits inside the loader on purpose. If the list stayed locked during loading, Count would
    // block and this wait would run out and give false.
    readWhileLoading = WaitUntil([&countSeen] { return countSeen->load() != -2; });
    songs.Add(Song("x"));
  });
  // Joined only after the load has returned, so a reader that was blocked by it could still finish
  // and the test would fail rather than hang.
  reader.join();

  EXPECT_TRUE(readWhileLoading);
  // The reader saw the three old songs: x, which the loader adds later, replaces them only when
  // the load completes.
  EXPECT_EQ(countSeen->load(), 3);
  EXPECT_EQ(t.Ids(), (std::vector<std::string>{"x"}));
}

// ---- Total time -----------------------------------------------------------------

class TAppClosingGuard {
 public:
  // Remembers the global flag so that the destructor can put it back however the test ends.
  // Otherwise a closing state could leak into later tests.
  TAppClosingGuard() : Old_(AppClosing.load()) {}
  // A copy would write the remembered value back a second time, so copying is ruled out.
  TAppClosingGuard(const TAppClosingGuard&) = delete;
  TAppClosingGuard& operator=(const TAppClosingGuard&) = delete;
  ~TAppClosingGuard() { AppClosing.store(Old_); }

 private:
  bool Old_;
};

TEST(SongListManagerTest, TotalSecondsSumsTheSongsAndIsZeroWhileTheClientCloses) {
  struct TCase {
    std::vector<int32_t> Seconds;
    bool Closing;
    int32_t Total;
  };
  const std::vector<TCase> cases = {
      {{}, false, 0},
      {{100, 200, 0}, false, 300},
      {{100, 200, 0}, true, 0},
      {{INT32_MAX, 60}, false, INT32_MAX},  // never wraps to a negative total
  };
  TAppClosingGuard guard;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Seconds.size() << " songs, closing " << c.Closing);
    TListUnderTest t;
    TSongInfoList songs;
    // The ids have to differ because AddSongs keeps only the first song of an id. With equal ids
    // the total would miss seconds.
    for (size_t i = 0; i < c.Seconds.size(); ++i) songs.Add(Song("s" + std::to_string(i), c.Seconds[i]));
    t.List.AddSongs(songs);
    // Set after the songs were added, so it can only affect the sum. The list still holds 300
    // seconds in the closing case, and the total must be 0 all the same.
    AppClosing.store(c.Closing);
    EXPECT_EQ(t.List.TotalSeconds(), c.Total);
    // Cleared for the next case, while the guard restores the value from before the test.
    AppClosing.store(false);
  }
}

// ---- Notices from other threads -------------------------------------------------

TEST(SongListManagerTest, NoticesRaisedOnAnotherThreadArriveOnTheUiThreadInOrder) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  // Both changes come from one thread, so their order is fixed: d is added first, then b is
  // removed.
  std::thread worker([&t] {
    t.List.AddSongs(Songs({"d"}));
    t.List.RemoveSong("b");
  });
  worker.join();
  // Handed to the UI thread: nothing arrives before it serves its calls.
  EXPECT_TRUE(t.Notices.empty());

  // This wait lets the UI thread serve its queued calls, which is when the notices arrive. It
  // accepts more than two so that the exact count below can catch an extra one.
  ASSERT_TRUE(WaitUntil([&t] { return t.Notices.size() >= 2; }));
  ASSERT_EQ(t.Notices.size(), 2u);
  EXPECT_TRUE(t.Notices[0].OnUiThread);
  EXPECT_EQ(t.Notices[0].Sender, &t.List);
  EXPECT_EQ(t.Notices[0].Kind, kSongListAdded);
  EXPECT_EQ(t.Notices[0].Index, 3);
  EXPECT_TRUE(t.Notices[1].OnUiThread);
  EXPECT_EQ(t.Notices[1].Sender, nullptr);
  EXPECT_EQ(t.Notices[1].Kind, kSongListRemoved);
  // After the fill a is current and b is next, so 1 here marks the removal of the next song.
  EXPECT_EQ(t.Notices[1].Index, 1);
  EXPECT_EQ(t.Notices[1].Id, "b");
}

TEST(SongListManagerTest, ANoticeOfTheUiThreadWaitsBehindTheOnesStillOnTheirWay) {
  TListUnderTest t;
  t.Fill({"a", "b", "c"});
  std::thread worker([&t] { t.List.RemoveSong("c"); });
  worker.join();
  // Delivering this at once would overtake the removal of c, and the tree would see the changes in
  // the wrong order. It has to queue although it was raised on the UI thread.
  t.List.RemoveSong("a");  // on the UI thread, before it served the first
  ASSERT_TRUE(WaitUntil([&t] { return t.Notices.size() == 2; }));
  EXPECT_EQ(t.Notices[0].Id, "c");
  EXPECT_EQ(t.Notices[1].Id, "a");
  // The queue is empty again, so the notice arrives before RemoveSong returns and the check needs
  // no wait.
  t.List.RemoveSong("b");  // nothing on its way: at once
  ASSERT_EQ(t.Notices.size(), 3u);
  EXPECT_EQ(t.Notices[2].Id, "b");
}

TEST(SongListManagerTest, AFailingSongTreeKeepsTheChangeAndTheOtherNotices) {
  TListUnderTest t;
  int seen = 0;
  // Takes the place of the recording callback, so this test counts calls itself and Notices stays
  // empty.
  t.List.SetOnChange([&seen](TSongListManager*, uint8_t, int32_t, const std::string&) {
    seen += 1;
    throw std::runtime_error("tree row missing");
  });
  EXPECT_NO_THROW(t.List.ReplaceSongs(Songs({"a", "b"}), kSongListOfSongs));
  // The second call shows that the exception from the first neither stopped the fill nor silenced
  // later notices.
  EXPECT_EQ(seen, 2);  // the reset of the clear and the reset of the fill
  EXPECT_EQ(t.List.Count(), 2);
}

TEST(SongListManagerTest, ANoticeStillOnItsWayWhenTheListIsFreedIsNotDelivered) {
  // Held by pointer so that the list can be freed while its notice is still queued.
  auto t = std::make_unique<TListUnderTest>();
  // Shared and captured by value because the callback and the posted marker must not depend on the
  // freed object.
  auto delivered = std::make_shared<std::atomic<int>>(0);
  t->List.SetOnChange([delivered](TSongListManager*, uint8_t, int32_t, const std::string&) { ++*delivered; });
  auto markerRan = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([&t, markerRan] {
    t->List.AddSongs(Songs({"a"}));
    // Calls handed to the UI thread run in order: once this one ran, the
    // notice before it was served too.
    PostToMainThread([markerRan] { *markerRan = true; });
  });
  // The worker uses t by reference, so it has to finish before t is reset.
  worker.join();
  // This thread has not served its calls since the add, so the notice is still waiting when the
  // list goes away.
  t.reset();

  // Without the marker, a count of 0 could simply mean that the queue had not been served yet.
  ASSERT_TRUE(WaitUntil([&markerRan] { return markerRan->load(); }));
  EXPECT_EQ(delivered->load(), 0);
}

}  // namespace
}  // namespace yoxa
