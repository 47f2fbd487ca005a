/*
 * These doubles stand in for a message window, the login routines and the client's windows, so a
 * test can run the tray and start code without them. A test sets the answers beforehand in public
 * fields such as Results, Exists and PlayerShown. The code under test then calls through the
 * interfaces, and the doubles append what they were asked to public vectors. Tests compare these
 * vectors whole, so a changed order of calls or a changed word in a recorded text fails them.
 */
#pragma once
// Doubles of the shell's tests: a window that records the commands it takes,
// scripted login routines and recorded client windows.
#include <deque>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "shell/pages/PageServices.h"

namespace yoxa::test {

// The window is registered under its class name for as long as the object lives.
class TRecordingWindow final : public TMessageTarget {
 public:
  explicit TRecordingWindow(const char* className) : Handle(RegisterWindow(this, className)) {}
  ~TRecordingWindow() override { UnregisterWindow(Handle); }
  bool HandleCopyData(HWND, std::uint32_t code, const std::string& bytes) override {
    // The text stops at the first NUL: code 5 with "ab\0cd" is kept as "5-ab". With no NUL, substr
    // takes all the bytes.
    Commands.push_back(std::to_string(code) + "-" + bytes.substr(0, bytes.find('\0')));
    return true;
  }
  std::intptr_t HandleMessage(std::uint32_t msg, std::intptr_t, std::intptr_t) override {
    Messages.push_back(msg);
    return 0;
  }
  HWND Handle;
  std::vector<std::string> Commands;
  std::vector<std::uint32_t> Messages;
};

// PerformLogin answers from a script (kLoginFailed when it runs out).
class TScriptedLogin final : public ILoginRoutines {
 public:
  int32_t PerformLogin(const std::string& name, const std::string& password, bool withDialog, bool verbose) override {
    Calls.push_back(name + (withDialog ? " dialog" : " silent") + (verbose ? " verbose" : " quiet"));
    // Calls and Passwords grow together, so the same index means the same attempt.
    Passwords.push_back(password);
    if (Results.empty()) return kLoginFailed;
    const int32_t result = Results.front();
    Results.pop_front();
    return result;
  }
  bool RequireLogin() override { return false; }
  void LoginSavedAccount() override {}
  bool AutoLoginInOpenDialog(const std::string&, const std::string&) override { return false; }
  void ShowOptionsDialog(int32_t) override {}
  bool ShowEditSelfInfo() override { return false; }

  std::deque<int32_t> Results;
  std::vector<std::string> Calls;
  std::vector<std::string> Passwords;
};

class TRecordedWindows final : public IClientWindows {
 public:
  void CreateWindows() override {
    Calls.push_back("create");
    Exists = true;
  }
  bool MainWindowExists() const override { return Exists; }
  // to_string widens the byte to a number, so mode 2 reads "player 2".
  void ShowPlayerAt(uint8_t mode, const QPoint&) override { Calls.push_back("player " + std::to_string(mode)); }
  void ShowPlayer() override { Calls.push_back("show player"); }
  void ShowMainWindow() override { Calls.push_back("main"); }
  void HideWindows() override { Calls.push_back("hide"); }
  void CloseSessionWindows() override { Calls.push_back("close session windows"); }
  // PlayerShown is the test's to set; showing, hiding or closing the player here leaves it alone.
  bool PlayerVisible() const override { return PlayerShown; }
  void ClosePlayer() override { Calls.push_back("close player"); }
  void PlayerStopStayingOnTop() override {}
  bool Exists = false;
  bool PlayerShown = true;
  std::vector<std::string> Calls;
};

}  // namespace yoxa::test
