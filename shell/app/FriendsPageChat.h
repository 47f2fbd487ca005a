#pragma once
// TFriendsPageChat: the chat engine as the friends page reaches it. The start
// puts the two together here, so neither page includes the other: entered in
// the page directory for as long as it lives, it hands the page's calls to
// the engine and the page's handlers to the engine's events.
#include "shell/pages/PageDirectory.h"
#include "shell/pages/PageInterfaces.h"

namespace yoxa {

class TChat;

class TFriendsPageChat final : public IFriendsChat {
 public:
  // The engine outlives this object.
  TFriendsPageChat(TChat& engine, TPageDirectory* directory);
  // Takes the handlers out of the engine and leaves the directory.
  ~TFriendsPageChat() override;
  TFriendsPageChat(const TFriendsPageChat&) = delete;
  TFriendsPageChat& operator=(const TFriendsPageChat&) = delete;

  void StartPolling() override;
  void StopPolling() override;
  void QueueMessage(const TChatInfo& message) override;
  void RefreshChatForms() override;
  void OpenChatForm(const TUserInfo& partner) override;
  void SetBuddyPicture(const std::string& userId, const TPicture& picture) override;
  void RefreshOwnPicture() override;
  // Each handler runs guarded: its exception is shown, never left to the
  // engine's caller (a Qt handler).
  void InstallFriendsHandlers(const TFriendsChatHandlers& handlers) override;
  void RemoveFriendsHandlers() override;

 private:
  TChat& Engine_;
  TPageDirectoryEntry Entry_;
};

}  // namespace yoxa
