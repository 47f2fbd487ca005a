#pragma once
// What the pages, and the modules beside them, offer one another: the music
// search, my music, the program editor, the upload page, the friends page,
// the chat and the recommendations. A page never includes another page's
// header; it derives from the interface it offers (or the start puts an
// adapter of it there), and a caller finds that interface with FindPage<T>()
// in the page directory it was given. While the page that offers an
// interface is not part of the client, FindPage gives null and the caller
// logs the call. Every call comes on the UI thread; texts are GBK.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "service/PublicUnit.h"

class QWidget;

namespace yoxa {

// The one base of every page interface, so the page directory can hold pages
// and modules alike (virtual: a page may offer several interfaces).
class IPageInterface {
 public:
  virtual ~IPageInterface() = default;
};

// The music-search page.
class IMusicSearchPage : public virtual IPageInterface {
 public:
  // kind 0 to 5 as in the page's kind selector (0 song name, 1 singer, 2
  // album ...): the page comes forward and searches.
  virtual void SearchMusicLibrary(int32_t kind, const std::string& text) = 0;
  // The song-list viewer on ","-separated song ids (empty: the next line of
  // the new-songs file).
  virtual void ShowSongList(const std::string& songIds) = 0;
};

// The my-music page.
class IMyMusicPage : public virtual IPageInterface {
 public:
  // The user's own programs are fetched and shown again (after a publish).
  virtual void RefreshMyPrograms() = 0;
  // The song blacklist dialog, window-modal on that parent (null: none).
  virtual void ShowSongBlacklist(QWidget* parent) = 0;
};

// The program-editor page.
class IProgramEditorPage : public virtual IPageInterface {
 public:
  // The page comes forward with that program of the user's selected.
  virtual void ShowProgramInEditor(const std::string& programId) = 0;
};

// The upload page: the songs the user uploaded, as its grid shows them. The
// program editor's song list and picker and the my-music page take uploaded
// songs (14-character ids) from here.
class IUploadPage : public virtual IPageInterface {
 public:
  // The grid's songs in row order, filler rows left out (records with an id
  // and a name other than "blank"); empty while the list is not loaded.
  virtual std::vector<TSongInfo> UploadedSongs() const = 0;
  // The list is fetched as at login, unless it is loaded or loading (the
  // song picker asks for it before its uploads tab).
  virtual void LoadUploadedSongs() = 0;
  // The list was shown since the last login.
  virtual bool UploadedSongsLoaded() const = 0;
};

// The friends page.
class IAddBuddyPage : public virtual IPageInterface {
 public:
  // The user is added as a buddy whose details are still to be fetched.
  virtual void AddBuddy(const std::string& userId) = 0;
};

// What the chat module tells the friends page, each on the UI thread.
struct TFriendsChatHandlers {
  // A chat message arrived.
  std::function<void(const TReceiveChatInfo& notice)> OnChatMessage;
  // The user agreed to a friend request in the system-message window.
  std::function<void(const TReceiveChatInfo& notice)> OnRequestAgreed;
  // The other side agreed to, or refused, the user's request.
  std::function<void(const TReceiveChatInfo& notice)> OnRequestAccepted;
  std::function<void(const TReceiveChatInfo& notice)> OnRequestRefused;
  // The sender removed the user from his buddies.
  std::function<void(const TReceiveChatInfo& notice)> OnBuddyRemoved;
  // A chat window's picture of a user: filled now, or the default picture
  // and the download requested.
  std::function<void(const std::string& userId, TPicture& picture)> OnGetBuddyPicture;
};

// The chat module as the friends page drives it: the polling, the outgoing
// queue and the chat windows.
class IFriendsChat : public virtual IPageInterface {
 public:
  virtual void StartPolling() = 0;
  virtual void StopPolling() = 0;
  virtual void QueueMessage(const TChatInfo& message) = 0;
  // Every chat window's partner from the buddy stores again.
  virtual void RefreshChatForms() = 0;
  // The partner's chat window, found or made, in the foreground.
  virtual void OpenChatForm(const TUserInfo& partner) = 0;
  // The buddy's picture in his chat window.
  virtual void SetBuddyPicture(const std::string& userId, const TPicture& picture) = 0;
  // The user's own picture in every chat window.
  virtual void RefreshOwnPicture() = 0;
  // The page's handlers, installed when the page is made and removed when it
  // goes: the chat module lives longer than the page.
  virtual void InstallFriendsHandlers(const TFriendsChatHandlers& handlers) = 0;
  virtual void RemoveFriendsHandlers() = 0;
};

// The recommendation dialogs (the chat module).
class IRecommendation : public virtual IPageInterface {
 public:
  // The dialog that recommends a program by chat and MSN.
  virtual void ShowRecommendDialog(const std::string& programId) = 0;
  // The same by e-mail.
  virtual void ShowRecommendMailDialog(const std::string& programId) = 0;
};

}  // namespace yoxa
