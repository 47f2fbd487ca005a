#pragma once
// What the player window needs of the shell and its pages: the detail-page
// popup, the main window's now-playing line, the options dialog, the music
// search and the friends page. The player sits below the shell, so it reaches
// them only through this interface, which the main window fills; tests pass a
// recording double. Every call comes on the UI thread; texts are GBK.
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace yoxa {

// One item of a now-playing line: its text, and what a click on it opens.
struct TNowPlayingItem {
  std::string Text;
  // 0 nothing; 1 song detail page; 2 singer search; 3 program detail page;
  // 4 DJ detail page.
  uint8_t Kind = 0;
  // Kinds 1, 3, 4: the page's address; kind 2: the singer.
  std::string Argument;
};

class IPlayerHost {
 public:
  virtual ~IPlayerHost() = default;

  // The modal detail-page popup on that address (ShowMiniWeb). buttonKind:
  // 0 none, 1 "加为好友", 3 add the program to favourites; sizeKind as the
  // popup knows it. Returns the popup's result: 1 when its action button was
  // pressed, else 0 (also when there is no popup to show).
  virtual int32_t ShowMiniWeb(const std::string& address, const std::string& caption, int32_t buttonKind,
                              int32_t sizeKind) = 0;

  // The main window's now-playing line is emptied and given these items.
  virtual void SetMainNowPlayingItems(const std::vector<TNowPlayingItem>& items) = 0;

  // The options dialog on that page (1: the song-server page).
  virtual void ShowOptionsDialog(int32_t page) = 0;

  // The music-search page searches the library (searchKind 1: singer) and
  // comes forward. Nothing while that page does not exist.
  virtual void SearchMusicLibrary(int32_t searchKind, const std::string& text) = 0;

  // The friends page adds the user as a buddy whose details are still to be
  // fetched, in no group. Nothing while that page does not exist.
  virtual void AddBuddy(const std::string& userId) = 0;

  // The window that modal dialogs of the player are owned by (the main
  // window); null: the player window itself.
  virtual QWidget* DialogOwner() = 0;
};

// A host that does nothing: the player before the main window exists.
class TNullPlayerHost final : public IPlayerHost {
 public:
  int32_t ShowMiniWeb(const std::string&, const std::string&, int32_t, int32_t) override { return 0; }
  void SetMainNowPlayingItems(const std::vector<TNowPlayingItem>&) override {}
  void ShowOptionsDialog(int32_t) override {}
  void SearchMusicLibrary(int32_t, const std::string&) override {}
  void AddBuddy(const std::string&) override {}
  QWidget* DialogOwner() override { return nullptr; }
};

}  // namespace yoxa
