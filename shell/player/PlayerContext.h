#pragma once
// What the parts of the player window's display reach of the session and the
// shell, as the window's settings give them: the user's messages, the detail
// pages, the owner of its dialogs, the request agent, the user and his folder.
#include <cstdint>
#include <string>

#include "service/PublicUnit.h"

class QWidget;

namespace yoxa {

class IPlayerHost;
class TCustomCommAgent;
struct TPlayerSettings;

class TPlayerContext final {
 public:
  TPlayerContext(const TPlayerSettings& settings, QWidget& window);

  const TPlayerSettings& Settings() const { return Settings_; }
  // The shell's side; null: nothing of the shell is reached.
  IPlayerHost* Host() const;
  // Tells the user (UTF-8 text); nothing while the client closes.
  void ShowMessage(const std::string& utf8Text) const;
  // The detail-page popup on that address; nothing without the shell.
  void ShowDetailPage(const std::string& address, const char* caption, int32_t buttonKind, int32_t sizeKind) const;
  // The owner of the player's modal dialogs: the main window, else the player.
  QWidget* DialogParent() const;
  // The agent of the session's requests; throws EYoxaError without one.
  TCustomCommAgent& Agent() const;
  // The host of the detail pages; empty without one.
  std::string ProfileHost() const;
  // The user's data folder of the blacklist.
  std::string DataPath() const;
  // The session's user, or a guest without an id.
  const TUserInfo& User() const;

 private:
  const TPlayerSettings& Settings_;
  QWidget& Window_;
};

}  // namespace yoxa
