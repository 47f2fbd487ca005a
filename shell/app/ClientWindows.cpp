#include "shell/app/ClientWindows.h"

#include <cstdio>

#include "platform/FileUtils.h"
#include "platform/TextCodec.h"
#include "service/PublicUnit.h"
#include "service/session/MessageBoxService.h"
#include "shell/pages/PageServices.h"
#include "shell/pages/PageSessionAccess.h"
#include "shell/player/PlayEntryPoints.h"
#include "shell/web/SmallIEWindow.h"
#include "shell/web/WebViewProfile.h"

namespace yoxa {

TPlayer* Player = nullptr;

TClientWindows::~TClientWindows() { DestroyWindows(); }

void TClientWindows::CreateWindows() {
  // "查看歌词" of every song grid and of the player's song tree opens the
  // song's page in the small browser window.
  SetSmallBrowserOpener(&OpenUrlInSmallIE);
  if (!Player_) {
    // A player that cannot be made (its decoder library missing from bin/)
    // leaves the client running without a player window rather than ending it.
    const TPageSession session = ClientPageSession();
    try {
      TPlayerSettings settings;
      settings.Host = PlayerHost;
      settings.Agent = session.Agent;
      settings.User = session.User;
      settings.UserFolder = session.UserDataPath;
      settings.CacheIni = session.Stores.CacheIni;
      settings.ProfileWebHost = session.ProfileWebHost;
      // The play-control thread reports for the session's user and spends
      // his listening allowances.
      settings.Thread.Agent = session.Agent;
      settings.Thread.User = session.User;
      // The decoder library copies and the pictures' files are the install's.
      const std::string app = WithTrailingSlash(SessionAppPath(session));
      settings.Thread.LibraryFolder = app + "bin/";
      settings.Thread.PictureSettings.DataFolder = app + "Data/";
      Player_ = std::make_unique<TPlayer>(settings);
      yoxa::Player = Player_.get();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "YoXaLive: no player window: %s\n", error.what());
      // The user learns once why nothing plays ("动态链接库缺失！" from the
      // player); every later login tries again without a word.
      if (!PlayerFailureTold_) {
        PlayerFailureTold_ = true;
        MessageBoxService()->ShowMessageBox(Utf8ToGbk(error.what()), SystemNoticeCaption(), kMessageBoxInformation, 0);
      }
    }
  }
  if (!Main_ && MakeMainWindow) Main_ = MakeMainWindow();
}

void TClientWindows::ShowPlayerAt(uint8_t displayMode, const QPoint& position) {
  if (!Player_) return;
  Player_->SetDisplayMode(displayMode);
  Player_->PlaceAt(position);
  Player_->show();
}

void TClientWindows::ShowPlayer() {
  if (Player_) Player_->ShowPlayer();
}

void TClientWindows::ShowMainWindow() {
  if (!Main_) return;
  Main_->show();
  Main_->raise();
  // The mini player stays on top: the main window raised after it must not
  // cover it (a desktop without a window manager keeps no such order itself).
  if (Player_ && Player_->isVisible() && Player_->DisplayMode() == kDisplayMini) Player_->raise();
}

bool TClientWindows::PlayerVisible() const { return Player_ && Player_->isVisible(); }

void TClientWindows::HideWindows() {
  if (Main_) Main_->hide();
  if (Player_) Player_->hide();
}

void TClientWindows::CloseSessionWindows() { DeleteSelfOwnedWebWindows(); }

void TClientWindows::ClosePlayer() {
  if (Player_) Player_->hide();
}

void TClientWindows::PlayerStopStayingOnTop() {
  if (Player_) Player_->StopStayingOnTop();
}

void TClientWindows::DestroyWindows() {
  // The main window takes its handle back itself when it goes.
  if (Player_) PlayerWindowHandle = 0;
  // The windows leave the screen at once, and the song fades out while the
  // main window and its web views go, not after them.
  HideWindows();
  if (Player_) Player_->BeginClosing();
  Main_.reset();
  if (yoxa::Player == Player_.get()) yoxa::Player = nullptr;
  Player_.reset();
  SetSmallBrowserOpener(nullptr);
  // The small browser windows "查看歌词" opened and the fee page window have no
  // owner but themselves: those still open go now, before the application.
  DeleteSelfOwnedWebWindows();
}

}  // namespace yoxa
