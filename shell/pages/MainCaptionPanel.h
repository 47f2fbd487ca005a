#pragma once
// TMainCaptionPanel: the main window's caption bar. It holds the title, the
// four menu buttons and the one menu whose items they show by group, the
// service's sites, the login and player buttons and the window's own
// minimise, maximise and close; the window moves by it and a double click on
// it maximises the window. Its controls carry the caption's names as object
// names ("MainPopMenu", "LoginButton", "CloseButton", ...).
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/controls/SkinWindow.h"

namespace yoxa {

// What the caption's buttons and menu items ask of the client; each may be
// null (the item then does nothing, a state reads as false).
struct TMainCaptionActions {
  // The tray module's log-in and log-out items and whether each is enabled.
  std::function<bool()> LoginItemEnabled;
  std::function<void()> LoginClick;
  std::function<bool()> LogoutItemEnabled;
  std::function<void()> LogoutClick;
  // The player window: whether it is shown, and showing or hiding it.
  std::function<bool()> PlayerVisible;
  std::function<void(bool show)> ShowPlayer;
  // The options dialog on its page 0 (start-up), 1 (song server) or 2
  // (default page).
  std::function<void(int32_t page)> ShowOptionsDialog;
  std::function<void()> EditSelfInfo;
  std::function<void()> SongBlackList;
  std::function<void()> Help;
  std::function<void()> About;
  // A site of the service in the default browser.
  std::function<void(const std::string& address)> OpenUrlInBrowser;
};

class TMainCaptionPanel final : public QWidget {
 public:
  // A child of window, which its buttons minimise, maximise and close.
  TMainCaptionPanel(QWidget* window, TMainCaptionActions actions);

  // Shows only the menu's items of the group (0-3) as its button pops it up;
  // the log-in and log-out items enabled as the tray's are, the show-player
  // item ticked while the player window is visible.
  void ShowMenuGroup(int group);
  // Draws the four menu buttons afresh, once an item of the menu is done.
  void RedrawMenuButtons();
  // Maximises the window, or puts a maximised one back to normal.
  void MaximizeButtonClick();
  // The account changed: the login button shows while the tray's log-in item
  // is enabled.
  void LoginStateChanged();

 protected:
  // The maximise button follows the window's state, however it changed.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The window manager moves the window by its caption.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void BuildMenu();
  // The sites of the service ("经验交流", "博客", "官方网站"), the login and
  // player buttons and the window's own.
  void BuildButtons(QHBoxLayout* row);

  QWidget* Window_;
  TMainCaptionActions Actions_;
  // The menu ("MainPopMenu") and the four buttons that pop it up ("操作",
  // "视图", "设置", "帮助").
  QMenu* MainPopMenu_ = nullptr;
  std::array<QPushButton*, 4> MenuButtons_{};
  QPushButton* LoginButton_ = nullptr;
  TGlyphButton* MaximizButton_ = nullptr;
  QPushButton* CloseButton_ = nullptr;
};

}  // namespace yoxa
