#pragma once
// The relay window: the hidden window other copies of the client (and the
// first copy's own command line) hand their "yoxa:" links and song-list files
// to. It exists from the start, long before the main window and the player
// window; while nobody is logged in it holds the commands and sends them on
// once the login has completed. Only processes of the same user reach it (the
// hand-over channel checks the peer).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/HandOver.h"
#include "platform/Messages.h"

namespace yoxa {

class TReceivemsgForm final : public TMessageTarget {
 public:
  // Registers the window under the relay class; serveOtherCopies also listens
  // for the copies started later (the client does, tests may not).
  explicit TReceivemsgForm(bool serveOtherCopies = true);
  ~TReceivemsgForm() override;
  TReceivemsgForm(const TReceivemsgForm&) = delete;
  TReceivemsgForm& operator=(const TReceivemsgForm&) = delete;

  HWND Handle() const { return Handle_; }

  // Whether the tray module shows the logged-in state.
  std::function<bool()> IsLoggedIn;
  // UM_ACTIVATE from a second copy: the tray's open command.
  std::function<void()> OnActivate;

  // Carried out at once when logged in, else held: one slot for the last play
  // command, a queue for the others; other codes are dropped.
  void RelayCommand(std::uint32_t code, const std::string& text);
  // Sends what was held: the play command first, then the queue in order.
  void FlushRelayedMessages();

  // Entries "code-text" (code in decimal), as held.
  const std::vector<std::string>& LastCommand() const { return LastCommand_; }
  const std::vector<std::string>& CommandQueue() const { return CommandQueue_; }

  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) override;
  bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes) override;

 private:
  void SendEntry(const std::string& entry);
  // Relays the commands taken from other copies, one after another.
  void RelayTakenCommands();

  HWND Handle_ = 0;
  std::unique_ptr<THandOverServer> Server_;
  std::vector<std::string> LastCommand_;
  std::vector<std::string> CommandQueue_;
  // Taken from other copies, not yet relayed.
  std::deque<std::pair<std::uint32_t, std::string>> Taken_;
  bool RelayingTaken_ = false;
};

// The relay window while it exists, null otherwise.
extern TReceivemsgForm* ReceivemsgForm;

// A command goes to the window its code names: the player window for the play
// commands of songs, programs and song-list files, the main window for the
// others, by their handles (never by class, which the login dialog and the
// wait popup share with the main window). False when that window does not
// exist or did not take it.
bool SendCommandToItsWindow(std::uint32_t code, const std::string& text);

// FlushRelayedMessages of the relay window when there is one.
void FlushRelayedMessages();

}  // namespace yoxa
