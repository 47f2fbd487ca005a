/*
 * Resolves what the player's parts need from the window's settings at the moment of each call. The
 * context keeps only references to the settings and the window, so both must outlive it, and a
 * setting changed later shows in the next call. Optional settings that are null lead to a fallback
 * or to no action; only a missing agent throws.
 */
#include "shell/player/PlayerContext.h"

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "service/session/MessageBoxService.h"
#include "shell/controls/MessageBoxUnit.h"
#include "shell/player/PlayerUnit.h"

namespace yoxa {

TPlayerContext::TPlayerContext(const TPlayerSettings& settings, QWidget& window)
    : Settings_(settings), Window_(window) {}

IPlayerHost* TPlayerContext::Host() const { return Settings_.Host; }

void TPlayerContext::ShowMessage(const std::string& utf8Text) const {
  if (AppClosing) return;
  const std::string text = Utf8ToGbk(utf8Text);
  // The hook takes the place of the message box and receives text already converted to GBK.
  if (Settings_.ShowMessage) {
    Settings_.ShowMessage(text);
  } else {
    ShowMessageBox(text, SystemNoticeCaption(), kMessageBoxInformation);
  }
}

void TPlayerContext::ShowDetailPage(const std::string& address, const char* caption, int32_t buttonKind,
                                    int32_t sizeKind) const {
  if (Settings_.Host) Settings_.Host->ShowMiniWeb(address, Utf8ToGbk(caption), buttonKind, sizeKind);
}

QWidget* TPlayerContext::DialogParent() const {
  return Settings_.Host && Settings_.Host->DialogOwner() ? Settings_.Host->DialogOwner() : &Window_;
}

TCustomCommAgent& TPlayerContext::Agent() const {
  if (Settings_.Agent) return *Settings_.Agent;
  throw EYoxaError("the player has no request agent");
}

std::string TPlayerContext::ProfileHost() const {
  return Settings_.ProfileWebHost != nullptr ? *Settings_.ProfileWebHost : std::string();
}

std::string TPlayerContext::DataPath() const {
  // An explicit path wins; the shared folder string is read only when that path is empty, and
  // without either the result is empty.
  if (!Settings_.UserDataPath.empty()) return Settings_.UserDataPath;
  return Settings_.UserFolder != nullptr ? *Settings_.UserFolder : std::string();
}

const TUserInfo& TPlayerContext::User() const { return Settings_.User != nullptr ? *Settings_.User : NoSessionUser(); }

}  // namespace yoxa
