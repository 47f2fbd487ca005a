#pragma once
// Ending every running client process of this user at once: the tray's close
// item while a login or logout is under way, and a tray login that started the
// client updater, stop the client without waiting for the request in progress.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace yoxa {

// The client's program file name, compared without regard to case.
inline constexpr const char* kClientProgramName = "YoXaLive";

// The program file name of a process's "exe" link text: its last component,
// with the " (deleted)" the system appends to a replaced program dropped.
std::string ProgramNameOfExeLink(std::string_view link);

// The processes under procRoot (normally "/proc") whose real user is uid and
// whose program file is named programName in any letter case, in the order of
// their ids. A process that vanished or cannot be read is skipped.
std::vector<pid_t> ListClientProcesses(const std::filesystem::path& procRoot, uid_t uid,
                                       std::string_view programName = kClientProgramName);

// Ends that process (SIGKILL through a process descriptor, so a reused id is
// never hit) when it is still one of this user's client processes. True when
// it was ended.
bool EndProcessIfClient(pid_t pid);

// Ends this user's client processes: the others first, the calling process
// last (when it is one of them it does not return). True when at least one
// other process was ended. Never throws.
bool KillClientProcesses();

}  // namespace yoxa
