/*
 * Passes the friends page's chat calls on to the chat engine, and the engine's notices back to the
 * page's handlers, each run inside GuardEvent. The engine holds these handlers between install and
 * removal, and the destructor removes them, so the engine must still exist at that point.
 */
#include "shell/app/FriendsPageChat.h"

#include <utility>

#include "shell/community/chat/ChatUnit.h"
#include "shell/controls/EventGuard.h"

namespace yoxa {

namespace {

// An empty handler stays empty: wrapped, it would look set and throw std::bad_function_call when
// called.
std::function<void(const TReceiveChatInfo&)> Guarded(std::function<void(const TReceiveChatInfo&)> handler) {
  if (!handler) return nullptr;
  return [handler = std::move(handler)](const TReceiveChatInfo& notice) { GuardEvent([&] { handler(notice); }); };
}

}  // namespace

TFriendsPageChat::TFriendsPageChat(TChat& engine, TPageDirectory* directory)
    : Engine_(engine), Entry_(directory, *this) {}

TFriendsPageChat::~TFriendsPageChat() { RemoveFriendsHandlers(); }

void TFriendsPageChat::StartPolling() { Engine_.StartPolling(); }

void TFriendsPageChat::StopPolling() { Engine_.StopPolling(); }

void TFriendsPageChat::QueueMessage(const TChatInfo& message) { Engine_.QueueMessage(message); }

void TFriendsPageChat::RefreshChatForms() { Engine_.RefreshChatForms(); }

void TFriendsPageChat::OpenChatForm(const TUserInfo& partner) { Engine_.OpenChatForm(partner, false); }

void TFriendsPageChat::SetBuddyPicture(const std::string& userId, const TPicture& picture) {
  Engine_.SetBuddyPicture(userId, picture.Image);
}

void TFriendsPageChat::RefreshOwnPicture() { Engine_.RefreshOwnPicture(); }

// Every slot is assigned, so a handler missing from the new set clears the one installed before.
void TFriendsPageChat::InstallFriendsHandlers(const TFriendsChatHandlers& handlers) {
  Engine_.OnChatMessage = Guarded(handlers.OnChatMessage);
  Engine_.OnRequestAgreed = Guarded(handlers.OnRequestAgreed);
  Engine_.OnRequestAccepted = Guarded(handlers.OnRequestAccepted);
  Engine_.OnRequestRefused = Guarded(handlers.OnRequestRefused);
  Engine_.OnBuddyRemoved = Guarded(handlers.OnBuddyRemoved);
  Engine_.OnGetBuddyPicture = nullptr;
  if (handlers.OnGetBuddyPicture) {
    // The lambda keeps its own copy of the handler, so the caller's set may go after the install.
    Engine_.OnGetBuddyPicture = [handler = handlers.OnGetBuddyPicture](const std::string& userId, QImage& image) {
      GuardEvent([&] {
        TPicture picture;
        handler(userId, picture);
        // Assigned only once the handler has returned: if it throws, the engine's image keeps its
        // earlier value.
        image = picture.Image;
      });
    };
  }
}

// Must clear the same slots the install fills; one left out would keep calling into a page that
// may be gone.
void TFriendsPageChat::RemoveFriendsHandlers() {
  Engine_.OnChatMessage = nullptr;
  Engine_.OnRequestAgreed = nullptr;
  Engine_.OnRequestAccepted = nullptr;
  Engine_.OnRequestRefused = nullptr;
  Engine_.OnBuddyRemoved = nullptr;
  Engine_.OnGetBuddyPicture = nullptr;
}

}  // namespace yoxa
