#pragma once
// The tray as the login routines and the login dialog drive it: busy while an
// attempt runs, logged in or out after it, and the session of the last
// account logged out before a different one logs in. The start's tray module
// is the client's; the login room knows it only through this.
#include <string>

namespace yoxa {

class ILoginTray {
 public:
  virtual ~ILoginTray() = default;
  virtual void SetBusy(bool on) = 0;
  virtual void SetLoggedInState() = 0;
  virtual void SetLoggedOutState() = 0;
  // Before the login dialog logs a typed account in.
  virtual void LogoutIfAccountChanged(const std::string& loginName) = 0;
};

}  // namespace yoxa
