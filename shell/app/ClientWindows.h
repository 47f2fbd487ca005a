#pragma once
// The owner of the windows the client makes after the first login: the player
// window and the main window. The tray, the login routines and the relay reach
// them through IClientWindows; they live until the client ends.
#include <QWidget>
#include <functional>
#include <memory>

#include "shell/pages/PageServices.h"
#include "shell/player/PlayerUnit.h"

namespace yoxa {

class TClientWindows final : public IClientWindows {
 public:
  TClientWindows() = default;
  ~TClientWindows() override;
  TClientWindows(const TClientWindows&) = delete;
  TClientWindows& operator=(const TClientWindows&) = delete;

  void CreateWindows() override;
  bool MainWindowExists() const override { return Main_ != nullptr; }
  void ShowPlayerAt(uint8_t displayMode, const QPoint& position) override;
  void ShowPlayer() override;
  void ShowMainWindow() override;
  void HideWindows() override;
  void CloseSessionWindows() override;
  bool PlayerVisible() const override;
  void ClosePlayer() override;
  void PlayerStopStayingOnTop() override;
  void DestroyWindows();
  // Makes the main window once the player window exists.
  std::function<std::unique_ptr<QWidget>()> MakeMainWindow;
  // The shell's side of the player window (null: nothing of the shell).
  IPlayerHost* PlayerHost = nullptr;
  TPlayer* Player() const { return Player_.get(); }

 private:
  std::unique_ptr<TPlayer> Player_;
  std::unique_ptr<QWidget> Main_;
  bool PlayerFailureTold_ = false;
};

// The player window of the client while the windows' owner holds it; null
// before the first login and when it could not be made.
extern TPlayer* Player;

}  // namespace yoxa
