#pragma once
// What the login and the logout reach of the windows (service/session/LoginSetup.h):
// each part enters itself in the page directory for as long as it lives (a
// page's hooks, the friends page, its picture worker, the main window's user
// panel and history, the chat engine, the main job thread), and LoginShellOf
// gathers the parts present for one login or logout.
#include <functional>
#include <memory>

#include "service/session/LoginSetup.h"
#include "shell/pages/PageDirectory.h"

namespace yoxa {

// One part of TLoginShell as the page directory holds it; Place tells the
// pages' hooks apart, which the login reaches in their own order.
template <class T, int Place = 0>
class TLoginPart final : public IPageInterface {
 public:
  explicit TLoginPart(T& part) : Part(part) {}
  T& Part;
};

enum ELoginPagePlace { kMusicLibLoginPage, kUploadLoginPage, kProgramEditLoginPage, kMyMusicLoginPage };
using TMusicLibLoginPart = TLoginPart<ILoginPage, kMusicLibLoginPage>;
using TUploadLoginPart = TLoginPart<ILoginPage, kUploadLoginPage>;
using TProgramEditLoginPart = TLoginPart<ILoginPage, kProgramEditLoginPage>;
using TMyMusicLoginPart = TLoginPart<ILoginPage, kMyMusicLoginPage>;
using TFriendsLoginPart = TLoginPart<IFriendsPage>;
using TUserPictureLoginPart = TLoginPart<IUserPictureQueue>;
using TUserPanelLoginPart = TLoginPart<IUserPanel>;
using TChatLoginPart = TLoginPart<IChatPolling>;
using TJobThreadLoginPart = TLoginPart<TExecuteComFunction>;

// The main window's part: the Back/Forward history it clears, whether it
// is shown (not only in the tray) and its pages' web views, which load again
// for another account.
class TMainWindowLoginPart final : public IPageInterface {
 public:
  std::function<void()> ClearHistory;
  std::function<bool()> IsMainWindowVisible;
  std::function<void()> ReloadPagesForUser;
};

// A part entered in a page directory (none: nowhere) until the seat goes.
class TLoginPartSeat {
 public:
  TLoginPartSeat(TPageDirectory* pages, std::unique_ptr<IPageInterface> part)
      : Part_(std::move(part)), Entry_(pages, *Part_) {}
  TLoginPartSeat(const TLoginPartSeat&) = delete;
  TLoginPartSeat& operator=(const TLoginPartSeat&) = delete;

 private:
  std::unique_ptr<IPageInterface> Part_;
  TPageDirectoryEntry Entry_;
};

template <class TPart, class T>
std::unique_ptr<TLoginPartSeat> SeatLoginPart(TPageDirectory* pages, T& part) {
  return std::make_unique<TLoginPartSeat>(pages, std::make_unique<TPart>(part));
}

// The chat engine the directory holds, or null.
IChatPolling* FindChatPolling(const TPageDirectory* pages);

// What the login or logout of the session whose agent that is reaches now:
// the parts the directory holds (none without one).
TLoginShell LoginShellOf(const TPageDirectory* pages, TCustomCommAgent* agent);

}  // namespace yoxa
