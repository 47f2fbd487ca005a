/*
 * Passes the player window's requests on to the main window through a QPointer, which Qt nulls
 * when that window is destroyed, so a request made without one falls through; the options dialog
 * goes to a separate callback instead.
 */
#include "shell/pages/MainPlayerHost.h"

#include "shell/pages/MainFormUnit.h"
#include "shell/pages/MiniWebUnit.h"

namespace yoxa {

void TMainPlayerHost::SetMainForm(TMainForm* form) {
  Main_ = form;
  // What the player showed before the window existed.
  if (Main_ && !NowPlaying_.empty()) Main_->SetNowPlayingItems(NowPlaying_);
}

int32_t TMainPlayerHost::ShowMiniWeb(const std::string& address, const std::string& caption, int32_t buttonKind,
                                     int32_t sizeKind) {
  if (!Main_) return 0;
  // Only the action button's code becomes 1; a plain close gives 0, the same answer as having no
  // window.
  return Main_->ShowDetailPopup(address, caption, buttonKind, sizeKind) == kMiniWebAction ? 1 : 0;
}

void TMainPlayerHost::SetMainNowPlayingItems(const std::vector<TNowPlayingItem>& items) {
  // Stored even while a window exists, so one set later starts with the latest items.
  NowPlaying_ = items;
  if (Main_) Main_->SetNowPlayingItems(items);
}

void TMainPlayerHost::ShowOptionsDialog(int32_t page) {
  if (OnShowOptionsDialog) OnShowOptionsDialog(page);
}

void TMainPlayerHost::SearchMusicLibrary(int32_t searchKind, const std::string& text) {
  if (Main_) Main_->SearchMusicLibrary(searchKind, text);
}

void TMainPlayerHost::AddBuddy(const std::string& userId) {
  if (Main_) Main_->AddBuddy(userId);
}

QWidget* TMainPlayerHost::DialogOwner() { return Main_.data(); }

}  // namespace yoxa
