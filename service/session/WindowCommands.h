#pragma once
// The copy-data commands that carry "yoxa:" links and song-list files between
// copies of the client and to the right window (play commands to the player
// window, the others to the main window), the mapping of the command line to
// a command, and the start of the update fetcher.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/Messages.h"
#include "platform/Thread.h"

namespace yoxa {

constexpr std::uint32_t CMD_PLAY_LIST_FILE = 0x48795A00;
constexpr std::uint32_t CMD_PLAY_PROGRAM = 0x48795B00;
constexpr std::uint32_t CMD_PLAY_SONGS = 0x48795C00;
constexpr std::uint32_t CMD_ADD_FRIEND = 0x48795D00;
constexpr std::uint32_t CMD_RECOMMEND = 0x48795E00;
constexpr std::uint32_t CMD_FAVOR_PROGRAM = 0x48795F00;
constexpr std::uint32_t CMD_PLAY_STATION = 0x48796000;
constexpr std::uint32_t CMD_FAVOR_STATION = 0x48796100;
constexpr std::uint32_t CMD_ADD_SONGS = 0x48796200;

// The main window's caption and the application's name (UTF-8).
inline constexpr const char* kApplicationTitle = "韦墨音乐软件";
// Window classes that other copies and the commands address.
inline constexpr const char* kMainWindowClass = "8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr const char* kPlayerWindowClass = "2CF7C3AF-DF9F-4F4C-91F0-5C9E305BE049";
inline constexpr const char* kRelayWindowClass = "ReceivemsgForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
inline constexpr const char* kUpdaterWindowClass = "TideWellForm8A79C0AE-7913-4243-9BB0-27FF30CDFC03";
// The update fetcher, relative to the install folder.
inline constexpr const char* kUpdateFetcherProgram = "bin/Updrift";

// The class of the window that carries out code (player or main window);
// nullptr for a code that is no command.
const char* ReceivingWindowClass(std::uint32_t code);

// Sends the command synchronously (returns once the receiver has handled it).
// With a target window (of this process) the command goes there, whichever
// window its code names; without one (0) to the window of the code's class,
// in this process or in the running copy. The block is the text and its
// terminating zero. A code outside the command set is never sent. True when
// the receiver took it.
bool SendCopyDataCommand(std::uint32_t code, const std::string& text, HWND target = 0);
// As above, to the window of className (the running copy's relay window, for a
// second copy).
bool SendCopyDataCommandToClass(std::uint32_t code, const std::string& text, const std::string& className);

// Turns the program's first argument into a command and sends it to target:
// "yoxa:0" to "yoxa:7" (the first six characters compared in lower case; the
// argument starts at the eighth character), else an existing file as
// CMD_PLAY_LIST_FILE. Anything else is ignored. True when a command was sent
// and taken.
bool ForwardCommandLine(HWND target, const std::string& firstArgument);
// The same with the running program's first argument (QCoreApplication).
bool ForwardCommandLine(HWND target);
// A second copy: the command goes to the window of className in the running copy.
bool ForwardCommandLineToClass(const std::string& className, const std::string& firstArgument);

// Starts the update fetcher (AppPath "bin/Updrift") on a short-lived thread of
// its own, unless the sibling updater's window exists. Errors are dropped.
void StartUpdateFetcher();
// The same for the install folder given.
void StartUpdateFetcherIn(const std::filesystem::path& installFolder);
// The thread's body, run on the caller's thread: true when the program was
// started. Never throws.
bool StartUpdateFetcherNow(const std::filesystem::path& installFolder);

// The thread that starts the update fetcher; it frees itself.
class TStartTidewell final : public TThread {
 public:
  explicit TStartTidewell(std::filesystem::path installFolder);

 protected:
  void Execute() override;

 private:
  std::filesystem::path InstallFolder_;
};

}  // namespace yoxa
