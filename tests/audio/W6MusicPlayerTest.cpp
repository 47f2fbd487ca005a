#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "audio/W6MusicPlayer.h"
#include "audio/output/VolumeChangeUnit.h"
#include "tests/audio/SongServerFixture.h"

namespace yoxa {
namespace {

using test::WaitUntil;

TEST(W6MusicPlayerKindTest, TheExtensionOfTheLastPartChoosesThePlayer) {
  struct TCase {
    const char* Name;
    uint8_t Kind;
  };
  // Kind 0 is MP3, 1 is Ogg and 2 is neither; letter case does not count. A query or fragment is
  // not cut off, so "a.mp3?id=1" is kind 2. Backslash and colon also end a part: in
  // "c:\songs.mp3\track" the last part is "track", which has no extension.
  const std::vector<TCase> cases = {
      {"/music/song.mp3", 0},
      {"/music/SONG.Mp3", 0},
      {"http://127.0.0.1/mp3/a.MP3", 0},
      {"/music/song.ogg", 1},
      {"http://127.0.0.1/mp3/a.oGg", 1},
      {"http://127.0.0.1/mp3/a.mp3?id=1", 2},
      {"http://127.0.0.1/mp3/a.ogg#x", 2},
      {"/music/noextension", 2},
      {"", 2},
      {"c:\\songs.mp3\\track", 2},
      {"song.ogg:stream", 2},
      {"/music/song.wav", 2},
      {"/music/song.mp3.ogg", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(FileKindOf(c.Name), c.Kind) << c.Name;
}

class W6MusicPlayerTest : public test::SongServerFixture {
 protected:
  static TMp3PlayerSettings Mp3Quick() { return test::QuickMp3Settings(); }
  static TOggPlayerSettings OggQuick() { return test::QuickOggSettings(); }
  // The handlers capture the fixture, so a facade must not outlive it; each test keeps its facade
  // in a local variable for that reason. Every handler notes its sender, which lets a test prove
  // that the inner players never show through as the source of an event.
  std::unique_ptr<TW6MusicPlayer> NewFacade() {
    auto facade = std::make_unique<TW6MusicPlayer>(Mp3Quick(), OggQuick());
    facade->OnStateChange = [this](TW6MusicPlayer* sender, uint8_t state, double, int32_t) {
      std::lock_guard<std::mutex> lock(Lock);
      Senders.push_back(sender);
      States.push_back(state);
    };
    facade->OnProgress = [this](TW6MusicPlayer* sender, int32_t, double) {
      std::lock_guard<std::mutex> lock(Lock);
      Senders.push_back(sender);
    };
    facade->OnPlayEnd = [this](TW6MusicPlayer* sender) {
      std::lock_guard<std::mutex> lock(Lock);
      Senders.push_back(sender);
      PlayEnds += 1;
    };
    facade->OnLoaded = [this](TW6MusicPlayer* sender) {
      std::lock_guard<std::mutex> lock(Lock);
      Senders.push_back(sender);
      Loaded += 1;
    };
    return facade;
  }
  int Ends() {
    std::lock_guard<std::mutex> lock(Lock);
    return PlayEnds;
  }
  // Returns a copy, so a caller can search it without holding the lock while more events come in.
  std::vector<uint8_t> SeenStates() {
    std::lock_guard<std::mutex> lock(Lock);
    return States;
  }
  void ClearStates() {
    std::lock_guard<std::mutex> lock(Lock);
    States.clear();
  }
  std::string Local(const std::string& name) { return (test::SongsFolder() / name).string(); }

  std::mutex Lock;
  std::vector<TW6MusicPlayer*> Senders;
  std::vector<uint8_t> States;
  int PlayEnds = 0;
  int Loaded = 0;
  // SDL's dummy driver plays without any sound hardware, so the tests also run on machines that
  // have none.
  test::TScopedEnv Driver{"SDL_AUDIODRIVER", "dummy"};
};

// A volume the listener sets while a song fades in is the volume it plays at
// from then on: the fade-in is the song's own sound, not the master volume's.
TEST_F(W6MusicPlayerTest, AVolumeSetWhileASongFadesInStays) {
  struct TCase {
    const char* Song;
  };
  for (const TCase& c : {TCase{"tone.mp3"}, TCase{"tone.ogg"}}) {
    test::TScopedOutputVolume volume;
    // Starts from full volume, so that a fade-in which wrote back the old volume at its end would
    // show up in the final check.
    SetChannelVolumes(65535, 65535);
    TMp3PlayerSettings mp3 = Mp3Quick();
    mp3.FadeStepMs = 3;  // a fade-in of 1.2 s
    TOggPlayerSettings ogg = OggQuick();
    ogg.FadeStepMs = 1;  // 1 s
    TW6MusicPlayer facade(mp3, ogg);
    facade.Open(Local(c.Song), 0);
    // Play gets a thread of its own so that this one can change the volume while the fade-in is
    // still running.
    std::thread starting([&] { facade.Play(-1); });
    const bool started = WaitUntil([&] { return facade.GetState() == kPlayStatePlaying; });
    SetChannelVolumes(20000, 30000);
    // Joined before the ASSERT: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    starting.join();
    ASSERT_TRUE(started) << c.Song;
    // A pause waits for a fade still under way, and fades out from the volume it finds.
    facade.Pause();
    EXPECT_EQ(GetDeviceVolume(), 20000u | (30000u << 16)) << c.Song;
    facade.Close();
  }
}

TEST_F(W6MusicPlayerTest, ANewFacadeDoesNothingUntilASongIsChosen) {
  auto facade = NewFacade();
  EXPECT_EQ(facade->CurrentPlayer(), nullptr);
  facade->Play(-1);
  facade->Pause();
  facade->Stop();
  facade->Close();
  facade->Open(Local("tone.wav"), 0);
  facade->Open(Url("tone.mp3?id=1"), 0);
  EXPECT_EQ(facade->CurrentPlayer(), nullptr);
  EXPECT_EQ(facade->FileKind(), 2);
  // Delivers events still queued for this thread; without it an empty list could just mean that
  // nothing had been handed over yet.
  ProcessMessages();
  EXPECT_TRUE(SeenStates().empty());
}

TEST_F(W6MusicPlayerTest, AnMp3AndThenAnOggSongPlayInTurnOnOneDeviceWithTheFacadeAsSender) {
  auto facade = NewFacade();
  facade->Open(Url("tone.mp3"), 0);
  EXPECT_EQ(facade->CurrentPlayer(), facade->Mp3Player());
  facade->Play(-1);
  ASSERT_TRUE(WaitUntil([&] { return Ends() == 1; }, 30000));
  // A name of another kind leaves the current player in place.
  facade->Open(Url("song.mp3?x"), 0);
  EXPECT_EQ(facade->CurrentPlayer(), facade->Mp3Player());
  facade->Open(Url("tone.ogg"), 0);
  EXPECT_EQ(facade->CurrentPlayer(), facade->OggPlayer());
  EXPECT_EQ(facade->Mp3Player()->GetState(), kPlayStateClosed);
  facade->Play(-1);
  EXPECT_LE(OpenVoiceCount(), 1);
  ASSERT_TRUE(WaitUntil([&] { return Ends() == 2; }, 30000));
  // Held until the test ends because Loaded and Senders are read directly. Ends() or SeenStates()
  // must not be called from here on, as they lock the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(Lock);
  EXPECT_GE(Loaded, 2);
  ASSERT_FALSE(Senders.empty());
  for (auto* sender : Senders) EXPECT_EQ(sender, facade.get());
}

TEST_F(W6MusicPlayerTest, OpeningAnMp3ClosesThePlayingOggSongButASecondMp3LeavesItAlone) {
  auto facade = NewFacade();
  facade->Open(Local("tone.ogg"), 0);
  facade->Play(-1);
  EXPECT_EQ(facade->OggPlayer()->GetState(), kPlayStatePlaying);
  facade->Open(Local("tone.mp3"), 0);
  EXPECT_EQ(facade->OggPlayer()->GetState(), kPlayStateClosed);
  EXPECT_EQ(facade->Mp3Player()->GetState(), kPlayStateStopped);
  ASSERT_TRUE(WaitUntil([&] {
    const auto states = SeenStates();
    return std::find(states.begin(), states.end(), 11) != states.end();
  }));
  // Lets late events of the first switch arrive before the list is cleared, so that an 11 found
  // afterwards can only come from opening the second MP3.
  ProcessMessages();
  ClearStates();
  facade->Open(Local("tone22k.mp3"), 0);
  // The stopped state of the new song marks the point at which the list is complete enough to
  // search for a repeated 11.
  EXPECT_TRUE(WaitUntil([&] {
    const auto states = SeenStates();
    return !states.empty() && states.back() == kPlayStateStopped;
  }));
  // The Ogg player's close request (11) did not come again.
  const auto states = SeenStates();
  EXPECT_EQ(std::find(states.begin(), states.end(), 11), states.end());
}

}  // namespace
}  // namespace yoxa
