#pragma once
// Window handles and window messages as the client's windows use them: a
// table of message targets by handle, PostMessage and SendMessage delivering
// on the UI thread, the client's own message numbers, and WM_COPYDATA as a
// synchronous hand-over of a code and a byte block.
//
// Windows register and unregister on the UI thread (where they are created
// and destroyed), so a delivery never meets a target that is going away.
#include <cstdint>
#include <string>

namespace yoxa {

using HWND = std::intptr_t;

constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t UM_ACTIVATE = WM_USER + 1;
constexpr std::uint32_t UM_COMMFAILURE = WM_USER + 2;  // status in wParam
constexpr std::uint32_t UM_ENABLEFORM = WM_USER + 4;
constexpr std::uint32_t UM_QUIT = WM_USER + 6;
constexpr std::uint32_t UM_AUTOLOGIN = WM_USER + 8;
constexpr std::uint32_t UM_DISABLEFORM = WM_USER + 9;

// What a window of the client answers. Both handlers run on the UI thread.
class TMessageTarget {
 public:
  virtual ~TMessageTarget() = default;
  // A posted or sent message; the result is what SendMessage returns.
  virtual std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);
  // WM_COPYDATA: code is the message's WPARAM, bytes the whole data block.
  // sender is the sending window, 0 when unknown (another process). True when
  // the block was taken.
  virtual bool HandleCopyData(HWND sender, std::uint32_t code, const std::string& bytes);
};

// Enters target under a new handle (never 0, never one used before in this
// process). Throws EYoxaError for a null target.
HWND RegisterWindow(TMessageTarget* target, std::string className);
// Removes the handle; messages still on their way to it are dropped.
void UnregisterWindow(HWND window);
bool IsWindow(HWND window);
// The target registered under the handle; null for an unknown handle. A form
// kit uses it to find the window a dialog belongs to.
TMessageTarget* WindowTarget(HWND window);
// The class name the window was registered with; empty for an unknown handle.
std::string WindowClassName(HWND window);
// The first window registered under className (compared without regard to
// ASCII case, as window classes are); 0 when there is none.
HWND FindLocalWindow(const std::string& className);

// Delivers later on the UI thread, after the calls handed over before it.
// False for an unknown handle. An exception of the handler is logged and
// dropped.
bool PostMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);
// Delivers now: directly on the UI thread, from another thread on the UI
// thread while the caller waits. 0 for an unknown handle. An exception of the
// handler reaches the caller.
std::intptr_t SendMessage(HWND window, std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);
// WM_COPYDATA to a window of this process, synchronous like SendMessage.
// Returns the handler's answer; false for an unknown handle.
bool SendCopyData(HWND target, std::uint32_t code, std::string bytes, HWND sender = 0);

}  // namespace yoxa
