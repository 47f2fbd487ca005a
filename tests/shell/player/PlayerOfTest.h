#pragma once
// The player window the chat's pickers reach as the client's Player, over
// players of the test (tests/audio/PlayerTestDoubles.h): what it is asked to
// play lands in its play list and "plays" at once, its messages are kept.
// The client's Player is put back when it goes.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "shell/pages/PageServices.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "tests/TestSupport.h"
#include "tests/audio/PlayerTestDoubles.h"

namespace yoxa::chattest {

class TPlayerOfTest {
 public:
  // The session's agent fetches what a request names; the songs "play" from
  // a server that is never reached.
  explicit TPlayerOfTest(const TPageSession& session) : Saved_(Player) {
    TPlayerSettings settings;
    settings.Thread.MakePlayer = Players_.Factory();
    settings.Thread.PollIntervalMs = 5;
    settings.Thread.SongServerUrl = [] { return std::string("http://127.0.0.1:1/"); };
    settings.JobPollIntervalMs = 5;
    settings.Agent = session.Agent;
    settings.User = session.User;
    settings.UserDataPath = Folder_.Path().string() + "/";
    settings.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    Window = std::make_unique<TPlayer>(settings);
    Player = Window.get();
  }
  ~TPlayerOfTest() {
    Player = Saved_;
    Window.reset();
    AppClosing = false;
  }
  TPlayerOfTest(const TPlayerOfTest&) = delete;
  TPlayerOfTest& operator=(const TPlayerOfTest&) = delete;

  // Plays these songs (id, name) at once, as a page's play request does,
  // and waits until the first is the one playing.
  bool PlaySongs(const std::vector<std::pair<std::string, std::string>>& songs) {
    TSongInfoList list;
    for (const auto& [id, name] : songs) {
      TSongInfo& song = list.Add();
      song.Id = id;
      song.Name = name;
      song.FileUrl = "song/" + id + ".mp3";
      song.Seconds = 60;
    }
    TPlayContent request;
    request.Kind = kPlaySongRecords;
    request.Mode = kPlayReplace;
    request.List.Songs = &list;
    Window->PlayContent(request);
    const std::string first = songs.empty() ? std::string() : songs.front().first;
    if (!test::WaitUntil([&] {
          QApplication::processEvents();
          const auto current = Window->PlayThread().CurrentSong();
          return current && current->Id == first;
        })) {
      return false;
    }
    ShowState(0);
    return true;
  }
  // The window's state as the play-control thread shows it: 0 playing, 1
  // buffering, 2 stopped.
  void ShowState(uint8_t state) {
    TPlayStateDisplay display;
    display.StateMirror = state;
    Window->ShowPlayState(display);
  }
  // The ids of the play list, in order.
  std::vector<std::string> PlayListIds() const {
    std::vector<std::string> ids;
    for (int row = 0; row < Window->SongTree().RootNodeCount(); ++row)
      ids.push_back(Window->SongTree().RowSong(row)->Id);
    return ids;
  }

  std::vector<std::string> Messages;
  std::unique_ptr<TPlayer> Window;

 private:
  TPlayer* Saved_;
  test::TFakePlayers Players_;
  test::TTempFolder Folder_{"yoxa-chat-player-"};
};

}  // namespace yoxa::chattest
