/*
 * Keeps a process-wide table from window handle to message target and delivers messages through it
 * on the UI thread. Each delivery looks its target up by handle when it runs, inside the call
 * given to PostToMainThread or RunOnMainThread, so no target pointer waits in a queue. The table's
 * mutex covers lookups and changes but is released before a handler runs, so a handler may itself
 * register, unregister or send. The pointer it found is then unguarded, which holds only because
 * windows unregister on that same thread.
 */
#include "platform/Messages.h"

#include <QtGlobal>

#include <exception>
#include <map>
#include <mutex>

#include "platform/Errors.h"
#include "platform/Thread.h"

namespace yoxa {

namespace {

struct TWindowEntry {
  TMessageTarget* Target = nullptr;
  std::string ClassName;
};

// Mutex guards both the map and NextHandle; take it for each access to either.
struct TWindowTable {
  std::mutex Mutex;
  std::map<HWND, TWindowEntry> Windows;
  // Handles only grow, so a handle kept by a sender after its window is gone
  // can never reach a newer window.
  HWND NextHandle = 0x10000;
};

// Never destroyed: messages may still be delivered while the process ends.
TWindowTable& Table() {
  static TWindowTable* table = new TWindowTable;
  return *table;
}

TMessageTarget* TargetOf(HWND window) {
  TWindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Mutex);
  auto it = table.Windows.find(window);
  return it == table.Windows.end() ? nullptr : it->second.Target;
}

// Folds only A to Z, so "TMain" equals "tmain" whatever the locale, while bytes above 0x7F must
// match exactly.
bool SameClassName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::intptr_t TMessageTarget::HandleMessage(std::uint32_t, std::intptr_t, std::intptr_t) { return 0; }

bool TMessageTarget::HandleCopyData(HWND, std::uint32_t, const std::string&) { return false; }

HWND RegisterWindow(TMessageTarget* target, std::string className) {
  if (target == nullptr) throw EYoxaError("RegisterWindow: no message target for window class \"" + className + "\"");
  TWindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Mutex);
  // Taken under the lock, so two registrations cannot get the same number. Counting from 0x10000
  // leaves 0 free to mean "no window".
  const HWND window = table.NextHandle++;
  table.Windows[window] = TWindowEntry{target, std::move(className)};
  return window;
}

void UnregisterWindow(HWND window) {
  TWindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Mutex);
  table.Windows.erase(window);
}

bool IsWindow(HWND window) { return TargetOf(window) != nullptr; }

TMessageTarget* WindowTarget(HWND window) { return TargetOf(window); }

std::string WindowClassName(HWND window) {
  TWindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Mutex);
  auto it = table.Windows.find(window);
  return it == table.Windows.end() ? std::string() : it->second.ClassName;
}

HWND FindLocalWindow(const std::string& className) {
  TWindowTable& table = Table();
  std::lock_guard<std::mutex> lock(table.Mutex);
  // The map is ordered by handle and handles grow, so the match returned is the earliest
  // registered window still present.
  for (const auto& [window, entry] : table.Windows) {
    if (SameClassName(entry.ClassName, className)) return window;
  }
  return 0;
}

bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  // Only an early answer for the caller: true means the message was queued, not that a handler saw
  // it.
  if (!IsWindow(window)) return false;
  PostToMainThread([window, msg, wParam, lParam] {
    // Looked up again on delivery: the window may have gone meanwhile.
    TMessageTarget* target = TargetOf(window);
    if (target == nullptr) return;
    // The poster has long gone on, so an exception has no caller to reach and would otherwise
    // escape into the message loop.
    try {
      target->HandleMessage(msg, wParam, lParam);
    } catch (const std::exception& e) {
      qWarning("posted message 0x%x to window %lld failed: %s", msg, static_cast<long long>(window), e.what());
    } catch (...) {
      qWarning("posted message 0x%x to window %lld failed", msg, static_cast<long long>(window));
    }
  });
  return true;
}

std::intptr_t SendMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  std::intptr_t result = 0;
  // Capturing by reference works only because the caller waits for the call to finish. If the
  // window is gone by then, result keeps its 0.
  RunOnMainThread([&] {
    if (TMessageTarget* target = TargetOf(window)) result = target->HandleMessage(msg, wParam, lParam);
  });
  return result;
}

bool SendCopyData(HWND target, std::uint32_t code, std::string bytes, HWND sender) {
  bool taken = false;
  RunOnMainThread([&] {
    // The handler gets a reference to this call's own bytes, so a receiver that needs them after
    // returning must copy them.
    if (TMessageTarget* receiver = TargetOf(target)) taken = receiver->HandleCopyData(sender, code, bytes);
  });
  return taken;
}

}  // namespace yoxa
