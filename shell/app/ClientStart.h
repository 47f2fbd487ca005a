#pragma once
// The client's one start and one stop: the core (request agents, endpoints and
// edition, settings file, the user's stores), then the main data module with
// the shared pictures, the job thread and the web-page cache; stopped in the
// reverse order. UI thread, with the application object made.
#include <memory>

#include "platform/Registry.h"
#include "service/session/ClientStart.h"

namespace yoxa {

class TExecuteComFunction;

inline constexpr const char* kStartSharedPictures = "main data module";
inline constexpr const char* kStartJobThread = "job thread";
inline constexpr const char* kStartWebCache = "web-page cache";

// The job thread of the main window and its pages (from the start to the stop).
extern std::unique_ptr<TExecuteComFunction> MainJobThread;

// Adds the core steps and the shell's behind them. An exit before the stop
// then leaves the shell's objects undestroyed.
void AddClientStartSteps(TClientStart& start, const TRegistry& registry);
// From here on an exit with an error status (the toolkit's, its display gone)
// ends the process once what was written is flushed, without the exit
// handlers registered before.
void EndFailedExitsAtOnce();

// Ends the message loop for good: also a loop that has not begun yet returns
// at once, and the waiting loops of the start leave.
void TerminateApplication();
bool ApplicationTerminating();
// Tests start a new run.
void ResetApplicationTerminating();

}  // namespace yoxa
