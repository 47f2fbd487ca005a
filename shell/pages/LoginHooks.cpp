/*
 * Collects the login parts that stand in the page directory into one TLoginShell. The shell is a
 * snapshot of borrowed pointers: it does not follow parts that come or go later, so it is gathered
 * anew for each login or logout.
 */
#include "shell/pages/LoginHooks.h"

namespace yoxa {
namespace {
// Null without a directory or without the part, so the shell's pointers need a test before use.
template <class TPart>
auto* PartIn(const TPageDirectory* pages) {
  TPart* entry = pages != nullptr ? pages->Find<TPart>() : nullptr;
  return entry != nullptr ? &entry->Part : nullptr;
}
}  // namespace

IChatPolling* FindChatPolling(const TPageDirectory* pages) { return PartIn<TChatLoginPart>(pages); }

TLoginShell LoginShellOf(const TPageDirectory* pages, TCustomCommAgent* agent) {
  TLoginShell shell;
  shell.MusicLibPage = PartIn<TMusicLibLoginPart>(pages);
  shell.FriendsPage = PartIn<TFriendsLoginPart>(pages);
  shell.UploadPage = PartIn<TUploadLoginPart>(pages);
  shell.ProgramEditPage = PartIn<TProgramEditLoginPart>(pages);
  shell.MyMusicPage = PartIn<TMyMusicLoginPart>(pages);
  shell.UserPictureWorker = PartIn<TUserPictureLoginPart>(pages);
  shell.UserPanel = PartIn<TUserPanelLoginPart>(pages);
  shell.ChatEngine = FindChatPolling(pages);
  shell.MainJobThread = PartIn<TJobThreadLoginPart>(pages);
  // The main window gives functions, which are copied; without its part they stay as TLoginShell
  // initialises them.
  if (const auto* main = pages != nullptr ? pages->Find<TMainWindowLoginPart>() : nullptr) {
    shell.ClearHistory = main->ClearHistory;
    shell.IsMainWindowVisible = main->IsMainWindowVisible;
    shell.ReloadPagesForUser = main->ReloadPagesForUser;
  }
  shell.Agent = agent;
  return shell;
}

}  // namespace yoxa
