#pragma once
// The plain windows the client uses until its main window and player window
// are built: two small windows show who is logged in and the commands that
// reached them.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "shell/pages/PageServices.h"
#include "shell/player/PlayerUnit.h"

class QLabel;
class QListWidget;

namespace yoxa {

// One of the two windows: a caption, a line on the user and the commands taken.
class TPlaceholderWindow : public QWidget, public TMessageTarget {
 public:
  TPlaceholderWindow(const char* className, const char* title, const char* logName);
  ~TPlaceholderWindow() override;
  HWND Handle() const { return Handle_; }
  void ShowUser();

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  HWND Handle_ = 0;
  const char* LogName_;
  QLabel* UserLabel_ = nullptr;
  QListWidget* Commands_ = nullptr;
};

class TPlaceholderWindows final : public IClientWindows {
 public:
  explicit TPlaceholderWindows(ILoginRoutines& login) : Login_(login) {}
  ~TPlaceholderWindows() override;
  void CreateWindows() override;
  bool MainWindowExists() const override { return Main_ != nullptr || RealMain_ != nullptr; }
  void ShowPlayerAt(uint8_t displayMode, const QPoint& position) override;
  void ShowPlayer() override;
  void ShowMainWindow() override;
  void HideWindows() override;
  void ClosePlayer() override;
  void PlayerStopStayingOnTop() override {}
  void DestroyWindows();
  // The real main window, made in place of the plain one when set.
  std::function<std::unique_ptr<QWidget>()> MakeMainWindow;
  // The shell's side of the player window (null: nothing of the shell).
  IPlayerHost* PlayerHost = nullptr;
  TPlayer* Player() const { return Player_.get(); }

 private:
  ILoginRoutines& Login_;
  std::unique_ptr<TPlayer> Player_;
  std::unique_ptr<TPlaceholderWindow> Main_;
  std::unique_ptr<QWidget> RealMain_;
};

}  // namespace yoxa
