#pragma once
// The player window over players of the test (tests/audio/PlayerTestDoubles.h),
// for the windows handed it as their player service (Window): what it is asked
// to play lands in its play list and "plays" at once, its messages are kept.
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/TextCodec.h"
#include "shell/player/PlayRequests.h"
#include "shell/player/PlayerUnit.h"
#include "shell/player/SongTree.h"
#include "tests/TestSupport.h"
#include "tests/audio/PlayerTestDoubles.h"

namespace yoxa::test {

class TPlayerOfTest {
 public:
  // The agent fetches what a request names for the user; the songs "play"
  // from a server that is never reached. adjust: the test's own settings.
  TPlayerOfTest(TCustomCommAgent* agent, const TUserInfo* user,
                const std::function<void(TPlayerSettings&)>& adjust = nullptr) {
    TPlayerSettings settings;
    settings.Thread.MakePlayer = Players_.Factory();
    settings.Thread.SongServerUrl = [] { return std::string("http://127.0.0.1:1/"); };
    settings.JobPollIntervalMs = 5;
    settings.Agent = agent;
    settings.User = user;
    settings.UserDataPath = Folder_.Path().string() + "/";
    settings.ShowMessage = [this](const std::string& text) { Messages.push_back(GbkToUtf8(text)); };
    if (adjust) adjust(settings);
    Window = std::make_unique<TPlayer>(settings);
  }
  ~TPlayerOfTest() {
    Window.reset();
    AppClosing = false;
  }
  TPlayerOfTest(const TPlayerOfTest&) = delete;
  TPlayerOfTest& operator=(const TPlayerOfTest&) = delete;

  // Hands these songs (id, name) to the window as a page's play request
  // does and waits until its play list ends with them.
  bool PlaySongs(const std::vector<std::pair<std::string, std::string>>& songs, uint8_t mode) {
    TSongInfoList list;
    std::vector<std::string> ids;
    for (const auto& [id, name] : songs) {
      TSongInfo& song = list.Add();
      song.FileUrl = "song/" + id + ".mp3";
      song.Seconds = 60;
      song.Id = id;
      song.Name = name;
      ids.push_back(id);
    }
    TPlayContent request;
    request.Kind = kPlaySongRecords;
    request.Mode = mode;
    request.List.Songs = &list;
    Window->PlayContent(request);
    return WaitUntil([&] {
      QApplication::processEvents();
      const std::vector<std::string> listed = PlayListIds();
      return listed.size() >= ids.size() && std::equal(ids.rbegin(), ids.rend(), listed.rbegin());
    });
  }
  // Waits until that song (empty: any) is the current one, then shows the
  // window playing as the play-control thread does.
  bool WaitUntilPlaying(const std::string& id = {}) {
    if (!WaitUntil([&] {
          QApplication::processEvents();
          const auto current = Window->PlayThread().CurrentSong();
          return current && (id.empty() || current->Id == id);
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
  TFakePlayers Players_;
  TTempFolder Folder_{"yoxa-player-"};
};

}  // namespace yoxa::test
