#pragma once
// The program's main routine: one copy per user (a later copy hands its link
// or song-list file to the running one and ends), the start of the shared
// objects, the login (guest, remembered account, dialog, or waiting in the
// tray), the windows made after the login, and the message loop.
#include <cstdint>
#include <functional>
#include <string>

#include "shell/pages/PageServices.h"

namespace yoxa {

class TReceivemsgForm;
class TTrayIconDataModule;

inline constexpr const char* kClientMutexName = "YoXaLive-09ECCEE4-175B-45A0-8A66-2A8879C96BF6";
inline constexpr const char* kLoadingDataText = "加载数据...";
inline constexpr int kLoginWaitStepMs = 100;

// A later copy: UM_ACTIVATE and the command of its first argument go to the
// running copy's relay window. Returns the exit code (0, also when no relay
// window answers).
int HandOverToRunningCopy(const std::string& firstArgument);

// The main window has closed: for good (the tray's close item asked it to
// quit), which ends the client, or by its user with no tray to hide in, which
// is the tray's close item.
void MainWindowClosed(TTrayIconDataModule& tray);

// What the session part of the main routine works with.
struct TClientSession {
  ILoginRoutines* Login = nullptr;
  IClientWindows* Windows = nullptr;
  TTrayIconDataModule* Tray = nullptr;
  TReceivemsgForm* Relay = nullptr;
  std::string FirstArgument;
  // Name, password and level of the remembered account; false: none.
  std::function<bool(std::string& name, std::string& password, int32_t& level)> ReadCachedLogin;
  // The player's display mode and place (the settings file's).
  std::function<std::pair<uint8_t, QPoint>()> PlayerPlacement;
  // One pass of the waiting loops: messages served, then a pause.
  std::function<void()> WaitStep;
  std::function<void()> AfterLogin;
  // Told before the windows are made whether they are shown when the login
  // ends (the show-main-window switch); null: nobody asks.
  std::function<void(bool shown)> WindowsShownAfterLogin;
  // The message loop; its result is the routine's.
  std::function<int()> MessageLoop;
  // Whether the desktop has a tray to wait in (null: it has). Without one the
  // login dialog opens wherever the client would wait in the tray, and its
  // cancel ends the client.
  std::function<bool()> TrayAvailable;
};

// What the session ended with, for the start kind tables.
struct TClientSessionResult {
  int ExitCode = 0;
  bool LoggedIn = false;
  bool MessageLoopRan = false;
  bool MainWindowWanted = true;  // the show-main-window switch
};

// Steps from reading the remembered account to the end of the message loop.
TClientSessionResult RunClientSession(TClientSession& session);

// The whole program (argv as main got it).
int RunClient(int argc, char** argv);

}  // namespace yoxa
