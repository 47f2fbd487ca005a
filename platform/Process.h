#pragma once
// Starting other programs: the encoder, the sibling updater, the browser for a
// web address. Always an argument vector, never a shell, so no text that came
// from outside can change what runs.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

// Starts program (a path, not looked up in PATH) with args as its arguments
// (argv[0] is the program path), in workingFolder when given. Returns the
// child's process id. Throws EYoxaError naming the program when it cannot start.
// withoutStandardHandles: the child's standard input, output and error are
// /dev/null (a tool that must not read or write the client's terminal).
pid_t StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::optional<std::filesystem::path>& workingFolder = std::nullopt,
                   bool withoutStandardHandles = false);

// True while the process exists and has not ended (an ended child not yet
// collected by WaitProcess counts as ended).
bool IsProcessRunning(pid_t pid);

// Waits up to timeoutMs (negative: without limit) for a child of this process
// to end and collects it. Returns its exit code (128 + the signal number when a
// signal ended it); nullopt when it still runs at the limit or is not a child
// of this process.
std::optional<int> WaitProcess(pid_t pid, int timeoutMs);

// Opens an http:// or https:// address with the user's default program
// (xdg-open, the address as its one argument). Any other address is refused.
// Returns at once (the opener is collected in the background); false when the
// address was refused or the opener could not be started.
bool OpenWithDefaultProgram(std::string_view url);
// Opens an existing local file (the help guide) the same way, its absolute
// path as the one argument. False when it does not exist or the opener could
// not be started.
bool OpenFileWithDefaultProgram(const std::filesystem::path& file);

}  // namespace yoxa
