#pragma once
// What the player window does with a song of its play list at the user's
// request: adds it to his collection, opens its dedication or report, puts it
// on his blacklist. Each is refused with its message for no song playing, a
// song the user uploaded, or a jingle.
#include <functional>
#include <optional>
#include <string>

#include "service/PublicUnit.h"

class QWidget;

namespace yoxa {

class TCustomCommAgent;
class TPlayMusicThread;
class TPlayerContext;

class TPlayerSongActions final {
 public:
  TPlayerSongActions(TPlayMusicThread& thread, const TPlayerContext& context);

  // The buttons: on the song that plays now.
  void AddCurrentToLibrary();
  void OrderCurrent();
  void ReportCurrent();
  void BlacklistCurrent();

  void AddToLibrary(const TSongInfo& song);
  // Kept in the user's blacklist file and told to the service.
  void AddToBlacklist(const TSongInfo& song);

 private:
  // The current song for the dedication and report buttons: none playing, a
  // song without id and a jingle (with its own refusal) give nothing.
  std::optional<TSongInfo> SongForDialog(const std::string& jingleRefusal);
  using TSongDialog = std::function<void(const TSongInfo& song)>;
  using TModalSongDialog = void (*)(const TSongInfo& song, QWidget* owner, TCustomCommAgent* agent,
                                    const TUserInfo* user);
  // The dialog on the current song: the one the settings give, else the modal one.
  void OpenDialogOnCurrent(const std::string& jingleRefusal, const TSongDialog& shown, TModalSongDialog modal);
  // The song that plays now; none: told so.
  std::optional<TSongInfo> CurrentSong();

  TPlayMusicThread& Thread_;
  const TPlayerContext& Context_;
};

// The station's jingles are no songs of the service.
bool IsJingle(const std::string& songId);

}  // namespace yoxa
