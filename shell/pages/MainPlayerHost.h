#pragma once
// The main window's side of the player window: the detail popup over the
// main window, its now-playing line, the music search and the friends page,
// and the options dialog. The player is made before the main window, so the
// host takes the window when it exists and forgets it when it goes; until
// then the calls do nothing (the now-playing items are kept for it).
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

#include "shell/player/IPlayerHost.h"

namespace yoxa {

class TMainForm;

class TMainPlayerHost final : public IPlayerHost {
 public:
  void SetMainForm(TMainForm* form);

  int32_t ShowMiniWeb(const std::string& address, const std::string& caption, int32_t buttonKind,
                      int32_t sizeKind) override;
  void SetMainNowPlayingItems(const std::vector<TNowPlayingItem>& items) override;
  void ShowOptionsDialog(int32_t page) override;
  void SearchMusicLibrary(int32_t searchKind, const std::string& text) override;
  void AddBuddy(const std::string& userId) override;
  QWidget* DialogOwner() override;

  // The options dialog on that page (the login dialogs' unit fills it);
  // null: nothing is shown.
  std::function<void(int32_t page)> OnShowOptionsDialog;

 private:
  QPointer<TMainForm> Main_;
  std::vector<TNowPlayingItem> NowPlaying_;
};

}  // namespace yoxa
