#include "shell/app/ReceivemsgForm.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "service/PublicUnit.h"
#include "service/session/WindowCommands.h"

namespace yoxa {

TReceivemsgForm* ReceivemsgForm = nullptr;

namespace {

bool IsPlayCommand(std::uint32_t code) {
  return code == CMD_PLAY_LIST_FILE || code == CMD_PLAY_PROGRAM || code == CMD_PLAY_SONGS || code == CMD_PLAY_STATION ||
         code == CMD_ADD_SONGS;
}

bool IsQueuedCommand(std::uint32_t code) {
  return code == CMD_ADD_FRIEND || code == CMD_RECOMMEND || code == CMD_FAVOR_PROGRAM || code == CMD_FAVOR_STATION;
}

std::string Entry(std::uint32_t code, const std::string& text) { return std::to_string(code) + "-" + text; }

// Posted to the relay itself: the commands taken from other copies go on to
// their windows.
constexpr std::uint32_t UM_RELAYTAKEN = WM_USER + 0x100;

}  // namespace

bool SendCommandToItsWindow(std::uint32_t code, const std::string& text) {
  const char* receiver = ReceivingWindowClass(code);
  if (receiver == nullptr) return false;
  const HWND target =
      std::strcmp(receiver, kPlayerWindowClass) == 0 ? PlayerWindowHandle.load() : MainWindowHandle.load();
  if (target == 0 || !IsWindow(target)) {
    std::fprintf(stderr, "relay: no window for command %u\n", code);
    return false;
  }
  const bool taken = SendCopyDataCommand(code, text, target);
  // The one record of what reached a window, whichever windows the client has.
  std::fprintf(stderr, "relay: command %u-%.*s to the %s window%s\n", code,
               static_cast<int>(std::min<size_t>(text.size(), 256)), text.c_str(),
               target == PlayerWindowHandle.load() ? "player" : "main", taken ? "" : " (refused)");
  std::fflush(stderr);
  return taken;
}

TReceivemsgForm::TReceivemsgForm(bool serveOtherCopies) {
  Handle_ = RegisterWindow(this, kRelayWindowClass);
  if (serveOtherCopies) {
    try {
      Server_ = std::make_unique<THandOverServer>(kRelayWindowClass, Handle_);
    } catch (const std::exception& error) {
      // No socket for other copies to reach (a folder that cannot be made or
      // is not this user's, no thread to listen on): the cause is told, and
      // this copy still runs as the only one.
      std::fprintf(stderr, "relay: other copies cannot reach this one: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "relay: other copies cannot reach this one\n");
    }
  }
  ReceivemsgForm = this;
}

TReceivemsgForm::~TReceivemsgForm() {
  if (ReceivemsgForm == this) ReceivemsgForm = nullptr;
  Server_.reset();
  UnregisterWindow(Handle_);
}

void TReceivemsgForm::RelayCommand(std::uint32_t code, const std::string& text) {
  if (IsLoggedIn && IsLoggedIn()) {
    SendEntry(Entry(code, text));
    return;
  }
  if (IsPlayCommand(code)) {
    LastCommand_.assign(1, Entry(code, text));
  } else if (IsQueuedCommand(code)) {
    CommandQueue_.push_back(Entry(code, text));
  }
}

void TReceivemsgForm::SendEntry(const std::string& entry) {
  const size_t dash = entry.find('-');
  if (dash == std::string::npos) return;
  std::uint32_t code = 0;
  const auto [at, error] = std::from_chars(entry.data(), entry.data() + dash, code);
  if (error != std::errc() || at != entry.data() + dash) return;
  try {
    SendCommandToItsWindow(code, entry.substr(dash + 1));
  } catch (const std::exception& failure) {
    // One command that fails must not cost the others.
    std::fprintf(stderr, "relay: command %u: %s\n", code, failure.what());
  }
}

void TReceivemsgForm::FlushRelayedMessages() {
  std::vector<std::string> last;
  last.swap(LastCommand_);
  for (const std::string& entry : last) SendEntry(entry);
  std::vector<std::string> queue;
  queue.swap(CommandQueue_);
  for (const std::string& entry : queue) SendEntry(entry);
}

std::intptr_t TReceivemsgForm::HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (msg == UM_ACTIVATE) {
    if (OnActivate) OnActivate();
    return 0;
  }
  if (msg == UM_RELAYTAKEN) {
    RelayTakenCommands();
    return 0;
  }
  return TMessageTarget::HandleMessage(msg, wParam, lParam);
}

bool TReceivemsgForm::HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) {
  // The text ends at its first zero, never beyond the block.
  const std::string text = bytes.substr(0, bytes.find('\0'));
  std::fprintf(stderr, "relay: took command %u-%.*s\n", code, static_cast<int>(std::min<size_t>(text.size(), 256)),
               text.c_str());
  std::fflush(stderr);
  if (Taken_.empty() && !RelayingTaken_ && !(IsLoggedIn && IsLoggedIn())) {
    // Held until the login: no window answers it now.
    RelayCommand(code, text);
    return true;
  }
  // The copy's acknowledgement waits for this handler, and the hand-over
  // serves one copy at a time: a window that answers the command with a box
  // would keep every later copy out until the box is answered. So the command
  // is only taken here and goes on once this handler has returned.
  Taken_.emplace_back(code, text);
  PostMessage(Handle_, UM_RELAYTAKEN, 0, 0);
  return true;
}

void TReceivemsgForm::RelayTakenCommands() {
  // A command's window may answer it with a box; commands taken while the box
  // is open wait behind it, in the order they came, instead of opening boxes
  // over it.
  if (RelayingTaken_) return;
  RelayingTaken_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{RelayingTaken_};
  while (!Taken_.empty()) {
    auto [code, text] = std::move(Taken_.front());
    Taken_.pop_front();
    RelayCommand(code, text);
  }
}

void FlushRelayedMessages() {
  if (ReceivemsgForm != nullptr) ReceivemsgForm->FlushRelayedMessages();
}

}  // namespace yoxa
